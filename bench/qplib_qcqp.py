"""QPLIB's continuous QCQPs kept as GAMS scalar files (QPLIB_<id>.gms with
QPLIB_<id>.prop beside them, read by bench/qplib_gms.py), each solved with
qoco seen and hidden, round after round: the status, the objective and its
relative difference from the library's value, the engine whose answer the
results hold, barrier iterations, and the best and median seconds of
Model.optimize() over the rounds, with the process's CPU seconds (user +
sys) of the best round. With --clarabel, clarabel solves the same data
(each quadratic row x'Qx + a'x <= r as the rotated cone
||(2 L x, w - 1)|| <= w + 1, w = r - a'x, Q = L'L) in the same rounds:
its status, objective, wall and CPU seconds. With --qoco-package, the
qoco Python package (its own factorisation, default settings) solves it
the same way, a row x'Qx <= r without a linear part (r > 0) as the cone
||L x|| <= sqrt(r) divided by L's largest entry, three entries for a
disk: the method apart from this library's engine. --unscaled-cones
leaves that cone undivided. Never fails on speed.

    python bench/qplib_qcqp.py FOLDER [--ids 2784,3088] [--rounds 3] [--clarabel] [--qoco-package] [--seen-only]
"""
import argparse
import os
import platform
import resource
import statistics
import sys
import time

import numpy as np
import scipy.sparse as sp

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
import qplib_gms  # noqa: E402
from model_helpers import engine_ran, hide_library  # noqa: E402

import razidezu as rz  # noqa: E402

INF = float("inf")
STATUS = {getattr(rz.QLX, k): k for k in ("OPTIMAL", "INFEASIBLE", "TIME_LIMIT", "NUMERIC", "SUBOPTIMAL")}


def cpu_seconds():
    u = resource.getrusage(resource.RUSAGE_SELF)
    return u.ru_utime + u.ru_stime


def solve(env, path):
    m = qplib_gms.model(path, env)
    t, c = time.perf_counter(), cpu_seconds()
    m.optimize()
    took, cpu = time.perf_counter() - t, cpu_seconds() - c
    obj = m.ObjVal if m.SolCount else None
    out = (STATUS.get(m.Status, str(m.Status)), obj, engine_ran(m), m.BarIterCount, took, cpu)
    m.dispose()
    return out


def row_factor(A, i, Q, lo, hi, n):
    """Quadratic row i oriented to a'x + x'Qx <= r, with Q = L'L: (a, L
    over all n columns, r)."""
    a = A.getrow(i)
    if hi[i] < INF and lo[i] == -INF:
        sign, r = 1.0, hi[i]
    elif lo[i] > -INF and hi[i] == INF:
        sign, r = -1.0, -lo[i]
    else:
        raise ValueError("row %d: a quadratic equality or range" % i)
    Q = sign * sp.csr_matrix(Q)
    Q = 0.5 * (Q + Q.T)
    support = np.unique(Q.nonzero()[0])
    w, V = np.linalg.eigh(Q[support][:, support].toarray())
    if w.min() < -1e-9 * max(1.0, abs(w).max()):
        raise ValueError("row %d is not convex" % i)
    keep = w > 1e-12 * max(1.0, w.max())
    L = np.sqrt(w[keep])[:, None] * V[:, keep].T  # Q = L'L on the support
    Lfull = sp.csr_matrix((L.ravel(), (np.repeat(np.arange(L.shape[0]), len(support)),
                                        np.tile(support, L.shape[0]))), shape=(L.shape[0], n))
    return sign * a, Lfull, r


