"""Attribute access through real handles of built and solved models."""
import copy
import math

import pytest

import razidezu as rz


@pytest.fixture
def solved(model):
    """max x + 2y  s.t.  c: x + y <= 4,  x <= 3,  y <= 3:  x=1, y=3, obj 7."""
    x = model.addVar(ub=3, obj=1, name="x")
    y = model.addVar(ub=3, obj=2, name="y")
    c = model.addConstr(x + y <= 4, name="c")
    model.ModelSense = -1
    model.optimize()
    return model, x, y, c


def test_member_syntax_reads_results_and_writes_bounds(solved):
    m, x, y, c = solved
    assert (x.X, y.X, c.Pi, c.Slack, x.RC) == pytest.approx((1, 3, 1, 0, 0))
    assert y.RC == pytest.approx(1)
    assert (x.VarName, c.ConstrName, c.Sense, x.VType) == ("x", "c", "<", "C")
    x.UB = 0.5
    c.RHS = 2
    assert (x.UB, c.RHS) == (0.5, 2.0)
    m.optimize()
    assert m.ObjVal == pytest.approx(2 * 2)  # y = 2, x = 0
    x.UB = float("inf")
    assert x.UB == math.inf and x.getAttr("UB") == math.inf
    x.setAttr("LB", -math.inf)
    assert x.LB == -math.inf


def test_model_getattr_shapes(solved):
    m, x, y, c = solved
    assert m.getAttr("X") == [1.0, 3.0]
    assert m.getAttr("X", [y, x]) == [3.0, 1.0]
    assert m.getAttr("X", (y,)) == [3.0] and type(m.getAttr("X", rz.tuplelist([x]))) is list
    assert m.getAttr("X", (v for v in (y, x))) == [3.0, 1.0]
    assert m.getAttr("X", []) == []
    got = m.getAttr("X", {"b": y, "a": x})
    assert type(got) is rz.tupledict and list(got.items()) == [("b", 3.0), ("a", 1.0)]
    assert m.getAttr("Pi", [c]) == [1.0]
    assert m.getAttr("NumVars") == 2


def test_model_getattr_with_a_bulk_tupledict_keeps_its_keys(model):
    xs = model.addVars([("a", 1), ("b", 2)], lb=[4, 5], name="x")
    got = model.getAttr("LB", xs)
    assert type(got) is rz.tupledict and list(got.items()) == [(("a", 1), 4.0), (("b", 2), 5.0)]
    assert sum(got.values()) == 9.0


@pytest.mark.parametrize("objs, exc, text", [
    ("var", rz.QuelixError, "Unrecognized argument to getAttr"),
    ("mixed", AttributeError, "'razidezu.Constr' object has no attribute 'X'"),
    ("model_attr", AttributeError, "'razidezu.Var' object has no attribute 'ObjVal'"),
    ("pending", rz.QuelixError, "Constr has not yet been added to the model"),
])
def test_model_getattr_refusals(model, objs, exc, text):
    x = model.addVar(name="x")
    c = model.addConstr(x <= 1)
    model.update()
    name = "ObjVal" if objs == "model_attr" else "X"
    if objs == "pending":
        model.Params.UpdateMode = 0
        c = model.addConstr(x >= 0)
    arg = {"var": x, "mixed": [x, c], "model_attr": [x], "pending": [x, c]}[objs]
    with pytest.raises(exc) as ei:
        model.getAttr(name, arg)
    assert str(ei.value) == text


def test_model_setattr_with_lists_dicts_and_values(model):
    x, y, z = (model.addVar(name=n) for n in "xyz")
    model.update()
    model.setAttr("LB", x, 1)
    assert (x.LB, y.LB) == (1.0, 0.0)
    model.setAttr("LB", [x, y], 2)
    model.setAttr("UB", [x, y], [3, float("inf")])
    assert (x.LB, y.LB, x.UB, y.UB) == (2.0, 2.0, 3.0, math.inf)
    td = rz.tupledict({"a": y, "b": z})
    model.setAttr("UB", td, {"b": 7, "a": 6})
    assert (y.UB, z.UB) == (6.0, 7.0)
    model.setAttr("VType", [x, y], "B")
    model.setAttr("VarName", [x, y], "same")
    model.update()
    assert (x.VType, y.VType, z.VType) == ("B", "B", "C")
    assert (x.VarName, y.VarName) == ("same", "same")


