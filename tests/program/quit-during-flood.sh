#!/usr/bin/env bash
# The game in its window (on a virtual display of its own) against the offer-wall fake, whose wall
# page floods the game: once shown (免费金币), it opens a fresh dialog of itself every second and
# keeps the web process busy in between. SIGTERM then ends the game within 3 s, with the coins and
# the analytics records (the session's end and the wall's click among them) on disk.
#
#   quit-during-flood.sh SOURCE_FOLDER PROGRAM WORK_FOLDER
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

# The page calls the wall's bridge as the wall's own page may: every second it opens a fresh dialog
# of itself, then keeps its script busy for 1.9 s. The web process soon answers the game late: a
# new dialog's page asks for its title as it starts, and the game waits for the answer. Each time,
# the page fetches /tick (the test's mark).
cat >"$work/flood.html" <<'HTML'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>flood</title></head><body>
<script>
function call(url) { var a = document.createElement('a'); a.href = url; document.body.appendChild(a); a.click(); }
setInterval(function () {
  new Image().src = '/tick?at=' + Date.now();
  call('lumo://wall/freshopen?url=' + encodeURIComponent(location.origin + '/wall?fresh=' + Date.now()));
  var busy = Date.now() + 1900;
  while (Date.now() < busy) { }
}, 1000);
</script></body></html>
HTML

start_offerwall_fake "$work/flood.html" || fail "the offer-wall fake did not start"

# The home: the kit's hosts on the fake, 500 coins, the home screen's offer-wall buttons on.
app=$work/app
offerwall_home "$app" '<key>adshow</key><string>2</string><key>coinTotal</key><string>500</string>'

TISKAVERUN_HOME=$app PF_DEVICE_HOME=$work/device "$program" >"$work/game.log" 2>&1 &
game=$!
window=$(timeout 120 xdotool search --sync --onlyvisible --class tiskaverun | head -1)
[ -n "$window" ] || fail "no game window"
# The first frame: the home screen drawn (ImageMagick in the C locale, whatever the test's).
shot() { LC_ALL=C timeout 60 import -window "$window" "$work/now.png" && [ "$(LC_ALL=C identify -format '%k' "$work/now.png")" -gt 50 ]; }
until_true shot || fail "the first frame did not show"
# 免费金币 shows the wall once its offers have come (the game logs "请求应用列表完成"); a tap before
# that shows nothing, and the first frame can come first on a busy machine.
until_true grep -q "请求应用列表完成" "$work/game.log" || fail "the wall's offers did not come"

# 免费金币 (window pixels, two per point), until the wall's pages have called the game four times.
timeout 20 xdotool mousemove --window "$window" 320 870 click 1 || fail "cannot tap 免费金币"
flooding() { [ "$(grep -c '"GET /tick?' "$work/offerwall.log")" -ge 4 ]; }
until_true flooding || fail "the wall's page did not flood the game"

# A game that does not end is killed after 30 s, so that the test fails rather than hangs.
quit_and_check_saved "$app" '
assert any(e.get("tag") == "clickwall" for e in records.get("event", [])), "no wall click in %r" % records' || fail "$why"
echo "ok: the game ended $took ms after SIGTERM, its coins and records saved"
