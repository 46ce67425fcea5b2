#!/bin/sh
# Builds one of the programs that draw the pictures of docs/images with the headless host, and runs
# it to write them there.   draw-snapshots.sh <target> <program's path in the build folder>
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/normal"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j"${TK_JOBS:-3}" --target "$1"
"$build/$2" "$root/docs/images"
