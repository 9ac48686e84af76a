"""The dense mean-variance QP: min x'Sx - mu'x over the simplex (sum x = 1,
x >= 0), S a full sample covariance of n assets, solved by razidezu and by
clarabel on the same data side by side; each time the best of `repeat`
runs of optimize() (razidezu, TimeLimit `limit`) and of making clarabel's
solver plus solve(). Prints status, objective, the relative difference and
the times.
Usage: python bench/dense_qp.py [n,n,...] [repeat] [limit]"""
import os
import sys
import time

import numpy as np
import scipy.sparse as sp

import clarabel
import razidezu as rz
from razidezu import QLX

sys.path.insert(0, os.path.dirname(__file__))
from timing import best_of  # noqa: E402


def data(n, seed=11):
    rng = np.random.default_rng(seed)
    T = 2 * n
    R = rng.normal(0.0, 0.02, (T, n)) + rng.normal(0.0, 0.01, (T, 1))  # one common factor
    S = np.cov(R, rowvar=False)
    mu = rng.uniform(0.0, 0.1, n)
    return S, mu


def build(env, S, mu, limit):
    n = len(mu)
    m = rz.Model(env=env)
    x = m.addMVar(n)
    m.addConstr(x.sum() == 1)
    m.setObjective(x @ S @ x - mu @ x)
    m.Params.TimeLimit = limit
    return m


def clarabel_solve(S, mu):
    n = len(mu)
    settings = clarabel.DefaultSettings()
    settings.verbose = False
    A = sp.vstack([sp.csc_matrix(np.ones((1, n))), -sp.identity(n)]).tocsc()
    b = np.concatenate([[1.0], np.zeros(n)])
    cones = [clarabel.ZeroConeT(1), clarabel.NonnegativeConeT(n)]
    return clarabel.DefaultSolver(sp.triu(sp.csc_matrix(2 * S)).tocsc(), -mu, A, b, cones, settings).solve()


def main():
    sizes = [int(v) for v in (sys.argv[1] if len(sys.argv) > 1 else "150,200,500").split(",")]
    repeat = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    limit = float(sys.argv[3]) if len(sys.argv) > 3 else 60.0
    print("%6s %-10s %14s %14s %9s %10s %10s %7s" %
          ("assets", "status", "razidezu", "clarabel", "rel.diff", "rz s", "clarabel s", "ratio"))
    with rz.Env(params={"OutputFlag": 0}) as env:
        for n in sizes:
            S, mu = data(n)
            models = []

            def run():
                m = build(env, S, mu, limit)
                m.optimize()
                models.append(m)
            t_rz = best_of(run, repeat)
            m = models[-1]
            sol = clarabel_solve(S, mu)
            t_cl = best_of(lambda: clarabel_solve(S, mu), repeat)
            ours = m.ObjVal if m.SolCount else float("nan")
            status = {QLX.OPTIMAL: "OPTIMAL", QLX.TIME_LIMIT: "TIME_LIMIT", QLX.SUBOPTIMAL: "SUBOPTIMAL",
                      QLX.NUMERIC: "NUMERIC"}.get(m.Status, str(m.Status))
            diff = abs(ours - sol.obj_val) / max(1.0, abs(sol.obj_val))
            print("%6d %-10s %14.8g %14.8g %9.1e %10.4f %10.4f %7.2f" %
                  (n, status, ours, sol.obj_val, diff, t_rz, t_cl, t_rz / t_cl), flush=True)
            for mm in models:
                mm.dispose()


if __name__ == "__main__":
    main()
