"""Seeded random continuous convex models (QCP and SOCP) with independent answers.

A `Case` is the model as data: columns with bounds, an objective c'x + x'Qx
(Q PSD; maximising, its negative), linear rows, and quadratic rows of three
kinds, each a convex `<=` row as the user writes it:

- "psd":     x'Px + a'x <= rhs with P PSD (dense or sparse ellipsoids);
- "cone":    y'y <= t^2 with t >= 0 (a standard second-order cone);
- "rotated": w'w <= 2 y z with y, z >= 0 (a rotated cone).

`build(m, case)` writes it into a razidezu model; `reference(case)` solves it
with clarabel (every quadratic row as a second-order cone) for the status, the
objective, the point and the duals in the LP path's signs; `check(m, case,
ref)` holds a solved model to it: the same status, the objective to 1e-6
relative, the point feasible on the user's rows, and with `QCPDual` 1 the
Karush-Kuhn-Tucker conditions on the model's own answer (stationarity
c - A'Pi - sum QCPi grad q(x) = RC, the signs, complementary slackness) and
`QCSlack` = rhs - q(x) as written.

`random_case(seed, cls)` draws one case of a class in CLASSES; `cases(count,
seed)` a sequence over all of them. A case is made of NumPy's seeded draws and
elementwise arithmetic, and its products of matrices by `exact_product`: the
same bits on every machine (NumPy's `@` goes through the BLAS kernel the
processor picks, whose sums round in another order), so that each case, and
whether clarabel settles it, is the same everywhere.
"""
import math
from dataclasses import dataclass, field

import numpy as np
import scipy.sparse as sp

import razidezu as rz
from razidezu import QLX

INF = float("inf")

CLASSES = ["dense_ellipsoids", "sparse_ellipsoids", "cones", "rotated_cones", "portfolio", "linear_rows",
           "scaled", "infeasible", "unbounded", "large_sparse"]


@dataclass
class QRow:
    kind: str                       # "psd", "cone" or "rotated"
    P: np.ndarray = None            # psd: the matrix (n x n)
    a: np.ndarray = None            # psd: the linear part
    rhs: float = 0.0                # psd: the right-hand side (cones: 0)
    t: int = -1                     # cone: the bounding column; rotated: y
    z: int = -1                     # rotated: the second bounding column
    cols: list = field(default_factory=list)   # cone, rotated: the columns squared
    centre: np.ndarray = None       # psd, where a = -2 P centre: the ellipsoid's centre
    F: np.ndarray = None            # psd: a factor, P = F F' to rounding (None: the reference finds one)

    def value(self, x):
        if self.kind == "psd":
            return x @ self.P @ x + self.a @ x
        s = float(np.sum(np.asarray(x)[self.cols] ** 2))
        return s - x[self.t] ** 2 if self.kind == "cone" else s - 2 * x[self.t] * x[self.z]

    def gradient(self, x):
        if self.kind == "psd":
            return (self.P + self.P.T) @ x + self.a
        g = np.zeros(len(x))
        g[self.cols] = 2 * np.asarray(x)[self.cols]
        if self.kind == "cone":
            g[self.t] -= 2 * x[self.t]
        else:
            g[self.t] -= 2 * x[self.z]
            g[self.z] -= 2 * x[self.t]
        return g


@dataclass
class Case:
    name: str
    lb: np.ndarray
    ub: np.ndarray
    c: np.ndarray
    Q: np.ndarray = None            # the objective's quadratic part (PSD), or None
    maximize: bool = False          # maximising -(c'x + x'Qx)
    A: np.ndarray = None            # linear rows (m x n)
    senses: str = ""                # one of "<", ">", "=" per row
    b: np.ndarray = None
    qrows: list = field(default_factory=list)

    @property
    def n(self):
        return len(self.c)

    @property
    def sign(self):
        """The user's objective is sign * (c'x + x'Qx)."""
        return -1.0 if self.maximize else 1.0


def exact_product(a, b):
    """a @ b for arrays of one or two dimensions, each entry the correctly
    rounded sum (math.fsum) of its rounded products: the same bits on every
    machine, whatever the order of the sums."""
    a, b = np.asarray(a, dtype=float), np.asarray(b, dtype=float)
    a2 = a if a.ndim == 2 else a[None, :]
    b2 = b if b.ndim == 2 else b[:, None]
    assert a2.shape[1] == b2.shape[0], (a.shape, b.shape)
    terms = (a2[:, :, None] * b2[None, :, :]).transpose(0, 2, 1).reshape(-1, a2.shape[1])
    out = np.array([math.fsum(t) for t in terms.tolist()], dtype=float).reshape(a2.shape[0], b2.shape[1])
    if a.ndim == 1:
        out = out[0]
    return out[..., 0] if b.ndim == 1 else out


