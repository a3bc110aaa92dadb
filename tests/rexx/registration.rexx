/* Loading and dropping the library as a user's program does. */
names = 'SysCls SysCurpos SysCurState SysDriveInfo SysDriveMap',
        'SysDropFuncs SysFileDelete SysFileSearch SysFileTree SysGetKey',
        'SysGetMessage SysIni SysLoadFuncs SysMkDir SysKTXVer SysRmDir',
        'SysSearchPath SysSleep SysTempFileName SysTextScreenRead',
        'SysTextScreenSize SysGetEA SysPutEA SysWaitNamedPipe SysSetIcon',
        'SysRegisterObjectClass SysDeregisterObjectClass SysCreateObject',
        'SysQueryClassList SysDestroyObject SysSetObjectData',
        'SysLinuxName SysHostName'
/* The largest argument count of each function, in the order above. */
maxargs = '0 2 1 1 2 0 1 4 5 1 11 4 0 1 0 1 2 1 2 3 0 3 3 2 2 2 1 5 1 1 2 1 1'

fails = 0
fails = fails + 'expect'('RxFuncAdd', RxFuncAdd('SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'), 0)
fails = fails + 'expect'('SysLoadFuncs result', SysLoadFuncs(), '')
do i = 1 to words(names)
  fails = fails + 'expect'(word(names, i) 'registered', RxFuncQuery(word(names, i)), 0)
end
fails = fails + 'expect'('second SysLoadFuncs', SysLoadFuncs(), '')
fails = fails + 'expect'('SysLoadFuncs with an argument', 'raises'(40, "SysLoadFuncs('x')"), 1)

/* One argument over the maximum is an incorrect call, for every function. */
do i = 1 to words(names)
  name = word(names, i)
  args = copies("'1',", word(maxargs, i)) || "'1'"
  fails = fails + 'expect'(name 'with' word(maxargs, i) + 1 'arguments', 'raises'(40, name'('args')'), 1)
end

fails = fails + 'expect'('SysDropFuncs result', SysDropFuncs(), '')
do i = 1 to words(names)
  fails = fails + 'expect'(word(names, i) 'dropped', RxFuncQuery(word(names, i)), 1)
end
exit 'done'(fails)
