# Shell helpers of the benchmark scripts (sourced, with root set to the source tree): tools that only
# benchmarks need, the Release benchmark build, and callgrind instruction counts.

# bench_install <package> <command>: installs the package unless the command already exists.
bench_install() {
  if command -v "$2" >/dev/null; then return; fi
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "$1"
}

# bench_build <target>: builds one benchmark in Release into bench_dir.
bench_build() {
  bench_dir=${LW_BUILD_DIR:-$root/build-bench}
  LW_TARGET=$1 "$root/scripts/build.sh" "$bench_dir" -DLW_BENCH=ON -DCMAKE_BUILD_TYPE=Release
}

# callgrind_instructions <command...>: instructions the command executes.
callgrind_instructions() {
  local tmp
  tmp=$(mktemp -d)
  valgrind --tool=callgrind --callgrind-out-file="$tmp/out" "$@" >/dev/null 2>&1
  callgrind_annotate "$tmp/out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}' | head -n 1
  rm -rf "$tmp"
}
