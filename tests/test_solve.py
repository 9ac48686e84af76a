"""Solving: optimize and computeIIS with the callback plumbing around the run,
terminate, reset, tuning, and the feasibility relaxation.

Models are built with the library's own adding calls (through ctypes) and
handles appended the way the model's adding methods append them, so these
tests do not depend on the building methods."""
import ctypes
import functools
import os
import subprocess
import sys

import pytest

import razidezu as rz
from razidezu import QLX, QuelixError

LIB = ctypes.CDLL(os.path.join(os.path.dirname(rz.__file__), "razidezu_lib", "libdivozovuz100.so"))
_capsule_pointer = ctypes.pythonapi.PyCapsule_GetPointer
_capsule_pointer.restype = ctypes.c_void_p
_capsule_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]


def cptr(m):
    return ctypes.c_void_p(_capsule_pointer(m._cmodel, None))


def model_key(m):
    return ctypes.c_int64(_capsule_pointer(m._cmodel, None)).value


def add_var(m, lb=0.0, ub=1e100, obj=0.0, vtype="C", name=""):
    m._Model__setup()
    rc = LIB.QLXaddvar(cptr(m), 0, None, None, ctypes.c_double(obj), ctypes.c_double(lb),
                       ctypes.c_double(ub), ctypes.c_char(vtype.encode()), name.encode())
    assert rc == 0, m.getAttr("NumVars")
    reg = m._Model__vars
    v = rz.Var(m._cmodel, len(reg) if m._Model__getupdatemode() == 1 else -1)
    reg.append(v)
    return v


def add_constr(m, terms, sense, rhs, name=""):
    """terms: list of (coefficient, Var)."""
    m._Model__setup()
    n = len(terms)
    ind = (ctypes.c_int * max(n, 1))(*[v.__cindex__() for _, v in terms])
    val = (ctypes.c_double * max(n, 1))(*[c for c, _ in terms])
    rc = LIB.QLXaddconstr(cptr(m), n, ind, val, ctypes.c_char(sense.encode()),
                          ctypes.c_double(rhs), name.encode())
    assert rc == 0
    reg = m._Model__constrs
    c = rz.Constr(m._cmodel, len(reg) if m._Model__getupdatemode() == 1 else -1)
    reg.append(c)
    return c


def add_qconstr(m, x):
    """x*x <= 1, a quadratic constraint."""
    m._Model__setup()
    one = (ctypes.c_int * 1)(x.__cindex__())
    rc = LIB.QLXaddqconstr(cptr(m), 0, None, None, 1, one, one, (ctypes.c_double * 1)(1.0),
                           ctypes.c_char(b"<"), ctypes.c_double(1.0), b"")
    assert rc == 0
    q = rz.QConstr(m._cmodel, -1)
    m._Model__qconstrs.append(q)
    return q


@pytest.fixture(autouse=True)
def keep_modelmap():
    """Runs with a callback enter models in the module's registry for good
    (their entries become None); other test files check the registry as the
    import left it, so the entries made here are taken out again."""
    modelmap = vars(rz)["__modelmap"]
    before = dict(modelmap)
    yield
    modelmap.clear()
    modelmap.update(before)


@pytest.fixture
def env():
    with rz.Env(params={"OutputFlag": 0}) as e:
        yield e


@pytest.fixture
def model(env):
    with rz.Model(env=env) as m:
        yield m


def lp(m):
    """min -x - 2y  s.t.  x + y <= 4,  x + 3y <= 6,  x, y >= 0: x=3, y=1, -5."""
    x = add_var(m, obj=-1.0, name="x")
    y = add_var(m, obj=-2.0, name="y")
    add_constr(m, [(1, x), (1, y)], "<", 4, "c0")
    add_constr(m, [(1, x), (3, y)], "<", 6, "c1")
    return x, y


def knapsack(m):
    """max 5a + 4b + 3c  s.t.  2a + 3b + c <= 5, binaries: a=1, b=1, c=0 (9)."""
    xs = [add_var(m, ub=1, obj=-w, vtype="B", name=n) for w, n in ((5, "a"), (4, "b"), (3, "c"))]
    add_constr(m, [(2, xs[0]), (3, xs[1]), (1, xs[2])], "<", 5, "cap")
    return xs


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
    x = add_var(model, lb=1.0, obj=1.0)
    assert x.__cindex__() == -1
    model.optimize()
    assert x.__cindex__() == 0 and model.ObjVal == pytest.approx(1.0)


