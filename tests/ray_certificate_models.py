"""Seeded models at the edge of unboundedness and infeasibility, each with
its answer known in closed form, and the definitions of UnbdRay and
FarkasDual/FarkasProof checked on the model's own data in exact arithmetic
(fractions, and decimal square roots to 60 digits).

Kinds:
- "no_ray": unbounded, but no direction along which every row, quadratic
  row and bound holds improves the objective (a rotated cone whose one
  bounding column is bounded, x'F'Fx <= y with c in the range of F');
- "ray": unbounded with an improving ray (the same rows with a free column
  in the objective, or the cone with both bounding columns free above);
- "bounded": the cone with both bounding columns bounded (optimum known);
- "infeasible" / "feasible": a line that misses an ellipsoid, or two
  ellipsoids of one shape that miss each other, by a relative gap from
  1e-6 to 1e-1 (negative: they meet), with a free column and a bounded one
  in a linear row of their own; and (strip_case) a line that misses, or
  meets, a strip s (x1 - x2 - c)^2 <= r of two free columns: a
  semidefinite quadratic row, which bounds x1 - x2 only.

Each model is a Spec: plain data, from which build() makes the model, so
that the checks read the values the model holds (floats taken exactly).
"""
import decimal
import math
from dataclasses import dataclass, field
from fractions import Fraction

import numpy as np

import razidezu as rz
from razidezu import QLX

INF = math.inf
# The margin of the definitions, relative to the size of the terms each
# condition sums (never to the sum itself).
MARGIN = Fraction(1, 10**9)


@dataclass
class Spec:
    kind: str
    lb: list
    ub: list
    obj: list
    sense: int = QLX.MINIMIZE
    rows: list = field(default_factory=list)    # (dict col -> coef, sense, rhs)
    qrows: list = field(default_factory=list)   # dict(q=[(i, j, v)], lin={j: v}, sense, rhs, cone)
    optimum: float = None                       # "bounded": the optimal value


def build(env, spec):
    m = rz.Model(env=env)
    xs = [m.addVar(lb=lo if lo > -INF else -QLX.INFINITY, ub=up if up < INF else QLX.INFINITY)
          for lo, up in zip(spec.lb, spec.ub)]
    for coefs, sense, rhs in spec.rows:
        m.addLConstr(rz.LinExpr(list(coefs.values()), [xs[j] for j in coefs]), sense, rhs)
    for q in spec.qrows:
        e = rz.QuadExpr()
        e.addTerms([v for _, _, v in q["q"]], [xs[i] for i, _, _ in q["q"]], [xs[j] for _, j, _ in q["q"]])
        if q["lin"]:
            e.addTerms(list(q["lin"].values()), [xs[j] for j in q["lin"]])
        m.addQConstr(e, q["sense"], q["rhs"])
    m.setObjective(rz.LinExpr(spec.obj, xs), spec.sense)
    m.Params.InfUnbdInfo = 1
    return m


# ---- generators ---------------------------------------------------------------------------


def _cone(rng, kind):
    """max k1 x1 with k x1^2 <= x2 x3 (or x2 x3 >= k x1^2): x2 in [0, u2],
    x3 >= 0 ("no_ray"); x2, x3 >= 0 unbounded above ("ray"); both bounded
    ("bounded": optimum k1 sqrt(u2 u3 / k))."""
    k, k1 = 10 ** rng.uniform(-2, 2), 10 ** rng.uniform(-2, 2)
    u2 = 10 ** rng.uniform(-3, 3)
    u3 = 10 ** rng.uniform(-3, 3) if kind == "bounded" else INF
    ub = [INF, u2 if kind != "ray" else INF, u3]
    if rng.random() < 0.5:
        q = dict(q=[(0, 0, k), (1, 2, -1.0)], lin={}, sense="<", rhs=0.0, cone=True)
    else:
        q = dict(q=[(1, 2, 1.0), (0, 0, -k)], lin={}, sense=">", rhs=0.0, cone=True)
    spec = Spec(kind, [-INF, 0.0, 0.0], ub, [k1, 0.0, 0.0], QLX.MAXIMIZE, qrows=[q])
    if kind == "bounded":
        spec.optimum = k1 * math.sqrt(u2 * u3 / k)
    return spec


