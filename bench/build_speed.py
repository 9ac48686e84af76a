"""Model-building speed: razidezu side by side with the C++ floor (the same
library calls made straight from C++, bench/floor/build_floor.cpp) and the
modelling layers installed in this environment, in one run.

Three models, each written the natural way in every tool (razidezu twice:
scalar expressions with addVars/addConstrs, and as "razidezu-matrix" the
matrix way, with addMVar and SciPy sparse matrices times variable vectors in
addConstr; the data model a third time, as "razidezu-bulk"; the facility
model a third time, as "razidezu-elementwise": addMVar and element-wise
arithmetic, broadcasting and sums over axes, as linopy writes it):

- control N: a linear optimal-control model on an N x N grid: y[i,j] in
  [0,1], u[i] in [-1,1], one equality per interior grid point tying
  y[i+1,j] to y[i,j-1], y[i,j], y[i,j+1], y[i+1,j-1], y[i+1,j+1], boundary
  equalities, a linear objective;
- facility I J: capacitated facility location: y[j] binary (open), x[i,j]
  in [0,1] (assign), x[i,j] <= y[j], sum_j x[i,j] == 1, capacity rows;
- data N: a model whose numbers come as NumPy arrays: N variables in
  [0, 10] with costs, N rows of 10 nonzeros (coefficients and column
  indices in N x 10 arrays), row i <= rhs[i]. The scalar tools write every
  term as a NumPy scalar times a variable (the scalars met when iterating
  the arrays), the objective too; the "-bulk" tools hand each row over
  from slices of the arrays (razidezu: LinExpr(coeffs, vars) and
  addLConstr; PyOptInterface: ScalarAffineFunction.from_numpy; highspy: its
  addRow); razidezu-matrix adds the CSR matrix in one addConstr, linopy
  builds the rows from the arrays with its labelled arrays.

The tools, and the solver each hands the model to:

- razidezu and the floor: razidezu's library (HiGHS inside);
- PyOptInterface, highspy's own modelling API: HiGHS (highspy), written
  into as each row is added;
- python-mip: HiGHS through its C API (the highsbox library that razidezu's
  library loads), written into as each row is added;
- Pyomo ('highs' solver interface) and PuLP (its HiGHS class): the model
  is kept in Python and written into HiGHS (highspy) at solve;
- linopy: the model is kept in labelled arrays; solve(io_api="direct")
  hands it to HiGHS (highspy) in memory, its documented fast route.

Every tool is written its documented fastest way for the style it offers
(highspy's qsum for sums, linopy's direct hand-over).

A tool that is not installed is listed as not run. Each (tool, model, size)
runs in a fresh process, which warms the tool up (a library load or one
tiny solve), then reports the seconds from creating the model to handing it
over and its peak resident memory. The tools take turns within each
repetition (all tools once, then all again), so that a change in the
machine's load falls on all of them alike. Handing over means solving with time
limit 0 (razidezu: optimize() with TimeLimit 0) when razidezu's optimize is
available; until then razidezu and the floor stop at update() (the library
commits the model) and the peers stop after the last constraint and the
objective. A tool that stops at the time limit without a solution still
reports its time; any other outcome is an error row. A run longer than
--timeout seconds is reported as a timeout. The benchmark only reports; it
never fails on speed, but it exits with status 1 when any run failed.

Columns: seconds (best of --repeat), the ratio to the floor, the ratio to
the fastest peer of that model and size (the fastest tool that is not
razidezu's and not the floor), and the peak resident memory (the largest
of the runs). A tool without a way to build a model is left out of its rows.

    python bench/build_speed.py                 # the smaller sizes and the data model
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

SMALL = [("control", (250,)), ("control", (500,)), ("facility", (200, 50)), ("facility", (1000, 100)),
         ("data", (100000,))]
LARGE = [("control", (1000,)), ("facility", (2000, 500))]
# Every tool the benchmark knows, in table order, and the module that must import for it to run.
TOOLS = {"razidezu": None, "razidezu-matrix": None, "razidezu-bulk": None, "razidezu-elementwise": None,
         "floor": None,
         "pyoptinterface": "pyoptinterface", "pyoptinterface-bulk": "pyoptinterface", "highspy": "highspy",
         "highspy-bulk": "highspy", "pyomo": "pyomo.environ", "pulp": "pulp", "mip": "mip", "linopy": "linopy"}
# The models each tool builds (the rest build the control and facility models).
ONLY = {"razidezu-bulk": ("data",), "razidezu-elementwise": ("facility",), "pyoptinterface-bulk": ("data",), "highspy-bulk": ("data",)}
NOT = {"floor": ("data",), "pyomo": ("data",), "pulp": ("data",), "mip": ("data",)}


def builds(tool, kind):
    return kind in ONLY.get(tool, (kind,)) and kind not in NOT.get(tool, ())


# --- shared data (the floor uses the same formulas) ----------------------------------


def demand(i):
    return 1.0 + (i * 7919 % 10)


def capacity(j, ni, nj):
    return 3.0 * 5.5 * ni / nj + (j % 5)


def fixed_cost(j):
    return 100.0 + (j * 31 % 50)


def assign_cost(i, j):
    return 1.0 + ((i * 17 + j * 29) % 100) / 10.0


def model_data(n, per_row=10):
    """The data model's arrays: costs (n), bounds 0 to 10, coefficients and
    column indices (n x per_row; the columns of a row are distinct), rhs."""
    import numpy as np

    rng = np.random.default_rng(11)
    stride = max(1, n // per_row)
    cols = (np.arange(n)[:, None] + stride * np.arange(per_row)[None, :]) % n
    vals = rng.uniform(1.0, 9.0, (n, per_row))
    return rng.uniform(-1.0, 1.0, n), vals, cols, rng.uniform(10.0, 100.0, n)


_DATA = {}


def data_for(kind, size):
    """The data model's arrays, made once per process before any clock
    starts (every builder asks before its warm-up); None for other models."""
    if kind != "data":
        return None
    if size not in _DATA:
        _DATA[size] = model_data(*size)
    return _DATA[size]


# --- razidezu ----------------------------------------------------------------------------


def razidezu_run(kind, size, optimize, build):
    """razidezu's seconds from a new model to its hand-over; build(m, kind,
    size) adds the model's contents."""
    import razidezu as rz

    data_for(kind, size)
    env = rz.Env(params={"OutputFlag": 0})
    rz.Model(env=env).dispose()  # warm-up, as for every tool
    t0 = time.perf_counter()
    m = rz.Model(env=env)
    build(m, kind, size)
    if optimize:
        m.Params.TimeLimit = 0
        m.optimize()
    else:
        m.update()
    return time.perf_counter() - t0


