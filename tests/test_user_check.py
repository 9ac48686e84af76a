"""The answer check on the model as the user wrote it: at a given point,
each kind of element the user adds is judged in its own terms, within its
tolerance; a point that breaks one by a clear amount is named with the
element and the amount (the words the log gives when an answer is
refused), one that holds within the tolerance passes."""
import math

import pytest

import razidezu as rz
from razidezu import QLX

from model_helpers import user_check

INF = QLX.INFINITY


def _vars(m, spec):
    """Columns by name from (name, lb, ub, vtype)."""
    return {n: m.addVar(lb=lb, ub=ub, vtype=t, name=n) for n, lb, ub, t in spec}


def bound(m):
    _vars(m, [("x", 0, 2, "C")])


def integer(m):
    _vars(m, [("x", -5, 5, "I")])


def semicont(m):
    _vars(m, [("x", 2, 5, "S")])


def semiint(m):
    _vars(m, [("x", 2, 5, "N")])


def row(m):
    v = _vars(m, [("x", -INF, INF, "C"), ("y", -INF, INF, "C")])
    m.addConstr(v["x"] + 2 * v["y"] <= 3, name="cap")


def qrow(m):
    v = _vars(m, [("x", -INF, INF, "C"), ("y", -INF, INF, "C")])
    m.addQConstr(v["x"] * v["x"] + v["y"] * v["y"] <= 4, name="disc")


def sos1(m):
    v = _vars(m, [(n, 0, 5, "C") for n in "abc"])
    m.addSOS(1, [v["a"], v["b"], v["c"]], [1, 2, 3])


def sos2(m):
    v = _vars(m, [(n, 0, 5, "C") for n in "abc"])
    m.addSOS(2, [v["a"], v["b"], v["c"]], [1, 3, 2])  # neighbours in weight order: a-c, c-b


def gmax(m):
    v = _vars(m, [("x", -9, 9, "C"), ("y", -9, 9, "C"), ("r", -INF, INF, "C")])
    m.addGenConstrMax(v["r"], [v["x"], v["y"]], 1.0, name="top")


def gmin(m):
    v = _vars(m, [("x", -9, 9, "C"), ("y", -9, 9, "C"), ("r", -INF, INF, "C")])
    m.addGenConstrMin(v["r"], [v["x"], v["y"]], name="low")


def gabs(m):
    v = _vars(m, [("x", -9, 9, "C"), ("r", -INF, INF, "C")])
    m.addGenConstrAbs(v["r"], v["x"], name="size")


def gand(m):
    v = _vars(m, [("a", 0, 1, "B"), ("b", 0, 1, "B"), ("r", 0, 1, "B")])
    m.addGenConstrAnd(v["r"], [v["a"], v["b"]], name="both")


def gor(m):
    v = _vars(m, [("a", 0, 1, "B"), ("b", 0, 1, "B"), ("r", 0, 1, "B")])
    m.addGenConstrOr(v["r"], [v["a"], v["b"]], name="either")


def norm(which):
    def build(m):
        v = _vars(m, [("x", -9, 9, "C"), ("y", -9, 9, "C"), ("r", -INF, INF, "C")])
        m.addGenConstrNorm(v["r"], [v["x"], v["y"]], which, name="len")
    build.__name__ = f"norm{which}"
    return build


def indicator(m):
    v = _vars(m, [("b", 0, 1, "B"), ("x", -9, 9, "C"), ("y", -9, 9, "C")])
    m.addGenConstrIndicator(v["b"], 1, v["x"] + v["y"] <= 2, name="gate")


def pwl(m):
    v = _vars(m, [("x", -9, 9, "C"), ("y", -INF, INF, "C")])
    m.addGenConstrPWL(v["x"], v["y"], [0, 1, 1, 2], [0, 2, 5, 3], name="curve")  # a jump at 1


def poly(m):
    v = _vars(m, [("x", -2, 2, "C"), ("y", -INF, INF, "C")])
    m.addGenConstrPoly(v["x"], v["y"], [1, 0, -1], name="cup", options="FuncPieceError=1e-4 FuncPieces=-1")


