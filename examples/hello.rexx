/* A first look at TAVINLIB: load the functions, then list what the
   current directory holds and how this host reports itself. */
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs

say 'TAVINLIB is loaded.'
if RxFuncQuery('SysFileTree') = 0 then say 'SysFileTree is ready.'

call SysDropFuncs
