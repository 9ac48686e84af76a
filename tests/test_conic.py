"""Continuous convex models (PSD quadratic rows, standard and rotated cones)
on the conic engine: optima and duals against clarabel, infeasible and
unbounded models proven, limits; and a seeded generator of random convex
models compared with clarabel, on the conic engine and, with the conic
solver hidden, on the Ipopt path: never a wrong OPTIMAL on either."""
import math
import pathlib
import textwrap
import threading

import numpy as np
import pytest
import scipy.sparse as sp

import razidezu as rz
from razidezu import QLX

import hard_answers
from model_helpers import (
    EPIGRAPH_DATA,
    LIB,
    engine_ran,
    held_clock,
    in_forked_child,
    interrupted_in_subprocess,
    least_squares,
    optimum_or_error,
    scaled_seconds,
)
from stop_paths import at_iteration, seen_in
from test_nlp import MODELS, check_duals, solved_by

clarabel = pytest.importorskip("clarabel")
pytest.importorskip("qoco")

INF = QLX.INFINITY


def solved_by_conic(m, tmp_path):
    return solved_by(m, tmp_path, "QOCO")


@pytest.mark.parametrize("sense", [QLX.MINIMIZE, QLX.MAXIMIZE], ids=["min", "max"])
@pytest.mark.parametrize("build", MODELS, ids=lambda f: f.__name__)
def test_optimum_and_duals_match_clarabel(model, tmp_path, capfd, build, sense):
    want = build(model, sense)
    assert solved_by_conic(model, tmp_path)
    assert capfd.readouterr() == ("", "")
    assert model.Status == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(want, rel=1e-6, abs=1e-6)
    assert model.ObjBound == model.ObjVal
    assert model.BarIterCount > 0
    check_duals(model)


def test_two_dense_rows_and_an_inactive_one(model):
    """Two PSD rows, one of them inactive at the optimum: the optimum, not a
    feasible point near it, and duals that make the Lagrangian stationary."""
    x = model.addMVar(3, lb=[-2, -1, -4], ub=[2, 4, 3])
    Q = np.array([[1.5, 0, .5], [0, 1, 2], [.5, 2, 4.5]])
    P1 = np.array([[2.5, 2, 2], [2, 3, 1], [2, 1, 2]])
    P2 = np.array([[2.5, 3, -2], [3, 4.5, -3.5], [-2, -3.5, 3]])
    model.addConstr(x @ P1 @ x + x[0] + x[1] <= 38)
    model.addConstr(x @ P2 @ x + 2 * x[2] <= 16)
    model.setObjective(x @ Q @ x + np.array([-3.0, 0, 1]) @ x)
    model.Params.QCPDual = 1
    model.optimize()
    assert model.Status == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(-2.3868787, abs=1e-6)
    check_duals(model)


@pytest.mark.parametrize("n", [2, 3, 30, 40])
def test_rotated_cones_at_their_apex_keep_the_conic_answer(model, tmp_path, n):
    """min sum w_i y_i + z_i, x_i^2 <= 2 y_i z_i, sum x = n: each cone costs
    sqrt(2 w_i) |x_i|, so every cone but the cheapest ends at its apex. The
    other cones' multipliers are polished with the apex held, and the conic
    engine's answer passes the check (no second engine): the optimum
    n sqrt(2 min w), Pi = sqrt(2 min w), the apex cones exactly at 0."""
    w = np.random.default_rng(5).uniform(1, 2, n)
    x, y, z = model.addMVar(n, lb=-INF), model.addMVar(n), model.addMVar(n)
    for i in range(n):
        model.addConstr(x[i] * x[i] <= 2 * y[i] * z[i])
    row = model.addConstr(x.sum() == n)
    model.setObjective(w @ y + z.sum())
    assert solved_by_conic(model, tmp_path)
    log = (tmp_path / "run.log").read_text()
    assert "failed its check" not in log and "Ipopt" not in log
    assert model.Status == QLX.OPTIMAL
    best = np.sqrt(2 * w.min())
    assert model.ObjVal == pytest.approx(n * best, rel=1e-8)
    assert row.Pi == pytest.approx(best, rel=1e-7)
    apex = np.arange(n) != np.argmin(w)
    assert not np.any(np.concatenate([x.X[apex], y.X[apex], z.X[apex]]))
    assert np.all(np.abs(model.getAttr("QCPi", model.getQConstrs())) < 10)
    check_duals(model)


@pytest.mark.parametrize("conic", [True, False], ids=["conic", "ipopt"])
@pytest.mark.parametrize("row, t_lb, want", [
    # A negative square within PSDTol of the row's matrix: convex.
    (lambda x, y, z, t: x * x + y * y - 1e-7 * z * z <= 1, -1, -1 - np.sqrt(2 + 2e-7)),
    # Beyond it: refused, as the objective's is.
    (lambda x, y, z, t: x * x + y * y - 1e-5 * z * z <= 1, -1, 10020),
    # Singular: no factor without pivoting proves it.
    (lambda x, y, z, t: (x + y) * (x + y) + z * z <= 1, -1, -np.sqrt(2)),
    # A cone whose P couples its columns.
    (lambda x, y, z, t: x * x + x * y + y * y <= t * t, 0, -1 - 2 / np.sqrt(3)),
    # The same with t free to be negative: no cone, and not convex.
    (lambda x, y, z, t: x * x + x * y + y * y <= t * t, -1, 10020),
], ids=["within", "beyond", "singular", "cone", "no-cone"])
def test_convexity_of_a_row_at_the_tolerance(model, run_on, conic, row, t_lb, want):
    """min x + y + z over one quadratic row, x, y, z in [-1, 1], t in
    [t_lb, 1]: the same verdict and optimum whether the row's factor for
    the cone program also decides its convexity or the convexity test does
    alone (the conic solver hidden)."""
    if not conic:
        run_on.hide("qoco")
    x, y, z = (model.addVar(lb=-1, ub=1) for _ in range(3))
    t = model.addVar(lb=t_lb, ub=1)
    model.addConstr(row(x, y, z, t))
    model.setObjective(x + y + z)
    optimum_or_error(model, want)


@pytest.mark.parametrize("objective, sense, t_ub, want", [
    # At the apex: 2t - x0 - x1 >= (2 - sqrt 2) t >= 0.
    (lambda x, t: 2 * t - x[0] - x[1], QLX.MINIMIZE, 1, 0.0),
    # The head at its upper bound: t - x0 - x1 >= (1 - sqrt 2) t.
    (lambda x, t: t - x[0] - x[1], QLX.MINIMIZE, 1, 1 - np.sqrt(2)),
    # Inside: x0 + x1 = 1 and x0^2 + x1^2 <= 4.
    (lambda x, t: x[0], QLX.MAXIMIZE, 2, (1 + np.sqrt(7)) / 2),
], ids=["apex", "upper", "inside"])
def test_a_cone_head_bound_the_cone_implies(model, tmp_path, objective, sense, t_ub, want):
    """x'x <= t^2 with t in [0, t_ub]: the head's bound 0 is the cone's own
    and gets no row of the cone program; optimum and duals as without it,
    the conic engine's answer passing the check."""
    x, t = model.addMVar(2, lb=-INF), model.addVar(ub=t_ub)
    model.addConstr(x @ x <= t * t)
    if sense == QLX.MAXIMIZE:
        model.addConstr(x.sum() == 1)
    model.setObjective(objective(x, t), sense)
    assert solved_by_conic(model, tmp_path)
    assert "failed its check" not in (tmp_path / "run.log").read_text()
    assert model.Status == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(want, abs=1e-7)
    check_duals(model)


def heat_control(n):
    """A boundary control of the heat equation on an (n+1) x (n+1) grid as a
    QP: y (row-major) then u[1..n]; Crank-Nicolson rows for the interior,
    y at 0 at the start, a Neumann boundary at one end and a controlled one
    at the other; the last time step's distance from a target plus a small
    cost of the control; 0 <= y <= 1, -1 <= u <= 1. The rows' coefficients
    spread from 2/n (the controls) to about n^2 (the stencil): the columns'
    scales spread over three orders of magnitude through the equality rows
    alone (in P and the bounds the columns are alike)."""
    ny, dx, dt, a = (n + 1) ** 2, 1.0 / n, 1.58 / n, 0.001
    k = dt * 0.5 / dx**2
    at = lambda i, j: i * (n + 1) + j  # noqa: E731
    rows = []
    for i in range(n):
        for j in range(1, n):
            rows.append([(at(i + 1, j), (1 + 2 * k) / dt), (at(i, j), (-1 + 2 * k) / dt), (at(i, j - 1), -k / dt),
                         (at(i, j + 1), -k / dt), (at(i + 1, j - 1), -k / dt), (at(i + 1, j + 1), -k / dt)])
    rows += [[(at(0, j), 1.0)] for j in range(n + 1)]
    rows += [[(at(i, 2), 1.0), (at(i, 1), -4.0), (at(i, 0), 3.0)] for i in range(1, n + 1)]
    rows += [[(at(i, n - 2), 1.0), (at(i, n - 1), -4.0), (at(i, n), 3 + 2 * dx), (ny + i - 1, -2 * dx)]
             for i in range(1, n + 1)]
    A = sp.csr_matrix(([v for r in rows for _, v in r], ([i for i, r in enumerate(rows) for _ in r],
                                                        [c for r in rows for c, _ in r])), shape=(len(rows), ny + n))
    last = np.array([at(n, j) for j in range(n + 1)])
    target = 0.5 * (1 - (np.arange(n + 1) * dx) ** 2)
    wy = 0.25 * dx * np.array([1.0] + [2.0] * (n - 1) + [1.0])
    p = np.zeros(ny + n)
    p[last] = 2 * wy
    p[ny:] = 0.5 * a * dt * np.array([2.0] * (n - 1) + [1.0])
    c = np.zeros(ny + n)
    c[last] = -2 * wy * target
    lb = np.concatenate([np.zeros(ny), -np.ones(n)])
    return sp.diags(p, format="csc"), c, A, lb, np.ones(ny + n)


