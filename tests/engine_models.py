"""One small model for each engine, with the parameters that send it there,
hard enough for every limit to stop it partway (tests/test_limits.py). Each
maker takes an environment and returns a new model, ready to solve."""
import math

import numpy as np

import razidezu as rz
from razidezu import QLX
from known_optima import MODELS


def _read(env, name):
    return rz.read(str(MODELS / name), env=env)


def simplex(env):
    m = _read(env, "adlittle.mps")
    m.Params.Method = 1
    return m


def barrier(env):
    m = _read(env, "adlittle.mps")
    m.Params.Method = 2
    return m


def mip(env):
    return _read(env, "lseu.mps")


def scip_miqcp(env):
    """lseu with a quadratic row over two binaries: SCIP's branch and bound."""
    m = _read(env, "lseu.mps")
    v = m.getVars()
    m.addConstr(v[0] * v[0] + v[1] * v[1] <= 1)
    return m


def scip_ellipsoid(env, n=50):
    """min c'x over the integers of [-10, 10]^n in a dense ellipsoid
    x'Qx <= 50: a MIQCP whose root node alone keeps SCIP busy for minutes
    (separation and heuristics), passing none of the events of our
    handler."""
    rng = np.random.default_rng(0)
    m = rz.Model(env=env)
    x = m.addMVar(n, lb=-10, ub=10, vtype="I")
    b = rng.standard_normal((n, n))
    m.addConstr(x @ (b @ b.T / n + np.eye(n)) @ x <= 50.0)
    m.setObjective(rng.standard_normal(n) @ x)
    return m


def highs_qp_long(env, n=6000):
    """A convex QP over [0, 1]^n with 20 dense rows: HiGHS's QP solver
    (where the conic engine is hidden) works through some 4,800 iterations,
    5.6 s on a quiet machine (3000 columns took 1.0 s there, and a TimeLimit
    of 1 found it solved), after a start that takes little."""
    import scipy.sparse as sp
    rng = np.random.default_rng(0)
    m = rz.Model(env=env)
    x = m.addMVar(n, lb=0, ub=1)
    b = sp.random(n, n, density=3.0 / n, random_state=0, format="csr")
    m.setObjective(x @ (b.T @ b + 0.01 * sp.eye(n)).tocsr() @ x + rng.standard_normal(n) @ x)
    a = sp.random(20, n, density=0.5, random_state=1, format="csr")
    m.addConstr(a @ x <= a @ np.full(n, 0.5))
    return m


def dense_qp(env, n=1500):
    """A convex QP with a dense Hessian of 1500 columns over a box and a
    row: deciding its convexity and factoring it take seconds before any
    solver iteration (the conic engine; HiGHS where it is hidden)."""
    rng = np.random.default_rng(0)
    m = rz.Model(env=env)
    x = m.addMVar(n, lb=0, ub=1)
    b = rng.standard_normal((n, n)) / np.sqrt(n)
    m.setObjective(x @ (b.T @ b + 0.01 * np.eye(n)) @ x + rng.standard_normal(n) @ x)
    m.addConstr(x.sum() == n / 10)
    return m


def dense_qp_large(env):
    """dense_qp over 2500 columns, for the conic engine: it solves the
    1500-column model in about a second on a quiet machine, and this one in
    about five."""
    return dense_qp(env, n=2500)


def dense_ball(env, n=1500):
    """min c'x over a dense ellipsoid of 1500 free columns: its convexity,
    its factor and the problem's expressions take seconds before Ipopt's
    (or the conic solver's) first iteration."""
    rng = np.random.default_rng(0)
    m = rz.Model(env=env)
    x = m.addMVar(n, lb=-QLX.INFINITY)
    b = rng.standard_normal((n, n)) / np.sqrt(n)
    m.addConstr(x @ (b.T @ b + 0.01 * np.eye(n)) @ x <= 1)
    m.setObjective(rng.standard_normal(n) @ x)
    return m


