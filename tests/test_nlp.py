"""Continuous models with convex quadratic constraints (PSD rows, standard and
rotated cones) on the interior-point engine: optima against clarabel, duals
that make the Lagrangian stationary with the LP path's signs, QCSlack, the
outcomes that the engine leaves to SCIP's branch-and-bound (infeasible,
unbounded), limits, stops and a silent run."""
import pathlib
import subprocess
import sys
import textwrap

import numpy as np
import pytest
import scipy.sparse as sp

import razidezu as rz
from razidezu import QLX

from model_helpers import (
    EPIGRAPH_DATA,
    engine_ran,
    gradient,
    in_forked_child,
    interrupted_in_subprocess,
    least_squares,
    on_threads,
    output_without_scip,
    scaled_seconds,
)

clarabel = pytest.importorskip("clarabel")
pytest.importorskip("pyscipopt")

INF = QLX.INFINITY


@pytest.fixture(autouse=True)
def ipopt_engine(run_on):
    """These are the Ipopt engine's tests: the conic engine, which takes
    these models where it can be loaded, is hidden (test_conic.py has its own)."""
    run_on.hide("qoco")


def clarabel_solve(P, q, A, b, cones):
    settings = clarabel.DefaultSettings()
    settings.verbose = False
    settings.tol_gap_abs = settings.tol_gap_rel = 1e-10
    settings.tol_feas = 1e-10
    n = len(q)
    P = sp.triu(sp.csc_matrix(P if P is not None else (n, n))).tocsc()
    sol = clarabel.DefaultSolver(P, np.asarray(q, float), sp.csc_matrix(A), np.asarray(b, float), cones,
                                 settings).solve()
    assert str(sol.status) == "Solved"
    return sol.obj_val


def check_duals(m):
    """c - A'Pi - sum QCPi grad q(x) = RC (with c the objective's gradient),
    and the signs of the LP path: minimising, Pi and QCPi are <= 0 on <=
    rows and >= 0 on >= rows (the reverse maximising); QCSlack is rhs - q(x)."""
    xs = m.getVars()
    x = np.array(m.getAttr("X", xs))
    resid = gradient(m.getObjective(), x) - np.array(m.getAttr("RC", xs))
    cons, qcons = m.getConstrs(), m.getQConstrs()
    if cons:
        resid -= m.getA().T @ np.array(m.getAttr("Pi", cons))
    maxim = m.ModelSense == QLX.MAXIMIZE
    for qc, pi, slack in zip(qcons, m.getAttr("QCPi", qcons), m.getAttr("QCSlack", qcons)):
        row = m.getQCRow(qc)
        resid -= pi * gradient(row, x)
        assert slack == pytest.approx(qc.QCRHS - row.getValue(), abs=1e-9)
        sign = (1 if qc.QCSense == "<" else -1) * (-1 if maxim else 1)
        assert sign * pi <= 1e-7
    assert np.abs(resid).max() <= 1e-6 * max(1.0, np.abs(x).max())


def solved_by(m, tmp_path, engine):
    """Solves m with duals and its log in tmp_path/run.log; whether the
    results hold `engine`'s answer."""
    log = tmp_path / "run.log"
    m.Params.OutputFlag = 1
    m.Params.LogToConsole = 0
    m.Params.LogFile = str(log)
    m.Params.QCPDual = 1
    m.optimize()
    return engine_ran(m) == engine


def solved_by_ipopt(m, tmp_path):
    return solved_by(m, tmp_path, "Ipopt")


# ---- the models ---------------------------------------------------------------------------

def free_ellipsoids(m, sense=QLX.MINIMIZE):
    """min c'x over three ellipsoids (x - a)'P(x - a) <= 1, x free (10 variables)."""
    rng = np.random.default_rng(7)
    n = 10
    c = rng.normal(size=n)
    ells = []
    for _ in range(3):
        M = rng.normal(size=(n, n))
        ells.append((M @ M.T / n + 0.5 * np.eye(n), 0.3 * rng.normal(size=n)))
    x = m.addMVar(n, lb=-INF)
    for P, a in ells:
        m.addConstr(x @ P @ x - 2 * (P @ a) @ x <= 1 - a @ P @ a)
    m.setObjective(c @ x if sense == QLX.MINIMIZE else -c @ x, sense)
    # clarabel: (1, L'(x - a)) in the second-order cone, P = LL'.
    A, b, cones = [], [], []
    for P, a in ells:
        L = np.linalg.cholesky(P)
        A += [np.zeros((1, n)), -L.T]
        b += [[1.0], -L.T @ a]
        cones.append(clarabel.SecondOrderConeT(n + 1))
    want = clarabel_solve(None, c, np.vstack(A), np.concatenate(b), cones)
    return want if sense == QLX.MINIMIZE else -want


