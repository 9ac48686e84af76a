"""Convex QP/QCP/SOCP families the conic engine was never tuned on, solved by
razidezu and by clarabel on the same data, the answers compared.

Each family draws its data from a seeded generator at several sizes. A case
is written once, as columns with bounds, a quadratic objective, equality
rows, inequality rows and second-order cones ||F x + g|| <= f'x + d; it is
then given to razidezu as a model (a cone as y = F x + g, t = f'x + d,
y'y <= t^2) and to clarabel as its standard form (P, q, A, b, cones).

Families:
- portfolio: Markowitz with a factor risk model, a turnover limit
  sum |x - x0| <= tau (its absolute values as split columns), a cap on each
  holding, and a cone on the factor risk.
- huber: Huber regression as a QP (residuals split into a quadratic part
  and two linear tails), a few rows of the data far off.
- robust: least-absolute-norm regression as an SOCP: min ||A x - b|| +
  lambda ||x||_1.
- lsq_box: sparse least squares with a box on x and a few equality rows.
- scaled_lsq: lsq_box with its columns in units 1e-3 to 1e3 apart.
- banded: a banded positive definite Hessian (bandwidth 3 to 7) with
  random sparse inequality rows and a box, as in test collections' banded
  QPs.
- degenerate_lp: an LP with many rows through the same vertex, written as
  a QP with a tiny diagonal (1e-6).

The table gives each case's size, razidezu's status, barrier iterations and
time, clarabel's, and the relative difference of the objectives; a case
whose statuses disagree or whose objectives differ by more than 1e-5
(relative, at least 1) is marked WRONG. Times are process CPU seconds of
the solve call (the model's building and clarabel's set-up outside it,
clarabel's solver made inside it).

Usage: python bench/heldout.py [--families a,b] [--sizes small,large] [--seeds 2]
"""
import argparse
import sys
import time

import numpy as np
import scipy.sparse as sp

import clarabel
import razidezu as rz
from razidezu import QLX

INF = QLX.INFINITY


class Case:
    """A convex program over n columns: min 0.5 x'Px + c'x with
    lb <= x <= ub, Aeq x = beq, Ain x <= bin and cones
    ||F x + g|| <= f'x + d."""

    def __init__(self, n):
        self.n = n
        self.P = sp.csc_matrix((n, n))
        self.c = np.zeros(n)
        self.lb = np.full(n, -np.inf)
        self.ub = np.full(n, np.inf)
        self.eq = []   # (A, b)
        self.ineq = []  # (A, b)
        self.cones = []  # (F, g, f, d)


