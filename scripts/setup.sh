#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the demo need.
# Safe to run again: when everything is present it does nothing.
# --bench also installs the sound servers the listening benchmarks run
# privately. Not on a desktop whose sound goes through PipeWire's PulseAudio
# service: the pulseaudio package replaces it.
set -euo pipefail

packages=(
  cmake g++ make pkg-config clang-format
  qtbase5-dev qtbase5-dev-tools libqt5webkit5-dev qtscript5-dev
  qttools5-dev qttools5-dev-tools
  libmpv-dev libquazip1-qt5-dev libcpp-httplib-dev libssl-dev zlib1g-dev
  libbenchmark-dev
  espeak-ng lame ffmpeg sox zip unzip xvfb xauth xdotool xclip openssl curl
  libgl1-mesa-dri fonts-wqy-microhei fonts-dejavu-core python3 poppler-utils
  libqt5svg5 desktop-file-utils appstream dpkg-dev
)
if [ "${1:-}" = --bench ]; then
  packages+=(pulseaudio pulseaudio-utils pipewire pipewire-bin wireplumber dbus-daemon)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
