"""Solving: optimize and computeIIS with the callback plumbing around the run,
terminate, reset, tuning and the feasibility relaxation; the model files
solved to their known optima; small models whose primal and dual values are
known."""
import functools
import os
import subprocess
import sys

import pytest

import razidezu as rz
from razidezu import QLX, QuelixError
from known_optima import KNOWN_OPTIMA
from model_helpers import knapsack, library_text, lp, model_key, scaled_seconds

pytestmark = pytest.mark.usefixtures("keep_modelmap")


# --- optimize ---------------------------------------------------------------------------


def test_optimize_lp_and_mip_report_the_optimum(env):
    with rz.Model(env=env) as m:
        x, y = lp(m)
        assert m.optimize() is None
        assert m.Status == QLX.OPTIMAL
        assert m.ObjVal == pytest.approx(-5.0)
        assert (x.X, y.X) == (pytest.approx(3.0), pytest.approx(1.0))
    with rz.Model(env=env) as m:
        a, b, c = knapsack(m)
        m.optimize()
        assert m.Status == QLX.OPTIMAL and m.ObjVal == pytest.approx(-9.0)
        assert [round(v.X) for v in (a, b, c)] == [1, 1, 0]


def test_optimize_applies_pending_changes_first(model):
    model.Params.UpdateMode = 0
    x = model.addVar(lb=1.0, obj=1.0)
    assert x.__cindex__() == -1
    model.optimize()
    assert x.__cindex__() == 0 and model.ObjVal == pytest.approx(1.0)


class _Callable:
    def __call__(self, model, where):
        pass


@pytest.mark.parametrize("bad", [
    len, _Callable(), _Callable().__call__, functools.partial(lambda m, w: None), "f", 0])
def test_callback_must_be_a_plain_function(model, bad):
    x = model.addVar(obj=1.0)
    model.Params.UpdateMode = 0
    y = model.addVar()
    before = model._callback
    with pytest.raises(QuelixError) as err:
        model.optimize(bad)
    assert (err.value.errno, err.value.message) == (-1, "Callback argument must be a function")
    # the update ran, nothing else did
    assert y.__cindex__() == 1 and model._callback is before
    assert model.Status == QLX.LOADED
    with pytest.raises(QuelixError, match="must be a function"):
        model.computeIIS(callback=bad)


def test_callback_run_registers_the_model_only_for_the_run(model):
    lp(model)
    modelmap = vars(rz)["__modelmap"]
    key = model_key(model)
    seen = []

    def cb(m, where):
        seen.append((m, type(where), modelmap.get(key)))

    model.optimize(cb)
    assert seen, "the callback was never called"
    assert all(m is model and t is int and entry is model for m, t, entry in seen)
    wrapper = model._callback
    assert type(wrapper) is rz.CallbackClass and wrapper._n == 2
    assert key in modelmap and modelmap[key] is None
    # _cbdata and _where of the last call stay; the caches are clear again
    assert isinstance(wrapper._where, int)
    assert (wrapper._sol, wrapper._noderel, wrapper._setsol) == (None, None, None)

    count = len(seen)
    model.reset(1)
    model.optimize()
    assert model._callback is None and len(seen) == count and modelmap[key] is None
    model.reset(1)
    model.optimize(lambda m, w: seen.append(w))
    assert len(seen) > count and modelmap[key] is None


def test_failing_callback_is_reported_and_ends_the_run(model, capsys, monkeypatch):
    lp(model)
    reports = []
    monkeypatch.setattr("sys.unraisablehook", reports.append)
    calls = []

    def cb(m, where):
        calls.append(where)
        raise ValueError("boom %d" % len(calls))

    model.optimize(cb)
    assert model.Status == QLX.INTERRUPTED
    assert len(reports) == len(calls) == 1
    assert type(reports[0].exc_value) is ValueError
    assert reports[0].object == "razidezu.callbackstub"
    err = capsys.readouterr().err
    assert "ValueError: boom 1" in err and "Traceback" in err


