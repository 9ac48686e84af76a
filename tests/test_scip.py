"""Models HiGHS cannot take, solved by SCIP: quadratic constraints and cones,
MIQP, MIQCP and non-convex quadratics, checked against independent answers
(the same model given to pyscipopt directly, clarabel for the continuous
convex ones, brute force); and their refusals."""
import itertools
import math
import os
import pathlib
import subprocess
import sys
import textwrap

import numpy as np
import pytest
import scipy.sparse as sp

import razidezu as rz
from razidezu import QLX, QuelixError
from model_helpers import (SCIP_ERROR, SCIP_LPERROR, SCIP_NOMEMORY, SCIP_THROWS_BAD_ALLOC, blas_loaded, engine_ran, facility,
                           interrupted_in_subprocess, output_without_scip, scaled_seconds, scip_call_fails,
                           scip_convex_products)

pyscipopt = pytest.importorskip("pyscipopt")
clarabel = pytest.importorskip("clarabel")


def solve(m, nonconvex=None):
    if nonconvex is not None:
        m.Params.NonConvex = nonconvex
    m.optimize()
    assert m.Status == QLX.OPTIMAL
    return m.ObjVal


# ---- convex: quadratic constraints and cones ---------------------------------------------

def _disc(m):
    x, y = m.addVar(lb=-5, name="x"), m.addVar(lb=-5, name="y")
    m.addConstr(x * x + y * y <= 2)
    m.setObjective(-x - y)
    return -2.0, [(x, 1.0), (y, 1.0)]


def _standard_cone(m):
    # ||(x - 3, y - 4)|| <= t as u^2 + w^2 <= t^2, t >= 0: min t is 5.
    x, y = m.addVar(lb=0, ub=0), m.addVar(lb=0, ub=0)
    u, w, t = m.addVar(lb=-10), m.addVar(lb=-10), m.addVar(name="t")
    m.addConstr(u == x - 3)
    m.addConstr(w == y - 4)
    m.addConstr(u * u + w * w <= t * t)
    m.setObjective(t)
    return 5.0, [(t, 5.0)]


def _rotated_cone(m):
    # x^2 <= u w with u, w >= 0 and x >= 1: min u + w is 2 at u = w = 1.
    x, u, w = m.addVar(lb=1, ub=3), m.addVar(name="u"), m.addVar(name="w")
    m.addConstr(x * x <= u * w)
    m.setObjective(u + w)
    return 2.0, [(u, 1.0), (w, 1.0)]


@pytest.mark.parametrize("build", [_disc, _standard_cone, _rotated_cone],
                         ids=["disc", "standard cone", "rotated cone"])
def test_convex_quadratic_constraints(model, build):
    want, values = build(model)
    assert solve(model) == pytest.approx(want, abs=1e-5)
    for v, x in values:
        assert v.X == pytest.approx(x, abs=1e-3)
    assert model.ObjBound == pytest.approx(want, abs=1e-4)
    assert model.SolCount >= 1


def _portfolio_data(n=6, seed=3):
    rng = np.random.default_rng(seed)
    f = rng.normal(size=(n, 3))
    sigma = f @ f.T / 3 + np.diag(rng.uniform(0.05, 0.2, n))
    mu = rng.uniform(0.05, 0.2, n)
    return mu, sigma


def test_robust_portfolio_cone_matches_pyscipopt_and_clarabel(model):
    """max mu'x - k t with x' S x <= t^2 (a cone with a dense S), sum x = 1."""
    mu, sigma, k = *_portfolio_data(), 0.8
    n = len(mu)
    x = [model.addVar(ub=1) for _ in range(n)]
    t = model.addVar()
    model.addConstr(rz.quicksum(x) == 1)
    model.addConstr(rz.quicksum(sigma[i, j] * x[i] * x[j] for i in range(n) for j in range(n))
                    <= t * t)
    model.setObjective(rz.quicksum(mu[i] * x[i] for i in range(n)) - k * t, QLX.MAXIMIZE)
    got = solve(model)

    s = pyscipopt.Model()
    s.hideOutput()
    sx = [s.addVar(lb=0, ub=1) for _ in range(n)]
    st = s.addVar(lb=0)
    s.addCons(pyscipopt.quicksum(sx) == 1)
    s.addCons(pyscipopt.quicksum(sigma[i, j] * sx[i] * sx[j] for i in range(n) for j in range(n))
              <= st * st)
    s.setObjective(pyscipopt.quicksum(mu[i] * sx[i] for i in range(n)) - k * st, "maximize")
    s.optimize()

    # clarabel: min -mu'x + k t with [t; L'x] in the second-order cone.
    chol = np.linalg.cholesky(sigma)
    A = sp.csc_matrix(np.vstack([
        np.append(np.ones(n), 0.0),                          # sum x = 1
        np.hstack([-np.eye(n), np.zeros((n, 1))]),           # x >= 0
        np.append(np.zeros(n), -1.0),                        # cone: t
        np.hstack([-chol.T, np.zeros((n, 1))]),              #       L'x
    ]))
    b = np.concatenate([[1.0], np.zeros(n), [0.0], np.zeros(n)])
    cones = [clarabel.ZeroConeT(1), clarabel.NonnegativeConeT(n), clarabel.SecondOrderConeT(n + 1)]
    settings = clarabel.DefaultSettings()
    settings.verbose = False
    sol = clarabel.DefaultSolver(sp.csc_matrix((n + 1, n + 1)), np.append(-mu, k), A, b, cones,
                                 settings).solve()
    assert got == pytest.approx(s.getObjVal(), abs=1e-5)
    assert got == pytest.approx(-sol.obj_val, abs=1e-5)


