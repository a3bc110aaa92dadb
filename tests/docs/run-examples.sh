#!/bin/sh
# Runs every REXX example of the function reference under the interpreter,
# each as a program of its own in a scratch directory (through the REXX test
# runner), with the functions loaded as a user's program would load them.
# An example that fails to run fails the test.
#
# usage: run-examples.sh MODULE_DIR REFERENCE
set -eu
module_dir=$1
reference=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tavin-examples.XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

# One file per ```rexx block, named after the section it stands in.
awk -v dir="$work" '
  /^## / { section = $2 }
  /^```rexx$/ { n++; file = sprintf("%s/%02d-%s.rexx", dir, n, section); inside = 1
                print "call RxFuncAdd \"SysLoadFuncs\", \"TAVINLIB\", \"SysLoadFuncs\"" > file
                print "call SysLoadFuncs" > file; next }
  /^```$/ && inside { inside = 0; close(file); next }
  inside { print > file }
' "$reference"

passed=0 failed=0
for example in "$work"/*.rexx; do
  if "$here/../rexx/run-rexx-test.sh" "$module_dir" "$example" </dev/null >"$example.out" 2>&1 \
     && ! grep -q '^Error ' "$example.out"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "example $(basename "$example") failed:"; cat "$example.out"
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
