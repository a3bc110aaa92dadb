/* search.rexx WORD FILE [OPTIONS]: SysFileSearch as a user calls it; says
   the number of lines found. */
parse arg word file options
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
if options == '' then rc = SysFileSearch(word, file, 'found.')
else rc = SysFileSearch(word, file, 'found.', options)
if rc <> 0 then do
  say 'SysFileSearch:' rc
  exit 1
end
say found.0
