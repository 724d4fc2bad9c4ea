#!/usr/bin/env bash
# Builds and runs the tone benchmarks, then counts instructions per printer pixel with callgrind
# (valgrind is installed for this script only): each kernel over 20 line pairs, less a run of 0 pairs,
# per printer pixel of all 5 inks.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/setup.sh"
if ! command -v valgrind >/dev/null; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends valgrind
fi
dir=${LW_BUILD_DIR:-$root/build-bench}
LW_TARGET=tone_kernels_bench "$root/scripts/build.sh" "$dir" -DLW_BENCH=ON -DCMAKE_BUILD_TYPE=Release
bin="$dir/bench/tone/tone_kernels_bench"
"$bin" "$@"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
instructions() { # case pairs
  valgrind --tool=callgrind --callgrind-out-file="$tmp/out" "$bin" --count "$1" "$2" >/dev/null 2>&1
  callgrind_annotate "$tmp/out" >"$tmp/report" 2>/dev/null || true
  awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}' "$tmp/report" | head -n 1
}
pairs=20
for c in 3n 3d 4n 4d; do
  full=$(instructions "$c" "$pairs")
  none=$(instructions "$c" 0)
  echo "kernel $c: $(( (full - none) / (pairs * 2100 * 2 * 2) )) instructions per printer pixel (5 inks, h 2)"
done
