#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with, when any is missing.
# Used by ./run.sh, ./test.sh and the tools that build; safe to run again (it does nothing when all
# are there). Once every package was found, a stamp in build/ holds this list's digest and where
# the package database stands (its status file and journal: file, size and times to the
# nanosecond): while both are the same, nothing is checked again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
stamp=$root/build/.install-deps.stamp
# The package database: dpkg's own, or the one DPKG_ADMINDIR names (as for dpkg itself).
admindir=${DPKG_ADMINDIR:-/var/lib/dpkg}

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
  # the decimal-comma locale the number tests compile with localedef (its UTF-8 character map)
  locales
  # benchmarks
  libbenchmark-dev nlohmann-json3-dev rapidjson-dev libcurl4-openssl-dev
  # seeing and driving the game's window under Xvfb (README); xprop reads a window's UTF-8 title
  xdotool x11-utils imagemagick
  # the message box of a second copy of the game (the window library shows it through zenity)
  zenity
  # tools/play-with-fakes.sh makes the certificates of its https script host
  openssl
  # resource generators (tools/)
  python3 python3-cairo unicode-data sox
  # the pronunciation player's tests encode their MP3s
  lame
)

# What proves that nothing changed: this list, and the package database's status file and journal
# as they were (a change within the same second still changes a time's nanoseconds or the size).
state() { echo "$(sha256sum <"$0" | cut -d' ' -f1) $(stat -c '%n %i %s %y %z' "$admindir/status" "$admindir/updates" 2>/dev/null)"; }
[ -f "$stamp" ] && [ "$(cat "$stamp")" = "$(state)" ] && exit 0

# One query for every package: the installed ones print "name installed".
declare -A installed=()
while read -r name status; do
  [ "$status" = installed ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  mkdir -p "$(dirname "$stamp")" && state >"$stamp" 2>/dev/null || true
  exit 0
fi

echo "Installing missing Debian packages: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
mkdir -p "$(dirname "$stamp")" && state >"$stamp" 2>/dev/null || true
