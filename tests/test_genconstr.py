"""General constraints: the eighteen adders and readers, the paths of
addConstr that reach them, their handles, removal, copies and files."""
import math

import numpy as np
import pytest

import razidezu as rz
from razidezu import QuelixError
from model_helpers import raises_code




@pytest.fixture
def m4(model):
    x = model.addVar(lb=-4, ub=4, name="x")
    y = model.addVar(lb=-4, ub=4, name="y")
    z = model.addVar(lb=-10, ub=10, name="z")
    b = model.addVar(vtype=rz.QLX.BINARY, name="b")
    model.update()
    return model, x, y, z, b


KINDS = {0: "Max", 1: "Min", 2: "Abs", 3: "And", 4: "Or", 5: "Norm", 6: "Indicator", 7: "PWL",
         8: "Poly", 9: "Exp", 10: "ExpA", 11: "Log", 12: "LogA", 13: "Pow", 14: "Sin", 15: "Cos",
         16: "Tan", 17: "Logistic"}


def read_back(m, g):
    return getattr(m, "getGenConstr" + KINDS[g.GenConstrType])(g)


def add_every_kind(m, x, y, z, b):
    """One constraint of each kind, with what each reads back as."""
    cases = [
        (m.addGenConstrMax(z, [x, 4, y, 7.5], 5, name="mx"), (z, [x, y], 7.5)),
        (m.addGenConstrMin(z, [x, 4, y, 7.5], 5, name="mn"), (z, [x, y], 4.0)),
        (m.addGenConstrAbs(z, x, name="ab"), (z, x)),
        (m.addGenConstrAnd(b, [b], name="an"), (b, [b])),
        (m.addGenConstrOr(b, [b, b], name="or"), (b, [b, b])),
        (m.addGenConstrNorm(z, [x, y], rz.QLX.INFINITY, name="nm"), (z, [x, y], math.inf)),
        (m.addGenConstrIndicator(b, 0, x + 2 * y, ">", 1, name="ind"), None),
        (m.addGenConstrPWL(x, y, [0, 1, 1, 2], [0, 1, 2, 0.5], name="pwl"),
         (x, y, [0.0, 1.0, 1.0, 2.0], [0.0, 1.0, 2.0, 0.5])),
        (m.addGenConstrPoly(x, y, [0, 0.5, 0, 2], name="poly", options="FuncPieces=7"),
         (x, y, [0.0, 0.5, 0.0, 2.0])),
        (m.addGenConstrExp(x, y, "exp", "FuncPieceError=0.001"), (x, y)),
        (m.addGenConstrExpA(x, y, 2.5, name="expa"), (x, y, 2.5)),
        (m.addGenConstrLog(x, y, name="log"), (x, y)),
        (m.addGenConstrLogA(x, y, 10, name="loga"), (x, y, 10.0)),
        (m.addGenConstrPow(x, y, 1 / 3, name="pow"), (x, y, 1 / 3)),
        (m.addGenConstrSin(x, y, name="sin"), (x, y)),
        (m.addGenConstrCos(x, y, name="cos"), (x, y)),
        (m.addGenConstrTan(x, y, name="tan"), (x, y)),
        (m.addGenConstrLogistic(x, y, name="logistic"), (x, y)),
    ]
    return cases


def same(a, b):
    """Equal, with handles compared by identity and expressions by their form."""
    if isinstance(a, (list, tuple)):
        return type(a) is type(b) and len(a) == len(b) and all(same(p, q) for p, q in zip(a, b))
    if isinstance(a, rz.Var):
        return a is b
    return type(a) is type(b) and a == b


# --- adding and reading back every kind --------------------------------------------


