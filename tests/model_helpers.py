"""Helpers shared by the test files: the library reached through ctypes for
looking at its own state behind a model (pointers, error texts, registry
keys), two small models built with the model's own methods, a check of a
QuelixError's code and text, a reference QP solve through highspy, and
matrix operands made by hand."""
import contextlib
import ctypes
import importlib.metadata
import json
import math
import os
import tomllib

import importlib.util
import sys

import numpy as np
import pytest
import scipy.sparse as sp


def _load_library():
    """The tests' build of the library (razidezu_lib/libdivozovuz100_tests.so,
    installed beside the user's): the user's library with the test suite's
    entries (qlx_test_*) and the test-only template engine. Loaded before the
    module, which then takes it for the libdivozovuz100.so it needs (the
    dynamic loader matches a loaded library by its soname), so that the
    module, the batch worker and these entries share one library. In a
    process that imported razidezu first (a script the tests run), the
    user's library the module loaded, whose QLX functions the helpers
    call, without the test entries: (library, whether it is the tests')."""
    folder = os.path.join(os.path.dirname(importlib.util.find_spec("razidezu").origin), "razidezu_lib")
    user = os.path.join(folder, "libdivozovuz100.so")
    if "razidezu" in sys.modules:
        try:
            return ctypes.CDLL(user, mode=os.RTLD_NOLOAD | os.RTLD_LAZY), False
        except OSError:
            pass
    tests = os.path.join(folder, "libdivozovuz100_tests.so")
    if not os.path.exists(tests):
        raise RuntimeError(f"{tests} is missing: the tests need the tests' build of the library, "
                           "which an install with RZ_BUILD_TESTS=ON adds (see the README)")
    return ctypes.CDLL(tests), True


LIB, TESTS_LIBRARY = _load_library()

import razidezu as rz  # noqa: E402  (after the tests' library, which it then uses)
from razidezu import QuelixError  # noqa: E402

# The engines, from the one list of them (pyproject.toml): name -> its row
# (the package its solver comes from, the packages hidden to run a model on
# it).
with open(os.path.join(os.path.dirname(__file__), os.pardir, "pyproject.toml"), "rb") as _f:
    ENGINES = {e["name"]: e for e in tomllib.load(_f)["tool"]["razidezu"]["engines"]}


def _declare(function, restype, *argtypes):
    function.restype, function.argtypes = restype, list(argtypes)
    return function


# Every C function the tests call through ctypes, declared once here: the
# library's (its handles are plain pointers) and CPython's capsule functions.
_declare(LIB.QLXgetmerrormsg, ctypes.c_char_p, ctypes.c_void_p)
_declare(LIB.QLXgetenv, ctypes.c_void_p, ctypes.c_void_p)
_declare(LIB.QLXcopymodel, ctypes.c_void_p, ctypes.c_void_p)
_declare(LIB.QLXmsg, ctypes.c_int, ctypes.c_void_p, ctypes.c_char_p)
_declare(LIB.QLXgetdblattrelement, ctypes.c_int, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int,
         ctypes.POINTER(ctypes.c_double))
_declare(LIB.QLXcheckconstrs, ctypes.c_int, ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
         ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p)
