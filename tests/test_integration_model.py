"""Model core on built models: lazy update, removal, copies, disposal and
the identity of handles."""
import gc

import pytest

import razidezu as rz


def names(handles):
    return [h.VarName if isinstance(h, rz.Var) else h.ConstrName for h in handles]


@pytest.mark.parametrize("mode", [0, 1])
def test_update_numbers_additions_and_removals(model, mode):
    xs = [model.addVar(name=f"x{i}") for i in range(5)]
    cs = [model.addConstr(xs[i] <= i, name=f"c{i}") if mode else None for i in range(3)]
    model.update()
    if not mode:
        cs = [model.addConstr(xs[i] <= i, name=f"c{i}") for i in range(3)]
        model.update()
    model.Params.UpdateMode = mode
    new = [model.addVar(name=f"n{i}") for i in range(3)]
    newc = model.addConstr(new[0] + xs[4] >= 1 if mode else xs[4] >= 1, name="nc")
    assert [v.index for v in new] == ([5, 6, 7] if mode else [-1, -1, -1])
    assert newc.index == (3 if mode else -1)
    assert len(model.getVars()) == 5 and len(model.getConstrs()) == 3
    model.remove([xs[1], xs[3], cs[0]])
    if mode:
        model.remove(new[1])  # added in this period: removable at once
        assert new[1].index == 6
    else:
        with pytest.raises(rz.QuelixError, match="^Tried to remove a variable that does not exist$"):
            model.remove(new[1])
    assert xs[1].index == 1 and model.getVars()[1] is xs[1]
    model.update()
    kept = ["x0", "x2", "x4", "n0", "n2"] if mode else ["x0", "x2", "x4", "n0", "n1", "n2"]
    assert names(model.getVars()) == kept
    assert [v.index for v in model.getVars()] == list(range(len(kept)))
    assert (xs[1].index, xs[3].index, cs[0].index) == (-2, -2, -2)
    assert names(model.getConstrs()) == ["c1", "c2", "nc"] and newc.index == 2
    assert (model.NumVars, model.NumConstrs) == (len(kept), 3)
    if mode:
        assert new[1].index == -2 and all(v is not new[1] for v in model.getVars())


def test_ranges_add_their_variable_at_the_update(model):
    x, y = model.addVar(name="x"), model.addVar(name="y")
    r = model.addRange(x + y, 1, 2, name="r")
    model.addRange(x, -float("inf"), 2, name="half")  # one infinite bound: no new variable
    z = model.addVar(name="z")
    assert z.index == 2
    model.update()
    vs = model.getVars()
    assert len(vs) == 4 and vs[2] is z and vs[3].index == 3
    assert model.NumVars == 4 and r.index == 0
    model.Params.UpdateMode = 0
    model.addRange(x + y, 1, 2)
    model.update()
    assert len(model.getVars()) == model.NumVars


def test_remove_walks_lists_dicts_and_tupledicts(model):
    xs = model.addVars(2, 2, name="x")
    a, b, c = (model.addVar(name=n) for n in "abc")
    cons = model.addConstrs((xs[i, 0] <= 1 for i in range(2)), name="k")
    model.update()
    for empty in ([], (), {}, rz.tupledict()):
        assert model.remove(empty) is None
    model.remove(xs)
    model.remove([a, [b, {1: c}]])
    model.remove(cons)
    model.remove(a)  # twice: silent
    model.update()
    assert model.getVars() == [] and model.getConstrs() == []
    assert all(v.index == -2 for v in list(xs.values()) + [a, b, c])
    model.remove(a)  # already removed: silent


@pytest.mark.parametrize("item", [{1}, "x", None, 5, "genexpr", "linexpr"])
def test_remove_refuses_other_items_and_marks_nothing_after_them(model, item):
    a, b = model.addVar(), model.addVar()
    model.update()
    item = {"genexpr": (v for v in [a]), "linexpr": a + 1}.get(item, item) \
        if isinstance(item, str) else item
    with pytest.raises(rz.QuelixError) as ei:
        model.remove([a, item, b])
    assert (ei.value.errno, str(ei.value)) == (
        -1, "Item to be removed not a Var, Constr, SOS, QConstr, or GenConstr")
    assert (a.index, b.index) == (0, 1)
    assert model._Model__vars[0] is a and (a._colno, b._colno) == (-3, 1)