def portfolio(m, sense=QLX.MINIMIZE, n=120, k=6):
    """A factor-model portfolio with its risk as a cone y'y <= t^2, y = G x:
    min -mu'x + 1.5 t (or max mu'x - 1.5 t), sum x = 1, 0 <= x <= 0.1."""
    rng = np.random.default_rng(21)
    F = 0.1 * rng.normal(size=(n, k))
    D = rng.uniform(0.01, 0.04, n)
    G = np.vstack([F.T, np.diag(np.sqrt(D))])
    mu = rng.uniform(0.02, 0.15, n)
    g = G.shape[0]
    x = m.addMVar(n, ub=0.1)
    y = m.addMVar(g, lb=-INF)
    t = m.addVar()
    m.addConstr(x.sum() == 1)
    m.addConstr(G @ x - y == 0)
    m.addConstr(y @ y <= t * t)
    obj = -mu @ x + 1.5 * t
    m.setObjective(obj if sense == QLX.MINIMIZE else -obj, sense)
    # clarabel over (x, y, t): equalities, 0 <= x <= 0.1, (t, y) in the cone.
    N = n + g + 1
    I_n, I_g = np.eye(n), np.eye(g)
    A = np.block([
        [np.ones((1, n)), np.zeros((1, g + 1))],
        [G, -I_g, np.zeros((g, 1))],
        [-I_n, np.zeros((n, g + 1))],
        [I_n, np.zeros((n, g + 1))],
        [np.zeros((1, n + g)), -np.ones((1, 1))],
        [np.zeros((g, n)), -I_g, np.zeros((g, 1))],
    ])
    b = np.concatenate([[1.0], np.zeros(g), np.zeros(n), np.full(n, 0.1), np.zeros(1 + g)])
    cones = [clarabel.ZeroConeT(1 + g), clarabel.NonnegativeConeT(2 * n), clarabel.SecondOrderConeT(1 + g)]
    want = clarabel_solve(None, np.concatenate([-mu, np.zeros(g), [1.5]]), A, b, cones)
    assert N == A.shape[1]
    return want if sense == QLX.MINIMIZE else -want


def rotated_cone(m, sense=QLX.MINIMIZE):
    """x1^2 + x2^2 <= 2 y z with x1 fixed at 1 and x2 >= 2: y = z = sqrt(2.5)."""
    x1 = m.addVar(lb=1, ub=1)
    x2 = m.addVar(lb=2, ub=5)
    y, z = m.addVar(), m.addVar()
    m.addConstr(x1 * x1 + x2 * x2 <= 2 * y * z)
    m.setObjective(y + z if sense == QLX.MINIMIZE else -y - z, sense)
    want = 2 * np.sqrt(2.5)
    return want if sense == QLX.MINIMIZE else -want


def qp_with_quadratic_rows(m, sense=QLX.MINIMIZE):
    """A convex quadratic objective over an ellipse and a disc, with a linear row."""
    x = m.addMVar(3, lb=-INF)
    Q = np.array([[2.0, 0.5, 0.0], [0.5, 1.0, 0.2], [0.0, 0.2, 1.5]])
    q = np.array([-3.0, 1.0, -2.0])
    m.addConstr(x[0] * x[0] + 2 * x[1] * x[1] + x[2] * x[2] <= 1)
    m.addConstr(x[1] * x[1] + x[2] * x[2] - x[0] <= 0.5)
    m.addConstr(x[0] + x[1] + x[2] >= 0.2)
    obj = x @ Q @ x + q @ x
    m.setObjective(obj if sense == QLX.MINIMIZE else -obj, sense)
    # clarabel: min x'Qx + q'x; (1, x0, sqrt2 x1, x2) in SOC; x1^2 + x2^2 <= 0.5 + x0 as a
    # rotated cone: ((0.5 + x0 + 1)/2, (0.5 + x0 - 1)/2, x1, x2) in SOC.
    A = np.vstack([
        -np.ones((1, 3)),
        np.zeros((1, 3)), -np.diag([1.0, np.sqrt(2), 1.0]),
        [[-0.5, 0, 0], [-0.5, 0, 0]], [[0, -1.0, 0], [0, 0, -1.0]],
    ])
    b = np.concatenate([[-0.2], [1.0], np.zeros(3), [0.75, -0.25], np.zeros(2)])
    cones = [clarabel.NonnegativeConeT(1), clarabel.SecondOrderConeT(4), clarabel.SecondOrderConeT(4)]
    want = clarabel_solve(2 * Q, q, A, b, cones)
    return want if sense == QLX.MINIMIZE else -want


