/* search.rexx HOW WORD FILE [OPTIONS]: SysFileSearch as a user calls it.
   HOW is "count": the number of lines found is said, the lines stay in
   the stem, where SysFileSearch delivers them; or "lines": the lines
   found go to standard output, one a line, as grep and ripgrep write
   theirs. */
parse arg how word file options
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
if options == '' then rc = SysFileSearch(word, file, 'found.')
else rc = SysFileSearch(word, file, 'found.', options)
if rc <> 0 then do
  say 'SysFileSearch:' rc
  exit 1
end
if how = 'count' then do
  say found.0
  exit 0
end
do i = 1 to found.0
  say found.i
end
