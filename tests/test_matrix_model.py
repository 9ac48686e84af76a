"""Matrix modelling on the model: addMVar, _nd_indexed_names, _createX,
addMConstr, addMQConstr, getA and getQ."""
import gc
import math
import re
import sys

import numpy as np
import pytest
import scipy.sparse as sp

import razidezu as rz
from razidezu import QLX, QuelixError


def names(m):
    m.update()
    return [v.VarName for v in m.getVars()]


def refused(call, exc, code=None, text=None):
    """call() raises exc (with errno `code` and exactly `text` when given)."""
    with pytest.raises(exc, match=None if text is None else "^" + re.escape(text) + "$") as e:
        call()
    if code is not None:
        assert e.value.errno == code


def counts(m):
    m.update()
    return m.NumVars, m.NumConstrs, m.NumQConstrs


# ---- addMVar ------------------------------------------------------------------------------

@pytest.mark.parametrize("shape, expected_shape, expected_names", [
    (5, (5,), ["x[0]", "x[1]", "x[2]", "x[3]", "x[4]"]),
    ((), (), ["x"]),
    ((2, 3), (2, 3), ["x[0,0]", "x[0,1]", "x[0,2]", "x[1,0]", "x[1,1]", "x[1,2]"]),
    (np.int64(2), (2,), ["x[0]", "x[1]"]),
])
def test_addmvar_shapes_and_generated_names(model, shape, expected_shape, expected_names):
    x = model.addMVar(shape, name="x")
    assert isinstance(x, rz.MVar) and x.shape == expected_shape
    assert names(model) == expected_names
    # The elements are the registry's own handles, in C order.
    assert all(a is b for a, b in zip(np.ravel(x.tolist()), model.getVars()))


def test_addmvar_empty_shape_adds_nothing_and_examines_nothing(model):
    x = model.addMVar((2, 0, 3), lb="not a number", name=object())
    assert x.shape == (2, 0, 3) and x._cmodel is None
    assert counts(model) == (0, 0, 0)


def test_addmvar_bounds_types_and_objective_broadcast(model):
    x = model.addMVar((2, 3), lb=[1, 2, 3], ub=np.array([[5.0], [6.0]]), obj=2,
                      vtype=["C", "I", "B"])
    model.update()
    vs = model.getVars()
    assert [v.LB for v in vs] == [1, 2, 3, 1, 2, 3]
    assert [v.UB for v in vs] == [5, 5, 5, 6, 6, 6]
    assert [v.Obj for v in vs] == [2] * 6
    assert [v.VType for v in vs] == ["C", "I", "B"] * 2
    # Defaults when left at None; an empty prefix names by index alone.
    model.addMVar(2, name="")
    model.update()
    new = model.getVars()[6:]
    assert [(v.LB, v.UB, v.Obj, v.VType, v.VarName) for v in new] == [
        (0.0, math.inf, 0.0, "C", "[0]"), (0.0, math.inf, 0.0, "C", "[1]")]


@pytest.mark.parametrize("kwargs, exc, text", [
    (dict(shape=[2, 3]), TypeError, None),
    (dict(shape=(65536, 65536)), OverflowError, None),
    (dict(shape=(65536, 65536, 0)), OverflowError, None),
    (dict(shape=(2, -3)), ValueError, None),
    (dict(shape=(2, 3), lb=[1, 2]), ValueError, None),
    (dict(shape=(2, 3), name=["a", "b", "c", "d", "e", "f"]), ValueError,
     "name argument has incompatible shape"),
    (dict(shape=(2, 3), name=[["a", "b", "c"]]), ValueError, "name argument has incompatible shape"),
    (dict(shape=2, name="bad\0name"), ValueError, None),
    (dict(shape=2, name="\ud800"), UnicodeEncodeError, None),
])
def test_addmvar_refusals_add_nothing(model, kwargs, exc, text):
    refused(lambda: model.addMVar(**kwargs), exc, text=text)
    assert counts(model) == (0, 0, 0)


def test_addmvar_name_arrays(model):
    model.addMVar((2, 3), name=[[1, 2, 3], [4, 5, 6]])
    model.addMVar(2, name=np.array(["é", "b"]))
    assert names(model) == ["1", "2", "3", "4", "5", "6", "é", "b"]


