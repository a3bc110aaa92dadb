/* The host's version, sleeping, Ctrl-C during a sleep, and waiting for
   named pipes served by a real server process. */
call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'
call SysLoadFuncs
fails = 0
scratch = value('TAVIN_SCRATCH', , 'ENVIRONMENT')
listener = value('TAVIN_LISTENER', , 'ENVIRONMENT')

/* The version is the running kernel's. */
address system 'uname -r' with output stem uname.
parse var uname.1 major '.' minor '.'
minor = left(minor, verify(minor'x', '0123456789') - 1)
fails = fails + 'expect'('version', SysKTXVer(), major'.'right(minor, max(2, length(minor)), '0'))
fails = fails + 'expect'('version with an argument', 'raises'(40, 'SysKTXVer(1)'), 1)

/* Sleeping. */
call time 'R'
fails = fails + 'expect'('sleep 1', SysSleep(1), '0')
slept = time('E')
fails = fails + 'expect'('slept a second', slept >= 1 & slept < 1.5, 1)
fails = fails + 'expect'('sleep 0', SysSleep(0), '0')
fails = fails + 'expect'('sleep -0', SysSleep('-0'), '0')
bad = '-1|1.5||abc|1234567890| 1'
do while bad <> ''
  parse var bad seconds '|' bad
  fails = fails + 'expect'("sleep '"seconds"'", 'raises'(40, "SysSleep('"seconds"')"), 1)
end
fails = fails + 'expect'('sleep without argument', 'raises'(40, 'SysSleep()'), 1)

/* Ctrl-C ends a long sleep, and a pipe wait without a limit, at once,
   with the interpreter's halt message. */
waits = 'call SysSleep 600|call SysWaitNamedPipe "\PIPE\Nobody", -1'
do while waits <> ''
  parse var waits wait '|' waits
  parse value interrupted(wait) with took output
  fails = fails + 'expect'(wait': interrupted within a second', took < 1000, 1)
  fails = fails + 'expect'(wait': halt message', pos('Program interrupted', output) > 0, 1)
  fails = fails + 'expect'(wait': the program stopped', pos('went on', output), 0)
end

/* Named pipes: servers listening in the pipe directory. */
pipes = scratch'/run/ktx/pipe'
address system 'mkdir -p' pipes
call serve 'Server'
fails = fails + 'expect'('a listening server', SysWaitNamedPipe('\PIPE\server', 5000), '0')
fails = fails + 'expect'('no time limit', SysWaitNamedPipe('\pipe\SERVER', -1), '0')
fails = fails + 'expect'('the default wait', SysWaitNamedPipe('\PIPE\Server'), '0')
fails = fails + 'expect'('by its Linux path', SysWaitNamedPipe(pipes'/Server', 0), '0')

/* The clock set before the server starts: it listens 500 ms after that,
   however long the interpreter takes to come back from starting it. */
call time 'R'
call serve 'Late', 'after 500'
fails = fails + 'expect'('a server that starts during the wait', SysWaitNamedPipe('\PIPE\Late', 5000), '0')
waited = time('E')
fails = fails + 'expect'('found once it listens', waited >= 0.4 & waited < 1.5, 1)

call serve 'Bound', 'bind'
address system 'i=0; while [ ! -S' pipes'/Bound ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done'
call time 'R'
fails = fails + 'expect'('bound, not listening', SysWaitNamedPipe('\PIPE\Bound', 300), '121')
waited = time('E')
fails = fails + 'expect'('waited its time', waited >= 0.3 & waited < 0.8, 1)

call serve 'Dead'
call SysWaitNamedPipe '\PIPE\Dead', 5000
address system 'kill -KILL $(cat Dead.pid)'
/* Gone once it is a zombie: its socket closed as it died. */
address system 'p=$(cat Dead.pid); i=0; while grep -qs "^State:.*[RSDT]" /proc/$p/status && [ $i -lt 200 ]; do sleep 0.02; i=$((i+1)); done'
fails = fails + 'expect'('left behind by a dead server', SysWaitNamedPipe('\PIPE\Dead', 100), '121')

