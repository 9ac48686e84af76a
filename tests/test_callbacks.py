"""Callback-time methods: queries, solutions, cuts and lazy constraints, in
real runs and against a wrapper whose state the test sets itself."""
import itertools
import math
import traceback

import pytest

import razidezu as rz
from razidezu import QLX, QuelixError
from model_helpers import LIB, cptr, knapsack, model_key, on_threads

pytestmark = pytest.mark.usefixtures("keep_modelmap")

CB = QLX.Callback


def run_collecting(model, body):
    """Runs optimize with a callback that calls body(model, where) and records
    what it returns or raises, per where code."""
    seen = []

    def cb(m, where):
        try:
            seen.append((where, body(m, where)))
        except Exception as err:  # kept for the test to look at
            seen.append((where, err))

    model.optimize(cb)
    return seen


def only(seen, where):
    out = [r for w, r in seen if w == where]
    assert out, "no callback call at where %d (saw %s)" % (where, sorted({w for w, _ in seen}))
    return out


def callback_error(result, message):
    assert isinstance(result, QuelixError), result
    assert (result.errno, result.message) == (QLX.ERROR_CALLBACK, message)


# --- queries in a real run ---------------------------------------------------------------


def test_solution_reads_in_every_shape(model):
    a, b, c = knapsack(model)
    td = rz.tupledict([(("k", 2), c), (("k", 1), a)])

    def body(m, where):
        if where != CB.MIPSOL:
            return None
        first = m.cbGetSolution([a, b, c])
        return (first, m.cbGetSolution((a, b, c)), m.cbGetSolution(a), m.cbGetSolution(td),
                m.cbGetSolution({}), m.cbGetSolution([]), m.cbGet(CB.MIPSOL_OBJ),
                m.cbGet(CB.MIPSOL_SOLCNT), m._callback._sol)

    for first, again, single, keyed, empty_d, empty_l, obj, solcnt, cache in only(
            run_collecting(model, body), CB.MIPSOL):
        assert type(first) is list and all(type(v) is float for v in first)
        assert again == first and single == first[0]
        assert 2 * first[0] + 3 * first[1] + first[2] <= 5 + 1e-6
        assert type(keyed) is rz.tupledict and list(keyed.keys()) == [("k", 2), ("k", 1)]
        assert list(keyed.values()) == [first[2], first[0]]
        assert type(empty_d) is rz.tupledict and not empty_d and empty_l == []
        assert type(obj) is float
        assert obj == pytest.approx(-(5 * first[0] + 4 * first[1] + 3 * first[2]))
        assert type(solcnt) is int
        assert cache == first  # one library read, cached for the call
    assert model._callback._sol is None


def test_where_checks_and_array_codes(model):
    a, b, c = knapsack(model)

    def body(m, where):
        out = {}
        for name, call in (("sol", lambda: m.cbGetSolution(a)),
                           ("rel", lambda: m.cbGetNodeRel([a, b])),
                           ("cut", lambda: m.cbCut(a + b <= 2)),
                           ("lazy", lambda: m.cbLazy(a + b + c <= 3)),
                           ("set", lambda: m.cbSetSolution(a, 1.0)),
                           ("array", lambda: m.cbGet(CB.MIPSOL_SOL)),
                           ("foreign_what", lambda: m.cbGet(CB.SPX_ITRCNT))):
            try:
                out[name] = call()
            except Exception as err:
                out[name] = err
        return out

    model.Params.LazyConstraints = 1
    seen = run_collecting(model, body)
    for out in only(seen, CB.MIPNODE):
        callback_error(out["sol"], "where != QLX.Callback.MIPSOL")
        assert len(out["rel"]) == 2 and all(type(v) is float for v in out["rel"])
        assert out["cut"] is None and out["lazy"] is None and out["set"] is None
        assert isinstance(out["array"], QuelixError)
        assert (out["array"].errno, out["array"].message) == (0, "Array data requested from cbGet()")
        assert isinstance(out["foreign_what"], QuelixError)
        assert out["foreign_what"].message == "Callback error"
    for out in only(seen, CB.MIPSOL):
        callback_error(out["rel"], "where != QLX.Callback.MIPNODE")
        callback_error(out["cut"], "where != QLX.Callback.MIPNODE")
        assert out["lazy"] is None and out["set"] is None
    assert model.Status == QLX.OPTIMAL


