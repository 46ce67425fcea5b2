#!/bin/sh
# Draws the platform's map (grid, pin, callout) and a cube transition half way and writes the
# pictures to docs/images/.
exec "$(dirname "$0")/draw-snapshots.sh" drawing_snapshots tests/platform/map/drawing_snapshots
