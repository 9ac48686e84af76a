"""Quadratic expressions: construction, copies, the operators and their chain
of links, the products of variables and linear expressions, the term
operations, the normal form, printed forms, queries and pickling; first with
handles of no model that name themselves and carry a value, then with the
variables of real models."""
import copy
import math
import pickle

import pytest

import razidezu as rz
from razidezu import LinExpr, QuadExpr, QuelixError


class V(rz.Var):
    """A variable handle of no model with its own name and solution value."""

    def __init__(self, name, colno, value=0.0):
        super().__init__(None, colno)
        self._name = name
        self._value = value

    def _safename(self):
        return (self._name, False, False)

    @property
    def x(self):
        return self._value


@pytest.fixture
def xyz():
    return V("x", 0, 2.0), V("y", 1, 3.0), V("z", 2, 5.0)


def name(v):
    return v._name


def parts(q):
    """(constant, linear terms, quadratic terms) with the variables named."""
    lin = q.getLinExpr()
    linear = [(lin.getCoeff(i), name(lin.getVar(i))) for i in range(lin.size())]
    quad = [(q.getCoeff(i), name(q.getVar1(i)), name(q.getVar2(i))) for i in range(q.size())]
    return lin.getConstant(), linear, quad


def own_terms(q):
    """The numbers of own quadratic and own linear terms and the link, read
    from the pickled state without folding the chain."""
    lin, coeffs, cont, _, _ = q.__reduce__()[2][:5]
    return len(coeffs), len(lin.__reduce__()[2][0]), cont


# --- construction and copies -------------------------------------------------------------


def test_constructor_forms(xyz):
    x, y, _ = xyz
    for empty in (QuadExpr(), QuadExpr(None), QuadExpr(expr=None), QuadExpr(0)):
        assert parts(empty) == (0.0, [], [])
    assert parts(QuadExpr(2.5)) == (2.5, [], [])
    assert parts(QuadExpr(x)) == (0.0, [(1.0, "x")], [])
    le = 2 * x + 1
    q = QuadExpr(le)
    le += y
    q.getLinExpr().addConstant(4)
    assert parts(q) == (5.0, [(2.0, "x")], []) and str(le) == "1.0 + 2.0 x + y"
    with pytest.raises(TypeError):
        QuadExpr(1, 2)
    with pytest.raises(TypeError):
        QuadExpr(other=1)
    with pytest.raises(QuelixError, match="^Constant is Nan$") as info:
        QuadExpr(float("nan"))
    assert info.value.errno == 10003


def test_copies_are_independent_and_share_the_chain(xyz):
    x, y, _ = xyz
    q = x * y + 3 * x + 1
    c = q.copy()
    assert c.getLinExpr() is not q.getLinExpr()
    c.addTerms(2.0, y, y)
    c.getLinExpr().addConstant(1)
    assert parts(q) == (1.0, [(3.0, "x")], [(1.0, "x", "y")])
    assert parts(c) == (2.0, [(3.0, "x")], [(1.0, "x", "y"), (2.0, "y", "y")])
    assert parts(QuadExpr(q)) == parts(q)
    # a chained expression: the copy shares the link, and reading the copy
    # (which folds it) leaves the original and its link as they were
    chained = QuadExpr()
    for _ in range(250):
        chained = chained + x * y
    link = own_terms(chained)[2]
    assert link is not None
    twin = QuadExpr(chained)
    assert own_terms(twin)[2] is link
    assert twin.size() == 250 and own_terms(twin)[2] is None
    assert own_terms(chained)[2] is link and link.size() == 200


def test_clear_keeps_the_linear_part_object(xyz):
    x, y, _ = xyz
    q = x * y + x + 2
    lin = q.getLinExpr()
    q.clear()
    assert q.getLinExpr() is lin and parts(q) == (0.0, [], [])
    assert lin.size() == 0 and lin.getConstant() == 0.0


# --- operators -----------------------------------------------------------------------------


