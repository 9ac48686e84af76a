"""Ipopt's time before its first iterations, shape by shape, against the
set-up estimate the engine passes Ipopt over by.

Each shape is solved on the Ipopt path (the conic engine's library hidden;
a QP reaches Ipopt from HiGHS's QP solver after one slice, the test-only
budget share set to 0; the QPs HiGHS finishes within that slice are given
as a QCP, their objective an epigraph row) under an iteration limit, with the log's lines taken
from MESSAGE callbacks with their Runtime. Printed per shape: the work
counts and estimate (the library's test-only qlx_test_nlp_work), the
seconds from Ipopt's start (the driver's line that hands the model to it, or
its first line) to its iteration 0 line (`setup`), from there to iteration
1 (`first`), the median of the later iterations (`iter`), and the ratios
measured / estimate.

Usage: python bench/ipopt_setup.py [--only name,...] [--iterations N] [--counts] [--log PREFIX]
(--counts: the counts and estimates only, no solve; --log: each shape's
log lines with their Runtime to PREFIX.<shape>)"""
import argparse
import json
import os
import re
import statistics
import sys
import time

os.environ["RAZIDEZU_QOCO_LIBRARY"] = ""
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

import numpy as np  # noqa: E402
import scipy.sparse as sp  # noqa: E402

from model_helpers import LIB, nlp_work  # noqa: E402  (first: it loads the library with the test entries)
import razidezu as rz  # noqa: E402
from razidezu import QLX  # noqa: E402

import engine_models as em  # noqa: E402
import structured as st  # noqa: E402


def into(fill):
    """A shape built by a bench function that fills a model."""
    def make(m, env):
        fill(m)
        return m
    return make


def from_env_model(maker, **kw):
    return lambda m, env: maker(env, **kw)


def as_qcp(build):
    """The QP with its objective as an epigraph row, min t s.t. f(x) <= t:
    a QCP, which the Ipopt path takes first (HiGHS's QP solver ends some of
    these QPs within its first slice)."""
    def make(m, env):
        m = build(m, env)
        m.update()
        f = m.getObjective()
        t = m.addVar(lb=-QLX.INFINITY)
        m.addConstr(f <= t)
        m.setObjective(t)
        return m
    return make


def dense_rows_qp(n=2000, k=700):
    return lambda m, env: em.highs_first_qp(env, n=n, k=k)


SHAPES = {
    # dense balls
    "dense-ball-1000": (from_env_model(em.dense_ball, n=1000), False),
    "dense-ball-1500": (from_env_model(em.dense_ball, n=1500), False),
    # many small balls sharing columns
    "balls-4000x10000": (from_env_model(em.random_balls, n=10000, balls=4000), False),
    "balls-1000x10000": (into(lambda m: st.balls_model(m, 10000, 1000)), False),
    "balls-400x4000": (from_env_model(em.random_balls), False),
    "banded-1000x10000": (into(lambda m: st.balls_model(m, 10000, 1000, banded=True)), False),
    # dense rows over a QP
    "qp-20-dense-rows-4000": (from_env_model(em.highs_qp_long, n=4000), True),
    "dense-rows-700x2000": (as_qcp(dense_rows_qp()), False),
    "dense-rows-500x1500": (as_qcp(dense_rows_qp(1500, 500)), False),
    "null-space-qp": (as_qcp(from_env_model(em.null_space_qp)), False),
    # sparse QPs
    "cvxqp1-10000": (into(lambda m: st.qp_model(m, st.cvxqp(1, 10000))), True),
    "cvxqp2-10000": (into(lambda m: st.qp_model(m, st.cvxqp(2, 10000))), True),
    "cvxqp3-10000": (into(lambda m: st.qp_model(m, st.cvxqp(3, 10000))), True),
    "tridiagonal-8000": (into(lambda m: st.qp_model(m, st.tridiagonal_qp(8000))), True),
    "chain-20000": (into(lambda m: st.qp_model(m, st.chain_qp(20000))), True),
    "sparse-qp-6000": (into(lambda m: st.qp_model(m, st.sparse_qp(6000))), True),
    # QCQPs
    "qcqp-wide-10x2000": (into(lambda m: st.qcqp_model(m, 2000, 10, "wide")), False),
    "qcqp-local-200x2000": (into(lambda m: st.qcqp_model(m, 2000, 200, "local")), False),
    "qcqp-wide-10x5000": (into(lambda m: st.qcqp_model(m, 5000, 10, "wide")), False),
}

