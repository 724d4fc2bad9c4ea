#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Quick when all are present.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # image input and output
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libtiff-dev libtiff-tools
  # colour management and job text
  liblcms2-dev picojson-dev
  # property lists, D-Bus (display profile, sleep inhibitor)
  libplist-dev libglib2.0-dev
  # test colour profiles; a private message bus for the display-profile lookup test
  colord-data icc-profiles-free libgs-common dbus-daemon
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