def razidezu_build(kind, size, optimize):
    return razidezu_run(kind, size, optimize, razidezu_scalar_model)


def razidezu_scalar_model(m, kind, size):
    import razidezu as rz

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
    elif kind == "data":
        cost, vals, cols, rhs = data_for(kind, size)
        x = m.addVars(len(cost), ub=10.0)
        for vr, cr, b in zip(vals, cols, rhs):
            m.addConstr(rz.quicksum(v * x[c] for v, c in zip(vr, cr)) <= b)
        m.setObjective(rz.quicksum(c * x[j] for j, c in enumerate(cost)))
    else:
        ni, nj = size
        I, J = range(ni), range(nj)
        y = m.addVars(J, vtype="B", obj=[fixed_cost(j) for j in J])
        x = m.addVars(I, J, ub=1.0, obj=[assign_cost(i, j) for i in I for j in J])
        m.addConstrs(x[i, j] <= y[j] for i in I for j in J)
        m.addConstrs(rz.quicksum(x[i, j] for j in J) == 1 for i in I)
        m.addConstrs(rz.quicksum(demand(i) * x[i, j] for i in I) <= capacity(j, ni, nj) * y[j]
                     for j in J)


def razidezu_bulk_build(kind, size, optimize):
    import numpy  # noqa: F401  loaded before the clock starts, as every tool's modules are

    return razidezu_run(kind, size, optimize, razidezu_bulk_model)


def razidezu_bulk_model(m, kind, size):
    """The data model row by row from slices of its arrays: an object array
    of the Var handles, LinExpr(coeffs, vars) and addLConstr."""
    import numpy as np
    import razidezu as rz

    cost, vals, cols, rhs = data_for(kind, size)
    n = len(cost)
    xs = np.fromiter(m.addVars(n, ub=10.0).values(), dtype=object, count=n)
    for vr, cr, b in zip(vals, cols, rhs):
        m.addLConstr(rz.LinExpr(vr, xs[cr]), "<", b)
    m.setObjective(rz.LinExpr(cost, xs))


def razidezu_elementwise_build(kind, size, optimize):
    import numpy  # noqa: F401  loaded before the clock starts, as every tool's modules are
    import scipy.sparse  # noqa: F401

    return razidezu_run(kind, size, optimize, razidezu_elementwise_model)


