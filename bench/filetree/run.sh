#!/bin/sh
# SysFileTree against find on a generated tree of 100,000 files in 1,000
# directories. Both sides run alternating in one run; the median wall
# times and their ratio are printed, and the tree is removed again.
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

cat > "$work/tree.rexx" <<'REXX'
/* Lists every file of the tree, as a user's program would. */
parse arg root
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
call SysFileTree root'/*', 'f', 'FS'
if f.0 <> 100000 then do
  say 'unexpected count' f.0
  exit 1
end
REXX

export LD_LIBRARY_PATH="$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export KTX_DRIVES="C=/"

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One warm-up of each side, so that both run on a warm cache.
regina "$work/tree.rexx" "$tree" >/dev/null
find "$tree" -type f -printf '%TD %TR %s %p\n' >/dev/null

: >"$work/rexx.times"
: >"$work/find.times"
i=0
while [ "$i" -lt "$rounds" ]; do
  start=$(now)
  regina "$work/tree.rexx" "$tree"
  end=$(now)
  echo $(( (end - start) / 1000000 )) >>"$work/rexx.times"
  start=$(now)
  find "$tree" -type f -printf '%TD %TR %s %p\n' >/dev/null
  end=$(now)
  echo $(( (end - start) / 1000000 )) >>"$work/find.times"
  i=$((i + 1))
done

rexx=$(median <"$work/rexx.times")
find_ms=$(median <"$work/find.times")
echo "rounds: $rounds"
echo "SysFileTree under regina: median $rexx ms ($(tr '\n' ' ' <"$work/rexx.times"))"
echo "find -printf:             median $find_ms ms ($(tr '\n' ' ' <"$work/find.times"))"
awk -v a="$rexx" -v b="$find_ms" 'BEGIN { printf "ratio: %.2f times find\n", a / b }'
