/* The screen and the keyboard: the screen's size, a box drawn with
   SysCurPos, and the name of every key pressed, until Escape.
   Run, in a terminal: regina keys.rexx */
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs

parse value SysTextScreenSize() with rows cols
call SysCls
call SysCurState 'OFF'

top = 2; left = 4; width = 44; height = 7
call box top, left, width, height
call text top + 1, left + 2, 'The screen has' rows 'rows and' cols 'columns.'
call text top + 2, left + 2, 'Press keys; Escape ends.'

do forever
  key = SysGetKey('NOECHO')
  if key == '1B'x then leave
  name = KeyName(key)
  call text top + 4, left + 2, left('Last key:' name, width - 4)
  call text top + 5, left + 2, left('Read as: ' c2x(key) || scan, width - 4)
end

call SysCurState 'ON'
call SysCurPos top + height + 1, 0
say 'Goodbye.'
exit 0

/* A frame of + - | with its top left corner at (row, column). */
box: procedure
  parse arg row, column, width, height
  edge = '+'copies('-', width - 2)'+'
  call text row, column, edge
  do r = row + 1 to row + height - 2
    call text r, column, '|'copies(' ', width - 2)'|'
  end
  call text row + height - 1, column, edge
  return

text: procedure
  parse arg row, column, words
  call SysCurPos row, column
  call charout , words
  return

/* A key's name. Extended keys come as two calls: the lead byte 00 or E0,
   then the scan code, which sets `scan` for the caller's display. */
KeyName: procedure expose scan
  parse arg key
  scan = ''
  if key == '00'x | key == 'E0'x then do
    code = SysGetKey('NOECHO')
    scan = ' 'c2x(code)
    return ScanName(c2d(code))
  end
  select
    when key == '0D'x then return 'Enter'
    when key == '08'x then return 'Backspace'
    when key == '09'x then return 'Tab'
    when key == ' ' then return 'Space'
    when c2d(key) < 32 then return 'Ctrl+'d2c(c2d(key) + 64)
    otherwise return "'"key"'"
  end

ScanName: procedure
  parse arg code
  grey = 'Home Up PgUp . Left . Right . End Down PgDn Ins Del'
  select
    when code >= 59 & code <= 68 then return 'F'code - 58
    when code = 133 | code = 134 then return 'F'code - 122
    when code >= 84 & code <= 93 then return 'Shift+F'code - 83
    when code >= 94 & code <= 103 then return 'Ctrl+F'code - 93
    when code >= 104 & code <= 113 then return 'Alt+F'code - 103
    when code = 135 | code = 136 then return 'Shift+F'code - 124
    when code = 137 | code = 138 then return 'Ctrl+F'code - 126
    when code = 139 | code = 140 then return 'Alt+F'code - 128
    when code >= 71 & code <= 83 then return word(grey, code - 70)
    when code >= 151 & code <= 163 then return 'Alt+'word(grey, code - 150)
    when code = 115 then return 'Ctrl+Left'
    when code = 116 then return 'Ctrl+Right'
    when code = 117 then return 'Ctrl+End'
    when code = 118 then return 'Ctrl+PgDn'
    when code = 119 then return 'Ctrl+Home'
    when code = 132 then return 'Ctrl+PgUp'
    when code = 141 then return 'Ctrl+Up'
    when code = 145 then return 'Ctrl+Down'
    when code = 146 then return 'Ctrl+Ins'
    when code = 147 then return 'Ctrl+Del'
    when code = 15 then return 'Shift+Tab'
    otherwise nop
  end
  letters = 'QWERTYUIOP[]..ASDFGHJKL;''`.\ZXCVBNM,./'
  if code >= 16 & code <= 53 then
    if substr(letters, code - 15, 1) <> '.' then return 'Alt+'substr(letters, code - 15, 1)
  if code >= 120 & code <= 129 then return 'Alt+' || (code - 119) // 10
  return 'scan code' code
