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
here=$(cd "$(dirname "$0")" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavin-rexx.XXXXXX")
trap 'chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT

export LD_LIBRARY_PATH="$module_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export REGINA_MACROS="$here/lib"
# A function the module does not provide is an error (43), never a shell
# command of that name.
export REGINA_OPTIONS=NOEXT_COMMANDS_AS_FUNCS
export TAVIN_SCRATCH="$scratch"
export KTX_DRIVES="C=/;T=$scratch"
export KTX_USER_INI="$scratch/USER.INI"
export KTX_SYSTEM_INI="$scratch/SYSTEM.INI"
export XDG_RUNTIME_DIR="$scratch/run"
export XDG_CONFIG_HOME="$scratch/config"
# The desktop's places too: nothing a test does reaches the real home.
export HOME="$scratch/home"
export XDG_DATA_HOME="$scratch/data"
mkdir -p "$XDG_RUNTIME_DIR" "$scratch/work" "$HOME"
cd "$scratch/work"

if [ "${TAVIN_VALGRIND:-0}" = 1 ]; then
  log="$scratch/valgrind.log"
  status=0
  valgrind --quiet --error-limit=no --log-file="$log" \
    --suppressions="$here/../valgrind/valgrind.supp" \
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
