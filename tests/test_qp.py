"""Quadratic models: convex QPs solved to their optima (each checked against
highspy given the same Hessian), quadratic constraints and objectives through
the model's members, the library and LP/MPS files, the reports of a quadratic
model, and the refusal of what the solver cannot take."""
import pathlib

import highspy
import numpy as np
import scipy.sparse as sp
import pytest

import razidezu as rz
from razidezu import QLX, QuelixError
from model_helpers import highs_solve, optimum_or_error

QP_DATA = pathlib.Path(__file__).parent / "data" / "qp"


def qterms(q):
    return [(q.getCoeff(i), q.getVar1(i).VarName, q.getVar2(i).VarName) for i in range(q.size())]


def lterms(e):
    return [(e.getCoeff(i), e.getVar(i).VarName) for i in range(e.size())]


# --- the reference: highspy given the same data -------------------------------------------



def check_against_highs(m, x, H, c, offset, A, rlo, rup, lb, ub, sense=1):
    obj, hx, pi, rc = highs_solve(H, c, offset, A, rlo, rup, lb, ub, sense)
    m.optimize()
    assert m.Status == QLX.OPTIMAL
    assert m.IsQP == 1
    assert m.ObjVal == pytest.approx(obj, rel=1e-6, abs=1e-8)
    assert np.array(m.getAttr("X", x)) == pytest.approx(hx, abs=1e-5)
    assert np.array(m.getAttr("Pi", m.getConstrs())) == pytest.approx(pi, abs=1e-5)
    assert np.array(m.getAttr("RC", x)) == pytest.approx(rc, abs=1e-5)
    return obj


# --- convex QPs -------------------------------------------------------------------------


def test_markowitz_portfolio(env):
    """min x'Sx s.t. sum x = 1, mu'x >= 0.1, x >= 0, with S from a random factor
    model of 200 assets; written as a double sum, so that x[i]x[j] and x[j]x[i]
    merge on the way to the library."""
    rng = np.random.default_rng(20261213)
    n, k = 200, 5
    B = rng.normal(0.0, 0.1, (n, k))
    S = B @ B.T + np.diag(rng.uniform(0.01, 0.05, n))
    mu = rng.uniform(0.02, 0.15, n)
    with rz.Model("markowitz", env=env) as m:
        x = [m.addVar(name="x%d" % i) for i in range(n)]
        m.addConstr(rz.quicksum(x) == 1, name="budget")
        m.addConstr(rz.LinExpr(list(mu), x) >= 0.1, name="return")
        m.setObjective(rz.quicksum(S[i, j] * x[i] * x[j] for i in range(n) for j in range(n)))
        m.update()
        assert m.NumQNZs == n * (n + 1) // 2
        A = np.vstack([np.ones(n), mu])
        risk = check_against_highs(m, x, 2 * S, np.zeros(n), 0.0, A, [1, 0.1], [1, np.inf],
                                   np.zeros(n), np.full(n, np.inf))
        xs = np.array(m.getAttr("X", x))
        assert xs @ S @ xs == pytest.approx(risk, rel=1e-6)
        assert mu @ xs >= 0.1 - 1e-6


def test_least_squares_with_bounds(env):
    """min ||Ax - b||^2 with 0 <= x <= 0.3, written as a sum of squared linear
    residuals; the optimum also agrees with SciPy's bounded least squares."""
    from scipy.optimize import lsq_linear

    rng = np.random.default_rng(7)
    rows, n = 30, 8
    A = rng.normal(size=(rows, n))
    b = A @ rng.uniform(-0.5, 1.0, n) + rng.normal(0, 0.1, rows)
    with rz.Model("lsq", env=env) as m:
        x = [m.addVar(ub=0.3, name="x%d" % j) for j in range(n)]
        residuals = [rz.LinExpr(list(A[i]), x) - b[i] for i in range(rows)]
        m.setObjective(rz.quicksum(r * r for r in residuals))
        obj = check_against_highs(m, x, 2 * A.T @ A, -2 * A.T @ b, b @ b, np.zeros((0, n)), [], [],
                                  np.zeros(n), np.full(n, 0.3))
        ref = lsq_linear(A, b, bounds=(0, 0.3), tol=1e-12)
        assert obj == pytest.approx(2 * ref.cost, rel=1e-6)
        assert np.array(m.getAttr("X", x)) == pytest.approx(ref.x, abs=1e-5)


