#!/usr/bin/env bash
# Builds a Release configuration in build-bench/, runs every benchmark and writes the table to
# docs/performance.md. Each figure is measured beside its reference in the same run, because
# absolute times on a shared machine move by a third from one run to the next.
#   bash bench/run.sh        (about two minutes)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$ROOT/build-bench
BIN=$BUILD/bin

bash scripts/setup.sh build bench
cmake --preset release >/dev/null
cmake --build --preset release -j8 >/dev/null

WORK=$(mktemp -d)
DBUS_PID=""
cleanup() {
  [ -n "$DBUS_PID" ] && kill "$DBUS_PID" 2>/dev/null || true
  OLE_HOME=$WORK/ole "$BIN/qelco" quit >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT
export OLE_HOME=$WORK/ole QELMA_CLOCK_SCALE=0
# The one-shot and script figures run on two cores of their own (client, simulator and floor
# alike), so that a busy machine moves them less: BENCH_CPUS overrides which.
CPUS=${BENCH_CPUS:-$(($(nproc) - 2)),$(($(nproc) - 1))}
PIN="taskset -c $CPUS"
"$BIN/qelma" /register >/dev/null
# A second home whose registry holds 20,000 keys beside the simulator's two (class entries as
# /register writes them), for the one-shot command's start-up against a large registry.
BIG=$WORK/big
mkdir -m 700 "$BIG"
OLE_HOME=$BIG "$BIN/qelma" /register >/dev/null
awk 'BEGIN { for (i = 0; i < 10000; i++) { c = sprintf("{%08X-0000-4000-8000-%012X}", i, i)
  printf "\n[HKEY_CLASSES_ROOT\\Vendor.Program%d.1\\CLSID]\n@=\"%s\"\n", i, c
  printf "\n[HKEY_CLASSES_ROOT\\CLSID\\%s\\LocalServer32]\n@=\"/opt/vendor/bin/prog%d -x\"\n", c, i } }' \
  >>"$BIG/registry.reg"
