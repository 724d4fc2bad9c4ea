#!/usr/bin/env bash
# Configures and builds into a build folder: build.sh <build dir> [cmake options...]
# LW_TARGET names one target to build instead of all (a name may hold blanks: "Loomwright Spooler");
# LW_TARGET=lw_module builds the module directory and the tools alone, without tests or fuzz targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true
cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)" ${LW_TARGET:+--target "$LW_TARGET"}
