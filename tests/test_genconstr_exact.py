"""The solution of a model with SOS and general constraints satisfies each
constraint as defined, in the constraint's own terms, under the tolerances a
user may choose, and its objective is the model's optimum: random models
against brute-force enumeration, and the cases that once went wrong."""
import itertools
import math
import random

import pytest

import razidezu as rz
from razidezu import QLX, QuelixError

import genconstr_models as G
from model_helpers import output_without_scip

INF = QLX.INFINITY

# (IntFeasTol, FeasibilityTol) per model, in turn
TOLERANCES = [(1e-5, 1e-6), (1e-9, 1e-6), (1e-3, 1e-6), (1e-5, 1e-8)]


@pytest.mark.parametrize("block", range(4))
def test_random_models_against_brute_force(env, block):
    bad = []
    for seed in range(block * 40, block * 40 + 40):
        spec = G.random_spec(random.Random(seed))
        # a result is checked against its operands' reported values
        fault = G.spec_fault(env, spec, *TOLERANCES[seed % len(TOLERANCES)])
        if fault:
            bad.append((seed, fault))
    assert not bad


@pytest.mark.parametrize("seed", [773, 1331])
def test_results_hold_although_binaries_may_be_fractional(env, seed):
    # IntFeasTol 1e-5 lets a big-M binary sit 1e-5 from 0 or 1: a PWL or
    # Norm 1 result was left 5e-6 from its value until the integers were
    # fixed and the rest solved again (every bound finite: HiGHS solves it)
    spec = G.random_spec(random.Random(seed))
    for d in spec["ints"]:
        d["style"] = "finite"
    for g in spec["gens"]:
        g["res"] = "box"
    spec["sos"], spec["inds"] = [], []
    with rz.Model(env=env) as m:
        cols = G.build(m, spec)
        m.Params.MIPGap = 0
        m.Params.IntFeasTol = 1e-5
        m.optimize()
        assert m.Status == QLX.OPTIMAL
        assert m.ObjVal == pytest.approx(G.brute_force(spec), abs=1e-5)
        assert not G.violations(spec, cols, tol=1e-6, itol=1e-5)


def _solve(m, **params):
    for k, v in params.items():
        m.setParam(k, v)
    m.optimize()
    return m.Status


@pytest.mark.parametrize("itol", [1e-5, 1e-3, 1e-9])
def test_norm0_counts_a_whole_value_as_nonzero_only_when_it_is(model, itol):
    x = [model.addVar(ub=3, vtype=QLX.INTEGER, name=f"x{k}") for k in range(3)]
    r = model.addVar(ub=10, name="r")
    model.addGenConstrNorm(r, x, 0)
    model.addConstr(r >= 2)
    model.setObjective(rz.quicksum(x))
    assert _solve(model, IntFeasTol=itol) == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(2)
    assert r.X == pytest.approx(sum(abs(v.X) > 0.5 for v in x)) == pytest.approx(2)


def test_pwl_whose_x_is_held_by_a_row_stays_on_the_curve(model):
    # x in (-inf, 0] and x >= 0 as a row: x = 0, where the curve gives -1
    # (a clamp of the infinite end to FuncMaxVal once let y reach -6)
    x = model.addVar(lb=-INF, ub=0, name="x")
    y = model.addVar(lb=-INF, name="y")
    model.addConstr(x >= 0)
    model.addGenConstrPWL(x, y, [-2, -1, 1], [-2, -4, 2])
    model.setObjective(y)
    assert _solve(model) == QLX.OPTIMAL
    assert (x.X, y.X) == pytest.approx((0, -1), abs=1e-6)