@pytest.mark.parametrize("n", [24, 40, 60])
def test_columns_spread_by_equality_rows_alone_keep_their_units(model, tmp_path, n):
    # Column factors taken from the equality rows moved the bounds' units
    # with them: the solve took twice the iterations and stopped with the
    # bounds' multipliers far from the distances (a complementarity sum the
    # answer check refuses). At n = 40 that answer once failed its check
    # and the model went on to HiGHS's QP solver, which ran for minutes;
    # later it was solved a second time in its own units (39 and 52
    # iterations at 40 and 60). Its columns keep their units now: one
    # solve, 13 to 17 iterations.
    P, c, A, lb, ub = heat_control(n)
    x = model.addMVar(len(c), lb=lb, ub=ub)
    model.addConstr(A @ x == np.zeros(A.shape[0]))
    model.setObjective(0.5 * (x @ P @ x) + c @ x)
    # A hand-over to the active-set QP solver ends at this limit, not after
    # minutes.
    model.Params.IterationLimit = 20000
    assert solved_by_conic(model, tmp_path)
    assert model.Status == QLX.OPTIMAL
    log = (tmp_path / "run.log").read_text()
    assert "failed its check" not in log and "scaled by" not in log
    assert model.BarIterCount <= 20
    I = sp.identity(len(c), format="csc")
    st = clarabel.DefaultSettings()
    st.verbose = False
    want = clarabel.DefaultSolver(sp.triu(P).tocsc(), c, sp.vstack([A, I, -I]).tocsc(),
                                  np.concatenate([np.zeros(A.shape[0]), ub, -lb]),
                                  [clarabel.ZeroConeT(A.shape[0]), clarabel.NonnegativeConeT(2 * len(c))],
                                  st).solve()
    assert str(want.status) == "Solved"
    assert model.ObjVal == pytest.approx(want.obj_val, rel=1e-6, abs=1e-8)
    check_duals(model)


def sparse_ellipsoid_row(m, rank_short):
    """min c'x over |F(x - a)|^2 <= 1 with F sparse (two entries a row) over
    150 columns, written as x'Px - 2a'Px <= 1 - a'Pa, P = F'F. A chain of
    random column pairs makes P one connected block; the column order
    shuffled. With `rank_short`, F has fewer
    rows than columns (P singular) and x is boxed. Returns c, F, a and
    whether x is boxed."""
    rng = np.random.default_rng(3)
    n = 150
    rows = n - 40 if rank_short else n
    perm = rng.permutation(n)
    cols = np.stack([perm[np.arange(rows) % n], perm[(np.arange(rows) * 7 + 1) % n]], axis=1)
    F = sp.csr_matrix((rng.uniform(0.5, 2, 2 * rows) * rng.choice([-1, 1], 2 * rows),
                       (np.repeat(np.arange(rows), 2), cols.ravel())), shape=(rows, n))
    if not rank_short:
        F = sp.vstack([F, sp.identity(n) * 0.3]).tocsr()
    c, a = rng.normal(size=n), 0.1 * rng.normal(size=n)
    P = (F.T @ F).tocsr()
    x = m.addMVar(n, lb=-2 if rank_short else -INF, ub=2 if rank_short else INF)
    m.addConstr(x @ P @ x - 2 * (P @ a) @ x <= 1 - a @ P @ a)
    m.setObjective(c @ x)
    return c, F, a, rank_short


def clarabel_sparse_ellipsoid(c, F, a, boxed):
    """clarabel's answer on |F(x - a)| <= 1 (and the box): x, the objective,
    the cone head's dual and, with the box, the bounds' duals (lower minus
    upper, the reduced costs' convention)."""
    n = F.shape[1]
    blocks, rhs = [sp.csr_matrix((1, n)), -F], [[1.0], -(F @ a)]
    cones = [clarabel.SecondOrderConeT(F.shape[0] + 1)]
    if boxed:
        blocks, rhs = [sp.identity(n), -sp.identity(n)] + blocks, [np.full(n, 2.0)] * 2 + rhs
        cones = [clarabel.NonnegativeConeT(2 * n)] + cones
    settings = clarabel.DefaultSettings()
    settings.verbose = False
    sol = clarabel.DefaultSolver(sp.csc_matrix((n, n)), c, sp.vstack(blocks).tocsc(), np.concatenate(rhs), cones,
                                 settings).solve()
    z = np.array(sol.z)
    head = z[2 * n] if boxed else z[0]
    rc = z[n:2 * n] - z[:n] if boxed else np.zeros(n)
    return np.array(sol.x), sol.obj_val, head, rc


@pytest.mark.parametrize("rank_short", [False, True], ids=["definite", "singular"])
def test_large_sparse_row(model, tmp_path, rank_short):
    """A large sparse PSD row, definite or singular, whose cone is split
    into squares of a few rows each (150 columns, a sparse factor): the
    conic engine's answer passes the check on the model, meets the row,
    which is active, and is clarabel's: X, the objective, the row's
    multiplier (half the cone head's dual, of the LP path's sign) and the
    bounds' reduced costs."""
    c, F, a, boxed = sparse_ellipsoid_row(model, rank_short)
    model.Params.QCPDual = 1
    assert solved_by_conic(model, tmp_path)
    log = (tmp_path / "run.log").read_text()
    assert "failed its check" not in log and "Ipopt" not in log
    assert model.Status == QLX.OPTIMAL
    x_want, obj, head, rc = clarabel_sparse_ellipsoid(c, F, a, boxed)
    assert model.ObjVal == pytest.approx(obj, rel=1e-6, abs=1e-6)
    x = np.array(model.getAttr("X", model.getVars()))
    assert np.abs(x - x_want).max() < 1e-5
    assert np.sum((F @ (x - a)) ** 2) == pytest.approx(1.0, abs=1e-6)
    assert model.getAttr("QCPi", model.getQConstrs())[0] == pytest.approx(-head / 2, rel=1e-6)
    assert np.abs(np.array(model.getAttr("RC", model.getVars())) - rc).max() < 1e-6
    check_duals(model)


def banded_rows(model, scramble, kind="optimal"):
    """Three rows x'(F'F)x + a'x <= r, each F banded (150 rows over 300
    columns, three entries a row within a window of 30; the columns
    scrambled or in the band's order), so that F'F is singular (rank 150).
    `optimal`: min c'x over the box |x| <= 1; `infeasible`: the first row's
    side below -|a|_1, the least its left side takes in the box;
    `unbounded`: no box (F has a null space along which the objective and
    a'x fall). Returns the rows and c."""
    rng = np.random.default_rng(8)
    n, m = 300, 150
    order = rng.permutation(n) if scramble else np.arange(n)
    rows = []
    for _ in range(3):
        r_i = np.repeat(np.arange(m), 3)
        c_i = np.concatenate([2 * i + rng.choice(30, 3, replace=False) for i in range(m)]) % n
        F = sp.csr_matrix((rng.standard_normal(3 * m), (r_i, order[c_i])), shape=(m, n))
        a = 0.1 * rng.standard_normal(n)
        rows.append((F, a, 0.5 + 0.1 * rng.uniform()))
    if kind == "infeasible":
        rows[0] = (rows[0][0], rows[0][1], -np.abs(rows[0][1]).sum() - 0.5)
    c = rng.standard_normal(n)
    box = 1.0 if kind != "unbounded" else INF
    x = model.addMVar(n, lb=-box, ub=box)
    for F, a, r in rows:
        model.addConstr(x @ sp.csr_matrix(F.T @ F) @ x + a @ x <= r)
    model.setObjective(c @ x)
    return rows, c


@pytest.mark.parametrize("scramble", [True, False], ids=["scrambled", "in-order"])
def test_singular_banded_rows(model, tmp_path, scramble):
    """Banded rows (banded_rows): their sparse factor keeps every row exact,
    and the answer is clarabel's on the cones |F x|^2 <= r - a'x (the
    objective, x, and each row's value), with duals that meet the
    optimality conditions. In the band's order the factor's rows go to the
    solver lifted into columns of their own (a tree over them)."""
    rows, c = banded_rows(model, scramble)
    n, m = len(c), rows[0][0].shape[0]
    assert solved_by_conic(model, tmp_path)
    assert model.Status == QLX.OPTIMAL
    check_duals(model)
    blocks = [sp.identity(n), -sp.identity(n)]
    rhs = [np.ones(n), np.ones(n)]
    cones = [clarabel.NonnegativeConeT(2 * n)]
    for F, a, r in rows:  # (w + 1, 2 F x, w - 1), w = r - a'x
        blocks += [sp.csr_matrix(a[None, :]), -2 * F, sp.csr_matrix(a[None, :])]
        rhs += [[r + 1], np.zeros(m), [r - 1]]
        cones.append(clarabel.SecondOrderConeT(m + 2))
    settings = clarabel.DefaultSettings()
    settings.verbose = False
    sol = clarabel.DefaultSolver(sp.csc_matrix((n, n)), c, sp.vstack(blocks).tocsc(), np.concatenate(rhs), cones,
                                 settings).solve()
    assert model.ObjVal == pytest.approx(sol.obj_val, rel=1e-6)
    got, want = np.array(model.getAttr("X", model.getVars())), np.array(sol.x)
    assert np.abs(got - want).max() < 1e-4
    for F, a, r in rows:
        assert np.sum((F @ got) ** 2) + a @ got <= r + 1e-6
        assert np.sum((F @ got) ** 2) + a @ got == pytest.approx(np.sum((F @ want) ** 2) + a @ want, abs=1e-5)


