"""MQuadExpr: the compact and full forms, construction and conversion,
the builders, printing, indexing and element assignment, copies, normal
forms and sums, and the products of MVar and MLinExpr that give it."""

import pytest

import razidezu as rz
from razidezu import QuelixError

np = pytest.importorskip("numpy")
sp = pytest.importorskip("scipy.sparse")

Q = rz.MQuadExpr

host_assertions = pytest.mark.skipif(not __debug__, reason="assertions are off under python -O")


@pytest.fixture
def vs(named_vars):
    """Eight variables v0..v7 of an updated model."""
    return named_vars(8)


@pytest.fixture
def point(vs):
    """A value for every variable, by identity."""
    return {id(v): 1.0 + 0.5 * i for i, v in enumerate(vs)}


def mvar(vs, shape=None):
    x = rz.MVar.fromlist(list(vs))
    return x if shape is None else x.reshape(shape)


def quad_terms(qe):
    return [(qe.getCoeff(i), qe.getVar1(i), qe.getVar2(i)) for i in range(qe.size())]


def lin_terms(le):
    return [(le.getCoeff(i), le.getVar(i)) for i in range(le.size())]


def qvalue(qe, pt):
    le = qe.getLinExpr()
    v = le.getConstant() + sum(c * pt[id(x)] for c, x in lin_terms(le))
    return v + sum(c * pt[id(a)] * pt[id(b)] for c, a, b in quad_terms(qe))


def values(q, pt):
    """The value of every element at the point, read from the term lists."""
    full = q._to_full() if q._is_compact else q
    lin = full._ndle._to_full() if full._ndle._is_compact else full._ndle
    out = [qvalue(a, pt) + qvalue(rz.QuadExpr() + b, pt) for a, b in zip(full._qearr.flat, lin._learr.flat)]
    return np.array(out).reshape(q.shape)


def X(vs, pt, shape=None):
    a = np.array([pt[id(v)] for v in vs])
    return a if shape is None else a.reshape(shape)


def product(vs):
    """A compact expression of shape () with one part: v0*v1 + 2 v0*v2."""
    x, y = mvar(vs[:1]), mvar(vs[1:3])
    return Q(quadparts=[(x, sp.coo_matrix(np.array([[1.0, 2.0]])), y)], ndle=rz.MLinExpr.zeros(()))


# ---------------------------------------------------------------------------
# Forms, zeros, properties


@pytest.mark.parametrize("shape, compact, lin_compact", [
    (1, True, True), ((), True, True), ((1, 1), True, True), (0, True, True),
    (3, False, True), ((1, 3), False, True), ((2, 2), False, False), ((1, 1, 1), False, False),
])
def test_zeros(shape, compact, lin_compact):
    z = Q.zeros(shape)
    norm = (shape,) if isinstance(shape, int) else shape
    assert z.shape == norm and z._is_compact is compact and z._ndle._is_compact is lin_compact
    assert z.ndim == len(norm) and z.size == int(np.prod(norm))
    if compact:
        assert z._quadparts == [] and z._qearr is None
    else:
        els = list(z._qearr.flat)
        assert len({id(e) for e in els}) == len(els) and all(e.size() == 0 for e in els)


def test_zeros_follows_keep_compact_of_the_class(monkeypatch):
    monkeypatch.setattr(Q, "_keep_compact", 0)
    assert not Q.zeros(1)._is_compact
    monkeypatch.setattr(Q, "_keep_compact", True)  # equal to 1
    assert Q.zeros(1)._is_compact


def test_zeros_full():
    assert Q._zeros_full((2, 0))._qearr.shape == (2, 0)
    z = Q._zeros_full(())
    assert z.shape == () and isinstance(z._qearr.item(), rz.QuadExpr)
    with pytest.raises(ValueError):
        Q.zeros((-1,))


def test_class_and_property_docs():
    assert Q.__mro__ == (Q, object) and Q.__array_priority__ == 100 and Q._keep_compact == 1
    assert Q.shape.__doc__ == "The shape of the expression, as a tuple of ints"
    assert Q.ndim.__doc__ == "The number of dimensions of this expression"
    assert Q.size.__doc__ == "The number of elements in this expression"
    assert "Create a copy of this expression." in Q.copy.__doc__
    assert "An MQuadExpr representing the sum." in Q.sum.__doc__


