"""Result attributes beyond values and duals: sensitivity ranges, Farkas
certificates and unbounded rays, condition numbers, dual quality and BarX,
with the meanings written down in lib/src/attrs/RESULTS.md. Hand-computed
answers, the defining property of each value on seeded random LPs, and
HiGHS's own ranging (highspy, given our optimal basis) on netlib files."""
import warnings

import highspy
import numpy as np
import pytest

import razidezu as rz
from razidezu import QLX, QuelixError

from convex_models import Case, QRow, build as build_case, random_case, reference as convex_reference

INF = float("inf")
SA_VARS = ["SAObjLow", "SAObjUp", "SALBLow", "SALBUp", "SAUBLow", "SAUBUp"]
SA_ROWS = ["SARHSLow", "SARHSUp"]
# A model attribute read as a member fails with AttributeError, a list
# through getAttr with QuelixError; both carry the library's reason.
UNAVAILABLE = (QuelixError, AttributeError)


def get(m, attr, elems):
    return [float(v) for v in m.getAttr(attr, elems)]


def small_lp(m, sense=QLX.MINIMIZE):
    """x, y basic at (3, 1), z nonbasic at 0; c1 and c2 active, c3 not."""
    x = m.addVar(name="x")
    y = m.addVar(ub=5, name="y")
    z = m.addVar(name="z")
    m.addConstr(x + y + z <= 4, "c1")
    m.addConstr(x <= 3, "c2")
    m.addConstr(x - y <= 10, "c3")
    obj = -2 * x - y + z
    m.setObjective(obj if sense == QLX.MINIMIZE else -obj, sense)
    m.update()


# --- sensitivity ---------------------------------------------------------------------------


@pytest.mark.parametrize("sense, expected", [
    # Minimising -2x - y + z: x's cost may rise to -1 (then y takes over),
    # y's lie in [-2, 0], z's fall to -1. Bounds: the basic x and y move
    # their lower bounds up to their values and their upper bounds down to
    # them; z's lower bound moves in [-4, 1] (y = 1 - z within [0, 5]).
    # Rows: c1 in [3, 8] (y = rhs - 3), c2 in [0, 4], c3 (inactive, activity
    # 2) from 2 up.
    (QLX.MINIMIZE, {
        "SAObjLow": [-INF, -2, -1], "SAObjUp": [-1, 0, INF],
        "SALBLow": [-INF, -INF, -4], "SALBUp": [3, 1, 1],
        "SAUBLow": [3, 1, 0], "SAUBUp": [INF, INF, INF],
        "SARHSLow": [3, 0, 2], "SARHSUp": [8, 4, INF]}),
    # The same model maximising 2x + y - z: the cost ranges mirror.
    (QLX.MAXIMIZE, {
        "SAObjLow": [1, 0, -INF], "SAObjUp": [INF, 2, 1],
        "SALBLow": [-INF, -INF, -4], "SALBUp": [3, 1, 1],
        "SAUBLow": [3, 1, 0], "SAUBUp": [INF, INF, INF],
        "SARHSLow": [3, 0, 2], "SARHSUp": [8, 4, INF]}),
])
def test_sensitivity_by_hand(env, sense, expected):
    with rz.Model(env=env) as m:
        small_lp(m, sense)
        m.optimize()
        got = {a: get(m, a, m.getVars()) for a in SA_VARS}
        got.update({a: get(m, a, m.getConstrs()) for a in SA_ROWS})
        for k, vs in expected.items():
            assert got[k] == pytest.approx([float(v) for v in vs]), k
        assert m.getVars()[0].SAObjUp == pytest.approx(expected["SAObjUp"][0])  # one element


def coded_lp(m):
    """Nine columns whose optimal basis is unique and holds each code in
    both the first eight places and the ninth: free ones without rows at 0
    (-3), at their upper bound (-2) or lower one (-1) by their cost's sign,
    and basic (0) where a row fixes them inside their bounds; two rows
    active (-1), three slack (0)."""
    free = -QLX.INFINITY
    spec = [(free, INF, 0.0), (0, 4, -1.0), (0, 4, 1.0), (0, 10, 1.0),
            (free, INF, 0.0), (1, 4, -1.0), (1, 4, 1.0), (0, 10, 1.0), (0, 4, -1.0)]
    x = [m.addVar(lb=lo, ub=up, obj=c) for lo, up, c in spec]
    m.addConstr(x[3] == 2)
    m.addConstr(x[7] >= 3)
    m.addConstr(x[2] + x[6] <= 100)
    m.addConstr(x[1] + x[5] >= -5)
    m.addConstr(x[3] + x[7] <= 50)
    m.update()
    return x


