"""Constraints and objectives given as matrices and matrix expressions:
setMObjective, setObjective and the multi-objective members with matrix
arguments, the matrix branches of addConstr (_addNDConstr, _addNDQConstr),
and how the model's other members treat matrix arguments."""
import math

import numpy as np
import pytest
import scipy.sparse as sp

import razidezu as rz
from razidezu import QLX, QuelixError
from model_helpers import highs_solve


@pytest.fixture
def mx(model):
    """A model with four variables x0..x3 (bounds 0 to 10), numbered, and
    the MVar over them."""
    xs = [model.addVar(ub=10, name="x%d" % i) for i in range(4)]
    model.update()
    return model, rz.MVar.fromlist(xs), xs


@pytest.fixture
def other(env):
    """A variable of another model, at position 0 there."""
    with rz.Model(env=env) as m2:
        v = m2.addVar(name="alien")
        m2.update()
        yield rz.MVar.fromlist([v])


def canon(expr):
    """An objective or row as (constant, {name: coeff}, {(name, name): coeff}),
    quadratic pairs in sorted order, zero entries dropped."""
    quad = {}
    if isinstance(expr, rz.QuadExpr):
        for i in range(expr.size()):
            key = tuple(sorted((expr.getVar1(i).VarName, expr.getVar2(i).VarName)))
            quad[key] = quad.get(key, 0.0) + expr.getCoeff(i)
        expr = expr.getLinExpr()
    lin = {}
    for i in range(expr.size()):
        lin[expr.getVar(i).VarName] = lin.get(expr.getVar(i).VarName, 0.0) + expr.getCoeff(i)
    drop = lambda d: {k: v for k, v in d.items() if v != 0.0}
    return expr.getConstant(), drop(lin), drop(quad)


def objective(m):
    m.update()
    return canon(m.getObjective()), m.ModelSense


def scalar_objective(xs, Q, c, constant, left=None, right=None):
    """The same objective built term by term from the scalar expressions."""
    left = xs if left is None else left
    right = xs if right is None else right
    e = rz.QuadExpr() + constant
    if c is not None:
        e += rz.quicksum(float(ci) * v for ci, v in zip(c, xs))
    if Q is not None:
        Q = sp.coo_matrix(Q)
        for i, j, q in zip(Q.row, Q.col, Q.data):
            e += float(q) * left[i] * right[j]
    return e


# --- setMObjective ------------------------------------------------------------------------


Q_DENSE = np.array([[2.0, 0.0, 1.0, 0.0], [0.0, 1.0, 0.0, 0.0], [1.0, 0.0, 3.0, 0.0],
                    [0.0, 0.0, 0.0, 0.0]])


@pytest.mark.parametrize("Q, c, constant, sense", [
    (None, np.array([1.0, -2.0, 0.0, 4.0]), 2.5, None),
    (Q_DENSE, None, 0, QLX.MAXIMIZE),
    (Q_DENSE, np.arange(4.0), -1.0, QLX.MINIMIZE),
    (sp.coo_matrix(([1.0, 2.0, 5.0], ([0, 0, 3], [1, 1, 2])), shape=(4, 4)), [1, 1, 1, 1.0], 0, None),
    (sp.csr_matrix(Q_DENSE), np.ones(4, dtype=int), 3, QLX.MAXIMIZE),
    (None, None, 7, None),
], ids=["linear", "dense-Q", "both", "coo-repeated", "csr-int-c", "constant"])
def test_set_m_objective_equals_the_scalar_objective(mx, Q, c, constant, sense):
    m, x, xs = mx
    c_arg = None if c is None else np.asarray(c) if not isinstance(c, np.ndarray) else c
    m.setMObjective(Q, c_arg, constant, x, x, x, sense)
    got = objective(m)
    m.setObjective(scalar_objective(xs, Q, c, constant), sense)
    assert got == objective(m)


def test_set_m_objective_pairs_rectangular_q_and_merges_repeats(mx):
    m, x, xs = mx
    # Q of shape (2, 3): x0, x1 on the left, x1..x3 on the right.
    Q = np.array([[1.0, 0.0, 2.0], [0.0, 4.0, 0.0]])
    m.setMObjective(Q, None, 0, x[:2], x[1:])
    assert objective(m)[0] == (0.0, {}, {("x0", "x1"): 1.0, ("x0", "x3"): 2.0, ("x1", "x2"): 4.0})
    # The same variable twice in xc, or twice on the left of Q, is merged.
    twice = rz.MVar.fromlist([xs[2], xs[2], xs[0]])
    m.setMObjective(np.ones((3, 1)), np.array([1.0, 2.0, 3.0]), 0, twice, x[:1], twice)
    assert objective(m)[0] == (0.0, {"x2": 3.0, "x0": 3.0}, {("x0", "x2"): 2.0, ("x0", "x0"): 1.0})