# ---- building and the independent answer ---------------------------------------------------

def build(m, case):
    """Writes the case into m (columns x0.., rows r0.., quadratic rows q0..); returns the columns."""
    x = m.addMVar(case.n, lb=case.lb, ub=case.ub, name="x")
    xs = x.tolist()
    for i in range(len(case.senses)):
        row = case.A[i]
        nz = np.flatnonzero(row)
        expr = rz.LinExpr(row[nz].tolist(), [xs[j] for j in nz])
        m.addLConstr(expr, case.senses[i], case.b[i], name="r%d" % i)
    for k, q in enumerate(case.qrows):
        if q.kind == "psd":
            lhs = x @ q.P @ x + q.a @ x
            m.addConstr(lhs <= q.rhs, name="q%d" % k)
            continue
        lhs = rz.QuadExpr()
        for j in q.cols:
            lhs.add(xs[j] * xs[j])
        if q.kind == "cone":
            m.addConstr(lhs <= xs[q.t] * xs[q.t], name="q%d" % k)
        else:
            m.addConstr(lhs <= 2 * xs[q.t] * xs[q.z], name="q%d" % k)
    obj = case.c @ x
    if case.Q is not None:
        obj = obj + x @ case.Q @ x
    m.setObjective(-obj if case.maximize else obj, QLX.MAXIMIZE if case.maximize else QLX.MINIMIZE)
    m.update()
    return xs


def solved(env, case, params):
    """A new model of the case on `env`, the parameters (name: value) set,
    after optimize()."""
    m = rz.Model(env=env)
    build(m, case)
    for name, value in params.items():
        m.setParam(name, value)
    m.optimize()
    return m


# Cases whose runs spend their barrier iterations in several places:
# (class, seed, parameters). Rows scaled by powers of ten, which the conic
# engine solves in several tries (finer, the rows scaled) before it shows
# the optimum; the same at BarQCPConvTol 0, which no conic answer meets,
# so that the conic engine hands the model on to Ipopt; an infeasible one,
# whose proof (phase 1 after a solve) takes iterations too.
BUDGET_CASES = {
    "tries": ("scaled", 53, {}),
    "hand-on": ("scaled", 53, {"BarQCPConvTol": 0.0}),
    "infeasible": ("infeasible", 0, {}),
}


@dataclass
class Reference:
    status: int
    obj: float = None
    x: np.ndarray = None
    pi: np.ndarray = None
    qcpi: np.ndarray = None
    kkt: bool = True                # whether duals exist that make the optimum stationary


def _factor(P):
    """F with P = F F' (rank-revealing, from the eigenvalues)."""
    w, V = np.linalg.eigh((P + P.T) / 2)
    keep = w > 1e-12 * max(1.0, w.max())
    return V[:, keep] * np.sqrt(w[keep])


def _cone_blocks(case):
    """Every quadratic row as A_k x + s = b_k, s in a second-order cone."""
    n = case.n
    blocks = []
    for q in case.qrows:
        F = (q.F if q.F is not None else _factor(q.P)) if q.kind == "psd" else None
        if q.kind == "psd" and q.centre is not None:
            # (x - a)'FF'(x - a) <= r as ||F'(x - a)|| <= sqrt(r): better conditioned.
            r = q.rhs + exact_product(q.centre, exact_product(q.P, q.centre))
            A = np.vstack([np.zeros(n), -F.T])
            b = np.concatenate([[np.sqrt(max(r, 0.0))], -exact_product(F.T, q.centre)])
        elif q.kind == "psd":
            # x'FF'x <= rhs - a'x as a rotated cone: ||(2F'x, u - 1)|| <= u + 1, u = rhs - a'x.
            A = np.vstack([q.a, q.a, -2 * F.T])
            b = np.concatenate([[q.rhs + 1, q.rhs - 1], np.zeros(F.shape[1])])
        elif q.kind == "cone":
            A = np.zeros((1 + len(q.cols), n))
            A[0, q.t] = -1
            A[1 + np.arange(len(q.cols)), q.cols] = -1
            b = np.zeros(len(A))
        else:
            # w'w <= 2yz as ||(y - z, sqrt2 w)|| <= y + z.
            A = np.zeros((2 + len(q.cols), n))
            A[0, [q.t, q.z]] = -1
            A[1, q.t], A[1, q.z] = -1, 1
            A[2 + np.arange(len(q.cols)), q.cols] = -np.sqrt(2)
            b = np.zeros(len(A))
        blocks.append((A, b))
    return blocks


