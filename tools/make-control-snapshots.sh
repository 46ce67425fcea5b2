#!/bin/sh
# Draws the platform's controls (a login form with a prompt bar, a grouped table, a secure field,
# the keyboard and Chinese typed; toolbars of both styles with an action sheet) with the headless
# host and writes the pictures to docs/images/.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/normal"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j"${TK_JOBS:-3}" --target control_snapshots
"$build/tests/platform/host/control_snapshots" "$root/docs/images"
