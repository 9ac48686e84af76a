"""Random continuous convex models (convex_models.py) against clarabel, and the
small models that once came back wrong, as a table: the status, the optimum,
the point on the user's rows, and the duals' KKT conditions."""
import numpy as np
import pytest

import razidezu as rz
from razidezu import QLX

import convex_models as cm
import engine_models as em

pytest.importorskip("clarabel")
pytest.importorskip("pyscipopt")

INF = QLX.INFINITY

# What the conic engine does not settle yet (none of these cases): an optimum
# it leaves unproven (SUBOPTIMAL or NUMERIC, never a wrong OPTIMAL).
CONIC_SHORT = set()


@pytest.fixture(autouse=True, params=["QOCO", "Ipopt"])
def engine(request, run_on):
    """Every test on both engines of these models: the conic engine, and
    Ipopt with the conic solver hidden."""
    run_on.use(request.param)
    return request.param


CASES = cm.cases(6 * len(cm.CLASSES)) + [cm.random_case(8, "linear_rows"), cm.random_case(16, "scaled")]


def solve(m, case):
    """Solved without a time limit: each model takes a fraction of a second,
    and the engines' own caps (Ipopt's iterations, the node cap of the
    search after it) end a run that would not settle."""
    cm.build(m, case)
    m.Params.QCPDual = 1
    m.optimize()


@pytest.mark.parametrize("case", CASES, ids=lambda c: c.name)
def test_random_models_match_clarabel(model, case, engine):
    # clarabel settles two of the cases (large_sparse-2, rotated_cones-4)
    # only to 1e-8, still far within what the checks ask (1e-6).
    ref = cm.reference(case, settle=False) or cm.reference(case, tol=1e-8)
    solve(model, case)
    if engine == "QOCO" and case.name in CONIC_SHORT:
        assert model.Status != QLX.OPTIMAL or model.ObjVal == pytest.approx(ref.obj, rel=1e-6, abs=1e-6)
        pytest.xfail("not settled by the conic engine yet")
    cm.check(model, case, ref)


@pytest.mark.parametrize("seed", [53, 99, 122, 188, 124, 546])
def test_rows_scaled_by_powers_of_ten(model, seed):
    """Rows and objective multiplied by powers of ten (portfolios, cones,
    rotated cones, sparse ellipsoids): the conic solver stalled at a
    reduced accuracy (NUMERIC) or left duals that polishing could not mend
    (SUBOPTIMAL). Solved again with the rows divided by their largest
    coefficients, the first four are proven; the last two only by the next
    engine, Ipopt, to which the conic engine now hands what it cannot
    prove."""
    case = cm.random_case(seed, "scaled")
    # clarabel settles two of the cases (large_sparse-2, rotated_cones-4)
    # only to 1e-8, still far within what the checks ask (1e-6).
    ref = cm.reference(case, settle=False) or cm.reference(case, tol=1e-8)
    solve(model, case)
    cm.check(model, case, ref)


def test_the_checks_catch_wrong_answers(model):
    """A feasible point that is not optimal, and an optimum with one dual's sign
    turned, are both refused: the helper never passes a wrong OPTIMAL."""
    case = cm.random_case(1, "dense_ellipsoids")
    # clarabel settles two of the cases (large_sparse-2, rotated_cones-4)
    # only to 1e-8, still far within what the checks ask (1e-6).
    ref = cm.reference(case, settle=False) or cm.reference(case, tol=1e-8)
    solve(model, case)
    cm.check(model, case, ref)

    class Wrong:
        def __init__(self, m, **attrs):
            self.m, self.attrs = m, attrs

        def __getattr__(self, name):
            return self.attrs.get(name, getattr(self.m, name))

        def getAttr(self, name, elems):
            if name in self.attrs:
                return self.attrs[name]
            return self.m.getAttr(name, elems)

    with pytest.raises(AssertionError, match="ObjVal"):
        cm.check(Wrong(model, ObjVal=model.ObjVal + 1e-4 * max(1, abs(ref.obj))), case, ref)
    qcpi = list(model.getAttr("QCPi", model.getQConstrs()))
    k = int(np.argmax(np.abs(qcpi)))
    qcpi[k] = -qcpi[k]
    with pytest.raises(AssertionError):
        cm.check(Wrong(model, QCPi=qcpi), case, ref)
    with pytest.raises(AssertionError, match="status"):
        cm.check(Wrong(model, Status=QLX.OPTIMAL), case, cm.Reference(QLX.INFEASIBLE))


