#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build, run and test the client:
# Debian packages (only those missing) and the npm packages of the lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git
  libwebkit2gtk-4.1-dev libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libasio-dev
  libsecret-1-dev libbrotli-dev librust-blake3-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools at-spi2-core
  chromium openssl python3 python3-cbor2 b3sum brotli imagemagick
  webkit2gtk-driver xclip
  gstreamer1.0-libav
  # Calls: the peer connections run on GStreamer's webrtcbin (ICE through libnice, Opus and VP8)
  gstreamer1.0-plugins-bad gstreamer1.0-nice gstreamer1.0-plugins-good
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  # The speaker choice: the shell moves its own playback streams on the audio server
  libpulse-dev
  # The page's emoji, its symbols beyond DejaVu's (⛶, ✨) and full-width forms (＋)
  fonts-noto-color-emoji fonts-symbola fonts-wqy-microhei
  clang-16 libclang-rt-16-dev
  # The web view's audio (a call's playback and its bridge to the shell) runs only against an
  # audio server: the desktop call flow starts a private PulseAudio with a null sink
  pulseaudio pulseaudio-utils
)

# Node.js may come from elsewhere than Debian (its npm then ships with it); take Debian's
# only when there is none.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