def test_every_kind_reads_back_what_was_added(m4):
    m, x, y, z, b = m4
    cases = add_every_kind(m, x, y, z, b)
    assert all(g._genconstrno == -1 for g, _ in cases)
    with raises_code(20001, "general constraint not in model"):
        m.getGenConstrMax(cases[0][0])
    m.update()
    assert m.NumGenConstrs == 18 and m.getGenConstrs() == [g for g, _ in cases]
    for k, (g, want) in enumerate(cases):
        assert g._genconstrno == k and g.GenConstrType == k
        assert g.GenConstrName == ["mx", "mn", "ab", "an", "or", "nm", "ind", "pwl", "poly", "exp",
                                   "expa", "log", "loga", "pow", "sin", "cos", "tan", "logistic"][k]
        got = read_back(m, g)
        if want is not None:
            assert same(got, want), (KINDS[k], got)
    bv, val, lhs, sense, rhs = m.getGenConstrIndicator(cases[6][0])
    assert (bv is b, type(val), val, sense, rhs) == (True, int, 0, ">", 1.0)
    assert [lhs.getVar(i) for i in range(lhs.size())] == [x, y]
    assert [lhs.getCoeff(i) for i in range(lhs.size())] == [1.0, 2.0] and lhs.getConstant() == 0.0
    # The options of a function constraint become its attributes.
    assert (cases[8][0].FuncPieces, cases[9][0].FuncPieceError) == (7, 0.001)


def test_max_min_fold_numbers_into_the_constant(m4):
    m, x, y, z, b = m4
    rows = [
        ([x, 3], None, 3.0, 3.0),
        ([x, "2.5", y], None, 2.5, 2.5),  # a text that spells a number is a number item
        ([x, float("nan")], 1, 1.0, 1.0),  # NaN never replaces
        ([x], None, -1e100, 1e100),  # no constant: minus and plus QLX.INFINITY, kept as stored
    ]
    for items, constant, want_max, want_min in rows:
        gmax = m.addGenConstrMax(z, items, constant)
        gmin = m.addGenConstrMin(z, items, constant)
        m.update()
        assert m.getGenConstrMax(gmax)[2] == want_max and m.getGenConstrMin(gmin)[2] == want_min
        assert m.getGenConstrMax(gmax)[1] == [v for v in items if isinstance(v, rz.Var)]
    # The constant itself is a C double: a text is refused.
    with pytest.raises(TypeError):
        m.addGenConstrMax(z, [x], "2.5")
    # An infinite number on the bounding side would make the result infinite.
    with pytest.raises(QuelixError) as e:
        m.addGenConstrMax(z, [x, math.inf])
    assert e.value.errno == 10003


@pytest.mark.parametrize("vars_, exc, text", [
    ([1], QuelixError, "Invalid data in vars array"),
    (["a"], QuelixError, "Invalid data in vars array"),
    ([None], QuelixError, "Invalid data in vars array"),
    (lambda x, y: [x + y], QuelixError, "Invalid data in vars array"),
    (lambda x, y: [[x, y]], QuelixError, "Invalid data in vars array"),
    (lambda x, y: x, TypeError, None),
    (lambda x, y: (v for v in [x, y]), TypeError, None),
])
def test_and_or_norm_refuse_what_is_not_a_variable_list(m4, vars_, exc, text):
    m, x, y, z, b = m4
    vs = vars_(x, y) if callable(vars_) else vars_
    for add in (lambda: m.addGenConstrAnd(b, vs), lambda: m.addGenConstrOr(b, vs),
                lambda: m.addGenConstrNorm(z, vs, 1)):
        with pytest.raises(exc) as e:
            add()
        if text:
            assert (e.value.errno, e.value.message) == (10003, text)
    assert m._Model__genconstrs == []


def test_variable_lists_from_tupledicts(m4):
    m, x, y, z, b = m4
    td = rz.tupledict({("a", 1): x, ("b", 2): y})
    g1 = m.addGenConstrMax(z, td)
    g2 = m.addGenConstrNorm(z, td, 0)
    m.update()
    assert m.getGenConstrMax(g1)[1] == [x, y] and m.getGenConstrNorm(g2)[1] == [x, y]
    # A plain dict is a list of its keys.
    with raises_code(10003, "Invalid data in vars array"):
        m.addGenConstrAnd(b, {("a", 1): b})


def test_variable_lists_from_mvars(m4):
    m, x, y, z, b = m4
    mv = m.addMVar(3, lb=-1, ub=1)
    g2 = m.addGenConstrNorm(z, mv, 2)
    g3 = m.addGenConstrAnd(b, [b, m.addMVar((1, 1), vtype="B")])
    g4 = m.addGenConstrAbs(z, mv[1:2])  # a one-element MVar stands for its variable
    m.update()
    assert m.getGenConstrNorm(g2)[1] == mv.tolist() and m.getGenConstrNorm(g2)[2] == 2.0
    assert len(m.getGenConstrAnd(g3)[1]) == 2
    assert m.getGenConstrAbs(g4)[1] is mv.tolist()[1]
    with pytest.raises(TypeError, match="Applicable only to 1-dim MVar"):
        m.addGenConstrNorm(z, m.addMVar((2, 2)), 1)
    with pytest.raises(ValueError):
        m.addGenConstrAbs(z, mv)


