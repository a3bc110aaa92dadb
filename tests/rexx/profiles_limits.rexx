/* Profiles at their limits: a list longer than the query buffer is listed
   whole, a name longer than a profile takes is refused and nothing is
   written, and many profiles one after the other leave the program able
   to open more. */
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
fails = 0

/* 20 keys of 4,000 bytes: a key list of about 80,000 bytes. */
do k = 1 to 20
  call SysIni , 'Wide', right(k, 4000, '0'), 'v'k
end
fails = fails + 'expect'('long list', SysIni(, 'Wide', 'ALL:', 'keys'), '')
fails = fails + 'expect'('all keys', keys.0, 20)
fails = fails + 'expect'('last key', keys.20, right(20, 4000, '0'))

longest = copies('n', 4095)
fails = fails + 'expect'('4095 bytes', SysIni(, longest, 'Key', 'v'), '')
fails = fails + 'expect'('4096 bytes', SysIni(, longest'n', 'Key', 'v'), 'ERROR:')
fails = fails + 'expect'('key of 4096', SysIni(, 'App', longest'n', 'v'), 'ERROR:')
fails = fails + 'expect'('nothing written', SysIni(, 'App', 'ALL:', 'none'), 'ERROR:')
call SysIni , 'ALL:', 'apps'
fails = fails + 'expect'('applications', apps.0 length(apps.2), '2 4095')

/* 50 profiles one after the other, then the user profile. */
do p = 1 to 50
  if SysIni('T:\many'p'.ini', 'App', 'Key', p) \== '' then fails = fails + 1
end
fails = fails + 'expect'('first again', SysIni('T:\many1.ini', 'App', 'Key'), 1)
fails = fails + 'expect'('user after', SysIni(, 'App', 'Key', 'u'), '')
exit 'done'(fails)