@pytest.mark.parametrize("shape, allowed", [
    ((), True), ((0,), True), ((1,), True), ((0, 0), True), ((1, 1), True), ((1, 0), True),
    ((2,), False), ((1, 2), False), ((1, 1, 1), False), ((0, 0, 0), False),
])
def test_allows_compact(shape, allowed):
    assert Q._allows_compact(shape) is allowed


def test_allows_compact_compares_every_entry():
    with pytest.raises(TypeError):
        Q._allows_compact((1, 1, "x"))


# ---------------------------------------------------------------------------
# The constructor


def test_constructor_keeps_its_objects(vs):
    ndle = rz.MLinExpr.zeros(())
    parts = [(mvar(vs[:1]), sp.coo_matrix(np.ones((1, 2))), mvar(vs[1:3]))]
    q = Q(quadparts=parts, ndle=ndle)
    assert q._quadparts is parts and q._ndle is ndle and q._qearr is None and q._is_compact
    qearr = np.array([rz.QuadExpr(), rz.QuadExpr()], dtype=object)
    ndle = rz.MLinExpr.zeros(2)
    q = Q(qearr, None, ndle)
    assert q._qearr is qearr and q._ndle is ndle and q._quadparts is None and not q._is_compact
    assert Q(quadparts=[], ndle=rz.MLinExpr.zeros(0)).size == 0


def wide_coo(shape=(1, 1)):
    """A COO matrix of ones with 64-bit index arrays."""
    M = sp.coo_matrix(np.ones(shape))
    M.coords = tuple(c.astype(np.int64) for c in M.coords)
    assert M.row.dtype == np.int64
    return M


@host_assertions
@pytest.mark.parametrize("make", [
    lambda vs: dict(quadparts=[]),
    lambda vs: dict(qearr=np.empty(2, dtype=object), quadparts=[], ndle=rz.MLinExpr.zeros(2)),
    lambda vs: dict(qearr=np.empty(3, dtype=object), ndle=rz.MLinExpr.zeros(2)),
    lambda vs: dict(quadparts=[], ndle=rz.MLinExpr.zeros(2)),
    lambda vs: dict(quadparts=[(mvar(vs[:1]), sp.coo_matrix(np.ones((1, 1))), mvar(vs[1:2]))],
                    ndle=rz.MLinExpr.zeros(0)),
    lambda vs: dict(quadparts=[(mvar(vs[:1]), sp.csr_matrix(np.ones((1, 1))), mvar(vs[1:2]))],
                    ndle=rz.MLinExpr.zeros(())),
    lambda vs: dict(quadparts=[(mvar(vs[:1]), sp.coo_matrix(np.ones((1, 1), dtype=np.float32)),
                                mvar(vs[1:2]))], ndle=rz.MLinExpr.zeros(())),
    lambda vs: dict(quadparts=[(mvar(vs[:1]), wide_coo(), mvar(vs[1:2]))], ndle=rz.MLinExpr.zeros(())),
    lambda vs: dict(quadparts=[(mvar(vs[:1], (1, 1)), sp.coo_matrix(np.ones((1, 1))), mvar(vs[1:2]))],
                    ndle=rz.MLinExpr.zeros(())),
])
def test_constructor_checks(vs, make):
    with pytest.raises(AssertionError):
        Q(**make(vs))


def test_constructor_unpacks_parts(vs):
    with pytest.raises(ValueError, match="not enough values to unpack"):
        Q(quadparts=[(mvar(vs[:1]), sp.coo_matrix(np.ones((1, 1))))], ndle=rz.MLinExpr.zeros(()))


# ---------------------------------------------------------------------------
# Parts: adding, merging, reading


@pytest.mark.parametrize("matrix", [
    np.ones((1, 2)), sp.csr_matrix(np.ones((1, 2))), sp.coo_matrix(np.ones((1, 2), dtype=np.float32)),
    "wide",
])
def test_add_quadpart_stores_float64_coo(vs, point, matrix):
    if isinstance(matrix, str):
        matrix = wide_coo((1, 2))
    q = Q.zeros(())
    q._add_quadpart(mvar(vs[:1]), matrix, mvar(vs[1:3]))
    (x, M, y), = q._quadparts
    assert isinstance(M, sp.coo_matrix) and M.dtype == np.float64
    assert values(q, point) == pytest.approx(X(vs[:1], point) @ np.ones((1, 2)) @ X(vs[1:3], point))


