"""Random mixed-integer models whose integer columns lie far from zero (each
near its own value from 1e6 to 1e12) between fractional bounds, tied to one
or two continuous columns by equality rows whose sides are as large, and
their optimum found without the library, in exact arithmetic.

Each model has 2 to 4 integer columns, each holding 1 to 5 whole values, 1
or 2 continuous columns of small range and two equality rows (a third row,
an inequality, one time in three). Every coefficient is a small integer or
half of one and every side and bound a double, so that with the integers
fixed the continuous columns are the exact solution of the rows (a column
of the two rows or a 2x2 system that is never singular); a point of whole
values is either feasible exactly or breaks a row by far more than any
tolerance. One time in four a side is moved by a fraction, which may leave
no point at all. The objective is linear with a constant that keeps its
value small, and (with `quad`) a convex quadratic term on each continuous
column, which sends the model to the branch-and-bound engine for quadratic
objectives.

`random_model(rng, quad)` draws a model, `build(m, spec)` adds it,
`enumerated(spec)` gives its exact optimum and a point of it (None when
infeasible), `breaks(spec, x, ...)` what a point breaks in exact arithmetic
on the model as written, and `judge(m, spec, cols, want)` the library's answer."""
import itertools
from fractions import Fraction as Fr

import razidezu as rz

EPS = Fr(2) ** -52
# The share of a column's value by which an engine's point may be rounded
# (row_allowance).
SUM_ROUNDING = Fr(1e-13)


def _offset(rng):
    """A bound's distance beyond a whole value: a fraction with one decimal,
    one time in ten 1e-7."""
    if rng.random() < 0.1:
        return 1e-7
    return rng.randint(1, 9) / 10


def random_model(rng, quad=False):
    n_int, n_cont = rng.randint(2, 4), rng.randint(1, 2)
    ints, point = [], []
    for _ in range(n_int):
        base = round(10 ** rng.uniform(6, 12))
        width = rng.randint(0, 4)
        lo = float(base) - _offset(rng)
        hi = float(base + width) + _offset(rng)
        ints.append((lo, hi))
        point.append(base + rng.randint(0, width))
    conts = []
    for _ in range(n_cont):
        lo = float(rng.randint(-8, 0))
        conts.append((lo, lo + rng.randint(4, 16)))
    # The continuous part's values at the chosen point: multiples of 1/8,
    # so that every side is exact as a double.
    ys = [Fr(rng.randint(int(lo) * 8 + 1, int(hi) * 8 - 1), 8) for lo, hi in conts]

    def coef():
        return rng.choice([1, 2, 3, -1, -2, 5, 0.5, -1.5, 7])

    rows = []
    while True:
        cont_part = [[coef() for _ in range(n_cont)] for _ in range(2)]
        if n_cont == 1 or cont_part[0][0] * cont_part[1][1] != cont_part[0][1] * cont_part[1][0]:
            break
    if n_cont == 1 and rng.random() < 0.5:
        cont_part[1][0] = 0
    for k in range(2):
        a = [rng.choice([1, 2, 3, 4, 5, 6, 7, 8, 9, -3, 0.5]) for _ in range(n_int)] + cont_part[k]
        side = sum(Fr(c) * v for c, v in zip(a, point + ys))
        if rng.random() < 0.25:
            side += Fr(rng.choice([1, 2, 3]), 4)
        rows.append((a, "=", float(side)))
        assert Fr(rows[-1][2]) == side
    if rng.random() < 1 / 3:
        a = [rng.choice([1, -1, 2, 0]) for _ in range(n_int + n_cont)]
        side = sum(Fr(c) * v for c, v in zip(a, point + ys)) + Fr(rng.randint(0, 8), 4)
        rows.append((a, "<", float(side)))
    sense = rng.choice([rz.QLX.MINIMIZE, rz.QLX.MAXIMIZE])
    obj = [rng.randint(-3, 3) for _ in range(n_int)] + [rng.randint(-4, 4) for _ in range(n_cont)]
    const = -sum(c * round(lo) for c, (lo, _) in zip(obj, ints))
    q = [rng.choice([0.5, 1.0, 2.0]) * (1 if sense == rz.QLX.MINIMIZE else -1) for _ in range(n_cont)] if quad else []
    return {"ints": ints, "conts": conts, "rows": rows, "obj": obj, "const": const, "q": q, "sense": sense}


def build(m, spec):
    xs = [m.addVar(lb=lo, ub=hi, vtype=rz.QLX.INTEGER, name=f"x{k}") for k, (lo, hi) in enumerate(spec["ints"])]
    ys = [m.addVar(lb=lo, ub=hi, name=f"y{k}") for k, (lo, hi) in enumerate(spec["conts"])]
    cols = xs + ys
    for a, sense, side in spec["rows"]:
        lhs = rz.quicksum(c * v for c, v in zip(a, cols) if c)
        m.addConstr(lhs == side if sense == "=" else lhs <= side)
    obj = rz.quicksum(c * v for c, v in zip(spec["obj"], cols) if c) + spec["const"]
    if spec["q"]:
        obj = obj + rz.quicksum(q * y * y for q, y in zip(spec["q"], ys))
    m.setObjective(obj, spec["sense"])
    return cols


