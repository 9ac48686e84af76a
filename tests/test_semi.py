"""Semi-continuous and semi-integer variables (x = 0 or lb <= x <= ub) whose
bounds HiGHS cannot take, those with an infinite bound, and any in a model
that SCIP solves: the result is the user's model's, checked against a
closed-form optimum and against the same model written by hand with a
binary (linked by indicators where a bound is infinite)."""
import pytest

import razidezu as rz
from razidezu import QLX

from model_helpers import output_without_scip


def _scip_or_skip():
    pytest.importorskip("pyscipopt")


INF = QLX.INFINITY


def _infinite(v):
    return abs(v) >= INF


def _semi_var(m, vtype, lb, ub, by_hand=False):
    """x semi on [lb, ub]; by hand: x on the interval widened to 0 (enough
    where the interval holds 0) and a binary z with lb z <= x <= ub z, or, where a bound is infinite, with
    indicators z = 0 -> x = 0 and z = 1 -> x on the interval's finite side."""
    if not by_hand:
        return m.addVar(lb=lb, ub=ub, vtype=vtype, name="x")
    x = m.addVar(lb=min(lb, 0), ub=max(ub, 0), vtype="I" if vtype == "N" else "C", name="x")
    if lb <= 0 <= ub:
        return x
    z = m.addVar(vtype="B", name="z")
    if _infinite(lb) or _infinite(ub):
        m.addGenConstrIndicator(z, False, x == 0)
        m.addGenConstrIndicator(z, True, x <= ub if _infinite(lb) else x >= lb)
    else:
        m.addConstr(x <= ub * z)
        m.addConstr(x >= lb * z)
    return x


def _distance_model(m, vtype, lb, ub, target, squared, by_hand=False):
    """min y (or y^2, which sends the model to SCIP) with y >= |x - target|
    and x semi on [lb, ub]."""
    x = _semi_var(m, vtype, lb, ub, by_hand)
    y = m.addVar(name="y")
    m.addConstr(y >= x - target)
    m.addConstr(y >= target - x)
    m.setObjective(y * y if squared else y)
    return x


def _kink_model(m, vtype, lb, ub, c, by_hand=False):
    """max u - 2 max(0, u - c) with u = x on an interval above zero, u = -x
    below: u grows up to c and is penalised beyond."""
    x = _semi_var(m, vtype, lb, ub, by_hand)
    u = x if lb > 0 else -x
    y = m.addVar(name="y")
    m.addConstr(y >= u - c)
    m.setObjective(u - 2 * y, QLX.MAXIMIZE)
    return x


def _check_semi_solve(env, build, lb, ub, want, objval):
    """Solves build(model) and the same model by hand: x and ObjVal are the
    closed-form ones and nothing of the formulation shows."""
    with rz.Model(env=env) as m, rz.Model(env=env) as hand:
        x = build(m)
        m.update()
        counts = (m.NumVars, m.NumConstrs, m.NumBinVars, m.NumGenConstrs)
        names = [v.VarName for v in m.getVars()]
        m.optimize()
        assert m.Status == QLX.OPTIMAL
        assert x.X == pytest.approx(want, abs=1e-6 * max(1, abs(want)))
        assert m.ObjVal == pytest.approx(objval, rel=1e-6, abs=1e-6)
        assert (m.NumVars, m.NumConstrs, m.NumBinVars, m.NumGenConstrs) == counts
        assert [v.VarName for v in m.getVars()] == names
        assert m.getAttr("X", m.getVars()) == [v.X for v in m.getVars()]
        assert m.BoundVio <= 1e-6 and m.IntVio <= 1e-6
        for k in range(m.SolCount):
            m.Params.SolutionNumber = k
            assert x.Xn == 0 or lb - 1e-6 <= x.Xn <= ub + 1e-6

        hx = build(hand, by_hand=True)
        hand.optimize()
        assert hand.ObjVal == pytest.approx(m.ObjVal, rel=1e-6, abs=1e-6)
        assert hx.X == pytest.approx(x.X, abs=1e-6 * max(1, abs(want)))


def _needs_scip(lb, ub, squared=False):
    """SCIP solves quadratic objectives here and semi variables whose
    interval excludes zero and has an infinite side."""
    if squared or ((lb > 0 or ub < 0) and (_infinite(lb) or _infinite(ub))):
        _scip_or_skip()


# (vtype, lb, ub, target, x at the optimum)
CASES = [
    ("S", -5, -2, -1.5, -2),          # a negative lower bound: 0.5 away
    ("S", -5, -2, -0.8, 0),           # ... where zero is nearer
    ("N", -5, -2, -2.6, -3),          # semi-integer, integral in its interval
    ("S", -3, 4, -1, -1),             # zero inside [lb, ub]: no restriction
    ("S", 2e5, 3e5, 1.2e5, 2e5),      # an upper bound above 1e5
    ("S", 2, 5, 1.2, 2),              # within HiGHS's own semi bounds
    ("N", 2, 5, 0.7, 0),
    ("S", 2, INF, 0.8, 0),            # an infinite upper bound, zero nearer
    ("S", 2, INF, 7.3, 7.3),          # ... the optimum above lb
    ("N", 2, INF, 7.3, 7),
    ("S", -INF, -2, -6.5, -6.5),      # an infinite lower bound
    ("N", -INF, -2, -0.9, 0),
    ("S", -INF, 3, -7, -7),           # infinite, zero inside: no restriction
    ("S", -INF, INF, 7.5, 7.5),
]


