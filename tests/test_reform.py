"""Models with SOS constraints, general constraints and piecewise-linear
objective terms, read from LP files, solve to their true optima. Each model
has an optimum that a relaxed or mis-ordered formulation would change; the
reference splits it into the cases its constraints allow (which operand is
the largest, which piece holds x, which neighbours are nonzero, ...) and
solves each case as a plain LP with highspy."""
import math

import pytest

import razidezu as rz
from razidezu import QLX, QuelixError

highspy = pytest.importorskip("highspy")

INF = math.inf


def _read(tmp_path, env, text, name="m.lp"):
    path = tmp_path / name
    path.write_text(text)
    return rz.read(str(path), env=env)


def _lp_value(bounds, cost, rows, sense):
    """The optimum of one case, or None when it is infeasible. bounds: name ->
    (lb, ub); cost: name -> coefficient; rows: (coefficients, lo, hi)."""
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    names = sorted(bounds)
    col = {n: k for k, n in enumerate(names)}
    for n in names:
        lb, ub = bounds[n]
        h.addVar(lb, ub)
        h.changeColCost(col[n], cost.get(n, 0.0))
    for coefs, lo, hi in rows:
        idx = [col[n] for n in coefs]
        h.addRow(lo, hi, len(idx), idx, [coefs[n] for n in coefs])
    h.changeObjectiveSense(highspy.ObjSense.kMaximize if sense < 0 else highspy.ObjSense.kMinimize)
    h.run()
    if h.getModelStatus() != highspy.HighsModelStatus.kOptimal:
        return None
    return h.getInfo().objective_function_value


def _best(bounds, cost, base_rows, cases, sense):
    """The best optimum over the cases; a case is (rows, bound changes)."""
    values = []
    for rows, fixed in cases:
        b = dict(bounds)
        b.update(fixed)
        if any(lo > hi for lo, hi in b.values()):
            continue
        v = _lp_value(b, cost, base_rows + rows, sense)
        if v is not None:
            values.append(v)
    return max(values) if sense < 0 else min(values)


def _solve(tmp_path, env, text):
    with _read(tmp_path, env, text) as m:
        m.optimize()
        assert m.Status == QLX.OPTIMAL
        return m.ObjVal, {v.VarName: v.X for v in m.getVars()}


def _eq(coefs, rhs=0.0):
    return (coefs, rhs, rhs)


def _ge(coefs, rhs=0.0):
    return (coefs, rhs, INF)


# ---- max and min with a constant, abs of a sign-changing variable --------------------

MAXMIN = """{sense}
 obj: r
subject to
 c: x + y = 6
bounds
 -5 <= x <= 5
 -3 <= y <= 8
 r free
general constraints
 g: r = {kind} ( x , y , {c} )
end
"""


@pytest.mark.parametrize("kind, c, sense", [
    ("MAX", 2, -1), ("MAX", 9, -1), ("MAX", 2, 1), ("MAX", 4, 1),
    ("MIN", 1, 1), ("MIN", 1, -1), ("MIN", -3, 1),
])
def test_max_min_with_constant(tmp_path, env, kind, c, sense):
    text = MAXMIN.format(sense="maximize" if sense < 0 else "minimize", kind=kind, c=c)
    got, x = _solve(tmp_path, env, text)
    bounds = {"x": (-5, 5), "y": (-3, 8), "r": (-INF, INF)}
    sgn = 1 if kind == "MAX" else -1   # the chosen operand is above (below) the others
    ops = [("x", 0.0), ("y", 0.0), (None, float(c))]  # (variable, constant)
    cases = []
    for i, (vi, ci) in enumerate(ops):
        rows = [_eq({"r": 1.0, vi: -1.0}) if vi else _eq({"r": 1.0}, ci)]
        possible = True
        for j, (vj, cj) in enumerate(ops):
            if j == i:
                continue
            coefs = {}
            if vi:
                coefs[vi] = sgn
            if vj:
                coefs[vj] = coefs.get(vj, 0.0) - sgn
            if coefs:  # sgn (op_i - op_j) >= 0
                rows.append(_ge(coefs, sgn * (cj - ci)))
            elif sgn * (ci - cj) < 0:
                possible = False
        if possible:
            cases.append((rows, {}))
    want = _best(bounds, {"r": 1.0}, [_eq({"x": 1.0, "y": 1.0}, 6)], cases, sense)
    assert got == pytest.approx(want, abs=1e-6)
    pick = max if kind == "MAX" else min
    assert x["r"] == pytest.approx(pick(x["x"], x["y"], c), abs=1e-6)


