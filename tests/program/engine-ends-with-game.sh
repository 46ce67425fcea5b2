#!/usr/bin/env bash
# The game in its window (on a virtual display of its own) against the offer-wall fake, whose wall
# page holds its web process (print() called for ever, which the game ignores at once each time):
# however the game then ends (SIGTERM, its window's close, SIGKILL), none of the engine's processes
# it started (web and network) is left 3 s after its end (the reaper ends them 0.25 s after it). Says how long the last one lasted.
#
#   engine-ends-with-game.sh SOURCE_FOLDER PROGRAM WORK_FOLDER
set -u
source=$1
program=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
engine=()
fail() {
    [ -n "$game" ] && kill -KILL "$game" 2>/dev/null
    # Left running by the failure: ended here, by the ids recorded.
    for pid in "${engine[@]}"; do kill -KILL "$pid" 2>/dev/null; done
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

# Once loaded, the page fetches /tick?holding (the test's mark), then calls print() for ever.
cat >"$work/holding.html" <<'HTML'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>holding</title></head><body><p>holding</p>
<script>
setTimeout(function () { fetch('/tick?holding').then(function () { for (;;) window.print(); }); }, 500);
</script></body></html>
HTML

start_offerwall_fake "$work/holding.html" || fail "the offer-wall fake did not start"
app=$work/app
offerwall_home "$app" '<key>adshow</key><string>2</string>'

# The game's engine processes (its descendants the engine names WebKit...), one pid a line.
engine_processes() {
    ps -e -o pid=,ppid=,comm= | awk -v root="$game" '
        { parent[$1] = $2; name[$1] = $3 }
        END { for (p in parent) if (name[p] ~ /^WebKit/) for (up = parent[p]; up > 1; up = parent[up]) if (up == root) { print p; break } }'
}
# Whether one of the recorded processes still runs (a zombie has ended).
any_left() {
    local pid state
    for pid in "${engine[@]}"; do
        state=$(awk '{ sub(/.*\) /, ""); print $1 }' "/proc/$pid/stat" 2>/dev/null)
        [ -n "$state" ] && [ "$state" != Z ] && return 0
    done
    return 1
}

# Asks the window (its X id) to close, as a window manager does when the player closes it: the
# WM_DELETE_WINDOW message of the ICCCM (xdotool has no command for it), through libX11.
close_window() {
    python3 - "$1" <<'PYTHON'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong), ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                ("pad", ctypes.c_long * 12)]
display = x.XOpenDisplay(None)
if not display:
    sys.exit(1)
event = ClientMessage()
event.type = 33  # ClientMessage
event.window = int(sys.argv[1])
event.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.format = 32
event.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
event.data[1] = 0  # CurrentTime
sent = x.XSendEvent(display, event.window, 0, 0, ctypes.byref(event))
x.XFlush(display)
x.XCloseDisplay(display)
sys.exit(0 if sent else 1)
PYTHON
}

# Plays until the wall's page holds its process, ends the game the given way ("TERM", "close",
# "KILL"), and checks that every engine process it started ended within 3 s of the game's end.
run_and_end() {
    local way=$1 window ended last
    TISKAVERUN_HOME=$app PF_DEVICE_HOME=$work/device "$program" >"$work/game.log" 2>&1 &
    game=$!
    window=$(timeout 120 xdotool search --sync --onlyvisible --class tiskaverun | head -1)
    [ -n "$window" ] || fail "no game window"
    until_true grep -q "请求应用列表完成" "$work/game.log" || fail "the wall's offers did not come"
    local ticks
    ticks=$(grep -c '"GET /tick?holding' "$work/offerwall.log")
    timeout 20 xdotool mousemove --window "$window" 320 870 click 1 || fail "cannot tap 免费金币"
    holding() { [ "$(grep -c '"GET /tick?holding' "$work/offerwall.log")" -gt "$ticks" ]; }
    until_true holding || fail "the wall's page did not load"
    # Both the web and the network process are running.
    two() { mapfile -t engine < <(engine_processes); [ "${#engine[@]}" -ge 2 ]; }
    until_true two || fail "no web and network process found: ${engine[*]}"
    case $way in
    TERM) terminate_game || fail "the game did not end within 30 s of SIGTERM" ;;
    close)
        close_window "$window" || fail "cannot close the game's window"
        game_ended() { [ ! -e "/proc/$game" ] || grep -q '^State:[[:space:]]*Z' "/proc/$game/status" 2>/dev/null; }
        until_true game_ended || fail "the game did not end when its window closed"
        wait "$game"
        game=
        ;;
    KILL)
        kill -KILL "$game"
        wait "$game"
        game=
        ;;
    esac
    ended=$(date +%s%N)
    for _ in $(seq 300); do any_left || break; sleep 0.01; done
    last=$((($(date +%s%N) - ended) / 1000000))
    # Left to themselves they ran on 10 s and more; with the reaper the last goes 0.3-0.5 s after the
    # game on an idle machine. The bound leaves room for a starved one, where the reaper and the
    # processes' own ends wait for a processor.
    any_left && fail "after the game's end ($way), engine processes ran on for more than 3 s: ${engine[*]}"
    echo "ok: after the game's end ($way), its last engine process ended within $last ms"
}

run_and_end TERM
run_and_end close
run_and_end KILL