# ---- the table of repros --------------------------------------------------------------------

def psd(P, a, rhs):
    return cm.QRow("psd", P=np.array(P, float), a=np.array(a, float), rhs=rhs)


def dense_psd_rows():
    """Two dense PSD rows with columns in common, the first inactive at the
    optimum: the second row's gradient lost the columns of the first, and the
    interior point stopped at a feasible point that is not optimal
    (-2.2727342)."""
    P1 = [[2.5, 2, 2], [2, 3, 1], [2, 1, 2]]
    P2 = [[2.5, 3, -2], [3, 4.5, -3.5], [-2, -3.5, 3]]
    case = cm.Case("dense_psd_rows", np.array([-2.0, -1, -4]), np.array([2.0, 4, 3]), np.array([-3.0, 0, 1]),
                   np.array([[1.5, 0, .5], [0, 1, 2], [.5, 2, 4.5]]), A=np.zeros((0, 3)), b=np.zeros(0),
                   qrows=[psd(P1, [1, 1, 0], 38), psd(P2, [0, 0, 2], 16)])
    return case, -2.3868787


def duals_with_an_inactive_row():
    """A >= row and two quadratic rows over the same two columns, the first
    inactive: its multiplier must be 0 and the others the KKT ones."""
    case = cm.Case("duals_with_an_inactive_row", np.full(2, -INF), np.full(2, INF), np.array([1.0, 2.0]),
                   A=np.array([[1.0, 1.0]]), senses=">", b=np.array([0.5]),
                   qrows=[psd(np.eye(2), [-2, 1], 7.75), psd(np.eye(2), [0, 0], 4)])
    return case, None


def free_columns_two_ellipsoids():
    """Three free columns and two full-rank ellipsoids: no convergence in
    1000 iterations, then a branch-and-bound that never ended."""
    P1 = np.array([[2.0, 0.5, 0.3], [0.5, 1.5, -0.4], [0.3, -0.4, 1.0]])
    P2 = np.array([[1.0, -0.3, 0.2], [-0.3, 2.0, 0.6], [0.2, 0.6, 1.8]])
    centre = np.array([0.5, -0.3, 0.2])
    case = cm.Case("free_columns_two_ellipsoids", np.full(3, -INF), np.full(3, INF), np.array([1.0, -1.0, 0.5]),
                   A=np.zeros((0, 3)), b=np.zeros(0),
                   qrows=[psd(P2, -2 * P2 @ centre, 6.0 - centre @ P2 @ centre), psd(P1, [0, 0, 0], 1.0)])
    return case, None


def ellipse_ball_and_row():
    """Two columns, an ellipse, a ball at 0 and a row: the interior point's
    restoration failed and SCIP's answer came without duals."""
    P = np.array([[2.0, 0.5], [0.5, 1.0]])
    centre = np.array([0.5, -0.3])
    case = cm.Case("ellipse_ball_and_row", np.full(2, -INF), np.array([1.5, INF]), np.array([-1.0, 0.6]),
                   A=np.array([[1.0, 1.0]]), senses=">", b=np.array([0.2]),
                   qrows=[psd(P, -2 * P @ centre, 1.5 - centre @ P @ centre), psd(np.eye(2), [0, 0], 1.2)])
    return case, None


def generated(cls, seed, why):
    def make():
        return cm.random_case(seed, cls), None
    make.__name__, make.__doc__ = "%s_%d" % (cls, seed), why
    return make