def test_abs_of_a_sign_changing_variable(tmp_path, env):
    text = ("maximize\n obj: r + 0.5 x\nsubject to\n c: x + r <= 100\nbounds\n -4 <= x <= 3\n"
            "general constraints\n a: r = ABS ( x )\nend\n")
    got, x = _solve(tmp_path, env, text)
    bounds = {"x": (-4, 3), "r": (0, INF)}
    cases = [([_eq({"r": 1.0, "x": -1.0})], {"x": (0, 3)}), ([_eq({"r": 1.0, "x": 1.0})], {"x": (-4, 0)})]
    assert got == pytest.approx(_best(bounds, {"r": 1.0, "x": 0.5}, [], cases, -1), abs=1e-6)
    assert x["r"] == pytest.approx(abs(x["x"]), abs=1e-6)


# ---- piecewise-linear: a jump and a non-convex shape, extrapolated -------------------

PX, PY = [0, 1, 2, 2, 4], [0, 2, 1, 3, 0]


def _pwl_cases(lo, hi):
    """One case per piece of y = f(x) on [lo, hi]: the extensions, the pieces
    between points with different x, and the points of the jump."""
    cases = []
    slope_l = (PY[1] - PY[0]) / (PX[1] - PX[0])
    slope_r = (PY[4] - PY[3]) / (PX[4] - PX[3])
    pieces = [(lo, PX[0], slope_l, PY[0] - slope_l * PX[0]),
              (PX[4], hi, slope_r, PY[4] - slope_r * PX[4])]
    for k in range(len(PX) - 1):
        if PX[k + 1] > PX[k]:
            s = (PY[k + 1] - PY[k]) / (PX[k + 1] - PX[k])
            pieces.append((PX[k], PX[k + 1], s, PY[k] - s * PX[k]))
    for a, b, s, c in pieces:
        cases.append(([_eq({"y": 1.0, "x": -s}, c)], {"x": (a, b)}))
    return cases


@pytest.mark.parametrize("cost", [{"y": 1}, {"y": -1}, {"x": 1, "y": 1}, {"x": -1, "y": 0.5},
                                  {"x": 0.4, "y": -1}])
@pytest.mark.parametrize("sense", [-1, 1])
def test_pwl_with_a_jump_and_a_non_convex_shape(tmp_path, env, cost, sense):
    pts = " ".join("%g %g" % p for p in zip(PX, PY))
    obj = " ".join("%s %g %s" % ("-" if v < 0 else "+", abs(v), n) for n, v in cost.items())
    text = ("%s\n obj: %s\nsubject to\n c: x + y <= 100\nbounds\n -1 <= x <= 5\n y free\n"
            "general constraints\n p: y = PWL ( x ; %s )\nend\n"
            % ("maximize" if sense < 0 else "minimize", obj, pts))
    got, _ = _solve(tmp_path, env, text)
    want = _best({"x": (-1, 5), "y": (-INF, INF)}, cost, [], _pwl_cases(-1, 5), sense)
    assert got == pytest.approx(want, abs=1e-6)


def test_pwl_objective_terms(tmp_path, env):
    pts = " ".join("( %g , %g )" % p for p in zip(PX, PY))
    for sense, pick in ((-1, max), (1, min)):
        text = ("%s\n obj: 7 x\nsubject to\n c: x <= 100\nbounds\n -1 <= x <= 5\nPWLObj\n x: %s\nend\n"
                % ("maximize" if sense < 0 else "minimize", pts))
        got, _ = _solve(tmp_path, env, text)
        values = [y for _, y in zip(PX, PY)] + [PY[0] - 2.0, PY[4] - 1.5]
        assert got == pytest.approx(pick(values), abs=1e-6)


# ---- SOS2 neighbours follow the weights ---------------------------------------------

def test_sos2_neighbours_follow_the_weights(tmp_path, env):
    # Weights put a, c, b, d in order: a and b are no neighbours.
    text = ("maximize\n obj: 3 a + 3 b + c + d\nsubject to\n r: a + b + c + d <= 10\nbounds\n"
            " a <= 1\n b <= 1\n c <= 1\n d <= 1\nSOS\n s: S2 :: a:1 b:3 c:2 d:4\nend\n")
    got, x = _solve(tmp_path, env, text)
    order = ["a", "c", "b", "d"]
    bounds = {n: (0, 1) for n in order}
    cases = []
    for k in range(3):
        on = {order[k], order[k + 1]}
        cases.append(([], {n: (0, 0) for n in order if n not in on}))
    want = _best(bounds, {"a": 3, "b": 3, "c": 1, "d": 1}, [], cases, -1)
    assert got == pytest.approx(want, abs=1e-6) and want == pytest.approx(4)
    assert not (x["a"] > 1e-6 and x["b"] > 1e-6)


