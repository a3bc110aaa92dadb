#!/bin/sh
# Runs an end-to-end REXX program with no terminal: standard input at its
# end and no controlling terminal, so the keyboard and screen functions
# answer at once instead of waiting for a person.
#
# usage: run-detached.sh MODULE_DIR SCRIPT [ARGS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
# The scratch directory in memory where there is room: the program counts
# descriptors, threads and memory, not the disk's flushes of its profiles.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
exec setsid -w "$here/../rexx/run-rexx-test.sh" "$@" </dev/null
