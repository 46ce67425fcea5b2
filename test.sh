#!/usr/bin/env bash
# Sets up this machine (missing Debian packages), then builds and runs every test twice (a normal
# build, then one with AddressSanitizer and UndefinedBehaviorSanitizer) and runs each fuzz target
# for a short while. Exits non-zero when anything fails, or when the run changed this system's own
# folders in the user's data folders (~/.local/share, $XDG_DATA_HOME; $TISKAVERUN_HOME and
# $PF_DEVICE_HOME whole).
#   TK_JOBS          the builds' job count and how many tests run at once (default: the number of
#                    processors)
#   TK_FUZZ_SECONDS  seconds per fuzz target (default 30)
#   TK_SKIP_SANITIZE=1, TK_SKIP_FUZZ=1  leave a stage out (for quick local runs only)
set -uo pipefail
cd "$(dirname "$0")"
jobs=${TK_JOBS:-$(nproc)}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "test.sh: TK_JOBS must be a whole number of jobs, 1 or more (it is \"$jobs\")" >&2; exit 2; }
tools/install-deps.sh || exit 1

# The invoking user's data folders, as they are before the run: tests and fuzz targets keep their
# homes inside the build folder, so the run must leave this system's own folders in them (tiskaverun,
# pf-device, and $TISKAVERUN_HOME and $PF_DEVICE_HOME whole) exactly as it found them. New entries
# beside them are reported too, but do not fail the run: other programs on the machine may make
# their folders while it goes on, and the run cannot tell who did. This checkout is left out when it
# lies inside a data folder.
data_folders=("${HOME:-/tmp}/.local/share")
[ -n "${XDG_DATA_HOME:-}" ] && data_folders+=("$XDG_DATA_HOME")
own_homes=()
for folder in "${TISKAVERUN_HOME:-}" "${PF_DEVICE_HOME:-}"; do
  [ -n "$folder" ] && own_homes+=("$folder")
done
list_tree() { find "$@" -path "$PWD" -prune -o -printf '%p %y %s %T@\n' 2>/dev/null; }
list_entries() {  # the entries at the top of the data folders
  local root
  for root in "${data_folders[@]}"; do
    [ -d "$root" ] && find "$root" -mindepth 1 -maxdepth 1 -path "$PWD" -prune -o -printf '%p\n' 2>/dev/null
  done
  return 0
}
list_data_folders() {  # this system's own folders, whole
  local root own
  for root in "${data_folders[@]}"; do
    for own in tiskaverun pf-device; do
      [ -e "$root/$own" ] && list_tree "$root/$own"
    done
  done
  for own in "${own_homes[@]}"; do
    [ -e "$own" ] && list_tree "$own"
  done
  return 0
}
data_before=$(list_data_folders)
entries_before=$(list_entries)

# ccache hits across checkouts in different folders (CI clones afresh)
export CCACHE_BASEDIR="$PWD"
# ...and with debug information too: the build folder's path is left out of the cache key
export CCACHE_NOHASHDIR=1
status=0
failures=()
# Each failure goes to standard output as well as standard error: a CI log that keeps only standard
# output, or only its tail, still says which stage failed.
fail() { echo "test.sh: $*" >&2; echo "test.sh: $*"; failures+=("$*"); status=1; }
run_tests() {  # run_tests <build dir> <stage name>
  # The failing tests are named in the stage's failure, which the log's tail keeps: ctest lists them
  # before the later stages' output.
  local failed_list="$1/Testing/Temporary/LastTestsFailed.log"
  rm -f "$failed_list"
  (cd "$1" && ctest --output-on-failure -j "$jobs")
  local rc=$?
  [ "$rc" = 0 ] && return
  local failed
  failed=$(cut -d: -f2- "$failed_list" 2>/dev/null | head -20 | paste -sd ' ')
  fail "tests failed in the $2 (ctest exit code $rc)${failed:+: $failed}"
}

build() {  # build <dir> <cmake args...>
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs"
}
mkdir -p build

echo "== normal build"
if build build/normal -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
  run_tests build/normal "normal build"
else
  fail "the normal build failed"
fi

if [ "${TK_SKIP_FUZZ:-0}" != 1 ]; then
  echo "== fuzz targets"
  if build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTK_FUZZ=ON \
       -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++; then
    tools/run-fuzzers.sh build/fuzz "${TK_FUZZ_SECONDS:-30}" || fail "a fuzz target found a fault"
  else
    fail "the fuzz build failed"
  fi
fi

if [ "${TK_SKIP_SANITIZE:-0}" != 1 ]; then
  echo "== sanitizer build (ASan + UBSan)"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  if build build/sanitize -DCMAKE_BUILD_TYPE=Debug -DTK_SANITIZE=ON -DTK_BENCH=OFF; then
    run_tests build/sanitize "sanitizer build"
  else
    fail "the sanitizer build failed"
  fi
fi

data_after=$(list_data_folders)
if [ "$data_before" != "$data_after" ]; then
  # on standard output too, where a CI log that keeps only the tail shows it
  fail "the run changed this system's folders in the user's data folders; < before, > after:"
  diff <(echo "$data_before") <(echo "$data_after") | grep '^[<>]' | head -40 | tee /dev/stderr
fi
entries_after=$(list_entries)
if [ "$entries_before" != "$entries_after" ]; then
  echo "test.sh: note: entries of the user's data folders came or went during the run (not this system's):"
  diff <(echo "$entries_before") <(echo "$entries_after") | grep '^[<>]' | head -20
fi

if [ "$status" = 0 ]; then
  echo "test.sh: every stage passed"
else
  echo "test.sh: FAILED (${#failures[@]}): ${failures[*]}"
fi
exit $status