def test_maximised_concave_objective_and_its_duals(env):
    """max -(x-1)^2 - (y-2)^2 s.t. x + y <= 2, x - y >= -3: duals and reduced
    costs as HiGHS reports them for the same maximisation."""
    with rz.Model(env=env) as m:
        x = m.addVar(lb=-10, name="x")
        y = m.addVar(lb=-10, ub=1.2, name="y")
        m.addConstr(x + y <= 2)
        m.addConstr(x - y >= -3)
        m.setObjective(-(x - 1) * (x - 1) - (y - 2) * (y - 2), QLX.MAXIMIZE)
        H = np.array([[-2.0, 0.0], [0.0, -2.0]])
        check_against_highs(m, [x, y], H, [2.0, 4.0], -5.0, [[1, 1], [1, -1]], [-np.inf, -3],
                            [2, np.inf], [-10, -10], [np.inf, 1.2], sense=-1)
        assert (x.X, y.X) == (pytest.approx(0.8, abs=1e-6), pytest.approx(1.2, abs=1e-6))


def test_qsection_file_reads_as_one_triangle(env):
    """The QP test file format with QSECTION on the objective row (HS35): one
    triangle of the matrix, as HiGHS reads it; optimum 1/9."""
    path = str(QP_DATA / "hs35.mps")
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.readModel(path)
    h.run()
    m = rz.read(path, env=env)
    try:
        m.optimize()
        assert m.ObjVal == pytest.approx(1 / 9, abs=1e-7)
        assert m.ObjVal == pytest.approx(h.getInfo().objective_function_value, abs=1e-7)
        assert m.X == pytest.approx(list(h.getSolution().col_value), abs=1e-5)
        assert qterms(m.getObjective()) == [(2.0, "X1", "X1"), (2.0, "X1", "X2"), (2.0, "X1", "X3"),
                                            (2.0, "X2", "X2"), (1.0, "X3", "X3")]
    finally:
        m.dispose()


# --- what the solver cannot take ----------------------------------------------------------


@pytest.mark.parametrize("case, text", [
    ("nonconvex", "Objective Q not PSD (set NonConvex to 2"),
    ("maximised convex", "Objective Q not PSD (maximising needs -Q PSD; set NonConvex to 2"),
])
def test_non_convex_objectives_are_refused(env, case, text):
    with rz.Model(env=env) as m:
        x = m.addVar(ub=2, name="x")
        y = m.addVar(ub=2, name="y")
        m.addConstr(x + y >= 1)
        if case == "nonconvex":
            # A positive diagonal: only a factorisation tells it is indefinite.
            m.setObjective(x * x + y * y + 3 * x * y)
        else:
            m.setObjective(x * x + y, QLX.MAXIMIZE)
        with pytest.raises(QuelixError) as info:
            m.optimize()
        assert info.value.errno == 10020 and info.value.message.startswith(text)
        assert "HiGHS" not in info.value.message and "Hessian" not in info.value.message
        # The model is kept as it was and can be read back.
        assert m.Status == QLX.LOADED and m.SolCount == 0
        assert m.NumQNZs > 0


def test_large_indefinite_objective_is_refused(env):
    """A chain of 2500 variables, too many to factorise at once, with a
    positive diagonal: HiGHS alone reports an optimum for it."""
    n = 2500
    with rz.Model(env=env) as m:
        x = [m.addVar(lb=-1, ub=1) for _ in range(n)]
        m.addConstr(x[0] + x[-1] >= 1)
        m.setObjective(rz.quicksum(v * v for v in x)
                       + rz.quicksum(1.5 * x[i] * x[i + 1] for i in range(n - 1)))
        with pytest.raises(QuelixError) as info:
            m.optimize()
        assert (info.value.errno, info.value.message) == (
            10020, "Objective Q not PSD (set NonConvex to 2 to solve it to global optimality)")


def sparse_gram(n, rows, seed):
    """F'F for F of `rows` random sparse rows (three entries each) over n
    columns: one large connected block, neither diagonal nor diagonally
    dominant, singular where rows < n."""
    rng = np.random.default_rng(seed)
    F = sp.random(rows, n, density=3.0 / n, random_state=rng, data_rvs=rng.standard_normal)
    return (F.T @ F).tocsr()


