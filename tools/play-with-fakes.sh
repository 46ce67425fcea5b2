#!/usr/bin/env bash
# Plays the game against every fake server of the project at once, so that every kit has someone to
# talk to: the statistics server, the store, the analytics servers (primary and backup), the offer
# wall's servers, the banner-ad server and the messaging app's stand-in, each on ports of 127.0.0.1
# it binds itself (so that no other process can take them first) and names. It builds what it
# needs (the game as ./run.sh does, and the two fake programs), gives the game a home of its own
# with a settings.plist pointing every host at its fake (with the ids and secrets the fakes
# accept), runs the game, and stops every fake it started when the game ends.
#
#   tools/play-with-fakes.sh [--home=DIR] [--banner=NETWORK] [--wall-page=FILE] [--landing-page=FILE]
#                            [--no-build] [--build-dir=DIR] [game options ...]
#
# --home      the folder for this play (default $XDG_DATA_HOME/tiskaverun-fakes): the game's home
#             (app/), its device folder (device/) and the fakes' logs (fakes/); one run at a time
# --banner    the banner network the statistics fake's level replies choose: "lumo" the offer-wall
#             kit's, any other word (such as "ads") the banner-ad kit's (default: none, which is
#             the offer-wall kit's)
# --wall-page the HTML file the offer-wall fake serves as its wall page (/wall, which 免费金币 shows)
#             in place of its own
# --landing-page the HTML file the banner-ad fake serves as the first landing page of its banner
#             (/landing/1.html, which the banner's left part opens in the kit's browser) in place of
#             its own
# --no-build  take the programs as they are in the build folder (default build/release)
# Game options (--screen-height=480, --screenshot=FILE.png, --run-for=S, ...) go to the game.
# TK_JOBS sets the build's job count (default: the number of processors).
#
# What the fakes saw is in <home>/fakes/*.log; "pids" there lists each fake's process id. Each fake's
# standard input is <home>/fakes/<name>.input; three read commands there while they run: echo
# "banner ads" into statistics.input switches the banner network of the next level replies,
# "release" into store.input lets held payments go, "answer cancel" into messaging.input changes the
# messaging app's answers.
#
# The banner-ad kit fetches its ad script over https only: the ad fake serves it with a certificate
# of an authority made for this run (fakes/tls/), which only this run's game trusts (SSL_CERT_FILE).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
support=$root/tests/support
home=${XDG_DATA_HOME:-$HOME/.local/share}/tiskaverun-fakes
build=$root/build/release
build_first=1
banner=
wall_page=
landing_page=
game_args=()
for arg in "$@"; do
    case $arg in
    --home=*) home=${arg#--home=} ;;
    --banner=*) banner=${arg#--banner=} ;;
    --wall-page=*) wall_page=$(realpath -- "${arg#--wall-page=}") ;;
    --landing-page=*) landing_page=$(realpath -- "${arg#--landing-page=}") ;;
    --no-build) build_first=0 ;;
    --build-dir=*) build=${arg#--build-dir=} ;;
    *) game_args+=("$arg") ;;
    esac
done

if [ "$build_first" = 1 ]; then
    "$root/tools/install-deps.sh"
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
    if [ ! -f "$build/build.ninja" ]; then
        echo "First build in $build: the game and two fake servers, about 10 minutes on 8 cores (more on fewer)."
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTK_BENCH=OFF >/dev/null
    fi
    cmake --build "$build" -j "${TK_JOBS:-$(nproc)}" --target tiskaverun tk_store_server tk_statistics_server
fi
game=$build/program/tiskaverun
for program in "$game" "$build/tests/support/tk_store_server" "$build/tests/support/tk_statistics_server"; do
    [ -x "$program" ] || { echo "missing $program: run without --no-build" >&2; exit 1; }
done

# One play per home: a second one would share the game's files and the fakes' logs.
mkdir -p "$home/app" "$home/device" "$home/fakes"
exec 9>"$home/.play-with-fakes.lock"
if ! flock -n 9; then
    echo "Another tools/play-with-fakes.sh is playing in $home; give this one its own: --home=DIR" >&2
    exit 1
