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


def object_sum(arr, axis):
    """The sum of an object array of LinExpr as MLinExpr.sum gives it: the
    summands in C order, into a new expression per result element."""
    arr = np.asarray(arr, dtype=object)
    axes = range(arr.ndim) if axis is None else [axis % arr.ndim]
    keep = [i for i in range(arr.ndim) if i not in axes]
    out = np.empty([arr.shape[i] for i in keep], dtype=object)
    for idx in np.ndindex(out.shape):
        out[idx] = rz.LinExpr()
    for idx in np.ndindex(arr.shape):
        target = tuple(idx[i] for i in keep)
        out[target] = out[target] + arr[idx]
    return out


def test_random_trees_agree_with_object_arrays(model):
    rng = np.random.default_rng(37)
    x = model.addMVar((2, 3), name="x")
    z = model.addMVar((4, 2, 3), name="z")
    y = model.addMVar(3, name="y")
    w = model.addMVar((2, 1), name="w")
    model.update()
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
        op = rng.integers(8)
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
            axis = None if rng.random() < 0.3 else int(rng.integers(-np.ndim(ra), np.ndim(ra)))
            return a.sum(axis=axis), object_sum(ra, axis)
        return a, ra

    checked = 0
    for _ in range(400):
        e, ref = tree(4)
        if isinstance(e, rz.MVar):
            continue
        same_elements(e, np.asarray(ref, dtype=object))
        checked += 1
    assert checked > 200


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


def test_constraint_with_a_foreign_variable_adds_nothing(model):
    x = model.addMVar((2, 2), name="x")
    with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as other:
        v = other.addMVar((1, 2), name="v")
        other.update()
        model.update()
        before = model.NumConstrs
        with pytest.raises(rz.QuelixError, match="Variable not in model"):
            model.addConstr(x - v <= 0)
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
