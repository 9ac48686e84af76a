"""Fuzzing of MLinExpr and MQuadExpr: expressions built by every maker from odd arguments
(constant matrices of every dtype and format, with NaN entries, wrong
shapes, part lists and constants that do not fit), expressions whose fields
were overwritten with the wrong things, then indexed, assigned to, summed,
valued, copied, printed, converted and combined with arbitrary operands.

As in test_fuzz_module.py (fuzz_module_cases.py gives the values and
helpers), the cases run as a seeded loop in a worker subprocess (this file
run as a script), so that a crash is reported with the case that caused it. A case passes when each
step returns or raises one of the documented exceptions; afterwards the
expression must still print and copy or refuse to with such an exception.
"""

import math
import os
import subprocess
import sys
import traceback

import pytest
from model_helpers import scaled_seconds

CASES = int(os.environ.get("RZ_FUZZ_CASES", "3000"))
SEED = int(os.environ.get("RZ_FUZZ_SEED", "20261213"))


@pytest.mark.parametrize("flags", [[], ["-O"]], ids=["asserts", "optimised"])
def test_fuzz_mlinexpr(flags):
    # Optimised, the host's assertions of the forms are skipped: what they
    # would have refused must then be refused by the checks that guard data.
    proc = subprocess.run([sys.executable, *flags, __file__, str(SEED), str(CASES)],
                          capture_output=True, text=True, timeout=scaled_seconds(600) + CASES)
    done = [line for line in proc.stdout.splitlines() if line.startswith("case ")]
    if proc.returncode != 0:
        last = int(done[-1].split()[1]) if done else 0
        pytest.fail("the worker ended with %d during case %d (replay: python %s %s %d %d %d):\n%s" % (
            proc.returncode, last, " ".join(flags), __file__, SEED, last + 1, last, proc.stderr[-3000:]))
    failures = [line for line in proc.stdout.splitlines() if line.startswith("FAIL ")]
    assert not failures, "\n".join(failures[:20])
    assert ("ran %d cases" % CASES) in proc.stdout


# ---- the worker ---------------------------------------------------------------


def matrices(rng, np, sp, m, n):
    """A constant matrix for a product with an m x n fit, now and then of
    another shape, dtype or kind."""
    shape = rng.choice([(m, n), (m, n), (n,), (m,), (n, m), (0, n), (m, 0), (1, n), (), (2, 2, 2)])
    kind = rng.randrange(8)
    dense = np.array([rng.choice([0.0, 1.0, -2.5, 3.0, 1e300]) for _ in range(int(np.prod(shape)))])
    dense = dense.reshape(shape)
    if kind == 0 and dense.size:
        dense.flat[rng.randrange(dense.size)] = rng.choice([math.nan, math.inf])
    if kind == 1:
        dense = dense.astype(rng.choice([np.int8, np.int64, np.float32, np.bool_, object, complex]))
    if kind in (2, 3) and dense.ndim == 2:
        fmt = rng.choice(["csr", "csc", "coo", "lil", "dok", "bsr"])
        M = sp.random(*dense.shape, density=0.5, format=fmt, random_state=rng.randrange(100))
        if rng.random() < 0.3:
            M = M.astype(rng.choice([np.int32, np.float32, complex]))
        return M
    if kind == 4 and dense.ndim == 2:
        return np.matrix(dense)
    if kind == 5 and dense.ndim:
        return dense[::-1] if rng.random() < 0.5 else np.asfortranarray(dense)
    return dense