def reference(case, tol=1e-10, settle=True):
    """The case solved by clarabel: status, objective, point and duals (Pi, QCPi
    with the LP path's signs; the quadratic rows' from the cones' duals).
    Where clarabel does not settle the case, an AssertionError, or None with
    settle=False."""
    import clarabel

    n = case.n
    rows, rhs, cones = [], [], []
    lin = [(i, s) for i, s in enumerate(case.senses)]
    eq = [i for i, s in lin if s == "="]
    ineq = [i for i, s in lin if s != "="]
    if eq:
        rows.append(case.A[eq])
        rhs.append(case.b[eq])
        cones.append(clarabel.ZeroConeT(len(eq)))
    flip = np.array([1.0 if case.senses[i] == "<" else -1.0 for i in ineq])
    bl = np.flatnonzero(np.isfinite(case.lb))
    bu = np.flatnonzero(np.isfinite(case.ub))
    I = np.eye(n)
    nonneg = [case.A[ineq] * flip[:, None] if ineq else np.zeros((0, n)), -I[bl], I[bu]]
    nonneg_b = [case.b[ineq] * flip if ineq else np.zeros(0), -case.lb[bl], case.ub[bu]]
    count = sum(len(r) for r in nonneg)
    if count:
        rows += nonneg
        rhs += nonneg_b
        cones.append(clarabel.NonnegativeConeT(count))
    blocks = _cone_blocks(case)
    for A, b in blocks:
        rows.append(A)
        rhs.append(b)
        cones.append(clarabel.SecondOrderConeT(len(A)))
    A = sp.csc_matrix(np.vstack(rows)) if rows else sp.csc_matrix((0, n))
    b = np.concatenate(rhs) if rhs else np.zeros(0)
    P = sp.triu(sp.csc_matrix(2 * case.Q if case.Q is not None else (n, n))).tocsc()
    settings = clarabel.DefaultSettings()
    settings.verbose = False
    settings.tol_gap_abs = settings.tol_gap_rel = tol
    settings.tol_feas = tol
    settings.tol_infeas_abs = settings.tol_infeas_rel = 1e-10
    settings.max_iter = 500
    sol = clarabel.DefaultSolver(P, case.c.astype(float), A, b, cones, settings).solve()
    status = str(sol.status)
    if status.startswith("Almost") and tol < 1e-9:
        return reference(case, 1e-9, settle)
    if status == "PrimalInfeasible":
        return Reference(QLX.INFEASIBLE)
    if status == "DualInfeasible":
        return Reference(QLX.UNBOUNDED)
    if status != "Solved":
        if not settle:
            return None
        raise AssertionError("clarabel did not settle the case %s: %s" % (case.name, status))
    x, z = np.array(sol.x), np.array(sol.z)
    # clarabel: grad g(x) + A'z = 0 for min g; the user's c = sign * grad g, so a
    # row's part of c is -sign * A_k'z_k, which is Pi a (QCPi grad q) in its signs.
    s = case.sign
    pi = np.zeros(len(case.senses))
    at = 0
    if eq:
        pi[eq] = -s * z[:len(eq)]
        at = len(eq)
    if ineq:
        pi[ineq] = -s * flip * z[at:at + len(ineq)]
    at += count
    qcpi = np.zeros(len(case.qrows))
    kkt = True
    for k, (Ak, bk) in enumerate(blocks):
        v = -s * (Ak.T @ z[at:at + len(Ak)])
        q = case.qrows[k]
        g = q.gradient(x)
        qcpi[k] = v @ g / (g @ g) if g @ g > 1e-16 else 0.0
        # A cone at its apex has no gradient there: no multiplier meets the
        # stationarity condition, so the duals of such an optimum are not checked.
        if np.abs(g).max() <= 1e-5 * max(1.0, np.abs(x).max()) and abs(q.value(x) - q.rhs) <= 1e-7:
            kkt = False
        at += len(Ak)
    return Reference(QLX.OPTIMAL, s * sol.obj_val, x, pi, qcpi, kkt)


# ---- checking an answer ----------------------------------------------------------------------

NOT_PROVEN = (QLX.INF_OR_UNBD,)  # a proven "one of the two" also holds for either


