#!/bin/sh
# The layers' include roots: each layer's compiler flags resolve the headers
# the layer may include and refuse the others.
#   check.sh COMPILER HOST_DIRS FRAME_DIRS FUNCTION_DIRS
# where each *_DIRS is the layer's include directories joined with ":".
# The probe lies outside the tree: a quoted include is also looked up beside
# the including file, which for a root-relative name finds nothing there.
set -u
cxx=$1 host=$2 frame=$3 functions=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# expect LAYER_DIRS FOLDER HEADER yes|no: a file of FOLDER including HEADER
# compiles (yes) or does not find it (no).
expect() {
  dirs=$1 folder=$2 header=$3 want=$4
  probe=$scratch/probe.cpp
  printf '#include "%s"\n' "$header" > "$probe"
  flags=$(printf '%s' "$dirs" | tr ':' '\n' | sed 's/^/-I/')
  # shellcheck disable=SC2086
  if "$cxx" -std=c++20 -fsyntax-only $flags "$probe" 2>"$scratch/err"; then
    got=yes
  elif grep -q 'No such file or directory' "$scratch/err"; then
    got=no
  else
    got="error: $(head -3 "$scratch/err")"
  fi
  rm -f "$probe"
  if [ "$got" != "$want" ]; then
    echo "FAIL: $folder/ including \"$header\": expected $want, got $got"
    failures=$((failures + 1))
  fi
}

expect "$host" host/linux/core host/dos.h yes
expect "$host" host/linux/core host/linux/files/names.h yes
expect "$host" host/linux/core frame/call.h no
expect "$host" host/linux/core files/textscan.h no
expect "$frame" frame host/dos.h yes
expect "$frame" frame frame/text.h yes
expect "$frame" frame host/linux/core/fault.h no
expect "$frame" frame files/textscan.h no
expect "$functions" files frame/call.h yes
expect "$functions" files host/win.h yes
expect "$functions" files files/textscan.h yes
expect "$functions" desktop host/linux/core/fault.h no
expect "$functions" files host/linux/files/names.h no

# A quoted include is looked up beside the including file before the include
# roots, so a name that climbs out of that folder ("../host/linux/core/x.h")
# or starts at the file system's root would reach any folder of the tree
# whatever the roots allow. No source of a layer names a header that way.
src=$(cd "$(dirname "$0")/../.." && pwd)
climbing=$(cd "$src" && grep -rnE \
  '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<](/|([^">]*/)?\.\./)' \
  --include='*.cpp' --include='*.h' host frame console files system desktop || true)
if [ -n "$climbing" ]; then
  printf '%s\n' "$climbing"
  echo "FAIL: the includes above name a header past the layers' include roots"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "every layer sees what it may and nothing else"
[ "$failures" -eq 0 ]