# ---- norms ---------------------------------------------------------------------------

@pytest.mark.parametrize("which", ["1", "inf"])
def test_norm_1_and_inf(tmp_path, env, which):
    text = ("maximize\n obj: r\nsubject to\n c: x + y = 0\nbounds\n -2 <= x <= 3\n -4 <= y <= 1\n"
            "general constraints\n n: r = NORM ( x , y ; %s )\nend\n" % which)
    got, _ = _solve(tmp_path, env, text)
    bounds = {"x": (-2, 3), "y": (-4, 1), "r": (0, INF)}
    base = [_eq({"x": 1.0, "y": 1.0})]
    cases = []
    for sx in (1, -1):
        for sy in (1, -1):
            signs = [_ge({"x": sx}), _ge({"y": sy})]
            if which == "1":
                cases.append((signs + [_eq({"r": 1.0, "x": -sx, "y": -sy})], {}))
            else:
                for big, other in (("x", "y"), ("y", "x")):
                    s = {"x": sx, "y": sy}
                    cases.append((signs + [_eq({"r": 1.0, big: -s[big]}),
                                           _ge({"r": 1.0, other: -s[other]})], {}))
    assert got == pytest.approx(_best(bounds, {"r": 1.0}, base, cases, -1), abs=1e-6)


# ---- indicators ----------------------------------------------------------------------

@pytest.mark.parametrize("binval", [0, 1])
@pytest.mark.parametrize("sense, rhs", [("<=", 1), ("=", 3), (">=", 7)])
@pytest.mark.parametrize("direction", [-1, 1])
def test_indicators(tmp_path, env, binval, sense, rhs, direction):
    w = 3 * direction
    text = ("%s\n obj: x + 2 y + %g z\nsubject to\n c: x + y <= 12\n i: z = %d -> x - y %s %g\n"
            "bounds\n -2 <= x <= 10\n y <= 4\nbinaries\n z\nend\n"
            % ("maximize" if direction < 0 else "minimize", w, binval, sense, rhs))
    got, _ = _solve(tmp_path, env, text)
    lo, hi = {"<=": (-INF, rhs), "=": (rhs, rhs), ">=": (rhs, INF)}[sense]
    cases = []
    for z in (0, 1):
        rows = [({"x": 1.0, "y": -1.0}, lo, hi)] if z == binval else []
        cases.append((rows, {"z": (z, z)}))
    want = _best({"x": (-2, 10), "y": (0, 4), "z": (0, 1)}, {"x": 1, "y": 2, "z": w},
                 [({"x": 1.0, "y": 1.0}, -INF, 12)], cases, direction)
    assert got == pytest.approx(want, abs=1e-6)


def test_an_indicator_without_a_needed_bound_is_solved_natively(tmp_path, env):
    """No big-M exists for x: the indicators go to SCIP as they are."""
    text = ("maximize\n obj: x - b\nsubject to\n c3: b = 0 -> x <= 2\n c5: b = 1 -> x <= 6\n"
            "bounds\n x >= 0\nbinaries\n b\nend\n")
    with _read(tmp_path, env, text) as m:
        m.optimize()
        assert m.Status == QLX.OPTIMAL and m.ObjVal == pytest.approx(5)


# ---- max, min, abs and norms without a finite big-M -----------------------------------
# Operands without a bound on one side: their big-M rows become indicator
# constraints solved natively (Norm 2 an exact quadratic equality). The
# objective pushes each result away from what "r >= every operand" alone
# allows, so a lost indicator row shows as an unbounded model or a wrong
# optimum; rows, not bounds, keep it finite.

