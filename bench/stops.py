"""A table of stops over the routes a model takes through the engines: each
route's model is solved in a process of its own under TimeLimit L, and with
terminate() from another thread L seconds after optimize() began, and from
the user callback at its first call L seconds or more after optimize()
began; the table gives, for each, the status, the points kept, the wall
time of optimize() and how far the return came after the stop was due (the
limit, or the terminate() call). Optionally with busy processes competing
for the cores (--busy N: N processes spinning for the whole bench).

Routes (the engines' models of tests/engine_models.py; "-" hides qoco):
  highs-lp       HiGHS's simplex on an LP of 30000 columns
  highs-mip      HiGHS's branch-and-bound on a market split MIP
  highs-qp-      HiGHS's QP solver in slices (6000 columns, qoco hidden)
  dense-qp-      a dense QP of 1500 columns, qoco hidden (HiGHS's QP solver)
  qoco-dense     the same QP on the conic engine
  qoco-balls     1000 overlapping balls over 10000 columns on the conic engine
  ipopt-         the balls on Ipopt (qoco hidden)
  ipopt-dense-   a dense ball of 1500 columns on Ipopt (qoco hidden)
  ipopt>scip-    an unbounded QCP that Ipopt proves nothing on, SCIP after
                 (qoco hidden: the conic engine proves it unbounded at once)
  scip-miqcp     SCIP's branch-and-bound on a MIQCP
  scip-nonconvex SCIP on a non-convex QCQP of 300 columns (NonConvex 2)
  qplib-ID       with --qplib FOLDER, QPLIB_ID.gms of that folder (read by
                 qplib_gms.model; NonConvex 2 where its .prop calls the
                 objective or a row non-convex), e.g. qplib-3088 (a convex
                 QCQP: the conic engine, then Ipopt), qplib-8605, qplib-2761
                 and qplib-0911 (non-convex: SCIP); the row adds ObjVal and
                 the library's value (SOLOBJVALUE)

A stop is "late" where the return came more than max(1 s, 10 %) after it
was due.

A run that has not returned within --wait seconds (at least four times
its limit) is ended and listed as such: a callback that no event calls
after the limit makes no stop.

Usage: python bench/stops.py [--limits 1 5 30] [--busy N] [--routes NAME ...]
       [--stops TimeLimit thread callback] [--wait SECONDS] [--qplib FOLDER]
       [--memory GB] [--scan FROM TO STEP]

--scan: each route under TimeLimit FROM to TO in steps of STEP, with its
log: the point kept against the best optimum the log's Ipopt solves
report."""
import argparse
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(HERE, "..", "tests")

ROUTES = ["highs-lp", "highs-mip", "highs-qp-", "dense-qp-", "qoco-dense", "qoco-balls", "ipopt-",
          "ipopt-dense-", "ipopt>scip-", "scip-miqcp", "scip-nonconvex"]


def qplib_model(route, env):
    """QPLIB_<id>.gms of the folder in RAZIDEZU_QPLIB, with NonConvex 2
    where its property file says the objective or a row is not convex."""
    sys.path.insert(0, HERE)
    import qplib_gms
    path = os.path.join(os.environ["RAZIDEZU_QPLIB"], "QPLIB_%s.gms" % route.split("-", 1)[1])
    m = qplib_gms.model(path, env)
    props = {}
    prop = os.path.splitext(path)[0] + ".prop"
    if os.path.exists(prop):
        with open(prop) as f:
            props = dict(line.split("=", 1) for line in f if "=" in line)
    props = {k.strip(): v.strip() for k, v in props.items()}
    if (props.get("OBJCURVATURE") not in (None, "linear", "convex" if props.get("OBJSENSE") == "min" else "concave")
            or int(props.get("NINDEFINITENLCONS", 0)) or int(props.get("NCONCAVENLCONS", 0))):
        m.Params.NonConvex = 2
    return m


