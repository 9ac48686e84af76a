"""Linear expressions: construction, term operations, operators, printed forms
and pickling, first with variables that are handles of no model, named
through a small subclass, so the expression rules are checked on their own;
then variable operators and sums over the variables of a real model."""
import copy
import gc
import math
import pickle

import numpy as np
import pytest

import razidezu as rz
from razidezu import LinExpr, QuelixError


class V(rz.Var):
    """A variable handle that prints its own name and needs no model."""

    def __init__(self, name, colno, model=None):
        super().__init__(model, colno)
        self._name = name

    def _safename(self):
        return (self._name, False, False)


@pytest.fixture
def xyz():
    return V("x", 0), V("y", 1), V("z", 2)


def terms(e):
    return [(e.getCoeff(i), e.getVar(i)) for i in range(e.size())]


def test_constructor_forms(xyz):
    x, y, _ = xyz
    for empty in (LinExpr(), LinExpr(0), LinExpr(0.0), LinExpr(None)):
        assert (empty.size(), empty.getConstant(), empty._is_nested()) == (0, 0.0, False)
    assert LinExpr(5).getConstant() == 5.0 and LinExpr(5).size() == 0
    assert LinExpr(float("inf")).getConstant() == math.inf
    assert terms(LinExpr(x)) == [(1.0, x)]
    assert terms(LinExpr([(2, x), (3, y), (2, x)])) == [(2.0, x), (3.0, y), (2.0, x)]
    assert terms(LinExpr([1, 2], [x, y])) == [(1.0, x), (2.0, y)]
    assert terms(LinExpr(2, x)) == [(2.0, x)]
    assert math.isnan(LinExpr(float("nan"), x).getCoeff(0))


@pytest.mark.parametrize(
    "make, message",
    [
        (lambda x, y: LinExpr(float("nan")), "Constant is Nan"),
        (lambda x, y: LinExpr([(2, x), (3, 4)]), "Second tuple member should be a Var"),
        (lambda x, y: LinExpr([(float("inf"), x)]), "Coefficient is Nan or Inf"),
        (lambda x, y: LinExpr([1], [x, y]), "Linear expression arguments of different length"),
        (lambda x, y: LinExpr([1, float("nan")], [x, 3]), "Coefficient is Nan or Inf"),
        (lambda x, y: LinExpr([1, 2], [x, 3]), "Second argument should be a list of Var"),
        (lambda x, y: LinExpr().add(None), "Unsupported type (<class 'NoneType'>) for LinExpr addition argument"),
        (lambda x, y: LinExpr().add(x, float("nan")), "Coefficient is Nan or Inf"),
        (lambda x, y: LinExpr().addConstant(float("nan")), "Constant is Nan"),
        (lambda x, y: LinExpr().addTerms([1, 2], [x]), "Array lengths don't match"),
        (lambda x, y: LinExpr().addTerms([1], [3]), "Second argument should be a list of Var"),
        (lambda x, y: LinExpr().addTerms(["a"], [x]), "First argument should be a list of floats"),
        (lambda x, y: LinExpr().addTerms([math.inf], [x]), "Coefficient is Nan or Inf"),
        (lambda x, y: LinExpr().addTerms(1.0, 3), "Unrecognized arguments"),
        (lambda x, y: LinExpr(x)._mul("a"), "Invalid argument to LinExpr multiplication"),
        (lambda x, y: LinExpr(x) * math.inf, "Multiplier is Nan or Inf"),
        (lambda x, y: LinExpr(x) / y, "Divisor must be a constant"),
        (lambda x, y: 2 / LinExpr(x), "Divisor must be a constant"),
        (lambda x, y: x / 0, "Divisor must be a constant"),
        (lambda x, y: x / "a", "Divisor must be a constant"),
    ],
)
def test_refusals_are_invalid_argument(xyz, make, message):
    x, y, _ = xyz
    with pytest.raises(QuelixError) as info:
        make(x, y)
    assert (info.value.errno, str(info.value)) == (10003, message)


def test_host_errors_pass_through(xyz):
    x, _, _ = xyz
    with pytest.raises(TypeError):
        LinExpr((2, x))  # a pair not enclosed in a list
    with pytest.raises(ZeroDivisionError, match="float division"):
        LinExpr(x) / 0
    with pytest.raises(IndexError):
        LinExpr(x).getCoeff(3)
    with pytest.raises(TypeError):
        hash(LinExpr())
    assert bool(LinExpr())
    with pytest.raises(TypeError):
        +LinExpr(x)
    with pytest.raises(TypeError):
        LinExpr(x) ** 3
    with pytest.raises(TypeError):
        pow(LinExpr(x), 2, 5)


def _object_array(items):
    import numpy as np

    a = np.empty(len(items), dtype=object)
    for i, v in enumerate(items):
        a[i] = v
    return a


@pytest.mark.parametrize(
    "dtype", ["float64", "float32", "float16", "longdouble", "int8", "uint8", "int16", "int32", "int64",
              "uint64", "bool", ">f8", "<i4", "object"])
