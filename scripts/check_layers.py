#!/usr/bin/env python3
"""Checks that the layers of LAYERS.md point down only.

Three checks, over lib/src and src:
- an #include of a layer above the including file's layer (or of another
  folder on the same layer) is a violation. Quoted includes are looked up
  beside the including file first, then at the tree's root, as the compiler
  does; angle-bracket includes at the tree's root. So "../solve/run.h",
  "solve/run.h" and <solve/run.h> all name solve/run.h. An include that
  reaches into the other tree is a violation too: the module uses the
  library through its public header only;
- in lib/src, a call of a public QLX* function outside capi/ is a violation:
  the layers below the C shell call the C++ inside, not the shell;
- in src, a look-up by name of a module global that a unit above binds
  (a class, a module-level function or value, found by its name in a string
  literal: global("Var"), is_instance_of(x, "MVar"), ...) is a violation
  unless LAYERS.md's table of allowed look-ups lists it. Attribute names
  (class members, call_method(x, "setParam")) and the standard modules the
  module body imports are not look-ups of a unit.

The layers are the tables below; LAYERS.md explains them. Violations in the
folders given with --skip (default: none) are listed but do not fail the
check.

    python3 scripts/check_layers.py [--skip lib/src/solve,src/runtime] [-v] [--root DIR]

Exit status 0 when nothing outside the skipped folders goes up, 1 otherwise.
"""
import argparse
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# From the top down. The names in one inner list are one layer: none of them
# includes another. A name is a folder under the tree's root, or a file path
# under it where a file belongs to another layer than its folder.
LIB = [
    ["capi"],
    ["batch"],
    ["files"],
    ["attrs"],
    ["derived"],
    ["solve"],
    ["store"],
    ["core"],
]
SRC = [
    # The import-time body and the module-level functions: they know every
    # class unit.
    ["module"],
    ["model"],
    ["matrix"],
    ["handles", "collections", "consts", "env"],
    ["expr"],
    ["services"],
    ["runtime"],
]
# Data that every layer may include, and that includes nothing of the tree.
SHARED = {"src": {"docs"}, "lib/src": set()}
TREES = {"lib/src": LIB, "src": SRC}
DEFAULT_SKIP = ""

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include\s*([<"])([^">]+)[">]', re.M)
QLX_CALL = re.compile(r"\bQLX[a-z]\w*\s*\(")

# Where the units bind module globals: class statements, bound values and
# aliases, and module-level functions (FunctionDecl tables). Standard modules
# bound with import_module belong to no layer.
BINDS = [re.compile(r'\bclass_decl\(\s*"(\w+)"'), re.compile(r'\b(?:bind|alias)\(\s*"(\w+)"')]
FUNCTION_TABLE = re.compile(r"\bFunctionDecl\s+\w+\s*(?:\[\s*\])?\s*=?\s*\{")
FUNCTION_ENTRY = re.compile(r'"(\w+)"\s*,\s*"\(')
STRING = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
# Calls whose string argument is an attribute's name, not a global's.
ATTRIBUTE_CALLS = re.compile(
    r"\b(?:call_method|call_attr|getattr|setattr|field|set_field|PyObject_\w*Attr\w*|"
    r"PyObject_CallMethod\w*)\s*\([^;{}]*$")
MEMBER_NAME = re.compile(r'\s*,\s*Kind::')
LOOKUP_SECTION = "## Look-ups by name allowed upward"
# Classes made from a table of their kinds (a template over the kind), whose
# names the patterns above do not see, with the file that binds them.
BOUND_BY_TABLE = {
    "Constr": "handles/elements.cpp", "SOS": "handles/elements.cpp",
    "QConstr": "handles/elements.cpp", "GenConstr": "handles/elements.cpp",
    "MConstr": "matrix/mconstr.cpp", "MQConstr": "matrix/mconstr.cpp",
    "LinExpr": "expr/linexpr.cpp", "QuadExpr": "expr/quadexpr.cpp",
    "AttrConstClass": "consts/attrconst.cpp", "ErrorConstClass": "consts/errorconst.cpp",
    "ParamConstClass": "consts/paramconst.cpp", "StatusConstClass": "consts/statusconst.cpp",
}
# The type stub lists the module's classes and functions: each must have a
# place. (Its other top-level names are the stub's own type aliases.)
STUB = "src/razidezu.pyi"
STUB_NAMES = re.compile(r"^(?:class|def)\s+(\w+)", re.M)


def layer_of(table, rel):
    """The index of the layer of a path relative to its tree (0 is the top),
    and the name that placed it; None for paths of no layer."""
    best = None
    for depth, names in enumerate(table):
        for name in names:
            if rel == name or rel.startswith(name.rstrip("/") + "/"):
                if best is None or len(name) > len(best[1]):
                    best = (depth, name)
    return best


def strip_comments(text):
    """The text without comments; string literals stay, line numbers too."""
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def resolve(base, path, target, quoted):
    """The file an include names, as an absolute path: a quoted include
    beside the including file when that file exists, otherwise (and for
    angle brackets always) under the tree's root."""
    if quoted:
        beside = os.path.normpath(os.path.join(os.path.dirname(path), target))
        if os.path.isfile(beside):
            return beside
    return os.path.normpath(os.path.join(base, target))


def compare(table, mine, theirs, what):
    """The message for an include or look-up of `theirs` from `mine` that
    goes up or sideways, None when it points down or stays in the folder."""
    if theirs[0] < mine[0]:
        return f"{what} of the layer above ({theirs[1]})"
    if theirs[0] == mine[0] and theirs[1] != mine[1]:
        return f"{what} of the same layer ({theirs[1]})"
    return None


def sources(root):
    """(tree, base, path, rel, code) for every C/C++ file of both trees."""
    for tree in TREES:
        base = os.path.join(root, tree)
        for folder, dirs, files in os.walk(base):
            dirs.sort()
            for fn in sorted(files):
                if fn.endswith((".cpp", ".h", ".c")):
                    path = os.path.join(folder, fn)
                    with open(path, encoding="utf-8") as f:
                        yield tree, base, path, os.path.relpath(path, base), f.read()


def bound_globals(files):
    """Module global name -> the files (relative to src) that bind it."""
    owners = {}
    for rel, code in files:
        names = set()
        for pattern in BINDS:
            names.update(pattern.findall(code))
        for m in FUNCTION_TABLE.finditer(code):
            depth, i = 0, m.end() - 1
            for j in range(i, len(code)):
                depth += {"{": 1, "}": -1}.get(code[j], 0)
                if depth == 0:
                    break
            names.update(FUNCTION_ENTRY.findall(code[i:j]))
        for name in names:
            owners.setdefault(name, set()).add(rel)
    for name, rel in BOUND_BY_TABLE.items():
        owners.setdefault(name, set()).add(rel)
    return owners


def unplaced_names(root, owners):
    """The public names of the type stub that no unit is seen to bind."""
    try:
        with open(os.path.join(root, STUB), encoding="utf-8") as f:
            stub = f.read()
    except FileNotFoundError:
        return []
    return sorted({n for n in STUB_NAMES.findall(stub) if n not in owners})


def allowed_lookups(root):
    """The table of LAYERS.md's allowed look-ups: [(places, names)], each a
    set; a place is a file or folder under src, a name "*" allows any."""
    try:
        with open(os.path.join(root, "LAYERS.md"), encoding="utf-8") as f:
            text = f.read()
    except FileNotFoundError:
        return []
    if LOOKUP_SECTION not in text:
        return []
    section = text.split(LOOKUP_SECTION, 1)[1].split("\n## ", 1)[0]
    rows = []
    for line in section.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if not line.lstrip().startswith("|") or len(cells) < 3:
            continue
        places = set(re.findall(r"`([^`]+)`", cells[0]))
        names = set(re.findall(r"`([^`]+)`", cells[1]))
        if places and names:
            rows.append((places, names))
    return rows


def is_allowed(rows, rel, name):
    for places, names in rows:
        if name in names and any(rel == p or rel.startswith(p.rstrip("/") + "/") for p in places):
            return True
    return False


def lookups(code, owners):
    """(offset, name) for each string literal of the code that names a module
    global and is not an attribute's name."""
    for m in STRING.finditer(code):
        name = m.group(1)
        if name not in owners:
            continue
        if MEMBER_NAME.match(code, m.end()):
            continue
        statement = code[max(code.rfind(";", 0, m.start()), code.rfind("}", 0, m.start())) + 1:m.start()]
        if ATTRIBUTE_CALLS.search(statement):
            continue
        yield m.start(), name


def check(skip, root=ROOT):
    found = []  # (path, line, message)
    all_files = list(sources(root))
    owners = bound_globals((rel, strip_comments(code)) for tree, _, _, rel, code in all_files if tree == "src")
    allowed = allowed_lookups(root)
    for name in unplaced_names(root, owners):
        found.append((os.path.join(root, STUB), 1, f"no unit is seen to bind {name}: "
                      "add its file to BOUND_BY_TABLE in scripts/check_layers.py"))
    tree_bases = {tree: os.path.join(root, tree) for tree in TREES}
    for tree, base, path, rel, text in all_files:
        table = TREES[tree]
        mine = layer_of(table, rel)
        if mine is None:
            continue
        code = strip_comments(text)
        for m in INCLUDE.finditer(code):
            target = m.group(2)
            line = code.count("\n", 0, m.start()) + 1
            file = resolve(base, path, target, m.group(1) == '"')
            other = [t for t, b in tree_bases.items() if t != tree and file.startswith(b + os.sep)]
            if other:
                found.append((path, line, f'includes "{target}" of the other tree ({other[0]})'))
                continue
            if not file.startswith(base + os.sep):
                continue  # a public or outside header
            target_rel = os.path.relpath(file, base)
            if target_rel.split(os.sep)[0] in SHARED[tree]:
                continue
            theirs = layer_of(table, target_rel)
            if theirs is None:
                continue
            msg = compare(table, mine, theirs, f'includes "{target}"')
            if msg:
                found.append((path, line, msg))
        if tree == "lib/src" and mine[1] != "capi":
            for m in QLX_CALL.finditer(code):
                line = code.count("\n", 0, m.start()) + 1
                found.append((path, line, f"calls the C shell: {m.group(0).rstrip('( ')}"))
        if tree == "src":
            for offset, name in lookups(code, owners):
                placed = [layer_of(table, o) for o in sorted(owners[name])]
                placed = [p for p in placed if p]
                # A name bound on several layers (math, sys) is looked up
                # from the lowest that binds it.
                if not placed or any(compare(table, mine, p, "") is None for p in placed):
                    continue
                if is_allowed(allowed, rel, name):
                    continue
                line = code.count("\n", 0, offset) + 1
                msg = compare(table, mine, placed[0], f'looks up "{name}" by name')
                found.append((path, line, msg + "; LAYERS.md lists the allowed look-ups"))
    skipped = [os.path.join(root, s.strip()) for s in skip.split(",") if s.strip()]
    failing, listed = [], []
    for item in found:
        (listed if any(item[0].startswith(s + os.sep) for s in skipped) else failing).append(item)
    return failing, listed


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--skip", default=DEFAULT_SKIP, help="folders whose violations are listed only")
    ap.add_argument("-v", "--verbose", action="store_true", help="also list the skipped folders' violations")
    ap.add_argument("--root", default=ROOT, help="the repository to check (default: this one)")
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    failing, listed = check(args.skip, root)
    for path, line, msg in failing:
        print(f"{os.path.relpath(path, root)}:{line}: {msg}")
    if args.verbose:
        for path, line, msg in listed:
            print(f"(skipped) {os.path.relpath(path, root)}:{line}: {msg}")
    if args.skip:
        print(f"{len(failing)} violation(s); {len(listed)} in skipped folders ({args.skip})")
    else:
        print(f"{len(failing)} violation(s)")
    return 1 if failing else 0


if __name__ == "__main__":
    sys.exit(main())
