"""Integer, binary and semi-integer columns take whole values within their
bounds, whatever fractions the bounds have: random models against
enumeration (rows, indicators, And/Or/Max/Min/Abs/Norm, SOS, PWL, a
semi-integer column; with and without the conic engine), the cases that
once came out wrong, bounds that hold no whole value, and the user's own
bounds kept as given."""
import math
import random

import pytest

import razidezu as rz
from razidezu import QLX, QuelixError

import fractional_bound_models as F
import genconstr_models as G

INF = QLX.INFINITY


@pytest.mark.parametrize("quad", [False, True], ids=["mip", "miqp"])
@pytest.mark.parametrize("qoco", [True, False], ids=["qoco", "no-qoco"])
def test_random_mips_with_fractional_bounds(env, run_on, quad, qoco):
    # three integer or binary columns with one-decimal bounds (some within
    # 1e-7 of whole, some around no whole value), two continuous ones
    if not qoco:
        run_on.hide("qoco")
    bad, infeasible = [], 0
    for seed in range(120):
        fault, want = F.spec_fault(env, F.random_mip(random.Random(seed), quad=quad))
        infeasible += want is None
        if fault:
            bad.append((seed, fault))
    assert not bad
    assert 5 <= infeasible <= 40  # both verdicts are tried


# (IntFeasTol, FeasibilityTol): the room within which a bound counts as
# whole is the smaller of the two (1e-7 off a whole bound is not within
# FeasibilityTol 1e-8)
TOLERANCES = [(1e-5, 1e-6), (1e-9, 1e-6), (1e-3, 1e-8)]


@pytest.mark.parametrize("quad", [False, True], ids=["linear", "quadratic"])
@pytest.mark.parametrize("qoco", [True, False], ids=["qoco", "no-qoco"])
def test_general_constraint_models_with_fractional_bounds(env, run_on, quad, qoco):
    if not qoco:
        run_on.hide("qoco")
    bad = []
    # 1423 (quadratic, IntFeasTol 1e-9): SCIP's optimum had an integer
    # column 1e-9 from whole, within its feasibility tolerance, and the
    # run ended NUMERIC
    for seed in [*range(100), 1423]:
        rng = random.Random(seed)
        spec = G.fractional(G.random_spec(rng, quad=quad), rng)
        itol, ftol = TOLERANCES[seed % len(TOLERANCES)]
        spec["slack"] = min(itol, ftol)
        fault = G.spec_fault(env, spec, itol, ftol)
        if fault:
            bad.append((seed, fault))
    assert not bad


def _row(m, vtype, ub):
    # max x subject to x + 8 b <= 10, x in [0, 10]
    x = m.addVar(ub=10, name="x")
    b = m.addVar(ub=ub, vtype=vtype, name="b")
    m.addConstr(x + 8 * b <= 10)
    m.setObjective(x, QLX.MAXIMIZE)


def _indicator(m):
    x = m.addVar(ub=10, name="x")
    b = m.addVar(ub=0.5, vtype=QLX.BINARY, name="b")
    m.addGenConstrIndicator(b, 1, x <= 8)
    m.addConstr(x + 8 * b <= 10)
    m.setObjective(x, QLX.MAXIMIZE)


def _and_or(kind, where, vtype):
    # r = and/or(a, c), the column at `where` in [0, 0.5]: it can only be 0
    def build(m):
        cols = {k: m.addVar(vtype=QLX.BINARY, name=k) for k in "acr"}
        cols[where] = m.addVar(ub=0.5, vtype=vtype, name=where + "'")
        add = m.addGenConstrAnd if kind == "and" else m.addGenConstrOr
        add(cols["r"], [cols["a"], cols["c"]])
        m.setObjective(cols["a"] + cols["c"] + 3 * cols["r"], QLX.MAXIMIZE)
    return build


def _max(m):
    # r = max(x1, x2) over integers in [0.5, 2.5] and [-1.5, 0.7]: min r is 1
    x1 = m.addVar(lb=0.5, ub=2.5, vtype=QLX.INTEGER)
    x2 = m.addVar(lb=-1.5, ub=0.7, vtype=QLX.INTEGER)
    r = m.addVar(lb=-INF)
    m.addGenConstrMax(r, [x1, x2])
    m.setObjective(r)