def test_facility_location_cones_match_pyscipopt(model):
    # 3 x 3 here; the 5 x 5 runs against pyscipopt in bench/solve_overhead.py
    # (bench/scip_models.py, facility5x5).
    model.Params.MIPGap = 1e-6
    _facility_model(model, 3, 3)
    got = solve(model)

    s = pyscipopt.Model()
    s.hideOutput()
    s.setParam("limits/gap", 1e-6)

    def svar(lb, ub, vtype="C"):
        return s.addVar(lb=lb, ub=ub, vtype=vtype)
    facility((svar, s.addCons, s.addCons, s.setObjective), 3, 3)
    s.optimize()
    assert s.getStatus() == "optimal"
    assert got == pytest.approx(s.getObjVal(), abs=1e-5)


# ---- non-convex, NonConvex 2 ----------------------------------------------------------

def _haverly(m):
    """Haverly's pooling problem 1: max profit 400, with a bilinear pool
    quality balance (an equality)."""
    A, B, C = (m.addVar(name=n) for n in "ABC")
    px, py, cx, cy = (m.addVar(name=n) for n in ("px", "py", "cx", "cy"))
    x, y = m.addVar(ub=100, name="x"), m.addVar(ub=200, name="y")
    p = m.addVar(lb=1, ub=3, name="p")
    m.addConstr(px + py == A + B)
    m.addConstr(x == px + cx)
    m.addConstr(y == py + cy)
    m.addConstr(C == cx + cy)
    m.addConstr(p * px + 2 * cx <= 2.5 * x, name="blend1")
    m.addConstr(p * py + 2 * cy <= 1.5 * y)
    m.addConstr(p * (px + py) == 3 * A + B, name="quality")
    m.setObjective(9 * x + 15 * y - 6 * A - 16 * B - 10 * C, QLX.MAXIMIZE)
    return 400.0


def _concave_box(m):
    """min -x^2 - y^2 on [-1, 2] x [-3, 1]: a corner, -(4 + 9)."""
    x, y = m.addVar(lb=-1, ub=2, name="x"), m.addVar(lb=-3, ub=1, name="y")
    m.setObjective(-x * x - y * y)
    return -13.0


@pytest.mark.parametrize("build, refusal", [
    (_haverly, (10020, "Q matrix of quadratic constraint 'blend1' not PSD (set NonConvex to 2 to "
                       "solve it to global optimality)")),
    (_concave_box, (10020, "Objective Q not PSD (set NonConvex to 2 to solve it to global optimality)")),
], ids=["haverly pooling", "concave box"])
def test_non_convex_models(model, build, refusal):
    want = build(model)
    with pytest.raises(QuelixError) as err:
        model.optimize()
    assert (err.value.errno, err.value.message) == refusal
    assert model.Status == QLX.LOADED
    assert solve(model, nonconvex=2) == pytest.approx(want, abs=1e-4)
    assert model.MIPGap <= 1e-4


@pytest.mark.parametrize("sense, refusal", [
    ("<", (10020, "Q matrix of quadratic constraint 'hyperbola' not PSD (set NonConvex to 2 to "
                  "solve it to global optimality)")),
    ("=", (10021, "Quadratic equality constraints are not supported (set NonConvex to 2): "
                  "constraint 'hyperbola'")),
])
def test_non_convex_quadratic_constraints(model, sense, refusal):
    """max x + y with x y <= 1 (or = 1) on [0, 2]^2: 2.5 at a corner of the
    hyperbola. (x y >= 1 is a rotated cone, convex.)"""
    x, y = model.addVar(ub=2), model.addVar(ub=2)
    model.addConstr(x * y <= 1 if sense == "<" else x * y == 1, name="hyperbola")
    model.setObjective(x + y, QLX.MAXIMIZE)
    with pytest.raises(QuelixError) as err:
        model.optimize()
    assert (err.value.errno, err.value.message) == refusal
    assert solve(model, nonconvex=2) == pytest.approx(2.5, abs=1e-4)


def test_a_large_nlp_of_the_branch_and_bound_solves(tmp_path):
    """One non-convex row of 14,000 squares: SCIP's sub-NLP heuristic
    hands Ipopt a system large enough that MUMPS would order it with the
    METIS built into the SCIP library, which corrupted the heap (the
    process aborted: "free(): invalid pointer"). In a child process, so
    that a failure cannot take the test run with it."""
    script = textwrap.dedent(f"""
        import sys
        sys.path.insert(0, {str(pathlib.Path(__file__).parent)!r})
        import razidezu as rz
        import engine_models as em
        with rz.Env(params={{"OutputFlag": 0}}) as env, em.scip_squares(env, n=14000) as m:
            m.optimize()
            print(m.Status, m.SolCount > 0)
    """)
    out = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, capture_output=True, text=True,
                         timeout=scaled_seconds(300))
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == [str(QLX.OPTIMAL), "True"]


