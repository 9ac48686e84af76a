"""One small model for each engine, with the parameters that send it there,
hard enough for every limit to stop it partway (tests/test_limits.py). Each
maker takes an environment and returns a new model, ready to solve."""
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
    over (200: some 700 nodes to prove it unbounded)."""
    m = rz.Model(env=env)
    x, t = m.addMVar(n, lb=-QLX.INFINITY), m.addVar()
    m.addConstr(x @ x <= t * t)
    m.addConstr(x.sum() >= 1)
    m.setObjective(t - 2 * x[0] - 2 * x[1], QLX.MINIMIZE)
    return m


def ipopt_no_ray(env):
    """Minimising -x over the inside of the parabola x^2 <= y: unbounded,
    but along no ray (the recession cone is (0, 1), along which the
    objective stays), so none of the interior point's proofs applies.
    Ipopt's iterates diverge, SCIP's branch-and-bound takes over and works
    a few hundred nodes until it stops at its own infinity (y = 1e20),
    which proves nothing: SUBOPTIMAL with its last point."""
    m = rz.Model(env=env)
    x, y = m.addVar(lb=-QLX.INFINITY), m.addVar(lb=-QLX.INFINITY)
    m.addConstr(x * x <= y)
    m.setObjective(-x)
    return m


def scip_squares(env, n=5000):
    """One non-convex row of n squares over [0, 10]^n and five linear rows,
    with NonConvex 2: SCIP's. Given whole, SCIP decided the row's curvature
    by a dense eigenvalue decomposition (cubic in n) at the start of its
    solve, looking at no limit: 40-95 s past a TimeLimit of 10 or 60."""
    import scipy.sparse as sp
    rng = np.random.default_rng(0)
    m = rz.Model(env=env)
    x = m.addMVar(n, lb=0, ub=10)
    m.addConstr(x @ sp.diags(rng.uniform(-1, 1, n)).tocsr() @ x <= 5.0)
    m.addConstr(rng.uniform(0, 1, (5, n)) @ x <= n / 4)
    m.setObjective(rng.standard_normal(n) @ x)
    m.Params.NonConvex = 2
    return m
