"""Seeded models whose answer is known in closed form, on data at the edges
of double precision.

- `singular_ellipsoid(seed)`: one ellipsoid row (x - c)'P(x - c) <= r written
  in expanded form, x'Px + a'x <= b with a = -2Pc and b = r - c'Pc, where
  P = F'F with F integer and of low rank (singular P), c integer and of
  size 1e3 to 4e3: the row's terms at the centre are of 1e8 to 1e9 and
  cancel to the slack r = 1/4. Every coefficient is an integer or a
  quarter well inside double precision's exact range, so the data is
  exactly what the generator means (`exact_slack` checks it in rational
  arithmetic). The objective d = P w (w integer) is bounded on the
  cylinder: its minimum is d'c - sqrt(r w'Pw), at c - sqrt(r / w'Pw) w, and
  the box around c that the columns get holds that point.
- `kkt_case(seed, quadratic_rows)`: a convex QP (or QCQP) built from its
  optimality conditions: a point x*, the rows and bounds active there with
  multipliers of the right sign, the inactive ones with slack, and the
  linear objective derived so that the conditions hold at x*. Columns and
  rows are then scaled by powers of ten (coefficients from about 1e-8 to
  1e9) and the objective by 1e-6 to 1e6: the optimum is the objective at x*
  whatever the scales.

Each returns a `convex_models.Case` (built into a model by
`convex_models.build`) and `Known`, the optimum and the size of the
objective's terms at it, by which `objective_right` judges an answer.
"""
from dataclasses import dataclass
from fractions import Fraction

import numpy as np

from convex_models import INF, Case, QRow


@dataclass
class Known:
    obj: float          # the optimal objective value
    terms: float        # the objective's scale at the optimum (objective_scale)
    pi: np.ndarray      # the linear rows' multipliers at the optimum (minimising, the LP path's signs)
    qcpi: np.ndarray    # the quadratic rows' multipliers (<= rows: <= 0)


# ---- singular ellipsoids in expanded form ------------------------------------------------------

