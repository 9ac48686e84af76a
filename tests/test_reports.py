"""The printed reports of a model (display, attribute table, solution
quality, statistics) and the splitting of long log lines. Every line goes
through the model's log, which the log entry point copies to standard
output."""
import pytest

import razidezu as rz
from razidezu import QLX, QuelixError


def speak(m, capsys):
    """Turns the model's log on and drops what was printed so far."""
    m.setParam("OutputFlag", 1)
    capsys.readouterr()


def lines(capsys):
    return capsys.readouterr().out.split("\n")[:-1]


@pytest.fixture
def shop(env, capsys):
    """Variables of every bounds rule of the display, no constraints."""
    with rz.Model("shop", env=env) as m:
        m.addVar(ub=4, name="x")
        m.addVar(vtype="I", ub=10, name="y")
        m.addVar(vtype="B", ub=1, name="b")
        m.addVar(vtype="B", ub=0, name="b0")
        m.addVar(lb=-1e100, name="f")
        m.addVar(lb=-1e100, ub=5, name="n")
        m.addVar(vtype="I", ub=1e9, name="z")
        m.addVar(vtype="I", ub=5e8, name="g")
        m.addVar(name="c")
        m.update()
        x, y, n = m.getVars()[0], m.getVars()[1], m.getVars()[5]
        m.setObjective(x + 2 * y + 3 - n, QLX.MAXIMIZE)
        speak(m, capsys)
        yield m


# --- long-message splitting ---------------------------------------------------------------

BLANKS_40_95 = "a" * 40 + " " + "b" * 54 + " " + "c" * 4


@pytest.mark.parametrize("text, kwargs, expected", [
    (BLANKS_40_95, {}, ["a" * 40, "b" * 54 + " " + "c" * 4]),
    ("  short text  ", {}, ["short text"]),
    ("     ", {}, [""]),
    ("", {}, []),
    ("x1 + x2 - x3 + x4", {"sep": "+-", "length": 8}, ["x1", "+ x2", "- x3", "+ x4"]),
    ("a" * 200, {}, ["a" * 90, "a" * 90, "a" * 20]),
    ("abc", {"length": 0}, ["a", "b", "c"]),
    ("abc", {"length": -5}, ["a", "b", "c"]),
    ("abcdef", {"sep": "", "length": 10}, ["abcdef"]),
])
def test_splitlongmessage(env, capsys, text, kwargs, expected):
    with rz.Model(env=env) as m:
        speak(m, capsys)
        m._splitlongmessage(text, **kwargs)
        out = lines(capsys)
    assert out == expected
    # Nothing is lost but white space at the ends of the pieces.
    assert "".join(out).replace(" ", "") == text.replace(" ", "")


def test_splitlongmessage_refusals(env):
    with rz.Model(env=env) as m:
        with pytest.raises(ValueError):
            m._splitlongmessage("abcdef", sep="", length=3)
        with pytest.raises(TypeError):
            m._splitlongmessage("abcdef", length=2.0)
        m.dispose()
        with pytest.raises(QuelixError, match="Model has already been freed"):
            m._splitlongmessage("abc")


# --- display --------------------------------------------------------------------------------


def test_display_whole_model_without_constraints(shop, capsys):
    shop.display()
    assert lines(capsys) == [
        "Maximize",
        "3.0 + x + 2.0 y + -1.0 n",
        "Subject To",
        "Bounds",
        "  0 <= x <= 4",
        "  0 <= y <= 10",
        "  b0 = 0",
        "  f free",
        "  -inf <= n <= 5",
        "  0 <= g <= 5e+08",
        "Binaries",
        "['b', 'b0']",
        "General Integers",
        "['y', 'z', 'g']",
    ]


