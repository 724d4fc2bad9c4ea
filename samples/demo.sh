#!/usr/bin/env bash
# The main job on the bundled sample data, from design to printer: KNIP analyses, decodes, previews
# and prints the sample design; KNPP hands one print file to a headless Loomwright Spooler, which
# sends it to a virtual printer of the demo's own. Every step is checked; the demo exits non-zero
# when one fails.
#
# Usage: samples/demo.sh <module dir> [output folder]
# The output folder (default: demo/ beside the module dir, in the build folder) keeps every file the
# demo makes outside its private runtime folder and is named and listed at the end. An earlier demo's output folder is emptied first; a folder
# that holds anything else is refused.
set -euo pipefail
usage="usage: samples/demo.sh <module dir> [output folder]"
mod=$(cd "${1:?$usage}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
tools=$(cd "$mod/.." && pwd)/tools
out=${2:-$mod/../demo}
mkdir -p "$out"
out=$(cd "$out" && pwd)
if [ -n "$(ls -A "$out")" ]; then
  if [ ! -e "$out/.loomwright-demo" ]; then
    echo "demo: $out holds files of something else; name an empty or new folder" >&2
    exit 2
  fi
  find "$out" -mindepth 1 -delete
fi
touch "$out/.loomwright-demo"

status=0
ok() { echo "ok: $*"; }
fail() { echo "-- FAILED: $*"; status=1; }

# The printer part runs programs in the background in a private runtime folder; both end with the demo.
run=""
spooler=""
printer=""
cleanup() {
  [ -z "$spooler" ] || kill -KILL "$spooler" 2>/dev/null || true
  [ -z "$printer" ] || kill -TERM "$printer" 2>/dev/null || true
  [ -z "$run" ] || rm -rf "$run"
}
trap cleanup EXIT

echo "== KNIP from $mod/"
# A command that is not known gets no reply; end of input ends the server with the last result
# (-1 for the unknown command, so exit status 255).
set +e
reply=$(printf 'NoSuchCommand,%%7B%%7D\n' | "$mod/KNIP")
code=$?
set -e
if [ -z "$reply" ] && [ "$code" -eq 255 ]; then
  ok "an unknown command gets no reply, and KNIP exits with status 255"
else
  fail "an unknown command: reply \"$reply\", exit status $code (expected no reply and 255)"
fi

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
fit="{\"srcPath\": \"$design\", \"dstPath\": \"$out/design_fit.png\", \"platenWidth\": 360, \"platenHeight\": 360}"
managed="{\"srcPath\": \"$design\", \"dstPath\": \"$out/design_managed.png\", \"resizeWidth\": 240,
  \"resizeHeight\": 180, \"rgbDefaultProfile\": \"$icc/sRGB.icc\", \"outputProfile\": \"$icc/AdobeRGB1998.icc\"}"
again="{\"srcPath\": \"$out/design_fit.png\"}"
profile="{\"srcPath\": \"$icc/AdobeRGB1998.icc\"}"
words=("DecodeImage|$fit" "AnalyzeImage|$analyze" "DecodeImage|$managed" "AnalyzeImage|$again"
       "AnalyzeIccProfile|$profile")
run_words || true
for f in design_fit.png design_managed.png; do
  [ -s "$out/$f" ] && ok "decoded $f" || fail "$f was not written"
done

echo "== KNIP previews the sample design: colour preview, white-ink preview and panel thumbnail"
tmp="$out/job.png"
colour="{\"srcPath\": \"$design\", \"dstPath\": \"$out/preview_colour.png\", \"tmpPath\": \"$tmp\",
  \"inputProfile\": \"$icc/sRGB.icc\", \"outputProfile\": \"$icc/AdobeRGB1998.icc\", \"designWhite\": true,
  \"whiteLayerNum\": 1, \"areaColorInfo\": [{\"transType\": 0, \"clickedX\": 0, \"clickedY\": 0}]}"
white="{\"srcPath\": \"$design\", \"dstPath\": \"$out/preview_white.png\", \"tmpPath\": \"$tmp\",
  \"designWhite\": true}"
panel="{\"srcPath\": \"$design\", \"dstPath\": \"$out/preview_panel.png\", \"tmpPath\": \"$tmp\",
  \"resizeWidth\": 120, \"resizeHeight\": 90, \"platenWidth\": 140, \"platenHeight\": 168,
  \"imagePosX\": 10, \"imagePosY\": 39, \"bgColor\": 3355443}"
words=("TranslateColor|$colour" "CreateWhitePreview|$white" "CreatePanel|$panel")
run_words || true
for f in preview_colour.png preview_white.png preview_panel.png; do
  [ -s "$out/$f" ] && ok "preview $f" || fail "$f was not written"
done
echo "planes left beside tmpPath: $(cd "$out" && ls job_*.png 2>/dev/null | tr '\n' ' ')"

echo "== KNIP prints the sample design in mode 2 (colour), and in mode 2 over an under-white layer in"
echo "   the white-only mode 7 (both 1440 x 720 dpi)"
seq 0 255 > "$out/lut.txt"
print_job() {
  printf '{"printerCode": "03R", "srcPath": ["%s"], "srcType": [50], "dstPath": "%s", "tmpPath": "%s",
  "resizeWidth": 480, "resizeHeight": 360, "platenWidth": 4000, "platenHeight": 4000, "colorLayerNum": 1,
  "printModeColor": %s, "jobName": "sample design"%s}' "$design" "$out/$1" "$tmp" "$2" "$3"
}
# The first job carries a thumbnail block: the panel preview, the decoded design and its own text.
words=("CreatePrintFile|$(print_job mode2.prn 2 ", \"panelPath\": \"$out/preview_panel.png\",
  \"thumbnailPath\": \"$out/design_fit.png\"")"
       "CreatePrintFile|$(print_job mode2_white7.prn 2 ", \"printModeWhite\": 7, \"whiteLayerNum\": 1,
  \"underWhite\": true, \"translucent\": true, \"alphaWhiteLutPath\": \"$out/lut.txt\",
  \"alphaColorLutPath\": \"$out/lut.txt\"")")