UNBOUNDED = {
    "max": ("maximize\n obj: r\nsubject to\n c: x <= 3\n d: y <= 2\nbounds\n x free\n y free\n"
            " r free\ngeneral constraints\n g: r = MAX ( x , y , 1 )\nend\n", 3.0, {"r": 3, "x": 3}),
    "max_constant": ("maximize\n obj: r\nsubject to\n c: x <= 3\nbounds\n x free\n r free\n"
                     "general constraints\n g: r = MAX ( x , 5 )\nend\n", 5.0, {"r": 5}),
    # r's bound gives y's big-M but not x's: one row stays, one is an indicator
    "max_mixed": ("maximize\n obj: r\nsubject to\n c: x <= 3\nbounds\n x free\n 0 <= y <= 4\n"
                  " -inf <= r <= 10\ngeneral constraints\n g: r = MAX ( x , y )\nend\n", 4.0, {"r": 4, "y": 4}),
    "max_minimised": ("minimize\n obj: r\nsubject to\n c: x + y = 4\nbounds\n x free\n y free\n"
                      " r free\ngeneral constraints\n g: r = MAX ( x , y , 1 )\nend\n",
                      2.0, {"r": 2, "x": 2, "y": 2}),
    "min": ("minimize\n obj: r\nsubject to\n c: x >= -1\n d: y >= 2\nbounds\n x free\n y free\n"
            " r free\ngeneral constraints\n g: r = MIN ( x , y )\nend\n", -1.0, {"r": -1, "x": -1}),
    "min_constant": ("minimize\n obj: r\nsubject to\n c: x >= 0\nbounds\n x free\n r free\n"
                     "general constraints\n g: r = MIN ( x , -2 )\nend\n", -2.0, {"r": -2}),
    "abs": ("maximize\n obj: r\nsubject to\n c: a <= 4\n d: a >= -6\nbounds\n a free\n"
            "general constraints\n g: r = ABS ( a )\nend\n", 6.0, {"r": 6, "a": -6}),
    "abs_upper_infinite": ("maximize\n obj: r\nsubject to\n c: a <= 2\nbounds\n a >= -3\n"
                           "general constraints\n g: r = ABS ( a )\nend\n", 3.0, {"r": 3, "a": -3}),
    "abs_lower_infinite": ("maximize\n obj: r\nsubject to\n c: a >= -0.5\nbounds\n -inf <= a <= 1\n"
                           "general constraints\n g: r = ABS ( a )\nend\n", 1.0, {"r": 1, "a": 1}),
    "norm1": ("maximize\n obj: r\nsubject to\n c: x <= 2\n d: x >= -1\n e: y <= 1\n f: y >= -3\n"
              "bounds\n x free\n y free\ngeneral constraints\n n: r = NORM ( x , y ; 1 )\nend\n",
              5.0, {"r": 5, "x": 2, "y": -3}),
    "norminf": ("maximize\n obj: r\nsubject to\n c: x <= 2\n d: x >= -1\n e: y <= 1\n f: y >= -3\n"
                "bounds\n x free\n y free\ngeneral constraints\n n: r = NORM ( x , y ; inf )\nend\n",
                3.0, {"r": 3, "y": -3}),
    "norminf_minimised": ("minimize\n obj: r\nsubject to\n c: x - y = 4\nbounds\n x free\n y free\n"
                          "general constraints\n n: r = NORM ( x , y ; inf )\nend\n",
                          2.0, {"r": 2, "x": 2, "y": -2}),
    # x + y + z = 5 and x - y = 2 leave no two of them zero: two nonzeros
    "norm0": ("minimize\n obj: r\nsubject to\n c: x + y + z = 5\n d: x - y = 2\nbounds\n x free\n"
              " y free\n z free\ngeneral constraints\n n: r = NORM ( x , y , z ; 0 )\nend\n", 2.0, {"r": 2}),
    # Norm 2 is exact here, r >= 0 and r^2 = x^2 + y^2: a free r must not
    # take the negative root (x and y are checked through r: the optimum is
    # flat in them)
    "norm2_minimised": ("minimize\n obj: r\nsubject to\n c: x + y = 2\nbounds\n x free\n y free\n"
                        " r free\ngeneral constraints\n n: r = NORM ( x , y ; 2 )\nend\n",
                        math.sqrt(2), {"r": math.sqrt(2)}),
    "norm2_bounds_the_objective": ("maximize\n obj: x + y\nsubject to\n c: r <= 2\nbounds\n x free\n"
                                   " y free\ngeneral constraints\n n: r = NORM ( x , y ; 2 )\nend\n",
                                   2 * math.sqrt(2), {"r": 2}),
    # maximised, r needs the equality's "r^2 <= x^2 + y^2" side; y has
    # bounds, x only rows
    "norm2_maximised": ("maximize\n obj: r\nsubject to\n c: x <= 3\n d: x >= -1\nbounds\n x free\n"
                        " 0 <= y <= 4\ngeneral constraints\n n: r = NORM ( x , y ; 2 )\nend\n",
                        5.0, {"r": 5, "x": 3, "y": 4}),
}


