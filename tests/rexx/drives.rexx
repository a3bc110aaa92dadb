/* Drive information and drive maps with drives mapped to directories of
   the scratch drive. */
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
fails = 0
parse value SysDriveMap('A:', 'USED') with used
fails = fails + 'expect'('C: and T: in use', used, 'C: T:')
fails = fails + 'expect'('default start C', SysDriveMap(), 'C: T:')
fails = fails + 'expect'('start after C', SysDriveMap('D'), 'T:')
fails = fails + 'expect'('local', SysDriveMap(, 'local'), 'C: T:')
fails = fails + 'expect'('remote', SysDriveMap(, 'REMOTE'), '')
fails = fails + 'expect'('free from X', SysDriveMap('X:', 'FREE'), 'X: Y: Z:')
fails = fails + 'expect'('bad option', 'raises'(40, "SysDriveMap('C:', 'ALL')"), 1)

line = SysDriveInfo('t')
fails = fails + 'expect'('info drive', left(line, 4), 'T:  ')
parse var line drive free total label
fails = fails + 'expect'('free is a number', verify(free, '0123456789'), 0)
fails = fails + 'expect'('total is a number', verify(total, '0123456789'), 0)
/* The total in full, as the file system itself gives it: fragment size
   times blocks. */
address system 'stat -f -c "%S %b"' value('TAVIN_SCRATCH', , 'ENVIRONMENT'),
  with output stem fs.
parse var fs.1 fragment blocks
numeric digits 20
fails = fails + 'expect'('total in full', total, fragment * blocks)
/* 43 characters while both counts fit their 12 columns, wider beyond. */
want = 4 + max(12, length(free)) + 1 + max(12, length(total)) + 1 + 13
fails = fails + 'expect'('info length', length(line), want)
fails = fails + 'expect'('same with colon', subword(SysDriveInfo('T:'), 3), subword(line, 3))
fails = fails + 'expect'('unmapped drive', SysDriveInfo('Q'), '')
fails = fails + 'expect'('three characters', 'raises'(40, "SysDriveInfo('T:\')"), 1)

/* Network drives, by a mount table of our own: N:'s server answers, G:'s
   gives nothing but errors (its directory is a link to itself). */
scratch = value('TAVIN_SCRATCH', , 'ENVIRONMENT')
address system 'mkdir' scratch'/net'
address system 'ln -s gone' scratch'/gone'
table = scratch'/mountinfo'
address system 'cat /proc/self/mountinfo >' table
call lineout table, '900 1 0:99 /' scratch'/net rw - nfs4 server:/a rw'
call lineout table, '901 1 0:98 /' scratch'/gone rw - cifs //server/b rw'
call lineout table
call value 'KTX_MOUNTINFO', table, 'ENVIRONMENT'
call value 'KTX_DRIVES', 'C=/;G='scratch'/gone;N='scratch'/net;T='scratch, 'ENVIRONMENT'
fails = fails + 'expect'('used with network drives', SysDriveMap(), 'C: G: N: T:')
fails = fails + 'expect'('local ones', SysDriveMap(, 'LOCAL'), 'C: T:')
fails = fails + 'expect'('remote ones', SysDriveMap(, 'REMOTE'), 'G: N:')
fails = fails + 'expect'('detached one', SysDriveMap(, 'DETACHED'), 'G:')
fails = fails + 'expect'('from H', SysDriveMap('H', 'REMOTE'), 'N:')
fails = fails + 'expect'('detached has no info', SysDriveInfo('G'), '')
fails = fails + 'expect'('reachable has', length(SysDriveInfo('N')), 43)
exit 'done'(fails)