@pytest.mark.parametrize("n, rows, hidden", [(1500, 1200, False), (2400, 2080, False),
                                             (1500, 1200, True), (2400, 2080, True)],
                         ids=["singular-1500", "singular-2400", "indefinite-1500", "indefinite-2400"])
def test_large_sparse_objective_block(env, n, rows, hidden):
    """A large sparse singular PSD objective block is accepted and solved
    (clarabel's optimum), also above the size that is factorised densely
    (2000: the larger model's block has 2187 columns, the smaller's 1327);
    the same block with one coupling raised past sqrt(P_aa P_bb), a
    negative eigenvalue that every diagonal hides, is refused."""
    P = sparse_gram(n, rows, 4)
    coo = sp.triu(P, 1).tocoo()
    if hidden:
        a, b = coo.row[0], coo.col[0]
        P = P.tolil()
        P[a, b] = P[b, a] = 1.5 * np.sqrt(P[a, a] * P[b, b])
        P = P.tocsr()
    c = np.random.default_rng(5).normal(size=n)
    with rz.Model(env=env) as m:
        x = m.addMVar(n, lb=-1, ub=1)
        m.setObjective(x @ P @ x + c @ x)
        if hidden:
            with pytest.raises(QuelixError) as info:
                m.optimize()
            assert info.value.errno == 10020
            return
        m.optimize()
        assert m.Status == QLX.OPTIMAL
        clarabel = pytest.importorskip("clarabel")
        settings = clarabel.DefaultSettings()
        settings.verbose = False
        box = sp.vstack([sp.identity(n), -sp.identity(n)]).tocsc()
        sol = clarabel.DefaultSolver(sp.csc_matrix(2 * P), c, box, np.ones(2 * n),
                                     [clarabel.NonnegativeConeT(2 * n)], settings).solve()
        assert m.ObjVal == pytest.approx(sol.obj_val, rel=1e-5, abs=1e-5)


def test_near_singular_convex_objective_is_accepted(env):
    """(x + y + z)^2 plus 1e-12 of a cross term: singular within the tolerance."""
    with rz.Model(env=env) as m:
        x, y, z = (m.addVar(lb=-1, ub=1, name=n) for n in "xyz")
        m.addConstr(x - y >= 0.5)
        e = x + y + z
        m.setObjective(e * e + 1e-12 * x * y)
        m.optimize()
        assert m.Status == QLX.OPTIMAL and m.ObjVal == pytest.approx(0.0, abs=1e-7)


# --- quadratic constraints ----------------------------------------------------------------


@pytest.fixture
def xyz(model):
    xs = [model.addVar(lb=-5, name=n) for n in "xyz"]
    model.update()
    return (model, *xs)


def test_quadratic_constraints_through_the_dispatcher_and_its_twin(xyz):
    m, x, y, z = xyz
    q = x * x + 2 * x * y + y * x + 3 * z + 1
    c1 = m.addConstr(q <= 4, name="c1")
    c2 = m.addQConstr(2 * x * x + x + 3 >= y, name="c2")
    c3 = m.addQConstr(z * z, "=", 2 * x, "c3")
    lin = m.addQConstr(x + y <= 1)
    c4 = m.addRange(x * y + 5, -1e30, 8, "c4")  # an infinite lower bound is no range
    assert all(type(c) is rz.QConstr for c in (c1, c2, c3, c4)) and type(lin) is rz.Constr
    assert m.getQConstrs() == []  # quadratic constraints wait for the update
    m.update()
    assert m.NumQConstrs == 4 and m.NumQCNZs == 2 + 1 + 1 + 1
    rows = [(c.QCName, c.QCSense, c.QCRHS, lterms(m.getQCRow(c).getLinExpr()), qterms(m.getQCRow(c)))
            for c in m.getQConstrs()]
    assert rows == [
        # x*y and y*x are one pair for the library; the constant went to the right.
        ("c1", "<", 3.0, [(3.0, "z")], [(1.0, "x", "x"), (3.0, "x", "y")]),
        ("c2", ">", -3.0, [(1.0, "x"), (-1.0, "y")], [(2.0, "x", "x")]),
        ("c3", "=", 0.0, [(-2.0, "x")], [(1.0, "z", "z")]),
        ("c4", "<", 3.0, [], [(1.0, "x", "y")]),
    ]
    assert q.size() == 3  # the caller's expression is unchanged
    back = m.getQCRow(c1)
    assert type(back) is rz.QuadExpr and back.getLinExpr().getConstant() == 0.0
    assert m.getQCRow(c1) is not back  # a new expression each time


