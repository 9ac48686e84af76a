"""Exits with daemon threads inside the module's calls: each run is a child
interpreter whose three daemon threads are inside optimize() (in a loop, on
one engine's model), optimizeBatch() (in a loop), Batch.update() (in a
loop) or the building of rows from generator expressions ("build") when its
main thread returns, after a wait taken from five in turn (the exit meets
the threads in different steps of their calls). A run is clean when
it ends with exit code 0 and nothing on stderr; the table counts the runs
that are not, and gives the seconds from the main thread's return to the
process's end (median and worst).

The runs of optimize() are spread over the engines' routes (HiGHS's
branch-and-bound, the conic engine, Ipopt with qoco hidden, SCIP on a
non-convex QP and on a MIQCP), so that --runs 200 gives 200 exits inside
optimize(), 200 inside optimizeBatch(), 200 inside Batch.update() and 200
while rows are built.

Usage: python bench/exit_threads.py [--runs 200] [--jobs 3]
       [--calls optimize optimizeBatch update build]"""
import argparse
import collections
import concurrent.futures
import itertools
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

from batch_models import EXIT_ROUTES, EXIT_WAITS, exit_route, run_exit  # noqa: E402


def plan(calls, runs):
    """(row, call, environment) for each run: optimize()'s runs taken from
    the engine routes in turn."""
    out = []
    for call in calls:
        if call == "optimize":
            routes = itertools.cycle(EXIT_ROUTES)
            for _ in range(runs):
                name = next(routes)
                out.append(("optimize " + name, *exit_route(name)))
        else:
            out.extend([(call, call, {})] * runs)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--runs", type=int, default=200, help="exits per call")
    ap.add_argument("--jobs", type=int, default=3, help="child interpreters at a time")
    ap.add_argument("--calls", nargs="+", default=["optimize", "optimizeBatch", "update", "build"])
    args = ap.parse_args()
    runs = plan(args.calls, args.runs)
    rows = collections.OrderedDict()
    bad = []
    started = time.monotonic()
    load = [os.getloadavg()[0]]
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = {pool.submit(run_exit, call, {"OutputFlag": 0}, EXIT_WAITS[k % len(EXIT_WAITS)], env): row
                   for k, (row, call, env) in enumerate(runs)}
        for future in concurrent.futures.as_completed(futures):
            row = futures[future]
            rc, out, err, seconds = future.result()
            load.append(os.getloadavg()[0])
            r = rows.setdefault(row, {"runs": 0, "rc": 0, "stderr": 0, "seconds": []})
            r["runs"] += 1
            if rc != 0:
                r["rc"] += 1
            if err:
                r["stderr"] += 1
            if rc != 0 or err:
                bad.append((row, rc, err.strip().splitlines()[-3:]))
            if seconds is not None:
                r["seconds"].append(seconds)
    print(f"{len(runs)} exits in {time.monotonic() - started:.0f} s, {args.jobs} at a time, "
          f"load average {min(load):.1f} to {max(load):.1f}")
    print(f"{'calls':<24} {'runs':>5} {'rc != 0':>8} {'stderr':>7} {'exit s (median)':>16} {'exit s (worst)':>15}")
    for row in sorted(rows):
        r = rows[row]
        s = r["seconds"] or [float("nan")]
        print(f"{row:<24} {r['runs']:>5} {r['rc']:>8} {r['stderr']:>7} {statistics.median(s):>16.2f} {max(s):>15.2f}")
    for row, rc, err in bad[:20]:
        print(f"  {row}: exit code {rc}: {' | '.join(err)}")


if __name__ == "__main__":
    main()