def test_basis_codes_of_each_status_after_each_resolve(env):
    """VBasis and CBasis after a solve and after re-solves that move a
    column between its bounds (the kept instance's basis read again): each
    HiGHS status has its own code wherever the column stands."""
    with rz.Model(env=env) as m:
        x = coded_lp(m)
        vb = [-3, -2, -1, 0, -3, -2, -1, 0, -2]
        steps = [(None, None), (2, -1.0), (8, 1.0), (6, -1.0), (2, 1.0)]
        for j, cost in steps:
            if j is not None:
                x[j].Obj = cost
                vb[j] = -2 if cost < 0 else -1
            m.optimize()
            assert m.Status == QLX.OPTIMAL
            assert m.getAttr("VBasis", x) == vb, j
            assert m.getAttr("CBasis", m.getConstrs()) == [-1, -1, 0, 0, 0], j


def random_lp(rng, n, k):
    """A bounded feasible LP: k rows through a known interior point, box
    bounds, random senses and a random objective."""
    A = np.round(rng.uniform(-3, 3, (k, n)), 1)
    x0 = rng.uniform(0, 2, n)
    senses = rng.choice(["<", ">", "="], k, p=[0.45, 0.45, 0.1])
    rhs = A @ x0 + np.where(senses == "<", 1.0, np.where(senses == ">", -1.0, 0.0))
    lb = np.where(rng.random(n) < 0.7, 0.0, -1.0)
    ub = np.where(rng.random(n) < 0.7, 4.0, 3.0)
    c = np.round(rng.uniform(-2, 2, n), 1)
    return A, senses, np.round(rhs, 3), lb, ub, c


def build(env, A, senses, rhs, lb, ub, c, sense=QLX.MINIMIZE):
    m = rz.Model(env=env)
    x = [m.addVar(lb=lb[j], ub=ub[j], obj=c[j]) for j in range(len(c))]
    for i in range(len(rhs)):
        e = rz.quicksum(A[i, j] * x[j] for j in range(len(c)) if A[i, j] != 0)
        m.addLConstr(e, senses[i], rhs[i])
    m.ModelSense = sense
    m.update()
    return m


def resolve_obj(env, data, change):
    A, senses, rhs, lb, ub, c = (np.array(v, copy=True) for v in data)
    change(A, rhs, lb, ub, c)
    with build(env, A, senses, rhs, lb, ub, c) as m:
        m.optimize()
        return m.ObjVal if m.Status == QLX.OPTIMAL else None


def inside(lo, hi, at):
    """Two points strictly inside [lo, hi] around `at` (one step where a side is infinite)."""
    lo = at - 1.0 if lo <= -INF else lo
    hi = at + 1.0 if hi >= INF else hi
    return [v for v in ((lo + at) / 2, (at + hi) / 2) if abs(v - at) > 1e-7]


