"""Declared interface of razidezu: class bodies, module functions, namespace
and import-level behaviour, walked from the data in declarations_table."""

import ast
import builtins
import collections.abc
import inspect
import io
import json
import subprocess
import sys
import textwrap

import pytest

import razidezu as rz
from declarations_table import (
    ATTR_NAMES,
    CLASSES,
    MODULE_FUNCTIONS,
    NAMESPACE_ORDER,
    PARAM_NAMES,
    PROPERTY_ACCESSORS,
    PUBLIC_NAMES,
    QLX_NAMESPACES,
    STD_MODULES,
)
from model_helpers import capsule_destructor, capsule_name, capsule_pointer, editable_install, scaled_seconds

# Names that type() puts into every class namespace by itself.
_TYPE_ADDED = {"__module__", "__qualname__", "__doc__", "__dict__", "__weakref__"}
# Attributes that the import machinery gives every module.
_HOST_MODULE_ATTRS = {"__name__", "__doc__", "__package__", "__loader__",
                      "__spec__", "__file__"}
_BASES = {"object": object, "Exception": Exception, "dict": dict, "list": list}


# --------------------------------------------------------------------------
# helpers

def _cls(path):
    obj = rz
    for part in path.split("."):
        obj = vars(obj)[part] if isinstance(obj, type) else getattr(obj, part)
    return obj


def _unmangle(stored, clsname):
    prefix = "_" + clsname.lstrip("_") + "__"
    if stored.startswith(prefix) and not stored.endswith("__"):
        return stored[len(prefix) - 2:]
    return stored


def _dummy(sig):
    """A plain function with the given signature text, for its defaults."""
    ns = {}
    exec(f"def f{sig}: pass", ns)
    return ns["f"]


def _doc_ok(doc, want):
    if want is None:
        return True
    if want:
        return isinstance(doc, str) and doc.strip() != ""
    return doc is None


class _Problems:
    """Collects every mismatch of one declaration instead of stopping at the first."""

    def __init__(self):
        self.items = []

    def check(self, label, fn):
        try:
            ok = fn()
        except Exception as e:  # a missing attribute is a mismatch too
            self.items.append(f"{label}: raised {type(e).__name__}: {e}")
            return
        if ok is not True:
            self.items.append(f"{label}: {ok if isinstance(ok, str) else 'no'}")

    def equal(self, label, actual_fn, expected):
        def cmp():
            actual = actual_fn()
            return True if actual == expected else f"{actual!r} != {expected!r}"
        self.check(label, cmp)

    def done(self):
        assert not self.items, "\n".join(self.items)


def _own_names(cls):
    return [k for k, v in vars(cls).items()
            if k not in _TYPE_ADDED and not (k == "__hash__" and v is None)]


def _check_function(p, f, cls, name, qualname, sig, doc):
    p.check("not a built-in", lambda: type(f).__name__ != "builtin_function_or_method")
    p.check("binds as a method", lambda: hasattr(type(f), "__get__"))

    def binds():
        sentinel = object()
        bound = f.__get__(sentinel, cls)
        return bound.__self__ is sentinel and bound.__func__ is f
    p.check("binding keeps instance and function", binds)
    p.equal("__name__", lambda: f.__name__, name)
    p.equal("__qualname__", lambda: f.__qualname__, qualname)
    p.equal("__module__", lambda: f.__module__, "razidezu")
    p.equal("signature", lambda: str(inspect.signature(f)), sig)
    dummy = _dummy(sig)
    p.equal("__defaults__", lambda: f.__defaults__, dummy.__defaults__)
    p.equal("__kwdefaults__", lambda: f.__kwdefaults__, dummy.__kwdefaults__)
    p.check(f"doc present={doc}", lambda: _doc_ok(f.__doc__, doc) or repr(f.__doc__))


# --------------------------------------------------------------------------
# the table itself

