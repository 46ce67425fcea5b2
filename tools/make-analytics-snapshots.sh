#!/bin/sh
# Draws the analytics kit's update alert over the game screen with the headless host and writes the
# picture to docs/images/.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/normal"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j"${TK_JOBS:-3}" --target analytics_snapshots
"$build/tests/analytics/analytics_snapshots" "$root/docs/images"