def check(m, case, ref, duals=None, obj_rel=1e-6):
    """Holds m's answer to the reference: status, objective, the point on the
    user's rows, and (with QCPDual 1, or duals=True) the duals' KKT conditions
    and QCSlack as written. Never passes a wrong OPTIMAL."""
    status = m.Status
    if ref.status != QLX.OPTIMAL:
        assert status == ref.status or status in NOT_PROVEN, \
            "%s: status %d, the case is %d" % (case.name, status, ref.status)
        return
    assert status == QLX.OPTIMAL, "%s: status %d, the case has an optimum %.9g" % (case.name, status, ref.obj)
    xs = m.getVars()
    x = np.array(m.getAttr("X", xs))
    feas = m.Params.FeasibilityTol
    scale = max(1.0, np.abs(x).max())
    assert np.all(x >= case.lb - feas * scale) and np.all(x <= case.ub + feas * scale), case.name
    act = case.A @ x if len(case.senses) else np.zeros(0)
    for i, s in enumerate(case.senses):
        tol = feas * max(1.0, abs(case.b[i]), np.abs(case.A[i]).max() * scale)
        assert (s != "<" or act[i] <= case.b[i] + tol) and (s != ">" or act[i] >= case.b[i] - tol) and \
               (s != "=" or abs(act[i] - case.b[i]) <= tol), "%s: row r%d violated" % (case.name, i)
    qcs = m.getQConstrs()
    qval = np.array([q.value(x) for q in case.qrows])
    for k, q in enumerate(case.qrows):
        tol = feas * max(1.0, abs(q.rhs), np.abs(q.gradient(x)).max() * scale)
        assert qval[k] <= q.rhs + tol, "%s: quadratic row q%d violated by %g" % (case.name, k, qval[k] - q.rhs)
    # The objective: within obj_rel of the optimum, and better than it only
    # by what the point's violations (within FeasibilityTol) are worth at
    # the optimum's multipliers (a row of scaled data gives much for little).
    viol = np.array([max(0.0, act[i] - case.b[i]) if s == "<" else max(0.0, case.b[i] - act[i]) if s == ">"
                     else abs(act[i] - case.b[i]) for i, s in enumerate(case.senses)])
    gain = float(np.abs(ref.pi) @ viol) if len(viol) else 0.0
    gain += sum(abs(p) * max(0.0, v - q.rhs) for p, v, q in zip(ref.qcpi, qval, case.qrows))
    better = (ref.obj - m.ObjVal) * case.sign  # > 0: better than the optimum
    room = obj_rel * max(1.0, abs(ref.obj))
    assert -room <= better <= room + gain, \
        "%s: ObjVal %.10g, the optimum is %.10g" % (case.name, m.ObjVal, ref.obj)
    if qcs:
        slack = np.array(m.getAttr("QCSlack", qcs))
        rhs = np.array([q.rhs for q in case.qrows])
        assert np.allclose(slack, rhs - qval, rtol=1e-9, atol=1e-9 * max(1.0, np.abs(qval).max())), case.name
    if duals is None:
        duals = m.Params.QCPDual == 1
    if duals and ref.kkt:
        check_kkt(m, case, x)