def test_table_signatures_are_canonical():
    bad = [(c.path, m.name, m.sig) for c in CLASSES for m in c.members
           if m.kind not in ("value", "class")
           and str(inspect.signature(_dummy(m.sig))) != m.sig]
    bad += [(f.name, f.sig) for f in MODULE_FUNCTIONS
            if f.sig != "None" and str(inspect.signature(_dummy(f.sig))) != f.sig]
    assert bad == []


def test_table_sizes():
    sizes = {c.path: len(c.members) for c in CLASSES}
    assert (sizes["MVar"], sizes["MLinExpr"], sizes["MQuadExpr"]) == (46, 98, 74)
    assert (sizes["MConstr"], sizes["MQConstr"], sizes["Column"]) == (19, 19, 10)
    assert (sizes["Model"], sizes["Batch"], sizes["Constr"], sizes["SOS"]) == (152, 17, 14, 11)
    assert (len(ATTR_NAMES), len(set(ATTR_NAMES))) == (179, 179)
    assert (len(PARAM_NAMES), len(set(PARAM_NAMES))) == (172, 172)
    assert (sizes["CallbackClass"], sizes["ErrorConstClass"], sizes["StatusConstClass"]) == (67, 32, 18)
    assert sizes["QLX"] == 10 + 119
    assert len(PUBLIC_NAMES) == 75


# --------------------------------------------------------------------------
# class objects

@pytest.mark.parametrize("decl", CLASSES, ids=[c.path for c in CLASSES])
def test_class_statement(decl):
    p = _Problems()
    cls = _cls(decl.path)
    stored = decl.path.rsplit(".", 1)[-1]
    outer = decl.path.split(".")[0]
    p.check("metaclass is type", lambda: type(cls) is type)
    p.equal("__name__", lambda: cls.__name__, _unmangle(stored, outer) if "." in decl.path else stored)
    p.equal("__qualname__", lambda: cls.__qualname__, decl.path)
    p.equal("__module__", lambda: cls.__module__, "razidezu")
    p.equal("__bases__", lambda: cls.__bases__,
            tuple(_BASES.get(b) or getattr(rz, b) for b in decl.bases))
    p.check("no __slots__", lambda: "__slots__" not in vars(cls))
    p.check(f"class doc present={decl.doc}", lambda: _doc_ok(cls.__doc__, decl.doc) or repr(cls.__doc__))

    if decl.hashing == "identity":
        p.check("hash by identity", lambda: cls.__hash__ is object.__hash__)
        p.check("equality by identity", lambda: cls.__eq__ is object.__eq__)
    elif decl.hashing == "own":
        p.check("own __hash__", lambda: callable(vars(cls).get("__hash__")))
    elif decl.hashing == "unset":
        p.check("__hash__ set to None", lambda: "__hash__" in vars(cls) and vars(cls)["__hash__"] is None)
    else:
        p.check("unhashable through its base",
                lambda: "__hash__" not in vars(cls) and cls.__hash__ is None)

    # a bare instance shows the same through hash(); classes with a finaliser are
    # left alone so that no half-made object reaches __del__
    if decl.hashing != "own" and "__del__" not in vars(cls):
        def instance_hash():
            inst = cls.__new__(cls)
            if decl.hashing == "identity":
                return hash(inst) == object.__hash__(inst)
            try:
                hash(inst)
            except TypeError:
                return True
            return "hash() of an instance succeeded"
        p.check("hash() of a bare instance", instance_hash)
    p.done()


@pytest.mark.parametrize("decl", CLASSES, ids=[c.path for c in CLASSES])
def test_class_member_order(decl):
    assert _own_names(_cls(decl.path)) == [m.name for m in decl.members]


_MEMBER_CASES = [(c, m) for c in CLASSES for m in c.members]

# Class-level values that hold process state: the default environment is made
# by the process's first model, so its declared value is what a fresh import
# shows, whatever tests ran before this one in the same process.
_PROCESS_STATE = {("quelix", "_defaultenv")}


