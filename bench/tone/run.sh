#!/usr/bin/env bash
# Builds and runs the tone benchmarks, then counts instructions per printer pixel with callgrind
# (valgrind is installed for this script only): each kernel over 20 line pairs of 2100 pixels at an
# expansion of 2, less a run of 0 pairs, per printer pixel (two lines of 4200) of all 5 inks.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/support/bench.sh"
"$root/scripts/setup.sh"
bench_install valgrind valgrind
bench_build tone_kernels_bench
bin="$bench_dir/bench/tone/tone_kernels_bench"
"$bin" "$@"
pairs=20
for c in 3n 3d 4n 4d; do
  full=$(callgrind_instructions "$bin" --count "$c" "$pairs")
  none=$(callgrind_instructions "$bin" --count "$c" 0)
  echo "kernel $c: $(( (full - none) / (pairs * 2100 * 2 * 2) )) instructions per printer pixel (5 inks, h 2)"
done