def test_a_list_that_grows_while_read_is_refused(m4):
    m, x, y, z, b = m4

    class Growing(list):
        def __iter__(self):
            for v in list.__iter__(self):
                yield v
            yield x  # one more than its length

    with raises_code(10003, "Invalid data in vars array"):
        m.addGenConstrOr(b, Growing([b]))
    assert m._Model__genconstrs == []


def test_adder_errors_and_their_order(m4):
    m, x, y, z, b = m4
    other = rz.Model()
    w = other.addVar()
    with pytest.raises(TypeError, match="^5 is not a variable$"):
        m.addGenConstrAbs(5, x)
    with raises_code(20001, "Variable not in model"):
        m.addGenConstrAbs(z, w)
    with raises_code(20001, "Variable not in model"):
        m.addGenConstrMax(z, [x, w])
    with pytest.raises(AttributeError):
        m.addGenConstrAbs(z, x, name=5)
    # resvar is examined before the constant, the constant before the items.
    with raises_code(20001, "Variable not in model"):
        m.addGenConstrMax(w, ["bad"], "bad")
    with pytest.raises(TypeError):
        m.addGenConstrMax(z, ["bad"], "bad")
    # Norm's which is converted after vars and name.
    with raises_code(10003, "Invalid data in vars array"):
        m.addGenConstrNorm(z, ["bad"], "bad")
    with pytest.raises(TypeError):
        m.addGenConstrNorm(z, [x], "bad")
    assert m._Model__genconstrs == []
    # None for name and options, a bytes name, and a name cut at a NUL.
    g1 = m.addGenConstrExp(x, y, None, None)
    g2 = m.addGenConstrExp(x, y, b"bn")
    g3 = m.addGenConstrExp(x, y, "ab\0cd")
    m.update()
    assert [g.GenConstrName for g in (g1, g2, g3)] == ["GC0", "bn", "ab"]
    m.dispose()
    with raises_code(0, "Model has already been freed"):
        m.addGenConstrAbs(5, 6, name=7)
    other.dispose()


@pytest.mark.parametrize("call, code", [
    (lambda m, x, y, z, b: m.addGenConstrNorm(z, [x, y], 3), 10003),
    (lambda m, x, y, z, b: m.addGenConstrNorm(z, [x, x], 1), 10018),
    (lambda m, x, y, z, b: m.addGenConstrNorm(z, [x], float("nan")), 10003),
    (lambda m, x, y, z, b: m.addGenConstrMin(z, [x], -math.inf), 10003),
    (lambda m, x, y, z, b: m.addGenConstrMax(z, [], None), 10003),
    (lambda m, x, y, z, b: m.addGenConstrExpA(x, y, -1), 10003),
    (lambda m, x, y, z, b: m.addGenConstrLogA(x, y, 1), 10003),
    (lambda m, x, y, z, b: m.addGenConstrPow(x, y, math.inf), 10003),
    (lambda m, x, y, z, b: m.addGenConstrPow(x, y, float("nan")), 10003),
    (lambda m, x, y, z, b: m.addGenConstrPoly(x, y, [1, math.nan]), 10003),
    (lambda m, x, y, z, b: m.addGenConstrPWL(x, y, [0, 1], [0, math.inf]), 10003),
    (lambda m, x, y, z, b: m.addGenConstrPWL(x, y, [1, 0], [0, 1]), 10003),
    (lambda m, x, y, z, b: m.addGenConstrPWL(x, y, [0, 0, 0], [0, 1, 2]), 10003),
    (lambda m, x, y, z, b: m.addGenConstrIndicator(b, 2, x <= 1), 10003),
    (lambda m, x, y, z, b: m.addGenConstrIndicator(b, 1, rz.TempConstr(x, "!", 1)), 10003),
    (lambda m, x, y, z, b: m.addGenConstrIndicator(b, 1, x, "<", math.inf), 10003),
    (lambda m, x, y, z, b: m.addGenConstrIndicator(b, 1, x, "<", math.nan), 10003),
])
def test_the_library_refuses_values_that_make_no_model(m4, call, code):
    m, x, y, z, b = m4
    with pytest.raises(QuelixError) as e:
        call(m, x, y, z, b)
    assert e.value.errno == code and e.value.message
    assert m._Model__genconstrs == []