@pytest.mark.parametrize("kwargs", [dict(lb=math.nan), dict(ub=[0, math.nan]), dict(obj=math.inf),
                                    dict(vtype="X")])
def test_addmvar_library_refusal_leaves_the_registry(model, kwargs):
    model.addVar()
    with pytest.raises(QuelixError) as e:
        model.addMVar(2, **kwargs)
    assert e.value.errno == QLX.ERROR_INVALID_ARGUMENT
    assert counts(model) == (1, 0, 0) and len(model.getVars()) == 1


def test_addmvar_positions_follow_the_update_mode(model):
    model.addMVar(10)
    x = model.addMVar((2, 2))
    assert [v._colno for v in np.ravel(x.tolist())] == [10, 11, 12, 13]
    model.update()
    model.Params.UpdateMode = 0
    y = model.addMVar((2, 2))
    assert [v._colno for v in np.ravel(y.tolist())] == [-1] * 4
    model.update()
    assert [v.index for v in np.ravel(y.tolist())] == [14, 15, 16, 17]


def test_addmvar_on_a_disposed_model(env):
    m = rz.Model(env=env)
    m.dispose()
    for shape in [(2,), (0,)]:
        refused(lambda: m.addMVar(shape), QuelixError, 0, "Model has already been freed")


# ---- _nd_indexed_names and _createX -----------------------------------------------------

def test_nd_indexed_names():
    f = rz.Model._nd_indexed_names
    assert f("x", (2, 3)) == ["x[0,0]", "x[0,1]", "x[0,2]", "x[1,0]", "x[1,1]", "x[1,2]"]
    assert f("x", (3,)) == ["x[0]", "x[1]", "x[2]"]
    prefix = object()
    assert f(prefix, ())[0] is prefix
    assert f("\ud800", (1,)) == ["\ud800[0]"]
    with pytest.raises(ValueError, match="Unknown format code 's'"):
        f(5, (2,))
    with pytest.raises(TypeError):  # NumPy's unravel_index of an empty range
        f("x", (2, 0))


def test_createx(model):
    a, b = model.addVar(), model.addVar()
    x = model.addMVar(2)
    assert model._createX(x) is x
    every = model._createX(None)
    assert every.shape == (4,) and every.tolist()[:2] == [a, b]
    assert model._createX([b, a]).tolist() == [b, a]
    with pytest.raises(ValueError):  # NumPy's truth value of an array
        model._createX(np.array([a, b], dtype=object))


# ---- addMConstr ---------------------------------------------------------------------------

def lp_data(seed=3, m=12, n=8, density=0.5):
    rng = np.random.default_rng(seed)
    A = rng.uniform(0.5, 3.0, (m, n)) * (rng.random((m, n)) < density)
    A[:, rng.integers(0, n)] += 1.0  # every row bounds something
    A[A.sum(axis=1) == 0, 0] = 1.0
    b = rng.uniform(5, 20, m)
    c = rng.uniform(1, 4, n)
    return A, b, c


def solve_rowwise(env, A, b, c):
    with rz.Model(env=env) as m:
        xs = [m.addVar(ub=10) for _ in range(A.shape[1])]
        for i in range(A.shape[0]):
            m.addConstr(rz.quicksum(A[i, j] * xs[j] for j in range(A.shape[1]) if A[i, j]) <= b[i])
        m.setObjective(rz.quicksum(c[j] * xs[j] for j in range(A.shape[1])), QLX.MAXIMIZE)
        m.optimize()
        return m.ObjVal


@pytest.mark.parametrize("form", ["dense", "csr", "csc", "coo"])
def test_addmconstr_solves_like_the_rowwise_model(env, form):
    A, b, c = lp_data()
    expected = solve_rowwise(env, A, b, c)
    M = A if form == "dense" else getattr(sp, form + "_matrix")(A)
    with rz.Model(env=env) as m:
        x = m.addMVar(A.shape[1], ub=10, obj=c)
        mc = m.addMConstr(M, x, "<", b)
        m.ModelSense = QLX.MAXIMIZE
        m.optimize()
        assert m.Status == QLX.OPTIMAL
        assert m.ObjVal == pytest.approx(expected, rel=1e-9)
        assert isinstance(mc, rz.MConstr) and mc.shape == (A.shape[0],)
        assert mc.tolist() == m.getConstrs()


