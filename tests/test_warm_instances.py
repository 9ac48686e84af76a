"""Solver instances are kept between solves (per thread) and reused by the
next solve of any model: a solve on a reused instance must give what a
solve on a new one gives. A new thread starts with no kept instance, so a
solve run on a fresh thread is the cold reference."""
import random

import pytest

import razidezu as rz
from razidezu import QLX

from model_helpers import in_forked_child, on_threads


def on_fresh_thread(fn):
    return on_threads(lambda k: fn(), 1)[0]


def mip(m, seed=5, n=14, rows=6):
    """A small knapsack-style MIP that needs a few nodes and LP iterations."""
    rnd = random.Random(seed)
    x = [m.addVar(vtype=QLX.INTEGER, ub=3, name=f"x{j}") for j in range(n)]
    m.setObjective(rz.quicksum(rnd.randint(3, 20) * v for v in x), QLX.MAXIMIZE)
    for i in range(rows):
        m.addConstr(rz.quicksum(rnd.randint(1, 12) * v for v in x) <= rnd.randint(20, 60), name=f"r{i}")
    m.update()
    return x


def lp(m):
    x = m.addVar(ub=4, name="x")
    y = m.addVar(ub=3, name="y")
    m.setObjective(x + 2 * y, QLX.MAXIMIZE)
    m.addConstr(x + y <= 5, name="c0")
    m.addConstr(x - y >= -2, name="c1")
    m.update()
    return x, y


def outcome(m):
    r = {"Status": m.Status}
    if m.SolCount:
        r.update(ObjVal=round(m.ObjVal, 9), X=[round(v, 9) for v in m.getAttr("X", m.getVars())],
                 IterCount=m.IterCount, NodeCount=m.NodeCount)
    if m.IsMIP == 0 and m.Status == QLX.OPTIMAL:
        r["Pi"] = [round(v, 9) for v in m.getAttr("Pi", m.getConstrs())]
        r["VBasis"] = m.getAttr("VBasis", m.getVars())
    return r


def solved(build, params=(), change=None):
    """The outcome of building a model, setting params, applying change and
    solving once."""
    with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
        build(m)
        for k, v in params:
            m.setParam(k, v)
        if change:
            change(m)
        m.update()
        m.optimize()
        return outcome(m)


# Settings that HiGHS keeps on an instance when they are given, each solved
# first so that the instance that ran it is the one reused next.
LEAKY_SETTINGS = [
    ("NodeLimit", 0), ("IterationLimit", 0), ("TimeLimit", 0.0), ("Presolve", 0), ("Method", 2),
    ("Crossover", 0), ("ScaleFlag", 0), ("Threads", 1), ("MIPGap", 0.9), ("Heuristics", 0.0),
    ("DualReductions", 0), ("Seed", 7),
]


@pytest.mark.parametrize("name,value", LEAKY_SETTINGS, ids=[n for n, _ in LEAKY_SETTINGS])
@pytest.mark.parametrize("build", [mip, lp], ids=["mip", "lp"])
def test_settings_of_an_earlier_solve_do_not_reach_the_next(build, name, value):
    cold = on_fresh_thread(lambda: solved(build))

    def warm():
        for b in (mip, lp):  # both kinds run with the setting on this thread's instances
            solved(b, [(name, value)])
        return solved(build)

    assert on_fresh_thread(warm) == cold


def test_a_model_changed_between_solves_matches_a_new_model_with_the_changes():
    def tighten(m):
        m.getVarByName("x0").UB = 1
        m.getVarByName("x3").LB = 2

    def add_row(m):
        m.addConstr(rz.quicksum(m.getVars()[:5]) <= 4, name="extra")

    def drop_row(m):
        m.remove(m.getConstrByName("r2"))

    def flip(m):
        m.ModelSense = QLX.MINIMIZE
        m.addConstr(rz.quicksum(m.getVars()) >= 5, name="cover")

    def relax(m):
        for v in m.getVars():
            v.VType = QLX.CONTINUOUS

    steps = [tighten, add_row, drop_row, flip, relax]

    def sequence():
        out = []
        with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
            mip(m)
            m.optimize()
            out.append(outcome(m))
            for step in steps:
                step(m)
                m.update()
                m.reset()  # no warm start from the previous solve: compared with a cold one
                m.optimize()
                out.append(outcome(m))
        return out

    def cold_after(k):
        def change(m):
            for step in steps[:k]:
                step(m)
                m.update()
        return solved(mip, change=change)

    expected = [on_fresh_thread(lambda k=k: cold_after(k)) for k in range(len(steps) + 1)]
    assert on_fresh_thread(sequence) == expected


def test_a_parameter_set_back_to_its_default_acts_as_the_default():
    cold = on_fresh_thread(lambda: solved(mip))

    def warm():
        with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
            mip(m)
            m.Params.NodeLimit = 0
            m.Params.Presolve = 0
            m.optimize()
            assert m.Status == QLX.NODE_LIMIT
            m.resetParams()
            m.reset()
            m.optimize()
            return outcome(m)

    assert on_fresh_thread(warm) == cold


def test_two_models_alternating_match_their_cold_solves():
    cold_a = on_fresh_thread(lambda: solved(lambda m: mip(m, seed=1)))
    cold_b = on_fresh_thread(lambda: solved(lambda m: mip(m, seed=2, n=10), [("MIPGap", 0.0)]))

    def alternate():
        out = []
        with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as a, rz.Model(env=env) as b:
            mip(a, seed=1)
            mip(b, seed=2, n=10)
            b.Params.MIPGap = 0.0
            for _ in range(3):
                for m in (a, b):
                    m.reset()
                    m.optimize()
                    out.append(outcome(m))
        return out

    assert on_fresh_thread(alternate) == [cold_a, cold_b] * 3


def test_an_earlier_solves_callback_and_start_do_not_reach_the_next():
    calls = []

    def cb(m, where):
        calls.append(where)
        if where == QLX.Callback.MIPSOL:
            m.cbLazy(rz.quicksum(m._x) <= 2)

    def with_callback():
        with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
            m._x = mip(m)
            m.Params.LazyConstraints = 1
            for v in m._x:
                v.Start = 0
            m.optimize(cb)
            return m.ObjVal

    cold = on_fresh_thread(lambda: solved(mip))

    def warm():
        restricted = with_callback()
        n = len(calls)
        out = solved(mip)
        assert len(calls) == n, "an earlier model's callback was called"
        return restricted, out

    restricted, out = on_fresh_thread(warm)
    assert QLX.Callback.MIPSOL in calls and restricted < cold["ObjVal"]
    assert out == cold


def test_models_solved_at_once_on_several_threads_match_their_cold_solves():
    seeds = range(6)
    cold = {s: on_fresh_thread(lambda s=s: solved(lambda m: mip(m, seed=s))) for s in seeds}

    def worker(k):
        return {(k, rep, s): solved(lambda m: mip(m, seed=s), [("Threads", 1 + (k + rep) % 2)])
                for rep in range(4) for s in seeds}

    results = {key: r for part in on_threads(worker, 4) for key, r in part.items()}
    assert len(results) == 4 * 4 * len(seeds)
    for (k, rep, s), r in results.items():
        assert r["Status"] == cold[s]["Status"] and r["ObjVal"] == cold[s]["ObjVal"], (k, rep, s)


def test_a_process_forked_after_a_solve_can_solve():
    # The parent's solver threads are not in the child; a solve there must
    # not wait for them.
    cold = solved(mip)
    assert in_forked_child(lambda: repr(solved(mip))) == repr(cold)