def test_where_codes_are_read_when_the_method_runs(model):
    a, b, c = knapsack(model)
    CB.MIPNODE = 99  # an instance attribute of QLX.Callback, hiding the class's
    try:
        assert type(CB).MIPNODE == 5

        def body(m, where):
            return m.cbGetNodeRel(a) if where == 5 else None

        for result in only(run_collecting(model, body), 5):
            callback_error(result, "where != QLX.Callback.MIPNODE")
    finally:
        del CB.MIPNODE


def test_methods_without_a_callback_run_and_after_it(model):
    a, b, c = knapsack(model)
    calls = [lambda: model.cbGet(CB.RUNTIME), lambda: model.cbProceed(),
             lambda: model.cbStopOneMultiObj(0), lambda: model.cbGetSolution(a),
             lambda: model.cbGetNodeRel(a), lambda: model.cbSetSolution(a, 1),
             lambda: model.cbUseSolution(), lambda: model.cbCut(a <= 1),
             lambda: model.cbLazy(a <= 1)]
    for call in calls:
        with pytest.raises(AttributeError):
            call()
    assert model.terminate() is None
    # After the run the wrapper keeps its last call's data, which the library
    # no longer accepts: an error, never a read of an ended call.
    model.Params.LazyConstraints = 1
    model.optimize(lambda m, w: None)
    model._callback._where = CB.MIPSOL
    for call in calls[:2] + calls[3:4]:
        with pytest.raises(QuelixError) as err:
            call()
        assert err.value.errno == QLX.ERROR_CALLBACK


def test_callback_reads_and_writes_refuse_foreign_variables(env, model):
    a, b, c = knapsack(model)
    with rz.Model(env=env) as other:
        foreign = other.addVar()
        other.update()
        cases = [(foreign, 1.0), ([a, foreign], [1.0, 1.0]), ({"k": foreign}, {"k": 1.0})]

        def body(m, where):
            if where != CB.MIPSOL:
                return None
            out = []
            for handles, values in cases:
                for call in (lambda: m.cbGetSolution(handles),
                             lambda: m.cbSetSolution(handles, values)):
                    try:
                        call()
                        out.append(None)
                    except QuelixError as err:
                        out.append((err.errno, err.message))
            return out

        for out in only(run_collecting(model, body), CB.MIPSOL):
            assert out == [(20001, "Variable not in model")] * 6


# --- solutions, cuts and lazy constraints in a real run --------------------------------------


def test_heuristic_solution_is_checked_and_used(model):
    a, b, c = knapsack(model)

    def body(m, where):
        if where != CB.MIPNODE:
            return None
        none_pending = m.cbUseSolution()
        m.cbSetSolution([a, b, c], [1.0, 1.0, 0.0])
        good = m.cbUseSolution()
        pending_after = m._callback._setsol
        m.cbSetSolution({"a": a, "c": c}, {"a": 1.0, "c": 1.0})
        m.cbSetSolution(b, 1.0)  # 2 + 3 + 1 > 5: infeasible
        bad = m.cbUseSolution()
        return none_pending, good, pending_after, bad

    results = only(run_collecting(model, body), CB.MIPNODE)
    none_pending, good, pending_after, bad = results[0]
    assert none_pending is None and pending_after is None
    assert type(good) is float and good == pytest.approx(-9.0)
    assert bad == pytest.approx(1e100)
    assert model.ObjVal == pytest.approx(-9.0)


def test_solution_left_pending_is_posted_after_the_call(model):
    a, b, c = knapsack(model)
    posted = []

    def cb(m, where):
        if where == CB.MIPNODE and not posted:
            m.cbSetSolution(a, 1.0)
            posted.append(list(m._callback._setsol))

    model.optimize(cb)
    assert posted and posted[0] == [1.0, QLX.UNDEFINED, QLX.UNDEFINED]
    assert model._callback._setsol is None
    assert model.Status == QLX.OPTIMAL


