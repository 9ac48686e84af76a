"""Large integers between fractional bounds, against exact enumeration: the
generator of tests/large_integer_models.py (integer columns near values
from 1e6 to 1e12, equality rows with sides as large, linear objectives on
HiGHS's path and quadratic ones on the branch-and-bound engine's) over
fresh seeds, with the conic engine loaded and hidden. Each model is solved
under a TimeLimit in a worker process that an outer watchdog ends should a
solve not come back within the limit plus its margin; the answer is judged
in exact arithmetic on the model as written.

Counts per class and way: models, infeasible by enumeration, OPTIMAL,
INFEASIBLE, other statuses where an optimum exists (not wrong, unproven),
wrong answers (OPTIMAL at a point that breaks the model or off the
optimum, OPTIMAL or INFEASIBLE against enumeration), runs back after the
limit plus max(1 s, 10 %), and hangs (ended by the watchdog). Never fails
on speed.

    python bench/large_integers.py [--models 500] [--seed 0] [--time-limit 5] [--jobs 2]
"""
import argparse
import json
import os
import platform
import select
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(HERE, "..", "tests")


def worker(quad, hidden, time_limit):
    """Reads seeds on stdin, writes one JSON line per model."""
    sys.path.insert(0, TESTS)
    from model_helpers import hide_library  # noqa: F401  (loads the library's test entries)
    import random

    import large_integer_models as L
    import razidezu as rz

    env = rz.Env(empty=True)
    env.setParam("OutputFlag", 0)
    env.start()
    for line in sys.stdin:
        seed = int(line)
        spec = L.random_model(random.Random(seed), quad=quad)
        want = L.enumerated(spec)
        t = time.perf_counter()
        with rz.Model(env=env) as m:
            cols = L.build(m, spec)
            m.Params.MIPGap = 0
            m.Params.TimeLimit = time_limit
            try:
                m.optimize()
                status, fault = m.Status, L.judge(m, spec, cols, want)
            except rz.QuelixError as e:
                status, fault = -1, f"refused: {e}"
        took = time.perf_counter() - t
        print(json.dumps({"seed": seed, "status": status, "fault": fault, "feasible": want is not None,
                          "time": took}), flush=True)


def run_class(quad, hidden, seeds, time_limit, margin):
    env = dict(os.environ)
    if hidden:
        env["RAZIDEZU_QOCO_LIBRARY"] = ""
    cmd = [sys.executable, os.path.abspath(__file__), "--worker", "--time-limit", str(time_limit)]
    if quad:
        cmd.append("--quad")
    out, todo = [], list(seeds)
    while todo:
        p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        hung = None
        while todo:
            seed = todo[0]
            p.stdin.write(f"{seed}\n")
            p.stdin.flush()
            ready, _, _ = select.select([p.stdout], [], [], time_limit + margin + 30)
            line = p.stdout.readline() if ready else ""
            todo.pop(0)
            if not line:
                hung = seed
                break
            out.append(json.loads(line))
        p.kill()
        p.wait()
        if hung is not None:
            out.append({"seed": hung, "status": None, "fault": "hang: no answer within the watchdog",
                        "feasible": None, "time": None})
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--models", type=int, default=500)
    ap.add_argument("--seed", type=int, default=0)
    ap.add_argument("--time-limit", type=float, default=5.0)
    ap.add_argument("--worker", action="store_true")
    ap.add_argument("--quad", action="store_true")
    args = ap.parse_args()
    if args.worker:
        return worker(args.quad, os.environ.get("RAZIDEZU_QOCO_LIBRARY") == "", args.time_limit)
    tl = args.time_limit
    margin = max(1.0, 0.1 * tl)
    print(f"# large integers, {args.models} models a class from seed {args.seed}, TimeLimit {tl}, "
          f"{platform.node()}, load {os.getloadavg()[0]:.1f}")
    seeds = range(args.seed, args.seed + args.models)
    for quad in (False, True):
        for hidden in (False, True):
            t = time.time()
            res = run_class(quad, hidden, seeds, tl, margin)
            wrong = [r for r in res if r["fault"] and not r["fault"].startswith("hang")]
            hangs = [r for r in res if r["fault"] and r["fault"].startswith("hang")]
            late = [r for r in res if r["time"] is not None and r["time"] > tl + margin]
            count = lambda s: sum(r["status"] == s for r in res)  # noqa: E731
            other = [r for r in res if r["status"] not in (2, 3, None) and r["feasible"]]
            times = sorted(r["time"] for r in res if r["time"] is not None)
            print(f"{'MIQP' if quad else 'MILP'} qoco {'hidden' if hidden else 'loaded'}: "
                  f"{len(res)} models, {sum(not r['feasible'] for r in res if r['feasible'] is not None)} "
                  f"infeasible by enumeration; OPTIMAL {count(2)}, INFEASIBLE {count(3)}, "
                  f"other {len(other)} {sorted({r['status'] for r in other})}; wrong {len(wrong)}, "
                  f"late {len(late)}, hangs {len(hangs)}; longest {times[-1] if times else 0:.2f} s, "
                  f"median {times[len(times) // 2] if times else 0:.3f} s; wall {time.time() - t:.0f} s")
            for r in wrong + hangs + late:
                print("   ", r)
            sys.stdout.flush()


if __name__ == "__main__":
    main()
