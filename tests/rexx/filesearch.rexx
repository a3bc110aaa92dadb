/* Searching text files as a user's program does. */
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
fails = 0
crlf = '0d0a'x

/* A Linux text file, a file from the original host, and a mixed one. */
call write 'unix.txt', 'alpha' || '0a'x || 'Beta abc' || '0a'x || 'xABCx' || '0a'x || 'gamma' || '0a'x
call write 'dos.txt', 'alpha' || crlf || 'Beta abc' || crlf || 'xABCx' || crlf
call write 'mixed.txt', 'one abc' || '0d'x || 'two' || '0a'x || 'three ABC' || crlf || 'four abc'
call write 'empty.txt', ''

/* Options: line numbers, case, both, and letters that mean nothing. */
cases = 'unix.txt||Beta abc;xABCx/' ||,
        'unix.txt|N|2 Beta abc;3 xABCx/' ||,
        'unix.txt|c|Beta abc/' ||,
        'unix.txt|Cn|2 Beta abc/' ||,
        'unix.txt|xyz|Beta abc;xABCx/' ||,
        'dos.txt|n|2 Beta abc;3 xABCx/' ||,
        'mixed.txt|N|1 one abc;3 three ABC;4 four abc/'
do while cases <> ''
  parse var cases file '|' options '|' want '/' cases
  drop found.
  if options == '' then rc = SysFileSearch('abc', file, 'found.')
  else rc = SysFileSearch('abc', file, 'found.', options)
  fails = fails + 'expect'(file options 'result', rc, 0)
  fails = fails + 'expect'(file options 'lines', joined(), want)
end

/* A file read in chunks: 1000 lines of 82 bytes, the word on every 100th
   in changing case; line 800 runs across the first chunk's end. */
big = ''
do i = 1 to 1000
  mark = copies('-', 6)
  if i // 100 = 0 then mark = word('needle Needle NEEDLE', i // 300 / 100 + 1)
  big = big || 'line' right(i, 4, 0) copies('x', 30) mark copies('y', 33) || '0a'x
end
call write 'big.txt', big
drop found.
fails = fails + 'expect'('chunked result', SysFileSearch('needle', 'big.txt', 'found.', 'N'), 0)
fails = fails + 'expect'('chunked count', found.0, 10)
fails = fails + 'expect'('chunked, line 800 across the edge', word(found.8, 1) word(found.8, 3), '800 0800')
drop found.
call SysFileSearch 'Needle', 'big.txt', 'found.', 'C'
fails = fails + 'expect'('chunked, case', found.0, 4)

/* The word split by the first chunk's end: 'nee' its last bytes, 'dle'
   the next chunk's first. */
split = copies(copies('y', 99) || '0a'x, 655) || 'first' || '0a'x || copies('x', 27) || 'nee'
call write 'split.txt', split || 'dle rest' || crlf || 'needle after' || crlf
drop found.
call SysFileSearch 'NEEDLE', 'split.txt', 'found.', 'N'
fails = fails + 'expect'('split by the chunk edge', found.0 found.1, 2 '657' copies('x', 27) || 'needle rest')
fails = fails + 'expect'('behind the split', found.2, '658 needle after')

/* A path under a drive letter, and a search with no match. */
fails = fails + 'expect'('no match', SysFileSearch('zzz', 'T:\work\unix.txt', 'none'), 0)
fails = fails + 'expect'('no match count', none.0, 0)
fails = fails + 'expect'('no element', symbol('none.1'), 'LIT')

/* A missing and an empty file: "3", and the stem is left as it was. */
keep.0 = 'untouched'
fails = fails + 'expect'('missing file', SysFileSearch('abc', 'nosuch.txt', 'keep'), 3)
fails = fails + 'expect'('empty file', SysFileSearch('abc', 'empty.txt', 'keep'), 3)
fails = fails + 'expect'('stem untouched', keep.0, 'untouched')

/* Incorrect calls and a stem name the interpreter refuses. */
fails = fails + 'expect'('empty target', 'raises'(40, "SysFileSearch('', 'unix.txt', 's')"), 1)
fails = fails + 'expect'('no stem', 'raises'(40, "SysFileSearch('abc', 'unix.txt')"), 1)
fails = fails + 'expect'('refused stem', 'raises'(40, "SysFileSearch('abc', 'unix.txt', 'a b')"), 1)
exit 'done'(fails)

write: procedure
  parse arg name, text
  call charout name, text
  call stream name, 'c', 'close'
  return

joined: procedure expose found.
  text = ''
  do i = 1 to found.0
    if i > 1 then text = text';'
    text = text || found.i
  end
  return text
