"""Nothing a run leaves in the process changes the next model's answer. A
model stopped by a limit (TIME_LIMIT from a moved clock, NODE_LIMIT,
ITERATION_LIMIT) before each of several others (unbounded QPs
and their rays, an infeasible LP and its Farkas certificate, a MIP, a QCP),
each solved with InfUnbdInfo and a TimeLimit no machine reaches, gives the
answer the model gives before any of them, every ray and certificate
checked by its definition; with the conic engine and with qoco hidden. And
the HiGHS instances the library keeps and runs again count each run's time
alone: their time_limit is the caller's time left."""
import math

import pytest

import ctypes

import razidezu as rz
from model_helpers import LIB, TESTS_LIBRARY, movable_clock
from razidezu import QLX

CB = QLX.Callback
# Longer than any run of these models on any machine: the runs take the
# paths a TimeLimit opens, and none ends at it.
TIME_LIMIT = 1e5


def _knapsack_rows(m, n, rows, seed):
    """Binary columns in equality rows of half their weights' sum: no
    presolve settles it, and branch and bound takes many nodes."""
    x = m.addVars(n, vtype=QLX.BINARY)
    a = seed
    for _ in range(rows):
        w = []
        for _ in range(n):
            a = (a * 1103515245 + 12345) % 2**31
            w.append(1 + a % 97)
        m.addConstr(rz.quicksum(wj * x[j] for j, wj in enumerate(w)) == sum(w) // 2)
    m.setObjective(rz.quicksum((1 + (j * 7) % 13) * x[j] for j in range(n)), QLX.MAXIMIZE)
    return x


def _mip_clock(m):
    """HiGHS's branch and bound, ended by a moved clock from its callback."""
    _knapsack_rows(m, 40, 12, 7)
    m.Params.TimeLimit = 1000

    def cb(model, where):
        if where in (CB.MIP, CB.MIPNODE):
            shift(2000)
    with movable_clock() as shift:
        m.optimize(cb)
    return QLX.TIME_LIMIT


def _mip_nodes(m):
    _knapsack_rows(m, 40, 12, 11)
    m.Params.NodeLimit = 1
    m.optimize()
    return QLX.NODE_LIMIT


def _miqp_nodes(m):
    """SCIP (an integer model with a quadratic objective), at its NodeLimit."""
    x = _knapsack_rows(m, 30, 10, 5)
    m.setObjective(rz.quicksum((1 + (j * 7) % 13) * x[j] for j in range(30)) - (x[0] - x[1]) * (x[0] - x[1]),
                   QLX.MAXIMIZE)
    m.Params.NodeLimit = 1
    m.optimize()
    return QLX.NODE_LIMIT


def _lp_iterations(m):
    n = 30
    x = m.addVars(n, ub=10)
    for i in range(20):
        m.addConstr(rz.quicksum(((i * 7 + j * 3) % 5 + 1) * x[j] for j in range(n)) <= 40 + 3 * i)
    m.setObjective(rz.quicksum(((j * 5) % 7 + 1) * x[j] for j in range(n)), QLX.MAXIMIZE)
    m.Params.IterationLimit = 2
    m.optimize()
    return QLX.ITERATION_LIMIT


STOPPED = {"mip_clock": _mip_clock, "mip_nodes": _mip_nodes, "miqp_nodes": _miqp_nodes,
           "lp_iterations": _lp_iterations}


def _ray_holds(rows, lb, ub, cost, hessian, d):
    """UnbdRay's definition: every row's and bound's direction allowed,
    the Hessian's null space, the objective improving."""
    tol = 1e-9 * max(1.0, max(abs(v) for v in d))
    if not any(abs(v) > tol for v in d):
        return False
    for coefs, sense in rows:
        ad = sum(c * v for c, v in zip(coefs, d))
        if (sense == "<" and ad > tol) or (sense == ">" and ad < -tol):
            return False
    for j, v in enumerate(d):
        if (v < -tol and lb[j] > -math.inf) or (v > tol and ub[j] < math.inf):
            return False
    if any(abs(sum(h * v for h, v in zip(row, d))) > tol for row in hessian):
        return False
    return sum(c * v for c, v in zip(cost, d)) < -tol


def _qp_free(m):
    """min -x0 + x1^2, x0 >= 0, x1 free: unbounded along (1, 0)."""
    x0, x1 = m.addVar(lb=0), m.addVar(lb=-QLX.INFINITY)
    m.setObjective(-x0 + x1 * x1)
    return ([], [0, -math.inf], [math.inf, math.inf], [-1, 0], [[0, 0], [0, 2]])


def _qp_rows(m):
    """min -x0 + x1^2 + (x1 - x2)^2 + x2^2 over two rows: unbounded along
    (1, 0, 0)."""
    x0, x1, x2 = m.addVar(lb=0), m.addVar(lb=-10, ub=10), m.addVar(lb=-QLX.INFINITY)
    m.addConstr(x0 + x1 + x2 >= 1)
    m.addConstr(x1 - x2 <= 3)
    m.setObjective(-x0 + x1 * x1 + (x1 - x2) * (x1 - x2) + x2 * x2)
    return ([([1, 1, 1], ">"), ([0, 1, -1], "<")], [0, -10, -math.inf], [math.inf, 10, math.inf], [-1, 0, 0],
            [[0, 0, 0], [0, 4, -2], [0, -2, 4]])


def _lp_infeasible(m):
    """x + y >= 3 and x + 2y <= 2 over 0 <= x, y <= 1.5."""
    x, y = m.addVar(ub=1.5), m.addVar(ub=1.5)
    m.addConstr(x + y >= 3)
    m.addConstr(x + 2 * y <= 2)
    m.setObjective(x + y)
    return ([([1, 1], ">", 3), ([1, 2], "<", 2)], [0, 0], [1.5, 1.5])


def _farkas_holds(rows, lb, ub, y, proof):
    """FarkasDual's definition: y_i <= 0 on <= rows, >= 0 on >= rows, and
    y'b - max over the bounds of (y'A)x = FarkasProof > 0."""
    for yi, (_, sense, _) in zip(y, rows):
        if (sense == "<" and yi > 1e-9) or (sense == ">" and yi < -1e-9):
            return False
    d = [sum(yi * row[0][j] for yi, row in zip(y, rows)) for j in range(len(lb))]
    box = sum(dj * (ub[j] if dj > 0 else lb[j]) for j, dj in enumerate(d))
    value = sum(yi * row[2] for yi, row in zip(y, rows)) - box
    return value > 1e-9 and proof == pytest.approx(value, rel=1e-6, abs=1e-9)


def _mip(m):
    """max 5a + 4b + 3c over three rows, integers in [0, 10]: (2, 0, 1), 13."""
    a, b, c = (m.addVar(ub=10, vtype=QLX.INTEGER) for _ in range(3))
    m.addConstr(2 * a + 3 * b + c <= 5)
    m.addConstr(4 * a + b + 2 * c <= 11)
    m.addConstr(3 * a + 4 * b + 2 * c <= 8)
    m.setObjective(5 * a + 4 * b + 3 * c, QLX.MAXIMIZE)
    return 13.0


def _qcp(m):
    """min x + y over x^2 + y^2 <= 2: -2 at (-1, -1)."""
    x, y = m.addVar(lb=-5), m.addVar(lb=-5)
    m.addQConstr(x * x + y * y <= 2)
    m.setObjective(x + y)
    return -2.0


def _answer(env, build):
    """The answer of the model `build` makes: its status, and what the
    status promises (the ray, the certificate, the objective value), each
    checked against its definition or closed form."""
    with rz.Model(env=env) as m:
        data = build(m)
        m.Params.InfUnbdInfo = 1
        m.Params.TimeLimit = TIME_LIMIT
        m.optimize()
        status = m.Status
        if build in (_qp_free, _qp_rows):
            if status != QLX.UNBOUNDED:
                return (status,)
            ray = m.getAttr("UnbdRay", m.getVars())
            rows, lb, ub, cost, hessian = data
            assert _ray_holds(rows, lb, ub, cost, hessian, ray), ray
            return status, tuple(round(v, 6) + 0.0 for v in ray)
        if build is _lp_infeasible:
            assert status == QLX.INFEASIBLE
            y = m.getAttr("FarkasDual", m.getConstrs())
            rows, lb, ub = data
            assert _farkas_holds(rows, lb, ub, y, m.FarkasProof), y
            return status, tuple(round(v, 6) + 0.0 for v in y)
        assert status == QLX.OPTIMAL
        assert m.ObjVal == pytest.approx(data, abs=1e-5)
        return (status,)


FOLLOWERS = {"qp_free": _qp_free, "qp_rows": _qp_rows, "lp_infeasible": _lp_infeasible, "mip": _mip, "qcp": _qcp}


@pytest.mark.parametrize("stopped", list(STOPPED))
def test_a_stopped_run_changes_no_later_answer(env, conic, stopped):
    if stopped == "miqp_nodes":
        pytest.importorskip("pyscipopt")
    alone = {name: _answer(env, build) for name, build in FOLLOWERS.items()}
    # The unbounded QP without rows gives its ray whichever engine runs.
    assert alone["qp_free"][0] == QLX.UNBOUNDED
    for name, build in FOLLOWERS.items():
        with rz.Model(env=env) as first:
            limit = STOPPED[stopped](first)
            assert first.Status == limit, stopped
        assert _answer(env, build) == alone[name], name


@pytest.mark.skipif(not TESTS_LIBRARY, reason="needs the tests' build of the library")
def test_kept_highs_instances_count_each_run_alone():
    """A run on an instance that ran before counts only its own time (the
    clock read after it is within the time the call took), and an instance
    handed out again reads no time at all: a time_limit set from what the
    caller has left is never spent by earlier runs."""
    out = (ctypes.c_double * 4)()
    assert LIB.qlx_test_highs_clocks(120, out) == 0
    first, second, took, handed_out = out
    assert first > 0.0
    assert second <= took
    assert handed_out == 0.0
