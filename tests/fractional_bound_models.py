"""Random mixed-integer models whose integer and binary columns have bounds
with one decimal (a few within 1e-7 of whole, a few holding no whole
value), and their optimum found without the library: every whole point
the bounds hold is enumerated and the continuous columns, given it, are an
LP solved by scipy (or none). With `quad=True` the objective also has a
convex quadratic term on each integer column (the model is then a MIQP).

`random_mip(rng, quad=False)` draws a model, `build(m, spec)` adds it,
`enumerated(spec)` gives its optimum (None when infeasible),
`violations(spec, x)` lists what a point breaks and `spec_fault(env, spec)`
judges the library's answer."""
import itertools
import math

import numpy as np
from scipy.optimize import linprog

import razidezu as rz

import genconstr_models as G

N_INT, N_CONT, N_ROWS = 3, 2, 3


def _off(rng):
    """How far a declared bound lies outside a whole one: a fraction with one
    decimal, or (one time in ten) 1e-7 either way."""
    if rng.random() < 0.1:
        return rng.choice([-1e-7, 1e-7])
    return rng.randint(0, 9) / 10


def random_mip(rng, quad=False):
    ints = []
    for _ in range(N_INT):
        if rng.random() < 0.05:  # bounds around no whole value
            k = rng.randint(-2, 1)
            ints.append((rng.choice("IB"), k + 0.2, k + 0.8))
        elif rng.random() < 0.3:
            lo, hi = rng.choice([(0, 1), (0, 1), (0, 0), (1, 1)])
            ints.append(("B", lo - _off(rng) - rng.choice([0, 0, 1]), hi + _off(rng)))
        else:
            lo = rng.randint(-3, 1)
            ints.append(("I", lo - _off(rng), lo + rng.randint(0, 3) + _off(rng)))
    conts = [(0.0, float(rng.randint(2, 6))) for _ in range(N_CONT)]
    # rows that a point of the columns' ranges meets within a little room
    point = [rng.choice(whole_values(*t) or [0]) for t in ints] + [rng.uniform(lb, ub) for lb, ub in conts]
    rows = []
    for _ in range(N_ROWS):
        a = [rng.randint(-3, 3) for _ in range(N_INT + N_CONT)]
        sense = rng.choice("<<>")
        act = sum(c * v for c, v in zip(a, point))
        room = rng.randint(0, 15) / 10
        rows.append((a, sense, round(act + room, 1) if sense == "<" else round(act - room, 1)))
    obj = [rng.randint(-4, 4) for _ in range(N_INT + N_CONT)]
    sense = rng.choice([rz.QLX.MINIMIZE, rz.QLX.MAXIMIZE])
    # convex in the objective's direction
    q = [rng.choice([0.5, 1.0]) * (1 if sense == rz.QLX.MINIMIZE else -1) for _ in range(N_INT)] if quad else []
    return {"ints": ints, "conts": conts, "rows": rows, "obj": obj, "sense": sense, "q": q}


def whole_values(typ, lb, ub):
    """The values an integer or binary column with bounds [lb, ub] can take."""
    return G.whole_values(lb, ub, *((0, 1) if typ == "B" else (-10, 10)))


def build(m, spec):
    xs = [m.addVar(lb=lb, ub=ub, vtype=typ, name=f"x{k}") for k, (typ, lb, ub) in enumerate(spec["ints"])]
    ys = [m.addVar(lb=lb, ub=ub, name=f"y{k}") for k, (lb, ub) in enumerate(spec["conts"])]
    cols = xs + ys
    for a, sense, rhs in spec["rows"]:
        lhs = rz.quicksum(c * v for c, v in zip(a, cols) if c)
        m.addConstr(lhs <= rhs if sense == "<" else lhs >= rhs)
    obj = rz.quicksum(c * v for c, v in zip(spec["obj"], cols))
    if spec["q"]:
        obj = obj + rz.quicksum(q * x * x for q, x in zip(spec["q"], xs))
    m.setObjective(obj, spec["sense"])
    return cols


def enumerated(spec):
    """The optimum, or None when no point is feasible."""
    sign = 1 if spec["sense"] == rz.QLX.MINIMIZE else -1
    a = np.array([r[0] for r in spec["rows"]], dtype=float)
    # every row as <=
    flip = np.array([1.0 if r[1] == "<" else -1.0 for r in spec["rows"]])
    rhs = np.array([r[2] for r in spec["rows"]]) * flip
    a = a * flip[:, None]
    c = np.array(spec["obj"], dtype=float)
    best = None
    for point in itertools.product(*(whole_values(*t) for t in spec["ints"])):
        x = np.array(point, dtype=float)
        fixed = c[:N_INT] @ x + sum(q * v * v for q, v in zip(spec["q"], point))
        lp = linprog(sign * c[N_INT:], A_ub=a[:, N_INT:], b_ub=rhs - a[:, :N_INT] @ x,
                     bounds=spec["conts"], method="highs")
        if lp.status == 2:
            continue
        assert lp.status == 0, lp.message
        value = fixed + sign * lp.fun
        if best is None or sign * value < sign * best:
            best = value
    return best


def violations(spec, cols, tol=1e-6, itol=1e-5):
    """What the columns' X break: whole values outside what the bounds
    hold, continuous ones outside their bounds, rows (by more than `tol`
    times the largest of 1, the side and the row's terms at X: a whole
    value IntFeasTol off moves a row by its coefficient times that)."""
    x = [v.X for v in cols]
    bad = []
    for k, t in enumerate(spec["ints"]):
        if abs(x[k] - round(x[k])) > itol or round(x[k]) not in whole_values(*t):
            bad.append(f"x{k} = {x[k]} with {t}")
    for k, (lb, ub) in enumerate(spec["conts"]):
        if not lb - tol <= x[N_INT + k] <= ub + tol:
            bad.append(f"y{k} = {x[N_INT + k]}")
    for a, sense, rhs in spec["rows"]:
        act = sum(c * v for c, v in zip(a, x))
        if (act - rhs if sense == "<" else rhs - act) > tol * max(1.0, abs(rhs), *(abs(c * v) for c, v in zip(a, x))):
            bad.append(f"row {a} {sense} {rhs}: {act}")
    return bad


def spec_fault(env, spec):
    """The model solved to MIPGap 0 and judged against enumeration
    (genconstr_models.answer_fault): (what is wrong or None, the optimum)."""
    want = enumerated(spec)
    with rz.Model(env=env) as m:
        cols = build(m, spec)
        m.Params.MIPGap = 0
        if error := G.optimize_error(m):
            return error, want
        return G.answer_fault(m, want, lambda: violations(spec, cols), tol=1e-4), want