def gexp(m):
    v = _vars(m, [("x", -2, 2, "C"), ("y", -INF, INF, "C")])
    m.addGenConstrExp(v["x"], v["y"], name="grow", options="FuncPieceError=1e-4 FuncPieces=-1")


def glog(m):
    v = _vars(m, [("x", -1, 5, "C"), ("y", -INF, INF, "C")])
    m.addGenConstrLog(v["x"], v["y"], name="ln")


def gsin(m):
    v = _vars(m, [("x", -4, 4, "C"), ("y", -INF, INF, "C")])
    m.addGenConstrSin(v["x"], v["y"], name="wave")


def obj_lin(m):
    v = _vars(m, [("x", -9, 9, "C"), ("y", -9, 9, "C")])
    m.setObjective(2 * v["x"] - v["y"] + 1 + v["x"] * v["x"])


def obj_pwl(m):
    v = _vars(m, [("x", -9, 9, "C")])
    m.setPWLObj(v["x"], [0, 1, 2], [0, 3, 4])


def obj_multi(m):
    v = _vars(m, [("x", -9, 9, "C"), ("y", -9, 9, "C")])
    m.setObjectiveN(v["x"] + v["y"], 0, priority=1)
    m.setObjectiveN(v["x"] - 3 * v["y"], 1, priority=0)


# (model, point, objective values, breaks it, words the breach names)
CASES = [
    (bound, {"x": 2 + 1e-6}, [0], False, ""),
    (bound, {"x": 2.01}, [0], True, "variable 'x' is 0.01 above its upper bound 2"),
    (integer, {"x": -3 + 9e-6}, [0], False, ""),
    (integer, {"x": 1.3}, [0], True, "variable 'x' is 0.3 from a whole value"),
    (semicont, {"x": 1e-7}, [0], False, ""),
    (semicont, {"x": 3.5}, [0], False, ""),
    (semicont, {"x": 1}, [0], True, "below its lower bound 2 (and not 0)"),
    (semiint, {"x": 2.5}, [0], True, "from a whole value"),
    (row, {"x": 1, "y": 1 + 5e-7}, [0], False, ""),
    (row, {"x": 1, "y": 1.5}, [0], True, "constraint 'cap' is broken by 1"),
    (qrow, {"x": 2, "y": 0}, [0], False, ""),
    (qrow, {"x": 2, "y": 1}, [0], True, "quadratic constraint 'disc' is broken by 1"),
    (sos1, {"b": 4}, [0], False, ""),
    (sos1, {"a": 1, "c": 0.5}, [0], True, "SOS1 constraint 0 has variable 'c' at 0.5"),
    (sos2, {"a": 1, "c": 2}, [0], False, ""),
    (sos2, {"a": 1, "b": 0.25}, [0], True, "SOS2 constraint 0 has variable 'b' at 0.25"),
    (gmax, {"x": -3, "y": 0.5, "r": 1}, [0], False, ""),
    (gmax, {"x": 4, "y": 2, "r": 2}, [0], True, "Max constraint 'top' is broken by 2"),
    (gmin, {"x": 4, "y": 2, "r": 2 + 1e-6}, [0], False, ""),
    (gmin, {"x": 4, "y": 2, "r": 4}, [0], True, "Min constraint 'low' is broken by 2"),
    (gabs, {"x": -3, "r": 3}, [0], False, ""),
    (gabs, {"x": -3, "r": -3}, [0], True, "Abs constraint 'size' is broken by 6"),
    (gand, {"a": 1, "b": 1, "r": 1}, [0], False, ""),
    (gand, {"a": 1, "b": 0, "r": 1}, [0], True, "And constraint 'both' is broken"),
    (gand, {"a": 0.9, "b": 1, "r": 1}, [0], True, "variable 'a' is 0.1 from a whole value"),
    (gor, {"a": 0, "b": 0, "r": 1}, [0], True, "Or constraint 'either' is broken"),
    (norm(0), {"x": 3, "r": 1}, [0], False, ""),
    (norm(0), {"x": 3, "y": -1, "r": 1}, [0], True, "Norm constraint 'len' is broken by 1"),
    (norm(0), {"x": 3, "y": 5e-5, "r": 1}, [0], False, ""),  # y between the zone and the tolerance
    (norm(0), {"x": 3, "y": 5e-5, "r": 1.5}, [0], True, "Norm constraint 'len': its count variable 'r' is 1.5"),
    (norm(1), {"x": 3, "y": -1, "r": 4}, [0], False, ""),
    (norm(1), {"x": 3, "y": -1, "r": 2}, [0], True, "Norm constraint 'len' is broken by 2"),
    (norm(2), {"x": 3, "y": -4, "r": 5}, [0], False, ""),
    (norm(2), {"x": -1.93, "y": 4, "r": 1.93}, [0], True, "Norm constraint 'len' is broken by 2.51"),
    (norm(INF), {"x": 3, "y": -4, "r": 4}, [0], False, ""),
    (norm(INF), {"x": 3, "y": -4, "r": 3}, [0], True, "Norm constraint 'len' is broken by 1"),
    (indicator, {"b": 0, "x": 5, "y": 5}, [0], False, ""),
    (indicator, {"b": 1, "x": 1, "y": 1}, [0], False, ""),
    (indicator, {"b": 1, "x": 5, "y": 5}, [0], True, "Indicator constraint 'gate' is broken by 8"),
    (indicator, {"b": 0.4, "x": 0, "y": 0}, [0], True, "variable 'b' is 0.4 from a whole value"),
    (pwl, {"x": 0.5, "y": 1}, [0], False, ""),
    (pwl, {"x": 1, "y": 5}, [0], False, ""),       # either side of the jump
    (pwl, {"x": 3, "y": 1}, [0], False, ""),       # the last piece extended
    (pwl, {"x": 1, "y": 3.5}, [0], True, "PWL constraint 'curve' is broken by 1.5"),
    (poly, {"x": 1.5, "y": 1.5 ** 2 - 1 + 5e-5}, [0], False, ""),
    (poly, {"x": 1.5, "y": 1.5 ** 2 - 1 + 1e-2}, [0], True, "Poly constraint 'cup' is broken by 0.01"),
    (gexp, {"x": 1, "y": math.e}, [0], False, ""),
    (gexp, {"x": 1, "y": 2}, [0], True, "Exp constraint 'grow' is broken by 0.718"),
    (glog, {"x": -0.5, "y": 0}, [0], True, "outside the function's domain"),
    (gsin, {"x": 3, "y": 0}, [0], True, "Sin constraint 'wave' is broken by 0.141"),
    (obj_lin, {"x": 1, "y": 2}, [2], False, ""),
    (obj_lin, {"x": 1, "y": 2}, [1], True, "ObjVal is 1, the objective at X 2"),
    (obj_pwl, {"x": 1.5}, [3.5], False, ""),
    (obj_pwl, {"x": 1.5}, [1.5], True, "ObjVal is 1.5, the objective at X 3.5"),
    (obj_multi, {"x": 1, "y": 2}, [3, -5], False, ""),
    (obj_multi, {"x": 1, "y": 2}, [3, 5], True, "ObjNVal of objective 1 is 5, the objective at X -5"),
]


