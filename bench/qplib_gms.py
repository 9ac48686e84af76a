"""A reader of QPLIB instances written as GAMS scalar models (the library's
QPLIB_<id>.gms files): declarations, one equation per row (linear terms,
squares `sqr(x)` and products `x*y`), bounds (`.lo`, `.up`, `.fx`) and the
solve statement naming the objective variable. Enough for the library's
continuous QPs with linear rows; a statement it does not know is an error,
never skipped.

read(path) -> (P, c, A, lo, hi, lb, ub, constant, sense) with the objective
1/2 x'Px + c'x + constant (sense 1 minimise, -1 maximise), rows lo <= A x
<= hi over the columns other than the objective variable.
read_qcqp(path) -> the same and the quadratic rows (for QCQPs);
model(path, env) -> the instance as a razidezu model.
published(path) -> the library's objective value from QPLIB_<id>.prop
beside the file (SOLOBJVALUE), or None."""
import os
import re

import numpy as np
import scipy.sparse as sp

INF = float("inf")
NUM = r"\d+(?:\.\d*)?(?:[eE][-+]?\d+)?|\.\d+(?:[eE][-+]?\d+)?"
TERM = re.compile(r"([-+]?)(?:(%s)\*)?(?:sqr\((\w+)\)|([A-Za-z_]\w*)\*([A-Za-z_]\w*)|([A-Za-z_]\w*)|(%s))" % (NUM, NUM))


def _terms(expr):
    """[(coef, (a, b) or (a,) or ())] of an expression without blanks."""
    # A leading negative square is written in parentheses: (-0.4*sqr(x2)).
    expr = re.sub(r"\(([-+]?[^()]*\bsqr\(\w+\))\)", r"\1", expr)
    expr = expr.replace("+-", "-").replace("--", "+")
    out, at = [], 0
    while at < len(expr):
        m = TERM.match(expr, at)
        if not m or m.end() == at:
            raise ValueError("cannot read %r" % expr[at:at + 40])
        sign = -1.0 if m.group(1) == "-" else 1.0
        coef = sign * float(m.group(2)) if m.group(2) else sign
        if m.group(3):
            out.append((coef, (m.group(3), m.group(3))))
        elif m.group(4):
            out.append((coef, (m.group(4), m.group(5))))
        elif m.group(6):
            out.append((coef, (m.group(6),)))
        else:
            if m.group(2):
                raise ValueError("cannot read %r" % m.group(0))
            out.append((sign * float(m.group(7)), ()))
        at = m.end()
    return out


def read(path):
    out = read_qcqp(path)
    if out[-1]:
        raise ValueError("quadratic rows are not read")
    return out[:-1]


