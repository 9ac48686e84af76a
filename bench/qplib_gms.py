"""A reader of QPLIB instances written as GAMS scalar models (the library's
QPLIB_<id>.gms files): declarations, one equation per row (linear terms,
squares `sqr(x)` and products `x*y`), bounds (`.lo`, `.up`, `.fx`) and the
solve statement naming the objective variable. Enough for the library's
continuous QPs with linear rows; a statement it does not know is an error,
never skipped.

read(path) -> (P, c, A, lo, hi, lb, ub, constant, sense) with the objective
1/2 x'Px + c'x + constant (sense 1 minimise, -1 maximise), rows lo <= A x
<= hi over the columns other than the objective variable.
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
            for v in s[kind.end():].split(","):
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
    for i, (terms, kind) in enumerate(rows):
        rhs = 0.0
        for coef, k in terms:
            if len(k) == 2:
                raise ValueError("quadratic rows are not read")
            if k:
                ai.append(i), aj.append(col[k[0]]), av.append(coef)
            else:
                rhs -= coef
        lo[i] = rhs if kind in "EG" else -INF
        hi[i] = rhs if kind in "EL" else INF
    A = sp.csr_matrix((av, (ai, aj)), shape=(len(rows), n))
    return P, c, A, lo, hi, lb, ub, constant, sense


def published(path):
    prop = os.path.splitext(path)[0] + ".prop"
    if not os.path.exists(prop):
        return None
    with open(prop) as f:
        for line in f:
            if line.startswith("SOLOBJVALUE"):
                return float(line.split("=")[1])
    return None
