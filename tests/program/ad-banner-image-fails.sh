#!/usr/bin/env bash
# tools/make-ad-banner-image.sh whose game cannot start (a build folder without the programs): it
# fails soon, saying why, and leaves no virtual display running and no scratch folder.
#
#   ad-banner-image-fails.sh SOURCE_FOLDER WORK_FOLDER
set -u
source=$1
work=$2
rm -rf "$work"
mkdir -p "$work/tmp"
TMPDIR=$work/tmp timeout 120 "$source/tools/make-ad-banner-image.sh" --no-build --build-dir="$work/no-build" >"$work/out.log" 2>&1
status=$?
# A virtual display left running is the one a scratch folder left names; its server's process id is
# in its lock file. Ended here, by that id, and reported.
left=
for display in "$work"/tmp/*/display; do
    [ -s "$display" ] || continue
    lock=/tmp/.X$(head -1 "$display")-lock
    [ -f "$lock" ] || continue
    pid=$(tr -d ' ' <"$lock")
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && left="$left $pid"
done
fail() { echo "FAIL: $*"; cat "$work/out.log"; exit 1; }
[ -z "$left" ] || fail "a virtual display was left running ($left)"
[ "$status" != 0 ] || fail "it succeeded without a game"
[ "$status" != 124 ] || fail "it waited for a window although the tool had ended"
grep -q "ended before the game's window showed" "$work/out.log" || fail "it did not say why"
[ -z "$(ls -A "$work/tmp")" ] || fail "it left its scratch folder: $(ls "$work/tmp")"
echo "ok: failed with status $status, nothing left behind"