@pytest.mark.parametrize("build, point, objvals, broken, words", CASES,
                         ids=[f"{c[0].__name__}-{k}" for k, c in enumerate(CASES)])
def test_each_element_is_judged_in_its_own_terms(env, build, point, objvals, broken, words):
    with rz.Model(env=env) as m:
        build(m)
        m.update()
        x = [point.get(v.VarName, 0.0) for v in m.getVars()]
        breach, text = user_check(m, x, objvals)
        assert (breach > 1) == broken, (breach, text)
        if broken:
            assert words in text


def test_the_tolerances_are_the_models(env):
    # 1e-5 above a bound breaks it at FeasibilityTol 1e-6, not at 1e-4; a
    # value 1e-4 from whole breaks IntFeasTol 1e-5, not 1e-3
    with rz.Model(env=env) as m:
        _vars(m, [("x", 0, 2, "C"), ("n", 0, 9, "I")])
        m.update()
        assert user_check(m, [2 + 1e-5, 3], [0])[0] > 1
        assert user_check(m, [1, 3 + 1e-4], [0])[0] > 1
        m.Params.FeasibilityTol = 1e-4
        m.Params.IntFeasTol = 1e-3
        assert user_check(m, [2 + 1e-5, 3 + 1e-4], [0])[0] <= 1
