#!/usr/bin/env bash
# CI: builds and runs every test, in parts. Each part's output goes to build-ci/<part>.log and
# is printed only when the part fails; one line per part says how it went, and the last line
# counts the tests of every ctest run: "tests: N passed, M failed". Each thing is built once:
#
#   format    clang-format over the tracked sources
#   plain     the dev build (GCC) with the slow, browser and wine tests registered; its unit
#             and e2e tests
#   tidy      clang-tidy on the files changed since main (every file on main itself)
#   browser   the live view's tests in a headless browser (ctest -L browser in build/)
#   windows   the Windows cross build, then the wine tests of build/ (ctest -L wine): the
#             Windows programs under Wine beside the Linux ones; beside the other builds
#   asan      clang with AddressSanitizer, UndefinedBehaviorSanitizer and leak checking: its
#             unit tests, and the plain build's e2e tests run against its programs
#             (QELCO_TEST_PROGRAMS); the same tree builds the fuzz targets
#   tsan      ThreadSanitizer build of the tests that use threads, and their ctest
#   fuzz      every fuzz target of the asan build for QELCO_FUZZ_SECONDS (default 60), at the
#             end, below the slow tests (nice 19)
#   slow      the plain build's slow tests (real time), at the end so no build starves them
#
# The builds on the way to the fuzzers (dev, asan, tsan) each take every core, one after the
# other; clang-tidy and the Windows build take half the cores beside them, so no core waits
# while a build links, and test runs overlap the next build, since they mostly wait on
# processes. Every part ends by one deadline (QELCO_CI_SECONDS, default 5100) and within its own
# bound (QELCO_CI_PART_SECONDS, default 2400): a part that hangs is stopped and reported, and
# the report still comes. CONTRIBUTING.md has the measured time.
# QELCO_JOBS caps the parallelism (default: the core count, at most 8).
set -uo pipefail
cd "$(dirname "$0")/.."
# The set-up too has a bound: a package mirror that stops answering ends the run with a message.
timeout 1800 bash scripts/setup.sh build tests </dev/null
status=$?
if [ "$status" -ne 0 ]; then
  [ "$status" -eq 124 ] && echo "setup: timed out after 30 minutes" || echo "setup: FAILED"
  exit 1
fi

cores=$(nproc)
jobs=${QELCO_JOBS:-$(( cores < 8 ? cores : 8 ))}
half=$(( jobs > 1 ? jobs / 2 : 1 ))
logs=build-ci
rm -rf "$logs"
mkdir -p "$logs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

parts=()
pids=()
t0=$SECONDS
# The whole run, its set-up included, ends by this many seconds after it starts, whatever
# hangs: a part still running then is stopped and reported as timed out, so a hang costs its
# part and not the whole report. The default leaves a CI job of 90 minutes time to report.
deadline=${QELCO_CI_SECONDS:-5100}
# And no one part takes longer than this, so that one hung part (a browser or Wine that never
# answers) leaves time for the parts after it.
part_seconds=${QELCO_CI_PART_SECONDS:-2400}
# part NAME COMMAND...: one part, with no input (a test that reads its standard input sees its
# end at once), in a process group of its own that `timeout` stops at the deadline; what the
# part leaves running is stopped when it ends. Writes NAME.rc and NAME.seconds; the log ends
# with the CPU time the part used ("cpu: ...").
part() {
  local name=$1 begun=$SECONDS left status
  shift
  left=$(( deadline - SECONDS ))
  [ "$left" -le "$part_seconds" ] || left=$part_seconds
  [ "$left" -gt 0 ] || left=1
  timeout -k 20 "$left" bash -c 'TIMEFORMAT="cpu: %0U s user, %0S s system"; time "$@"' part "$@" \
    </dev/null >"$logs/$name.log" 2>&1 &
  local pid=$!
  wait "$pid"
  status=$?
  kill -KILL -- "-$pid" 2>/dev/null
  [ "$status" -eq 124 ] && echo "$name: timed out after $(( SECONDS - begun )) s" >>"$logs/$name.log"
  echo "$status" >"$logs/$name.rc"
  echo "$(( SECONDS - begun ))" >"$logs/$name.seconds"
}
# run NAME COMMAND...: runs a part in the foreground, its output in its log.
run() {
  parts+=("$1")
  part "$@"
}
# start NAME COMMAND...: the same in the background; the end waits for it.
start() {
  parts+=("$1")
  part "$@" &
  pids+=($!)
}
ok() { [ "$(cat "$logs/$1.rc" 2>/dev/null)" = 0 ]; }

