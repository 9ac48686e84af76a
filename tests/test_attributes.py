"""Attributes: the attribute functions on their own (information, listing,
reading and writing one attribute or a list of elements, prefetch, error
texts) and the scalar test; then attribute access through the handles of
built and solved models.

For the attribute functions on their own, stand-in handle objects carry
what the functions read of a handle (_cmodel, _typename, _typeenum,
__cindex__) over the library model of a real one."""

import copy
import ctypes
import math

import numpy as np
import pytest

import razidezu as rz
from razidezu import QuelixError
from model_helpers import LIB, pointer

F = {name: vars(rz)[name] for name in (
    "__getattrinfo", "__attrlist", "__getattr", "__gettypedattrlist", "__setattr",
    "__settypedattrlist", "__prefetchattr", "__geterrormsg", "__isscalar")}
getattrinfo, attrlist, getattr_, getlist, setattr_, setlist, prefetch, geterrormsg, isscalar = \
    F.values()


@pytest.fixture
def cmodel(env):
    """The library handle of a model named m with the variables x, y, zé
    (continuous, bounds 0 and infinity, objective 1) and the constraint
    c0: x + 2 y <= 4."""
    with rz.Model("m", env=env) as m:
        x, y, _ = (m.addVar(obj=1.0, name=n) for n in ("x", "y", "zé"))
        m.addConstr(x + 2 * y <= 4, name="c0")
        m.update()
        yield m._cmodel


class Handle:
    """Stands for an element handle: its index is given decoded."""

    def __init__(self, cmodel, index, typename="Var", typeenum=1):
        self._cmodel, self._index = cmodel, index
        self._typename, self._typeenum = typename, typeenum

    def __cindex__(self):
        return self._index


class FakeModel(rz.Model):
    _typename = "Model"
    _typeenum = 0

    def __init__(self, cmodel):
        self.__dict__["_cmodel"] = cmodel

    def __del__(self):
        pass


def var(cmodel, i=0):
    return Handle(cmodel, i)


def constr(cmodel, i=0):
    return Handle(cmodel, i, "Constr", 2)


def raw_double(cmodel, name, i):
    """The value the library holds, without the module's conversion."""
    out = ctypes.c_double()
    assert LIB.QLXgetdblattrelement(pointer(cmodel), name.encode(), i, ctypes.byref(out)) == 0
    return out.value


# --- information and listing ------------------------------------------------------


@pytest.mark.parametrize("name, info", [
    ("VarName", (3, 1, 1)), ("varname", (3, 1, 1)), ("X", (2, 1, 0)), ("VType", (0, 1, 1)),
    ("NumVars", (1, 0, 0)), ("RHS", (2, 2, 1)),
])
def test_getattrinfo(cmodel, name, info):
    assert getattrinfo(constr(cmodel), name) == info  # the object type is not compared here


@pytest.mark.parametrize("obj, prefix", [
    (lambda cm: var(cm), "'razidezu.Var'"),
    (lambda cm: FakeModel(cm), "'razidezu.Model'"),
    (lambda cm: Handle(cm, 0, "MVar", 1), "'razidezu.MVar'"),
])
def test_unknown_names_raise_attribute_error(cmodel, obj, prefix):
    o = obj(cmodel)
    for f in (getattrinfo, getattr_, prefetch):
        with pytest.raises(AttributeError) as info:
            f(o, "Nope")
        assert str(info.value) == prefix + " object has no attribute 'Nope'"
    with pytest.raises(AttributeError):
        setattr_(o, "Nope", 1)
    assert not hasattr(o, "Nope")


def test_attrlist(cmodel):
    var_names = attrlist(cmodel, 1)
    assert {"LB", "UB", "VType", "VarName", "X"} <= set(var_names)
    assert all(getattrinfo(var(cmodel), n)[1] == 1 for n in var_names)
    model_names = attrlist(cmodel, 0)
    assert "NumVars" in model_names and "X" not in model_names
    assert var_names != sorted(var_names)  # the library's order, not sorted
    assert attrlist(cmodel, 6) == attrlist(cmodel, "1") == attrlist(None, 1) == []
    assert attrlist(type="1", cmodel=cmodel) == []


