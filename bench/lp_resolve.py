"""LP re-solves after one change: razidezu against highspy, the same
sequence of changes applied to the same LP on both sides.

The LP (seeded): min c'x over A x >= b, 0 <= x <= u, with A sparse and
nonnegative (`--nnz` nonzeros, 5 per column in a band of 40 rows around the
column's place, twice as many columns as rows), b a share of A u, c
positive: feasible and bounded after every change below. Each side builds it, solves it once, then repeats a change
and a re-solve. The changes, by kind:
  bound  a column's lower bound raised to a share of its upper bound
  side   a row's right-hand side moved by up to 40 %
  coef   a nonzero of the matrix scaled by 0.5 to 1.5
  obj    a column's cost drawn again
  halve  a column's upper bound halved, then given back (two re-solves)
razidezu's side sets the attribute (LB, RHS, chgCoeff, Obj) and calls
optimize(); highspy's calls changeColBounds, changeRowBounds, changeCoeff or
changeColCost and run() on the Highs instance that solved the LP.

A user's step is the change, the re-solve and a read of the answer: on
razidezu's side X and RC of the columns' MVar and Pi of the rows' MConstr
(NumPy arrays), on highspy's getSolution() and its col_value, col_dual and
row_dual (lists), as each side's users read them.

Two figures:
- CPU time (process time, so HiGHS's worker threads count) of optimize()
  against run() (the call) and of the whole step, the re-solves of the two
  sides alternating in one run; the median over the rounds of each side,
  and their ratio; then the ratio of the two sides' sums over the rounds
  (the whole sequence's CPU time, call and step). Where some changes make
  the simplex iterate and others do not (bound's: about half of each),
  the median falls between the two kinds of step and moves with whichever
  steps border it; the sums weigh every step. With --block B the sides take turns by B steps rather
  than by one (a side's re-solves then follow each other, its caches
  warm, as in a user's loop; by one step each side starts from caches
  holding the other's data, which charges every byte a side touches).
  With --repeats R the run is repeated R times on new
  instances of the same LP and sequence: each figure is the median of the
  runs' figures and each ratio is followed by the least and largest of the
  runs' ratios (the spread from the machine, the work being the same). The
  load average is printed before and after.
- Instructions inside the solve call (--instructions): each side in a
  process of its own under valgrind's callgrind, the build and the first
  solve uninstrumented (turned on by callgrind_control), collecting inside
  QLXoptimize (razidezu) or Highs::run() (highspy) only, with a dump after
  each call; the median over the re-solves. A third process counts HiGHS's
  run inside razidezu's call (Highs::run() of the HiGHS build razidezu
  loads, which is not highspy's: the same work costs each build its own
  instructions). The change calls themselves (attribute writes, highspy's
  change*) are outside the counts. With --whole, a fourth process counts
  razidezu's re-solve with the model passed whole and its basis set, as
  before the kept instance followed changes (MIPGap, unused by an LP, moved
  by a hair before each solve makes the options differ).
  With --step, the instructions of the whole step instead (razidezu's and
  highspy's, two processes: everything from the change to the read,
  Python's own work included, a dump at each step's start).
The objectives of the two sides are compared after every re-solve; a
difference ends the run with a non-zero status.

    python bench/lp_resolve.py [--nnz 10000 100000] [--kinds bound side coef obj]
                               [--rounds 20] [--repeats 1] [--block 1] [--instructions [--whole | --step]]
                               [--seed 1] [--highs-defaults]

Pin highspy to the HiGHS version the library loads (PYTHONPATH pointing at
such a highspy) for a like-for-like row.

With --also MODULE (CPU time only), a third side takes the same turns: a
highspy of another version imported under another name (a copy of that
wheel's highspy package, renamed, on PYTHONPATH); the rows then also give
razidezu's ratios against it and highspy's own against it.
"""
import argparse
import glob
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import scipy.sparse as sp

PER_COL = 5
BAND = 40
ROWS_PER = 2  # columns per row
HIGHS_DEFAULTS = "--highs-defaults" in sys.argv


