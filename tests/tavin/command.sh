#!/bin/sh
# The tavin command itself: its usage and version, how it finds a program,
# a trailing Ctrl-Z, and that a plain Linux program behaves under tavin
# byte for byte as under regina (output, errors, exit status).
#
# usage: command.sh TAVIN MODULE_DIR
set -eu
tavin=$1
module_dir=$(cd "$2" && pwd)
version=$(sed -n 's/^project(tavinlib VERSION \([0-9.]*\).*/\1/p' \
          "$(cd "$(dirname "$0")/../.." && pwd)/CMakeLists.txt")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavin-cmd.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export LD_LIBRARY_PATH="$module_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export KTX_DRIVES="C=/;D=$scratch"
export HOME="$scratch"
unset REGINA_MACROS REGINA_OPTIONS
cd "$scratch"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# check LABEL WANT_STATUS WANT_OUTPUT COMMAND...: stdout and status.
check() {
  label=$1 want_status=$2 want=$3
  shift 3
  status=0
  got=$("$@" 2>"$scratch/err") || status=$?
  [ "$status" = "$want_status" ] || fail "$label: status $status, want $want_status"
  [ "$got" = "$want" ] || fail "$label: output '$got', want '$want'"
}

# Usage and version.
status=0
"$tavin" >"$scratch/out" 2>"$scratch/err" || status=$?
[ "$status" = 2 ] || fail "no arguments: status $status"
grep -q '^usage: tavin PROGRAM' "$scratch/err" || fail "no arguments: no usage"
[ ! -s "$scratch/out" ] || fail "no arguments: output on stdout"
check version 0 "tavin $version" "$tavin" --version
check missing 2 "" "$tavin" no-such-program

# Finding a program without its extension, by the case rule: the name
# itself, then .cmd, then .rexx, here and then along PATH.
mkdir bin sub
printf 'say "cmd" arg(1)\n' > PROG.CMD
printf 'say "rexx"\n' > other.rexx
printf 'say "exact"\n' > both
printf 'say "not this"\n' > both.cmd
printf 'say "on the path"\n' > bin/Tool.Cmd
printf 'parse source . . name; say name\n' > sub/where.rexx
check 'prog finds PROG.CMD' 0 "cmd a b" "$tavin" prog a b
check 'other finds other.rexx' 0 rexx "$tavin" OTHER
check 'the name itself first' 0 exact "$tavin" both
check 'along PATH' 0 "on the path" env PATH="$scratch/bin:$PATH" "$tavin" tool
check 'not along PATH from a directory' 2 "" env PATH="$scratch/bin:$PATH" "$tavin" sub/tool
check 'a host name' 0 "cmd " "$tavin" 'D:\PROG'
check 'source name' 0 "$scratch/sub/where.rexx" "$tavin" sub/WHERE

# The host's .CMD suffix is the interpreter's, for its routine lookups
# only: a program that reads REGINA_SUFFIXES sees what it sees under
# regina, the setting unset, set, or set by the program itself.
printf 'return "helper" arg(1)\n' > bin/HELPER.CMD
printf 'say helper("x")\n' > routine.rexx
check 'a routine along PATH' 0 "helper x" env PATH="$scratch/bin:$PATH" "$tavin" routine
cat > suffixes.rexx <<'P'
say '['value('REGINA_SUFFIXES', , 'ENVIRONMENT')']'
call value 'REGINA_SUFFIXES', '.bar', 'ENVIRONMENT'
say '['value('REGINA_SUFFIXES', , 'ENVIRONMENT')']'
'echo "[$REGINA_SUFFIXES]"'
P
for setting in - .foo; do
  want=$(if [ $setting = - ]; then regina ./suffixes.rexx; else
         REGINA_SUFFIXES=$setting regina ./suffixes.rexx; fi)
  got=$(if [ $setting = - ]; then "$tavin" ./suffixes.rexx; else
        REGINA_SUFFIXES=$setting "$tavin" ./suffixes.rexx; fi)
  [ "$got" = "$want" ] || fail "REGINA_SUFFIXES $setting: '$got', regina's '$want'"
done

# A trailing Ctrl-Z ends the text; one inside it is the program's.
printf 'say "before"\r\nexit 5\r\n\032' > ctrlz.cmd
check 'trailing Ctrl-Z' 5 before "$tavin" ctrlz
printf 'say c2x("\032")\n\032' > inside.cmd
check 'Ctrl-Z inside' 0 1A "$tavin" inside