ITER_LINE = re.compile(r"^\s*(\d+)r?\s+[-+]?\d\.\d+e[-+]\d+\s")


def measure(name, iterations, log=""):
    build, is_qp = SHAPES[name]
    lines = []
    with rz.Env(params={"OutputFlag": 0}) as env:
        m = build(rz.Model(env=env), env)
        m.Params.OutputFlag = 1
        m.Params.LogToConsole = 0
        m.Params.TimeLimit = 1e6
        m.Params.BarIterLimit = iterations
        m.update()
        work = nlp_work(m)
        pending = [""]

        def cb(model, where):
            if where == QLX.Callback.MESSAGE:
                t = model.cbGet(QLX.Callback.RUNTIME)
                pending[0] += model.cbGet(QLX.Callback.MSG_STRING)
                while "\n" in pending[0]:
                    line, pending[0] = pending[0].split("\n", 1)
                    lines.append((t, line))
        LIB.qlx_test_qp_budget_share(0.0 if is_qp else 1.0)
        t0 = time.perf_counter()
        m.optimize(cb)
        wall = time.perf_counter() - t0
        LIB.qlx_test_qp_budget_share(1.0)
        start = next((t for t, l in lines if "solving with ipopt" in l.lower()), None)
        banner = next((t for t, l in lines if "This is Ipopt" in l), None)
        iters = {}
        for t, l in lines:
            g = ITER_LINE.match(l)
            if g and banner is not None and t >= banner and int(g.group(1)) not in iters:
                iters[int(g.group(1))] = t
        status = m.Status
        if log:
            with open(f"{log}.{name}", "w") as out:
                out.writelines(f"{t:9.3f} {line}\n" for t, line in lines)
        m.dispose()
    begin = start if start is not None else banner
    res = {"name": name, "status": status, "wall": wall, "begin": begin, "banner": banner, "work": work}
    if begin is not None and 0 in iters:
        res["setup"] = iters[0] - begin
        if 1 in iters:
            res["first"] = iters[1] - iters[0]
        later = [iters[k + 1] - iters[k] for k in range(1, max(iters)) if k in iters and k + 1 in iters]
        res["iter"] = statistics.median(later) if later else None
        res["iters"] = max(iters)
    return res


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--only", default="")
    ap.add_argument("--iterations", type=int, default=4)
    ap.add_argument("--counts", action="store_true", help="print the work counts and estimates only, no solve")
    ap.add_argument("--log", default="", help="write each shape's log lines to LOG.<shape>")
    a = ap.parse_args()
    names = [n for n in SHAPES if not a.only or n in a.only.split(",")]
    for name in names:
        if a.counts:
            with rz.Env(params={"OutputFlag": 0}) as env:
                m = SHAPES[name][0](rz.Model(env=env), env)
                m.Params.TimeLimit = 1e6
                m.update()
                print(name, json.dumps(nlp_work(m)), flush=True)
                m.dispose()
            continue
        r = measure(name, a.iterations, a.log)
        w = r["work"] or {}

        def f(x):
            return "-" if x is None else f"{x:.3g}"
        est_setup, est_iter = w.get("setup_seconds"), w.get("iteration_seconds")
        setup, first, it = r.get("setup"), r.get("first"), r.get("iter")
        print(f"{name:24s} status {r['status']:2d} wall {r['wall']:.2f} begin {f(r['begin'])} banner {f(r['banner'])}"
              f" | setup {f(setup)} first {f(first)} iter {f(it)} | est setup {f(est_setup)} iter {f(est_iter)}"
              f" | ratio setup {f(setup / est_setup if setup and est_setup else None)}"
              f" first {f(first / est_iter if first and est_iter else None)}"
              f" | " + " ".join(f"{k} {f(v)}" for k, v in w.items() if not k.endswith("_seconds")), flush=True)


if __name__ == "__main__":
    main()