@pytest.mark.parametrize("use", [False, True])
def test_a_solution_that_fails_to_post_is_dropped_and_the_run_goes_on(model, monkeypatch, use):
    """A value that is no number fails when the solution is posted: through
    cbUseSolution (TypeError, which the function catches) and again by the
    wrapper after the function returns. That failure is reported, the
    pending solution dropped, and the run ends OPTIMAL at the optimum."""
    a, b, c = knapsack(model)
    reports, caught = [], []
    monkeypatch.setattr("sys.unraisablehook", reports.append)

    def cb(m, where):
        if where == CB.MIPNODE and not caught:
            m.cbSetSolution([a, b], [1.0, "one"])
            if use:
                try:
                    m.cbUseSolution()
                except TypeError as e:
                    caught.append(e)
            else:
                caught.append(None)

    model.optimize(cb)
    assert caught and len(reports) == 1 and reports[0].object == "razidezu.callbackstub"
    assert isinstance(reports[0].exc_value, TypeError)
    assert model._callback._setsol is None
    assert model.Status == QLX.OPTIMAL and model.ObjVal == pytest.approx(-9.0)


def tsp(model, points):
    n = len(points)
    x = {}
    for i, j in itertools.combinations(range(n), 2):
        d = math.dist(points[i], points[j])
        x[i, j] = x[j, i] = model.addVar(ub=1, obj=d, vtype="B", name="x_%d_%d" % (i, j))
    for i in range(n):
        model.addConstr(rz.quicksum(x[i, j] for j in range(n) if j != i) == 2)
    return x


def subtours(n, chosen):
    parent = list(range(n))

    def find(i):
        while parent[i] != i:
            i = parent[i]
        return i

    for i, j in chosen:
        parent[find(i)] = find(j)
    groups = {}
    for i in range(n):
        groups.setdefault(find(i), []).append(i)
    return list(groups.values())


def brute_force_tour(points):
    n = len(points)
    best = math.inf
    for perm in itertools.permutations(range(1, n)):
        tour = (0,) + perm
        best = min(best, sum(math.dist(points[tour[k]], points[tour[(k + 1) % n]])
                             for k in range(n)))
    return best


def test_lazy_subtour_elimination_gives_the_shortest_tour(model):
    # two clusters far apart: the degree constraints alone give two triangles
    points = [(0, 0), (1, 0), (0, 1), (10, 0), (11, 0), (10, 1), (5, 7)]
    n = len(points)
    x = tsp(model, points)
    model.Params.LazyConstraints = 1
    added = []

    def cb(m, where):
        if where != CB.MIPSOL:
            return
        keys = [(i, j) for i, j in itertools.combinations(range(n), 2)]
        vals = m.cbGetSolution([x[k] for k in keys])
        chosen = [k for k, v in zip(keys, vals) if v > 0.5]
        for group in subtours(n, chosen):
            if len(group) < n:
                edges = [x[i, j] for i, j in itertools.combinations(group, 2)]
                m.cbLazy(rz.quicksum(edges) <= len(group) - 1)
                added.append(group)

    model.optimize(cb)
    assert model.Status == QLX.OPTIMAL and added
    assert model.ObjVal == pytest.approx(brute_force_tour(points), rel=1e-6)
    chosen = [(i, j) for i, j in itertools.combinations(range(n), 2) if x[i, j].X > 0.5]
    assert len(subtours(n, chosen)) == 1
    assert model.NumConstrs == n  # the lazy constraints never enter the model