@pytest.mark.parametrize("build, expected", [
    # products of variables and linear expressions
    (lambda x, y, z: x * y, (0.0, [], [(1.0, "x", "y")])),
    (lambda x, y, z: x ** 2, (0.0, [], [(1.0, "x", "x")])),
    (lambda x, y, z: x ** 2.0, (0.0, [], [(1.0, "x", "x")])),
    (lambda x, y, z: 3 * x * x + y, (0.0, [(1.0, "y")], [(3.0, "x", "x")])),
    (lambda x, y, z: x * (2 * y + 3), (0.0, [(3.0, "x")], [(2.0, "x", "y")])),
    (lambda x, y, z: (2 * y + 3) * x, (0.0, [(3.0, "x")], [(2.0, "y", "x")])),
    (lambda x, y, z: (x + 1) * (y + 2), (2.0, [(2.0, "x"), (1.0, "y")], [(1.0, "x", "y")])),
    (lambda x, y, z: (x + y) * (x - y),
     (0.0, [], [(1.0, "x", "x"), (-1.0, "x", "y"), (1.0, "y", "x"), (-1.0, "y", "y")])),
    (lambda x, y, z: (x + 1) ** 2, (1.0, [(1.0, "x"), (1.0, "x")], [(1.0, "x", "x")])),
    # QuadExpr times a factor
    (lambda x, y, z: QuadExpr(2 * x + 3) * y, (0.0, [(3.0, "y")], [(2.0, "x", "y")])),
    (lambda x, y, z: QuadExpr(2 * x) * y, (0.0, [], [(2.0, "x", "y")])),
    (lambda x, y, z: QuadExpr(x + 1) * (y + 2), (2.0, [(2.0, "x"), (1.0, "y")], [(1.0, "x", "y")])),
    # scaling, negation, division
    (lambda x, y, z: (x * y + z + 1) * 2, (2.0, [(2.0, "z")], [(2.0, "x", "y")])),
    (lambda x, y, z: 2 * (x * y + z + 1), (2.0, [(2.0, "z")], [(2.0, "x", "y")])),
    (lambda x, y, z: -(x * y + z + 1), (-1.0, [(-1.0, "z")], [(-1.0, "x", "y")])),
    (lambda x, y, z: (x * y + 4) / 4, (1.0, [], [(0.25, "x", "y")])),
    (lambda x, y, z: (x * y + 4) / "4", (1.0, [], [(0.25, "x", "y")])),
    (lambda x, y, z: (x * y + 4) / math.inf, (0.0, [], [(0.0, "x", "y")])),
    # sums and differences in both operand orders
    (lambda x, y, z: x * y + 2.5, (2.5, [], [(1.0, "x", "y")])),
    (lambda x, y, z: 2.5 + x * y, (2.5, [], [(1.0, "x", "y")])),
    (lambda x, y, z: x * y + 0, (0.0, [], [(1.0, "x", "y")])),
    (lambda x, y, z: x + x * y, (0.0, [(1.0, "x")], [(1.0, "x", "y")])),
    (lambda x, y, z: 2 * x + 1 + x * y, (1.0, [(2.0, "x")], [(1.0, "x", "y")])),
    (lambda x, y, z: x * y + z * z, (0.0, [], [(1.0, "x", "y"), (1.0, "z", "z")])),
    (lambda x, y, z: x * y - x * y, (0.0, [], [(1.0, "x", "y"), (-1.0, "x", "y")])),
    (lambda x, y, z: 3 - x * y, (3.0, [], [(-1.0, "x", "y")])),
    (lambda x, y, z: x - x * y, (0.0, [(1.0, "x")], [(-1.0, "x", "y")])),
    (lambda x, y, z: x * y - (z + 1), (-1.0, [(-1.0, "z")], [(1.0, "x", "y")])),
    (lambda x, y, z: x * y - 2, (-2.0, [], [(1.0, "x", "y")])),
    (lambda x, y, z: (x * y).__radd__(z), (0.0, [(1.0, "z")], [(1.0, "x", "y")])),
    (lambda x, y, z: (x * y).__rsub__(1), (1.0, [], [(-1.0, "x", "y")])),
    (lambda x, y, z: (x * y).__rmul__(3), (0.0, [], [(3.0, "x", "y")])),
])
def test_operator_results(xyz, build, expected):
    r = build(*xyz)
    assert type(r) is QuadExpr and parts(r) == expected


@pytest.mark.parametrize("build, message", [
    (lambda x, y, q: x * q, "Invalid argument to QuadExpr multiplication"),
    (lambda x, y, q: (x + 1) * q, "Invalid argument to QuadExpr multiplication"),
    (lambda x, y, q: x * QuadExpr(y), "Invalid argument to QuadExpr multiplication"),
    (lambda x, y, q: q * y, "Invalid argument to QuadExpr multiplication"),
    (lambda x, y, q: q * q, "Invalid argument to QuadExpr multiplication"),
    (lambda x, y, q: QuadExpr(x) * QuadExpr(y), "Invalid argument to QuadExpr multiplication"),
    (lambda x, y, q: q._mul("a"), "Invalid argument to QuadExpr multiplication"),
    (lambda x, y, q: q * float("nan"), "Constant is Nan"),
    (lambda x, y, q: q / float("nan"), "Constant is Nan"),
    (lambda x, y, q: q * math.inf, "Multiplier is Nan or Inf"),
    (lambda x, y, q: q + float("nan"), "Constant is Nan"),
    (lambda x, y, q: q.addConstant(float("nan")), "Constant is Nan"),
    (lambda x, y, q: q.add(x, math.inf), "Coefficient is Nan or Inf"),
    (lambda x, y, q: q.add("a"), "Invalid argument to QuadExpr addition"),
    (lambda x, y, q: q.add([1]), "Invalid argument to QuadExpr addition"),
    (lambda x, y, q: q / 0, "Divisor must be a constant"),
    (lambda x, y, q: q / -0.0, "Divisor must be a constant"),
    (lambda x, y, q: q / x, "Divisor must be a constant"),
    (lambda x, y, q: q / "a", "Divisor must be a constant"),
    (lambda x, y, q: 2 / q, "Divisor must be a constant"),
])
def test_operator_refusals_leave_the_operands(xyz, build, message):
    x, y, _ = xyz
    q = x * y + x + 1
    before = parts(q)
    with pytest.raises(QuelixError) as info:
        build(x, y, q)
    assert (info.value.errno, str(info.value)) == (10003, message)
    assert parts(q) == before


