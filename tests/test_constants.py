"""The constant namespaces of QLX, their write guards, the callback wrapper's
constructor, the guarded imports and the module-state class `quelix` with
its exit hook."""

import builtins
import collections.abc
import itertools
import operator
import subprocess
import sys
import textwrap

import pytest

import razidezu as rz
from razidezu import QLX
from model_helpers import scaled_seconds

GUARDED = [
    ("Attr", "attribute", "X"),
    ("Param", "parameter", "Threads"),
    ("Status", "status", "OPTIMAL"),
]


def _constants(cls):
    return {k: v for k, v in vars(cls).items() if not k.startswith("_") and not callable(v)}


# --------------------------------------------------------------------------
# values

def test_name_namespaces_hold_their_own_names():
    for ns, count in ((QLX.Attr, 179), (QLX.Param, 172)):
        consts = _constants(type(ns))
        assert len(consts) == count
        assert all(type(v) is str and v == k for k, v in consts.items())
        assert all(getattr(ns, k) == k for k in consts)
    # spot checks of names that are easy to mistype
    assert (QLX.attr.IISConstrForce, QLX.Attr.NumVars, QLX.Param.UpdateMode) == \
        ("IISConstrForce", "NumVars", "UpdateMode")
    shared = set(_constants(rz.AttrConstClass)) & set(_constants(rz.ParamConstClass))
    assert shared == {"MIPGap", "FuncPieceError", "FuncPieceLength", "FuncPieceRatio", "FuncPieces"}


@pytest.mark.parametrize("ns,name", [(QLX.Attr, "numVars"), (QLX.Param, "threads"),
                                     (QLX.Attr, "NoSuchAttr"), (QLX.Error, "SECURITY")])
def test_names_are_matched_exactly(ns, name):
    with pytest.raises(AttributeError):
        getattr(ns, name)