def dense_cones(m, sense=QLX.MINIMIZE, n=30):
    """Two cones with dense matrices, one of full rank and one of rank 3
    (sums of squares of fewer new columns than the cone has):
    min -mu'x + 0.8 t + 0.5 u, x'Sx <= t^2, x'Rx <= u^2, sum x = 1, x >= 0."""
    rng = np.random.default_rng(3)
    f = rng.normal(size=(n, 3))
    S = f @ f.T / 3 + np.diag(rng.uniform(0.05, 0.2, n))
    f = np.abs(f) + 0.5  # f'x > 0 on the simplex: the rank-3 cone is not at its apex
    R = f @ f.T / 3
    mu = rng.uniform(0.05, 0.2, n)
    x, t, u = m.addMVar(n), m.addVar(), m.addVar()
    m.addConstr(x.sum() == 1)
    m.addConstr(x @ S @ x <= t * t)
    m.addConstr(x @ R @ x <= u * u)
    obj = -mu @ x + 0.8 * t + 0.5 * u
    m.setObjective(obj if sense == QLX.MINIMIZE else -obj, sense)
    # clarabel over (x, t, u): (t, L'x) and (u, f'x / sqrt 3) in second-order cones, S = LL'.
    L = np.linalg.cholesky(S)
    z = np.zeros
    A = np.block([
        [np.ones((1, n)), z((1, 2))],
        [-np.eye(n), z((n, 2))],
        [z((1, n)), np.array([[-1.0, 0.0]])],
        [-L.T, z((n, 2))],
        [z((1, n)), np.array([[0.0, -1.0]])],
        [-f.T / np.sqrt(3), z((3, 2))],
    ])
    b = np.concatenate([[1.0], z(n), z(1 + n), z(1 + 3)])
    cones = [clarabel.ZeroConeT(1), clarabel.NonnegativeConeT(n), clarabel.SecondOrderConeT(n + 1),
             clarabel.SecondOrderConeT(4)]
    want = clarabel_solve(None, np.concatenate([-mu, [0.8, 0.5]]), A, b, cones)
    return want if sense == QLX.MINIMIZE else -want


MODELS = [free_ellipsoids, portfolio, rotated_cone, qp_with_quadratic_rows, dense_cones]


@pytest.mark.parametrize("sense", [QLX.MINIMIZE, QLX.MAXIMIZE], ids=["min", "max"])
@pytest.mark.parametrize("build", MODELS, ids=lambda f: f.__name__)
def test_optimum_and_duals_match_clarabel(model, tmp_path, capfd, build, sense):
    want = build(model, sense)
    assert solved_by_ipopt(model, tmp_path)
    assert "Number of Iterations" in (tmp_path / "run.log").read_text()  # Ipopt's log, in ours
    assert capfd.readouterr() == ("", "")
    assert model.Status == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(want, rel=1e-6, abs=1e-6)
    assert model.ObjBound == model.ObjVal
    assert model.BarIterCount > 0
    check_duals(model)


def test_finest_accuracy_with_convergence_tolerance_zero(model, tmp_path, capfd):
    """BarQCPConvTol 0 asks for the finest accuracy Ipopt has, not for a
    tolerance it refuses (it would then keep its looser defaults, and say so
    on its error lines: those go into the log, never to the console)."""
    want = portfolio(model)
    model.Params.BarQCPConvTol = 0
    assert solved_by_ipopt(model, tmp_path)
    log = (tmp_path / "run.log").read_text()
    assert "ERROR" not in log and "not a valid setting" not in log
    assert capfd.readouterr() == ("", "")
    assert model.Status == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(want, rel=1e-6, abs=1e-6)
    check_duals(model)


@pytest.mark.parametrize("scale", [1, 1e4, 1e6])
def test_cone_rows_hold_as_written_at_any_scale(model, scale):
    """||x|| <= t at t ~ 0.5 scale: the row x'x <= t^2 holds within
    FeasibilityTol, which at t^2 ~ 2.5e7 asks more than the form Ipopt gets."""
    x, t = model.addMVar(5, lb=-INF), model.addVar()
    model.addConstr(x @ x <= t * t)
    model.addConstr(x.sum() >= scale)
    model.addConstr(x[0] - x[1] >= scale / 3)
    model.setObjective(t)
    model.optimize()
    assert model.Status == QLX.OPTIMAL
    want = scale * np.sqrt(1 / 5 + (1 / 3) ** 2 / 2)  # ||x|| at the nearest point of both half-spaces
    assert model.ObjVal == pytest.approx(want, rel=1e-6)
    assert model.getQConstrs()[0].QCSlack >= -model.Params.FeasibilityTol


