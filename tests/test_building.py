"""Model building: variables singly and in blocks, the constraint core and its
dispatchers, ranges, two-sided linear constraints, generator constraints,
bulk names and key shapes, element-index functions, coefficient and row
queries."""
import contextlib
import gc
import sys
import warnings
import weakref

import numpy as np
import pytest

import razidezu as rz
from razidezu import QLX, QuelixError

Model = rz.Model
NAN = float("nan")


def row_of(m, c):
    """(terms by variable name, sense, rhs) of a linear constraint after an update."""
    m.update()
    row = m.getRow(c)
    terms = {row.getVar(i).VarName: row.getCoeff(i) for i in range(row.size())}
    return terms, c.Sense, c.RHS


@contextlib.contextmanager
def raises_code(code, text=None):
    """QuelixError with this errno (and this message, when given)."""
    with pytest.raises(QuelixError) as e:
        yield e
    assert e.value.errno == code
    if text is not None:
        assert e.value.message == text


def other_model_var(env):
    other = rz.Model(env=env)
    v = other.addVar(name="foreign")
    other.update()
    return other, v


# --- addVar and the update-mode probe -----------------------------------------------


def test_addvar_defaults_index_and_update_mode(model):
    for _ in range(3):
        model.addVar()
    v = model.addVar()
    assert v.index == 3 and model._Model__getupdatemode() == 1
    model.update()
    assert (v.LB, v.UB >= 1e100, v.Obj, v.VType, v.VarName) == (0.0, True, 0.0, "C", "C3")
    model.addVar()
    model.Params.UpdateMode = 0
    w = model.addVar()
    assert w.index == 5  # the mode of this period was read before the change
    model.update()
    w2 = model.addVar()
    assert w2.index == -1
    model.Params.UpdateMode = 1
    w3 = model.addVar()
    assert w3.index == -1  # still the period's value
    model.update()
    assert (w2.index, w3.index) == (6, 7)


@pytest.mark.parametrize("vtype, expected", [
    ("Binary", "B"), (["I"], "I"), ("S", "S"), (QLX.INTEGER, "I")])
def test_addvar_type_from_first_item(model, vtype, expected):
    v = model.addVar(vtype=vtype)
    model.update()
    assert v.VType == expected


@pytest.mark.parametrize("kwargs, exc", [
    ({"vtype": ""}, IndexError), ({"vtype": b"B"}, TypeError), ({"vtype": 5}, TypeError),
    ({"name": None}, AttributeError), ({"lb": "1"}, TypeError), ({"obj": None}, TypeError)])
def test_addvar_refusals_add_nothing(model, kwargs, exc):
    with pytest.raises(exc):
        model.addVar(**kwargs)
    model.update()
    assert model.NumVars == 0 and model.getVars() == []


def test_addvar_library_refusal_and_infinite_bound(model):
    with pytest.raises(QuelixError) as e:
        model.addVar(vtype="X")
    assert e.value.errno == QLX.ERROR_INVALID_ARGUMENT
    assert model._Model__vars == []
    v = model.addVar(lb=-float("inf"), ub=float("inf"), name="caf\u00e9")
    model.update()
    assert (v.LB <= -1e100, v.UB >= 1e100, v.VarName) == (True, True, "caf\u00e9")


INF = float("inf")


@pytest.mark.parametrize("call, text", [
    (lambda m, x: m.addVar(lb=INF, name="v"),
     "Invalid lower bound +infinity for variable 'v' (no value meets it)"),
    (lambda m, x: m.addVar(lb=1e100, ub=INF),
     "Invalid lower bound +infinity for variable 2 (no value meets it)"),
    (lambda m, x: m.addVars(2, ub=-INF, name="w"),
     "Invalid upper bound -infinity for variable 'w[0]' (no value meets it)"),
    (lambda m, x: m.addConstr(x <= -INF, name="c"),
     "Invalid right-hand side -infinity for constraint 'c' (no activity meets it with sense '<')"),
    (lambda m, x: m.addConstr(x >= 1e100),
     "Invalid right-hand side +infinity for constraint 0 (no activity meets it with sense '>')"),
    (lambda m, x: m.addConstr(x == -INF, name="e"),
     "Invalid right-hand side -infinity for constraint 'e' (no activity meets it with sense '=')"),
    (lambda m, x: m.addRange(x, INF, INF, "r"),
     "Invalid range lower bound +infinity for constraint 'r' (no activity meets it)"),
    (lambda m, x: m.addRange(x, 5, -INF, "r"),
     "Invalid range upper bound -infinity for constraint 'r' (no activity meets it)"),
    (lambda m, x: m.addConstr(1e15 * x <= 1, name="big"),
     "Invalid constraint coefficient 1e+15 for variable 'x' (coefficients must be below 1e15 in"
     " absolute value)"),
    (lambda m, x: m.addConstr(x - 2e16 * m.getVars()[1] >= 0),
     "Invalid constraint coefficient -2e+16 for variable 'y' (coefficients must be below 1e15 in"
     " absolute value)"),
])
def test_values_the_solver_cannot_take_are_refused_when_given(xy, call, text):
    m, x, y = xy
    with raises_code(QLX.ERROR_INVALID_ARGUMENT, text):
        call(m, x)
    m.update()
    # a refused counted range still brings its range variable, which no
    # refused bound reaches
    assert m.NumConstrs == 0 and m.NumVars <= 3
    assert all(v.LB < 1e100 and v.UB > -1e100 for v in m.getVars()[2:])
    # the largest finite values are kept as they are
    v = m.addVar(lb=-9.99e99, ub=9.99e99)
    c = m.addConstr(9.99e14 * x <= 1e99)
    m.update()
    assert (v.LB, v.UB, m.getCoeff(c, x), c.RHS) == (-9.99e99, 9.99e99, 9.99e14, 1e99)