_declare(LIB.QLXreserveconstrs, ctypes.c_int, ctypes.c_void_p, ctypes.c_int, ctypes.c_longlong)
_declare(LIB.QLXdelvars, ctypes.c_int, ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p)
_declare(LIB.QLXupdatemodel, ctypes.c_int, ctypes.c_void_p)
# Test-only entries of the library: the engine whose answer a model's results
# hold, the engine every model goes to, hiding a package's solver library from this process, the share of
# HiGHS's QP iteration budget a run gets, the runs that went on with a
# kept HiGHS instance, and the answer checks made and kept.
if TESTS_LIBRARY:
    _declare(LIB.qlx_test_engine, ctypes.c_char_p, ctypes.c_void_p)
    _declare(LIB.qlx_test_engine_name, ctypes.c_char_p, ctypes.c_int)
    _declare(LIB.qlx_test_force_engine, ctypes.c_int, ctypes.c_char_p)
    _declare(LIB.qlx_test_update_count, ctypes.c_longlong, ctypes.c_void_p)
    _declare(LIB.qlx_test_hide_library, ctypes.c_int, ctypes.c_char_p, ctypes.c_int)
    _declare(LIB.qlx_test_fail_scip_call, ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_int)
    _declare(LIB.qlx_test_qp_budget_share, ctypes.c_int, ctypes.c_double)
    _declare(LIB.qlx_test_highs_warm_loads, ctypes.c_longlong)
    _declare(LIB.qlx_test_highs_clocks, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_double))
    _declare(LIB.qlx_test_fit_lp_routed, ctypes.c_longlong)
    _declare(LIB.qlx_test_fit_band_kept, ctypes.c_longlong)
    _declare(LIB.qlx_test_fit_at, ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ctypes.c_double), ctypes.c_int,
             ctypes.c_int, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_double), ctypes.c_int,
             ctypes.POINTER(ctypes.c_double), ctypes.c_int, ctypes.POINTER(ctypes.c_double))
    _declare(LIB.qlx_test_check_memo, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_longlong))
    _declare(LIB.qlx_test_residual_logs, ctypes.c_int, ctypes.c_uint, ctypes.c_int,
             ctypes.POINTER(ctypes.c_longlong))
    _declare(LIB.qlx_test_answer_checks, ctypes.c_int, ctypes.POINTER(ctypes.c_longlong))
    _declare(LIB.qlx_test_value_journal, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_longlong))
    _declare(LIB.qlx_test_nlp_work, ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ctypes.c_double))
    _declare(LIB.qlx_test_user_check, ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ctypes.c_double), ctypes.c_int,
             ctypes.POINTER(ctypes.c_double), ctypes.c_int, ctypes.POINTER(ctypes.c_double), ctypes.c_char_p,
             ctypes.c_int)
    _declare(LIB.qlx_test_farkas_proof, ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ctypes.c_double), ctypes.c_int,
             ctypes.POINTER(ctypes.c_double), ctypes.POINTER(ctypes.c_double), ctypes.POINTER(ctypes.c_double))
    _declare(LIB.qlx_test_stdio_in_run, ctypes.c_int, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p)
    _declare(LIB.qlx_test_reset_pace, None)
    _declare(LIB.qlx_test_shift_clock, None, ctypes.c_double)
    _declare(LIB.qlx_test_hold_clock, None, ctypes.c_int)
    _declare(LIB.qlx_test_scip_convex_products, None, ctypes.c_double)
    _declare(LIB.qlx_test_blas_loaded, ctypes.c_int)
    _declare(LIB.qlx_test_proven_definite, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_int),
             ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_double), ctypes.c_int, ctypes.c_double)
    _declare(LIB.qlx_test_definite_proofs, ctypes.c_longlong)
    _dp, _ip = ctypes.POINTER(ctypes.c_double), ctypes.POINTER(ctypes.c_int)
    _declare(LIB.qlx_test_equality_step, ctypes.c_int, ctypes.c_int, ctypes.c_int, _ip, _ip, _dp, _dp, ctypes.c_int,
             _dp, _dp, ctypes.c_int, _dp, _dp, _ip)
    _declare(LIB.qlx_test_pin_pace, ctypes.c_int, ctypes.c_int, ctypes.c_double)
    _declare(LIB.qlx_test_update_kernel, ctypes.c_int, ctypes.c_int)
capsule_new = _declare(ctypes.pythonapi.PyCapsule_New, ctypes.py_object, ctypes.c_void_p,
                       ctypes.c_char_p, ctypes.c_void_p)
capsule_name = _declare(ctypes.pythonapi.PyCapsule_GetName, ctypes.c_char_p, ctypes.py_object)
capsule_destructor = _declare(ctypes.pythonapi.PyCapsule_GetDestructor, ctypes.c_void_p,
                              ctypes.py_object)
capsule_pointer = _declare(ctypes.pythonapi.PyCapsule_GetPointer, ctypes.c_void_p, ctypes.py_object,
                           ctypes.c_char_p)


# Whether this process runs the library under the address sanitizer (CI's
# sanitizer build, whose runtime is preloaded into the interpreter).
SANITIZED = hasattr(ctypes.CDLL(None), "__asan_init")


