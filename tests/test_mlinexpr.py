"""MLinExpr: the compact and full forms, their construction and conversion,
products with constant matrices, printing, indexing and element
assignment, clearing and copying, sums and values."""

import subprocess
import sys

import pytest

import razidezu as rz
from razidezu import QuelixError
from model_helpers import one_based

np = pytest.importorskip("numpy")
sp = pytest.importorskip("scipy.sparse")

M = rz.MLinExpr


# Checks of these tests that follow the host's assertions are off under
# python -O (the row-count checks are not: their own test runs there).
host_assertions = pytest.mark.skipif(not __debug__, reason="assertions are off under python -O")


def mvar(vs, shape):
    """An MVar over the first variables, in C order."""
    return rz.MVar.fromlist(list(vs[: int(np.prod(shape))])).reshape(shape)


def chained(vs, n=450):
    """A LinExpr of n terms whose addition left a chain of pending summands."""
    le = rz.LinExpr()
    for i in range(n):
        le = le + vs[i % len(vs)]
    assert chain_of(le) is not None
    return le


def chain_of(le):
    """The chain link of a LinExpr, as its pickled state holds it."""
    return le.__reduce__()[2][2]


def terms(le):
    return [(le.getCoeff(i), le.getVar(i)) for i in range(le.size())]


def elements(e):
    """(constant, terms) of every element of a full copy, in C order."""
    full = e._to_full() if e._is_compact else e
    return [(le.getConstant(), terms(le)) for le in full._learr.flat]


def compact(A, x, b=None):
    return M._from_compact_affine_expr(A=A, x_right=x, b=b)


# ---------------------------------------------------------------------------
# The forms


@host_assertions
def test_constructor_wraps_its_arrays_and_checks_the_forms(vs):
    arr = np.array([rz.LinExpr(vs[0]), rz.LinExpr()], dtype=object)
    e = M(arr)
    assert e._learr is arr and e._matmulparts is None and e._const is None
    assert not e._is_compact and e.shape == (2,) and e.ndim == 1 and e.size == 2
    parts, b = [], np.zeros(3)
    c = M(matmulparts=parts, b=b)
    assert c._matmulparts is parts and c._const is b and c._is_compact and c._leading_adim == 3
    with pytest.raises(AttributeError):
        e._leading_adim
    x = mvar(vs, (2,))
    good = sp.csr_matrix(np.ones((3, 2)))
    bad = [
        dict(wraponly=arr, b=b),
        dict(wraponly=[1]),
        dict(matmulparts=None, b=b),
        dict(matmulparts=[], b=[0.0]),
        dict(matmulparts=[(good, x)], b=np.zeros(0)),
        dict(matmulparts=[(sp.csc_matrix(np.ones((3, 2))), x)], b=b),
        dict(matmulparts=[(good.astype(np.float32), x)], b=b),
        dict(matmulparts=[(good, mvar(vs, (3,)))], b=b),
    ]
    for kwargs in bad:
        with pytest.raises(AssertionError):
            M(**kwargs)
    with pytest.raises(ValueError, match="not enough values to unpack"):
        M(matmulparts=[(good,)], b=b)


def test_row_count_checks_hold_under_optimised_python():
    # The checks that guard the data of the compact form stay on under -O;
    # the type checks follow the host's assertions.
    code = """
import numpy as np, scipy.sparse as sp, razidezu as rz
m = rz.Model(env=rz.Env(params={"OutputFlag": 0}))
v = [m.addVar() for i in range(2)]; m.update()
x = rz.MVar.fromlist(v)
A = sp.csr_matrix(np.ones((3, 2)))
for make in (lambda: rz.MLinExpr(matmulparts=[(A, x)], b=np.zeros(2)),
             lambda: rz.MLinExpr.zeros(2)._add_matmul_part(A, x),
             lambda: rz.MLinExpr._from_compact_affine_expr(A=np.ones((2, 1)), x_right=rz.MVar.fromlist([v]))):
    try:
        make()
    except ValueError:
        pass
    else:
        raise SystemExit("accepted")
rz.MLinExpr(matmulparts=[], b=[0.0])  # a plain type check, skipped
print("ok")
"""
    out = subprocess.run([sys.executable, "-O", "-c", code], capture_output=True, text=True)
    assert out.stdout.strip() == "ok", out.stderr


def test_products_refuse_a_part_whose_indices_leave_the_matrix(vs):
    # A compact expression with one part whose column index lies beyond its
    # variables (changed behind SciPy's back): products with a constant
    # matrix on either side refuse it before SciPy multiplies it.
    x = mvar(vs, (1,))
    for product in (lambda e: e @ np.ones((1, 2)), lambda e: np.ones((2, 1)) @ e,
                    lambda e: e @ sp.csr_matrix(np.ones((1, 2))), lambda e: sp.csr_matrix(np.ones((2, 1))) @ e):
        e = M._from_mvar(x)
        e._matmulparts = [(sp.csr_matrix(([1.0], [7], [0, 1]), shape=(1, 1)), x)]
        with pytest.raises(ValueError):
            product(e)


@pytest.mark.parametrize("junk", [tuple, lambda parts: np.array([rz.LinExpr()] * 2, dtype=object), lambda parts: "ab"],
                         ids=["tuple", "array", "str"])
def test_part_list_of_another_type_is_refused_by_in_place_sums(vs, junk):
    # A compact expression whose part list was replaced by something else:
    # the in-place sums, which append a part to it, refuse it as the host
    # refuses a wrong type, and leave it as it was.
    x = mvar(vs, (3,))
    for value in (vs[0], 2 * vs[1] + 1, x, M._from_mvar(x)):
        e = M._from_mvar(x)
        e._matmulparts = parts = junk(e._matmulparts)
        with pytest.raises(TypeError):
            e += value
        assert e._matmulparts is parts


