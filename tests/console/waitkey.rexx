/* Waits in SysGetKey until it is interrupted.
   usage: waitkey.rexx OUT */
parse arg out
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
call lineout out, 'waiting'
call lineout out
k = SysGetKey()
call lineout out, 'returned' c2x(k)