def test_set_m_objective_keeps_the_sense_unless_given(mx):
    m, x, _ = mx
    m.ModelSense = QLX.MAXIMIZE
    m.setMObjective(None, np.ones(4), 0, xc=x)
    assert objective(m)[1] == QLX.MAXIMIZE
    m.setMObjective(None, np.ones(4), 0, xc=x, sense=1.0)
    assert objective(m)[1] == QLX.MINIMIZE


@pytest.mark.parametrize("make, exc, code, text", [
    (lambda x, o: dict(Q=None, c=np.ones((1, 4)), xc=x), QuelixError, -1, "'c' argument must be a 1-D array"),
    (lambda x, o: dict(Q=None, c=np.ones(3), xc=x), QuelixError, -1, "Incompatible 'c' argument length"),
    (lambda x, o: dict(Q=np.ones((4, 3)), c=None, xQ_L=x, xQ_R=x), QuelixError, -1,
     "Q and x dimensions do not match"),
    (lambda x, o: dict(Q=None, c=np.ones(4), xc=x.reshape(2, 2)), ValueError, None, "dimensions"),
    (lambda x, o: dict(Q=None, c=[1.0] * 4, xc=x), AttributeError, None, "shape"),
    (lambda x, o: dict(Q=None, c=np.ones(1), xc=o), QuelixError, 20001, "Variable not in model"),
    (lambda x, o: dict(Q=np.ones((1, 4)), c=None, xQ_L=o, xQ_R=x), QuelixError, 20001,
     "Variable not in model"),
    (lambda x, o: dict(Q=None, c=np.array([1.0, np.nan, 0, 0]), xc=x), QuelixError, 10003, None),
    (lambda x, o: dict(Q=np.diag([1.0, np.inf, 1, 1]), c=None, xQ_L=x, xQ_R=x), QuelixError, 10003, None),
    (lambda x, o: dict(Q=None, c=np.ones(4), xc=x, sense="max"), ValueError, None, None),
    (lambda x, o: dict(Q=None, c=np.ones(4), xc=x, constant="1"), TypeError, None, None),
], ids=["c-2d", "c-length", "q-shape", "xc-2d", "c-list", "foreign-c", "foreign-q", "nan-c",
        "inf-q", "sense", "constant"])
def test_set_m_objective_refusals_leave_the_objective(mx, other, make, exc, code, text):
    m, x, xs = mx
    m.setObjective(xs[0] + 2 * xs[1] + 1)
    before = objective(m)
    kw = dict(constant=0)
    kw.update(make(x, other))
    with pytest.raises(exc, match=text) as info:
        m.setMObjective(**kw)
    if code is not None:
        assert info.value.errno == code
    assert objective(m) == before


def test_set_m_objective_ignores_vectors_of_absent_parts(mx):
    m, x, _ = mx
    m.setMObjective(None, None, 4.0, xQ_L="junk", xQ_R=3, xc=object())
    assert objective(m)[0] == (4.0, {}, {})
    # Q without stored entries: the shapes are still compared.
    m.setMObjective(sp.coo_matrix((4, 4)), None, 1.0, x, x)
    assert objective(m)[0] == (1.0, {}, {})
    with pytest.raises(QuelixError, match="Q and x dimensions do not match"):
        m.setMObjective(np.zeros((3, 4)), None, 1.0, x, x)


# --- setObjective and the multi-objective members with matrix arguments ----------------------


def test_set_objective_of_a_compact_expression_equals_the_scalar_path(mx):
    m, x, xs = mx
    c = np.array([1.0, 0.0, -2.0, 3.0])
    m.setObjective(c @ x + 4.0, QLX.MAXIMIZE)
    got = objective(m)
    m.setObjective(xs[0] - 2 * xs[2] + 3 * xs[3] + 4.0, QLX.MAXIMIZE)
    assert got == objective(m)
    # Parts merged into one, and a constant-only compact expression.
    m.setObjective(c @ x + x[1:2] + 1.0)
    assert objective(m)[0] == (1.0, {"x0": 1.0, "x1": 1.0, "x2": -2.0, "x3": 3.0}, {})
    m.setObjective(rz.MLinExpr.zeros(()) + 2.5)
    assert objective(m)[0] == (2.5, {}, {})
    # A full-form element is taken term by term, repeats and all.
    m.setObjective((x[:1] + x[:1] + 1.0)._to_full())
    assert objective(m)[0] == (1.0, {"x0": 2.0}, {})
    with pytest.raises(ValueError):
        m.setObjective(np.ones((2, 4)) @ x)


