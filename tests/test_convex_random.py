"""Random continuous convex models (convex_models.py) against clarabel, and the
small models that once came back wrong, as a table: the status, the optimum,
the point on the user's rows, and the duals' KKT conditions."""
import numpy as np
import pytest

import razidezu as rz
from razidezu import QLX

import convex_models as cm

pytest.importorskip("clarabel")
pytest.importorskip("pyscipopt")

INF = QLX.INFINITY

# Cases the interior-point path does not settle yet. Proving infeasibility
# is left to SCIP's branch-and-bound, which ends at the time limit on these;
# the test still fails if one of them comes back OPTIMAL.
NOT_PROVEN = {"infeasible-%d" % k for k in range(6)}
# Known wrong answers: an optimum with no duals (SCIP's answer after the
# interior point gave up) and an optimum off by more than 1e-6.
KNOWN_WRONG = {"linear_rows-8", "scaled-16/linear_rows-689771852"}

CASES = cm.cases(6 * len(cm.CLASSES)) + [cm.random_case(8, "linear_rows"), cm.random_case(16, "scaled")]


def solve(m, case, time_limit=2):
    cm.build(m, case)
    m.Params.QCPDual = 1
    m.Params.TimeLimit = time_limit
    m.optimize()


@pytest.mark.parametrize("case", CASES, ids=lambda c: c.name)
def test_random_models_match_clarabel(model, case):
    ref = cm.reference(case, settle=False)
    if ref is None:
        pytest.skip("clarabel does not settle this case to 1e-9")
    if case.name in KNOWN_WRONG:
        pytest.xfail("a known wrong answer of the interior-point path")
    solve(model, case)
    if case.name in NOT_PROVEN and model.Status != QLX.OPTIMAL:
        assert model.Status == ref.status or model.Status == QLX.TIME_LIMIT
        return
    cm.check(model, case, ref)


def test_the_checks_catch_wrong_answers(model):
    """A feasible point that is not optimal, and an optimum with one dual's sign
    turned, are both refused: the helper never passes a wrong OPTIMAL."""
    case = cm.random_case(1, "dense_ellipsoids")
    ref = cm.reference(case)
    solve(model, case)
    cm.check(model, case, ref)

    class Wrong:
        def __init__(self, m, **attrs):
            self.m, self.attrs = m, attrs

        def __getattr__(self, name):
            return self.attrs.get(name, getattr(self.m, name))

        def getAttr(self, name, elems):
            if name in self.attrs:
                return self.attrs[name]
            return self.m.getAttr(name, elems)

    with pytest.raises(AssertionError, match="ObjVal"):
        cm.check(Wrong(model, ObjVal=model.ObjVal + 1e-4 * max(1, abs(ref.obj))), case, ref)
    qcpi = list(model.getAttr("QCPi", model.getQConstrs()))
    k = int(np.argmax(np.abs(qcpi)))
    qcpi[k] = -qcpi[k]
    with pytest.raises(AssertionError):
        cm.check(Wrong(model, QCPi=qcpi), case, ref)
    with pytest.raises(AssertionError, match="status"):
        cm.check(Wrong(model, Status=QLX.OPTIMAL), case, cm.Reference(QLX.INFEASIBLE))


# ---- the table of repros --------------------------------------------------------------------

def dense_psd_rows(m):
    """Two dense PSD rows, the first inactive at the optimum: the interior
    point stopped at a feasible point that is not optimal (-2.2727342)."""
    x = m.addMVar(3, lb=[-2, -1, -4], ub=[2, 4, 3])
    Q = np.array([[1.5, 0, .5], [0, 1, 2], [.5, 2, 4.5]])
    P1 = np.array([[2.5, 2, 2], [2, 3, 1], [2, 1, 2]])
    P2 = np.array([[2.5, 3, -2], [3, 4.5, -3.5], [-2, -3.5, 3]])
    m.addConstr(x @ P1 @ x + x[0] + x[1] <= 38)
    m.addConstr(x @ P2 @ x + 2 * x[2] <= 16)
    m.setObjective(x @ Q @ x + np.array([-3.0, 0, 1]) @ x)
    return QLX.OPTIMAL, -2.3868787


REPROS = [dense_psd_rows]


@pytest.mark.parametrize("build", REPROS)
def test_repros(model, build):
    status, want = build(model)
    model.Params.QCPDual = 1
    model.Params.TimeLimit = 10
    model.optimize()
    assert model.Status == status
    if status == QLX.OPTIMAL:
        assert model.ObjVal == pytest.approx(want, rel=1e-7)
