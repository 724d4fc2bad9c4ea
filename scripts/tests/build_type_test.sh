#!/usr/bin/env bash
# A build configured as scripts/build.sh does, without a build type, is the fast one: Release at -O3,
# with line tables (-g1), for C and C++; a type given on the command line still wins.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
cache_value() { # <build dir> <variable>
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}
cmake -S "$root" -B "$work/default" -G Ninja >"$work/default.log" 2>&1 || { cat "$work/default.log"; exit 1; }
type=$(cache_value "$work/default" CMAKE_BUILD_TYPE)
[ "$type" = Release ] || { echo "default build type: $type"; status=1; }
for lang in C CXX; do
  flags=" $(cache_value "$work/default" "CMAKE_${lang}_FLAGS_RELEASE") "
  for want in -O3 -g1 -DNDEBUG; do
    case "$flags" in *" $want "*) ;; *) echo "$lang release flags '$flags' lack $want"; status=1 ;; esac
  done
done
cmake -S "$root" -B "$work/named" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$work/named.log" 2>&1 ||
  { cat "$work/named.log"; exit 1; }
type=$(cache_value "$work/named" CMAKE_BUILD_TYPE)
[ "$type" = RelWithDebInfo ] || { echo "named build type: $type"; status=1; }
exit $status
