#!/usr/bin/env bash
# Sets up this machine (missing Debian packages), builds the game and runs it.
#   TK_JOBS  the build's job count (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
jobs=${TK_JOBS:-$(nproc)}
export CCACHE_BASEDIR="$PWD"
# ...and with debug information too: the build folder's path is left out of the cache key
export CCACHE_NOHASHDIR=1
# Configured once; later builds configure again by themselves when a CMake file changes.
[ -f build/release/build.ninja ] || cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTK_BENCH=OFF >/dev/null
cmake --build build/release -j "$jobs" --target tiskaverun
exec build/release/program/tiskaverun "$@"
