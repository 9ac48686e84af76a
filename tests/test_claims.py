"""No status claims more than was proven: huge finite bounds that an engine
takes as infinite, a free column that only the objective has on an
infeasible model, an SOS model with an unbounded direction; and a seeded
generator of such LPs, QPs and QCPs against clarabel, on the conic engine
and with it hidden."""
import numpy as np
import pytest
import scipy.sparse as sp

import razidezu as rz
from razidezu import QLX
from convex_models import exact_product

INF = QLX.INFINITY
PROVEN = (QLX.OPTIMAL, QLX.INFEASIBLE, QLX.UNBOUNDED, QLX.INF_OR_UNBD)

# A WorkLimit far beyond what any run here counts (at most 0.01: Ipopt's
# thousand iterations, where it follows a ray out), in place of a time
# limit: a run that would not settle ends WORK_LIMIT after the same work on
# any machine, however slow or busy.
EFFORT = 1.0


@pytest.fixture(params=["QOCO", "Ipopt"])
def engine(request, run_on):
    """The conic engine, and Ipopt with the conic solver hidden."""
    if request.param == "Ipopt":
        run_on.hide("qoco")
    else:
        pytest.importorskip("qoco")
    return request.param


def logged(model, tmp_path):
    path = tmp_path / "run.log"
    model.Params.LogFile = str(path)
    model.Params.OutputFlag = 1
    model.optimize()
    model.Params.LogFile = ""
    return path.read_text()


# ---- huge finite bounds ------------------------------------------------------------

def miqp(m):  # SCIP: a quadratic objective and an integer
    x = m.addVar(lb=-1e30, name="x")
    y = m.addVar(vtype=QLX.INTEGER, ub=3, name="y")
    m.setObjective(x + y * y)
    return -1e30


def sos_native(m):  # SCIP: an SOS without a finite big-M
    x = m.addVar(lb=-1e30, name="x")
    y, z = m.addVar(lb=-INF), m.addVar()
    m.addSOS(QLX.SOS_TYPE1, [y, z], [1, 2])
    m.addConstr(y >= -1)
    m.setObjective(x + y)
    return -1e30 - 1


def nonconvex(m):  # SCIP with NonConvex 2
    x = m.addVar(lb=-1e30, name="x")
    y = m.addVar(lb=-1, ub=1)
    m.Params.NonConvex = 2
    m.setObjective(x - y * y)
    return -1e30 - 1


def maximise_miqcp(m):  # SCIP: a quadratic row and a binary, maximising
    x = m.addVar(ub=1e25, name="x")
    y = m.addVar(lb=-1, ub=1)
    b = m.addVar(vtype=QLX.BINARY)
    m.addQConstr(y * y <= 1 + b)
    m.setObjective(x + b, QLX.MAXIMIZE)
    return 1e25 + 1


def qp_1e25(m):  # a continuous QP: the conic engine, HiGHS, Ipopt and SCIP
    x = m.addVar(lb=-1e25, ub=1e25, name="x")
    y = m.addVar(lb=-1e25, ub=1e25, name="y")
    m.addConstr(x + y <= 3)
    m.setObjective(x + y * y)
    return -1e25


def qp_1e30(m):  # the same with bounds of 1e30
    x = m.addVar(lb=-1e30, ub=1e30, name="x")
    y = m.addVar(lb=-1e30, ub=1e30, name="y")
    m.addConstr(x + y <= 3)
    m.setObjective(x + y * y)
    return -1e30


def qcp_1e25(m):  # a quadratic row: the conic engine, or Ipopt
    x = m.addVar(lb=-1e25, name="x")
    y = m.addVar(lb=-1, ub=1)
    m.addQConstr(y * y <= 1)
    m.setObjective(x + y)
    return -1e25 - 1


