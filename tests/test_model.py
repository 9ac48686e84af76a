"""The model core: lifetime, registries, lazy update, attribute access,
queries, copies, auxiliary environments and removal; then the same on
models built and solved end to end."""
import gc
import subprocess
import sys

import pytest

import razidezu as rz
from razidezu import QuelixError
from model_helpers import LIB, capsule_new, cptr, scaled_seconds, update_count


def names(handles):
    return [h.VarName if isinstance(h, rz.Var) else h.ConstrName for h in handles]


# --- object and lifetime -------------------------------------------------------------


def test_new_model_fields_printed_form_and_registries(env):
    before = gc.get_threshold()
    m = rz.Model(env=env)
    assert gc.get_threshold() == before
    assert list(vars(m)) == [
        "_cmodel", "_callback", "_Model__updatemode", "_Model__newranges", "_uenv", "_env",
        "_Model__vars", "_Model__constrs", "_Model__sos", "_Model__qconstrs",
        "_Model__genconstrs", "_Model__livevars", "_Model__delvars", "_Model__liveconstrs",
        "_Model__delconstrs", "Params", "params"]
    assert repr(m) == str(m) == (
        "<quelix.Model Continuous instance Unnamed: 0 constrs, 0 vars, Parameter changes: "
        "OutputFlag=0>")
    with rz.Env() as plain, rz.Model(env=plain) as fresh:
        assert repr(fresh) == (
            "<quelix.Model Continuous instance Unnamed: 0 constrs, 0 vars, No parameter changes>")
    assert m._uenv is env and m.Params is m.params
    assert (m._Model__vars, m._Model__sos, m._Model__livevars, m._Model__delvars) == ([], [], 0, False)
    assert (m._Model__updatemode, m._Model__newranges) == (-1, 0)
    assert type(m._env) is rz.Env and m._env is not env
    assert (m._typename, m._typeenum) == ("Model", 0)
    named = rz.Model("prod", env=env)
    assert repr(named).startswith("<quelix.Model Continuous instance prod: ")
    m.dispose()
    named.dispose()


def test_models_count_in_their_environment_and_default_environment():
    default = rz.quelix._getdefaultenv()
    base = default._modcnt
    a, b = rz.Model(), rz.Model()
    assert a._uenv is default and default._modcnt == base + 2
    a.dispose()
    b.dispose()
    b.dispose()  # a second dispose changes nothing
    assert default._modcnt == base


def test_construction_refusals(env):
    disposed = rz.Env(params={"OutputFlag": 0})
    disposed.dispose()
    with pytest.raises(QuelixError, match="^Failed to create environment$") as info:
        rz.Model(env=disposed)
    assert info.value.errno != 0 and disposed._modcnt == 0
    with pytest.raises(AttributeError):
        rz.Model(name=5, env=env)
    with pytest.raises(AttributeError):
        rz.Model(env="not an env")
    with pytest.raises(TypeError):
        rz.Model(cmodel="not a handle")
    assert env._modcnt == 0


@pytest.mark.parametrize("broken", ["Env", "ParamClass"])
def test_failed_construction_frees_the_model_and_keeps_the_count(env, monkeypatch, broken):
    def refuse(*args, **kwargs):
        raise RuntimeError("refused")

    monkeypatch.setattr(rz, broken, refuse)
    with pytest.raises(RuntimeError):
        rz.Model(env=env)
    gc.collect()
    assert env._modcnt == 0


