"""MLinExpr forms and the MVar operators that make them: faults found by an
audit of their construction paths, each kept as a test."""

import pytest

import razidezu as rz
from razidezu import QuelixError
from test_mlinexpr import mvar, vs  # noqa: F401  (vs is a fixture)

np = pytest.importorskip("numpy")
sp = pytest.importorskip("scipy.sparse")

M = rz.MLinExpr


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


def one_based(fmt, index_type):
    """A 2 x 3 compressed matrix (CSR or CSC) whose index array was written
    1-based: its last stored index is one past the end. SciPy's constructor
    does not look at index values."""
    cls = sp.csr_matrix if fmt == "csr" else sp.csc_matrix
    major, minor = (2, 3) if fmt == "csr" else (3, 2)
    indices = np.array([1, minor])
    indptr = np.array([0] + [1] * (major - 1) + [2])
    A = cls((np.array([1.0, 2.0]), indices, indptr), shape=(2, 3))
    A.indices, A.indptr = indices.astype(index_type), indptr.astype(index_type)
    return A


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
