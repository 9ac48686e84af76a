"""The conic engine's time and memory on two sparse QP families, side by side
with clarabel on the same data, each solve in a process of its own (so that
peak RSS is the solve's process's own), the solvers taking turns within each
round (a busy spell of the shared machine falls on all of them).

Families:
- lqcp N: the lqcp model, a linear PDE control problem on an (N+1) x (N+1)
  grid (lqcp_qp): a diagonal objective (the last time step's distance from
  a target, a small cost of the control), one equality per interior grid
  point and the boundaries' equalities, y in [0, 1], u in [-1, 1].
- tridiagonal N: bench/structured.py's tridiagonal QP (second differences
  plus a small diagonal, N/2 random sparse rows A x <= b of 5 terms, a box).
- cvxqp1 N, cvxqp3 N: the set's CVXQP generator (bench/structured.py's
  cvxqp; at 10,000 columns QPLIB_8559's and QPLIB_8567's problems).
- sumsq N: min x'F'Fx + g'x subject to sum x = 1 over N free columns, F an
  N x N matrix of standard normals divided by sqrt(N), g standard normal
  (one generator, seed 3 or --seed S, for every N): a dense Hessian whose
  smallest eigenvalues are tiny, so the optimum lies far out.

--busy N starts N processes that spin for the whole run (a machine with
other work on its cores), and stops them at its end.

Each child prints one line: CPU seconds of the solve call (process time, all
threads), its wall seconds, the process's peak RSS after it (MB), the RSS
before it, iterations, objective and status. The table gives each solver's
median over the rounds, and for the tridiagonal family the exponent of a
least-squares fit of CPU time against N (log-log).

Usage: python bench/qp_footprint.py [--rounds N] [--cases lqcp,tridiagonal]
       [--lqcp 60,100] [--tridiagonal 2000,...] [--cvxqp1 10000] [--cvxqp3 10000] [--sumsq 500,...]
       [--seed S] [--threads T] [--one-thread] [--skip clarabel] [--busy N] [--base-python PATH]  (another build's interpreter, as "rz-base";
       with --one-thread also on one thread, as "rz-base-1")
"""
import argparse
import json
import math
import os
import resource
import statistics
import subprocess
import sys
import time

import numpy as np
import scipy.sparse as sp

HERE = os.path.dirname(os.path.abspath(__file__))


def lqcp_qp(n):
    """(P, c, A, b, lb, ub, True): the lqcp model as an equality QP over
    y (row-major, (n+1)^2 columns) then u[1..n]: min 1/4 dx ((y[n,0] -
    yt[0])^2 + 2 sum_{0<j<n} (y[n,j] - yt[j])^2 + (y[n,n] - yt[n])^2) +
    1/4 a dt (2 sum_{i<n} u[i]^2 + u[n]^2), the heat equation's
    Crank-Nicolson rows over T = 1.58, y at 0 at the start, a Neumann
    boundary at 0 and a controlled one at 1."""
    ny = (n + 1) * (n + 1)
    nu = n
    idx = lambda i, j: i * (n + 1) + j  # noqa: E731
    uidx = lambda i: ny + i - 1  # noqa: E731
    dx = 1.0 / n
    dt = 1.58 / n
    a = 0.001
    k = dt * 0.5 / (dx * dx)
    rows, cols, vals, rhs = [], [], [], []
    r = 0

    def put(terms):
        nonlocal r
        for c, v in terms:
            rows.append(r), cols.append(c), vals.append(v)
        rhs.append(0.0)
        r += 1

    # (y[i+1,j] - y[i,j]) / dt = (second differences at i and i+1) / (2 dx^2),
    # as the model writes it.
    for i in range(n):
        for j in range(1, n):
            put([(idx(i + 1, j), (1.0 + 2 * k) / dt), (idx(i, j), (-1.0 + 2 * k) / dt), (idx(i, j - 1), -k / dt),
                 (idx(i, j + 1), -k / dt), (idx(i + 1, j - 1), -k / dt), (idx(i + 1, j + 1), -k / dt)])
    for j in range(n + 1):
        put([(idx(0, j), 1.0)])
    for i in range(1, n + 1):
        put([(idx(i, 2), 1.0), (idx(i, 1), -4.0), (idx(i, 0), 3.0)])
    for i in range(1, n + 1):
        put([(idx(i, n - 2), 1.0), (idx(i, n - 1), -4.0), (idx(i, n), 3.0 + 2 * dx), (uidx(i), -2 * dx)])
    A = sp.csr_matrix((vals, (rows, cols)), shape=(r, ny + nu))
    yt = np.array([0.5 * (1 - (j * dx) ** 2) for j in range(n + 1)])
    wy = 0.25 * dx * np.array([1.0] + [2.0] * (n - 1) + [1.0])
    wu = 0.25 * a * dt * np.array([2.0] * (n - 1) + [1.0])
    last = np.array([idx(n, j) for j in range(n + 1)])
    pdiag = np.zeros(ny + nu)
    pdiag[last] = 2.0 * wy
    pdiag[ny:] = 2.0 * wu
    c = np.zeros(ny + nu)
    c[last] = -2.0 * wy * yt
    lb = np.concatenate([np.zeros(ny), -np.ones(nu)])
    ub = np.ones(ny + nu)
    return sp.diags(pdiag, format="csc"), c, A, np.array(rhs), lb, ub, True


