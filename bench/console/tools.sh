#!/bin/bash
# The same work with the tools a user would otherwise pick, in the pane it
# runs in: tmux capture-pane into a file for the screen, and bash reading
# the terminal's answer to a position request for the cursor. Medians of
# ROUNDS calls go to the file OUT.
# usage: tools.sh OUT ROUNDS
out=$1
rounds=$2
work=$(dirname "$out")
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.6f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
clear
printf '\033[11;21HSome text on the screen to read back.'
# Timed by bash's own clock ($EPOCHREALTIME): no process is started to read it.
for ((r = 0; r < rounds; r++)); do
  t0=$EPOCHREALTIME; tmux capture-pane -p -t "$TMUX_PANE" >"$work/screen.txt"; t1=$EPOCHREALTIME
  echo "$t0 $t1" >>"$work/read.pairs"
  t0=$EPOCHREALTIME; IFS='[;' read -rs -d R -p $'\033[6n' _ row column; t1=$EPOCHREALTIME
  echo "$t0 $t1" >>"$work/pos.pairs"
done
for what in read pos; do
  awk '{ printf "%.6f\n", $2 - $1 }' "$work/$what.pairs" >"$work/$what.times"
done
{
  echo "read $(median <"$work/read.times")"
  echo "position $(median <"$work/pos.times")"
} >"$out"