@pytest.mark.parametrize("mistake", [
    lambda m, edges, group: m.cbLazy(rz.quicksum(edges), "!", len(group) - 1),
    lambda m, edges, group: m.cbLazy("sum of edges <= %d" % (len(group) - 1)),
    lambda m, edges, group: 1 / 0,
])
def test_lazy_callback_that_fails_ends_the_run_interrupted(model, monkeypatch, mistake):
    # The lazy constraints the callback should have added are missing: the
    # two triangles are no tour, and the run must not claim them optimal.
    points = [(0, 0), (1, 0), (0, 1), (10, 0), (11, 0), (10, 1)]
    n = len(points)
    x = tsp(model, points)
    model.Params.LazyConstraints = 1
    reports, after = [], []
    monkeypatch.setattr("sys.unraisablehook", reports.append)

    def cb(m, where):
        if reports:
            after.append(where)
        if where != CB.MIPSOL:
            return
        keys = list(itertools.combinations(range(n), 2))
        chosen = [k for k, v in zip(keys, m.cbGetSolution([x[k] for k in keys])) if v > 0.5]
        for group in subtours(n, chosen):
            if len(group) < n:
                mistake(m, [x[i, j] for i, j in itertools.combinations(group, 2)], group)

    model.optimize(cb)
    assert model.Status == QLX.INTERRUPTED
    # reported once, and the callback is not called again after it failed
    assert len(reports) == 1 and after == []
    assert reports[0].object == "razidezu.callbackstub"


def forbid_z_and_pair(model):
    """max x + y + 3z over binaries. The callback's rule (forbidden) rejects
    z = 1 and x = y = 1, adding each row only when a candidate breaks it: the
    optimum is 1."""
    xyz = [model.addVar(vtype="B", name=n) for n in "xyz"]
    model.setObjective(xyz[0] + xyz[1] + 3 * xyz[2], QLX.MAXIMIZE)
    model.Params.LazyConstraints = 1

    def forbidden(m):
        vals = m.cbGetSolution(xyz)
        if vals[2] > 0.5:
            m.cbLazy(xyz[2] <= 0)
        elif vals[0] + vals[1] > 1.5:
            m.cbLazy(xyz[0] + xyz[1] <= 1)
        return tuple(vals)
    return xyz, forbidden


def pool_of(model, xyz):
    pool = []
    for k in range(model.SolCount):
        model.Params.SolutionNumber = k
        pool.append(tuple(v.Xn for v in xyz))
    return pool


@pytest.mark.parametrize("stop", [False, True], ids=["run", "terminate"])
@pytest.mark.parametrize("use", [False, True], ids=["pending", "used"])
@pytest.mark.parametrize("where", [CB.MIPNODE, CB.MIPSOL], ids=["mipnode", "mipsol"])
@pytest.mark.parametrize("offer", [(1.0, 1.0, 0.0), (1.0, 0.0, 0.0)], ids=["cut", "kept"])
def test_offered_solution_is_shown_at_mipsol_before_it_is_kept(model, offer, where, use, stop):
    # An offer the rule rejects never becomes a solution of the run, also
    # when the run stops right after it; one the rule keeps is used.
    xyz, forbidden = forbid_z_and_pair(model)
    seen, offered = [], []

    def cb(m, w):
        if w == CB.MIPSOL:
            seen.append(forbidden(m))
        if w == where and not offered:
            m.cbSetSolution(xyz, offer)
            offered.append(m.cbUseSolution() if use else None)
            if stop:
                m.terminate()

    model.optimize(cb)
    assert offered and seen.count(offer) == 1
    if use:
        assert offered[0] == pytest.approx(sum(offer))
    pool = pool_of(model, xyz)
    if stop:
        assert model.Status == QLX.INTERRUPTED
        assert pool == ([] if offer[1] else [offer])
    else:
        assert model.Status == QLX.OPTIMAL and model.ObjVal == pytest.approx(1.0)
        assert all(z == 0 and x + y <= 1 for x, y, z in pool), pool