@pytest.mark.parametrize("squared", [False, True], ids=["linear", "squared"])
@pytest.mark.parametrize("vtype, lb, ub, target, want", CASES)
def test_semi_variable_optimum(env, vtype, lb, ub, target, want, squared):
    _needs_scip(lb, ub, squared)
    dist = abs(want - target)
    _check_semi_solve(env, lambda m, by_hand=False: _distance_model(m, vtype, lb, ub, target, squared, by_hand),
                      lb, ub, want, dist ** 2 if squared else dist)


# (vtype, lb, ub, c, x at the optimum): the interval on the side of u > 0
KINK_CASES = [
    ("S", 3, INF, 5.5, 5.5),          # up to the kink, above lb
    ("S", 3, INF, 2, 3),              # the kink below lb: lb still gains (2c - lb > 0)
    ("S", 3, INF, 1, 0),              # ... or loses, and zero wins
    ("N", 3, INF, 5.4, 5),            # semi-integer: 5 beats 6 (4.8)
    ("S", -INF, -3, 5.5, -5.5),       # an infinite lower bound
    ("N", -INF, -3, 1.2, 0),
    ("S", 3, 8, 5.5, 5.5),            # finite bounds
]


@pytest.mark.parametrize("vtype, lb, ub, c, want", KINK_CASES)
def test_semi_variable_maximised(env, vtype, lb, ub, c, want):
    _needs_scip(lb, ub)
    u = abs(want)
    _check_semi_solve(env, lambda m, by_hand=False: _kink_model(m, vtype, lb, ub, c, by_hand),
                      lb, ub, want, u - 2 * max(0, u - c))


def test_semi_variable_in_a_model_with_quadratic_constraints(model):
    """max x with x^2 <= 10 (a model for SCIP) and x semi on [4, 9]: no x in
    the interval fits, so x = 0; on [2, 9] x reaches sqrt(10)."""
    _scip_or_skip()
    x = model.addVar(lb=4, ub=9, vtype="S", name="x")
    model.addConstr(x * x <= 10)
    model.setObjective(x, QLX.MAXIMIZE)
    model.optimize()
    assert (model.Status, x.X) == (QLX.OPTIMAL, pytest.approx(0, abs=1e-6))
    x.LB = 2
    model.optimize()
    assert x.X == pytest.approx(10 ** 0.5, abs=1e-5)
    assert model.NumVars == 1


@pytest.mark.parametrize("lb, ub, squared", [(-5, -2, False), (-5, -2, True), (2, INF, False)])
def test_start_on_a_semi_variable(env, lb, ub, squared):
    """A start at the interval's end nearest zero (the binary completed from
    it) is the first solution: with SolutionLimit 1 it is the result."""
    _needs_scip(lb, ub, squared)
    end, target = (ub, -4.5) if ub < 0 else (lb, 4.5)
    with rz.Model(env=env) as m:
        x = _distance_model(m, "S", lb, ub, target, squared)
        y = m.getVarByName("y")
        x.Start, y.Start = end, 2.5
        m.Params.SolutionLimit = 1
        m.optimize()
        assert m.SolCount == 1
        assert (x.X, y.X) == (pytest.approx(end), pytest.approx(2.5))


def test_semi_variable_without_a_finite_big_m_needs_scip(tmp_path):
    """Without SCIP (RAZIDEZU_SCIP_LIBRARY empty) a semi variable whose
    interval excludes zero and has an infinite side is refused and the model
    keeps no results; one whose interval holds zero still solves."""
    lines = output_without_scip(tmp_path, """
        import razidezu as rz
        env = rz.Env(params={"OutputFlag": 0})
        inf = rz.QLX.INFINITY
        for vtype, lb, ub in (("S", 1, inf), ("N", -inf, -1), ("S", -inf, 3)):
            m = rz.Model(env=env)
            x = m.addVar(lb=lb, ub=ub, vtype=vtype, name="x")
            m.addConstr(x >= -4)
            m.setObjective(x - 2)
            try:
                m.optimize()
                print(m.Status, m.ObjVal)
            except rz.QuelixError as e:
                print(m.Status, e.errno, e.message)
    """)
    refusal = (f"{QLX.LOADED} 10024 Not supported: the model has semi-continuous or semi-integer variables "
               "with an infinite bound; solving it needs SCIP from the pyscipopt package, which cannot be loaded (")
    assert lines[0].startswith(refusal) and lines[1].startswith(refusal)
    assert lines[2] == f"{QLX.OPTIMAL} -6.0"
