"""The full form of MLinExpr built element-wise (matrix variables as
expressions, sums and differences with numbers, arrays and other
expressions, products with numbers and arrays, negation, sums over axes)
is kept as arrays of terms and made into LinExpr objects only when read.

Every result must equal, element by element and term by term, what NumPy's
arithmetic on object arrays of LinExpr gives for the same work; reading
`_learr` or `__dict__` gives the object array; the model gets the same
rows from either; no object is made per element on the way."""

import copy
import gc
import pickle
import sys

import pytest

import razidezu as rz

np = pytest.importorskip("numpy")


@pytest.fixture
def model():
    with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
        yield m


def terms_of(le):
    return (le.getConstant(), [(le.getVar(i), le.getCoeff(i)) for i in range(le.size())])


def same_elements(expr, ref):
    """expr (an MLinExpr) against ref (an object array of LinExpr)."""
    full = expr._to_full() if expr._is_compact else expr
    learr = full._learr
    assert learr.shape == ref.shape
    for got, want in zip(learr.reshape(-1), ref.reshape(-1)):
        gc_, gt = terms_of(got)
        wc, wt = terms_of(want)
        assert gc_ == wc
        assert len(gt) == len(wt)
        for (gv, gk), (wv, wk) in zip(gt, wt):
            assert gv is wv and gk == wk


def objects_of(x):
    """The object-array model of an MVar: one LinExpr per handle."""
    out = np.empty(x.shape, dtype=object)
    for idx, v in np.ndenumerate(x.tolist() if x.ndim else np.array(x.item(), dtype=object)):
        out[idx] = rz.LinExpr(v)
    return out


def object_sum(arr, axis, zero=rz.LinExpr):
    """The sum of an object array of LinExpr (QuadExpr) as MLinExpr.sum
    (MQuadExpr.sum) gives it: the summands in C order, into a new
    expression per result element."""
    arr = np.asarray(arr, dtype=object)
    axes = range(arr.ndim) if axis is None else [a % arr.ndim for a in np.atleast_1d(axis)]
    keep = [i for i in range(arr.ndim) if i not in axes]
    out = np.empty([arr.shape[i] for i in keep], dtype=object)
    for idx in np.ndindex(out.shape):
        out[idx] = zero()
    for idx in np.ndindex(arr.shape):
        target = tuple(idx[i] for i in keep)
        out[target] = out[target] + arr[idx]
    return out


def random_index(rng, shape):
    """A NumPy index of an array of `shape`: integers, slices (steps and
    negative ones), None, Ellipsis, lists of positions and boolean masks."""
    kind = rng.integers(6)
    if kind == 0:
        return tuple(int(rng.integers(-n, n)) for n in shape)
    if kind == 1:
        return int(rng.integers(-shape[0], shape[0]))
    if kind == 2:
        return slice(int(rng.integers(0, shape[0] + 1)), None, int(rng.choice([1, 2, -1])))
    if kind == 3:
        return (Ellipsis, None) if rng.random() < 0.5 else (slice(None), None)
    if kind == 4:
        return list(rng.integers(0, shape[0], size=3))
    return rng.random(shape[0]) < 0.5


def selected(ref, index):
    """ref[index] of an object array as an array (a single element in a
    0-dimensional one), as the matrix expressions' selections hold it."""
    sub = np.asarray(ref, dtype=object)[index]
    if isinstance(sub, np.ndarray):
        return sub
    one = np.empty((), dtype=object)
    one[()] = sub
    return one


def test_random_trees_agree_with_object_arrays(model):
    rng = np.random.default_rng(37)
    x = model.addMVar((2, 3), name="x")
    z = model.addMVar((4, 2, 3), name="z")
    y = model.addMVar(3, name="y")
    w = model.addMVar((2, 1), name="w")
    values = np.random.default_rng(5)
    for v in (x, z, y, w):
        v.lb = v.ub = values.integers(-6, 7, size=v.shape) / 4.0
    model.optimize()
    leaves = [(x, objects_of(x)), (y, objects_of(y)), (y[None, :], objects_of(y)[None, :]),
              (w, objects_of(w)), (x[:, ::2], objects_of(x)[:, ::2]), (z, objects_of(z)),
              (x.T.T, objects_of(x)), (z[1], objects_of(z)[1])]

    def constant():
        kind = rng.integers(5)
        shape = [(), (3,), (2, 3), (2, 1), (1, 3)][rng.integers(5)]
        if kind == 0:
            return float(rng.integers(-3, 4)) / 2
        if kind == 1:
            return int(rng.integers(-3, 4))
        if kind == 2:
            return np.float64(rng.integers(-3, 4))
        if kind == 3:
            return rng.integers(-3, 4, size=shape)
        return rng.integers(-8, 9, size=shape) / 4.0

    def tree(depth):
        if depth == 0 or rng.random() < 0.25:
            return leaves[rng.integers(len(leaves))]
        op = rng.integers(9)
        a, ra = tree(depth - 1)
        if op in (0, 1):
            b, rb = tree(depth - 1)
            try:
                np.broadcast_shapes(np.shape(ra), np.shape(rb))
            except ValueError:
                return a, ra
            return (a + b, ra + rb) if op == 0 else (a - b, ra - rb)
        c = constant()
        try:
            np.broadcast_shapes(np.shape(ra), np.shape(c))
        except ValueError:
            return a, ra
        if op == 2:
            return (a + c, ra + c) if rng.random() < 0.5 else (c + a, c + ra)
        if op == 3:
            return (a - c, ra - c) if rng.random() < 0.5 else (c - a, c - ra)
        if op == 4:
            return (a * c, ra * c) if rng.random() < 0.5 else (c * a, c * ra)
        if op == 5:
            return -a, -ra
        if op == 6 and np.ndim(ra) > 0:
            pick = rng.random()
            if pick < 0.3:
                axis = None
            elif pick < 0.45 and np.ndim(ra) > 1:
                axis = tuple(int(v) for v in rng.choice(np.ndim(ra), 2, replace=False))
            else:
                axis = int(rng.integers(-np.ndim(ra), np.ndim(ra)))
            return a.sum(axis=axis), object_sum(ra, axis)
        if op == 7 and np.ndim(ra) > 0 and not isinstance(a, rz.MVar):
            index = random_index(rng, np.shape(ra))
            return a[index], selected(ra, index)
        return a, ra

    checked = held = 0
    # print options: summarised with one or two elements at each end, and
    # not summarised
    options = [(4, 1), (1, 2), (1000, 3)]
    for i in range(400):
        e, ref = tree(4)
        if isinstance(e, rz.MVar):
            continue
        if not e._is_compact and held_as_terms(e, "_learr"):
            products = [(p(e), p) for p in matmul_operands(rng, e)]
            held += reads_as_objects(e, *options[i % len(options)])
            same_elements(e, np.asarray(ref, dtype=object))
            for got, p in products:
                same_products(got, p(e))
        same_elements(e, np.asarray(ref, dtype=object))
        checked += 1
    assert checked > 200 and held > 100


