"""No wrong OPTIMAL on models with general constraints and quadratic parts:
random models of every general-constraint kind with linear and quadratic
objectives (convex or not) and quadratic rows, solved on every engine path
(qoco seen or hidden: the conic engine or Ipopt for those that stay
continuous, HiGHS, SCIP), against independent answers: enumeration for the
integer models (genconstr_models.py), SCIP on the model written out
directly and clarabel for the convex Norm 2 family
(genconstr_quad_models.py). An OPTIMAL answer fails when its point breaks
an element of the model or an independent answer is better; a model the
independent solver solves must not be called infeasible, nor the other way
round. bench/genconstr_quad_random.py runs many more seeds."""
import random

import pytest

import razidezu as rz
from razidezu import QLX

import genconstr_models as G
import genconstr_quad_models as Q

INFEASIBLE = (QLX.INFEASIBLE, QLX.INF_OR_UNBD)


@pytest.mark.parametrize("block", range(3))
def test_integer_models_with_quadratic_parts_against_enumeration(env, block):
    bad = []
    for seed in range(block * 60, block * 60 + 60):
        status, obj, want, why = G.solve_seed(env, seed, quad=True)
        if want is None:
            if status not in INFEASIBLE:
                bad.append((seed, "infeasible, got status", status))
        elif status != QLX.OPTIMAL:
            bad.append((seed, "status", status, "want", want))
        elif abs(obj - want) > 1e-5 * max(1, abs(want)) or why:
            bad.append((seed, obj, want, why))
    assert not bad


def test_a_failing_heuristic_of_scip_does_not_end_the_solve(env):
    # An integer of {1, 2} in an SOS1 with a semi-integer column: SCIP's
    # diving heuristics set it, once presolve has fixed its binary part, to
    # a value it cannot take and fail; the solve goes on without them
    # (the error said the model had a number the solver cannot take).
    spec = G.random_spec(random.Random(7785), quad=True)
    with rz.Model(env=env) as m:
        cols = G.build(m, spec)
        m.Params.MIPGap = 0
        m.optimize()
        assert m.Status == QLX.OPTIMAL
        assert m.ObjVal == pytest.approx(G.brute_force(spec), abs=1e-6)
        assert not G.violations(spec, cols)


@pytest.mark.parametrize("qoco", [True, False], ids=["qoco", "no-qoco"])
@pytest.mark.parametrize("kind", Q.KINDS + ("cone",))
def test_continuous_models_against_independent_answers(env, run_on, kind, qoco):
    if not qoco:
        run_on.hide("qoco")
    bad = []
    for seed in range(12):
        spec = Q.random_spec(random.Random(f"{kind}-{seed}-{qoco}"), kind)
        want = Q.clarabel_answer(spec) if kind == "cone" else Q.scip_answer(spec)
        with rz.Model(env=env) as m:
            m.Params.OutputFlag = 0
            cols = Q.build(m, spec)
            m.optimize()
            fault = Q.judge(spec, m, cols, want)
            if fault:
                bad.append((seed, m.Status, fault))
    assert not bad