@pytest.mark.parametrize("hide_qoco", [False, True], ids=["qoco", "no-qoco"])
@pytest.mark.parametrize("build", [miqp, sos_native, nonconvex, maximise_miqcp, qp_1e25, qp_1e30, qcp_1e25])
def test_huge_finite_bounds_are_no_infinity(model, tmp_path, run_on, build, hide_qoco):
    """A bound of 1e25 or 1e30 is finite: the model is bounded. An engine
    that takes it as infinite proves nothing about unboundedness; where the
    answer is not the model's optimum, the status says so and the log names
    the bound (with the conic engine, and with HiGHS and Ipopt where it is
    hidden)."""
    if hide_qoco:
        run_on.hide("qoco")
    optimum = build(model)
    model.Params.WorkLimit = EFFORT
    log = logged(model, tmp_path)
    assert model.Status not in (QLX.UNBOUNDED, QLX.INF_OR_UNBD, QLX.INFEASIBLE)
    if model.Status == QLX.OPTIMAL:
        assert model.ObjVal == pytest.approx(optimum, rel=1e-9)
    else:
        assert model.Status in (QLX.SUBOPTIMAL, QLX.NUMERIC)
        assert "e+25" in log or "e+30" in log


def test_huge_bound_of_an_lp_is_exact(model):
    model.addVar(lb=-1e30, obj=1)
    model.optimize()
    assert model.Status == QLX.OPTIMAL and model.ObjVal == -1e30


# ---- an infeasible model with a free column that only the objective has ------------

def ball_and_plane(seed):
    """A ball (a quadratic row, a cone of fixed radius, or a ball about 0)
    and a plane or half-space that misses it, with a column w >= 0 that only
    the objective has, falling along it."""
    rng = np.random.default_rng(seed)
    n = int(rng.integers(2, 5))
    free_w = rng.random() < 0.6
    centre = rng.normal(size=n) * rng.choice([1, 10])
    r = rng.uniform(0.5, 2) * rng.choice([1, 10])
    form = seed % 3
    a = rng.normal(size=n)
    a /= np.linalg.norm(a)
    gap = rng.uniform(0.01, 3)
    equal = rng.random() < 0.5
    cw = float(rng.choice([-1, 1]) * rng.uniform(0.1, 10))
    c = rng.normal(size=n) if rng.random() < 0.5 else None

    def build(m):
        x = m.addMVar(n, lb=-INF)
        w = m.addVar(lb=-INF if free_w else 0.0)
        at = centre
        if form == 0:
            m.addConstr((x - centre) @ (x - centre) <= r * r)
        elif form == 1:
            t = m.addVar(lb=r, ub=r)
            y = m.addMVar(n, lb=-INF)
            m.addConstr(y == x - centre)
            m.addConstr(y @ y <= t * t)
        else:
            m.addConstr(x @ x <= r * r)
            at = np.zeros(n)
        side = a @ at + r + gap
        m.addConstr(a @ x == side if equal else a @ x >= side)
        m.setObjective((c @ x if c is not None else 0) + (cw if free_w else -abs(cw)) * w)
    return build


@pytest.mark.parametrize("seed", [15, 41, 61, 82, 0, 1, 2])
def test_ball_and_plane_missing_each_other_are_infeasible(model, engine, seed):
    """The conic engine called several of these unbounded, with no point."""
    ball_and_plane(seed)(model)
    model.Params.WorkLimit = EFFORT
    model.optimize()
    assert model.Status in (QLX.INFEASIBLE, QLX.INF_OR_UNBD)
    assert model.SolCount == 0


