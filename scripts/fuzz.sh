#!/bin/sh
# Builds the fuzzing target (clang, sanitizers on) into build-fuzz/ and runs
# it for SECONDS (default 600) on all cores, from the seed corpus, in a
# work directory of its own with no terminal. Exits non-zero on any
# finding; the crashing inputs are left in build-fuzz/findings/.
#
# usage: fuzz.sh [SECONDS [JOBS]]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
jobs=${2:-$(nproc)}
build="$root/build-fuzz"

"$root/scripts/setup.sh"
clang=$(command -v clang++-14 || command -v clang++)
"$root/scripts/build.sh" "$build" -DCMAKE_CXX_COMPILER="$clang" \
  -DTAVIN_FUZZ=ON -DTAVIN_TESTS=OFF

# Every sandbox and the engine's own work go under one directory, in memory
# where there is room, removed at the end; the inputs the run found go to
# build-fuzz/corpus, the seeds stay as they are.
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/tavin-fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/corpus" "$build/findings" "$work/tmp"
# The fuzzer runs as nobody (it becomes nobody when started as root): the
# places it writes to must be nobody's.
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody "$build/corpus" "$build/findings" "$work"
fi
cd "$work"

# With several jobs each is a fuzzer of its own on the shared corpus (one
# log each); every job makes its own sandbox.
status=0
TMPDIR="$work/tmp" setsid "$build/tests/fuzz/tavin_fuzz" \
  -jobs="$jobs" -workers="$jobs" -max_total_time="$seconds" -timeout=20 \
  -rss_limit_mb=4096 -max_len=4096 -dict="$root/tests/fuzz/tavin.dict" \
  -artifact_prefix="$build/findings/" -print_final_stats=1 \
  "$build/corpus" "$root/tests/fuzz/corpus" \
  </dev/null >"$work/fuzz.log" 2>&1 || status=$?
cat "$work"/fuzz*.log >"$build/fuzz.log" 2>/dev/null || true
calls=$(awk '/stat::number_of_executed_units/ { n += $2 } END { print n + 0 }' \
  "$build/fuzz.log")
echo "fuzzing: $calls calls in $seconds seconds over $jobs jobs"
if [ "$status" -ne 0 ] || grep -q -E '^==[0-9]+==ERROR|^SUMMARY|refusing to run' "$build/fuzz.log"; then
  [ "$status" -ne 0 ] || status=1
  grep -E 'ERROR|SUMMARY|refusing|Test unit written' "$build/fuzz.log" >&2 || true
  echo "fuzzing found a fault: see $build/fuzz.log and $build/findings/" >&2
fi
exit "$status"
