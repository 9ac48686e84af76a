"""Multi-objective runs with limits on their passes' own environments
(getMultiobjEnv(n)), on seeded random models: binary columns under a few
knapsack rows, two or three objectives at distinct priorities (objective 0
with a quadratic term on some seeds, which sends the model to SCIP). Each
pass's environment gets no limit, SolutionLimit 1, NodeLimit 0 or 1, or an
IterationLimit of a few; the lexicographic optimum is found by enumeration.
A run may end OPTIMAL only with every objective at that optimum; any other
status must be a limit, and the point it gives must meet the rows, with
ObjNVal the objectives' values there.

Usage: python bench/multiobj_limits.py SEED0 SEED1 [--hide-conic]
Prints every wrong answer and the counts."""
import os
import sys
from collections import Counter
from itertools import product

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from seed_runs import parse_seeds, seed_parser  # noqa: E402

import numpy as np  # noqa: E402

LIMITS = [None, ("SolutionLimit", 1), ("NodeLimit", 0), ("NodeLimit", 1), ("IterationLimit", 3),
          ("IterationLimit", 20)]


def case(seed):
    rng = np.random.default_rng([seed, 931])
    n = int(rng.integers(8, 13))
    k = int(rng.integers(1, 4))
    rows = [(rng.integers(1, 30, n).tolist(), int(rng.integers(20, 15 * n))) for _ in range(k)]
    nobj = int(rng.integers(2, 4))
    objs = [rng.integers(-5, 40, n).tolist() for _ in range(nobj)]
    quadratic = bool(rng.random() < 0.3)
    limits = [LIMITS[int(rng.integers(0, len(LIMITS)))] for _ in range(nobj)]
    return dict(n=n, rows=rows, objs=objs, quadratic=quadratic, limits=limits)


def objective(c, o, x):
    v = sum(a * b for a, b in zip(c["objs"][o], x))
    if o == 0 and c["quadratic"]:
        v -= (x[0] - x[1]) ** 2
    return v


def lexicographic(c):
    """The objectives' values at the lexicographic maximum (objective 0
    first), by enumeration."""
    points = [x for x in product((0, 1), repeat=c["n"])
              if all(sum(a * b for a, b in zip(w, x)) <= cap for w, cap in c["rows"])]
    values = []
    for o in range(len(c["objs"])):
        best = max(objective(c, o, x) for x in points)
        values.append(best)
        points = [x for x in points if objective(c, o, x) == best]
    return values


def main():
    args = parse_seeds(seed_parser())
    import razidezu as rz
    from razidezu import QLX

    limit_status = {QLX.SOLUTION_LIMIT, QLX.NODE_LIMIT, QLX.ITERATION_LIMIT}
    env = rz.Env(params={"OutputFlag": 0})
    counts = Counter()
    for seed in range(args.seed0, args.seed1):
        c = case(seed)
        best = lexicographic(c)
        with rz.Model(env=env) as m:
            x = m.addVars(c["n"], vtype=QLX.BINARY)
            for w, cap in c["rows"]:
                m.addConstr(rz.quicksum(w[j] * x[j] for j in range(c["n"])) <= cap)
            m.ModelSense = QLX.MAXIMIZE
            nobj = len(c["objs"])
            for o in range(nobj):
                e = rz.quicksum(c["objs"][o][j] * x[j] for j in range(c["n"]))
                if o == 0 and c["quadratic"]:
                    m.setObjective(e - (x[0] - x[1]) * (x[0] - x[1]))
                    m.Params.ObjNumber = 0
                    m.ObjNPriority, m.ObjNAbsTol, m.ObjNRelTol = nobj, 0, 0
                else:
                    m.setObjectiveN(e, o, priority=nobj - o, abstol=0, reltol=0)
            for p, lim in enumerate(c["limits"]):
                if lim:
                    m.getMultiobjEnv(p).setParam(*lim)
            m.optimize()
            status, wrong = m.Status, []
            if m.SolCount:
                xs = [round(v.X) for v in m.getVars()]
                if not all(sum(a * b for a, b in zip(w, xs)) <= cap for w, cap in c["rows"]):
                    wrong.append("X breaks a row")
                got = []
                for o in range(nobj):
                    m.Params.ObjNumber = o
                    got.append(m.ObjNVal)
                if any(abs(g - objective(c, o, xs)) > 1e-6 for o, g in enumerate(got)):
                    wrong.append(f"ObjNVal {got} not the objectives at X")
            if status == QLX.OPTIMAL:
                if not m.SolCount or any(abs(g - b) > 1e-6 for g, b in zip(got, best)):
                    wrong.append(f"OPTIMAL at {got if m.SolCount else None}, optimum {best}")
            elif status not in limit_status:
                wrong.append(f"status {status}")
            elif not any(c["limits"]):
                wrong.append(f"limit status {status} without a limit")
            engine = "SCIP" if c["quadratic"] else "HiGHS"
            limited = "with pass limits" if any(c["limits"]) else "without"
            counts[f"{engine}, {limited}: status {status}{', WRONG' if wrong else ''}"] += 1
            if wrong:
                print(f"seed {seed} ({engine}, limits {c['limits']}): {wrong}")
    for key in sorted(counts):
        print(f"{counts[key]:6d}  {key}")


if __name__ == "__main__":
    main()
