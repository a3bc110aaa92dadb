/* search.rexx WORD FILE [OPTIONS]: SysFileSearch as a user calls it; the
   lines found go to standard output, one a line, as grep and ripgrep
   write theirs. */
parse arg word file options
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
if options == '' then rc = SysFileSearch(word, file, 'found.')
else rc = SysFileSearch(word, file, 'found.', options)
if rc <> 0 then do
  say 'SysFileSearch:' rc
  exit 1
end
do i = 1 to found.0
  say found.i
end
