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
  call SysFileTree name(form, 'mx\*'), 'dirs', 'DO'
  fails = fails + 'expect'(form 'tree', dirs.0 dirs.1, '1 T:\work\mx\sub')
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
    fails = fails + 'expect'(form 'temp file', files.0 files.1, '1 T:\work\mx\t1')
    fails = fails + 'expect'(form 'delete temp', SysFileDelete(name(form, 'mx\t1')), 0)
  end
  fails = fails + 'expect'(form 'delete', SysFileDelete(name(form, 'mx\y7')), 0)
  fails = fails + 'expect'(form 'gone', stream(root'/work/mx/y7', 'c', 'query exists'), '')
  fails = fails + 'expect'(form 'rmdir below', SysRmDir(name(form, 'mx\sub')), 0)
  fails = fails + 'expect'(form 'rmdir', SysRmDir(name(form, 'mx')), 0)
end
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
