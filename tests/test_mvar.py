"""MVar: construction, conversions, printed form, views and indexing, the
hand-over of its operators, sum, and the module's shape functions."""

import re
import warnings

import pytest

import razidezu as rz
from razidezu import QuelixError

np = pytest.importorskip("numpy")


@pytest.fixture
def six(model, named_vars):
    """A model with variables x0..x5 and a 2-by-3 MVar over them."""
    xs = named_vars(6, "x")
    return model, xs, rz.MVar.fromlist([xs[:3], xs[3:]])


def terms(expr):
    """The (coefficient, variable) terms of a LinExpr, in order."""
    return [(expr.getCoeff(i), expr.getVar(i)) for i in range(expr.size())]


def same(left, right):
    """Whether two nested lists hold the very same objects."""
    if isinstance(left, list):
        return len(left) == len(right) and all(same(a, b) for a, b in zip(left, right))
    return left is right


# ---------------------------------------------------------------------------
# Construction and conversions


def test_fromlist_shapes_and_cmodel(six):
    m, xs, x = six
    assert x.shape == (2, 3) and x.ndim == 2 and x.size == 6
    assert x[0, 1].item() is xs[1] and x._cmodel is xs[0]._cmodel
    assert (x._typename, x._typeenum) == ("MVar", 1)
    flat = rz.MVar.fromlist(xs)
    assert flat.shape == (6,) and same(flat.tolist(), xs)
    assert rz.MVar.fromlist(tuple(xs[:3])).shape == (3,)
    assert rz.MVar.fromlist([[[xs[0]], [xs[1]]]]).shape == (1, 2, 1)
    empty = rz.MVar.fromlist([])
    assert empty.shape == (0,) and empty._cmodel is None and empty.tolist() == []
    assert rz.MVar.fromlist([[], []]).shape == (2, 0)


@pytest.mark.parametrize("arg", [
    pytest.param(lambda xs: [1, xs[0]], id="number first"),
    pytest.param(lambda xs: [[xs[0], xs[1]], [xs[2]]], id="ragged"),
])
def test_fromlist_of_non_handles_fails_on_the_first_element(six, arg):
    # NumPy shapes what is not a rectangular nest of handles; the first
    # element then has no model handle.
    m, xs, x = six
    with pytest.raises(AttributeError, match="_cmodel"):
        rz.MVar.fromlist(arg(xs))


def test_fromvar_and_tolist_of_zero_dimensions(six):
    m, xs, x = six
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        s = rz.MVar.fromvar(xs[2])
    assert s.shape == () and s.size == 1 and s.tolist() is xs[2] and s.item() is xs[2]
    # Not tested: NumPy makes of the argument what it makes of it.
    assert rz.MVar.fromvar([xs[0], xs[1]]).shape == (2,)


@pytest.mark.parametrize("arg, message, shape", [
    (lambda xs: xs[0], "The MVar constructor is deprecated, use MVar.fromvar instead", (1,)),
    (lambda xs: xs[:2], "The MVar constructor is deprecated, use MVar.fromlist instead", (2,)),
])
def test_deprecated_constructor_forms_warn_at_the_callers_line(six, arg, message, shape):
    m, xs, x = six
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        y = rz.MVar(arg(xs))
    assert [(str(w.message), w.category, w.filename) for w in caught] == [
        (message, DeprecationWarning, __file__)]
    assert y.shape == shape and y._cmodel is xs[0]._cmodel


def test_constructor_copies_the_array_keeping_its_layout(six):
    m, xs, x = six
    arr = np.array(xs, dtype=object).reshape(2, 3).T
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        y = rz.MVar(arr)
    assert y._vararr is not arr and y._vararr.flags.f_contiguous
    arr[0, 0] = xs[5]
    assert y._vararr[0, 0] is xs[0]
    c = x.copy()
    assert c._vararr is not x._vararr and same(c.tolist(), x.tolist()) and c._cmodel is x._cmodel


def test_an_mvar_has_no_hash_length_or_item_assignment(six):
    m, xs, x = six
    with pytest.raises(TypeError):
        hash(x)
    with pytest.raises(TypeError):
        len(x)
    with pytest.raises(TypeError):
        x[0, 0] = xs[1]


