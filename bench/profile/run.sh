#!/bin/sh
# Profile benchmark: 10,000 writes, then 10,000 reads, of distinct keys
# through SysIni under the interpreter, against the same statements run
# straight on SQLite with the same settings (bench/profile/direct.cpp).
# Each side writes a fresh profile of a scratch directory; the sides take
# turns over several rounds in one run, and the medians are compared.
#
# usage: bench/profile/run.sh [BUILD_DIR [COUNT [ROUNDS]]]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
count=${2:-10000}
rounds=${3:-7}
"$root/scripts/build.sh" "$build" >/dev/null
build=$(cd "$build" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavin-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export LD_LIBRARY_PATH="$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export KTX_DRIVES="C=/;T=$scratch"
export KTX_USER_INI="$scratch/USER.INI"
export KTX_SYSTEM_INI="$scratch/SYSTEM.INI"
cd "$scratch"

round=1
while [ "$round" -le "$rounds" ]; do
  rm -f "$scratch"/direct.db* "$scratch"/USER.INI* "$scratch"/NAMED.INI*
  "$build/bench/profile_direct" "$scratch/direct.db" "$count" | sed 's/^/direct /'
  regina "$root/bench/profile/bench.rexx" "$count" | sed 's/^/user /'
  regina "$root/bench/profile/bench.rexx" "$count" 'T:\NAMED.INI' | sed 's/^/named /'
  round=$((round + 1))
done >"$scratch/times"

median() {  # side phase
  awk -v side="$1" -v phase="$2" '$1 == side && $2 ~ phase { print $3 }' "$scratch/times" |
    sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
dw=$(median direct write); dr=$(median direct read)
uw=$(median user write); ur=$(median user read)
nw=$(median named write); nr=$(median named read)
awk -v count="$count" -v rounds="$rounds" -v dw="$dw" -v dr="$dr" -v uw="$uw" -v ur="$ur" \
    -v nw="$nw" -v nr="$nr" 'BEGIN {
  printf "%d writes, then %d reads, of distinct keys; medians of %d rounds (seconds)\n", count, count, rounds
  printf "  SQLite direct:          write %7.3f   read %7.3f\n", dw, dr
  printf "  SysIni, user profile:   write %7.3f   read %7.3f\n", uw, ur
  printf "  SysIni, named profile:  write %7.3f   read %7.3f\n", nw, nr
  printf "ratio to SQLite direct (target: write <= 1.5, read <= 2.0)\n"
  printf "  user profile:   write %.2f   read %.2f\n", uw / dw, ur / dr
  printf "  named profile:  write %.2f   read %.2f\n", nw / dw, nr / dr
}'
