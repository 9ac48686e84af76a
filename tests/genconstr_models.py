"""Random models with SOS and general constraints whose optimum brute force
finds exactly: integer operands over small ranges (declared with finite
bounds, without bounds and held by rows, or half and half), continuous
operands tied to them by rows (c = x / 2, declared free), one result column
per general constraint, rows and indicators over the integers, SOS sets and
a semi-integer column. Every value the solver may pick is on a grid that
enumeration covers, so the brute-force optimum is the model's optimum.

`random_spec(rng)` draws a model, `build(m, spec)` adds it to a model,
`brute_force(spec)` gives its optimum (None when infeasible) and
`violations(spec, x)` lists what a solution breaks. `fractional(spec, rng)`
gives the model's integer, binary and semi-integer columns (and the
results of And and Or, sometimes continuous) declared bounds with
fractions or within 1e-7 of whole, which the columns' whole values (what
enumeration covers) are those within. With `quad=True` the
model also has quadratic objective terms over the integers and the
results, convex in the objective's direction or not (then NonConvex 2),
and sometimes a quadratic row over two integers; the draws before them
are those of the linear model of the same seed."""
import itertools
import math
import random

import razidezu as rz

INF = rz.QLX.INFINITY
KINDS = ("max", "min", "abs", "and", "or", "norm0", "norm1", "norm2", "norminf", "pwl")


def _pwl_points(rng):
    """Breakpoints of a curve over about [-3, 3], sometimes with a jump."""
    xs = sorted(rng.sample(range(-3, 4), rng.randint(2, 4)))
    pts = [(float(x), float(rng.randint(-4, 4))) for x in xs]
    if rng.random() < 0.5:  # a jump at one of the inner or end points
        k = rng.randrange(len(pts))
        pts.insert(k + 1, (pts[k][0], float(rng.randint(-4, 4))))
    return [p[0] for p in pts], [p[1] for p in pts]


def random_spec(rng, quad=False):
    n_int = rng.randint(3, 4)
    ints = []
    for _ in range(n_int):
        lo = rng.randint(-3, 1)
        hi = lo + rng.randint(1, 4)
        style = rng.choice(["finite", "finite", "rows", "upper_row", "lower_row"])
        ints.append({"lo": lo, "hi": hi, "style": style})
    n_bin = 2
    semi = {"lb": rng.randint(1, 2)}
    semi["ub"] = semi["lb"] + rng.randint(0, 2)
    conts = [rng.randrange(n_int) for _ in range(rng.randint(0, 2))]  # c = x_i / 2
    num_ops = [("x", i) for i in range(n_int)] + [("c", k) for k in range(len(conts))] + [("s", 0)]
    gens = []
    for _ in range(rng.randint(2, 4)):
        kind = rng.choice(KINDS)
        g = {"kind": kind}
        if kind in ("and", "or"):
            g["ops"] = [("b", k) for k in range(n_bin)]
        elif kind == "abs":
            g["ops"] = [rng.choice(num_ops)]
        elif kind == "pwl":
            g["ops"] = [rng.choice(num_ops)]
            g["xs"], g["ys"] = _pwl_points(rng)
        else:
            g["ops"] = rng.sample(num_ops, rng.randint(1, min(3, len(num_ops))))
            if kind in ("max", "min") and rng.random() < 0.5:
                g["const"] = float(rng.randint(-2, 2))
        g["res"] = rng.choice(["free", "box", "nonneg"])
        # a row on the result: r >= c or r <= c
        if rng.random() < 0.5:
            g["row"] = (rng.choice("<>"), float(rng.randint(-1, 3)))
        gens.append(g)
    rows = []
    for _ in range(rng.randint(0, 2)):
        terms = [(i, rng.randint(-2, 2)) for i in rng.sample(range(n_int), 2)]
        rows.append({"terms": terms, "sense": "<", "rhs": rng.randint(-1, 4)})
    inds = []
    for _ in range(rng.randint(0, 2)):
        terms = [(i, rng.randint(-2, 2) or 1) for i in rng.sample(range(n_int), 2)]
        inds.append({"b": rng.randrange(n_bin), "val": rng.randint(0, 1), "terms": terms,
                     "sense": rng.choice("<>="), "rhs": rng.randint(-2, 2)})
    sos = []
    if rng.random() < 0.6:
        typ = rng.randint(1, 2)
        members = rng.sample(num_ops, min(len(num_ops), rng.randint(2, 4)))
        sos.append({"type": typ, "ops": members, "wts": rng.sample(range(1, 10), len(members))})
    obj = {"x": [rng.randint(-3, 3) for _ in range(n_int)], "b": [rng.randint(-2, 2) for _ in range(n_bin)],
           "c": [rng.randint(-2, 2) for _ in conts], "s": rng.randint(-2, 2),
           "r": [rng.randint(-2, 2) for _ in gens]}
    sense = rng.choice([rz.QLX.MINIMIZE, rz.QLX.MAXIMIZE])
    spec = {"ints": ints, "n_bin": n_bin, "semi": semi, "conts": conts, "gens": gens, "rows": rows,
            "inds": inds, "sos": sos, "obj": obj, "sense": sense, "q": [], "rq": {}, "qrows": []}
    if quad:
        # a coefficient's sign is convex for the sense, or (one time in three) not
        convex = 1 if sense == rz.QLX.MINIMIZE else -1
        sign = lambda: convex if rng.random() < 2 / 3 else -convex  # noqa: E731
        for i in rng.sample(range(n_int), rng.randint(1, 2)):
            spec["q"].append((i, i, sign() * rng.randint(1, 2)))
        if rng.random() < 0.3:
            i, j = rng.sample(range(n_int), 2)
            spec["q"].append((i, j, rng.choice([-1, 1])))
        for k, g in enumerate(gens):
            if g["kind"] not in ("and", "or") and rng.random() < 0.5:
                spec["rq"][k] = sign() * rng.choice([0.5, 1])
        if rng.random() < 0.5:
            i, j = rng.sample(range(n_int), 2)
            if rng.random() < 0.5:
                spec["qrows"].append({"terms": [(i, i, 1), (j, j, 1)], "sense": "<", "rhs": rng.randint(2, 10)})
            else:
                spec["qrows"].append({"terms": [(i, j, 1)], "sense": rng.choice("<>"), "rhs": rng.randint(-2, 2)})
    return spec