def test_printed_form(six):
    m, xs, x = six
    assert repr(x) == "<MVar (2, 3)>\n" + repr(x._vararr)[:-len(", dtype=object)")] + ")"
    assert repr(rz.MVar.fromlist([])) == "<MVar (0,)>\narray([])"
    assert repr(rz.MVar.fromvar(xs[0])) == "<MVar ()>\narray(<quelix.Var x0>)"
    # A long array wraps NumPy's dtype mention onto a line of its own.
    long = rz.MVar.fromlist(xs * 20)
    assert repr(long).endswith(">])") and "dtype" not in repr(long)


def test_printed_marks_follow_the_index_states(six):
    m, xs, x = six
    m.remove(xs[4])
    assert repr(x).startswith("<MVar (2, 3) (some removed)>\n")
    assert x._idxarr().tolist() == [[0, 1, 2], [3, -7, 5]]
    m.update()
    assert x._idxarr().tolist() == [[0, 1, 2], [3, -2, 4]]
    m.Params.UpdateMode = 0
    y = rz.MVar.fromlist([m.addVar(), xs[0]])
    assert repr(y).startswith("<MVar (2,) *awaiting update*>\n")
    assert repr(rz.MVar.fromlist([xs[4], m.addVar()])).startswith(
        "<MVar (2,) *awaiting update* (some removed)>\n")


def test_idxarr_is_int32_in_the_layout_of_the_array(six):
    m, xs, x = six
    idx = x.T._idxarr()
    assert idx.dtype == np.int32 and idx.flags.f_contiguous
    assert idx.tolist() == [[0, 3], [1, 4], [2, 5]]


def test_indexed_data_reads_the_vector_at_the_positions(six):
    m, xs, x = six
    y = rz.MVar.fromlist([[xs[3], xs[0]], [xs[1], xs[2]]])
    a = [10.0, 11.0, 12.0, 13.0, 14.0, 15.0]
    out = y._indexed_data(a, "d")
    assert out.dtype == np.float64 and out.tolist() == [[13.0, 10.0], [11.0, 12.0]]
    with pytest.raises(IndexError):
        y._indexed_data(a[:3], "d")


def test_indexed_data_refuses_variables_without_a_position(six):
    # Their negative index would read an unrelated entry from the end.
    m, xs, x = six
    m.remove(xs[1])
    with pytest.raises(QuelixError, match="^Variable was removed from the model$") as info:
        x._indexed_data(np.arange(6.0), "d")
    assert info.value.errno == rz.QLX.ERROR_NOT_IN_MODEL
    m.Params.UpdateMode = 0
    with pytest.raises(QuelixError, match="^Variable has not yet been added to the model$"):
        rz.MVar.fromlist([m.addVar()])._indexed_data(np.arange(6.0), "d")


# ---------------------------------------------------------------------------
# Views and indexing


@pytest.mark.parametrize("index, shape, picked", [
    ((0, 1), (), [1]),
    (0, (3,), [0, 1, 2]),
    ((slice(None), 0), (2,), [0, 3]),
    ((Ellipsis, None), (2, 3, 1), [0, 1, 2, 3, 4, 5]),
    ([1, 0], (2, 3), [3, 4, 5, 0, 1, 2]),
    ((np.array([True, False]),), (1, 3), [0, 1, 2]),
    (slice(0, 0), (0, 3), []),
    ((-1, slice(None, None, -2)), (2,), [5, 3]),
])
def test_indexing_gives_an_mvar_over_a_copy(six, index, shape, picked):
    m, xs, x = six
    y = x[index]
    assert type(y) is rz.MVar and y.shape == shape
    assert same(list(y._vararr.flat), [xs[i] for i in picked])
    assert not np.shares_memory(y._vararr, x._vararr)
    assert y._cmodel is (xs[0]._cmodel if picked else None)


def test_indexing_errors_are_numpys(six):
    m, xs, x = six
    with pytest.raises(IndexError):
        x[2]
    with pytest.raises(IndexError):
        x[0, 0, 0]
    with pytest.raises(IndexError):
        rz.MVar.fromvar(xs[0])[0]


def test_iteration_walks_the_first_axis(six):
    m, xs, x = six
    rows = list(x)
    assert [r.shape for r in rows] == [(3,), (3,)] and same(rows[1].tolist(), xs[3:])
    assert [r.item() for r in rz.MVar.fromlist(xs[:2])] == xs[:2]
    assert list(rz.MVar.fromvar(xs[0])) == []


