"""Random small models of continuous columns (and two binaries where a
kind needs them) with a
general constraint of a chosen kind (Max, Min, Abs, And, Or, Norm 0/1/2/inf,
Indicator, PWL, Poly and the function kinds), linear rows, a linear or
quadratic objective (convex in its direction or, now and then, not) and
sometimes a quadratic row (a ball, convex, or a product, not), with their
independent answers: SCIP through pyscipopt on the model written out
directly from each constraint's definition (the functions as SCIP's own
nonlinear expressions, Max, Min and Norm inf by binaries over the finite
bounds, PWL by weights of its breakpoints in an SOS2), and for the family
"cone" (a Norm 2 result the objective pushes down, convex otherwise)
clarabel on its cone program.

`random_spec(rng, kind)` draws a model, `build(m, spec)` adds it,
`scip_answer(spec)` and `clarabel_answer(spec)` solve it independently
(the optimal value, or None when infeasible; "unknown" when the
independent solver settles nothing), `violations(spec, values(cols))`
lists what the model's X breaks (function constraints within the error of
their pieces), `objective(spec, values(cols))` is the objective at X and
`judge(spec, m, cols, want)` says what is wrong with an answer against an
independent one."""
import math

import numpy as np

import razidezu as rz

from genconstr_models import add_gen

INF = rz.QLX.INFINITY
KINDS = ("max", "min", "abs", "and", "or", "norm0", "norm1", "norm2", "norminf", "indicator", "pwl", "poly",
         "exp", "expa", "log", "loga", "pow", "sin", "cos", "tan", "logistic")
FUNCS = ("poly", "exp", "expa", "log", "loga", "pow", "sin", "cos", "tan", "logistic")
# The pieces of a function constraint keep within this of its curve.
PIECE_ERROR = 1e-4
# Norm 0 counts continuous values within this of 0 as 0 (10 times the wider
# tolerance, at the default tolerances), and beyond FeasibilityTol as nonzero.
NORM0_ZONE = 1e-4
RESULT = (-20.0, 20.0)
_INFEASIBLE = (rz.QLX.INFEASIBLE, rz.QLX.INF_OR_UNBD)
Y_BOUND = 100.0

# The domain of x of each function kind and its parameter's choices.
FUNC_X = {"poly": (-2, 2), "exp": (-2, 2), "expa": (-2, 2), "log": (0.1, 4), "loga": (0.1, 4),
          "sin": (-3, 3), "cos": (-3, 3), "tan": (-1.2, 1.2), "logistic": (-3, 3)}


def _half(rng, lo, hi):
    return rng.randint(int(2 * lo), int(2 * hi)) / 2


