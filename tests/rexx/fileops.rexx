/* Deleting files, making and removing directories, searching a path and
   making temporary file names, as a user's program does them. */
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
fails = 0

/* Directories and files, by their return codes. */
fails = fails + 'expect'('mkdir', SysMkDir('Reports'), '0')
fails = fails + 'expect'('mkdir again, other case', SysMkDir('REPORTS'), '5')
fails = fails + 'expect'('mkdir below a missing one', SysMkDir('none\deeper'), '3')
call touch 'Reports\week1.txt'
fails = fails + 'expect'('rmdir not empty', SysRmDir('reports'), '145')
fails = fails + 'expect'('delete a file', SysFileDelete('reports/WEEK1.TXT'), '0')
fails = fails + 'expect'('file is gone', stream('Reports/week1.txt', 'c', 'query exists'), '')
fails = fails + 'expect'('delete it again', SysFileDelete('Reports\week1.txt'), '2')
fails = fails + 'expect'('delete a directory', SysFileDelete('Reports'), '5')
fails = fails + 'expect'('rmdir', SysRmDir('Reports'), '0')
fails = fails + 'expect'('rmdir again', SysRmDir('Reports'), '3')
fails = fails + 'expect'('rmdir the current directory', SysRmDir('.'), '16')
fails = fails + 'expect'('delete with a wildcard', SysFileDelete('*.txt'), '123')
fails = fails + 'expect'('delete without argument', 'raises'(40, 'SysFileDelete()'), 1)
fails = fails + 'expect'('mkdir with two arguments', 'raises'(40, "SysMkDir('a', 'b')"), 1)

/* Searching the directories of an environment variable. */
call SysMkDir 'Tools'
call touch 'Tools\Build.CMD'
call value 'TAVIN_TOOLS', 'T:\work\Missing;T:\work\Tools', 'ENVIRONMENT'
fails = fails + 'expect'('search path', SysSearchPath('TAVIN_TOOLS', 'build.cmd'), 'T:\work\Tools\Build.CMD')
fails = fails + 'expect'('search path, absent file', SysSearchPath('TAVIN_TOOLS', 'none.cmd'), '')
fails = fails + 'expect'('search path, no variable', SysSearchPath('TAVIN_NO_SUCH', 'build.cmd'), '')
call value 'TAVIN_TOOLS', '/nowhere:'value('TAVIN_SCRATCH', , 'ENVIRONMENT')'/work/Tools', 'ENVIRONMENT'
fails = fails + 'expect'('search a Linux path list', SysSearchPath('TAVIN_TOOLS', 'Build.cmd'), value('TAVIN_SCRATCH', , 'ENVIRONMENT')'/work/Tools/Build.CMD')
fails = fails + 'expect'('search path, empty name', 'raises'(40, "SysSearchPath('TAVIN_TOOLS', '')"), 1)

/* Temporary names, with the clock fixed. */
call value 'KTX_CLOCK', '12:34:56.78', 'ENVIRONMENT'
fails = fails + 'expect'('three placeholders at 12:34:56.78', SysTempFileName('tmp???.dat'), 'tmp471.dat')
fails = fails + 'expect'('own filter character', SysTempFileName('a*b*c*', '*'), 'a4b7c1')
call touch 'tmp471.dat'
fails = fails + 'expect'('the next number when taken', SysTempFileName('tmp???.dat'), 'tmp472.dat')
call value 'KTX_CLOCK', '00:00:00.00', 'ENVIRONMENT'
fails = fails + 'expect'('midnight starts at 1', SysTempFileName('Tools\t?'), 'Tools\t1')
do i = 0 to 9
  call touch 'Tools\t'i
end
fails = fails + 'expect'('every name taken', SysTempFileName('Tools\t?'), '')
fails = fails + 'expect'('missing directory', SysTempFileName('Nowhere\t?'), '')
fails = fails + 'expect'('no placeholder', SysTempFileName('plain.tmp'), '')
fails = fails + 'expect'('six placeholders', SysTempFileName('??????'), '')
long = copies('./', 150)'x?'
fails = fails + 'expect'('template longer than 256', SysTempFileName(long), copies('./', 150)'x1')
fails = fails + 'expect'('template of 513 bytes', 'raises'(40, "SysTempFileName(copies('?', 513))"), 1)
fails = fails + 'expect'('filter of two bytes', 'raises'(40, "SysTempFileName('a?', '??')"), 1)
fails = fails + 'expect'('empty filter', 'raises'(40, "SysTempFileName('a?', '')"), 1)
exit 'done'(fails)

/* The interpreter's own streams take Linux names. */
touch: procedure
  parse arg name
  name = translate(name, '/', '\')
  call charout name, 'x'
  call stream name, 'c', 'close'
  return