def infeasible_lp(seed):
    """A combination of equality rows contradicted by one more row, with a
    free column w that only the objective has (HiGHS's presolve calls such
    an LP infeasible or unbounded, and its simplex has then failed)."""
    rng = np.random.default_rng(seed)
    n, k = int(rng.integers(3, 8)), int(rng.integers(2, 6))
    lb = np.where(rng.random(n) < 0.5, -INF, 0.0)
    A = rng.normal(size=(k, n)) * (rng.random((k, n)) < 0.7)
    b = rng.normal(size=k)
    y = rng.random(k - 1)
    c = rng.normal(size=n)
    sign = float(rng.choice([-1, 1]))
    extra = 1 + rng.random()

    def build(m):
        x = m.addMVar(n, lb=lb)
        w = m.addVar(lb=-INF, name="w")
        m.addConstr(A[:-1] @ x == b[:-1])
        m.addConstr((y @ A[:-1]) @ x >= y @ b[:-1] + extra)
        m.setObjective(c @ x + sign * w)
    return build


@pytest.mark.parametrize("seed", [15, 58, 71, 86, 166, 194])
def test_infeasible_lp_with_free_objective_column(model, seed):
    infeasible_lp(seed)(model)
    model.optimize()
    assert model.Status in (QLX.INFEASIBLE, QLX.INF_OR_UNBD)


# ---- an SOS2 model with an unbounded direction -------------------------------------

def sos2_model(seed):
    """Six or fewer SOS2 members and free columns, eight in all, a few rows;
    SCIP's search branched without end on such models."""
    rng = np.random.default_rng(1000 + seed)
    n = int(rng.integers(3, 7))
    cols = [(-INF if rng.random() < 0.5 else 0.0, INF if rng.random() < 0.7 else 5.0, "C") for _ in range(n)]
    cols += [(-INF if rng.random() < 0.7 else 0.0, INF, "I" if rng.random() < 0.3 else "C") for _ in range(8 - n)]
    rows = []
    for _ in range(int(rng.integers(1, 4))):
        a = rng.normal(size=8) * (rng.random(8) < 0.6)
        sense = str(rng.choice(["<", "="]))
        rows.append((a, sense, float(rng.normal())))
    c = rng.normal(size=8) * (rng.random(8) < 0.6)
    return n, cols, rows, c


def build_sos2(m, spec, pad=0):
    """The model of `spec`; with `pad`, its SOS2 continued by that many free
    members that only a row sum(p) <= 1 holds: the same pieces with the
    original columns, and more of them (beyond 64 for 70)."""
    n, cols, rows, c = spec
    v = [m.addVar(lb=lo, ub=hi, vtype=t) for lo, hi, t in cols]
    p = [m.addVar(lb=-INF) for _ in range(pad)]
    m.addSOS(QLX.SOS_TYPE2, v[:n] + p, list(range(1, n + pad + 1)))
    for a, sense, rhs in rows:
        e = rz.quicksum(float(a[k]) * v[k] for k in range(8))
        m.addConstr(e <= rhs if sense == "<" else e == rhs)
    if pad:
        m.addConstr(rz.quicksum(p) <= 1)
    m.setObjective(rz.quicksum(float(c[k]) * v[k] for k in range(8)))


def sos2_pieces_reference(spec):
    """The model as the union of its pieces (each pair of neighbouring SOS2
    members, the others 0), each solved by HiGHS: UNBOUNDED where a piece
    with a point is unbounded, INFEASIBLE where none has a point."""
    highspy = pytest.importorskip("highspy")
    n, cols, rows, c = spec
    ms = highspy.HighsModelStatus
    statuses = []
    for first in range(n - 1):
        status = piece_status(highspy, spec, first, objective=True)
        if status == ms.kUnboundedOrInfeasible:
            # Unbounded where the piece has a point.
            feasible = piece_status(highspy, spec, first, objective=False)
            status = ms.kUnbounded if feasible == ms.kOptimal else feasible
        statuses.append(status)
    if any(s == ms.kUnbounded for s in statuses):
        return QLX.UNBOUNDED
    if all(s == ms.kInfeasible for s in statuses):
        return QLX.INFEASIBLE
    return None