@pytest.mark.parametrize("make", [
    lambda x, z: (np.arange(1200.0).reshape(40, 30) % 4 * x).sum() + 2.5,
    lambda x, z: (x + x[:, :1]).sum() - x[0].sum(),
    lambda x, z: x[:2, :3].sum() - 1.0,
    lambda x, z: x.sum() + z.sum(),
], ids=["zeros", "repeats", "short", "foreign"])
@pytest.mark.parametrize("update_mode", [1, 0])
def test_set_objective_of_a_summed_expression_as_its_element(env, other, make, update_mode):
    """A one-element full-form expression gives the objective, or the
    refusal, that its element gives as a LinExpr."""
    seen = []
    for as_element in (False, True):
        with rz.Model(env=env) as m:
            m.Params.UpdateMode = update_mode
            x = m.addMVar((40, 30), name="x")
            e = make(x, other)
            try:
                m.setObjective(e.item() if as_element else e, QLX.MAXIMIZE)
                seen.append(objective(m))
            except QuelixError as err:
                seen.append((err.errno, str(err)))
    assert seen[0] == seen[1]


def test_objective_n_takes_one_element_matrix_values(mx, other):
    m, x, xs = mx
    m.setObjectiveN(x[1:2], 0)
    m.setObjectiveN(np.array([2.0, 0, 0, 1.0]) @ x + 1.0, 1)
    m._setMObjectiveN(np.array([[1.0, 1.0, 0, 0]]) @ x - 3.0, 2, 0, 1.0, 1e-6, 0.0, "m")
    m._setMObjectiveN(x[3:], 3, 0, 1.0, 1e-6, 0.0, "")
    m._setMObjectiveN((x[:1] + x[:1])._to_full(), 4, 0, 1.0, 1e-6, 0.0, "")
    m.update()
    got = [canon(m.getObjective(i))[:2] for i in range(5)]
    assert got == [(0.0, {"x1": 1.0}), (1.0, {"x0": 2.0, "x3": 1.0}), (-3.0, {"x0": 1.0, "x1": 1.0}),
                   (0.0, {"x3": 1.0}), (0.0, {"x0": 2.0})]
    with pytest.raises(QuelixError, match="Linear objective must reduce to a scalar"):
        m._setMObjectiveN(x.reshape(1, 4), 5, 0, 1.0, 1e-6, 0.0, "")
    with pytest.raises(QuelixError, match="Linear objective must reduce to a scalar"):
        m._setMObjectiveN(x[:2], 5, 0, 1.0, 1e-6, 0.0, "")
    with pytest.raises(QuelixError, match="Variable not in model") as info:
        m._setMObjectiveN(np.ones((1, 1)) @ other, 5, 0, 1.0, 1e-6, 0.0, "")
    assert info.value.errno == QLX.ERROR_NOT_IN_MODEL


# --- constraints from matrix linear expressions, element by element --------------------------


A = np.array([[1.0, 2.0, 0.0, 0.0], [0.0, 1.0, 1.0, 0.0], [3.0, 0.0, 0.0, 1.0]])
B = np.array([8.0, 5.0, 9.0])


def rows(m):
    m.update()
    return [(canon(m.getRow(c))[1], c.Sense, c.RHS) for c in m.getConstrs()]


def row_by_row(env, sense="<"):
    """The same system added one scalar constraint at a time, with the same
    objective: its optimum."""
    with rz.Model(env=env) as m:
        xs = [m.addVar(ub=10, name="x%d" % i) for i in range(4)]
        for r, b in zip(A, B):
            m.addLConstr(rz.quicksum(a * v for a, v in zip(r, xs)), sense, b)
        m.setObjective(-rz.quicksum((i + 1) * v for i, v in enumerate(xs)))
        m.optimize()
        return m.ObjVal, rows(m)


def solve_with_weights(m, xs):
    m.setObjective(-rz.quicksum((i + 1) * v for i, v in enumerate(xs)))
    m.optimize()
    return m.ObjVal


def test_full_form_rows_solve_like_the_row_by_row_model(env, mx):
    m, x, xs = mx
    mc = m._addNDConstr((A @ x - B)._to_full(), "<", None)
    assert isinstance(mc, rz.MConstr) and mc.shape == (3,)
    assert mc.tolist() == m._Model__constrs
    assert [c.index for c in mc.tolist()] == [0, 1, 2]  # UpdateMode 1: positions at once
    obj, expected_rows = row_by_row(env)
    assert rows(m) == expected_rows
    assert solve_with_weights(m, xs) == pytest.approx(obj)


