"""Convex QPs whose optimum lies far beyond the model's own numbers (its
sides and bounds). Where the optimum is unique (a diagonal Hessian, or a
dense one proven definite by a shifted Cholesky factorisation; columns
outside it held by equality rows or by bounds with a clear multiplier) the
conic engine's answer is the optimum as the solver and polishing left it;
where the optimal face is flat it is still finished to a point of the
model's size on that face. Both are checked against the optimum worked out
here, and the definiteness proof itself on matrices at and just past the
edge of singularity."""
import ctypes

import numpy as np
import pytest

import razidezu as rz
from razidezu import QLX

from model_helpers import LIB, TESTS_LIBRARY, engine_ran


def equality_qp(seed, n=30, m=6):
    """min sum d_j x_j^2 / 2 + c'x over A x = b, with c of 100: x about 100
    where the sides are about 1. Returns (d, c, A, b, x*, y*)."""
    rng = np.random.default_rng([seed, 84])
    d = rng.uniform(0.5, 2.0, n)
    c = rng.uniform(-100.0, 100.0, n)
    A = np.round(rng.normal(size=(m, n)), 3)
    b = np.round(rng.uniform(-1.0, 1.0, m), 3)
    K = np.block([[np.diag(d), A.T], [A, np.zeros((m, m))]])
    sol = np.linalg.solve(K, np.concatenate([-c, b]))
    return d, c, A, b, sol[:n], sol[n:]


def build(model, d, c, A, b, w_cost=None):
    """The QP on the model; with w_cost, a column w >= 0 outside the Hessian
    in the first row, of that cost. Returns (x, w)."""
    x = [model.addVar(lb=-rz.QLX.INFINITY) for _ in range(len(d))]
    w = model.addVar(lb=0.0) if w_cost is not None else None
    for i in range(A.shape[0]):
        row = rz.quicksum(A[i, j] * x[j] for j in range(len(d)) if A[i, j] != 0)
        model.addConstr((row + w if i == 0 and w is not None else row) == b[i])
    obj = rz.quicksum(0.5 * d[j] * x[j] * x[j] + c[j] * x[j] for j in range(len(d)))
    model.setObjective(obj + w_cost * w if w is not None else obj)
    return x, w


@pytest.mark.parametrize("seed", range(4))
@pytest.mark.parametrize("held", ["equalities", "bound"])
def test_unique_far_optimum(model, conic, seed, held):
    d, c, A, b, xs, ys = equality_qp(seed)
    # "bound": a column outside the Hessian, at its bound 0 with a multiplier
    # of about 1e3: the optimum stays x* (w = 0), unique by that multiplier.
    x, w = build(model, d, c, A, b, 1e3 + abs(ys[0]) if held == "bound" else None)
    model.optimize()
    assert model.Status == QLX.OPTIMAL
    assert np.abs(xs).max() > 10.0  # beyond ten times the sides
    got = np.array([v.X for v in x])
    assert np.allclose(got, xs, rtol=1e-6, atol=1e-6 * np.abs(xs).max())
    obj = float(0.5 * d @ xs ** 2 + c @ xs)
    assert model.ObjVal == pytest.approx(obj, rel=1e-7)
    if held == "bound":
        assert w.X == pytest.approx(0.0, abs=1e-6)


@pytest.mark.parametrize("seed", range(4))
def test_flat_face_still_finished_nearest_the_origin(model, conic, seed):
    # Two columns outside the Hessian held only together (u = v) and by a
    # row without a multiplier: the optimal face is the half-line
    # u = v <= 2.5; x* lies beyond ten times the sides, where the answer is
    # finished on its face: u and v end within [0, 2.5] (the face's point
    # nearest the origin, with or without the row u + v <= 5 in the face),
    # not out along the half-line.
    d, c, A, b, xs, ys = equality_qp(seed)
    x, _ = build(model, d, c, A, b)
    u = model.addVar(lb=-rz.QLX.INFINITY)
    v = model.addVar(lb=-rz.QLX.INFINITY)
    model.addConstr(u - v == 0)
    model.addConstr(u + v <= 5.0)
    assert np.abs(xs).max() > 50.0
    model.optimize()
    assert model.Status == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(float(0.5 * d @ xs ** 2 + c @ xs), rel=1e-7)
    if engine_ran(model) == "QOCO":
        assert -1e-6 <= u.X <= 2.5 + 1e-6 and v.X == pytest.approx(u.X, abs=1e-6), (u.X, v.X)