@pytest.mark.parametrize("args, exc, text", [
    (("LB", "x", [1]), AttributeError, "Attribute 'LB' inconsistent lengths of both arguments"),
    (("LB", 0), AttributeError, "Attribute 'LB' is not a Model attribute"),
    (("NumVars", 3), AttributeError, "Attribute 'NumVars' cannot be set"),
    (("LB", "td", object()), AttributeError, "Attribute 'LB' argument types do not match"),
    (("ModelSense", 1.5), AttributeError, "Attribute 'ModelSense' takes integer value"),
    (("Nope", 1), AttributeError, "'razidezu.Model' object has no attribute 'Nope'"),
])
def test_model_setattr_refusals(model, args, exc, text):
    x, y = model.addVar(), model.addVar()
    model.update()
    args = tuple({"x": [x, y], "td": rz.tupledict({1: x})}.get(a, a) if isinstance(a, str) else a
                 for a in args)
    with pytest.raises(exc) as ei:
        model.setAttr(*args)
    assert str(ei.value) == text
    assert (x.LB, y.LB) == (0.0, 0.0)


def test_handles_of_another_model_are_refused(env, model):
    x = model.addVar(name="x")
    with rz.Model(env=env) as other:
        w = other.addVar(lb=5, name="w")
        other.update()
        model.update()
        for call in (lambda: model.getAttr("LB", [w]), lambda: model.setAttr("LB", [w], 1)):
            with pytest.raises(rz.QuelixError) as ei:
                call()
            assert ei.value.errno == rz.QLX.ERROR_NOT_IN_MODEL
            assert "not in model" in str(ei.value)
        assert (x.LB, w.LB) == (0.0, 5.0)


def test_prefetch_on_model_and_handles(model):
    x = model.addVar(name="x")
    c = model.addConstr(x <= 1, name="c")
    model.update()
    assert model.prefetchAttr("X") is None
    assert c.prefetchAttr("ConstrName") is None
    with pytest.raises(AttributeError) as ei:
        x.prefetchAttr("ConstrName")
    assert str(ei.value) == "'razidezu.Var' object has no attribute 'ConstrName'"
    model.remove(x)
    model.update()
    assert x.prefetchAttr("VarName") is None  # no index test for a prefetch
    model.dispose()
    with pytest.raises(rz.QuelixError, match="^Model has already been freed$"):
        model.prefetchAttr("X")


def test_marked_handles_read_and_write_at_their_old_position(model):
    x, y, z = (model.addVar(lb=i, name=n) for i, n in enumerate("xyz"))
    c = model.addConstr(y + z <= 9, name="c")
    model.update()
    model.remove([y, c])
    assert (y.index, y.VarName, y.LB, c.index, c.ConstrName) == (1, "y", 1.0, 0, "c")
    y.UB = 8
    assert y.UB == 8.0 and z.UB == math.inf
    model.update()
    assert (y.index, c.index, z.index, z.VarName) == (-2, -2, 1, "z")


@pytest.mark.parametrize("kind", ["Var", "Constr"])
def test_pending_and_removed_handles_raise(model, kind):
    model.Params.UpdateMode = 0
    x = model.addVar(name="x")
    if kind == "Constr":
        model.update()
    h = x if kind == "Var" else model.addConstr(x <= 1, name="c")
    name = "VarName" if kind == "Var" else "ConstrName"
    other = "ConstrName" if kind == "Var" else "X"
    for expected in (" has not yet been added to the model", " was removed from the model"):
        for call in (lambda: getattr(h, name), lambda: getattr(h, other),
                     lambda: setattr(h, name, "n"), lambda: h.setAttr(other, 1)):
            with pytest.raises(rz.QuelixError) as ei:
                call()
            assert (ei.value.errno, str(ei.value)) == (0, kind + expected)
        model.update()
        model.remove(h)
        model.update()


