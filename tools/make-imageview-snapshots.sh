#!/bin/sh
# Draws the cached image view (waiting for its picture, and a grid of loaded pictures) with the
# headless host and a loopback picture server, and writes the pictures to docs/images/.
exec "$(dirname "$0")/draw-snapshots.sh" imageview_snapshots tests/net/http/imageview_snapshots