@pytest.mark.parametrize("shape, allowed", [
    ((), True), ((5,), True), ((1, 5), True), ((5, 1), True), ((1, 1), True),
    ((0,), True), ((0, 0), True), ((2, 3), False), ((1, 1, 1), False), ((5, 1, 1), False),
])
def test_allows_compact(shape, allowed):
    assert M._allows_compact(shape) is allowed


def test_zeros_chooses_the_form_by_shape(monkeypatch):
    for shape, form in [(3, (3,)), ((1, 4), (1, 4)), ((), ()), (0, (0,))]:
        z = M.zeros(shape)
        assert z._is_compact and z._matmulparts == [] and z.shape == form
        assert z._const.dtype == np.float64 and not z._const.any()
    for shape in [(2, 2), (1, 1, 1)]:
        z = M.zeros(shape)
        assert not z._is_compact and z.shape == shape
        assert len({id(le) for le in z._learr.flat}) == z.size
        assert all(terms(le) == [] and le.getConstant() == 0.0 for le in z._learr.flat)
    assert M._zeros_full(0).shape == (0,) and M._zeros_full(()).size == 1
    monkeypatch.setattr(M, "_keep_compact", 0)
    assert not M.zeros(3)._is_compact
    with pytest.raises(ValueError):
        M.zeros(-1)


def test_merging_extraction_and_conversion_keep_every_stored_term(vs):
    x = mvar(vs, (2,))
    A = sp.csr_matrix(([2.0, 0.0], ([0, 1], [1, 0])), shape=(2, 2))
    e = compact(A, x, b=[1.0, 2.0])
    e._add_matmul_part(np.array([[3.0, 0.0], [0.0, 0.0]]), x)
    e._add_matmul_part(np.array([[5.0], [6.0]]), mvar(vs, (1,)))
    assert len(e._matmulparts) == 3
    A3, x3, b3 = e._extract_Axb()
    assert b3 is e._const and len(e._matmulparts) == 1 and e._matmulparts[0][0] is A3
    assert A3.shape == (2, 5) and A3.indices.dtype == np.int32 and x3.shape == (5,)
    # Three parts on v0 give three terms; a stored zero stays a term.
    assert elements(e) == [
        (1.0, [(2.0, vs[1]), (3.0, vs[0]), (5.0, vs[0])]),
        (2.0, [(0.0, vs[0]), (6.0, vs[0])]),
    ]
    assert e._is_compact
    same = e
    e._convert_to_full()
    assert same is e and not e._is_compact and e._matmulparts is None and e._const is None
    e._convert_to_full()
    assert M.zeros(3)._extract_Axb()[:2] == (None, None)


def test_to_full_writes_long_rows_without_a_chain(vs):
    x = mvar(vs, (1,))
    e = compact(np.ones((1, 300)), rz.MVar.fromlist(vs[:1] * 300))
    (le,) = e._to_full()._learr.flat
    assert le.size() == 300 and chain_of(le) is None


def test_to_full_keeps_the_constant_at_its_position(vs):
    b = np.asfortranarray(np.arange(6.0).reshape(2, 3))
    e = M._from_compact_affine_expr(b=b)
    assert e.shape == (2, 3) and e._is_compact
    assert [c for c, _ in elements(e)] == [0.0, 1.0, 2.0, 3.0, 4.0, 5.0]


# ---------------------------------------------------------------------------
# Compact construction


@pytest.mark.parametrize("kwargs, shape, rows, cols", [
    (dict(A=np.ones((3, 4)), x_right=(4,)), (3,), 3, 4),
    (dict(A=np.ones(4), x_right=(4,)), (), 1, 4),
    (dict(A=np.ones((3, 4)), x_right=(4, 1)), (3, 1), 3, 4),
    (dict(A=np.ones(4), x_right=(4, 1)), (1,), 1, 4),
    (dict(A=np.ones((4, 2)), x_left=(4,)), (2,), 2, 4),
    (dict(A=np.ones((4, 2)), x_left=(1, 4)), (1, 2), 2, 4),
    (dict(A=np.ones(4), x_left=(4,)), (), 1, 4),
    (dict(A=np.array([[2.5]]), x_right=(1, 5)), (1, 5), 5, 5),
    (dict(A=np.array([2.5]), x_right=(1, 5)), (5,), 5, 5),
    (dict(A=np.array([[2.5]]), x_left=(5, 1)), (5, 1), 5, 5),
])
def test_compact_affine_shapes(model, kwargs, shape, rows, cols):
    v = [model.addVar() for _ in range(5)]
    model.update()
    kwargs = {k: mvar(v, a) if k.startswith("x_") else a for k, a in kwargs.items()}
    e = M._from_compact_affine_expr(**kwargs)
    assert e._is_compact and e.shape == shape and not e._const.any()
    ((A, x),) = e._matmulparts
    assert A.shape == (rows, cols) and A.dtype == np.float64 and x.shape == (cols,)
    assert A.indptr.dtype == A.indices.dtype == np.int32
    if rows == cols == 5:
        assert A.nnz == 5 and (A.diagonal() == 2.5).all()