def test_unknown_and_foreign_names_raise_attribute_error(model):
    x = model.addVar(name="x")
    c = model.addConstr(x <= 1)
    model.update()
    cases = [(x, "ConstrName", "Var"), (x, "nosuch", "Var"), (x, "_private", "Var"),
             (c, "X", "Constr"), (c, "VarName", "Constr"), (model, "nosuch", "Model")]
    for h, name, tn in cases:
        with pytest.raises(AttributeError) as ei:
            getattr(h, name)
        assert str(ei.value) == f"'razidezu.{tn}' object has no attribute '{name}'"
        assert not hasattr(h, name) and getattr(h, name, 7) == 7
    with pytest.raises(AttributeError, match="^Attribute 'X' cannot be set$"):
        x.X = 1
    with pytest.raises(AttributeError, match="^Attribute 'UB' takes double value$"):
        x.UB = "many"
    with pytest.raises(AttributeError, match="^'razidezu.Var' object has no attribute 'index'$"):
        x.index = 3
    assert x.index == 0


def test_dir_lists_the_handles_own_attributes(model):
    x = model.addVar()
    c = model.addConstr(x <= 1)
    model.update()
    dv, dc, dm = dir(x), dir(c), dir(model)
    assert dv == sorted(set(dv)) and dc == sorted(set(dc))
    assert {"X", "UB", "VarName", "RC", "_colno", "_cmodel", "getAttr"} <= set(dv)
    assert {"Pi", "RHS", "Slack", "ConstrName", "_rowno", "sameAs"} <= set(dc)
    assert not {"X", "VarName"} & set(dc) and not {"Pi", "ConstrName"} & set(dv)
    assert {"ObjVal", "NumVars", "addVar", "Params"} <= set(dm)


def test_reprs_follow_update_solve_and_removal(model):
    x = model.addVar(name="x", obj=-1, ub=2.5)
    c = model.addConstr(x <= 3, name="c")
    assert repr(x) == "<quelix.Var *Awaiting Model Update*>"
    assert repr(c) == "<quelix.Constr *Awaiting Model Update*>"
    assert x.index == 0 and c.index == 0
    model.update()
    assert (repr(x), str(x), repr(c)) == ("<quelix.Var x>", "<quelix.Var x>", "<quelix.Constr c>")
    model.optimize()
    assert repr(x) == "<quelix.Var x (value 2.5)>"
    x.UB = 3
    model.optimize()
    assert repr(x) == "<quelix.Var x (value 3.0)>"
    model.remove([x, c])
    assert (repr(x), repr(c)) == ("<quelix.Var x (Removed)>", "<quelix.Constr c (Removed)>")
    model.update()
    assert (repr(x), repr(c)) == ("<quelix.Var *Removed*>", "<quelix.Constr *Removed*>")


def test_repr_of_handles_after_dispose(env):
    m = rz.Model(env=env)
    x = m.addVar(name="x")
    c = m.addConstr(x <= 1, name="c")
    m.update()
    m.dispose()
    assert (repr(x), repr(c)) == ("<quelix.Var *Awaiting Model Update*>",
                                  "<quelix.Constr *Awaiting Model Update*>")
    assert x.index == -1 and x._cmodel is None
    with pytest.raises(rz.QuelixError, match="^Variable has not yet been added to the model$"):
        hash(x)


def test_hash_is_the_position_and_refuses_unheld_variables(model):
    x, y, z = (model.addVar(name=n) for n in "xyz")
    with pytest.raises(rz.QuelixError) as ei:
        hash(x)  # positioned, but not in the library until the update
    assert (ei.value.errno, str(ei.value)) == (0, "Variable has not yet been added to the model")
    with pytest.raises(rz.QuelixError, match="^Variable has not yet been added to the model$"):
        {y: 1}
    model.update()
    assert [hash(v) for v in (x, y, z)] == [0, 1, 2]
    d = {x: "x", y: "y", z: "z"}
    model.remove(x)
    with pytest.raises(rz.QuelixError, match="^Variable was removed from the model$"):
        hash(x)
    assert d[z] == "z"
    model.update()
    with pytest.raises(rz.QuelixError, match="^Variable was removed from the model$"):
        hash(x)
    assert (hash(y), hash(z)) == (0, 1)
    model.Params.UpdateMode = 0
    w = model.addVar()
    with pytest.raises(rz.QuelixError, match="^Variable has not yet been added to the model$"):
        hash(w)


