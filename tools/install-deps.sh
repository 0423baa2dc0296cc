#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Kovala Desktop needs.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "installing packages needs root: run this as root, install sudo, or set KOVALA_SKIP_DEPS=1 where every package is present" >&2
    exit 1
  fi
  SUDO="sudo"
fi
PACKAGES=(
  # toolchain
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config python3 git
  # desktop framework layer
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webchannel-dev qt6-websockets-dev
  libqt6webenginecore6-bin
  # WebRTC, encoding, conversion
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-nice
  gstreamer1.0-tools libyuv-dev
  # signaling, data, compression, signatures
  libprotobuf-dev protobuf-compiler nlohmann-json3-dev libbrotli-dev brotli libsodium-dev minisign
  libsoup-3.0-dev libarchive-dev
  # X11 and input sources
  libx11-dev libxext-dev libxrandr-dev libxtst-dev libxfixes-dev libxi-dev libibus-1.0-dev
  libglib2.0-dev
  ibus ibus-hangul
  # tests: X server, D-Bus, tray watcher, browsers, certificates
  xvfb xauth x11-xserver-utils x11-utils xdotool dbus dbus-x11 python3-gi gir1.2-glib-2.0
  libnss3-tools chromium openssl ffmpeg iproute2 util-linux procps psmisc imagemagick
  libgtest-dev libgmock-dev libbenchmark-dev
)
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${PACKAGES[@]}"
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  $SUDO apt-get install -y --no-install-recommends nodejs npm
fi
