"""Matrix variables and constraints that hold elements of two models.

Nothing refuses such a handle when it is made, but its attribute reads and
writes refuse it with "Variable not in model" (or "Constraint not in model"),
as Model.getAttr and Model.setAttr refuse such lists, and change nothing:
positions are never looked up in the wrong model."""
import numpy as np
import pytest

import razidezu as rz


@pytest.fixture
def two_models(env):
    m1, m2 = rz.Model(env=env), rz.Model(env=env)
    a, b = m1.addVar(lb=1, ub=10, name="a"), m1.addVar(lb=2, ub=20, name="b")
    c, d = m2.addVar(lb=7, ub=70, name="c"), m2.addVar(lb=8, ub=80, name="d")
    m1.update(), m2.update()
    yield (m1, a, b), (m2, c, d)
    m1.dispose(), m2.dispose()


def test_reading_attributes_of_variables_of_two_models_is_refused(two_models):
    (_, a, _), (_, _, d) = two_models
    mv = rz.MVar.fromlist([a, d])
    # Today: [1.0, 2.0] and ['a', 'b'], the values of a and of b (d's position in m1).
    for attr in ("LB", "VarName"):
        with pytest.raises(rz.QuelixError) as info:
            mv.getAttr(attr)
        assert info.value.errno == rz.QLX.ERROR_NOT_IN_MODEL


def test_writing_attributes_of_variables_of_two_models_changes_nothing(two_models):
    (_, a, b), (_, c, d) = two_models
    mv = rz.MVar.fromlist([a, d])
    # Today: b's upper bound becomes 6, d's stays 80.
    with pytest.raises(rz.QuelixError) as info:
        mv.setAttr("UB", [5.0, 6.0])
    assert info.value.errno == rz.QLX.ERROR_NOT_IN_MODEL
    assert [v.UB for v in (a, b, c, d)] == [10.0, 20.0, 70.0, 80.0]


def test_constraints_of_two_models_are_refused(two_models):
    (m1, a, b), (m2, c, d) = two_models
    r1 = m1.addConstr(a + b <= 1, name="r1")
    m1.addConstr(a <= 5, name="r1b")
    r2 = m2.addConstr(c + d <= 2, name="r2")
    m2.addConstr(c <= 3, name="r2b")
    m1.update(), m2.update()
    arr = np.empty(2, dtype=object)
    arr[0], arr[1] = r1, r2
    mc = rz.MConstr(arr)
    # Today: [1.0, 5.0], the right-hand sides of r1 and r1b.
    with pytest.raises(rz.QuelixError) as info:
        mc.getAttr("RHS")
    assert info.value.errno == rz.QLX.ERROR_NOT_IN_MODEL
