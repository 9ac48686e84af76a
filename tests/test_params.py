"""Parameters: lookup and information, setting, tuning fixes, reset and
parameter files, the Params facade, the module-level parameter functions and
the parameter help; then parameters and log output through real models, and
the default environment reaching the models of the main script."""

import copy
import logging
import math
import os
import re
import subprocess
import sys
import textwrap

import pytest

import razidezu as rz
from razidezu import Env, ParamClass, QuelixError
from model_helpers import scaled_seconds

LIMITS = ["BarIterLimit", "IterationLimit", "MemLimit", "NodeLimit", "SoftMemLimit",
          "SolutionLimit", "TimeLimit", "WorkLimit", "TuneTimeLimit", "StartNodeLimit"]


@pytest.fixture
def default_env():
    rz.disposeDefaultEnv()
    env = rz.quelix._getdefaultenv()
    env.setParam("OutputFlag", 0)
    yield env
    rz.disposeDefaultEnv()


class FakeModel(rz.Model):
    """A model bound in the main script, with its own parameter environment."""

    def __init__(self, env):
        self.__dict__.update(_cmodel=object(), _env=env)

    def __del__(self):
        pass


@pytest.fixture
def main_model(monkeypatch):
    """The parameter environment of a model that the main script binds to a
    name: a non-owning Env around an environment of its own."""
    owner = Env(params={"OutputFlag": 0})
    model_env = Env(cenv=owner._cenv)
    monkeypatch.setattr(sys.modules["__main__"], "m", FakeModel(model_env), raising=False)
    yield model_env
    owner.dispose()


def value(env, name):
    return env._getParamInfo(name)[2]


# --- lookup and information ------------------------------------------------------


@pytest.mark.parametrize("name, expected", [
    ("TimeLimit", ["TimeLimit"]),
    ("timelimit", ["timelimit"]),  # known to the library as written
    ("timelim*", ["TimeLimit"]),
    ("*Limit", LIMITS),
    ("Heu*", ["Heuristics"]),
    ("?eed", ["Seed"]),
    ("[tx]hreads", ["Threads"]),
    ("nothing*", []),
    (5, []),
    (b"TimeLimit", []),
])
def test_paramlist(env, name, expected):
    assert env._paramlist(name) == expected


def test_paramlist_star_is_every_name_in_library_order(env):
    names = env._paramlist("*")
    assert len(names) == len(set(names)) == 172
    assert names[:3] == ["BarIterLimit", "Cutoff", "IterationLimit"] and names[-1] == "UpdateMode"


@pytest.mark.parametrize("name, expected", [
    ("TimeLimit", ("TimeLimit", float, math.inf, 0.0, math.inf, math.inf, 0)),
    ("timeLIMIT", ("timeLIMIT", float, math.inf, 0.0, math.inf, math.inf, 0)),
    ("Cutoff", ("Cutoff", float, math.inf, -math.inf, math.inf, math.inf, 0)),
    ("UpdateMode", ("UpdateMode", int, 1, 0, 1, 1, 0)),
    ("NodefileDir", ("NodefileDir", str, ".", "", "", ".", 0)),
    ("ServerPassword", ("ServerPassword", str, "", "", "", "", 0x20)),
    (b"Seed", (b"Seed", int, 0, 0, 2000000000, 0, 0)),
    ("NoSuchParam", None),
    ("Time*", None),
])
def test_getparaminfo(env, name, expected):
    info = env._getParamInfo(name)
    assert info == expected
    if info:
        assert all(type(a) is type(b) for a, b in zip(info, expected))


@pytest.mark.parametrize("length", [0, 511, 512, 5000])
def test_long_string_values_are_read_whole(env, length):
    text = ("é" * length)[:length] if length < 600 else "x" * length
    env.setParam("UserName", text)
    assert value(env, "UserName") == text


# --- setting --------------------------------------------------------------------


@pytest.mark.parametrize("name, given, stored", [
    ("CSPriority", 2.9, 2), ("CSPriority", -2.9, -2), ("CSPriority", True, 1),
    ("MIPGap", 1, 1.0), ("TimeLimit", math.inf, math.inf), ("TimeLimit", 1e300, math.inf),
    ("UserName", "zé ✓", "zé ✓"), ("UserName", b"raw", "raw"),
])
def test_setparam_converts_by_type(env, name, given, stored):
    env.setParam(name, given)
    got = value(env, name)
    assert got == stored and type(got) is type(stored)