def test_bound_attributes_no_value_meets_are_refused(xy):
    m, x, y = xy
    for attr, value in (("LB", INF), ("LB", 1e100), ("UB", -INF)):
        with pytest.raises(AttributeError, match="Invalid value [+-]infinity for attribute '%s'" % attr):
            setattr(x, attr, value)
    m.update()
    assert (x.LB, x.UB) == (0.0, 4.0)


def test_addvar_column(model, env):
    x = model.addVar()
    c1 = model.addConstr(x <= 1, "c1")
    c2 = model.addConstr(x >= 0, "c2")
    col = rz.Column([1.0, 0.0, 2.0], [c1, c2, c1])
    y = model.addVar(column=col, name="y")
    assert (col._coeffs, col._constrs) == ([3.0], [c1])  # normalised in place
    model.update()
    assert model.getCoeff(c1, y) == 3.0 and model.getCoeff(c2, y) == 0.0

    model.Params.UpdateMode = 0
    model.update()
    pending = model.addConstr(x <= 5)
    with raises_code(QLX.ERROR_NOT_IN_MODEL, "Constraint not in model"):
        model.addVar(column=rz.Column([1.0], [pending]))
    model.addVar(column=rz.Column([0.0], [pending]))  # the zero term is dropped first
    other, fv = other_model_var(env)
    oc = other.addConstr(fv <= 1)
    other.update()
    with raises_code(QLX.ERROR_NOT_IN_MODEL, "Constraint not in model"):
        model.addVar(column=rz.Column([1.0], [oc]))
    with pytest.raises(TypeError, match="is not a linear constraint"):
        model.addVar(column=rz.Column([1.0], [x]))
    other.dispose()


# --- the constraint core ----------------------------------------------------------------


def test_core_moves_constant_and_chooses_the_call(xy):
    m, x, y = xy
    add = m._Model__addConstr
    c = add(5, "<", -1e100, 0.0, "five")
    assert row_of(m, c) == ({}, "<", -5.0)
    c = add(x, ">=", -1e100, 0.0, "")
    assert row_of(m, c) == ({"x": 1.0}, ">", 0.0)
    e = x + 2 * y + 3
    c = add(e, "<", -QLX.INFINITY, 0.0, "")
    assert row_of(m, c) == ({"x": 1.0, "y": 2.0}, "<", -3.0)
    # A lower bound above -INFINITY gives a range (library: lower <= row <= upper).
    n = m.NumVars
    r = add(x + y + 1, "<", 1, 2, "r")
    m.update()
    assert m.NumVars == n + 1 and len(m.getVars()) == n + 1  # its range variable
    assert m.getVars()[-1].VarName == "Rgr"
    r = add(x + y, "=", -1e99, 3, "r2")
    m.update()
    assert (r.Sense, r.RHS) == ("<", 3.0)


def test_core_merges_repeats_and_flattens_the_callers_expression(xy):
    m, x, y = xy
    e = rz.LinExpr()
    for _ in range(3):
        e = e + x
    e = e + y - y
    c = m._Model__addConstr(e, "<=", -1e100, 0.0, "")
    assert row_of(m, c)[0] == {"x": 3.0}
    assert e.size() == 5


@pytest.mark.parametrize("expr", [None, "text", object()])
def test_core_refuses_other_values(xy, expr):
    m = xy[0]
    with raises_code(0, "Invalid argument to Model.addConstr"):
        m._Model__addConstr(expr, "<", -1e100, 0.0, "")
    with raises_code(0, "Invalid argument to Model.addConstr"):
        m._Model__addConstr(xy[1] <= 1, "<", -1e100, 0.0, "")
    with pytest.raises(QuelixError, match="Constant is Nan"):
        m._Model__addConstr(float("nan"), "<", -1e100, 0.0, "")


def test_core_variable_checks(xy, env):
    m, x, y = xy
    other, fv = other_model_var(env)
    n = len(m._Model__constrs)
    for bad in (fv, x + fv):
        with raises_code(QLX.ERROR_NOT_IN_MODEL, "Variable not in model"):
            m.addConstr(bad <= 1)
    m.Params.UpdateMode = 0
    m.update()
    z = m.addVar()
    with raises_code(QLX.ERROR_NOT_IN_MODEL, "Variable not in model"):
        m.addConstr(x + z <= 1)
    assert len(m._Model__constrs) == n
    m.remove(y)
    c = m.addConstr(x + y <= 1)  # marked for removal: its old position still counts
    assert c.index == -1
    with pytest.raises(AttributeError):
        m.addConstr(x <= 1, name=5)
    other.dispose()


def test_core_library_refusal_appends_nothing(xy):
    m, x, y = xy
    n = len(m._Model__constrs)
    with pytest.raises(QuelixError) as e:
        m.addConstr(x <= 1, "x" * 300)
    assert e.value.errno != 0 and len(m._Model__constrs) == n
    with pytest.raises(QuelixError):
        m._Model__addConstr(x, "?", -1e100, 0.0, "")
    assert len(m._Model__constrs) == n


