#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  clang-14 libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev
  libcpp-httplib-dev libboost-dev libsqlite3-dev nlohmann-json3-dev libssl-dev
  googletest libgtest-dev
  xvfb xauth x11-utils xdotool libx11-dev libxtst-dev
  chromium webkit2gtk-driver dbus-daemon xclip
  file desktop-file-utils appstream lintian tcpdump
  libcurl4-openssl-dev libxml2-dev libpq-dev curl openssl bash-completion
  libarchive-dev rpm
  libsecret-1-dev gnome-keyring libsecret-tools dbus
  postgresql-15 radosgw ceph-mon ceph-osd
)
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
