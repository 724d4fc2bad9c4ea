#!/usr/bin/env bash
# The README's two commands in their own order build once: scripts/demo.sh builds the module target
# with the configure options scripts/test.sh gives (also as CI calls it), then runs the demo; the test
# command then configures the same build folder without changing a cache entry or a build command, so
# it builds only what the demo did not need. Stand-ins first on PATH record the cmake and ctest calls;
# a real cmake then configures as each command did.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "$*"; status=1; }

# The three scripts and their shared options in a tree of their own, beside stand-ins for the setup and
# the demo.
mkdir -p "$work/tree/scripts" "$work/tree/samples" "$work/bin"
cp "$root/scripts/demo.sh" "$root/scripts/test.sh" "$root/scripts/build.sh" "$root/scripts/flags.sh" \
  "$work/tree/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$work/tree/scripts/setup.sh"
printf '#!/bin/sh\necho "[demo][$1]" >>"$LOG"\n' >"$work/tree/samples/demo.sh"
for tool in cmake ctest; do
  printf '#!/usr/bin/env bash\nprintf "[%%s]" %s "$@" >>"$LOG"\necho >>"$LOG"\n' "$tool" >"$work/bin/$tool"
done
chmod +x "$work/tree/scripts/setup.sh" "$work/tree/samples/demo.sh" "$work/bin/cmake" "$work/bin/ctest"
run() { # <log> <script> [args...]
  local log=$1
  shift
  env -u LW_TARGET -u LW_BUILD_DIR LOG="$log" PATH="$work/bin:$PATH" "$work/tree/scripts/$@" >/dev/null
}
run "$work/demo.log" demo.sh
run "$work/test.log" test.sh
run "$work/ci.log" test.sh -DCMAKE_BUILD_TYPE=Release
b="$work/tree/build"
j=$(nproc)
configure=$(sed -n 1p "$work/demo.log")
[ "$configure" = "[cmake][-S][$work/tree][-B][$b][-G][Ninja][-DLW_WERROR=ON]" ] ||
  fail "demo configures: $configure"
[ "$(sed -n 2p "$work/demo.log")" = "[cmake][--build][$b][-j][$j][--target][lw_module]" ] ||
  fail "demo builds: $(sed -n 2p "$work/demo.log")"
[ "$(sed -n 3p "$work/demo.log")" = "[demo][$b/module]" ] || fail "demo runs: $(sed -n 3p "$work/demo.log")"
[ "$(sed -n 1p "$work/test.log")" = "$configure" ] || fail "test configures: $(sed -n 1p "$work/test.log")"
[ "$(sed -n 1p "$work/ci.log")" = "${configure}[-DCMAKE_BUILD_TYPE=Release]" ] ||
  fail "CI's test configures: $(sed -n 1p "$work/ci.log")"
for log in test ci; do
  [ "$(sed -n 2p "$work/$log.log")" = "[cmake][--build][$b][-j][$j]" ] ||
    fail "$log builds: $(sed -n 2p "$work/$log.log")"
  [ "$(sed -n 3p "$work/$log.log")" = "[ctest][--test-dir][$b][-j][$j][--output-on-failure][--no-tests=error]" ] ||
    fail "$log runs: $(sed -n 3p "$work/$log.log")"
done

# The recorded configure calls, made for real on one build folder: the test command's (as CI gives it)
# after the demo's leaves every cache entry and every build command as it was, so ninja redoes nothing.
configure_as() { # <log>
  local args=()
  mapfile -t args < <(sed -n 1p "$1" | sed 's/^\[cmake\]\[//; s/\]$//; s/\]\[/\n/g')
  for i in "${!args[@]}"; do
    [ "${args[$i]}" = "$work/tree" ] && args[$i]=$root
    [ "${args[$i]}" = "$b" ] && args[$i]=$work/real
  done
  cmake "${args[@]}" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
}
entries() { grep -v '^#\|^//\|^$' "$work/real/CMakeCache.txt" | sort; }
configure_as "$work/demo.log"
entries >"$work/demo.cache"

# Configuring makes the folders programs are built into: those that the first command's build leaves
# empty and the second fills are the ones the README's first steps name.
ninja -C "$work/real" -t commands lw_module >"$work/first.commands"
ninja -C "$work/real" -t commands >"$work/all.commands"
builds_into() { grep -qF -e "-o $2/" -e "-o \"$2/" "$1"; } # <commands> <folder>
later=$(cd "$work/real" && find . -path '*/CMakeFiles' -prune -o -type d -empty -print | sed 's|^\./||' | sort |
  while IFS= read -r d; do
    if builds_into "$work/all.commands" "$d" && ! builds_into "$work/first.commands" "$d"; then echo "$d"; fi
  done)
[ -n "$later" ] || fail "no folder is left for the second command"
named=$(sed -n '/^Configuring the build makes every folder/,/^$/p' "$root/README.md" | tr -s ' \n' '  ')
while IFS= read -r d; do
  [ -n "$d" ] || continue
  case $d in
    */Contents/MacOS) want="\`build/${d%%/*}/\`" ;;
    *) want="\`build/$d/\`" ;;
  esac
  grep -qF "$want" <<<"$named" || fail "after the first command $d is empty; the README does not say so"
done <<<"$later"
for folder in $(grep -o '`build/[^`]*`' <<<"$named" | tr -d '`'); do
  folder=${folder#build/}
  grep -qx "${folder%/}\(/.*\)\?" <<<"$later" || fail "the README names build/$folder, which is not left empty"
done
ninja -C "$work/real" -t commands >"$work/demo.commands"
grep -q '^LW_WERROR:BOOL=ON$' "$work/demo.cache" || fail "the demo's build does not make warnings errors"
configure_as "$work/ci.log"
entries >"$work/ci.cache"
diff "$work/demo.cache" "$work/ci.cache" >"$work/cache.diff" || { fail "cache entries changed:"; cat "$work/cache.diff"; }
ninja -C "$work/real" -t commands | cmp -s - "$work/demo.commands" || fail "the build commands changed"
exit $status