def _parabola(rng, kind):
    """min c'x with x'F'Fx + a'x <= y (+ rhs): c = F'g, so that along any
    direction that keeps the row (F r = 0) the objective is flat ("no_ray");
    with a free column z in the objective too ("ray")."""
    n = int(rng.integers(1, 4))
    F = rng.normal(size=(n, n)) + 2 * np.eye(n)
    P = F.T @ F
    c = F.T @ rng.normal(size=n)
    a = rng.normal(size=n)
    nv = n + 1 + (kind == "ray")
    terms = [(i, j, float(P[i, j] if i == j else 2 * P[i, j])) for i in range(n) for j in range(i, n)]
    lin = {j: float(a[j]) for j in range(n)}
    lin[n] = -1.0
    q = dict(q=terms, lin=lin, sense="<", rhs=float(rng.normal()), cone=False)
    obj = [float(v) for v in c] + [0.0] + ([1.0] if kind == "ray" else [])
    lb = [-INF] * n + [float(rng.uniform(-5, 0)) if rng.random() < 0.5 else -INF] + ([-INF] if kind == "ray" else [])
    ub = [INF] * nv
    spec = Spec(kind, lb, ub, obj, qrows=[q])
    if kind == "ray" and rng.random() < 0.5:
        spec.rows.append(({n + 1: 1.0, n: -1.0}, "<", 3.0))  # z <= y + 3: y moves with z
    return spec


def _line_and_ellipsoid(rng, gap):
    """(x - c)'Q(x - c) <= rho in n free columns, a'x = top + gap * size
    (top: the largest a'x over the ellipsoid), and z + w = 0.5 with z free,
    w in [0, 1]: infeasible for gap > 0."""
    n = int(rng.integers(2, 5))
    L = rng.normal(size=(n, n))
    Q = L @ L.T / n + 0.2 * np.eye(n)
    c = rng.normal(size=n) * 10 ** rng.uniform(-1, 2)
    rho = 10 ** rng.uniform(-1, 1)
    a = rng.normal(size=n)
    top = a @ c + math.sqrt(rho * a @ np.linalg.solve(Q, a))
    size = max(1.0, abs(top))
    terms = [(i, j, float(Q[i, j] if i == j else 2 * Q[i, j])) for i in range(n) for j in range(i, n)]
    lin = {j: float(-2 * (Q @ c)[j]) for j in range(n)}
    qrow = dict(q=terms, lin=lin, sense="<", rhs=float(rho - c @ Q @ c), cone=False)
    sense = "=" if rng.random() < 0.5 else ">"
    rows = [({j: float(a[j]) for j in range(n)}, sense, float(top + gap * size)),
            ({n: 1.0, n + 1: 1.0}, "=", 0.5)]
    return Spec("infeasible" if gap > 0 else "feasible", [-INF] * n + [-INF, 0.0], [INF] * n + [INF, 1.0],
                [float(v) for v in rng.normal(size=n + 2)], rows=rows, qrows=[qrow])


def _two_ellipsoids(rng, gap):
    """sum_i d_i (x_i - c_k,i)^2 <= r_k^2 for k = 1, 2, whose centres are
    r_1 + r_2 + gap * (r_1 + r_2) apart in the scaled space, with the same
    free and bounded columns as above."""
    n = int(rng.integers(2, 5))
    d = 10 ** rng.uniform(-1, 1, n)
    r1, r2 = 10 ** rng.uniform(-1, 1), 10 ** rng.uniform(-1, 1)
    c1 = rng.normal(size=n) * 3
    u = rng.normal(size=n)
    u /= np.linalg.norm(u)
    c2 = c1 + (r1 + r2) * (1 + gap) * u / np.sqrt(d)
    qrows = []
    for c, r in ((c1, r1), (c2, r2)):
        qrows.append(dict(q=[(i, i, float(d[i])) for i in range(n)], lin={i: float(-2 * d[i] * c[i]) for i in range(n)},
                          sense="<", rhs=float(r * r - np.sum(d * c * c)), cone=False))
    rows = [({j: 1.0 for j in range(n)}, "<", float(np.sum(np.abs(c1)) + np.sum(np.abs(c2)) + 100)),
            ({n: 1.0, n + 1: 1.0}, "=", 0.5)]
    return Spec("infeasible" if gap > 0 else "feasible", [-INF] * n + [-INF, 0.0], [INF] * n + [INF, 1.0],
                [float(v) for v in rng.normal(size=n + 2)], rows=rows, qrows=qrows)