@pytest.mark.parametrize("seed", range(3))
def test_far_flat_face_nearest_point(model, conic, seed):
    # Two free columns outside the Hessian held only by their sum with a
    # far column, u + v = x_k (x_k = x*_k of about 100, the sides about 1):
    # the optimal face is the line u + v = x*_k, whose point nearest the
    # origin, u = v = x*_k / 2, itself lies beyond ten times the sides. The
    # answer is that point, and a second row over u and v off the face
    # (u - v <= 1) keeps it.
    d, c, A, b, xs, ys = equality_qp(seed)
    x, _ = build(model, d, c, A, b)
    k = int(np.argmax(np.abs(xs)))
    u = model.addVar(lb=-rz.QLX.INFINITY)
    v = model.addVar(lb=-rz.QLX.INFINITY)
    model.addConstr(u + v - x[k] == 0)
    model.addConstr(u - v <= 1.0)
    assert abs(xs[k]) / 2 > 10.0
    model.optimize()
    assert model.Status == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(float(0.5 * d @ xs ** 2 + c @ xs), rel=1e-7)
    assert np.allclose([v_.X for v_ in x], xs, rtol=1e-6, atol=1e-6 * np.abs(xs).max())
    if engine_ran(model) == "QOCO":
        assert u.X == pytest.approx(xs[k] / 2, rel=1e-6) and v.X == pytest.approx(xs[k] / 2, rel=1e-6), (u.X, v.X)


def terms_of(M):
    """x'Mx of a symmetric M as terms (qi, qj, qv), each pair once."""
    n = M.shape[0]
    qi, qj = np.triu_indices(n)
    qv = np.where(qi == qj, 1.0, 2.0) * M[qi, qj]
    keep = qv != 0.0
    return qi[keep], qj[keep], qv[keep]


def proven_definite(M, sign=1.0, n=0):
    """The library's definiteness proof of sign * x'Mx (n > 0: also that
    every one of n columns holds a term)."""
    qi, qj, qv = terms_of(M)
    k = len(qv)
    ints = ctypes.c_int * k
    return LIB.qlx_test_proven_definite(k, ints(*qi), ints(*qj), (ctypes.c_double * k)(*qv), n, sign) == 1


def gram(seed, n, rank=None):
    """F'F for F of n x n standard normals over sqrt(n), its first n - rank
    rows zero where rank is given (F'F then singular in exact arithmetic,
    its smallest eigenvalues rounding)."""
    F = np.random.default_rng([seed, 89]).normal(size=(n, n)) / np.sqrt(n)
    if rank is not None:
        F[: n - rank] = 0.0
    return F.T @ F


# 40 columns: the library's own loop; 160: the BLAS's dpotrf where it loads.
@pytest.mark.skipif(not TESTS_LIBRARY, reason="needs the library's test entries")
@pytest.mark.parametrize("n", [40, 160])
@pytest.mark.parametrize("case, shown", [
    ("definite", True),
    ("maximised negative definite", True),
    ("definite, wrong sense", False),
    ("a smallest eigenvalue 1e-7 of the largest", True),
    ("rank n - 1", False),
    ("rank n - 3", False),
    ("singular to rounding, nudged by 1e-15", False),
    ("indefinite", False),
    ("a zero diagonal", False),
])
def test_definiteness_proof(n, case, shown):
    P = gram(n, n)
    sign = 1.0
    if case == "maximised negative definite":
        P, sign = -P, -1.0
    elif case == "definite, wrong sense":
        sign = -1.0
    elif case.startswith("a smallest eigenvalue"):
        w, V = np.linalg.eigh(P)
        w = np.maximum(w, 0.0)
        w[0] = 1e-7 * w[-1]
        P = (V * w) @ V.T
        P = (P + P.T) / 2
        assert np.linalg.eigvalsh(P)[0] > 0.5e-7 * w[-1]
    elif case.startswith("rank"):
        P = gram(n, n, rank=n - int(case[-1]))
    elif case.startswith("singular to rounding"):
        P = gram(n, n, rank=n - 1) + 1e-15 * np.eye(n)
    elif case == "indefinite":
        P = P - 0.05 * np.eye(n)
        assert np.linalg.eigvalsh(P)[0] < 0
    elif case == "a zero diagonal":
        P[:, 3] = P[3, :] = 0.0
        P[3, 4] = P[4, 3] = 1e-3
    assert proven_definite(P, sign) == shown


