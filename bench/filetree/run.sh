#!/bin/sh
# SysFileTree against find on a generated tree of 100,000 files in 1,000
# directories: 'FS' against `find -type f -printf`, 'DS' against
# `find -type d -printf` with the same fields. Both sides run alternating
# in one run, on all cores and pinned to two (taskset -c 0,1, as on a
# small machine); the median wall times and their ratio are printed as
# table rows, and the tree is removed again.
#
# usage: bench/filetree/run.sh [BUILD_DIR] [ROUNDS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-7}

work=$(mktemp -d "${TMPDIR:-/tmp}/tavin-bench-filetree.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree="$work/tree"

# 10 top directories of 99 subdirectories each: 1,000 directories, each
# with 100 files of different sizes and times.
echo "generating the tree in $tree ..."
mkdir -p "$tree"
awk -v tree="$tree" 'BEGIN {
  pad = sprintf("%4096s", "")
  n = 0
  for (t = 0; t < 10; t++) {
    for (s = -1; s < 99; s++) {
      dir = tree "/top" t
      if (s >= 0) dir = dir sprintf("/sub%02d", s)
      system("mkdir -p \"" dir "\"")
      for (f = 0; f < 100; f++) {
        path = dir sprintf("/file%03d.dat", f)
        printf "%s", substr(pad, 1, n % 4096) > path
        close(path)
        n++
      }
      print dir
    }
  }
}' >"$work/dirs"
# Each directory's files get a time of their own.
t=1500000000
while read -r dir; do
  touch -d "@$t" "$dir"/*
  t=$((t + 86400 + 3607))
done <"$work/dirs"
echo "$(find "$tree" -type f | wc -l) files in $(wc -l <"$work/dirs") directories"
# The new tree is written out before any side is timed: otherwise the
# disk's writeback of its 200 MB runs under whichever rounds come first.
sync

cat > "$work/tree.rexx" <<'REXX'
/* Lists the tree as a user's program would: every file, or every
   directory, with its date, time, size and attributes, into a stem, where
   SysFileTree delivers them. With HOW "lines" every line of the list is
   written to standard output as well (which goes to a file, as find's
   output does). */
parse arg root options count how
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
call SysFileTree root'/*', 'f', options
if f.0 <> count then do
  say 'unexpected count' f.0
  exit 1
end
if how == 'lines' then do i = 1 to f.0
  say f.i
end
REXX

export LD_LIBRARY_PATH="$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export KTX_DRIVES="C=/"
# TZ=UTC on both sides: with TZ unset, glibc's localtime() inside find
# looks at /etc/localtime again for every time it prints, work that says
# nothing about listing a tree and would flatter us.
export TZ=UTC
export LC_ALL=C

. "$here/../lib.sh"
seconds() { median_of "$1" | awk '{ printf "%.3f", $1 / 1000 }'; }  # of milliseconds

# compare WORK PIN OPTIONS COUNT FIND_TYPE: two table rows. The first, the
# one with a target, leaves our list in the stem, where SysFileTree
# delivers it; that flatters us against find, which writes every line, so
# the second has our program write every line of the list to a file too.
compare() {
  work_name=$1 pin=$2 options=$3 count=$4 type=$5
  run=""
  [ "$pin" = pinned ] && run="taskset -c 0,1"
  # One warm-up of each side, so that both run on a warm cache.
  $run regina "$work/tree.rexx" "$tree" "$options" "$count" >"$work/ours.out"
  $run find "$tree" -mindepth 1 -type "$type" -printf '%TD %TR %s %p\n' >"$work/find.out"
  : >"$work/ours.ms"
  : >"$work/written.ms"
  : >"$work/theirs.ms"
  i=0
  while [ "$i" -lt "$rounds" ]; do
    start=$(now_ns)
    $run regina "$work/tree.rexx" "$tree" "$options" "$count" >"$work/ours.out"
    end=$(now_ns)
    echo $(( (end - start) / 1000000 )) >>"$work/ours.ms"
    start=$(now_ns)
    $run regina "$work/tree.rexx" "$tree" "$options" "$count" lines >"$work/ours.out"
    end=$(now_ns)
    echo $(( (end - start) / 1000000 )) >>"$work/written.ms"
    start=$(now_ns)
    $run find "$tree" -mindepth 1 -type "$type" -printf '%TD %TR %s %p\n' >"$work/find.out"
    end=$(now_ns)
    echo $(( (end - start) / 1000000 )) >>"$work/theirs.ms"
    i=$((i + 1))
  done
  ours=$(seconds "$work/ours.ms")
  written=$(seconds "$work/written.ms")
  theirs=$(seconds "$work/theirs.ms")
  suffix=""
  [ "$pin" = pinned ] && suffix=", taskset -c 0,1"
  tool="TZ=UTC find -type $type -printf"
  awk -v w="$work_name$suffix" -v a="$ours" -v b="$theirs" -v t="$tool" \
    'BEGIN { printf "| %s | %.3f | %s | %.3f | %.2f | <= 1.0 |\n", w, a, t, b, a / b }'
  awk -v w="$work_name, every line written to a file by the program$suffix" -v a="$written" \
    -v b="$theirs" -v t="$tool" \
    'BEGIN { printf "| %s | %.3f | %s | %.3f | %.2f | none: the whole job |\n", w, a, t, b, a / b }'
}

echo "rounds: $rounds, medians of alternating runs; the machine may be shared"
echo "| work | ours (s) | other tool | theirs (s) | ratio | target |"
echo "|---|---|---|---|---|---|"
for pin in all pinned; do
  compare "SysFileTree 'FS', 100,000 files" "$pin" FS 100000 f
  compare "SysFileTree 'DS', 1,000 directories" "$pin" DS 1000 d
done
