"""MLinExpr forms and the MVar operators that make them: the cases a close
reading of their documented behaviour found wrong, each kept as a test."""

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
