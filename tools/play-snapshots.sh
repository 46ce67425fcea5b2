#!/bin/sh
# Builds the game screen's snapshot program and writes its pictures to docs/images/.
exec "$(dirname "$0")/draw-snapshots.sh" play_snapshots tests/app/play/play_snapshots
