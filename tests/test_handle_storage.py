"""How handles and expressions keep their fields and meet the host's cyclic
collector: the instance dictionary of a handle is made only when needed but
always shows its fields; objects that cannot be part of a reference cycle are
not tracked, and cycles through user attributes are still collected."""
import copy
import gc
import weakref

import pytest

import razidezu as rz

KINDS = [(rz.Var, "_colno"), (rz.Constr, "_rowno"), (rz.SOS, "_sosno"),
         (rz.QConstr, "_qconstrno"), (rz.GenConstr, "_genconstrno")]


@pytest.mark.parametrize("cls, field", KINDS)
def test_dictionary_shows_the_fields_and_takes_user_attributes(cls, field):
    token = object()
    h = cls(None, 4)
    assert not gc.is_tracked(h)
    h._mine = [1]
    assert gc.is_tracked(h)
    assert h.__dict__ == {"_cmodel": None, field: 4, "_mine": [1]}
    assert list(vars(h)) == ["_cmodel", field, "_mine"]
    # a field written through the dictionary is the field
    vars(h)[field] = 9
    assert getattr(h, field) == 9 and h.__cindex__() == 9
    h._cmodel = token
    assert vars(h)["_cmodel"] is token


def test_handles_of_a_model_are_not_tracked_and_stay_usable(five):
    m, xs = five
    c = m.addConstr(xs[0] + xs[1] <= 1, name="c")
    ys = m.addVars(3, name="y")
    m.update()
    handles = xs + [c] + list(ys.values())
    assert not any(gc.is_tracked(h) for h in handles)
    assert [h.index for h in handles] == [0, 1, 2, 3, 4, 0, 5, 6, 7]
    assert (hash(xs[2]), xs[2]._colno, c._rowno, repr(c)) == (2, 2, 0, "<quelix.Constr c>")
    assert "_colno" in dir(xs[0]) and "_cmodel" in dir(xs[0])
    # reading __dict__ moves the fields into it: still the same handle
    assert vars(xs[3]) == {"_cmodel": m._cmodel, "_colno": 3}
    assert xs[3].sameAs(m.getVars()[3]) and not xs[3].sameAs(xs[4])
    assert (xs[3].index, hash(xs[3]), xs[3].VarName) == (3, 3, "x3")
    m.remove(xs[3])
    m.update()
    assert (xs[3].index, xs[4].index) == (-2, 3)


def test_copies_keep_the_fields_and_pickling_fails_at_the_library_handle(five):
    import pickle
    m, xs = five
    twin = copy.copy(xs[1])
    assert twin is not xs[1] and twin.sameAs(xs[1]) and twin.VarName == "x1"
    with pytest.raises(TypeError, match="PyCapsule"):
        pickle.dumps(xs[1])


def test_special_names_fail_without_the_library():
    v = rz.Var(None, 0)
    for name in ("__array_priority__", "__array_interface__", "__foo__"):
        with pytest.raises(AttributeError, match=f"'razidezu.Var' object has no attribute '{name}'"):
            getattr(v, name)
    assert not hasattr(v, "__array__")


def test_expressions_kept_by_constraints_are_not_tracked(five):
    m, xs = five
    temps = [xs[i] + 2 * xs[i + 1] - 1 <= 0 for i in range(4)]
    assert not any(gc.is_tracked(t._lhs) for t in temps)
    # a term that could close a cycle tracks the expression again
    class Sub(rz.Var):
        pass
    e = temps[0]._lhs
    e.add(Sub(m._cmodel, 0))
    assert gc.is_tracked(e)
    assert (temps[1]._lhs.size(), str(temps[1]._lhs)) == (2, "-1.0 + x1 + 2.0 x2")


def test_constraints_of_untracked_sides_are_not_tracked_and_keep_their_fields(five):
    m, xs = five
    x, y = xs[0], xs[1]
    plain = [x + 2 * y <= 1, x == y, 3 <= x, (x == 1) >> (y <= 2), rz.TempConstr(1.0, "<", 2)]
    assert not any(gc.is_tracked(t) for t in plain)
    held = [x <= [1], x * y <= 1, x <= {}]
    assert all(gc.is_tracked(t) for t in held)
    t = x + 2 * y <= 1
    assert (str(t._lhs), t._sense, t._rhs) == ("x0 + 2.0 x1", "<", 1)
    t._rhs = 5.0
    assert t._rhs == 5.0 and not gc.is_tracked(t)
    t._rhs = [5.0]
    assert gc.is_tracked(t)
    t._rhs = 6.0
    assert not gc.is_tracked(t)
    del t._rhs
    assert not hasattr(t, "_rhs") and list(vars(t)) == ["_lhs", "_sense"] and gc.is_tracked(t)
    u = x <= 4
    u.note = "mine"
    assert gc.is_tracked(u) and list(vars(u)) == ["_lhs", "_sense", "_rhs", "note"]
    vars(u)["_rhs"] = 7
    assert u._rhs == 7 and repr(u) == "<quelix.TempConstr: x0 <= 7>"
    twin = copy.copy(x <= 3)
    assert repr(twin) == "<quelix.TempConstr: x0 <= 3>" and twin._lhs is not None

    class Mine(rz.TempConstr):
        pass

    s = Mine(x, "<", 2.0)
    assert (vars(s), gc.is_tracked(s)) == ({"_lhs": x, "_sense": "<", "_rhs": 2.0}, True)
    c = m.addConstr(s)
    m.update()
    assert c.RHS == 2.0


