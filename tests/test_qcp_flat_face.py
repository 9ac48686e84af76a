"""Convex QCQPs whose optimal face is flat: a load factor lam maximised
over stresses in unit discs that balance it (E s = lam f, fewer rows than
stress columns). At the largest lam only the discs of the collapse are
at their rims; the others' stresses may move along the rows' null space,
so most columns have no curvature on the face and the Newton step of the
optimality conditions over the active rows is singular. The answers are
compared with clarabel's, on the conic engine and with it hidden (Ipopt),
and their duals must meet the optimality conditions: the engines prove
such answers by multipliers fitted at their point where their own duals
fall short."""
import re

import numpy as np
import pytest
import scipy.sparse as sp

import razidezu as rz
from razidezu import QLX
from model_helpers import LIB, SCIP_ERROR, fit_at, scip_call_fails

clarabel = pytest.importorskip("clarabel")

INF = QLX.INFINITY


def limit_load(m, seed, discs=150, rows=200, cap=None, sense=QLX.MAXIMIZE):
    """The seeded model in m (lam last, at most `cap` times clarabel's
    optimum when given); returns clarabel's optimum of it in m's sense."""
    rng = np.random.default_rng(seed)
    n = 2 * discs
    E = sp.random(rows, n, density=4.0 / n, random_state=rng,
                  data_rvs=lambda k: rng.choice([-1.0, 1.0], k)).tolil()
    for i in range(rows):
        E[i, rng.integers(n)] = 1.0
    f = np.zeros(rows)
    f[rng.choice(rows, 3, replace=False)] = rng.uniform(0.5, 1.5, 3)
    M = sp.hstack([E.tocsr(), sp.csr_matrix(-f[:, None])]).tocsr()

    def clarabel_max(ub):
        A = [M, sp.csr_matrix(([1.0], ([0], [n])), shape=(1, n + 1))]
        b = [np.zeros(rows), [ub]]
        cones = [clarabel.ZeroConeT(rows), clarabel.NonnegativeConeT(1)]
        for k in range(discs):
            A.append(sp.csr_matrix(([-1.0, -1.0], ([1, 2], [2 * k, 2 * k + 1])), shape=(3, n + 1)))
            b.append([1.0, 0.0, 0.0])
            cones.append(clarabel.SecondOrderConeT(3))
        settings = clarabel.DefaultSettings()
        settings.verbose = False
        settings.tol_gap_abs = settings.tol_gap_rel = settings.tol_feas = 1e-10
        q = np.zeros(n + 1)
        q[n] = -1.0
        sol = clarabel.DefaultSolver(sp.csc_matrix((n + 1, n + 1)), q, sp.csc_matrix(sp.vstack(A)),
                                     np.concatenate(b), cones, settings).solve()
        assert str(sol.status) in ("Solved", "AlmostSolved")
        return -sol.obj_val

    want = clarabel_max(1e6)
    ub = INF
    if cap is not None:
        ub = cap * want
        want = clarabel_max(ub)
    x = m.addVars(n + 1, lb=-INF)
    x[n].UB = ub
    for i in range(rows):
        lo, hi = M.indptr[i], M.indptr[i + 1]
        m.addConstr(rz.LinExpr(M.data[lo:hi].tolist(), [x[j] for j in M.indices[lo:hi]]) == 0)
    for k in range(discs):
        m.addConstr(x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1] <= 1)
    m.setObjective(x[n] if sense == QLX.MAXIMIZE else -x[n], sense)
    return want if sense == QLX.MAXIMIZE else -want