def clarabel_data(path):
    """The instance as clarabel's min 1/2 x'Px + c'x, b - A x in cones."""
    import clarabel
    P, c, A, lo, hi, lb, ub, constant, sense, quad = qplib_gms.read_qcqp(path)
    n = len(c)
    A = sp.csr_matrix(A)
    isq = {i for i, _ in quad}
    lin = np.array([i for i in range(A.shape[0]) if i not in isq], dtype=int)
    I = sp.identity(n, format="csr")
    blocks, rhs, cones = [], [], []

    def rows(M, l, h):
        eq = l == h
        if eq.any():
            blocks.append(M[eq]), rhs.append(h[eq]), cones.append(clarabel.ZeroConeT(int(eq.sum())))
        up, dn = ~eq & (h < INF), ~eq & (l > -INF)
        if up.any():
            blocks.append(M[up]), rhs.append(h[up]), cones.append(clarabel.NonnegativeConeT(int(up.sum())))
        if dn.any():
            blocks.append(-M[dn]), rhs.append(-l[dn]), cones.append(clarabel.NonnegativeConeT(int(dn.sum())))

    if len(lin):
        rows(A[lin], lo[lin], hi[lin])
    rows(I, lb, ub)
    for i, Q in quad:
        a, Lfull, r = row_factor(A, i, Q, lo, hi, n)
        blocks += [a, -2.0 * Lfull, a]
        rhs += [np.array([r + 1.0]), np.zeros(Lfull.shape[0]), np.array([r - 1.0])]
        cones.append(clarabel.SecondOrderConeT(Lfull.shape[0] + 2))
    Pc = sp.triu(sp.csc_matrix(P) * sense).tocsc()
    return Pc, np.asarray(c) * sense, sp.vstack(blocks).tocsc(), np.concatenate(rhs), cones, sense, constant


def no_zeros(M):
    """M without stored zeros: they change the solver's factor's pattern,
    its ordering and its rounding (QPLIB_3185 took 63 iterations with the
    zeros of the disks' factors stored, 18 without)."""
    M.eliminate_zeros()
    return M


def qoco_data(path, unscaled=False):
    """The instance as the qoco package's min 1/2 x'Px + c'x, A x = b,
    h - G x in an orthant and second-order cones."""
    P, c, A, lo, hi, lb, ub, constant, sense, quad = qplib_gms.read_qcqp(path)
    n = len(c)
    A = sp.csr_matrix(A)
    isq = {i for i, _ in quad}
    lin = np.array([i for i in range(A.shape[0]) if i not in isq], dtype=int)
    M = sp.vstack([A[lin], sp.identity(n, format="csr")]).tocsr()
    l, h = np.concatenate([np.asarray(lo)[lin], lb]), np.concatenate([np.asarray(hi)[lin], ub])
    eq = l == h
    up, dn = ~eq & (h < INF), ~eq & (l > -INF)
    G, hv, sizes = [M[up], -M[dn]], [h[up], -l[dn]], []
    for i, Q in quad:
        a, Lfull, r = row_factor(A, i, Q, lo, hi, n)
        k = Lfull.shape[0]
        if a.nnz == 0 and r > 0:
            # The cone divided by L's largest entry (the same set): a disk
            # q (x_a^2 + x_b^2) <= r as (sqrt(r / q), x_a, x_b).
            big = 1.0 if unscaled else abs(Lfull).max()
            G += [sp.csr_matrix((1, n)), -Lfull / big]
            hv += [np.array([np.sqrt(r) / big]), np.zeros(k)]
            sizes.append(k + 1)
        else:
            G += [a, -2.0 * Lfull, a]
            hv += [np.array([r + 1.0]), np.zeros(k), np.array([r - 1.0])]
            sizes.append(k + 2)
    Pc = sp.triu(sp.csc_matrix(P) * sense).tocsc()
    return (Pc if Pc.nnz else None, np.asarray(c, dtype=float) * sense, sp.csc_matrix(M[eq]) if eq.any() else None,
            h[eq] if eq.any() else None, no_zeros(sp.vstack(G).tocsc()), np.concatenate(hv), int(up.sum() + dn.sum()),
            sizes, sense, constant)


