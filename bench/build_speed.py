"""Model-building speed: razidezu side by side with the C++ floor (the same
library calls made straight from C++, bench/floor/build_floor.cpp) and the
modelling layers installed in this environment, in one run.

Two models, each written the natural way in every tool:

- control N: a linear optimal-control model on an N x N grid: y[i,j] in
  [0,1], u[i] in [-1,1], one equality per interior grid point tying
  y[i+1,j] to y[i,j-1], y[i,j], y[i,j+1], y[i+1,j-1], y[i+1,j+1], boundary
  equalities, a linear objective;
- facility I J: capacitated facility location: y[j] binary (open), x[i,j]
  in [0,1] (assign), x[i,j] <= y[j], sum_j x[i,j] == 1, capacity rows.

Each (tool, model, size) runs in a fresh process, which reports the seconds
from creating the model to handing it over and its peak resident memory.
Handing over means optimize() with time limit 0 when razidezu's optimize is
available; until then razidezu and the floor stop at update() (the library
commits the model) and the peers, which write straight into HiGHS, stop
after the last constraint. The benchmark only reports; it never fails on
speed.

    python bench/build_speed.py                 # the smaller sizes
    python bench/build_speed.py --large         # adds control 1000, facility 2000x500
    python bench/build_speed.py --tools razidezu,floor
"""
import argparse
import json
import os
import platform
import resource
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)

SMALL = [("control", (250,)), ("control", (500,)), ("facility", (200, 50)), ("facility", (1000, 100))]
LARGE = [("control", (1000,)), ("facility", (2000, 500))]
PEERS_NOT_BUILT = ["pyomo", "pulp", "mip", "linopy"]  # listed when installed; see peer_tools()


# --- shared data (the floor uses the same formulas) ----------------------------------


def demand(i):
    return 1.0 + (i * 7919 % 10)


def capacity(j, ni, nj):
    return 3.0 * 5.5 * ni / nj + (j % 5)


def fixed_cost(j):
    return 100.0 + (j * 31 % 50)


def assign_cost(i, j):
    return 1.0 + ((i * 17 + j * 29) % 100) / 10.0


# --- razidezu ----------------------------------------------------------------------------


def razidezu_build(kind, size, optimize):
    import razidezu as rz

    env = rz.Env(params={"OutputFlag": 0})
    rz.Model(env=env).dispose()  # warm-up, as for every tool
    t0 = time.perf_counter()
    m = rz.Model(env=env)
    if kind == "control":
        (n,) = size
        y = m.addVars(n + 1, n + 1, lb=0.0, ub=1.0, obj={(n, j): 1.0 for j in range(n + 1)})
        u = m.addVars(range(1, n + 1), lb=-1.0, ub=1.0, obj=0.1)
        dt = h = 1.0 / n
        a = dt / (2 * h * h)
        m.addConstrs(
            y[i + 1, j] - y[i, j]
            - a * (y[i, j - 1] - 2 * y[i, j] + y[i, j + 1] + y[i + 1, j - 1] - 2 * y[i + 1, j]
                   + y[i + 1, j + 1]) == 0
            for i in range(n) for j in range(1, n))
        m.addConstrs(y[i, 2] - 4 * y[i, 1] + 3 * y[i, 0] == 0 for i in range(1, n + 1))
        m.addConstrs(y[i, n - 2] - 4 * y[i, n - 1] + 3 * y[i, n] - 2 * h * (u[i] - y[i, n]) == 0
                     for i in range(1, n + 1))
        m.addConstrs(y[0, j] == 0 for j in range(n + 1))
    else:
        ni, nj = size
        I, J = range(ni), range(nj)
        y = m.addVars(J, vtype="B", obj=[fixed_cost(j) for j in J])
        x = m.addVars(I, J, ub=1.0, obj=[assign_cost(i, j) for i in I for j in J])
        m.addConstrs(x[i, j] <= y[j] for i in I for j in J)
        m.addConstrs(rz.quicksum(x[i, j] for j in J) == 1 for i in I)
        m.addConstrs(rz.quicksum(demand(i) * x[i, j] for i in I) <= capacity(j, ni, nj) * y[j]
                     for j in J)
    if optimize:
        m.Params.TimeLimit = 0
        m.optimize()
    else:
        m.update()
    return time.perf_counter() - t0


def razidezu_can_optimize():
    import razidezu as rz

    with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
        try:
            m.optimize()
        except NotImplementedError:
            return False
        except Exception:
            return True
    return True


# --- PyOptInterface on HiGHS ----------------------------------------------------------