def sumsq_qp(n):
    """(P, c, A, b, lb, ub, True): the sumsq model, P = 2 F'F."""
    rng = np.random.default_rng(int(os.environ.get("QP_FOOTPRINT_SEED", "3")))
    F = rng.normal(size=(n, n)) / math.sqrt(n)
    g = rng.normal(size=n)
    import structured
    inf = np.full(n, structured.INF)
    return 2.0 * (F.T @ F), g, sp.csr_matrix(np.ones((1, n))), np.array([1.0]), -inf, inf, True


def case_data(name, n):
    sys.path.insert(0, HERE)
    if name == "lqcp":
        return lqcp_qp(n)
    if name == "sumsq":
        return sumsq_qp(n)
    import structured
    if name.startswith("cvxqp"):
        return structured.cvxqp(int(name[5:]), n)
    return structured.tridiagonal_qp(n)


def child(name, n, solver, threads):
    qp = case_data(name, n)
    sys.path.insert(0, HERE)
    import structured
    if solver == "clarabel":
        import clarabel
        P, c, A, b, cones = structured.qp_clarabel(qp)
        settings = clarabel.DefaultSettings()
        settings.verbose = False
        rss0 = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
        c0, w0 = time.process_time(), time.perf_counter()
        sol = clarabel.DefaultSolver(P, c, A, b, cones, settings).solve()
        cpu, wall = time.process_time() - c0, time.perf_counter() - w0
        out = dict(obj=sol.obj_val, iters=sol.iterations, status=str(sol.status))
    else:
        import razidezu as rz
        with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
            structured.qp_model(m, qp)
            if threads is not None:
                m.Params.Threads = threads
            m.update()
            rss0 = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
            c0, w0 = time.process_time(), time.perf_counter()
            m.optimize()
            cpu, wall = time.process_time() - c0, time.perf_counter() - w0
            out = dict(obj=m.ObjVal if m.SolCount else float("nan"), iters=m.BarIterCount, status=int(m.Status))
    out.update(cpu=cpu, wall=wall, rss0=rss0, peak=resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024)
    print(json.dumps(out))


# --base-python: an interpreter whose razidezu is another build (the
# "rz-base" solver, run as razidezu there).
BASE_PYTHON = None


def run_child(name, n, solver, threads):
    python = sys.executable
    if solver == "rz-base":
        python, solver = BASE_PYTHON, "razidezu"
    elif solver == "rz-base-1":
        python, solver, threads = BASE_PYTHON, "razidezu", 1
    elif solver == "rz-1":
        solver, threads = "razidezu", 1
    cmd = [python, os.path.abspath(__file__), "--child", "%s:%d:%s" % (name, n, solver)]
    if threads is not None:
        cmd += ["--threads", str(threads)]
    p = subprocess.run(cmd, capture_output=True, text=True)
    if p.returncode != 0:
        raise RuntimeError("%s %d %s failed: %s" % (name, n, solver, p.stderr[-2000:]))
    return json.loads(p.stdout.strip().splitlines()[-1])