def _fresh_value(path, name):
    script = textwrap.dedent(f"""
        import razidezu as rz
        obj = rz
        for part in {path!r}.split("."):
            obj = vars(obj)[part] if isinstance(obj, type) else getattr(obj, part)
        print(repr(vars(obj)[{name!r}]))
    """)
    proc = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=scaled_seconds(120))
    assert proc.returncode == 0, proc.stderr
    return ast.literal_eval(proc.stdout.strip())


@pytest.mark.parametrize("decl,m", _MEMBER_CASES,
                         ids=[f"{c.path}.{m.name}" for c, m in _MEMBER_CASES])
def test_member(decl, m):
    cls = _cls(decl.path)
    ns = vars(cls)
    assert m.name in ns, f"{decl.path} has no {m.name!r} in its __dict__"
    d = ns[m.name]
    p = _Problems()
    clsname = cls.__name__
    name = _unmangle(m.name, clsname)
    if name != m.name:
        p.check("no unmangled twin", lambda: name not in ns)

    if m.kind == "value":
        if m.sig.startswith("instance:"):
            want = getattr(rz, m.sig.split(":", 1)[1])
            p.check(f"instance of {want.__name__}", lambda: type(d) is want)
        else:
            expected = ast.literal_eval(m.sig)
            if (decl.path, m.name) in _PROCESS_STATE:
                d = _fresh_value(decl.path, m.name)
            p.check("value", lambda: (type(d) is type(expected) and d == expected)
                    or f"{d!r} ({type(d).__name__})")
        p.done()
        return

    if m.kind == "class":
        p.check("nested class", lambda: d is _cls(m.sig))
        p.done()
        return

    qualname = f"{decl.path}.{name}"
    if m.kind == "method":
        p.check("plain function", lambda: not isinstance(d, (staticmethod, classmethod, property)))
        p.check("class access gives the function", lambda: getattr(cls, m.name) is d)
        _check_function(p, d, cls, name, qualname, m.sig, m.doc)
    elif m.kind == "staticmethod":
        p.check("staticmethod", lambda: type(d) is staticmethod)
        if type(d) is staticmethod:
            p.check("no implicit argument", lambda: getattr(cls, m.name) is d.__func__)
            _check_function(p, d.__func__, cls, name, qualname, m.sig, m.doc)
    elif m.kind == "classmethod":
        p.check("classmethod", lambda: type(d) is classmethod)
        if type(d) is classmethod:
            p.check("bound to the class",
                    lambda: getattr(cls, m.name).__self__ is cls and getattr(cls, m.name).__func__ is d.__func__)
            _check_function(p, d.__func__, cls, name, qualname, m.sig, m.doc)
    elif m.kind == "property":
        p.check("property", lambda: type(d) is property)
        if type(d) is property:
            p.check(f"property doc present={m.doc}", lambda: _doc_ok(d.__doc__, m.doc) or repr(d.__doc__))
            p.check("no deleter", lambda: d.fdel is None)
            accessors = PROPERTY_ACCESSORS.get((decl.path, m.name))
            if accessors:
                p.check("getter member", lambda: d.fget is ns[accessors[0]])
                p.check("setter member", lambda: d.fset is ns[accessors[1]])
            else:
                p.check("getter only", lambda: d.fset is None)
                _check_function(p, d.fget, cls, name, qualname, m.sig, m.doc)
    else:
        pytest.fail(f"unknown kind {m.kind}")
    p.done()


def test_qlx_namespace_pairs():
    ns = vars(rz.QLX)
    for low, cap, _ in QLX_NAMESPACES:
        assert ns[low] is ns[cap], low
    # the constant namespaces hold nothing of their own; the callback one only
    # the function given to it, None
    for low, _, clsname in QLX_NAMESPACES:
        expected = {"_CallbackClass__cbfunc": None} if clsname == "CallbackClass" else {}
        assert vars(ns[low]) == expected, low