def test_compact_only_members_on_the_full_form(vs):
    f = Q._zeros_full(())
    for op in (f._extract_xQy, f._extract_quadexpr, f._to_full, f._concat_quadparts):
        with pytest.raises(TypeError):
            op()
    with pytest.raises(AttributeError):
        f._add_quadpart(mvar(vs[:1]), np.ones((1, 1)), mvar(vs[1:2]))


def test_add_quadpart_refuses_broken_sparse_matrices(vs):
    bad = sp.csr_matrix(np.ones((1, 2)))
    bad.indices[1] = 7
    with pytest.raises(ValueError, match="inconsistent index arrays"):
        Q.zeros(())._add_quadpart(mvar(vs[:1]), bad, mvar(vs[1:3]))


def test_merging_parts(vs, point):
    q = Q.zeros((1,))
    A, B = np.array([[1.0, 2.0], [3.0, 0.0]]), np.array([[4.0], [5.0], [6.0]])
    q._add_quadpart(mvar(vs[:2]), A, mvar(vs[2:4]))
    q._add_quadpart(mvar(vs[4:7]), B, mvar(vs[7:8]))
    expect = X(vs[:2], point) @ A @ X(vs[2:4], point) + X(vs[4:7], point) @ B @ X(vs[7:8], point)
    q._concat_quadparts()
    (x, M, y), = q._quadparts
    assert x.shape == (5,) and y.shape == (3,) and M.shape == (5, 3)
    dense = M.toarray()
    assert (dense[:2, :2] == A).all() and (dense[2:, 2:] == B).all() and dense[:2, 2:].sum() == 0
    assert list(x._vararr) == vs[:2] + vs[4:7] and list(y._vararr) == vs[2:4] + vs[7:8]
    assert values(q, point) == pytest.approx([expect])


def test_extract_parts(vs):
    q = product(vs)
    t = q._extract_xQy()
    assert t is q._quadparts[0] and q._extract_xQy() is t
    assert Q.zeros(())._extract_xQy() == (None, None, None)
    # Stored entries are terms of their own: a repeated pair, a stored zero.
    M = sp.coo_matrix((np.array([1.0, 2.0, 0.0]), (np.array([0, 0, 0]), np.array([0, 0, 1]))), shape=(1, 2))
    q = Q(quadparts=[(mvar(vs[:1]), M, mvar(vs[1:3]))], ndle=rz.MLinExpr.zeros(()))
    qe = q._extract_quadexpr()
    assert quad_terms(qe) == [(1.0, vs[0], vs[1]), (2.0, vs[0], vs[1]), (0.0, vs[0], vs[2])]
    assert qe.getLinExpr().size() == 0 and Q.zeros(())._extract_quadexpr().size() == 0


@pytest.mark.parametrize("row", [5, -1])
def test_parts_changed_behind_the_expression_are_refused(vs, row):
    q = product(vs)
    q._quadparts[0][1].row[0] = row
    for op in (q._extract_quadexpr, q._to_full, q.copy, lambda: repr(q)):
        with pytest.raises(ValueError, match="inconsistent index arrays"):
            op()


def test_item(vs, point):
    q = product(vs)
    q._add_quadpart(mvar(vs[3:4]), np.ones((1, 1)), mvar(vs[3:4]))
    q._ndle += vs[4] + 1.0
    qe = q.item()
    assert isinstance(qe, rz.QuadExpr) and q._is_compact and len(q._quadparts) == 1
    assert qvalue(qe, point) == pytest.approx(values(q, point).item())
    f = q._to_full()
    assert qvalue(f.item(), point) == pytest.approx(qvalue(qe, point))
    assert f._qearr.item().getLinExpr().size() == 0  # the stored element is unchanged
    with pytest.raises(ValueError):
        Q.zeros(3).item()


