"""MLinExpr against NumPy: random shapes (0 to 3 dimensions, zero extents
included), random index expressions, element assignments and arithmetic
with numbers, arrays and other expressions, in both forms. Each result's
constants and coefficients must be exactly what NumPy gives for the same
work on float arrays: an expression of shape s is modelled by its constant
array and one coefficient array per variable, all of shape s.

Coefficients and factors are small dyadic numbers and divisors powers of
two, so that every sum of coefficients is exact whatever the order of its
terms; constants are arbitrary floats (each is worked on by one operation
at a time, as NumPy does; sums and products of matrices are compared to
within rounding)."""

import operator

import pytest

import razidezu as rz

np = pytest.importorskip("numpy")
sp = pytest.importorskip("scipy.sparse")

M = rz.MLinExpr
NVARS = 7
CASES = 250


@pytest.fixture
def pool(named_vars):
    return named_vars(NVARS)


class Dense:
    """The NumPy model of an expression: constants C of shape s and the
    coefficients K of shape (NVARS,) + s."""

    def __init__(self, C, K):
        self.C = np.asarray(C, dtype=float)
        self.K = np.asarray(K, dtype=float)
        assert self.K.shape == (NVARS,) + self.C.shape

    @property
    def shape(self):
        return self.C.shape

    def index(self, idx):
        return Dense(np.asarray(self.C[idx]), np.stack([np.asarray(k[idx]) for k in self.K]))

    def map(self, fn):
        """fn applied to the constants and to each variable's coefficients."""
        return Dense(fn(self.C), np.stack([fn(k) for k in self.K]))

    def zip(self, other, fn):
        return Dense(fn(self.C, other.C), np.stack([fn(a, b) for a, b in zip(self.K, other.K)]))

    def copy(self):
        return Dense(self.C.copy(), self.K.copy())


def observe(pool, e):
    """The NumPy model of what `e` holds."""
    assert isinstance(e, M)
    position = {id(v): j for j, v in enumerate(pool)}
    full = e._to_full() if e._is_compact else e
    learr = full._learr
    C = np.empty(learr.shape)
    K = np.zeros((NVARS,) + learr.shape)
    for pos in np.ndindex(learr.shape):
        le = learr[pos]
        C[pos] = le.getConstant()
        for i in range(le.size()):
            K[(position[id(le.getVar(i))],) + pos] += le.getCoeff(i)
    got = Dense(C, K)
    assert np.array_equal(e.getConstant(), C)
    return got


def same(got, want):
    assert got.shape == want.shape
    assert np.array_equal(got.C, want.C), (got.C, want.C)
    assert np.array_equal(got.K, want.K), (got.K, want.K)


# ---------------------------------------------------------------------------
# Random operands


def random_shape(rng, compact=False):
    while True:
        ndim = int(rng.integers(0, 4))
        shape = tuple(int(d) for d in rng.choice([0, 1, 1, 2, 3, 4], size=ndim))
        if not compact or M._allows_compact(shape):
            return shape


def dyadic(rng, size=None, divisor=False):
    """Small dyadic numbers; divisors are powers of two, whose reciprocals
    are exact too."""
    if divisor:
        return rng.choice([-4.0, -1.0, -0.5, 0.25, 0.5, 1.0, 2.0, 8.0], size=size)
    return rng.choice([-3, -2, -1.5, -1, -0.5, 0.25, 0.5, 1, 2, 3, 4, 0.0], size=size)


def random_linexpr(rng, pool):
    """A LinExpr of a few terms (variables may repeat) and a constant."""
    n = int(rng.integers(0, 4))
    coeffs = [float(c) for c in dyadic(rng, n)]
    js = [int(j) for j in rng.integers(0, NVARS, n)]
    le = rz.LinExpr(coeffs, [pool[j] for j in js]) + float(rng.normal())
    K = np.zeros(NVARS)
    for c, j in zip(coeffs, js):
        K[j] += c
    return le, Dense(np.array(le.getConstant()), K.reshape(NVARS))


