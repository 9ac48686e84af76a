"""TimeLimit on SCIP with one long non-convex row of squares: generated
models of n columns in [0, 10] (5000 by default), one quadratic row
sum d_j x_j^2 (sense) r with d_j of both signs, five dense linear rows and
a linear objective, NonConvex 2. SCIP's curvature checks at the start of
its solve ran a dense eigenvalue decomposition of such a row, looking at
no limit; the library passes rows of more than 400 squares in parts. Each
case is solved once at each TimeLimit in a process of its own (a model of
the shape of QPLIB_8605: 5000 columns, one non-convex diagonal row), and
the table gives the status, optimize()'s wall time, the seconds past the
limit, SolCount and NodeCount.

Usage: python bench/scip_squares_limit.py [--columns 5000] [--seeds 0,1,2]
       [--limits 1,10] [--senses "<=,>=,=="]"""
import argparse
import json
import subprocess
import sys

ONE = """
import json, sys, time
import numpy as np, scipy.sparse as sp
import razidezu as rz
n, seed, sense, limit = {n}, {seed}, {sense!r}, {limit}
rng = np.random.default_rng(seed)
with rz.Env(params={{"OutputFlag": 0}}) as env, rz.Model(env=env) as m:
    x = m.addMVar(n, lb=0, ub=10)
    q = x @ sp.diags(rng.uniform(-1, 1, n)).tocsr() @ x
    r = 5.0 if sense == "<=" else 50.0
    m.addConstr(q <= r if sense == "<=" else (q >= r if sense == ">=" else q == r))
    m.addConstr(rng.uniform(0, 1, (5, n)) @ x <= n / 4)
    m.setObjective(rng.standard_normal(n) @ x)
    m.Params.NonConvex = 2
    m.Params.TimeLimit = limit
    m.update()
    t0 = time.perf_counter()
    m.optimize()
    wall = time.perf_counter() - t0
    print(json.dumps({{"status": m.Status, "wall": wall, "runtime": m.Runtime, "sols": m.SolCount,
                      "nodes": m.NodeCount}}))
"""

NAMES = {2: "OPTIMAL", 9: "TIME_LIMIT", 11: "INTERRUPTED", 12: "NUMERIC", 13: "SUBOPTIMAL", 3: "INFEASIBLE"}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--columns", type=int, default=5000)
    p.add_argument("--seeds", default="0,1,2")
    p.add_argument("--limits", default="1,10")
    p.add_argument("--senses", default="<=,>=,==")
    a = p.parse_args()
    print(f"{'sense':5} {'seed':>4} {'limit':>5} {'status':>11} {'wall':>7} {'past':>6} {'sols':>4} {'nodes':>6}")
    worst = 0.0
    for sense in a.senses.split(","):
        for seed in map(int, a.seeds.split(",")):
            for limit in map(float, a.limits.split(",")):
                src = ONE.format(n=a.columns, seed=seed, sense=sense, limit=limit)
                out = subprocess.run([sys.executable, "-c", src], capture_output=True, text=True)
                if out.returncode:
                    print(sense, seed, limit, "failed:", out.stderr.strip().splitlines()[-1:])
                    continue
                r = json.loads(out.stdout.splitlines()[-1])
                past = r["wall"] - limit if r["status"] == 9 else 0.0
                worst = max(worst, past)
                print(f"{sense:5} {seed:>4} {limit:>5g} {NAMES.get(r['status'], r['status']):>11} {r['wall']:7.2f} "
                      f"{past:6.2f} {r['sols']:>4} {r['nodes']:>6g}", flush=True)
    print(f"largest time past a limit: {worst:.2f} s")


if __name__ == "__main__":
    main()