def test_conversion_to_full(vs, point):
    q = product(vs)
    q._ndle += 2.0
    ndle = q._ndle
    f = q._to_full()
    assert q._is_compact and not f._is_compact and f._ndle is not ndle
    assert values(f, point) == pytest.approx(values(q, point))
    q._convert_to_full()
    assert not q._is_compact and q._ndle is not ndle and q._quadparts is None
    qearr = q._qearr
    q._convert_to_full()
    assert q._qearr is qearr


def test_printed_form(vs):
    q = product(vs)
    q._add_quadpart(mvar(vs[3:4]), np.ones((1, 1)), mvar(vs[3:4]))
    assert repr(q).startswith("<MQuadExpr ()   >\n")
    assert repr(q).startswith("<MQuadExpr ()  >\n")  # merged by the first printing
    assert repr(q) == "<MQuadExpr ()  >\narray( 0.0 + [ v0 * v1 + 2.0 v0 * v2 + v3 ^ 2 ])"
    assert repr(Q.zeros(())) == "<MQuadExpr () >\narray( 0.0)"
    assert str(Q.zeros(2)) == "<MQuadExpr (2,)>\narray([ 0.0,  0.0])"
    assert repr(Q.zeros((0, 3))) == "<MQuadExpr (0, 3)>\narray([], shape=(0, 3))"


# ---------------------------------------------------------------------------
# Builders


@pytest.mark.parametrize("lshape, rshape, compact", [
    ((3, 1), (1, 4), False), ((), (1,), True), ((1,), (1, 1), True), ((0,), (1,), True),
    ((0, 3), (1, 3), False), ((2, 3), (3,), False),
])
def test_from_mvar_times_mvar(vs, point, lshape, rshape, compact):
    left = mvar(vs[:int(np.prod(lshape))], lshape)
    right = mvar(vs[4:4 + int(np.prod(rshape))], rshape)
    q = Q._from_mvar_times_mvar(left, right)
    shape = np.broadcast_shapes(lshape, rshape)
    assert q.shape == shape and q._is_compact is compact
    assert q._ndle._is_compact is rz.MLinExpr._allows_compact(shape)
    lv, rv = X(left._vararr.ravel(), point, lshape), X(right._vararr.ravel(), point, rshape)
    assert values(q, point) == pytest.approx(lv * rv)
    if compact and q.size:
        (x, M, y), = q._quadparts
        assert x.shape == y.shape == (1,) and M.toarray().tolist() == [[1.0]]
        assert M.row.dtype == np.int32
    if not compact and q.size:
        assert quad_terms(q._qearr.flat[0]) == [(1.0, left._vararr.flat[0], right._vararr.flat[0])]


def test_from_mvar_times_mvar_forced_full_and_refused(vs):
    q = Q._from_mvar_times_mvar(mvar(vs[:1]), mvar(vs[1:2]), force_full=True)
    assert not q._is_compact and quad_terms(q._qearr[0]) == [(1.0, vs[0], vs[1])]
    with pytest.raises(ValueError):
        Q._from_mvar_times_mvar(mvar(vs[:2]), mvar(vs[2:5]))


def test_from_quad_expr(vs):
    qe = 2 * vs[0] * vs[1] + 3 * vs[0] + 1
    for _ in range(300):  # a chain of pending summands
        qe = qe + 0 * vs[2] * vs[2]
    n = qe.size()
    q = Q._from_quad_expr(qe)
    assert q.shape == () and not q._is_compact
    el, le = q._qearr.item(), q._ndle._learr.item()
    assert quad_terms(el)[0] == (2.0, vs[0], vs[1]) and el.size() == n and el.getLinExpr().size() == 0
    assert lin_terms(le) == [(3.0, vs[0])] and le.getConstant() == 1.0
    el.addTerms(1.0, vs[3], vs[3])
    le.addConstant(5.0)
    assert qe.size() == n and qe.getLinExpr().getConstant() == 1.0


@pytest.mark.parametrize("shape, force_full, compact", [
    ((2,), False, False), ((1,), False, True), ((1,), True, False), ((), True, False),
])
def test_from_mlinexpr(vs, point, shape, force_full, compact):
    e = mvar(vs[:int(np.prod(shape))], shape) * 2.0 + 1.0
    q = Q._from_mlinexpr(e, force_full=force_full)
    assert q.shape == shape and q._is_compact is compact
    assert values(q, point) == pytest.approx(2 * X(vs[:int(np.prod(shape))], point, shape) + 1)
    if not compact:
        assert all(el.size() == 0 for el in q._qearr.flat)


