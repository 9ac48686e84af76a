"""The batch service inside the process (CSManager empty): optimizeBatch
returns at once, worker threads of the library solve the requests, and a
request can be aborted, retried and discarded while others run."""
import importlib.util
import json
import os
import time

import pytest

import razidezu as rz
from razidezu import QLX, QuelixError
from model_helpers import ENGINES, SANITIZED, scaled_seconds
from batch_models import (EXIT_ROUTES, Ticker, check_discarded, exit_route, exit_with_threads, knapsack, market_split,
                          objval, wait_for)
import batch_parts

pytestmark = pytest.mark.usefixtures("keep_modelmap")


def test_requests_run_in_the_background(env):
    with market_split(env) as slow:
        # Returns at once, not after the solve, which lasts for ever: the
        # request is found SUBMITTED below, after other requests completed.
        slow_id = slow.optimizeBatch()
    smalls = []
    for seed in range(4):
        m, best = knapsack(env, seed)
        smalls.append((m.optimizeBatch(), best))
        m.dispose()
    with rz.Batch(slow_id, env=env) as b:
        assert b.BatchStatus == QLX.BATCH_SUBMITTED
        for batch_id, best in smalls:
            with rz.Batch(batch_id, env=env) as s:
                assert wait_for(s, {QLX.BATCH_COMPLETED, QLX.BATCH_FAILED}) == QLX.BATCH_COMPLETED
                assert objval(s) == pytest.approx(best)
                sol = json.loads(s.getJSONSolution())
                assert {v["VTag"] for v in sol["Vars"]} <= {"x%d" % i for i in range(10)}
                s.discard()
        b.update()
        assert b.BatchStatus == QLX.BATCH_SUBMITTED  # still solving
        with pytest.raises(QuelixError) as err:
            b.getJSONSolution()
        assert err.value.errno == QLX.ERROR_DATA_NOT_AVAILABLE

        t = time.monotonic()
        b.abort()
        assert b.BatchStatus == QLX.BATCH_ABORTED
        # Within the 5 s an abort waits for a solve to see its stop flag, not
        # after the solve (for ever): the bound is far beyond the first.
        assert time.monotonic() - t < scaled_seconds(60.0)
        with pytest.raises(QuelixError) as err:
            b.abort()
        assert err.value.errno == QLX.ERROR_INVALID_ARGUMENT

        b.retry()
        assert b.BatchStatus == QLX.BATCH_SUBMITTED
        time.sleep(0.2)
        b.abort()
        wait_for(b, {QLX.BATCH_ABORTED}, timeout=0)

        b.discard()
        check_discarded(slow_id, env, (b.update, b.getJSONSolution, b.discard))


def test_a_failed_solve_is_the_requests_outcome(env):
    m = rz.Model(env=env)
    x = m.addVar(name="x")
    m.addQConstr(x * x == 4, name="qc")
    m.update()
    x.VTag = "x"
    batch_id = m.optimizeBatch()
    with rz.Batch(batch_id, env=env) as b:
        assert wait_for(b, {QLX.BATCH_FAILED, QLX.BATCH_COMPLETED}) == QLX.BATCH_FAILED
        assert b.BatchErrorCode == QLX.ERROR_QCP_EQUALITY_CONSTRAINT and "'qc'" in b.BatchErrorMessage
        b.retry()  # queued again, fails again
        assert wait_for(b, {QLX.BATCH_FAILED, QLX.BATCH_COMPLETED}) == QLX.BATCH_FAILED
        b.discard()
    m.dispose()


def test_a_request_not_started_in_time_fails(env):
    """With every core taken by one request, the next waits; past its
    CSQueueTimeout it fails instead of starting."""
    cores = os.cpu_count()
    with market_split(env, threads=cores) as slow:
        slow_id = slow.optimizeBatch()
    m, _ = knapsack(env, 7)
    m.Params.CSQueueTimeout = 0.3
    late_id = m.optimizeBatch()
    m.dispose()
    with rz.Batch(late_id, env=env) as late, rz.Batch(slow_id, env=env) as b:
        assert wait_for(late, {QLX.BATCH_FAILED, QLX.BATCH_COMPLETED}) == QLX.BATCH_FAILED
        assert late.BatchErrorCode == QLX.ERROR_JOB_REJECTED and "CSQueueTimeout" in late.BatchErrorMessage
        b.abort()
        late.discard()
        b.discard()


