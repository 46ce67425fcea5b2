#!/usr/bin/env bash
# The README's recipe for seeing and driving the game's window under Xvfb, step by step as written
# there, with the built program in place of ./run.sh and a display and home of the test's own.
# Fails when the window found first is not the one the game keeps (a second window), when the tap
# or the screenshot cannot reach it, or when the game does not quit on kill. ImageMagick and sort
# run in the C locale, whatever locale the test runs in.
#
#   window-recipe.sh PROGRAM WORK_FOLDER
set -u
program=$(realpath "$1")
work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
fail() { echo "FAIL: $*"; exit 1; }
xvfb=
game=
cleanup() {
    [ -n "$game" ] && kill "$game" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
}
trap cleanup EXIT

# Xvfb :5 -screen 0 800x1200x24 &          (a free display number instead of :5)
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 800x1200x24 -nolisten tcp 2>"$work/xvfb.log" &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
display=:$(head -1 "$work/display")

# DISPLAY=:5 ./run.sh & game=$!
DISPLAY=$display TISKAVERUN_HOME=$work/app PF_DEVICE_HOME=$work/device "$program" >"$work/game.log" 2>&1 &
game=$!
export DISPLAY=$display
# window=$(xdotool search --sync --onlyvisible --class tiskaverun | head -1)
window=$(timeout 60 xdotool search --sync --onlyvisible --class tiskaverun | head -1)
[ -n "$window" ] || fail "no game window: $(cat "$work/game.log")"
geometry=$(timeout 20 xdotool getwindowgeometry "$window") || fail "the first window is gone"
echo "$geometry" | grep -q "Geometry: 640x1136" || fail "the first window is not at the final size: $geometry"
# xdotool mousemove --window "$window" 320 545 click 1
timeout 20 xdotool mousemove --window "$window" 320 545 click 1 || fail "the tap did not reach window $window"
# import -window "$window" shot.png
LC_ALL=C timeout 60 import -window "$window" shot.png || fail "import did not take the window $window"
size=$(LC_ALL=C identify -format '%wx%h' shot.png) || fail "no screenshot"
[ "$size" = 640x1136 ] || fail "the screenshot is $size"
# Every window of the game that shows: the web engine's display connection, opened by its warm-up a
# second after the first frame, brings a window of the same class that is never mapped (the
# toolkit's group leader), which the recipe's --onlyvisible search passes over.
windows=$(timeout 20 xdotool search --onlyvisible --class tiskaverun | LC_ALL=C sort -u | tr '\n' ' ')
[ "$windows" = "$window " ] || fail "the window list holds $windows, the game opened $window first"
# kill $game
kill "$game"
timeout 30 tail --pid="$game" -f /dev/null || fail "the game did not quit on kill"
wait "$game"
status=$?
game=
[ "$status" = 0 ] || fail "the game ended with status $status: $(cat "$work/game.log")"
echo "ok: one window $window, the tap and the screenshot reached it"