def test_compact_affine_empty_products_are_zero(vs):
    # No elements or an empty inner dimension: a zero expression of the
    # product's shape, without a part.
    for kwargs, shape in [(dict(A=np.ones((3, 0)), x_right=(0,)), (3,)),
                          (dict(A=np.ones((0, 0)), x_right=(0,)), (0,)),
                          (dict(A=np.ones((1, 0)), x_right=(0, 5)), (1, 5)),
                          (dict(x_left=(5, 0), A=np.ones((0, 1))), (5, 1))]:
        kwargs = {k: mvar(vs, a) if k.startswith("x_") else a for k, a in kwargs.items()}
        e = M._from_compact_affine_expr(**kwargs)
        assert e._is_compact and e.shape == shape and e._matmulparts == [] and not e._const.any()


def test_compact_affine_left_product_is_the_sorted_transpose(vs):
    A = np.array([[1.0, 0.0], [2.0, 3.0], [0.0, 4.0], [5.0, 0.0]])
    e = M._from_compact_affine_expr(x_left=mvar(vs, (4,)), A=A)
    ((P, x),) = e._matmulparts
    assert P.has_sorted_indices and (P.toarray() == A.T).all()
    assert elements(e)[1] == (0.0, [(3.0, vs[1]), (4.0, vs[2])])


def test_compact_affine_constants(vs):
    x = mvar(vs, (3,))
    A, b = np.eye(3), np.array([1.0, 2.0, 3.0])
    e = compact(A, x, b)
    A[0, 0] = 9.0
    b[0] = 9.0
    assert list(e._const) == [1.0, 2.0, 3.0] and e._matmulparts[0][0][0, 0] == 1.0
    assert list(compact(np.eye(3), x, 2).getConstant()) == [2.0, 2.0, 2.0]
    wide = compact(np.eye(3), x, [[1, 2, 3]])
    assert wide.shape == (1, 3) and wide._matmulparts[0][0].shape == (3, 3)
    e = M._from_compact_affine_expr()
    assert e.shape == () and e._const == 0.0 and e._matmulparts == []
    e = M._from_compact_affine_expr(b=np.ones((2, 3, 4)))
    assert e._is_compact and e.shape == (2, 3, 4) and e._const.dtype == np.float64


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(A=np.ones(3)), ValueError, "Matmul expression has no variables"),
    (dict(x_left=1, x_right=2), ValueError, "Matmul expression has too many variables"),
    (dict(A=np.ones((3, 4)), x_right=(3,)), ValueError, "Mismatching inner dimensions 4 vs. 3"),
    (dict(A=np.ones((1, 2)), x_right=(2, 3)), ValueError, r"Right variable's shape \(2, 3\) is not compact"),
    (dict(A=np.ones((3, 1)), x_left=(2, 3)), ValueError, r"Left variable's shape \(2, 3\) is not compact"),
    (dict(A=np.ones((2, 1)), x_right=(1, 5), b=np.ones((2, 5))), ValueError,
     r"Compact state cannot have shape \(2, 5\)"),
    (dict(A=np.ones((2, 1)), x_right=(1, 5)), ValueError, r"Matrix of shape \(2, 1\)"),
    (dict(A=np.ones((3, 4)), x_right=(4,), b=np.ones(4)), ValueError, "broadcast"),
    # A product of one row beside five constants: more elements than rows.
    (dict(A=np.ones(4), x_right=(4,), b=np.ones(5)), ValueError, "Compact state cannot hold"),
])
def test_compact_affine_errors(vs, kwargs, error, message):
    kwargs = {k: mvar(vs, a) if k.startswith("x_") and isinstance(a, tuple) else a
              for k, a in kwargs.items()}
    with pytest.raises(error, match=message):
        M._from_compact_affine_expr(**kwargs)


@host_assertions
def test_add_matmul_part_appends_and_shares_the_matrix(vs):
    x = mvar(vs, (3,))
    e = compact(np.eye(3), x)
    first = e._matmulparts[0]
    parts = e._matmulparts
    A = sp.csr_matrix(np.ones((3, 2)))
    e._add_matmul_part(A, mvar(vs, (2,)))
    assert e._matmulparts is parts and parts[0] is first and len(parts) == 2
    assert np.shares_memory(parts[1][0].data, A.data)
    for A2, x2, error in [(np.ones((2, 3)), x, ValueError), (np.ones(3), x, AssertionError),
                          (np.ones((3, 1)), mvar(vs, (1, 1)), AssertionError),
                          (np.ones((3, 0)), rz.MVar.fromlist([]), AssertionError)]:
        with pytest.raises(error):
            e._add_matmul_part(A2, x2)
    assert len(parts) == 2


# ---------------------------------------------------------------------------
# Products with a constant matrix


@pytest.mark.parametrize("A_shape, x_shape, shape, compact_form", [
    ((3, 4), (4,), (3,), True),
    ((4,), (4,), (), True),
    ((1, 4), (4, 1), (1, 1), True),
    ((3, 4), (4, 2), (3, 2), False),
    ((4,), (4, 2), (2,), False),
    ((1, 0), (0, 5), (1, 5), True),
    ((3, 0), (0, 5), (3, 5), False),
    ((0, 3), (3, 2), (0, 2), True),
])
@pytest.mark.parametrize("kind", [np.asarray, sp.csr_matrix])
def test_matmul_right_form_and_shape(model, A_shape, x_shape, shape, compact_form, kind):
    if kind is sp.csr_matrix and len(A_shape) == 1:
        pytest.skip("sparse matrices have two dimensions")
    v = [model.addVar() for _ in range(8)]
    model.update()
    A = np.arange(1.0, np.prod(A_shape) + 1).reshape(A_shape)
    x = mvar(v, x_shape)
    e = M._from_matmul_right(A=kind(A), x=x)
    assert e.shape == shape and e._is_compact == compact_form
    # The value matches NumPy's product of the coefficients.
    values = np.array([sum(c for c, _ in t) for _, t in elements(e)]).reshape(shape)
    assert np.allclose(values, (A @ np.ones(x_shape)) if e.size else values)