def test_object_array_made_on_any_read(model):
    x = model.addMVar((2, 3), name="x")
    model.update()
    # each way of reading makes the same object array, which then stays
    for read in (lambda e: e._learr, lambda e: vars(e)["_learr"], lambda e: e.__dict__["_learr"],
                 lambda e: getattr(e, "_learr")):
        e = x - 1.0
        assert not e._is_compact and e.shape == (2, 3) and e.size == 6 and e.ndim == 2
        arr = read(e)
        assert arr.dtype == object and arr.shape == (2, 3)
        assert e._learr is arr
        assert vars(e)["_matmulparts"] is None and vars(e)["_const"] is None
        assert list(vars(e)) == ["_learr", "_matmulparts", "_const"]
    e = 2 * x + 1
    assert str(e) == str(rz.MLinExpr(e._learr))
    # in-place work on a copy leaves the original alone
    e = x + 0.5
    c = e.copy()
    c += 1.0
    c *= 3.0
    assert e._learr[0, 0].getConstant() == 0.5 and c._learr[0, 0].getConstant() == 4.5
    assert c._learr[0, 0].getCoeff(0) == 3.0 and e._learr[0, 0].getCoeff(0) == 1.0


def test_copies_and_pickles(model):
    x = model.addMVar((2, 2), name="x")
    model.update()
    e = 3 * x - 1
    shallow = copy.copy(e)
    same_elements(shallow, e._learr)
    # deep copies and pickles reach the handles, which decide as they do
    # for the object array itself
    for act in (copy.deepcopy, pickle.dumps):
        objects = 3 * x - 1
        objects._learr
        try:
            act(objects)
            expected = None
        except Exception as exc:
            expected = type(exc)
        if expected is None:
            act(3 * x - 1)
        else:
            with pytest.raises(expected):
                act(3 * x - 1)


def test_errors_and_declined_operands_as_before(model):
    x = model.addMVar((2, 3), name="x")
    model.update()
    with pytest.raises(rz.QuelixError, match="Constant is Nan"):
        x + np.full((2, 3), np.nan)
    with pytest.raises(rz.QuelixError, match="Constant is Nan"):
        (x + 1) + float("nan")
    with pytest.raises(rz.QuelixError, match="Multiplier is Nan or Inf"):
        x * np.array([1.0, np.inf, 2.0])
    with pytest.raises(rz.QuelixError, match="Multiplier is Nan or Inf"):
        (x - 1) * np.inf
    with pytest.raises(ValueError):
        x + np.ones((4, 3))
    with pytest.raises(rz.QuelixError, match="Invalid axis"):
        (x - 1).sum(axis=2)
    e = x + 1
    with pytest.raises(ValueError):
        e += np.ones((3, 2, 3))
    # an F-ordered array shows its memory order in the object path: taken
    # there, with the same elements
    f = np.asfortranarray(np.arange(6.0).reshape(2, 3))
    same_elements((x + 0) * f, objects_of(x) * f)


# Row by row, 20,000 rows onto a model of 40,000: the checked build checks
# the whole store after each.
@pytest.mark.long_running
def test_no_object_per_element(model):
    n0, n1 = 200, 100
    x = model.addMVar((n0, n1), name="x")
    y = model.addMVar(n1, name="y")
    model.update()
    c = np.arange(float(n0 * n1)).reshape(n0, n1)
    gc.collect()
    for build in (lambda: x - y[None, :], lambda: (c * x).sum(), lambda: x.sum(axis=0),
                  lambda: -(2 * x + c).sum(axis=1) + 3, lambda: x - y[None, :] <= 0):
        build()
        blocks = sys.getallocatedblocks()
        kept = build()
        assert sys.getallocatedblocks() - blocks < 200, build
        del kept
    # adding the rows makes a handle per row and no expression per row: it
    # takes fewer blocks than making the object array and adding from it, by
    # at least one per row (the first addition also sets up the model's
    # storage)
    model.addConstr(x - y[None, :] <= 0)

    def blocks_to_add(made):
        gc.collect()
        blocks = sys.getallocatedblocks()
        tc = x - y[None, :] <= 0
        if made:
            tc._lhs._learr
        model.addConstr(tc)
        return sys.getallocatedblocks() - blocks

    assert blocks_to_add(False) < blocks_to_add(True) - n0 * n1 // 2


def test_constraints_from_term_arrays_match_row_by_row(model):
    x = model.addMVar((3, 4), name="x")
    y = model.addMVar(4, name="y")
    model.update()
    c = np.arange(12.0).reshape(3, 4)
    exprs = [lambda: x - y[None, :], lambda: c * x - 2 * y + 1, lambda: x.sum(axis=0) - y]
    for i, make in enumerate(exprs):
        fast = model.addConstr(make() <= 5, name="f%d" % i)
        slow_expr = make()
        slow_expr._learr  # the object array: the row-by-row path
        slow = model.addConstr(slow_expr <= 5, name="s%d" % i)
        model.update()
        assert fast.shape == slow.shape
        for a, b in zip(fast.tolist() if fast.ndim else [fast.item()],
                        slow.tolist() if slow.ndim else [slow.item()]):
            for ca, cb in zip(np.ravel(a), np.ravel(b)):
                ra, rb = model.getRow(ca), model.getRow(cb)
                assert terms_of(ra) == terms_of(rb)
                assert ca.RHS == cb.RHS and ca.Sense == cb.Sense
                assert ca.ConstrName == "f" + cb.ConstrName[1:]


def test_views_share_their_elements(model):
    """A basic selection of an expression held as term arrays shares its
    elements with it, whichever of the two is read or changed in place
    first; an advanced selection is a copy of its own."""
    x = model.addMVar((3, 4), name="x")
    y = model.addMVar(4, name="y")
    model.update()
    cases = {
        "parent changed": lambda e, v: e.__iadd__(1.0),
        "view changed": lambda e, v: v.__iadd__(1.0),
        "parent read first": lambda e, v: (e._learr, v.__iadd__(1.0)),
        "view read first": lambda e, v: (v._learr, e.__iadd__(1.0)),
        "parent assigned": lambda e, v: e.__setitem__((1, 2), e[1, 2].item() + 1.0),
    }
    for name, act in cases.items():
        e = x - y[None, :]
        v = e[1:, 2]  # the elements (1, 2) and (2, 2)
        one = e[1, 2]
        copied = e[[1, 1]]
        assert v.shape == (2,) and one.shape == () and copied.shape == (2, 4)
        act(e, v)
        assert v._learr[0] is e._learr[1, 2] and one._learr[()] is e._learr[1, 2], name
        assert e._learr[1, 2].getConstant() == 1.0, name
        assert v._learr[1].getConstant() == e._learr[2, 2].getConstant()
        assert copied._learr[0, 2] is not e._learr[1, 2]
        assert copied._learr[0, 2].getConstant() == 0.0, name
    # a view of a view, and the parent's compact form switched to full
    e = x - y[None, :]
    vv = e[1:][1]
    vv += 2.0
    assert e._learr[2, 3].getConstant() == 2.0 and vv._learr[3] is e._learr[2, 3]
    c = y[None, :] + 0.0
    assert c._is_compact
    v = c[0, 1:]
    assert not c._is_compact and v._learr[0] is c._learr[0, 1]
    with pytest.raises(IndexError):
        e[5]
    with pytest.raises(IndexError):
        e[0, 0, 0]


