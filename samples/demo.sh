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
