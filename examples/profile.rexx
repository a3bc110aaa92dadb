/* Settings kept in the user profile: how often this program has run, and
   when it ran last, read back and listed as any program's entries are.
   Run: regina profile.rexx   (twice) */
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs

runs = SysIni('USER', 'ProfileExample', 'Runs')
if runs = 'ERROR:' then runs = 0
else say 'Last run:' SysIni('USER', 'ProfileExample', 'LastRun')
runs = runs + 1
call SysIni 'USER', 'ProfileExample', 'Runs', runs
call SysIni 'USER', 'ProfileExample', 'LastRun', date() time()
say 'This program has run' runs 'time(s).'

call SysIni 'USER', 'ProfileExample', 'ALL:', 'keys'
say 'Its entries in the user profile:'
do i = 1 to keys.0
  say '  ' keys.i '=' SysIni('USER', 'ProfileExample', keys.i)
end
say 'Applications in the user and the system profile:'
call SysIni 'BOTH', 'ALL:', 'apps'
do i = 1 to apps.0
  say '  ' apps.i
end
call SysDropFuncs
