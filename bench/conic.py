"""Continuous convex QCP/SOCP solve time: razidezu's conic engine (QOCO
through its C API) against clarabel and against a bare QOCO call (its
Python wrapper) on the same cone program, side by side in one run.
razidezu's time is Model.optimize() on a built model (the cone program made
from the model, the solve, the check on the model and, where needed, the
certificates); clarabel's and bare QOCO's are making the solver from
prepared matrices plus solve(); each the best of `repeat` runs. The bare
QOCO call gets the cones split into trees of at most 9 entries as the
engine splits them (a dense block per cone otherwise). "new" is a solve
right after the thread solved another model, "again" the same model solved
again unchanged. With RAZIDEZU_QOCO_LIBRARY set empty the engine is Ipopt.
Usage: python bench/conic.py [repeat]"""
import os
import sys

import numpy as np
import scipy.sparse as sp

import clarabel
import qoco
import razidezu as rz
from razidezu import QLX

sys.path.insert(0, os.path.dirname(__file__))
from timing import best_of  # noqa: E402

INF = QLX.INFINITY


def ellipsoids(m, n=10, k=3, seed=7, spread=0.3):
    """min c'x over k ellipsoids (x - a)'P(x - a) <= 1, x free."""
    rng = np.random.default_rng(seed)
    c = rng.normal(size=n)
    ells = []
    for _ in range(k):
        M = rng.normal(size=(n, n))
        ells.append((M @ M.T / n + 0.5 * np.eye(n), spread * rng.normal(size=n)))
    x = m.addMVar(n, lb=-INF)
    for P, a in ells:
        m.addConstr(x @ P @ x - 2 * (P @ a) @ x <= 1 - a @ P @ a)
    m.setObjective(c @ x)
    A, b = [], []
    for P, a in ells:
        L = np.linalg.cholesky(P)
        A += [np.zeros((1, n)), -L.T]
        b += [[1.0], -L.T @ a]
    return None, c, np.vstack(A), np.concatenate(b), [clarabel.SecondOrderConeT(n + 1)] * k


def factor_portfolio(m, n=120, k=6, seed=21):
    """min -mu'x + 1.5 t, y = G x, y'y <= t^2, sum x = 1, 0 <= x <= 0.1."""
    rng = np.random.default_rng(seed)
    F = 0.1 * rng.normal(size=(n, k))
    G = np.vstack([F.T, np.diag(np.sqrt(rng.uniform(0.01, 0.04, n)))])
    mu = rng.uniform(0.02, 0.15, n)
    g = G.shape[0]
    x, y, t = m.addMVar(n, ub=0.1), m.addMVar(g, lb=-INF), m.addVar()
    m.addConstr(x.sum() == 1)
    m.addConstr(G @ x - y == 0)
    m.addConstr(y @ y <= t * t)
    m.setObjective(-mu @ x + 1.5 * t)
    A = np.block([
        [np.ones((1, n)), np.zeros((1, g + 1))],
        [G, -np.eye(g), np.zeros((g, 1))],
        [-np.eye(n), np.zeros((n, g + 1))],
        [np.eye(n), np.zeros((n, g + 1))],
        [np.zeros((1, n + g)), -np.ones((1, 1))],
        [np.zeros((g, n)), -np.eye(g), np.zeros((g, 1))],
    ])
    b = np.concatenate([[1.0], np.zeros(g), np.zeros(n), np.full(n, 0.1), np.zeros(1 + g)])
    cones = [clarabel.ZeroConeT(1 + g), clarabel.NonnegativeConeT(2 * n), clarabel.SecondOrderConeT(1 + g)]
    return None, np.concatenate([-mu, np.zeros(g), [1.5]]), A, b, cones


def dense_risk_cone(m, n=50, seed=3):
    """max mu'x - 0.8 t with x'Sx <= t^2 (dense S), sum x = 1, x >= 0."""
    rng = np.random.default_rng(seed)
    f = rng.normal(size=(n, 3))
    S = f @ f.T / 3 + np.diag(rng.uniform(0.05, 0.2, n))
    mu = rng.uniform(0.05, 0.2, n)
    x, t = m.addMVar(n, ub=1), m.addVar()
    m.addConstr(x.sum() == 1)
    m.addConstr(x @ S @ x <= t * t)
    m.setObjective(mu @ x - 0.8 * t, QLX.MAXIMIZE)
    L = np.linalg.cholesky(S)
    A = np.block([
        [np.ones((1, n)), np.zeros((1, 1))],
        [-np.eye(n), np.zeros((n, 1))],
        [np.eye(n), np.zeros((n, 1))],
        [np.zeros((1, n)), -np.ones((1, 1))],
        [-L.T, np.zeros((n, 1))],
    ])
    b = np.concatenate([[1.0], np.zeros(n), np.ones(n), [0.0], np.zeros(n)])
    cones = [clarabel.ZeroConeT(1), clarabel.NonnegativeConeT(2 * n), clarabel.SecondOrderConeT(n + 1)]
    return None, np.append(-mu, 0.8), A, b, cones, -1.0