def test_full_form_keeps_the_shape_in_row_major_order(mx):
    m, x, xs = mx
    e = np.arange(1.0, 5.0).reshape(2, 2) * x.reshape(2, 2)
    assert not e._is_compact
    mc = m._addNDConstr(e, ">", "")
    assert mc.shape == (2, 2)
    assert [c.index for c in m._Model__constrs] == [0, 1, 2, 3]
    m.update()
    got = [[canon(m.getRow(c))[1] for c in row] for row in mc.tolist()]
    assert got == [[{"x0": 1.0}, {"x1": 2.0}], [{"x2": 3.0}, {"x3": 4.0}]]
    assert [c.ConstrName for c in m.getConstrs()] == ["R0", "R1", "R2", "R3"]


def test_matrix_comparisons_go_through_replaced_builders(env):
    """A subclass's own addLConstr takes the full form element by element,
    its own addMConstr the compact form with the list of row names."""
    calls = []

    class Logged(rz.Model):
        def addLConstr(self, lhs, sense=None, rhs=None, name=""):
            calls.append((sense, rhs, name))
            return super().addLConstr(lhs, sense, rhs, name)

        def addMConstr(self, A, x, sense, b, name=""):
            calls.append((A.shape, sense, list(b), name))
            return super().addMConstr(A, x, sense, b, name)

    with Logged(env=env) as m:
        x = m.addMVar((2, 2))
        m.update()
        mc = m.addConstr(x * 2.0 >= 1, name="f")  # full form
        assert calls == [(">", 0.0, "f[%d,%d]" % ij) for ij in np.ndindex(2, 2)]
        assert mc.shape == (2, 2) and [c for row in mc.tolist() for c in row] == m._Model__constrs
        calls.clear()
        m.addConstr(np.eye(2) @ x[0] <= np.array([1.0, 2.0]), name="g")
        assert calls == [((2, 2), "<", [1.0, 2.0], ["g[0]", "g[1]"])]


@pytest.mark.parametrize("make, shape", [
    (lambda x: (np.ones((0, 4)) @ x), (0,)),
    (lambda x: rz.MLinExpr.zeros((2, 0)), (2, 0)),
], ids=["no-rows", "zero-extent"])
@pytest.mark.parametrize("name", [None, "c"])
def test_empty_expressions_add_nothing(mx, make, shape, name):
    m, x, _ = mx
    mc = m._addNDConstr(make(x), "<", name)  # an empty block has no names to make
    assert mc.shape == shape and m.getConstrs() == [] and m._Model__constrs == []


def test_constants_only_become_rows_without_terms(mx):
    m, x, _ = mx
    mc = m._addNDConstr(rz.MLinExpr.zeros((2,)) - np.array([1.0, -2.0]), "<", None)
    assert mc.shape == (2,)
    assert rows(m) == [({}, "<", 1.0), ({}, "<", -2.0)]


def test_full_form_refusals(mx, other):
    m, x, xs = mx
    # A variable of another model anywhere: nothing is added.
    mixed = rz.MVar.fromlist([xs[0], other.tolist()[0]])
    with pytest.raises(QuelixError, match="Variable not in model") as info:
        m._addNDConstr((np.eye(2) @ mixed)._to_full(), "<", None)
    assert info.value.errno == QLX.ERROR_NOT_IN_MODEL
    # A NaN right-hand side is the library's to refuse (10003); the rows
    # before it stay, each with its handle in the registry. (Arithmetic
    # refuses a NaN constant, so it is written into the constants here.)
    e = np.eye(4) @ x
    e._const[2] = math.nan
    e = e._to_full()
    with pytest.raises(QuelixError, match="NaN") as info:
        m._addNDConstr(e, "<", None)
    assert info.value.errno == QLX.ERROR_INVALID_ARGUMENT
    m.update()
    assert len(m.getConstrs()) == len(m._Model__constrs) == 2
    # A sense the library does not know, and one that is no text.
    with pytest.raises(QuelixError) as info:
        m._addNDConstr((np.eye(4) @ x)._to_full(), "!", None)
    assert info.value.errno == QLX.ERROR_INVALID_ARGUMENT
    with pytest.raises(QuelixError, match="Invalid argument to Model.addLConstr"):
        m._addNDConstr((np.eye(4) @ x)._to_full(), None, None)
    m.update()
    assert len(m.getConstrs()) == 2


def test_pending_variables_reach_the_library(env):
    with rz.Model(env=env) as m:
        m.Params.UpdateMode = 0
        x = rz.MVar.fromlist([m.addVar(), m.addVar()])
        with pytest.raises(QuelixError) as info:
            m._addNDConstr((np.eye(2) @ x)._to_full(), "<", None)
        assert info.value.errno == QLX.ERROR_INDEX_OUT_OF_RANGE


# --- matrix arguments elsewhere in the model ---------------------------------------------------