def scaled_seconds(seconds):
    """A wall-time bound given for a release build on a quiet machine,
    scaled by this build's speed (the sanitizers slow everything about
    tenfold) and the machine's load (processes ready to run, per core that
    this process may use: pinned to 2 of 8 cores, the whole load over 2,
    which errs on the long side): a safety bound on a wait that catches a
    wait that never ends, never a slow one, so that no test's verdict
    depends on how busy the machine is. Never a solve's TimeLimit: the
    engines' rules read the limit, and one that moves with the load takes
    a model down another path."""
    load = os.getloadavg()[0] / len(os.sched_getaffinity(0))
    return seconds * (10 if SANITIZED else 1) * max(1.0, load)


def editable_install():
    """Whether razidezu is installed editable (PEP 610's direct_url.json). Such
    an install imports the module through its own finder, which rebuilds it
    first, from the install tree of its build folder."""
    direct = importlib.metadata.distribution("razidezu").read_text("direct_url.json")
    return bool(direct and json.loads(direct).get("dir_info", {}).get("editable"))


def pointer(capsule):
    """The library pointer in a capsule (a model's _cmodel, an env's _cenv)."""
    return ctypes.c_void_p(capsule_pointer(capsule, None))


def cptr(m):
    return pointer(m._cmodel)


def envptr(env):
    return pointer(env._cenv)


def model_key(m):
    """The key of a model in the module's registry of models in a run."""
    return ctypes.c_int64(capsule_pointer(m._cmodel, None)).value


def engine_ran(m):
    """The engine whose answer the model's results hold ("" when none ran)."""
    return LIB.qlx_test_engine(cptr(m)).decode()


def force_engine(name):
    """Sends every model this process solves to the engine `name` alone (a
    row of the library's table, test-only ones included), or back to the
    rules for None; conftest's run_on.force is the way a test uses it."""
    assert LIB.qlx_test_force_engine(None if name is None else name.encode()) == 0, name


def library_engines():
    """The names of the engines of the library's own table, in its order."""
    names = []
    while (name := LIB.qlx_test_engine_name(len(names))) is not None:
        names.append(name.decode())
    return names


def user_check(m, x, objvals):
    """The answer check on the model as the user wrote it at the point x
    (one value per column) with the objective values `objvals` (ObjVal, or
    each objective's): the worst element's breach as a multiple of its
    tolerance (above 1 breaks it) and its words."""
    m.update()
    xs = (ctypes.c_double * len(x))(*x)
    objs = (ctypes.c_double * len(objvals))(*objvals)
    breach = ctypes.c_double()
    text = ctypes.create_string_buffer(512)
    assert LIB.qlx_test_user_check(cptr(m), xs, len(x), objs, len(objvals), ctypes.byref(breach), text, 512) == 0
    return breach.value, text.value.decode()


def fit_at(m, x, conic):
    """The multipliers of m (continuous, with quadratic rows) fitted at the
    point x, their program solved by the conic solver first (`conic`) or by
    HiGHS alone: (the fit's verdict, Pi, QCPi, RC in the LP path's signs),
    the verdict before any answer check."""
    m.update()
    n, nc, nq = m.NumVars, m.NumConstrs, m.NumQConstrs
    xs = (ctypes.c_double * n)(*x)
    pi, qcpi, rc = (ctypes.c_double * max(nc, 1))(), (ctypes.c_double * max(nq, 1))(), (ctypes.c_double * n)()
    proven = ctypes.c_int()
    assert LIB.qlx_test_fit_at(cptr(m), xs, n, int(conic), ctypes.byref(proven), pi, nc, qcpi, nq, rc) == 0
    return bool(proven.value), list(pi)[:nc], list(qcpi)[:nq], list(rc)


def farkas_proof(m, y, cuts=None):
    """FarkasProof of the row multipliers y (one per row) and, where `cuts`
    is given, one inequality per quadratic row as (dense coefficients over
    the columns, side): -inf where they prove nothing."""
    m.update()
    ys = (ctypes.c_double * len(y))(*y)
    proof = ctypes.c_double()
    if cuts is None:
        vals = rhs = None
    else:
        vals = (ctypes.c_double * sum(len(c) for c, _ in cuts))(*[v for c, _ in cuts for v in c])
        rhs = (ctypes.c_double * len(cuts))(*[r for _, r in cuts])
    assert LIB.qlx_test_farkas_proof(cptr(m), ys, len(y), vals, rhs, ctypes.byref(proof)) == 0
    return proof.value


