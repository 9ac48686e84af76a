"""Whole-array attribute access of the matrix handles (MVar, MConstr,
MQConstr), and the members of the two matrix constraint classes."""
import copy
import re

import numpy as np
import pytest

import razidezu as rz
from model_helpers import objects, wrap_mvar


def mvar(handles, shape=None):
    """MVar.fromlist of the handles (nested to `shape`)."""
    nested = objects(handles, shape).tolist() if shape is not None else list(handles)
    return rz.MVar.fromlist(nested)


@pytest.fixture
def six(model):
    """Variables v0..v5 with upper bounds 0..5, numbered by an update."""
    vs = [model.addVar(ub=i, name="v%d" % i) for i in range(6)]
    model.update()
    return model, vs


@pytest.fixture
def rows(model):
    """Variables a, b and three constraints c0..c2 (RHS 1, 2, 3), updated."""
    a, b = model.addVar(name="a"), model.addVar(name="b")
    cs = [model.addConstr(a + b <= i + 1, name="c%d" % i) for i in range(3)]
    model.update()
    return model, cs


def raises(exc, text):
    return pytest.raises(exc, match="^" + re.escape(text) + "$")


# --- reads ---------------------------------------------------------------------------


def test_read_gives_the_handle_shape_and_dtype_by_data_type(six):
    m, vs = six
    x = mvar(vs, (2, 3))
    ub = x.getAttr("UB")
    assert ub.dtype == np.float64 and ub.shape == (2, 3)
    assert ub.tolist() == [[0, 1, 2], [3, 4, 5]]
    names = x.VarName
    assert names.dtype == object and names.tolist() == [["v0", "v1", "v2"], ["v3", "v4", "v5"]]
    vtypes = x.VType
    assert vtypes.dtype == np.dtype("U1") and vtypes.tolist() == [["C"] * 3] * 2
    prio = x.BranchPriority
    assert prio.dtype == np.int32 and prio.shape == (2, 3)


def test_read_follows_the_logical_order_of_any_memory_layout(six):
    m, vs = six
    x = mvar(vs, (2, 3)).T
    assert x._vararr.flags.f_contiguous and not x._vararr.flags.c_contiguous
    assert x.UB.tolist() == [[0, 3], [1, 4], [2, 5]]
    y = wrap_mvar(objects(vs, (2, 3))[:, ::-2])  # negative strides
    assert y.UB.tolist() == [[2, 0], [5, 3]]


def test_infinite_bounds_and_undefined_values(six):
    m, vs = six
    x = mvar(vs[:2])
    x.LB = -np.inf
    x.UB = [np.inf, 1e100]
    assert x.LB.tolist() == [-np.inf, -np.inf] and x.UB.tolist() == [np.inf, np.inf]
    # The library holds its infinite bound; a single handle reads it back.
    assert vs[0].LB == -np.inf and vs[1].UB == np.inf
    assert x.Start.tolist() == [1e101, 1e101]  # QLX.UNDEFINED as it is
    x.LB = np.array([0.0, 1.0])
    x.UB = np.array([3.0, 4.0])
    x.UB = np.array([np.inf, 2.0])  # whole arrays map their infinities too
    x.LB = np.array([1.0, -np.inf])
    assert (vs[0].UB, vs[1].UB, vs[0].LB, vs[1].LB) == (np.inf, 2.0, 1.0, -np.inf)


def test_zero_dimensional_handle(six):
    m, vs = six
    x = rz.MVar.fromvar(vs[3])
    lb = x.getAttr("LB")
    assert lb.shape == () and lb.dtype == np.float64
    x.setAttr("VarName", "x")
    x.setAttr("UB", 3)
    assert vs[3].VarName == "x" and vs[3].UB == 3.0
    x.setAttr("LB", [2])
    assert vs[3].LB == 2.0
    with raises(AttributeError, "Shape mismatch"):
        x.setAttr("LB", [1, 2])


