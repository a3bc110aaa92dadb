#!/bin/bash
# SysFileSearch against ripgrep and grep on generated 200 MB text files with
# line-feed line ends (2 million lines of about 100 bytes): the search word
# on 1% of the lines, on none, and on half of them.
#
# Every side writes what it finds to a file, never to /dev/null, where GNU
# grep stops at the first match. The output files are on tmpfs where there
# is one and are removed before each side starts: otherwise the disk
# writing back grep's 110 MB of output (and truncating it under writeback)
# slows whatever side runs next. ripgrep searches one file on one thread,
# through a memory map; SysFileSearch searches a file this large in regions
# on up to 4 threads (as many as the cores it may use), which flatters us
# in the sparse rows against a tool that could do the same. Both sides run
# with the same TZ and locale (LC_ALL=C, the fastest for grep -i; ripgrep
# does not look at it). Rounds alternate the sides, each figure is the
# median of its rounds, the page cache is warm. Pin both sides to two cores
# with `taskset -c 0,1 bench/filesearch/run.sh`.
#
# Our side includes starting the interpreter (a few milliseconds, printed).
# SysFileSearch delivers its lines in a stem, so the rows with a target
# time it that way: the program says how many lines it found, and the
# lines stay in the interpreter's variable pool. That flatters us against
# tools that write every line out, so the 1% and 50% searches are timed
# again with the program writing every line found with `say` to a file:
# at 50% that loop over a million elements takes several times grep's
# whole run by itself. Both parts of the interpreter's share are measured
# alone too (bench/filesearch/pool_floor.cpp: grep's lines, already in
# memory, set as the same stem elements, then written by the same loop,
# with nothing searched), as the floor under any library's figure there.
#
# Prints one Markdown row per comparison:
# | work | ours (s) | other tool | theirs (s) | ratio | target |
#
# usage: run.sh [BUILD_DIR] [ROUNDS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
rounds=${2:-7}
word=needle
. "$here/../lib.sh"
[ -f "$build/libtavinlib.so" ] || bench_build "$build"
build=$(cd "$build" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/tavin-bench.XXXXXX")
outputs=$work
[ -w /dev/shm ] && outputs=$(mktemp -d /dev/shm/tavin-bench.XXXXXX)
trap 'rm -rf "$work" "$outputs"' EXIT INT TERM
export LD_LIBRARY_PATH="$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export KTX_DRIVES="C=/;T=$work"
export TZ=UTC LC_ALL=C
cd "$work"

for kind in one:100 none:0 half:2; do
  awk -v LINES=2000000 -v EVERY="${kind#*:}" -f "$here/generate.awk" > "${kind%:*}.txt"
done
echo x > tiny.txt
echo "files: $(wc -c < one.txt) bytes, $(wc -l < one.txt) lines each" >&2

ours() {  # ours FILE [OPTIONS]: the lines found stay in the stem
  regina "$here/search.rexx" count "$word" "$@" > "$outputs/ours.out"
}
ours_lines() {  # ours_lines FILE [OPTIONS]: the lines found written out
  regina "$here/search.rexx" lines "$word" "$@" > "$outputs/ours.out"
}
rg_side() { rg "$@" "$word" "$file" > "$outputs/theirs.out" || true; }
grep_side() { grep "$@" "$word" "$file" > "$outputs/theirs.out" || true; }

# Both sides must find the same lines.
for file in one.txt none.txt half.txt; do
  for c in "" C; do
    flags=-F
    [ -z "$c" ] && flags="-F -i"
    want=$(grep -c $flags "$word" "$file" || true)
    ours "$file" $c
    if [ "$(cat "$outputs/ours.out")" != "$want" ]; then
      echo "$file ${c:-no options}: SysFileSearch found $(cat "$outputs/ours.out"), grep $want" >&2
      exit 1
    fi
    ours_lines "$file" $c
    if [ "$(wc -l < "$outputs/ours.out")" != "$want" ]; then
      echo "$file ${c:-no options}: SysFileSearch wrote $(wc -l < "$outputs/ours.out") lines, grep $want" >&2
      exit 1
    fi
  done
done

# time_side NAME COMMAND...: runs the command once, appends its seconds to
# NAME.
time_side() {
  rm -f "$outputs/ours.out" "$outputs/theirs.out"
  timed "$work/$1.times" "${@:2}"
}

warm_cache one.txt none.txt half.txt
# The lines the floor sets: grep's answer for the half-matching file.
floor=$build/bench/pool_floor
[ -x "$floor" ] && grep -F -i "$word" half.txt > "$outputs/lines.txt"
i=0
while [ "$i" -lt "$rounds" ]; do
  file=one.txt
  time_side ours_1 ours one.txt
  time_side rg_i_1 rg_side -F -i
  time_side ours_1_lines ours_lines one.txt
  time_side ours_1c ours one.txt C
  time_side rg_1c rg_side -F
  file=none.txt
  time_side ours_0 ours none.txt
  time_side rg_i_0 rg_side -F -i
  time_side ours_0c ours none.txt C
  time_side rg_0c rg_side -F
  file=half.txt
  time_side ours_50 ours half.txt
  time_side grep_i_50 grep_side -F -i
  time_side ours_50_lines ours_lines half.txt
  time_side startup ours tiny.txt
  if [ -x "$floor" ]; then
    rm -f "$outputs/floor.out"
    "$floor" "$outputs/lines.txt" 2>"$outputs/floor.times" >"$outputs/floor.out"
    awk '$1 == "pool" { print $2 }' "$outputs/floor.times" >> pool_50.times
    awk '$1 == "program" { print $2 }' "$outputs/floor.times" >> program_50.times
  fi
  i=$((i + 1))
done

median() { median_of "$1.times" | awk '{ printf "%.3f", $1 }'; }
row() {  # row WORK OURS TOOL THEIRS TARGET
  awk -v work="$1" -v ours="$(median "$2")" -v tool="$3" -v theirs="$(median "$4")" \
      -v target="$5" 'BEGIN {
    printf "| %s | %s | %s | %s | %.2f | %s |\n", work, ours, tool, theirs, ours / theirs, target
  }'
}
echo "medians of $rounds rounds; interpreter start with a tiny file: $(median startup) s" >&2
row "SysFileSearch, 1% of lines match" ours_1 '`rg -F -i WORD FILE > file`' rg_i_1 "<= 0.7"
row "SysFileSearch 'C', 1% of lines match" ours_1c '`rg -F WORD FILE > file`' rg_1c "<= 0.8"
row "SysFileSearch, no line matches" ours_0 '`rg -F -i WORD FILE > file`' rg_i_0 "<= 0.7"
row "SysFileSearch 'C', no line matches" ours_0c '`rg -F WORD FILE > file`' rg_0c "<= 1.0"
row "SysFileSearch, 50% of lines match" ours_50 '`grep -F -i WORD FILE > file`' grep_i_50 "<= 1.2"
row "SysFileSearch, 1% of lines match, every line found written to a file by the program" \
  ours_1_lines '`rg -F -i WORD FILE > file`' rg_i_1 "none: the whole job"
row "SysFileSearch, 50% of lines match, every line found written to a file by the program" \
  ours_50_lines '`grep -F -i WORD FILE > file`' grep_i_50 "none: the whole job"
if [ -x "$floor" ]; then
  row "the same million lines set as stem elements, the variable pool alone (no search)" \
    pool_50 '`grep -F -i WORD FILE > file`' grep_i_50 "none: the interpreter's floor under the 50% row"
  row "the same million lines set as stem elements and written by the program's loop (no search)" \
    program_50 '`grep -F -i WORD FILE > file`' grep_i_50 "none: the floor under the row written to a file"
fi