def test_system_exit_in_a_callback_leaves_through_optimize(tmp_path):
    # The process ends as the script's own SystemExit ends it: after
    # optimize returned into the script, whose finally clauses run.
    script = tmp_path / "exits.py"
    script.write_text(
        "import sys\n"
        "sys.path.insert(0, %r)\n"
        "import razidezu as rz\n"
        "from model_helpers import lp\n"
        "m = rz.Model(env=rz.Env(params={'OutputFlag': 0}))\n"
        "lp(m)\n"
        "def cb(model, where):\n"
        "    raise SystemExit(3)\n"
        "try:\n"
        "    m.optimize(cb)\n"
        "finally:\n"
        "    print('status', m.Status)\n"
        "print('still running')\n" % os.path.dirname(__file__))
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                          timeout=scaled_seconds(60))
    assert done.returncode == 3 and done.stdout == "status %d\n" % QLX.INTERRUPTED


def test_callback_with_wrong_arity_fails_once_and_ends_the_run(model, monkeypatch):
    lp(model)
    reports = []
    monkeypatch.setattr("sys.unraisablehook", reports.append)
    model.optimize(lambda m: None)
    assert model.Status == QLX.INTERRUPTED
    assert len(reports) == 1 and type(reports[0].exc_value) is TypeError


@pytest.mark.parametrize("with_callback", [False, True])
def test_failed_solve_raises_the_library_text(model, with_callback):
    x = model.addVar()
    model.addConstr(x * x == 4)  # a quadratic equality needs NonConvex 2
    cb = (lambda m, w: None) if with_callback else None
    with pytest.raises(QuelixError) as err:
        model.optimize(cb)
    assert err.value.errno == 10021
    assert err.value.message and err.value.message == library_text(model)
    if with_callback:
        assert vars(rz)["__modelmap"][model_key(model)] is None
        # the callback was removed: another run installs it again
        with pytest.raises(QuelixError):
            model.optimize(cb)


def test_disposed_model_refuses_to_run(env):
    m = rz.Model(env=env)
    m.dispose()
    for run in (m.optimize, m.computeIIS, m.tune, m.optimizeBatch):
        with pytest.raises(QuelixError, match="Model has already been freed"):
            run()
    assert m.terminate() is None


def test_terminate_outside_a_run_and_from_a_callback(env):
    with rz.Model(env=env) as m:
        assert m.terminate() is None
        lp(m)
        m.optimize(lambda model, where: model.terminate())
        assert m.Status in (QLX.INTERRUPTED, QLX.OPTIMAL)
        # the request ended with its run
        m.reset()
        m.optimize()
        assert m.Status == QLX.OPTIMAL


# --- computeIIS -----------------------------------------------------------------------


def test_compute_iis_of_an_infeasible_lp(model):
    x = model.addVar(ub=1.0)
    y = model.addVar()
    c0 = model.addConstr(x >= 2)  # conflicts with x <= 1
    c1 = model.addConstr(y <= 5)  # not in the conflict
    wheres = []
    model.computeIIS(lambda m, w: wheres.append(w))
    assert (c0.IISConstr, c1.IISConstr) == (1, 0)
    assert (x.IISUB, y.IISUB, y.IISLB) == (1, 0, 0)
    assert vars(rz)["__modelmap"][model_key(model)] is None
    with rz.Model(env=model._uenv) as feasible:
        lp(feasible)
        with pytest.raises(QuelixError) as err:
            feasible.computeIIS()
        assert err.value.errno == 10015


# --- reset ---------------------------------------------------------------------------------


@pytest.fixture
def logged(capsys):
    with rz.Env(params={"OutputFlag": 1, "LogToConsole": 1}) as e:
        with rz.Model(env=e) as m:
            capsys.readouterr()
            yield m, capsys


@pytest.mark.parametrize("clearall,suffix", [
    ((), False), ((0,), False), ((0.0,), False), ((False,), False),
    ((1,), True), ((True,), True), ((-1,), True), ((0.5,), True)])
def test_reset_logs_then_discards_the_solution(logged, clearall, suffix):
    m, capsys = logged
    lp(m)
    m.optimize()
    capsys.readouterr()
    assert m.reset(*clearall) is None
    line = "Discarded solution information" + (
        " including additional information" if suffix else "")
    assert line + "\n" in capsys.readouterr().out
    assert m.Status == QLX.LOADED


def test_reset_with_no_integer_conversion_logs_first(logged):
    m, capsys = logged
    with pytest.raises(TypeError):
        m.reset("x")
    assert "Discarded solution information including additional information" in \
        capsys.readouterr().out
    with pytest.raises(OverflowError):
        m.reset(2 ** 40)


# --- tuning ----------------------------------------------------------------------------------


