"""The attribute functions (information, listing, reading and writing one
attribute or a list of elements, prefetch, error texts) and the scalar test.

A library model is made directly through the library's C interface, and
stand-in handle objects carry what the attribute functions read of a handle
(_cmodel, _typename, _typeenum, __cindex__), so these functions are tested
on their own."""

import ctypes
import math
import os

import numpy as np
import pytest

import razidezu as rz
from razidezu import QuelixError

F = {name: vars(rz)[name] for name in (
    "__getattrinfo", "__attrlist", "__getattr", "__gettypedattrlist", "__setattr",
    "__settypedattrlist", "__prefetchattr", "__geterrormsg", "__isscalar")}
getattrinfo, attrlist, getattr_, getlist, setattr_, setlist, prefetch, geterrormsg, isscalar = \
    F.values()

LIB = ctypes.CDLL(os.path.join(os.path.dirname(rz.__file__), "razidezu_lib", "libdivozovuz100.so"))
vp = ctypes.c_void_p
LIB.QLXemptyenvadvinternal.argtypes = [ctypes.POINTER(vp)] + [ctypes.c_int] * 4 + [vp] * 7
LIB.QLXstartenv.argtypes = [vp]
LIB.QLXsetintparam.argtypes = [vp, ctypes.c_char_p, ctypes.c_int]
LIB.QLXnewmodel.argtypes = [vp, ctypes.POINTER(vp), ctypes.c_char_p, ctypes.c_int] + [vp] * 5
LIB.QLXaddvar.argtypes = [vp, ctypes.c_int, vp, vp, ctypes.c_double, ctypes.c_double,
                          ctypes.c_double, ctypes.c_char, ctypes.c_char_p]
LIB.QLXaddconstr.argtypes = [vp, ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                             ctypes.POINTER(ctypes.c_double), ctypes.c_char, ctypes.c_double,
                             ctypes.c_char_p]
LIB.QLXgetdblattrelement.argtypes = [vp, ctypes.c_char_p, ctypes.c_int,
                                     ctypes.POINTER(ctypes.c_double)]
for f in ("QLXupdatemodel", "QLXfreemodel", "QLXfreeenv"):
    getattr(LIB, f).argtypes = [vp]
_capsule_new = ctypes.pythonapi.PyCapsule_New
_capsule_new.restype = ctypes.py_object
_capsule_new.argtypes = [vp, ctypes.c_char_p, vp]


@pytest.fixture
def cmodel():
    """A library handle of a model with the variables x, y, zé (continuous,
    bounds 0 and infinity) and the constraint c0: x + 2 y <= 4."""
    env, model = vp(), vp()
    assert LIB.QLXemptyenvadvinternal(ctypes.byref(env), 0, 10, 0, 0, *[None] * 7) == 0
    LIB.QLXsetintparam(env, b"OutputFlag", 0)
    assert LIB.QLXstartenv(env) == 0
    assert LIB.QLXnewmodel(env, ctypes.byref(model), b"m", 0, None, None, None, None, None) == 0
    for name in (b"x", b"y", "zé".encode()):
        assert LIB.QLXaddvar(model, 0, None, None, 1.0, 0.0, 1e100, b"C", name) == 0
    ind, val = (ctypes.c_int * 2)(0, 1), (ctypes.c_double * 2)(1.0, 2.0)
    assert LIB.QLXaddconstr(model, 2, ind, val, b"<", 4.0, b"c0") == 0
    assert LIB.QLXupdatemodel(model) == 0
    yield _capsule_new(model, None, None)
    LIB.QLXfreemodel(model)
    LIB.QLXfreeenv(env)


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
    ptr = ctypes.pythonapi.PyCapsule_GetPointer
    ptr.restype, ptr.argtypes = vp, [ctypes.py_object, ctypes.c_char_p]
    assert LIB.QLXgetdblattrelement(ptr(cmodel, None), name.encode(), i, ctypes.byref(out)) == 0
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
    ("VType", 0, ["Binary"], ValueError),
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