def portfolio(n, rng):
    """x: holdings, u, v >= 0 with x - x0 = u - v, sum(u + v) <= tau."""
    k = max(3, n // 20)
    F = sp.random(n, k, density=0.3, random_state=rng, data_rvs=rng.standard_normal).tocsc() * 0.1
    D = rng.uniform(0.01, 0.05, n)
    mu = rng.uniform(0.0, 0.1, n)
    x0 = rng.dirichlet(np.ones(n))
    cs = Case(3 * n)
    gamma = 2.0
    # Risk gamma (x'FF'x + x'Dx) as the Hessian; a cone on the factor part.
    cs.P = sp.block_diag([gamma * 2 * (F @ F.T + sp.diags(D)), sp.csc_matrix((2 * n, 2 * n))]).tocsc()
    cs.c[:n] = -mu
    cs.lb[:] = 0.0
    cs.ub[:n] = 3.0 / n * 10
    I = sp.identity(n)
    cs.eq.append((sp.hstack([sp.csr_matrix(np.ones((1, n))), sp.csr_matrix((1, 2 * n))]), np.array([1.0])))
    cs.eq.append((sp.hstack([I, -I, I]).tocsr(), x0))
    cs.ineq.append((sp.hstack([sp.csr_matrix((1, n)), sp.csr_matrix(np.ones((1, 2 * n)))]), np.array([0.5])))
    risk = np.sqrt(x0 @ (F @ (F.T @ x0))) * 1.2 + 1e-3
    Fx = sp.hstack([F.T, sp.csr_matrix((k, 2 * n))]).tocsr()
    cs.cones.append((Fx, np.zeros(k), np.zeros(3 * n), risk))
    return cs


def huber(n, rng):
    """min sum 0.5 p_i^2 + M (s_i + t_i) with A w - b = p + s - t, s, t >= 0;
    columns w (n/4 of them), p, s, t (n rows each)."""
    m, d = n, max(5, n // 4)
    A = sp.random(m, d, density=min(1.0, 8.0 / d), random_state=rng, data_rvs=rng.standard_normal).tocsr()
    wt = rng.standard_normal(d)
    b = A @ wt + 0.1 * rng.standard_normal(m)
    out = rng.random(m) < 0.1
    b[out] += rng.choice([-1, 1], out.sum()) * rng.uniform(5, 20, out.sum())
    M = 1.0
    cs = Case(d + 3 * m)
    cs.P = sp.block_diag([sp.csc_matrix((d, d)), sp.identity(m), sp.csc_matrix((2 * m, 2 * m))]).tocsc()
    cs.c[d + m:] = M
    cs.lb[d + m:] = 0.0
    I = sp.identity(m)
    cs.eq.append((sp.hstack([A, -I, -I, I]).tocsr(), b))
    return cs


def robust(n, rng):
    """min t + lambda 1'(u + v) with ||A(u - v) - b|| <= t, u, v >= 0."""
    m, d = n, max(5, n // 4)
    A = sp.random(m, d, density=min(1.0, 6.0 / d), random_state=rng, data_rvs=rng.standard_normal).tocsr()
    b = A @ (rng.standard_normal(d) * (rng.random(d) < 0.3)) + 0.05 * rng.standard_normal(m)
    lam = 0.1 * np.abs(A.T @ b).max() / np.sqrt(m)
    cs = Case(2 * d + 1)
    cs.c[:2 * d] = lam
    cs.c[2 * d] = 1.0
    cs.lb[:] = 0.0
    F = sp.hstack([A, -A, sp.csr_matrix((m, 1))]).tocsr()
    f = np.zeros(2 * d + 1)
    f[2 * d] = 1.0
    cs.cones.append((F, -b, f, 0.0))
    return cs


def lsq_box(n, rng):
    """min 0.5 ||r||^2 with r = A x - b, -1 <= x <= 1, C x = e (n/20 rows)."""
    m = int(1.5 * n)
    A = sp.random(m, n, density=min(1.0, 5.0 / n), random_state=rng, data_rvs=rng.standard_normal).tocsr()
    A = A + sp.eye(m, n)
    b = 3.0 * rng.standard_normal(m)
    k = max(1, n // 20)
    C = sp.random(k, n, density=min(1.0, 10.0 / n), random_state=rng, data_rvs=rng.standard_normal).tocsr()
    e = C @ rng.uniform(-0.5, 0.5, n)
    cs = Case(n + m)
    cs.P = sp.block_diag([sp.csc_matrix((n, n)), sp.identity(m)]).tocsc()
    cs.lb[:n], cs.ub[:n] = -1.0, 1.0
    cs.eq.append((sp.hstack([A, -sp.identity(m)]).tocsr(), b))
    cs.eq.append((sp.hstack([C, sp.csr_matrix((k, m))]).tocsr(), e))
    return cs


def scaled_lsq(n, rng):
    """lsq_box with each column of A (and its box) scaled by 10^U(-3, 3):
    the same program in units of very different sizes."""
    cs = lsq_box(n, rng)
    d = 10.0 ** rng.uniform(-3, 3, n)
    D = sp.diags(np.concatenate([d, np.ones(cs.n - n)]))
    cs.eq = [((A @ D).tocsr(), b) for A, b in cs.eq]
    cs.lb[:n] /= d
    cs.ub[:n] /= d
    return cs


def banded(n, rng):
    """0.5 x'Px + c'x, P = L L' + 0.01 I with L lower banded, n/2 rows of
    4 terms A x <= b, 0 <= x <= 10."""
    bw = int(rng.integers(3, 8))
    diags = [rng.uniform(0.5, 1.5, n)] + [rng.uniform(-0.5, 0.5, n - k) for k in range(1, bw + 1)]
    L = sp.diags(diags, [0] + [-k for k in range(1, bw + 1)], format="csc")
    cs = Case(n)
    cs.P = (L @ L.T + 0.01 * sp.identity(n)).tocsc()
    cs.c = rng.standard_normal(n) * 5
    cs.lb[:], cs.ub[:] = 0.0, 10.0
    m = n // 2
    rows = np.repeat(np.arange(m), 4)
    cols = rng.integers(0, n, 4 * m)
    A = sp.csr_matrix((rng.standard_normal(4 * m), (rows, cols)), shape=(m, n))
    x0 = rng.uniform(0, 10, n)
    cs.ineq.append((A, A @ x0 + rng.uniform(0, 1, m)))
    return cs


def degenerate_lp(n, rng):
    """min c'x + 1e-6/2 ||x||^2, A x <= b with 2n rows, a third of them
    through the same vertex v, 0 <= x <= 5."""
    m = 2 * n
    A = sp.random(m, n, density=min(1.0, 6.0 / n), random_state=rng, data_rvs=rng.standard_normal).tocsr()
    v = rng.uniform(1, 4, n)
    slack = rng.uniform(0.1, 1.0, m)
    slack[: m // 3] = 0.0
    # c in the cone of the tight rows' normals: v is an optimum of the LP.
    y = np.zeros(m)
    y[: m // 3] = rng.uniform(0, 1, m // 3) * (rng.random(m // 3) < 0.5)
    cs = Case(n)
    cs.P = 1e-6 * sp.identity(n, format="csc")
    cs.c = -(A.T @ y) - 0.01
    cs.lb[:], cs.ub[:] = 0.0, 5.0
    cs.ineq.append((A, A @ v + slack))
    return cs


FAMILIES = {
    "portfolio": (portfolio, {"small": 200, "large": 2000}),
    "huber": (huber, {"small": 400, "large": 4000}),
    "robust": (robust, {"small": 400, "large": 4000}),
    "lsq_box": (lsq_box, {"small": 300, "large": 3000}),
    "scaled_lsq": (scaled_lsq, {"small": 300, "large": 3000}),
    "banded": (banded, {"small": 500, "large": 5000}),
    "degenerate_lp": (degenerate_lp, {"small": 300, "large": 3000}),
}


def solve_razidezu(cs):
    with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
        lb = np.where(np.isfinite(cs.lb), cs.lb, -INF)
        ub = np.where(np.isfinite(cs.ub), cs.ub, INF)
        x = m.addMVar(cs.n, lb=lb, ub=ub)
        for A, b in cs.eq:
            m.addConstr(A @ x == b)
        for A, b in cs.ineq:
            m.addConstr(A @ x <= b)
        for F, g, f, d in cs.cones:
            y = m.addMVar(F.shape[0], lb=-INF)
            t = m.addVar()
            m.addConstr(F @ x - y == -g)
            m.addConstr(f @ x - t == -d)
            m.addConstr(y @ y <= t * t)
        obj = cs.c @ x
        if cs.P.nnz:
            obj = obj + 0.5 * (x @ sp.csr_matrix(cs.P) @ x)
        m.setObjective(obj)
        m.update()
        t0 = time.process_time()
        m.optimize()
        cpu = time.process_time() - t0
        status = {QLX.OPTIMAL: "optimal", QLX.INFEASIBLE: "infeasible", QLX.UNBOUNDED: "unbounded"}.get(
            m.Status, "status %d" % m.Status)
        obj = m.ObjVal if m.SolCount else float("nan")
        return status, obj, m.BarIterCount, cpu


def clarabel_data(cs):
    n = cs.n
    blocks, rhs, cones = [], [], []
    if cs.eq:
        blocks += [A for A, _ in cs.eq]
        rhs += [b for _, b in cs.eq]
        cones.append(clarabel.ZeroConeT(sum(A.shape[0] for A, _ in cs.eq)))
    I = sp.identity(n, format="csr")
    up, lo = np.isfinite(cs.ub), np.isfinite(cs.lb)
    lin = [(A, b) for A, b in cs.ineq] + [(I[up], cs.ub[up]), (-I[lo], -cs.lb[lo])]
    lin = [(A, b) for A, b in lin if A.shape[0]]
    if lin:
        blocks += [A for A, _ in lin]
        rhs += [b for _, b in lin]
        cones.append(clarabel.NonnegativeConeT(sum(A.shape[0] for A, _ in lin)))
    for F, g, f, d in cs.cones:
        # s = (f'x + d, F x + g) in the cone: [-f'; -F] x + s = [d; g].
        blocks.append(sp.vstack([sp.csr_matrix(-f.reshape(1, -1)), -F]))
        rhs.append(np.concatenate([[d], g]))
        cones.append(clarabel.SecondOrderConeT(F.shape[0] + 1))
    A = sp.vstack(blocks).tocsc()
    return sp.triu(cs.P).tocsc(), cs.c, A, np.concatenate(rhs), cones


def solve_clarabel(cs):
    P, q, A, b, cones = clarabel_data(cs)
    settings = clarabel.DefaultSettings()
    settings.verbose = False
    t0 = time.process_time()
    sol = clarabel.DefaultSolver(P, q, A, b, cones, settings).solve()
    cpu = time.process_time() - t0
    status = {"Solved": "optimal", "PrimalInfeasible": "infeasible", "DualInfeasible": "unbounded"}.get(
        str(sol.status), str(sol.status))
    return status, sol.obj_val, sol.iterations, cpu


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--families", default=",".join(FAMILIES))
    ap.add_argument("--sizes", default="small,large")
    ap.add_argument("--seeds", type=int, default=2)
    args = ap.parse_args()
    print("%-14s %6s %4s  %-10s %5s %8s  %-10s %5s %8s  %9s %s" % (
        "family", "n", "seed", "razidezu", "iters", "cpu s", "clarabel", "iters", "cpu s", "obj diff", ""))
    wrong = 0
    for name in args.families.split(","):
        make, sizes = FAMILIES[name]
        for size in args.sizes.split(","):
            for seed in range(args.seeds):
                cs = make(sizes[size], np.random.default_rng(1000 + seed))
                rs, ro, ri, rt = solve_razidezu(cs)
                cls, co, ci, ct = solve_clarabel(cs)
                diff = abs(ro - co) / max(1.0, abs(co)) if rs == cls == "optimal" else float("nan")
                bad = rs != cls or not diff <= 1e-5 if cls == "optimal" else rs != cls
                wrong += bad
                print("%-14s %6d %4d  %-10s %5d %8.3f  %-10s %5d %8.3f  %9.1e %s" % (
                    name, cs.n, seed, rs, ri, rt, cls, ci, ct, diff, "WRONG" if bad else ""), flush=True)
    print("%d case(s) wrong" % wrong)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