def check_kkt(m, case, x, tol=1e-6):
    """The model's own Pi, QCPi and RC with x: stationarity, signs (the LP
    path's: minimising, <= rows have Pi <= 0, >= rows Pi >= 0, an RC > 0 only
    at a lower bound; all reversed maximising) and complementary slackness."""
    xs = m.getVars()
    rc = np.array(m.getAttr("RC", xs))
    pi = np.array(m.getAttr("Pi", m.getConstrs())) if len(case.senses) else np.zeros(0)
    qcpi = np.array(m.getAttr("QCPi", m.getQConstrs())) if case.qrows else np.zeros(0)
    s = case.sign
    grad = s * (case.c + ((case.Q + case.Q.T) @ x if case.Q is not None else 0))
    resid = grad - rc
    if len(case.senses):
        resid = resid - case.A.T @ pi
    grads = [q.gradient(x) for q in case.qrows]
    for k, g in enumerate(grads):
        resid = resid - qcpi[k] * g
    size = max([1.0, np.abs(grad).max(), np.abs(rc).max(initial=0)]
               + [abs(p) * np.abs(a).max(initial=0) for p, a in zip(pi, case.A if len(case.senses) else [])]
               + [abs(p) * np.abs(g).max() for p, g in zip(qcpi, grads)])
    assert np.abs(resid).max() <= tol * size, \
        "%s: c - A'Pi - sum QCPi grad q - RC = %g" % (case.name, np.abs(resid).max())
    # Signs and complementarity: a multiplier's contribution to c is at most
    # tol * size unless its row (bound) is active.
    xscale = max(1.0, np.abs(x).max())
    act = case.A @ x if len(case.senses) else np.zeros(0)
    for i, sense in enumerate(case.senses):
        if sense == "=":
            continue
        want = -s if sense == "<" else s          # the sign Pi may have
        amax = np.abs(case.A[i]).max()
        assert want * pi[i] * amax >= -tol * size, "%s: Pi of r%d has the wrong sign: %g" % (case.name, i, pi[i])
        gap = abs(act[i] - case.b[i]) / max(1.0, abs(case.b[i]), amax * xscale)
        assert abs(pi[i]) * amax * gap <= tol * size * 10, "%s: Pi of inactive r%d is %g" % (case.name, i, pi[i])
    for k, q in enumerate(case.qrows):
        gmax = np.abs(grads[k]).max()
        assert -s * qcpi[k] * gmax >= -tol * size, "%s: QCPi of q%d has the wrong sign: %g" % (case.name, k, qcpi[k])
        gap = abs(q.rhs - q.value(x)) / max(1.0, abs(q.rhs), gmax * xscale)
        assert abs(qcpi[k]) * gmax * gap <= tol * size * 10, "%s: QCPi of inactive q%d is %g" % (case.name, k, qcpi[k])
    for j in range(case.n):
        r = s * rc[j]                             # minimising: > 0 at a lower bound, < 0 at an upper one
        gap = x[j] - case.lb[j] if r > 0 else case.ub[j] - x[j]
        ok = abs(rc[j]) <= tol * size or abs(rc[j]) * gap / max(1.0, abs(x[j])) <= tol * size * 10
        assert ok, "%s: RC of x%d is %g at %g in [%g, %g]" % (case.name, j, rc[j], x[j], case.lb[j], case.ub[j])


# ---- the random classes ----------------------------------------------------------------------

def _bounds(rng, x0, spread=3.0, free=0.3):
    """Bounds around x0, each side infinite with probability `free`."""
    n = len(x0)
    lb = x0 - rng.uniform(0.2, spread, n)
    ub = x0 + rng.uniform(0.2, spread, n)
    lb[rng.random(n) < free] = -INF
    ub[rng.random(n) < free] = INF
    return lb, ub


def _linear_rows(rng, x0, count, eq_share=0.3, density=0.7):
    """Rows that x0 satisfies: equalities through it, inequalities with room."""
    n = len(x0)
    A = rng.normal(size=(count, n)) * (rng.random((count, n)) < density)
    for i in range(count):
        if not A[i].any():
            A[i, rng.integers(n)] = 1.0
    A = np.round(A, 3)
    senses = "".join(rng.choice(["<", ">", "="], p=[(1 - eq_share) / 2, (1 - eq_share) / 2, eq_share])
                     for _ in range(count))
    act = exact_product(A, x0)
    room = rng.uniform(0.1, 2.0, count)
    b = np.array([act[i] + (room[i] if s == "<" else -room[i] if s == ">" else 0.0)
                  for i, s in enumerate(senses)])
    return A, senses, b


def _psd_factored(rng, n, rank=None, density=1.0):
    """A PSD matrix P and a factor F of it (P = F F' to rounding)."""
    rank = n if rank is None else rank
    F = np.round(rng.normal(size=(n, rank)) * (rng.random((n, rank)) < density), 3)
    P = exact_product(F, F.T) / rank
    F = F / np.sqrt(rank)
    if density < 1.0:
        d = np.round(rng.uniform(0.05, 0.5, n), 3) * (rng.random(n) < 0.5)
        P += np.diag(d)
        F = np.hstack([F, np.diag(np.sqrt(d))])
    return P, F


def _psd(rng, n, rank=None, density=1.0):
    return _psd_factored(rng, n, rank, density)[0]


def _ellipsoid(rng, x0, P, margin, centred=False):
    """(x - a)'P(x - a) <= r around a centre near x0 (or at 0: a row without a
    linear part), holding x0 with room: x'Px - 2(Pa)'x <= r - a'Pa. P may
    come with its factor, as (P, F)."""
    P, F = P if isinstance(P, tuple) else (P, None)
    a = np.zeros(len(x0)) if centred else x0 + rng.normal(size=len(x0)) * 0.5
    d = x0 - a
    r = exact_product(d, exact_product(P, d)) + margin
    pa = exact_product(P, a)
    return QRow("psd", P=P, a=-2 * pa, rhs=r - exact_product(a, pa), centre=a, F=F)


