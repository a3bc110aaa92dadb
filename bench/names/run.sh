#!/bin/sh
# Name resolution: a wrong-case name in a directory of 100,000 entries
# against the same name in its case on disk; SysFileTree 'FS' on a tree
# 200 levels deep against find; and the walk's cost a level on that tree
# against its cost a level on a tree of 32 levels, which stays the same
# when the walk is linear in the depth (a walk that grew with the square
# of the depth would cost four times as much a level). Both sides of each
# comparison run alternating in one run; the medians and their ratio are
# printed as Markdown table rows, and the trees are removed again.
#
# Times of day are printed by both sides of the tree comparison: TZ=UTC on
# both, since with TZ unset glibc's localtime() inside find looks at
# /etc/localtime once per printed time, which is no work we do better.
#
# usage: bench/names/run.sh [BUILD_DIR] [ROUNDS] [LOOKUPS_A_ROUND]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-7}
calls=${3:-2000}

. "$here/../lib.sh"
bench_scratch tavin-bench-names

# --- A wrong-case name among 100,000 entries -----------------------------
echo "generating 100,000 entries in $work/big ..." >&2
mkdir -p "$work/big/Target"
: >"$work/big/Target/x.dat"
(cd "$work/big" && seq -f 'entry%06g' 100000 | xargs touch)

cat >"$work/lookup.rexx" <<'REXX'
/* Looks up one file `calls` times through a directory named `name`, as a
   program that finds files by name does; prints the seconds a call. */
parse arg dir name calls
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
call SysFileTree dir'/'name'/x.dat', 'f', 'FO'  /* the listing, read once */
call time 'R'
do calls
  call SysFileTree dir'/'name'/x.dat', 'f', 'FO'
end
elapsed = time('E')
if f.0 <> 1 then do
  say 'not found:' name
  exit 1
end
say elapsed / calls
REXX

cat >"$work/first.rexx" <<'REXX'
/* The seconds of the first lookup in a process. */
parse arg dir name
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
call time 'R'
call SysFileTree dir'/'name'/x.dat', 'f', 'FO'
say time('E')
REXX

# The host keeps a directory's case-folded listing only once the directory
# has stood unchanged for a tick of the clock that stamps its times (a
# change within the same tick would not show): let the new one settle, then
# time the first wrong-case call alone, which reads the listing.
sleep 1
first=$(regina "$work/first.rexx" "$work/big" TARGET)
echo "first wrong-case call in a fresh process (reads the listing): $first s" >&2

: >"$work/wrong.times"
: >"$work/exact.times"
i=0
while [ "$i" -lt "$rounds" ]; do
  regina "$work/lookup.rexx" "$work/big" TARGET "$calls" >>"$work/wrong.times"
  regina "$work/lookup.rexx" "$work/big" Target "$calls" >>"$work/exact.times"
  i=$((i + 1))
done
median_row "wrong-case directory name in a directory of 100,000 entries, a call" \
  "$work/wrong.times" "the exact case" "$work/exact.times" "<= 1.5"
rm -rf "$work/big"

# --- A tree 200 levels deep ----------------------------------------------
# One directory "d" and five files on every level, the tree's root a drive
# of its own. Full names are at most 259 bytes, so SysFileTree lists the
# 127 levels that can be named; find is held to the same files
# (-maxdepth 128), so both sides do the same work. The programs name the
# tree by its drive, T:, so that the names handed back are host names: a
# Linux name would be answered as a Linux path, longer by the scratch
# directory's path, and fewer of its levels could be named.
# make_tree ROOT LEVELS: the directory "d" and five files on every level.
make_tree() {
  path=$1
  level=0
  while [ "$level" -lt "$2" ]; do
    path=$path/d
    level=$((level + 1))
  done
  mkdir -p "$path"
  path=$1
  level=0
  while [ "$level" -lt "$2" ]; do
    path=$path/d
    (cd "$path" && : >f1 && : >f2 && : >f3 && : >f4 && : >f5)
    level=$((level + 1))
  done
}
echo "generating trees 200 and 32 levels deep ..." >&2
deep="$work/deep"
shallow="$work/shallow"
make_tree "$deep" 200
make_tree "$shallow" 32

export KTX_DRIVES="C=/;T=$deep"
cat >"$work/tree.rexx" <<'REXX'
/* Lists every file of the tree into a file, as a user's program would. */
parse arg root out
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
call SysFileTree root'/*', 'f', 'FS'
if f.0 <> 635 then do
  say 'unexpected count' f.0
  exit 1
end
do i = 1 to f.0
  call lineout out, f.i
end
call lineout out
REXX

# Both sides on all cores, then pinned to two (taskset -c 0,1, as on a
# small machine).
ours() { rm -f "$work/ours.out"; $pin regina "$work/tree.rexx" T: "$work/ours.out"; }
theirs() { $pin find "$deep" -maxdepth 128 -type f -printf '%TD %TR %s %p\n' >"$work/find.out"; }
for pin in "" "taskset -c 0,1"; do
  ours
  theirs
  [ "$(wc -l <"$work/find.out")" -eq 635 ] || { echo "find listed $(wc -l <"$work/find.out")" >&2; exit 1; }
  : >"$work/tree.times"
  : >"$work/find.times"
  i=0
  while [ "$i" -lt "$rounds" ]; do
    timed "$work/tree.times" ours
    timed "$work/find.times" theirs
    i=$((i + 1))
  done
  label="SysFileTree 'FS', a tree 200 levels deep (635 files on 127 nameable levels), whole process"
  [ -n "$pin" ] && label="$label, $pin"
  median_row "$label" "$work/tree.times" "TZ=UTC find -printf" "$work/find.times" \
    "none: linear in the depth is asked (next row)"
done

# --- The cost a level, at 127 levels and at 32 ---------------------------
# The walk alone, timed inside the program (the interpreter's start is the
# same at any depth), one walk a process, divided by the levels listed.
cat >"$work/walk.rexx" <<'REXX'
/* Prints the seconds of one SysFileTree 'FS' walk of the tree, divided
   by the number of levels it lists (five files a level). */
parse arg root
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
call time 'R'
call SysFileTree root'/*', 'f', 'FS'
elapsed = time('E')
say elapsed / (f.0 / 5)
REXX
: >"$work/deep.level"
: >"$work/shallow.level"
i=0
while [ "$i" -lt "$rounds" ]; do
  KTX_DRIVES="C=/;T=$deep" regina "$work/walk.rexx" T: >>"$work/deep.level"
  KTX_DRIVES="C=/;T=$shallow" regina "$work/walk.rexx" T: >>"$work/shallow.level"
  i=$((i + 1))
done
median_row "SysFileTree 'FS' walk, its cost a level on 127 nameable levels" "$work/deep.level" \
  "the same walk's cost a level on 32 levels" "$work/shallow.level" \
  "<= 1.3 (linear in the depth; 4 if it grew with the square)"
