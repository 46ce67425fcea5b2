#!/usr/bin/env bash
# The game in its window (on a virtual display of its own) with standard error a pipe whose reader
# never reads, full before the game starts (a launcher, a terminal that stopped reading). The game
# plays all the same: its first frame shows and a tap on 开始游戏 changes the screen. SIGTERM then
# ends it within 3 s, with its coins and its analytics records (the session's end among them) on
# disk.
#
#   quit-with-full-stderr.sh SOURCE_FOLDER PROGRAM WORK_FOLDER
set -u
source=$1
program=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
fail() {
    # A game that did not end is not waited for.
    [ -n "$game" ] && kill -KILL "$game" 2>/dev/null
    echo "FAIL: $*"
    exit 1
}
xvfb=
game=
sleeper=
. "$source/tools/virtual-display.sh"
end_with_script game sleeper xvfb
start_virtual_display "$work" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"

# The pipe: this script holds it open for reading (and writing, so that no open waits) and never
# reads; it is filled to the brim before the game starts.
mkfifo "$work/stderr" || fail "no pipe"
exec 7<>"$work/stderr"
python3 - "$work/stderr" <<'PYTHON' || fail "the pipe was not filled"
import os, sys
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_NONBLOCK)
filled = 0
try:
    while True:
        filled += os.write(fd, b"x" * 4096)
except BlockingIOError:
    pass
assert filled > 0
PYTHON

# The home: 500 coins.
app=$work/app
prefs=$app/Library/Preferences/com.pelodrin.tiskaverun.plist
mkdir -p "$(dirname "$prefs")"
cat >"$prefs" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>coinTotal</key><string>500</string></dict></plist>
PLIST

TISKAVERUN_HOME=$app PF_DEVICE_HOME=$work/device "$program" 7<&- >"$work/game.out" 2>"$work/stderr" &
game=$!
window=$(timeout 120 xdotool search --sync --onlyvisible --class tiskaverun | head -1)
[ -n "$window" ] || fail "no game window"
# The first frame: the home screen drawn (ImageMagick in the C locale, whatever the test's).
shot() { LC_ALL=C timeout 60 import -window "$window" "$1" && [ "$(LC_ALL=C identify -format '%k' "$1")" -gt 50 ]; }
until_true shot "$work/home.png" || fail "the first frame did not show"
# The game takes a tap: 开始游戏 (window pixels, two per point) opens the level screen. After each
# tap the change is looked for some seconds; only a tap that changed nothing is sent again (the
# first may come before the home screen takes taps; a second one after the change would land on
# the level screen).
changed() {
    shot "$work/now.png" || return 1
    [ "$(LC_ALL=C compare -metric AE "$work/home.png" "$work/now.png" null: 2>&1)" -gt 1000 ]
}
deadline=$((SECONDS + 60))
answered=
until [ -n "$answered" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the game did not answer a tap on 开始游戏 within a minute"
    timeout 20 xdotool mousemove --window "$window" 320 545 click 1 || fail "cannot tap 开始游戏"
    for _ in $(seq 50); do
        if changed; then
            answered=1
            break
        fi
        sleep 0.1
    done
done

# A game that does not end is killed after 30 s, so that the test fails rather than hangs.
quit_and_check_saved "$app" || fail "$why"
echo "ok: with standard error full, the game played and ended $took ms after SIGTERM, its coins and records saved"