def test_unknown_ids_and_models_without_tags(env):
    with pytest.raises(QuelixError) as err:
        rz.Batch("0123abcd", env=env)
    assert err.value.errno == QLX.ERROR_INVALID_ARGUMENT and "0123abcd" in err.value.message
    with rz.Model(env=env) as m:
        m.addVar()
        with pytest.raises(QuelixError) as err:
            m.optimizeBatch()
        assert err.value.errno == QLX.ERROR_INVALID_ARGUMENT and "tag" in err.value.message


def test_a_discarded_id_is_told_from_one_never_issued(env):
    """The service keeps nothing of a discarded request, yet its identifier
    answers 10005 (it tells its own identifiers from others); one
    mistyped by a digit answers 10003."""
    m, best = knapsack(env, 9)
    batch_id = m.optimizeBatch()
    m.dispose()
    with rz.Batch(batch_id, env=env) as b:
        assert wait_for(b, {QLX.BATCH_COMPLETED}) == QLX.BATCH_COMPLETED and objval(b) == pytest.approx(best)
        b.discard()
    check_discarded(batch_id, env, ())
    mistyped = ("1" if batch_id[0] == "0" else "0") + batch_id[1:]
    with pytest.raises(QuelixError) as err:
        rz.Batch(mistyped, env=env)
    assert err.value.errno == QLX.ERROR_INVALID_ARGUMENT and "No batch request with ID" in err.value.message


def test_a_hundred_thousand_discards_leave_memory_flat():
    """100,000 requests submitted, solved and discarded (a thousand at a
    time) grow resident memory by the freed handles' records only: 16
    bytes each for the caller's batch handle and its environment; the
    service's copy of the model and its environment take no handle. The
    malloc statistics count exactly that (lib/tests/test_batch.cpp);
    resident memory varies by tens of bytes per request from run to run
    with how the worker threads' heaps are laid out, hence the margin."""
    from test_leaks import SANITIZED, _growth
    count = 100_000
    rss, _ = _growth("""
        env = rz.Env(params={"OutputFlag": 0})
        m = rz.Model(env=env)
        x = m.addVar(ub=1, obj=1)
        m.update()
        x.VTag = "x"
        ids = []

        def step(i):
            ids.append(m.optimizeBatch())
            if len(ids) < 1000:
                return
            for batch_id in ids:
                with rz.Batch(batch_id, env=env) as b:
                    while b.BatchStatus == QLX.BATCH_SUBMITTED:
                        b.update()
                    assert b.BatchStatus == QLX.BATCH_COMPLETED
                    b.discard()
            ids.clear()

        measure(step, WARM, COUNT)
    """, WARM=10_000, COUNT=count)
    if not SANITIZED:
        assert rss < count * 128, f"{rss / count:.0f} bytes per request"


def test_the_caller_can_leave_with_requests_running(tmp_path):
    """The process ends normally while a worker thread is solving."""
    import subprocess
    import sys
    script = (
        "import sys; sys.path.insert(0, %r)\n"
        "import razidezu as rz\n"
        "from batch_models import market_split\n"
        "env = rz.Env(params={'OutputFlag': 0})\n"
        "print(market_split(env).optimizeBatch())\n" % os.path.dirname(__file__))
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=scaled_seconds(60))
    assert done.returncode == 0, done.stderr
    assert len(done.stdout.strip()) == 36


# Under AddressSanitizer a fork while another thread allocates can leave the
# sanitizer's own allocator lock held in the child, whose solve then waits on
# it for ever (seen: the child's solve thread in the sanitizer's mutex, its
# service's threads idle); the release suites run it.
@pytest.mark.skipif(SANITIZED, reason="fork during a solve under the sanitizers")
@pytest.mark.filterwarnings("ignore::DeprecationWarning")  # fork() of a process with threads
def test_a_forked_child_has_a_service_of_its_own(env):
    m, best = knapsack(env, 1)
    parent_id = m.optimizeBatch()  # the parent's service and its threads are running
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            with rz.Batch(m.optimizeBatch(), env=env) as b:
                code = 2 if wait_for(b, {QLX.BATCH_COMPLETED}, timeout=120) != QLX.BATCH_COMPLETED else 0
                code = code or (3 if abs(objval(b) - best) > 1e-6 else 0)
            try:
                rz.Batch(parent_id, env=env)
                code = code or 4
            except QuelixError as err:
                code = code or (0 if err.errno == QLX.ERROR_INVALID_ARGUMENT else 5)
        finally:
            os._exit(code)
    _, status = os.waitpid(pid, 0)
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0
    with rz.Batch(parent_id, env=env) as b:
        assert wait_for(b, {QLX.BATCH_COMPLETED}) == QLX.BATCH_COMPLETED
        b.discard()
    m.dispose()