# --- writes --------------------------------------------------------------------------


@pytest.mark.parametrize(
    "shape, value, expected",
    [
        ((2, 3), 5, [5.0] * 6),
        ((2, 3), [5], [5.0] * 6),
        ((2, 3), (7,), [7.0] * 6),
        ((2, 3), {5}, [5.0] * 6),  # one-entry iterables that are no sequence repeat too
        ((2, 3), range(9, 10), [9.0] * 6),
        ((2, 3), (v for v in [8]), [8.0] * 6),
        ((2, 3), np.float32(2.5), [2.5] * 6),
        ((2, 3), np.array(4.0), [4.0] * 6),
        ((2, 3), np.arange(6).reshape(2, 3), [0, 1, 2, 3, 4, 5]),
        ((2, 3), np.asfortranarray(np.arange(6.0).reshape(2, 3)), [0, 1, 2, 3, 4, 5]),
        ((2, 3), np.array([[1, 2, 3], [4, 5, 6]], dtype=object), [1, 2, 3, 4, 5, 6]),
        ((6,), [6, 5, 4, 3, 2, 1], [6, 5, 4, 3, 2, 1]),
        ((6,), range(6), [0, 1, 2, 3, 4, 5]),
        ((6,), "7", None),  # a text goes to the double conversion, which refuses it
    ],
)
def test_write_cascade(six, shape, value, expected):
    m, vs = six
    x = mvar(vs, shape)
    if expected is None:
        with pytest.raises(TypeError):
            x.UB = value
        assert [v.UB for v in vs] == [0, 1, 2, 3, 4, 5]
        return
    x.UB = value
    assert [v.UB for v in vs] == expected


def test_size_one_array_follows_the_scalar_test(six):
    """A size-1 array of a handle of another shape is one value for all when
    the module's scalar test takes it (NumPy before 2.x converts it to a
    float; later versions refuse), else an array of the wrong shape."""
    m, vs = six
    x = mvar(vs[:5])
    value = np.array([4.0])
    if vars(rz)["__isscalar"](value):
        x.UB = value
        assert [v.UB for v in vs[:5]] == [4.0] * 5
    else:
        with raises(AttributeError, "Shape mismatch"):
            x.UB = value


@pytest.mark.parametrize(
    "shape, value, text",
    [
        ((3, 1), [1, 2, 3], "Shape mismatch"),  # several entries serve one dimension only
        ((3,), [1, 2], "Shape mismatch"),
        ((3,), np.ones((3, 1)), "Shape mismatch"),  # no broadcasting
        ((3,), np.ones(4), "Shape mismatch"),
        ((3,), [], "Shape mismatch"),
        ((3,), None, "Use scalar or ndarray to set attribute"),
        ((3,), object(), "Use scalar or ndarray to set attribute"),
    ],
)
def test_write_refusals_write_nothing(six, shape, value, text):
    m, vs = six
    x = mvar(vs[:3], shape)
    with raises(AttributeError, text):
        x.UB = value
    assert [v.UB for v in vs[:3]] == [0, 1, 2]


def test_write_of_each_data_type(six):
    m, vs = six
    x = mvar(vs[:3])
    x.VType = "B"
    assert [v.VType for v in vs[:3]] == ["B"] * 3
    x.VType = np.array(["I", "C", "B"])
    assert x.VType.tolist() == ["I", "C", "B"]
    x.VarName = ["p", "q", "r"]
    assert x.VarName.tolist() == ["p", "q", "r"]
    x.VarName = "same"
    assert x.VarName.tolist() == ["same"] * 3
    x.BranchPriority = np.array([1, 2, 3], dtype=np.int8)
    assert x.BranchPriority.tolist() == [1, 2, 3]
    x.BranchPriority = [7.9, -2.5, 3]  # the integer conversion truncates
    assert x.BranchPriority.tolist() == [7, -2, 3]
    x.BranchPriority = np.array([1.5, 2.5, 3.5])
    assert x.BranchPriority.tolist() == [1, 2, 3]
    with pytest.raises(OverflowError):
        x.BranchPriority = np.array([1, 2, 2**40])
    with pytest.raises(ValueError):
        x.BranchPriority = np.array([1.0, np.nan, 3.0])
    with pytest.raises(TypeError):
        x.VType = "BC"
    with pytest.raises(TypeError):
        x.VType = 1
    assert x.BranchPriority.tolist() == [1, 2, 3]