def test_large_term_arrays_outlive_their_maker(model):
    """Term arrays of several megabytes (their own storage) stay whole in
    the results made from them after the expression they came from is
    gone: an advanced selection's copy, a sum, a product, an in-place sum."""
    rng = np.random.default_rng(5)
    X, Y = rng.integers(-9, 10, (700, 800)).astype(float), rng.integers(-9, 10, 800).astype(float)
    x = model.addMVar(X.shape, lb=X, ub=X)
    y = model.addMVar(Y.shape, lb=Y, ub=Y)
    e = x - y[None, :]
    picked = e[[699, 0]]
    summed = e.sum(axis=0)
    scaled = 2.0 * e - 1.0
    grown = x + 0.0
    grown += e
    del e
    gc.collect()
    model.optimize()
    D = X - Y[None, :]
    assert np.array_equal(picked.getValue(), D[[699, 0]])
    assert np.array_equal(summed.getValue(), D.sum(axis=0))
    assert np.array_equal(scaled.getValue(), 2.0 * D - 1.0)
    assert np.array_equal(grown.getValue(), X + D)
    last = picked._learr[0, 799]
    assert terms_of(last) == (0.0, [(x[699, 799].item(), 1.0), (y[799].item(), -1.0)])


def test_selections_make_no_object_per_element(model):
    x = model.addMVar((200, 100), name="x")
    y = model.addMVar(100, name="y")
    model.update()
    e = x - y[None, :]
    gc.collect()
    for build in (lambda: e[10:150], lambda: e[:, 3], lambda: e[[1, 5, 7]] - 1, lambda: e[::2].sum(axis=0),
                  lambda: e[50:] <= 0):
        build()
        blocks = sys.getallocatedblocks()
        kept = build()
        assert sys.getallocatedblocks() - blocks < 200, build
        del kept
    # the rows of a selection go to the model as those of its object array
    fast = model.addConstr(e[::3, 1:4] >= -1, name="f")
    slow = e[::3, 1:4].copy()
    slow._learr
    slow = model.addConstr(slow >= -1, name="s")
    model.update()
    for a, b in zip(np.ravel(fast.tolist()), np.ravel(slow.tolist())):
        assert terms_of(model.getRow(a)) == terms_of(model.getRow(b)) and a.RHS == b.RHS


def constr_model(mode):
    env = rz.Env(params={"OutputFlag": 0, "UpdateMode": mode})
    m = rz.Model(env=env)
    x = m.addMVar((3, 4), name="x")
    y = m.addMVar(4, name="y")
    m.update()
    return env, m, x, y


FIRST_READS = {
    "array": lambda m, mc: mc._constrarr,
    "dict": lambda m, mc: vars(mc),
    "item": lambda m, mc: mc[1, 2],
    "tolist": lambda m, mc: mc.tolist(),
    "copy": lambda m, mc: copy.copy(mc),
    "getConstrs": lambda m, mc: m.getConstrs(),
    "by name": lambda m, mc: m.getConstrByName("c[1,2]"),
    "registry": lambda m, mc: m._Model__constrs,
    "model dict": lambda m, mc: vars(m),
}


@pytest.mark.parametrize("mode", [0, 1])
@pytest.mark.parametrize("first", list(FIRST_READS))
def test_row_handles_made_when_first_read(mode, first):
    """addConstr of an element-wise expression returns its MConstr at once;
    whichever side is read first (the MConstr or the model's registry), the
    handles are made once and are the same objects on both sides, with the
    positions and marks the row-by-row path gives."""
    env, m, x, y = constr_model(mode)
    with env, m:
        lead = m.addConstr(x[0, 0] >= 0)  # a row before the block
        mc = m.addConstr(x - y[None, :] <= 1, name="c")
        tail = m.addConstr(x[2, 3] <= 5)  # and one after it
        assert (mc.shape, mc.size, mc.ndim) == ((3, 4), 12, 2)
        FIRST_READS[first](m, mc)
        assert repr(mc) == "<MConstr (3, 4) *awaiting model update*>"
        want = np.arange(1, 13).reshape(3, 4) if mode == 1 else np.full((3, 4), -1)
        assert (mc._idxarr() == want).all()
        m.update()
        assert repr(mc) == "<MConstr (3, 4)>"
        assert (mc._idxarr() == np.arange(1, 13).reshape(3, 4)).all()
        constrs = m.getConstrs()
        assert len(constrs) == m.NumConstrs == 14
        assert constrs[0] is lead.item() and constrs[13] is tail.item()
        for k, c in enumerate(mc.tolist()[0] + mc.tolist()[1] + mc.tolist()[2]):
            assert constrs[1 + k] is c
        assert m.getConstrByName("c[1,2]") is mc[1, 2].item()
        assert (mc.RHS == 1).all() and m.getRow(mc[2, 1].item()).size() == 2


@pytest.mark.parametrize("mode", [0, 1])
def test_rows_not_yet_read_through_removal_and_dispose(mode):
    """Rows whose handles were never read keep their places through an
    update that removes an earlier row, and lose their model on dispose, as
    handles made at once would."""
    env, m, x, y = constr_model(mode)
    with env:
        lead = m.addConstr(x[0, 0] >= 0)
        m.update()
        a = m.addConstr(x - y[None, :] <= 0)
        b = m.addConstr(x.sum(axis=0) == y)
        m.remove(lead)
        m.update()
        assert (a._idxarr() == np.arange(12).reshape(3, 4)).all()
        assert (b._idxarr() == np.arange(12, 16)).all()
        row = m.getRow(b[3].item())
        assert row.size() == 4 and m.NumConstrs == 16
        c = m.addConstr(2 * x - y[None, :] >= -1)
        m.dispose()
        for mc in (a, c):
            assert (mc._idxarr() == -1).all()
            assert mc[0, 0].item()._cmodel is None


# The two kinds of element-wise constraints added in bulk: the expression
# of a block (from x and c), the model's count and its handles in order.
BULK_KINDS = {
    "linear": (lambda x, c: x - c, lambda m: m.NumConstrs,
               lambda m: [h.ConstrName for h in m.getConstrs()]),
    "quadratic": (lambda x, c: x * x - c, lambda m: m.NumQConstrs,
                  lambda m: [h.QCName for h in m.getQConstrs()]),
}


