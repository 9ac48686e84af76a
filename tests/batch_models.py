"""Models for the batch tests and benchmark: small tagged knapsacks whose
optimum is found by enumeration, and market-split instances that keep a
MIP solver busy for minutes; a thread that shows whether a call holds the
interpreter lock."""
import itertools
import json
import random
import threading
import time

import razidezu as rz
from model_helpers import ENGINES, scaled_seconds


def knapsack(env, seed, n=10):
    """A tagged 0-1 knapsack, maximised, and its optimum by enumeration."""
    rng = random.Random(seed)
    w = [rng.randint(3, 30) for _ in range(n)]
    v = [rng.randint(1, 40) for _ in range(n)]
    cap = sum(w) // 2
    m = rz.Model(env=env)
    x = [m.addVar(vtype=rz.QLX.BINARY, obj=v[i], name="x%d" % i) for i in range(n)]
    m.addConstr(rz.quicksum(w[i] * x[i] for i in range(n)) <= cap, name="cap")
    m.ModelSense = -1
    m.update()
    for i, xi in enumerate(x):
        xi.VTag = "x%d" % i
    best = max(sum(v[i] for i in range(n) if pick[i])
               for pick in itertools.product((0, 1), repeat=n)
               if sum(w[i] for i in range(n) if pick[i]) <= cap)
    return m, best


