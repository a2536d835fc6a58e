#!/usr/bin/env bash
# Idempotent set-up of a fresh Debian machine: system packages, then the npm modules.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  libboost-dev libcurl4-openssl-dev nlohmann-json3-dev libspdlog-dev
  libbrotli-dev brotli libssl-dev libvips-dev libvips-tools libsecret-1-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev clang-format-14
  xvfb xauth x11-utils xdotool libxtst-dev dbus dbus-x11 at-spi2-core
  gnome-keyring libsecret-tools
  fonts-noto-cjk python3
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  chromium ffmpeg
  lame
  nodejs npm
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js may come from outside Debian (nvm, a tarball); only ask apt for it when absent.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "[bootstrap] installing: ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  echo "[bootstrap] npm ci"
  npm ci --no-audit --no-fund
fi
