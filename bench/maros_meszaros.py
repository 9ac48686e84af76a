"""The Maros-Meszaros convex QP set: each QPS file solved by razidezu and by
its peers side by side, each compared with the optimum published in the
set's own table (the file 00README.QP of the set, looked for in the folder
given: the set's folder, or tests/data/qp with the few problems kept there),
to 1e-6 relative (absolute below an optimum of magnitude 1); three of the
table's entries are off and replaced (CORRECTED). Every instance
of the folder that the table lists is run unless --max-vars or --only says
otherwise.

Solvers (--solvers, comma-separated): razidezu (the engine rule as it is:
the conic engine first where qoco loads), razidezu-highs (the conic engine
hidden, RAZIDEZU_QOCO_LIBRARY empty: HiGHS's QP solver first), highspy
(HiGHS's own run of the file), clarabel (the file read by razidezu, the
matrices handed to clarabel). For razidezu the engine that gave the answer
is read from the run's log (the last one named there).

Each solve runs in a child process of its own, so that a solver that
overruns its TimeLimit (or crashes) is seen as such and the run goes on; the
time is that of optimize()/run()/solve() alone, the file read excluded.
--jobs runs that many children at once (the table keeps the files' order).

Usage: python bench/maros_meszaros.py FOLDER [--limit SECONDS] [--max-vars N]
       [--only NAME,NAME,...] [--solvers razidezu,highspy] [--highspy-python PATH]
       [--jobs N] [--json FILE]
Prints one line per instance and a summary: how many each solver solved to
the published value with an optimal status, the wrong optima (an optimal
status at another value), razidezu's barrier iterations in all (BarIterCount
summed; each instance's count is in --json), and the geometric mean of the
time ratio of the first two solvers over the instances both solved.

A child's first solve also pays for loading the solver's library into the
process: razidezu loads HiGHS on its first optimize(), highspy when it is
imported (before its clock starts), about 2 ms on this machine. So where the
first solve took under a second the child reads the file again and solves it
again; the later ("warm") times are those without the library's load and
the start of HiGHS's worker threads, on both sides. A solve of a few
hundred microseconds moves by its own size from one solve to the next, so
razidezu's and clarabel's warm figures are the medians of up to
WARM_REPEATS solves (as many as fit in WARM_BELOW seconds). The summary
gives the geometric mean of both.

Each child imports NumPy and waits until the process is idle before it reads
the file (settle_blas): NumPy's BLAS starts its threads when it is loaded and
they spin for a while after (on this machine about 0.15 s of wall time on
every other core). clarabel's side imports NumPy before its clock anyway;
razidezu's loads that BLAS on the first solve that needs a dense factor
where nothing imported NumPy before, and that spinning then counted in its
CPU seconds (QSCSD8: 0.15 s of CPU in a solve of 0.017 s), a cost of the
process's start, which a user's script that imports NumPy pays at the
import."""
import argparse
import concurrent.futures
import gzip
import json
import math
import os
import re
import resource
import subprocess
import sys
import tempfile
import time


