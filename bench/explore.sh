#!/usr/bin/env bash
# qelco-test --explore on one core: the junction, the approach example and a chain of five
# passing loops to depth 4, each searched on the simulator (--on-simulator, as the explorer
# searched before it ran on the model) and on the model in its own process, in the same run;
# chains of passing loops worked both ways at station scale; and the static conflict table of
# a layout of 1,000 routes. Prints the figures and writes them as a section of
# docs/performance.md (bench/run.sh calls it).
#   bash bench/explore.sh [BINDIR]     (default build-bench/bin; a minute or two)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BIN=$(cd "${1:-build-bench/bin}" && pwd)
CPU=${BENCH_CPU:-0}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

"$BIN/layout_gen" 25 >"$WORK/loops5.lay"
"$BIN/layout_gen" loops 8 >"$WORK/both8.lay"
"$BIN/layout_gen" loops 4 >"$WORK/both4.lay"
"$BIN/layout_gen" 2500 >"$WORK/routes1000.lay"
"$BIN/layout_gen" loops 25 >"$WORK/both25.lay"
# One run: "SECONDS STATES ACTIONS PEAK_KB" of the search, from the report and from wait4.
run() {
  local layout=$1
  shift
  /usr/bin/time -f '%M' -o "$WORK/mem" taskset -c "$CPU" "$BIN/qelco-test" --explore "$layout" \
    --out "$WORK/out" -j 1 "$@" >/dev/null || [ $? -eq 1 ]
  local j=$WORK/out/report.json
  local f
  f() { sed -n "s/^  \"$1\": \([0-9.]*\),*$/\1/p" "$j"; }
  echo "$(f search_seconds) $(f states) $(f actions) $(cat "$WORK/mem")"
}
# Best of three: the machine is shared, and the search does the same work every run.
best() {
  local best="" line
  for _ in 1 2 3; do
    line=$(run "$@")
    if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
      best=$line
    fi
  done
  echo "$best"
}
rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.0f", (s > 0 ? n / s : 0) }'; }
rows=""
for l in examples/junction.lay examples/approach.lay "$WORK/loops5.lay"; do
  name=$l
  [ "$l" = "$WORK/loops5.lay" ] && name="5 passing loops (layout_gen 25)"
  read -r bs bst bac _ < <(run "$l" --on-simulator)  # seconds to minutes: one run
  read -r s st ac mem < <(best "$l")
  ratio=$(awk -v a="$bs" -v b="$s" -v n="$bst" -v m="$st" \
    'BEGIN { printf "%.0f", (b > 0 && n > 0 ? (m / b) / (n / a) : 0) }')
  echo "explore $name: $s s ($st states) against $bs s on the simulator ($bst states): ${ratio}x"
  rows+="| explore $name, depth 4, one core | $s s, $st states, $(rate "$st" "$s") states/s, $mem KB | on the simulator: $bs s, $bst states, $(rate "$bst" "$bs") states/s | $ratio | at least 50 |"$'\n'
done
for c in "both8.lay 4 chain of 8 passing loops both ways (32 routes)" \
  "both4.lay 6 chain of 4 passing loops both ways (16 routes)"; do
  read -r file depth name <<<"$c"
  read -r s st ac mem < <(run "$WORK/$file" --depth "$depth")
  echo "explore $name, depth $depth: $s s, $st states"
  rows+="| explore $name, depth $depth, one core | $s s, $st states, $(rate "$st" "$s") states/s, $mem KB | $ac actions | - | under 60 s |"$'\n'
done
# A station of 100 routes, every pair and every triple checked (--depth 0: the checks without
# the search): the whole on one core, then its four shards side by side, each on a core of
# its own. Wall seconds of each process.
station() {  # OUT CPU [ARGS...] -> wall, user and system seconds
  local out=$1 cpu=$2
  shift 2
  /usr/bin/time -f '%e %U %S' -o "$out.time" taskset -c "$cpu" "$BIN/qelco-test" --explore \
    "$WORK/both25.lay" --depth 0 -j 1 --out "$out" "$@" >/dev/null || [ $? -eq 1 ]
  cat "$out.time"
}
read -r sw su ss < <(station "$WORK/st" "$CPU")
scpu=$(awk -v u="$su" -v s="$ss" 'BEGIN { printf "%.2f", u + s }')
triples=$(sed -n 's/^  "triples": \([0-9]*\),*$/\1/p' "$WORK/st/report.json")
pids=()
for i in 0 1 2 3; do
  station "$WORK/st$i" "$(((CPU + i) % $(nproc)))" --shard "$i/4" >/dev/null &
  pids+=($!)