def test_two_arrays_give_the_terms_of_two_lists(five, dtype):
    """LinExpr(coeffs, vars) from NumPy arrays reads them in place; the
    terms are those that the same items as lists give, for every dtype,
    byte order and stride."""
    import numpy as np

    _, xs = five
    raw = [3, 0, 1, 7, 2] if dtype != "bool" else [1, 0, 1, 1, 0]
    c = np.array(raw, dtype=dtype)
    v = _object_array(xs)
    want = [(float(k), x) for k, x in zip(c.tolist(), xs)]
    assert terms(LinExpr(c, v)) == want
    assert terms(LinExpr(c[::-2], v[::-2])) == want[::-2]  # negative strides
    wide = np.zeros((5, 3), dtype=dtype)
    wide[:, 1] = c
    assert terms(LinExpr(wide[:, 1], _object_array(xs))) == want  # a column: strided
    assert terms(LinExpr(c, xs)) == want and terms(LinExpr(list(c), v)) == want


def test_two_arrays_keep_the_large_integers_and_exact_values(five):
    import numpy as np

    _, xs = five
    big = np.array([2**63 - 1, -(2**63), 2**53 + 1, 1, 0], dtype=np.int64)
    assert [c for c, _ in terms(LinExpr(big, _object_array(xs)))] == [float(k) for k in big.tolist()]
    f32 = np.array([0.1, 1e-45, 3.4e38, -0.0, 1], dtype=np.float32)
    got = [c for c, _ in terms(LinExpr(f32, _object_array(xs)))]
    assert got == [float(k) for k in f32] and math.copysign(1, got[3]) == -1


def test_two_arrays_refusals(five, xyz):
    """The list form's checks, in its order: lengths, then every coefficient,
    then the variables; a derived Var is still taken."""
    import numpy as np

    model, xs = five
    v = _object_array(xs)
    cases = [
        (np.ones(4), v, "Linear expression arguments of different length"),
        (np.array([1, 2, np.nan, 4, 5.0]), v, "Coefficient is Nan or Inf"),
        (np.array([1, 2, 3, 4, -np.inf]), _object_array(xs[:4] + [None]), "Coefficient is Nan or Inf"),
        (np.ones(5), _object_array(xs[:4] + [3.0]), "Second argument should be a list of Var"),
        (np.ones(5), _object_array(xs[:4] + [None]), "Second argument should be a list of Var"),
        (np.ones(2), np.array([1, 2]), "Second argument should be a list of Var"),
    ]
    for c, vv, message in cases:
        with pytest.raises(QuelixError) as info:
            LinExpr(c, vv)
        assert (info.value.errno, str(info.value)) == (10003, message)
    with pytest.raises(TypeError):
        LinExpr(np.ones((5, 2)), v)  # a row is no number
    x, y, _ = xyz
    assert terms(LinExpr(np.array([1.0, 2.0]), _object_array([x, xs[0]]))) == [(1.0, x), (2.0, xs[0])]
    assert terms(LinExpr(np.array([], dtype=float), _object_array([]))) == []


def test_two_arrays_in_a_model_row(five, env):
    """The bulk route into a row: the row holds the coefficients, and a
    variable of another model is refused (addLConstr reports every failure
    with its one message) with nothing added."""
    import numpy as np

    model, xs = five
    c = np.array([1.5, -2, 0, 4, 1.5])
    row = model.addLConstr(LinExpr(c, _object_array(xs)), "<", np.float64(3))
    model.update()
    r = model.getRow(row)
    assert sorted((r.getVar(i).index, r.getCoeff(i)) for i in range(r.size())) == \
        [(0, 1.5), (1, -2.0), (3, 4.0), (4, 1.5)]
    assert row.RHS == 3.0
    with rz.Model(env=env) as other:
        z = other.addVar()
        other.update()
        with pytest.raises(QuelixError) as info:
            model.addLConstr(LinExpr(np.ones(2), _object_array([xs[0], z])), "<", 1)
        assert (info.value.errno, str(info.value)) == (0, "Invalid argument to Model.addLConstr")
    model.update()
    assert model.NumConstrs == 1


def test_plus_chains_links_of_200_terms(xyz):
    x, _, _ = xyz
    e = LinExpr()
    for _ in range(1000):
        e = e + x
    assert e._is_nested()
    assert e.size() == 1000 and not e._is_nested()
    f = LinExpr()
    for _ in range(1000):
        f += x
    assert not f._is_nested() and f.size() == 1000


@pytest.mark.parametrize("own, nested", [(198, False), (199, True)])
def test_the_sum_reaching_200_own_terms_becomes_a_link(xyz, own, nested):
    x, y, _ = xyz
    e = LinExpr([1.0] * own, [x] * own)
    r = e + y
    assert r._is_nested() is nested
    assert r.size() == own + 1 and terms(r)[-1] == (1.0, y)


