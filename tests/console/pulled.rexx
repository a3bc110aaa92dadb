/* SysGetKey without a terminal after PULL read from a pipe: the key is
   the byte after the line, which the interpreter's stream read ahead.
   usage: printf 'yes\nY' | regina pulled.rexx */
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
pull a
k = SysGetKey('NOECHO')
call charout , a k || SysGetKey('NOECHO') || '|'
