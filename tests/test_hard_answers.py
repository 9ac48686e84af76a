"""No wrong OPTIMAL on the seeded hard answers of hard_answers.py: dense
QPs of low-rank Hessian with an unbounded optimal face (an interior point
may end far out along it, its objective a sum of large terms that cancel),
rotated cones whose head is held in [0, 1e-8] (no strictly feasible point),
a product row under a finite bound of 1e15-1e20 on SCIP, and least squares
in epigraph form (r'r <= t, t priced in the objective alone). Each OPTIMAL
is held to the case's optimum (constructed and confirmed by HiGHS's QP
solver and clarabel, or clarabel's, a feasible better point deciding), to
its own X (ObjVal the objective there) and to the model's rows at the
model's scale. Degenerate sparse QPs (a low-rank Hessian, many rows through
the optimum) and a chain of third differences must end OPTIMAL, at their
optimum. Larger seed ranges and the 500-800 column sizes:
bench/hard_answers.py."""
import numpy as np
import pytest
import scipy.sparse as sp

import razidezu as rz
from razidezu import QLX

import hard_answers as ha
from model_helpers import engine_ran, qp_budget_share

pytest.importorskip("highspy")
pytest.importorskip("clarabel")


@pytest.mark.parametrize("seed", range(10))
def test_flat_face_qp_optimal_is_the_optimum_at_a_bounded_point(model, conic, seed):
    case, optimum, xs = ha.flat_face(seed)
    # The construction holds: neither reference has a feasible point better
    # than x*, and both reach its objective.
    for name, status, obj, better in ha.flat_face_references(case, optimum):
        assert not better, (name, obj, optimum)
        if status == "optimal" or status == QLX.OPTIMAL:
            assert obj == pytest.approx(optimum, rel=1e-6, abs=1e-6), name
    verdict = ha.solve_flat_face(model, seed)
    assert verdict["verdict"] != "wrong", verdict
    if verdict["verdict"] == "right":
        # a point of the model's own size: the face's point nearest the
        # origin is within a few times x*'s
        assert verdict["xmax"] <= 1e3 * max(1.0, np.abs(xs).max()), verdict
        if engine_ran(model) == "QOCO":
            # the conic engine's answer beyond ten times the model's own
            # size (its sides and bounds) is finished to the face's point
            # nearest the origin
            size = max([1.0] + [abs(v) for v in np.concatenate([case.b, case.lb, case.ub]) if np.isfinite(v)])
            assert verdict["xmax"] <= 10.0 * size, (verdict, size)


@pytest.mark.parametrize("seed", range(12))
def test_rotated_cone_without_interior_optimal_is_the_optimum(model, conic, seed):
    verdict = ha.solve_apex_cone(model, seed)
    assert verdict["verdict"] != "wrong", verdict


@pytest.mark.parametrize("seed", range(8))
def test_product_row_under_a_huge_bound_optimal_is_the_optimum(model, seed):
    verdict = ha.solve_huge_bound(model, seed)
    assert verdict["verdict"] != "wrong", verdict


@pytest.mark.parametrize("seed", range(16))
def test_epigraph_rows_optimal_at_the_least_squares_optimum(model, conic, seed):
    """Each epigraph row is tight at the answer and, on the conic engine,
    its multiplier is the price of its column over the row's coefficient
    of it, on the conic engine and on Ipopt, which both bear the row in the
    objective (SCIP, should a case reach it, gives no duals)."""
    case = ha.build_epigraph(model, seed)
    model.Params.QCPDual = 1
    model.optimize()
    verdict = ha.judge(model, case, ha.epigraph_reference(seed))
    assert verdict["verdict"] == "right", verdict
    _, blocks, beta, _, _ = ha.epigraph(seed)
    x = np.array(model.getAttr("X", model.getVars()))
    k = len(blocks)
    for i, blk in enumerate(blocks):
        t = x[len(x) - k + i]
        assert t == pytest.approx(x[blk] @ x[blk] / beta[i], rel=1e-6, abs=1e-9)
    if engine_ran(model) in ("QOCO", "Ipopt"):
        qcpi = model.getAttr("QCPi", model.getQConstrs())
        for i in range(k):
            assert abs(qcpi[i]) == pytest.approx(case.c[len(x) - k + i] / beta[i], rel=1e-5)


