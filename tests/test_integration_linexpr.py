"""Linear expressions, variable operators and sums over real variables."""
import copy
import pickle

import pytest

import razidezu as rz


@pytest.fixture
def xyz(model):
    vs = [model.addVar(name=n) for n in "xyz"]
    model.update()
    return vs


def terms(e):
    return [(e.getCoeff(i), e.getVar(i)) for i in range(e.size())]


@pytest.mark.parametrize("build, text", [
    (lambda x, y, z: x + 0, "x"),
    (lambda x, y, z: x - y, "x + -1.0 y"),
    (lambda x, y, z: 0.5 * x + y + 3, "3.0 + 0.5 x + y"),
    (lambda x, y, z: 2 * x + y * 1e-05 - 1e16, "-1e+16 + 2.0 x + 1e-05 y"),
    (lambda x, y, z: rz.LinExpr(), "0.0"),
    (lambda x, y, z: rz.quicksum([x, y, z]) + 0 * x, "x + y + z + 0.0 x"),
])
def test_printed_forms_use_the_library_names(xyz, build, text):
    e = build(*xyz)
    assert (str(e), repr(e)) == (text, "<quelix.LinExpr: " + text + ">")


def test_printed_forms_of_pending_marked_and_removed_variables(model, xyz):
    x, y, z = xyz
    model.Params.UpdateMode = 0
    w = model.addVar(name="w")
    e = 2 * w + x
    assert str(e) == "2.0 <quelix.Var *Awaiting Model Update*> + x"
    model.remove(y)
    assert str(x - y) == "x + -1.0 <quelix.Var y (Removed)>"
    model.update()
    assert str(e) == "2.0 w + x"
    assert str(x - y) == "x + -1.0 <quelix.Var *Removed*>"
    # a variable positioned under update mode 1 but not yet in the library
    model.Params.UpdateMode = 1
    v = model.addVar(name="v")
    assert v.index == 3 and str(v + 1) == "1.0 + <quelix.Var *Awaiting Model Update*>"


def test_a_long_chain_prints_and_evaluates_in_order(model):
    xs = model.addVars(450, lb=1, ub=1, name="x")
    model.update()
    e = rz.LinExpr()
    for i in range(450):
        e = e + (i + 1) * xs[i]
    assert e._is_nested()
    text = str(e)
    assert text.startswith("x[0] + 2.0 x[1] + 3.0 x[2]") and text.endswith(" + 450.0 x[449]")
    model.optimize()
    assert e.getValue() == 450 * 451 / 2


def test_getvalue_after_a_solve_and_without_one(model):
    x = model.addVar(ub=2, obj=-1, name="x")
    y = model.addVar(ub=5, obj=-1, name="y")
    model.addConstr(x + y <= 4)
    e = 3 * x - y + 10
    model.update()
    with pytest.raises(AttributeError, match="no solution"):
        e.getValue()  # the library refuses the read
    model.optimize()
    assert e.getValue() == pytest.approx(3 * x.X - y.X + 10)
    assert rz.LinExpr(7).getValue() == 7.0
    model.remove(y)
    model.optimize()
    with pytest.raises(rz.QuelixError, match="^Var was removed from the model$"):
        e.getValue()


def test_normalize_merges_only_the_same_positioned_variable_of_one_model(env, model, xyz):
    x, y, z = xyz
    with rz.Model(env=env) as other:
        u = other.addVar(name="u")
        other.update()
        assert u.index == x.index == 0
        e = 2 * x + u + 3 * y - x + 4 * u - 3 * y
        e._normalize()
        assert terms(e) == [(1.0, x), (5.0, u)]
        model.Params.UpdateMode = 0
        p, q = model.addVar(name="p"), model.addVar(name="q")
        assert p.index == q.index == -1
        e = p + q + p
        e._normalize()
        assert [c for c, _ in terms(e)] == [1.0, 1.0, 1.0]
        model.remove([y, z])
        model.update()
        assert y.index == z.index == -2
        e = y + z
        e._normalize()
        assert len(terms(e)) == 2


