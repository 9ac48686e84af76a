"""Environments: creation forms, disposal, printed form, messages, the log
entry point, the text conversions, the default environment and the shell
functions of the module."""

import ctypes
import logging
import re
import subprocess
import sys
import textwrap
import threading

import pytest

import razidezu as rz
from razidezu import Env, QuelixError
from model_helpers import LIB, envptr, scaled_seconds

stringtobytes = vars(rz)["__stringtobytes"]
bytestostring = vars(rz)["__bytestostring"]


def library_log(env, raw):
    """Hands one raw log line to the library, which calls the log entry
    point. ctypes releases the interpreter lock around the call, so the entry
    point has to take it itself."""
    LIB.QLXmsg(envptr(env), ctypes.c_char_p(raw))


@pytest.fixture
def no_default_env():
    """No default environment before and after the test."""
    rz.disposeDefaultEnv()
    yield
    rz.disposeDefaultEnv()


class FakeModel(rz.Model):
    """Stands for a model bound in the main script: holds a library handle
    and a parameter environment, and counts its closings."""

    _typename = "Model"

    def __init__(self, env):
        self.__dict__.update(_cmodel=object(), _env=env, closed=0)

    def close(self):
        self.__dict__["closed"] += 1

    def __del__(self):
        pass

    def __repr__(self):
        return "<FakeModel>"


# --- text conversion ---------------------------------------------------------


class Text(str):
    def encode(self, encoding):
        return b"sub:" + str.encode(self, encoding)


@pytest.mark.parametrize("value, expected", [
    ("", b""), ("abc", b"abc"), ("zé✓", "zé✓".encode()), (Text("x"), b"sub:x"),
])
def test_stringtobytes_encodes_text(value, expected):
    assert stringtobytes(value) == expected


@pytest.mark.parametrize("value", [b"", b"\xff\x00", type("B", (bytes,), {})(b"q")])
def test_bytes_pass_through_as_the_same_object(value):
    assert stringtobytes(value) is value


@pytest.mark.parametrize("value, error", [
    (None, AttributeError), (5, AttributeError), (bytearray(b"x"), AttributeError),
    ("\ud800", UnicodeEncodeError),
])
def test_stringtobytes_refusals(value, error):
    with pytest.raises(error):
        stringtobytes(value)


def test_bytestostring():
    assert bytestostring(b"") == "" and bytestostring("zé✓".encode()) == "zé✓"
    for same in ("text", None, 5):
        assert bytestostring(same) is same
    with pytest.raises(UnicodeDecodeError):
        bytestostring(b"\xff")


# --- creation and disposal -----------------------------------------------------


def test_started_env_fields_and_printed_form(env):
    assert {k: getattr(env, k) for k in ("_default", "_user", "_modcnt", "_empty")} == \
        {"_default": False, "_user": True, "_modcnt": 0, "_empty": False}
    assert type(env._cenv).__name__ == "PyCapsule"
    assert list(vars(env)) == ["_default", "_cenv", "_user", "_modcnt", "_empty"]
    assert repr(Env()) == str(Env()) == "<razidezu.Env, No parameter changes>"


def test_empty_env_applies_params_and_starts_later():
    env = Env(empty=True, params={"OutputFlag": 0, "timelimit": 5})
    assert env._empty is True
    assert repr(env) == "<razidezu.Env, Parameter changes: TimeLimit=5.0, OutputFlag=0>"
    assert env.start() is env and env._empty is False
    env.dispose()


def test_non_owning_env_makes_no_call_and_keeps_its_handle(env):
    other = Env(cenv=env._cenv, empty=True, logfilename=5, params=5)
    assert other._cenv is env._cenv and other._user is False and other._empty is False
    other.dispose()
    other.close()
    assert other._cenv is env._cenv
    other.setParam("Threads", 2)  # still reaches the owner's environment
    assert env._getParamInfo("Threads")[2] == 2