def test_dispose_detaches_handles_and_refuses_later_use(five):
    m, xs = five
    c = m.addLConstr(rz.LinExpr(), "<", 0, name="c")
    env = m._uenv
    count = env._modcnt
    own_env = m._env
    m.dispose()
    assert repr(m) == "<quelix.Model empty model>"
    assert all(x._cmodel is None and x._colno == -1 for x in xs)
    assert (c._cmodel, c._rowno) == (None, -1)
    assert m._Model__vars is None and env._modcnt == count - 1 and m._uenv is None
    assert own_env._cenv is None
    for call in (lambda: m.NumVars, lambda: hasattr(m, "anything"), m.update,
                 lambda: m.getAttr("NoSuchAttr", 5), lambda: m.setAttr("NoSuchAttr", 1),
                 lambda: m.prefetchAttr("NoSuchAttr"), m.getVars,
                 lambda: m._Model__getVar(0)):
        with pytest.raises(QuelixError, match="^Model has already been freed$") as info:
            call()
        assert info.value.errno == 0
    with pytest.raises(QuelixError):
        m.Params.TimeLimit = 10
    with pytest.raises(QuelixError, match="^Failed to create copy$"):
        m.copy()
    assert m.getConcurrentEnv(0) is None
    m.message("nothing to log")  # the library refuses the freed model quietly
    assert m.dispose() is None and m.close() is None


def test_with_block_disposes_also_when_the_block_raises(env):
    with pytest.raises(ZeroDivisionError):
        with rz.Model(env=env) as m:
            assert m._cmodel is not None
            1 / 0
    assert m._cmodel is None
    assert rz.Model(env=env).__exit__(None, None, None) is False


def test_finalisation_and_exit_in_a_fresh_process():
    script = (
        "import razidezu as rz\n"
        "m = rz.Model()\n"
        "kept = rz.Model()\n"
        "del m\n"
        "try:\n"
        "    rz.Model(env=5)\n"  # __init__ fails before any field is stored
        "except AttributeError:\n"
        "    pass\n"
        "print('done', rz.quelix._getdefaultenv()._modcnt)\n")
    r = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=scaled_seconds(60))
    assert r.returncode == 0
    assert r.stdout.strip().splitlines()[-1] == "done 1"
    assert "Traceback" not in r.stderr and "Recursion" not in r.stderr


def test_member_assignment_routing(model):
    model._mine = 7
    assert model._mine == 7 and "_mine" in dir(model)
    model.ModelName = "renamed"
    assert model.ModelName == "renamed"
    with pytest.raises(AttributeError):
        model.Params = None
    with pytest.raises(IndexError):
        model.__setattr__("", 1)
    with pytest.raises(AttributeError, match="cannot be set"):
        model.NumVars = 3
    assert hasattr(model, "NoSuchAttribute") is False


def test_dir_lists_class_fields_and_model_attributes_once(model):
    listing = dir(model)
    assert listing == sorted(set(listing))
    for name in ("update", "_Model__vars", "Params", "_cmodel", "NumVars", "ModelName"):
        assert name in listing
    assert "VarName" not in listing


def test_uninitialised_model_is_finalised_without_recursion():
    m = rz.Model.__new__(rz.Model)
    with pytest.raises(QuelixError, match="freed"):
        m.NumVars
    assert m.close() is None
    assert repr(m) == "<quelix.Model empty model>"


# --- registries ----------------------------------------------------------------------------


def test_adopted_model_builds_its_registries_on_first_need(five):
    m, xs = five
    m.addLConstr(rz.LinExpr(), "<", 0, name="c0")
    m.addLConstr(rz.LinExpr(), "<", 0, name="c1")
    m.addSOS(rz.QLX.SOS_TYPE1, xs[:2], [1, 2])
    m.update()
    copy = m.copy()
    try:
        assert copy._uenv is m._uenv
        assert copy._Model__vars is None and copy._Model__sos is None
        got = copy.getVars()
        assert [v._colno for v in got] == [0, 1, 2, 3, 4]
        assert [c._rowno for c in copy._Model__constrs] == [0, 1]
        assert [s._sosno for s in copy._Model__sos] == [0]
        assert (copy._Model__livevars, copy._Model__liveconstrs) == (5, 2)
        assert (len(copy._Model__qconstrs), len(copy._Model__genconstrs)) == (0, 0)
        assert not any(a is b for a, b in zip(got, xs))
        assert m._owns(xs[0]) is True and copy._owns(xs[0]) is False
        assert names(got) == names(xs)
    finally:
        copy.dispose()
    assert m._owns(xs[0]) is True


