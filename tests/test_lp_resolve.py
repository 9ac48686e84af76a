"""An LP solved again after changes goes on with the HiGHS instance its last
solve kept, which is given only what changed (bounds, sides, senses,
coefficients, costs, the objective's sense, columns and rows added and
deleted). Every such re-solve must answer as a new model's solve of the same
LP does, and as highspy does: seeded sequences of changes, with degenerate,
infeasible and unbounded steps, each re-solve checked against both and its
duals and basis against the LP's optimality conditions. Whatever the kept
instance cannot follow is solved the way a new model is."""
import ctypes
import random

import numpy as np
import pytest

import razidezu as rz
from razidezu import QLX

from model_helpers import LIB, engine_ran

highspy = pytest.importorskip("highspy")

INF = QLX.INFINITY
TOL = 1e-6


def warm_loads():
    return LIB.qlx_test_highs_warm_loads()


def data(m):
    """The LP as arrays: A, senses, rhs, lb, ub, c, constant, sense."""
    V, C = m.getVars(), m.getConstrs()
    A = m.getA().toarray() if C and V else np.zeros((len(C), len(V)))
    return (A, [c.Sense for c in C], np.array([c.RHS for c in C]), np.array([v.LB for v in V]),
            np.array([v.UB for v in V]), np.array([v.Obj for v in V]), m.ObjCon, m.ModelSense)


def highspy_answer(m):
    """Status class and objective of highspy's solve of the same LP."""
    A, senses, rhs, lb, ub, c, con, sense = data(m)
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    inf = highspy.kHighsInf
    big = lambda v: inf if v >= INF else -inf if v <= -INF else v
    h.addVars(len(c), [big(v) for v in lb], [big(v) for v in ub])
    h.changeColsCost(len(c), np.arange(len(c), dtype=np.int32), c)
    for i, s in enumerate(senses):
        lo = rhs[i] if s in "=>" else -inf
        hi = rhs[i] if s in "=<" else inf
        nz = np.nonzero(A[i])[0]
        h.addRow(lo, hi, len(nz), nz.astype(np.int32), A[i, nz])
    h.changeObjectiveOffset(con)
    h.changeObjectiveSense(highspy.ObjSense.kMaximize if sense < 0 else highspy.ObjSense.kMinimize)
    h.run()
    ms = h.getModelStatus()
    if ms == highspy.HighsModelStatus.kOptimal:
        return "optimal", h.getInfo().objective_function_value
    if ms == highspy.HighsModelStatus.kInfeasible:
        return "infeasible", None
    assert ms in (highspy.HighsModelStatus.kUnbounded, highspy.HighsModelStatus.kUnboundedOrInfeasible), ms
    return "no optimum", None


def status_class(status):
    return {QLX.OPTIMAL: "optimal", QLX.INFEASIBLE: "infeasible", QLX.UNBOUNDED: "no optimum",
            QLX.INF_OR_UNBD: "no optimum"}[status]


def check_optimum(m):
    """X, Slack, Pi, RC and the basis of an optimal answer against the LP's
    optimality conditions (any optimal vertex passes, so that degenerate
    steps need not land on the same one)."""
    A, senses, rhs, lb, ub, c, con, sense = data(m)
    V, C = m.getVars(), m.getConstrs()
    x = np.array(m.getAttr("X", V))
    pi = np.array(m.getAttr("Pi", C)) if C else np.zeros(0)
    rc = np.array(m.getAttr("RC", V))
    act = A @ x
    scale = 1 + np.abs(x).max()
    assert np.all(x >= lb - TOL * scale) and np.all(x <= ub + TOL * scale)
    if C:
        assert np.allclose(m.getAttr("Slack", C), rhs - act, atol=TOL * scale)
    for i, s in enumerate(senses):
        if s in "<=":
            assert act[i] <= rhs[i] + TOL * scale
        if s in ">=":
            assert act[i] >= rhs[i] - TOL * scale
    assert np.allclose(c - A.T @ pi, rc, atol=TOL * (1 + np.abs(c).max()))
    # Signs as a minimisation of sense * objective sees them.
    s_pi, s_rc = sense * pi, sense * rc
    for i, s in enumerate(senses):
        if s == "<":
            assert s_pi[i] <= TOL
        if s == ">":
            assert s_pi[i] >= -TOL
        if s != "=" and abs(act[i] - rhs[i]) > TOL * scale:
            assert abs(pi[i]) <= TOL
    for j in range(len(x)):
        if s_rc[j] > TOL:
            assert abs(x[j] - lb[j]) <= TOL * scale
        if s_rc[j] < -TOL:
            assert abs(x[j] - ub[j]) <= TOL * scale
    assert abs(m.ObjVal - (c @ x + con)) <= TOL * (1 + abs(m.ObjVal))
    # The basis: one basic element per row, nonbasic columns at the bound
    # their code names.
    vb, cb = m.getAttr("VBasis", V), m.getAttr("CBasis", C) if C else []
    assert sum(b == 0 for b in vb) + sum(b == 0 for b in cb) == len(C)
    for j, b in enumerate(vb):
        if b == -1:
            assert abs(x[j] - lb[j]) <= TOL * scale
        if b == -2:
            assert abs(x[j] - ub[j]) <= TOL * scale