def test_rows_added_at_an_offer_reject_the_candidate_that_offered_it(model):
    # The first candidate (1, 1, 1) passes its own MIPSOL call untouched; the
    # rows come at the offer's call, cut off the candidate but not the
    # offer, and the candidate must not be kept.
    xyz, _ = forbid_z_and_pair(model)
    offer = (1.0, 0.0, 0.0)
    seen = []

    def cb(m, w):
        if w != CB.MIPSOL:
            return
        seen.append(tuple(m.cbGetSolution(xyz)))
        if len(seen) == 1:
            m.cbSetSolution(xyz, offer)
        elif seen[-1] == offer:
            m.cbLazy(xyz[2] <= 0)
            m.cbLazy(xyz[0] + xyz[1] <= 1)

    model.optimize(cb)
    assert seen[:2] == [(1.0, 1.0, 1.0), offer]
    assert model.Status == QLX.OPTIMAL and model.ObjVal == pytest.approx(1.0)
    assert all(z == 0 and x + y <= 1 for x, y, z in pool_of(model, xyz))


@pytest.mark.parametrize("levels", [1, 2])
def test_run_stopped_after_its_candidate_was_rejected_is_not_optimal(model, levels):
    xyz, forbidden = forbid_z_and_pair(model)
    if levels == 2:  # a second objective of lower priority: solved in passes
        model.setObjectiveN(xyz[0] + xyz[1] + 3 * xyz[2], 0, priority=2)
        model.setObjectiveN(xyz[0], 1, priority=1)

    def cb(m, w):
        if w == CB.MIPSOL:
            forbidden(m)
            m.terminate()

    model.optimize(cb)
    assert (model.Status, model.SolCount) == (QLX.INTERRUPTED, 0)


@pytest.mark.parametrize("exc", [KeyboardInterrupt(), SystemExit(3)])
def test_interrupt_and_exit_in_a_callback_end_the_run_and_are_raised_by_optimize(
        model, monkeypatch, exc):
    a, b, c = knapsack(model)
    reports, calls = [], []
    monkeypatch.setattr("sys.unraisablehook", reports.append)

    def cb(m, where):
        calls.append(where)
        if where == CB.MIPSOL:
            raise exc

    with pytest.raises(type(exc)) as err:
        model.optimize(cb)
    assert err.value is exc and calls[-1] == CB.MIPSOL and reports == []
    assert "cb" in [frame.name for frame in traceback.extract_tb(err.value.__traceback__)]
    # raised after the run was over: its status is final and the model runs again
    assert model.Status == QLX.INTERRUPTED
    assert vars(rz)["__modelmap"][model_key(model)] is None
    model.optimize()
    assert model.Status == QLX.OPTIMAL and model.ObjVal == pytest.approx(-9.0)


# --- the wrapper's state, set by the test ------------------------------------------------------


@pytest.fixture
def wrapped(env):
    """A model with x, y, z and a wrapper standing at MIPNODE with no
    callback data (the library refuses a null call with ERROR_CALLBACK)."""
    with rz.Model(env=env) as m:
        xs = [m.addVar(name=n) for n in "xyz"]
        m.update()
        w = rz.CallbackClass(m, lambda model, where: None)
        w._cbdata, w._where, w._setsol = None, CB.MIPNODE, None
        w._sol = w._noderel = None
        m._callback = w
        yield m, xs, w


def test_set_solution_fills_one_pending_list(wrapped):
    m, (x, y, z), w = wrapped
    m.cbSetSolution(x, 2.0)
    m.cbSetSolution([y, z], [1.0, 0.0])
    assert w._setsol == [2.0, 1.0, 0.0]
    m.cbSetSolution(y, "later")  # stored as given; converted when posted
    assert w._setsol[1] == "later"
    w._setsol = None
    td = rz.tupledict([("a", z), ("b", x)])
    with pytest.raises(KeyError):
        m.cbSetSolution(td, {"a": 7.0})
    assert w._setsol == [QLX.UNDEFINED, QLX.UNDEFINED, 7.0]
    with pytest.raises(TypeError):
        m.cbSetSolution(5, 1.0)
    w._where = CB.MULTIOBJ
    for call in (lambda: m.cbSetSolution(x, 1.0), m.cbUseSolution):
        with pytest.raises(QuelixError) as err:
            call()
        assert err.value.message == (
            "where != QLX.Callback.MIP, QLX.Callback.MIPNODE, or QLX.Callback.MIPSOL")


