#!/usr/bin/env bash
# Runs every fuzz target found in a fuzz build for a few seconds each, all at once, each from its
# seed corpus in tests/fuzz/corpus/<target>/. Exits non-zero when any target reports a fault.
set -uo pipefail
dir=$(cd "$1" && pwd) seconds=${2:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
targets=$(find "$dir/tests/fuzz" -maxdepth 1 -type f -executable -name 'fuzz_*' 2>/dev/null | LC_ALL=C sort)
[ -n "$targets" ] || { echo "no fuzz targets"; exit 0; }
pids=() names=()
for t in $targets; do
  name=$(basename "$t")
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
status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz ${names[$i]}: nothing found ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/fuzz-work/${names[$i]}/log.txt" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz ${names[$i]}: FAULT FOUND"; tail -40 "$dir/fuzz-work/${names[$i]}/log.txt"; status=1
  fi
done
exit $status
