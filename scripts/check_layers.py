#!/usr/bin/env python3
"""Checks that the layers of LAYERS.md point down only, and fails closed.

Over lib/src and src, every file with a C or C++ suffix (SOURCE_SUFFIXES,
in any case) and every other file one of them includes is read as the
compiler reads its directives: line ends, backslash-newline splices and
comments first (translation phases 1-3), so that `#inc\<newline>lude`,
`#/**/include`, `# include` and `%:include` are includes, an include inside
a raw string is not, and a "/*" inside a string literal starts no comment.
Then:
- every source file belongs to a layer of LAYERS.md's tables (read from
  it, so the check and the document cannot differ): a file or folder
  missing from them is a violation, so a new room is placed before it is
  used;
- an #include (#import and #embed alike) of a layer above the including
  file's layer (or of another folder on the same layer) is a violation.
  Quoted includes are looked up beside the including file first, then at
  the tree's root, as the compiler does; angle-bracket includes at the
  tree's root. So "../solve/run.h",
  "solve/run.h" and <solve/run.h> all name solve/run.h. An include that
  reaches into the other tree is a violation too: the module uses the
  library through its public header only. An include the check cannot
  resolve (#include MACRO, or a quoted path into the tree's folders that
  names no file, #include_next, which goes on past the including file's
  folder along an include path the check does not know, or a directive
  named like an include that the compiler does not know) is a violation:
  it could name anything. So is a comment or raw string that never ends,
  which hides the rest of the file;
- in lib/src, a call of a public QLX* function outside capi/ is a violation:
  the layers below the C shell call the C++ inside, not the shell;
- in src, a look-up by name of a module global that a unit above binds
  (a class, a module-level function or value, found by its name in a string
  literal: global("Var"), is_instance_of(x, "MVar"), getattr(g_module,
  "Model"), ...) is a violation unless LAYERS.md's table of allowed
  look-ups lists it. Attribute names (class members, call_method(x,
  "setParam")) and the standard modules the module body imports are not
  look-ups of a unit. The name of every look-up must come from a string
  literal: at the call itself, or through a helper's parameter (then at
  each call of the helper), or from one of the tables of names listed in
  NAMES_FROM_TABLES; a name built at run time is a violation;
- every translation unit of a tree is on the build's list of its sources
  (BUILD_LISTS: a set() in its CMake file, one a line, sorted, once), and
  every line of the list and every source path the CMake file names
  elsewhere is a file;
- with --objects BUILD_DIR, the compiled objects of that build: an object
  of a layer that needs a symbol (a call, a function's address, a variable)
  which only objects of layers above it or beside it define is a
  violation. A forward declaration or an address taken gets around the
  include check, never around this one.

The layers are LAYERS.md's tables, read as TREE_SECTIONS says. Violations in the
folders given with --skip (default: none) are listed but do not fail the
check.

    python3 scripts/check_layers.py [--skip lib/src/solve,src/runtime] [-v] [--root DIR] [--objects BUILD_DIR]

Exit status 0 when nothing outside the skipped folders goes up, 1 otherwise.
"""
import argparse
import bisect
import os
import re
import struct
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The layers of each tree are read from LAYERS.md, from the top down: the
# code block of the section named in TREE_SECTIONS, where a line that starts
# at the margin is one layer and names its places before its description
# (folders ending in "/", or files where a file belongs to another layer than
# its folder); a layer whose only place is a folder with an "Inside <folder>"
# section of its own is that section's layers. The folders of a layer that
# names folders only are peers: none includes another; a layer that names
# files is one room, its folders and files together. A path is placed by the longest name that
# holds it; a path no name holds is in no layer, which fails.
TREE_SECTIONS = {"lib/src": "## The library (lib/src)", "src": "## The module (src)"}
INNER_SECTION = "## Inside "
# The suffixes of C and C++ sources and headers (matched in any case, as
# the compiler takes `.C` and `.H` for C++): every file with one under the
# trees is read, and so is any other file an include names.
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".c++", ".cp", ".h", ".hh", ".hpp", ".hxx", ".h++",
                   ".inc", ".inl", ".ipp", ".tcc", ".tpp", ".ixx", ".cppm")
PLACE = re.compile(r"[\w./-]+/|[\w./+-]+(?:" + "|".join(re.escape(s) for s in SOURCE_SUFFIXES) + ")")
# Data that every layer may include, and that includes nothing of the tree.
SHARED = {"src": {"docs"}, "lib/src": set()}
TREES = tuple(TREE_SECTIONS)
DEFAULT_SKIP = ""