@pytest.mark.parametrize("w", [
    np.array([1.5, 0.0, -2.0, 3.0]),
    np.array([0.0, -0.0, 0.0, 0.0]),
    np.array([1, 0, 2, 7]),
    np.array([True, False, True, True]),
    np.array([1.0, np.nan, np.inf, 0.0]),
    np.arange(8.0)[::2],
    np.array([1.0, 2.0, 3.0, 4.0], dtype=np.float32),
])
def test_vector_times_mvar_matches_the_row_product(vs, w):
    # w @ x of a vector and a one-dimensional matrix variable holds the part
    # the same product of the one-row matrix w[None, :] holds.
    x = mvar(vs, (4,))
    e, row = w @ x, w[None, :] @ x
    assert e._is_compact and e.shape == () and row.shape == (1,)
    (A, xe), = e._matmulparts
    (B, xr), = row._matmulparts
    assert type(A) is type(B) and A.shape == B.shape == (1, 4)
    for field in ("data", "indices", "indptr"):
        a, b = getattr(A, field), getattr(B, field)
        assert a.dtype == b.dtype and np.array_equal(a, b, equal_nan=True)
    assert xe.shape == (4,) and list(xe.tolist()) == list(x.tolist())
    assert e._const.shape == () and e._const == 0.0
    assert str(e.item()) == str(row.item())


def test_vector_times_mvar_refusals_and_other_forms(vs):
    x = mvar(vs, (4,))
    with pytest.raises(ValueError, match="Mismatching inner dimensions 3 vs. 4"):
        np.ones(3) @ x
    with pytest.raises(ValueError, match="could not convert string to float"):
        np.array([1, "a", 2, 3], dtype=object) @ x
    empty = np.ones(0) @ rz.MVar.fromlist([])
    assert empty.shape == () and empty._is_compact and empty._matmulparts == []
    kept = M._keep_compact
    try:
        M._keep_compact = 0
        assert not (np.ones(4) @ x)._is_compact
    finally:
        M._keep_compact = kept


def test_matmul_left_form_and_shape(vs):
    A = np.arange(8.0).reshape(4, 2)
    assert M._from_matmul_left(x=mvar(vs, (4,)), A=A)._is_compact
    e = M._from_matmul_left(mvar(vs, (1, 4)), A)
    assert e._is_compact and e.shape == (1, 2)
    e = M._from_matmul_left(mvar(vs, (3, 2)), np.ones(2))
    assert not e._is_compact and e.shape == (3,)
    z = M._from_matmul_left(mvar(vs, (5, 0)), np.ones((0, 1)))
    assert z._is_compact and z.shape == (5, 1) and not z._const.any()


def test_full_products_term_order(vs):
    x = mvar(vs, (2, 2))
    A = np.array([[1.0, 0.0], [2.0, 3.0]])
    assert M._from_matmul_right(A, x)._learr[0, 1] is not None
    assert terms(M._from_matmul_right(A, x)._learr[0, 1]) == [(1.0, vs[1]), (0.0, vs[3])]
    assert terms(M._from_matmul_right(sp.csr_matrix(A), x)._learr[0, 1]) == [(1.0, vs[1])]
    # Stored order: the CSR row as stored, the CSC column sorted by row
    # (the caller's matrix keeps its order).
    csr = sp.csr_matrix(([5.0, 7.0], [1, 0], [0, 2, 2]), shape=(2, 2))
    assert terms(M._from_matmul_right(csr, x)._learr[0, 0]) == [(5.0, vs[2]), (7.0, vs[0])]
    csc = sp.csc_matrix(([5.0, 7.0], [1, 0], [0, 2, 2]), shape=(2, 2))
    assert terms(M._from_matmul_left(x, csc)._learr[0, 0]) == [(7.0, vs[0]), (5.0, vs[1])]
    assert list(csc.indices) == [1, 0]
    empty_row = M._from_matmul_right(sp.csr_matrix(([0.0], [0], [0, 1, 1]), shape=(2, 2)), x)
    assert terms(empty_row._learr[0, 0]) == [(0.0, vs[0])] and terms(empty_row._learr[1, 0]) == []
    ints = M._from_matmul_right(np.array([[1, True], [0, 2]]), x)
    assert terms(ints._learr[0, 0]) == [(1.0, vs[0]), (1.0, vs[2])]
    twins = M._from_matmul_right(np.ones((2, 2)), x)._learr
    assert twins[0, 0] is not twins[1, 0]


