#!/usr/bin/env bash
# qelco-test in simulated time: the demo scenario against the same scenario in real time, and
# a generated suite of 1,000 scenarios at -j 1 and at -j <cores>. Prints the figures and writes
# them as the last section of docs/performance.md (bench/run.sh calls this after its table).
#   bash bench/scenarios.sh [BINDIR]     (default build/bin; about half a minute)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BIN=$(cd "${1:-build/bin}" && pwd)
CORES=$(nproc)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

now() { date +%s.%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
div() { awk -v a="$1" -v b="$2" -v f="${3:-%.1f}" 'BEGIN { printf f, a / b }'; }

# The demo's scripts in a folder of their own, so --update writes each run's transcript there.
copy() {
  mkdir -p "$WORK/$1/examples"
  cp examples/demo.qel examples/_demo-setup.qel examples/junction.lay "$WORK/$1/examples/"
}

echo "== demo: simulated time (best of 10) against real time (one run)"
copy sim
copy real
best=""
for _ in 1 2 3 4 5 6 7 8 9 10; do
  t0=$(now)
  (cd "$WORK/sim" && "$BIN/qelco-test" --update examples >/dev/null)
  t=$(secs "$t0" "$(now)")
  best=$(awk -v a="$t" -v b="${best:-$t}" 'BEGIN { print (a < b ? a : b) }')
done
t0=$(now)
(cd "$WORK/real" && "$BIN/qelco-test" --real-time --update examples >/dev/null)
real=$(secs "$t0" "$(now)")
sim_verify=$(grep -c 'Script Logic check failure' "$WORK/sim/examples/demo.expected" || true)
real_verify=$(grep -c 'Script Logic check failure' "$WORK/real/examples/demo.expected" || true)
if cmp -s "$WORK/sim/examples/demo.expected" "$WORK/real/examples/demo.expected"; then
  same="the same transcript, byte for byte"
else
  same="transcripts differ"
fi
demo_ratio=$(div "$real" "$best" "%.0f")
echo "simulated $best s, real time $real s, ratio $demo_ratio; failed VERIFY terms $sim_verify / $real_verify; $same"

echo "== a generated suite of 1,000 scenarios"
mkdir -p "$WORK/suite"
for i in $(seq 1000 1999); do
  {
    echo "LOAD $ROOT/examples/junction.lay"
    echo "ROUTE 12 14"
    echo "VERIFY 12HR 3LK !12DR"
    echo "TRAIN 101 SPEED=$((20 + i % 80)) ID=7"
    echo "WAIT $((1000 + i % 7000))"
    echo "RELAY 102TR"
    echo "ASPECT 12"
    echo "SPEED 7"
    echo "CANCEL ALL"
    echo "KILL ALL"
    echo "VERIFY !12INR"
  } >"$WORK/suite/s$i.qel"
done
run_suite() {
  local t0 out
  t0=$(now)
  out=$("$BIN/qelco-test" -j "$1" "$WORK/suite" | tail -1)
  [ "$out" = "1000 passed, 0 failed" ] || { echo "suite: $out" >&2; exit 1; }
  secs "$t0" "$(now)"
}
load=$(cut -d' ' -f1 /proc/loadavg)
one=$(run_suite 1)
rate1=$(div 1000 "$one" "%.0f")
echo "-j 1: $one s ($rate1 a second)"
steps=""
for j in 2 4 8; do
  [ "$j" -lt "$CORES" ] || continue
  t=$(run_suite "$j")
  echo "-j $j: $t s ($(div 1000 "$t" "%.0f") a second), ratio $(div "$one" "$t")"
  steps+="| 1,000 scenarios at -j $j | $(div 1000 "$t" "%.0f") a second ($t s) | -j 1 | $(div "$one" "$t") | near $j |"$'\n'
done
all=$(run_suite "$CORES")
rateN=$(div 1000 "$all" "%.0f")
suite_ratio=$(div "$one" "$all")
echo "-j $CORES: $all s ($rateN a second); ratio $suite_ratio"

# Kept simulators (the default: each job keeps one and resets it per scenario) against
# --isolate (a private home and a simulator per scenario, as before), in turns, on cores of
# their own: -j 1 on two cores, -j 7 on seven. Medians of ROUNDS of each, wall and CPU time
# (user and system of the runner, its scenarios and their simulators, all its children).
ROUNDS=${SCENARIO_ROUNDS:-5}
timed() {  # CPUS ARGS...: "wall cpu" seconds of one run of the suite
  local cpus=$1 out
  shift
  out=$( { /usr/bin/time -f "%e %U %S" taskset -c "$cpus" "$BIN/qelco-test" "$@" "$WORK/suite" \
    | tail -1 >"$WORK/verdict"; } 2>&1 | tail -1)
  [ "$(cat "$WORK/verdict")" = "1000 passed, 0 failed" ] || { echo "suite: $(cat "$WORK/verdict")" >&2; exit 1; }
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' <<<"$out"
}
med() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
reuse_rows=""
for run in "1 $((CORES - 2))-$((CORES - 1)) 0.5" "7 $((CORES - 8))-$((CORES - 2)) 0.35"; do
  read -r j cpus target <<<"$run"
  : >"$WORK/kept"
  : >"$WORK/isolated"
  for _ in $(seq "$ROUNDS"); do
    timed "$cpus" --isolate -j "$j" >>"$WORK/isolated"
    timed "$cpus" -j "$j" >>"$WORK/kept"
  done
  kw=$(cut -d' ' -f1 "$WORK/kept" | med) kc=$(cut -d' ' -f2 "$WORK/kept" | med)
  iw=$(cut -d' ' -f1 "$WORK/isolated" | med) ic=$(cut -d' ' -f2 "$WORK/isolated" | med)
  echo "-j $j on cores $cpus: kept $kw s (CPU $kc s), --isolate $iw s (CPU $ic s): $(div "$kw" "$iw" "%.2f")"
  reuse_rows+="| 1,000 scenarios at -j $j, kept simulators (cores $cpus, median of $ROUNDS) | $kw s, CPU $kc s | --isolate: $iw s, CPU $ic s | $(div "$kw" "$iw" "%.2f") (CPU $(div "$kc" "$ic" "%.2f")) | at most $target |"$'\n'
done

model=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
section=$(cat <<EOT
<!-- scenarios -->
## Scenarios in simulated time (qelco-test)

Run of $(date -u '+%Y-%m-%d %H:%M UTC') on $CORES cores, $model, by \`bash bench/scenarios.sh\`
(commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown)). Each scenario runs in a process of its own, on
the simulator its job keeps, reset to a fresh start; in simulated time WAIT advances the
simulator's frozen clock instead of sleeping.

| figure | measured | reference, same run | ratio | target |
|---|---|---|---|---|
| demo scenario, simulated time (best of 10) | $best s | real time: $real s | $demo_ratio | at least 200 |
| demo: failed VERIFY terms, simulated / real time | $sim_verify / $real_verify | $same | - | the same |
| 1,000 scenarios at -j 1 | $rate1 a second ($one s) | - | - | - |
${steps}| 1,000 scenarios at -j $CORES | $rateN a second ($all s) | -j 1 | $suite_ratio | near $CORES while the machine has idle cores |
${reuse_rows}
The suite's scenarios (generated by the script) load the junction, set a route, start a
train, wait 1 to 8 s of simulated time, read relays, aspects and speeds, and clear up. The
machine is shared with other work (load average $load when the suite started), so the figures
for many jobs are floors: the ratio grows with the cores that are idle at the time. The kept
simulators are measured against \`--isolate\`, which runs every scenario as qelco-test did before
it kept them (a new private home, registry and simulator, started and ended per scenario), in
turns on the same cores; the CPU figures are less moved by the other work on the machine.
<!-- /scenarios -->
EOT
)
doc=$ROOT/docs/performance.md
if [ -f "$doc" ] && grep -q '^<!-- scenarios -->$' "$doc"; then
  awk -v s="$section" '
    /^<!-- scenarios -->$/ { print s; skip = 1; next }
    /^<!-- \/scenarios -->$/ { skip = 0; next }
    !skip { print }' "$doc" >"$WORK/doc" && cp "$WORK/doc" "$doc"
else
  printf '\n%s\n' "$section" >>"$doc"
fi
echo "wrote the qelco-test section of docs/performance.md"
