/* Under tavin in a pseudo-terminal of its own (no tmux, no console): the
   screen read back from what the host keeps, after SAY and after the
   library's own output.
   usage: tavin kept.rexx OUT */
parse arg out
fails = 0
/* The terminal libraries are loaded at their first use, not at the start:
   the emulator at the first byte written to the terminal, terminfo at the
   first console call that sends the terminal a capability. */
fails = fails + 'check'(out, 'loaded at the start', TerminalLibraries(), 'tinfo 0 vterm 0')
say
fails = fails + 'check'(out, 'loaded after SAY', TerminalLibraries(), 'tinfo 0 vterm 1')
call SysCls
fails = fails + 'check'(out, 'loaded after SysCls', TerminalLibraries(), 'tinfo 1 vterm 1')
say 'first line'
fails = fails + 'check'(out, 'after SAY', SysTextScreenRead(0, 0, 12), 'first line  ')
call charout , 'box ' || 'E29594E29590'x
fails = fails + 'check'(out, 'CHAROUT in UTF-8', SysTextScreenRead(1, 0, 6), 'box ' || 'C9CD'x)
call SysCurPos 5, 10
call charout , 'here'
fails = fails + 'check'(out, 'at the position', SysTextScreenRead(5, 10, 4), 'here')
call SysCls
fails = fails + 'check'(out, 'cleared', SysTextScreenRead(0, 0, 12), copies(' ', 12))
call SysCurPos 2, 3
k = SysGetKey()
fails = fails + 'check'(out, 'the key read', k, 'x')
fails = fails + 'check'(out, 'its echo', SysTextScreenRead(2, 3, 2), 'x ')
k = SysGetKey()
fails = fails + 'check'(out, 'Escape echoed as its glyph', SysTextScreenRead(2, 3, 3), 'x' || '1B'x || ' ')
parse value SysTextScreenSize() with rows cols
fails = fails + 'check'(out, 'the whole screen', length(SysTextScreenRead(0, 0)), rows * cols)
/* The kept screen follows the terminal's size. */
address system 'stty rows 30 cols 70'
fails = fails + 'check'(out, 'the new size', SysTextScreenSize(), '30 70')
fails = fails + 'check'(out, 'the whole resized screen', length(SysTextScreenRead(0, 0)), 2100)
fails = fails + 'check'(out, 'the last row', SysTextScreenRead(29, 0), copies(' ', 70))
call lineout out, 'done' fails
exit fails <> 0

/* Which of the terminal libraries this process has mapped. */
TerminalLibraries: procedure
  maps = '/proc/self/maps'
  tinfo = 0
  vterm = 0
  do forever
    line = linein(maps)
    if stream(maps, 'S') <> 'READY' then leave
    if pos('/libtinfo.so', line) > 0 then tinfo = 1
    if pos('/libvterm.so', line) > 0 then vterm = 1
  end
  call stream maps, 'C', 'CLOSE'
  return 'tinfo' tinfo 'vterm' vterm
