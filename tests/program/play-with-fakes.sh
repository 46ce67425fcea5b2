#!/usr/bin/env bash
# tools/play-with-fakes.sh under Xvfb, with the programs of the build folder as they are: every fake
# starts, the game's first frame shows, the home screen's offer-wall buttons reach the fakes (the
# wall's page that 免费金币 shows closes by its 关闭 link), and when the game ends no fake is left
# running.
#
#   play-with-fakes.sh SOURCE_FOLDER BUILD_FOLDER WORK_FOLDER
set -u
source=$1
build=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*"; for log in "$work"/home/fakes/*.log "$work/tool.log"; do [ -f "$log" ] && { echo "--- $log"; tail -20 "$log"; }; done; exit 1; }
xvfb=
tool=
cleanup() {
    [ -n "$tool" ] && kill "$tool" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
}
trap cleanup EXIT
# Waits (at most 60 s) until the command succeeds.
until_true() {
    for _ in $(seq 600); do "$@" && return 0; sleep 0.1; done
    return 1
}

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 800x1200x24 -nolisten tcp 2>"$work/xvfb.log" &
xvfb=$!
exec 3>&-
until_true test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(head -1 "$work/display")

"$source/tools/play-with-fakes.sh" --no-build --build-dir="$build" --home="$work/home" >"$work/tool.log" 2>&1 &
tool=$!
window=$(timeout 120 xdotool search --sync --onlyvisible --class tiskaverun | head -1)
[ -n "$window" ] || fail "no game window"
pids=$work/home/fakes/pids
for fake in statistics store analytics offerwall ads messaging game; do
    pid=$(awk -v name="$fake" '$1 == name { print $2 }' "$pids")
    [ -n "$pid" ] || fail "the $fake was not started"
    kill -0 "$pid" 2>/dev/null || fail "the $fake ($pid) is not running"
done

# The first frame: the home screen drawn, with its extra buttons.
shot() { timeout 60 import -window "$window" "$1" && [ "$(identify -format '%k' "$1")" -gt 50 ]; }
until_true shot "$work/first-frame.png" || fail "the first frame did not show"

# 免费金币 and 精品推荐: window pixels, two per point. 免费金币 shows the wall's page over the home
# screen: its 关闭 link (the fake's wall page, below its title and two install links) closes it,
# and the home screen shows again when 精品推荐's button is green again.
statistics=$work/home/fakes/statistics.log
timeout 20 xdotool mousemove --window "$window" 320 870 click 1 || fail "cannot tap 免费金币"
until_true grep -q '"a": "clickwall"' "$statistics" || fail "免费金币 did not reach the statistics server"
home_shown() {
    timeout 60 import -window "$window" "$work/now.png" \
        && [ "$(convert "$work/now.png" -format '%[fx:int(255*(p{60,845}.g-p{60,845}.r))]' info:)" -gt 30 ]
}
close_wall() { timeout 20 xdotool mousemove --window "$window" 48 478 click 1 && sleep 0.5 && home_shown; }
wall_closed=0
for _ in $(seq 60); do close_wall && { wall_closed=1; break; }; done
[ "$wall_closed" = 1 ] || fail "the wall's page did not close"
timeout 20 xdotool mousemove --window "$window" 132 870 click 1 || fail "cannot tap 精品推荐"
until_true grep -q '"a": "clickfeature"' "$statistics" || fail "精品推荐 did not reach the statistics server"
grep -q '"a": "appstart"' "$statistics" || fail "no appstart at the statistics server"
until_true test -s "$work/home/fakes/analytics/records.jsonl" || fail "nothing reached the analytics servers"

# The game ends: the tool stops every fake it started, then ends.
game=$(awk '$1 == "game" { print $2 }' "$pids")
kill "$game"
timeout 60 tail --pid="$tool" -f /dev/null || fail "the tool did not end with the game"
wait "$tool"
tool=
while read -r name pid; do
    kill -0 "$pid" 2>/dev/null && fail "the $name ($pid) is still running"
done <"$pids"
echo "ok: $(wc -l <"$pids") processes started and stopped"