def test_duals_need_qcpdual(model):
    free_ellipsoids(model)
    model.optimize()
    assert model.Status == QLX.OPTIMAL
    qcs = model.getQConstrs()
    assert all(abs(s) <= 1e-6 for s in model.getAttr("QCSlack", qcs))  # all three active
    for attr, elems in (("Pi", model.getConstrs()), ("RC", model.getVars()), ("QCPi", qcs)):
        if not elems:
            continue
        with pytest.raises(rz.QuelixError) as e:
            model.getAttr(attr, elems)
        assert e.value.errno == QLX.ERROR_DATA_NOT_AVAILABLE and "QCPDual" in e.value.message


# ---- outcomes left to branch-and-bound, and the engine choice ------------------------------

@pytest.mark.parametrize("n, rhs", [(2, 3), (3, 5)], ids=["locally infeasible", "no convergence"])
def test_infeasible_and_unbounded_are_proven(model, tmp_path, n, rhs):
    """Ipopt reports the first as locally infeasible and runs its default 1000
    iterations on the second: neither proves anything; a phase-1 problem's
    multipliers do, and a recession ray from a point of the model, without
    SCIP's branch-and-bound."""
    x = model.addMVar(n, lb=-INF)
    model.addConstr(x @ x <= 1)
    c = model.addConstr(x.sum() >= rhs)
    model.setObjective(x[0])
    solved_by_ipopt(model, tmp_path)
    assert model.Status == QLX.INFEASIBLE
    log = (tmp_path / "run.log").read_text()
    assert "Infeasible: the quadratic rows weighted by phase 1's multipliers" in log
    assert "solving with SCIP's branch-and-bound" not in log
    model.remove(c)
    z = model.addVar()
    model.setObjective(-z)  # z has no upper bound and nothing limits it
    model.optimize()
    assert model.Status == QLX.UNBOUNDED
    with pytest.raises(AttributeError):
        model.ObjVal


@pytest.mark.parametrize("case", ["integer", "nonconvex"])
def test_what_the_interior_point_engine_does_not_take(model, tmp_path, case):
    x, y = model.addVar(ub=3), model.addVar(ub=3)
    if case == "integer":
        y.VType = QLX.INTEGER
        model.addConstr(x * x + y * y <= 4)
    else:
        model.Params.NonConvex = 2
        model.addConstr(x * x + y * y >= 4)  # outside a disc: not convex
    model.setObjective(x + y, QLX.MAXIMIZE if case == "integer" else QLX.MINIMIZE)
    assert solved_by(model, tmp_path, "SCIP")
    assert model.Status == QLX.OPTIMAL
    want = 1 + np.sqrt(3) if case == "integer" else 2.0
    assert model.ObjVal == pytest.approx(want, abs=1e-3)  # SCIP's default MIPGap
    with pytest.raises(rz.QuelixError) as e:
        model.getAttr("QCPi", model.getQConstrs())
    assert e.value.errno == QLX.ERROR_DATA_NOT_AVAILABLE
    slack = model.getQConstrs()[0].QCSlack  # from the solution, on every engine
    assert slack == pytest.approx(4 - x.X ** 2 - y.X ** 2 if case == "integer" else -(4 - x.X ** 2 - y.X ** 2),
                                  abs=1e-6)


# ---- limits, stops, output ------------------------------------------------------------------

@pytest.mark.parametrize("limit, value, status", [
    ("TimeLimit", 0, QLX.TIME_LIMIT), ("BarIterLimit", 2, QLX.ITERATION_LIMIT),
    ("IterationLimit", 2, QLX.ITERATION_LIMIT),
    ("Cutoff", -2, QLX.CUTOFF),            # the optimum, -1.276, is no better
    ("BestObjStop", 100, QLX.USER_OBJ_LIMIT),  # any feasible point will do
])
def test_limits(model, limit, value, status):
    free_ellipsoids(model)
    model.setParam(limit, value)
    model.optimize()
    assert model.Status == status
    if status == QLX.USER_OBJ_LIMIT:
        assert model.SolCount == 1 and model.ObjVal <= 100
    if status == QLX.CUTOFF:
        assert model.SolCount == 0
    if model.SolCount:  # a point a limit stopped at is kept only when feasible
        assert model.MaxVio <= model.Params.FeasibilityTol
        assert min(model.getAttr("QCSlack", model.getQConstrs())) >= -model.Params.FeasibilityTol


