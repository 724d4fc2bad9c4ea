#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the whole test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
dir=${LW_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" "$dir" -DLW_WERROR=ON "$@"
ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure --no-tests=error