# Translation phases 1 and 2: line ends, then backslash-newline splices
# (the compiler also splices a backslash that only blanks separate from the
# line's end, with a warning).
SPLICE = re.compile(r"\\[ \t\f\v]*\n")
# Phase 3, the tokens that decide what is a comment: comments, string and
# character literals (a literal that the line ends ends there, as the
# compiler takes it), raw strings, numbers (whose digit separators are no
# character literals), and line ends.
TOKENS = re.compile(r"""
    (?P<line>//)
  | (?P<block>/\*)
  | (?P<raw>(?<![\w])(?:u8|[uUL])?R"(?P<delim>[^\s()\\]{0,16})\()
  | (?P<literal>(?:(?<![\w])(?:u8|[uUL]))?(?:"(?:[^"\\\n]|\\.)*"?|'(?:[^'\\\n]|\\.)*'?))
  | (?P<number>(?<![\w])\.?[0-9](?:[eEpP][+-]|'[0-9A-Za-z_]|[0-9A-Za-z_.])*)
  | (?P<newline>\n)
""", re.X)
# A directive: `#` or its digraph `%:` first on a line (after phases 1-3,
# so comments between it and its name are blanks), then its name.
DIRECTIVE = re.compile(r"[ \t\f\v]*(?:#|%:)[ \t\f\v]*([A-Za-z_]\w*)([^\n]*)")
# The directives that bring in another file's text. `#include_next` goes
# on along the include path past the including file's folder, which the
# check does not know; any other directive whose name starts as these do is
# not one the compiler knows, so it cannot be read either.
INCLUDES = {"include", "import", "embed"}
INCLUDE_LIKE = re.compile(r"include|import|embed")
# The build's lists of each tree's sources: (its CMake file, the variables
# whose set() lists them one a line, relative to the tree; the first is
# required, the others (the library's tests' build adds its own) are read
# where the file has them). Every translation unit of the tree
# (TRANSLATION_UNITS, in any case) is on one of them, once, and every line
# names a file; a tree whose CMake file is absent (the small trees of the
# check's tests) has no list to compare.
BUILD_LISTS = {"lib/src": ("lib/CMakeLists.txt", ("DIVOZOVUZ_SOURCES", "DIVOZOVUZ_TEST_SOURCES")),
               "src": ("src/CMakeLists.txt", ("RAZIDEZU_SOURCES",))}
TRANSLATION_UNITS = (".c", ".cc", ".cp", ".cpp", ".cxx", ".c++", ".ixx", ".cppm")
# A source of the tree that the CMake file names by its path elsewhere
# (a test built with it): ${CMAKE_CURRENT_SOURCE_DIR}/<prefix><file>.
NAMED_SOURCE = re.compile(r"\$\{CMAKE_CURRENT_SOURCE_DIR\}/([^\s\"\\)$;]+)")
HEADER_NAME = re.compile(r'\s*(?:"([^"\n]+)"|<([^>\n]+)>)')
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
# A call on the module object or its namespace (getattr(g_module, ...),
# PyDict_GetItem(g_dict, ...)): its name argument names a module global.
ON_MODULE = re.compile(r"\b(\w+)\s*\(\s*(?:rz::)?g_(?:module|dict)\s*,")
# Of those, the ones that bind a name rather than read one.
BINDING_CALLS = re.compile(r"Set|Del|^setattr$|^delattr$")
# The functions that look a module global up by the name they are given,
# with the position of the name among their arguments. A function that
# hands one of its parameters on as such a name is found by the check and
# joins them.
LOOKUP_FUNCTIONS = {"global": 0, "call_global": 0, "is_instance_of": 1}
# Calls that make a name object of a name and keep it.
NAME_WRAPPERS = re.compile(r"^(?:RZ_STR|interned|PyUnicode_InternFromString|PyUnicode_FromString)\s*\((.*)\)$",
                           re.S)
# Look-ups whose name is read from a table of string literals, which the
# check does not follow (file under src, the argument as written). Each
# table's literals are seen by the look-up check where the table is, so
# their layers are checked there.
NAMES_FROM_TABLES = {
    # The element handles' class names, from handles/elements.cpp's table.
    ("handles/handle_common.cpp", "handle_info(kind).class_name"),
    ("handles/handle_common.h", "handle_info(K).class_name"),
    ("model/model_core.cpp", "names[k]"),
    ("matrix/mconstr_common.cpp", "handle_info(info.element).class_name"),
    # The matrix constraint classes' names, from matrix/mconstr.cpp's table.
    ("matrix/mconstr_common.cpp", "info.class_name"),
    # The classes a matrix row block makes, from its table (row_block.cpp).
    ("matrix/row_block.cpp", "class_name_key(c)"),
    # The classes that carry a model, for QuelixError(obj) (kModelBearing).
    ("services/exception.cpp", "kModelBearing[i]"),
    # A class's base, from its class statement's declaration (class_decl).
    ("runtime/module.cpp", "name.c_str()"),
}
# Places where a room of lib/src still reaches a room above or beside it
# while the rooms are being sorted, each with a comment saying the move that
# ends it: (file, the file it includes, or whose symbols it needs), relative
# to lib/src. None today; the check notes one that is no longer needed.
INCLUDE_EXCEPTIONS = set()
SYMBOL_EXCEPTIONS = set()
CONTROL = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "alignof", "static_assert"}
NOT_A_TYPE = {"return", "throw", "case", "else", "co_return", "delete", "new", "not", "and", "or"}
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


