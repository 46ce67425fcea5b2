#!/bin/sh
# Builds the game screen's snapshot program and writes its pictures to docs/images/.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build/normal -G Ninja >/dev/null
cmake --build build/normal -j3 --target play_snapshots
./build/normal/tests/app/play/play_snapshots docs/images