def test_terminate_from_a_message_callback(model):
    free_ellipsoids(model)
    model.Params.OutputFlag = 1
    model.Params.LogToConsole = 0
    seen = []

    def cb(m, where):
        if where == QLX.Callback.MESSAGE:
            seen.append(m.cbGet(QLX.Callback.MSG_STRING))
            m.terminate()
    model.optimize(cb)
    assert seen
    assert model.Status == QLX.INTERRUPTED


def test_runs_after_a_stopped_one_and_inside_a_callback(env):
    """A thread's Ipopt runs share one SCIP instance: a run stopped by
    terminate() leaves no stop behind for the next, and a run started from
    a callback of another gets an instance of its own."""
    with rz.Model(env=env) as a, rz.Model(env=env) as b:
        free_ellipsoids(a)
        want = rotated_cone(b)

        def stop(m, where):
            if where == QLX.Callback.BARRIER:
                m.terminate()
        a.optimize(stop)
        assert a.Status == QLX.INTERRUPTED
        inner = []

        def nested(m, where):
            if where == QLX.Callback.BARRIER and not inner:
                b.optimize()
                inner.append((b.Status, b.ObjVal))
        a.reset()
        a.optimize(nested)
        assert a.Status == QLX.OPTIMAL and inner[0][0] == QLX.OPTIMAL
        assert inner[0][1] == pytest.approx(want, rel=1e-6)
        b.reset()
        b.optimize()
        assert b.Status == QLX.OPTIMAL and b.ObjVal == pytest.approx(want, rel=1e-6)


def solve_result(m):
    """Status, BarIterCount, ObjVal, X and the duals of m solved, as exact reprs."""
    m.Params.QCPDual = 1
    m.optimize()
    vals = [m.Status, m.BarIterCount, m.ObjVal]
    for attr, items in (("X", m.getVars()), ("Pi", m.getConstrs()), ("QCPi", m.getQConstrs())):
        vals += m.getAttr(attr, items)
    return repr(vals)


def ipopt_result(env, build):
    with rz.Model(env=env) as m:
        build(m)
        return solve_result(m)


def test_results_do_not_depend_on_earlier_runs(env):
    """A thread's runs reuse one problem, emptied and filled again, or
    solved as it is when a model comes again unchanged: a model solves to
    the same bits whatever was solved before it, larger or smaller, when it
    is solved again, and in a process forked after a solve."""
    first = ipopt_result(env, dense_cones)
    for build in (portfolio, rotated_cone, free_ellipsoids):
        ipopt_result(env, build)
    assert ipopt_result(env, dense_cones) == first
    for build in (qp_with_quadratic_rows, dense_cones):
        with rz.Model(env=env) as m:
            build(m)
            once = solve_result(m)
            m.reset()
            assert solve_result(m) == once
            m.Params.TimeLimit = 100
            assert solve_result(m) == once

    # A change of a bound, a quadratic row's side or the tolerance that
    # sets the cones' margin makes a new problem: the same as a new model's.
    def changed(m, build, change):
        build(m)
        m.update()
        change(m)
    for build, change in ((qp_with_quadratic_rows, lambda m: setattr(m.getVars()[0], "UB", 0.2)),
                          (qp_with_quadratic_rows, lambda m: setattr(m.getQConstrs()[1], "QCRHS", 0.3)),
                          (dense_cones, lambda m: m.setParam("FeasibilityTol", 1e-5))):
        with rz.Model(env=env) as m:
            build(m)
            before = solve_result(m)
            change(m)
            after = solve_result(m)
        ipopt_result(env, rotated_cone)  # so that the reference is made anew
        assert after == ipopt_result(env, lambda m: changed(m, build, change))
        assert after != before
    assert in_forked_child(lambda: ipopt_result(env, dense_cones)) == first


def test_threads_keep_problems_of_their_own():
    """Each thread keeps its own problem: threads solving models in turns
    get what one thread alone gets."""
    builds = [dense_cones, qp_with_quadratic_rows, rotated_cone, portfolio]
    with rz.Env(params={"OutputFlag": 0}) as env:
        want = [ipopt_result(env, b) for b in builds]

    def work(k):
        with rz.Env(params={"OutputFlag": 0}) as env:
            order = builds[k:] + builds[:k]
            return [ipopt_result(env, b) for b in order + order]
    for k, results in enumerate(on_threads(work, 3)):
        assert results == 2 * (want[k:] + want[:k])


