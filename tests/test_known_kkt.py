"""Models whose answer is known in closed form, on data at the edges of double
precision (known_kkt_models.py), on the conic engine and on the Ipopt path
(qoco hidden): no wrong OPTIMAL (the objective against the known optimum,
relative to the objective's scale) and no INFEASIBLE or UNBOUNDED verdict
on a model that has an optimum. An answer short of a proof (SUBOPTIMAL,
NUMERIC, a limit) is allowed: it claims nothing."""
import numpy as np
import pytest

from razidezu import QLX

import convex_models as cm
import known_kkt_models as kk
from model_helpers import engine_ran

pytest.importorskip("pyscipopt")

WRONG_PROOFS = (QLX.INFEASIBLE, QLX.UNBOUNDED, QLX.INF_OR_UNBD)


@pytest.fixture(params=["QOCO", "Ipopt"])
def engine(request, run_on):
    run_on.use(request.param)
    return request.param


def solve(m, case):
    """Solved without a time limit; the search that follows Ipopt on a model
    it leaves unsettled is ended by a node limit (never by time), which
    leaves it short of a proof, as any answer of these models may be."""
    cm.build(m, case)
    m.Params.NodeLimit = 50
    m.optimize()


def judge(m, case, known):
    assert m.Status not in WRONG_PROOFS, "%s: status %d, the optimum is %.9g" % (case.name, m.Status, known.obj)
    if m.Status == QLX.OPTIMAL:
        right, off, room = kk.objective_right(m, case, known)
        assert right, "%s: ObjVal %.10g, the optimum is %.10g (off by %.3g, %.3g allowed)" % (
            case.name, m.ObjVal, known.obj, off, room)


# Seeds 0, 2 and 8 were called INFEASIBLE on the Ipopt path: phase 1's
# program, on a singular Hessian with terms of 1e8 that cancel, came back
# from the QP solver far above its minimum, and its value was taken for a
# lower bound. Seeds 1 and 2 broke the row by 1e-5 on the conic engine
# (rounding of the row's sum and of the cone's factors). On the Ipopt path
# the row as written (its value a difference of terms of 1e9) then left
# Ipopt at its iteration limit (0, 8, 15), "local infeasibility" (1, 7), an
# evaluation error (2), a failed restoration (3) or a resumed solve that
# failed (5), and the search after it at its node cap: each must end
# OPTIMAL at the closed form on both engines.
@pytest.mark.parametrize("seed", [0, 1, 2, 3, 4, 5, 7, 8, 9, 11, 15])
def test_singular_ellipsoids_written_out(model, engine, seed):
    case, known = kk.singular_ellipsoid(seed)
    q = case.qrows[0]
    assert kk.exact_slack(case, q.centre) == 0.25
    solve(model, case)
    judge(model, case, known)
    assert model.Status == QLX.OPTIMAL, "%s: status %d" % (case.name, model.Status)
    # The point meets the row within the tolerance of its terms, the slack
    # taken in rational arithmetic on the data as stored.
    x = np.array(model.getAttr("X", model.getVars()))
    terms = np.abs(np.outer(x, x) * q.P).sum() + np.abs(q.a * x).sum()
    assert float(kk.exact_slack(case, x)) >= -model.Params.FeasibilityTol * max(1.0, abs(q.rhs), terms)


# Seeds that came back OPTIMAL off the optimum: 74, 88, 134, 143 and 199
# (objectives of 1e-5 to 1e-3 judged against 1: 0.5 % to 8 % above it),
# 140 (a free column's reduced cost of 3.5e-7, 1.5 % of the optimum, judged
# against 1); on the Ipopt path 188 and 286 (HiGHS's QP solver, a free
# column's reduced cost of 2e-6 and 4e-7 where its own terms are a
# thousandth of the gradient's largest entry: 7e-5 and 2 relative above
# the optimum; in 286 HiGHS had dropped a Q entry of 1.2e-10); 382, the
# point optimal but ObjVal HiGHS's own, without the Q entry of 3.2e-10 it
# dropped (1.9e-5 relative below the objective at X); 666 on the Ipopt
# path, HiGHS's QP solver having dropped the Hessian's diagonal entry of
# 3.4e-10 of an interior column (bounds -278 and 285): the column stayed at
# -0.6 with a stationarity residual of 1e-7, judged against 1, and the
# objective lay 1.6 % above the optimum.
QP_SEEDS = [3, 17, 30, 71, 72, 74, 88, 134, 140, 143, 172, 188, 199, 286, 382, 666]


@pytest.mark.parametrize("seed", QP_SEEDS)
def test_qps_built_from_their_optimality_conditions(model, engine, seed):
    case, known = kk.kkt_case(seed)
    solve(model, case)
    judge(model, case, known)


def test_highs_is_not_asked_again_on_the_model_it_changed(model, run_on, tmp_path):
    """Seed 666 on the Ipopt path: HiGHS drops the Hessian entry of 3.4e-10
    and solves another model at any tolerance. Its answer, refused on the
    dual side alone, goes on to Ipopt without a second HiGHS run with
    tighter tolerances, and the model ends OPTIMAL at the optimum."""
    run_on.use("Ipopt")
    log = tmp_path / "run.log"
    model.Params.OutputFlag, model.Params.LogToConsole, model.Params.LogFile = 1, 0, str(log)
    case, known = kk.kkt_case(666)
    solve(model, case)
    judge(model, case, known)
    text = log.read_text()
    assert model.Status == QLX.OPTIMAL and engine_ran(model) == "Ipopt"
    assert text.count("HiGHS run time") == 1
    assert text.count("The answer of HiGHS failed its check") == 1


@pytest.mark.parametrize("maximize", [False, True])
def test_a_hessian_entry_below_highs_cut_decides_the_optimum(model, engine, maximize):
    """A Hessian diagonal of 1e-10 decides an interior optimum (closed
    form, known_kkt_models.tiny_curvature_case), minimised or written as a
    maximum. HiGHS drops the entry and leaves the column near 0, its
    stationarity residual 2e-8 against its own terms of the same size: that
    answer is refused, and the model ends OPTIMAL at the closed form on
    both paths."""
    case, known = kk.tiny_curvature_case(maximize)
    solve(model, case)
    judge(model, case, known)
    assert model.Status == QLX.OPTIMAL
    assert model.getAttr("X", model.getVars()) == pytest.approx([200.0, 1.0], rel=1e-4)


@pytest.mark.parametrize("seed", [5, 36, 39, 86, 88, 90])
def test_qcqps_built_from_their_optimality_conditions(model, engine, seed):
    case, known = kk.kkt_case(seed, quadratic_rows=True)
    solve(model, case)
    judge(model, case, known)


def test_the_judge_refuses_a_point_off_the_optimum(model):
    """The test's own measure: an OPTIMAL whose objective is off by ten
    times the tolerance of the objective's scale is wrong."""
    case, known = kk.kkt_case(74)
    solve(model, case)

    class Off:
        def __init__(self, m, shift):
            self.m, self.ObjVal = m, m.ObjVal + shift

        def getVars(self):
            return self.m.getVars()

        def getAttr(self, name, what):
            return self.m.getAttr(name, what)

    assert kk.objective_right(model, case, known)[0]
    room = kk.objective_right(model, case, known)[2]
    assert not kk.objective_right(Off(model, 10 * room * case.sign), case, known)[0]
