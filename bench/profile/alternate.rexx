/* The profile benchmark's comparison of the user profile with a named
   one: COUNT keys written to each, then read in blocks of 1,000 that take
   turns between the two profiles (and in which of them goes first), in one
   process, so that the load of the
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
  /* Which of the two reads its block first changes from block to block. */
  if first // 2000 = 1 then do
    user = user + ReadBlock('', first, last)
    named = named + ReadBlock('T:\NAMED.INI', first, last)
  end
  else do
    named = named + ReadBlock('T:\NAMED.INI', first, last)
    user = user + ReadBlock('', first, last)
  end
end
say 'alternate-user-read' user
say 'alternate-named-read' named
exit 0

/* The seconds that reading keys FIRST to LAST of PROFILE takes. */
ReadBlock: procedure
  parse arg profile, first, last
  call time 'R'
  do i = first to last
    if SysIni(profile, 'Bench', 'K'i) \== 'value number' i then exit 1
  end
  return time('R')
