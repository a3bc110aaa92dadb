#!/bin/sh
# Runs every benchmark (bench/*/run.sh) and prints one Markdown table of
# all their comparisons, with the date and the size of the machine.
#
# Each benchmark prints its comparisons as table rows, lines that start
# with "| " (a header row of its own, "| work | ...", is dropped); everything
# else it prints goes to stderr here, as progress.
# With --pin CPUS every benchmark runs under `taskset -c CPUS` (both sides
# alike), to show what a machine with that many cores would see. With
# --also-pinned CPUS every benchmark runs twice, as it is and then under
# `taskset -c CPUS`, and the table gets a column of the pinned ratios; a
# benchmark's own rows for a pinned run (their work ends in
# ", taskset -c CPUS") are left to that column. With --only "NAMES" only
# the benchmarks of those folders run (such as "filesearch filetree
# profile"). Every row gets the machine's load while its benchmark ran:
# the 1-minute load average at its start and at its end.
#
# usage: bench/run-all.sh [--pin CPUS | --also-pinned CPUS] [--only "NAMES"] [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
pin=
also_pinned=
only=
while [ $# -gt 0 ]; do
  case "$1" in
    --pin)
      pin=${2:?--pin needs a CPU list, such as 0,1}
      shift 2
      ;;
    --also-pinned)
      also_pinned=${2:?--also-pinned needs a CPU list, such as 0,1}
      shift 2
      ;;
    --only)
      only=${2:?--only needs benchmark names, such as "filetree profile"}
      shift 2
      ;;
    *) break ;;
  esac
done
build=${1:-$root/build}
. "$here/lib.sh"
[ -f "$build/libtavinlib.so" ] || bench_build "$build"
build=$(cd "$build" && pwd)

rows=$(mktemp "${TMPDIR:-/tmp}/tavin-bench-rows.XXXXXX")
pinned_rows=$(mktemp "${TMPDIR:-/tmp}/tavin-bench-pinned.XXXXXX")
out=$(mktemp "${TMPDIR:-/tmp}/tavin-bench-out.XXXXXX")
trap 'rm -f "$rows" "$pinned_rows" "$out"' EXIT INT TERM
failed=0

# run_benchmarks CPUS ROWS: every benchmark, under taskset -c CPUS unless
# CPUS is empty; their rows are added to the file ROWS.
run_benchmarks() {
  cpus=$1 file=$2
  for script in "$here"/*/run.sh; do
    name=$(basename "$(dirname "$script")")
    case " $only " in "  " | *" $name "*) ;; *) continue ;; esac
    echo "== bench/$name${cpus:+ (taskset -c $cpus)}" >&2
    load_start=$(cut -d' ' -f1 /proc/loadavg)
    if [ -x "$script" ]; then set -- "$script" "$build"; else set -- sh "$script" "$build"; fi
    [ -n "$cpus" ] && set -- taskset -c "$cpus" "$@"
    status=0
    "$@" > "$out" || status=$?
    # Rows to the table, every other line to stderr. A benchmark's own
    # header and separator rows are left out: the table has one of each.
    load="$load_start-$(cut -d' ' -f1 /proc/loadavg)"
    grep '^| ' "$out" | grep -v -e '^| work |' -e '^| *-' |
      awk -v load="$load" '{ n = split($0, f, / \| /); f[n + 1] = f[n]; f[n] = load
        line = f[1]; for (i = 2; i <= n + 1; i++) line = line " | " f[i]; print line }' \
      >> "$file" || true
    grep -v -e '^| ' -e '^|-' "$out" >&2 || true
    if [ "$status" -ne 0 ]; then
      echo "bench/$name failed (exit $status)" >&2
      failed=1
    fi
  done
}

run_benchmarks "$pin" "$rows"
[ -n "$also_pinned" ] && run_benchmarks "$also_pinned" "$pinned_rows"

cores=$(nproc)
memory=$(awk '/^MemTotal:/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
echo "Benchmarks of $(date -u '+%Y-%m-%d %H:%M') UTC on $cores cores${cpu:+ ($cpu)}, $memory of memory${pin:+, each run pinned to CPUs $pin}${also_pinned:+, and each again pinned to CPUs $also_pinned}; each figure is the median of its benchmark's rounds."
echo
if [ -z "$also_pinned" ]; then
  echo "| work | ours (s) | other tool | theirs (s) | ratio | load | target |"
  echo "|---|---|---|---|---|---|---|"
  cat "$rows"
  exit "$failed"
fi
# A row and its pinned twin have the same work (less a benchmark's own
# ", taskset -c CPUS") and the same other tool.
awk -v cpus="$also_pinned" '
  function key(work, tool) { sub(", taskset -c " cpus, "", work); return work "|" tool }
  {
    line = $0
    sub(/^\| /, "", line)
    sub(/ \|$/, "", line)
    split(line, field, / \| /)
  }
  FNR == NR {
    if (index(field[1], ", taskset -c " cpus) == 0) {
      order[++count] = key(field[1], field[3])
      row[order[count]] = line
    }
    next
  }
  !(key(field[1], field[3]) in pinned) {
    pinned[key(field[1], field[3])] = field[5]
    pinned_load[key(field[1], field[3])] = field[6]
  }
  END {
    print "| work | ours (s) | other tool | theirs (s) | ratio | load | pinned to CPUs " cpus " | load | target |"
    print "|---|---|---|---|---|---|---|---|---|"
    for (i = 1; i <= count; i++) {
      split(row[order[i]], field, / \| /)
      ratio = order[i] in pinned ? pinned[order[i]] : "-"
      load = order[i] in pinned ? pinned_load[order[i]] : "-"
      printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
        field[1], field[2], field[3], field[4], field[5], field[6], ratio, load, field[7]
    }
  }' "$rows" "$pinned_rows"
exit "$failed"
