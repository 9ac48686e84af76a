"""The help texts of the public methods of the matrix classes and Model, in
the module's layout, and what the run of a failing callback is documented
as."""
import inspect
from pathlib import Path

import pytest

import razidezu as rz

ROOT = Path(__file__).resolve().parent.parent
CLASSES = [rz.MVar, rz.MConstr, rz.MQConstr, rz.MLinExpr, rz.MQuadExpr, rz.Model]


def public_methods(cls):
    for name, member in vars(cls).items():
        if name.startswith("_") or isinstance(member, property) or not callable(getattr(cls, name)):
            continue
        yield name, getattr(cls, name)


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_every_public_method_has_the_sections_of_the_layout(cls):
    # A leading line break, then "ROUTINE:" with the call form, "PURPOSE:",
    # "ARGUMENTS:", "RETURN VALUE:" and "EXAMPLE:", each heading indented by
    # four blanks on a line of its own, in this order ("NOTES:" may follow).
    missing = []
    for name, method in public_methods(cls):
        doc = method.__doc__ or ""
        heads = [line.strip() for line in doc.splitlines() if line.startswith("    ") and
                 not line.startswith("     ") and line.strip().endswith(":")]
        want = ["ROUTINE:", "PURPOSE:", "ARGUMENTS:", "RETURN VALUE:", "EXAMPLE:"]
        if not doc.startswith("\n") or heads[:5] != want or heads[5:] not in ([], ["NOTES:"]):
            missing.append((name, heads))
        elif not doc.split("ROUTINE:")[1].strip().startswith(name + "("):
            missing.append((name, "routine"))
    assert missing == []


def test_the_stub_carries_the_same_texts():
    stub = (ROOT / "src" / "razidezu.pyi").read_text()
    for cls in CLASSES:
        for name, method in public_methods(cls):
            first, *rest = inspect.cleandoc(method.__doc__).splitlines()
            body = "\n".join(" " * 8 + line if line else line for line in rest)
            assert '        """%s\n%s"""' % (first, body) in stub, (cls.__name__, name)


def test_a_failing_callback_is_documented_where_a_user_reads():
    notes = rz.Model.optimize.__doc__.split("NOTES:")[1]
    assert "INTERRUPTED" in notes and "sys.unraisablehook" in notes
    assert "SystemExit or KeyboardInterrupt" in notes and "raised again by optimize()" in notes
    readme = (ROOT / "README.md").read_text()
    limits = readme.split("## What it does not do yet")[1].split("\n## ")[0]
    assert "A callback that raises does not let the solve go on" in limits
    assert "`INTERRUPTED`" in limits and "raised\n  again by `optimize`" in limits
