"""Models whose answer is known in closed form, on data at the edges of double
precision (tests/known_kkt_models.py), over a range of seeds: singular
ellipsoids written out around a far centre ("ellipsoid"), convex QPs ("qp")
and QCQPs ("qcqp") built from their optimality conditions with coefficients
over 1e-8..1e9 and objectives scaled by 1e-6..1e6. Each answer is counted
right (OPTIMAL at the known optimum, relative to the objective's scale,
known_kkt_models.objective_right), wrong (OPTIMAL elsewhere, or INFEASIBLE,
UNBOUNDED or INF_OR_UNBD on a model with an optimum) or short (any other
status: it claims nothing).

Usage: python bench/known_kkt.py SEED0 SEED1 [--classes ellipsoid,qp,qcqp]
       [--hide-conic]
--hide-conic solves on the Ipopt path (RAZIDEZU_QOCO_LIBRARY set empty,
before the library is loaded). Prints every wrong case and the counts per
class. The search after Ipopt is capped at 50 nodes (NodeLimit), as in
the tests."""
import os
import sys
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from seed_runs import parse_seeds, seed_parser  # noqa: E402


def main():
    ap = seed_parser()
    ap.add_argument("--classes", default="ellipsoid,qp,qcqp")
    args = parse_seeds(ap)
    import razidezu as rz
    from razidezu import QLX

    import convex_models as cm
    import known_kkt_models as kk

    make = {"ellipsoid": kk.singular_ellipsoid, "qp": kk.kkt_case,
            "qcqp": lambda seed: kk.kkt_case(seed, quadratic_rows=True)}
    for cls in args.classes.split(","):
        counts = Counter()
        for seed in range(args.seed0, args.seed1):
            case, known = make[cls](seed)
            with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
                cm.build(m, case)
                m.Params.NodeLimit = 50
                m.optimize()
                if m.Status == QLX.OPTIMAL:
                    right, off, room = kk.objective_right(m, case, known)
                    counts["right" if right else "wrong"] += 1
                    if not right:
                        print(f"{cls} {seed}: OPTIMAL {m.ObjVal:.10g}, the optimum is {known.obj:.10g} "
                              f"(off by {off:.3g}, {room:.3g} allowed)")
                elif m.Status in (QLX.INFEASIBLE, QLX.UNBOUNDED, QLX.INF_OR_UNBD):
                    counts["wrong"] += 1
                    print(f"{cls} {seed}: status {m.Status}, the optimum is {known.obj:.10g}")
                else:
                    counts["short"] += 1
        print(f"{cls}: {counts['right']} right, {counts['wrong']} wrong, {counts['short']} short of a proof"
              f" ({'qoco hidden' if args.hide_conic else 'qoco loaded'})", flush=True)


if __name__ == "__main__":
    sys.exit(main())