# --- the dispatcher ------------------------------------------------------------------------


def test_addconstr_names_and_senses(xy):
    m, x, y = xy
    cases = [
        (lambda: m.addConstr(x + y <= 1), "", ({"x": 1.0, "y": 1.0}, "<", 1.0)),
        (lambda: m.addConstr(x + y <= 1, "c1"), "c1", None),
        (lambda: m.addConstr(x + y <= 1, "c1", name="c2"), "c1", None),
        (lambda: m.addConstr(2 * x >= y + 3), "", ({"x": 2.0, "y": -1.0}, ">", 3.0)),
        (lambda: m.addConstr(x == 2 * x), "", ({"x": -1.0}, "=", 0.0)),
        (lambda: m.addConstr(x <= x + 1), "", ({}, "<", 1.0)),
        (lambda: m.addConstr(1 >= x), "", ({"x": 1.0}, "<", 1.0)),
        (lambda: m.addConstr(True), "", ({}, "<", 0.0)),
        (lambda: m.addConstr(False), "", ({}, "<", -1.0)),
        (lambda: m.addConstr(True, "c"), "c", None),
        (lambda: m.addQConstr(True, "c"), "", None),
        (lambda: m.addQConstr(x + y <= 1, "q"), "q", None),
    ]
    for make, name, row in cases:
        c = make()
        m.update()
        # Without a name a constraint reads as its default name.
        assert type(c) is rz.Constr and c.ConstrName == (name or f"R{c.index}")
        if row is not None:
            assert row_of(m, c) == row


def test_addconstr_in_place_sides_leave_operands_alone(xy):
    m, x, y = xy
    lhs = x + 1
    lhs += y  # a linked expression
    rhs = 2 * y + 4
    tc = lhs <= rhs
    c = m.addConstr(tc)
    assert row_of(m, c) == ({"x": 1.0, "y": -1.0}, "<", 3.0)
    assert tc._lhs is lhs and rhs.size() == 1 and rhs.getConstant() == 4.0
    with pytest.raises(QuelixError, match="Constant is Nan"):
        m.addConstr(x <= float("nan"))


@pytest.mark.parametrize("call, code, text", [
    (lambda m, x: m.addConstr(True, "c", name="d"), 0, "Invalid argument to Model.addConstr"),
    (lambda m, x: m.addConstr(True, rhs=1), 0, "Invalid argument to Model.addConstr"),
    (lambda m, x: m.addConstr(None), 10003, "Invalid None value for lhs when calling Model.addConstr"),
    (lambda m, x: m.addQConstr(None), 10003, "Invalid None value for lhs when calling Model.addQConstr"),
    (lambda m, x: m.addConstr(x == (1, 2)), 10003, "Range constraint requires a list [lb,ub]"),
    (lambda m, x: m.addConstr(x == [1]), 10003, "Range constraint requires two values"),
    (lambda m, x: m.addConstr(x == [1, 2, 3]), 10003, "Range constraint requires two values"),
    (lambda m, x: m.addConstr(x == [1, "2"]), 10003, "Range constraint requires numeric values"),
    (lambda m, x: m.addConstr(x == [None, 2]), 10003, "Range constraint requires numeric values"),
])
def test_dispatcher_refusals(xy, call, code, text):
    m, x, _ = xy
    n = len(m._Model__constrs)
    with raises_code(code, text) as e:
        call(m, x)
    assert e.value.errno == code and len(m._Model__constrs) == n


def test_three_argument_form_warns_at_the_callers_line(xy):
    m, x, y = xy
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        c = m.addConstr(x + y, "<", 1); line = sys._getframe().f_lineno
        q = m.addQConstr(x + y, "<", 1)
    assert [str(w.message) for w in caught] == [
        "Deprecated, pass a TempConstr or use Model.addLConstr"]
    assert caught[0].category is DeprecationWarning and caught[0].lineno == line
    assert caught[0].filename == __file__
    assert row_of(m, c) == row_of(m, q) == ({"x": 1.0, "y": 1.0}, "<", 1.0)


def test_range_list_goes_to_addrange(xy):
    m, x, y = xy
    n = m.NumVars
    c = m.addConstr(x + y == [True, 2], "ignored")
    m.update()
    assert c.ConstrName != "ignored" and m.NumVars == n + 1


def test_general_and_indicator_shapes(xy):
    m, x, y = xy
    g = object.__new__(rz.GenExprMax)  # the left-side check does not look inside
    with raises_code(10003, "General expressions can only appear on the right hand side of a "
                     "constraint"):
        m.addConstr(rz.TempConstr(g, "=", x))
    single = "General expressions can only be equal to a single var"
    for lhs, sense in [(2 * x, "="), (x + y, "="), (rz.LinExpr(x), "<"), (x + 5, "=")]:
        with raises_code(10003, single):
            m.addConstr(rz.TempConstr(lhs, sense, g))
    # A single variable reaches the general expression's own builder.
    gc = m.addConstr(rz.TempConstr(rz.LinExpr([1 + 1e-7], [x]), "=", rz.max_(y)))
    assert isinstance(gc, rz.GenConstr)
    trigger = "Indicator constraints can only be triggered by a single binary variable at a given value"
    for t in [x >= 1, 2 * x == 1, x + 1 == 1, x + y == 1]:
        with raises_code(10003, trigger):
            m.addConstr(t >> (y <= 1))
    assert isinstance(m.addConstr((x == 0) >> (y <= 1)), rz.GenConstr)
    # Matrix items: b[0] == v stores b[0] - v, whose constant goes back to
    # the trigger's value; the same refusals hold.
    b = rz.MVar.fromlist([x, y])
    for t in [b[0] >= 1, 2 * b[0] == 1, b[0] == 0.5, b[0] + b[1] == 1, b == 1]:
        with raises_code(10003, trigger):
            m.addConstr(t >> (y <= 1))
    for value in (0, 1):
        g = m.addConstr((b[0] == value) >> (b[1] <= 1))
        m.update()
        assert m.getGenConstrIndicator(g)[:2] == (x, value)


