"""Structured quadratics on the conic engine, side by side with clarabel (and
highspy for the QPs) on the same data, in one run: each case's solvers are
run in turn, round after round (alternating, so that a busy spell of the
machine falls on all of them), and the table gives each solver's best and
median time over the rounds, its iterations, and the objective's relative
difference from clarabel's.

Families:
- ellipsoid rows: three rows x'(F'F)x + a'x <= r over a box, F banded
  (n/2 x n, 3 nonzeros a row within a window of 30), as the user writes them
  (`xQx`), the same rows through y = F x (`y=Fx`: y @ y + a @ x <= r), and
  clarabel given F (each row the rotated cone of |F x|^2 <= r - a'x);
- tridiagonal QPs: min 1/2 x'Tx + c'x, T tridiagonal (second differences
  plus a small diagonal), over sparse rows A x <= b and a box;
- third-difference chains (a LISWET-like fit): min 1/2 |x - d|^2 over
  third differences of x at least 0 (n + 3 columns, n rows of 4 terms);
- the CVXQP family of the Maros-Meszaros set (CVXQP1/2/3), written by the
  set's generator at the size asked (1000 columns is the set's _M, 10000
  its _L);
- sparse unbanded QPs: min 1/2 x'(B'B + I/100)x + c'x, B of n/2 rows of 4
  entries in random columns, over n/2 sparse rows and a box;
- a small dense SOCP: bench/conic.py's risk cone over 50 columns
  (x'Sx <= t^2, S dense);
- convex QCQPs (seeded, of the kinds of a public library's convex
  continuous QCQPs): a sparse PSD objective and k rows x'Q_i x + a_i'x <=
  r_i, Q_i = B_i'B_i with B_i sparse (3 entries a row) over all columns
  (`wide`) or over a block of columns of its own (`local`), plus sparse
  linear rows and a box; clarabel gets each row as the rotated cone of
  |B_i x|^2 <= r_i - a_i'x;
- balls: min c'x over [-10, 10]^n within b balls x_S'x_S <= 1, each over
  40 columns drawn at random (the cone program's KKT system fills where a
  banded one does not) or over a window of 40 (banded);
- with --qplib FOLDER, QPLIB's convex QPs with linear rows kept there as
  GAMS scalar files (QPLIB_<id>.gms, read by bench/qplib_gms.py; the
  library's objective value is read from QPLIB_<id>.prop beside it where
  there is one and razidezu's answer compared with it too).

razidezu's time is Model.optimize() on the built model; clarabel's is
making the solver from the matrices plus solve() (its default KKT
factorisation, which picks a supernodal one; with --qdldl also `clar-qdl`,
clarabel on QDLDL, the column-by-column factorisation QOCO has, which the
conic engine replaces by its supernodal one where that is faster); highspy's
is run() on the model passed to it. Times are seconds of wall clock; with
--limit each solver gets that time limit.

Usage: python bench/structured.py [--rounds N] [--only family,...] [--big]
       [--limit SECONDS] [--sizes N,...] [--qplib FOLDER]
  (--big adds the large sizes: ellipsoids at 3000 columns, tridiagonal at
  8000, chains at 20000, CVXQP at 10000, QCQPs at 5000, balls 1000 over
  10000)."""
import argparse
import gc
import os
import statistics
import sys
import time

import numpy as np
import scipy.sparse as sp

import clarabel
import razidezu as rz
from razidezu import QLX

try:
    import highspy
except ImportError:  # highspy is optional
    highspy = None

INF = QLX.INFINITY


