/* Messages from the host's own message file next to the module, from a
   file of the program's own found along DPATH, from an installed module,
   and the host's built-in texts where no message file lies. */
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
fails = 0
scratch = value('TAVIN_SCRATCH', , 'ENVIRONMENT')
nl = '0a'x
crlf = '0d0a'x

medium = 'QLV0034: Drive A: holds the wrong medium, or none.'nl ,
  || 'Put the right medium into drive A: and try again.'nl
fails = fails + 'expect'('34 from the host file', SysGetMessage(34, , 'A:'), medium)
fails = fails + 'expect'('34 with an empty file name', SysGetMessage(34, '', 'A:'), medium)
fails = fails + 'expect'('34 without insertion', left(SysGetMessage(34), 17), 'QLV0034: Drive %1')
fails = fails + 'expect'('2', SysGetMessage(2), 'QLV0002: The file cannot be found.'nl)
fails = fails + 'expect'('0 has no prefix', SysGetMessage(0), 'The operation completed successfully.'nl)
fails = fails + 'expect'('not in the file', SysGetMessage(9999), ,
  'QLV0317: Message 9999 is not in the message file QLV001.MSG.'nl)
fails = fails + 'expect'('no such file', SysGetMessage(1, 'NONE.MSG'), ,
  'QLV0318: The message file NONE.MSG cannot be found or read.'nl)

/* A file of the program's own, with CR LF line ends, along DPATH. */
call SysMkDir 'Msgs'
file = 'Msgs/APP.MSG'
call charout file, '; messages of the application'crlf'APP'crlf
call charout file, 'APP0001E: %2 is missing from %1.'crlf
call charout file, 'APP0002I: Two lines:'crlf'the second.'crlf
call charout file, 'APP0003I: 'copies('x', 290)
call charout file
call value 'DPATH', 'T:\work\Nowhere;T:\work\Msgs', 'ENVIRONMENT'
fails = fails + 'expect'('along DPATH', SysGetMessage(1, 'app.msg', 'T:', 'DATA'), ,
  'APP0001: DATA is missing from T:.'crlf)
fails = fails + 'expect'('two lines', SysGetMessage(2, 'APP.MSG'), 'Two lines:'crlf'the second.'crlf)
fails = fails + 'expect'('a long one, at the end', SysGetMessage(3, 'APP.MSG'), copies('x', 290))
fails = fails + 'expect'('an omitted insertion', 'raises'(40, "SysGetMessage(1, 'APP.MSG', , 'x')"), 1)
fails = fails + 'expect'('twelve arguments', ,
  'raises'(40, "SysGetMessage(1, 'APP.MSG', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10)"), 1)
fails = fails + 'expect'('a number of -1', 'raises'(40, 'SysGetMessage(-1)'), 1)
fails = fails + 'expect'('no number', 'raises'(40, "SysGetMessage('')"), 1)
call value 'DPATH', '', 'ENVIRONMENT'
fails = fails + 'expect'('not found once DPATH is empty', SysGetMessage(1, 'APP.MSG'), ,
  'QLV0318: The message file APP.MSG cannot be found or read.'nl)

/* The installed module finds the installed file. */
module = value('TAVIN_MODULE', , 'ENVIRONMENT')
build = value('TAVIN_BUILD_DIR', , 'ENVIRONMENT')
dest = scratch'/dest'
address system 'DESTDIR='dest 'cmake --install' build '> install.log 2>&1'
address system 'find' dest '-name libtavinlib.so' with output stem installed.
fails = fails + 'expect'('installed', installed.0, 1)
call lineout 'ask.rexx', "call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'"
call lineout 'ask.rexx', 'call SysLoadFuncs'
call lineout 'ask.rexx', "parse arg number file; call charout 'answer', SysGetMessage(number, file, 'A:')"
call lineout 'ask.rexx'
fails = fails + 'expect'('installed module', ask(filespec('path', installed.1), 34), medium)

/* A module with no message file anywhere near it: the built-in texts. */
address system 'mkdir alone && cp' module 'alone/'
here = directory()
fails = fails + 'expect'('built-in 318', ask(here'/alone', 34), ,
  'QLV0318: The message file QLV001.MSG cannot be found or read.'nl)
call value 'DPATH', 'T:\work\Msgs', 'ENVIRONMENT'
fails = fails + 'expect'('built-in 317', ask(here'/alone', 7 'APP.MSG'), ,
  'QLV0317: Message 7 is not in the message file APP.MSG.'nl)
exit 'done'(fails)

/* ask(directory, number [file]): the answer of SysGetMessage in a program
   that loads the module from that directory. */
ask: procedure
  parse arg directory, request
  call SysFileDelete 'answer'
  address system 'LD_LIBRARY_PATH='directory 'regina ./ask.rexx' request
  answer = charin('answer', 1, 1000)
  call charout 'answer'
  return answer