class _Callable:
    def __call__(self, model, where):
        pass


@pytest.mark.parametrize("bad", [
    len, _Callable(), _Callable().__call__, functools.partial(lambda m, w: None), "f", 0])
def test_callback_must_be_a_plain_function(model, bad):
    x = add_var(model, obj=1.0)
    model.Params.UpdateMode = 0
    y = add_var(model)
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


def test_failing_callback_is_reported_and_the_solve_goes_on(model, capsys, monkeypatch):
    lp(model)
    reports = []
    monkeypatch.setattr("sys.unraisablehook", reports.append)
    calls = []

    def cb(m, where):
        calls.append(where)
        raise ValueError("boom %d" % len(calls))

    model.optimize(cb)
    assert model.Status == QLX.OPTIMAL and model.ObjVal == pytest.approx(-5.0)
    assert len(reports) == len(calls) > 0
    assert all(type(r.exc_value) is ValueError for r in reports)
    assert all(r.object == "razidezu.callbackstub" for r in reports)
    err = capsys.readouterr().err
    assert "ValueError: boom 1" in err and "Traceback" in err


def test_system_exit_in_a_callback_ends_the_process(tmp_path):
    script = tmp_path / "exits.py"
    script.write_text(
        "import sys\n"
        "sys.path.insert(0, %r)\n"
        "import razidezu as rz\n"
        "from test_solve import lp\n"
        "m = rz.Model(env=rz.Env(params={'OutputFlag': 0}))\n"
        "lp(m)\n"
        "def cb(model, where):\n"
        "    raise SystemExit(3)\n"
        "m.optimize(cb)\n"
        "print('still running')\n" % os.path.dirname(__file__))
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 3 and "still running" not in done.stdout


def test_callback_with_wrong_arity_fails_each_call_only(model, monkeypatch):
    lp(model)
    reports = []
    monkeypatch.setattr("sys.unraisablehook", reports.append)
    model.optimize(lambda m: None)
    assert model.Status == QLX.OPTIMAL
    assert reports and all(type(r.exc_value) is TypeError for r in reports)


@pytest.mark.parametrize("with_callback", [False, True])
def test_failed_solve_raises_the_library_text(model, with_callback):
    x = add_var(model)
    add_qconstr(model, x)
    cb = (lambda m, w: None) if with_callback else None
    with pytest.raises(QuelixError) as err:
        model.optimize(cb)
    assert err.value.errno == 10024
    assert err.value.message and err.value.message == LIB_text(model)
    if with_callback:
        assert vars(rz)["__modelmap"][model_key(model)] is None
        # the callback was removed: another run installs it again
        with pytest.raises(QuelixError):
            model.optimize(cb)


def LIB_text(m):
    LIB.QLXgetmerrormsg.restype = ctypes.c_char_p
    return LIB.QLXgetmerrormsg(cptr(m)).decode()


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
    x = add_var(model, ub=1.0)
    y = add_var(model)
    c0 = add_constr(model, [(1, x)], ">", 2)  # conflicts with x <= 1
    c1 = add_constr(model, [(1, y)], "<", 5)  # not in the conflict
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
    x = add_var(model, lb=1.0, obj=1.0)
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
    x = add_var(model, ub=1.0, obj=1.0, name="x")
    y = add_var(model, name="y")
    c = add_constr(model, [(1, x)], ">", 2, "c")
    model.update()
    return model, x, y, c


@pytest.mark.parametrize("relaxobjtype", [-1, 3, 2.5, -0.5])
def test_feasrelax_refuses_a_bad_objective_type_after_updating(infeasible, relaxobjtype):
    m, x, y, c = infeasible
    m.Params.UpdateMode = 0
    z = add_var(m)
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
        foreign_v = add_var(other)
        foreign_c = add_constr(other, [], "<", 0)
        other.update()
        removed = y
        m.remove(removed)
        m.update()
        q = add_qconstr(m, x)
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