def test_quadratic_constraint_refusals(xyz, env):
    m, x, y, z = xyz
    with rz.Model(env=env) as other:
        w = other.addVar(name="w")
        other.update()
        m.setParam("UpdateMode", 0)
        pending = m.addVar(name="pending")  # no position before the update
        for bad in (x * w <= 1, w * x <= 1, x * x + w <= 1, x * pending <= 1):
            with pytest.raises(QuelixError) as info:
                m.addConstr(bad)
            assert (info.value.errno, info.value.message) == (20001, "Variable not in model")
    # A lower bound cannot be kept by a one-sided quadratic constraint.
    with pytest.raises(QuelixError) as info:
        m.addRange(x * x, 1, 4)
    assert info.value.errno == QLX.ERROR_INVALID_ARGUMENT
    m.update()
    assert m.NumQConstrs == 0
    c = m.addConstr(x <= 1)
    m.update()
    with pytest.raises(TypeError, match="is not a quadratic constraint"):
        m.getQCRow(c)


def test_long_chains_reach_the_library_whole(xyz):
    """A sum of many quadratic terms carries linked parts: the constraint and the
    objective see every term and the summed constant."""
    m, x, y, z = xyz
    q = 0
    for i in range(1000):
        q = q + (1.0 + i % 3) * x * y + 0.5 * z + 1
    c = m.addConstr(q <= 2000)
    m.setObjective(q)
    m.update()
    total = sum(1.0 + i % 3 for i in range(1000))
    assert qterms(m.getQCRow(c)) == [(total, "x", "y")]
    assert lterms(m.getQCRow(c).getLinExpr()) == [(500.0, "z")]
    assert c.QCRHS == pytest.approx(2000 - 1000)
    obj = m.getObjective()
    assert qterms(obj) == [(total, "x", "y")]
    assert lterms(obj.getLinExpr()) == [(500.0, "z")] and obj.getLinExpr().getConstant() == 1000.0


# --- the objective ------------------------------------------------------------------------


def test_objective_normal_form_and_refusals(xyz, env):
    m, x, y, z = xyz
    q = 2 * x * y + 3 * y * x + 0 * z * z + x * x - x * x + z + 4
    m.setObjective(q, QLX.MAXIMIZE)
    obj = m.getObjective()
    assert qterms(obj) == [(5.0, "x", "y")] and lterms(obj.getLinExpr()) == [(1.0, "z")]
    assert (obj.getLinExpr().getConstant(), m.ModelSense, m.NumQNZs) == (4.0, -1, 1)
    assert q.size() == 5  # the caller's expression keeps its terms
    # Refusals leave the objective as it was.
    with rz.Model(env=env) as other:
        w = other.addVar(name="w")  # position 0, like x
        other.update()
        for bad in (x * x + w * w, x * w, w * x + y * x):
            with pytest.raises(QuelixError) as info:
                m.setObjective(bad)
            assert info.value.errno == 20001
    with pytest.raises(QuelixError) as info:
        m.setObjective(x * x + float("nan") * y * y)
    assert info.value.errno == QLX.ERROR_INVALID_ARGUMENT
    with pytest.raises(ValueError):
        m.setObjective(x * x, "max")
    assert qterms(m.getObjective()) == [(5.0, "x", "y")] and m.ModelSense == -1
    # A QuadExpr without quadratic terms is a linear objective.
    m.setObjective(rz.QuadExpr(2 * x + 1))
    assert m.NumQNZs == 0 and type(m.getObjective()) is rz.LinExpr


def test_objective_reads_back_by_number(xyz):
    m, x, y, z = xyz
    m.setObjective(x * x + y)
    m.setObjectiveN(z, 1)
    assert type(m.getObjective(0)) is rz.QuadExpr
    assert lterms(m.getObjective(0).getLinExpr()) == [(1.0, "y")]
    assert type(m.getObjective(1)) is rz.LinExpr and lterms(m.getObjective(1)) == [(1.0, "z")]
    assert m.Params.ObjNumber == 0