# --- ranges ------------------------------------------------------------------------------


@pytest.mark.parametrize("lower, upper, counted, sense, rhs", [
    (1, 2, True, "=", 0.0),
    (-1e30, 5, False, "<", 5.0),
    (0, 1e25, False, ">", 0.0),
    (-QLX.INFINITY, QLX.INFINITY, True, "=", 0.0),
    (-1e25, 1e25, True, "=", 0.0),
])
def test_range_counting_matches_the_library(xy, lower, upper, counted, sense, rhs):
    m, x, y = xy
    n = m.NumVars
    c = m.addRange(x + y, lower, upper, "r")
    assert m._Model__newranges == int(counted)
    m.update()
    assert m._Model__newranges == 0
    assert m.NumVars == len(m.getVars()) == n + int(counted)
    assert (c.Sense, c.RHS) == (sense, rhs)


def test_range_under_update_mode_zero_and_refused_ranges(xy, env):
    m, x, y = xy
    other, fv = other_model_var(env)
    with raises_code(QLX.ERROR_NOT_IN_MODEL, "Variable not in model"):
        m.addRange(x + fv, 1, 2)
    assert m._Model__newranges == 0
    m.Params.UpdateMode = 0
    m.update()
    c = m.addRange(x, 1, 2)
    assert c.index == -1 and m._Model__newranges == 0
    m.update()
    assert m.NumVars == len(m.getVars()) == 2
    assert (c.Sense, c.RHS) == ("<", 2.0)
    other.dispose()


def test_refused_range_keeps_module_and_library_in_step(xy):
    # A paired range the library refuses still counts (the library appends its
    # range variable too), and the next period reads UpdateMode afresh.
    m, x, y = xy
    with pytest.raises(QuelixError):
        m.addRange(x, 1, float("nan"))
    m.Params.UpdateMode = 0
    m.update()
    assert m.NumVars == len(m.getVars()) == 3
    m.addRange(x, 1, 2)
    m.update()
    assert m.NumVars == len(m.getVars()) == 3


@pytest.mark.parametrize("lower, upper, text", [
    (NAN, 2, "Invalid range lower bound NaN"),
    (np.float64(NAN), 2, "Invalid range lower bound NaN"),
    (1, NAN, "Invalid range upper bound NaN"),
    (NAN, NAN, "Invalid range lower bound NaN"),
])
@pytest.mark.parametrize("how", ["addRange", "list"])
def test_range_refuses_a_nan_bound(xy, lower, upper, text, how):
    m, x, y = xy
    with raises_code(QLX.ERROR_INVALID_ARGUMENT, text):
        if how == "addRange":
            m.addRange(x + y, lower, upper)
        else:
            m.addConstr(x + y == [lower, upper])
    m.update()
    assert m.NumConstrs == 0 and m.NumVars == len(m.getVars())


def test_range_bounds_stay_host_numbers(xy):
    m, x, y = xy
    from fractions import Fraction
    c = m.addRange(x + 1, Fraction(1, 2), Fraction(5, 2))
    m.update()
    assert c.RHS == 0.0 and m.getVars()[-1].UB == 1.5


# --- addLConstr --------------------------------------------------------------------------


def test_addlconstr_forms(xy):
    m, x, y = xy
    cases = [
        (lambda: m.addLConstr(x + y <= 1), ({"x": 1.0, "y": 1.0}, "<", 1.0)),
        (lambda: m.addLConstr(2 * x + 3, "<=", y + 1), ({"x": 2.0, "y": -1.0}, "<", -2.0)),
        (lambda: m.addLConstr(x, ">", x), ({}, ">", 0.0)),
        (lambda: m.addLConstr(5, "<", 7), ({}, "<", 2.0)),
        (lambda: m.addLConstr(True), ({}, "<", 0.0)),
        (lambda: m.addLConstr(False), ({}, "<", -1.0)),
        (lambda: m.addLConstr(x, "=", "3"), ({"x": 1.0}, "=", 3.0)),
        (lambda: m.addLConstr(x >= y), ({"x": 1.0, "y": -1.0}, ">", 0.0)),
    ]
    for make, row in cases:
        assert row_of(m, make()) == row
    c = m.addLConstr(x + y <= 1, "c1")
    m.update()
    assert c.ConstrName == "c1"
    m.Params.UpdateMode = 0
    m.update()
    c = m.addLConstr(x <= 1)
    assert c.index == -1 and c in m._Model__constrs


