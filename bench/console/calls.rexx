/* Times 20 calls each of SysTextScreenRead(0, 0), with the screen written
   to the file OUT.screen, and SysCurPos() in the pane it runs in; the
   medians go to the file OUT.
   usage: calls.rexx OUT ROUNDS */
parse arg out rounds
shot = out'.screen'
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
call SysCls
call SysCurPos 10, 20
call charout , 'Some text on the screen to read back.'
do r = 1 to rounds
  call time 'R'
  s = SysTextScreenRead(0, 0)
  call charout shot, s, 1  /* to a file, as tmux's side writes its copy */
  call charout shot
  read.r = time('E')
  if length(s) <> 2000 then do
    call lineout out, 'error: read' length(s) 'characters'
    exit 1
  end
  call time 'R'
  p = SysCurPos()
  pos.r = time('E')
  if p <> '10 57' then do
    call lineout out, 'error: position' p
    exit 1
  end
end
call lineout out, 'read' median('read.', rounds)
call lineout out, 'position' median('pos.', rounds)
exit 0

/* The median of stem.1 ... stem.n. */
median: procedure expose read. pos.
  parse arg stem, n
  do i = 1 to n; v.i = value(stem || i); end
  do i = 2 to n
    x = v.i
    do j = i - 1 by -1 to 1 while v.j > x
      k = j + 1; v.k = v.j
    end
    k = j + 1; v.k = x
  end
  m = n % 2
  if n // 2 = 1 then return v.(m + 1)
  m1 = m + 1
  return format((v.m + v.m1) / 2, , 6)
