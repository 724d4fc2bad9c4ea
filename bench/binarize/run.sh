#!/usr/bin/env bash
# Builds and runs the binarization benchmark, then counts instructions per printer pixel with callgrind
# (valgrind is installed for this script only): each kernel over 20 lines of 5 inks, less a run of 0 lines,
# per printer pixel of all 5 inks.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/support/bench.sh"
"$root/scripts/setup.sh"
bench_install valgrind valgrind
bench_build binarize_bench
bin="$bench_dir/bench/binarize/binarize_bench"
"$bin" "$@"
lines=20
for c in dither1 dither2 ed1x1 ed2x1 fs; do
  full=$(callgrind_instructions "$bin" --count "$c" "$lines")
  none=$(callgrind_instructions "$bin" --count "$c" 0)
  echo "$c: $(( (full - none) / (lines * 20160) )) instructions per printer pixel (all 5 inks)"
done
