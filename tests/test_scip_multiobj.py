"""Several objectives with quadratic parts (a quadratic objective 0, or
quadratic constraints): every pass is solved by SCIP; the levels and their
tolerances are kept as for linear models."""
import math

import pytest

import razidezu as rz
from razidezu import QLX, QuelixError
from model_helpers import objn

pytest.importorskip("pyscipopt")

CB = QLX.Callback


def _line_and_slope(m, quadratic_first, integer=False):
    """Objective 0 is (x + y - 2)^2 (its optimum: the line x + y = 2),
    objective 1 is x - y, on [0, 3]^2."""
    vt = "I" if integer else "C"
    x, y = m.addVar(ub=3, vtype=vt, name="x"), m.addVar(ub=3, vtype=vt, name="y")
    m.setObjective((x + y - 2) * (x + y - 2))
    m.setObjectiveN(x - y, 1, priority=1)
    m.Params.ObjNumber = 0
    m.ObjNPriority = 2 if quadratic_first else 0
    m.ObjNAbsTol = 0
    return x, y


@pytest.mark.parametrize("quadratic_first, integer, want_x, want_objs", [
    (True, False, (0, 2), (0, -2)),     # on the line, then the lowest x - y
    (True, True, (0, 2), (0, -2)),
    (False, False, (0, 3), (1, -3)),    # x - y first: the corner (0, 3)
])
def test_quadratic_objective_among_several(model, quadratic_first, integer, want_x, want_objs):
    x, y = _line_and_slope(model, quadratic_first, integer)
    model.optimize()
    assert model.Status == QLX.OPTIMAL
    # Keeping (x + y - 2)^2 within the feasibility tolerance of its optimum
    # keeps x + y within its square root of the line.
    assert (x.X, y.X) == (pytest.approx(want_x[0], abs=2e-3), pytest.approx(want_x[1], abs=2e-3))
    got = [objn(model, o, "ObjNVal") for o in range(2)]
    assert got == [pytest.approx(v, abs=2e-3) for v in want_objs]
    assert model.ObjVal == pytest.approx(want_objs[0], abs=1e-5)
    assert model.NumVars == 2 and model.SolCount == 1


def test_quadratic_constraints_with_several_objectives(model):
    """On the disc x^2 + y^2 <= 4 with y <= 1: max y first (a chord of
    optima), then max x along it: sqrt(3). The MULTIOBJ callback sees both
    passes."""
    x, y = model.addVar(lb=-3, ub=3, name="x"), model.addVar(lb=-3, ub=1, name="y")
    model.addConstr(x * x + y * y <= 4)
    model.ModelSense = QLX.MAXIMIZE
    model.setObjectiveN(y, 0, priority=2)
    model.setObjectiveN(x, 1, priority=1)
    passes = []

    def cb(m, where):
        if where == CB.MULTIOBJ:
            passes.append((m.cbGet(CB.MULTIOBJ_OBJCNT), m.cbGetSolution(x)))
    model.optimize(cb)
    assert model.Status == QLX.OPTIMAL
    assert (x.X, y.X) == (pytest.approx(math.sqrt(3), abs=1e-4), pytest.approx(1, abs=1e-5))
    assert [p[0] for p in passes] == [1, 2]
    assert passes[1][1] == pytest.approx(math.sqrt(3), abs=1e-4)


def test_blended_quadratic_level(model):
    """One level: (x + y - 2)^2 + 0.5 (x - y), blended by weight 0.5 on the
    second; on [0, 3]^2 the blend's minimum is at x = 0, y = 2.25 (value
    0.0625 - 1.125)."""
    x, y = model.addVar(ub=3), model.addVar(ub=3)
    model.setObjective((x + y - 2) * (x + y - 2))
    model.setObjectiveN(x - y, 1, priority=0, weight=0.5)
    model.optimize()
    assert (x.X, y.X) == (pytest.approx(0, abs=1e-4), pytest.approx(2.25, abs=1e-4))


def test_negative_weight_makes_the_quadratic_part_non_convex(model):
    x, y = _line_and_slope(model, True)
    model.ObjNWeight = -1
    with pytest.raises(QuelixError) as err:
        model.optimize()
    assert err.value.errno == QLX.ERROR_Q_NOT_PSD
    model.Params.NonConvex = 2
    model.optimize()  # max (x + y - 2)^2 on [0, 3]^2: 16 at (3, 3)
    assert (x.X, y.X) == (pytest.approx(3, abs=1e-5), pytest.approx(3, abs=1e-5))


def test_lazy_constraint_of_one_pass_holds_in_the_next(env, keep_modelmap):
    """x <= 1.5 is added once, at the first candidate that breaks it (in the
    first pass, max x); the second pass (max y + 0.001 x, the first level
    loosely kept) must still respect it: x = 1.5, y = 1 on the disc."""
    with rz.Model(env=env) as m:
        x, y = m.addVar(lb=-3, ub=3), m.addVar(lb=-3, ub=1)
        m.addConstr(x * x + y * y <= 4)
        m.ModelSense = QLX.MAXIMIZE
        m.setObjectiveN(x, 0, priority=2, abstol=10)
        m.setObjectiveN(y + 0.001 * x, 1, priority=1)
        m.Params.LazyConstraints = 1
        added, later = [], []

        def cb(model, where):
            if where != CB.MIPSOL:
                return
            if added:
                later.append(model.cbGetSolution(x))
            elif model.cbGetSolution(x) > 1.5 + 1e-6:
                model.cbLazy(x <= 1.5)
                added.append(model.cbGetSolution(x))
        m.optimize(cb)
        assert m.Status == QLX.OPTIMAL and added
        # The solver has the row from then on: no later candidate breaks it.
        assert later and max(later) <= 1.5 + 1e-6
        assert (x.X, y.X) == (pytest.approx(1.5, abs=1e-5), pytest.approx(1, abs=1e-5))


def test_stop_one_objective_ends_its_scip_pass(env, keep_modelmap):
    """cbStopOneMultiObj at the first incumbent (0, 0) of max y ends that
    pass there; y >= 0 - 0.5 is kept and max x then reaches 2."""
    with rz.Model(env=env) as m:
        x, y = m.addVar(lb=-3, ub=3), m.addVar(lb=-3, ub=1)
        m.addConstr(x * x + y * y <= 4)
        m.ModelSense = QLX.MAXIMIZE
        m.setObjectiveN(y, 0, priority=2, abstol=0.5)
        m.setObjectiveN(x, 1, priority=1)
        passes = []

        def cb(model, where):
            if where == CB.MIPSOL and not passes:
                model.cbStopOneMultiObj(0)
            elif where == CB.MULTIOBJ:
                passes.append(model.cbGetSolution(y))
        m.optimize(cb)
        assert m.Status == QLX.OPTIMAL and len(passes) == 2
        assert passes[0] < 1 - 0.5  # the first pass did not reach its optimum
        assert x.X == pytest.approx(math.sqrt(4 - y.X ** 2), abs=1e-5) and y.X >= passes[0] - 0.5 - 1e-6