def test_dispose_twice_then_closed_form():
    env = Env(params={"OutputFlag": 0})
    assert env.dispose() is None and env.dispose() is None
    assert env._cenv is None
    assert repr(env) == "<razidezu.Env, invalid or closed state>"
    with pytest.raises(QuelixError) as info:
        env.setParam("Threads", 1)
    assert (info.value.errno, info.value.message) == (-1, "Invalid Environment")


def test_with_block_disposes_and_lets_the_exception_through():
    with pytest.raises(KeyError):
        with Env(params={"OutputFlag": 0}) as env:
            assert isinstance(env, Env)
            raise KeyError("inside")
    assert env._cenv is None
    assert Env(params={"OutputFlag": 0}).__exit__(None, None, None) is False


def test_finaliser_frees_and_never_raises(monkeypatch):
    reported = []
    monkeypatch.setattr(sys, "unraisablehook", reported.append)
    env = Env(params={"OutputFlag": 0})
    handle = env._cenv
    del env
    bare = object.__new__(Env)  # never initialised: nothing to free
    del bare
    assert reported == []
    # The library answers the freed handle as unknown, without a crash.
    assert Env(cenv=handle)._getParamInfo("Threads") is None


@pytest.mark.parametrize("kwargs, error, text", [
    ({"params": {"Threads": -5}}, QuelixError, "Threads"),
    ({"params": {"Nope_VEXO_PAR_": 1}}, QuelixError, "Unknown parameter Nope_VEXO_PAR_"),
    ({"params": [("Threads", 1)]}, AttributeError, "items"),
    ({"params": {"Threads": "x"}}, TypeError, "integer is required"),
    ({"logfilename": 5}, AttributeError, "encode"),
    ({"logfilename": "bad\0name"}, ValueError, "embedded null byte"),
])
def test_construction_failures(kwargs, error, text):
    with pytest.raises(error, match=text):
        Env(**kwargs)


def _set_logfile_through(how, path, tmp_path):
    """Names `path` as the log file the way `how` says; returns the
    environment whose LogFile it concerns."""
    if how == "Env":
        return Env(str(path), params={"OutputFlag": 0})
    env = Env(str(tmp_path / "first.log"))
    if how == "setParam":
        env.setParam("LogFile", str(path))
    elif how == "model":
        with rz.Model(env=env) as m:
            m.setParam("LogFile", str(path))
    else:
        prm = tmp_path / "settings.prm"
        prm.write_text(f"Threads 2\nLogFile {path}\n")
        env.readParams(str(prm))
    return env


@pytest.mark.parametrize("how", ["Env", "setParam", "model", "readParams"])
@pytest.mark.parametrize("bad", ["no/such/dir/x.log", "."], ids=["missing_directory", "directory"])
def test_a_log_file_that_cannot_be_opened_is_refused(tmp_path, how, bad):
    path = tmp_path / bad
    with pytest.raises(QuelixError, match=re.escape(f"Unable to open log file '{path}'")) as info:
        _set_logfile_through(how, path, tmp_path)
    assert info.value.errno == 10013


@pytest.mark.parametrize("how", ["setParam", "readParams"])
def test_a_refused_log_file_leaves_the_old_one_in_use(tmp_path, how):
    env = Env(str(tmp_path / "first.log"), params={"OutputFlag": 1, "LogToConsole": 0})
    with pytest.raises(QuelixError):
        if how == "setParam":
            env.setParam("LogFile", str(tmp_path / "no" / "x.log"))
        else:
            (tmp_path / "bad.prm").write_text("Threads 3\nLogFile %s\n" % (tmp_path / "no" / "x.log"))
            env.readParams(str(tmp_path / "bad.prm"))
    assert env._getParamInfo("LogFile")[2] == str(tmp_path / "first.log")
    assert env._getParamInfo("Threads")[2] == 0  # the file applies all or nothing
    env._message("still here")
    assert "still here" in (tmp_path / "first.log").read_text()