def test_model_adopted_without_environment(five):
    m, xs = five
    capsule = capsule_new(LIB.QLXcopymodel(cptr(m)), None, None)
    count = m._uenv._modcnt
    adopted = rz.Model("ignored", cmodel=capsule)
    assert adopted._cmodel is capsule and adopted._uenv is None
    assert adopted._Model__vars is None and m._uenv._modcnt == count
    assert adopted.ModelName == "" and len(adopted.getVars()) == 5
    adopted.dispose()


def test_setup_raises_the_collector_threshold_while_it_builds(five):
    m, xs = five
    seen = []

    class Watching(rz.Model):
        def update(self):
            seen.append(gc.get_threshold()[0])
            super().update()

    old = gc.get_threshold()
    copy = m.copy()
    copy.__class__ = Watching
    try:
        gc.set_threshold(3)
        copy.getVars()
        assert seen == [5] and gc.get_threshold()[0] == 3
    finally:
        gc.set_threshold(*old)
        copy.dispose()


def test_setup_is_done_once_and_restores_the_collector_threshold(env):
    class Failing(rz.Model):
        _fail = False

        def update(self):
            if self._fail:
                raise RuntimeError("update failed")
            super().update()

    m = Failing(env=env)
    m.addVar(name="a")
    m.update()
    copy = m.copy()
    copy.__class__ = Failing
    copy._fail = True
    before = gc.get_threshold()
    with pytest.raises(RuntimeError):
        copy.getVars()
    assert gc.get_threshold() == before
    copy._fail = False
    assert names(copy.getVars()) == ["a"]
    assert copy._Model__setup(True) is None and len(copy._Model__vars) == 1
    copy.dispose()
    m.dispose()


def test_private_getters_use_list_indexing(five):
    m, xs = five
    pending = m.addVar(name="p")
    assert m._Model__getVar(-1) is pending and m._Model__getVar(0) is xs[0]
    assert m._Model__getVar(slice(0, 2)) == xs[:2]
    with pytest.raises(IndexError):
        m._Model__getVar(6)
    with pytest.raises(TypeError):
        m._Model__getVar("0")
    with pytest.raises(IndexError):
        m._Model__getSOS(0)
    assert m._Model__isAttrAvailable("NumVars") == 1
    assert m._Model__isAttrAvailable(b"NumVars") == 1


# --- lazy update ---------------------------------------------------------------------------


@pytest.mark.parametrize("mode, pending_index", [(0, [-1, -1, -1]), (1, [5, 6, 7])])
def test_update_numbers_new_variables(five, mode, pending_index):
    m, xs = five
    m.Params.UpdateMode = mode
    new = [m.addVar(name="n%d" % i) for i in range(3)]
    assert [v._colno for v in new] == pending_index
    assert m.getVars() == xs
    m.update()
    assert [v._colno for v in new] == [5, 6, 7]
    assert m._Model__livevars == 8 and m.getVars() == xs + new
    assert names(m.getVars()) == names(xs) + ["n0", "n1", "n2"]


def test_update_mode_is_read_once_per_update_period(five):
    m, xs = five
    assert m._Model__updatemode == -1
    first = m.addVar(name="a")
    m.Params.UpdateMode = 0
    second = m.addVar(name="b")  # the period keeps the mode it read first
    assert (first._colno, second._colno, m._Model__updatemode) == (5, 6, 1)
    m.update()
    assert m._Model__updatemode == -1
    third = m.addVar(name="c")
    assert third._colno == -1 and m._Model__getupdatemode() == 0
    m.update()
    assert names(m.getVars()[5:]) == ["a", "b", "c"]