def razidezu_elementwise_model(m, kind, size):
    """The facility model element-wise: the link rows as x - y[None, :], the
    assignment and capacity rows as sums over an axis, the objective as
    sums of cost arrays times the variables."""
    import numpy as np

    ni, nj = size
    I, J = np.arange(ni), np.arange(nj)
    y = m.addMVar(nj, vtype="B")
    x = m.addMVar((ni, nj), ub=1.0)
    m.addConstr(x - y[None, :] <= 0)
    m.addConstr(x.sum(axis=1) == 1)
    m.addConstr((demand(I)[:, None] * x).sum(axis=0) <= capacity(J, ni, nj) * y)
    m.setObjective((fixed_cost(J) * y).sum() + (assign_cost(I[:, None], J[None, :]) * x).sum())


def razidezu_matrix_build(kind, size, optimize):
    import numpy  # noqa: F401  loaded before the clock starts, as every tool's modules are
    import scipy.sparse  # noqa: F401

    return razidezu_run(kind, size, optimize, razidezu_matrix_model)


def razidezu_matrix_model(m, kind, size):
    """The same models written the matrix way: blocks of variables from
    addMVar, each family of rows one SciPy sparse matrix (made with NumPy
    index arithmetic) times a variable vector, added by one addConstr of the
    comparison (A @ x + B @ u == b)."""
    import numpy as np
    import scipy.sparse as sp

    def rows_of(nrows, ncols, entries):
        """A CSR matrix of nrows x ncols from (row, column, coefficient)
        triples of equal-length arrays (a coefficient may be one number)."""
        r = np.concatenate([np.broadcast_to(e[0], np.shape(e[0])) for e in entries])
        c = np.concatenate([e[1] for e in entries])
        v = np.concatenate([np.broadcast_to(np.float64(e[2]), np.shape(e[0])) for e in entries])
        return sp.csr_matrix((v, (r, c)), shape=(nrows, ncols))

    if kind == "data":
        cost, vals, cols, rhs = data_for(kind, size)
        n = len(cost)
        x = m.addMVar(n, ub=10.0, obj=cost)
        A = sp.csr_matrix((vals.ravel(), cols.ravel(), np.arange(0, vals.size + 1, vals.shape[1])), shape=(n, n))
        m.addConstr(A @ x <= rhs)
    elif kind == "control":
        (n,) = size
        N = n + 1
        obj = np.zeros((N, N))
        obj[n, :] = 1.0
        y = m.addMVar((N, N), lb=0.0, ub=1.0, obj=obj)
        u = m.addMVar(n, lb=-1.0, ub=1.0, obj=0.1)
        yv = y.reshape(-1)
        dt = h = 1.0 / n
        a = dt / (2 * h * h)
        i, j = (g.ravel() for g in np.meshgrid(np.arange(n), np.arange(1, n), indexing="ij"))
        k = np.arange(i.size)
        pde = rows_of(i.size, N * N, [
            (k, (i + 1) * N + j, 1.0 + 2 * a), (k, i * N + j, -1.0 + 2 * a),
            (k, i * N + j - 1, -a), (k, i * N + j + 1, -a),
            (k, (i + 1) * N + j - 1, -a), (k, (i + 1) * N + j + 1, -a)])
        m.addConstr(pde @ yv == 0)
        i = np.arange(1, n + 1)
        k = i - 1
        left = rows_of(n, N * N, [(k, i * N + 2, 1.0), (k, i * N + 1, -4.0), (k, i * N, 3.0)])
        m.addConstr(left @ yv == 0)
        right = rows_of(n, N * N, [(k, i * N + n - 2, 1.0), (k, i * N + n - 1, -4.0),
                                   (k, i * N + n, 3.0 + 2 * h)])
        m.addConstr(right @ yv - 2 * h * u == 0)
        m.addConstr(y[0] == 0)
    else:
        ni, nj = size
        I, J = np.arange(ni), np.arange(nj)
        # the data from the formulas over index arrays, as linopy's model
        # computes it (a list of a million Python calls took longer than
        # everything else the matrix style does)
        y = m.addMVar(nj, vtype="B", obj=fixed_cost(J))
        x = m.addMVar((ni, nj), ub=1.0, obj=assign_cost(I[:, None], J[None, :]))
        xv = x.reshape(-1)
        ii, jj = (g.ravel() for g in np.meshgrid(I, J, indexing="ij"))
        k = np.arange(ni * nj)
        link_y = rows_of(ni * nj, nj, [(k, jj, 1.0)])
        m.addConstr(xv - link_y @ y <= 0)
        assign = rows_of(ni, ni * nj, [(ii, k, 1.0)])
        m.addConstr(assign @ xv == 1)
        dem = demand(I)
        cap = rows_of(nj, ni * nj, [(jj, k, dem[ii])])
        m.addConstr(cap @ xv - sp.diags(capacity(J, ni, nj)) @ y <= 0)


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

    data_for(kind, size)
    highs.autoload_library()
    highs.Model()  # warm-up, as for every tool
    t0 = time.perf_counter()
    m = highs.Model()
    m.set_model_attribute(poi.ModelAttribute.Silent, True)
    if kind == "data":
        cost, vals, cols, rhs = data_for(kind, size)
        x = m.add_variables(range(len(cost)), lb=0.0, ub=10.0)
        for vr, cr, b in zip(vals, cols, rhs):
            m.add_linear_constraint(poi.quicksum(v * x[c] for v, c in zip(vr, cr)), poi.Leq, b)
        obj = poi.quicksum(c * x[j] for j, c in enumerate(cost))
    elif kind == "control":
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