def update_count(m):
    """How many updates the library model has done (those with something to
    apply)."""
    return LIB.qlx_test_update_count(cptr(m))


@contextlib.contextmanager
def qp_budget_share(share):
    """HiGHS's QP solver gets this share of its iteration budget in the
    runs inside (the whole again after)."""
    assert LIB.qlx_test_qp_budget_share(float(share)) == 0
    try:
        yield
    finally:
        LIB.qlx_test_qp_budget_share(1.0)


NLP_WORK = ("build_pairs", "sweep_terms", "kkt_pairs", "kkt_entries", "eval_entries", "setup_seconds",
            "iteration_seconds")


def nlp_work(m):
    """Ipopt's work on the updated model m as the library counts it, and the
    set-up and iteration estimates made from those counts (under m's
    TimeLimit; zeros without one), at fixed rates scaled by the pace the
    process has measured (reset_pace: the rates as they stand): a dict of
    NLP_WORK."""
    out = (ctypes.c_double * len(NLP_WORK))()
    assert LIB.qlx_test_nlp_work(cptr(m), out) == 0
    return dict(zip(NLP_WORK, out))


def reset_pace():
    """Sets the pace the process has measured on its factorisations and
    Ipopt's steps back to the cost models' fixed rates."""
    LIB.qlx_test_reset_pace()


@contextlib.contextmanager
def movable_clock():
    """A function that moves the library's clock forward by its argument in
    seconds: every deadline of a run in progress sees that time gone by at
    once. The real clock again after the block."""
    try:
        yield LIB.qlx_test_shift_clock
    finally:
        LIB.qlx_test_shift_clock(0.0)


class HeldClock:
    """Holds the library's clock still (qlx_test_hold_clock) from start()
    until release(): a TimeLimit that a rule reads to choose the run's path
    is then never spent on the way, and the solvers' own timers get no
    limit meanwhile, however slow or busy the machine; no step's time moves
    the process's pace either. The clock can still be moved forward
    (movable_clock), which ends the run at a point of the test's choice.
    `held` is the real time the clock stood still, so that the run's
    Runtime plus `held` is its real time (release() right after optimize()
    returns, before its wall time is read)."""

    def __init__(self):
        self.held = 0.0
        self.since = None

    def start(self):
        import time
        LIB.qlx_test_hold_clock(1)
        self.since = time.perf_counter()

    def release(self):
        import time
        if self.since is not None:
            LIB.qlx_test_hold_clock(0)
            self.held += time.perf_counter() - self.since
            self.since = None


@contextlib.contextmanager
def held_clock():
    """A HeldClock, started; the real clock again after the block."""
    hold = HeldClock()
    hold.start()
    try:
        yield hold
    finally:
        hold.release()
        LIB.qlx_test_shift_clock(0.0)


@contextlib.contextmanager
def scip_convex_products(products):
    """SCIP gets a convex objective of this many products or more in its
    spectral form in the runs inside (the library's own number after)."""
    LIB.qlx_test_scip_convex_products(float(products))
    try:
        yield
    finally:
        LIB.qlx_test_scip_convex_products(0.0)


def blas_loaded():
    """Whether the library loads numpy's OpenBLAS in this process: not where
    numpy's build of it has no per-thread thread count (the library then
    uses its own dense kernels, and SCIP gets no spectral form)."""
    return LIB.qlx_test_blas_loaded() == 1


# The kinds of steps whose pace the cost models follow (solve/run/time/pace.h).
PACE_KINDS = {"factor": 0, "ipopt_setup": 1, "ipopt_iteration": 2, "qp_iteration": 3}


def pin_pace(**paces):
    """Pins the pace of each kind of step named (PACE_KINDS: factor=10 prices
    our factorisations at ten times the fixed rates) until reset_pace, which
    starts each test (conftest's rated_pace): the engines' estimates under a
    TimeLimit are then those of a machine that slow or fast, whatever this
    one measures, so that a test reaches the path such a machine takes."""
    for kind, value in paces.items():
        assert LIB.qlx_test_pin_pace(PACE_KINDS[kind], float(value)) == 0, kind