@pytest.mark.parametrize("word", ["DEFAULT", "default", "Default"])
def test_default_word_restores_the_default(env, word):
    for name, changed in [("TimeLimit", 10), ("Threads", 3), ("NodefileDir", "/tmp")]:
        env.setParam(name, changed)
        env.setParam(name, word)
        info = env._getParamInfo(name)
        assert info[2] == info[5]
    assert repr(env) == "<razidezu.Env, Parameter changes: OutputFlag=0>"


@pytest.mark.parametrize("name, given, error", [
    ("Threads", "x", TypeError), ("Threads", None, TypeError), ("Threads", 2**31, OverflowError),
    ("MIPGap", "0.5", TypeError), ("UserName", 5, AttributeError),
])
def test_setparam_refuses_wrong_kinds_before_the_library(env, name, given, error):
    before = repr(env)
    with pytest.raises(error):
        env.setParam(name, given)
    assert repr(env) == before


def test_library_refusal_carries_code_and_text(env):
    with pytest.raises(QuelixError) as info:
        env.setParam("Threads", -1)
    assert info.value.errno == 10008 and "Threads" in info.value.message
    assert info.value.message == vars(rz)["__geterrormsg"](env)


def test_names_that_do_not_resolve_only_log(loud_env, capsys):
    assert loud_env.setParam("*Limit", 5) is None
    assert loud_env.setParam("TimeLimt", 5) is None
    assert capsys.readouterr().out == (
        f"Matching parameters: {LIMITS!r}\n"
        "No parameters matching 'TimeLimt' found\n")
    assert repr(loud_env) == "<razidezu.Env, No parameter changes>"
    loud_env.setParam("timelim*", 100)
    assert value(loud_env, "TimeLimit") == 100.0


def test_marked_names_bypass_the_lookup(env):
    with pytest.raises(QuelixError) as info:
        env.setParam("MyVEXO_PAR_X", 1)
    assert (info.value.errno, info.value.message) == (0, "Unknown parameter MyVEXO_PAR_X")
    with pytest.raises(AttributeError):
        env.setParam(5, 1)


def test_setone_reports_unknown_types(env):
    assert env._Env__setone(("Threads", bool, 0, 0, 0, 0, 0), 1) is False
    assert env._Env__setone(("Threads", int, 0, 0, 0, 0, 0), 3) is True
    assert value(env, "Threads") == 3


# --- tuning fixes, reset, files ---------------------------------------------------


def test_fixtuneparam(loud_env, capsys):
    assert loud_env.fixTuneParam("timelim*") is None
    loud_env.fixTuneParam("*Cuts")
    assert capsys.readouterr().out.startswith("Matching parameters: ['BQPCuts', 'Cuts',")
    with pytest.raises(QuelixError, match="^Unknown parameter A_VEXO_PAR_$"):
        loud_env.fixTuneParam("A_VEXO_PAR_")


@pytest.mark.parametrize("method, args", [
    ("setParam", ("Threads", 1)), ("fixTuneParam", ("Threads",)), ("resetParams", ()),
])
def test_disposed_env_is_refused(method, args):
    env = Env(params={"OutputFlag": 0})
    env.dispose()
    with pytest.raises(QuelixError) as info:
        getattr(env, method)(*args)
    assert (info.value.errno, info.value.message) == (-1, "Invalid Environment")


def test_reset_of_an_ordinary_env(loud_env, capsys, main_model):
    loud_env.setParam("Threads", 2)
    main_model.setParam("Threads", 3)
    loud_env.resetParams()
    assert capsys.readouterr().out == "Reset all parameters\n"
    assert value(loud_env, "Threads") == 0 and value(main_model, "Threads") == 3


def test_param_file_round_trip(env, tmp_path):
    path = str(tmp_path / "p.prm")
    env.setParam("TimeLimit", 12.5)
    env.setParam("NodefileDir", "some dir")
    env.setParam("CSAPISecret", "s3cret")
    env.writeParams(path)
    written = open(path).read()
    assert "TimeLimit" in written and "s3cret" not in written and "Threads" not in written
    other = Env(params={"OutputFlag": 0})
    other.readParams(path)
    assert (value(other, "TimeLimit"), value(other, "NodefileDir")) == (12.5, "some dir")
    other.dispose()


