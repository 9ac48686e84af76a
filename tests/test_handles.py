"""Element handles (index states, member syntax, identity, printed forms)
and the coefficient column."""
import pytest

import razidezu as rz
from razidezu import QuelixError

HANDLES = [(rz.Var, "_colno", "Var", 1), (rz.Constr, "_rowno", "Constr", 2),
           (rz.SOS, "_sosno", "SOS", 3), (rz.QConstr, "_qconstrno", "QConstr", 4),
           (rz.GenConstr, "_genconstrno", "GenConstr", 5)]


@pytest.mark.parametrize("cls, field, name, code", HANDLES)
def test_handle_fields_and_constants(cls, field, name, code):
    token = object()
    h = cls(token, 7)
    assert vars(h) == {"_cmodel": token, field: 7}
    assert (h._typename, h._typeenum) == (name, code)
    h2 = cls(cmodel=None, **{field[1:]: -1})
    assert h2.__cindex__() == -1


@pytest.mark.parametrize("stored, decoded", [(5, 5), (0, 0), (-1, -1), (-2, -2), (-3, 0),
                                             (-4, 1), (-10, 7), (2 ** 70, 2 ** 70)])
def test_cindex_decodes_the_stored_index(stored, decoded):
    assert rz.Var(None, stored).__cindex__() == decoded
    assert rz.Constr(None, stored).index == decoded
    assert rz.GenConstr(None, stored).__cindex__() == decoded


def test_cindex_of_a_field_that_is_not_an_integer_follows_host_arithmetic():
    assert rz.SOS(None, 2.5).__cindex__() == 2.5
    assert rz.SOS(None, -4.0).__cindex__() == 1.0
    with pytest.raises(TypeError):
        rz.SOS(None, "x").__cindex__()


def test_member_syntax_routes_underscore_names_to_fields(five):
    m, xs = five
    v = xs[0]
    v._note = 1
    assert v._note == 1 and vars(v)["_note"] == 1
    with pytest.raises(AttributeError):
        v._never_set
    v._typename = "other"
    assert v._typename == "Var"
    for name in ("index", "getAttr"):
        with pytest.raises(AttributeError):
            setattr(v, name, 3)
    assert callable(v.getAttr) and v.index == 0
    assert hasattr(v, "NoSuchAttribute") is False and getattr(v, "NoSuch", 7) == 7
    v.UB = 5
    assert v.UB == 5.0 and v.getAttr("ub") == 5.0
    v.setAttr("LB", 1)
    assert v.LB == 1.0 and v.prefetchAttr("LB") is None
    with pytest.raises(IndexError):
        v.__setattr__("", 1)
    with pytest.raises(AttributeError, match="Var' object has no attribute 'RHS'$"):
        v.RHS


def test_attribute_reads_of_elements_not_in_the_model(five):
    m, xs = five
    m.Params.UpdateMode = 0
    pending = m.addVar(name="p")
    with pytest.raises(QuelixError, match="^Var has not yet been added to the model$") as info:
        pending.UB
    assert info.value.errno == 0
    m.remove(xs[1])
    assert xs[1].VarName == "x1"  # still readable at its old position until the update
    m.update()
    with pytest.raises(QuelixError, match="^Var was removed from the model$"):
        xs[1].UB = 3


def test_dir_of_a_constraint_lists_its_own_attributes(five):
    m, xs = five
    c = m.addLConstr(rz.LinExpr(), "<", 0, name="c")
    listing = dir(c)
    assert listing == sorted(set(listing))
    for name in ("_cmodel", "_rowno", "sameAs", "__numrows__", "RHS", "ConstrName"):
        assert name in listing
    assert "VarName" not in listing and "LB" not in listing
    assert "VarName" in dir(xs[0])


def test_same_as(five, env):
    m, xs = five
    other = rz.Model(env=env)
    y = other.addVar(name="y")
    other.update()
    v = xs[0]
    assert v.sameAs(v) and v.sameAs(rz.Var(m._cmodel, 0))
    assert not v.sameAs(rz.Constr(m._cmodel, 0)) and not v.sameAs(3) and not v.sameAs(None)
    assert not v.sameAs(y)
    assert rz.Var(m._cmodel, -1).sameAs(rz.Var(m._cmodel, -1))
    other.dispose()
    assert y.sameAs(rz.Var(None, -1))
    c = m.addLConstr(rz.LinExpr(), "<", 0, name="c")
    assert c.sameAs(c) and not c.sameAs(v)


