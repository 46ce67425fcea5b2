#!/bin/sh
# Draws the game's alert dialog (each button type, two side by side, a stack) and its progress
# overlay with the headless host and writes the pictures to docs/images/.
exec "$(dirname "$0")/draw-snapshots.sh" widget_snapshots tests/app/widgets/widget_snapshots