@pytest.mark.filterwarnings("ignore::PendingDeprecationWarning")
def test_products_refuse_bad_operands(vs, monkeypatch):
    x = mvar(vs, (2, 2))
    for A in [np.array([[np.nan, 1.0], [1.0, 1.0]]), sp.csr_matrix(np.array([[np.inf, 0], [0, 1.0]]))]:
        with pytest.raises(QuelixError, match="Coefficient is Nan or Inf") as info:
            M._from_matmul_right(A, x)
        assert info.value.errno == 10003
    with pytest.raises(QuelixError, match="Linear expression arguments of different length"):
        M._from_matmul_right(np.matrix(np.ones((2, 2))), x)
    cases = [
        (lambda: M._from_matmul_right([[1.0]], x), r"Cannot construct MLinExpr from \[\[1.0\]\]"),
        (lambda: M._from_matmul_left(vs[0], np.ones(2)), "Cannot construct MLinExpr from <quelix.Var v0>"),
        (lambda: M._from_matmul_right(np.ones((2, 3)), mvar(vs, (4,))), "Mismatching inner dimensions 3 vs. 4"),
        (lambda: M._from_matmul_right(np.ones((2, 2, 2)), x), r"Left operand has too many dimensions \(3\)"),
        (lambda: M._from_matmul_left(mvar(vs, ()), np.ones(2)), r"Left operand has not enough dimensions \(0\)"),
    ]
    for call, message in cases:
        with pytest.raises(ValueError, match=message):
            call()
    # The dense builders called by name read their matrix as a NumPy array:
    # anything else (a sparse matrix in a format of its own) is refused
    # instead of having its fields read as an array's.
    lil = sp.lil_matrix(np.ones((2, 2)))
    for build, args in [(M._from_matmul_right_ndarray, (lil, x)), (M._from_matmul_left_ndarray, (x, lil))]:
        with pytest.raises(ValueError, match="Cannot construct MLinExpr from"):
            build(*args)
    monkeypatch.setattr(M, "_keep_compact", 0)
    e = M._from_matmul_right(np.ones(2), mvar(vs, (2,)))
    assert not e._is_compact and e.shape == () and len(terms(e._learr[()])) == 2


# ---------------------------------------------------------------------------
# From variables and scalar expressions


@host_assertions
def test_from_mvar_forms(vs, monkeypatch):
    e = M._from_mvar(mvar(vs, (3,)))
    ((A, x),) = e._matmulparts
    assert (A.toarray() == np.eye(3)).all() and x.tolist() == vs[:3] and e._const.shape == (3,)
    full = M._from_mvar(mvar(vs, (3,)), force_full=True)
    assert elements(full) == [(0.0, [(1.0, v)]) for v in vs[:3]]
    for shape in [(1, 4), (4, 1), (1, 1), ()]:
        e = M._from_mvar(mvar(vs, shape))
        assert e._is_compact and e.shape == shape
        assert elements(e) == [(0.0, [(1.0, v)]) for v in vs[: e.size]]
    zero_d = mvar(vs, ())
    M._from_mvar(zero_d)
    assert zero_d.shape == ()
    for shape in [(0,), (1, 0)]:
        e = M._from_mvar(mvar(vs, shape))
        assert e._is_compact and e._matmulparts == [] and e.shape == shape
        assert M._from_mvar(mvar(vs, shape), force_full=True).shape == shape
    for shape in [(2, 3), (1, 2, 2)]:
        assert not M._from_mvar(mvar(vs, shape))._is_compact
        with pytest.raises(AssertionError):
            M._from_mvar_compact(mvar(vs, shape))
    monkeypatch.setattr(M, "_keep_compact", 0)
    assert not M._from_mvar(mvar(vs, (3,)))._is_compact


def test_mvar_operators_reach_the_classs_own_from_mvar_when_called(vs, monkeypatch):
    # MVar's operators take the expression of a variable from
    # MLinExpr._from_mvar as it stands at the call: a replaced member is
    # called, the class's own one gives the same result.
    x = mvar(vs, (2,))
    seen = []
    own = vars(M)["_from_mvar"]
    monkeypatch.setattr(M, "_from_mvar", classmethod(
        lambda cls, v, force_full=False: seen.append(v) or own.__func__(cls, v, force_full)))
    assert elements(x + 1) == [(1.0, [(1.0, v)]) for v in vs[:2]] and seen == [x]
    monkeypatch.setattr(M, "_from_mvar", own)
    assert elements(x + 1) == [(1.0, [(1.0, v)]) for v in vs[:2]] and seen == [x]


def test_from_var_linexpr_and_linexprs(vs):
    e = M._from_var(vs[0])
    assert e.shape == () and elements(e) == [(0.0, [(1.0, vs[0])])]
    le = 2 * vs[1] + 3
    f = M._from_linexpr(le)
    assert f._learr[()] is not le and elements(f) == [(3.0, [(2.0, vs[1])])]
    f._learr[()].addConstant(1.0)
    assert le.getConstant() == 3.0
    for call, arg in [(M._from_var, le), (M._from_var, 1.0), (M._from_var, mvar(vs, (2,))),
                      (M._from_linexpr, vs[0])]:
        with pytest.raises(Exception, match="Wrong type"):
            call(arg)
    g = M._from_linexprs([le, vs[2], M._from_var(vs[3])])
    assert g.shape == (3,) and [t for _, t in elements(g)][1:] == [[(1.0, vs[2])], [(1.0, vs[3])]]
    assert M._from_linexprs([[le, le], [le, le]]).shape == (2, 2)
    empty = M._from_linexprs([])
    assert empty.shape == (0,) and not empty._is_compact and empty.getConstant().shape == (0,)
    with pytest.raises(ValueError):
        M._from_linexprs([M._from_mvar(mvar(vs, (2,)))])


# ---------------------------------------------------------------------------
# Printed form and item


