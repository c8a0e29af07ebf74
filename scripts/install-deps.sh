#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, fuzz and benchmark.
# Idempotent: quiet when everything is present; runs apt-get update only when something is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-14 libclang-rt-14-dev
  # the format check (scripts/check-format.sh) and `make format`
  clang-format
  # libraries
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev libsimdjson-dev libxxhash-dev libicu-dev
  libcurl4-openssl-dev libssl-dev libcmark-gfm-dev libcmark-gfm-extensions-dev libfmt-dev libsystemd-dev
  libxcb1-dev libxkbcommon-dev libxkbcommon-x11-dev libxcb-xkb-dev libxcb-xinput-dev libxi-dev libx11-xcb-dev xkb-data
  # tests and benchmarks; the time zones the suites run in (.ci/run), as the C library and Qt read them
  googletest libgtest-dev libgmock-dev libbenchmark-dev tzdata
  # headless desktop for window tests
  xvfb xauth openbox xdotool x11-utils x11-xkb-utils x11-xserver-utils x11-apps imagemagick fonts-dejavu-core
  # a tray host for the shortcut fallback item in the end-to-end tests
  trayer
  # a private session bus with the accessibility bus, for the tests that read the app as a screen reader does
  dbus-daemon at-spi2-core
  # installation checks, and the autostart entry that the launch-at-login tests write
  desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
