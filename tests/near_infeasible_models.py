"""Seeded convex QCQPs that are infeasible by a hair: an ellipsoid (at
random a second one around it), bounds (some infinite), and a linear row
a'x >= b that misses the first ellipsoid by 1e-5 to 1e-1 (log-uniform),
from below the feasibility tolerance's scale to far above it.

- `build(env, seed)`: the model, with InfUnbdInfo 1, and its data;
- `certificate_problems(data, y, proof)`: what breaks FarkasDual's and
  FarkasProof's definition on the model's data.
"""
from dataclasses import dataclass

import numpy as np


@dataclass
class NearInfeasible:
    a: np.ndarray       # the linear row a'x >= b
    b: float
    centre: np.ndarray  # the ellipsoids' centre, a point of each
    lb: np.ndarray
    ub: np.ndarray


def build(rz, env, seed):
    rng = np.random.default_rng(seed)
    n = int(rng.integers(2, 7))
    m = rz.Model(env=env)
    m.Params.InfUnbdInfo = 1
    lb = np.where(rng.random(n) < 0.5, -rng.uniform(1, 5, n), -np.inf)
    ub = np.where(rng.random(n) < 0.5, rng.uniform(1, 5, n), np.inf)
    x = m.addMVar(n, lb=lb, ub=ub)
    c = rng.normal(size=n) * 0.3
    L = rng.normal(size=(n, n))
    Q = L @ L.T / n + 0.1 * np.eye(n)
    m.addConstr((x - c) @ Q @ (x - c) <= 1.0)
    for _ in range(int(rng.integers(0, 2))):
        L2 = rng.normal(size=(n, n))
        m.addConstr((x - c) @ (L2 @ L2.T / n + 0.1 * np.eye(n)) @ (x - c) <= 4.0)
    a = rng.normal(size=n)
    top = a @ c + np.sqrt(a @ np.linalg.solve(Q, a))  # max of a'x over the first ellipsoid
    b = top + 10.0 ** rng.uniform(-5, -1)
    m.addConstr(a @ x >= b)
    m.setObjective(rng.normal(size=n) @ x)
    return m, NearInfeasible(a, float(b), c, lb, ub)


def certificate_problems(data, y, proof):
    """What breaks the definition of the certificate (y on the one linear
    row a'x >= b, FarkasProof): y >= 0, and y b - max over the box and the
    ellipsoids of y a'x at least FarkasProof > 0. That maximum is at least
    y a'c (c, the centre, is a point of both ellipsoids and, where it lies
    in the box, of the model's box), so FarkasProof <= y (b - a'c); and
    y > 0 makes the gap positive, the row missing the first ellipsoid."""
    a, b, c = data.a, data.b, data.centre
    bad = []
    if not (y[0] > 0):
        bad.append(f"y {y[0]} on a >= row that must carry the proof")
    if not (proof > 0):
        bad.append(f"FarkasProof {proof}")
    in_box = np.all(c >= data.lb) and np.all(c <= data.ub)
    if in_box and not proof <= y[0] * (b - a @ c) * (1 + 1e-9):
        bad.append(f"FarkasProof {proof} beyond y (b - a'c) = {y[0] * (b - a @ c)}")
    return bad
