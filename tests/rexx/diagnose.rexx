/* TAVIN_DIAGNOSE=1: each incorrect call writes one line to standard error
   naming the function and the rule it broke; without the setting nothing
   is written. The program runs itself as a child, once with the setting
   and once without, its standard error in a file, and compares. */
parse arg role
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs

/* Each incorrect call and the line it gives; a valid call between them
   writes nothing. */
calls.1 = "SysFileTree('*', 'found', 'X')"
lines.1 = "SysFileTree: option letter 'X' is not one of B, D, F, L, O, S, T"
calls.2 = "SysCls('a')"
lines.2 = "SysCls: takes no arguments, not 1"
calls.3 = "SysCurState('BLINK')"
lines.3 = "SysCurState: the cursor state 'BLINK' is neither ON nor OFF"
calls.4 = "SysDriveInfo('12')"
lines.4 = "SysDriveInfo: the drive '12' is not a letter A-Z, alone or with a colon"
calls.5 = "SysSleep('-1')"
lines.5 = "SysSleep: the seconds '-1' are not a whole number of 0 or more"
calls.6 = "SysIni(, 'App')"
lines.6 = "SysIni: the application alone is no request: name a key, ALL: or DELETE:"
calls.7 = "SysGetEA('file', 'name', '')"
lines.7 = "SysGetEA: the variable name (argument 3) is empty"
calls.8 = "SysFileTree('*', copies('s', 300))"
lines.8 = "SysFileTree: the stem name '"copies('s', 40)"...' is longer than 249 bytes"
calls.9 = "SysFileTree('*', 'found', 'F', '+-', '*****+')"
lines.9 = "SysFileTree: the attribute mask '*****+' is longer than 5 characters"
calls.10 = "SysWaitNamedPipe('\PIPE\X', 'soon')"
lines.10 = "SysWaitNamedPipe: the timeout 'soon' is not a whole number of -1 or more"
calls.11 = "SysFileTree('*', 'found', '')"
lines.11 = "SysFileTree: the option string (argument 3) is empty"
calls.12 = "SysLinuxName('')"
lines.12 = "SysLinuxName: the name (argument 1) is empty"
calls.13 = "SysHostName('')"
lines.13 = "SysHostName: the name (argument 1) is empty"
calls.0 = 13

if role = 'child' then do
  do i = 1 to calls.0
    if \'raises'(40, calls.i) then say 'not an incorrect call:' calls.i
    x = SysSleep(0)  /* valid: no line */
  end
  exit 0
end

fails = 0
here = directory()
me = parse_source()
diagnosed = here'/diagnosed.txt'
quiet = here'/quiet.txt'

call value 'TAVIN_DIAGNOSE', '1', 'ENVIRONMENT'
address system 'regina' me 'child 2>' || diagnosed
fails = fails + 'expect'('child with TAVIN_DIAGNOSE=1', rc, 0)
do i = 1 to calls.0
  fails = fails + 'expect'('line for' calls.i, linein(diagnosed), lines.i)
end
fails = fails + 'expect'('nothing more written', lines(diagnosed), 0)
call stream diagnosed, 'C', 'CLOSE'

/* Any other value is off, an empty one too. */
settings = '0 yes -'
do w = 1 to words(settings)
  setting = word(settings, w)
  if setting = '-' then setting = ''
  call value 'TAVIN_DIAGNOSE', setting, 'ENVIRONMENT'
  address system 'regina' me 'child 2>' || quiet
  fails = fails + 'expect'('child with TAVIN_DIAGNOSE='setting, rc, 0)
  fails = fails + 'expect'('nothing written with TAVIN_DIAGNOSE='setting, chars(quiet), 0)
  call stream quiet, 'C', 'CLOSE'
end
exit 'done'(fails)

parse_source: procedure
  parse source . . file
  return file
