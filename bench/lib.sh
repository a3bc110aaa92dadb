# Shared by the benchmark scripts (sourced): building the library quietly,
# a clock, medians and ratios, and warming the page cache, so that every
# benchmark measures and reports in the same way.

# Builds the library and its comparison programs into $1 (the sourcing
# script sets $root, the project's root); the build's own
# output goes to a log, shown only when the build fails.
bench_build() {
  bench_log=$(mktemp "${TMPDIR:-/tmp}/tavin-bench-build.XXXXXX")
  if ! "$root/scripts/build.sh" "$1" >"$bench_log" 2>&1; then
    cat "$bench_log" >&2
    rm -f "$bench_log"
    exit 1
  fi
  rm -f "$bench_log"
}

# A scratch directory $work named after $1, removed on exit, that is drive
# T: beside C: (the whole file system), for the library built in $build (set
# by the sourcing script), with times of day in UTC and the C locale on
# every side of a comparison.
bench_scratch() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  export LD_LIBRARY_PATH="$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
  export KTX_DRIVES="C=/;T=$work"
  export TZ=UTC LC_ALL=C
}

# Nanoseconds since the epoch.
now_ns() { date +%s%N; }

# The median of the numbers in the named files (one a line), or of
# standard input: the middle one, or the mean of the two in the middle.
median_of() {
  sort -n "$@" | awk '{ v[NR] = $1 }
    END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Runs the command after $1 and adds its wall time in seconds to the file $1.
# Under bash the shell's own clock is read, so no process is started for it
# around the time measured; elsewhere date(1) is.
timed() {
  timed_file=$1
  shift
  if [ -n "${EPOCHREALTIME:-}" ]; then
    timed_start=$EPOCHREALTIME
    "$@"
    timed_end=$EPOCHREALTIME
    echo "$timed_start $timed_end" | awk '{ printf "%.6f\n", $2 - $1 }' >>"$timed_file"
  else
    timed_start=$(now_ns)
    "$@"
    timed_end=$(now_ns)
    echo "$timed_start $timed_end" | awk '{ printf "%.6f\n", ($2 - $1) / 1e9 }' >>"$timed_file"
  fi
}

# $1 divided by $2, with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# median_row WORK OURS TOOL THEIRS TARGET: the table row of one comparison
# from the medians of the rounds' times in the files OURS and THEIRS, and
# the rounds themselves on stderr.
median_row() {
  ours_s=$(median_of "$2")
  theirs_s=$(median_of "$4")
  echo "$1, ours: $(tr '\n' ' ' <"$2")" >&2
  echo "$1, $3: $(tr '\n' ' ' <"$4")" >&2
  printf '| %s | %.6f | %s | %.6f | %s | %s |\n' "$1" "$ours_s" "$3" "$theirs_s" \
    "$(ratio "$ours_s" "$theirs_s")" "$5"
}

# Reads the named files once, so that both sides of a comparison start with
# them in the page cache.
warm_cache() { : "$(cat "$@" | cksum)"; }
