"""The type stub razidezu.pyi, installed beside the module (and as the
stub-only package razidezu-stubs), names exactly the
module's classes, their members, the module functions and the constants of
the constant namespaces, with the parameters the module declares; it types
them, so that mypy and pyright report the usual mistakes."""
import ast
import inspect
import shutil
import subprocess
import sys
import textwrap
import types
from pathlib import Path

import pytest

import razidezu as rz
from model_helpers import editable_install, scaled_seconds

REPO_STUB = Path(__file__).resolve().parent.parent / "src" / "razidezu.pyi"
SKIP = {"__module__", "__doc__", "__dict__", "__weakref__", "__qualname__", "__slotnames__", "__new__"}


def public(name):
    return not name.startswith("_") or (name.startswith("__") and name.endswith("__"))


@pytest.fixture(scope="module")
def stub():
    installed = Path(rz.__file__).with_name("razidezu.pyi")
    assert installed.is_file(), "the stub is installed beside the module"
    text = installed.read_text()
    package = Path(rz.__file__).with_name("razidezu-stubs") / "__init__.pyi"
    assert package.read_text() == text, "and as the stub-only package"
    if REPO_STUB.is_file():
        assert text == REPO_STUB.read_text(), "the installed stub is the one in the sources"
    tree = ast.parse(text)
    classes = {n.name: n for n in tree.body if isinstance(n, ast.ClassDef)}
    functions = {n.name: n for n in tree.body if isinstance(n, ast.FunctionDef)}
    return classes, functions


def members(node):
    out = {}
    for n in node.body:
        if isinstance(n, ast.FunctionDef):
            out[n.name] = n
        elif isinstance(n, ast.AnnAssign):
            out[n.target.id] = n
    return out


def module_classes():
    return {n: c for n, c in vars(rz).items()
            if isinstance(c, type) and c.__module__ == "razidezu" and public(n)}


def stub_params(fn):
    a = fn.args
    names = [p.arg for p in a.posonlyargs + a.args]
    names += ["*" + a.vararg.arg] if a.vararg else []
    names += [p.arg for p in a.kwonlyargs]
    names += ["**" + a.kwarg.arg] if a.kwarg else []
    return names


def declared_params(obj):
    # A built-in method without a doc string declares no signature; Python
    # 3.13 makes one up for those taking one argument ("(self, object, /)"),
    # where the stub, made from what the module declares, has none either.
    if isinstance(obj, types.MethodDescriptorType) and obj.__doc__ is None:
        return None
    try:
        sig = inspect.signature(obj)
    except (TypeError, ValueError):
        return None
    prefix = {inspect.Parameter.VAR_POSITIONAL: "*", inspect.Parameter.VAR_KEYWORD: "**"}
    return [prefix.get(p.kind, "") + p.name for p in sig.parameters.values()]


def test_stub_has_every_class_and_no_other(stub):
    classes, _ = stub
    assert set(classes) == set(module_classes())
    for name, cls in module_classes().items():
        bases = [b.id for b in classes[name].bases if isinstance(b, ast.Name)]
        assert bases == [b.__name__ for b in cls.__bases__ if b is not object], name


# Classes whose attributes are read by name: the stub declares each
# attribute (and the instance fields) in place of __getattr__.
BY_NAME = {"Model", "Var", "Constr", "SOS", "QConstr", "GenConstr", "MVar", "MConstr", "MQConstr", "ParamClass",
           "Batch"}


def known_names():
    names = {n for ns in (rz.QLX.Attr, rz.QLX.Param) for n in vars(type(ns)) if not n.startswith("_")}
    return names | {n[:1].lower() + n[1:] for n in names} | {"Params", "params", "wild"}