done
wait "${pids[@]}"
shards=$(for i in 0 1 2 3; do cut -d' ' -f1 "$WORK/st$i.time"; done | paste -sd' ')
cpus=$(for i in 0 1 2 3; do awk '{ printf "%.2f", $2 + $3 }' "$WORK/st$i.time"; echo; done | paste -sd' ')
longest=$(printf '%s\n' $shards | sort -g | tail -1)
spread=$(awk -v l="$longest" -v w="$sw" 'BEGIN { printf "%.2f", l / (w / 4) }')
cpulongest=$(printf '%s\n' $cpus | sort -g | tail -1)
cpuspread=$(awk -v l="$cpulongest" -v w="$scpu" 'BEGIN { printf "%.2f", l / (w / 4) }')
echo "station of 100 routes: $sw s whole ($scpu s CPU), shards $shards s ($spread of a quarter), CPU $cpus s ($cpuspread)"
rows+="| explore a station of 100 routes (layout_gen loops 25), every pair and triple, --depth 0, one core | $sw s ($scpu s CPU), $triples third routes tried | 4 shards side by side: $shards s (CPU $cpus s); the longest $spread of a quarter of the whole ($cpuspread by CPU) | - | under 600 s; within 1.1 |"$'\n'
"$BIN/explore_bench" "$WORK/routes1000.lay" 5 >"$WORK/b"
f() { awk -v k="$1" '$1 == k { print $2 }' "$WORK/b"; }
echo "conflict table of $(f routes) routes: $(f table_ms) ms ($(f read_and_table_ms) ms with the load)"
rows+="| conflict table of $(f routes) routes (layout_gen 2500) | $(f table_ms) ms | with the layout's load: $(f read_and_table_ms) ms; as text: $(f text_ms) ms | - | under 1 s |"$'\n'

section=$(cat <<EOT
<!-- explore -->
## qelco-test --explore

Run of $(date -u '+%Y-%m-%d %H:%M UTC') by \`bash bench/explore.sh\` (commit
$(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)): each layout explored with
\`-j 1\` pinned to one core, the search's seconds from its report (best of three on the model
for the first three rows; the search does the same work each run) and the peak memory of the
whole run; the reference is the search on the simulator (\`--on-simulator\`, one run), which
loads the layout and carries out a state's lines again for every action, as the explorer
searched before it ran on the model, over the same actions but the waits to the next change
and the runs, which only the model can foresee (so its states differ a little). The ratio is
of states a second. Before the search ran on the model (the run of 2026-12-24 at commit
2483105) the junction took 0.14 s for 214 states at depth 4 (1,529 states a second), the
approach example 0.13 s for 195, five loops 3.58 s for 4,591 (1,282 a second), over fewer
actions. The chains worked both ways come from \`layout_gen loops N\`. Last, the
static tables of a generated layout of 1,000 routes (median of five).

| figure | measured | reference, same run | ratio | target |
|---|---|---|---|---|
${rows}
Against the same search on the simulator the model is 63 to 70 times faster a state here (the
ratio column; on a shared machine it moves by a fifth). The run of 10:05 UTC on 2027-01-03
(commit e4431d2), before the states seen were kept as hashes in an open table, the key hashed
a number at a time, each level kept packed with the scenarios rebuilt from parent links, and
the last level never kept, gave 49, 54 and 43 (95,450, 106,168 and 93,631 states a second,
over fewer actions: the failures and repairs and the train run past a signal came since), and
five loops then took 71,648 KB where they take under 10,000 KB now. The chain of 8 loops
finishes depth 4 in 20 s at 140 MB (27 s at 2.1 GB then, over 1,903,221 states of fewer
actions). The chain of 4 loops to depth 6 misses its target: it reaches \`--max-states\` (10,000,000 by default) after
about two minutes at under 1 GB, before its sixth level is done. The actions searched since
that run more than doubled its states, and the partial-order reduction leaves out orders of
actions, each reaching a state the other order reaches too, not states: it saves actions and
time, not memory or states. The station of 100 routes is checked pair by pair and triple by
triple (with A then B set, of each ordered pair that does not conflict, every third route: set
or refused, and each of three cancelled) on the model in the explorer's own process, each
finding run on the simulator; the other checks run on the simulator. Before the triples, its
9,900 ordered pairs and 10,251 checks in all took 24.6 s on the simulator (measured once by
hand). Its shards are dealt the checks of pairs by their cost; the time a shard takes beyond a
quarter is mostly what every shard does alike (its start, its simulator, the layout's load).
Before, by hand at a load of 14, the station gave 53.89 s and shards of 13.44 to 14.16 s (1.05), at a
load of 32 56.97 s and shards of 16.49 to 17.24 s (1.21): side by side, the shards lose to a
loaded machine what one run on a core does not, while among themselves they stay within 5 %.

On the model a step costs a copy of the interlocking put back, the command through the front
end and the automation objects in the same process, the relays read and the state's key; on the
simulator each step is a load and a replay over the socket, and every state is read in one
\`RelayStates\` call.
<!-- /explore -->
EOT
)
doc=$ROOT/docs/performance.md
if [ -f "$doc" ] && grep -q '^<!-- explore -->$' "$doc"; then
  awk -v s="$section" '
    /^<!-- explore -->$/ { print s; skip = 1; next }
    /^<!-- \/explore -->$/ { skip = 0; next }
    !skip { print }' "$doc" >"$WORK/doc" && cp "$WORK/doc" "$doc"
else
  printf '\n%s\n' "$section" >>"$doc"
fi
echo "wrote the explore section of docs/performance.md"