def test_tune_applies_pending_changes_and_results_are_indexed(model):
    model.Params.UpdateMode = 0
    x = model.addVar(lb=1.0, obj=1.0)
    model.Params.TuneTimeLimit = 2
    model.tune()
    assert x.__cindex__() == 0
    count = model.TuneResultCount
    with pytest.raises(QuelixError) as err:
        model.getTuneResult(count + 0.9)  # truncated to count: out of range
    assert err.value.errno == 10003
    with pytest.raises(TypeError):
        model.getTuneResult("0")


# --- feasibility relaxation ------------------------------------------------------------------


@pytest.fixture
def infeasible(model):
    """x <= 1 (bound) and x >= 2 (constraint), y free of trouble."""
    x = model.addVar(ub=1.0, obj=1.0, name="x")
    y = model.addVar(name="y")
    c = model.addConstr(x >= 2, name="c")
    model.update()
    return model, x, y, c


@pytest.mark.parametrize("relaxobjtype", [-1, 3, 2.5, -0.5])
def test_feasrelax_refuses_a_bad_objective_type_after_updating(infeasible, relaxobjtype):
    m, x, y, c = infeasible
    m.Params.UpdateMode = 0
    z = m.addVar()
    for call in (lambda: m.feasRelaxS(relaxobjtype, False, True, True),
                 lambda: m.feasRelax(relaxobjtype, False, [x], None, None, None, None)):
        with pytest.raises(QuelixError) as err:
            call()
        assert (err.value.errno, err.value.message) == (0, "Invalid argument of relaxobjtype")
    assert z.__cindex__() == 2


def test_feasrelax_argument_checks_and_nothing_to_relax(infeasible):
    m, x, y, c = infeasible
    vmsg = "Length of penalty list differs from length of variable list"
    cmsg = "Length of penalty list differs from length of constraint list"
    cases = [
        ((0, False, None, [1.0], None, None, None), vmsg),
        ((0, False, [x], None, [1.0, 2.0], None, None), vmsg),
        ((0, False, [x, y], [1.0, 2.0], [1.0], None, None), vmsg),
        ((0, False, None, None, None, [c], []), cmsg),
        ((0, False, None, None, None, None, [1.0]), cmsg),
    ]
    for args, msg in cases:
        with pytest.raises(QuelixError) as err:
            m.feasRelax(*args)
        assert (err.value.errno, err.value.message) == (0, msg)
    assert m.feasRelaxS(0, False, False, False) == 0
    assert type(m.feasRelax(0, False, None, None, None, None, None)) is int
    assert m.feasRelax(1, True, [], None, None, [], None) == 0
    assert m.NumVars == 2 and m.getVars() == [x, y]


def test_feasrelax_refuses_bad_positions_before_writing(env, infeasible):
    m, x, y, c = infeasible
    with rz.Model(env=env) as other:
        foreign_v = other.addVar()
        foreign_c = other.addLConstr(rz.LinExpr(), "<", 0)
        other.update()
        removed = y
        m.remove(removed)
        m.update()
        q = m.addQConstr(x * x <= 1)
        m.update()
        bad_vars = [foreign_v, removed, c, q]
        bad_constrs = [foreign_c, q, x]
        for bad in bad_vars:
            with pytest.raises(QuelixError) as err:
                m.feasRelax(0, False, [x, bad], [1.0, 1.0], None, None, None)
            assert (err.value.errno, err.value.message) == (20001, "Variable not in model")
        for bad in bad_constrs:
            with pytest.raises(QuelixError) as err:
                m.feasRelax(0, False, None, None, None, [c, bad], [1.0, 1.0])
            assert (err.value.errno, err.value.message) == (20001, "Constraint not in model")
        with pytest.raises(AttributeError):
            m.feasRelax(0, False, [1], None, None, None, None)
        with pytest.raises(TypeError):
            m.feasRelax(0, False, [x], ["a"], None, None, None)
        # the model is untouched and its handles are the same objects
        assert m.NumVars == 1 and m.NumConstrs == 1 and m.getVars() == [x]
        assert m.getVars()[0] is x


def test_feasrelax_relaxes_in_place_and_rebuilds_the_registries(infeasible):
    m, x, y, c = infeasible
    result = m.feasRelax(0, True, [x], [5.0], [3.0], [c], [1.0])
    assert type(result) is float and result == pytest.approx(1.0)
    assert m.NumVars > 2
    handles = m.getVars()
    assert len(handles) == m.NumVars and handles[0] is not x
    m.optimize()
    assert m.Status == QLX.OPTIMAL


