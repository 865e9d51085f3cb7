#!/usr/bin/env bash
# Builds and runs every test: the formatting check, the plain build, then the AddressSanitizer
# and UndefinedBehaviorSanitizer build, then each fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
QELCO_BROWSER_SETUP=1 bash scripts/setup.sh
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
log=$(mktemp)
trap 'rm -f "$log"' EXIT

echo "== formatting (clang-format)"
git ls-files '*.cc' '*.h' 2>/dev/null | xargs -r clang-format --dry-run --Werror

echo "== plain build"
bash scripts/build.sh build -DQELCO_BROWSER_TESTS=ON
ctest --test-dir build --output-on-failure -j "$jobs" | tee -a "$log"

# ---- Windows build under Wine (own block): runs in the background beside the sanitizer
# build and is waited for before the closing line.
echo "== Windows build under Wine (in the background)"
winelog=$(mktemp)
QELCO_JOBS=$jobs bash scripts/test-windows.sh >"$winelog" 2>&1 &
winepid=$!
trap 'kill "$winepid" 2>/dev/null; rm -f "$log" "$winelog"' EXIT
# ---- end of the Windows block

echo "== sanitizer build (ASan + UBSan)"
bash scripts/build.sh build-asan -DQELCO_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" | tee -a "$log"

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzzing (time-bounded)"
  bash scripts/fuzz.sh "${QELCO_FUZZ_SECONDS:-60}"
fi

# ---- Windows build under Wine (own block): its report and its status.
winestatus=0
wait "$winepid" || winestatus=$?
echo "== Windows build under Wine"
cat "$winelog"
rm -f "$winelog"
# ---- end of the Windows block

# One closing line for both test runs.
awk '/tests passed, [0-9]+ tests failed out of/ { total += $NF; failed += $4 }
     END { printf "tests: %d passed, %d failed\n", total - failed, failed }' "$log"
# The Windows block's failure is the last word.
if [ "$winestatus" != 0 ]; then
  echo "tests: the Windows build under Wine FAILED (its report is above)"
  exit 1
fi