REPROS = [dense_psd_rows, duals_with_an_inactive_row, free_columns_two_ellipsoids, ellipse_ball_and_row,
          # Ipopt's optima, right only to its tolerance: duals' stationarity
          # 2.2e-6 and 3.5e-6 with cones near their apex, and an objective
          # 1.2e-6 off with a cone at its apex, where the perspective form
          # moves the optimum by about its eps.
          generated("cones", 491, "Cones near their apex: stationarity 2.2e-6."),
          generated("cones", 1026, "Cones near their apex: stationarity 3.5e-6."),
          generated("scaled", 1031, "A cone at its apex: the objective 1.2e-6 off.")]


@pytest.mark.parametrize("make", REPROS, ids=lambda f: f.__name__)
def test_repros(model, make):
    case, known = make()
    ref = cm.reference(case)
    if known is not None:
        assert ref.obj == pytest.approx(known, rel=1e-7)
    solve(model, case)
    cm.check(model, case, ref)


@pytest.mark.parametrize("cls", ["infeasible", "unbounded"])
def test_infeasible_and_unbounded_models_are_proven(env, cls):
    """Every infeasible and unbounded model of a slice of the generator gets
    its status proven (a ray without a point of the model: INF_OR_UNBD),
    never a wrong one and never a limit: on the Ipopt path by a phase-1
    problem whose multipliers give a Lagrangian bound, and a recession ray
    from an LP, each checked on the model."""
    wrong = []
    for seed in range(20, 40):
        case = cm.random_case(seed, cls)
        with rz.Model(env=env) as m:
            solve(m, case)
            want = cm.reference(case, settle=False).status
            if m.Status != want and not (cls == "unbounded" and m.Status == QLX.INF_OR_UNBD):
                wrong.append((case.name, m.Status))
    assert wrong == []


def ellipsoids_the_conic_solver_runs_out_along(seed):
    """Sparse ellipsoids with a direction of unboundedness that the conic
    solver runs out along without reporting it (it ended SUBOPTIMAL): the
    recession LP of the interior-point path proves it on both engines."""
    def build(m):
        case = cm.random_case(seed, "sparse_ellipsoids")
        assert cm.reference(case).status == QLX.UNBOUNDED
        cm.build(m, case)
    build.__name__ = "sparse_ellipsoids_%d_run_out_along" % seed
    return build


def cone_outside_its_bound(m):
    """A cone whose bound t <= 1 keeps x0 below 1, and a row x0 >= 2: the
    cone enters the Lagrangian bound by its linearisation."""
    x, t, w = m.addMVar(2, lb=-INF), m.addVar(ub=1), m.addVar(lb=-INF)
    m.addConstr(x @ x <= t * t)
    m.addConstr(x[0] >= 2)
    m.setObjective(w)


def disjoint_ellipsoids_ten_columns(m):
    """Three pairwise disjoint ellipsoids in 10 free columns: 20 s to
    TIME_LIMIT once."""
    x = m.addMVar(10, lb=-INF)
    for k, c in enumerate([0.0, 5.0, -5.0]):
        m.addConstr((x - c) @ (x - c) + 0.1 * k * x[0] * x[0] <= 4)
    m.setObjective(x.sum())


def rows_without_a_common_point(m):
    """The linear rows alone have no point, whatever the quadratic row."""
    x = m.addMVar(3, lb=-INF)
    m.addConstr(x @ x <= 1)
    m.addConstr(x[0] + x[1] >= 3)
    m.addConstr(x[0] + x[1] <= 2)
    m.setObjective(x[2])


def ray_from_a_feasible_point(m):
    """Maximising y - x over the inside of a parabola: the ray (0, 1)."""
    x, y = m.addVar(lb=-INF), m.addVar(lb=-INF)
    m.addConstr(x * x <= y)
    m.setObjective(y - x, QLX.MAXIMIZE)


def cone_turning_with_its_bounds(cls, seed):
    """Unbounded along a direction in which a cone's operands move with its
    bounds (no ray of the recession LP, which holds them fixed). The
    interior point's iterates run out along it (176), or stop far out at
    a point off the rows (135: the iteration limit; 834, 907: diverging,
    an evaluation error), where SCIP's search ended at the time limit or
    its node cap: the cutting-plane recession LP finds the ray."""
    def build(m):
        case = cm.random_case(seed, cls)
        assert cm.reference(case).status == QLX.UNBOUNDED
        cm.build(m, case)
    build.__name__ = "%s_%d_turning_with_its_bounds" % (cls, seed)
    return build


