/* Under tavin in a pseudo-terminal of its own, where neither terminal
   library can be loaded: the console works as on a terminal without a
   terminfo entry (tmux-test.sh checks what was written), and no screen is
   kept, so that a screen read outside tmux and the console answers "".
   usage: tavin missing.rexx OUT */
parse arg out
fails = 0
call SysCls
say 'first line'
call SysCurPos 5, 10
call charout , 'here'
fails = fails + 'check'(out, 'no screen kept', SysTextScreenRead(5, 10, 4), '')
call lineout out, 'done' fails
exit fails <> 0
