"""optimize()'s fixed cost on small models: 20-variable LP, QP, MIP and QCP
models, each built ahead of the clock and solved once, against HiGHS alone
(highspy: a new Highs per model, as each model is new, its passModel() and
run()) and, for the QCP, against a bare QOCO call (its Python wrapper: setup()
and solve() of the same cone program). Side by side in one run, the loops
interleaved; microseconds per solve, best of `repeat` rounds of `count`
models each. The first solve of the process (which loads the solvers'
libraries) is made before the clock, on both sides.

Usage: python bench/small_models.py [count] [repeat]

Pin highspy to the HiGHS version the library loads (PYTHONPATH pointing at
such a highspy) for a like-for-like row."""
import gc
import sys
import time

import numpy as np
import scipy.sparse as sp

import razidezu as rz
from razidezu import QLX

N_VARS, N_ROWS = 20, 10
RADIUS2 = 4.0  # the QCP's ball: sum x_j^2 <= RADIUS2


def model_data(kind, seed):
    """c, A (dense), b and, for the QP, the Hessian's factor F (x'F'Fx/2 + diag)."""
    rng = np.random.default_rng(seed)
    A = rng.uniform(0, 1, (N_ROWS, N_VARS)) * (rng.uniform(0, 1, (N_ROWS, N_VARS)) < 0.4)
    b = A.sum(axis=1) * 0.5 + 0.1
    c = -rng.uniform(1, 2, N_VARS)
    F = rng.normal(size=(3, N_VARS)) if kind == "qp" else None
    return c, A, b, F


def hessian(F):
    """The QP's objective is c'x + 1/2 x'Hx with H = F'F + I."""
    return F.T @ F + np.eye(N_VARS)


def build_razidezu(env, kind, data):
    c, A, b, F = data
    m = rz.Model(env=env)
    x = m.addMVar(N_VARS, ub=1.0, vtype=QLX.BINARY if kind == "mip" else QLX.CONTINUOUS)
    m.addConstr(A @ x <= b)
    obj = c @ x
    if kind == "qp":
        obj = obj + 0.5 * (x @ hessian(F) @ x)
    if kind == "qcp":
        m.addConstr(x @ x <= RADIUS2)
    m.setObjective(obj)
    m.update()
    return m


def highspy_model(kind, data):
    import highspy

    c, A, b, F = data
    model = highspy.HighsModel()
    lp = model.lp_
    lp.num_col_, lp.num_row_ = N_VARS, N_ROWS
    lp.col_cost_ = c
    lp.col_lower_, lp.col_upper_ = np.zeros(N_VARS), np.ones(N_VARS)
    lp.row_lower_, lp.row_upper_ = np.full(N_ROWS, -highspy.kHighsInf), b
    M = sp.csc_matrix(A)
    lp.a_matrix_.format_ = highspy.MatrixFormat.kColwise
    lp.a_matrix_.start_, lp.a_matrix_.index_, lp.a_matrix_.value_ = M.indptr, M.indices, M.data
    if kind == "mip":
        lp.integrality_ = [highspy.HighsVarType.kInteger] * N_VARS
    if kind == "qp":
        H = sp.csc_matrix(np.tril(hessian(F)))
        model.hessian_.dim_ = N_VARS
        model.hessian_.format_ = highspy.HessianFormat.kTriangular
        model.hessian_.start_, model.hessian_.index_, model.hessian_.value_ = H.indptr, H.indices, H.data
    return model


def qoco_program(data):
    """min c'x over A x <= b, 0 <= x <= 1 (nonnegative cone) and
    (sqrt(RADIUS2), x) in the second-order cone."""
    c, A, b, _ = data
    eye = np.eye(N_VARS)
    G = np.vstack([A, -eye, eye, np.zeros((1, N_VARS)), -eye])
    h = np.concatenate([b, np.zeros(N_VARS), np.ones(N_VARS), [np.sqrt(RADIUS2)], np.zeros(N_VARS)])
    l = N_ROWS + 2 * N_VARS
    return c, sp.csc_matrix(G), h, l, np.array([N_VARS + 1], np.int32)


def per_solve(sides, count, repeat):
    """Microseconds per solve of each side (make, solve), best of `repeat`
    rounds, the sides alternating within each round; each round makes
    `count` problems ahead of the clock and solves each once. Returns the
    times and each side's last result."""
    best, out = [float("inf")] * len(sides), [None] * len(sides)
    for _ in range(repeat):
        for k, (make, solve) in enumerate(sides):
            items = [make(i) for i in range(count)]
            gc.collect()
            t0 = time.perf_counter()
            for it in items:
                out[k] = solve(it)
            best[k] = min(best[k], (time.perf_counter() - t0) / count)
            del items
    return [b * 1e6 for b in best], out


def main(count=200, repeat=3):
    import highspy

    env = rz.Env(params={"OutputFlag": 0})
    print("# %d-variable models, %d rows; microseconds per solve, best of %d rounds of %d models" %
          (N_VARS, N_ROWS, repeat, count))
    print("# highspy %s" % highspy.Highs().version())
    print("%-5s %12s %12s %8s %12s %8s  %s" % ("model", "razidezu", "highspy", "ratio", "bare QOCO", "ratio",
                                              "objectives"))
    for kind in ("lp", "qp", "mip", "qcp"):
        datas = [model_data(kind, seed) for seed in range(count)]
        build_razidezu(env, kind, datas[0]).optimize()  # the libraries loaded

        def rz_solve(m):
            m.optimize()
            return m.ObjVal

        rz_side = (lambda i: build_razidezu(env, kind, datas[i]), rz_solve)
        if kind != "qcp":
            def hs_solve(model):
                # A new solver per model, as a new model gets: its
                # construction is part of the solve's cost, as it is of
                # optimize() when the last model's solver is still held.
                h = highspy.Highs()
                h.setOptionValue("output_flag", False)
                h.passModel(model)
                h.run()
                return h.getInfo().objective_function_value

            other = (lambda i: highspy_model(kind, datas[i]), hs_solve)
        else:
            import qoco

            def qo_solve(prog):
                c, G, h, l, q = prog
                s = qoco.QOCO()
                s.setup(N_VARS, G.shape[0], 0, None, c, None, None, G, h, l, 1, q, verbose=0)
                return s.solve().obj

            other = (lambda i: qoco_program(datas[i]), qo_solve)
        other[1](other[0](0))
        (t_rz, t_other), (obj_rz, obj_other) = per_solve([rz_side, other], count, repeat)
        agree = ("agree" if abs(obj_rz - obj_other) <= 1e-5 * (1 + abs(obj_other))
                 else "DIFFER %.8g %.8g" % (obj_rz, obj_other))
        cols = (t_other, t_rz / t_other, "", "") if kind != "qcp" else ("", "", t_other, t_rz / t_other)
        line = "%-5s %12.1f %12s %8s %12s %8s  %s" % ((kind, t_rz) + tuple(
            ("%.1f" % v if isinstance(v, float) and i % 2 == 0 else "%.2f" % v if isinstance(v, float) else v)
            for i, v in enumerate(cols)) + (agree,))
        print(line, flush=True)


if __name__ == "__main__":
    main(*(int(a) for a in sys.argv[1:3]))