def poi_bulk_build(kind, size, optimize):
    """The data model row by row from slices of its arrays:
    ScalarAffineFunction.from_numpy on the coefficients and the int32
    indices of the variables."""
    import numpy as np
    import pyoptinterface as poi
    from pyoptinterface import highs

    cost, vals, cols, rhs = data_for(kind, size)
    highs.autoload_library()
    highs.Model()  # warm-up, as for every tool
    t0 = time.perf_counter()
    m = highs.Model()
    m.set_model_attribute(poi.ModelAttribute.Silent, True)
    n = len(cost)
    x = [m.add_variable(lb=0.0, ub=10.0) for _ in range(n)]
    idx = np.fromiter((v.index for v in x), dtype=np.int32, count=n)
    for vr, cr, b in zip(vals, cols, rhs):
        m.add_linear_constraint(poi.ScalarAffineFunction.from_numpy(vr, idx[cr]), poi.Leq, b)
    m.set_objective(poi.ScalarAffineFunction.from_numpy(cost, idx), poi.ObjectiveSense.Minimize)
    if optimize:
        m.set_model_attribute(poi.ModelAttribute.TimeLimitSec, 0.0)
        m.optimize()
    return time.perf_counter() - t0


# --- highspy's own modelling API ------------------------------------------------------


def highspy_build(kind, size, optimize):
    import highspy

    data_for(kind, size)
    highspy.Highs().silent()  # warm-up, as for every tool
    t0 = time.perf_counter()
    h = highspy.Highs()
    h.silent()
    if kind == "data":
        cost, vals, cols, rhs = data_for(kind, size)
        x = h.addVariables(len(cost), lb=0.0, ub=10.0)
        for vr, cr, b in zip(vals, cols, rhs):
            h.addConstr(h.qsum(v * x[c] for v, c in zip(vr, cr)) <= b)
        h.setObjective(h.qsum(c * x[j] for j, c in enumerate(cost)))
    elif kind == "control":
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
            h.addConstr(h.qsum(x[i, j] for j in J) == 1)
        for j in J:
            h.addConstr(h.qsum(demand(i) * x[i, j] for i in I) <= capacity(j, ni, nj) * y[j])
    if optimize:
        h.setOptionValue("time_limit", 0.0)
        h.run()
    return time.perf_counter() - t0


def highspy_bulk_build(kind, size, optimize):
    """The data model row by row from slices of its arrays: highspy's
    addRow with the column indices and coefficients."""
    import highspy
    import numpy as np

    cost, vals, cols, rhs = data_for(kind, size)
    highspy.Highs().silent()  # warm-up, as for every tool
    t0 = time.perf_counter()
    h = highspy.Highs()
    h.silent()
    n = len(cost)
    h.addVars(n, np.zeros(n), np.full(n, 10.0))
    h.changeColsCost(n, np.arange(n, dtype=np.int32), cost)
    inf = highspy.kHighsInf
    per = vals.shape[1]
    for vr, cr, b in zip(vals, cols, rhs):
        h.addRow(-inf, b, per, cr, vr)
    if optimize:
        h.setOptionValue("time_limit", 0.0)
        h.run()
    return time.perf_counter() - t0


# --- Pyomo on HiGHS ---------------------------------------------------------------------