def test_callback_codes_follow_their_where_code():
    codes = _constants(rz.CallbackClass)
    assert len(codes) == 64 and all(type(v) is int for v in codes.values())
    where = {"PRE": "PRESOLVE", "SPX": "SIMPLEX", "MIP": "MIP", "MIPSOL": "MIPSOL",
             "MIPNODE": "MIPNODE", "MSG": "MESSAGE", "BARRIER": "BARRIER",
             "MULTIOBJ": "MULTIOBJ", "IIS": "IIS"}
    names = list(codes)
    assert names[:10] == ["POLLING", "PRESOLVE", "SIMPLEX", "MIP", "MIPSOL", "MIPNODE",
                          "MESSAGE", "BARRIER", "MULTIOBJ", "IIS"]
    assert [codes[n] for n in names[:10]] == list(range(10))
    for name in names[10:]:
        if name in ("RUNTIME", "WORK"):
            continue
        assert codes[name] // 1000 == codes[where[name.rsplit("_", 1)[0]]], name
    # groups that start at the multiple of 1000 itself, and those one above it
    assert (codes["PRE_COLDEL"], codes["SPX_ITRCNT"], codes["MIP_OBJBST"]) == (1000, 2000, 3000)
    assert (codes["MIPSOL_SOL"], codes["BARRIER_ITRCNT"], codes["IIS_CONSTRMIN"]) == (4001, 7001, 9001)
    assert (codes["MSG_STRING"], codes["RUNTIME"], codes["WORK"]) == (6001, 6002, 6003)
    assert (codes["MIPNODE_BRVAR"], codes["PRE_COECHG"], codes["IIS_BOUNDGUESS"]) == (5007, 1004, 9006)
    # definition order: presolve, simplex, barrier, MIP, ..., ascending within a group
    groups = [n.rsplit("_", 1)[0] if n not in ("RUNTIME", "WORK") else "MSG" for n in names[10:]]
    assert list(dict.fromkeys(groups)) == ["PRE", "SPX", "BARRIER", "MIP", "MIPSOL", "MIPNODE",
                                           "MSG", "MULTIOBJ", "IIS"]
    assert all(codes[a] < codes[b] for a, b in zip(names[10:], names[11:])
               if codes[a] // 1000 == codes[b] // 1000)


def test_status_and_error_namespaces_match_the_direct_constants():
    status = _constants(rz.StatusConstClass)
    assert list(status.values()) == list(range(1, 18))
    assert all(getattr(QLX, k) == v and getattr(QLX.Status, k) == v for k, v in status.items())

    errors = _constants(rz.ErrorConstClass)
    direct = {k[len("ERROR_"):]: v for k, v in _constants(QLX).items() if k.startswith("ERROR_")}
    assert list(direct) == list(errors)[:29] + ["SECURITY"] + list(errors)[29:]
    assert {k: v for k, v in direct.items() if k != "SECURITY"} == errors
    assert (direct["SECURITY"], errors["TUNE_MODEL_TYPES"], errors["NOT_IN_MODEL"],
            errors["INTERNAL"]) == (10032, 10031, 20001, 20003)
    assert (QLX.Error.NUMERIC, QLX.Status.NUMERIC) == (10014, 12)


# (name, value) of every direct constant, in definition order; the type counts.
QLX_DIRECT = [
    ("LOADED", 1), ("OPTIMAL", 2), ("INFEASIBLE", 3), ("INF_OR_UNBD", 4), ("UNBOUNDED", 5),
    ("CUTOFF", 6), ("ITERATION_LIMIT", 7), ("NODE_LIMIT", 8), ("TIME_LIMIT", 9),
    ("SOLUTION_LIMIT", 10), ("INTERRUPTED", 11), ("NUMERIC", 12), ("SUBOPTIMAL", 13),
    ("INPROGRESS", 14), ("USER_OBJ_LIMIT", 15), ("WORK_LIMIT", 16), ("MEM_LIMIT", 17),
    ("BATCH_CREATED", 1), ("BATCH_SUBMITTED", 2), ("BATCH_ABORTED", 3), ("BATCH_FAILED", 4),
    ("BATCH_COMPLETED", 5),
    ("VERSION_MAJOR", 10), ("VERSION_MINOR", 0), ("VERSION_TECHNICAL", 0),
    ("BASIC", 0), ("NONBASIC_LOWER", -1), ("NONBASIC_UPPER", -2), ("SUPERBASIC", -3),
    ("LESS_EQUAL", "<"), ("GREATER_EQUAL", ">"), ("EQUAL", "="),
    ("CONTINUOUS", "C"), ("BINARY", "B"), ("INTEGER", "I"), ("SEMICONT", "S"), ("SEMIINT", "N"),
    ("MINIMIZE", 1), ("MAXIMIZE", -1), ("SOS_TYPE1", 1), ("SOS_TYPE2", 2),
] + [(f"GENCONSTR_{n}", i) for i, n in enumerate(
    "MAX MIN ABS AND OR NORM INDICATOR PWL POLY EXP EXPA LOG LOGA POW SIN COS TAN LOGISTIC".split())
] + [
    ("INFINITY", 1e100), ("UNDEFINED", 1e101), ("MAXINT", 2000000000), ("MAX_NAMELEN", 255),
    ("MAX_STRLEN", 512), ("MAX_TAGLEN", 10240), ("MAX_CONCURRENT", 64), ("DEFAULT_CS_PORT", 61000),
] + [(f"ERROR_{n}", v) for n, v in [
    ("OUT_OF_MEMORY", 10001), ("NULL_ARGUMENT", 10002), ("INVALID_ARGUMENT", 10003),
    ("UNKNOWN_ATTRIBUTE", 10004), ("DATA_NOT_AVAILABLE", 10005), ("INDEX_OUT_OF_RANGE", 10006),
    ("UNKNOWN_PARAMETER", 10007), ("VALUE_OUT_OF_RANGE", 10008), ("CALLBACK", 10011),
    ("FILE_READ", 10012), ("FILE_WRITE", 10013), ("NUMERIC", 10014),
    ("IIS_NOT_INFEASIBLE", 10015), ("NOT_FOR_MIP", 10016), ("OPTIMIZATION_IN_PROGRESS", 10017),
    ("DUPLICATES", 10018), ("NODEFILE", 10019), ("Q_NOT_PSD", 10020),
    ("QCP_EQUALITY_CONSTRAINT", 10021), ("NETWORK", 10022), ("JOB_REJECTED", 10023),
    ("NOT_SUPPORTED", 10024), ("EXCEED_2B_NONZEROS", 10025), ("INVALID_PIECEWISE_OBJ", 10026),
    ("UPDATEMODE_CHANGE", 10027), ("CLOUD", 10028), ("MODEL_MODIFICATION", 10029),
    ("CSWORKER", 10030), ("TUNE_MODEL_TYPES", 10031), ("SECURITY", 10032),
    ("NOT_IN_MODEL", 20001), ("FAILED_TO_CREATE_MODEL", 20002), ("INTERNAL", 20003)]
] + [
    ("CUTS_AUTO", -1), ("CUTS_OFF", 0), ("CUTS_CONSERVATIVE", 1), ("CUTS_AGGRESSIVE", 2),
    ("CUTS_VERYAGGRESSIVE", 3),
    ("METHOD_NONE", -1), ("METHOD_AUTO", -1), ("METHOD_PRIMAL", 0), ("METHOD_DUAL", 1),
    ("METHOD_BARRIER", 2), ("METHOD_CONCURRENT", 3), ("METHOD_DETERMINISTIC_CONCURRENT", 4),
    ("METHOD_DETERMINISTIC_CONCURRENT_SIMPLEX", 5),
    ("FEASRELAX_LINEAR", 0), ("FEASRELAX_QUADRATIC", 1), ("FEASRELAX_CARDINALITY", 2),
    ("PHASE_MIP_NOREL", 0), ("PHASE_MIP_SEARCH", 1), ("PHASE_MIP_IMPROVE", 2),
]


def test_qlx_direct_constants():
    assert len(QLX_DIRECT) == 119
    actual = [(k, v) for k, v in vars(QLX).items() if k.isupper()]
    assert actual == QLX_DIRECT
    assert [type(v) for _, v in actual] == [type(v) for _, v in QLX_DIRECT]


def test_qlx_namespaces_come_first_and_pair_up():
    keys = [k for k in vars(QLX) if not k.startswith("__")]
    assert keys[:10] == ["attr", "Attr", "param", "Param", "callback", "Callback",
                         "error", "Error", "status", "Status"]
    for low in ("attr", "param", "callback", "error", "status"):
        assert getattr(QLX, low) is getattr(QLX, low.capitalize())
    assert [type(getattr(QLX, k)) for k in keys[:10:2]] == [
        rz.AttrConstClass, rz.ParamConstClass, rz.CallbackClass, rz.ErrorConstClass,
        rz.StatusConstClass]


def test_qlx_itself_accepts_assignment(monkeypatch):
    monkeypatch.setattr(QLX, "OPTIMAL", 99)
    assert QLX.OPTIMAL == 99 and QLX.Status.OPTIMAL == 2


# --------------------------------------------------------------------------
# write guards

@pytest.mark.parametrize("ns,word,name", GUARDED)
@pytest.mark.parametrize("target", ["existing", "NotAConstant"])
def test_guard_refuses_and_keeps_the_value(ns, word, name, target):
    inst = getattr(QLX, ns)
    attr = name if target == "existing" else target
    before = vars(type(inst)).get(attr)
    with pytest.raises(rz.QuelixError) as ei:
        setattr(inst, attr, 1)
    assert ei.value.errno == 0
    assert ei.value.message == str(ei.value) == f"Modifying Quelix {word} constant not allowed"
    assert vars(inst) == {} and vars(type(inst)).get(attr) == before
    with pytest.raises(AttributeError):
        delattr(inst, attr)
    assert vars(type(inst)).get(attr) == before


@pytest.mark.parametrize("ns,word,name", GUARDED)
def test_guard_looks_up_the_exception_class_when_raising(ns, word, name, module_ns,
                                                         monkeypatch):
    inst = getattr(QLX, ns)

    class Replacement(Exception):
        def __init__(self, errno, argument):
            self.args = (errno, argument)

    module_ns["QuelixError"] = Replacement
    with pytest.raises(Replacement) as ei:
        setattr(inst, name, 1)
    assert ei.value.args == (0, f"Modifying Quelix {word} constant not allowed")

    # unbound in the module: the builtins are tried next, then NameError
    del module_ns["QuelixError"]
    with pytest.raises(NameError, match="name 'QuelixError' is not defined"):
        setattr(inst, name, 1)
    monkeypatch.setattr(builtins, "QuelixError", Replacement, raising=False)
    with pytest.raises(Replacement):
        setattr(inst, name, 1)


@pytest.mark.parametrize("ns,word,name", GUARDED)
def test_guard_called_directly_checks_its_arguments(ns, word, name):
    guard = type(getattr(QLX, ns)).__setattr__
    with pytest.raises(TypeError):
        guard(getattr(QLX, ns), name)
    with pytest.raises(rz.QuelixError):
        guard(None, None, None)


def test_guards_cover_instances_only(monkeypatch):
    # assignment on the class objects themselves is ordinary
    monkeypatch.setattr(rz.StatusConstClass, "OPTIMAL", 7)
    assert QLX.Status.OPTIMAL == 7


def test_callback_namespace_assignment_hides_per_instance():
    inst = rz.CallbackClass(None, None)
    inst.MIPNODE = 7
    assert (inst.MIPNODE, rz.CallbackClass.MIPNODE, QLX.Callback.MIPNODE) == (7, 5, 5)


# --------------------------------------------------------------------------
# CallbackClass constructor

def test_callback_namespace_instance_holds_no_model_data():
    assert vars(QLX.Callback) == {"_CallbackClass__cbfunc": None}


def test_callback_wrapper_reads_numvars_of_a_model(module_ns):
    calls = []

    class FakeModel:
        def getAttr(self, name):
            calls.append(name)
            return 3

    class Sub(FakeModel):
        pass

    module_ns["Model"] = FakeModel

    def fn(model, where):
        pass

    cb = rz.CallbackClass(Sub(), fn)
    assert vars(cb) == {"_CallbackClass__cbfunc": fn, "_n": 3} and calls == ["NumVars"]
    cb = rz.CallbackClass(function=fn, model=object())
    assert vars(cb) == {"_CallbackClass__cbfunc": fn}
    assert calls == ["NumVars"]


def test_callback_wrapper_errors(module_ns):
    with pytest.raises(TypeError):
        rz.CallbackClass(None)
    with pytest.raises(TypeError):
        rz.CallbackClass(None, None, None)

    class Failing:
        def getAttr(self, name):
            raise KeyError(name)

    module_ns["Model"] = Failing
    with pytest.raises(KeyError):
        rz.CallbackClass(Failing(), None)
    del module_ns["Model"]
    with pytest.raises(NameError, match="name 'Model' is not defined"):
        rz.CallbackClass(None, None)


# --------------------------------------------------------------------------
# guarded and plain imports of the collection and module-state units

def test_imported_names():
    assert rz.izip is zip
    assert rz.Iterable is collections.abc.Iterable
    assert rz.operator is operator and rz.itertools is itertools
    import atexit, fnmatch, glob, inspect, logging
    assert (rz.fnmatch, rz.glob, rz.inspect, rz.sys, rz.logging, rz.atexit) == \
        (fnmatch, glob, inspect, sys, logging, atexit)
    assert rz.__dict__["__modelmap"] == {}


# --------------------------------------------------------------------------
# quelix: library queries, default environment disposal, exit hook

def test_library_queries():
    version = rz.quelix.version()
    assert version == (QLX.VERSION_MAJOR, QLX.VERSION_MINOR, QLX.VERSION_TECHNICAL)
    assert all(type(v) is int for v in version)
    assert type(rz.quelix.platform()) is str and rz.quelix.platform() != ""
    assert rz.quelix._iscontainer() in (0, 1)
    with pytest.raises(TypeError):
        rz.quelix.version(1)


# Taken when the file is collected, before any test has run in this process
# (a test elsewhere that builds a model without an environment makes the
# default one, and the tests need not run in file order).
_STATE_AFTER_IMPORT = (rz.quelix._defaultenv, rz.quelix._exiting, rz.quelix._quelix__interactive)


def test_initial_state():
    assert _STATE_AFTER_IMPORT == (None, False, False)


class FakeEnv:
    def __init__(self, fail=False):
        self.closed = 0
        self.fail = fail

    def close(self):
        self.closed += 1
        if self.fail:
            raise RuntimeError("close failed")


def test_dispose_default_env(monkeypatch):
    assert rz.quelix.disposeDefaultEnv() is None   # nothing to do

    env = FakeEnv()
    monkeypatch.setattr(rz.quelix, "_defaultenv", env)
    assert rz.quelix.disposeDefaultEnv() is None
    assert env.closed == 1 and rz.quelix._defaultenv is None
    rz.quelix.disposeDefaultEnv()
    assert env.closed == 1

    failing = FakeEnv(fail=True)
    monkeypatch.setattr(rz.quelix, "_defaultenv", failing)
    with pytest.raises(RuntimeError, match="close failed"):
        rz.quelix.disposeDefaultEnv()
    assert rz.quelix._defaultenv is failing   # forgotten only after close() returned


def test_cleanup_marks_exiting_then_disposes(monkeypatch):
    seen = []

    class Env(FakeEnv):
        def close(self):
            seen.append(rz.quelix._exiting)

    monkeypatch.setattr(rz.quelix, "_exiting", False)
    monkeypatch.setattr(rz.quelix, "_defaultenv", Env())
    assert rz.quelix._cleanup() is None
    assert seen == [True] and rz.quelix._defaultenv is None
    with pytest.raises(TypeError):
        rz.quelix._cleanup(1)
    # Called while the interpreter goes on, the hook keeps other threads'
    # library calls running: only an exit parks them (BATCH.md).
    import threading
    done = []

    def solve():
        with rz.Env(params={"OutputFlag": 0}) as e, rz.Model(env=e) as m:
            m.addVar(ub=1, obj=-1)
            m.optimize()
            done.append(m.Status)

    t = threading.Thread(target=solve, daemon=True)
    t.start()
    t.join(scaled_seconds(60))
    assert done == [rz.QLX.OPTIMAL]


def test_exit_hook_runs_after_hooks_registered_later(tmp_path):
    script = """
        import atexit, sys, logging
        def registered_before():
            print("before-import hook", sys.modules["razidezu"].quelix._exiting)
        atexit.register(registered_before)
        n = atexit._ncallbacks()
        import razidezu
        print("registered", atexit._ncallbacks() - n)
        del sys.modules["razidezu"]
        import razidezu
        print("after re-import", atexit._ncallbacks() - n)
        atexit.register(lambda: print("after-import hook", razidezu.quelix._exiting))
    """
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(script)],
                          capture_output=True, text=True, timeout=scaled_seconds(120), cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.splitlines() == ["registered 1", "after re-import 1",
                                        "after-import hook False", "before-import hook True"]


_IMPORT_CASES = {
    # itertools.izip is taken when the host has one
    "izip_from_itertools": """
        import itertools
        def izip(*a):
            return zip(*a)
        itertools.izip = izip
        import razidezu
        assert razidezu.izip is izip
    """,
    # Iterable has no fallback: its absence fails the import
    "iterable_missing": """
        import sys, fnmatch, glob, inspect, logging, atexit, operator, numbers, dis, re
        import collections.abc
        del collections.abc.Iterable
        try:
            import razidezu
        except ImportError as e:
            assert str(e) == "cannot import name Iterable", str(e)
            assert "razidezu" not in sys.modules
        else:
            raise SystemExit("imported without collections.abc.Iterable")
    """,
}


@pytest.mark.parametrize("name", list(_IMPORT_CASES))
def test_guarded_imports(name, tmp_path):
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(_IMPORT_CASES[name])],
                          capture_output=True, text=True, timeout=scaled_seconds(120), cwd=tmp_path)
    assert proc.returncode == 0, proc.stdout + proc.stderr
