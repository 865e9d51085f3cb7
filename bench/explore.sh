#!/usr/bin/env bash
# qelco-test --explore on one core: the junction, the approach example and a chain of five
# passing loops to depth 4, and the static conflict table of a layout of 1,000 routes. Prints
# the figures and writes them as a section of docs/performance.md (bench/run.sh calls it).
#   bash bench/explore.sh [BINDIR]     (default build-bench/bin; about half a minute)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BIN=$(cd "${1:-build-bench/bin}" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

"$BIN/layout_gen" 25 >"$WORK/loops5.lay"
"$BIN/layout_gen" 2500 >"$WORK/routes1000.lay"
# Best of three: the machine is shared, and the search does the same work every run.
explore() {
  local best="" line
  for _ in 1 2 3; do
    line=$(taskset -c 0 "$BIN/qelco-test" --explore "$1" --out "$WORK/out" -j 1 | grep '^search to depth')
    s=$(echo "$line" | sed 's/.*actions, \([0-9.]*\) s$/\1/')
    if [ -z "$best" ] || awk -v a="$s" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$s; fi
  done
  states=$(echo "$line" | sed 's/.*: \([0-9]*\) states, \([0-9]*\) actions.*/\1 \2/')
  echo "$best ${states}"
}
rows=""
for l in examples/junction.lay examples/approach.lay "$WORK/loops5.lay"; do
  name=$l
  [ "$l" = "$WORK/loops5.lay" ] && name="5 passing loops (layout_gen 25)"
  read -r s st ac < <(explore "$l")
  target=-
  [[ "$l" == examples/* ]] && target="under 10 s"
  echo "explore $name: $s s, $st states, $ac actions"
  rows+="| explore $name, depth 4, one core | $s s | $st states, $ac actions | - | $target |"$'\n'
done
"$BIN/explore_bench" "$WORK/routes1000.lay" 5 >"$WORK/b"
f() { awk -v k="$1" '$1 == k { print $2 }' "$WORK/b"; }
echo "conflict table of $(f routes) routes: $(f table_ms) ms ($(f read_and_table_ms) ms with the load)"
rows+="| conflict table of $(f routes) routes (layout_gen 2500) | $(f table_ms) ms | with the layout's load: $(f read_and_table_ms) ms; as text: $(f text_ms) ms | - | under 1 s |"$'\n'

section=$(cat <<EOT
<!-- explore -->
## qelco-test --explore

Run of $(date -u '+%Y-%m-%d %H:%M UTC') by \`bash bench/explore.sh\`: each layout explored to
depth 4 with \`-j 1\` pinned to one core (best of three; the search does the same work each
run), and the static tables of a generated layout of 1,000 routes (median of five).

| figure | measured | reference, same run | ratio | target |
|---|---|---|---|---|
${rows}
The search's seconds are the simulator's and the transport's: each step loads the layout
afresh and carries out its lines again, and every state is read in one \`RelayStates\` call.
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
