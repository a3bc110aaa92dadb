/* A last argument left out, as this interpreter passes it: it drops
   trailing omitted arguments, so f(a, b, ) arrives as f(a, b). Where the
   last argument may be omitted, the shorter call means the same; other
   counts stay incorrect calls. */
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
fails = 0
file = 'tagged.txt'
call lineout file, 'text'
call lineout file
call SysCreateObject 'KTXFolder', 'Kept', '<KTX_DESKTOP>', 'OBJECTID=<KEPT>'
ini = 'omitted.ini'

/* Each line: the call | its answer | what holds afterwards. The read
   form of SysIni has three arguments, so SysIni(ini, app, key, ) reads:
   a key is deleted only by a value given as '' or DELETE:. */
nl = '0a'x
list = "SysPutEA(file, 'Tag', )|0|\tagged()" || nl ||,
       "SysPutEA(file, 'Tag')|0|\tagged()" || nl ||,
       "SysPutEA(file, 'Tag', '')|0|\tagged()" || nl ||,
       "SysSetObjectData('<KEPT>', )|1|1" || nl ||,
       "SysSetObjectData('<KEPT>')|1|1" || nl ||,
       "SysSetObjectData('<KEPT>', '')|1|1" || nl ||,
       "SysSetObjectData('<NONE>', )|0|1" || nl ||,
       "SysIni(ini, 'App', 'Key', )|value|SysIni(ini, 'App', 'Key') == 'value'" || nl ||,
       "SysIni(ini, 'App', 'Key', '')||SysIni(ini, 'App', 'Key') == 'ERROR:'"
do while list <> ''
  parse var list form '|' answer '|' holds '0a'x list
  call SysPutEA file, 'Tag', 'v'
  call SysIni ini, 'App', 'Key', 'value'
  interpret 'got =' form
  fails = fails + 'expect'(form, got, answer)
  interpret 'kept =' holds
  fails = fails + 'expect'(form': afterwards' holds, kept, 1)
end

/* Counts that stay wrong with the last argument dropped. */
refused = "SysPutEA(file)|SysPutEA(file, , )|SysSetObjectData()|SysSetObjectData(, )"
do while refused <> ''
  parse var refused form '|' refused
  fails = fails + 'expect'(form 'is incorrect', 'raises'(40, form), 1)
end
exit 'done'(fails)

/* Whether the file holds the attribute, as Linux shows it. */
tagged: procedure expose file
  address system 'getfattr -n user.Tag' file '2>/dev/null; true' with output stem shown.
  return shown.0 > 0
