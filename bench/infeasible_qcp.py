"""Nearly infeasible convex QCQPs and their certificates: each seed builds
an ellipsoid (with, at random, a second one around it), bounds, and a
linear row that misses the ellipsoid by 1e-5 to 1e-1 (log-uniform), so
that the model is infeasible by a margin from below the feasibility
tolerance's scale to far above it. Each is solved with InfUnbdInfo 1 and
counted by its status and, where INFEASIBLE, whether FarkasDual and
FarkasProof are given with a positive proof.

Usage: python bench/infeasible_qcp.py SEED0 SEED1 [--hide-conic]
--hide-conic solves on the Ipopt path (RAZIDEZU_QOCO_LIBRARY set empty,
before the library is loaded). Prints each case that is not INFEASIBLE
with a certificate, and the counts."""
import os
import sys
from collections import Counter

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from seed_runs import parse_seeds, seed_parser  # noqa: E402


def build(rz, seed):
    rng = np.random.default_rng(seed)
    n = int(rng.integers(2, 7))
    m = rz.Model()
    m.Params.OutputFlag = 0
    m.Params.InfUnbdInfo = 1
    lb = np.where(rng.random(n) < 0.5, -rng.uniform(1, 5, n), -np.inf)
    ub = np.where(rng.random(n) < 0.5, rng.uniform(1, 5, n), np.inf)
    x = m.addMVar(n, lb=lb, ub=ub)
    c = rng.normal(size=n) * 0.3
    L = rng.normal(size=(n, n))
    Q = L @ L.T / n + 0.1 * np.eye(n)
    m.addConstr((x - c) @ Q @ (x - c) <= 1.0)
    for _ in range(int(rng.integers(0, 2))):
        L2 = rng.normal(size=(n, n))
        m.addConstr((x - c) @ (L2 @ L2.T / n + 0.1 * np.eye(n)) @ (x - c) <= 4.0)
    a = rng.normal(size=n)
    top = a @ c + np.sqrt(a @ np.linalg.solve(Q, a))  # max of a'x over the first ellipsoid
    m.addConstr(a @ x >= top + 10.0 ** rng.uniform(-5, -1))
    m.setObjective(rng.normal(size=n) @ x)
    return m


def main():
    args = parse_seeds(seed_parser())
    import razidezu as rz
    from razidezu import QLX

    counts = Counter()
    for seed in range(args.seed0, args.seed1):
        m = build(rz, seed)
        m.optimize()
        certified = None
        if m.Status == QLX.INFEASIBLE:
            try:
                m.getAttr("FarkasDual", m.getConstrs())
                certified = m.FarkasProof > 0
            except rz.QuelixError:
                certified = False
        counts[(m.Status, certified)] += 1
        if not certified:
            print(f"seed {seed}: status {m.Status}" + ("" if certified is None else ", no certificate"))
    for (status, certified), k in sorted(counts.items(), key=lambda kv: -kv[1]):
        what = "INFEASIBLE with a certificate" if certified else (
            "INFEASIBLE without one" if certified is False else f"status {status}")
        print(f"{k:5d}  {what}")


if __name__ == "__main__":
    sys.exit(main())
