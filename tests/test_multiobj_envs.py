"""Multi-objective environments: pass n of a run with several objectives
(the n-th priority level, highest first) runs with the parameters of the
model's environment getMultiobjEnv(n) where one was made, on HiGHS and on
SCIP; discardMultiobjEnvs returns the passes to the model's parameters. The
model's TimeLimit covers the whole run; a limit of a pass's own environment
ends that pass, and the next pass starts from its solution: the run keeps
what the later passes find, and its status is that limit (it proved no
more), unless a later pass ends short itself.

The model: two knapsacks on separate binaries, objective A on x first,
objective B on y second (two rows of weights, which no presolve settles at
once), so that each pass's objective is the only one its parameters can
change. Every limit is at 0 or 1, reached at once on any machine."""
import functools
import itertools
import math

import pytest

import razidezu as rz
from razidezu import QLX
from model_helpers import engine_ran, objn

CB = QLX.Callback

# Knapsack A: weights, values, capacity. B has two rows of weights.
A = ((15, 56, 30, 71, 45, 19, 60, 34, 75, 49, 23, 64), (25, 77, 45, 97, 65, 33, 85, 53, 88, 73, 41, 76), 270)
B = ((25, 54, 30, 59, 35, 64, 40, 69, 45, 74, 50, 26, 55, 31, 60, 36),
     (10, 21, 32, 14, 25, 36, 18, 29, 11, 22, 33, 15, 26, 37, 19, 30),
     (35, 71, 54, 73, 56, 75, 58, 94, 60, 96, 62, 45, 81, 47, 83, 49), (376, 189))


@functools.cache
def best(quadratic):
    """The optima of A (less 0.5 (x0 - x1)^2 on SCIP's model) and of B, by
    enumeration."""
    weights, values, cap = A
    best_a = max(sum(v * p for v, p in zip(values, pick)) - (0.5 * (pick[0] - pick[1]) ** 2 if quadratic else 0)
                 for pick in itertools.product((0, 1), repeat=len(weights))
                 if sum(w * p for w, p in zip(weights, pick)) <= cap)
    w1, w2, values, (cap1, cap2) = B
    best_b = max(sum(v * p for v, p in zip(values, pick)) for pick in itertools.product((0, 1), repeat=len(w1))
                 if sum(w * p for w, p in zip(w1, pick)) <= cap1 and sum(w * p for w, p in zip(w2, pick)) <= cap2)
    return best_a, best_b


def knapsacks(m, quadratic):
    """max A on x (with -0.5 (x0 - x1)^2 on SCIP's model: a quadratic
    objective with integers goes to SCIP), then max B on y."""
    weights, values, cap = A
    x = [m.addVar(vtype="B", name=f"x{i}") for i in range(len(weights))]
    m.addConstr(rz.quicksum(w * v for w, v in zip(weights, x)) <= cap)
    w1, w2, b_values, (cap1, cap2) = B
    y = [m.addVar(vtype="B", name=f"y{i}") for i in range(len(w1))]
    m.addConstr(rz.quicksum(w * v for w, v in zip(w1, y)) <= cap1)
    m.addConstr(rz.quicksum(w * v for w, v in zip(w2, y)) <= cap2)
    m.ModelSense = QLX.MAXIMIZE
    a = rz.quicksum(c * v for c, v in zip(values, x))
    if quadratic:
        m.setObjective(a - 0.5 * (x[0] - x[1]) * (x[0] - x[1]))
    else:
        m.setObjectiveN(a, 0)
    m.Params.ObjNumber = 0
    m.ObjNPriority, m.ObjNAbsTol, m.ObjNRelTol = 2, 0, 0
    m.setObjectiveN(rz.quicksum(c * v for c, v in zip(b_values, y)), 1, priority=1)
    return m


ENGINES = {"HiGHS": False, "SCIP": True}