def test_param_file_lines_and_failures(loud_env, tmp_path, capsys):
    path = tmp_path / "p.prm"
    path.write_text("# comment\nThreads 2\n")
    loud_env.readParams(str(path))
    loud_env.writeParams(str(tmp_path / "out.prm"))
    assert capsys.readouterr().out == (f"Read parameters from file {path}\n"
                                       f"Wrote non-default parameter settings to file {tmp_path / 'out.prm'}\n")
    with pytest.raises(QuelixError) as info:
        loud_env.readParams(str(tmp_path / "missing.prm"))
    assert info.value.errno == 10012
    path.write_text("Threads -7\n")
    with pytest.raises(QuelixError) as info:
        loud_env.readParams(str(path))
    assert info.value.errno == 10008
    assert value(loud_env, "Threads") == 2
    path.write_text("Threads 3\n")
    with pytest.raises(TypeError):  # bytes reach the library, then the log line fails
        loud_env.readParams(bytes(path))
    assert value(loud_env, "Threads") == 3
    assert capsys.readouterr().out == ""


def test_param_files_on_a_disposed_env():
    env = Env(params={"OutputFlag": 0})
    env.dispose()
    with pytest.raises(QuelixError) as info:
        env.writeParams("never.prm")
    assert info.value.message == "Failed to create environment"


# --- the default environment and the main script's models -------------------------


def test_default_env_changes_reach_main_models(default_env, main_model, tmp_path):
    rz.setParam("Threads", 5)
    assert value(default_env, "Threads") == 5 and value(main_model, "Threads") == 5
    rz.fixTuneParam("Threads")
    rz.resetParams()
    assert value(default_env, "Threads") == 0 and value(main_model, "Threads") == 0
    path = tmp_path / "p.prm"
    path.write_text("Threads 4\n")
    rz.readParams(str(path))  # the default environment only
    assert value(default_env, "Threads") == 4 and value(main_model, "Threads") == 0
    rz.writeParams(str(tmp_path / "out.prm"))
    assert re.search(r"^Threads\s+4$", (tmp_path / "out.prm").read_text(), re.M)


def test_changes_of_other_envs_stay_there(env, default_env, main_model):
    env.setParam("Threads", 6)
    assert value(main_model, "Threads") == 0 and value(default_env, "Threads") == 0


def test_reset_of_the_default_env_writes_two_lines(default_env, capsys):
    default_env.setParam("OutputFlag", 1)
    rz.resetParams()
    assert capsys.readouterr().out == ("Reset all parameters\n"
                                       "Reset all parameters to their default values\n")


def test_module_functions_create_the_default_env():
    rz.disposeDefaultEnv()
    assert rz.getParamInfo("TimeLimit") == ("TimeLimit", float, math.inf, 0.0, math.inf, math.inf)
    assert rz.quelix._getdefaultenv(create=False) is not None
    with pytest.raises(TypeError, match="Unknown parameter 'Nope'"):
        rz.getParamInfo("Nope")
    for single in (rz.getParamInfo, rz.fixTuneParam, rz.readParams, rz.writeParams):
        with pytest.raises(TypeError):
            single(**{"paramname": "x"})
    rz.disposeDefaultEnv()


# --- the Params facade ---------------------------------------------------------------


def test_facade_reads_and_sets(env):
    p = ParamClass(env)
    assert vars(p) == {"_ParamClass__env": env}
    assert repr(p) == "<razidezu.ParamClass: Parameter changes: OutputFlag=0>"
    assert p.TimeLimit == math.inf and p.timelimit == math.inf
    p.TimeLimit = 10
    p.ServerPassword = "s3cret"
    assert repr(p) == ("<razidezu.ParamClass: Parameter changes: TimeLimit=10.0, "
                       "ServerPassword=(user-defined), OutputFlag=0>")
    p.TimeLimit = "default"
    p.OutputFlag = "DEFAULT"
    p.ServerPassword = "default"
    assert repr(p) == "<razidezu.ParamClass: No parameter changes>"
    assert "TimeLimit" not in vars(p)


def test_facade_names_that_are_no_parameters(env):
    p = ParamClass(env)
    with pytest.raises(AttributeError, match=r"^No parameter named 'Nope'$"):
        p.Nope
    assert not hasattr(p, "_hidden")
    p.Nope = 1  # only logged
    p._mine = 7
    assert p._mine == 7 and vars(p)["_mine"] == 7
    with pytest.raises(IndexError):
        setattr(p, "", 1)