def test_scalar_members_refuse_matrix_arguments(mx):
    m, x, _ = mx
    with pytest.raises(QuelixError, match="Invalid argument to Model.addLConstr") as info:
        m.addLConstr(x <= 1)
    assert info.value.errno == 0
    with pytest.raises(QuelixError, match="Invalid argument to Model.addConstr"):
        m.addQConstr(x <= 1)
    with pytest.raises(QuelixError, match="Unrecognized argument to getAttr"):
        m.getAttr("X", x)
    with pytest.raises(AttributeError, match="__cindex__"):
        m.setAttr("LB", x, 0.0)
    m.update()
    assert m.NumConstrs == 0


# --- addConstr with matrix comparisons ----------------------------------------------------------


@pytest.mark.parametrize("make", [
    lambda x: A @ x <= B,
    lambda x: B >= sp.csr_matrix(A) @ x,
    lambda x: A @ x - B <= 0,
], ids=["dense", "sparse-reflected", "moved"])
def test_add_constr_of_a_matrix_comparison_solves_like_row_by_row(env, mx, make):
    m, x, xs = mx
    mc = m.addConstr(make(x), name="c")
    assert isinstance(mc, rz.MConstr) and mc.shape == (3,)
    assert mc.tolist() == m._Model__constrs
    obj, expected_rows = row_by_row(env)
    assert rows(m) == expected_rows
    assert [c.ConstrName for c in m.getConstrs()] == ["c[0]", "c[1]", "c[2]"]
    assert solve_with_weights(m, xs) == pytest.approx(obj)


@pytest.mark.parametrize("make, shape, names", [
    (lambda x: np.ones((2, 1)) @ x[:1].reshape(1, 1) == np.array([[1.0], [1.0]]), (2, 1),
     ["r[0,0]", "r[1,0]"]),
    (lambda x: np.ones(4) @ x >= 2.0, (), ["r"]),
    (lambda x: x[1:3] <= np.array([3.0, 4.0]), (2,), ["r[0]", "r[1]"]),
], ids=["column", "scalar", "mvar"])
def test_compact_comparisons_keep_their_shape_and_names(mx, make, shape, names):
    m, x, _ = mx
    mc = m.addConstr(make(x), name="r")
    assert mc.shape == shape
    m.update()
    assert [c.ConstrName for c in m.getConstrs()] == names
    assert [c.ConstrName for c in np.asarray(mc._constrarr).ravel()] == names


def test_matrix_comparison_names_and_refusals(mx, other):
    m, x, xs = mx
    # A name of any type goes through its text; a false name gives none.
    m.addConstr(x[:2] <= 1, name=5)
    m.addConstr(x[:2] <= 1, name=None)
    m.addConstr(x[:1] <= 1, "not a name")  # the matrix path takes `name` only
    m.update()
    assert [c.ConstrName for c in m.getConstrs()] == ["5[0]", "5[1]", "R2", "R3", "R4"]
    mixed = rz.MVar.fromlist([xs[0], other.tolist()[0]])
    for e in (np.eye(2) @ mixed <= 1, (np.eye(2) @ mixed)._to_full() <= 1):
        with pytest.raises(QuelixError, match="Variable not in model") as info:
            m.addConstr(e)
        assert info.value.errno == QLX.ERROR_NOT_IN_MODEL
    m.update()
    assert m.NumConstrs == 5


# --- constraints from matrix quadratic expressions ---------------------------------------------


QP = np.array([[2.0, 0.5, 0, 0], [0.5, 1.0, 0, 0], [0, 0, 1.0, 0.2], [0, 0, 0.2, 3.0]])


def qrows(m):
    m.update()
    return [(q.QCName, canon(m.getQCRow(q)), q.QCSense, q.QCRHS) for q in m.getQConstrs()]


def test_quadratic_form_becomes_one_quadratic_constraint(mx):
    m, x, xs = mx
    c = np.array([1.0, 0, -1.0, 0])
    qc = m.addConstr(x @ QP @ x + c @ x - 3.0 <= 1.0, name="q")
    assert isinstance(qc, rz.MQConstr) and qc.shape == ()
    got = qrows(m)
    ref = scalar_objective(xs, QP, c, -3.0)
    assert got == [("q", canon(ref - ref.getLinExpr().getConstant()), "<", 4.0)]


def test_compact_quadratic_with_a_full_linear_part(mx):
    m, x, xs = mx
    e = x[:2] @ np.eye(2) @ x[:2]
    e += xs[3] + xs[3] + 0 * xs[2] - 1.0
    e._ndle._convert_to_full()
    le = e._ndle._learr.item()
    assert le.size() == 2
    qc = m._addNDQConstr(e, ">", "q")
    assert qc.shape == ()
    assert qrows(m) == [("q", (0.0, {"x3": 2.0}, {("x0", "x0"): 1.0, ("x1", "x1"): 1.0}), ">", 1.0)]
    # The caller's linear element itself is normalised in place.
    assert e._ndle._learr.item() is le
    assert (le.size(), le.getCoeff(0), le.getVar(0), le.getConstant()) == (1, 2.0, xs[3], -1.0)
    e._ndle._learr[()] = 3
    with pytest.raises(TypeError, match="Cannot convert int to"):
        m._addNDQConstr(e, "<", "")
    assert len(qrows(m)) == 1