@pytest.mark.parametrize("xshape, yshape, dshape, shape, compact", [
    ((3,), (3,), (1,), (1,), True),
    ((3,), (3,), (2,), (2,), False),
    ((1, 3), (3, 1), None, (1, 1), True),
])
def test_from_quadfun(vs, point, xshape, yshape, dshape, shape, compact):
    x, y = mvar(vs[:3], xshape), mvar(vs[3:6], yshape)
    M = np.arange(9, dtype=np.int64).reshape(3, 3)
    c, z = np.array([1.0, 2.0]), mvar(vs[6:8])
    d = None if dshape is None else np.full(dshape, 4.0)
    q = Q._from_quadfun(x, M, y, c, z, d)
    assert q.shape == shape and q._is_compact is compact
    if compact:
        (_, Mq, _), = q._quadparts
        assert Mq.dtype == np.float64 and (Mq.toarray() == M).all()
        M[0, 0] = 100  # a copy
        assert Mq.toarray()[0, 0] == 0
    expect = X(vs[:3], point) @ np.arange(9.0).reshape(3, 3) @ X(vs[3:6], point) + c @ X(vs[6:8], point)
    assert values(q, point) == pytest.approx(np.full(shape, expect + (0 if d is None else 4.0)))


def test_from_quadfun_tests_keep_compact_for_truth(vs, monkeypatch):
    # Unlike zeros and the products, which compare it with 1.
    monkeypatch.setattr(Q, "_keep_compact", 2)
    assert Q._from_quadfun(mvar(vs[:2]), np.eye(2), mvar(vs[:2]))._is_compact
    assert not Q.zeros(1)._is_compact


def test_from_quadfun_without_elements(vs):
    # An operand with a zero extent beside a longer one: no element, no part.
    e = Q._from_quadfun(rz.MVar.fromlist([]).reshape(0, 3), np.eye(3), mvar(vs[:3]))
    assert e.shape == (0,) and e._is_compact and e._quadparts == []


def test_from_quadfun_with_sparse_q_full_and_errors(vs, point, monkeypatch):
    x, y = mvar(vs[:3]), mvar(vs[3:6])
    M = sp.csr_matrix(np.eye(3))
    monkeypatch.setattr(Q, "_keep_compact", 0)
    q = Q._from_quadfun(x, M, y)
    assert not q._is_compact and q.shape == ()
    assert values(q, point) == pytest.approx(X(vs[:3], point) @ X(vs[3:6], point))
    with pytest.raises(ValueError, match="^Mismatching inner dimensions 3 vs. 2$"):
        Q._from_quadfun(x, np.ones((2, 2)), y)
    with pytest.raises(ValueError, match="^Left operand has not enough dimensions \\(0\\)$"):
        Q._from_quadfun(mvar(vs[:1], ()), np.ones((1, 1)), y)
    with pytest.raises((TypeError, ValueError)):  # c @ None
        Q._from_quadfun(x, np.eye(3), y, c=np.ones(2))



# ---------------------------------------------------------------------------
# Indexing and assignment


def grid(vs):
    """A full expression of shape (2, 3): element (i, j) is v_k * v_k + k, k = 3 i + j."""
    x = mvar(vs[:6], (2, 3))
    q = x * x
    q._ndle += np.arange(6.0).reshape(2, 3)
    return q


def test_indexing_a_compact_expression(vs):
    q = Q._from_mvar_times_mvar(mvar(vs[:1]), mvar(vs[1:2]))
    r = q[0]
    assert not q._is_compact and not q._ndle._is_compact
    assert r.shape == () and r._qearr.item() is q._qearr[0]


def test_indexing_views_and_copies(vs, point):
    q = grid(vs)
    row = q[0]
    assert row.shape == (3,) and row._qearr[1] is q._qearr[0, 1]
    assert q[0, 1].shape == () and q[0, 1]._qearr.item() is q._qearr[0, 1]
    before = values(q, point)
    for sel in ([0, 1], (slice(None), [0, 0]), np.array([True, False])):
        r = q[sel]
        assert all(a is not b for a in r._qearr.flat for b in q._qearr.flat)
        for el in r._qearr.flat:
            el.addTerms(1.0, vs[7], vs[7])
        assert values(q, point) == pytest.approx(before)
    with pytest.raises(IndexError):
        q[5]


