#!/bin/sh
# Measures how much of the library a fuzzing corpus reaches: builds the
# fuzzing target with clang's source-based coverage into
# build-fuzz-coverage/, runs every input of the corpus through it once and
# prints the line coverage of each folder of the library (the report by
# file is kept in build-fuzz-coverage/coverage.txt, and the profile in
# coverage.profdata, for `llvm-cov-14 show` to mark the lines reached).
#
# usage: fuzz-coverage.sh [CORPUS_DIR...]
#   default: the seed corpus tests/fuzz/corpus/, and build-fuzz/corpus/
#   (what fuzz.sh runs found) when it is there.
# TAVIN_JOBS sets the build's parallel jobs (default 4).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz-coverage"
jobs=${TAVIN_JOBS:-4}
if [ $# -eq 0 ]; then
  set -- "$root/tests/fuzz/corpus"
  [ -d "$root/build-fuzz/corpus" ] && set -- "$@" "$root/build-fuzz/corpus"
fi

"$root/scripts/setup.sh"
coverage="-fprofile-instr-generate -fcoverage-mapping"
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 \
  -DTAVIN_FUZZ=ON -DTAVIN_TESTS=OFF -DCMAKE_CXX_FLAGS="$coverage" \
  -DCMAKE_EXE_LINKER_FLAGS="$coverage" >/dev/null
cmake --build "$build" -j "$jobs" --target tavin_fuzz >/dev/null

# The target becomes nobody and may write only beneath its working
# directory, TMPDIR and the corpus directories, so it runs in a work
# directory of its own that holds a copy of every input.
work=$(mktemp -d "${TMPDIR:-/tmp}/tavin-fuzz-coverage.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp" "$work/inputs" "$work/profiles"
cp "$build/tests/fuzz/tavin_fuzz" "$work/tavin_fuzz"
cp -r "$build/tests/fuzz/messages" "$work/messages"
n=0
for dir in "$@"; do
  for input in "$dir"/*; do
    [ -f "$input" ] || continue
    n=$((n + 1))
    cp "$input" "$work/inputs/$n"
  done
done
chmod 755 "$work"
# The profile's file is made when the program starts, so the program starts
# as nobody (as root it would make the file as root and then, as nobody,
# fail to write it).
as_nobody=
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody "$work"
  as_nobody="setpriv --reuid=65534 --regid=65534 --clear-groups"
fi
cd "$work"
# -runs=0 runs each input of the corpus once and fuzzes nothing.
TMPDIR="$work/tmp" LLVM_PROFILE_FILE="$work/profiles/%p.profraw" \
  setsid $as_nobody "$work/tavin_fuzz" -runs=0 -timeout=20 -rss_limit_mb=4096 \
  "$work/inputs" </dev/null >"$work/run.log" 2>&1 || {
  cat "$work/run.log" >&2
  echo "the coverage run failed" >&2
  exit 1
}
llvm-profdata-14 merge -sparse -o "$work/merged.profdata" "$work"/profiles/*.profraw
cp "$work/merged.profdata" "$build/coverage.profdata"
llvm-cov-14 report "$work/tavin_fuzz" -instr-profile="$work/merged.profdata" \
  -ignore-filename-regex='/tests/' >"$build/coverage.txt"

echo "line coverage of $n inputs, by folder:"
# Headers appear under the build's include links (include/LAYER/...),
# which lead back to the source folders.
awk '
  $1 ~ /\.(cpp|h)$/ && NF >= 13 {
    file = $1; sub(/^.*\/include\/[^\/]*\//, "", file)
    folder = file; sub("/[^/]*$", "", folder)
    lines[folder] += $8; missed[folder] += $9
    all += $8; allmissed += $9
  }
  END {
    for (f in lines) {
      printf "%-22s %6d lines %5.1f%%\n", f, lines[f],
             lines[f] ? 100 * (lines[f] - missed[f]) / lines[f] : 100
    }
    printf "%-22s %6d lines %5.1f%%\n", "(all)", all,
           all ? 100 * (all - allmissed) / all : 100
  }' "$build/coverage.txt" | sort
echo "by file: $build/coverage.txt"