def test_higher_priority_starts_first(env):
    """Requests that each take every core run one at a time: after the one
    running is aborted, the later but higher-priority request starts, and
    the earlier one runs out of queue time behind it."""
    cores = os.cpu_count()
    with market_split(env, threads=cores) as m:
        first = m.optimizeBatch()
    low, _ = knapsack(env, 9)
    low.Params.Threads = cores
    low.Params.CSQueueTimeout = 1.0
    low_id = low.optimizeBatch()
    low.dispose()
    with market_split(env, seed=2, threads=cores) as m:
        m.Params.CSPriority = 5
        high_id = m.optimizeBatch()
    with rz.Batch(first, env=env) as a, rz.Batch(low_id, env=env) as l, rz.Batch(high_id, env=env) as h:
        a.abort()
        assert wait_for(l, {QLX.BATCH_FAILED, QLX.BATCH_COMPLETED}) == QLX.BATCH_FAILED
        assert l.BatchErrorCode == QLX.ERROR_JOB_REJECTED
        h.update()
        assert h.BatchStatus == QLX.BATCH_SUBMITTED
        h.abort()
        for b in (a, l, h):
            b.discard()


def test_discard_or_abort_right_after_submit_leaves_no_solve_running(env):
    """Requests stopped the moment they are queued (or just taken by a
    worker) never keep a core busy: afterwards a request that needs every
    core starts at once (with CSQueueTimeout 0 it fails if any core is
    still taken)."""
    for k in range(40):
        with market_split(env, seed=k) as m:
            batch_id = m.optimizeBatch()
        with rz.Batch(batch_id, env=env) as b:
            if k % 2:
                b.abort()
                assert b.BatchStatus == QLX.BATCH_ABORTED
            b.discard()
    m, best = knapsack(env, 3)
    m.Params.Threads = os.cpu_count()
    m.Params.CSQueueTimeout = 0
    completes(env, m, best)


def test_abort_and_discard_let_other_threads_run_while_they_wait(env):
    """abort() and discard() of a running request wait until its solve has
    seen the stop flag, and a solver's set-up cannot see it: that of the
    conic engine (or HiGHS's QP solver) for a dense QP of 1200 columns
    takes a second or more. Meanwhile another thread of the script counts
    every 10 ms: it goes on counting while such a call waits, and not at
    all if the call held the interpreter lock."""
    import numpy as np
    n = 1200
    rng = np.random.default_rng(5)
    a = rng.standard_normal((n, n))
    m = rz.Model(env=env)
    x = m.addMVar(n, lb=-10, ub=10)
    m.setMObjective(a.T @ a / n + np.eye(n), rng.standard_normal(n), 0.0, xQ_L=x, xQ_R=x, xc=x)
    m.update()
    x[0].VTag = "x0"
    ticker = Ticker()
    try:
        for stop in ("abort", "discard"):
            with rz.Batch(m.optimizeBatch(), env=env) as b:
                # Until a worker has spent 50 ms of the process's time on
                # the solve: it is under way, in its set-up.
                started = time.process_time()
                while time.process_time() - started < 0.05:
                    time.sleep(0.005)
                ticker.counts_during(getattr(b, stop))
                if stop == "abort":
                    assert b.BatchStatus == QLX.BATCH_ABORTED
                    b.discard()
    finally:
        ticker.close()
    m.dispose()
    # A request that needs every core starts once no stopped solve is left.
    m, best = knapsack(env, 4)
    m.Params.Threads = os.cpu_count()
    completes(env, m, best)


def completes(env, m, best):
    """Submits `m`, which completes with the optimum `best`; discards it."""
    with rz.Batch(m.optimizeBatch(), env=env) as b:
        assert wait_for(b, {QLX.BATCH_COMPLETED, QLX.BATCH_FAILED}) == QLX.BATCH_COMPLETED
        assert objval(b) == pytest.approx(best)
        b.discard()
    m.dispose()


def test_queue_timeout_zero_starts_now_or_fails(env):
    """CSQueueTimeout 0: a request that finds its cores free starts (every
    time, on an idle service); one that would have to wait fails."""
    for seed in range(10):
        m, best = knapsack(env, 100 + seed)
        m.Params.CSQueueTimeout = 0
        completes(env, m, best)
    with market_split(env, threads=os.cpu_count()) as slow:
        slow_id = slow.optimizeBatch()
    m, _ = knapsack(env, 110)
    m.Params.CSQueueTimeout = 0
    with rz.Batch(m.optimizeBatch(), env=env) as late, rz.Batch(slow_id, env=env) as b:
        assert wait_for(late, {QLX.BATCH_FAILED, QLX.BATCH_COMPLETED}) == QLX.BATCH_FAILED
        assert late.BatchErrorCode == QLX.ERROR_JOB_REJECTED
        b.abort()
        late.discard()
        b.discard()
    m.dispose()


