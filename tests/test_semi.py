"""Semi-continuous and semi-integer variables (x = 0 or lb <= x <= ub) whose
bounds HiGHS cannot take, and any in a model that SCIP solves: the result is
the user's model's, checked against a closed-form optimum and against the
same model written by hand with a binary."""
import pytest

import razidezu as rz
from razidezu import QLX, QuelixError


def _scip_or_skip():
    pytest.importorskip("pyscipopt")


def _distance_model(m, vtype, lb, ub, target, squared, by_hand=False):
    """min y (or y^2, which sends the model to SCIP) with y >= |x - target|
    and x semi on [lb, ub]; by hand: x on the interval widened to 0 and a
    binary z with lb z <= x <= ub z."""
    if by_hand:
        x = m.addVar(lb=min(lb, 0), ub=max(ub, 0), vtype="I" if vtype == "N" else "C", name="x")
        z = m.addVar(vtype="B", name="z")
        m.addConstr(x <= ub * z)
        m.addConstr(x >= lb * z)
    else:
        x = m.addVar(lb=lb, ub=ub, vtype=vtype, name="x")
    y = m.addVar(name="y")
    m.addConstr(y >= x - target)
    m.addConstr(y >= target - x)
    m.setObjective(y * y if squared else y)
    return x, y


# (vtype, lb, ub, target, x at the optimum)
CASES = [
    ("S", -5, -2, -1.5, -2),          # a negative lower bound: 0.5 away
    ("S", -5, -2, -0.8, 0),           # ... where zero is nearer
    ("N", -5, -2, -2.6, -3),          # semi-integer, integral in its interval
    ("S", -3, 4, -1, -1),             # zero inside [lb, ub]: no restriction
    ("S", 2e5, 3e5, 1.2e5, 2e5),      # an upper bound above 1e5
    ("S", 2, 5, 1.2, 2),              # within HiGHS's own semi bounds
    ("N", 2, 5, 0.7, 0),
]


@pytest.mark.parametrize("squared", [False, True], ids=["HiGHS", "SCIP"])
@pytest.mark.parametrize("vtype, lb, ub, target, want", CASES)
def test_semi_variable_optimum(env, vtype, lb, ub, target, want, squared):
    if squared:
        _scip_or_skip()
    dist = abs(want - target)
    with rz.Model(env=env) as m, rz.Model(env=env) as hand:
        x, y = _distance_model(m, vtype, lb, ub, target, squared)
        m.optimize()
        assert m.Status == QLX.OPTIMAL
        assert x.X == pytest.approx(want, abs=1e-6 * max(1, abs(want)))
        assert m.ObjVal == pytest.approx(dist ** 2 if squared else dist, rel=1e-6, abs=1e-6)
        # Nothing of the formulation shows.
        assert (m.NumVars, m.NumConstrs, m.NumBinVars) == (2, 2, 0)
        assert [v.VarName for v in m.getVars()] == ["x", "y"]
        assert m.getAttr("X", m.getVars()) == [x.X, y.X]
        assert m.BoundVio <= 1e-6 and m.IntVio <= 1e-6
        for k in range(m.SolCount):
            m.Params.SolutionNumber = k
            assert x.Xn == 0 or lb - 1e-6 <= x.Xn <= ub + 1e-6

        hx, _ = _distance_model(hand, vtype, lb, ub, target, squared, by_hand=True)
        hand.optimize()
        assert hand.ObjVal == pytest.approx(m.ObjVal, rel=1e-6, abs=1e-6)
        assert hx.X == pytest.approx(x.X, abs=1e-6 * max(1, abs(want)))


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


@pytest.mark.parametrize("squared", [False, True], ids=["HiGHS", "SCIP"])
def test_start_on_a_semi_variable(env, squared):
    """A start x = -2 (the binary completed from it) is the first solution:
    with SolutionLimit 1 it is the result."""
    if squared:
        _scip_or_skip()
    with rz.Model(env=env) as m:
        x, y = _distance_model(m, "S", -5, -2, -4.5, squared)
        x.Start, y.Start = -2, 2.5
        m.Params.SolutionLimit = 1
        m.optimize()
        assert m.SolCount == 1
        assert (x.X, y.X) == (pytest.approx(-2), pytest.approx(2.5))


@pytest.mark.parametrize("vtype, lb, ub, text", [
    ("S", 1, QLX.INFINITY, "semi-continuous variable 'x' with an infinite upper bound"),
    ("N", -QLX.INFINITY, -1, "semi-integer variable 'x' with an infinite lower bound"),
])
def test_semi_variable_without_finite_bounds_is_refused(model, vtype, lb, ub, text):
    x = model.addVar(lb=lb, ub=ub, vtype=vtype, name="x")
    model.setObjective(x)
    with pytest.raises(QuelixError) as err:
        model.optimize()
    assert (err.value.errno, err.value.message) == (10024, "Not supported: " + text)
    assert model.Status == QLX.LOADED