def code_block(text, heading):
    """The first code block of the section whose heading starts with
    `heading`, as lines; None without such a section or block."""
    at = text.find("\n" + heading)
    if at < 0:
        return None
    section = text[at + 1:].split("\n## ", 1)[0]
    m = re.search(r"^```[^\n]*\n(.*?)^```", section, re.S | re.M)
    return m.group(1).splitlines() if m else None


def block_layers(lines):
    """The layers of a code block: the places each margin line names."""
    layers = []
    for line in lines:
        if not line or line[0].isspace():
            continue
        names = []
        for token in line.split():
            if not PLACE.fullmatch(token):
                break
            names.append(token.rstrip("/"))
        if names:
            layers.append(names)
    return layers


def read_layers(root):
    """Tree -> its layers from the top down, as LAYERS.md places them; a
    tree LAYERS.md gives no table for has none (every file of it then fails
    as in no layer)."""
    try:
        with open(os.path.join(root, "LAYERS.md"), encoding="utf-8") as f:
            text = f.read()
    except FileNotFoundError:
        text = ""
    tables = {}
    for tree, heading in TREE_SECTIONS.items():
        layers = []
        for names in block_layers(code_block(text, heading) or []):
            inner = code_block(text, f"{INNER_SECTION}{names[0]}/") if len(names) == 1 else None
            layers.extend(block_layers(inner) if inner else [names])
        tables[tree] = layers
    return tables


def layer_of(table, rel):
    """The index of the layer of a path relative to its tree (0 is the top),
    and the room that placed it: the folder, or for a layer that names files
    one by one everything that layer names together; None for paths of no
    layer."""
    best = None
    for depth, names in enumerate(table):
        for name in names:
            if rel == name or rel.startswith(name.rstrip("/") + "/"):
                if best is None or len(name) > len(best[1]):
                    best = (depth, name)
    if best and any(is_source(n) for n in table[best[0]]):
        best = (best[0], " ".join(table[best[0]]))
    return best


def translate(text):
    """The code as the compiler reads its directives, after translation
    phases 1-3: line ends made "\\n", backslash-newline splices joined and
    each comment made one blank; string and character literals stay as
    they are. Returns (code, line starts, faults): the code keeps the
    file's line count (the line ends a splice or a comment took are put
    back after the logical line they were in), so a logical line starts on
    its first line's number; the line starts are the offsets in the code
    where a logical line begins (not those inside a raw string), the only
    places a directive can start; faults are (offset, message) for what
    leaves the rest of the file unreadable (a comment or raw string that
    never ends). Trigraphs stay: C++17 and the compiler's default GNU modes
    do not replace them."""
    text = text.replace("\r\n", "\n").replace("\r", "\n")
    parts = SPLICE.split(text)
    s = "".join(parts)
    # Where each splice was, in the joined text: its line end is owed from there.
    splices, at = [], 0
    for part in parts[:-1]:
        at += len(part)
        splices.append(at)
    out, size, starts, faults = [], 0, [0], []
    owed = 0        # line ends taken by comments of the current logical line
    spliced = 0     # splices before the current point already paid
    pos = 0

    def emit(piece):
        nonlocal size
        out.append(piece)
        size += len(piece)

    while True:
        m = TOKENS.search(s, pos)
        if not m:
            break
        emit(s[pos:m.start()])
        kind = m.lastgroup if m.lastgroup != "delim" else "raw"
        if kind == "line":
            end = s.find("\n", m.start())
            end = len(s) if end < 0 else end
            emit(" ")
            pos = end
        elif kind == "block":
            end = s.find("*/", m.end())
            if end < 0:
                faults.append((size, "has a comment that never ends"))
            end = len(s) if end < 0 else end + 2
            owed += s.count("\n", m.start(), end)
            emit(" ")
            pos = end
        elif kind == "raw":
            close = ")" + m.group("delim") + '"'
            end = s.find(close, m.end())
            if end < 0:
                faults.append((size, "has a raw string that never ends"))
            pos = len(s) if end < 0 else end + len(close)
            emit(s[m.start():pos])
        elif kind == "newline":
            paid = bisect.bisect_right(splices, m.start())
            emit("\n" * (1 + owed + paid - spliced))
            owed, spliced = 0, paid
            pos = m.end()
            starts.append(size)
        else:
            emit(m.group(0))
            pos = m.end()
    emit(s[pos:])
    emit("\n" * (owed + len(splices) - spliced))
    return "".join(out), starts, faults