def make(route, env):
    if route.startswith("qplib-"):
        return qplib_model(route, env)
    sys.path.insert(0, TESTS)
    import engine_models as em
    makers = {
        "highs-lp": em.highs_lp_long, "highs-mip": em.market_split, "highs-qp-": em.highs_qp_long,
        "dense-qp-": em.dense_qp, "qoco-dense": em.dense_qp, "qoco-balls": lambda e: em.banded_balls(e, n=10000),
        "ipopt-": em.banded_balls, "ipopt-dense-": em.dense_ball, "ipopt>scip-": em.ipopt_fallback_long,
        "scip-miqcp": em.scip_ellipsoid, "scip-nonconvex": em.nonconvex_qcqp,
    }
    return makers[route](env)


def best_in_log(path, sense):
    """The best objective that an Ipopt solve of the log reports with its
    optimum ("Objective..." followed by an optimal or acceptable exit), or
    None."""
    best, last = None, None
    with open(path) as f:
        for line in f:
            if line.startswith("Objective..............."):
                last = float(line.split(":")[1].split()[0])
            elif line.startswith("EXIT:") and last is not None:
                if "Optimal Solution Found" in line or "Acceptable Level" in line:
                    best = last if best is None else (min(best, last) if sense > 0 else max(best, last))
                last = None
    return best


def run_one(route, stop, limit, log=None):
    """In this process: the route's model, stopped by `stop` at `limit`
    seconds; prints one JSON line (with `log`, the run's log goes there and
    the line holds the best optimum it reports)."""
    import threading
    sys.path.insert(0, TESTS)
    from model_helpers import engine_ran  # first: it loads the library with the test entries
    import razidezu as rz
    from razidezu import QLX
    names = {getattr(QLX, k): k for k in ("OPTIMAL", "TIME_LIMIT", "INTERRUPTED", "SUBOPTIMAL", "NUMERIC",
                                          "INFEASIBLE", "UNBOUNDED", "INF_OR_UNBD", "NODE_LIMIT")}
    params = {"OutputFlag": 0} if log is None else {"LogToConsole": 0, "LogFile": log}
    with rz.Env(params=params) as env, make(route, env) as m:
        m.update()
        due = {}
        if stop == "TimeLimit":
            m.Params.TimeLimit = limit
        t0 = time.perf_counter()

        def stopper():
            time.sleep(max(0.0, limit - (time.perf_counter() - t0)))
            due.setdefault("at", time.perf_counter())
            m.terminate()

        def cb(model, where):
            if "at" not in due and time.perf_counter() - t0 >= limit:
                due["at"] = time.perf_counter()
                model.terminate()
        if stop == "thread":
            threading.Thread(target=stopper, daemon=True).start()
        error = None
        try:
            m.optimize(cb if stop == "callback" else None)
        except rz.QuelixError as e:
            error = str(e)
        t1 = time.perf_counter()
        at = t0 + limit if stop == "TimeLimit" else due.get("at")
        obj = m.ObjVal if not error and m.SolCount else None
        print(json.dumps({"route": route, "stop": stop, "limit": limit, "wall": t1 - t0,
                          "after": None if at is None else t1 - at, "error": error,
                          "status": None if error else names.get(m.Status, m.Status),
                          "solcount": None if error else m.SolCount, "engine": engine_ran(m),
                          "obj": obj, "sense": m.ModelSense,
                          "log_best": None if log is None else best_in_log(log, m.ModelSense)}),
              flush=True)


def scan(a):
    """Each route under TimeLimit from a.scan[0] to a.scan[1] in steps of
    a.scan[2], its log kept: the status and point kept against the best
    optimum the log reports ("at least as good" holds where the kept point
    is no worse than it, within 1e-9 relative)."""
    import tempfile
    print("| route | limit | status | SolCount | ObjVal | best in the log | at least as good | wall s |")
    print("|---|---|---|---|---|---|---|---|")
    n = int(round((a.scan[1] - a.scan[0]) / a.scan[2])) + 1
    for route in a.routes:
        env = dict(os.environ)
        if route.endswith("-"):
            env["RAZIDEZU_QOCO_LIBRARY"] = ""
        for k in range(n):
            limit = a.scan[0] + k * a.scan[2]
            with tempfile.TemporaryDirectory() as tmp:
                log = os.path.join(tmp, "run.log")
                out = subprocess.run([sys.executable, __file__, "--one", route, "TimeLimit", str(limit), "--log", log],
                                     env=env, capture_output=True, text=True, timeout=max(a.wait, 4 * limit))
            lines = [ln for ln in out.stdout.splitlines() if ln.startswith("{")]
            if not lines:
                print("| %s | %g | crashed: %s | | | | | |" % (route, limit, out.stderr.strip()[-80:]), flush=True)
                continue
            r = json.loads(lines[-1])
            best, obj = r["log_best"], r["obj"]
            good = obj is not None and (best is None or
                                        r["sense"] * (obj - best) <= 1e-9 * max(1.0, abs(best)))
            print("| %s | %g | %s | %s | %s | %s | %s | %.2f |" % (
                route, limit, r["status"] or "raised: " + (r["error"] or "")[:60], r["solcount"],
                "" if obj is None else "%.10g" % obj, "" if best is None else "%.10g" % best,
                "yes" if good else "NO", r["wall"]), flush=True)


