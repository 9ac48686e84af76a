"""Large unnamed element-wise blocks of addConstr: the library checks them at
once and receives their rows before its next use of the model. Every later
call must see the rows where the immediate path puts them, and a refusal
must look as it does there."""
import ctypes
import gc
import os
import re
import subprocess
import sys
import weakref

import numpy as np
import pytest
import scipy.sparse as sp

import razidezu as rz
from razidezu import QuelixError
from model_helpers import LIB, cptr, scaled_seconds

R, C = 40, 30  # 1200 rows: a block that is kept

_check = LIB.QLXcheckconstrs


def library_rows(m):
    """The rows the library holds, updated or not, read past the module: the
    position its check gives a refused row placed after them."""
    rc = _check(cptr(m), 0, 1, 0, arr(ctypes.c_int, [0]), arr(ctypes.c_int, [0]), arr(ctypes.c_double, [0.0]),
                b"<", arr(ctypes.c_double, [-np.inf]), None)
    assert rc == 10003
    return int(re.search(r"for constraint (\d+)", LIB.QLXgetmerrormsg(cptr(m)).decode()).group(1))


def shift():
    return (np.arange(R * C, dtype=float).reshape(R, C) % 3) * 0.25


def block(m, name=""):
    """x - y[None, :] + shift <= 0 over new variables (x has ub 1)."""
    x = m.addMVar((R, C), ub=1.0)
    y = m.addMVar(C, ub=1.0)
    return x, y, m.addConstr(x - y[None, :] + shift() <= 0, name=name)


def expected(xstart, ystart, ncols):
    """The block's rows over ncols columns, and their right-hand sides."""
    rows = np.arange(R * C)
    xs = xstart + rows
    ys = ystart + rows % C
    A = sp.csr_matrix((np.r_[np.ones(R * C), -np.ones(R * C)], (np.r_[rows, rows], np.r_[xs, ys])),
                      shape=(R * C, ncols))
    return A, -shift().ravel()


def same_rows(A, rhs, got_A, got_rhs):
    assert got_A.shape == A.shape and (got_A != A).nnz == 0
    np.testing.assert_array_equal(got_rhs, rhs)


def through_update(m, c, tmp_path):
    m.update()
    return m.getA(), np.array(m.getAttr("RHS", m.getConstrs()))


def through_getA(m, c, tmp_path):
    return m.getA(), c.RHS.ravel()


def through_handles(m, c, tmp_path):
    # A handle made by the user from the model's capsule, before any update.
    rhs = [rz.Constr(m._cmodel, i).RHS for i in range(R * C)]
    return m.getA(), np.array(rhs)


def through_write(m, c, tmp_path):
    name = str(tmp_path / "kept.lp")
    m.write(name)
    r = rz.read(name, env=m._uenv) if hasattr(m, "_uenv") else rz.read(name)
    try:
        return r.getA(), np.array(r.getAttr("RHS", r.getConstrs()))
    finally:
        r.dispose()


def through_copy(m, c, tmp_path):
    cp = m.copy()
    try:
        cp.update()
        return cp.getA(), np.array(cp.getAttr("RHS", cp.getConstrs()))
    finally:
        cp.dispose()


@pytest.mark.parametrize("later", [through_update, through_getA, through_handles, through_write, through_copy])
def test_later_calls_see_the_rows(model, later, tmp_path):
    x, y, c = block(model)
    assert library_rows(model) == 0  # kept, not yet handed over
    A, rhs = expected(0, R * C, R * C + C)
    got_A, got_rhs = later(model, c, tmp_path)
    same_rows(A, rhs, got_A, got_rhs)


def test_optimize_and_results_of_kept_rows(model):
    x, y, c = block(model)
    model.setObjective(x.sum() - 2 * y.sum(), rz.QLX.MAXIMIZE)
    model.optimize()
    assert model.Status == rz.QLX.OPTIMAL
    # x_ij <= y_j - shift_ij with y_j <= 1 and R > 2: y = 1, x = 1 - shift.
    best = (1 - shift()).sum() - 2 * C
    assert model.ObjVal == pytest.approx(best)
    assert c.Slack.shape == (R, C)