@pytest.mark.parametrize("seed", range(6))
def test_sensitivity_holds_its_defining_property(env, seed):
    # Within each range the basis stays optimal: moving a cost changes the
    # optimum by (change) * x_j; moving a right-hand side by (change) * Pi_i;
    # moving the bound a column sits at by (change) * RC_j.
    rng = np.random.default_rng(seed)
    data = random_lp(rng, n=5, k=4)
    with build(env, *data) as m:
        m.optimize()
        assert m.Status == QLX.OPTIMAL
        obj, V, C = m.ObjVal, m.getVars(), m.getConstrs()
        x, rc, pi = get(m, "X", V), get(m, "RC", V), get(m, "Pi", C)
        vbasis = m.getAttr("VBasis", V)
        sa = {a: get(m, a, V) for a in SA_VARS}
        rhs_lo, rhs_hi = get(m, "SARHSLow", C), get(m, "SARHSUp", C)
    for j in range(len(V)):
        for cj in inside(sa["SAObjLow"][j], sa["SAObjUp"][j], data[5][j]):
            want = obj + (cj - data[5][j]) * x[j]
            assert resolve_obj(env, data, lambda A, b, l, u, c: c.__setitem__(j, cj)) == pytest.approx(want, abs=1e-6)
        for side, (lo, hi), status in (("lb", (sa["SALBLow"][j], sa["SALBUp"][j]), -1),
                                        ("ub", (sa["SAUBLow"][j], sa["SAUBUp"][j]), -2)):
            if vbasis[j] != status:
                continue
            at = data[3][j] if side == "lb" else data[4][j]
            for v in inside(lo, hi, at):
                want = obj + (v - at) * rc[j]
                def move(A, b, l, u, c):
                    (l if side == "lb" else u)[j] = v
                assert resolve_obj(env, data, move) == pytest.approx(want, abs=1e-6)
    for i in range(len(C)):
        for v in inside(rhs_lo[i], rhs_hi[i], data[2][i]):
            want = obj + (v - data[2][i]) * pi[i]
            assert resolve_obj(env, data, lambda A, b, l, u, c: b.__setitem__(i, v)) == pytest.approx(want, abs=1e-6)


@pytest.mark.parametrize("name", ["afiro", "adlittle", "blending"])
def test_sensitivity_matches_highs_on_netlib(env, data_dir, name):
    # HiGHS's own ranging (highspy, a newer HiGHS than the one the library
    # loads) given our optimal basis, so that both range the same basis.
    path = str(data_dir / "models" / (name + ".mps"))
    with rz.read(path, env=env) as m:
        m.optimize()
        V, C = m.getVars(), m.getConstrs()
        ours = {a: np.array(get(m, a, V)) for a in SA_VARS}
        ours.update({a: np.array(get(m, a, C)) for a in SA_ROWS})
        vbasis, cbasis = m.getAttr("VBasis", V), m.getAttr("CBasis", C)
        x, senses = np.array(get(m, "X", V)), [c.Sense for c in C]
        act = np.array([c.RHS - c.Slack for c in C])
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.readModel(path)
    S = highspy.HighsBasisStatus
    basis = highspy.HighsBasis()
    basis.col_status = [{0: S.kBasic, -1: S.kLower, -2: S.kUpper, -3: S.kZero}[b] for b in vbasis]
    basis.row_status = [S.kBasic if b == 0 else S.kLower if s == ">" else S.kUpper for b, s in zip(cbasis, senses)]
    h.setBasis(basis)
    h.run()
    assert h.getInfo().simplex_iteration_count == 0
    nv, nc = len(V), len(C)
    _, r = h.getRanging()
    col = lambda rec: np.clip(np.array(rec.value_[:nv]), -INF, INF)
    row = lambda rec: np.clip(np.array(rec.value_[:nc]), -INF, INF)
    at_lb, at_ub = np.array(vbasis) == -1, np.array(vbasis) == -2
    want = {
        "SAObjLow": col(r.col_cost_dn), "SAObjUp": col(r.col_cost_up),
        "SALBLow": np.where(at_lb, col(r.col_bound_dn), -INF), "SALBUp": np.where(at_lb, col(r.col_bound_up), x),
        "SAUBLow": np.where(at_ub, col(r.col_bound_dn), x), "SAUBUp": np.where(at_ub, col(r.col_bound_up), INF),
    }
    nonbasic = np.array(cbasis) != 0
    lower_side = np.array([s == ">" for s in senses])
    want["SARHSLow"] = np.where(nonbasic, row(r.row_bound_dn), np.where(lower_side, -INF, act))
    want["SARHSUp"] = np.where(nonbasic, row(r.row_bound_up), np.where(lower_side, act, INF))
    for a in SA_VARS + SA_ROWS:
        assert ours[a] == pytest.approx(want[a], rel=1e-7, abs=1e-7), a


# --- certificates -------------------------------------------------------------------------


