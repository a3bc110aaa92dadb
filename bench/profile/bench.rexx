/* The profile benchmark's library side: COUNT writes, then COUNT reads,
   of distinct keys through SysIni, in the profile PROFILE (empty: the
   user profile). Prints the seconds of each phase. */
parse arg count profile
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
if RxFuncQuery('SysLoadFuncs') then do
  say 'TAVINLIB cannot be loaded'
  exit 1
end
call SysLoadFuncs
call time 'R'
do i = 1 to count
  if SysIni(profile, 'Bench', 'K'i, 'value number' i) \== '' then exit 1
end
say 'sysini-write' time('E')
call time 'R'
do i = 1 to count
  if SysIni(profile, 'Bench', 'K'i) \== 'value number' i then exit 1
end
say 'sysini-read' time('E')