def qcqp(m):
    """A convex quadratic objective over an ellipse and a disc, with a linear row."""
    x = m.addMVar(3, lb=-INF)
    Q = np.array([[2.0, 0.5, 0.0], [0.5, 1.0, 0.2], [0.0, 0.2, 1.5]])
    q = np.array([-3.0, 1.0, -2.0])
    m.addConstr(x[0] * x[0] + 2 * x[1] * x[1] + x[2] * x[2] <= 1)
    m.addConstr(x[1] * x[1] + x[2] * x[2] - x[0] <= 0.5)
    m.addConstr(x[0] + x[1] + x[2] >= 0.2)
    m.setObjective(x @ Q @ x + q @ x)
    A = np.vstack([-np.ones((1, 3)), np.zeros((1, 3)), -np.diag([1.0, np.sqrt(2), 1.0]),
                   [[-0.5, 0, 0], [-0.5, 0, 0]], [[0, -1.0, 0], [0, 0, -1.0]]])
    b = np.concatenate([[-0.2], [1.0], np.zeros(3), [0.75, -0.25], np.zeros(2)])
    cones = [clarabel.NonnegativeConeT(1), clarabel.SecondOrderConeT(4), clarabel.SecondOrderConeT(4)]
    return 2 * Q, q, A, b, cones


def rotated(m, n=30, seed=5):
    """min sum_i (y_i + z_i) with x_i^2 <= 2 y_i z_i, sum x = n (rotated cones)."""
    x = m.addMVar(n, lb=-INF)
    y, z = m.addMVar(n), m.addMVar(n)
    for i in range(n):
        m.addConstr(x[i] * x[i] <= 2 * y[i] * z[i])
    w = np.random.default_rng(seed).uniform(1, 2, n)
    m.addConstr(x.sum() == n)
    m.setObjective((w * y).sum() + z.sum())
    # clarabel: (y + z, y - z, sqrt 2 x) in SOC is x^2 <= 2 y z... as
    # ((y + z)/sqrt2, (y - z)/sqrt2, x) with ||.|| form: y z >= x^2 / 2.
    N = 3 * n
    rows, b, cones = [np.concatenate([np.ones(n), np.zeros(2 * n)])[None, :]], [float(n)], [clarabel.ZeroConeT(1)]
    for i in range(n):
        r = np.zeros((3, N))
        r[0, n + i] = r[0, 2 * n + i] = -1 / np.sqrt(2)
        r[1, n + i], r[1, 2 * n + i] = -1 / np.sqrt(2), 1 / np.sqrt(2)
        r[2, i] = -1.0
        rows.append(r)
        b += [0.0, 0.0, 0.0]
        cones.append(clarabel.SecondOrderConeT(3))
    return None, np.concatenate([np.zeros(n), w, np.ones(n)]), np.vstack(rows), np.array(b), cones


