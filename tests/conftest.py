import pytest

import razidezu as rz
from known_optima import MODELS


@pytest.fixture(scope="session")
def data_dir():
    """tests/data: the model files (models/) shared with the library's C tests."""
    return MODELS.parent


@pytest.fixture
def env():
    with rz.Env(params={"OutputFlag": 0}) as e:
        yield e


@pytest.fixture
def model(env):
    with rz.Model(env=env) as m:
        yield m