@pytest.mark.parametrize("kind", ["infeasible", "unbounded"])
def test_banded_rows_without_an_optimum(model, tmp_path, kind):
    """Banded rows in the band's order (lifted, as above) with no optimum:
    infeasible (which the engine reports only with its phase-1 certificate), or
    unbounded with a ray along which the rows hold."""
    model.Params.InfUnbdInfo = 1
    rows, c = banded_rows(model, False, kind)
    assert solved_by_conic(model, tmp_path)
    if kind == "infeasible":
        assert model.Status == QLX.INFEASIBLE
    else:
        assert model.Status == QLX.UNBOUNDED
        ray = np.array(model.getAttr("UnbdRay", model.getVars()))
        assert c @ ray < 0
        for F, a, r in rows:
            assert np.abs(F @ ray).max() <= 1e-9 * np.abs(ray).max() and a @ ray <= 1e-9 * np.abs(ray).max()


def test_sparse_row_above_dense_factorisation_size(model, tmp_path):
    """min c'x over |F(x - a)|^2 <= 1 with 3000 columns, F = [B; I/sqrt2]
    and B of 1500 random rows of three entries: P = F'F has a block of
    over 2000 columns, too large to factorise densely, which the sparse
    factorisation proves convex, so the conic engine solves it (clarabel's
    answer) rather than the global solver."""
    rng = np.random.default_rng(11)
    n = 3000
    c = rng.normal(size=n)
    B = sp.random(n // 2, n, density=3.0 / n, random_state=rng, data_rvs=rng.standard_normal)
    F = sp.vstack([B, sp.identity(n) / np.sqrt(2)]).tocsr()
    a = 0.005 * rng.normal(size=n)
    P = (F.T @ F).tocsr()
    x = model.addMVar(n, lb=-INF)
    model.addConstr(x @ P @ x - 2 * (P @ a) @ x <= 1 - a @ P @ a)
    model.setObjective(c @ x)
    assert solved_by_conic(model, tmp_path)
    assert model.Status == QLX.OPTIMAL
    settings = clarabel.DefaultSettings()
    settings.verbose = False
    A = sp.vstack([sp.csr_matrix((1, n)), -F]).tocsc()
    b = np.concatenate([[1.0], -(F @ a)])
    sol = clarabel.DefaultSolver(sp.csc_matrix((n, n)), c, A, b, [clarabel.SecondOrderConeT(F.shape[0] + 1)],
                                 settings).solve()
    assert model.ObjVal == pytest.approx(sol.obj_val, rel=1e-6, abs=1e-6)
    assert np.abs(np.array(model.getAttr("X", model.getVars())) - np.array(sol.x)).max() < 1e-5


def sparse_cone_rows(m, rotated):
    """min c'x + 3 t over the box |x| <= 2 with |F x|^2 <= t^2 (or, rotated,
    min c'x + y + z with |F x|^2 <= 2 y z), F sparse over 150 columns (see
    sparse_ellipsoid_row): a cone whose head holds columns, split into
    squares. Returns clarabel's objective and x."""
    rng = np.random.default_rng(5)
    n = 150
    F = sp.vstack([sp.random(n, n, density=2.0 / n, random_state=rng, data_rvs=rng.standard_normal),
                   sp.identity(n) * 0.3]).tocsr()
    c = rng.normal(size=n)
    x = m.addMVar(n, lb=-2, ub=2)
    P = sp.csr_matrix(F.T @ F)
    heads = m.addMVar(2 if rotated else 1)
    if rotated:
        m.addConstr(x @ P @ x <= 2 * heads[0] * heads[1])
        m.setObjective(c @ x + heads.sum())
        q = np.concatenate([c, [1.0, 1.0]])
        head_rows = sp.csr_matrix(np.array([[0.0] * n + [-1, -1], [0.0] * n + [-1, 1]]))
        tail = sp.hstack([-np.sqrt(2) * F, sp.csr_matrix((F.shape[0], 2))])
    else:
        m.addConstr(x @ P @ x <= heads[0] * heads[0])
        m.setObjective(c @ x + 3 * heads[0])
        q = np.concatenate([c, [3.0]])
        head_rows = sp.csr_matrix(np.array([[0.0] * n + [-1]]))
        tail = sp.hstack([-F, sp.csr_matrix((F.shape[0], 1))])
    k = len(q)
    box = sp.hstack([sp.identity(n), sp.csr_matrix((n, k - n))])
    A = sp.vstack([box, -box, head_rows, tail]).tocsc()
    b = np.concatenate([np.full(2 * n, 2.0), np.zeros(head_rows.shape[0] + tail.shape[0])])
    cones = [clarabel.NonnegativeConeT(2 * n), clarabel.SecondOrderConeT(head_rows.shape[0] + tail.shape[0])]
    settings = clarabel.DefaultSettings()
    settings.verbose = False
    sol = clarabel.DefaultSolver(sp.csc_matrix((k, k)), q, A, b, cones, settings).solve()
    return sol.obj_val, np.array(sol.x)


@pytest.mark.parametrize("rotated", [False, True], ids=["standard", "rotated"])
def test_large_sparse_cone_with_a_head(model, tmp_path, rotated):
    """A large sparse cone whose head holds a column (standard) or two (the
    rotated form's sum, a new variable in the program): clarabel's answer,
    with duals that make the Lagrangian stationary, from one call of the
    solver (the head's dual made up wrongly from the squares' leaves the
    duals short of the optimum, and the engine calls the solver again)."""
    obj, x_want = sparse_cone_rows(model, rotated)
    assert solved_by_conic(model, tmp_path)
    assert "failed its check" not in (tmp_path / "run.log").read_text()
    assert model.Status == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(obj, rel=1e-6, abs=1e-6)
    assert np.abs(np.array(model.getAttr("X", model.getVars())) - x_want).max() < 1e-5
    assert model.BarIterCount < 40
    check_duals(model)


EXPANDED = "large cones written as their diagonal and two rows each"


@pytest.mark.parametrize("n, sizes, head, expanded, banded", [
    (300, (16, 20, 40, 15, 30) * 6, "constant", None, False),
    (300, (16, 20, 40, 15, 30) * 6, "column", None, False),
    (2000, (40,) * 200, "constant", True, False),
    (2000, (40,) * 200, "constant", False, True),
    (2000, (40,) * 200, "column", False, True),
], ids=["300-constant", "300-column", "2000-constant", "band-constant", "band-column"])
def test_balls_over_shared_columns(model, tmp_path, head, n, sizes, expanded, banded):
    """Balls |x_S| <= 1 (or |x_S| <= t_S, t_S a column with a price) over 15
    to 40 columns drawn at random, or over windows of 40 columns spread
    evenly (banded): cones of single-column rows that share their columns,
    those of 16 entries or more split into squares (over windows, squares of
    six entries) or (where that costs an iteration less, as over 2000 random
    columns, where squares fill the factor) kept whole, their blocks
    expanded in the KKT system (its log line), the rest trees. The conic
    engine's answer is clarabel's (the objective; x where the optimum is a
    single point), meets every ball, and has duals that make the Lagrangian
    stationary."""
    rng = np.random.default_rng(3)
    if banded:
        step = (n - sizes[0]) / (len(sizes) - 1)
        sets = [np.arange(int(i * step), int(i * step) + size) for i, size in enumerate(sizes)]
    else:
        sets = [rng.choice(n, size, replace=False) for size in sizes]
    c = rng.standard_normal(n)
    x = model.addMVar(n, lb=-2, ub=2)
    k = len(sets)
    if head == "column":
        t = model.addMVar(k)
        for i, S in enumerate(sets):
            model.addConstr(x[S] @ x[S] <= t[i] * t[i])
        model.setObjective(c @ x + 0.5 * t.sum())
    else:
        for S in sets:
            model.addConstr(x[S] @ x[S] <= 1.0)
        model.setObjective(c @ x)
    model.Params.QCPDual = 1
    assert solved_by_conic(model, tmp_path)
    assert model.Status == QLX.OPTIMAL
    if expanded is not None:
        assert (EXPANDED in (tmp_path / "run.log").read_text()) == expanded
    cols = n + (k if head == "column" else 0)
    eye = sp.identity(cols, format="csr")
    blocks, rhs, cones = [eye[:n], -eye[:n]], [np.full(n, 2.0), np.full(n, 2.0)], [clarabel.NonnegativeConeT(2 * n)]
    for i, S in enumerate(sets):
        if head == "column":
            blocks.append(-eye[[n + i]]), rhs.append([0.0])
        else:
            blocks.append(sp.csr_matrix((1, cols))), rhs.append([1.0])
        blocks.append(-eye[S]), rhs.append(np.zeros(len(S)))
        cones.append(clarabel.SecondOrderConeT(len(S) + 1))
    q = np.concatenate([c, np.full(cols - n, 0.5)])
    settings = clarabel.DefaultSettings()
    settings.verbose = False
    sol = clarabel.DefaultSolver(sp.csc_matrix((cols, cols)), q, sp.vstack(blocks).tocsc(), np.concatenate(rhs),
                                 cones, settings).solve()
    assert model.ObjVal == pytest.approx(sol.obj_val, rel=1e-6, abs=1e-6)
    got = np.array(model.getAttr("X", model.getVars()))
    heads = got[n:] if head == "column" else np.ones(k)
    assert all(got[S] @ got[S] <= heads[i] ** 2 + 1e-6 for i, S in enumerate(sets))
    if head == "constant":  # with priced heads clarabel's x differs by up to 1e-4 at the same objective
        assert np.abs(got - np.array(sol.x)).max() < 1e-5
    check_duals(model)


@pytest.mark.parametrize("output", [1, 0], ids=["OutputFlag 1", "OutputFlag 0"])
def test_the_conic_engines_lines_reach_message_callbacks(model, tmp_path, output):
    """The conic engine's own log lines (its large cones expanded in the KKT
    system, as over 2000 random columns above) reach MESSAGE callbacks as
    they reach the log, as the other engines' lines do: each once with
    OutputFlag 1, neither with OutputFlag 0."""
    rng = np.random.default_rng(3)
    sets = [rng.choice(2000, 40, replace=False) for _ in range(200)]
    x = model.addMVar(2000, lb=-2, ub=2)
    for S in sets:
        model.addConstr(x[S] @ x[S] <= 1.0)
    model.setObjective(rng.standard_normal(2000) @ x)
    log = tmp_path / "run.log"
    model.Params.OutputFlag = output
    model.Params.LogToConsole = 0
    model.Params.LogFile = str(log)
    lines = []
    model.optimize(lambda m, where: where == QLX.Callback.MESSAGE and lines.append(m.cbGet(QLX.Callback.MSG_STRING)))
    assert (model.Status, engine_ran(model)) == (QLX.OPTIMAL, "QOCO")
    assert sum(EXPANDED in line for line in lines) == output
    assert (log.read_text().count(EXPANDED) if log.exists() else 0) == output


def disjoint_ellipsoids(m):
    x = m.addMVar(10, lb=-INF)
    for k, c in enumerate([0.0, 5.0, -5.0]):
        m.addConstr((x - c) @ (x - c) + 0.1 * k * x[0] * x[0] <= 4)
    m.setObjective(x.sum())


def unbounded_cone(m):
    x, t = m.addMVar(3, lb=-INF), m.addVar()
    m.addConstr(x @ x <= t * t)
    m.addConstr(x.sum() >= 1)
    m.setObjective(t - 2 * x[0] - 2 * x[1], QLX.MINIMIZE)


def unbounded_maximum(m):
    x, y = m.addVar(lb=-INF), m.addVar(lb=-INF)
    m.addConstr(x * x <= y)
    m.setObjective(y - x, QLX.MAXIMIZE)


def infeasible_cone_with_a_free_direction(m):
    x, t, w = m.addMVar(2, lb=-INF), m.addVar(ub=1), m.addVar(lb=-INF)
    m.addConstr(x @ x <= t * t)
    m.addConstr(x[0] >= 2)
    m.setObjective(w)


@pytest.mark.parametrize("build, want", [
    (disjoint_ellipsoids, (QLX.INFEASIBLE,)),
    (unbounded_cone, (QLX.UNBOUNDED,)),
    (unbounded_maximum, (QLX.UNBOUNDED,)),
    (infeasible_cone_with_a_free_direction, (QLX.INFEASIBLE, QLX.INF_OR_UNBD)),
], ids=lambda v: getattr(v, "__name__", ""))
def test_infeasible_and_unbounded_are_proven(model, tmp_path, build, want):
    build(model)
    assert solved_by_conic(model, tmp_path)
    assert model.Status in want
    with pytest.raises(rz.QuelixError):
        model.getAttr("QCPi", model.getQConstrs())


def dense_linear_rows(m, kind, n=90, k=4):
    """Rows |B_i x|^2 + a_i'x <= r_i with B_i of 3 rows over 6 columns of
    its own (its square singular there) and a_i over every column (a_i not
    in B_i's row space: each row's cone holds a_i'x in its head and in a
    tail entry), a box on the first 60 columns, the rows strictly met at a
    point x0 inside it. `optimal`: min c'x + |x|^2/20; `infeasible`: every
    column held at x0 by a linear row, the first row's side 1 below its
    value there; `unbounded`: the 30 free columns' costs and the rows' terms
    on them positive, so that x falls along them without end. Returns the
    data for clarabel."""
    rng = np.random.default_rng(17)
    lo, hi = np.full(n, -INF), np.full(n, INF)
    lo[:60], hi[:60] = -3.0, 3.0
    x = m.addMVar(n, lb=lo, ub=hi)
    x0 = rng.uniform(-1, 1, n)
    rows = []
    for i in range(k):
        cols = np.arange(6 * i, 6 * i + 6)
        B = sp.csr_matrix((rng.normal(size=18), (np.repeat(np.arange(3), 6), np.tile(cols, 3))), shape=(3, n))
        a = 0.1 * rng.normal(size=n)
        if kind == "unbounded":
            a[60:] = np.abs(a[60:])
        r = float(np.sum((B @ x0) ** 2) + a @ x0) + (-1.0 if kind == "infeasible" and i == 0 else 1.0)
        m.addConstr(x @ sp.csr_matrix(B.T @ B) @ x + a @ x <= r)
        rows.append((B, a, r))
    c = rng.normal(size=n)
    if kind == "optimal":
        c[60:] = 0.0
        m.setObjective(c @ x + 0.05 * (x @ x))
    elif kind == "infeasible":
        m.addConstr(x == x0)
        m.setObjective(c @ x)
    else:
        c[60:] = np.abs(c[60:]) + 0.1
        m.setObjective(c @ x)
    return c, rows, lo, hi


def clarabel_dense_linear_rows(c, rows, lo, hi):
    """clarabel's objective on dense_linear_rows' optimal model: each row
    the rotated cone (w + 1, 2 B x, w - 1), w = r - a'x."""
    n = len(c)
    boxed = np.flatnonzero(np.isfinite(hi))
    E = sp.identity(n, format="csr")[boxed]
    blocks, rhs = [E, -E], [hi[boxed], -lo[boxed]]
    cones = [clarabel.NonnegativeConeT(2 * len(boxed))]
    for B, a, r in rows:
        blocks += [sp.csr_matrix(a.reshape(1, -1)), -2.0 * B, sp.csr_matrix(a.reshape(1, -1))]
        rhs += [[r + 1.0], np.zeros(B.shape[0]), [r - 1.0]]
        cones.append(clarabel.SecondOrderConeT(B.shape[0] + 2))
    settings = clarabel.DefaultSettings()
    settings.verbose = False
    sol = clarabel.DefaultSolver(0.1 * sp.identity(n, format="csc"), c, sp.vstack(blocks).tocsc(),
                                 np.concatenate(rhs), cones, settings).solve()
    assert str(sol.status) == "Solved"
    return sol.obj_val


@pytest.mark.parametrize("kind", ["optimal", "infeasible", "unbounded"])
def test_rows_with_a_dense_linear_part(model, tmp_path, kind):
    """Quadratic rows whose linear part spans every column (90): the
    optimum is clarabel's with duals that meet the optimality conditions,
    an infeasible model has a Farkas proof over the model's own rows, an
    unbounded one a ray along which the rows hold."""
    model.Params.InfUnbdInfo = 1
    data = dense_linear_rows(model, kind)
    assert solved_by_conic(model, tmp_path)
    if kind == "optimal":
        assert model.Status == QLX.OPTIMAL
        assert model.ObjVal == pytest.approx(clarabel_dense_linear_rows(*data), rel=1e-6)
        check_duals(model)
    elif kind == "infeasible":
        assert model.Status == QLX.INFEASIBLE
        farkas = np.array(model.getAttr("FarkasDual", model.getConstrs()))
        assert len(farkas) == 90 and np.abs(farkas).max() > 0
    else:
        assert model.Status == QLX.UNBOUNDED
        ray = np.array(model.getAttr("UnbdRay", model.getVars()))
        c, rows = data[0], data[1]
        assert c @ ray < 0 and np.abs(ray[:60]).max() <= 1e-9 * np.abs(ray).max()
        for B, a, r in rows:
            assert np.abs(B @ ray).max() <= 1e-9 and a @ ray <= 1e-9


@pytest.mark.parametrize("param, value, status", [
    ("BarIterLimit", 2, QLX.ITERATION_LIMIT),
    ("TimeLimit", 0, QLX.TIME_LIMIT),
    ("Cutoff", 10.0, QLX.OPTIMAL),   # the portfolio minimises, its optimum below 10
    ("Cutoff", -10.0, QLX.CUTOFF),   # and above -10: not wanted
], ids=["BarIterLimit", "TimeLimit", "Cutoff-met", "Cutoff-unmet"])
def test_limits(model, param, value, status):
    want = MODELS[1](model)
    model.setParam(param, value)
    model.optimize()
    assert model.Status == status
    assert (model.SolCount == 1) == (status == QLX.OPTIMAL)
    if status == QLX.OPTIMAL:
        assert model.ObjVal == pytest.approx(want, rel=1e-6, abs=1e-6)


def disks_over_equalities(model, infeasible):
    """Fifteen disks x_i^2 + x_(i+1)^2 <= 1 over 30 free columns, ten
    random equalities of four columns each, a random linear objective: a
    feasible QCQP of the kind whose solves stall short of the optimum at
    scale; with infeasible, one more equality x_0 + x_1 = 2 that misses the
    first disk."""
    rng = np.random.default_rng(1)
    n = 30
    x = [model.addVar(lb=-INF) for _ in range(n)]
    for i in range(0, n, 2):
        model.addQConstr(x[i] * x[i] + x[i + 1] * x[i + 1] <= 1)
    for _ in range(n // 3):
        cols = rng.choice(n, 4, replace=False)
        model.addConstr(rz.quicksum(float(rng.normal()) * x[j] for j in cols) == 0.1 * float(rng.normal()))
    if infeasible:
        model.addConstr(x[0] + x[1] == 2)
    model.setObjective(rz.quicksum(float(rng.normal()) * v for v in x))


@pytest.mark.parametrize("limit", [2, 5])
@pytest.mark.parametrize("infeasible", [False, True], ids=["feasible", "infeasible"])
def test_a_solve_that_bar_iter_limit_ends_seeks_no_certificate(model, limit, infeasible):
    """BarIterLimit holds the run's barrier iterations: a conic solve that it
    ends leaves none for the certificate searches (phase 1 where the
    iterate breaks the rows, the ray search), which used to run on past it
    (the infeasible model proven INFEASIBLE after twice the limit). The run
    ends ITERATION_LIMIT at the limit, with the iterate where it meets the
    rows; with the iterations the whole proof takes, the infeasible model
    is INFEASIBLE."""
    disks_over_equalities(model, infeasible)
    model.Params.BarIterLimit = limit
    model.optimize()
    assert (model.Status, model.BarIterCount) == (QLX.ITERATION_LIMIT, limit)
    assert model.SolCount == (0 if infeasible else 1)
    if infeasible:
        model.reset()
        model.Params.BarIterLimit = 100
        model.optimize()
        assert model.Status == QLX.INFEASIBLE and model.BarIterCount <= 100


def disks_over_a_grid(n, h):
    """Disks over a grid of n x n free columns tied by stencil equalities
    (coefficients +-h, each row four columns of a square), n more columns
    each only a half difference of two grid columns (one equality row,
    no quadratic term), and 2n disks on a grid column and such a column or
    on two edge columns; a random linear objective on the difference
    columns. As (c, A, G rows of the disks) over columns grid then
    differences: A x = 0 and |(x_a, x_b)| <= 1 for each disk (a, b)."""
    rng = np.random.default_rng(n)
    at = lambda i, j: i * n + j
    rows = [[(at(i, j), h), (at(i, j + 1), h), (at(i + 1, j), h), (at(i + 1, j + 1), -h)]
            for i in range(n - 1) for j in range(n - 1)]
    rows += [[(at(i, 0), 0.5), (at(i, 2), -0.5), (n * n + i, -1.0)] for i in range(n)]
    A = sp.csr_matrix(([v for r in rows for _, v in r],
                       ([k for k, r in enumerate(rows) for _ in r], [j for r in rows for j, _ in r])),
                      shape=(len(rows), n * n + n))
    disks = [(at(i, 1), n * n + i) for i in range(n)] + [(at(0, j), at(n - 1, j)) for j in range(n)]
    c = np.concatenate([np.zeros(n * n), rng.normal(size=n)])
    return c, A, disks


@pytest.mark.release_arithmetic
def test_disks_over_a_grid_of_equalities_reach_clarabels_optimum(model, tmp_path):
    """Columns with no curvature, held by equality rows alone: the first
    try's small regularisation of the equality block leaves the KKT factor
    too inexact for refinement here, and the solve moves to the solver's
    default in its course (a system changed in place: a raise written to
    the wrong entries sent this model to another engine). The answer is
    clarabel's, and its point meets the rows and disks."""
    c, A, disks = disks_over_a_grid(20, 1.0)
    x = model.addMVar(A.shape[1], lb=-INF)
    model.addConstr(A @ x == np.zeros(A.shape[0]))
    for a, b in disks:
        model.addConstr(x[a] * x[a] + x[b] * x[b] <= 1)
    model.setObjective(c @ x)
    assert solved_by_conic(model, tmp_path)
    assert model.Status == QLX.OPTIMAL
    G = sp.vstack([sp.csr_matrix(([-1.0, -1.0], ([1, 2], [a, b])), shape=(3, A.shape[1])) for a, b in disks])
    settings = clarabel.DefaultSettings()
    settings.verbose = False
    want = clarabel.DefaultSolver(sp.csc_matrix((A.shape[1], A.shape[1])), c, sp.vstack([A, G]).tocsc(),
                                  np.concatenate([np.zeros(A.shape[0]), np.tile([1.0, 0.0, 0.0], len(disks))]),
                                  [clarabel.ZeroConeT(A.shape[0])] + [clarabel.SecondOrderConeT(3)] * len(disks),
                                  settings).solve()
    assert str(want.status) == "Solved"
    assert model.ObjVal == pytest.approx(want.obj_val, rel=1e-6, abs=1e-7)
    X = x.X
    assert np.abs(A @ X).max() <= 1e-6
    assert max(X[a] ** 2 + X[b] ** 2 for a, b in disks) <= 1 + 1e-6


def long_call(model):
    """Three sparse ellipsoids in 2000 free columns: one call of the conic
    solver takes seconds (about 17 iterations of a fraction of a second
    each, the solver's factorisation of a graph whose fill grows fast with
    its size); the model's conversion a fraction of a second."""
    rng = np.random.default_rng(11)
    n = 2000
    x = model.addMVar(n, lb=-INF)
    for _ in range(3):
        B = sp.random(n // 2, n, density=3.0 / n, random_state=rng, data_rvs=rng.standard_normal)
        F = sp.vstack([B, sp.identity(n) / np.sqrt(2)]).tocsr()
        a = 0.005 * rng.normal(size=n)
        Pa = F.T @ (F @ a)
        model.addConstr(rz.QuadExpr() + x @ sp.csr_matrix(F.T @ F) @ x - 2 * Pa @ x <= 1 - a @ Pa)
    model.setObjective(rng.normal(size=n) @ x)
    model.update()


def test_time_limit_holds_inside_a_long_solve(model):
    """With the limit passed inside the call (the library's clock, held
    still, moved past TimeLimit at the solver's second iteration) the run
    ends TIME_LIMIT a few iterations in, instead of finishing the call
    (OPTIMAL): the same point of the call on any machine."""
    long_call(model)
    model.Params.TimeLimit = 0.2
    at = at_iteration(2)

    def cb(m, where):
        if at(m, where):
            LIB.qlx_test_shift_clock(1e6)
    with held_clock():
        model.optimize(cb)
    assert model.Status == QLX.TIME_LIMIT
    assert model.BarIterCount < 10


def optimize_stopped_at_the_engine(model, log):
    """Solves `model` (logged to the file `log`), calling terminate() from
    another thread when the log shows the conic engine starting: a stop
    that every machine reaches, whatever its speed."""
    model.Params.OutputFlag = 1
    model.Params.LogToConsole = 0
    model.Params.LogFile = log
    ended = threading.Event()
    watcher = threading.Thread(target=lambda: seen_in(log, "Solving with QOCO", ended) and model.terminate())
    watcher.start()
    try:
        model.optimize()
    finally:
        ended.set()
        watcher.join()


def test_terminate_ends_a_solver_call_in_progress(model, tmp_path):
    """terminate() from another thread as the conic engine starts ends its
    run within an iteration of the stop: INTERRUPTED, not the optimum that
    the call would reach (when the stop was seen only between calls, the
    run finished OPTIMAL), whether it comes during the conversion, the
    solver's setup or its call. The stop comes at the engine's log line,
    which every machine reaches, not after a time."""
    long_call(model)
    optimize_stopped_at_the_engine(model, str(tmp_path / "run.log"))
    assert model.Status == QLX.INTERRUPTED
    assert model.BarIterCount < 10


def test_ctrl_c_ends_a_solver_call_in_progress(tmp_path):
    script = tmp_path / "ctrlc.py"
    script.write_text(textwrap.dedent("""
        import sys
        sys.path.insert(0, {tests!r})
        import razidezu as rz
        from test_conic import long_call
        import threading
        from stop_paths import at_iteration, seen_in
        log = {log!r}
        m = rz.Model(env=rz.Env(params={{"OutputFlag": 1, "LogToConsole": 0, "LogFile": log}}))
        long_call(m)
        # "started" (the parent's cue for SIGINT) as the conic engine starts.
        threading.Thread(target=lambda: seen_in(log, "Solving with QOCO") and print("started", flush=True),
                         daemon=True).start()
        m.optimize()
        print("status", m.Status, m.BarIterCount < 10, flush=True)
    """.format(tests=str(pathlib.Path(__file__).parent), log=str(tmp_path / "run.log"))))
    assert interrupted_in_subprocess(script, wait=0.0) == "status %d True\n" % QLX.INTERRUPTED


def test_calls_are_watched_in_a_forked_child(env, tmp_path):
    """The calls' watcher is a thread, which a child made by fork does not
    inherit: after the parent has used it, a child's long call is still
    watched and ends at a stop (and the child does not wait on the parent's
    lock). The stop comes at the engine's log line, not after a time: a
    second's limit let a quiet machine reach 10 of the call's 16
    iterations."""
    with rz.Model(env=env) as m:
        MODELS[1](m)
        m.optimize()  # the parent's run starts the watcher
        assert m.Status == QLX.OPTIMAL
    log = str(tmp_path / "child.log")

    def child():
        with rz.Model(env=env) as m:
            long_call(m)
            optimize_stopped_at_the_engine(m, log)
            return "%d %d" % (m.Status, m.BarIterCount < 10)
    assert in_forked_child(child) == "%d 1" % QLX.INTERRUPTED


@pytest.mark.parametrize("share", [0.25, 0.5])
def test_work_limit_caps_the_solver_calls(env, share):
    """WorkLimit caps the conic solver's iterations (10 work units of a
    millionth each, as any barrier iteration) over all its calls: the run
    ends WORK_LIMIT once its Work reaches the limit (by less than one
    iteration more), where it ended OPTIMAL at a multiple of it; a point it
    stopped at is kept where it meets the rows."""
    with rz.Model(env=env) as full:
        MODELS[1](full)
        full.optimize()
        assert full.Status == QLX.OPTIMAL
        work = full.Work
        assert work == pytest.approx(10 * full.BarIterCount / 1e6)
    with rz.Model(env=env) as m:
        MODELS[1](m)
        m.Params.WorkLimit = share * work
        m.optimize()
        assert m.Status == QLX.WORK_LIMIT
        assert m.Params.WorkLimit <= m.Work < m.Params.WorkLimit + 1e-5 < work
        if m.SolCount:
            assert m.ConstrVio <= m.Params.FeasibilityTol and m.BoundVio <= m.Params.FeasibilityTol


def test_hidden_conic_solver_leaves_the_model_to_ipopt(model, tmp_path, run_on):
    run_on.hide("qoco")
    MODELS[0](model)
    assert solved_by(model, tmp_path, "Ipopt")
    assert model.Status == QLX.OPTIMAL


def test_disc_missed_by_a_row_is_proven_infeasible_on_ipopt(model, tmp_path, run_on):
    """A disc that a row misses (x0^2 + x1^2 <= 1, x0 + x1 >= 2) and a
    free-standing row of its own, on the Ipopt path: INFEASIBLE with a
    Farkas certificate on the linear row. The proof's exact re-solve of the
    weighted rows (a singular Hessian, no regularisation) once cycled in
    HiGHS's QP solver without end, its memory growing."""
    run_on.hide("qoco")
    model.Params.InfUnbdInfo = 1
    x = model.addVars(3, lb=-10, ub=10)
    model.addConstr(x[0] * x[0] + x[1] * x[1] <= 1)
    row = model.addConstr(x[0] + x[1] >= 2)
    model.addConstr(x[2] * x[2] <= 4)
    model.setObjective(x[0] + x[1] + x[2])
    assert solved_by(model, tmp_path, "Ipopt")
    assert model.Status == QLX.INFEASIBLE
    assert row.FarkasDual > 0 and model.FarkasProof > 0


@pytest.mark.parametrize("gap", [2e-6, 1e-4])
def test_a_row_just_missing_a_disc_has_a_certificate_on_ipopt(model, run_on, gap):
    """x0 + x1 >= sqrt(2) + gap misses the unit disc by gap / sqrt(2), qoco
    hidden: INFEASIBLE with a Farkas certificate whose proof is the miss
    (FarkasDual sqrt(2) on the row). Phase 1 proves both: every point of
    the line breaks the disc by more than the feasibility tolerance (by
    2.8e-6 at the nearer gap)."""
    run_on.hide("qoco")
    model.Params.InfUnbdInfo = 1
    x = model.addVars(2, lb=-3, ub=3)
    model.addConstr(x[0] * x[0] + x[1] * x[1] <= 1)
    row = model.addConstr(x[0] + x[1] >= math.sqrt(2) + gap)
    model.setObjective(x[0] - x[1])
    model.optimize()
    assert model.Status == QLX.INFEASIBLE
    assert row.FarkasDual == pytest.approx(math.sqrt(2), rel=1e-3)
    assert model.FarkasProof == pytest.approx(gap * math.sqrt(2), rel=1e-2)


# ---- random convex models against clarabel -------------------------------------------

def random_model(rng):
    """A random continuous convex model, built on a razidezu Model by
    `build(m)`, and clarabel's answer: ('optimal', objective),
    ('infeasible', None) or ('unbounded', None)."""
    n = int(rng.integers(2, 7))
    scale = float(10.0 ** rng.integers(-2, 3)) if rng.random() < 0.3 else 1.0
    lb = np.where(rng.random(n) < 0.5, -rng.uniform(0.5, 3, n), -np.inf) * scale
    ub = np.where(rng.random(n) < 0.5, rng.uniform(0.5, 3, n), np.inf) * scale
    rows = []   # ('quad', F, a, r) : |F x|^2 + a'x <= r ; ('cone', F, g, t) : |F x + g| <= x_t
    #            ('lin', a, sense, rhs)
    center = rng.uniform(-1, 1, n) * scale
    for _ in range(int(rng.integers(1, 3))):
        k = int(rng.integers(1, n + 1))
        F = rng.normal(size=(k, n))
        if rng.random() < 0.5:
            F *= rng.random((k, n)) < 0.5
        F /= scale
        a = rng.normal(size=n) / scale * (rng.random() < 0.5)
        v = F @ center
        r = v @ v + a @ center + rng.uniform(0.5, 3)
        rows.append(("quad", F, a, r))
    if rng.random() < 0.4 and n >= 3:
        F = rng.normal(size=(n - 1, n - 1)) / scale
        rows.append(("cone", F, n - 1))
        lb[n - 1] = max(lb[n - 1], 0.0)
    for _ in range(int(rng.integers(0, 3))):
        a = rng.normal(size=n)
        sense = "<>="[int(rng.integers(0, 3))]
        rhs = a @ center + (0 if sense == "=" else rng.uniform(0, 1) * scale * (1 if sense == "<" else -1))
        rows.append(("lin", a, sense, rhs))
    kind = rng.random()
    if kind < 0.1:  # infeasible: a half-space beyond a bounded ball
        rows.append(("quad", np.eye(n) / scale, np.zeros(n), 1.0))
        rows.append(("lin", np.eye(n)[0], ">", 3.0 * scale))
    c = rng.normal(size=n)
    Q = None
    if rng.random() < 0.5:
        R = rng.normal(size=(int(rng.integers(1, n + 1)), n)) / scale
        Q = R.T @ R
    maximise = rng.random() < 0.5

    def build(m):
        x = m.addMVar(n, lb=np.where(np.isfinite(lb), lb, -INF), ub=np.where(np.isfinite(ub), ub, INF))
        for row in rows:
            if row[0] == "quad":
                _, F, a, r = row
                m.addConstr(x @ (F.T @ F) @ x + a @ x <= r)
            elif row[0] == "cone":
                _, F, t = row
                y = x[:t]
                m.addConstr(y @ (F.T @ F) @ y <= x[t] * x[t])
            else:
                _, a, sense, rhs = row
                e = a @ x
                m.addConstr(e <= rhs if sense == "<" else e >= rhs if sense == ">" else e == rhs)
        obj = c @ x + (x @ Q @ x if Q is not None else 0)
        if maximise:
            m.setObjective(-obj, QLX.MAXIMIZE)
        else:
            m.setObjective(obj)

    # clarabel: min 1/2 x'(2Q)x + c'x, A x + s = b
    A, b, cones = [], [], []

    def add(block, rhs, cone):
        A.append(np.atleast_2d(block))
        b.extend(np.atleast_1d(rhs))
        cones.append(cone)

    eye = np.eye(n)
    for j in range(n):
        if np.isfinite(ub[j]):
            add(eye[j], ub[j], clarabel.NonnegativeConeT(1))
        if np.isfinite(lb[j]):
            add(-eye[j], -lb[j], clarabel.NonnegativeConeT(1))
    for row in rows:
        if row[0] == "quad":
            _, F, a, r = row
            add(np.vstack([a, -2 * F, a]), np.concatenate([[r + 1], np.zeros(len(F)), [r - 1]]),
                clarabel.SecondOrderConeT(len(F) + 2))
        elif row[0] == "cone":
            _, F, t = row
            Ft = np.zeros((len(F), n))
            Ft[:, :t] = F
            add(np.vstack([-eye[t], -Ft]), np.zeros(len(F) + 1), clarabel.SecondOrderConeT(len(F) + 1))
        else:
            _, a, sense, rhs = row
            if sense == "=":
                add(a, rhs, clarabel.ZeroConeT(1))
            else:
                s = 1 if sense == "<" else -1
                add(s * a, s * rhs, clarabel.NonnegativeConeT(1))
    settings = clarabel.DefaultSettings()
    settings.verbose = False
    P = sp.csc_matrix(np.triu(2 * Q)) if Q is not None else sp.csc_matrix((n, n))
    Am = sp.csc_matrix(np.vstack(A)) if A else sp.csc_matrix((0, n))
    sol = clarabel.DefaultSolver(P, c, Am, np.array(b, float), cones, settings).solve()
    status = str(sol.status)
    if status == "Solved":
        want = ("optimal", -sol.obj_val if maximise else sol.obj_val)
    elif status == "PrimalInfeasible":
        want = ("infeasible", None)
    elif status == "DualInfeasible":
        want = ("unbounded", None)
    else:
        want = ("unknown", None)
    return build, want


def check_random(env, seeds, conic):
    wrong = []
    for seed in seeds:
        build, (kind, obj) = random_model(np.random.default_rng(seed))
        with rz.Model(env=env) as m:
            build(m)
            m.Params.QCPDual = 1
            m.optimize()
            st = m.Status
            if st == QLX.OPTIMAL:
                if kind != "optimal" or m.ObjVal != pytest.approx(obj, rel=1e-6, abs=1e-6):
                    wrong.append((seed, "OPTIMAL", m.ObjVal, kind, obj))
                elif conic:
                    check_duals(m)
            elif conic:
                expect = {"optimal": (QLX.OPTIMAL,), "infeasible": (QLX.INFEASIBLE, QLX.INF_OR_UNBD),
                          "unbounded": (QLX.UNBOUNDED, QLX.INF_OR_UNBD)}.get(kind, (st,))
                if st not in expect:
                    wrong.append((seed, st, None, kind, obj))
    return wrong


def test_random_models_match_clarabel(env):
    assert check_random(env, range(120), conic=True) == []


def test_random_models_never_wrong_optimal_without_the_conic_solver(env, run_on):
    run_on.hide("qoco")
    assert check_random(env, range(40), conic=False) == []


EPIGRAPH_CASES = [(data, free) for data in EPIGRAPH_DATA for free in (False, True)]


@pytest.mark.parametrize("data, free", EPIGRAPH_CASES, ids=[f"{d}-{'free' if f else 'x>=0'}" for d, f in EPIGRAPH_CASES])
def test_an_epigraph_row_solves_as_its_objective_form(env, data, free):
    """min t with r @ r <= t (r = A x - b) reaches the conic solver as a
    rotated cone with its square completed: the optimum of the objective
    form r @ r, in a number of iterations of the same order (the objective
    form on free x is solved without any), where the cone as |F x|^2 <=
    t - (the row's constant and a'x) took hundreds. (With b of size 100 and
    x >= 0 a second solve meets the bounds: 60 against 11 in a release
    build, 92 in an -O1 one, whose kernels round otherwise: that count
    follows the factor's rounding, so x >= 0 is held below 100.)"""
    with least_squares(env, data, free, epigraph=False) as m:
        m.optimize()
        assert m.Status == QLX.OPTIMAL
        want, iters = m.ObjVal, m.BarIterCount
    with least_squares(env, data, free, epigraph=True) as m:
        m.optimize()
        assert m.Status == QLX.OPTIMAL
        assert m.ObjVal == pytest.approx(want, rel=1e-6, abs=1e-6)
        assert m.BarIterCount <= (3 * iters + 30 if free else max(3 * iters + 30, 100))


def test_a_feasible_epigraph_of_free_residuals_is_not_called_infeasible(env):
    """min t with y = A x - b, y @ y <= t, b of size 100 and x, y free: the
    model's points have t near |b_perp|^2 (8e5), far beyond its data. Phase
    1's duals left a residual of 3e-8 on the free columns, a millionth of
    their objective, which such points escape: it was taken for a Farkas
    certificate and the model called INFEASIBLE."""
    with least_squares(env, "large b", True, epigraph=False) as m:
        m.optimize()
        want = m.ObjVal
    g = np.random.default_rng(0)
    A, b = g.standard_normal((120, 40)), 100 * g.standard_normal(120)
    with rz.Model(env=env) as m:
        x = m.addMVar(40, lb=-INF)
        y = m.addMVar(120, lb=-INF)
        t = m.addVar()
        m.addConstr(y == A @ x - b)
        m.addConstr(y @ y <= t)
        m.setObjective(t)
        m.optimize()
        assert m.Status == QLX.OPTIMAL
        assert m.ObjVal == pytest.approx(want, rel=1e-6)


@pytest.mark.parametrize("kind", ["unbounded", "infeasible"])
def test_epigraph_column_in_the_proofs(model, kind):
    """An epigraph row the objective bears (min 2t, r'r - 5s <= t) has t in
    its proofs: the ray moves t with the row (t falls by 5 per unit of s),
    and the Farkas proof of an infeasible model is one without the row."""
    model.Params.InfUnbdInfo = 1
    r = model.addMVar(3, lb=-INF, name="r")
    s = model.addVar(lb=-INF, name="s")
    t = model.addVar(lb=-INF, name="t")
    model.addConstr(r.sum() == 1)
    if kind == "unbounded":
        model.addConstr(r @ r - 5 * s <= t)
    else:
        model.addConstr(r @ r <= t)
        model.addConstr(r >= 2)
    model.setObjective(2 * t)
    model.optimize()
    if kind == "unbounded":
        assert model.Status == QLX.UNBOUNDED
        ray = np.array(model.getAttr("UnbdRay", model.getVars()))
        assert ray[4] == pytest.approx(-5 * ray[3]) and ray[3] > 0
        assert np.abs(ray[:3]).max() <= 1e-9 * ray[3]
    else:
        assert model.Status == QLX.INFEASIBLE
        farkas = np.array(model.getAttr("FarkasDual", model.getConstrs()))
        assert np.all(farkas != 0)


def _tridiagonal_qp(n, rng):
    """min 1/2 x'Tx + c'x over n/2 sparse rows and a box, T tridiagonal."""
    P = sp.diags([-np.ones(n - 1), 2.01 * np.ones(n), -np.ones(n - 1)], [-1, 0, 1], format="csc")
    A = sp.random(n // 2, n, density=5.0 / n, random_state=rng, data_rvs=rng.standard_normal, format="csr")
    b = A @ (0.1 * rng.standard_normal(n)) + 0.5
    return P, rng.standard_normal(n), A, b


def _ellipsoid_rows(n, rng):
    """min c'x over |F x|^2 + a'x <= r for two banded F of n/2 rows, and a box."""
    rows = []
    for _ in range(2):
        F = sp.random(n // 2, n, density=3.0 / n, random_state=rng, data_rvs=rng.standard_normal, format="csr")
        a = 0.1 * rng.standard_normal(n)
        rows.append((F, a, 1.0 + float(a @ (0.01 * np.ones(n)))))
    return rng.standard_normal(n), rows


@pytest.mark.parametrize("family,n", [("qp", 120), ("qp", 900), ("cones", 60), ("cones", 700)])
def test_kkt_backends_on_each_side_of_the_crossing(env, tmp_path, family, n):
    """The conic engine factors its KKT systems with our LDL' column by
    column below kSupernodalPairs (linalg/kkt_ldl/kkt_ldl.h) and supernodally
    above; a model on each side (a tridiagonal QP of 120 /
    900 columns: 6.0e4 / 1.1e7 pairs; two cones of 32 / 352 entries, whose
    Nesterov-Todd blocks are dense: 6.4e4 / 6.2e6 pairs) solves to
    clarabel's optimum."""
    rng = np.random.default_rng(n)
    I = sp.identity(n, format="csc")
    with rz.Model(env=env) as m:
        x = m.addMVar(n, lb=-1.0, ub=1.0)
        if family == "qp":
            P, c, A, b = _tridiagonal_qp(n, rng)
            m.addConstr(A @ x <= b)
            m.setObjective(0.5 * (x @ P @ x) + c @ x)
            blocks, rhs = [sp.csc_matrix(A), I, -I], [b, np.ones(n), np.ones(n)]
            cones = [clarabel.NonnegativeConeT(A.shape[0] + 2 * n)]
            Pc = sp.triu(P).tocsc()
        else:
            c, rows = _ellipsoid_rows(n, rng)
            for F, a, r in rows:
                y = m.addMVar(F.shape[0], lb=-INF)
                m.addConstr(y == F @ x)
                m.addConstr(y @ y + a @ x <= r)
            m.setObjective(c @ x)
            blocks, rhs, cones = [I, -I], [np.ones(n), np.ones(n)], [clarabel.NonnegativeConeT(2 * n)]
            for F, a, r in rows:
                ar = sp.csr_matrix(a.reshape(1, -1))
                blocks += [ar, -2.0 * F, ar]
                rhs += [np.array([r + 1.0]), np.zeros(F.shape[0]), np.array([r - 1.0])]
                cones.append(clarabel.SecondOrderConeT(F.shape[0] + 2))
            Pc = sp.csc_matrix((n, n))
        assert solved_by_conic(m, tmp_path)
        assert m.Status == QLX.OPTIMAL
        settings = clarabel.DefaultSettings()
        settings.verbose = False
        ref = clarabel.DefaultSolver(Pc, c, sp.vstack(blocks).tocsc(), np.concatenate(rhs), cones, settings).solve()
        assert abs(m.ObjVal - ref.obj_val) <= 1e-6 * max(1.0, abs(ref.obj_val))
        assert np.max(np.abs(x.X - np.array(ref.x))) < 1e-4


def test_threads_change_no_bit_of_the_answer(env, tmp_path):
    """A KKT factor large enough for several threads (a tridiagonal QP of
    2400 columns: about 2e8 pairs a factorisation, above kThreadedPairs)
    gives the same answer to the last bit with Threads 1, 3 and 0 (the
    machine's cores): each front's sums are made in the same order on any
    thread, so the iterations, the point and the duals are the same."""
    n = 2400
    P, c, A, b = _tridiagonal_qp(n, np.random.default_rng(7))
    got = []
    for threads in (1, 3, 0):
        with rz.Model(env=env) as m:
            m.Params.Threads = threads
            x = m.addMVar(n, lb=-1.0, ub=1.0)
            rows = m.addConstr(A @ x <= b)
            m.setObjective(0.5 * (x @ P @ x) + c @ x)
            assert solved_by_conic(m, tmp_path)
            assert m.Status == QLX.OPTIMAL
            got.append((m.BarIterCount, m.ObjVal, x.X.copy(), rows.Pi.copy(), x.RC.copy()))
    for other in got[1:]:
        assert other[:2] == got[0][:2]
        assert all(np.array_equal(u, v) for u, v in zip(other[2:], got[0][2:]))


def _cvxqp(n):
    """The Maros-Meszaros CVXQP3 generator: min sum_i i/2 (x_i + x_(2i-1)%n+1
    + x_(3i-1)%n+1)^2 over 3n/4 rows x_i + 2 x_(4i-1)%n+1 + 3 x_(5i-1)%n+1 = 6
    and 0.1 <= x <= 10: P's columns range over three orders of magnitude."""
    rows, cols = [], []
    for i in range(1, n + 1):
        for j in (i, (2 * i - 1) % n + 1, (3 * i - 1) % n + 1):
            rows.append(i - 1), cols.append(j - 1)
    B = sp.csr_matrix((np.ones(len(rows)), (rows, cols)), shape=(n, n))
    P = sp.csc_matrix(B.T @ sp.diags(np.arange(1, n + 1, dtype=float)) @ B)
    m = 3 * n // 4
    rows, cols, vals = [], [], []
    for i in range(1, m + 1):
        for j, v in ((i, 1.0), ((4 * i - 1) % n + 1, 2.0), ((5 * i - 1) % n + 1, 3.0)):
            rows.append(i - 1), cols.append(j - 1), vals.append(v)
    A = sp.csr_matrix((vals, (rows, cols)), shape=(m, n))
    return P, A, 6.0 * np.ones(m), 0.1 * np.ones(n), 10.0 * np.ones(n)


@pytest.mark.parametrize("family, most_iterations", [("cvxqp", 10), ("scaled cones", None)])
def test_columns_of_far_apart_scales_are_equilibrated(env, tmp_path, family, most_iterations):
    """The conic engine's first try equilibrates a program whose columns'
    scales spread over three orders of magnitude or more (conic/program_call.cpp,
    equilibrate_program) and maps the answer back: CVXQP3 of 600 columns
    (13 iterations unequilibrated, 8 equilibrated; clarabel, equilibrated,
    takes 10), and ellipsoid rows over columns scaled from 1e-1 to
    1e4, each at clarabel's optimum (and point, where the optimum is one
    point) with duals that meet the optimality conditions."""
    n = 600 if family == "cvxqp" else 300
    with rz.Model(env=env) as m:
        if family == "cvxqp":
            P, A, b, lb, ub = _cvxqp(n)
            x = m.addMVar(n, lb=lb, ub=ub)
            m.addConstr(A @ x == b)
            m.setObjective(0.5 * (x @ P @ x))
            I = sp.identity(n, format="csc")
            blocks, rhs = [sp.csc_matrix(A), I, -I], [b, ub, -lb]
            cones = [clarabel.ZeroConeT(A.shape[0]), clarabel.NonnegativeConeT(2 * n)]
            Pc, c = sp.triu(P).tocsc(), np.zeros(n)
        else:
            rng = np.random.default_rng(11)
            scale = 10.0 ** np.linspace(-1.0, 4.0, n)
            S = sp.diags(scale)
            c0, rows = _ellipsoid_rows(n, rng)
            c = c0 * scale  # x = S u: the model is in u
            x = m.addMVar(n, lb=-1.0 / scale, ub=1.0 / scale)
            blocks = [S.tocsc(), -S.tocsc()]
            rhs, cones = [np.ones(n), np.ones(n)], [clarabel.NonnegativeConeT(2 * n)]
            for F, a, r in rows:
                FS, aS = sp.csr_matrix(F @ S), a * scale
                y = m.addMVar(F.shape[0], lb=-INF)
                m.addConstr(y == FS @ x)
                m.addConstr(y @ y + aS @ x <= r)
                ar = sp.csr_matrix(aS.reshape(1, -1))
                blocks += [ar, -2.0 * FS, ar]
                rhs += [np.array([r + 1.0]), np.zeros(F.shape[0]), np.array([r - 1.0])]
                cones.append(clarabel.SecondOrderConeT(F.shape[0] + 2))
            m.setObjective(c @ x)
            Pc = sp.csc_matrix((n, n))
        assert solved_by_conic(m, tmp_path)
        assert m.Status == QLX.OPTIMAL
        if most_iterations:
            assert m.BarIterCount <= most_iterations
        check_duals(m)
        settings = clarabel.DefaultSettings()
        settings.verbose = False
        ref = clarabel.DefaultSolver(Pc, c, sp.vstack(blocks).tocsc(), np.concatenate(rhs), cones, settings).solve()
        assert abs(m.ObjVal - ref.obj_val) <= 1e-6 * max(1.0, abs(ref.obj_val))
        if family != "cvxqp":  # its Hessian's condition leaves the point less settled than the value
            assert np.max(np.abs(x.X - np.array(ref.x))) <= 1e-4 * max(1.0, np.abs(ref.x).max())


def _alike_qp(seed, n=80):
    """A sparse strictly convex QP over the box [-1, 1]: P of 1 to 3 on its
    diagonal, inequality rows of N(0, 1)-sized sparse coefficients, columns
    alike in scale."""
    rng = np.random.default_rng([seed, 84, 2])
    B = sp.random(n, n, density=0.05, random_state=seed)
    P = (B.T @ B + sp.diags(rng.uniform(1.0, 3.0, n))).tocsr()
    A = sp.csr_matrix(sp.random(n // 2, n, density=0.1, random_state=seed + 1) + sp.eye(n // 2, n))
    return P, A, rng.normal(size=n), rng.uniform(0.5, 1.0, n // 2)


@pytest.mark.parametrize("seed", range(3))
def test_columns_alike_but_far_from_unit_scale_are_equilibrated(env, tmp_path, seed):
    """A QP whose objective and rows are all 1e5 times another's (columns
    alike in scale, all far from 1) is equilibrated too: it takes at most
    four iterations more than the unit-sized one (without equilibration 13
    to 16 against 7 to 9, its KKT solves refined in extended precision) and
    has the same optimum."""
    P, A, c, b = _alike_qp(seed)
    got = []
    for f in (1.0, 1e5):
        with rz.Model(env=env) as m:
            x = m.addMVar(P.shape[0], lb=-1.0, ub=1.0)
            m.addConstr((f * A) @ x <= f * b)
            m.setObjective(0.5 * (x @ (f * P) @ x) + (f * c) @ x)
            assert solved_by_conic(m, tmp_path)
            assert m.Status == QLX.OPTIMAL
            got.append((m.BarIterCount, m.ObjVal / f))
    (unit_iters, unit_obj), (far_iters, far_obj) = got
    assert far_iters <= unit_iters + 4, got
    assert far_obj == pytest.approx(unit_obj, rel=1e-7)


def test_large_sparse_objective_proven_convex_for_the_conic_engine(model, tmp_path):
    """The objective of a sparse unbanded QP of 6000 columns (P = B'B +
    I/100, B of four entries a row in random columns) is proven convex, so
    the conic engine takes it first; its ordering's work passed the budget
    the convexity check once had, and HiGHS's QP solver took it instead
    (and did not finish in minutes). The run is stopped as the engine
    starts."""
    P, c, A, b, lb, ub = hard_answers.sparse_qp(6000)
    x = model.addMVar(len(c), lb=lb, ub=ub)
    model.addConstr(A @ x <= b)
    model.setObjective(0.5 * (x @ sp.csr_matrix(P) @ x) + c @ x)
    model.Params.TimeLimit = 600  # a bound on the old path's length only
    log = tmp_path / "run.log"
    optimize_stopped_at_the_engine(model, str(log))
    assert "Solving with QOCO" in log.read_text()
    assert model.Status == QLX.INTERRUPTED


DENSE_ROW = """
import sys
import numpy as np
import razidezu as rz
n, shift = int(sys.argv[1]), float(sys.argv[2])
rng = np.random.default_rng(3)
B = rng.normal(size=(n, n))
Q = B.T @ B / n + shift * np.eye(n)
c = rng.normal(size=n)
with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
    x = m.addMVar(n, lb=-rz.QLX.INFINITY)
    m.addConstr(x @ Q @ x <= 1)
    m.setObjective(c @ x)
    try:
        m.optimize()
        print(m.Status, repr(m.ObjVal))
    except rz.QuelixError as e:
        print("error", e.errno)
"""


@pytest.mark.parametrize("shift", [1.0, -0.5], ids=["convex", "not-convex"])
def test_dense_row_factored_with_and_without_the_blas(tmp_path, shift):
    """A dense row over 150 columns, whose factor (the convexity proof's and
    the cone's) numpy's OpenBLAS makes where it loads and our loop makes
    where it is hidden: the same outcome, and for the ellipsoid the optimum
    -sqrt(c'Q^-1 c)."""
    import os
    import subprocess
    import sys
    script = tmp_path / "dense_row.py"
    script.write_text(DENSE_ROW)
    outs = []
    for blas in (None, ""):
        env = dict(os.environ)
        if blas is not None:
            env["RAZIDEZU_BLAS_LIBRARY"] = blas
        out = subprocess.run([sys.executable, str(script), "150", str(shift)], capture_output=True, text=True,
                             env=env, timeout=scaled_seconds(120))
        assert out.returncode == 0, out.stderr
        outs.append(out.stdout.split())
    assert outs[0][0] == outs[1][0]
    if shift > 0:
        rng = np.random.default_rng(3)
        B = rng.normal(size=(150, 150))
        Q = B.T @ B / 150 + shift * np.eye(150)
        c = rng.normal(size=150)
        want = -math.sqrt(c @ np.linalg.solve(Q, c))
        assert int(outs[0][0]) == QLX.OPTIMAL
        for o in outs:
            assert float(o[1]) == pytest.approx(want, rel=1e-6)
    else:
        assert outs[0] == outs[1]


def far_sumsq(model, n=30, seed=4):
    """min x'Px/2 + g'x subject to sum x = 1 over n free columns, P = 2F'F
    with F's singular values from 1 down to 1e-4: the optimum lies at |x| of
    about 2e7, where the rounding of P x alone passes the slope that a ray
    must show. P is exactly symmetric, so the model holds it as given.
    Returns x's MVar, P and g."""
    rng = np.random.default_rng(seed)
    U, _ = np.linalg.qr(rng.normal(size=(n, n)))
    V, _ = np.linalg.qr(rng.normal(size=(n, n)))
    F = U @ np.diag(np.logspace(0, -4, n)) @ V.T
    P = 2 * F.T @ F
    P = (P + P.T) / 2
    g = rng.normal(size=n)
    x = model.addMVar(n, lb=-INF)
    model.addConstr(x.sum() == 1)
    model.setObjective(0.5 * (x @ P @ x) + g @ x)
    return x, P, g


def equality_qp_optimum(P, g):
    """The optimum of min x'Px/2 + g'x subject to sum x = 1 (P definite),
    from its KKT system solved in rational arithmetic: x and the objective,
    each rounded once."""
    from fractions import Fraction
    n = len(g)
    K = [[Fraction(v) for v in row] + [Fraction(1)] for row in P.tolist()] + [[Fraction(1)] * n + [Fraction(0)]]
    b = [Fraction(-v) for v in g.tolist()] + [Fraction(1)]
    m = n + 1
    for c in range(m):
        p = next(r for r in range(c, m) if K[r][c] != 0)
        K[c], K[p], b[c], b[p] = K[p], K[c], b[p], b[c]
        for r in range(c + 1, m):
            f = K[r][c] / K[c][c]
            if f:
                K[r][c:] = [a - f * e for a, e in zip(K[r][c:], K[c][c:])]
                b[r] -= f * b[c]
    s = [Fraction(0)] * m
    for r in reversed(range(m)):
        s[r] = (b[r] - sum(K[r][k] * s[k] for k in range(r + 1, m))) / K[r][r]
    x = s[:n]
    Px = [sum(Fraction(P[i, j]) * x[j] for j in range(n)) for i in range(n)]
    obj = sum((Fraction(g[i]) + Px[i] / 2) * x[i] for i in range(n))
    return np.array([float(v) for v in x]), float(obj)


def test_a_far_optimum_of_an_equality_qp_is_optimal(model):
    """The optimum far out (|x| about 2e7) is OPTIMAL at the KKT system's
    solution: neither the engine nor the answer check takes it for a point
    on the way out along a ray (the program has none: P is definite)."""
    x, P, g = far_sumsq(model)
    want_x, want_obj = equality_qp_optimum(P, g)
    assert np.abs(want_x).max() > 1e7
    model.optimize()
    assert model.Status == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(want_obj, rel=1e-9)
    assert np.abs(x.X - want_x).max() <= 1e-6 * np.abs(want_x).max()


@pytest.mark.parametrize("limit", [0, 1])
def test_a_far_optimum_under_an_iteration_limit(model, limit):
    """BarIterLimit holds on the far optimum's path: one barrier iteration
    is enough (the answer is the one factorisation); with none allowed the
    barrier engines make none, and HiGHS's active-set QP solver, which the
    limit does not bound, answers: its optimum (whose primal and dual
    objectives it reports 0.55 apart) finished on its working set is the
    KKT system's solution, OPTIMAL."""
    x, P, g = far_sumsq(model)
    _, want_obj = equality_qp_optimum(P, g)
    model.Params.BarIterLimit = limit
    model.optimize()
    assert model.Status == QLX.OPTIMAL
    assert model.BarIterCount <= limit
    assert model.ObjVal == pytest.approx(want_obj, rel=1e-9)