def fit_exponent(ns, ts):
    x = np.log(np.asarray(ns, float))
    y = np.log(np.asarray(ts, float))
    return float(np.polyfit(x, y, 1)[0])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--cases", default="lqcp,tridiagonal")
    ap.add_argument("--lqcp", default="60,100")
    ap.add_argument("--tridiagonal", default="2000,4000,8000,16000")
    ap.add_argument("--cvxqp1", default="10000")
    ap.add_argument("--cvxqp3", default="10000")
    ap.add_argument("--sumsq", default="500,600,700,800,900,1000,1100,1200,1300,1400,1500,1600,1700,1800,1900,2000")
    ap.add_argument("--seed", type=int, default=None, help="the sumsq family's seed (3 by default)")
    ap.add_argument("--threads", type=int, default=None)
    ap.add_argument("--busy", type=int, default=0, help="processes spinning beside the solves")
    ap.add_argument("--one-thread", action="store_true", help="razidezu on one thread too, as rz-1")
    ap.add_argument("--skip", default="")
    ap.add_argument("--base-python", default=None,
                    help="an interpreter with another build of razidezu, run as rz-base beside the others")
    ap.add_argument("--child", default=None)
    args = ap.parse_args()
    if args.child:
        name, n, solver = args.child.split(":")
        return child(name, int(n), solver, args.threads)
    global BASE_PYTHON
    BASE_PYTHON = args.base_python
    if args.seed is not None:
        os.environ["QP_FOOTPRINT_SEED"] = str(args.seed)  # the children's
    solvers = [s for s in ("razidezu", "clarabel") if s not in args.skip.split(",")]
    if BASE_PYTHON:
        solvers.insert(1, "rz-base")
    if args.one_thread:
        solvers.insert(1, "rz-1")
        if BASE_PYTHON:
            solvers.insert(3, "rz-base-1")
    cases = []
    for name in filter(None, args.cases.split(",")):
        cases += [(name, int(n)) for n in getattr(args, name).split(",") if n]
    spinners = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(args.busy)]
    try:
        report(args, solvers, cases)
    finally:
        for p in spinners:
            p.kill()
            p.wait()


def report(args, solvers, cases):
    print("# medians over %d rounds, each solve in its own process, solvers alternating; %d busy processes; "
          "load %s" % (args.rounds, args.busy, open("/proc/loadavg").read().split()[:3]))
    print("%-16s %-9s %8s %8s %8s %8s %6s %10s %s" % ("case", "solver", "cpu s", "wall s", "peak MB", "base MB",
                                                        "iters", "obj diff", "status"))
    medians = {}
    for name, n in cases:
        got = {s: [] for s in solvers}
        for _ in range(args.rounds):
            for s in solvers:
                got[s].append(run_child(name, n, s, args.threads))
        ref = got.get("clarabel", got[solvers[0]])[-1]["obj"]
        for s in solvers:
            runs = got[s]
            med = {k: statistics.median(r[k] for r in runs) for k in ("cpu", "wall", "peak", "rss0")}
            medians[(name, n, s)] = med
            last = runs[-1]
            diff = abs(last["obj"] - ref) / max(1.0, abs(ref))
            print("%-16s %-9s %8.3f %8.3f %8.0f %8.0f %6s %10.1e %s" % (
                "%s %d" % (name, n), s, med["cpu"], med["wall"], med["peak"], med["rss0"], last["iters"], diff,
                last["status"]), flush=True)
    for name in sorted({c[0] for c in cases}):
        ns = sorted(n for c, n in cases if c == name)
        if len(ns) < 2:
            continue
        for s in solvers:
            line = ["%s %s: exponent of CPU time %.2f" % (name, s, fit_exponent(ns, [medians[(name, n, s)]["cpu"]
                                                                                    for n in ns]))]
            line.append("of peak MB above the base %.2f" % fit_exponent(
                ns, [max(1.0, medians[(name, n, s)]["peak"] - medians[(name, n, s)]["rss0"]) for n in ns]))
            print(", ".join(line))


if __name__ == "__main__":
    sys.exit(main())
