#!/usr/bin/env bash
# tools/play-with-fakes.sh under Xvfb, with the programs of the build folder as they are: every fake
# starts, the game's first frame shows and the game is active at once (no window manager gives it
# the focus), the wall's points are paid as coins (an alert closed by its 好的), the home screen's
# offer-wall buttons reach the fakes (the wall's page that 免费金币 shows closes by its 关闭 link),
# the fakes log what they are asked, the store sells every app the offer-wall fake names (its
# ads', its spot ads' and its wall's), the banner network switched to the banner-ad kit by the
# statistics fake's command
# brings that kit's banner ad (its script over https, its ad requested, shown at the foot of the
# game screen, its landing page opened by a tap), and when the game ends no fake is left running,
# nor when the tool itself is ended by a signal.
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
. "$source/tools/virtual-display.sh"
end_with_script tool xvfb
start_virtual_display "$work" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"

"$source/tools/play-with-fakes.sh" --no-build --build-dir="$build" --home="$work/home" >"$work/tool.log" 2>&1 &
tool=$!
window=$(timeout 120 xdotool search --sync --onlyvisible --class tiskaverun | head -1)
[ -n "$window" ] || fail "no game window"
pids=$work/home/fakes/pids
# ImageMagick and awk run in the C locale, whatever locale the test runs in. A pixel's value is read
# with identify, which names no output: convert's "info:" output is taken for a file name under
# some locales (Turkish), and a file of that name left in the folder keeps it so in every locale.
for fake in statistics store analytics offerwall ads messaging game; do
    pid=$(LC_ALL=C awk -v name="$fake" '$1 == name { print $2 }' "$pids")
    [ -n "$pid" ] || fail "the $fake was not started"
    kill -0 "$pid" 2>/dev/null || fail "the $fake ($pid) is not running"
done

# The first frame: the home screen drawn, with its extra buttons.
shot() { LC_ALL=C timeout 60 import -window "$window" "$1" && [ "$(LC_ALL=C identify -format '%k' "$1")" -gt 50 ]; }
until_true shot "$work/first-frame.png" || fail "the first frame did not show"
# 精品推荐's button (window pixels 40,822 to 220,912) as the home screen shows it with nothing over it.
button_area() { LC_ALL=C convert "$1" -crop 180x90+40+822 +repage "$2"; }
button_area "$work/first-frame.png" "$work/home-button.png" || fail "cannot cut 精品推荐's button from the first frame"

# The wall's 100 points are paid as coins when the game next asks for its points, 45 s after its
# start, and the alert saying so ("获得100金币") covers the middle of the screen, 开始游戏 included:
# a tap that came while it showed was lost. So the alert is waited for first and closed by its 好的
# once it is at rest (two pictures alike: it takes no taps while it pops up) and half a second old
# (a new screen takes no tap in its first half second).
alert_shown() { [ "$(LC_ALL=C identify -format '%[fx:int(255*(p{100,500}.b-p{100,500}.r))]' "$1")" -gt 40 ]; }
alert_at_rest() {
    LC_ALL=C timeout 60 import -window "$window" "$work/alert-1.png" && alert_shown "$work/alert-1.png" \
        && LC_ALL=C timeout 60 import -window "$window" "$work/alert-2.png" \
        && LC_ALL=C compare -metric AE "$work/alert-1.png" "$work/alert-2.png" null: 2>/dev/null
}
alert_gone() { LC_ALL=C timeout 60 import -window "$window" "$work/now.png" && ! alert_shown "$work/now.png"; }
for _ in 1 2; do until_true grep -q "当前积分: 100" "$work/tool.log" && break; done || fail "the wall's points were not paid"
until_true alert_at_rest || fail "the alert of the coins paid did not show"
sleep 0.5
timeout 20 xdotool mousemove --window "$window" 320 635 click 1 || fail "cannot tap 好的"
until_true alert_gone || fail "好的 did not close the alert of the coins paid"