def test_transpose_reshape_diagonal_squeeze(six):
    m, xs, x = six
    t = x.T
    assert t.shape == (3, 2) and t[2, 1].item() is xs[5] and t._vararr.flags.f_contiguous
    assert same(x.transpose().tolist(), t.tolist())
    flat = rz.MVar.fromlist(xs)
    assert flat.T is not flat and flat.T.shape == (6,)
    sq = rz.MVar.fromlist([[xs[0], xs[1]], [xs[2], xs[3]]])
    assert same(sq.reshape(-1).tolist(), [xs[0], xs[1], xs[2], xs[3]])
    assert same(sq.reshape(-1, order="F").tolist(), [xs[0], xs[2], xs[1], xs[3]])
    assert x.reshape(3, 2).shape == x.reshape((3, 2)).shape == (3, 2)
    assert x.reshape(6, 1, order="F")._vararr.flags.c_contiguous
    cube = rz.MVar.fromlist([xs[:3], xs[3:], [xs[0]] * 3])
    assert cube.diagonal().shape == (3,)
    assert same(cube.diagonal(1).tolist(), [xs[1], xs[5]])
    assert same(cube.diagonal(-2).tolist(), [xs[0]])
    col = x[:, :1].reshape(1, 2, 1)
    assert col._squeeze().shape == (2,) and col._squeeze(axis=0).shape == (2, 1)
    assert x.reshape(1, 6).item is not None and x[0:1, 0:1].item() is xs[0]


@pytest.mark.parametrize("call", [
    lambda x: x.reshape(4),
    lambda x: x.reshape(-1, -1),
    lambda x: x.item(),
    lambda x: x[0].diagonal(),
    lambda x: x._squeeze(axis=0),
    lambda x: rz.MVar.fromlist([]).item(),
])
def test_view_errors_are_numpys_value_errors(six, call):
    m, xs, x = six
    with pytest.raises(ValueError):
        call(x)


def test_order_is_keyword_only(six):
    m, xs, x = six
    with pytest.raises(TypeError):
        x.reshape(6, "F")
    with pytest.raises(TypeError):
        x.transpose((1, 0))


# ---------------------------------------------------------------------------
# Operators: the hand-over to MLinExpr and MQuadExpr


class Recorded:
    """Stands for a matrix expression: records what is done to it."""

    def __init__(self, log, what):
        self.log, self.what = log, what

    def _op(self, name, other):
        self.log.append((name, self.what, other))
        return Recorded(self.log, (name, self.what))

    def __imul__(self, other):
        self.log.append(("imul", self.what, other))
        return self

    __array_priority__ = 200


for _name in ("mul", "rmul", "add", "radd", "sub", "rsub", "truediv", "matmul"):
    setattr(Recorded, "__%s__" % _name, lambda self, other, _name=_name: self._op(_name, other))


@pytest.fixture
def handover(monkeypatch):
    """Stand-ins for the module's MLinExpr and MQuadExpr that record calls."""
    log = []

    class MLinExpr:
        compact = True

        def __init__(self, arr):
            log.append(("MLinExpr", arr))

        @classmethod
        def _from_mvar(cls, x):
            return Recorded(log, ("expr", x))

        @staticmethod
        def _allows_compact(shape):
            log.append(("allows_compact", shape))
            return MLinExpr.compact

        @classmethod
        def _from_matmul_left(cls, x, A):
            log.append(("left", x, A))
            return "left"

        @classmethod
        def _from_matmul_right(cls, A, x):
            log.append(("right", A, x))
            return "right"

    class MQuadExpr:
        @classmethod
        def _from_mvar_times_mvar(cls, left, right):
            log.append(("quad", left, right))
            return "quad"

    monkeypatch.setattr(rz, "MLinExpr", MLinExpr)
    monkeypatch.setattr(rz, "MQuadExpr", MQuadExpr)
    return log, MLinExpr


def test_scalar_products_scale_a_new_expression_in_place(six, handover):
    log, _ = handover
    m, xs, x = six
    for value in (2, 2.5, np.float64(2), True):
        del log[:]
        r = x * value
        assert log == [("imul", ("expr", x), value)] and r.what == ("expr", x)
        del log[:]
        r = value * x
        assert log == [("imul", ("expr", x), value)]
    del log[:]
    -x
    assert log == [("imul", ("expr", x), -1)]
    del log[:]
    x._scalar_mult("3")
    assert log == [("rmul", ("expr", x), 3.0)]