@pytest.mark.parametrize("clsname,word", [("AttrConstClass", "attribute"),
                                          ("ParamConstClass", "parameter"),
                                          ("StatusConstClass", "status")])
@pytest.mark.parametrize("attr", ["existing", "NoSuchName"])
def test_constant_namespace_refuses_assignment(clsname, word, attr):
    cls = getattr(rz, clsname)
    inst = cls()
    name = _own_names(cls)[1] if attr == "existing" else attr
    before = getattr(cls, name, None)
    with pytest.raises(rz.QuelixError) as ei:
        setattr(inst, name, 1)
    assert ei.value.errno == 0
    assert str(ei.value) == ei.value.message == f"Modifying Quelix {word} constant not allowed"
    assert vars(inst) == {} and getattr(cls, name, None) == before


@pytest.mark.parametrize("make,name,value", [
    (lambda: rz.ErrorConstClass(), "OUT_OF_MEMORY", 10001),
    (lambda: rz.CallbackClass(None, None), "MIPNODE", 5),
])
def test_unguarded_namespace_takes_assignment(make, name, value):
    inst = make()
    setattr(inst, name, 1)
    assert getattr(inst, name) == 1
    assert getattr(type(inst), name) == value


def test_tuplelist_default_list_is_shared():
    """__init__'s default list is one object, as a mutable default is: a
    change to it shows in every later tuplelist() made without a list."""
    default = vars(rz.tuplelist)["__init__"].__defaults__[0]
    assert type(default) is list and default == []
    assert vars(rz.tuplelist)["__init__"].__defaults__[0] is default
    default.append((1, 2))
    try:
        assert list(rz.tuplelist()) == [(1, 2)]
    finally:
        default.clear()
    assert list(rz.tuplelist()) == []


# --------------------------------------------------------------------------
# fixed-layout types

@pytest.mark.parametrize("name", ["LinExpr", "QuadExpr"])
def test_fixed_layout_type(name):
    t = getattr(rz, name)
    p = _Problems()
    p.equal("__module__", lambda: t.__module__, "razidezu")
    p.equal("__qualname__", lambda: t.__qualname__, name)
    p.equal("__bases__", lambda: t.__bases__, (object,))
    p.check("no doc", lambda: t.__doc__ is None)
    p.check("unhashable", lambda: t.__hash__ is None)
    p.check("own __reduce__", lambda: "__reduce__" in vars(t))
    p.check("own __setstate__", lambda: "__setstate__" in vars(t))
    p.check("no own __getstate__", lambda: "__getstate__" not in vars(t))
    p.check("default __reduce_ex__", lambda: t.__reduce_ex__ is object.__reduce_ex__)
    p.check("no instance dict", lambda: t.__dictoffset__ == 0)
    p.check("no weak references", lambda: t.__weakrefoffset__ == 0)
    p.check("can be subclassed", lambda: issubclass(type("Sub", (t,), {}), t))
    p.done()


# --------------------------------------------------------------------------
# module-level functions

@pytest.mark.parametrize("m", MODULE_FUNCTIONS, ids=[m.name for m in MODULE_FUNCTIONS])
def test_module_function(m):
    assert m.name in vars(rz), f"{m.name} is not bound"
    f = vars(rz)[m.name]
    p = _Problems()
    p.equal("kind", lambda: type(f).__name__, "builtin_function_or_method")
    p.check("does not bind", lambda: not hasattr(type(f), "__get__"))
    p.equal("__name__", lambda: f.__name__, m.name)
    p.equal("__module__", lambda: f.__module__, "razidezu")
    if m.sig != "None":
        p.equal("signature", lambda: str(inspect.signature(f)), m.sig)
    p.check(f"doc present={m.doc}", lambda: _doc_ok(f.__doc__, m.doc) or repr(f.__doc__))
    p.done()


