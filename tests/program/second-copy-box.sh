#!/usr/bin/env bash
# A second copy of the game on a display, its home held by another: it says so in a message box
# (the window library shows it through zenity) and ends with status 3 at once. The box has streams
# of its own: a caller reading the copy's output through a pipe, as "$(...)" does, has the output and
# the status while the box still shows; the box stays until it is closed.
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
caller=
. "$source/tools/virtual-display.sh"
end_with_script caller xvfb
start_virtual_display "$work" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"

# The home is held, as the first copy holds it.
exec 5>"$work/app/Library/home.lock"
flock -n 5 || fail "cannot hold the home's lock"
# The caller: the copy's output and status through "$(...)", written down once it has them.
(
    output=$(TISKAVERUN_HOME=$work/app PF_DEVICE_HOME=$work/device "$program" 2>&1)
    status=$?
    printf '%s\n' "$output" >"$work/game.log"
    echo "$status" >"$work/status"
) 5>&- &
caller=$!
# The box is found by its window class, whatever its title's encoding: in a locale the X library
# does not know, the toolkit sets only the title in UTF-8 (_NET_WM_NAME), not WM_NAME, which
# "xdotool search --name" reads. Any visible window of the display, which is the test's own, is
# the box; its title says whose it is.
visible_windows() { xdotool search --onlyvisible --class '.' 2>/dev/null; }
title_of() { LC_ALL=C.UTF-8 xprop -id "$1" _NET_WM_NAME WM_NAME 2>/dev/null; }
box=$(timeout 60 xdotool search --sync --onlyvisible --class '.' | head -1)
[ -n "$box" ] || fail "no message box"
title_of "$box" | grep -q '"Tiskaverun' || fail "the window shown is not the game's box: $(title_of "$box")"
timeout 30 tail --pid="$caller" -f /dev/null || fail "the caller still waits for the second copy while its box shows"
wait "$caller"
caller=
[ "$(cat "$work/status")" = 3 ] || fail "the second copy ended with status $(cat "$work/status")"
grep -q "the game is already running" "$work/game.log" || fail "the second copy did not say why"
visible_windows | grep -qx "$box" || fail "the box went with the second copy"

# The box stays until closed, then its process ends.
box_process=$(xdotool getwindowpid "$box") || fail "the box names no process"
timeout 20 xdotool windowfocus --sync "$box" key Return || fail "cannot close the message box"
timeout 30 tail --pid="$box_process" -f /dev/null || fail "the box's process did not end once the box was closed"
echo "ok: the second copy ended with status 3 at once, its output read through a pipe, and its box stayed until closed"
