#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the whole test suite. Extra arguments are configure
# options after those of the README commands (scripts/flags.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
. "$root/scripts/flags.sh"
dir=${LW_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" "$dir" "${readme_flags[@]}" "$@"
ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure --no-tests=error
