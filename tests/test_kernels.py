"""The update and panel kernels of our sparse LDL' factorisations are chosen
for the processor a process runs on: portable ones, AVX2 with FMA, or
AVX-512. The two with FMA give the same bits (lib/tests/test_kkt_ldl.cpp);
the portable ones round each product apart. No verdict may depend on which
ran: models whose factorisations run them, solved with each kernel this
processor runs, end with the same engine, status and optimum."""
import pytest

import razidezu as rz
from razidezu import QLX
import convex_models as cm
import engine_models as em
from model_helpers import UPDATE_KERNELS, engine_ran, update_kernel


def large_sparse(env):
    """A random case of two sparse ellipsoids over 93 columns, with an optimum."""
    case = cm.random_case(0, "large_sparse")
    m = rz.Model(env=env)
    cm.build(m, case)
    return m


MODELS = {
    # One dense front of 400 columns.
    "dense ball": lambda env: em.dense_ball(env, n=400),
    # Banded fronts of some 40 columns, thousands of them.
    "banded balls": lambda env: em.banded_balls(env, n=6000),
    "large sparse": large_sparse,
}


@pytest.mark.parametrize("make", MODELS.values(), ids=MODELS.keys())
def test_no_verdict_depends_on_the_factorisation_kernels(env, make):
    pytest.importorskip("qoco")
    got = {}
    for name in UPDATE_KERNELS:
        with update_kernel(name) as runs:
            if not runs:
                continue
            with make(env) as m:
                m.optimize()
                got[name] = (engine_ran(m), m.Status, m.ObjVal)
    assert "portable" in got
    first = got["portable"]
    assert first[:2] == ("QOCO", QLX.OPTIMAL), got
    for name, (engine, status, objval) in got.items():
        assert (engine, status) == first[:2], name
        assert objval == pytest.approx(first[2], rel=1e-7, abs=1e-9), name