# --- reading one attribute ----------------------------------------------------------


@pytest.mark.parametrize("obj, name, expected", [
    (var, "VarName", "x"), (lambda cm: var(cm, 2), "VarName", "zé"), (var, "UB", math.inf),
    (var, "LB", 0.0), (var, "VType", "C"), (var, "BranchPriority", 0),
    (constr, "Sense", "<"), (constr, "RHS", 4.0), (constr, "ConstrName", "c0"),
    (FakeModel, "NumVars", 3), (FakeModel, "ModelName", "m"), (FakeModel, "ObjCon", 0.0),
])
def test_read_values_and_their_types(cmodel, obj, name, expected):
    got = getattr_(obj(cmodel), name)
    assert got == expected and type(got) is type(expected)


@pytest.mark.parametrize("stored, read", [
    (1e100, math.inf), (5e100, math.inf), (1e101, 1e101), (9.99e99, 9.99e99),
    (-2e100, -math.inf), (2.5, 2.5),
])
def test_double_conversion_of_reads(cmodel, stored, read):
    setlist(FakeModel(cmodel), "Start", 2, [1], [stored])
    assert getattr_(var(cmodel, 1), "Start") == read
    assert getlist(FakeModel(cmodel), "Start", 2, [1]) == [read]


@pytest.mark.parametrize("index, message", [
    (-1, "Var has not yet been added to the model"),
    (-2, "Var was removed from the model"),
    (-7, "Var was removed from the model"),
])
def test_index_states_come_before_the_object_type(cmodel, index, message):
    for name in ("LB", "RHS"):
        for call in (lambda h: getattr_(h, name), lambda h: setattr_(h, name, 1.0)):
            with pytest.raises(QuelixError) as info:
                call(var(cmodel, index))
            assert (info.value.errno, info.value.message) == (0, message)
    with pytest.raises(QuelixError, match="^GenConstr has not yet been added to the model$"):
        getattr_(Handle(cmodel, -1, "GenConstr", 5), "GenConstrName")


def test_object_type_mismatch(cmodel):
    with pytest.raises(AttributeError, match=r"^'razidezu.Var' object has no attribute 'RHS'$"):
        getattr_(var(cmodel), "RHS")
    with pytest.raises(AttributeError, match=r"^'razidezu.Var' object has no attribute 'RHS'$"):
        setattr_(var(cmodel), "RHS", 1.0)


def test_library_failure_is_attribute_error_with_the_model_text(cmodel):
    h = var(cmodel)
    with pytest.raises(AttributeError) as info:
        getattr_(h, "X")  # no solution yet
    assert type(info.value) is AttributeError
    assert str(info.value) == geterrormsg(h) == geterrormsg(FakeModel(cmodel)) != ""
    with pytest.raises(AttributeError):
        getattr_(var(cmodel, 99), "LB")  # a position the library refuses


@pytest.mark.parametrize("what, read", [
    ("a model result without a solution", lambda m, x: m.ObjVal),
    ("an element result without a solution", lambda m, x: x.X),
    ("a parameter that does not exist", lambda m, x: m.Params.NoSuchParameter),
])
def test_attribute_errors_suggest_no_other_name(env, what, read):
    # An attribute that exists but has no value is no misspelling: the host
    # must not add "Did you mean: 'ObjNVal'?" to the message.
    import traceback
    with rz.Model(env=env) as m:
        x = m.addVar(name="x")
        m.update()
        with pytest.raises(AttributeError) as info:
            read(m, x)
    assert getattr(info.value, "name", None) is None
    assert "Did you mean" not in "".join(traceback.format_exception(info.value))


# --- writing one attribute -----------------------------------------------------------


@pytest.mark.parametrize("name, given, read", [
    ("UB", math.inf, math.inf), ("UB", 5, 5.0), ("UB", True, 1.0), ("UB", np.float64(2.5), 2.5),
    ("LB", -math.inf, -math.inf), ("BranchPriority", True, 1), ("BranchPriority", -3, -3),
    ("VType", "Binary", "B"), ("VType", "I", "I"), ("VarName", "név ✓", "név ✓"),
])
def test_element_writes(cmodel, name, given, read):
    h = var(cmodel)
    assert setattr_(h, name, given) is None
    got = getattr_(h, name)
    assert got == read and type(got) is type(read)