@pytest.mark.skipif(not TESTS_LIBRARY, reason="needs the library's test entries")
def test_definite_on_every_column_needs_every_column():
    # A definite block on the columns it holds shows no more than that: a
    # column with no term may still move along H d = 0.
    P = gram(1, 30)
    assert proven_definite(P, n=30)
    assert not proven_definite(P, n=31)
    assert not proven_definite(gram(1, 30, rank=29), n=30)


def sumsq(model, P, g):
    """min x'Px + g'x over sum x = 1, x free; returns x."""
    n = len(g)
    x = model.addMVar(n, lb=-rz.QLX.INFINITY)
    model.addConstr(x.sum() == 1.0)
    model.setObjective(x @ P @ x + g @ x)
    return x


def sumsq_kkt(P, g):
    """The optimum of sumsq's model where P is definite: (x, objective)."""
    n = len(g)
    K = np.block([[2 * P, np.ones((n, 1))], [np.ones((1, n)), np.zeros((1, 1))]])
    x = np.linalg.solve(K, np.concatenate([-g, [1.0]]))[:n]
    return x, float(x @ P @ x + g @ x)


@pytest.mark.parametrize("seed", range(3))
def test_dense_definite_far_optimum(model, conic, seed):
    # A dense F'F, far from diagonally dominant, with tiny smallest
    # eigenvalues: the optimum lies far out and is unique.
    n = 150
    P = gram(seed, n)
    g = np.random.default_rng([seed, 90]).normal(size=n)
    xs, obj = sumsq_kkt(P, g)
    assert np.abs(xs).max() > 10.0
    x = sumsq(model, P, g)
    model.optimize()
    assert model.Status == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(obj, rel=1e-7, abs=1e-7)
    assert np.allclose(x.X, xs, rtol=1e-5, atol=1e-5 * np.abs(xs).max())


@pytest.mark.parametrize("seed", range(3))
def test_dense_singular_far_optimum(model, conic, seed):
    # The same model with F of rank n - 1: P singular (its null direction z
    # has sum z != 0, so sum x = 1 still leaves one optimum), placed far out
    # (about 90 where the sides are 1). No definiteness may be claimed, so
    # the answer is finished on its face, which returns that optimum.
    n = 150
    P = gram(seed, n, rank=n - 1)
    xs = np.random.default_rng([seed, 91]).normal(scale=30.0, size=n)
    xs += (1.0 - xs.sum()) / n
    g = -2 * P @ xs
    obj = float(xs @ P @ xs + g @ xs)
    assert np.abs(xs).max() > 10.0
    x = sumsq(model, P, g)
    model.optimize()
    assert model.Status == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(obj, rel=1e-9)
    # (x itself only to the duals' tolerance over P's smallest nonzero
    # eigenvalues, 1e-6 to 1e-5: a few hundredths along their directions.)
    assert np.allclose(x.X, xs, rtol=0.0, atol=3e-3 * np.abs(xs).max())


@pytest.mark.skipif(not TESTS_LIBRARY, reason="needs the library's test entries")
def test_definiteness_proof_made_once_a_solve(model, conic):
    # P of rank n - 1 fails the proof, and the optimum lies so far out (|x|
    # about 3e4) that the answer check asks about P as well as the conic
    # engine's uniqueness test (and its ray test, on points further out):
    # one factorisation serves the run (two here before). The optimum is
    # unique (P's null direction has a nonzero sum) and checked against the
    # KKT system's solution.
    n = 300
    P = gram(3, n, rank=n - 1)
    g = np.random.default_rng([3, 92]).normal(size=n)
    xs, obj = sumsq_kkt(P, g)
    assert np.abs(xs).max() > 1e4
    sumsq(model, P, g)
    before = LIB.qlx_test_definite_proofs()
    model.optimize()
    assert LIB.qlx_test_definite_proofs() - before <= 1
    assert model.Status == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(obj, rel=1e-8)


