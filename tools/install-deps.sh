#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with, when any is missing.
# Used by ./run.sh and ./test.sh; safe to run again (it does nothing when all are there).
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ clang libclang-rt-14-dev ccache pkg-config
  # libraries
  zlib1g-dev libsqlite3-dev libssl-dev libplist-dev libcairo2-dev libpango1.0-dev libsdl2-dev
  libasound2-dev libjpeg-dev libpng-dev libgif-dev libpixman-1-dev libicu-dev libmpg123-dev libsecret-1-dev duktape-dev fonts-noto-cjk media-types
  # the web view's engine (platform/web)
  libwebkit2gtk-4.1-dev
  # the desktop hands composed mail to the mail program (xdg-email)
  xdg-utils
  # tests
  libgtest-dev libgmock-dev libcpp-httplib-dev gnome-keyring dbus xvfb gzip
  nginx-light squid
  apache2-bin
  # benchmarks
  libbenchmark-dev nlohmann-json3-dev rapidjson-dev libcurl4-openssl-dev
  # seeing and driving the game's window under Xvfb (README)
  xdotool imagemagick
  # resource generators (tools/)
  python3 python3-cairo unicode-data sox
  # the pronunciation player's tests encode their MP3s
  lame
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing Debian packages: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
