#!/bin/sh
# Draws the cached image view (waiting for its picture, and a grid of loaded pictures) with the
# headless host and a loopback picture server, and writes the pictures to docs/images/.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/normal"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j"${TK_JOBS:-3}" --target imageview_snapshots
"$build/tests/net/http/imageview_snapshots" "$root/docs/images"
