"""Small models with SOS and general constraints whose optimum changes when a
formulation is relaxed or mis-ordered, each checked against an enumeration
written out by hand."""
import itertools

import pytest

import razidezu as rz


def solve(m):
    m.optimize()
    assert m.Status == rz.QLX.OPTIMAL
    return m.ObjVal


def test_max_with_a_constant(model):
    # min z + x + y with z = max(x, y, 3), x, y in [0, 5]: x = y = 0, z = 3
    # (without the constant the optimum would be 0).
    x = model.addVar(ub=5, name="x")
    y = model.addVar(ub=5, name="y")
    z = model.addVar(lb=-100, ub=100, name="z")
    model.addGenConstrMax(z, [x, y], 3)
    model.setObjective(z + x + y)
    assert solve(model) == pytest.approx(3.0)


def test_abs_of_a_sign_changing_variable(model):
    # max |x| - 0.1 x over x in [-3, 2]: x = -3 gives 3.3.
    x = model.addVar(lb=-3, ub=2, name="x")
    z = model.addVar(ub=10, name="z")
    model.addGenConstrAbs(z, x)
    model.setObjective(z - 0.1 * x, rz.QLX.MAXIMIZE)
    assert solve(model) == pytest.approx(3.3)


def test_sos2_adjacency_follows_the_weights(model):
    # Members listed as x0, x1, x2 with weights 1, 3, 2: the adjacent pairs
    # are (x0, x2) and (x2, x1), so x0 and x1 cannot both be nonzero.
    xs = [model.addVar(ub=1, name=f"x{i}") for i in range(3)]
    model.addSOS(2, xs, [1, 3, 2])
    gains = [3, 2, 1]
    model.setObjective(rz.quicksum(g * v for g, v in zip(gains, xs)), rz.QLX.MAXIMIZE)
    order = [0, 2, 1]
    best = max(gains[order[k]] + gains[order[k + 1]] for k in range(2))
    assert solve(model) == pytest.approx(best)


@pytest.mark.parametrize("binval", [0, 1])
def test_indicator_with_either_trigger_value(model, binval):
    # Triggering (b == binval) earns 3.5 but forces x + y <= 1; x, y <= 2.
    # Ignoring the indicator would give 7.5, reading binval wrongly 4.0.
    b = model.addVar(vtype=rz.QLX.BINARY, name="b")
    x = model.addVar(ub=2, name="x")
    y = model.addVar(ub=2, name="y")
    model.addGenConstrIndicator(b, binval, x + y <= 1)
    triggered = b if binval == 1 else 1 - b
    model.setObjective(x + y + 3.5 * triggered, rz.QLX.MAXIMIZE)
    best = max(1 + 3.5, 4 + 0)
    assert solve(model) == pytest.approx(best)


def test_and_or_of_binaries(model):
    bs = [model.addVar(vtype=rz.QLX.BINARY, name=f"b{i}") for i in range(3)]
    a = model.addVar(vtype=rz.QLX.BINARY, name="a")
    o = model.addVar(vtype=rz.QLX.BINARY, name="o")
    model.addGenConstrAnd(a, bs)
    model.addGenConstrOr(o, bs)
    w = [1.0, -2.0, 0.5]
    model.setObjective(3 * a - 2 * o + rz.quicksum(c * v for c, v in zip(w, bs)), rz.QLX.MAXIMIZE)
    best = max(3 * all(p) - 2 * any(p) + sum(c * q for c, q in zip(w, p))
               for p in itertools.product((0, 1), repeat=3))
    assert solve(model) == pytest.approx(best)