@pytest.mark.parametrize("sense, xs, ys, want", [
    # the left ray (slope -2 beyond x = -2) and the right one (slope 3 beyond 1)
    (QLX.MINIMIZE, [-2, -1, 1], [-2, -4, 2], (-1, -4)),
    (QLX.MAXIMIZE, [-2, -1, 1], [2, 4, -2], (-1, 4)),
    # level beyond a jump at each end: y in {0, 5} left of 0, {1, -3} right of 2
    (QLX.MINIMIZE, [0, 0, 2, 2], [0, 5, 1, -3], None),
])
def test_pwl_over_a_free_x_is_exact_on_its_rays(model, sense, xs, ys, want):
    x = model.addVar(lb=-INF, name="x")
    y = model.addVar(lb=-INF, name="y")
    model.addGenConstrPWL(x, y, xs, ys)
    model.setObjective(y + 1e-3 * x * x if want is None else y, sense)
    if want is None:  # a quadratic pull keeps x finite: x = 1e3 would cost 1e3
        model.Params.NonConvex = 2
    assert _solve(model) == QLX.OPTIMAL
    if want is not None:
        assert (x.X, y.X) == pytest.approx(want, abs=1e-6)
    assert any(abs(y.X - v) <= 1e-6 for v in G.pwl_values(xs, ys, x.X, 1e-6))


def test_norm_inf_over_an_operand_bounded_only_by_a_row(model):
    # maximising |x| with x <= 2 only: unbounded, found at once (as Max, Abs
    # and Norm 1 find it), never a search to the node limit
    x = model.addVar(lb=-INF, vtype=QLX.INTEGER, name="x")
    y = model.addVar(lb=-3, ub=3, vtype=QLX.INTEGER, name="y")
    r = model.addVar(lb=-INF, name="r")
    model.addConstr(x <= 2)
    model.addGenConstrNorm(r, [x, y], INF)
    model.setObjective(r, QLX.MAXIMIZE)
    assert _solve(model, NodeLimit=1000) in (QLX.UNBOUNDED, QLX.INF_OR_UNBD)
    assert model.NodeCount < 1000
    # held on both sides by rows: the largest |x| or |y|
    model.addConstr(x >= -4)
    assert _solve(model) == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(4)


def test_results_bounded_only_through_rows_bound_the_relaxation(model):
    """Maximising a convex quadratic (NonConvex 2) of three result columns
    whose bounds come only from a row through their operands: a Norm inf of
    a binary and an integer held above by a row, a PWL of that integer, a
    Norm inf of both integers, and an SOS2 over the integer and two results.
    Their intervals reach the results, so the relaxation is bounded and the
    search ends at once (it ran 62k nodes with an infinite dual bound)."""
    x0 = model.addVar(lb=-2, ub=2, vtype=QLX.INTEGER, name="x0")
    x1 = model.addVar(lb=-1, ub=INF, vtype=QLX.INTEGER, name="x1")
    model.addConstr(x1 <= 3)
    b = model.addVar(vtype=QLX.BINARY, name="b")
    r = [model.addVar(lb=-INF, name="r%d" % k) for k in range(3)]
    xs, ys = [-1, 0, 2, 3], [2, -1, 3, 0]
    model.addGenConstrNorm(r[0], [b, x1], INF)
    model.addGenConstrPWL(x1, r[1], xs, ys)
    model.addGenConstrNorm(r[2], [x0, x1], INF)
    model.addSOS(QLX.SOS_TYPE2, [x1, r[0], r[2]], [1, 2, 3])
    model.setObjective((x0 + r[0] + r[1] + r[2]) * (x0 + r[0] + r[1] + r[2]), QLX.MAXIMIZE)

    def sos2(vals):
        nz = [k for k, v in enumerate(vals) if v != 0]
        return len(nz) <= 2 and (len(nz) < 2 or nz[1] == nz[0] + 1)

    best = None
    for v0 in range(-2, 3):
        for v1 in range(-1, 4):
            for vb in (0, 1):
                r0, r1, r2 = max(vb, abs(v1)), G.pwl_values(xs, ys, v1).pop(), max(abs(v0), abs(v1))
                if sos2([v1, r0, r2]):
                    val = (v0 + r0 + r1 + r2) ** 2
                    best = val if best is None else max(best, val)
    assert _solve(model, NonConvex=2, NodeLimit=1000) == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(best)
    assert model.NodeCount < 1000