def objective(spec, x):
    """The objective at x, exactly."""
    n_int = len(spec["ints"])
    val = Fr(spec["const"]) + sum(Fr(c) * Fr(v) for c, v in zip(spec["obj"], x))
    return val + sum(Fr(q) * Fr(v) ** 2 for q, v in zip(spec["q"], x[n_int:]))


def _whole(lo, hi):
    return list(range(int(Fr(lo).__ceil__()), int(Fr(hi).__floor__()) + 1))


def completed(spec, xs):
    """The point of the whole values `xs` with the continuous columns solved
    from the equality rows exactly, or None where it breaks the model."""
    n_int = len(spec["ints"])
    eq = [r for r in spec["rows"] if r[1] == "="]
    rest = [Fr(side) - sum(Fr(c) * v for c, v in zip(a[:n_int], xs)) for a, _, side in eq]
    cont = [[Fr(c) for c in a[n_int:]] for a, _, _ in eq]
    if len(spec["conts"]) == 1:
        k = 0 if cont[0][0] != 0 else 1
        ys = [rest[k] / cont[k][0]]
    else:
        (a, b), (c, d) = cont
        det = a * d - b * c
        ys = [(rest[0] * d - b * rest[1]) / det, (a * rest[1] - c * rest[0]) / det]
    x = list(xs) + ys
    return None if breaks(spec, x, feastol=0, exact_only=True) else x


def enumerated(spec):
    """(the exact optimum, a point of it), or None when no point is feasible:
    every whole point the bounds hold, the continuous columns solved from
    the equality rows exactly."""
    best = None
    for xs in itertools.product(*(_whole(lo, hi) for lo, hi in spec["ints"])):
        x = completed(spec, xs)
        if x is None:
            continue
        val = objective(spec, x)
        if best is None or (val < best[0] if spec["sense"] == rz.QLX.MINIMIZE else val > best[0]):
            best = (val, x)
    return best


def row_allowance(a, x, feastol):
    """What a row (a bound: the row of one term) may be broken by at x:
    FeasibilityTol and the rounding of the point's own terms, never a share
    of the side: the plain sum's rounding (a unit in the last place of the
    terms' magnitudes per term), or 1e-13 of the terms of columns whose
    value is not whole (a whole value is exact), whichever is larger."""
    terms = [abs(Fr(c) * Fr(v)) for c, v in zip(a, x)]
    moved = sum((t for t, v in zip(terms, x) if Fr(v).denominator != 1), Fr(0))
    return Fr(feastol) + max((len(a) + 2) * EPS / 2 * Fr(1.01) * sum(terms, Fr(0)), SUM_ROUNDING * moved)


def breaks(spec, x, feastol=1e-6, inttol=1e-5, exact_only=False):
    """What the point x breaks on the model as written, in exact arithmetic:
    integrality beyond IntFeasTol, a bound or a row by more than
    row_allowance (with `exact_only`, anything at all)."""
    n_int = len(spec["ints"])
    bad = []
    for k, v in enumerate(x):
        v = Fr(v)
        lo, hi = (spec["ints"] + spec["conts"])[k]
        room = 0 if exact_only else row_allowance([1], [v], feastol)
        if k < n_int and abs(v - round(v)) > Fr(inttol):
            bad.append(f"x{k} = {float(v)!r} is not whole")
        if v < Fr(lo) - room or v > Fr(hi) + room:
            bad.append(f"column {k} = {float(v)!r} outside [{lo!r}, {hi!r}]")
    for a, sense, side in spec["rows"]:
        act = sum(Fr(c) * Fr(v) for c, v in zip(a, x))
        v = abs(act - Fr(side)) if sense == "=" else max(Fr(0), act - Fr(side))
        if v > (0 if exact_only else row_allowance(a, x, feastol)):
            bad.append(f"row {a} {sense} {side!r} broken by {float(v):.3g}")
    return bad


def judge(m, spec, cols, want):
    """What is wrong with the solved model's answer against the exact
    optimum `want` (enumerated's), or None: a wrong OPTIMAL (a point that
    breaks the model, or an objective off the optimum beyond the gap's
    tolerance), a wrong INFEASIBLE, or another status where the model has
    an optimum (a limit's or NUMERIC, counted apart by the caller)."""
    st = m.Status
    if st == rz.QLX.OPTIMAL:
        if want is None:
            return "OPTIMAL on an infeasible model"
        x = [v.X for v in cols]
        bad = breaks(spec, x, m.Params.FeasibilityTol, m.Params.IntFeasTol)
        if bad:
            return "OPTIMAL at a point that breaks the model: " + "; ".join(bad)
        # The whole values the point holds, completed exactly, are an
        # optimum; the point's own objective is that within what the rows'
        # allowance moves the continuous columns by.
        val, _ = want
        exact = completed(spec, [round(Fr(v)) for v in x[: len(spec["ints"])]])
        if exact is None or abs(objective(spec, exact) - val) > Fr(1e-9) * max(1, abs(val)):
            return f"OPTIMAL at whole values {x[: len(spec['ints'])]} that are no optimum {float(val)!r}"
        got = objective(spec, x)
        if abs(got - val) > Fr(1e-4) * max(1, abs(val)):
            return f"OPTIMAL at objective {float(got)!r}, optimum {float(val)!r}"
        return None
    if st in (rz.QLX.INFEASIBLE, rz.QLX.INF_OR_UNBD):
        return None if want is None else f"status {st} where the optimum is {float(want[0])!r}"
    return None
