#!/usr/bin/env python3
"""A recorded session replayed: N actions (about half typed at a `qelco shell`, half sent as
the live view's own click lines), with simulated time passing between them on a frozen clock,
recorded by `qelma /record`, made a scenario by `qelco-test --from-record` with no edit, and
replayed R times by `qelco-test --repeat R`, which fails unless every transcript is the same.
Prints the counts, the VERIFY terms per action (median and largest) and the replay's verdict.

usage: record_session.py BIN_DIR LAYOUT [ACTIONS [REPEATS [SEED]]]
"""
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

BIN, LAYOUT = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
ACTIONS = int(sys.argv[3]) if len(sys.argv) > 3 else 100
REPEATS = int(sys.argv[4]) if len(sys.argv) > 4 else 1000
SEED = int(sys.argv[5]) if len(sys.argv) > 5 else 25
# With a running clock (QELMA_CLOCK_SCALE above 0 in the environment) time passes by sleeping
# instead: the recorded times are then the clock's, rounded to its step in the scenario.
SCALE = float(os.environ.get("QELMA_CLOCK_SCALE", "0") or "0")
QELCO, QELMA, QELCO_TEST, ADVANCE = (os.path.join(BIN, p) for p in
                                     ("qelco", "qelma", "qelco-test", "advance_clock"))


def run(env, *args, cwd=None):
    p = subprocess.run(list(args), env=env, cwd=cwd, capture_output=True, text=True, timeout=600)
    return p


