#!/usr/bin/env bash
# Builds and runs the saved-list benchmark (Release) beside its plain-parse peers; installs libxml2-dev
# for the libxml2 peer. Arguments go to the benchmark (e.g. --benchmark_filter=StartUp).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/support/bench.sh"
bench_install libxml2-dev xml2-config
bench_build saved_list_bench
"$bench_dir/bench/spooler/saved_list_bench" "$@"