def test_full_form_quadratic_elements_each_become_a_constraint(mx):
    m, x, xs = mx
    e = x[:2].reshape(2, 1) * x[2:].reshape(1, 2) + 1.0
    assert not e._is_compact and e.shape == (2, 2)
    qc = m.addConstr(e <= 5.0, name="q")
    assert qc.shape == (2, 2)
    got = qrows(m)
    assert [g[0] for g in got] == ["q[0,0]", "q[0,1]", "q[1,0]", "q[1,1]"]
    assert [g[1][2] for g in got] == [{("x0", "x2"): 1.0}, {("x0", "x3"): 1.0}, {("x1", "x2"): 1.0},
                                      {("x1", "x3"): 1.0}]
    assert {g[3] for g in got} == {4.0}
    # Nothing is added for an empty expression, not even names are made.
    empty = m._addNDQConstr(e[:0], "<", "z")
    assert empty.shape == (0, 2) and len(qrows(m)) == 4


def test_quadratic_matrix_refusals(mx, other):
    m, x, xs = mx
    mixed = rz.MVar.fromlist([xs[0], other.tolist()[0]])
    for e in (mixed @ np.eye(2) @ mixed <= 1,
              mixed.reshape(2, 1) * mixed.reshape(1, 2) <= 1):
        with pytest.raises(QuelixError, match="Variable not in model") as info:
            m.addConstr(e)
        assert info.value.errno == QLX.ERROR_NOT_IN_MODEL
    with pytest.raises(QuelixError):
        m.addConstr(x @ np.diag([1.0, np.nan, 1, 1]) @ x <= 1)
    # A variable without a position in a later element: no element is added.
    m.Params.UpdateMode = 0
    late = rz.MVar.fromlist([xs[0], m.addVar(name="late")])
    with pytest.raises(QuelixError, match="Variable not in model"):
        m.addConstr(late.reshape(2, 1) * late.reshape(1, 2) <= 1)
    assert qrows(m) == [] and m._Model__qconstrs == []


# --- the matrix quadratic objective --------------------------------------------------------------


def test_matrix_qp_objective_solves_to_the_highspy_optimum(mx):
    m, x, xs = mx
    c = np.array([-4.0, -3.0, 1.0, -2.0])
    m.setObjective(x @ QP @ x + c @ x + 5.0)
    got = objective(m)
    m.setMObjective(QP, c, 5.0, x, x, x)
    assert objective(m) == got
    m.setObjective(scalar_objective(xs, QP, c, 5.0))
    assert objective(m) == got
    m.addConstr(np.array([[1, 1, 1, 1], [1, -1, 0, 2.0]]) @ x <= np.array([3.0, 1.0]))
    obj, hx, *_ = highs_solve(QP + QP.T, c, 5.0, [[1, 1, 1, 1], [1, -1, 0, 2]], [-np.inf] * 2,
                              [3.0, 1.0], [0] * 4, [10] * 4)
    m.optimize()
    assert m.Status == QLX.OPTIMAL
    assert m.ObjVal == pytest.approx(obj, rel=1e-6, abs=1e-8)
    assert x.X == pytest.approx(hx, abs=1e-5)


def test_short_matrix_objective_uses_every_variable(mx):
    m, x, xs = mx
    m.ModelSense = QLX.MAXIMIZE
    m._v811_setMObjective(np.eye(4), np.array([1.0, 2.0, 3.0, 4.0]))
    assert objective(m) == ((0.0, {"x0": 1.0, "x1": 2.0, "x2": 3.0, "x3": 4.0},
                             {("x%d" % i, "x%d" % i): 1.0 for i in range(4)}), QLX.MAXIMIZE)
    with pytest.raises(QuelixError, match="Incompatible 'c' argument length"):
        m._v811_setMObjective(None, np.ones(3))


def test_quadratic_objective_members_with_matrix_values(mx):
    m, x, xs = mx
    with pytest.raises(QuelixError, match="Objective must be linear"):
        m.setObjectiveN(x[:1] @ np.eye(1) @ x[:1], 0)
    se = vars(rz)["__simpleexpr"]
    full = (x[:1] @ np.eye(1) @ x[1:2])._to_full()
    assert not full._is_compact
    assert canon(se(full)) == (0.0, {}, {("x0", "x1"): 1.0})
    if __debug__:
        with pytest.raises(AssertionError):
            se(x[:1] @ np.eye(1) @ x[1:2])  # the compact form is not taken
    m.setObjective(full + 2.0 * x[2:3].sum())
    assert objective(m)[0] == (0.0, {"x2": 2.0}, {("x0", "x1"): 1.0})