@pytest.mark.parametrize("case", UNBOUNDED)
def test_unbounded_operands_are_solved_natively(tmp_path, env, case):
    text, want, values = UNBOUNDED[case]
    with _read(tmp_path, env, text) as m:
        m.optimize()
        assert m.Status == QLX.OPTIMAL
        assert m.ObjVal == pytest.approx(want, abs=1e-6)
        got = {v.VarName: v.X for v in m.getVars()}
        for name, v in values.items():
            assert got[name] == pytest.approx(v, abs=1e-6)
        # the added binaries, indicators and quadratic rows stay invisible
        # (":" names the objective, each row and the general constraint)
        assert (m.NumVars, m.NumConstrs, m.NumGenConstrs) == (len(got), text.count(":") - 2, 1)
        assert m.NumQConstrs == 0


# Without SCIP such a model is refused with what the formulation lacks, as
# the one reformulation pass recorded it for the first constraint it kept:
# SOS before general constraints, those in their order.
SOS_REFUSED = "minimize\n obj: x + y\nbounds\n 1 <= x <= {ub}\n 1 <= y <= 3\nSOS\n s1: S1:: x:1 y:2\nend\n"
REFUSALS = [
    (SOS_REFUSED.format(ub="inf"), {}, "SOS constraint 0: variable 'x' has no finite upper bound"),
    (SOS_REFUSED.format(ub=5), {"PreSOS1BigM": 0}, "SOS constraint 0: its reformulation is switched off (PreSOS1BigM 0)"),
    (SOS_REFUSED.format(ub=5), {"PreSOS1BigM": 2}, "SOS constraint 0: variable 'x' needs a big-M above PreSOS1BigM 2"),
    (UNBOUNDED["max"][0], {}, "Max constraint 'g': variable 'x' has no finite upper bound"),
    (UNBOUNDED["min_constant"][0], {}, "Min constraint 'g': variable 'x' has no finite lower bound"),
    (UNBOUNDED["abs_upper_infinite"][0], {}, "Abs constraint 'g': variable 'a' has no finite upper bound"),
    (UNBOUNDED["norm0"][0], {}, "Norm constraint 'n': variable 'x' has no finite upper bound"),
    (UNBOUNDED["norm2_maximised"][0], {}, "Norm constraint 'n': variable 'x' has no finite lower bound"),
    (UNBOUNDED["norm2_maximised"][0].replace(" x free\n", " -1 <= x <= 3\n"), {},
     "Norm constraint 'n': an exact norm 2 is a nonlinear equality"),
    # an indicator and a Max without a big-M: the first one's text
    ("maximize\n obj: r\nsubject to\n c3: b = 1 -> x <= 2\n c: x <= 3\nbounds\n x free\n r free\n"
     "binaries\n b\ngeneral constraints\n g: r = MAX ( x , 1 )\nend\n", {},
     "Indicator constraint 'c3': variable 'x' has no finite upper bound"),
]


@pytest.mark.parametrize("text, params, refusal", REFUSALS)
def test_without_scip_the_refusal_names_what_the_formulation_lacks(tmp_path, env, run_on, text, params,
                                                                   refusal):
    run_on.hide("pyscipopt")
    with _read(tmp_path, env, text) as m:
        for name, value in params.items():
            m.setParam(name, value)
        with pytest.raises(QuelixError) as e:
            m.optimize()
        assert e.value.errno == QLX.ERROR_NOT_SUPPORTED
        assert str(e.value).startswith(refusal + "; solving it needs SCIP from the pyscipopt package, "
                                                 "which cannot be loaded ("), str(e.value)


# ---- and / or ------------------------------------------------------------------------

@pytest.mark.parametrize("kind", ["AND", "OR"])
def test_and_or_of_binaries(tmp_path, env, kind):
    text = ("maximize\n obj: 2 r - 0.6 a - 0.6 b - 0.6 c\nsubject to\n s: a + b + c <= 3\n"
            "binaries\n a\n b\n c\n r\ngeneral constraints\n g: r = %s ( a , b , c )\nend\n" % kind)
    got, x = _solve(tmp_path, env, text)
    best = max(2 * (all(v) if kind == "AND" else any(v)) - 0.6 * sum(v)
               for v in [(i & 1, i >> 1 & 1, i >> 2 & 1) for i in range(8)])
    assert got == pytest.approx(best, abs=1e-6)


