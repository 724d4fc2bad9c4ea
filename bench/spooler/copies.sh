#!/usr/bin/env bash
# Builds and runs the copies benchmark (Release): the spooler's CPU time per copy for 24 copies beside
# 192 and 960. Arguments go to the benchmark.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/support/bench.sh"
bench_build copies_bench
"$bench_dir/bench/spooler/copies_bench" "$@"