def random_spec(rng, kind):
    """A model with one general constraint of `kind` (two for a few), or
    the family "cone"."""
    n = 3
    xs = []
    for _ in range(n):
        lo = rng.choice([-3, -2, -1, -0.5, 0, 0.5])
        xs.append((lo, lo + rng.choice([1, 2, 3.5])))
    center = [(lo + hi) / 2 for lo, hi in xs]
    spec = {"x": xs, "gens": [], "rows": [], "qrow": None, "sense": rng.choice([1, -1]), "nonconvex": False}
    kinds = [kind] if kind != "cone" else ["norm2"]
    if kind not in ("cone", "and", "or", "indicator") and rng.random() < 0.2:
        kinds.append(rng.choice([k for k in KINDS if k not in FUNCS]))
    for k in kinds:
        g = {"kind": k}
        if k in ("max", "min", "norm0", "norm1", "norm2", "norminf"):
            g["ops"] = rng.sample(range(n), rng.randint(1, 3) if kind != "cone" else rng.randint(2, 3))
            if k in ("max", "min") and rng.random() < 0.5:
                g["const"] = float(rng.randint(-2, 2))
        elif k in ("abs", "pwl"):
            g["ops"] = [rng.randrange(n)]
        elif k in ("and", "or"):
            g["ops"] = [0, 1]
        elif k == "indicator":
            g["b"], g["val"] = rng.randrange(2), rng.randint(0, 1)
            g["terms"] = [(i, rng.choice([-2, -1, 1, 2])) for i in rng.sample(range(n), 2)]
            g["sense"] = rng.choice("<>=")
            act = sum(a * center[i] for i, a in g["terms"])
            g["rhs"] = round(act + rng.choice([-1.5, -0.5, 0.5, 1.5]), 1)
        if k == "pwl":
            lo, hi = xs[g["ops"][0]]
            pts = sorted({lo - 1, hi + 1} | {_half(rng, lo, hi) for _ in range(rng.randint(1, 3))})
            g["xs"], g["ys"] = pts, [float(rng.randint(-4, 4)) for _ in pts]
        if k in FUNCS:
            if k == "pow":
                g["a"] = rng.choice([2.0, 3.0, 0.5, -1.0])
                g["xb"] = (-2, 2) if g["a"] in (2.0, 3.0) else (0.25, 3)
            else:
                g["xb"] = FUNC_X[k]
            if k == "expa":
                g["a"] = rng.choice([2.0, 0.5])
            if k == "loga":
                g["a"] = rng.choice([2.0, 10.0])
            if k == "poly":
                g["p"] = [float(rng.randint(-2, 2)) for _ in range(rng.randint(3, 4))]
                g["p"][0] = g["p"][0] or 1.0
            # x of the function tied to a column: f - t x_i <= c
            g["link"] = (rng.randrange(n), rng.choice([-1, 1]), rng.choice([0.5, 1.5, 3]))
        spec["gens"].append(g)
    for _ in range(rng.randint(1, 2)):
        terms = [(i, rng.choice([-2, -1, 1, 2])) for i in rng.sample(range(n), 2)]
        rhs = sum(a * center[i] for i, a in terms) + rng.choice([0, 0.5, 1.5])
        spec["rows"].append((terms, rhs))
    if rng.random() < 0.4:
        if kind == "cone" or rng.random() < 0.6:
            spec["qrow"] = ("ball", rng.sample(range(n), 2), center, rng.choice([0.5, 1.0, 2.0]))
        else:
            i, j = rng.sample(range(n), 2)
            spec["qrow"] = ("product", [i, j], center, center[i] * center[j] - 1.0)
            spec["nonconvex"] = True
    # The objective: linear terms on x, the binaries, each result; quadratic
    # terms on one or two x and maybe a result, convex in the objective's
    # direction unless drawn otherwise.
    sense = spec["sense"]
    obj = {"x": [rng.randint(-3, 3) for _ in range(n)], "b": [rng.randint(-2, 2) for _ in range(2)],
           "r": [rng.randint(-3, 3) or 1 for _ in spec["gens"]], "q": [], "rq": {}}
    if kind == "cone":
        obj["r"][0] = sense * rng.randint(1, 3)
        obj["b"] = [0, 0]
    if kind == "cone" or rng.random() < 0.7:
        for i in rng.sample(range(n), rng.randint(1, 2)):
            c = sense * rng.choice([1, 2])
            if kind != "cone" and rng.random() < 0.25:
                c, spec["nonconvex"] = -c, True
            obj["q"].append((i, c))
        if kind != "cone" and rng.random() < 0.3 and spec["gens"][0]["kind"] not in ("and", "or", "indicator"):
            obj["rq"][0] = sense * 0.5
    # The binaries only where a constraint needs them: a model of
    # continuous columns whose constraints the formulation writes as rows
    # (a sign-fixed Abs, a Max of one operand) is a continuous QP or QCP.
    spec["n_bin"] = 2 if any(g["kind"] in ("and", "or", "indicator") for g in spec["gens"]) else 0
    obj["b"] = obj["b"][:spec["n_bin"]]
    spec["obj"] = obj
    return spec