def solve_qoco_package(data):
    import qoco
    P, c, A, b, G, h, orthant, sizes, sense, constant = data
    solver = qoco.QOCO()
    solver.setup(len(c), G.shape[0], 0 if A is None else A.shape[0], P, c, A, b, G, h, orthant, len(sizes),
                 np.array(sizes, dtype=np.int32), verbose=0)
    t, cpu = time.perf_counter(), cpu_seconds()
    sol = solver.solve()
    took, cpu = time.perf_counter() - t, cpu_seconds() - cpu
    return str(sol.status), sense * sol.obj + constant, sol.iters, took, cpu


def solve_clarabel(data):
    import clarabel
    P, c, A, b, cones, sense, constant = data
    settings = clarabel.DefaultSettings()
    settings.verbose = False
    t, cpu = time.perf_counter(), cpu_seconds()
    sol = clarabel.DefaultSolver(P, c, A, b, cones, settings).solve()
    took, cpu = time.perf_counter() - t, cpu_seconds() - cpu
    return str(sol.status), sense * sol.obj_val + constant, sol.iterations, took, cpu


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("folder")
    ap.add_argument("--ids", default="2784,3088")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--clarabel", action="store_true", help="clarabel on the same data, in the same rounds")
    ap.add_argument("--qoco-package", action="store_true",
                    help="the qoco Python package on the same data, in the same rounds")
    ap.add_argument("--unscaled-cones", action="store_true", help="with --qoco-package: cones as ||L x|| <= sqrt(r)")
    ap.add_argument("--seen-only", action="store_true", help="qoco seen only")
    args = ap.parse_args()
    print("# razidezu on QPLIB QCQPs; Python %s, %s; load %s" %
          (platform.python_version(), platform.machine(), " ".join("%.1f" % v for v in os.getloadavg())))
    print("%-11s %-8s %-10s %17s %9s %-6s %5s %8s %8s %8s" %
          ("name", "solver", "status", "objective", "rel.err", "engine", "iters", "best s", "median s", "cpu s"))

    def row(name, solver, status, obj, want, engine, iters, times, cpus):
        err = "-" if obj is None or want is None else "%.1e" % (abs(obj - want) / max(1.0, abs(want)))
        best = min(range(len(times)), key=times.__getitem__)
        print("%-11s %-8s %-10s %17s %9s %-6s %5d %8.2f %8.2f %8.2f" %
              (name, solver, status, "-" if obj is None else "%.10f" % obj, err, engine, iters, times[best],
               statistics.median(times), cpus[best]), flush=True)

    with rz.Env(params={"OutputFlag": 0}) as env:
        for ident in args.ids.split(","):
            path = os.path.join(args.folder, "QPLIB_%s.gms" % ident.strip())
            want = qplib_gms.published(path)
            for qoco in (True,) if args.seen_only else (True, False):
                hide_library("qoco", not qoco)
                runs = [solve(env, path) for _ in range(args.rounds)]
                hide_library("qoco", False)
                status, obj, engine, iters = runs[-1][:4]
                row("QPLIB_" + ident, "seen" if qoco else "hidden", status, obj, want, engine, iters,
                    [r[4] for r in runs], [r[5] for r in runs])
                if len({(r[0], r[1]) for r in runs}) > 1:
                    print("  (the rounds differ: %s)" % [(r[0], r[1]) for r in runs])
            if args.clarabel:
                data = clarabel_data(path)
                runs = [solve_clarabel(data) for _ in range(args.rounds)]
                status, obj, iters = runs[-1][:3]
                row("QPLIB_" + ident, "clarabel", status, obj, want, "-", iters, [r[3] for r in runs],
                    [r[4] for r in runs])
            if args.qoco_package:
                data = qoco_data(path, args.unscaled_cones)
                runs = [solve_qoco_package(data) for _ in range(args.rounds)]
                status, obj, iters = runs[-1][:3]
                row("QPLIB_" + ident, "qocopkg", status.replace("QOCO_", "")[:10], obj, want, "-", iters, [r[3] for r in runs],
                    [r[4] for r in runs])


if __name__ == "__main__":
    main()
