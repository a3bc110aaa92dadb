/* Under tavin: the terminal held between calls, lines read with the
   host's editing, and the terminal as the user left it for a command.
   The test types at each "step".
   usage: tavin held.rexx OUT */
parse arg out
fails = 0
call SysCls
call lineout out, 'step sleeping'
call SysSleep 1
k = ''
do 4
  k = k c2x(SysGetKey('NOECHO'))
end
call lineout out, 'keys' strip(k)
call charout , 'Name? '
pull name
call lineout out, 'pulled' name
call lineout out, 'step linein'
line = linein()
call lineout out, 'linein' line
/* A command gets the terminal in the user's own mode. */
address system 'stty -a >' out'.stty'
/* Hidden while stopped and continued: shown for the shell, hidden again. */
call SysCurState 'OFF'
call lineout out, 'step stopping'
call SysSleep 2
call lineout out, 'continued' c2x(SysGetKey('NOECHO'))
/* Lines until the user ends the input (Ctrl-D). */
n = 0
do while lines() > 0
  line = linein()
  n = n + 1
  call lineout out, 'read' n line
end
call lineout out, 'input ended after' n
call lineout out, 'done' fails