@pytest.mark.parametrize("call, context", [
    (lambda m, x, f: m.addLConstr(x + 1 <= 1, "c1", name="c2"), QuelixError),
    (lambda m, x, f: m.addLConstr(x <= 1, rhs=1), QuelixError),
    (lambda m, x, f: m.addLConstr(True, rhs=1), None),
    (lambda m, x, f: m.addLConstr(x + 1), TypeError),
    (lambda m, x, f: m.addLConstr(x + 1, "<"), QuelixError),
    (lambda m, x, f: m.addLConstr(x, "<", None), QuelixError),
    (lambda m, x, f: m.addLConstr(x, "", 1), IndexError),
    (lambda m, x, f: m.addLConstr(x <= 1, name=3), AttributeError),
    (lambda m, x, f: m.addLConstr(x + f <= 1), QuelixError),
    (lambda m, x, f: m.addLConstr(rz.TempConstr(x, "<", None)), AttributeError),
])
def test_addlconstr_failures_are_one_error_with_context(xy, env, call, context):
    m, x, _ = xy
    other, fv = other_model_var(env)
    n = len(m._Model__constrs)
    with raises_code(0, "Invalid argument to Model.addLConstr") as e:
        call(m, x, fv)
    assert e.value.errno == 0 and len(m._Model__constrs) == n
    assert e.value.__cause__ is None
    if context is not None:
        assert isinstance(e.value.__context__, context)
    other.dispose()


def test_addlconstr_refuses_foreign_and_pending_variables(xy, env):
    m, x, y = xy
    other, fv = other_model_var(env)
    with raises_code(0, "Invalid argument to Model.addLConstr") as e:
        m.addLConstr(fv, "<", 1)
    assert e.value.__context__.errno == QLX.ERROR_NOT_IN_MODEL
    m.Params.UpdateMode = 0
    m.update()
    z = m.addVar()
    with raises_code(0, "Invalid argument to Model.addLConstr"):
        m.addLConstr(z <= 1)
    m.update()
    assert m.NumConstrs == 0
    other.dispose()


# --- element-index functions -----------------------------------------------------------


def test_element_index_functions(xy, env):
    m, x, y = xy
    c = m.addConstr(x <= 1)
    other, fv = other_model_var(env)
    ev = rz._extract_varlike_cindex
    ec = rz._extract_constrlike_cindex
    assert ev(y, m) == 1 and ev(fv) == 0 and ec(c, model=m) == 0
    with raises_code(QLX.ERROR_NOT_IN_MODEL, "Variable not in model"):
        ev(fv, m)
    with raises_code(QLX.ERROR_NOT_IN_MODEL, "Variable not in model"):
        ev(rz.Var(m._cmodel, -1))
    with raises_code(QLX.ERROR_NOT_IN_MODEL, "Constraint not in model"):
        ec(rz.Constr(m._cmodel, -2), m)
    # The constraint function tests the index before asking the owner.
    with raises_code(QLX.ERROR_NOT_IN_MODEL, "Constraint not in model"):
        ec(rz.Constr(m._cmodel, -1), object())
    with pytest.raises(AttributeError):
        ev(rz.Var(m._cmodel, -1), object())
    for bad, fn, suffix in [(3, ev, "3 is not a variable"), (c, ev, " is not a variable"),
                            (x, ec, " is not a constraint"), (x + 1, ec, " is not a constraint")]:
        with pytest.raises(TypeError, match=suffix.replace("(", r"\(")):
            fn(bad)
    m.remove(y)
    assert ev(y, m) == 1
    m.update()
    with raises_code(QLX.ERROR_NOT_IN_MODEL, "Variable not in model"):
        ev(y, m)
    other.dispose()


# --- addVars, names and key shapes ----------------------------------------------------


def test_addvars_numbering_and_defaults(model):
    model.addVar(), model.addVar()
    d = model.addVars(3)
    assert type(d) is rz.tupledict and list(d.keys()) == [0, 1, 2]
    assert [v.index for v in d.values()] == [2, 3, 4]
    assert model._Model__vars[2:] == list(d.values())
    model.update()
    assert [(v.LB, v.UB >= 1e100, v.Obj, v.VType) for v in d.values()] == [(0.0, True, 0.0, "C")] * 3
    model.Params.UpdateMode = 0
    model.update()
    assert [v.index for v in model.addVars(2).values()] == [-1, -1]


@pytest.mark.parametrize("mode", [0, 1])
def test_large_addvars_under_a_collector_callback(model, mode):
    # The collector runs while a large block of handles is made; what it
    # shows a callback must be whole (an empty list slot would crash here).
    model.Params.UpdateMode = mode
    n = 25000
    seen = []

    def look(phase, info):
        if phase == "start":
            seen.append(sum(sum(1 for _ in o) for o in gc.get_objects() if type(o) is list and len(o) == n))

    gc.callbacks.append(look)
    try:
        d = model.addVars(n, name="v")
    finally:
        gc.callbacks.remove(look)
    assert seen and len(d) == n and model._Model__vars == list(d.values())
    model.update()
    assert [v.index for v in d.values()][-2:] == [n - 2, n - 1] and d[n - 1].VarName == f"v[{n - 1}]"


def test_bulk_keys_leave_the_collector_only_what_can_form_a_cycle(model):
    # Keys of numbers and strings cannot be part of a cycle and are not
    # tracked; a key holding an object that can be is.
    class Node:
        pass

    node = Node()
    x = model.addVars(2, ["a", "b"])
    c = model.addConstrs(x[i, s] <= 1 for i in range(2) for s in "ab")
    y = model.addVars([(1, node)])
    assert not any(gc.is_tracked(k) for k in list(x.keys()) + list(c.keys()))
    assert all(gc.is_tracked(k) for k in y.keys())
    # Such a key in a cycle is still collected.
    node.back = y
    ref = weakref.ref(node)
    del node, y
    gc.collect()
    assert ref() is None