def test_display_minimize_long_objective_and_nothing_else(env, capsys):
    with rz.Model(env=env) as m:
        xs = [m.addVar(name="long_variable_name_%02d" % i) for i in range(8)]
        m.update()
        m.setObjective(rz.quicksum(xs) - 2 * xs[0])
        speak(m, capsys)
        m.display()
        out = lines(capsys)
        text = str(m.getObjective())
    assert out[0] == "Minimize" and out[-1] == "Subject To"
    objective = out[1:-1]
    assert len(objective) > 1 and all(len(line) < 90 for line in objective)
    assert all(line[0] in "+-" for line in objective[1:])
    assert "".join(objective).replace(" ", "") == text.replace(" ", "")


def test_display_of_other_objects_writes_nothing(shop, capsys):
    for obj in (shop.getVars()[0], 3, "x"):
        assert shop.display(obj) is None
    assert lines(capsys) == []


def test_display_constraints(env, capsys):
    with rz.Model(env=env) as m:
        x, y = m.addVar(ub=4, name="x"), m.addVar(name="y")
        m.addConstr(x + 2 * y <= 5, name="c0")
        m.addConstr(x - y >= -1.5, name="c1")
        m.addConstr(3 * y == 1e7)
        m.update()
        m.setObjective(x)
        speak(m, capsys)
        m.display()
        assert lines(capsys) == [
            "Minimize", "x", "Subject To",
            "c0: x + 2.0 y <= 5", "c1: x + -1.0 y >= -1.5", "R2: 3.0 y = 1e+07",
            "Bounds", "  0 <= x <= 4",
        ]
        m.display(m.getConstrs()[1])
        assert lines(capsys) == ["c1: x + -1.0 y >= -1.5"]


def test_display_of_a_disposed_model(shop):
    shop.dispose()
    with pytest.raises(QuelixError, match="Model has already been freed"):
        shop.display()


# --- attribute table ------------------------------------------------------------------------


@pytest.fixture
def solved(env, capsys):
    with rz.Model("lp", env=env) as m:
        x, y = m.addVar(ub=4, name="x"), m.addVar(name="y")
        m.addConstr(x + y <= 5, name="c0")
        m.update()
        m.setObjective(x + 2 * y, QLX.MAXIMIZE)
        m.optimize()
        speak(m, capsys)
        yield m


def test_print_attr_tables(solved, capsys):
    solved.printAttr(["X", "RC", "VarName"], "x*")
    solved.printAttr("Pi")
    solved.printAttr(["Pi"])
    solved.printAttr("ModelSense")
    assert lines(capsys) == [
        "",
        "    Variable            X           RC      VarName ",
        "-" * 51,
        "           x            0           -1            x ",
        "",
        "  Constraint           Pi ",
        "-" * 25,
        "          c0            2 ",
        "",
        "  Constraint           Pi ",
        "-" * 25,
        "          c0            2 ",
        "",
        "  ModelSense ",
        "-" * 12,
        "          -1 ",
    ]


def test_print_attr_skips_rows_near_zero(env, capsys):
    with rz.Model(env=env) as m:
        for name, lb in (("a", 0.0), ("b", 1e-6), ("c", -2e-6), ("d", 1e-7)):
            m.addVar(lb=lb, name=name)
        m.update()
        speak(m, capsys)
        m.printAttr("LB")
        assert [line.split()[0] for line in lines(capsys)[3:]] == ["c"]
        m.printAttr(["LB", "VType"], "[ab]")
        assert [line.split()[0] for line in lines(capsys)[3:]] == ["a", "b"]


def test_print_attr_with_no_names_and_sos_rows(env, capsys):
    with rz.Model(env=env) as m:
        xs = [m.addVar(ub=1, name="x%d" % i) for i in range(3)]
        m.update()
        m.addSOS(QLX.SOS_TYPE1, xs[:2], [1, 2])
        m.addSOS(QLX.SOS_TYPE1, xs[1:], [1, 2])
        m.update()
        speak(m, capsys)
        m.printAttr([])
        assert lines(capsys) == ["", "", "", ""]
        m.printAttr(("IISSOSForce",), "SOS1")
        assert lines(capsys) == ["", "         SOS  IISSOSForce ", "-" * 25, "        SOS1           -1 "]


