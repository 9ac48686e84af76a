"""Nearly infeasible convex QCQPs and their certificates: each seed builds
an ellipsoid (with, at random, a second one around it), bounds, and a
linear row that misses the ellipsoid by 1e-5 to 1e-1 (log-uniform), so
that the model is infeasible by a margin from below the feasibility
tolerance's scale to far above it. Each is solved with InfUnbdInfo 1 and
counted by its status and, where INFEASIBLE, whether FarkasDual and
FarkasProof are given and meet their definition on the model's data. The
models and the check are tests/near_infeasible_models.py's.

Usage: python bench/infeasible_qcp.py SEED0 SEED1 [--hide-conic]
--hide-conic solves on the Ipopt path (RAZIDEZU_QOCO_LIBRARY set empty,
before the library is loaded). Prints each case that is not INFEASIBLE
with a certificate, and the counts."""
import os
import sys
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from seed_runs import parse_seeds, seed_parser  # noqa: E402


def main():
    args = parse_seeds(seed_parser())
    import razidezu as rz
    from razidezu import QLX

    import near_infeasible_models as nim

    counts = Counter()
    env = rz.Env(params={"OutputFlag": 0})
    for seed in range(args.seed0, args.seed1):
        m, data = nim.build(rz, env, seed)
        m.optimize()
        certified = None
        if m.Status == QLX.INFEASIBLE:
            try:
                bad = nim.certificate_problems(data, m.getAttr("FarkasDual", m.getConstrs()), m.FarkasProof)
            except rz.QuelixError as e:
                bad = [str(e)]
            certified = not bad
        counts[(m.Status, certified)] += 1
        if not certified:
            print(f"seed {seed}: status {m.Status}" + ("" if certified is None else ", no certificate: " + "; ".join(bad)))
    for (status, certified), k in sorted(counts.items(), key=lambda kv: -kv[1]):
        what = "INFEASIBLE with a certificate" if certified else (
            "INFEASIBLE without one" if certified is False else f"status {status}")
        print(f"{k:5d}  {what}")


if __name__ == "__main__":
    sys.exit(main())