# A sense or type character above 255 is refused, never cut to its low
# byte: U+013C would otherwise be taken for "<" and U+0142 for "B".
WIDE_SENSE = chr(0x100 + ord("<"))
WIDE_TYPE = chr(0x100 + ord("B"))


@pytest.mark.parametrize("build", [
    lambda m, x, v: m.addMQConstr(np.eye(2), None, WIDE_SENSE, 1.0, x, x),
    lambda m, x, v: m._addNDQConstr(x * x, WIDE_SENSE, ""),
    lambda m, x, v: m.addConstr(rz.TempConstr(x * x, WIDE_SENSE, 0)),
    lambda m, x, v: m.addQConstr(v * v, WIDE_SENSE, 1.0),
    lambda m, x, v: m.addConstr(rz.TempConstr(v + 0, WIDE_SENSE, 0)),
    lambda m, x, v: m.addVar(vtype=WIDE_TYPE),
    lambda m, x, v: m.addVars(2, vtype=[WIDE_TYPE] * 2),
], ids=["addMQConstr", "_addNDQConstr", "addConstr-matrix", "addQConstr", "addConstr", "addVar",
        "addVars"])
def test_wide_sense_and_type_characters_are_refused(model, build):
    xs = [model.addVar() for _ in range(2)]
    model.update()
    x, v = rz.MVar.fromlist(xs), xs[0]
    with pytest.raises(QuelixError) as exc:
        build(model, x, v)
    assert exc.value.errno == QLX.ERROR_INVALID_ARGUMENT
    model.update()
    assert (model.NumVars, model.NumConstrs, model.NumQConstrs) == (2, 0, 0)


def _odd_csr(kind):
    """The 1x4 row [1, 0, -2, 3] as CSR matrices SciPy accepts but which are not
    in canonical form: repeated and unsorted entries, 64-bit indices, and
    arrays longer than the stored entries."""
    if kind == "repeats":
        return sp.csr_matrix((np.array([0.5, 3.0, -2.0, 0.5]), np.array([0, 3, 2, 0]), np.array([0, 4])),
                             shape=(1, 4))
    if kind == "int64":
        A = sp.csr_matrix(np.array([[1.0, 0.0, -2.0, 3.0]]))
        A.indices, A.indptr = A.indices.astype(np.int64), A.indptr.astype(np.int64)
        return A
    A = sp.csr_matrix(np.array([[1.0, 0.0, -2.0, 3.0]]))
    A.data, A.indices = np.append(A.data, 9.0), np.append(A.indices, 1).astype(np.int32)
    return A


@pytest.mark.parametrize("kind", ["repeats", "int64", "long-arrays"])
def test_non_canonical_sparse_rows_read_as_their_dense_values(mx, kind):
    m, x, xs = mx
    A = _odd_csr(kind)
    m.setObjective(A @ x + 4.0, QLX.MAXIMIZE)
    m.addConstr(A @ x <= 5.0, name="r")
    m.update()
    assert objective(m)[0] == (4.0, {"x0": 1.0, "x2": -2.0, "x3": 3.0}, {})
    row = m.getRow(m.getConstrs()[0])
    assert {row.getVar(i).VarName: row.getCoeff(i) for i in range(row.size())} == {"x0": 1.0, "x2": -2.0,
                                                                                   "x3": 3.0}


# --- compact one-row and vector expressions handed over directly -----------------------------


class ByMembers(rz.Model):
    """Replaces addMConstr and setMObjective with themselves: addConstr and
    setObjective of a compact expression then go through the members, the
    general path the direct one must agree with."""

    def addMConstr(self, *args, **kwargs):
        return super().addMConstr(*args, **kwargs)

    def setMObjective(self, *args, **kwargs):
        return super().setMObjective(*args, **kwargs)


W = np.array([1.5, 0.0, -2.0, 3.0])


