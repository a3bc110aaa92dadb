/* The screen size before and after the pane is resized.
   usage: resize.rexx OUT */
parse arg out
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
call lineout out, 'size' SysTextScreenSize()
call SysGetKey 'NOECHO'
call lineout out, 'size' SysTextScreenSize()
call lineout out, 'done 0'
