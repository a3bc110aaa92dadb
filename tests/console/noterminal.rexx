/* Every console function without a terminal: standard input is the
   pipe "ab", standard output a file, and there is no controlling
   terminal. Each answers at once and writes nothing into the file but
   what the program says. */
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
parse arg rows cols
fails = 0
fails = fails + 'expect'('size', SysTextScreenSize(), rows cols)
fails = fails + 'expect'('clear', SysCls(), '0')
fails = fails + 'expect'('position', SysCurPos(), '0 0')
fails = fails + 'expect'('move', SysCurPos(5, 10), '0 0')
fails = fails + 'expect'('the position last set', SysCurPos(), '5 10')
/* Off the screen the mode reports: nothing moves, nothing is kept. */
fails = fails + 'expect'('move off the screen', SysCurPos(100, 100), '5 10')
fails = fails + 'expect'('the position kept', SysCurPos(), '5 10')
fails = fails + 'expect'('the last row and column', SysCurPos(rows - 1, cols - 1), '5 10')
fails = fails + 'expect'('moved to the corner', SysCurPos(5, 10), rows - 1 cols - 1)
fails = fails + 'expect'('cursor off', SysCurState('OFF'), '0')
fails = fails + 'expect'('cursor on', SysCurState('ON'), '0')
fails = fails + 'expect'('nothing to read', SysTextScreenRead(0, 0), '')
fails = fails + 'expect'('first byte', SysGetKey('NOECHO'), 'a')
fails = fails + 'expect'('second byte, echo on', SysGetKey(), 'b')
fails = fails + 'expect'('end of input', SysGetKey(), '')
fails = fails + 'expect'('still the end', SysGetKey('NOECHO'), '')
exit 'done'(fails)