def sparse_ellipsoids(m, n=1000, k=3, seed=11):
    """min c'x over k ellipsoids |F(x - a)|^2 <= 1, F = [B; I/sqrt2] with B
    sparse (a few entries a row), x free."""
    rng = np.random.default_rng(seed)
    c = rng.normal(size=n)
    x = m.addMVar(n, lb=-INF)
    A, b = [], []
    for _ in range(k):
        B = sp.random(n // 2, n, density=3.0 / n, random_state=rng, data_rvs=rng.standard_normal)
        F = sp.vstack([B, sp.identity(n) / np.sqrt(2)]).tocsr()
        a = 0.005 * rng.normal(size=n)
        P = (F.T @ F).tocoo()
        Pa = F.T @ (F @ a)
        m.addConstr(rz.QuadExpr() + x @ sp.csr_matrix(P) @ x - 2 * Pa @ x <= 1 - a @ Pa)
        A += [sp.csr_matrix((1, n)), -F]
        b += [[1.0], -(F @ a)]
    m.setObjective(c @ x)
    return None, c, sp.vstack(A).tocsc(), np.concatenate(b), [clarabel.SecondOrderConeT(F.shape[0] + 1)] * k


CASES = [("free ellipsoids 10x3", ellipsoids), ("ellipsoids 50x5", lambda m: ellipsoids(m, 50, 5, spread=0.1)),
         ("factor portfolio 120", factor_portfolio), ("dense risk cone 50", dense_risk_cone),
         ("qcqp 3", qcqp), ("rotated cones 30", rotated),
         ("factor portfolio 500", lambda m: factor_portfolio(m, 500, 10)),
         ("factor portfolio 2000", lambda m: factor_portfolio(m, 2000, 20)),
         ("sparse ellipsoids 1000x3", sparse_ellipsoids)]


def split_cones(A, b, cones, fan_in=8, most=9):
    """The clarabel program (A x + s = b, s in cones) as QOCO's: equalities,
    orthant rows, then second-order cones, each cone above `most` entries a
    tree of cones of at most fan_in + 1 with a new variable per inner node,
    as the engine makes it. Returns (Aeq, beq, G, h, l, q, extra columns)."""
    A = sp.csr_matrix(A)
    n = A.shape[1]
    eq, lin, soc = [], [], []
    at = 0
    for cone in cones:
        dim = cone.dim if hasattr(cone, "dim") else int(str(cone).split("(")[1].rstrip(")"))
        rows = list(range(at, at + dim))
        at += dim
        name = type(cone).__name__
        (eq if "Zero" in name else lin if "Nonneg" in name else soc).append(rows)
    extra = 0
    G_rows, h, q = [], [], []
    for rows in lin:
        G_rows += [(A[r], b[r]) for r in rows]
    l = len(G_rows)
    new_rows = []  # rows over the new columns: (column, coefficient) added later
    for rows in soc:
        entries = [(A[r], b[r]) for r in rows]
        head, tail = entries[0], entries[1:]
        if len(entries) > most:
            while len(tail) > fan_in:
                up = []
                for s0 in range(0, len(tail), fan_in):
                    group = tail[s0:s0 + fan_in]
                    if len(group) == 1:
                        up.append(group[0])
                        continue
                    w = n + extra
                    extra += 1
                    wrow = (("new", w), 0.0)
                    new_rows.append([wrow] + group)
                    up.append(wrow)
                tail = up
        new_rows.append([head] + tail)
    N = n + extra

    def row_of(entry):
        r, v = entry
        if isinstance(r, tuple):
            return sp.csr_matrix(([-1.0], ([0], [r[1]])), shape=(1, N)), v
        r = sp.csr_matrix(r)
        return sp.csr_matrix((r.data, r.indices, r.indptr), shape=(1, N)), v

    G_list = [row_of(e) for e in G_rows]
    for cone in new_rows:
        q.append(len(cone))
        G_list += [row_of(e) for e in cone]
    G = sp.vstack([r for r, _ in G_list]).tocsc() if G_list else None
    h = np.array([v for _, v in G_list])
    Aeq = sp.vstack([row_of((A[r], b[r]))[0] for rows in eq for r in rows]).tocsc() if eq else None
    beq = np.array([b[r] for rows in eq for r in rows]) if eq else None
    return Aeq, beq, G, h, l, q, extra


def other_model(m):
    """A small model solved between timed runs, so that the thread's last
    problem is another one."""
    x = m.addVar(lb=-INF)
    y = m.addVar(lb=-INF)
    m.addConstr(x * x + y * y <= 1)
    m.setObjective(x + y)


def main(repeat=5):
    settings = clarabel.DefaultSettings()
    settings.verbose = False
    print("# razidezu's conic engine against clarabel and a bare QOCO call; seconds, best of %d" % repeat)
    print("%-24s %6s %9s %9s %9s %9s %7s %7s %5s %9s" % ("case", "vars", "new", "again", "clarabel", "qoco",
                                                       "/clar", "/qoco", "iters", "obj diff"))
    with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as other:
        other_model(other)
        for name, build in CASES:
            with rz.Model(env=env) as m:
                data = build(m)
                P, q, A, b, cones = data[:5]
                sign = data[5] if len(data) > 5 else 1.0
                m.update()
                n = len(q)
                P = sp.triu(sp.csc_matrix(P if P is not None else (n, n))).tocsc()
                A = sp.csc_matrix(A)
                Aeq, beq, G, h, l, qs, extra = split_cones(A, np.asarray(b, float), cones)
                N = n + extra
                Pq = sp.csc_matrix((P.data, P.indices, P.indptr), shape=(n, n))
                Pq = sp.bmat([[Pq, None], [None, sp.csc_matrix((extra, extra))]]).tocsc() if extra else Pq
                cq = np.concatenate([q, np.zeros(extra)])

                def after_another():
                    other.reset()
                    other.optimize()
                    m.reset()

                def again():
                    m.reset()
                    m.optimize()

                def theirs():
                    return clarabel.DefaultSolver(P, q, A, b, cones, settings).solve()

                def bare():
                    s = qoco.QOCO()
                    s.setup(N, G.shape[0] if G is not None else 0, Aeq.shape[0] if Aeq is not None else 0,
                            Pq if Pq.nnz else None, cq, Aeq, beq, G, h, l, len(qs), np.array(qs, np.int32),
                            verbose=0)
                    return s.solve()
                t_new = best_of(lambda _: m.optimize(), repeat, setup=after_another)
                t_again = best_of(again, repeat)
                t_theirs = best_of(theirs, repeat)
                t_bare = best_of(bare, repeat)
                sol = theirs()
                assert str(sol.status) == "Solved", (name, sol.status)
                ref = sign * sol.obj_val
                assert m.Status == QLX.OPTIMAL, (name, m.Status)
                print("%-24s %6d %9.5f %9.5f %9.5f %9.5f %7.2f %7.2f %5d %9.1e" % (
                    name, m.NumVars, t_new, t_again, t_theirs, t_bare, t_new / t_theirs, t_new / t_bare,
                    m.BarIterCount, abs(m.ObjVal - ref)), flush=True)


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 5)