@pytest.mark.parametrize("names, exc, text", [
    (5, QuelixError, "Invalid argument"),
    (["X", "Pi"], QuelixError, "Attribute types are not compatible"),
    ("NoSuchAttribute", AttributeError, "NoSuchAttribute"),
])
def test_print_attr_refusals_write_nothing(solved, capsys, names, exc, text):
    with pytest.raises(exc, match=text) as info:
        solved.printAttr(names)
    if exc is QuelixError:
        assert info.value.errno == 0
    assert lines(capsys) == []


def test_constraint_names_over_all_kinds(env):
    with rz.Model(env=env) as m:
        x, y = m.addVar(name="x"), m.addVar(name="y")
        m.update()
        m.addConstr(x <= 1)
        m.addConstr(y <= 1, name="named")
        m.addQConstr(rz.QuadExpr() <= 1, "")
        for _ in range(3):
            m.addSOS(QLX.SOS_TYPE1, [x, y], [1, 2])
        m.addGenConstrAbs(x, y, "")
        m.addGenConstrAbs(y, x, "gc")
        m.update()
        assert [m._getConstrName(i) for i in range(8)] == [
            "R0", "named", "QC0", "SOS0", "SOS1", "SOS2", "GC0", "gc"]
        with pytest.raises(IndexError):
            m._getConstrName(8)


# --- solution quality -----------------------------------------------------------------------


def test_print_quality_of_a_solved_lp(solved, capsys):
    solved.printQuality()
    assert lines(capsys) == [
        "",
        "Solution quality statistics for model lp :",
        "  Maximum violation (unscaled/scaled):",
        "    Bound           : 0.00000000e+00 / 0.00000000e+00",
        "    Constraint      : 0.00000000e+00 / 0.00000000e+00",
        "    Dual            : 0.00000000e+00 / 0.00000000e+00",
    ]


def test_print_quality_without_solution(env, capsys):
    with rz.Model(env=env) as m:
        m.addVar(vtype="I", name="x")
        m.update()
        speak(m, capsys)
        with pytest.raises(QuelixError) as info:
            m.printQuality()
        assert (info.value.errno, info.value.message) == (0, "No solution information available")
        m.ModelName = "continuous"
        m.getVars()[0].VType = "C"
        m.update()
        capsys.readouterr()
        with pytest.raises(QuelixError, match="No solution information available") as info:
            m.printQuality()
        assert isinstance(info.value.__context__, Exception)
        assert lines(capsys) == ["", "Solution quality statistics for model continuous :"]


class Reported(rz.Model):
    """A model whose violation attributes are given by the test."""
    _values = {}

    def __getattribute__(self, name):
        values = object.__getattribute__(self, "_values")
        if name in values:
            v = values[name]
            if isinstance(v, BaseException):
                raise v
            return v
        return object.__getattribute__(self, name)


def reported(env, **values):
    m = Reported(env=env)
    m._values = dict(values)
    c = m.addVar(name="x7")
    m.addConstr(c <= 1, name="c3")
    m.addConstr(c <= 1, name="c9")
    m.update()
    return m


def test_print_quality_mip_lines(env, capsys):
    m = reported(env, IsMIP=1, SolCount=1, BoundVio=0.0, ConstrVio=1.5e-7, IntVio=2e-6,
                 ConstrVioIndex=0, IntVioIndex=5)
    speak(m, capsys)
    m.printQuality()
    assert lines(capsys) == [
        "",
        "Solution quality statistics for model Unnamed :",
        "  Maximum violation:",
        "    Bound       : 0.00000000e+00",
        "    Constraint  : 1.50000000e-07 (c3)",
        "    Integrality : 2.00000000e-06",  # no variable at index 5: no name
    ]
    m.dispose()


