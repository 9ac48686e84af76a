"""The seeded generator of continuous convex models (tests/convex_models.py)
over a range of seeds, each case solved by razidezu and held to clarabel's
answer as the tests hold it (convex_models.check: the status, the objective
to 1e-6 relative, the point on the user's rows, with QCPDual 1 the duals'
optimality conditions). Cases clarabel does not settle are counted apart.

Usage: python bench/convex_generator.py SEED0 SEED1 [--classes a,b,...]
       [--hide-conic] [--jobs N] [--limit SECONDS]
--hide-conic solves on the Ipopt path (RAZIDEZU_QOCO_LIBRARY set empty).
Prints the counts (right, wrong, no reference), every case that is not
right, and the median and largest solve time."""
import json
import multiprocessing
import os
import sys
import time
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from seed_runs import parse_seeds, seed_parser  # noqa: E402


def one(args):
    cls, seed, limit = args
    import razidezu as rz
    import convex_models as cm

    case = cm.random_case(seed, cls)
    ref = cm.reference(case, settle=False)
    with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
        cm.build(m, case)
        m.Params.QCPDual = 1
        m.Params.TimeLimit = limit
        t0 = time.perf_counter()
        m.optimize()
        out = {"name": case.name, "status": m.Status, "seconds": time.perf_counter() - t0}
        if ref is None:
            out["verdict"] = "no reference"
        else:
            out["reference"] = ref.status
            try:
                cm.check(m, case, ref)
                out["verdict"] = "right"
            except AssertionError as e:
                out["verdict"] = "wrong: " + str(e)[:160]
        if m.SolCount:
            out["obj"] = m.ObjVal
    return out


def main():
    import convex_models as cm

    ap = seed_parser()
    ap.add_argument("--classes", default=",".join(cm.CLASSES))
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--limit", type=float, default=20.0)
    args = parse_seeds(ap)
    work = [(c, s, args.limit) for s in range(args.seed0, args.seed1) for c in args.classes.split(",")]
    with multiprocessing.Pool(args.jobs) as pool:
        results = pool.map(one, work, chunksize=4)
    counts = Counter(r["verdict"].split(":")[0] for r in results)
    print("right %d, wrong %d, no reference %d" % (counts["right"], counts["wrong"], counts["no reference"]))
    for r in results:
        if r["verdict"].startswith("wrong"):
            print(json.dumps(r))
    times = sorted(r["seconds"] for r in results)
    print("median %.4f s, largest %.3f s" % (times[len(times) // 2], times[-1]))


if __name__ == "__main__":
    main()
