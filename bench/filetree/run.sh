#!/bin/bash
# SysFileTree against find and fd on generated trees of 100,000 files (in
# 1,000 directories) and of 1,000,000 (in 10,000): names only ('FSO',
# 'DSO') against `find -type f|d`, full lines ('FS', 'DS') against `find
# -printf` with the same fields, and 'FSO' against fd, which reads
# directories in parallel. The sides alternate round by round, each figure
# is the median of its rounds, and the trees are removed again. The peak
# memory of a walk that lists nothing is compared between the two sizes:
# the library's own memory must not grow with the tree.
#
# Every side writes to a file (tmpfs where there is one) with TZ=UTC and
# LC_ALL=C: with TZ unset, glibc's localtime() inside find looks at
# /etc/localtime for every time it prints. Our side starts the
# interpreter, loads the library and leaves the list in the stem, where
# SysFileTree delivers it; that flatters us against tools that write every
# line, so the main rows are timed again with our program writing every
# line with `say` ("every line written to a file by the program").
# Pin both sides to two cores with `taskset -c 0,1 bench/filetree/run.sh`
# (or bench/run-all.sh --also-pinned 0,1).
#
# usage: bench/filetree/run.sh [BUILD_DIR] [ROUNDS]
# FILETREE_SIZES="100000 1000000" chooses the trees (files, a multiple of
# 1,000); the 1,000,000-file tree takes a minute to make and about 1 GB of
# inodes, and runs ROUNDS/2 rounds (at least 3).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-7}
sizes=${FILETREE_SIZES:-100000 1000000}
. "$here/../lib.sh"
[ -f "$build/libtavinlib.so" ] || bench_build "$build"

work=$(mktemp -d "${TMPDIR:-/tmp}/tavin-bench-filetree.XXXXXX")
outputs=$work
[ -w /dev/shm ] && outputs=$(mktemp -d /dev/shm/tavin-bench-filetree.XXXXXX)
trap 'rm -rf "$work" "$outputs"' EXIT INT TERM
export LD_LIBRARY_PATH="$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export KTX_DRIVES="C=/"
export TZ=UTC LC_ALL=C
fd=$(command -v fdfind || command -v fd || true)

cat > "$work/tree.rexx" <<'REXX'
/* Lists the tree as a user's program would, into a stem, where
   SysFileTree delivers the list; with HOW "lines" every line is written
   to standard output as well (which goes to a file, as find's does). With
   a MASK, the walk looks at every entry and lists those that match. */
parse arg root options how mask
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
if mask == '' then call SysFileTree root'/*', 'f', options
else call SysFileTree root'/*', 'f', options, mask
if how == 'lines' then do i = 1 to f.0
  say f.i
end
else say f.0
REXX