@pytest.fixture(params=list(ENGINES))
def engine(request):
    if ENGINES[request.param]:
        pytest.importorskip("pyscipopt")
    return request.param


def values(m):
    return [objn(m, o, "ObjNVal") for o in range(2)]


# (parameter, value, the status it ends a pass with; None: none, the pass
# stops short of its optimum within its gap)
PASS_PARAMETERS = [
    ("TimeLimit", 0, QLX.TIME_LIMIT),
    ("NodeLimit", 0, QLX.NODE_LIMIT),
    ("IterationLimit", 0, QLX.ITERATION_LIMIT),
    ("SolutionLimit", 1, QLX.SOLUTION_LIMIT),
    ("WorkLimit", 0, QLX.WORK_LIMIT),
    ("MIPGap", 0.9, None),
]


@pytest.mark.parametrize("param, value, limit", PASS_PARAMETERS, ids=[p[0] for p in PASS_PARAMETERS])
@pytest.mark.parametrize("pass_no", [0, 1])
def test_each_pass_runs_with_its_own_environment(env, engine, param, value, limit, pass_no):
    quadratic = ENGINES[engine]
    best_a, best_b = best(quadratic)
    with rz.Model(env=env) as m:
        knapsacks(m, quadratic)
        m.getMultiobjEnv(pass_no).setParam(param, value)
        m.optimize()
        assert engine_ran(m) == engine
        if pass_no == 0:
            # The first pass ended short: without a solution the run ends
            # there; with one, the second pass starts from it and solves B,
            # and the run ends with the first pass's limit.
            if m.SolCount == 0:
                assert limit is not None and m.Status == limit
            else:
                a, b = values(m)
                assert m.Status == (limit or QLX.OPTIMAL)
                assert a < best_a - 0.5 and b == pytest.approx(best_b)
        else:
            # The first pass reached A's optimum; the second ended short.
            a, b = values(m)
            assert m.Status == (limit or QLX.OPTIMAL)
            assert a == pytest.approx(best_a) and b <= best_b + 1e-6
            if limit is None:
                assert b < best_b - 0.5
        # With the environments discarded the passes run with the model's
        # parameters again.
        m.discardMultiobjEnvs()
        m.optimize()
        assert m.Status == QLX.OPTIMAL
        assert values(m) == [pytest.approx(best_a), pytest.approx(best_b)]


# (pass 0's own parameter, pass 1's, the run's status): a limit that ends a
# pass with a solution is the run's status, unless a later pass ends short
# itself; a pass's MIPGap ends it within its gap, which proves its level.
BOTH_PASSES = [
    (("SolutionLimit", 1), None, QLX.SOLUTION_LIMIT),
    (("NodeLimit", 1), None, None),
    (("IterationLimit", 30), None, None),
    (("SolutionLimit", 1), ("SolutionLimit", 1), QLX.SOLUTION_LIMIT),
    (("SolutionLimit", 1), ("NodeLimit", 0), QLX.NODE_LIMIT),
    (None, ("NodeLimit", 0), QLX.NODE_LIMIT),
    (("MIPGap", 0.9), ("SolutionLimit", 1), QLX.SOLUTION_LIMIT),
    (("MIPGap", 0.9), None, QLX.OPTIMAL),
]


@pytest.mark.parametrize("first, second, status", BOTH_PASSES,
                         ids=["-".join(str(p[0]) if p else "none" for p in case[:2]) for case in BOTH_PASSES])