def directives(code, starts):
    """(offset, name, rest of the line) of each directive of translated code."""
    for at in starts:
        m = DIRECTIVE.match(code, at)
        if m:
            yield at, m.group(1), m.group(2)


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


def is_source(name):
    return name.lower().endswith(SOURCE_SUFFIXES)


def read_source(path):
    """The file's text; a UTF-8 byte-order mark at its start, which the
    compiler skips, is no part of its first line."""
    with open(path, encoding="utf-8-sig", errors="replace") as f:
        return f.read()


def header_name(rest):
    """(name, quoted) of the file an include's rest of line names, None for
    anything else (a macro)."""
    m = HEADER_NAME.match(rest)
    if not m:
        return None
    return (m.group(1), True) if m.group(1) is not None else (m.group(2), False)


def sources(root):
    """(tree, base, path, rel, code, line starts, faults) for every file of
    both trees with a source suffix, then for every other file of a tree
    that one of them includes (and so on), as translate reads them."""
    todo = []
    for tree in TREES:
        base = os.path.join(root, tree)
        for folder, dirs, files in os.walk(base):
            dirs.sort()
            todo.extend((tree, base, os.path.join(folder, fn)) for fn in sorted(files) if is_source(fn))
    seen = {path for _, _, path in todo}
    while todo:
        tree, base, path = todo.pop(0)
        code, starts, faults = translate(read_source(path))
        yield tree, base, path, os.path.relpath(path, base), code, starts, faults
        for _, name, rest in directives(code, starts):
            named = header_name(rest) if name in INCLUDES else None
            if named:
                file = resolve(base, path, *named)
                if file.startswith(base + os.sep) and os.path.isfile(file) and file not in seen:
                    seen.add(file)
                    todo.append((tree, base, file))


def build_list_violations(root):
    """(path, line, message) for each translation unit of a tree that its
    CMake file's list leaves out, each line of the list that names no file
    or repeats one or breaks its order, and each source path the CMake file
    names elsewhere that names no file."""
    found = []
    for tree, (cmake, variables) in BUILD_LISTS.items():
        cmake_path = os.path.join(root, cmake)
        if not os.path.isfile(cmake_path):
            continue
        with open(cmake_path, encoding="utf-8") as f:
            text = f.read()
        prefix = os.path.relpath(os.path.join(root, tree), os.path.dirname(cmake_path)).replace(os.sep, "/")
        prefix = "" if prefix == "." else prefix + "/"
        for m in NAMED_SOURCE.finditer(text):
            named = m.group(1)
            if named.startswith(prefix) and is_source(named) and \
                    not os.path.isfile(os.path.join(os.path.dirname(cmake_path), named)):
                found.append((cmake_path, text.count("\n", 0, m.start()) + 1, f"names {named}, which is no file"))
        listed = set()
        for k, variable in enumerate(variables):
            m = re.search(r"^\s*set\(\s*" + variable + r"\b([^)]*)\)", text, re.M)
            if not m:
                if k == 0:
                    found.append((cmake_path, 1, f"has no list of the sources of {tree}: set({variable} ...), "
                                  "one a line"))
                continue
            previous = None
            first = text.count("\n", 0, m.start(1)) + 1
            for i, raw in enumerate(m.group(1).split("\n")):
                entry = raw.split("#", 1)[0].strip()
                if not entry:
                    continue
                line = first + i
                if not os.path.isfile(os.path.join(root, tree, entry)):
                    found.append((cmake_path, line, f"lists {entry}, which is no file of {tree}"))
                if entry in listed:
                    found.append((cmake_path, line, f"lists {entry} twice"))
                elif previous is not None and entry < previous:
                    found.append((cmake_path, line, f"lists {entry} after {previous}: the list is kept sorted"))
                listed.add(entry)
                previous = entry
        variable = variables[0]
        base = os.path.join(root, tree)
        for folder, dirs, files in os.walk(base):
            dirs.sort()
            for fn in sorted(files):
                rel = os.path.relpath(os.path.join(folder, fn), base).replace(os.sep, "/")
                if fn.lower().endswith(TRANSLATION_UNITS) and rel not in listed:
                    found.append((os.path.join(base, rel), 1, f"is in no list of sources: add it to {variable} "
                                  f"in {cmake}, or remove it"))
    return found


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
        if ATTRIBUTE_CALLS.search(statement) and not ON_MODULE.search(statement):
            continue
        yield m.start(), name


