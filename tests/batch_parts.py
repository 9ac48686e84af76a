"""Models for the batch tests that must be solved by the batch services
exactly as a direct solve solves them: one model per part of a model that a
request must carry (a MIP start, hints, branch priorities, scenarios, several
objectives, SOS, general constraints, quadratic rows, ...), each with a MIP
start that changes the answer under SolutionLimit 1, and the comparison of a
batch JSON solution with the direct solve's getJSONSolution()."""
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


# The parts whose engine takes the start as its first solution: there the
# start changes the answer under SolutionLimit 1 (a request that dropped it
# would answer otherwise). The multi-objective passes and SCIP's MIQCP find
# another first solution whatever the start.
START_DECIDES = ("start", "hint", "priorities", "scenarios", "sos", "genconstr", "names", "pwl_objective")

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


def direct(env, part, starts=True):
    """The direct solve's JSON solution (without MIP starts: `starts` false)."""
    with build(env, part) as m:
        if not starts:
            m.NumStart = 0
        m.optimize()
        return m.getJSONSolution()
