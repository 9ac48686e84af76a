"""The tridiagonal QPs' factorisation work in two orders, and clarabel's time
split between its factorisation and the rest.

Counts (no timing): for each size of bench/structured.py's tridiagonal QP
(second differences, n/2 random rows of 5 terms, a box),
- ours: the library's approximate minimum degree order (amd_order) on the
  KKT pattern the conic engine builds, [P + I, G'; G, -I] with a row per
  bound, in its numbering (x, each column's upper and lower bound rows,
  then the rows); and (ours') on the same pattern in clarabel's numbering
  (x, the rows, the upper bounds, the lower bounds: bench/kkt_growth.py's
  kkt_pattern);
- AMD: the approximate minimum degree order of the qoco wheel's extension
  (an independent code of the published algorithm; dense rows at 15
  sqrt(n), aggressive absorption on: the settings clarabel orders its KKT
  matrix with) on clarabel's KKT form of the same QP, [P + sigma I, A'; A,
  -W] with A as bench/structured.py's qp_clarabel hands it to clarabel.
Both orders are measured by one count made apart from either (the row
subtrees of the elimination tree, bench/kkt_growth.cpp's walk_lnz and
walk_pairs): L's entries below the diagonal and the multiply-add pairs of
a factorisation column by column (a column of m entries below the
diagonal: m (m + 1) / 2 pairs; flops = 2 pairs + entries). Beside them
AMD's own estimates (its Info), the library's supernodal analysis of each
order (pairs with the supernodes' padding, entries kept) and clarabel's own
report of its factor (get_info().linsolver: the solver it chose and nnzL,
its stored values less the diagonal).

--timers (timing): each size solved by clarabel and by razidezu, each solve
in a process of its own, on the solver's own threads and on one. clarabel's
timers (print_timers) split its time: "kkt update" is its iterations'
factorisations with the values' update, "kkt solve" the solves and their
refinement, "default start" the first point with its factorisation. Ours
is the factorisation alone (bench/kkt_growth.cpp, best of --repeats, on 1
and on 8 threads) beside the whole solve; exponents of each over the sizes,
and from each size to the next.

Usage: python bench/factor_work.py PROGRAM [--sizes 2000,4000,8000,16000]
       [--timers] [--rounds 1] [--repeats 3] [--solvers clarabel,clarabel-1,razidezu,rz-1]
PROGRAM: the compiled bench/kkt_growth.cpp (its header says how).
"""
import argparse
import ctypes
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import scipy.sparse as sp

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

INT_P = ctypes.POINTER(ctypes.c_int)
DBL_P = ctypes.POINTER(ctypes.c_double)
AMD_DENSE, AMD_AGGRESSIVE = 0, 1  # the order's settings' places
AMD_LNZ, AMD_NDIV, AMD_NMULTSUBS_LDL = 9, 10, 11  # its report's places


def clarabel_kkt(qp):
    """The upper triangle of clarabel's KKT pattern for the QP: P's upper
    triangle with every diagonal entry, A' beside it, a diagonal block for
    the orthant's rows (its scaling W'W is diagonal)."""
    import structured
    P, c, A, b, cones = structured.qp_clarabel(qp)
    n, m = len(c), A.shape[0]
    pattern = sp.bmat([[abs(sp.triu(P)) + sp.identity(n), abs(A).T], [None, sp.identity(m)]], format="csc")
    pattern.data[:] = 1.0
    pattern.sort_indices()
    return n, pattern


def write_pattern(path, nodes, npos, U):
    with open(path, "wb") as f:
        np.array([nodes, npos, U.nnz], dtype=np.int32).tofile(f)
        U.indptr.astype(np.int32).tofile(f)
        U.indices.astype(np.int32).tofile(f)


def run_program(program, pattern_path, threads, repeats, order_path=None):
    cmd = [program, pattern_path, str(threads), str(repeats)] + ([order_path] if order_path else [])
    out = subprocess.run(cmd, capture_output=True, text=True, check=True)
    return {k: (v if k == "hash" else float(v)) for k, v in (w.split("=") for w in out.stdout.split())}


def engine_numbering(n, m):
    """The conic engine's numbering of the KKT nodes in clarabel's (x, the
    m rows, the upper bounds, the lower bounds): x, then each column's
    upper and lower bound rows in turn, then the rows (the order in which
    it makes its orthant rows)."""
    bounds = np.ravel(np.column_stack([n + m + np.arange(n), 2 * n + m + np.arange(n)]))
    return np.concatenate([np.arange(n), bounds, n + np.arange(m)])