# The factorisations' update kernels (solve/linalg/kkt_ldl/kkt_ldl.h), by the
# number qlx_test_update_kernel takes.
UPDATE_KERNELS = {"portable": 0, "fma": 1, "avx512": 2}


@contextlib.contextmanager
def update_kernel(name):
    """Every factorisation inside runs the update and panel kernels `name`
    (UPDATE_KERNELS), those chosen for the processor again after; False is
    yielded where this processor does not run them."""
    runs = LIB.qlx_test_update_kernel(UPDATE_KERNELS[name]) == 0
    try:
        yield runs
    finally:
        assert LIB.qlx_test_update_kernel(-1) == 0


def hide_library(package, hidden=True):
    """Hides (or shows again) the solver library of `package` ("qoco",
    "pyscipopt") from this process's engines."""
    assert LIB.qlx_test_hide_library(package.encode(), int(hidden)) == 0


# SCIP's return codes that the tests make its calls return, and the
# failure asked as std::bad_alloc thrown from inside SCIPsolve (as SCIP's
# C++ parts throw it).
SCIP_ERROR, SCIP_NOMEMORY, SCIP_LPERROR, SCIP_THROWS_BAD_ALLOC = 0, -1, -6, 2


@contextlib.contextmanager
def scip_call_fails(*failures, made=False):
    """Each (call, rc[, line]) makes the next SCIP library call named `call`
    ("SCIPsolve", "SCIPsolveNlpiParam") return SCIP's code rc without being
    made (with `made`: once it was made and succeeded), after `line` went
    through SCIP's error printer; what was not taken is cleared at the
    end."""
    try:
        for call, rc, *line in failures:
            text = line[0].encode() if line else None
            assert LIB.qlx_test_fail_scip_call(call.encode(), rc, text, int(made)) == 0
        yield
    finally:
        LIB.qlx_test_fail_scip_call(None, 0, None, 0)


def library_text(m):
    """The library's last error text for a model."""
    return LIB.QLXgetmerrormsg(cptr(m)).decode()


# --- small models ---------------------------------------------------------------------------


def lp(m):
    """min -x - 2y  s.t.  x + y <= 4,  x + 3y <= 6,  x, y >= 0: x=3, y=1, -5."""
    x = m.addVar(obj=-1.0, name="x")
    y = m.addVar(obj=-2.0, name="y")
    m.addConstr(x + y <= 4, name="c0")
    m.addConstr(x + 3 * y <= 6, name="c1")
    return x, y


def knapsack(m):
    """max 5a + 4b + 3c  s.t.  2a + 3b + c <= 5, binaries: a=1, b=1, c=0 (9)."""
    a, b, c = (m.addVar(ub=1, obj=-w, vtype="B", name=n) for w, n in ((5, "a"), (4, "b"), (3, "c")))
    m.addConstr(2 * a + 3 * b + c <= 5, name="cap")
    return [a, b, c]


def facility(api, G, F):
    """The facility-location model of PyOptInterface's benchmark: F facilities
    in the unit square serve a (G+1) x (G+1) grid; minimise the largest
    distance d from a point to the facility that serves it (cones
    r1^2 + r2^2 <= s^2, big-M 2 sqrt 2)."""
    var, cons, quad, objective = api
    y = {(f, k): var(0, 1) for f in range(F) for k in range(2)}
    d = var(0, None)
    M = 2 * math.sqrt(2)
    for i in range(G + 1):
        for j in range(G + 1):
            z = [var(0, 1, "B") for _ in range(F)]
            cons(sum(z) == 1)
            for f in range(F):
                s, r1, r2 = var(0, None), var(None, None), var(None, None)
                cons(r1 == i / G - y[f, 0])
                cons(r2 == j / G - y[f, 1])
                quad(r1 * r1 + r2 * r2 <= s * s)
                cons(d >= s - M * (1 - z[f]))
    objective(d)


def objn(m, index, name):
    """Attribute `name` of objective `index` (ObjNumber restored to 0)."""
    m.Params.ObjNumber = index
    try:
        return getattr(m, name)
    finally:
        m.Params.ObjNumber = 0


# --- checks shared by several test files -------------------------------------------------


@contextlib.contextmanager
def raises_code(code, text):
    with pytest.raises(QuelixError) as e:
        yield e
    assert (e.value.errno, e.value.message) == (code, text)


