#!/bin/sh
# Every call the installed interpreter imports from the C library is either
# defined by the tavin executable (and so reaches its translation of host
# names) or listed as one that takes no name tavin should translate. A new
# interpreter build that imports another path-taking call fails here.
#
# usage: imports.sh TAVIN
set -eu
tavin=$1
here=$(cd "$(dirname "$0")" && pwd)
regina=$(ldd "$tavin" | awk '/libregina\.so/ { print $3 }')
[ -n "$regina" ] || { echo "tavin is not linked with libregina" >&2; exit 1; }

imports=$(nm -D --undefined-only "$regina" | awk '{ print $2 }' | sed 's/@.*//' | sort -u)
defined=$(nm -D --defined-only "$tavin" | awk '{ print $3 }' | sed 's/@.*//' | sort -u)
known=$(grep -v '^#' "$here/untranslated_imports.txt" | sort -u)

status=0
for call in $imports; do
  if printf '%s\n' "$defined" | grep -qx "$call"; then continue; fi
  if printf '%s\n' "$known" | grep -qx "$call"; then continue; fi
  echo "not covered: the interpreter imports $call" >&2
  status=1
done
# The calls the file functions are known to reach must be among them.
for call in fopen __xstat access chdir realpath unlink; do
  printf '%s\n' "$defined" | grep -qx "$call" || { echo "tavin does not define $call" >&2; status=1; }
done
exit $status