def make(rng, ctx, fz):
    """An MLinExpr made by some maker (or the error it refused with)."""
    import numpy as np
    import scipy.sparse as sp
    rz = ctx[0]
    M = rz.MLinExpr
    np_, mvars, mcons, ys = fz.matrix_ctx(ctx)
    x = rng.choice(mvars) if rng.random() < 0.3 else rz.MVar.fromlist(
        [rng.choice(ys + list(ctx[3])) for _ in range(rng.choice([1, 2, 3, 4]))])
    if rng.random() < 0.3 and x.ndim == 1 and x.size:
        x = x.reshape(rng.choice([(1, -1), (-1, 1), (-1,)]))
    pick = rng.randrange(12)
    n = x.shape[0] if x.ndim else 1
    if pick == 0:
        return matrices(rng, np, sp, rng.randrange(4), n) @ x
    if pick == 1:
        return x @ matrices(rng, np, sp, x.shape[-1] if x.ndim else 1, rng.randrange(4)).T
    if pick == 2:
        return M.zeros(rng.choice([(), (0,), (3,), (1, 3), (3, 1), (2, 3), (0, 2, 2), 4, -1, (2 ** 40, 2 ** 40),
                                   2 ** 70, (2, "a"), "x", 1.5, None, [3, -1]]))
    if pick == 3:
        return M._from_linexprs(rng.choice([[ys[0], ys[1] + 1], [], [[1, ys[2]]], fz.value(rng, ctx),
                                            [M.zeros((1,))], [rz.LinExpr()] * 3]))
    if pick == 4:
        return M(fz.array_value(rng, ctx, (2,)))
    if pick == 5:
        parts = rng.choice([[], [(sp.csr_matrix(np.ones((3, 2))), rz.MVar.fromlist(ys[:2]))],
                            [(sp.csr_matrix(np.ones((2, 2))), rz.MVar.fromlist(ys[:2]))],
                            [(np.ones((3, 2)), rz.MVar.fromlist(ys[:2]))], [(1, 2, 3)], [None],
                            fz.value(rng, ctx)])
        return M(matmulparts=parts, b=rng.choice([np.zeros(3), np.zeros((3, 1)), np.zeros(0), np.zeros(3, int),
                                                   fz.array_value(rng, ctx, (3,))]))
    if pick == 6:
        kw = {}
        for key in ("x_left", "A", "x_right", "b"):
            if rng.random() < 0.5:
                kw[key] = (x if key.startswith("x") and rng.random() < 0.7
                           else matrices(rng, np, sp, n, n) if key == "A" and rng.random() < 0.7
                           else fz.array_value(rng, ctx, (n,)) if key == "b" and rng.random() < 0.7
                           else fz.value(rng, ctx))
        return M._from_compact_affine_expr(**kw)
    if pick == 7:
        name = rng.choice(["_from_matmul_right_ndarray", "_from_matmul_right_spmatrix",
                           "_from_matmul_left_ndarray", "_from_matmul_left_spmatrix",
                           "_from_matmul_right", "_from_matmul_left"])
        A = matrices(rng, np, sp, n, n) if rng.random() < 0.8 else fz.value(rng, ctx)
        args = (A, x) if "right" in name else (x, A)
        return getattr(M, name)(*args)
    if pick == 8:
        return M._from_mvar(x, rng.random() < 0.5)
    if pick == 9:
        return rng.choice([M._from_mvar_compact, M._from_mvar_full])(x)
    if pick == 10:
        return (x * fz.array_value(rng, ctx, x.shape)) + rng.choice([1.0, np.ones(x.shape), x])
    return rng.choice([M._from_var, M._from_linexpr])(rng.choice([ys[0], ys[1] + 2, rz.LinExpr()]))


def make_quad(rng, ctx, fz):
    """An MQuadExpr made by some maker or product (or the error it refused
    with)."""
    import numpy as np
    import scipy.sparse as sp
    rz = ctx[0]
    Q = rz.MQuadExpr
    np_, mvars, mcons, ys = fz.matrix_ctx(ctx)
    x, y = rng.choice(mvars), rng.choice(mvars)
    pick = rng.randrange(7)
    if pick == 0:
        return x * y
    if pick == 1:
        n = x.shape[-1] if x.ndim else 1
        return x @ matrices(rng, np, sp, n, n) @ rng.choice([x, y])
    if pick == 2:
        return Q.zeros(rng.choice([(), (0,), (1,), (3,), (1, 1), (2, 3), (0, 2, 2), -1, "x", None]))
    if pick == 3:
        v = rz.MVar.fromlist(ys[:2])
        parts = rng.choice([[], [(v, sp.coo_matrix(np.ones((2, 2))), v)], [(v, sp.csr_matrix(np.ones((2, 2))), v)],
                            [(v, np.ones((2, 2)), v)], [(v, sp.coo_matrix(np.ones((3, 2))), v)], [(1, 2)], [None],
                            fz.value(rng, ctx)])
        ndle = rng.choice([rz.MLinExpr.zeros(()), rz.MLinExpr.zeros(2), rz.MLinExpr.zeros(0), fz.value(rng, ctx)])
        if rng.random() < 0.3:
            return Q(qearr=rng.choice([np.array([rz.QuadExpr()] * 2), np.empty((), object), fz.value(rng, ctx)]),
                     ndle=ndle)
        return Q(quadparts=parts, ndle=ndle)
    if pick == 4:
        return Q._from_quad_expr(rng.choice([ys[0] * ys[1] + 1, rz.QuadExpr(), fz.value(rng, ctx)]))
    if pick == 5:
        return Q._from_mlinexpr(rng.choice([x * 2.0 + 1.0, x @ np.ones((x.shape[-1] if x.ndim else 1, 2)),
                                            fz.value(rng, ctx)]), rng.random() < 0.5)
    n = x.shape[-1] if x.ndim else 1
    return Q._from_quadfun(x, matrices(rng, np, sp, n, n), rng.choice([x, y]), *rng.choice(
        [(), (np.ones(2), rz.MVar.fromlist(ys[:2])), (None, None, fz.array_value(rng, ctx, (1,)))]))