def mask_strings(code):
    """The code with the contents of its string and character literals
    blanked (same length), so that brackets inside them do not count."""
    return re.sub(r'"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'',
                  lambda m: m.group(0)[0] + " " * (len(m.group(0)) - 2) + m.group(0)[-1], code)


def closing(masked, i):
    """The index of the bracket that closes the one at i."""
    pairs = {"(": ")", "[": "]", "{": "}"}
    stack = []
    for j in range(i, len(masked)):
        c = masked[j]
        if c in pairs:
            stack.append(pairs[c])
        elif stack and c == stack[-1]:
            stack.pop()
            if not stack:
                return j
    return len(masked)


def split_args(code, masked, open_at):
    """The arguments (text as written) of the call whose '(' is at open_at."""
    end = closing(masked, open_at)
    args, depth, start = [], 0, open_at + 1
    for j in range(open_at + 1, end):
        c = masked[j]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 0:
            args.append(code[start:j].strip())
            start = j + 1
    last = code[start:end].strip()
    if last or args:
        args.append(last)
    return args


def calls_of(code, masked, name):
    """(offset, arguments) of each call of `name` that is not its
    definition or declaration."""
    for m in re.finditer(r"(?<![\w.>:])" + re.escape(name) + r"\s*\(", masked):
        before = masked[:m.start()].rstrip()
        word = re.search(r"([\w*&>]+)$", before)
        if word and word.group(1) not in NOT_A_TYPE and not before.endswith(("&&", "||")):
            continue  # `Ref global(...)`: a definition or declaration
        yield m.start(), split_args(code, masked, m.end() - 1)


def enclosing_functions(masked, offset):
    """(name, parameter names) of the named functions around an offset,
    innermost first."""
    out, depth, i = [], 0, offset
    while i > 0:
        i -= 1
        c = masked[i]
        if c == "}":
            depth += 1
        elif c == "{":
            if depth:
                depth -= 1
                continue
            head = masked[max(0, i - 2000):i]
            head = re.split(r"[;{}]", head)[-1]
            m = re.search(r"(\w+)\s*(\((?:[^()]|\([^()]*\))*\))\s*"
                          r"(?:const|noexcept|override|final|mutable|->[^{]*|\s)*$", head)
            if m and m.group(1) not in CONTROL:
                params = []
                for p in split_args(m.group(2), m.group(2), 0):
                    p = p.split("=")[0].strip()
                    w = re.findall(r"\w+", p.replace("[]", ""))
                    if w:
                        params.append(w[-1])
                out.append((m.group(1), params))
    return out


def name_source(code, masked, offset, arg):
    """Where a look-up's name comes from: ("literal", None), ("param",
    (function, index)) or ("built", None)."""
    arg = arg.strip()
    m = NAME_WRAPPERS.match(arg)
    if m:
        arg = m.group(1).strip()
    if re.fullmatch(r'"(?:[^"\\\n]|\\.)*"', arg):
        return "literal", None
    choice = re.fullmatch(r"[\w.!>()\s-]+\?(.*):(.*)", arg, re.S)
    if choice and all(name_source(code, masked, offset, a)[0] == "literal" for a in choice.groups()):
        return "literal", None
    if re.fullmatch(r'\{\s*"[^{}]*"\s*\}', arg) and all(
            re.fullmatch(r'"(?:[^"\\\n]|\\.)*"', a.strip()) for a in arg[1:-1].split(",")):
        return "literal", None
    if not re.fullmatch(r"\w+", arg):
        return "built", None
    functions = enclosing_functions(masked, offset)
    if not functions:
        return "built", None
    fn, params = functions[0]
    # A loop variable: `for (const char *c : {"MVar", ...})` or over a
    # parameter.
    body = masked[:offset]
    loops = list(re.finditer(r"\bfor\s*\([^;()]*\b" + arg + r"\s*:", body))
    if loops:
        open_at = loops[-1].start() + body[loops[-1].start():].index("(")
        rng = code[loops[-1].end():closing(masked, open_at)].strip()
        return name_source(code, masked, loops[-1].end(), rng)
    if arg in params:
        return "param", (fn, params.index(arg))
    return "built", None