def test_stub_members_and_parameters_match_the_module(stub):
    classes, _ = stub
    known = known_names()
    for name, cls in module_classes().items():
        want = {m for m in vars(cls) if public(m) and m not in SKIP}
        got = members(classes[name])
        if name in BY_NAME:
            want.discard("__getattr__")
        # Attributes and instance fields, declared beside the class's members.
        declared = {m for m, node in got.items() if isinstance(node, ast.AnnAssign)} - want
        assert declared <= known and (name not in BY_NAME or declared), name
        got = {m: node for m, node in got.items() if m not in declared}
        assert set(got) == want, name
        for m, node in got.items():
            value = vars(cls)[m]
            if isinstance(node, ast.FunctionDef):
                fn = value.fget if isinstance(value, property) else getattr(value, "__func__", value)
                params = declared_params(fn)
                if params is not None:
                    assert stub_params(node) == params, f"{name}.{m}"


def test_stub_module_functions_match(stub):
    _, functions = stub
    want = {n: f for n, f in vars(rz).items()
            if public(n) and callable(f) and not isinstance(f, type)
            and getattr(f, "__module__", "razidezu") in ("razidezu", None)}
    assert set(functions) == set(want)
    for n, f in want.items():
        assert stub_params(functions[n]) == declared_params(f), n
    assert functions["read"].returns is not None and ast.unparse(functions["read"].returns) == "Model"


def test_stub_constant_namespaces_are_typed(stub):
    classes, _ = stub
    qlx = members(classes["QLX"])
    for ns in ("Attr", "Param", "Callback", "Error", "Status"):
        kind = type(getattr(rz.QLX, ns)).__name__
        assert ast.unparse(qlx[ns].annotation) == f"ClassVar[{kind}]"
        names = {n for n in vars(type(getattr(rz.QLX, ns))) if public(n) and n not in SKIP}
        assert names <= set(members(classes[kind]))
    assert ast.unparse(qlx["OPTIMAL"].annotation) == "ClassVar[int]"
    assert ast.unparse(qlx["INFINITY"].annotation) == "ClassVar[float]"
    model = members(classes["Model"])
    assert ast.unparse(model["addVar"].returns) == "Var"
    assert ast.unparse(model["getVars"].returns) == "list[Var]"


def test_every_parameter_and_result_is_typed(stub):
    classes, functions = stub
    nodes = list(functions.values()) + [n for c in classes.values() for n in c.body if isinstance(n, ast.FunctionDef)]
    for fn in nodes:
        a = fn.args
        params = a.posonlyargs + a.args + a.kwonlyargs + [p for p in (a.vararg, a.kwarg) if p]
        untyped = [p.arg for p in params if p.annotation is None and p.arg not in ("self", "cls")]
        assert not untyped and fn.returns is not None, fn.name


GOOD = """
import razidezu as rz
from razidezu import QLX

with rz.Env(params={"OutputFlag": 0}) as env, rz.Model("m", env=env) as m:
    x = m.addVar(lb=0, ub=4, obj=1.0, vtype=QLX.CONTINUOUS, name="x")
    y = m.addVars(3, name="y")
    c = m.addConstr(x + y[0] <= 3, name="c")
    m.setObjective(x + 2 * y[1], QLX.MAXIMIZE)
    m.Params.TimeLimit = 10
    m.optimize()
    value: float = m.ObjVal + m.objVal + x.X + c.Pi + m.getVars()[0].RC
    count: int = m.NumVars
    name: str = x.VarName
    limit: float = m.Params.TimeLimit
    back = rz.read("m.lp", env=env)
"""

# Each mistake on its own line, found by its line number in the report.
MISTAKES = {
    "m.optimise()": "misspelt method",
    'm.addVar(lb="zero")': "text for a number",
    "bad: str = m.ObjVal": "a number read as text",
    "count: str = m.NumVars": "an int read as text",
    "m.getVars()[0].Xn2": "misspelt attribute",
    "limit = m.Params.TimeLimt": "misspelt parameter",
    "rz.read(3)": "a number for a file name",
}


