#!/bin/bash
# SysTextScreenRead(0, 0) of a whole 80x25 pane and SysCurPos(), each the
# median of 20 calls, in a pane of a tmux server of this script's own;
# beside them the same work done with tmux capture-pane and with bash
# reading the terminal's position report. The target is 50 ms a call.
# Both sides run in alternating rounds; the machine may be shared, so the
# figures are medians of the rounds' medians. A third side runs the same
# program under the tavin command, where the screen read answers from the
# screen the host keeps in memory; its row compares that with the read
# through tmux under regina.
#
# usage: bench/console/run.sh [BUILD_DIR] [ROUNDS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-5}
calls=20

work=$(mktemp -d "${TMPDIR:-/tmp}/tavin-bench-console.XXXXXX")
server="tavin-bench-console-$$"
export TMUX_TMPDIR="$work/tmux"
mkdir -p "$TMUX_TMPDIR"
tmx() { tmux -L "$server" -f /dev/null "$@"; }
trap 'tmx kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
unset TMUX TMUX_PANE
export LD_LIBRARY_PATH="$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export LANG=C.UTF-8

# Runs one side in a fresh 80x25 pane and waits for its figures.
run_in_pane() {
  local result=$1
  shift
  rm -f "$result" "$work"/*.times "$work"/*.pairs
  tmx start-server \; set-option -g remain-on-exit on \; \
    new-session -d -s bench -x 80 -y 25 "$@"
  for _ in $(seq 600); do
    [ -s "$result" ] && grep -q '^position' "$result" && break
    grep -q '^error' "$result" 2>/dev/null && { cat "$result"; exit 1; }
    sleep 0.1
  done
  tmx kill-server 2>/dev/null || true
  grep -q '^position' "$result" || { echo "no figures from: $*"; exit 1; }
}

for ((round = 1; round <= rounds; round++)); do
  run_in_pane "$work/ours.$round" regina "$here/calls.rexx" "$work/ours.$round" "$calls"
  run_in_pane "$work/theirs.$round" "$here/tools.sh" "$work/theirs.$round" "$calls"
  run_in_pane "$work/tavin.$round" "$build/tavin/tavin" "$here/calls.rexx" "$work/tavin.$round" \
    "$calls"
done

. "$here/../lib.sh"
side_median() {
  local side=$1 what=$2
  cat "$work/$side".* | awk -v w="$what" '$1 == w { print $2 }' | median_of
}
row() {
  local work_name=$1 what=$2 tool=$3
  local ours theirs
  ours=$(side_median ours "$what")
  theirs=$(side_median theirs "$what")
  printf '| %s | %.4f | %s | %.4f | %.2f | < 0.050 s a call |\n' "$work_name" "$ours" "$tool" \
    "$theirs" "$(ratio "$ours" "$theirs")"
}
echo "medians of $calls calls a round, median of $rounds alternating rounds"
echo '| work | ours (s) | other tool | theirs (s) | ratio | target |'
echo '|---|---|---|---|---|---|'
row "SysTextScreenRead(0, 0), 80x25 tmux pane" read "tmux capture-pane -p > file"
row "SysCurPos(), tmux pane" position "bash read of the position report"
tavin_read=$(side_median tavin read)
regina_read=$(side_median ours read)
printf '| %s | %.6f | %s | %.6f | %.4f | < 0.050 s a call |\n' \
  "SysTextScreenRead(0, 0), 80x25, under tavin (kept screen)" "$tavin_read" \
  "SysTextScreenRead(0, 0) under regina (tmux capture)" "$regina_read" \
  "$(awk -v a="$tavin_read" -v b="$regina_read" 'BEGIN { printf "%.4f", a / b }')"