def name_lookups(files):
    """(rel, offset, message) for each look-up of a module global whose name
    is not taken from a literal. files: [(rel, code)] of src."""
    sinks = dict(LOOKUP_FUNCTIONS)
    prepared = [(rel, code, mask_strings(code)) for rel, code in files]
    found, seen, todo, reported = [], set(), list(sinks.items()), set()
    # The calls on the module object or namespace, then those of each
    # look-up function, and of each function found to hand its parameter on.
    sites = []
    for rel, code, masked in prepared:
        for m in ON_MODULE.finditer(masked):
            if BINDING_CALLS.search(m.group(1)):
                continue
            open_at = masked.index("(", m.start())
            args = split_args(code, masked, open_at)
            if len(args) > 1:
                sites.append((rel, code, masked, open_at, args[1]))
    while sites or todo:
        for rel, code, masked, offset, arg in sites:
            kind, where = name_source(code, masked, offset, arg)
            if kind == "built" and (rel, arg) not in NAMES_FROM_TABLES and (rel, offset) not in reported:
                reported.add((rel, offset))
                found.append((rel, offset, f"looks up a module global by a name that is not a literal ({arg})"))
            elif kind == "param" and where not in seen:
                seen.add(where)
                todo.append(where)
        sites = []
        while todo:
            fn, index = todo.pop()
            seen.add((fn, index))
            for rel, code, masked in prepared:
                for offset, args in calls_of(code, masked, fn):
                    if index < len(args):
                        sites.append((rel, code, masked, offset, args[index]))
            break
    return found


# The object files of each tree in a CMake build folder: the library's
# targets compile lib/src/<rel> (the objects both its builds share, the
# user's own and the tests' own), the module's src/<rel>.
OBJECT_DIRS = {"lib/src": ("CMakeFiles/divozovuz100_objects.dir/src/", "CMakeFiles/divozovuz100.dir/src/",
                           "CMakeFiles/divozovuz100_tests.dir/src/"),
               "src": ("CMakeFiles/razidezu.dir/",)}


def build_objects(build):
    """(tree, rel, path) of each object file of our two targets in a build
    folder."""
    for folder, dirs, files in os.walk(build):
        dirs.sort()
        for fn in sorted(files):
            if not fn.endswith(".o"):
                continue
            path = os.path.join(folder, fn)
            norm = path.replace(os.sep, "/")
            for tree, markers in OBJECT_DIRS.items():
                for marker in markers:
                    at = norm.find("/" + marker)
                    if at >= 0:
                        yield tree, norm[at + 1 + len(marker):-2], path


def ninja_deps(build):
    """{output, as the build names it (relative to the build folder): [the
    files its compiler opened]} from Ninja's log of dependencies
    (.ninja_deps, versions 3 and 4: records of a path, or of an output's
    inputs, the later record of an output the one that holds); {} without
    one."""
    try:
        with open(os.path.join(build, ".ninja_deps"), "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return {}
    magic = b"# ninjadeps\n"
    if not data.startswith(magic) or len(data) < len(magic) + 4:
        raise ValueError(f"{build}/.ninja_deps: not a log of dependencies")
    version = struct.unpack_from("<i", data, len(magic))[0]
    if version not in (3, 4):
        raise ValueError(f"{build}/.ninja_deps: version {version}, which the check does not read")
    stamp = 8 if version == 4 else 4
    paths, deps, at = [], {}, len(magic) + 4
    while at + 4 <= len(data):
        (size,) = struct.unpack_from("<I", data, at)
        at += 4
        record = data[at:at + (size & 0x7FFFFFFF)]
        at += size & 0x7FFFFFFF
        if size & 0x80000000:
            (out,) = struct.unpack_from("<i", record, 0)
            ids = struct.unpack_from(f"<{(len(record) - 4 - stamp) // 4}i", record, 4 + stamp)
            deps[out] = ids
        else:
            paths.append(record[:-4].rstrip(b"\0").decode("utf-8", "surrogateescape"))
    return {paths[out]: [paths[i] for i in ids] for out, ids in deps.items() if out < len(paths)}


def make_deps(path):
    """The files a make-style dependency file (the compiler's -MD output)
    names after its first target; None where there is none."""
    try:
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            text = f.read()
    except FileNotFoundError:
        return None
    rule = re.split(r"(?<!\\)\n", text.replace("\\\n", " "), maxsplit=1)[0]
    _, sep, rest = rule.partition(": ")
    if not sep:
        return []
    return [t.replace("\\ ", " ") for t in re.findall(r"(?:\\ |[^\s])+", rest)]


def opened_files(build, objects):
    """{object path: [the files its compiler opened, as real paths]}: from
    Ninja's log of a Ninja build, or from the dependency file beside each
    object (<object>.d, or the object's name with .d for .o) of another
    generator's build. Relative names are the build folder's (Ninja's and
    the compiler's working folder). An object with no record is left out."""
    logged = {os.path.realpath(os.path.join(build, out)): ins for out, ins in ninja_deps(build).items()}
    out = {}
    for path in objects:
        names = logged.get(os.path.realpath(path))
        if names is None:
            for d in (path + ".d", path[:-2] + ".d"):
                names = make_deps(d)
                if names is not None:
                    break
        if names is not None:
            out[path] = [os.path.realpath(os.path.join(build, n)) for n in names]
    return out


def symbols(paths):
    """{path: (defined, undefined)} from nm, names as the linker sees them."""
    out = {p: (set(), set()) for p in paths}
    for i in range(0, len(paths), 200):
        chunk = paths[i:i + 200]
        r = subprocess.run(["nm", "-P", "-A", *chunk], capture_output=True, text=True, check=True)
        for line in r.stdout.splitlines():
            file, _, rest = line.partition(": ")
            parts = rest.split()
            if len(parts) < 2 or file not in out:
                continue
            name, kind = parts[0], parts[1]
            (out[file][1] if kind in "Uw" else out[file][0]).add(name)
    return out


def demangle(names):
    r = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True)
    got = r.stdout.splitlines() if r.returncode == 0 else []
    return dict(zip(names, got)) if len(got) == len(names) else {n: n for n in names}