def test_facade_dir(env):
    names = dir(ParamClass(env))
    assert names == sorted(set(names))
    assert set(env._paramlist("*")) <= set(names)
    assert {"_getChangeList", "_ParamClass__env", "__repr__"} <= set(names)


def test_facade_without_env_field_does_not_recurse(env):
    bare = object.__new__(ParamClass)
    with pytest.raises(AttributeError, match="_ParamClass__env"):
        bare.TimeLimit
    clone = copy.copy(ParamClass(env))
    assert clone.TimeLimit == math.inf


def test_facade_of_a_disposed_env():
    e = Env(params={"OutputFlag": 0})
    p = ParamClass(e)
    e.dispose()
    with pytest.raises(AttributeError, match="No parameter named 'TimeLimit'"):
        p.TimeLimit
    with pytest.raises(QuelixError, match="Invalid Environment"):
        p.TimeLimit = 1


# --- parameter help ------------------------------------------------------------------

NODELIMIT_HELP = """
  PARAMETER NAME:
    NodeLimit

  TYPE:
    Double

  PURPOSE:
    Terminate after the specified number of nodes have been explored in a
    branch-and-cut search.

  VALUES:
    Minimum : 0
    Maximum : 1e100
    Default : 1e100
  
"""

UPDATEMODE_HELP = """
  PARAMETER NAME:
    UpdateMode

  TYPE:
    Integer

  PURPOSE:
    Specifies the way how to update a model. Value 1 is default and allows adding both
    new variables and new constraints before calling update, while value 0 doesn't
    allow. In most cases, value 0 and value 1 will have the same behavior for updating
    a model.

  VALUES:
    Minimum : 0
    Maximum : 1
    Default : 1
  
"""


@pytest.fixture
def helped(default_env, capsys):
    def run(name):
        rz.paramHelp(name)
        return capsys.readouterr().out
    return run


@pytest.mark.parametrize("name, text", [("NodeLimit", NODELIMIT_HELP),
                                        ("UpdateMode", UPDATEMODE_HELP)])
def test_paramhelp_texts_in_full(helped, name, text):
    assert helped(name) == text


def test_paramhelp_patterns_and_class_help(helped):
    assert helped("Heu*").startswith("\n  PARAMETER NAME:\n    Heuristics\n")
    cuts = [n for n in rz.quelix._getdefaultenv()._paramlist("*") if n.endswith("Cuts")]
    assert helped("*Cuts") == f"Matching parameters: {cuts!r}\n"
    assert helped(None) == rz.ParamConstClass.__doc__ + "\n"


@pytest.mark.parametrize("name", ["JobID", "CloudHost", "nodelimit", "NoSuchThing", "X*Y"])
def test_paramhelp_without_a_row(default_env, name):
    with pytest.raises(QuelixError) as info:
        rz.paramHelp(name)
    assert (info.value.errno, info.value.message) == (0, "No help found for parameter " + name)


def test_paramhelp_refuses_non_text(default_env):
    with pytest.raises(TypeError):
        rz.paramHelp(5)


def _number(text):
    return {"Infinity": math.inf, "-Infinity": -math.inf}.get(text) or float(text)


def test_every_help_row_agrees_with_the_library(helped, default_env):
    """The help table's rows name their parameter, its type and the
    library's range and default; only the five remote-service names that
    have no help row are left out."""
    kinds = {int: "Integer", float: "Double", str: "String"}
    without = []
    for name in default_env._paramlist("*"):
        try:
            text = helped(name)
        except QuelixError:
            without.append(name)
            continue
        info = default_env._getParamInfo(name)
        assert text.startswith(f"\n  PARAMETER NAME:\n    {name}\n\n  TYPE:\n    {kinds[info[1]]}\n\n"
                               "  PURPOSE:\n    ")
        assert text.endswith("\n  \n")
        values = dict(re.findall(r"\n    (Minimum|Maximum|Default) : (.*)", text))
        if info[1] is str:
            assert values == {"Default": f'"{info[5]}"'}
        else:
            inf = lambda x: math.inf if x >= 1e100 else -math.inf if x <= -1e100 else x
            got = tuple(inf(_number(values[k])) for k in ("Minimum", "Maximum", "Default"))
            assert got == (info[3], info[4], info[5]), name
        has_notes = "\n  NOTES:\n" in text
        assert has_notes == (name == "OBBT" or name.endswith("Cuts") or
                             name in ("CutAggPasses", "CutPasses", "GomoryPasses", "NetworkAlg"))
    assert sorted(without) == sorted(["DistributedMIPJobs", "CloudAccessID", "CloudSecretKey",
                                      "CloudHost", "JobID"])


