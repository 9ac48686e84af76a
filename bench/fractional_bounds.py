"""Integer, binary and semi-integer columns with fractional bounds against
enumeration, a larger run of the generators of tests/test_whole_bounds.py:
random MIPs and MIQPs with one-decimal bounds on three integer columns
(tests/fractional_bound_models.py), and random models with every kind of
row and general constraint whose bounds are moved off the whole values
(tests/genconstr_models.py, `fractional`), under three pairs of
IntFeasTol and FeasibilityTol; each with the conic engine loaded and
hidden. Counts per class: models, of them infeasible by enumeration, and
the wrong answers (OPTIMAL at another value or at a point that breaks the
model, INFEASIBLE where enumeration finds a point, or another status).
Never fails on speed.

    python bench/fractional_bounds.py [--models 1000] [--seed 0]
"""
import argparse
import os
import platform
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
# The tests' helpers first: they load the library with its test entries
# (hide_library's among them), which the module then takes.
from model_helpers import hide_library  # noqa: E402
import fractional_bound_models as F  # noqa: E402
import genconstr_models as G  # noqa: E402

import razidezu as rz  # noqa: E402

TOLERANCES = [(1e-5, 1e-6), (1e-9, 1e-6), (1e-3, 1e-8)]


def mips(env, seeds, quad):
    infeasible, wrong = 0, []
    for seed in seeds:
        fault, want = F.spec_fault(env, F.random_mip(random.Random(seed), quad=quad))
        infeasible += want is None
        if fault:
            wrong.append((seed, fault))
    return infeasible, wrong


def general(env, seeds, quad):
    infeasible, wrong = 0, []
    for seed in seeds:
        rng = random.Random(seed)
        spec = G.fractional(G.random_spec(rng, quad=quad), rng)
        itol, ftol = TOLERANCES[seed % len(TOLERANCES)]
        spec["slack"] = min(itol, ftol)
        infeasible += G.brute_force(spec) is None
        fault = G.spec_fault(env, spec, itol, ftol)
        if fault:
            wrong.append((seed, fault))
    return infeasible, wrong


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--models", type=int, default=1000)
    ap.add_argument("--seed", type=int, default=0)
    a = ap.parse_args()
    seeds = range(a.seed, a.seed + a.models)
    print(f"# razidezu fractional bounds of whole-valued columns; Python {sys.version.split()[0]}, "
          f"{platform.machine()}")
    with rz.Env(params={"OutputFlag": 0}) as env:
        for qoco in (True, False):
            hide_library("qoco", not qoco)
            for name, run, quad in (("MIP", mips, False), ("MIQP", mips, True),
                                    ("general constraints", general, False),
                                    ("general constraints, quadratic", general, True)):
                infeasible, wrong = run(env, seeds, quad)
                print(f"{name} ({'qoco' if qoco else 'qoco hidden'}): {a.models} models, "
                      f"{infeasible} infeasible, {len(wrong)} wrong")
                for seed, fault in wrong[:5]:
                    print(f"  seed {seed}: {fault}")
        hide_library("qoco", False)


if __name__ == "__main__":
    main()
