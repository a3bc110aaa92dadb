#!/bin/sh
# Runs one end-to-end REXX program against the built module, in a scratch
# directory of its own that is also drive T:, with profiles, pipes and the
# desktop's home kept inside it. With TAVIN_VALGRIND=1 the interpreter runs
# under memcheck and any error in the library's code fails the test.
#
# usage: run-rexx-test.sh MODULE_DIR SCRIPT
set -eu
module_dir=$(cd "$1" && pwd)
script=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
tests=$(cd "$(dirname "$0")/.." && pwd)

. "$tests/support/scratch-env.sh"
module_env "$module_dir"
scratch_env tavin-rexx

if [ "${TAVIN_VALGRIND:-0}" = 1 ]; then
  log="$scratch/valgrind.log"
  status=0
  valgrind --quiet --error-limit=no --log-file="$log" \
    --suppressions="$tests/valgrind/valgrind.supp" \
    regina "$script" || status=$?
  # Only errors with a frame in our module count: the interpreter's own
  # are not ours to fix.
  if grep -q 'libtavinlib' "$log"; then
    cat "$log" >&2
    exit 99
  fi
  exit $status
fi
# Not exec: the scratch directory is removed when the shell exits.
status=0
regina "$script" || status=$?
exit $status
