/* COUNT objects of CLASS (KTXFolder or KTXProgram) created in 100 folders
   of the desktop, each with an id of its own when the third argument is
   "ids"; prints "create SECONDS". The 100 folders are made first, outside
   the timing, so that every create finds a folder of the same size. */
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
parse arg count class with
do f = 0 to 99
  if \SysCreateObject('KTXFolder', 'Group' f, '<KTX_DESKTOP>', 'OBJECTID=<GROUP' || f || '>') then exit 1
end
setup = ''
if class = 'KTXProgram' then setup = 'EXENAME=/bin/echo;PARAMETERS=a b;'
call time 'R'
do i = 1 to count
  id = ''
  if with = 'ids' then id = 'OBJECTID=<OBJECT' || i || '>'
  if \SysCreateObject(class, 'Object' i, '<GROUP' || i // 100 || '>', setup || id) then exit 1
end
say 'create' time('E')
