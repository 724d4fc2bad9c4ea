#!/usr/bin/env bash
# Builds and runs one benchmark beside ImageMagick's convert, which only this script installs (the
# system itself does not need it): run_beside_convert.sh <benchmark folder name> [benchmark options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=${1:?benchmark folder name}
shift
. "$root/bench/support/bench.sh"
"$root/scripts/setup.sh"
bench_install imagemagick convert
bench_build "${name}_bench"
"$bench_dir/bench/$name/${name}_bench" "$@"