def test_host_errors_and_declined_operands(xyz):
    x, y, _ = xyz
    q = x * y
    for bad in (lambda: q + "a", lambda: q + [1], lambda: "a" - q, lambda: +q, lambda: q ** 2,
                lambda: q * "a", lambda: hash(q), lambda: {q}, lambda: x ** 3, lambda: x ** "2"):
        with pytest.raises(TypeError):
            bad()
    with pytest.raises(QuelixError, match="^Inequality constraints not supported$") as info:
        q != 0
    assert info.value.errno == 0
    for strict in (lambda: q < 1, lambda: q > 1):
        with pytest.raises(NotImplementedError) as info:
            strict()
        assert str(info.value) == ""
    assert (q == None) is False  # noqa: E711
    for constr, sense, rhs in ((q <= 1, "<", 1), (q >= x, ">", x), (q == 2, "=", 2), (1 <= q, ">", 1)):
        assert (constr._lhs, constr._sense, constr._rhs) == (q, sense, rhs)


class Stop(BaseException):
    """Not an ordinary exception: a division must let it through."""


class Number:
    def __init__(self, exc):
        self.exc = exc

    def __float__(self):
        raise self.exc


@pytest.mark.parametrize("exc, raised", [
    (ValueError("no"), QuelixError), (TypeError("no"), QuelixError), (OverflowError("no"), QuelixError),
    (Stop(), Stop), (KeyboardInterrupt(), KeyboardInterrupt),
])
def test_division_catches_only_ordinary_conversion_errors(xyz, exc, raised):
    x, y, _ = xyz
    with pytest.raises(raised):
        (x * y) / Number(exc)


def test_in_place_operators_keep_the_object(xyz):
    x, y, z = xyz
    q = x * y
    r = q
    q += z
    q -= 2 * x
    q *= 3
    assert q is r and parts(q) == (0.0, [(3.0, "z"), (-6.0, "x")], [(3.0, "x", "y")])
    q += q
    assert q is r and parts(q)[2] == [(3.0, "x", "y"), (3.0, "x", "y")]
    q /= 2
    assert q is not r and parts(r)[2] == [(3.0, "x", "y"), (3.0, "x", "y")]
    e = QuadExpr(x + 1)
    e *= y + 2
    assert parts(e) == (2.0, [(2.0, "x"), (1.0, "y")], [(1.0, "x", "y")])
    with pytest.raises(TypeError):
        q += "a"


def test_add_forms(xyz):
    x, y, _ = xyz
    q = x * y + 1
    r = x * x + 2 * y + 3
    q.add(None)
    assert parts(q) == (1.0, [], [(1.0, "x", "y")])
    q.add(r, 2.0)
    assert parts(q) == (7.0, [(4.0, "y")], [(1.0, "x", "y"), (2.0, "x", "x")])
    q.add(expr=x, mult=-1)
    q.add(q)
    assert parts(q) == (14.0, [(4.0, "y"), (-1.0, "x"), (4.0, "y"), (-1.0, "x")],
                        [(1.0, "x", "y"), (2.0, "x", "x")] * 2)


def test_self_products_never_change_expressions_sharing_a_chain(xyz):
    x, y, _ = xyz
    q = QuadExpr()
    for _ in range(300):
        q = q + x * y
    twin = q.copy()
    link = own_terms(q)[2]
    twin += twin
    with pytest.raises(QuelixError, match="Invalid argument to QuadExpr multiplication"):
        twin *= twin
    assert twin.size() == 600 and q.size() == 300 and link.size() == 200


# --- the chain of links ---------------------------------------------------------------------


@pytest.mark.parametrize("quad, lin, linked", [
    (198, 0, False), (199, 0, True), (0, 198, False), (0, 199, True), (198, 198, False),
])
def test_a_sum_reaching_200_own_terms_becomes_a_link(xyz, quad, lin, linked):
    x, y, z = xyz
    q = QuadExpr()
    q.addTerms([1.0] * quad, [x] * quad, [y] * quad)
    q.addTerms([1.0] * lin, [z] * lin)
    r = q + (x * x + z)
    n_quad, n_lin, cont = own_terms(r)
    if linked:
        assert (n_quad, n_lin) == (0, 0) and own_terms(cont)[:2] == (quad + 1, lin + 1)
    else:
        assert (n_quad, n_lin, cont) == (quad + 1, lin + 1, None)
    assert r.size() == quad + 1 and parts(r)[2][-1] == (1.0, "x", "x") and parts(r)[1][-1] == (1.0, "z")


def test_sum_over_many_products_keeps_order_through_the_chain(xyz):
    x, y, z = xyz
    vs = [x, y, z]
    q = sum(((i + 1) * vs[i % 3] * vs[(i + 1) % 3] for i in range(1000)), QuadExpr())
    assert own_terms(q)[2] is not None
    assert q.size() == 1000 and own_terms(q)[2] is None
    assert [c for c, _, _ in parts(q)[2]] == [float(i + 1) for i in range(1000)]