def test_remove_refuses_handles_of_another_model(env, model):
    x = model.addVar()
    model.update()
    with rz.Model(env=env) as other:
        c = other.addConstr(other.addVar() <= 1)
        other.update()
        with pytest.raises(rz.QuelixError) as ei:
            model.remove(c)
        assert (ei.value.errno, str(ei.value)) == (-1, "Item to be removed is not in model")
        assert c.index == 0 and x.index == 0


def test_registry_hands_out_one_handle_per_element(model):
    x = model.addVar(name="x")
    c = model.addConstr(x <= 1, name="c")
    model.update()
    assert model.getVars()[0] is x and model.getConstrs()[0] is c
    assert model.getVarByName("x") is x and model.getVarByName(b"x") is x
    assert model.getConstrByName("c") is c
    assert model.getVarByName("nosuch") is None and model.getConstrByName("nosuch") is None
    with pytest.raises(AttributeError):
        model.getVarByName(5)
    lst = model.getVars()
    lst.clear()
    assert model.getVars() == [x]
    model.remove(x)
    assert model.getVarByName("x") is x
    model.update()
    assert model.getVarByName("x") is None and model.getVars() == []


def test_copy_has_its_own_handles_and_library_model(env, model):
    x = model.addVar(ub=2, obj=-1, name="x")
    model.addConstr(x <= 1.5, name="c")
    model.update()
    cp = model.copy()
    try:
        vs = cp.getVars()
        assert names(vs) == ["x"] and vs[0] is not x
        assert cp._owns(vs[0]) and not cp._owns(x) and model._owns(x)
        assert cp._uenv is model._uenv and env._modcnt == 2
        vs[0].UB = 1
        cp.optimize()
        model.optimize()
        assert (cp.ObjVal, model.ObjVal) == (-1.0, -1.5)
        with pytest.raises(rz.QuelixError) as ei:
            cp.setAttr("UB", [x], 0)
        assert ei.value.errno == rz.QLX.ERROR_NOT_IN_MODEL
    finally:
        cp.dispose()
    assert env._modcnt == 1
    assert x.X == 1.5


def test_dispose_detaches_handles_once(env):
    m = rz.Model("named", env=env)
    x = m.addVar(name="x")
    c = m.addConstr(x <= 1)
    m.update()
    assert repr(m) == ("<quelix.Model Continuous instance named: 1 constrs, 1 vars, "
                       "Parameter changes: OutputFlag=0>")
    assert env._modcnt == 1
    m.dispose()
    assert m.dispose() is None and env._modcnt == 0
    assert repr(m) == "<quelix.Model empty model>"
    assert (x._cmodel, x.index, c._cmodel, c.index) == (None, -1, None, -1)
    for call in (lambda: m.NumVars, lambda: m.update(), lambda: m.addVar(),
                 lambda: m.getVars(), lambda: m.getAttr("X", [x]), lambda: m.optimize()):
        with pytest.raises(rz.QuelixError) as ei:
            call()
        assert (ei.value.errno, str(ei.value)) == (0, "Model has already been freed")
    with pytest.raises(rz.QuelixError, match="^Var has not yet been added to the model$"):
        x.X


def test_with_block_disposes_also_when_it_raises(env):
    with pytest.raises(ZeroDivisionError):
        with rz.Model(env=env) as m:
            v = m.addVar()
            m.update()
            assert env._modcnt == 1
            1 / 0
    assert env._modcnt == 0 and m._cmodel is None and v.index == -1


def test_dropped_models_free_themselves(env):
    m = rz.Model(env=env)
    m.addVar()
    m.update()
    assert env._modcnt == 1
    del m
    gc.collect()
    assert env._modcnt == 0


def test_parameter_and_auxiliary_environments_die_with_the_model(env):
    m = rz.Model(env=env)
    params, penv = m.Params, m._env
    aux = m.getConcurrentEnv(0)
    aux.setParam("TimeLimit", 5)
    m.dispose()
    assert penv._cenv is None
    for call in (lambda: setattr(params, "TimeLimit", 3), lambda: penv.setParam("TimeLimit", 3),
                 lambda: m.setParam("TimeLimit", 3), lambda: aux.setParam("TimeLimit", 3)):
        with pytest.raises(rz.QuelixError) as ei:
            call()
        assert ei.value.errno == -1
    with pytest.raises(AttributeError):
        params.TimeLimit
    with pytest.raises(rz.QuelixError, match="^Model has already been freed$"):
        hasattr(m, "anything")