def assert_optimality_conditions(m, gap=1e-6):
    """Stationarity g - A'Pi - sum QCPi grad q(x) - RC = 0 column by column
    (1e-5 of the column's terms), every multiplier of the sign its side
    allows (the LP path's: minimising, >= 0 on a lower side; 1e-5 of the
    gradient's size the other way), and the complementarity sum of
    |multiplier| times its side's distance within `gap` of the objective."""
    xs, cons, qcons = m.getVars(), m.getConstrs(), m.getQConstrs()
    x = np.array(m.getAttr("X", xs))
    rc = np.array(m.getAttr("RC", xs))
    pi = np.array(m.getAttr("Pi", cons))
    qcpi = np.array(m.getAttr("QCPi", qcons))
    flip = 1.0 if m.ModelSense == QLX.MINIMIZE else -1.0
    g = np.zeros(len(xs))
    obj = m.getObjective()
    for k in range(obj.size()):
        g[obj.getVar(k).index] += obj.getCoeff(k)
    A = m.getA().tocsr()
    resid = g - A.T @ pi - rc
    scale = np.maximum(1.0, np.abs(g))
    scale = np.maximum(scale, abs(A).T @ np.abs(pi))
    compl = 0.0
    for qc, y in zip(qcons, qcpi):
        row = m.getQCRow(qc)
        grad = np.zeros(len(xs))
        for k in range(row.size()):
            i, j, v = row.getVar1(k).index, row.getVar2(k).index, row.getCoeff(k)
            grad[i] += v * x[j]
            grad[j] += v * x[i]
        resid -= y * grad
        scale = np.maximum(scale, np.abs(y * grad))
        assert qc.QCSense == "<" and flip * y <= 1e-5
        compl += abs(y) * abs(qc.QCRHS - row.getValue())
    assert np.max(np.abs(resid) / scale) <= 1e-5
    # A multiplier on a side that is infinite counts as a sign violation,
    # held as the answer check holds it: to 1e-5 of the gradient's size.
    sign = 0.0
    for v, d in zip(xs, flip * rc):
        if d > 0:
            if v.LB > -1e100:
                compl += d * abs(v.X - v.LB)
            else:
                sign = max(sign, d)
        elif d < 0:
            if v.UB < 1e100:
                compl += -d * abs(v.UB - v.X)
            else:
                sign = max(sign, -d)
    assert sign <= 1e-5 * max(1.0, np.abs(g).max())
    act = A @ x
    compl += np.sum(np.abs(pi) * np.abs(act - np.array(m.getAttr("RHS", cons))))
    assert compl <= gap * max(1.0, abs(m.ObjVal))


@pytest.mark.parametrize("conic", [True, False], ids=["qoco", "no-qoco"])
@pytest.mark.parametrize("seed, cap, sense", [
    (0, None, QLX.MAXIMIZE), (1, None, QLX.MAXIMIZE), (2, None, QLX.MAXIMIZE), (3, None, QLX.MINIMIZE),
    (4, 0.8, QLX.MAXIMIZE), (5, 0.8, QLX.MINIMIZE),
], ids=lambda v: str(v))
def test_flat_face_optimum_and_duals(model, run_on, conic, seed, cap, sense):
    """OPTIMAL at clarabel's optimum with duals that meet the conditions,
    on the conic engine and on Ipopt; lam capped below its largest value
    (cap) leaves more discs slack and lam's bound active (its RC)."""
    if not conic:
        run_on.hide("qoco")
    want = limit_load(model, seed, cap=cap, sense=sense)
    model.Params.QCPDual = 1
    model.optimize()
    assert model.Status == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(want, rel=1e-6, abs=1e-6)
    assert_optimality_conditions(model)


# A unit ball u^2 + v^2 <= 1 beside the structure, with a cost on u far
# below the tolerance: the conic solver stops with u short of the rim by
# more than polishing's active-side tolerance (u's multiplier, the cost's
# size, times that slack is within the solver's tolerance), so polishing
# holds no side for the ball, and its Newton steps, unbounded along u (or,
# with the ball taken in after the first, along its tangent, where the
# multiplier guessed for it gives no curvature), leave the model and are
# refused: the solver's own duals stand, in line with the flat face's rows
# only to about the square root of its tolerance.
BALL_COST = 1e-9


def optimize_logged(m, tmp_path):
    """m optimized with its log to a file; returns the log's text."""
    log = tmp_path / "run.log"
    m.Params.OutputFlag = 1
    m.Params.LogToConsole = 0
    m.Params.LogFile = str(log)
    m.optimize()
    return log.read_text()


