#!/usr/bin/env bash
# A second copy of the game on a display, its home held by another: it says so in a message box
# (the window library shows it through zenity), and ends with status 3 once the box is closed.
#
#   second-copy-box.sh SOURCE_FOLDER PROGRAM WORK_FOLDER
set -u
source=$1
program=$2
work=$3
rm -rf "$work"
mkdir -p "$work/app/Library"
fail() { echo "FAIL: $*"; [ -f "$work/game.log" ] && cat "$work/game.log"; exit 1; }
xvfb=
game=
. "$source/tools/virtual-display.sh"
end_with_script game xvfb
start_virtual_display "$work" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"

# The home is held, as the first copy holds it.
exec 5>"$work/app/Library/home.lock"
flock -n 5 || fail "cannot hold the home's lock"
TISKAVERUN_HOME=$work/app PF_DEVICE_HOME=$work/device "$program" >"$work/game.log" 2>&1 5>&- &
game=$!
box=$(timeout 60 xdotool search --sync --onlyvisible --name "Tiskaverun" | head -1)
[ -n "$box" ] || fail "no message box"
timeout 20 xdotool windowfocus --sync "$box" key Return || fail "cannot close the message box"
timeout 30 tail --pid="$game" -f /dev/null || fail "the second copy did not end once the box was closed"
wait "$game"
status=$?
game=
[ "$status" = 3 ] || fail "the second copy ended with status $status"
grep -q "the game is already running" "$work/game.log" || fail "the second copy did not say why"
echo "ok: the message box showed, and the second copy ended with status 3"
