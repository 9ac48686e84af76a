import pytest

import razidezu as rz


@pytest.fixture
def env():
    with rz.Env(params={"OutputFlag": 0}) as e:
        yield e


@pytest.fixture
def model(env):
    with rz.Model(env=env) as m:
        yield m