def test_products_with_matrix_variables_are_quadratic(six, handover):
    log, _ = handover
    m, xs, x = six
    y = x.copy()
    for expr, operands in [(lambda: x * y, (x, y)), (lambda: y * x, (y, x)),
                           (lambda: x ** 2, (x, x)), (lambda: x ** 2.0, (x, x)),
                           (lambda: x ** np.int64(2), (x, x)), (lambda: x ** "2", (x, x))]:
        del log[:]
        assert expr() == "quad" and log == [("quad",) + operands]


@pytest.mark.parametrize("exponent, error", [
    (3, QuelixError), (0.5, QuelixError), ("a", TypeError), (None, TypeError)])
def test_powers_other_than_two(six, exponent, error):
    m, xs, x = six
    with pytest.raises(error) as info:
        x ** exponent
    if error is QuelixError:
        assert info.value.errno == 0 and str(info.value) == "MVar can only be raised to a power of two"
    with pytest.raises(TypeError):
        pow(x, 2, 5)


@pytest.mark.parametrize("other_shape, shape, compact", [
    ((3,), (3,), True),
    ((2, 3), (2, 3), False),
    ((1,), (3,), True),
])
def test_products_with_arrays_choose_the_form_by_the_broadcast_shape(handover, model, other_shape, shape, compact):
    log, MLinExpr = handover
    xs = [model.addVar(name="v%d" % i) for i in range(6)]
    x = rz.MVar.fromlist(xs[:3]) if len(shape) == 1 else rz.MVar.fromlist([xs[:3], xs[3:]])
    a = np.arange(1.0, 1.0 + np.prod(other_shape)).reshape(other_shape)
    MLinExpr.compact = compact
    for reflected in (False, True):
        del log[:]
        r = a * x if reflected else x * a
        assert log[0] == ("allows_compact", shape)
        if compact:
            name = "rmul" if reflected else "mul"
            assert log[1][:2] == (name, ("expr", x)) and log[1][2] is a
        else:
            # The elementwise product of the handles with the array, wrapped.
            arr = log[1][1]
            assert log[1][0] == "MLinExpr" and arr.shape == shape
            assert terms(arr[1, 2]) == [(6.0, xs[5])]


def test_products_with_arrays_that_do_not_broadcast(six, handover):
    m, xs, x = six
    with pytest.raises(ValueError, match="shape mismatch"):
        x * np.ones(2)
    with pytest.raises(ValueError, match="shape mismatch"):
        np.ones((3, 2)) * x


def test_sums_differences_and_quotients_go_to_the_expression(six, handover):
    log, _ = handover
    m, xs, x = six
    cases = [(lambda: x + 1, "add"), (lambda: 1 + x, "radd"), (lambda: x - 1, "sub"),
             (lambda: 1 - x, "rsub"), (lambda: x / 2, "truediv")]
    for expr, name in cases:
        del log[:]
        expr()
        assert log == [(name, ("expr", x), 1 if name != "truediv" else 2)]
    assert +x is x


def test_matrix_products(six, handover):
    log, _ = handover
    m, xs, x = six
    sp = pytest.importorskip("scipy.sparse")
    flat = rz.MVar.fromlist(xs[:3])
    A = np.ones((3, 3))
    S = sp.csr_matrix(A)
    assert flat @ A == "left" and log[-1] == ("left", flat, A)
    assert flat @ S == "left" and log[-1] == ("left", flat, S)
    assert A @ flat == "right" and log[-1] == ("right", A, flat)
    y = flat.copy()
    r = flat @ y
    assert log[-1] == ("matmul", ("expr", flat), y) and r.what == ("matmul", ("expr", flat))
    for bad in (lambda: flat @ 2, lambda: 2 @ flat, lambda: flat @ 2.5):
        with pytest.raises(ValueError, match="^Input operand does not have enough dimensions$"):
            bad()
    for other in ([1, 2, 3], xs[0], "s"):
        with pytest.raises(TypeError):
            flat @ other
        with pytest.raises(TypeError):
            other @ flat