def test_variables_of_two_models_at_one_position_collide_in_a_dict(env, model):
    x = model.addVar()
    model.update()
    with rz.Model(env=env) as other:
        w = other.addVar()
        other.update()
        assert hash(x) == hash(w) == 0
        with pytest.raises(rz.QuelixError, match="no bool value"):
            {x: 1, w: 2}


@pytest.mark.parametrize("name, value, expected", [
    ("UB", 2.5, 2.5),
    ("UB", "7", TypeError),  # passes the scalar test, then refused by the conversion
    ("UB", None, "Attribute 'UB' takes double value"),
    ("BranchPriority", 3, 3),
    ("BranchPriority", True, 1),
    ("BranchPriority", 2.0, "Attribute 'BranchPriority' takes integer value"),
    ("BranchPriority", 2 ** 40, OverflowError),
    ("VType", "Binary", "B"),
    ("VType", 66, "Attribute 'VType' takes character value"),
    ("VType", "", IndexError),
    ("VType", "\xc8", "Attribute 'VType' takes character value"),
    ("VarName", "näme", "näme"),
    ("VarName", 5, "Attribute 'VarName' takes string value"),
])
def test_element_writes_by_data_type(model, name, value, expected):
    x = model.addVar(name="x")
    model.update()
    if isinstance(expected, type):
        with pytest.raises(expected):
            setattr(x, name, value)
    elif isinstance(expected, str) and expected.startswith("Attribute"):
        with pytest.raises(AttributeError) as ei:
            setattr(x, name, value)
        assert str(ei.value) == expected
    else:
        setattr(x, name, value)
        model.update()
        assert getattr(x, name) == expected


def test_numpy_values_and_handle_arrays(model):
    np = pytest.importorskip("numpy")
    xs = [model.addVar() for _ in range(3)]
    model.update()
    arr = np.array(xs, dtype=object)
    model.setAttr("LB", arr, np.array([1.0, 2.0, 3.0]))
    model.setAttr("UB", xs, np.float64(7))
    xs[0].Obj = np.float32(0.5)
    assert model.getAttr("LB", arr) == [1.0, 2.0, 3.0]
    assert model.getAttr("UB") == [7.0, 7.0, 7.0] and xs[0].Obj == 0.5
    assert model.getAttr("Start") == [1e101] * 3  # undefined stays as the marker


def test_char_list_write_refuses_non_ascii_and_writes_nothing(model):
    x, y = model.addVar(), model.addVar()
    model.update()
    with pytest.raises(ValueError):
        model.setAttr("VType", [x, y], ["B", "é"])
    with pytest.raises(ValueError):
        model.setAttr("VType", [x, y], ["B", "BI"])
    model.update()
    assert (x.VType, y.VType) == ("C", "C")


def test_copied_and_bare_handles_never_recurse(model):
    x = model.addVar(name="x")
    c = model.addConstr(x <= 1, name="c")
    model.update()
    for h, name in ((x, "VarName"), (c, "ConstrName")):
        twin = copy.copy(h)
        assert twin is not h and twin.sameAs(h) and getattr(twin, name) == getattr(h, name)
    for cls in (rz.Var, rz.Constr):
        bare = cls.__new__(cls)
        with pytest.raises(AttributeError, match="_cmodel"):
            bare.UB
        assert not hasattr(bare, "RHS")


def test_list_access_passes_unpositioned_handles_to_the_library(model):
    x, y = model.addVar(name="x"), model.addVar(name="y")
    model.update()
    model.remove(y)
    assert model.getAttr("VarName", [x, y]) == ["x", "y"]  # marked: old position
    model.setAttr("LB", [y], 2)
    assert y.LB == 2.0
    model.update()
    model.Params.UpdateMode = 0
    z = model.addVar(name="z")
    for h, pos in ((y, -2), (z, -1)):
        with pytest.raises(rz.QuelixError) as ei:
            model.getAttr("VarName", [x, h])
        assert ei.value.errno != 0 and f"position {pos}" in str(ei.value)
        with pytest.raises(AttributeError, match=f"position {pos}"):
            model.setAttr("LB", [h], 1)