def test_norm2_holds_in_the_result_itself(model):
    # t = ||y|| with y = G x free: t small, where t^2 = |y|^2 within 1e-6
    # once left t 1.8e-5 from |y|
    g = [[1.0, 0.3], [-0.2, 1.0], [0.5, 0.5]]
    x = [model.addVar(lb=0.02, ub=1, name=f"x{k}") for k in range(2)]
    y = [model.addVar(lb=-INF, name=f"y{i}") for i in range(3)]
    t = model.addVar(name="t")
    for i in range(3):
        model.addConstr(y[i] == rz.quicksum(g[i][k] * x[k] for k in range(2)))
    model.addGenConstrNorm(t, y, 2)
    model.setObjective(t)
    assert _solve(model) == QLX.OPTIMAL
    norm = math.sqrt(sum(v.X ** 2 for v in y))
    assert abs(t.X - norm) <= 1e-6
    assert 0.02 < norm < 0.05


@pytest.mark.parametrize("v", [0.0, 1e-5, 1e-4])
@pytest.mark.parametrize("sense", [QLX.MINIMIZE, QLX.MAXIMIZE])
def test_norm2_near_zero_holds_in_t(model, v, sense):
    # the squared form r^2 = |y|^2 within 1e-6 left r anywhere in
    # [0, 1.6e-5] for |y| near 0: minimising gave t = 0 at |y| = 1.4e-5
    y = [model.addVar(lb=-1, ub=1, name=f"y{i}") for i in range(2)]
    t = model.addVar(ub=10, name="t")
    model.addGenConstrNorm(t, y, 2)
    model.addConstr(y[0] + y[1] >= 2 * v)
    model.setObjective(t, sense)
    assert _solve(model) == QLX.OPTIMAL
    norm = math.sqrt(sum(u.X ** 2 for u in y))
    assert abs(t.X - norm) <= 1e-6
    assert t.X == pytest.approx(math.sqrt(2) * v if sense == QLX.MINIMIZE else math.sqrt(2), abs=1e-6)


@pytest.mark.parametrize("seed", [2, 6, 35])
def test_norm2_of_free_operands_in_a_mip(env, seed):
    # t = ||G x|| over free y = G x, x integer or continuous in [-2, 2]: SCIP
    # branches on the equality; t^2 = |y|^2 within 1e-6 once left t 2e-6
    # from |y| at t = 0.08
    rng = random.Random(seed)
    with rz.Model(env=env) as m:
        g = [[rng.uniform(-1, 1) for _ in range(3)] for _ in range(3)]
        x = [m.addVar(lb=-2, ub=2, vtype="I" if rng.random() < 0.5 else "C") for _ in range(3)]
        y = [m.addVar(lb=-INF) for _ in range(3)]
        t = m.addVar(lb=-INF)
        for i in range(3):
            m.addConstr(y[i] == rz.quicksum(g[i][k] * x[k] for k in range(3)))
        m.addGenConstrNorm(t, y, 2)
        c = [rng.uniform(-1, 1) for _ in range(3)]
        sense = rng.choice([1, -1])
        m.addConstr(rz.quicksum(x) >= rng.uniform(-1, 1))
        m.setObjective(t * rng.uniform(0.5, 2) * sense + rz.quicksum(c[k] * x[k] for k in range(3)), sense)
        assert _solve(m) == QLX.OPTIMAL
        assert abs(t.X - math.sqrt(sum(v.X ** 2 for v in y))) <= 1e-6


def test_norm2_over_integers_keeps_its_optimum(model):
    # max 3 x + 3 z + 2 s - 2 ||(x, s, z)||: x = 2, s = 1 gives 8 - 2 sqrt 5;
    # SCIP's probing presolve once cut that off and reported 2 optimal
    x = model.addVar(ub=4, vtype=QLX.INTEGER, name="x")
    s = model.addVar(ub=1, vtype=QLX.INTEGER, name="s")
    z = model.addVar(ub=1, vtype=QLX.INTEGER, name="z")
    r = model.addVar(lb=-INF, name="r")
    model.addConstr(r >= 2)
    model.addConstr(2 * x + z <= 4)
    model.addGenConstrNorm(r, [x, s, z], 2)
    model.setObjective(3 * x + 3 * z + 2 * s - 2 * r, QLX.MAXIMIZE)
    assert _solve(model) == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(8 - 2 * math.sqrt(5), abs=1e-6)


