"""End-to-end solves: model files with known optima and small hand-built
models whose primal and dual values are known."""
import pytest

import razidezu as rz
from known_optima import KNOWN_OPTIMA


@pytest.mark.parametrize("name", KNOWN_OPTIMA)
def test_model_files_solve_to_their_known_optimum(env, data_dir, name):
    optimum, integer = KNOWN_OPTIMA[name]
    with rz.read(str(data_dir / "models" / (name + ".mps")), env=env) as m:
        assert m.IsMIP == integer
        assert m.NumVars > 0 and len(m.getVars()) == m.NumVars
        assert len(m.getConstrs()) == m.NumConstrs
        m.optimize()
        assert m.Status == rz.QLX.OPTIMAL
        assert m.ObjVal == pytest.approx(optimum, rel=1e-6)
        x = m.getAttr("X")
        obj = m.getAttr("Obj")
        assert sum(c * v for c, v in zip(obj, x)) + m.ObjCon == pytest.approx(optimum, rel=1e-6)
        assert m.getObjective().getValue() == pytest.approx(optimum, rel=1e-6)
        lb, ub = m.getAttr("LB"), m.getAttr("UB")
        assert all(lo - 1e-6 <= v <= hi + 1e-6 for lo, v, hi in zip(lb, x, ub))
        for c in m.getConstrs():
            act = m.getRow(c).getValue()
            assert c.Slack == pytest.approx(c.RHS - act, abs=1e-5 * max(1, abs(act)))
        if m.IsMIP:
            assert all(abs(v - round(v)) < 1e-6
                       for v, t in zip(x, m.getAttr("VType")) if t in "BI")


def test_read_with_a_wildcard_and_the_variable_names(env, data_dir):
    with rz.read(str(data_dir / "models" / "afir?.mps"), env=env) as m:
        assert m.NumVars == 32 and m.getVarByName(m.getVars()[5].VarName) is m.getVars()[5]


def test_read_of_a_missing_file(env, capsys):
    with pytest.raises(rz.QuelixError) as ei:
        rz.read("/nonexistent/none*.mps", env=env)
    assert (ei.value.errno, str(ei.value)) == (0, "Unable to read model")
    assert capsys.readouterr().out == "No file matching '/nonexistent/none*.mps' found\n"


def test_lp_primal_and_dual_values(model):
    """max 3x + 2y  s.t.  c1: x + y <= 4,  c2: x + 3y <= 6,  c3: x <= 3.5.
    Optimum x=3.5, y=0.5, 11.5; duals c1 2, c3 1; slack of c2 1."""
    x = model.addVar(name="x")
    y = model.addVar(name="y")
    c1 = model.addConstr(x + y <= 4, name="c1")
    c2 = model.addConstr(x + 3 * y <= 6, name="c2")
    c3 = model.addConstr(x <= 3.5, name="c3")
    model.setObjective(3 * x + 2 * y, rz.QLX.MAXIMIZE)
    model.optimize()
    assert model.Status == rz.QLX.OPTIMAL and model.SolCount >= 1
    assert model.ObjVal == pytest.approx(11.5)
    assert (x.X, y.X) == pytest.approx((3.5, 0.5))
    assert model.getAttr("Pi", [c1, c2, c3]) == pytest.approx([2, 0, 1])
    assert model.getAttr("Slack", [c1, c2, c3]) == pytest.approx([0, 1, 0])
    assert (x.RC, y.RC) == pytest.approx((0, 0))
    c2.RHS = 10
    c3.RHS = 5
    model.optimize()
    assert (x.X, y.X, model.ObjVal) == pytest.approx((4, 0, 12))
    assert c2.Slack == pytest.approx(6) and c3.Slack == pytest.approx(1)
    assert c1.Pi == pytest.approx(3) and y.RC == pytest.approx(-1)


def test_minimisation_with_equality_and_greater_rows(model):
    """min 2a + 3b + 4c  s.t.  a + b + c = 10,  b - c >= 2,  a <= 3."""
    a = model.addVar(ub=3, name="a")
    b = model.addVar(name="b")
    c = model.addVar(name="c")
    e = model.addConstr(a + b + c == 10)
    g = model.addConstr(b - c >= 2)
    model.setObjective(2 * a + 3 * b + 4 * c)
    model.optimize()
    assert (a.X, b.X, c.X, model.ObjVal) == pytest.approx((3, 7, 0, 27))
    assert (e.Pi, g.Pi) == pytest.approx((3, 0))
    assert (a.RC, c.RC) == pytest.approx((-1, 1))
    assert g.Slack == pytest.approx(-5)  # for ">=" rows the slack is rhs - activity


