/* The screen functions in a tmux pane of a known size. The checks go to
   the file OUT, since the screen is what is checked; at each "step" the
   program waits for a key while the test looks at the pane.
   usage: screen.rexx OUT ROWS COLUMNS */
parse arg out rows cols
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
fails = 0
cells = rows * cols

fails = fails + check('size', SysTextScreenSize(), rows cols)
call charout , 'some text to clear'
fails = fails + check('clear', SysCls(), '0')
call step 'cleared'

/* Reporting and moving the cursor. */
call SysCurPos 5, 10
call charout , 'HELLO'
fails = fails + check('position after writing', SysCurPos(), '5 15')
fails = fails + check('a move answers the old position', SysCurPos(3, 7), '5 15')
fails = fails + check('position after the move', SysCurPos(), '3 7')
fails = fails + check('leading zero', SysCurPos('02', '004'), '3 7')
fails = fails + check('moved by 02 004', SysCurPos(), '2 4')
bad = 'SysCurPos(1)|SysCurPos(1,2,3)|SysCurPos("",1)|SysCurPos(1,)|SysCurPos(-1,0)|' ||,
      'SysCurPos("+5",0)|SysCurPos(1.5,0)|SysCurPos(" 1",0)|SysCurPos(0,"1 ")|' ||,
      'SysCls(1)|SysCurState("YES")|SysCurState()|SysCurState("O")|SysCurState("ONE")|' ||,
      'SysTextScreenRead(0)|SysTextScreenRead(0,0,-1)|SysTextScreenRead(,0)|' ||,
      'SysTextScreenRead(0,0,1,1)|SysTextScreenSize(1)'
do while bad <> ''
  parse var bad expression '|' bad
  fails = fails + check('incorrect call' expression, 'raises'(40, expression), 1)
end
fails = fails + check('incorrect calls leave the cursor', SysCurPos(), '2 4')

/* Text written at known places, read back. */
call SysCurPos rows - 1, cols - 5
call charout , 'WORLD'
/* Characters outside ASCII, written in UTF-8: those of code page 437 as
   their byte there, others as one '?' a cell, two for a double-width one. */
call SysCurPos 7, 0
call charout , 'a' || 'C3A9'x || 'b' || 'E697A5'x || 'c' || 'E29594E29590E29597'x
fails = fails + check('after a wide character', SysCurPos(), '7 9')
call SysCurPos 0, 0
screen = copies(' ', cells)
screen = overlay('a' || '82'x || 'b??c' || 'C9CDBB'x, screen, 7 * cols + 1)
screen = overlay('HELLO', screen, 5 * cols + 11)
screen = overlay('WORLD', screen, cells - 4)
whole = left(screen, min(cells, 8000))
fails = fails + check('whole screen', SysTextScreenRead(0, 0), whole)
fails = fails + check('length 0', SysTextScreenRead(0, 0, 0), '')
fails = fails + check('length 1', SysTextScreenRead(5, 10, 1), 'H')
fails = fails + check('a word', SysTextScreenRead(5, 10, 5), 'HELLO')
fails = fails + check('outside ASCII', SysTextScreenRead(7, 0, 10), 'a' || '82'x || 'b??c' || 'C9CDBB'x || ' ')
fails = fails + check('length 256', SysTextScreenRead(0, 0, 256), left(screen, 256))
fails = fails + check('length 257', SysTextScreenRead(0, 0, 257), left(screen, 257))
fails = fails + check('over the end of a row', SysTextScreenRead(4, cols - 2, 4 + 11),,
                      substr(screen, 5 * cols - 1, 15))
fails = fails + check('up to the end of the screen', SysTextScreenRead(rows - 1, cols - 5), 'WORLD')
fails = fails + check('more than the screen', SysTextScreenRead(rows - 1, cols - 2, 100), 'LD')
fails = fails + check('a row below the screen', SysTextScreenRead(rows, 0), '')
fails = fails + check('a column right of the screen', SysTextScreenRead(0, cols), '')
fails = fails + check('more than 8000 asked', SysTextScreenRead(0, 0, 70000), whole)

/* The cursor's visibility, as tmux sees it. */
fails = fails + check('cursor off', SysCurState('Off'), '0')
call step 'hidden'
fails = fails + check('cursor on', SysCurState('on'), '0')
call step 'shown'

call lineout out, 'done' fails
exit fails <> 0

step:
  call lineout out, 'step' arg(1)
  call SysGetKey 'NOECHO'
  return

check: procedure expose out
  parse arg label, got, want
  if got == want then return 0
  call lineout out, 'FAIL:' label
  call lineout out, '  got: ' show(got)
  call lineout out, '  want:' show(want)
  return 1

show: procedure
  parse arg text
  if length(text) > 80 then text = left(text, 80)'...('length(text)')'
  if verify(text, xrange('20'x, '7e'x)) = 0 then return "'"text"'"
  return "'"c2x(text)"'x"
