"""Whole-array attribute access of matrix variables large enough for the
block-wise paths (the positions kept between accesses, the infinity tests
over blocks of values): infinities and undefined values anywhere in the
array, the write's array left as the caller gave it, refused values, other
dtypes and layouts, and the run's results."""
import numpy as np
import pytest

import razidezu as rz

N = 4500  # above the size whose positions are kept; blocks and a tail
SPOTS = [0, 1, 63, 64, 130, 4095, N - 1]


@pytest.fixture
def big(model):
    vs = list(model.addVars(N, ub=np.arange(N, dtype=float).tolist()).values())
    model.update()
    return model, vs, rz.MVar.fromlist(vs)


@pytest.mark.parametrize("at", SPOTS)
def test_infinities_read_where_they_are(big, at):
    m, vs, x = big
    vs[at].UB = rz.QLX.INFINITY
    vs[at].LB = -1e300
    vs[at].Start = 2.5
    want = np.arange(N, dtype=float)
    want[at] = np.inf
    assert np.array_equal(x.UB, want)
    lb = x.LB
    assert lb[at] == -np.inf and np.count_nonzero(lb) == 1
    start = x.Start  # QLX.UNDEFINED reads as it is
    assert start[at] == 2.5 and np.count_nonzero(start == rz.QLX.UNDEFINED) == N - 1


@pytest.mark.parametrize("at", SPOTS)
@pytest.mark.parametrize("value, stored", [(np.inf, np.inf), (1e100, np.inf), (-5.0, -5.0)])
def test_write_maps_infinities_and_leaves_the_array_alone(big, at, value, stored):
    m, vs, x = big
    ub = np.full(N, 7.0)
    ub[at] = value
    x.UB = ub
    assert ub[at] == value  # the caller's array is not rewritten
    assert vs[at].UB == stored and vs[(at + 1) % N].UB == 7.0


@pytest.mark.parametrize("at", SPOTS)
@pytest.mark.parametrize("attr, value", [("LB", np.nan), ("LB", np.inf), ("UB", -np.inf),
                                         ("Obj", np.inf), ("Obj", np.nan)])
def test_one_refused_value_refuses_the_whole_write(big, at, attr, value):
    m, vs, x = big
    before = x.getAttr(attr)
    values = np.full(N, 0.5)
    values[at] = value
    with pytest.raises(rz.QuelixError) as info:
        x.setAttr(attr, values)
    assert info.value.errno == rz.QLX.ERROR_INVALID_ARGUMENT
    assert np.array_equal(x.getAttr(attr), before)


@pytest.mark.parametrize("make", [
    lambda a: a.astype(np.float32),
    lambda a: a.astype(np.int64),
    lambda a: np.repeat(a, 2)[::2],  # not contiguous
    lambda a: a.tolist(),
], ids=["float32", "int64", "strided", "list"])
def test_writes_from_other_arrays(big, make):
    m, vs, x = big
    values = np.arange(N, dtype=float) % 97 + 1
    x.UB = make(values)
    assert np.array_equal(x.UB, values)


def test_results_of_a_run_and_of_a_subset(env):
    with rz.Model(env=env) as m:
        vs = list(m.addVars(N, lb=[float(j % 5) for j in range(N)], obj=1.0).values())
        m.optimize()
        x = rz.MVar.fromlist(vs)
        want = np.arange(N, dtype=float) % 5
        assert np.array_equal(x.X, want)
        assert np.array_equal(x.RC, np.ones(N))
        y = rz.MVar.fromlist(vs[::-3])  # a permutation of some of them
        assert np.array_equal(y.X, want[::-3])
        m.addVar()  # newer than the run: the others still read
        assert np.array_equal(x.X, want)


@pytest.mark.parametrize("infinity", [10.0, 0.0, -3.0])
def test_reads_follow_a_scripts_own_infinity(big, monkeypatch, infinity):
    m, vs, x = big
    monkeypatch.setattr(rz.QLX, "INFINITY", infinity)
    for attr, stored in (("UB", np.arange(N, dtype=float)), ("LB", np.zeros(N))):
        want = np.where(stored >= infinity, np.inf, np.where(stored <= -infinity, -np.inf, stored))
        assert np.array_equal(x.getAttr(attr), want)


def test_elements_of_another_model_are_refused_also_once_positions_are_kept(big, env):
    m, vs, x = big
    x.UB  # the positions of all N are kept from here on
    with rz.Model(env=env) as other:
        stranger = other.addVar(ub=99.0)
        other.update()
        x._vararr[N - 1] = stranger
        for access in (lambda: x.UB, lambda: setattr(x, "UB", 1.0)):
            with pytest.raises(rz.QuelixError, match="^Variable not in model$") as info:
                access()
            assert info.value.errno == rz.QLX.ERROR_NOT_IN_MODEL
        assert stranger.UB == 99.0 and vs[0].UB == 0.0
        y = rz.MVar.fromlist([stranger] + vs[1:])  # the handle's model is the other one
        y.__dict__["_cmodel"] = vs[0]._cmodel
        with pytest.raises(rz.QuelixError, match="^Variable not in model$"):
            y.LB
        constrs = [m.addConstr(vs[0] <= i) for i in range(2)]
        m.update()
        other_row = other.addConstr(stranger <= 1)
        other.update()
        arr = np.empty(2, dtype=object)
        arr[0], arr[1] = constrs[0], other_row
        with pytest.raises(rz.QuelixError, match="^Constraint not in model$"):
            rz.MConstr(arr).RHS
    x._vararr[N - 1] = vs[N - 1]
    assert x.UB[N - 1] == N - 1
