"""The library's fill-reducing order (SuiteSparse's approximate minimum degree),
as the runs use it: a pattern is ordered once in a run, however often the
run factors it (a re-solve with the rows scaled, a backend's setup after an
estimate). The orders' fill and validity are the C++ tests'
(lib/tests/test_amd.cpp)."""
import ctypes

import pytest
import scipy.sparse as sp

import hard_answers as ha
from model_helpers import LIB
from razidezu import QLX

LIB.qlx_test_reset_orders.restype = None
LIB.qlx_test_orders.restype = None
LIB.qlx_test_orders.argtypes = [ctypes.POINTER(ctypes.c_longlong)]


def orders():
    """(made, taken from the run's memo, made again of a pattern ordered
    since the reset)."""
    out = (ctypes.c_longlong * 3)()
    LIB.qlx_test_orders(out)
    return tuple(out)


@pytest.mark.parametrize("time_limit", [QLX.INFINITY, 1e4])
def test_a_rescaled_solve_orders_its_system_once(model, tmp_path, time_limit):
    """The third-difference chain's first solve shows its multipliers and
    slacks far apart, and the engine solves it again with the rows scaled:
    the same KKT pattern, ordered once (the second setup takes the first's
    order), also where a time limit makes the plan price the model's own
    KKT system first."""
    pytest.importorskip("qoco")
    case = ha.chain(2000, 4)
    x = model.addMVar(case.n, lb=-QLX.INFINITY)
    model.addConstr(sp.csr_matrix(case.A) @ x >= case.b)
    model.setObjective(case.c @ x + x @ (sp.identity(case.n, format="csr") * 0.5) @ x)
    model.Params.TimeLimit = time_limit
    model.Params.OutputFlag = 1
    model.Params.LogToConsole = 0
    model.Params.LogFile = str(tmp_path / "run.log")
    LIB.qlx_test_reset_orders()
    model.optimize()
    made, reused, repeated = orders()
    assert model.Status == QLX.OPTIMAL
    assert "solving again with the inequality rows scaled" in (tmp_path / "run.log").read_text()
    assert repeated == 0 and reused >= 1 and made >= 1, (made, reused, repeated)