@pytest.mark.parametrize("mode", [0, 1])
def test_geta_returns_the_matrix_put_in(model, mode):
    model.Params.UpdateMode = mode
    A, b, _ = lp_data(m=30, n=20, density=0.3)
    model.addVar()                             # x's positions start at 1
    x = model.addMVar(20)
    model.update()
    model.addMConstr(sp.csr_matrix(A), x, "<", b)
    model.addMConstr(A[:3], x, ">", b[:3])   # a second call, dense
    got = model.getA()                         # updates first
    assert isinstance(got, sp.csr_matrix) and got.shape == (33, 21)
    np.testing.assert_array_equal(got.toarray(), np.hstack([np.zeros((33, 1)), np.vstack([A, A[:3]])]))
    assert [c.Sense for c in model.getConstrs()] == ["<"] * 30 + [">"] * 3
    np.testing.assert_array_equal([c.RHS for c in model.getConstrs()], np.r_[b, b[:3]])
    if mode == 1:
        assert [c._rowno for c in model.getConstrs()] == list(range(33))


def test_addmconstr_variables_out_of_order_and_repeated(model):
    x = model.addMVar(3)
    v = x.tolist()
    A = np.array([[1.0, 2.0, 3.0], [4.0, 0.0, 5.0]])
    model.addMConstr(A, [v[2], v[0], v[2]], "=", [1, 2])
    np.testing.assert_array_equal(model.getA().toarray(), [[2.0, 0.0, 4.0], [0.0, 0.0, 9.0]])


def test_addmconstr_noncanonical_csr_rows_longer_than_the_columns(model):
    # Six stored entries in a row of two columns (never summed by SciPy).
    A = sp.csr_matrix((np.ones(6), np.array([0, 1, 0, 1, 0, 1], np.int32),
                       np.array([0, 6], np.int32)), shape=(1, 2))
    x = model.addMVar(2)
    model.addMConstr(A, x, "<", [1.0])
    np.testing.assert_array_equal(model.getA().toarray(), [[3.0, 3.0]])


def test_addmconstr_empty_cases(model):
    x = model.addMVar(2)
    mc = model.addMConstr(np.zeros((0, 2)), x, "<", [])
    assert mc.shape == (0,) and mc._cmodel is None
    mc = model.addMConstr(np.zeros((2, 0)), [], "<", [1, 2])
    assert mc.shape == (2,)
    A = model.getA()
    assert A.shape == (2, 2) and A.nnz == 0 and list(A.indptr) == [0, 0, 0]


@pytest.mark.parametrize("sense, name, expected_senses, expected_names", [
    ("<", "", ["<", "<"], ["R0", "R1"]),
    ("<=", "c", ["<", "<"], ["c[0]", "c[1]"]),
    ([">", "="], ["a", "b", "unused"], [">", "="], ["a", "b"]),
    (np.array(["=", "<"]), (b"p", b"q"), ["=", "<"], ["p", "q"]),
    (np.array([b">", b">"]), np.array(["é", "f"]), [">", ">"], ["é", "f"]),
    (np.str_(">"), np.str_("c"), [">", ">"], ["c[0]", "c[1]"]),  # a str subclass is a text
    (np.str_("<>"), "", ["<", "<"], ["R0", "R1"]),
])
def test_addmconstr_senses_and_names(model, sense, name, expected_senses, expected_names):
    x = model.addMVar(2)
    model.addMConstr(np.eye(2), x, sense, np.array([1, 2]), name)
    model.update()
    assert [c.Sense for c in model.getConstrs()] == expected_senses
    assert [c.ConstrName for c in model.getConstrs()] == expected_names


