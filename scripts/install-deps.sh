#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Idempotent and quick when everything is present: apt is only called for
# packages that dpkg does not report as installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  gstreamer1.0-libav gstreamer1.0-plugins-good
  xvfb xdotool x11-utils x11-xserver-utils openbox xterm strace
  ffmpeg sox python3 python3-gi gir1.2-gtk-3.0
  curl xclip dbus
  pulseaudio pulseaudio-utils libpulse-dev
  libxcb1-dev libxcb-shm0-dev libxcb-xfixes0-dev libxcb-randr0-dev
  libxcb-composite0-dev libxcb-xinput-dev libxcb-damage0-dev libxcb-xkb-dev
  libx11-dev libxi-dev libxtst-dev
  libtesseract-dev tesseract-ocr-eng fonts-dejavu-core
  libfreetype-dev libsndfile1-dev libbrotli-dev libpng-dev libjpeg-dev
  libpcre2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  chromium
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  case "$status" in
    ii*) ;;
    *) missing+=("$p") ;;
  esac
done

# The page toolchain needs node and npm; the machine image may ship its own
# node with npm bundled, so Debian's are only added when none is there.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