def test_mip_values_and_status_changes(model):
    """max 5x + 4y  s.t.  6x + 4y <= 24,  x + 2y <= 6, integer: x=4, y=0, 20."""
    x = model.addVar(vtype=rz.QLX.INTEGER, name="x")
    y = model.addVar(vtype=rz.QLX.INTEGER, name="y")
    model.addConstr(6 * x + 4 * y <= 24)
    k = model.addConstr(x + 2 * y <= 6)
    model.setObjective(5 * x + 4 * y, rz.QLX.MAXIMIZE)
    model.optimize()
    assert model.IsMIP == 1 and model.Status == rz.QLX.OPTIMAL
    assert (x.X, y.X, model.ObjVal) == pytest.approx((4, 0, 20))
    assert model.ObjBound == pytest.approx(20, rel=1e-6)
    assert repr(x) == "<quelix.Var x (value 4.0)>"
    k.RHS = -1
    model.optimize()
    assert model.Status in (rz.QLX.INFEASIBLE, rz.QLX.INF_OR_UNBD) and model.SolCount == 0
    assert repr(x) == "<quelix.Var x>"
    with pytest.raises(AttributeError):
        x.X


def test_unbounded_lp_and_changes_between_solves(model):
    x = model.addVar(name="x")
    y = model.addVar(ub=2, name="y")
    model.setObjective(x + y, rz.QLX.MAXIMIZE)
    model.optimize()
    assert model.Status in (rz.QLX.UNBOUNDED, rz.QLX.INF_OR_UNBD)
    c = model.addConstr(x + 2 * y <= 5)
    model.optimize()
    assert model.ObjVal == pytest.approx(5) and c.Pi == pytest.approx(1)
    model.remove(c)
    model.addConstr(x <= 1)
    model.optimize()
    assert (x.X, y.X, model.ObjVal) == pytest.approx((1, 2, 3))
    assert model.NumConstrs == 1


def reference_optimum(m):
    """The optimum of the model as the library now holds it, solved again
    from its rows, bounds and objective by an independent solver."""
    np = pytest.importorskip("numpy")
    optimize = pytest.importorskip("scipy.optimize")
    vs = m.getVars()
    col = {id(v): j for j, v in enumerate(vs)}
    ub_rows, ub_rhs, eq_rows, eq_rhs = [], [], [], []
    for c in m.getConstrs():
        row, a = m.getRow(c), np.zeros(len(vs))
        for i in range(row.size()):
            a[col[id(row.getVar(i))]] += row.getCoeff(i)
        if c.Sense == "=":
            eq_rows.append(a)
            eq_rhs.append(c.RHS)
        else:
            sign = 1 if c.Sense == "<" else -1
            ub_rows.append(sign * a)
            ub_rhs.append(sign * c.RHS)
    bounds = [(None if lo == -np.inf else lo, None if hi == np.inf else hi)
              for lo, hi in zip(m.getAttr("LB"), m.getAttr("UB"))]
    r = optimize.linprog(np.array(m.getAttr("Obj")) * m.ModelSense,
                         A_ub=np.array(ub_rows) if ub_rows else None, b_ub=ub_rhs or None,
                         A_eq=np.array(eq_rows) if eq_rows else None, b_eq=eq_rhs or None,
                         bounds=bounds, method="highs",
                         integrality=[t in "BI" for t in m.getAttr("VType")])
    return r.fun * m.ModelSense + m.ObjCon if r.status == 0 else None


@pytest.mark.parametrize("name", KNOWN_OPTIMA)
def test_model_files_changed_after_reading_solve_as_built(env, data_dir, name):
    with rz.read(str(data_dir / "models" / (name + ".mps")), env=env) as m:
        cs, vs = m.getConstrs(), m.getVars()
        m.remove(cs[::4])
        m.remove(vs[1::7])
        extra = m.addVar(ub=5, obj=-1, name="extra")
        m.addConstr(extra + vs[0] <= 7)
        m.optimize()
        assert m.NumVars == len(vs) - len(vs[1::7]) + 1
        assert m.NumConstrs == len(cs) - len(cs[::4]) + 1
        expected = reference_optimum(m)
        if expected is None:
            assert m.Status in (rz.QLX.INFEASIBLE, rz.QLX.INF_OR_UNBD, rz.QLX.UNBOUNDED)
        else:
            assert m.Status == rz.QLX.OPTIMAL
            assert m.ObjVal == pytest.approx(expected, rel=1e-6, abs=1e-6)
