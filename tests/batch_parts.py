"""Models for the batch tests that must be solved by the batch services
exactly as a direct solve solves them: one model per part of a model that a
request must carry (a MIP start, hints, branch priorities, scenarios, several
objectives, SOS, general constraints, quadratic rows, ...), each with a MIP
start that changes the answer under SolutionLimit 1, or with per-pass
parameters that change it, and the comparison of a batch JSON solution with
the direct solve's getJSONSolution()."""
import json
import random

import razidezu as rz
from razidezu import QLX

N = 12


def _knapsack(m, seed=3, n=N):
    """A 0-1 knapsack, maximised, every variable tagged; a start worth far
    less than the optimum (the first solution under SolutionLimit 1)."""
    rng = random.Random(seed)
    w = [rng.randint(3, 30) for _ in range(n)]
    v = [rng.randint(1, 40) for _ in range(n)]
    x = [m.addVar(vtype=QLX.BINARY, obj=v[i], name="x%d" % i) for i in range(n)]
    m.addConstr(rz.quicksum(w[i] * x[i] for i in range(n)) <= sum(w) // 2, name="cap")
    m.ModelSense = -1
    m.Params.SolutionLimit = 1
    m.Params.Threads = 1
    m.update()
    for i, xi in enumerate(x):
        xi.VTag = "x%d" % i
    # The lightest item alone: feasible, poor.
    light = min(range(n), key=lambda i: w[i])
    for i, xi in enumerate(x):
        xi.Start = 1.0 if i == light else 0.0
    return x


def part_start(m):
    x = _knapsack(m)
    # A second start, after the first: every StartNumber travels.
    m.NumStart = 2
    m.Params.StartNumber = 1
    for i, xi in enumerate(x):
        xi.Start = 1.0 if i in (0, 1) else 0.0
    m.Params.StartNumber = 0


def part_hint(m):
    x = _knapsack(m)
    for i, xi in enumerate(x):
        xi.VarHintVal = float(i % 2)
        xi.VarHintPri = i


def part_priorities(m):
    x = _knapsack(m)
    for i, xi in enumerate(x):
        xi.BranchPriority = N - i
        xi.Partition = i % 3


def part_scenarios(m):
    x = _knapsack(m)
    m.NumScenarios = 2
    for k in range(2):
        m.Params.ScenarioNumber = k
        m.ScenNName = "scen %d" % k
        x[k].ScenNObj = 100.0 + k
        x[k + 2].ScenNUB = 0.0
    m.Params.ScenarioNumber = 0


def part_multiobj(m):
    x = _knapsack(m)
    m.NumObj = 2
    m.setObjectiveN(rz.quicksum(x[i] for i in range(0, N, 2)), 1, priority=1, weight=-1.0,
                    abstol=0.5, reltol=0.01, name="second objective")
    m.setObjectiveN(rz.quicksum((i + 1) * x[i] for i in range(N)), 0, priority=2, weight=1.0,
                    name="first")


def part_sos(m):
    x = _knapsack(m)
    m.addSOS(QLX.SOS_TYPE1, [x[0], x[1], x[2]], [1, 2, 3])


def part_genconstr(m):
    x = _knapsack(m)
    z = m.addVar(vtype=QLX.BINARY, name="z")
    m.addGenConstrAnd(z, [x[0], x[1]], name="and")
    m.addGenConstrIndicator(z, 1, x[2] + x[3], QLX.LESS_EQUAL, 1, name="ind")
    m.update()
    z.VTag = "z"
    z.Start = 0.0


def part_quadratic_rows(m):
    x = _knapsack(m)
    m.addQConstr(rz.quicksum(x[i] * x[i] for i in range(4)) <= 3, name="q")


def part_names_and_rows(m):
    """Names the LP text cannot carry, lazy flags, PStart/DStart, pool and
    IIS settings."""
    x = _knapsack(m)
    x[0].VarName = "with blank"
    x[1].VarName = "x2"  # another variable's name
    c = m.addConstr(x[4] + x[5] <= 1, name="lazy row")
    m.update()
    c.Lazy = 1
    c.CTag = "lazy"
    c.DStart = 0.5
    x[3].PStart = 1.0
    x[3].PoolIgnore = 1
    m.ModelName = "a model: with \\ odd name"
    m.Params.JSONSolDetail = 1  # the tagged rows' slacks too


def part_pwl_objective(m):
    x = _knapsack(m)
    m.setPWLObj(x[0], [0, 0.5, 1], [0, 30, 45])
    m.setPWLObj(x[1], [0, 1], [0, 50])


def _two_objective_knapsack(m, n=40, seed=7):
    """A 0-1 knapsack of 40 items, maximised: its value first, then the
    number of items; every variable tagged, solved to the end."""
    rng = random.Random(seed)
    w = [rng.randint(20, 60) for _ in range(n)]
    x = [m.addVar(vtype=QLX.BINARY, name="x%d" % i) for i in range(n)]
    m.addConstr(rz.quicksum(w[i] * x[i] for i in range(n)) <= sum(w) // 2, name="cap")
    m.ModelSense = -1
    m.NumObj = 2
    m.setObjectiveN(rz.quicksum((w[i] + rng.randint(0, 10)) * x[i] for i in range(n)), 0, priority=2,
                    name="value")
    m.setObjectiveN(rz.quicksum(x), 1, priority=1, name="count")
    m.Params.Threads = 1
    m.update()
    for i, xi in enumerate(x):
        xi.VTag = "x%d" % i


def part_pass_gap(m):
    """MIPGap 0.9 in the first pass's own environment: a poorer first level."""
    _two_objective_knapsack(m)
    m.getMultiobjEnv(0).setParam("MIPGap", 0.9)


def part_pass_nodes(m):
    """NodeLimit 0 in the first pass's own environment: the run ends there
    without a solution (NODE_LIMIT)."""
    _two_objective_knapsack(m)
    m.getMultiobjEnv(0).setParam("NodeLimit", 0)


def part_pass_iterations(m):
    """An LP whose second pass has IterationLimit 1 in its own environment:
    it ends at the first level's solution (ITERATION_LIMIT)."""
    x = m.addVar(name="x", ub=4)
    y = m.addVar(name="y", ub=3)
    z = m.addVar(name="z", ub=5)
    m.addConstr(x + y + z <= 8, name="c")
    m.addConstr(x - y + 2 * z <= 6, name="d")
    m.ModelSense = -1
    m.NumObj = 2
    m.setObjectiveN(x + y, 0, priority=2, name="first")
    m.setObjectiveN(z, 1, priority=1, name="second")
    m.update()
    for v in (x, y, z):
        v.VTag = v.VarName
    m.getMultiobjEnv(1).setParam("IterationLimit", 1)


# The parts whose engine takes the start as its first solution: there the
# start changes the answer under SolutionLimit 1 (a request that dropped it
# would answer otherwise). The multi-objective passes and SCIP's MIQCP find
# another first solution whatever the start.
START_DECIDES = ("start", "hint", "priorities", "scenarios", "sos", "genconstr", "names", "pwl_objective")
# The parts whose passes' own environments change the answer (a request or
# copy that dropped them would answer as the model's own parameters do).
PASSES_DECIDE = ("pass_gap", "pass_nodes", "pass_iterations")

PARTS = {
    "start": part_start,
    "hint": part_hint,
    "priorities": part_priorities,
    "scenarios": part_scenarios,
    "multiobj": part_multiobj,
    "sos": part_sos,
    "genconstr": part_genconstr,
    "quadratic_rows": part_quadratic_rows,
    "names": part_names_and_rows,
    "pwl_objective": part_pwl_objective,
    "pass_gap": part_pass_gap,
    "pass_nodes": part_pass_nodes,
    "pass_iterations": part_pass_iterations,
}


def build(env, part):
    m = rz.Model(env=env)
    PARTS[part](m)
    m.update()
    return m


def comparable(text):
    """A JSON solution without its times and work, the variables as a map
    from tag to value (the batch solution lists tagged elements only)."""
    sol = json.loads(text)
    info = {k: v for k, v in sol["SolutionInfo"].items() if k not in ("Runtime", "Work")}
    tagged = {v["VTag"]: v["X"] for v in sol.get("Vars", []) if "VTag" in v}
    rows = {c["CTag"]: c.get("Slack") for c in sol.get("Constrs", []) if "CTag" in c}
    return info, tagged, rows


def direct(env, part, starts=True, passes=True, copy=False):
    """The direct solve's JSON solution (without MIP starts: `starts` false;
    without the passes' own environments: `passes` false; of the model's
    copy(): `copy` true)."""
    with build(env, part) as m:
        if not starts:
            m.NumStart = 0
        if not passes:
            m.discardMultiobjEnvs()
        if copy:
            with m.copy() as c:
                c.optimize()
                return c.getJSONSolution()
        m.optimize()
        return m.getJSONSolution()


# ---- the JSON solution of a request against the direct one -----------------
# Models whose batch JSON solution must be the direct getJSONSolution() at
# each JSONSolDetail, names included: the batch lists the tagged elements
# only, so each model leaves a variable and a row untagged (and has
# variables at 0, which detail 0 leaves out).

def json_lp_named(m):
    """An LP with names (a blank, a quote, a backslash in them)."""
    x = m.addVar(name="x one", obj=-3, ub=4)
    y = m.addVar(name='y"2\\', obj=-2, ub=3)
    z = m.addVar(name="z", obj=1)  # 0 at the optimum
    u = m.addVar(name="untagged", obj=-1, ub=1)
    c1 = m.addConstr(x + y + z <= 5, name="cap row")
    c2 = m.addConstr(x - y + u >= -1, name='r"2')
    m.addConstr(x + 2 * y <= 9, name="untagged row")
    m.update()
    for v, t in ((x, "x"), (y, "y"), (z, "z")):
        v.VTag = t
    c1.CTag, c2.CTag = "c1", "c2"


def json_lp_unnamed(m):
    """The same LP without names: the default ones are shown."""
    x = m.addVar(obj=-3, ub=4)
    y = m.addVar(obj=-2, ub=3)
    z = m.addVar(obj=1)
    m.addVar(obj=-1, ub=1)
    c1 = m.addConstr(x + y + z <= 5)
    m.addConstr(x - y >= -1)
    m.update()
    for v, t in ((x, "x"), (y, "y"), (z, "z")):
        v.VTag = t
    c1.CTag = "c1"


def json_mip(m):
    _knapsack(m, seed=5, n=8)
    m.Params.SolutionLimit = 2000000000  # solved to the end
    m.NumStart = 0
    v = m.getVars()
    v[7].VTag = ""  # one left untagged
    c = m.getConstrs()[0]
    c.CTag = "cap"
    m.addConstr(v[0] + v[1] <= 1, name="pair")


def json_qp(m):
    """A convex QP with a row at its bound and a variable at 0."""
    x = m.addVar(name="x", lb=-10)
    y = m.addVar(name="y", lb=-10)
    z = m.addVar(name="z")
    m.setObjective(x * x + y * y + x * y - 4 * x + z)
    c = m.addConstr(x + y >= 3, name="sum")
    m.addConstr(x - y <= 8, name="diff")
    m.update()
    x.VTag, z.VTag = "x", "z"
    c.CTag = "sum"


def json_qcp(m):
    """A convex QCP with a tagged quadratic row at its bound, a tagged one
    with slack and an untagged one; its quadratic duals asked for."""
    x = m.addVar(name="x", lb=-5)
    y = m.addVar(name="y", lb=-5)
    m.setObjective(-x - 2 * y)
    q1 = m.addQConstr(x * x + y * y <= 4, name="disc")
    q2 = m.addQConstr(x * x <= 16, name="loose")
    m.addQConstr(y * y <= 9, name="untagged q")
    m.addConstr(x + y <= 10, name="far")
    m.Params.QCPDual = 1
    m.update()
    x.VTag, y.VTag = "x", "y"
    q1.QCTag, q2.QCTag = "disc", "loose"


JSON_MODELS = {"lp_named": json_lp_named, "lp_unnamed": json_lp_unnamed, "mip": json_mip, "qp": json_qp,
               "qcp": json_qcp}


def json_build(env, name, detail):
    m = rz.Model(env=env)
    m.Params.Threads = 1
    JSON_MODELS[name](m)
    m.Params.JSONSolDetail = detail
    m.update()
    return m


def json_view(text, tagged_only=False):
    """A JSON solution without its times and work; with `tagged_only`, of
    the tagged elements only (what a batch lists)."""
    sol = json.loads(text)
    for key in ("Runtime", "Work"):
        sol["SolutionInfo"].pop(key, None)
    if tagged_only:
        for part, tag in (("Vars", "VTag"), ("Constrs", "CTag"), ("QConstrs", "QCTag")):
            if part in sol:
                sol[part] = [e for e in sol[part] if tag in e]
    return sol


def json_direct(env, name, detail):
    """The direct solve's JSON solution of the tagged elements."""
    with json_build(env, name, detail) as m:
        m.optimize()
        return json_view(m.getJSONSolution(), tagged_only=True)
