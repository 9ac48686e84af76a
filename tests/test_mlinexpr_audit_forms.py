"""MLinExpr forms and the MVar operators that make them: the cases a close
reading of their documented behaviour found wrong, each kept as a test."""

import pytest

import razidezu as rz
from razidezu import QuelixError

np = pytest.importorskip("numpy")
sp = pytest.importorskip("scipy.sparse")

M = rz.MLinExpr


@pytest.fixture
def vs(model):
    """Six variables v0..v5 of an updated model."""
    v = [model.addVar(name="v%d" % i) for i in range(6)]
    model.update()
    return v


def mvar(vs, shape):
    """An MVar over the first variables, in C order."""
    return rz.MVar.fromlist(list(vs[: int(np.prod(shape))])).reshape(shape)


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