def _centred_far(P, F, centre):
    """The ellipsoid (x - centre)'P(x - centre) <= 1."""
    pc = exact_product(P, centre)
    return QRow("psd", P=P, a=-2 * pc, rhs=1.0 - exact_product(centre, pc), centre=centre, F=F)


def _objective(rng, n, quadratic):
    c = np.round(rng.normal(size=n), 3)
    Q = _psd(rng, n, rank=rng.integers(1, n + 1)) * rng.uniform(0.2, 2.0) if quadratic else None
    return c, Q


def _dense_ellipsoids(rng, name):
    n = int(rng.integers(2, 7))
    x0 = rng.normal(size=n)
    lb, ub = _bounds(rng, x0)
    qrows = [_ellipsoid(rng, x0, _psd_factored(rng, n, rank=int(rng.integers(1, n + 1))), rng.uniform(0.2, 3))
             for _ in range(int(rng.integers(1, 4)))]
    if rng.random() < 0.5:  # a ball at 0: no linear part, its columns all shared
        qrows.insert(int(rng.integers(len(qrows) + 1)),
                     _ellipsoid(rng, x0, (np.eye(n), np.eye(n)), rng.uniform(0.1, 2), True))
    A, senses, b = _linear_rows(rng, x0, int(rng.integers(0, 3)))
    c, Q = _objective(rng, n, rng.random() < 0.5)
    return Case(name, lb, ub, c, Q, bool(rng.random() < 0.5), A, senses, b, qrows)


def _sparse_ellipsoids(rng, name):
    n = int(rng.integers(8, 25))
    x0 = rng.normal(size=n)
    lb, ub = _bounds(rng, x0, free=0.4)
    qrows = [_ellipsoid(rng, x0, _psd_factored(rng, n, rank=int(rng.integers(2, 6)), density=0.25),
                        rng.uniform(0.5, 3))
             for _ in range(int(rng.integers(1, 4)))]
    A, senses, b = _linear_rows(rng, x0, int(rng.integers(1, 4)), density=0.3)
    c, Q = _objective(rng, n, rng.random() < 0.3)
    return Case(name, lb, ub, c, Q, bool(rng.random() < 0.5), A, senses, b, qrows)


def _with_cones(rng, name, rotated):
    """x (k columns) in bounds and rows; cone columns y = G x + h (equalities)
    bounded by t (or y, z >= 0 rotated); the objective pays for t (y and z)."""
    k = int(rng.integers(2, 6))
    ncones = int(rng.integers(1, 3))
    x0 = rng.normal(size=k)
    lb, ub = _bounds(rng, x0, free=0.3)
    lb, ub = list(lb), list(ub)
    c = list(np.round(rng.normal(size=k) * 0.5, 3))
    rows, senses, rhs = [], "", []
    qrows = []
    n = k
    for _ in range(ncones):
        d = int(rng.integers(1, 4))
        G = np.round(rng.normal(size=(d, k)), 3)
        h = np.round(rng.normal(size=d), 3)
        cols = list(range(n, n + d))
        n += d
        lb += [-INF] * d
        ub += [INF] * d
        c += [0.0] * d
        if rng.random() < 0.7:
            # A fixed column in the cone keeps its optimum off the apex, where
            # the row has no gradient and so no multiplier.
            v = round(float(rng.uniform(0.3, 1.5)), 3)
            cols.append(n)
            n += 1
            lb.append(v)
            ub.append(v)
            c.append(0.0)
        if rotated:
            t, z = n, n + 1
            n += 2
            lb += [0.0, 0.0]
            ub += [INF, INF]
            c += list(np.round(rng.uniform(0.5, 2.0, 2), 3))
            qrows.append(QRow("rotated", t=t, z=z, cols=cols))
        else:
            t = n
            n += 1
            lb.append(0.0)
            ub.append(INF)
            c.append(round(float(rng.uniform(1.0, 3.0)), 3))
            qrows.append(QRow("cone", t=t, cols=cols))
        for r in range(d):
            rows.append((G[r], cols[r]))
            senses += "="
            rhs.append(-h[r])
    A = np.zeros((len(rows), n))
    for i, (g, col) in enumerate(rows):
        A[i, :k] = g
        A[i, col] = -1.0
    A2, s2, b2 = _linear_rows(rng, x0, int(rng.integers(0, 3)))
    A = np.vstack([A, np.hstack([A2, np.zeros((len(A2), n - k))])])
    case = Case(name, np.array(lb), np.array(ub), np.array(c), None, bool(rng.random() < 0.5),
                A, senses + s2, np.concatenate([rhs, b2]), qrows)
    return case


