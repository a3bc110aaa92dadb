/* Every function of the library, called 10,000 times over: the process
   keeps the same number of open descriptors and threads, and its memory
   stays within a small margin of what it was after the first rounds. */
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
rounds = 10000
warm = 100

call lineout 'data.txt', 'alpha'
call lineout 'data.txt', 'beta'
call lineout 'data.txt'
call lineout 'icon.ico', 'icon'
call lineout 'icon.ico'

call Round warm
before = Usage()
call Round rounds - warm
after = Usage()

fails = 0
parse var before fds0 threads0 rss0
parse var after fds1 threads1 rss1
say 'descriptors' fds0 '->' fds1', threads' threads0 '->' threads1', memory' rss0 '->' rss1 'kB'
if fds1 \= fds0 then do; say 'FAIL: descriptors'; fails = fails + 1; end
if threads1 \= threads0 then do; say 'FAIL: threads'; fails = fails + 1; end
if rss1 - rss0 > 4096 then do; say 'FAIL: memory grew'; fails = fails + 1; end
if fails = 0 then say 'every function' rounds 'times: descriptors, threads and memory held'
exit fails \= 0

Round: procedure
  parse arg count
  do count
    call SysCls
    call SysCurpos
    call SysCurState 'ON'
    call SysDriveInfo 'T:'
    call SysDriveMap
    call SysFileDelete 'gone.txt'
    call SysFileSearch 'beta', 'data.txt', 'hits.'
    call SysFileTree '*', 'files.', 'F'
    call SysGetKey 'NOECHO'
    call SysGetMessage 1
    call SysIni 'USER', 'Bounds', 'Key', 'value'
    call SysIni 'USER', 'Bounds', 'Key'
    call SysIni 'USER', 'ALL:', 'apps.'
    call SysMkDir 'dir'
    call SysRmDir 'dir'
    call SysKTXVer
    call SysSearchPath 'PATH', 'no-such-program'
    call SysSleep 0
    call SysTempFileName 'tmp???'
    call SysTextScreenRead 0, 0, 5
    call SysTextScreenSize
    call SysPutEA 'data.txt', 'NOTE', 'value'
    call SysGetEA 'data.txt', 'NOTE', 'note'
    call SysWaitNamedPipe '\PIPE\none', 1
    call SysSetIcon 'data.txt', 'icon.ico'
    call SysRegisterObjectClass 'BoundsClass', 'TAVINLIB'
    call SysDeregisterObjectClass 'BoundsClass'
    call SysCreateObject 'KTXFolder', 'Bounds', 'T:\work', 'OBJECTID=<BOUNDS>', 'R'
    call SysQueryClassList 'classes.'
    call SysSetObjectData '<BOUNDS>', 'TITLE=Bounds'
    call SysDestroyObject '<BOUNDS>'
    call SysLinuxName 'T:\work\DATA.TXT'
    call SysHostName 'data.txt'
    call SysDropFuncs
    call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
    call SysLoadFuncs
  end
  return

/* Open descriptors, threads and resident memory (kB) of this process. */
Usage: procedure
  stat = linein('/proc/self/stat')
  call stream '/proc/self/stat', 'c', 'close'
  pid = word(stat, 1)
  address system 'ls /proc/'pid'/fd' with output stem fds.
  address system 'cat /proc/'pid'/status' with output stem status.
  threads = 0; rss = 0
  do i = 1 to status.0
    parse var status.i key ':' value .
    if key = 'Threads' then threads = value
    if key = 'VmRSS' then rss = value
  end
  return fds.0 threads rss
