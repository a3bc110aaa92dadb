/* A first look at TAVINLIB: the files of a directory with their dates,
   sizes and attributes, the text files among them that mention a word,
   and a name for a new scratch file.
   Run: regina hello.rexx [DIRECTORY [WORD]] */
parse arg directory word
if directory = '' then directory = '.'
if word = '' then word = 'REXX'

call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs

call SysFileTree directory'/*', 'files', 'F'
say files.0 'file(s) in' directory':'
do i = 1 to files.0
  say '  ' files.i
end

say 'Files that mention' word '(in any case):'
call SysFileTree directory'/*', 'names', 'FO'
do i = 1 to names.0
  if SysFileSearch(word, names.i, 'hits', 'N') = 0 & hits.0 > 0 then
    say '  ' names.i':' hits.0 'line(s), the first is line' word(hits.1, 1)
end

say 'A free name for a scratch file:' SysTempFileName(directory'/scratch.???')
call SysDropFuncs