def suite_generators():
    """The test suite's generators (tests/hard_answers.py), whose data the
    bench shares."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
    import hard_answers
    return hard_answers


# ---- the families' data --------------------------------------------------------------

def banded_factor(n, rng, window=30, per_row=3):
    """F of n/2 rows and n columns, `per_row` entries a row within a window of
    `window` columns that moves along the diagonal."""
    m = n // 2
    rows, cols, vals = [], [], []
    for i in range(m):
        start = min(int(i * (n - window) / max(m - 1, 1)), n - window)
        for j in rng.choice(window, per_row, replace=False):
            rows.append(i), cols.append(start + j), vals.append(rng.standard_normal())
    return sp.csr_matrix((vals, (rows, cols)), shape=(m, n))


def ellipsoid_data(n, k=3, seed=5):
    rng = np.random.default_rng(seed)
    rows = []
    for _ in range(k):
        F = banded_factor(n, rng)
        a = 0.1 * rng.standard_normal(n)
        x0 = 0.05 * rng.standard_normal(n)
        r = float(np.sum((F @ x0) ** 2) + a @ x0) + 1.0  # x0 strictly inside
        rows.append((F, a, r))
    c = rng.standard_normal(n)
    return c, rows


def ellipsoid_model(m, n, through_y):
    c, rows = ellipsoid_data(n)
    x = m.addMVar(n, lb=-1.0, ub=1.0)
    for F, a, r in rows:
        if through_y:
            y = m.addMVar(F.shape[0], lb=-INF)
            m.addConstr(F @ x - y == 0)
            m.addConstr(y @ y + a @ x <= r)
        else:
            Q = sp.csr_matrix(F.T @ F)
            m.addConstr(x @ Q @ x + a @ x <= r)
    m.setObjective(c @ x)


def ellipsoid_clarabel(n):
    """min c'x over -1 <= x <= 1 and, per row, ||(2 F x, w - 1)|| <= w + 1
    with w = r - a'x."""
    c, rows = ellipsoid_data(n)
    I = sp.identity(n, format="csc")
    blocks, b, cones = [I, -I], [np.ones(n), np.ones(n)], [clarabel.NonnegativeConeT(2 * n)]
    for F, a, r in rows:
        # s = b - A x: (w + 1, 2 F x, w - 1) with w = r - a'x.
        blocks += [sp.csr_matrix(a.reshape(1, -1)), -2.0 * F, sp.csr_matrix(a.reshape(1, -1))]
        b += [np.array([r + 1.0]), np.zeros(F.shape[0]), np.array([r - 1.0])]
        cones.append(clarabel.SecondOrderConeT(F.shape[0] + 2))
    A = sp.vstack(blocks).tocsc()
    return sp.csc_matrix((n, n)), c, A, np.concatenate(b), cones


def tridiagonal_qp(n, seed=3):
    """(P, c, A, b, lb, ub): P tridiagonal, n/2 sparse rows of 5 terms."""
    rng = np.random.default_rng(seed)
    P = sp.diags([-np.ones(n - 1), 2.0 * np.ones(n) + 0.01, -np.ones(n - 1)], [-1, 0, 1], format="csc")
    c = rng.standard_normal(n)
    m = n // 2
    A = sp.random(m, n, density=5.0 / n, random_state=rng, data_rvs=rng.standard_normal, format="csr")
    b = A @ (0.1 * rng.standard_normal(n)) + 0.5
    return P, c, A, b, -10.0 * np.ones(n), 10.0 * np.ones(n)


def chain_qp(n, seed=4):
    """A LISWET-like fit: min 1/2 |x - d|^2 with the third differences of x
    at least 0, d a noisy smooth curve (n + 3 columns, n rows): the suite's
    chain (tests/hard_answers.py), its rows as -D3 x <= 0."""
    hard_answers = suite_generators()
    case = hard_answers.chain(n, seed)
    return (sp.identity(case.n, format="csc"), case.c, -sp.csr_matrix(case.A), -case.b, -INF * np.ones(case.n),
            INF * np.ones(case.n))