@pytest.mark.parametrize("args, kwargs, names", [
    ((2, 3), {"name": "x"}, ["x[0,0]", "x[0,1]", "x[0,2]", "x[1,0]", "x[1,1]", "x[1,2]"]),
    ((["a", "b"],), {"name": "v"}, ["v[a]", "v[b]"]),
    (([(1, 2), (3, 4)], "xy"), {"name": "z"}, ["z[1,2,x]", "z[1,2,y]", "z[3,4,x]", "z[3,4,y]"]),
    (([1.5],), {"name": "f"}, ["f[1.5]"]),
    (([7],), {"name": ["y"]}, ["y[7]"]),
    ((3,), {"name": ["a", "b", "a"]}, ["a[0]", "a[1]", "a[2]"]),
    ((3,), {"name": ["a", "b", "c"]}, ["a", "b", "c"]),
    ((2,), {"name": ["", "z"]}, ["C0", "z"]),
    ((2,), {"name": ["", ""]}, ["C0", "C1"]),
    ((2,), {"name": None}, ["C0", "C1"]),
    ((2,), {"name": {1: "one"}}, ["C0", "one"]),
    ((2,), {"name": 5}, ["5[0]", "5[1]"]),
])
def test_addvars_names(model, args, kwargs, names):
    d = model.addVars(*args, **kwargs)
    model.update()
    assert [v.VarName for v in d.values()] == names


def test_addvars_keys_and_options(model):
    d = model.addVars(2, ["a", "b"])
    assert list(d.keys()) == [(0, "a"), (0, "b"), (1, "a"), (1, "b")]
    pairs = [(1, 2), (3, 4)]
    d = model.addVars(pairs)
    assert all(k is p for k, p in zip(d.keys(), pairs))
    d = model.addVars(3, ub={1: 5.0, 7: 2.0}, lb=-1, vtype=["B", "I", "C"])
    e = model.addVars(2, 2, obj=[[1, 2], [3, 4]], vtype="I")
    model.update()
    assert [min(v.UB, 1e100) for v in d.values()] == [1e100, 5.0, 1e100]
    assert [v.LB for v in d.values()] == [-1.0] * 3
    assert [v.VType for v in d.values()] == ["B", "I", "C"]
    assert [v.Obj for v in e.values()] == [1.0, 2.0, 3.0, 4.0]
    assert {v.VType for v in e.values()} == {"I"}
    assert model.addVars(0) == {} and model.addVars([]) == {}
    # Integer keys of any size, equal to their position or not, and key order
    # and variable positions that follow the list.
    big = model.addVars([2**70, -5, 2, 1])
    assert list(big.keys()) == [2**70, -5, 2, 1]
    assert big._tupledict__pos == {2**70: 0, -5: 1, 2: 2, 1: 3}
    assert [v.index for v in big.values()] == list(range(model.NumVars, model.NumVars + 4))


@pytest.mark.parametrize("args, kwargs, exc, text", [
    ((), {}, IndexError, None),
    ((True,), {"lbound": 1}, TypeError, r"^addVars\(\) got unexpected keyword argument\(s\) \['lbound'\]$"),
    ((True,), {}, TypeError, None),
    ((2,), {"lb": [1, 2, 3]}, AssertionError, None),
    ((2,), {"lb": None}, TypeError, None),
    ((2,), {"lb": "1"}, TypeError, None),
    ((2,), {"vtype": "BI"}, ValueError,
     "^only single character unicode strings can be converted to Py_UCS4, got length 2$"),
    ((2,), {"vtype": [b"BI", "C"]}, TypeError, r"^ord\(\) expected a character, but string of length 2 found$"),
    ((2,), {"vtype": [1, 2]}, TypeError, r"^ord\(\) expected string of length 1, but int found$"),
    ((["\u00e9t\u00e9"],), {"name": "v"}, OverflowError, None),
    (([1, 1],), {}, KeyError, "Duplicate keys in Model.addVars()"),
    (([[1], [2]],), {}, TypeError, "unhashable"),
    ((2,), {"vtype": "X"}, QuelixError, None),
    # A NUL would cut the name in the library: both keys would be named "v[a".
    ((["a\0b", "a\0c"],), {"name": "v"}, ValueError, "^embedded null byte$"),
    (([("a\0", 1)],), {"name": "v"}, ValueError, "^embedded null byte$"),
    ((2,), {"name": ["x", "y\0"]}, ValueError, "^embedded null byte$"),
])
def test_addvars_refusals_leave_no_variables(model, args, kwargs, exc, text):
    with pytest.raises(exc, match=text) as e:
        model.addVars(*args, **kwargs)
    if exc is OverflowError:
        assert e.value.args == (("Cannot convert ", "v[\u00e9t\u00e9]", "to ASCII characters"),)
    model.update()
    assert model.NumVars == 0 and model._Model__vars == []


def test_addvars_on_a_disposed_model(env):
    m = rz.Model(env=env)
    m.dispose()
    with raises_code(0, "Model has already been freed"):
        m.addVars(2)