# paramHelp's TYPE and VALUES sections are made from the library's parameter table
# when the help is printed: the exact text of the number forms that are easy to get
# wrong (infinities, tiny tolerances, the switch between exponent and positional
# form, large integers, string defaults).


def _type_and_values(text):
    return text[text.index("  TYPE:"):text.index("  PURPOSE:")], text[text.index("  VALUES:"):]


@pytest.mark.parametrize("name, kind, values", [
    ("BestObjStop", "Double", ("-1e100", "1e100", "-1e100")),
    ("BarConvTol", "Double", ("0", "1", "1e-8")),
    ("MarkowitzTol", "Double", ("1e-4", "0.999", "0.0078125")),
    ("PerturbValue", "Double", ("0", "1e100", "2e-4")),
    ("FuncPieceError", "Double", ("1e-6", "1e6", "0.001")),
    ("PreSOS1BigM", "Double", ("-1", "1e10", "-1")),
    ("SolutionLimit", "Integer", ("1", "2000000000", "2000000000")),
    ("StartNodeLimit", "Integer", ("-3", "2000000000", "-1")),
    ("NodefileDir", "String", ('"."',)),
    ("ResultFile", "String", ('""',)),
])
def test_type_and_values_texts(helped, name, kind, values):
    if kind == "String":
        lines = f"    Default : {values[0]}\n"
    else:
        lines = "".join(f"    {label} : {v}\n" for label, v in zip(("Minimum", "Maximum", "Default"), values))
    assert _type_and_values(helped(name)) == (f"  TYPE:\n    {kind}\n\n", f"  VALUES:\n{lines}  \n")


def test_values_show_the_default_not_the_current_value(helped):
    before = {name: helped(name) for name in ("MarkowitzTol", "SolutionLimit", "NodefileDir")}
    env = rz.quelix._getdefaultenv()
    env.setParam("MarkowitzTol", 0.5)
    env.setParam("SolutionLimit", 7)
    env.setParam("NodefileDir", "elsewhere")
    assert {name: helped(name) for name in before} == before


def test_default_env_changes_reach_real_models(default_env, env, monkeypatch):
    model = rz.Model(env=env)
    monkeypatch.setattr(sys.modules["__main__"], "m", model, raising=False)
    rz.setParam("Threads", 5)
    assert model.Params.Threads == 5 and env._getParamInfo("Threads")[2] == 0
    rz.resetParams()
    assert model.Params.Threads == 0
    model.dispose()
    with pytest.raises(QuelixError, match="^Model has already been freed$"):
        model.Params.TimeLimit


# --- through real models ---------------------------------------------------------------


def test_params_facade_reads_and_writes_the_models_own_environment(env, model):
    assert model.Params.TimeLimit == float("inf") and model.params is model.Params
    model.Params.TimeLimit = 5
    model.setParam("timelim", 6)  # no such name and no pattern: only a log line
    assert model.Params.TimeLimit == 5.0
    model.setParam("timeLim*", 7)  # a pattern with one match
    assert model.Params.TimeLimit == 7.0 and model.Params.timelimit == 7.0
    assert model.getParamInfo("TimeLimit")[:3] == ("TimeLimit", float, 7.0)
    assert env._getParamInfo("TimeLimit")[2] == float("inf")  # the user env is untouched
    assert "TimeLimit=7" in repr(model)
    model.setParam("TimeLimit", "Default")
    assert model.Params.TimeLimit == float("inf")
    model.Params.Threads = 2
    model.resetParams()
    assert model.Params.Threads == 0 and model.Params.OutputFlag == 1
    assert repr(model).endswith("No parameter changes>")
    with pytest.raises(AttributeError, match="^'razidezu.Model' object has no attribute 'Params'$"):
        model.Params = 3