def market_split(env, seed=1, n=36, rows=4, threads=1):
    """sum_j a_ij x_j = floor(sum_j a_ij / 2) over binaries: tiny, and far
    beyond what branch and bound proves in minutes."""
    rng = random.Random(seed)
    m = rz.Model(env=env)
    m.Params.Threads = threads
    x = [m.addVar(vtype=rz.QLX.BINARY, name="x%d" % j) for j in range(n)]
    for i in range(rows):
        a = [rng.randint(0, 99) for _ in range(n)]
        m.addConstr(rz.quicksum(a[j] * x[j] for j in range(n)) == sum(a) // 2, name="r%d" % i)
    m.update()
    x[0].VTag = "x0"
    return m


class Ticker:
    """Another thread of the script: it counts every 10 ms while it can take
    the interpreter lock."""

    def __init__(self):
        self.count = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            self.count += 1
            time.sleep(0.01)

    def close(self):
        self._stop.set()
        self._thread.join(10)

    def counts_during(self, call):
        """Runs call(); asserts that this thread counted while it ran, where
        the call lasted a second or more (a call that held the interpreter
        lock leaves the count where it was however long it takes; one that
        ends sooner proves nothing either way). Returns call's result."""
        before, started = self.count, time.monotonic()
        result = call()
        ran, lasted = self.count - before, time.monotonic() - started
        assert ran >= 1 or lasted < 1.0, "no count in %.2f s: the call held the interpreter lock" % lasted
        return result


def objval(batch):
    return json.loads(batch.getJSONSolution())["SolutionInfo"]["ObjVal"]


def knapsack_blocks(env, blocks=100, seed=0, n=12):
    """Independent strongly correlated knapsacks in one model (MIPGap 0): a
    second or so of branch and bound on one thread, with its optimum, the
    sum of the blocks' optima, found by dynamic programming."""
    rng = random.Random(seed)
    m = rz.Model(env=env)
    m.Params.MIPGap = 0
    m.Params.Threads = 1
    total = 0
    xs = []
    for _ in range(blocks):
        w = [rng.randint(20, 60) for _ in range(n)]
        v = [wi + rng.randint(0, 10) for wi in w]
        cap = sum(w) // 2
        x = [m.addVar(vtype=rz.QLX.BINARY, obj=v[i]) for i in range(n)]
        xs += x
        m.addConstr(rz.quicksum(w[i] * x[i] for i in range(n)) <= cap)
        best = [0] * (cap + 1)
        for i in range(n):
            for c in range(cap, w[i] - 1, -1):
                best[c] = max(best[c], best[c - w[i]] + v[i])
        total += best[cap]
    m.ModelSense = -1
    m.update()
    xs[0].VTag = "first"
    return m, total


def wait_for(batch, statuses, timeout=60.0):
    """Updates `batch` until its status is one of `statuses` (returned), at
    most `timeout` seconds."""
    end = time.monotonic() + scaled_seconds(timeout)
    while True:
        batch.update()
        if batch.BatchStatus in statuses:
            return batch.BatchStatus
        assert time.monotonic() < end, "batch %s still %d" % (batch.BatchID, batch.BatchStatus)
        time.sleep(0.02)


def check_discarded(batch_id, env, calls):
    """After a request's discard(): each of `calls` (methods of its open
    handle) and opening its identifier again fail with
    ERROR_DATA_NOT_AVAILABLE."""
    import pytest
    for call in tuple(calls) + (lambda: rz.Batch(batch_id, env=env),):
        with pytest.raises(rz.QuelixError) as err:
            call()
        assert err.value.errno == rz.QLX.ERROR_DATA_NOT_AVAILABLE


# A script for a child interpreter: daemon threads inside optimize(),
# optimizeBatch() or Batch.update(), or building rows ("build"), when the
# main thread returns. argv: the
# call, the environment's parameters as JSON, and the seconds the main
# thread waits once the threads are in their calls. The calls of EXIT_ROUTES
# solve, in a loop, a model that keeps their engine busy for far longer than
# the wait (their threads are inside the engine, or between two solves, at
# the exit); "optimize" is one long solve of a market split MIP.
EXIT_WITH_THREADS = r'''
import json, os, sys, threading, time
sys.path.insert(0, %r)
import razidezu as rz
from batch_models import knapsack, market_split
call = sys.argv[1]
params = json.loads(sys.argv[2])
wait = float(sys.argv[3]) if len(sys.argv) > 3 else 0.3
if "CSAPISecret" in params:
    params["CSAPISecret"] = os.environ["SECRET"]
env = rz.Env(params=params)
started = threading.Barrier(4)

def optimize():
    m = market_split(env)
    started.wait()
    m.optimize()

def optimizeBatch():
    m, _ = knapsack(env, 1)
    started.wait()
    while True:
        m.optimizeBatch()

def update():
    m = market_split(env)
    b = rz.Batch(m.optimizeBatch(), env=env)
    started.wait()
    while True:
        b.update()

def build():
    # Rows of the script's model from generator expressions: the threads
    # are inside the module's own frames (quicksum, addConstr) while Python
    # code runs, which gives the interpreter lock up to other threads.
    started.wait()
    while True:
        rz.quicksum(2.0 * v for v in x)
        model.addConstr(rz.quicksum(v for v in x if v is not None) <= 1)

if call == "build":
    model = rz.Model(env=env)
    x = [model.addVar() for _ in range(200)]
    model.update()

def solves():
    import engine_models as em
    m = getattr(em, call.split(":")[1])(env)
    m.update()
    started.wait()
    while True:
        m.reset()
        m.optimize()

target = solves if call.startswith("optimize:") else globals()[call]
for _ in range(3):
    threading.Thread(target=target, daemon=True).start()
started.wait()
time.sleep(wait)
print("main returns", flush=True)
'''

# The engine routes of the script: "optimize:<maker>" solves the model of
# engine_models' maker; the packages hidden for it (its variable set empty).
EXIT_ROUTES = {
    "HiGHS": ("optimize:market_split", ()),
    "QOCO": ("optimize:banded_balls", ()),
    "Ipopt": ("optimize:banded_balls", ("qoco",)),
    "SCIP": ("optimize:box_qp", ()),
    "SCIP-MIQCP": ("optimize:scip_ellipsoid", ()),
}

def exit_route(name):
    """The script's call for the engine route `name` of EXIT_ROUTES, and the
    variables that hide its packages from the child interpreter."""
    call, hidden = EXIT_ROUTES[name]
    return call, {next(e["variable"] for e in ENGINES.values() if e["package"] == package): ""
                  for package in hidden}


# The main thread's waits before it returns: the exit meets the threads in
# different steps of their calls (a model's set-up, presolve, the search).
EXIT_WAITS = (0.05, 0.3, 0.8, 1.5, 3.0)


def run_exit(call, params, wait=0.3, env=None):
    """One child interpreter of EXIT_WITH_THREADS: (exit code, stdout,
    stderr, seconds from the main thread's return to the process's end)."""
    import os
    import select
    import subprocess
    import sys
    script = EXIT_WITH_THREADS % os.path.dirname(os.path.abspath(__file__))
    proc = subprocess.Popen([sys.executable, "-c", script, call, json.dumps(params), str(wait)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=dict(os.environ, **(env or {})))
    try:
        # The hang guard covers the set-up and the exit alike.
        end = time.monotonic() + scaled_seconds(120)
        first = ""
        if select.select([proc.stdout], [], [], scaled_seconds(120))[0]:
            first = proc.stdout.readline()
        returned = time.monotonic()
        out, err = proc.communicate(timeout=max(1.0, end - returned))
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        return None, first + out, err, None
    return proc.returncode, first + out, err, time.monotonic() - returned


def exit_with_threads(call, params, runs=3, env=None):
    """Runs EXIT_WITH_THREADS `runs` times in child interpreters, the main
    thread waiting each of EXIT_WAITS in turn: each must end with exit code
    0, print its line and nothing on stderr."""
    for k in range(runs):
        rc, out, err, _ = run_exit(call, params, EXIT_WAITS[k % len(EXIT_WAITS)], env)
        assert (rc, out, err) == (0, "main returns\n", ""), err[-2000:]
