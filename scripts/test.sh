#!/usr/bin/env bash
# CI: builds and runs every test, in parts. Each part's output goes to build-ci/<part>.log and
# is printed only when the part fails; one line per part says how it went, and the last line
# counts the tests of every ctest run: "tests: N passed, M failed".
#
#   format    clang-format over the tracked sources
#   plain     the dev build with the slow and browser tests registered; its unit and e2e tests
#   tidy      clang-tidy on the files changed since main (every file on main itself)
#   asan      AddressSanitizer + UndefinedBehaviorSanitizer build and its ctest
#   tsan      ThreadSanitizer build of the tests that use threads, and their ctest
#   clang     the dev build with clang, and its ctest
#   fuzz      every fuzz target for QELCO_FUZZ_SECONDS (default 60)
#   browser   the live view's tests in a headless browser (ctest -L browser in build/)
#   windows   the Windows build under Wine (scripts/test-windows.sh), beside the builds above
#   slow      the plain build's slow tests (real time), alone at the end so no build starves them
#
# Compilers run one build at a time (two when the Windows part runs beside them, each with
# half the cores); test runs overlap the next build, since they mostly wait on processes.
# About 35 minutes on two cores. QELCO_JOBS caps the parallelism (default: the core count, at
# most 8).
set -uo pipefail
cd "$(dirname "$0")/.."
QELCO_BROWSER_SETUP=1 bash scripts/setup.sh || exit 1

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
# run NAME COMMAND...: runs a part in the foreground, its output in its log.
run() {
  local name=$1
  shift
  parts+=("$name")
  ( "$@" ) >"$logs/$name.log" 2>&1
  echo $? >"$logs/$name.rc"
}
# start NAME COMMAND...: the same in the background; `finish` waits for it.
start() {
  local name=$1
  shift
  parts+=("$name")
  { ( "$@" ) >"$logs/$name.log" 2>&1; echo $? >"$logs/$name.rc"; } &
  pids+=($!)
}
ok() { [ "$(cat "$logs/$1.rc" 2>/dev/null)" = 0 ]; }

# configure PRESET [CMAKE OPTIONS...] then build with `build_jobs` compilers.
build() {
  local preset=$1
  shift
  cmake --preset "$preset" "$@" >/dev/null && cmake --build --preset "$preset" -j "$build_jobs"
}
ctest_in() { ctest --test-dir "$1" --output-on-failure -j "$jobs" "${@:2}"; }

run format bash -c "git ls-files '*.cc' '*.h' | xargs -r clang-format --dry-run --Werror"

build_jobs=$jobs
run plain-build build dev -DQELCO_SLOW_TESTS=ON -DQELCO_BROWSER_TESTS=ON
if ok plain-build; then
  start plain ctest_in build -L 'unit|e2e'
  start tidy env QELCO_TIDY_JOBS="$half" bash scripts/tidy.sh
  # ---- browser tests (the live view): registered in the plain build by
  # QELCO_BROWSER_TESTS=ON; they run here, beside the next builds.
  start browser ctest_in build -L browser
fi

# ---- Windows: the cross build and its tests under Wine (scripts/test-windows.sh), beside the
# sanitizer builds; it needs the plain build for the Linux half of each world. QELCO_JOBS
# tells it how many compilers and worlds it may run; its closing line is counted below.
if [ -f scripts/test-windows.sh ] && ok plain-build; then
  build_jobs=$half
  start windows env QELCO_JOBS="$half" bash scripts/test-windows.sh
fi
# ---- end of the Windows block

run asan-build build asan
ok asan-build && start asan ctest_in build-asan
run tsan-build build tsan
ok tsan-build && start tsan ctest_in build-tsan
run clang-build build clang
ok clang-build && start clang ctest_in build-clang
run fuzz env QELCO_FUZZ_JOBS="$build_jobs" bash scripts/fuzz.sh "${QELCO_FUZZ_SECONDS:-60}"

for pid in "${pids[@]}"; do wait "$pid"; done
ok plain-build && run slow ctest_in build -L slow

failed=0
for p in "${parts[@]}"; do
  if ok "$p"; then
    echo "== $p: ok"
  else
    failed=1
    echo "== $p: FAILED (log: $logs/$p.log)"
    tail -n 200 "$logs/$p.log" | sed 's/^/    /'
  fi
done

# One closing line for every ctest run of every part, and the Windows part's own count: "windows
# tests: U unit tests and W worlds passed ...", or "... FAILED: U unit tests and W of N worlds
# failed ...", or "... FAILED (why)" when it could not run them.
cat "$logs"/*.log | awk '
  /tests passed, [0-9]+ tests? failed out of/ { total += $NF; bad += $4 }
  /^windows tests: [0-9]+ unit tests and [0-9]+ worlds passed/ { total += $3 + $7 }
  /^windows tests: FAILED: [0-9]+ unit tests and [0-9]+ of [0-9]+ worlds failed/ {
    total += $4 + $10; bad += $4 + $8 }
  /^windows tests: FAILED \(/ { total++; bad++ }
  END { printf "tests: %d passed, %d failed\n", total - bad, bad }'
exit "$failed"
