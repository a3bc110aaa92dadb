#!/bin/sh
# Runs every benchmark (bench/*/run.sh) and prints one Markdown table of
# all their comparisons, with the date and the size of the machine.
#
# Each benchmark prints its comparisons as table rows, lines that start
# with "| " (a header row of its own, "| work | ...", is dropped); everything
# else it prints goes to stderr here, as progress.
# With --pin CPUS every benchmark runs under `taskset -c CPUS` (both sides
# alike), to show what a machine with that many cores would see.
#
# usage: bench/run-all.sh [--pin CPUS] [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
pin=
if [ "${1:-}" = --pin ]; then
  pin=${2:?--pin needs a CPU list, such as 0,1}
  shift 2
fi
build=${1:-$root/build}
. "$here/lib.sh"
[ -f "$build/libtavinlib.so" ] || bench_build "$build"
build=$(cd "$build" && pwd)

rows=$(mktemp "${TMPDIR:-/tmp}/tavin-bench-rows.XXXXXX")
out=$(mktemp "${TMPDIR:-/tmp}/tavin-bench-out.XXXXXX")
trap 'rm -f "$rows" "$out"' EXIT INT TERM
failed=0
for script in "$here"/*/run.sh; do
  name=$(basename "$(dirname "$script")")
  echo "== bench/$name" >&2
  set -- "$script" "$build"
  [ -x "$script" ] || set -- sh "$@"
  [ -n "$pin" ] && set -- taskset -c "$pin" "$@"
  status=0
  "$@" > "$out" || status=$?
  # Rows to the table, every other line to stderr. A benchmark's own
  # header and separator rows are left out: the table has one of each.
  grep '^| ' "$out" | grep -v -e '^| work |' -e '^| *-' >> "$rows" || true
  grep -v '^| ' "$out" >&2 || true
  if [ "$status" -ne 0 ]; then
    echo "bench/$name failed (exit $status)" >&2
    failed=1
  fi
done

cores=$(nproc)
memory=$(awk '/^MemTotal:/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
echo "Benchmarks of $(date -u '+%Y-%m-%d %H:%M') UTC on $cores cores${cpu:+ ($cpu)}, $memory of memory${pin:+, each run pinned to CPUs $pin}; each figure is the median of its benchmark's rounds."
echo
echo "| work | ours (s) | other tool | theirs (s) | ratio | target |"
echo "|---|---|---|---|---|---|"
cat "$rows"
exit "$failed"
