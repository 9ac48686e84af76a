"""Matrix-variable speed: razidezu side by side with PyOptInterface and
linopy (those installed), in one run.

Cases, each written the natural way in every tool that has the operation:

- create: N variables as one matrix variable (razidezu: Model.addMVar when
  it is built, else addVars and MVar.fromlist over the model's handles;
  PyOptInterface: add_m_variables; linopy: add_variables over a range
  index);
- read X: the solution values of all N variables after a solve (minimise
  their sum, lower bounds 0) as one array (razidezu: x.X; PyOptInterface:
  get_value per variable, it has no array read; linopy: x.solution.values);
- write UB: new upper bounds for all N variables from one float64 array
  (razidezu: x.UB = a; PyOptInterface: set_variable_upper_bound per
  variable; linopy: x.update(upper=a) with a labelled array, which only
  stores the data in its arrays);
- read UB: the upper bounds of all N variables (razidezu: x.UB;
  PyOptInterface: get_variable_upper_bound per variable; linopy: x.upper);
  "first read" is razidezu's first such read of a new matrix variable,
  which also reads the position of every handle (later accesses reuse the
  positions while none can have changed);
- x[i]: scalar indexing, seconds per access over a loop of M accesses.

Two reference rows come from razidezu's side: "numpy copy" (a copy of a
float64 array of N entries, the yardstick of whole-array access) and
"library call" (the one typed list call of razidezu's library with a
prepared int32 index array, through ctypes: what is left when the module
adds nothing). Seconds are the best of --repeat runs (create runs once).
The benchmark never fails on speed; a failure of razidezu's own (an
exception, a wrong result) ends it with a non-zero exit status.

Matrix linear expressions (a second table), each tool's natural way:

- A @ x: a SciPy CSR matrix A of --rows rows and columns with --per-row
  nonzeros in every row (1M nonzeros by default; fixed seed, sorted and
  distinct columns) times the vector of variables, building the expression
  (razidezu: A @ x on an MVar; linopy, whose @ takes dense constants only:
  the coefficient array times x at the column array, summed over the
  nonzeros of a row; PyOptInterface, which has no matrix expression: one
  ScalarAffineFunction per row from the CSR row's slices);
- A @ x + b <= c: the same with a constant vector added and compared with
  another, up to the constraint object (razidezu: the TempConstr; linopy:
  its Constraint; PyOptInterface has no such object);
- add to model: the constraints of A @ x + b <= c added to the model
  (razidezu: Model.addConstr of the TempConstr, where it is built; linopy:
  add_constraints of the Constraint object built above; PyOptInterface:
  add_m_linear_constraints(A, x, Leq, c - b), its one whole call, which
  reads A itself: its row is the whole of build and add; each tool adds
  once);
- addMConstr: razidezu's Model.addMConstr(A, x, "<", c - b), where it is
  built: the same whole call as PyOptInterface's (run once);
- x[i] + y[i] <= 1: microseconds per left side and comparison in a loop of
  --loop indices, each result dropped (linopy: x.at[i], its scalar
  access);
- 2 * x - y, x + 1, e * arr and e.sum() on --n elements, with e = 2 * x - y
  made anew (untimed) before each run (PyOptInterface: NumPy's elementwise
  operations on its object arrays of variables, and quicksum for the sum).

Matrix quadratic expressions (a third table), on the same A as Q (one
triple of its COO entries):

- x @ Q @ x: the quadratic form of the vector of variables with the sparse
  matrix, building the expression (razidezu: x @ Q @ x on an MVar, which
  stays compact: one COO matrix between two variable vectors; linopy: the
  nonzeros' values times x at their rows times x at their columns, summed;
  PyOptInterface, which has no matrix expression: one
  ScalarQuadraticFunction from the entries' coefficients and the
  variables' indices at their rows and columns);
- x @ Q @ x + c @ x: the same with a linear term of every variable
  (linopy: plus the dot product of c and x; PyOptInterface: the affine
  part added to the function).

Element-wise expressions (a table per --ew-sizes shape of x, y a vector
of its columns, c a float array of x's shape), each tool's natural way
(linopy: labelled arrays, y broadcast by its dimension name;
PyOptInterface, which has no matrix expression: NumPy's arithmetic on its
arrays of variables, quicksum for sums, add_linear_constraint per row):

- x - y[None, :]; its constraints <= 0 added to the model (razidezu:
  addConstr of the TempConstr, which keeps a large unnamed block for the
  library's next use of the model; linopy: add_constraints, which stores
  the rows in its arrays until the solve); razidezu alone: the same add
  followed by that next use (a read of NumConstrs, which hands the rows
  over); (c * x).sum(); x.sum(axis=0);
  x * x and (x * x).sum() (quadratic); with z a second matrix variable of
  x's shape, q = x * z and q2 = x * x made before (untimed): x * z, -q,
  2 * q - q2, and the quadratic constraints x * z <= 1 added to the model
  (PyOptInterface: add_quadratic_constraint per element); razidezu alone:
  q.getValue(), repr(q) and q @ v (v a vector) of a new q = x * z in a
  solution.

Small models in a loop (--part loop): --knapsacks binary knapsacks of
--items items, each built, solved and its solution read, with scalars
(addVars, quicksum) and in matrix style (addMVar, w @ x).

    python bench/matrix.py [--n 1000000] [--m 100000] [--repeat 3]
                           [--rows 100000] [--per-row 10] [--loop 100000]
                           [--part all|vars|expr|quad|elementwise|loop]
                           [--ew-sizes 500x500,2000x500] [--knapsacks 200] [--items 20]
                           [--tools razidezu,linopy,...]
"""
import argparse
import gc
import os
import platform
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from timing import best_of  # noqa: E402