# Plain Linux programs: the same bytes and status as under regina.
mkdir data
printf 'one\ntwo\n' > data/in.txt
cat > plain1.rexx <<'P'
parse source s; say s
say arg() '<'arg(1)'>' address()
say directory() = directory('data') directory() = '$scratch/data'
say linein('in.txt') lines('in.txt') stream('in.txt', 'c', 'query exists')
call lineout 'out.txt', 'x'; call lineout 'out.txt'
say stream('out.txt', 'c', 'query size') stream('missing.txt', 'c', 'query exists')
call lineout './colon:name', 'x'; call lineout './colon:name'
say stream('$scratch/data/colon:name', 'c', 'query exists') linein('$scratch/data/colon:name')
call charout , 'no newline'
call lineout 'stderr', 'to the error stream'
'echo from a command'
say rc
exit 3
P
sed -i "s|\$scratch|$scratch|" plain1.rexx
printf 'say "half"\nx = 1 +\n' > plain2.rexx
printf 'trace r\nx = 2 * 3\nsay x / 0\n' > plain3.rexx
printf 'say "value"\nexit "not a number"\n' > plain4.rexx
printf 'signal on novalue\nsay y\nexit\nnovalue: say "novalue" sigl; exit 300\n' > plain5.rexx
for program in plain1 plain2 plain3 plain4 plain5; do
  for runner in regina tavin; do
    command=regina
    [ $runner = tavin ] && command=$tavin
    status=0
    (cd "$scratch" && "$command" "./$program.rexx" one  two) \
      >"$scratch/$runner.out" 2>"$scratch/$runner.err" </dev/null || status=$?
    echo $status > "$scratch/$runner.status"
    rm -f "$scratch/data/out.txt" "$scratch/data/colon:name"
  done
  for part in out err status; do
    cmp -s "$scratch/regina.$part" "$scratch/tavin.$part" || {
      fail "$program: std$part differs from regina's"
      diff "$scratch/regina.$part" "$scratch/tavin.$part" || true
    }
  done
done

# A program without a clause does nothing, as under regina; one with a
# clause anywhere (an unterminated comment, a comma that continues
# nothing, "#!" past the first line) goes to the interpreter. Each
# form (a printf format) against regina: stdout, stderr and status.
while IFS= read -r form; do
  printf "$form" > form.cmd
  for runner in regina tavin; do
    command=regina
    [ $runner = tavin ] && command=$tavin
    status=0
    "$command" ./form.cmd >"$scratch/$runner.out" 2>"$scratch/$runner.err" </dev/null ||
      status=$?
    echo $status > "$scratch/$runner.status"
  done
  for part in out err status; do
    cmp -s "$scratch/regina.$part" "$scratch/tavin.$part" ||
      fail "form '$form': std$part differs from regina's ($(cat "$scratch/tavin.status"))"
  done
done <<'FORMS'

\032
/* x */
/* a /* b */ c */
/* it's */\n\n
\n\n
 
\t\r\n\f\v
;
/**/;/**/ ;\r\n
#!/bin/x\n
#!/bin/x
#!\r\n;\n/* y */
,
, /* c */\n
,/* a\n b */\n,\n
/* a */ , /* b */ \n ; , 
/* abc
/* a /* b */
/* a */ */
nop
/* x */\nnop
.
  #!x
\n#!/bin/x\n
,;
, x
,,
:
\032\n
say "a" /* b
FORMS

# The exit status of every kind of result, as regina gives it.
for value in 3 300 -1 "'abc'" "''" 3.5 7.0 1E3 2.5E2 0.5e1 +5 "'- 3'" "' 7 '" \
             999999999 1000000000 12345678901 1.00000000001 1e9 \
             2147483647 2147483648 -2147483647 "'-2147483647'" "'-2147483648'" \
             1234567890 "'1234567890.0'" "'0001234567890'" -1234567890 \
             "'-1234567890'" "'214748364.7e1'" "'21474836470e-1'" "'2147483647.5'" \
             "'0.2147483647e10'" 4294967295 4294967297 -1073741825 "'-1073741825'" \
             "'  -  1234567890  '" 99999999999 "'2147483648e0'" 1e10; do
  echo "exit $value" > status.rexx
  want=0
  regina ./status.rexx >/dev/null 2>&1 || want=$?
  got=0
  "$tavin" ./status.rexx >/dev/null 2>&1 || got=$?
  [ "$got" = "$want" ] || fail "exit $value: status $got, regina's $want"
done

[ $fails = 0 ] && echo "all checks passed" || echo "$fails checks failed"
[ $fails = 0 ]
