#!/bin/bash
# End-to-end tests of the console functions on real terminals: REXX
# programs run by the interpreter in panes of a tmux server that this
# script starts for itself (its own socket, its own TMUX_TMPDIR) and kills
# again, typed at with send-keys and read with capture-pane. Nothing here
# depends on the terminal, if any, that the tests themselves run in.
#
# usage: tmux-test.sh MODULE_DIR SCENARIO [TAVIN]
#   SCENARIO: screen, keys, echo, resize, interrupt, noterminal, and with
#   the tavin command: held, kept, missing
set -eu
module_dir=$(cd "$1" && pwd)
scenario=$2
tavin=${3:-}
here=$(cd "$(dirname "$0")" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavin-console.XXXXXX")
server="tavin-console-$$-$scenario"
export TMUX_TMPDIR="$scratch/tmux"
mkdir -p "$TMUX_TMPDIR"
tmx() { tmux -L "$server" -f /dev/null "$@"; }
cleanup() {
  tmx kill-server >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT
# A server of the caller's must not be the one these panes belong to.
unset TMUX TMUX_PANE

tests=$(cd "$here/.." && pwd)
. "$tests/support/scratch-env.sh"
module_env "$module_dir"
export KTX_DRIVES="C=/"
export KTX_USER_INI="$scratch/USER.INI"
export KTX_SYSTEM_INI="$scratch/SYSTEM.INI"
export LANG=C.UTF-8
unset LC_ALL LC_CTYPE LINES COLUMNS
out="$scratch/out"
: >"$out"

regina_command="regina"
if [ "${TAVIN_VALGRIND:-0}" = 1 ]; then
  regina_command="valgrind --quiet --error-limit=no --log-file=$scratch/valgrind.%p.log"
  regina_command="$regina_command --suppressions=$here/../valgrind/valgrind.supp regina"
fi

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Polls until `test` succeeds, for at most `seconds`; a loaded machine
# gets time, a broken program does not hang the test.
wait_until() {
  local seconds=$1
  shift
  local deadline=$(( $(date +%s) + seconds ))
  until "$@"; do
    if [ "$(date +%s)" -ge "$deadline" ]; then return 1; fi
    sleep 0.05
  done
}
has_line() { grep -qx -- "$1" "$out"; }
line_count() { grep -c -- "$1" "$out" || true; }
at_least_lines() { [ "$(line_count "$1")" -ge "$2" ]; }
wait_line() {
  wait_until 30 has_line "$1" || { fail "no line '$1' in the program's output"; show_output; exit 1; }
}
show_output() {
  echo "--- program output:"; cat "$out"
  echo "--- pane:"; tmx capture-pane -p -t main 2>/dev/null || true
}

# Starts a session of the given size running a command (through the
# server's default shell, with the environment of this script).
start() {
  local columns=$1 rows=$2
  shift 2
  # The options are set before the session starts, so that even a program
  # that ends at once leaves its pane to be read.
  tmx start-server \; set-option -g default-terminal tmux-256color \; \
    set-option -g remain-on-exit on \; set-option -g escape-time 0 \; \
    new-session -d -s main -x "$columns" -y "$rows" "$@"
}
# Kills the server and waits until its process is gone: a server started
# while the last one is still ending would reach the ending one through
# the same socket ("server exited unexpectedly").
stop_server() {
  local pid
  pid=$(tmx display-message -p '#{pid}' 2>/dev/null) || pid=
  tmx kill-server
  if [ -n "$pid" ]; then
    wait_until 30 has_ended "$pid" || fail "the tmux server did not end"
  fi
}
pane_shows() { tmx capture-pane -p -t main | grep -q -- "$1"; }
pane_lacks() { ! pane_shows "$1"; }
pane() { tmx display-message -p -t main "$1"; }
keys() { tmx send-keys -t main "$@"; }
# Keys for a program waiting in SysGetKey: sent once the terminal is in
# raw mode, since before that the terminal's own line editing would echo
# them and take Backspace for itself.
press() {
  wait_raw
  keys "$@"
}

# The program's last line "done N": N failed checks, 0 for none.
finish() {
  wait_line_prefix "done "
  local result
  result=$(grep '^done ' "$out" | tail -1)
  if [ "$result" != "done 0" ]; then fail "the program's checks"; fi
  grep '^FAIL\|^  ' "$out" || true
}
wait_line_prefix() {
  wait_until 60 grep -q "^$1" "$out" || { fail "the program did not finish"; show_output; exit 1; }
}
check_valgrind() {
  if [ "${TAVIN_VALGRIND:-0}" = 1 ] && grep -ls 'libtavinlib' "$scratch"/valgrind.*.log; then
    cat "$scratch"/valgrind.*.log
    fail "valgrind found errors in the library"
  fi
}

# The first process whose parent is $1, from /proc (no procps needed).
child_of() {
  local stat
  for stat in /proc/[0-9]*/stat; do
    # The fields after the command's closing parenthesis: state, then parent.
    if [ "$(sed 's/.*) [A-Za-z] \([0-9]*\) .*/\1/' "$stat" 2>/dev/null)" = "$1" ]; then
      basename "$(dirname "$stat")"
      return
    fi
  done
}
# The pane's terminal is in raw mode: the program is waiting in SysGetKey.
pane_is_raw() { stty -a -F "$(pane '#{pane_tty}')" 2>/dev/null | grep -q -- '-icanon'; }
wait_raw() { wait_until 30 pane_is_raw || fail "the terminal never went into raw mode"; }
# Gone, or a zombie that nobody has reaped yet (the tmux server's parent
# is the machine's first process, which may take its time or never).
has_ended() { ! kill -0 "$1" 2>/dev/null || grep -qs '^State:[[:space:]]*Z' "/proc/$1/status"; }
screen_is_blank() { [ -z "$(tmx capture-pane -p -t main | tr -d ' \n')" ]; }
pane_is_of_size() { [ "$(pane '#{pane_width} #{pane_height}')" = "$1" ]; }
cursor_flag_is() { [ "$(pane '#{cursor_flag}')" = "$1" ]; }

scenario_screen() {
  local columns=$1 rows=$2
  start "$columns" "$rows" "$regina_command $here/screen.rexx $out $rows $columns"
  wait_line "step cleared"
  screen_is_blank || fail "$columns x $rows: the screen is not blank after SysCls"
  [ "$(pane '#{cursor_y} #{cursor_x}')" = "0 0" ] || fail "$columns x $rows: the cursor is not at 0 0 after SysCls"
  press x
  wait_line "step hidden"
  cursor_flag_is 0 || fail "$columns x $rows: the cursor is not hidden"
  press x
  wait_line "step shown"
  cursor_flag_is 1 || fail "$columns x $rows: the cursor is not shown"
  press x
  finish
  stop_server
  : >"$out"
}

# A result longer than the interpreter's buffer with no block to be had
# for it: "2"; one that fits needs no block.
scenario_long_read() {
  start 80 25 "env KTX_FAULTS=DosAllocMem=8 $regina_command $here/longread.rexx $out"
  finish
  has_line "short 256" || fail "a read of 256 needs no block of its own"
  has_line "long 2" || fail "a read of 257 without a block is not '2'"
  stop_server
  : >"$out"
}

# Each key is sent alone and its line awaited before the next, so that an
# Escape is never read together with the key after it.
scenario_keys() {
  start 80 25 "$regina_command $here/keys.rexx $out"
  wait_line "ready"
  local n=0
  while read -r key want; do
    [ -n "$key" ] || continue
    press "$key"
    n=$((n + 1))
    wait_until 30 at_least_lines '^key ' "$n" || { fail "no answer for $key"; show_output; exit 1; }
    got=$(grep '^key ' "$out" | sed -n "${n}p")
    [ "$got" = "key $want" ] || fail "$key: got '$got', want 'key $want'"
  done <<'KEYS'
a 61
A 41
Enter 0D
BSpace 08
Escape 1B
Tab 09
C-a 01
Up E0 48
Down E0 50
Left E0 4B
Right E0 4D
Home E0 47
End E0 4F
PPage E0 49
NPage E0 51
IC E0 52
DC E0 53
F1 00 3B
F5 00 3F
F10 00 44
F11 00 85
F12 00 86
M-a 00 1E
M-x 00 2D
M-1 00 78
C-Left E0 73
C-Right E0 74
C-Up E0 8D
C-Home E0 77
C-DC E0 93
M-Up 00 98
S-F1 00 54
C-F12 00 8A
M-F4 00 6B
BTab 00 0F
KEYS
  press q
  finish
}

scenario_echo() {
  start 80 25 "$regina_command $here/echo.rexx $out"
  wait_line "ready"
  # Each key once the bytes before it have been read (an extended key is
  # read as two), so that none comes between two reads.
  local key reads
  for key in a:1 b:2 Up:4 Down:6 F1:8; do
    reads=${key#*:}
    press "${key%:*}"
    wait_until 30 at_least_lines '^read ' "$reads" ||
      { fail "${key%:*} was not read"; show_output; exit 1; }
  done
  # Escape alone, then "c" in a read of its own.
  press Escape
  wait_line "step escape"
  press c
  wait_line "step echoed"
  local top
  top=$(tmx capture-pane -p -t main | head -1 | sed 's/ *$//')
  # E0 is alpha in code page 437, 0x50 is P, Escape a left arrow.
  [ "$top" = "aααP←c" ] || fail "echo: the top line is '$top', want 'aααP←c'"
  press x
  finish
}

scenario_resize() {
  start 80 25 "$regina_command $here/resize.rexx $out"
  wait_line "size 25 80"
  tmx resize-window -t main -x 100 -y 30
  wait_until 30 pane_is_of_size "100 30" || fail "tmux did not resize"
  press x
  wait_line "size 30 100"
  finish
}

# The pane's terminal modes after the program ended, read by stty in the
# same pane.
terminal_modes() {
  rm -f "$scratch/stty"
  keys "stty -a >$scratch/stty.part; mv $scratch/stty.part $scratch/stty" Enter
  wait_until 30 test -s "$scratch/stty" || { fail "stty did not run"; show_output; exit 1; }
  tr ' ;' '\n\n' <"$scratch/stty" | grep -x -- '-\?icanon\|-\?echo' | tr '\n' ' '
}

scenario_interrupt() {
  start 80 25 "env PS1='$ ' sh"
  # Ctrl-C while waiting, the cursor hidden: the interpreter's halt, the
  # modes restored and the cursor shown again.
  keys "$regina_command $here/waitkey.rexx $out HIDE" Enter
  wait_line "waiting"
  wait_raw
  cursor_flag_is 0 || fail "the cursor was not hidden"
  keys C-c
  wait_until 30 pane_shows 'Error 4 ' || fail "Ctrl-C did not interrupt the program"
  has_line "returned " && fail "SysGetKey returned after Ctrl-C instead of halting"
  cursor_flag_is 1 || fail "after Ctrl-C the cursor is still hidden"
  modes=$(terminal_modes)
  [ "$modes" = "icanon echo " ] || fail "after Ctrl-C the terminal modes are '$modes'"

  # SIGTERM while waiting.
  : >"$out"
  keys "$regina_command $here/waitkey.rexx $out" Enter
  wait_line "waiting"
  wait_raw
  local shell_pid child
  shell_pid=$(pane '#{pane_pid}')
  child=$(child_of "$shell_pid")
  [ -n "$child" ] || { fail "no program below the pane's shell"; exit 1; }
  kill -TERM "$child"
  wait_until 30 has_ended "$child" || fail "SIGTERM did not end the program"
  modes=$(terminal_modes)
  [ "$modes" = "icanon echo " ] || fail "after SIGTERM the terminal modes are '$modes'"

  # Ctrl-\ and Ctrl-Z while waiting are keys, as on the PC.
  local key
  for key in 'C-\' C-z; do
    : >"$out"
    keys "$regina_command $here/waitkey.rexx $out" Enter
    wait_line "waiting"
    wait_raw
    keys "$key"
    wait_until 30 grep -q '^returned ' "$out" || fail "$key ended or stopped the read"
    has_line "returned $([ "$key" = C-z ] && echo 1A || echo 1C)" || fail "$key: $(cat "$out")"
  done

  # A stop signal while waiting: the shell's modes while stopped, and the
  # key read (in raw mode, so without a line end) once it is continued.
  # Valgrind keeps a program from being stopped, so not under valgrind.
  [ "${TAVIN_VALGRIND:-0}" = 1 ] && return
  : >"$out"
  keys "$regina_command $here/waitkey.rexx $out" Enter
  wait_line "waiting"
  wait_raw
  shell_pid=$(pane '#{pane_pid}')
  child=$(child_of "$shell_pid")
  kill -TSTP "$child"
  wait_until 30 pane_shows 'Stopped' || fail "SIGTSTP did not stop the program"
  modes=$(terminal_modes)
  [ "$modes" = "icanon echo " ] || fail "while stopped the terminal modes are '$modes'"
  keys fg Enter
  press k
  wait_until 30 has_line "returned 6B" || fail "no key read after the program was continued"
}

# No terminal at all: a new session (setsid) has no controlling terminal,
# standard input is a pipe or /dev/null and standard output a file.
scenario_noterminal() {
  local log="$scratch/noterminal.txt" started
  started=$(date +%s)
  printf 'ab' | timeout 60 setsid -w $regina_command "$here/noterminal.rexx" 25 80 >"$log" 2>&1 ||
    fail "no terminal: $(cat "$log")"
  LINES=40 COLUMNS=100 timeout 60 setsid -w $regina_command "$here/noterminal.rexx" 40 100 \
    </dev/null >"$log.2" 2>&1 && fail "no terminal, /dev/null: 'ab' was read from nowhere"
  grep -q "FAIL: first byte" "$log.2" || fail "no terminal, /dev/null: $(cat "$log.2")"
  grep -q "FAIL: size" "$log.2" && fail "no terminal: LINES and COLUMNS not used: $(cat "$log.2")"
  if grep -q "$(printf '\033')" "$log" "$log.2"; then fail "an escape sequence went into the pipe"; fi
  [ $(( $(date +%s) - started )) -lt 20 ] || fail "without a terminal the functions took too long"
  # The program's own words and nothing else: no echo, no sequences.
  [ "$(cat "$log")" = "all checks passed" ] || fail "no terminal: $(od -c "$log" | head -20)"
  # What PULL read ahead from the pipe into the interpreter's stream is
  # the next key.
  local got
  got=$(printf 'yes\nY' | timeout 60 setsid -w $regina_command "$here/pulled.rexx" 2>&1) ||
    fail "no terminal, after PULL: $got"
  [ "$got" = "YES Y|" ] || fail "no terminal, after PULL: '$got', want 'YES Y|'"
}

# Under tavin: keys typed during a sleep wait unechoed and come in full; a
# PULL and a LINEIN are edited by the host; a command and the shell after
# the end get the user's mode; a stop between calls gives it back too.
scenario_held() {
  start 80 25 "env PS1='$ ' sh"
  keys "$tavin $here/held.rexx $out" Enter
  wait_line "step sleeping"
  keys a b BSpace c
  wait_line "keys 61 62 08 63"
  # Nothing typed was drawn: the screen holds what the program wrote.
  wait_until 30 pane_shows 'Name?' || fail "no prompt"
  [ "$(tmx capture-pane -p -t main | tr -d ' \n')" = "Name?" ] ||
    fail "keys typed ahead were echoed: $(tmx capture-pane -p -t main | head -3)"
  keys j o x BSpace Left e Enter
  wait_line "pulled JEO"
  pane_shows 'Name? jeo' || fail "the line's echo: $(tmx capture-pane -p -t main | head -3)"
  wait_line "step linein"
  # Escape alone, not as Alt with the next key: the next is typed once
  # the Escape has cleared the line, which it does only when read alone.
  keys x y z
  wait_until 30 pane_shows 'xyz' || fail "the line's echo: $(tmx capture-pane -p -t main | head -3)"
  keys Escape
  wait_until 30 pane_lacks 'xyz' || fail "Escape did not clear the line"
  keys a b c Home DC End d Enter
  wait_line "linein bcd"
  wait_line "step stopping"
  grep -q -- ' icanon ' "$out.stty" && grep -q -- ' echo ' "$out.stty" ||
    fail "the command did not get the user's mode: $(cat "$out.stty")"
  if [ "${TAVIN_VALGRIND:-0}" != 1 ]; then
    keys C-z
    wait_until 30 pane_shows 'Stopped' || fail "Ctrl-Z did not stop the program"
    modes=$(terminal_modes)
    [ "$modes" = "icanon echo " ] || fail "while stopped the terminal modes are '$modes'"
    cursor_flag_is 1 || fail "while stopped the cursor is still hidden"
    keys fg Enter
    wait_until 30 cursor_flag_is 0 || fail "continued, the cursor is not hidden again"
  fi
  press k
  wait_line "continued 6B"
  # Ctrl-D on an empty line ends the input, as in the user's own mode.
  keys o n e Enter
  wait_line "read 1 one"
  if [ "${TAVIN_VALGRIND:-0}" != 1 ]; then
    # Ctrl-Z in a line read suspends, as in any line a Linux program reads.
    # Read first: a stop key flushes what the terminal has not handed on.
    keys t
    wait_until 30 pane_shows '^t$' || fail "the line's echo: $(tmx capture-pane -p -t main | tail -3)"
    keys C-z
    wait_until 30 pane_shows 'Stopped' || fail "Ctrl-Z did not stop the program in a line read"
    keys fg Enter
    wait_raw
    keys w o Enter
  else
    keys t w o Enter
  fi
  wait_line "read 2 two"
  keys C-d
  wait_line "input ended after 3"
  finish
  modes=$(terminal_modes)
  [ "$modes" = "icanon echo " ] || fail "after the end the terminal modes are '$modes'"
  cursor_flag_is 1 || fail "after the end the cursor is still hidden"

  # Killed between two calls, while held: the user's mode all the same.
  : >"$out"
  keys "$tavin $here/held.rexx $out" Enter
  wait_line "step sleeping"
  local shell_pid child
  shell_pid=$(pane '#{pane_pid}')
  child=$(child_of "$shell_pid")
  [ -n "$child" ] || { fail "no program below the pane's shell"; exit 1; }
  pane_is_raw || fail "the terminal is not held during the sleep"
  kill -TERM "$child"
  wait_until 30 has_ended "$child" || fail "SIGTERM did not end the program"
  modes=$(terminal_modes)
  [ "$modes" = "icanon echo " ] || fail "after SIGTERM the terminal modes are '$modes'"

  # Ctrl-C in a read, the cursor hidden: the halt, the user's mode, the
  # cursor shown.
  : >"$out"
  keys "$tavin $here/waitkey.rexx $out HIDE" Enter
  wait_line "waiting"
  wait_raw
  keys C-c
  wait_until 30 pane_shows 'Error 4 ' || fail "Ctrl-C did not interrupt the program under tavin"
  cursor_flag_is 1 || fail "under tavin the cursor is still hidden after Ctrl-C"
  modes=$(terminal_modes)
  [ "$modes" = "icanon echo " ] || fail "under tavin after Ctrl-C the terminal modes are '$modes'"
}

# Under tavin in a plain pseudo-terminal (script), no tmux: screen reads
# answer from the screen the host keeps.
scenario_kept() {
  local log="$scratch/kept.txt"
  { sleep 1; printf 'x'; sleep 0.5; printf '\033'; sleep 2; } |
    timeout 60 script -qec "stty rows 25 cols 80; $tavin $here/kept.rexx $out" /dev/null \
    >"$log" 2>&1 || fail "kept: $(cat "$log")"
  finish
}

# Under tavin in a plain pseudo-terminal, with neither terminal library
# loadable (an empty file of each soname first on the library path): one
# line on standard error for each, the ECMA-48 forms with their parameters
# put in, no screen kept.
scenario_missing() {
  local log="$scratch/missing.txt" fake="$scratch/fake" soname
  mkdir -p "$fake"
  : >"$fake/libtinfo.so.6"
  : >"$fake/libvterm.so.0"
  TERM=xterm-256color timeout 60 script -qec \
    "LD_LIBRARY_PATH=$fake:$LD_LIBRARY_PATH $tavin $here/missing.rexx $out" /dev/null \
    >"$log" 2>&1 || fail "missing: $(cat "$log")"
  finish
  for soname in libtinfo.so.6 libvterm.so.0; do
    [ "$(grep -c "^tavinlib: $soname cannot be loaded" "$log")" = 1 ] ||
      fail "missing: not one line for $soname: $(cat -v "$log")"
  done
  grep -qF "$(printf '\033[H\033[2J')" "$log" || fail "missing: no clear: $(cat -v "$log")"
  grep -qF "$(printf '\033[6;11Hhere')" "$log" || fail "missing: no position: $(cat -v "$log")"
}

case "$scenario" in
  screen)
    scenario_screen 80 25
    scenario_long_read
    scenario_screen 132 43
    scenario_screen 200 50 ;;
  keys) scenario_keys ;;
  echo) scenario_echo ;;
  resize) scenario_resize ;;
  interrupt) scenario_interrupt ;;
  noterminal) scenario_noterminal ;;
  held) scenario_held ;;
  kept) scenario_kept ;;
  missing) scenario_missing ;;
  *) echo "unknown scenario $scenario"; exit 2 ;;
esac
check_valgrind
if [ "$failures" -ne 0 ]; then
  show_output
  exit 1
fi
echo "console $scenario: all checks passed"