# ---- MIQP and MIQCP against brute force --------------------------------------------------

def test_cardinality_portfolio_matches_brute_force(model):
    """min x'Sx - 0.5 mu'x, sum x = 1, at most 3 of 10 assets held."""
    mu, sigma = _portfolio_data(10, seed=11)
    n, lam, card = 10, 0.5, 3
    x = [model.addVar(ub=1) for _ in range(n)]
    z = [model.addVar(vtype="B") for _ in range(n)]
    model.addConstr(rz.quicksum(x) == 1)
    model.addConstr(rz.quicksum(z) <= card)
    for i in range(n):
        model.addConstr(x[i] <= z[i])
    model.setObjective(rz.quicksum(sigma[i, j] * x[i] * x[j] for i in range(n) for j in range(n))
                       - lam * rz.quicksum(mu[i] * x[i] for i in range(n)))
    got = solve(model)

    settings = clarabel.DefaultSettings()
    settings.verbose = False
    best = math.inf
    for subset in itertools.combinations(range(n), card):
        k = len(subset)
        S = sigma[np.ix_(subset, subset)]
        A = sp.csc_matrix(np.vstack([np.ones(k), -np.eye(k)]))
        b = np.concatenate([[1.0], np.zeros(k)])
        sol = clarabel.DefaultSolver(sp.csc_matrix(2 * S), -lam * mu[list(subset)], A, b,
                                     [clarabel.ZeroConeT(1), clarabel.NonnegativeConeT(k)],
                                     settings).solve()
        best = min(best, sol.obj_val)
    assert got == pytest.approx(best, abs=1e-5)
    assert sum(v.X > 1e-6 for v in x) <= card


def test_small_miqcp_matches_brute_force(model):
    """max 3a + 2b + c with a^2 + b^2 + c^2 <= 20 and a + b <= 5, a, b
    integer, c continuous in [0, 4]."""
    a, b = model.addVar(ub=5, vtype="I"), model.addVar(ub=5, vtype="I")
    c = model.addVar(ub=4)
    model.addConstr(a * a + b * b + c * c <= 20)
    model.addConstr(a + b <= 5)
    model.setObjective(3 * a + 2 * b + c, QLX.MAXIMIZE)
    got = solve(model)
    best = max(3 * i + 2 * j + min(4.0, math.sqrt(20 - i * i - j * j))
               for i in range(6) for j in range(6) if i * i + j * j <= 20 and i + j <= 5)
    assert got == pytest.approx(best, abs=1e-5)
    assert a.X == pytest.approx(round(a.X), abs=1e-6)


# ---- dense non-convex objectives ---------------------------------------------------------

def _low_rank_qp(n, rank, seed, signs):
    """A dense Q = sum_l s_l u_l u_l' of the given rank (every pair of
    columns in a product) and a linear part, seeded."""
    rng = np.random.default_rng(seed)
    u = rng.standard_normal((n, rank))
    return (u * np.array(signs, dtype=float)) @ u.T, rng.standard_normal(n)


@pytest.mark.parametrize("sense, signs, seed", [
    (QLX.MINIMIZE, [-1, -1], 0),        # concave: the optimum is a vertex
    (QLX.MINIMIZE, [-1, -1, -1], 1),
    (QLX.MAXIMIZE, [1, 1], 2),          # convex, maximised: a vertex
])
def test_dense_non_convex_objective_matches_its_vertices(model, sense, signs, seed):
    """A dense objective whose extremum over the box is at a vertex: the
    best of the 2^12 vertices, and X in the model's own columns."""
    n = 12
    q, c = _low_rank_qp(n, len(signs), seed, signs)
    x = model.addMVar(n, ub=1.0)
    model.setObjective(x @ q @ x + c @ x + 0.5, sense)
    got = solve(model, nonconvex=2)
    verts = np.array(list(itertools.product([0.0, 1.0], repeat=n)))
    vals = np.einsum("ki,ij,kj->k", verts, q, verts) + verts @ c + 0.5
    best = vals.min() if sense == QLX.MINIMIZE else vals.max()
    assert got == pytest.approx(best, abs=1e-6 * max(1.0, abs(best)))
    assert x.X @ q @ x.X + c @ x.X + 0.5 == pytest.approx(got, abs=1e-6 * max(1.0, abs(best)))
    assert np.all(x.X >= -1e-6) and np.all(x.X <= 1 + 1e-6)