@pytest.mark.parametrize("make, kind, expected", [
    (lambda x, y: x * y + y * x, rz.QuadExpr, [(2.0, "x", "y")]),
    (lambda x, y: y * x, rz.QuadExpr, [(1.0, "x", "y")]),
    # Quadratic terms that cancel: still a QuadExpr (the test is made before
    # the normal form), now without terms.
    (lambda x, y: x * y - y * x + x + x, rz.QuadExpr, []),
    (lambda x, y: rz.QuadExpr(x + x + 3), rz.LinExpr, [(2.0, "x")]),
])
def test_simpleexpr_of_quadratic_expressions(xyz, make, kind, expected):
    m, x, y, z = xyz
    simple = vars(rz)["__simpleexpr"]
    arg = make(x, y)
    before = str(arg)
    out = simple(arg)
    assert type(out) is kind and out is not arg and str(arg) == before
    assert (qterms(out) if kind is rz.QuadExpr else lterms(out)) == expected


# --- files ----------------------------------------------------------------------------------


@pytest.mark.parametrize("suffix", [".lp", ".mps"])
def test_quadratic_model_round_trip_through_files(xyz, env, tmp_path, suffix):
    m, x, y, z = xyz
    m.setObjective(0.1 * x * x + 2 / 7 * x * y + 12345.678901234567 * y * z - 3 * x + 1 / 9,
                   QLX.MAXIMIZE)
    m.addConstr(1 / 3 * x * y - 1e-7 * z * z + 0.7 * z >= -0.3, name="qc0")
    m.addConstr(x * x + y * y <= 4, name="ball")
    m.update()
    path = str(tmp_path / ("q" + suffix))
    m.write(path)
    back = rz.read(path, env=env)
    try:
        for a, b in ((m.getObjective(), back.getObjective()),
                     *((m.getQCRow(p), back.getQCRow(q)) for p, q in zip(m.getQConstrs(),
                                                                        back.getQConstrs()))):
            assert qterms(a) == qterms(b) and lterms(a.getLinExpr()) == lterms(b.getLinExpr())
            assert a.getLinExpr().getConstant() == b.getLinExpr().getConstant()
        assert [(c.QCName, c.QCSense, c.QCRHS) for c in back.getQConstrs()] == \
            [(c.QCName, c.QCSense, c.QCRHS) for c in m.getQConstrs()]
        assert back.ModelSense == -1
    finally:
        back.dispose()


# --- reports --------------------------------------------------------------------------------


def test_display_and_statistics_of_a_quadratic_model(env, capsys):
    with rz.Model("qm", env=env) as m:
        x = m.addVar(lb=-10, name="x")
        y = m.addVar(ub=5, name="y")
        m.setObjective(x * x + 2 * x * y + 3 * y + 1 + y * x, QLX.MAXIMIZE)
        m.addConstr(x * x + y * y <= 4, name="qc")
        m.addQConstr(2 * x * x + x + 3 >= y, name="q2")
        m.update()
        m.setParam("OutputFlag", 1)
        capsys.readouterr()
        m.display()
        m.printStats()
        out = capsys.readouterr().out.split("\n")
    assert out[:7] == [
        "Maximize",
        "1.0 + 3.0 y + [ x ^ 2 + 3.0 x * y ]",
        "Subject To",
        "qc: 0.0 + [ x ^ 2 + y ^ 2 ] <= 4",
        "q2: x + -1.0 y + [ 2.0 x ^ 2 ] >= -3",
        "Bounds",
        "  -10 <= x <= inf",
    ]
    assert "  Quadratic constraints       : 2 Constrs, 3 NZs" in out


def test_callback_cuts_refuse_quadratic_expressions(model):
    a = model.addVar(vtype="B", obj=-1, name="a")
    b = model.addVar(vtype="B", obj=-1, name="b")
    model.addConstr(a + b <= 1.5)
    seen = []

    def cb(m, where):
        if where == QLX.Callback.MIPNODE and not seen:
            for call in (lambda: m.cbCut(a * b <= 0), lambda: m.cbLazy(a * a <= 0)):
                try:
                    call()
                    seen.append(None)
                except Exception as err:  # kept for the test to look at
                    seen.append(err)

    model.Params.LazyConstraints = 1
    model.optimize(cb)
    assert len(seen) == 2 and all(isinstance(e, TypeError) for e in seen)



