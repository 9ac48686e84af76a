"""Seeded random ill-conditioned convex QPs with independent answers.

The cases are `convex_models.Case` QPs (an objective c'x + x'Qx, linear rows,
bounds; no quadratic rows) of five classes:

- "chain":          a smoothing of noisy data, 1/2 sum w_j (x_j - y_j)^2 under
                    rows that chain (a second or first difference of
                    neighbouring columns per row, `>=` or `<=`), some columns
                    bounded: each row may be broken within the feasibility
                    tolerance and the breaks add up along the chain;
- "near_parallel":  rows that differ by a relative 1e-7 to 1e-3 in their
                    coefficients and sides, a low-rank objective;
- "scaled_columns": a plain QP with its columns scaled by powers of ten
                    (1e-3 to 1e3);
- "infeasible":     a chain or near-parallel rows with a row that
                    contradicts the others (two parallel rows that leave a
                    gap, one of them scaled);
- "unbounded":      a rank-deficient objective whose null space holds a
                    direction that no row or bound stops and the linear
                    part falls along.

`references(case)` solves a case with HiGHS's active-set QP solver (highspy)
and with clarabel, and keeps an optimum only where the face its point lies
on, solved exactly here, proves itself optimal (rows and bounds met, the
multipliers' signs, to 1e-9): two solvers, the second deciding where one is
off.
"""
import numpy as np

from convex_models import Case, INF

CLASSES = ["chain", "near_parallel", "scaled_columns", "infeasible", "unbounded"]


def chain(rng, n, name, order=2, sense=">", bounded=0.0, weights=1.0):
    """A LISWET-like chain over n columns: min sum w_j/2 (x_j - y_j)^2 with y
    a noisy sine, rows x_i - 2 x_{i+1} + x_{i+2} (order 2) or x_{i+1} - x_i
    (order 1) `sense` 0; `bounded` the share of columns with bounds, each
    around a sequence that meets the rows (so that bounds and rows agree)."""
    t = np.linspace(0.0, 3.0 * np.pi, n)
    y = np.round(np.sin(t) + 0.3 * rng.normal(size=n), 6)
    w = np.round(weights * rng.uniform(0.5, 2.0, n), 3) if weights != 1.0 else np.ones(n)
    k = n - order
    A = np.zeros((k, n))
    for i in range(k):
        if order == 2:
            A[i, i:i + 3] = (1.0, -2.0, 1.0)
        else:
            A[i, i:i + 2] = (-1.0, 1.0)
    # a sequence that meets the rows: convex (concave) for >= (<=) second
    # differences, rising (falling) for first ones
    u = t / t[-1] - 0.5
    meets = (u * u if order == 2 else u) * (1.0 if sense == ">" else -1.0)
    lb, ub = np.full(n, -INF), np.full(n, INF)
    picked = rng.random(n) < bounded
    lb[picked] = np.round(meets[picked] - rng.uniform(0.0, 0.5, picked.sum()), 3)
    ub[picked] = np.round(meets[picked] + rng.uniform(0.0, 0.5, picked.sum()), 3)
    Q = np.diag(w / 2.0)
    return Case(name, lb, ub, -w * y, Q, False, A, sense * k, np.zeros(k))


def liswet_like(n, seed):
    """The LISWET problems' structure over n columns: the data y a trend
    j/n with a fast oscillation 0.1 sin(j) (and a little seeded noise),
    fitted by a convex sequence (second differences >= 0) in least squares,
    min 1/2 |x - y|^2 = 1/2 x'x - y'x + 1/2 y'y. Returns the case
    (without its constant) and the constant 1/2 y'y: the optimum is small
    beside the objective's terms, so a point off by a little is off by much
    relative to it."""
    rng = np.random.default_rng(seed)
    j = np.arange(1, n + 1)
    y = np.round(j / n + 0.1 * np.sin(j) + 0.01 * rng.normal(size=n), 6)
    k = n - 2
    A = np.zeros((k, n))
    for i in range(k):
        A[i, i:i + 3] = (1.0, -2.0, 1.0)
    case = Case("liswet-like-%d" % n, np.full(n, -INF), np.full(n, INF), -y, np.eye(n) / 2.0, False, A, ">" * k,
                np.zeros(k))
    return case, 0.5 * float(y @ y)


def _chain(rng, name):
    n = int(rng.integers(30, 301))
    order = 2 if rng.random() < 0.7 else 1
    case = chain(rng, n, name, order=order, sense=">" if rng.random() < 0.6 else "<",
                 bounded=float(rng.choice([0.0, 0.1, 0.4])), weights=float(rng.choice([1.0, 3.0])))
    # maximising -(c'x + x'Qx): the same optimum, the duals' signs reversed
    case.maximize = bool(rng.random() < 0.3)
    return case