@pytest.mark.parametrize("seed", range(4))
def test_ipopt_takes_an_epigraph_row_in_its_objective_form(env, model, run_on, seed):
    """With qoco hidden, Ipopt on the epigraph form takes the iterations of
    the objective form sum w_k / beta_k r_k @ r_k (within a few), where the
    rows as written took it about twice as many (513 against 213 over
    seeds 0-19)."""
    run_on.hide("qoco")
    with rz.Model(env=env) as o:
        ha.build_epigraph(o, seed, objective_form=True)
        o.optimize()
        assert o.Status == QLX.OPTIMAL and engine_ran(o) == "Ipopt"
        iters = o.BarIterCount
    ha.build_epigraph(model, seed)
    model.optimize()
    assert model.Status == QLX.OPTIMAL and engine_ran(model) == "Ipopt"
    assert model.BarIterCount <= iters + 3


@pytest.mark.parametrize("seed", range(48))
def test_product_under_huge_finite_values_is_solved_to_its_optimum(model, seed):
    """SCIP's own answers to ten of these (w in [-U, U], U from 2e18 to
    7e19) were "optimal" up to 25 % above the optimum, with a matching
    bound: its claim is checked without the huge values, and here the
    relaxation's point keeps them, so the answer is the optimum."""
    verdict = ha.solve_huge_product(model, seed)
    assert verdict["verdict"] == "right", verdict


def test_claim_under_a_huge_bound_the_relaxation_breaks_is_not_optimal(model):
    """min -w such that x w <= 1e13, x in [1e-3, 1], w in [0, 5e15]: without
    w's bound the optimum is w = 1e16 at x = 1e-3, beyond it, so SCIP's
    claim (w = 5e15) is not proven and not reported OPTIMAL."""
    x = model.addVar(lb=1e-3, ub=1.0, name="x")
    w = model.addVar(lb=0.0, ub=5e15, name="w")
    model.addConstr(x * w <= 1e13, name="prod")
    model.setObjective(-w, QLX.MINIMIZE)
    model.Params.NonConvex = 2
    model.Params.OutputFlag = 1
    model.optimize()
    assert model.Status != QLX.OPTIMAL
    if model.SolCount:
        assert w.X <= 5e15 * (1 + 1e-9) and x.X * w.X <= 1e13 * (1 + 1e-6)


# Seeds whose huge bound (w's 7.5e18 to 3e19, U of 6.6e18 to 1e19) left the
# conic solver without a proven optimum, with Ipopt from its point and SCIP
# after it proving none (SUBOPTIMAL); with qoco hidden they were right.
@pytest.mark.parametrize("cls, seed", [("huge", 251), ("huge", 882), ("product", 165), ("product", 427)])
def test_huge_bound_that_cannot_bind_is_optimal_at_the_optimum(model, conic, cls, seed):
    verdict = (ha.solve_huge_bound if cls == "huge" else ha.solve_huge_product)(model, seed)
    assert verdict["verdict"] == "right", verdict
    if conic == "QOCO":
        assert engine_ran(model) == "QOCO"


def _bound_binds(m):
    x, y = m.addVar(ub=2e16, name="x"), m.addVar(lb=-1.0, ub=1.0, name="y")
    m.setObjective(y * y - x, QLX.MINIMIZE)
    return [(x, 2e16), (y, 0.0)]


def _side_binds(m):
    x, w, y = m.addVar(name="x"), m.addVar(name="w"), m.addVar(lb=-1.0, name="y")
    m.addConstr(x + w <= 3e18)
    m.addConstr(y * y <= x + 1)
    m.setObjective(y * y - x - 2 * w, QLX.MINIMIZE)
    return [(x, 0.0), (w, 3e18), (y, 0.0)]


def _free_without_huge_bound(m):
    x, y = m.addVar(lb=-4e17, ub=4e17, name="x"), m.addVar(lb=-1e20, name="y")
    m.addConstr(x - y >= -1e16)
    m.setObjective(1e-18 * x * x + y, QLX.MINIMIZE)
    return [(x, 0.0), (y, -1e20)]


