#!/bin/sh
# Profile benchmark: 10,000 writes, then 10,000 reads, of distinct keys
# through SysIni under the interpreter, against the same statements run
# straight on SQLite with the same settings (bench/profile/direct.cpp).
# Each side writes a fresh profile of a scratch directory; the sides take
# turns over several rounds in one run, and the medians are compared. The
# times are wall-clock times of the phases alone, measured inside each
# program, so the interpreter's start is not counted; the direct side pays
# no interpreter at all, which the ratios leave in. The named profile is
# compared with the user profile in one process as well, in blocks of
# reads that take turns (bench/profile/alternate.rexx), since separate
# processes on a busy machine differ by more than the two do.
#
# usage: bench/profile/run.sh [BUILD_DIR [COUNT [ROUNDS]]]
# With KEEP_TIMES=FILE the times of every round are kept in FILE.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
count=${2:-10000}
rounds=${3:-9}
. "$root/bench/lib.sh"
bench_build "$build"
build=$(cd "$build" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavin-bench.XXXXXX")
trap '[ -n "${KEEP_TIMES:-}" ] && cp "$scratch/times" "$KEEP_TIMES"; rm -rf "$scratch"' EXIT
export LD_LIBRARY_PATH="$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export KTX_DRIVES="C=/;T=$scratch"
export KTX_USER_INI="$scratch/USER.INI"
export KTX_SYSTEM_INI="$scratch/SYSTEM.INI"
cd "$scratch"

side() {
  case $1 in
    direct) "$build/bench/profile_direct" "$scratch/direct.db" "$count" | sed 's/^/direct /' ;;
    user) regina "$root/bench/profile/bench.rexx" "$count" | sed 's/^/user /' ;;
    named) regina "$root/bench/profile/bench.rexx" "$count" 'T:\NAMED.INI' | sed 's/^/named /' ;;
    alternate) regina "$root/bench/profile/alternate.rexx" "$count" | sed 's/^/alternate /' ;;
  esac
}
# The sides take turns in an order that changes from round to round, so
# that none of them is always the one after another's writes.
round=1
while [ "$round" -le "$rounds" ]; do
  rm -f "$scratch"/direct.db* "$scratch"/USER.INI* "$scratch"/NAMED.INI*
  case $((round % 3)) in
    1) order="direct user named" ;;
    2) order="named direct user" ;;
    0) order="user named direct" ;;
  esac
  for s in $order; do side "$s"; done
  rm -f "$scratch"/USER.INI* "$scratch"/NAMED.INI*
  side alternate
  round=$((round + 1))
done >"$scratch/times"

median() {  # side phase
  awk -v side="$1" -v phase="$2" '$1 == side && $2 ~ phase { print $3 }' "$scratch/times" |
    median_of
}
dw=$(median direct write); dr=$(median direct read)
uw=$(median user write); ur=$(median user read)
nw=$(median named write); nr=$(median named read)
au=$(median alternate user-read); an=$(median alternate named-read)
echo "$count writes, then $count reads, of distinct keys; medians of $rounds alternating rounds"
echo "| work | ours (s) | other tool | theirs (s) | ratio | target |"
echo "|---|---|---|---|---|---|"
echo "| $count profile writes, user profile | $uw | SQLite, the same statements | $dw | $(ratio "$uw" "$dw") | <= 1.5 |"
echo "| $count profile writes, named profile | $nw | SQLite, the same statements | $dw | $(ratio "$nw" "$dw") | <= 1.5 |"
echo "| $count profile reads, user profile | $ur | SQLite, the same statements | $dr | $(ratio "$ur" "$dr") | <= 1.2 |"
echo "| $count profile reads, named profile | $nr | SQLite, the same statements | $dr | $(ratio "$nr" "$dr") | <= 1.2 |"
echo "| $count profile reads, named profile, blocks taking turns in one process | $an | SysIni, the user profile | $au | $(ratio "$an" "$au") | <= 1.0 |"