def test_solnow_posts_at_most_once(wrapped):
    m, (x, y, z), w = wrapped
    assert w._solnow() is None and m.cbUseSolution() is None
    m.cbSetSolution(x, object())
    with pytest.raises(TypeError):
        m.cbUseSolution()
    assert w._setsol is not None  # kept: the conversion failed before posting
    m.cbSetSolution(x, 1.0)
    with pytest.raises(QuelixError) as err:
        w._solnow()
    assert err.value.errno == QLX.ERROR_CALLBACK
    assert w._setsol is None


def test_wrapper_callback_resets_state_and_posts_after_the_function(wrapped):
    m, (x, y, z), w = wrapped
    calls = []

    def fn(model, where):
        calls.append((model, where))
        model.cbSetSolution(x, 1.0)

    w._CallbackClass__cbfunc = fn
    w._sol = ["stale"]
    with pytest.raises(QuelixError):  # posting reaches the library with no call data
        w.callback(m, None, CB.MIPNODE)
    assert calls == [(m, CB.MIPNODE)] and w._sol is None and w._setsol is None

    def failing(model, where):
        model.cbSetSolution(y, 1.0)
        raise RuntimeError("no")

    w._CallbackClass__cbfunc = failing
    with pytest.raises(RuntimeError):
        w.callback(m, None, CB.MIPSOL)
    assert w._where == CB.MIPSOL and w._setsol[1] == 1.0  # not posted


@pytest.mark.parametrize("make", [
    lambda x, y: (x + y <= 1, None, None),
    lambda x, y: (x + 2, ">=", y),
    lambda x, y: (x + x + y, "<", 3),
    lambda x, y: (rz.LinExpr(5), "=", 0),
])
def test_cut_and_lazy_reach_the_library(wrapped, make):
    m, (x, y, z), w = wrapped
    lhs, sense, rhs = make(x, y)
    for call in (m.cbCut, m.cbLazy):
        with pytest.raises(QuelixError) as err:  # null call data, after all checks
            call(lhs, sense, rhs)
        assert err.value.errno == QLX.ERROR_CALLBACK


def test_cut_and_lazy_refusals_before_the_library(env, wrapped):
    m, (x, y, z), w = wrapped
    with rz.Model(env=env) as other:
        f = other.addVar()
        other.update()
        with pytest.raises(QuelixError) as err:
            m.cbLazy(x + f <= 1)
        assert (err.value.errno, err.value.message) == (0, "Variable not in model")
    removed = z
    m.remove(removed)
    m.update()
    with pytest.raises(QuelixError) as err:
        m.cbCut(x + removed <= 1)
    assert (err.value.errno, err.value.message) == (0, "Variable not in model")
    with pytest.raises(TypeError, match="LinExpr"):
        m.cbCut(2, "<", 1)  # the difference is a number
    with pytest.raises(TypeError):
        m.cbCut(x, "<")  # x - None
    with pytest.raises(ValueError):
        m.cbLazy(x, ["<="], 1)
    with pytest.raises(TypeError):
        m.cbLazy(x, None, 1)
    with pytest.raises(AttributeError):
        m._Model__cbCutOrLazy(None, "<", True)
    w._where = CB.MIPSOL
    with pytest.raises(QuelixError) as err:
        m.cbCut(x <= 1)
    assert err.value.message == "where != QLX.Callback.MIPNODE"
    w._where = CB.MIP
    with pytest.raises(QuelixError) as err:
        m.cbLazy(x <= 1)
    assert err.value.message == "where != QLX.Callback.MIPNODE or QLX.Callback.MIPSOL"


def test_map_coldata_to_vars(wrapped):
    m, (x, y, z), w = wrapped
    f = rz.Model._map_coldata_to_vars
    data = [0.5, 1.5, 2.5]
    assert f(data, y) == 1.5
    assert f(data, (z, x)) == [2.5, 0.5]
    out = f(data, {"b": y, "a": x})
    assert type(out) is rz.tupledict and list(out.items()) == [("b", 1.5), ("a", 0.5)]
    assert f(data, []) == [] and f(data, {}) == rz.tupledict()
    m.Params.UpdateMode = 0
    pending = m.addVar()
    with pytest.raises(QuelixError) as err:
        f(data, [x, pending])
    assert err.value.errno == QLX.ERROR_NOT_IN_MODEL
    m.update()
    with pytest.raises(IndexError):
        f(data, pending)
    with pytest.raises(AttributeError):
        f(data, [x, 3])