def quad_case(rng, ctx, fz, e, bad):
    """Steps on an MQuadExpr, whose fields are now and then overwritten with
    the wrong things first."""
    import numpy as np
    import scipy.sparse as sp
    rz = ctx[0]
    ys = fz.matrix_ctx(ctx)[3]
    if rng.random() < 0.3:
        v = rz.MVar.fromlist(ys[:2])
        bad_coo = sp.coo_matrix(np.ones((2, 2)))
        bad_coo.row[0] = rng.choice([2, -1, 2 ** 30])
        setattr(e, rng.choice(["_qearr", "_quadparts", "_ndle"]), rng.choice([
            None, [], 1, np.zeros(3), np.empty(2, object), np.array([rz.QuadExpr(), 1], dtype=object),
            [(v, bad_coo, v)], [(v, sp.coo_matrix(np.ones((3, 2))), v)], [(1, 2, 3)],
            [(rz.MVar.fromlist([ys[0]]), sp.coo_matrix(np.ones((1, 1))), v)], rz.MLinExpr.zeros(3),
            fz.value(rng, ctx)]))
    ndim = e.ndim if isinstance(getattr(e, "_ndle", None), rz.MLinExpr) and isinstance(e.ndim, int) else 1

    def val():
        return rng.choice([fz.value(rng, ctx), fz.array_value(rng, ctx, (2,)), ys[0] * ys[1], ys[2],
                           rz.MQuadExpr.zeros(()), rz.MVar.fromlist(ys[:2])])

    def setitem():
        e[fz.index_key(rng, ctx, ndim)] = val()

    ops = [lambda: e[fz.index_key(rng, ctx, ndim)], setitem,
           lambda: e.sum(*rng.choice([(), (0,), (-1,), (5,), ((0, 1),), (fz.value(rng, ctx),)])),
           lambda: e.copy(), lambda: e.item(), lambda: repr(e), lambda: e._normalize(), lambda: e._flatten(),
           lambda: e._concat_quadparts(), lambda: e._to_full(), lambda: e._convert_to_full(),
           lambda: e._extract_xQy(), lambda: e._extract_quadexpr(), lambda: e._copy_quadparts(),
           lambda: e._add_quadpart(rz.MVar.fromlist(ys[:1]), rng.choice([np.ones((1, 2)), fz.value(rng, ctx)]),
                                   rz.MVar.fromlist(ys[1:3])),
           lambda: e.shape, lambda: e.size, lambda: e._is_compact]
    for _ in range(rng.randint(1, 5)):
        fz.tolerate(bad, rng.choice(ops))
    fz.tolerate(bad, lambda: repr(e), lambda: e.copy(), lambda: e.shape)


def corrupt(rng, ctx, fz, e):
    """Overwrites one field of `e` with something of the wrong kind."""
    import numpy as np
    import scipy.sparse as sp
    rz = ctx[0]
    ys = fz.matrix_ctx(ctx)[3]
    field = rng.choice(["_learr", "_matmulparts", "_const"])
    junk = rng.choice([
        None, [], 1, "x", np.zeros(3), np.zeros(3, int), np.empty(3, object), np.empty((), object),
        np.array([rz.LinExpr()] * 2, dtype=object), np.array([ys[0], 1], dtype=object),
        [(sp.csr_matrix(np.ones((1, 1))), rz.MVar.fromlist([ys[0]]))],
        [(sp.csr_matrix(np.ones((5, 1))), rz.MVar.fromlist([ys[0]]))],
        [(sp.csr_matrix((np.ones(1), np.array([7]), np.array([0, 1])), shape=(1, 1)), rz.MVar.fromlist([ys[0]]))],
        [(sp.csc_matrix(np.ones((1, 2))), rz.MVar.fromlist(ys[:2]))], [(1, 2)], [None],
        np.zeros((2, 0)), fz.value(rng, ctx)])
    setattr(e, field, junk)


