"""OPTIMAL only for an answer proven on the user's model: primal feasible,
dual feasible and a duality gap within the tolerances, computed from the
reported X, Pi and RC. An interior-point answer that meets each row of a
chain (LISWET-like: a second difference per row) within FeasibilityTol sits
below the optimum, the breaks adding up along the chain: it is finished on
its face to the optimum or handed on, never reported OPTIMAL where it is
short. Seeded ill-conditioned QPs (ill_conditioned_qps.py) against HiGHS's
active-set solver and clarabel, with the conic engine and without it."""
import numpy as np
import pytest

import razidezu as rz
from razidezu import QLX

import convex_models as cm
import ill_conditioned_qps as iq
from model_helpers import engine_ran

pytest.importorskip("highspy")
pytest.importorskip("clarabel")


@pytest.fixture(params=["QOCO", "HiGHS"])
def first_engine(request, run_on):
    """The conic engine first where qoco loads; HiGHS first with it hidden."""
    if request.param == "HiGHS":
        run_on.hide("qoco")
    else:
        pytest.importorskip("qoco")
    return request.param


def solve(m, case, **params):
    cm.build(m, case)
    for k, v in params.items():
        m.setParam(k, v)
    m.optimize()


def assert_at(m, want, rel=1e-6):
    assert m.Status == QLX.OPTIMAL, m.Status
    assert m.ObjVal == pytest.approx(want, rel=rel, abs=rel)


def test_a_chain_of_second_differences_ends_at_its_optimum(model, first_engine):
    """LISWET's structure at 2,000 columns: 1,998 rows x_i - 2 x_{i+1} +
    x_{i+2} >= 0, 1/2 |x - y|^2 minimised. The interior point met each row
    within the tolerance, and the breaks added up along the chain to an
    OPTIMAL 6e-6 of the optimum below it."""
    case, constant = iq.liswet_like(2000, 2)
    ref = iq.highs_answer(case)
    assert ref.status == "optimal" and ref.optimum is not None
    xs = cm.build(model, case)
    model.setObjective(model.getObjective() + constant)
    model.optimize()
    assert_at(model, ref.optimum.obj + constant)
    x = np.array(model.X)
    assert (case.A @ x).min() >= -1e-9
    # The reported duals prove it: Pi >= 0 on the >= rows, stationarity
    # c + 2Qx - A'Pi = RC, and the gap: the objective less the dual
    # objective (b'Pi - x'Qx + constant; b = 0).
    pi, rc = np.array(model.Pi), np.array(model.RC)
    assert pi.min() >= -1e-9 * max(1.0, np.abs(pi).max())
    g = case.c + 2 * case.Q @ x
    assert np.abs(g - case.A.T @ pi - rc).max() <= 1e-6 * max(1.0, np.abs(case.A.T @ pi).max())
    assert model.ObjVal - (constant - x @ case.Q @ x) == pytest.approx(0.0, abs=1e-6 * model.ObjVal)


@pytest.mark.parametrize("cls", iq.CLASSES)
def test_ill_conditioned_qps_are_never_wrong_optima(env, first_engine, cls):
    """Several seeds of each class: an OPTIMAL is at the independent optimum
    to 1e-6 relative, INFEASIBLE and UNBOUNDED where the references say so
    (INF_OR_UNBD holds for either). Rows that nearly coincide move the
    optimum by far more than their breaks within FeasibilityTol: there an
    OPTIMAL may also be better than the optimum by what its breaks are
    worth at the optimum's multipliers, the optimum of the rows so moved."""
    wrong, optimal = [], 0
    for seed in range(12):
        case = iq.random_case(seed, cls)
        ref = iq.references(case)
        if ref is None:
            continue
        with rz.Model(env=env) as m:
            solve(m, case)
            if m.Status == QLX.OPTIMAL:
                optimal += 1
                if ref[0] != "optimal":
                    wrong.append((case.name, ref[0], m.ObjVal))
                    continue
                want = ref[1].obj
                better = (m.ObjVal - want) * case.sign * -1.0  # > 0: better than the optimum
                room = 1e-6 * max(1.0, abs(want))
                if cls == "near_parallel":
                    room_better = room + ref[1].worth(case, np.array(m.X))
                else:
                    room_better = room
                if not -room <= better <= room_better:
                    wrong.append((case.name, want, m.ObjVal))
            elif m.Status in (QLX.INFEASIBLE, QLX.UNBOUNDED):
                if ref[0] != {QLX.INFEASIBLE: "infeasible", QLX.UNBOUNDED: "unbounded"}[m.Status]:
                    wrong.append((case.name, ref[0], m.Status))
            elif m.Status == QLX.INF_OR_UNBD and ref[0] == "optimal":
                wrong.append((case.name, ref[0], m.Status))
    assert not wrong
    if cls not in ("infeasible", "unbounded"):
        assert optimal >= 8


def smooth_fit(n, seed):
    """A convex sequence x1..xn with bounded steps fitted to data by least
    squares: free columns x0..xn, rows -24 <= 1000 (x_{j+1} - x_j) <= 24 and
    1000 (x_{j-1} - 2 x_j + x_{j+1}) >= 0, objective sum 1/2000 x_j^2 - y_j
    x_j / 1000 (x0 only in the rows). The data are of the order 3e4, so
    every x is about that far from the origin."""
    rng = np.random.default_rng(seed)
    y = 3e4 + 1e4 * rng.standard_normal(n)
    A, senses, b = [], "", []
    for j in range(n):
        row = np.zeros(n + 1)
        row[j], row[j + 1] = -1000.0, 1000.0
        A += [row, row]
        senses += "<>"
        b += [24.0, -24.0]
    for j in range(1, n):
        row = np.zeros(n + 1)
        row[j - 1], row[j], row[j + 1] = 1000.0, -2000.0, 1000.0
        A.append(row)
        senses += ">"
        b.append(0.0)
    c = np.concatenate([[0.0], -y / 1000.0])
    Q = np.diag(np.concatenate([[0.0], np.full(n, 0.0005)]))
    return cm.Case(name="smooth_fit_%d" % seed, lb=np.full(n + 1, -cm.INF), ub=np.full(n + 1, cm.INF), c=c, Q=Q,
                   A=np.array(A), senses=senses, b=np.array(b))


@pytest.mark.parametrize("seed", range(3))
def test_free_columns_far_out_are_proven_optimal(model, first_engine, seed):
    """HiGHS's QP solver regularises its Hessian: on free columns about 3e4
    from the origin it leaves RC of 1e-7 |x|, where x0's own terms are a
    few thousandths, and its optimum failed the check; the run ended
    SUBOPTIMAL at the optimum's value. Its answer finished on the solver's
    working set is OPTIMAL at the optimum, with multipliers that prove it."""
    case = smooth_fit(50, seed)
    ref = cm.reference(case)
    solve(model, case)
    cm.check(model, case, ref, duals=True, obj_rel=1e-9)
    if first_engine == "HiGHS":
        assert engine_ran(model) == "HiGHS"
