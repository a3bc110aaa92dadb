/* SysLinuxName and SysHostName under plain regina: the names the library
   hands back, turned into Linux paths, work in REXX's own file functions
   and in commands, and come back as the same host names. */
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
fails = 0
root = value('TAVIN_SCRATCH', , 'ENVIRONMENT')
call SysMkDir 'T:\Names'
call lineout root'/Names/One.Txt', 'first'
call lineout root'/Names/One.Txt'
call lineout root'/Names/two.TXT', 'second'
call lineout root'/Names/two.TXT'

call SysFileTree 'T:\NAMES\*', 'f', 'FO'
fails = fails + 'expect'('listed', f.0, 2)
do i = 1 to f.0
  path = SysLinuxName(f.i)
  fails = fails + 'expect'(f.i 'is a Linux path', left(path, length(root) + 1), root'/')
  fails = fails + 'expect'(f.i 'read', linein(path) <> '', 1)
  call stream path, 'c', 'close'
  /* Every component in its case on disk. */
  fails = fails + 'expect'(f.i 'back', SysHostName(path), 'T:\Names\'filespec('n', f.i))
end
/* In another case, and for a file still to be made. */
fails = fails + 'expect'('case', SysLinuxName('t:\names\ONE.TXT'), root'/Names/One.Txt')
new = SysLinuxName('T:\NAMES\Copy.txt')
fails = fails + 'expect'('new', new, root'/Names/Copy.txt')
address system 'cp' SysLinuxName('T:\NAMES\ONE.TXT') new
fails = fails + 'expect'('command', rc, 0)
fails = fails + 'expect'('copied', linein(new), 'first')
fails = fails + 'expect'('no drive', SysLinuxName('Q:\X'), '')
fails = fails + 'expect'('no argument', 'raises'(40, 'SysLinuxName()'), 1)
fails = fails + 'expect'('two arguments', 'raises'(40, "SysHostName('/', '/')"), 1)
exit 'done'(fails)
