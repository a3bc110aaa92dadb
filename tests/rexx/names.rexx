/* Every function reads "\" and "/" alike in every name, a Linux path
   included: one table of forms of the same names through each of them. */
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
fails = 0
root = value('TAVIN_SCRATCH', , 'ENVIRONMENT')
call value 'KTX_CLOCK', '00:00:00.00', 'ENVIRONMENT'

forms = 'host slashes mixed backslashes'
do f = 1 to words(forms)
  form = word(forms, f)
  fails = fails + 'expect'(form 'mkdir', SysMkDir(name(form, 'mx')), 0)
  fails = fails + 'expect'(form 'mkdir below', SysMkDir(name(form, 'mx\sub')), 0)
  /* Names come back in the form they were written: a Linux path gives
     Linux paths, with "/" only. */
  if form = 'host' then answer = 'T:\work\mx\'
  else answer = root'/work/mx/'
  call SysFileTree name(form, 'mx\*'), 'dirs', 'DO'
  fails = fails + 'expect'(form 'tree', dirs.0 dirs.1, '1' answer'sub')
  call lineout root'/work/mx/y7', 'a needle here'
  call lineout root'/work/mx/y7'
  call SysFileSearch 'NEEDLE', name(form, 'mx\y7'), 'hits.'
  fails = fails + 'expect'(form 'search', hits.0 hits.1, '1 a needle here')
  fails = fails + 'expect'(form 'put EA', SysPutEA(name(form, 'mx\y7'), 'Tag', form), 0)
  fails = fails + 'expect'(form 'get EA', SysGetEA(name(form, 'mx\y7'), 'TAG', 'tag'), 0)
  fails = fails + 'expect'(form 'EA value', tag, form)
  /* The name handed back makes the file where the functions look. */
  temp = SysTempFileName(name(form, 'mx\t?'))
  if form = 'host' then
    fails = fails + 'expect'(form 'temp name', temp, 'T:\work\mx\t1')
  else
    fails = fails + 'expect'(form 'temp name', temp, root'/work/mx/t1')
  if left(temp, 1) = '/' then do
    call lineout temp, 'x'
    call lineout temp
    call SysFileTree name(form, 'mx\T*'), 'files', 'FO'
    fails = fails + 'expect'(form 'temp file', files.0 files.1, '1' answer't1')
    fails = fails + 'expect'(form 'delete temp', SysFileDelete(name(form, 'mx\t1')), 0)
  end
  fails = fails + 'expect'(form 'delete', SysFileDelete(name(form, 'mx\y7')), 0)
  fails = fails + 'expect'(form 'gone', stream(root'/work/mx/y7', 'c', 'query exists'), '')
  fails = fails + 'expect'(form 'rmdir below', SysRmDir(name(form, 'mx\sub')), 0)
  fails = fails + 'expect'(form 'rmdir', SysRmDir(name(form, 'mx')), 0)
end

/* Blanks at the end of a host name's components are dropped, as a name
   taken apart with PARSE often has them; a Linux path keeps them. */
fails = fails + 'expect'('blank mkdir', SysMkDir('blanks '), 0)
call SysFileTree 'blank*', 'b', 'DO'
fails = fails + 'expect'('blank dir made', b.0 b.1, '1 T:\work\blanks')
call lineout root'/work/blanks/r.txt', 'x'
call lineout root'/work/blanks/r.txt'
fails = fails + 'expect'('blank put EA', SysPutEA('blanks\r.txt ', 'Tag', 'v'), 0)
call SysFileTree 'blanks  \*.txt ', 'b', 'FO'
fails = fails + 'expect'('blank tree', b.0 b.1, '1 T:\work\blanks\r.txt')
fails = fails + 'expect'('blank linux delete', SysFileDelete(root'/work/blanks/r.txt '), 2)
fails = fails + 'expect'('blank delete', SysFileDelete('blanks \r.txt '), 0)
fails = fails + 'expect'('blank rmdir', SysRmDir('blanks '), 0)

/* Linux paths as REXX's own stream functions take them, and the PATH. */
call SysFileTree '/etc/host*', 'etc', 'FO'
ok = etc.0 > 0
do i = 1 to etc.0
  ok = ok & left(etc.i, 9) = '/etc/host'
end
fails = fails + 'expect'('etc names', ok, 1)
found = SysSearchPath('PATH', 'regina')
fails = fails + 'expect'('regina on the PATH', left(found, 1) (stream(found, 'c', 'query exists') = found), '/ 1')

/* A Linux path outside every drive is nameable, by the case rule, and is
   answered as a Linux path; a host name still gives host names. */
call value 'KTX_DRIVES', 'T='root'/work', 'ENVIRONMENT'
out = root'/Outside'
fails = fails + 'expect'('outside mkdir', SysMkDir(out), 0)
fails = fails + 'expect'('outside mkdir below', SysMkDir(root'/OUTSIDE/Sub'), 0)
call lineout out'/Sub/Notes.txt', 'a needle outside'
call lineout out'/Sub/Notes.txt'
call SysFileTree root'/outside/*', 'o', 'BSO'
fails = fails + 'expect'('outside tree', o.0 o.1 o.2, '2' out'/Sub' out'/Sub/Notes.txt')
call SysFileTree root'/outside/sub/*.TXT', 'o', 'FL'
fails = fails + 'expect'('outside line', substr(o.1, 34), 'A----  'out'/Sub/Notes.txt')
call SysFileSearch 'NEEDLE', root'/outside/sub/notes.TXT', 'hits.'
fails = fails + 'expect'('outside search', hits.0 hits.1, '1 a needle outside')
fails = fails + 'expect'('outside EA', SysPutEA(out'/Sub/notes.txt', 'Tag', 'v'), 0)
fails = fails + 'expect'('outside search path', SysSearchPath('TAVIN_OUT', 'NOTES.TXT'), '')
call value 'TAVIN_OUT', root'/nowhere:'out'/SUB', 'ENVIRONMENT'
fails = fails + 'expect'('outside search path', SysSearchPath('TAVIN_OUT', 'NOTES.TXT'), out'/Sub/Notes.txt')
fails = fails + 'expect'('outside temp', SysTempFileName(root'/outside/sub\n?'), root'/outside/sub/n1')
call lineout root'/work/here.x', 'x'
call lineout root'/work/here.x'
call SysFileTree '\*.X', 'h', 'FO'
fails = fails + 'expect'('host tree', h.0 h.1, '1 T:\here.x')
call SysFileDelete 'here.x'
/* A desktop location there, and an object named by the case rule. */
fails = fails + 'expect'('outside location', SysCreateObject('KTXFolder', 'Far', root'/outside/sub', ''), 1)
fails = fails + 'expect'('outside object', SysDestroyObject(root'/OUTSIDE/SUB/far'), 1)
fails = fails + 'expect'('outside delete', SysFileDelete(out'/Sub/Notes.txt'), 0)
fails = fails + 'expect'('outside rmdir', SysRmDir(out'/sub'), 0)
fails = fails + 'expect'('outside rmdir top', SysRmDir(out), 0)
exit 'done'(fails)

/* The name `relative` (written with "\") below the work directory. */
name: procedure expose root
  parse arg form, relative
  select
    when form = 'host' then return 'T:\work\'relative
    when form = 'slashes' then return root'/work/'translate(relative, '/', '\')
    when form = 'mixed' then return root'/work\'relative
    otherwise return '/'translate(substr(root, 2), '\', '/')'\work\'relative
  end
