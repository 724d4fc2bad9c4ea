#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Quick when all are present.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev clang-format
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
  # a tracer that slows a peer down where a test needs it slow
  strace
  # the spooler's window, and its check on a virtual display
  libgtk-3-dev xvfb xauth xdotool imagemagick
)

# One query for all packages; a package it does not know is missing.
declare -A installed=()
while read -r name status; do
  [ "$status" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
