"""Limits across the engines a continuous QP or QCP can pass through: each
model is solved with TimeLimit 1 and 2 s (wall time of optimize() measured
against it) and with a WorkLimit of a quarter of what its full run counts
(Work measured against it), and the engine path seen in the log. Models:

  highs-qp         a dense mean-variance QP (the conic engine; HiGHS's QP
                   solver where qoco is hidden)
  mm NAME          Maros-Meszaros QPs (needs the set's folder: --set
                   FOLDER): four HiGHS's QP solver refuses as non-convex
                   after a long search, and AUG3D, AUG3DC, on which one of
                   its iterations ran far past the limit; all on the conic
                   engine, and with WorkLimit (or qoco hidden) on HiGHS,
                   handed on to Ipopt where it refuses them
  ipopt            a dense mean-variance QP with a quadratic row (the
                   conic engine; Ipopt where qoco is hidden)
  ipopt-to-scip    an integer-free QCP Ipopt proves nothing on, with
                   SCIP's branch-and-bound after it
  scip             a dense convex MIQP (SCIP's branch-and-bound)

Run it again with RAZIDEZU_QOCO_LIBRARY set empty for the paths without the
conic engine. The last column is the largest overrun of a TimeLimit (the
run's seconds past its limit), the one before it Work against WorkLimit.

Usage: python bench/qp_limits.py [--set FOLDER] [--full-limit SECONDS]"""
import argparse
import os
import sys
import tempfile
import time

import numpy as np

import razidezu as rz
from razidezu import QLX

sys.path.insert(0, os.path.dirname(__file__))
from dense_qp import data  # noqa: E402

STATUS = {getattr(QLX, k): k for k in ("OPTIMAL", "TIME_LIMIT", "WORK_LIMIT", "INFEASIBLE", "SUBOPTIMAL",
                                       "NUMERIC", "INTERRUPTED", "INF_OR_UNBD", "UNBOUNDED")}


def mean_variance(env, n, row=False):
    S, mu = data(n)
    m = rz.Model(env=env)
    x = m.addMVar(n)
    m.addConstr(x.sum() == 1)
    m.setObjective(x @ S @ x - mu @ x)
    if row:
        m.addConstr(x @ x <= 1.0)  # slack at the optimum: Ipopt's model
    return m


def ellipsoids_apart(env, n=10, k=3, seed=5):
    """Three ellipsoids far apart in n free variables: infeasible."""
    rng = np.random.default_rng(seed)
    m = rz.Model(env=env)
    x = m.addMVar(n, lb=-QLX.INFINITY)
    for i in range(k):
        M = rng.normal(size=(n, n))
        P = M @ M.T / n + 0.5 * np.eye(n)
        a = np.zeros(n)
        a[i] = 10.0 * (i + 1)
        m.addConstr(x @ P @ x - 2 * (P @ a) @ x <= 1 - a @ P @ a)
    m.setObjective(x.sum())
    return m


def miqp(env, n=60, seed=3):
    rng = np.random.default_rng(seed)
    B = rng.normal(size=(n, n // 3))
    Q = B @ B.T + 0.1 * np.eye(n)
    m = rz.Model(env=env)
    x = m.addMVar(n, lb=-5, ub=5, vtype="I")
    m.addConstr(rng.normal(size=(5, n)) @ x <= 3.0)
    m.setObjective(x @ Q @ x + rng.normal(size=n) * 20 @ x)
    return m


def models(args, env):
    yield "highs-qp", lambda: mean_variance(env, 500)
    if args.set:
        for name in ("QPCSTAIR", "QSCTAP2", "QSIERRA", "QPILOTNO", "AUG3D", "AUG3DC"):
            path = os.path.join(args.set, name + ".QPS")
            if os.path.exists(path):
                yield "mm " + name, lambda p=path: rz.read(p, env=env)
    yield "ipopt", lambda: mean_variance(env, 1000, row=True)
    yield "ipopt-to-scip", lambda: ellipsoids_apart(env)
    yield "scip", lambda: miqp(env)


def solve(make, log, **params):
    m = make()
    m.Params.LogFile = log
    m.Params.OutputFlag = 1
    m.Params.LogToConsole = 0
    for k, v in params.items():
        m.setParam(k, v)
    t0 = time.perf_counter()
    m.optimize()
    seconds = time.perf_counter() - t0
    text = open(log).read()
    path = "HiGHS"
    for line in text.splitlines():
        if "; solving with " in line:  # a hand-on to the next engine
            path += " > " + line.split("; solving with ")[1].split()[0]
        elif line.startswith("Solving with "):
            path = line.split("Solving with ")[1].split(":")[0]
    out = (STATUS.get(m.Status, str(m.Status)), seconds, m.Work, path)
    m.dispose()
    os.remove(log)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--set", default="")
    ap.add_argument("--full-limit", type=float, default=120.0)
    args = ap.parse_args()
    log = os.path.join(tempfile.mkdtemp(), "run.log")
    print("%-24s %-26s %-12s %8s | %-12s %8s | %-12s %8s | %-12s %9s %9s | %6s" %
          ("model", "path", "full", "s", "TimeLimit 1", "s", "TimeLimit 2", "s", "WorkLimit", "Work", "limit", "over"))
    with rz.Env(params={"OutputFlag": 0}) as env:
        for name, make in models(args, env):
            full = solve(make, log, TimeLimit=args.full_limit)
            t1 = solve(make, log, TimeLimit=1)
            t2 = solve(make, log, TimeLimit=2)
            wl = full[2] / 4
            w = solve(make, log, WorkLimit=wl, TimeLimit=args.full_limit)
            over = max(full[1] - args.full_limit, t1[1] - 1, t2[1] - 2)
            print("%-24s %-26s %-12s %8.2f | %-12s %8.2f | %-12s %8.2f | %-12s %9.2e %9.2e | %6.2f" %
                  (name, full[3], full[0], full[1], t1[0], t1[1], t2[0], t2[1], w[0], w[2], wl, over), flush=True)


if __name__ == "__main__":
    main()
