#!/usr/bin/env bash
# samples/demo.sh as a test: its outputs go to a temporary folder, removed when the demo passes and
# kept and named when it fails. Usage: demo_test.sh <module dir>
# The output folder is refused when it holds a file of something else, and emptied first when it is
# an earlier demo's; what the demo leaves there is what the README's "The demo" lists, each named there.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
demo=$root/samples/demo.sh
module=${1:?module directory}
out=$(mktemp -d "${TMPDIR:-/tmp}/lw-demo-test.XXXXXX")
status=0
fail() { echo "-- FAILED: $*"; status=1; }

echo "kept" >"$out/mine.txt"
"$demo" "$module" "$out" >"$out.log" 2>&1
code=$?
[ "$code" -eq 2 ] || fail "a folder of something else: status $code, expected 2"
[ "$(cat "$out/mine.txt")" = kept ] && [ "$(ls -A "$out")" = mine.txt ] || fail "a folder of something else was changed"
grep -q "holds files of something else" "$out.log" || fail "a folder of something else: $(cat "$out.log")"
rm -f "$out.log" "$out/mine.txt"

# An earlier demo's folder, with a file it no longer makes.
touch "$out/.loomwright-demo" "$out/old.txt"
"$demo" "$module" "$out" || status=1
[ "$status" -eq 0 ] || { echo "demo outputs kept in $out"; exit "$status"; }

listing() { (cd "$out/$1" && LC_ALL=C ls -A | tr '\n' ' '); }
expect() { # <folder> <entries, as ls -A lists them>
  [ "$(listing "$1")" = "$2" ] || fail "${1:-the output folder} holds: $(listing "$1"); expected: $2"
}
expect "" ".loomwright-demo config design_fit.png design_managed.png job_ColorManage.png job_cMask.png \
job_dWhite.png job_uWhite.png lut.txt mode2.prn mode2_white7.prn preview_colour.png preview_panel.png \
preview_white.png printer spool spooler.log "
expect printer "data.bin requests.log state "
expect spool ""
for f in KNPP.plist "Loomwright Spooler.plist"; do
  [ -f "$out/config/$f" ] || fail "config/ holds no $f"
done
for f in "$out"/config/*; do
  case ${f##*/} in KNPP.plist | "Loomwright Spooler."*) ;; *) fail "config/ holds ${f##*/}" ;; esac
done
# Each named in the README's section on the demo.
section=$(sed -n '/^## The demo/,/^## [^T]/p' "$root/README.md" | tr -s ' \n' '  ')
for name in .loomwright-demo config/ design_fit.png design_managed.png job_ColorManage.png job_cMask.png \
  job_dWhite.png job_uWhite.png lut.txt mode2.prn mode2_white7.prn preview_colour.png preview_panel.png \
  preview_white.png printer/ spool/ spooler.log data.bin requests.log state KNPP.plist \
  "Loomwright Spooler.plist"; do
  grep -qF "\`$name\`" <<<"$section" || fail "the README's demo section does not name $name"
done

if [ "$status" -eq 0 ]; then
  rm -rf "$out"
else
  echo "demo outputs kept in $out"
fi
exit "$status"