def test_normalized_rows_reach_the_library_merged(model, xyz):
    x, y, z = xyz
    c = model.addConstr(x + 2 * y - x + y + z - z <= 4, name="c")
    model.update()
    row = model.getRow(c)
    assert [(row.getCoeff(i), row.getVar(i).VarName) for i in range(row.size())] == [(3.0, "y")]


def test_pickling_real_variables_fails_at_the_library_handle(xyz):
    x, y, _ = xyz
    with pytest.raises(TypeError, match="cannot pickle 'PyCapsule' object"):
        pickle.dumps(2 * x + y + 1)
    with pytest.raises(TypeError, match="cannot pickle 'PyCapsule' object"):
        pickle.dumps(x)
    e = rz.LinExpr(4.5)
    assert str(pickle.loads(pickle.dumps(e))) == "4.5"


def test_reduced_state_of_real_variables_restores_in_process(model, xyz):
    x, y, _ = xyz
    e = 2 * x + y + 1
    twin = copy.copy(e)
    assert str(twin) == "1.0 + 2.0 x + y" and twin.getVar(0) is x
    fn, args, state = e.__reduce__()
    fresh = fn(*args)
    fresh.__setstate__(state)
    x.LB = x.UB = 3
    model.optimize()
    assert fresh.getValue() == twin.getValue() == 7.0


def test_var_operators_with_real_variables(xyz):
    x, y, _ = xyz
    assert terms(x + x) == [(1.0, x), (1.0, x)]
    assert terms(x * "3") == [(3.0, x)] and terms(x / "4") == [(0.25, x)]
    tc = x == y
    assert type(tc) is rz.TempConstr and tc._sense == "="
    tc = 1 <= x
    assert tc._sense == ">" and tc._rhs == 1 and terms(tc._lhs) == [(1.0, x)]
    assert (x == None) is False and (x != None) is True  # noqa: E711
    for bad in (lambda: x != y, lambda: x != 0):
        with pytest.raises(rz.QuelixError, match="^Inequality constraints not supported$"):
            bad()
    for d in (0, y, "a"):
        with pytest.raises(rz.QuelixError) as ei:
            x / d
        assert (ei.value.errno, str(ei.value)) == (10003, "Divisor must be a constant")
    with pytest.raises(rz.QuelixError, match="no bool value"):
        0 <= x <= 1
    assert x in [x, y] and x.sameAs(x) and not x.sameAs(y)
    for bad in (lambda: x < 1, lambda: +x, lambda: 2 / x):
        with pytest.raises(TypeError):
            bad()


def test_quicksum_and_tupledict_sums_over_real_variables(model):
    xs = model.addVars(2, 3, lb=1, ub=1, name="x")
    model.update()
    s = rz.quicksum(xs)
    assert s.size() == 6 and str(s) == "x[0,0] + x[0,1] + x[0,2] + x[1,0] + x[1,1] + x[1,2]"
    row = xs.sum(1, "*")
    assert [v.VarName for _, v in terms(row)] == ["x[1,0]", "x[1,1]", "x[1,2]"]
    coef = {(i, j): i + j for i in range(2) for j in range(3)}
    p = xs.prod(coef, "*", 2)
    assert [(c, v.VarName) for c, v in terms(p)] == [(2.0, "x[0,2]"), (3.0, "x[1,2]")]
    assert str(rz.quicksum(xs.select(0, "*"))) == "x[0,0] + x[0,1] + x[0,2]"
    assert str(rz.quicksum([])) == "0.0"
    model.optimize()
    assert (s.getValue(), row.getValue(), p.getValue()) == (6.0, 3.0, 5.0)


def test_expressions_with_another_models_variables_are_refused(env, model, xyz):
    x, y, _ = xyz
    with rz.Model(env=env) as other:
        u = other.addVar(name="u")
        other.update()
        e = x + u
        for call in (lambda: model.addConstr(e <= 1), lambda: model.setObjective(e)):
            with pytest.raises(rz.QuelixError) as ei:
                call()
            assert (ei.value.errno, str(ei.value)) == (rz.QLX.ERROR_NOT_IN_MODEL,
                                                       "Variable not in model")
        model.update()
        assert model.NumConstrs == 0 and str(e) == "x + u"
