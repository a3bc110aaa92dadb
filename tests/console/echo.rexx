/* The echo of SysGetKey: each byte echoed, or not, by the option of the
   call that returns it, extended keys' lead bytes in code page 437.
   Each byte read is reported ("read XX"): the test types the next key
   only then, while the terminal is in the read's mode again, since
   between two reads it is in the user's own mode, which echoes.
   usage: echo.rexx OUT */
parse arg out
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
fails = 0
call SysCls
call lineout out, 'ready'
fails = fails + 'check'(out, 'a, echoed', key(), 'a')
fails = fails + 'check'(out, 'b, not echoed', key('noecho'), 'b')
fails = fails + 'check'(out, 'Up: lead byte, echoed', key('Echo'), 'E0'x)
fails = fails + 'check'(out, 'Up: scan code, not echoed', key('NOECHO'), '48'x)
fails = fails + 'check'(out, 'Down: lead byte', key(), 'E0'x)
/* A rejected call leaves the held scan code for the next one. */
fails = fails + 'check'(out, 'a bad option', 'raises'(40, "SysGetKey('YES')"), 1)
fails = fails + 'check'(out, 'an empty option', 'raises'(40, "SysGetKey('')"), 1)
fails = fails + 'check'(out, 'two options', 'raises'(40, "SysGetKey('ECHO', 'x')"), 1)
fails = fails + 'check'(out, 'Down: scan code, echoed', key(), '50'x)
fails = fails + 'check'(out, 'F1: a zero byte', key('NOECHO'), '00'x)
fails = fails + 'check'(out, 'F1: scan code', key('NOECHO'), '3B'x)
/* An echoed Escape is a glyph, never a command: then "c" would reset the
   terminal. What was echoed reads back in code page 437. */
fails = fails + 'check'(out, 'Escape, echoed', key(), '1B'x)
call lineout out, 'step escape'
fails = fails + 'check'(out, 'c, echoed', key(), 'c')
fails = fails + 'check'(out, 'the echo read back', SysTextScreenRead(0, 0, 7),,
                      'a' || 'E0E0'x || 'P' || '1B'x || 'c ')
/* The test reads the screen while the program waits. */
call lineout out, 'step echoed'
call SysGetKey 'NOECHO'
call lineout out, 'done' fails
exit fails <> 0

/* key([option]): SysGetKey with the option, if any, reported. */
key: procedure expose out
  if arg(1, 'E') then k = SysGetKey(arg(1))
  else k = SysGetKey()
  call lineout out, 'read' c2x(k)
  return k