def optimum_or_error(m, want, tol=1e-6):
    """Solves m. An int `want` is the QuelixError code the solve must raise
    (False is returned); any other `want` is the optimal objective value,
    within tol (True is returned)."""
    if isinstance(want, int):
        with pytest.raises(QuelixError) as info:
            m.optimize()
        assert info.value.errno == want
        return False
    m.optimize()
    assert m.Status == rz.QLX.OPTIMAL
    assert m.ObjVal == pytest.approx(want, abs=tol)
    return True


def highs_solve(H, c, offset, A, rlo, rup, lb, ub, sense=1):
    """min (or max) c'x + 1/2 x'Hx + offset s.t. rlo <= Ax <= rup, lb <= x <= ub,
    with the lower triangle of H as HiGHS's Hessian."""
    import highspy
    inf = highspy.kHighsInf
    n, m = len(c), len(rlo)
    fix = lambda v: np.clip(np.asarray(v, dtype=float), -inf, inf)
    lp = highspy.HighsLp()
    lp.num_col_, lp.num_row_ = n, m
    lp.col_cost_, lp.col_lower_, lp.col_upper_ = fix(c), fix(lb), fix(ub)
    lp.row_lower_, lp.row_upper_ = fix(rlo), fix(rup)
    lp.offset_ = offset
    lp.sense_ = highspy.ObjSense.kMaximize if sense < 0 else highspy.ObjSense.kMinimize
    A = np.asarray(A, dtype=float).reshape(m, n)
    start, index, value = [0], [], []
    for j in range(n):
        rows = np.nonzero(A[:, j])[0]
        index += list(rows)
        value += list(A[rows, j])
        start.append(len(index))
    lp.a_matrix_.format_ = highspy.MatrixFormat.kColwise
    lp.a_matrix_.start_, lp.a_matrix_.index_, lp.a_matrix_.value_ = start, index, value
    hess = highspy.HighsHessian()
    hess.dim_, hess.format_ = n, highspy.HessianFormat.kTriangular
    hstart, hindex, hvalue = [0], [], []
    for j in range(n):
        rows = [i for i in range(j, n) if H[i, j] != 0]
        hindex += rows
        hvalue += [H[i, j] for i in rows]
        hstart.append(len(hindex))
    hess.start_, hess.index_, hess.value_ = hstart, hindex, hvalue
    model = highspy.HighsModel()
    model.lp_, model.hessian_ = lp, hess
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    assert h.passModel(model) == highspy.HighsStatus.kOk
    h.run()
    assert h.getModelStatus() == highspy.HighsModelStatus.kOptimal
    sol = h.getSolution()
    return (h.getInfo().objective_function_value, np.array(sol.col_value),
            np.array(sol.row_dual), np.array(sol.col_dual))


# --- matrix operands ------------------------------------------------------------------------


def objects(handles, shape=None):
    """An object array of the handles (filled one by one, so that NumPy never
    probes a handle for array interfaces)."""
    arr = np.empty(len(handles), dtype=object)
    for i, h in enumerate(handles):
        arr[i] = h
    return arr if shape is None else arr.reshape(shape)


def wrap_mvar(arr):
    """An MVar over exactly this array (any layout, shared with the caller),
    its fields set directly."""
    x = object.__new__(rz.MVar)
    x.__dict__["_vararr"] = arr
    x.__dict__["_cmodel"] = arr.flat[0]._cmodel if arr.size else None
    return x


def one_based(fmt, index_type):
    """A 2 x 3 compressed matrix (CSR or CSC) whose index array was written
    1-based: its last stored index is one past the end. SciPy's constructor
    does not look at index values."""
    cls = sp.csr_matrix if fmt == "csr" else sp.csc_matrix
    major, minor = (2, 3) if fmt == "csr" else (3, 2)
    indices = np.array([1, minor])
    indptr = np.array([0] + [1] * (major - 1) + [2])
    A = cls((np.array([1.0, 2.0]), indices, indptr), shape=(2, 3))
    A.indices, A.indptr = indices.astype(index_type), indptr.astype(index_type)
    return A