def test_feasrelaxs_without_minrelax_returns_zero(infeasible):
    m, x, y, c = infeasible
    assert m.feasRelaxS(1.5, False, True, True) == 0.0  # type 1, quadratic penalties
    m.optimize()
    assert m.Status == QLX.OPTIMAL


def five_variable_model(m):
    """Relaxing one element is enough (the row x2 <= 5, or x1's bound), each
    by a few units: few enough for a relaxation binary at the integrality
    tolerance to pay for through a big-M of 1e6."""
    x1, x2, x3, x4, x5 = (m.addVar(ub=u, obj=c, name="x%d" % (k + 1))
                          for k, (u, c) in enumerate([(4, 1), (QLX.INFINITY, 2), (QLX.INFINITY, 3),
                                                      (QLX.INFINITY, 1), (QLX.INFINITY, 1)]))
    m.addConstr(x1 + x2 + x3 >= 20, "c1")
    m.addConstr(x2 <= 5, "c2")
    m.addConstr(x3 - x4 <= 2, "c3")
    m.addConstr(x4 + x5 <= 6, "c4")
    m.addConstr(x2 - x3 == 0.5, "c5")


def free_rows_model(m):
    """Free variables, five rows; one row relaxed is the least, while the
    cheapest total violation takes two."""
    x, y = m.addVar(lb=-QLX.INFINITY), m.addVar(lb=-QLX.INFINITY)
    for (a, b), sense, rhs in zip([(40, 0), (40, 3), (40, 0), (-1, 2), (1, 40)],
                                  [">", "=", "=", "<", "<"], [-3, 19, -9, 17, -2]):
        m.addLConstr(a * x + b * y, sense, rhs)


@pytest.mark.parametrize("build, relax", [
    (five_variable_model, lambda m, minrelax: m.feasRelaxS(2, minrelax, True, True)),
    (free_rows_model, lambda m, minrelax: m.feasRelax(2, minrelax, None, None, None,
                                                     m.getConstrs(), [1.0] * m.NumConstrs)),
])
def test_cardinality_relaxation_gives_the_least_count(model, build, relax):
    build(model)
    model.update()
    n = model.NumVars
    assert relax(model, True) == 1.0
    model.optimize()
    assert model.Status == QLX.OPTIMAL
    # the relaxed solution violates exactly one element
    violations = [v for v in model.getVars()[n:] if v.VarName.startswith("Art") and v.X > 1e-5]
    assert len(violations) == 1
    # without minrelax: nothing solved (0), and the relaxation solves
    with rz.Model(env=model._uenv) as other:
        build(other)
        other.update()
        assert relax(other, False) == 0.0
        other.optimize()
        assert other.Status == QLX.OPTIMAL


def test_cardinality_relaxation_without_minrelax_counts_exactly(model):
    """Relaxed variable bounds and rows without a finite bound on their
    violation are linked to their binaries exactly: no binary at the
    integrality tolerance buys 3.25 units of violation for 3.25e-6."""
    five_variable_model(model)
    assert model.feasRelaxS(2, False, True, True) == 0.0
    model.optimize()
    assert model.Status == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(1.0, abs=1e-6)


# --- SolutionLimit ---------------------------------------------------------------------------


def spread_knapsack(m):
    """A 40-item knapsack on which the solver meets several incumbents (the
    empty one first); returns the variables and a greedy MIP start's value."""
    import random
    rnd = random.Random(1)
    w = [rnd.randint(10, 60) for _ in range(40)]
    v = [rnd.randint(10, 60) for _ in range(40)]
    cap = sum(w) // 2
    xs = [m.addVar(vtype="B", obj=-vi) for vi in v]
    m.addConstr(rz.quicksum(wi * x for wi, x in zip(w, xs)) <= cap)
    greedy, load = [0] * 40, 0
    for i in sorted(range(40), key=lambda i: -v[i] / w[i]):
        if load + w[i] <= cap:
            greedy[i], load = 1, load + w[i]
    return xs, greedy, -sum(vi * g for vi, g in zip(v, greedy))


