/* The functions are registered before the program starts: registering
   them again, under any library name, answers "already registered" and
   changes nothing; dropping them works as usual. */
fails = 0
fails = fails + 'expect'('query', RxFuncQuery('SysFileTree'), 0)
fails = fails + 'expect'('own name', RxFuncAdd('SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'), 10)
fails = fails + 'expect'('other name', RxFuncAdd('SysFileTree', 'TVNMADEUP', 'SysFileTree'), 10)
fails = fails + 'expect'('other name, lower case', RxFuncAdd('SysLoadFuncs', 'tvnmadeup', 'SysLoadFuncs'), 10)
call SysLoadFuncs
fails = fails + 'expect'('still works', SysMkDir('D:\made'), 0)
/* A function of no module at all is still missing. The library names
   here are made up: no such module exists to be loaded. */
fails = fails + 'expect'('foreign', RxFuncAdd('NoSuchThing', 'TVNNOSUCHMODULE', 'NoSuchThing') <> 0, 1)
fails = fails + 'expect'('foreign not there', RxFuncQuery('NoSuchThing'), 1)

call SysDropFuncs
fails = fails + 'expect'('dropped', RxFuncQuery('SysFileTree'), 1)
fails = fails + 'expect'('back under another name', RxFuncAdd('SysRmDir', 'TVNMADEUP', 'SysRmDir'), 0)
fails = fails + 'expect'('works again', SysRmDir('D:\made'), 0)
fails = fails + 'expect'('only that one', RxFuncQuery('SysMkDir'), 1)
exit 'done'(fails)