def farkas_proof(A, senses, rhs, lb, ub, y):
    """y'b - max over the bounds of (y'A)x, with the row signs RESULTS.md asks for."""
    for yi, s in zip(y, senses):
        assert (s != "<" or yi <= 1e-9) and (s != ">" or yi >= -1e-9)
    d = y @ A
    with np.errstate(invalid="ignore"):
        box = np.where(d > 0, d * ub, d * lb)
    assert np.all(np.isfinite(np.where(np.abs(d) > 1e-9, box, 0.0)))
    return float(y @ rhs - np.where(np.abs(d) > 1e-9, box, 0.0).sum())


def highs_status(A, senses, rhs, lb, ub, c, sense):
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.setOptionValue("presolve", "off")
    k, n = A.shape
    h.addVars(n, np.where(np.isinf(lb), -highspy.kHighsInf, lb), np.where(np.isinf(ub), highspy.kHighsInf, ub))
    h.changeColsCost(n, np.arange(n), c * sense)
    for i in range(k):
        lo = rhs[i] if senses[i] in ">=" else -highspy.kHighsInf
        hi = rhs[i] if senses[i] in "<=" else highspy.kHighsInf
        h.addRow(lo, hi, n, np.arange(n), A[i])
    h.run()
    return h.getModelStatus()


@pytest.mark.parametrize("seed", range(40))
def test_certificates_on_random_lps(env, seed):
    # Infeasible ones through a row pushed beyond the box; unbounded ones
    # through free columns and an improving objective; each certificate
    # checked by its defining property against our own arithmetic, the
    # status against HiGHS run separately.
    rng = np.random.default_rng(1000 + seed)
    n, k = int(rng.integers(1, 5)), int(rng.integers(1, 5))
    A = np.round(rng.uniform(-3, 3, (k, n)), 1)
    senses = rng.choice(["<", ">", "="], k)
    rhs = np.round(rng.uniform(-6, 6, k), 1)
    free = rng.random(n) < 0.4
    lb = np.where(free, -np.inf, np.round(rng.uniform(-2, 0, n), 1))
    ub = np.where(free | (rng.random(n) < 0.3), np.inf, np.round(rng.uniform(0, 2, n), 1))
    c = np.round(rng.uniform(-2, 2, n), 1)
    sense = QLX.MAXIMIZE if seed % 2 else QLX.MINIMIZE
    with build(env, A, senses, rhs, lb, ub, c, sense) as m:
        m.Params.InfUnbdInfo = 1
        m.optimize()
        status = m.Status
        ref = highs_status(A, senses, rhs, lb, ub, c, sense)
        S = highspy.HighsModelStatus
        assert status == {S.kOptimal: QLX.OPTIMAL, S.kInfeasible: QLX.INFEASIBLE, S.kUnbounded: QLX.UNBOUNDED}[ref]
        if status == QLX.INFEASIBLE:
            y = np.array(get(m, "FarkasDual", m.getConstrs()))
            proof = farkas_proof(A, senses, rhs, lb, ub, y)
            assert proof > 0 and m.FarkasProof == pytest.approx(proof, rel=1e-9, abs=1e-9)
        else:
            with pytest.raises(UNAVAILABLE, match="not found infeasible"):
                m.getAttr("FarkasDual", m.getConstrs())
        if status == QLX.UNBOUNDED:
            r = np.array(get(m, "UnbdRay", m.getVars()))
            ar, tol = A @ r, 1e-9 * max(1.0, np.abs(r).max())
            assert np.all(ar[senses == "<"] <= tol) and np.all(ar[senses == ">"] >= -tol)
            assert np.all(np.abs(ar[senses == "="]) <= tol)
            assert np.all((r >= -tol) | np.isinf(lb)) and np.all((r <= tol) | np.isinf(ub))
            assert sense * (c @ r) < 0
        else:
            with pytest.raises(UNAVAILABLE, match="not found unbounded"):
                m.getAttr("UnbdRay", m.getVars())