def read_qcqp(path):
    """read()'s arrays and, last, the quadratic rows: a list of (i, Q) with
    Q a sparse matrix, row i of A (its linear part, lo, hi) reading
    x'Qx + A_i x between lo_i and hi_i."""
    with open(path) as f:
        text = "\n".join(line for line in f if not line.startswith(("*", "$")))
    names, index, free = [], {}, {}
    rows = []  # (terms, sense, rhs)
    bounds = {}
    objvar, sense = None, 1
    for stmt in text.split(";"):
        s = re.sub(r"\s+", "", stmt)
        if not s:
            continue
        kind = re.match(r"(Positive|Negative|Free)?Variables", s)
        if kind:
            # (A variable declared again, as Positive after its first
            # declaration, keeps its column and takes the new kind.)
            for v in s[kind.end():].split(","):
                if v not in index:
                    index[v] = len(names)
                    names.append(v)
                free[v] = kind.group(1) or "Free"
            continue
        if s.startswith("Equations"):
            continue
        m = re.match(r"(\w+)\.\.(.*)=([EGL])=(.*)$", s)
        if m:
            rows.append((_terms(m.group(2)) + [(-c, k) for c, k in _terms(m.group(4))], m.group(3)))
            continue
        m = re.match(r"(\w+)\.(lo|up|fx|l)=(.*)$", s)
        if m:
            if m.group(2) != "l":
                bounds.setdefault(m.group(1), []).append((m.group(2), float(m.group(3))))
            continue
        m = re.match(r"Solvem(?:using)?%?\w+%?(?:using\w+)?(minimizing|maximizing)(\w+)$", s)
        if m:
            sense, objvar = (1 if m.group(1) == "minimizing" else -1), m.group(2)
            continue
        if s.startswith(("Modelm", "m.", "m/")):
            continue
        raise ValueError("unknown statement %r" % s[:60])
    if objvar is None:
        raise ValueError("no solve statement")
    cols = [v for v in names if v != objvar]
    col = {v: j for j, v in enumerate(cols)}
    n = len(cols)
    lb = np.array([0.0 if free[v] == "Positive" else -INF for v in cols])
    ub = np.array([0.0 if free[v] == "Negative" else INF for v in cols])
    for v, items in bounds.items():
        if v == objvar:
            continue
        for what, value in items:
            if what in ("lo", "fx"):
                lb[col[v]] = value
            if what in ("up", "fx"):
                ub[col[v]] = value
    # The objective row: objvar's only row, objvar = (the rest) / -coef.
    obj_rows = [i for i, (t, _) in enumerate(rows) if any(k == (objvar,) for _, k in t)]
    if len(obj_rows) != 1 or rows[obj_rows[0]][1] != "E":
        raise ValueError("the objective variable must sit in one equation")
    qi, qj, qv = [], [], []
    c = np.zeros(n)
    constant = 0.0
    terms, _ = rows.pop(obj_rows[0])
    scale = -1.0 / next(coef for coef, k in terms if k == (objvar,))
    for coef, k in terms:
        coef *= scale
        if k == (objvar,):
            continue
        if len(k) == 2:
            a, b = col[k[0]], col[k[1]]
            if a == b:
                qi.append(a), qj.append(a), qv.append(2.0 * coef)
            else:
                qi += [a, b]
                qj += [b, a]
                qv += [coef, coef]
        elif len(k) == 1:
            c[col[k[0]]] += coef
        else:
            constant += coef
    P = sp.csc_matrix((qv, (qi, qj)), shape=(n, n))
    ai, aj, av = [], [], []
    lo, hi = np.empty(len(rows)), np.empty(len(rows))
    quad = []
    for i, (terms, kind) in enumerate(rows):
        rhs = 0.0
        q = {}
        for coef, k in terms:
            if len(k) == 2:
                key = (col[k[0]], col[k[1]])
                q[key] = q.get(key, 0.0) + coef
            elif k:
                ai.append(i), aj.append(col[k[0]]), av.append(coef)
            else:
                rhs -= coef
        lo[i] = rhs if kind in "EG" else -INF
        hi[i] = rhs if kind in "EL" else INF
        if q:
            (qi_, qj_), qv_ = zip(*q.keys()), list(q.values())
            quad.append((i, sp.csr_matrix((qv_, (qi_, qj_)), shape=(n, n))))
    A = sp.csr_matrix((av, (ai, aj)), shape=(len(rows), n))
    return P, c, A, lo, hi, lb, ub, constant, sense, quad


def model(path, env):
    """The instance as a razidezu model in env: columns x (an MVar),
    linear rows as one matrix block, each quadratic row by itself."""
    import razidezu as rz
    P, c, A, lo, hi, lb, ub, constant, sense, quad = read_qcqp(path)
    m = rz.Model(os.path.basename(path).split(".")[0], env=env)
    x = m.addMVar(len(c), lb=lb, ub=ub)
    m.setObjective(0.5 * (x @ P @ x) + c @ x + constant, rz.QLX.MINIMIZE if sense == 1 else rz.QLX.MAXIMIZE)
    isq = {i for i, _ in quad}
    for i, Q in quad:
        a = A.getrow(i).toarray().ravel()
        if lo[i] == hi[i]:
            m.addMQConstr(Q, a, "=", hi[i], x, x, x)
        else:
            if hi[i] < INF:
                m.addMQConstr(Q, a, "<", hi[i], x, x, x)
            if lo[i] > -INF:
                m.addMQConstr(Q, a, ">", lo[i], x, x, x)
    lin = np.array([i for i in range(A.shape[0]) if i not in isq], dtype=int)
    if len(lin):
        B = A[lin]
        eq = lo[lin] == hi[lin]
        for mask, sense_, rhs in ((eq, "=", hi[lin]), (~eq & (hi[lin] < INF), "<", hi[lin]),
                                  (~eq & (lo[lin] > -INF), ">", lo[lin])):
            if mask.any():
                m.addMConstr(B[mask], x, sense_, rhs[mask])
    return m


def published(path):
    prop = os.path.splitext(path)[0] + ".prop"
    if not os.path.exists(prop):
        return None
    with open(prop) as f:
        for line in f:
            if line.startswith("SOLOBJVALUE"):
                return float(line.split("=")[1])
    return None