# build PRESET [CMAKE OPTIONS...] with `jobs` compilers.
build() { QELCO_BUILD_JOBS=$jobs bash scripts/build.sh "$@"; }
# A test with no TIMEOUT of its own is stopped after five minutes.
ctest_in() { ctest --test-dir "$1" --output-on-failure --timeout 300 -j "$jobs" "${@:2}"; }
windows() {
  QELCO_BUILD_JOBS=$half bash scripts/build-windows.sh -DQELCO_TESTS=ON &&
    ctest --test-dir build --output-on-failure --timeout 300 -j "$half" -L wine
}
asan_tests() {
  local status=0
  ctest_in build-asan || status=1
  QELCO_TEST_PROGRAMS=$PWD/build-asan/bin ctest_in build -L e2e || status=1
  return $status
}

# The parts run in their own shells: these are what they call.
export -f build ctest_in windows asan_tests
export jobs half

run format bash -c "git ls-files '*.cc' '*.h' | xargs -r clang-format --dry-run --Werror"

run plain-build build dev -DQELCO_SLOW_TESTS=ON -DQELCO_BROWSER_TESTS=ON -DQELCO_WINE_TESTS=ON
if ok plain-build; then
  start plain ctest_in build -L 'unit|e2e'
  start tidy env QELCO_TIDY_JOBS="$half" bash scripts/tidy.sh
  start browser ctest_in build -L browser
  start windows windows
fi

run asan-build build asan -DQELCO_E2E_TESTS=OFF
ok asan-build && ok plain-build && start asan asan_tests
run tsan-build build tsan
ok tsan-build && start tsan ctest_in build-tsan
# The fuzzers run for their seconds beside the slow tests, and below them: the tests wait on
# real time and take little of the cores, the fuzzers take what they leave.
fuzz_pid=
if ok asan-build; then
  start fuzz nice -n 19 env QELCO_FUZZ_JOBS="$jobs" bash scripts/fuzz.sh "${QELCO_FUZZ_SECONDS:-60}"
  fuzz_pid=$!
fi

for pid in "${pids[@]}"; do [ "$pid" = "$fuzz_pid" ] || wait "$pid"; done
ok plain-build && run slow ctest_in build -L slow
wait

failed=0
for p in "${parts[@]}"; do
  took="$(cat "$logs/$p.seconds" 2>/dev/null || echo ?) s"
  cpu=$(sed -n 's/^cpu: \([0-9]*\) s user, \([0-9]*\) s system$/\1 \2/p' "$logs/$p.log" | tail -1)
  [ -n "$cpu" ] && took="$took, $(( ${cpu% *} + ${cpu#* } )) s of CPU"
  if ok "$p"; then
    echo "== $p: ok ($took)"
  else
    failed=1
    echo "== $p: FAILED ($took; log: $logs/$p.log)"
    tail -n 200 "$logs/$p.log" | sed 's/^/    /'
  fi
done

# One closing line for every ctest run of every part.
cat "$logs"/*.log | awk '
  /tests passed, [0-9]+ tests? failed out of/ { total += $NF; bad += $4 }
  END { printf "tests: %d passed, %d failed\n", total - bad, bad }'
echo "total: $SECONDS s (set-up $t0 s)"
exit "$failed"