def build(m, spec):
    """Adds the model; returns its columns by kind ("x", "b", "r", "f")."""
    cols = {"x": [m.addVar(lb=lo, ub=hi, name=f"x{k}") for k, (lo, hi) in enumerate(spec["x"])],
            "b": [m.addVar(vtype=rz.QLX.BINARY, name=f"b{k}") for k in range(spec["n_bin"])], "r": [], "f": []}
    x = cols["x"]
    for k, g in enumerate(spec["gens"]):
        kind, name = g["kind"], f"g{k}"
        r = f = None
        if kind in ("and", "or"):
            r = m.addVar(vtype=rz.QLX.BINARY, name=f"r{k}")
        elif kind != "indicator":
            lo, hi = (-Y_BOUND, Y_BOUND) if kind in FUNCS else RESULT
            r = m.addVar(lb=lo, ub=hi, name=f"r{k}")
        cols["r"].append(r)
        ops = [cols["b"][i] if kind in ("and", "or") else x[i] for i in g.get("ops", [])]
        if kind == "indicator":
            lhs = rz.quicksum(a * x[i] for i, a in g["terms"])
            m.addGenConstrIndicator(cols["b"][g["b"]], g["val"], lhs, g["sense"], g["rhs"], name=name)
        else:
            add_gen(m, kind, r, ops, g, name)
        if kind in FUNCS:
            f = m.addVar(lb=g["xb"][0], ub=g["xb"][1], name=f"f{k}")
            i, t, c = g["link"]
            m.addConstr(f - t * x[i] <= c)
            add = {"poly": lambda: m.addGenConstrPoly(f, r, g["p"], name=name),
                   "exp": lambda: m.addGenConstrExp(f, r, name=name),
                   "expa": lambda: m.addGenConstrExpA(f, r, g["a"], name=name),
                   "log": lambda: m.addGenConstrLog(f, r, name=name),
                   "loga": lambda: m.addGenConstrLogA(f, r, g["a"], name=name),
                   "pow": lambda: m.addGenConstrPow(f, r, g["a"], name=name),
                   "sin": lambda: m.addGenConstrSin(f, r, name=name),
                   "cos": lambda: m.addGenConstrCos(f, r, name=name),
                   "tan": lambda: m.addGenConstrTan(f, r, name=name),
                   "logistic": lambda: m.addGenConstrLogistic(f, r, name=name)}
            add[kind]()
        cols["f"].append(f)
    for terms, rhs in spec["rows"]:
        m.addConstr(rz.quicksum(a * x[i] for i, a in terms) <= rhs)
    if spec["qrow"]:
        form, (i, j), center, rhs = spec["qrow"]
        if form == "ball":
            m.addQConstr((x[i] - center[i]) * (x[i] - center[i]) + (x[j] - center[j]) * (x[j] - center[j]) <= rhs)
        else:
            m.addQConstr(x[i] * x[j] >= rhs)
    o = spec["obj"]
    expr = rz.quicksum(a * v for a, v in zip(o["x"], x)) + rz.quicksum(a * v for a, v in zip(o["b"], cols["b"]))
    expr += rz.quicksum(a * r for a, r in zip(o["r"], cols["r"]) if r is not None)
    expr += rz.quicksum(c * x[i] * x[i] for i, c in o["q"])
    expr += rz.quicksum(c * cols["r"][k] * cols["r"][k] for k, c in o["rq"].items())
    m.setObjective(expr, rz.QLX.MINIMIZE if spec["sense"] > 0 else rz.QLX.MAXIMIZE)
    m.Params.MIPGap = 0
    m.Params.FuncPieces = -1
    m.Params.FuncPieceError = PIECE_ERROR
    if spec["nonconvex"] or o["rq"]:
        m.Params.NonConvex = 2
    return cols


# ---- definitions ---------------------------------------------------------------------------