def test_quicksum_of_quadratic_terms(xyz):
    x, y, z = xyz
    q = rz.quicksum([x, 2.0, x * y, 3 * z * z, z + 1, x * y + y])
    assert type(q) is QuadExpr
    assert parts(q) == (3.0, [(1.0, "x"), (1.0, "z"), (1.0, "y")],
                        [(1.0, "x", "y"), (3.0, "z", "z"), (1.0, "x", "y")])
    p = x * y
    assert parts(rz.quicksum([p])) == parts(p) and rz.quicksum([p]) is not p


# --- terms and normal form -------------------------------------------------------------


def test_addterms_forms(xyz):
    x, y, z = xyz
    q = QuadExpr()
    q.addTerms(2.0, x)
    q.addTerms(2.0, x, y)
    q.addTerms([1.0, 2.0], [x, y], [x, z])
    q.addTerms(3, y, y)
    q.addTerms("1.5", z, z)
    q.addTerms((4,), (x,), (z,))
    q.addTerms([], [], [])
    q.addTerms(coeffs=[1], vars=[z])
    assert parts(q) == (0.0, [(2.0, "x"), (1.0, "z")],
                        [(2.0, "x", "y"), (1.0, "x", "x"), (2.0, "y", "z"), (3.0, "y", "y"),
                         (1.5, "z", "z"), (4.0, "x", "z")])
    assert type(q.getCoeff(3)) is float


@pytest.mark.parametrize("args, message", [
    (lambda x, y: ([], [x], [y]), "Array lengths don't match"),
    (lambda x, y: ([1.0], [x, 5], [y]), "Array lengths don't match"),
    (lambda x, y: ([1.0, 2.0], [x, 5], [y, y]), "Second argument should be a list of Var"),
    (lambda x, y: ([1.0, 2.0], [x, y], [y, 5]), "Third argument should be a list of Var"),
    (lambda x, y: ([1.0, float("nan")], [x, 5], [y, y]), "Second argument should be a list of Var"),
    (lambda x, y: ([1.0, float("nan")], [x, y], [y, x]), "Coefficient is Nan or Inf"),
    (lambda x, y: (math.inf, x, y), "Coefficient is Nan or Inf"),
    (lambda x, y: ([1.0], [3]), "Second argument should be a list of Var"),
])
def test_addterms_refusals_add_nothing(xyz, args, message):
    x, y, _ = xyz
    q = x * y
    with pytest.raises(QuelixError) as info:
        q.addTerms(*args(x, y))
    assert (info.value.errno, str(info.value)) == (10003, message)
    assert parts(q) == (0.0, [], [(1.0, "x", "y")])
    with pytest.raises(ValueError):
        q.addTerms([float("nan"), "a"], [x, x], [y, y])
    with pytest.raises(TypeError):
        q.addTerms(1.0, [x], [y])


def test_remove(xyz):
    x, y, z = xyz
    base = lambda: x * y + y * y + 2 * z * x + x + z  # noqa: E731
    q = base()
    q.remove(0)
    q.remove(-1)
    assert parts(q) == (0.0, [(1.0, "x"), (1.0, "z")], [(1.0, "y", "y")])
    q = base()
    q.remove(x)
    assert parts(q) == (0.0, [(1.0, "z")], [(1.0, "y", "y")])
    q = base()
    for other in (2.5, None, "x"):
        q.remove(other)
    assert parts(q) == parts(base())
    with pytest.raises(IndexError):
        q.remove(3)


@pytest.mark.parametrize("build, expected", [
    (lambda x, y, z: 2 * x * y + 3 * y * x, [(5.0, "x", "y")]),
    (lambda x, y, z: x * y - x * y, []),
    (lambda x, y, z: 0.0 * x * y + -0.0 * z * z, []),
    (lambda x, y, z: x * x, [(1.0, "x", "x")]),
    (lambda x, y, z: 3 * x * y + 0 * z * z + 4 * y * x, [(7.0, "x", "y")]),
    (lambda x, y, z: z * x + 2 * y * z + x * z, [(2.0, "x", "z"), (2.0, "y", "z")]),
])
def test_normalize(xyz, build, expected):
    q = build(*xyz)
    q._normalize()
    assert parts(q)[2] == expected


def test_normalize_keeps_nan_and_normalizes_the_linear_part(xyz):
    x, y, _ = xyz
    q = QuadExpr(2 * x + y - 2 * x)
    q += (float("nan") * y) * x
    q._normalize()
    c, v1, v2 = parts(q)[2][0]
    assert math.isnan(c) and (v1, v2) == ("x", "y") and parts(q)[1] == [(1.0, "y")]


# --- printed forms and queries ----------------------------------------------------------


