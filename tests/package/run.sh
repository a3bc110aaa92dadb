#!/bin/sh
# The Debian package end to end, as a user meets it: build it in a build
# directory of its own, check it with lintian and its manual page, install
# it with dpkg, run programs with plain `regina` (no library path), look a
# message up in the installed message file, write a system profile, remove
# the package (the profile stays) and purge it (the profile goes), checking
# that nothing else of it is left. Runs as root; the other tests' build tree
# is not touched.
#
# The machine is left as found: a tavinlib package that is installed (or
# removed but not purged), or a system profile directory /etc/ktx that is
# already there, makes the test skip with a message, since installing over
# the one and purging the other would change what the user has.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-package}
work=$(mktemp -d)
installed_here=0
cleanup() {
  status=$?
  # A failure half-way leaves no package of ours installed.
  if [ "$installed_here" = 1 ]; then dpkg --purge tavinlib >/dev/null 2>&1 || true; fi
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }
skip() { echo "package test: skipped: $*"; exit 0; }

[ "$(id -u)" -eq 0 ] || skip "needs root for dpkg"
state=$(dpkg-query -W -f='${db:Status-Abbrev}' tavinlib 2>/dev/null || true)
case $state in
  ""|un*|pn*) ;;
  *) skip "a tavinlib package is on this machine (dpkg state '$state');" \
          "the test would replace or purge it. Remove it with 'apt purge tavinlib' to run the test." ;;
esac
[ ! -e /etc/ktx ] || skip "/etc/ktx exists and may hold this machine's system profile," \
                          "which the test's purge would delete."

cmake -S "$root" -B "$build" -DTAVIN_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
cmake --build "$build" --target package >/dev/null
deb=$(ls "$build"/tavinlib_*_amd64.deb)

# Errors and warnings fail; what is left (informational tags) the README's
# packaging note explains.
lintian --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || true
if grep -E '^[EW]: ' "$work/lintian"; then fail "lintian reports the lines above"; fi

# The package's texts count the functions of the one list.
count=$(grep -c '^TAVIN_FUNCTION(' "$root/frame/function_list.h")
dpkg-deb -f "$deb" Description | grep -q "Regina $count system functions" ||
  fail "the package's description does not say it has $count functions"
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/tavinlib/changelog.gz |
  gzip -dc | grep -q "All $count functions" ||
  fail "the package's changelog does not say it has $count functions"

