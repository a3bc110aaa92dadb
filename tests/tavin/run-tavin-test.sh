#!/bin/sh
# Runs one REXX program with tavin against the built module, in a scratch
# directory of its own that is also drive T:, with drive D: its "d"
# directory, and profiles, pipes and the desktop's home kept inside it.
#
# usage: run-tavin-test.sh TAVIN MODULE_DIR SCRIPT
set -eu
tavin=$1
module_dir=$(cd "$2" && pwd)
script=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
tests=$(cd "$(dirname "$0")/.." && pwd)

. "$tests/support/scratch-env.sh"
module_env "$module_dir"
scratch_env tavin-cmd D=d
status=0
"$tavin" "$script" || status=$?
exit $status