# --- runs on other threads and changes from inside a run ------------------------------------


def test_runs_on_several_threads_call_their_own_callbacks(env):
    import threading

    models = [rz.Model(env=env) for _ in range(4)]

    def solve(k):
        m = models[k]
        a, b, c = knapsack(m)
        seen = []

        def cb(model, where):
            seen.append((model is m, threading.get_ident()))
            if where == CB.MIPSOL:
                model.cbGetSolution([a, b, c])

        m.optimize(cb)
        return m.ObjVal, seen, threading.get_ident()

    for obj, seen, ident in on_threads(solve, 4):
        assert obj == pytest.approx(-9.0)
        assert seen and all(mine and tid == ident for mine, tid in seen)
    for m in models:
        m.dispose()


def test_changes_from_inside_the_run_are_refused(model):
    knapsack(model)
    refused = []

    def cb(m, where):
        for change in (m.optimize, m.update, m.computeIIS, m.relax, m.tune,
                       lambda: m.feasRelaxS(0, False, True, True)):
            try:
                change()
            except QuelixError as err:
                refused.append(err.errno)

    model.optimize(cb)
    assert refused and set(refused) == {10017}
    assert model.Status == QLX.OPTIMAL and model.ObjVal == pytest.approx(-9.0)


def test_disposing_inside_the_run_frees_the_model_after_it(env):
    m = rz.Model(env=env)
    knapsack(m)
    library_model = cptr(m)
    assert LIB.QLXgetenv(library_model)
    m.optimize(lambda model, where: model.dispose())
    assert m._cmodel is None
    assert not LIB.QLXgetenv(library_model)  # freed once the run was over


def test_message_texts_progress_values_and_phase_control(capsys):
    with rz.Env(params={"OutputFlag": 1, "LogToConsole": 0}) as e, rz.Model(env=e) as m:
        knapsack(m)

        def body(m, where):
            if where == CB.MESSAGE:
                return m.cbGet(CB.MSG_STRING), m.cbGet(CB.RUNTIME)
            if where == CB.MIPNODE:
                out = [m.cbGet(CB.MIPNODE_STATUS), m.cbProceed()]
                try:
                    m.cbStopOneMultiObj(0)  # not a multi-objective run
                except QuelixError as err:
                    out.append(err.errno)
                return out
            return None

        seen = run_collecting(m, body)
        for text, runtime in only(seen, CB.MESSAGE):
            assert type(text) is str and type(runtime) is float and runtime >= 0.0
        assert any(text.strip() for text, _ in only(seen, CB.MESSAGE))
        for status, proceeded, stop_code in only(seen, CB.MIPNODE):
            assert (status, proceeded) == (QLX.OPTIMAL, None)
            assert stop_code == QLX.ERROR_INVALID_ARGUMENT
        assert m.Status == QLX.OPTIMAL


def _product_row(m):
    # Integer columns in a non-convex product row: the library says it
    # solves with SCIP before SCIP's own log starts.
    x = m.addVars(3, lb=-2, ub=2, vtype="I")
    y = m.addVar(lb=-1, ub=1)
    m.addConstr(x[0] * x[1] - x[2] * y >= 1)
    m.setObjective(x[0] + x[1] + y)
    m.Params.NonConvex = 2


def _scenarios(m):
    x = m.addVar(ub=10, obj=-3)
    y = m.addVar(ub=10, obj=-5)
    m.addConstr(x + y <= 4)
    m.NumScenarios = 2
    m.update()
    m.Params.ScenarioNumber = 1
    x.ScenNUB = 2.5


@pytest.mark.parametrize("build, own_line", [(_product_row, "Solving with SCIP"),
                                             (_scenarios, "Scenario results:")])