def test_a_named_log_file_is_made_at_once(tmp_path):
    path = tmp_path / "made.log"
    env = Env(str(path), params={"OutputFlag": 0})
    assert path.exists() and path.read_text() == ""
    env.dispose()


def test_failed_construction_keeps_the_partly_made_env(monkeypatch):
    made = []

    class Kept(Env):
        def __init__(self, *args, **kwargs):
            made.append(self)
            super().__init__(*args, **kwargs)

    monkeypatch.setattr(rz.QLX, "VERSION_MAJOR", 9)  # read from QLX at each construction
    with pytest.raises(QuelixError) as info:
        Kept()
    assert info.value.errno == 10003 and "9.0.0" in info.value.message
    env = made[0]
    assert type(env._cenv).__name__ == "PyCapsule" and env._empty is True
    assert (env._user, env._default) == (True, False)
    env.dispose()
    assert env._cenv is None


def test_params_items_must_be_pairs():
    class Items:
        def __init__(self, items):
            self._items = items

        def items(self):
            return self._items

    with pytest.raises(ValueError, match=r"^not enough values to unpack \(expected 2, got 1\)$"):
        Env(params=Items([("Threads",)]))
    with pytest.raises(ValueError, match=r"^too many values to unpack \(expected 2\)$"):
        Env(params=Items([("Threads", 1, 2)]))
    with pytest.raises(TypeError, match="cannot unpack non-iterable int object"):
        Env(params=Items([5]))


def test_start_failures_leave_empty_as_documented():
    # A connection parameter makes the library refuse to start.
    with pytest.raises(QuelixError) as info:
        Env(params={"OutputFlag": 0, "ComputeServer": "host"})
    assert info.value.errno == 10022 and "ComputeServer" in info.value.message
    env = Env(empty=True, params={"OutputFlag": 0, "ComputeServer": "host"})
    with pytest.raises(QuelixError):
        env.start()
    assert env._empty is True
    env.dispose()


# --- printed form, messages, statistics ------------------------------------------


def test_printed_form_lists_changes_in_library_order_and_hides_secrets(env):
    env.setParam("ServerPassword", "s3cret")
    env.setParam("Threads", 4)
    env.setParam("MIPGap", 0.5)
    text = repr(env)
    assert text == ("<razidezu.Env, Parameter changes: MIPGap=0.5, ServerPassword=(user-defined), "
                    "OutputFlag=0, Threads=4>")
    assert "s3cret" not in text


def test_message_on_a_started_env_goes_through_the_log(loud_env, capsys, caplog):
    caplog.set_level(logging.INFO, logger="razidezu")
    loud_env._message("hello ✓")
    assert capsys.readouterr().out == "hello ✓\n"
    assert [(r.name, r.levelno, r.getMessage()) for r in caplog.records] == \
        [("razidezu", logging.INFO, "hello ✓")]
    with pytest.raises(TypeError):
        loud_env._message(5)


def test_message_on_an_unstarted_env_prints_only_with_output_on(capsys):
    env = Env(empty=True)
    env._message(["any", "value"])
    env.setParam("OutputFlag", 0)
    env._message("hidden")
    assert capsys.readouterr().out == "['any', 'value']\n"
    env.dispose()


def test_comm_stats(env):
    stats = env._getCommStats()
    assert list(stats) == ["recvtime", "recvbytes", "recvmsgs", "sendtime", "sendbytes", "sendmsgs"]
    assert all(type(v) is float for v in stats.values())


# --- the log entry point -----------------------------------------------------------