def test_copies_share_links_and_change_independently(xyz):
    x, y, _ = xyz
    e = LinExpr()
    for _ in range(300):
        e = e + x
    c = LinExpr(e)
    c += y
    assert e._is_nested() and c._is_nested()
    assert e.size() == 300 and c.size() == 301
    d = e.copy()
    d.clear()
    assert (d.size(), d._is_nested(), e.size()) == (0, False, 300)


def test_variable_operators(xyz):
    x, y, _ = xyz
    assert terms(x + x) == [(1.0, x), (1.0, x)]
    assert terms(x - y) == [(1.0, x), (-1.0, y)]
    e = 5 - x
    assert terms(e) == [(-1.0, x)] and e.getConstant() == 5.0
    assert terms(x * "3") == [(3.0, x)] and terms(x / "4") == [(0.25, x)]
    assert terms(x * True) == [(1.0, x)] and terms(x * 0) == [(0.0, x)]
    assert terms(-x) == [(-1.0, x)]
    assert (x == None) is False and (x != None) is True  # noqa: E711
    with pytest.raises(QuelixError, match="Inequality constraints not supported"):
        x != 0
    with pytest.raises(TypeError):
        x < 1
    with pytest.raises(TypeError):
        x ** 3
    t = 1 <= x
    assert (terms(t._lhs), t._sense, t._rhs) == ([(1.0, x)], ">", 1)
    x2 = x
    x2 += 1
    assert isinstance(x2, LinExpr) and isinstance(x, rz.Var)


class Reflected:
    """An operand the expressions do not know, with reflected + and -."""

    def __radd__(self, other):
        return ("radd", other)

    def __rsub__(self, other):
        return ("rsub", other)


@pytest.mark.parametrize("op, symbol", [(lambda a, b: a + b, "+"), (lambda a, b: a - b, "-")], ids=["add", "sub"])
def test_var_add_and_sub_answer_as_the_expressions_in_place_methods(op, symbol):
    # Var + and - return what LinExpr(x).__iadd__ / __isub__ return: for an
    # operand the expression declines, NotImplemented, so the host names
    # the Var in its message and the other operand's reflected method
    # receives the Var itself.
    x = rz.Var(None, 0)
    method = {"+": ("__add__", "__radd__", "__iadd__"), "-": ("__sub__", "__isub__")}[symbol]
    for name in method:
        assert getattr(x, name)("a") is NotImplemented
        assert getattr(x, name)(None) is NotImplemented
    for operand in ("a", None, [1]):
        with pytest.raises(TypeError) as info:
            op(x, operand)
        assert str(info.value) == "unsupported operand type(s) for %s: 'Var' and '%s'" % (
            symbol, type(operand).__name__)
    u = Reflected()
    kind, received = op(x, u)
    assert kind == ("radd" if symbol == "+" else "rsub") and received is x
    y = x
    y = op(y, u)  # the in-place form falls back the same way
    assert y[1] is x


def test_expression_operators(xyz):
    x, y, _ = xyz
    e = 2 * x + 3
    assert terms(3 + e) == [(2.0, x)] and (3 + e).getConstant() == 6.0
    assert terms(e - x)[-1] == (-1.0, x)
    assert terms(LinExpr(3) * x) == [(3.0, x)]
    assert terms(LinExpr() * x) == [(0.0, x)]
    assert terms(e * 0) == [(0.0, x)]
    assert terms(e / 4) == [(0.5, x)] and (e / "4").getConstant() == 0.75
    same = e
    e *= 3
    assert e is same and terms(e) == [(6.0, x)]
    old = e
    e /= 2
    assert e is not old and terms(old) == [(6.0, x)]
    assert (LinExpr(3) ** 2).getConstant() == 9.0
    with pytest.raises(TypeError):
        e + "abc"
    with pytest.raises(NotImplementedError):
        e < 1
    with pytest.raises(QuelixError, match="Inequality constraints not supported"):
        e != None  # noqa: E711
    assert (e == None) is False  # noqa: E711
    t = 5 <= e
    assert (t._lhs is e, t._sense, t._rhs) == (True, ">", 5)


def test_normalize_merges_only_the_same_variable_of_the_same_model():
    model_a, model_b = object(), object()
    x, y = V("x", 0, model_a), V("y", 1, model_a)
    e = x + 2 * y + 3 * x
    e._normalize()
    assert terms(e) == [(4.0, x), (2.0, y)]
    e = x - x + 0 * y + 7
    e._normalize()
    assert (terms(e), e.getConstant()) == ([], 7.0)
    # Handles awaiting the update (-1) or of different models at the same
    # position are different variables.
    p, q = V("p", -1, model_a), V("q", -1, model_a)
    other = V("x", 0, model_b)
    e = p + q + x + other
    e._normalize()
    assert terms(e) == [(1.0, p), (1.0, q), (1.0, x), (1.0, other)]


def test_remove_and_getters(xyz):
    x, y, z = xyz
    e = x + 2 * y + 3 * x + z
    e.remove(x)
    assert terms(e) == [(2.0, y), (1.0, z)]
    e.remove(-1)
    assert terms(e) == [(2.0, y)]
    e.remove(2.5)
    e.remove("x")
    assert e.getVar(0) is y and e.getCoeff(-1) == 2.0