def piece_status(highspy, spec, first, objective):
    n, cols, rows, c = spec
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    lo = np.array([col[0] for col in cols], dtype=float)
    hi = np.array([col[1] for col in cols], dtype=float)
    for e in range(n):
        if e not in (first, first + 1):
            lo[e] = hi[e] = 0.0
    lo[lo <= -INF], hi[hi >= INF] = -np.inf, np.inf
    for j in range(8):
        h.addVar(lo[j], hi[j])
        h.changeColCost(j, float(c[j]) if objective else 0.0)
        if cols[j][2] == "I":
            h.changeColIntegrality(j, highspy.HighsVarType.kInteger)
    for a, sense, rhs in rows:
        idx = np.flatnonzero(a)
        h.addRow(-np.inf if sense == "<" else rhs, rhs, len(idx), idx, a[idx])
    h.setOptionValue("allow_unbounded_or_infeasible", False)
    # A piece that HiGHS settles takes it a node and a few iterations; one
    # it cannot settle (a feasibility MIP of seed 76 branches without end)
    # stops at these limits, the same on any machine, where a time limit
    # of 30 s made it the slowest test of the suite. On one thread: with
    # HiGHS's worker threads on cores shared with other test processes,
    # its 1000 nodes took 8-14 s instead of 0.25.
    # HiGHS refuses a thread count other than the one its process-wide
    # scheduler was started with (by any earlier solve in this test
    # process): the scheduler is started again for one thread.
    h.setOptionValue("mip_max_nodes", 1000)
    highspy.Highs.resetGlobalScheduler(True)
    h.setOptionValue("threads", 1)
    h.setOptionValue("simplex_iteration_limit", 10000)
    assert h.run() != highspy.HighsStatus.kError  # a limit reached is a warning
    return h.getModelStatus()


@pytest.mark.parametrize("seed, pad", [(s, 0) for s in (25, 28, 40, 57, 119, 136, 283)] +
                         [(s, 70) for s in (40, 57, 74, 119, 136, 283)])
def test_sos2_with_unbounded_direction_is_settled(model, seed, pad):
    """Settled before any search: UNBOUNDED, where the search went on to
    the time limit (beyond 64 pieces, padded: one recession MIP finds the
    piece with the ray; the search ran some 25,000 nodes in 5 s)."""
    spec = sos2_model(seed)
    assert sos2_pieces_reference(spec) == QLX.UNBOUNDED
    build_sos2(model, spec, pad)
    model.Params.WorkLimit = EFFORT  # a search ends WORK_LIMIT, not UNBOUNDED
    model.optimize()
    assert model.Status == QLX.UNBOUNDED


def test_sos2_neighbours_are_by_weight(model):
    """x0 and x1 are no neighbours by weight: both nonzero breaks the SOS2,
    so the direction that raises both is no ray of any piece."""
    x = [model.addVar() for _ in range(3)]
    model.addSOS(QLX.SOS_TYPE2, x, [1, 3, 2])
    model.addConstr(x[0] == x[1])
    model.setObjective(-x[0] - x[1])
    model.Params.WorkLimit = EFFORT
    model.optimize()
    assert model.Status == QLX.OPTIMAL and model.ObjVal == 0


def test_a_relaxation_unbounded_beyond_the_pieces_is_logged(model, tmp_path):
    """x0 + x1 = 0 with x0, x1 free in an SOS1: each piece holds the point
    0 only, but the relaxation is unbounded along (1, -1), which breaks the
    SOS1; the log says so before SCIP's search (which such a relaxation
    may keep from ending)."""
    x = [model.addVar(lb=-INF) for _ in range(2)]
    model.addSOS(QLX.SOS_TYPE1, x, [1, 2])
    model.addConstr(x[0] + x[1] == 0)
    model.setObjective(-x[0])
    model.Params.WorkLimit = EFFORT
    log = logged(model, tmp_path)
    assert "continuous relaxation of the model is unbounded along a direction that breaks its SOS" in log
    assert model.Status == QLX.OPTIMAL and model.ObjVal == 0


