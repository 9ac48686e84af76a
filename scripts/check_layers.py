#!/usr/bin/env python3
"""Checks that the layers of LAYERS.md point down only.

Two checks, over lib/src and src:
- an #include "folder/file.h" of a layer above the including file's layer
  (or of another folder on the same layer) is a violation;
- in lib/src, a call of a public QLX* function outside capi/ is a violation:
  the layers below the C shell call the C++ inside, not the shell.

The layers are the tables below; LAYERS.md explains them. Violations in the
folders given with --skip (default: none) are listed but do not fail the
check.

    python3 scripts/check_layers.py [--skip lib/src/solve,src/runtime] [-v]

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

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include\s+"([^"]+)"', re.M)
QLX_CALL = re.compile(r"\bQLX[a-z]\w*\s*\(")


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
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def check(skip):
    found = []  # (path, line, message)
    for tree, table in TREES.items():
        base = os.path.join(ROOT, tree)
        for folder, _, files in os.walk(base):
            for fn in sorted(files):
                if not fn.endswith((".cpp", ".h", ".c")):
                    continue
                path = os.path.join(folder, fn)
                rel = os.path.relpath(path, base)
                mine = layer_of(table, rel)
                if mine is None:
                    continue
                text = open(path, encoding="utf-8").read()
                for m in INCLUDE.finditer(text):
                    target = m.group(1)
                    if target.split("/")[0] in SHARED[tree]:
                        continue
                    theirs = layer_of(table, target)
                    if theirs is None:
                        continue  # a public or outside header
                    line = text.count("\n", 0, m.start()) + 1
                    if theirs[0] < mine[0]:
                        found.append((path, line, f'includes "{target}" of the layer above ({theirs[1]})'))
                    elif theirs[0] == mine[0] and theirs[1] != mine[1]:
                        found.append((path, line, f'includes "{target}" of the same layer ({theirs[1]})'))
                if tree == "lib/src" and mine[1] != "capi":
                    code = strip_comments(text)
                    for m in QLX_CALL.finditer(code):
                        line = code.count("\n", 0, m.start()) + 1
                        found.append((path, line, f"calls the C shell: {m.group(0).rstrip('( ')}"))
    skipped = [os.path.join(ROOT, s.strip()) for s in skip.split(",") if s.strip()]
    failing, listed = [], []
    for item in found:
        (listed if any(item[0].startswith(s + os.sep) for s in skipped) else failing).append(item)
    return failing, listed


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--skip", default=DEFAULT_SKIP, help="folders whose violations are listed only")
    ap.add_argument("-v", "--verbose", action="store_true", help="also list the skipped folders' violations")
    args = ap.parse_args()
    failing, listed = check(args.skip)
    for path, line, msg in failing:
        print(f"{os.path.relpath(path, ROOT)}:{line}: {msg}")
    if args.verbose:
        for path, line, msg in listed:
            print(f"(skipped) {os.path.relpath(path, ROOT)}:{line}: {msg}")
    if args.skip:
        print(f"{len(failing)} violation(s); {len(listed)} in skipped folders ({args.skip})")
    else:
        print(f"{len(failing)} violation(s)")
    return 1 if failing else 0


if __name__ == "__main__":
    sys.exit(main())