@pytest.mark.parametrize("options, ok", [
    ("", True),
    ("FuncPieces=5 funcpieceerror=1e-3", True),
    ("  FuncPieceLength=0.5\tFuncPieceRatio=-1 ", True),
    ("FuncPieces=2.5", False),
    ("FuncPieceError=nan", False),
    ("FuncPieceError=0x10", False),
    ("FuncPieceError=", False),
    ("Bogus=1", False),
    ("FuncPieces", False),
    ("FuncPieces=5;import os", False),
    ("FuncPieces=5 " * 1000, False),  # beyond the bounded length
])
def test_options_text_grammar(m4, options, ok):
    m, x, y, z, b = m4
    if ok:
        m.addGenConstrSin(x, y, options=options)
        m.addGenConstrPoly(x, y, [1, 2], options=options)
    else:
        with pytest.raises(QuelixError) as e:
            m.addGenConstrSin(x, y, options=options)
        assert e.value.errno == 10003
        with pytest.raises(QuelixError):
            m.addGenConstrPoly(x, y, [1, 2], options=options)


def test_pwl_and_poly_argument_checks(m4):
    m, x, y, z, b = m4
    with raises_code(10003, "xpts is None"):
        m.addGenConstrPWL(x, y, None, None)
    with raises_code(10003, "ypts is None"):
        m.addGenConstrPWL(x, y, [0, 1], None)
    with raises_code(-1, "Arguments xpts and ypts must have the same length"):
        m.addGenConstrPWL(x, y, [0, 1], [0])
    with raises_code(10003, "Less than 2 points for PWL constraint"):
        m.addGenConstrPWL(x, y, [0], [0])
    with pytest.raises(TypeError):
        m.addGenConstrPWL(x, y, [0, "1"], [0, 1])
    with raises_code(-1, "Error: empty polynomial function"):
        m.addGenConstrPoly(x, y, [])
    with pytest.raises(TypeError):
        m.addGenConstrPoly(x, y, 5)
    g1 = m.addGenConstrPWL(x, y, range(3), np.array([0, 1, 4]))
    g2 = m.addGenConstrPoly(x, y, (0, 0, 1))
    m.update()
    assert m.getGenConstrPWL(g1)[2:] == ([0.0, 1.0, 2.0], [0.0, 1.0, 4.0])
    assert m.getGenConstrPoly(g2)[2] == [0.0, 0.0, 1.0]


# --- indicators --------------------------------------------------------------------


@pytest.mark.parametrize("make, coeffs, sense, rhs", [
    (lambda x, y: (x + 2, "<", 5), [1.0], "<", 3.0),
    (lambda x, y: (4, "<", 6), [], "<", 2.0),
    (lambda x, y: (x, "=", 1), [1.0], "=", 1.0),
    (lambda x, y: (x + 2 <= y + 5,), [1.0, -1.0], "<", 3.0),
    (lambda x, y: (x >= 2 * y - 1,), [1.0, -2.0], ">", -1.0),
    (lambda x, y: (x + x + 0 * y == 2,), [2.0], "=", 2.0),  # merged; the store drops the zero
])
def test_indicator_forms_and_signs(m4, make, coeffs, sense, rhs):
    m, x, y, z, b = m4
    args = make(x, y)
    g = m.addGenConstrIndicator(b, True, *args)
    m.update()
    bv, val, lhs, s, r = m.getGenConstrIndicator(g)
    assert (bv, val, s, r) == (b, 1, sense, rhs) and type(val) is int
    assert [lhs.getCoeff(i) for i in range(lhs.size())] == coeffs