@pytest.mark.parametrize("build, text", [
    (lambda x, y, z: QuadExpr(), "0.0"),
    (lambda x, y, z: x * y, "0.0 + [ x * y ]"),
    (lambda x, y, z: 3 + x * x + 2 * x * y, "3.0 + [ x ^ 2 + 2.0 x * y ]"),
    (lambda x, y, z: x - y * y, "x + [ -1.0 y ^ 2 ]"),
    (lambda x, y, z: 0.5 * x * y + 1e-06 * z * z, "0.0 + [ 0.5 x * y + 1e-06 z ^ 2 ]"),
    (lambda x, y, z: 2 * x * y + 3 * y * x, "0.0 + [ 2.0 x * y + 3.0 y * x ]"),
    (lambda x, y, z: QuadExpr(x + 2 * y), "x + 2.0 y"),
])
def test_printed_forms(xyz, build, text):
    q = build(*xyz)
    assert (str(q), repr(q), q._asprettystring()) == (text, "<quelix.QuadExpr: " + text + ">", text)


def test_queries(xyz):
    x, y, _ = xyz
    q = 2 * x * y + 3 * y * x
    assert (q.size(), q.getCoeff(1), q.getCoeff(-1)) == (2, 3.0, 3.0)
    assert (q.getVar1(1), q.getVar2(1)) == (y, x) and q.getVar1(-2) is x
    assert q.getCoeff(slice(None)) == [2.0, 3.0] and q.getVar2(slice(1, None))[0] is x
    with pytest.raises(IndexError):
        QuadExpr().getCoeff(0)
    with pytest.raises(TypeError):
        q.getVar1("0")
    assert QuadExpr(2 * x + 1).size() == 0
    # values x = 2, y = 3: 1 + 2 + 2*2*3 + 2*2
    assert (1 + x + 2 * x * y + x * x).getValue() == 19.0
    assert QuadExpr().getValue() == 0.0
    q = x * y
    q.getLinExpr().addConstant(5.0)
    assert parts(q)[0] == 5.0


# --- pickling and unset objects ---------------------------------------------------------


def test_pickling_round_trip_and_reduce_value():
    q = QuadExpr(2.5)
    fn, args, state = q.__reduce__()
    assert fn is getattr(rz, "__kyv_unpickle_QuadExpr")
    assert args == (QuadExpr, 0x5f8c98f, None) and len(state) == 5
    assert (state[1], state[2], state[3], state[4]) == ([], None, [], [])
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        back = pickle.loads(pickle.dumps(q, protocol))
        assert type(back) is QuadExpr and parts(back) == (2.5, [], [])
    link = QuadExpr(2.0)
    chained = QuadExpr()
    chained.__setstate__((LinExpr(1.0), [], link, [], []))
    back = pickle.loads(pickle.dumps(chained))
    assert own_terms(back)[2] is not None and back.getLinExpr().getConstant() == 3.0
    bare = QuadExpr.__new__(QuadExpr)
    assert bare.__reduce__()[1] == (QuadExpr, 0x5f8c98f, (None, None, None, None, None))


def test_subclass_instances_pickle_their_dictionary():
    class Q(QuadExpr):
        pass

    q = Q(4.0)
    q.tag = "t"
    state = q.__reduce__()[2]
    assert len(state) == 6 and state[5] == {"tag": "t"}
    back = pickle.loads(pickle.dumps(q)) if Q.__module__ == "__main__" else copy.deepcopy(q)
    assert type(back) is Q and back.tag == "t" and parts(back) == (4.0, [], [])
    assert type(q + 1) is QuadExpr and type(q * 2) is QuadExpr


def test_shallow_copies_share_the_linear_part(xyz):
    # The host's shallow copy shares the linear part with its source; only
    # copy() copies it. The quadratic terms live in each expression's own
    # arrays, so a quadratic term added to one is not seen by the other.
    x, y, _ = xyz
    q = x * y + x
    twin = copy.copy(q)
    assert twin.getLinExpr() is q.getLinExpr() and twin.getVar1(0) is x
    twin.getLinExpr().addConstant(1)
    twin += y
    assert parts(q) == (1.0, [(1.0, "x"), (1.0, "y")], [(1.0, "x", "y")])
    twin.add(x * x)
    assert parts(q)[2] == [(1.0, "x", "y")] and parts(twin)[2] == [(1.0, "x", "y"), (1.0, "x", "x")]
    own = q.copy()
    assert own.getLinExpr() is not q.getLinExpr()
    own += 5
    assert parts(q)[0] == 1.0
    # A sum long enough to hold a link: each expression folds the chain's
    # linear terms into its linear part when read, so the copy's is its own
    # and neither counts a term twice.
    long = QuadExpr()
    for _ in range(300):
        long = long + (x * y + x)
    twin = copy.copy(long)
    assert len(parts(twin)[1]) == len(parts(long)[1]) == 300 and len(parts(long)[2]) == 300
    assert twin.getLinExpr() is not long.getLinExpr()


@pytest.mark.parametrize("tag", [0x5f8c98f, 0x9dece5a, 0xea41dcd])
def test_the_reconstructor_takes_each_layout_tag(tag):
    fn = getattr(rz, "__kyv_unpickle_QuadExpr")
    q = fn(QuadExpr, tag, (LinExpr(3.0), [], None, [], []))
    assert parts(q) == (3.0, [], [])