def test_assignment(vs, point):
    q = grid(vs)
    keep = q._qearr[1, 2]
    ref = values(q, point)
    q[0, 0:2] = 5.0
    ref[0, 0:2] = 5.0
    assert values(q, point) == pytest.approx(ref)
    qe = 2 * vs[6] * vs[7] + 3
    q[1, 0:2] = qe
    ref[1, 0:2] = 2 * point[id(vs[6])] * point[id(vs[7])] + 3
    assert values(q, point) == pytest.approx(ref) and qe.size() == 1
    q._qearr[1, 0].addTerms(1.0, vs[0], vs[0])  # lists of their own
    assert quad_terms(q._qearr[1, 1]) == [(2.0, vs[6], vs[7])]
    p = Q._from_mvar_times_mvar(mvar(vs[6:7]), mvar(vs[7:8]))
    q[1, 2] = p[0]
    assert p._is_compact is False and q._qearr[1, 2] is keep  # the element keeps its identity
    assert quad_terms(keep) == [(1.0, vs[6], vs[7])]
    c = Q._from_mvar_times_mvar(mvar(vs[6:7], ()), mvar(vs[7:8], ()))
    q[0, 2] = c
    assert c._is_compact and quad_terms(q._qearr[0, 2]) == [(1.0, vs[6], vs[7])]
    q[1, 1] = vs[3]
    assert quad_terms(q._qearr[1, 1]) == [] and lin_terms(q._ndle._learr[1, 1]) == [(1.0, vs[3])]


def test_assignment_replaces_pending_summands(vs, point):
    q = Q._zeros_full((2,))
    chained = rz.QuadExpr()
    for _ in range(300):
        chained = chained + vs[0] * vs[0]
    q._qearr[0] = chained
    q[0] = Q._from_mvar_times_mvar(mvar(vs[1:2], ()), mvar(vs[2:3], ()))
    assert q._qearr[0] is chained
    assert values(q, point)[0] == pytest.approx(point[id(vs[1])] * point[id(vs[2])])


def test_assigning_overlapping_regions(vs, point):
    x = mvar(vs[:3])
    q = x * x
    q._ndle += np.array([1.0, 2.0, 3.0])
    ref = values(q, point)
    els = list(q._qearr)
    q[:] = q
    assert list(q._qearr) == els and values(q, point) == pytest.approx(ref)
    q[1:] = q[:-1]
    assert values(q, point) == pytest.approx(ref[[0, 0, 1]])
    assert list(q._qearr) == els


@pytest.mark.parametrize("value, error", [
    ("x", "^Cannot assign <class 'str'> to MQuadExpr$"),
    (np.ones(5), None),
    (np.array(["a", "b"]), None),
    ([vs for vs in range(5)], None),
])
def test_failed_assignment_leaves_the_region(vs, point, value, error):
    q = grid(vs)
    ref = values(q, point)
    with pytest.raises(ValueError, match=error) as info:
        q[0, 0:2] = value
    if error:
        assert info.value.__context__ is not None
    assert values(q, point) == pytest.approx(ref)
    with pytest.raises(ValueError):
        q[0, 0:0] = 1.0
    assert values(q, point) == pytest.approx(ref)


# ---------------------------------------------------------------------------
# Copies and normal forms


def test_compact_copies(vs, point):
    z = Q.zeros(())
    c = z.copy()
    assert c._is_compact and c._quadparts == [] and c._ndle is not z._ndle
    q = product(vs)
    for k in range(2):
        q._add_quadpart(mvar(vs[3 + k:4 + k]), np.ones((1, 1)), mvar(vs[5:6]))
    ref = values(q, point)
    c = q.copy()
    assert len(q._quadparts) == 1 and values(q, point) == pytest.approx(ref)
    (x, M, y), (cx, cM, cy) = q._quadparts[0], c._quadparts[0]
    assert cx is not x and cM is not M and cy is not y and cM.data is not M.data
    assert list(cx._vararr) == list(x._vararr) and (cM.toarray() == M.toarray()).all()
    cM.data *= 3
    c._ndle += 1.0
    assert values(q, point) == pytest.approx(ref)


