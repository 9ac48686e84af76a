"""Every limit stops every engine with its own status, Work is one measure
on all of them, and OutputFlag 0 keeps every engine off the console.

Each engine's run is one row of ENGINES: the engine (a name of
pyproject.toml's list), its model (engine_models.py) and the limits it has
besides TimeLimit, WorkLimit and terminate(), which all have. Every table
of this file and of stop_paths.py names the engine of each row, and covers
every engine of the list or says where an engine it leaves out is tested
(test_every_engine_has_rows).
A counted limit is set to a quarter of what the engine's full run counts,
so it must stop the run partway."""
import math
import os
import pathlib
import re
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import razidezu as rz
from razidezu import QLX
import convex_models as cm
import engine_models as em
import stop_paths
from model_helpers import (ENGINES as ENGINE_LIST, SCIP_ERROR, SCIP_LPERROR, SCIP_NOMEMORY, HeldClock,
                           engine_ran, held_clock, movable_clock, nlp_work, pin_pace, reset_pace, scaled_seconds, scip_call_fails)

pytestmark = pytest.mark.usefixtures("keep_modelmap")


@pytest.fixture(autouse=True)
def ipopt_engine(request, run_on):
    """The interior-point models here are the Ipopt engine's: the conic
    engine, which takes them where it can be loaded, is hidden, except for
    the rows of the conic engine's own (ENGINES' "conic")."""
    params = getattr(getattr(request.node, "callspec", None), "params", {})
    if params.get("engine") == "conic":
        pytest.importorskip("qoco")
        return
    run_on.hide("qoco")
CB = QLX.Callback

# run: (its engine, model maker, its limits besides TimeLimit, WorkLimit,
# terminate())
ENGINES = {
    "simplex": ("HiGHS", em.simplex, {"IterationLimit"}),
    "barrier": ("HiGHS", em.barrier, {"BarIterLimit"}),
    "mip": ("HiGHS", em.mip, {"IterationLimit", "NodeLimit", "SolutionLimit"}),
    "scip": ("SCIP", em.scip_miqcp, {"IterationLimit", "NodeLimit", "SolutionLimit"}),
    "ipopt": ("Ipopt", em.ipopt_cone, {"BarIterLimit"}),
    # The same cone on the conic engine.
    "conic": ("QOCO", em.ipopt_cone, {"BarIterLimit"}),
}

# limit: (the attribute that counts what it limits, the status it ends with)
COUNTED = {
    "WorkLimit": ("Work", QLX.WORK_LIMIT),
    "IterationLimit": ("IterCount", QLX.ITERATION_LIMIT),
    "BarIterLimit": ("BarIterCount", QLX.ITERATION_LIMIT),
    "NodeLimit": ("NodeCount", QLX.NODE_LIMIT),
    "SolutionLimit": ("SolCount", QLX.SOLUTION_LIMIT),
}

CASES = [(e, lim) for e, (_, _, own) in ENGINES.items() for lim in COUNTED if lim == "WorkLimit" or lim in own]


def counts(m):
    return {attr: m.getAttr(attr) for attr, _ in COUNTED.values()} | {"Status": m.Status}


@pytest.fixture(scope="module")
def full_runs():
    """Each engine's run without limits, solved once for the module."""
    done = {}

    def get(engine):
        if engine not in done:
            with rz.Env(params={"OutputFlag": 0}) as env, ENGINES[engine][1](env) as m:
                m.optimize()
                assert engine_ran(m) == ENGINES[engine][0]
                done[engine] = counts(m)
        return done[engine]
    return get