def make_full(rng, pool, shape):
    """A full-form expression of this shape, its element array sometimes in
    Fortran order or a strided view."""
    layout = rng.integers(0, 3)
    base_shape = shape[::-1] if layout == 1 else tuple(2 * d for d in shape) if layout == 2 else shape
    arr = np.empty(base_shape, dtype=object)
    for pos in np.ndindex(base_shape):
        arr[pos] = random_linexpr(rng, pool)[0]
    if layout == 1:
        arr = arr.T
    elif layout == 2:
        arr = arr[(Ellipsis,) + tuple(slice(None, None, 2) for _ in shape)]
    e = M(arr)
    return e, observe(pool, e)


def make_compact(rng, pool, shape):
    """A compact expression of this shape with no, one or two parts."""
    size = int(np.prod(shape))
    C = rng.normal(size=shape)
    K = np.zeros((NVARS, size))
    parts = []
    for _ in range(int(rng.integers(0, 3)) if size else 0):
        k = int(rng.integers(1, 4))
        cols = rng.integers(0, NVARS, k)
        dense = dyadic(rng, (size, k)) * (rng.random((size, k)) < 0.7)
        parts.append((sp.csr_matrix(dense), rz.MVar.fromlist([pool[int(j)] for j in cols])))
        for c, j in enumerate(cols):
            K[j] += dense[:, c]
    e = M(matmulparts=parts, b=np.array(C, dtype=float))
    assert e._is_compact and e.shape == shape
    return e, Dense(C, K.reshape((NVARS,) + shape))


def make_expr(rng, pool, shape=None):
    compact = rng.random() < 0.5
    if shape is None:
        shape = random_shape(rng, compact)
    if compact and M._allows_compact(shape):
        return make_compact(rng, pool, shape)
    return make_full(rng, pool, shape)


def make_mvar(rng, pool, shape):
    ids = rng.integers(0, NVARS, shape)
    x = rz.MVar.fromlist([pool[int(j)] for j in np.ravel(ids)]).reshape(shape)
    return x, Dense(np.zeros(shape), np.stack([(ids == j).astype(float) for j in range(NVARS)]))


def nearby_shape(rng, shape):
    """A shape that broadcasts to `shape` (extents dropped in front or set to
    1), or now and then one that does not."""
    if rng.random() < 0.15:
        return random_shape(rng)
    s = list(shape[int(rng.integers(0, len(shape) + 1)):])
    for i in range(len(s)):
        if rng.random() < 0.3:
            s[i] = 1
    if rng.random() < 0.1:
        s.insert(0, 1)
    return tuple(s)


def random_index(rng, shape):
    """A NumPy index of `shape`: integers (negative too), slices with steps,
    Ellipsis, None, boolean masks and integer arrays with repeats, now and
    then one out of range."""
    if rng.random() < 0.08:
        return rng.random(shape) < 0.5
    ndim = len(shape)
    used = int(rng.integers(0, ndim + 1))
    ellipsis = rng.random() < 0.3
    front = int(rng.integers(0, used + 1)) if ellipsis else used
    axes = list(range(front)) + list(range(ndim - (used - front), ndim))
    comps = []
    for ax in axes:
        d = shape[ax]
        kind = rng.integers(0, 6)
        if kind == 0:
            lo, hi = (-d, d) if d else (0, 1)
            if rng.random() < 0.05:
                lo, hi = d, d + 1
            comps.append(int(rng.integers(lo, hi)) if rng.random() < 0.8 else np.int64(rng.integers(lo, hi)))
        elif kind == 1:
            pick = lambda: [None, int(rng.integers(-d - 1, d + 2))][int(rng.integers(0, 2))]
            comps.append(slice(pick(), pick(), [None, 1, 2, 3, -1, -2][int(rng.integers(0, 6))]))
        elif kind == 2:
            size = [int(rng.integers(0, 5))] if rng.random() < 0.7 else [2, 2]
            arr = rng.integers(-d, d, size) if d else np.zeros(size, dtype=int)
            comps.append(arr if rng.random() < 0.7 else arr.tolist())
        elif kind == 3:
            comps.append(rng.random(d) < 0.5)
        else:
            comps.append(slice(None))
    if ellipsis:
        comps.insert(front, Ellipsis)
    for _ in range(int(rng.integers(0, 2))):
        comps.insert(int(rng.integers(0, len(comps) + 1)), None)
    if len(comps) == 1 and rng.random() < 0.5:
        return comps[0]
    return tuple(comps)