@pytest.mark.parametrize(
    "build, text",
    [
        (lambda x, y: LinExpr(), "0.0"),
        (lambda x, y: LinExpr(3), "3.0"),
        (lambda x, y: LinExpr(x), "x"),
        (lambda x, y: 2 * x + 3, "3.0 + 2.0 x"),
        (lambda x, y: x - y, "x + -1.0 y"),
        (lambda x, y: 0.5 * x + y, "0.5 x + y"),
        (lambda x, y: LinExpr(1e16, x), "1e+16 x"),
    ],
)
def test_printed_forms(xyz, build, text):
    x, y, _ = xyz
    e = build(x, y)
    assert str(e) == text and repr(e) == f"<quelix.LinExpr: {text}>"


def test_temp_constraint_forms(xyz):
    x, y, _ = xyz
    t = x + 1.0 * y <= 2
    assert repr(t) == "<quelix.TempConstr: x + y <= 2>"
    ind = (x == 1) >> (x + y <= 2)
    assert ind._sense == "I"
    assert repr(ind) == "<quelix.TempConstr: <quelix.TempConstr: x == 1> == <quelix.TempConstr: x + y <= 2>>"
    with pytest.raises(QuelixError) as info:
        0 <= x <= 1
    assert (info.value.errno, str(info.value)) == (0, 'Constraint has no bool value (are you trying "lb <= expr <= ub"?)')
    with pytest.raises(QuelixError, match="Constraint comparison not implemented"):
        t <= 3
    with pytest.raises(QuelixError, match="Constraint comparison not implemented"):
        3 >= t


def test_dbgprint_shows_the_chain_unfolded(xyz, capsys):
    x, _, _ = xyz
    e = LinExpr()
    for _ in range(200):
        e = e + x
    e._dbgprint()
    assert capsys.readouterr().out == "<DBGLinExpr len=0 const=0.000000\n  |  <DBGLinExpr 200 const=0.000000> >\n"
    assert e._is_nested()


def test_pickling_round_trip_and_refusals():
    e = pickle.loads(pickle.dumps(LinExpr(5)))
    assert (e.getConstant(), e.size()) == (5.0, 0)
    reconstruct = rz.__dict__["__kyv_unpickle_LinExpr"]
    with pytest.raises(pickle.PickleError, match="Incompatible checksums \\(0x1 vs"):
        reconstruct(LinExpr, 1, None)
    with pytest.raises(TypeError):
        reconstruct(dict, 0x48E5078, None)  # only LinExpr and its subclasses
    blank = LinExpr.__new__(LinExpr)
    with pytest.raises(TypeError, match="Expected list, got tuple"):
        blank.__setstate__(((), 0.0, None, []))
    with pytest.raises(TypeError):
        blank.__setstate__(([1.0], 0.0, None, []))  # lists of different lengths
    with pytest.raises(TypeError):
        blank.__setstate__(([1.0], 0.0, None, [3]))  # not a Var
    with pytest.raises(TypeError):
        blank.size()  # fields unset: an error, never a crash


def test_setstate_reads_lists_and_link_a_conversion_changes(xyz):
    # A coefficient's __float__ runs while the state is read: emptying the
    # list of variables or linking the state's link back to the expression
    # must give a whole expression or an error, never a crash or a loop.
    x, y, z = xyz
    handles = [x, y, z]

    class Shrinks:
        def __float__(self):
            handles.clear()
            return 2.0

    e = LinExpr()
    e.__setstate__(([Shrinks(), 1.0, 1.0], 0.0, None, handles))
    assert [e.getCoeff(i) for i in range(e.size())] == [2.0, 1.0, 1.0]
    assert [e.getVar(i) for i in range(3)] == [x, y, z]

    target = LinExpr()
    link = _blank()

    class Loops:
        def __float__(self):
            link.__setstate__(([], 0.0, target, []))
            return 1.0

    with pytest.raises(ValueError):
        target.__setstate__(([Loops()], 0.0, link, [x]))
    assert target.size() == 0


# A LinExpr whose link is itself, as pickle.dumps wrote it before links were
# checked: loading it must fail, not leave an expression every use of which
# walks the loop for ever.
SELF_LINKED_PICKLE = (
    b"\x80\x04\x95[\x00\x00\x00\x00\x00\x00\x00\x8c\x08razidezu\x94\x8c\x16__kyv_unpickle_LinExpr"
    b"\x94\x93\x94\x8c\x08razidezu\x94\x8c\x07LinExpr\x94\x93\x94JxP\x8e\x04N\x87\x94R\x94(]"
    b"\x94G?\xf0\x00\x00\x00\x00\x00\x00h\x07]\x94t\x94b."
)


def _blank(link=None):
    e = LinExpr.__new__(LinExpr)
    e.__setstate__(([], 1.0, link, []))
    return e


def _loop_by_setstate_depth_two():
    a = _blank()
    b = _blank(a)
    a.__setstate__(([], 2.0, b, []))  # a -> b -> a