def fresh_answer(m):
    """A new model's solve of the LP as it stands (no basis, no kept
    instance)."""
    with m.copy() as f:
        f.reset(1)
        f.optimize()
        return f.Status, (f.ObjVal if f.Status == QLX.OPTIMAL else None)


def build(m, rnd, n=8, rows=6):
    for j in range(n):
        m.addVar(lb=0.0, ub=rnd.choice([4.0, 10.0, INF]), obj=rnd.choice([0.0, 1.0, -1.0, rnd.uniform(-3, 3)]),
                 name=f"x{j}")
    m.update()
    V = m.getVars()
    for i in range(rows):
        terms = rnd.sample(V, 4)
        expr = rz.quicksum(rnd.choice([1.0, 2.0, rnd.uniform(0.5, 3)]) * v for v in terms)
        m.addConstr(expr <= rnd.uniform(5, 20), name=f"r{i}")
    # Bounded whatever the costs: a row over every column.
    m.addConstr(rz.quicksum(V) <= 30, name="cap")
    m.update()


def step(m, rnd, kind, extra):
    """Applies one change of `kind`; `extra` keeps the elements that the
    infeasible and unbounded steps added, for the steps that take them out."""
    V, C = m.getVars(), m.getConstrs()
    if kind == "bound":
        v = rnd.choice(V)
        lo = rnd.choice([0.0, 1.0, rnd.uniform(0, 3), -INF])
        v.LB, v.UB = lo, max(lo, 0.0) + rnd.choice([2.0, 5.0, 10.0, INF])
    elif kind == "side":
        rnd.choice(C).RHS = rnd.uniform(2, 25)
    elif kind == "sense":
        c = rnd.choice(C)
        if c.ConstrName != "cap":
            c.Sense = rnd.choice("<>=")
            c.RHS = rnd.uniform(0, 6) if c.Sense != "<" else rnd.uniform(5, 20)
    elif kind == "coef":
        m.chgCoeff(rnd.choice(C), rnd.choice(V), rnd.choice([0.0, 0.0, 1.0, rnd.uniform(-2, 3)]))
    elif kind == "obj":
        rnd.choice(V).Obj = rnd.choice([0.0, rnd.uniform(-3, 3)])
    elif kind == "objsense":
        m.ModelSense = -m.ModelSense
    elif kind == "offset":
        m.ObjCon = rnd.uniform(-5, 5)
    elif kind == "addvar":
        rows = rnd.sample(C, min(3, len(C)))
        col = rz.Column([rnd.uniform(0.5, 2) for _ in rows], rows)
        m.addVar(lb=0.0, ub=rnd.choice([5.0, 10.0]), obj=rnd.uniform(-2, 2), column=col)
    elif kind == "addrow":
        terms = rnd.sample(V, min(3, len(V)))
        m.addConstr(rz.quicksum(rnd.uniform(0.5, 2) * v for v in terms) <= rnd.uniform(4, 15))
    elif kind == "delvar":
        cands = [v for v in V if v.VarName.startswith("x")]
        if len(cands) > 3:
            m.remove(rnd.choice(cands))
    elif kind == "delrow":
        cands = [c for c in C if c.ConstrName != "cap"]
        if len(cands) > 2:
            m.remove(rnd.choice(cands))
    elif kind == "degenerate":
        c = rnd.choice(C)
        row = m.getRow(c)
        m.addConstr(row <= c.RHS if c.Sense == "<" else row >= c.RHS if c.Sense == ">" else row == c.RHS)
    elif kind == "infeasible":
        extra.append(m.addConstr(rz.quicksum(V) >= 1e4, name="too_much"))
    elif kind == "unbounded":
        extra.append(m.addVar(lb=0.0, ub=INF, obj=-m.ModelSense, name="free_gain"))
    elif kind == "repair":
        for e in extra:
            m.remove(e)
        extra.clear()
    m.update()
    # Columns added since keep the row over every column.
    cap = m.getConstrByName("cap")
    for v in m.getVars():
        if m.getCoeff(cap, v) == 0 and v.VarName != "free_gain":
            m.chgCoeff(cap, v, 1.0)
    m.update()


KINDS = ["bound", "bound", "side", "sense", "coef", "coef", "obj", "objsense", "offset", "addvar", "addrow",
         "delvar", "delrow", "degenerate", "infeasible", "unbounded", "repair", "repair"]


