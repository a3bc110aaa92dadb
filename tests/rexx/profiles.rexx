/* Profiles from a user's program: the user and system profiles, a named
   profile file, values of any bytes and length, listings, deletions. */
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
fails = 0

fails = fails + 'expect'('write', SysIni(, 'MyApp', 'Colour', 'blue'), '')
fails = fails + 'expect'('read', SysIni('user', 'MyApp', 'Colour'), 'blue')
fails = fails + 'expect'('read missing', SysIni(, 'MyApp', 'Size'), 'ERROR:')
fails = fails + 'expect'('system write', SysIni('SYSTEM', 'MyApp', 'Size', '12'), '')
fails = fails + 'expect'('both: user first', SysIni('BOTH', 'MyApp', 'Colour'), 'blue')
fails = fails + 'expect'('both: then system', SysIni('BOTH', 'MyApp', 'Size'), '12')
fails = fails + 'expect'('system by full name', SysIni('t:\system.ini', 'MyApp', 'Size'), '12')

binary = '00'x'abc'd2c(255)'00'x
fails = fails + 'expect'('binary write', SysIni(, 'MyApp', 'Bin', binary), '')
fails = fails + 'expect'('binary read', SysIni(, 'MyApp', 'Bin'), binary)
long = copies('0123456789', 6553)'01234'
fails = fails + 'expect'('65535 bytes', SysIni(, 'MyApp', 'Long', long), '')
fails = fails + 'expect'('65535 bytes back', SysIni(, 'MyApp', 'Long') == long, 1)
fails = fails + 'expect'('257 bytes', SysIni(, 'MyApp', 'Long', left(long, 257)), '')
fails = fails + 'expect'('257 bytes back', length(SysIni(, 'MyApp', 'Long')), 257)

fails = fails + 'expect'('list keys', SysIni(, 'MyApp', 'ALL:', 'keys.'), '')
fails = fails + 'expect'('key count', keys.0, 3)
fails = fails + 'expect'('keys in order', keys.1 keys.2 keys.3, 'Colour Bin Long')
fails = fails + 'expect'('list apps', SysIni('BOTH', 'ALL:', 'apps'), '')
fails = fails + 'expect'('app count', apps.0, 1)

fails = fails + 'expect'('delete key', SysIni(, 'MyApp', 'Bin', 'delete:'), '')
fails = fails + 'expect'('key gone', SysIni(, 'MyApp', 'Bin'), 'ERROR:')
fails = fails + 'expect'('delete app', SysIni(, 'MyApp', 'DELETE:'), '')
fails = fails + 'expect'('app gone', SysIni(, 'MyApp', 'ALL:', 'keys'), 'ERROR:')
fails = fails + 'expect'('no keys', keys.0, 0)
fails = fails + 'expect'('two arguments', 'raises'(40, "SysIni(, 'MyApp')"), 1)

/* A profile of one's own, by host name or relative to the directory. */
fails = fails + 'expect'('named write', SysIni('T:\work\tool.ini', 'Tool', 'Run', '1'), '')
fails = fails + 'expect'('named read', SysIni('tool.INI', 'Tool', 'Run'), '1')
call lineout 'notes.ini', '[Tool]'
call lineout 'notes.ini'
fails = fails + 'expect'('text file refused', SysIni('notes.ini', 'Tool', 'Run', '2'), 'ERROR:')
fails = fails + 'expect'('text file kept', charin('notes.ini', 1, 100), '[Tool]'||'0a'x)
call stream 'notes.ini', 'c', 'close'
exit 'done'(fails)