@pytest.mark.parametrize("args, exc, code, text", [
    (dict(A=np.ones((2, 3))), QuelixError, -1, "Incompatible no. columns in argument 'A'"),
    (dict(sense=["<"]), QuelixError, -1, "Incompatible 'sense' argument length"),
    (dict(b=[1.0]), QuelixError, -1, "Incompatible 'rhs' argument length"),
    (dict(b=1.0), TypeError, None, None),
    (dict(A=np.ones(2)), ValueError, None, "not enough values to unpack (expected 2, got 1)"),
    (dict(sense=""), TypeError, None, "ord() expected a character, but string of length 0 found"),
    (dict(sense=" "), TypeError, None, "ord() expected a character, but string of length 0 found"),
    (dict(sense="≤"), UnicodeEncodeError, None, None),
    (dict(sense=b"<<"), TypeError, None, "ord() expected string of length 1, but int found"),
    (dict(sense=["<", "<="]), ValueError, None,
     "only single character unicode strings can be converted to Py_UCS4, got length 2"),
    (dict(name=None), TypeError, None, None),
    (dict(name=["a"]), IndexError, None, None),
    (dict(name=["a", 7]), AttributeError, None, None),
    (dict(b=[1.0, "2"]), TypeError, None, None),
    (dict(A="int64 indices"), ValueError, None, "Buffer dtype mismatch, expected 'int32' but got 'int64'"),
])
def test_addmconstr_refusals_add_nothing(model, args, exc, code, text):
    x = model.addMVar(2)
    kw = dict(A=np.eye(2), x=x, sense="<", b=[1.0, 2.0], name="")
    kw.update(args)
    if isinstance(kw["A"], str):
        kw["A"] = A = sp.csr_matrix(np.eye(2))
        A.indices, A.indptr = A.indices.astype(np.int64), A.indptr.astype(np.int64)
    refused(lambda: model.addMConstr(**kw), exc, code, text)
    assert counts(model) == (2, 0, 0) and model.getConstrs() == []


def test_addmconstr_two_dimensional_x(model):
    x = model.addMVar((2, 1))
    with pytest.raises(ValueError, match="wrong number of dimensions"):
        model.addMConstr(np.eye(2), x, "<", [1, 2])


@pytest.mark.parametrize("mode", [0, 1])
def test_addmconstr_library_refusal_keeps_registry_and_library_in_step(model, mode):
    model.Params.UpdateMode = mode
    x = model.addMVar(2)
    model.update()
    with pytest.raises(QuelixError) as e:
        model.addMConstr(np.eye(3, 2), x, "<", [1.0, 2.0, math.nan])
    assert e.value.errno == QLX.ERROR_INVALID_ARGUMENT
    # The two rows the library took have their handles.
    assert counts(model) == (2, 2, 0)
    assert [c.index for c in model.getConstrs()] == [0, 1]
    np.testing.assert_array_equal(model.getA().toarray(), np.eye(2))


@pytest.mark.parametrize("mode", [0, 1])
def test_addmconstr_handles_made_when_first_read(model, mode):
    """addMConstr returns without a Constr object per row; the handles,
    made on the first read, are the registry's own, with the positions the
    rows take."""
    model.Params.UpdateMode = mode
    model.addVar()                             # x's positions start at 1
    x = model.addMVar(100)
    model.update()
    lead = model.addConstr(x[0] >= 0)
    rows = np.arange(5000)
    A = sp.csr_matrix((np.r_[np.ones(5000), -np.ones(5000)], (np.r_[rows, rows], np.r_[rows % 100, (rows + 1) % 100])),
                      shape=(5000, 100))
    gc.collect()
    blocks = sys.getallocatedblocks()
    mc = model.addMConstr(A, x, "<", np.zeros(5000), name="d")
    assert sys.getallocatedblocks() - blocks < 200
    handles = mc.tolist()
    assert [c._rowno for c in handles[:3]] == ([1, 2, 3] if mode == 1 else [-1, -1, -1])
    model.update()
    constrs = model.getConstrs()
    assert len(constrs) == 5001 and constrs[0] is lead.item()
    assert all(a is b for a, b in zip(constrs[1:], handles))
    assert handles[4999].ConstrName == "d[4999]" and model.getRow(handles[7]).size() == 2
    np.testing.assert_array_equal(model.getA()[1:, 1:].toarray(), A.toarray())