def test_full_copies(vs, point):
    q = grid(vs)
    ref = values(q, point)
    c = q.copy()
    assert not c._is_compact and c.shape == (2, 3) and c._ndle is not q._ndle
    assert all(a is not b for a, b in zip(c._qearr.flat, q._qearr.flat))
    c[0, 0] = 7.0
    c._qearr[1, 1].addTerms(1.0, vs[0], vs[1])
    assert values(q, point) == pytest.approx(ref)
    e = Q._zeros_full((0, 3)).copy()
    assert e.shape == (0, 3) and not e._is_compact


def test_normal_forms(vs):
    q = Q._zeros_full((2,))
    q._qearr[0].addTerms([2.0, 3.0, 1.0, -1.0], [vs[0], vs[1], vs[2], vs[3]], [vs[1], vs[0], vs[3], vs[2]])
    q._normalize()
    assert [c for c, _, _ in quad_terms(q._qearr[0])] == [5.0]
    chained = rz.QuadExpr()
    for _ in range(300):
        chained = chained + vs[0] * vs[0]
    q._qearr[1] = chained
    chain = lambda qe: qe.__reduce__()[2][2]  # the pending summands, as pickled
    assert chain(chained) is not None
    q._flatten()
    assert chain(q._qearr[1]) is None and len(q._qearr[1].__reduce__()[2][1]) == 300
    c = product(vs)
    c._add_quadpart(mvar(vs[:1]), np.ones((1, 1)), mvar(vs[1:2]))
    c._normalize()
    c._flatten()
    assert len(c._quadparts) == 2  # the parts are left as they are
    for op in (Q._zeros_full((0, 3))._normalize, Q._zeros_full((0, 3))._flatten):
        with pytest.raises(ValueError):
            op()


def test_normal_form_keeps_variables_awaiting_the_update(model):
    a, b = model.addVar(), model.addVar()  # no position yet
    q = Q._zeros_full(())
    q._qearr[()].addTerms([1.0, 1.0], [a, b], [a, b])
    q._normalize()
    assert [v for _, v, _ in quad_terms(q._qearr.item())] == [a, b]


# ---------------------------------------------------------------------------
# Sums


@pytest.mark.parametrize("axis, shape, groups", [
    (None, (), [[0, 1, 2, 3, 4, 5]]),
    ((0, 1), (), [[0, 1, 2, 3, 4, 5]]),
    (0, (3,), [[0, 3], [1, 4], [2, 5]]),
    ((0, 0), (3,), [[0, 3], [1, 4], [2, 5]]),
    (1, (2,), [[0, 1, 2], [3, 4, 5]]),
    (-1, (2,), [[0, 1, 2], [3, 4, 5]]),
    ((), (2, 3), [[0], [1], [2], [3], [4], [5]]),
])
def test_sum(vs, point, axis, shape, groups):
    q = grid(vs)
    ref = values(q, point)
    s = q.sum(axis)
    assert s.shape == shape and not s._is_compact
    got = [[v for _, v, _ in quad_terms(el)] for el in s._qearr.flat]
    assert got == [[vs[k] for k in g] for g in groups]
    np_axis = tuple(set(axis)) if isinstance(axis, tuple) else axis
    assert values(s, point) == pytest.approx(ref.sum(axis=np_axis))
    for el in s._qearr.flat:
        el.addTerms(1.0, vs[7], vs[7])
    assert values(q, point) == pytest.approx(ref)
    assert values(q.sum(axis), point) == pytest.approx(values(grid(vs).sum(axis), point))


def test_sum_follows_memory_order(vs):
    # A transposed element array is walked in its memory order.
    x = mvar(vs[:6], (2, 3))
    f = Q(grid(vs)._qearr.T, None, rz.MLinExpr._zeros_full((3, 2)))
    assert [v for _, v, _ in quad_terms(f.sum()._qearr.item())] == vs[:6]