def lp_data(nnz, seed):
    rng = np.random.default_rng(seed)
    n = max(4, nnz // PER_COL)
    m = max(2, n // ROWS_PER)
    # Each column's rows within a band around its place: an LP whose bases
    # factorise with little fill, as many structured LPs' do.
    band = min(m, BAND)
    rows = np.concatenate([(j * m // n + rng.choice(band, PER_COL, replace=False)) % m for j in range(n)])
    cols = np.repeat(np.arange(n), PER_COL)
    vals = rng.uniform(0.5, 2.0, len(rows))
    A = sp.csr_matrix((vals, (rows, cols)), shape=(m, n))
    u = rng.uniform(1.0, 3.0, n)
    base = A @ u
    b = 0.3 * base
    c = rng.uniform(1.0, 2.0, n)
    return A, b, c, u, base


def changes(data, kind, rounds, seed):
    """The sequence of changes: (kind, index or (row, col), value)."""
    A, b, c, u, base = data
    rng = np.random.default_rng(seed + 1000)
    coo = A.tocoo()
    out = []
    for _ in range(rounds):
        if kind == "bound":
            j = int(rng.integers(A.shape[1]))
            out.append((kind, j, float(rng.uniform(0.0, 0.5) * u[j])))
        elif kind == "halve":
            if len(out) % 2 == 0:
                j = int(rng.integers(A.shape[1]))
                out.append((kind, j, float(0.5 * u[j])))
            else:
                j = out[-1][1]
                out.append((kind, j, float(u[j])))
        elif kind == "side":
            i = int(rng.integers(A.shape[0]))
            out.append((kind, i, float(0.3 * base[i] * rng.uniform(0.6, 1.4))))
        elif kind == "coef":
            k = int(rng.integers(coo.nnz))
            out.append((kind, (int(coo.row[k]), int(coo.col[k])), float(coo.data[k] * rng.uniform(0.5, 1.5))))
        else:
            j = int(rng.integers(A.shape[1]))
            out.append((kind, j, float(rng.uniform(1.0, 2.0))))
    return out


class RzSide:
    def __init__(self, data):
        import razidezu as rz

        A, b, c, u, _ = data
        self.env = rz.Env(params={"OutputFlag": 0})
        self.m = rz.Model(env=self.env)
        self.x = self.m.addMVar(A.shape[1], lb=0.0, ub=u, obj=c)
        self.cons = self.m.addMConstr(A, self.x, ">", b)
        self.m.update()
        self.vars = self.m.getVars()
        self.rows = self.m.getConstrs()

    def apply(self, ch):
        kind, at, v = ch
        if kind == "bound":
            self.vars[at].LB = v
        elif kind == "halve":
            self.vars[at].UB = v
        elif kind == "side":
            self.rows[at].RHS = v
        elif kind == "coef":
            self.m.chgCoeff(self.rows[at[0]], self.vars[at[1]], v)
        else:
            self.vars[at].Obj = v

    def solve(self):
        self.m.optimize()
        return self.m.ObjVal

    def read(self):
        return self.x.X, self.x.RC, self.cons.Pi


class RzWholeSide(RzSide):
    """razidezu as before its kept instance followed changes: MIPGap (which
    an LP does not use) moves by a hair before each solve, so that the run's
    HiGHS options differ from the kept instance's and the model is passed
    whole, with its basis."""

    flip = False

    def solve(self):
        self.flip = not self.flip
        self.m.setParam("MIPGap", 1.0001e-4 if self.flip else 1e-4)
        return super().solve()


class HsSide:
    module = "highspy"

    def __init__(self, data):
        import importlib

        highspy = importlib.import_module(self.module)

        A, b, c, u, _ = data
        h = highspy.Highs()
        h.setOptionValue("output_flag", False)
        # razidezu passes its FeasibilityTol and OptimalityTol (1e-6) as
        # HiGHS's tolerances: with HiGHS's own (1e-7) the two would follow
        # different paths to different bases, and their re-solves would
        # compare different work.
        if not HIGHS_DEFAULTS:
            h.setOptionValue("primal_feasibility_tolerance", 1e-6)
            h.setOptionValue("dual_feasibility_tolerance", 1e-6)
        lp = highspy.HighsLp()
        n, m = A.shape[1], A.shape[0]
        lp.num_col_, lp.num_row_ = n, m
        lp.col_cost_, lp.col_lower_, lp.col_upper_ = c, np.zeros(n), u
        lp.row_lower_, lp.row_upper_ = b, np.full(m, highspy.kHighsInf)
        M = A.tocsc()
        lp.a_matrix_.format_ = highspy.MatrixFormat.kColwise
        lp.a_matrix_.start_, lp.a_matrix_.index_, lp.a_matrix_.value_ = M.indptr, M.indices, M.data
        h.passModel(lp)
        self.h, self.u, self.inf = h, None, highspy.kHighsInf
        self.lp = lp
        self.ub = u

    def apply(self, ch):
        kind, at, v = ch
        if kind == "bound":
            self.h.changeColBounds(at, v, float(self.ub[at]))
        elif kind == "halve":
            self.h.changeColBounds(at, 0.0, v)
        elif kind == "side":
            self.h.changeRowBounds(at, v, self.inf)
        elif kind == "coef":
            self.h.changeCoeff(at[0], at[1], v)
        else:
            self.h.changeColCost(at, v)

    def solve(self):
        self.h.run()
        return self.h.getInfo().objective_function_value

    def read(self):
        sol = self.h.getSolution()
        return sol.col_value, sol.col_dual, sol.row_dual


SIDES = {"razidezu": RzSide, "whole": RzWholeSide, "highspy": HsSide}


def cpu_run(data, seq, kind, block=1, also=None):
    """Median CPU seconds of the call and of the whole step on each side,
    alternating (by `block` consecutive steps: with 1 each step's two
    re-solves follow each other, and each side starts with its caches
    holding the other's data; with more, a side repeats its steps back to
    back, as a user's loop does); the objectives compared at every step."""
    rz_side, hs_side = RzSide(data), HsSide(data)
    sides = [rz_side, hs_side]
    if also:
        sides.append(type("AlsoSide", (HsSide,), {"module": also})(data))
    for side in sides:
        side.solve(), side.read()
    times = {side: ([], []) for side in sides}
    for start in range(0, len(seq), block):
        steps = list(enumerate(seq))[start:start + block]
        # Each side first in turn (two sides: one order, then the other).
        turn = (start // block) % len(sides)
        order = sides[turn:] + sides[:turn]
        objs = {}
        for side in order:
            for k, ch in steps:
                t0 = time.process_time()
                side.apply(ch)
                t1 = time.process_time()
                objs[side, k] = side.solve()
                t2 = time.process_time()
                side.read()
                t3 = time.process_time()
                times[side][0].append(t2 - t1)
                times[side][1].append(t3 - t0)
        for k, _ in steps:
            for other in sides[1:]:
                a, b = objs[rz_side, k], objs[other, k]
                if abs(a - b) > 1e-6 * (1 + abs(b)):
                    sys.exit("objectives differ after %s change %d: %.10g %.10g" % (kind, k, a, b))
    med = [statistics.median(v) for side in sides for v in times[side]]
    total = [sum(v) for side in sides[:2] for v in times[side]]
    # razidezu call, razidezu step, highspy call, highspy step[, the third's call, step]; then the
    # same four summed over the re-solves
    return med + total


def cpu_rows(nnz, kind, rounds, seed, repeats, block=1, also=None):
    """cpu_run repeated: the medians of its figures and, for each ratio,
    the median, least and largest over the repeats (with a third side,
    razidezu's and highspy's ratios against it follow)."""
    data = lp_data(nnz, seed)
    seq = changes(data, kind, rounds, seed)
    runs = [cpu_run(data, seq, kind, block, also) for _ in range(repeats)]
    figs = [statistics.median(r[i] for r in runs) for i in range(len(runs[0]))]
    spread = []
    pairs = ((0, 2), (1, 3)) + (((0, 4), (1, 5), (2, 4), (3, 5)) if also else ())
    # The sums' ratios, call and step, last: the whole sequence's CPU time.
    t = len(runs[0]) - 4
    pairs += ((t, t + 2), (t + 1, t + 3))
    for num, den in pairs:
        ratios = [r[num] / r[den] for r in runs]
        spread.append((statistics.median(ratios), min(ratios), max(ratios)))
    return figs, spread


def child(side, nnz, kind, rounds, seed, step):
    """Under callgrind: build, solve once, then the re-solves; prints the
    objectives so that the parent can compare the sides. With `step`, each
    step (change, re-solve, read) starts with a call of getppid, before
    which callgrind dumps its counts, and one more follows the last."""
    data = lp_data(nnz, seed)
    s = SIDES[side](data)
    objs = [s.solve()]
    s.read()
    # The parent turns callgrind's instrumentation on now: the build and the
    # first solve ran uninstrumented.
    print("ready", flush=True)
    sys.stdin.readline()
    for ch in changes(data, kind, rounds, seed):
        if step:
            os.getppid()
        s.apply(ch)
        objs.append(s.solve())
        if step:
            s.read()
    if step:
        os.getppid()
    print(" ".join("%.12g" % o for o in objs))


def instructions(runs, nnz, kind, rounds, seed):
    """Instructions of each re-solve call (the first solve left out) and the
    objectives, for each (side, function) of `runs`, the processes side by
    side: razidezu's QLXoptimize, HiGHS's run inside it, highspy's run. A
    function of None counts whole steps (child's `step`)."""
    tmp = tempfile.mkdtemp()
    procs = []
    for k, (side, fn) in enumerate(runs):
        out = os.path.join(tmp, "cg%d.out" % k)
        if fn:
            what = ["--collect-atstart=no", "--toggle-collect=" + fn, "--dump-after=" + fn]
        else:
            what = ["--dump-before=getppid"]
        cmd = ["valgrind", "--tool=callgrind", "--instr-atstart=no"] + what + [
               "--callgrind-out-file=" + out, sys.executable, os.path.abspath(__file__),
               "--child", side, "--nnz", str(nnz), "--kinds", kind, "--rounds", str(rounds), "--seed", str(seed)]
        if not fn:
            cmd.append("--step")
        if HIGHS_DEFAULTS:
            cmd.append("--highs-defaults")
        procs.append((out, subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE, text=True)))
    results = []
    for out, p in procs:
        if p.stdout.readline() != "ready\n":
            sys.exit("callgrind run failed:\n" + p.stderr.read()[-3000:])
        subprocess.run(["callgrind_control", "--instr=on", str(p.pid)], capture_output=True, check=True)
        p.stdin.write("go\n")
        p.stdin.flush()
    for out, p in procs:
        stdout, stderr = p.communicate()
        if p.returncode:
            sys.exit("callgrind run failed:\n" + stderr[-3000:])
        counts, objs = read_counts(out, stdout)
        # (A step's count is the dump at the next step's start: the first
        # dump holds what ran before the first step.)
        results.append((counts[-rounds:], objs))
    shutil.rmtree(tmp, ignore_errors=True)
    return results


def read_counts(out, stdout):
    """The instructions of each dump (each re-solve: the first solve ran
    uninstrumented), and the child's objectives."""
    objs = [float(v) for v in stdout.split()]
    counts = []
    for path in glob.glob(out + ".*"):
        with open(path) as f:
            text = f.read()
        mt = re.search(r"^(?:summary|totals): (\d+)", text, re.M)
        counts.append((int(path.rsplit(".", 1)[1]), int(mt.group(1)) if mt else 0))
        os.remove(path)
    return [c for _, c in sorted(counts) if c > 0], objs


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nnz", type=int, nargs="+", default=[10000, 100000])
    ap.add_argument("--kinds", nargs="+", default=["bound", "side", "coef", "obj"],
                    help="of bound, side, coef, obj, halve")
    ap.add_argument("--rounds", type=int, default=20)
    ap.add_argument("--repeats", type=int, default=1, help="CPU time: runs of each row (medians and spread)")
    ap.add_argument("--step", action="store_true",
                    help="instructions of the whole step (change, re-solve, read) on both sides")
    ap.add_argument("--block", type=int, default=1,
                    help="CPU time: the sides take turns by this many steps (1: every step)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--instructions", action="store_true")
    ap.add_argument("--whole", action="store_true",
                    help="also razidezu with the model passed whole before each re-solve (as before)")
    ap.add_argument("--child")
    ap.add_argument("--highs-defaults", action="store_true", help="highspy at its own tolerances")
    ap.add_argument("--also", metavar="MODULE", help="CPU time: a third side, highspy imported as MODULE")
    a = ap.parse_args()
    if a.child:
        child(a.child, a.nnz[0], a.kinds[0], a.rounds, a.seed, a.step)
        return
    import highspy

    print("# highspy %s; %d re-solves per row; medians; load average %s" %
          (highspy.Highs().version(), a.rounds, " ".join("%.1f" % v for v in os.getloadavg())))
    if a.also:
        import importlib

        print("# third side: %s %s (its columns: razidezu / it, call and step; highspy / it, call and step)" %
              (a.also, importlib.import_module(a.also).Highs().version()))
    if a.instructions and a.step:
        print("%-8s %-6s %14s %14s %7s" % ("nnz", "change", "razidezu Ir", "highspy Ir", "ratio"))
    elif a.instructions:
        print("%-8s %-6s %14s %14s %14s %7s %7s" % ("nnz", "change", "razidezu Ir", "its HiGHS run", "highspy Ir",
                                                    "ratio", "HiGHS") + (" %14s %7s" % ("whole pass Ir", "ratio")
                                                                         if a.whole else ""))
    else:
        print("%-8s %-6s %10s %10s %17s  %10s %10s %17s  %s" % (
            "nnz", "change", "rz call", "hs call", "ratio (spread)", "rz step", "hs step", "ratio (spread)",
            "summed: call ratio (spread), step ratio (spread)" + ("; then the third side's" if a.also else "")))
    for nnz in a.nnz:
        for kind in a.kinds:
            if a.instructions and a.step:
                (rz_c, rz_o), (hs_c, hs_o) = instructions([("razidezu", None), ("highspy", None)], nnz, kind,
                                                          a.rounds, a.seed)
                for k, (x, y) in enumerate(zip(rz_o, hs_o)):
                    if abs(x - y) > 1e-6 * (1 + abs(y)):
                        sys.exit("objectives differ after %s change %d: %.10g %.10g" % (kind, k, x, y))
                r, h = statistics.median(rz_c), statistics.median(hs_c)
                print("%-8d %-6s %14.0f %14.0f %7.2f" % (nnz, kind, r, h, r / h), flush=True)
            elif a.instructions:
                runs = [("razidezu", "QLXoptimize"), ("razidezu", "Highs::run()"), ("highspy", "Highs::run()")]
                if a.whole:
                    runs.append(("whole", "QLXoptimize"))
                got = instructions(runs, nnz, kind, a.rounds, a.seed)
                (rz_c, rz_o), (in_c, _), (hs_c, hs_o) = got[:3]
                for k, (x, y) in enumerate(zip(rz_o, hs_o)):
                    if abs(x - y) > 1e-6 * (1 + abs(y)):
                        sys.exit("objectives differ after %s change %d: %.10g %.10g" % (kind, k, x, y))
                r, i, h = statistics.median(rz_c), statistics.median(in_c), statistics.median(hs_c)
                line = "%-8d %-6s %14.0f %14.0f %14.0f %7.2f %7.2f" % (nnz, kind, r, i, h, r / h, i / h)
                if a.whole:
                    w = statistics.median(got[3][0])
                    line += " %14.0f %7.2f" % (w, w / h)
                print(line, flush=True)
            else:
                figs, spread = cpu_rows(nnz, kind, a.rounds, a.seed, a.repeats, a.block, a.also)
                rc, rs, hc, hs = figs[:4]
                cols = ["%10.3f %10.3f %5.2f (%.2f-%.2f)" % ((x * 1e3, y * 1e3) + sp)
                        for (x, y), sp in zip(((rc, hc), (rs, hs)), spread)]
                cols += ["%5.2f (%.2f-%.2f)" % sp for sp in spread[-2:]]
                cols += ["%5.2f (%.2f-%.2f)" % sp for sp in spread[2:-2]]
                print("%-8d %-6s %s" % (nnz, kind, "  ".join(cols)), flush=True)
    if not a.instructions:
        print("# load average after: %s" % " ".join("%.1f" % v for v in os.getloadavg()))


if __name__ == "__main__":
    main()
