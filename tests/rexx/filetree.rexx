/* Listing trees with SysFileTree as a user's program does. */
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
fails = 0
scratch = value('TAVIN_SCRATCH', , 'ENVIRONMENT')

/* A small tree below the working directory, with times set by hand. */
address system 'mkdir -p Data/Sub/Deep Data/Empty'
call charout 'Data/Report.TXT', copies('r', 1234)
call charout 'Data/Report.TXT'
call charout 'Data/Sub/Deep/X.TXT', 'x'
call charout 'Data/Sub/Deep/X.TXT'
call charout 'Data/Sub/notes.md', 'n'
call charout 'Data/Sub/notes.md'
address system 'touch -d "2024-03-05 14:07" Data/Report.TXT'
address system 'touch -d "2024-12-31 00:05" Data/Sub/Deep/X.TXT Data/Sub/notes.md'

/* The line of the 14:07 example, in both time forms. */
fails = fails + 'expect'('rc', SysFileTree('Data\*.txt', 'files'), 0)
fails = fails + 'expect'('count', files.0, 1)
fails = fails + 'expect'('line', files.1, ' 3/05/24   2:07p        1234  A----  T:\work\Data\Report.TXT')
call SysFileTree 'data/*.TXT', 'files', 'T'
fails = fails + 'expect'('numeric line', files.1, '24/03/05/14/07        1234  A----  T:\work\Data\Report.TXT')
call SysFileTree 'data/*.TXT', 'files', 'LT'
fails = fails + 'expect'('long line', files.1, '2024-03-05 14:07:00        1234  A----  T:\work\Data\Report.TXT')

/* A sparse file of 5 GB shows its true size. */
address system 'truncate -s 5000000000 Big'
call SysFileTree 'Big', 'big', 'F'
fails = fails + 'expect'('size over 4 GiB', word(big.1, 3), 5000000000)
call SysFileDelete 'Big'

/* Depth-first: files, then directories, then each subtree. */
call SysFileTree 'Data\', 'list', 'SO'
want = 'T:\work\Data\Report.TXT T:\work\Data\Empty T:\work\Data\Sub',
       'T:\work\Data\Sub\notes.md T:\work\Data\Sub\Deep T:\work\Data\Sub\Deep\X.TXT'
fails = fails + 'expect'('walk count', list.0, words(want))
do i = 1 to words(want)
  fails = fails + 'expect'('walk' i, list.i, word(want, i))
end
call SysFileTree '*.TXT', 'deep', 'FSO'
fails = fails + 'expect'('pattern not applied to the descent', deep.0, 2)
fails = fails + 'expect'('deep file', deep.2, 'T:\work\Data\Sub\Deep\X.TXT')
call SysFileTree 'Data\*', 'dirs', 'D'
fails = fails + 'expect'('directory letters', subword(dirs.1, 4), '-D---  T:\work\Data\Empty')

/* A Linux-style specification. */
call SysFileTree scratch'/work/Data/Sub/*.md', 'lin', 'FO'
fails = fails + 'expect'('linux spec', lin.0 lin.1, '1' scratch'/work/Data/Sub/notes.md')

/* Clearing the archive bit shows at once and stays. */
call SysFileTree 'Data\Sub\*', 'chg', 'F', , '-'
fails = fails + 'expect'('cleared', subword(chg.1, 4, 1), '-----')
call SysFileTree 'Data\Sub\*', 'chg', 'F', '-'
fails = fails + 'expect'('still cleared', chg.0, 1)
call SysFileTree 'Data\Sub\*', 'chg', 'F', '+'
fails = fails + 'expect'('none archived', chg.0, 0)

/* A link back to an ancestor is listed, but the walk does not loop. */
address system 'ln -s .. Data/Sub/Deep/up'
call SysFileTree 'Data\Sub\*', 'loop', 'SO'
fails = fails + 'expect'('loop count', loop.0, 4)
fails = fails + 'expect'('loop entry', loop.4, 'T:\work\Data\Sub\Deep\up')

/* A link planted in the tree is listed, but what it points to is never
   changed through it; the tree's own files are. */
address system 'mkdir Away && touch Away/target && ln -s ../../Away/target Data/Sub/planted'
call SysFileTree 'Data\Sub\*', 'pl', 'F', , '***+'
fails = fails + 'expect'('planted count', pl.0, 2)
fails = fails + 'expect'('own file changed', subword(pl.1, 4), '---R-  T:\work\Data\Sub\notes.md')
fails = fails + 'expect'('planted unchanged', subword(pl.2, 4), 'A----  T:\work\Data\Sub\planted')
call SysFileTree 'Away\target', 'aw', 'F'
fails = fails + 'expect'('target unchanged', subword(aw.1, 4, 1), 'A----')

/* Nothing found: only the count; a stem the pool refuses: error 40. */
old.1 = 'kept'
call SysFileTree 'nothing.*', 'old'
fails = fails + 'expect'('empty count', old.0, 0)
fails = fails + 'expect'('old element kept', old.1, 'kept')
fails = fails + 'expect'('refused stem', 'raises'(40, "SysFileTree('Data\*', 'a b')"), 1)
fails = fails + 'expect'('bad option', 'raises'(40, "SysFileTree('Data\*', 'x', 'Q')"), 1)
fails = fails + 'expect'('bad mask', 'raises'(40, "SysFileTree('Data\*', 'x', 'F', '+-*+-*')"), 1)
exit 'done'(fails)
