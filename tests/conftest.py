import os

import pytest

import razidezu as rz
from known_optima import MODELS


def pytest_collection_modifyitems(items):
    """Spread over several processes (pytest-xdist), the tests marked
    long_running go first, so that none of them is still running when the
    others have ended; the rest keep their order."""
    if os.environ.get("PYTEST_XDIST_WORKER"):
        items.sort(key=lambda item: item.get_closest_marker("long_running") is None)


@pytest.fixture(scope="session")
def data_dir():
    """tests/data: the model files (models/) shared with the library's C tests."""
    return MODELS.parent


@pytest.fixture(autouse=True)
def fresh_classes():
    """Copying and pickling an object caches __slotnames__ in its class; the
    module's classes get it dropped again after each test, so that no test
    sees what an earlier one cached."""
    yield
    for cls in vars(rz).values():
        if isinstance(cls, type) and "__slotnames__" in vars(cls):
            del cls.__slotnames__


@pytest.fixture
def env():
    with rz.Env(params={"OutputFlag": 0}) as e:
        yield e


@pytest.fixture
def loud_env():
    """An environment whose log lines reach standard output."""
    with rz.Env() as e:
        yield e


@pytest.fixture
def model(env):
    with rz.Model(env=env) as m:
        yield m


@pytest.fixture
def named_vars(model):
    """named_vars(n, prefix="v"): n new variables <prefix>0.. of `model`,
    numbered by an update."""
    def make(n, prefix="v"):
        xs = [model.addVar(name="%s%d" % (prefix, i)) for i in range(n)]
        model.update()
        return xs
    return make


@pytest.fixture
def five(model, named_vars):
    """A model with variables x0..x4, numbered by an update."""
    return model, named_vars(5, "x")


@pytest.fixture
def vs(named_vars):
    """Six variables v0..v5 of an updated model."""
    return named_vars(6)


@pytest.fixture
def xy(model):
    """A model with the variables x (0 to 4) and y (0 to 3), after an update."""
    x = model.addVar(ub=4, name="x")
    y = model.addVar(ub=3, name="y")
    model.update()
    return model, x, y


@pytest.fixture
def module_ns():
    """The module namespace, restored afterwards in its original order (a
    name deleted and put back would otherwise move to the end)."""
    ns = vars(rz)
    saved = list(ns.items())
    yield ns
    ns.clear()
    ns.update(saved)


@pytest.fixture
def keep_modelmap():
    """Runs with a callback enter models in the module's registry until the
    model is disposed (their entries become None after the run); other test
    files check the registry as the import left it, so the entries made here
    are taken out again."""
    modelmap = vars(rz)["__modelmap"]
    before = dict(modelmap)
    yield
    modelmap.clear()
    modelmap.update(before)