def _loop_by_init_on_a_chain_member(xyz):
    head = LinExpr()
    for _ in range(200):
        head = head + xyz[0]
    linked = head.__reduce__()[2][2]  # the expression head links to
    linked.__init__(head)  # would take head's link, i.e. itself


@pytest.mark.parametrize(
    "make_loop",
    [
        lambda xyz: pickle.loads(SELF_LINKED_PICKLE),
        lambda xyz: _loop_by_setstate_depth_two(),
        _loop_by_init_on_a_chain_member,
    ],
    ids=["self_linked_pickle", "setstate_two_links", "init_with_own_chain"],
)
def test_links_that_would_make_a_loop_are_refused(xyz, make_loop):
    with pytest.raises(ValueError, match="LinExpr _continue chain reaches an expression already on it"):
        make_loop(xyz)


def test_refused_link_leaves_the_expression_as_it_was(xyz):
    a = _blank()
    b = _blank(_blank(a))
    a.__setstate__(([2.0], 5.0, None, [xyz[0]]))
    with pytest.raises(ValueError):
        a.__setstate__(([], 0.0, b, []))
    assert (a.getConstant(), a.size(), b.getConstant()) == (5.0, 1, 7.0)
    reconstruct = rz.__dict__["__kyv_unpickle_LinExpr"]
    assert reconstruct(LinExpr, 0x48E5078, ([], 0.0, b, [])).getConstant() == 7.0  # a shared chain is fine


class Named(LinExpr):
    pass


def test_subclass_instances_keep_their_dictionary():
    e = Named(4)
    e.tag = "t"
    f = pickle.loads(pickle.dumps(e))
    assert type(f) is Named and f.tag == "t" and f.getConstant() == 4.0


def test_quicksum(xyz):
    x, y, z = xyz
    s = rz.quicksum([x, y, 2.0, x])
    assert type(s) is LinExpr and terms(s) == [(1.0, x), (1.0, y), (1.0, x)] and s.getConstant() == 2.0
    assert rz.quicksum(v for v in (x, z)).size() == 2
    assert rz.quicksum([]).size() == 0
    with pytest.raises(TypeError):
        rz.quicksum([x, "abc"])
    with pytest.raises(TypeError):
        rz.quicksum(list=[x])


def test_very_long_chains_are_folded_and_released_without_recursion():
    # A chain of a million links (as unpickling can make one): folding and
    # releasing it must not deepen the C stack per link.
    head = None
    for i in range(1_000_000):
        e = LinExpr.__new__(LinExpr)
        e.__setstate__(([], 1.0, head, []))
        head = e
    copy = head.copy()
    del head, e
    assert copy.getConstant() == 1_000_000.0
    del copy


def test_operators_on_plain_handles_keep_terms_links_and_operands():
    # Exact Var handles and exact expressions, the operands the common
    # building paths meet: results are new, term order is left then right,
    # the right side negated for `-`, and the 200-term link rule holds.
    x, y, z = (rz.Var(None, i) for i in range(3))
    long = LinExpr()
    for _ in range(250):
        long = long + x  # linked
    short = 2 * y + 3
    cases = [
        (lambda: x - y, [(1.0, x), (-1.0, y)], 0.0),
        (lambda: x - short, [(1.0, x), (-2.0, y)], -3.0),
        (lambda: short + z, [(2.0, y), (1.0, z)], 3.0),
        (lambda: short - z, [(2.0, y), (-1.0, z)], 3.0),
        (lambda: short + short, [(2.0, y), (2.0, y)], 6.0),
        (lambda: short - (z - 4), [(2.0, y), (-1.0, z)], 7.0),
        (lambda: short - long, [(2.0, y)] + [(-1.0, x)] * 250, 3.0),
        (lambda: long - short, [(1.0, x)] * 250 + [(-2.0, y)], -3.0),
        (lambda: 0.5 * short, [(1.0, y)], 1.5),
        (lambda: 1 * short, [(2.0, y)], 3.0),
    ]
    for make, want, const in cases:
        r = make()
        assert r is not short and r is not long
        assert (terms(r), r.getConstant()) == (want, const)
    assert (terms(short), short.getConstant()) == ([(2.0, y)], 3.0)
    assert long._is_nested() and long.size() == 250
    e = LinExpr([1.0] * 199, [x] * 199)
    assert (e + y)._is_nested() and (e - y)._is_nested() and (e - LinExpr(y))._is_nested()
    assert not (LinExpr([1.0] * 198, [x] * 198) - LinExpr(y))._is_nested()