def poi_build(kind, size, optimize):
    import pyoptinterface as poi
    from pyoptinterface import highs

    highs.autoload_library()
    highs.Model()  # warm-up, as for every tool
    t0 = time.perf_counter()
    m = highs.Model()
    m.set_model_attribute(poi.ModelAttribute.Silent, True)
    if kind == "control":
        (n,) = size
        y = m.add_variables(range(n + 1), range(n + 1), lb=0.0, ub=1.0)
        u = m.add_variables(range(1, n + 1), lb=-1.0, ub=1.0)
        dt = h = 1.0 / n
        a = dt / (2 * h * h)
        for i in range(n):
            for j in range(1, n):
                m.add_linear_constraint(
                    y[i + 1, j] - y[i, j]
                    - a * (y[i, j - 1] - 2 * y[i, j] + y[i, j + 1] + y[i + 1, j - 1]
                           - 2 * y[i + 1, j] + y[i + 1, j + 1]), poi.Eq, 0.0)
        for i in range(1, n + 1):
            m.add_linear_constraint(y[i, 2] - 4 * y[i, 1] + 3 * y[i, 0], poi.Eq, 0.0)
        for i in range(1, n + 1):
            m.add_linear_constraint(
                y[i, n - 2] - 4 * y[i, n - 1] + 3 * y[i, n] - 2 * h * (u[i] - y[i, n]), poi.Eq, 0.0)
        for j in range(n + 1):
            m.add_linear_constraint(y[0, j], poi.Eq, 0.0)
        obj = poi.quicksum(y[n, j] for j in range(n + 1)) + 0.1 * poi.quicksum(u.values())
    else:
        ni, nj = size
        I, J = range(ni), range(nj)
        y = m.add_variables(J, domain=poi.VariableDomain.Binary)
        x = m.add_variables(I, J, lb=0.0, ub=1.0)
        for i in I:
            for j in J:
                m.add_linear_constraint(x[i, j] - y[j], poi.Leq, 0.0)
        for i in I:
            m.add_linear_constraint(poi.quicksum(x[i, j] for j in J), poi.Eq, 1.0)
        for j in J:
            m.add_linear_constraint(
                poi.quicksum(demand(i) * x[i, j] for i in I) - capacity(j, ni, nj) * y[j], poi.Leq, 0.0)
        obj = (poi.quicksum(fixed_cost(j) * y[j] for j in J)
               + poi.quicksum(assign_cost(i, j) * x[i, j] for i in I for j in J))
    m.set_objective(obj, poi.ObjectiveSense.Minimize)
    if optimize:
        m.set_model_attribute(poi.ModelAttribute.TimeLimitSec, 0.0)
        m.optimize()
    return time.perf_counter() - t0


# --- highspy's own modelling API ------------------------------------------------------


def highspy_build(kind, size, optimize):
    import highspy

    highspy.Highs().silent()  # warm-up, as for every tool
    t0 = time.perf_counter()
    h = highspy.Highs()
    h.silent()
    if kind == "control":
        (n,) = size
        y = h.addVariables(n + 1, n + 1, lb=0.0, ub=1.0,
                           obj={(i, j): float(i == n) for i in range(n + 1) for j in range(n + 1)})
        u = h.addVariables(range(1, n + 1), lb=-1.0, ub=1.0, obj=0.1)
        dt = hh = 1.0 / n
        a = dt / (2 * hh * hh)
        for i in range(n):
            for j in range(1, n):
                h.addConstr(y[i + 1, j] - y[i, j]
                            - a * (y[i, j - 1] - 2 * y[i, j] + y[i, j + 1] + y[i + 1, j - 1]
                                   - 2 * y[i + 1, j] + y[i + 1, j + 1]) == 0)
        for i in range(1, n + 1):
            h.addConstr(y[i, 2] - 4 * y[i, 1] + 3 * y[i, 0] == 0)
        for i in range(1, n + 1):
            h.addConstr(y[i, n - 2] - 4 * y[i, n - 1] + 3 * y[i, n] - 2 * hh * (u[i] - y[i, n]) == 0)
        for j in range(n + 1):
            h.addConstr(y[0, j] == 0)
    else:
        ni, nj = size
        I, J = range(ni), range(nj)
        y = h.addVariables(J, type=highspy.HighsVarType.kInteger, lb=0, ub=1,
                           obj={j: fixed_cost(j) for j in J})
        x = h.addVariables(I, J, lb=0.0, ub=1.0,
                           obj={(i, j): assign_cost(i, j) for i in I for j in J})
        for i in I:
            for j in J:
                h.addConstr(x[i, j] <= y[j])
        for i in I:
            h.addConstr(sum(x[i, j] for j in J) == 1)
        for j in J:
            h.addConstr(sum(demand(i) * x[i, j] for i in I) <= capacity(j, ni, nj) * y[j])
    if optimize:
        h.setOptionValue("time_limit", 0.0)
        h.run()
    return time.perf_counter() - t0


