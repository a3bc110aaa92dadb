/* N program objects created in the menu, then destroyed again; prints
   "create SECONDS" and "destroy SECONDS". */
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
parse arg count
call time 'R'
do i = 1 to count
  if \SysCreateObject('KTXProgram', 'Program' i, '<KTX_PROGRAMS>', ,
                      'EXENAME=/bin/echo;PARAMETERS="a b" c' i) then exit 1
end
say 'create' time('E')
menu = value('XDG_DATA_HOME', , 'ENVIRONMENT')'/applications/'
call time 'R'
do i = 1 to count
  if \SysDestroyObject(menu'Program' i'.desktop') then exit 1
end
say 'destroy' time('E')