def test_the_reconstructor_refuses_other_tags_and_types():
    fn = getattr(rz, "__kyv_unpickle_QuadExpr")
    with pytest.raises(pickle.PickleError) as info:
        fn(QuadExpr, 0x1234, None)
    assert str(info.value) == ("Incompatible checksums (0x1234 vs (0x5f8c98f, 0x9dece5a, 0xea41dcd) = "
                               "(__linexpr, _coeffs, _continue, _vars1, _vars2))")
    for other in (LinExpr, int, rz.Var, object, 5):
        with pytest.raises(TypeError):
            fn(other, 0x5f8c98f, None)
    with pytest.raises(TypeError):
        fn(QuadExpr, 0x5f8c98f, [LinExpr(), [], None, [], []])


@pytest.mark.parametrize("state, exc", [
    (None, TypeError),
    ([LinExpr(), [], None, [], []], TypeError),
    ((LinExpr(), [], None, []), IndexError),
    ((1.0, [], None, [], []), TypeError),
    ((LinExpr(), (1.0,), None, [], []), TypeError),
    ((LinExpr(), [], LinExpr(), [], []), TypeError),
    ((LinExpr(), [], None, [], None), TypeError),
    ((None, [], None, [], []), TypeError),
    ((None, None, QuadExpr(), None, None), TypeError),
    ((LinExpr(), [1.0], None, [], []), TypeError),
    ((LinExpr(), [1.0], None, [5], [5]), TypeError),
    ((LinExpr(), ["a"], None, [V("x", 0)], [V("y", 1)]), ValueError),
    ((LinExpr.__new__(LinExpr), [], None, [], []), TypeError),
])
def test_setstate_validates_every_field(xyz, state, exc):
    x, y, _ = xyz
    q = x * y + 1
    with pytest.raises(exc):
        q.__setstate__(state)
    assert parts(q) == (1.0, [], [(1.0, "x", "y")])


def test_links_that_would_make_a_loop_are_refused():
    a = QuadExpr(1.0)
    with pytest.raises(ValueError):
        a.__setstate__((LinExpr(), [], a, [], []))
    b = QuadExpr()
    b.__setstate__((LinExpr(), [], a, [], []))
    with pytest.raises(ValueError):
        a.__setstate__((LinExpr(), [], b, [], []))
    with pytest.raises(ValueError):
        a.__init__(b)
    assert b.getLinExpr().getConstant() == 1.0


def test_unset_objects_raise_instead_of_crashing(xyz):
    x, y, _ = xyz
    bare = QuadExpr.__new__(QuadExpr)
    cleared = x * y
    cleared.__setstate__((None, None, None, None, None))
    for q in (bare, cleared):
        for use in (str, repr, lambda q: q.size(), lambda q: q.getLinExpr(), lambda q: q.getValue(),
                    lambda q: q.add(x), lambda q: q.addConstant(1), lambda q: q.addTerms(1, x, y),
                    lambda q: q._mul(2), lambda q: q._normalize(), lambda q: q.remove(0), lambda q: q.copy(),
                    lambda q: q + 1, lambda q: 2 * q, lambda q: q.clear(), lambda q: QuadExpr(q),
                    lambda q: QuadExpr().add(q), lambda q: rz.quicksum([q]), lambda q: q.getCoeff(0)):
            with pytest.raises(TypeError):
                use(q)
    linked = QuadExpr()
    linked.__setstate__((LinExpr(), [], bare, [], []))
    with pytest.raises(TypeError):
        linked.size()
    unset_lin = LinExpr()
    q = QuadExpr()
    q.__setstate__((unset_lin, [], None, [], []))
    q.getLinExpr().__setstate__((None, 0.0, None, None))
    with pytest.raises(TypeError):
        q + x


def test_long_chains_fold_and_free_without_recursion():
    head = None
    for _ in range(200_000):
        q = QuadExpr(1.0)
        q.__setstate__((LinExpr(1.0), [], head, [], []))
        head = q
    assert head.copy().getLinExpr().getConstant() == 200_000.0
    del head, q  # released link by link


# --- variables of real models ---------------------------------------------------------------


@pytest.fixture
def model_xyz(model):
    vs = [model.addVar(name=n) for n in "xyz"]
    model.update()
    return vs


def test_printed_forms_with_model_names_and_pending_handles(model, model_xyz):
    x, y, _ = model_xyz
    assert str(2 * x * y + x * x) == "0.0 + [ 2.0 x * y + x ^ 2 ]"
    model.Params.UpdateMode = 0
    p, w = model.addVar(name="p"), model.addVar(name="w")
    pending = "<quelix.Var *Awaiting Model Update*>"
    assert str(p * p) == "0.0 + [ " + pending + " ^ 2 ]"
    # handles awaiting the update are the same variable to sameAs
    assert str(p * w) == "0.0 + [ " + pending + " ^ 2 ]"
    q = p * w + x * x
    q.remove(p)
    assert str(q) == "0.0 + [ x ^ 2 ]"


