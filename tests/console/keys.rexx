/* Reports each key as hex, both bytes of an extended key on one line,
   into the file OUT, until "q".
   usage: keys.rexx OUT */
parse arg out
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
call lineout out, 'ready'
do forever
  k = SysGetKey('NOECHO')
  if k == 'q' then leave
  code = c2x(k)
  if k == '00'x | k == 'E0'x then code = code c2x(SysGetKey('NOECHO'))
  call lineout out, 'key' code
end
call lineout out, 'done 0'
