#!/bin/sh
# SysFileSearch against grep on a generated 200 MB text file with line-feed
# line ends (2 million lines, the search word on 1% of them).
#
# Each round times, one after the other: a REXX program calling
# SysFileSearch without options, `grep -F -i WORD FILE > /dev/null`, the
# program with option 'C', `grep -F WORD FILE > /dev/null`, and both greps
# once more with their output going to a file. Prints the medians and the
# ratios, then removes everything it made.
#
# GNU grep stops at the first match when its output is /dev/null (it then
# only needs the exit status), so those two sides read a few kilobytes of
# the file; the sides with the output in a file do grep's whole work and
# are the fair comparison.
#
# usage: run.sh [BUILD_DIR] [ROUNDS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
rounds=${2:-9}
word=needle
if [ ! -f "$build/libtavinlib.so" ]; then
  "$root/scripts/build.sh" "$build" >/dev/null
fi
build=$(cd "$build" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/tavin-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
export LD_LIBRARY_PATH="$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export KTX_DRIVES="C=/;T=$work"
cd "$work"

echo "generating the text file ..."
awk -v LINES=2000000 -f "$here/generate.awk" > text.txt
echo x > tiny.txt
size=$(wc -c < text.txt)
echo "file: $size bytes, $(wc -l < text.txt) lines"

# Both sides must find the same lines.
want_i=$(grep -c -F -i "$word" text.txt)
want_c=$(grep -c -F "$word" text.txt)
got_i=$(regina "$here/search.rexx" "$word" text.txt)
got_c=$(regina "$here/search.rexx" "$word" text.txt C)
echo "lines found: SysFileSearch $got_i / $got_c, grep $want_i / $want_c"
if [ "$got_i" != "$want_i" ] || [ "$got_c" != "$want_c" ]; then
  echo "the counts differ" >&2
  exit 1
fi

now() { date +%s%N; }
# time NAME COMMAND...: runs the command once, appends its seconds to NAME.
time_side() {
  name=$1
  shift
  start=$(now)
  "$@"
  end=$(now)
  echo "$start $end" | awk '{ printf "%.6f\n", ($2 - $1) / 1e9 }' >> "$name.times"
}
ours() { regina "$here/search.rexx" "$@" > /dev/null; }
grep_null() { grep "$@" text.txt > /dev/null || true; }
grep_file() { grep "$@" text.txt > grep.out || true; }

cat text.txt > /dev/null  # into the page cache
i=0
while [ "$i" -lt "$rounds" ]; do
  time_side ours_i ours "$word" text.txt
  time_side grep_i_null grep_null -F -i "$word"
  time_side ours_c ours "$word" text.txt C
  time_side grep_c_null grep_null -F "$word"
  time_side grep_i_file grep_file -F -i "$word"
  time_side grep_c_file grep_file -F "$word"
  time_side startup ours "$word" tiny.txt
  i=$((i + 1))
done

median() { sort -n "$1.times" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ours_i=$(median ours_i)
ours_c=$(median ours_c)
grep_i_null=$(median grep_i_null)
grep_c_null=$(median grep_c_null)
grep_i_file=$(median grep_i_file)
grep_c_file=$(median grep_c_file)
startup=$(median startup)

echo "medians of $rounds rounds, seconds:"
echo "  SysFileSearch, no options          $ours_i"
echo "  SysFileSearch, 'C'                 $ours_c"
echo "  grep -F -i > /dev/null             $grep_i_null"
echo "  grep -F > /dev/null                $grep_c_null"
echo "  grep -F -i > file                  $grep_i_file"
echo "  grep -F > file                     $grep_c_file"
echo "  interpreter start, tiny file       $startup"
echo "ratios (SysFileSearch / grep):"
echo "  no options / grep -F -i > /dev/null  $(ratio "$ours_i" "$grep_i_null")"
echo "  'C' / grep -F > /dev/null            $(ratio "$ours_c" "$grep_c_null")"
echo "  no options / grep -F -i > file       $(ratio "$ours_i" "$grep_i_file")"
echo "  'C' / grep -F > file                 $(ratio "$ours_c" "$grep_c_file")"
