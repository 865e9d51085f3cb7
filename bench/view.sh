#!/usr/bin/env bash
# The live view in a real browser (Debian's chromium; `bash scripts/setup.sh tests`
# installs it): the time from an automation call to the change on the page,
# and with 100 trains moving on 10,000 sections, qelma's extra CPU for the pushes and the
# page's time per message and between frames, and the first full drawing of 10,000 sections.
# Prints the figures and writes them as a section
# of docs/performance.md (bench/run.sh calls this last).
#   bash bench/view.sh [BINDIR]     (default build/bin; about a minute)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BIN=$(cd "${1:-build/bin}" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
PY=/usr/bin/python3
[ -x "$PY" ] || PY=python3
load=$(cut -d' ' -f1 /proc/loadavg)
"$PY" bench/view_bench.py "$BIN/qelco" "$BIN/qelma" "$BIN/layout_gen" "$ROOT" 300 15 >"$WORK/r.json"
cat "$WORK/r.json"
section=$("$PY" - "$WORK/r.json" "$load" <<'EOT'
import json, sys
r = json.load(open(sys.argv[1]))
lat, big = r["latency"], r["load"]
rows = [
    ("automation call to the change applied on the page (%d calls), p50 / p99" % lat["calls"],
     "%.1f / %.1f ms" % (lat["applied_ms"]["p50"], lat["applied_ms"]["p99"])),
    ("automation call to the frame that paints it, p50 / p99",
     "%.1f / %.1f ms" % (lat["painted_ms"]["p50"], lat["painted_ms"]["p99"])),
    ("100 trains on 10,000 sections: CPU of qelma, no page / one page open",
     "%.2f / %.2f %% of a core" % (100 * big["qelma_cpu_no_page"], 100 * big["qelma_cpu_one_page"])),
    ("the pushes' extra CPU of qelma", "%.2f %% of a core" % (100 * big["qelma_cpu_extra"])),
    ("messages pushed", "%.1f a second" % big["messages_per_second"]),
    ("page time per message, p50 / p99",
     "%.1f / %.1f ms" % (big["page_ms_per_message"]["p50"], big["page_ms_per_message"]["p99"])),
    ("page frame interval, p50 / p99",
     "%.1f / %.1f ms" % (big["frame_interval_ms"]["p50"], big["frame_interval_ms"]["p99"])),
    ("full snapshot / first full view of the 10,000 sections",
     "%d KiB / %.1f s" % (big["full_snapshot_bytes"] // 1024, big["first_full_view_ms"] / 1000)),
]
for name, what in (("loops", "a line of 2,000 passing loops"), ("line", "one line")):
    d = r["draw"][name]
    rows.append(("first full drawing of 10,000 sections, %s (%d KiB): snapshot to painted, "
                 "p50 / max of %d loads" % (what, d["bytes"] // 1024, d["loads"]),
                 "%.0f / %.0f ms" % (d["paint_ms"]["p50"], d["paint_ms"]["max"])))
    rows.append(("the same from the page's navigation, p50 / max",
                 "%.0f / %.0f ms" % (d["since_navigation_ms"]["p50"], d["since_navigation_ms"]["max"])))
print("<!-- view -->")
print("## The live view (bench/view.sh)\n")
print("Measured in headless chromium with `bash bench/view.sh`; load average %s when it "
      "started." % sys.argv[2])
print("The call is a line written to a running `qelco shell` (the clock frozen, the junction "
      "loaded); the page stamps the time it applied the diff and the time of the next animation "
      "frame, both on the same wall clock as the sender.\n")
print("| figure | measured |\n|---|---|")
for name, value in rows:
    print("| %s | %s |" % (name, value))
print("\nThe trains are 100 manual trains at 20 m/s with train stops lowered, so all move for "
      "the whole %g s. Each clock step pushes one diff (about 100 trains and the few sections "
      "they enter or leave): an unchanged element costs qelma one comparison of its state "
      "signature, and the page displays only the strips of the drawing in sight. Headless "
      "chromium paces its frames by what the machine has free: the frame interval was 16.7 ms "
      "(every frame) at p50 in a quieter run, and doubles when the cores are over-subscribed."
      % big["seconds"])
print("\nA full drawing is timed in the page, from the snapshot's arrival to the frame after "
      "the one that paints it; the first full view above also counts the page's own load and "
      "the 100 trains' first diffs. The page places the glyphs of a strip of the drawing, and "
      "makes its elements, only when the strip or one beside it comes into sight. On a machine "
      "with more runnable threads than cores the figures grow with the load average.")
print("<!-- /view -->")
EOT
)
doc=$ROOT/docs/performance.md
if [ -f "$doc" ] && grep -q '^<!-- view -->$' "$doc"; then
  awk -v s="$section" '
    /^<!-- view -->$/ { print s; skip = 1; next }
    /^<!-- \/view -->$/ { skip = 0; next }
    !skip { print }' "$doc" >"$WORK/doc" && cp "$WORK/doc" "$doc"
else
  printf '\n%s\n' "$section" >>"$doc"
fi
echo "wrote the live view section of docs/performance.md"