def _infeasible_under_huge_bound(m):
    x, y = m.addVar(ub=1e18, name="x"), m.addVar(name="y")
    m.addConstr(x * x + y * y <= 1)
    m.addConstr(x + y >= 2)
    m.setObjective(x, QLX.MINIMIZE)
    return None


@pytest.mark.parametrize("build, optimum", [
    (_bound_binds, -2e16),               # the program without the bound: optimum beyond it
    (_side_binds, -6e18),                # the same with a row's side
    (_free_without_huge_bound, -1e20),   # without the bound: unbounded
    (_infeasible_under_huge_bound, None),  # without the bound still infeasible: holds for the model
])
def test_huge_bound_or_side_that_binds_decides_the_answer(model, build, optimum):
    """The conic engine solves first without bounds and sides of 1e15 and
    more; where its answer lies beyond one, or is a ray that one may stop,
    the model is solved with them, and the verdict is the model's."""
    pytest.importorskip("qoco")
    at = build(model)
    model.optimize()
    if optimum is None:
        assert model.Status == QLX.INFEASIBLE
        return
    assert model.Status == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(optimum, rel=1e-9)
    for v, value in at:
        assert v.X == pytest.approx(value, rel=1e-9, abs=1e-6), v.VarName


# Seeds 1, 16 and 52: HiGHS's QP solver (qoco hidden) called the model
# non-convex or gave up, and Ipopt's answer is finished on its face; 12: it
# cycled at the optimum until its iteration limit.
@pytest.mark.parametrize("seed", list(range(8)) + [12, 16, 52])
def test_degenerate_qp_is_optimal_at_the_optimum(model, conic, seed):
    case, optimum, xs = ha.degenerate(seed)
    for name, status, obj, better in ha.flat_face_references(case, optimum):
        assert not better, (name, obj, optimum)
    verdict = ha.solve_degenerate(model, seed)
    assert verdict["verdict"] == "right", verdict


def test_degenerate_qp_creeping_at_its_optimum_is_finished_there(model, run_on):
    # 1475 columns, qoco hidden: HiGHS's QP solver moves the objective by
    # 1e-4, 1e-7, then 1e-10 of itself a slice of about 1000 iterations and
    # would go on so (at TimeLimit 30 it ended TIME_LIMIT); the point of
    # its fifth slice, finished on its face, is the optimum.
    run_on.hide("qoco")
    verdict = ha.solve_degenerate(model, 2, 1475, iterations=6000)
    assert verdict["verdict"] == "right", verdict
    assert engine_ran(model) == "HiGHS"


# With its iteration budget cut to nothing, HiGHS's QP solver (qoco hidden)
# stops after its first slice of 990 iterations, short of the optimum: the
# slice's point finished on its face is the proven optimum (seed 3), or the
# QP goes on to Ipopt (seed 7). Without the budget a solver that cycles or
# creeps after its stall finishes went on without end.
@pytest.mark.parametrize("seed, engine", [(3, "HiGHS"), (7, "Ipopt")])
def test_degenerate_qp_past_the_qp_iteration_budget_ends_at_the_optimum(model, run_on, seed, engine):
    run_on.hide("qoco")
    with qp_budget_share(0.0):
        verdict = ha.solve_degenerate(model, seed)
    assert verdict["verdict"] == "right", verdict
    assert engine_ran(model) == engine
    if engine == "HiGHS":
        assert model.IterCount <= 1000


def test_third_difference_chain_is_optimal_at_its_proven_optimum(model, conic):
    # Each engine's interior point breaks the chained rows within its
    # tolerance, and the multipliers (up to 1e6) sum the breaks to a gap
    # (clarabel's point too: its objective lies below the optimum). The
    # answer must be feasible and proven by weak duality with its own
    # multipliers, the bound computed here from the data; clarabel's
    # multipliers give a lower bound below it.
    case = ha.chain(2000)
    obj, pi = solve_chain(model, case)
    bound = ha.chain_dual_bound(case, pi)
    assert obj - bound <= 1e-9 * max(1.0, abs(obj)), (obj, bound)
    other = ha.chain_clarabel_bound(case)
    assert other <= obj + 1e-9 * max(1.0, abs(obj)), (other, obj)
    assert other == pytest.approx(obj, rel=1e-3)
    if conic == "hidden":
        # Ipopt's first optimum (162 iterations) is that of its rows relaxed
        # by 1e-8, short of the check; its resume at finer tolerances took
        # 673 more and a third solve ran to Ipopt's 1000 iterations, where
        # the face finish proves the optimum from either optimum.
        assert model.BarIterCount <= 600, model.BarIterCount