# Calls that the argument parsing must refuse before any member code runs.  They
# are made in a separate interpreter, so that a wrong acceptance cannot disturb
# this one, and with arguments that raise a BaseException of their own as soon
# as member code touches them.
_CALL_SCRIPT = """
import json
import razidezu as rz

class Poisoned(BaseException):
    pass

def _boom(*args, **kwargs):
    raise Poisoned()

P = type("P", (), {n: _boom for n in (
    "__getattribute__", "__eq__", "__ne__", "__lt__", "__le__", "__gt__", "__ge__",
    "__hash__", "__bool__", "__len__", "__iter__", "__index__", "__int__",
    "__float__", "__str__", "__repr__", "__add__", "__radd__", "__mul__",
    "__rmul__", "__sub__", "__rsub__", "__getitem__", "__contains__", "__call__",
    "__neg__", "__truediv__")})()

def rz_cls(path):
    obj = rz
    for part in path.split("."):
        obj = vars(obj)[part] if isinstance(obj, type) else getattr(obj, part)
    return obj

out = {}
for label, get, args, kwargs in CASES:
    try:
        get()(*args, **kwargs)
        out[label] = "accepted"
    except TypeError as e:
        out[label] = "TypeError: %s" % e
    except BaseException as e:
        out[label] = "%s: %s" % (type(e).__name__, e)
print(json.dumps(out))
"""

# a one-parameter callable called by keyword, with a value it would accept
# positionally
_KW_ARGS = {
    "__stringtobytes": "'a'", "__bytestostring": "b'a'", "__isscalar": "1.0",
    "__simpleexpr": "1.0", "abs_": "None", "multidict": "{}", "__geterrormsg": "None",
    "__isstr": "'a'", "system": "'true'", "quicksum": "[]", "getParamInfo": "'Threads'",
    "fixTuneParam": "'Threads'", "readParams": "'/nonexistent/p.prm'",
    "writeParams": "'/nonexistent/p.prm'",
}


def _callables():
    """(label, expression giving the underlying function, signature text)."""
    out = [(f.name, f"vars(rz)[{f.name!r}]", f.sig)
           for f in MODULE_FUNCTIONS if f.sig != "None"]
    for c in CLASSES:
        for m in c.members:
            if m.kind in ("value", "class") or (c.path, m.name) in PROPERTY_ACCESSORS:
                continue
            getter = {"method": "", "staticmethod": ".__func__",
                      "classmethod": ".__func__", "property": ".fget"}[m.kind]
            out.append((f"{c.path}.{m.name}",
                        f"vars(rz_cls({c.path!r}))[{m.name!r}]{getter}", m.sig))
    return out


def _params(sig):
    return list(inspect.signature(_dummy(sig)).parameters.values())


def _keyword_cases():
    cases = []
    for label, expr, sig in _callables():
        params = _params(sig)
        if len(params) == 1 and params[0].kind is inspect.Parameter.POSITIONAL_ONLY:
            arg = _KW_ARGS.get(label, "rz.MVar" if "cls" in sig or label.startswith("quelix.") else "()")
            cases.append((label, expr, "()", f"{{{params[0].name!r}: {arg}}}"))
    cases.append(("_broadcast_shapes", "vars(rz)['_broadcast_shapes']", "()", "{'shape': (1,)}"))
    return cases


def _arity_cases():
    """Too many positional arguments, and a keyword that names no parameter."""
    cases = []
    for label, expr, sig in _callables():
        params = _params(sig)
        kinds = {p.kind for p in params}
        required = [p for p in params if p.default is p.empty
                    and p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD)]
        if inspect.Parameter.VAR_POSITIONAL not in kinds:
            positional = [p for p in params if p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD)]
            cases.append((f"{label} with an extra argument", expr,
                          f"[P] * {len(positional) + 1}", "{}"))
        if inspect.Parameter.VAR_KEYWORD not in kinds:
            cases.append((f"{label} with an unknown keyword", expr,
                          f"[P] * {len(required)}", "{'no_such_parameter': P}"))
    return cases