@pytest.mark.parametrize("raw, written, logged", [
    (b"line\n", "line\n", "line"),
    (b"two\n\n", "two\n\n", "two\n"),
    (b"bare", "bare", "bare"),
    (b"", "", ""),
    ("zé\n".encode(), "zé\n", "zé"),
])
def test_log_line_reaches_stdout_then_logger(loud_env, capsys, caplog, raw, written, logged):
    caplog.set_level(logging.INFO, logger="razidezu")
    library_log(loud_env, raw)
    assert capsys.readouterr().out == written
    assert [r.getMessage() for r in caplog.records] == [logged]


def test_log_line_from_another_thread(loud_env, capsys, caplog):
    caplog.set_level(logging.INFO, logger="razidezu")
    t = threading.Thread(target=library_log, args=(loud_env, b"from a thread\n"))
    t.start()
    t.join()
    assert capsys.readouterr().out == "from a thread\n"
    assert [r.getMessage() for r in caplog.records] == ["from a thread"]


def test_log_failures_are_reported_not_raised(loud_env, capsys, monkeypatch):
    reported = []
    monkeypatch.setattr(sys, "unraisablehook", reported.append)
    library_log(loud_env, b"\xff bad\n")

    class BrokenOut:
        def write(self, text):
            raise OSError("cannot write")

    monkeypatch.setattr(sys, "stdout", BrokenOut())
    loud_env._message("lost")
    monkeypatch.undo()
    assert [type(r.exc_value) for r in reported] == [UnicodeDecodeError, OSError]
    assert all(r.object == "razidezu.logcallbackstub" for r in reported)
    captured = capsys.readouterr()
    assert captured.out == ""
    assert "UnicodeDecodeError" in captured.err and "OSError: cannot write" in captured.err


def test_stdout_is_looked_up_for_every_line(loud_env, monkeypatch):
    import io
    buffers = [io.StringIO(), io.StringIO()]
    for buffer, text in zip(buffers, ["first", "second"]):
        monkeypatch.setattr(sys, "stdout", buffer)
        loud_env._message(text)
    assert [b.getvalue() for b in buffers] == ["first\n", "second\n"]


# --- the default environment -----------------------------------------------------


def test_default_env_made_on_demand_and_replaced_after_disposal(no_default_env, capsys):
    assert rz.quelix._getdefaultenv(create=False) is None
    env = rz.quelix._getdefaultenv()
    assert env is rz.quelix._getdefaultenv() and env._default is True
    assert env._getParamInfo("LogFile")[2] == ""
    rz.disposeDefaultEnv()
    assert capsys.readouterr().out == "Freeing default Quelix environment\n"
    assert env._cenv is None and rz.quelix._defaultenv is None
    assert rz.quelix._getdefaultenv() is not env
    rz.disposeDefaultEnv()
    rz.disposeDefaultEnv()  # none left: nothing written
    assert capsys.readouterr().out == "Freeing default Quelix environment\n"


def test_empty_default_flag_needs_a_started_construction():
    env = Env(empty=True, isDefault=True, params={"OutputFlag": 0})
    env.start()
    assert env._default is False
    env.dispose()


def run_script(body):
    script = textwrap.dedent(body)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          timeout=scaled_seconds(120))
    assert done.returncode == 0 and done.stderr == "", done.stderr
    return done.stdout


def test_exit_closes_main_models_and_frees_default_env_silently():
    out = run_script("""
        import atexit, razidezu as rz
        class FakeModel(rz.Model):
            _typename = "Model"
            def __init__(self, env):
                self.__dict__.update(_cmodel=object(), _env=env)
            def close(self):
                print("closing", self is m1)
            def __del__(self):
                pass
        env = rz.quelix._getdefaultenv()
        m1 = FakeModel(env)
        m2 = m1
        atexit.register(lambda: print("user hook first"))
        print("end of script")
    """)
    assert out == "end of script\nuser hook first\nclosing True\nclosing True\n"


def test_exit_closes_real_main_models_first():
    out = run_script("""
        import razidezu as rz
        class Traced(rz.Model):
            def close(self):
                if self._cmodel is not None:  # finalisation closes it once more
                    print("closing a live model")
                super().close()
        m = Traced()
        print("end of script")
    """)
    assert out == "end of script\nclosing a live model\n"


