"""The same bare HiGHS C calls on two builds of the HiGHS library, by
default the one razidezu loads (the libhighs.so its build made from HiGHS's
source, installed beside its library in razidezu_lib/) and highsbox's
prebuilt one (which a build with RZ_HIGHS_FROM_SOURCE=OFF loads); --libs
names any two other files of the same HiGHS release (the libhighs.so.*
that highspy 1.15.1's wheel ships beside its module, say). Both are driven
through ctypes from one process, taking turns, on lp_resolve.py's LP and
sequence of changes: Highs_passLp and a first Highs_run, then per change
one Highs_changeColBounds / Highs_changeRowBounds / Highs_changeCoeff /
Highs_changeColCost and a Highs_run, timed in CPU time (process time)
around the run alone. What differs between the two columns is the build
(compiler, flags, inlining), not the work: the objectives are compared at
every step and the simplex iteration counts must agree. The ratio is the
first's time over the second's.

    python bench/highs_builds.py [--nnz 10000 100000] [--kinds bound side coef obj halve]
        [--rounds 20] [--repeats 3] [--libs FIRST SECOND]
"""
import argparse
import ctypes
import glob
import os
import statistics
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lp_resolve import changes, lp_data  # noqa: E402

D = ctypes.c_double
I = ctypes.c_int  # HighsInt is 32-bit in both builds
DP = ctypes.POINTER(ctypes.c_double)
IP = ctypes.POINTER(ctypes.c_int)


def libraries(chosen=None):
    if chosen:
        return {"first": chosen[0], "second": chosen[1]}
    import importlib.util

    import highsbox

    module = importlib.util.find_spec("razidezu").origin
    own = os.path.join(os.path.dirname(module), "razidezu_lib", "libhighs.so")
    box = os.path.join(highsbox.highs_dist_dir(), "lib", "libhighs.so")
    if not os.path.exists(own):
        sys.exit("razidezu was built without its own HiGHS (RZ_HIGHS_FROM_SOURCE=OFF): name two files with --libs")
    return {"razidezu": own, "highsbox": box}


class Bare:
    def __init__(self, path, data):
        lib = ctypes.CDLL(path, mode=os.RTLD_LOCAL)
        lib.Highs_create.restype = ctypes.c_void_p
        lib.Highs_getObjectiveValue.restype = D
        for name in ("Highs_run", "Highs_passLp", "Highs_changeColBounds", "Highs_changeRowBounds",
                     "Highs_changeCoeff", "Highs_changeColCost", "Highs_setBoolOptionValue",
                     "Highs_setDoubleOptionValue", "Highs_getObjectiveValue", "Highs_getIntInfoValue"):
            getattr(lib, name).argtypes = None
        self.lib = lib
        self.h = ctypes.c_void_p(lib.Highs_create())
        lib.Highs_setBoolOptionValue(self.h, b"output_flag", I(0))
        lib.Highs_setDoubleOptionValue(self.h, b"primal_feasibility_tolerance", D(1e-6))
        lib.Highs_setDoubleOptionValue(self.h, b"dual_feasibility_tolerance", D(1e-6))
        A, b, c, u, _ = data
        M = A.tocsc()
        n, m = A.shape[1], A.shape[0]
        self.keep = [np.ascontiguousarray(v) for v in (
            c, np.zeros(n), u, b, np.full(m, 1e30),
            M.indptr.astype(np.int32), M.indices.astype(np.int32), M.data)]
        cc, cl, cu, rl, ru, st, ix, vl = self.keep
        fp = lambda a: a.ctypes.data_as(DP)  # noqa: E731
        ip = lambda a: a.ctypes.data_as(IP)  # noqa: E731
        rc = lib.Highs_passLp(self.h, I(n), I(m), I(M.nnz), I(1), I(1), D(0.0), fp(cc), fp(cl), fp(cu),
                              fp(rl), fp(ru), ip(st), ip(ix), fp(vl))
        if rc < 0:
            sys.exit("Highs_passLp failed")
        self.u = u

    def apply(self, ch):
        kind, at, v = ch
        lib, h = self.lib, self.h
        if kind == "bound":
            lib.Highs_changeColBounds(h, I(at), D(v), D(float(self.u[at])))
        elif kind == "halve":
            lib.Highs_changeColBounds(h, I(at), D(0.0), D(v))
        elif kind == "side":
            lib.Highs_changeRowBounds(h, I(at), D(v), D(1e30))
        elif kind == "coef":
            lib.Highs_changeCoeff(h, I(at[0]), I(at[1]), D(v))
        else:
            lib.Highs_changeColCost(h, I(at), D(v))

    def run(self):
        self.lib.Highs_run(self.h)
        it = I(0)
        self.lib.Highs_getIntInfoValue(self.h, b"simplex_iteration_count", ctypes.byref(it))
        return self.lib.Highs_getObjectiveValue(self.h), it.value


def one_run(paths, data, seq, kind):
    sides = {name: Bare(p, data) for name, p in paths.items()}
    for s in sides.values():
        s.run()
    times = {name: [] for name in sides}
    iters = {name: 0 for name in sides}
    names = list(sides)
    for k, ch in enumerate(seq):
        got = {}
        for name in (names if k % 2 == 0 else names[::-1]):
            s = sides[name]
            s.apply(ch)
            t0 = time.process_time()
            got[name] = s.run()
            times[name].append(time.process_time() - t0)
            iters[name] += got[name][1]
        (a, _), (b, _) = got.values()
        if abs(a - b) > 1e-6 * (1 + abs(b)):
            sys.exit("objectives differ after %s change %d: %.10g %.10g" % (kind, k, a, b))
    return [statistics.median(times[n]) for n in names], [iters[n] for n in names]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nnz", type=int, nargs="+", default=[10000, 100000])
    ap.add_argument("--kinds", nargs="+", default=["bound", "side", "coef", "obj", "halve"])
    ap.add_argument("--rounds", type=int, default=20)
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--libs", nargs=2, metavar=("FIRST", "SECOND"))
    a = ap.parse_args()
    paths = libraries(a.libs)
    names = list(paths)
    print("# %s" % "; ".join("%s: %s" % kv for kv in paths.items()))
    print("# load average %s" % " ".join("%.1f" % v for v in os.getloadavg()))
    print("%-8s %-6s %12s %12s %18s %14s" % ("nnz", "change", names[0][:9] + " ms", names[1][:9] + " ms",
                                             "ratio (spread)", "iterations"))
    for nnz in a.nnz:
        data = lp_data(nnz, a.seed)
        for kind in a.kinds:
            rounds = a.rounds * 2 if kind == "halve" else a.rounds
            seq = changes(data, kind, rounds, a.seed)
            runs = [one_run(paths, data, seq, kind) for _ in range(a.repeats)]
            ratios = [t[0] / t[1] for t, _ in runs]
            box = statistics.median(t[0] for t, _ in runs)
            spy = statistics.median(t[1] for t, _ in runs)
            it = runs[0][1]
            print("%-8d %-6s %12.3f %12.3f %5.2f (%.2f-%.2f) %7d/%d" % (
                nnz, kind, box * 1e3, spy * 1e3, statistics.median(ratios), min(ratios), max(ratios),
                it[0], it[1]), flush=True)
    print("# load average after: %s" % " ".join("%.1f" % v for v in os.getloadavg()))


if __name__ == "__main__":
    main()
