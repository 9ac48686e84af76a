"""Memory and references: many models created, solved and disposed, and a
million linear and a million quadratic expression operations, leave the
resident memory of a fresh process flat; the hot paths (linear, quadratic and
general expressions, the model's linear and quadratic paths, matrix variables
and their attributes) keep no reference to what they are given and drop none.

The interpreter here is a release build (no sys.gettotalrefcount), so the
reference checks use sys.getrefcount of the operands and
sys.getallocatedblocks, which counts the interpreter's small-object blocks:
one Python object leaked per call shows as one block per call."""
import copy
import ctypes
import gc
import operator
import os
import pickle
import subprocess
import sys
import textwrap

import pytest

import razidezu as rz
from razidezu import QLX, LinExpr, quicksum


def _under_address_sanitizer():
    """Whether the sanitizer runtime is loaded (the sanitizer build of .ci/run)."""
    return hasattr(ctypes.CDLL(None), "__asan_init")


SANITIZED = _under_address_sanitizer()

_MEASURE = """
import gc, os, sys
import razidezu as rz
from razidezu import QLX, LinExpr, quicksum

def resident():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

def measure(step, warm, count):
    for i in range(warm):
        step(i)
    gc.collect()
    rss, blocks = resident(), sys.getallocatedblocks()
    for i in range(count):
        step(i)
    gc.collect()
    print(resident() - rss, sys.getallocatedblocks() - blocks)
"""