def test_every_log_line_of_a_solve_reaches_message_callbacks(tmp_path, build, own_line):
    # The library's own lines (its choice of engine, hand-ons, scenario
    # headings) go to MESSAGE callbacks as the engines' lines do.
    log = tmp_path / "run.log"
    with rz.Env(params={"LogToConsole": 0, "LogFile": str(log)}) as e, rz.Model(env=e) as m:
        build(m)
        log.write_text("")
        texts = [t for t in only(run_collecting(m, lambda m, w: m.cbGet(CB.MSG_STRING) if w == CB.MESSAGE else None),
                                 CB.MESSAGE)]
        assert m.Status == QLX.OPTIMAL
    messages = "".join(texts)
    lines = [line for line in log.read_text().splitlines() if line.strip()]
    assert any(own_line in line for line in lines)
    assert [line for line in lines if line not in messages] == []


# --- matrix arguments ------------------------------------------------------------------------


def test_matrix_reads_and_lazy_rows_in_a_run(model):
    """Pick at most one item per row of a 2 x 3 grid, the rows' limits given
    only as lazy constraints A @ x <= 1 from the callback."""
    import numpy as np
    x = rz.MVar.fromlist([[model.addVar(vtype="B", obj=-(1 + i + 3 * r)) for i in range(3)]
                          for r in range(2)])
    flat = x.reshape(-1)
    A = np.kron(np.eye(2), np.ones(3))

    lazy = []

    def body(m, where):
        if where == CB.MIPSOL:
            v = m.cbGetSolution(x)
            assert v.shape == (2, 3) and v.dtype == np.float64
            if (A @ v.reshape(-1) > 1.5).any():
                m.cbLazy(A @ flat <= np.ones(2))
                lazy.append(v)
            return v
        if where == CB.MIPNODE:
            rel = m.cbGetNodeRel(x)
            assert rel.shape == (2, 3)
            m.cbCut(A @ flat <= 3)  # redundant: the lazy rows do the work
            return rel
        return None

    model.Params.LazyConstraints = 1
    seen = run_collecting(model, body)
    assert not [r for _, r in seen if isinstance(r, Exception)]
    assert model.Status == QLX.OPTIMAL
    assert lazy and x.X.sum(axis=1).tolist() == [1.0, 1.0] and model.ObjVal == -(3 + 6)


def test_matrix_cuts_and_lazy_rows_are_checked_before_the_library(env, wrapped):
    import numpy as np
    m, (x, y, z), w = wrapped
    mx = rz.MVar.fromlist([x, y, z])
    with pytest.raises(QuelixError) as err:  # null call data: every row was accepted
        m.cbLazy(np.ones((2, 3)) @ mx <= np.array([1.0, 2.0]))
    assert err.value.errno == QLX.ERROR_CALLBACK
    with rz.Model(env=env) as other:
        f = other.addVar()
        other.update()
        mixed = rz.MVar.fromlist([x, f])
        for make in (lambda: np.eye(2) @ mixed <= 1, lambda: (np.eye(2) @ mixed)._to_full() <= 1):
            with pytest.raises(QuelixError) as err:
                m.cbCut(make())
            assert (err.value.errno, err.value.message) == (0, "Variable not in model")
        w._noderel = [0.0, 1.0, 2.0]  # read from the cache, no library call
        with pytest.raises(QuelixError) as err:
            m.cbGetNodeRel(mixed)
        assert err.value.errno == QLX.ERROR_NOT_IN_MODEL
    m.remove(z)
    m.update()
    with pytest.raises(QuelixError) as err:
        m.cbLazy(mx[1:] >= 0)
    assert (err.value.errno, err.value.message) == (0, "Variable not in model")
    with pytest.raises(TypeError):
        m.cbLazy(mx[:2] <= None)
    with pytest.raises(TypeError):
        m.cbSetSolution(mx, np.zeros(3))  # an MVar has no length
    w._where = CB.MIPSOL
    with pytest.raises(QuelixError) as err:
        m.cbCut(mx[:2] <= 1)
    assert err.value.message == "where != QLX.Callback.MIPNODE"
