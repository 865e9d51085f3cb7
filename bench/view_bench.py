#!/usr/bin/env python3
"""Benchmarks of the live view, measured in a real browser (Debian's chromium).

  latency: from an automation call (a line written to `qelco shell`) to the change applied
           on the page, and to the frame that paints it; junction layout, clock frozen.
  load:    100 trains moving on a 10,000-section layout: qelma's CPU without and with a page
           open (the extra is what the pushes cost), and the page's time per message and
           between frames.
  draw:    the first full drawing of 10,000 sections (a line of passing loops, and one long
           line): from the snapshot's arrival to the frame that paints it, over several loads.

usage: view_bench.py QELCO QELMA LAYOUT_GEN SOURCE_DIR [CALLS] [SECONDS]
Prints one JSON object of results.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

QELCO, QELMA, LAYOUT_GEN, SOURCE = sys.argv[1:5]
CALLS = int(sys.argv[5]) if len(sys.argv) > 5 else 200
SECONDS = float(sys.argv[6]) if len(sys.argv) > 6 else 15


def browser():
    opts = webdriver.ChromeOptions()
    for arg in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--window-size=1280,800",
                "--user-data-dir=" + tempfile.mkdtemp(prefix="qelma-bench-chromium-")]:
        opts.add_argument(arg)
    if os.geteuid() == 0:
        opts.add_argument("--no-sandbox")
    opts.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    return webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"),
                            options=opts)


def pct(values, p):
    v = sorted(values)
    return round(v[min(len(v) - 1, int(len(v) * p / 100))], 3) if v else None


class Sim:
    def __init__(self, scale):
        self.home = tempfile.mkdtemp(prefix="qelma-bench-")
        self.env = dict(os.environ, OLE_HOME=self.home, QELMA_CLOCK_SCALE=str(scale))
        self.env.pop("QELMA_VIEW_PORT", None)
        self.run(QELMA, "/register")

    def run(self, *args):
        p = subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=600)
        if p.returncode != 0:
            raise SystemExit("%s failed: %s%s" % (args, p.stdout, p.stderr))
        return p.stdout

    def url(self):
        return self.run(QELMA, "/view").strip()

    def pid(self):
        with open(os.path.join(self.home, "run", "qelma-view")) as f:
            return int(f.read().split()[3])

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.pid()) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def close(self):
        subprocess.run([QELCO, "quit"], env=self.env, capture_output=True, timeout=60)
        shutil.rmtree(self.home, ignore_errors=True)


def wait(driver, code, bound=60):
    end = time.time() + bound
    while time.time() < end:
        v = driver.execute_script(code)
        if v:
            return v
    raise SystemExit("timed out: " + code)


def latency(driver):
    sim = Sim(0)
    sim.run(QELCO, "load", os.path.join(SOURCE, "examples", "junction.lay"))
    driver.get(sim.url())
    wait(driver, "return window.qelmaView.state && window.qelmaView.log.length > 0")
    shell = subprocess.Popen([QELCO, "shell"], env=sim.env, stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
    applied, painted = [], []
    for i in range(CALLS):
        want = i % 2 == 0
        seen = driver.execute_script("return window.qelmaView.log.length")
        t0 = time.time() * 1000
        shell.stdin.write(("occupy 105" if want else "vacate 105") + "\n")
        shell.stdin.flush()
        entry = wait(driver, """
            const v = window.qelmaView, s = v.state.sections['105'];
            if (s.hand !== %s || v.log.length <= %d) return null;
            const e = v.log[v.log.length - 1];
            return e.paint === null ? null : e;""" % ("true" if want else "false", seen), 10)
        applied.append(entry["t"] - t0)
        painted.append(entry["paint"] - t0)
    shell.stdin.write("leave\n")
    shell.stdin.close()
    shell.wait(timeout=30)
    sim.close()
    return {"calls": CALLS,
            "applied_ms": {"p50": pct(applied, 50), "p99": pct(applied, 99)},
            "painted_ms": {"p50": pct(painted, 50), "p99": pct(painted, 99)}}


def load(driver):
    sim = Sim(1)
    layout = os.path.join(sim.home, "big.lay")
    with open(layout, "w") as f:
        subprocess.run([LAYOUT_GEN, "10000"], stdout=f, check=True)
    # 100 manual trains on the first section of every 20th block, running through signals
    # at stop (train stops lowered), so all keep moving for the whole measurement.
    lines = ["LOAD " + layout, "SHOWSTOPS never"]
    lines += ["TRAIN %d CONTROLMODE=MANUAL SPEED=20" % (100 * j + 1) for j in range(100)]
    script = os.path.join(sim.home, "trains.qel")
    with open(script, "w") as f:
        f.write("\n".join(lines) + "\n")
    sim.run(QELCO, "file", script)

    driver.get("about:blank")
    time.sleep(1)  # let the trains get going; then the baseline with no page open
    c0, t0 = sim.cpu_seconds(), time.time()
    time.sleep(SECONDS)
    idle = (sim.cpu_seconds() - c0) / (time.time() - t0)

    start = time.time()
    driver.get(sim.url())
    wait(driver, "return window.qelmaView.state && "
                 "Object.keys(window.qelmaView.state.trains).length === 100")
    first_ms = (time.time() - start) * 1000
    # The snapshot's size as the page received it (`qelma /status --json` answers over
    # automation, whose replies stop at 1 MiB).
    full_bytes = driver.execute_script("const d = window.qelmaView.fullDraws;"
                                       "return d.length ? d[d.length - 1].bytes : 0;")
    driver.execute_script("window.qelmaView.busy.length = 0; window.qelmaView.frames.length = 0;"
                          "window.qelmaView.log.length = 0;")
    c0, t0 = sim.cpu_seconds(), time.time()
    time.sleep(SECONDS)
    watched = (sim.cpu_seconds() - c0) / (time.time() - t0)
    page = driver.execute_script("const v = window.qelmaView;"
                                 "return {busy: v.busy, frames: v.frames, n: v.log.length};")
    sim.close()
    return {"sections": 10000, "trains": 100, "seconds": SECONDS,
            "qelma_cpu_no_page": round(idle, 4), "qelma_cpu_one_page": round(watched, 4),
            "qelma_cpu_extra": round(watched - idle, 4),
            "messages_per_second": round(page["n"] / SECONDS, 1),
            "full_snapshot_bytes": full_bytes, "first_full_view_ms": round(first_ms),
            "page_ms_per_message": {"p50": pct(page["busy"], 50), "p99": pct(page["busy"], 99)},
            "frame_interval_ms": {"p50": pct(page["frames"], 50),
                                  "p99": pct(page["frames"], 99)}}


def first_draw(driver, loads=7):
    result = {}
    for name, args in (("loops", ["10000"]), ("line", ["route", "10000"])):
        sim = Sim(0)
        layout = os.path.join(sim.home, name + ".lay")
        with open(layout, "w") as f:
            subprocess.run([LAYOUT_GEN] + args, stdout=f, check=True)
        sim.run(QELCO, "load", layout)
        url = sim.url()
        paint, apply, since = [], [], []
        for _ in range(loads):
            driver.get("about:blank")
            driver.get(url)
            d = wait(driver, "const v = window.qelmaView; return v && v.fullDraws.length && "
                             "v.fullDraws[0]")
            paint.append(d["paintMs"])
            apply.append(d["applyMs"])
            since.append(d["sinceLoadMs"])
        sim.close()
        result[name] = {"loads": loads, "bytes": d["bytes"],
                        "apply_ms": {"p50": pct(apply, 50), "max": max(apply)},
                        "paint_ms": {"p50": pct(paint, 50), "max": max(paint)},
                        "since_navigation_ms": {"p50": pct(since, 50), "max": max(since)}}
    return result


def main():
    driver = browser()
    try:
        only = os.environ.get("VIEW_BENCH_ONLY")
        if only == "draw":
            result = {"draw": first_draw(driver)}
        else:
            result = {"latency": latency(driver), "load": load(driver), "draw": first_draw(driver)}
    finally:
        driver.quit()
    print(json.dumps(result, indent=2))


if __name__ == "__main__":
    main()
