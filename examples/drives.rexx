/* The drives this host knows, with their free and total space, and a note
   kept with a file as an extended attribute.
   Run: KTX_DRIVES='C=/;H=/home' regina drives.rexx */
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs

say 'Drive  Free         Total        Label'
drives = SysDriveMap('A:', 'USED')
do i = 1 to words(drives)
  line = SysDriveInfo(word(drives, i))
  if line = '' then say word(drives, i) '   (cannot be queried)'
  else say line
end
remote = SysDriveMap('A:', 'REMOTE')
if remote <> '' then say 'Network drives:' remote
detached = SysDriveMap('A:', 'DETACHED')
if detached <> '' then say 'Not answering: ' detached

/* A note on a file of our own, in the current directory, read back as
   Linux keeps it. */
file = 'drives-note.txt'
if lineout(file, 'This file carries a note.') <> 0 then do
  say 'Could not create' file 'in' directory() || ', so no note is written.'
  call SysDropFuncs
  exit 1
end
call lineout file
rc = SysPutEA(file, 'Note', 'Written by examples/drives.rexx on' date())
if rc = 0 & SysGetEA(file, 'NOTE', 'note') = 0 then do
  say file 'has the note:' note
  say '(getfattr -n user.Note' file 'shows it too)'
end
else if rc = 282 then say 'This file system keeps no extended attributes.'
else say 'The note could not be written (' || rc || ').'
call SysFileDelete file
call SysDropFuncs