def pyomo_build(kind, size, optimize):
    """Indexed Var and Constraint rules on a ConcreteModel. Pyomo keeps the
    model in Python; solve() writes it into HiGHS through highspy (the
    'highs' solver interface)."""
    import pyomo.environ as pyo
    from pyomo.opt import TerminationCondition

    def handover(m, opt):
        # With no time to search, HiGHS stops with no solution; Pyomo would
        # raise on loading it, so the solution is not loaded and the
        # termination condition is checked instead.
        res = opt.solve(m, timelimit=0, load_solutions=False)
        tc = res.solver.termination_condition
        if tc not in (TerminationCondition.maxTimeLimit, TerminationCondition.optimal):
            raise RuntimeError("pyomo: unexpected termination %s" % tc)

    opt = pyo.SolverFactory("highs")
    w = pyo.ConcreteModel()  # warm-up, as for every tool: one small solve
    w.v = pyo.Var(bounds=(0, 1))
    w.c = pyo.Constraint(expr=w.v <= 1)
    w.o = pyo.Objective(expr=w.v)
    handover(w, opt)
    t0 = time.perf_counter()
    m = pyo.ConcreteModel()
    if kind == "control":
        (n,) = size
        m.y = pyo.Var(range(n + 1), range(n + 1), bounds=(0.0, 1.0))
        m.u = pyo.Var(range(1, n + 1), bounds=(-1.0, 1.0))
        dt = h = 1.0 / n
        a = dt / (2 * h * h)

        def pde(m, i, j):
            y = m.y
            return (y[i + 1, j] - y[i, j]
                    - a * (y[i, j - 1] - 2 * y[i, j] + y[i, j + 1] + y[i + 1, j - 1]
                           - 2 * y[i + 1, j] + y[i + 1, j + 1]) == 0)

        def left(m, i):
            return m.y[i, 2] - 4 * m.y[i, 1] + 3 * m.y[i, 0] == 0

        def right(m, i):
            return (m.y[i, n - 2] - 4 * m.y[i, n - 1] + 3 * m.y[i, n]
                    - 2 * h * (m.u[i] - m.y[i, n]) == 0)

        def start(m, j):
            return m.y[0, j] == 0

        m.pde = pyo.Constraint(range(n), range(1, n), rule=pde)
        m.left = pyo.Constraint(range(1, n + 1), rule=left)
        m.right = pyo.Constraint(range(1, n + 1), rule=right)
        m.start = pyo.Constraint(range(n + 1), rule=start)
        m.obj = pyo.Objective(expr=sum(m.y[n, j] for j in range(n + 1))
                              + 0.1 * sum(m.u[i] for i in range(1, n + 1)))
    else:
        ni, nj = size
        I, J = range(ni), range(nj)
        m.y = pyo.Var(J, within=pyo.Binary)
        m.x = pyo.Var(I, J, bounds=(0.0, 1.0))

        def link(m, i, j):
            return m.x[i, j] <= m.y[j]

        def assign(m, i):
            return sum(m.x[i, j] for j in J) == 1

        def cap(m, j):
            return sum(demand(i) * m.x[i, j] for i in I) <= capacity(j, ni, nj) * m.y[j]

        m.link = pyo.Constraint(I, J, rule=link)
        m.assign = pyo.Constraint(I, rule=assign)
        m.cap = pyo.Constraint(J, rule=cap)
        m.obj = pyo.Objective(expr=sum(fixed_cost(j) * m.y[j] for j in J)
                              + sum(assign_cost(i, j) * m.x[i, j] for i in I for j in J))
    if optimize:
        handover(m, opt)
    return time.perf_counter() - t0


# --- PuLP on HiGHS ----------------------------------------------------------------------