def _run_calls(cases):
    listing = ",\n".join(f"({label!r}, lambda: {expr}, {args}, {kwargs})"
                          for label, expr, args, kwargs in cases)
    script = _CALL_SCRIPT.replace("CASES", f"[\n{listing}\n]")
    proc = subprocess.run([sys.executable, "-"], input=script, capture_output=True,
                          text=True, timeout=scaled_seconds(300))
    assert proc.returncode == 0, proc.stderr[-3000:]
    return json.loads(proc.stdout.strip().splitlines()[-1])


_KEYWORD_CASES = _keyword_cases()


@pytest.fixture(scope="module")
def keyword_outcomes():
    return _run_calls(_KEYWORD_CASES)


@pytest.mark.parametrize("label", [c[0] for c in _KEYWORD_CASES])
def test_positional_only_refuses_keyword(label, keyword_outcomes):
    outcome = keyword_outcomes[label]
    assert outcome.startswith("TypeError") and "keyword" in outcome, outcome


def test_calls_outside_the_signature_are_refused():
    outcomes = _run_calls(_arity_cases())
    assert {k: v for k, v in outcomes.items() if not v.startswith("TypeError")} == {}


# --------------------------------------------------------------------------
# module namespace

def test_namespace_order():
    listed = set(NAMESPACE_ORDER)
    assert [n for n in vars(rz) if n in listed] == NAMESPACE_ORDER


def test_namespace_has_no_other_names():
    assert set(vars(rz)) - set(NAMESPACE_ORDER) - _HOST_MODULE_ATTRS == set()


def test_star_import():
    ns = {}
    exec("from razidezu import *", ns)
    del ns["__builtins__"]
    assert sorted(ns) == sorted(PUBLIC_NAMES)
    assert ns["help"] is rz.help and ns["help"] is not builtins.help


def test_module_level_values():
    assert rz.__doc__ is None
    assert "__all__" not in vars(rz) and "__version__" not in vars(rz)
    assert rz.all_ is rz.and_ and rz.any_ is rz.or_
    assert rz.izip is zip
    assert rz.QLXStringIO is io.StringIO
    assert rz.Iterable is collections.abc.Iterable
    modelmap = vars(rz)["__modelmap"]
    assert type(modelmap) is dict and modelmap == {}
    for name in STD_MODULES:
        assert getattr(rz, name) is sys.modules[name], name


def test_members_return_registered_generators():
    # a generator member's body runs only when iterated, so a bare instance does
    gen = dict.__new__(rz.tupledict).iterkeys()
    assert isinstance(gen, collections.abc.Generator)


# --------------------------------------------------------------------------
# import-level behaviour, each in a fresh interpreter

# Sub-interpreters run SUB_IMPORT, which writes what its import gave to a
# file: an isolated one made by the host's interpreters module (named
# _interpreters from 3.13 on), a legacy one by _testcapi.
_SUB_INTERPRETER_SETUP = """
        import sys
        try:
            import _testcapi
            try:
                import _interpreters as interpreters
            except ImportError:
                import _xxsubinterpreters as interpreters
        except ImportError:
            raise SystemExit("no sub-interpreter support")
        INTERPRETER_CHANGE = ("Interpreter change detected - this module can only be loaded "
                              "into one interpreter per process.")
        SUB_IMPORT = '''if 1:
            try:
                import razidezu
            except ImportError as e:
                result = str(e)
            else:
                result = "imported"
            with open("sub_result.txt", "w") as f:
                f.write(result)
        '''
        def sub_result():  # read once, so that no result is taken for a later run's
            import os
            with open("sub_result.txt") as f:
                result = f.read()
            os.remove("sub_result.txt")
            return result
        def run_isolated(code):
            sub = interpreters.create()
            try:
                interpreters.run_string(sub, code)
            except Exception:
                pass  # 3.12 and earlier raise what the code raised; sub_result tells
            finally:
                interpreters.destroy(sub)
"""

