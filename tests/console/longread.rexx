/* A long screen read when no block can be had for the result.
   usage: longread.rexx OUT, run with DosAllocMem made to fail */
parse arg out
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
call lineout out, 'short' length(SysTextScreenRead(0, 0, 256))
call lineout out, 'long' SysTextScreenRead(0, 0, 257)
call lineout out, 'done 0'