@pytest.mark.parametrize("n, signs, seed, simplex", [
    (30, [-1, 1, -1], 3, True),
    (40, [-1, 1, 1, -1], 4, False),
    (24, [-1] + [1] * 7, 5, True),       # rank 8 of 24 is not low: the products
])
def test_dense_indefinite_objective_matches_pyscipopt(model, n, signs, seed, simplex):
    """A dense indefinite QP over [0, 1]^n (on the simplex, or with a row
    mixing the columns' signs), against pyscipopt given every product."""
    q, c = _low_rank_qp(n, len(signs), seed, signs)
    a = np.random.default_rng(seed + 100).standard_normal(n)
    x = model.addMVar(n, ub=1.0)
    model.setObjective(x @ q @ x + c @ x)
    model.addConstr(x.sum() == 1 if simplex else a @ x <= 0.5)
    got = solve(model, nonconvex=2)
    s = pyscipopt.Model()
    s.hideOutput()
    sx = [s.addVar(lb=0, ub=1) for _ in range(n)]
    st = s.addVar(lb=None)
    s.addCons(pyscipopt.quicksum(q[i, j] * sx[i] * sx[j] for i in range(n) for j in range(n))
              + pyscipopt.quicksum(c[i] * sx[i] for i in range(n)) <= st)
    s.addCons(pyscipopt.quicksum(sx) == 1 if simplex
              else pyscipopt.quicksum(a[i] * sx[i] for i in range(n)) <= 0.5)
    s.setObjective(st)
    s.optimize()
    assert s.getStatus() == "optimal"
    assert got == pytest.approx(s.getObjVal(), abs=1e-5 * max(1.0, abs(got)))
    assert x.X @ q @ x.X + c @ x.X == pytest.approx(got, abs=1e-6 * max(1.0, abs(got)))
    assert (x.X.sum() == pytest.approx(1, abs=1e-6)) if simplex else a @ x.X <= 0.5 + 1e-6