def line_of_optima(seed):
    """min x'Px + g'x over A x = b: P = F'F of rank n - 2 (F of n - 2 rows;
    columns a0, a1 alike and b0, b1 alike, so e_a0 - e_a1 and e_b0 - e_b1
    are P's null directions, exactly), g in P's range, and rows that hold
    a0 - a1 but leave b0 - b1 free: a line of optima. Returns (P, g, A, b,
    the optimal value from the system with b1 merged into b0)."""
    rng = np.random.default_rng([seed, 4243])
    n = int(rng.integers(20, 200))
    F = rng.normal(size=(n - 2, n)) / np.sqrt(n)
    a0, a1, b0, b1 = rng.choice(n, 4, replace=False)
    F[:, a1] = F[:, a0]
    F[:, b1] = F[:, b0]
    P = F.T @ F
    P = np.triu(P) + np.triu(P, 1).T
    for u, v in ((a0, a1), (b0, b1)):
        P[:, v] = P[:, u]
        P[v, :] = P[u, :]
    m = int(rng.integers(1, 6))
    A = np.round(rng.normal(size=(m, n)), 6)
    A[:, b1] = A[:, b0]
    w = rng.normal(size=n) * [1.0, 30.0, 1e3, 1e5][seed % 4]
    g = -2 * P @ w
    g[b1] = g[b0]
    b = np.round(rng.uniform(-1, 1, m), 6)
    keep = [j for j in range(n) if j != b1]
    Pr, Ar = P[np.ix_(keep, keep)], A[:, keep]
    K = np.block([[2 * Pr, Ar.T], [Ar, np.zeros((m, m))]])
    y = np.linalg.solve(K, np.concatenate([-g[keep], b]))[: n - 1]
    return P, g, A, b, float(y @ Pr @ y + g[keep] @ y)


def solves_to_the_line(model, seed):
    """Solves line_of_optima(seed) on `model`: OPTIMAL at the closed-form
    optimum, the rows held."""
    P, g, A, b, obj = line_of_optima(seed)
    x = model.addMVar(len(g), lb=-rz.QLX.INFINITY)
    model.addConstr(A @ x == b)
    model.setObjective(x @ P @ x + g @ x)
    model.optimize()
    assert model.Status == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(obj, rel=1e-9, abs=1e-9)
    assert model.ConstrVio <= 1e-9


# One equality row: its multiplier at the optimum is 0 and so is the
# objective's gradient, whose terms cancel to rounding (1e-13 against
# terms of 1e2 to 1e8). The conic engine's answer was exact but the answer
# check measured its RC of 1e-13 on free columns against that rounding
# and refused it (SUBOPTIMAL on 38 of 300 seeds, all with one row).
@pytest.mark.parametrize("seed", [11, 20, 21, 61, 74])
def test_line_of_optima_with_a_vanishing_gradient(model, seed):
    pytest.importorskip("qoco")
    solves_to_the_line(model, seed)


# With qoco hidden. Seeds 20 and 168: HiGHS's QP solver stops after one
# iteration on a null space of 184 and 133 columns (its reduced Hessian
# singular along the line) at 2.0e-6 and 5.7e-6 of the objective above
# the optimum, its stationarity residual 6.8e-6 and 2.3e-6; the check took
# them within ten times the tolerance, their gap's first-order share
# resid'x within the tolerance of the objective's terms. Refused, the
# working set's finish is exact. Seeds 21, 30, 74 and 75: Ipopt's point is
# the optimum nearest the origin, exact to rounding, |X| of 132, 4.2e3,
# 9.9e4 and 3.7e6 (the costs set it) where the rows' sides are within 1;
# the face's finish does not settle the singular system, and the point
# was left SUBOPTIMAL as one far out on the face.
@pytest.mark.parametrize("seed", [20, 168, 21, 30, 74, 75])
def test_line_of_optima_without_the_conic_engine(model, run_on, seed):
    run_on.hide("qoco")
    solves_to_the_line(model, seed)


def equality_step(H, c, A, b, definite):
    """A polishing step's program min d'Hd/2 + c'd over A d = b, solved as
    the conic engine's steps are (PolishSolver::definite as given): (d, y,
    taken through the BLAS's Cholesky factor of H), or None unsolved."""
    n, m = len(c), len(b)
    qi, qj = np.triu_indices(n)
    keep = H[qi, qj] != 0.0
    qi, qj, qv = qi[keep], qj[keep], H[qi, qj][keep]
    k = len(qv)
    ints, dbl = ctypes.c_int * k, ctypes.c_double
    d, y, dense = (dbl * n)(), (dbl * max(m, 1))(), ctypes.c_int(0)
    a = np.ascontiguousarray(A, dtype=float).ravel()
    ok = LIB.qlx_test_equality_step(
        n, k, ints(*qi), ints(*qj), (dbl * k)(*qv), (dbl * n)(*c), m, (dbl * max(a.size, 1))(*a),
        (dbl * max(m, 1))(*b), int(definite), d, y, ctypes.byref(dense))
    if not ok:
        return None
    return np.array(d[:n]), np.array(y[:m]), bool(dense.value)