@pytest.mark.parametrize("limit, with_start", [(1, False), (2, False), (3, False), (1, True)])
def test_solution_limit_counts_as_solcount_does(model, limit, with_start):
    xs, greedy, start_obj = spread_knapsack(model)
    if with_start:
        for x, g in zip(xs, greedy):
            x.Start = g
    model.Params.SolutionLimit = limit
    seen = []
    model.optimize(lambda m, where: seen.append(m.cbGet(QLX.Callback.MIPSOL_OBJ))
                   if where == QLX.Callback.MIPSOL else None)
    assert model.Status == QLX.SOLUTION_LIMIT
    assert model.SolCount == len(seen) == limit
    # the result is the best of the solutions within the limit (the start, if given)
    assert model.ObjVal == pytest.approx(min(seen))
    if with_start:
        assert seen == [pytest.approx(start_obj)]
    assert sum(x.X for x in xs) == pytest.approx(sum(round(x.X) for x in xs))


def test_solution_limit_above_the_count_leaves_the_run_alone(model):
    xs, greedy, start_obj = spread_knapsack(model)
    model.optimize()
    found = model.SolCount
    model.Params.SolutionLimit = found + 1
    model.reset()
    model.optimize()
    assert (model.Status, model.SolCount) == (QLX.OPTIMAL, found)


# --- values near infinity ---------------------------------------------------------------------
# Infinity is 1e100 everywhere: every smaller bound or side is a finite one.


@pytest.mark.parametrize("big", [1e20, 1e30, 1e99])
def test_large_finite_bounds_and_sides_are_finite(model, big):
    x = model.addVar(ub=big, name="x")
    model.setObjective(x, QLX.MAXIMIZE)
    model.optimize()
    assert (model.Status, model.ObjVal) == (QLX.OPTIMAL, big)
    x.UB = QLX.INFINITY
    model.addConstr(-x >= -big)
    model.optimize()
    assert (model.Status, model.ObjVal) == (QLX.OPTIMAL, big)


@pytest.mark.parametrize("ext", ["lp", "mps"])
def test_large_finite_values_survive_the_files(model, tmp_path, ext):
    x = model.addVar(lb=-1e30, ub=1e25, name="x")
    y = model.addVar(lb=-QLX.INFINITY, ub=1e99, name="y")
    model.addConstr(x + y <= 1e30, name="c")
    model.addConstr(x - y >= -QLX.INFINITY, name="free")
    model.setObjective(x, QLX.MAXIMIZE)
    path = str(tmp_path / ("big." + ext))
    model.write(path)
    with rz.read(path, env=model._uenv) as back:
        bx, by = back.getVars()
        assert (bx.LB, bx.UB, by.UB) == (-1e30, 1e25, 1e99) and by.LB <= -1e100
        rhs = [c.RHS for c in back.getConstrs()]
        assert rhs[0] == 1e30 and rhs[1] <= -1e100
        back.optimize()
        assert (back.Status, back.ObjVal) == (QLX.OPTIMAL, 1e25)


def test_sides_and_bounds_no_value_meets_are_refused_at_optimize(model, tmp_path):
    # A sense changed on its own can still make a side nothing meets.
    x = model.addVar(name="x")
    c = model.addConstr(x >= -QLX.INFINITY, name="c")
    model.update()
    c.Sense = "<"
    with pytest.raises(QuelixError) as err:
        model.optimize()
    assert (err.value.errno, err.value.message) == (
        QLX.ERROR_INVALID_ARGUMENT,
        "Invalid right-hand side -infinity for constraint 'c' (no activity meets it)")
    # so can a file
    path = tmp_path / "inf.lp"
    path.write_text("Minimize\n obj: z\nSubject To\n r: z >= 1\nBounds\n z >= 1e100\nEnd\n")
    with rz.read(str(path), env=model._uenv) as m:
        with pytest.raises(QuelixError) as err:
            m.optimize()
        assert (err.value.errno, err.value.message) == (
            QLX.ERROR_INVALID_ARGUMENT,
            "Invalid lower bound +infinity for variable 'z' (no value meets it)")


# --- model files and models with known values ---------------------------------------------