def singular_ellipsoid(seed, n=None, rank=None):
    rng = np.random.default_rng(seed)
    n = n or int(rng.integers(20, 60))
    rank = rank or int(rng.integers(2, max(3, n // 3)))
    F = rng.integers(-2, 3, size=(rank, n))
    P = F.T @ F                                   # integer, exactly PSD, rank <= `rank`
    c = rng.integers(1000, 4000, size=n) * rng.choice([-1, 1], size=n)
    r = Fraction(1, 4)
    a = -2 * (P @ c)                              # integers well below 2**53
    cPc = int(c @ P @ c)
    rhs = float(r - cPc)                          # a quarter below 2**51: exact
    assert Fraction(rhs) == r - cPc and np.abs(a).max() < 2**53
    w = rng.integers(-2, 3, size=n)
    if not (P @ w).any():
        w[0] = 1
    d = (P @ w).astype(float)
    wPw = float(w @ P @ w)
    box = float(rng.choice([10.0, 1e3, INF]))
    lb, ub = c - box, c + box
    # The row as the user writes it: P's entries as they stand (the model
    # merges x_i x_j and x_j x_i into one term of 2 P_ij, exact).
    q = QRow("psd", P.astype(float), a.astype(float), rhs, centre=c.astype(float))
    case = Case("ellipsoid%d" % seed, lb.astype(float), ub.astype(float), d)
    case.A, case.senses, case.b = np.zeros((0, n)), "", np.zeros(0)
    case.qrows = [q]
    obj = float(d @ c) - float(np.sqrt(float(r) * wPw))
    xstar = c - np.sqrt(float(r) / wPw) * w
    # The multiplier of the row at the optimum: d = -2 lambda P (x* - c),
    # lambda = sqrt(w'Pw / r) / 2 (minimising signs: <= row, <= 0).
    qcpi = np.array([-0.5 * np.sqrt(wPw / float(r))])
    return case, Known(obj, objective_scale(case, xstar), np.zeros(0), qcpi)


def exact_slack(case, x):
    """rhs - x'Px - a'x of the case's one quadratic row at x, in rational
    arithmetic on the data as stored (floats taken exactly)."""
    q = case.qrows[0]
    xs = [Fraction(float(v)) for v in x]
    P = q.P
    total = Fraction(0)
    for i in range(len(xs)):
        row = Fraction(0)
        for j in np.flatnonzero(P[i]):
            row += Fraction(float(P[i, j])) * xs[j]
        total += xs[i] * row + Fraction(float(q.a[i])) * xs[i]
    return Fraction(float(q.rhs)) - total


# ---- QPs and QCQPs built from their optimality conditions ------------------------------------

def kkt_case(seed, quadratic_rows=False):
    rng = np.random.default_rng(seed)
    n = int(rng.integers(4, 12))
    m = int(rng.integers(1, 5))
    # The problem in its own units, all of order 1.
    xt = np.round(rng.uniform(-2.0, 2.0, n), 3)
    k = int(rng.integers(1, n + 1))              # the objective's rank: singular at random
    G = rng.normal(size=(k, n))
    Qt = G.T @ G / k
    At = np.round(rng.normal(size=(m, n)), 3)
    at = At @ xt
    senses, bt, yt = [], np.zeros(m), np.zeros(m)
    for i in range(m):
        kind = rng.choice(["active<", "active>", "equal", "slack<", "slack>"])
        if kind == "equal":
            senses.append("=")
            bt[i], yt[i] = at[i], rng.normal()
        elif kind.startswith("active"):
            senses.append(kind[-1])
            bt[i] = at[i]
            yt[i] = rng.uniform(0.1, 3.0) * (1.0 if kind[-1] == ">" else -1.0)
        else:
            senses.append(kind[-1])
            gap = rng.uniform(0.1, 2.0)
            bt[i] = at[i] - gap if kind[-1] == ">" else at[i] + gap
    # Bounds: some active with a multiplier, some slack, some infinite.
    lbt, ubt, zt = np.full(n, -INF), np.full(n, INF), np.zeros(n)
    for j in range(n):
        kind = rng.choice(["lower", "upper", "slack", "free"])
        if kind == "lower":
            lbt[j], ubt[j], zt[j] = xt[j], xt[j] + rng.uniform(0.5, 3.0), rng.uniform(0.1, 3.0)
        elif kind == "upper":
            lbt[j], ubt[j], zt[j] = xt[j] - rng.uniform(0.5, 3.0), xt[j], -rng.uniform(0.1, 3.0)
        elif kind == "slack":
            lbt[j], ubt[j] = xt[j] - rng.uniform(0.5, 3.0), xt[j] + rng.uniform(0.5, 3.0)
    # Convex quadratic rows (x - e)'R(x - e) <= rho, active or slack at x*.
    qrows_t, qy = [], []
    if quadratic_rows:
        for _ in range(int(rng.integers(1, 3))):
            H = rng.normal(size=(n, n))
            R = H.T @ H / n + 0.1 * np.eye(n)
            e = xt + rng.normal(size=n) * 0.5
            rho = float((xt - e) @ R @ (xt - e))
            active = rng.random() < 0.7
            if not active:
                rho += rng.uniform(0.1, 1.0)
            qrows_t.append((R, e, rho))
            qy.append(-rng.uniform(0.1, 3.0) if active else 0.0)
    # Stationarity in minimising signs: grad f = A'y + z + sum qy grad q.
    ct = At.T @ yt + zt - 2 * Qt @ xt
    for (R, e, _), y in zip(qrows_t, qy):
        ct += y * 2 * R @ (xt - e)
    # Scales: columns x = D xt, rows by powers of ten, the objective by sigma.
    dcol = 10.0 ** rng.uniform(-3, 3, n)
    drow = 10.0 ** rng.uniform(-3, 3, m)
    sigma = 10.0 ** rng.uniform(-6, 6)
    c = sigma * ct / dcol
    Q = sigma * Qt / np.outer(dcol, dcol)
    A = drow[:, None] * At / dcol[None, :]
    b = drow * bt
    x = dcol * xt
    lb, ub = dcol * lbt, dcol * ubt
    qrows = []
    for (R, e, rho), y in zip(qrows_t, qy):
        Rs = R / np.outer(dcol, dcol)
        es = dcol * e
        qrows.append(QRow("psd", Rs, -2 * Rs @ es, rho - float(es @ Rs @ es), centre=es))
    maximize = bool(rng.random() < 0.3)
    case = Case("kkt%s%d" % ("qc" if quadratic_rows else "qp", seed), lb, ub,
                c, Q, maximize,
                A, "".join(senses), b, qrows)
    obj = sigma * float(ct @ xt + xt @ Qt @ xt) * case.sign
    # The multipliers in the model's units (minimising signs).
    pi = sigma * yt / drow
    qcpi = np.array([sigma * y for y in qy])
    return case, Known(obj, objective_scale(case, x), pi, qcpi)


def tiny_curvature_case(maximize=False):
    """min 0.5e-10 x^2 - 2e-8 x + 0.05 y^2 - 0.1 y over x in [-300, 300],
    y in [-10, 10]: x's Hessian entry is 1e-10, at or below the size at
    which HiGHS drops Hessian entries, and it alone decides x. The optimum
    is interior, x* = 2e-8 / 1e-10 = 200 and y* = 1, its value
    -(2e-8)^2 / (2e-10) - 0.05 = -0.050002: an answer that drops the
    entry leaves x near 0 and lies 2e-6 above it, 13 times the room
    objective_right gives it. With `maximize`, the same written as the
    maximum of its negation."""
    case = Case("tiny_curvature", np.array([-300.0, -10.0]), np.array([300.0, 10.0]),
                np.array([-2e-8, -0.1]), np.diag([0.5e-10, 0.05]), maximize)
    case.A, case.senses, case.b = np.zeros((0, 2)), "", np.zeros(0)
    x = np.array([200.0, 1.0])
    return case, Known((-2e-6 - 0.05) * case.sign, objective_scale(case, x), np.zeros(0), np.zeros(0))


def objective_scale(case, x):
    """The size of the objective at x: the largest of its value, its terms'
    magnitudes (|c_j x_j|, |Q_ij x_i x_j|) and its gradient's largest
    entry (a unit step's worth, where every term vanishes at x)."""
    Q = case.Q if case.Q is not None else np.zeros((case.n, case.n))
    value = abs(case.c @ x + x @ Q @ x)
    terms = float(np.abs(case.c * x).sum() + np.abs(np.outer(x, x) * Q).sum())
    return max(value, terms, float(np.abs(case.c + (Q + Q.T) @ x).max()))


def objective_right(model, case, known, rel=1e-6):
    """Whether the model's ObjVal is the known optimum within `rel` of the
    objective's scale (objective_scale) at the optimum or, where the answer
    lies elsewhere on a flat optimal face, at the answer; better than it
    only by what the point's violations of its rows (within
    FeasibilityTol) are worth at the optimum's multipliers. Returns (right,
    how far off, the room)."""
    xs = model.getVars()
    x = np.array(model.getAttr("X", xs))
    gain = 0.0
    if len(case.senses):
        act = case.A @ x
        for i, s in enumerate(case.senses):
            v = act[i] - case.b[i]
            broken = max(0.0, v) if s == "<" else max(0.0, -v) if s == ">" else abs(v)
            gain += abs(known.pi[i]) * broken
    for q, y in zip(case.qrows, known.qcpi):
        gain += abs(y) * max(0.0, q.value(x) - q.rhs)
    better = (known.obj - model.ObjVal) * case.sign
    room = rel * max(known.terms, objective_scale(case, x))
    return -room <= better <= room + gain, better, room
