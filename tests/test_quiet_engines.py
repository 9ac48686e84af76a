"""Nothing from an engine on the process's standard output or standard
error: text an engine writes past its message interface (printf, puts,
fprintf(stderr), std::cout) during a run goes to the run's log, each line
once, or nowhere with OutputFlag 0, on every engine path; what other threads
write meanwhile reaches the console as before. File descriptors 1 and 2 are
captured around the solves (capfd). With OutputFlag 0 no path calls the
callback at MESSAGE either."""
import random

import pytest

import razidezu as rz
from razidezu import QLX
from model_helpers import LIB, engine_ran, envptr, held_clock, lp

QUIET = {"OutputFlag 0": {"OutputFlag": 0}, "LogToConsole 0": {"LogToConsole": 0}}


@pytest.mark.parametrize("quiet", list(QUIET))
def test_engine_stdio_inside_a_run_goes_to_the_log(tmp_path, capfd, quiet):
    log = tmp_path / "run.log"
    with rz.Env(params=dict(QUIET[quiet], LogFile=str(log))) as env:
        capfd.readouterr()
        assert LIB.qlx_test_stdio_in_run(envptr(env), b"an engine's line\n", b"another thread's line\n") == 0
        out, err = capfd.readouterr()
    assert (out, err) == ("another thread's line\n", "")
    text = log.read_text() if log.exists() else ""
    assert text.count("an engine's line") == (0 if quiet == "OutputFlag 0" else 1)


def disc(m):
    x, y = m.addVar(lb=-2, name="x"), m.addVar(lb=-2, name="y")
    m.addQConstr(x * x + y * y <= 1)
    m.setObjective(-x - y)


def integer_qp(m):
    x, y = m.addVar(ub=3, vtype="I", name="x"), m.addVar(ub=3, vtype="I", name="y")
    m.setObjective(x * x - 0.8 * x + y * y - 1.2 * y + 0.52)


def knapsack(m):
    rng = random.Random(4)
    x = [m.addVar(vtype=QLX.BINARY, obj=rng.randint(1, 40)) for _ in range(30)]
    m.addConstr(rz.quicksum(rng.randint(3, 30) * xi for xi in x) <= 200)
    m.ModelSense = -1


def convex_sequence(n, time_limit=30):
    """A convex QP of n columns: least squares to noisy data under second
    differences >= 0 (the kind that once wrote error lines to stdout),
    under TimeLimit `time_limit`."""
    def build(m):
        rng = random.Random(1)
        x = m.addVars(n, lb=0, ub=1)
        c = [rng.random() for _ in range(n)]
        m.setObjective(rz.quicksum(x[i] * x[i] - c[i] * x[i] for i in range(n)))
        for i in range(1, n - 1):
            m.addConstr(x[i - 1] - 2 * x[i] + x[i + 1] >= 0)
        m.Params.TimeLimit = time_limit
    return build


def at_first_poll(model, where):
    """The stop of a run at its time limit: the library's clock, held still,
    moved past TimeLimit at the first POLLING call, which HiGHS's QP solver
    gives between its slices with the log on or off; the run then ends
    there, at the same point on any machine."""
    if where == QLX.Callback.POLLING:
        LIB.qlx_test_shift_clock(1e6)


def solved(m, stop=None, calls=None):
    """Solves m with the library's clock held still (a TimeLimit then picks
    the same path on any machine, and no machine spends it on the way),
    `stop` (a row's fourth field) called at each callback, and each
    callback's `where` appended to `calls`."""
    def cb(model, where):
        if calls is not None:
            calls.append(where)
        if stop:
            stop(model, where)
    with held_clock():
        m.optimize(cb if stop or calls is not None else None)


