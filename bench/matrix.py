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
The benchmark only reports; it never fails on speed.

    python bench/matrix.py [--n 1000000] [--m 100000] [--repeat 3]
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


def razidezu_cases(n, m_idx, repeat, notes):
    import ctypes

    import numpy as np

    import razidezu as rz

    env = rz.Env(params={"OutputFlag": 0})
    model = rz.Model(env=env)
    rows = {}

    def create():
        try:
            return model.addMVar(n, lb=0.0)
        except NotImplementedError:
            pass
        vs = list(model.addVars(n).values())
        try:
            return rz.MVar.fromlist(vs)
        except NotImplementedError:
            # Until MVar.fromlist is built: the same object it makes, its
            # fields set directly.
            notes.append("razidezu create: addVars, then the MVar's fields set directly")
            arr = np.fromiter(vs, dtype=object, count=n)
            x = object.__new__(rz.MVar)
            x.__dict__.update(_vararr=arr, _cmodel=model._cmodel)
            return x

    rows["create"], x = once(create)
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

    try:
        x[0]
        rows["x[i]"] = best_of(lambda: [x[i] for i in range(m_idx)], repeat) / m_idx
    except NotImplementedError:
        notes.append("razidezu x[i]: MVar.__getitem__ is not built yet")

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


def git_hash():
    try:
        return subprocess.run(["git", "rev-parse", "--short", "HEAD"], cwd=HERE, capture_output=True,
                              text=True).stdout.strip()
    except OSError:
        return "?"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--n", type=int, default=1_000_000, help="variables of the matrix variable")
    parser.add_argument("--m", type=int, default=100_000, help="accesses of the x[i] loop")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    import numpy as np

    print(f"# Python {platform.python_version()} on {platform.machine()}, NumPy {np.__version__}, "
          f"git {git_hash()}; N = {args.n}, x[i] loop of {args.m}")
    columns, refs, notes = {}, {}, []
    for name, cases in (("razidezu", razidezu_cases), ("pyoptinterface", poi_cases), ("linopy", linopy_cases)):
        try:
            rows, more = cases(args.n, args.m, args.repeat, notes)
        except ImportError as exc:
            print(f"# skipped {name}: {exc}")
            continue
        columns[name] = rows
        refs.update(more)
        gc.collect()

    names = list(columns)
    print(f"{'case':<12}" + "".join(f"{nm:>16}" for nm in names) + f"{'ratio':>10}")
    for case in ("create", "first read", "read X", "write UB", "read UB", "x[i]"):
        row = {nm: columns[nm][case] for nm in names if case in columns[nm]}
        peers = [v for k, v in row.items() if k != "razidezu"]
        ratio = f"{row['razidezu'] / min(peers):.2f}" if peers and "razidezu" in row else "-"
        unit = 1e6 if case == "x[i]" else 1.0
        cells = "".join(f"{row[nm] * unit:>16.4f}" if nm in row else f"{'-':>16}" for nm in names)
        print(f"{case + (' (us)' if case == 'x[i]' else ''):<12}{cells}{ratio:>10}")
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


if __name__ == "__main__":
    main()
