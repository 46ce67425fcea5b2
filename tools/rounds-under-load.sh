#!/usr/bin/env bash
# Runs test programs again and again, several at once, to find the tests that fail only on a busy
# machine: each program given runs ROUNDS times, JOBS runs at a time (a pool: a run starts as soon as
# another ends), each run with data homes of its own (XDG_DATA_HOME, TISKAVERUN_HOME, PF_DEVICE_HOME
# in a fresh temporary folder, removed afterwards), so runs at once never share a home. Prints one
# line per finished run and, at the end, each program's failures out of its runs with the load
# average; the output of every failed run is kept in the log folder.
#
#   tools/rounds-under-load.sh [-r ROUNDS] [-j JOBS] [-l LOGDIR] [-f GTEST_FILTER] PROGRAM...
#   tools/rounds-under-load.sh -r 20 -j 8 build/normal/tests/platform/web/webkit/test_platform_web_webkit
#
# Exits 1 when any run failed. End it with Ctrl-C: the runs it started are ended with it.
set -u

rounds=5
jobs=8
logs=""
filter=""
while getopts "r:j:l:f:" option; do
  case "$option" in
    r) rounds="$OPTARG" ;;
    j) jobs="$OPTARG" ;;
    l) logs="$OPTARG" ;;
    f) filter="$OPTARG" ;;
    *) sed -n '2,13p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -eq 0 ]; then
  sed -n '2,13p' "$0"
  exit 2
fi
[ -n "$logs" ] || logs=$(mktemp -d "${TMPDIR:-/tmp}/rounds-XXXXXX")
mkdir -p "$logs"

declare -A runs failures
queue=()
for round in $(seq 1 "$rounds"); do
  for program in "$@"; do
    queue+=("$round|$program")
  done
done

running=()
# Ends the runs going: each test program by its pid (kept next to its log), then the shell around it.
stop_all() {
  for entry in "${running[@]}"; do
    local log=${entry##*|}
    [ -f "$log.pid" ] && kill -- "$(cat "$log.pid")" 2>/dev/null
    kill -- "${entry%%|*}" 2>/dev/null
  done
  exit 130
}
trap stop_all INT TERM

# Runs one program in a home of its own; its exit status is written next to its log.
run_one() {
  local round=$1 program=$2 log=$3
  local home
  home=$(mktemp -d "${TMPDIR:-/tmp}/rounds-home-XXXXXX")
  local args=()
  [ -n "$filter" ] && args+=("--gtest_filter=$filter")
  XDG_DATA_HOME="$home" TISKAVERUN_HOME="$home/tiskaverun" PF_DEVICE_HOME="$home/pf-device" \
    "$program" "${args[@]}" >"$log" 2>&1 &
  local child=$!
  echo "$child" >"$log.pid"
  wait "$child"
  echo $? >"$log.status"
  rm -f "$log.pid"
  rm -rf "$home"
}

# Collects the runs that ended.
reap() {
  local still=()
  for entry in "${running[@]}"; do
    local pid=${entry%%|*}
    if kill -0 "$pid" 2>/dev/null; then
      still+=("$entry")
      continue
    fi
    wait "$pid" 2>/dev/null
    local rest=${entry#*|}
    local program=${rest%%|*} log=${rest#*|}
    local status
    status=$(cat "$log.status" 2>/dev/null || echo 1)
    runs[$program]=$(( ${runs[$program]:-0} + 1 ))
    if [ "$status" != 0 ]; then
      failures[$program]=$(( ${failures[$program]:-0} + 1 ))
      echo "FAILED $(basename "$program") (status $status, log $log), load $(cut -d' ' -f1 /proc/loadavg)"
    else
      echo "passed $(basename "$program"), load $(cut -d' ' -f1 /proc/loadavg)"
      rm -f "$log"
    fi
    rm -f "$log.status"
  done
  running=("${still[@]}")
}

count=0
for item in "${queue[@]}"; do
  while [ ${#running[@]} -ge "$jobs" ]; do
    sleep 1
    reap
  done
  round=${item%%|*}
  program=${item#*|}
  count=$((count + 1))
  log="$logs/$(basename "$program")-round$round-$count.log"
  run_one "$round" "$program" "$log" &
  running+=("$!|$program|$log")
done
while [ ${#running[@]} -gt 0 ]; do
  sleep 1
  reap
done

echo "--- failures out of runs ($rounds rounds, $jobs at once; load now $(cut -d' ' -f1-3 /proc/loadavg)); logs in $logs"
failed=0
for program in "$@"; do
  echo "$(basename "$program"): ${failures[$program]:-0} of ${runs[$program]:-0}"
  [ "${failures[$program]:-0}" -eq 0 ] || failed=1
done
exit $failed
