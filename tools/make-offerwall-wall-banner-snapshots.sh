#!/bin/sh
# Draws the offer-wall kit's wall banner (a rewarded strip, a plain one and the alert a tap brings
# up) with the headless host, and writes the picture to docs/images/.
exec "$(dirname "$0")/draw-snapshots.sh" offerwall_wall_banner_snapshots tests/offerwall/ads/offerwall_wall_banner_snapshots