@pytest.mark.parametrize("kind, attr, good", [("MVar", "VType", "I"), ("MConstr", "Sense", ">"),
                                               ("MQConstr", "QCSense", ">")])
@pytest.mark.parametrize("value", ["CC", ["<", "CC", ">"], np.array(["<", "CC", ">"]), "", [""] * 3])
def test_char_writes_take_one_character_only(six, kind, attr, good, value):
    # A text of another length than one is the host's TypeError for the
    # matrix handles' char attributes, and nothing is written; a text
    # subclass (a NumPy string) is a text.
    m, vs = six
    if kind == "MVar":
        h, before = mvar(vs[:3]), "C"
    elif kind == "MConstr":
        h, before = rz.MConstr(objects([m.addConstr(v <= 1) for v in vs[:3]])), "<"
    else:
        h, before = rz.MQConstr._fromlist([m.addQConstr(v * v <= 1) for v in vs[:3]]), "<"
    m.update()
    with raises(TypeError, "ord() expected a character, but string of length %d found"
                % (len(value) if isinstance(value, str) else len(value[1]))):
        setattr(h, attr, value)
    assert getattr(h, attr).tolist() == [before] * 3
    setattr(h, attr, np.str_(good))
    assert getattr(h, attr).tolist() == [good] * 3


def test_model_list_writes_of_char_attributes(six):
    # Model.setAttr with a list: the same TypeError for a text of several
    # characters; one element's write keeps taking the first character.
    m, vs = six
    with raises(TypeError, "ord() expected a character, but string of length 2 found"):
        m.setAttr("VType", vs[:2], ["I", "CC"])
    with raises(TypeError, "ord() expected a character, but string of length 2 found"):
        m.setAttr("VType", vs[:2], "CC")
    assert [v.VType for v in vs[:2]] == ["C", "C"]
    m.setAttr("VType", vs[:2], [np.str_("I"), "B"])
    vs[2].VType = "Integer"
    vs[3].setAttr("VType", np.str_("Binary"))
    m.update()
    assert [v.VType for v in vs[:4]] == ["I", "B", "I", "B"]


# --- errors --------------------------------------------------------------------------


def test_names_and_object_types_are_checked_in_order(six, rows):
    m, vs = six
    _, cs = rows
    x = mvar(vs[:2])
    mc = rz.MConstr(objects(cs))
    with raises(AttributeError, "'razidezu.MVar' object has no attribute 'Foo'"):
        x.Foo
    with raises(AttributeError, "'razidezu.MVar' object has no attribute 'Foo'"):
        x.Foo = 1
    with raises(AttributeError, "'razidezu.Var' object has no attribute 'RHS'"):
        x.getAttr("RHS")
    with raises(AttributeError, "'razidezu.Var' object has no attribute 'RHS'"):
        x.setAttr("RHS", 1)
    with raises(AttributeError, "'razidezu.MVar' object has no attribute 'RHS'"):
        x.prefetchAttr("RHS")
    with raises(AttributeError, "'razidezu.Constr' object has no attribute 'LB'"):
        mc.LB
    with raises(AttributeError, "'razidezu.MConstr' object has no attribute 'LB'"):
        mc.prefetchAttr("LB")
    with raises(AttributeError, "Attribute 'X' cannot be set"):
        x.X = 1
    # The settable check comes before the value's kind.
    with raises(AttributeError, "Attribute 'X' cannot be set"):
        x.X = None
    x.prefetchAttr("UB")