def test_normalize_merges_only_positioned_variables_of_one_model(env, model, model_xyz):
    x, y, z = model_xyz
    with rz.Model(env=env) as other:
        u, v = other.addVar(name="u"), other.addVar(name="v")
        other.update()
        assert (u.index, v.index) == (x.index, y.index) == (0, 1)
        q = 2 * x * y + u * v + 3 * y * x + 4 * v * u
        q._normalize()
        assert [(q.getCoeff(i), q.getVar1(i).VarName, q.getVar2(i).VarName) for i in range(q.size())] == [
            (5.0, "x", "y"), (5.0, "u", "v")]
        mixed = x * v + u * y
        mixed._normalize()
        assert mixed.size() == 2
    model.Params.UpdateMode = 0
    p, w = model.addVar(name="p"), model.addVar(name="w")
    q = p * p + w * w + p * w
    q._normalize()
    assert q.size() == 3
    model.remove(z)
    model.update()
    q = z * z + z * z
    q._normalize()
    assert q.size() == 2


def test_a_term_over_another_models_variable_is_refused(env, model, model_xyz):
    x, y, _ = model_xyz
    model.setObjective(x * x + y)
    with rz.Model(env=env) as other:
        u = other.addVar(name="u")
        other.update()
        assert u.index == x.index
        with pytest.raises(QuelixError) as info:
            model.setObjective(x * x + u * u)
        assert info.value.errno == 20001
    model.update()
    assert str(model.getObjective()) == "y + [ x ^ 2 ]"


def test_getvalue_reads_the_solution(model, model_xyz):
    x, y, _ = model_xyz
    x.LB = x.UB = 2
    y.LB = y.UB = 3
    model.optimize()
    assert (1 + x + 2 * x * y + x ** 2).getValue() == 19.0


def test_var_and_linexpr_products(model_xyz):
    x, y, z = model_xyz
    assert type(x * y) is QuadExpr and str(x * y) == "0.0 + [ x * y ]"
    e = LinExpr()
    for _ in range(300):
        e = e + y
    q = x * e
    assert q.size() == 300 and e.size() == 300
    assert str(LinExpr(3) * x) == "3.0 x" and type(LinExpr(3) * x) is LinExpr
    assert str(LinExpr() * x) == "0.0 x"
    assert str((x + 2 * y) * (z - 1)) == "-1.0 x + -2.0 y + [ x * z + 2.0 y * z ]"
    assert str((x + 1) * (y + 2) - x * y) == "2.0 + 2.0 x + y + [ x * y + -1.0 x * y ]"
    r = x
    r *= y
    assert type(r) is QuadExpr and type(x) is rz.Var
    f = 2 * x + 1
    g = f
    g *= y
    assert type(g) is QuadExpr and str(f) == "1.0 + 2.0 x"
    assert str(f ** 2) == "1.0 + 2.0 x + 2.0 x + [ 4.0 x ^ 2 ]" and str(LinExpr(3) ** 2) == "9.0"
    h = f
    h += x * y
    assert type(h) is QuadExpr and str(f) == "1.0 + 2.0 x" and str(h) == "1.0 + 2.0 x + [ x * y ]"
    h = f
    h -= x * y
    assert str(h) == "1.0 + 2.0 x + [ -1.0 x * y ]"
    with pytest.raises(QuelixError, match="Invalid argument to QuadExpr multiplication"):
        f * (x * y)


# --- references -------------------------------------------------------------------------------


def _refused(error, call, expr=None):
    """`call` raises `error` and leaves `expr` as it was."""
    before = None if expr is None else (expr.size(), str(expr))
    try:
        call()
    except error:
        pass
    else:
        raise AssertionError("not refused")
    if expr is not None:
        assert (expr.size(), str(expr)) == before


def _quadratic_operations(x, y, z, c):
    q = c * x * y + x * x + z + c
    q += c * y * z
    q -= q
    q *= c
    r = (x + c) * (y - c) + q / c - 2 * q
    r = r + rz.quicksum([x * y, z, c * z * z, x]) + x ** 2
    s = r.copy()
    s.addTerms([c, c], [x, y], [y, z])
    s.remove(x)
    s._normalize()
    t = QuadExpr()
    for _ in range(450):
        t = t + x * y
    str(t), repr(s), t.size(), s.getVar1(0), s.getCoeff(slice(None)), copy.copy(s)
    fn, args, state = s.__reduce__()
    fn(*args).__setstate__(state)
    _refused(QuelixError, lambda: x * q, q)
    _refused(QuelixError, lambda: q / y, q)
    _refused(QuelixError, lambda: s.addTerms([c, c], [x, 5], [y, z]), s)
    _refused(TypeError, lambda: s.__setstate__((LinExpr(), [c], None, [x], [5])), s)
    _refused(TypeError, lambda: fn(LinExpr, 0x5f8c98f, None))
    _refused(IndexError, lambda: s.remove(99), s)


def test_quadratic_operations_keep_no_references(model):
    import gc
    import sys
    x, y, z = model.addVars(3, name="v").values()
    model.update()
    c = float("2.5")
    watched = [x, y, z, c]

    def run(n):
        gc.collect()
        refs, blocks = [sys.getrefcount(v) for v in watched], sys.getallocatedblocks()
        for _ in range(n):
            _quadratic_operations(x, y, z, c)
        gc.collect()
        after = [sys.getrefcount(v) for v in watched]
        return [a - r for a, r in zip(after, refs)], sys.getallocatedblocks() - blocks

    run(50)
    refs, blocks = run(300)
    assert refs == [0, 0, 0, 0] and blocks < 250


