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


# Linear objectives (HiGHS's MIP): an optimum, an infeasible model, and
# models whose integer columns pass 2^31, where HiGHS's MIP ran on past its
# time limit and interrupts before the columns were moved near zero.
@pytest.mark.parametrize("seed", [1003, 1015, 1022, 1002, 1024, 1017, 1097, 7])
def test_linear_against_enumeration(qoco, seed):
    m, spec, cols, want = solved(seed, quad=False)
    with m:
        assert L.judge(m, spec, cols, want) is None
        # Every model of these is answered, not only never answered wrong.
        assert m.Status == (QLX.OPTIMAL if want else QLX.INFEASIBLE)


# Quadratic objectives (the branch-and-bound engine for them): never an
# optimum at a point that breaks a row (SCIP's point broke an equality row
# of side 5.5e11 by 4, within its tolerance relative to the side).
@pytest.mark.parametrize("seed", [2043, 2004, 2010, 5, 11])
def test_quadratic_never_wrong(qoco, seed):
    m, spec, cols, want = solved(seed, quad=True)
    with m:
        assert L.judge(m, spec, cols, want) is None
        if m.Status != QLX.OPTIMAL and m.SolCount:
            assert m.Status in (QLX.SUBOPTIMAL, QLX.NUMERIC)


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