def test_no_options_file_from_the_working_directory(tmp_path):
    """Ipopt reads no options file: an ipopt.opt in the working directory
    changes nothing."""
    (tmp_path / "ipopt.opt").write_text("max_iter 1\nprint_level 12\n")
    script = textwrap.dedent("""
        import razidezu as rz
        with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
            x = m.addVar(lb=-rz.QLX.INFINITY)
            y = m.addVar(lb=-rz.QLX.INFINITY)
            m.addConstr(x * x + 2 * y * y <= 1)
            m.setObjective(x + y)
            m.optimize()
            print(m.Status, m.BarIterCount > 1)
    """)
    out = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, capture_output=True, text=True,
                         timeout=scaled_seconds(120))
    assert out.stdout.split() == ["2", "True"], out.stderr
    assert "max_iter" not in out.stdout + out.stderr


def wide_row(m, sense):
    """min c'x over x'Dx <= 1 (or max over -x'Dx >= -1), 2500 columns."""
    n = 2500
    rng = np.random.default_rng(11)
    c, d = rng.normal(size=n), rng.uniform(0.5, 2.0, n)
    x = m.addMVar(n, lb=-INF)
    if sense == "<":
        m.addConstr(x @ (d * x) <= 1)
        m.setObjective(c @ x)
    else:
        m.addConstr(-(x @ (d * x)) >= -1)
        m.setObjective(-c @ x, QLX.MAXIMIZE)
    want = -np.sqrt(c @ (c / d))
    return want if sense == "<" else -want


@pytest.mark.parametrize("sense", ["<", ">"])
def test_quadratic_rows_over_many_columns(model, tmp_path, sense):
    """A quadratic row over more columns than one expression takes is given
    in parts (each a row of its own on a new column): the optimum and the
    duals are those of the row as written."""
    want = wide_row(model, sense)
    assert solved_by_ipopt(model, tmp_path)
    assert model.Status == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(want, rel=1e-6)
    check_duals(model)


def test_large_linear_systems_solve(tmp_path):
    """Ten quadratic rows over 10000 columns: the linear systems are large
    enough that MUMPS would order them with the METIS built into the SCIP
    library, which corrupted the heap (the process aborted or hung). In a
    child process, so that a failure cannot take the test run with it."""
    script = textwrap.dedent("""
        import razidezu as rz
        n, k = 10000, 10
        with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
            x = m.addMVar(n, lb=-rz.QLX.INFINITY)
            z = m.addMVar(k, lb=-rz.QLX.INFINITY)
            b = n // k
            for g in range(k):
                m.addConstr(x[g * b:(g + 1) * b] @ x[g * b:(g + 1) * b] <= z[g])
            m.addConstr(z.sum() <= 1)
            m.setObjective(x.sum())
            m.optimize()
            print(m.Status, m.BarIterCount > 0, m.ObjVal)
    """)
    out = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, capture_output=True, text=True,
                         timeout=scaled_seconds(120))
    assert out.returncode == 0, out.stderr
    status, ipopt, obj = out.stdout.split()
    assert (status, ipopt) == ("2", "True")
    assert float(obj) == pytest.approx(-100.0, rel=1e-6)  # x_i = -1/sqrt(n)


def test_terminate_from_another_thread(model):
    """terminate() from a thread other than the solving one stops Ipopt at
    its next iteration. The solving thread waits in a BARRIER callback
    until the other thread has called it, so the order is certain."""
    import threading
    free_ellipsoids(model)
    asked, done = threading.Event(), threading.Event()
    iters = []

    def cb(m, where):
        if where == QLX.Callback.BARRIER and not iters:
            iters.append(m.cbGet(QLX.Callback.BARRIER_ITRCNT))
            asked.set()
            assert done.wait(scaled_seconds(30))

    def stopper():
        assert asked.wait(scaled_seconds(30))
        model.terminate()
        done.set()
    t = threading.Thread(target=stopper)
    t.start()
    model.optimize(cb)
    t.join()
    assert model.Status == QLX.INTERRUPTED
    assert model.BarIterCount <= iters[0] + 1


def test_refused_without_scip(tmp_path):
    lines = output_without_scip(tmp_path, """
        import razidezu as rz
        with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
            x, t = m.addVar(lb=-rz.QLX.INFINITY), m.addVar()
            m.addConstr(x * x <= t * t)
            m.addConstr(x == 1)
            m.setObjective(t)
            try:
                m.optimize()
            except rz.QuelixError as e:
                print(e.errno, e.message)
    """)
    assert lines and lines[0].startswith(
        "10024 Not supported: the model has convex quadratic constraints and continuous variables only; "
        "solving it needs SCIP from the pyscipopt package, which cannot be loaded ("), lines