@pytest.mark.parametrize("seed", range(8))
def test_each_resolve_answers_as_a_new_model_and_highspy(seed):
    rnd = random.Random(seed)
    with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
        build(m, rnd)
        m.optimize()
        extra = []
        for k in range(30):
            kind = rnd.choice(KINDS)
            step(m, rnd, kind, extra)
            before = warm_loads()
            m.optimize()
            # Every step of the sequence is one the kept instance follows.
            assert warm_loads() == before + 1, (k, kind)
            got = status_class(m.Status)
            status, obj = fresh_answer(m)
            hs, hs_obj = highspy_answer(m)
            assert got == status_class(status) == hs, (k, kind, m.Status, status, hs)
            if got == "optimal":
                assert m.ObjVal == pytest.approx(obj, rel=1e-7, abs=1e-7), (k, kind)
                assert m.ObjVal == pytest.approx(hs_obj, rel=1e-7, abs=1e-7), (k, kind)
                check_optimum(m)
            else:
                assert m.SolCount == 0


def small_lp(m):
    x = [m.addVar(ub=4.0, obj=-(j + 1.0), name=f"x{j}") for j in range(4)]
    m.addConstr(x[0] + 2 * x[1] + x[2] <= 6, name="a")
    m.addConstr(x[1] + x[2] + 3 * x[3] <= 7, name="b")
    m.addConstr(x[0] + x[3] >= 1, name="c")
    m.update()
    return x


def many_coefficients(m):
    a = m.getConstrByName("a")
    for k in range(5000):
        m.chgCoeff(a, m.getVars()[k % 4], 1.0 + (k % 3))


def lazy_callback(m):
    m.setParam("LazyConstraints", 1)
    m._cb = lambda model, where: None


# What the kept instance does not follow, and whether the run after the
# change goes on with it; each run's answer is checked as a new model's.
FALLBACKS = [
    ("Method", lambda m: m.setParam("Method", 2), False),
    ("FeasibilityTol", lambda m: m.setParam("FeasibilityTol", 1e-8), False),
    ("OutputFlag", lambda m: m.setParam("OutputFlag", 1), True),
    ("TimeLimit", lambda m: m.setParam("TimeLimit", 100.0), True),
    ("integer", lambda m: setattr(m.getVars()[0], "VType", QLX.INTEGER), False),
    ("quadratic", lambda m: m.setObjective(m.getObjective() + m.getVars()[0] * m.getVars()[0]), False),
    ("sos", lambda m: m.addSOS(QLX.SOS_TYPE1, m.getVars()[:2]), False),
    ("journal past its bound", many_coefficients, False),
    ("lazy callback", lazy_callback, False),
    ("reset", lambda m: m.reset(0), True),
    ("reset all", lambda m: m.reset(1), True),
    ("basis written", lambda m: m.setAttr("VBasis", m.getVars(), [-1, -1, -1, -1]), True),
    # (One element at a time, a column's and a row's or rows' alone: the
    # run must see each write, and start from the basis written.)
    ("column and row basis set", lambda m: (setattr(m.getVars()[0], "VBasis", -1),
                                            setattr(m.getConstrs()[0], "CBasis", 0)), True),
    ("row basis set", lambda m: (setattr(m.getConstrs()[0], "CBasis", 0),
                                 setattr(m.getConstrs()[2], "CBasis", -1)), True),
    ("basis written as it stands", lambda m: m.setAttr("CBasis", m.getConstrs(),
                                                       m.getAttr("CBasis", m.getConstrs())), True),
    ("nothing", lambda m: None, True),
]


@pytest.mark.parametrize("name,change,warm", FALLBACKS, ids=[n for n, _, _ in FALLBACKS])
def test_what_the_kept_instance_does_not_follow_is_solved_anew(name, change, warm, capsys):
    with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
        small_lp(m)
        m.optimize()
        change(m)
        m.update()
        cb = getattr(m, "_cb", None)
        # A new model with the same inputs (its basis or none), solved beside.
        with m.copy() as f:
            f.optimize(cb) if cb else f.optimize()
            new_log = capsys.readouterr().out
            before = warm_loads()
            m.optimize(cb) if cb else m.optimize()
            assert (warm_loads() == before + 1) == warm
            if name == "OutputFlag":
                # The run on the kept instance logs as a new model's does.
                assert "Objective value" in new_log
                assert "Objective value" in capsys.readouterr().out
            assert m.Status == f.Status
            assert m.ObjVal == pytest.approx(f.ObjVal, abs=1e-8)
            if m.IsMIP == 0 and m.IsQP == 0 and m.NumSOS == 0:
                check_optimum(m)
            if name in ("reset all", "basis written", "column and row basis set", "row basis set",
                        "basis written as it stands"):
                # A start from nothing, or from the basis written, is a new
                # model's.
                assert m.IterCount == f.IterCount
                assert m.getAttr("VBasis", m.getVars()) == f.getAttr("VBasis", f.getVars())
    capsys.readouterr()