def test_index_through_removal_update_and_dispose(five):
    m, xs = five
    m.remove(xs[4])
    assert xs[4]._colno == -7 and xs[4].index == 4
    m.update()
    assert xs[4].index == -2
    m.dispose()
    assert [x.index for x in xs[:4]] == [-1] * 4
    assert xs[4].index == -2  # dropped by the update: not detached


def test_variable_positioned_before_the_update(five):
    m, xs = five
    v = m.addVar(name="v")
    assert v.index == 5 and v.__numcols__() == 5
    with pytest.raises(QuelixError, match="^Variable has not yet been added to the model$") as info:
        hash(v)
    assert info.value.errno == 0
    assert v._safename() == ("*Awaiting Model Update*", True, False)
    assert repr(v) == "<quelix.Var *Awaiting Model Update*>"
    with pytest.raises(QuelixError):
        {v: 1}
    m.update()
    assert hash(v) == 5 and repr(v) == "<quelix.Var v>"
    assert v._safename() == ("v", False, False)
    c = m.addLConstr(rz.LinExpr(), "<", 0, name="c")
    assert c.index == 0 and c.__numrows__() == 0
    assert repr(c) == "<quelix.Constr *Awaiting Model Update*>"
    m.update()
    assert repr(c) == "<quelix.Constr c>"


def test_marked_and_removed_variable(five):
    m, xs = five
    x = xs[4]
    m.remove(x)
    with pytest.raises(QuelixError, match="^Variable was removed from the model$"):
        hash(x)
    assert x._safename() == ("x4", True, True)
    assert repr(x) == "<quelix.Var x4 (Removed)>"
    m.remove(xs[0])
    m.update()
    assert repr(x) == "<quelix.Var *Removed*>" and x._safename() == ("*Removed*", False, True)
    assert hash(xs[3]) == 2  # the hash is the current position
    assert {xs[1]: "a"}[xs[1]] == "a"


def test_variables_of_two_models_meet_in_a_dictionary_only_through_equality(five, env):
    m, xs = five
    other = rz.Model(env=env)
    y = other.addVar(name="y")
    other.update()
    assert hash(y) == hash(xs[0])
    with pytest.raises(QuelixError, match="^Constraint has no bool value"):
        {xs[0]: 1, y: 2}
    other.dispose()


def test_disposed_handles_print_as_not_added(five):
    m, xs = five
    c = m.addLConstr(rz.LinExpr(), "<", 0, name="c")
    m.dispose()
    assert repr(xs[0]) == "<quelix.Var *Awaiting Model Update*>"
    assert repr(c) == "<quelix.Constr *Awaiting Model Update*>"
    assert xs[0].__numcols__() == 0
    with pytest.raises(QuelixError, match="not yet been added"):
        hash(xs[0])


def test_printed_value_of_a_solved_variable(model):
    x = model.addVar(lb=2.5, ub=2.5, name="x")
    y = model.addVar(lb=3, ub=3, name="y")
    model.update()
    assert repr(x) == "<quelix.Var x>"
    model.optimize()
    assert (repr(x), repr(y)) == ("<quelix.Var x (value 2.5)>", "<quelix.Var y (value 3.0)>")
    model.remove(x)
    assert repr(x) == "<quelix.Var x (Removed)>"


def test_handles_holding_a_freed_model_get_errors_not_freed_memory(five):
    m, xs = five
    stale = rz.Var(m._cmodel, 0)  # as a matrix handle keeps the model's handle
    m.dispose()
    # the library answers the freed model with an error of its own
    with pytest.raises((QuelixError, AttributeError), match="freed"):
        stale.UB
    with pytest.raises((QuelixError, AttributeError), match="freed"):
        stale.UB = 1
    assert stale.__numcols__() == 0 and repr(stale) == "<quelix.Var *Awaiting Model Update*>"