def func_value(g, t):
    kind, a = g["kind"], g.get("a")
    try:
        return {"poly": lambda: sum(c * t ** (len(g["p"]) - 1 - e) for e, c in enumerate(g["p"])),
                "exp": lambda: math.exp(t), "expa": lambda: a ** t, "log": lambda: math.log(t),
                "loga": lambda: math.log(t) / math.log(a), "pow": lambda: t ** a, "sin": lambda: math.sin(t),
                "cos": lambda: math.cos(t), "tan": lambda: math.tan(t),
                "logistic": lambda: 1 / (1 + math.exp(-t))}[kind]()
    except (ValueError, ZeroDivisionError, OverflowError):
        return math.nan


def _pwl(xs, ys, t):
    for k in range(len(xs) - 1):
        if xs[k] <= t <= xs[k + 1]:
            return ys[k] + (ys[k + 1] - ys[k]) * (t - xs[k]) / (xs[k + 1] - xs[k])
    k = 0 if t < xs[0] else len(xs) - 2
    return ys[k] + (ys[k + 1] - ys[k]) * (t - xs[k]) / (xs[k + 1] - xs[k])


def _holds(sense, lhs, rhs, tol):
    return lhs <= rhs + tol if sense == "<" else lhs >= rhs - tol if sense == ">" else abs(lhs - rhs) <= tol


def objective(spec, val):
    o = spec["obj"]
    v = sum(a * t for a, t in zip(o["x"], val["x"])) + sum(a * t for a, t in zip(o["b"], val["b"]))
    v += sum(a * r for a, r in zip(o["r"], val["r"]) if r is not None)
    v += sum(c * val["x"][i] ** 2 for i, c in o["q"]) + sum(c * val["r"][k] ** 2 for k, c in o["rq"].items())
    return v


def values(cols):
    return {k: [v.X if v is not None else None for v in vs] for k, vs in cols.items()}


def violations(spec, val, tol=1e-5):
    """What the point `val` (values by kind) breaks, as readable lines."""
    bad = []
    x = val["x"]
    near = lambda a, b, t=tol: abs(a - b) <= t * max(1.0, abs(b))  # noqa: E731
    for k, (lo, hi) in enumerate(spec["x"]):
        if not lo - tol <= x[k] <= hi + tol:
            bad.append(f"x{k} = {x[k]} outside [{lo}, {hi}]")
    for b in val["b"]:
        if min(abs(b), abs(b - 1)) > tol:
            bad.append(f"binary at {b}")
    for terms, rhs in spec["rows"]:
        if sum(a * x[i] for i, a in terms) > rhs + tol * max(1, abs(rhs)):
            bad.append(f"row {terms} <= {rhs}")
    if spec["qrow"]:
        form, (i, j), c, rhs = spec["qrow"]
        if form == "ball" and (x[i] - c[i]) ** 2 + (x[j] - c[j]) ** 2 > rhs + tol * max(1, rhs):
            bad.append("ball row")
        if form == "product" and x[i] * x[j] < rhs - tol * max(1, abs(rhs)):
            bad.append("product row")
    for k, g in enumerate(spec["gens"]):
        kind, r = g["kind"], val["r"][k]
        ops = [val["b"][i] if kind in ("and", "or") else x[i] for i in g.get("ops", [])]
        if kind in ("max", "min"):
            extra = [g["const"]] if "const" in g else []
            ok = near(r, (max if kind == "max" else min)(ops + extra))
        elif kind == "abs":
            ok = near(r, abs(ops[0]))
        elif kind in ("and", "or"):
            want = float((all if kind == "and" else any)(v > 0.5 for v in ops))
            ok = abs(r - want) <= tol
        elif kind == "norm0":
            least = sum(abs(v) > NORM0_ZONE for v in ops)
            most = sum(abs(v) > 1e-6 for v in ops)
            ok = least - tol <= r <= most + tol
        elif kind == "norm1":
            ok = near(r, sum(abs(v) for v in ops), 3 * tol)
        elif kind == "norm2":
            ok = near(r, math.sqrt(sum(v * v for v in ops)))
        elif kind == "norminf":
            ok = near(r, max(abs(v) for v in ops))
        elif kind == "indicator":
            lhs = sum(a * x[i] for i, a in g["terms"])
            b = val["b"][g["b"]]
            ok = abs(b - g["val"]) > 0.5 or _holds(g["sense"], lhs, g["rhs"], tol * max(1, abs(g["rhs"])))
        elif kind == "pwl":
            ok = near(r, _pwl(g["xs"], g["ys"], ops[0]), 2 * tol)
        else:
            t = val["f"][k]
            want = func_value(g, t)
            ok = abs(r - want) <= 2 * PIECE_ERROR + tol * max(1.0, abs(want))
            i, s, c = g["link"]
            ok = ok and t - s * x[i] <= c + tol * max(1, abs(c))
        if not ok:
            bad.append(f"{kind} g{k}: r = {r}, operands {ops}")
    return bad