def test_infinities_are_written_as_the_library_infinity(cmodel):
    setattr_(var(cmodel), "UB", math.inf)
    setattr_(var(cmodel), "LB", -math.inf)
    assert raw_double(cmodel, "UB", 0) == 1e100 and raw_double(cmodel, "LB", 0) == -1e100


@pytest.mark.parametrize("name, given, error, text", [
    ("UB", None, AttributeError, "Attribute 'UB' takes double value"),
    ("UB", [1.0], AttributeError, "Attribute 'UB' takes double value"),
    ("UB", 1j, AttributeError, "Attribute 'UB' takes double value"),
    ("UB", "5", TypeError, None),
    ("BranchPriority", 2.0, AttributeError, "Attribute 'BranchPriority' takes integer value"),
    ("BranchPriority", 2**40, OverflowError, None),
    ("VType", b"B", AttributeError, "Attribute 'VType' takes character value"),
    ("VType", "é", AttributeError, "Attribute 'VType' takes character value"),
    ("VType", "Ăx", AttributeError, "Attribute 'VType' takes character value"),
    ("VType", "", IndexError, None),
    ("VarName", 5, AttributeError, "Attribute 'VarName' takes string value"),
    ("VarName", "a\0b", ValueError, "embedded null byte"),
    ("X", 1.0, AttributeError, "Attribute 'X' cannot be set"),
])
def test_element_write_refusals(cmodel, name, given, error, text):
    h = var(cmodel)
    before = getlist(FakeModel(cmodel), "VarName", 3, [0])
    with pytest.raises(error) as info:
        setattr_(h, name, given)
    if text:
        assert str(info.value) == text
    assert getlist(FakeModel(cmodel), "VarName", 3, [0]) == before


def test_library_refusal_of_a_value(cmodel):
    h = var(cmodel)
    for name, value in [("UB", math.nan), ("VType", "Q")]:
        with pytest.raises(AttributeError) as info:
            setattr_(h, name, value)
        assert type(info.value) is AttributeError and str(info.value) == geterrormsg(h) != ""


def test_model_level_writes(cmodel):
    m = FakeModel(cmodel)
    setattr_(m, "ModelSense", -1)
    setattr_(m, "ModelName", "renamed")
    setattr_(m, "ObjCon", 2)
    assert (getattr_(m, "ModelSense"), getattr_(m, "ModelName"), getattr_(m, "ObjCon")) == \
        (-1, "renamed", 2.0)
    with pytest.raises(AttributeError, match="^Attribute 'ModelSense' takes integer value$"):
        setattr_(m, "ModelSense", 1.0)
    with pytest.raises(AttributeError) as info:
        setattr_(m, "ObjCon", math.inf)  # refused by the library, with its text
    assert str(info.value) == geterrormsg(m)
    with pytest.raises(AttributeError):
        setattr_(m, "NumVars", 4)  # settable is the library's check at model level


# --- lists ------------------------------------------------------------------------


def test_list_reads(cmodel):
    m = FakeModel(cmodel)
    assert getlist(m, "VarName", 3, [2, 0, 0]) == ["zé", "x", "x"]
    assert getlist(m, "UB", 2, (0, 1)) == [math.inf, math.inf]
    assert getlist(m, "VType", 0, np.array([0, 2], dtype=np.int32)) == ["C", "C"]
    assert getlist(m, "BranchPriority", 1, [1.7]) == [0]
    assert getlist(m, "LB", 2, []) == []


def test_list_read_failures(cmodel):
    m = FakeModel(cmodel)
    with pytest.raises(QuelixError) as info:
        getlist(m, "LB", 2, [0, 3])
    assert info.value.errno == 10006 and info.value.message == geterrormsg(m)
    for positions, error in [(["a"], TypeError), ([2**40], OverflowError), (5, TypeError)]:
        with pytest.raises(error):
            getlist(m, "LB", 2, positions)
    with pytest.raises(QuelixError) as info:
        getlist(m, "LB", 7, [0])
    assert info.value.errno == -1


