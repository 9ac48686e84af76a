"""Seeded models whose answers are easy to get wrong, each with an
independent optimum, and the solves that hold razidezu's answers to it
(shared by tests/test_hard_answers.py and bench/hard_answers.py).

- flat_face:  a dense convex QP whose Hessian has low rank (a tenth to a
              quarter of the columns), free columns and more rows through
              the optimum than it needs (some with a multiplier of 0, some
              repeated): the optimal face is unbounded, and an interior
              point may end anywhere along it. The optimum is made by
              construction: a point x* with |x*| <= 1, the active rows'
              multipliers of their signs, and the linear part that makes x*
              stationary (c = A'y - 2 Q x*), so x* and the whole face are
              optimal; HiGHS's QP solver and clarabel agree with it.
- apex_cone:  a rotated cone |w|^2 <= 2 y z whose head y is held in
              [0, 1e-8] (no strictly feasible point where the cone is
              tight), with linear rows pushing w away from 0; the optimum is
              clarabel's (the cone as a second-order cone), a feasible
              better point of the model deciding.
- huge_bound: min x + w s.t. x w >= 2 (NonConvex 2), x in [0, 100], w in
              [0, U] with U between 1e15 and 1e20: the optimum is 2 sqrt(2)
              at x = w = sqrt(2).

- huge_product: min a x + b w s.t. x w >= c (NonConvex 2), x in [0, 100],
              w in [0, U] or [-U, U] with U between 1e15 and 1e20, some with
              a row x + w <= S of S near U, some maximising -(a x + b w):
              the optimum is 2 sqrt(a b c). SCIP alone ended "optimal" up to
              25 % above it with U from 3e17 to 3e19.
- epigraph:   least squares in epigraph form: min sum_k w_k t_k such
              that r = A x - b, r_k'r_k <= beta_k t_k for blocks r_k of r
              (or beta_k t_k >= r_k'r_k), x'x <= rho^2, of several sizes
              and scales, t free or at least 0, some maximising -sum w t;
              the optimum is clarabel's.
- degenerate: a sparse convex QP whose Hessian B'B has rank a fifth to a
              half of the columns, with many rows through the optimum (some
              with a multiplier of 0), equalities and columns at a bound:
              HiGHS's QP solver (qoco hidden) has called such QPs non-convex
              and has cycled at the optimum through degenerate bases. The
              optimum is made by construction, as flat_face's.
- chain:      min 1/2 |x - d|^2 with the third differences of x at least 0
              (d a noisy smooth curve): an interior point meets each row
              within its tolerance and the breaks, times multipliers up to
              1e6, add up; the optimum is proven by weak duality (the
              Hessian is the identity, so the dual bound of any multipliers
              is in closed form).

An OPTIMAL answer is right where ObjVal is the objective at the reported X
(to 1e-9), X meets the rows and bounds within FeasibilityTol of the model's
own scale, and ObjVal is the optimum to 1e-6 (relative, at least 1e-6
absolute).
"""
import math

import numpy as np
import scipy.sparse as sp

import razidezu as rz
from razidezu import QLX

import convex_models as cm
from convex_models import Case, QRow, INF