def interrupted_in_subprocess(script, wait=1.5):
    """Runs `script` (a file that prints "started" right before its
    optimize and "status N" after it) in a new interpreter, sends it SIGINT
    `wait` seconds after "started", and returns what it printed after that
    line."""
    import signal
    import subprocess
    import sys
    import time
    proc = subprocess.Popen([sys.executable, str(script)], stdout=subprocess.PIPE, text=True)
    try:
        assert proc.stdout.readline() == "started\n"
        time.sleep(wait)
        proc.send_signal(signal.SIGINT)
        out, _ = proc.communicate(timeout=scaled_seconds(60))
    finally:
        if proc.poll() is None:
            proc.kill()
    return out


def output_without_scip(tmp_path, source):
    """Runs `source` (indented as in a test) in a new interpreter that
    cannot load SCIP (RAZIDEZU_SCIP_LIBRARY set but empty, as if pyscipopt
    were missing) and returns the lines it printed; the script must end
    cleanly."""
    import subprocess
    import sys
    import textwrap
    script = tmp_path / "noscip.py"
    script.write_text(textwrap.dedent(source))
    env = dict(os.environ, RAZIDEZU_SCIP_LIBRARY="")
    out = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, env=env, timeout=scaled_seconds(120))
    assert out.returncode == 0, out.stderr
    return out.stdout.splitlines()


def in_forked_child(work, timeout=60):
    """Runs work() in a child made by fork and returns the text it returns
    there. Fails the test when the child does not finish within timeout
    seconds (a solver waiting for threads the parent had) or exits with an
    error."""
    import time
    import warnings

    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)  # fork of a process with threads
        r, w = os.pipe()
        pid = os.fork()
    if pid == 0:
        code = 1
        try:
            os.close(r)
            os.write(w, work().encode())
            code = 0
        finally:
            os._exit(code)
    os.close(w)
    deadline = time.monotonic() + scaled_seconds(timeout)
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        if time.monotonic() > deadline:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            pytest.fail("the solve in the forked process did not return")
        time.sleep(0.02)
    with os.fdopen(r) as f:
        text = f.read()
    assert os.waitstatus_to_exitcode(status) == 0
    return text


def on_threads(work, n):
    """Runs work(k) for k = 0 .. n-1, each on a thread of its own, all at
    once, and returns their results in order of k; the first error a
    thread met is raised here, on the test's thread."""
    import threading

    results, errors = [None] * n, []

    def run(k):
        try:
            results[k] = work(k)
        except BaseException as e:  # handed to the caller
            errors.append(e)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(n)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise errors[0]
    return results


def gradient(expr, x):
    """The gradient of a LinExpr or QuadExpr at x (by variable index)."""
    g = np.zeros(len(x))
    lin = expr
    if isinstance(expr, rz.QuadExpr):
        for k in range(expr.size()):
            i, j, v = expr.getVar1(k).index, expr.getVar2(k).index, expr.getCoeff(k)
            g[i] += v * x[j]
            g[j] += v * x[i]
        lin = expr.getLinExpr()
    for k in range(lin.size()):
        g[lin.getVar(k).index] += lin.getCoeff(k)
    return g


# Least-squares data (A 120x40, b) whose epigraph min t, r @ r <= t with
# r = A x - b, its engines once solved far slower than the objective r @ r:
# b close to A's range (a small optimum), b of size 100, b in the range of
# -A while x >= 0, and plain random data.
EPIGRAPH_DATA = {
    "near fit": lambda g, A: A @ g.random(40) + 0.01 * g.standard_normal(120),
    "large b": lambda g, A: 100 * g.standard_normal(120),
    "fit beyond the bounds": lambda g, A: A @ -g.random(40) + 0.01 * g.standard_normal(120),
    "random": lambda g, A: g.standard_normal(120),
}


def least_squares(env, data, free, epigraph):
    """The model min |A x - b|^2 (seed 0) as its objective, or as the
    epigraph min t, r @ r <= t; x >= 0, or free."""
    g = np.random.default_rng(0)
    A = g.standard_normal((120, 40))
    b = EPIGRAPH_DATA[data](g, A)
    m = rz.Model(env=env)
    x = m.addMVar(40, lb=-rz.QLX.INFINITY if free else 0.0)
    r = A @ x - b
    if epigraph:
        t = m.addVar()
        m.addConstr(r @ r <= t)
        m.setObjective(t)
    else:
        m.setObjective(r @ r)
    return m
