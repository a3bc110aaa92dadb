#!/bin/sh
# Sets up a fresh machine, builds, and runs a REXX program with TAVINLIB
# loaded (examples/hello.rexx unless one is named).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" >/dev/null
script=${1:-$root/examples/hello.rexx}
case $script in /*) ;; *) script=$(pwd)/$script ;; esac
shift $(( $# > 0 ? 1 : 0 )) || true
LD_LIBRARY_PATH="$root/build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" exec regina "$script" "$@"