def renumbered(U, order):
    """The upper triangle of the symmetric pattern U (by its upper
    triangle) with node order[k] as node k."""
    full = (U + U.T).tocsr()[order][:, order]
    out = sp.triu(full, format="csc")
    out.data[:] = 1.0
    out.sort_indices()
    return out


def counts(program, n, repeats, threads):
    """Our order on the conic engine's KKT pattern (its numbering) and on
    clarabel's numbering of the same pattern (bench/kkt_growth.py's), and
    AMD's on clarabel's, each measured by the program's count; the engine's
    factorisation timed where repeats > 0."""
    import kkt_growth
    import ordering
    import structured
    qp = structured.tridiagonal_qp(n)
    nodes, npos, same_numbering = kkt_growth.kkt_pattern(qp)
    npos_c, theirs = clarabel_kkt(qp)
    ones = lambda U: sp.csc_matrix((np.ones(U.nnz), U.indices, U.indptr), shape=U.shape)  # noqa: E731
    same = same_numbering.shape == theirs.shape and (ones(same_numbering) != ones(theirs)).nnz == 0
    engine = renumbered(theirs, engine_numbering(n, theirs.shape[0] - 3 * n))
    p = np.ascontiguousarray(theirs.indptr, dtype=np.int32)
    i = np.ascontiguousarray(theirs.indices, dtype=np.int32)
    perm = np.zeros(theirs.shape[0], dtype=np.int32)
    control = np.zeros(5)
    control[AMD_DENSE], control[AMD_AGGRESSIVE] = 15.0, 1.0
    info = np.zeros(20)
    rc = ordering.qoco_amd()(theirs.shape[0], p.ctypes.data_as(INT_P), i.ctypes.data_as(INT_P), perm.ctypes.data_as(INT_P),
                     control.ctypes.data_as(DBL_P), info.ctypes.data_as(DBL_P))
    if rc not in (0, 1):
        raise RuntimeError("the other order failed: %d" % rc)
    folder = tempfile.mkdtemp()
    path = lambda name: os.path.join(folder, name)  # noqa: E731
    try:
        write_pattern(path("engine"), nodes, npos, engine)
        write_pattern(path("same"), nodes, npos, same_numbering)
        write_pattern(path("theirs"), theirs.shape[0], npos_c, theirs)
        perm.tofile(path("order"))
        r_ours = run_program(program, path("engine"), threads, repeats)
        r_same = run_program(program, path("same"), threads, 0)
        r_amd = run_program(program, path("theirs"), threads, 0, path("order"))
    finally:
        for f in os.listdir(folder):
            os.unlink(path(f))
        os.rmdir(folder)
    return dict(nodes=nodes, knnz=theirs.nnz, same=same, ours=r_ours, same_numbering=r_same, amd=r_amd,
                info_lnz=info[AMD_LNZ], info_pairs=info[AMD_NMULTSUBS_LDL], info_ndiv=info[AMD_NDIV])


def clarabel_report(n):
    """clarabel's own account of its factor for the QP of n columns: the
    solver it chose and its stored values (after its set-up)."""
    out = subprocess.run([sys.executable, os.path.abspath(__file__), "--child", "%d:report:0" % n],
                         capture_output=True, text=True, check=True)
    return json.loads(out.stdout.strip().splitlines()[-1])


