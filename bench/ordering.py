"""Fill-reducing orders side by side: the library's order
(lib/src/solve/linalg/order.cpp, SuiteSparse's AMD) against the `amd_order`
that the qoco wheel's extension exports, or, with --against LIB, against
the order of another build of the library (LIB: a tests' build,
libdivozovuz100_tests.so, or any library exporting qlx_test_amd_order and
qlx_test_factor_entries, such as an earlier commit's), on the KKT patterns
[P, A'; A, I] of the Maros-Meszaros QPs (a folder of QPS files, read by
razidezu), of the tests' model files (tests/data/models, or --models) and
of the bench families (structured.py's QPs and cone programs, conic.py's
cone programs as clarabel gets them: [P, G'; G, I]).

For each pattern: L's entries below the diagonal in each order (one
symbolic count, the library's, for both), and each order's CPU time on
the calling thread (best of --repeat, through ctypes: the same call
overhead for both). Both orders are called in one process, one after
the other, on the same arrays.

Usage: python bench/ordering.py QPS_FOLDER [--models DIR] [--repeat 3] [--only NAME] [--against LIB]
(QPS_FOLDER: the Maros-Meszaros set's QPS files.)
Prints a table; --markdown prints it as a markdown table
(bench/RESULTS-history.md keeps the runs)."""
import argparse
import ctypes
import itertools
import os
import sys
import time

import numpy as np
import scipy.sparse as sp

import qoco
import razidezu as rz

sys.path.insert(0, os.path.dirname(__file__))
import conic  # noqa: E402
import structured  # noqa: E402

INT_P = ctypes.POINTER(ctypes.c_int)
DBL_P = ctypes.POINTER(ctypes.c_double)


def library():
    lib = ctypes.CDLL(rz_library_path())
    lib.qlx_test_amd_order.restype = ctypes.c_int
    lib.qlx_test_amd_order.argtypes = [ctypes.c_int, INT_P, INT_P, INT_P, DBL_P]
    lib.qlx_test_factor_entries.restype = ctypes.c_double
    lib.qlx_test_factor_entries.argtypes = [ctypes.c_int, INT_P, INT_P, INT_P]
    return lib


def rz_library_path():
    """The tests' build of the library the imported module loaded, installed
    beside it (an editable build keeps both in its build folder): the one
    with the entries used here, which keep no state of their own."""
    with open("/proc/self/maps") as f:
        for line in f:
            if "libdivozovuz100" in line and line.rstrip().endswith(".so"):
                return os.path.join(os.path.dirname(line.split()[-1]), "libdivozovuz100_tests.so")
    raise SystemExit("razidezu's library is not loaded")


def qoco_amd():
    """qoco's amd_order as f(n, p, i, perm), true where it ordered."""
    folder = os.path.dirname(qoco.__file__)
    ext = [f for f in os.listdir(folder) if f.startswith("qoco_ext") and f.endswith(".so")][0]
    fn = ctypes.CDLL(os.path.join(folder, ext)).amd_order
    fn.restype = ctypes.c_int
    fn.argtypes = [ctypes.c_int, INT_P, INT_P, INT_P, DBL_P, DBL_P]
    info = np.zeros(20)
    return lambda n, p, i, perm: fn(n, p, i, perm, None, ptr(info, DBL_P)) in (0, 1)


def other_build(path):
    """The order of another build of the library at path, as qoco_amd."""
    fn = ctypes.CDLL(os.path.abspath(path)).qlx_test_amd_order
    fn.restype = ctypes.c_int
    fn.argtypes = [ctypes.c_int, INT_P, INT_P, INT_P, DBL_P]
    stats = np.zeros(2)
    return lambda n, p, i, perm: fn(n, p, i, perm, ptr(stats, DBL_P)) == 0


def kkt(P, A):
    """The upper triangle of [P + I, A'; A, I] (the diagonal whole), by columns."""
    n, m = A.shape[1], A.shape[0]
    P = sp.csc_matrix((n, n)) if P is None else sp.csc_matrix(P)
    pattern = sp.bmat([[abs(P) + sp.identity(n), None], [abs(sp.csr_matrix(A)), sp.identity(m)]], format="csc")
    pattern = sp.triu(pattern + pattern.T).tocsc()
    pattern.sort_indices()
    return pattern


def file_patterns(folder, only, group, endings):
    """The KKT pattern of each model file in folder whose name ends with one
    of endings (upper case)."""
    env = rz.Env(params={"OutputFlag": 0})
    for f in sorted(os.listdir(folder)):
        if not f.upper().endswith(endings) or (only and only.upper() not in f.upper()):
            continue
        m = rz.read(os.path.join(folder, f), env=env)
        n = m.NumVars
        obj = m.getObjective()
        rows, cols = [], []
        for k in range(obj.size() if hasattr(obj, "getVar1") else 0):  # a linear objective has no P
            rows.append(obj.getVar1(k).index), cols.append(obj.getVar2(k).index)
        P = sp.csc_matrix((np.ones(len(rows)), (rows, cols)), shape=(n, n))
        A = m.getA() if m.NumConstrs else sp.csr_matrix((0, n))
        yield group, f.split(".")[0], kkt(P, A)
        m.dispose()