@pytest.mark.parametrize("cls, stored, text", [
    (rz.SOS, 3, "<quelix.SOS 3>"),
    (rz.SOS, -6, "<quelix.SOS 3 (Removed)>"),
    (rz.SOS, -1, "<quelix.SOS *Awaiting Model Update*>"),
    (rz.SOS, -2, "<quelix.SOS *Removed*>"),
    (rz.GenConstr, 0, "<quelix.GenConstr 0>"),
    (rz.GenConstr, -4, "<quelix.GenConstr 1 (Removed)>"),
    (rz.GenConstr, -1, "<quelix.GenConstr *Awaiting Model Update*>"),
    (rz.GenConstr, -2, "<quelix.GenConstr *Removed*>"),
    (rz.QConstr, -1, "<quelix.QConstr Not Yet Added>"),
    (rz.QConstr, -2, "<quelix.QConstr Deleted>"),
    (rz.Constr, -1, "<quelix.Constr *Awaiting Model Update*>"),
    (rz.Constr, -2, "<quelix.Constr *Removed*>"),
    (rz.Var, -2, "<quelix.Var *Removed*>"),
])
def test_printed_states(cls, stored, text):
    h = cls(None, stored)
    assert repr(h) == str(h) == text


def test_printed_names_of_constraint_handles(five):
    m, xs = five
    q = m.addQConstr(rz.QuadExpr() <= 1, "qc0")
    c = m.addLConstr(rz.LinExpr(), "<", 0, name="c0")
    assert repr(q) == "<quelix.QConstr Not Yet Added>"
    m.update()
    assert (repr(q), repr(c)) == ("<quelix.QConstr qc0>", "<quelix.Constr c0>")
    m.remove([q, c])
    assert repr(q) == "<quelix.QConstr qc0 (Deleted)>"
    assert repr(c) == "<quelix.Constr c0 (Removed)>"
    g = m.addGenConstrAbs(xs[0], xs[1])
    m.update()
    assert repr(g) == "<quelix.GenConstr 0>" and repr(q) == "<quelix.QConstr Deleted>"
    assert repr([xs[0]]) == "[<quelix.Var x0>]"


def test_handles_made_by_a_subclass_bound_as_var(five, monkeypatch):
    m, xs = five

    class Tracked(rz.Var):
        made = 0

        def __init__(self, cmodel, colno):
            Tracked.made += 1
            super().__init__(cmodel, colno)

    m.addVar(name="a")
    m.update()
    copy = m.copy()
    monkeypatch.setattr(rz, "Var", Tracked)
    try:
        got = copy.getVars()
        assert Tracked.made == 6 and all(type(v) is Tracked for v in got)
        assert got[5].VarName == "a" and hash(got[5]) == 5
    finally:
        copy.dispose()


def test_rows_added_while_python_code_runs_on_the_way_land_in_the_registry(five, monkeypatch):
    # A class bound as Constr, a row name of a str subclass and a term's
    # handle of a subclass all run Python code while a row is added: the new
    # handles are still those of this model, at their rows.
    m, xs = five

    class Counted(rz.Constr):
        made = 0

        def __init__(self, cmodel, rowno):
            Counted.made += 1
            super().__init__(cmodel, rowno)

    class Name(str):
        pass

    class Sub(rz.Var):
        pass

    sub = Sub(m._cmodel, 2)
    m.setParam("UpdateMode", 1)
    monkeypatch.setattr(rz, "Constr", Counted)
    c0 = m.addConstr(xs[0] + xs[1] <= 1)
    c1 = m.addConstr(xs[0] + sub <= 2, name=Name("named"))
    cs = m.addConstrs((xs[i] <= i for i in range(2)), name="k")
    got = [c0, c1] + list(cs.values())
    assert Counted.made == 4 and all(type(c) is Counted for c in got)
    assert [c.index for c in got] == [0, 1, 2, 3]
    m.update()
    assert all(a is b for a, b in zip(m.getConstrs(), got)) and m.NumConstrs == 4
    assert [c.ConstrName for c in got] == ["R0", "named", "k[0]", "k[1]"]
    assert m.getRow(c1).getVar(1).sameAs(xs[2])


# --- Column -----------------------------------------------------------------------------


@pytest.fixture
def rows(model):
    cs = [model.addLConstr(rz.LinExpr(), "<", 0, name="c%d" % i) for i in range(3)]
    model.update()
    return cs


def terms(col):
    return list(zip(col._coeffs, col._constrs))


