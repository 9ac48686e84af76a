"""Integer columns far from zero (1e6 to 1e12) between fractional bounds,
tied to small continuous columns by equality rows of sides as large: the
answer is judged in exact arithmetic against enumeration
(large_integer_models.py), and the answer check judges a row's or bound's
break absolutely, with only the rounding the point's own terms allow."""
import random

import pytest

import razidezu as rz
from razidezu import QLX

import large_integer_models as L
from model_helpers import hide_library, user_check


@pytest.fixture(params=["loaded", "hidden"])
def qoco(request):
    hide_library("qoco", request.param == "hidden")
    yield request.param
    hide_library("qoco", False)


def solved(seed, quad):
    spec = L.random_model(random.Random(seed), quad=quad)
    want = L.enumerated(spec)
    m = rz.Model()
    m.Params.OutputFlag = 0
    cols = L.build(m, spec)
    m.Params.MIPGap = 0
    m.optimize()
    return m, spec, cols, want


# Linear objectives go to HiGHS's MIP, quadratic ones to SCIP. Among the
# seeds: models whose integer columns pass 2^31, where HiGHS's MIP ran on
# past its time limit and interrupts (1003, 1015, 1022); answers that broke
# rows by up to 67 (1002, 1024) or called a feasible model infeasible
# (1017); SCIP's optimum at a point breaking an equality row of side 5.5e11
# by 4 (2043), its optimum cut off (10211), its relaxation refused (10038).
@pytest.mark.parametrize("quad, seed", [(False, s) for s in (1003, 1015, 1022, 1002, 1024, 1017, 1097, 7)] +
                         [(True, s) for s in (2043, 2004, 10211, 10038, 5)])
def test_against_enumeration(qoco, quad, seed):
    m, spec, cols, want = solved(seed, quad)
    with m:
        assert L.judge(m, spec, cols, want) is None
        # Every model of these is answered, not only never answered wrong.
        assert m.Status == (QLX.OPTIMAL if want else QLX.INFEASIBLE)


def test_breaks_judged_absolutely():
    """A break of 0.5 of an equality row of side 8e9 fails the check, as do
    integer columns of 1e9 and 1e12 outside fractional bounds by 0.3; the
    rounding the terms allow (a few units in the last place) passes."""
    with rz.Model() as m:
        x = m.addVar(lb=1e9 - 0.3, ub=1e9 + 4.3, vtype=QLX.INTEGER)
        z = m.addVar(lb=1e12 + 0.3, ub=1e12 + 4.3, vtype=QLX.INTEGER)
        y = m.addVar(lb=-10, ub=10)
        m.addConstr(8 * x + y == 8e9 + 2.5)
        m.setObjective(y)
        assert user_check(m, [1e9, 1e12 + 1, 2.5], [2.5])[0] <= 1
        assert user_check(m, [1e9, 1e12 + 1, 3.0], [3.0])[0] > 1
        assert user_check(m, [1e9, 1e12 + 1, 2.5 + 1e-5], [2.5 + 1e-5])[0] > 1
        assert user_check(m, [1e9, 1e12 + 1, 2.5 + 5e-7], [2.5 + 5e-7])[0] <= 1
        # Bounds: the whole values just outside them.
        assert user_check(m, [1e9 + 5, 1e12 + 1, -37.5], [-37.5])[0] > 1
        assert user_check(m, [1e9, 1e12, 2.5], [2.5])[0] > 1