def test_comparisons_make_constraints_and_refuse_inequality(six, handover):
    log, _ = handover
    m, xs, x = six
    for op, sense in [(lambda: x <= 1, "<"), (lambda: x >= 1, ">"), (lambda: x == 1, "=")]:
        del log[:]
        c = op()
        assert isinstance(c, rz.TempConstr) and c._sense == sense and c._rhs == 0.0
        assert log == [("sub", ("expr", x), 1)]
    with pytest.raises(QuelixError, match="^Inequality constraints not supported$") as info:
        x != 1
    assert info.value.errno == -1
    with pytest.raises(TypeError):
        x < 1


def test_operators_hand_over_to_the_matrix_expressions(six):
    # Linear results are MLinExpr objects; quadratic ones MQuadExpr objects.
    m, xs, x = six
    assert type(x + 1) is rz.MLinExpr
    e = x @ np.ones((3, 3))
    assert type(e) is rz.MLinExpr and e.shape == (2, 3) and not e._is_compact
    q = x * x
    assert type(q) is rz.MQuadExpr and q.shape == (2, 3) and not q._is_compact


# ---------------------------------------------------------------------------
# sum


def test_sum_orders_terms_by_memory_order(six):
    m, xs, x = six
    a, b, c, d, e, f = xs
    cases = [
        (x.sum(), (), {(): [a, b, c, d, e, f]}),
        (x.sum(axis=(0, 1)), (), {(): [a, b, c, d, e, f]}),
        (x.sum(axis=0), (3,), {(0,): [a, d], (2,): [c, f]}),
        (x.sum(axis=1), (2,), {(0,): [a, b, c], (1,): [d, e, f]}),
        (x.sum(axis=-1), (2,), {(1,): [d, e, f]}),
        (x.sum(axis=(0, 0)), (3,), {(1,): [b, e]}),
        (x.sum(axis=()), (2, 3), {(1, 2): [f]}),
        # The transpose is in Fortran order: its memory order is x's rows.
        (x.T.sum(), (), {(): [a, b, c, d, e, f]}),
        (x.T.reshape(6, order="C").reshape(2, 3).sum(), (), {(): [a, d, b, e, c, f]}),
    ]
    for s, shape, expected in cases:
        assert type(s) is rz.MLinExpr and s._matmulparts is None and s._const is None
        assert s._learr.shape == shape and s._learr.dtype == object
        for index, vs in expected.items():
            element = s._learr[index]
            assert element.getConstant() == 0.0
            assert terms(element) == [(1.0, v) for v in vs]


def test_sum_of_small_shapes_and_repeats(six):
    m, xs, x = six
    one = rz.MVar.fromlist(xs[:1]).sum()
    assert one._learr.shape == () and terms(one._learr[()]) == [(1.0, xs[0])]
    s = rz.MVar.fromvar(xs[2]).sum()
    assert s._learr.shape == () and terms(s._learr[()]) == [(1.0, xs[2])]
    twice = rz.MVar.fromlist([xs[0], xs[0]]).sum()
    assert terms(twice._learr[()]) == [(1.0, xs[0]), (1.0, xs[0])]
    wide = rz.MVar.fromlist(xs * 50).sum()._learr[()]
    assert wide.size() == 300 and not wide._is_nested()
    # Every element is an expression of its own.
    cols = x.sum(axis=0)._learr
    assert len({id(e) for e in cols}) == 3


def test_sum_of_an_empty_mvar_is_zero(six):
    m, xs, x = six
    s = rz.MVar.fromlist([]).sum()
    assert s._learr.shape == () and terms(s._learr[()]) == []
    cols = x[0:0].sum(axis=0)
    assert cols._learr.shape == (3,) and all(e.size() == 0 for e in cols._learr)
    assert x[0:0].sum(axis=1)._learr.shape == (0,)


@pytest.mark.parametrize("axis, text", [(2, "2"), (-3, "-3"), ((0, 5), "(0, 5)")])
def test_sum_refuses_axes_outside_the_array(six, axis, text):
    m, xs, x = six
    with pytest.raises(QuelixError, match="^" + re.escape("Invalid axis specifications: " + text) + "$") as info:
        x.sum(axis=axis)
    assert info.value.errno == -1 and isinstance(info.value.__context__, IndexError)
    with pytest.raises(QuelixError, match="^Invalid axis specifications: 0$"):
        rz.MVar.fromvar(xs[0]).sum(axis=0)


@pytest.mark.parametrize("axis", [1.0, [0], "0"])
def test_sum_passes_axis_type_errors_through(six, axis):
    m, xs, x = six
    with pytest.raises(TypeError):
        x.sum(axis=axis)


