"""The layer check (scripts/check_layers.py) run on small trees: each way of
reaching a layer above, and the forms that are not one."""
import os
import shutil
import struct
import subprocess
import sys
import textwrap

import pytest

# The checker reads source files only; no code of the module runs here.
pytestmark = pytest.mark.pure_python

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "scripts", "check_layers.py")

# The layer tables the checker reads, in the form of the project's own
# LAYERS.md: the library's layers with solve/'s inner ones, the module's.
LAYER_TABLES = """\
## The library (lib/src), from the top down

```
capi/            the C shell
batch/
files/
attrs/
derived/
solve/           inner order below
store/
core/
loader/
```

## Inside solve/, from the top down

```
solve/driver.cpp solve/engine.cpp
                 the driver
solve/highs/ solve/conic/ solve/ipopt/ solve/scip/
                 the engines; peers
solve/shared/ solve/facts.h
                 the rooms, and the facts at solve/'s root
solve/libs/      the libraries
```

## The module (src), from the top down

```
module/
model/
matrix/
handles/ collections/ consts/ env/
expr/
services/
runtime/
```
"""
LOOKUPS = """\
## Look-ups by name allowed upward

| Where | Names | Why |
|---|---|---|
| `expr/linexpr.cpp` | `Var` | terms hold variables |

## Today
"""
LAYERS_MD = "# Layers\n\n" + LAYER_TABLES + "\n" + LOOKUPS

# A clean tree: one file per layer it needs, a class, a module-level
# function, a standard module and one allowed upward look-up.
BASE = {
    "LAYERS.md": LAYERS_MD,
    "lib/src/solve/shared/run.h": "#pragma once\n",
    "lib/src/solve/shared/run.cpp": '#include "run.h"\n#include "../../core/params.h"\n',
    "lib/src/core/params.h": "#pragma once\n",
    "lib/src/core/params.cpp": '#include "core/params.h"\n#include <vector>\n#include "divozovuz100.h"\n',
    "lib/src/capi/api.cpp": '#include "solve/shared/run.h"\nint f() { return QLXoptimize(0); }\n',
    "src/handles/var.cpp": 'constexpr ClassDecl kVar = class_decl("Var", "object", nullptr, kVarMembers);\n',
    "src/module/quelix.cpp": (
        'constexpr FunctionDecl kFunctions[] = {\n    {"quicksum", "(terms)", quicksum},\n};\n'
        'void unit() { import_module("sys"); }\n'),
    "src/expr/linexpr.cpp": 'Ref cls() { return global(RZ_STR("Var")); }\n',
    "src/collections/c.h": "#pragma once\n",
    "src/docs/expr.h": "#pragma once\n",
}