def strip_case(seed):
    """s (x1 - x2)^2 + l (x1 - x2) <= b (the strip of x1 - x2 between the
    roots u-, u+), k (x1 - x2) = or >= k (u+ + gap * size), z + w = 0.5,
    with x1, x2 and z free: the quadratic row is semidefinite, so that no
    ellipsoid bounds its columns; infeasible for gap > 0. Every coefficient
    is exact in binary: the strip's and the line's directions are
    (1, -1) to the last bit."""
    rng = np.random.default_rng(2 * 10**6 + seed)
    gap = 10 ** rng.uniform(-6, -1) * (1 if seed % 4 else -1)
    sc, c, r = 10 ** rng.uniform(-1, 1), float(rng.normal() * 10), 10 ** rng.uniform(-1, 1)
    k = float(rng.choice([-1, 1]) * 10 ** rng.uniform(-1, 1))
    q = dict(q=[(0, 0, sc), (0, 1, -2 * sc), (1, 1, sc)], lin={0: -2 * sc * c, 1: 2 * sc * c}, sense="<",
             rhs=float(r - sc * c * c), cone=False)
    top = c + math.sqrt(r / sc)
    sense = "=" if rng.random() < 0.5 else (">" if k > 0 else "<")
    rows = [({0: k, 1: -k}, sense, float(k * (top + gap * max(1.0, abs(top))))), ({2: 1.0, 3: 1.0}, "=", 0.5)]
    o = rng.normal(size=3)  # along (1, 1) the objective is flat: bounded where feasible
    return Spec("infeasible" if gap > 0 else "feasible", [-INF, -INF, -INF, 0.0], [INF, INF, INF, 1.0],
                [float(o[0]), float(-o[0]), float(o[1]), float(o[2])], rows=rows, qrows=[q])


def unbounded_case(seed):
    rng = np.random.default_rng(seed)
    kind = ["no_ray", "no_ray", "ray", "bounded"][seed % 4]
    if kind == "bounded" or rng.random() < 0.5:
        return _cone(rng, kind)
    return _parabola(rng, kind)


def infeasible_case(seed):
    rng = np.random.default_rng(10**6 + seed)
    gap = 10 ** rng.uniform(-6, -1) * (1 if seed % 4 else -1)
    return _line_and_ellipsoid(rng, gap) if seed % 2 else _two_ellipsoids(rng, gap)


# ---- exact answers and checks -------------------------------------------------------------

F = Fraction


def _sum(terms):
    """The exact sum of Fractions and the size of its terms."""
    return sum(terms, F(0)), sum((abs(t) for t in terms), F(0))


def _within(value, size, lo=None, hi=None):
    tol = MARGIN * size
    return not (hi is not None and value > hi + tol) and not (lo is not None and value < lo - tol)


def ray_problems(spec, ray):
    """What breaks the definition of an improving recession direction, in
    exact arithmetic with the margin of MARGIN times the terms' size: []
    when ray is one."""
    r = [F(v) for v in ray]
    bad = []
    for j, (lo, up) in enumerate(zip(spec.lb, spec.ub)):
        if (lo > -INF and r[j] < 0) or (up < INF and r[j] > 0):
            bad.append(f"bound of column {j}: {float(r[j])}")
    for k, (coefs, sense, _) in enumerate(spec.rows):
        v, size = _sum([F(a) * r[j] for j, a in coefs.items()])
        if (sense in "<=" and not _within(v, size, hi=0)) or (sense in ">=" and not _within(v, size, lo=0)):
            bad.append(f"row {k}: a'r = {float(v)}")
    for k, q in enumerate(spec.qrows):
        sign = -1 if q["sense"] == ">" else 1
        form, fsize = _sum([sign * F(v) * r[i] * r[j] for i, j, v in q["q"]])
        lin, lsize = _sum([sign * F(v) * r[j] for j, v in q["lin"].items()])
        if form > MARGIN * fsize:
            bad.append(f"quadratic row {k}: r'Pr = {float(form)}")
        elif form < -MARGIN * fsize and not q["cone"]:
            bad.append(f"quadratic row {k}: r'Pr = {float(form)} < 0 on a row that is no cone")
        elif form >= -MARGIN * fsize and lin > MARGIN * lsize:
            bad.append(f"quadratic row {k}: a'r = {float(lin)} where r'Pr = 0")
    cr, csize = _sum([spec.sense * F(c) * rj for c, rj in zip(spec.obj, r)])
    if not cr < -MARGIN * csize:
        bad.append(f"objective: sense c'r = {float(cr)}")
    return bad