def test_operators_of_plain_handles_answer_as_their_methods():
    # The operators of exact Var handles give what the methods named for them
    # give, the reflected ones included, next to numbers, expressions and
    # handles of a subclass; what the class does not define stays refused.
    x, y = rz.Var(None, 0), rz.Var(None, 1)
    v = V("v", 2)
    e = 2 * y + 1
    cases = [
        (lambda: x + y, lambda: x.__add__(y)),
        (lambda: x + 2, lambda: x.__add__(2)),
        (lambda: 2.5 + x, lambda: x.__radd__(2.5)),
        (lambda: e + x, lambda: e.__add__(x)),
        (lambda: x + e, lambda: x.__add__(e)),
        (lambda: x + v, lambda: x.__add__(v)),
        (lambda: v + x, lambda: v.__add__(x)),
        (lambda: x - y, lambda: x.__sub__(y)),
        (lambda: 3 - x, lambda: x.__rsub__(3)),
        (lambda: x - v, lambda: x.__sub__(v)),
        (lambda: v - x, lambda: v.__sub__(x)),
        (lambda: 3 * x, lambda: x.__rmul__(3)),
        (lambda: x * 0.5, lambda: x.__mul__(0.5)),
        (lambda: np.float64(2.0) * x, lambda: x.__rmul__(2.0)),
        (lambda: x / 4, lambda: x.__truediv__(4)),
        (lambda: -x, lambda: x.__neg__()),
    ]
    for op, method in cases:
        r, want = op(), method()
        assert type(r) is type(want) and str(r) == str(want) and terms(r) == terms(want)
    q = x * y
    assert type(q) is rz.QuadExpr and str(q) == str(x.__mul__(y))
    for op in ("<=", ">=", "=="):
        for rhs in (1.0, y, e):
            t = eval(f"x {op} rhs")
            assert type(t) is rz.TempConstr and repr(t) == repr(getattr(x, {"<=": "__le__", ">=": "__ge__", "==": "__eq__"}[op])(rhs))
    assert (x == None) is False and (x != None) is True  # noqa: E711
    with pytest.raises(QuelixError, match="Inequality constraints not supported"):
        x != y
    for bad in (lambda: x < y, lambda: 1 > x, lambda: 2 / x, lambda: "a" + x):
        with pytest.raises(TypeError):
            bad()
    with pytest.raises(QuelixError, match="Divisor must be a constant"):
        x / 0
    # a number minus a Var is that number minus the Var's one-term expression
    for c in (1.5, 0.0, -0.0, 3, True, float("inf")):
        r, want = c - x, c - LinExpr(x)
        assert (terms(r), repr(r.getConstant()), r._is_nested()) == (terms(want), repr(want.getConstant()), False)
    with pytest.raises(TypeError):
        10**400 - x
    with pytest.raises(QuelixError, match="Constant is Nan"):
        float("nan") - x
    z = x
    z += y
    z -= 2 * y
    assert terms(z) == [(1.0, x), (1.0, y), (-2.0, y)] and type(x) is rz.Var
    w = x
    w *= 3
    assert terms(w) == [(3.0, x)]


def test_plain_handles_and_subclass_handles_mixed_keep_the_left_operand_first():
    # Var's forward operator is used before the subclass's reflected one,
    # unless the subclass has a reflected operator of its own; methods
    # replaced on a subclass or on its instances' class take effect.
    class Plain(rz.Var):
        pass

    class OwnAdd(rz.Var):
        def __add__(self, other):
            return "add"

    class OwnRadd(rz.Var):
        def __radd__(self, other):
            return "radd"

    x = rz.Var(None, 0)
    p, a, r = Plain(None, 1), OwnAdd(None, 2), OwnRadd(None, 3)
    assert terms(x + p) == [(1.0, x), (1.0, p)] and terms(p + x) == [(1.0, p), (1.0, x)]
    assert str(x * p) == str(x.__mul__(p)) and str(p * x) == str(p.__mul__(x))
    assert terms(x - p) == [(1.0, x), (-1.0, p)]
    assert (a + x, terms(2 + a)) == ("add", [(1.0, a)])
    assert (x + r, 1 + r, terms(r + x)) == ("radd", "radd", [(1.0, r), (1.0, x)])
    Plain.__rmul__ = lambda self, other: "rmul"
    assert (x * p, 2 * p) == ("rmul", "rmul") and type(p * x) is rz.QuadExpr
    del Plain.__rmul__
    assert str(x * p) == str(x.__mul__(p))
    q = Plain(None, 4)
    q.__add__ = lambda other: "instance"  # special methods are looked up on the class
    assert terms(q + x) == [(1.0, q), (1.0, x)]


def test_dropped_expressions_leave_nothing_in_new_ones():
    # Expressions made and dropped by the operators are reused: a new one
    # starts empty, unlinked and tracked by the collector like any new object.
    x = rz.Var(None, 0)
    for _ in range(3):
        kept = [LinExpr([1.0] * 250, [x] * 250) + x + 5 for _ in range(100)]
        temps = [x + i for i in range(200)]
        del kept, temps
        fresh = [LinExpr() for _ in range(300)]
        assert all(f.size() == 0 and f.getConstant() == 0.0 and not f._is_nested() for f in fresh)
        assert all(gc.is_tracked(f) for f in fresh)
        rows = [x <= i for i in range(100)]  # sides taken out of the collector's tracking
        del rows
        assert all(gc.is_tracked(2.0 * x) for _ in range(100))


# --- variables of a real model ---------------------------------------------------------


