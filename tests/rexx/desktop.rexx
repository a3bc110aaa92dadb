/* Desktop objects and classes from a REXX program: entries the desktop
   validator accepts, in the XDG places of this test's own home, icons
   read back as extended attributes, classes listed and registered. */
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
fails = 0
scratch = value('TAVIN_SCRATCH', , 'ENVIRONMENT')
home = value('HOME', , 'ENVIRONMENT')
fails = fails + 'expect'('home in the scratch directory', left(home, length(scratch)), scratch)
desktop = home'/Desktop'
menu = value('XDG_DATA_HOME', , 'ENVIRONMENT')'/applications'

/* The built-in classes come first; a registered one follows them. */
fails = fails + 'expect'('class count', SysQueryClassList('classes.'), 5)
fails = fails + 'expect'('first class', classes.1, 'KTXFolder KTXDESK')
fails = fails + 'expect'('last built-in', classes.5, 'KTXLink KTXDESK')
fails = fails + 'expect'('register', SysRegisterObjectClass('MyClass', 'TAVINLIB'), 1)
fails = fails + 'expect'('missing module', SysRegisterObjectClass('Other', 'NoSuchModule'), 0)
fails = fails + 'expect'('built-in protected', SysDeregisterObjectClass('ktxfolder'), 0)
call SysQueryClassList 'classes'
fails = fails + 'expect'('registered listed', classes.0 classes.6, '6 MyClass TAVINLIB')
fails = fails + 'expect'('deregister', SysDeregisterObjectClass('MYCLASS'), 1)
fails = fails + 'expect'('deregister again', SysDeregisterObjectClass('MyClass'), 0)

/* A REXX script as a program on the desktop and in the menu. */
script = scratch'/work/hello world.rexx'
call lineout script, '/* a greeting */'
call lineout script, "say 'hello'"
call lineout script
setup = 'EXENAME='script';PARAMETERS=one "two words" 50%;STARTUPDIR=T:\work;' ,
        'TERMINAL=YES;OBJECTID=<HELLO>'
fails = fails + 'expect'('program', SysCreateObject('KTXProgram', 'Hello', '<KTX_DESKTOP>', setup), 1)
fails = fails + 'expect'('again fails', SysCreateObject('KTXProgram', 'Hello', '<KTX_DESKTOP>', ,
                         setup, 'F'), 0)
fails = fails + 'expect'('menu entry', SysCreateObject('KTXProgram', 'Hello', '<KTX_PROGRAMS>', ,
                         'EXENAME='script), 1)
entry = desktop'/Hello.desktop'
fails = fails + 'expect'('exec', key(entry, 'Exec'), ,
  'tavin "'scratch'/work/hello world.rexx" one "two words" 50%%')
fails = fails + 'expect'('terminal', key(entry, 'Terminal'), 'true')
fails = fails + 'expect'('valid on the desktop', valid(entry), 0)
fails = fails + 'expect'('valid in the menu', valid(menu'/Hello.desktop'), 0)

/* Changed through its id: renamed, and only the keys given change. */
fails = fails + 'expect'('rename', SysSetObjectData('<HELLO>', 'TITLE=Greeting;TERMINAL=NO'), 1)
entry = desktop'/Greeting.desktop'
fails = fails + 'expect'('renamed name', key(entry, 'Name'), 'Greeting')
fails = fails + 'expect'('terminal off', key(entry, 'Terminal'), 'false')
fails = fails + 'expect'('path kept', key(entry, 'Path'), scratch'/work')
fails = fails + 'expect'('old file gone', stream(desktop'/Hello.desktop', 'c', 'query exists'), '')
fails = fails + 'expect'('bad setup', SysSetObjectData('<HELLO>', 'TERMINAL=perhaps'), 0)
fails = fails + 'expect'('no such object', SysSetObjectData('<NONE>', 'TITLE=x'), 0)

/* A folder: its icon bytes come back through SysGetEA, byte for byte. */
fails = fails + 'expect'('folder', SysCreateObject('KTXFolder', 'Tools', '<KTX_DESKTOP>', ,
                         'OBJECTID=<TOOLS>'), 1)
icon = scratch'/work/tools.ico'
bytes = xrange('00'x, 'ff'x) || 'ICON'
call charout icon, bytes
call charout icon
fails = fails + 'expect'('set icon', SysSetIcon(desktop'/Tools', icon), 1)
fails = fails + 'expect'('read icon', SysGetEA(desktop'/Tools', '.ICON', 'got'), 0)
fails = fails + 'expect'('icon bytes', got, bytes)
fails = fails + 'expect'('icon in .directory', key(desktop'/Tools/.directory', 'Icon'), icon)
fails = fails + 'expect'('missing icon', SysSetIcon(desktop'/Tools', 'T:\none.ico'), 0)
fails = fails + 'expect'('url', SysCreateObject('KTXURL', 'Site', '<TOOLS>', ,
                         'URL=https://example.org/a^;b'), 1)
fails = fails + 'expect'('url valid', valid(desktop'/Tools/Site.desktop'), 0)
fails = fails + 'expect'('url kept whole', key(desktop'/Tools/Site.desktop', 'URL'), ,
                         'https://example.org/a;b')

/* Destruction never loses what a folder holds. */
fails = fails + 'expect'('full folder', SysDestroyObject('<TOOLS>'), 0)
fails = fails + 'expect'('its entry kept', stream(desktop'/Tools/Site.desktop', 'c', 'query exists') <> '', 1)
fails = fails + 'expect'('url destroyed', SysDestroyObject(desktop'/Tools/Site.desktop'), 1)
fails = fails + 'expect'('empty folder', SysDestroyObject('<TOOLS>'), 1)
fails = fails + 'expect'('program destroyed', SysDestroyObject('<HELLO>'), 1)
fails = fails + 'expect'('desktop stays', SysDestroyObject('<KTX_DESKTOP>'), 0)
fails = fails + 'expect'('gone', SysDestroyObject('<HELLO>'), 0)
call SysFileTree desktop'/*', 'left', 'B'
fails = fails + 'expect'('desktop empty', left.0, 0)

/* Incorrect calls. */
fails = fails + 'expect'('bad option', 'raises'(40, "SysCreateObject('KTXFolder', 'X', '<KTX_DESKTOP>', '', 'Z')"), 1)
fails = fails + 'expect'('no title', 'raises'(40, "SysCreateObject('KTXFolder', '', '<KTX_DESKTOP>')"), 1)
fails = fails + 'expect'('two names', 'raises'(40, "SysDestroyObject('a', 'b')"), 1)
exit 'done'(fails)

/* The value of a key in an entry's [Desktop Entry] group, as written. */
key: procedure
  parse arg file, name
  call stream file, 'c', 'open read'
  found = '<absent>'
  do while lines(file) > 0
    line = linein(file)
    if left(line, length(name) + 1) == name'=' then found = substr(line, length(name) + 2)
  end
  call stream file, 'c', 'close'
  return found

/* desktop-file-validate's exit code for a file. */
valid: procedure
  parse arg file
  address system 'desktop-file-validate "'file'"'
  return rc