def is_basic(idx):
    comps = idx if isinstance(idx, tuple) else (idx,)
    return all(c is None or c is Ellipsis or isinstance(c, (int, np.integer, slice)) and not isinstance(c, bool)
               for c in comps)


def reference(fn):
    """fn() on the NumPy model: its result, or the exception type it raised."""
    try:
        return fn(), None
    except (IndexError, ValueError) as exc:
        return None, type(exc)


# ---------------------------------------------------------------------------
# Indexing


def test_indexing_matches_numpy(pool):
    rng = np.random.default_rng(1701)
    for case in range(CASES * 2):
        e, want = make_expr(rng, pool)
        idx = random_index(rng, want.shape)
        sub_want, error = reference(lambda: want.index(idx))
        if error:
            with pytest.raises(error):
                e[idx]
            same(observe(pool, e), want)
            continue
        sub = e[idx]
        same(observe(pool, sub), sub_want)
        same(observe(pool, e), want)
        # A basic selection shares the expression's elements, an advanced
        # one holds copies: a change to it reaches the expression only in
        # the first case.
        sub += 1.0
        # No element object appears twice in the selection (duplicated
        # indices included): each gained 1 once.
        same(observe(pool, sub), Dense(sub_want.C + 1.0, sub_want.K))
        after = want.copy()
        if is_basic(idx):
            comps = idx if isinstance(idx, tuple) else (idx,)
            if not any(c is Ellipsis for c in comps):
                comps += (Ellipsis,)
            view = after.C[comps]
            view += 1.0
        same(observe(pool, e), after)


# ---------------------------------------------------------------------------
# Element assignment


def value_for(rng, pool, shape, augmented):
    """A value to assign to (or, `augmented`, add into) a selection of
    `shape`, and its NumPy model."""
    kind = rng.integers(0, 8)
    vshape = nearby_shape(rng, shape)
    if kind == 0:
        v = [1, -2.5, np.float64(0.75), True, 0][int(rng.integers(0, 5))]
        return v, Dense(np.array(float(v)), np.zeros(NVARS))
    if kind == 1:
        arr = rng.normal(size=vshape) if rng.random() < 0.7 else rng.integers(-3, 3, vshape)
        if rng.random() < 0.2 and arr.ndim == 1 and not augmented:
            return arr.tolist(), Dense(arr, np.zeros((NVARS,) + arr.shape))
        return arr, Dense(arr, np.zeros((NVARS,) + arr.shape))
    if kind == 2:
        return random_linexpr(rng, pool)
    if kind == 3:
        j = int(rng.integers(0, NVARS))
        return pool[j], Dense(np.array(0.0), np.eye(NVARS)[j])
    if kind == 4:
        return make_mvar(rng, pool, vshape)
    return make_expr(rng, pool, vshape)


