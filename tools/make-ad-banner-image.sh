#!/usr/bin/env bash
# Draws docs/images/ad-banner.png (640x1136) from the game itself: tools/play-with-fakes.sh on a
# virtual display of its own with the banner-ad kit's network chosen, 开始游戏 tapped, and the
# window taken once the kit's banner ad (WebKitGTK, the ad fake's play ad) has slid to the foot of
# the game screen. Builds what it needs first, as tools/play-with-fakes.sh does (TK_JOBS); options
# go to tools/play-with-fakes.sh (such as --no-build --build-dir=DIR).
#
#   tools/make-ad-banner-image.sh [play-with-fakes options ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
xvfb=
tool=
# Ends what the script started (the tool stops its own fakes and game), also when the script is
# ended by a signal; every step runs whatever the one before returned.
cleanup() {
    set +e
    [ -n "$tool" ] && kill "$tool" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
fail() { echo "make-ad-banner-image.sh: $*" >&2; tail -20 "$work/tool.log" >&2; exit 1; }
. "$root/tools/virtual-display.sh"
start_virtual_display "$work" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"

"$root/tools/play-with-fakes.sh" --home="$work/home" --banner=ads "$@" >"$work/tool.log" 2>&1 &
tool=$!
# The first build may take a while (at most 30 minutes); a tool that ends first ends the wait.
window=
deadline=$((SECONDS + 1800))
until [ -n "$window" ]; do
    kill -0 "$tool" 2>/dev/null || fail "tools/play-with-fakes.sh ended before the game's window showed"
    [ $SECONDS -lt $deadline ] || fail "no game window"
    window=$(xdotool search --onlyvisible --class tiskaverun 2>/dev/null | head -1) || true
    [ -n "$window" ] || sleep 1
done
sleep 1
timeout 20 xdotool mousemove --window "$window" 320 545 click 1 # 开始游戏
for _ in 1 2; do until_true grep -q 'Received ad' "$work/tool.log" && break; done || fail "no banner ad came"
until_true banner_at_foot "$window" "$work/shot.png" || fail "the banner ad did not reach the foot of the screen"
sleep 1.5 # the page's last frame
LC_ALL=C timeout 60 import -window "$window" "$work/shot.png"
LC_ALL=C convert "$work/shot.png" -strip "$root/docs/images/ad-banner.png" # no dates in the file
echo "wrote docs/images/ad-banner.png"
