"""Derived models (relax, fixed, presolve, dualize, feasibility, linearize,
singleScenarioModel) and batch requests (optimizeBatch, Batch)."""
import gc
import json

import pytest

import razidezu as rz
from razidezu import QLX, QuelixError
from model_helpers import knapsack, library_text, lp

pytestmark = pytest.mark.usefixtures("keep_modelmap")


def solved(m):
    m.optimize()
    assert m.Status == QLX.OPTIMAL
    return m.ObjVal


# --- derived models ------------------------------------------------------------------------


class Sub(rz.Model):
    pass


def test_relax_gives_an_independent_model_in_the_same_env(env):
    m = Sub(env=env)
    a, b, c = knapsack(m)
    count = env._modcnt
    r = m.relax()
    assert type(r) is rz.Model and r._uenv is env and env._modcnt == count + 1
    assert r.IsMIP == 0 and r.NumVars == 3
    assert solved(r) == pytest.approx(-(5 + 3 + 4 * 2 / 3))
    # foreign to each other; disposing one leaves the other
    assert not r._owns(a) and r._owns(r.getVars()[0])
    m.dispose()
    assert solved(r) == pytest.approx(-(5 + 3 + 4 * 2 / 3))
    r.dispose()
    assert env._modcnt == count - 1


def test_fixed_needs_a_solution_and_reports_the_library_text(model):
    a, b, c = knapsack(model)
    with pytest.raises(QuelixError) as err:
        model.fixed()
    assert err.value.errno == QLX.ERROR_DATA_NOT_AVAILABLE
    assert err.value.message == library_text(model) and err.value.message
    # also without a user environment to read it from
    uenv = model._uenv
    model._uenv = None
    try:
        with pytest.raises(QuelixError) as err:
            model.fixed()
        assert err.value.message == library_text(model)
        with model.relax() as r:
            assert r._uenv is None
    finally:
        model._uenv = uenv
    solved(model)
    with model.fixed() as f:
        assert f.IsMIP == 0 and solved(f) == pytest.approx(-9.0)


def test_presolve_and_dualize_update_first(model):
    x, y = lp(model)
    model.Params.UpdateMode = 0
    z = model.addVar(ub=1.0, obj=-1.0)  # pending: in the model only after an update
    with model.dualize() as d:
        assert z.__cindex__() == 2
        assert solved(d) == pytest.approx(solved(model))  # -6
    with model.presolve() as p:
        assert type(p) is rz.Model and solved(p) == pytest.approx(-6.0)


def test_dualize_refuses_a_mip(model):
    knapsack(model)
    with pytest.raises(QuelixError) as err:
        model.dualize()
    assert err.value.errno == 10016 and err.value.message == library_text(model)


def test_feasibility_linearize_and_single_scenario(model):
    lp(model)
    with model.feasibility() as f:
        assert solved(f) == 0.0
    with model.linearize() as lin:
        assert solved(lin) == pytest.approx(-5.0)
    with pytest.raises(QuelixError) as err:
        model.singleScenarioModel()
    assert err.value.errno == QLX.ERROR_DATA_NOT_AVAILABLE and err.value.message


def test_derived_model_of_a_disposed_model(env):
    m = rz.Model(env=env)
    m.dispose()
    for make in (m.relax, m.fixed, m.feasibility, m.linearize, m.singleScenarioModel):
        with pytest.raises(QuelixError) as err:
            make()
        assert err.value.errno == 10002
    for make in (m.presolve, m.dualize):
        with pytest.raises(QuelixError, match="Model has already been freed"):
            make()


def test_derived_model_uses_the_module_model_class_now(model, monkeypatch):
    lp(model)
    made = []

    class Recording(rz.Model):
        def __init__(self, *args, **kwargs):
            made.append(sorted(kwargs))
            super().__init__(*args, **kwargs)

    monkeypatch.setattr(rz, "Model", Recording)
    r = model.relax()
    assert type(r) is Recording and made == [["cmodel", "env"]]
    r.dispose()

    class Failing(rz.Model):
        def __init__(self, *args, **kwargs):
            raise RuntimeError("no model today")

    monkeypatch.setattr(rz, "Model", Failing)
    with pytest.raises(RuntimeError, match="no model today"):
        model.relax()
    gc.collect()
    monkeypatch.undo()
    assert solved(model) == pytest.approx(-5.0)


# --- batches -----------------------------------------------------------------------------------


@pytest.fixture
def store(tmp_path):
    with rz.Env(params={"OutputFlag": 0, "CSManager": "file:" + str(tmp_path)}) as e:
        yield e


def tagged(env):
    m = rz.Model(env=env)
    x, y = lp(m)
    m.update()
    x.VTag = "x"
    y.VTag = "y"
    return m