@pytest.mark.parametrize("conv", [None, 1e-8], ids=["default", "conv1e-8"])
def test_conic_point_proven_by_fitted_multipliers(env, tmp_path, conv):
    """The flat face with the ball beside it: the conic engine proves
    nothing of its own at its point (in the release build its duals fall
    short by 5.1e-5; under the sanitizers its answer is left unproven by
    another of its checks, which the log does not word), and multipliers
    fitted at that point prove it: the conic engine's answer, OPTIMAL at
    clarabel's optimum (the ball's cost at u = 1 added), with duals that
    meet the conditions. At BarQCPConvTol 1e-8 the fit is held to that
    finer gap: the point is still proven by the fit, its complementarity
    sum within 1e-8 of the objective."""
    with rz.Model(env=env) as m:
        if conv is not None:
            m.Params.BarQCPConvTol = conv
        want = limit_load(m, 12)
        m.update()
        lam = m.getObjective()
        u, v = m.addVar(lb=-INF), m.addVar(lb=-INF)
        m.addConstr(u * u + v * v <= 1)
        m.setObjective(lam + BALL_COST * u, QLX.MAXIMIZE)
        m.Params.QCPDual = 1
        text = optimize_logged(m, tmp_path)
        # The fit made as the conic engine's answer is read proves it in the
        # release build; under the sanitizers' rounding that fit, at its
        # coarser first tolerance, falls short and the fit of the unproven
        # answer at the run's end proves the same point.
        assert ("The conic solver's point is proven optimal by multipliers fitted at it" in text or
                "The unproven answer's multipliers were fitted at its point, where the check proves it optimal"
                in text), text
        assert "Ipopt" not in text
        assert m.Status == QLX.OPTIMAL
        assert m.ObjVal == pytest.approx(want + BALL_COST, rel=1e-6)
        assert_optimality_conditions(m, gap=conv or 1e-6)


IPOPT_ITERATIONS = re.compile(r"Number of Iterations\.*: (\d+)")


@pytest.mark.parametrize("seed, cap, sense", [(1, None, QLX.MAXIMIZE), (3, 0.8, QLX.MINIMIZE)],
                         ids=["max", "min-capped"])
def test_ipopt_starts_warm_from_the_conic_point(env, tmp_path, seed, cap, sense):
    """BarQCPConvTol 0 asks for more than any answer at a point can show:
    the conic engine's optimum is left unproven, with the multipliers
    fitted at its point, and the model goes on to Ipopt, which starts from
    both (its log says so) and ends at clarabel's optimum in a few
    iterations. Multipliers handed over in the wrong signs (Ipopt's
    differ from the LP path's, a maximised objective is negated, the cap
    on lam is an upper bound's) cost it tens of iterations."""
    with rz.Model(env=env) as m:
        want = limit_load(m, seed, cap=cap, sense=sense)
        m.Params.BarQCPConvTol = 0
        text = optimize_logged(m, tmp_path)
        assert "The conic solver ended without a proven optimum; solving with Ipopt" in text, text
        assert "Ipopt starts from the point and multipliers the engine before it left" in text, text
        iterations = [int(k) for k in IPOPT_ITERATIONS.findall(text)]
        assert iterations and iterations[0] <= 5, iterations
        assert m.Status == QLX.OPTIMAL
        assert m.ObjVal == pytest.approx(want, rel=1e-6, abs=1e-6)


def test_failed_warm_start_gives_way_to_the_cold_start(env, tmp_path):
    """An Ipopt warm start that ends without an optimum (in numerical
    trouble, as the test makes it) is solved again from the conic point
    alone, as it was without the multipliers: the same optimum."""
    with rz.Model(env=env) as m, scip_call_fails(("SCIPgetNlpiTermstat", SCIP_ERROR), made=True):
        want = limit_load(m, 1)
        m.Params.BarQCPConvTol = 0
        text = optimize_logged(m, tmp_path)
        assert "Ipopt starts from the point and multipliers the engine before it left" in text, text
        assert ("Ipopt's warm start ended without an optimum (numerical trouble); solving again from the point "
                "alone") in text, text
        assert len(IPOPT_ITERATIONS.findall(text)) >= 2, text
        assert m.Status == QLX.OPTIMAL
        assert m.ObjVal == pytest.approx(want, rel=1e-6, abs=1e-6)