def _portfolio(rng, name):
    """min -mu'x + lam t, sum x = 1, 0 <= x <= u, y = F'x (+ diagonal part), y'y <= t^2."""
    n = int(rng.integers(4, 15))
    f = int(rng.integers(1, 4))
    F = 0.1 * rng.normal(size=(n, f))
    D = np.sqrt(rng.uniform(0.01, 0.04, n))
    G = np.vstack([F.T, np.diag(D)])
    g = G.shape[0]
    N = n + g + 1
    mu = np.round(rng.uniform(0.02, 0.15, n), 4)
    c = np.concatenate([-mu, np.zeros(g), [round(float(rng.uniform(0.5, 3.0)), 3)]])
    lb = np.concatenate([np.zeros(n), np.full(g, -INF), [0.0]])
    ub = np.concatenate([np.full(n, max(1.0 / n + 0.05, round(float(rng.uniform(0.15, 0.6)), 2))),
                         np.full(g, INF), [INF]])
    A = np.vstack([np.concatenate([np.ones(n), np.zeros(g + 1)]),
                   np.hstack([G, -np.eye(g), np.zeros((g, 1))])])
    qrows = [QRow("cone", t=N - 1, cols=list(range(n, n + g)))]
    return Case(name, lb, ub, c, None, bool(rng.random() < 0.5), A, "=" * (1 + g),
                np.concatenate([[1.0], np.zeros(g)]), qrows)


def _linear_rows_heavy(rng, name):
    """A few variables, many linear rows and equalities, one or two ellipsoids."""
    n = int(rng.integers(3, 8))
    x0 = rng.normal(size=n)
    lb, ub = _bounds(rng, x0, free=0.5)
    A, senses, b = _linear_rows(rng, x0, int(rng.integers(3, 8)), eq_share=0.25)
    qrows = [_ellipsoid(rng, x0, _psd_factored(rng, n), rng.uniform(0.5, 4)) for _ in range(int(rng.integers(1, 3)))]
    c, Q = _objective(rng, n, rng.random() < 0.4)
    return Case(name, lb, ub, c, Q, bool(rng.random() < 0.5), A, senses, b, qrows)


def _scaled(rng, name):
    """A case of another class with its rows and objective multiplied by powers of ten."""
    base = random_case(int(rng.integers(1 << 30)), CLASSES[int(rng.integers(0, 6))])
    base.name = name + "/" + base.name
    if len(base.senses):
        k = 10.0 ** rng.integers(-3, 4, len(base.senses))
        base.A = base.A * k[:, None]
        base.b = base.b * k
    for q in base.qrows:
        if q.kind == "psd":
            k = 10.0 ** rng.integers(-3, 4)
            q.P, q.a, q.rhs = q.P * k, q.a * k, q.rhs * k
            if q.F is not None:
                q.F = q.F * np.sqrt(k)
    k = 10.0 ** rng.integers(-3, 4)
    base.c = base.c * k
    if base.Q is not None:
        base.Q = base.Q * k
    return base


def _infeasible(rng, name):
    """Disjoint ellipsoids (two or three, far apart), or one with a half-space that misses it."""
    n = int(rng.integers(2, 11))
    lb, ub = np.full(n, -INF), np.full(n, INF)
    qrows = []
    kind = rng.integers(3)
    for j in range(2 if kind == 0 else 3 if kind == 1 else 1):
        P, F = _psd_factored(rng, n)
        centre = np.zeros(n)
        centre[j % n] = 10.0 * (j + 1)
        qrows.append(_centred_far(P + np.eye(n) * 0.5, np.hstack([F, np.eye(n) * np.sqrt(0.5)]), centre))
    A, senses, b = np.zeros((0, n)), "", np.zeros(0)
    if kind == 2:
        # x'Px <= 1 - ... centred at 10 e0 with P >= 0.5 I: x0 <= 10 + sqrt2; ask x0 >= 20.
        A = np.zeros((1, n))
        A[0, 0] = 1.0
        senses, b = ">", np.array([20.0])
    c, Q = _objective(rng, n, rng.random() < 0.3)
    return Case(name, lb, ub, c, Q, bool(rng.random() < 0.5), A, senses, b, qrows)


