/* lookup.rexx NUMBER FILE OUT: writes message NUMBER of FILE to OUT. */
parse arg number file out
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
call charout out, SysGetMessage(number, file)
call charout out