def test_an_uninitialised_quadratic_expression_is_refused(xyz):
    m, x, y, z = xyz
    q = rz.QuadExpr.__new__(rz.QuadExpr)
    for call in (lambda: m.setObjective(q), lambda: m.addConstr(q, "<", 1),
                 lambda: m._Model__addConstr(q, "<", -1e100, 0.0, ""),
                 lambda: vars(rz)["__simpleexpr"](q)):
        with pytest.raises(TypeError):
            call()
    m.update()
    assert m.NumQConstrs == 0 and m.NumQNZs == 0

# --- references ---------------------------------------------------------------------------


def test_quadratic_model_paths_keep_no_references(xyz, env):
    """addConstr of a quadratic expression, getQCRow, setObjective and
    getObjective, and their refusals: no reference kept or dropped."""
    import gc
    import sys

    m, x, y, z = xyz
    other = rz.Model(env=env)
    w = other.addVar(name="w")
    other.update()
    c = float("2.5")

    def step():
        q = c * x * y + x * x + c * z + c
        qc = m.addConstr(q <= c, name="n")
        m.setObjective(q)
        m.update()
        m.getQCRow(qc), m.getObjective()
        m.remove(qc)
        m.update()
        for bad in (lambda: m.addConstr(x * w <= c), lambda: m.setObjective(w * x + q)):
            with pytest.raises(QuelixError):
                bad()

    watched = dict(x=x, y=y, z=z, w=w, c=c)

    def run(n):
        gc.collect()
        refs, blocks = {k: sys.getrefcount(v) for k, v in watched.items()}, sys.getallocatedblocks()
        for _ in range(n):
            step()
        gc.collect()
        return ({k: sys.getrefcount(v) - refs[k] for k, v in watched.items()},
                sys.getallocatedblocks() - blocks)

    try:
        run(100)
        refs, blocks = run(500)
        assert refs == dict.fromkeys(watched, 0)
        # A leak keeps blocks in every round; what other tests sharing the
        # process leave to be freed or grown meanwhile shows in one round
        # only (154 seen once among runs of 15-71), so the best of three.
        for _ in range(2):
            if blocks < 150:
                break
            blocks = min(blocks, run(500)[1])
        assert blocks < 150, f"{blocks} blocks kept by 500 calls"
    finally:
        other.dispose()


# --- infinite coefficients, the convexity tolerance and sides no activity meets -----------


# --- model files: an infinite quadratic coefficient is refused, not halved -------

LP_OBJECTIVE = "minimize\n obj: x + [ %s x ^ 2 + 2 x * y ] / 2\nsubject to\n c: x + y >= 1\nend\n"
LP_CONSTRAINT = "minimize\n obj: x\nsubject to\n c: [ %s x ^ 2 ] / 2 <= 1\nend\n"
MPS = ("NAME q\nROWS\n N obj\n L c\nCOLUMNS\n x obj 1 c 1\n y obj 1\nRHS\n rhs c 1\n"
       "%s\nENDATA\n")


def _read(tmp_path, env, name, text):
    path = tmp_path / name
    path.write_text(text)
    return rz.read(str(path), env=env)


@pytest.mark.parametrize("name, text", [
    # Values from 1e100 on are infinite in files; the "/ 2" of the LP format
    # and the halving of MPS's QUADOBJ diagonal and QMATRIX must not turn
    # them into finite coefficients.
    ("inf.lp", LP_OBJECTIVE % "1e400"),
    ("big.lp", LP_OBJECTIVE % "1e100"),
    ("huge.lp", LP_OBJECTIVE % "-1e300"),
    ("named.lp", LP_OBJECTIVE % "inf"),
    ("qc.lp", LP_CONSTRAINT % "1e100"),
    ("diag.mps", MPS % "QUADOBJ\n x x 1e100"),
    ("full.mps", MPS % "QMATRIX\n x y 1e100\n y x 1e100"),
    # Opposite infinities must not cancel into no term at all.
    ("cancel.mps", MPS % "QMATRIX\n x y 1e300\n y x -1e300"),
])
def test_infinite_quadratic_coefficients_in_files_are_refused(tmp_path, env, name, text, capsys):
    with pytest.raises(rz.QuelixError):
        _read(tmp_path, env, name, text)
    assert "nfinite" in capsys.readouterr().out