run_words || echo "(KNIP ended with its last result, $?)"
prndump="$tools/prndump/prndump"
# Each page must carry dots of exactly its layer's inks: the colour page C, M, Y and K (printer colour
# codes 2, 1, 4 and 0), the white page W (9) alone.
for f in "mode2.prn:1:0,1,2,4" "mode2_white7.prn:2:9:0,1,2,4"; do
  IFS=: read -r name pages page1 page2 <<<"$f"
  if [ ! -s "$out/$name" ]; then
    fail "$name was not written"; continue
  fi
  [ -x "$prndump" ] || { fail "prndump is not built ($prndump)"; continue; }
  echo "-- prndump $name (summary)"
  summary=$("$prndump" "$out/$name" | grep -E '^(pages|colour|page|thumbnail) ')
  echo "$summary"
  grep -qx "pages $pages" <<<"$summary" && ok "$name has $pages page(s)" || fail "$name: not $pages page(s)"
  p=1
  for colours in $page1 ${page2:-}; do
    if grep -qx "page $p colours $colours" <<<"$summary"; then
      ok "$name page $p has dots of the colours $colours alone"
    else
      fail "$name page $p: not the colours $colours alone"
    fi
    p=$((p + 1))
  done
done
# The thumbnail block of the first print file, written out as the README's example does.
if [ -s "$out/mode2.prn" ] && [ -x "$prndump" ]; then
  thumbs=$(mktemp -d "${TMPDIR:-/tmp}/lw-demo-thumbnail.XXXXXX")
  if "$prndump" "$out/mode2.prn" --thumbnail "$thumbs" >/dev/null &&
    cmp -s "$thumbs/panel.png" "$out/preview_panel.png" && cmp -s "$thumbs/thumbnail.png" "$out/design_fit.png" &&
    grep -q '"jobName": *"sample design"' "$thumbs/job.json"; then
    ok "mode2.prn carries the panel, the decoded design and the job text in its thumbnail block"
  else
    fail "mode2.prn: its thumbnail block does not hold the panel, the decoded design and the job text"
  fi
  rm -rf "$thumbs"
fi

# Percent-encodes a KNPP argument: every byte but letters, digits and . _ ~ / : - (a blank is %20).
pct() {
  local s=$1 coded="" c i
  local LC_ALL=C
  for ((i = 0; i < ${#s}; i++)); do
    c=${s:i:1}
    case $c in
      [A-Za-z0-9._~/:-]) coded+=$c ;;
      *) printf -v c '%%%02X' "'$c"; coded+=$c ;;
    esac
  done
  printf '%s' "$coded"
}
# Has KNPP answer one command word (its replies but "SendPrintfile"'s have no line end).
knpp() {
  echo "> $1" >&2
  local reply
  reply=$(printf '%s\n' "$1" | "$run/module/KNPP")
  echo "< $reply" >&2
  printf '%s' "$reply"
}
# Waits up to $1 seconds for the command in the rest of the arguments to succeed.
wait_for() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}

sent=mode2_white7.prn
echo "== KNPP sends $sent through a headless Loomwright Spooler to a virtual printer"
if [ ! -s "$out/$sent" ]; then
  fail "no print file to send"
  exit $status
