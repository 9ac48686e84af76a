"""The template engine (lib/src/solve/template/), the one a new engine is
copied from: test-only, no rule names it and the library's list of engines
leaves it out; run_on.force sends a test's models to it. It takes continuous
LPs whose only constraints are the columns' bounds, and each test runs such
a model through the whole driver: the plan, the adapter, the results and
the answer check."""
import random

import pytest

import razidezu as rz
from razidezu import QLX
from model_helpers import LIB, engine_ran, library_engines

INF = QLX.INFINITY


@pytest.fixture
def template(run_on):
    run_on.force("Template")
    return run_on


def random_bounds_lp(m, rng, n):
    """n columns with drawn costs (some zero) and bounds, every infinite
    bound on the side the column's cost does not improve towards: a model
    with an optimum, at the same point whichever engine solves it."""
    sense = rng.choice([QLX.MINIMIZE, QLX.MAXIMIZE])
    for j in range(n):
        cost = rng.choice([0.0, rng.uniform(-5, 5), rng.randint(-3, 3)])
        lo, hi = sorted(rng.uniform(-10, 10) for _ in range(2))
        down = cost * sense > 0  # the objective improves as the column falls
        if cost and rng.random() < 0.4:
            if down:
                hi = INF
            else:
                lo = -INF
        if not cost and rng.random() < 0.3:
            lo, hi = -INF, INF
        m.addVar(lb=lo, ub=hi, obj=cost, name=f"x{j}")
    m.ModelSense = sense
    m.ObjCon = rng.uniform(-3, 3)


@pytest.mark.parametrize("seed", range(8))
def test_optimum_is_highs_optimum(env, run_on, seed):
    """The same drawn model solved by HiGHS and by the template: the same
    optimum and reduced costs; the template's point is the better bound of
    each column (0 where a column has no cost and its bounds allow it)."""
    with rz.Model(env=env) as ref, rz.Model(env=env) as m:
        random_bounds_lp(ref, random.Random(seed), 12)
        random_bounds_lp(m, random.Random(seed), 12)
        ref.optimize()
        assert (ref.Status, engine_ran(ref)) == (QLX.OPTIMAL, "HiGHS")
        run_on.force("Template")
        m.optimize()
        assert (m.Status, engine_ran(m)) == (QLX.OPTIMAL, "Template")
        assert m.ObjVal == pytest.approx(ref.ObjVal, abs=1e-9)
        assert m.ObjBound == pytest.approx(m.ObjVal)
        assert m.getAttr("RC", m.getVars()) == pytest.approx(ref.getAttr("RC", ref.getVars()), abs=1e-9)
        for v in m.getVars():
            better = v.LB if v.Obj * m.ModelSense > 0 else v.UB if v.Obj else min(max(0.0, v.LB), v.UB)
            assert v.X == better


@pytest.mark.parametrize("sense, lb, ub, ray", [
    (QLX.MINIMIZE, -INF, 4.0, -1.0),
    (QLX.MAXIMIZE, -2.0, INF, 1.0),
])
def test_a_cost_towards_an_infinite_bound_is_unbounded(env, template, sense, lb, ub, ray):
    with rz.Model(env=env) as m:
        m.addVar(lb=0, ub=1, obj=1)
        m.addVar(lb=lb, ub=ub, obj=1)
        m.ModelSense = sense
        m.Params.InfUnbdInfo = 1
        m.optimize()
        assert (m.Status, m.SolCount, engine_ran(m)) == (QLX.UNBOUNDED, 0, "Template")
        assert m.getAttr("UnbdRay", m.getVars()) == [0.0, ray]


def test_crossed_bounds_are_infeasible(env, template):
    with rz.Model(env=env) as m:
        m.addVar(lb=0, ub=1, obj=1)
        m.addVar(lb=3, ub=2)
        m.optimize()
        assert (m.Status, m.SolCount, engine_ran(m)) == (QLX.INFEASIBLE, 0, "Template")


@pytest.mark.parametrize("what, build", [
    ("linear constraints", lambda m, x, y: m.addConstr(x + y <= 1)),
    ("quadratic constraints", lambda m, x, y: m.addQConstr(x * x <= 1)),
    ("a quadratic objective", lambda m, x, y: m.setObjective(x * x + y)),
    ("integer variables", lambda m, x, y: setattr(x, "VType", QLX.INTEGER)),
])
def test_what_it_does_not_take_is_refused(env, template, what, build):
    """A model beyond its class is refused with NOT_SUPPORTED, leaves no
    results, and the model solves once the part is gone."""
    with rz.Model(env=env) as m:
        x, y = m.addVar(ub=2, obj=-1), m.addVar(ub=3, obj=-1)
        build(m, x, y)
        with pytest.raises(rz.QuelixError) as err:
            m.optimize()
        assert err.value.errno == QLX.ERROR_NOT_SUPPORTED
        assert what in str(err.value)
        assert m.Status == QLX.LOADED
        m.remove(m.getConstrs() + m.getQConstrs())
        m.setObjective(-x - y)
        x.VType = QLX.CONTINUOUS
        m.optimize()
        assert (m.Status, m.ObjVal) == (QLX.OPTIMAL, -5.0)


def test_a_time_limit_spent_before_it_starts_ends_the_run(env, template):
    with rz.Model(env=env) as m:
        m.addVar(ub=2, obj=1)
        m.Params.TimeLimit = 0
        m.optimize()
        assert (m.Status, m.SolCount, engine_ran(m)) == (QLX.TIME_LIMIT, 0, "Template")


def test_its_lines_reach_the_log_only_with_output(template, tmp_path, capfd):
    log = tmp_path / "run.log"
    with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
        m.addVar(ub=2, obj=-1)
        m.optimize()
        m.Params.LogFile = str(log)
        m.Params.OutputFlag = 1
        m.Params.LogToConsole = 0
        m.optimize()
    assert "Bounds solver: optimal, objective -2" in log.read_text()
    assert capfd.readouterr() == ("", "")


def test_it_is_no_engine_of_the_library(env):
    """Users never see it: the library's list of engines leaves it out (so
    pyproject.toml's list has no row for it), the rules send an LP of its
    class to HiGHS, and a name of no engine is refused by the hook."""
    assert "Template" not in library_engines()
    with rz.Model(env=env) as m:
        m.addVar(ub=2, obj=-1)
        m.optimize()
        assert engine_ran(m) == "HiGHS"
    assert LIB.qlx_test_force_engine(b"NoSuchEngine") == QLX.ERROR_INVALID_ARGUMENT


def test_user_library_holds_nothing_of_the_tests():
    """The template engine and the test suite's entries (qlx_test_*) are
    built into the tests' library (libdivozovuz100_tests.so, which this
    process runs on) only: the user's library beside it holds neither, and
    the tests' one has the same soname, which the module's need of the
    library then finds loaded."""
    import os
    folder = os.path.dirname(LIB._name)
    with open(os.path.join(folder, "libdivozovuz100.so"), "rb") as f:
        user = f.read()
    with open(LIB._name, "rb") as f:
        tests = f.read()
    assert os.path.basename(LIB._name) == "libdivozovuz100_tests.so"
    # The entries' names, and a line of the template engine's solver.
    for piece in (b"qlx_test_engine", b"qlx_test_force_engine", b"Bounds solver: optimal"):
        assert piece not in user and piece in tests, piece
    assert b"libdivozovuz100.so\0" in tests
    maps = {line.split()[-1] for line in open("/proc/self/maps") if "libdivozovuz100" in line}
    assert maps == {LIB._name}