def test_a_model_whose_constructor_never_ran(env):
    m = rz.Model.__new__(rz.Model)
    assert repr(m) == "<quelix.Model empty model>"
    with pytest.raises(rz.QuelixError, match="^Model has already been freed$"):
        m.NumVars
    assert m.dispose() is None


def test_remove_of_deeply_nested_lists_stops_at_the_recursion_limit(model):
    a = model.addVar()
    model.update()
    deep = [a]
    for _ in range(50000):
        deep = [deep]
    with pytest.raises(RecursionError):
        model.remove(deep)
    model.remove([[[a]]])
    model.update()
    assert a.index == -2


def test_writes_to_new_elements_survive_the_renumbering(model):
    xs = [model.addVar(name=f"x{i}", obj=1) for i in range(5)]
    model.update()
    z = model.addVar(name="z", obj=-1)
    model.remove(xs[1])
    z.UB = 3
    c = model.addConstr(xs[1] + z + xs[3] <= 10, name="c")
    c.RHS = 2.5
    assert (z.index, z.UB) == (5, 3.0)
    model.update()
    assert (z.index, z.UB, c.RHS) == (4, 3.0, 2.5) and model.getVars()[4] is z
    assert str(model.getRow(c)) == "x3 + z"
    model.optimize()
    assert (model.ObjVal, z.X) == (-2.5, 2.5)


def test_many_scattered_removals_keep_names_and_data_aligned(model):
    vs = [model.addVar(name=f"v{i}", lb=i) for i in range(200)]
    model.update()
    gone = {i for i in range(200) if (i * 37) % 11 < 4}
    model.remove([vs[i] for i in sorted(gone, reverse=True)])
    new = [model.addVar(name=f"n{i}", lb=1000 + i) for i in range(10)]
    model.remove(new[3])
    model.update()
    kept = [i for i in range(200) if i not in gone]
    assert names(model.getVars()) == [f"v{i}" for i in kept] + [f"n{i}" for i in range(10) if i != 3]
    assert model.getAttr("LB") == [float(i) for i in kept] + [1000.0 + i for i in range(10) if i != 3]
    assert [v.index for v in model.getVars()] == list(range(model.NumVars))
    assert all(vs[i].index == -2 for i in gone) and new[3].index == -2


def test_copy_before_the_update_has_the_additions_but_not_the_removals(model):
    xs = [model.addVar(name=f"x{i}") for i in range(3)]
    c = model.addConstr(xs[0] + xs[2] <= 1, name="c")
    model.update()
    model.remove([xs[1], c])  # marks only: the deletions happen at the update
    n = model.addVar(name="n")
    model.addConstr(n <= 3, name="k")
    cp = model.copy()
    try:
        assert names(cp.getVars()) == ["x0", "x1", "x2", "n"]
        assert names(cp.getConstrs()) == ["c", "k"]
    finally:
        cp.dispose()
    model.update()
    assert names(model.getVars()) == ["x0", "x2", "n"] and names(model.getConstrs()) == ["k"]


def test_update_mode_is_read_once_per_period(model):
    model.Params.UpdateMode = 0
    a = model.addVar(name="a")
    model.Params.UpdateMode = 1
    b = model.addVar(name="b")  # the period began under mode 0
    assert (a.index, b.index) == (-1, -1)
    model.update()
    c = model.addVar(name="c")
    model.Params.UpdateMode = 0
    d = model.addVar(name="d")  # the period began under mode 1
    model.addRange(a + b, 1, 2, name="r")
    assert (c.index, d.index) == (2, 3)
    model.update()
    assert names(model.getVars()) == ["a", "b", "c", "d", "Rgr"]
    e = model.addVar(name="e")
    model.addRange(a + b, 1, 2)
    model.update()
    assert e.index == 5 and model.NumVars == len(model.getVars()) == 6
