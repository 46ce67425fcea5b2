# Sourced by the scripts that drive the game's window on a virtual display of their own
# (tools/make-ad-banner-image.sh, the scripts of tests/program).
#
#   until_true COMMAND ...         runs the command until it succeeds, at most 60 s; fails after
#   start_virtual_display FOLDER   starts Xvfb on a free display (its pid in $xvfb, its log in
#                                  FOLDER/xvfb.log) and exports DISPLAY; fails when it does not start

until_true() {
    for _ in $(seq 600); do "$@" && return 0; sleep 0.1; done
    return 1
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
