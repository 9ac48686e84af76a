"""Faults found by using the quadratic paths as a script would, each with the
behaviour that mends it: infinite quadratic coefficients in model files, and
quadratic objectives that the convexity check accepts within its tolerance."""
import pytest

import razidezu as rz
from razidezu import QLX


# --- model files: an infinite quadratic coefficient is refused, not halved -------

LP_OBJECTIVE = "minimize\n obj: x + [ %s x ^ 2 + 2 x * y ] / 2\nsubject to\n c: x + y >= 1\nend\n"
LP_CONSTRAINT = "minimize\n obj: x\nsubject to\n c: [ %s x ^ 2 ] / 2 <= 1\nend\n"
MPS = ("NAME q\nROWS\n N obj\n L c\nCOLUMNS\n x obj 1 c 1\n y obj 1\nRHS\n rhs c 1\n"
       "%s\nENDATA\n")


def _read(tmp_path, env, name, text):
    path = tmp_path / name
    path.write_text(text)
    return rz.read(str(path), env=env)


@pytest.mark.parametrize("name, text", [
    # Values from 1e100 on are infinite in files; the "/ 2" of the LP format
    # and the halving of MPS's QUADOBJ diagonal and QMATRIX must not turn
    # them into finite coefficients.
    ("inf.lp", LP_OBJECTIVE % "1e400"),
    ("big.lp", LP_OBJECTIVE % "1e100"),
    ("huge.lp", LP_OBJECTIVE % "-1e300"),
    ("named.lp", LP_OBJECTIVE % "inf"),
    ("qc.lp", LP_CONSTRAINT % "1e100"),
    ("diag.mps", MPS % "QUADOBJ\n x x 1e100"),
    ("full.mps", MPS % "QMATRIX\n x y 1e100\n y x 1e100"),
    # Opposite infinities must not cancel into no term at all.
    ("cancel.mps", MPS % "QMATRIX\n x y 1e300\n y x -1e300"),
])
def test_infinite_quadratic_coefficients_in_files_are_refused(tmp_path, env, name, text, capsys):
    with pytest.raises(rz.QuelixError):
        _read(tmp_path, env, name, text)
    assert "nfinite" in capsys.readouterr().out


@pytest.mark.parametrize("name, text, square", [
    ("fine.lp", LP_OBJECTIVE % "1e99", 5e98),
    ("fine.mps", MPS % "QUADOBJ\n x x 1e99", 5e98),
    ("fine_full.mps", MPS % "QMATRIX\n x x 4", 2.0),
])
def test_finite_quadratic_coefficients_in_files_are_halved(tmp_path, env, name, text, square):
    m = _read(tmp_path, env, name, text)
    q = m.getObjective()
    terms = {(q.getVar1(i).VarName, q.getVar2(i).VarName): q.getCoeff(i) for i in range(q.size())}
    assert terms[("x", "x")] == square


# --- convexity within the tolerance --------------------------------------------------

@pytest.mark.parametrize("sense, objective, optimum", [
    # A negative square within PSDTol (1e-6 of the largest entry): accepted
    # as convex, so the solve must not fail on the solver's own sign test of
    # the diagonal.
    (QLX.MINIMIZE, lambda x, y: x * x - 1e-7 * y * y + x, -0.25),
    (QLX.MAXIMIZE, lambda x, y: -x * x + 1e-7 * y * y + x, 0.25),
    # Beyond the tolerance it stays refused.
    (QLX.MINIMIZE, lambda x, y: x * x - 1e-5 * y * y + x, 10020),
])
def test_a_square_of_the_wrong_sign_within_the_tolerance_solves(model, sense, objective, optimum):
    x = model.addVar(lb=-1, ub=1, name="x")
    y = model.addVar(lb=-1, ub=1, name="y")
    model.setObjective(objective(x, y), sense)
    if isinstance(optimum, int):
        with pytest.raises(rz.QuelixError) as info:
            model.optimize()
        assert info.value.errno == optimum
        return
    model.optimize()
    assert model.Status == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(optimum, abs=1e-6)
    assert x.X == pytest.approx(-0.5 if sense == QLX.MINIMIZE else 0.5, abs=1e-6)
    # The model's own objective keeps the term.
    q = model.getObjective()
    terms = {(q.getVar1(i).VarName, q.getVar2(i).VarName): q.getCoeff(i) for i in range(q.size())}
    assert terms[("y", "y")] == (-1e-7 if sense == QLX.MINIMIZE else 1e-7)


# --- quadratic constraints with a side no activity meets ----------------------------

@pytest.mark.parametrize("make", [
    lambda x: x * x <= -float("inf"),
    lambda x: x * x >= float("inf"),
    lambda x: x * x == float("inf"),
    lambda x: x * x + float("inf") <= 0,
])
def test_a_quadratic_constraint_no_activity_meets_is_refused(model, make):
    # As linear constraints are: when it is given, naming the constraint.
    x = model.addVar(name="x")
    with pytest.raises(rz.QuelixError) as info:
        model.addConstr(make(x), name="q")
    assert info.value.errno == 10003
    assert "right-hand side" in info.value.message and "'q'" in info.value.message
    model.update()
    assert model.NumQConstrs == 0


def test_a_quadratic_constraint_no_activity_meets_is_refused_in_files(tmp_path, env, capsys):
    with pytest.raises(rz.QuelixError):
        _read(tmp_path, env, "side.lp", "minimize\n obj: x\nsubject to\n q: [ x ^ 2 ] <= -inf\nend\n")
    assert "no activity meets it" in capsys.readouterr().out


def test_a_raised_tolerance_never_drops_a_square(model):
    # PSDTol 1 accepts x^2 - 0.5 y^2; the square of y is no rounding error,
    # so it is not dropped to make the solver take the model: the solve is
    # refused instead of answering for another model.
    x = model.addVar(lb=-1, ub=1, name="x")
    y = model.addVar(lb=-1, ub=1, name="y")
    model.setObjective(x * x - 0.5 * y * y + x)
    model.Params.PSDTol = 1.0
    with pytest.raises(rz.QuelixError):
        model.optimize()
    assert model.Status != QLX.OPTIMAL