def test_column_construction(rows):
    c0, c1, c2 = rows
    assert terms(rz.Column()) == [] and repr(rz.Column()) == "<quelix.Column: >"
    col = rz.Column([1, 2], [c0, c1])
    assert terms(col) == [(1.0, c0), (2.0, c1)] and all(type(x) is float for x in col._coeffs)
    assert terms(rz.Column(3, c0)) == [(3.0, c0)]
    assert terms(rz.Column([], [])) == [] and terms(rz.Column(coeffs=(4,), constrs=[c2])) == [(4.0, c2)]
    v = rz.Var(None, 0)
    assert rz.Column([1.0, 2.0], [c0, v]).size() == 2  # the constructor does not check kinds
    assert repr(col) == "<quelix.Column: 1.0 c0 2.0 c1 >"


@pytest.mark.parametrize("make, error, message", [
    (lambda c: rz.Column([1.0, 2.0], [c]), QuelixError, "^Array lengths don't match$"),
    (lambda c: rz.Column([1.0], c), TypeError, None),
    (lambda c: rz.Column(1.0, [c]), QuelixError,
     r"^No constructor available for Column\(<class 'float'>, <class 'list'>\)$"),
    (lambda c: rz.Column(1.0), QuelixError,
     r"^No constructor available for Column\(<class 'float'>, <class 'NoneType'>\)$"),
    (lambda c: rz.Column(None, c), TypeError, None),
])
def test_column_constructor_refusals(rows, make, error, message):
    with pytest.raises(error, match=message) as info:
        make(rows[0])
    if error is QuelixError:
        assert info.value.errno == 10003


@pytest.mark.parametrize("coeffs, constrs, error, message", [
    ([1.0, 2.0], "one", QuelixError, "^Array lengths don't match$"),
    (2.0, "one", TypeError, None),
    (1.0, 5, QuelixError, r"^Unsupported data type \(<class 'int'>\) for constraint argument$"),
    ([1.0, 2.0], "c0-and-7", QuelixError, "^Second argument should be a list of Constr$"),
    ([1.0, 2.0], "c0-and-var", QuelixError, "^Second argument should be a list of Constr$"),
    (["x"], "one", ValueError, None),
])
def test_column_add_terms_refusals_leave_the_column_unchanged(rows, coeffs, constrs, error, message):
    c0 = rows[0]
    constrs = {"one": [c0], "c0-and-7": [c0, 7], "c0-and-var": [c0, rz.Var(None, 0)]}.get(constrs, constrs)
    col = rz.Column(1, c0)
    with pytest.raises(error, match=message):
        col.addTerms(coeffs, constrs)
    assert terms(col) == [(1.0, c0)]


def test_column_editing(rows):
    c0, c1, c2 = rows
    col = rz.Column()
    col.addTerms([], [])
    col.addTerms(1.0, c0)
    col.addTerms([2, 3, 0, -2], [c1, c0, c2, c1])
    assert col.size() == 5 and col.getCoeff(-1) == -2.0 and col.getConstr(1) is c1
    assert col.getCoeff(slice(0, 2)) == [1.0, 2.0]
    with pytest.raises(IndexError):
        col.getConstr(5)
    copy = col.copy()
    col._normalize()
    assert terms(col) == [(4.0, c0)] and copy.size() == 5
    copy.addTerms(1.0, c2)
    assert col.size() == 1
    copy.remove(-1)
    copy.remove(c1)
    assert terms(copy) == [(1.0, c0), (3.0, c0), (0.0, c2)]
    for nothing in (2.5, None):
        copy.remove(nothing)
    assert copy.size() == 3
    copy.clear()
    with pytest.raises(IndexError):
        copy.remove(0)
    nan = rz.Column([float("nan"), 1.0, -1.0], [c0, c1, c1])
    nan._normalize()
    assert len(terms(nan)) == 1 and nan.getConstr(0) is c0


def test_column_printing_reads_names_and_fails_for_elements_not_added(model):
    c = model.addLConstr(rz.LinExpr(), "<", 0, name="late")
    model.Params.UpdateMode = 0
    pending = model.addLConstr(rz.LinExpr(), "<", 0, name="pending")
    model.update()
    assert repr(rz.Column([0.5], [c])) == "<quelix.Column: 0.5 late >"
    model.remove(c)
    model.update()
    with pytest.raises(QuelixError, match="was removed"):
        repr(rz.Column([1], [c]))
    assert repr(rz.Column([1], [pending])) == "<quelix.Column: 1.0 pending >"