# path: (engine asked for (run_on), model, the engine that solves it[, the
# stop of its run: at_first_poll])
PATHS = {
    "HiGHS LP": ("HiGHS", lp, "HiGHS"),
    "HiGHS MIP": ("HiGHS", knapsack, "HiGHS"),
    "HiGHS QP (qoco hidden)": ("Ipopt", convex_sequence(2000), "HiGHS"),
    # 10,000 columns, stopped by its time limit: the paths after a stopped
    # engine (its point finished, the answer checked) run as well
    "HiGHS QP at its time limit (qoco hidden)": ("Ipopt", convex_sequence(10000, 2), "HiGHS", at_first_poll),
    "QOCO": ("QOCO", disc, "QOCO"),
    "QOCO QP": ("QOCO", convex_sequence(2000), "QOCO"),
    "Ipopt (qoco hidden)": ("Ipopt", disc, "Ipopt"),
    "SCIP": ("SCIP", integer_qp, "SCIP"),
}


@pytest.mark.parametrize("quiet", list(QUIET))
@pytest.mark.parametrize("path", list(PATHS))
def test_no_engine_writes_to_the_console(run_on, capfd, tmp_path, path, quiet):
    engine, build, solver, *stop = PATHS[path]
    run_on.use(engine)
    with rz.Env(params=dict(QUIET[quiet], LogFile=str(tmp_path / "run.log"))) as env, rz.Model(env=env) as m:
        build(m)
        capfd.readouterr()
        solved(m, *stop)
        out, err = capfd.readouterr()
        assert engine_ran(m) == solver and (m.SolCount > 0 or m.Status == QLX.TIME_LIMIT)
        assert m.Status == QLX.TIME_LIMIT or not stop
    assert (out, err) == ("", "")


def scenarios(m):
    x, y = m.addVar(ub=10, obj=-3), m.addVar(ub=10, obj=-5)
    m.addConstr(x + y <= 4)
    m.NumScenarios = 2
    m.update()
    m.Params.ScenarioNumber = 1
    x.ScenNUB = 2.5


# The library's own lines too: its choice of engine ("Solving with QOCO:
# ..."), hand-ons, scenario headings.
MESSAGE_PATHS = dict(PATHS, **{"HiGHS LP scenarios": ("HiGHS", scenarios, "HiGHS")})


@pytest.mark.parametrize("path", list(MESSAGE_PATHS))
def test_no_message_callbacks_with_output_off(run_on, path):
    """With OutputFlag 0 the callback gets no MESSAGE call on any path; with
    OutputFlag 1 and LogToConsole 0 the same solve gets them (the log file
    and the callback get the lines that the console does not)."""
    engine, build, solver, *stop = MESSAGE_PATHS[path]
    run_on.use(engine)
    messages = {}
    for flag in (0, 1):
        with rz.Env(params={"OutputFlag": flag, "LogToConsole": 0}) as env, rz.Model(env=env) as m:
            build(m)
            seen = []
            solved(m, *stop, calls=seen)
            assert engine_ran(m) == solver and (m.SolCount > 0 or m.Status == QLX.TIME_LIMIT)
            assert m.Status == QLX.TIME_LIMIT or not stop
            messages[flag] = seen.count(QLX.Callback.MESSAGE)
    assert messages[0] == 0 and messages[1] >= 1, messages


@pytest.mark.parametrize("quiet", list(QUIET))
def test_a_batch_request_is_quiet(capfd, caplog, quiet):
    """A request of the in-process batch service, from its submission to its
    JSON solution, writes nothing on the console with OutputFlag 0 or
    LogToConsole 0, and with OutputFlag 0 gives the module's logger no
    line either: the batch route keeps the same rule as optimize()."""
    from batch_models import knapsack as batch_knapsack, wait_for
    with rz.Env(params=QUIET[quiet]) as env:
        m, best = batch_knapsack(env, seed=3)
        capfd.readouterr()
        caplog.clear()
        with m:
            batch_id = m.optimizeBatch()
        with rz.Batch(batch_id, env=env) as b:
            assert wait_for(b, {QLX.BATCH_COMPLETED, QLX.BATCH_FAILED}) == QLX.BATCH_COMPLETED
            assert b.getJSONSolution()
            b.discard()
        out, err = capfd.readouterr()
    assert (out, err) == ("", "")
    if quiet == "OutputFlag 0":
        assert [r for r in caplog.records if r.name == "razidezu"] == []
