# Sourced by the scripts that drive the game's window on a virtual display of their own
# (tools/make-ad-banner-image.sh, the scripts of tests/program).
#
#   until_true COMMAND ...         runs the command until it succeeds, at most 60 s; fails after
#   start_virtual_display FOLDER   starts Xvfb on a free display (its pid in $xvfb, its log in
#                                  FOLDER/xvfb.log) and exports DISPLAY; fails when it does not start
#   banner_at_foot WINDOW FILE     the banner-ad kit's banner (the ad fake's orange play ad) stands
#                                  at the foot of the game screen in two window pictures in a row,
#                                  each taken into FILE; fails otherwise
#   terminate_game                 sends SIGTERM to the game ($game) and waits for its end, at most
#                                  30 s: sets $took (milliseconds from the signal to the end) and
#                                  $quit_status; fails (the game killed) when it did not end. The
#                                  timer waited on meanwhile is $sleeper (see end_with_script)
#   quit_and_check_saved APP [PYTHON]
#                                  terminate_game, then checks that the game ended within 3 s with
#                                  status 0, its 500 coins in APP's defaults and its session's end
#                                  among its analytics records; PYTHON, if given, checks more of
#                                  `records` (the records' body). Sets $why when a check fails

until_true() {
    for _ in $(seq 600); do "$@" && return 0; sleep 0.1; done
    return 1
}

# How much the pixel at X,Y of the picture is redder than blue, 0 to 255 (negative when bluer). In
# the C locale: identify names no output (convert's "info:" output is taken for a file name under
# some locales, such as Turkish).
red_over_blue() { LC_ALL=C identify -format "%[fx:int(255*(p{$2,$3}.r-p{$2,$3}.b))]" "$1"; }

# The game slides the banner from 498 to 518 points (its top edge from window pixel 996 to 1036) in
# one second, and views take no taps while they slide. The window's bottom row turns orange a few
# frames before the end (seen with the top edge still at 1035), so a tap sent then was lost: the
# banner is at rest once its top edge is at 1036 in two pictures in a row.
banner_at_foot() {
    local shot
    for shot in 1 2; do
        LC_ALL=C timeout 60 import -window "$1" "$2" || return 1
        [ "$(red_over_blue "$2" 200 1134)" -gt 100 ] && [ "$(red_over_blue "$2" 200 1037)" -gt 100 ] \
            && [ "$(red_over_blue "$2" 200 1035)" -le 100 ] || return 1
    done
}

start_virtual_display() {
    exec 3>"$1/display"
    Xvfb -displayfd 3 -screen 0 800x1200x24 -nolisten tcp 2>"$1/xvfb.log" &
    xvfb=$!
    exec 3>&-
    until_true test -s "$1/display" || return 1
    export DISPLAY=:$(head -1 "$1/display")
}

# Kills, when the script ends, the processes whose ids the named variables hold then (empty: none),
# and waits for them:   end_with_script game xvfb
end_with_script() {
    ended_with_script=("$@")
    trap 'for name in "${ended_with_script[@]}"; do [ -n "${!name:-}" ] && kill "${!name}" 2>/dev/null; done; wait 2>/dev/null' EXIT
}

terminate_game() {
    local started ended first
    started=$(date +%s%N)
    kill -TERM "$game"
    sleep 30 >/dev/null 2>&1 &
    sleeper=$!
    wait -n -p first "$game" "$sleeper"
    quit_status=$?
    ended=$(date +%s%N)
    if [ "$first" = "$sleeper" ]; then
        sleeper=
        kill -KILL "$game"
        return 1
    fi
    kill "$sleeper"
    wait "$sleeper" 2>/dev/null
    sleeper=
    game=
    took=$(((ended - started) / 1000000))
}

quit_and_check_saved() {
    local app=$1 more=${2:-}
    terminate_game || { why="the game did not end within 30 s of SIGTERM"; return 1; }
    [ "$took" -le 3000 ] || { why="the game ended $took ms after SIGTERM (status $quit_status)"; return 1; }
    [ "$quit_status" = 0 ] || { why="the game ended with status $quit_status"; return 1; }
    python3 - "$app/Library/Preferences/com.pelodrin.tiskaverun.plist" \
        "$app/Library/Caches/.com.pelodrin.tiskaverun_tally.plist" "$more" <<'PYTHON' || { why="not saved"; return 1; }
import plistlib, sys
defaults = plistlib.load(open(sys.argv[1], "rb"))
assert defaults.get("coinTotal") == "500", "coins: %r" % defaults.get("coinTotal")
records = plistlib.load(open(sys.argv[2], "rb"))["body"]
assert records.get("terminate"), "no session end in %r" % records
exec(sys.argv[3])
PYTHON
}