def test_printed_form_marks_the_form(vs):
    x = mvar(vs, (3,))
    e = compact(np.eye(3), x)
    assert repr(M.zeros(3)).startswith("<MLinExpr (3,) >\narray([ 0.0,  0.0,  0.0]")
    assert repr(e).split("\n")[0] == "<MLinExpr (3,)  >"
    e._add_matmul_part(np.eye(3), x)
    assert repr(e).split("\n")[0] == "<MLinExpr (3,)   >"
    assert repr(e).split("\n")[0] == "<MLinExpr (3,)  >" and e._is_compact
    assert str(M._zeros_full(3)).startswith("<MLinExpr (3,)>\n")
    assert repr(M._from_var(vs[0])) == "<MLinExpr ()>\narray( v0)"
    assert repr(M.zeros(0)) == "<MLinExpr (0,) >\narray([])"
    assert repr(M._zeros_full(0)) == "<MLinExpr (0,)>\narray([])"


def test_item_returns_a_copy(vs):
    for e in [M._from_mvar(mvar(vs, (1,))), M._from_var(vs[0])]:
        le = e.item()
        assert terms(le) == [(1.0, vs[0])]
        le.addConstant(5.0)
        assert elements(e)[0][0] == 0.0
    with pytest.raises(ValueError):
        M._from_mvar(mvar(vs, (2,))).item()


# ---------------------------------------------------------------------------
# Indexing and element assignment


def full_vector(vs, n=3):
    return M._from_mvar(mvar(vs, (n,)), force_full=True)


def test_getitem_views_share_and_selections_copy(vs):
    e = M._from_mvar(mvar(vs, (3,)))
    view = e[1:]
    assert not e._is_compact and view._learr.base is not None
    assert view._learr[0] is e._learr[1]
    one = e[2]
    assert one.shape == () and one._learr[()] is e._learr[2]
    for index in ([0, 0, 1], np.array([True, False, True]), (np.array([0, 0]),)):
        sel = e[index]
        objects = list(sel._learr.flat)
        assert len({id(o) for o in objects}) == len(objects)
        assert not {id(o) for o in objects} & {id(o) for o in e._learr.flat}
    sel = e[[0, 0]]
    sel._learr[0].addConstant(1.0)
    assert elements(e)[0][0] == 0.0 and sel._learr[1].getConstant() == 0.0
    with pytest.raises(IndexError):
        e[5]


def test_setitem_values(vs):
    e = full_vector(vs)
    e[:] = 3.0
    assert elements(e) == [(3.0, [])] * 3
    e[1] = vs[4]
    assert elements(e)[1] == (0.0, [(1.0, vs[4])])
    e[:] = [1, 2, 3]
    assert [c for c, _ in elements(e)] == [1.0, 2.0, 3.0]
    e[0:2] = mvar(vs, (2,))
    assert elements(e)[:2] == [(0.0, [(1.0, vs[0])]), (0.0, [(1.0, vs[1])])]
    e[...] = vs[5]
    assert elements(e) == [(0.0, [(1.0, vs[5])])] * 3
    before = list(e._learr.flat)
    e[[0, 0]] = 7.0
    assert list(e._learr.flat) == before and elements(e)[0] == (7.0, [])
    with pytest.raises(ValueError, match="Cannot assign <class 'razidezu.QuadExpr'> to MLinExpr") as info:
        e[0] = vs[0] * vs[1]
    assert info.value.__context__ is not None


def test_setitem_linexpr_shares_the_chain_but_not_the_lists(vs):
    e = full_vector(vs)
    le = chained(vs)
    e[:2] = le
    chain = chain_of(le)
    for target in e._learr[:2]:
        assert chain_of(target) is chain and terms(target) == terms(le)
    e._learr[0].addTerms(1.0, vs[0])
    assert le.size() == 450
    before = terms(le)
    e[2] = e._learr[2]
    assert terms(le) == before and elements(e)[2] == (0.0, [(1.0, vs[2])])


def test_setitem_mlinexpr_overlaps_and_identity(vs):
    e = full_vector(vs)
    a, b, c = e._learr
    e[1:] = e[:2]
    assert list(e._learr) == [a, b, c]
    assert [t for _, t in elements(e)] == [[(1.0, vs[0])], [(1.0, vs[0])], [(1.0, vs[1])]]
    before = elements(e)
    e[...] = e
    assert elements(e) == before
    value = M._from_mvar(mvar(vs, (3,)))
    e[:] = value
    assert value._is_compact and not e._is_compact
    assert elements(e) == [(0.0, [(1.0, v)]) for v in vs[:3]]
    grid = M._zeros_full((2, 3))
    grid[:] = M._from_mvar(mvar(vs, (3,)), force_full=True)
    assert [t for _, t in elements(grid)][3:] == [[(1.0, v)] for v in vs[:3]]


@pytest.mark.parametrize("value", [
    lambda vs: np.ones(4), lambda vs: mvar(vs, (2,)), lambda vs: M._from_mvar(mvar(vs, (4,)))])
def test_failed_assignment_changes_nothing(vs, value):
    e = M._from_mvar(mvar(vs, (3,)), force_full=True)
    e._learr[0].addConstant(5.0)
    before = elements(e)
    with pytest.raises(ValueError):
        e[:] = value(vs)
    assert not e._is_compact and elements(e) == before


@pytest.mark.parametrize("index, value", [
    (0, None), (0, float("nan")), (slice(None), [1.0, float("nan"), 2.0]),
    (slice(None), np.array([np.nan]))])
def test_nan_constants_are_refused_before_any_change(vs, index, value):
    # As a LinExpr refuses a NaN constant; None converts to one.
    e = full_vector(vs)
    before = elements(e)
    with pytest.raises(QuelixError) as info:
        e[index] = value
    assert (info.value.errno, info.value.message) == (10003, "Constant is Nan")
    assert elements(e) == before