# ---------------------------------------------------------------------------
# Shape functions


@pytest.mark.parametrize("axis, ndim, expected", [
    (None, 3, [-1, -1, -1]), (1, 3, [0, -1, 1]), ((0, 2), 3, [-1, 0, -1]),
    ((2, -1), 3, [0, 1, -1]), ((), 3, [0, 1, 2]), (None, 0, []), ((0, 0), 2, [-1, 0]),
    (-1, 2, [0, -1]), (np.int64(1), 2, [0, -1]),
    (0, 0, IndexError), (2, 2, IndexError), ([0], 2, TypeError), (1.0, 2, TypeError),
])
def test_axis_to_axeslist(axis, ndim, expected):
    if isinstance(expected, list):
        assert rz._axis_to_axeslist(axis, ndim) == expected
    else:
        with pytest.raises(expected):
            rz._axis_to_axeslist(axis, ndim)


@pytest.mark.parametrize("left, right, expected", [
    ((2, 3), (3, 4), (2, 4)), ((2, 3), (3,), (2,)), ((3,), (3, 4), (4,)), ((5,), (5,), ()),
    ((), (3,), "Left operand has not enough dimensions (0)"),
    ((2, 3, 4), (), "Left operand has too many dimensions (3)"),
    ((3,), (), "Right operand has not enough dimensions (0)"),
    ((3,), (3, 1, 1, 1), "Right operand has too many dimensions (4)"),
    ((2, 3), (4, 5), "Mismatching inner dimensions 3 vs. 4"),
])
def test_matmul_shape(left, right, expected):
    if isinstance(expected, tuple):
        assert rz._matmul_shape(left, right) == expected
        assert rz._matmul_shape(left, right, True) == expected
    else:
        assert rz._matmul_shape(left, right) is None
        with pytest.raises(ValueError, match="^" + re.escape(expected) + "$"):
            rz._matmul_shape(left, right, do_raise=True)


@pytest.mark.parametrize("shapes, expected", [
    (((3, 1), (4,)), (3, 4)), (((), (2, 2)), (2, 2)), ((3,), (3,)), (((2, 0), (1,)), (2, 0)),
    (((1000000, 1000000), (1,)), (1000000, 1000000)), (([2, 3], np.int64(3)), (2, 3)),
    (((2,), (3,)), ValueError), (((-1,),), ValueError), (((2 ** 40, 2 ** 40),), ValueError),
    (("a",), TypeError),
])
def test_broadcast_shapes_follow_numpy(shapes, expected):
    if isinstance(expected, tuple):
        assert rz._broadcast_shapes(*shapes) == expected
        assert rz._broadcast_shapes(*shapes) == np.broadcast_shapes(*shapes)
    else:
        with pytest.raises(expected) as info:
            rz._broadcast_shapes(*shapes)
        # NumPy's own error.
        with pytest.raises(expected) as numpys:
            np.broadcast(*[np.empty(s, dtype=[]) for s in shapes])
        assert str(info.value) == str(numpys.value)
    with pytest.raises(TypeError):
        rz._broadcast_shapes((1,), shape=(2,))


def test_all_refs_match_compares_identity(six):
    m, xs, x = six
    a = x._vararr
    assert rz._all_refs_match(a, a.copy()) and rz._all_refs_match(x.T._vararr, a.T)
    assert not rz._all_refs_match(a, a.T) and not rz._all_refs_match(a, a[::-1])
    e1 = np.array([rz.LinExpr(xs[0])], dtype=object)
    e2 = np.array([rz.LinExpr(xs[0])], dtype=object)
    assert not rz._all_refs_match(e1, e2)
    assert rz._all_refs_match(np.empty((0, 2), object), np.empty((0, 2), object))
    assert not rz._all_refs_match(np.empty((0, 2), object), np.empty((2, 0), object))
    with pytest.raises(AttributeError):
        rz._all_refs_match([1], [1])


# ---------------------------------------------------------------------------
# Odd arguments and odd instances: exceptions, never a crash or SystemError


ODD = [None, 0, -1, 2 ** 70, float("nan"), "", "x", b"\xff", [], [None], {}, object(),
       (), (0, 0, 0), slice(None), Ellipsis, np.array([]), np.zeros((2, 2)),
       np.array([None], dtype=object)]