def test_list_writes(cmodel):
    m = FakeModel(cmodel)
    assert setlist(m, "UB", 2, [2, 0], [1.0, math.inf, "surplus is cut"]) is None
    setlist(m, "LB", 2, np.array([1]), [-math.inf])
    assert getlist(m, "UB", 2, [0, 1, 2]) == [math.inf, math.inf, 1.0]
    assert raw_double(cmodel, "UB", 0) == 1e100 and raw_double(cmodel, "LB", 1) == -1e100
    setlist(m, "BranchPriority", 1, [0, 1, 2], [2.7, True, np.int64(-4)])
    assert getlist(m, "BranchPriority", 1, [0, 1, 2]) == [2, 1, -4]
    setlist(m, "VType", 0, [0, 1], ["B", b"I"])
    assert getlist(m, "VType", 0, [0, 1]) == ["B", "I"]
    setlist(m, "VarName", 3, [2, 0], (n for n in ["c", b"a", "extra"]))
    assert getlist(m, "VarName", 3, [0, 1, 2]) == ["a", "y", "c"]
    setlist(m, "UB", 2, [], [])


@pytest.mark.parametrize("name, attrtype, values, error", [
    ("BranchPriority", 1, ["3"], TypeError),
    ("BranchPriority", 1, [None], TypeError),
    ("UB", 2, ["1.5"], TypeError),
    ("UB", 2, [], IndexError),
    ("VType", 0, ["Binary"], TypeError),  # as the host's ord() refuses it
    ("VType", 0, ["é"], ValueError),
    ("VType", 0, [b"BI"], TypeError),
    ("VType", 0, [66], TypeError),
    ("VarName", 3, [5], AttributeError),
    ("VarName", 3, ["fine", 5], AttributeError),  # surplus items are converted too
    ("VarName", 3, [], IndexError),
    ("VarName", 3, 5, TypeError),
    ("UB", 9, [1.0], QuelixError),
])
def test_list_write_refusals_write_nothing(cmodel, name, attrtype, values, error):
    m = FakeModel(cmodel)
    before = [getlist(m, n, t, [0]) for n, t in [("UB", 2), ("VType", 0), ("VarName", 3)]]
    with pytest.raises(error):
        setlist(m, name, attrtype, [0], values)
    assert [getlist(m, n, t, [0]) for n, t in [("UB", 2), ("VType", 0), ("VarName", 3)]] == before


def test_list_write_library_failure(cmodel):
    m = FakeModel(cmodel)
    with pytest.raises(AttributeError) as info:
        setlist(m, "UB", 2, [0, 9], [1.0, 2.0])
    assert type(info.value) is AttributeError and str(info.value) == geterrormsg(m)
    assert getlist(m, "UB", 2, [0]) == [math.inf]


# --- prefetch and error texts -----------------------------------------------------------


def test_prefetch(cmodel):
    assert prefetch(constr(cmodel), "ConstrName") is None
    assert prefetch(FakeModel(cmodel), "X") is None
    assert prefetch(var(cmodel, -1), "X") is None  # the index is not looked at
    with pytest.raises(AttributeError, match=r"^'razidezu.Var' object has no attribute 'ConstrName'$"):
        prefetch(var(cmodel), "ConstrName")
    with pytest.raises(AttributeError, match="'razidezu.MConstr' object has no attribute 'X'"):
        prefetch(Handle(cmodel, 0, "MConstr", 2), "X")


def test_geterrormsg(cmodel):
    class Both:
        _cenv = None

        def __init__(self):
            self._cmodel = cmodel

    class Recursive:
        def __getattr__(self, name):
            return geterrormsg(self)

    env = rz.Env(params={"OutputFlag": 0})
    with pytest.raises(QuelixError):
        env.setParam("Threads", -1)
    assert geterrormsg(env) == QuelixError(0, env).message != ""
    with pytest.raises(AttributeError):
        getattr_(var(cmodel), "X")
    assert geterrormsg(Both()) == geterrormsg(FakeModel(cmodel)) != ""
    assert geterrormsg(5) == geterrormsg("text") == geterrormsg(Recursive()) == ""
    env.dispose()


