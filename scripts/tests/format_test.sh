#!/usr/bin/env bash
# scripts/format.sh --check names the tracked files off the format and fails; it passes untracked files
# and file kinds it does not format; scripts/format.sh brings the named files to the format.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
command -v clang-format >/dev/null || { echo "clang-format missing"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/a b"
cp "$root/scripts/format.sh" "$work/scripts/"
cp "$root/.clang-format" "$work/"
printf 'int f()\n{\n    return 1;\n}\n' >"$work/good.cpp"
printf 'int  g( ){return 2;}\n' >"$work/a b/off.h"
printf 'int  h( ){return 3;}\n' >"$work/untracked.cpp"
printf 'int  k( ){return 4;}\n' >"$work/notes.txt"
git -C "$work" init -q
git -C "$work" add good.cpp "a b/off.h" notes.txt scripts .clang-format

status=0
out=$("$work/scripts/format.sh" --check) && { echo "check passed a tree with a file off the format"; status=1; }
grep -qx 'off the format: a b/off.h' <<<"$out" || { echo "check did not name the file: $out"; status=1; }
[ "$(grep -c '^off the format:' <<<"$out")" = 1 ] || { echo "check named other files: $out"; status=1; }

"$work/scripts/format.sh"
[ "$(cat "$work/a b/off.h")" = "$(printf 'int g()\n{\n    return 2;\n}')" ] || { echo "not reformatted"; status=1; }
[ "$(cat "$work/untracked.cpp")" = 'int  h( ){return 3;}' ] || { echo "an untracked file was changed"; status=1; }
"$work/scripts/format.sh" --check >/dev/null || { echo "check fails after the reformat"; status=1; }
"$work/scripts/format.sh" --fix >/dev/null 2>&1 && { echo "an unknown option was taken"; status=1; }
exit $status
