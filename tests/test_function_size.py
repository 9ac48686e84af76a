"""The library's functions stay short enough to read: none in lib/src longer
than 120 lines, and none in lib/src/solve, where the answer paths are, of a
cyclomatic complexity over 30 (lizard's counts). A function that grows past
either bar is split into named steps rather than let through here.

KNOWN lists the few still over a bar, each to be split; one that no longer
is must leave the list, so the list only shrinks."""
import os
from pathlib import Path

import pytest

pytestmark = pytest.mark.pure_python

ROOT = Path(__file__).resolve().parent.parent
LIBRARY = ROOT / "lib" / "src"
SOLVE = LIBRARY / "solve"
MAX_LINES = 120
MAX_COMPLEXITY = 30

# (file under lib/src, function): still over a bar.
KNOWN = {
    ("solve/highs/qp_slices.cpp", "qlx::run_qp_in_slices"),
}


def over_a_bar():
    # CI installs lizard with the test extra; elsewhere a missing one skips.
    if os.environ.get("CI"):
        import lizard
    else:
        lizard = pytest.importorskip("lizard")
    sources = sorted(str(p) for p in LIBRARY.rglob("*") if p.suffix in (".cpp", ".h"))
    over = {}
    for info in lizard.analyze_files(sources):
        path = Path(info.filename)
        for function in info.function_list:
            why = []
            if function.length > MAX_LINES:
                why.append("%d lines" % function.length)
            if path.is_relative_to(SOLVE) and function.cyclomatic_complexity > MAX_COMPLEXITY:
                why.append("complexity %d" % function.cyclomatic_complexity)
            if why:
                over[(path.relative_to(LIBRARY).as_posix(), function.name)] = ", ".join(why)
    return over


def test_no_function_is_too_long_or_too_branched():
    over = over_a_bar()
    assert {k: v for k, v in over.items() if k not in KNOWN} == {}
    assert KNOWN - over.keys() == set(), "split now: take these off KNOWN"