def test_indicator_errors_and_their_order(m4):
    m, x, y, z, b = m4
    other = rz.Model()
    w = other.addVar()
    tail = " argument for general constraint of indicator type"
    with raises_code(10003, "Invalid lhs" + tail):
        m.addGenConstrIndicator(b, 1, "not a number")
    with raises_code(10003, "Invalid sense" + tail):
        m.addGenConstrIndicator(b, 1, x, "<=", 1)
    with raises_code(10003, "Invalid rhs" + tail):
        m.addGenConstrIndicator(b, 1, x, "<", y)
    with pytest.raises(TypeError):
        m.addGenConstrIndicator(b, 1, x, "<")  # rhs None cannot be subtracted from
    with raises_code(10003, "Additional sense argument provided for general constraint of indicator type"):
        m.addGenConstrIndicator(b, 1, x <= 1, "<", 2)
    with raises_code(10003, "Additional rhs argument provided for general constraint of indicator type"):
        m.addGenConstrIndicator(b, 1, x <= 1, None, 2)
    # The left side is examined before binvar, binvar before the terms.
    with raises_code(10003, "Invalid lhs argument for general constraint of indicator type"):
        m.addGenConstrIndicator(w, 1, None)
    with raises_code(20001, "Variable not in model"):
        m.addGenConstrIndicator(w, 1, x <= 1)
    with raises_code(20001, "Variable not in model"):
        m.addGenConstrIndicator(b, 1, x + w <= 1)
    with pytest.raises(TypeError):
        m.addGenConstrIndicator(b, 1, (b == 1) >> (x <= 1))
    assert m._Model__genconstrs == []
    # The caller's expression is not changed.
    e = x + 2 * y + 3
    m.addGenConstrIndicator(b, 1, e, "<", 5)
    assert str(e) == str(x + 2 * y + 3)
    other.dispose()


def test_indicators_through_addconstr(m4):
    m, x, y, z, b = m4
    g1 = m.addConstr((b == 1) >> (x + y <= 3), name="i1")
    g2 = m.addConstr((b == 0) >> (x - y >= -1))
    with raises_code(10003, "Indicator constraints can only be triggered by a single binary "
                     "variable at a given value"):
        m.addConstr((b + 1 == 1) >> (x <= 2))  # the trigger's constant would flip its value
    for value in (0.5, 2, float("nan")):  # 0.5 would become an indicator on b == 0
        with raises_code(10003, "Indicator constraints can only be triggered by a single binary "
                         "variable at a given value"):
            m.addConstr((b == value) >> (x <= 2))
    assert len(m._Model__genconstrs) == 2
    m.update()
    assert m.getGenConstrIndicator(g1)[1:2] + m.getGenConstrIndicator(g1)[3:] == (1, "<", 3.0)
    assert g1.GenConstrName == "i1"
    assert m.getGenConstrIndicator(g2)[1:2] + m.getGenConstrIndicator(g2)[3:] == (0, ">", -1.0)


def test_general_expressions_through_addconstr(m4):
    m, x, y, z, b = m4
    gs = [m.addConstr(z == rz.max_(x, y, constant=1)), m.addConstr(z == rz.min_([x, y], constant=-2)),
          m.addConstr(z == rz.abs_(x)), m.addConstr(b == rz.and_(b)), m.addConstr(b == rz.or_([b, b])),
          m.addConstr(z == rz.norm([x, y], 1), name="n1")]
    m.update()
    assert [g.GenConstrType for g in gs] == [0, 1, 2, 3, 4, 5]
    assert same(m.getGenConstrMax(gs[0]), (z, [x, y], 1.0))
    assert same(m.getGenConstrMin(gs[1]), (z, [x, y], -2.0))
    assert same(m.getGenConstrNorm(gs[5]), (z, [x, y], 1.0)) and gs[5].GenConstrName == "n1"


# --- readers -------------------------------------------------------------------------


def test_readers_refuse_foreign_wrong_and_freed(m4):
    m, x, y, z, b = m4
    g = m.addGenConstrAbs(z, x)
    s = m.addSOS(1, [x, y])
    m.update()
    other = rz.Model()
    ov = other.addVar()
    og = other.addGenConstrAbs(ov, ov)
    other.update()
    with raises_code(20001, "general constraint not in model"):
        m.getGenConstrAbs(og)  # another model's handle at a position this model has
    with raises_code(20001, "general constraint not in model"):
        m.getGenConstrAbs(s)  # an SOS handle
    with raises_code(20001, "SOS not in model"):
        m.getSOS(g)
    with pytest.raises(QuelixError) as e:
        m.getGenConstrMax(g)  # another kind at that position
    assert e.value.errno == 10003 and "ABS" in e.value.message
    other.dispose()