def test_soft_mem_limit_bounds_scip(model, tmp_path):
    """SoftMemLimit is SCIP's memory limit: reached, the run ends MEM_LIMIT
    and the log names the limit."""
    build_sos2(model, sos2_model(107), pad=70)
    model.Params.SoftMemLimit = 0.001
    model.Params.WorkLimit = EFFORT
    log = logged(model, tmp_path)
    assert model.Status == QLX.MEM_LIMIT
    assert "SCIP's search reached its memory limit of 1 MB (SoftMemLimit)" in log


@pytest.mark.parametrize("seed", range(80))
def test_sos2_models_match_their_pieces(model, seed):
    """Seed 76 was UNBOUNDED with SCIP's point of 1e20 that breaks a row
    (its pieces: two infeasible, one that HiGHS does not settle)."""
    spec = sos2_model(seed)
    ref = sos2_pieces_reference(spec)
    build_sos2(model, spec)
    model.Params.WorkLimit = EFFORT
    model.optimize()
    if model.Status == QLX.UNBOUNDED:
        assert ref == QLX.UNBOUNDED
    elif model.Status == QLX.INFEASIBLE:
        assert ref == QLX.INFEASIBLE
    elif model.Status == QLX.INF_OR_UNBD:
        assert ref in (QLX.UNBOUNDED, QLX.INFEASIBLE, None)
    else:
        assert ref not in (QLX.UNBOUNDED, QLX.INFEASIBLE)


# ---- the generator ----------------------------------------------------------------

HUGE = (1e19, 1e20, 1e25, 1e30)


def random_model(seed):
    """Continuous models of a few columns: box, free and huge finite bounds,
    rows met by a random point or contradicted by a combination of them, a
    linear or convex quadratic objective, a ball row (QCP), a free column w
    that only the objective has. Columns without a box get a huge bound
    where the case has them, so that those models are bounded."""
    rng = np.random.default_rng(seed)
    n, k = int(rng.integers(2, 6)), int(rng.integers(1, 5))
    kind = ("LP", "QP", "QCP")[seed % 3]
    huge = bool(rng.random() < 0.4)
    big = float(rng.choice(HUGE))
    lo = np.where(rng.random(n) < 0.5, -5.0, -INF)
    hi = np.where(rng.random(n) < 0.5, 5.0, INF)
    if huge:
        lo[lo == -INF] = -big
        hi[hi == INF] = big
    A = rng.normal(size=(k, n)) * (rng.random((k, n)) < 0.8)
    x0 = rng.uniform(-3, 3, size=n)
    # (Products by exact_product: the same bits whatever BLAS kernel the
    # processor has, so that clarabel settles every seed on every machine.)
    b = exact_product(A, x0) + rng.uniform(0, 1, size=k)
    if rng.random() < 0.3:  # contradict a combination of the rows
        y = rng.random(k)
        A = np.vstack([A, -exact_product(y, A)])
        b = np.append(b, -exact_product(y, b) - 1 - rng.random())
    c = rng.normal(size=n)
    q = rng.uniform(0, 2, size=n) * (rng.random(n) < 0.6) if kind == "QP" else np.zeros(n)
    ball = (rng.normal(size=n), float(rng.uniform(0.5, 3) if rng.random() < 0.7 else -1)) if kind == "QCP" else None
    if ball and ball[1] < 0:  # a ball that the rows' point may miss
        ball = (x0 + 4 + rng.random(n), 1.0)
    w = float(rng.choice([-1, 1])) if rng.random() < 0.3 else 0.0
    return dict(n=n, lo=lo, hi=hi, A=A, b=b, c=c, q=q, ball=ball, w=w, huge=huge)