# Every manual page: read without warnings, a NAME line whatis can use, a
# SEE ALSO section, and nothing wider than an 80-column terminal.
for page in "$build"/man/*.[1-8]; do
  name=$(basename "$page")
  man --warnings -l "$page" >/dev/null 2>"$work/man" || fail "man cannot read $name"
  [ ! -s "$work/man" ] || { cat "$work/man"; fail "$name has formatting warnings"; }
  lexgrog "$page" >/dev/null 2>&1 || fail "$name has no NAME line whatis can read"
  # In the C locale the page is plain ASCII, so awk's length is its width.
  LC_ALL=C MANWIDTH=80 man -l "$page" 2>/dev/null >"$work/page.txt"
  grep -q '^SEE ALSO' "$work/page.txt" || fail "$name has no SEE ALSO section"
  wide=$(awk 'length($0) > 80' "$work/page.txt")
  [ -z "$wide" ] || { printf '%s\n' "$wide"; fail "$name has lines wider than 80 columns"; }
done
MANWIDTH=80 man -l "$build/man/tavinlib.7" 2>/dev/null | grep -q 'regina(1)' ||
  fail "tavinlib(7) does not name regina(1) under SEE ALSO"

# An install without the package leaves out what only the package holds.
DESTDIR="$work/local" cmake --install "$build" >/dev/null
[ -z "$(find "$work/local" -path '*lintian*')" ] || fail "cmake --install puts a lintian override under /usr/local"
[ ! -e "$work/local/etc" ] || fail "cmake --install writes under /etc"

installed_here=1
dpkg -i "$deb" >/dev/null
dpkg -L tavinlib >"$work/files"

module=/usr/lib/x86_64-linux-gnu/libtavinlib.so
[ -f "$module" ] || fail "$module is not installed"
found=$(ldconfig -p | awk '/libtavinlib\.so / { print $NF; exit }')
# /lib is /usr/lib on a merged-/usr system, so the names are compared resolved.
[ -n "$found" ] && [ "$(readlink -f "$found")" = "$(readlink -f "$module")" ] ||
  fail "the loader finds ${found:-nothing} instead of the package's module"
[ -d /etc/ktx ] || fail "/etc/ktx is not made on installation"
doc=/usr/share/doc/tavinlib
for file in README.md.gz reference.md.gz changelog.gz copyright; do
  [ -f "$doc/$file" ] || fail "$doc/$file is not installed"
done
! grep -l 'scripts/' "$doc"/examples/*.rexx || fail "the examples above name scripts the package does not have"

# A user's program, run from a scratch directory with a clean environment.
mkdir "$work/run"
cd "$work/run"
printf 'hello\n' >note.txt
env -i PATH=/usr/bin:/bin HOME="$work" regina "$doc/examples/hello.rexx" . hello \
  >"$work/hello.out" 2>&1 || { cat "$work/hello.out"; fail "examples/hello.rexx failed"; }
grep -q 'note.txt: 1 line' "$work/hello.out" || { cat "$work/hello.out"; fail "hello.rexx did not find its file"; }

# The installed tavin command: the functions registered before the program
# starts, and a host name the library hands back opened by LINEIN.
env -i PATH=/usr/bin:/bin HOME="$work" tavin "$doc/examples/hello.rexx" . hello \
  >"$work/tavin-hello.out" 2>&1 || { cat "$work/tavin-hello.out"; fail "tavin hello.rexx failed"; }
grep -q 'note.txt: 1 line' "$work/tavin-hello.out" ||
  { cat "$work/tavin-hello.out"; fail "tavin hello.rexx did not find its file"; }
printf "call SysFileTree 'note.txt', 'f', 'FO'\nsay linein(f.1)\n" >"$work/run/LISTED.CMD"
got=$(env -i PATH=/usr/bin:/bin HOME="$work" tavin listed 2>&1) || true
[ "$got" = hello ] || fail "tavin listed (LISTED.CMD, no registration) printed '$got', not hello"

# drives.rexx where it cannot create its file says so.
mkdir "$work/readonly"
chmod 755 "$work" "$work/readonly"
(cd "$work/readonly" && setpriv --reuid nobody --regid nogroup --clear-groups \
  env -i PATH=/usr/bin:/bin HOME=/nonexistent regina "$doc/examples/drives.rexx") \
  >"$work/drives.out" 2>&1 || true
grep -q 'Could not create drives-note.txt' "$work/drives.out" ||
  { cat "$work/drives.out"; fail "drives.rexx in a read-only directory does not say it could not create its file"; }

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
# Removed without a system profile: nothing of the package is left, /etc/ktx
# neither.
dpkg -r tavinlib >"$work/remove.out" 2>&1
! grep -i warning "$work/remove.out" || fail "dpkg warns on removal"
[ ! -e "$module" ] || fail "$module is still there after removal"
while IFS= read -r path; do
  [ -d "$path" ] && [ ! -L "$path" ] && continue
  [ ! -e "$path" ] || fail "$path is still there after removal"
done <"$work/files"
for dir in "$doc" /usr/share/tavinlib /etc/ktx; do
  [ ! -e "$dir" ] || [ -n "$(ls -A "$dir")" ] || fail "$dir is left behind empty"
done
[ ! -e /etc/ktx ] || fail "/etc/ktx is left behind without a system profile"
dpkg --purge tavinlib >/dev/null

# With a system profile: a removal keeps it, a purge removes it, its log
# files and /etc/ktx, and neither warns.
dpkg -i "$deb" >/dev/null
cat >"$work/profile.rexx" <<'REXX'
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
say SysIni('SYSTEM', 'PackageTest', 'Key', 'value')
REXX
env -i PATH=/usr/bin:/bin HOME="$work" regina "$work/profile.rexx" >"$work/profile.out" 2>&1
[ -f /etc/ktx/SYSTEM.INI ] || { cat "$work/profile.out"; fail "no system profile was written"; }
dpkg -r tavinlib >"$work/remove.out" 2>&1
! grep -i warning "$work/remove.out" || fail "dpkg warns on removal with a system profile"
[ -f /etc/ktx/SYSTEM.INI ] || fail "removal deletes the system profile"
dpkg --purge tavinlib >"$work/purge.out" 2>&1
! grep -i warning "$work/purge.out" || fail "dpkg warns on purge with a system profile"
[ ! -e /etc/ktx ] || { ls -la /etc/ktx; fail "/etc/ktx is left after purge"; }
installed_here=0
echo "package test: 1 passed, 0 failed"