def test_certificates_need_inf_unbd_info_and_an_unchanged_model(env):
    with rz.Model(env=env) as m:
        a, b = m.addVar(ub=1), m.addVar(ub=1)
        c = m.addConstr(a + b >= 3)
        m.optimize()  # InfUnbdInfo 0
        assert m.Status == QLX.INFEASIBLE
        with pytest.raises(UNAVAILABLE, match="InfUnbdInfo 1"):
            m.FarkasProof
        m.Params.InfUnbdInfo = 1
        m.optimize()
        assert c.FarkasDual == pytest.approx(1.0) and m.FarkasProof == pytest.approx(1.0)
        c.RHS = 4
        with pytest.raises(UNAVAILABLE, match="changed since the solve"):
            m.FarkasProof


# --- certificates of continuous convex models with quadratic rows -------------------------


def ball(n, centre, radius=1.0):
    """|x - centre|^2 <= radius^2 as a PSD row."""
    centre = np.asarray(centre, float)
    return QRow("psd", P=np.eye(n), a=-2 * centre, rhs=radius ** 2 - centre @ centre)


def case_of(lb, ub, c, qrows, A=(), senses="", b=(), maximize=False, Q=None):
    n = len(lb)
    A = np.array(A, float).reshape(len(senses), n)
    return Case("hand", np.array(lb, float), np.array(ub, float), np.array(c, float), Q, maximize, A, senses,
                np.array(b, float), qrows)


def check_farkas(m, case):
    """RESULTS.md's property, with clarabel's maximum of y'Ax over the bounds
    and the quadratic rows (the linear rows left out): every x meeting the
    linear rows has y'Ax >= y'b, every x meeting the rest y'Ax <= y'b -
    FarkasProof. Returns (y, FarkasProof)."""
    y = np.array(get(m, "FarkasDual", m.getConstrs()))
    proof = m.FarkasProof
    senses = np.array(list(case.senses))
    assert proof > 0
    assert np.all(y[senses == "<"] <= 1e-9) and np.all(y[senses == ">"] >= -1e-9)
    d = y @ case.A if len(y) else np.zeros(case.n)
    rest = Case(case.name, case.lb, case.ub, -d, None, False, np.zeros((0, case.n)), "", np.zeros(0), case.qrows)
    ref = convex_reference(rest)
    if ref.status != QLX.INFEASIBLE:  # else the quadratic rows and bounds admit no x at all
        assert ref.status == QLX.OPTIMAL
        yb = float(y @ case.b) if len(y) else 0.0
        assert -ref.obj <= yb - proof + 1e-6 * max(1.0, abs(yb))
    return y, proof


def check_ray(m, case):
    """RESULTS.md's property of UnbdRay on the case's own data."""
    r = np.array(get(m, "UnbdRay", m.getVars()))
    tol = 1e-7 * max(1.0, np.abs(r).max())
    assert np.abs(r).max() > 0
    if case.senses:
        ar, senses = case.A @ r, np.array(list(case.senses))
        assert np.all(ar[senses == "<"] <= tol) and np.all(ar[senses == ">"] >= -tol)
        assert np.all(np.abs(ar[senses == "="]) <= tol)
    assert np.all((r >= -tol) | np.isinf(case.lb)) and np.all((r <= tol) | np.isinf(case.ub))
    for q in case.qrows:
        if q.kind == "psd":
            assert r @ q.P @ r <= tol and (r @ q.P @ r < -tol or q.a @ r <= tol)
        else:
            bound = r[q.t] ** 2 if q.kind == "cone" else 2 * r[q.t] * r[q.z]
            assert np.sum(r[q.cols] ** 2) <= bound + tol
    if case.Q is not None:
        assert np.abs(case.Q @ r).max() <= tol
    assert case.c @ r < -tol  # improving for either sense (maximising -(c'x + x'Qx))
    return r


@pytest.fixture(params=["QOCO", "Ipopt"])
def convex_path(request, run_on):
    """The engine of a continuous convex model: the conic engine, or the
    interior-point path with the conic solver hidden. Each gives its own
    certificates, which must hold the same properties."""
    run_on.use(request.param)
    return request.param


def solve_case(env, case, inf_unbd_info=1):
    m = rz.Model(env=env)
    build_case(m, case)
    m.Params.InfUnbdInfo = inf_unbd_info
    m.optimize()
    return m


