"""Convex QPs whose optimum lies far beyond the model's own numbers (its
sides and bounds). Where the optimum is unique (a diagonal Hessian, columns
outside it held by equality rows or by bounds with a clear multiplier) the
conic engine's answer is the optimum as the solver and polishing left it;
where the optimal face is flat it is still finished to a point of the
model's size on that face. Both are checked against the optimum worked out
here."""
import numpy as np
import pytest

import razidezu as rz
from razidezu import QLX

from model_helpers import engine_ran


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