def build(m, d):
    x = m.addMVar(d["n"], lb=d["lo"], ub=d["hi"])
    m.addConstr(d["A"] @ x <= d["b"])
    obj = d["c"] @ x + (x @ np.diag(d["q"]) @ x if d["q"].any() else 0)
    if d["ball"]:
        centre, r = d["ball"]
        m.addConstr((x - centre) @ (x - centre) <= r * r)
    if d["w"]:
        obj = obj + d["w"] * m.addVar(lb=-INF)
    m.setObjective(obj)
    return x


def clarabel_answer(d, objective=True):
    """clarabel on the model without its huge bounds and without w: the
    status ("optimal", "infeasible", "unbounded" or None) and the optimum."""
    clarabel = pytest.importorskip("clarabel")
    n = d["n"]
    rows, rhs = [d["A"]], [d["b"]]
    for j in range(n):
        e = np.zeros(n)
        if -INF < d["lo"][j] and abs(d["lo"][j]) < 1e19:
            e[j] = -1
            rows.append(e[None, :].copy()), rhs.append([-d["lo"][j]])
        e = np.zeros(n)
        if d["hi"][j] < INF and abs(d["hi"][j]) < 1e19:
            e[j] = 1
            rows.append(e[None, :].copy()), rhs.append([d["hi"][j]])
    A = np.vstack(rows)
    b = np.concatenate([np.atleast_1d(r) for r in rhs])
    cones = [clarabel.NonnegativeConeT(A.shape[0])]
    if d["ball"]:
        centre, r = d["ball"]
        A = np.vstack([A, np.zeros((1, n)), -np.eye(n)])
        b = np.concatenate([b, [r], -centre])
        cones.append(clarabel.SecondOrderConeT(n + 1))
    P = sp.csc_matrix(np.diag(2 * d["q"]) if objective else np.zeros((n, n)))
    c = d["c"] if objective else np.zeros(n)
    s = clarabel.DefaultSettings()
    s.verbose = False
    sol = clarabel.DefaultSolver(P, c, sp.csc_matrix(A), b, cones, s).solve()
    status = str(sol.status)
    if status == "Solved":
        return "optimal", sol.obj_val, np.array(sol.x)
    if status == "PrimalInfeasible":
        return "infeasible", None, None
    if status == "DualInfeasible":
        return "unbounded", None, None
    return None, None, None


def reference(d):
    """What the model is, as far as clarabel proves it: "infeasible",
    "unbounded", ("optimal", value), "bounded" (a point, and an optimum at
    the huge bounds) or None."""
    status, obj, x = clarabel_answer(d)
    if status == "infeasible":
        return "infeasible"
    if status is None:
        return None
    if d["w"]:
        return "unbounded"
    if status == "unbounded":
        return "bounded" if d["huge"] else "unbounded"
    if np.all(x >= d["lo"] - 1e-6) and np.all(x <= d["hi"] + 1e-6):
        return ("optimal", obj)
    return "bounded"


@pytest.mark.parametrize("seed", range(90))
def test_random_models_claim_no_more_than_clarabel_proves(model, engine, seed):
    d = random_model(seed)
    ref = reference(d)
    assert ref is not None, "clarabel settles nothing here"
    build(model, d)
    model.Params.WorkLimit = EFFORT
    model.optimize()
    st = model.Status
    assert st != QLX.WORK_LIMIT
    if st == QLX.OPTIMAL:
        assert isinstance(ref, tuple) or ref == "bounded"
        if isinstance(ref, tuple):
            assert model.ObjVal == pytest.approx(ref[1], rel=1e-6, abs=1e-6)
    elif st == QLX.INFEASIBLE:
        assert ref == "infeasible"
    elif st == QLX.UNBOUNDED:
        assert ref == "unbounded"
    elif st == QLX.INF_OR_UNBD:
        assert ref in ("infeasible", "unbounded")
    elif st == QLX.SUBOPTIMAL:
        assert ref != "infeasible"
    else:
        assert st == QLX.NUMERIC
        # Nothing claimed; only models with huge bounds are left so.
        assert d["huge"]