RES_BOUNDS = {"free": (-INF, INF), "box": (-50.0, 50.0), "nonneg": (0.0, INF)}

# ---- declared bounds with fractions ------------------------------------------------------

# What lies between a whole bound and the declared one: the bound moves out
# by a fraction (the whole values stay those within), or in by 1e-7 (within
# the tolerance: 2.9999999 counts as 3), or stays.
_MOVES = (0.0, 0.1, 0.25, 0.5, 0.9, 0.999, -1e-7)
# Binaries' declared bounds: as usual, wider, within 1e-7, only 0, only 1;
# one time in thirty none (the model is infeasible).
_BINARY_BOUNDS = ((0.0, 1.0), (-0.4, 1.5), (1e-7, 1 - 1e-7), (0.0, 0.5), (-2.0, 0.7), (0.5, 1.0),
                  (0.2, 1.3))
_NO_BINARY = (0.3, 0.7)


def whole_values(lb, ub, lo=-10, hi=10, slack=1e-6):
    """The whole values in [lb, ub] (a bound within `slack` of a whole
    number counts as that number: the smaller of IntFeasTol and
    FeasibilityTol), within [lo, hi]."""
    return list(range(max(lo, math.ceil(lb - slack)), min(hi, math.floor(ub + slack)) + 1))


def fractional(spec, rng):
    """The model with declared bounds off the whole values: the integer
    columns' bounds (and the rows that bound them) moved out by a fraction
    or in by 1e-7, the binaries', the semi-integer column's (its range
    sometimes holding no whole value: only 0 is left) and the And and Or
    results' drawn from small tables, some of those results and the
    binaries that only And, Or and indicators use continuous (the
    constraints take them as binaries)."""
    spec = {**spec, "ints": [dict(d) for d in spec["ints"]], "gens": [dict(g) for g in spec["gens"]],
            "semi": dict(spec["semi"])}
    for d in spec["ints"]:
        d["decl"] = (d["lo"] - rng.choice(_MOVES), d["hi"] + rng.choice(_MOVES))
    spec["b_decl"] = [_NO_BINARY if rng.random() < 1 / 30 else rng.choice(_BINARY_BOUNDS)
                      for _ in range(spec["n_bin"])]
    logical = {i for g in spec["gens"] if g["kind"] in ("and", "or") for t, i in g["ops"]}
    logical |= {i["b"] for i in spec["inds"]}
    spec["b_type"] = ["C" if k in logical and rng.random() < 0.3 else "B" for k in range(spec["n_bin"])]
    sm = spec["semi"]
    if rng.random() < 0.2:
        sm["decl"] = (sm["lb"] + 0.2, sm["lb"] + 0.8)
    else:
        sm["decl"] = (sm["lb"] - rng.choice(_MOVES), sm["ub"] + rng.choice(_MOVES))
    for g in spec["gens"]:
        if g["kind"] in ("and", "or"):
            g["rdecl"] = rng.choice(_BINARY_BOUNDS[:3]) if rng.random() < 0.6 else rng.choice(_BINARY_BOUNDS)
            g["rtype"] = rng.choice("BBC")
    return spec


