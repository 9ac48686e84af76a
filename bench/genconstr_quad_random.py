"""Wrong answers on random models with general constraints and quadratic
parts, many more seeds than tests/test_genconstr_quad.py runs: the
continuous models of tests/genconstr_quad_models.py (every kind, Max to
Logistic, and the convex Norm 2 family "cone"), each solved with qoco seen
and hidden, against SCIP on the model written out directly (clarabel for
"cone"), and the integer models of tests/genconstr_models.py with
quadratic parts against enumeration. Counts, per generator: models,
OPTIMAL answers, wrong OPTIMAL answers (a point that breaks an element,
or a better independent answer), other faults (infeasible where the
independent answer is not, or the other way round), answers short of
OPTIMAL with the independent optimum known, models the independent solver
did not settle, which engines answered, and the seconds of the whole run.
Never fails on speed; exits 1 when a wrong answer was seen.

    python bench/genconstr_quad_random.py [--seeds 100] [--start 1000] [--ints 2000] [--kinds exp,norm2]
"""
import argparse
import collections
import os
import platform
import random
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from model_helpers import engine_ran, hide_library  # noqa: E402  (first: it loads the library with the test entries)
import genconstr_models as G  # noqa: E402
import genconstr_quad_models as Q  # noqa: E402

import razidezu as rz  # noqa: E402
from razidezu import QLX  # noqa: E402


def continuous(env, kinds, seeds, start, qoco):
    tally = collections.Counter()
    engines = collections.Counter()
    wrong = []
    hide_library("qoco", not qoco)
    try:
        for kind in kinds:
            for seed in range(start, start + seeds):
                spec = Q.random_spec(random.Random(f"bench-{kind}-{seed}"), kind)
                want = Q.clarabel_answer(spec) if kind == "cone" else Q.scip_answer(spec)
                with rz.Model(env=env) as m:
                    cols = Q.build(m, spec)
                    m.optimize()
                    tally["models"] += 1
                    tally["OPTIMAL"] += m.Status == QLX.OPTIMAL
                    engines[engine_ran(m)] += 1
                    fault = Q.judge(spec, m, cols, want)
                    if want == "unknown":
                        tally["unsettled"] += 1
                    if fault:
                        tally["wrong OPTIMAL" if m.Status == QLX.OPTIMAL else "other faults"] += 1
                        wrong.append((kind, seed, m.Status, fault))
                    elif m.Status != QLX.OPTIMAL and want not in (None, "unknown"):
                        tally["short of OPTIMAL"] += 1
    finally:
        hide_library("qoco", False)
    return tally, engines, wrong


def integer(env, count, start):
    tally = collections.Counter()
    wrong = []
    for seed in range(start, start + count):
        status, obj, want, why = G.solve_seed(env, seed, quad=True)
        tally["models"] += 1
        tally["OPTIMAL"] += status == QLX.OPTIMAL
        infeasible = status in (QLX.INFEASIBLE, QLX.INF_OR_UNBD)
        if status == QLX.OPTIMAL:
            if why or want is None or abs(obj - want) > 1e-5 * max(1, abs(want)):
                tally["wrong OPTIMAL"] += 1
                wrong.append(("int", seed, obj, want, why))
        elif (want is None) != infeasible:
            tally["other faults" if want is None or infeasible else "short of OPTIMAL"] += 1
            if want is None or infeasible:
                wrong.append(("int", seed, status, want))
    return tally, wrong


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seeds", type=int, default=100, help="continuous models per kind and qoco setting")
    ap.add_argument("--start", type=int, default=1000)
    ap.add_argument("--ints", type=int, default=2000, help="integer models")
    ap.add_argument("--kinds", default=",".join(Q.KINDS + ("cone",)))
    a = ap.parse_args()
    kinds = [k for k in a.kinds.split(",") if k]
    print(f"# razidezu general constraints with quadratic parts; Python {sys.version.split()[0]}, "
          f"{platform.machine()}")
    t0 = time.perf_counter()
    bad = []
    with rz.Env(params={"OutputFlag": 0}) as env:
        for qoco in (True, False):
            if not kinds or not a.seeds:
                break
            tally, engines, wrong = continuous(env, kinds, a.seeds, a.start, qoco)
            bad += wrong
            print(f"continuous, qoco {'seen' if qoco else 'hidden'}: {dict(tally)}; engines {dict(engines)}")
        if a.ints:
            tally, wrong = integer(env, a.ints, a.start)
            bad += wrong
            print(f"integer with quadratic parts: {dict(tally)}")
    for w in bad:
        print("WRONG", *w)
    print(f"{time.perf_counter() - t0:.0f} s")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