def judge(spec, m, cols, want):
    """What is wrong with the answer in m against the independent `want`
    (None: infeasible; "unknown": not settled), or None."""
    approx = any(g["kind"] in FUNCS for g in spec["gens"])
    if m.Status == rz.QLX.OPTIMAL:
        val = values(cols)
        why = violations(spec, val)
        if why:
            return ("OPTIMAL breaks", why)
        at = objective(spec, val)
        if abs(m.ObjVal - at) > 1e-6 * max(1.0, abs(at)):
            return ("ObjVal is not the objective at X", m.ObjVal, at)
        if want is None:
            return ("OPTIMAL on a model the independent solver finds infeasible", m.ObjVal)
        if want != "unknown":
            # the pieces of a function move the optimum by about their error
            tol = (2e-3 if approx else 1e-5) * max(1.0, abs(want))
            if (m.ObjVal - want) * spec["sense"] > tol:
                return ("OPTIMAL worse than a feasible point", m.ObjVal, want)
    elif m.Status in _INFEASIBLE and want not in (None, "unknown"):
        return ("infeasible, the independent optimum", want)
    return None


# ---- independent answers -------------------------------------------------------------------

def _big_m_extreme(s, r, ops, bounds, is_max):
    """r = max (or min) of the expressions `ops` whose intervals are
    `bounds`, by a binary per operand over the exact ranges."""
    d = [s.addVar(vtype="B") for _ in ops]
    s.addCons(sum(d) == 1)
    if is_max:
        top = max(hi for _, hi in bounds)
        for v, (lo, _), z in zip(ops, bounds, d):
            s.addCons(r >= v)
            s.addCons(r <= v + (top - lo) * (1 - z))
    else:
        bottom = min(lo for lo, _ in bounds)
        for v, (_, hi), z in zip(ops, bounds, d):
            s.addCons(r <= v)
            s.addCons(r >= v - (hi - bottom) * (1 - z))