call lineout pipes'/Plain', 'not a socket'
call lineout pipes'/Plain'
fails = fails + 'expect'('a plain file', SysWaitNamedPipe('\PIPE\Plain', 5000), '230')
call time 'R'
fails = fails + 'expect'('a missing name', SysWaitNamedPipe('\PIPE\Missing', 200), '3')
fails = fails + 'expect'('a missing name, default wait', SysWaitNamedPipe('\PIPE\Missing'), '3')
waited = time('E')
fails = fails + 'expect'('the default wait is a second', waited >= 1.2 & waited < 2, 1)

/* A server that bound a relative name, from inside the pipe directory. */
address system 'cd' pipes '&&' listener 'Relative for 30 >/dev/null 2>&1 & echo $! > Relative.pid'
fails = fails + 'expect'('bound by a relative name', SysWaitNamedPipe('\PIPE\Relative', 5000), '0')

/* Names that waiting cannot mend answer at once. */
call time 'R'
fails = fails + 'expect'('a name too long', SysWaitNamedPipe('\PIPE'copies('\a', 130), -1), '206')
fails = fails + 'expect'('a zero byte inside', SysWaitNamedPipe('\PIPE\Server'||'00'x||'x', -1), '123')
fails = fails + 'expect'('answered at once', time('E') < 1, 1)
fails = fails + 'expect'('.. stays inside', SysWaitNamedPipe('\PIPE\..\pipe\Server', 100), '3')

fails = fails + 'expect'('empty pipe name', 'raises'(40, "SysWaitNamedPipe('')"), 1)
fails = fails + 'expect'('timeout -2', 'raises'(40, "SysWaitNamedPipe('\PIPE\Server', -2)"), 1)
fails = fails + 'expect'('timeout abc', 'raises'(40, "SysWaitNamedPipe('\PIPE\Server', 'abc')"), 1)
fails = fails + 'expect'('empty timeout', 'raises'(40, "SysWaitNamedPipe('\PIPE\Server', '')"), 1)

address system 'for f in *.pid; do kill $(cat $f) 2>/dev/null; done'
exit 'done'(fails)

/* interrupted(clause): runs a program that waits in the clause, sends it
   SIGINT once it waits, and gives the milliseconds it took to end, then
   what it wrote. */
interrupted: procedure
  parse arg clause
  call SysFileDelete 'ready'
  call SysFileDelete 'waiter.rexx'
  call lineout 'waiter.rexx', "call RxFuncAdd 'SysLoadFuncs', 'TAVINLIB', 'SysLoadFuncs'"
  call lineout 'waiter.rexx', 'call SysLoadFuncs'
  call lineout 'waiter.rexx', "call lineout 'ready', 'yes'; call lineout 'ready'"
  call lineout 'waiter.rexx', clause
  call lineout 'waiter.rexx', "say 'went on'"
  call lineout 'waiter.rexx'
  address system "sh -c 'regina ./waiter.rexx > waiter.out 2>&1 & pid=$!;" ,
    "(sleep 10 & echo $! > watchdog.pid; wait; kill -KILL $pid) >/dev/null 2>&1 & watchdog=$!;" ,
    "i=0; while [ ! -s ready ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done;" ,
    "sleep 0.3; t0=$(date +%s%N); kill -INT $pid; wait $pid; t1=$(date +%s%N);" ,
    "kill $watchdog; kill $(cat watchdog.pid); echo $(( (t1 - t0) / 1000000 )) > took'"
  took = linein('took')
  call lineout 'took'
  call SysFileDelete 'took'
  output = charin('waiter.out', 1, 1000)
  call charout 'waiter.out'
  return took output

/* serve(name, words): starts a server on the pipe NAME in the background,
   its process id in NAME.pid. */
serve: procedure expose listener pipes
  parse arg name, words
  address system listener pipes'/'name words 'for 30 >/dev/null 2>&1 & echo $! >' name'.pid'
  return