def _unbounded(rng, name):
    """A cone (or rotated cone) whose bounding column the objective rewards
    without limit, beside rows that leave a ray open."""
    k = int(rng.integers(1, 4))
    rotated = rng.random() < 0.5
    n = k + (2 if rotated else 1)
    lb = np.concatenate([np.full(k, -INF), np.zeros(n - k)])
    ub = np.full(n, INF)
    c = np.zeros(n)
    c[k] = -round(float(rng.uniform(0.5, 2.0)), 3)    # minimising -t: t grows without bound
    qrows = [QRow("rotated", t=k, z=k + 1, cols=list(range(k))) if rotated
             else QRow("cone", t=k, cols=list(range(k)))]
    A = np.zeros((1, n))
    A[0, :k] = 1.0
    senses, b = ">", np.array([round(float(rng.normal()), 3)])
    if rotated:
        lb[k + 1] = 1.0
    maximize = bool(rng.random() < 0.5)
    return Case(name, lb, ub, c, None, maximize, A, senses, b, qrows)


def _sparse_psd(rng, n, definite=True):
    """B'B (+ a positive diagonal where definite), B with n/2 rows of two or
    three entries: a matrix of a few terms a column whose factor in a
    fill-reducing order stays sparse; with a factor of it, as (P, F)."""
    B = np.zeros((n // 2, n))
    for i in range(n // 2):
        cols = rng.choice(n, size=int(rng.integers(2, 4)), replace=False)
        B[i, cols] = np.round(rng.normal(size=len(cols)), 3)
    P, F = exact_product(B.T, B), B.T
    if definite:
        d = np.round(rng.uniform(0.05, 0.5, n), 3)
        P += np.diag(d)
        F = np.hstack([F, np.diag(np.sqrt(d))])
    return P, F


def _large_sparse(rng, name):
    """Ellipsoids over 70-160 columns whose P is sparse (their cones made of a
    sparse factor's rows, many of them): most with an optimum, among bounds
    and sparse linear rows; some infeasible (two of them far apart), some
    unbounded (P singular, the columns free, the objective falling along its
    null space)."""
    n = int(rng.integers(70, 161))
    kind = rng.choice(["optimal", "optimal", "optimal", "infeasible", "unbounded"])
    if kind == "infeasible":
        qrows = []
        for j in range(2):
            centre = np.zeros(n)
            centre[j] = 20.0 * (2 * j - 1)
            qrows.append(_centred_far(*_sparse_psd(rng, n), centre))
        c, Q = _objective(rng, n, False)
        return Case(name, np.full(n, -INF), np.full(n, INF), c, Q, bool(rng.random() < 0.5), np.zeros((0, n)), "",
                    np.zeros(0), qrows)
    x0 = rng.normal(size=n)
    if kind == "unbounded":
        lb, ub = np.full(n, -INF), np.full(n, INF)
        qrows = [_ellipsoid(rng, x0, _sparse_psd(rng, n, definite=False), rng.uniform(0.5, 3))]
        A, senses, b = np.zeros((0, n)), "", np.zeros(0)
        c, Q = _objective(rng, n, False)
    else:
        lb, ub = _bounds(rng, x0, free=0.5)
        qrows = [_ellipsoid(rng, x0, _sparse_psd(rng, n), rng.uniform(0.5, 3)) for _ in range(int(rng.integers(1, 4)))]
        A, senses, b = _linear_rows(rng, x0, int(rng.integers(0, 4)), density=0.1)
        c, Q = _objective(rng, n, rng.random() < 0.3)
    return Case(name, lb, ub, c, Q, bool(rng.random() < 0.5), A, senses, b, qrows)


_MAKERS = {
    "dense_ellipsoids": _dense_ellipsoids,
    "sparse_ellipsoids": _sparse_ellipsoids,
    "cones": lambda rng, name: _with_cones(rng, name, False),
    "rotated_cones": lambda rng, name: _with_cones(rng, name, True),
    "portfolio": _portfolio,
    "linear_rows": _linear_rows_heavy,
    "scaled": _scaled,
    "infeasible": _infeasible,
    "unbounded": _unbounded,
    "large_sparse": _large_sparse,
}


def random_case(seed, cls):
    """One case of class `cls`, the same for the same seed."""
    rng = np.random.default_rng([seed, CLASSES.index(cls)])
    return _MAKERS[cls](rng, "%s-%d" % (cls, seed))


def cases(count, seed=0):
    """`count` cases over all classes in turn."""
    return [random_case(seed + i // len(CLASSES), CLASSES[i % len(CLASSES)]) for i in range(count)]