def pulp_build(kind, size, optimize):
    """Variable dicts and lpSum. PuLP keeps the model in Python; its HiGHS
    solver class writes it into HiGHS through highspy at solve()."""
    import pulp

    def handover(prob):
        # With no time to search, HiGHS stops with no solution: PuLP reports
        # "Not Solved" without raising. Any other status than that or
        # optimal is a failure.
        status = prob.solve(pulp.HiGHS(msg=False, timeLimit=0))
        if status not in (pulp.LpStatusNotSolved, pulp.LpStatusOptimal):
            raise RuntimeError("pulp: unexpected status %s" % pulp.LpStatus[status])

    w = pulp.LpProblem("warmup", pulp.LpMinimize)  # warm-up, as for every tool: one small solve
    v = w.add_variable("v", 0, 1)
    w += v
    w += v <= 1
    handover(w)
    t0 = time.perf_counter()
    prob = pulp.LpProblem(kind, pulp.LpMinimize)
    # add_variable_dicts is LpVariable.dicts under the name this PuLP
    # recommends (LpVariable.dicts itself warns that it is deprecated).
    if kind == "control":
        (n,) = size
        y = prob.add_variable_dicts("y", (range(n + 1), range(n + 1)), 0, 1)
        u = prob.add_variable_dicts("u", range(1, n + 1), -1, 1)
        dt = h = 1.0 / n
        a = dt / (2 * h * h)
        prob += pulp.lpSum(y[n][j] for j in range(n + 1)) + 0.1 * pulp.lpSum(u.values())
        for i in range(n):
            for j in range(1, n):
                prob += (y[i + 1][j] - y[i][j]
                         - a * (y[i][j - 1] - 2 * y[i][j] + y[i][j + 1] + y[i + 1][j - 1]
                                - 2 * y[i + 1][j] + y[i + 1][j + 1]) == 0)
        for i in range(1, n + 1):
            prob += y[i][2] - 4 * y[i][1] + 3 * y[i][0] == 0
        for i in range(1, n + 1):
            prob += y[i][n - 2] - 4 * y[i][n - 1] + 3 * y[i][n] - 2 * h * (u[i] - y[i][n]) == 0
        for j in range(n + 1):
            prob += y[0][j] == 0
    else:
        ni, nj = size
        I, J = range(ni), range(nj)
        y = prob.add_variable_dicts("y", J, cat=pulp.LpBinary)
        x = prob.add_variable_dicts("x", (I, J), 0, 1)
        prob += (pulp.lpSum(fixed_cost(j) * y[j] for j in J)
                 + pulp.lpSum(assign_cost(i, j) * x[i][j] for i in I for j in J))
        for i in I:
            for j in J:
                prob += x[i][j] <= y[j]
        for i in I:
            prob += pulp.lpSum(x[i][j] for j in J) == 1
        for j in J:
            prob += pulp.lpSum(demand(i) * x[i][j] for i in I) <= capacity(j, ni, nj) * y[j]
    if optimize:
        handover(prob)
    return time.perf_counter() - t0


# --- python-mip on HiGHS ------------------------------------------------------------------


def mip_build(kind, size, optimize):
    """add_var and xsum. python-mip writes each variable and constraint
    straight into the solver's C library as it is added. Since version 2 it
    drives HiGHS as well as CBC, through HiGHS's C API: highspy's extension
    does not export that API, so python-mip loads the HiGHS library of the
    highsbox package, the one razidezu's library loads (it warns about the
    fallback on stderr)."""
    import mip

    def handover(m):
        # With no time to search, HiGHS stops at its time limit; python-mip
        # reports that as a status (TRUNCATED for an LP, NO_SOLUTION_FOUND or
        # FEASIBLE for a MIP), it does not raise.
        status = m.optimize(max_seconds=0)
        S = mip.OptimizationStatus
        if status not in (S.TRUNCATED, S.NO_SOLUTION_FOUND, S.FEASIBLE, S.OPTIMAL):
            raise RuntimeError("mip: unexpected status %s" % status)

    w = mip.Model(sense=mip.MINIMIZE, solver_name=mip.HIGHS)  # warm-up, as for every tool: one small solve
    w.verbose = 0
    v = w.add_var(ub=1.0)
    w.objective = mip.minimize(v)
    w += v <= 1
    handover(w)
    t0 = time.perf_counter()
    m = mip.Model(sense=mip.MINIMIZE, solver_name=mip.HIGHS)
    m.verbose = 0
    if kind == "control":
        (n,) = size
        y = [[m.add_var(lb=0.0, ub=1.0) for j in range(n + 1)] for i in range(n + 1)]
        u = {i: m.add_var(lb=-1.0, ub=1.0) for i in range(1, n + 1)}
        dt = h = 1.0 / n
        a = dt / (2 * h * h)
        for i in range(n):
            for j in range(1, n):
                m += (y[i + 1][j] - y[i][j]
                      - a * (y[i][j - 1] - 2 * y[i][j] + y[i][j + 1] + y[i + 1][j - 1]
                             - 2 * y[i + 1][j] + y[i + 1][j + 1]) == 0)
        for i in range(1, n + 1):
            m += y[i][2] - 4 * y[i][1] + 3 * y[i][0] == 0
        for i in range(1, n + 1):
            m += y[i][n - 2] - 4 * y[i][n - 1] + 3 * y[i][n] - 2 * h * (u[i] - y[i][n]) == 0
        for j in range(n + 1):
            m += y[0][j] == 0
        m.objective = mip.minimize(mip.xsum(y[n][j] for j in range(n + 1))
                                   + 0.1 * mip.xsum(u.values()))
    else:
        ni, nj = size
        I, J = range(ni), range(nj)
        y = [m.add_var(var_type=mip.BINARY) for j in J]
        x = [[m.add_var(lb=0.0, ub=1.0) for j in J] for i in I]
        for i in I:
            for j in J:
                m += x[i][j] <= y[j]
        for i in I:
            m += mip.xsum(x[i][j] for j in J) == 1
        for j in J:
            m += mip.xsum(demand(i) * x[i][j] for i in I) <= capacity(j, ni, nj) * y[j]
        m.objective = mip.minimize(mip.xsum(fixed_cost(j) * y[j] for j in J)
                                   + mip.xsum(assign_cost(i, j) * x[i][j] for i in I for j in J))
    if optimize:
        handover(m)
    return time.perf_counter() - t0