def test_blocks_and_scalar_rows_stay_in_order(model):
    x1, y1, c1 = block(model)
    v = model.addVar()
    s = model.addConstr(v <= 7)
    x2, y2, c2 = block(model)
    assert (c1.tolist()[0][0].index, s.index, c2.tolist()[0][0].index) == (0, R * C, R * C + 1)
    model.update()
    A, rhs = model.getA(), np.array(model.getAttr("RHS", model.getConstrs()))
    n1 = R * C + C
    A1, r1 = expected(0, R * C, A.shape[1])
    A2, r2 = expected(n1 + 1, n1 + 1 + R * C, A.shape[1])
    same_rows(A1, r1, A[: R * C], rhs[: R * C])
    assert A[R * C].toarray().ravel()[n1] == 1 and rhs[R * C] == 7
    same_rows(A2, r2, A[R * C + 1:], rhs[R * C + 1:])


def test_remove_a_kept_row(model):
    x, y, c = block(model)
    model.remove(c.tolist()[0][0])
    model.update()
    assert model.NumConstrs == R * C - 1
    A, rhs = expected(0, R * C, R * C + C)
    same_rows(A[1:], rhs[1:], model.getA(), np.array(model.getAttr("RHS", model.getConstrs())))


def test_refusal_behind_kept_rows(model):
    """A refused block goes the immediate way: the rows before the refused
    one are added and the refusal names its position behind the kept rows."""
    block(model)
    z = model.addMVar((R, C))
    k = np.zeros((R, C))
    k[3, 4] = np.inf
    with pytest.raises(QuelixError) as e:
        model.addConstr(z + k <= 0)
    bad = R * C + 3 * C + 4
    assert e.value.errno == 10003
    assert "for constraint %d " % bad in str(e.value)
    model.update()
    assert model.NumConstrs == bad


@pytest.mark.parametrize("name", ["", "r"])
def test_kept_and_immediate_paths_agree(env, name):
    """The same script with a named block (handed over at once) and an
    unnamed one (kept): the same rows, positions and period."""
    with rz.Model(env=env) as m:
        x, y, c = block(m, name)
        m.Params.UpdateMode = 0  # the period's snapshot stays 1
        w = m.addVar()
        s = m.addConstr(w >= 1)
        got = (c.tolist()[-1][-1].index, w.index, s.index, m.getA().nnz)
    assert got == (R * C - 1, R * C + C, R * C, 2 * R * C + 1)


def dispose(m):
    m.dispose()


def collect(m):
    # The model is only reachable from a reference cycle: the collector
    # finalizes it.
    cycle = {"model": m}
    cycle["self"] = cycle


@pytest.mark.parametrize("gone", [dispose, collect])
def test_a_model_gone_takes_its_kept_rows(env, gone):
    """A disposed or collected model drops its kept block (holding the
    block's variables no more) and a model made next starts without rows."""
    m = rz.Model(env=env)
    x, y, c = block(m)
    held = weakref.ref(x.tolist()[3][4])
    gone(m)
    del m, x, y, c
    gc.collect()
    assert held() is None
    with rz.Model(env=env) as m2:
        m2.addVar()
        m2.update()
        assert m2.NumConstrs == 0 and library_rows(m2) == 0


@pytest.mark.parametrize("name", ["", "r"])
def test_environment_disposed_before_the_hand_over(name):
    """The rows of a block kept when its environment is disposed reach the
    model as those of a block handed over at once."""
    env = rz.Env(params={"OutputFlag": 0})
    with rz.Model(env=env) as m:
        block(m, name)
        env.dispose()
        m.update()
        assert (m.NumConstrs, m.getA().nnz) == (R * C, 2 * R * C)


def test_exit_with_kept_rows_never_handed_over():
    script = ("import razidezu as rz\n"
              "m = rz.Model(env=rz.Env(params={'OutputFlag': 0}))\n"
              "x = m.addMVar((40, 30)); y = m.addMVar(30)\n"
              "c = m.addConstr(x - y[None, :] <= 0)\n")
    proc = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=scaled_seconds(120))
    assert (proc.returncode, proc.stderr) == (0, "")