def cvxqp(kind, n):
    """The set's CVXQP generator: min sum_i i/2 (x_i + x_{(2i-1)%n+1} +
    x_{(3i-1)%n+1})^2 over x_i + 2 x_{(4i-1)%n+1} + 3 x_{(5i-1)%n+1} = 6
    for i <= m (m = n/2, n/4, 3n/4 for CVXQP1, 2, 3) and 0.1 <= x <= 10."""
    m = {1: n // 2, 2: n // 4, 3: 3 * n // 4}[kind]
    rows, cols, vals = [], [], []
    for i in range(1, n + 1):
        for j in (i, (2 * i - 1) % n + 1, (3 * i - 1) % n + 1):
            rows.append(i - 1), cols.append(j - 1), vals.append(1.0)
    B = sp.csr_matrix((vals, (rows, cols)), shape=(n, n))
    P = sp.csc_matrix(B.T @ sp.diags(np.arange(1, n + 1, dtype=float)) @ B)
    rows, cols, vals = [], [], []
    for i in range(1, m + 1):
        for j, v in ((i, 1.0), ((4 * i - 1) % n + 1, 2.0), ((5 * i - 1) % n + 1, 3.0)):
            rows.append(i - 1), cols.append(j - 1), vals.append(v)
    A = sp.csr_matrix((vals, (rows, cols)), shape=(m, n))
    return P, np.zeros(n), A, 6.0 * np.ones(m), 0.1 * np.ones(n), 10.0 * np.ones(n), True


def sparse_qp(n, seed=6):
    """(P, c, A, b, lb, ub): P = B'B + I/100, B of n/2 rows of 4 entries in
    random columns (no band), n/2 rows of 5 terms: the suite's
    (tests/hard_answers.py)."""
    hard_answers = suite_generators()
    return hard_answers.sparse_qp(n, seed)


def sparse_rows(m, n, per_row, rng, cols=None):
    """m rows of `per_row` entries each in random columns (of `cols`, or of
    all n)."""
    pool = np.arange(n) if cols is None else cols
    r = np.repeat(np.arange(m), per_row)
    c = np.concatenate([rng.choice(pool, per_row, replace=False) for _ in range(m)])
    return sp.csr_matrix((rng.standard_normal(per_row * m), (r, c)), shape=(m, n))


def qcqp_data(n, k, kind, seed=8):
    """A convex QCQP: min 1/2 x'P x + c'x, P = B0'B0 + I/100, over k rows
    |B_i x|^2 + a_i'x <= r_i, n/4 rows A x <= b and -5 <= x <= 5. `wide`:
    each B_i has n/(2k) + 5 rows over all columns; `local`: each B_i has 20
    rows over a block of 40 columns of its own, drawn at random. A point x0
    inside the box is strictly inside every row."""
    rng = np.random.default_rng(seed)
    B0 = sparse_rows(n // 2, n, 3, rng)
    P = sp.csc_matrix(B0.T @ B0 + 0.01 * sp.identity(n))
    c = rng.standard_normal(n)
    x0 = rng.uniform(-1.0, 1.0, n)
    rows = []
    for _ in range(k):
        if kind == "wide":
            B = sparse_rows(n // (2 * k) + 5, n, 3, rng)
        else:
            B = sparse_rows(20, n, 3, rng, rng.choice(n, 40, replace=False))
        a = 0.1 * rng.standard_normal(n)
        rows.append((B, a, float(np.sum((B @ x0) ** 2) + a @ x0) + 1.0))
    A = sparse_rows(n // 4, n, 4, rng)
    b = A @ x0 + 0.5
    return P, c, rows, A, b


def qcqp_model(m, n, k, kind):
    P, c, rows, A, b = qcqp_data(n, k, kind)
    x = m.addMVar(n, lb=-5.0, ub=5.0)
    for B, a, r in rows:
        m.addConstr(x @ sp.csr_matrix(B.T @ B) @ x + a @ x <= r)
    m.addConstr(A @ x <= b)
    m.setObjective(0.5 * (x @ sp.csr_matrix(P) @ x) + c @ x)


def qcqp_clarabel(n, k, kind):
    """Each row the rotated cone ||(2 B x, w - 1)|| <= w + 1, w = r - a'x."""
    P, c, rows, A, b = qcqp_data(n, k, kind)
    I = sp.identity(n, format="csc")
    blocks, rhs = [A, I, -I], [b, 5.0 * np.ones(n), 5.0 * np.ones(n)]
    cones = [clarabel.NonnegativeConeT(A.shape[0] + 2 * n)]
    for B, a, r in rows:
        blocks += [sp.csr_matrix(a.reshape(1, -1)), -2.0 * B, sp.csr_matrix(a.reshape(1, -1))]
        rhs += [np.array([r + 1.0]), np.zeros(B.shape[0]), np.array([r - 1.0])]
        cones.append(clarabel.SecondOrderConeT(B.shape[0] + 2))
    return sp.triu(P).tocsc(), c, sp.vstack(blocks).tocsc(), np.concatenate(rhs), cones


def balls_data(n, balls, banded=False, size=40, seed=0):
    """Each ball's 40 columns drawn at random, or (banded) a window of 40
    columns, the windows evenly spread."""
    rng = np.random.default_rng(seed)
    if banded:
        step = (n - size) / max(balls - 1, 1)
        sets = [np.arange(int(i * step), int(i * step) + size) for i in range(balls)]
    else:
        sets = [rng.choice(n, size, replace=False) for _ in range(balls)]
    return rng.standard_normal(n), sets


def balls_model(m, n, balls, banded=False):
    c, sets = balls_data(n, balls, banded)
    x = m.addMVar(n, lb=-10.0, ub=10.0)
    for S in sets:
        w = x[S]
        m.addConstr(w @ w <= 1.0)
    m.setObjective(c @ x)


def balls_clarabel(n, balls, banded=False):
    """Each ball the cone (1, x_S); the box as orthant rows."""
    c, sets = balls_data(n, balls, banded)
    I = sp.identity(n, format="csr")
    blocks, rhs, cones = [I, -I], [10.0 * np.ones(n), 10.0 * np.ones(n)], [clarabel.NonnegativeConeT(2 * n)]
    for S in sets:
        blocks += [sp.csr_matrix((1, n)), -I[S]]
        rhs += [np.ones(1), np.zeros(len(S))]
        cones.append(clarabel.SecondOrderConeT(len(S) + 1))
    return None, c, sp.vstack(blocks).tocsc(), np.concatenate(rhs), cones


def risk_cone(m=None):
    """bench/conic.py's dense risk cone over 50 columns (a maximisation:
    clarabel's objective is negated back)."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from conic import dense_risk_cone
    if m is not None:
        return dense_risk_cone(m)
    with rz.Model(env=rz.Env(params={"OutputFlag": 0})) as scratch:
        return dense_risk_cone(scratch)


def qplib_qp(path):
    """A QPLIB instance as a QP of the form above: every row an equality,
    or every row one-sided (turned to A x <= b)."""
    import qplib_gms
    P, c, A, lo, hi, lb, ub, constant, sense = qplib_gms.read(path)
    if sense != 1 or constant != 0:
        raise ValueError("%s: only minimisations without a constant are benched" % path)
    if (lo == hi).all():
        return P, c, A, hi, lb, ub, True
    if (lo == hi).any() or (np.isfinite(lo) & np.isfinite(hi)).any():
        raise ValueError("%s: rows of both kinds are not benched" % path)
    up, down = np.isfinite(hi), np.isfinite(lo)
    return P, c, sp.vstack([A[up], -A[down]]).tocsr(), np.concatenate([hi[up], -lo[down]]), lb, ub


# ---- the solvers on a QP (P, c, A, b, lb, ub[, equalities]) -----------------------------

def qp_model(m, qp):
    P, c, A, b, lb, ub = qp[:6]
    eq = len(qp) > 6 and qp[6]
    n = len(c)
    x = m.addMVar(n, lb=lb, ub=ub)
    if eq:
        m.addConstr(A @ x == b)
    else:
        m.addConstr(A @ x <= b)
    m.setObjective(0.5 * (x @ sp.csr_matrix(P) @ x) + c @ x)


def qp_clarabel(qp):
    P, c, A, b, lb, ub = qp[:6]
    eq = len(qp) > 6 and qp[6]
    n = len(c)
    blocks, rhs, cones = [A], [b], [clarabel.ZeroConeT(A.shape[0]) if eq else clarabel.NonnegativeConeT(A.shape[0])]
    I = sp.identity(n, format="csr")
    up, lo = np.isfinite(ub) & (ub < INF), np.isfinite(lb) & (lb > -INF)
    if up.any():
        blocks.append(I[up]), rhs.append(ub[up]), cones.append(clarabel.NonnegativeConeT(int(up.sum())))
    if lo.any():
        blocks.append(-I[lo]), rhs.append(-lb[lo]), cones.append(clarabel.NonnegativeConeT(int(lo.sum())))
    return sp.triu(sp.csc_matrix(P)).tocsc(), c, sp.vstack(blocks).tocsc(), np.concatenate(rhs), cones


LIMIT = None  # --limit: seconds each solver may take, where given


def run_clarabel(data, method=None, sign=1.0):
    P, c, A, b, cones = data[:5]
    if len(data) > 5:
        sign = data[5]
    n = len(c)
    P = sp.csc_matrix((n, n)) if P is None else sp.csc_matrix(P)
    A = sp.csc_matrix(A)
    settings = clarabel.DefaultSettings()
    settings.verbose = False
    if method:
        settings.direct_solve_method = method
    if LIMIT:
        settings.time_limit = LIMIT
    t0 = time.perf_counter()
    sol = clarabel.DefaultSolver(P, c, A, b, cones, settings).solve()
    return time.perf_counter() - t0, sign * sol.obj_val, sol.iterations, str(sol.status)


def highs_lp(qp):
    P, c, A, b, lb, ub = qp[:6]
    eq = len(qp) > 6 and qp[6]
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    if LIMIT:
        h.setOptionValue("time_limit", float(LIMIT))
    n = len(c)
    inf = highspy.kHighsInf
    h.addVars(n, np.where(lb <= -INF, -inf, lb), np.where(ub >= INF, inf, ub))
    h.changeColsCost(n, np.arange(n, dtype=np.int32), c)
    A = sp.csr_matrix(A)
    lo = b if eq else -inf * np.ones(len(b))
    h.addRows(A.shape[0], lo, b, A.nnz, A.indptr.astype(np.int32), A.indices.astype(np.int32), A.data)
    L = sp.tril(sp.csc_matrix(P)).tocsc()
    hess = highspy.HighsHessian()
    hess.dim_ = n
    hess.format_ = highspy.HessianFormat.kTriangular
    hess.start_ = L.indptr.astype(np.int32)
    hess.index_ = L.indices.astype(np.int32)
    hess.value_ = L.data
    h.passHessian(hess)
    return h


def run_highspy(qp):
    h = highs_lp(qp)
    t0 = time.perf_counter()
    h.run()
    took = time.perf_counter() - t0
    info = h.getInfo()
    return took, info.objective_function_value, info.qp_iteration_count, h.modelStatusToString(h.getModelStatus())


# The Threads parameter of the razidezu run under way (None: not set).
THREADS = None


def with_threads(solvers, counts):
    """Each razidezu run once per thread count asked ("rz-T<n>"; Threads
    not set: "razidezu"), one after the other within each round."""
    if not counts:
        return solvers
    out = []
    for s, run in solvers:
        if s != "razidezu":
            out.append((s, run))
            continue
        for t in counts:
            def threaded(env, run=run, t=t):
                global THREADS
                THREADS = t
                try:
                    return run(env)
                finally:
                    THREADS = None
            out.append(("razidezu" if t is None else "rz-T%d" % t, threaded))
    return out


def run_razidezu(env, build):
    with rz.Model(env=env) as m:
        build(m)
        if LIMIT:
            m.Params.TimeLimit = LIMIT
        if THREADS is not None:
            m.Params.Threads = THREADS
        m.update()
        t0 = time.perf_counter()
        m.optimize()
        took = time.perf_counter() - t0
        status = {QLX.OPTIMAL: "OPTIMAL", QLX.TIME_LIMIT: "TIME_LIMIT", QLX.SUBOPTIMAL: "SUBOPTIMAL"}.get(
            m.Status, str(m.Status))
        return took, m.ObjVal if m.SolCount else float("nan"), m.BarIterCount, status


# ---- the cases -------------------------------------------------------------------------

# {case name: the library's objective value} of the QPLIB cases.
PUBLISHED = {}


def qplib_cases(folder):
    import qplib_gms
    out = []
    for name in sorted(os.listdir(folder)):
        if name.startswith("QPLIB_") and name.endswith(".gms"):
            path = os.path.join(folder, name)
            PUBLISHED[name[:-4]] = qplib_gms.published(path)
            out.append(("qplib", name[:-4], lambda path=path: qplib_qp(path)))
    return out


def cases(big, only, qdldl=False, qplib=None):
    out = []

    def add(family, name, solvers):
        if not only or family in only:
            out.append((family, name, solvers))

    for n in (1000, 3000) if big else (1000,):
        add("ellipsoids", "ellipsoid rows %d" % n, [
            ("xQx", lambda env, n=n: run_razidezu(env, lambda m: ellipsoid_model(m, n, False))),
            ("y=Fx", lambda env, n=n: run_razidezu(env, lambda m: ellipsoid_model(m, n, True))),
            ("clarabel", lambda env, n=n: run_clarabel(ellipsoid_clarabel(n)))])
    qps = [("tridiagonal", "tridiagonal %d" % n, lambda n=n: tridiagonal_qp(n))
           for n in ((500, 2000, 8000) if big else (500, 2000))]
    qps += [("chains", "third differences %d" % n, lambda n=n: chain_qp(n))
            for n in ((2000, 20000) if big else (2000,))]
    qps += [("cvxqp", "CVXQP%d %d" % (k, n), lambda k=k, n=n: cvxqp(k, n))
            for n in ((1000, 10000) if big else (1000,)) for k in (1, 2, 3)]
    for n in (3000, 6000) if big else (3000,):
        qps.append(("sparse", "sparse QP %d" % n, lambda n=n: sparse_qp(n)))
    if qplib:
        qps += qplib_cases(qplib)
    for family, name, make in qps:
        solvers = [("razidezu", lambda env, make=make: run_razidezu(env, lambda m: qp_model(m, make()))),
                   ("clarabel", lambda env, make=make: run_clarabel(qp_clarabel(make())))]
        if qdldl:
            solvers.append(("clar-qdl", lambda env, make=make: run_clarabel(qp_clarabel(make()), "qdldl")))
        if highspy is not None:
            solvers.append(("highspy", lambda env, make=make: run_highspy(make())))
        add(family, name, solvers)
    add("socp", "risk cone 50", [("razidezu", lambda env: run_razidezu(env, risk_cone)),
                                 ("clarabel", lambda env: run_clarabel(risk_cone()))])
    qcqps = [(500, 3, "wide"), (2000, 10, "wide"), (2000, 200, "local")]
    if big:
        qcqps += [(5000, 30, "wide"), (5000, 500, "local")]
    for n, k, kind in qcqps:
        add("qcqp", "QCQP %s %dx%d" % (kind, k, n), [
            ("razidezu", lambda env, a=(n, k, kind): run_razidezu(env, lambda m: qcqp_model(m, *a))),
            ("clarabel", lambda env, a=(n, k, kind): run_clarabel(qcqp_clarabel(*a)))])
    for n, k, banded in ((4000, 400, False), (10000, 1000, True)) + (((10000, 1000, False),) if big else ()):
        add("balls", "%s balls %dx%d" % ("banded" if banded else "random", k, n), [
            ("razidezu", lambda env, a=(n, k, banded): run_razidezu(env, lambda m: balls_model(m, *a))),
            ("clarabel", lambda env, a=(n, k, banded): run_clarabel(balls_clarabel(*a)))])
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--only", default="")
    ap.add_argument("--big", action="store_true")
    ap.add_argument("--limit", type=float, default=None)
    ap.add_argument("--qdldl", action="store_true", help="clarabel with QDLDL too (QOCO's factorisation)")
    ap.add_argument("--sizes", default="", help="only the cases whose size is one of these")
    ap.add_argument("--threads", default="",
                    help="razidezu once per Threads value listed (e.g. 0,1,2,4,8; 'default' leaves it unset)")
    ap.add_argument("--skip", default="", help="solvers left out (e.g. highspy)")
    ap.add_argument("--qplib", default=None, help="a folder of QPLIB_<id>.gms files (with .prop files) to add")
    args = ap.parse_args()
    global LIMIT
    LIMIT = args.limit
    sizes = set(filter(None, args.sizes.split(",")))
    only = set(filter(None, args.only.split(",")))
    print("# seconds over %d rounds, alternating; obj diff relative to clarabel's" % args.rounds)
    print("%-24s %-9s %9s %9s %6s %9s %s" % ("case", "solver", "best", "median", "iters", "obj diff", "status"))
    with rz.Env(params={"OutputFlag": 0}) as env:
        skip = set(filter(None, args.skip.split(",")))
        counts = [None if t == "default" else int(t) for t in filter(None, args.threads.split(","))]
        for family, name, solvers in cases(args.big, only, args.qdldl, args.qplib):
            solvers = [(s, run) for s, run in with_threads(solvers, counts) if s not in skip]
            if sizes and name.split()[-1] not in sizes:
                continue
            times = {s: [] for s, _ in solvers}
            last = {}
            for _ in range(args.rounds):
                for s, run in solvers:
                    gc.collect()
                    took, obj, iters, status = run(env)
                    times[s].append(took)
                    last[s] = (obj, iters, status)
            ref = last.get("clarabel", (float("nan"),))[0]
            for s, _ in solvers:
                obj, iters, status = last[s]
                diff = abs(obj - ref) / max(1.0, abs(ref))
                print("%-24s %-9s %9.4f %9.4f %6s %9.1e %s" % (name, s, min(times[s]), statistics.median(times[s]),
                                                              iters, diff, status), flush=True)
            if PUBLISHED.get(name) is not None and "razidezu" in last:
                pub = PUBLISHED[name]
                print("%-24s razidezu against the library's value %.10g: %.1e" % (
                    name, pub, abs(last["razidezu"][0] - pub) / max(1.0, abs(pub))), flush=True)


if __name__ == "__main__":
    sys.exit(main())
