"""Rays and Farkas certificates at the edge, a larger run of the test
suite's generator (tests/ray_certificate_models.py): unbounded models with
and without an improving ray (and bounded cousins), and convex QCQPs that
miss, or meet, by a relative gap of 1e-6 to 1e-1. Each answer is known in
closed form; every UnbdRay and FarkasDual/FarkasProof given is checked on
the model's data in exact arithmetic.

Usage: python bench/rays_certificates.py SEED0 SEED1 [--hide-conic] [--strips]
--hide-conic solves on the Ipopt path (RAZIDEZU_QOCO_LIBRARY set empty,
before the library is loaded). --strips runs the strips instead (strip_case:
a line that misses or meets a strip (x1 - x2 - c)^2 <= r of free columns):
a feasible one's OPTIMAL held to its optimum, an infeasible one's
INFEASIBLE counted by its certificate (as the other classes'), its OPTIMAL
told apart by how far X breaks the strip in exact arithmetic (within
FeasibilityTol of max(1, |rhs|), or beyond it: WRONG). Prints every case
that is wrong or lacks what it should have, and the counts."""
import os
import sys
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from seed_runs import parse_seeds, seed_parser  # noqa: E402


def at_optimum(m, best):
    """Whether the model ended OPTIMAL at the known optimal value."""
    from razidezu import QLX

    return m.Status == QLX.OPTIMAL and abs(m.ObjVal - best) <= 1e-5 * max(1.0, abs(best))


def certificate(g, spec, m, where):
    """How an INFEASIBLE's FarkasDual/FarkasProof stand against their
    definition on the model's data: "meets its definition", "BREAKS ITS
    DEFINITION" or "refused" (the last two printed with `where`)."""
    import razidezu as rz

    try:
        y, proof = m.getAttr("FarkasDual", m.getConstrs()), m.FarkasProof
    except rz.QuelixError as e:
        print(f"{where}: {e}")
        return "refused"
    bad = g.farkas_problems(spec, y, proof)
    if bad:
        print(f"{where}: {bad}")
    return "BREAKS ITS DEFINITION" if bad else "meets its definition"


def strips(seeds, env, counts):
    from razidezu import QLX
    import ray_certificate_models as g

    for seed in seeds:
        spec = g.strip_case(seed)
        infeasible = g.infeasible_by_closed_form(spec)
        m = g.build(env, spec)
        m.optimize()
        if not infeasible:
            best = g.strip_optimum(spec)
            ok = at_optimum(m, best)
            counts[f"strip, feasible: {'optimal' if ok else 'status %d' % m.Status}"] += 1
            if not ok:
                print(f"strip seed {seed}: feasible model, status {m.Status}")
            continue
        if m.Status == QLX.INFEASIBLE:
            counts[f"strip, infeasible: INFEASIBLE, certificate {certificate(g, spec, m, f'strip seed {seed}')}"] += 1
            continue
        if m.Status != QLX.OPTIMAL:
            counts[f"strip, infeasible: status {m.Status}"] += 1
            continue
        x = [v.X for v in m.getVars()]
        broken = g.quadratic_break(spec, x)
        within = broken <= m.Params.FeasibilityTol
        counts[f"strip, infeasible: OPTIMAL {'within the tolerance' if within else 'WRONG'}"] += 1
        print(f"strip seed {seed}: OPTIMAL, |X| {max(map(abs, x)):.3g}, X breaks the strip by {broken:.3g}"
              f" of max(1, |rhs|)")


def main():
    ap = seed_parser()
    ap.add_argument("--strips", action="store_true")
    args = parse_seeds(ap)
    import razidezu as rz
    from razidezu import QLX
    import ray_certificate_models as g

    counts = Counter()
    env = rz.Env(params={"OutputFlag": 0})
    if args.strips:
        strips(range(args.seed0, args.seed1), env, counts)
        for key in sorted(counts):
            print(f"{counts[key]:6d}  {key}")
        return
    for seed in range(args.seed0, args.seed1):
        spec = g.unbounded_case(seed)
        m = g.build(env, spec)
        m.optimize()
        kind = spec.kind
        if kind == "bounded":
            ok = at_optimum(m, spec.optimum)
            counts[f"bounded: {'optimal' if ok else 'WRONG'}"] += 1
            if not ok:
                print(f"unbounded-case seed {seed}: bounded model, status {m.Status}")
            continue
        if m.Status != QLX.UNBOUNDED:
            counts[f"{kind}: status {m.Status}"] += 1
            print(f"unbounded-case seed {seed} ({kind}): status {m.Status}")
            continue
        try:
            ray = m.getAttr("UnbdRay", m.getVars())
        except rz.QuelixError as e:
            ray, why = None, str(e)
        if ray is None:
            told = "no direction" in why
            tag = "refused, says none exists" if told else "refused"
            counts[f"{kind}: UNBOUNDED, ray {tag}"] += 1
            if kind == "ray" or not told:
                print(f"unbounded-case seed {seed} ({kind}): {why}")
        else:
            bad = g.ray_problems(spec, ray)
            counts[f"{kind}: UNBOUNDED, ray given, {'BREAKS ITS DEFINITION' if bad else 'meets its definition'}"] += 1
            if bad or kind != "ray":
                print(f"unbounded-case seed {seed} ({kind}): ray {ray}: {bad}")
    for seed in range(args.seed0, args.seed1):
        spec = g.infeasible_case(seed)
        infeasible = g.infeasible_by_closed_form(spec)
        m = g.build(env, spec)
        m.optimize()
        if not infeasible:
            ok = m.Status == QLX.OPTIMAL
            counts[f"feasible: {'optimal' if ok else 'status %d' % m.Status}"] += 1
            if not ok:
                print(f"infeasible-case seed {seed}: feasible model, status {m.Status}")
            continue
        if m.Status != QLX.INFEASIBLE:
            counts[f"infeasible: status {m.Status}"] += 1
            print(f"infeasible-case seed {seed}: status {m.Status}")
            continue
        counts[f"infeasible: certificate {certificate(g, spec, m, f'infeasible-case seed {seed}')}"] += 1
    for key in sorted(counts):
        print(f"{counts[key]:6d}  {key}")


if __name__ == "__main__":
    main()