# A model of the quadratic general-constraint class (seed 995, reduced) whose
# SOS1 and Norm 1 go to SCIP as its own constraints (x2 is free). b0 = 1
# forces -2 x1 - x2 >= 1, so x1 or x2 is nonzero and the SOS1 leaves x0 = 0:
# x1 <= -1 costs 4 |x1| + 2 x1^2 >= 6, x2 <= -1 costs 2 x2 + 2 |x2| = 0.
# It was OPTIMAL 6.
SOS1_OVER_A_FREE_COLUMN = """\
Minimize
 obj: - 3 x0 - 2 x1 + 2 x2 + 2 b1 + 2 r0 + [ 4 x1 ^ 2 + 4 x0 ^ 2 ] / 2
Bounds
 x0 >= -1
 -inf <= x1 <= 0
 x2 free
 1 <= b0 <= 1
 1 <= s <= 3
 r0 free
 r1 free
Binaries
 b0 b1
Generals
 x0 x1 x2 s
Semi-continuous
 s
SOS
 s0: S1 :: x1:9 x0:4 x2:1 s:7
General Constraints
 g0: r0 = NORM ( x1 , x0 , x2 ; 1 )
 GC3: b0 = 1 ->- 2 x1 - x2 >= 1
End
"""


def test_sos1_over_a_free_column_keeps_its_optimum(env, tmp_path):
    path = tmp_path / "sos1_free.lp"
    path.write_text(SOS1_OVER_A_FREE_COLUMN)
    with rz.read(str(path), env=env) as m:
        m.optimize()
        assert m.Status == QLX.OPTIMAL
        assert m.ObjVal == pytest.approx(0.0, abs=1e-6)
        x = {v.VarName: v.X for v in m.getVars()}
        assert x["x2"] <= -1 + 1e-6 and x["r0"] == pytest.approx(abs(x["x2"]), abs=1e-6)


def test_sos1_member_that_probing_ties_to_a_binary_keeps_its_optimum(model):
    # x0 in {-2..0}, z in {0, 1}, x0 - 2 z <= -2: z = 0 forces x0 = -2 and
    # z = 1 leaves x0 = 0 best. SCIP's probing presolve tied x0 = -2 + 2 z,
    # its SOS handler then took z = 1 for two nonzeros and fixed z = 0:
    # OPTIMAL 4 at x0 = -2 (the free w sends the SOS1 to SCIP as its own)
    x0 = model.addVar(lb=-2, ub=0, vtype=QLX.INTEGER, name="x0")
    z = model.addVar(ub=1, vtype=QLX.INTEGER, name="z")
    w = model.addVar(lb=-INF, vtype=QLX.INTEGER, name="w")
    model.addSOS(QLX.SOS_TYPE1, [x0, z, w], [1, 2, 3])
    model.addConstr(x0 - 2 * z <= -2)
    model.setObjective(x0 * x0 + w * w)
    assert _solve(model) == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(0.0, abs=1e-9)
    assert (x0.X, z.X, w.X) == pytest.approx((0, 1, 0), abs=1e-9)


def _sos1_spec(rng):
    # three or four integer columns in small boxes around 0, an SOS1 over
    # two or more of them, one or two rows, a separable objective (convex
    # squares or linear)
    n = rng.randint(3, 4)
    bounds = [(rng.choice([-3, -2, -1, 0, 0]), rng.choice([0, 0, 1, 2, 3])) for _ in range(n)]
    c = [rng.randint(-3, 3) for _ in range(n)]
    q = [rng.choice([0, 0, 1, 2]) for _ in range(n)]
    members = rng.sample(range(n), rng.randint(2, n))
    rows = [([rng.choice([0, 0, -2, -1, 1, 2]) for _ in range(n)], rng.randint(-2, 2))
            for _ in range(rng.randint(1, 2))]
    return bounds, c, q, members, rows