def test_empty_selections_assign_nothing(vs):
    e = full_vector(vs)
    for value in [1.0, vs[0], mvar(vs, (0,)), e[:0]]:
        e[:0] = value
    assert elements(e) == [(0.0, [(1.0, v)]) for v in vs[:3]]


# ---------------------------------------------------------------------------
# Signs, comparisons, clearing, constants, copies, normal forms


def test_comparisons_without_a_value(vs):
    e = full_vector(vs)
    for rhs in [None, e, 1]:
        with pytest.raises(QuelixError, match="Inequality constraints not supported") as info:
            e != rhs
        assert info.value.errno == 0
    with pytest.raises(TypeError):
        e < 1
    with pytest.raises(TypeError):
        hash(e)


def test_clear_and_get_constant_in_both_forms(vs):
    e = compact(sp.csr_matrix(np.eye(3)), mvar(vs, (3,)), [1.0, 2.0, 3.0])
    b = e._const
    constants = e.getConstant()
    assert constants is not b and list(constants) == [1.0, 2.0, 3.0]
    constants[0] = 9.0
    assert b[0] == 1.0
    e.clear()
    assert e._is_compact and e._matmulparts == [] and e._const is b and not b.any()
    f = full_vector(vs)
    f._learr[1].addConstant(4.0)
    view = f[1:]
    assert list(f.getConstant()) == [0.0, 4.0, 0.0]
    f.clear()
    assert elements(view) == [(0.0, [])] * 2
    assert M._from_var(vs[0]).getConstant().shape == ()


def test_copies_share_nothing_but_handles_and_chains(vs):
    e = compact(np.eye(3), mvar(vs, (3,)), [1.0, 2.0, 3.0])
    e._add_matmul_part(np.eye(3), mvar(vs[3:], (3,)))
    c = e.copy()
    assert c._is_compact and len(c._matmulparts) == 1 and len(e._matmulparts) == 1
    assert c._matmulparts[0][0].data is not e._matmulparts[0][0].data
    assert c._const is not e._const and elements(c) == elements(e)
    e.clear()
    assert elements(c)[0][0] == 1.0
    p = +c
    assert p is not c and elements(p) == elements(c)
    f = full_vector(vs)
    f[0] = chained(vs)
    g = f.copy()
    assert g._learr[0] is not f._learr[0]
    assert chain_of(g._learr[0]) is chain_of(f._learr[0]) is not None
    assert elements(g) == elements(f)
    g.clear()
    assert elements(f)[1] == (0.0, [(1.0, vs[1])])
    assert M._zeros_full((0, 2)).copy().shape == (0, 2)


def test_normalize_merges_only_placed_variables_of_one_model(model, vs):
    pending = [model.addVar(), model.addVar()]
    e = M._from_linexprs([vs[0] + 2 * vs[0] + pending[0] + pending[1] - vs[1] + vs[1]])
    c = compact(np.eye(1), mvar(vs, (1,)))
    c._normalize()
    c._flatten()
    assert c._is_compact
    e._normalize()
    (le,) = e._learr.flat
    assert terms(le) == [(3.0, vs[0]), (1.0, pending[0]), (1.0, pending[1])]


# ---------------------------------------------------------------------------
# Sum and value


def test_sum_orders_summands_by_memory_order(vs):
    e = M._from_mvar(mvar(vs, (2, 3)), force_full=True)
    for i, le in enumerate(e._learr.flat):
        le.addConstant(i)
    a, b, c, d, f, g = vs
    cases = [
        (e.sum(), {(): [a, b, c, d, f, g]}, 15.0),
        (e.sum(axis=0), {(0,): [a, d], (2,): [c, g]}, 7.0),
        (e.sum(axis=1), {(1,): [d, f, g]}, 12.0),
        (e.sum(axis=-1), {(0,): [a, b, c]}, 12.0),
        (e.sum(axis=(0, 0)), {(1,): [b, f]}, 7.0),
        (e.sum(axis=()), {(1, 2): [g]}, 5.0),
        (M(e._learr.T).sum(), {(): [a, b, c, d, f, g]}, 15.0),
    ]
    for s, expected, last_constant in cases:
        assert not s._is_compact
        for index, summed in expected.items():
            assert terms(s._learr[index]) == [(1.0, v) for v in summed]
        assert list(s._learr.flat)[-1].getConstant() == last_constant


def test_sum_of_a_compact_expression_switches_it(vs):
    e = compact(np.array([[1.0, 0.0], [0.0, 2.0], [3.0, 3.0]]), mvar(vs, (2,)), [1.0, 2.0, 3.0])
    s = e.sum()
    assert not e._is_compact and s.shape == ()
    assert elements(s) == [(6.0, [(1.0, vs[0]), (2.0, vs[1]), (3.0, vs[0]), (3.0, vs[1])])]
    long = M._from_linexprs([chained(vs)])
    assert long.sum().item().size() == 450


@pytest.mark.parametrize("axis, error, message", [
    (2, QuelixError, "Invalid axis specifications: 2"),
    (-3, QuelixError, "Invalid axis specifications: -3"),
    ((0, 3), QuelixError, r"Invalid axis specifications: \(0, 3\)"),
    ([0], TypeError, None),
    (0.5, TypeError, None),
])
def test_sum_axis_errors(vs, axis, error, message):
    with pytest.raises(error, match=message) as info:
        M._from_mvar(mvar(vs, (2, 3)), force_full=True).sum(axis=axis)
    if error is QuelixError:
        assert info.value.errno == -1


