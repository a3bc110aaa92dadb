/* Host names handed back by the library work in the interpreter's own file
   functions, and in the lookup of routine files. No registration: the
   functions are there when the program starts. */
fails = 0
root = value('TAVIN_SCRATCH', , 'ENVIRONMENT')
d = root'/d'
/* A small drive: files in several cases, one directory. */
call SysMkDir 'D:\Sub'
call write d'/Alpha.TXT', 'a1' || '0a'x || 'a2' || '0a'x
call write d'/beta.txt', 'b1' || '0a'x
call write d'/Sub/Data.Txt', 'first' || '0a'x || 'second' || '0a'x
call write d'/Sub/Ext.cmd', 'return arg(1) * 2' || '0a'x

/* Each file listed, then read, queried and written by the name given. */
call SysFileTree 'D:\*', 'f', 'FO'
fails = fails + 'expect'('listed', f.0, 2)
do i = 1 to f.0
  name = f.i
  fails = fails + 'expect'(name 'exists', stream(name, 'c', 'query exists'), name)
  size = stream(name, 'c', 'query size')
  fails = fails + 'expect'(name 'chars', chars(name), size)
  fails = fails + 'expect'(name 'lines', lines(name), 1)
  first = linein(name)
  fails = fails + 'expect'(name 'linein', left(first, 1), translate(left(filespec('n', name), 1), 'ab', 'AB'))
  call stream name, 'c', 'close'
  fails = fails + 'expect'(name 'charin', charin(name, 1, 2), first)
  call stream name, 'c', 'close'
  call lineout name, 'added'
  call stream name, 'c', 'close'
  fails = fails + 'expect'(name 'grown', stream(name, 'c', 'query size'), size + 6)
end

/* Names in another case, and new files made by host names. */
fails = fails + 'expect'('other case', linein('d:\ALPHA.txt'), 'a1')
call charout 'D:\New.Out', 'xyz'
call charout 'D:\New.Out'
fails = fails + 'expect'('made', stream(d'/New.Out', 'c', 'query size'), 3)
fails = fails + 'expect'('missing', stream('D:\NoSuch\X.TXT', 'c', 'query exists'), '')
fails = fails + 'expect'('bad drive', stream('Q:\X.TXT', 'c', 'query exists'), '')
call lineout 'D:\NoSuch\X.TXT', 'x'
fails = fails + 'expect'('not made below a missing directory', stream(d'/NoSuch', 'c', 'query exists'), '')
call stream 'D:\NoSuch\X.TXT', 'c', 'close'
fails = fails + 'expect'('deleted', SysFileDelete('D:\NEW.OUT'), 0)

/* The current directory entered by a host name is answered in host form,
   and relative names in it follow the host's case rule. */
here = directory()
fails = fails + 'expect'('enter', directory('D:\SUB'), 'D:\Sub')
fails = fails + 'expect'('current', directory(), 'D:\Sub')
fails = fails + 'expect'('relative linein', linein('DATA.TXT'), 'first')
fails = fails + 'expect'('relative exists', stream('data.txt', 'c', 'query exists'), 'D:\Sub\Data.Txt')
fails = fails + 'expect'('up', directory('..'), 'D:\')
fails = fails + 'expect'('Linux path', directory(here), here)
fails = fails + 'expect'('Linux form again', directory(), here)
fails = fails + 'expect'('Linux names untouched', stream('data.txt', 'c', 'query exists'), '')

/* A routine file named by a host name, its extension in upper case. */
call 'D:\SUB\EXT.CMD' 21
fails = fails + 'expect'('routine', result, 42)
exit 'done'(fails)

write: procedure
  parse arg file, text
  call charout file, text
  call charout file
  return