@pytest.mark.parametrize("axis, text", [(2, "2"), (-3, "-3"), ((0, 5), "(0, 5)")])
def test_sum_refuses_axes(vs, axis, text):
    q = grid(vs)
    with pytest.raises(QuelixError) as info:
        q.sum(axis)
    assert info.value.errno == -1 and info.value.message == "Invalid axis specifications: " + text
    with pytest.raises(TypeError):
        q.sum([0])
    c = Q._from_mvar_times_mvar(mvar(vs[:1], ()), mvar(vs[1:2], ()))
    with pytest.raises(QuelixError, match="^Invalid axis specifications: 0$"):
        c.sum(0)
    assert not c._is_compact


def test_sum_of_compact_and_empty_expressions(vs, point):
    q = Q._from_mvar_times_mvar(mvar(vs[:1]), mvar(vs[1:2]))
    s = q.sum()
    assert not q._is_compact and not s._is_compact and s.shape == ()
    assert values(s, point) == pytest.approx(point[id(vs[0])] * point[id(vs[1])])
    with pytest.raises(ValueError):
        Q.zeros((0, 3)).sum()


# ---------------------------------------------------------------------------
# The products of MVar and MLinExpr that give MQuadExpr


def test_quadratic_form_stays_compact(vs, point):
    x = mvar(vs[:4])
    M = sp.random(4, 4, density=0.5, random_state=3, format="csr")
    b = np.array([1.0, -2.0, 0.5, 3.0])
    xv = X(vs[:4], point)
    for q, lin in ((x @ M @ x, 0), (x @ (M @ x), 0), ((x @ M + b) @ x, b @ xv), (x @ (M @ x + b), b @ xv)):
        assert q._is_compact and len(q._quadparts) == 1 and q.shape == ()
        assert values(q, point) == pytest.approx(xv @ M.toarray() @ xv + lin)


@pytest.mark.parametrize("make, expect", [
    (lambda x, y, A, B: x * y, lambda xv, yv, A, B: xv * yv),
    (lambda x, y, A, B: (A @ x) * (B @ y), lambda xv, yv, A, B: (A @ xv) * (B @ yv)),
    (lambda x, y, A, B: (A @ x + 1.0) @ (B @ y - 2.0), lambda xv, yv, A, B: (A @ xv + 1) @ (B @ yv - 2)),
    (lambda x, y, A, B: y @ (A @ x + 1.0), lambda xv, yv, A, B: yv @ (A @ xv + 1)),
    (lambda x, y, A, B: (A @ x) @ y, lambda xv, yv, A, B: (A @ xv) @ yv),
    (lambda x, y, A, B: x[0] * y[1], lambda xv, yv, A, B: xv[0] * yv[1]),
    (lambda x, y, A, B: (A @ x) * y[0], lambda xv, yv, A, B: (A @ xv) * yv[0]),
    # a Var on either side of a matrix variable or matrix linear expression
    (lambda x, y, A, B: y[0].item() * x, lambda xv, yv, A, B: yv[0] * xv),
    (lambda x, y, A, B: y[0].item() * (A @ x + 1.0), lambda xv, yv, A, B: yv[0] * (A @ xv + 1)),
    (lambda x, y, A, B: (A @ x + 1.0) * y[0].item(), lambda xv, yv, A, B: yv[0] * (A @ xv + 1)),
])
def test_products_of_linear_operands(vs, point, make, expect):
    x, y = mvar(vs[:3]), mvar(vs[3:6])
    A, B = np.arange(9.0).reshape(3, 3) - 4, np.eye(3) + 1
    q = make(x, y, A, B)
    assert type(q) is Q
    assert q._is_compact is Q._allows_compact(q.shape)
    assert values(q, point) == pytest.approx(expect(X(vs[:3], point), X(vs[3:6], point), A, B))


def test_products_with_empty_results(vs):
    p = mvar([], (0,)) * mvar(vs[:1])
    assert p.shape == (0,) and p._is_compact and p._quadparts == []


def test_the_objective_takes_a_compact_expression_apart(model, vs, monkeypatch):
    calls = []
    monkeypatch.setattr(rz.Model, "setMObjective", lambda self, *args: calls.append(args))
    x = mvar(vs[:3])
    M = sp.csr_matrix(np.diag([1.0, 2.0, 3.0]))
    model.setObjective(x @ M @ x)
    (Qo, c, constant, xl, xr, xc, sense), = calls
    assert (Qo.toarray() == M.toarray()).all() and list(xl._vararr) == list(xr._vararr) == vs[:3]
    assert constant == 0.0 and sense is None