def test_update_deletes_marked_elements_at_their_old_positions(five):
    m, xs = five
    m.remove([xs[1], xs[3]])
    assert (xs[1]._colno, xs[3]._colno, m._Model__delvars) == (-4, -6, True)
    assert m.getVars() == xs and m.getVarByName("x3") is xs[3]
    m.update()
    assert [x._colno for x in xs] == [0, -2, 1, -2, 2]
    assert m.getVars() == [xs[0], xs[2], xs[4]] and m._Model__livevars == 3
    assert m._Model__delvars is False and m.NumVars == 3
    assert names(m.getVars()) == ["x0", "x2", "x4"]
    assert m.getVarByName("x3") is None


def test_removal_in_the_period_of_adding(five):
    m, xs = five
    x = m.addVar(name="new")
    m.remove(x)
    assert x._colno == -8
    m.update()
    assert x._colno == -2 and m._Model__livevars == 5 and m.NumVars == 5
    m.Params.UpdateMode = 0
    y = m.addVar(name="later")
    with pytest.raises(QuelixError, match="^Tried to remove a variable that does not exist$"):
        m.remove(y)
    m.update()
    assert y._colno == 5 and m.getVars()[-1] is y


def test_range_constraints_add_one_variable_behind_new_ones(five):
    m, xs = five
    m.addRange(rz.LinExpr(), 1.0, 2.0, name="r")
    v = m.addVar(name="v")
    m.addRange(rz.LinExpr(), 0.0, 1e30, name="half")  # one bound infinite: no range variable
    m.update()
    assert v._colno == 5 and m._Model__livevars == 7 and m.NumVars == 7
    assert m.getVars()[-1]._colno == 6 and m._Model__newranges == 0
    assert m.getVars()[-1].VarName == "Rgr"


def test_sos_quadratic_and_general_constraints_wait_for_the_update(five):
    m, xs = five
    s = [m.addSOS(rz.QLX.SOS_TYPE1, xs[:2], [1, 2]) for _ in range(3)]
    q = m.addQConstr(rz.QuadExpr() <= 1, "q0")
    g = m.addGenConstrAbs(xs[0], xs[1])
    assert [h.__cindex__() for h in s + [q, g]] == [-1] * 5
    assert m.getSOSs() == [] and m.getQConstrs() == [] and m.getGenConstrs() == []
    m.update()
    assert [h._sosno for h in s] == [0, 1, 2] and (q._qconstrno, g._genconstrno) == (0, 0)
    m.remove(s[0])
    assert m.getSOSs() == s  # still listed until the update
    m.update()
    assert [h._sosno for h in s] == [-2, 0, 1] and m.getSOSs() == s[1:]
    assert m.NumSOS == 2 and m.getQConstrs() == [q] and m.getGenConstrs() == [g]


def test_failed_deletion_leaves_every_survivor_at_its_library_position(five):
    m, xs = five
    m.remove([xs[0], xs[2]])
    xs[2]._colno = -3 - 99  # a mark that names no variable: the library refuses it
    m.addRange(rz.LinExpr(), 1.0, 2.0, name="r")
    c = m.addLConstr(rz.LinExpr(), "<", 0, name="c")
    c_index = c._rowno
    with pytest.raises(QuelixError) as info:
        m.update()
    assert info.value.errno == 10006
    assert xs[0]._colno == -2 and xs[0] in m._Model__vars  # its deletion was given
    assert [x._colno for x in xs[1:]] == [1, -102, 3, 4]  # survivors untouched
    assert names([xs[1], xs[3], xs[4]]) == ["x1", "x3", "x4"]
    assert m._Model__delvars is True and m._Model__livevars == 5
    assert m._Model__newranges == 0 and c._rowno == c_index
    xs[2]._colno = -5  # the proper mark of position 2
    m.update()
    assert [x._colno for x in xs] == [-2, 0, -2, 1, 2]
    assert len(m._Model__vars) == 4  # one range variable, appended once
    assert names(m.getVars()) == ["x1", "x3", "x4", "Rgr"]
    with pytest.raises(QuelixError, match="was removed"):
        xs[0].VarName