@pytest.mark.parametrize("name, index, text", [
    ("x", 3, "x[3]"), ("x", (1, "a"), "x[1,a]"), ("x", "ab", "x[ab]"), ("x", (), "x[]"),
    ("", 3, ""), (None, 3, ""), (7, 2, "7[2]"), ("x", ((1, 2), 3), "x[(1, 2),3]"),
    ("x", type("S", (str,), {})("ab"), "x[ab]"), ("x", np.str_("ab"), "x[ab]"), ("x", [1, 2], "x[1,2]"), ("x", 1.5, "x[1.5]"),
])
def test_indexname(name, index, text):
    assert Model._Model__indexname(name, index) == text


def test_listify_shapes():
    L = Model._Model__listify
    assert L.__qualname__ == "Model._Model__listify"
    f = L(3)
    assert (f.index, f.len) == ([0, 1, 2], 3)
    assert L(0).len == L(-4).len == 0
    assert L(2, ["a", "b"]).index == [(0, "a"), (0, "b"), (1, "a"), (1, "b")]
    assert L("ab", 2).index == [("a", 0), ("a", 1), ("b", 0), ("b", 1)]
    with pytest.raises(TypeError):
        L(True)
    with pytest.raises(IndexError):
        L()
    g = L(2, 3, lb=[[1, 2, 3], [4, 5, 6]], ub={(0, 1): 5}, obj=2, n=["a", "b"],
          m=[["a", "b"], ["c", "d"]])
    assert g.kwargs["obj"] == 2
    assert g.listify("lb", 0.0) == [1, 2, 3, 4, 5, 6]
    assert g.listify("ub", 0.0) == [0.0, 5, 0.0, 0.0, 0.0, 0.0]
    assert g.listify("obj", 0.0) == [2] * 6 and g.listify("vtype", 0.0) == [0.0] * 6
    assert g.listify("n", "") == ["a", "b"] and g.listify("m", "") == ["a", "b", "c", "d"]
    x = [(1, 2), 3]
    assert g.flatten(x) is x and g.flatten([[], [1]]) == [1]
    empty = []
    assert g.flatten(empty) is empty


# --- addConstrs ----------------------------------------------------------------------------


def test_addconstrs_keys_follow_the_written_loops(model):
    x = model.addVars(2, 3, 2)
    I, J, K = range(2), range(3), range(2)
    cases = [
        ((x[i, 0, 0] <= 1 for i in I), [0, 1]),
        ((x[i, j, 0] <= 1 for i in I for j in J), [(i, j) for i in I for j in J]),
        ((x[i, j, k] <= 1 for j in J for i in I for k in K), [(j, i, k) for j in J for i in I for k in K]),
        ((x[i, j, 0] <= 1 for i, j in [(1, 2), (0, 1)]), [(1, 2), (0, 1)]),
        ((x[p + (0,)] <= 1 for p in [(1, 2), (0, 1)]), [(1, 2), (0, 1)]),
        ((x[i, j, 0] <= 1 for i in I for j in J if j != 1), [(i, j) for i in I for j in J if j != 1]),
        # Loop variables used inside a nested generator are cell variables.
        ((rz.quicksum(x[i, j, k] for k in K) <= 1 for j in J for i in I),
         [(j, i) for j in J for i in I]),
    ]
    for gen, keys in cases:
        d = model.addConstrs(gen)
        assert list(d.keys()) == keys


def test_addconstrs_names_and_duplicates(model):
    x = model.addVars(3, name="x")
    d = model.addConstrs((x[i] >= 0 for i in range(3)), name="c")
    d2 = model.addConstrs((x[i] >= 0 for i in (0, 1)), name={0: "zero"})
    d3 = model.addConstrs((x[i] >= 0 for i in ["a", "b"] for _ in [0] if False), name="_")
    d4 = model.addConstrs((x[int(s)] >= 0 for s in ["0", "1"]), name="_")
    dup = model.addConstrs((x[0] >= i for i in [1, 2] for _ in [0, 0]))
    model.update()
    assert [c.ConstrName for c in d.values()] == ["c[0]", "c[1]", "c[2]"]
    assert d2[0].ConstrName == "zero" and d2[1].ConstrName == "R4"
    assert d3 == {} and [c.ConstrName for c in d4.values()] == ["0", "1"]
    assert len(dup) == 2 and model.NumConstrs == 3 + 2 + 2 + 4
    with pytest.raises(AttributeError):
        model.addConstrs((x[i] >= 0 for i in range(2)), name="_")


@pytest.mark.parametrize("make", [
    lambda x: [x[0] <= 1],
    lambda x: (x[0] <= 1,),
    lambda x: x[0] <= 1,
])
def test_addconstrs_needs_a_generator(model, make):
    x = model.addVars(2)
    with pytest.raises(KeyError, match="Missing constraint index") as e:
        model.addConstrs(make(x))
    assert isinstance(e.value.__context__, AttributeError)
    gen = (x[i] <= 1 for i in range(2))
    list(gen)
    with pytest.raises(KeyError, match="Missing constraint index"):
        model.addConstrs(gen)
    model.update()
    assert model.NumConstrs == 0


def test_addconstrs_failure_keeps_earlier_items(model, env):
    x = model.addVars(3)
    other, fv = other_model_var(env)
    with raises_code(QLX.ERROR_NOT_IN_MODEL, "Variable not in model"):
        model.addConstrs((x[i] + (fv if i == 2 else 0) <= 1 for i in range(3)))
    model.update()
    assert model.NumConstrs == 2
    key = Model._Model__genexpr_key((i for i in range(3) for j in range(2)))
    with pytest.raises(KeyError):
        key()  # before the first item the loop variables are unset
    other.dispose()