def _solve(A, b):
    """A x = b in Fractions (Gaussian elimination; A nonsingular)."""
    n = len(b)
    M = [list(row) + [b[i]] for i, row in enumerate(A)]
    for col in range(n):
        piv = next(i for i in range(col, n) if M[i][col] != 0)
        M[col], M[piv] = M[piv], M[col]
        for i in range(n):
            if i != col and M[i][col] != 0:
                f = M[i][col] / M[col][col]
                M[i] = [a - f * p for a, p in zip(M[i], M[col])]
    return [M[i][n] / M[i][i] for i in range(n)]


def _ellipsoid(q, cols):
    """x'Px + a'x <= b over `cols` as centre, P and R: (x - c)'P(x - c) <= R."""
    idx = {j: k for k, j in enumerate(cols)}
    n = len(cols)
    P = [[F(0)] * n for _ in range(n)]
    for i, j, v in q["q"]:
        if i == j:
            P[idx[i]][idx[i]] += F(v)
        else:
            P[idx[i]][idx[j]] += F(v) / 2
            P[idx[j]][idx[i]] += F(v) / 2
    a = [F(q["lin"].get(j, 0.0)) for j in cols]
    c = [-v / 2 for v in _solve(P, a)]
    R = F(q["rhs"]) + sum(P[i][k] * c[i] * c[k] for i in range(n) for k in range(n))
    return c, P, R


def _sqrt(v):
    with decimal.localcontext() as ctx:
        ctx.prec = 60
        return F(decimal.Decimal(v.numerator).sqrt() if v.denominator == 1 else
                 (decimal.Decimal(v.numerator) / decimal.Decimal(v.denominator)).sqrt())


def _quad_cols(spec):
    return sorted({j for q in spec.qrows for i, j2, _ in q["q"] for j in (i, j2)} |
                  {j for q in spec.qrows for j in q["lin"]})


def _is_strip(q):
    return sorted((i, j) for i, j, _ in q["q"]) == [(0, 0), (0, 1), (1, 1)] and \
        F(q["q"][1][2]) == -2 * F(q["q"][0][2]) and q["q"][0][2] == q["q"][2][2] and \
        F(q["lin"][0]) == -F(q["lin"][1])


def _strip_ends(q):
    """The range [u-, u+] of u = x1 - x2 over the strip s u^2 + l u <= b."""
    sc, lin, b = F(q["q"][0][2]), F(q["lin"][0]), F(q["rhs"])
    root = _sqrt(lin * lin + 4 * sc * b)
    return (-lin - root) / (2 * sc), (-lin + root) / (2 * sc)


def strip_optimum(spec):
    """The optimal value of a feasible strip_case model: u = x1 - x2 over
    the strip and the line, w in [0, 1] with z = 0.5 - w."""
    lo, hi = _strip_ends(spec.qrows[0])
    coefs, sense, rhs = spec.rows[0]
    t = F(rhs) / F(coefs[0])
    ulo, uhi = (t, t) if sense == "=" else (max(lo, t), hi)
    o0, o1, o2 = (F(spec.obj[j]) for j in (0, 2, 3))
    return float(min(o0 * ulo, o0 * uhi) + o1 / 2 + min(F(0), o2 - o1))


def quadratic_break(spec, x):
    """How far x breaks the model's first quadratic row, in exact
    arithmetic, relative to max(1, |rhs|)."""
    q = spec.qrows[0]
    v = sum((F(c) * F(x[i]) * F(x[j]) for i, j, c in q["q"]), F(0))
    v += sum((F(c) * F(x[j]) for j, c in q["lin"].items()), F(0)) - F(q["rhs"])
    v = v if q["sense"] == "<" else -v if q["sense"] == ">" else abs(v)
    return float(max(v, F(0)) / max(1, abs(F(q["rhs"]))))


