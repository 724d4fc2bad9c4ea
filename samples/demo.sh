#!/usr/bin/env bash
# The main job on the bundled sample data: drives KNIP through its command protocol.
# Usage: samples/demo.sh <module dir>
set -euo pipefail
mod=${1:?module directory}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== KNIP from $mod"
# A command that is not known gets no reply; end of input ends the server with the last result.
set +e
printf 'NoSuchCommand,%%7B%%7D\n' | "$mod/KNIP"
echo "exit status after an unknown command: $?"
set -e

# Percent-encodes a job text as KNIP expects it: every byte as "%" and two upper-case hex digits.
enc() { printf '%s' "$1" | od -An -tx1 -v | tr -d ' \n' | sed 's/../%&/g' | tr 'a-f' 'A-F'; }

# Shows the words of the array words ("Command|job text"), then has KNIP answer them.
run_words() {
  for word in "${words[@]}"; do
    printf '> %s %s\n' "${word%%|*}" "$(printf '%s' "${word#*|}" | tr -s ' \n' ' ')"
  done
  for word in "${words[@]}"; do
    printf '%s,%s\n' "${word%%|*}" "$(enc "${word#*|}")"
  done | "$mod/KNIP" | sed 's/^/< /'
}

echo "== KNIP analyses and decodes the sample design"
design="$here/designs/sample_design.png"
icc=/usr/share/color/icc/colord
analyze="{\"srcPath\": \"$design\"}"
fit="{\"srcPath\": \"$design\", \"dstPath\": \"$work/design_fit.png\", \"platenWidth\": 360, \"platenHeight\": 360}"
managed="{\"srcPath\": \"$design\", \"dstPath\": \"$work/design_managed.png\", \"resizeWidth\": 240,
  \"resizeHeight\": 180, \"rgbDefaultProfile\": \"$icc/sRGB.icc\", \"outputProfile\": \"$icc/AdobeRGB1998.icc\"}"
again="{\"srcPath\": \"$work/design_fit.png\"}"
profile="{\"srcPath\": \"$icc/AdobeRGB1998.icc\"}"
words=("DecodeImage|$fit" "AnalyzeImage|$analyze" "DecodeImage|$managed" "AnalyzeImage|$again"
       "AnalyzeIccProfile|$profile")
run_words
echo "decoded: $(cd "$work" && ls design_*.png | tr '\n' ' ')"

echo "== KNIP previews the sample design: colour preview, white-ink preview and panel thumbnail"
tmp="$work/job.png"
colour="{\"srcPath\": \"$design\", \"dstPath\": \"$work/preview_colour.png\", \"tmpPath\": \"$tmp\",
  \"inputProfile\": \"$icc/sRGB.icc\", \"outputProfile\": \"$icc/AdobeRGB1998.icc\", \"designWhite\": true,
  \"whiteLayerNum\": 1, \"areaColorInfo\": [{\"transType\": 0, \"clickedX\": 0, \"clickedY\": 0}]}"
white="{\"srcPath\": \"$design\", \"dstPath\": \"$work/preview_white.png\", \"tmpPath\": \"$tmp\",
  \"designWhite\": true}"
panel="{\"srcPath\": \"$design\", \"dstPath\": \"$work/preview_panel.png\", \"tmpPath\": \"$tmp\",
  \"resizeWidth\": 120, \"resizeHeight\": 90, \"platenWidth\": 140, \"platenHeight\": 168,
  \"imagePosX\": 10, \"imagePosY\": 39, \"bgColor\": 3355443}"
words=("TranslateColor|$colour" "CreateWhitePreview|$white" "CreatePanel|$panel")
run_words
echo "previews: $(cd "$work" && ls preview_*.png | tr '\n' ' ')"
echo "planes: $(cd "$work" && ls job_*.png | tr '\n' ' ')"

echo "== KNIP prints the sample design in modes 2 (colour) and 5 (colour over an under-white layer)"
seq 0 255 > "$work/lut.txt"
print_job() {
  printf '{"printerCode": "03R", "srcPath": ["%s"], "srcType": [50], "dstPath": "%s", "tmpPath": "%s",
  "resizeWidth": 480, "resizeHeight": 360, "platenWidth": 4000, "platenHeight": 4000, "colorLayerNum": 1,
  "printModeColor": %s%s}' "$design" "$work/$1" "$tmp" "$2" "$3"
}
words=("CreatePrintFile|$(print_job mode2.prn 2 '')"
       "CreatePrintFile|$(print_job mode5.prn 5 ", \"printModeWhite\": 5, \"whiteLayerNum\": 1, \"underWhite\": true,
  \"translucent\": true, \"alphaWhiteLutPath\": \"$work/lut.txt\", \"alphaColorLutPath\": \"$work/lut.txt\"")")
run_words || echo "(KNIP ended with its last result, $?)"
prndump="$mod/../tools/prndump/prndump"
# Each print file must have a page per layer (mode 5: white, then colour) and dots of every ink of its mode: C, M, Y, K (printer
# colour codes 2, 1, 4, 0) and, in mode 5, W (9).
status=0
for f in mode2.prn:1:0,1,2,4 mode5.prn:2:0,1,2,4,9; do
  IFS=: read -r name pages colours <<<"$f"
  if [ ! -e "$work/$name" ]; then
    echo "-- $name was not written"; status=1; continue
  fi
  [ -x "$prndump" ] || { echo "-- prndump is not built ($prndump)"; status=1; continue; }
  echo "-- prndump $name (summary)"
  summary=$("$prndump" "$work/$name" | grep -E '^(pages|colour|thumbnail)')
  echo "$summary"
  grep -qx "pages $pages" <<<"$summary" || { echo "-- $name: not $pages page(s)"; status=1; }
  for c in ${colours//,/ }; do
    if ! grep -Eq "^colour $c blocks [0-9]+ set [1-9]" <<<"$summary"; then
      echo "-- $name: no dots of colour $c"; status=1
    fi
  done
done
exit $status