def test_the_kept_instance_logs_as_each_run_asks(capsys):
    """Re-solves on the kept instance with the log off, on, and off again
    (a change between each): only the run that asks for a log prints one."""
    with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
        x = small_lp(m)
        m.optimize()
        for k, flag in enumerate((0, 1, 0, 0)):
            m.setParam("OutputFlag", flag)
            x[k % 4].UB = 3.0 + k
            before = warm_loads()
            m.optimize()
            assert warm_loads() == before + 1
            out = capsys.readouterr().out
            assert ("Objective value" in out) == bool(flag), (k, out)


def test_a_refused_run_leaves_the_kept_instance_to_the_next():
    """A run refused after its copy of the model was made from the kept
    instance's record (a side no activity meets) leaves that record as it
    was: the next run goes on with it and answers as a new model, a bound set
    twice since included."""
    with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
        x = small_lp(m)
        m.optimize()
        c = m.getConstrByName("c")
        x[1].UB = 1.0
        x[1].UB = 1.5
        c.RHS = INF
        with pytest.raises(rz.QuelixError):
            m.optimize()
        c.RHS = 2.0
        before = warm_loads()
        m.optimize()
        assert warm_loads() == before + 1
        with m.copy() as f:
            f.optimize()
            assert m.ObjVal == pytest.approx(f.ObjVal, abs=1e-9)
            assert m.getAttr("X", m.getVars()) == pytest.approx(f.getAttr("X", f.getVars()), abs=1e-9)
            for attr in ("SARHSLow", "SARHSUp"):
                assert m.getAttr(attr, m.getConstrs()) == pytest.approx(f.getAttr(attr, f.getConstrs()),
                                                                         abs=1e-9)
        check_optimum(m)


def test_sensitivity_after_a_resolve_is_the_resolved_models():
    with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
        x = small_lp(m)
        m.optimize()
        x[1].UB = 1.5
        m.getConstrByName("b").RHS = 5
        before = warm_loads()
        m.optimize()
        assert warm_loads() == before + 1
        with m.copy() as f:
            f.optimize()
            for attr in ("SAObjLow", "SAObjUp", "SALBLow", "SAUBUp"):
                assert m.getAttr(attr, m.getVars()) == pytest.approx(f.getAttr(attr, f.getVars()), abs=1e-9)
            for attr in ("SARHSLow", "SARHSUp"):
                assert m.getAttr(attr, m.getConstrs()) == pytest.approx(f.getAttr(attr, f.getConstrs()),
                                                                         abs=1e-9)


def test_a_barrier_solve_stays_one_after_its_extras_ran_simplex():
    """The extras of a barrier solve (BarX, sensitivity) run HiGHS again with
    options of their own on the kept instance; the next run there is a
    barrier run as Method asks."""
    with rz.Env(params={"OutputFlag": 0, "Method": 2}) as env, rz.Model(env=env) as m:
        x = small_lp(m)
        m.optimize()
        assert m.BarIterCount > 0
        m.getAttr("BarX", m.getVars())
        m.getAttr("SAObjLow", m.getVars())
        x[0].UB = 2.5
        before = warm_loads()
        m.optimize()
        assert warm_loads() == before + 1
        assert m.BarIterCount > 0
        check_optimum(m)
        with m.copy() as f:
            f.optimize()
            assert m.ObjVal == pytest.approx(f.ObjVal, abs=1e-8)


def check_memo(verify=-1):
    """Turns the comparison of each incremental answer check with a full
    pass on (1) or off (0); returns (compared, differed, partial passes,
    parts judged only where bounds or sides were set since)."""
    out = (ctypes.c_longlong * 4)()
    LIB.qlx_test_check_memo(verify, out)
    return tuple(out)