def near_unbounded_qp(seed, slope):
    """A concave maximisation (or the convex minimisation, at random) whose
    Hessian has an exact null direction r: rows with a'r <= 0 and bounds
    that leave r free, and a cost whose part along r is `slope` times |c|
    (0: the optimum lies on a flat face along r). Returns the model's data
    and the arguments clarabel takes."""
    rng = np.random.default_rng(seed)
    n = int(rng.integers(3, 7))
    B, _ = np.linalg.qr(rng.normal(size=(n, n)))
    r = B[:, 0]
    lam = rng.uniform(0.5, 5.0, size=n)
    lam[0] = 0.0
    Q = (B * lam) @ B.T
    c = Q @ rng.normal(size=n) * rng.uniform(0.5, 3)
    c = c - (c @ r) * r + slope * np.linalg.norm(c) * r
    rows = []
    for _ in range(int(rng.integers(0, 3))):
        a = rng.normal(size=n)
        a -= (a @ r + rng.uniform(0, 1)) * r
        rows.append((a, float(abs(rng.normal()) * 3 + 1)))
    lb = np.where(r > 0, rng.uniform(-3, 0, n), -np.inf)
    ub = np.where(r < 0, rng.uniform(0, 3, n), np.inf)
    return dict(n=n, Q=Q, c=c, rows=rows, lb=lb, ub=ub, maximize=bool(rng.integers(0, 2)))


def build_near_unbounded(m, d):
    x = m.addMVar(d["n"], lb=np.where(np.isfinite(d["lb"]), d["lb"], -INF),
                  ub=np.where(np.isfinite(d["ub"]), d["ub"], INF))
    for a, b in d["rows"]:
        m.addConstr(a @ x <= b)
    obj = d["c"] @ x - 0.5 * (x @ d["Q"] @ x)
    if d["maximize"]:
        m.setObjective(obj, QLX.MAXIMIZE)
    else:
        m.setObjective(-obj, QLX.MINIMIZE)


def clarabel_max(d):
    """clarabel's status and optimum of max c'x - x'Qx/2 over the model."""
    import clarabel
    n = d["n"]
    A = [a for a, _ in d["rows"]] + [np.eye(n)[j] for j in range(n) if np.isfinite(d["ub"][j])] + \
        [-np.eye(n)[j] for j in range(n) if np.isfinite(d["lb"][j])]
    b = [b for _, b in d["rows"]] + [d["ub"][j] for j in range(n) if np.isfinite(d["ub"][j])] + \
        [-d["lb"][j] for j in range(n) if np.isfinite(d["lb"][j])]
    settings = clarabel.DefaultSettings()
    settings.verbose = False
    sol = clarabel.DefaultSolver(sp.csc_matrix(np.triu(d["Q"])), -d["c"], sp.csc_matrix(np.array(A)),
                                 np.array(b, dtype=float), [clarabel.NonnegativeConeT(len(b))], settings).solve()
    return str(sol.status), -sol.obj_val


def test_objective_rising_along_a_null_direction_is_never_optimal(engine, env):
    # A slope of 3e-7 to 1e-3 of |c| along r: HiGHS's QP solver called
    # some of these OPTIMAL (its dual residual within the tolerance), the
    # check now finds the ray from the point and the answer is UNBOUNDED.
    # Without the slope (a flat optimal face along r) the optimum stands.
    bad = []
    for seed in range(30):
        slope = 10 ** np.random.default_rng(1000 + seed).uniform(-6.5, -3)
        for s in (slope, 0.0):
            d = near_unbounded_qp(seed, s)
            with rz.Model(env=env) as m:
                build_near_unbounded(m, d)
                m.Params.WorkLimit = EFFORT
                m.optimize()
                sign = 1 if d["maximize"] else -1
                if s > 0:
                    if m.Status not in (QLX.UNBOUNDED, QLX.INF_OR_UNBD):
                        bad.append((seed, s, m.Status, m.ObjVal if m.SolCount else None))
                    continue
                status, want = clarabel_max(d)
                if status == "Solved" and (m.Status != QLX.OPTIMAL or
                                           abs(sign * m.ObjVal - want) > 1e-6 * max(1, abs(want))):
                    bad.append((seed, 0, m.Status, m.ObjVal if m.SolCount else None, want))
    assert not bad