def test_library_failures(env):
    with rz.Model(env=env) as m:
        m.Params.UpdateMode = 0
        vs = [m.addVar(), m.addVar()]
        x = mvar(vs)  # the handles are pending (-1): the library refuses them
        with pytest.raises(rz.QuelixError) as info:
            x.UB
        assert info.value.errno != 0 and str(info.value)
        with pytest.raises(rz.QuelixError) as info:  # a refused write keeps its code
            x.UB = 1
        assert info.value.errno == 10006 and str(info.value)
        m.update()
        m.remove(vs[1])
        with pytest.raises(rz.QuelixError):  # -3 - n for a variable marked for removal
            x.UB
        m.update()
        with pytest.raises(rz.QuelixError):  # -2: removed
            x.UB


# --- handles without a model -------------------------------------------------------


def test_empty_handle_answers_without_the_library():
    x = rz.MVar.fromlist([[], []])
    for name in ("UB", "NoSuchAttribute", "RHS"):
        r = x.getAttr(name)
        assert r.dtype == np.float64 and r.shape == (2, 0)
    assert x.Whatever.shape == (2, 0)
    assert x.setAttr("UB", None) is None and x.prefetchAttr("Nope") is None
    x.shape = 5  # a non-"_" name goes to setAttr, which has nothing to write
    assert "shape" not in vars(x)
    mc = rz.MConstr(np.empty(0, dtype=object))
    assert mc.RHS.shape == (0,) and mc.setAttr("RHS", 1) is None


def test_disposed_model_is_never_reached(env):
    m = rz.Model(env=env)
    vs = [m.addVar() for _ in range(3)]
    cs = [m.addConstr(vs[0] <= i) for i in range(2)]
    m.update()
    x, mc = mvar(vs), rz.MConstr(objects(cs))
    m.dispose()
    late = mvar(vs)  # made after the disposal: its _cmodel is None
    assert late._cmodel is None
    for h in (x, mc, late):
        freed = raises(rz.QuelixError, "Model has already been freed")
        with freed:
            h.getAttr("UB")
        with freed:
            h.setAttr("UB", 1)
        with freed:
            h.prefetchAttr("UB")
        with freed:
            h.NoSuchName
        assert "getAttr" in dir(h) and "UB" not in dir(h) and "RHS" not in dir(h)
    assert repr(mc) == "<MConstr (2,)>" and mc._numrows() is None


# --- member syntax -----------------------------------------------------------------


def test_private_names_never_reach_the_library(six):
    m, vs = six
    x = mvar(vs[:2])
    with raises(AttributeError, "'MVar' object has no attribute '_nothing'"):
        x._nothing
    assert not hasattr(x, "__array_interface__")
    y = copy.copy(x)
    assert y.UB.tolist() == [0, 1]
    bare = object.__new__(rz.MVar)  # no fields: no recursion through getAttr
    with raises(AttributeError, "'MVar' object has no attribute '_cmodel'"):
        bare.UB
    assert "getAttr" in dir(bare)
    bare_mc = object.__new__(rz.MConstr)
    with pytest.raises(AttributeError):
        bare_mc.RHS


def test_assignment_routes_by_first_character(six):
    m, vs = six
    x = mvar(vs[:2])
    x._note = "kept"
    x._typename = "shadow"  # into the instance dictionary, past the property
    assert vars(x)["_note"] == "kept" and vars(x)["_typename"] == "shadow"
    with pytest.raises(IndexError):
        setattr(x, "", 1)
    with raises(AttributeError, "'razidezu.MVar' object has no attribute 'shape'"):
        x.shape = (2,)
    x.UB = 0
    assert x.UB.tolist() == [0, 0]