def test_threads_above_the_cores_are_capped(env):
    def threads():
        with open("/proc/self/status") as f:
            return int(next(line.split()[1] for line in f if line.startswith("Threads:")))

    baseline = threads()
    with market_split(env, threads=1024) as m:
        batch_id = m.optimizeBatch()
    most = 0
    end = time.monotonic() + 1.5
    while time.monotonic() < end:
        most = max(most, threads())
        time.sleep(0.05)
    with rz.Batch(batch_id, env=env) as b:
        assert b.BatchStatus == QLX.BATCH_SUBMITTED  # running
        b.abort()
        b.discard()
    # The service's workers (one per core, if not there before), the solve's
    # threads (at most one per core) and a few of the libraries'.
    assert most - baseline <= 2 * os.cpu_count() + 8


@pytest.mark.parametrize("part", sorted(batch_parts.PARTS))
def test_a_request_is_solved_as_a_direct_solve(env, part):
    """Every part of the model reaches the request's solve, and the model's
    copy(): their JSON solutions are the direct solve's, times and work
    aside."""
    wanted = batch_parts.comparable(batch_parts.direct(env, part))
    if part in batch_parts.START_DECIDES:
        assert batch_parts.comparable(batch_parts.direct(env, part, starts=False))[0] != wanted[0]
    if part in batch_parts.PASSES_DECIDE:
        assert batch_parts.comparable(batch_parts.direct(env, part, passes=False))[0] != wanted[0]
    assert batch_parts.comparable(batch_parts.direct(env, part, copy=True)) == wanted
    with batch_parts.build(env, part) as m:
        batch_id = m.optimizeBatch()
    with rz.Batch(batch_id, env=env) as b:
        assert wait_for(b, {QLX.BATCH_COMPLETED, QLX.BATCH_FAILED}) == QLX.BATCH_COMPLETED, b.BatchErrorMessage
        assert batch_parts.comparable(b.getJSONSolution()) == wanted
        b.discard()


@pytest.mark.parametrize("detail", [0, 1])
def test_a_requests_json_is_the_direct_one(env, detail):
    """At each JSONSolDetail the request's JSON solution is the direct
    solve's getJSONSolution() of the tagged elements, entry for entry (names,
    tags, values, reduced costs, slacks, duals, quadratic rows), times and
    work aside."""
    ids = {}
    for name in batch_parts.JSON_MODELS:
        with batch_parts.json_build(env, name, detail) as m:
            ids[name] = m.optimizeBatch()
    for name, batch_id in ids.items():
        wanted = batch_parts.json_direct(env, name, detail)
        with rz.Batch(batch_id, env=env) as b:
            assert wait_for(b, {QLX.BATCH_COMPLETED, QLX.BATCH_FAILED}) == QLX.BATCH_COMPLETED, b.BatchErrorMessage
            got = batch_parts.json_view(b.getJSONSolution())
            b.discard()
        assert got == wanted, name
        assert all("VarName" in v for v in got["Vars"]) and ("Constrs" in got) == (detail == 1), name
        # The tagged quadratic rows, with their duals (QCPDual 1), as the
        # linear ones: at detail 1.
        qrows = [(q["QCTag"], q["QCName"], "QCSlack" in q, "QCPi" in q) for q in got.get("QConstrs", [])]
        assert qrows == ([("disc", "disc", True, True), ("loose", "loose", True, True)]
                         if name == "qcp" and detail == 1 else []), name


@pytest.mark.parametrize("call", ["optimizeBatch", "update", "build", *EXIT_ROUTES])
def test_exit_with_threads_inside_calls(call):
    """Daemon threads inside optimize() on each engine, optimizeBatch(),
    Batch.update() or the building of rows when the interpreter exits, the
    main thread returning at five points of their calls: their runs are
    stopped, their threads let go or ended, and the process ends with exit
    code 0 and nothing on stderr (no Python object touched on the forced
    unwind that ends a thread, no library call after finalization began, no
    engine's complaint about the stop)."""
    env = {}
    if call in EXIT_ROUTES:
        engine = ENGINES[call.split("-")[0]]
        if importlib.util.find_spec(engine["package"]) is None:
            pytest.skip(f"{engine['package']} is not installed")
        call, env = exit_route(call)
    exit_with_threads(call, {"OutputFlag": 0}, runs=5, env=env)