# --- linopy on HiGHS --------------------------------------------------------------------


def linopy_build(kind, size, optimize):
    """linopy's vectorised style: labelled arrays of variables, constraints
    over whole arrays (shift/sel on the grid, sums over a dimension). solve()
    with io_api="direct" hands the model to HiGHS (through highspy) in
    memory, with no file between."""
    import linopy
    import numpy as np
    import pandas as pd
    import xarray as xr

    def handover(m):
        # With no time to search, HiGHS stops at its time limit; linopy
        # reports that as a termination condition, it does not raise.
        status, condition = m.solve(solver_name="highs", io_api="direct", time_limit=0,
                                    output_flag=False, progress=False)
        if condition not in ("time_limit", "optimal"):
            raise RuntimeError("linopy: unexpected result %s, %s" % (status, condition))

    w = linopy.Model()  # warm-up, as for every tool: one small solve
    v = w.add_variables(lower=0, upper=1, name="v")
    w.add_constraints(v <= 1)
    w.add_objective(1 * v)
    handover(w)
    data_for(kind, size)
    t0 = time.perf_counter()
    m = linopy.Model()
    if kind == "data":
        cost, vals, cols, rhs = data_for(kind, size)
        x = m.add_variables(lower=0.0, upper=10.0, name="x", coords=[pd.RangeIndex(len(cost), name="j")])
        terms = xr.DataArray(vals, dims=("i", "k")) * x.isel(j=xr.DataArray(cols, dims=("i", "k")))
        m.add_constraints(terms.sum("k") <= xr.DataArray(rhs, dims="i"), name="rows")
        m.add_objective((xr.DataArray(cost, dims="j") * x).sum())
    elif kind == "control":
        (n,) = size
        y = m.add_variables(lower=0.0, upper=1.0, name="y",
                            coords=[pd.RangeIndex(n + 1, name="i"), pd.RangeIndex(n + 1, name="j")])
        u = m.add_variables(lower=-1.0, upper=1.0, name="u", coords=[pd.RangeIndex(1, n + 1, name="i")])
        dt = h = 1.0 / n
        a = dt / (2 * h * h)
        interior = {"i": slice(0, n - 1), "j": slice(1, n - 1)}  # label slices, both ends in

        def at(di, dj):  # y[i+di, j+dj] on the interior points (i, j)
            return y.shift(i=-di, j=-dj).sel(interior)

        m.add_constraints(
            at(1, 0) - at(0, 0)
            - a * (at(0, -1) - 2 * at(0, 0) + at(0, 1) + at(1, -1) - 2 * at(1, 0) + at(1, 1)) == 0,
            name="pde")
        yb = y.sel(i=slice(1, n))

        def col(j):
            return yb.sel(j=j, drop=True)

        m.add_constraints(col(2) - 4 * col(1) + 3 * col(0) == 0, name="left")
        m.add_constraints(col(n - 2) - 4 * col(n - 1) + 3 * col(n) - 2 * h * (u - col(n)) == 0,
                          name="right")
        m.add_constraints(y.sel(i=0) == 0, name="start")
        m.add_objective(y.sel(i=n).sum() + 0.1 * u.sum())
    else:
        ni, nj = size
        I, J = pd.RangeIndex(ni, name="i"), pd.RangeIndex(nj, name="j")
        i, j = xr.DataArray(np.arange(ni), coords=[I]), xr.DataArray(np.arange(nj), coords=[J])
        y = m.add_variables(binary=True, coords=[J], name="y")
        x = m.add_variables(lower=0.0, upper=1.0, coords=[I, J], name="x")
        m.add_constraints(x <= y, name="link")
        m.add_constraints(x.sum("j") == 1, name="assign")
        m.add_constraints((demand(i) * x).sum("i") <= capacity(j, ni, nj) * y, name="capacity")
        m.add_objective((fixed_cost(j) * y).sum() + (assign_cost(i, j) * x).sum())
    if optimize:
        handover(m)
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