def scip_answer(spec, node_limit=200000):
    """The optimum of the model written out for SCIP: its value, None when
    SCIP proves it infeasible, "unknown" when it settles neither."""
    from pyscipopt import Model, cos, exp, log, sin, sqrt
    s = Model()
    s.hideOutput()
    s.setParam("limits/gap", 0.0)
    s.setParam("limits/absgap", 1e-9)
    s.setParam("limits/nodes", node_limit)
    s.setParam("numerics/feastol", 1e-7)
    x = [s.addVar(lb=lo, ub=hi) for lo, hi in spec["x"]]
    b = [s.addVar(vtype="B") for _ in range(spec["n_bin"])]
    rs = []
    for g in spec["gens"]:
        kind = g["kind"]
        ops_b = [(spec["x"][i]) for i in g.get("ops", [])]
        ops = [x[i] for i in g.get("ops", [])]
        r = None
        if kind in ("and", "or"):
            r = s.addVar(vtype="B")
            (s.addConsAnd if kind == "and" else s.addConsOr)([b[i] for i in g["ops"]], r)
        elif kind in ("max", "min"):
            r = s.addVar(lb=RESULT[0], ub=RESULT[1])
            if "const" in g:
                c = s.addVar(lb=g["const"], ub=g["const"])
                ops, ops_b = ops + [c], ops_b + [(g["const"], g["const"])]
            _big_m_extreme(s, r, ops, ops_b, kind == "max")
        elif kind == "abs":
            r = s.addVar(lb=RESULT[0], ub=RESULT[1])
            s.addCons(r == abs(ops[0]))
        elif kind == "norm1":
            r = s.addVar(lb=RESULT[0], ub=RESULT[1])
            s.addCons(r == sum(abs(v) for v in ops))
        elif kind == "norm2":
            r = s.addVar(lb=RESULT[0], ub=RESULT[1])
            s.addCons(r == sqrt(sum(v * v for v in ops)))
        elif kind == "norminf":
            r = s.addVar(lb=RESULT[0], ub=RESULT[1])
            mags, mb = [], []
            for v, (lo, hi) in zip(ops, ops_b):
                t = s.addVar(lb=0, ub=max(abs(lo), abs(hi)))
                s.addCons(t == abs(v))
                mags.append(t), mb.append((0.0, max(abs(lo), abs(hi))))
            zero = s.addVar(lb=0, ub=0)
            _big_m_extreme(s, r, mags + [zero], mb + [(0.0, 0.0)], True)
        elif kind == "norm0":
            r = s.addVar(lb=RESULT[0], ub=RESULT[1])
            count = []
            for v, (lo, hi) in zip(ops, ops_b):
                p, q = s.addVar(vtype="B"), s.addVar(vtype="B")
                s.addCons(p + q <= 1)
                s.addCons(v <= max(hi, 0) * p - NORM0_ZONE * q)
                s.addCons(v >= min(lo, 0) * q + NORM0_ZONE * p)
                count += [p, q]
            s.addCons(r == sum(count))
        elif kind == "indicator":
            lhs = sum(a * x[i] for i, a in g["terms"])
            conds = {"<": [lhs <= g["rhs"]], ">": [lhs >= g["rhs"]], "=": [lhs <= g["rhs"], lhs >= g["rhs"]]}
            for cond in conds[g["sense"]]:
                s.addConsIndicator(cond, binvar=b[g["b"]], activeone=g["val"] == 1)
        elif kind == "pwl":
            r = s.addVar(lb=RESULT[0], ub=RESULT[1])
            lam = [s.addVar(lb=0, ub=1) for _ in g["xs"]]
            s.addCons(sum(lam) == 1)
            s.addCons(ops[0] == sum(w * p for w, p in zip(lam, g["xs"])))
            s.addCons(r == sum(w * p for w, p in zip(lam, g["ys"])))
            s.addConsSOS2(lam)
        else:
            r = s.addVar(lb=-Y_BOUND, ub=Y_BOUND)
            f = s.addVar(lb=g["xb"][0], ub=g["xb"][1])
            i, t, c = g["link"]
            s.addCons(f - t * x[i] <= c)
            a = g.get("a")
            deg = len(g.get("p", [])) - 1
            expr = {"poly": lambda: sum(cf * f ** (deg - e) if e < deg else cf for e, cf in enumerate(g["p"]) if cf),
                    "exp": lambda: exp(f), "expa": lambda: exp(math.log(a) * f), "log": lambda: log(f),
                    "loga": lambda: log(f) / math.log(a),
                    "pow": lambda: f * f if a == 2 else f * f * f if a == 3 else sqrt(f) if a == 0.5 else 1 / f,
                    "sin": lambda: sin(f), "cos": lambda: cos(f), "tan": lambda: sin(f) / cos(f),
                    "logistic": lambda: 1 / (1 + exp(-f))}[kind]()
            s.addCons(r == expr)
        rs.append(r)
    for terms, rhs in spec["rows"]:
        s.addCons(sum(a * x[i] for i, a in terms) <= rhs)
    if spec["qrow"]:
        form, (i, j), c, rhs = spec["qrow"]
        if form == "ball":
            s.addCons((x[i] - c[i]) * (x[i] - c[i]) + (x[j] - c[j]) * (x[j] - c[j]) <= rhs)
        else:
            s.addCons(x[i] * x[j] >= rhs)
    o = spec["obj"]
    expr = sum(a * v for a, v in zip(o["x"], x)) + sum(a * v for a, v in zip(o["b"], b))
    expr += sum(a * r for a, r in zip(o["r"], rs) if r is not None)
    expr += sum(c * x[i] * x[i] for i, c in o["q"]) + sum(c * rs[k] * rs[k] for k, c in o["rq"].items())
    z = s.addVar(lb=None, ub=None)
    s.addCons(z == expr)
    s.setObjective(z, "minimize" if spec["sense"] > 0 else "maximize")
    s.optimize()
    status = s.getStatus()
    if status == "optimal":
        return s.getObjVal()
    if status == "infeasible":
        return None
    return "unknown"


