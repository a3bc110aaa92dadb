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
here=$(cd "$(dirname "$0")" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavin-cmd.XXXXXX")
trap 'chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT

export LD_LIBRARY_PATH="$module_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export REGINA_MACROS="$here/../rexx/lib"
export REGINA_OPTIONS=NOEXT_COMMANDS_AS_FUNCS
export TAVIN_SCRATCH="$scratch"
export KTX_DRIVES="C=/;D=$scratch/d;T=$scratch"
export KTX_USER_INI="$scratch/USER.INI"
export KTX_SYSTEM_INI="$scratch/SYSTEM.INI"
export XDG_RUNTIME_DIR="$scratch/run"
export XDG_CONFIG_HOME="$scratch/config"
export HOME="$scratch/home"
export XDG_DATA_HOME="$scratch/data"
mkdir -p "$XDG_RUNTIME_DIR" "$scratch/work" "$scratch/d" "$HOME"
cd "$scratch/work"
status=0
"$tavin" "$script" || status=$?
exit $status