_IMPORT_SCRIPTS = {
    "reimport_gives_same_module": """
        import sys, importlib
        import razidezu
        mod, model = razidezu, razidezu.Model
        del sys.modules["razidezu"]
        import razidezu
        assert razidezu is mod and razidezu.Model is model
        assert importlib.reload(razidezu) is mod
        assert sys.modules["razidezu"] is mod and mod.Model is model
    """,
    "module_attributes": """
        import builtins
        import razidezu
        ns = vars(razidezu)
        assert ns["__test__"] == {} and type(ns["__test__"]) is dict
        assert ns["__builtins__"] is builtins
        assert razidezu.__doc__ is None
    """,
    "missing_builtin_fails_cleanly": """
        import builtins, sys
        saved = builtins.zip
        del builtins.zip
        try:
            import razidezu
        except NameError as e:
            assert str(e) == "name 'zip' is not defined", str(e)
            tb, frames = e.__traceback__, []
            while tb is not None:
                frames.append(tb.tb_frame.f_code.co_name)
                tb = tb.tb_next
            assert "init razidezu" in frames, frames
        else:
            raise SystemExit("import succeeded without builtins.zip")
        finally:
            builtins.zip = saved
        assert "razidezu" not in sys.modules
        import razidezu
        assert razidezu.izip is zip and isinstance(razidezu.Model, type)
    """,
    # the entry added for a failing source statement names its unit and line
    "failed_statement_traceback_entry": """
        import sys
        sys.modules["fnmatch"] = None
        try:
            import razidezu
        except ImportError as e:
            tb, entries = e.__traceback__, []
            while tb is not None:
                code = tb.tb_frame.f_code
                if code.co_name == "init razidezu":
                    entries.append((code.co_filename, tb.tb_lineno, tb.tb_frame.f_lineno))
                tb = tb.tb_next
            assert len(entries) == 1, entries
            unit, line, frame_line = entries[0]
            assert unit == "quelix" and line >= 1 and frame_line == line, entries
        else:
            raise SystemExit("import succeeded without fnmatch")
        del sys.modules["fnmatch"]
        import razidezu
    """,
    "imports_without_numpy": """
        import sys
        sys.modules["numpy"] = None
        sys.modules["scipy"] = None
        import razidezu
        assert isinstance(razidezu.MVar, type)
    """,
    "numpy_not_imported": """
        import sys
        import razidezu
        assert "numpy" not in sys.modules and "scipy" not in sys.modules
    """,
    # the hook is registered during the import (so it runs before hooks that were
    # registered earlier) and is the very function quelix._cleanup
    "exit_hook_registered_once": """
        import atexit, sys
        import os, math, types, gc, itertools, re, dis, numbers, io, operator
        import fnmatch, glob, inspect, logging, warnings, collections.abc
        def after_cleanup():
            print("exiting", sys.modules["razidezu"].quelix._exiting)
        atexit.register(after_cleanup)
        before = atexit._ncallbacks()
        import razidezu
        assert atexit._ncallbacks() == before + 1, atexit._ncallbacks() - before
        q = razidezu.quelix
        assert (q._defaultenv, q._exiting, q._quelix__interactive) == (None, False, False)
    """,
    "exit_hook_is_quelix_cleanup": """
        import atexit, sys
        def after_exit():
            print("exiting", sys.modules["razidezu"].quelix._exiting)
        atexit.register(after_exit)
        import razidezu
        atexit.unregister(razidezu.quelix._cleanup)
    """,
    "stringio_module_on_path_is_taken": """
        with open("StringIO.py", "w") as f:
            f.write("class StringIO:\\n    pass\\n")
        import StringIO, razidezu
        assert razidezu.QLXStringIO is StringIO.StringIO
    """,
    "stringio_module_without_member_falls_back": """
        import io
        with open("StringIO.py", "w") as f:
            f.write("other = 1\\n")
        import razidezu
        assert razidezu.QLXStringIO is io.StringIO
    """,
    "itertools_izip_is_taken_when_present": """
        import itertools
        itertools.izip = marker = object()
        import razidezu
        assert razidezu.izip is marker
    """,
    "imported_as_package_member": """
        import importlib.util, sys
        origin = importlib.util.find_spec("razidezu").origin
        spec = importlib.util.spec_from_file_location("pkg.razidezu", origin)
        mod = importlib.util.module_from_spec(spec)
        sys.modules["pkg.razidezu"] = mod
        spec.loader.exec_module(mod)
        assert mod.__name__ == "pkg.razidezu" and mod.__package__ == "pkg"
        assert sys.modules["razidezu"] is mod
        import razidezu
        assert razidezu is mod
    """,
    # An isolated sub-interpreter is refused by the interpreters that read the
    # module's declaration (3.12 on) before the module runs, else by the
    # module's own check; a legacy one (sharing the main interpreter's lock)
    # by the module's own check on every version.
    "second_interpreter_refused": _SUB_INTERPRETER_SETUP + """
        import razidezu
        run_isolated(SUB_IMPORT)
        expected = ("module razidezu does not support loading in subinterpreters"
                    if sys.version_info >= (3, 12) else INTERPRETER_CHANGE)
        result = sub_result()
        assert result == expected, result
        assert _testcapi.run_in_subinterp(SUB_IMPORT) == 0
        result = sub_result()
        assert result == INTERPRETER_CHANGE, result
    """,
    # whichever interpreter imports first is the only one admitted
    "main_interpreter_refused_after_sub_interpreter": _SUB_INTERPRETER_SETUP + """
        assert _testcapi.run_in_subinterp(SUB_IMPORT) == 0
        result = sub_result()
        assert result == "imported", result
        try:
            import razidezu
        except ImportError as e:
            assert str(e) == INTERPRETER_CHANGE, str(e)
        else:
            raise SystemExit("the main interpreter imported the module after a sub-interpreter")
    """,
}


