"""No answer is reported OPTIMAL unless it holds on the user's model: the
check of primal feasibility and of optimality (KKT stationarity with the
signs, or a branch-and-bound gap) after every solve, and what happens when an
engine's answer fails it. Optima and duals against clarabel on random convex
models; known wrong answers of the interior-point engine as repros."""
import numpy as np
import pytest
import scipy.sparse as sp

import razidezu as rz
from razidezu import QLX

from model_helpers import gradient

clarabel = pytest.importorskip("clarabel")
pytest.importorskip("pyscipopt")

INF = QLX.INFINITY


def kkt_residual(m):
    """The largest of: the stationarity residual of g - A'Pi - sum QCPi
    grad q(x) - RC, and the wrong-signed parts of Pi and QCPi (the LP path's
    signs: minimising, <= 0 on <= rows, >= 0 on >= rows; maximising the
    reverse), relative to the gradient's size."""
    xs = m.getVars()
    x = np.array(m.getAttr("X", xs))
    g = gradient(m.getObjective(), x)
    resid = g - np.array(m.getAttr("RC", xs))
    flip = -1.0 if m.ModelSense == QLX.MAXIMIZE else 1.0
    worst = 0.0
    cons = m.getConstrs()
    if cons:
        pi = np.array(m.getAttr("Pi", cons))
        resid -= m.getA().T @ pi
        for c, p in zip(cons, pi):
            if c.Sense != "=":
                worst = max(worst, (1 if c.Sense == "<" else -1) * flip * p)
    for qc, p in zip(m.getQConstrs(), m.getAttr("QCPi", m.getQConstrs())):
        resid -= p * gradient(m.getQCRow(qc), x)
        worst = max(worst, (1 if qc.QCSense == "<" else -1) * flip * p)
    size = max(1.0, np.abs(g).max())
    return max(np.abs(resid).max(), worst) / size


# ---- repros ----------------------------------------------------------------------------

def qform(x, P):
    n = len(x)
    return rz.quicksum(P[i][j] * x[i] * x[j] for i in range(n) for j in range(n) if P[i][j])


def two_ellipsoids(m):
    """Ipopt's 'optimum' was -2.2727342, a feasible point that is not optimal."""
    x = [m.addVar(lb=lo, ub=up) for lo, up in [(-2, 2), (-1, 4), (-4, 3)]]
    Q = [[1.5, 0, .5], [0, 1, 2], [.5, 2, 4.5]]
    m.setObjective(qform(x, Q) - 3 * x[0] + x[2])
    m.addQConstr(qform(x, [[2.5, 2, 2], [2, 3, 1], [2, 1, 2]]) + x[0] + x[1] <= 38)
    m.addQConstr(qform(x, [[2.5, 3, -2], [3, 4.5, -3.5], [-2, -3.5, 3]]) + 2 * x[2] <= 16)
    return -2.3868787


def inactive_ellipse(m):
    """A >= row, an active and an inactive quadratic row: the inactive one's
    multiplier must be 0 and the others stationary."""
    x, y = m.addVar(lb=-INF), m.addVar(lb=-INF)
    m.setObjective(x * x + y * y - 4 * x - 2 * y)
    m.addConstr(x + 2 * y >= 2.2)
    m.addQConstr(x * x + 2 * y * y <= 2)
    m.addQConstr((x - 0.5) * (x - 0.5) + (y - 0.5) * (y - 0.5) <= 25)
    return None


@pytest.mark.parametrize("build", [two_ellipsoids, inactive_ellipse])
def test_repros_are_right_or_not_optimal(model, build):
    want = build(model)
    model.Params.QCPDual = 1
    model.optimize()
    assert model.Status in (QLX.OPTIMAL, QLX.SUBOPTIMAL)
    if model.Status == QLX.OPTIMAL:
        if want is not None:
            assert model.ObjVal == pytest.approx(want, rel=1e-6)
        try:
            assert kkt_residual(model) <= 1e-5
        except rz.QuelixError:
            pass  # no duals from the engine that proved it: none reported


# ---- random convex models against clarabel ----------------------------------------------

