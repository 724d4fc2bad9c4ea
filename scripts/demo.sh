#!/usr/bin/env bash
# Sets up the machine, builds everything and runs KNIP from the module directory on the sample data.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
dir=${LW_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" "$dir"
exec "$root/samples/demo.sh" "$dir/module"
