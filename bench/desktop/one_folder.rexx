/* COUNT folders created in one folder of the desktop, titled "Object N"
   or, when the second argument is "digits", "N" (a title without a letter
   is never looked for in another case); prints "create SECONDS", then
   "first SECONDS" and "last SECONDS", the times of the first and the last
   1,000 creates. */
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
parse arg count titles
if \SysCreateObject('KTXFolder', 'Filled', '<KTX_DESKTOP>', 'OBJECTID=<FILLED>') then exit 1
prefix = 'Object '
if titles = 'digits' then prefix = ''
call time 'R'
first = 0
last = 0
do i = 1 to count
  if \SysCreateObject('KTXFolder', prefix || i, '<FILLED>', '', 'F') then exit 1
  if i = 1000 then first = time('E')
  if i = count - 1000 then last = time('E')
end
total = time('E')
say 'create' total
say 'first' first
say 'last' total - last