def test_update_with_nothing_pending_changes_no_handle(five):
    m, xs = five
    s = m.addSOS(rz.QLX.SOS_TYPE1, xs[:2], [1, 2])
    m.update()
    before = [x._colno for x in xs] + [s._sosno]
    m.update()
    assert [x._colno for x in xs] + [s._sosno] == before


@pytest.mark.parametrize("run", ["optimize", "computeIIS"])
def test_a_run_updates_the_model_once(model, run):
    """A run applies the pending changes in one update (the module's, which
    numbers the handles; the library's own finds nothing left to do) and
    solves the model they make: a removal, a variable, a constraint and an
    SOS (numbered only by the update) added and a name given since the last
    update. A run with nothing pending updates nothing."""
    x, y = model.addVar(ub=2, name="x"), model.addVar(ub=3, name="y")
    model.update()
    model.setObjective(x + y, rz.QLX.MAXIMIZE)
    before = update_count(model)
    z = model.addVar(ub=1, obj=1, name="z")
    c = model.addConstr(x + z <= (2.5 if run == "optimize" else -1), name="c")
    s = model.addSOS(rz.QLX.SOS_TYPE1, [x, z], [1, 2])
    model.remove(y)
    x.VarName = "x1"
    getattr(model, run)()
    assert update_count(model) == before + 1
    assert (x.index, y.index, z.index, c.index, s._sosno) == (0, -2, 1, 0, 0)
    assert [v.VarName for v in model.getVars()] == ["x1", "z"]
    if run == "optimize":
        assert model.Status == rz.QLX.OPTIMAL and model.ObjVal == pytest.approx(2)
        model.optimize()
    else:
        assert c.IISConstr == 1
        model.computeIIS()
    assert update_count(model) == before + 1


# --- attribute access and messages ---------------------------------------------------


def test_getattr_forms(five):
    m, xs = five
    m.Params.UpdateMode = 0
    pending = m.addVar(name="p")
    assert m.getAttr("NumVars") == 5
    assert m.getAttr("VarName") == ["x0", "x1", "x2", "x3", "x4"]
    assert m.getAttr("VarName", (xs[3], xs[1])) == ["x3", "x1"]
    assert m.getAttr("VarName", (x for x in xs[:2])) == ["x0", "x1"]
    assert m.getAttr("VarName", []) == []
    assert m.getAttr("UB", xs[:1]) == [float("inf")]
    with pytest.raises(QuelixError, match="^Unrecognized argument to getAttr$") as info:
        m.getAttr("UB", xs[0])
    assert info.value.errno == -1
    with pytest.raises(AttributeError):
        m.getAttr("UB", [1])
    with pytest.raises(QuelixError):
        m.getAttr("UB", [pending])  # the library refuses position -1


def test_getattr_by_dictionary(five):
    m, xs = five
    got = m.getAttr("VarName", {("b", 2): xs[1], ("a", 1): xs[0]})
    assert isinstance(got, rz.tupledict)
    assert list(got.items()) == [(("b", 2), "x1"), (("a", 1), "x0")]
    assert len(m.getAttr("VarName", {})) == 0