@pytest.mark.parametrize("name, text, square", [
    ("fine.lp", LP_OBJECTIVE % "1e99", 5e98),
    ("fine.mps", MPS % "QUADOBJ\n x x 1e99", 5e98),
    ("fine_full.mps", MPS % "QMATRIX\n x x 4", 2.0),
])
def test_finite_quadratic_coefficients_in_files_are_halved(tmp_path, env, name, text, square):
    m = _read(tmp_path, env, name, text)
    q = m.getObjective()
    terms = {(q.getVar1(i).VarName, q.getVar2(i).VarName): q.getCoeff(i) for i in range(q.size())}
    assert terms[("x", "x")] == square


# --- convexity within the tolerance --------------------------------------------------

@pytest.mark.parametrize("sense, objective, optimum", [
    # A negative square within PSDTol (1e-6 of the matrix's Frobenius norm): accepted
    # as convex, so the solve must not fail on the solver's own sign test of
    # the diagonal.
    (QLX.MINIMIZE, lambda x, y: x * x - 1e-7 * y * y + x, -0.25),
    (QLX.MAXIMIZE, lambda x, y: -x * x + 1e-7 * y * y + x, 0.25),
    # Beyond the tolerance it stays refused.
    (QLX.MINIMIZE, lambda x, y: x * x - 1e-5 * y * y + x, 10020),
])
def test_a_square_of_the_wrong_sign_within_the_tolerance_solves(model, sense, objective, optimum):
    x = model.addVar(lb=-1, ub=1, name="x")
    y = model.addVar(lb=-1, ub=1, name="y")
    model.setObjective(objective(x, y), sense)
    if not optimum_or_error(model, optimum):
        return
    assert x.X == pytest.approx(-0.5 if sense == QLX.MINIMIZE else 0.5, abs=1e-6)
    # The model's own objective keeps the term.
    q = model.getObjective()
    terms = {(q.getVar1(i).VarName, q.getVar2(i).VarName): q.getCoeff(i) for i in range(q.size())}
    assert terms[("y", "y")] == (-1e-7 if sense == QLX.MINIMIZE else 1e-7)


# --- quadratic constraints with a side no activity meets ----------------------------

@pytest.mark.parametrize("make", [
    lambda x: x * x <= -float("inf"),
    lambda x: x * x >= float("inf"),
    lambda x: x * x == float("inf"),
    lambda x: x * x + float("inf") <= 0,
])
def test_a_quadratic_constraint_no_activity_meets_is_refused(model, make):
    # As linear constraints are: when it is given, naming the constraint.
    x = model.addVar(name="x")
    with pytest.raises(rz.QuelixError) as info:
        model.addConstr(make(x), name="q")
    assert info.value.errno == 10003
    assert "right-hand side" in info.value.message and "'q'" in info.value.message
    model.update()
    assert model.NumQConstrs == 0


def test_a_quadratic_constraint_no_activity_meets_is_refused_in_files(tmp_path, env, capsys):
    with pytest.raises(rz.QuelixError):
        _read(tmp_path, env, "side.lp", "minimize\n obj: x\nsubject to\n q: [ x ^ 2 ] <= -inf\nend\n")
    assert "no activity meets it" in capsys.readouterr().out


def test_a_raised_tolerance_never_drops_a_square(model):
    # PSDTol 1 accepts x^2 - 0.5 y^2; the square of y is no rounding error,
    # so it is not dropped to make the solver take the model: the solve is
    # refused instead of answering for another model.
    x = model.addVar(lb=-1, ub=1, name="x")
    y = model.addVar(lb=-1, ub=1, name="y")
    model.setObjective(x * x - 0.5 * y * y + x)
    model.Params.PSDTol = 1.0
    with pytest.raises(rz.QuelixError):
        model.optimize()
    assert model.Status != QLX.OPTIMAL
