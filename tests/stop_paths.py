"""The paths of a run through the engines, each with the point where a stop
comes, for the table of stops in tests/test_limits.py; `python
stop_paths.py ROW LOG` runs one row's model in a process of its own and
has a SIGINT sent to it there (test_limits.py, Ctrl-C).

A row's stop comes at a point its run reaches on any machine (an iteration,
a node, a point found, an engine's first log line), found by a callback or,
where no callback reaches, in the log file; the run's counts, against what the whole run counts, show that it ended
there and not at the engine's own end. A row whose TimeLimit picks its path
pins the pace the engines' estimates are priced at (Path.pace), so that the
estimates, against a limit that the run's steps before them leave far from
spent, take it down that path on any machine; where those steps could
spend the limit on a slow machine, the row holds the library's clock still
(Path.held)."""
import math
import os
import sys
import threading
from functools import partial
from dataclasses import dataclass, field
from typing import Callable

# model_helpers before razidezu: it loads the tests' build of the library
# (engine_ran reads which engine ran), which the module then uses.
from model_helpers import HeldClock, engine_ran, pin_pace, reset_pace
from razidezu import QLX
import engine_models as em

CB = QLX.Callback


def at_count(where, what, k):
    """At the first call at `where` whose count `what` has reached k."""
    return lambda model, w: w == where and model.cbGet(what) >= k


def at_iteration(k):
    """At the first BARRIER call whose iteration count has reached k. The
    calls come at most every tenth of a second; each call here waits out
    that period, so that every iteration gets its call on any machine."""
    import time

    def at(model, where):
        if where != CB.BARRIER:
            return False
        time.sleep(0.11)
        return model.cbGet(CB.BARRIER_ITRCNT) >= k
    return at


def at_line(text):
    """At the first log line that holds `text`."""
    return lambda model, w: w == CB.MESSAGE and text in model.cbGet(CB.MSG_STRING)


def seen_in(log, text, ended=None):
    """Waits until the log file `log` holds `text` (a stop at a point no
    callback reaches), or until the event `ended` is set (the run ended
    without the line: False)."""
    import time
    while not (os.path.exists(log) and text in open(log).read()):
        if ended is not None and ended.is_set():
            return False
        time.sleep(0.01)
    return True


def at_solution(model, where):
    """At the first point found (MIPSOL), which the stop keeps."""
    return where == CB.MIPSOL


@dataclass(frozen=True)
class Path:
    maker: Callable             # engine_models' maker of the model
    engine: str                 # the engine whose run the stop ends
    at: Callable | str          # at(model, where): the stop comes here; a text: at
                                # its log line, which no callback sees
    cut_short: Callable         # cut_short(model): the counts show an unfinished run
    qoco: bool = False          # the conic engine shown (else hidden)
    limit: float = math.inf     # TimeLimit of the run (rules read it)
    time_limit: float = 1.0     # TimeLimit of the row's TimeLimit stop
    timed: bool = True          # the whole run takes far longer than time_limit
    found: bool = False         # a point is found before the stop, and kept
    pace: dict = field(default_factory=dict)  # the paces pinned for the run (pin_pace)
    held: bool = False          # the library's clock held still (HeldClock): the
                                # limit, which picks the path, is never spent
                                # before the point on a slow machine

    def priced(self):
        """The engines' estimates of the run as the row means them: at the
        fixed rates, with the row's paces pinned (the path its limit picks
        then holds on any machine), never at a pace an earlier run of the
        process measured."""
        reset_pace()
        pin_pace(**self.pace)