def test_getattr_kind_and_ownership_refusals(five, env):
    m, xs = five
    c = m.addLConstr(rz.LinExpr(), "<", 0, name="c")
    m.update()
    pending = m.addLConstr(rz.LinExpr(), "<", 0, name="pending")
    other = rz.Model(env=env)
    y = other.addVar(name="y")
    other.update()
    with pytest.raises(AttributeError, match="Var' object has no attribute 'ObjVal'$"):
        m.getAttr("ObjVal", [xs[0]])
    with pytest.raises(AttributeError, match="Constr' object has no attribute 'VarName'$"):
        m.getAttr("VarName", [xs[0], c])
    pending._rowno = -1
    with pytest.raises(QuelixError, match="^Constr has not yet been added to the model$"):
        m.getAttr("VarName", [xs[0], pending])
    for call in (lambda: m.getAttr("UB", [y]), lambda: m.setAttr("UB", [y], 0),
                 lambda: m.setAttr("UB", y, 0)):
        with pytest.raises(QuelixError, match="^Variable not in model$") as info:
            call()
        assert info.value.errno == 20001
    with pytest.raises(AttributeError, match="Constr' object has no attribute 'LB'$"):
        m.setAttr("LB", [c], 0)
    assert y.UB == float("inf") and m.getAttr("LB") == [0.0] * 5
    other.dispose()


def test_setattr_forms(five):
    m, xs = five
    x, y = xs[:2]
    m.setAttr("LB", x, 1)
    m.setAttr("UB", [x, y], 7)
    m.setAttr("LB", [x, y], [2, 3])
    m.setAttr("UB", [y], [float("inf")])
    m.setAttr("VType", [x, y], "B")
    assert m.getAttr("LB", [x, y]) == [2.0, 3.0]
    assert m.getAttr("UB", [x, y]) == [7.0, float("inf")]
    assert m.getAttr("VType", [x, y]) == ["B", "B"]
    m.setAttr("LB", {"a": x, "b": y}, 0)
    m.setAttr("UB", {"a": x, "b": y}, {"b": 5, "a": 4, "extra": 1})
    assert m.getAttr("UB", [x, y]) == [4.0, 5.0]
    with pytest.raises((TypeError, ValueError)):
        m.setAttr("VType", xs[:3], "BBB")  # one text repeated, not split
    m.setAttr("ModelName", "m2")
    assert m.ModelName == "m2"


@pytest.mark.parametrize("args, message", [
    (("LB", 0), "Attribute 'LB' is not a Model attribute"),
    (("NumVars", 3), "Attribute 'NumVars' cannot be set"),
    (("LB", "LIST", [1]), "Attribute 'LB' inconsistent lengths of both arguments"),
    (("LB", "DICT", object()), "Attribute 'LB' argument types do not match"),
    (("ModelName", 5), "Attribute 'ModelName' takes string value"),
])
def test_setattr_refusals(five, args, message):
    m, xs = five
    args = tuple(xs[:2] if a == "LIST" else {1: xs[0]} if a == "DICT" else a for a in args)
    with pytest.raises(AttributeError, match="^" + message + "$"):
        m.setAttr(*args)


def test_prefetch_and_message(model, capfd):
    assert model.prefetchAttr("X") is None
    with pytest.raises(AttributeError):
        model.prefetchAttr("NoSuchAttribute")
    model.Params.OutputFlag = 1
    model.message("abc")
    assert "abc" in capfd.readouterr().out
    with pytest.raises(TypeError):
        model.message(5)


# --- queries, copies and auxiliary environments ----------------------------------------


def test_lists_and_name_lookups_hand_out_the_registry_handles(five):
    m, xs = five
    got = m.getVars()
    assert got == xs and got is not m.getVars() and got[0] is m.getVars()[0]
    got.clear()
    assert len(m.getVars()) == 5
    assert m.getVarByName("x2") is xs[2] and m.getVarByName(b"x2") is xs[2]
    assert m.getVarByName("none") is None
    with pytest.raises(AttributeError):
        m.getVarByName(5)
    c = m.addLConstr(rz.LinExpr(), "<", 0, name="c0")
    assert m.getConstrs() == [] and m.getConstrByName("c0") is c
    m.update()
    assert m.getConstrs() == [c]


def test_json_solution_is_text_and_needs_a_live_model(five):
    m, xs = five
    text = m.getJSONSolution()
    assert isinstance(text, str) and text.lstrip().startswith("{")
    m.dispose()
    with pytest.raises(QuelixError):
        m.getJSONSolution()