@pytest.fixture
def model_xyz(model):
    """The variables x, y, z of a model, after an update."""
    vs = [model.addVar(name=n) for n in "xyz"]
    model.update()
    return vs


@pytest.mark.parametrize("build, text", [
    (lambda x, y, z: x + 0, "x"),
    (lambda x, y, z: x - y, "x + -1.0 y"),
    (lambda x, y, z: 0.5 * x + y + 3, "3.0 + 0.5 x + y"),
    (lambda x, y, z: 2 * x + y * 1e-05 - 1e16, "-1e+16 + 2.0 x + 1e-05 y"),
    (lambda x, y, z: rz.LinExpr(), "0.0"),
    (lambda x, y, z: rz.quicksum([x, y, z]) + 0 * x, "x + y + z + 0.0 x"),
])
def test_printed_forms_use_the_library_names(model_xyz, build, text):
    e = build(*model_xyz)
    assert (str(e), repr(e)) == (text, "<quelix.LinExpr: " + text + ">")


def test_printed_forms_of_pending_marked_and_removed_variables(model, model_xyz):
    x, y, z = model_xyz
    model.Params.UpdateMode = 0
    w = model.addVar(name="w")
    e = 2 * w + x
    assert str(e) == "2.0 <quelix.Var *Awaiting Model Update*> + x"
    model.remove(y)
    assert str(x - y) == "x + -1.0 <quelix.Var y (Removed)>"
    model.update()
    assert str(e) == "2.0 w + x"
    assert str(x - y) == "x + -1.0 <quelix.Var *Removed*>"
    # a variable positioned under update mode 1 but not yet in the library
    model.Params.UpdateMode = 1
    v = model.addVar(name="v")
    assert v.index == 3 and str(v + 1) == "1.0 + <quelix.Var *Awaiting Model Update*>"


def test_a_long_chain_prints_and_evaluates_in_order(model):
    xs = model.addVars(450, lb=1, ub=1, name="x")
    model.update()
    e = rz.LinExpr()
    for i in range(450):
        e = e + (i + 1) * xs[i]
    assert e._is_nested()
    text = str(e)
    assert text.startswith("x[0] + 2.0 x[1] + 3.0 x[2]") and text.endswith(" + 450.0 x[449]")
    model.optimize()
    assert e.getValue() == 450 * 451 / 2


def test_getvalue_after_a_solve_and_without_one(model):
    x = model.addVar(ub=2, obj=-1, name="x")
    y = model.addVar(ub=5, obj=-1, name="y")
    model.addConstr(x + y <= 4)
    e = 3 * x - y + 10
    model.update()
    with pytest.raises(AttributeError, match="no solution"):
        e.getValue()  # the library refuses the read
    model.optimize()
    assert e.getValue() == pytest.approx(3 * x.X - y.X + 10)
    assert rz.LinExpr(7).getValue() == 7.0
    model.remove(y)
    model.optimize()
    with pytest.raises(rz.QuelixError, match="^Var was removed from the model$"):
        e.getValue()


def test_normalize_merges_only_the_same_positioned_variable_of_one_model(env, model, model_xyz):
    x, y, z = model_xyz
    with rz.Model(env=env) as other:
        u = other.addVar(name="u")
        other.update()
        assert u.index == x.index == 0
        e = 2 * x + u + 3 * y - x + 4 * u - 3 * y
        e._normalize()
        assert terms(e) == [(1.0, x), (5.0, u)]
        model.Params.UpdateMode = 0
        p, q = model.addVar(name="p"), model.addVar(name="q")
        assert p.index == q.index == -1
        e = p + q + p
        e._normalize()
        assert [c for c, _ in terms(e)] == [1.0, 1.0, 1.0]
        model.remove([y, z])
        model.update()
        assert y.index == z.index == -2
        e = y + z
        e._normalize()
        assert len(terms(e)) == 2


def test_normalized_rows_reach_the_library_merged(model, model_xyz):
    x, y, z = model_xyz
    c = model.addConstr(x + 2 * y - x + y + z - z <= 4, name="c")
    model.update()
    row = model.getRow(c)
    assert [(row.getCoeff(i), row.getVar(i).VarName) for i in range(row.size())] == [(3.0, "y")]


def test_pickling_real_variables_fails_at_the_library_handle(model_xyz):
    x, y, _ = model_xyz
    with pytest.raises(TypeError, match="cannot pickle 'PyCapsule' object"):
        pickle.dumps(2 * x + y + 1)
    with pytest.raises(TypeError, match="cannot pickle 'PyCapsule' object"):
        pickle.dumps(x)
    e = rz.LinExpr(4.5)
    assert str(pickle.loads(pickle.dumps(e))) == "4.5"


def test_reduced_state_of_real_variables_restores_in_process(model, model_xyz):
    x, y, _ = model_xyz
    e = 2 * x + y + 1
    twin = copy.copy(e)
    assert str(twin) == "1.0 + 2.0 x + y" and twin.getVar(0) is x
    fn, args, state = e.__reduce__()
    fresh = fn(*args)
    fresh.__setstate__(state)
    x.LB = x.UB = 3
    model.optimize()
    assert fresh.getValue() == twin.getValue() == 7.0