def busy(n):
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(n)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--limits", type=float, nargs="+", default=[1.0, 5.0, 30.0])
    ap.add_argument("--busy", type=int, default=0)
    ap.add_argument("--routes", nargs="+", default=ROUTES)
    ap.add_argument("--stops", nargs="+", default=["TimeLimit", "thread", "callback"])
    ap.add_argument("--wait", type=float, default=120.0, help="seconds a run may take in all")
    ap.add_argument("--one", nargs=3)
    ap.add_argument("--log", default=None, help=argparse.SUPPRESS)
    ap.add_argument("--scan", type=float, nargs=3, metavar=("FROM", "TO", "STEP"),
                    help="each route under TimeLimit FROM, FROM + STEP, ... TO: the kept point against the best "
                         "optimum its log reports")
    ap.add_argument("--qplib", default=None, help="the folder of QPLIB_<id>.gms files for the qplib-ID routes")
    ap.add_argument("--memory", type=float, default=8.0,
                    help="GB of address space each run may take (SCIP on a dense non-convex QP took 21 GB)")
    a = ap.parse_args()
    if a.qplib:
        os.environ["RAZIDEZU_QPLIB"] = os.path.abspath(a.qplib)
    if a.one:
        run_one(a.one[0], a.one[1], float(a.one[2]), a.log)
        return
    spinners = busy(a.busy)

    def capped():
        import resource
        size = int(a.memory * 2 ** 30)
        resource.setrlimit(resource.RLIMIT_AS, (size, size))
    try:
        if a.scan:
            scan(a)
            return
        print("| route | stop | limit | status | SolCount | ObjVal | engine | wall s | after the stop s | late |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        for route in a.routes:
            env = dict(os.environ)
            if route.endswith("-"):
                env["RAZIDEZU_QOCO_LIBRARY"] = ""
            for limit in a.limits:
                for stop in a.stops:
                    wait = max(a.wait, 4 * limit)
                    try:
                        out = subprocess.run([sys.executable, __file__, "--one", route, stop, str(limit)], env=env,
                                             capture_output=True, text=True, timeout=wait, preexec_fn=capped)
                    except subprocess.TimeoutExpired:
                        # (A callback that is not called after the limit
                        # until then: no stop was made.)
                        print("| %s | %s | %g | no return within %g s | | | | | | |" % (route, stop, limit, wait),
                              flush=True)
                        continue
                    lines = [ln for ln in out.stdout.splitlines() if ln.startswith("{")]
                    if not lines:
                        print("| %s | %s | %g | crashed: %s | | | | | | |" % (route, stop, limit,
                                                                        out.stderr.strip()[-80:]))
                        continue
                    r = json.loads(lines[-1])
                    after = r["after"]
                    late = after is not None and after > max(1.0, 0.1 * limit)
                    status = r["status"] if not r["error"] else "raised: " + r["error"][:60]
                    print("| %s | %s | %g | %s | %s | %s | %s | %.2f | %s | %s |" % (
                        route, stop, limit, status, r["solcount"],
                        "" if r.get("obj") is None else "%.10g" % r["obj"], r["engine"], r["wall"],
                        "-" if after is None else "%.2f" % after, "LATE" if late else ""), flush=True)
    finally:
        for p in spinners:
            p.kill()


if __name__ == "__main__":
    main()