def test_long_third_difference_chain_is_optimal_on_the_conic_engine(model, run_on):
    # The optimal multipliers of a longer chain reach 1e7 where the rows'
    # activities are 1e-8 and below: the conic solver, its multipliers and
    # slacks started at one size, ends at a point whose breaks, times those
    # multipliers, sum to a gap the check refuses, and the face of thousands
    # of weakly active rows was not settled by the finish (SUBOPTIMAL after
    # 20 s). The rows scaled to bring both to one size, the solver's answer
    # is proven by its own multipliers within the check's tolerance.
    pytest.importorskip("qoco")
    case = ha.chain(5000)
    obj, pi = solve_chain(model, case)
    bound = ha.chain_dual_bound(case, pi)
    assert obj - bound <= 1e-6 * max(1.0, abs(obj)), (obj, bound)
    assert ha.chain_clarabel_bound(case) <= obj + 1e-9 * max(1.0, abs(obj))


# A QP of inequality rows alone is first solved for 20 iterations: a
# chain's iterate there already shows its multipliers far apart in size
# from its rows' distances, and the rows scaled by a multiple of that
# measure are solved to the proven optimum at once. Solving to the end
# before scaling took 143 (2000 columns) and 91 (5000) iterations in all,
# the look's own measure 93 and 62. On the chain of 20000 columns of seed
# 1 the first scale's optimum misses the complementarity the check allows
# and the second scale ends in numerical trouble; that program has an
# optimum, so no certificate is sought there (phase 1 and the recession
# program took 408 iterations to find none: 672 in all, now 264; the bound
# leaves room for rounding to move that path, not for the search). On that
# of seed 7 the first scale's optimum is polished at finer tolerances that
# the solver does not reach: those solves retrace the first before they go
# on, and sought certificates each time (1465 iterations in all, now 250).
# On that of seed 10 no scaled solve's answer passes and the first's face
# does not settle in double (SUBOPTIMAL after 38 s, 1.8e-4 below the
# optimum): the last scaled solve's point is finished on its face in
# extended precision (105 iterations in all). On that of seed 4 the first
# scale's finer solves at 1e-8 and at 1e-12 (and the retry at 1e-10) each
# stalled at the same iterate after the same 53 iterations: a solve that
# would retrace a recorded stall takes its answer (243 iterations in all,
# now 137).
@pytest.mark.parametrize("n, seed, most", [(2000, 4, 75), (5000, 4, 60), (20000, 1, 450), (20000, 4, 200),
                                           (20000, 7, 450), (20000, 10, 300)])
def test_third_difference_chain_is_scaled_from_the_first_iterations(model, n, seed, most):
    pytest.importorskip("qoco")
    case = ha.chain(n, seed)
    obj, pi = solve_chain(model, case)
    assert engine_ran(model) == "QOCO"
    assert obj - ha.chain_dual_bound(case, pi) <= 1e-6 * max(1.0, abs(obj))
    assert model.BarIterCount <= most, model.BarIterCount


def solve_chain(model, case):
    """The chain solved as a user writes it: OPTIMAL at a feasible point
    whose ObjVal is the objective there. Returns it with the rows' Pi."""
    x = model.addMVar(case.n, lb=-QLX.INFINITY, name="x")
    model.addConstr(sp.csr_matrix(case.A) @ x >= case.b, name="d3")
    model.setObjective(case.c @ x + x @ (sp.identity(case.n, format="csr") * 0.5) @ x)
    model.optimize()
    assert model.Status == QLX.OPTIMAL
    xv = np.array(x.X)
    pi = np.array(model.getAttr("Pi", model.getConstrs()))
    assert (case.A @ xv >= -1e-9).all()
    obj = ha.objective_at(case, xv)
    assert model.ObjVal == pytest.approx(obj, rel=1e-9, abs=1e-9)
    return obj, pi
