#!/bin/sh
# The module exports the entry point of every line of frame/function_list.h
# and nothing else, and leaves none of its own symbols undefined (a shared
# object links with undefined symbols, to be looked for at load time; the
# library's own must all be in it).
#   exports.sh MODULE FUNCTION_LIST
set -eu
module=$1 list=$2
expected=$(sed -n 's/^TAVIN_FUNCTION([^,]*, *\([A-Z0-9_]*\),.*/\1/p' "$list" | sort)
exported=$(nm -D --defined-only "$module" | awk '{print $NF}' | sort)
if [ -z "$expected" ]; then
  echo "FAIL: no function read from $list"
  exit 1
fi
if [ "$expected" != "$exported" ]; then
  echo "FAIL: the module's exports differ from the function list"
  printf '%s\n' "$expected" > "${TMPDIR:-/tmp}/exports-expected.$$"
  printf '%s\n' "$exported" | diff "${TMPDIR:-/tmp}/exports-expected.$$" - || true
  rm -f "${TMPDIR:-/tmp}/exports-expected.$$"
  exit 1
fi
own_undefined=$(nm -D --undefined-only -C "$module" | grep -E ' (tavin|ktx)::' || true)
if [ -n "$own_undefined" ]; then
  echo "FAIL: the module leaves its own symbols undefined:"
  printf '%s\n' "$own_undefined"
  exit 1
fi
echo "the module exports the $(printf '%s\n' "$expected" | wc -l) listed entry points"