for n in 100 1000 10000; do "$BIN/layout_gen" $n >"$WORK/l$n.lay"; done
CALLS=$("$BIN/script_gen" 10000 100 "$WORK/script.txt")
OUT=$WORK/rows.md
: >"$OUT"
row() { printf '| %s | %s | %s | %s | %s |\n' "$@" | tee -a "$OUT"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
field() { awk -v k="$2" '$1 == k { print $'"${3:-2}"' }' "$1"; }
vmhwm() { awk '/^VmHWM/ { print $2 }' "/proc/$1/status"; }

echo "== 1. transport (Google Benchmark, in one process over a socket pair)"
"$BIN/bench_transport" --benchmark_min_time=1 --benchmark_format=csv 2>/dev/null \
  | tr -d '"' | awk -F, 'NR > 1 { sub("/real_time", "", $1); print $1, $3 / 1000 }' >"$WORK/t"
inv=$(field "$WORK/t" BM_InvokeRoundTrip) lb=$(field "$WORK/t" BM_LateBoundCall)
pp=$(field "$WORK/t" BM_RawSocketPingPong64) tlb=$(field "$WORK/t" BM_TypedLateBoundCall)
row "Invoke round trip, proxy and stub" "$inv us" "64-byte ping-pong $pp us" \
  "$(ratio "$inv" "$pp")" "-"
row "Late-bound call (lookup + invoke), object of no type" "$lb us" "2 ping-pongs $(ratio "$pp" 0.5) us" \
  "$(ratio "$lb" "$(ratio "$pp" 0.5)")" "-"
row "Late-bound call, object of a type (the lookup kept)" "$tlb us" "1 ping-pong $pp us" \
  "$(ratio "$tlb" "$pp")" "at most 1.3"

echo "== 2. one-shot commands against a running simulator"
$PIN "$BIN/qelco" load "$ROOT/examples/junction.lay"
OLE_HOME=$BIG $PIN "$BIN/qelco" load "$ROOT/examples/junction.lay"
QELMA_PID=$(cat "$OLE_HOME"/run/*.pid)
dbus-daemon --session --address="unix:path=$WORK/bus" --fork --print-pid >"$WORK/dbus.pid"
DBUS_PID=$(cat "$WORK/dbus.pid")
DBUS_CMD="/usr/bin/dbus-send --bus=unix:path=$WORK/bus --print-reply --dest=org.freedesktop.DBus
  /org/freedesktop/DBus org.freedesktop.DBus.GetId"
$PIN "$BIN/spawn_timer" 300 aspect "$BIN/qelco aspect 12" floor5 "$BIN/floor_client connect 5" \
  relay "$BIN/qelco relay 12HR" floor3 "$BIN/floor_client connect 3" \
  big "OLE_HOME=$BIG $BIN/qelco aspect 12" dbus "$DBUS_CMD" >"$WORK/o"
a=$(field "$WORK/o" aspect) f5=$(field "$WORK/o" floor5) r=$(field "$WORK/o" relay)
f3=$(field "$WORK/o" floor3) d=$(field "$WORK/o" dbus) big=$(field "$WORK/o" big)
OLE_HOME=$BIG "$BIN/qelco" quit >/dev/null 2>&1 || true
row "qelco aspect 12 (5 round trips)" "$a ms" "floor program, 5 round trips: $f5 ms" \
  "$(ratio "$a" "$f5")" "at most 1.25"
row "qelco aspect 12, registry of 20,000 keys ($(($(stat -c %s "$BIG/registry.reg") / 1024)) KiB)" \
  "$big ms" "registry of two keys: $a ms" "$(ratio "$big" "$a")" "at most 1.2"
row "qelco relay 12HR (3 round trips)" "$r ms" "floor program, 3 round trips: $f3 ms" \
  "$(ratio "$r" "$f3")" "at most 1.25"
row "qelco aspect 12" "$a ms" "dbus-send --print-reply, one call: $d ms" "$(ratio "$a" "$d")" \
  "at most 0.5"
row "qelco relay 12HR" "$r ms" "dbus-send --print-reply, one call: $d ms" "$(ratio "$r" "$d")" \
  "at most 0.5"
row "peak memory of qelco aspect / relay" "$(field "$WORK/o" aspect 4) / $(field "$WORK/o" relay 4) KB" \
  "floor program $(field "$WORK/o" floor5 4) KB" "-" "under 4096 KB"

echo "== 3. script of 10,000 mixed lines ($CALLS late-bound calls)"
$PIN "$BIN/qelco" load "$WORK/l100.lay"
# Five rounds, each the script between two ping-pong runs; the medians of the five.
: >"$WORK/s"
: >"$WORK/p"
for _ in 1 2 3 4 5; do
  $PIN "$BIN/floor_client" pingpong 20000 >>"$WORK/p"
  $PIN "$BIN/spawn_timer" 1 script "$BIN/qelco file $WORK/script.txt" >>"$WORK/s"
  $PIN "$BIN/floor_client" pingpong 20000 >>"$WORK/p"
done
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
s=$(awk '{ print $2 }' "$WORK/s" | median)
peak=$(awk '$4 > m { m = $4 } END { print m }' "$WORK/s")
pp2=$(median <"$WORK/p")
echo "script $s $s $peak" >"$WORK/s"
percall=$(awk -v s="$s" -v c="$CALLS" 'BEGIN { printf "%.2f", s * 1000 / c }')
row "script: lines a second" "$(awk -v s="$s" 'BEGIN { printf "%.0f", 10000 / (s / 1000) }')" \
  "wall $s ms for 10,000 lines" "-" "-"
row "script: late-bound calls a second" \
  "$(awk -v s="$s" -v c="$CALLS" 'BEGIN { printf "%.0f", c / (s / 1000) }')" \
  "floor: $(awk -v p="$pp2" 'BEGIN { printf "%.0f", 1e6 / p }') a second (1 process ping-pong)" \
  "$(awk -v s="$s" -v c="$CALLS" -v p="$pp2" 'BEGIN { printf "%.2f", (c / (s / 1000)) / (1e6 / p) }')" \
  "at least 25,000 a second"
row "script: one call" "$percall us" "1 process ping-pong of 64 bytes: $pp2 us" \
  "$(ratio "$percall" "$pp2")" "at most 1.3"
row "peak memory: qelco file / qelma" "$(field "$WORK/s" script 4) / $(vmhwm "$QELMA_PID") KB" \
  "-" "-" "qelco under 4096 KB"
"$BIN/qelco" quit

echo "== 4. simulator scale (a fresh simulator per layout)"
for n in 100 1000 10000; do
  "$BIN/sim_bench" "$BIN/qelma" "$WORK/l$n.lay" >"$WORK/sim$n"
done
for n in 100 1000 10000; do
  f=$WORK/sim$n
  row "$n sections: load / peak memory of qelma" "$(field "$f" load_ms) ms / $(field "$f" peak_kb) KB" \
    "100 sections: $(field "$WORK/sim100" load_ms) ms / $(field "$WORK/sim100" peak_kb) KB" \
    "$(ratio "$(field "$f" load_ms)" "$(field "$WORK/sim100" load_ms)")" \
    "$([ $n = 10000 ] && echo 'under 100 ms, under 51200 KB' || echo -)"
done
for n in 1000 10000; do
  f=$WORK/sim$n b=$WORK/sim100
  row "$n sections: route set / cancel (transport)" \
    "$(field "$f" route_set_us) / $(field "$f" route_cancel_us) us" \
    "100 sections: $(field "$b" route_set_us) / $(field "$b" route_cancel_us) us" \
    "$(ratio "$(field "$f" route_set_us)" "$(field "$b" route_set_us)")" "at most 1.5"
  row "$n sections: route set + cancel (model alone)" "$(field "$f" model_route_set_cancel_ns) ns" \
    "100 sections: $(field "$b" model_route_set_cancel_ns) ns" \
    "$(ratio "$(field "$f" model_route_set_cancel_ns)" "$(field "$b" model_route_set_cancel_ns)")" \
    "at most 1.5"
done
# The largest layout a file may hold: one route through about 382,000 sections in 16 MiB.
"$BIN/layout_gen" route 382000 >"$WORK/lmax.lay"
"$BIN/sim_bench" "$BIN/qelma" "$WORK/lmax.lay" >"$WORK/simmax"
row "$(($(stat -c %s "$WORK/lmax.lay") / 1024)) KiB, one route of 382,000 sections: load / peak memory" \
  "$(field "$WORK/simmax" load_ms) ms / $(field "$WORK/simmax" peak_kb) KB" "-" "-" "under 2000 ms"
row "that route: set / cancel (transport)" \
  "$(field "$WORK/simmax" route_set_us) / $(field "$WORK/simmax" route_cancel_us) us" "-" "-" "-"
QELMA_CLOCK_SCALE=1 "$BIN/sim_bench" "$BIN/qelma" "$WORK/l10000.lay" trains 100 5 >"$WORK/tr"
row "$(field "$WORK/tr" trains) trains moving, real time, 10,000 sections: CPU of qelma" \
  "$(field "$WORK/tr" cpu_percent) % of a core" "one core over 5 s of wall time" "-" "under 5 %"
row "peak memory of qelma with the trains" "$(field "$WORK/tr" peak_kb) KB" "-" "-" "-"

echo "== 6. registry at size (one process: parse, first read, unchanged read, one change)"
for b in 1500000 16777000; do "$BIN/registry_bench" $b >"$WORK/reg$b"; done
for b in 1500000 16777000; do
  f=$WORK/reg$b
  row "registry of $(field "$f" file_bytes) bytes: first read / change" \
    "$(field "$f" first_read_ms) / $(field "$f" change_ms) ms" \
    "parse alone $(field "$f" parse_ms) ms, unchanged read $(field "$f" unchanged_read_us) us" "-" \
    "$([ $b = 16777000 ] && echo 'first read well under 1000 ms' || echo -)"
done

echo "== 7. qelco-test: shards by recorded time, and --watch"
"$BIN/shard_bench" 10000 50 >"$WORK/shard"
row "10,000 scenarios of skewed lengths, 50 shards: longest shard / mean, by time" \
  "$(field "$WORK/shard" by_time_max_over_mean)" \
  "by position: $(field "$WORK/shard" by_position_max_over_mean)" "-" "at most 1.05"
python3 "$ROOT/bench/watch_latency.py" "$BIN" 20 | tee "$WORK/watch"
row "--watch: first result after a save, one scenario (median of 20)" \
  "$(awk '{ print $8, "ms" }' "$WORK/watch")" "-" "-" "within 200 ms"

model=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
mem=$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
{
  sed -n '1,/^<!-- figures -->$/p' "$ROOT/bench/performance.md.in"
  echo
  echo "Run of $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) cores, $model, $mem memory,"
  echo "by \`bash bench/run.sh\` (commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown))."
  echo
  echo "| figure | measured | reference, same run | ratio | target |"
  echo "|---|---|---|---|---|"
  cat "$OUT"
  sed -n '/^<!-- figures -->$/,$p' "$ROOT/bench/performance.md.in" | sed 1d
} >"$ROOT/docs/performance.md"
echo "wrote docs/performance.md"
bash "$ROOT/bench/scenarios.sh" "$BIN"
bash "$ROOT/bench/view.sh" "$BIN"
bash "$ROOT/bench/explore.sh" "$BIN"