@pytest.mark.parametrize("make, name", [
    (lambda x, o: W @ x <= 7.5, ""),
    (lambda x, o: W @ x >= np.int64(2), None),
    (lambda x, o: W @ x + 1.5 == np.float64(3), ""),
    (lambda x, o: 4.0 >= W @ x + W[::-1] @ x, ""),        # two parts merged
    (lambda x, o: A @ x <= B, ""),
    (lambda x, o: A @ x >= 1.0, ""),
    (lambda x, o: A[:, ::2] @ x[::2] - 2.0 <= B, ""),
    (lambda x, o: W @ x <= np.inf, ""),
    (lambda x, o: A @ x >= -np.inf, ""),
    (lambda x, o: W @ x <= np.nan, ""),
    (lambda x, o: np.ones(1) @ o <= 1.0, ""),            # a variable of another model
    (lambda x, o: np.ones(0) @ rz.MVar.fromlist([]) <= 1.0, ""),
    (lambda x, o: W @ x <= 7.5, "c"),
    (lambda x, o: A @ x <= B, "r"),
])
def test_direct_compact_constraint_equals_the_general_path(env, other, make, name):
    def outcome(cls):
        with cls(env=env) as m:
            x = rz.MVar.fromlist([m.addVar(ub=10, name="x%d" % i) for i in range(4)])
            m.update()
            try:
                c = m.addConstr(make(x, other), name=name)
            except Exception as e:  # the refusal itself is compared
                return type(e), str(e), rows(m)
            m.update()
            return type(c), c.shape, str(c), [h.ConstrName for h in c.tolist()] if c.ndim else None, rows(m)

    assert outcome(rz.Model) == outcome(ByMembers)


@pytest.mark.parametrize("make", [
    lambda x, o: W @ x,
    lambda x, o: W @ x + 2.5,
    lambda x, o: -(W @ x) - np.float64(1),
    lambda x, o: A[:1] @ x,                                # shape (1,)
    lambda x, o: W @ x + W[::-1] @ x,
    lambda x, o: A @ x,                                     # three elements: refused
    lambda x, o: np.ones(1) @ o,
])
@pytest.mark.parametrize("sense", [None, QLX.MAXIMIZE])
def test_direct_compact_objective_equals_the_general_path(env, other, make, sense):
    def outcome(cls):
        with cls(env=env) as m:
            x = rz.MVar.fromlist([m.addVar(ub=10, name="x%d" % i) for i in range(4)])
            m.setObjective(x[0] * 7 + 1)
            try:
                m.setObjective(make(x, other), sense)
            except Exception as e:
                return type(e), str(e), objective(m)
            return objective(m)

    assert outcome(rz.Model) == outcome(ByMembers)


# --- the usual addMVar and comparison made directly ------------------------------------------


class Through(rz.TempConstr):
    """Made by calling the class, as the comparison does for any class but
    the module's own: the general path the direct one must agree with."""


def sides(c):
    lhs = c._lhs
    return type(lhs), lhs._is_compact, lhs.shape, str(lhs), c._sense, type(c._rhs), c._rhs


@pytest.mark.parametrize("make", [
    lambda x: W @ x <= 7.5,
    lambda x: W @ x >= 2,
    lambda x: W @ x == np.float64(-3),
    lambda x: W @ x <= -np.inf,
    lambda x: W @ x + 1.0 >= 2 ** 70,
    lambda x: A @ x <= B,
    lambda x: A @ x >= np.zeros(2),                         # shapes disagree: refused
    lambda x: 2.0 * x[:3] == np.arange(3.0),                 # a full-form expression
])
def test_direct_comparison_equals_the_general_path(env, monkeypatch, make):
    def outcome():
        with rz.Model(env=env) as m:
            x = rz.MVar.fromlist([m.addVar(ub=10, name="x%d" % i) for i in range(4)])
            made = None
            try:
                c = make(x)
                made = sides(c)
                m.addConstr(c)
            except Exception as e:  # the refusal itself is compared
                return made, type(e), str(e)
            return made, rows(m)

    direct = outcome()
    monkeypatch.setattr(rz, "TempConstr", Through)
    assert outcome() == direct


@pytest.mark.parametrize("shape, opts", [
    (20, dict(vtype="B")),
    ((2, 3), dict(lb=-1.5, ub=4, obj=2.0, vtype="I")),
    ((1,), dict(lb=-math.inf, ub=math.inf, vtype="c")),
    ((2, 1, 2), dict(ub=2 ** 60, obj=-1)),
    (3, dict(vtype="X")),                                     # refused by the model
    ((0, 2), dict(vtype="B")),
])
def test_direct_addmvar_equals_the_general_path(env, shape, opts):
    def outcome(wrap):
        with rz.Model(env=env) as m:
            try:
                x = m.addMVar(shape, **{k: wrap(v) for k, v in opts.items()})
            except Exception as e:
                return type(e), str(e), m.NumVars
            m.update()
            return (type(x), x.shape, x._vararr.flags.c_contiguous, x.LB.tolist(), x.UB.tolist(),
                    x.Obj.tolist(), x.VType.tolist(), [v.index for v in x.reshape(-1).tolist()])

    # An option given as a NumPy array is converted and broadcast by NumPy.
    assert outcome(lambda v: v) == outcome(np.asarray)