def test_many_small_blocks_read_in_any_order(model):
    """Rows of many addMConstr calls: some read through their MConstr
    before the registry, the rest through the registry; each handle is
    made once and sits at its row's place."""
    x = model.addMVar(3)
    model.update()
    A = sp.csr_matrix(np.array([[1.0, 2.0, 0.0], [0.0, 1.0, 1.0]]))
    mcs = [model.addMConstr(A, x, "<", [float(i), 1.0]) for i in range(50)]
    early = {i: mcs[i].tolist() for i in (3, 17, 18, 49)}
    model.update()
    constrs = model.getConstrs()
    assert len(constrs) == 100
    assert all(constrs[2 * i + r] is mcs[i][r].item() for i in range(50) for r in range(2))
    assert all(early[i][r] is constrs[2 * i + r] for i in early for r in range(2))
    assert [c.RHS for c in constrs[::2]] == list(range(50))


@pytest.mark.parametrize("A", [np.array([[1.0, math.nan]]), np.array([[math.inf, 1.0]])])
def test_addmconstr_nonfinite_coefficients(model, A):
    x = model.addMVar(2)
    with pytest.raises(QuelixError) as e:
        model.addMConstr(A, x, "<", [1.0])
    assert e.value.errno == QLX.ERROR_INVALID_ARGUMENT
    assert counts(model) == (2, 0, 0)


def test_builders_refuse_variables_of_another_model(model, env):
    x = model.addMVar(2)
    with rz.Model(env=env) as other:
        y = other.addMVar(2)
        other.update()
        for call in [lambda: model.addMConstr(np.eye(2), y, "<", [1, 2]),
                     lambda: model.addMConstr(np.eye(2), [x.tolist()[0], y.tolist()[1]], "<", [1, 2]),
                     lambda: model.addMQConstr(None, np.ones(2), "<", 1, xc=y),
                     lambda: model.addMQConstr(np.eye(2), None, "<", 1, x, y)]:
            refused(call, QuelixError, QLX.ERROR_NOT_IN_MODEL, "Variable not in model")
    assert counts(model) == (2, 0, 0)


def test_pending_variables_reach_the_library(model):
    model.Params.UpdateMode = 0
    x = model.addMVar(2)   # index -1 until the update
    with pytest.raises(QuelixError) as e:
        model.addMConstr(np.eye(2), x, "<", [1, 2])
    assert e.value.errno == QLX.ERROR_INDEX_OUT_OF_RANGE
    with pytest.raises(QuelixError) as e:
        model.addMQConstr(None, np.ones(2), "<", 1, xc=x)
    assert e.value.errno == QLX.ERROR_INDEX_OUT_OF_RANGE
    assert counts(model) == (2, 0, 0)


def test_addmconstr_with_x_none_is_every_variable(model):
    model.addVar()
    model.addMVar(2)
    model.addMConstr(np.array([[1.0, 2.0, 3.0]]), None, ">", [1])
    np.testing.assert_array_equal(model.getA().toarray(), [[1, 2, 3]])


BIG = 5000  # large enough for the module to keep an array's positions


@pytest.mark.parametrize("mode", [0, 1])
def test_large_blocks_use_their_current_positions(model, mode):
    # The positions given to new handles are kept for their arrays; every
    # later move of the handles must still be seen.
    model.Params.UpdateMode = mode
    first = model.addVar(name="first")
    x = model.addMVar(BIG, name="x")
    if mode == 0:  # not numbered yet: -1 reaches the library
        with pytest.raises(QuelixError) as e:
            model.addMConstr(sp.eye(BIG, format="csr"), x, "<", np.ones(BIG))
        assert e.value.errno == QLX.ERROR_INDEX_OUT_OF_RANGE
    model.update()
    assert x.VarName.tolist() == [f"x[{i}]" for i in range(BIG)]
    A = sp.csr_matrix((np.arange(1.0, BIG + 1), np.arange(BIG)[::-1].astype(np.int32),
                       np.arange(BIG + 1, dtype=np.int32)), shape=(BIG, BIG))
    mc = model.addMConstr(A, x, "<", np.arange(BIG), name="c")
    model.update()
    assert mc.RHS[:3].tolist() == [0, 1, 2] and mc.ConstrName[-1] == f"c[{BIG - 1}]"
    model.remove(first)
    model.remove(model.getConstrs()[0])
    model.update()  # every handle moves down by one
    assert [v.index for v in x.tolist()[:2]] == [0, 1]
    assert x.VarName.tolist()[:2] == ["x[0]", "x[1]"]
    with pytest.raises(QuelixError):  # its removed first row
        mc.RHS
    assert mc[1:].RHS[:2].tolist() == [1, 2] and mc[1:].ConstrName[:2].tolist() == ["c[1]", "c[2]"]
    model.addMConstr(A[:2], x, ">", [5, 6])
    got = model.getA()
    assert got.shape == (BIG + 1, BIG)
    np.testing.assert_array_equal(got[BIG - 1:].toarray()[:, [BIG - 1, BIG - 2]], [[1, 0], [0, 2]])