# --- the floor -------------------------------------------------------------------------


def floor_binary():
    import razidezu as rz

    libdir = os.path.join(os.path.dirname(rz.__file__), "razidezu_lib")
    src = os.path.join(HERE, "floor", "build_floor.cpp")
    exe = os.path.join(HERE, "floor", "build_floor")
    if not os.path.exists(exe) or os.path.getmtime(exe) < os.path.getmtime(src):
        subprocess.run(["g++", "-O2", "-std=c++17", "-I", os.path.join(REPO, "lib", "include"), src,
                        "-L", libdir, "-ldivozovuz100", "-Wl,-rpath," + libdir, "-o", exe], check=True)
    return exe


def floor_run(kind, size, optimize):
    args = [floor_binary(), kind] + [str(s) for s in size] + (["optimize"] if optimize else [])
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout.split()
    return float(out[0]), int(out[1]) / 1024.0


# --- driver ------------------------------------------------------------------------------

BUILDERS = {"razidezu": razidezu_build, "pyoptinterface": poi_build, "highspy": highspy_build}


def child(tool, kind, size, optimize):
    import gc
    gc.collect()
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    secs = BUILDERS[tool](kind, size, optimize)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps({"seconds": secs, "peak_mb": peak / 1024.0, "base_mb": before / 1024.0}))


def run_tool(tool, kind, size, optimize, timeout, repeat):
    """The best time of `repeat` fresh runs (the machine may be shared), and
    the largest peak memory."""
    best = None
    for _ in range(repeat):
        r = run_once(tool, kind, size, optimize, timeout)
        if "error" in r:
            return r
        if best is None or r["seconds"] < best["seconds"]:
            best = dict(r, peak_mb=max(r["peak_mb"], best["peak_mb"] if best else 0))
        else:
            best["peak_mb"] = max(best["peak_mb"], r["peak_mb"])
    return best


def run_once(tool, kind, size, optimize, timeout):
    if tool == "floor":
        secs, peak = floor_run(kind, size, optimize)
        return {"seconds": secs, "peak_mb": peak}
    cmd = [sys.executable, os.path.abspath(__file__), "--child", tool, kind,
           ",".join(str(s) for s in size)] + (["--optimize"] if optimize else [])
    try:
        r = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return {"error": "timeout"}
    if r.returncode != 0:
        return {"error": (r.stderr.strip().splitlines() or ["failed"])[-1][:80]}
    return json.loads(r.stdout.strip().splitlines()[-1])


def installed(tool):
    if tool in ("razidezu", "floor"):
        return True
    mod = {"pyoptinterface": "pyoptinterface", "highspy": "highspy"}[tool]
    try:
        __import__(mod)
        return True
    except ImportError:
        return False


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--large", action="store_true")
    p.add_argument("--tools", default="razidezu,floor,pyoptinterface,highspy")
    p.add_argument("--timeout", type=float, default=900)
    p.add_argument("--repeat", type=int, default=3)
    p.add_argument("--child", nargs=3)
    p.add_argument("--optimize", action="store_true")
    args = p.parse_args()
    if args.child:
        tool, kind, size = args.child
        child(tool, kind, tuple(int(s) for s in size.split(",")), args.optimize)
        return
    cases = SMALL + (LARGE if args.large else [])
    tools = [t for t in args.tools.split(",") if installed(t)]
    missing = [t for t in args.tools.split(",") if t not in tools]
    for name in PEERS_NOT_BUILT:
        try:
            __import__(name)
            missing.append(name + " (installed, no builder yet)")
        except ImportError:
            missing.append(name + " (not installed)")
    optimize = razidezu_can_optimize()
    print("# %s, Python %s; hand-over: %s" % (
        platform.platform(), platform.python_version(),
        "optimize() with time limit 0" if optimize else "razidezu and floor: update(); peers: last constraint"))
    if missing:
        print("# not run: " + ", ".join(missing))
    print("# best of %d runs per tool and size" % args.repeat)
    print("| model | size | tool | seconds | x floor | peak MB |")
    print("|---|---|---|---|---|---|")
    for kind, size in cases:
        results = {t: run_tool(t, kind, size, optimize, args.timeout, args.repeat) for t in tools}
        floor = results.get("floor", {}).get("seconds")
        for t in tools:
            r = results[t]
            label = "x".join(str(s) for s in size)
            if "error" in r:
                print("| %s | %s | %s | %s | | |" % (kind, label, t, r["error"]))
                continue
            ratio = "%.2f" % (r["seconds"] / floor) if floor else ""
            print("| %s | %s | %s | %.3f | %s | %.0f |" % (kind, label, t, r["seconds"], ratio, r["peak_mb"]))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