def _domains(spec):
    """The values enumeration gives the integer columns, the binaries, the
    semi-integer column and the And/Or results: those their declared bounds
    (or rows) hold, a bound counting as whole within spec["slack"]."""
    slack = spec.get("slack", 1e-6)
    x = []
    for d in spec["ints"]:
        lo, hi = d.get("decl", (d["lo"], d["hi"]))
        lo = lo if d["style"] in ("finite", "upper_row") else min(lo, d["lo"])
        hi = hi if d["style"] in ("finite", "lower_row") else max(hi, d["hi"])
        x.append(whole_values(lo, hi, slack=slack))
    b = [whole_values(*spec["b_decl"][k], 0, 1, slack) if "b_decl" in spec else [0, 1]
         for k in range(spec["n_bin"])]
    sm = spec["semi"]
    semi = sorted({0} | set(whole_values(*sm["decl"], slack=slack) if "decl" in sm
                            else range(sm["lb"], sm["ub"] + 1)))
    r = [whole_values(*g["rdecl"], 0, 1, slack) if "rdecl" in g else [0, 1] for g in spec["gens"]]
    return x, b, semi, r


NORMS = {"norm0": 0, "norm1": 1, "norm2": 2, "norminf": INF}


def add_gen(m, kind, r, ops, g, name):
    """Adds r = kind(ops) for a spec's entry g of kind max, min, abs, and,
    or, pwl or a norm (NORMS); False, adding nothing, for another kind."""
    if kind == "max":
        m.addGenConstrMax(r, ops, g.get("const", -INF), name=name)
    elif kind == "min":
        m.addGenConstrMin(r, ops, g.get("const", INF), name=name)
    elif kind == "abs":
        m.addGenConstrAbs(r, ops[0], name=name)
    elif kind == "and":
        m.addGenConstrAnd(r, ops, name=name)
    elif kind == "or":
        m.addGenConstrOr(r, ops, name=name)
    elif kind == "pwl":
        m.addGenConstrPWL(ops[0], r, g["xs"], g["ys"], name=name)
    elif kind in NORMS:
        m.addGenConstrNorm(r, ops, NORMS[kind], name=name)
    else:
        return False
    return True