@pytest.mark.parametrize("where", [0, 7, 10])  # in the first block of eight, its last entry, the tail
@pytest.mark.parametrize("bad", [-1, 11])
def test_addmconstr_refuses_a_column_outside_the_matrix_anywhere(model, where, bad):
    x = model.addMVar(11)
    indices = np.arange(11, dtype=np.int32)
    indices[where] = bad
    A = sp.csr_matrix((np.ones(11), indices, np.array([0, 5, 11], dtype=np.int32)), shape=(2, 11))
    refused(lambda: model.addMConstr(A, x, "<", [1, 2]), ValueError, None,
            "Sparse matrix has inconsistent index arrays")
    assert counts(model) == (11, 0, 0)


def test_arrays_sharing_a_blocks_handles_use_their_current_positions(model):
    # An expression keeps a view of the block's array, and another array can
    # hold the same handles: both must see every move of the handles.
    first = model.addVar()
    x = model.addMVar(BIG)
    model.update()
    same = rz.MVar.fromlist(x.tolist())
    e = sp.eye(BIG, format="csr") @ x
    model.addConstr(e <= 1)
    model.remove(first)
    model.update()  # every variable moves down by one
    model.addConstr(e <= 2)
    model.addMConstr(sp.eye(BIG, format="csr"), same, "<", np.full(BIG, 3.0))
    model.update()
    A = model.getA()
    assert A.shape == (3 * BIG, BIG)
    for block in range(3):
        np.testing.assert_array_equal(A[block * BIG:(block + 1) * BIG].diagonal(), np.ones(BIG))


@pytest.mark.parametrize("enabled", [True, False])
def test_large_blocks_leave_the_collector_as_they_found_it(model, enabled):
    import gc
    import weakref

    runs = []
    callback = lambda phase, info: runs.append(phase)
    was = gc.isenabled()
    gc.callbacks.append(callback)
    try:
        (gc.enable if enabled else gc.disable)()
        x = model.addMVar(3 * BIG)
        mc = model.addMConstr(sp.eye(3 * BIG, format="csr"), x, "<", np.ones(3 * BIG))
        assert gc.isenabled() == enabled
        assert bool(runs) == enabled  # no collection while the caller keeps it off
    finally:
        gc.callbacks.remove(callback)
        (gc.enable if was else gc.disable)()
    # The new handles still take part in collection: a cycle through a
    # field of one of them is freed once the model lets go.
    v, c = x.tolist()[-1], mc.tolist()[-1]
    v._cycle, c._cycle = [v], [c]
    probes = weakref.ref(v), weakref.ref(c)
    model.dispose()
    del x, mc, v, c
    gc.collect()
    assert [p() for p in probes] == [None, None]


def test_update_keeps_a_field_of_another_type_rewritten(model):
    model.Params.UpdateMode = 1
    a, b = model.addVar(), model.addVar()
    b._colno = True  # equal to its position 1, but no integer of its own
    model.update()
    assert type(b._colno) is int and b._colno == 1 and a._colno == 0


# ---- addMQConstr --------------------------------------------------------------------------