def test_element_assignment_matches_numpy(pool):
    rng = np.random.default_rng(2024)
    for case in range(CASES * 2):
        e, want = make_expr(rng, pool)
        idx = random_index(rng, want.shape)
        # e[idx] = value, or e[idx] += value (the selection read, added to
        # and written back; a position named twice gains the value once).
        augmented = rng.random() < 0.35
        if rng.random() < 0.15 and want.shape:
            # The expression's own elements, overlapping the selection.
            other = random_index(rng, want.shape)
            try:
                vmodel = want.index(other)
            except IndexError:
                continue
            value = e[other]
            value_before = None
        else:
            value, vmodel = value_for(rng, pool, want.shape, augmented)
            value_before = observe(pool, value) if isinstance(value, M) else None


        def assign():
            sel = want.index(idx)
            new = sel.zip(vmodel, np.add) if augmented else vmodel
            # The value fills the selection as an in-place operation would:
            # it may not make the selection larger.
            if np.broadcast_shapes(sel.shape, new.shape) != sel.shape:
                raise ValueError
            out = want.copy()
            out.C[idx] = np.broadcast_to(new.C, sel.shape)
            for j in range(NVARS):
                out.K[j, ...][idx] = np.broadcast_to(new.K[j], sel.shape)
            return out

        def act():
            if augmented:
                e[idx] += value
            else:
                e[idx] = value

        after, error = reference(assign)
        if error:
            with pytest.raises(error):
                act()
            same(observe(pool, e), want)
        else:
            act()
            same(observe(pool, e), after)
            # The assignment made no two positions share an element.
            e += 1.0
            same(observe(pool, e), Dense(after.C + 1.0, after.K))
        if value_before is not None:
            same(observe(pool, value), value_before)


# ---------------------------------------------------------------------------
# Arithmetic with numbers, arrays and expressions


def scalar(rng, divisor=False):
    v = float(dyadic(rng, divisor=divisor))
    return [v, int(v) if v == int(v) else v, np.float64(v), np.float32(v)][int(rng.integers(0, 4))]


def operand(rng, pool, shape, divisor=False):
    """The right operand of an arithmetic case and its NumPy model (None
    for a plain number or array, which NumPy takes as it is)."""
    kind = rng.integers(0, 5 if not divisor else 2)
    if kind == 0:
        return scalar(rng, divisor), None
    vshape = nearby_shape(rng, shape)
    if kind == 1:
        arr = dyadic(rng, vshape, divisor=divisor)
        if rng.random() < 0.3 and not divisor:
            arr = arr.astype(int)
        if len(vshape) == 2 and rng.random() < 0.3 and not divisor:
            return sp.csr_matrix(arr), None
        return arr, None
    if kind == 2:
        return make_mvar(rng, pool, vshape)
    return make_expr(rng, pool, vshape)


def dense(other):
    """A number, array or sparse matrix as a float array."""
    return np.asarray(other.toarray() if sp.issparse(other) else other, dtype=float)


def lift(other, model):
    """The NumPy model of the right operand of a sum."""
    if model is not None:
        return model
    arr = dense(other)
    return Dense(arr, np.zeros((NVARS,) + arr.shape))


def poisoned(rng, other, divide):
    """`other` with a NaN or infinite entry (for a divisor, a NaN or zero
    entry, whose reciprocals are not finite); None when it has no entry to
    spoil."""
    bad = [np.nan, 0.0] if divide else [np.nan, np.inf, -np.inf]
    value = bad[int(rng.integers(0, len(bad)))]
    if sp.issparse(other):
        if other.nnz == 0:
            return None
        other = other.astype(float)
        other.data[int(rng.integers(0, other.nnz))] = value
        return other
    if isinstance(other, np.ndarray):
        if other.size == 0:
            return None
        other = other.astype(float)
        other.flat[int(rng.integers(0, other.size))] = value
        return other
    return value


OPS = {
    "e + o": lambda e, o: e + o,
    "o + e": lambda e, o: o + e,
    "e - o": lambda e, o: e - o,
    "o - e": lambda e, o: o - e,
    "e * o": lambda e, o: e * o,
    "o * e": lambda e, o: o * e,
    "e / o": lambda e, o: e / o,
    "e += o": operator.iadd,
    "e -= o": operator.isub,
    "e *= o": operator.imul,
    "e /= o": operator.itruediv,
}


def model_of(name, want, other, omodel):
    """What NumPy gives for the case `name` (ValueError where it refuses)."""
    if name in ("e + o", "o + e", "e += o"):
        out = want.zip(lift(other, omodel), np.add)
    elif name in ("e - o", "e -= o"):
        out = want.zip(lift(other, omodel), np.subtract)
    elif name == "o - e":
        out = lift(other, omodel).zip(want, np.subtract)
    elif name in ("e * o", "o * e", "e *= o"):
        out = want.map(lambda a: a * dense(other))
    else:
        recip = 1.0 / dense(other)
        out = want.map(lambda a: a * recip)
    if "=" in name and out.shape != want.shape:
        raise ValueError
    return out


