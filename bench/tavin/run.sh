#!/bin/sh
# The tavin command against the interpreter's own command: the start of a
# program (an empty one, and one that calls a function of the library,
# which under regina registers it first), and a LINEIN loop of a million
# lines read by a host name against the same loop by the Linux name, both
# under tavin, and that loop against regina's. Both sides of each comparison run alternating in one run;
# the medians and their ratio are printed as Markdown table rows.
#
# usage: bench/tavin/run.sh [BUILD_DIR] [ROUNDS] [STARTS_A_ROUND]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-7}
starts=${3:-50}
tavin=$build/tavin/tavin

. "$here/../lib.sh"
bench_scratch tavin-bench-tavin
[ -x "$tavin" ] || bench_build "$build"

# starts COMMAND...: the command run $starts times, as one timed batch. Its
# output goes to a file on both sides, as a user's would.
starts() {
  n=0
  while [ "$n" -lt "$starts" ]; do
    "$@" >"$work/start.out"
    n=$((n + 1))
  done
}

# --- Starting a program -----------------------------------------------
# The empty program, and one that asks for the host's version: regina's
# registers the library as a program must there, tavin's calls it at once.
printf 'exit 0\n' >"$work/empty.rexx"
cat >"$work/call_regina.rexx" <<'REXX'
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
exit SysKTXVer() = ''
REXX
printf "exit SysKTXVer() = ''\n" >"$work/call_tavin.rexx"
"$tavin" "$work/call_tavin.rexx" || { echo "tavin cannot call the library" >&2; exit 1; }
regina "$work/call_regina.rexx" || { echo "regina cannot call the library" >&2; exit 1; }

for side in empty call; do
  : >"$work/tavin.times"
  : >"$work/regina.times"
  i=0
  while [ "$i" -lt "$rounds" ]; do
    if [ $side = empty ]; then
      timed "$work/tavin.times" starts "$tavin" "$work/empty.rexx"
      timed "$work/regina.times" starts regina "$work/empty.rexx"
    else
      timed "$work/tavin.times" starts "$tavin" "$work/call_tavin.rexx"
      timed "$work/regina.times" starts regina "$work/call_regina.rexx"
    fi
    i=$((i + 1))
  done
  # Seconds a start.
  for f in "$work/tavin.times" "$work/regina.times"; do
    awk -v n="$starts" '{ printf "%.6f\n", $1 / n }' "$f" >"$f.each" && mv "$f.each" "$f"
  done
  if [ $side = empty ]; then
    median_row "tavin, an empty program, a start" "$work/tavin.times" \
      "regina" "$work/regina.times" "<= 1.1"
  else
    median_row "tavin, a program calling one function, a start" "$work/tavin.times" \
      "regina, registering the library first" "$work/regina.times" "<= 1.1"
  fi
done

# --- A million lines by a host name -------------------------------------
seq 1000000 >"$work/Lines.Txt"
cat >"$work/loop.rexx" <<'REXX'
/* Reads `name` line by line, a million lines; prints the seconds. */
parse arg name
call time 'R'
do 1000000
  line = linein(name)
end
elapsed = time('E')
if line <> 1000000 then do
  say 'read' line
  exit 1
end
say elapsed
REXX
warm_cache "$work/Lines.Txt"
: >"$work/host.times"
: >"$work/linux.times"
: >"$work/regina.times"
i=0
while [ "$i" -lt "$rounds" ]; do
  "$tavin" "$work/loop.rexx" 'T:\LINES.TXT' >>"$work/host.times"
  "$tavin" "$work/loop.rexx" "$work/Lines.Txt" >>"$work/linux.times"
  regina "$work/loop.rexx" "$work/Lines.Txt" >>"$work/regina.times"
  i=$((i + 1))
done
median_row "tavin, LINEIN of a million lines by a host name (T:\\LINES.TXT)" "$work/host.times" \
  "the same by its Linux name" "$work/linux.times" "<= 1.05"
median_row "tavin, LINEIN of a million lines by the Linux name" "$work/linux.times" \
  "regina, the same" "$work/regina.times" "none: the interposed calls' cost"