def published(folder):
    """{NAME: (rows, columns, optimum)} from the set's table."""
    path = os.path.join(folder, "00README.QP")
    table = {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 7 and re.fullmatch(r"[-+0-9.e]+", parts[6]) and parts[1].isdigit():
                table[parts[0].upper()] = (int(parts[1]), int(parts[2]), float(parts[6]))
    return table


# Where the set's table is off: LISWET8's entry 7.1447006e+03 is ten times
# its optimum (a point that meets every row to 1e-14 with duals of their
# signs and a duality gap of 1e-11 relative; HiGHS's active-set solver's
# feasible points, 714.47 after 60 s, bound it from above); HUES-MOD's and
# HUESTIS's are 6.5e-6 above the optimum, which clarabel's answers match to
# 1e-10.
CORRECTED = {"LISWET8": 7.144700590e+02, "HUES-MOD": 3.482446387e+07, "HUESTIS": 3.482446387e+11}


def table_name(filename):
    """The name a file's problem has in the set's table: the file's name
    without extension, upper case, without underscores (CVXQP1_L.QPS is
    cvxqp1l there)."""
    return filename.upper().split(".")[0].replace("_", "")


# Warm solves are made where the first took less than this (seconds), at
# most WARM_REPEATS of them and while their sum stays below it.
WARM_BELOW = 1.0
WARM_REPEATS = 5


def warm_medians(once, first):
    """The medians of the wall and CPU seconds of warm solves (once()
    returns (answer, wall, cpu)); (None, None) where the first solve took
    WARM_BELOW or more."""
    if first >= WARM_BELOW:
        return None, None
    walls, cpus = [], []
    while len(walls) < WARM_REPEATS and sum(walls) + first < WARM_BELOW:
        _, wall, cpu = once()
        walls.append(wall), cpus.append(cpu)
    walls.sort(), cpus.sort()
    return walls[len(walls) // 2], cpus[len(cpus) // 2]


def cpu_seconds():
    """The process's CPU time so far, user and system, all its threads."""
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime


def solve_razidezu(path, limit):
    import razidezu as rz
    from razidezu import QLX

    with tempfile.TemporaryDirectory() as d:
        log = os.path.join(d, "run.log")
        env = rz.Env(params={"OutputFlag": 1, "LogToConsole": 0, "LogFile": log})

        def once():
            m = rz.read(path, env=env)
            m.Params.TimeLimit = limit
            c0, t0 = cpu_seconds(), time.perf_counter()
            m.optimize()
            return m, time.perf_counter() - t0, cpu_seconds() - c0

        m, seconds, cpu = once()
        with open(log) as f:
            engine = engine_of(f.read())
        warm, warm_cpu = warm_medians(once, seconds)
    names = {getattr(QLX, k): k for k in dir(QLX) if k.isupper() and isinstance(getattr(QLX, k), int)}
    status = next((k for k in ("OPTIMAL", "INFEASIBLE", "UNBOUNDED", "INF_OR_UNBD", "TIME_LIMIT", "NUMERIC",
                               "SUBOPTIMAL", "ITERATION_LIMIT", "WORK_LIMIT", "INTERRUPTED")
                   if getattr(QLX, k) == m.Status), names.get(m.Status, str(m.Status)))
    obj = m.ObjVal if m.SolCount > 0 else None
    return {"status": status, "obj": obj, "seconds": seconds, "warm": warm, "engine": engine,
            "iters": m.BarIterCount, "cpu": cpu, "warm_cpu": warm_cpu}


def engine_of(log):
    """The engine that answered: the last one the log names ("Solving with
    QOCO: ...", "...; solving with HiGHS"), HiGHS where none is named."""
    named = re.findall(r"[Ss]olving with (HiGHS|QOCO|Ipopt|SCIP)", log)
    return named[-1] if named else "HiGHS"


def solve_clarabel(path, limit):
    """The file read by razidezu, its matrices handed to clarabel:
    min 1/2 x'Px + q'x over A x + s = b, s in the zero cone (equalities) and
    the nonnegative orthant (inequalities, finite bounds)."""
    import clarabel
    import numpy as np
    import razidezu as rz
    import scipy.sparse as sp

    m = rz.read(path, env=rz.Env(params={"OutputFlag": 0}))
    n = m.NumVars
    A = m.getA().tocsr()
    sense = [c.Sense for c in m.getConstrs()]
    rhs = np.array(m.RHS, dtype=float)
    lb, ub = np.array(m.LB), np.array(m.UB)
    obj = m.getObjective()
    rows, cols, vals = [], [], []
    for k in range(obj.size()):
        i, j, v = obj.getVar1(k).index, obj.getVar2(k).index, obj.getCoeff(k)
        rows += [i, j]
        cols += [j, i]
        vals += [v, v]
    P = sp.triu(sp.csc_matrix((vals, (rows, cols)), shape=(n, n))).tocsc()
    q = np.array(m.Obj, dtype=float)
    const = obj.getLinExpr().getConstant()
    sign = 1.0 if m.ModelSense == 1 else -1.0
    eq = [i for i, s in enumerate(sense) if s == "="]
    le = [i for i, s in enumerate(sense) if s == "<"]
    ge = [i for i, s in enumerate(sense) if s == ">"]
    big = 1e20
    fin_lo = np.where(lb > -big)[0]
    fin_up = np.where(ub < big)[0]
    eye = sp.identity(n, format="csr")
    blocks = [A[eq], A[le], -A[ge], -eye[fin_lo], eye[fin_up]]
    b = np.concatenate([rhs[eq], rhs[le], -rhs[ge], -lb[fin_lo], ub[fin_up]])
    cones = []
    if eq:
        cones.append(clarabel.ZeroConeT(len(eq)))
    nonneg = len(le) + len(ge) + len(fin_lo) + len(fin_up)
    if nonneg:
        cones.append(clarabel.NonnegativeConeT(nonneg))
    G = sp.vstack(blocks).tocsc()
    settings = clarabel.DefaultSettings()
    settings.verbose = False
    settings.time_limit = float(limit)

    def once():
        c0, t0 = cpu_seconds(), time.perf_counter()
        sol = clarabel.DefaultSolver(sign * P, sign * q, G, b, cones, settings).solve()
        return sol, time.perf_counter() - t0, cpu_seconds() - c0

    sol, seconds, cpu = once()
    warm, warm_cpu = warm_medians(once, seconds)
    status = {"Solved": "OPTIMAL", "MaxTime": "TIME_LIMIT"}.get(str(sol.status), str(sol.status))
    x = np.array(sol.x)
    objval = None
    if len(x) == n and np.all(np.isfinite(x)):
        objval = 0.5 * x @ (sp.csc_matrix((vals, (rows, cols)), shape=(n, n)) @ x) + q @ x + const
    return {"status": status, "obj": objval, "seconds": seconds, "warm": warm, "cpu": cpu, "warm_cpu": warm_cpu,
            "iters": sol.iterations}


def solve_highspy(path, limit):
    import highspy

    def once():
        h = highspy.Highs()
        h.setOptionValue("output_flag", False)
        h.setOptionValue("time_limit", float(limit))
        # HiGHS picks its reader by the file's extension: .QPS is fixed-form MPS.
        with tempfile.TemporaryDirectory() as d:
            mps = os.path.join(d, "model.mps")
            if path.endswith(".gz"):
                with gzip.open(path, "rb") as src, open(mps, "wb") as dst:
                    dst.write(src.read())
            else:
                os.symlink(os.path.abspath(path), mps)
            if h.readModel(mps) == highspy.HighsStatus.kError:
                return None, 0.0
        t0 = time.perf_counter()
        h.run()
        return h, time.perf_counter() - t0

    h, seconds = once()
    if h is None:
        return {"status": "READ_ERROR", "obj": None, "seconds": 0.0}
    warm = once()[1] if seconds < WARM_BELOW else None
    ms = h.getModelStatus()
    status = h.modelStatusToString(ms)
    status = "OPTIMAL" if ms == highspy.HighsModelStatus.kOptimal else status
    info = h.getInfo()
    obj = info.objective_function_value if info.primal_solution_status == 2 else None
    return {"status": status, "obj": obj, "seconds": seconds, "warm": warm}


SOLVERS = {"razidezu": solve_razidezu, "razidezu-highs": solve_razidezu, "highspy": solve_highspy,
           "clarabel": solve_clarabel}


PYTHON = {}  # the interpreter of each solver's child (--highspy-python)


def settle_blas(most=2.0):
    """Import NumPy (its BLAS starts its threads) and wait until the
    process's CPU time grows by less than a tenth of the wall time over 50 ms
    (the threads asleep), at most `most` seconds."""
    import numpy  # noqa: F401

    end = time.perf_counter() + most
    while time.perf_counter() < end:
        c0, t0 = cpu_seconds(), time.perf_counter()
        time.sleep(0.05)
        if cpu_seconds() - c0 < 0.1 * (time.perf_counter() - t0):
            return


def run_child(solver, path, limit):
    """One solve in a child process; killed at limit + 60 s."""
    cmd = [PYTHON.get(solver, sys.executable), __file__, "--child", solver, path, "--limit", str(limit)]
    env = dict(os.environ)
    if solver == "razidezu-highs":
        env["RAZIDEZU_QOCO_LIBRARY"] = ""
    t0 = time.perf_counter()
    try:
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=limit + 60, env=env)
    except subprocess.TimeoutExpired:
        return {"status": "KILLED", "obj": None, "seconds": time.perf_counter() - t0}
    for line in reversed(out.stdout.splitlines()):
        if line.startswith("{"):
            return json.loads(line)
    err = (out.stderr.strip().splitlines() or ["exit %d" % out.returncode])[-1]
    return {"status": "ERROR", "obj": None, "seconds": time.perf_counter() - t0, "error": err[:80]}


def matches(obj, opt):
    return obj is not None and abs(obj - opt) <= 1e-6 * max(1.0, abs(opt))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("folder")
    ap.add_argument("--limit", type=float, default=60.0)
    ap.add_argument("--max-vars", type=int, default=0, help="skip instances with more columns (0: none skipped)")
    ap.add_argument("--only", default="")
    ap.add_argument("--solvers", default="razidezu,highspy")
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--json", default="", help="write every result to this file")
    ap.add_argument("--child", default="")
    ap.add_argument("--highspy-python", default="",
                    help="the Python of a virtual environment with the highspy to compare with "
                         "(pinned to the HiGHS version razidezu loads)")
    args = ap.parse_args()
    if args.highspy_python:
        PYTHON["highspy"] = args.highspy_python
    if args.child:
        settle_blas()
        try:
            result = SOLVERS[args.child](args.folder, args.limit)
        except Exception as e:  # a refusal: the error's code and text
            result = {"status": "ERR %s" % getattr(e, "errno", ""), "obj": None, "seconds": 0.0,
                      "error": str(e)[:100]}
        print(json.dumps(result))
        return

    table = published(args.folder)
    for name, opt in CORRECTED.items():
        if name in table:
            table[name] = table[name][:2] + (opt,)
    only = {n.upper() for n in args.only.split(",") if n}
    solvers = args.solvers.split(",")
    files = sorted(f for f in os.listdir(args.folder) if f.upper().endswith((".QPS", ".QPS.GZ")))
    work = []
    for f in files:
        name = table_name(f)
        if name not in table or (only and name not in only and f.upper().split(".")[0] not in only):
            continue
        if args.max_vars and table[name][1] > args.max_vars:
            continue
        work.append((name, f))
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = {(name, s): pool.submit(run_child, s, os.path.join(args.folder, f), args.limit)
                   for name, f in work for s in solvers}
        report(work, table, solvers, futures, args.json)


def report(work, table, solvers, futures, json_path):
    counts = {s: [0, 0] for s in solvers}  # solved right, wrong optimum
    iters = {s: 0 for s in solvers}  # barrier iterations in all, where reported
    ratios, warm_ratios, cpu_ratios = [], [], []
    dump = {}
    print("%-10s %6s %6s %14s  " % ("name", "rows", "cols", "published") +
          "  ".join("%-11s %9s %8s %-6s" % (s[:11], "rel.err", "s", "engine") for s in solvers))
    for name, _ in work:
        rows, cols, opt = table[name]
        line = "%-10s %6d %6d %14.7e  " % (name, rows, cols, opt)
        right = {}
        for s in solvers:
            r = futures[(name, s)].result()
            dump.setdefault(name, {})[s] = r
            err = abs(r["obj"] - opt) / max(1.0, abs(opt)) if r["obj"] is not None else float("nan")
            ok = r["status"] == "OPTIMAL" and matches(r["obj"], opt)
            wrong = r["status"] == "OPTIMAL" and not ok
            counts[s][0] += ok
            counts[s][1] += wrong
            iters[s] += r.get("iters") or 0
            right[s] = (r["seconds"], r.get("warm"), r.get("warm_cpu") or r.get("cpu")) if ok else None
            mark = "WRONG" if wrong else r["status"][:11]
            line += "%-11s %9.1e %8.3f %-6s  " % (mark, err, r["seconds"], r.get("engine", ""))
        if len(solvers) >= 2 and all(right[s] for s in solvers[:2]):
            (a, wa, ca), (b, wb, cb) = right[solvers[0]], right[solvers[1]]
            ratios.append(a / b)
            # An instance solved only once (a first solve of a second or
            # more) counts with its first times.
            warm_ratios.append(wa / wb if wa and wb else a / b)
            line += "warm %.4f %.4f" % (wa or a, wb or b)
            if ca and cb:
                cpu_ratios.append((name, ca / cb, ca, cb))
                its = [dump[name][s].get("iters") for s in solvers[:2]]
                line += " cpu %.4f %.4f %.2fx iters %s/%s" % (ca, cb, ca / cb, *its)
        print(line, flush=True)
    for s in solvers:
        print("%s: %d at the published value with OPTIMAL, %d wrong optima" % (s, counts[s][0], counts[s][1]) +
              (", %d barrier iterations in all" % iters[s] if iters[s] else ""))
    for what, rs in (("first solve in the process", ratios), ("warm", warm_ratios)):
        if rs:
            gm = math.exp(sum(math.log(max(x, 1e-9)) for x in rs) / len(rs))
            print("geometric mean of time %s/%s over %d instances both solved, %s: %.2f" %
                  (solvers[0], solvers[1], len(rs), what, gm))
    if cpu_ratios:
        # CPU time (user and system, every thread of the child) of the solve
        # alone, the warm solve's where there was one.
        rs = sorted(r for _, r, _, _ in cpu_ratios)
        mid = len(rs) // 2
        median = rs[mid] if len(rs) % 2 else 0.5 * (rs[mid - 1] + rs[mid])
        total = sum(c for *_, c, _ in cpu_ratios) / sum(c for *_, c in cpu_ratios)
        print("CPU time %s/%s over %d instances: median %.2fx, %d above 1.5x, %d above 3x, sum %.2fx" %
              (solvers[0], solvers[1], len(rs), median, sum(r > 1.5 for r in rs), sum(r > 3 for r in rs), total))
        worst = sorted(cpu_ratios, key=lambda t: -t[1])[:15]
        print("worst: " + ", ".join("%s %.2fx" % (n, r) for n, r, _, _ in worst))
    if json_path:
        with open(json_path, "w") as f:
            json.dump(dump, f, indent=1)


if __name__ == "__main__":
    main()