UNITS = {"ns": 1e-9, "µs": 1e-6, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def parse_timers(text):
    """print_timers' lines "name : 1.23ms" as {name: seconds} (the first
    of each name)."""
    got = {}
    for line in text.splitlines():
        m = re.match(r"\s*([a-z][a-z \-]*?)\s*:\s*([0-9.eE+-]+)\s*(ns|µs|us|ms|s)\s*$", line)
        if m and m.group(1) not in got:
            got[m.group(1)] = float(m.group(2)) * UNITS[m.group(3)]
    return got


def child(n, what, threads):
    import structured
    qp = structured.tridiagonal_qp(n)
    if what == "razidezu":
        import razidezu as rz
        with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
            structured.qp_model(m, qp)
            if threads:
                m.Params.Threads = threads
            m.update()
            c0, w0 = time.process_time(), time.perf_counter()
            m.optimize()
            cpu, wall = time.process_time() - c0, time.perf_counter() - w0
            print(json.dumps(dict(iters=m.BarIterCount, status=int(m.Status), cpu=cpu, wall=wall)))
        return
    import clarabel
    P, c, A, b, cones = structured.qp_clarabel(qp)
    settings = clarabel.DefaultSettings()
    settings.verbose = False
    settings.max_threads = threads
    if what == "report":  # the set-up alone: its KKT matrix ordered and analysed
        ls = clarabel.DefaultSolver(P, c, A, b, cones, settings).get_info().linsolver
        print(json.dumps(dict(solver=ls.name, threads=ls.threads, nnzL=ls.nnzL, nnzA=ls.nnzA)))
        return
    c0, w0 = time.process_time(), time.perf_counter()
    solver = clarabel.DefaultSolver(P, c, A, b, cones, settings)
    sol = solver.solve()
    cpu, wall = time.process_time() - c0, time.perf_counter() - w0
    sys.stdout.flush()
    solver.print_timers()
    sys.stdout.flush()
    print(json.dumps(dict(iters=sol.iterations, status=str(sol.status), cpu=cpu, wall=wall)), flush=True)


def timed(n, solver, threads):
    out = subprocess.run([sys.executable, os.path.abspath(__file__), "--child", "%d:%s:%d" % (n, solver, threads)],
                         capture_output=True, text=True, check=True)
    got = json.loads(out.stdout.strip().splitlines()[-1])
    got["timers"] = parse_timers(out.stdout)
    return got


def exponent(ns, values):
    return float(np.polyfit(np.log(np.asarray(ns, float)), np.log(np.asarray(values, float)), 1)[0])


def count_table(program, sizes):
    rows = []
    print("# counts: L entries below the diagonal and pairs column by column, one count for all orders; ours: the "
          "engine's numbering, ours': clarabel's numbering")
    print("%6s %7s %8s %10s %10s %10s %6s %10s %10s %10s %6s %10s %10s %10s %10s %10s %5s" % (
        "n", "nodes", "K nnz", "L ours", "L ours'", "L AMD", "ratio", "pairs ours", "pairs ours'", "pairs AMD",
        "ratio", "Info L", "Info prs", "sn prs ours", "kept ours", "clar nnzL", "same"))
    for n in sizes:
        r = counts(program, n, 0, 1)
        rep = clarabel_report(n)
        o, s_, a = r["ours"], r["same_numbering"], r["amd"]
        r["clarabel"] = rep
        rows.append((n, r))
        print("%6d %7d %8d %10.4g %10.4g %10.4g %6.3f %10.4g %10.4g %10.4g %6.3f %10.4g %10.4g %10.4g %10.4g %10.4g "
              "%5s" % (n, r["nodes"], r["knnz"], o["walk_lnz"], s_["walk_lnz"], a["walk_lnz"],
                       o["walk_lnz"] / a["walk_lnz"], o["walk_pairs"], s_["walk_pairs"], a["walk_pairs"],
                       o["walk_pairs"] / a["walk_pairs"], r["info_lnz"], r["info_pairs"], o["pairs"],
                       o["entries"] - r["nodes"], rep["nnzL"], "yes" if r["same"] else "no"), flush=True)
    print("clarabel's factor: " + ", ".join("%d %s on %d threads" % (n, r["clarabel"]["solver"],
                                                                       r["clarabel"]["threads"]) for n, r in rows))
    flops = lambda x: 2.0 * x["walk_pairs"] + x["walk_lnz"]  # noqa: E731
    print("flops (2 pairs + L): " + ", ".join("%d ours %.3g AMD %.3g" % (n, flops(r["ours"]), flops(r["amd"]))
                                              for n, r in rows))
    if len(rows) > 1:
        ns = [n for n, _ in rows]
        for name, get in (("L ours", lambda r: r["ours"]["walk_lnz"]), ("L AMD", lambda r: r["amd"]["walk_lnz"]),
                          ("pairs ours", lambda r: r["ours"]["walk_pairs"]),
                          ("pairs AMD", lambda r: r["amd"]["walk_pairs"]),
                          ("supernodal pairs ours", lambda r: r["ours"]["pairs"]),
                          ("clarabel's nnzL", lambda r: r["clarabel"]["nnzL"])):
            vals = [get(r) for _, r in rows]
            print("exponent of %s: %.2f; " % (name, exponent(ns, vals)) + ", ".join(
                "%d-%d %.2f" % (a, b, np.log(vb / va) / np.log(b / a)) for a, b, va, vb in zip(ns, ns[1:], vals,
                                                                                          vals[1:])))


# The solvers of the timed table: name, process, threads (0: its own choice).
RUNS = (("clarabel", "clarabel", 0), ("clarabel-1", "clarabel", 1), ("razidezu", "razidezu", 0),
        ("rz-1", "razidezu", 1))


def timer_table(program, sizes, rounds, repeats, only=None):
    runs_of = [r for r in RUNS if not only or r[0] in only]
    print("# medians over %d rounds, each solve in its own process, solvers alternating; load %s" % (
        rounds, open("/proc/loadavg").read().split()[:3]))
    print("# factor s: clarabel's \"kkt update\" timer over its iterations; ours: the factorisation alone "
          "(bench/kkt_growth.cpp, best of %d, 1 or 8 threads); share: factor s x (iterations + 1) / wall" % repeats)
    print("%6s %-10s %6s %9s %9s %9s %9s %9s %7s %9s" % (
        "n", "solver", "iters", "wall s", "cpu s", "wall/it", "factor s", "Gpairs/s", "share", "start s"))
    got = {}
    for n in sizes:
        alone = {t: counts(program, n, repeats, t) for t in {threads or 8 for _, s, threads in runs_of
                                                              if s == "razidezu"} | {1}}
        pairs = alone[1]["ours"]["pairs"]
        runs = {name: [] for name, _, _ in runs_of}
        for _ in range(rounds):
            for name, solver, threads in runs_of:
                runs[name].append(timed(n, solver, threads))
        for name, solver, threads in runs_of:
            med = lambda f: statistics.median(f(x) for x in runs[name])  # noqa: E731
            iters = runs[name][-1]["iters"]
            wall, cpu = med(lambda x: x["wall"]), med(lambda x: x["cpu"])
            if solver == "clarabel":
                factor = med(lambda x: x["timers"]["kkt update"]) / max(1, iters)
                start = med(lambda x: x["timers"]["default start"])
            else:
                factor = alone[threads or 8]["ours"]["factor_best"]
                start = float("nan")
            got[(n, name)] = dict(wall=wall, cpu=cpu, factor=factor, per=wall / max(1, iters))
            print("%6d %-10s %6d %9.3f %9.3f %9.4f %9.4f %9.2f %6.0f%% %9.3f" % (
                n, name, iters, wall, cpu, wall / max(1, iters), factor, pairs / factor / 1e9,
                100.0 * factor * (iters + 1) / wall, start), flush=True)
    ns = sorted({n for n, _ in got})
    if len(ns) > 1:
        for name, _, _ in runs_of:
            keys = ("wall", "cpu", "per", "factor")
            line = "%s: exponent of wall %.2f, cpu %.2f, wall/it %.2f, a factorisation %.2f" % (
                name, *(exponent(ns, [got[(n, name)][k] for n in ns]) for k in keys))
            steps = ["%d-%d %.2f %.2f %.2f %.2f" % (
                a, b, *(np.log(got[(b, name)][k] / got[(a, name)][k]) / np.log(b / a) for k in keys))
                for a, b in zip(ns, ns[1:])]
            print(line + "; " + ", ".join(steps))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program", nargs="?")
    ap.add_argument("--sizes", default="2000,4000,8000,16000")
    ap.add_argument("--timers", action="store_true", help="clarabel's timers and our factorisation's time")
    ap.add_argument("--rounds", type=int, default=1)
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--solvers", default="", help="some of clarabel,clarabel-1,razidezu,rz-1 (all by default)")
    ap.add_argument("--child", default=None)
    args = ap.parse_args()
    if args.child:
        n, what, threads = args.child.split(":")
        return child(int(n), what, int(threads))
    if not args.program:
        ap.error("PROGRAM: the compiled bench/kkt_growth.cpp")
    sizes = [int(s) for s in args.sizes.split(",")]
    if args.timers:
        timer_table(args.program, sizes, args.rounds, args.repeats, [x for x in args.solvers.split(",") if x])
    else:
        count_table(args.program, sizes)


if __name__ == "__main__":
    sys.exit(main())