def build(m, spec):
    """Adds the model; returns its columns by kind ("x", "b", "c", "s", "r")."""
    cols = {"x": [], "b": [], "c": [], "s": [], "r": []}
    for k, d in enumerate(spec["ints"]):
        lo, hi = d.get("decl", (d["lo"], d["hi"]))
        lb = lo if d["style"] in ("finite", "upper_row") else -INF
        ub = hi if d["style"] in ("finite", "lower_row") else INF
        v = m.addVar(lb=lb, ub=ub, vtype=rz.QLX.INTEGER, name=f"x{k}")
        if lb == -INF:
            m.addConstr(v >= d["lo"] - max(0.0, d["lo"] - lo))
        if ub == INF:
            m.addConstr(v <= d["hi"] + max(0.0, hi - d["hi"]))
        cols["x"].append(v)
    b_decl = spec.get("b_decl", [(0.0, 1.0)] * spec["n_bin"])
    b_type = spec.get("b_type", "B" * spec["n_bin"])
    cols["b"] = [m.addVar(lb=b_decl[k][0], ub=b_decl[k][1], vtype=b_type[k], name=f"b{k}")
                 for k in range(spec["n_bin"])]
    lb, ub = spec["semi"].get("decl", (spec["semi"]["lb"], spec["semi"]["ub"]))
    cols["s"] = [m.addVar(lb=lb, ub=ub, vtype=rz.QLX.SEMIINT, name="s")]
    for k, i in enumerate(spec["conts"]):
        c = m.addVar(lb=-INF, name=f"c{k}")
        m.addConstr(2 * c == cols["x"][i])
        cols["c"].append(c)
    for k, g in enumerate(spec["gens"]):
        if g["kind"] in ("and", "or"):
            lb, ub = g.get("rdecl", (0.0, 1.0))
            r = m.addVar(lb=lb, ub=ub, vtype=g.get("rtype", rz.QLX.BINARY), name=f"r{k}")
        else:
            lb, ub = RES_BOUNDS[g["res"]]
            r = m.addVar(lb=lb, ub=ub, name=f"r{k}")
        cols["r"].append(r)
        ops = [cols[t][i] for t, i in g["ops"]]
        kind = g["kind"]
        name = f"g{k}"
        add_gen(m, kind, r, ops, g, name)
        if "row" in g:
            sense, rhs = g["row"]
            m.addConstr(r <= rhs if sense == "<" else r >= rhs)
    for row in spec["rows"]:
        m.addConstr(rz.quicksum(a * cols["x"][i] for i, a in row["terms"]) <= row["rhs"])
    for ind in spec["inds"]:
        lhs = rz.quicksum(a * cols["x"][i] for i, a in ind["terms"])
        m.addGenConstrIndicator(cols["b"][ind["b"]], ind["val"], lhs, ind["sense"], ind["rhs"])
    for s in spec["sos"]:
        m.addSOS(s["type"], [cols[t][i] for t, i in s["ops"]], s["wts"])
    for q in spec.get("qrows", []):
        lhs = rz.quicksum(a * cols["x"][i] * cols["x"][j] for i, j, a in q["terms"])
        m.addQConstr(lhs <= q["rhs"] if q["sense"] == "<" else lhs >= q["rhs"])
    o = spec["obj"]
    obj = rz.quicksum(a * v for kind in "xbcsr" for a, v in zip(o[kind] if kind != "s" else [o["s"]], cols[kind]))
    if spec.get("q") or spec.get("rq"):
        obj = obj + rz.quicksum(a * cols["x"][i] * cols["x"][j] for i, j, a in spec["q"]) \
            + rz.quicksum(a * cols["r"][k] * cols["r"][k] for k, a in spec["rq"].items())
        m.Params.NonConvex = 2
    m.setObjective(obj, spec["sense"])
    return cols


# ---- the constraints' definitions ---------------------------------------------------------

def pwl_values(xs, ys, x, tol=0.0):
    """The y values the curve allows at x: two at a jump, the end pieces
    extended along their lines (level beyond a jump at an end)."""
    n = len(xs)
    out = set()
    for k in range(n):
        if abs(xs[k] - x) <= tol and ((k > 0 and xs[k - 1] == xs[k]) or (k + 1 < n and xs[k + 1] == xs[k])):
            out.add(ys[k])
    for k in range(n - 1):
        if xs[k] < xs[k + 1] and xs[k] - tol <= x <= xs[k + 1] + tol:
            out.add(ys[k] + (ys[k + 1] - ys[k]) * (x - xs[k]) / (xs[k + 1] - xs[k]))
    if x < xs[0] + tol:
        s = (ys[1] - ys[0]) / (xs[1] - xs[0]) if n > 1 and xs[1] > xs[0] else 0.0
        out.add(ys[0] + s * (x - xs[0]))
    if x > xs[-1] - tol:
        s = (ys[-1] - ys[-2]) / (xs[-1] - xs[-2]) if n > 1 and xs[-1] > xs[-2] else 0.0
        out.add(ys[-1] + s * (x - xs[-1]))
    return sorted(out)


def gen_values(g, vals, zero=1e-3):
    """The values the result of `g` may take for operand values `vals`."""
    kind = g["kind"]
    if kind == "max":
        return [max(vals + ([g["const"]] if "const" in g else []))]
    if kind == "min":
        return [min(vals + ([g["const"]] if "const" in g else []))]
    if kind == "abs":
        return [abs(vals[0])]
    if kind == "and":
        return [float(all(v > 0.5 for v in vals))]
    if kind == "or":
        return [float(any(v > 0.5 for v in vals))]
    if kind == "pwl":
        return pwl_values(g["xs"], g["ys"], vals[0])
    if kind == "norm0":
        return [float(sum(abs(v) > zero for v in vals))]
    if kind == "norm1":
        return [sum(abs(v) for v in vals)]
    if kind == "norm2":
        return [math.sqrt(sum(v * v for v in vals))]
    return [max(abs(v) for v in vals)]


