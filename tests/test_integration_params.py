"""Parameters and log output through real models, and the default
environment reaching the models of the main script."""
import logging
import os
import subprocess
import sys
import textwrap

import pytest

import razidezu as rz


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
                          cwd=str(tmp_path), timeout=120, env=dict(os.environ))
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