@pytest.mark.filterwarnings("ignore:divide by zero:RuntimeWarning")
@pytest.mark.parametrize("keep_compact", [1, 0])
def test_arithmetic_matches_numpy(pool, monkeypatch, keep_compact):
    monkeypatch.setattr(M, "_keep_compact", keep_compact)
    rng = np.random.default_rng(31337 + keep_compact)
    names = list(OPS)
    for case in range(CASES * 3):
        name = names[int(rng.integers(0, len(names)))]
        e, want = make_expr(rng, pool)
        multiplies = "*" in name or "/" in name
        other, omodel = operand(rng, pool, want.shape, divisor="/" in name)
        if multiplies and omodel is not None or sp.issparse(other) and name.startswith("o"):
            continue  # quadratic products, SciPy's own operators: not this test's subject
        obefore = observe(pool, other) if isinstance(other, M) else None
        expected, error = reference(lambda: model_of(name, want, other, omodel))
        spoilt = poisoned(rng, other, "/" in name) if multiplies and rng.random() < 0.15 else None
        if spoilt is not None:
            # Refused before anything changes: a zero scalar divisor by the
            # host, any other non-finite factor with 10003 (the shapes may
            # be refused first).
            if not isinstance(spoilt, (np.ndarray, sp.spmatrix, sp.sparray)) and spoilt == 0:
                errors = ZeroDivisionError
            else:
                errors = (rz.QuelixError, error) if error else rz.QuelixError
            try:
                OPS[name](e, spoilt)
            except errors as exc:
                assert not isinstance(exc, rz.QuelixError) or exc.errno == 10003
            else:
                # A full expression without elements has no element to
                # refuse the factor, as scaling by a number goes.
                assert want.C.size == 0 and not e._is_compact and errors is rz.QuelixError, name
            same(observe(pool, e), want)
            continue
        if error:
            with pytest.raises(error):
                OPS[name](e, other)
            same(observe(pool, e), want)
            continue
        r = OPS[name](e, other)
        assert isinstance(r, M), name
        if "=" in name:
            assert r is e
        same(observe(pool, r), expected)
        if obefore is not None:
            same(observe(pool, other), obefore)
        if "=" not in name:
            same(observe(pool, e), want)
            # The result shares nothing that in-place work on it could
            # change in the operands.
            r *= 2.0
            r += 1.0
            same(observe(pool, r), Dense(expected.C * 2.0 + 1.0, expected.K * 2.0))
            same(observe(pool, e), want)
            if obefore is not None:
                same(observe(pool, other), obefore)


# ---------------------------------------------------------------------------
# Sums and values


def random_axis(rng, ndim):
    pick = rng.integers(0, 5)
    if pick == 0:
        return None
    if pick == 1:
        return int(rng.integers(-ndim - 1, ndim + 1))
    if pick == 2:
        return tuple(int(a) for a in rng.choice(np.arange(-ndim, ndim), size=min(ndim, 2), replace=False)) \
            if ndim else ()
    if pick == 3:
        return np.int64(rng.integers(0, ndim)) if ndim else None
    return ndim  # one past the last axis