def test_sum_of_empty_and_zero_dimensional_expressions(vs):
    for e in [M.zeros((0,)), M._zeros_full((0, 3))]:
        s = e.sum()
        assert s.shape == () and elements(s) == [(0.0, [])]
    assert M._zeros_full((0, 3)).sum(axis=0).shape == (3,)
    z = M._from_var(vs[0])
    assert elements(z.sum()) == [(0.0, [(1.0, vs[0])])]
    with pytest.raises(QuelixError, match="Invalid axis specifications: 0"):
        z.sum(axis=0)


@pytest.fixture
def solved(model):
    """Variables fixed at 1, 2 and 3 in a solved model."""
    v = [model.addVar(lb=k, ub=k) for k in (1.0, 2.0, 3.0)]
    model.optimize()
    return v


def test_get_value_in_both_forms(model, solved):
    x = rz.MVar.fromlist(solved)
    e = compact(np.array([[1.0, 0.0, 1.0], [0.0, 2.0, 0.0]]), x, [10.0, 20.0])
    e._add_matmul_part(np.ones((2, 1)), rz.MVar.fromlist(solved[2:]))
    values = e.getValue()
    assert values.dtype == np.float64 and list(values) == [17.0, 27.0]
    assert len(e._matmulparts) == 1 and e._is_compact
    e._convert_to_full()
    assert list(e.getValue()) == [17.0, 27.0] and not e._is_compact
    row = M._from_mvar(x.reshape(1, 3))
    assert row.getValue().shape == (1, 3)
    assert M._from_var(solved[1]).getValue().shape == ()
    assert M._zeros_full((0, 2)).getValue().shape == (0, 2)
    c = M.zeros(3)
    out = c.getValue()
    out[0] = 5.0
    assert not c._const.any()


def test_get_value_without_a_solution(model, vs):
    assert list(M.zeros(2).getValue()) == [0.0, 0.0]
    with pytest.raises(QuelixError):
        M._from_mvar(mvar(vs, (2,))).getValue()


# --- construction paths of the forms: products and their operands ---------------------


class Sub(M):
    pass


def test_full_product_builders_choose_the_result_class_by_kind(vs):
    # The dense builders make an instance of the class they are called on;
    # the sparse builders always make a plain MLinExpr.
    x = mvar(vs, (2, 2))
    dense = np.array([[1.0, 0.0], [2.0, 3.0]])
    sparse = sp.csr_matrix(dense)
    assert type(Sub._from_matmul_right_ndarray(dense, x)) is Sub
    assert type(Sub._from_matmul_left_ndarray(x, dense)) is Sub
    assert type(Sub._from_matmul_right_spmatrix(sparse, x)) is M
    assert type(Sub._from_matmul_left_spmatrix(x, sparse)) is M
    # ... and so do the products that reach them.
    assert type(Sub._from_matmul_right(dense, x)) is Sub
    assert type(Sub._from_matmul_right(sparse, x)) is M
    assert type(Sub._from_matmul_left(x, sparse)) is M


@pytest.mark.parametrize("reflected", [False, True])
def test_full_elementwise_product_of_mvar_and_array_stays_linear(vs, reflected):
    # Where the product's shape needs the full form, NumPy multiplies each
    # handle by its array item. Items that are not numbers would leave
    # quadratic or foreign objects in a linear expression, and a NaN or
    # infinite number a coefficient no model takes: both are refused, as the
    # compact product refuses them, and nothing is made.
    x = mvar(vs, (2, 2))

    def times(arr):
        return arr * x if reflected else x * arr

    ok = times(np.array([[1, 2], [3, 4]], dtype=object))
    assert not ok._is_compact
    assert [str(le) for le in ok._learr.flat] == ["v0", "2.0 v1", "3.0 v2", "4.0 v3"]
    with pytest.raises(TypeError):
        times(np.array([[vs[0], 1.0], [1.0, 1.0]], dtype=object))
    with pytest.raises(TypeError):
        times(np.array([[2 * vs[0] + 1, 1.0], [1.0, 1.0]], dtype=object))
    for bad in (np.nan, np.inf, -np.inf):
        with pytest.raises(QuelixError) as info:
            times(np.array([[1.0, 1.0], [1.0, bad]]))
        assert info.value.errno == 10003 and str(info.value) == "Multiplier is Nan or Inf"


@pytest.mark.parametrize("fmt", ["csr", "csc"])
@pytest.mark.parametrize("index_type", [np.int32, np.int64, np.int16])
def test_products_refuse_compressed_matrices_with_indices_out_of_range(vs, fmt, index_type):
    # SciPy's conversions read and write through such indices unchecked (a
    # crash, or a corrupted part found only when the expression is used):
    # every way in checks them first and nothing is made.
    A = one_based(fmt, index_type)
    message = "Sparse matrix has inconsistent index arrays"
    makes = [
        lambda: A @ mvar(vs, (3,)),  # compact
        lambda: mvar(vs, (3,)) @ A.T,  # compact, transposed
        lambda: A @ mvar(vs, (3, 2)),  # full form
        lambda: mvar(vs, (2, 2)) @ A,  # full form, read by columns
        lambda: M._from_compact_affine_expr(A=A, x_right=mvar(vs, (3,))),
        lambda: M.zeros(2)._add_matmul_part(A, mvar(vs, (3,))),
    ]
    for make in makes:
        with pytest.raises(ValueError, match=message):
            make()
    # A consistent matrix of the same pattern is taken.
    good = sp.csr_matrix(([1.0, 2.0], [1, 2], [0, 1, 2]), shape=(2, 3))
    e = good @ mvar(vs, (3,))
    assert [str(le) for le in e._to_full()._learr] == ["v1", "2.0 v2"]