CASES = [
    # (name, added files, expected message or None for a clean run)
    ("clean", {}, None),
    ("relative_include_up", {"lib/src/core/more.cpp": '#include "../solve/shared/run.h"\n'},
     'core/more.cpp:1: includes "../solve/shared/run.h" of the layer above (solve/shared solve/facts.h)'),
    ("angle_include_up", {"lib/src/core/more.cpp": "#include <solve/shared/run.h>\n"},
     'includes "solve/shared/run.h" of the layer above (solve/shared solve/facts.h)'),
    ("prefixed_include_up", {"lib/src/core/more.cpp": '#include "solve/shared/run.h"\n'},
     'includes "solve/shared/run.h" of the layer above (solve/shared solve/facts.h)'),
    ("dotted_include_up", {"lib/src/core/more.cpp": '#include "./../core/../solve/shared/run.h"\n'},
     "of the layer above (solve/shared solve/facts.h)"),
    ("peer_include", {"src/handles/h.cpp": '#include "../collections/c.h"\n'},
     "of the same layer (collections)"),
    ("include_into_library", {"src/expr/e.cpp": '#include "../../lib/src/core/params.h"\n'},
     "of the other tree (lib/src)"),
    ("shared_docs_and_outside_headers",
     {"src/runtime/r.cpp": '#include "docs/expr.h"\n#include <Python.h>\n#include "divozovuz100.h"\n'}, None),
    ("commented_include", {"lib/src/core/more.cpp": '// #include "solve/shared/run.h"\n/* #include <solve/shared/run.h> */\n'},
     None),
    # A byte-order mark, which the compiler skips, before the first line's include.
    ("include_after_byte_order_mark", {"lib/src/core/more.cpp": "\ufeff#include <solve/shared/run.h>\n"},
     'core/more.cpp:1: includes "solve/shared/run.h" of the layer above (solve/shared solve/facts.h)'),
    ("shell_call_below_capi", {"lib/src/core/more.cpp": "void g() { QLXoptimize(0); }\n"},
     "calls the C shell: QLXoptimize"),
    ("lookup_up", {"src/collections/t.cpp": 'Ref q() { return global(RZ_STR("quicksum")); }\n'},
     'collections/t.cpp:1: looks up "quicksum" by name of the layer above (module)'),
    ("lookup_in_name_list", {"src/expr/tc.cpp": 'bool m(PyObject *x) { return is_any_of(x, {"Var"}); }\n'},
     'looks up "Var" by name of the layer above (handles)'),
    ("lookup_allowed_elsewhere_only", {"src/runtime/r.cpp": 'Ref c() { return global("Var"); }\n'},
     'runtime/r.cpp:1: looks up "Var"'),
    ("attribute_names_are_not_lookups", {"src/expr/q.cpp": textwrap.dedent("""\
        constexpr Member kMembers[] = {{"quicksum", Kind::Method, "(self)", f}};
        Ref a(PyObject *x) { return call_method(x, RZ_STR("quicksum")); }
        Ref b(PyObject *x) { return getattr(x, RZ_STR("Var")); }
        // global("quicksum") in a comment
        Ref c() { return global("sys"); }
        """)}, None),
    # Fails closed: what the tables do not place, and includes it cannot read.
    ("folder_not_in_table", {"lib/src/newroom/x.cpp": '#include "core/params.h"\n'},
     "lib/src/newroom/x.cpp:1: is in no layer"),
    ("file_at_tree_root", {"src/stray.cpp": "int f();\n"}, "src/stray.cpp:1: is in no layer"),
    # solve/'s root holds only the files LAYERS.md names; an engine's folder
    # is placed by its own line, not by the prefix it shares with the rooms.
    ("engine_folder_not_in_table", {"lib/src/solve/newengine/a.cpp": '#include "solve/shared/run.h"\n'},
     "lib/src/solve/newengine/a.cpp:1: is in no layer"),
    ("file_at_solve_root", {"lib/src/solve/stray.cpp": "int f();\n"}, "lib/src/solve/stray.cpp:1: is in no layer"),
    ("engine_includes_engine", {"lib/src/solve/scip/s.h": "#pragma once\n",
                                "lib/src/solve/ipopt/i.cpp": '#include "solve/scip/s.h"\n'},
     'ipopt/i.cpp:1: includes "solve/scip/s.h" of the same layer (solve/scip)'),
    ("facts_and_rooms_are_one_room", {"lib/src/solve/facts.h": '#include "solve/shared/run.h"\n',
                                      "lib/src/solve/shared/check.cpp": '#include "solve/facts.h"\n'}, None),
    ("macro_include", {"lib/src/core/more.cpp": "#define RZ_HEADER <solve/shared/run.h>\n#include RZ_HEADER\n"},
     "core/more.cpp:2: includes RZ_HEADER, which the check cannot resolve"),
    ("include_of_no_file", {"lib/src/core/more.cpp": '#include "solve/gone.h"\n'},
     'includes "solve/gone.h", which names no file'),
    # Every source and header suffix is read, and every file an include names.
    ("header_hpp_include_up", {"lib/src/core/more.hpp": '#include "../solve/shared/run.h"\n'},
     'core/more.hpp:1: includes "../solve/shared/run.h" of the layer above'),
    ("fragment_inc_include_up", {"lib/src/core/rows.inc": "#include <solve/shared/run.h>\n"},
     'core/rows.inc:1: includes "solve/shared/run.h" of the layer above'),
    ("included_file_of_any_suffix", {"lib/src/core/more.cpp": '#include "rows.def"\n',
                                     "lib/src/core/rows.def": "#include <solve/shared/run.h>\n"},
     'core/rows.def:1: includes "solve/shared/run.h" of the layer above'),
    # Every spelling of an include the preprocessor accepts: the directive is
    # read after splices and comments are gone.
    ("include_next", {"lib/src/core/more.h": "#  include_next <core/params.h>\n"},
     "core/more.h:1: #include_next <core/params.h>: searches the include path past the including file's folder"),
    ("directive_named_like_an_include", {"lib/src/core/more.cpp": "#includes <solve/shared/run.h>\n"},
     "core/more.cpp:1: #includes <solve/shared/run.h>: is named like an include"),
    ("spliced_directive", {"lib/src/core/more.cpp": 'int a;\n#inc\\\nlude \\  \n"../solve/shared/run.h"\nint b;\n'},
     'core/more.cpp:2: includes "../solve/shared/run.h" of the layer above'),
    ("spaces_and_tabs", {"lib/src/core/more.cpp": ' \t# \t include<solve/shared/run.h>\n'},
     'core/more.cpp:1: includes "solve/shared/run.h" of the layer above'),
    ("digraph", {"lib/src/core/more.cpp": "%:include <solve/shared/run.h>\n"},
     'core/more.cpp:1: includes "solve/shared/run.h" of the layer above'),
    ("comment_in_directive", {"lib/src/core/more.cpp": 'int a; /* x */\n#/**/include /* a\n b */ <solve/shared/run.h>\nint b;\n'},
     'core/more.cpp:2: includes "solve/shared/run.h" of the layer above'),
    ("import_directive", {"lib/src/core/more.cpp": '#import "../solve/shared/run.h"\n'},
     'includes "../solve/shared/run.h" of the layer above'),
    ("comment_opener_in_string", {"lib/src/core/more.cpp": 'const char *s = "/*";\n#include <solve/shared/run.h>\n// */\n'},
     'core/more.cpp:2: includes "solve/shared/run.h" of the layer above'),
    ("digit_separator_is_no_quote", {"lib/src/core/more.cpp": "int n = 1'000;\n#include <solve/shared/run.h>\nchar c = 'c';\n"},
     'core/more.cpp:2: includes "solve/shared/run.h" of the layer above'),
    ("comment_that_never_ends", {"lib/src/core/more.cpp": "int a;\n/* #include <solve/shared/run.h>\n"},
     "core/more.cpp:2: has a comment that never ends"),
    # Not includes: a directive inside a raw string or a comment.
    ("raw_string_and_comments", {"lib/src/core/more.cpp": textwrap.dedent("""\
        const char *s = R"x(
        #include <solve/shared/run.h>
        )x";
        int a; // #include <solve/shared/run.h> \\
        #include <solve/shared/run.h>
        """)}, None),
    # Look-ups by name: on the module object, and names not from a literal.
    ("lookup_on_module_object", {"src/collections/t.cpp": 'Ref q() { return getattr(g_module, "quicksum"); }\n'},
     'looks up "quicksum" by name of the layer above (module)'),
    ("lookup_in_namespace", {"src/collections/t.cpp": 'PyObject *q() { return PyDict_GetItemString(g_dict, "quicksum"); }\n'},
     'looks up "quicksum" by name of the layer above (module)'),
    ("name_built_at_run_time", {"src/collections/t.cpp": textwrap.dedent("""\
        Ref q(int k) { return global(PyUnicode_FromFormat("quick%s", "sum")); }
        """)}, "collections/t.cpp:1: looks up a module global by a name that is not a literal"),
    ("name_from_a_variable", {"src/collections/t.cpp": textwrap.dedent("""\
        Ref q() {
          std::string name = std::string("quick") + "sum";
          return global(name.c_str());
        }
        """)}, "collections/t.cpp:3: looks up a module global by a name that is not a literal (name.c_str())"),
    ("name_through_a_helper", {"src/collections/t.cpp": textwrap.dedent("""\
        bool is(PyObject *x, const char *cls) { return is_instance_of(x, cls); }
        Ref find(const char *what) { return is(nullptr, what) ? nullptr : global(what); }
        Ref q(const std::string &s) { return find(s.c_str()); }
        """)}, "collections/t.cpp:3: looks up a module global by a name that is not a literal (s.c_str())"),
    ("names_from_literals", {"src/module/m.cpp": textwrap.dedent("""\
        Ref find(const char *what) { return global(what); }
        Ref any(PyObject *o, std::initializer_list<const char *> names) {
          for (const char *n : names) if (is_instance_of(o, n)) return find(n);
          return find(o ? RZ_STR("Var") : RZ_STR("quicksum"));
        }
        Ref q(PyObject *o) { PyDict_SetItemString(g_dict, o_name, o); return any(o, {"Var", "quicksum"}); }
        """)}, None),
    ("stub_name_without_binding", {"src/razidezu.pyi": "class Var:\n    x: int\nclass Mystery:\n    ...\n"},
     "no unit is seen to bind Mystery"),
]


