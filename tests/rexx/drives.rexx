/* Drive information and drive maps with drives mapped to directories of
   the scratch drive. */
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
fails = 0
parse value SysDriveMap('A:', 'USED') with used
fails = fails + 'expect'('C: and T: in use', used, 'C: T:')
fails = fails + 'expect'('default start C', SysDriveMap(), 'C: T:')
fails = fails + 'expect'('start after C', SysDriveMap('D'), 'T:')
fails = fails + 'expect'('local', SysDriveMap(, 'local'), 'C: T:')
fails = fails + 'expect'('remote', SysDriveMap(, 'REMOTE'), '')
fails = fails + 'expect'('free from X', SysDriveMap('X:', 'FREE'), 'X: Y: Z:')
fails = fails + 'expect'('bad option', 'raises'(40, "SysDriveMap('C:', 'ALL')"), 1)

line = SysDriveInfo('t')
fails = fails + 'expect'('info length', length(line), 43)
fails = fails + 'expect'('info drive', left(line, 4), 'T:  ')
parse var line drive free total label
fails = fails + 'expect'('free is a number', verify(free, '0123456789'), 0)
fails = fails + 'expect'('total is a number', verify(total, '0123456789'), 0)
fails = fails + 'expect'('same with colon', subword(SysDriveInfo('T:'), 3), subword(line, 3))
fails = fails + 'expect'('unmapped drive', SysDriveInfo('Q'), '')
fails = fails + 'expect'('three characters', 'raises'(40, "SysDriveInfo('T:\')"), 1)
exit 'done'(fails)