@pytest.mark.parametrize("build, want", [
    (cone_turning_with_its_bounds("rotated_cones", 176), QLX.UNBOUNDED),
    (cone_turning_with_its_bounds("rotated_cones", 135), QLX.UNBOUNDED),
    (cone_turning_with_its_bounds("rotated_cones", 834), QLX.UNBOUNDED),
    (cone_turning_with_its_bounds("cones", 907), QLX.UNBOUNDED),
    (ellipsoids_the_conic_solver_runs_out_along(512), QLX.UNBOUNDED),
    (ellipsoids_the_conic_solver_runs_out_along(1006), QLX.UNBOUNDED),
    (cone_outside_its_bound, QLX.INFEASIBLE),
    (disjoint_ellipsoids_ten_columns, QLX.INFEASIBLE),
    (rows_without_a_common_point, QLX.INFEASIBLE),
    (ray_from_a_feasible_point, QLX.UNBOUNDED),
], ids=lambda v: getattr(v, "__name__", ""))
def test_certificates(model, build, want):
    build(model)
    model.optimize()
    assert model.Status == want
    assert model.NodeCount == 0  # proven without a branch-and-bound


@pytest.mark.parametrize("cls,seed", [("cones", 31), ("cones", 35), ("sparse_ellipsoids", 75)])
def test_unbounded_models_are_never_optimal(model, cls, seed):
    """Unbounded models on which the interior point diverges. Cones: SCIP's
    branch-and-bound then ended "optimal" near its infinity (-1.7e19) at a
    point far off the rows, which was reported OPTIMAL. Sparse ellipsoids:
    the conic solver's far-out point broke a row, the row moved inward made
    the program infeasible, and that program's certificate was reported as
    the model's INFEASIBLE."""
    case = cm.random_case(seed, cls)
    assert cm.reference(case).status == QLX.UNBOUNDED
    solve(model, case)
    # A point kept as SUBOPTIMAL claims nothing either.
    assert model.Status in (QLX.UNBOUNDED, QLX.INF_OR_UNBD, QLX.NUMERIC, QLX.SUBOPTIMAL)


def test_unbounded_along_no_ray_is_never_optimal(env):
    """Minimising -x over x^2 <= y is unbounded along no ray; SCIP's search
    after the interior point ended "optimal" at x = 1e10 with y at its own
    infinity (1e20), which was reported OPTIMAL at -1e10. The curve
    (t, t^2) from a point of the model proves it UNBOUNDED; along
    x^2 <= y, y^2 <= w (ipopt_no_ray), which needs w = t^4, nothing is
    proven, and nothing false is claimed either."""
    with rz.Model(env=env) as m:
        x, y = m.addVar(lb=-QLX.INFINITY), m.addVar(lb=-QLX.INFINITY)
        m.addConstr(x * x <= y)
        m.setObjective(-x)
        m.optimize()
        assert m.Status == QLX.UNBOUNDED
    with em.ipopt_no_ray(env) as m:
        m.optimize()
        assert m.Status in (QLX.SUBOPTIMAL, QLX.NUMERIC, QLX.INF_OR_UNBD)


def test_search_after_the_interior_point_is_bounded(env):
    """An unbounded cone in 50 free columns whose ray the interior point's
    recession LP does not look for: SCIP's branch-and-bound, which cannot
    settle it, would branch without end on unbounded columns (memory
    growing; disjoint ellipsoids did so before their proof) where no
    TimeLimit stops it. It ends at its node cap, claiming nothing false."""
    with em.ipopt_fallback(env, n=50) as m:
        m.optimize()
        assert m.Status in (QLX.UNBOUNDED, QLX.INF_OR_UNBD, QLX.NUMERIC, QLX.SUBOPTIMAL)
        assert m.NodeCount <= 1000