def test_nothing_printed_with_output_off(tmp_path):
    script = tmp_path / "quiet.py"
    script.write_text(textwrap.dedent("""
        import razidezu as rz
        with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
            x, y, t = m.addVar(lb=-rz.QLX.INFINITY), m.addVar(lb=-rz.QLX.INFINITY), m.addVar()
            m.addConstr(x * x + y * y <= t * t)
            m.addConstr(x + 2 * y == 1)
            m.setObjective(t)
            m.optimize()
            assert m.Status == rz.QLX.OPTIMAL and abs(m.ObjVal - 5 ** -0.5) < 1e-6, m.ObjVal
            m.Params.BarIterLimit = 1  # a run that stops early stays quiet too
            m.reset()
            m.optimize()
            m.addConstr(t <= 0.1)  # infeasible (t >= 5 ** -0.5): Ipopt, then SCIP's branch-and-bound
            m.Params.BarIterLimit = 1000
            m.optimize()
            assert m.Status == rz.QLX.INFEASIBLE, m.Status
    """))
    out = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=scaled_seconds(120))
    assert out.returncode == 0, out.stderr
    assert out.stdout == "" and out.stderr == ""


def test_ctrl_c_stops_the_fall_back_to_branch_and_bound(tmp_path):
    """An unbounded cone in 200 free columns whose ray no recession LP of
    the interior point finds: Ipopt's iterates diverge within a tenth of a
    second, SCIP's spatial branch-and-bound then searches for seconds;
    SIGINT ends it."""
    script = tmp_path / "ctrlc.py"
    script.write_text(textwrap.dedent("""
        import sys
        sys.path.insert(0, {tests!r})
        import razidezu as rz
        import engine_models as em
        m = em.ipopt_fallback(rz.Env(params={{"OutputFlag": 0}}), n=200)
        m.update()
        print("started", flush=True)
        m.optimize()
        print("status", m.Status, flush=True)
    """.format(tests=str(pathlib.Path(__file__).parent))))
    assert interrupted_in_subprocess(script, wait=0.5) == "status %d\n" % QLX.INTERRUPTED


@pytest.mark.parametrize("rhs, status", [(1.0, QLX.OPTIMAL), (1.5, QLX.INFEASIBLE)], ids=["implied", "contradicting"])
def test_more_equalities_than_free_columns(model, rhs, status):
    """Three equalities on two free columns, the third a multiple of the
    first two's sum: Ipopt refused the problem ("too few degrees of
    freedom"), and SCIP's answer came without duals. The implied row is
    given to Ipopt without sides (multiplier 0); with another right-hand
    side it contradicts the others, and no answer passes. The rows'
    multipliers are any split that dependent rows allow (Ipopt's own leaves
    the implied row at 0; the polishing step's factorisation gives the
    least-norm split, 7/6, -5/6, 1/3): they must make the objective's
    gradient, (1, 2) = Pi1 (1, 1) + Pi2 (1, -1) + Pi3 (2, 0)."""
    x, y = model.addVar(lb=-INF), model.addVar(lb=-INF)
    model.addConstr(x + y == 1)
    model.addConstr(x - y == 0)
    model.addConstr(2 * x == rhs)
    model.addConstr(x * x + y * y <= 4)
    model.setObjective(x + 2 * y)
    model.Params.QCPDual = 1
    model.optimize()
    assert model.Status == status
    if status == QLX.OPTIMAL:
        assert model.ObjVal == pytest.approx(1.5, abs=1e-7)
        pi = model.getAttr("Pi", model.getConstrs())
        assert [pi[0] + pi[1] + 2 * pi[2], pi[0] - pi[1]] == pytest.approx([1.0, 2.0], abs=1e-7), pi
        assert model.getAttr("QCPi", model.getQConstrs()) == pytest.approx([0.0], abs=1e-7)
        assert model.getAttr("RC", model.getVars()) == pytest.approx([0.0, 0.0], abs=1e-7)