def test_print_quality_continuous_lines(env, capsys):
    m = reported(env, IsMIP=0, BoundVio=1e-9, BoundSVio=2e-9, ConstrVio=0, ConstrSVio=0,
                 DualVio=2e-7, DualSVio=1e-7, DualVioIndex=1, ComplVio=2.5e-9, ComplVioIndex=0,
                 BoundVioIndex=0)
    speak(m, capsys)
    m.printQuality()
    out = lines(capsys)
    assert out[2:] == [
        "  Maximum violation (unscaled/scaled):",
        "    Bound           : 1.00000000e-09 / 2.00000000e-09 (x7)",
        "    Constraint      : 0.00000000e+00 / 0.00000000e+00",
        "    Dual            : 2.00000000e-07 / 1.00000000e-07 (c9)",
        "    Complementarity : 2.50000000e-09" + " " * 18 + "(x7)",
    ]
    assert out[3].index("(") == out[6].index("(")
    m._values.update(DualSVio=ValueError("unavailable"), ComplVio=1e-12)
    m.printQuality()
    assert [line.split(":")[0].strip() for line in lines(capsys)[3:]] == ["Bound", "Constraint"]
    m.dispose()


def test_print_quality_lets_interrupts_through(env):
    m = reported(env, IsMIP=0, BoundVio=1.0, BoundSVio=1.0, ConstrVio=0, ConstrSVio=0,
                 DualVio=0.0, DualSVio=0.0, BoundVioIndex=KeyboardInterrupt())
    with pytest.raises(KeyboardInterrupt):
        m.printQuality()
    m._values.update(BoundVioIndex=0, ComplVio=KeyboardInterrupt())
    with pytest.raises(KeyboardInterrupt):
        m.printQuality()
    m._values.update(ComplVio=0, BoundSVio=SystemExit())
    with pytest.raises(SystemExit):
        m.printQuality()
    m.dispose()


# --- statistics ------------------------------------------------------------------------------


def test_print_stats(shop, capsys):
    shop.printStats()
    assert lines(capsys) == [
        "",
        "Statistics for model shop:",
        "  Linear constraint matrix    : 0 Constrs, 9 Vars, 0 NZs",
        "  Variable types              : 4 Continuous,",
        "5 Integer (2 Binary)",
        "  Matrix coefficient range    : [ 0, 0 ]",
        "  Objective coefficient range : [ 1, 2 ]",
        "  Variable bound range        : [ 1, 1e+09 ]",
        "  RHS coefficient range       : [ 0, 0 ]",
    ]
    assert all(line.index(":") == 30 for line in lines_with_colon(shop, capsys))


def lines_with_colon(m, capsys):
    m.printStats()
    return [line for line in lines(capsys) if line.startswith("  ")]


def test_print_stats_optional_lines(env, capsys):
    with rz.Model(env=env) as m:
        x, y = m.addVar(vtype="I", ub=3, name="x"), m.addVar(name="y")
        m.addConstr(0.5 * x + 1e6 * y <= 2)
        m.update()
        m.addSOS(QLX.SOS_TYPE1, [x, y], [1, 2])
        m.addQConstr(rz.QuadExpr() <= 1)
        m.addGenConstrAbs(x, y)
        m.update()
        m.setPWLObj(y, [0, 1], [0, 2])
        speak(m, capsys)
        m.printStats()
        out = lines(capsys)
    assert out[3:5] == ["  Variable types              : 1 Continuous,", "1 Integer"]
    assert out[5:9] == [
        "  PWL Objective variables     : 1",
        "  SOS constraints             : 1",
        "  Quadratic constraints       : 1 Constrs, 0 NZs",
        "  General constraints         : 1 Constrs",
    ]
    assert out[9] == "  Matrix coefficient range    : [ 0.5, 1e+06 ]"


def test_reports_of_a_disposed_model(shop, capsys):
    shop.dispose()
    for report in (shop.printStats, shop.printQuality, lambda: shop.printAttr("X")):
        with pytest.raises(QuelixError, match="Model has already been freed"):
            report()
    assert lines(capsys) == []