def once(fn):
    gc.collect()
    t0 = time.perf_counter()
    result = fn()
    return time.perf_counter() - t0, result


# --- razidezu --------------------------------------------------------------------------


def razidezu_mvar(model, n, notes):
    """A matrix variable of n new variables, lower bounds 0."""
    return model.addMVar(n, lb=0.0)


def razidezu_cases(n, m_idx, repeat, notes):
    import ctypes

    import numpy as np

    import razidezu as rz

    env = rz.Env(params={"OutputFlag": 0})
    model = rz.Model(env=env)
    rows = {}
    rows["create"], x = once(lambda: razidezu_mvar(model, n, notes))
    model.update()
    # The first access reads every handle's position; later ones reuse them
    # while no position can have changed.
    rows["first read"], _ = once(lambda: x.UB)
    ub = np.full(n, 7.0)
    rows["write UB"] = best_of(lambda: setattr(x, "UB", ub), repeat)
    rows["read UB"] = best_of(lambda: x.UB, repeat)
    assert (x.UB == 7.0).all()

    model.setObjective(rz.quicksum(list(x._vararr)))
    model.optimize()
    rows["read X"] = best_of(lambda: x.X, repeat)
    assert x.X.shape == (n,)

    rows["x[i]"] = best_of(lambda: [x[i] for i in range(m_idx)], repeat) / m_idx

    buf = np.arange(n, dtype=np.float64)
    refs = {"numpy copy": best_of(buf.copy, max(repeat, 5))}
    lib = ctypes.CDLL(os.path.join(os.path.dirname(rz.__file__), "razidezu_lib", "libdivozovuz100.so"))
    get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
    get_pointer.restype, get_pointer.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
    mptr = ctypes.c_void_p(get_pointer(model._cmodel, None))
    ind = np.arange(n, dtype=np.int32)
    out = np.empty(n)
    as_ptr = lambda a: a.ctypes.data_as(ctypes.c_void_p)
    refs["library call (read UB)"] = best_of(
        lambda: lib.QLXgetdblattrlist(mptr, b"UB", n, as_ptr(ind), as_ptr(out)), repeat)
    refs["library call (write UB)"] = best_of(
        lambda: lib.QLXsetdblattrlist(mptr, b"UB", n, as_ptr(ind), as_ptr(ub)), repeat)
    refs["library call (read X)"] = best_of(
        lambda: lib.QLXgetdblattrlist(mptr, b"X", n, as_ptr(ind), as_ptr(out)), repeat)
    model.dispose()
    env.dispose()
    return rows, refs


# --- PyOptInterface --------------------------------------------------------------------


def poi_cases(n, m_idx, repeat, notes):
    import numpy as np
    import pyoptinterface as poi
    from pyoptinterface import highs

    highs.autoload_library()
    model = highs.Model()
    model.set_model_attribute(poi.ModelAttribute.Silent, True)
    rows = {}
    rows["create"], x = once(lambda: model.add_m_variables(n, lb=0.0))
    ub = np.full(n, 7.0)

    def write_ub():
        for v, b in zip(x.flat, ub.tolist()):
            model.set_variable_upper_bound(v, b)

    rows["write UB"] = best_of(write_ub, repeat)
    rows["read UB"] = best_of(lambda: np.array([model.get_variable_upper_bound(v) for v in x.flat]), repeat)
    model.set_objective(poi.quicksum(x.flat), poi.ObjectiveSense.Minimize)
    model.optimize()
    rows["read X"] = best_of(lambda: np.array([model.get_value(v) for v in x.flat]), repeat)
    rows["x[i]"] = best_of(lambda: [x[i] for i in range(m_idx)], repeat) / m_idx
    return rows, {}


# --- linopy ------------------------------------------------------------------------------