# 10000 rows: the refused row in a later part of a block handed over in
# several parts.
@pytest.mark.parametrize("n", [3, 10000])
@pytest.mark.parametrize("kind", list(BULK_KINDS))
def test_refused_row_keeps_the_rows_before_it(model, kind, n):
    """A row the library refuses: the rows before it stay in the model with
    their handles, the refusal is raised, as element by element."""
    make, count, names = BULK_KINDS[kind]
    x = model.addMVar(n, name="x")
    model.update()
    c = np.zeros(n)
    c[n - 2] = -np.inf
    with pytest.raises(rz.QuelixError, match="constraint 'r\\[%d\\]'" % (n - 2)) as err:
        model.addConstr(make(x, c) <= 0, name="r")
    assert err.value.errno == rz.QLX.ERROR_INVALID_ARGUMENT
    model.update()
    assert count(model) == n - 2 and names(model) == ["r[%d]" % i for i in range(n - 2)]


class ElementByElement(rz.Model):
    """A model whose own addLConstr takes the full form element by element."""

    def addLConstr(self, lhs, sense=None, rhs=None, name=""):
        return super().addLConstr(lhs, sense, rhs, name)


# Element-wise rows of 10000 elements, handed to the library in several
# parts: sorted or not, with repeated variables, zero coefficients and
# rows without terms.
CHUNKED_ROWS = {
    "linking": lambda x, y: x - y[None, :] <= 0,
    "reversed": lambda x, y: 2 * x - x[:, ::-1] >= np.arange(5000.0)[None, :],
    "repeats": lambda x, y: x + x - 3 * y[None, :] == 1,
    "zeros": lambda x, y: 0 * x + y[None, :] <= 4,
    # two terms a row, in half the rows the same variable twice, whose
    # coefficients are too large alone and not once summed
    "pairs": lambda x, y: BIG * x - (BIG - 1) * x[:, np.minimum(np.arange(5000), 2500)] <= 1,
}
BIG = np.where(np.arange(5000) <= 2500, 1e15, 3.0)


@pytest.mark.parametrize("name", [None, "c"])
@pytest.mark.parametrize("case", list(CHUNKED_ROWS))
def test_rows_in_parts_read_as_element_by_element(case, name):
    """The same rows, order, sides, names and handles as the element-by-
    element route."""
    got = []
    for cls in (rz.Model, ElementByElement):
        with rz.Env(params={"OutputFlag": 0}) as env, cls(env=env) as m:
            x = m.addMVar((2, 5000), name="x")
            y = m.addMVar(5000, name="y")
            m.update()
            lead = m.addConstr(x[0, 0] >= 0)
            mc = m.addConstr(CHUNKED_ROWS[case](x, y), name=name)
            m.update()
            constrs = m.getConstrs()
            assert constrs[0] is lead.item() and constrs[1:] == mc.tolist()[0] + mc.tolist()[1]
            A = m.getA().tocsr()
            A.sort_indices()
            got.append((A.indptr, A.indices, A.data, m.getAttr("RHS", constrs), m.getAttr("Sense", constrs),
                        m.getAttr("ConstrName", constrs), mc.shape))
    for have, want in zip(*got):
        assert have == want if isinstance(have, (list, tuple)) else np.array_equal(have, want)