def test_a_pass_limit_is_the_runs_status_and_later_passes_are_kept(env, engine, first, second, status):
    """The run never reports more than it proved: pass 0 ended by its own
    limit with a solution leaves its objective short of the optimum, and
    Status says so (not OPTIMAL); pass 1 still solves B from that level,
    and what it found is the run's answer. NodeLimit 1 and IterationLimit
    30 end pass 0 wherever the engine has got to: the status is the limit
    when A is short of its optimum (OPTIMAL too when it is not)."""
    quadratic = ENGINES[engine]
    best_a, best_b = best(quadratic)
    with rz.Model(env=env) as m:
        knapsacks(m, quadratic)
        for n, param in enumerate((first, second)):
            if param:
                m.getMultiobjEnv(n).setParam(*param)
        m.optimize()
        assert m.SolCount == 1
        a, b = values(m)
        x = m.getAttr("X", m.getVars())
        assert a == pytest.approx(sum(v * xi for v, xi in zip(A[1], x[:len(A[0])])) -
                                  (0.5 * (x[0] - x[1]) ** 2 if quadratic else 0), abs=1e-6)
        assert a <= best_a + 1e-6 and b <= best_b + 1e-6
        short = a < best_a - 0.5
        if status is None:
            limit = {"NodeLimit": QLX.NODE_LIMIT, "IterationLimit": QLX.ITERATION_LIMIT}[first[0]]
            assert m.Status == limit if short else m.Status in (limit, QLX.OPTIMAL)
        else:
            assert m.Status == status
        if m.Status == QLX.OPTIMAL:
            assert not short or first == ("MIPGap", 0.9)
        if second is None:
            assert b == pytest.approx(best_b)  # B is on columns of its own
            if first[0] == "SolutionLimit":
                assert short


@pytest.mark.parametrize("limit", [5, 30, 100, 1000])
def test_model_limit_met_as_a_pass_ends_leaves_no_pass_unsolved_under_optimal(env, engine, limit):
    """The model's IterationLimit covers the run: met as a pass reaches its
    optimum (SCIP checks it only between its LPs), it ends the run with
    ITERATION_LIMIT, never OPTIMAL with the later objectives unsolved."""
    quadratic = ENGINES[engine]
    best_a, best_b = best(quadratic)
    with rz.Model(env=env) as m:
        knapsacks(m, quadratic)
        m.Params.IterationLimit = limit
        m.optimize()
        assert m.Status in (QLX.OPTIMAL, QLX.ITERATION_LIMIT)
        if m.Status == QLX.OPTIMAL:
            assert values(m) == [pytest.approx(best_a), pytest.approx(best_b)]
        elif m.SolCount:
            a, b = values(m)
            assert a <= best_a + 1e-6 and b <= best_b + 1e-6


def test_model_time_limit_covers_every_pass_and_its_other_limits_none_with_their_own(env):
    best_a, best_b = best(False)
    with rz.Model(env=env) as m:
        knapsacks(m, False)
        own = [m.getMultiobjEnv(0), m.getMultiobjEnv(1)]
        # Environments made before are copies: the model's SolutionLimit,
        # set after, no longer reaches the passes.
        m.Params.SolutionLimit = 1
        m.optimize()
        assert m.Status == QLX.OPTIMAL and values(m) == [pytest.approx(best_a), pytest.approx(best_b)]
        # The model's TimeLimit ends the run in whichever pass it falls.
        m.Params.SolutionLimit = QLX.MAXINT
        m.Params.TimeLimit = 0
        m.optimize()
        assert (m.Status, m.SolCount) == (QLX.TIME_LIMIT, 0)
        m.Params.TimeLimit = math.inf
        # A pass environment made now copies the model's parameters as they
        # are: SolutionLimit 1 ends pass 0 at its first solution.
        m.discardMultiobjEnvs()
        m.Params.SolutionLimit = 1
        m.getMultiobjEnv(0)
        m.Params.SolutionLimit = QLX.MAXINT
        m.optimize()
        a, b = values(m)
        assert m.Status == QLX.SOLUTION_LIMIT and a < best_a - 0.5 and b == pytest.approx(best_b)
        assert own[0]._cenv is None  # the discarded environments are invalidated