def family_patterns(only):
    cases = []
    for n in (2000, 8000):
        cases.append(("tridiagonal", n, lambda n=n: structured.qp_clarabel(structured.tridiagonal_qp(n))))
        cases.append(("sparse QP", n, lambda n=n: structured.qp_clarabel(structured.sparse_qp(n))))
    for kind in (1, 2, 3):
        cases.append((f"CVXQP{kind}", 10000, lambda kind=kind: structured.qp_clarabel(structured.cvxqp(kind, 10000))))
    cases.append(("chain", 10000, lambda: structured.qp_clarabel(structured.chain_qp(10000))))
    for k, kind in ((3, "banded"), (10, "random")):
        cases.append((f"QCQP {kind}", 2000, lambda k=k, kind=kind: structured.qcqp_clarabel(2000, k, kind)))
    cases.append(("balls", 4000, lambda: structured.balls_clarabel(4000, 100)))
    cases.append(("balls banded", 4000, lambda: structured.balls_clarabel(4000, 100, banded=True)))
    env = rz.Env(params={"OutputFlag": 0})
    for name, fn in (("ellipsoids", lambda m: conic.ellipsoids(m, n=200, k=20)),
                     ("sparse ellipsoids", lambda m: conic.sparse_ellipsoids(m)),
                     ("factor portfolio", lambda m: conic.factor_portfolio(m))):
        cases.append((name, "", lambda fn=fn: fn(rz.Model(env=env))))
    for family, size, make in cases:
        if only and only.lower() not in family.lower():
            continue
        data = make()
        P, G = data[0], sp.csr_matrix(data[2])
        yield family, str(size), kkt(P, G)


def arrays(pattern):
    p = np.ascontiguousarray(pattern.indptr, dtype=np.int32)
    i = np.ascontiguousarray(pattern.indices, dtype=np.int32)
    return p, i


def ptr(a, kind):
    return a.ctypes.data_as(kind)


def measure(lib, theirs, pattern, repeat):
    n = pattern.shape[0]
    p, i = arrays(pattern)
    mine, other = np.zeros(n, dtype=np.int32), np.zeros(n, dtype=np.int32)
    stats = np.zeros(2)
    t_mine = t_other = float("inf")
    for _ in range(repeat):
        t0 = time.thread_time()
        rc = lib.qlx_test_amd_order(n, ptr(p, INT_P), ptr(i, INT_P), ptr(mine, INT_P), ptr(stats, DBL_P))
        t_mine = min(t_mine, time.thread_time() - t0)
        assert rc == 0
        t0 = time.thread_time()
        ok = theirs(n, ptr(p, INT_P), ptr(i, INT_P), ptr(other, INT_P))
        t_other = min(t_other, time.thread_time() - t0)
        assert ok
    fill_mine = lib.qlx_test_factor_entries(n, ptr(p, INT_P), ptr(i, INT_P), ptr(mine, INT_P))
    fill_other = lib.qlx_test_factor_entries(n, ptr(p, INT_P), ptr(i, INT_P), ptr(other, INT_P))
    return n, pattern.nnz, fill_mine, fill_other, t_mine, t_other


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("folder", help="the Maros-Meszaros set's QPS files")
    ap.add_argument("--models", default=os.path.join(os.path.dirname(__file__), "..", "tests", "data", "models"),
                    help="a folder of the tests' model files (MPS, LP)")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--only", default="")
    ap.add_argument("--markdown", action="store_true")
    ap.add_argument("--against", default="", help="another build of the library to compare with, in qoco's place")
    args = ap.parse_args()
    lib = library()
    theirs = other_build(args.against) if args.against else qoco_amd()
    other = "other" if args.against else "qoco"
    head = ("set", "case", "nodes", "entries", "L ours", f"L {other}", "ratio", "ms ours", f"ms {other}")
    fmt = "{:<18} {:<10} {:>8} {:>9} {:>12} {:>12} {:>6} {:>8} {:>8}"
    if args.markdown:
        print("| " + " | ".join(head) + " |")
        print("|" + "---|" * len(head))
    else:
        print(fmt.format(*head))
    totals = {}
    worst = []
    models = file_patterns(args.models, args.only, "tests", (".MPS", ".LP", ".QPS", ".MPS.GZ", ".LP.GZ"))
    for group, name, pattern in itertools.chain(file_patterns(args.folder, args.only, "MM", (".QPS", ".QPS.GZ")),
                                                models, family_patterns(args.only)):
        n, nnz, fm, fo, tm, to = measure(lib, theirs, pattern, args.repeat)
        key = {"MM": "Maros-Meszaros", "tests": "tests' models"}.get(group, "families")
        t = totals.setdefault(key, [0.0, 0.0, 0.0, 0.0, 0])
        for k, v in enumerate((fm, fo, tm, to, 1)):
            t[k] += v
        ratio = fm / fo if fo > 0 else 1.0
        worst.append((ratio, group, name))
        row = (group if group != "MM" else "MM", name, n, nnz, f"{fm:.0f}", f"{fo:.0f}", f"{ratio:.3f}",
               f"{1e3 * tm:.2f}", f"{1e3 * to:.2f}")
        if not args.markdown or group != "MM":
            print(("| " + " | ".join(map(str, row)) + " |") if args.markdown else fmt.format(*row), flush=True)
    print()
    for key, (fm, fo, tm, to, count) in totals.items():
        print(f"{key}: {count} patterns, L ours/{other} {fm / fo:.4f} ({fm:.4g} / {fo:.4g}), "
              f"time ours/{other} {tm / to:.3f} ({1e3 * tm:.1f} ms / {1e3 * to:.1f} ms)")
    worst.sort(reverse=True)
    print("largest ratios:", ", ".join(f"{g}:{n} {r:.3f}" for r, g, n in worst[:6]))
    print("smallest ratios:", ", ".join(f"{g}:{n} {r:.3f}" for r, g, n in worst[-6:]))


if __name__ == "__main__":
    main()