def _sos_ok(s, vals, zero=1e-3):
    order = sorted(range(len(vals)), key=lambda k: s["wts"][k])
    nz = [p for p, k in enumerate(order) if abs(vals[k]) > zero]
    if s["type"] == 1:
        return len(nz) <= 1
    return len(nz) <= 1 or (len(nz) == 2 and nz[1] == nz[0] + 1)


def _lin(terms, xs):
    return sum(a * xs[i] for i, a in terms)


def _quad(terms, xs):
    return sum(a * xs[i] * xs[j] for i, j, a in terms)


def _holds(sense, lhs, rhs, tol):
    return lhs <= rhs + tol if sense == "<" else lhs >= rhs - tol if sense == ">" else abs(lhs - rhs) <= tol


def brute_force(spec):
    """The optimal objective value, or None when no assignment is feasible."""
    best = None
    better = (lambda a, b: a < b) if spec["sense"] == rz.QLX.MINIMIZE else (lambda a, b: a > b)
    o = spec["obj"]
    x_dom, b_dom, semi_dom, r_dom = _domains(spec)
    doms = x_dom + b_dom + [semi_dom]
    n_int, n_bin = len(spec["ints"]), spec["n_bin"]
    for point in itertools.product(*doms):
        vals = {"x": list(point[:n_int]), "b": list(point[n_int:n_int + n_bin]), "s": [point[-1]]}
        vals["c"] = [vals["x"][i] / 2 for i in spec["conts"]]
        xs = vals["x"]
        if any(not _holds(r["sense"], _lin(r["terms"], xs), r["rhs"], 0) for r in spec["rows"]):
            continue
        if any(vals["b"][i["b"]] == i["val"] and not _holds(i["sense"], _lin(i["terms"], xs), i["rhs"], 0)
               for i in spec["inds"]):
            continue
        if any(not _sos_ok(s, [vals[t][k] for t, k in s["ops"]]) for s in spec["sos"]):
            continue
        if any(not _holds(q["sense"], _quad(q["terms"], xs), q["rhs"], 0) for q in spec.get("qrows", [])):
            continue
        obj = (sum(a * v for a, v in zip(o["x"], xs)) + sum(a * v for a, v in zip(o["b"], vals["b"]))
               + sum(a * v for a, v in zip(o["c"], vals["c"])) + o["s"] * vals["s"][0]
               + _quad(spec.get("q", []), xs))
        feasible = True
        for k, g in enumerate(spec["gens"]):
            choices = gen_values(g, [vals[t][i] for t, i in g["ops"]])
            if g["kind"] in ("and", "or"):
                choices = [r for r in choices if r in r_dom[k]]
            else:
                lb, ub = RES_BOUNDS[g["res"]]
                choices = [r for r in choices if lb <= r <= ub]
            if "row" in g:
                choices = [r for r in choices if _holds(g["row"][0], r, g["row"][1], 0)]
            if not choices:
                feasible = False
                break
            q = spec.get("rq", {}).get(k, 0.0)
            part = [o["r"][k] * r + q * r * r for r in choices]
            obj += (min if better(-1, 1) else max)(part)
        if feasible and (best is None or better(obj, best)):
            best = obj
    return best