# --- the scalar test ---------------------------------------------------------------------


class FloatLike:
    def __init__(self, result):
        self.result = result

    def __float__(self):
        if isinstance(self.result, Exception):
            raise self.result
        return self.result


@pytest.mark.parametrize("value, expected", [
    (3, True), (-2.5, True), (0, True), (True, True), (False, True), (math.inf, True),
    (math.nan, True), (np.float32(1.5), True), (np.int64(3), True), (np.array(2.0), True),
    ("2.5", True), (" 3 ", True), ("inf", True), ("nan", True), ("1e3", True), (b"2.5", True),
    (FloatLike(1.0), True),
    ("abc", False), ("", False), ("1,5", False), (None, False), ([1.0], False), ((1,), False),
    ({}, False), (1j, False), (10**400, False), (np.array([1.0, 2.0]), False),
    (np.array([]), False), (FloatLike("x"), False), (FloatLike(KeyError("k")), False),
    (object(), False), (rz, False),
])
def test_isscalar(value, expected):
    assert isscalar(value) is expected


def test_isscalar_follows_numpy_for_one_element_arrays():
    one = np.array([2.0])
    try:
        float(one)
        converts = True
    except TypeError:  # refused by recent NumPy versions
        converts = False
    assert isscalar(one) is converts


def test_isscalar_is_positional_only():
    with pytest.raises(TypeError):
        isscalar(value=1.0)
    with pytest.raises(TypeError):
        isscalar(1.0, 2.0)


def test_model_level_through_a_real_model():
    env = rz.Env(params={"OutputFlag": 0})
    m = rz.Model(env=env)
    assert getattr_(m, "NumVars") == 0 and getattrinfo(m, "ModelName") == (3, 0, 1)
    setattr_(m, "ModelName", "named ✓")
    assert getattr_(m, "ModelName") == "named ✓"
    with pytest.raises(AttributeError, match=r"^'razidezu.Model' object has no attribute 'Nope'$"):
        getattr_(m, "Nope")
    assert prefetch(m, "X") is None
    assert {"NumVars", "ModelName"} <= set(attrlist(m._cmodel, 0))
    m.dispose()
    env.dispose()


# --- through the handles of built and solved models ------------------------------------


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


def _set_count(name, value):
    def run(model, x):
        setattr(model, name, value)
    return run


@pytest.mark.parametrize("make, exc, text", [
    (_set_count("NumScenarios", 10**7), AttributeError,
     "Value 10000000 out of range for attribute 'NumScenarios' (maximum 100000)"),
    (_set_count("NumObj", 10**7), AttributeError,
     "Value 10000000 out of range for attribute 'NumObj' (maximum 100000)"),
    (_set_count("NumStart", 2 * 10**9), AttributeError,
     "Value 2000000000 out of range for attribute 'NumStart' (maximum 100000)"),
    (lambda model, x: model.setObjectiveN(x + 0, 10**7), QuelixError,
     "Objective index 10000000 out of range (maximum 99999)"),
    (lambda model, x: model.setParam("StartNumber", 10**7), QuelixError,
     "Value 10000000 out of range for parameter 'StartNumber' (minimum -1, maximum 99999)"),
], ids=["NumScenarios", "NumObj", "NumStart", "setObjectiveN", "StartNumber"])
def test_counts_that_size_lists_are_capped(model, make, exc, text):
    # One integer must not ask for gigabytes: counts above the caps are
    # refused (10008 from the library) and leave the model as it was.
    x = model.addVar()
    model.update()
    with pytest.raises(exc) as ei:
        make(model, x)
    assert str(ei.value) == text
    assert exc is AttributeError or ei.value.errno == 10008
    assert (model.NumScenarios, model.NumObj, model.NumStart) == (0, 1, 0)
    assert model.getMultiobjEnv(10**7) is None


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
    with pytest.raises(TypeError, match="ord\\(\\) expected a character, but string of length 2 found"):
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