def opened_violations(root, build, objects, tables, used):
    """(source path, 1, message) for each file the compiler opened for a
    unit (its dependency output, links followed to the real file) of a
    layer above the unit's, or beside it, or of the other tree: what an
    include does not name but the compiler reads (a header that relays
    one of lib/include or elsewhere, a link, a file forced in with
    -include) is caught here. A unit with no record of what it opened
    fails."""
    opened = opened_files(build, [p for _, _, p in objects])
    bases = {tree: os.path.realpath(os.path.join(root, tree)) for tree in TREES}
    found = []
    for tree, rel, path in objects:
        layers = tables[tree]
        mine = layer_of(layers, rel)
        if mine is None:
            continue  # reported as a file of no layer
        source = os.path.join(root, tree, rel)
        if path not in opened:
            found.append((source, 1, f"has no record in {build} of the files its compiler opened "
                          "(.ninja_deps, or a .d file beside its object)"))
            continue
        for real in dict.fromkeys(opened[path]):
            inside = [t for t, b in bases.items() if real.startswith(b + os.sep)]
            if not inside:
                continue  # a public, system or other library's header
            if inside[0] != tree:
                found.append((source, 1, f"opens {os.path.relpath(real, root)} of the other tree ({inside[0]})"))
                continue
            theirs_rel = os.path.relpath(real, bases[tree])
            if theirs_rel.split(os.sep)[0] in SHARED[tree]:
                continue
            theirs = layer_of(layers, theirs_rel)
            if theirs is None:
                found.append((source, 1, f"opens {theirs_rel}, which is in no layer"))
                continue
            msg = compare(layers, mine, theirs, f"opens {theirs_rel}")
            if msg and tree == "lib/src" and (rel, theirs_rel) in INCLUDE_EXCEPTIONS:
                used.add((rel, theirs_rel))
            elif msg:
                found.append((source, 1, msg + " (what its compiler read)"))
    return found


def object_violations(root, build, used, tables):
    """(source path, 1, message) for each symbol an object needs that only
    objects above its layer, or beside it, define."""
    objects = [(tree, rel, path) for tree, rel, path in build_objects(build)
               if os.path.isfile(os.path.join(root, tree, rel))]
    if not objects:
        return [(os.path.join(root, "scripts", "check_layers.py"), 1,
                 f"no object files of the library or the module in {build}")]
    found = opened_violations(root, build, objects, tables, used)
    table = symbols([p for _, _, p in objects])
    definers = {}
    for tree, rel, path in objects:
        for name in table[path][0]:
            definers.setdefault((tree, name), []).append(rel)
    for tree, rel, path in objects:
        layers = tables[tree]
        mine = layer_of(layers, rel)
        if mine is None:
            continue  # reported as a file of no layer
        bad = {}
        for name in table[path][1]:
            where = definers.get((tree, name))
            if not where:
                continue  # the runtime's, another library's, or a public header's
            placed = [(layer_of(layers, w), w) for w in where]
            if any(p is None or compare(layers, mine, p, "") is None for p, _ in placed):
                continue
            excepted = [(rel, w) for _, w in placed if tree == "lib/src" and (rel, w) in SYMBOL_EXCEPTIONS]
            if excepted:
                used.update(excepted)
                continue
            bad[name] = compare(layers, mine, placed[0][0], "needs a symbol") + f" defined in {placed[0][1]}"
        if bad:
            shown = demangle(sorted(bad))
            for name in sorted(bad):
                found.append((os.path.join(root, tree, rel), 1, f"{bad[name]}: {shown[name]}"))
    return found