def banded_lp(m, rnd, n=240):
    """min c'x over Ax >= b, 0 <= x <= u, each column in 4 rows of a band:
    a bound, side or cost change moves few of the answer's values."""
    rows = n // 2
    ub0 = [rnd.uniform(1, 3) for _ in range(n)]
    V = [m.addVar(lb=0.0, ub=u, obj=rnd.uniform(1, 2)) for u in ub0]
    terms = [[] for _ in range(rows)]
    for j in range(n):
        for i in rnd.sample(range(20), 4):
            terms[(j * rows // n + i) % rows].append((rnd.uniform(0.5, 2), V[j]))
    for t in terms:
        m.addConstr(rz.quicksum(a * v for a, v in t) >= 0.3 * sum(a * v.UB for a, v in t))
    m.update()
    return ub0


def memo_step(m, rnd, ub0):
    """A change the kept instance follows: mostly those that keep the
    matrix (bounds, sides, senses, costs, the objective's sense), now and
    then a coefficient (the check's memo starts again)."""
    V, C = m.getVars(), m.getConstrs()
    kind = rnd.choice(["bound", "bound", "upper", "side", "side", "sense", "obj", "obj", "objsense", "coef"])
    j = rnd.randrange(len(V))
    if kind == "bound":
        V[j].LB = rnd.choice([0.0, rnd.uniform(0, 0.5) * ub0[j]])
    elif kind == "upper":
        # Far out or infinite now and then: the model's point size (the
        # largest finite bound or side) moves up and back.
        V[j].UB = rnd.choice([ub0[j], ub0[j] * rnd.uniform(1, 1.5), 1e6, INF])
    elif kind == "side":
        c = rnd.choice(C)
        c.RHS = c.RHS * rnd.uniform(0.6, 1.4)
    elif kind == "sense":
        c = rnd.choice(C)
        c.Sense = rnd.choice("><")
        c.RHS = c.RHS if c.Sense == ">" else c.RHS * 2 + 10
    elif kind == "obj":
        rnd.choice(V).Obj = rnd.choice([0.0, rnd.uniform(1, 2)])
    elif kind == "objsense":
        m.ModelSense = -m.ModelSense
        # Maximising, the costs turn negative so that the LP stays bounded.
        for v in V:
            v.Obj = -v.Obj
    else:
        c = rnd.choice(C)
        row = m.getRow(c)
        k = rnd.randrange(row.size())
        m.chgCoeff(c, row.getVar(k), row.getCoeff(k) * rnd.uniform(0.5, 1.5))
    m.update()
    return kind


@pytest.mark.parametrize("seed", range(6))
def test_incremental_check_equals_a_full_pass(seed):
    """Each re-solve's answer check reads the rows and columns whose inputs
    did not move from the last answer's: its residuals, verdict, RC, the
    model's point size it scales rows by and the stored slacks must be those
    of a full pass, to the bit."""
    rnd = random.Random(seed)
    check_memo(1)
    try:
        with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
            ub0 = banded_lp(m, rnd)
            m.optimize()
            for k in range(40):
                kind = memo_step(m, rnd, ub0)
                before = warm_loads()
                m.optimize()
                assert warm_loads() == before + 1, (k, kind)
                status, obj = fresh_answer(m)
                assert m.Status == status, (k, kind)
                if status == QLX.OPTIMAL:
                    assert m.ObjVal == pytest.approx(obj, rel=1e-7, abs=1e-7), (k, kind)
            compared, differed, partial, judged = check_memo()
    finally:
        check_memo(0)
    assert differed == 0
    # The memo was read on most re-solves (each check and the slacks),
    # measured only some rows or columns again on some, and judged parts
    # again only where bounds or sides moved on others.
    assert compared >= 40 and partial > 0 and judged > 0


@pytest.mark.parametrize("seed", range(3))
def test_merged_logs_replay_as_the_next_pass(seed):
    """The check's logs of a pass's adds, each replayed once, then brought
    to a next pass at the elements judged again: the replay must be the
    next pass's own (a replay kept from before the merge would not be)."""
    out = (ctypes.c_longlong * 1)()
    assert LIB.qlx_test_residual_logs(seed, 2000, out) == 0
    assert out[0] > 1000  # most merges succeed


COST_STEPS = [
    # (what is set before the re-solve, as (kind, columns, value factor))
    [("obj", [5], 1.5)],
    [("obj", [5], 1.0 / 1.5)],  # set back: listed, equal again
    [("obj", [7], 0.0), ("lb", [9, 11, 13], 0.0)],  # bounds listed beside the cost
    [("obj", list(range(0, 240, 4)), 1.3)],  # more than an eighth: compared whole
    [("obj", [3], 1.2), ("obj", [3], 1.4)],  # one cost set twice
    [("rhs", [4], 1.1)],  # no cost set
]


def test_costs_set_since_the_memo_are_all_it_compares():
    """The check's memo compares only the costs the store lists as set
    since its own: after each kind of cost change (one, set back, set twice,
    beside bounds, many at once) its residuals must be a full pass's and the
    answer a new model's."""
    rnd = random.Random(11)
    check_memo(1)
    try:
        with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
            banded_lp(m, rnd)
            m.optimize()
            V, C = m.getVars(), m.getConstrs()
            for k, step in enumerate(COST_STEPS * 2):
                for kind, at, f in step:
                    for j in at:
                        if kind == "obj":
                            V[j].Obj = V[j].Obj * f
                        elif kind == "lb":
                            V[j].LB = 0.3 * V[j].UB
                        else:
                            C[j].RHS = C[j].RHS * f
                before = warm_loads()
                m.optimize()
                assert warm_loads() == before + 1, k
                status, obj = fresh_answer(m)
                assert m.Status == status == QLX.OPTIMAL, k
                assert m.ObjVal == pytest.approx(obj, rel=1e-9, abs=1e-9), k
            compared, differed, partial, _ = check_memo()
    finally:
        check_memo(0)
    assert differed == 0 and compared >= len(COST_STEPS) * 2 and partial > 0


@pytest.mark.parametrize("where", ["basic", "upper"])
def test_a_cost_set_where_x_stays_is_judged_at_the_new_objective(where):
    """A cost moved by a hair on a column inside its bounds or at its upper
    bound leaves X where it was (no iteration): the
    objective's scale the duality gap is judged in must still be summed at
    the new costs, as a full pass sums it, to the bit (kept from X alone it
    would be the old objective's)."""
    rnd = random.Random(5)
    check_memo(1)
    try:
        with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
            banded_lp(m, rnd)
            V = m.getVars()
            # Some columns at their upper bound: a negative cost pulls them there.
            for v in V[::9]:
                v.Obj = -0.05
            m.optimize()
            pick = {"basic": lambda v: v.VBasis == 0, "upper": lambda v: v.VBasis == -2}[where]
            cols = [v for v in V if pick(v)][:6]
            assert cols
            for k, v in enumerate(cols):
                x = m.getAttr("X", V)
                v.Obj = v.Obj * (1 + 1e-7)
                m.optimize()
                assert m.Status == QLX.OPTIMAL and m.IterCount == 0, k
                assert m.getAttr("X", V) == x, k
            compared, differed, _, _ = check_memo()
    finally:
        check_memo(0)
    assert differed == 0 and compared >= len(cols)


def value_journal(mode=-1):
    """Sets how a re-solve reads the store's value journal (0 as a run does,
    1 also comparing every value, 2 comparing every value without it);
    returns (runs that read it, differences it missed) since the mode was
    set."""
    out = (ctypes.c_longlong * 2)()
    LIB.qlx_test_value_journal(mode, out)
    return tuple(out)


def journal_lp(m, rnd, n=30, rows=14):
    x = m.addMVar(n, lb=0.0, ub=[rnd.uniform(1, 4) for _ in range(n)], obj=[rnd.uniform(1, 2) for _ in range(n)])
    m.update()
    V = m.getVars()
    for i in range(rows):
        terms = rnd.sample(V, 5)
        m.addConstr(rz.quicksum(rnd.uniform(0.5, 2) * v for v in terms) >= rnd.uniform(0.5, 2), name=f"r{i}")
    m.update()
    return x


def journal_route(m, x, rnd, route):
    """One way of changing costs, bounds, types, sides or senses (or the
    elements), applied to model m (whose first columns are the MVar x)."""
    V, C = m.getVars(), m.getConstrs()
    j = rnd.randrange(len(V))
    picks = rnd.sample(range(len(V)), 3)
    if route == "attr":
        V[j].LB, V[j].UB = rnd.uniform(0, 0.5), rnd.uniform(1, 4)
        V[rnd.randrange(len(V))].Obj = rnd.uniform(1, 2)
        rnd.choice(C).RHS = rnd.uniform(0.5, 2)
    elif route == "list":
        m.setAttr("LB", [V[p] for p in picks], [rnd.uniform(0, 0.5) for _ in picks])
        m.setAttr("Obj", [V[p] for p in picks], [rnd.uniform(1, 2) for _ in picks])
        m.setAttr("RHS", rnd.sample(C, 2), [rnd.uniform(0.5, 2), rnd.uniform(0.5, 2)])
    elif route == "array":
        n = x.shape[0]
        at = rnd.sample(range(n), 3)
        lb = np.array(x.LB)
        lb[at] = [rnd.uniform(0, 0.5) for _ in at]
        x.lb = lb
        x[at[0]:at[0] + 2].ub = rnd.uniform(2, 4)
        x.setAttr("Obj", np.array([rnd.uniform(1, 2) for _ in range(x.shape[0])]))
    elif route == "same":
        # Set to what they are: listed, nothing to pass.
        V[j].LB = V[j].LB
        m.setAttr("RHS", C[:2], [C[0].RHS, C[1].RHS])
    elif route == "sense":
        c = rnd.choice(C)
        c.Sense = rnd.choice("<>")
        c.RHS = rnd.uniform(0.5, 2) if c.Sense == ">" else rnd.uniform(20, 30)
    elif route == "type":
        # A type set and set back before the solve: an LP still.
        V[j].VType = "I"
        V[j].UB = rnd.uniform(1, 4)
        V[j].VType = "C"
    elif route == "range":
        r = m.addRange(V[picks[0]] + V[picks[1]], 0.1, 6.0)
        m.update()
        m.setAttr("RHS", [r], [rnd.uniform(4, 6)]) if rnd.random() < 0.5 else None
    elif route == "objective":
        m.setObjective(rz.quicksum(rnd.uniform(1, 2) * v for v in V))
    elif route == "pending":
        # Set before an update that adds and deletes: positions move.
        V[j].LB = rnd.uniform(0, 0.5)
        m.addVar(lb=0.0, ub=2.0, obj=1.0, column=rz.Column([1.0], [rnd.choice(C)]))
        if len(V) > x.shape[0] + 1:
            m.remove(V[-1])
        V[picks[1]].UB = rnd.uniform(1, 4)
    elif route == "remove":
        extra = [c for c in C if not c.ConstrName.startswith("r")]
        if extra:
            m.remove(rnd.choice(extra))
        V[j].Obj = rnd.uniform(1, 2)
    elif route == "coef":
        m.chgCoeff(rnd.choice(C), V[j], rnd.uniform(0.5, 2))
        V[picks[0]].UB = rnd.uniform(1, 4)
    elif route == "reset":
        m.reset()
        V[j].LB = rnd.uniform(0, 0.5)
    m.update()


JOURNAL_ROUTES = ["attr", "list", "array", "same", "sense", "type", "range", "objective", "pending", "remove",
                  "coef", "reset"]


@pytest.mark.parametrize("seed", range(4))
def test_value_journal_sees_every_change(seed):
    """Two copies of an LP take the same changes, by every route a user
    has; each re-solve of one reads only what the store's value journal
    lists, the other's compares every value: the journal must miss no
    difference, and both re-solves must be the same to the bit (status,
    X, Pi, RC, basis), and answer as a new model does."""
    rnd = random.Random(seed)
    with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as a, rz.Model(env=env) as b:
        xa = journal_lp(a, random.Random(seed + 100))
        xb = journal_lp(b, random.Random(seed + 100))
        a.optimize(), b.optimize()
        read = missed = 0
        try:
            for k in range(36):
                route = JOURNAL_ROUTES[k % len(JOURNAL_ROUTES)] if k < len(JOURNAL_ROUTES) else rnd.choice(
                    JOURNAL_ROUTES)
                state = rnd.getstate()
                journal_route(a, xa, rnd, route)
                rnd.setstate(state)
                journal_route(b, xb, rnd, route)
                before = warm_loads()
                value_journal(1)
                a.optimize()
                r, mi = value_journal()
                read, missed = read + r, missed + mi
                value_journal(2)
                b.optimize()
                value_journal(0)
                assert warm_loads() == before + 2, (k, route)
                assert a.Status == b.Status, (k, route)
                if a.Status == QLX.OPTIMAL:
                    for attr, elems in (("X", "getVars"), ("RC", "getVars"), ("VBasis", "getVars"),
                                        ("Pi", "getConstrs"), ("CBasis", "getConstrs")):
                        assert a.getAttr(attr, getattr(a, elems)()) == b.getAttr(attr, getattr(b, elems)()), \
                            (k, route, attr)
                    assert a.ObjVal == b.ObjVal
                    check_optimum(a)
                status, obj = fresh_answer(a)
                assert a.Status == status, (k, route)
                if status == QLX.OPTIMAL:
                    assert a.ObjVal == pytest.approx(obj, rel=1e-7, abs=1e-7), (k, route)
        finally:
            value_journal(0)
    assert missed == 0
    # Most re-solves read the journal (those after a whole objective set or
    # deletions compare every value).
    assert read >= 20


def mvar_lp(m, rnd, n=400):
    """banded_lp's LP as one MVar of columns and one MConstr of rows (more
    handles than the module keeps positions from), for reads of whole
    arrays after each re-solve."""
    rows = n // 2
    ub0 = np.array([rnd.uniform(1, 3) for _ in range(n)])
    A = np.zeros((rows, n))
    for j in range(n):
        for i in rnd.sample(range(20), 4):
            A[(j * rows // n + i) % rows, j] = rnd.uniform(0.5, 2)
    x = m.addMVar(n, lb=0.0, ub=ub0, obj=np.array([rnd.uniform(1, 2) for _ in range(n)]))
    cons = m.addMConstr(A, x, ">", 0.3 * (A @ ub0))
    m.update()
    return x, cons, ub0


def halve_restore(m, rnd, ub0, j):
    """An upper bound halved, then given back (two re-solves)."""
    v = m.getVars()[j]
    v.UB = ub0[j] / 2
    yield "halve"
    v.UB = ub0[j]
    yield "restore"


def raise_lower(m, rnd, ub0, j):
    m.getVars()[j].LB = 0.4 * ub0[j]
    yield "lower"


def move_side(m, rnd, ub0, j):
    c = m.getConstrs()[j % len(m.getConstrs())]
    c.RHS = c.RHS * 1.3
    yield "side"


def new_cost(m, rnd, ub0, j):
    m.getVars()[j].Obj = rnd.uniform(0.2, 3)
    yield "cost"


def scale_coefficient(m, rnd, ub0, j):
    c = m.getConstrs()[j % len(m.getConstrs())]
    row = m.getRow(c)
    m.chgCoeff(c, row.getVar(0), row.getCoeff(0) * 0.7)
    yield "coefficient"


@pytest.mark.parametrize("change", [halve_restore, raise_lower, move_side, new_cost, scale_coefficient])
def test_warm_resolve_reads_the_answer_of_a_new_model(change):
    """After each kind of change the kept instance follows, X, RC, Pi and
    Slack read whole from the MVar and MConstr, the objective and the basis are
    those of a new model's solve of the changed LP (whose optimum is
    unique: costs and coefficients drawn at random)."""
    rnd = random.Random(change.__name__)
    with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
        x, cons, ub0 = mvar_lp(m, rnd)
        m.optimize()
        x.X, x.RC, cons.Pi  # the positions of both arrays kept from here on
        for j in rnd.sample(range(len(ub0)), 6):
            for what in change(m, rnd, ub0, j):
                m.update()
                before = warm_loads()
                m.optimize()
                assert warm_loads() == before + 1, what
                got = x.X, x.RC, cons.Pi, cons.Slack, m.ObjVal
                basis = m.getAttr("VBasis", m.getVars()), m.getAttr("CBasis", m.getConstrs())
                with m.copy() as f:
                    f.reset(1)
                    f.optimize()
                    want = (np.array(f.getAttr("X", f.getVars())), np.array(f.getAttr("RC", f.getVars())),
                            np.array(f.getAttr("Pi", f.getConstrs())),
                            np.array(f.getAttr("Slack", f.getConstrs())), f.ObjVal)
                    assert (f.getAttr("VBasis", f.getVars()), f.getAttr("CBasis", f.getConstrs())) == basis, what
                for a, b in zip(got, want):
                    assert np.allclose(a, b, rtol=1e-7, atol=1e-7), what


def test_each_run_on_the_kept_instance_reaches_its_own_callback():
    """The kept instance's callback goes with it from run to run: each
    re-solve on it calls the callback it was given and no earlier one, a
    terminate() there stops it, and a re-solve with no callback calls none."""
    rnd = random.Random(5)
    with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
        ub0 = banded_lp(m, rnd, n=400)
        m.optimize()
        V = m.getVars()
        calls = {"a": [], "b": []}

        def counter(name):
            return lambda model, where: calls[name].append(where)

        def stop(model, where):
            if where == QLX.Callback.SIMPLEX:
                model.terminate()

        for k, cb in enumerate([counter("a"), counter("b"), stop]):
            for v, u in zip(V[20 * k:20 * k + 40], ub0[20 * k:]):
                v.LB = 0.6 * u
            seen = {name: len(c) for name, c in calls.items()}
            before = warm_loads()
            m.optimize(cb)
            assert warm_loads() == before + 1, k
            now = {name: len(c) for name, c in calls.items()}
            if k == 0:
                assert now["a"] > seen["a"] and now["b"] == 0
            elif k == 1:
                assert now["a"] == seen["a"] and now["b"] > seen["b"]
            else:
                assert now == seen and m.Status == QLX.INTERRUPTED
        for v in V:
            v.LB = 0.0
        seen = {name: len(c) for name, c in calls.items()}
        m.optimize()
        assert {name: len(c) for name, c in calls.items()} == seen and m.Status == QLX.OPTIMAL
        check_optimum(m)
        status, obj = fresh_answer(m)
        assert m.ObjVal == pytest.approx(obj, rel=1e-7, abs=1e-7)


def answer_checks():
    """(answer checks made, checks an answer kept from an earlier check of
    it in the same run, answers' prints taken) since the process began."""
    out = (ctypes.c_longlong * 3)()
    LIB.qlx_test_answer_checks(out)
    return tuple(out)


def checks_of(m):
    """The optimize() call's checks, kept checks and prints."""
    before = answer_checks()
    m.optimize()
    return tuple(b - a for a, b in zip(before, answer_checks()))


def test_each_lp_run_judges_its_own_answer():
    """An LP's answer is judged once a run and takes no print (the pass a
    kept check needs): a re-solve after each kind of change, and one after
    no change at all, judge the answer anew, never keeping the run
    before's verdict."""
    rnd = random.Random(11)
    with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
        x, cons, ub0 = mvar_lp(m, rnd, n=60)
        assert checks_of(m) == (1, 0, 0)
        for change in [halve_restore, raise_lower, move_side, new_cost, scale_coefficient]:
            for what in change(m, rnd, ub0, rnd.randrange(len(ub0))):
                m.update()
                before = warm_loads()
                assert checks_of(m) == (1, 0, 0), what
                assert warm_loads() == before + 1 and m.Status == QLX.OPTIMAL, what
        assert checks_of(m) == (1, 0, 0)
        check_optimum(m)


def test_a_qp_optimum_keeps_its_check_within_its_run_only(run_on):
    """HiGHS's QP optimum judged as its slices end keeps that check at the
    run's end, unchanged; the next run, after a change or not, judges its
    own answer."""
    run_on.hide("qoco")
    with rz.Env(params={"OutputFlag": 0}) as env, rz.Model(env=env) as m:
        v = m.addMVar(4, lb=-10.0, ub=10.0)
        m.addConstr(v.sum() >= 1.0)
        m.setObjective(v @ v + v[0] - 2.0 * v[3])
        for k, ub in enumerate([10.0, 0.5, 0.5]):
            v[3].UB = ub
            counts = checks_of(m)
            assert m.Status == QLX.OPTIMAL and engine_ran(m) == "HiGHS", k
            # One check, kept at the run's end: the answer's print taken
            # as it is judged and again as it is met.
            assert counts == (1, 1, 2), k
        assert v.X[3] == pytest.approx(0.5, abs=1e-6)
