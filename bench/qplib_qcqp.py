"""QPLIB's continuous QCQPs kept as GAMS scalar files (QPLIB_<id>.gms with
QPLIB_<id>.prop beside them, read by bench/qplib_gms.py), each solved with
qoco seen and hidden, round after round: the status, the objective and its
relative difference from the library's value, the engine whose answer the
results hold, barrier iterations, and the best and median seconds of
Model.optimize() over the rounds. Never fails on speed.

    python bench/qplib_qcqp.py FOLDER [--ids 2784,3088] [--rounds 3]
"""
import argparse
import os
import platform
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
import qplib_gms  # noqa: E402
from model_helpers import engine_ran, hide_library  # noqa: E402

import razidezu as rz  # noqa: E402

STATUS = {getattr(rz.QLX, k): k for k in ("OPTIMAL", "INFEASIBLE", "TIME_LIMIT", "NUMERIC", "SUBOPTIMAL")}


def solve(env, path):
    m = qplib_gms.model(path, env)
    t = time.perf_counter()
    m.optimize()
    took = time.perf_counter() - t
    obj = m.ObjVal if m.SolCount else None
    out = (STATUS.get(m.Status, str(m.Status)), obj, engine_ran(m), m.BarIterCount, took)
    m.dispose()
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("folder")
    ap.add_argument("--ids", default="2784,3088")
    ap.add_argument("--rounds", type=int, default=3)
    args = ap.parse_args()
    print("# razidezu on QPLIB QCQPs; Python %s, %s" % (platform.python_version(), platform.machine()))
    print("%-11s %-6s %-10s %17s %9s %-6s %5s %8s %8s" %
          ("name", "qoco", "status", "objective", "rel.err", "engine", "iters", "best s", "median s"))
    with rz.Env(params={"OutputFlag": 0}) as env:
        for ident in args.ids.split(","):
            path = os.path.join(args.folder, "QPLIB_%s.gms" % ident.strip())
            want = qplib_gms.published(path)
            for qoco in (True, False):
                hide_library("qoco", not qoco)
                runs = [solve(env, path) for _ in range(args.rounds)]
                hide_library("qoco", False)
                status, obj, engine, iters, _ = runs[-1]
                times = [r[4] for r in runs]
                err = "-" if obj is None or want is None else "%.1e" % (abs(obj - want) / max(1.0, abs(want)))
                print("%-11s %-6s %-10s %17s %9s %-6s %5d %8.2f %8.2f" %
                      ("QPLIB_" + ident, "seen" if qoco else "hidden", status,
                       "-" if obj is None else "%.10f" % obj, err, engine, iters, min(times),
                       statistics.median(times)))
                if len({(r[0], r[1]) for r in runs}) > 1:
                    print("  (the rounds differ: %s)" % [(r[0], r[1]) for r in runs])


if __name__ == "__main__":
    main()
