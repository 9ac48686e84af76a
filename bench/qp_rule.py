"""The facts behind the engine rule for convex QPs: each Maros-Meszaros
problem solved on HiGHS's QP solver and on the conic engine side by side,
with the facts of the model the rule table can read (columns, rows,
equality rows, columns of the Hessian, its nonzeros). The conic engine is
reached by adding a slack quadratic row on a new column fixed at 0, which
sends the model there and changes nothing else; HiGHS is reached with that
engine hidden (RAZIDEZU_QOCO_LIBRARY empty), which leaves every QP there
unless HiGHS refuses it. Each solve runs in a child process with TimeLimit
`--limit`; the time is optimize()'s wall time, and "overrun" is how far it
ran past the limit.

Usage: python bench/qp_rule.py FOLDER [--limit SECONDS] [--only NAME,...]
       [--min-free N] (only problems with columns - rows >= N)"""
import argparse
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from maros_meszaros import matches, published  # noqa: E402


def child(path, engine, limit):
    import razidezu as rz
    from razidezu import QLX

    env = rz.Env(params={"OutputFlag": 0})
    m = rz.read(path, env=env)
    facts = {"eq": sum(1 for c in m.getConstrs() if c.Sense == "="),
             "qnz": m.NumQNZs}
    q = m.getObjective()
    cols = set()
    if isinstance(q, rz.QuadExpr):
        for k in range(q.size()):
            cols.add(q.getVar1(k).index)
            cols.add(q.getVar2(k).index)
    facts["qcols"] = len(cols)
    if engine == "conic":
        z = m.addVar(lb=0.0, ub=0.0)
        m.addConstr(z * z <= 1.0)
    m.Params.TimeLimit = limit
    t0 = time.perf_counter()
    m.optimize()
    seconds = time.perf_counter() - t0
    names = {getattr(QLX, k): k for k in ("OPTIMAL", "TIME_LIMIT", "NUMERIC", "SUBOPTIMAL", "INFEASIBLE",
                                          "UNBOUNDED", "INF_OR_UNBD", "ITERATION_LIMIT", "INTERRUPTED")}
    facts.update(status=names.get(m.Status, str(m.Status)), obj=m.ObjVal if m.SolCount else None,
                 seconds=seconds)
    print(json.dumps(facts))


def run(path, engine, limit):
    env = dict(os.environ)
    if engine == "highs":
        env["RAZIDEZU_QOCO_LIBRARY"] = ""
    cmd = [sys.executable, __file__, path, "--child", engine, "--limit", str(limit)]
    try:
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=limit + 120, env=env)
    except subprocess.TimeoutExpired:
        return {"status": "KILLED", "obj": None, "seconds": limit + 120}
    for line in reversed(out.stdout.splitlines()):
        if line.startswith("{"):
            return json.loads(line)
    return {"status": "ERROR", "obj": None, "seconds": 0.0}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("folder")
    ap.add_argument("--limit", type=float, default=20.0)
    ap.add_argument("--only", default="")
    ap.add_argument("--min-free", type=int, default=0)
    ap.add_argument("--max-vars", type=int, default=10000)
    ap.add_argument("--child", default="")
    args = ap.parse_args()
    if args.child:
        child(args.folder, args.child, args.limit)
        return
    table = published(args.folder)
    only = {n.upper() for n in args.only.split(",") if n}
    print("%-10s %6s %6s %6s %6s %8s  %-10s %8s %7s  %-10s %8s %7s" %
          ("name", "rows", "eq", "cols", "qcols", "qnz", "HiGHS", "s", "overrun", "conic", "s", "overrun"))
    for f in sorted(os.listdir(args.folder)):
        name = f.upper().split(".")[0]
        if name not in table or (only and name not in only):
            continue
        rows, cols, opt = table[name]
        if cols > args.max_vars or cols - rows < args.min_free:
            continue
        line = "%-10s %6d " % (name, rows)
        res = {e: run(os.path.join(args.folder, f), e, args.limit) for e in ("highs", "conic")}
        h = res["highs"]
        line += "%6s %6d %6s %8s  " % (h.get("eq", "?"), cols, h.get("qcols", "?"), h.get("qnz", "?"))
        for e in ("highs", "conic"):
            r = res[e]
            st = r["status"]
            if st == "OPTIMAL" and not matches(r["obj"], opt):
                st = "WRONG"
            line += "%-10s %8.3f %7.2f  " % (st[:10], r["seconds"], max(0.0, r["seconds"] - args.limit))
        print(line, flush=True)


if __name__ == "__main__":
    main()