def test_auxiliary_environments(five):
    m, xs = five
    with pytest.raises(QuelixError, match="^Environment number must be non-negative$") as info:
        m.getConcurrentEnv(-1)
    assert info.value.errno == -1
    with pytest.raises(TypeError):
        m.getMultiobjEnv("1")
    first, again = m.getConcurrentEnv(0), m.getConcurrentEnv(0)
    assert isinstance(first, rz.Env) and first is not again and first._cenv is not None
    first.setParam("TimeLimit", 5.0)
    assert m.getConcurrentEnv(10 ** 6) is None
    objenv = m.getMultiobjEnv(1.7)  # converted like int(): pass 1
    assert m.discardConcurrentEnvs() is None
    with pytest.raises(QuelixError):
        again.setParam("TimeLimit", 5.0)
    objenv.setParam("TimeLimit", 5.0)  # the other kind is still there
    m.dispose()
    with pytest.raises(QuelixError):
        objenv.setParam("TimeLimit", 5.0)


def test_copy_carries_pending_changes_into_a_separate_model(five):
    m, xs = five
    m.addVar(name="pending")
    m.remove(xs[0])
    m.ModelName = "orig"
    copy = m.copy()
    try:
        # the addition was given to the library and is copied; the removal
        # is only a mark on a handle of the source model until its update
        assert copy.NumVars == 6 and copy.ModelName == "orig"
        m.update()
        assert names(copy.getVars()) == ["x0", "x1", "x2", "x3", "x4", "pending"]
        copy.ModelName = "changed"
        assert m.ModelName == "orig"
    finally:
        copy.dispose()
    assert m.NumVars == 5


# --- removal ----------------------------------------------------------------------------


def test_remove_walks_containers_and_marks_once(five):
    m, xs = five
    for empty in ([], (), {}):
        assert m.remove(empty) is None
    assert m._Model__delvars is False
    m.remove([xs[0], [xs[1], {1: xs[2]}]])
    m.remove(xs[0])  # already marked: silent
    m.remove(rz.tupledict({(1, "a"): xs[3]}))  # values, never keys
    assert [x._colno for x in xs] == [-3, -4, -5, -6, 4]
    m.update()
    m.remove(xs[0])  # removed: silent
    assert m.NumVars == 1


@pytest.mark.parametrize("bad", [set(), "x", None, 5, rz.LinExpr()])
def test_remove_refuses_what_is_not_a_handle(five, bad):
    m, xs = five
    if isinstance(bad, set):
        bad = {xs[0]}
    with pytest.raises(QuelixError,
                       match="^Item to be removed not a Var, Constr, SOS, QConstr, or GenConstr$") as info:
        m.remove(bad)
    assert info.value.errno == -1 and xs[0]._colno == 0
    with pytest.raises(QuelixError):
        m.remove(x for x in xs)
    assert m._Model__delvars is False


def test_remove_refusals_stop_at_the_bad_item(five, env):
    m, xs = five
    other = rz.Model(env=env)
    c = other.addLConstr(rz.LinExpr(), "<", 0, name="c")
    with pytest.raises(QuelixError, match="^Item to be removed is not in model$") as info:
        m.remove(c)
    assert info.value.errno == -1
    with pytest.raises(QuelixError):
        m.remove([xs[0], 5, xs[1]])
    assert (xs[0]._colno, xs[1]._colno) == (-3, 1)
    other.dispose()


def test_remove_of_constraint_kinds_and_flags(five):
    m, xs = five
    s = m.addSOS(rz.QLX.SOS_TYPE1, xs[:2], [1, 2])
    with pytest.raises(QuelixError, match="^Tried to remove an SOS that does not exist$"):
        m.remove(s)
    m.update()
    m.remove(s)
    assert s._sosno == -3 and m._Model__delvars is False and m._Model__delconstrs is False
    c = m.addLConstr(rz.LinExpr(), "<", 0, name="c")
    m.remove(c)
    assert m._Model__delconstrs is True


