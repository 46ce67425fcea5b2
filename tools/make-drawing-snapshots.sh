#!/bin/sh
# Draws the platform's map (grid, pin, callout) and a cube transition half way and writes the
# pictures to docs/images/.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/normal"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j"${TK_JOBS:-3}" --target drawing_snapshots
"$build/tests/platform/map/drawing_snapshots" "$root/docs/images"