# n = 200 free columns: a dense step from 128 columns with at most n/4 rows
# goes through H's Cholesky factor and the rows' Schur complement; anything
# that factor cannot settle goes to the sparse LDL' as before, so the
# answer is the KKT system's either way.
@pytest.mark.skipif(not TESTS_LIBRARY, reason="needs the library's test entries")
@pytest.mark.parametrize("case, dense", [
    ("definite, 5 rows", True),
    ("definite, tiny smallest eigenvalue, 1 row", True),
    ("definite, 50 rows (n/4)", True),
    ("definite, 51 rows (past n/4)", False),
    ("not flagged definite", False),
    ("flagged but indefinite", False),
    ("definite, a row repeated", False),
    ("definite, 100 columns", False),
])
def test_definite_newton_step(case, dense):
    if LIB.qlx_test_blas_loaded() != 1:
        pytest.skip("no BLAS")
    n = 100 if "100 columns" in case else 200
    rng = np.random.default_rng([len(case), 92])
    m = 50 if "50 rows" in case else 51 if "51 rows" in case else 1 if "1 row" in case else 5
    H = 2 * gram(7, n)
    if "tiny" in case:
        w, V = np.linalg.eigh(H)
        w[0] = 1e-9 * w[-1]
        H = (V * w) @ V.T
        H = (H + H.T) / 2
    if "indefinite" in case:
        H = H - 0.1 * np.eye(n)
        assert np.linalg.eigvalsh(H)[0] < 0
    A = rng.normal(size=(m, n))
    if "repeated" in case:
        A[1] = A[0]
    c = rng.normal(scale=100.0, size=n)
    b = rng.normal(size=m)
    if "repeated" in case:
        b[1] = b[0]
    got = equality_step(H, c, A, b, definite="not flagged" not in case)
    assert got is not None
    d, y, taken = got
    assert taken == dense
    # H d + c + A'y = 0 and A d = b, to the system's rounding.
    scale = np.abs(H).max() * np.abs(d).max() + np.abs(c).max()
    assert np.abs(H @ d + c + A.T @ y).max() <= 1e-10 * scale
    assert np.abs(A @ d - b).max() <= 1e-10 * (np.abs(A).max() * np.abs(d).max() + np.abs(b).max())
    if "repeated" not in case:
        K = np.block([[H, A.T], [A, np.zeros((m, m))]])
        want = np.linalg.solve(K, np.concatenate([-c, b]))
        assert np.allclose(d, want[:n], rtol=1e-6, atol=1e-6 * np.abs(want[:n]).max())


@pytest.mark.parametrize("seed", range(4))
@pytest.mark.parametrize("held", ["equalities", "bound"])
def test_unique_optimum_exact_with_its_duals(model, seed, held):
    """The conic engine reports a unique optimum to the optimality
    conditions' rounding, point and multipliers alike, whether its answer
    was polished or taken as the solver's exact solve of the conditions
    left it (an equality-constrained QP: its duals exact already, no Newton
    step)."""
    pytest.importorskip("qoco")
    n = 30
    d, c, A, b, xs, ys = equality_qp(seed, n=n)
    x, w = build(model, d, c, A, b, 1e3 + abs(ys[0]) if held == "bound" else None)
    model.optimize()
    assert model.Status == QLX.OPTIMAL
    assert engine_ran(model) == "QOCO"
    got = np.array([v.X for v in x])
    size = np.abs(xs).max()
    assert np.abs(got - xs).max() <= 1e-9 * size
    # H x + c = A' pi at the optimum (pi = -y): stationarity to rounding.
    pi = np.array(model.getAttr("Pi", model.getConstrs()))
    assert np.abs(pi + ys).max() <= 1e-9 * max(1.0, np.abs(ys).max())
    rc = np.array([v.RC for v in x])
    assert np.abs(rc).max() <= 1e-9 * (np.abs(c).max() + np.abs(d).max() * size)