@pytest.mark.parametrize("maximize", [False, True], ids=["min", "max"])
@pytest.mark.parametrize("name, case, gap", [
    # y'b - max y'Ax over the rest, per unit of y: the row's distance from
    # the ball (2 - sqrt 2), from the capped rotated cone (x0 <= sqrt 2),
    # from the capped cone (|x0| <= 1 against x0 = 3).
    ("ball and half-space", case_of([-5, -5], [5, 5], [1, 2], [ball(2, [0, 0])], [[1, 1]], ">", [2]),
     2 - np.sqrt(2)),
    ("rotated cone and half-space", case_of([-INF, 0, 0], [INF, 1, 1], [1, 0, 0],
                                             [QRow("rotated", t=1, z=2, cols=[0])], [[1, 0, 0]], ">", [2]),
     2 - np.sqrt(2)),
    ("cone and equality", case_of([-INF, -INF, 0], [INF, INF, 1], [0, 1, 0],
                                   [QRow("cone", t=2, cols=[0, 1])], [[1, 0, 0]], "=", [3]), 2.0),
    # No linear row takes part: the quadratic rows alone admit no x.
    ("disjoint balls", case_of([-INF] * 2, [INF] * 2, [1, 1], [ball(2, [0, 0]), ball(2, [5, 0], 2)]), None),
])
def test_farkas_of_convex_models(env, name, case, gap, maximize, convex_path):
    case.maximize = maximize
    with solve_case(env, case) as m:
        assert m.Status == QLX.INFEASIBLE
        y, proof = check_farkas(m, case)
        if gap is None:
            assert len(y) == 0
        elif convex_path == "QOCO":
            assert proof / np.abs(y).sum() == pytest.approx(gap, rel=1e-6)
        else:
            # The interior-point path's rows enter by their linearisations
            # at the minimiser of its Lagrangian bound, which may fall
            # short of the gap itself.
            assert proof / np.abs(y).sum() <= gap * (1 + 1e-6)


@pytest.mark.parametrize("maximize", [False, True], ids=["min", "max"])
@pytest.mark.parametrize("name, case, direction", [
    # The objective falls along the cone's edge, along the rotated cone's
    # unbounded side, and along the parabola's axis (P r = 0, a'r < 0).
    ("cone", case_of([-INF, 0], [INF, INF], [-0.5, -1], [QRow("cone", t=1, cols=[0])]), None),
    ("rotated cone", case_of([-INF, 0, 1], [INF, INF, INF], [1, -1, 0], [QRow("rotated", t=1, z=2, cols=[0])],
                              [[1, 0, 0]], ">", [-5]), None),
    ("parabola", case_of([-INF, -INF], [INF, INF], [0, -1], [QRow("psd", P=np.diag([1.0, 0.0]), a=np.array([0, -1.0]))],
                         Q=np.diag([1.0, 0.0])), [0, 1]),
])
def test_unbounded_rays_of_convex_models(env, name, case, direction, maximize, convex_path):
    case.maximize = maximize
    with solve_case(env, case) as m:
        assert m.Status == QLX.UNBOUNDED
        r = check_ray(m, case)
        if direction is not None:
            assert r / np.abs(r).max() == pytest.approx(direction, abs=1e-7)


@pytest.mark.parametrize("sense", [QLX.MINIMIZE, QLX.MAXIMIZE])
def test_certificates_of_greater_than_quadratic_rows(env, sense, convex_path):
    # x1 - x0^2 >= 0 is the parabola's inside written as a '>' row: the
    # objective rewarding x1 runs along its axis; with x1 <= -1 beside it
    # no point is left.
    with rz.Model(env=env) as m:
        x0, x1 = m.addVar(lb=-INF), m.addVar(lb=-INF)
        m.addConstr(x1 - x0 * x0 >= 0)
        m.setObjective(-sense * x1, sense)
        m.Params.InfUnbdInfo = 1
        m.optimize()
        assert m.Status == QLX.UNBOUNDED
        r = np.array(get(m, "UnbdRay", [x0, x1]))
        assert r / np.abs(r).max() == pytest.approx([0, 1], abs=1e-7)
        c = m.addConstr(x1 <= -1)
        m.optimize()
        assert m.Status == QLX.INFEASIBLE
        # y <= 0 on the '<' row; x1 >= 0 on the parabola: y'b - max y x1 = -y.
        assert c.FarkasDual < 0 and m.FarkasProof == pytest.approx(-c.FarkasDual, rel=1e-6)