def _growth(script, leak_check=True, **numbers):
    """Runs `script` (after the measuring helpers, its capitalised names
    replaced by `numbers`) in a fresh interpreter: the growth of resident
    bytes and of allocated blocks it measured.

    Under the address sanitizer resident memory is the sanitizer allocator's
    quarantine, so the same run, a tenth as long, is a leak check instead:
    every object is a plain allocation the leak checker follows, and a block
    nothing reaches at the end fails the run. A script that imports NumPy
    runs without the leak checker there (`leak_check` false): NumPy's import
    leaves a few dozen objects that nothing frees, whatever the script does
    afterwards; the growth measured by the release build covers it."""
    env = dict(os.environ)
    if SANITIZED:
        numbers = {k: v // 10 for k, v in numbers.items()}
        env["PYTHONMALLOC"] = "malloc"
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=%d" % leak_check
    script = textwrap.dedent(script)
    for name, value in numbers.items():
        script = script.replace(name, str(value))
    proc = subprocess.run([sys.executable, "-c", _MEASURE + script], env=env,
                          capture_output=True, text=True, timeout=600)
    assert proc.returncode == 0, proc.stderr[-3000:]
    rss, blocks = proc.stdout.split()[-2:]
    return int(rss), int(blocks)


def test_models_created_solved_and_disposed_leave_memory_flat():
    # Every way a model ends (dispose, a with block, the collector) and
    # every kind of run (LP, MIP, with a callback, HiGHS's threads started
    # and stopped); now and then a new environment. One thread per solve
    # otherwise: starting HiGHS's scheduler costs milliseconds per solve.
    # (The leak checker cannot stop HiGHS's worker threads to scan them, so
    # the sanitizer run keeps to one thread.)
    count = 20_000
    rss, blocks = _growth("""
        env = rz.Env(params={"OutputFlag": 0, "Threads": 1})
        seen = []

        def step(i):
            global env
            if i % 1000 == 999:
                env.dispose()
                env = rz.Env(params={"OutputFlag": 0, "Threads": 1})
            m = rz.Model(env=env)
            x = m.addVar(ub=4, obj=1, name="x")
            y = m.addVar(ub=3, obj=2, vtype="I" if i % 2 else "C", name="y")
            m.addConstr(x + y <= 4, name="c")
            m.ModelSense = QLX.MAXIMIZE
            if i % 50 == 0 and not SANITIZED:
                m.Params.Threads = 0
            if i % 4 == 3:
                m.optimize(lambda model, where: seen.append(where) if len(seen) < 10 else None)
            else:
                m.optimize()
            assert m.Status == QLX.OPTIMAL and m.getAttr("X", [x, y]) == [1.0, 3.0]
            if i % 4 == 0:
                m.dispose()
            elif i % 4 == 1:
                with m:
                    pass
            # otherwise the collector ends it

        measure(step, WARM, COUNT)
    """.replace("SANITIZED", str(SANITIZED)), WARM=2000, COUNT=count)
    if not SANITIZED:
        # Each freed library model keeps a small record for ever (a freed
        # handle must stay recognisable); anything of the model itself would
        # be kilobytes.
        assert rss < count * 512, f"{rss / count:.0f} bytes per model"
        assert blocks < count // 20, f"{blocks} blocks for {count} models"


def test_batch_requests_submitted_solved_and_discarded_leave_memory_flat():
    # The service of the process: each request's copy of the model goes
    # when it completes, its data when it is discarded. What stays is the
    # freed handles' records (a discarded identifier still answers 10005:
    # the service tells its own identifiers from others).
    count = 4_000
    rss, blocks = _growth("""
        import json, time
        env = rz.Env(params={"OutputFlag": 0})
        m = rz.Model(env=env)
        xs = [m.addVar(ub=1, obj=k % 7 + 1, vtype="B") for k in range(20)]
        m.addConstr(quicksum(xs) <= 7)
        m.ModelSense = QLX.MAXIMIZE
        m.update()
        xs[0].VTag = "x0"

        def step(i):
            with rz.Batch(m.optimizeBatch(), env=env) as b:
                while b.BatchStatus == QLX.BATCH_SUBMITTED:
                    b.update()
                assert b.BatchStatus == QLX.BATCH_COMPLETED
                assert json.loads(b.getJSONSolution())["SolutionInfo"]["ObjVal"] > 0
                b.discard()

        measure(step, WARM, COUNT)
    """, WARM=400, COUNT=count)
    if not SANITIZED:
        assert rss < count * 1024, f"{rss / count:.0f} bytes per request"
        assert blocks < count // 20, f"{blocks} blocks for {count} requests"


# The model of the expression steps: 100 variables, and plain handles that
# pickle (no model).
_EXPRESSION_MODEL = """
import copy, pickle
env = rz.Env(params={"OutputFlag": 0})
m = rz.Model(env=env)
xs = m.addVars(100, name="x")
m.update()
vs = list(xs.values())
plain = [rz.Var(None, j) for j in range(5)]
"""

_EXPRESSION_STEPS = {
    # Ten operations on the linear hot paths: Var arithmetic, LinExpr +=,
    # quicksum, a sum of expressions; every tenth step also a constraint from
    # an expression, its row read back, a pickling round trip and a copy.
    "linear": """
def step(i):
    x, y = vs[i % 100], vs[(i * 7 + 1) % 100]
    a = 2.5 * x
    b = x + y
    d = a - b
    e = LinExpr()
    e += x
    e += 3 * y
    e += d
    s = quicksum(vs[i % 90:i % 90 + 10])
    s += e
    if i % 10 == 0:
        c = m.addConstr(s <= 5 + i)
        m.update()
        m.getRow(c)
        pickle.loads(pickle.dumps(LinExpr([(1.5, v) for v in plain]) + 2))
        copy.copy(e)
    if i % 2000 == 1999:
        m.remove(m.getConstrs())
        m.update()
""",
    # Ten operations on the quadratic paths: products of variables and of
    # expressions, a square, in-place sums and differences with scaling,
    # quicksum of products and the self-sum s += s; every tenth step also a
    # quadratic constraint read back, the objective set and read, a pickling
    # round trip of a state with variables in its lists and a copy.
    "quadratic": """
def step(i):
    x, y = vs[i % 100], vs[(i * 7 + 1) % 100]
    a = x * y
    b = (x + 1) * (y - 2)
    c = x ** 2
    q = rz.QuadExpr(a)
    q += 2.5 * b
    q -= c
    q *= 0.5
    s = quicksum([a, c, y])
    s += q
    s += s
    if i % 10 == 0:
        qc = m.addConstr(s <= 5 + i)
        m.update()
        m.getQCRow(qc)
        m.setObjective(q)
        m.getObjective()
        pickle.loads(pickle.dumps(plain[0] * plain[1] + 2 * plain[2] + 3))
        copy.copy(q)
    if i % 2000 == 1999:
        m.remove(m.getQConstrs())
        m.update()
""",
    # Ten operations on matrix linear expressions: A @ x in the compact and
    # the full form, indexing and element assignment, a sum, a compact sum,
    # and the left sides and constraints of a loop over x[i] + y[i] <= 1;
    # every tenth step also the values of a solved model.
    "matrix": """
import numpy as np, scipy.sparse as sp
A = sp.random(30, 50, density=0.1, format="csr", random_state=1)
D = np.arange(6.0).reshape(3, 2)
b = np.ones(30)
x = rz.MVar.fromlist(vs[:50])
y = rz.MVar.fromlist(vs[50:])
X = x[:6].reshape(2, 3)
m.optimize()

def step(i):
    j = i % 50
    e = A @ x + b
    f = D @ X
    g = e[j % 30:j % 30 + 5]
    f[0, 1] = vs[j]
    f[1] = e[:3]
    h = e + A @ x
    s = f.sum(axis=0)
    c = x[j] + y[j] <= 1
    d = e[3] - 2 * e[4] >= b[0]
    if i % 10 == 0:
        e.getValue()
        f.getValue()
""",
}


@pytest.mark.parametrize("kind", list(_EXPRESSION_STEPS))
def test_a_million_expression_operations_leave_memory_flat(kind):
    # The model's rows are removed in batches so that it stays small. A
    # matrix step costs a hundred scalar ones: a tenth as many of them
    # still show one object kept per step ten thousand times.
    steps = 10_000 if kind == "matrix" else 100_000
    rss, blocks = _growth(_EXPRESSION_MODEL + _EXPRESSION_STEPS[kind] + "\nmeasure(step, WARM, STEPS)\n",
                          leak_check=kind != "matrix", WARM=steps // 10, STEPS=steps)
    if not SANITIZED:
        assert rss < 8 << 20, f"{rss} bytes after {steps * 10} operations"
        assert blocks < 1000, f"{blocks} blocks after {steps * 10} operations"


# --- references over the hot paths ----------------------------------------------------------


@pytest.fixture
def hot(model):
    """A model with variables x, y, z and operands that no cache holds: a
    coefficient, a bound, a name."""
    xs = model.addVars(3, name="v")
    model.update()
    x, y, z = xs.values()
    coef, bound, name = float("2.5"), float("-1.5"), "n" + str(7)
    # A matrix variable of x, y, z and twice y, and float values for its
    # attributes (the module itself holds neither).
    mv = rz.MVar.fromlist([[x, y], [z, y]])
    values = [float("0.5"), coef, coef, float("1.5")]
    # Constant matrices and an index for the matrix expressions.
    import numpy as np
    import scipy.sparse as sp
    A, D = sp.csr_matrix([[coef, 0.0], [1.0, bound]]), np.array([[coef, 1.0], [0.0, bound]])
    return dict(m=model, x=x, y=y, z=z, xs=xs, c=coef, lb=bound, name=name, mv=mv, values=values,
                A=A, D=D, b=np.array([coef, bound]), i=int("1"))


def _refused(call, *args):
    try:
        call(*args)
    except (rz.QuelixError, TypeError, ValueError, AttributeError, IndexError):
        return
    raise AssertionError("not refused")


def _added_and_removed(m, make):
    made = make()
    m.update()
    m.remove(list(made.values()) if isinstance(made, dict) else made)
    m.update()


def _row_round_trip(h):
    m = h["m"]
    row = m.addLConstr(h["x"] + h["c"] * h["y"], "<", h["c"], h["name"])
    m.update()
    m.getRow(row)
    m.remove(row)
    m.update()


def _matrix_builders(h):
    """Matrix variables, matrix constraints and the matrices read back, all
    removed again; refusals before and after rows reached the library."""
    m = h["m"]
    x = m.addMVar(2, lb=h["lb"], ub=h["c"], name=h["name"])
    m.update()
    m.addMConstr(h["A"], x, "<", h["b"], h["name"])
    m.addMQConstr(h["D"], h["b"], "<", h["c"], x, x, x, h["name"])
    m.getA(), m.getQ()
    _refused(m.addMConstr, h["D"], x, "<", [h["c"]])
    _refused(m.addMConstr, h["A"], x, "<", [h["c"], float("nan")])
    _refused(m.addMQConstr, h["D"], h["b"], "<=", h["c"], x, x, x)
    m.update()
    m.remove(m.getConstrs() + m.getQConstrs() + x.tolist())
    m.update()


def _matrix_comparisons(h):
    """Matrix comparisons and objectives through the model: compact and full
    forms, linear and quadratic, named and not, refusals before and after
    rows reached the library; everything removed again."""
    m = h["m"]
    x = m.addMVar(2, lb=h["lb"], ub=h["c"])
    m.update()
    e = h["A"] @ x
    m.addConstr(e <= h["b"], name=h["name"])
    m._addNDConstr(e._to_full(), "<", h["name"])
    m.addConstr(x @ h["D"] @ x <= h["c"], name=h["name"])
    m.addConstr(x.reshape(2, 1) * x.reshape(1, 2) <= h["c"], name=h["name"])
    m.setMObjective(h["D"], h["b"], h["c"], x, x, x, QLX.MAXIMIZE)
    m.setObjective(x @ h["D"] @ x + h["b"] @ x)
    bad = h["A"] @ x
    bad._const[-1] = float("nan")  # arithmetic refuses it; the library refuses the row
    _refused(m._addNDConstr, bad._to_full(), "<", None)
    _refused(m.setMObjective, None, h["b"], h["name"], None, None, x)
    _refused(m.addConstr, x @ (h["D"] + float("inf")) @ x <= h["c"])
    m.update()
    m.remove(m.getConstrs() + m.getQConstrs() + x.tolist())
    m.update()


def _matrix_arithmetic(h):
    """Sums, products and scalings of matrix linear expressions in both
    forms (a row of the matrix variable is compact, the whole one full)."""
    import numpy as np
    import scipy.sparse as sp
    row, full = h["mv"][0], h["mv"]
    a = np.array([h["c"], h["lb"]])
    e = row + h["x"]
    e += h["y"] + h["c"]
    e += row
    e *= h["c"]
    e -= row
    f = full + h["c"]
    f += full
    f *= a
    f -= h["x"]
    g = e.copy()
    g += f[0]
    return (e + e, e / h["c"], e * a, a * full, a @ e, e @ sp.csr_matrix(np.eye(2)), f @ a, a @ f,
            h["c"] - e, f + row, g,
            _refused(lambda: e * float("nan")), _refused(lambda: f * float("nan")),
            e @ row, _refused(lambda: e + h["name"]))


def _matrix_forms(h):
    """The forms' own paths: products with constant matrices (compact and
    full), indexing, element assignment, sums, values, and the left sides
    of x[i] + y[i] <= 1."""
    mv, row, A, D = h["mv"], h["mv"][0], h["A"], h["D"]
    e = A @ row
    f = D @ mv
    full = mv.T @ A
    g = e[h["i"]]
    f[h["i"]] = g
    f[[0, 1], 1] = h["b"]
    f[0] = row
    if h["m"].SolCount == 0:
        h["m"].optimize()
    return (e, f, full, g, e.sum(), f.sum(axis=h["i"]), e.getValue(), f.getValue(), e + e,
            row[h["i"]] + mv[1][h["i"]] <= h["c"], repr(f),
            _refused(lambda: A @ mv[0, 0]), _refused(f.__getitem__, h["name"]),
            _refused(f.__setitem__, h["i"], h["b"][:0]), _refused(f.sum, h["name"]))


def _matrix_quad_arithmetic(h):
    """Sums, products, scalings, matrix products, values and clearing of
    matrix quadratic expressions in both forms (a product of two 0-d matrix
    variables is compact, a product of rows full)."""
    row, a, c0 = h["mv"][0], h["b"], h["c"]
    c = rz.MVar.fromlist(h["x"]) * rz.MVar.fromlist(h["y"])
    c += c0
    c -= row[0]
    c *= c0
    c /= c0
    c += c
    f = row * row
    f += h["x"] * h["y"]
    f += c
    f *= a
    f -= row
    f += f
    g = f.copy()
    g.clear()
    if h["m"].SolCount == 0:
        h["m"].optimize()
    return (c + c, c + f, f + a, a + f, c * a[:1], f * c0, c0 - f, f @ a, a @ f, (c * a[:1]) @ a[:1],
            f @ h["A"], h["A"] @ f, -f, +c, f <= c0, c0 >= c, f == g, c.getValue(), f.getValue(),
            _refused(lambda: f * float("nan")), _refused(lambda: c * float("nan")),
            _refused(lambda: f + h["name"]), _refused(lambda: f * row), _refused(lambda: row * c),
            _refused(lambda: f @ a[:1]), _refused(lambda: f != c0))


def _matrix_quad_terms(h):
    """Element-wise products held as term arrays: scaling, negation,
    differences, sums with arrays and linear expressions, selections (views
    and copies), sums over axes, copies, the in-place forms, their objects
    read, and their quadratic constraints added in one call and removed."""
    mv, b, c0 = h["mv"], h["b"], h["c"]
    f = mv * mv
    g = mv.T * mv
    v = f[1]
    w = f[[1, 0]]
    e = 2 * f - g
    e *= c0
    e += g
    v *= c0
    d = (f * b).sum(axis=0) + mv[0]
    (-g)._qearr
    _added_and_removed(h["m"], lambda: sum(h["m"].addConstr(f - mv + b <= c0).tolist(), []))
    return (-f, f / c0, f + b, b - f, f - mv, f.copy(), f.sum(), f.sum(axis=h["i"]), v, w, e, d,
            _refused(lambda: f * float("nan")), _refused(lambda: f + b[:1].repeat(3)))


def _matrix_quadratic(h):
    """The forms of MQuadExpr: the products that make them (compact and
    full), printing, indexing, element assignment, copies and sums."""
    mv, row, A = h["mv"], h["mv"][0], h["A"]
    q = row @ A @ row
    q._add_quadpart(row, A, row)
    f = mv * mv
    g = f[h["i"]]
    f[h["i"]] = g
    f[0, 0] = h["x"] * h["y"] + h["c"]
    f[1] = h["b"]
    f[0, 1] = q
    return (q, repr(q), q.copy(), q.item(), q._to_full(), (A @ row) * row[h["i"]], f, g, f.sum(),
            f.sum(axis=h["i"]), f[[0, 1]], f.copy(), repr(f), rz.MQuadExpr.zeros(h["i"]),
            _refused(f.__setitem__, (0, slice(None)), h["name"]), _refused(f.sum, h["name"]),
            _refused(f.__setitem__, 0, h["b"][:0]), _refused(lambda: mv * mv.reshape(4)))


def _self_added(q):
    q += q
    q -= q
    return q


def _quad_queries(h):
    q = rz.QuadExpr(h["x"] + h["c"])
    q.addTerms([h["c"], h["c"]], [h["x"], h["y"]], [h["y"], h["z"]])
    q.addTerms(h["c"], h["z"], h["z"])
    q.add(h["x"] * h["y"], h["c"])
    q.addConstant(h["c"])
    q.remove(h["z"])
    q.remove(0)
    return (q.size(), q.getVar1(0), q.getVar2(0), q.getCoeff(0), q.getLinExpr(),
            str(q), repr(q), q * h["c"], -q, q <= h["c"], q >= h["x"], q == h["x"] * h["x"],
            _refused(q.addTerms, [h["c"]], [h["x"]], [h["y"], h["z"]]),
            _refused(q.addTerms, [h["name"]], [h["x"]], [h["y"]]), _refused(lambda: q * h["x"]),
            _refused(lambda: q / h["y"]), _refused(q.getVar1, 99))


def _quad_state(h):
    # States the unpickler accepts and refuses, with a Var in the lists.
    q = rz.QuadExpr.__new__(rz.QuadExpr)
    q.__setstate__((LinExpr(h["c"]), [h["c"]], None, [h["x"]], [h["y"]]))
    _refused(q.__setstate__, (LinExpr(), [h["c"], h["c"]], None, [h["x"]], [h["y"]]))
    _refused(q.__setstate__, (LinExpr(), [h["name"]], None, [h["x"]], [h["y"]]))
    _refused(q.__setstate__, (LinExpr(), [], q, [], []))
    return q


def _quad_row_round_trip(h):
    m = h["m"]
    qc = m.addConstr(h["c"] * h["x"] * h["y"] + h["z"] * h["z"] + h["x"] <= h["c"], name=h["name"])
    qc2 = m.addQConstr(h["x"] * h["x"], "<", h["c"])
    _refused(m.addQConstr, h["x"] * h["y"], "<", float("nan"))
    m.update()
    m.getQCRow(qc)
    m.getQConstrs()
    m.remove([qc, qc2])
    m.update()


HOT_PATHS = {
    "var arithmetic": lambda h: (h["x"] + h["y"], h["c"] * h["x"], h["x"] * h["c"],
                                 h["x"] - h["c"], h["c"] - h["x"], h["x"] / h["c"], -h["x"]),
    "expression arithmetic": lambda h: ((h["c"] * h["x"] + h["y"]) - (h["z"] + h["c"]),
                                        (h["x"] + h["y"]) * h["c"]),
    "in-place addition": lambda h: (operator.iadd(LinExpr(h["c"], h["y"]), h["x"]),
                                    operator.iadd(LinExpr(), h["c"] * h["z"] + h["y"]),
                                    operator.iadd(LinExpr(h["x"]), h["c"])),
    "long chains": lambda h: quicksum([h["x"]] * 450) + quicksum([h["y"]] * 450),
    "term methods": lambda h: (LinExpr().add(h["x"], h["c"]),
                               LinExpr().addTerms([h["c"], h["c"]], [h["x"], h["y"]]),
                               LinExpr([(h["c"], h["x"])]), LinExpr([h["c"]], [h["y"]]),
                               (h["x"] + h["y"]).getVar(1), (h["c"] * h["x"]).getCoeff(0)),
    "quicksum": lambda h: (quicksum([h["x"], h["y"], h["c"], h["c"] * h["z"]]),
                           quicksum(v for v in (h["x"], h["y"])), h["xs"].sum(),
                           h["xs"].prod({0: h["c"], 1: h["c"]})),
    "temporary constraints": lambda h: (h["x"] + h["y"] <= h["c"], h["c"] >= h["x"],
                                        h["x"] == h["y"]),
    "copies and pickling": lambda h: (
        copy.copy(h["c"] * h["x"] + h["y"]),
        pickle.loads(pickle.dumps(LinExpr([(h["c"], rz.Var(None, 3))]) + h["c"]))),
    "addConstr": lambda h: _added_and_removed(
        h["m"], lambda: h["m"].addConstr(h["c"] * h["x"] + h["y"] <= h["c"], name=h["name"])),
    "addLConstr and getRow": _row_round_trip,
    "addVars": lambda h: _added_and_removed(
        h["m"], lambda: h["m"].addVars(3, lb=h["lb"], ub=h["c"], name=h["name"])),
    "addConstrs": lambda h: _added_and_removed(
        h["m"], lambda: h["m"].addConstrs((h["xs"][i] + h["y"] <= h["c"] for i in range(3)),
                                          name=h["name"])),
    "setObjective and attributes": lambda h: (
        h["m"].setObjective(h["c"] * h["x"] + h["y"] + h["c"], QLX.MAXIMIZE),
        h["m"].getAttr("LB", [h["x"], h["y"]]), h["m"].setAttr("UB", [h["x"]], [h["c"]]),
        h["m"].getCol(h["x"])),
    "refusals": lambda h: (
        _refused(lambda: h["c"] * h["x"] + h["name"]), _refused(lambda: h["x"] / h["y"]),
        _refused(quicksum, [h["x"], h["name"]]),
        _refused(LinExpr().addTerms, [h["c"]], [h["x"], h["y"]]),
        _refused(LinExpr, [(h["c"], h["name"])]),
        _refused(h["m"].addConstr, h["name"]),
        _refused(h["m"].addVar, float("nan")),
        _refused(h["m"].getAttr, h["name"], [h["x"]]),
        _refused(h["m"].setAttr, "UB", [h["x"], h["y"]], [h["c"]])),
    "quadratic products": lambda h: (h["x"] * h["y"], h["x"] * h["x"], h["x"] ** 2,
                                     (h["x"] + h["c"]) * (h["y"] - h["z"]), (h["c"] * h["x"] + 1) ** 2,
                                     h["c"] * (h["x"] * h["y"]) / h["c"] - h["z"] * h["x"]),
    "quadratic in-place": lambda h: (operator.iadd(rz.QuadExpr(), h["c"] * h["x"] * h["y"]),
                                     operator.iadd(h["x"] * h["y"], h["x"] + h["c"]),
                                     operator.iadd(LinExpr(h["z"]), h["x"] * h["x"]),
                                     operator.imul(h["x"] * h["y"], h["c"]), operator.isub(h["x"] * h["y"], h["y"] * h["z"]),
                                     _self_added(h["x"] * h["y"] + h["z"])),
    "quadratic quicksum": lambda h: (quicksum([h["x"] * h["y"], h["c"] * h["z"] * h["z"], h["x"], h["c"]]),
                                     quicksum(h["c"] * v * w for v in h["xs"].values() for w in h["xs"].values()),
                                     quicksum([h["x"] * h["y"]] * 450)),
    "quadratic terms and queries": lambda h: _quad_queries(h),
    "quadratic pickling": lambda h: (
        pickle.loads(pickle.dumps(rz.QuadExpr(h["c"]) + h["c"])),
        copy.copy(h["x"] * h["y"] + h["c"]), (h["x"] * h["y"]).copy(),
        _quad_state(h)),
    "quadratic constraints": _quad_row_round_trip,
    "quadratic objective": lambda h: (
        h["m"].setObjective(h["c"] * h["x"] * h["y"] + h["x"] * h["x"] + h["z"] + h["c"]),
        h["m"].getObjective(), h["m"].getObjective(0), h["m"].setObjective(LinExpr())),
    "general expressions": lambda h: (
        rz.max_(h["x"], h["y"], constant=h["c"]), rz.min_([h["x"], h["y"]], h["c"]), rz.abs_(h["x"]),
        rz.and_(h["xs"]), rz.or_(h["x"], h["y"]), rz.norm([h["x"], h["y"]], h["c"]),
        repr(rz.max_(h["x"], h["y"], constant=h["c"])), h["z"] == rz.max_(h["x"], h["c"]),
        _refused(lambda: rz.abs_(h["x"]) == h["y"])),
    "matrix variables": lambda h: (
        h["mv"][0], h["mv"][:, 1], h["mv"][0, 1], h["mv"][[1, 0]], h["mv"].reshape(4),
        h["mv"].reshape(-1, 1), h["mv"].T, h["mv"].tolist(), h["mv"].copy(), h["mv"].diagonal(),
        h["mv"].sum(), h["mv"].sum(0), rz.MVar.fromlist([h["x"], h["y"]]), rz.MVar.fromvar(h["z"]),
        _refused(h["mv"].sum, 5), _refused(lambda: h["mv"] != 1)),
    "matrix builders": _matrix_builders,
    "matrix comparisons and objectives": _matrix_comparisons,
    "matrix expression arithmetic": _matrix_arithmetic,
    "matrix expression forms": _matrix_forms,
    "matrix quadratic arithmetic": _matrix_quad_arithmetic,
    "matrix quadratic expressions": _matrix_quadratic,
    "matrix quadratic term arrays": _matrix_quad_terms,
    "matrix attributes": lambda h: (
        h["mv"].getAttr("UB"), h["mv"].LB, h["mv"].VarName, h["mv"].reshape(4).setAttr("UB", h["values"]),
        h["mv"].setAttr("LB", h["lb"]), h["mv"].setAttr("VarName", h["name"]),
        _refused(h["mv"].setAttr, "UB", [h["c"]] * 3), _refused(h["mv"].getAttr, h["name"])),
}


@pytest.mark.parametrize("path", list(HOT_PATHS))
def test_hot_paths_keep_no_references(hot, path):
    op = HOT_PATHS[path]
    watched = {k: v for k, v in hot.items() if k != "xs"}

    def run(n):
        gc.collect()
        refs, blocks = {k: sys.getrefcount(v) for k, v in watched.items()}, sys.getallocatedblocks()
        for _ in range(n):
            op(hot)
        gc.collect()
        return ({k: sys.getrefcount(v) - refs[k] for k, v in watched.items()},
                sys.getallocatedblocks() - blocks)

    # What the session held before lives on: frozen, it is left out of the
    # collections, which then walk only what this test made. (A frozen
    # object stays even if the path made it garbage: a block counted
    # against the path, never one hidden.)
    gc.collect()
    gc.freeze()
    try:
        run(200)  # caches and free lists settle
        # Three runs: a reference kept or dropped shows in every run. So
        # does an object kept per call (1000 blocks), while the
        # interpreter's own bounded growth (a few hundred blocks in all,
        # spread unevenly over the first few thousand calls of a path that
        # adds and removes elements) can exceed the bound in one run but
        # not in all three.
        results = [run(1000) for _ in range(3)]
    finally:
        gc.unfreeze()
    for refs, _ in results:
        assert refs == dict.fromkeys(watched, 0)
    # The model's lists and dictionaries change size as elements come and go.
    blocks = min(b for _, b in results)
    assert blocks < 250, f"{[b for _, b in results]} blocks kept by three runs of 1000 calls"


@pytest.mark.usefixtures("keep_modelmap")
@pytest.mark.parametrize("dispose_in_callback", [False, True])
def test_a_models_run_entry_goes_with_the_model(env, dispose_in_callback):
    # A run with a callback leaves the model's entry in the module's registry
    # (None) while the model lives; a disposed model leaves none, also when
    # it was disposed of by its own callback.
    modelmap = vars(rz)["__modelmap"]
    before = len(modelmap)
    m = rz.Model(env=env)
    x = m.addVar(ub=1, obj=1, vtype="B")
    m.addConstr(x <= 1)
    calls = []

    def cb(model, where):
        calls.append(where)
        if dispose_in_callback:
            model.dispose()

    m.optimize(cb)
    assert calls
    if not dispose_in_callback:
        assert len(modelmap) == before + 1 and None in modelmap.values()
        m.dispose()
    assert len(modelmap) == before
