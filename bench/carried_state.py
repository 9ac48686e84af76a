"""Nothing a run leaves in the process changes the next model's answer, at
scale: for each seed a model stopped by a limit (HiGHS's branch and bound at
a TimeLimit reached by a moved clock or at its NodeLimit, an LP at its
IterationLimit, SCIP at its NodeLimit, a convex QP at its BarIterLimit or
IterationLimit) and then, in the same process, a model of one of four
classes solved with InfUnbdInfo 1 and a TimeLimit no machine reaches: a QP
unbounded along a known ray, an infeasible LP, a small MIP, a QCP with its
optimum in closed form. Each follower's answer is compared with the one a process that runs
the followers alone gives (a second process, started by this one), and
judged on its own: every UnbdRay and FarkasDual/FarkasProof against its
definition in exact arithmetic, every objective value against enumeration
or the closed form.

Usage: python bench/carried_state.py SEED0 SEED1 [--hide-conic] [--time-limit T]
--hide-conic solves on the Ipopt path (RAZIDEZU_QOCO_LIBRARY set empty,
before the library is loaded). --time-limit gives the followers a TimeLimit
of T seconds in place of one no run reaches: one shorter than the stopped
models' runs shows whether a solver's clock carries their time over. Prints every pair whose answer differs from
the follower's alone or is wrong, and the counts."""
import argparse
import json
import math
import os
import subprocess
import sys
from collections import Counter
from fractions import Fraction
from itertools import product

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from seed_runs import parse_seeds, seed_parser  # noqa: E402

import numpy as np  # noqa: E402

FOLLOWERS = ("unbounded_qp", "infeasible_lp", "mip", "qcp")
STOPPED = ("mip_clock", "mip_nodes", "lp_iterations", "miqp_nodes", "qp_bar_iterations")
TIME_LIMIT = 1e5


# --- the stopped models ---------------------------------------------------------


