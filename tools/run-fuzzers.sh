#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a few seconds each, all at once, each from its seed
# corpus in tests/fuzz/corpus/<target>/, and reports each one's count of runs. The targets are the
# ones the build defines (tests/fuzz/targets.txt in the build folder). Exits non-zero when any
# target reports a fault or no count of runs, when one of them was not built, or when the build
# defines none.
set -uo pipefail
dir=$(cd "$1" && pwd) seconds=${2:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
list="$dir/tests/fuzz/targets.txt"
[ -f "$list" ] || { echo "fuzz: no list of fuzz targets ($list): not a fuzz build"; exit 1; }
expected=$(grep -v '^$' "$list")
[ -n "$expected" ] || { echo "fuzz: the build defines no fuzz target"; exit 1; }
status=0 pids=() names=()
for name in $expected; do
  t="$dir/tests/fuzz/$name"
  if [ ! -x "$t" ]; then
    echo "fuzz $name: MISSING (not built)"; status=1; continue
  fi
  work="$dir/fuzz-work/$name"; rm -rf "$work"; mkdir -p "$work/corpus"
  seeds="$root/tests/fuzz/corpus/$name"
  [ -d "$seeds" ] && cp -r "$seeds/." "$work/corpus/"
  # Each target keeps the app and device homes it may write in its own work folder. All targets run
  # at once, so on a small machine each gets a slice of a core: an input counts as hanging only after a
  # minute (the slowest seen take well under a second alone).
  (cd "$work" && export XDG_DATA_HOME="$work/data-home" TISKAVERUN_HOME="$work/data-home/tiskaverun" \
       PF_DEVICE_HOME="$work/data-home/pf-device" && "$t" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -max_len=65536 \
       -print_final_stats=1 corpus >log.txt 2>&1) &
  pids+=($!) names+=("$name")
done
for i in "${!pids[@]}"; do
  log="$dir/fuzz-work/${names[$i]}/log.txt"
  if wait "${pids[$i]}"; then
    # The log holds what the inputs made the target print, binary bytes too: read it as text.
    runs=$(grep -ao 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$')
    if [ -n "$runs" ]; then
      echo "fuzz ${names[$i]}: nothing found ($runs runs)"
    else
      echo "fuzz ${names[$i]}: ended without a count of runs"; tail -40 "$log"; status=1
    fi
  else
    echo "fuzz ${names[$i]}: FAULT FOUND"; tail -40 "$dir/fuzz-work/${names[$i]}/log.txt"; status=1
  fi
done
exit $status
