"""The seeded hard answers of tests/hard_answers.py over a range of seeds:
flat-face QPs (dense, low-rank Hessian, rows through the optimum beyond
those needed), rotated cones without a strictly feasible point, and the
product row under a huge finite bound on SCIP (huge: x w >= 2; product:
a x + b w, w in [0, U] or [-U, U], some with a huge side), least squares
in epigraph form (epi; its iterations are compared with the objective
form's), and (class degen, not run by default) sparse degenerate QPs with
many rows through the optimum. Each OPTIMAL is held to the case's optimum
(constructed, or clarabel's and HiGHS's where they agree; a feasible
better point of the model decides) and to its own X: ObjVal the objective
at X, X on the rows.

Usage: python bench/hard_answers.py SEED0 SEED1 [--classes flat,apex,huge,product,epi,degen]
       [--hide-conic] [--jobs N] [--columns N0,N1] [--limit SECONDS] [--each]
--columns draws the flat-face QPs' sizes from [N0, N1] (the suite's test
uses 40-120; the models that were reported wrong had 500-800), and the
degenerate QPs' (300 where not given); --limit sets their TimeLimit;
--each prints every case's status, time and largest |X|.
Prints per class the counts (OPTIMAL right, OPTIMAL wrong, other statuses),
every wrong case, the largest |X| among OPTIMAL answers, and times."""
import multiprocessing
import os
import sys
import time
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from seed_runs import parse_seeds, seed_parser  # noqa: E402


def one(args):
    cls, seed, columns, limit = args
    import numpy as np
    import razidezu as rz
    import hard_answers as ha

    with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
        t0 = time.perf_counter()
        if cls == "flat":
            verdict = ha.solve_flat_face(m, seed, columns, limit)
        elif cls == "degen":
            n = int(np.random.default_rng([seed, 55, 8]).integers(columns[0], columns[1] + 1)) if columns else 300
            if limit:
                m.Params.TimeLimit = limit
            verdict = ha.solve_degenerate(m, seed, n)
        elif cls == "apex":
            verdict = ha.solve_apex_cone(m, seed)
        elif cls == "product":
            verdict = ha.solve_huge_product(m, seed)
        elif cls == "epi":
            verdict = ha.solve_epigraph(m, seed)
            verdict["iters"] = m.BarIterCount
            with rz.Model(env=env) as o:
                ha.build_epigraph(o, seed, objective_form=True)
                o.optimize()
                verdict["objective_form_iters"] = o.BarIterCount
        else:
            verdict = ha.solve_huge_bound(m, seed)
        verdict["seconds"] = time.perf_counter() - t0
        try:
            from model_helpers import engine_ran
            verdict["engine"] = engine_ran(m)
        except Exception:  # a build without the library's test hooks
            verdict["engine"] = "?"
        verdict["cls"] = cls
        verdict["seed"] = seed
        verdict["log"] = ""
    return verdict


def main():
    ap = seed_parser()
    ap.add_argument("--classes", default="flat,apex,huge,product,epi")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--columns", default="")
    ap.add_argument("--limit", type=float, default=0.0, help="TimeLimit of the flat-face solves (0: none)")
    ap.add_argument("--each", action="store_true", help="print every case: status, seconds, largest |X|")
    a = parse_seeds(ap)
    columns = tuple(int(v) for v in a.columns.split(",")) if a.columns else None
    todo = [(c, s, columns, a.limit) for c in a.classes.split(",") for s in range(a.seed0, a.seed1)]
    with multiprocessing.get_context("spawn").Pool(a.jobs) as pool:
        out = pool.map(one, todo, chunksize=1)
    for cls in a.classes.split(","):
        rows = [o for o in out if o["cls"] == cls]
        count = Counter(o["verdict"] for o in rows)
        xmax = max([o.get("xmax", 0.0) for o in rows if o["verdict"] == "right"], default=0.0)
        secs = sorted(o["seconds"] for o in rows)
        print("%s: %d cases: %s; largest |X| of a right OPTIMAL %.3g; median %.2f s, max %.2f s" %
              (cls, len(rows), dict(count), xmax, secs[len(secs) // 2] if secs else 0, secs[-1] if secs else 0))
        for o in rows:
            if o["verdict"] == "wrong":
                print("  WRONG", o)
            elif a.each:
                print("  seed %d %s: %s status %d on %s, %.2f s, largest |X| %.3g" %
                      (o["seed"], o["name"], o["verdict"], o["status"], o["engine"], o["seconds"],
                       o.get("xmax", float("nan"))))
        if cls == "epi" and rows:
            its = sorted(o["iters"] for o in rows)
            more = sorted(o["iters"] - o["objective_form_iters"] for o in rows)
            print("  iterations: median %d, max %d, total %d; the objective form's total %d; "
                  "most beyond it %d" % (its[len(its) // 2], its[-1], sum(its),
                                         sum(o["objective_form_iters"] for o in rows), more[-1]))
        others = Counter(o["status"] for o in rows if o["verdict"] == "not optimal")
        if others:
            print("  not OPTIMAL, by status:", dict(others))


if __name__ == "__main__":
    main()