# 免费金币 and 精品推荐: window pixels, two per point. 免费金币 shows the wall's page over the home
# screen: its 关闭 link (the fake's wall page, below its title and two install links) closes it.
# The game puts the page up before it tells the statistics server, but under load its frames come
# seconds later, the first ones with the page still faint: the home screen showing then is no sign
# of a page closed, and a tap sent then lands on the page once it shows (the page is waited for
# first). The page fades out when closed and takes no taps until it is gone: the home screen is
# back once 精品推荐's button is drawn exactly as in the first frame, not merely green again.
statistics=$work/home/fakes/statistics.log
home_shown() {
    LC_ALL=C timeout 60 import -window "$window" "$work/now.png" \
        && [ "$(LC_ALL=C identify -format '%[fx:int(255*(p{60,845}.g-p{60,845}.r))]' "$work/now.png")" -gt 30 ]
}
covered() { ! home_shown; }
home_back() {
    LC_ALL=C timeout 60 import -window "$window" "$work/now.png" && button_area "$work/now.png" "$work/now-button.png" \
        && LC_ALL=C compare -metric AE "$work/home-button.png" "$work/now-button.png" null: 2>/dev/null
}
close_wall() { timeout 20 xdotool mousemove --window "$window" 48 478 click 1 && sleep 0.5 && home_back; }
timeout 20 xdotool mousemove --window "$window" 320 870 click 1 || fail "cannot tap 免费金币"
until_true grep -q '"a": "clickwall"' "$statistics" || fail "免费金币 did not reach the statistics server"
until_true covered || fail "the wall's page did not show"
wall_closed=0
for _ in $(seq 60); do close_wall && { wall_closed=1; break; }; done
[ "$wall_closed" = 1 ] || fail "the wall's page did not close"
timeout 20 xdotool mousemove --window "$window" 132 870 click 1 || fail "cannot tap 精品推荐"
until_true grep -q '"a": "clickfeature"' "$statistics" || fail "精品推荐 did not reach the statistics server"
# The featured apps show in the same page, which closes alike.
until_true covered || fail "the featured apps' page did not show"
wall_closed=0
for _ in $(seq 60); do close_wall && { wall_closed=1; break; }; done
[ "$wall_closed" = 1 ] || fail "the featured apps' page did not close"
grep -q '"a": "appstart"' "$statistics" || fail "no appstart at the statistics server"
grep -q '"a": "appactive"' "$statistics" || fail "the game did not become active"
until_true test -s "$work/home/fakes/analytics/records.jsonl" || fail "nothing reached the analytics servers"

