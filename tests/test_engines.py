"""Every engine of the one list of them (pyproject.toml), chosen through the
one fixture (run_on): a model of the kind the engine takes is solved there,
to its optimum, and the library names that engine as the one that solved
it."""
import math
import subprocess
import sys
import textwrap

import pytest

import razidezu as rz
from razidezu import QLX
from model_helpers import ENGINES, engine_ran, library_engines, lp


def disc(m):
    """min -x - y over x^2 + y^2 <= 1: -sqrt(2)."""
    x, y = m.addVar(lb=-2, name="x"), m.addVar(lb=-2, name="y")
    m.addQConstr(x * x + y * y <= 1)
    m.setObjective(-x - y)


def integer_qp(m):
    """min (x - 0.4)^2 + (y - 0.6)^2 over integers x, y in [0, 3]: x = 0,
    y = 1, 0.32."""
    x, y = m.addVar(ub=3, vtype="I", name="x"), m.addVar(ub=3, vtype="I", name="y")
    m.setObjective(x * x - 0.8 * x + y * y - 1.2 * y + 0.52)


# engine: (a model it takes, its optimum)
CASES = {
    "HiGHS": (lp, -5.0),
    "QOCO": (disc, -math.sqrt(2)),
    "Ipopt": (disc, -math.sqrt(2)),
    "SCIP": (integer_qp, 0.32),
}


def test_the_library_has_the_engines_of_the_list():
    """The library's engine table and pyproject.toml's list name the same
    engines, each once: an engine added to either alone fails here."""
    names = library_engines()
    assert len(names) == len(set(names))
    assert sorted(names) == sorted(ENGINES)


def test_every_engine_has_a_case():
    assert set(CASES) == set(ENGINES)


@pytest.mark.parametrize("run_on", list(ENGINES), indirect=True)
def test_each_engine_solves_the_model_it_takes(env, run_on):
    build, optimum = CASES[run_on.name]
    with rz.Model(env=env) as m:
        assert engine_ran(m) == ""
        build(m)
        m.optimize()
        assert m.Status == QLX.OPTIMAL
        assert m.ObjVal == pytest.approx(optimum, abs=1e-6)
        assert engine_ran(m) == run_on.name


def test_a_library_is_opened_when_a_model_reaches_its_engine(tmp_path):
    """A process's first LP opens HiGHS alone, though the plan names SCIP
    after it; SCIP's library is opened by the first model that goes to it."""
    script = textwrap.dedent("""\
        import razidezu as rz
        def scip_mapped():
            with open("/proc/self/maps") as f:
                return any("libscip" in line for line in f)
        with rz.Env(empty=True) as env:
            env.setParam("OutputFlag", 0)
            env.start()
            with rz.Model(env=env) as m:
                x = m.addVar(ub=2)
                m.setObjective(x, rz.QLX.MAXIMIZE)
                m.optimize()
                print(m.Status, scip_mapped())
            with rz.Model(env=env) as m:
                x = m.addVar(ub=3, vtype="I")
                m.setObjective(x * x - 0.8 * x)
                m.optimize()
                print(m.Status, scip_mapped())
        """)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=600)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["2", "False", "2", "True"]