def flat_face(seed, n=None):
    """A flat-face QP (see above) and its optimum: (case, optimum, x*)."""
    rng = np.random.default_rng([seed, 55, 1])
    n = int(n or rng.integers(40, 121))
    r = int(rng.integers(max(2, n // 10), max(3, n // 4) + 1))
    B = rng.normal(size=(r, n))
    Q = B.T @ B / (2.0 * n)                   # objective c'x + x'Qx, Hessian 2Q of rank r
    xs = np.round(rng.uniform(-1.0, 1.0, n), 6)
    k_pos = int(rng.integers(2, max(3, n // 8)))     # active, multiplier of its sign
    k_zero = int(rng.integers(1, max(2, n // 10)))   # active, multiplier 0 (degenerate)
    k_eq = int(rng.integers(0, 4))                   # equalities
    k_slack = int(rng.integers(0, max(1, n // 10)))  # inactive
    m = k_pos + k_zero + k_eq + k_slack
    A = np.round(rng.normal(size=(m, n)), 4)
    # rows of multiplier 0 that repeat active ones, scaled: more rows
    # through the optimum than needed
    for i in range(min(2, k_pos, k_zero)):
        A[k_pos + i] = A[i] * 2.0
    act = A @ xs
    senses = "".join(rng.choice([">", "<"], k_pos + k_zero)) + "=" * k_eq + "".join(rng.choice([">", "<"], k_slack))
    y = np.zeros(m)
    for i in range(k_pos):
        size = float(rng.uniform(0.1, 2.0))
        y[i] = size if senses[i] == ">" else -size   # grad = A'y: y >= 0 on >=, <= 0 on <=
    y[k_pos + k_zero:k_pos + k_zero + k_eq] = rng.normal(size=k_eq)
    b = act.copy()
    for i in range(k_pos + k_zero + k_eq, m):
        slack = float(rng.uniform(0.1, 1.0))
        b[i] = act[i] - slack if senses[i] == ">" else act[i] + slack
    c = A.T @ y - 2.0 * Q @ xs
    lb, ub = np.full(n, -INF), np.full(n, INF)
    # a few columns bounded, some of them at x* with a multiplier
    picked = rng.choice(n, size=int(rng.integers(0, max(1, n // 20))), replace=False)
    for j in picked:
        lb[j], ub[j] = xs[j] - float(rng.uniform(0.0, 1.0)), xs[j] + float(rng.uniform(0.0, 1.0))
        if rng.random() < 0.5:
            lb[j] = xs[j]
            c[j] += float(rng.uniform(0.1, 1.0))   # bound multiplier >= 0 at the lower bound
    maximize = bool(rng.random() < 0.3)
    case = Case("flat-face-%d" % seed, lb, ub, c, Q, maximize, A, senses, b)
    optimum = case.sign * float(c @ xs + xs @ Q @ xs)
    return case, optimum, xs


def degenerate(seed, n=300):
    """A degenerate convex QP (see above) and its optimum: (case, optimum, x*)."""
    rng = np.random.default_rng([seed, 55, 7])
    r = int(rng.integers(n // 5, n // 2))
    B = np.zeros((r, n))
    for i in range(r):
        cols = rng.choice(n, size=int(rng.integers(2, 7)), replace=False)
        B[i, cols] = rng.normal(size=len(cols))
    P = B.T @ B * 10.0 ** rng.uniform(-2, 2)     # objective 1/2 x'Px + c'x
    xs = np.round(rng.uniform(-1.0, 1.0, n), 4)
    m = int(rng.integers(n // 3, n))
    A = np.zeros((m, n))
    for i in range(m):
        cols = rng.choice(n, size=int(rng.integers(3, 9)), replace=False)
        A[i, cols] = np.round(rng.normal(size=len(cols)), 3)
    act = A @ xs
    senses, b, y = [], act.copy(), np.zeros(m)
    for i in range(m):
        u, up = rng.random(), rng.random() < 0.5
        senses.append("=" if 0.7 <= u < 0.75 else ("<" if up else ">"))
        if u < 0.35:      # active, a multiplier of its sign
            y[i] = -rng.uniform(0.1, 2.0) if up else rng.uniform(0.1, 2.0)
        elif 0.7 <= u < 0.75:
            y[i] = rng.normal()
        elif u >= 0.75:   # inactive
            b[i] = act[i] + rng.uniform(0.1, 1.0) if up else act[i] - rng.uniform(0.1, 1.0)
    c = A.T @ y - P @ xs
    lb, ub = np.full(n, -INF), np.full(n, INF)
    for j in rng.choice(n, size=int(rng.integers(0, n // 3)), replace=False):
        u = rng.random()
        if u < 0.4:
            lb[j] = xs[j]
            c[j] += rng.uniform(0.0, 1.0) if rng.random() < 0.5 else 0.0
        elif u < 0.6:
            ub[j] = xs[j]
            c[j] -= rng.uniform(0.0, 1.0) if rng.random() < 0.5 else 0.0
        else:
            lb[j], ub[j] = xs[j] - rng.uniform(0.0, 2.0), xs[j] + rng.uniform(0.0, 2.0)
    case = Case("degenerate-%d" % seed, lb, ub, c, P / 2.0, False, A, "".join(senses), b)
    return case, float(c @ xs + 0.5 * xs @ P @ xs), xs


def chain(n, seed=4):
    """The chain (see above): min 1/2 |x - d|^2 + const over x (n + 3
    columns) with the third differences of x at least 0, as a Case (c = -d,
    Q = I/2, sparse: the constant 1/2 |d|^2 left out)."""
    rng = np.random.default_rng(seed)
    N = n + 3
    t = np.linspace(0.0, 1.0, N)
    d = np.sin(4.0 * t) + t ** 3 + 0.05 * rng.standard_normal(N)
    A = sp.diags([-np.ones(n), 3.0 * np.ones(n), -3.0 * np.ones(n), np.ones(n)], [0, 1, 2, 3], shape=(n, N),
                 format="csr")
    return Case("chain-%d" % n, np.full(N, -INF), np.full(N, INF), -d, sp.identity(N, format="csr") / 2.0, False, A,
                ">" * n,
                np.zeros(n))


def sparse_qp(n, seed=6):
    """(P, c, A, b, lb, ub): P = B'B + I/100, B of n/2 rows of 4 entries in
    random columns (no band), n/2 rows A x <= b of 5 terms, a box of 10: a
    sparse QP whose Hessian's ordering fills (bench/structured.py)."""
    rng = np.random.default_rng(seed)
    m = n // 2
    rows = np.repeat(np.arange(m), 4)
    cols = np.concatenate([rng.choice(n, 4, replace=False) for _ in range(m)])
    B = sp.csr_matrix((rng.standard_normal(4 * m), (rows, cols)), shape=(m, n))
    P = sp.csc_matrix(B.T @ B + 0.01 * sp.identity(n))
    c = rng.standard_normal(n)
    A = sp.random(m, n, density=5.0 / n, random_state=rng, data_rvs=rng.standard_normal, format="csr")
    b = A @ (0.1 * rng.standard_normal(n)) + 0.5
    return P, c, A, b, -10.0 * np.ones(n), 10.0 * np.ones(n)


def chain_dual_bound(case, y):
    """The dual bound of multipliers y >= 0 of a chain's rows (A x >= 0):
    min over x of 1/2 x'x + c'x - y'(A x) is at x = A'y - c, a lower bound
    of the optimum for any y >= 0 (weak duality), in closed form."""
    y = np.maximum(y, 0.0)
    x = case.A.T @ y - case.c
    return float(0.5 * x @ x + case.c @ x - y @ (case.A @ x))


def chain_clarabel_bound(case):
    """The dual bound of clarabel's multipliers of a chain's rows (its point
    itself breaks the rows within its tolerance, which the chain sums)."""
    import clarabel
    import scipy.sparse as sp

    s = clarabel.DefaultSettings()
    s.verbose = False
    n = case.n
    solver = clarabel.DefaultSolver(sp.identity(n, format="csc"), case.c, sp.csc_matrix(-case.A), -case.b,
                                    [clarabel.NonnegativeConeT(len(case.b))], s)
    return chain_dual_bound(case, np.array(solver.solve().z))


def apex_cone(seed):
    """A rotated cone whose head y is held in [0, 1e-8]: minimise a cost on
    z (the cone's other head) and on a few boxed columns, under rows
    a'w + e'o >= b > 0 that the squared columns w and the boxed columns o
    share; w can be no larger than sqrt(2e-8 z)."""
    rng = np.random.default_rng([seed, 55, 2])
    k = int(rng.integers(2, 6))             # columns squared
    extra = int(rng.integers(1, 4))         # boxed columns
    n = 2 + k + extra
    y, z = 0, 1
    w = list(range(2, 2 + k))
    lb, ub = np.full(n, -INF), np.full(n, INF)
    lb[y], ub[y] = 0.0, 1e-8
    lb[z], ub[z] = 0.0, float(np.round(rng.uniform(1.0, 100.0), 3))
    c = np.zeros(n)
    c[z] = float(np.round(rng.uniform(0.01, 1.0), 4))
    o = list(range(2 + k, n))
    lb[o], ub[o] = -1.0, 1.0
    c[o] = np.round(rng.uniform(0.0, 1.0, extra), 4)
    m = int(rng.integers(1, 4))
    A = np.zeros((m, n))
    A[:, w] = np.round(rng.normal(size=(m, k)), 4)
    A[:, o] = np.round(rng.normal(size=(m, extra)), 4)
    b = np.round(10.0 ** rng.uniform(-7, -3, m), 10)
    return Case("apex-cone-%d" % seed, lb, ub, c, None, False, A, ">" * m, b, [QRow("rotated", t=y, z=z, cols=w)])


def huge_bound(seed):
    """The upper bound U of w, between 1e15 and 1e20, and the optimum."""
    rng = np.random.default_rng([seed, 55, 3])
    return float(10.0 ** rng.uniform(15.0, 20.0)), 2.0 * math.sqrt(2.0)


# ---- the references --------------------------------------------------------------------------

def objective_at(case, x):
    """The case's objective at x, exactly (in rationals) then rounded: far
    out on a flat face its terms are large and cancel."""
    from fractions import Fraction

    xf = [Fraction(float(v)) for v in x]
    total = sum((Fraction(float(c)) * v for c, v in zip(case.c, xf) if c != 0.0), Fraction(0))
    if case.Q is not None:
        rows, cols = case.Q.nonzero()
        total += sum((Fraction(float(case.Q[i, j])) * xf[i] * xf[j] for i, j in zip(rows, cols)), Fraction(0))
    return case.sign * float(total)


def judge(m, case, optimum, scale_x=1.0, obj_rel=1e-6):
    """The verdict on m's answer against the optimum: a dict with
    "verdict" ("right", "wrong" or "not optimal"), the status, ObjVal, the
    optimum and the largest |X|."""
    out = {"name": case.name, "status": m.Status, "optimum": optimum}
    if m.Status != QLX.OPTIMAL:
        out["verdict"] = "not optimal"
        return out
    x = np.array(m.getAttr("X", m.getVars()))
    out["obj"], out["xmax"] = m.ObjVal, float(np.abs(x).max())
    feas = m.Params.FeasibilityTol
    reasons = []
    at = objective_at(case, x)
    if abs(at - m.ObjVal) > 1e-9 * max(1.0, abs(at)):
        reasons.append("ObjVal %.12g is not the objective at X, %.12g" % (m.ObjVal, at))
    # the model's own scale: its data and a point of bounded size
    if np.any(x < case.lb - feas * np.maximum(1.0, np.abs(np.nan_to_num(case.lb, posinf=0, neginf=0)))) or \
            np.any(x > case.ub + feas * np.maximum(1.0, np.abs(np.nan_to_num(case.ub, posinf=0, neginf=0)))):
        reasons.append("X breaks a bound")
    act = case.A @ x if len(case.senses) else np.zeros(0)
    for i, sn in enumerate(case.senses):
        tol = feas * max(1.0, abs(case.b[i]), np.abs(case.A[i]).max() * scale_x)
        if (sn in "<=" and act[i] > case.b[i] + tol) or (sn in ">=" and act[i] < case.b[i] - tol):
            reasons.append("X breaks row r%d by %.3g" % (i, abs(act[i] - case.b[i])))
            break
    for k, q in enumerate(case.qrows):
        if q.value(x) > q.rhs + feas * max(1.0, abs(q.rhs)):
            reasons.append("X breaks q%d by %.3g" % (k, q.value(x) - q.rhs))
    if abs(m.ObjVal - optimum) > obj_rel * max(1.0, abs(optimum)):
        reasons.append("ObjVal %.12g, the optimum is %.12g" % (m.ObjVal, optimum))
    out["verdict"] = "wrong" if reasons else "right"
    if reasons:
        out["why"] = "; ".join(reasons)
    return out


def flat_face_references(case, optimum):
    """HiGHS's QP solver's and clarabel's answers to a flat-face case, each
    as (name, status, objective at its point, whether the point is feasible
    and better than the constructed optimum): a feasible better point would
    show the construction wrong."""
    import ill_conditioned_qps as iq

    import warnings

    got = []
    with warnings.catch_warnings():
        # the face's own system is singular on a flat face (proven_on_face
        # then proves nothing, and only the point is used here)
        warnings.simplefilter("ignore")
        h = iq.highs_answer(case)
    ref = cm.reference(case, tol=1e-10, settle=False)
    for name, status, x in (("highs", h.status, h.x), ("clarabel", ref and ref.status, ref and ref.x)):
        if x is None:
            got.append((name, status, None, False))
            continue
        obj = objective_at(case, x)
        act = case.A @ x
        tol = 1e-9 * max(1.0, np.abs(case.b).max())
        feasible = all((sn not in "<=" or act[i] <= case.b[i] + tol) and (sn not in ">=" or act[i] >= case.b[i] - tol)
                       for i, sn in enumerate(case.senses))
        feasible = feasible and np.all(x >= case.lb - tol) and np.all(x <= case.ub + tol)
        better = case.sign * (optimum - obj) > 1e-9 * max(1.0, abs(optimum))
        got.append((name, status, obj, bool(feasible and better)))
    return got


def solve_flat_face(m, seed, columns=None, time_limit=None):
    n = int(np.random.default_rng([seed, 55, 0]).integers(columns[0], columns[1] + 1)) if columns else None
    case, optimum, xs = flat_face(seed, n)
    cm.build(m, case)
    m.Params.QCPDual = 1
    if time_limit:
        m.Params.TimeLimit = time_limit
    m.optimize()
    return judge(m, case, optimum)


def solve_degenerate(m, seed, n=300, iterations=200000):
    case, optimum, xs = degenerate(seed, n)
    cm.build(m, case)
    # HiGHS's QP solver cycled at such optima until its iteration limit: a
    # bound on the work, never on the time.
    m.Params.IterationLimit = iterations
    m.optimize()
    return judge(m, case, optimum)


def apex_reference(case):
    """clarabel's optimum of an apex-cone case (None where it does not
    settle), solved in scaled columns: y = U u with U the head's bound of
    1e-8, w = sqrt(U) v, so that |v|^2 <= 2 u z is the same cone and u lies
    in [0, 1]. As written, clarabel's point broke the cone by half its
    terms (5e-11 of 1e-10, within its absolute tolerance) and its objective
    lay 8 % below the optimum."""
    q = case.qrows[0]
    U = case.ub[q.t]
    k = np.sqrt(U)
    lb, ub, A = case.lb.copy(), case.ub.copy(), case.A.copy()
    lb[q.t], ub[q.t] = case.lb[q.t] / U, 1.0
    A[:, q.cols] *= k
    c = case.c.copy()
    c[q.t] *= U
    c[q.cols] *= k
    scaled = Case(case.name + "-scaled", lb, ub, c, None, case.maximize, A, case.senses, case.b, [q])
    ref = cm.reference(scaled, tol=1e-10, settle=False)
    return ref.obj if ref is not None and ref.status == QLX.OPTIMAL else None


def solve_apex_cone(m, seed):
    case = apex_cone(seed)
    cm.build(m, case)
    m.optimize()
    optimum = apex_reference(case)
    if optimum is None:
        return {"name": case.name, "status": m.Status, "verdict": "no reference"}
    out = judge(m, case, optimum)
    # a feasible better point decides against the reference
    if out["verdict"] == "wrong" and m.ObjVal < optimum and "breaks" not in out.get("why", "") and \
            "not the objective" not in out.get("why", ""):
        out["verdict"] = "right"
    return out


def huge_product(seed):
    """(a, b, c, U, w's lower bound, the side S of x + w <= S or None,
    maximising) of a huge_product case and its optimum."""
    rng = np.random.default_rng([seed, 55, 5])
    a, b = (float(np.round(v, 3)) for v in rng.uniform(0.5, 3.0, 2))
    c = float(rng.choice([1.0, 2.0, 3.7, 10.0]))
    U = float(10.0 ** rng.uniform(15.0, 20.0))
    lo = -U if rng.random() < 0.5 else 0.0
    side = U * float(rng.uniform(0.5, 2.0)) if rng.random() < 0.3 else None
    return (a, b, c, U, lo, side, bool(rng.random() < 0.3)), 2.0 * math.sqrt(a * b * c)


def solve_huge_product(m, seed):
    (a, b, c, U, lo, side, maximize), optimum = huge_product(seed)
    x = m.addVar(lb=0.0, ub=100.0, name="x")
    w = m.addVar(lb=lo, ub=U, name="w")
    m.addConstr(x * w >= c, name="prod")
    if side is not None:
        m.addConstr(x + w <= side, name="side")
    if maximize:
        m.setObjective(-(a * x + b * w), QLX.MAXIMIZE)
    else:
        m.setObjective(a * x + b * w, QLX.MINIMIZE)
    m.Params.NonConvex = 2
    m.optimize()
    out = {"name": "huge-product-%d (%.3g)" % (seed, U), "status": m.Status, "optimum": optimum}
    if m.Status != QLX.OPTIMAL:
        out["verdict"] = "not optimal"
        return out
    value = -m.ObjVal if maximize else m.ObjVal
    out["obj"], out["xmax"] = value, max(abs(x.X), abs(w.X))
    ok = abs(value - optimum) <= 1e-6 * optimum and x.X * w.X >= c * (1 - 1e-6) and \
        abs(value - (a * x.X + b * w.X)) <= 1e-9 * optimum
    out["verdict"] = "right" if ok else "wrong"
    return out


def build_huge_bound(m, bound):
    x = m.addVar(lb=0.0, ub=100.0, name="x")
    w = m.addVar(lb=0.0, ub=bound, name="w")
    m.addConstr(x * w >= 2.0, name="prod")
    m.setObjective(x + w, QLX.MINIMIZE)
    m.Params.NonConvex = 2
    return x, w


def solve_huge_bound(m, seed):
    bound, optimum = huge_bound(seed)
    x, w = build_huge_bound(m, bound)
    m.optimize()
    out = {"name": "huge-bound-%d (%.3g)" % (seed, bound), "status": m.Status, "optimum": optimum}
    if m.Status != QLX.OPTIMAL:
        out["verdict"] = "not optimal"
        return out
    out["obj"], out["xmax"] = m.ObjVal, max(abs(x.X), abs(w.X))
    ok = abs(m.ObjVal - optimum) <= 1e-6 * optimum and x.X * w.X >= 2.0 - 1e-6 * 2
    out["verdict"] = "right" if ok else "wrong"
    return out


def epigraph(seed):
    """An epigraph case (see above) as (case, blocks of r, betas, senses of
    the epigraph rows, the lower bound of t): columns x (n), r (m), t (k)."""
    rng = np.random.default_rng([seed, 55, 4])
    m, n = [(120, 40), (60, 20), (200, 50), (30, 12)][seed % 4]
    k = int(rng.integers(1, 4))
    A = np.round(rng.normal(size=(m, n)), 4)
    b = np.round(rng.normal(size=m) * 10.0 ** rng.uniform(-2.0, 3.0), 6)
    rho = float(np.round(10.0 ** rng.uniform(-2.0, 1.0), 4))
    N = n + m + k
    lb, ub = np.full(N, -INF), np.full(N, INF)
    t_lb = 0.0 if rng.random() < 0.4 else -INF
    lb[n + m:] = t_lb
    c = np.zeros(N)
    w = np.round(rng.uniform(0.5, 5.0, k), 3) if rng.random() < 0.6 else np.ones(k)
    c[n + m:] = w
    beta = np.round(rng.uniform(0.5, 4.0, k), 3) if rng.random() < 0.4 else np.ones(k)
    # r - A x = -b
    E = np.zeros((m, N))
    E[:, :n] = -A
    E[:, n:n + m] = np.eye(m)
    cuts = np.sort(rng.choice(np.arange(1, m), size=k - 1, replace=False)) if k > 1 else []
    blocks = np.split(np.arange(n, n + m), cuts)
    qrows = []
    for i, blk in enumerate(blocks):
        P = np.zeros((N, N))
        P[blk, blk] = 1.0
        a = np.zeros(N)
        a[n + m + i] = -beta[i]
        qrows.append(QRow("psd", P=P, a=a, rhs=0.0))
    P = np.zeros((N, N))
    P[np.arange(n), np.arange(n)] = 1.0
    qrows.append(QRow("psd", P=P, a=np.zeros(N), rhs=rho * rho))
    senses = "".join(rng.choice(["<", ">"], k))
    case = Case("epigraph-%d" % seed, lb, ub, c, None, bool(rng.random() < 0.3), E, "=" * m, -b, qrows)
    return case, blocks, beta, senses, t_lb


def build_epigraph(m, seed, objective_form=False):
    """Writes epigraph case `seed` into m as a user would (r_k @ r_k <= beta_k
    t_k, or beta_k t_k >= r_k @ r_k); returns the case. With
    `objective_form`, the same least squares with the objective
    sum_k (w_k / beta_k) r_k @ r_k in place of the t_k (their iterations are
    compared in bench/hard_answers.py)."""
    case, blocks, beta, senses, t_lb = epigraph(seed)
    n, k = len(case.c) - len(case.senses) - len(blocks), len(blocks)
    mm = len(case.senses)
    x = m.addMVar(n, lb=-INF, name="x")
    r = m.addMVar(mm, lb=-INF, name="r")
    t = m.addMVar(k, lb=t_lb, name="t")
    A = -case.A[:, :n]
    m.addConstr(r - A @ x == case.b, name="res")
    w = case.c[n + mm:]
    if objective_form:
        m.addConstr(x @ x <= case.qrows[-1].rhs, name="ball")
        obj = sum((w[i] / beta[i]) * (r[blk - n] @ r[blk - n]) for i, blk in enumerate(blocks))
        m.setObjective(-obj if case.maximize else obj, QLX.MAXIMIZE if case.maximize else QLX.MINIMIZE)
        return case
    for i, blk in enumerate(blocks):
        rb = r[blk - n]
        if senses[i] == "<":
            m.addConstr(rb @ rb <= beta[i] * t[i], name="epi%d" % i)
        else:
            m.addConstr(beta[i] * t[i] >= rb @ rb, name="epi%d" % i)
    m.addConstr(x @ x <= case.qrows[-1].rhs, name="ball")
    if case.maximize:
        m.setObjective(-(w @ t), QLX.MAXIMIZE)
    else:
        m.setObjective(w @ t, QLX.MINIMIZE)
    return case


def epigraph_reference(seed):
    """clarabel's optimum of epigraph case `seed` in its objective form, min
    sum_k (w_k / beta_k) r_k'r_k such that r = A x - b, |x| <= rho (t_k is
    r_k'r_k / beta_k at the optimum: t's lower bound, if any, is 0 and
    never binds); None where clarabel does not settle it."""
    import clarabel
    import scipy.sparse as sp

    case, blocks, beta, _, _ = epigraph(seed)
    mm = len(case.senses)
    n = len(case.c) - mm - len(blocks)
    w = case.c[n + mm:]
    d = np.zeros(n + mm)
    for i, blk in enumerate(blocks):
        d[blk] = 2.0 * w[i] / beta[i]
    P = sp.diags(d).tocsc()
    A = sp.vstack([sp.csc_matrix(case.A[:, :n + mm]), sp.csc_matrix((1, n + mm)),
                   sp.hstack([-sp.eye(n), sp.csc_matrix((n, mm))])]).tocsc()
    rhs = np.concatenate([case.b, [np.sqrt(case.qrows[-1].rhs)], np.zeros(n)])
    for tol in (1e-10, 1e-9, 1e-8):
        settings = clarabel.DefaultSettings()
        settings.verbose = False
        settings.tol_gap_abs = settings.tol_gap_rel = settings.tol_feas = tol
        sol = clarabel.DefaultSolver(P, np.zeros(n + mm), A, rhs,
                                     [clarabel.ZeroConeT(mm), clarabel.SecondOrderConeT(n + 1)], settings).solve()
        if str(sol.status) == "Solved":
            return case.sign * sol.obj_val
    return None


def solve_epigraph(m, seed):
    case = build_epigraph(m, seed)
    m.optimize()
    optimum = epigraph_reference(seed)
    if optimum is None:
        return {"name": case.name, "status": m.Status, "verdict": "no reference"}
    out = judge(m, case, optimum)
    out["iters"] = m.BarIterCount
    return out
