"""Where a re-solve step of razidezu reaches in memory: the step split into
its change, its call and its reads of X, RC and Pi, under callgrind's cache
simulation with this machine's sizes (a 2 MiB last level: one core's L2).

One process builds bench/lp_resolve.py's LP and solves it once
uninstrumented; then the sequence of one kind of change runs, each step
warm (after the side's own previous step). A getppid call marks each
boundary, before which callgrind dumps its counts; the light steps' medians
are printed (instructions and last-level misses, instruction and data, read
and write). A step is light where its call's instructions are within twice
the least call's (the heavy ones change the basis much).

    python bench/lp_step_cache.py [--nnz 10000] [--kind halve] [--rounds 40]
"""
import argparse
import glob
import os
import re
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lp_resolve  # noqa: E402

SIZES = ["--I1=32768,8,64", "--D1=49152,12,64", "--LL=2097152,16,64"]
PARTS = ("change", "call", "reads")


def child(nnz, kind, rounds, seed):
    data = lp_resolve.lp_data(nnz, seed)
    s = lp_resolve.RzSide(data)
    s.solve(), s.read()
    print("ready", flush=True)
    sys.stdin.readline()
    for ch in lp_resolve.changes(data, kind, rounds, seed):
        os.getppid()
        s.apply(ch)
        os.getppid()
        s.solve()
        os.getppid()
        s.read()
    os.getppid()


def totals(path):
    with open(path) as f:
        text = f.read()
    events = re.search(r"^events: (.*)$", text, re.M).group(1).split()
    line = re.search(r"^(?:summary|totals): (.*)$", text, re.M)
    vals = [int(v) for v in line.group(1).split()] if line else [0] * len(events)
    return dict(zip(events, vals + [0] * (len(events) - len(vals))))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nnz", type=int, default=10000)
    ap.add_argument("--kind", default="halve")
    ap.add_argument("--rounds", type=int, default=40)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--keep", metavar="DIR", help="keep callgrind's dumps in DIR")
    ap.add_argument("--child", action="store_true")
    a = ap.parse_args()
    if a.child:
        return child(a.nnz, a.kind, a.rounds, a.seed)
    tmp = a.keep or tempfile.mkdtemp()
    out = os.path.join(tmp, "cg.out")
    cmd = ["valgrind", "--tool=callgrind", "--instr-atstart=no", "--cache-sim=yes", *SIZES,
           "--dump-before=getppid", "--callgrind-out-file=" + out, sys.executable,
           os.path.abspath(__file__), "--child", "--nnz", str(a.nnz), "--kind", a.kind,
           "--rounds", str(a.rounds), "--seed", str(a.seed)]
    p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if p.stdout.readline() != "ready\n":
        sys.exit("callgrind run failed:\n" + p.stderr.read()[-3000:])
    subprocess.run(["callgrind_control", "--instr=on", str(p.pid)], capture_output=True, check=True)
    p.stdin.write("go\n")
    p.stdin.flush()
    _, err = p.communicate()
    if p.returncode:
        sys.exit("callgrind run failed:\n" + err[-3000:])
    dumps = sorted(glob.glob(out + ".*"), key=lambda s: int(s.rsplit(".", 1)[1]))
    counts = [totals(d) for d in dumps]
    if not a.keep:
        for d in dumps:
            os.remove(d)
    # The first dump holds what ran before the first step; then change,
    # call, reads for each step.
    counts = counts[1:1 + 3 * a.rounds]
    steps = [counts[3 * k:3 * k + 3] for k in range(len(counts) // 3)]
    least = min(s[1]["Ir"] for s in steps)
    light = [s for s in steps if s[1]["Ir"] <= 2 * least]

    def ll(c):
        return c.get("ILmr", 0) + c.get("DLmr", 0) + c.get("DLmw", 0)

    print("nnz %d, %s, %d steps (%d light), medians of the light steps" % (a.nnz, a.kind, len(steps), len(light)))
    print("%-8s %10s %8s %8s" % ("part", "Ir", "LLm", "D1m"))
    for i, part in enumerate(PARTS + ("step",)):
        if part == "step":
            vals = [(sum(c["Ir"] for c in s), sum(ll(c) for c in s),
                     sum(c.get("D1mr", 0) + c.get("D1mw", 0) for c in s)) for s in light]
        else:
            vals = [(s[i]["Ir"], ll(s[i]), s[i].get("D1mr", 0) + s[i].get("D1mw", 0)) for s in light]
        print("%-8s %10d %8d %8d" % (part, *(statistics.median(v[j] for v in vals) for j in range(3))))


if __name__ == "__main__":
    main()