def _sos1_enumerate(bounds, c, q, members, rows):
    best = None
    for x in itertools.product(*[range(lo, hi + 1) for lo, hi in bounds]):
        if sum(x[j] != 0 for j in members) > 1:
            continue
        if any(sum(a * v for a, v in zip(row, x)) > b for row, b in rows):
            continue
        f = sum(cj * v + qj * v * v for cj, qj, v in zip(c, q, x))
        best = f if best is None else min(best, f)
    return best


# Seeds at which SCIP's probing presolve cut off the optimum; then 200 more.
SOS1_CUT_OFF_SEEDS = [323, 747, 1297, 1957, 2040, 2337, 2718, 3095, 3498, 3934, 4205, 4352, 4412, 4523, 4667,
                      4675]


def test_sos1_handed_to_scip_against_enumeration(env):
    # PreSOS1BigM 0 keeps each SOS1 as SCIP's own constraint
    bad = []
    for seed in SOS1_CUT_OFF_SEEDS + list(range(200)):
        bounds, c, q, members, rows = spec = _sos1_spec(random.Random(seed))
        want = _sos1_enumerate(*spec)
        with rz.Model(env=env) as m:
            x = [m.addVar(lb=lo, ub=hi, vtype=QLX.INTEGER) for lo, hi in bounds]
            m.addSOS(QLX.SOS_TYPE1, [x[j] for j in members], list(range(1, len(members) + 1)))
            for row, b in rows:
                m.addConstr(rz.quicksum(a * v for a, v in zip(row, x)) <= b)
            m.setObjective(rz.quicksum(cj * v + qj * v * v for cj, qj, v in zip(c, q, x)))
            status = _solve(m, PreSOS1BigM=0)
            if want is None:
                if status not in (QLX.INFEASIBLE, QLX.INF_OR_UNBD):
                    bad.append((seed, status))
            elif status != QLX.OPTIMAL or abs(m.ObjVal - want) > 1e-6:
                bad.append((seed, status, m.ObjVal if m.SolCount else None, want))
    assert not bad


def test_a_bound_a_constraint_implies_still_holds(model):
    # r = |x| (a norm 2 of one operand) with r <= 0: x is 0, though the
    # objective pulls it to -3
    x = model.addVar(lb=-3, ub=2, vtype=QLX.INTEGER, name="x")
    r = model.addVar(lb=-INF, name="r")
    model.addGenConstrNorm(r, [x], 2)
    model.addConstr(r <= 0)
    model.setObjective(-2 * x, QLX.MAXIMIZE)
    assert _solve(model) == QLX.OPTIMAL
    assert (x.X, r.X) == pytest.approx((0, 0), abs=1e-9)


def test_errors_name_the_users_own_elements(model):
    # a polynomial over free x and y is solved, by pieces over the x where
    # |y| stays within FuncMaxVal (it was refused with a coefficient of the
    # solver's copy, named by the copy's row and column)
    x = model.addVar(lb=-INF, name="x")
    y = model.addVar(lb=-INF, name="y")
    model.addGenConstrPoly(x, y, [1, 0, -2, 1], name="p", options="FuncPieces=200")
    model.setObjective(y, QLX.MAXIMIZE)
    assert _solve(model) == QLX.OPTIMAL
    assert y.X == pytest.approx(x.X ** 3 - 2 * x.X + 1, rel=1e-2)
    assert y.X >= 1e6 * 0.99
    # breakpoints beyond what a solver takes: refused naming the constraint
    z = model.addVar(name="z")
    w = model.addVar(lb=-INF, name="w")
    model.addGenConstrPWL(z, w, [0, 1e16], [0, 1], name="far")
    with pytest.raises(QuelixError) as e:
        model.optimize()
    assert e.value.errno == QLX.ERROR_NOT_SUPPORTED
    assert e.value.message.startswith("PWL constraint 'far': its formulation needs the number ")
    assert "1e+16 (numbers must be below 1e15 in absolute value)" in e.value.message
    assert "variable 2" not in e.value.message and "constraint 1" not in e.value.message


