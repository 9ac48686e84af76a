"""Memory and references: a model's entry in the module's registry of runs
goes with the model."""
import pytest

import razidezu as rz


@pytest.mark.usefixtures("keep_modelmap")
@pytest.mark.parametrize("dispose_in_callback", [False, True])
def test_a_models_run_entry_goes_with_the_model(env, dispose_in_callback):
    # A run with a callback leaves the model's entry in the module's registry
    # (None) while the model lives; a disposed model leaves none, also when
    # it was disposed of by its own callback.
    modelmap = vars(rz)["__modelmap"]
    before = len(modelmap)
    m = rz.Model(env=env)
    x = m.addVar(ub=1, obj=1, vtype="B")
    m.addConstr(x <= 1)
    calls = []

    def cb(model, where):
        calls.append(where)
        if dispose_in_callback:
            model.dispose()

    m.optimize(cb)
    assert calls
    if not dispose_in_callback:
        assert len(modelmap) == before + 1 and None in modelmap.values()
        m.dispose()
    assert len(modelmap) == before
