#!/usr/bin/env bash
# Builds and runs the print-file benchmark: KNIP's "CreatePrintFile" on the 03R bundle beside a libvips
# pipeline, which only this script installs (libvips-dev; the system itself does not need it).
# The tone library is the module directory's libQXRN_DU17V.so.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/setup.sh"
if ! dpkg-query -W -f='${Status}' libvips-dev 2>/dev/null | grep -q "install ok installed"; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends libvips-dev
fi
dir=${LW_BUILD_DIR:-$root/build-bench}
# A build folder configured before libvips was installed looks for it again.
cmake -S "$root" -B "$dir" -U 'VIPS_*' -U 'pkgcfg_lib_VIPS_*' >/dev/null 2>&1 || true
LW_TARGET="printfile_bench" "$root/scripts/build.sh" "$dir" -DLW_BENCH=ON -DCMAKE_BUILD_TYPE=Release
"$dir/bench/printfile/printfile_bench" "$@"