def _min(m):
    x1 = m.addVar(lb=-2.5, ub=-0.5, vtype=QLX.INTEGER)
    x2 = m.addVar(lb=-3.9, ub=4.1, vtype=QLX.INTEGER)
    r = m.addVar(lb=-INF)
    m.addGenConstrMin(r, [x1, x2])
    m.setObjective(r, QLX.MAXIMIZE)


def _sos(m):
    # SOS1 of x1 in [0.2, 3.7] (never 0) and x2 in [-0.5, 2.9]: x2 = 0
    x1 = m.addVar(lb=0.2, ub=3.7, vtype=QLX.INTEGER)
    x2 = m.addVar(lb=-0.5, ub=2.9, vtype=QLX.INTEGER)
    m.addSOS(QLX.SOS_TYPE1, [x1, x2], [1, 2])
    m.setObjective(x1 + 2 * x2, QLX.MAXIMIZE)


def _pwl(m):
    # y = |x| - 1 around 0 with x integer in [-1.7, 1.6]: the ends are +-1
    x = m.addVar(lb=-1.7, ub=1.6, vtype=QLX.INTEGER)
    y = m.addVar(lb=-INF)
    m.addGenConstrPWL(x, y, [-2, 0, 2], [1, -1, 1])
    m.setObjective(y, QLX.MAXIMIZE)


def _semi(lb, ub, sense):
    def build(m):
        s = m.addVar(lb=lb, ub=ub, vtype=QLX.SEMIINT)
        m.setObjective(s, sense)
        m.addConstr(s <= 100)
    return build


def _one(lb, ub, vtype, sense):
    def build(m):
        x = m.addVar(lb=lb, ub=ub, vtype=vtype)
        m.setObjective(x, sense)
    return build


@pytest.mark.parametrize("build, want", [
    (lambda m: _row(m, QLX.BINARY, 0.5), 10),
    (lambda m: _row(m, QLX.INTEGER, 0.5), 10),
    (_indicator, 10),
    (_and_or("and", "a", QLX.BINARY), 1),       # a = 0, c = 1, r = 0
    (_and_or("and", "a", QLX.CONTINUOUS), 1),
    (_and_or("or", "r", QLX.BINARY), 0),        # r = 0 forces a = c = 0
    (_and_or("or", "r", QLX.CONTINUOUS), 0),
    (_max, 1),
    (_min, -1),
    (_sos, 3),
    (_pwl, 0),
    (_semi(2.5, 7.5, QLX.MAXIMIZE), 7),
    (_semi(2.5, 7.5, QLX.MINIMIZE), 0),
    (_semi(-7.5, -2.5, QLX.MINIMIZE), -7),
    (_semi(2.2, 2.8, QLX.MAXIMIZE), 0),         # no whole value in its range: only 0
    (_one(-1.0, 2.0, QLX.BINARY, QLX.MAXIMIZE), 1),
    (_one(-1.0, 2.0, QLX.BINARY, QLX.MINIMIZE), 0),
    (_one(-2.5, -0.5, QLX.INTEGER, QLX.MAXIMIZE), -1),
    (_one(-2.5, -0.5, QLX.INTEGER, QLX.MINIMIZE), -2),
    (_one(-INF, 2.5, QLX.INTEGER, QLX.MAXIMIZE), 2),
    (_one(-3.5, INF, QLX.INTEGER, QLX.MINIMIZE), -3),
    (_one(0.0, 2.9999999, QLX.INTEGER, QLX.MAXIMIZE), 3),   # within the tolerance: 3
    (_one(3.0000001, 9.0, QLX.INTEGER, QLX.MINIMIZE), 3),
    (_one(-2.9999999, 0.0, QLX.INTEGER, QLX.MINIMIZE), -3),
])
def test_cases_that_took_fractional_bounds_as_values(model, build, want):
    build(model)
    model.optimize()
    assert model.Status == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(want, abs=1e-6)


def test_a_bound_counts_as_whole_only_within_both_tolerances(model):
    # 2.9999 is within IntFeasTol 1e-3 of 3, but 3 would break the bound
    # as written by more than FeasibilityTol: the column stops at 2
    x = model.addVar(ub=2.9999, vtype=QLX.INTEGER)
    model.setObjective(x, QLX.MAXIMIZE)
    model.Params.IntFeasTol = 1e-3
    model.optimize()
    assert (model.Status, model.ObjVal) == (QLX.OPTIMAL, 2)
    # and 2.9999999 is 3, which the check of the bound as written passes
    model.Params.IntFeasTol = 1e-5
    x.UB = 2.9999999
    model.optimize()
    assert (model.Status, x.X) == (QLX.OPTIMAL, 3)
    assert model.BoundVio <= 1e-6