def test_readers_refuse_every_handle_of_a_disposed_model(m4):
    # After dispose no handle is in the model: every reader refuses its own
    # handles, those of other kinds and those of other models with 20001.
    m, x, y, z, b = m4
    s = m.addSOS(1, [x, y])
    g = m.addGenConstrAbs(z, x)
    m.update()
    other = rz.Model()
    ov = other.addVar()
    og = other.addGenConstrAbs(ov, ov)
    other.update()
    m.dispose()
    readers = ["getSOS"] + [n for n in dir(rz.Model) if n.startswith("getGenConstr") and n != "getGenConstrs"]
    assert len(readers) == 19
    for reader in readers:
        text = "SOS not in model" if reader == "getSOS" else "general constraint not in model"
        for handle in (s, g, og):
            with raises_code(20001, text):
                getattr(m, reader)(handle)
    assert other.getGenConstrAbs(og) == (ov, ov)
    other.dispose()


def test_removal_and_void_constraints(m4):
    m, x, y, z, b = m4
    g1 = m.addGenConstrAbs(z, x, name="a")
    g2 = m.addGenConstrMax(z, [x, y])
    g3 = m.addGenConstrAbs(y, x)
    m.update()
    m.remove(g1)
    assert m.getGenConstrAbs(g1) == (z, x)  # readable until the update
    m.update()
    with raises_code(20001, "general constraint not in model"):
        m.getGenConstrAbs(g1)
    assert (g2._genconstrno, g3._genconstrno) == (0, 1)
    m.remove(y)
    m.update()
    # A list member goes; a role variable voids its constraint.
    assert m.getGenConstrMax(g2) == (z, [x], -1e100)
    with pytest.raises(QuelixError) as e:
        m.getGenConstrAbs(g3)
    assert e.value.errno == 10005
    assert m.NumGenConstrs == 2


def test_copy_keeps_general_constraints(m4):
    m, x, y, z, b = m4
    cases = add_every_kind(m, x, y, z, b)
    m.update()
    c = m.copy()
    want = [repr(read_back(m, g)) for g, _ in cases]
    assert [repr(read_back(c, g)) for g in c.getGenConstrs()] == want
    c.dispose()


def test_files_carry_every_kind(m4, tmp_path):
    m, x, y, z, b = m4
    cases = add_every_kind(m, x, y, z, b)
    # An indicator before the other kinds and one after them.
    m.addConstr((b == 1) >> (x + y <= 3), name="i_last")
    m.update()
    want = [(g.GenConstrName, g.GenConstrType, repr(read_back(m, g)), g.FuncPieces, g.FuncPieceError)
            for g in m.getGenConstrs()]
    for ext in ("lp", "mps"):
        path = str(tmp_path / ("m." + ext))
        m.write(path)
        r = rz.read(path)
        got = [(g.GenConstrName, g.GenConstrType, repr(read_back(r, g)), g.FuncPieces, g.FuncPieceError)
               for g in r.getGenConstrs()]
        assert got == want, ext
        r.dispose()


def test_handle_attributes_and_reports(m4, capsys):
    m, x, y, z, b = m4
    g = m.addGenConstrExp(x, y, "e", "FuncPieces=4")
    m.update()
    assert (g.GenConstrType, g.GenConstrName, g.FuncPieces) == (rz.QLX.GENCONSTR_EXP, "e", 4)
    g.FuncPieceError = 0.01
    g.GenConstrName = "e2"
    assert (g.FuncPieceError, g.GenConstrName) == (0.01, "e2")
    with pytest.raises(AttributeError, match="no IIS computed"):
        g.IISGenConstr


def test_variables_under_both_update_modes(m4):
    m, x, y, z, b = m4
    fresh = m.addVar()  # UpdateMode 1: usable at once
    g = m.addGenConstrAbs(fresh, x)
    m.setParam("UpdateMode", 0)
    m.update()
    late = m.addVar()
    with raises_code(20001, "Variable not in model"):
        m.addGenConstrAbs(late, x)
    with raises_code(20001, "Variable not in model"):
        m.addSOS(1, [x, late])
    m.update()
    m.remove(y)  # marked, not yet deleted: still accepted
    g2 = m.addGenConstrAbs(z, y)
    m.update()
    assert m.getGenConstrAbs(g)[0] is fresh
    with pytest.raises(QuelixError) as e:
        m.getGenConstrAbs(g2)  # its argument was deleted by the update: void
    assert e.value.errno == 10005