def checker(tool):
    """The command that runs mypy or pyright here, or None (skipped) when it
    is not installed or cannot run (pyright needs its own runtime)."""
    if tool == "mypy":
        cmd = [sys.executable, "-m", "mypy"]
    else:
        exe = shutil.which("pyright")
        if not exe:
            return None
        cmd = [exe]
    try:
        ok = subprocess.run(cmd + ["--version"], capture_output=True, timeout=scaled_seconds(120)).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        ok = False
    return cmd if ok else None


# The checkers read the stub and the scripts; neither runs the module.
@pytest.mark.pure_python
@pytest.mark.parametrize("tool", ["mypy", "pyright"])
def test_type_checkers_report_the_usual_mistakes(tmp_path, tool):
    cmd = checker(tool)
    if cmd is None:
        pytest.skip(tool + " is not available")
    if editable_install():
        pytest.skip("an editable install keeps the stub in its build folder, where type checkers do not look")
    good = tmp_path / "good.py"
    good.write_text(textwrap.dedent(GOOD))
    bad = tmp_path / "bad.py"
    lines = ["import razidezu as rz", "m = rz.Model()"] + list(MISTAKES)
    bad.write_text("\n".join(lines) + "\n")
    run = lambda f: subprocess.run(cmd + [str(f)], capture_output=True, text=True, cwd=tmp_path, timeout=scaled_seconds(300))
    ok = run(good)
    assert ok.returncode == 0, ok.stdout + ok.stderr
    report = run(bad).stdout
    for number, line in enumerate(lines, start=1):
        if line in MISTAKES:
            assert f"bad.py:{number}:" in report, (MISTAKES[line], report)


def test_every_public_member_has_a_doc_string(stub):
    # In the stub, where editors read them: the member's own doc string, or
    # for the members that carry none at run time the text of
    # src/docs/stub_docs.txt.
    classes, functions = stub
    missing = [f.name for f in functions.values() if not ast.get_docstring(f)]
    for cname, cls in classes.items():
        missing += [cname + "." + n.name for n in cls.body if isinstance(n, ast.FunctionDef)
                    and public(n.name) and not n.name.startswith("__") and not ast.get_docstring(n)]
    assert missing == []


def test_every_attribute_and_parameter_has_a_doc_string(stub):
    # The attributes declared one by one (model, elements, their matrix
    # forms, batches) and the parameters, each followed by its doc string.
    classes, _ = stub
    undocumented = []
    for cname in ["Model", "Var", "Constr", "SOS", "QConstr", "GenConstr", "MVar", "MConstr", "MQConstr",
                  "ParamClass", "Batch"]:
        body = classes[cname].body
        for n, after in zip(body, body[1:] + [None]):
            if isinstance(n, ast.AnnAssign) and "ClassVar" not in ast.unparse(n.annotation) \
                    and n.target.id not in ("Params", "params"):
                documented = isinstance(after, ast.Expr) and isinstance(after.value, ast.Constant) \
                    and isinstance(after.value.value, str) and after.value.value.strip()
                if not documented:
                    undocumented.append(cname + "." + n.target.id)
    assert undocumented == []
    text = {cname: ast.unparse(classes[cname]) for cname in ("Model", "Var", "ParamClass")}
    assert "ObjVal: float\n    'Objective value of the current solution.'" in text["Model"]
    assert "'Limits the total time (in seconds) spent on a solve.'" in text["ParamClass"]


def test_parameter_doc_strings_follow_the_help(stub, capsys):
    # A parameter's doc string in the stub is its help's PURPOSE; after a
    # help text changes, scripts/gen_stub.py writes the stub again.
    classes, _ = stub
    body = classes["ParamClass"].body
    stale = []
    for n, after in zip(body, body[1:]):
        if not (isinstance(n, ast.AnnAssign) and n.target.id[:1].isupper()):
            continue
        try:
            rz.paramHelp(n.target.id)
        except rz.QuelixError:
            continue
        purpose = capsys.readouterr().out.split("PURPOSE:\n", 1)[1].split("\n\n", 1)[0]
        if " ".join(purpose.split()) != after.value.value:
            stale.append(n.target.id)
    assert stale == [], "run scripts/gen_stub.py"