@pytest.mark.parametrize("cls, field", [("MVar", "_vararr"), ("MConstr", "_constrarr")])
def test_remove_walks_matrix_handles_in_flat_order(five, cls, field):
    np = pytest.importorskip("numpy")
    m, xs = five
    handles = xs[:4] if cls == "MVar" else [
        m.addLConstr(rz.LinExpr(), "<", 0, name="c%d" % i) for i in range(4)]
    matrix = object.__new__(getattr(rz, cls))
    object.__setattr__(matrix, field, np.array(handles, dtype=object).reshape(2, 2))
    if cls == "MConstr":
        m.update()
    m.remove(matrix)
    index_field = "_colno" if cls == "MVar" else "_rowno"
    assert [getattr(h, index_field) for h in handles] == [-3, -4, -5, -6]
    empty = object.__new__(getattr(rz, cls))
    object.__setattr__(empty, field, np.empty((0, 3), dtype=object))
    assert m.remove(empty) is None


def test_name_lookup_never_hands_out_a_handle_the_registry_lacks(five):
    m, xs = five
    m._Model__vars.pop()  # registry and library out of step
    assert m.getVarByName("x4") is None and m.getVarByName("x3") is xs[3]


def test_remove_passes_every_element_through_an_override(five):
    m, xs = five
    seen = []

    class Recording(rz.Model):
        def remove(self, items):
            seen.append(items)
            return super().remove(items)

    m.__class__ = Recording
    m.remove([xs[0], (xs[1],)])
    assert seen[-3:] == [xs[0], (xs[1],), xs[1]]
    m.__class__ = rz.Model


def test_deep_nesting_raises_recursion_error_not_a_crash(five):
    m, xs = five
    nested = [xs[0]]
    for _ in range(100000):
        nested = [nested]
    with pytest.raises(RecursionError):
        m.remove(nested)


# --- built and solved models ---------------------------------------------------------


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
                 lambda: m.setParam("TimeLimit", 3), lambda: params.TimeLimit):
        with pytest.raises(rz.QuelixError) as ei:
            call()
        assert (ei.value.errno, ei.value.message) == (0, "Model has already been freed")
    with pytest.raises(rz.QuelixError) as ei:
        aux.setParam("TimeLimit", 3)
    assert ei.value.errno == -1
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


@pytest.mark.parametrize("name", ["m.lp", "m.mps.gz", "m.ilp"])
def test_reading_a_model_file_into_a_model_names_the_module_function(env, tmp_path, name):
    with rz.Model(env=env) as m:
        m.addVar(name="x")
        m.update()
        path = str(tmp_path / name)
        with pytest.raises(QuelixError) as info:
            m.read(path)
        assert (info.value.errno, info.value.message) == (
            10003, "Model files are read with razidezu.read, which returns a new model")
        assert m.NumVars == 1
        if name == "m.lp":
            m.write(path)
            with rz.read(path, env=env) as copy:
                assert [v.VarName for v in copy.getVars()] == ["x"]
        # Other refusals keep the library's own text.
        with pytest.raises(QuelixError, match="Cannot read file '.*m.json': read .sol, .mst"):
            m.read(str(tmp_path / "m.json"))


def test_solving_calls_an_overriding_update_once(env):
    """The first step of optimize, computeIIS, tune, presolve and write is
    the model's update(): a subclass's own is called once; Model itself
    keeps its native update."""
    class Counting(rz.Model):
        calls = 0

        def update(self):
            Counting.calls += 1
            super().update()

    m = Counting(env=env)
    x = m.addVar(ub=1, obj=-1, name="x")
    for run in (m.optimize, m.computeIIS, m.tune, m.presolve):
        if run == m.computeIIS:
            m.addConstr(x >= 2)
        Counting.calls = 0
        try:
            run()
        except rz.QuelixError:
            pass
        assert Counting.calls == 1, run.__name__
    m.dispose()