@pytest.mark.parametrize("sense, constant, linear, free", [
    (QLX.MINIMIZE, 0.0, True, False),
    (QLX.MAXIMIZE, 2.5, True, False),
    (QLX.MINIMIZE, -4.0, False, False),
    (QLX.MINIMIZE, 1.0, True, True),    # a free continuous column in the quadratic
], ids=["min", "max-constant", "no-linear", "free-column"])
def test_a_dense_convex_miqp_in_its_spectral_form_matches_the_products(env, tmp_path, sense, constant, linear, free):
    """A dense convex MIQP (negated where maximised) solved with its
    objective's products, and again as squares of its spectral form (the
    form SCIP gets from the library's size on): the same ObjVal, ObjBound
    and X, and the optimum pyscipopt finds with every product. The form
    needs numpy's OpenBLAS with its per-thread thread count (not in every
    numpy release): without it SCIP gets the products both times."""
    n = 10
    rng = np.random.default_rng(11)
    b = rng.standard_normal((n, n))
    q = b @ b.T / n + 0.5 * np.eye(n)
    c = rng.standard_normal(n) * 3 if linear else np.zeros(n)
    sign = 1.0 if sense == QLX.MINIMIZE else -1.0
    log = tmp_path / "run.log"

    def solved(form):
        with rz.Model(env=env) as m:
            x = m.addMVar(n, lb=-4, ub=4, vtype=QLX.INTEGER)
            if free:
                x = rz.MVar.fromlist(x.tolist()[:-1] + [m.addVar(lb=-QLX.INFINITY)])
            m.addConstr(x[: n // 2].sum() >= 1.5)
            m.setObjective(sign * (x @ q @ x + c @ x) + constant, sense)
            m.Params.LogFile = str(log)
            m.Params.OutputFlag = 1
            m.Params.LogToConsole = 0
            if form:
                with scip_convex_products(1):
                    m.optimize()
            else:
                m.optimize()
            assert m.Status == QLX.OPTIMAL and engine_ran(m) == "SCIP"
            said = "squares of its spectral form" in log.read_text()
            log.unlink()
            assert said == (form and blas_loaded())
            return m.ObjVal, m.ObjBound, x.X

    products, spectral = solved(False), solved(True)
    tol = 1e-6 * max(1.0, abs(products[0]))
    assert spectral[0] == pytest.approx(products[0], abs=tol)
    # The bounds: each within MIPGap (1e-4) of the optimum, on its side.
    for bound in (products[1], spectral[1]):
        assert sign * bound <= sign * products[0] + tol
        assert bound == pytest.approx(products[0], abs=1e-4 * max(1.0, abs(products[0])) + tol)
    # The same integer columns; a continuous one is held by the cuts on its
    # square to the square root of the feasibility tolerance.
    assert spectral[2][: n - free] == pytest.approx(products[2][: n - free], abs=1e-6)
    assert spectral[2][n - 1] == pytest.approx(products[2][n - 1], abs=1e-3)
    if free:
        return  # (pyscipopt on the free column's products ran for minutes)
    s = pyscipopt.Model()
    s.hideOutput()
    sx = [s.addVar(lb=-4, ub=4, vtype="I") for _ in range(n)]
    st = s.addVar(lb=None)
    s.addCons(pyscipopt.quicksum(q[i, j] * sx[i] * sx[j] for i in range(n) for j in range(n))
              + pyscipopt.quicksum(c[i] * sx[i] for i in range(n)) <= st)
    s.addCons(pyscipopt.quicksum(sx[: n // 2]) >= 1.5)
    s.setObjective(st)
    s.optimize()
    assert s.getStatus() == "optimal"
    assert products[0] == pytest.approx(sign * s.getObjVal() + constant, abs=1e-5 * max(1.0, abs(products[0])))


# ---- without pyscipopt -----------------------------------------------------------------

@pytest.mark.parametrize("vtype", [QLX.CONTINUOUS, QLX.INTEGER], ids=["interior point", "branch-and-bound"])
@pytest.mark.parametrize("row, shown", [
    (lambda x, y: 1e20 * x * x + y * y, "1e+20 for variable 'x' and variable 'x'"),
    (lambda x, y: x * x + 1e15 * y * y, "1e+15 for variable 'y' and variable 'y'"),
])
def test_engine_refusals_name_the_row_and_coefficient(model, vtype, row, shown):
    """A quadratic coefficient the engines cannot take is refused before
    they run, in the model's terms; never with an engine function's name."""
    x = model.addVar(lb=-1, ub=1, vtype=vtype, name="x")
    y = model.addVar(lb=-1, ub=1, name="y")
    model.addConstr(row(x, y) <= 4, name="big")
    model.setObjective(x + y)
    with pytest.raises(QuelixError) as e:
        model.optimize()
    assert e.value.errno == QLX.ERROR_INVALID_ARGUMENT
    assert e.value.message == ("Invalid quadratic coefficient %s in quadratic constraint 'big' (coefficients "
                               "must be below 1e15 in absolute value)" % shown)
    model.remove(model.getQConstrs()[0])  # the model stays usable
    model.optimize()
    assert model.Status == QLX.OPTIMAL


def test_without_pyscipopt_such_models_are_refused(tmp_path):
    """RAZIDEZU_SCIP_LIBRARY set but empty: as if pyscipopt were missing.
    Linear models still solve with HiGHS."""
    lines = output_without_scip(tmp_path, """
        import razidezu as rz
        env = rz.Env(params={"OutputFlag": 0})
        m = rz.Model(env=env)
        x, y = m.addVar(ub=3, name="x"), m.addVar(name="y")
        b = m.addVar(vtype="B", name="b")
        m.addConstr(x + y >= 1)
        m.setObjective(x + y)
        m.optimize()
        print(m.Status)
        for case in ("qconstr", "indicator", "objectives", "max", "norm", "norm2"):
            m2 = m.copy()
            gx, gy = m2.getVarByName("x"), m2.getVarByName("y")
            if case in ("max", "norm", "norm2"):  # y has no upper bound: no big-M for r
                r = m2.addVar(lb=-rz.QLX.INFINITY, name="r")
                if case == "max":
                    m2.addGenConstrMax(r, [gx, gy], name="g")
                elif case == "norm":  # |y| needs y's sign: y changes sign
                    gy.LB = -1
                    m2.addGenConstrNorm(r, [gx, gy], 1, name="n")
                else:  # exact only as a quadratic equality
                    gy.LB = -rz.QLX.INFINITY
                    m2.addGenConstrNorm(r, [gx, gy], 2, name="n2")
                m2.setObjective(r, rz.QLX.MAXIMIZE)
            elif case == "qconstr":
                m2.addConstr(m2.getVarByName("x") ** 2 <= 2)
            elif case == "objectives":  # continuous: no MIQP
                m2.getVarByName("b").VType = "C"
                m2.setObjective(m2.getVarByName("x") ** 2)
                m2.setObjectiveN(m2.getVarByName("y"), 1)
            else:
                m2.addGenConstrIndicator(m2.getVarByName("b"), True, m2.getVarByName("y") <= 2,
                                         name="c3")
            try:
                m2.optimize()
            except rz.QuelixError as e:
                print(e.errno, e.message)
    """)
    assert lines[0] == str(QLX.OPTIMAL)
    needs = "solving it needs SCIP from the pyscipopt package"
    expected = [
        "10024 Not supported: the model has quadratic constraints; " + needs + ", which cannot be loaded",
        "10024 Indicator constraint 'c3': variable 'y' has no finite upper bound; " + needs,
        "10024 Not supported: the model has several objectives with a quadratic objective; " + needs,
        "10024 Max constraint 'g': variable 'y' has no finite upper bound; " + needs,
        "10024 Norm constraint 'n': variable 'y' has no finite upper bound; " + needs,
        "10024 Norm constraint 'n2': variable 'y' has no finite lower bound; " + needs,
    ]
    assert len(lines) == 1 + len(expected), lines
    for line, prefix in zip(lines[1:], expected):
        assert line.startswith(prefix), (line, prefix)


# ---- a SCIP run's callbacks, limits, pool and log ---------------------------------------

CB = QLX.Callback


def _miqcp(m):
    a, b = m.addVar(ub=5, vtype="I", name="a"), m.addVar(ub=5, vtype="I", name="b")
    c = m.addVar(ub=4, name="c")
    m.addConstr(a * a + b * b + c * c <= 20)
    m.addConstr(a + b <= 5)
    m.setObjective(3 * a + 2 * b + c, QLX.MAXIMIZE)
    return a, b, c


def test_callbacks_see_incumbents_and_messages(env, capfd, keep_modelmap, tmp_path):
    seen = []
    with rz.Model(env=env) as m:
        a, b, c = _miqcp(m)
        m.Params.OutputFlag = 1
        m.Params.LogToConsole = 0
        m.Params.LogFile = str(tmp_path / "run.log")

        def cb(model, where):
            if where == CB.MIPSOL:
                x = model.cbGetSolution([a, b, c])
                seen.append(("sol", model.cbGet(CB.MIPSOL_OBJ), 3 * x[0] + 2 * x[1] + x[2]))
            elif where == CB.MESSAGE:
                seen.append(("msg", model.cbGet(CB.MSG_STRING)))
        m.optimize(cb)
        assert m.Status == QLX.OPTIMAL
        sols = [s for s in seen if s[0] == "sol"]
        assert sols and all(s[1] == pytest.approx(s[2], abs=1e-6) for s in sols)
        assert sols[-1][1] == pytest.approx(m.ObjVal, abs=1e-6)
        msgs = [s[1] for s in seen if s[0] == "msg"]
        assert any("SCIP Status" in line for line in msgs)
        assert all(line.endswith("\n") for line in msgs)
        log = (tmp_path / "run.log").read_text()
        assert "Solving with SCIP: the model has quadratic constraints\n" in log
        assert "".join(msgs) in log
        # SCIP's output goes through the log only: nothing on the console.
        out, err = capfd.readouterr()
        assert out == "" and err == ""


def test_lazy_constraints_resolve_the_scip_model(env, keep_modelmap):
    """a <= 1 added lazily whenever an incumbent breaks it: the optimum is
    the brute-force one with that row."""
    with rz.Model(env=env) as m:
        a, b, c = _miqcp(m)
        m.Params.LazyConstraints = 1

        def cb(model, where):
            if where == CB.MIPSOL and model.cbGetSolution(a) > 1.5:
                model.cbLazy(a <= 1)
        m.optimize(cb)
        assert m.Status == QLX.OPTIMAL
        best = max(3 * i + 2 * j + min(4.0, math.sqrt(20 - i * i - j * j))
                   for i in range(2) for j in range(6) if i * i + j * j <= 20 and i + j <= 5)
        assert m.ObjVal == pytest.approx(best, abs=1e-5)
        assert a.X <= 1 + 1e-6
        for k in range(m.SolCount):  # the pool holds no rejected incumbent
            m.Params.SolutionNumber = k
            assert a.Xn <= 1 + 1e-6


@pytest.mark.parametrize("stop", [False, True], ids=["run", "terminate"])
def test_offer_cut_off_by_a_lazy_row_is_never_a_scip_solution(env, keep_modelmap, stop):
    """a <= 1 is added lazily; the offer a = 2 made at the first incumbent
    breaks it and must not be kept, also when the run stops there."""
    with rz.Model(env=env) as m:
        a, b, c = _miqcp(m)
        m.Params.LazyConstraints = 1
        offered = []

        def cb(model, where):
            if where != CB.MIPSOL:
                return
            if model.cbGetSolution(a) > 1.5:
                model.cbLazy(a <= 1)
            if not offered:
                model.cbSetSolution([a, b, c], [2.0, 3.0, 0.0])
                offered.append(model.cbUseSolution())
                if stop:
                    model.terminate()
        m.optimize(cb)
        assert offered == [pytest.approx(12.0)]
        assert m.Status == (QLX.INTERRUPTED if stop else QLX.OPTIMAL)
        for k in range(m.SolCount):
            m.Params.SolutionNumber = k
            assert a.Xn <= 1 + 1e-6


def _facility_model(m, G=4, F=3):
    def var(lb, ub, vtype="C"):
        return m.addVar(lb=-QLX.INFINITY if lb is None else lb,
                        ub=QLX.INFINITY if ub is None else ub, vtype=vtype)
    facility((var, m.addConstr, m.addConstr, m.setObjective), G, F)
    m.update()
    return m.getVars()


def test_offered_solution_becomes_scips_incumbent(env, keep_modelmap):
    """The optimum with d raised by 0.001 (feasible, a value SCIP would not
    find itself) offered at the first incumbent comes back as a new
    incumbent: SCIP took it."""
    with rz.Model(env=env) as ref:
        _facility_model(ref)
        ref.optimize()
        best, offer = ref.ObjVal, ref.getAttr("X", ref.getVars())
    offer[6] += 1e-3  # d, after the 3 x 2 facility coordinates
    with rz.Model(env=env) as m:
        vs = _facility_model(m)
        seen, used = [], []

        def cb(model, where):
            if where != CB.MIPSOL:
                return
            seen.append(model.cbGet(CB.MIPSOL_OBJ))
            if not used and seen[-1] > best + 0.01:
                model.cbSetSolution(vs, offer)
                used.append(model.cbUseSolution())
        m.optimize(cb)
        assert used == [pytest.approx(best + 1e-3)]
        assert any(o == pytest.approx(best + 1e-3, abs=1e-9) for o in seen[1:])
        assert m.Status == QLX.OPTIMAL and m.ObjVal == pytest.approx(best, abs=1e-6)


def test_offers_in_a_scip_run_are_checked_with_its_quadratic_parts(env, keep_modelmap):
    """The offer's objective counts the quadratic objective; one that breaks
    a quadratic constraint is refused (1e100)."""
    with rz.Model(env=env) as m:
        x, n = m.addVar(ub=3, name="x"), m.addVar(ub=3, vtype="I", name="n")
        m.addConstr(x * x <= 2)
        m.setObjective(x * x - 2 * x - n, QLX.MINIMIZE)
        got = []

        def cb(model, where):
            if where == CB.MIPSOL and not got:
                for values in ([1.0, 3.0], [1.5, 3.0]):
                    model.cbSetSolution([x, n], values)
                    got.append(model.cbUseSolution())
        m.optimize(cb)
        assert got == [pytest.approx(-4.0), pytest.approx(1e100)]
        assert m.ObjVal == pytest.approx(-4.0, abs=1e-6)


@pytest.mark.parametrize("sense", [QLX.MINIMIZE, QLX.MAXIMIZE])
def test_a_long_objective_of_squares_solves_and_takes_offers(env, keep_modelmap, sense):
    """An objective of 451 squares reaches SCIP in parts (as a long row of
    squares does; SCIP's curvature checks of such an objective whole took
    minutes): the optimum is the closed form's, and an offer's parts get
    the offered point's values, so that SCIP takes it at its objective."""
    rng = np.random.default_rng(7)
    n = 450
    a, w = rng.uniform(-0.5, 1.5, n), rng.uniform(0.5, 2.0, n)
    best_x = np.clip(a, 0.0, 1.0)
    best = float(w @ (best_x - a) ** 2) + 0.16
    sign = 1.0 if sense == QLX.MINIMIZE else -1.0
    with rz.Model(env=env) as m:
        x = m.addMVar(n, ub=1.0)
        y = m.addVar(ub=3, vtype="I")
        m.setObjective(sign * ((x - a) @ sp.diags(w).tocsr() @ (x - a) + (y - 1.4) * (y - 1.4)), sense)
        offered = []

        def cb(model, where):
            if where == CB.MIPSOL and not offered:
                model.cbSetSolution(x.tolist() + [y], best_x.tolist() + [2.0])
                offered.append(model.cbUseSolution())
        m.optimize(cb)
        assert engine_ran(m) == "SCIP"
        assert m.Status == QLX.OPTIMAL and m.ObjVal == pytest.approx(sign * best, abs=1e-6)
        assert round(y.X) == 1
        assert offered == [pytest.approx(sign * (best + 0.2), abs=1e-6)]


def test_terminate_interrupts_a_scip_run(env, keep_modelmap):
    with rz.Model(env=env) as m:
        _miqcp(m)

        def cb(model, where):
            if where == CB.MIPSOL:
                model.terminate()
        m.optimize(cb)
        assert m.Status == QLX.INTERRUPTED


@pytest.mark.parametrize("param, value, status", [
    ("SolutionLimit", 1, QLX.SOLUTION_LIMIT),
    ("NodeLimit", 1, QLX.NODE_LIMIT),
    ("TimeLimit", 0, QLX.TIME_LIMIT),
    ("BestObjStop", 10, QLX.USER_OBJ_LIMIT),
    ("Cutoff", 0.0, QLX.CUTOFF),
])
def test_scip_limits_map_to_their_statuses(env, param, value, status):
    with rz.Model(env=env) as m:
        _facility_model(m)
        m.setParam(param, value)
        m.optimize()
        assert m.Status == status
        if status in (QLX.SOLUTION_LIMIT, QLX.NODE_LIMIT, QLX.USER_OBJ_LIMIT):
            assert m.SolCount >= 1 and m.MIPGap > 0
        if status == QLX.CUTOFF:
            assert m.SolCount == 0


def test_pool_and_bounds_of_a_scip_run(model):
    _miqcp(model)
    model.optimize()
    assert model.SolCount >= 1
    objs = []
    for k in range(model.SolCount):
        model.Params.SolutionNumber = k
        objs.append(model.PoolObjVal)
    assert objs == sorted(objs, reverse=True) and objs[0] == pytest.approx(model.ObjVal)
    assert model.ObjBound >= model.ObjVal - 1e-6 and model.MIPGap <= 1e-4
    assert model.NodeCount >= 0 and model.IterCount >= 0
    with pytest.raises(AttributeError, match="no dual values"):
        model.getConstrs()[0].Pi


def _dense_non_convex_qp(n=8, seed=11):
    """min x'Qx + c'x on [-1, 1]^n with Q dense and indefinite (every pair
    of columns a product term), seeded."""
    rng = np.random.default_rng(seed)
    a = rng.uniform(-1, 1, (n, n))
    return (a + a.T) / 2, rng.uniform(-1, 1, n)


def _dense_qp_in_pyscipopt(q, c):
    """The QP's optimum from pyscipopt directly, its objective an epigraph."""
    p = pyscipopt.Model()
    p.hideOutput()
    x = [p.addVar(lb=-1, ub=1) for _ in c]
    t = p.addVar(lb=None)
    n = len(c)
    p.addCons(pyscipopt.quicksum(q[i, j] * x[i] * x[j] for i in range(n) for j in range(n))
              + pyscipopt.quicksum(c[i] * x[i] for i in range(n)) <= t)
    p.setObjective(t)
    p.optimize()
    assert p.getStatus() == "optimal"
    return p.getObjVal()


MEMORY_LINE = "SoPlex threw an exception: XMALLC01 malloc: Could not allocate enough memory\n"


@pytest.mark.parametrize("rc, line, code, text", [
    (SCIP_NOMEMORY, None, 10001, "Out of memory while solving the model"),
    # The LP solver's failed allocation reaches SCIP as an LP error (in
    # its simplex, with a warning) or an error (elsewhere, with an error
    # line); the lines it printed name the memory.
    (SCIP_LPERROR, MEMORY_LINE, 10001, "Out of memory while solving the model: the solver could not allocate the "
                                       "memory its linear relaxation needs"),
    (SCIP_ERROR, "SoPlex threw a memory exception: XMALLC01 malloc: Could not allocate enough memory\n", 10001,
     "Out of memory while solving the model: the solver could not allocate the memory its linear relaxation needs"),
    (SCIP_LPERROR, None, 10014, "Numerical trouble: the linear relaxation of the model could not be solved (is the "
                                "model unbounded, or badly scaled?)"),
    # SCIP's symmetry detection lets std::bad_alloc out of SCIPsolve: the
    # instance, left midway, is let go rather than freed (which crashed).
    (SCIP_THROWS_BAD_ALLOC, None, 10001, "Out of memory while solving the model"),
], ids=["no memory", "lp allocation", "lp solver memory error", "lp error", "bad_alloc"])
def test_scip_running_out_of_memory_is_named(model, rc, line, code, text):
    """A dense non-convex QP whose search fails: no memory is
    QLX_ERROR_OUT_OF_MEMORY, also where SCIP's code is its LP solver's
    error after a failed allocation (reported as numerical trouble
    before); an LP error that says nothing of memory stays numerical
    trouble. The same model then solves to pyscipopt's optimum."""
    q, c = _dense_non_convex_qp()
    x = model.addMVar(len(c), lb=-1, ub=1)
    model.setObjective(x @ q @ x + c @ x)
    model.Params.NonConvex = 2
    with scip_call_fails(("SCIPsolve", rc) + ((line,) if line else ())):
        with pytest.raises(QuelixError) as err:
            model.optimize()
    assert (err.value.errno, err.value.message) == (code, text)
    model.optimize()
    assert engine_ran(model) == "SCIP" and model.Status == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(_dense_qp_in_pyscipopt(q, c), abs=1e-4)


@pytest.mark.parametrize("rc", [SCIP_NOMEMORY, SCIP_THROWS_BAD_ALLOC], ids=["no memory", "bad_alloc"])
def test_a_scip_search_failing_after_it_found_points_reports_the_best(model, rc):
    """SCIP's search runs out of memory at its end, after it accepted
    points: the run reports the best of them, SUBOPTIMAL (it raised
    before, and the points were lost); here the search had reached the
    optimum, which pyscipopt confirms."""
    q, c = _dense_non_convex_qp()
    x = model.addMVar(len(c), lb=-1, ub=1)
    model.setObjective(x @ q @ x + c @ x)
    model.Params.NonConvex = 2
    model.Params.OutputFlag = 1
    model.Params.LogToConsole = 0
    seen = []

    def cb(m, where):
        if where == QLX.Callback.MESSAGE:
            seen.append(m.cbGet(QLX.Callback.MSG_STRING))
    with scip_call_fails(("SCIPsolve", rc), made=True):
        model.optimize(cb)
    assert (model.Status, engine_ran(model)) == (QLX.SUBOPTIMAL, "SCIP") and model.SolCount >= 1
    assert any(line.startswith("SCIP failed (Out of memory while solving the model): its best point found")
               for line in seen)
    assert max(model.BoundVio, model.ConstrVio) <= model.Params.FeasibilityTol
    at = x.X
    assert model.ObjVal == pytest.approx(at @ q @ at + c @ at, abs=1e-9)
    assert model.ObjVal == pytest.approx(_dense_qp_in_pyscipopt(q, c), abs=1e-4)


def test_ctrl_c_interrupts_a_scip_run(tmp_path):
    """SIGINT during a long SCIP solve ends it with INTERRUPTED, through the
    run's stop flag (SCIP's own handler is off)."""
    script = tmp_path / "ctrlc.py"
    script.write_text(textwrap.dedent("""
        import sys
        sys.path.insert(0, %r)
        import razidezu as rz
        from razidezu import QLX
        from model_helpers import facility, interrupted_in_subprocess
        m = rz.Model(env=rz.Env(params={"OutputFlag": 0}))
        def var(lb, ub, vtype="C"):
            return m.addVar(lb=-QLX.INFINITY if lb is None else lb,
                            ub=QLX.INFINITY if ub is None else ub, vtype=vtype)
        facility((var, m.addConstr, m.addConstr, m.setObjective), 6, 6)
        m.update()
        print("started", flush=True)
        m.optimize()
        print("status", m.Status, flush=True)
    """ % os.path.dirname(__file__)))
    assert interrupted_in_subprocess(script) == "status %d\n" % QLX.INTERRUPTED
