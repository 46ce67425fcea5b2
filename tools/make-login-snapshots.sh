#!/bin/sh
# Draws the login sheet (a server asking for Basic over http, a proxy asking for NTLM; user,
# password and domain typed) with the headless host and a loopback authentication server, and
# writes the pictures to docs/images/.
exec "$(dirname "$0")/draw-snapshots.sh" login_snapshots tests/net/http/login_snapshots