@pytest.mark.parametrize("param, value, status", [
    ("TimeLimit", 0, rz.QLX.TIME_LIMIT),
    ("NodeLimit", 0, rz.QLX.NODE_LIMIT),
])
def test_model_parameters_act_on_the_solve(model, param, value, status):
    n = 40
    xs = model.addVars(n, vtype="B", obj=[-((7 * i) % 47 + 3) for i in range(n)])
    for k in range(8):
        model.addConstr(rz.quicksum(((i * (k + 3)) % 29 + 1) * xs[i] for i in range(n)) <= 100)
    model.setParam(param, value)
    model.optimize()
    assert model.Status == status
    model.resetParams()
    model.Params.OutputFlag = 0
    model.optimize()
    assert model.Status == rz.QLX.OPTIMAL


def test_a_copy_keeps_the_parameters_and_owns_them(model):
    model.Params.TimeLimit = 9
    cp = model.copy()
    try:
        assert cp.Params.TimeLimit == 9.0
        cp.Params.TimeLimit = 3
        assert model.Params.TimeLimit == 9.0
    finally:
        cp.dispose()


def test_parameter_files_round_trip(env, tmp_path):
    path = str(tmp_path / "p.prm")
    with rz.Model(env=env) as m:
        m.Params.TimeLimit = 12.5
        m.Params.MIPGap = 0.25
        m.Params.Threads = 3
        m._env.writeParams(path)
    text = open(path).read()
    assert "TimeLimit" in text and "MIPGap" in text
    with rz.Env(params={"OutputFlag": 0}) as e2:
        e2.readParams(path)
        with rz.Model(env=e2) as m2:
            assert (m2.Params.TimeLimit, m2.Params.MIPGap, m2.Params.Threads) == (12.5, 0.25, 3)


def test_log_lines_of_a_solve_reach_stdout_and_logging_in_order(model, monkeypatch):
    events = []

    class Out:
        def write(self, s):
            events.append(("out", s))

        def flush(self):
            pass

    class Handler(logging.Handler):
        def emit(self, record):
            events.append(("log", record.levelno, record.getMessage()))

    logger = logging.getLogger("razidezu")
    handler = Handler()
    logger.addHandler(handler)
    old_level = logger.level
    logger.setLevel(logging.INFO)
    try:
        x = model.addVar(obj=-1, ub=2)
        model.addConstr(x <= 1)
        model.Params.OutputFlag = 1
        monkeypatch.setattr(sys, "stdout", Out())
        model.optimize()
        model.message("done ✓")
        monkeypatch.undo()
    finally:
        logger.removeHandler(handler)
        logger.setLevel(old_level)
    outs = [e[1] for e in events if e[0] == "out"]
    logs = [e[2] for e in events if e[0] == "log"]
    assert len(outs) > 2 and outs[-1] == "done ✓\n"
    assert logs == [o[:-1] if o.endswith("\n") else o for o in outs]
    assert all(e[1] == logging.INFO for e in events if e[0] == "log")
    assert [e[0] for e in events] == ["out", "log"] * len(outs)
    model.Params.OutputFlag = 0
    events.clear()
    model.optimize()
    assert model.ObjVal == -1.0 and events == []


def run_main(body, tmp_path):
    script = tmp_path / "main.py"
    script.write_text(textwrap.dedent(body))
    proc = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                          cwd=str(tmp_path), timeout=scaled_seconds(120), env=dict(os.environ))
    assert proc.returncode == 0, proc.stderr
    return proc.stdout


def test_default_environment_reaches_the_models_of_the_main_script(tmp_path):
    out = run_main("""
        import atexit
        # registered before the module's own hook, so it runs after it
        atexit.register(lambda: print("atexit", m._cmodel is None, mine._cmodel is None,
                                      hidden[0]._cmodel is None))
        import razidezu as rz
        rz.setParam("OutputFlag", 0)
        m = rz.Model()
        alias = m
        hidden = [rz.Model()]
        own = rz.Env(params={"OutputFlag": 0})
        mine = rz.Model(env=own)
        rz.setParam("TimeLimit", 10)
        print("set", m.Params.TimeLimit, hidden[0].Params.TimeLimit, mine.Params.TimeLimit)
        rz.writeParams("d.prm")
        rz.resetParams()
        print("reset", m.Params.TimeLimit, m.Params.OutputFlag, hidden[0].Params.TimeLimit)
        rz.setParam("OutputFlag", 0)
        rz.readParams("d.prm")
        print("read", m.Params.TimeLimit, rz.quelix._getdefaultenv()._getParamInfo("TimeLimit")[2])
        print("listed", [name for name, _ in rz.quelix._getmodels()])
        x = m.addVar(obj=-1, ub=3)
        m.optimize()
        print("solved", m.ObjVal)
    """, tmp_path)
    lines = [ln for ln in out.splitlines() if ln.split(" ")[0] in
             ("set", "reset", "read", "listed", "solved", "atexit")]
    assert lines == [
        "set 10.0 inf 10.0",
        "reset inf 1 inf",
        "read inf 10.0",
        "listed ['alias', 'm', 'mine']",
        "solved -3.0",
        "atexit True True False",
    ]