def test_without_pyscipopt_the_refusals_name_the_constraint(tmp_path):
    # a PWL over a free x needs its rays' indicators, a Norm 2 its quadratic
    # equality: both SCIP's, refused naming the user's constraint
    lines = output_without_scip(tmp_path, """
        import razidezu as rz
        env = rz.Env(params={"OutputFlag": 0})
        for case in ("pwl", "norm2"):
            m = rz.Model(env=env)
            x = m.addVar(lb=-rz.QLX.INFINITY, name="x")
            y = m.addVar(lb=-3, ub=3, name="y")
            r = m.addVar(lb=-rz.QLX.INFINITY, name="r")
            if case == "pwl":
                m.addGenConstrPWL(x, r, [0, 1], [0, 2], name="p")
                m.addConstr(x <= 4)
            else:
                x.LB, x.UB = -1, 1
                m.addGenConstrNorm(r, [x, y], 2, name="n")
            m.setObjective(r)
            try:
                m.optimize()
            except rz.QuelixError as e:
                print(e.errno, e.message)
    """)
    needs = "; solving it needs SCIP from the pyscipopt package, which cannot be loaded"
    assert lines[0].startswith("10024 PWL constraint 'p': variable 'x' has no finite lower bound" + needs)
    assert lines[1].startswith("10024 Norm constraint 'n': an exact norm 2 is a nonlinear equality" + needs)


# Each script builds a model whose SOS2 members presolve turns into one
# variable (a general constraint's result tied to its operand by a row, or
# members given as multiples of the same column), or lists a member twice;
# SCIP's symmetry detection once ended the process on such sets.
SOS2_OF_ONE_VARIABLE = {
    "seed 3986": """
        import random, sys
        sys.path.insert(0, {tests!r})
        import genconstr_models as G
        spec = G.random_spec(random.Random(3986))
        m = rz.Model(env=env)
        G.build(m, spec)
        want = G.brute_force(spec)
    """,
    "aggregated members": """
        m = rz.Model(env=env)
        x0 = m.addVar(ub=2, vtype=QLX.INTEGER, name="x0")
        x5 = m.addVar(ub=4, vtype=QLX.INTEGER, name="x5")
        x6 = m.addVar(lb=-QLX.INFINITY, name="x6")
        x7 = m.addVar(lb=-QLX.INFINITY, name="x7")
        m.addConstr(2 * x6 == x0)
        m.addConstr(3 * x7 == x0)
        m.addSOS(QLX.SOS_TYPE2, [x0, x7, x5, x6], [4, 5, 6, 9])
        m.setObjective(2 * x5 - x7)
        want = 0.0
    """,
}


@pytest.mark.parametrize("case", sorted(SOS2_OF_ONE_VARIABLE))
def test_sos2_whose_members_are_one_variable_solves_in_a_child(tmp_path, case):
    import os
    import subprocess
    import sys
    import textwrap
    from model_helpers import scaled_seconds
    body = textwrap.dedent(SOS2_OF_ONE_VARIABLE[case]).format(tests=os.path.dirname(os.path.abspath(__file__)))
    script = tmp_path / "sos2.py"
    script.write_text("import razidezu as rz\nfrom razidezu import QLX\n"
                      "env = rz.Env(params={'OutputFlag': 0})\n" + body +
                      "m.Params.MIPGap = 0\nm.optimize()\nprint(m.Status, m.ObjVal, want)\n")
    out = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=scaled_seconds(120))
    assert out.returncode == 0, (out.returncode, out.stderr[-2000:])
    status, obj, want = out.stdout.split()
    assert int(status) == QLX.OPTIMAL
    assert float(obj) == pytest.approx(float(want), abs=1e-6)
