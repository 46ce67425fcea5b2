#!/bin/sh
# Runs the fake messaging app beside the game, on the device folder the game uses, so that sharing
# works when playing: start it in one terminal, the game (./run.sh) in another. Type its commands
# ("answer accept", "answer cancel", "answer refuse", "auth allow pl5d2e8b0a47c913f6", "quit") on
# its input; it prints each message it takes as a JSON line.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
device=${PF_DEVICE_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/pf-device}
mkdir -p "$device"
exec python3 "$here/tests/support/parlo_peer.py" "$device"