@pytest.mark.parametrize("name", KNOWN_OPTIMA)
def test_model_files_solve_to_their_known_optimum(env, data_dir, name):
    optimum, integer = KNOWN_OPTIMA[name]
    with rz.read(str(data_dir / "models" / (name + ".mps")), env=env) as m:
        assert m.IsMIP == integer
        assert m.NumVars > 0 and len(m.getVars()) == m.NumVars
        assert len(m.getConstrs()) == m.NumConstrs
        m.optimize()
        assert m.Status == rz.QLX.OPTIMAL
        assert m.ObjVal == pytest.approx(optimum, rel=1e-6)
        x = m.getAttr("X")
        obj = m.getAttr("Obj")
        assert sum(c * v for c, v in zip(obj, x)) + m.ObjCon == pytest.approx(optimum, rel=1e-6)
        assert m.getObjective().getValue() == pytest.approx(optimum, rel=1e-6)
        lb, ub = m.getAttr("LB"), m.getAttr("UB")
        assert all(lo - 1e-6 <= v <= hi + 1e-6 for lo, v, hi in zip(lb, x, ub))
        for c in m.getConstrs():
            act = m.getRow(c).getValue()
            assert c.Slack == pytest.approx(c.RHS - act, abs=1e-5 * max(1, abs(act)))
        if m.IsMIP:
            assert all(abs(v - round(v)) < 1e-6
                       for v, t in zip(x, m.getAttr("VType")) if t in "BI")


def test_read_with_a_wildcard_and_the_variable_names(env, data_dir):
    with rz.read(str(data_dir / "models" / "afir?.mps"), env=env) as m:
        assert m.NumVars == 32 and m.getVarByName(m.getVars()[5].VarName) is m.getVars()[5]


def test_read_of_a_missing_file(env, capsys, tmp_path):
    missing = str(tmp_path / "none*.mps")
    with pytest.raises(rz.QuelixError) as ei:
        rz.read(missing, env=env)
    assert (ei.value.errno, str(ei.value)) == (0, "Unable to read model")
    assert capsys.readouterr().out == "No file matching '%s' found\n" % missing


def test_lp_primal_and_dual_values(model):
    """max 3x + 2y  s.t.  c1: x + y <= 4,  c2: x + 3y <= 6,  c3: x <= 3.5.
    Optimum x=3.5, y=0.5, 11.5; duals c1 2, c3 1; slack of c2 1."""
    x = model.addVar(name="x")
    y = model.addVar(name="y")
    c1 = model.addConstr(x + y <= 4, name="c1")
    c2 = model.addConstr(x + 3 * y <= 6, name="c2")
    c3 = model.addConstr(x <= 3.5, name="c3")
    model.setObjective(3 * x + 2 * y, rz.QLX.MAXIMIZE)
    model.optimize()
    assert model.Status == rz.QLX.OPTIMAL and model.SolCount >= 1
    assert model.ObjVal == pytest.approx(11.5)
    assert (x.X, y.X) == pytest.approx((3.5, 0.5))
    assert model.getAttr("Pi", [c1, c2, c3]) == pytest.approx([2, 0, 1])
    assert model.getAttr("Slack", [c1, c2, c3]) == pytest.approx([0, 1, 0])
    assert (x.RC, y.RC) == pytest.approx((0, 0))
    c2.RHS = 10
    c3.RHS = 5
    model.optimize()
    assert (x.X, y.X, model.ObjVal) == pytest.approx((4, 0, 12))
    assert c2.Slack == pytest.approx(6) and c3.Slack == pytest.approx(1)
    assert c1.Pi == pytest.approx(3) and y.RC == pytest.approx(-1)


def test_minimisation_with_equality_and_greater_rows(model):
    """min 2a + 3b + 4c  s.t.  a + b + c = 10,  b - c >= 2,  a <= 3."""
    a = model.addVar(ub=3, name="a")
    b = model.addVar(name="b")
    c = model.addVar(name="c")
    e = model.addConstr(a + b + c == 10)
    g = model.addConstr(b - c >= 2)
    model.setObjective(2 * a + 3 * b + 4 * c)
    model.optimize()
    assert (a.X, b.X, c.X, model.ObjVal) == pytest.approx((3, 7, 0, 27))
    assert (e.Pi, g.Pi) == pytest.approx((3, 0))
    assert (a.RC, c.RC) == pytest.approx((-1, 1))
    assert g.Slack == pytest.approx(-5)  # for ">=" rows the slack is rhs - activity