# ---- function constraints --------------------------------------------------------------

@pytest.mark.parametrize("kind, domain, f", [
    ("EXP ( x )", (-1, 2), math.exp),
    ("LOG ( x )", (0.5, 4), math.log),
    ("SIN ( x )", (0, 6), math.sin),
    ("POLY ( x ; 1 0 -3 1 )", (-2, 2), lambda x: x ** 3 - 3 * x + 1),
    ("POW ( x ; 2 )", (-2, 3), lambda x: x * x),
    ("POW ( x ; 0.5 )", (0, 4), math.sqrt),
    ("TAN ( x )", (-1.2, 1.2), math.tan),
    ("LOGISTIC ( x )", (-4, 4), lambda x: 1 / (1 + math.exp(-x))),
])
@pytest.mark.parametrize("slope", [-0.7, 0.3, 1.3])
def test_function_constraints_stay_within_the_piece_error(tmp_path, env, kind, domain, f, slope):
    err = 1e-3
    text = ("maximize\n obj: y - %g x\nsubject to\n c: x + y <= 1000\nbounds\n %g <= x <= %g\n y free\n"
            "general constraints\n f: y = %s\nend\n" % (slope, domain[0], domain[1], kind))
    with _read(tmp_path, env, text) as m:
        m.Params.FuncPieceError = err
        m.optimize()
        x, y = m.getVarByName("x").X, m.getVarByName("y").X
        assert abs(y - f(x)) <= err + 1e-6
        grid = [domain[0] + (domain[1] - domain[0]) * k / 100000 for k in range(100001)]
        best = max(f(t) - slope * t for t in grid)
        assert abs(m.ObjVal - best) <= err + 1e-6


def test_results_show_only_the_models_own_elements(tmp_path, env):
    text = MAXMIN.format(sense="maximize", kind="MAX", c=2)
    with _read(tmp_path, env, text) as m:
        m.optimize()
        assert (m.NumVars, m.NumConstrs, m.NumGenConstrs) == (3, 1, 1)
        assert len(m.getAttr("X")) == 3
        assert len(m.getAttr("Slack")) == 1
        m.write(str(tmp_path / "again.lp"))
        text = (tmp_path / "again.lp").read_text()
        assert "MAX" in text and "x + y = 6" in text.replace("c: ", "")


def test_the_log_names_the_approximations(tmp_path):
    log = tmp_path / "run.log"
    text = ("maximize\n obj: y + n2 + n0\nsubject to\n c: x + y <= 100\nbounds\n x free\n y free\n"
            " -1 <= a <= 2\n -1 <= b <= 2\ngeneral constraints\n f: y = SIN ( x ) FuncPieces=100\n"
            " g: n2 = NORM ( a , b ; 2 )\n h: n0 = NORM ( a , b ; 0 )\nend\n")
    with rz.Env(params={"LogToConsole": 0, "LogFile": str(log)}) as env:
        with _read(tmp_path, env, text) as m:
            m.Params.FuncPieceError = 0.01
            m.optimize()
            assert m.Status == QLX.OPTIMAL
    lines = log.read_text()
    assert "Sin constraint 'f': variable 'x' (x) has an infinite bound; FuncMaxVal 1e+06 bounds it" in lines
    assert "Sin constraint 'f': 100 pieces over x in [-1e+06, 1e+06], largest error" in lines
    assert "Norm constraint 'g' (norm 2) is solved exactly, as r = sqrt(sum x^2)" in lines
    assert "Norm constraint 'h' (norm 0) counts continuous values within 0.0001 of zero as zero" in lines
    assert "The model solved approximates function constraints (largest error" in lines


def test_callbacks_see_the_models_own_columns(tmp_path, env):
    text = MAXMIN.format(sense="maximize", kind="MAX", c=2)
    seen = []

    def cb(m, where):
        if where == QLX.Callback.MIPSOL:
            seen.append(m.cbGetSolution(m._xs))

    with _read(tmp_path, env, text) as m:
        m._xs = m.getVars()
        m.optimize(cb)
        assert seen and all(len(s) == 3 for s in seen)
        assert seen[-1] == pytest.approx([v.X for v in m.getVars()])