fi
run=$home/fakes
rm -rf "$run"/*.log "$run"/*.input "$run"/*.ports "$run"/*.tsv "$run/pids" "$run/tls"

pids=()
inputs=() # the descriptors this script holds open on the fakes' input pipes
game_pid=
stop_all() {
    trap - EXIT INT TERM HUP
    # Every step runs whatever the one before returned (a game ended by the signal waits with 143).
    set +e
    if [ -n "$game_pid" ]; then
        kill "$game_pid" 2>/dev/null
        wait "$game_pid" 2>/dev/null
    fi
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -f "$run"/*.input
    [ ${#pids[@]} -eq 0 ] || echo "stopped the fakes (${pids[*]})"
}
# Ended by a signal (Ctrl+C, kill, the terminal closed) the script still stops what it started: an
# untrapped signal would end it without its EXIT trap.
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Closes, in a child about to become another program, what this script holds open: the lock and
# the input pipes.
close_held() {
    local fd
    for fd in 9 "${inputs[@]}"; do
        eval "exec $fd>&-"
    done
}

# Starts a fake in the background with its output in fakes/<name>.log and its standard input the
# pipe fakes/<name>.input (held open here, so that it never ends while the fake serves, and a line
# written into it reaches the fake); its process id in ${pid_of[<name>]}. It is not waited for here:
# the fakes start together (each takes seconds on a busy machine), and wait_for waits for each.
declare -A pid_of
start() {
    local name=$1 fd
    shift
    mkfifo "$run/$name.input"
    exec {fd}<>"$run/$name.input"
    inputs+=("$fd")
    (
        exec <&"$fd"
        close_held
        exec "$@"
    ) >"$run/$name.log" 2>&1 &
    pid_of[$name]=$!
    pids+=("$!")
    echo "$name $!" >>"$run/pids"
}

# Whether the started fake is ready: its log has the line given with --says=TEXT, or it has named
# its ports in fakes/<name>.ports (--named-ports: the fakes given --ports-file=, which write that
# file whole once they listen).
ready() {
    local name=$1 check
    shift
    for check in "$@"; do
        case $check in
        --says=*) grep -qF -- "${check#--says=}" "$run/$name.log" || return 1 ;;
        --named-ports) [ -s "$run/$name.ports" ] || return 1 ;;
        esac
    done
}

# The port a fake names in its log after the text given:  port_in_log NAME TEXT
port_in_log() {
    LC_ALL=C grep -m1 -o -- "$2[0-9]*" "$run/$1.log" | LC_ALL=C sed 's/.*://'
}

# Fails the run, showing the fake's log.
not_started() {
    echo "the fake $1 did not start; its log:" >&2
    cat "$run/$1.log" >&2
    exit 1
}

# Waits until the started fake is ready (at most 30 s):  wait_for NAME --says=TEXT | --named-ports
# Fails when it is not ready in time, or at once when any fake started has ended.
wait_for() {
    local name=$1 tries=0 fake
    until ready "$@"; do
        for fake in "${!pid_of[@]}"; do
            kill -0 "${pid_of[$fake]}" 2>/dev/null || not_started "$fake"
        done
        [ $tries -lt 300 ] || not_started "$name"
        tries=$((tries + 1))
        sleep 0.1
    done
}

# The game's id and secret at the offer wall as the game's settings have them, made known to the
# offer-wall fake.
read -r offerwall_id offerwall_secret < <(python3 -c '
import plistlib, sys
settings = plistlib.load(open(sys.argv[1], "rb"))
print(settings["offerwallAppID"], settings["offerwallAppSecret"])' "$root/resources/settings.plist")

# The fakes start together, the ad fake once its certificate is made; then each is waited for. Each
# takes ports of the kernel's choice (the programs without --port, the Python fakes on port 0) and
# names them.
mkdir -p "$run/analytics"
start statistics "$build/tests/support/tk_statistics_server" ${banner:+--banner "$banner"}
# The store sells every app the offer-wall fake's ads and pages name (its banner ad's, the wall's
# apps, the featured apps of its spot ads: store numbers 101 to 123), from the fake's own list, so
# that each one's product sheet shows it.
python3 "$support/fake_offerwall_server.py" --store-apps >"$run/store-apps.tsv" \
    || { echo "cannot list the offer-wall fake's apps" >&2; exit 1; }
start store "$build/tests/support/tk_store_server" --apps "$run/store-apps.tsv"
start analytics python3 "$support/fake_analytics_server.py" --ports-file="$run/analytics.ports" 0 0 "$run/analytics"
start offerwall python3 "$support/fake_offerwall_server.py" --log --app "$offerwall_id" "$offerwall_secret" \
    ${wall_page:+--page /wall "$wall_page"} --ports-file="$run/offerwall.ports" 0
start messaging python3 "$support/parlo_peer.py" "$home/device"

# The https script host's certificate for 127.0.0.1, signed by an authority made for this run
# alone: its key is thrown away once it has signed, and only this run's game is told to trust it.
tls=$run/tls
mkdir -p "$tls"
(
    cd "$tls"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout authority.key -out authority.pem \
        -days 30 -subj "/CN=Tiskaverun fakes (this run only)" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign"
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr -subj "/CN=127.0.0.1"
    printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >server.ext
    openssl x509 -req -in server.csr -CA authority.pem -CAkey authority.key -CAcreateserial -days 30 -extfile server.ext \
        -out server.pem
    rm -f authority.key authority.srl server.csr server.ext
) >"$run/tls.log" 2>&1 || { echo "cannot make the script host's certificate (openssl):" >&2; cat "$run/tls.log" >&2; exit 1; }

start ads python3 "$support/fake_ad_server.py" --log --play ${landing_page:+--landing="$landing_page"} --ports-file="$run/ads.ports" 0 \
    "$support/ad-script-v40.js" 0 \
    "$tls/server.pem" "$tls/server.key"
wait_for statistics --says="statistics server on 127.0.0.1:"
wait_for store --says="store service on 127.0.0.1:"
wait_for analytics --named-ports
wait_for offerwall --named-ports
wait_for ads --named-ports
wait_for messaging --says='{"ready"'
statistics_port=$(port_in_log statistics "statistics server on 127.0.0.1:")
store_port=$(port_in_log store "store service on 127.0.0.1:")
read -r analytics_port analytics_backup_port <"$run/analytics.ports"
read -r offerwall_port _ <"$run/offerwall.ports"
read -r ads_port ads_tls_port <"$run/ads.ports"

host() { echo "<string>127.0.0.1:$1</string>"; }
cat >"$home/app/settings.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>statisticsHost</key>$(host "$statistics_port")
<key>storeHost</key>$(host "$store_port")
<key>analyticsUploadHost</key>$(host "$analytics_port")
<key>analyticsUploadBackupHost</key>$(host "$analytics_backup_port")
<key>analyticsConfigHost</key>$(host "$analytics_port")
<key>analyticsConfigBackupHost</key>$(host "$analytics_backup_port")
<key>analyticsUpdateHost</key>$(host "$analytics_port")
<key>analyticsUpdateBackupHost</key>$(host "$analytics_backup_port")
<key>offerwallStatHost</key>$(host "$offerwall_port")
<key>offerwallAdHost</key>$(host "$offerwall_port")
<key>offerwallWallHost</key>$(host "$offerwall_port")
<key>offerwallImageHost</key>$(host "$offerwall_port")
<key>offerwallAppID</key><string>$offerwall_id</string>
<key>offerwallAppSecret</key><string>$offerwall_secret</string>
<key>bannerAdRequestHost</key>$(host "$ads_port")
<key>bannerMediationPingHost</key>$(host "$ads_port")
<key>bannerReachabilityHost</key>$(host "$ads_port")
<key>bannerPubAdHost</key>$(host "$ads_port")
<key>bannerScriptHost</key>$(host "$ads_tls_port")
</dict></plist>
PLIST
# A fresh home starts with the home screen's extra buttons on, as the statistics fake's replies
# switch them on for every later launch.
prefs=$home/app/Library/Preferences/com.pelodrin.tiskaverun.plist
if [ ! -f "$prefs" ]; then
    mkdir -p "$(dirname "$prefs")"
    cat >"$prefs" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>adshow</key><string>2</string></dict></plist>
PLIST
fi

# 100 offer-wall points for the game's user, once the game has asked the wall for its points (the
# user id is in that query): they are paid as coins at the next activation ("获得100金币").
start offerwall-award python3 -c '
import json, sys, time, urllib.request
base = "http://127.0.0.1:%s" % sys.argv[1]
while True:
    asked = json.loads(urllib.request.urlopen(base + "/_requests?path=/v2/get", timeout=10).read())
    users = [r["fields"][6] for r in asked if len(r.get("fields", [])) > 6]
    if users:
        urllib.request.urlopen(base + "/_award?uid=%s&oid=welcome&points=100&name=Welcome" % users[0], timeout=10).read()
        print("awarded 100 points to", users[0], flush=True)
        break
    time.sleep(0.5)
' "$offerwall_port"

cat <<TEXT
fakes on 127.0.0.1: statistics $statistics_port, store $store_port, analytics $analytics_port (backup $analytics_backup_port),
offer wall $offerwall_port, banner ads $ads_port (its script over https on $ads_tls_port), messaging peer on $home/device;
their logs in $run, their commands into $run/<name>.input
TEXT
(
    close_held
    SSL_CERT_FILE=$tls/authority.pem TISKAVERUN_HOME=$home/app PF_DEVICE_HOME=$home/device exec "$game" "${game_args[@]}"
) &
game_pid=$!
echo "game $game_pid" >>"$run/pids"
status=0
wait "$game_pid" || status=$?
game_pid=
exit "$status"