def test_environment_number_is_the_pass_in_priority_order(env):
    """With A second in priority, environment 0 governs B's pass."""
    best_a, best_b = best(False)
    with rz.Model(env=env) as m:
        knapsacks(m, False)
        m.Params.ObjNumber = 0
        m.ObjNPriority = 0
        m.getMultiobjEnv(0).setParam("SolutionLimit", 1)
        m.optimize()
        a, b = values(m)
        assert m.Status == QLX.SOLUTION_LIMIT and a == pytest.approx(best_a) and b < best_b - 0.5


def test_pass_ended_by_its_limit_is_logged_and_a_discard_during_the_run_waits(env, keep_modelmap):
    """The log names the limit that ended pass 0. A MULTIOBJ callback that
    discards the environments after pass 0 does not change the run under
    way (pass 1 keeps its SolutionLimit); the next run has none."""
    with rz.Model(env=env) as m:
        knapsacks(m, False)
        m.getMultiobjEnv(0).setParam("NodeLimit", 0)
        m.optimize()
        assert (m.Status, m.SolCount) == (QLX.NODE_LIMIT, 0)  # no solution to go on from
        m.discardMultiobjEnvs()
        m.getMultiobjEnv(0).setParam("SolutionLimit", 1)
        m.getMultiobjEnv(1).setParam("SolutionLimit", 1)
        m.Params.OutputFlag = 1
        m.Params.LogToConsole = 0
        lines, passes = [], []

        def cb(model, where):
            if where == CB.MESSAGE:
                lines.append(model.cbGet(CB.MSG_STRING))
            elif where == CB.MULTIOBJ:
                passes.append(model.cbGet(CB.MULTIOBJ_OBJCNT))
                model.discardMultiobjEnvs()
        m.optimize(cb)
        assert m.Status == QLX.SOLUTION_LIMIT and passes == [1, 2]
        assert lines.count("Pass 0 ended at the SolutionLimit of its multi-objective environment; the passes "
                           "after it keep the level of its solution\n") == 1
        m.optimize()
        assert m.Status == QLX.OPTIMAL


def _lp(m):
    """An LP whose two objectives are small (1e-4 per unit): with
    OptimalityTol 1e-2 a pass takes its starting point's reduced costs as
    optimal."""
    n = 10
    x = m.addVars(n, ub=10, name="x")
    for i in range(7):
        m.addConstr(rz.quicksum(((i * 7 + j * 3) % 5 + 1) * x[j] for j in range(n)) <= 40 + 3 * i)
    m.ModelSense = QLX.MAXIMIZE
    m.setObjectiveN(rz.quicksum(1e-4 * ((j * 5) % 7 + 1) * x[j] for j in range(n)), 0, priority=2, abstol=0,
                    reltol=0.05)
    m.setObjectiveN(rz.quicksum(1e-4 * ((j * 3) % 4 + 1) * x[j] for j in range(n)), 1, priority=1)


@pytest.mark.parametrize("pass_no", [0, 1])
def test_lp_passes_take_method_and_tolerances_from_their_environment(env, pass_no):
    with rz.Model(env=env) as m:
        _lp(m)
        m.optimize()
        assert engine_ran(m) == "HiGHS" and m.Status == QLX.OPTIMAL and m.BarIterCount == 0
        best = values(m)
        pass_env = m.getMultiobjEnv(pass_no)
        pass_env.setParam("Method", 2)  # barrier, for that pass only
        m.optimize()
        assert m.Status == QLX.OPTIMAL and m.BarIterCount > 0
        assert values(m) == [pytest.approx(v, rel=1e-6) for v in best]
        pass_env.setParam("Method", -1)
        pass_env.setParam("OptimalityTol", 1e-2)
        m.optimize()
        assert m.Status == QLX.OPTIMAL and m.BarIterCount == 0
        assert values(m)[pass_no] < 0.99 * best[pass_no]
        pass_env.setParam("OptimalityTol", 1e-6)
        pass_env.setParam("IterationLimit", 0)
        m.optimize()
        assert m.Status == QLX.ITERATION_LIMIT and m.SolCount == pass_no