def test_dir_lists_class_fields_and_library_names(six, rows):
    m, vs = six
    _, cs = rows
    names = dir(mvar(vs[:2]))
    assert names == sorted(set(names))
    assert {"getAttr", "_vararr", "_cmodel", "UB", "VarName", "X"} <= set(names)
    assert "RHS" not in names
    cnames = dir(rz.MConstr(objects(cs)))
    assert {"getAttr", "_constrarr", "RHS", "Pi"} <= set(cnames) and "UB" not in cnames


# --- matrix constraints ----------------------------------------------------------------


def test_constraint_attributes_read_and_write(rows):
    m, cs = rows
    mc = rz.MConstr(objects(cs))
    assert mc.RHS.tolist() == [1, 2, 3] and mc.Sense.tolist() == ["<"] * 3
    mc.RHS = np.array([4, 5, 6])
    mc[1:].ConstrName = ["d1", "d2"]
    assert [c.RHS for c in cs] == [4, 5, 6] and mc.ConstrName.tolist() == ["c0", "d1", "d2"]


def test_matrix_constraint_members(rows):
    m, cs = rows
    arr = objects(cs + cs[:1], (2, 2))
    mc = rz.MConstr(arr)
    assert mc._constrarr is arr and mc._cmodel is m._cmodel
    assert (mc.shape, mc.size, mc.ndim, mc._typename, mc._typeenum) == ((2, 2), 4, 2, "MConstr", 2)
    assert mc.tolist() == [[cs[0], cs[1]], [cs[2], cs[0]]]
    idx = mc._idxarr()
    assert idx.dtype == np.int32 and idx.tolist() == [[0, 1], [2, 0]]
    assert rz.MConstr(arr.T)._idxarr().flags.f_contiguous
    row = mc[0]
    assert type(row) is rz.MConstr and np.shares_memory(row._constrarr, arr)
    one = mc[1, 0]
    assert type(one) is rz.MConstr and one.shape == () and one.item() is cs[2]
    with pytest.raises(ValueError):
        mc.item()
    assert [r.tolist() for r in mc] == [[cs[0], cs[1]], [cs[2], cs[0]]]  # by __getitem__
    with pytest.raises(TypeError):
        len(mc)
    twin = rz.MConstr(arr)
    keys = {mc: 1, twin: 2}
    assert keys[mc] == 1 and keys[twin] == 2
    assert mc._numrows() == 3
    with pytest.raises(AssertionError):
        rz.MConstr(cs)


def test_matrix_constraint_printed_form(model):
    a = model.addVar()
    model.update()
    add = lambda k: [model.addConstr(a <= i) for i in range(k)]
    old = rz.MConstr(objects(add(2)))
    model.update()
    new = rz.MConstr(objects(add(3)))  # positions at once, not yet counted
    assert repr(new) == "<MConstr (3,) *awaiting model update*>"
    assert repr(old) == "<MConstr (2,)>"
    model.update()
    assert repr(new) == "<MConstr (3,)>"
    model.remove(new[1].item())
    assert new._idxarr().tolist() == [2, -3 - 3, 4]
    assert repr(new) == "<MConstr (3,) (some removed)>"
    model.update()
    assert new._idxarr().tolist() == [2, -2, 3]
    assert repr(new) == "<MConstr (3,) (some removed)>"
    empty = rz.MConstr(np.empty((0, 3), dtype=object))
    assert repr(empty) == "<MConstr (0, 3)>" and empty._numrows() is None
    assert empty._cmodel is None


def test_matrix_constraint_printed_form_pending(env):
    with rz.Model(env=env) as m:
        m.Params.UpdateMode = 0
        a = m.addVar()
        m.update()
        c = rz.MConstr(objects([m.addConstr(a <= 1)]))
        assert repr(c) == "<MConstr (1,) *awaiting model update*>"


