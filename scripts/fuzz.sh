#!/bin/sh
# Builds the fuzzing target (clang, sanitizers on) into build-fuzz/ and runs
# it for SECONDS (default 600) on JOBS cores (default all), from the seed
# corpus and what earlier runs found, with no terminal. Exits non-zero on
# any finding; the inputs that found one are left in build-fuzz/findings/.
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

# The fuzzer runs as nobody (it becomes nobody when started as root), so
# everything it reads or writes after that lies in one work directory of
# its own, in memory where there is room: the program with its messages
# (its jobs are started from there), the seeds, the dictionary, the corpus
# of earlier runs, the findings and every sandbox. What it found is
# copied back into build-fuzz/ at the end, and the work directory removed.
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/tavin-fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/corpus" "$build/findings" "$work/tmp" "$work/findings"
cp "$build/tests/fuzz/tavin_fuzz" "$work/tavin_fuzz"
cp -r "$build/tests/fuzz/messages" "$work/messages"
cp -r "$root/tests/fuzz/corpus" "$work/seeds"
cp -r "$build/corpus" "$work/corpus"
cp "$root/tests/fuzz/tavin.dict" "$work/tavin.dict"
chmod 755 "$work"
[ "$(id -u)" -ne 0 ] || chown -R nobody "$work"
cd "$work"

# Each job is a fuzzer of its own on the shared corpus, with a log of its
# own and sandboxes of its own. Some inputs take long by nature (a search
# through the 4 GiB file, a position request left unanswered): the
# schedule gives quick inputs more of the time.
status=0
TMPDIR="$work/tmp" setsid "$work/tavin_fuzz" \
  -jobs="$jobs" -workers="$jobs" -max_total_time="$seconds" -timeout=20 \
  -rss_limit_mb=4096 -max_len=4096 -dict="$work/tavin.dict" \
  -entropic_scale_per_exec_time=1 \
  -artifact_prefix="$work/findings/" -print_final_stats=1 \
  "$work/corpus" "$work/seeds" \
  </dev/null >"$work/fuzz.log" 2>&1 || status=$?
cat "$work"/fuzz*.log >"$build/fuzz.log" 2>/dev/null || true
cp -r "$work/corpus/." "$build/corpus/"
cp -r "$work/findings/." "$build/findings/"
# The jobs' own logs hold their figures (the main log repeats them).
logs=$(ls "$work"/fuzz-[0-9]*.log 2>/dev/null || echo "$work/fuzz.log")
calls=$(cat $logs | awk '/stat::number_of_executed_units/ { n += $2 }
  END { print n + 0 }')
echo "fuzzing: $calls calls in $seconds seconds over $jobs jobs"
if [ "$status" -ne 0 ] ||
   grep -q -E '^==[0-9]+==ERROR|^SUMMARY|refusing to run' "$build/fuzz.log"; then
  [ "$status" -ne 0 ] || status=1
  grep -E 'ERROR|SUMMARY|refusing|Test unit written' "$build/fuzz.log" >&2 || true
  echo "fuzzing found a fault: see $build/fuzz.log and $build/findings/" >&2
fi
exit "$status"