@pytest.mark.parametrize("engine, limit", CASES, ids=[f"{e}-{lim}" for e, lim in CASES])
def test_a_counted_limit_stops_the_run_partway(env, full_runs, engine, limit):
    full = full_runs(engine)
    attr, status = COUNTED[limit]
    assert full["Status"] == QLX.OPTIMAL
    value = full[attr] / 4 if limit == "WorkLimit" else max(1, int(full[attr]) // 4)
    with ENGINES[engine][1](env) as m:
        m.setParam(limit, value)
        m.optimize()
        assert m.Status == status
        got = m.getAttr(attr)
        if limit == "SolutionLimit":
            assert got == value
        else:
            assert value <= got < full[attr]


@pytest.mark.parametrize("engine", ENGINES)
def test_work_is_one_formula_of_the_counts(full_runs, engine):
    c = full_runs(engine)
    assert c["Work"] > 0
    assert c["Work"] == pytest.approx((c["IterCount"] + 10 * c["BarIterCount"] + 100 * c["NodeCount"]) / 1e6)


@pytest.mark.parametrize("engine", ENGINES)
def test_time_limit_zero_stops_before_any_work(env, engine):
    with ENGINES[engine][1](env) as m:
        m.Params.TimeLimit = 0
        m.optimize()
        assert (m.Status, m.Work) == (QLX.TIME_LIMIT, 0.0)


@pytest.mark.parametrize("engine", ENGINES)
def test_terminate_from_a_callback_interrupts(env, engine):
    """terminate() at the first call of a progress where code; the WORK that
    the callbacks report (at every where but POLLING) grows and never passes
    the run's Work."""
    progress = {CB.SIMPLEX, CB.BARRIER, CB.MIP, CB.MIPSOL, CB.MIPNODE}
    with ENGINES[engine][1](env) as m:
        work = []

        def cb(model, where):
            if where != CB.POLLING:
                work.append(model.cbGet(CB.WORK))
            if where in progress:
                model.terminate()
        m.optimize(cb)
        assert m.Status == QLX.INTERRUPTED
        assert work and work == sorted(work) and work[-1] <= m.Work


# The BARRIER items each engine with BARRIER calls supplies besides the
# iteration count; it refuses the others.
BARRIER_ITEMS = {
    "ipopt": set(),
    "conic": {CB.BARRIER_PRIMOBJ, CB.BARRIER_DUALOBJ, CB.BARRIER_PRIMINF, CB.BARRIER_DUALINF, CB.BARRIER_COMPL},
}
BARRIER_WHATS = [CB.BARRIER_PRIMOBJ, CB.BARRIER_DUALOBJ, CB.BARRIER_PRIMINF, CB.BARRIER_DUALINF, CB.BARRIER_COMPL]


@pytest.mark.parametrize("engine", BARRIER_ITEMS)
@pytest.mark.parametrize("stop", [False, True], ids=["whole", "terminate"])
def test_barrier_calls_count_the_iterations_and_report_the_iterate(env, full_runs, engine, stop):
    """BARRIER calls, the first of each iteration waiting out the calls'
    period (a tenth of a second) so that every iteration gets one: the
    iteration count never falls and grows (by one a call on the conic
    engine, whose calls come once an iteration), every BARRIER item is a
    number or refused as not supplied,
    as the engine's row says; on the conic engine the objectives of the
    last iterate are the optimum's (the model maximises: the sense is the
    model's) and its residuals and complementarity have fallen. terminate()
    at the third iteration ends the run INTERRUPTED there (Ipopt may call
    once more, at the iteration under way)."""
    import time
    with ENGINES[engine][1](env) as m:
        calls = []

        def cb(model, where):
            if where != CB.BARRIER:
                return
            count = model.cbGet(CB.BARRIER_ITRCNT)
            if not calls or calls[-1][0] != count:
                time.sleep(0.11)
            items = {}
            for what in BARRIER_WHATS:
                try:
                    items[what] = model.cbGet(what)
                except rz.QuelixError as e:
                    assert e.errno == QLX.ERROR_DATA_NOT_AVAILABLE
            calls.append((count, items))
            if stop and calls[-1][0] >= 3:
                model.terminate()
        m.optimize(cb)
        assert engine_ran(m) == ENGINES[engine][0]
        counts = [c for c, _ in calls]
        assert len(counts) >= 4 and counts[0] >= 0 and counts == sorted(counts) and counts[-1] > counts[0]
        assert all(set(items) == BARRIER_ITEMS[engine] for _, items in calls)
        if stop:
            assert m.Status == QLX.INTERRUPTED and 3 <= counts[-1] <= 4
            assert m.BarIterCount < full_runs(engine)["BarIterCount"]
            return
        assert m.Status == QLX.OPTIMAL
        if engine != "conic":
            return
        assert counts == list(range(len(counts)))
        first, last = calls[0][1], calls[-1][1]
        assert all(math.isfinite(v) for _, items in calls for v in items.values())
        assert last[CB.BARRIER_PRIMOBJ] == pytest.approx(m.ObjVal, rel=1e-4)
        assert last[CB.BARRIER_DUALOBJ] == pytest.approx(m.ObjVal, rel=1e-4)
        for what in (CB.BARRIER_PRIMINF, CB.BARRIER_DUALINF, CB.BARRIER_COMPL):
            assert 0 <= last[what] < first[what]


@pytest.mark.parametrize("engine", BARRIER_ITEMS)
def test_a_callback_that_raises_at_barrier_ends_the_run(env, monkeypatch, engine):
    """A callback that raises at its first BARRIER call ends the run
    INTERRUPTED there, the exception reported once and the callback not
    called again."""
    reports, after = [], []
    monkeypatch.setattr("sys.unraisablehook", reports.append)
    with ENGINES[engine][1](env) as m:
        def cb(model, where):
            if reports:
                after.append(where)
            if where == CB.BARRIER:
                raise ValueError("stop here")
        m.optimize(cb)
        assert (m.Status, engine_ran(m), len(reports), after) == (QLX.INTERRUPTED, ENGINES[engine][0], 1, [])


def test_highs_barrier_calls_never_count_below_zero(env):
    """HiGHS's interior-point solver checks for interrupts before its first
    iteration too: those BARRIER calls count 0 iterations, not -1."""
    with em.barrier(env) as m:
        counts = []
        m.optimize(lambda model, where: where == CB.BARRIER and counts.append(model.cbGet(CB.BARRIER_ITRCNT)))
        assert m.Status == QLX.OPTIMAL and counts and min(counts) == 0


def test_a_callbacks_stop_inside_scips_root_keeps_its_point(env):
    """A convex objective of squares under one non-convex row of squares:
    SCIP's root spends its time in bound tightening (a probing LP per
    bound) and separation, between which no node ends. A callback that
    stops at its first MIP call after a point was found ends the run
    INTERRUPTED at the root with that point, not after the whole search."""
    n = 300
    a = 0.5 - 0.0002 * np.arange(n)
    with rz.Model(env=env) as m:
        x = m.addMVar(n)
        m.setObjective(x @ np.diag(a) @ x - 2 * a @ x)
        m.addConstr(x @ (2 * np.eye(n)) @ x == 0.5)
        m.Params.NonConvex = 2
        found = []

        def cb(model, where):
            if where == CB.MIPSOL:
                found.append(model.cbGet(CB.MIPSOL_OBJ))
            elif where == CB.MIP and found:
                model.terminate()
        m.optimize(cb)
        assert (m.Status, engine_ran(m)) == (QLX.INTERRUPTED, "SCIP")
        assert m.SolCount >= 1 and m.ObjVal <= min(found) + 1e-9
        assert m.NodeCount <= 1
        assert x.X @ x.X * 2 == pytest.approx(0.5, abs=1e-5)


@pytest.mark.parametrize("how", ["thread", "callback"])
def test_a_stop_after_scips_first_point_reaches_its_sub_nlp_and_keeps_the_point(env, how):
    """After Ipopt proves nothing on a 200-column QCP, SCIP's sub-NLP
    heuristic solves it with Ipopt in a copy of SCIP of its own, made before
    SCIP's first point and kept, which looks at its own interrupt flag only.
    A terminate() made as the first point is found, from another thread or
    from the callback, reaches that copy too: the run ends INTERRUPTED at
    the root with that point (or a better one), never with an error from
    the copy's interrupted solve."""
    import threading
    with em.ipopt_fallback_long(env) as m:
        found, woken, done = [], threading.Event(), threading.Event()

        def stopper():
            woken.wait()
            m.terminate()
            done.set()

        def cb(model, where):
            if where == CB.MIPSOL and not found:
                found.append(model.cbGet(CB.MIPSOL_OBJ))
                if how == "callback":
                    model.terminate()
                else:
                    # The callback waits for the thread's terminate(), so
                    # that how busy the machine is cannot let SCIP go on
                    # to another node before the stop is made.
                    woken.set()
                    done.wait(scaled_seconds(60))
        thread = threading.Thread(target=stopper, daemon=True)
        if how == "thread":
            thread.start()
        m.optimize(cb)
        woken.set()
        if how == "thread":
            thread.join()
        assert found, "SCIP found no point"
        assert (m.Status, engine_ran(m)) == (QLX.INTERRUPTED, "SCIP")
        assert m.SolCount >= 1 and m.ObjVal <= found[0] + 1e-9 * max(1.0, abs(found[0]))
        assert max(m.BoundVio, m.ConstrVio) <= m.Params.FeasibilityTol
        assert m.NodeCount <= 1


def test_work_limit_on_a_qp_is_an_iteration_budget(env):
    """HiGHS's QP solver has no progress callback: WorkLimit becomes its
    iteration limit, and is reported as WORK_LIMIT."""
    with em.qp(env) as m:
        m.optimize()
        full = m.Work
        m.reset()
        m.Params.WorkLimit = full / 4
        m.optimize()
        assert m.Status == QLX.WORK_LIMIT
        assert full / 4 <= m.Work < full


@pytest.mark.parametrize("engine", ["conic"])
def test_work_limit_inside_the_conic_engines_later_tries_is_the_runs_status(env, engine):
    """A model whose rows are scaled by powers of ten: the conic solver's
    first optimum leaves duals short of the proof, and later tries (finer,
    the rows scaled) show it. A WorkLimit that ends one of those tries, or
    leaves no iteration for the next, ends the run with its own status and
    the best point found, not SUBOPTIMAL (WorkLimit at 10 to 19 of the
    26 iterations did). BarIterLimit over the same tries:
    test_bar_iter_limit_is_one_budget_over_the_run."""
    case = cm.random_case(53, "scaled")
    with cm.solved(env, case, {"QCPDual": 1}) as m:
        assert m.Status == QLX.OPTIMAL
        full = m.BarIterCount
    assert full >= 20
    for k in range(2, full):
        with cm.solved(env, case, {"QCPDual": 1, "WorkLimit": k * 1e-5}) as m:
            assert m.Status in (QLX.WORK_LIMIT, QLX.OPTIMAL), (k, m.Status)
            assert m.Status == QLX.OPTIMAL or engine_ran(m) == "QOCO"
            if m.SolCount:
                assert max(m.BoundVio, m.ConstrVio) <= m.Params.FeasibilityTol
            assert m.BarIterCount <= k


@pytest.mark.parametrize("engine", ["conic", "ipopt"])
@pytest.mark.parametrize("kind", cm.BUDGET_CASES)
def test_bar_iter_limit_is_one_budget_over_the_run(env, engine, kind):
    """BarIterLimit holds the barrier iterations of the whole run, whatever
    tries, certificate searches and hand-ons it makes: for every limit from
    0 to past the full run's count, BarIterCount stays within it, and the
    run ends ITERATION_LIMIT (a point it keeps meets the rows) or with the
    full run's answer (OPTIMAL at clarabel's value, INFEASIBLE), which a
    limit of the full count or more always gives. Each conic try used to
    get the whole limit (twice the limit in all), Ipopt after a hand-on got
    it whole again, and Ipopt's phase 1 cut short by the limit handed the
    model on to branch-and-bound (NUMERIC at its node cap)."""
    pytest.importorskip("clarabel")
    cls, seed, params = cm.BUDGET_CASES[kind]
    case = cm.random_case(seed, cls)
    ref = cm.reference(case)
    with cm.solved(env, case, params) as m:
        assert m.Status == ref.status
        full = m.BarIterCount
        if kind == "hand-on" and engine == "conic":
            assert engine_ran(m) == "Ipopt"
    for limit in range(full + 2):
        with cm.solved(env, case, {**params, "BarIterLimit": limit}) as m:
            got = (limit, m.Status, m.BarIterCount)
            assert m.BarIterCount <= limit, got
            assert m.Status in (QLX.ITERATION_LIMIT, ref.status), got
            assert limit < full or m.Status == ref.status, got
            if m.Status == QLX.OPTIMAL:
                assert m.ObjVal == pytest.approx(ref.obj, rel=1e-6, abs=1e-9), got
            if m.SolCount:
                assert max(m.BoundVio, m.ConstrVio) <= m.Params.FeasibilityTol, got


def test_iteration_limit_counts_ipopt_iterations(env):
    """Ipopt's iterations are barrier iterations: IterationLimit and
    BarIterLimit, whichever is smaller, cap them, together with the warm
    re-solves that refine an optimum."""
    with em.ipopt_cone(env) as m:
        m.optimize()
        full = m.BarIterCount
        for limit in ("IterationLimit", "BarIterLimit"):
            m.reset()
            m.setParam(limit, full // 4)
            m.optimize()
            assert (m.Status, m.BarIterCount, m.IterCount) == (QLX.ITERATION_LIMIT, full // 4, 0)
            m.resetParams()
            m.Params.OutputFlag = 0


def test_limits_cover_the_fall_back_from_ipopt_to_scip(env):
    """Where Ipopt proves nothing, SCIP's branch-and-bound goes on from it:
    Work counts both, and WorkLimit and terminate() stop the fall-back."""
    with em.ipopt_no_ray(env) as m:
        m.optimize()
        full = counts(m)
        assert m.Status == QLX.SUBOPTIMAL and full["BarIterCount"] > 0 and full["NodeCount"] > 1
        assert full["Work"] == pytest.approx((full["IterCount"] + 10 * full["BarIterCount"] + 100 * full["NodeCount"]) / 1e6)
        ipopt_work = 10 * full["BarIterCount"] / 1e6
        m.reset()
        m.Params.WorkLimit = (ipopt_work + full["Work"]) / 2
        m.optimize()
        assert (m.Status, m.BarIterCount) == (QLX.WORK_LIMIT, full["BarIterCount"])
        assert m.Params.WorkLimit <= m.Work < full["Work"]
        m.reset()
        m.Params.WorkLimit = QLX.INFINITY
        work = []

        def cb(model, where):
            work.append(model.cbGet(CB.WORK))
            if where in (CB.MIP, CB.MIPNODE):
                model.terminate()
        m.optimize(cb)
        assert m.Status == QLX.INTERRUPTED and m.NodeCount < full["NodeCount"]
        assert work == sorted(work) and ipopt_work <= work[-1] <= m.Work


def test_scip_takes_a_feasibility_tolerance_below_its_sum_epsilon(env):
    """SCIP refuses to solve when its zero tolerance for sums (1e-6) exceeds
    the feasibility tolerance: a smaller FeasibilityTol takes it along."""
    with em.scip_miqcp(env) as m:
        m.Params.FeasibilityTol = 1e-9
        m.Params.OptimalityTol = 1e-9
        m.Params.NodeLimit = 20
        m.optimize()
        assert m.Status == QLX.NODE_LIMIT and m.SolCount >= 1


# ---- quiet ----------------------------------------------------------------------------

# maker: (the engine whose answer the run ends with, whether the conic
# engine is shown; its id when the maker's name is not)
QUIET = {
    "simplex": ("HiGHS", False), "barrier": ("HiGHS", False), "mip": ("HiGHS", False), "qp": ("HiGHS", False),
    "scip_miqcp": ("SCIP", False), "free_ellipsoids": ("Ipopt", False), "ipopt_cone": ("Ipopt", False),
    "ipopt_fallback": ("Ipopt", False), "ipopt_no_ray": ("SCIP", False), "qp conic": ("QOCO", True),
}

QUIET_SCRIPT = """
    import sys
    sys.path.insert(0, {tests!r})
    from model_helpers import engine_ran
    import razidezu as rz
    import engine_models as em
    with rz.Env(params={params!r}) as env, getattr(em, {maker!r})(env) as m:
        m.optimize()
        if engine_ran(m) != {engine!r}:
            sys.exit(4)
        sys.exit(0 if m.SolCount > 0 or m.Status in (rz.QLX.INFEASIBLE, rz.QLX.UNBOUNDED) else 3)
"""


@pytest.mark.parametrize("params", [{"OutputFlag": 0}, {"OutputFlag": 1, "LogToConsole": 0}],
                         ids=["OutputFlag 0", "log file only"])
@pytest.mark.parametrize("row", QUIET)
def test_quiet_runs_keep_every_engine_off_the_console(run_on, row, params):
    """Nothing reaches file descriptors 1 and 2 of the process: neither the
    engines' log nor what their parts write to the C streams or the C++
    standard streams themselves. With the log on but kept off the console,
    every engine's lines have gone through the library's log. The run ends
    on the row's engine (the script exits 4 where it does not)."""
    engine, conic = QUIET[row]
    if conic:
        run_on.show_all()
        pytest.importorskip("qoco")
    script = QUIET_SCRIPT.format(tests=str(pathlib.Path(__file__).parent), maker=row.split()[0],
                                 params=params, engine=engine)
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True, timeout=scaled_seconds(120),
                          env=os.environ | {"PYTHONWARNINGS": "ignore"})
    assert (proc.returncode, proc.stdout, proc.stderr) == (0, b"", b"")


def test_engine_messages_reach_the_log_once(env):
    """With OutputFlag 1 the LP solver's own warnings under SCIP go to the
    log, each distinct line once in the run, not to the console. The model's
    data are the same bits on every machine, and on them SCIP's LP solver
    refuses two tolerances."""
    lines = []
    with em.exact_ellipsoids(env) as m:
        m.Params.OutputFlag = 1
        m.Params.LogToConsole = 0

        def cb(model, where):
            if where == CB.MESSAGE:
                lines.append(model.cbGet(CB.MSG_STRING))
        m.optimize(cb)
    refused = [line for line in lines if "Cannot set feasibility tolerance" in line]
    assert len(refused) >= 2 and len(refused) == len(set(refused))


# ---- stops from outside ---------------------------------------------------------------

# Models whose engine is busy for far longer than the stop comes after, at a
# point where it passes none of the progress hooks of the library for a long
# time: (the engine whose run is stopped, maker, whether the conic engine is
# shown). On a quiet machine the answer came 0.01-0.5 s after the stop (1.2 s past TimeLimit on
# ipopt-factors); how soon is a matter of speed, for benchmarks, never a
# verdict here.
BUSY = {
    "scip-root": ("SCIP", em.scip_ellipsoid, False),
    # HiGHS's QP iterations, which look at no callback.
    "highs-qp": ("HiGHS", em.highs_qp_long, False),
    # The model's facts and the cone program's factors before the conic
    # solver's first iteration (which may take a second itself); HiGHS's QP
    # where the conic engine is hidden. They took 5 s before they polled.
    # The conic engine's model is the larger one: it solves the other
    # in about a second on a quiet machine, near the stops' times.
    "conic-factors": ("QOCO", em.dense_qp_large, True),
    "highs-factors": ("HiGHS", em.dense_qp, False),
    # The same, and the problem's build, before Ipopt's first iteration.
    "ipopt-factors": ("Ipopt", em.dense_ball, False),
    # SCIP's curvature checks at the start of its solve, on a non-convex row
    # of 5000 squares (they took 40-95 s before the row went in parts).
    "scip-squares": ("SCIP", em.scip_squares, False),
}

STOP_SCRIPT = """
    import sys, time
    sys.path.insert(0, {tests!r})
    import razidezu as rz
    import engine_models as em
    with rz.Env(params={{"OutputFlag": 0, "TimeLimit": 60}}) as env, em.{maker}(env) as m:
        m.update()
        print("started", flush=True)
        t0 = time.perf_counter()
        m.optimize()
        print("status", m.Status, "runtime", m.Runtime, "wall", time.perf_counter() - t0, flush=True)
"""


def stop_answered(status, runtime, wall, want):
    """The run ended with the stop's own status: the stop reached the
    engine before its run's end (an engine that does not listen ends with
    its own status, or TIME_LIMIT at the safety limit of 60 s). Runtime is
    the wall time of optimize(), measured inside it: never longer, and
    shorter only by the call's own steps around the solve (a fifth of the
    wall time, or a second scaled by this build's speed and the machine's
    load: those steps take longer on a busy machine too)."""
    assert status == want
    assert wall - max(scaled_seconds(1.0), 0.2 * wall) <= runtime <= wall + 0.01


@pytest.mark.parametrize("how", ["terminate", "callback", "TimeLimit", "Ctrl-C"])
@pytest.mark.parametrize("busy", BUSY)
def test_a_stop_from_outside_is_answered_at_once(env, tmp_path, run_on, busy, how):
    """terminate() from another thread after 0.5 s, or from the callback at
    its first call after 0.5 s (the busy parts give it calls: POLLING
    where they call no solver), TimeLimit 0.5 and SIGINT end the run, with
    the status that names them (a safety TimeLimit of 60 s, on the
    library's clock held still, lets a run that does not listen end at its
    own end; a callback that is not called again ends nothing). On
    a slow machine the stop may come before the engine's busy part, and
    ends the run all the same."""
    import threading
    import time
    _, maker, conic = BUSY[busy]
    if conic:
        run_on.show_all()
        pytest.importorskip("qoco")
    if how == "Ctrl-C":
        from model_helpers import interrupted_in_subprocess
        script = tmp_path / "stop.py"
        script.write_text(textwrap.dedent(STOP_SCRIPT.format(tests=str(pathlib.Path(__file__).parent),
                                                             maker=maker.__name__)))
        out = interrupted_in_subprocess(script, wait=0.5).split()
        assert out[0] == "status", out
        stop_answered(int(out[1]), float(out[3]), float(out[5]), QLX.INTERRUPTED)
        return
    hold = HeldClock()
    with maker(env) as m:
        # (0.5 s as the other stops: the dense QP's whole run now takes
        # about 0.9 s here, so a limit of 1 s could come after its end.)
        m.Params.TimeLimit = 0.5 if how == "TimeLimit" else 60
        m.update()
        if how == "terminate":
            threading.Timer(0.5, m.terminate).start()
        t0 = time.perf_counter()

        def cb(model, where):
            if time.perf_counter() - t0 >= 0.5:
                model.terminate()
        # The other stops with the library's clock held still: the safety
        # limit, which the rules read as well, then ends no run on a slow
        # machine before the stop does.
        try:
            if how != "TimeLimit":
                hold.start()
            m.optimize(cb if how == "callback" else None)
            hold.release()
        finally:
            hold.release()
        wall = time.perf_counter() - t0
        stop_answered(m.Status, m.Runtime + hold.held, wall,
                      QLX.TIME_LIMIT if how == "TimeLimit" else QLX.INTERRUPTED)


# ---- stops on the paths between engines ----------------------------------------------------

def stop_on_message(text):
    """A callback that calls terminate() at the first log line holding
    `text`, and the lines it saw."""
    seen = []

    def cb(model, where):
        if where == CB.MESSAGE:
            line = model.cbGet(CB.MSG_STRING)
            seen.append(line)
            if text in line:
                model.terminate()
    return cb, seen


def logged(m):
    m.Params.OutputFlag = 1
    m.Params.LogToConsole = 0
    return m


@pytest.mark.parametrize("engine", ["highs-qp", "qoco"])
def test_time_limit_zero_on_the_qp_engines(env, run_on, engine):
    if engine == "qoco":
        run_on.show_all()
        pytest.importorskip("qoco")
    with em.qp(env) as m:
        m.Params.TimeLimit = 0
        m.optimize()
        assert (m.Status, m.Work, m.SolCount) == (QLX.TIME_LIMIT, 0.0, 0)


@pytest.mark.parametrize("text", ["Iteration limit reached", "goes on from its point after a slice"])
def test_a_stop_between_qp_slices_keeps_the_slice_point(env, text):
    """terminate() as HiGHS reports the end of the QP solver's first slice,
    or as the run says it goes on from there (the QP takes some five): the
    run ends there, before another slice, INTERRUPTED, with the slice's
    point, which holds on the model."""
    with logged(em.highs_qp_long(env)) as m:
        cb, seen = stop_on_message(text)
        m.optimize(cb)
        assert m.Status == QLX.INTERRUPTED and m.SolCount == 1
        assert sum("Iteration limit reached" in line for line in seen) == 1
        assert max(m.BoundVio, m.ConstrVio) <= m.Params.FeasibilityTol


@pytest.mark.parametrize("limit, pace, timed", [
    (None, 500, False),  # no limit: whole periods of the model's own sizes
    (1000, 1, False),    # a limit that holds a whole period at the rates
    (1000, 500, True),   # iterations priced 500 times slower: shorter slices
])
def test_qp_slices_under_a_time_limit_fit_the_iteration_cost(env, tmp_path, limit, pace, timed):
    """Under a TimeLimit each slice of HiGHS's QP solver holds no more
    iterations than a tenth of the time left allows at the model's estimated
    iteration cost (the process's pace of QP iterations, pinned here as a
    machine that slow): the run looks at the clock between them and still
    ends at the optimum (the clock held still: no machine spends the limit
    first). Without a limit, or where a whole period fits, the slices are
    whole periods as before (this QP takes fewer than one)."""
    pin_pace(qp_iteration=pace)
    with logged(em.highs_qp_long(env, n=1000)) as m, held_clock():
        if limit:
            m.Params.TimeLimit = limit
        m.Params.LogFile = str(tmp_path / "run.log")
        m.optimize()
        text = (tmp_path / "run.log").read_text()
        assert (engine_ran(m), m.Status) == ("HiGHS", QLX.OPTIMAL)
        held = re.search(r"runs in slices of at most (\d+) iterations", text)
        slices = [int(n) for n in re.findall(r"after a slice of (\d+) iterations", text)]
        assert bool(held) == timed and bool(slices) == timed, text
        if timed:
            # (The solver counts the slice's first iteration as well.)
            assert int(held.group(1)) < 990 and len(slices) >= 3
            assert max(slices) <= int(held.group(1)) + 1


def conic_hand_on_qcqp(m):
    """A QCQP whose conic optimum no duals prove with BarQCPConvTol 0: the
    conic engine hands it on to Ipopt with its point; the optimum (clarabel
    on the same cone program) is -1.9050475915."""
    x, y, z = (m.addVar(lb=-5) for _ in range(3))
    m.addConstr(x * x + y * y + z * z <= 2)
    m.addConstr(x + 2 * y - z <= 1)
    m.setObjective(-x - y - 0.5 * z)
    m.Params.BarQCPConvTol = 0
    return -1.9050475915


def test_a_stop_after_the_conic_engine_hands_on_keeps_its_point(env, run_on):
    """With BarQCPConvTol 0 no duals prove the conic solver's optimum of a
    QCQP, and the model goes on to Ipopt; terminate() as it does ends the
    run INTERRUPTED with the conic solver's point, which holds on the model
    and is the optimum (it ended with no point before)."""
    run_on.show_all()
    pytest.importorskip("qoco")
    with logged(rz.Model(env=env)) as m:
        optimum = conic_hand_on_qcqp(m)
        cb, seen = stop_on_message("solving with Ipopt")
        m.optimize(cb)
        assert any("The conic solver ended without a proven optimum" in line for line in seen)
        assert m.Status == QLX.INTERRUPTED and m.SolCount == 1
        assert m.MaxVio <= m.Params.FeasibilityTol
        assert m.ObjVal == pytest.approx(optimum, abs=1e-6)


MEMORY_LINE = "SoPlex threw an exception: XMALLC01 malloc: Could not allocate enough memory\n"


@pytest.mark.parametrize("failures, failed", [
    # Ipopt's solve fails (it hands on to SCIP), then SCIP's search runs
    # out of memory, or its LP solver's allocation fails (an LP error).
    ([("SCIPsolveNlpiParam", SCIP_NOMEMORY), ("SCIPsolve", SCIP_NOMEMORY)],
     "SCIP failed (Out of memory while solving the model)"),
    ([("SCIPsolveNlpiParam", SCIP_ERROR), ("SCIPsolve", SCIP_LPERROR, MEMORY_LINE)],
     "SCIP failed (Out of memory while solving the model: the solver could not allocate"),
    # An LP error that says nothing of memory: numerical trouble.
    ([("SCIPsolveNlpiParam", SCIP_NOMEMORY), ("SCIPsolve", SCIP_LPERROR)],
     "SCIP failed (Numerical trouble"),
], ids=["no memory", "lp allocation", "lp error"])
def test_engines_failing_after_a_hand_on_keep_the_point_found_before(env, run_on, failures, failed):
    """The conic engine hands the QCQP on with its point; where every
    engine after it fails, the run does not raise and reports that point,
    SUBOPTIMAL (never OPTIMAL: nothing proved it), with the failure in the
    log. Before, the point was kept only for a stop, and the run raised."""
    run_on.show_all()
    pytest.importorskip("qoco")
    with logged(rz.Model(env=env)) as m:
        optimum = conic_hand_on_qcqp(m)
        cb, seen = stop_on_message("no such line")
        with scip_call_fails(*failures):
            m.optimize(cb)
        assert any("The conic solver ended without a proven optimum" in line for line in seen)
        assert any(line.startswith(failed) and "the best point found before it" in line for line in seen)
        assert (m.Status, m.SolCount, engine_ran(m)) == (QLX.SUBOPTIMAL, 1, "QOCO")
        assert m.MaxVio <= m.Params.FeasibilityTol
        assert m.ObjVal == pytest.approx(optimum, abs=1e-6)
        # The next run has no failure and proves the optimum.
        m.optimize()
        assert m.Status == QLX.OPTIMAL and m.ObjVal == pytest.approx(optimum, abs=1e-6)


def test_a_later_engines_worse_point_never_replaces_the_one_found_before(env, run_on):
    """Ipopt fails after the conic engine handed the QCQP on with its
    point, and SCIP's search stops at SolutionLimit 1 with its first point
    (objective 0): the run ends SOLUTION_LIMIT, SCIP's own limit, with the
    better point found before it (it reported SCIP's before)."""
    run_on.show_all()
    pytest.importorskip("qoco")
    with logged(rz.Model(env=env)) as m:
        optimum = conic_hand_on_qcqp(m)
        m.Params.SolutionLimit = 1
        cb, seen = stop_on_message("no such line")
        with scip_call_fails(("SCIPsolveNlpiParam", SCIP_NOMEMORY)):
            m.optimize(cb)
        assert any(line.startswith("SCIP ended with a worse point") for line in seen)
        assert (m.Status, m.SolCount, engine_ran(m)) == (QLX.SOLUTION_LIMIT, 1, "QOCO")
        assert m.ObjVal == pytest.approx(optimum, abs=1e-6)
        assert m.MaxVio <= m.Params.FeasibilityTol


def solved_with_log(m, limit, log):
    """The log of m solved under TimeLimit `limit`, with the library's clock
    held still (HeldClock), so that the limit picks the run's path by the
    engines' estimates and no machine spends it on the way; Runtime, with
    the time held, is optimize()'s wall time, up to the module's own part
    (as in the table of stops)."""
    import time
    m.Params.TimeLimit = limit
    m.Params.LogFile = str(log)
    hold = HeldClock()
    try:
        start = time.perf_counter()
        hold.start()
        m.optimize()
        hold.release()
        wall = time.perf_counter() - start
    finally:
        hold.release()
    runtime = m.Runtime + hold.held
    assert runtime <= wall and wall - runtime <= max(0.1 * wall, scaled_seconds(0.5))
    return log.read_text()


def passed_over(text, engine, then):
    """The set-up estimate and the time left of the log's line that passes
    `engine` over for its set-up and says `then` follows (None: the line
    says nothing more); None where there is no such line."""
    said = re.search(engine + r" is not started: its set-up would take about ([\d.]+) s, more than the ([\d.]+) s "
                     r"left" + (r"; " + then if then else r"\n"), text)
    return (float(said.group(1)), float(said.group(2))) if said else None


def test_an_engine_whose_set_up_overruns_the_time_left_is_not_started(env, run_on, tmp_path):
    """700 dense rows over 2000 free columns under TimeLimit 60, on a machine
    a hundred times slower than the cost models' fixed rates (the paces
    pinned there): the conic engine's factorisations are estimated at
    about 2200 s, so HiGHS's QP solver goes first; its start has a null
    space it cannot factorise within the margin past the limit, and the
    conic engine, next in the plan, would spend some 90 s on its first
    factorisation, which no stop interrupts: it is passed over. Ipopt after
    it is passed over too: its linear solver factors the 700 rows and the
    2000 columns under them as one dense front (some 4e9 multiply-adds,
    twice before its first iteration). No engine fits, and the run ends at
    the time limit without an iteration, long before the limit's end,
    which only has to outlast the model's analysis and HiGHS's start (a
    few seconds on a busy machine)."""
    run_on.show_all()
    pytest.importorskip("qoco")
    pin_pace(factor=100, ipopt_setup=100, ipopt_iteration=100)
    with logged(em.highs_first_qp(env, n=2000, k=700)) as m:
        m.Params.TimeLimit = 60
        m.update()
        work = nlp_work(m)
        assert work["kkt_pairs"] > 3e9 and work["setup_seconds"] + work["iteration_seconds"] > 500
        text = solved_with_log(m, 60, tmp_path / "run.log")
        assert "Solving with HiGHS first" in text
        need, left = passed_over(text, "QOCO", None)
        assert need > 60 >= left and text.count("QOCO is not started") == 1
        need, left = passed_over(text, "Ipopt", "the run ends at the time limit")
        assert need == pytest.approx(work["setup_seconds"] + work["iteration_seconds"], abs=0.06)
        assert need > 60 >= left
        assert m.Status == QLX.TIME_LIMIT and m.BarIterCount == 0 and "This is Ipopt" not in text


def test_a_stop_ends_the_conic_engines_factorisation(env, run_on, tmp_path):
    """400 near-balls over 40 random columns each of 4000: the conic engine's
    first factorisation takes seconds. terminate() from a thread as soon as
    the log announces it ends it between its panels: INTERRUPTED, no
    iteration beyond the one under way, and a small part of the
    factorisation's work done."""
    import threading
    import time
    run_on.show_all()
    pytest.importorskip("qoco")
    log = tmp_path / "run.log"
    with logged(em.random_balls(env)) as m:
        m.Params.LogFile = str(log)
        done = threading.Event()

        def stop_at_the_factorisation():
            while not done.is_set():
                if log.exists() and "Factoring the KKT system supernodally" in log.read_text():
                    m.terminate()
                    return
                time.sleep(0.01)
        waiter = threading.Thread(target=stop_at_the_factorisation)
        waiter.start()
        try:
            m.optimize()
        finally:
            done.set()
            waiter.join()
        text = log.read_text()
        cut = re.search(r"The KKT factorisation was stopped with (\d+)% of its work done", text)
        assert cut and int(cut.group(1)) < 50
        assert m.Status == QLX.INTERRUPTED and m.BarIterCount <= 1
        assert engine_ran(m) == "QOCO" and "solving with" not in text


def test_a_conic_engine_whose_first_factorisation_overruns_the_time_left_hands_on(env, run_on, tmp_path):
    """600 such balls under TimeLimit 120: the analysis of the KKT system
    estimates the first factorisation at about 22 s at the fixed rates,
    some 220 s on a machine ten times slower (the pace of our
    factorisations pinned there), beyond the whole limit, so it is not
    begun (nor its storage had) however soon the estimate comes, and Ipopt
    solves the model in the time left. The solver's own set-up before the
    estimate takes a fraction of a second (6 s on a machine loaded 45 over
    8 cores), and the library's clock is held still, so that no machine
    spends the limit first: OPTIMAL."""
    run_on.show_all()
    pytest.importorskip("qoco")
    log = tmp_path / "run.log"
    limit = 120
    pin_pace(factor=10)
    with logged(em.random_balls(env, balls=600)) as m:
        text = solved_with_log(m, limit, log)
        said = passed_over(text, "QOCO", "solving with Ipopt")
        assert said, text
        need, left = said
        assert need > limit >= left
        assert "Factoring the KKT system" not in text
        assert (engine_ran(m), m.Status) == ("Ipopt", QLX.OPTIMAL)


# Ipopt passed over by its estimate: 4000 balls over 40 random columns each
# of 10,000, whose rows share columns, so that Ipopt's KKT system fills the
# rows' whole block (some 1e10 multiply-adds a factorisation, one for its
# first multipliers and one in its first iteration: work counts priced at
# fixed rates, 29.3 s; on a machine ten times slower than those rates, the
# paces pinned there, 293 s, above TimeLimit 120, so that Ipopt is passed
# over whenever its turn comes). With qoco hidden Ipopt is the plan's first
# engine; with it, the conic engine's first factorisation (some 150 s at
# that pace) does not fit either, and the model reaches Ipopt's estimate
# by the hand-on. What comes before Ipopt's turn (the model's analysis,
# the conic solver's set-up) takes a few seconds on a busy machine: the
# limit only has to outlast it.
IPOPT_PASSED_OVER = {"ipopt first": False, "qoco>ipopt": True}


@pytest.mark.parametrize("qoco", IPOPT_PASSED_OVER.values(), ids=IPOPT_PASSED_OVER.keys())
def test_ipopt_whose_set_up_overruns_the_time_left_is_not_started(env, run_on, tmp_path, qoco):
    if qoco:
        run_on.show_all()
        pytest.importorskip("qoco")
    log = tmp_path / "run.log"
    limit = 120
    pin_pace(factor=10, ipopt_setup=10, ipopt_iteration=10)
    with logged(em.random_balls(env, n=10000, balls=4000)) as m:
        m.Params.TimeLimit = limit
        m.update()
        work = nlp_work(m)
        assert work["kkt_pairs"] > 5e9 and work["setup_seconds"] + work["iteration_seconds"] > limit + 1
        text = solved_with_log(m, limit, log)
        need, left = passed_over(text, "Ipopt", "the run ends at the time limit")
        assert need == pytest.approx(work["setup_seconds"] + work["iteration_seconds"], abs=0.06)
        assert need > limit >= left
        assert ("QOCO is not started" in text) == qoco
        assert "This is Ipopt" not in text and "SCIP" not in text.split("Ipopt is not started")[1]
        assert (m.Status, m.BarIterCount, m.SolCount) == (QLX.TIME_LIMIT, 0, 0)


# ---- every stop on every path --------------------------------------------------------------

# "clock": the library's clock moved past the run's TimeLimit at the row's
# point (movable_clock), which every engine must see as the limit reached.
STOPS = ["callback", "thread", "Ctrl-C", "TimeLimit", "clock"]
# The clock stop's TimeLimit where the row sets none: one no run reaches,
# and the shift that passes it (and any row's own).
CLOCK_LIMIT, CLOCK_SHIFT = 1e4, 1e6
CASES_OF_PATHS = [(row, stop) for row, path in stop_paths.PATHS.items() for stop in STOPS
                  if (stop != "TimeLimit" or path.timed) and (stop != "callback" or not isinstance(path.at, str))]


def interrupted_at_its_point(row, log):
    """The row's run in a process of its own (stop_paths.run_alone), sent
    SIGINT at its point, where its callback waits until the signal has been
    sent: the outcome it printed. A run that ended before its point (its
    outcome printed in place of "stop") is returned as it is, marked so."""
    import json
    import signal
    proc = subprocess.Popen([sys.executable, stop_paths.__file__, row, str(log)], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True)
    try:
        assert proc.stdout.readline() == "started\n"
        line = proc.stdout.readline()
        if line != "stop\n":
            proc.communicate("", timeout=scaled_seconds(120))
            return dict(json.loads(line), before_point=True)
        proc.send_signal(signal.SIGINT)
        out, _ = proc.communicate("sent\n", timeout=scaled_seconds(120))
    finally:
        if proc.poll() is None:
            proc.kill()
    return json.loads(out.splitlines()[-1])


def stopped_in_process(env, path, stop, log):
    """The row's run here: terminate() from its callback at the row's point,
    or from a thread that the callback wakes there (and waits for), or
    TimeLimit, or the library's clock moved past TimeLimit at the row's
    point (from the callback, or from a thread that sees the row's log
    line). The outcome says whether the run ended before its point."""
    import threading
    import time
    # A row's TimeLimit chooses its path by the engines' estimates: at the
    # row's paces, not at one that an earlier test of this process measured
    # (a fast one priced the conic engine's factorisations of highs-qp>qoco
    # within the limit, and the row went to it first).
    path.priced()
    with logged(path.maker(env)) as m, movable_clock() as shift_clock:
        m.Params.TimeLimit = path.time_limit if stop == "TimeLimit" else path.limit
        if stop == "clock" and path.limit == math.inf:
            m.Params.TimeLimit = CLOCK_LIMIT
        m.Params.LogFile = str(log)
        m.update()
        woken, done, ended = threading.Event(), threading.Event(), threading.Event()
        hold = HeldClock()

        def stopper():
            if isinstance(path.at, str):
                if not stop_paths.seen_in(str(log), path.at, ended):
                    return
            else:
                woken.wait()
            if stop == "clock":
                shift_clock(CLOCK_SHIFT)
            else:
                m.terminate()
            done.set()
        thread = threading.Thread(target=stopper, daemon=True)

        def cb(model, where):
            if woken.is_set() or isinstance(path.at, str) or not path.at(model, where):
                return
            if stop in ("callback", "clock"):
                model.terminate() if stop == "callback" else shift_clock(CLOCK_SHIFT)
                done.set()
            else:
                woken.set()
                done.wait(scaled_seconds(60))
        if stop == "thread" or (stop == "clock" and isinstance(path.at, str)):
            thread.start()
        t0 = time.perf_counter()
        if path.held:
            hold.start()
        m.optimize(None if stop == "TimeLimit" else cb)
        hold.release()
        wall = time.perf_counter() - t0
        # Whether the stop was made (TimeLimit: no point to reach).
        reached = done.is_set() or stop == "TimeLimit"
        if thread.ident is not None:  # started
            # A run that ended without reaching the row's point fails the
            # row's asserts rather than leaving the stopper waiting.
            ended.set()
            woken.set()
            thread.join()
        return dict(stop_paths.outcome(m, path, wall, hold.held), before_point=not reached)


@pytest.mark.parametrize("row, stop", CASES_OF_PATHS, ids=[f"{r}-{s}" for r, s in CASES_OF_PATHS])
def test_every_stop_on_every_path(env, run_on, tmp_path, row, stop):
    """terminate() from a callback at the row's point, terminate() from
    another thread woken there, SIGINT to the process there, and TimeLimit
    (on rows whose whole run takes far longer): each ends the run with the
    status that names it, never NUMERIC or SUBOPTIMAL; a stop at the row's
    point ends the run of the row's engine, with a point found before it
    kept; the counts show a run cut short; a point kept holds on the model;
    and Runtime is optimize()'s own wall time, up to a small share."""
    path = stop_paths.PATHS[row]
    if path.qoco:
        run_on.show_all()
        pytest.importorskip("qoco")
    log = tmp_path / "run.log"
    got = interrupted_at_its_point(row, log) if stop == "Ctrl-C" else stopped_in_process(env, path, stop, log)
    assert not got.get("before_point"), got
    assert got["status"] == (QLX.TIME_LIMIT if stop in ("TimeLimit", "clock") else QLX.INTERRUPTED), got
    assert got["cut_short"], got
    if stop != "TimeLimit":
        assert got["engine"] == path.engine, got
        assert got["solcount"] >= path.found, got
    if got["solcount"]:
        assert got["violation"] <= got["feastol"], got
    # Runtime is the library's own wall time of the run, inside optimize():
    # the module's side of the call (its update, the interpreter) lies
    # outside it, a share of a short run on a busy or instrumented machine
    # (0.013 s of 0.096 s under the sanitizers), so it may fall short of the
    # wall time by a tenth or by up to half a second, scaled by this build's
    # speed and the machine's load. (Moved forward, the library's clock
    # counts the shift in Runtime; held still, Runtime misses the time it
    # was held, which the outcome's runtime adds back.)
    if stop == "clock":
        return
    assert got["runtime"] <= got["wall"], got
    assert got["wall"] - got["runtime"] <= max(0.1 * got["wall"], scaled_seconds(0.5)), got


# ---- every engine in every table -----------------------------------------------------------

# The engines a table leaves to another file, and where they are tested.
TESTED_ELSEWHERE = {}
TABLES = {
    "ENGINES": {row[0] for row in ENGINES.values()},
    "QUIET": {row[0] for row in QUIET.values()},
    "BUSY": {row[0] for row in BUSY.values()},
    "stop_paths.PATHS": {path.engine for path in stop_paths.PATHS.values()},
}


@pytest.mark.parametrize("table", TABLES)
def test_every_engine_has_rows(table):
    """Each table's rows name engines of pyproject.toml's list, and every
    engine of the list has a row or is listed as tested elsewhere: an
    engine added to the list fails here until the tables take it."""
    named, elsewhere = TABLES[table], TESTED_ELSEWHERE.get(table, set())
    assert named <= set(ENGINE_LIST)
    assert sorted(named | elsewhere) == sorted(ENGINE_LIST)


def ipopt_chain(env, n):
    """A chain of third differences (hard_answers.chain) with a loose ball
    row, Ipopt's model: its first optimum is resumed with finer tolerances,
    which then run for as many iterations as the first solve took."""
    from hard_answers import chain
    case = chain(n)
    m = rz.Model(env=env)
    x = m.addMVar(case.n, lb=case.lb, ub=case.ub)
    m.addConstr(case.A @ x >= case.b)
    m.setObjective(x @ case.Q @ x + case.c @ x)
    m.addConstr(x @ x <= 1e4)
    return m


@pytest.mark.parametrize("n", [1000, 2000])
def test_a_stop_in_ipopts_resumed_solve_keeps_the_optimum_before_it(env, n):
    """terminate() from a callback in Ipopt's resumed solve with finer
    tolerances, once its first solve has reported an optimum: the run ends
    INTERRUPTED with that optimum (as good as the whole run's answer and
    holding on the model), not without a point nor with the resumed solve's
    iterate."""
    with logged(ipopt_chain(env, n)) as m:
        m.optimize()
        assert engine_ran(m) == "Ipopt"
        whole = m.ObjVal
    with logged(ipopt_chain(env, n)) as m:
        seen = []

        def cb(model, where):
            if where == CB.MESSAGE and "Optimal Solution Found" in model.cbGet(CB.MSG_STRING):
                seen.append(True)
            elif where == CB.BARRIER and seen:
                model.terminate()
        m.optimize(cb)
        assert seen
        assert (m.Status, m.SolCount) == (QLX.INTERRUPTED, 1)
        assert max(m.BoundVio, m.ConstrVio) <= m.Params.FeasibilityTol
        assert m.ObjVal <= whole + 1e-6 * abs(whole)


def degenerate_qp(env, seed, n=790):
    """A convex QP of 790 columns over a box whose rows repeat (a degenerate
    vertex) under a Hessian of rank 60: HiGHS's QP solver where the conic
    engine is hidden."""
    import numpy as np
    rng = np.random.default_rng(seed)
    m = rz.Model(env=env)
    x = m.addMVar(n, lb=0, ub=1)
    b = rng.standard_normal((60, n)) / np.sqrt(n)
    m.setObjective(x @ (b.T @ b) @ x + rng.standard_normal(n) @ x)
    a = (rng.random((200, n)) < 0.02) * 1.0
    a = np.vstack([a, a[:100]])
    m.addConstr(a @ x <= a @ np.full(n, 0.3))
    m.addConstr(x.sum() == n * 0.2)
    return m


@pytest.mark.parametrize("seed", [0, 1, 2])
@pytest.mark.parametrize("stop", ["terminate", "TimeLimit"])
def test_a_stop_on_highs_qp_never_raises(env, seed, stop):
    """A stop at any point of HiGHS's QP solver (terminate() at its first log
    line, or a TimeLimit too short for its start) ends the run INTERRUPTED
    or TIME_LIMIT (OPTIMAL where a machine solves it within the limit), never
    as a refusal of the model; a point kept holds."""
    with logged(degenerate_qp(env, seed)) as m:
        if stop == "TimeLimit":
            m.Params.TimeLimit = 0.05 * (seed + 1)

        def cb(model, where):
            if where == CB.MESSAGE:
                model.terminate()
        m.optimize(cb if stop == "terminate" else None)
        assert m.Status in ((QLX.INTERRUPTED,) if stop == "terminate" else (QLX.TIME_LIMIT, QLX.OPTIMAL))
        if m.SolCount:
            assert max(m.BoundVio, m.ConstrVio) <= m.Params.FeasibilityTol


def test_ipopts_estimates_follow_the_pace_this_process_measured(env):
    """Ipopt's set-up and iteration estimates start at the cost model's
    fixed rates; once Ipopt has run here under a time limit, the estimates
    of the same model are those rates scaled by what its set-up and
    iterations took (whatever the machine, not the rates themselves), and
    setting the pace back restores them."""
    reset_pace()
    with em.banded_balls(env, n=6000) as m:
        m.Params.TimeLimit = 1000
        m.update()
        rated = nlp_work(m)
        assert rated["setup_seconds"] > 0 and rated["iteration_seconds"] > 0
        m.optimize()
        assert (engine_ran(m), m.Status) == ("Ipopt", QLX.OPTIMAL) and m.BarIterCount > 1
        paced = nlp_work(m)
        assert paced["kkt_pairs"] == rated["kkt_pairs"]
        assert paced["setup_seconds"] != rated["setup_seconds"]
        assert paced["iteration_seconds"] != rated["iteration_seconds"]
        reset_pace()
        assert nlp_work(m) == rated


def test_a_qp_handed_on_at_its_null_space_cap_keeps_the_slices_point(env, tmp_path):
    """HiGHS's QP solver stopped where its null space grew past what the time
    left can factorise hands the QP on with its slices' point; where no
    engine after it finds a better one in time (here Ipopt is passed over,
    its steps priced as on a machine a hundred times slower), the run ends
    at the limit with that point, which holds on the model, never without a
    point. Under TimeLimit 60 the cap is what a second past the limit
    factorises (793 columns) until the last second, and the 4000 columns'
    null space grows past it after some 2,000 iterations (in slices held to
    a tenth of the time left at the model's iteration cost), which HiGHS
    took in 50 s on a machine loaded 45 over 8 cores and in a few seconds on
    a quiet one: the clock is held still, so that no machine spends the limit
    before the cap."""
    pin_pace(ipopt_setup=100, ipopt_iteration=100)
    with logged(em.highs_qp_long(env, n=4000)) as m:
        text = solved_with_log(m, 60, tmp_path / "run.log")
        # (At the cap between slices the run stops the solver; within a
        # slice the solver's own null space limit ends it.)
        assert re.search(r"HiGHS's QP solver (stops: its null space of \d+ columns cannot be factorised in the "
                         r"time left|ended in numerical trouble or at a null space above 793 columns)", text), text
        assert passed_over(text, "Ipopt", "the run ends at the time limit"), text
        assert (m.Status, engine_ran(m)) == (QLX.TIME_LIMIT, "HiGHS")
        assert m.SolCount >= 1
        assert max(m.BoundVio, m.ConstrVio) <= m.Params.FeasibilityTol


def test_a_cap_reached_between_slices_hands_the_qp_on(env, tmp_path):
    """The cap may fall below the null space between two slices as well as
    inside one (the slices' lengths follow the time left): the run then
    stops the solver and hands the QP on just as where the solver's own
    limit ends a slice, never ends it at the limit without asking the
    engines after HiGHS. Here the clock is moved at the end of the first
    slice whose null space has reached 650 so that 0.3 s of TimeLimit 60 are
    left, a cap of 531 columns (the clock is held still before it and
    after, so that those 0.3 s are what the hand-on sees on any machine);
    Ipopt, priced as on a machine a hundred times slower, is passed over,
    and the run ends at the limit with the slices' point."""
    pin_pace(ipopt_setup=100, ipopt_iteration=100)
    log = tmp_path / "run.log"
    hold = HeldClock()
    seen = {"dim": 0, "moved": False}
    with logged(em.highs_qp_long(env, n=4000)) as m, movable_clock() as shift_clock:
        m.Params.TimeLimit = 60
        m.Params.LogFile = str(log)

        def cb(model, where):
            if seen["moved"] or where != QLX.Callback.MESSAGE:
                return
            line = model.cbGet(QLX.Callback.MSG_STRING)
            row = re.match(r"\s+\d+\s+\S+\s+(\d+)\s+[\d.]+s\s*$", line)
            if row:
                seen["dim"] = max(seen["dim"], int(row.group(1)))
            elif "goes on from its point after a slice" in line and seen["dim"] >= 650:
                shift_clock(60 - model.cbGet(QLX.Callback.RUNTIME) - 0.3)
                seen["moved"] = True
        hold.start()
        m.optimize(cb)
        hold.release()
        text = log.read_text()
        assert seen["moved"], text
        assert re.search(r"HiGHS's QP solver stops: its null space of \d+ columns cannot be factorised in the "
                         r"time left", text), text
        assert re.search(r"HiGHS's QP solver would start with a null space of \d+ columns", text), text
        assert passed_over(text, "Ipopt", "the run ends at the time limit"), text
        assert (m.Status, engine_ran(m)) == (QLX.TIME_LIMIT, "HiGHS")
        assert m.SolCount >= 1
        assert max(m.BoundVio, m.ConstrVio) <= m.Params.FeasibilityTol


def test_a_slice_whose_iterations_outlast_the_time_left_hands_the_qp_on(env, tmp_path):
    """Where an iteration of HiGHS's QP solver may cost far more than its
    size-based estimate, the run's first slice under a time limit holds a
    single iteration (the solver makes its start's and one step), and a
    slice whose measured seconds per iteration exceed the time left ends
    the solver's run: the QP is handed on (Ipopt, priced as on a machine a
    hundred times slower, is passed over) and the run ends at the limit
    with the slices' point, never with a next slice run past the limit.
    The QP iterations are priced as on a slow machine (pace 10), which
    puts the first slice's possible cost past a tenth of TimeLimit 60; at
    the end of that slice the clock is moved 45 s on, so that its
    iterations took over 20 s each with 15 s left (held still otherwise)."""
    pin_pace(qp_iteration=10, ipopt_setup=100, ipopt_iteration=100)
    log = tmp_path / "run.log"
    hold = HeldClock()
    slices = []
    with logged(em.highs_qp_long(env, n=4000)) as m, movable_clock() as shift_clock:
        m.Params.TimeLimit = 60
        m.Params.LogFile = str(log)

        def cb(model, where):
            if where != QLX.Callback.MESSAGE:
                return
            said = re.search(r"goes on from its point after a slice of (\d+) iterations",
                             model.cbGet(QLX.Callback.MSG_STRING))
            if said:
                slices.append(int(said.group(1)))
                if len(slices) == 1:
                    shift_clock(45)
        hold.start()
        m.optimize(cb)
        hold.release()
        text = log.read_text()
        assert slices and slices[0] <= 2, text
        assert len(slices) == 1, text
        said = re.search(r"HiGHS's QP solver stops: its iterations took ([\d.e+]+) s each, more than the "
                         r"([\d.e+]+) s left", text)
        assert said and float(said.group(1)) > float(said.group(2)), text
        assert passed_over(text, "Ipopt", "the run ends at the time limit"), text
        assert (m.Status, engine_ran(m)) == (QLX.TIME_LIMIT, "HiGHS")
        assert m.SolCount >= 1
        assert max(m.BoundVio, m.ConstrVio) <= m.Params.FeasibilityTol