# What the offer-wall fake and the store were asked is in their logs. The store sells every app the
# offer-wall fake names by store number, as it serves them: its unscripted banner ad's, its open
# data's (the wall's apps, the featured apps of its spot ads), its wall page's store links.
fakes=$work/home/fakes
until_true grep -q '"GET /v3/init?' "$fakes/offerwall.log" || fail "the offer-wall fake's log has no requests"
store_port=$(sed -n 's|.*<key>storeHost</key><string>127.0.0.1:\([0-9]*\)</string>.*|\1|p' "$work/home/app/settings.plist")
offerwall_port=$(LC_ALL=C awk '{ print $1; exit }' "$fakes/offerwall.ports")
unsold=$(python3 -c '
import json, re, sys, urllib.error, urllib.parse, urllib.request
offerwall, store = sys.argv[1:3]
get = lambda url: urllib.request.urlopen(url, timeout=10).read()
named = {str(json.loads(get(offerwall + "/_banner_ad"))["dest"]["asid"])}
page = 1
while True:
    apps = json.loads(get(offerwall + "/opendata?p=%d&c=10" % page))["d"]
    named |= {str(app["asid"]) for app in apps}
    if len(apps) < 10:
        break
    page += 1
wall = urllib.parse.unquote(get(offerwall + "/wall?type=0&rewarded=1").decode("utf-8"))
named |= set(re.findall(r"[?&]asid=([0-9]+)", wall)) | set(re.findall(r"/id([0-9]+)", wall))
unsold = []
for number in sorted(named, key=int):
    try:
        entry = get(store + "/app?id=" + number)
    except urllib.error.HTTPError:
        entry = b""
    if ("<string>%s</string>" % number).encode() not in entry:
        unsold.append(number)
print(len(named), " ".join(unsold))' "http://127.0.0.1:$offerwall_port" "http://127.0.0.1:$store_port") \
    || fail "cannot ask the offer-wall fake and the store"
read -r named_count unsold_apps <<<"$unsold"
[ "$named_count" -ge 23 ] || fail "the offer-wall fake names only $named_count apps"
[ -z "$unsold_apps" ] || fail "the store does not sell these apps the offer-wall fake names: $unsold_apps"
until_true grep -q "GET /app?id=118 -> HTTP/1.1 200" "$fakes/store.log" || fail "the store's log has no requests"

# The banner-ad kit: the statistics fake's level replies now choose its network, and the game
# screen opened by 开始游戏 asks for the level, then shows that kit's banner 5 s later. Its script
# comes over https, its ad is requested from the ad fake, and the ad is shown at the foot of the
# screen, whose left part, tapped, opens the landing page.
echo "banner ads" >"$fakes/statistics.input"
until_true grep -q 'choose the banner network "ads"' "$statistics" || fail "the statistics fake took no command"
timeout 20 xdotool mousemove --window "$window" 320 545 click 1 || fail "cannot tap 开始游戏"
until_true grep -q '"t": "l"' "$statistics" || fail "the game screen did not ask for its level"
ads=$fakes/ads.log
for _ in 1 2; do until_true grep -q '"GET /ad-script-v40.js' "$ads" && break; done || fail "the ad script was not fetched"
for _ in 1 2; do until_true grep -q '"GET /page?' "$ads" && break; done || fail "no banner ad was requested"
for _ in 1 2; do until_true grep -q 'Received ad' "$work/tool.log" && break; done || fail "the banner ad was not received"
until_true banner_at_foot "$window" "$work/now.png" || fail "the banner ad did not come to rest at the foot of the game screen"
timeout 20 xdotool mousemove --window "$window" 200 1100 click 1 || fail "cannot tap the banner ad"
until_true grep -q '"GET /landing/1.html' "$ads" || fail "the banner ad's landing page did not open"

# The game ends: the tool stops every fake it started, then ends.
game=$(LC_ALL=C awk '$1 == "game" { print $2 }' "$pids")
kill "$game"
timeout 60 tail --pid="$tool" -f /dev/null || fail "the tool did not end with the game"
wait "$tool"
tool=
while read -r name pid; do
    kill -0 "$pid" 2>/dev/null && fail "the $name ($pid) is still running"
done <"$pids"
started=$(wc -l <"$pids")

# Ended by a signal while the game plays (headless here), the tool stops every process it started.
for signal in HUP TERM; do
    rm -f "$pids"
    "$source/tools/play-with-fakes.sh" --no-build --build-dir="$build" --home="$work/home" --headless --run-for=600 >"$work/tool.log" 2>&1 &
    tool=$!
    until_true grep -q '^game ' "$pids" || fail "the game did not start (before $signal)"
    kill -s "$signal" "$tool"
    timeout 60 tail --pid="$tool" -f /dev/null || fail "the tool did not end on $signal"
    wait "$tool"
    tool=
    left=()
    while read -r name pid; do
        kill -0 "$pid" 2>/dev/null && left+=("$name $pid")
    done <"$pids"
    if [ ${#left[@]} -gt 0 ]; then
        for one in "${left[@]}"; do kill "${one#* }" 2>/dev/null; done # what the tool left, by the ids it wrote
        fail "still running after $signal: ${left[*]}"
    fi
done
echo "ok: $started processes started and stopped, and all again when the tool was ended by HUP or TERM"