BUILDERS = {"razidezu": razidezu_build, "razidezu-matrix": razidezu_matrix_build,
            "razidezu-elementwise": razidezu_elementwise_build,
            "razidezu-bulk": razidezu_bulk_build, "pyoptinterface": poi_build,
            "pyoptinterface-bulk": poi_bulk_build, "highspy": highspy_build, "highspy-bulk": highspy_bulk_build,
            "pyomo": pyomo_build, "pulp": pulp_build, "mip": mip_build, "linopy": linopy_build}


def child(tool, kind, size, optimize):
    import gc
    gc.collect()
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    secs = BUILDERS[tool](kind, size, optimize)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps({"seconds": secs, "peak_mb": peak / 1024.0, "base_mb": before / 1024.0}))


def run_case(tools, kind, size, optimize, timeout, repeat):
    """Each tool's best time of `repeat` fresh runs and its largest peak
    memory. The tools take turns within each repetition, so that a change
    in the machine's load (it may be shared) falls on all of them; a tool
    that fails once is not run again for this case."""
    results = {}
    for _ in range(repeat):
        for tool in tools:
            if "error" in results.get(tool, {}):
                continue
            r = run_once(tool, kind, size, optimize, timeout)
            best = results.get(tool)
            if "error" in r or best is None:
                results[tool] = r
            elif r["seconds"] < best["seconds"]:
                results[tool] = dict(r, peak_mb=max(r["peak_mb"], best["peak_mb"]))
            else:
                best["peak_mb"] = max(best["peak_mb"], r["peak_mb"])
    return results


def run_once(tool, kind, size, optimize, timeout):
    if tool == "floor":
        try:
            secs, peak = floor_run(kind, size, optimize)
        except (OSError, subprocess.CalledProcessError) as exc:
            return {"error": str(exc)[:80]}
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
    """Whether the tool's module imports. Tried in a child, so that this
    process, which also probes razidezu, stays as a fresh one would be
    (importing a peer can change a process: PuLP, for one, loads highspy's
    HiGHS library into the global symbol scope)."""
    mod = TOOLS.get(tool)
    if mod is None:
        return tool in TOOLS  # razidezu's two styles and the floor; an unknown name is not run
    return subprocess.run([sys.executable, "-c", "import " + mod], capture_output=True).returncode == 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--large", action="store_true")
    p.add_argument("--tools", default=",".join(TOOLS),
                   help="comma-separated; those not installed are listed as not run")
    p.add_argument("--timeout", type=float, default=900)
    p.add_argument("--repeat", type=int, default=3)
    p.add_argument("--child", nargs=3)
    p.add_argument("--optimize", action="store_true")
    p.add_argument("--models", default="control,facility,data", help="comma-separated models to run")
    args = p.parse_args()
    if args.child:
        tool, kind, size = args.child
        child(tool, kind, tuple(int(s) for s in size.split(",")), args.optimize)
        return
    cases = [c for c in SMALL + (LARGE if args.large else []) if c[0] in args.models.split(",")]
    asked = args.tools.split(",")
    tools = [t for t in asked if installed(t)]
    missing = [t + (" (not installed)" if t in TOOLS else " (unknown tool)") for t in asked if t not in tools]
    optimize = razidezu_can_optimize()
    print("# %s, Python %s; hand-over: %s" % (
        platform.platform(), platform.python_version(),
        "optimize() with time limit 0" if optimize else "razidezu and floor: update(); peers: last constraint"))
    if missing:
        print("# not run: " + ", ".join(missing))
    print("# best of %d runs per tool and size, the tools taking turns within each repetition" % args.repeat)
    print("| model | size | tool | seconds | x floor | x best peer | peak MB |")
    print("|---|---|---|---|---|---|---|")
    failed = False
    for kind, size in cases:
        case_tools = [t for t in tools if builds(t, kind)]
        results = run_case(case_tools, kind, size, optimize, args.timeout, args.repeat)
        floor = results.get("floor", {}).get("seconds")
        peers = [r["seconds"] for t, r in results.items()
                 if "error" not in r and not t.startswith("razidezu") and t != "floor"]
        best_peer = min(peers) if peers else None
        label = "x".join(str(s) for s in size)
        for t in case_tools:
            r = results[t]
            if "error" in r:
                failed = True
                print("| %s | %s | %s | %s | | | |" % (kind, label, t, r["error"]))
                continue
            ratio = "%.2f" % (r["seconds"] / floor) if floor else ""
            vs_peer = "%.2f" % (r["seconds"] / best_peer) if best_peer else ""
            print("| %s | %s | %s | %.3f | %s | %s | %.0f |" % (kind, label, t, r["seconds"], ratio, vs_peer,
                                                              r["peak_mb"]))
        sys.stdout.flush()
    if failed:
        sys.exit(1)


if __name__ == "__main__":
    main()