# --- arbitrary states ---------------------------------------------------------------------


def _random_state(rng, target, x, y):
    def junk():
        return rng.choice([None, 1.5, "a", [], (), x, LinExpr(2.0), QuadExpr(1.0), math.nan, {"a": 1}])

    n = rng.randrange(4)
    coeffs = [rng.choice([1.0, -2, "3", math.inf, math.nan]) if rng.random() < 0.9 else junk() for _ in range(n)]
    vars1 = [rng.choice([x, y]) if rng.random() < 0.9 else junk() for _ in range(n)]
    vars2 = [rng.choice([x, y]) if rng.random() < 0.9 else junk() for _ in range(n + (rng.random() < 0.1))]
    lin = rng.choice([LinExpr(1.0), x + 2, LinExpr.__new__(LinExpr), None]) if rng.random() < 0.9 else junk()
    r = rng.random()
    if r < 0.2:
        link = target  # a link back to the expression itself
    elif r < 0.4:
        link = QuadExpr()
        try:
            link.__setstate__((LinExpr(1.0), [], target, [], []))
        except ValueError:
            link = None
    elif r < 0.6:
        link = rng.choice([x * y + 1, QuadExpr.__new__(QuadExpr), junk()])
    else:
        link = None
    state = [lin, coeffs if rng.random() < 0.8 else None, link, vars1 if rng.random() < 0.8 else None,
             vars2 if rng.random() < 0.8 else None]
    if rng.random() < 0.1:
        state.append({"a": 1})
    if rng.random() < 0.1:
        state = state[:rng.randrange(5)]
    return tuple(state) if rng.random() < 0.95 else junk()


def test_arbitrary_states_are_loaded_or_refused_and_stay_usable(model_xyz):
    import random

    x, y, _ = model_xyz
    rng = random.Random(20261213)
    fn = getattr(rz, "__kyv_unpickle_QuadExpr")
    documented = (QuelixError, TypeError, ValueError, IndexError, AttributeError, OverflowError)
    for _ in range(3000):
        e = QuadExpr.__new__(QuadExpr) if rng.random() < 0.5 else x * y + 1
        state = _random_state(rng, e, x, y)
        try:
            if rng.random() < 0.3:
                e = fn(QuadExpr, 0x5f8c98f, state)
            else:
                e.__setstate__(state)
        except documented:
            pass
        for use in (str, repr, lambda e: e.size(), lambda e: e + x, lambda e: 2 * e, lambda e: e * y,
                    lambda e: QuadExpr(e), lambda e: copy.copy(e), lambda e: e._normalize(),
                    lambda e: e.remove(x), lambda e: e.getCoeff(0), lambda e: rz.quicksum([e, x])):
            try:
                use(e)
            except documented:
                pass


class Meddler(V):
    """A handle whose name, value and sameAs empty the expression being
    read: the reader must go on with what it read, never with freed terms."""

    victim = None

    def _meddle(self):
        if Meddler.victim is not None:
            victim, Meddler.victim = Meddler.victim, None
            victim.__setstate__((None, None, None, None, None))

    def _safename(self):
        self._meddle()
        return super()._safename()

    @property
    def x(self):
        self._meddle()
        return self._value

    def sameAs(self, other):
        self._meddle()
        return self is other


class MeddlingNumber:
    """A number whose conversion empties the expression (or a list) it is
    given to."""

    def __init__(self, victim):
        self.victim = victim

    def __float__(self):
        if isinstance(self.victim, list):
            self.victim.clear()
        else:
            self.victim.__setstate__((None, None, None, None, None))
        return 2.0


@pytest.mark.parametrize("use", [str, lambda q: q.getValue(), lambda q: q.remove(q.getVar1(0))])
def test_a_script_emptying_the_expression_while_it_is_read(use):
    a, b = Meddler("a", 0, 2.0), Meddler("b", 1, 3.0)
    q = a * b + 2 * b * b + a + b + 1
    Meddler.victim = q
    try:
        use(q)
    except TypeError:
        pass
    with pytest.raises(TypeError):
        q.size()


@pytest.mark.parametrize("use", [
    lambda q, n: q.add(n), lambda q, n: q._mul(n), lambda q, n: q.addConstant(n), lambda q, n: q * n,
    lambda q, n: q.addTerms([n, n], [q.getVar1(0)] * 2), lambda q, n: q.add(q.getVar1(0), n),
])
def test_a_conversion_emptying_the_expression(xyz, use):
    x, y, _ = xyz
    q = x * y + x + 1
    try:
        use(q, MeddlingNumber(q))
    except TypeError:
        pass
    for read in (str, lambda q: q.size(), lambda q: q + x):
        try:
            read(q)
        except TypeError:
            pass


def test_a_conversion_changing_the_state_lists(xyz):
    x, y, _ = xyz
    vars1 = [x, y]
    q = QuadExpr()
    q.__setstate__((LinExpr(), [MeddlingNumber(vars1), 1.0], None, vars1, [y, x]))
    assert parts(q)[2] == [(2.0, "x", "y"), (1.0, "y", "x")]