def test_matrix_quadratic_constraints(six):
    m, vs = six
    qs = [m.addQConstr(vs[i] * vs[i] <= 1, "q%d" % i) for i in range(3)]
    mq = rz.MQConstr._fromlist(qs)
    assert type(mq) is rz.MQConstr and mq.shape == (3,) and mq._qconstrarr.dtype == object
    assert repr(mq) == "<MQConstr (3,) *awaiting model update*>"
    m.update()
    assert repr(mq) == "<MQConstr (3,)>" and mq._numqconstrs() == 3
    assert (mq._typename, mq._typeenum) == ("MQConstr", 4)
    assert mq.QCName.tolist() == ["q0", "q1", "q2"] and mq.QCRHS.tolist() == [1.0] * 3
    mq.QCRHS = [4, 5, 6]
    assert [q.QCRHS for q in qs] == [4, 5, 6]
    assert type(mq[0]) is rz.MQConstr and mq[0].item() is qs[0]
    with raises(AttributeError, "'razidezu.MQConstr' object has no attribute 'RHS'"):
        mq.RHS
    assert "QCRHS" in dir(mq)


# --- positions of large arrays are kept between accesses ---------------------------------

BIG = 5000  # large enough for the module to keep an array's positions


# The least size whose positions are kept, and a large one.
@pytest.fixture(params=[300, BIG])
def big(model, request):
    vs = list(model.addVars(request.param, name="v").values())
    model.update()
    return model, vs


def names(vs):
    return [v.VarName for v in vs]


def test_kept_positions_follow_every_change(big):
    m, vs = big
    arr = objects(vs[11:])
    x = wrap_mvar(arr)
    assert x.VarName.tolist() == names(vs[11:])  # the positions are kept now
    m.remove(vs[0])
    m.update()  # every later variable moves down by one
    assert vs[11]._colno == 10 and x.VarName.tolist() == names(vs[11:])
    x.UB = np.arange(len(vs) - 11)
    assert [v.UB for v in vs[11:14]] == [0, 1, 2]
    arr[0] = vs[5]  # another element in place
    assert x.VarName[0] == vs[5].VarName
    vs[12]._colno = vs[6]._colno  # through the handle's own assignment
    assert x.VarName[1] == vs[6].VarName
    vs[13].__init__(m._cmodel, vs[7]._colno)
    assert x.VarName[2] == vs[7].VarName
    m.remove(vs[20])
    with pytest.raises(rz.QuelixError):  # marked for removal: -3 - n reaches the library
        x.VarName


def _orders(n):
    rng = np.random.default_rng(7)
    third = n // 3
    return {
        "made": np.arange(n),  # handles at equal distances in memory
        "reversed": np.arange(n)[::-1],
        # stretches up, down and every other: runs that meet
        "mixed": np.concatenate([np.arange(third), np.arange(2 * third - 1, third - 1, -1),
                                 np.arange(2 * third, n, 2), np.arange(2 * third + 1, n, 2)]),
        "shuffled": rng.permutation(n),  # no stretch to speak of
    }