def clarabel_answer(spec):
    """The optimum of a "cone" model by clarabel: the Norm 2 result above
    the norm (the objective pushes it down to it), the ball row a cone.
    Its value, None when infeasible, "unknown" otherwise."""
    import clarabel
    from scipy import sparse
    n = len(spec["x"])
    g = spec["gens"][0]
    nv = n + 1  # x, then r
    sense = spec["sense"]
    o = spec["obj"]
    # minimise sense * objective
    q = np.zeros(nv)
    q[:n] = [sense * a for a in o["x"]]
    q[n] = sense * o["r"][0]
    P = np.zeros((nv, nv))
    for i, c in o["q"]:
        P[i, i] += 2 * sense * c
    rows, rhs, cones = [], [], []
    # linear rows and bounds: a'v + s = b, s >= 0
    lin = [(dict(terms), b) for terms, b in spec["rows"]]
    for k, (lo, hi) in enumerate(spec["x"]):
        lin += [({k: 1.0}, hi), ({k: -1.0}, -lo)]
    lin += [({n: 1.0}, RESULT[1]), ({n: -1.0}, -RESULT[0])]
    for terms, b in lin:
        row = np.zeros(nv)
        for i, a in terms.items():
            row[i] = a
        rows.append(row), rhs.append(b)
    cones.append(clarabel.NonnegativeConeT(len(lin)))
    # (r, x_ops) in the second-order cone: -[r; x] + s = 0
    ops = g["ops"]
    for idx in [n] + ops:
        row = np.zeros(nv)
        row[idx] = -1.0
        rows.append(row), rhs.append(0.0)
    cones.append(clarabel.SecondOrderConeT(1 + len(ops)))
    if spec["qrow"]:
        _, (i, j), c, rad = spec["qrow"]
        rows.append(np.zeros(nv)), rhs.append(math.sqrt(rad))
        for idx in (i, j):
            row = np.zeros(nv)
            row[idx] = -1.0
            rows.append(row), rhs.append(-c[idx])
        cones.append(clarabel.SecondOrderConeT(3))
    A = sparse.csc_matrix(np.array(rows))
    settings = clarabel.DefaultSettings()
    settings.verbose = False
    settings.tol_gap_abs = settings.tol_gap_rel = 1e-10
    sol = clarabel.DefaultSolver(sparse.csc_matrix(np.triu(P)), q, A, np.array(rhs), cones, settings).solve()
    status = str(sol.status)
    if status == "Solved":
        return sense * sol.obj_val
    if status == "PrimalInfeasible":
        return None
    return "unknown"
