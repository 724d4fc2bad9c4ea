#!/usr/bin/env bash
# Builds and runs one benchmark beside ImageMagick's convert, which only this script installs (the
# system itself does not need it): run_beside_convert.sh <benchmark folder name> [benchmark options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=${1:?benchmark folder name}
shift
"$root/scripts/setup.sh"
if ! dpkg-query -W -f='${Status}' imagemagick 2>/dev/null | grep -q "install ok installed"; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends imagemagick
fi
dir=${LW_BUILD_DIR:-$root/build-bench}
LW_TARGET=${name}_bench "$root/scripts/build.sh" "$dir" -DLW_BENCH=ON -DCMAKE_BUILD_TYPE=Release
"$dir/bench/$name/${name}_bench" "$@"
