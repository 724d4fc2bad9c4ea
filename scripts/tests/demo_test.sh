#!/usr/bin/env bash
# samples/demo.sh as a test: its outputs go to a temporary folder, removed when the demo passes and
# kept and named when it fails. Usage: demo_test.sh <module dir>
set -u
out=$(mktemp -d "${TMPDIR:-/tmp}/lw-demo-test.XXXXXX")
"$(dirname "$0")/../../samples/demo.sh" "${1:?module directory}" "$out"
status=$?
if [ "$status" -eq 0 ]; then
  rm -rf "$out"
else
  echo "demo outputs kept in $out"
fi
exit "$status"