def linopy_cases(n, m_idx, repeat, notes):
    import linopy
    import numpy as np
    import pandas as pd

    model = linopy.Model()
    rows = {}
    rows["create"], x = once(
        lambda: model.add_variables(lower=0.0, coords=[pd.RangeIndex(n, name="i")], name="x"))
    ub = np.full(n, 7.0)

    import xarray as xr

    ub_labelled = xr.DataArray(ub, coords=x.upper.coords)

    def write_ub():
        x.update(upper=ub_labelled)

    rows["write UB"] = best_of(write_ub, repeat)
    rows["read UB"] = best_of(lambda: x.upper.values, repeat)
    model.add_objective(x.sum())
    model.solve(solver_name="highs", io_api="direct", output_flag=False)
    rows["read X"] = best_of(lambda: x.solution.values, repeat)
    k = max(1, m_idx // 100)  # a linopy index makes a labelled array: a shorter loop
    rows["x[i]"] = best_of(lambda: [x[i] for i in range(k)], repeat) / k
    notes.append(f"linopy x[i]: {k} accesses per run")
    return rows, {}


# --- matrix linear expressions -----------------------------------------------------------

EXPR_CASES = ("A @ x", "A @ x + b <= c", "add to model", "addMConstr", "x[i] + y[i] <= 1",
              "2 * x - y", "x + 1", "e * arr", "e.sum()")
PER_ITERATION = ("x[i] + y[i] <= 1",)


def expr_data(rows, per_row, n, seed=17):
    """The constants of the expression cases: a square CSR matrix with
    per_row distinct sorted columns in every row (one SciPy csr_array that
    every tool reads), b and c for its rows and arr for the elementwise
    product on n elements."""
    import numpy as np
    import scipy.sparse as sp

    rng = np.random.default_rng(seed)
    cols = np.sort(rng.integers(0, rows, size=(rows, per_row)), axis=1)
    while True:  # draw again the few rows that hit a column twice
        bad = (np.diff(cols, axis=1) == 0).any(axis=1)
        if not bad.any():
            break
        cols[bad] = np.sort(rng.integers(0, rows, size=(int(bad.sum()), per_row)), axis=1)
    vals = rng.uniform(-1.0, 1.0, size=(rows, per_row))
    # int32 index arrays, as SciPy's own constructors make them at this size.
    indptr = np.arange(0, rows * per_row + 1, per_row, dtype=np.int32)
    A = sp.csr_array((vals.ravel(), cols.ravel().astype(np.int32), indptr), shape=(rows, rows))
    return {"A": A, "cols": cols, "vals": vals, "b": rng.uniform(0.0, 1.0, rows),
            "c": rng.uniform(1.0, 2.0, rows), "arr": rng.uniform(0.5, 1.5, n)}


class Cases:
    """Timings of one tool's column. An operation a peer does not have
    (NotImplementedError) leaves its cell empty and says so; any failure of
    razidezu's own ends the run with an error."""

    def __init__(self, tool, repeat, notes):
        self.tool, self.repeat, self.notes, self.rows = tool, repeat, notes, {}

    def time(self, case, fn, setup=None, per=1):
        try:
            self.rows[case] = best_of(fn, self.repeat, setup) / per
            return True
        except NotImplementedError as exc:
            if self.tool == "razidezu":
                raise
            self.notes.append(f"{self.tool} {case}: not built ({exc})")
            return False


def razidezu_expr_cases(d, n, loop, repeat, notes):
    import razidezu as rz

    env = rz.Env(params={"OutputFlag": 0})
    model = rz.Model(env=env)
    rows_a = d["A"].shape[0]
    xa = razidezu_mvar(model, rows_a, notes)
    x = razidezu_mvar(model, n, notes)
    y = razidezu_mvar(model, n, notes)
    model.update()
    A, b, c, arr = d["A"], d["b"], d["c"], d["arr"]
    t = Cases("razidezu", repeat, notes)

    def form(case, e):
        notes.append(f"razidezu {case}: {'compact' if e._is_compact else 'full'} form")

    if t.time("A @ x", lambda: A @ xa):
        form("A @ x", A @ xa)
    if t.time("A @ x + b <= c", lambda: A @ xa + b <= c):
        form("A @ x + b <= c (its left side)", (A @ xa + b <= c)._lhs)
        t.rows["add to model"] = once(lambda: model.addConstr(A @ xa + b <= c))[0]
        model.update()
    t.rows["addMConstr"] = once(lambda: model.addMConstr(A, xa, "<", c - b))[0]
    model.update()

    def scalar_loop():
        for i in range(loop):
            x[i] + y[i] <= 1

    t.time("x[i] + y[i] <= 1", scalar_loop, per=loop)
    if t.time("2 * x - y", lambda: 2 * x - y):
        form("2 * x - y", 2 * x - y)
    if t.time("x + 1", lambda: x + 1):
        form("x + 1", x + 1)
    fresh = lambda: 2 * x - y
    if t.time("e * arr", lambda e: e * arr, setup=fresh):
        form("e * arr", fresh() * arr)
    t.time("e.sum()", lambda e: e.sum(), setup=fresh)
    model.dispose()
    env.dispose()
    return t.rows


def poi_expr_cases(d, n, loop, repeat, notes):
    import numpy as np
    import pyoptinterface as poi
    from pyoptinterface import highs

    highs.autoload_library()
    model = highs.Model()
    model.set_model_attribute(poi.ModelAttribute.Silent, True)
    A, b, c, arr = d["A"], d["b"], d["c"], d["arr"]
    xa = model.add_m_variables(A.shape[0], lb=0.0)
    x = model.add_m_variables(n, lb=0.0)
    y = model.add_m_variables(n, lb=0.0)
    t = Cases("pyoptinterface", repeat, notes)

    def matmul():
        cols = np.array([v.index for v in xa], dtype=np.int32)[A.indices]
        return [poi.ScalarAffineFunction.from_numpy(A.data[lo:hi], cols[lo:hi])
                for lo, hi in zip(A.indptr[:-1].tolist(), A.indptr[1:].tolist())]

    t.time("A @ x", matmul)
    t.rows["add to model"] = once(lambda: model.add_m_linear_constraints(A, xa, poi.Leq, c - b))[0]
    # Its one whole call is also its matrix builder.
    t.rows["addMConstr"] = t.rows["add to model"]

    def scalar_loop():
        for i in range(loop):
            x[i] + y[i] <= 1

    t.time("x[i] + y[i] <= 1", scalar_loop, per=loop)
    t.time("2 * x - y", lambda: 2 * x - y)
    t.time("x + 1", lambda: x + 1)
    fresh = lambda: 2 * x - y
    t.time("e * arr", lambda e: e * arr, setup=fresh)
    t.time("e.sum()", lambda e: poi.quicksum(e), setup=fresh)
    return t.rows


def linopy_expr_cases(d, n, loop, repeat, notes):
    import warnings

    import linopy
    import pandas as pd
    import xarray as xr

    warnings.simplefilter("ignore")  # linopy's notes on its arithmetic conventions
    model = linopy.Model()
    A, b, c = d["A"], d["b"], d["c"]
    rows_a = A.shape[0]
    xa = model.add_variables(lower=0.0, coords=[pd.RangeIndex(rows_a, name="j")], name="xa")
    x = model.add_variables(lower=0.0, coords=[pd.RangeIndex(n, name="i")], name="x")
    y = model.add_variables(lower=0.0, coords=[pd.RangeIndex(n, name="i")], name="y")
    # A's rows as linopy keeps them: per row the nonzeros' columns and values
    # along a term dimension (every row has the same count here).
    cols = xr.DataArray(d["cols"], dims=("r", "k"))
    vals = xr.DataArray(d["vals"], dims=("r", "k"))
    bl, cl = xr.DataArray(b, dims="r"), xr.DataArray(c, dims="r")
    arr = xr.DataArray(d["arr"], coords=[pd.RangeIndex(n, name="i")])
    t = Cases("linopy", repeat, notes)

    matmul = lambda: (vals * xa.isel(j=cols)).sum("k")
    t.time("A @ x", matmul)
    t.time("A @ x + b <= c", lambda: matmul() + bl <= cl)
    con = matmul() + bl <= cl
    t.rows["add to model"] = once(lambda: model.add_constraints(con, name="axb"))[0]
    # Its matrix builder from the same data: the rows built and added.
    t.rows["addMConstr"] = once(lambda: model.add_constraints(matmul() <= cl - bl, name="axb2"))[0]

    k = max(1, loop // 10)

    def scalar_loop():
        for i in range(k):
            x.at[i] + y.at[i] <= 1

    t.time("x[i] + y[i] <= 1", scalar_loop, per=k)
    notes.append(f"linopy x[i] + y[i] <= 1: x.at[i], {k} iterations per run")
    t.time("2 * x - y", lambda: 2 * x - y)
    t.time("x + 1", lambda: x + 1)
    fresh = lambda: 2 * x - y
    t.time("e * arr", lambda e: e * arr, setup=fresh)
    t.time("e.sum()", lambda e: e.sum(), setup=fresh)
    return t.rows


def floor_expr_cases(d, n, loop, repeat, notes):
    """The C++ floor of addMConstr: the same rows of A x <= c - b added with
    one library call each (bench/floor, its matrix case), best of --repeat
    runs, each in a fresh process."""
    import tempfile

    import numpy as np

    from build_speed import floor_binary

    A, rhs = d["A"], d["c"] - d["b"]
    with tempfile.NamedTemporaryFile(suffix=".csr", delete=False) as f:
        np.array([A.shape[0], A.nnz], dtype=np.int32).tofile(f)
        for arr, dtype in ((A.indptr, np.int32), (A.indices, np.int32), (A.data, np.float64),
                           (rhs, np.float64)):
            np.ascontiguousarray(arr, dtype=dtype).tofile(f)
    try:
        runs = [subprocess.run([floor_binary(), "matrix", f.name], check=True, capture_output=True,
                               text=True).stdout.split() for _ in range(repeat)]
    finally:
        os.unlink(f.name)
    notes.append("floor addMConstr: the library's QLXaddconstr per row from the same CSR arrays")
    return {"addMConstr": min(float(r[0]) for r in runs)}


# --- matrix quadratic expressions -------------------------------------------------------

QUAD_CASES = ("x @ Q @ x", "x @ Q @ x + c @ x")


def razidezu_quad_cases(d, repeat, notes):
    import razidezu as rz

    env = rz.Env(params={"OutputFlag": 0})
    model = rz.Model(env=env)
    A, c = d["A"], d["c"]
    x = razidezu_mvar(model, A.shape[0], notes)
    model.update()
    t = Cases("razidezu", repeat, notes)
    for case, fn in (("x @ Q @ x", lambda: x @ A @ x), ("x @ Q @ x + c @ x", lambda: x @ A @ x + c @ x)):
        if t.time(case, fn):
            q = fn()
            notes.append(f"razidezu {case}: {'compact' if q._is_compact else 'full'} form, "
                         f"{type(q).__name__} of shape {q.shape}")
    model.dispose()
    env.dispose()
    return t.rows


def poi_quad_cases(d, repeat, notes):
    import numpy as np
    import pyoptinterface as poi
    from pyoptinterface import highs

    highs.autoload_library()
    model = highs.Model()
    model.set_model_attribute(poi.ModelAttribute.Silent, True)
    A, c = d["A"].tocoo(), d["c"]
    x = model.add_m_variables(A.shape[0], lb=0.0)
    t = Cases("pyoptinterface", repeat, notes)

    def quad():
        idx = np.array([v.index for v in x], dtype=np.int64)
        return poi.ScalarQuadraticFunction(A.data, idx[A.row], idx[A.col])

    def quad_lin():
        idx = np.array([v.index for v in x], dtype=np.int64)
        lin = poi.ScalarAffineFunction.from_numpy(c, idx.astype(np.int32))
        return poi.ScalarQuadraticFunction(A.data, idx[A.row], idx[A.col], lin)

    t.time("x @ Q @ x", quad)
    t.time("x @ Q @ x + c @ x", quad_lin)
    return t.rows


def linopy_quad_cases(d, repeat, notes):
    import warnings

    import linopy
    import pandas as pd
    import xarray as xr

    warnings.simplefilter("ignore")
    model = linopy.Model()
    A, c = d["A"].tocoo(), d["c"]
    x = model.add_variables(lower=0.0, coords=[pd.RangeIndex(A.shape[0], name="j")], name="x")
    k = pd.RangeIndex(A.nnz, name="k")
    row, col = xr.DataArray(A.row, coords=[k]), xr.DataArray(A.col, coords=[k])
    vals, cl = xr.DataArray(A.data, coords=[k]), xr.DataArray(c, coords=[pd.RangeIndex(A.shape[0], name="j")])
    t = Cases("linopy", repeat, notes)
    # The two selections carry the variables' positions as a coordinate j
    # along k, which must agree for linopy to multiply them: both get the
    # entries' numbers.
    quad = lambda: (vals * x.isel(j=row).assign_coords(j=("k", k)) * x.isel(j=col).assign_coords(j=("k", k))).sum()
    notes.append("linopy x @ Q @ x: the selections' coordinate j replaced by the entries' numbers")
    t.time("x @ Q @ x", quad)
    t.time("x @ Q @ x + c @ x", lambda: quad() + (cl * x).sum())
    return t.rows


def run_quad(args):
    print(f"# matrix quadratic expressions: Q {args.rows} x {args.rows} with {args.per_row} nonzeros per row")
    d = expr_data(args.rows, args.per_row, 1)
    columns, notes = {}, []
    for name, cases in (("razidezu", razidezu_quad_cases), ("pyoptinterface", poi_quad_cases),
                        ("linopy", linopy_quad_cases)):
        if name not in args.tools.split(","):
            continue
        try:
            columns[name] = cases(d, args.repeat, notes)
        except ImportError as exc:
            print(f"# skipped {name}: {exc}")
        gc.collect()
    print_table(columns, QUAD_CASES)
    for note in notes:
        print("# " + note)


def print_table(columns, cases, per_iteration=()):
    names = list(columns)
    print(f"{'case':<22}" + "".join(f"{nm:>16}" for nm in names) + f"{'ratio':>10}")
    for case in cases:
        row = {nm: columns[nm][case] for nm in names if case in columns[nm]}
        if not row:
            continue
        # The ratio is against the fastest peer; the floor is no peer.
        peers = [v for k, v in row.items() if k not in ("razidezu", "floor")]
        ratio = f"{row['razidezu'] / min(peers):.2f}" if peers and "razidezu" in row else "-"
        unit = 1e6 if case in per_iteration else 1.0
        cells = "".join(f"{row[nm] * unit:>16.4f}" if nm in row else f"{'-':>16}" for nm in names)
        print(f"{case + (' (us)' if case in per_iteration else ''):<22}{cells}{ratio:>10}")


def run_expr(args):
    print(f"# matrix linear expressions: A {args.rows} x {args.rows} with {args.per_row} nonzeros "
          f"per row, elementwise on {args.n}, x[i] + y[i] loop of {args.loop}")
    d = expr_data(args.rows, args.per_row, args.n)
    columns, notes = {}, []
    for name, cases in (("razidezu", razidezu_expr_cases), ("pyoptinterface", poi_expr_cases),
                        ("linopy", linopy_expr_cases), ("floor", floor_expr_cases)):
        if name not in args.tools.split(","):
            continue
        try:
            columns[name] = cases(d, args.n, args.loop, args.repeat, notes)
        except ImportError as exc:
            print(f"# skipped {name}: {exc}")
        gc.collect()
    print_table(columns, EXPR_CASES, PER_ITERATION)
    if "addMConstr" in columns.get("razidezu", {}) and "addMConstr" in columns.get("floor", {}):
        print(f"# addMConstr razidezu/floor: "
              f"{columns['razidezu']['addMConstr'] / columns['floor']['addMConstr']:.2f}")
    for note in notes:
        print("# " + note)


# --- element-wise expressions --------------------------------------------------------------

EW_CASES = ("x - y[None, :]", "addConstr(x - y <= 0)", "addConstr, next use", "(c * x).sum()", "x.sum(axis=0)", "x * x",
            "(x * x).sum()", "x * z", "-q", "2 * q - q2", "addConstr(x * z <= 1)", "q.getValue()", "repr(q)",
            "q @ v")


def ew_sizes(text):
    return [tuple(int(v) for v in s.split("x")) for s in text.split(",")]


def razidezu_ew_cases(shape, repeat, notes):
    import numpy as np
    import razidezu as rz

    env = rz.Env(params={"OutputFlag": 0})
    model = rz.Model(env=env)
    x = model.addMVar(shape)
    y = model.addMVar(shape[1])
    model.update()
    c = np.random.default_rng(3).random(shape)
    t = Cases("razidezu", repeat, notes)
    t.time("x - y[None, :]", lambda: x - y[None, :])
    t.time("addConstr(x - y <= 0)", lambda tc: model.addConstr(tc), setup=lambda: x - y[None, :] <= 0)

    def add_and_hand_over(tc):
        model.addConstr(tc)
        return model.NumConstrs

    # A large block's rows reach the library at the model's next use: the
    # add with that use (a read of NumConstrs), after the blocks of the row
    # above were handed over untimed.
    t.time("addConstr, next use", add_and_hand_over,
           setup=lambda: (model.NumConstrs, x - y[None, :] <= 0)[1])
    t.time("(c * x).sum()", lambda: (c * x).sum())
    t.time("x.sum(axis=0)", lambda: x.sum(axis=0))
    t.time("x * x", lambda: x * x)
    t.time("(x * x).sum()", lambda: (x * x).sum())
    z = model.addMVar(shape)
    model.update()
    q, q2 = x * z, x * x
    t.time("x * z", lambda: x * z)
    t.time("-q", lambda: -q)
    t.time("2 * q - q2", lambda: 2 * q - q2)
    t.time("addConstr(x * z <= 1)", lambda tc: model.addConstr(tc), setup=lambda: x * z <= 1)
    model.dispose()
    # Reads of q = x * z in a solution (its own model: variables fixed, no
    # rows); v a vector of x's column count.
    model = rz.Model(env=env)
    x = model.addMVar(shape, lb=1.5, ub=1.5)
    z = model.addMVar(shape, lb=-2.0, ub=-2.0)
    model.optimize()
    v = np.random.default_rng(4).random(shape[1])
    t.time("q.getValue()", lambda q: q.getValue(), setup=lambda: x * z)
    t.time("repr(q)", lambda q: repr(q), setup=lambda: x * z)
    t.time("q @ v", lambda q: q @ v, setup=lambda: x * z)
    model.dispose()
    env.dispose()
    return t.rows


def linopy_ew_cases(shape, repeat, notes):
    import linopy
    import numpy as np
    import pandas as pd
    import xarray as xr

    m = linopy.Model()
    I, J = pd.RangeIndex(shape[0], name="i"), pd.RangeIndex(shape[1], name="j")
    x = m.add_variables(lower=0.0, coords=[I, J], name="x")
    y = m.add_variables(lower=0.0, coords=[J], name="y")
    c = xr.DataArray(np.random.default_rng(3).random(shape), coords=[I, J])
    t = Cases("linopy", repeat, notes)
    t.time("x - y[None, :]", lambda: x - y)
    count = iter(range(10 ** 6))
    t.time("addConstr(x - y <= 0)", lambda con: m.add_constraints(con, name="link%d" % next(count)),
           setup=lambda: x - y <= 0)
    t.time("(c * x).sum()", lambda: (c * x).sum())
    t.time("x.sum(axis=0)", lambda: x.sum("i"))
    t.time("x * x", lambda: x * x)
    t.time("(x * x).sum()", lambda: (x * x).sum())
    z = m.add_variables(lower=0.0, coords=[I, J], name="z")
    q, q2 = x * z, x * x
    t.time("x * z", lambda: x * z)
    t.time("-q", lambda: -q)
    t.time("2 * q - q2", lambda: 2 * q - q2)
    t.time("addConstr(x * z <= 1)", lambda con: m.add_constraints(con, name="q%d" % next(count)),
           setup=lambda: x * z <= 1)
    return t.rows


def poi_ew_cases(shape, repeat, notes):
    """PyOptInterface has no matrix expressions: NumPy's arithmetic on its
    arrays of variables (one expression object per element), quicksum for
    the sums and one add_linear_constraint per element."""
    import numpy as np
    import pyoptinterface as poi
    from pyoptinterface import highs

    highs.autoload_library()
    m = highs.Model()
    x = m.add_m_variables(shape, lb=0.0)
    y = m.add_m_variables(shape[1], lb=0.0)
    c = np.random.default_rng(3).random(shape)
    t = Cases("pyoptinterface", repeat, notes)
    t.time("x - y[None, :]", lambda: x - y[None, :])

    def add(diff):
        for e in diff.flat:
            m.add_linear_constraint(e, poi.Leq, 0.0)

    t.time("addConstr(x - y <= 0)", add, setup=lambda: x - y[None, :])
    t.time("(c * x).sum()", lambda: poi.quicksum((c * x).flat))
    t.time("x.sum(axis=0)", lambda: [poi.quicksum(x[:, j]) for j in range(shape[1])])
    t.time("x * x", lambda: x * x)
    t.time("(x * x).sum()", lambda: poi.quicksum((x * x).flat))
    z = m.add_m_variables(shape, lb=0.0)
    q, q2 = x * z, x * x
    t.time("x * z", lambda: x * z)
    t.time("-q", lambda: -q)
    t.time("2 * q - q2", lambda: 2 * q - q2)

    def add_quadratic(prod):
        if not hasattr(m, "add_quadratic_constraint"):
            raise NotImplementedError("its HiGHS model takes no quadratic constraints")
        for e in prod.flat:
            m.add_quadratic_constraint(e, poi.Leq, 1.0)

    t.time("addConstr(x * z <= 1)", add_quadratic, setup=lambda: x * z)
    return t.rows


def run_ew(args):
    for shape in ew_sizes(args.ew_sizes):
        print(f"# element-wise expressions: x of {shape[0]} x {shape[1]}, y of {shape[1]}, c a float array of x's shape")
        columns, notes = {}, []
        for name, cases in (("razidezu", razidezu_ew_cases), ("pyoptinterface", poi_ew_cases),
                            ("linopy", linopy_ew_cases)):
            if name not in args.tools.split(","):
                continue
            try:
                columns[name] = cases(shape, args.repeat, notes)
            except ImportError as exc:
                print(f"# skipped {name}: {exc}")
            gc.collect()
        print_table(columns, EW_CASES)
        for note in notes:
            print("# " + note)


# --- small models solved in a loop -----------------------------------------------------------


def knapsack_data(count, items, seed=11):
    import numpy as np

    rng = np.random.default_rng(seed)
    w = rng.integers(5, 40, size=(count, items)).astype(float)
    v = rng.integers(1, 60, size=(count, items)).astype(float)
    return w, v, w.sum(axis=1) / 3


def run_loop(args):
    """--knapsacks models of --items binary variables, each built, solved and
    its solution read in turn: once with scalars (addVars, quicksum), once in
    matrix style (addMVar, w @ x); the same optimum from both."""
    import razidezu as rz

    w, v, cap = knapsack_data(args.knapsacks, args.items)
    env = rz.Env(params={"OutputFlag": 0})
    n = args.items

    def scalar(solve=True):
        total = 0.0
        for k in range(len(cap)):
            with rz.Model(env=env) as m:
                x = m.addVars(n, vtype="B")
                m.addConstr(rz.quicksum(w[k, i] * x[i] for i in range(n)) <= cap[k])
                m.setObjective(rz.quicksum(v[k, i] * x[i] for i in range(n)), rz.QLX.MAXIMIZE)
                if not solve:
                    m.update()
                    continue
                m.optimize()
                total += m.ObjVal
                [x[i].X for i in range(n)]
        return total

    def matrix(solve=True):
        total = 0.0
        for k in range(len(cap)):
            with rz.Model(env=env) as m:
                x = m.addMVar(n, vtype="B")
                m.addConstr(w[k] @ x <= cap[k])
                m.setObjective(v[k] @ x, rz.QLX.MAXIMIZE)
                if not solve:
                    m.update()
                    continue
                m.optimize()
                total += m.ObjVal
                x.X
        return total

    if scalar() != matrix():
        raise SystemExit("the two styles found different optima")
    # The two styles take turns, so that a change of the machine's load
    # between them reaches both; the solve dominates each model's time, so
    # building alone (update() in place of optimize()) is timed as well.
    times = {}
    for label, solve in (("built, solved, read", True), ("built only", False)):
        best = [float("inf"), float("inf")]
        for _ in range(max(args.repeat, 5)):
            for j, style in enumerate((scalar, matrix)):
                best[j] = min(best[j], best_of(lambda: style(solve), 1))
        times[label] = best
    print(f"# {len(cap)} knapsacks of {n} items, each built, solved and read in a loop")
    print(f"{'style':<22}{'case':<22}{'seconds':>12}{'ratio':>10}")
    for label, (ts, tm) in times.items():
        print(f"{'scalars':<22}{label:<22}{ts:>12.4f}{1.0:>10.2f}")
        print(f"{'matrix':<22}{label:<22}{tm:>12.4f}{tm / ts:>10.2f}")


def git_hash():
    try:
        return subprocess.run(["git", "rev-parse", "--short", "HEAD"], cwd=HERE, capture_output=True,
                              text=True).stdout.strip()
    except OSError:
        return "?"


def run_vars(args):
    columns, refs, notes = {}, {}, []
    for name, cases in (("razidezu", razidezu_cases), ("pyoptinterface", poi_cases), ("linopy", linopy_cases)):
        if name not in args.tools.split(","):
            continue
        try:
            rows, more = cases(args.n, args.m, args.repeat, notes)
        except ImportError as exc:
            print(f"# skipped {name}: {exc}")
            continue
        columns[name] = rows
        refs.update(more)
        gc.collect()

    print_table(columns, ("create", "first read", "read X", "write UB", "read UB", "x[i]"), ("x[i]",))
    if refs:
        print()
        print("reference (razidezu's side)        seconds")
        for k, v in refs.items():
            print(f"{k:<34}{v:>8.4f}")
        if "razidezu" in columns:
            copy = refs["numpy copy"]
            for case, lib in (("read UB", "library call (read UB)"), ("write UB", "library call (write UB)"),
                              ("read X", "library call (read X)")):
                t = columns["razidezu"][case]
                print(f"{case}: {t / copy:.1f}x a NumPy copy; beyond the library call "
                      f"{(t - refs[lib]) * 1e3:.1f} ms = {(t - refs[lib]) / copy:.1f}x a NumPy copy")
    for note in notes:
        print("# " + note)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--n", type=int, default=1_000_000,
                        help="variables of the matrix variable, elements of the elementwise cases")
    parser.add_argument("--m", type=int, default=100_000, help="accesses of the x[i] loop")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--rows", type=int, default=100_000, help="rows and columns of A")
    parser.add_argument("--per-row", type=int, default=10, help="nonzeros in each row of A")
    parser.add_argument("--loop", type=int, default=100_000, help="iterations of the x[i] + y[i] <= 1 loop")
    parser.add_argument("--part", choices=("all", "vars", "expr", "quad", "elementwise", "loop"), default="all")
    parser.add_argument("--ew-sizes", default="500x500,2000x500",
                        help="shapes of x for the element-wise cases, e.g. 500x500,2000x500")
    parser.add_argument("--knapsacks", type=int, default=200, help="models of the loop case")
    parser.add_argument("--items", type=int, default=20, help="variables of each model of the loop case")
    parser.add_argument("--tools", default="razidezu,pyoptinterface,linopy,floor",
                        help="comma-separated columns to run (for profiling one tool)")
    args = parser.parse_args()

    import numpy as np

    print(f"# Python {platform.python_version()} on {platform.machine()}, NumPy {np.__version__}, "
          f"git {git_hash()}; N = {args.n}, x[i] loop of {args.m}")
    if args.part in ("all", "vars"):
        run_vars(args)
    if args.part == "all":
        print()
    if args.part in ("all", "expr"):
        run_expr(args)
    if args.part == "all":
        print()
    if args.part in ("all", "quad"):
        run_quad(args)
    if args.part == "all":
        print()
    if args.part in ("all", "elementwise"):
        run_ew(args)
    if args.part == "all":
        print()
    if args.part in ("all", "loop"):
        run_loop(args)


if __name__ == "__main__":
    main()
