"""paramHelp's TYPE and VALUES sections, which are made from the library's
parameter table when the help is printed: the exact text of the number forms
that are easy to get wrong (infinities, tiny tolerances, the switch between
exponent and positional form, large integers, string defaults)."""

import pytest

import razidezu as rz


@pytest.fixture
def helped(capsys):
    rz.disposeDefaultEnv()
    rz.quelix._getdefaultenv().setParam("OutputFlag", 0)

    def run(name):
        rz.paramHelp(name)
        return capsys.readouterr().out
    yield run
    rz.disposeDefaultEnv()


def _type_and_values(text):
    return text[text.index("  TYPE:"):text.index("  PURPOSE:")], text[text.index("  VALUES:"):]


@pytest.mark.parametrize("name, kind, values", [
    ("BestObjStop", "Double", ("-1e100", "1e100", "-1e100")),
    ("BarConvTol", "Double", ("0", "1", "1e-8")),
    ("MarkowitzTol", "Double", ("1e-4", "0.999", "0.0078125")),
    ("PerturbValue", "Double", ("0", "1e100", "2e-4")),
    ("FuncPieceError", "Double", ("1e-6", "1e6", "0.001")),
    ("PreSOS1BigM", "Double", ("-1", "1e10", "-1")),
    ("SolutionLimit", "Integer", ("1", "2000000000", "2000000000")),
    ("StartNodeLimit", "Integer", ("-3", "2000000000", "-1")),
    ("NodefileDir", "String", ('"."',)),
    ("ResultFile", "String", ('""',)),
])
def test_type_and_values_texts(helped, name, kind, values):
    if kind == "String":
        lines = f"    Default : {values[0]}\n"
    else:
        lines = "".join(f"    {label} : {v}\n" for label, v in zip(("Minimum", "Maximum", "Default"), values))
    assert _type_and_values(helped(name)) == (f"  TYPE:\n    {kind}\n\n", f"  VALUES:\n{lines}  \n")


def test_values_show_the_default_not_the_current_value(helped):
    before = {name: helped(name) for name in ("MarkowitzTol", "SolutionLimit", "NodefileDir")}
    env = rz.quelix._getdefaultenv()
    env.setParam("MarkowitzTol", 0.5)
    env.setParam("SolutionLimit", 7)
    env.setParam("NodefileDir", "elsewhere")
    assert {name: helped(name) for name in before} == before