def infeasible_by_closed_form(spec):
    """Whether the model has no point, from its stored data: the line's
    range over the ellipsoid or the strip, or the two ellipsoids'
    distance."""
    cols = _quad_cols(spec)
    if len(spec.qrows) == 1 and _is_strip(spec.qrows[0]):
        lo, hi = _strip_ends(spec.qrows[0])
        coefs, sense, rhs = spec.rows[0]
        t = F(rhs) / F(coefs[0])  # u = t, or u >= t (k < 0 comes with "<")
        return t > hi or (sense == "=" and t < lo)
    if len(spec.qrows) == 1:
        c, P, R = _ellipsoid(spec.qrows[0], cols)
        coefs, sense, rhs = spec.rows[0]
        g = [F(coefs.get(j, 0.0)) for j in cols]
        centre = sum(gi * ci for gi, ci in zip(g, c))
        half = _sqrt(R * sum(gi * si for gi, si in zip(g, _solve(P, g))))
        return F(rhs) > centre + half or (sense == "=" and F(rhs) < centre - half)
    (c1, P, R1), (c2, _, R2) = (_ellipsoid(q, cols) for q in spec.qrows)
    dist2 = sum(P[i][i] * (c1[i] - c2[i]) ** 2 for i in range(len(cols)))
    reach = _sqrt(R1) + _sqrt(R2)
    return dist2 > reach * reach


def farkas_problems(spec, y, proof):
    """What breaks FarkasDual/FarkasProof's definition: the signs of y; and,
    with one quadratic row (an ellipsoid), y'b - max over the bounds and the
    ellipsoid of (y'A)x, exactly (a decimal square root), at least
    FarkasProof > 0 to 1e-12 of it (FarkasProof may be smaller: the
    quadratic rows take part through inequalities that relax them, and
    what rounding leaves of them on free columns is taken over the
    ellipsoid's range; it is never larger). What A'y leaves on a column
    along an infinite bound counts as 0 within 1e-8 of the terms summed
    there (an interior point's certificate cancels to that), or within 1e-9
    of the largest multiplier times the largest coefficient."""
    bad = []
    yf = [F(v) for v in y]
    if not proof > 0:
        bad.append(f"FarkasProof {proof}")
    for k, (_, sense, _) in enumerate(spec.rows):
        if (sense == "<" and yf[k] > 0) or (sense == ">" and yf[k] < 0):
            bad.append(f"sign of y on row {k}: {y[k]}")
    if len(spec.qrows) != 1 or bad:
        return bad
    cols = _quad_cols(spec)
    nv = len(spec.lb)
    g, size = [F(0)] * nv, [F(0)] * nv
    yb = F(0)
    for k, (coefs, _, rhs) in enumerate(spec.rows):
        yb += yf[k] * F(rhs)
        for j, a in coefs.items():
            g[j] += yf[k] * F(a)
            size[j] += abs(yf[k] * F(a))
    ymax = max(abs(v) for v in yf)
    amax = max(abs(F(a)) for coefs, _, _ in spec.rows for a in coefs.values())
    rounding = F(1, 10**9) * ymax * max(F(1), amax)
    best = F(0)
    for j in range(nv):
        if j in cols or g[j] == 0:
            continue
        bound = spec.ub[j] if g[j] > 0 else spec.lb[j]
        if abs(bound) == INF:
            if abs(g[j]) > max(rounding, F(1, 10**8) * size[j]):
                bad.append(f"y'A points along the infinite bound of column {j}: {float(g[j])}")
            continue
        best += g[j] * F(bound)
    gq = [g[j] for j in cols]
    if _is_strip(spec.qrows[0]):
        # Bounded over the strip only along (1, -1), exactly.
        if gq[0] + gq[1] != 0:
            bad.append(f"y'A = {float(gq[0])}, {float(gq[1])} on the strip's columns: unbounded along (1, 1)")
            return bad
        lo, hi = _strip_ends(spec.qrows[0])
        best += gq[0] * (hi if gq[0] > 0 else lo)
    else:
        c, P, R = _ellipsoid(spec.qrows[0], cols)
        best += sum(gi * ci for gi, ci in zip(gq, c)) + _sqrt(R * sum(gi * si for gi, si in zip(gq, _solve(P, gq))))
    gap = yb - best
    if not gap > 0 or gap < F(proof) * (1 - F(1, 10**12)):
        bad.append(f"y'b - max (y'A)x = {float(gap)} against FarkasProof {proof}")
    return bad
