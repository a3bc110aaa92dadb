/* Puts a program object for one of your REXX scripts on the desktop and
   in the desktop's application menu, started in a terminal in the
   script's own directory; with --remove, takes both away again.
   Run: regina desktop.rexx hello.rexx
        regina desktop.rexx hello.rexx --remove */
parse arg script '--'option
script = strip(script)
if script = '' then do
  say 'usage: desktop.rexx SCRIPT [--remove]'
  exit 2
end
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs

full = stream(script, 'c', 'query exists')
if full = '' then do
  say script 'is no file'
  exit 2
end
name = filespec('name', full)
title = left(name, max(1, lastpos('.', name) - 1))
/* One id for each place, made from the script's name, so that a second
   run finds the objects of the first. */
id = translate(title, '__', ' <>')
places = '<KTX_DESKTOP> <KTX_PROGRAMS>'

if translate(strip(option)) = 'REMOVE' then do
  do i = 1 to words(places)
    object = '<REXX_'id'_'i'>'
    if SysDestroyObject(object) then say 'Removed' title 'from' word(places, i)
    else say 'No' title 'in' word(places, i)
  end
  exit 0
end

directory = left(full, length(full) - length(name) - 1)
do i = 1 to words(places)
  setup = 'EXENAME='escape(full)';STARTUPDIR='escape(directory)';TERMINAL=YES;' ,
          || 'OBJECTID=<REXX_'id'_'i'>'
  /* U: a second run brings an object up to date instead of failing. */
  if SysCreateObject('KTXProgram', title, word(places, i), setup, 'U') then
    say 'Put' title 'in' word(places, i)
  else
    say 'Could not put' title 'in' word(places, i)
end
exit 0

/* A value for a setup string: ";" and "^" taken literally. */
escape: procedure
  parse arg text
  out = ''
  do i = 1 to length(text)
    c = substr(text, i, 1)
    if c = ';' | c = '^' then out = out'^'
    out = out || c
  end
  return out
