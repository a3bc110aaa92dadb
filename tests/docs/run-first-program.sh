#!/bin/sh
# Runs the README's first program (its first ```rexx block) as a user would,
# with the module found: it must end with exit code 0 and list its files.
# Then the same program with a library name that no module has: it must say
# that the library cannot be loaded and end with exit code 1, never pass its
# calls to the shell.
#
# It runs under the tavin command too, where RxFuncAdd answers 10.
#
# usage: run-first-program.sh MODULE_DIR README
set -eu
module_dir=$1
readme=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tavin-first.XXXXXX")
trap 'rm -rf "$work"' EXIT

awk '/^```rexx$/ { inside = 1; next } /^```$/ && inside { exit } inside { print }' \
  "$readme" >"$work/first.rexx"
sed 's/TAVINLIB/NOSUCHMODULEX/g' "$work/first.rexx" >"$work/missing.rexx"
# A text file for it to find, read and search.
{ echo "call lineout 'notes.txt', 'REXX here'; call lineout 'notes.txt'"
  cat "$work/first.rexx"; } >"$work/found.rexx"

status=0
"$here/../rexx/run-rexx-test.sh" "$module_dir" "$work/found.rexx" </dev/null \
  >"$work/found.out" 2>&1 || status=$?
if [ "$status" -ne 0 ] || ! grep -q '1 text file(s)' "$work/found.out" ||
   ! grep -q 'begins: REXX here' "$work/found.out" ||
   ! grep -q '1 line(s) mention REXX' "$work/found.out"; then
  echo "the first program failed with the module there (exit $status):"
  cat "$work/found.out"
  exit 1
fi

status=0
"$here/../tavin/run-tavin-test.sh" "$module_dir/tavin/tavin" "$module_dir" "$work/found.rexx" \
  </dev/null >"$work/tavin.out" 2>&1 || status=$?
if [ "$status" -ne 0 ] || ! cmp -s "$work/found.out" "$work/tavin.out"; then
  echo "the first program under tavin (exit $status) differs from regina's:"
  diff "$work/found.out" "$work/tavin.out" || true
  exit 1
fi

status=0
"$here/../rexx/run-rexx-test.sh" "$module_dir" "$work/missing.rexx" </dev/null \
  >"$work/missing.out" 2>&1 || status=$?
if [ "$status" -ne 1 ] || ! grep -q 'cannot be loaded' "$work/missing.out" ||
   grep -q 'not found' "$work/missing.out"; then
  echo "the first program without its module did not stop (exit $status):"
  cat "$work/missing.out"
  exit 1
fi
echo "the first program runs, and stops with exit code 1 without its module"
