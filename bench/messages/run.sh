#!/bin/sh
# SysGetMessage against grep and awk on a generated 100 MB message file:
# 10,000 messages of 100 lines each, the one asked for the last in the
# file, so that every side reads the whole file to find it.
#
# Each round times, one after the other: a REXX program that writes
# SysGetMessage(9999, FILE) to a file; `grep -m1 -A99` of the message's
# first line into a file (the fastest tool for it, though it stops after a
# fixed count of lines instead of at the next message); and the awk
# program a user would write to cut the message out. The REXX side also
# pays for the interpreter's start (timed alone, on a tiny file) and
# delivers at most 500 bytes, where the others copy the whole message
# (10 KB): both flatter us a little, neither by much next to the 100 MB
# read. Prints the medians as table rows, then removes everything it made.
#
# usage: run.sh [BUILD_DIR] [ROUNDS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
rounds=${2:-9}
. "$here/../lib.sh"
[ -f "$build/libtavinlib.so" ] || bench_build "$build"
build=$(cd "$build" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/tavin-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
export LD_LIBRARY_PATH="$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export KTX_DRIVES="C=/;T=$work"
export LC_ALL=C TZ=UTC
cd "$work"

echo "generating the message file ..."
awk 'BEGIN {
  print "; generated"; print "BIG"
  line = sprintf("%-96s", "text of the message, padded to a hundred bytes a line")
  for (m = 0; m < 10000; m++) {
    printf "BIG%04dE: message %d\n", m, m
    for (l = 1; l < 100; l++) print line
  }
}' > BIG.MSG
printf 'BIG\nBIG0001I: one\n' > TINY.MSG
echo "file: $(wc -c < BIG.MSG) bytes, $(wc -l < BIG.MSG) lines"

regina "$here/lookup.rexx" 9999 BIG.MSG ours.out
grep -m1 -A99 '^BIG9999[EWIHP]:' BIG.MSG > grep.out
awk 'found && /^BIG[0-9][0-9][0-9][0-9][EWIHP]:/ { exit }
     /^BIG9999[EWIHP]:/ { found = 1 } found' BIG.MSG > awk.out
if [ "$(head -c 22 ours.out)" != "BIG9999: message 9999" ] || ! cmp -s grep.out awk.out; then
  echo "the sides found different texts" >&2
  exit 1
fi

ours() { regina "$here/lookup.rexx" "$1" "$2" ours.out; }
with_grep() { grep -m1 -A99 '^BIG9999[EWIHP]:' BIG.MSG > grep.out; }
with_awk() {
  awk 'found && /^BIG[0-9][0-9][0-9][0-9][EWIHP]:/ { exit }
       /^BIG9999[EWIHP]:/ { found = 1 } found' BIG.MSG > awk.out
}

warm_cache BIG.MSG
i=0
while [ "$i" -lt "$rounds" ]; do
  timed ours.times ours 9999 BIG.MSG
  timed grep.times with_grep
  timed awk.times with_awk
  timed startup.times ours 1 TINY.MSG
  i=$((i + 1))
done

ours=$(median_of ours.times)
grep=$(median_of grep.times)
awk=$(median_of awk.times)
startup=$(median_of startup.times)
echo "medians of $rounds alternating rounds; the interpreter's start alone: $startup s"
echo "| work | ours (s) | other tool | theirs (s) | ratio | target |"
echo "|---|---|---|---|---|---|"
echo "| last message of a 100 MB message file | $ours | grep -m1 -A99 > file | $grep | $(ratio "$ours" "$grep") | <= 1.5 |"
echo "| last message of a 100 MB message file | $ours | awk, to the next message > file | $awk | $(ratio "$ours" "$awk") | <= 1.0 |"
