"""The reformulation of SOS and general constraints against the solver's
presolve: a model with 10k indicator constraints and 1k SOS2 constraints,
built by the module's adders (or read from an LP file with --lp), is solved
once with a time limit; the log gives the time the library took to
reformulate it and HiGHS's presolve time (its solving report's
"(Presolve)" line).

    python bench/reform.py [--lp] [--indicators 10000] [--sos 1000] [--members 5]
"""
import argparse
import os
import re
import tempfile
import time

import razidezu as rz


def model_text(n_ind, n_sos, members):
    lines = ["maximize", " obj: " + " + ".join("x%d + 0.5 y%d" % (i, i) for i in range(n_ind))
             + " + " + " + ".join("%d w%d_%d" % (1 + k % 3, s, k) for s in range(n_sos) for k in range(members)),
             "subject to"]
    for i in range(n_ind):
        lines.append(" c%d: x%d + y%d + x%d <= 12" % (i, i, i, (i + 1) % n_ind))
        lines.append(" i%d: z%d = %d -> x%d - y%d <= %d" % (i, i, i % 2, i, i, i % 7))
    lines.append(" cap: " + " + ".join("z%d" % i for i in range(n_ind)) + " <= %d" % (n_ind // 2))
    for s in range(n_sos):
        lines.append(" s%d: " % s + " + ".join("w%d_%d" % (s, k) for k in range(members)) + " <= 3")
    lines.append("bounds")
    for i in range(n_ind):
        lines.append(" x%d <= 10" % i)
        lines.append(" y%d <= 8" % i)
    for s in range(n_sos):
        for k in range(members):
            lines.append(" w%d_%d <= 2" % (s, k))
    lines.append("binaries")
    lines.extend(" z%d" % i for i in range(n_ind))
    lines.append("SOS")
    for s in range(n_sos):
        # weights in reverse of the list order
        lines.append(" q%d: S2 :: " % s + " ".join("w%d_%d:%d" % (s, k, members - k) for k in range(members)))
    lines.append("end")
    return "\n".join(lines) + "\n"


def build(m, n_ind, n_sos, members):
    """The same model as model_text's, through the module's adders."""
    x = [m.addVar(ub=10, obj=1) for _ in range(n_ind)]
    y = [m.addVar(ub=8, obj=0.5) for _ in range(n_ind)]
    z = [m.addVar(vtype=rz.QLX.BINARY) for _ in range(n_ind)]
    w = [[m.addVar(ub=2, obj=1 + k % 3) for k in range(members)] for _ in range(n_sos)]
    m.ModelSense = rz.QLX.MAXIMIZE
    for i in range(n_ind):
        m.addConstr(x[i] + y[i] + x[(i + 1) % n_ind] <= 12)
        m.addGenConstrIndicator(z[i], i % 2, x[i] - y[i], rz.QLX.LESS_EQUAL, i % 7)
    m.addConstr(rz.quicksum(z) <= n_ind // 2)
    for s in range(n_sos):
        m.addConstr(rz.quicksum(w[s]) <= 3)
        m.addSOS(rz.QLX.SOS_TYPE2, w[s], [members - k for k in range(members)])
    m.update()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--indicators", type=int, default=10000)
    ap.add_argument("--sos", type=int, default=1000)
    ap.add_argument("--members", type=int, default=5)
    ap.add_argument("--time-limit", type=float, default=10.0)
    ap.add_argument("--lp", action="store_true", help="read the model from an LP file")
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "reform.lp")
        with open(path, "w") as f:
            f.write(model_text(a.indicators, a.sos, a.members))
        log = os.path.join(tmp, "run.log")
        with rz.Env(params={"LogToConsole": 0, "LogFile": log}) as env:
            t = time.perf_counter()
            if a.lp:
                m = rz.read(path, env=env)
            else:
                m = rz.Model(env=env)
                build(m, a.indicators, a.sos, a.members)
            t_read = time.perf_counter() - t
            m.Params.TimeLimit = a.time_limit
            t = time.perf_counter()
            m.optimize()
            t_opt = time.perf_counter() - t
            m.dispose()
        text = open(log).read()
    reform = re.search(r"Reformulated .*?: (\d+) columns and (\d+) rows added in ([0-9.]+) s", text)
    presolve = re.search(r"([0-9.]+) \(Presolve\)", text)
    print("indicators %d, SOS2 %d x %d members" % (a.indicators, a.sos, a.members))
    print("%-15s %8.3f s" % ("read" if a.lp else "build", t_read))
    if reform:
        print("reformulate     %8.3f s  (%s columns, %s rows added)" % (float(reform.group(3)), reform.group(1),
                                                                       reform.group(2)))
    print("HiGHS presolve  %8s s" % (presolve.group(1) if presolve else "?"))
    print("optimize        %8.3f s  (time limit %g s)" % (t_opt, a.time_limit))


if __name__ == "__main__":
    main()