def test_convex_certificates_need_inf_unbd_info_and_an_unchanged_model(env):
    case = case_of([-5, -5], [5, 5], [1, 2], [ball(2, [0, 0])], [[1, 1]], ">", [2])
    with solve_case(env, case, inf_unbd_info=0) as m:
        assert m.Status == QLX.INFEASIBLE
        with pytest.raises(UNAVAILABLE, match="InfUnbdInfo 1"):
            m.FarkasProof
    with solve_case(env, case) as m:
        assert m.FarkasProof > 0
        m.getVars()[0].UB = 4
        with pytest.raises(UNAVAILABLE, match="changed since the solve"):
            m.getAttr("FarkasDual", m.getConstrs())


@pytest.mark.parametrize("seed", range(12))
@pytest.mark.parametrize("cls", ["infeasible", "unbounded"])
def test_certificates_of_random_convex_models(env, cls, seed, convex_path):
    # Disjoint ellipsoids, an ellipsoid beyond a half-space, cones whose
    # bounding column the objective rewards: the status as clarabel finds
    # it, and every certificate holding its property on the case's data.
    case = random_case(seed, cls)
    with solve_case(env, case) as m:
        want = convex_reference(case).status
        assert m.Status in (want, QLX.INF_OR_UNBD)
        if m.Status == QLX.INFEASIBLE:
            check_farkas(m, case)
        elif m.Status == QLX.UNBOUNDED:
            check_ray(m, case)


# --- condition --------------------------------------------------------------------------------


def basis_matrix(m):
    A = m.getA().toarray()
    cols = [A[:, j] for j, b in enumerate(m.getAttr("VBasis", m.getVars())) if b == 0]
    cols += [np.eye(A.shape[0])[:, i] for i, b in enumerate(m.getAttr("CBasis", m.getConstrs())) if b == 0]
    return np.column_stack(cols)


@pytest.mark.parametrize("source", ["small", "afiro", "adlittle"])
def test_kappa(env, data_dir, source):
    if source == "small":
        m = rz.Model(env=env)
        small_lp(m)
    else:
        m = rz.read(str(data_dir / "models" / (source + ".mps")), env=env)
    with m:
        m.optimize()
        B = basis_matrix(m)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            want = np.linalg.norm(B, 1) * np.linalg.norm(np.linalg.inv(B), 1)
        assert m.KappaExact == pytest.approx(want, rel=1e-6)
        # An estimate from below, never off by more than the basis's size.
        assert want / B.shape[0] <= m.Kappa <= want * (1 + 1e-9)
    if source == "small":
        assert want == pytest.approx(12.0)


def test_kappa_exact_is_refused_for_large_bases(env):
    with rz.Model(env=env) as m:
        x = m.addVars(20001, obj=1.0)
        m.addConstrs(x[i] >= 1 for i in range(20001))
        m.optimize()
        assert m.Kappa >= 1.0
        with pytest.raises(UNAVAILABLE, match="at most 20000 rows"):
            m.KappaExact


# --- dual quality, BarX and what stays unavailable --------------------------------------------

DUAL_QUALITY = ["DualVio", "DualSVio", "DualResidual", "DualSResidual", "ComplVio"]


@pytest.mark.parametrize("sense", [QLX.MINIMIZE, QLX.MAXIMIZE])
@pytest.mark.parametrize("quadratic", [False, True])
def test_dual_quality_of_an_optimum(env, quadratic, sense):
    with rz.Model(env=env) as m:
        small_lp(m, sense)
        if quadratic:
            x, y, z = m.getVars()
            q = x * x + 0.5 * y * y
            m.setObjective(m.getObjective() + (q if sense == QLX.MINIMIZE else -q), sense)
        m.optimize()
        nv, nc = m.NumVars, m.NumConstrs
        for a in DUAL_QUALITY:
            assert 0.0 <= getattr(m, a) <= 1e-7, a
            assert getattr(m, a) <= getattr(m, a + "Sum") <= 1e-6, a
            # Rows for DualVio (as printQuality names them), columns otherwise.
            assert 0 <= getattr(m, a + "Index") < (nc if "Vio" in a and "Compl" not in a else nv), a


