/* Extended attributes from a REXX program: values byte for byte, and the
   same attributes as the Linux tools show them. */
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
fails = 0
file = 'notes.txt'
call lineout file, 'some text'
call lineout file

values = 'plain' '00'x 'a'||'00'x||'b' xrange('00'x, 'ff'x) copies('xyz', 1000) ,
         'FDFF'x || '0500'x || 'hello'
do i = 1 to words(values)
  value = word(values, i)
  fails = fails + 'expect'('put' i, SysPutEA(file, 'Sample', value), 0)
  drop ea.val
  fails = fails + 'expect'('get' i, SysGetEA(file, 'SAMPLE', 'ea.val'), 0)
  fails = fails + 'expect'('value' i, ea.val, value)
end

/* Written here, shown by getfattr as user.NAME. */
call SysPutEA file, 'Author', 'Ann'
address system 'getfattr --only-values -n user.Author' file with output stem shown.
fails = fails + 'expect'('getfattr sees it', shown.1, 'Ann')
/* Set by setfattr, read here with the name in another case. */
address system 'setfattr -n user.Subject -v 0x41004243' file
fails = fails + 'expect'('set by setfattr', SysGetEA(file, 'subject', 'subj'), 0)
fails = fails + 'expect'('its bytes', c2x(subj), '41004243')

/* An empty value removes the attribute; reading it then gives ''. */
fails = fails + 'expect'('remove', SysPutEA(file, 'Author', ''), 0)
address system 'getfattr -n user.Author' file '2>/dev/null' with output stem shown.
fails = fails + 'expect'('removed for Linux too', shown.0, 0)
fails = fails + 'expect'('absent reads', SysGetEA(file, 'Author', 'a'), 0)
fails = fails + 'expect'('as empty', a, '')

/* Failures are results. */
fails = fails + 'expect'('missing file', SysGetEA('nothere.txt', 'X', 'v'), 2)
fails = fails + 'expect'('name too long', SysPutEA(file, copies('n', 256), 'v'), 254)
fails = fails + 'expect'('value too long', SysPutEA(file, 'N', copies('v', 65536)), 255)
fails = fails + 'expect'('no value', 'raises'(40, "SysGetEA(file, 'X')"), 1)
fails = fails + 'expect'('empty variable', 'raises'(40, "SysGetEA(file, 'X', '')"), 1)
exit 'done'(fails)