def test_an_unknown_batch_manager_is_refused(model):
    """Only "", file:<dir> and redis://... name a batch manager."""
    model.setParam("CSManager", "http://example.invalid")
    lp(model)
    with pytest.raises(QuelixError) as err:
        model.optimizeBatch()
    assert err.value.errno == 10022 and err.value.message == library_text(model)
    with rz.Env(empty=True) as e:
        e.setParam("OutputFlag", 0)
        e.setParam("CSManager", "http://example.invalid")
        with pytest.raises(QuelixError) as err:
            e.start()
        assert err.value.errno == 10022


def test_batch_request_round_trip(store, tmp_path):
    with tagged(store) as m:
        batch_id = m.optimizeBatch()
    assert type(batch_id) is str and len(batch_id) == 36
    with rz.Batch(batch_id, env=store) as b:
        assert b._uenv is store and b._cbatch is not None
        assert b.BatchStatus == b.batchstatus == b.BATCHSTATUS == QLX.BATCH_COMPLETED
        assert (b.BatchID, b.BatchErrorCode, b.BatchErrorMessage) == (batch_id, 0, "")
        assert repr(b) == "<razidezu.Batch, ID %s>" % batch_id
        assert getattr(b, "NoSuchAttribute", 7) == 7
        with pytest.raises(AttributeError):
            b.NoSuchAttribute
        solution = json.loads(b.getJSONSolution())
        assert solution
        out = tmp_path / "sol.json"
        assert b.writeJSONSolution(str(out)) is None
        assert json.loads(out.read_text()) == solution
        assert b.update() is None
        names = dir(b)
        assert names == sorted(set(names))
        for name in ("BatchErrorCode", "BatchErrorMessage", "BatchID", "BatchStatus",
                     "_cbatch", "_cenv", "_uenv", "abort", "getJSONSolution"):
            assert name in names
        with rz.Batch(batch_id, env=store) as same:
            assert b == same and not (b == batch_id)
        with pytest.raises(TypeError):
            hash(b)
        with pytest.raises(AttributeError) as err:
            b.BatchStatus = 1
        assert str(err.value) == "Attribute 'BatchStatus' cannot be set"
        with pytest.raises(AttributeError):
            b.nothing = 1
        b._mine = 1
        assert b._mine == 1
        with pytest.raises(QuelixError) as err:
            b.abort()  # already completed
        assert err.value.errno == 10003 and err.value.message
        b.discard()
        with pytest.raises(QuelixError) as err:
            b.update()
        assert err.value.errno == QLX.ERROR_DATA_NOT_AVAILABLE
    assert repr(b) == "<razidezu.Batch, invalid or closed state>"
    assert (b._cbatch, b._cenv, b._uenv) == (None, None, None)
    with pytest.raises(QuelixError, match="Batch has already been freed"):
        b.BatchStatus
    with pytest.raises(QuelixError, match="Batch has already been freed"):
        b.BatchStatus = 1
    with pytest.raises(QuelixError, match="Batch has already been freed"):
        b == b
    # Every call on a disposed batch answers as its attributes do.
    for call in (b.abort, b.retry, b.discard, b.update, b.getJSONSolution,
                 lambda: b.writeJSONSolution("never.json")):
        with pytest.raises(QuelixError) as err:
            call()
        assert (err.value.errno, err.value.message) == (0, "Batch has already been freed")
    assert b.dispose() is None and b.close() is None
    with pytest.raises(QuelixError) as err:
        rz.Batch(batch_id, env=store)
    assert err.value.errno == QLX.ERROR_DATA_NOT_AVAILABLE


@pytest.mark.parametrize("bad", ["../../etc/passwd", "/tmp", "", "x" * 100, 42])
def test_batch_ids_are_validated(store, bad):
    with pytest.raises(QuelixError) as err:
        rz.Batch(bad, env=store)
    assert err.value.errno == QLX.ERROR_INVALID_ARGUMENT
    # QuelixError(result, env): the Env is the argument, the text the library's.
    assert err.value.args == (err.value.errno, store)
    if bad == 42:
        assert "42" in err.value.message


def test_batch_needs_a_tag(store):
    with rz.Model(env=store) as m:
        lp(m)
        with pytest.raises(QuelixError) as err:
            m.optimizeBatch()
        assert err.value.errno == QLX.ERROR_INVALID_ARGUMENT and "tag" in err.value.message


def test_batch_exits_a_with_block_on_error(store):
    with tagged(store) as m:
        batch_id = m.optimizeBatch()
    with pytest.raises(KeyError):
        with rz.Batch(batch_id, env=store) as b:
            raise KeyError("inside")
    assert b._cbatch is None


def test_unconstructed_batch_behaves_as_freed(recwarn):
    b = rz.Batch.__new__(rz.Batch)
    assert repr(b) == "<razidezu.Batch, invalid or closed state>"
    assert b.dispose() is None
    b._x = 1
    with pytest.raises(QuelixError, match="Batch has already been freed"):
        b.BatchID
    with pytest.raises(QuelixError) as err:
        b.update()
    assert (err.value.errno, err.value.message) == (0, "Batch has already been freed")
    del b
    gc.collect()