class Shell:
    """A `qelco shell` on pipes: each line is typed once the prompt is there."""

    def __init__(self, env):
        self.p = subprocess.Popen([QELCO, "shell"], env=env, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.read_prompt()

    def read_prompt(self):
        seen = b""
        while not seen.endswith(b"QELCO> "):
            c = self.p.stdout.read(1)
            if not c:
                raise RuntimeError("the shell ended: " + seen.decode())
            seen += c
        return seen.decode()

    def type(self, line):
        self.p.stdin.write((line + "\n").encode())
        self.p.stdin.flush()
        return self.read_prompt()

    def leave(self):
        self.p.stdin.write(b"leave\n")
        self.p.stdin.close()
        self.p.wait(timeout=30)


def main():
    home = tempfile.mkdtemp(prefix="qelco-record-bench-")
    env = dict(os.environ, OLE_HOME=home, QELMA_CLOCK_SCALE=str(SCALE))
    env.pop("QELMA_VIEW_PORT", None)
    rnd = random.Random(SEED)
    try:
        run(env, QELMA, "/register")
        record = os.path.join(home, "session.jsonl")
        run(env, QELMA, "/record", record)
        shell = Shell(env)
        shell.type("load " + LAYOUT)
        url = run(env, QELMA, "/view").stdout.strip()
        layout = json.loads(run(env, QELMA, "/status", "--json").stdout)["layout"]
        routes = [(r["signal"], r["exit"]) for r in layout["routes"]]
        signals = [s["n"] for s in layout["signals"]]
        exits = [x["n"] for x in layout["exits"]]
        sections = [s["n"] for s in layout["sections"]]
        switches = [w["n"] for w in layout["switches"]]

        def click(line):
            req = urllib.request.Request(url + "action", data=line.encode(), method="POST")
            with urllib.request.urlopen(req, timeout=30) as r:
                return json.loads(r.read())

        kinds = {"shell": 0, "click": 0}
        for i in range(ACTIONS):
            state = json.loads(run(env, QELMA, "/status", "--json").stdout)["state"]
            trains = [int(n) for n in state["trains"]]
            lit = [int(n) for n, x in state["exits"].items() if x["lit"] and not x["set"]]
            initiated = [int(n) for n, g in state["signals"].items() if g["initiated"]]
            hand = [int(n) for n, t in state["sections"].items() if t["hand"]]
            clear = [int(n) for n, t in state["sections"].items() if not t["occupied"]]
            lie = {int(n): w["lie"] for n, w in state["switches"].items()}
            w = rnd.choice(switches)
            other = "r" if lie.get(w) == "normal" else "n"
            s, x = rnd.choice(routes)
            if rnd.random() < 0.5:
                choices = ["route %d %d" % (s, x), "route %d %d" % (s, x),
                           "switch %d %s" % (w, other),
                           "occupy %d" % rnd.choice(clear or sections),
                           "initiate %d" % rnd.choice(signals)]
                if initiated:
                    choices.append("cancel %d" % rnd.choice(initiated))
                if hand:
                    choices.append("vacate %d" % rnd.choice(hand))
                if len(trains) < 3:
                    choices.append("train %d speed=%d" % (rnd.choice(clear or sections),
                                                           rnd.choice((5, 10, 20))))
                if trains:
                    n = rnd.choice(trains)
                    choices += ["halt %d" % n, "speed %d %d" % (n, rnd.choice((0, 8, 15))),
                                "reverse %d" % n]
                if lit:
                    choices.append("exit %d" % rnd.choice(lit))
                shell.type(rnd.choice(choices))
                kinds["shell"] += 1
            else:
                choices = ["Signal %d Initiate" % rnd.choice(signals),
                           "Switch %d Throw %d %d" % (w, other == "r", rnd.random() < 0.2),
                           "Track %d Occupied 1" % rnd.choice(clear or sections)]
                if initiated:
                    choices.append("Signal %d Cancel" % rnd.choice(initiated))
                if hand:
                    choices.append("Track %d Occupied 0" % rnd.choice(hand))
                if trains:
                    n = rnd.choice(trains)
                    choices += ["Train %d Halt" % n, "Train %d Speed %d" % (n, rnd.choice((4, 12))),
                                "Train %d Reverse" % n]
                if lit:
                    choices += ["ExitLight %d Exit" % rnd.choice(lit)] * 2
                click(rnd.choice(choices))
                kinds["click"] += 1
            if rnd.random() < 0.6:  # simulated time passes, sometimes not in whole steps
                ms = rnd.choice((rnd.randint(1, 100) * 50, rnd.randint(1, 5000)))
                if SCALE > 0:
                    time.sleep(ms / 1000.0 / SCALE)
                else:
                    run(env, ADVANCE, str(ms))
        print(run(env, QELMA, "/record", "stop").stdout, end="")
        shell.leave()

        scenario = os.path.join(home, "session.qel")
        made = run(env, QELCO_TEST, "--from-record", record, "-o", scenario, cwd=home)
        if made.returncode != 0:
            raise RuntimeError(made.stderr)
        with open(scenario) as f:
            lines = [l.rstrip("\n") for l in f if not l.startswith(";")]
        terms, verifies = [], 0
        for k, line in enumerate(lines):
            verb = line.split()[0].upper()
            if verb in ("LOAD", "WAIT", "VERIFY"):
                continue
            follows = lines[k + 1] if k + 1 < len(lines) else ""
            n = len(follows.split()) - 1 if follows.startswith("VERIFY") else 0
            terms.append(n)
        verifies = sum(1 for l in lines if l.startswith("VERIFY"))
        refusals = sum(1 for l in lines if "; refused" in l)
        print("session: %d actions (%d typed, %d clicked), %d calls recorded"
              % (ACTIONS, kinds["shell"], kinds["click"],
                 json.loads(open(record).read().splitlines()[-1])["calls"]))
        print("scenario: %d lines, %d action lines, %d expected refusals, %d WAIT, %d VERIFY"
              % (len(lines), len(terms), refusals,
                 sum(1 for l in lines if l.startswith("WAIT")), verifies))
        print("VERIFY terms per action: median %s, largest %d"
              % (statistics.median(terms), max(terms)))
        replay = run(env, QELCO_TEST, "--repeat", str(REPEATS), scenario, cwd=home)
        print("replay --repeat %d: exit %d: %s" % (REPEATS, replay.returncode,
                                                  replay.stdout.strip().splitlines()[-1]))
        if replay.returncode != 0:
            print(replay.stdout[:4000])
        ok = replay.returncode == 0 and statistics.median(terms) <= 6
        return 0 if ok else 1
    finally:
        run(env, QELCO, "quit")
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
