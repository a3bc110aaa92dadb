/* Waits in SysGetKey until it is interrupted; with HIDE, with the cursor
   hidden.
   usage: waitkey.rexx OUT [HIDE] */
parse arg out hide
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
if hide = 'HIDE' then call SysCurState 'OFF'
call lineout out, 'waiting'
call lineout out
k = SysGetKey()
call lineout out, 'returned' c2x(k)