def test_exit_without_default_env_closes_no_model():
    out = run_script("""
        import razidezu as rz
        class FakeModel(rz.Model):
            def __init__(self):
                self.__dict__.update(_cmodel=object())
            def close(self):
                print("closed")
            def __del__(self):
                pass
        m = FakeModel()
    """)
    assert out == ""


def test_envs_left_to_interpreter_shutdown_are_freed_quietly():
    out = run_script("""
        import razidezu as rz
        class Holder:
            pass
        holder = Holder()
        holder.env = rz.Env()          # finalised while the module is torn down
        holder.self_ref = holder
        unstarted = rz.Env(empty=True)
        rz.setParam("OutputFlag", 1)   # makes the default environment
    """)
    assert out == ""


def test_interactive_default_env_logs_to_file(tmp_path):
    out = run_script(f"""
        import os, razidezu as rz
        os.chdir({str(tmp_path)!r})
        rz.quelix.interactive()
        env = rz.quelix._getdefaultenv()
        print(env._getParamInfo("LogFile")[2])
        rz.resetParams()
        print(env._getParamInfo("LogFile")[2])
    """)
    assert out.splitlines() == ["quelix.log", "Reset all parameters",
                                "Reset all parameters to their default values", "quelix.log"]
    assert "Reset all parameters" in (tmp_path / "quelix.log").read_text()


def test_getmodels_lists_live_main_models_by_name(monkeypatch, env):
    main = sys.modules["__main__"]
    live, dead = FakeModel(env), FakeModel(env)
    dead.__dict__["_cmodel"] = None
    for name, value in [("zz_b", live), ("zz_a", live), ("zz_dead", dead)]:
        monkeypatch.setattr(main, name, value, raising=False)
    found = [(n, m) for n, m in rz.quelix._getmodels() if n.startswith("zz_")]
    assert found == [("zz_a", live), ("zz_b", live)]


def test_models_listing(monkeypatch, env, capsys):
    rz.models()
    assert capsys.readouterr().out == "No models currently loaded\n"
    monkeypatch.setattr(sys.modules["__main__"], "m", FakeModel(env), raising=False)
    rz.models()
    assert capsys.readouterr().out == "Currently loaded models:\nm : <FakeModel>\n"


# --- shell functions -------------------------------------------------------------


def test_help(capsys):
    rz.help()
    out = capsys.readouterr().out
    assert out.startswith("\n  Quelix shell.  Available top-level commands are:\n")
    assert out.endswith("    help(QLX.param) : Quelix parameters\n  \n")
    # The argument's own doc string; a text is not looked up as a name.
    for argument, doc in [(rz.setParam, rz.setParam.__doc__), (1, int.__doc__),
                          ("setParam", str.__doc__), (lambda: 0, None)]:
        rz.help(argument=argument)
        assert capsys.readouterr().out == f"{doc}\n"


def test_system_runs_the_command_unchanged(capfd):
    assert rz.system("echo 'a  b' && exit 3") is None
    assert capfd.readouterr().out == "a  b\n"
    with pytest.raises(TypeError):
        rz.system(command="true")


def test_exit_hook_frees_the_default_env_even_when_a_model_fails_to_close():
    out = run_script("""
        import razidezu as rz
        class Failing(rz.Model):
            def __init__(self):
                self.__dict__.update(_cmodel=object())
            def close(self):
                raise RuntimeError("cannot close")
            def __del__(self):
                pass
        env = rz.quelix._getdefaultenv()
        m = Failing()
        try:
            rz.quelix._cleanup()
        except RuntimeError as e:
            print("raised:", e)
        print(env._cenv is None, rz.quelix._defaultenv is env)
    """)
    assert out == "raised: cannot close\nTrue True\n"
