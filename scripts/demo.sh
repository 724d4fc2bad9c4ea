#!/usr/bin/env bash
# Sets up the machine, builds what the demo needs (the module directory and the tools, with the flags
# scripts/test.sh builds with, so that it builds only the rest) and runs the demo on the sample data.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
. "$root/scripts/flags.sh"
dir=${LW_BUILD_DIR:-$root/build}
LW_TARGET=lw_module "$root/scripts/build.sh" "$dir" "${readme_flags[@]}"
exec "$root/samples/demo.sh" "$dir/module"
