#!/bin/sh
# The memory SysFileTree needs, on a tree of 1,000,000 empty files in
# 1,000 directories. The walk keeps one reading of a directory per level,
# so its own memory must not grow with the number of files: a walk that
# looks at every entry but lists none (a target mask no entry matches)
# peaks as high on 1,000,000 files as on 1,000. Listing every file then
# shows what the interpreter's stem costs per element.
#
# usage: bench/filetree/memory.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/tavin-bench-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "generating 1,000,000 files in $work/big ..."
mkdir -p "$work/small/d" "$work/big"
(cd "$work/small/d" && seq -f 'file%04g.dat' 1000 | xargs touch)
d=0
while [ "$d" -lt 1000 ]; do
  mkdir "$work/big/d$d"
  (cd "$work/big/d$d" && seq -f 'file%04g.dat' 1000 | xargs touch)
  d=$((d + 1))
done

cat > "$work/tree.rexx" <<'REXX'
/* A walk of the tree: every file listed, or every file looked at and
   none listed (no file is hidden, read-only and system at once). */
parse arg root options mask
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
if mask = '' then call SysFileTree root'/*', 'f', options
else call SysFileTree root'/*', 'f', options, mask
say f.0
REXX

export LD_LIBRARY_PATH="$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export KTX_DRIVES="C=/" TZ=UTC LC_ALL=C

# peak TREE OPTIONS [MASK]: "count peak-KiB"
peak() {
  /usr/bin/time -f '%M' -o "$work/rss" regina "$work/tree.rexx" "$1" "$2" ${3:-} >"$work/count"
  echo "$(cat "$work/count") $(cat "$work/rss")"
}

set -- $(peak "$work/small" FS '**+++'); small_none=$2
set -- $(peak "$work/big" FS '**+++'); big_none=$2
set -- $(peak "$work/big" FS); listed=$1 big_lines=$2
set -- $(peak "$work/big" FSO); big_names=$2

echo "| walk | files listed | peak RSS (KiB) |"
echo "|---|---|---|"
echo "| 1,000 files, none listed | 0 | $small_none |"
echo "| 1,000,000 files, none listed | 0 | $big_none |"
echo "| 1,000,000 files, 'FS' | $listed | $big_lines |"
echo "| 1,000,000 files, 'FSO' | $listed | $big_names |"
awk -v s="$small_none" -v b="$big_none" -v l="$big_lines" -v n="$big_names" -v c="$listed" 'BEGIN {
  printf "the library'\''s own memory, 1,000,000 files against 1,000: %+d KiB\n", b - s
  printf "the stem per element: %.0f bytes with the full line, %.0f with the name only\n",
         (l - b) * 1024 / c, (n - b) * 1024 / c
}'