def test_sums_and_values_match_numpy(model, pool):
    # Every variable fixed at a dyadic value by a solve: the value of an
    # expression is its constant plus its coefficients times those values.
    values = np.array([0.5, -2.0, 3.0, 1.25, -0.75, 4.0, 2.5])[:NVARS]
    for v, val in zip(pool, values):
        v.LB = v.UB = val
    model.optimize()
    rng = np.random.default_rng(4242)
    for case in range(CASES):
        e, want = make_expr(rng, pool)
        value = want.C + np.tensordot(values, want.K, axes=1)
        assert np.allclose(e.getValue(), value, rtol=1e-13, atol=1e-13)
        axis = random_axis(rng, len(want.shape))
        # An axis named twice is summed once (NumPy would refuse it).
        ndim = len(want.shape)
        axes = range(ndim) if axis is None else np.atleast_1d(axis).tolist()
        if not all(-ndim <= a < ndim for a in axes):
            with pytest.raises(rz.QuelixError, match="Invalid axis specifications") as info:
                e.sum(axis)
            assert info.value.errno == -1
            continue
        axes = tuple(sorted({a % ndim for a in axes}))
        C, K = want.C.sum(axis=axes), want.K.sum(axis=tuple(a + 1 for a in axes))
        s = e.sum(axis)
        got = observe(pool, s)
        assert got.shape == np.shape(C) and not s._is_compact
        assert np.allclose(got.C, C, rtol=1e-13, atol=1e-13)
        assert np.array_equal(got.K, K)
        assert np.allclose(s.getValue(), C + np.tensordot(values, K, axes=1), rtol=1e-13, atol=1e-13)
        same(observe(pool, e), want)


# ---------------------------------------------------------------------------
# Matrix products with constant matrices


def matmul_model(left, right):
    """left @ right for operands of one or two dimensions (ValueError
    otherwise, where NumPy would stack larger ones)."""
    if not (1 <= np.ndim(left) <= 2 and 1 <= np.ndim(right) <= 2):
        raise ValueError
    return np.asarray(np.matmul(left, right))


@pytest.mark.parametrize("keep_compact", [1, 0])
def test_matrix_products_match_numpy(pool, monkeypatch, keep_compact):
    monkeypatch.setattr(M, "_keep_compact", keep_compact)
    rng = np.random.default_rng(99 + keep_compact)
    for case in range(CASES):
        e, want = make_expr(rng, pool)
        reflected = rng.random() < 0.5
        ndim = len(want.shape)
        inner = (want.shape[0] if reflected else want.shape[-1]) if ndim else 1
        k = int(rng.integers(0, 4))
        shape = [(inner,), (k, inner) if reflected else (inner, k), random_shape(rng)][int(rng.integers(0, 3))]
        A = dyadic(rng, shape)
        if len(shape) == 2 and rng.random() < 0.3:
            A = sp.csr_matrix(A) if rng.random() < 0.5 else sp.csc_matrix(A)
        dense = A.toarray() if sp.issparse(A) else A

        def product(arr):
            return matmul_model(dense, arr) if reflected else matmul_model(arr, dense)

        expected, error = reference(lambda: want.map(product))
        if error:
            with pytest.raises(error):
                A @ e if reflected else e @ A
            same(observe(pool, e), want)
            continue
        r = A @ e if reflected else e @ A
        got = observe(pool, r)
        assert got.shape == expected.shape
        assert np.allclose(got.C, expected.C, rtol=1e-13, atol=1e-13)
        assert np.array_equal(got.K, expected.K)
        same(observe(pool, e), want)
        r *= 2.0
        same(observe(pool, e), want)


# ---------------------------------------------------------------------------
# MVar operators that give MLinExpr


MVAR_OPS = {name: OPS[name] for name in ("e + o", "o + e", "e - o", "o - e", "e * o", "o * e", "e / o")}


def test_mvar_operators_match_numpy(pool):
    rng = np.random.default_rng(555)
    names = list(MVAR_OPS)
    for case in range(CASES):
        name = names[int(rng.integers(0, len(names)))]
        x, want = make_mvar(rng, pool, random_shape(rng))
        other, omodel = operand(rng, pool, want.shape, divisor="/" in name)
        if ("*" in name or "/" in name) and omodel is not None or sp.issparse(other) and name.startswith("o"):
            continue
        expected, error = reference(lambda: model_of(name, want, other, omodel))
        if error:
            with pytest.raises(error):
                MVAR_OPS[name](x, other)
            continue
        r = MVAR_OPS[name](x, other)
        same(observe(pool, r), expected)
    for case in range(CASES // 5):
        x, want = make_mvar(rng, pool, random_shape(rng))
        same(observe(pool, -x), want.map(np.negative))
        assert +x is x
