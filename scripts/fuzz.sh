#!/usr/bin/env bash
# Builds the fuzz targets (libFuzzer, with ASan and UBSan: the asan preset, build-asan/) and runs
# each for SECONDS (default 60), all at once: the run takes SECONDS whatever the count of
# targets, and the cores are shared between them. Each run starts from the committed seeds
# in fuzz/corpus/<target>/ and the corpus earlier runs grew in build-asan/fuzz-corpus/<target>/.
# Prints one line per target and fails when any target finds a crash, a leak or undefined
# behaviour; the input that did it is kept in build-asan/fuzz-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
dir=build-asan
jobs=${QELCO_FUZZ_JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}  # compilers for the build

cmake --preset asan >/dev/null
cmake --build --preset fuzz -j "$jobs" >/dev/null

mkdir -p "$dir/fuzz-logs" "$dir/fuzz-artifacts" "$dir/fuzz-corpus"

run_one() {
  local t=$1 log="$dir/fuzz-logs/$1.log"
  mkdir -p "$dir/fuzz-corpus/$t"
  if "$dir/bin/$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -close_fd_mask=3 \
      -print_final_stats=1 -artifact_prefix="$dir/fuzz-artifacts/$t-" \
      "$dir/fuzz-corpus/$t" "fuzz/corpus/$t" >"$log" 2>&1; then
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    printf '%s\t%s\t%s\n' "$(date -u +%FT%TZ)" "$t" "$seconds" >>"$dir/fuzz-clean-seconds.tsv"
    echo "fuzz $t: clean, ${runs:-?} runs in ${seconds}s"
  else
    echo "fuzz $t: FAILED (log: $log)"
    grep -E 'ERROR|SUMMARY|runtime error|contract broken|not released|Test unit written' "$log" |
      head -20 | sed 's/^/    /'
    return 1
  fi
}
export -f run_one
export dir seconds

targets=()
for d in fuzz/corpus/*/; do targets+=("$(basename "$d")"); done
for t in "${targets[@]}"; do
  [ -x "$dir/bin/$t" ] || { echo "fuzz $t: no such target built"; exit 1; }
done
status=0
printf '%s\n' "${targets[@]}" | xargs -P "${#targets[@]}" -I{} bash -c 'run_one "$@"' _ {} || status=1
[ "$status" -eq 0 ] && echo "fuzzing: all ${#targets[@]} targets clean" || echo "fuzzing: FAILED"
exit "$status"
