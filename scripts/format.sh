#!/usr/bin/env bash
# Formats every tracked C and C++ source with the root's .clang-format.
#   scripts/format.sh          rewrite the files in place
#   scripts/format.sh --check  change nothing; list the files off the format and fail if there are any
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mode=${1:-}
case "$mode" in
  "" | --check) ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
command -v clang-format >/dev/null || { echo "clang-format is not installed (scripts/setup.sh installs it)" >&2; exit 2; }
mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cpp' '*.h')
[ ${#files[@]} -gt 0 ] || { echo "no sources found" >&2; exit 2; }
if [ -z "$mode" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 64 -P "$(nproc)" clang-format -i
  exit 0
fi
# clang-format names each file off the format in its warnings; batches of 32 keep each batch's list of
# names under one pipe write, so the parallel batches' lines never mix. A batch that fails without naming
# a file (clang-format itself failed) names all its files.
mapfile -t off < <(printf '%s\0' "${files[@]}" | xargs -0 -n 32 -P "$(nproc)" sh -c '
  out=$(clang-format --dry-run --Werror "$@" 2>&1) && exit 0
  names=$(printf "%s\n" "$out" | sed -nE "s/^(.+):[0-9]+:[0-9]+: error: code should be clang-formatted.*/\1/p")
  if [ -n "$names" ]; then printf "%s\n" "$names" | sort -u; else printf "%s\n" "$@"; fi' _ | sort -u)
if [ ${#off[@]} -gt 0 ]; then
  printf 'off the format: %s\n' "${off[@]}"
  echo "${#off[@]} file(s) off the format; run scripts/format.sh to fix them"
  exit 1
fi
echo "format: ${#files[@]} files checked"
