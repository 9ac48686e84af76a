"""Parameters: lookup and information, setting, tuning fixes, reset and
parameter files, the Params facade, the module-level parameter functions and
the parameter help."""

import copy
import math
import re
import sys

import pytest

import razidezu as rz
from razidezu import Env, ParamClass, QuelixError

LIMITS = ["BarIterLimit", "IterationLimit", "MemLimit", "NodeLimit", "SoftMemLimit",
          "SolutionLimit", "TimeLimit", "WorkLimit", "TuneTimeLimit", "StartNodeLimit"]


@pytest.fixture
def env():
    e = Env(params={"OutputFlag": 0})
    yield e
    e.dispose()


@pytest.fixture
def loud_env():
    """An environment whose log lines reach standard output."""
    e = Env()
    yield e
    e.dispose()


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


def test_default_env_changes_reach_real_models(default_env, env, monkeypatch):
    model = rz.Model(env=env)
    monkeypatch.setattr(sys.modules["__main__"], "m", model, raising=False)
    rz.setParam("Threads", 5)
    assert model.Params.Threads == 5 and env._getParamInfo("Threads")[2] == 0
    rz.resetParams()
    assert model.Params.Threads == 0
    model.dispose()
    with pytest.raises(AttributeError, match="No parameter named 'TimeLimit'"):
        model.Params.TimeLimit