@pytest.mark.parametrize("explicit", [False, True])
def test_freeing_line_of_the_default_environment(tmp_path, explicit):
    out = run_main(f"""
        import razidezu as rz
        m = rz.Model()
        x = m.addVar(obj=-1, ub=3)
        m.Params.OutputFlag = 0
        m.optimize()
        if {explicit}:
            rz.disposeDefaultEnv()
        print("end", m.ObjVal)
    """, tmp_path)
    lines = out.splitlines()
    assert "end -3.0" in lines
    assert ("Freeing default Quelix environment" in lines) is explicit


def test_models_without_an_env_count_on_the_default_environment(tmp_path):
    out = run_main("""
        import razidezu as rz
        rz.setParam("OutputFlag", 0)
        a, b = rz.Model(), rz.Model()
        d = rz.quelix._getdefaultenv()
        print(d._modcnt)
        a.dispose(); b.dispose()
        print(d._modcnt)
        rz.disposeDefaultEnv()
        print(rz.quelix._getdefaultenv(create=False))
    """, tmp_path)
    assert out.splitlines()[-3:] == ["2", "0", "None"]


def test_params_facade_listing_and_unknown_names(model):
    names = dir(model.Params)
    assert names == sorted(set(names)) and {"TimeLimit", "OutputFlag", "UpdateMode"} <= set(names)
    with pytest.raises(AttributeError, match="No parameter named 'NoSuchParam'"):
        model.Params.NoSuchParam
    model.Params.NoSuchParam = 3  # only a log line
    model.Params._mine = 1
    assert model.Params._mine == 1
    assert repr(model.Params) == "<razidezu.ParamClass: Parameter changes: OutputFlag=0>"


def test_a_failing_log_writer_does_not_stop_the_solve(model, monkeypatch):
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", seen.append)

    class Broken:
        def write(self, s):
            raise RuntimeError("boom")

        def flush(self):
            pass

    x = model.addVar(obj=-1, ub=2)
    model.Params.OutputFlag = 1
    monkeypatch.setattr(sys, "stdout", Broken())
    model.optimize()
    monkeypatch.undo()
    assert model.ObjVal == -2.0 and x.X == 2.0
    assert seen and all(str(u.exc_value) == "boom" for u in seen)


def test_unset_and_disposed_models_of_the_main_script_are_skipped(tmp_path):
    out = run_main("""
        import razidezu as rz
        rz.setParam("OutputFlag", 0)
        gone = rz.Model()
        gone.dispose()
        bare = rz.Model.__new__(rz.Model)  # its constructor never ran

        class Mine(rz.Model):
            pass

        live = Mine()
        rz.setParam("TimeLimit", 3)
        print("set", live.Params.TimeLimit)
        print("listed", [name for name, _ in rz.quelix._getmodels()])
    """, tmp_path)
    assert out.splitlines()[-2:] == ["set 3.0", "listed ['live']"]


def test_model_parameter_files_through_write_and_read(env, model, tmp_path):
    path = str(tmp_path / "m.prm")
    model.Params.TimeLimit = 12.5
    model.Params.Threads = 3
    model.write(path)
    with rz.Model(env=env) as other:
        other.read(path)
        assert (other.Params.TimeLimit, other.Params.Threads) == (12.5, 3)
        assert env._getParamInfo("TimeLimit")[2] == float("inf")
        bad = tmp_path / "bad.prm"
        bad.write_text("NoSuchParam 3\n")
        with pytest.raises(rz.QuelixError) as ei:
            other.read(str(bad))
        assert ei.value.errno != 0 and "NoSuchParam" in str(ei.value)
        assert other.Params.TimeLimit == 12.5