@pytest.mark.parametrize("mode", [0, 1])
def test_large_blocks_through_removal_and_update(mode):
    """Blocks large enough for the model's arrays to grow several times
    (the term pool past the size where it is grown by remapping), some of
    their rows removed, read back after the update as the rows that remain,
    in order, with their handles and names. Few rows are removed: each
    removal is a call of its own, and builds with the store's checks check
    the whole store after every call."""
    shape = (40, 500)
    with rz.Env(params={"OutputFlag": 0, "UpdateMode": mode}) as env, rz.Model(env=env) as m:
        x = m.addMVar(shape, name="x")
        y = m.addMVar(shape[1], name="y")
        m.update()
        blocks = [m.addConstr(x - k * y[None, :] <= k, name="b%d" % k) for k in range(1, 5)]
        lead = blocks[0].tolist()  # one block's handles read before the update
        m.update()
        m.remove(blocks[1][::8, ::10])
        m.remove(blocks[2][::3, ::25])
        m.update()
        kept = [np.ones(shape, bool) for _ in blocks]
        kept[1][::8, ::10] = False
        kept[2][::3, ::25] = False
        constrs = m.getConstrs()
        want = [c for b, k in zip(blocks, kept) for c in np.asarray(b.tolist(), dtype=object)[k]]
        assert len(constrs) == m.NumConstrs == len(want) and all(a is b for a, b in zip(constrs, want))
        assert constrs[:3] == lead[0][:3]
        A = m.getA().tocsr()
        A.sort_indices()
        nx = x.size
        for r in (0, shape[0] * shape[1] - 1, len(constrs) // 2, len(constrs) - 1):
            c = constrs[r]
            i, j = (int(v) for v in c.ConstrName[3:-1].split(","))
            k = int(c.ConstrName[1])
            cols = A.indices[A.indptr[r]:A.indptr[r + 1]]
            assert cols.tolist() == [i * shape[1] + j, nx + j]
            assert A.data[A.indptr[r]:A.indptr[r + 1]].tolist() == [1.0, -float(k)]
            assert c.RHS == k and c.index == r
        assert A.nnz == 2 * len(constrs)


@pytest.mark.parametrize("kind", list(BULK_KINDS))
def test_adding_rows_makes_no_object_per_row(model, kind):
    make = BULK_KINDS[kind][0]
    x = model.addMVar((200, 100), name="x")
    y = model.addMVar(100, name="y")
    model.update()
    model.addConstr(make(x, y[None, :]) <= 0)
    gc.collect()
    tc = make(x, y[None, :]) <= 0
    blocks = sys.getallocatedblocks()
    mc = model.addConstr(tc)
    assert sys.getallocatedblocks() - blocks < 200
    blocks = sys.getallocatedblocks()
    mc[5, 5]
    assert sys.getallocatedblocks() - blocks > 19000  # a handle per row (20000), on the first read


# 5000: blocks large enough that their handles' positions are kept.
@pytest.mark.parametrize("n", [2, 1500, 5000])
def test_constraint_with_a_foreign_variable_adds_nothing(model, n):
    x = model.addMVar((2, n), name="x")
    with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as other:
        v = other.addMVar((1, n), name="v")
        other.update()
        model.update()
        before = model.NumConstrs
        for e in (x - v, v + 0 * x, 2.0 * v.sum(axis=0) - x.sum(axis=0)):
            with pytest.raises(rz.QuelixError, match="Variable not in model"):
                model.addConstr(e <= 0)
        model.update()
        assert model.NumConstrs == before


def test_solves_like_scalars(model):
    """A small transport model in element-wise style against its scalar
    writing: the same optimum."""
    rng = np.random.default_rng(5)
    cost = rng.integers(1, 9, size=(3, 4)).astype(float)
    supply, demand = np.array([5.0, 6.0, 7.0]), np.array([3.0, 4.0, 5.0, 4.0])
    x = model.addMVar((3, 4), name="x")
    model.addConstr(x.sum(axis=1) <= supply)
    model.addConstr(x.sum(axis=0) >= demand)
    model.setObjective((cost * x).sum())
    model.optimize()
    with rz.Model(env=None) as s:
        s.Params.OutputFlag = 0
        v = {(i, j): s.addVar() for i in range(3) for j in range(4)}
        for i in range(3):
            s.addConstr(rz.quicksum(v[i, j] for j in range(4)) <= supply[i])
        for j in range(4):
            s.addConstr(rz.quicksum(v[i, j] for i in range(3)) >= demand[j])
        s.setObjective(rz.quicksum(cost[i, j] * v[i, j] for i in range(3) for j in range(4)))
        s.optimize()
        assert model.Status == rz.QLX.OPTIMAL and s.Status == rz.QLX.OPTIMAL
        assert model.ObjVal == pytest.approx(s.ObjVal)


@pytest.mark.parametrize("A", [
    np.array([0.0, 2.5, -0.0, 1.0]),
    np.array([[1, 0, 3, 0], [0, 0, 0, 0], [0, -2, 0, 7]]),
    np.array([[True, False, True, True]]),
    np.array([[0.5, 0.0, 0.0, 0.25]], dtype=np.float32),
    np.arange(8.0).reshape(2, 4)[:, ::-1],
], ids=["vector", "int-rows", "bool", "float32", "strided"])
def test_dense_products_hold_scipys_matrix(model, A):
    sparse = pytest.importorskip("scipy.sparse")
    x = model.addMVar(4, name="x")
    model.update()
    for e, want in ((A @ x, sparse.csr_matrix(A, dtype=float)),
                    (x @ A.T, sparse.csr_matrix(A.T.T, dtype=float)) if A.ndim == 2 else (None, None)):
        if e is None:
            continue
        (M, xv), = e._matmulparts
        assert M.format == "csr" and M.shape == want.shape and M.dtype == np.float64
        assert M.has_sorted_indices
        for field in ("data", "indices", "indptr"):
            assert np.array_equal(getattr(M, field), getattr(want, field))


def quad_terms_of(qe):
    lin = qe.getLinExpr()
    return ([(qe.getVar1(i), qe.getVar2(i), qe.getCoeff(i)) for i in range(qe.size())],
            terms_of(lin))


def same_quad_elements(expr, ref):
    """expr (an MQuadExpr) against ref (an object array of QuadExpr)."""
    got_arr = expr._qearr
    assert got_arr.shape == ref.shape == expr.shape
    lin = expr._ndle
    lin_arr = (lin._to_full() if lin._is_compact else lin)._learr
    for got, glin, want in zip(got_arr.reshape(-1), lin_arr.reshape(-1), ref.reshape(-1)):
        gq, _ = quad_terms_of(got)
        wq, wl = quad_terms_of(want)
        assert len(gq) == len(wq)
        for (a1, a2, ac), (b1, b2, bc) in zip(gq, wq):
            assert a1 is b1 and a2 is b2 and ac == bc
        assert terms_of(glin)[0] == wl[0]
        assert [(v, c) for v, c in terms_of(glin)[1]] == wl[1]


def held_as_terms(e, field="_qearr"):
    return type(object.__getattribute__(e, "__dict__")[field]).__name__ == "_TermArrays"


def reads_as_objects(e, threshold=4, edgeitems=1):
    """getValue() and the summarised print of e (an MLinExpr or MQuadExpr)
    while it holds term arrays against both once its elements (and an
    MQuadExpr's linear part's) are objects: the same values bit for bit and
    the same text, character for character; neither read makes the
    elements."""
    quad = isinstance(e, rz.MQuadExpr)
    held = held_as_terms(e, "_qearr" if quad else "_learr")
    with np.printoptions(threshold=threshold, edgeitems=edgeitems):
        text, value = repr(e), e.getValue()
    assert held_as_terms(e, "_qearr" if quad else "_learr") == held or e.size <= threshold
    if quad:
        e._qearr
        lin = e._ndle
        if not lin._is_compact:
            lin._learr
    else:
        e._learr
    with np.printoptions(threshold=threshold, edgeitems=edgeitems):
        assert repr(e) == text and str(e) == text
        assert np.array_equal(e.getValue(), value)
    return held


def matmul_operands(rng, q):
    """Matrix products of q (one or two dimensions) with numeric operands
    of each kind, from either side: small integers with zeros, numbers all
    negative (the products' constants -0.0), a float vector."""
    if q.ndim not in (1, 2):
        return []
    n, m = q.shape[-1], q.shape[0]
    out = [lambda e: e @ rng_array, lambda e: rng_vector @ e if q.ndim == 1 else rng_left @ e,
           lambda e: e @ -np.abs(rng_vector) - 0.5]
    rng_array = rng.integers(-2, 3, size=(n, 2))
    rng_vector = rng.integers(-3, 3, size=n if q.ndim == 1 else m) / 2.0
    rng_left = rng.integers(-1, 2, size=(3, m)).astype(bool).astype(float) * -1.5
    negative = -np.abs(rng.integers(1, 4, size=n)) - 0.25
    if q.ndim == 2:
        out[2] = lambda e: e @ negative
    return out


def same_products(got, want):
    """Two MLinExpr or MQuadExpr equal element by element (terms,
    coefficients, constants to the sign of a zero) and in print."""
    assert repr(got) == repr(want)
    quad = isinstance(got, rz.MQuadExpr)
    assert got._is_compact == want._is_compact
    if got._is_compact:
        got, want = got._to_full(), want._to_full()
    ga, wa = (np.asarray(got._qearr), np.asarray(want._qearr)) if quad else (got._learr, want._learr)
    assert ga.shape == wa.shape
    for g, w in zip(ga.reshape(-1), wa.reshape(-1)):
        (gq, (gc, gl)), (wq, (wc, wl)) = (quad_terms_of(g), quad_terms_of(w)) if quad else (([], terms_of(g)), ([], terms_of(w)))
        assert [(a, b) for a, b, _ in gq] == [(a, b) for a, b, _ in wq]
        assert [c for *_, c in gq] == [c for *_, c in wq]
        assert [v for v, _ in gl] == [v for v, _ in wl] and [c for _, c in gl] == [c for _, c in wl]
        assert gc == wc and np.signbit(gc) == np.signbit(wc)


@pytest.mark.parametrize("quad", [False, True])
def test_products_of_long_elements(model, quad):
    """Elements of 100 terms, so that the sums of a matrix product link
    their partial sums (their constants then added in another order)."""
    a = model.addMVar((4, 3, 100), name="a")
    model.update()
    c = np.random.default_rng(5).integers(1, 9, size=(4, 3, 100)) / 7.0
    dense = np.array([[0.1, -0.3], [-0.7, -1.1], [1.3, -0.5]])

    def make():
        if quad:
            return ((a * a) * c).sum(axis=2)
        return (c * a).sum(axis=2) + np.random.default_rng(6).random((4, 3)) * 1e3
    for product in (lambda e: e @ dense[:, 0], lambda e: e @ dense, lambda e: e.sum(axis=0) @ dense,
                    lambda e: np.array([-1.1, 0.37, 2.9, -0.13]) @ e, lambda e: -np.ones(4) @ e, lambda e: -np.ones((2, 4)) @ e):
        e = make()
        got = product(e)
        assert held_as_terms(e, "_qearr" if quad else "_learr")
        twin = make()
        twin._qearr if quad else twin._learr
        same_products(got, product(twin))


def products_of(a, b):
    """The object-array model of a * b for two MVars: Var * Var per element."""
    a_objs = np.array(a.tolist(), dtype=object).reshape(a.shape)
    b_objs = np.array(b.tolist(), dtype=object).reshape(b.shape)
    return np.vectorize(lambda u, v: u * v, otypes=[object])(a_objs, b_objs)


def test_elementwise_products_and_their_sums(model):
    x = model.addMVar((3, 4), name="x")
    y = model.addMVar((3, 4), name="y")
    r = model.addMVar(4, name="r")
    z = model.addMVar((2, 3, 4), name="z")
    model.update()
    cases = [(x * y, products_of(x, y)), (x ** 2, products_of(x, x)), (x * r, products_of(x, r)),
             (r[None, :] * x, products_of(r[None, :], x)), (z * x, products_of(z, x)),
             (x.T * x.T, products_of(x.T, x.T))]
    for e, ref in cases:
        assert not e._is_compact
        same_quad_elements(e, ref)
        for axis in [None] + list(range(-ref.ndim, ref.ndim)):
            summed = e.sum(axis=axis)
            want = object_sum(ref, axis, rz.QuadExpr)
            assert not summed._is_compact and summed.shape == want.shape
            same_quad_elements(summed, want)


def test_random_quadratic_sums(model):
    """Sums of element-wise products, with broadcasting and sums over axes,
    against the object arrays' sums."""
    rng = np.random.default_rng(41)
    x = model.addMVar((3, 4), name="x")
    y = model.addMVar((3, 4), name="y")
    r = model.addMVar(4, name="r")
    model.update()
    factors = [x, y, r, r[None, :], x.T.T]

    def product():
        a, b = factors[rng.integers(len(factors))], factors[rng.integers(len(factors))]
        return a * b, products_of(a, b)

    checked = 0
    for _ in range(60):
        e, ref = product()
        for _ in range(int(rng.integers(1, 4))):
            kind = rng.integers(4)
            if kind == 0:
                c = float(rng.integers(-6, 7)) / 2
                e, ref = e + c, ref + c
            elif kind == 1 and ref.shape == (3, 4):
                e, ref = e - x, ref - objects_of(x)
            else:
                f, fref = product()
                e, ref = e + f, ref + fref
        if rng.random() < 0.4 and ref.ndim:
            axis = None if rng.random() < 0.3 else int(rng.integers(-ref.ndim, ref.ndim))
            e, ref = e.sum(axis=axis), object_sum(ref, axis, rz.QuadExpr)
        same_quad_elements(e, np.asarray(ref, dtype=object))
        checked += 1
    assert checked == 60


def test_products_made_on_read_and_used_by_the_model(model):
    x = model.addMVar((3, 4), lb=-2, ub=3, name="x")
    model.update()
    q = x * x
    assert set(vars(q)) == {"_qearr", "_quadparts", "_ndle"}
    assert vars(q)["_qearr"].shape == (3, 4)
    # a quadratic objective from an element-wise sum, against its scalar writing
    target = np.arange(12.0).reshape(3, 4) / 4
    model.setObjective((x * x).sum() - (2 * target * x).sum())
    model.optimize()
    assert model.Status == rz.QLX.OPTIMAL
    assert np.allclose(x.X, np.clip(target, -2, 3), atol=1e-5)
    # quadratic constraints element by element, each with its own row
    c = model.addConstr(x * x <= 4)
    model.update()
    assert c.shape == (3, 4) and model.NumQConstrs == 12


def test_products_make_no_object_per_element(model):
    x = model.addMVar((200, 100), name="x")
    y = model.addMVar((200, 100), name="y")
    model.update()
    gc.collect()
    for build in (lambda: x * y, lambda: (x * x).sum(), lambda: (x ** 2).sum(axis=0)):
        build()
        blocks = sys.getallocatedblocks()
        kept = build()
        assert sys.getallocatedblocks() - blocks < 200, build
        del kept
    # sums of products: a few operands more, still nothing per element (20000)
    for build in (lambda: x * x + x * y, lambda: (x * y + y[0][None, :] * x).sum(axis=1)):
        build()
        blocks = sys.getallocatedblocks()
        kept = build()
        assert sys.getallocatedblocks() - blocks < 1000, build
        del kept


def test_quadratic_constraints_from_term_arrays_match_the_object_path(model):
    """Quadratic rows read from term arrays against the rows the object
    arrays give: terms, sides, senses and names, element by element; a
    variable of another model refused before anything is added."""
    rng = np.random.default_rng(43)
    x = model.addMVar((3, 4), name="x")
    y = model.addMVar(4, name="y")
    model.update()
    makers = [lambda: x * x, lambda: x * y[None, :] + (x * x), lambda: x * x - x + 3.5,
              lambda: y[None, :] * x + (x * x) + 2 * x - y[None, :] - 1, lambda: (x * x).sum(axis=0) + y,
              lambda: (x * y[None, :]).sum(axis=1) - 4]
    for i, make in enumerate(makers):
        side = float(rng.integers(1, 5))
        fast_expr = make()
        fast = model.addConstr(fast_expr <= side, name="f%d" % i)
        # taken from the arrays: the expression's objects were never made
        held = object.__getattribute__(fast_expr, "__dict__")["_qearr"]
        assert type(held).__name__ == "_TermArrays"
        slow_expr = make()
        slow_expr._qearr  # the object arrays: the element-by-element path
        slow_expr._ndle._learr
        slow = model.addConstr(slow_expr <= side, name="s%d" % i)
        model.update()
        assert fast.shape == slow.shape
        for a, b in zip(np.ravel(fast.tolist()), np.ravel(slow.tolist())):
            ra, rb = model.getQCRow(a), model.getQCRow(b)
            assert quad_terms_of(ra) == quad_terms_of(rb)
            assert a.QCSense == b.QCSense and a.QCRHS == b.QCRHS and a.QCName == "f" + b.QCName[1:]
    with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as other:
        v = other.addMVar(4, name="v")
        other.update()
        before = model.NumQConstrs
        with pytest.raises(rz.QuelixError, match="Variable not in model"):
            model.addConstr(x * x + v[None, :] <= 0)
        model.update()
        assert model.NumQConstrs == before


def test_compact_switched_to_full(model):
    y = model.addMVar(4, name="y")
    model.update()
    ys = y.tolist()
    e = 2 * y + 1
    assert e._is_compact
    full = e._to_full()
    assert e._is_compact and not full._is_compact
    s = e.sum()  # the sum switches e itself to the full form
    assert not e._is_compact
    for le, v in zip(e._learr, ys):
        assert terms_of(le) == (1.0, [(v, 2.0)])
    for le, v in zip(full._learr, ys):
        assert terms_of(le) == (1.0, [(v, 2.0)])
    assert terms_of(s.item()) == (4.0, [(v, 2.0) for v in ys])


# --- quadratic element-wise expressions -------------------------------------------------------


def test_random_quadratic_trees_agree_with_object_arrays(model):
    """Trees of element-wise products (broadcast shapes, selections of the
    variables) combined by +, -, scaling by numbers and numeric arrays,
    negation, division by numbers, sums over axes, sums with linear
    expressions and selections, against the same work on object arrays of
    scalar QuadExpr and LinExpr, element by element and term by term."""
    rng = np.random.default_rng(71)
    x = model.addMVar((2, 3), name="x")
    y = model.addMVar(3, name="y")
    w = model.addMVar((2, 1), name="w")
    z = model.addMVar((4, 2, 3), name="z")
    for v in (x, y, w, z):
        v.lb = v.ub = rng.integers(-6, 7, size=v.shape) / 4.0
    model.optimize()
    factors = [(x, None), (y, None), (w, None), (x[:, ::-1], None), (z, None), (y[None, :], None),
               (z[2], None), (x.T.T, None)]

    def product():
        while True:
            a, b = factors[rng.integers(len(factors))][0], factors[rng.integers(len(factors))][0]
            try:
                np.broadcast_shapes(a.shape, b.shape)
            except ValueError:
                continue
            return a * b, products_of(a, b)

    def linear():
        v = [x, y, w, z[1]][rng.integers(4)]
        if rng.random() < 0.5:
            return v, objects_of(v)
        c = float(rng.integers(-3, 4))
        return 2.0 * v - c, 2.0 * objects_of(v) - c

    def constant():
        kind = rng.integers(4)
        shape = [(), (3,), (2, 3), (2, 1), (4, 1, 1)][rng.integers(5)]
        if kind == 0:
            return float(rng.integers(-6, 7)) / 2
        if kind == 1:
            return int(rng.integers(-3, 4))
        if kind == 2:
            return rng.integers(-3, 4, size=shape)
        return rng.integers(-8, 9, size=shape) / 4.0

    def fits(a, b):
        try:
            np.broadcast_shapes(np.shape(a), np.shape(b))
            return True
        except ValueError:
            return False

    def tree(depth):
        if depth == 0 or rng.random() < 0.2:
            return product()
        q, rq = tree(depth - 1)
        op = rng.integers(9)
        if op in (0, 1):
            p, rp = tree(depth - 1)
            if not fits(rq, rp):
                return q, rq
            return (q + p, rq + rp) if op == 0 else (q - p, rq - rp)
        if op in (2, 3):
            c = constant()
            if not fits(rq, c):
                return q, rq
            if op == 2:
                return (q + c, rq + c) if rng.random() < 0.5 else (c - q, c - rq)
            return (q * c, rq * c) if rng.random() < 0.5 else (c * q, c * rq)
        if op == 4:
            return -q, -rq
        if op == 5:
            d = float(rng.choice([2.0, -4.0, 0.5]))
            return q / d, rq / d
        if op == 6 and np.ndim(rq) > 0:
            axis = None if rng.random() < 0.3 else int(rng.integers(-np.ndim(rq), np.ndim(rq)))
            return q.sum(axis=axis), object_sum(rq, axis, rz.QuadExpr)
        if op == 7:
            e, re_ = linear()
            if not fits(rq, re_):
                return q, rq
            # a linear expression on the left: the matrix sum puts the
            # quadratic side's linear terms first
            return (q + e, rq + re_) if rng.random() < 0.5 else (e - q, -rq + re_)
        if op == 8 and np.ndim(rq) > 0:
            index = random_index(rng, np.shape(rq))
            sub = selected(rq, index)
            if sub.size == 0:  # sums of nothing are refused: kept out of the trees
                return q, rq
            return q[index], sub
        return q, rq

    checked = held = 0
    for _ in range(300):
        q, ref = tree(4)
        ref = np.asarray(ref, dtype=object)
        assert not q._is_compact or ref.size <= 1
        if q._is_compact:
            continue
        products = matmul_operands(rng, q)
        if products:
            by_terms = [(p(q), p) for p in products]
        held += reads_as_objects(q)
        if products:
            for got, p in by_terms:
                same_products(got, p(q))
        same_quad_elements(q, ref)
        checked += 1
    assert checked > 200 and held > 100


def test_quadratic_arithmetic_keeps_term_arrays_until_read(model):
    x = model.addMVar((3, 4), name="x")
    y = model.addMVar((3, 4), name="y")
    model.update()
    c = np.arange(4.0)
    q = x * y
    results = [-q, 2 * q - x * x, q / 4, q * c, c[None, :] * q, q + np.ones((2, 3, 4)), q - x, 1 - q,
               q.copy(), (q * c).sum(axis=0), q + (2 * x - 1), q[1:, ::2], q[[0, 2]], -q[1]]
    for r in results:
        assert type(object.__getattribute__(r, "__dict__")["_qearr"]).__name__ == "_TermArrays"
    # in place: the term arrays replaced, the object paths' values
    r = x * y
    r *= -2.0
    r += x * x
    r += 3.0
    assert type(object.__getattribute__(r, "__dict__")["_qearr"]).__name__ == "_TermArrays"
    same_quad_elements(r, -2.0 * products_of(x, y) + products_of(x, x) + 3.0)
    # a copy is not changed by in-place work on its original, nor the other way
    a = x * y
    b = a.copy()
    a *= 3.0
    b += x * x
    same_quad_elements(a, 3.0 * products_of(x, y))
    same_quad_elements(b, products_of(x, y) + products_of(x, x))
    # refusals as on the object path
    with pytest.raises(rz.QuelixError, match="Nan"):
        q * np.nan
    with pytest.raises(ValueError):
        q + np.ones((2, 4))
    with pytest.raises(ValueError):
        q * np.ones((5,))
    with pytest.raises(ValueError):
        r = x * y
        r += (x * y)[None] * np.ones((2, 1, 1))


def test_quadratic_views_share_their_elements(model):
    """A basic selection of a quadratic expression held as term arrays shares
    its elements with it, whichever is read or changed in place first; an
    advanced selection is a copy of its own."""
    x = model.addMVar((3, 4), name="x")
    y = model.addMVar((3, 4), name="y")
    model.update()
    cases = {
        "parent scaled": lambda e, v: e.__imul__(2.0),
        "view scaled": lambda e, v: v.__imul__(2.0),
        "view summed": lambda e, v: v.__iadd__(x[1:, 2] * x[1:, 2]),
        "parent read first": lambda e, v: (e._qearr, v.__imul__(2.0)),
        "view read first": lambda e, v: (v._qearr, e.__imul__(2.0)),
    }
    for name, act in cases.items():
        e = x * y
        v = e[1:, 2]  # the elements (1, 2) and (2, 2)
        copied = e[[1, 1]]
        act(e, v)
        assert v._qearr[0] is e._qearr[1, 2] and v._qearr[1] is e._qearr[2, 2], name
        assert e._qearr[1, 2].getCoeff(0) == 2.0 or name == "view summed", name
        assert copied._qearr[0, 2] is not e._qearr[1, 2]
        assert copied._qearr[0, 2].getCoeff(0) == 1.0, name
    e = x * y
    vv = e[1:][1]
    vv *= 3.0
    assert e._qearr[2, 3].getCoeff(0) == 3.0 and vv._qearr[3] is e._qearr[2, 3]
    with pytest.raises(IndexError):
        e[5]


def test_quadratic_arithmetic_makes_no_object_per_element(model):
    x = model.addMVar((200, 100), name="x")
    y = model.addMVar((200, 100), name="y")
    model.update()
    q, q2 = x * y, x * x
    c = np.arange(100.0)
    gc.collect()
    for build in (lambda: -q, lambda: 2 * q - q2, lambda: q * c, lambda: q / 3 + 1, lambda: q - x,
                  lambda: (q + 2 * x).sum(axis=0), lambda: q.copy(), lambda: x * y <= 1,
                  lambda: x ** 2 + y >= c, lambda: q[10:150, ::2], lambda: q[[1, 5, 7]] - 1):
        build()
        blocks = sys.getallocatedblocks()
        kept = build()
        assert sys.getallocatedblocks() - blocks < 300, build
        del kept


@pytest.mark.filterwarnings("ignore:Chained matrix multiplications")
def test_values_and_prints_make_no_object_per_element(model):
    x = model.addMVar((200, 100), lb=1.5, ub=1.5, name="x")
    y = model.addMVar((200, 100), lb=-2.0, ub=-2.0, name="y")
    model.optimize()
    q, lin = x * y + 2 * x, 2 * x - 1
    want = {"quadratic": np.full((200, 100), -3.0 + 3.0), "linear": np.full((200, 100), 2.0)}
    assert np.array_equal(q.getValue(), want["quadratic"]) and np.array_equal(lin.getValue(), want["linear"])
    gc.collect()
    for read in (q.getValue, lambda: repr(q), lambda: str(q), lin.getValue, lambda: repr(lin), lambda: str(lin),
                 (x * y).sum(axis=0).getValue):
        read()
        blocks = sys.getallocatedblocks()
        kept = read()
        assert sys.getallocatedblocks() - blocks < 300, read
        del kept
    # a matrix product makes its 200 result elements, none for q's 20000
    c = np.arange(100.0)
    product = q @ c
    blocks = sys.getallocatedblocks()
    product = q @ c
    assert sys.getallocatedblocks() - blocks < 2000
    assert held_as_terms(q) and held_as_terms(lin, "_learr")
    assert np.array_equal(product.getValue(), (x * y).getValue() @ c + (2 * x).getValue() @ c)


@pytest.mark.parametrize("case", ["no solution", "removed variable"])
def test_values_refused_as_on_the_object_path(model, case):
    """A value the term arrays cannot read is read from the element objects,
    which raise what they raise."""
    x = model.addMVar((2, 3), lb=1.0, ub=1.0, name="x")
    y = model.addMVar((2, 3), lb=2.0, ub=2.0, name="y")
    model.update()
    if case == "removed variable":
        model.remove(x[0, 1].item())
        model.update()
        model.optimize()
    errors = []
    for make in (lambda: x * y, lambda: 3 * x - 1):
        for materialise in (False, True):
            e = make()
            if materialise:
                e.__dict__
            with pytest.raises(Exception) as info:
                e.getValue()
            errors.append((type(info.value), str(info.value), getattr(info.value, "errno", None)))
    assert errors[0] == errors[1] and errors[2] == errors[3], errors
    assert ("removed" in errors[0][1]) == (case == "removed variable")


QUAD_FIRST_READS = {
    "array": lambda m, mc: mc._qconstrarr,
    "dict": lambda m, mc: vars(mc),
    "item": lambda m, mc: mc[1, 2],
    "tolist": lambda m, mc: mc.tolist(),
    "dir": lambda m, mc: dir(mc),
    "copy": lambda m, mc: copy.copy(mc),
    "getQConstrs": lambda m, mc: m.getQConstrs(),
    "registry": lambda m, mc: m._Model__qconstrs,
    "model dict": lambda m, mc: vars(m),
    "update": lambda m, mc: m.update(),
}


@pytest.mark.parametrize("first", list(QUAD_FIRST_READS))
def test_quadratic_handles_made_when_first_read(first):
    """addConstr of an element-wise quadratic expression adds its
    constraints in one call and returns its MQConstr at once; whichever side
    is read first, the handles are made once and are the same objects on
    both sides, numbered by the update as the element-by-element path
    numbers them."""
    env, m, x, y = constr_model(0)
    with env, m:
        lead = m.addConstr(x[0, 0] * x[0, 0] <= 4)
        mc = m.addConstr(x * y[None, :] + x <= 1, name="q")
        tail = m.addConstr(x[2, 3] * y[1] >= -5)
        assert (mc.shape, mc.size, mc.ndim) == ((3, 4), 12, 2)
        QUAD_FIRST_READS[first](m, mc)
        m.update()
        assert (mc._idxarr() == np.arange(1, 13).reshape(3, 4)).all()
        qcs = m.getQConstrs()
        assert len(qcs) == m.NumQConstrs == 14
        assert qcs[0] is lead.item() and qcs[13] is tail.item()
        for k, c in enumerate(np.ravel(mc.tolist())):
            assert qcs[1 + k] is c
        assert list(mc.QCName.ravel()) == ["q[%d,%d]" % (i, j) for i in range(3) for j in range(4)]
        assert (mc.QCRHS == 1).all() and m.getQCRow(mc[2, 1].item()).size() == 1


def test_quadratic_handles_not_yet_read_through_removal_and_dispose():
    env, m, x, y = constr_model(0)
    with env:
        lead = m.addConstr(x[0, 0] * x[0, 1] <= 4)
        m.update()
        a = m.addConstr(x * x <= 1)
        b = m.addConstr((x * x).sum(axis=0) <= y)
        m.remove(lead)
        m.update()
        assert (a._idxarr() == np.arange(12).reshape(3, 4)).all()
        assert (b._idxarr() == np.arange(12, 16)).all()
        assert m.getQCRow(b[3].item()).size() == 3 and m.NumQConstrs == 16
        m.remove(b[1].item())  # a removal among handles made before the update
        c = m.addConstr(x * y[None, :] >= -1)
        m.update()
        assert m.NumQConstrs == 27 and (c._idxarr() == np.arange(15, 27).reshape(3, 4)).all()
        d = m.addConstr(x * x <= 2)
        m.dispose()
        for mc in (c, d):
            assert (mc._idxarr() == -1).all()
            assert mc[0, 0].item()._cmodel is None