@pytest.mark.parametrize("sense", [QLX.MINIMIZE, QLX.MAXIMIZE], ids=["min", "max"])
def test_a_large_dense_objective_is_solved_through_its_factor(model, sense):
    """A dense mean-variance objective over 500 columns with a ball row:
    Ipopt takes it as a sum of squares over its factor (evaluating its
    Hessian as it stands took about 20 s an iteration at 1000 columns, past
    any time limit). The optimum and its duals are the model's own."""
    rng = np.random.default_rng(8)
    n = 500
    R = rng.normal(0.0, 0.02, (2 * n, n)) + rng.normal(0.0, 0.01, (2 * n, 1))
    S, mu = np.cov(R, rowvar=False), rng.uniform(0.0, 0.1, n)
    x = model.addMVar(n)
    model.addConstr(x.sum() == 1)
    model.addConstr(x @ x <= 0.05)
    s = 1 if sense == QLX.MINIMIZE else -1
    model.setObjective(s * (x @ S @ x - mu @ x), sense)
    model.Params.QCPDual = 1
    model.optimize()
    assert model.Status == QLX.OPTIMAL
    # clarabel over x: sum x = 1, x >= 0, (sqrt(0.05), x) in the cone.
    A = np.vstack([np.ones((1, n)), -np.eye(n), np.zeros((1, n)), -np.eye(n)])
    b = np.concatenate([[1.0], np.zeros(n), [np.sqrt(0.05)], np.zeros(n)])
    cones = [clarabel.ZeroConeT(1), clarabel.NonnegativeConeT(n), clarabel.SecondOrderConeT(n + 1)]
    sol = clarabel.DefaultSolver(sp.triu(sp.csc_matrix(2 * S)).tocsc(), -mu, sp.csc_matrix(A), b, cones,
                                 clarabel.DefaultSettings()).solve()
    assert str(sol.status) == "Solved"
    assert model.ObjVal == pytest.approx(s * sol.obj_val, rel=1e-6, abs=1e-8)
    check_duals(model)


@pytest.mark.parametrize("sense", ["<", ">"])
def test_a_large_dense_quadratic_row_is_solved_through_its_factor(model, sense):
    """min c'x over a dense ellipsoid x'Qx <= 1 of 500 free columns (125,250
    terms), also written as -x'Qx >= -1: Ipopt takes the row as a sum of
    squares over its factor (its Hessian through the expression
    interpreter took 6 s an iteration at 1200 columns and 390 s at 2000,
    past any time limit). Optimum x = -Q^-1 c / sqrt(c'Q^-1 c), and the
    row's multiplier is the model's own."""
    rng = np.random.default_rng(11)
    n = 500
    B = rng.normal(size=(n, n)) / np.sqrt(n)
    Q = B.T @ B + 0.1 * np.eye(n)
    c = rng.normal(size=n)
    x = model.addMVar(n, lb=-QLX.INFINITY)
    if sense == "<":
        model.addConstr(x @ Q @ x <= 1)
    else:
        model.addConstr(-(x @ Q @ x) >= -1)
    model.setObjective(c @ x)
    model.Params.QCPDual = 1
    model.optimize()
    assert model.Status == QLX.OPTIMAL
    w = np.linalg.solve(Q, c)
    r = np.sqrt(c @ w)
    assert model.ObjVal == pytest.approx(-r, rel=1e-6)
    assert np.abs(x.X + w / r).max() <= 1e-5 * np.abs(w / r).max()
    check_duals(model)


def test_a_large_singular_quadratic_row_is_solved_through_its_pivoted_factor(model):
    """min c'x over |B x|^2 <= 1 with B of rank 40 over 460 free columns
    (105,570 terms), c = B'd: a row factored for Ipopt whose matrix is
    singular, so the factorisation in the columns' order cannot take it and
    the pivoted one gives its 40 squares. The optimum is -|d| (at B x =
    -d/|d|, x along the null space of B free), and the point holds the row."""
    rng = np.random.default_rng(12)
    n, k = 460, 40
    B = rng.normal(size=(k, n)) / np.sqrt(n)
    d = rng.normal(size=k)
    x = model.addMVar(n, lb=-QLX.INFINITY)
    model.addConstr(x @ (B.T @ B) @ x <= 1)
    model.setObjective((B.T @ d) @ x)
    model.optimize()
    assert model.Status == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(-np.linalg.norm(d), rel=1e-6)
    assert np.linalg.norm(B @ x.X) <= 1 + 1e-6


EPIGRAPH_CASES = [(data, free) for data in EPIGRAPH_DATA for free in (False, True)]


@pytest.mark.parametrize("data, free", EPIGRAPH_CASES, ids=[f"{d}-{'free' if f else 'x>=0'}" for d, f in EPIGRAPH_CASES])
def test_an_epigraph_row_solves_in_one_ipopt_run(env, tmp_path, data, free):
    """min t with r @ r <= t (r = A x - b) on Ipopt, its square completed
    over the factor's columns: the optimum of the objective form r @ r in a
    few dozen iterations at most, without SCIP's search (with b of size 100
    and x free, Ipopt had ended at a point of local infeasibility)."""
    with least_squares(env, data, free, epigraph=False) as m:
        m.optimize()
        assert m.Status == QLX.OPTIMAL
        want = m.ObjVal
    with least_squares(env, data, free, epigraph=True) as m:
        assert solved_by_ipopt(m, tmp_path)
        assert m.Status == QLX.OPTIMAL
        assert m.ObjVal == pytest.approx(want, rel=1e-6, abs=1e-6)
        assert m.BarIterCount <= 40 and m.NodeCount == 0
