#!/bin/sh
# Draws the offer-wall banner content (text bar with its tab, picture bar, 300 x 250 pane) and the
# click-confirm overlay of real banner views tapped once (their ads from a local fake offer-wall
# server) with the headless host, and writes the pictures to docs/images/.
exec "$(dirname "$0")/draw-snapshots.sh" offerwall_banner_snapshots tests/offerwall/ads/offerwall_banner_snapshots