# make_tree DIR FILES: 10 top directories, each with FILES/1000 - 1
# subdirectories, 100 files in every directory. The files of the
# 100,000-file tree have sizes and, directory by directory, times of
# their own; the larger tree's are empty, made in bulk.
make_tree() {
  local tree=$1 files=$2 per_top=$(($2 / 1000)) t s dir stamp=1500000000
  for t in 0 1 2 3 4 5 6 7 8 9; do
    for s in $(seq -1 $((per_top - 2))); do
      dir=$tree/top$t
      [ "$s" -ge 0 ] && dir=$dir/$(printf 'sub%03d' "$s")
      echo "$dir"
    done
  done >"$work/dirs"
  xargs mkdir -p <"$work/dirs"
  if [ "$files" -le 100000 ]; then
    awk 'BEGIN { pad = sprintf("%4096s", "") }
      { for (f = 0; f < 100; f++) {
          path = $0 sprintf("/file%03d.dat", f)
          printf "%s", substr(pad, 1, n++ % 4096) > path
          close(path)
        } }' "$work/dirs"
    while read -r dir; do
      touch -d "@$stamp" "$dir"/*
      stamp=$((stamp + 86400 + 3607))
    done <"$work/dirs"
  else
    awk '{ for (f = 0; f < 100; f++) printf "%s/file%03d.dat\n", $0, f }' "$work/dirs" |
      xargs touch
  fi
  # Written out before any side is timed: the disk's writeback would run
  # under whichever rounds came first.
  sync
}

ours() {  # ours TREE OPTIONS [HOW [MASK]]
  regina "$work/tree.rexx" "$@" >"$outputs/ours.out"
}
theirs() { "$@" >"$outputs/theirs.out"; }

# time_side NAME COMMAND...: appends the command's wall seconds to NAME.
time_side() {
  rm -f "$outputs/ours.out" "$outputs/theirs.out"
  timed "$work/$1.times" "${@:2}"
}

commas() { echo "$1" | sed -e ':a' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/' -e 'ta'; }
median() { median_of "$work/$1.times" | awk '{ printf "%.3f", $1 }'; }
row() {  # row WORK OURS TOOL THEIRS TARGET
  awk -v work="$1" -v ours="$(median "$2")" -v tool="$3" -v theirs="$(median "$4")" \
      -v target="$5" 'BEGIN {
    printf "| %s | %s | %s | %s | %.2f | %s |\n", work, ours, tool, theirs, ours / theirs, target
  }'
}

# peak_kib TREE: the peak resident memory of a walk that looks at every
# file of TREE and lists none (no file is hidden, read-only and system).
peak_kib() {
  /usr/bin/time -f '%M' -o "$work/rss" regina "$work/tree.rexx" "$1" FS count '**+++' \
    >"$outputs/ours.out"
  cat "$work/rss"
}

echo "| work | ours (s) | other tool | theirs (s) | ratio | target |"
echo "|---|---|---|---|---|---|"
first_peak=
for files in $sizes; do
  tree=$work/tree$files
  echo "generating $files files in $tree ..." >&2
  make_tree "$tree" "$files"
  dirs=$(find "$tree" -mindepth 1 -type d | wc -l)
  label="$(commas "$files") files"
  dlabel="$(commas "$dirs") directories"
  n=$rounds
  [ "$files" -gt 100000 ] && n=$(( rounds / 2 > 3 ? rounds / 2 : 3 ))
  rm -f "$work"/*.times
  # Both sides list the same entries; one round of each warms the cache.
  ours "$tree" FSO
  if [ "$(cat "$outputs/ours.out")" != "$files" ] ||
     [ "$(find "$tree" -type f | wc -l)" != "$files" ]; then
    echo "SysFileTree 'FSO' listed $(cat "$outputs/ours.out") files of $files" >&2
    exit 1
  fi
  ours "$tree" DSO
  if [ "$(cat "$outputs/ours.out")" != "$dirs" ]; then
    echo "SysFileTree 'DSO' listed $(cat "$outputs/ours.out") directories of $dirs" >&2
    exit 1
  fi
  [ -n "$fd" ] && theirs "$fd" -u -t f . "$tree"
  i=0
  while [ "$i" -lt "$n" ]; do
    time_side fso ours "$tree" FSO
    time_side find_f theirs find "$tree" -type f
    time_side fso_lines ours "$tree" FSO lines
    [ -n "$fd" ] && time_side fd_f theirs "$fd" -u -t f . "$tree"
    time_side fs ours "$tree" FS
    time_side find_f_printf theirs find "$tree" -mindepth 1 -type f -printf '%TD %TR %s %p\n'
    time_side fs_lines ours "$tree" FS lines
    time_side dso ours "$tree" DSO
    time_side find_d theirs find "$tree" -mindepth 1 -type d
    time_side ds ours "$tree" DS
    time_side find_d_printf theirs find "$tree" -mindepth 1 -type d -printf '%TD %TR %s %p\n'
    i=$((i + 1))
  done
  echo "$label: medians of $n alternating rounds" >&2
  row "SysFileTree 'FSO' (names only), $label" fso '`find ROOT -type f > file`' find_f "<= 1.0"
  [ -n "$fd" ] &&
    row "SysFileTree 'FSO' (names only), $label" fso '`fdfind -u -t f . ROOT > file` (parallel)' fd_f "<= 0.8"
  row "SysFileTree 'FS', $label" fs '`find -type f -printf '"'"'%TD %TR %s %p\\n'"'"' > file`' find_f_printf "<= 0.6"
  row "SysFileTree 'DSO' (names only), $dlabel" dso '`find ROOT -mindepth 1 -type d > file`' find_d "<= 0.8"
  row "SysFileTree 'DS', $dlabel" ds '`find -type d -printf '"'"'%TD %TR %s %p\\n'"'"' > file`' find_d_printf "<= 0.8"
  row "SysFileTree 'FSO', $label, every line written to a file by the program" fso_lines \
    '`find ROOT -type f > file`' find_f "none: the whole job"
  row "SysFileTree 'FS', $label, every line written to a file by the program" fs_lines \
    '`find -type f -printf ... > file`' find_f_printf "none: the whole job"
  peak=$(peak_kib "$tree")
  if [ -z "$first_peak" ]; then
    first_peak=$peak first_label=$label
  else
    awk -v work="peak memory (KiB) of a walk that looks at every file and lists none, $label" \
        -v ours="$peak" -v tool="the same walk, $first_label" -v theirs="$first_peak" 'BEGIN {
      printf "| %s | %d | %s | %d | %.2f | about 1.0: flat |\n", work, ours, tool, theirs, ours / theirs
    }'
  fi
  rm -rf "$tree"
done
