#!/usr/bin/env bash
# The game in its window (on a virtual display of its own) against the offer-wall fake, whose wall
# page answers the player's tap with a thousand window.open() calls, each of which waits on the game
# (a tap lets a page ask for windows; the game makes none). The game answers them as they come, not
# a frame later each: the page gets through them, its web process is never taken for a hung one
# (the game would end it), and the round button still closes the wall.
#
#   wall-page-calls-answered.sh SOURCE_FOLDER PROGRAM WORK_FOLDER
set -u
source=$1
program=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
fail() {
    [ -n "$game" ] && kill -KILL "$game" 2>/dev/null
    echo "FAIL: $*"
    for log in "$work/game.log" "$work/offerwall.log"; do [ -f "$log" ] && { echo "--- $log"; tail -20 "$log"; }; done
    exit 1
}
xvfb=
fake=
game=
sleeper=
. "$source/tools/virtual-display.sh"
. "$source/tests/program/offerwall-fake.sh"
end_with_script game sleeper fake xvfb
start_virtual_display "$work" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"

# The page covers the wall's screen; each tap on it asks for a thousand windows, then fetches
# /tick?done (the test's mark) with how many it got.
cat >"$work/opener.html" <<'HTML'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>opener</title></head>
<body style="margin:0"><div id="box" style="position:absolute;left:0;top:0;width:100%;height:100%;background:#c33"></div>
<script>
new Image().src = '/tick?loaded';
document.getElementById('box').addEventListener('click', function () {
  var opened = 0;
  for (var i = 0; i < 1000; i++) { if (window.open('/nowhere?' + i, '_blank')) opened++; }
  new Image().src = '/tick?done=' + opened + '&at=' + Date.now();
});
</script></body></html>
HTML

start_offerwall_fake "$work/opener.html" || fail "the offer-wall fake did not start"

# The home: the kit's hosts on the fake, the home screen's offer-wall buttons on.
app=$work/app
offerwall_home "$app" '<key>adshow</key><string>2</string>'

TISKAVERUN_HOME=$app PF_DEVICE_HOME=$work/device "$program" >"$work/game.log" 2>&1 &
game=$!
window=$(timeout 120 xdotool search --sync --onlyvisible --class tiskaverun | head -1)
[ -n "$window" ] || fail "no game window"
# 免费金币 shows the wall once its offers have come (the game logs "请求应用列表完成").
until_true grep -q "请求应用列表完成" "$work/game.log" || fail "the wall's offers did not come"
timeout 20 xdotool mousemove --window "$window" 320 870 click 1 || fail "cannot tap 免费金币"
until_true grep -q '"GET /tick?loaded' "$work/offerwall.log" || fail "the wall's page did not load"

# Taps on the page (window pixels, two per point) until it has asked for its windows: a new
# screen takes taps only after its first half second.
done_mark() { grep -q '"GET /tick?done=' "$work/offerwall.log"; }
deadline=$((SECONDS + 60))
until done_mark; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the page's window.open() calls did not end within a minute"
    if grep -q "web view: the web process does not answer" "$work/game.log"; then
        fail "the page's web process was taken for a hung one"
    fi
    timeout 20 xdotool mousemove --window "$window" 320 600 click 1 || fail "cannot tap the page"
    for _ in $(seq 50); do done_mark && break; sleep 0.1; done
done
grep -q '"GET /tick?done=0&' "$work/offerwall.log" || fail "the page was given a window: $(grep 'tick?done' "$work/offerwall.log")"
if grep -q "web view: the web process does not answer" "$work/game.log"; then
    fail "the page's web process was taken for a hung one"
fi

# The round button (bottom left) closes the wall in two taps at most: the home screen is back
# (免费金币's green under its label).
home_back() {
    LC_ALL=C timeout 60 import -window "$window" "$work/now.png" || return 1
    [ "$(red_over_blue "$work/now.png" 300 870)" -lt 0 ]
}
for _ in 1 2; do
    home_back && break
    timeout 20 xdotool mousemove --window "$window" 40 1095 click 1 || fail "cannot tap the round button"
    for _ in $(seq 30); do home_back && break; sleep 0.1; done
done
home_back || fail "the round button did not close the wall"
echo "ok: the page's thousand window.open() calls were answered, its process kept, and the wall closed"