def test_mip_values_and_status_changes(model):
    """max 5x + 4y  s.t.  6x + 4y <= 24,  x + 2y <= 6, integer: x=4, y=0, 20."""
    x = model.addVar(vtype=rz.QLX.INTEGER, name="x")
    y = model.addVar(vtype=rz.QLX.INTEGER, name="y")
    model.addConstr(6 * x + 4 * y <= 24)
    k = model.addConstr(x + 2 * y <= 6)
    model.setObjective(5 * x + 4 * y, rz.QLX.MAXIMIZE)
    model.optimize()
    assert model.IsMIP == 1 and model.Status == rz.QLX.OPTIMAL
    assert (x.X, y.X, model.ObjVal) == pytest.approx((4, 0, 20))
    assert model.ObjBound == pytest.approx(20, rel=1e-6)
    assert repr(x) == "<quelix.Var x (value 4.0)>"
    k.RHS = -1
    model.optimize()
    assert model.Status in (rz.QLX.INFEASIBLE, rz.QLX.INF_OR_UNBD) and model.SolCount == 0
    assert repr(x) == "<quelix.Var x>"
    with pytest.raises(AttributeError):
        x.X


def test_unbounded_lp_and_changes_between_solves(model):
    x = model.addVar(name="x")
    y = model.addVar(ub=2, name="y")
    model.setObjective(x + y, rz.QLX.MAXIMIZE)
    model.optimize()
    assert model.Status in (rz.QLX.UNBOUNDED, rz.QLX.INF_OR_UNBD)
    c = model.addConstr(x + 2 * y <= 5)
    model.optimize()
    assert model.ObjVal == pytest.approx(5) and c.Pi == pytest.approx(1)
    model.remove(c)
    model.addConstr(x <= 1)
    model.optimize()
    assert (x.X, y.X, model.ObjVal) == pytest.approx((1, 2, 3))
    assert model.NumConstrs == 1


def reference_optimum(m):
    """The optimum of the model as the library now holds it, solved again
    from its rows, bounds and objective by an independent solver."""
    np = pytest.importorskip("numpy")
    optimize = pytest.importorskip("scipy.optimize")
    vs = m.getVars()
    col = {id(v): j for j, v in enumerate(vs)}
    ub_rows, ub_rhs, eq_rows, eq_rhs = [], [], [], []
    for c in m.getConstrs():
        row, a = m.getRow(c), np.zeros(len(vs))
        for i in range(row.size()):
            a[col[id(row.getVar(i))]] += row.getCoeff(i)
        if c.Sense == "=":
            eq_rows.append(a)
            eq_rhs.append(c.RHS)
        else:
            sign = 1 if c.Sense == "<" else -1
            ub_rows.append(sign * a)
            ub_rhs.append(sign * c.RHS)
    bounds = [(None if lo == -np.inf else lo, None if hi == np.inf else hi)
              for lo, hi in zip(m.getAttr("LB"), m.getAttr("UB"))]
    r = optimize.linprog(np.array(m.getAttr("Obj")) * m.ModelSense,
                         A_ub=np.array(ub_rows) if ub_rows else None, b_ub=ub_rhs or None,
                         A_eq=np.array(eq_rows) if eq_rows else None, b_eq=eq_rhs or None,
                         bounds=bounds, method="highs",
                         integrality=[t in "BI" for t in m.getAttr("VType")])
    return r.fun * m.ModelSense + m.ObjCon if r.status == 0 else None


@pytest.mark.parametrize("name", KNOWN_OPTIMA)
def test_model_files_changed_after_reading_solve_as_built(env, data_dir, name):
    with rz.read(str(data_dir / "models" / (name + ".mps")), env=env) as m:
        cs, vs = m.getConstrs(), m.getVars()
        m.remove(cs[::4])
        m.remove(vs[1::7])
        extra = m.addVar(ub=5, obj=-1, name="extra")
        m.addConstr(extra + vs[0] <= 7)
        m.optimize()
        assert m.NumVars == len(vs) - len(vs[1::7]) + 1
        assert m.NumConstrs == len(cs) - len(cs[::4]) + 1
        expected = reference_optimum(m)
        if expected is None:
            assert m.Status in (rz.QLX.INFEASIBLE, rz.QLX.INF_OR_UNBD, rz.QLX.UNBOUNDED)
        else:
            assert m.Status == rz.QLX.OPTIMAL
            assert m.ObjVal == pytest.approx(expected, rel=1e-6, abs=1e-6)