def test_dual_quality_measures_the_model_as_it_is(env):
    # The duals of the optimum against a model changed after the solve: the
    # residuals say where and by how much they no longer fit.
    with rz.Model(env=env) as m:
        small_lp(m)
        m.optimize()
        x, y, z = m.getVars()
        c1, c2, c3 = m.getConstrs()
        x.Obj = -1.5  # x's dual constraint is now off by 0.5
        assert (m.DualResidual, m.DualResidualIndex) == (pytest.approx(0.5), 0)
        c1.Sense = ">"  # Pi = -1 is now of the wrong sign for this row
        assert (m.DualVio, m.DualVioIndex, m.DualVioSum) == (pytest.approx(1.0), 0, pytest.approx(1.0))
        z.LB = -2  # z (RC 2) now sits 2 above its lower bound
        assert (m.ComplVio, m.ComplVioIndex) == (pytest.approx(4.0), 2)
        z.LB = -INF  # RC 2 > 0 without a lower bound: a sign violation, no complementarity
        assert (m.DualResidual, m.DualResidualIndex, m.ComplVio) == (pytest.approx(2.0), 2, 0.0)


def test_unavailable_results_say_why(env):
    with rz.Model(env=env) as m:
        small_lp(m)
        with pytest.raises(UNAVAILABLE, match="no solution available"):
            m.getAttr("SAObjLow", m.getVars())
        m.optimize()
        m.getAttr("SAObjLow", m.getVars())
        with pytest.raises(UNAVAILABLE, match="no barrier solve of an LP"):
            m.getAttr("BarX", m.getVars())
        for a in ("PreFixVal", "VarPreStat"):
            with pytest.raises(UNAVAILABLE, match="no per-column outcome of its presolve"):
                m.getAttr(a, m.getVars())
        m.getConstrs()[0].RHS = 5
        for read in (lambda: m.getAttr("SARHSUp", m.getConstrs()), lambda: m.Kappa):
            with pytest.raises(UNAVAILABLE, match="changed since the solve"):
                read()
        # A MIP has no duals, no basis and no ranging.
        m.getVars()[0].VType = "I"
        m.optimize()
        for read in (lambda: m.DualVio, lambda: m.Kappa, lambda: m.getAttr("SAObjUp", m.getVars())):
            with pytest.raises(UNAVAILABLE):
                read()


@pytest.mark.parametrize("crossover", [-1, 1])
def test_barx_after_crossover(env, crossover):
    # Every point of the segment x + y = 1 is optimal: the barrier ends at its
    # centre, the crossover at a vertex. X is the vertex, BarX the centre, and
    # the basis answers the same before and after BarX was read.
    with rz.Model(env=env) as m:
        x, y = m.addVar(ub=1), m.addVar(ub=1)
        c = m.addConstr(x + y >= 1)
        m.setObjective(x + y)
        m.Params.Method, m.Params.Crossover, m.Params.Presolve = 2, crossover, 0
        m.optimize()
        assert m.Status == QLX.OPTIMAL and m.BarIterCount > 0
        assert sorted(get(m, "X", [x, y])) == [0, 1]
        before = (get(m, "SARHSUp", [c]), m.KappaExact)
        assert get(m, "BarX", [x, y]) == pytest.approx([0.5, 0.5], abs=1e-6)
        assert (get(m, "SARHSUp", [c]), m.KappaExact) == before
        assert sorted(get(m, "X", [x, y])) == [0, 1]


def test_barx_of_a_barrier_run_without_crossover(env, data_dir):
    with rz.read(str(data_dir / "models" / "afiro.mps"), env=env) as m:
        m.Params.Method, m.Params.Crossover = 2, 0
        m.optimize()
        assert m.Status == QLX.OPTIMAL and m.BarIterCount > 0
        assert get(m, "BarX", m.getVars()) == get(m, "X", m.getVars())