@pytest.mark.parametrize("order", ["made", "reversed", "mixed", "shuffled"])
def test_kept_positions_see_every_write_into_the_array(big, order):
    m, vs = big
    n = len(vs)
    perm = _orders(n)[order]
    arr = objects([vs[i] for i in perm])
    x = wrap_mvar(arr)
    want = np.array(names(vs), dtype=object)[perm]
    assert x.VarName.tolist() == want.tolist()  # the positions are kept now
    third = n // 3
    spots = sorted({0, 1, 2, 3, 4, 5, third - 1, third, third + 1, 2 * third - 1, 2 * third,
                    2 * third + 1, n // 2, n - 5, n - 4, n - 3, n - 2, n - 1})
    for k in spots:
        other = (k + n // 2) % n
        arr[k] = arr[other]  # one element replaced
        got = x.VarName
        assert got[k] == want[other] and np.array_equal(np.delete(got, k), np.delete(want, k)), k
        arr[k] = vs[perm[k]]
        assert x.VarName.tolist() == want.tolist(), k
    for k in spots[:-1]:  # two neighbours swapped, through a view
        view = arr[k:k + 2]
        view[:] = view[::-1].copy()
        got = x.VarName
        assert (got[k], got[k + 1]) == (want[k + 1], want[k]), k
        view[:] = view[::-1].copy()
    assert x.VarName.tolist() == want.tolist()


def test_kept_positions_of_a_shared_constraint_array(model):
    a = model.addVar()
    cs = list(model.addConstrs((a <= i for i in range(BIG)), name="c").values())
    model.update()
    arr = objects(cs)
    mc = rz.MConstr(arr)
    assert mc.RHS[:3].tolist() == [0, 1, 2]
    arr[:3] = arr[3:6].copy()  # the maker's array is the MConstr's
    assert mc.RHS[:3].tolist() == [3, 4, 5]
    assert mc[2:4].RHS.tolist() == [5, 3]


def test_kept_positions_release_their_handles(env):
    import gc
    import weakref

    m = rz.Model(env=env)
    vs = list(m.addVars(BIG).values())
    m.update()
    arrays = [objects(vs[i:]) for i in range(20)]  # more arrays than are kept
    for arr in arrays:
        wrap_mvar(arr).UB
    probe = weakref.ref(vs[-1])
    m.dispose()
    del vs, arrays, arr
    gc.collect()
    assert probe() is None


def test_attribute_access_keeps_no_references(six, rows):
    import gc
    import sys

    m, vs = six
    _, cs = rows
    x, mc = mvar(vs, (2, 3)), rz.MConstr(objects(cs))
    # The name is built at run time: a literal "UB" is an interned string
    # shared with the rest of the process, whose count others may change.
    value, name, bad = np.arange(6.0).reshape(2, 3), "".join(["U", "B"]), np.ones(4)

    def refused(fn, *args):
        try:
            fn(*args)
        except (AttributeError, TypeError, rz.QuelixError):
            return
        raise AssertionError("not refused")

    def op():
        x.getAttr(name), x.VarName, x.VType, mc.RHS, mc.ConstrName, repr(mc), mc[1], mc._idxarr()
        x.setAttr(name, value), x.setAttr("LB", 0), x.setAttr("VarName", "a"), x.reshape(6).setAttr("VarName", ["a", "b"] * 3)
        mc.RHS = [1, 2, 3]
        x.prefetchAttr(name), dir(x)
        refused(x.setAttr, name, bad), refused(x.getAttr, "RHS"), refused(getattr, x, "_nope")
        refused(x.setAttr, "X", 1), refused(x.setAttr, "VType", 5)

    watched = [x, mc, value, bad, name] + vs + cs

    def run(n):
        gc.collect()
        refs, blocks = [sys.getrefcount(v) for v in watched], sys.getallocatedblocks()
        for _ in range(n):
            op()
        gc.collect()
        after = [sys.getrefcount(v) for v in watched]
        return [a - r for a, r in zip(after, refs)], sys.getallocatedblocks() - blocks

    run(200)  # caches and free lists settle
    refs, blocks = run(1000)
    assert refs == [0] * len(watched)
    # One object kept per call would be 1000 blocks, in every round; what
    # other tests sharing the process leave to be freed or grown meanwhile
    # shows in one round only, so the best of three.
    for _ in range(2):
        if blocks < 250:
            break
        blocks = min(blocks, run(1000)[1])
    assert blocks < 250, f"{blocks} blocks kept by 1000 calls"


# --- handles of two models in one matrix object -------------------------------------
#
# Nothing refuses such a handle when it is made, but its attribute reads and
# writes refuse it with "Variable not in model" (or "Constraint not in model"),
# as Model.getAttr and Model.setAttr refuse such lists, and change nothing:
# positions are never looked up in the wrong model.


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
