/* The drives this host knows, with their free and total space, and a note
   kept with a file as an extended attribute.
   Try: KTX_DRIVES='C=/;H=/home' ./scripts/run.sh examples/drives.rexx */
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

/* A note on a file of our own, read back as Linux keeps it. */
file = 'drives-note.txt'
call lineout file, 'This file carries a note.'
call lineout file
rc = SysPutEA(file, 'Note', 'Written by examples/drives.rexx on' date())
if rc = 0 & SysGetEA(file, 'NOTE', 'note') = 0 then do
  say file 'has the note:' note
  say '(getfattr -n user.Note' file 'shows it too)'
end
else say 'This file system keeps no extended attributes (' || rc || ').'
call SysFileDelete file
call SysDropFuncs
