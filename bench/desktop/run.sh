#!/bin/sh
# Desktop benchmark: COUNT program objects created in the menu through
# SysCreateObject under the interpreter, then destroyed through
# SysDestroyObject, against a Python script that writes the same entries
# as carefully (temporary name, fsync, rename) and removes them. Each side
# starts from an empty XDG data home of a scratch directory; the sides take
# turns over several rounds, and the medians are compared.
#
# Our side does more than the script: it checks every value, looks for an
# object that exists, keeps the user profile's ids in order and answers a
# handle, so the ratio includes that bookkeeping.
#
# Then the cost of ids: IDS_COUNT folders, and as many program entries,
# created with an id each against the same created without ids, in 100
# folders made beforehand (bench/desktop/ids.rexx). The sides take turns,
# each round from an empty desktop and profile, and the medians are
# compared; an id must cost the same whether it is the 10th or the
# 10,000th.
#
# Last, the case rule in a folder that keeps growing: ONE_COUNT folders
# created one after another in ONE folder (bench/desktop/one_folder.rexx),
# titled with letters (each create asks whether an entry differing only in
# case is there) against titles of digits alone (never looked for in
# another case). Each create must cost the same in a folder of 10 entries
# or 10,000.
#
# usage: bench/desktop/run.sh [BUILD_DIR [COUNT [ROUNDS [IDS_COUNT [ONE_COUNT]]]]]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
count=${2:-2000}
rounds=${3:-7}
ids_count=${4:-10000}
one_count=${5:-5000}
. "$root/bench/lib.sh"
bench_build "$build"
build=$(cd "$build" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavin-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export LD_LIBRARY_PATH="$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export KTX_DRIVES="C=/;T=$scratch"
export KTX_USER_INI="$scratch/USER.INI"
export HOME="$scratch/home"
export XDG_CONFIG_HOME="$scratch/config"
export XDG_DATA_HOME="$scratch/data"
export TZ=UTC LC_ALL=C
mkdir -p "$HOME"
cd "$scratch"

round=1
while [ "$round" -le "$rounds" ]; do
  rm -rf "$XDG_DATA_HOME" "$scratch"/USER.INI*
  regina "$root/bench/desktop/create.rexx" "$count" | sed 's/^/ours /'
  rm -rf "$XDG_DATA_HOME"
  python3 "$root/bench/desktop/create.py" "$count" | sed 's/^/python /'
  round=$((round + 1))
done >"$scratch/times"

median() {  # side phase
  awk -v side="$1" -v phase="$2" '$1 == side && $2 == phase { print $3 }' "$scratch/times" |
    median_of
}
for phase in create destroy; do
  awk -v phase="$phase" -v count="$count" -v ours="$(median ours "$phase")" \
      -v theirs="$(median python "$phase")" 'BEGIN {
    printf "| %s %d program entries | %.3f | python3 (tempfile, fsync, rename) | %.3f | %.2f | <= 2.0 |\n",
           phase, count, ours, theirs, ours / theirs
  }'
done

# The ids rows on tmpfs where there is one: on ext4, a directory made
# right after 10,000 were removed costs whatever the inode allocator's
# search for free inodes takes, which varies from run to run by more than
# the ids cost.
ids_scratch=$scratch/ids
[ -w /dev/shm ] && ids_scratch=$(mktemp -d /dev/shm/tavin-bench.XXXXXX)
trap 'rm -rf "$scratch" "$ids_scratch"' EXIT
mkdir -p "$ids_scratch/home"
export KTX_DRIVES="C=/;T=$ids_scratch" KTX_USER_INI="$ids_scratch/USER.INI"
export HOME="$ids_scratch/home" XDG_CONFIG_HOME="$ids_scratch/config"
export XDG_DATA_HOME="$ids_scratch/data"
# value SIDE WHAT: the median of the rounds' WHAT figures of SIDE in the
# file $rounds_of, where each line is "SIDE WHAT SECONDS".
value() {
  awk -v side="$1" -v what="$2" '$1 == side && $2 == what { print $3 }' "$rounds_of" | median_of
}
for class in KTXFolder KTXProgram; do
  round=1
  while [ "$round" -le "$rounds" ]; do
    # Which side goes first changes every round.
    if [ $((round % 2)) -eq 1 ]; then sides="none ids"; else sides="ids none"; fi
    for with in $sides; do
      rm -rf "$HOME/Desktop" "$ids_scratch"/USER.INI*
      regina "$root/bench/desktop/ids.rexx" "$ids_count" "$class" "$with" | sed "s/^/$with /"
    done
    round=$((round + 1))
  done >"$scratch/ids-$class"
  rounds_of="$scratch/ids-$class"
  awk -v class="$class" -v count="$ids_count" -v ours="$(value ids create)" \
      -v theirs="$(value none create)" -v ours_last="$(value ids last)" \
      -v theirs_last="$(value none last)" 'BEGIN {
    printf "| create %d %s objects, each with an id | %.3f | the same without ids | %.3f | %.2f | <= 1.5 |\n",
           count, class, ours, theirs, ours / theirs
    printf "| the last 1000 of them, with %d ids there | %.3f | the last 1000 without ids | %.3f | %.2f | <= 1.5 |\n",
           count - 1000, ours_last, theirs_last, ours_last / theirs_last
  }'
done

round=1
while [ "$round" -le "$rounds" ]; do
  if [ $((round % 2)) -eq 1 ]; then sides="letters digits"; else sides="digits letters"; fi
  for titles in $sides; do
    rm -rf "$HOME/Desktop" "$ids_scratch"/USER.INI*
    regina "$root/bench/desktop/one_folder.rexx" "$one_count" "$titles" | sed "s/^/$titles /"
  done
  round=$((round + 1))
done >"$scratch/one-folder"
rounds_of="$scratch/one-folder"
awk -v count="$one_count" -v ours="$(value letters create)" -v theirs="$(value digits create)" \
    -v ours_last="$(value letters last)" -v ours_first="$(value letters first)" 'BEGIN {
  printf "| create %d folders in one folder, titles with letters | %.3f | titles of digits alone | %.3f | %.2f | <= 1.5 |\n",
         count, ours, theirs, ours / theirs
  printf "| the last 1000 of them | %.3f | the first 1000 | %.3f | %.2f | <= 1.5 |\n",
         ours_last, ours_first, ours_last / ours_first
}'