@pytest.mark.parametrize("vtype, lb, ub", [
    (QLX.INTEGER, 0.3, 0.7),
    (QLX.INTEGER, -1.9, -1.1),
    (QLX.BINARY, 0.2, 0.8),
    (QLX.BINARY, 1.5, 3.0),
    (QLX.BINARY, -2.0, -0.5),
])
def test_bounds_around_no_whole_value(tmp_path, vtype, lb, ub):
    log = tmp_path / "run.log"
    with rz.Env(params={"LogToConsole": 0, "LogFile": str(log)}) as env, rz.Model(env=env) as m:
        x = m.addVar(lb=lb, ub=ub, vtype=vtype, name="x")
        y = m.addVar(ub=3, name="y")
        m.addConstr(x + y >= 1, name="c")
        m.setObjective(x + y)
        m.optimize()
        assert m.Status == QLX.INFEASIBLE
        assert m.SolCount == 0 and m.ObjBound == math.inf
        # the bounds as stored, and the two of them the inconsistent subsystem
        assert (x.LB, x.UB) == (lb, ub)
        m.computeIIS()
        assert (x.IISLB, x.IISUB, y.IISUB, m.getConstrByName("c").IISConstr) == (1, 1, 0, 0)
    value = "0 or 1" if vtype == QLX.BINARY else "whole value"
    assert f"Variable 'x' can take no {value} within its bounds [{lb:g}, {ub:g}]: the model is infeasible" \
        in log.read_text()


def test_no_whole_value_is_infeasible_without_the_engine_it_would_need(model, run_on):
    # the indicator over a free column needs SCIP, which is hidden: the
    # bounds of y decide the model first
    run_on.hide("pyscipopt")
    x = model.addVar(lb=-INF)
    b = model.addVar(vtype=QLX.BINARY)
    y = model.addVar(lb=0.3, ub=0.7, vtype=QLX.INTEGER)
    model.addGenConstrIndicator(b, 1, x >= 1)
    model.setObjective(x + y + b)
    model.optimize()
    assert model.Status == QLX.INFEASIBLE
    y.UB = 1
    with pytest.raises(QuelixError, match="Indicator constraint"):
        model.optimize()


def test_a_column_made_binary_by_and_with_no_0_or_1(model):
    # a continuous operand in [0.2, 0.8]: And takes it as a binary
    a = model.addVar(lb=0.2, ub=0.8, name="a")
    c = model.addVar(vtype=QLX.BINARY)
    r = model.addVar(vtype=QLX.BINARY)
    model.addGenConstrAnd(r, [a, c])
    model.optimize()
    assert model.Status == QLX.INFEASIBLE


@pytest.mark.parametrize("suffix", ["lp", "mps"])
def test_the_users_bounds_stay_as_given(env, model, tmp_path, suffix):
    x = model.addVar(lb=-2.5, ub=3.7, vtype=QLX.INTEGER, name="x")
    b = model.addVar(ub=0.5, vtype=QLX.BINARY, name="b")
    s = model.addVar(lb=2.5, ub=7.25, vtype=QLX.SEMIINT, name="s")
    y = model.addVar(ub=10, name="y")
    model.addConstr(x + 8 * b + y + s <= 20)
    model.setObjective(x + y + b + s, QLX.MAXIMIZE)
    model.optimize()
    assert model.Status == QLX.OPTIMAL
    assert (x.X, b.X) == (3, 0) and model.ObjVal == pytest.approx(20)
    assert [(v.LB, v.UB) for v in (x, b, s)] == [(-2.5, 3.7), (0, 0.5), (2.5, 7.25)]
    path = tmp_path / f"m.{suffix}"
    model.write(str(path))
    with rz.read(str(path), env=env) as again:
        got = {v.VarName: (v.LB, v.UB) for v in again.getVars()}
    assert got["x"] == (-2.5, 3.7) and got["b"] == (0, 0.5) and got["s"] == (2.5, 7.25)
