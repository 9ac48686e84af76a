"""Files through a model (write, read with wildcards and its log lines) and
the module-level read of model files."""
import bz2
import glob
import gzip
import os

import pytest

import razidezu as rz
from razidezu import QLX, QuelixError
from known_optima import KNOWN_OPTIMA


@pytest.fixture
def here(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.fixture
def prod(env, here, capsys):
    """A small solved model that logs to standard output."""
    with rz.Model("prod", env=env) as m:
        x = m.addVar(ub=4, name="x")
        y = m.addVar(vtype="I", ub=10, name="y")
        m.addConstr(x + 2 * y <= 14, name="cap")
        m.addConstr(3 * x - y >= -2, name="mix")
        m.update()
        m.setObjective(3 * x + 2 * y + 1, QLX.MAXIMIZE)
        m.setParam("OutputFlag", 1)
        capsys.readouterr()
        yield m


def lines(capsys):
    return capsys.readouterr().out.split("\n")[:-1]


# --- write ------------------------------------------------------------------------------


@pytest.mark.parametrize("name, updates", [("m.lp", True), ("m.mps", True), ("m.hnt", True),
                                           ("m.mst", True), ("m.prm", False)])
def test_write_updates_before_model_and_attribute_files(env, here, name, updates):
    with rz.Model(env=env) as m:
        m.setParam("UpdateMode", 0)
        m.update()
        z = m.addVar(name="late")
        m.write(name)
        assert (z.index >= 0) == updates
        if name.endswith(("lp", "mps")):
            assert "late" in (here / name).read_text()


def test_write_failures(prod, here):
    with pytest.raises(QuelixError) as info:
        prod.write("m.unknownkind")
    assert info.value.errno == 10003
    late = prod.addVar(name="late")
    with pytest.raises(QuelixError) as info:
        prod.write(str(here / "no" / "such" / "dir" / "m.lp"))
    assert info.value.errno == 10013 and late.index == 2  # the update stays done
    with pytest.raises(QuelixError) as info:
        prod.write("m.sol")  # no solution yet
    assert info.value.errno == 10005
    with pytest.raises(AttributeError):
        prod.write(5)


# --- read into a model ------------------------------------------------------------------------


@pytest.mark.parametrize("written, read, line", [
    ("start.mst", "start.mst", "Read MIP start from file start.mst"),
    ("warm.bas.mst", "warm.bas.mst", "Read MIP start from file warm.bas.mst"),
    ("START.MST", "START.MST", None),
    ("settings.prm", "settings.prm", "Read parameters from file settings.prm"),
    ("prio.ord", "prio.ord", "Read branching order from file prio.ord"),
    ("x.hnt", "x.hnt", None),
    ("set[1].mst", "set[1].mst", "Read MIP start from file set[1].mst"),
    ("one.sol", "on?.sol", None),
])
def test_read_logs_the_kind_it_recognises(prod, capsys, written, read, line):
    prod.optimize()
    prod.write(written)
    capsys.readouterr()
    assert prod.read(read) is None
    out = [s for s in lines(capsys) if s.startswith("Read ")]
    assert out == ([line] if line else [])


def test_read_sets_what_the_file_holds(prod, capsys):
    prod.optimize()
    prod.write("s.mst")
    prod.setParam("TimeLimit", 30)
    prod.write("t.prm")
    prod.setParam("TimeLimit", 1)
    prod.read("t.prm")
    assert prod.Params.TimeLimit == 30.0
    prod.reset()
    prod.read("s.mst")
    assert [v.Start for v in prod.getVars()] == [4.0, 5.0]


def test_read_with_wildcards(prod, capsys):
    prod.optimize()
    prod.write("run1.mst")
    prod.write("run2.mst")
    capsys.readouterr()
    prod.read("run?.mst")
    first = glob.glob("run?.mst")[0]
    assert lines(capsys)[-1] == "Read MIP start from file " + first
    assert prod.read("missing*.bas") is None
    assert lines(capsys) == ["No file matching 'missing*.bas' found"]


def test_failed_read_writes_no_line(prod, capsys):
    with pytest.raises(QuelixError) as info:
        prod.read("absent.mst")
    assert info.value.errno == 10012 and "absent.mst" in info.value.message
    prod.write("model.lp")
    with pytest.raises(QuelixError) as info:
        prod.read("model.lp")
    assert info.value.errno == 10003
    assert not [s for s in lines(capsys) if s.startswith("Read ")]
    with pytest.raises(AttributeError):
        prod.read(5)


def test_files_of_a_disposed_model(prod):
    prod.dispose()
    with pytest.raises(QuelixError):
        prod.read("x.mst")
    with pytest.raises(QuelixError, match="Model has already been freed"):
        prod.write("x.lp")


# --- damaged, compressed and unusual files ----------------------------------------------------


@pytest.fixture
def starts(env, here):
    """A model of 40 variables with a start file of every kind of packing;
    the model's own starts are -1 (the files hold 0 ... 39)."""
    with rz.Model(env=env) as m:
        xs = m.addVars(40, lb=-1, name="x")
        m.update()
        text = "".join("x[%d] %d\n" % (k, k) for k in range(40)).encode()
        (here / "s.mst").write_bytes(text)
        (here / "s.mst.gz").write_bytes(gzip.compress(text))
        (here / "s.mst.bz2").write_bytes(bz2.compress(text))
        # Parallel compressors write one stream after another.
        (here / "two.mst.bz2").write_bytes(bz2.compress(text[:200]) + bz2.compress(text[200:]))
        m.setAttr("Start", list(xs.values()), [-1.0] * 40)
        yield m, list(xs.values())


@pytest.mark.parametrize("name, damage", [
    ("s.mst.gz", 8),  # no trailer: every value is there, the stream is not complete
    ("s.mst.gz", 30), ("s.mst.bz2", 4), ("two.mst.bz2", 4), ("s.mst.gz", "flip"), ("s.mst.bz2", "flip"),
])
def test_damaged_compressed_file_changes_nothing(starts, here, name, damage):
    m, xs = starts
    data = bytearray((here / name).read_bytes())
    if damage == "flip":
        data[len(data) // 2] ^= 0x55
    else:
        del data[len(data) - damage:]
    (here / ("bad_" + name)).write_bytes(bytes(data))
    with pytest.raises(QuelixError) as info:
        m.read("bad_" + name)
    assert info.value.errno == 10012 and "bad_" + name in info.value.message
    assert [v.Start for v in xs] == [-1.0] * 40


@pytest.mark.parametrize("name", ["s.mst", "s.mst.gz", "s.mst.bz2", "two.mst.bz2"])
def test_whole_start_file_is_read(starts, name):
    m, xs = starts
    m.read(name)
    assert [v.Start for v in xs] == list(range(40))


@pytest.mark.parametrize("kind", ["directory", "device", "fifo"])
@pytest.mark.parametrize("name", ["m.lp", "m.mps.gz", "s.mst", "s.sol.bz2", "p.prm"])
def test_only_regular_files_are_read(prod, here, capsys, kind, name):
    if kind == "directory":
        os.mkdir(name)
    elif kind == "device":
        os.symlink("/dev/zero", name)
    else:
        os.mkfifo(name)
    why = "it is a directory" if kind == "directory" else "it is not a regular file"
    text = "Unable to open file '%s' for reading: %s" % (name, why)
    if name.startswith("m."):
        with pytest.raises(QuelixError, match="Unable to read model"):
            rz.read(name, env=prod._uenv)
        assert text in capsys.readouterr().out
    else:
        with pytest.raises(QuelixError) as info:
            prod.read(name)
        assert (info.value.errno, info.value.message) == (10012, text)


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="needs /dev/full")
@pytest.mark.parametrize("name", ["m.lp", "m.lp.gz", "m.lp.bz2", "m.mps.bz2", "m.mst.bz2", "m.sol.gz"])
def test_write_to_a_full_disk_fails(prod, here, name):
    prod.optimize()
    os.symlink("/dev/full", name)
    with pytest.raises(QuelixError) as info:
        prod.write(name)
    assert info.value.errno == 10013
    assert info.value.message == "Error while writing file '%s': No space left on device" % name


# --- names in model files -----------------------------------------------------------------------


def all_names(m):
    return [v.VarName for v in m.getVars()], [c.ConstrName for c in m.getConstrs()]


@pytest.mark.parametrize("suffix", ["lp", "mps", "lp.gz"])
def test_names_from_addvars_and_addconstrs_round_trip(env, here, suffix):
    with rz.Model("names", env=env) as m:
        x = m.addVars(2, 3, name="x")
        y = m.addVars(["a", "b-c", 1.5, -3, "k[0]", "p:q", "(u)", "<=", "1e5"], lb=-1, name="y")
        z = m.addVars([(1, "z"), (2, "w")], ub=5, name="z")
        b = m.addVars(2, vtype="B", name="b")
        m.addConstr(b[1] + x[1, 2] + y[-3] <= 2, name="ind[1,x]")
        m.addConstrs((x[i, j] <= y["a"] + j for i in range(2) for j in range(3)), name="c")
        m.addConstrs((y[k] + b[0] >= -1 for k in y), name="lo")
        m.setObjective(x.sum() - y.sum() - z.sum() + 2 * y["k[0]"], QLX.MINIMIZE)
        m.update()
        assert "x[1,2]" in all_names(m)[0] and "lo[b-c]" in all_names(m)[1]
        m.write("n." + suffix)
        if suffix == "lp":
            text = (here / "n.lp").read_text()
            assert " c[1,2]: x[1,2] - y[a] <= 2\n" in text and " ind[1,x]: x[1,2] + y[-3] + b[1] <= 2\n" in text
        with rz.read("n." + suffix, env=env) as back:
            assert all_names(back) == all_names(m)
            assert model_data(back) == model_data(m)
            back.write("again." + suffix)
        if suffix != "lp.gz":
            assert (here / ("again." + suffix)).read_bytes() == (here / ("n." + suffix)).read_bytes()


@pytest.mark.parametrize("suffix, count, names_back", [
    # LP: a blank, a ']' outside a group, a leading '[', a number before '[',
    # a word of the format, a repeat. Read back, such a name is gone: the
    # variable goes by its default name.
    ("lp", 6, ["x", "y", "C2", "C3", "C4", "C5", "C6", "C7"]),
    ("mps", 2, ["x", "y", "C2", "x]", "[y]", "2[1]", "free", "C7"]),
])
def test_names_a_format_cannot_carry_get_one_warning(prod, env, capsys, suffix, count, names_back):
    def warnings():
        return [s for s in lines(capsys) if s.startswith("Warning")]

    prod.write("clean." + suffix)
    assert warnings() == []
    for nm in ["a b", "x]", "[y]", "2[1]", "free", "x"]:
        prod.addVar(name=nm)
    prod.write("w." + suffix)
    assert warnings() == [
        "Warning: %d names written to 'w.%s' as generated ones (first: variable 'a b' as C2): the %s format "
        "cannot carry them, or an earlier element has the same name" % (count, suffix, suffix.upper())]
    with rz.read("w." + suffix, env=env) as back:
        assert [v.VarName for v in back.getVars()] == names_back


# --- module-level read ------------------------------------------------------------------------


def bounds(v):
    """A variable's bounds as a file states them: a binary's within [0, 1]
    (a binary added with the default upper bound reads back with 1)."""
    if v.VType == QLX.BINARY:
        return max(v.LB, 0.0), min(v.UB, 1.0)
    return v.LB, v.UB


def model_data(m):
    vars_ = m.getVars()
    return {
        "counts": (m.NumVars, m.NumConstrs, m.NumNZs, m.NumIntVars),
        "vars": [(v.VarName, *bounds(v), v.VType, v.Obj) for v in vars_],
        "constrs": [(c.ConstrName, c.Sense, c.RHS) for c in m.getConstrs()],
        "objective": (m.ModelSense, m.ObjCon),
    }


@pytest.mark.parametrize("suffix", ["lp", "mps"])
def test_module_read_round_trip(prod, env, suffix):
    prod.write("prod." + suffix)
    with rz.read("prod." + suffix, env=env) as back:
        assert type(back) is rz.Model and back._uenv is env
        assert back.ModelName == "prod"
        assert model_data(back) == model_data(prod)
        back.optimize()
        prod.optimize()
        assert back.ObjVal == pytest.approx(prod.ObjVal)
        back.write("again." + suffix)
    with rz.read("again.*", env=env) as again:
        assert model_data(again) == model_data(prod)


def test_module_read_failures(here, capsys, env):
    rz.disposeDefaultEnv()
    capsys.readouterr()
    with pytest.raises(QuelixError) as info:
        rz.read("nothing*.mps")
    assert (info.value.errno, info.value.message) == (0, "Unable to read model")
    assert capsys.readouterr().out == "No file matching 'nothing*.mps' found\n"
    assert info.value.__notes__ == ["No file matching 'nothing*.mps' found"]
    assert rz.quelix._getdefaultenv(create=False) is None
    # The reader's reason: printed, kept on the exception as a note, and
    # written to the log file (once: not to the console a second time).
    (here / "bad.lp").write_text("this is not a model\n")
    env.setParam("LogFile", str(here / "run.log"))
    env.setParam("OutputFlag", 1)
    capsys.readouterr()
    with pytest.raises(QuelixError) as info:
        rz.read("bad.lp", env=env)
    assert (info.value.errno, info.value.message) == (0, "Unable to read model")
    reason = "Error reading LP file 'bad.lp': line 1: expected a section (Minimize, Maximize, Subject To, ...)"
    assert capsys.readouterr().out == reason + "\n"
    assert info.value.__notes__ == [reason]
    assert (here / "run.log").read_text().endswith(reason + "\n")
    with pytest.raises(AttributeError):
        rz.read(5)


def test_module_read_into_the_default_environment(prod):
    prod.write("d.lp")
    try:
        with rz.read("d.lp") as m:
            assert m._uenv is rz.quelix._getdefaultenv(create=False)
            assert m.NumVars == 2
    finally:
        rz.disposeDefaultEnv()


# --- the model files: solved, written and read back ---------------------------------------


@pytest.mark.parametrize("name", KNOWN_OPTIMA)
def test_model_files_solve_and_round_trip(env, here, data_dir, name):
    path = str(data_dir / "models" / (name + ".mps"))
    with rz.read(path, env=env) as m:
        m.optimize()
        assert m.Status == QLX.OPTIMAL
        assert m.ObjVal == pytest.approx(KNOWN_OPTIMA[name][0], rel=1e-6, abs=1e-6)
        for suffix in ("lp", "mps"):
            m.write("back." + suffix)
            with rz.read("back." + suffix, env=env) as back:
                assert model_data(back) == model_data(m)
                back.optimize()
                assert back.ObjVal == pytest.approx(m.ObjVal, rel=1e-9, abs=1e-9)


# --- binaries as other solvers read them ------------------------------------------------


@pytest.mark.parametrize("suffix", ["mps", "lp"])
def test_binaries_read_back_by_other_solvers(env, here, suffix):
    # A binary added with the default upper bound (infinity) takes the
    # values 0 and 1; one whose bounds narrow [0, 1] is fixed. The file must
    # say so to every reader: "BV" then "PL" made SCIP read an integer in
    # [0, inf) (optimum 5 instead of 2), and HiGHS ignores a bound after BV.
    # Plain names: neither SCIP nor HiGHS reads names with brackets in LP.
    with rz.Model(env=env) as m:
        b, c, f = (m.addVar(vtype=QLX.BINARY, name=n) for n in "bcf")
        d = m.addVar(vtype=QLX.BINARY, ub=0.0, name="d")
        e = m.addVar(vtype=QLX.BINARY, lb=1.0, ub=4.0, name="e")
        f.LB, f.UB = -3.0, 7.0
        m.addConstr(b + c + d + e + f <= 5, name="cap")
        m.setObjective(b + c + 5 * d - e + f, QLX.MAXIMIZE)
        m.optimize()
        assert m.ObjVal == pytest.approx(2.0)
        m.write("bin." + suffix)
    with rz.read("bin." + suffix, env=env) as back:
        back.optimize()
        assert back.ObjVal == pytest.approx(2.0)
    pyscipopt = pytest.importorskip("pyscipopt")
    s = pyscipopt.Model()
    s.hideOutput()
    s.readProblem("bin." + suffix)
    s.optimize()
    assert s.getObjVal() == pytest.approx(2.0)
    highspy = pytest.importorskip("highspy")
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    assert h.readModel("bin." + suffix) == highspy.HighsStatus.kOk
    h.run()
    assert h.getInfo().objective_function_value == pytest.approx(2.0)


# --- files as other tools write them ------------------------------------------------------

QP_DATA = os.path.join(os.path.dirname(__file__), "data", "qp")

RANGED_MPS = """NAME          RANGED
ROWS
 N  obj
 E  ep
 E  en
 L  le
 G  ge
 L  open
COLUMNS
    x  obj  1  ep  1
    x  en  1  le  1
    x  ge  1  open  1
RHS
    rhs  ep  2  en  5
    rhs  le  7  ge  5
    rhs  open  10
RANGES
    rng  ep  3  en  -3
    rng  le  2  ge  -2
    rng  open  1e30
BOUNDS
 FR bnd  x
ENDATA
"""


def range_data(m):
    """Each constraint with the bounds of its range variable, when it has one."""
    out = {}
    for c in m.getConstrs():
        row = m.getRow(c)
        rg = [(row.getVar(k), row.getCoeff(k)) for k in range(row.size())
              if row.getVar(k).VarName == "Rg" + c.ConstrName]
        out[c.ConstrName] = (c.Sense, c.RHS, (rg[0][0].LB, rg[0][0].UB, rg[0][1]) if rg else None)
    return out


def test_ranged_rows_read_as_add_range_makes_them(env, here):
    # E with R > 0 is [rhs, rhs+R], with R < 0 [rhs+R, rhs]; L is
    # [rhs-|R|, rhs]; G is [rhs, rhs+|R|]; a side at infinity leaves a
    # one-sided row, as addRange does.
    (here / "r.mps").write_text(RANGED_MPS)
    with rz.Model(env=env) as made:
        x = made.addVar(lb=-QLX.INFINITY, obj=1, name="x")
        for name, lo, hi in [("ep", 2, 5), ("en", 2, 5), ("le", 5, 7), ("ge", 5, 7), ("open", -1e30, 10)]:
            made.addRange(x, lo, hi, name)
        made.update()
        want = range_data(made)
    assert want["ge"] == ("=", 0.0, (5.0, 7.0, -1.0))
    assert want["open"] == ("<", 10.0, None)
    with rz.read("r.mps", env=env) as m:
        assert m.NumVars == 5 and range_data(m) == want
        for suffix in ("mps", "lp"):
            # Written and read back, the model is the same, range variables
            # included (no second one appears).
            m.write("back." + suffix)
            with rz.read("back." + suffix, env=env) as back:
                assert model_data(back) == model_data(m) and range_data(back) == want
        m.optimize()
        assert m.ObjVal == pytest.approx(5.0)  # the lower sides of ge and le hold


def test_ranged_lp_row_and_update_mode(env, here):
    (here / "r.lp").write_text("Minimize\n obj: - x\nSubject To\n r: 2 <= x + y <= 4\nEnd\n")
    with rz.read("r.lp", env=env) as m:
        assert [v.VarName for v in m.getVars()] == ["x", "y", "Rgr"]
        assert range_data(m)["r"] == ("=", 0.0, (2.0, 4.0, -1.0))
        m.optimize()
        assert m.ObjVal == pytest.approx(-4.0)
    # Under UpdateMode 0 addRange makes no range variable; neither does a read.
    env.setParam("UpdateMode", 0)
    with rz.read("r.lp", env=env) as m:
        assert m.NumVars == 2
        c = m.getConstrs()[0]
        assert (c.Sense, c.RHS) == ("<", 4.0)
        m.write("back.lp")
    assert " r: 2 <= x + y <= 4" in (here / "back.lp").read_text()


@pytest.mark.parametrize("name, rows, ranged, optimum", [
    ("HS118", 17, 12, 6.6482045e+02),
    ("HS21", 1, 0, -9.9960000e+01),
])
def test_qps_files(env, here, name, rows, ranged, optimum):
    # Fixed-form QPS files of the Maros-Meszaros set, read under their own
    # suffix (lower case too, and compressed) and solved to the published value.
    src = os.path.join(QP_DATA, name + ".QPS")
    data = open(src, "rb").read()
    (here / "p.qps.gz").write_bytes(gzip.compress(data))
    for path in (src, "p.qps.gz"):
        with rz.read(path, env=env) as m:
            assert (m.NumConstrs, m.NumVars - ranged) == (rows, {"HS118": 15, "HS21": 2}[name])
            assert sum(c.Sense == "=" for c in m.getConstrs()) == ranged
            m.optimize()
            assert m.Status == QLX.OPTIMAL
            assert m.ObjVal == pytest.approx(optimum, rel=1e-7)
            m.write("back.qps")
            with rz.read("back.qps", env=env) as back:
                assert model_data(back) == model_data(m)


def fixed_line(*fields):
    """A fixed-form MPS data line: fields in columns 2-3, 5-12, 15-22, 25-36, 40-47, 50-61."""
    line = ""
    for start, text in zip((1, 4, 14, 24, 39, 49), fields):
        line = line.ljust(start) + text
    return line + "\n"


FIXED_MPS = ("NAME          TWO WORDS\nROWS\n" + fixed_line("N", "COST") + fixed_line("L", "LIM 1")
             + fixed_line("G", "LIM 2") + "COLUMNS\n"
             + fixed_line("", "X ONE", "COST", "1.0", "LIM 1", "1.0")
             + fixed_line("", "X ONE", "LIM 2", "1.0")
             + fixed_line("", "Y", "COST", "2.0", "LIM 2", "1.0")
             + "RHS\n" + fixed_line("", "RHS", "LIM 1", "4.0", "LIM 2", "3.0")
             + "RANGES\n" + fixed_line("", "RNG", "LIM 2", "1.0")
             + "BOUNDS\n" + fixed_line("UP", "BND", "X ONE", "2.5") + "ENDATA\n")


def test_fixed_form_mps_with_blanks_in_names(env, here):
    (here / "f.mps").write_text(FIXED_MPS)
    with rz.read("f.mps", env=env) as m:
        assert m.ModelName == "TWO WORDS"
        assert [v.VarName for v in m.getVars()] == ["X ONE", "Y", "RgLIM 2"]
        assert [c.ConstrName for c in m.getConstrs()] == ["LIM 1", "LIM 2"]
        assert m.getVarByName("X ONE").UB == 2.5
        m.optimize()
        assert m.ObjVal == pytest.approx(3.5)  # X ONE = 2.5, Y = 0.5: LIM 2 in [3, 4]
    # A name of more words than a line's split counts is the whole rest of
    # its line all the same.
    long_name = "A NAME OF MORE THAN SEVEN WORDS IN ALL"
    (here / "h.mps").write_text(FIXED_MPS.replace("TWO WORDS", long_name + "   "))
    with rz.read("h.mps", env=env) as m:
        assert m.ModelName == long_name
    # A line that keeps no fixed layout still fails with the free form's reason.
    (here / "g.mps").write_text(FIXED_MPS.replace(fixed_line("", "Y", "COST", "2.0", "LIM 2", "1.0"),
                                                  "    Y  Z  COST  2.0\n"))
    with pytest.raises(QuelixError):
        rz.read("g.mps", env=env)


BOUNDS_MPS = """NAME  B
ROWS
 N  obj
 L  c
COLUMNS
    x  obj  1  c  1
    y  obj  1  c  1
RHS
    rhs  c  10
BOUNDS
{line}
ENDATA
"""
INF = float("inf")


@pytest.mark.parametrize("line, lb, ub, vtype", [
    (" UP bnd x 3", 0, 3, "C"),
    (" UP x 3", 0, 3, "C"),  # no bound set name
    (" UI bnd x 3", 0, 3, "I"),
    (" LO bnd x -2", -2, INF, "C"),
    (" LI bnd x 2", 2, INF, "I"),
    (" FX bnd x 4", 4, 4, "C"),
    (" FR bnd x", -INF, INF, "C"),
    (" FR x", -INF, INF, "C"),
    (" MI bnd x", -INF, INF, "C"),
    (" PL bnd x", 0, INF, "C"),
    (" BV bnd x", 0, 1, "B"),
    (" SC bnd x 5", 0, 5, "S"),
    (" SC bnd x", 0, INF, "S"),
    (" SC x 5", 0, 5, "S"),  # the value optional: "x 5" is a column and its value
    (" SI bnd x 5", 0, 5, "N"),
    (" UI bnd x 3\n SC bnd x 5", 0, 5, "N"),  # an integer column made semi-continuous
])
def test_mps_bound_types(env, here, line, lb, ub, vtype):
    (here / "b.mps").write_text(BOUNDS_MPS.format(line=line))
    with rz.read("b.mps", env=env) as m:
        x = m.getVarByName("x")
        assert (x.LB, x.UB, x.VType) == (lb, ub, vtype)


@pytest.mark.parametrize("line, reason", [
    (" XX bnd x 1", "unknown bound type 'XX'"),
    (" UP bnd", "malformed bound"),
    (" FR a b c d", "malformed bound"),
    (" UP bnd z 1", "bound on unknown column 'z'"),
])
def test_mps_bound_errors(env, here, capsys, line, reason):
    (here / "b.mps").write_text(BOUNDS_MPS.format(line=line))
    with pytest.raises(QuelixError) as info:
        rz.read("b.mps", env=env)
    assert reason in info.value.__notes__[0]


GENCONS_LP = """Minimize
 obj: 0
Subject To
Bounds
 -3 <= x <= 3
General Constraints
{line}
End
"""


def test_lp_general_constraints_read_and_write_back(env, here):
    lines = [" mx: y = MAX ( x , z , 1.5 , -2 )", " ab: z = ABS ( x )", " nm: y = NORM ( x , z ; 2 )",
             " pw: y = POW ( x ; 2.5 ) FuncPieces=7 FuncPieceRatio=0.5", " pl: y = PWL ( x ; 0 0 1 1 2 4 )",
             " po: y = POLY ( x ; 1 0 2 )"]
    (here / "g.lp").write_text(GENCONS_LP.format(line="\n".join(lines)))
    with rz.read("g.lp", env=env) as m:
        assert m.NumGenConstrs == 6
        pw = m.getGenConstrs()[3]
        assert (pw.FuncPieces, pw.FuncPieceRatio) == (7, 0.5)
        m.write("again.lp")
    written = (here / "again.lp").read_text()
    # The constants of a MAX are kept as their largest.
    for line in [" mx: y = MAX ( x , z , 1.5 )"] + lines[1:3] + [" pw: y = POW ( x ; 2.5 ) FuncPieces=7",
                                                              lines[4], lines[5]]:
        assert line in written, line


@pytest.mark.parametrize("line, reason", [
    (" g: y MAX ( x )", "a general constraint reads: r = FUNCTION ( arguments )"),
    (" g: y = FOO ( x )", "unknown function 'FOO'"),
    (" g: y = MAX ( x z )", "expected ','"),
    (" g: y = ABS ( 2 )", "invalid argument"),
    (" g: y = MAX ( x", "missing ')'"),
    (" g: y = NORM ( x ; 2 3 )", "expected one parameter after ';'"),
    (" g: y = ABS ( x ; 2 )", "unexpected parameters"),
    (" g: y = PWL ( x ; 0 0 1 )", "PWL needs at least two (x y) points after ';'"),
    (" g: y = POLY ( x ; )", "POLY needs its coefficients after ';'"),
    (" g: y = EXP ( x , z )", "EXP takes one variable"),
    (" g: y = EXP ( x ) FuncPieces=2.5", "FuncPieces is a whole number"),
    (" g: y = EXP ( x ) FuncPieceFoo=1", "unknown option 'FuncPieceFoo'"),
])
def test_lp_general_constraint_errors(env, here, line, reason):
    (here / "g.lp").write_text(GENCONS_LP.format(line=line))
    with pytest.raises(QuelixError) as info:
        rz.read("g.lp", env=env)
    assert reason in info.value.__notes__[0]