def qp(env, n=60):
    """A convex QP over a box with 30 random rows (HiGHS's QP solver)."""
    rng = np.random.default_rng(3)
    m = rz.Model(env=env)
    x = m.addMVar(n, lb=-1, ub=1)
    b = rng.standard_normal((n, n))
    m.setObjective(x @ (b.T @ b / n) @ x + rng.standard_normal(n) @ x)
    m.addConstr(rng.standard_normal((n // 2, n)) @ x <= 0.1)
    return m


def free_ellipsoids(env, n=10):
    """min c'x over three ellipsoids (x - a)'P(x - a) <= 1 that all hold a
    point near 0, x free, P with condition number up to 1000: a convex QCP
    on which the LP solver under SCIP is asked for tolerances it refuses.
    SCIP does not close the gap on it, so a node limit ends the run."""
    rng = np.random.default_rng(2)
    m = rz.Model(env=env)
    x = m.addMVar(n, lb=-QLX.INFINITY)
    for _ in range(3):
        q, _r = np.linalg.qr(rng.standard_normal((n, n)))
        p = q @ np.diag(np.exp(rng.uniform(0, np.log(1000), n))) @ q.T
        a = rng.standard_normal(n)
        a *= 0.5 / np.sqrt(a @ p @ a)
        m.addConstr(x @ p @ x - 2 * (p @ a) @ x + a @ p @ a <= 1)
    m.setObjective(rng.standard_normal(n) @ x)
    m.Params.NodeLimit = 300
    return m


def _sum(terms):
    """A sum in the order given, in Python's own float arithmetic: the same
    bits on every machine, where NumPy's products and reductions follow the
    machine's BLAS kernel and SIMD width."""
    total = 0.0
    for t in terms:
        total += t
    return total


def _reflection(v):
    """The Householder reflection I - 2vv'/v'v of a whole-number vector."""
    s = _sum(t * t for t in v)
    return [[(1.0 if i == j else 0.0) - 2.0 * v[i] * v[j] / s for j in range(len(v))] for i in range(len(v))]


def exact_ellipsoids(env, seed=1, n=10):
    """min c'x over three rotated ellipsoids (x - a)'P(x - a) <= 1 that hold
    0, x free, P = Q diag(2^k) Q' with k in 0..10 and Q a product of two
    reflections, and a binary that the objective keeps at 0 (a MIQCP, so
    SCIP's). Every number is made with Python's own float arithmetic from
    whole numbers and powers of two, so every machine builds the same bits
    and SCIP takes the same path on each: on this one (seed 1) its LP
    solver is asked for feasibility tolerances it refuses, twice over with
    different values. A node limit ends the run."""
    import random
    rng = random.Random(seed)
    m = rz.Model(env=env)
    x = m.addMVar(n, lb=-QLX.INFINITY)
    for _ in range(3):
        q1 = _reflection([float(rng.randint(-9, 9)) for _ in range(n)])
        q2 = _reflection([float(rng.randint(-9, 9)) for _ in range(n)])
        q = [[_sum(q1[i][k] * q2[k][j] for k in range(n)) for j in range(n)] for i in range(n)]
        d = [2.0 ** rng.randint(0, 10) for _ in range(n)]
        p = [[_sum(q[i][k] * d[k] * q[j][k] for k in range(n)) for j in range(n)] for i in range(n)]
        a = [float(rng.randint(-8, 8)) for _ in range(n)]
        # a scaled by a power of two (exact) so that a'Pa lies in [1/16, 1/4)
        apa = _sum(a[i] * _sum(p[i][j] * a[j] for j in range(n)) for i in range(n))
        f = 2.0 ** -((math.frexp(apa)[1] + 2) // 2)
        a = [t * f for t in a]
        pa = [_sum(p[i][j] * a[j] for j in range(n)) for i in range(n)]
        apa = _sum(a[i] * pa[i] for i in range(n))
        m.addConstr(x @ np.array(p) @ x - 2 * np.array(pa) @ x + apa <= 1)
    m.setObjective(np.array([float(rng.randint(-9, 9)) for _ in range(n)]) @ x)
    m.addVar(vtype="B", obj=1)
    m.Params.NodeLimit = 300
    return m


def ipopt_cone(env, n=60, k=4):
    """A factor-risk portfolio: max mu'x - 1.5 t with y = G x, y'y <= t^2,
    sum x = 1, 0 <= x <= 0.1; continuous and convex with a second-order
    cone, so Ipopt's, in some twenty iterations."""
    rng = np.random.default_rng(21)
    f = 0.1 * rng.standard_normal((n, k))
    g = np.vstack([f.T, np.diag(np.sqrt(rng.uniform(0.01, 0.04, n)))])
    m = rz.Model(env=env)
    x, y, t = m.addMVar(n, ub=0.1), m.addMVar(g.shape[0], lb=-QLX.INFINITY), m.addVar()
    m.addConstr(x.sum() == 1)
    m.addConstr(g @ x - y == 0)
    m.addConstr(y @ y <= t * t)
    m.setObjective(rng.uniform(0.02, 0.15, n) @ x - 1.5 * t, QLX.MAXIMIZE)
    return m


def ipopt_fallback(env, n=3):
    """A cone ||x|| <= t over free x with a row sum(x) >= 1, minimising
    t - 2 x0 - 2 x1: unbounded along a ray that moves x and t together (no
    ray with the cone's operands fixed, which is all the interior point's
    recession LP looks for). With 3 columns the recession LP's cutting
    planes find the ray; with 50 or 200 their rounds run out first, Ipopt's
    iterates diverge and prove nothing, and SCIP's branch-and-bound takes
    over (200: some 700 nodes to prove it unbounded). The conic engine,
    where shown, proves it unbounded with a ray of its own."""
    m = rz.Model(env=env)
    x, t = m.addMVar(n, lb=-QLX.INFINITY), m.addVar()
    m.addConstr(x @ x <= t * t)
    m.addConstr(x.sum() >= 1)
    m.setObjective(t - 2 * x[0] - 2 * x[1], QLX.MINIMIZE)
    return m


def ipopt_no_ray(env):
    """Minimising -x over x^2 <= y and y^2 <= w: unbounded, but along no
    ray (the recession cone is (0, 0, 1), along which the objective
    stays), nor along a curve x0 + t d + t^2 e (x = t needs w = t^4), so
    none of the interior point's proofs applies. Ipopt's iterates diverge,
    SCIP's branch-and-bound takes over and works a few hundred nodes until
    it stops at its own infinity, which proves nothing: SUBOPTIMAL with its
    last point."""
    m = rz.Model(env=env)
    x, y, w = (m.addVar(lb=-QLX.INFINITY) for _ in range(3))
    m.addConstr(x * x <= y)
    m.addConstr(y * y <= w)
    m.setObjective(-x)
    return m


def parabolas(env, n=4):
    """ipopt_no_ray n times over: minimising -sum(x) over x_i^2 <= y_i and
    y_i^2 <= w_i. Neither a ray nor a curve of the interior point's proofs
    shows it unbounded, so the conic engine (where shown) and Ipopt prove
    nothing and SCIP's branch-and-bound takes over, working to its node cap
    of 1000 at its own infinity."""
    m = rz.Model(env=env)
    x, y, w = (m.addMVar(n, lb=-QLX.INFINITY) for _ in range(3))
    for i in range(n):
        m.addConstr(x[i] * x[i] <= y[i])
        m.addConstr(y[i] * y[i] <= w[i])
    m.setObjective(-x.sum())
    return m


def scip_squares(env, n=20000):
    """One non-convex row of n squares over [0, 10]^n and five linear rows,
    with NonConvex 2: SCIP's. Given whole, SCIP decided the row's curvature
    by a dense eigenvalue decomposition (cubic in n) at the start of its
    solve, looking at no limit: 40-95 s past a TimeLimit of 10 or 60 (5000
    squares). Given in parts, 5000 squares solve in 1-2 s, 20000 in about
    16 s, which the stops of the tests come long before."""
    import scipy.sparse as sp
    rng = np.random.default_rng(0)
    m = rz.Model(env=env)
    x = m.addMVar(n, lb=0, ub=10)
    m.addConstr(x @ sp.diags(rng.uniform(-1, 1, n)).tocsr() @ x <= 5.0)
    m.addConstr(rng.uniform(0, 1, (5, n)) @ x <= n / 4)
    m.setObjective(rng.standard_normal(n) @ x)
    m.Params.NonConvex = 2
    return m


def highs_lp_long(env, n=30000, k=15000):
    """A random sparse LP of 15000 rows over [0, 10]^30000: HiGHS's simplex
    takes some 24,000 iterations (20 s on a busy machine), after a presolve
    that removes little."""
    import scipy.sparse as sp
    rng = np.random.default_rng(0)
    m = rz.Model(env=env)
    x = m.addMVar(n, lb=0, ub=10)
    a = sp.random(k, n, density=8.0 / n, random_state=rng, format="csr")
    a.data = rng.uniform(-1, 1, a.nnz)
    m.addConstr(a @ x <= rng.uniform(0, 1, k))
    m.setObjective(-rng.uniform(0, 1, n) @ x)
    return m


def market_split(env, rows=4):
    """A market split problem (30 binaries, 4 rows of weights in [0, 99],
    each to be split in half) with the rows' misses minimised: any point is
    feasible and found at once, and the LP bound is 0, so HiGHS's
    branch-and-bound leaves the gap open for minutes (13,760 nodes in 20 s,
    gap 1)."""
    rng = np.random.default_rng(0)
    n = 10 * (rows - 1)
    a = rng.integers(0, 100, (rows, n))
    m = rz.Model(env=env)
    x = m.addMVar(n, vtype="B")
    miss = m.addMVar(rows, lb=-QLX.INFINITY)
    size = m.addMVar(rows)
    m.addConstr(a @ x - miss == a.sum(axis=1) // 2)
    m.addConstr(size >= miss)
    m.addConstr(size >= -miss)
    m.setObjective(size.sum())
    return m


def box_qp(env, n=60):
    """A non-convex QP over [0, 1]^60 (dense integer Hessian in [-50, 50]),
    NonConvex 2: SCIP's, whose root node alone takes over 20 s, with points
    found early and the gap open."""
    rng = np.random.default_rng(0)
    q = rng.integers(-50, 51, (n, n)).astype(float)
    m = rz.Model(env=env)
    x = m.addMVar(n, lb=0, ub=1)
    m.setObjective(0.25 * x @ (q + q.T) @ x + rng.integers(-50, 51, n) @ x)
    m.Params.NonConvex = 2
    return m


def nonconvex_qcqp(env, n=300, rows=40, seed=0):
    """A non-convex QCQP over [-1, 1]^300: a sparse indefinite objective
    under 40 dense indefinite rows over 30 columns each, NonConvex 2:
    SCIP's, whose sub-NLP heuristic (Ipopt in a copy of SCIP) takes a good
    share of its root (bench/stops.py's scip-nonconvex)."""
    rng = np.random.default_rng(seed)
    m = rz.Model(env=env)
    x = m.addMVar(n, lb=-1, ub=1)
    q = rng.standard_normal((n, n)) * (rng.random((n, n)) < 0.05)
    m.setObjective(x @ ((q + q.T) / 2) @ x + rng.standard_normal(n) @ x)
    for _ in range(rows):
        idx = rng.choice(n, 30, replace=False)
        a = rng.standard_normal((30, 30))
        m.addConstr(x[idx] @ ((a + a.T) / 2) @ x[idx] + rng.standard_normal(30) @ x[idx] <= 1.0)
    m.Params.NonConvex = 2
    return m


def banded_balls(env, n=60000, size=40, step=10):
    """min c'x over [-10, 10]^10000 within 1000 balls x_S'x_S <= 1, each over
    a window S of 40 columns, the windows 10 apart: a convex QCQP whose
    factors stay banded (the conic engine's, or Ipopt's where it is hidden,
    in some 20 iterations)."""
    rng = np.random.default_rng(0)
    m = rz.Model(env=env)
    x = m.addMVar(n, lb=-10, ub=10)
    for start in range(0, n - size + 1, step):
        w = x[start:start + size]
        m.addConstr(w @ w <= 1.0)
    m.setObjective(rng.standard_normal(n) @ x)
    return m


def random_balls(env, n=4000, balls=400, size=40):
    """min c'x over [-10, 10]^4000 within 400 near-balls x_S'x_S + x_a x_b
    / 2 <= 1 (a, b two of S), each over 40 columns drawn at random: the
    cross term makes one of each cone's rows hold two columns, so that the
    cone stays a tree (plain balls are split into squares, whose factor
    stays small), whose leaves' cliques of columns join across the rows and
    fill the conic engine's KKT factor (some 7e10 multiply-adds a
    factorisation at 400 balls, estimated at 7.5 s at the fixed rates; at
    600 about 22 s), while Ipopt solves the model in some 15 iterations."""
    rng = np.random.default_rng(0)
    m = rz.Model(env=env)
    x = m.addMVar(n, lb=-10, ub=10)
    for _ in range(balls):
        w = x[rng.choice(n, size, replace=False)]
        m.addConstr(w @ w + 0.5 * w[0] * w[1] <= 1.0)
    m.setObjective(rng.standard_normal(n) @ x)
    return m


def null_space_qp(env, n=1000, k=100):
    """min x'x + c'x over 1000 free columns with 100 sparse equality rows and
    20 dense inequalities: HiGHS's QP solver (the conic engine hidden) would
    start with a null space of some 900 columns, which it cannot factorise
    under a TimeLimit of 20, and hands the QP on to Ipopt (11 iterations)."""
    import scipy.sparse as sp
    rng = np.random.default_rng(7)
    a = (sp.random(k, n, density=3.0 / n, random_state=rng) + sp.eye(k, n)).tocsr()
    m = rz.Model(env=env)
    x = m.addMVar(n, lb=-QLX.INFINITY)
    m.addConstr(a @ x == rng.normal(size=k))
    m.addConstr(rng.normal(size=(20, n)) @ x <= -1.0)
    m.setObjective(x @ x + rng.normal(size=n) @ x)
    return m


def ipopt_fallback_long(env):
    """ipopt_fallback with 200 columns: Ipopt proves nothing, and SCIP's branch-and-bound takes some 700 nodes to
    prove the model unbounded."""
    return ipopt_fallback(env, 200)


def highs_first_qp(env, n=1500, k=500):
    """min x'x - 2d'x over 1500 free columns under 500 dense rows: the conic
    engine's factorisations are estimated at some 9 s, so under a TimeLimit
    of 5 HiGHS's QP solver goes first, would start with a null space of
    1499 columns, and hands on to the conic engine (18 iterations)."""
    rng = np.random.default_rng(5)
    a = rng.uniform(0.5, 1.5, size=(k, n))
    m = rz.Model(env=env)
    x = m.addMVar(n, lb=-QLX.INFINITY)
    m.addConstr(a @ x <= a.sum(axis=1) + 1)
    m.setObjective(x @ x - 2 * rng.uniform(-1, 2, n) @ x)
    return m
