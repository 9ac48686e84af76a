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

With --deadlines the large models whose runs overran a TimeLimit by far
(BOYD1 from the set's MATLAB file --mat FOLDER, CVXQP2_L, and a dense convex
MIQP of 300 integer columns on SCIP, bench/scip_models.py) are solved once
under each limit of --limits: status, wall and CPU seconds (user + system
of this process), and whether the run returned within the limit plus
max(1 s, 10 %).

Usage: python bench/qp_limits.py [--set FOLDER] [--full-limit SECONDS]
       python bench/qp_limits.py --deadlines --set FOLDER --mat FOLDER [--limits 10,60] [--only NAME]"""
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


def maros_mat(env, path):
    """A Maros-Meszaros QP from its MATLAB file (c, A, Q, rl, ru, lb, ub):
    min 0.5 x'Qx + c'x over rl <= Ax <= ru, lb <= x <= ub."""
    import scipy.io
    import scipy.sparse as sp
    d = scipy.io.loadmat(path)
    n = d["c"].shape[0]
    inf = lambda v: np.where(np.abs(v) >= 1e20, np.sign(v) * QLX.INFINITY, v)  # noqa: E731
    m = rz.Model(env=env)
    x = m.addMVar(n, lb=inf(d["lb"].ravel()), ub=inf(d["ub"].ravel()))
    A = sp.csr_matrix(d["A"])
    rl, ru = inf(d["rl"].ravel()), inf(d["ru"].ravel())
    eq = rl == ru
    if eq.any():
        m.addMConstr(A[eq], x, "=", rl[eq])
    lo, hi = ~eq & (rl > -QLX.INFINITY), ~eq & (ru < QLX.INFINITY)
    if lo.any():
        m.addMConstr(A[lo], x, ">", rl[lo])
    if hi.any():
        m.addMConstr(A[hi], x, "<", ru[hi])
    m.setMObjective(0.5 * sp.csr_matrix(d["Q"]), d["c"].ravel(), 0.0)
    return m


def dense_miqp_model(env):
    from scip_models import dense_miqp
    from solve_overhead import RzBuilder
    m = rz.Model(env=env)
    dense_miqp(RzBuilder(m))
    return m


def deadlines(args):
    """Each large model once under each limit: the rows of --deadlines."""
    import resource
    made = {
        "BOYD1": lambda env: maros_mat(env, os.path.join(args.mat, "BOYD1.mat")),
        "CVXQP2_L": lambda env: rz.read(os.path.join(args.set, "CVXQP2_L.QPS"), env=env),
        "dense MIQP 300": dense_miqp_model,
    }
    limits = {"dense MIQP 300": [2.0]}
    qoco = "hidden" if os.environ.get("RAZIDEZU_QOCO_LIBRARY", None) == "" else "shown"
    print("qoco %s; load %s" % (qoco, open("/proc/loadavg").read().split()[:3]))
    print("%-16s %6s %-12s %8s %8s %8s %-8s %s" % ("model", "limit", "status", "wall s", "CPU s", "over s", "within",
                                                "path"))
    for name, make in made.items():
        if args.only and args.only != name:
            continue
        for limit in limits.get(name, [float(v) for v in args.limits.split(",")]):
            with rz.Env(params={"OutputFlag": 0}) as env:
                m = make(env)
                m.update()
                log = os.path.join(tempfile.mkdtemp(), "run.log")
                before = resource.getrusage(resource.RUSAGE_SELF)
                status, wall, _, path = solve(lambda: m, log, TimeLimit=limit)
                after = resource.getrusage(resource.RUSAGE_SELF)
            cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
            over = wall - limit
            print("%-16s %6g %-12s %8.2f %8.2f %8.2f %-8s %s" % (name, limit, status, wall, cpu, over,
                                                                "yes" if over <= max(1.0, 0.1 * limit) else "NO",
                                                                path), flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--set", default="")
    ap.add_argument("--full-limit", type=float, default=120.0)
    ap.add_argument("--deadlines", action="store_true")
    ap.add_argument("--mat", default="")
    ap.add_argument("--limits", default="10,60")
    ap.add_argument("--only", default="")
    args = ap.parse_args()
    if args.deadlines:
        return deadlines(args)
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
