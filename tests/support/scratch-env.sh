# Sourced by the end-to-end runners, which set $tests to the tests folder
# first. Two steps, so that a runner with a scratch directory of its own
# kind can take the first alone.

# module_env MODULE_DIR: the interpreter finds the built module and the
# shared test routines, and a function the module does not provide is an
# error (43), never a shell command of that name.
module_env() {
  export LD_LIBRARY_PATH="$1${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
  export REGINA_MACROS="$tests/rexx/lib"
  export REGINA_OPTIONS=NOEXT_COMMANDS_AS_FUNCS
}

# scratch_env NAME [LETTER=SUBDIR ...]: a scratch directory of its own in
# $scratch, removed on exit, that is also drive T: (and each LETTER: its
# SUBDIR), with profiles, pipes and the desktop's places kept inside it, so
# nothing a test does reaches the real home. The program runs in its "work"
# directory.
scratch_env() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  shift
  trap 'chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
  drives="C=/"
  for drive in "$@"; do
    drives="$drives;${drive%%=*}=$scratch/${drive#*=}"
    mkdir -p "$scratch/${drive#*=}"
  done
  export TAVIN_SCRATCH="$scratch"
  export KTX_DRIVES="$drives;T=$scratch"
  export KTX_USER_INI="$scratch/USER.INI"
  export KTX_SYSTEM_INI="$scratch/SYSTEM.INI"
  export XDG_RUNTIME_DIR="$scratch/run"
  export XDG_CONFIG_HOME="$scratch/config"
  export HOME="$scratch/home"
  export XDG_DATA_HOME="$scratch/data"
  mkdir -p "$XDG_RUNTIME_DIR" "$scratch/work" "$HOME"
  cd "$scratch/work"
}
