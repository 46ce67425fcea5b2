#!/bin/sh
# Runs the fake store service for playing the game against it: builds it, points the game's
# "storeHost" setting at it (writing the app home's settings.plist when there is none; one already
# there is left as it is, with a word on what to add or change), and runs it in the foreground. It
# prints each request with its answer's status, and each charge.
# Arguments after the port script the next payments: approve, cancel, hold, drop, fail:<code>.
# Type "release" to let held payments go, "charges" to list charges, "quit" to stop.
#
#   tools/run-store-server.sh [port] [step ...]
#
# TK_JOBS sets the build's job count (default: the number of processors).
set -e
cd "$(dirname "$0")/.."
port=${1:-8765}
[ $# -gt 0 ] && shift
# The build folder ./run.sh uses: after ./run.sh only the store program is left to build.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
if [ ! -f build/release/build.ninja ]; then
    echo "first build in build/release: the game and the fake store (about ten minutes)"
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTK_BENCH=OFF >/dev/null
fi
cmake --build build/release -j "${TK_JOBS:-$(nproc)}" --target tk_store_server tiskaverun
home=${TISKAVERUN_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/tiskaverun}
mkdir -p "$home"
settings="$home/settings.plist"
if [ -f "$settings" ] && ! grep -q "<key>storeHost</key>" "$settings"; then
    echo "$settings exists without a storeHost: add <key>storeHost</key><string>127.0.0.1:$port</string> to it" >&2
elif [ -f "$settings" ] && ! grep -q "<key>storeHost</key>[[:space:]]*<string>127.0.0.1:$port</string>" "$settings"; then
    echo "$settings names another storeHost: set it to <string>127.0.0.1:$port</string> for this store" >&2
elif [ ! -f "$settings" ]; then
    cat > "$settings" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>storeHost</key><string>127.0.0.1:$port</string></dict></plist>
PLIST
    echo "wrote $settings"
fi
exec build/release/tests/support/tk_store_server --port "$port" "$@"