@pytest.mark.parametrize("conic", [True, False], ids=["qoco", "no-qoco"])
def test_ipopts_multiplier_fit_goes_to_the_conic_solver_first(model, run_on, conic):
    """Ipopt alone on the flat face with lam capped, at BarQCPConvTol 1e-8:
    the multipliers fitted at its first optimum (which spare it a finer
    solve where they prove it) have their linear program solved by the
    conic solver where qoco loads, and by HiGHS where it is hidden; either
    way OPTIMAL at clarabel's optimum with duals that meet the conditions."""
    if conic:
        pytest.importorskip("qoco")
    else:
        run_on.hide("qoco")
    run_on.force("Ipopt")
    want = limit_load(model, 4, cap=0.8, sense=QLX.MAXIMIZE)
    model.Params.QCPDual = 1
    model.Params.BarQCPConvTol = 1e-8
    before = LIB.qlx_test_fit_lp_routed()
    model.optimize()
    assert model.Status == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(want, rel=1e-6, abs=1e-6)
    assert_optimality_conditions(model)
    assert (LIB.qlx_test_fit_lp_routed() > before) == conic


@pytest.mark.parametrize("conic", [True, False], ids=["qoco", "no-qoco"])
@pytest.mark.parametrize("box, rhs, point, proven, rc0, qcpi, band_kept", [
    # x0's upper bound alone holds the optimum off the disk's rim: its
    # multiplier must be kept, the disk's is 0.
    (1.0, 4.0, (1.0, 0.0), True, -1.0, 0.0, False),
    # x0's box is loose: the disk's rim carries it all.
    (3.0, 1.0, (1.0, 0.0), True, 0.0, -0.5, False),
    # A point inside by 1e-3: a multiplier at that distance costs more than
    # the gap allows, a residual more than the band.
    (None, 1.0, (0.999, 0.0), False, None, None, False),
    (1.0, 4.0, (0.999, 0.0), False, None, None, False),
    # At the disk's centre no row has a gradient: only a residual on x0 can
    # balance the objective, and at x0 = 0 it costs the gap nothing; the
    # band alone refuses it, so the program is solved again with it.
    (None, 1.0, (0.0, 0.0), False, None, None, True),
], ids=["bound-kept", "bound-dropped", "inside-disk", "inside-box", "centre"])
def test_fit_verdict_at_a_point(model, conic, box, rhs, point, proven, rc0, qcpi, band_kept):
    """min -x0 over the disk x0^2 + x1^2 <= rhs, x0 in [-box, box] (free
    where None): the multipliers fitted at a given point prove the optima
    with the multipliers of the right sign on the right side, and refuse
    the points that are not optimal, whether the conic solver solves the
    fit's program first or HiGHS alone. The conic solver is given the
    program without the band's upper sides first, and solves it again with
    them only where its answer leaves the band."""
    if conic:
        pytest.importorskip("qoco")
    lo, hi = (-box, box) if box is not None else (-INF, INF)
    x0, x1 = model.addVar(lb=lo, ub=hi), model.addVar(lb=-INF)
    model.addConstr(x0 * x0 + x1 * x1 <= rhs)
    model.setObjective(-x0, QLX.MINIMIZE)
    before = LIB.qlx_test_fit_band_kept()
    ok, _, q, rc = fit_at(model, point, conic)
    assert ok == proven
    if proven:
        assert rc[0] == pytest.approx(rc0, abs=1e-6)
        assert q[0] == pytest.approx(qcpi, abs=1e-6)
        assert rc[1] == pytest.approx(0.0, abs=1e-6)
    assert (LIB.qlx_test_fit_band_kept() > before) == (conic and band_kept)