def make_tree(root, files):
    for rel, text in files.items():
        path = root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


def assert_verdict(r, expected):
    """The check's run passed (expected None) or failed with `expected`."""
    if expected is None:
        assert r.returncode == 0, r.stdout + r.stderr
    else:
        assert r.returncode == 1, r.stdout + r.stderr
        assert expected in r.stdout


def run_check(root, *args):
    return subprocess.run([sys.executable, SCRIPT, "--root", str(root), *args],
                          capture_output=True, text=True, timeout=60)


@pytest.mark.parametrize("added, expected", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_layer_check(tmp_path, added, expected):
    make_tree(tmp_path, {**BASE, **added})
    r = run_check(tmp_path)
    if expected is None:
        assert r.returncode == 0, r.stdout + r.stderr
        assert r.stdout.strip().endswith("0 violation(s)")
    else:
        assert r.returncode == 1, r.stdout + r.stderr
        assert expected in r.stdout
        assert r.stdout.count("\n") == 2, r.stdout  # the one violation and the count


# The object check: each source of a small tree compiled as the build
# compiles it, and a layer below that needs a symbol only a layer above
# defines, through a forward declaration or an address, without an include.
OBJECT_BASE = {
    "lib/src/solve/shared/run.cpp": "int optimize() { return 0; }\n",
    "lib/src/core/params.cpp": "int param_count() { return 3; }\n",
    "lib/src/capi/api.cpp": 'extern "C" int QLXoptimize(void *) { return 0; }\n',
}
OBJECT_CASES = [
    ("downward_calls", {"lib/src/solve/shared/more.cpp": "int param_count();\nint f() { return param_count(); }\n"}, None),
    ("forward_declared_call_up", {"lib/src/core/more.cpp": "int optimize();\nint g() { return optimize(); }\n"},
     "lib/src/core/more.cpp:1: needs a symbol of the layer above (solve/shared solve/facts.h) defined in solve/shared/run.cpp: optimize()"),
    ("address_of_shell_function", {"lib/src/store/hook.cpp": textwrap.dedent("""\
        using Entry = int(void *);
        extern "C" Entry QLXoptimize;
        Entry *hook = &QLXoptimize;
        """)}, "lib/src/store/hook.cpp:1: needs a symbol of the layer above (capi) defined in capi/api.cpp: QLXoptimize"),
    ("peer_engine", {"lib/src/solve/scip/s.cpp": "int scip_run() { return 1; }\n",
                     "lib/src/solve/ipopt/i.cpp": "int scip_run();\nint nlp() { return scip_run(); }\n"},
     "needs a symbol of the same layer (solve/scip)"),
]


def compile_unit(root, build, rel, *flags, depfile=True):
    """Compiles lib/src/<rel> of the tree at root into the build folder as
    CMake's build of the library does (its object in the target's folder,
    the compiler's dependency output beside it), with `flags`; returns
    the object's path."""
    compiler = shutil.which("c++") or pytest.skip("no C++ compiler")
    obj = build / "lib" / "CMakeFiles" / "divozovuz100.dir" / "src" / (rel[len("lib/src/"):] + ".o")
    obj.parent.mkdir(parents=True, exist_ok=True)
    deps = ["-MD", "-MF", str(obj) + ".d"] if depfile else []
    subprocess.run([compiler, "-I", str(root / "lib" / "include"), "-I", str(root / "lib" / "src"), *flags, *deps,
                    "-c", str(root / rel), "-o", str(obj)], check=True, timeout=60)
    return obj


@pytest.mark.parametrize("added, expected", [c[1:] for c in OBJECT_CASES], ids=[c[0] for c in OBJECT_CASES])
def test_object_check(tmp_path, added, expected):
    files = {**OBJECT_BASE, **added}
    make_tree(tmp_path, {"LAYERS.md": LAYERS_MD, **files})
    build = tmp_path / "build"
    for rel in files:
        compile_unit(tmp_path, build, rel)
    r = run_check(tmp_path, "--objects", str(build))
    if expected is None:
        assert r.returncode == 0, r.stdout + r.stderr
    else:
        assert r.returncode == 1, r.stdout + r.stderr
        assert expected in r.stdout
        assert r.stdout.count("\n") == 2, r.stdout


# What the compiler opens, which no include of the unit names: given a
# build folder, the check reads each unit's dependency output, links
# followed. Each case: (files, links (path -> where it points), the unit
# compiled and its flags, the expected message; None for a clean run).
OPENED_CASES = [
    ("down", {"lib/src/solve/shared/more.cpp": '#include "core/params.h"\n'}, {},
     ("lib/src/solve/shared/more.cpp",), None),
    ("relay_header_in_lib_include",
     {"lib/include/relay.h": '#include "../src/solve/shared/run.h"\n', "lib/src/core/more.cpp": '#include "relay.h"\n'},
     {}, ("lib/src/core/more.cpp",),
     "lib/src/core/more.cpp:1: opens solve/shared/run.h of the layer above (solve/shared solve/facts.h)"),
    ("forced_include", {"lib/src/core/more.cpp": "int f() { return 0; }\n"}, {},
     ("lib/src/core/more.cpp", "-include", "solve/shared/run.h"),
     "lib/src/core/more.cpp:1: opens solve/shared/run.h of the layer above"),
    ("symlinked_header", {"lib/src/core/more.cpp": '#include "core/link.h"\n'},
     {"lib/src/core/link.h": "../solve/shared/run.h"}, ("lib/src/core/more.cpp",),
     "lib/src/core/more.cpp:1: opens solve/shared/run.h of the layer above"),
    ("byte_order_mark", {"lib/src/core/more.cpp": '\ufeff#include "solve/shared/run.h"\n'}, {},
     ("lib/src/core/more.cpp",), "lib/src/core/more.cpp:1: opens solve/shared/run.h of the layer above"),
]


@pytest.mark.parametrize("files, links, unit, expected", [c[1:] for c in OPENED_CASES],
                         ids=[c[0] for c in OPENED_CASES])
def test_opened_files(tmp_path, files, links, unit, expected):
    make_tree(tmp_path, {**BASE, **files})
    for rel, target in links.items():
        os.symlink(target, tmp_path / rel)
    compile_unit(tmp_path, tmp_path / "build", *unit)
    r = run_check(tmp_path, "--objects", str(tmp_path / "build"))
    assert_verdict(r, expected)


def test_symlinked_header_fails_without_a_build(tmp_path):
    """A link is placed where it leads, by the include reader as well."""
    make_tree(tmp_path, {**BASE, "lib/src/core/more.cpp": '#include "link.h"\n'})
    os.symlink("../solve/shared/run.h", tmp_path / "lib/src/core/link.h")
    r = run_check(tmp_path)
    assert r.returncode == 1
    assert 'core/more.cpp:1: includes "link.h" of the layer above (solve/shared solve/facts.h)' in r.stdout


def ninja_log(records):
    """A Ninja log of dependencies (version 4) holding, for each (output,
    inputs), the paths and the output's record."""
    out, ids = [b"# ninjadeps\n", struct.pack("<i", 4)], {}

    def path_id(name):
        if name not in ids:
            raw = name.encode()
            raw += b"\0" * (-len(raw) % 4)
            ids[name] = len(ids)
            out.append(struct.pack("<I", len(raw) + 4) + raw + struct.pack("<I", ~ids[name] & 0xFFFFFFFF))
        return ids[name]

    for output, inputs in records:
        got = [path_id(output)] + [path_id(i) for i in inputs]
        body = struct.pack("<iII", got[0], 1, 0) + struct.pack(f"<{len(got) - 1}i", *got[1:])
        out.append(struct.pack("<I", len(body) | 0x80000000) + body)
    return b"".join(out)


def test_ninja_log_and_units_without_a_record(tmp_path):
    """A Ninja build keeps what each unit opened in .ninja_deps (names
    relative to the build folder); a unit with no record anywhere fails."""
    make_tree(tmp_path, {**BASE, "lib/src/core/more.cpp": "int g() { return 1; }\n",
                         "lib/src/core/other.cpp": "int h() { return 2; }\n"})
    build = tmp_path / "build"
    compile_unit(tmp_path, build, "lib/src/core/other.cpp", depfile=False)
    more = compile_unit(tmp_path, build, "lib/src/core/more.cpp", depfile=False)
    rel = os.path.relpath(more, build)
    (build / ".ninja_deps").write_bytes(ninja_log([
        (rel, ["../lib/src/core/more.cpp"]),
        (rel, ["../lib/src/core/more.cpp", "../lib/src/solve/shared/run.h"]),  # the later record holds
    ]))
    r = run_check(tmp_path, "--objects", str(build))
    assert r.returncode == 1
    assert "lib/src/core/more.cpp:1: opens solve/shared/run.h of the layer above" in r.stdout
    assert f"lib/src/core/other.cpp:1: has no record in {build} of the files its compiler opened" in r.stdout
    assert r.stdout.count("\n") == 3, r.stdout


def test_object_check_without_objects_fails(tmp_path):
    make_tree(tmp_path, BASE)
    (tmp_path / "build").mkdir()
    r = run_check(tmp_path, "--objects", str(tmp_path / "build"))
    assert r.returncode == 1 and "no object files of the library or the module" in r.stdout


def test_every_source_suffix_is_read(tmp_path):
    """A file of each C or C++ suffix, in either case, that includes a layer
    above is reported; a file of another suffix that nothing includes is
    not read."""
    suffixes = [".c", ".cc", ".cpp", ".cxx", ".c++", ".h", ".hh", ".hpp", ".hxx", ".h++",
                ".inc", ".inl", ".ipp", ".tcc", ".C", ".H", ".HPP"]
    up = "#include <solve/shared/run.h>\n"
    files = {f"lib/src/core/unit{i}{suffix}": up for i, suffix in enumerate(suffixes)}
    make_tree(tmp_path, {**BASE, **files, "lib/src/core/notes.txt": up})
    r = run_check(tmp_path)
    assert r.returncode == 1
    assert f"{len(suffixes)} violation(s)" in r.stdout, r.stdout
    for rel in files:
        assert f"{rel}:1: includes" in r.stdout


# The build's lists of sources, beside BASE's files.
LIB_CMAKE = """\
set(DIVOZOVUZ_SOURCES
  capi/api.cpp
  core/params.cpp
  solve/shared/run.cpp
)
add_executable(t "${CMAKE_CURRENT_SOURCE_DIR}/src/core/params.cpp")
"""
MODULE_CMAKE = """\
set(RAZIDEZU_SOURCES
  expr/linexpr.cpp  # the scalar expressions
  handles/var.cpp
  module/quelix.cpp
)
"""
LIST_CASES = [
    ("listed", {}, None),
    ("source_in_no_list", {"lib/src/core/more.cpp": "int f();\n"},
     "lib/src/core/more.cpp:1: is in no list of sources: add it to DIVOZOVUZ_SOURCES in lib/CMakeLists.txt"),
    ("other_unit_suffix_in_no_list", {"src/handles/c_part.c": "int f(void);\n"},
     "src/handles/c_part.c:1: is in no list of sources: add it to RAZIDEZU_SOURCES"),
    ("listed_file_gone", {"src/CMakeLists.txt": MODULE_CMAKE.replace("module/quelix.cpp", "module/gone.cpp\n  module/quelix.cpp")},
     "src/CMakeLists.txt:4: lists module/gone.cpp, which is no file of src"),
    ("listed_twice", {"lib/CMakeLists.txt": LIB_CMAKE.replace("  core/params.cpp\n", "  core/params.cpp\n  core/params.cpp\n")},
     "lib/CMakeLists.txt:4: lists core/params.cpp twice"),
    ("out_of_order", {"lib/CMakeLists.txt": LIB_CMAKE.replace("  capi/api.cpp\n  core/params.cpp\n", "  core/params.cpp\n  capi/api.cpp\n")},
     "lib/CMakeLists.txt:3: lists capi/api.cpp after core/params.cpp: the list is kept sorted"),
    # The library's tests' build lists its own sources (DIVOZOVUZ_TEST_SOURCES):
    # a unit is on one of the lists, once.
    ("on_the_tests_list", {"lib/src/core/hooks.cpp": "int f();\n",
                           "lib/CMakeLists.txt": LIB_CMAKE + "set(DIVOZOVUZ_TEST_SOURCES\n  core/hooks.cpp\n)\n"}, None),
    ("on_both_lists", {"lib/CMakeLists.txt": LIB_CMAKE + "set(DIVOZOVUZ_TEST_SOURCES\n  core/params.cpp\n)\n"},
     "lib/CMakeLists.txt:8: lists core/params.cpp twice"),
    ("glob_in_place_of_list", {"src/CMakeLists.txt": 'file(GLOB_RECURSE RAZIDEZU_SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")\n'},
     "src/CMakeLists.txt:1: names *.cpp, which is no file"),
    ("test_source_gone", {"lib/CMakeLists.txt": LIB_CMAKE.replace("/src/core/params.cpp", "/src/core/gone.cpp")},
     "lib/CMakeLists.txt:6: names src/core/gone.cpp, which is no file"),
]


@pytest.mark.parametrize("added, expected", [c[1:] for c in LIST_CASES], ids=[c[0] for c in LIST_CASES])
def test_source_lists(tmp_path, added, expected):
    """Each tree's list of sources in its CMake file holds every translation
    unit of the tree, once and in order, and names only files."""
    make_tree(tmp_path, {**BASE, "lib/CMakeLists.txt": LIB_CMAKE, "src/CMakeLists.txt": MODULE_CMAKE, **added})
    r = run_check(tmp_path)
    assert_verdict(r, expected)


def test_skipped_folder_is_listed_not_failed(tmp_path):
    make_tree(tmp_path, {**BASE, "lib/src/core/more.cpp": "#include <solve/shared/run.h>\n"})
    r = run_check(tmp_path, "--skip", "lib/src/core", "-v")
    assert r.returncode == 0, r.stdout + r.stderr
    assert "(skipped) lib/src/core/more.cpp:1:" in r.stdout


def test_layers_are_read_from_layers_md(tmp_path):
    """The placements are LAYERS.md's: swapping two lines of its table swaps
    the verdicts, and a LAYERS.md without tables places nothing."""
    swapped = LAYER_TABLES.replace("solve/           inner order below\nstore/\ncore/\n",
                                   "core/\nsolve/           inner order below\nstore/\n")
    make_tree(tmp_path, {**BASE, "LAYERS.md": "# Layers\n\n" + swapped + "\n" + LOOKUPS})
    r = run_check(tmp_path)
    assert r.returncode == 1
    assert 'solve/shared/run.cpp:2: includes "../../core/params.h" of the layer above (core)' in r.stdout
    make_tree(tmp_path, {"LAYERS.md": "# Layers\n\n" + LOOKUPS})
    r = run_check(tmp_path)
    assert r.returncode == 1
    assert "lib/src/core/params.cpp:1: is in no layer" in r.stdout
    assert "src/handles/var.cpp:1: is in no layer" in r.stdout