def knapsack_rows(m, rng, n, rows):
    import razidezu as rz
    from razidezu import QLX

    x = m.addVars(n, vtype=QLX.BINARY)
    for _ in range(rows):
        w = rng.integers(1, 100, n)
        m.addConstr(rz.quicksum(int(w[j]) * x[j] for j in range(n)) == int(w.sum()) // 2)
    cost = rng.integers(1, 50, n)
    return x, rz.quicksum(int(cost[j]) * x[j] for j in range(n))


def stop_one(env, kind, rng, lib):
    """Builds and solves a model of `kind` that a limit stops; its status."""
    import razidezu as rz
    from razidezu import QLX

    with rz.Model(env=env) as m:
        if kind in ("mip_clock", "mip_nodes"):
            _, obj = knapsack_rows(m, rng, int(rng.integers(30, 50)), int(rng.integers(8, 14)))
            m.setObjective(obj, QLX.MAXIMIZE)
            if kind == "mip_nodes":
                m.Params.NodeLimit = [1, 50, 500][int(rng.integers(0, 3))]
                m.optimize()
                return m.Status
            m.Params.TimeLimit = float(rng.uniform(1, 100))

            def cb(model, where):
                if where in (QLX.Callback.MIP, QLX.Callback.MIPNODE):
                    lib.qlx_test_shift_clock(1000.0)
            try:
                m.optimize(cb)
            finally:
                lib.qlx_test_shift_clock(0.0)
            return m.Status
        if kind == "miqp_nodes":
            x, obj = knapsack_rows(m, rng, int(rng.integers(20, 35)), int(rng.integers(6, 10)))
            m.setObjective(obj - (x[0] - x[1]) * (x[0] - x[1]), QLX.MAXIMIZE)
            m.Params.NodeLimit = 1
            m.Params.TimeLimit = float(rng.uniform(10, 1000))
            m.optimize()
            return m.Status
        n, k = int(rng.integers(20, 60)), int(rng.integers(10, 40))
        x = m.addVars(n, ub=10)
        A = rng.integers(1, 6, (k, n))
        for i in range(k):
            m.addConstr(rz.quicksum(int(A[i, j]) * x[j] for j in range(n)) <= int(rng.integers(30, 80)))
        c = rng.integers(1, 8, n)
        if kind == "lp_iterations":
            m.setObjective(rz.quicksum(int(c[j]) * x[j] for j in range(n)), QLX.MAXIMIZE)
            m.Params.IterationLimit = int(rng.integers(1, 4))
        else:
            m.setObjective(rz.quicksum((x[j] - float(c[j])) * (x[j] - float(c[j])) for j in range(n)))
            # The conic engine and Ipopt stop at BarIterLimit, HiGHS's QP
            # solver at IterationLimit.
            m.Params.BarIterLimit = 1
            m.Params.IterationLimit = 1
        m.Params.TimeLimit = float(rng.uniform(1, 100))
        m.optimize()
        return m.Status


# --- the followers --------------------------------------------------------------


def follower(seed):
    """The follower of seed `seed`: its class and data, plain Python."""
    rng = np.random.default_rng([seed, 93])
    kind = FOLLOWERS[seed % len(FOLLOWERS)]
    if kind == "unbounded_qp":
        # Columns 0..n-1; column 0 enters no Hessian term, costs -1 and
        # moves up in every row's allowed direction: (1, 0, ..., 0) is a ray.
        n, k = int(rng.integers(3, 7)), int(rng.integers(1, 5))
        B = rng.integers(-3, 4, (n - 1, n - 1))
        H = np.zeros((n, n), int)
        H[1:, 1:] = B.T @ B + np.eye(n - 1, dtype=int)
        x0 = rng.integers(-3, 4, n)
        x0[0] = abs(x0[0])
        rows = []
        for _ in range(k):
            a = rng.integers(-4, 5, n)
            sense = ">" if rng.random() < 0.5 else "<"
            a[0] = abs(a[0]) if sense == ">" else -abs(a[0])
            act = int(a @ x0)
            rows.append((a.tolist(), sense, act - int(rng.integers(0, 3)) if sense == ">" else act + int(rng.integers(0, 3))))
        cost = rng.integers(-3, 4, n)
        cost[0] = -int(rng.integers(1, 4))
        lb = [0] + [-math.inf if rng.random() < 0.5 else int(x0[j]) - 5 for j in range(1, n)]
        ub = [math.inf] + [math.inf if rng.random() < 0.5 else int(x0[j]) + 5 for j in range(1, n)]
        return dict(kind=kind, n=n, rows=rows, cost=cost.tolist(), H=H.tolist(), lb=lb, ub=ub)
    if kind == "infeasible_lp":
        # Two rows a'x >= b + gap and a'x <= b among others, in a box.
        n, k = int(rng.integers(2, 8)), int(rng.integers(0, 5))
        a = rng.integers(-5, 6, n)
        a[0] = a[0] or 1
        b = int(rng.integers(-10, 11))
        gap = [1, Fraction(1, 1000), Fraction(1, 10**5)][int(rng.integers(0, 3))]
        rows = [(a.tolist(), ">", float(b + gap)), (a.tolist(), "<", float(b))]
        for _ in range(k):
            rows.append((rng.integers(-5, 6, n).tolist(), "<", float(rng.integers(0, 20))))
        lb = [-10.0] * n
        ub = [10.0] * n
        cost = rng.integers(-3, 4, n).tolist()
        return dict(kind=kind, n=n, rows=rows, cost=cost, lb=lb, ub=ub)
    if kind == "mip":
        n, k = int(rng.integers(3, 7)), int(rng.integers(1, 4))
        rows = [(rng.integers(1, 6, n).tolist(), "<", int(rng.integers(5, 15))) for _ in range(k)]
        cost = rng.integers(-2, 8, n).tolist()
        ub = [int(v) for v in rng.integers(1, 4, n)]
        return dict(kind=kind, n=n, rows=rows, cost=cost, lb=[0] * n, ub=ub)
    # QCP: min c'x over |x - x0|^2 <= r^2 in a box that does not bind.
    n = int(rng.integers(2, 6))
    x0 = rng.integers(-5, 6, n).tolist()
    r = int(rng.integers(1, 5))
    cost = rng.integers(-4, 5, n)
    cost[0] = cost[0] or 1
    return dict(kind="qcp", n=n, x0=x0, r=r, cost=cost.tolist(), lb=[v - r - 1 for v in x0], ub=[v + r + 1 for v in x0])


def build(env, f, time_limit):
    import razidezu as rz

    m = rz.Model(env=env)
    n = f["n"]
    x = [m.addVar(lb=f["lb"][j], ub=f["ub"][j], vtype="I" if f["kind"] == "mip" else "C") for j in range(n)]
    for a, sense, rhs in f.get("rows", []):
        e = rz.quicksum(a[j] * x[j] for j in range(n) if a[j])
        m.addConstr(e >= rhs if sense == ">" else e <= rhs)
    obj = rz.quicksum(f["cost"][j] * x[j] for j in range(n))
    if f["kind"] == "unbounded_qp":
        H = f["H"]
        obj = obj + 0.5 * rz.quicksum(H[i][j] * x[i] * x[j] for i in range(n) for j in range(n) if H[i][j])
    if f["kind"] == "qcp":
        m.addQConstr(rz.quicksum((x[j] - f["x0"][j]) * (x[j] - f["x0"][j]) for j in range(n)) <= f["r"] ** 2)
    m.setObjective(obj, 1 if f["kind"] != "mip" else -1)
    m.Params.InfUnbdInfo = 1
    m.Params.TimeLimit = time_limit
    return m


def ray_problems(f, d):
    """What keeps d from being a ray of the unbounded QP, in exact
    arithmetic (a tolerance of 1e-9 of the ray's size on each side)."""
    d = [Fraction(v) for v in d]
    size = max(abs(v) for v in d)
    if size == 0:
        return ["zero"]
    tol = Fraction(1, 10**9) * size
    bad = []
    for a, sense, _ in f["rows"]:
        ad = sum(Fraction(c) * v for c, v in zip(a, d))
        if (sense == ">" and ad < -tol) or (sense == "<" and ad > tol):
            bad.append(f"row {a} {sense}: a'd {float(ad):.3g}")
    for j, v in enumerate(d):
        if (v < -tol and f["lb"][j] > -math.inf) or (v > tol and f["ub"][j] < math.inf):
            bad.append(f"bound of column {j}: {float(v):.3g}")
    for i, row in enumerate(f["H"]):
        hd = sum(Fraction(h) * v for h, v in zip(row, d))
        if abs(hd) > tol:
            bad.append(f"Hd[{i}] {float(hd):.3g}")
    if not sum(Fraction(c) * v for c, v in zip(f["cost"], d)) < -tol:
        bad.append("objective does not improve")
    return bad


def farkas_problems(f, y, proof):
    """What keeps (y, FarkasProof) from its definition, exactly: y_i <= 0 on
    <= rows and >= 0 on >= rows, and y'b - max over the box of (y'A)x
    equal to FarkasProof and positive."""
    y = [Fraction(v) for v in y]
    bad = []
    for yi, (_, sense, _) in zip(y, f["rows"]):
        if (sense == "<" and yi > 0) or (sense == ">" and yi < 0):
            bad.append(f"sign of y {float(yi):.3g} on a {sense} row")
    n = f["n"]
    d = [sum(yi * Fraction(row[0][j]) for yi, row in zip(y, f["rows"])) for j in range(n)]
    box = sum(dj * Fraction(f["ub"][j] if dj > 0 else f["lb"][j]) for j, dj in enumerate(d))
    value = sum(yi * Fraction(row[2]) for yi, row in zip(y, f["rows"])) - box
    if not value > 0:
        bad.append(f"y'b - max (y'A)x = {float(value):.3g}")
    elif abs(Fraction(proof) - value) > Fraction(1, 10**6) * max(1, abs(value)):
        bad.append(f"FarkasProof {proof:.6g} against {float(value):.6g}")
    return bad


def mip_optimum(f):
    best = None
    for x in product(*(range(f["lb"][j], f["ub"][j] + 1) for j in range(f["n"]))):
        if all(sum(a[j] * x[j] for j in range(f["n"])) <= rhs for a, _, rhs in f["rows"]):
            v = sum(c * xj for c, xj in zip(f["cost"], x))
            best = v if best is None else max(best, v)
    return best


def answer(env, f, time_limit):
    """The follower's answer as (summary, problems): the summary to compare
    with its answer alone (status, and the ray, certificate or objective
    value rounded), the problems its definition or closed form finds."""
    import razidezu as rz
    from razidezu import QLX

    with build(env, f, time_limit) as m:
        m.optimize()
        status = m.Status
        if status == QLX.UNBOUNDED:
            try:
                d = m.getAttr("UnbdRay", m.getVars())
            except rz.QuelixError as e:
                return [status, "ray refused"], [] if f["kind"] == "unbounded_qp" else [str(e)]
            return [status, [round(v, 6) + 0.0 for v in d]], ray_problems(f, d) if f["kind"] == "unbounded_qp" else ["UNBOUNDED"]
        if status == QLX.INFEASIBLE:
            if f["kind"] != "infeasible_lp":
                return [status], ["INFEASIBLE on a feasible model"]
            try:
                y, proof = m.getAttr("FarkasDual", m.getConstrs()), m.FarkasProof
            except rz.QuelixError as e:
                return [status, "certificate refused"], [str(e)]
            return [status, [round(v, 6) + 0.0 for v in y]], farkas_problems(f, y, proof)
        if status == QLX.OPTIMAL:
            if f["kind"] == "mip":
                best = mip_optimum(f)
            elif f["kind"] == "qcp":
                best = sum(c * v for c, v in zip(f["cost"], f["x0"])) - f["r"] * math.sqrt(sum(c * c for c in f["cost"]))
            else:
                return [status], [f"OPTIMAL on a model without an optimum ({f['kind']})"]
            bad = [] if abs(m.ObjVal - best) <= 1e-5 * max(1.0, abs(best)) else [f"ObjVal {m.ObjVal} against {best}"]
            return [status, round(m.ObjVal, 5) + 0.0], bad
        # No verdict: INF_OR_UNBD on the unbounded QP, TIME_LIMIT (under
        # --time-limit) on any; another status on these models is wrong.
        no_verdict = status == QLX.TIME_LIMIT or (f["kind"] == "unbounded_qp" and status == QLX.INF_OR_UNBD)
        return [status], [] if no_verdict else [f"status {status}"]


def alone(args):
    import razidezu as rz

    env = rz.Env(params={"OutputFlag": 0})
    out = {seed: answer(env, follower(seed), args.time_limit)[0] for seed in range(args.seed0, args.seed1)}
    json.dump(out, sys.stdout)


def main():
    ap = seed_parser()
    ap.add_argument("--time-limit", type=float, default=TIME_LIMIT,
                    help="the followers' TimeLimit (default: one no run reaches)")
    ap.add_argument("--alone", action="store_true", help=argparse.SUPPRESS)
    args = parse_seeds(ap)
    if args.alone:
        return alone(args)
    cmd = [sys.executable, os.path.abspath(__file__), str(args.seed0), str(args.seed1), "--alone",
           "--time-limit", repr(args.time_limit)]
    if args.hide_conic:
        cmd.append("--hide-conic")
    ref = {int(k): v for k, v in json.loads(subprocess.run(cmd, check=True, capture_output=True, text=True).stdout).items()}
    from model_helpers import LIB  # the tests' build of the library: its clock can be moved
    import razidezu as rz
    from razidezu import QLX

    env = rz.Env(params={"OutputFlag": 0})
    have_scip = True
    try:
        import pyscipopt  # noqa: F401
    except ImportError:
        have_scip = False
    counts = Counter()
    for seed in range(args.seed0, args.seed1):
        rng = np.random.default_rng([seed, 7])
        kinds = [k for k in STOPPED if have_scip or k != "miqp_nodes"]
        kind = kinds[int(rng.integers(0, len(kinds)))]
        stopped = stop_one(env, kind, rng, LIB)
        f = follower(seed)
        got, bad = answer(env, f, args.time_limit)
        same = got == ref[seed]
        counts[f"stopped: {kind} status {stopped}"] += 1
        detail = f", {got[1]}" if len(got) > 1 and isinstance(got[1], str) else ""
        if got[0] in (5, 3) and not detail:
            detail = ", ray given" if got[0] == 5 else ", certificate given"
        # A TimeLimit met on one side only is the machine's speed at that
        # moment, not anything carried over.
        timed = not same and QLX.TIME_LIMIT in (got[0], ref[seed][0])
        verdict = "same as alone" if same else "time limit on one side only" if timed else "DIFFERS FROM ALONE"
        counts[f"{f['kind']}: status {got[0]}{detail}, {verdict}{', WRONG' if bad else ''}"] += 1
        if (not same and not timed) or bad:
            print(f"seed {seed}: after {kind} (status {stopped}): {got} alone {ref[seed]} {bad}")
    for key in sorted(counts):
        print(f"{counts[key]:6d}  {key}")


if __name__ == "__main__":
    main()
