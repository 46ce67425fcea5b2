#!/usr/bin/env bash
# tools/play-with-fakes.sh starts its fakes together, then waits for each: a fake that is ready only
# once another one has started (here the statistics fake, once the store has) does not hold the run
# up. A fake that cannot start fails the run, which names it and shows its log, and every fake the
# run started is ended. Stand-ins take the place of the build's programs: the two fakes the build
# makes, and a game that ends at once.
#
#   play-with-fakes-start.sh SOURCE_FOLDER WORK_FOLDER
set -u
source=$1
work=$2
rm -rf "$work"
mkdir -p "$work/build/program" "$work/build/tests/support"
fail() { echo "FAIL: $*"; for log in "$work"/home/fakes/*.log "$work/tool.log"; do [ -f "$log" ] && { echo "--- $log"; tail -20 "$log"; }; done; exit 1; }
. "$source/tools/virtual-display.sh" # until_true

# A fake's stand-in takes connections on a port of the kernel's choice until it is ended, and says
# where as the fake does: "<the fake's words> on 127.0.0.1:<port>".
listen='import signal, socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen()
print("%s on 127.0.0.1:%d" % (sys.argv[1], s.getsockname()[1]), flush=True)
signal.pause()'
cat >"$work/build/tests/support/tk_store_server" <<SCRIPT
#!/usr/bin/env bash
[ -e "$work/store-fails" ] && { echo "the store stand-in cannot start"; exit 1; }
touch "$work/store-started"
exec python3 -c '$listen' "store service"
SCRIPT
cat >"$work/build/tests/support/tk_statistics_server" <<SCRIPT
#!/usr/bin/env bash
. "$source/tools/virtual-display.sh"
until_true test -e "$work/store-started" || { echo "the store was not started"; exit 1; }
exec python3 -c '$listen' "statistics server"
SCRIPT
cat >"$work/build/program/tiskaverun" <<SCRIPT
#!/usr/bin/env bash
echo "\$@" >"$work/game-ran"
SCRIPT
chmod +x "$work/build/tests/support/tk_store_server" "$work/build/tests/support/tk_statistics_server" "$work/build/program/tiskaverun"

pids=$work/home/fakes/pids
tool() { "$source/tools/play-with-fakes.sh" --no-build --build-dir="$work/build" --home="$work/home" --headless >"$work/tool.log" 2>&1; }
# Every process the run started has ended.
none_left() {
    local name pid
    while read -r name pid; do
        if kill -0 "$pid" 2>/dev/null; then
            kill "$pid"
            fail "the $name ($pid) is still running"
        fi
    done <"$pids"
}

tool || fail "the run failed"
[ -e "$work/game-ran" ] || fail "the game did not start"
grep -q "^game " "$pids" || fail "the game is not in the list of processes"
none_left

rm -f "$work/store-started" "$work/game-ran"
touch "$work/store-fails"
tool && fail "the run went on without its store"
grep -q "the fake store did not start; its log:" "$work/tool.log" || fail "the run did not say which fake did not start"
grep -q "the store stand-in cannot start" "$work/tool.log" || fail "the run did not show the fake's log"
[ -e "$work/game-ran" ] && fail "the game started without its store"
[ "$(wc -l <"$pids")" -ge 6 ] || fail "not every fake was started"
none_left
echo "ok: the fakes started together; a fake that did not start failed the run, and every fake it started was ended"