def test_addmqconstr_terms_and_handle(model):
    model.Params.UpdateMode = 1
    x = model.addMVar(3, name="x")
    Q = sp.coo_matrix(([1.0, 2.0, 2.0, 0.5], ([0, 0, 0, 2], [1, 1, 2, 2])), shape=(3, 3))
    q1 = model.addMQConstr(Q, np.array([1.0, 0.0, -1.0]), b"<", "4.5", x, x, x, name="q")
    q2 = model.addMQConstr(None, None, "=", 0)   # no terms at all
    assert q1._qconstrno == -1 and q2._qconstrno == -1
    model.update()
    assert model.getQConstrs() == [q1, q2]
    assert [q.QCName for q in model.getQConstrs()] == ["q", "QC1"]
    assert q1.QCRHS == 4.5 and q1.QCSense == "<"
    row = model.getQCRow(q1)
    terms = {(row.getVar1(k).VarName, row.getVar2(k).VarName): row.getCoeff(k) for k in range(row.size())}
    assert terms == {("x[0]", "x[1]"): 3.0, ("x[0]", "x[2]"): 2.0, ("x[2]", "x[2]"): 0.5}
    le = row.getLinExpr()
    assert {le.getVar(k).VarName: le.getCoeff(k) for k in range(le.size())} == {"x[0]": 1.0, "x[2]": -1.0}
    assert model.getQCRow(q2).size() == 0


def test_addmqconstr_parts_left_out_ignore_their_vectors(model):
    x = model.addMVar(2)
    model.addMQConstr(None, None, "<", 1, xQ_L="ignored", xQ_R=5, xc=object())
    # c given, xc None: every variable of the model.
    model.addMQConstr(None, np.array([1.0, 2.0]), "<", 1)
    # Q without stored entries: vectors still checked, no terms.
    model.addMQConstr(np.zeros((2, 2)), None, "<", 1, x.reshape(2, 1), x)
    model.update()
    assert model.NumQConstrs == 3
    assert model.getQCRow(model.getQConstrs()[1]).getLinExpr().size() == 2


def readonly_coo():
    """A 2 x 2 COO matrix of float64 values and int32 indices, all read-only."""
    q = sp.coo_matrix((np.array([1.0]), (np.array([0], np.int32), np.array([1], np.int32))), shape=(2, 2))
    for a in (q.row, q.col, q.data):
        a.setflags(write=False)
    return q


@pytest.mark.parametrize("args, exc, code, text", [
    (dict(rhs=None), TypeError, None, None),
    (dict(Q=readonly_coo()), ValueError, None, "buffer source array is read-only"),
    (dict(c=np.ones((2, 1))), QuelixError, -1, "'c' argument must be a 1-D array"),
    (dict(c=[1.0, 1.0]), AttributeError, None, None),
    (dict(c=np.ones(3)), QuelixError, -1, "Incompatible 'c' argument length"),
    (dict(Q=np.ones((3, 2))), QuelixError, -1, "Q and x dimensions do not match"),
    (dict(Q=np.ones((2, 3))), QuelixError, -1, "Q and x dimensions do not match"),
    (dict(sense="<="), ValueError, None,
     "only single character unicode strings can be converted to Py_UCS4, got length 2"),
    (dict(sense=b"<="), TypeError, None, "ord() expected a character, but string of length 2 found"),
    (dict(sense=None), TypeError, None, "ord() expected string of length 1, but NoneType found"),
    (dict(name=None), AttributeError, None, None),
    (dict(sense="!"), QuelixError, QLX.ERROR_INVALID_ARGUMENT, None),
    (dict(c=np.array([1.0, math.nan])), QuelixError, QLX.ERROR_INVALID_ARGUMENT, None),
    (dict(Q=np.array([[math.inf, 0.0], [0.0, 1.0]])), QuelixError, QLX.ERROR_INVALID_ARGUMENT, None),
])
def test_addmqconstr_refusals_add_nothing(model, args, exc, code, text):
    x = model.addMVar(2)
    kw = dict(Q=np.eye(2), c=np.ones(2), sense="<", rhs=1.0, xQ_L=x, xQ_R=x, xc=x, name="")
    kw.update(args)
    refused(lambda: model.addMQConstr(**kw), exc, code, text)
    assert counts(model) == (2, 0, 0) and model.getQConstrs() == []


