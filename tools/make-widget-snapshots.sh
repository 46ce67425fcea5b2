#!/bin/sh
# Draws the game's alert dialog (each button type, two side by side, a stack) and its progress
# overlay with the headless host and writes the pictures to docs/images/.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/normal"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j"${TK_JOBS:-3}" --target widget_snapshots
"$build/tests/app/widgets/widget_snapshots" "$root/docs/images"
