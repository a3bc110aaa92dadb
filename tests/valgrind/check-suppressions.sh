#!/bin/sh
# Checks valgrind.supp against the probe: the misreported memmove in the
# module is held back; a real overlapping memcpy in it, and the same
# memmove outside it, are still reported.
#
# usage: check-suppressions.sh PROBE PROBE_OUTSIDE SUPPRESSIONS
set -eu
probe=$1
outside=$2
suppressions=$3
export LD_LIBRARY_PATH="$(dirname "$probe")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
failures=0
for case in "$probe move 0" "$probe copy 1" "$outside 3 1"; do
  set -- $case
  status=0
  valgrind --quiet --error-exitcode=99 --suppressions="$suppressions" \
    "$1" "$2" >/dev/null 2>"$1.$2.log" || status=$?
  reported=0
  [ "$status" = 99 ] && reported=1
  if [ "$reported" != "$3" ]; then
    echo "FAIL: $(basename "$1") $2: reported $reported, want $3"
    cat "$1.$2.log"
    failures=$((failures + 1))
  fi
done
# Without the file the move is reported: the probe still shows the fault
# (a valgrind that no longer has it makes the suppression unneeded).
status=0
valgrind --quiet --error-exitcode=99 "$probe" move >/dev/null 2>&1 || status=$?
if [ "$status" != 99 ]; then
  echo "note: this valgrind does not misreport the memmove; the suppression is unused"
fi
[ "$failures" = 0 ] && echo "suppressions hold back the misreport and nothing else"
exit "$failures"
