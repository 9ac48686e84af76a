import importlib.util
import os

import pytest

# model_helpers first: it loads the tests' build of the library, which the
# module then uses.
from model_helpers import ENGINES, force_engine, hide_library, reset_pace  # isort: skip

import razidezu as rz  # noqa: E402
from known_optima import MODELS  # noqa: E402


def pytest_collection_modifyitems(items):
    """Spread over several processes (pytest-xdist), the tests marked
    long_running go first, so that none of them is still running when the
    others have ended; the rest keep their order."""
    if os.environ.get("PYTEST_XDIST_WORKER"):
        items.sort(key=lambda item: item.get_closest_marker("long_running") is None)


@pytest.hookimpl(wrapper=True)
def pytest_runtest_makereport(item, call):
    """The report of a failed test that ran batch worker processes (the
    `workers` fixture) shows their logs: what each worker did is the first
    thing to read, and its files go with the test's temporary folder."""
    report = yield
    workers = getattr(item, "funcargs", {}).get("workers") if report.failed else None
    for name, text in getattr(workers, "logs", lambda: [])():
        report.sections.append(("log of " + name, text))
    return report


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


@pytest.fixture(autouse=True)
def rated_pace():
    """The engines' estimates under a time limit follow the pace the process
    has measured on earlier runs (its factorisations, Ipopt's steps): each
    test starts from the cost models' fixed rates, so that which engine a
    time limit puts first does not depend on the tests run before it."""
    reset_pace()
    yield


class EngineChoice:
    """What a test lets solve its models: `name` the engine asked for (None:
    the library's own choice), and the packages hidden from the library for
    the test (`hide`), shown again when it ends. A process reads a package's
    variable at its one look-up, which the library makes for this process
    before it hides anything: setting the variable empty reaches only the
    processes the test starts."""

    def __init__(self, name=None):
        self.name = name
        self.hidden = []
        self.forced = False

    def force(self, name):
        """Runs the test's models on engine `name` alone, whatever the rules
        would choose: for the library's test-only engines (the template),
        which no rule names and pyproject.toml's list leaves out."""
        force_engine(name)
        self.name = name
        self.forced = True

    def use(self, name):
        """Runs the test's models on engine `name`: hides the packages of
        the engines that would take them first; skips the test where the
        engine's own package is not installed."""
        row = ENGINES[name]
        if importlib.util.find_spec(row["package"]) is None:
            pytest.skip(f"{row['package']} is not installed")
        self.name = name
        for package in row.get("hides", []):
            self.hide(package)

    def hide(self, package):
        """Hides the package's library from this process and from the
        processes the test starts (its variable set empty for them)."""
        hide_library(package)
        variable = next(e["variable"] for e in ENGINES.values() if e["package"] == package)
        self.hidden.append((package, variable, os.environ.get(variable)))
        os.environ[variable] = ""

    def show_all(self):
        if self.forced:
            force_engine(None)
            self.forced = False
        for package, variable, value in reversed(self.hidden):
            hide_library(package, False)
            if value is None:
                os.environ.pop(variable, None)
            else:
                os.environ[variable] = value
        self.hidden.clear()


@pytest.fixture
def run_on(request):
    """The one way a test chooses the engine of its models: parametrised
    indirectly with an engine's name (ENGINES), the packages of the engines
    that would take the models first are hidden for the test, and the test
    is skipped where the engine's own package is not installed (`use` does
    the same from a test or another fixture); `hide` hides a package's
    library for the test. Which engine solved a model:
    model_helpers.engine_ran."""
    choice = EngineChoice()
    if getattr(request, "param", None) is not None:
        choice.use(request.param)
    try:
        yield choice
    finally:
        choice.show_all()


@pytest.fixture(params=["QOCO", "hidden"])
def conic(request, run_on):
    """With the conic engine where qoco loads (skipped where it is not
    installed), and with it hidden: the QP and QCP paths both ways."""
    if request.param == "hidden":
        run_on.hide("qoco")
    else:
        pytest.importorskip("qoco")
    return request.param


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