def case(rng, ctx, fz):
    import numpy as np
    import scipy.sparse as sp
    rz, m = ctx[0], ctx[2]
    ys = fz.matrix_ctx(ctx)[3]
    # NotImplementedError: SciPy's own refusals (a nonzero scalar added to a
    # sparse array), which reach the caller unchanged.
    bad = fz.allowed(rz) + (IndexError, ZeroDivisionError, NotImplementedError, AssertionError, KeyError)

    def made():
        try:
            return make(rng, ctx, fz)
        except bad:
            return None
        except Exception as exc:
            if str(exc) != "Wrong type":  # the refusal of _from_var and _from_linexpr
                raise
            return None

    if rng.random() < 0.25:
        try:
            q = make_quad(rng, ctx, fz)
        except bad:
            return
        quad_case(rng, ctx, fz, q, bad)
        return
    e = made()
    if not isinstance(e, rz.MLinExpr):
        return
    if rng.random() < 0.25:
        corrupt(rng, ctx, fz, e)
    try:
        ndim = e.ndim if isinstance(e.ndim, int) else 1
    except bad:
        ndim = 1

    def val():
        r = rng.random()
        if r < 0.3:
            return fz.array_value(rng, ctx, tuple(rng.choice([1, 2, 3]) for _ in range(min(ndim, 3))))
        if r < 0.4:
            return made()
        if r < 0.5:
            return sp.csr_matrix(np.ones((rng.choice([1, 3]), rng.choice([1, 3]))))
        return fz.value(rng, ctx)

    def setitem():
        e[fz.index_key(rng, ctx, ndim)] = val()

    def aug():
        key = fz.index_key(rng, ctx, ndim)
        e[key] += val()

    def inplace():
        nonlocal e
        op = rng.choice(["+=", "-=", "*=", "/="])
        v = val()
        if op == "+=":
            e += v
        elif op == "-=":
            e -= v
        elif op == "*=":
            e *= v
        else:
            e /= v

    ops = [lambda: e[fz.index_key(rng, ctx, ndim)], setitem, aug, inplace,
           lambda: e.sum(*rng.choice([(), (0,), (-1,), (5,), (None,), ((0, 1),), (fz.value(rng, ctx),)])),
           e.getValue, e.getConstant, e.copy, e.clear, e.item, lambda: repr(e), e._normalize, e._flatten,
           e._concat_matmulparts, e._to_full, e._convert_to_full, e._extract_Axb,
           lambda: e._add_matmul_part(rng.choice([np.ones((3, 1)), sp.csr_matrix(np.ones((1, 1))),
                                                  fz.value(rng, ctx)]),
                                      rz.MVar.fromlist(ys[:1])),
           lambda: e.shape, lambda: e.size, lambda: e.ndim, lambda: e._is_compact, lambda: e._leading_adim,
           lambda: e + val(), lambda: val() + e, lambda: e - val(), lambda: val() - e,
           lambda: e * val(), lambda: val() * e, lambda: e / val(), lambda: e @ val(), lambda: val() @ e,
           lambda: -e, lambda: +e, lambda: e <= val(), lambda: e >= val(), lambda: e == val(),
           lambda: rng.choice(["x", np.ones(2)]) <= e]
    for _ in range(rng.randint(1, 5)):
        try:
            fz.tolerate(bad, rng.choice(ops))
        except RuntimeError as exc:
            if "dimensions" not in str(exc):
                raise
    # A product with variables may have made e an MQuadExpr.
    constant = e.getConstant if isinstance(e, rz.MLinExpr) else e._ndle.getConstant
    fz.tolerate(bad, lambda: repr(e), e.copy, lambda: e.shape, constant, m.update)


def work(seed, count, first=0):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import warnings

    import fuzz_module_cases as fz
    warnings.simplefilter("ignore")
    ctx = fz.setup()
    for index in range(first, count):
        print("case", index, flush=True)
        try:
            case(fz.case_rng(seed, index), ctx, fz)
        except Exception:
            print("FAIL case %d: %s" % (index, traceback.format_exc().replace("\n", " | ")), flush=True)
        if index % 50 == 49:
            ctx = fz.setup()
    print("ran %d cases" % (count - first), flush=True)


if __name__ == "__main__":
    args = sys.argv[1:]
    work(int(args[0]), int(args[1]), int(args[2]) if len(args) > 2 else 0)
