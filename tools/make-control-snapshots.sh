#!/bin/sh
# Draws the platform's controls (a login form with a prompt bar, a grouped table, a secure field,
# the keyboard and Chinese typed; toolbars of both styles with an action sheet) with the headless
# host and writes the pictures to docs/images/.
exec "$(dirname "$0")/draw-snapshots.sh" control_snapshots tests/platform/host/control_snapshots