PATHS = {
    # Simplex iteration 1000 of some 24,000.
    "highs-lp": Path(em.highs_lp_long, "HiGHS", at_count(CB.SIMPLEX, CB.SPX_ITRCNT, 1000),
                     lambda m: m.IterCount < 20000),
    # Node 10 of a gap no machine closes in minutes, with a point found.
    "highs-mip": Path(em.market_split, "HiGHS", lambda m, w: w == CB.MIP and m.cbGet(CB.MIP_NODCNT) >= 10
                      and m.cbGet(CB.MIP_SOLCNT) >= 1, lambda m: m.MIPGap > 0.5, found=True),
    # The end of the QP solver's first slice (990 of some 4,800 iterations).
    "highs-qp": Path(em.highs_qp_long, "HiGHS", at_line("Iteration limit reached"),
                     lambda m: m.IterCount < 4000, found=True),
    # The conic solver's third iteration of some twenty.
    "qoco": Path(em.banded_balls, "QOCO", at_iteration(3), lambda m: m.BarIterCount < 10,
                 qoco=True, time_limit=0.2),
    # Ipopt's third iteration of some twenty.
    "ipopt": Path(em.banded_balls, "Ipopt", at_count(CB.BARRIER, CB.BARRIER_ITRCNT, 3),
                  lambda m: m.BarIterCount < 10, time_limit=0.2),
    # SCIP's first point, in a root node that takes minutes.
    "scip-miqcp": Path(em.scip_ellipsoid, "SCIP", at_solution, lambda m: m.NodeCount <= 1, found=True),
    "scip-nonconvex": Path(em.box_qp, "SCIP", at_solution, lambda m: m.MIPGap > 0.1, found=True),
    # HiGHS's QP solver would start with a null space it cannot factorise
    # within a second past TimeLimit 60 (793 columns, whatever the limit up
    # to 66 s) and hands on: Ipopt's first iteration of eleven (its set-up
    # priced at nothing). The limit leaves the start all but a second.
    "highs-qp>ipopt": Path(em.null_space_qp, "Ipopt", at_line("This is Ipopt"),
                           lambda m: m.BarIterCount < 11, limit=60, timed=False, held=True),
    # Under TimeLimit 60 the null space of HiGHS's QP solver grows past
    # what it may factorise within a second past the limit (793 columns)
    # after some 1,900 iterations (6 s on a machine loaded 76 over 8 cores,
    # the whole 60 s on one loaded 50): the QP goes on to Ipopt (20
    # iterations), whose set-up, priced at a tenth of the fixed rates (its
    # pace pinned), some 0.3 s, fits in what HiGHS leaves of the limit. The
    # clock is held still, so that the limit picks the cap and nothing
    # else.
    "highs-qp-slices>ipopt": Path(partial(em.highs_qp_long, n=4000), "Ipopt", at_line("This is Ipopt"),
                                  lambda m: m.BarIterCount < 20, limit=60, timed=False,
                                  pace={"ipopt_setup": 0.1, "ipopt_iteration": 0.1}, held=True),
    # On a machine ten times slower than the cost models' rates (the pace of
    # our factorisations pinned there), HiGHS first, as the conic engine's
    # factorisations would take about 90 s, beyond TimeLimit 60; its QP
    # solver would start with a null space it cannot factorise in time: the
    # conic engine's first iteration of 18, its first factorisation priced
    # at some 5 s, well within the time left.
    "highs-qp>qoco": Path(em.highs_first_qp, "QOCO", at_iteration(1),
                          lambda m: m.BarIterCount < 10, qoco=True, limit=60, timed=False, pace={"factor": 10},
                          held=True),
    # (Each row whose limit picks its path holds the clock up to its point.)
    # The conic engine ends without a proof, Ipopt's iterates diverge, and
    # SCIP's branch-and-bound works to its node cap of 1000.
    "qoco>ipopt": Path(em.parabolas, "Ipopt", at_line("This is Ipopt"),
                       lambda m: m.NodeCount == 0, qoco=True, timed=False),
    "qoco>ipopt>scip": Path(em.parabolas, "SCIP", at_line("presolved problem has"),
                            lambda m: m.NodeCount < 600, qoco=True, timed=False),
}


def outcome(m, path, wall, held=0.0):
    """What a row's test asserts on, the same in the test's process and in
    one of its own: the status, Runtime (with the time its clock was held
    back, `held`) and optimize()'s wall time around it, the engine whose
    run the stop ended, whether the counts show the run cut short, the
    points kept and how far the first breaks the model."""
    return {"status": m.Status, "runtime": m.Runtime + held, "wall": wall, "engine": engine_ran(m),
            "cut_short": bool(path.cut_short(m)), "solcount": m.SolCount,
            "violation": max(m.BoundVio, m.ConstrVio) if m.SolCount else None,
            "feastol": m.Params.FeasibilityTol}


def run_alone(row, log):
    """The row's run, its log in the file `log`: "started" right before
    optimize(), "stop" at the row's point, where the callback waits for the
    line that says the SIGINT was sent, and the outcome (JSON) after
    optimize()."""
    import json
    import time
    import razidezu as rz
    path = PATHS[row]
    path.priced()
    with rz.Env(params={"OutputFlag": 1, "LogToConsole": 0, "TimeLimit": path.limit}) as env, \
            path.maker(env) as m:
        m.Params.LogFile = log
        m.update()
        said = []
        hold = HeldClock()
        if isinstance(path.at, str):
            threading.Thread(target=lambda: (seen_in(log, path.at), print("stop", flush=True)),
                             daemon=True).start()

        def cb(model, where):
            if not said and not isinstance(path.at, str) and path.at(model, where):
                said.append(True)
                print("stop", flush=True)
                sys.stdin.readline()
        print("started", flush=True)
        t0 = time.perf_counter()
        if path.held:
            hold.start()
        m.optimize(cb)
        hold.release()
        wall = time.perf_counter() - t0
        print(json.dumps(outcome(m, path, wall, hold.held)), flush=True)


if __name__ == "__main__":
    run_alone(sys.argv[1], sys.argv[2])
