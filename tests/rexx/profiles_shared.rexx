/* Eight programs writing into one profile at the same time: every key
   each of them wrote is there afterwards. The program starts its own
   writers: called with 'writer N' it writes 1,000 keys of application PN. */
parse arg mode n
parse source . . me
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
if mode = 'writer' then do
  do k = 1 to 1000
    if SysIni('T:\SHARED.INI', 'P'n, 'K'k, 'P'n':K'k) \== '' then exit 1
  end
  exit 0
end

fails = 0
command = ''
do n = 1 to 8
  command = command 'regina "'me'" writer' n '& '
end
address system command 'wait'
fails = fails + 'expect'('applications', SysIni('T:\SHARED.INI', 'ALL:', 'apps'), '')
fails = fails + 'expect'('application count', apps.0, 8)
lost = 0
do n = 1 to 8
  call SysIni 'T:\SHARED.INI', 'P'n, 'ALL:', 'keys'
  if keys.0 \= 1000 then lost = lost + 1000 - keys.0
  do k = 1 to 1000
    if SysIni('T:\SHARED.INI', 'P'n, 'K'k) \== 'P'n':K'k then lost = lost + 1
  end
end
fails = fails + 'expect'('keys lost', lost, 0)
exit 'done'(fails)
