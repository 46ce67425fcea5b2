#!/bin/sh
# Draws the offer-wall library's views (page control, dialogs, small views, viewers, progress,
# spotlight, side bar) with the headless host and writes the pictures to docs/images/.
exec "$(dirname "$0")/draw-snapshots.sh" lml_snapshots tests/offerwall/SharedLibrary/lml_snapshots