def violations(spec, cols, tol=1e-6, itol=1e-5):
    """What the solution in the columns' X breaks, as readable lines."""
    val = {k: [v.X for v in vs] for k, vs in cols.items()}
    bad = []
    x_dom, b_dom, semi_dom, r_dom = _domains(spec)
    for k, x in enumerate(val["x"]):
        if abs(x - round(x)) > itol or round(x) not in x_dom[k]:
            bad.append(f"x{k} = {x}, not one of {x_dom[k]}")
    for k, b in enumerate(val["b"]):
        if abs(b - round(b)) > itol or round(b) not in b_dom[k]:
            bad.append(f"b{k} = {b}, not one of {b_dom[k]}")
    s = val["s"][0]
    if abs(s - round(s)) > itol or round(s) not in semi_dom:
        bad.append(f"semi s = {s}, not one of {semi_dom}")
    for k, i in enumerate(spec["conts"]):
        if abs(2 * val["c"][k] - val["x"][i]) > tol:
            bad.append(f"c{k} = {val['c'][k]}")
    for k, g in enumerate(spec["gens"]):
        ops = [val[t][i] for t, i in g["ops"]]
        r = val["r"][k]
        if g["kind"] == "pwl":
            want = pwl_values(g["xs"], g["ys"], ops[0], tol)
        else:
            want = gen_values(g, ops)
        if not any(abs(r - w) <= tol * (1 + abs(w)) for w in want):
            bad.append(f"{g['kind']} g{k}: r = {r}, operands {ops}, want {want}")
    for k, g in enumerate(spec["gens"]):
        lb, ub = (min(r_dom[k], default=1), max(r_dom[k], default=0)) if g["kind"] in ("and", "or") \
            else RES_BOUNDS[g["res"]]
        r = val["r"][k]
        if r < lb - tol or r > ub + tol or ("row" in g and not _holds(g["row"][0], r, g["row"][1], tol)):
            bad.append(f"r{k} = {r} outside its bounds or row")
    for row in spec["rows"]:
        if not _holds(row["sense"], _lin(row["terms"], val["x"]), row["rhs"], tol):
            bad.append(f"row {row}")
    for q in spec.get("qrows", []):
        if not _holds(q["sense"], _quad(q["terms"], val["x"]), q["rhs"], tol * max(1, abs(q["rhs"]))):
            bad.append(f"quadratic row {q}")
    for ind in spec["inds"]:
        if abs(val["b"][ind["b"]] - ind["val"]) < 0.5 and not _holds(
                ind["sense"], _lin(ind["terms"], val["x"]), ind["rhs"], tol):
            bad.append(f"indicator {ind}")
    for s in spec["sos"]:
        if not _sos_ok(s, [val[t][i] for t, i in s["ops"]], zero=tol):
            bad.append(f"SOS {s}: {[val[t][i] for t, i in s['ops']]}")
    return bad


def optimize_error(m):
    """Solves m; the refusal of a model that has an answer (a fault like a
    wrong one), or None."""
    try:
        m.optimize()
    except rz.QuelixError as e:
        return ("refused", str(e))
    return None


def answer_fault(m, want, why, tol=1e-5):
    """What is wrong with the solved model's answer against the enumerated
    optimum `want` (None: infeasible; INF_OR_UNBD then counts as right) and
    the point's violations (`why()`, a list), or None when nothing is."""
    if want is None:
        ok = m.Status in (rz.QLX.INFEASIBLE, rz.QLX.INF_OR_UNBD)
        return None if ok else ("infeasible, got status", m.Status)
    if m.Status != rz.QLX.OPTIMAL:
        return ("status", m.Status, "want", want)
    broken = why()
    return (m.ObjVal, "want", want, broken) if abs(m.ObjVal - want) > tol or broken else None


def spec_fault(env, spec, itol=1e-5, ftol=1e-6):
    """The spec's model solved to MIPGap 0 under the two tolerances, judged
    against brute force (answer_fault): None when right."""
    want = brute_force(spec)
    with rz.Model(env=env) as m:
        cols = build(m, spec)
        m.Params.MIPGap = 0
        m.Params.IntFeasTol = itol
        m.Params.FeasibilityTol = ftol
        if error := optimize_error(m):
            return error
        return answer_fault(m, want, lambda: violations(spec, cols, tol=max(ftol, 1e-6), itol=max(itol, 1e-6)))


def solve_seed(env, seed, quad=False):
    """The seeded random model solved to MIPGap 0 beside its enumerated
    optimum: (status, objective, want, why), objective and why (the point's
    violations of the spec) None unless OPTIMAL, want None where the model
    is infeasible."""
    spec = random_spec(random.Random(seed), quad=quad)
    want = brute_force(spec)
    with rz.Model(env=env) as m:
        cols = build(m, spec)
        m.Params.MIPGap = 0
        m.optimize()
        if m.Status != rz.QLX.OPTIMAL:
            return m.Status, None, want, None
        return m.Status, m.ObjVal, want, violations(spec, cols)