def test_matrix_items_as_operands(model):
    # x = addMVar(2) users write max_(x[0], x[1], constant=-3) and
    # (b[0] == 1) >> (x[0] <= 1): every item is an operand.
    x = model.addMVar(2, lb=-10, ub=10, name="x")
    b = model.addMVar(2, vtype=rz.QLX.BINARY, name="b")
    r = model.addMVar(6, lb=-100, ub=100, name="r")
    model.addConstr(r[0] == rz.max_(x[0], x[1], constant=-3))
    model.addConstr(r[1] == rz.min_(x[0], x[1]))
    model.addConstr(r[2] == rz.abs_(x[1]))
    model.addConstr(r[3] == rz.norm([x[0], x[1]], 1))
    model.addConstr(r[4] == rz.and_(b[0], b[1]))
    model.addConstr(r[5] == rz.or_(b[0], b[1]))
    model.addConstr((b[0] == 1) >> (x[0] <= 1))
    model.addConstr((b[1] == 0) >> (x[1] >= 2))
    model.addConstr(x[0] == 4)
    model.addConstr(x[1] == -2)
    model.update()
    assert [len(model.getGenConstrMax(g)[1]) for g in model.getGenConstrs()[:1]] == [2]
    solve(model)
    assert x.X.tolist() == pytest.approx([4, -2])
    # b[0] = 0 (x[0] > 1), b[1] = 1 (x[1] < 2)
    assert b.X.tolist() == pytest.approx([0, 1])
    assert r.X.tolist() == pytest.approx([4, -2, 2, 6, 0, 1])


def _norm2_qp(m, sense):
    # y = |(x1, x3)|, x1 in [-3, -1.93], x3 >= 4: y + 2 x1^2 is least at
    # x = (-1.93, 4), y = 4.4413; the norm dropped, y = 1.93 gives 9.3798
    x1 = m.addVar(lb=-3, ub=-1.93, name="x1")
    x3 = m.addVar(ub=4.5, name="x3")
    y = m.addVar(name="y")
    m.addConstr(x3 >= 4)
    m.addGenConstrNorm(y, [x1, x3], 2.0)
    m.setObjective(sense * (y + 2 * x1 * x1), rz.QLX.MINIMIZE if sense > 0 else rz.QLX.MAXIMIZE)
    return sense * (2 * 1.93 ** 2 + (1.93 ** 2 + 16) ** 0.5)


def _norm2_qcp(m, sense):
    want = _norm2_qp(m, sense)
    m.update()
    x1, _, y = m.getVars()
    m.addQConstr(x1 * x1 + y * y <= 30)
    return want


def _sos1_qp(m, sense):
    # SOS1 over unbounded x, y (kept for SCIP): one of them is 0, so
    # (x - 1.5)^2 + (y - 1.5)^2 with x + y >= 2 is 2.5; without it 0
    x = m.addVar(name="x")
    y = m.addVar(name="y")
    m.addSOS(1, [x, y], [1, 2])
    m.addConstr(x + y >= 2)
    q = (x - 1.5) * (x - 1.5) + (y - 1.5) * (y - 1.5)
    m.setObjective(sense * q, rz.QLX.MINIMIZE if sense > 0 else rz.QLX.MAXIMIZE)
    return sense * 2.5


@pytest.mark.parametrize("qoco", [True, False])
@pytest.mark.parametrize("sense", [1, -1])
@pytest.mark.parametrize("build", [_norm2_qp, _norm2_qcp, _sos1_qp])
def test_constraints_kept_for_scip_hold_with_a_quadratic_objective(env, run_on, build, sense, qoco):
    # A continuous model with a Norm 2 or SOS that SCIP holds natively is no
    # QP: its answer was once "finished" on the face of its rows alone,
    # which drops them, and reported OPTIMAL there
    if not qoco:
        run_on.hide("qoco")
    with rz.Model(env=env) as m:
        want = build(m, sense)
        assert solve(m) == pytest.approx(want, abs=1e-5)


def test_an_abs_result_holds_in_a_miqp(model):
    # SCIP's first answer (a heuristic's) had the Abs binary at 1 - 7e-7,
    # which the big-M row turned into r 2.9e-6 from |x2|: refused on the
    # user's model, the run is asked again with tighter tolerances
    x0 = model.addVar(lb=0.5, ub=2.5, name="x0")
    x1 = model.addVar(lb=-2, ub=1.5, name="x1")
    x2 = model.addVar(lb=-2, ub=1.5, name="x2")
    r = model.addVar(lb=-20, ub=20, name="r")
    model.addGenConstrAbs(r, x2)
    model.addConstr(x1 + 2 * x2 <= 0.75)
    model.addConstr(-x2 + 2 * x0 <= 3.75)
    model.setObjective(3 * x0 + 3 * x1 + 2 * x2 + r - x2 * x2 - x0 * x0, rz.QLX.MAXIMIZE)
    model.Params.MIPGap = 0
    assert solve(model) == pytest.approx(6.234375, abs=1e-6)
    assert r.X == pytest.approx(abs(x2.X), abs=1e-6)