def check(skip, root=ROOT, objects=None):
    found = []  # (path, line, message)
    all_files = list(sources(root))
    tables = read_layers(root)
    owners = bound_globals((rel, code) for tree, _, _, rel, code, _, _ in all_files if tree == "src")
    allowed = allowed_lookups(root)
    for name in unplaced_names(root, owners):
        found.append((os.path.join(root, STUB), 1, f"no unit is seen to bind {name}: "
                      "add its file to BOUND_BY_TABLE in scripts/check_layers.py"))
    tree_bases = {tree: os.path.join(root, tree) for tree in TREES}
    src_code = []
    used = set()
    for tree, base, path, rel, code, starts, faults in all_files:
        table = tables[tree]
        mine = layer_of(table, rel)
        if mine is None:
            if rel.split(os.sep)[0] not in SHARED[tree]:
                found.append((path, 1, f"is in no layer: place {os.path.dirname(rel) or rel} "
                              "in LAYERS.md's layer tables"))
            continue
        if tree == "src":
            src_code.append((rel, code))
        for offset, message in faults:
            found.append((path, code.count("\n", 0, offset) + 1, message))
        for offset, name, rest in directives(code, starts):
            if not INCLUDE_LIKE.match(name):
                continue
            line = code.count("\n", 0, offset) + 1
            named = header_name(rest) if name in INCLUDES else None
            if named is None and name in INCLUDES:
                found.append((path, line, f"includes {rest.strip()}, which the check cannot resolve"))
                continue
            if named is None:
                what = ("searches the include path past the including file's folder" if name == "include_next"
                        else "is named like an include and is none the compiler knows")
                found.append((path, line, f"#{name} {rest.strip()}: {what}, which the check cannot resolve"))
                continue
            target, quoted = named
            file = resolve(base, path, target, quoted)
            other = [t for t, b in tree_bases.items() if t != tree and file.startswith(b + os.sep)]
            if other:
                found.append((path, line, f'includes "{target}" of the other tree ({other[0]})'))
                continue
            if not file.startswith(base + os.sep):
                continue  # a public or outside header
            target_rel = os.path.relpath(file, base)
            if target_rel.split(os.sep)[0] in SHARED[tree]:
                continue
            # A quoted path into one of the tree's folders that names no file.
            into_folder = os.sep in target_rel and os.path.isdir(os.path.join(base, target_rel.split(os.sep)[0]))
            if quoted and into_folder and not os.path.isfile(file):
                found.append((path, line, f'includes "{target}", which names no file'))
                continue
            # A link is placed where it leads: the file the compiler opens.
            real = os.path.realpath(file)
            real_base = os.path.realpath(base)
            if real != os.path.join(real_base, target_rel):
                other = [t for t, b in tree_bases.items() if real.startswith(os.path.realpath(b) + os.sep)]
                if other and other[0] != tree:
                    found.append((path, line, f'includes "{target}", a link into the other tree ({other[0]})'))
                    continue
                if not real.startswith(real_base + os.sep):
                    found.append((path, line, f'includes "{target}", a link out of the tree to {real}'))
                    continue
                target_rel = os.path.relpath(real, real_base)
            theirs = layer_of(table, target_rel)
            if theirs is None:
                continue  # reported as a file of no layer
            msg = compare(table, mine, theirs, f'includes "{target}"')
            if msg and tree == "lib/src" and (rel, target_rel) in INCLUDE_EXCEPTIONS:
                used.add((rel, target_rel))
            elif msg:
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
    found.extend(build_list_violations(root))
    codes = dict(src_code)
    for rel, offset, msg in name_lookups(src_code):
        found.append((os.path.join(root, "src", rel), codes[rel].count("\n", 0, offset) + 1, msg))
    def stale(exceptions):
        return sorted((a, b) for a, b in exceptions - used if os.path.isfile(os.path.join(root, "lib/src", a)))
    notes = [f"{a}: the exception for {b} in INCLUDE_EXCEPTIONS is no longer needed"
             for a, b in stale(INCLUDE_EXCEPTIONS)]
    if objects:
        found.extend(object_violations(root, objects, used, tables))
        notes += [f"{a}: the exception for {b} in SYMBOL_EXCEPTIONS is no longer needed"
                  for a, b in stale(SYMBOL_EXCEPTIONS)]
    skipped = [os.path.join(root, s.strip()) for s in skip.split(",") if s.strip()]
    failing, listed = [], []
    for item in found:
        (listed if any(item[0].startswith(s + os.sep) for s in skipped) else failing).append(item)
    return failing, listed, notes


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--skip", default=DEFAULT_SKIP, help="folders whose violations are listed only")
    ap.add_argument("-v", "--verbose", action="store_true", help="also list the skipped folders' violations")
    ap.add_argument("--root", default=ROOT, help="the repository to check (default: this one)")
    ap.add_argument("--objects", metavar="BUILD_DIR",
                    help="also check the symbols the compiled objects of this build folder need")
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    failing, listed, notes = check(args.skip, root, args.objects and os.path.abspath(args.objects))
    for note in notes:
        print(f"note: {note}")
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