fi
# A private runtime folder (the spooler's hand-off socket, a copy of KNPP, the I/O plug-in and the
# spooler, and the printer's socket), a private config folder (KNPP's printer cache, the spooler's job
# list), no display (the spooler runs without its window) and no system bus (no sleep inhibitor).
run=$(mktemp -d "${TMPDIR:-/tmp}/lw-demo.XXXXXX")
mkdir "$run/module" "$out/config" "$out/printer" "$out/spool"
cp -R "$mod/KNPP" "$mod/WIO" "$mod/Loomwright Spooler.app" "$run/module/"
export XDG_RUNTIME_DIR="$run" XDG_CONFIG_HOME="$out/config"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$run/no-bus"
unset DISPLAY WAYLAND_DISPLAY
# The printer list beside KNPP: one port, a socket in the module folder; replies may take long on a
# loaded machine.
cat > "$run/module/SupportPrinterList.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>Printers</key>
	<array>
		<dict>
			<key>Target</key>
			<string>LOCAL1</string>
			<key>Address</key>
			<string>unix:printer1.sock</string>
		</dict>
	</array>
	<key>ReplyTimeoutMs</key>
	<integer>30000</integer>
	<key>StatusIntervalMs</key>
	<integer>200</integer>
</dict>
</plist>
EOF
echo "name=Demo Printer" > "$out/printer/state"
# What the printer says names its socket, which goes with the runtime folder: it stays there too.
"$tools/virtual_printer" --listen "unix:$run/module/printer1.sock" --dir "$out/printer" \
  > "$run/printer.out" 2>&1 &
printer=$!
"$run/module/Loomwright Spooler.app/Contents/MacOS/Loomwright Spooler" > "$out/spooler.log" 2>&1 &
spooler=$!
printer_up() { grep -q '^ready ' "$run/printer.out"; }
spooler_up() { [ -S "$run/loomwright/spooler.sock" ]; }
wait_for 120 printer_up && ok "the virtual printer listens on $run/module/printer1.sock" ||
  fail "the virtual printer did not start: $(cat "$run/printer.out")"
wait_for 120 spooler_up && ok "the spooler takes job files on $run/loomwright/spooler.sock" ||
  fail "the spooler did not start: $(cat "$out/spooler.log")"
[ "$status" -eq 0 ] || exit $status

list=$(knpp GetPrinterList)
id="LOCAL1:Demo Printer"
[ "$list" = "1,$id,Demo Printer,Demo Printer" ] && ok "one printer, id \"$id\"" ||
  fail "printer list \"$list\""
live=$(knpp "GetPrinterStatus,$(pct "$id")")
[ "${live%%,*}" = 4 ] && ok "the printer is ready (status 4)" || fail "printer status \"$live\""
cp "$out/$sent" "$out/spool/$sent"
reply=$(knpp "SendPrintfile,$(pct "$id"),$(pct "sample design"),1,$(pct "$out/spool/$sent"),1,1")
[ "$reply" = "0,SendPrintfile" ] && ok "KNPP handed the print file over" || fail "hand-off reply \"$reply\""

# The job ends when the spooler has removed the print file (after its last copy) and its status file.
job_ended() { [ ! -e "$out/spool/$sent" ] && [ ! -e "$out/spool/StatusInfo.txt" ]; }
if wait_for 600 job_ended; then
  ok "the job ended: the spooler removed the print file and its status file"
else
  fail "the job did not end within 600 seconds: $(ls "$out/spool" | tr '\n' ' ')"
fi
if cmp -s "$out/printer/data.bin" "$out/$sent"; then
  ok "the printer received the $(wc -c < "$out/$sent") bytes of $sent"
else
  fail "the printer's data ($(wc -c < "$out/printer/data.bin" 2>/dev/null || echo no) bytes) differ from $sent;" \
    "the printer said: $(cat "$run/printer.out")"
fi

# A headless spooler ends on SIGTERM once no job runs.
kill -TERM "$spooler"
spooler_gone() { ! kill -0 "$spooler" 2>/dev/null; }
if wait_for 120 spooler_gone; then
  set +e
  wait "$spooler"
  code=$?
  set -e
  [ "$code" -eq 0 ] && ok "the spooler ended on SIGTERM" || fail "the spooler ended with status $code"
else
  fail "the spooler did not end on SIGTERM"
fi
spooler=""
kill -TERM "$printer" 2>/dev/null || true
wait "$printer" 2>/dev/null || true
printer=""

echo "== Outputs in $out"
(cd "$out" && ls)
[ "$status" -eq 0 ] && echo "== The demo passed" || echo "== The demo FAILED"
exit $status