def _near_parallel(rng, name, infeasible=False):
    n = int(rng.integers(4, 40))
    x0 = np.round(rng.normal(size=n), 3)
    a = rng.normal(size=n)
    m = int(rng.integers(2, 8))
    eps = 10.0 ** rng.uniform(-7, -3)
    A = np.array([a + eps * rng.normal(size=n) for _ in range(m)])
    senses = "".join(rng.choice(list("<>="), m, p=[0.45, 0.45, 0.1]))
    act = A @ x0
    room = eps * np.abs(rng.normal(size=m))
    b = np.where(np.array(list(senses)) == "<", act + room, np.where(np.array(list(senses)) == ">", act - room, act))
    k = 10.0 ** rng.integers(-3, 4, m)
    A, b = A * k[:, None], b * k
    if infeasible:
        # a'x >= s + gap and (scaled) a'x <= s: no point meets both.
        s = float(a @ x0)
        gap = 10.0 ** rng.uniform(-4, -1)
        scale = 10.0 ** rng.integers(-3, 4)
        A = np.vstack([A, a, a * scale])
        b = np.concatenate([b, [s + gap, s * scale]])
        senses += "><"
    lb, ub = x0 - rng.uniform(0.5, 3.0, n), x0 + rng.uniform(0.5, 3.0, n)
    lb[rng.random(n) < 0.4] = -INF
    ub[rng.random(n) < 0.4] = INF
    B = rng.normal(size=(max(1, n // 3), n))
    Q = B.T @ B / n + np.diag(rng.uniform(1e-3, 1e-1, n))
    c = rng.normal(size=n)
    return Case(name, lb, ub, c, Q, bool(rng.random() < 0.3), A, senses, b)


def _scaled_columns(rng, name):
    n = int(rng.integers(5, 60))
    x0 = rng.normal(size=n)
    B = rng.normal(size=(n, n)) * (rng.random((n, n)) < 0.3)
    Q0 = B.T @ B / n + np.diag(rng.uniform(0.0, 0.2, n))
    m = int(rng.integers(1, max(2, n // 2)))
    A0 = rng.normal(size=(m, n)) * (rng.random((m, n)) < 0.5)
    senses = "".join(rng.choice(list("<>="), m, p=[0.4, 0.4, 0.2]))
    act = A0 @ x0
    slack = rng.uniform(0.0, 1.0, m) * (rng.random(m) < 0.6)
    b = np.where(np.array(list(senses)) == "<", act + slack, np.where(np.array(list(senses)) == ">", act - slack, act))
    lb0, ub0 = x0 - rng.uniform(0.1, 2.0, n), x0 + rng.uniform(0.1, 2.0, n)
    lb0[rng.random(n) < 0.3] = -INF
    ub0[rng.random(n) < 0.3] = INF
    c0 = rng.normal(size=n)
    # x = D z: the user's columns z carry the scales.
    d = 10.0 ** rng.integers(-3, 4, n).astype(float)
    Q = Q0 * np.outer(d, d)
    return Case(name, lb0 / d, ub0 / d, c0 * d, Q, bool(rng.random() < 0.3), A0 * d[None, :], senses, b)


def _infeasible(rng, name):
    if rng.random() < 0.5:
        return _near_parallel(rng, name, infeasible=True)
    case = chain(rng, int(rng.integers(30, 200)), name, order=2, sense=">")
    n = case.n
    # Convex (second differences >= 0), so no column lies above the line
    # through the ends; ask one to, by a margin.
    row = np.zeros(n)
    m = n // 2
    row[m] = 1.0
    row[0], row[-1] = -(n - 1 - m) / (n - 1), -m / (n - 1)
    case.A = np.vstack([case.A, row * 10.0 ** rng.integers(-3, 4)])
    case.b = np.concatenate([case.b, [10.0 ** rng.uniform(-4, 0) * abs(case.A[-1]).max()]])
    case.senses += ">"
    return case


def _unbounded(rng, name):
    n = int(rng.integers(4, 40))
    r = int(rng.integers(1, n))
    B = rng.normal(size=(r, n))
    Q = B.T @ B / n                      # rank r < n
    # d in B's null space, kept free: no bound or row stops it.
    _, _, vt = np.linalg.svd(B)
    d = vt[-1]
    c = rng.normal(size=n)
    c -= (c @ d) * d
    c -= 10.0 ** rng.uniform(-3, 0) * d   # c'd < 0
    m = int(rng.integers(0, 6))
    A = rng.normal(size=(m, n))
    A -= np.outer(A @ d, d)              # a'd = 0
    x0 = rng.normal(size=n)
    senses = "".join(rng.choice(list("<>="), m)) if m else ""
    b = A @ x0 if m else np.zeros(0)
    lb, ub = np.full(n, -INF), np.full(n, INF)
    return Case(name, lb, ub, c, Q, bool(rng.random() < 0.3), A.reshape(m, n), senses, b)


_MAKERS = {"chain": _chain, "near_parallel": _near_parallel, "scaled_columns": _scaled_columns,
           "infeasible": _infeasible, "unbounded": _unbounded}


def random_case(seed, cls):
    """One case of class `cls`, the same for the same seed."""
    rng = np.random.default_rng([seed, CLASSES.index(cls), 50])
    return _MAKERS[cls](rng, "%s-%d" % (cls, seed))


# ---- the independent answers ------------------------------------------------------------------

class Optimum:
    """A proven optimum: its objective (the user's), and the size of each
    row's and each bound's multiplier."""

    def __init__(self, obj, row_mult, bound_mult):
        self.obj, self.row_mult, self.bound_mult = obj, row_mult, bound_mult

    def worth(self, case, x):
        """What the breaks of x (rows and bounds beyond their sides, within
        the feasibility tolerance) may be worth at this optimum's
        multipliers: the optimum of the model with its sides moved by them
        is better by about that."""
        act = case.A @ x if len(case.senses) else np.zeros(0)
        b = case.b
        viol = np.array([max(0.0, act[i] - b[i]) if sn == "<" else max(0.0, b[i] - act[i]) if sn == ">"
                         else abs(act[i] - b[i]) for i, sn in enumerate(case.senses)])
        bviol = np.maximum(0.0, np.maximum(np.nan_to_num(case.lb - x, nan=0.0, neginf=0.0),
                                           np.nan_to_num(x - case.ub, nan=0.0, neginf=0.0)))
        return float(self.row_mult @ viol) + float(self.bound_mult @ bviol)


class Answer:
    """A solver's answer: status ("optimal", "infeasible", "unbounded", or
    what else it said) and, for an optimum, the optimum of its face where
    that is proven here (proven_on_face, an Optimum), else None."""

    def __init__(self, status, optimum=None):
        self.status, self.optimum = status, optimum
        self.x = None  # the solver's point, where it has one

    def __repr__(self):
        return "Answer(%s, %r)" % (self.status, self.optimum and self.optimum.obj)


def proven_on_face(case, x, tol=1e-9, near=1e-7):
    """The optimum of the face a solver's point x lies on (its rows and
    bounds within `near` of their sides, relative), solved exactly here by a
    sparse LU of its optimality conditions, and returned where it proves
    itself: its rows and bounds met to `tol`, its multipliers of their
    signs (to `tol` of the terms). None where the face is not the optimum's
    or its system is singular. The duality gap is 0 by construction, so
    primal and dual feasibility prove the optimum."""
    import scipy.sparse as sp
    from scipy.sparse.linalg import spsolve

    n = case.n
    Q = case.Q if case.Q is not None else np.zeros((n, n))
    H = Q + Q.T                            # minimising c'x + x'Qx
    c = case.c
    A, b, senses = case.A, case.b, case.senses
    size = max(1.0, np.abs(x).max())
    act = A @ x if len(senses) else np.zeros(0)
    rows = [i for i, sn in enumerate(senses)
            if sn == "=" or abs(act[i] - b[i]) <= near * max(1.0, abs(b[i]), np.abs(A[i]).max() * size)]
    at_lo = np.isfinite(case.lb) & (np.abs(x - case.lb) <= near * np.maximum(1, np.abs(case.lb)))
    at_up = np.isfinite(case.ub) & (np.abs(x - case.ub) <= near * np.maximum(1, np.abs(case.ub))) & ~at_lo
    fixed = at_lo | at_up
    xb = np.where(at_lo, case.lb, np.where(at_up, case.ub, 0.0))
    F = np.flatnonzero(~fixed)
    Aw = A[rows] if rows else np.zeros((0, n))
    K = sp.bmat([[sp.csr_matrix(H[np.ix_(F, F)]), sp.csr_matrix(Aw[:, F].T)],
                 [sp.csr_matrix(Aw[:, F]), None]], format="csc")
    rhs = np.concatenate([-(c[F] + H[np.ix_(F, np.flatnonzero(fixed))] @ xb[fixed]),
                          b[rows] - Aw[:, fixed] @ xb[fixed]])
    if K.shape[0] == 0:
        sol = np.zeros(0)
    else:
        with np.errstate(all="ignore"):
            try:
                sol = spsolve(K, rhs)
            except Exception:
                return None
    if not np.all(np.isfinite(sol)):
        return None
    z = xb.copy()
    z[F] = sol[:len(F)]
    y = -sol[len(F):]                      # grad = A_w'y + bound multipliers
    size = max(1.0, np.abs(z).max())
    act = A @ z if len(senses) else np.zeros(0)
    for i, sn in enumerate(senses):
        near = tol * max(1.0, abs(b[i]), np.abs(A[i]).max() * size)
        if (sn in "<=" and act[i] > b[i] + near) or (sn in ">=" and act[i] < b[i] - near):
            return None
    if np.any(z < case.lb - tol * np.maximum(1, np.abs(case.lb))) or \
            np.any(z > case.ub + tol * np.maximum(1, np.abs(case.ub))):
        return None
    g = c + H @ z
    r = g - (Aw.T @ y if rows else 0)
    terms = max(1.0, np.abs(g).max(), np.abs(Aw * y[:, None]).max(initial=0) if rows else 0)
    if np.abs(r[F]).max(initial=0) > tol * terms:
        return None
    for k, i in enumerate(rows):
        if senses[i] == "=":
            continue
        # y >= 0 on a row at its >= side, <= 0 at its <= side
        if (senses[i] == ">" and y[k] < -tol * terms) or (senses[i] == "<" and y[k] > tol * terms):
            return None
    if np.any(r[at_lo] < -tol * terms) or np.any(r[at_up] > tol * terms):
        return None
    pi = np.zeros(len(senses))
    pi[rows] = y
    return Optimum(case.sign * (case.c @ z + z @ Q @ z), np.abs(pi), np.abs(np.where(fixed, r, 0.0)))


def highs_answer(case):
    import highspy

    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    # Counts, not seconds, bound a reference that would not end: these cases
    # take HiGHS at most a few hundred iterations (under 0.4 s), and a
    # reference cut short by the clock on a slow machine would differ.
    h.setOptionValue("qp_iteration_limit", 100000)
    h.setOptionValue("simplex_iteration_limit", 100000)
    n = case.n
    inf = highspy.kHighsInf
    lb = np.where(np.isfinite(case.lb), case.lb, -inf)
    ub = np.where(np.isfinite(case.ub), case.ub, inf)
    # The user's objective is sign * (c'x + x'Qx), maximised where the sign is
    # -1: c'x + x'Qx minimised either way.
    h.addVars(n, lb, ub)
    h.changeColsCost(n, np.arange(n, dtype=np.int32), case.c)
    for i, sn in enumerate(case.senses):
        nz = np.flatnonzero(case.A[i])
        lo = case.b[i] if sn in ">=" else -inf
        hi = case.b[i] if sn in "<=" else inf
        h.addRow(lo, hi, len(nz), nz.astype(np.int32), case.A[i][nz])
    if case.Q is not None:
        H = np.tril(case.Q + case.Q.T)
        start, index, value = [0], [], []
        for j in range(n):
            rows = np.flatnonzero(H[:, j])
            rows = rows[rows >= j]
            index += rows.tolist()
            value += H[rows, j].tolist()
            start.append(len(index))
        h.passHessian(n, len(value), highspy.HessianFormat.kTriangular, np.array(start, dtype=np.int32),
                      np.array(index, dtype=np.int32), np.array(value))
    h.run()
    st = h.getModelStatus()
    if st == highspy.HighsModelStatus.kInfeasible:
        return Answer("infeasible")
    if st == highspy.HighsModelStatus.kUnbounded:
        return Answer("unbounded")
    if st != highspy.HighsModelStatus.kOptimal:
        return Answer(h.modelStatusToString(st))
    x = np.array(h.getSolution().col_value)
    answer = Answer("optimal", proven_on_face(case, x))
    answer.x = x
    return answer


def clarabel_answer(case):
    import convex_models as cm

    ref = cm.reference(case, tol=1e-10, settle=False)
    if ref is None:
        return Answer("unsettled")
    if ref.status != 2:
        return Answer({3: "infeasible", 5: "unbounded"}.get(ref.status, str(ref.status)))
    return Answer("optimal", proven_on_face(case, ref.x))


def references(case):
    """The case's answer where the two solvers settle it: ("optimal",
    Optimum) from an optimum proven here, ("infeasible" | "unbounded", None)
    where one says so and neither proves an optimum; None otherwise."""
    a, b = highs_answer(case), clarabel_answer(case)
    proven = [x for x in (a, b) if x.status == "optimal" and x.optimum is not None]
    if proven:
        return ("optimal", proven[0].optimum)
    # HiGHS's QP solver regularises the Hessian, and so has called
    # unbounded QPs optimal; an optimum it does not prove stands against no
    # claim.
    claims = {x.status for x in (a, b)} & {"infeasible", "unbounded"}
    if len(claims) == 1:
        return (claims.pop(), None)
    return None