def test_untracked_constraints_are_tracked_again_with_what_they_hold(five):
    m, xs = five
    temps = [xs[i] + xs[i + 1] <= 1 for i in range(4)] + [xs[0] <= xs[4]]
    assert not any(gc.is_tracked(t) for t in temps)

    class Sub(rz.Var):
        pass

    temps[0]._lhs.add(Sub(m._cmodel, 0))  # that expression is tracked again
    assert all(gc.is_tracked(t) for t in temps)
    more = [xs[0] <= xs[4], 2 * xs[1] == 1]
    assert not any(gc.is_tracked(t) for t in more)
    xs[4]._mine = 1  # a handle tracked again
    assert all(gc.is_tracked(t) for t in more)


def _cycle_through_attribute(env, build):
    """A model whose handle holds, in a user attribute, an object that leads back
    to the handle; returns a weak reference to a marker on the cycle."""

    class Marker:
        pass

    m = rz.Model(env=env)
    x = m.addVars(2)
    m.update()
    marker = Marker()
    build(x[0], x[1], marker)
    ref = weakref.ref(marker)
    m.dispose()
    return ref


@pytest.mark.parametrize("build", [
    lambda x, y, mk: setattr(x, "_me", [x, mk]),
    lambda x, y, mk: setattr(x, "_c", [x + y <= 1, mk]),
    lambda x, y, mk: (e := 2 * x + y <= 0, setattr(x, "_box", {}), x._box.update(e=e, mk=mk)),
    lambda x, y, mk: (e := 3 * x + y == 1, vars(y).update(_e=[e, mk])),
    lambda x, y, mk: (t := (x == 1) >> (x <= y), setattr(y, "_t", [t, mk])),
], ids=["handle itself", "constraint of it", "later into a dict", "through __dict__", "indicator of it"])
def test_cycles_through_user_attributes_are_collected(env, build):
    # the expressions on the cycles were made while no handle was tracked
    ref = _cycle_through_attribute(env, build)
    gc.collect()
    assert ref() is None



@pytest.mark.parametrize("keys", [range(1, 4), range(300, 303), [3, 2, 1], [True, 2.0, 3], ["a", "b", "c"]])
def test_rows_of_addconstrs_keep_their_numbers_whatever_the_keys(five, keys):
    m, xs = five
    m.addConstr(xs[0] <= 1)  # the rows below are 1, 2, 3
    cs = m.addConstrs(xs[1] <= 5 for v in keys)
    m.update()
    assert list(cs) == list(keys) and [type(k) for k in cs] == [type(k) for k in keys]
    assert [c._rowno for c in cs.values()] == [c.index for c in cs.values()] == [1, 2, 3]
    assert [type(c._rowno) for c in cs.values()] == [int] * 3
    assert not any(gc.is_tracked(c) for c in cs.values())


def test_classes_made_and_dropped_in_turn_keep_their_own_storage():
    """Subclasses of handles keep the handle's field storage; other classes,
    even one made where a dropped handle subclass lived, keep theirs."""
    # Each dropped class is freed by a collection, so that the next may be
    # made at its address. What the process held before lives on: frozen,
    # it is left out of these collections, which then take what the test
    # made only (in a long session, not all it has gathered).
    gc.collect()
    gc.freeze()
    try:
        for i in range(200):
            if i % 2:
                class Mine(rz.Var):
                    pass
                h = Mine(None, i)
                assert vars(h) == {"_cmodel": None, "_colno": i} and h.__cindex__() == i
            else:
                class Mine(rz.tupledict):
                    pass
                td = Mine({(1, i): 2})
                assert td[1, i] == 2 and list(td.keys()) == [(1, i)]
                assert set(vars(td)) == {"wild", "_tupledict__pos", "_tupledict__keys"}
            del Mine
            gc.collect()
    finally:
        gc.unfreeze()