MEMBERS = ["__init__", "__repr__", "copy", "tolist", "transpose", "reshape", "__getitem__",
           "item", "__mul__", "__pow__", "__matmul__", "__add__", "__rmul__", "__rmatmul__",
           "__neg__", "__pos__", "_squeeze", "_idxarr", "sum", "diagonal", "_indexed_data",
           "__le__", "__ne__", "_scalar_mult"]


def _odd_instances(xs):
    full = rz.MVar.fromlist([xs[:3], xs[3:]])
    listed = rz.MVar.fromlist(xs[:2])
    object.__setattr__(listed, "_vararr", list(xs[:2]))
    numbers = rz.MVar.fromlist(xs[:2])
    object.__setattr__(numbers, "_vararr", np.arange(4).reshape(2, 2))
    nones = rz.MVar.fromlist(xs[:2])
    object.__setattr__(nones, "_vararr", np.empty((2, 2), dtype=object))
    return [full, rz.MVar.fromlist([]), rz.MVar.fromvar(xs[0]), listed, numbers, nones,
            object.__new__(rz.MVar)]


def _mvar_state(inst):
    """What an MVar holds: its array (or list) object and the objects in it."""
    try:
        arr = object.__getattribute__(inst, "_vararr")
    except AttributeError:
        return None
    if isinstance(arr, np.ndarray):
        items = [id(v) for v in arr.ravel()] if arr.dtype == object else arr.tobytes()
        return id(arr), type(arr), arr.shape, arr.dtype, items
    if isinstance(arr, list):
        return id(arr), type(arr), [id(v) for v in arr]
    return id(arr), type(arr)


def test_members_survive_odd_arguments_and_instances(six):
    # Any member on any odd instance with any odd argument gives a result or
    # an ordinary exception; a refused call leaves the instance and the
    # arguments as they were.
    m, xs, x = six
    odd_before = [repr(arg) for arg in ODD]
    for inst in _odd_instances(xs):
        for name in MEMBERS:
            fn = getattr(rz.MVar, name)
            calls = [()] + [(arg,) for arg in ODD] + [(arg, arg) for arg in ODD[:6]]
            for args in calls:
                before = _mvar_state(inst)
                try:
                    with warnings.catch_warnings():
                        warnings.simplefilter("ignore")
                        fn(inst, *args)
                except SystemError:
                    raise
                except Exception:
                    assert _mvar_state(inst) == before, (name, args)
    for name in ("fromlist", "fromvar"):
        for arg in ODD:
            try:
                getattr(rz.MVar, name)(arg)
            except SystemError:
                raise
            except Exception:
                pass
    assert [repr(arg) for arg in ODD] == odd_before


def test_members_keep_no_references(six):
    # Every path through the C code gives back what it took: the handles'
    # reference counts and the interpreter's allocated blocks come back.
    import gc
    import sys

    m, xs, x = six
    a = np.arange(6.0)

    def work():
        x[0, 1], x[0], x[[1, 0]], x.T, x.reshape(-1, order="F"), x.diagonal(), x.copy()
        x.sum(), x.sum(axis=0), x.T.sum(axis=1), x.tolist(), x._idxarr(), repr(x)
        x._indexed_data(a, "d"), rz.MVar.fromlist(xs), rz.MVar.fromlist([xs[:3], xs[3:]])
        rz.MVar.fromvar(xs[0]), list(x), x[0, :1].item()
        rz._all_refs_match(x._vararr, x._vararr), rz._broadcast_shapes((2, 1), (3,))
        for bad, error in ((lambda: x.sum(axis=5), QuelixError), (lambda: x[9], IndexError),
                           (lambda: x != 1, QuelixError), (lambda: x ** 3, QuelixError)):
            try:
                bad()
            except error:
                pass
            else:
                raise AssertionError("not refused")

    def run(n):
        gc.collect()
        refs, blocks = [sys.getrefcount(v) for v in xs], sys.getallocatedblocks()
        for _ in range(n):
            work()
        gc.collect()
        return [sys.getrefcount(v) for v in xs] == refs, sys.getallocatedblocks() - blocks

    run(50)
    same_refs, blocks = run(500)
    # One object kept per call would be 500 blocks; NumPy's printing keeps
    # a few caches of its own.
    assert same_refs and blocks < 250, blocks
    # The refused operations left the matrix as it was.
    assert x.shape == (2, 3) and all(a is b for a, b in zip(x._vararr.ravel(), xs))