def test_var_operators_with_real_variables(model_xyz):
    x, y, _ = model_xyz
    assert terms(x + x) == [(1.0, x), (1.0, x)]
    assert terms(x * "3") == [(3.0, x)] and terms(x / "4") == [(0.25, x)]
    tc = x == y
    assert type(tc) is rz.TempConstr and tc._sense == "="
    tc = 1 <= x
    assert tc._sense == ">" and tc._rhs == 1 and terms(tc._lhs) == [(1.0, x)]
    assert (x == None) is False and (x != None) is True  # noqa: E711
    for bad in (lambda: x != y, lambda: x != 0):
        with pytest.raises(rz.QuelixError, match="^Inequality constraints not supported$"):
            bad()
    for d in (0, y, "a"):
        with pytest.raises(rz.QuelixError) as ei:
            x / d
        assert (ei.value.errno, str(ei.value)) == (10003, "Divisor must be a constant")
    with pytest.raises(rz.QuelixError, match="no bool value"):
        0 <= x <= 1
    assert x in [x, y] and x.sameAs(x) and not x.sameAs(y)
    for bad in (lambda: x < 1, lambda: +x, lambda: 2 / x):
        with pytest.raises(TypeError):
            bad()


def test_quicksum_and_tupledict_sums_over_real_variables(model):
    xs = model.addVars(2, 3, lb=1, ub=1, name="x")
    model.update()
    s = rz.quicksum(xs)
    assert s.size() == 6 and str(s) == "x[0,0] + x[0,1] + x[0,2] + x[1,0] + x[1,1] + x[1,2]"
    row = xs.sum(1, "*")
    assert [v.VarName for _, v in terms(row)] == ["x[1,0]", "x[1,1]", "x[1,2]"]
    coef = {(i, j): i + j for i in range(2) for j in range(3)}
    p = xs.prod(coef, "*", 2)
    assert [(c, v.VarName) for c, v in terms(p)] == [(2.0, "x[0,2]"), (3.0, "x[1,2]")]
    assert str(rz.quicksum(xs.select(0, "*"))) == "x[0,0] + x[0,1] + x[0,2]"
    assert str(rz.quicksum([])) == "0.0"
    model.optimize()
    assert (s.getValue(), row.getValue(), p.getValue()) == (6.0, 3.0, 5.0)


def test_expressions_with_another_models_variables_are_refused(env, model, model_xyz):
    x, y, _ = model_xyz
    with rz.Model(env=env) as other:
        u = other.addVar(name="u")
        other.update()
        e = x + u
        for call in (lambda: model.addConstr(e <= 1), lambda: model.setObjective(e)):
            with pytest.raises(rz.QuelixError) as ei:
                call()
            assert (ei.value.errno, str(ei.value)) == (rz.QLX.ERROR_NOT_IN_MODEL,
                                                       "Variable not in model")
        model.update()
        assert model.NumConstrs == 0 and str(e) == "x + u"


@pytest.mark.parametrize("scalar", [np.float64(2.5), np.int64(3), np.float32(0.1), np.bool_(True)],
                         ids=["float64", "int64", "float32", "bool_"])
def test_numpy_scalars_give_what_python_numbers_give(model_xyz, scalar):
    x, y, _ = model_xyz
    plain = scalar.item()
    for operand in (x, x + 2 * y, x * y + x):
        for op in (lambda c, v: c * v, lambda c, v: v * c, lambda c, v: c + v, lambda c, v: v + c,
                   lambda c, v: c - v, lambda c, v: v - c, lambda c, v: c <= v):
            got, want = op(scalar, operand), op(plain, operand)
            assert type(got) is type(want) and str(got) == str(want)


def test_comparisons_make_the_current_tempconstr(xyz, monkeypatch):
    """A comparison calls the TempConstr bound in the module as it is now:
    a replaced __init__, or another class under the name, is used;
    otherwise the fields are the sides and the sense."""
    x, y, z = xyz
    for tc in (x + y <= 1, x >= y, 2 * x == z):
        assert type(tc) is rz.TempConstr
        assert set(vars(tc)) == {"_lhs", "_sense", "_rhs"}
    tc = x + y <= 1
    assert (tc._sense, tc._rhs) == (rz.QLX.LESS_EQUAL, 1)
    seen = []

    class Mine(rz.TempConstr):
        pass

    def init(self, lhs, sense, rhs):
        seen.append(sense)
        self._lhs, self._sense, self._rhs = lhs, sense, rhs

    monkeypatch.setattr(rz.TempConstr, "__init__", init)
    x + y == 0
    x >= 2
    assert seen == [rz.QLX.EQUAL, rz.QLX.GREATER_EQUAL]
    monkeypatch.undo()
    monkeypatch.setattr(rz, "TempConstr", Mine)
    assert type(x + y <= 1) is Mine and type(x <= 1) is Mine
