"""BarIterLimit over a run's tries, certificate searches and hand-ons: every
limit from 0 to one past the full run's count on tests/convex_models.py's
cases whose runs spend their barrier iterations in several places (the
powers-of-ten scaled case of seed 53, which the conic engine solves in
several tries; the same at BarQCPConvTol 0, which the conic engine hands
on to Ipopt; the infeasible case of seed 0, whose proof takes phase 1's
iterations too). For each: the full run's status and count, how many
limits the run's BarIterCount went past and by how much at most, the
statuses other than ITERATION_LIMIT and the full run's, and the first
limit (with its count) that gives the full run's answer.

Usage: python bench/bar_iter_limit.py [--hide-conic]
--hide-conic solves on the Ipopt path (RAZIDEZU_QOCO_LIBRARY set empty,
before the library is loaded)."""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--hide-conic", action="store_true")
    if ap.parse_args().hide_conic:
        os.environ["RAZIDEZU_QOCO_LIBRARY"] = ""
    import razidezu as rz
    from razidezu import QLX
    import convex_models as cm

    with rz.Env(params={"OutputFlag": 0}) as env:
        for kind, (cls, seed, params) in cm.BUDGET_CASES.items():
            case = cm.random_case(seed, cls)
            want = cm.reference(case).status

            def solve(limit=None):
                more = {} if limit is None else {"BarIterLimit": limit}
                with cm.solved(env, case, {**params, **more}) as m:
                    return m.Status, m.BarIterCount

            status, full = solve()
            over, most, other, first = 0, 0, {}, None
            for limit in range(full + 2):
                got, count = solve(limit)
                if count > limit:
                    over, most = over + 1, max(most, count - limit)
                if got not in (QLX.ITERATION_LIMIT, want):
                    other[got] = other.get(got, 0) + 1
                if got == want and first is None:
                    first = (limit, count)
            print(f"{kind}: full run status {status}, {full} iterations; limits 0..{full + 1}: "
                  f"past the limit at {over} (by {most} at most), other statuses {other}, "
                  f"first status {want} at limit {first[0] if first else None} "
                  f"({first[1] if first else None} iterations)", flush=True)


if __name__ == "__main__":
    main()