def random_convex(m, rng, sense):
    """A few variables, bounds finite or not, a convex (or, maximising,
    concave) quadratic or linear objective, dense PSD quadratic rows and
    linear rows, feasible at a random point unless `infeasible` rows say
    otherwise. Returns clarabel's status and objective."""
    n = int(rng.integers(2, 5))
    x0 = rng.uniform(-1, 1, n)
    lb = np.where(rng.random(n) < 0.5, x0 - rng.uniform(0.1, 2, n), -np.inf)
    ub = np.where(rng.random(n) < 0.5, x0 + rng.uniform(0.1, 2, n), np.inf)
    x = [m.addVar(lb=-INF if np.isinf(lb[j]) else lb[j], ub=INF if np.isinf(ub[j]) else ub[j])
         for j in range(n)]
    G = rng.normal(size=(n, n)) * (rng.random() < 0.7)
    Q = G @ G.T + 0.1 * np.eye(n) * (rng.random() < 0.5)
    c = rng.normal(size=n)
    sign = 1.0 if sense == QLX.MINIMIZE else -1.0
    m.setObjective(sign * qform(x, Q) + rz.quicksum(c[j] * x[j] for j in range(n)), sense)
    A_rows, b_rows, cones = [], [], []
    # clarabel: min 1/2 x'Px + q'x with Ax + s = b, s in the cones.
    for j in range(n):
        if not np.isinf(lb[j]):
            A_rows.append(-np.eye(n)[j]); b_rows.append(-lb[j]); cones.append(("nn", 1))
        if not np.isinf(ub[j]):
            A_rows.append(np.eye(n)[j]); b_rows.append(ub[j]); cones.append(("nn", 1))
    for _ in range(int(rng.integers(0, 3))):
        a = rng.normal(size=n)
        rhs = a @ x0 + rng.uniform(0, 1)
        m.addConstr(rz.quicksum(a[j] * x[j] for j in range(n)) <= rhs)
        A_rows.append(a); b_rows.append(rhs); cones.append(("nn", 1))
    for _ in range(int(rng.integers(1, 4))):
        L = rng.normal(size=(n, int(rng.integers(1, n + 1))))
        P = L @ L.T
        a = rng.normal(size=n)
        r = x0 @ P @ x0 + a @ x0 + rng.uniform(0.1, 3)
        m.addQConstr(qform(x, P) + rz.quicksum(a[j] * x[j] for j in range(n)) <= r)
        # x'LL'x <= t = r - a'x: ((t + 1)/2, (t - 1)/2, L'x) in the second-order cone.
        A_rows += [a / 2, a / 2] + list(-L.T)
        b_rows += [(r + 1) / 2, (r - 1) / 2] + [0.0] * L.shape[1]
        cones.append(("soc", L.shape[1] + 2))
    if rng.random() < 0.15:
        # Beyond every point of the first quadratic row's set: infeasible.
        a = rng.normal(size=n)
        m.addConstr(rz.quicksum(a[j] * x[j] for j in range(n)) >= 1e3)
        A_rows.append(-a); b_rows.append(-1e3); cones.append(("nn", 1))
    cl = [clarabel.NonnegativeConeT(k) if kind == "nn" else clarabel.SecondOrderConeT(k) for kind, k in cones]
    settings = clarabel.DefaultSettings()
    settings.verbose = False
    settings.tol_gap_abs = settings.tol_gap_rel = 1e-10
    settings.tol_feas = 1e-10
    P = sp.triu(sp.csc_matrix(2 * Q)).tocsc()
    sol = clarabel.DefaultSolver(P, sign * c, sp.csc_matrix(np.array(A_rows)), np.array(b_rows, float), cl,
                                 settings).solve()
    status = str(sol.status)
    return status, sign * sol.obj_val


@pytest.mark.parametrize("seed", range(20))
def test_random_convex_models_never_a_wrong_optimum(env, seed):
    rng = np.random.default_rng(1000 + seed)
    for k in range(10):
        sense = QLX.MINIMIZE if rng.random() < 0.5 else QLX.MAXIMIZE
        with rz.Model(env=env) as m:
            status, want = random_convex(m, rng, sense)
            m.Params.QCPDual = 1
            m.optimize()
            case = f"seed {seed} model {k}: clarabel {status} {want}"
            if status in ("PrimalInfeasible", "DualInfeasible"):
                proven = QLX.INFEASIBLE if status == "PrimalInfeasible" else QLX.UNBOUNDED
                assert m.Status in (proven, QLX.INF_OR_UNBD), case
                continue
            assert status in ("Solved", "AlmostSolved"), case
            assert m.Status in (QLX.OPTIMAL, QLX.SUBOPTIMAL), case
            if m.Status != QLX.OPTIMAL:
                continue
            assert m.ObjVal == pytest.approx(want, rel=1e-6, abs=1e-6), case
            try:
                kkt = kkt_residual(m)
            except rz.QuelixError:
                continue  # proven by branch and bound: no duals
            assert kkt <= 1e-5, case


def test_reduced_costs_follow_from_the_duals(model):
    """HiGHS's QP solver answers this QP (optimum x = 0) with reduced costs of
    0: Pi and QCPi determine RC, so the check derives it and the answer stands
    with the true ones (the objective's gradient at 0, all 1)."""
    x = model.addMVar(20, ub=1.0)
    s = x.sum()
    model.setObjective(s * s - 1e-5 * (x @ x) + x.sum())
    model.optimize()
    assert model.Status == QLX.OPTIMAL and model.ObjVal == pytest.approx(0.0, abs=1e-9)
    assert model.RC == pytest.approx([1.0] * 20, abs=1e-9)
    assert kkt_residual(model) <= 1e-9


def random_lp(m, seed):
    """min c'x over rows of mixed magnitudes A x <= b around an interior point,
    x >= 0, half the columns with an upper bound."""
    rng = np.random.default_rng(seed)
    n, k = int(rng.integers(5, 40)), int(rng.integers(3, 30))
    A = rng.normal(size=(k, n)) * 10.0 ** rng.integers(-2, 3, size=(k, 1))
    b = A @ rng.uniform(0, 5, n) + rng.uniform(0, 3, k)
    c = rng.normal(size=n) * 10.0 ** rng.integers(-2, 3)
    x = m.addMVar(n, ub=np.where(rng.random(n) < 0.5, 10.0, INF))
    m.addConstr(A @ x <= b)
    m.setObjective(c @ x)


@pytest.mark.parametrize("seed", [2, 17, 43])
def test_a_barrier_answer_is_optimal_only_within_its_gap(env, seed):
    """The barrier without crossover, asked for a relative gap of 1e-4,
    stops with stationary multipliers of the right signs whose duality gap
    (the complementarity sum) is about 1e-5 of the objective: such an answer
    is no optimum within OptimalityTol, and is refined or not called
    OPTIMAL."""
    with rz.Model(env=env) as m:
        random_lp(m, seed)
        m.optimize()
        assert m.Status == QLX.OPTIMAL
        want = m.ObjVal
        m.reset()
        m.Params.Method, m.Params.Crossover, m.Params.BarConvTol = 2, 0, 1e-4
        m.optimize()
        assert m.Status in (QLX.OPTIMAL, QLX.SUBOPTIMAL)
        if m.Status == QLX.OPTIMAL:
            assert m.ObjVal == pytest.approx(want, rel=1e-6, abs=1e-6)
