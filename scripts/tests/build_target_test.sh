#!/usr/bin/env bash
# scripts/build.sh hands LW_TARGET to the build as one target name, also one that holds a blank,
# and builds everything without it. A stand-in cmake first on PATH records each call's arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/cmake" <<'STANDIN'
#!/usr/bin/env bash
for arg in "$@"; do printf '[%s]' "$arg"; done >>"$LOG"
echo >>"$LOG"
STANDIN
chmod +x "$work/bin/cmake"

status=0
check() { # <LW_TARGET or "-" for unset> <expected build call>
  rm -f "$work/log"
  if [ "$1" = - ]; then
    env -u LW_TARGET LOG="$work/log" PATH="$work/bin:$PATH" "$root/scripts/build.sh" "$work/build" -DX=1
  else
    LW_TARGET="$1" LOG="$work/log" PATH="$work/bin:$PATH" "$root/scripts/build.sh" "$work/build" -DX=1
  fi
  local got
  got=$(sed -n 2p "$work/log")
  if [ "$got" != "$2" ]; then
    echo "LW_TARGET=$1: build call $got, expected $2"; status=1
  fi
}
j=$(nproc)
check "Loomwright Spooler" "[--build][$work/build][-j][$j][--target][Loomwright Spooler]"
check lw_module "[--build][$work/build][-j][$j][--target][lw_module]"
check "" "[--build][$work/build][-j][$j]"
check - "[--build][$work/build][-j][$j]"
configure=$(sed -n 1p "$work/log")
[ "$configure" = "[-S][$root][-B][$work/build][-G][Ninja][-DX=1]" ] || { echo "configure call $configure"; status=1; }
exit $status
