#!/usr/bin/env python3
"""How soon qelco-test --watch gives the first result after a save: a suite of one scenario
that runs a helper through FILE; the helper is saved ROUNDS times and each time the time
from the save to the scenario's result line is taken. Prints the median and the worst.

usage: bench/watch_latency.py [BINDIR] [ROUNDS]     (default build/bin, 20)
"""
import os
import subprocess
import sys
import tempfile
import time

BIN = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bin")
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 20
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

work = tempfile.mkdtemp(prefix="qelco-watch-bench-")
os.mkdir(os.path.join(work, "suite"))
os.mkdir(os.path.join(work, "tmp"))
with open(os.path.join(work, "suite", "_setup.qel"), "w") as f:
    f.write("LOAD %s/examples/junction.lay\n" % SOURCE)
with open(os.path.join(work, "suite", "route.qel"), "w") as f:
    f.write("FILE suite/_setup.qel\nROUTE 12 14\nVERIFY 12HR\n")
run = subprocess.Popen([BIN + "/qelco-test", "--watch", "-j", "1", "suite"], cwd=work,
                       env=dict(os.environ, TMPDIR=os.path.join(work, "tmp")),
                       stdout=subprocess.PIPE, text=True, bufsize=1)


def until(part):
    for line in run.stdout:
        if part in line:
            return
    raise SystemExit("the runner ended")


until("Ctrl-C ends")
times = []
for i in range(ROUNDS):
    start = time.monotonic()
    with open(os.path.join(work, "suite", "_setup.qel"), "a") as f:
        f.write("; save %d\n" % i)
    until("suite/route.qel (")
    times.append((time.monotonic() - start) * 1000)
    until("passed,")
run.terminate()
run.wait()
times.sort()
print("watch first result after a save: median %.1f ms, worst %.1f ms over %d saves"
      % (times[len(times) // 2], times[-1], len(times)))
subprocess.run(["rm", "-rf", work])
