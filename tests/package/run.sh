#!/bin/sh
# The Debian package end to end, as a user meets it: build it in a build
# directory of its own, check it with lintian, install it with dpkg, run a
# program with plain `regina` (no library path), look a message up in the
# installed message file, read the manual page, remove the package and check
# that nothing of it is left. Runs as root; the other tests' build tree is
# not touched.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-package}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || { echo "package test: skipped (needs root for dpkg)"; exit 0; }

cmake -S "$root" -B "$build" -DTAVIN_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
cmake --build "$build" --target package >/dev/null
deb=$(ls "$build"/tavinlib_*_amd64.deb)

# Errors and warnings fail; what is left (informational tags) the README's
# packaging note explains.
lintian --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || true
if grep -E '^[EW]: ' "$work/lintian"; then fail "lintian reports the lines above"; fi

man --warnings -l "$build/tavinlib.7" >/dev/null 2>"$work/man" || fail "man cannot read tavinlib.7"
[ ! -s "$work/man" ] || { cat "$work/man"; fail "the manual page has formatting warnings"; }

dpkg -r tavinlib >/dev/null 2>&1 || true
dpkg -i "$deb" >/dev/null
dpkg -L tavinlib >"$work/files"

module=/usr/lib/x86_64-linux-gnu/libtavinlib.so
[ -f "$module" ] || fail "$module is not installed"
found=$(ldconfig -p | awk '/libtavinlib\.so / { print $NF; exit }')
# /lib is /usr/lib on a merged-/usr system, so the names are compared resolved.
[ -n "$found" ] && [ "$(readlink -f "$found")" = "$(readlink -f "$module")" ] ||
  fail "the loader finds ${found:-nothing} instead of the package's module"

# A user's program, run from a scratch directory with a clean environment.
mkdir "$work/run"
cd "$work/run"
printf 'hello\n' >note.txt
env -i PATH=/usr/bin:/bin HOME="$work" regina /usr/share/doc/tavinlib/examples/hello.rexx . hello \
  >"$work/hello.out" 2>&1 || { cat "$work/hello.out"; fail "examples/hello.rexx failed"; }
grep -q 'note.txt: 1 line' "$work/hello.out" || { cat "$work/hello.out"; fail "hello.rexx did not find its file"; }

# Message 34 comes from the installed default message file, with the drive
# put in.
messages=/usr/share/tavinlib/QLV001.MSG
[ -f "$messages" ] || fail "$messages is not installed"
expected=$(sed -n 's/^QLV0034[EWIHP]: *//p' "$messages" | head -n 1 | sed 's/%1/A:/g' | cut -c1-30)
[ -n "$expected" ] || fail "$messages holds no message 34"
cat >"$work/message.rexx" <<'REXX'
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
say SysGetMessage(34, , 'A:')
REXX
env -i PATH=/usr/bin:/bin HOME="$work" regina "$work/message.rexx" >"$work/message.out" 2>&1
grep -qF -- "$expected" "$work/message.out" || { cat "$work/message.out"; fail "message 34 is not the installed text ($expected)"; }

[ "$(man -w tavinlib 2>/dev/null)" = /usr/share/man/man7/tavinlib.7.gz ] || fail "man 7 tavinlib finds no page"

cd /
dpkg -r tavinlib >/dev/null
[ ! -e "$module" ] || fail "$module is still there after removal"
while IFS= read -r path; do
  [ -d "$path" ] && [ ! -L "$path" ] && continue
  [ ! -e "$path" ] || fail "$path is still there after removal"
done <"$work/files"
for dir in /usr/share/doc/tavinlib /usr/share/tavinlib /etc/ktx; do
  [ ! -e "$dir" ] || [ -n "$(ls -A "$dir")" ] || fail "$dir is left behind empty"
done
# dpkg keeps the package's record until it is purged; leave the machine as found.
dpkg --purge tavinlib >/dev/null
echo "package test: 1 passed, 0 failed"
