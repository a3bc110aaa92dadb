/* The profile benchmark's comparison of the user profile with a named
   one: COUNT keys written to each, then read in blocks of 1,000 that take
   turns between the two profiles, in one process, so that the load of the
   machine falls on both alike. Prints the seconds of all reads of each. */
parse arg count
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
if RxFuncQuery('SysLoadFuncs') then do
  say 'TAVINLIB cannot be loaded'
  exit 1
end
call SysLoadFuncs
do i = 1 to count
  if SysIni(, 'Bench', 'K'i, 'value number' i) \== '' then exit 1
  if SysIni('T:\NAMED.INI', 'Bench', 'K'i, 'value number' i) \== '' then exit 1
end
user = 0
named = 0
do first = 1 to count by 1000
  last = min(first + 999, count)
  call time 'R'
  do i = first to last
    if SysIni(, 'Bench', 'K'i) \== 'value number' i then exit 1
  end
  user = user + time('R')
  do i = first to last
    if SysIni('T:\NAMED.INI', 'Bench', 'K'i) \== 'value number' i then exit 1
  end
  named = named + time('R')
end
say 'alternate-user-read' user
say 'alternate-named-read' named