def test_addmqconstr_convex_qcp_solves(env):
    pytest.importorskip("pyscipopt")
    # max x0 + 2 x1 subject to x0^2 + x1^2 + x0 x1 <= 3, x >= 0.
    Q = np.array([[1.0, 1.0], [0.0, 1.0]])
    with rz.Model(env=env) as m:
        x = m.addMVar(2, obj=[1.0, 2.0])
        m.ModelSense = QLX.MAXIMIZE
        m.addMQConstr(Q, None, "<", 3.0, x, x)
        m.optimize()
        assert m.Status == QLX.OPTIMAL
        matrix_opt, matrix_x = m.ObjVal, x.X
    with rz.Model(env=env) as m:
        a, b = m.addVar(), m.addVar()
        m.addConstr(a * a + b * b + a * b <= 3.0)
        m.setObjective(a + 2 * b, QLX.MAXIMIZE)
        m.optimize()
        expected = m.ObjVal
    assert matrix_opt == pytest.approx(expected, rel=1e-5)
    assert matrix_x @ Q @ matrix_x == pytest.approx(3.0, rel=1e-5)


# ---- getA and getQ ------------------------------------------------------------------------

def test_geta_without_constraints(model):
    model.addMVar(3)
    A = model.getA()
    assert A.shape == (0, 3) and list(A.indptr) == [0]


@pytest.mark.parametrize("mode", [0, 1])
def test_getq_returns_the_objective_matrix(model, mode):
    model.Params.UpdateMode = mode
    x = model.addMVar(3)
    model.update()
    Q0 = model.getQ()
    assert isinstance(Q0, sp.coo_matrix) and Q0.shape == (3, 3) and Q0.nnz == 0
    Q = np.array([[2.0, 1.0, 0.0], [0.0, 0.0, -3.0], [0.0, 0.0, 4.0]])
    v = x.tolist()
    model.setObjective(rz.quicksum(Q[i, j] * v[i] * v[j] for i in range(3) for j in range(3) if Q[i, j]))
    model.update()
    got = model.getQ()
    assert got.shape == (3, 3) and got.nnz == 4
    np.testing.assert_array_equal(got.toarray(), Q)


@pytest.mark.parametrize("mode", [0, 1])
def test_geta_follows_mixed_and_removed_rows(model, mode):
    """addMConstr rows, scalar rows and rows from a matrix comparison, some
    removed: after each update getA holds the surviving rows in order and
    every handle the position of its row."""
    model.Params.UpdateMode = mode
    x = model.addMVar(4)
    model.update()
    A = np.array([[1.0, 0, 2, 0], [0, 3, 0, 0], [4, 0, 0, 5]])
    c1 = model.addMConstr(A, x, "<", np.ones(3))
    v = x.tolist()
    s = model.addLConstr(v[0] + 2 * v[3], "<", 5)
    c2 = model.addConstr(np.array([[1.0, 0, 0, 1]]) @ x >= 0)
    full = np.vstack([A, [[1, 0, 0, 2]], [[1, 0, 0, 1]]])
    np.testing.assert_array_equal(model.getA().toarray(), full)
    model.remove(c1.tolist()[1])
    model.remove(s)
    model.update()
    np.testing.assert_array_equal(model.getA().toarray(), full[[0, 2, 4]])
    assert [c._rowno for c in c1.tolist() + c2.tolist()] == [0, -2, 1, 2]
    c3 = model.addMConstr(np.eye(4)[:2], x, "=", [0, 1])
    got = model.getA()
    np.testing.assert_array_equal(got.toarray(), np.vstack([full[[0, 2, 4]], np.eye(4)[:2]]))
    assert [c._rowno for c in c3.tolist()] == [3, 4]


def test_getq_before_the_update_holds_terms_of_new_variables(model):
    # Under UpdateMode 1 the objective may name variables that NumVars
    # counts only after the update; the matrix holds their terms all the same.
    model.Params.UpdateMode = 1
    x = model.addMVar(2)
    model.setMObjective(np.diag([1.0, 2.0]), None, 0.0, xQ_L=x, xQ_R=x)
    got = model.getQ()
    assert got.shape == (2, 2)
    np.testing.assert_array_equal(got.toarray(), np.diag([1.0, 2.0]))
    model.update()
    np.testing.assert_array_equal(model.getQ().toarray(), np.diag([1.0, 2.0]))