_IMPORT_OUTPUT = {"exit_hook_registered_once": "exiting True",
                  "exit_hook_is_quelix_cleanup": "exiting False"}


def test_capi_capsules():
    capi = vars(rz)["__kyv_capi__"]
    assert type(capi) is dict and list(capi) == ["callbackstub", "logcallbackstub"], capi
    names = {"callbackstub": b"int (__stdcall )(void *, void *, int, void *)",
             "logcallbackstub": b"int (__stdcall )(char *, void *)"}
    for key, name in names.items():
        cap = capi[key]
        assert type(cap).__name__ == "PyCapsule", type(cap)
        assert capsule_name(cap) == name, (key, capsule_name(cap))
        assert capsule_destructor(cap) is None, key
        assert capsule_pointer(cap, name), key


# An editable install imports the module through its own finder, which
# rebuilds the module first. The scripts that check what the import itself
# reports (without builtins.zip, inside a sub-interpreter) then see that
# finder's frames and errors, so they check a normal install only (as CI's).
_NEEDS_INSTALLED_MODULE = {"missing_builtin_fails_cleanly", "second_interpreter_refused"}


@pytest.mark.parametrize("name", list(_IMPORT_SCRIPTS))
def test_import_behaviour(name, tmp_path):
    if name in _NEEDS_INSTALLED_MODULE and editable_install():
        pytest.skip("the import of an editable install goes through its rebuilding finder")
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(_IMPORT_SCRIPTS[name])],
                          capture_output=True, text=True, timeout=scaled_seconds(120), cwd=tmp_path)
    if "no sub-interpreter support" in proc.stderr:
        pytest.skip("this host has no sub-interpreter module")
    assert proc.returncode == 0, proc.stdout[-2000:] + proc.stderr[-3000:]
    expected = _IMPORT_OUTPUT.get(name)
    if expected:
        assert proc.stdout.strip().splitlines()[-1:] == [expected], proc.stdout
