#!/bin/sh
# Profile benchmark: 10,000 writes, then 10,000 reads, of distinct keys
# through SysIni under the interpreter, against the same statements run
# straight on SQLite with the same settings (bench/profile/direct.cpp),
# each in a fresh profile of a scratch directory, in one run.
#
# usage: bench/profile/run.sh [BUILD_DIR [COUNT]]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
count=${2:-10000}
"$root/scripts/build.sh" "$build" >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavin-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export LD_LIBRARY_PATH="$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export KTX_DRIVES="C=/;T=$scratch"
export KTX_USER_INI="$scratch/USER.INI"
export KTX_SYSTEM_INI="$scratch/SYSTEM.INI"
cd "$scratch"

direct=$("$build/bench/profile_direct" "$scratch/direct.db" "$count")
user=$(regina "$root/bench/profile/bench.rexx" "$count")
named=$(regina "$root/bench/profile/bench.rexx" "$count" 'T:\NAMED.INI')

printf '%s\n%s\n%s\n' "$direct" "$user" "$named" | awk -v count="$count" '
  /^direct-write/ { dw = $2 } /^direct-read/ { dr = $2 }
  /^sysini-write/ { w[++n] = $2 } /^sysini-read/ { r[n] = $2 }
  END {
    printf "%d writes, then %d reads, of distinct keys (seconds)\n", count, count
    printf "  SQLite direct:             write %8.3f   read %8.3f\n", dw, dr
    printf "  SysIni, user profile:      write %8.3f   read %8.3f\n", w[1], r[1]
    printf "  SysIni, named profile:     write %8.3f   read %8.3f\n", w[2], r[2]
    printf "ratio to SQLite direct (target: write <= 1.5, read <= 2.0)\n"
    printf "  user profile:   write %.2f   read %.2f\n", w[1] / dw, r[1] / dr
    printf "  named profile:  write %.2f   read %.2f\n", w[2] / dw, r[2] / dr
  }'