def test_addconstrs_calls_an_overridden_addconstr(env):
    seen = []

    class Sub(rz.Model):
        def addConstr(self, lhs, sense=None, rhs=None, name=""):
            seen.append(name)
            return super().addConstr(lhs, sense, rhs, name)

    with Sub(env=env) as m:
        x = m.addVars(2)
        m.addConstrs((x[i] <= 1 for i in range(2)), name="s")
    assert seen == ["s[0]", "s[1]"]


# --- coefficient and row queries ------------------------------------------------------


def test_coefficient_queries(xy):
    m, x, y = xy
    c = m.addConstr(2 * x + 3 * y <= 4)
    d = m.addConstr(x >= 0)
    m.update()
    assert m.getCoeff(c, y) == 3.0 and m.getCoeff(d, y) == 0.0
    row = m.getRow(c)
    assert row.getVar(0) is x and row.getVar(1) is y and row.getConstant() == 0.0
    col = m.getCol(x)
    assert col._constrs == [c, d] and col._coeffs == [2.0, 1.0]
    assert col._constrs[0] is c
    m.chgCoeff(c, x, 5)
    m.update()
    assert m.getCoeff(c, x) == 5.0
    empty = m.addConstr(True)
    m.update()
    assert m.getRow(empty).size() == 0
    with pytest.raises(TypeError):
        m.chgCoeff(c, x, "2")
    assert m.getCoeff(c, x) == 5.0


def test_queries_refuse_pending_foreign_and_wrong_kind(xy, env):
    m, x, y = xy
    c = m.addConstr(x + y <= 1)
    z = m.addVar()
    with raises_code(QLX.ERROR_NOT_IN_MODEL, "Constraint not in model"):
        m.getCoeff(c, x)
    with raises_code(QLX.ERROR_NOT_IN_MODEL, "Variable not in model"):
        m.getCoeff(c, z)  # both pending: the variable test comes first
    m.update()
    z2 = m.addVar()
    c2 = m.addConstr(x + z2 <= 1)
    with raises_code(QLX.ERROR_NOT_IN_MODEL, "Variable not in model"):
        m.getCoeff(c, z2)
    with raises_code(QLX.ERROR_NOT_IN_MODEL, "Constraint not in model"):
        m.getCoeff(c2, x)
    with raises_code(QLX.ERROR_NOT_IN_MODEL, "Variable not in model"):
        m.getCol(z2)
    m.chgCoeff(c2, z2, 4.0)  # pending positions go to the library
    m.update()
    assert m.getCoeff(c2, z2) == 4.0 and m.getCoeff(c, z) == 0.0
    other, fv = other_model_var(env)
    oc = other.addConstr(fv <= 1)
    other.update()
    for call, text in [(lambda: m.getCoeff(c, fv), "Variable not in model"),
                       (lambda: m.getCoeff(oc, x), "Constraint not in model"),
                       (lambda: m.chgCoeff(oc, x, 1.0), "Constraint not in model"),
                       (lambda: m.chgCoeff(c, fv, 1.0), "Variable not in model"),
                       (lambda: m.getCol(fv), "Variable not in model"),
                       (lambda: m.getRow(oc), "Constraint not in model")]:
        with raises_code(QLX.ERROR_NOT_IN_MODEL, text):
            call()
    for call in [lambda: m.getCoeff(x, x), lambda: m.getCoeff(c, c), lambda: m.chgCoeff(c, c, 1),
                 lambda: m.getCol(c), lambda: m.getRow(x), lambda: m.getCoeff(c, 3)]:
        with pytest.raises(TypeError):
            call()
    m.remove(c)
    assert m.getRow(c).size() == 2
    m.update()
    with raises_code(QLX.ERROR_NOT_IN_MODEL, "Constraint not in model"):
        m.getRow(c)
    other.dispose()


class Text(str):
    """A str subclass of the user's own."""


@pytest.mark.parametrize("text", [np.str_, Text], ids=["numpy", "subclass"])
def test_str_subclasses_are_texts_wherever_a_char_or_a_name_is_taken(model, text):
    # A NumPy string scalar (an element of an array of senses or names) and
    # any other str subclass are taken as the str they are, never as a
    # sequence of characters.
    import scipy.sparse as sp
    x = model.addMVar(2, vtype=text("I"), name=text("x"))
    v = model.addVar(vtype=text("B"), name=text("v"))
    keyed = model.addVars([text("ab"), text("cd")], name=text("k"))
    pairs = model.addVars([(text("ef"), 1)], name="p")
    senses = np.array(["<", ">"])
    rows = model.addMConstr(sp.csr_matrix(np.eye(2)), x, text(senses[1]), [1.0, 2.0], name=text("r"))
    lone = model.addLConstr(v, text("<"), 1, name=text("c"))
    model.update()
    x.VType = text("C")
    model.setAttr("VType", [v], [text("I")])
    model.update()
    assert x.VarName.tolist() == ["x[0]", "x[1]"] and x.VType.tolist() == ["C", "C"]
    assert (v.VarName, v.VType) == ("v", "I")
    assert [k.VarName for k in keyed.values()] == ["k[ab]", "k[cd]"]
    assert [k.VarName for k in pairs.values()] == ["p[ef,1]"]
    assert rows.ConstrName.tolist() == ["r[0]", "r[1]"] and rows.Sense.tolist() == [">", ">"]
    assert (lone.ConstrName, lone.Sense) == ("c", "<")
