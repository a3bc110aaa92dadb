/* COUNT objects of CLASS (KTXFolder or KTXProgram) created in 100 folders
   of the desktop, each with an id of its own when the third argument is
   "ids"; prints "create SECONDS", then "first SECONDS" and "last SECONDS",
   the times of the first and the last 1,000 creates. The 100 folders are made first, outside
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
first = 0
last = 0
do i = 1 to count
  id = ''
  if with = 'ids' then id = 'OBJECTID=<OBJECT' || i || '>'
  if \SysCreateObject(class, 'Object' i, '<GROUP' || i // 100 || '>', setup || id) then exit 1
  if i = 1000 then first = time('E')
  if i = count - 1000 then last = time('E')
end
total = time('E')
say 'create' total
say 'first' first
say 'last' total - last
