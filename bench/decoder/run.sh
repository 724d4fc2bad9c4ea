#!/usr/bin/env bash
# Builds and runs the decoder benchmark beside ImageMagick's convert (installed for it).
exec "$(dirname "$0")/../run_beside_convert.sh" decoder "$@"