_OUT_OF_MEMORY = """
import resource, sys
sys.path.insert(0, %r)
import razidezu as rz
from test_kept_rows import library_rows

def mapped_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[0]) * resource.getpagesize()

m = rz.Model(env=rz.Env(params={"OutputFlag": 0}))
x = m.addMVar((2000, 500))
y = m.addMVar(500)
m.update()
m.addConstr(x - y[None, :] <= 0)
# The store's room for the block (about 45 MB) no longer fits.
limits = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (mapped_bytes() + (16 << 20), limits[1]))
try:
    m.update()
    code = 0
except rz.QuelixError as e:
    code = e.errno
resource.setrlimit(resource.RLIMIT_AS, limits)
kept = library_rows(m)
m.update()
print(code, kept, m.NumConstrs, m.getA().nnz)
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc and limits the address space")
@pytest.mark.skipif(hasattr(ctypes.CDLL(None), "__asan_init"),
                    reason="the address sanitizer maps more than any limit lets through")
def test_hand_over_refused_for_lack_of_memory():
    """The library cannot make room for a kept block: the call that uses
    the model raises the library's refusal, no row of the block reaches it,
    and the next use of the model hands the whole block over."""
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    proc = subprocess.run([sys.executable, "-c", _OUT_OF_MEMORY % os.path.dirname(__file__)], env=env,
                          capture_output=True, text=True, timeout=scaled_seconds(300))
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.split() == [str(rz.QLX.ERROR_OUT_OF_MEMORY), "0", "1000000", "2000000"]


def arr(ctype, values):
    return (ctype * len(values))(*values)


@pytest.mark.parametrize("ahead, rhs, code, text", [
    (0, [1.0, 2.0], 0, None),
    (5, [1.0, -np.inf], 10003, "for constraint 6 "),
    (-1, [1.0, 2.0], 10003, "Invalid number of rows ahead -1"),
])
def test_library_check_adds_nothing(model, ahead, rhs, code, text):
    model.addVar()
    model.addVar()
    model.update()
    rc = _check(cptr(model), ahead, 2, 3, arr(ctypes.c_int, [0, 1]), arr(ctypes.c_int, [0, 1, 0]),
                arr(ctypes.c_double, [1.0, 2.0, 3.0]), b"<<", arr(ctypes.c_double, rhs), None)
    assert rc == code
    if text:
        assert text in LIB.QLXgetmerrormsg(cptr(model)).decode()
    model.update()
    assert model.NumConstrs == 0


@pytest.mark.parametrize("name", ["", "r"])
def test_block_added_in_a_callback_is_not_kept(env, name):
    """While the model is being solved the library refuses its check, and
    the block meets the refusal of the immediate path, named or not."""
    from model_helpers import knapsack
    with rz.Model(env=env) as m:
        knapsack(m)
        x = m.addMVar((R, C), ub=1.0)
        y = m.addMVar(C, ub=1.0)
        seen = []

        def cb(model, where):
            if not seen:
                try:
                    model.addConstr(x - y[None, :] <= 0, name=name)
                    seen.append(None)
                except QuelixError as e:
                    seen.append(e.errno)

        m.optimize(cb)
        assert seen == [rz.QLX.ERROR_OPTIMIZATION_IN_PROGRESS]
        assert m.NumConstrs == 1 and library_rows(m) == 1


def test_model_used_from_other_threads(env):
    """A block kept on one thread is handed over by another that uses the
    model next (the module's code always holds the interpreter lock)."""
    from model_helpers import on_threads
    with rz.Model(env=env) as m:
        x, y, c = block(m)
        got = on_threads(lambda k: m.getA().shape, 2)
        assert got == [(R * C, R * C + C)] * 2
        assert library_rows(m) == R * C


@pytest.mark.parametrize("rows, terms, code", [(0, 0, 0), (3, 6, 0), (-1, 0, 10003), (1, -1, 10003)])
def test_library_room_for_rows_changes_nothing(model, rows, terms, code):
    assert LIB.QLXreserveconstrs(cptr(model), rows, terms) == code
    model.update()
    assert model.NumConstrs == 0 and library_rows(model) == 0


def test_error_text_reads_keep_the_rows(model):
    block(model)
    QuelixError(0, model)  # reads the library's text for the model
    assert library_rows(model) == 0


def test_hand_over_refused_raises_on_the_call_that_uses_the_model(model):
    """Behind the module's back the library loses the block's variables:
    the call that hands the block over raises the library's refusal, no
    row reaches the library, and the block stays kept."""
    x, y, c = block(model)
    gone = arr(ctypes.c_int, list(range(R * C, R * C + C)))
    assert LIB.QLXdelvars(cptr(model), C, gone) == 0 and LIB.QLXupdatemodel(cptr(model)) == 0
    for _ in range(2):
        with pytest.raises(QuelixError) as e:
            model.NumConstrs
        assert e.value.errno != 0 and str(e.value)
        assert library_rows(model) == 0


@pytest.mark.parametrize("make", [lambda x: x - x[:, :1], lambda x: x + x[:, :1] + 1.5])
def test_rows_cleaned_as_on_the_immediate_path(env, make):
    """Rows naming a variable twice (merged, or cancelled to an empty row)
    are cleaned in the hand-over as when handed over at once."""
    seen = []
    for name in ("", "r"):
        with rz.Model(env=env) as m:
            x = m.addMVar((R, C))
            m.addConstr(make(x) <= 2, name=name)
            assert library_rows(m) == (0 if name == "" else R * C)
            A = m.getA()
            seen.append((A.toarray(), np.array(m.getAttr("RHS", m.getConstrs()))))
    np.testing.assert_array_equal(seen[0][0], seen[1][0])
    np.testing.assert_array_equal(seen[0][1], seen[1][1])


def replay(env, seed, named):
    """A seeded script of blocks (kept unless named), scalar rows, removals,
    updates and UpdateMode changes; the model's rows at the end."""
    rng = np.random.default_rng(seed)
    with rz.Model(env=env) as m:
        x = m.addMVar((R, C), lb=-5, ub=5)
        added, refused = [], []
        for step in range(8):
            op = rng.integers(5)
            if op <= 1:
                sense = "<>="[rng.integers(3)]
                k = rng.integers(-3, 4, size=(R, C)).astype(float)
                e = rng.integers(1, 4) * x - x[:, rng.permutation(C)] + k
                tc = e <= 0 if sense == "<" else e >= 0 if sense == ">" else e == 0
                c = m.addConstr(tc, name="b%d" % step if named else "")
                added.extend(c.tolist()[int(rng.integers(R))][:2])
            elif op == 2:
                added.append(m.addConstr(x.tolist()[0][int(rng.integers(C))] <= float(rng.integers(9))))
            elif op == 3 and added:
                try:  # a row added under UpdateMode 0 is refused until the update
                    m.remove(added.pop(int(rng.integers(len(added)))))
                except QuelixError as e:
                    refused.append((step, e.errno))
            else:
                m.Params.UpdateMode = int(rng.integers(2))
                if rng.integers(2):
                    m.update()
        m.update()
        cons = m.getConstrs()
        return (m.getA().toarray(), m.getAttr("RHS", cons), m.getAttr("Sense", cons),
                [c.index for c in added], refused)


@pytest.mark.parametrize("seed", range(6))
def test_random_scripts_agree_with_the_immediate_path(env, seed):
    kept, at_once = replay(env, seed, False), replay(env, seed, True)
    np.testing.assert_array_equal(kept[0], at_once[0])
    assert kept[1:] == at_once[1:]


def long_rows(x, rows, n, case):
    """A long-row expression over x (rows x n) and its terms (row, column
    of x, coefficient), repeats not yet merged."""
    r = np.repeat(np.arange(rows), n)
    cols = np.tile(np.arange(n), rows)
    if case == "distinct":
        c = 1.0 + np.arange(rows * n).reshape(rows, n) % 5
        return (c * x).sum(axis=1), r, r * n + cols, c.ravel()
    if case == "zeros":
        c = np.ones((rows, n))
        c[::7, 3] = 0.0
        return (c * x).sum(axis=1), r, r * n + cols, c.ravel()
    # x[perm[i], 0] lies in another row except in the last one; "over"
    # makes the last row's merged coefficient too large.
    perm = np.roll(np.arange(rows - 1), 1).tolist() + [rows - 1]
    k = 6e14 if case == "over" else 1.0
    e = k * x.sum(axis=1) + k * x[perm, 0]
    return e, np.r_[r, np.arange(rows)], np.r_[r * n + cols, np.array(perm) * n], np.full(rows * n + rows, k)


@pytest.mark.parametrize("rows", [40, 1100])  # handed over at once; kept
@pytest.mark.parametrize("case", ["distinct", "zeros", "one_repeat", "over"])
def test_long_rows_cleaned_only_where_needed(env, rows, case):
    """Rows of more than 16 terms: a zero coefficient dropped, a variable
    named twice merged (and the merged coefficient checked), every other row
    given as it stands."""
    n = 20
    with rz.Model(env=env) as m:
        x = m.addMVar((rows, n))
        e, r, cols, vals = long_rows(x, rows, n, case)
        if case == "over":
            with pytest.raises(QuelixError) as err:
                m.addConstr(e <= 1)
            assert err.value.errno == 10003 and "coefficient" in str(err.value)
            m.update()
            assert m.NumConstrs == rows - 1
            return
        m.addConstr(e <= 1)
        assert library_rows(m) == (0 if rows >= 1024 else rows)
        m.update()
        A = m.getA()
        want = sp.csr_matrix((vals, (r, cols)), shape=(rows, rows * n))
        want.eliminate_zeros()
        assert A.nnz == want.nnz and (A != want).nnz == 0