def degenerate_qp(seed):
    """A convex QP whose optimal face runs far out: a Hessian null (or all
    but null) along r, a cost without part along r, and rows nearly
    parallel to r (a part of 1e-12 to 1e-8 along it, coefficients up to
    1e5): equalities, or slabs of two nearly parallel rows."""
    rng = np.random.default_rng(seed)
    n = int(rng.integers(3, 10))
    B, _ = np.linalg.qr(rng.normal(size=(n, n)))
    r = B[:, 0]
    lam = rng.uniform(0.2, 5.0, size=n)
    lam[0] = 0.0 if rng.random() < 0.5 else 10 ** rng.uniform(-13, -9)
    Q = (B * lam) @ B.T
    c = Q @ rng.normal(size=n)
    c -= (c @ r) * r
    rows = []
    for _ in range(int(rng.integers(1, 4))):
        a = rng.normal(size=n)
        a = (a - (a @ r) * r + 10 ** rng.uniform(-12, -8) * rng.choice([1, -1]) * r) * 10 ** rng.uniform(0, 5)
        b = float(rng.normal())
        if rng.random() < 0.5:
            rows.append((a, "=", b))
        else:
            w = 10 ** rng.uniform(-3, 1)
            a2 = a + 10 ** rng.uniform(-11, -8) * np.linalg.norm(a) * rng.normal(size=n)
            rows += [(a, "<", b + w), (a2, ">", b - w * rng.random())]
    return dict(n=n, Q=Q, c=c, rows=rows)


def breach(d, X, tol=1e-6):
    """The worst row's violation over what the answer check allows it: the
    tolerance times the largest of 1, the side and the row's largest term
    with the columns capped at the model's point size (here its largest
    side: the columns are free)."""
    cap = max([1.0] + [abs(b) for _, _, b in d["rows"]])
    worst = 0.0
    for a, s, b in d["rows"]:
        act = a @ X
        v = max(0.0, act - b) if s == "<" else max(0.0, b - act) if s == ">" else abs(act - b)
        worst = max(worst, v / (tol * max(1.0, abs(b), max(abs(a) * np.minimum(abs(X), cap)))))
    return worst


def test_points_of_unproven_answers_hold_the_rows_as_optimal_ones_do(engine, env):
    # The engines stop on such models short of a proof (SUBOPTIMAL far out
    # on the face, or at an iteration limit): whatever point is reported
    # holds every row within FeasibilityTol as the answer check scales it,
    # the same for OPTIMAL, SUBOPTIMAL and the limits.
    bad, unproven = [], 0
    for seed in range(40):
        d = degenerate_qp(seed)
        for limit in (None, 3):
            with rz.Model(env=env) as m:
                x = m.addMVar(d["n"], lb=-INF)
                for a, s, b in d["rows"]:
                    e = a @ x
                    m.addConstr(e <= b if s == "<" else e >= b if s == ">" else e == b)
                m.setObjective(d["c"] @ x + 0.5 * (x @ d["Q"] @ x))
                m.Params.WorkLimit = EFFORT
                if limit:
                    m.Params.IterationLimit = limit
                    m.Params.BarIterLimit = limit
                m.optimize()
                if m.SolCount == 0:
                    continue
                unproven += m.Status != QLX.OPTIMAL
                if breach(d, np.array(x.X)) > 1:
                    bad.append((seed, limit, m.Status, breach(d, np.array(x.X))))
    assert not bad
    assert unproven > 0
