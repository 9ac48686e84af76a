"""A small facility-location model: which warehouses to open, and which
warehouse serves each customer, at the least fixed plus transport cost.

Built with razidezu's operators, solved by its optimizer library, and read
back through the model's attributes.
"""
import razidezu as rz
from razidezu import QLX

fixed_cost = {"Aberdeen": 120.0, "Bristol": 95.0, "Carlisle": 80.0}
capacity = {"Aberdeen": 40, "Bristol": 35, "Carlisle": 30}
demand = {"c1": 12, "c2": 18, "c3": 9, "c4": 14, "c5": 11}
transport = {
    ("Aberdeen", "c1"): 4.0, ("Aberdeen", "c2"): 6.0, ("Aberdeen", "c3"): 9.0, ("Aberdeen", "c4"): 5.0, ("Aberdeen", "c5"): 8.0,
    ("Bristol", "c1"): 7.0, ("Bristol", "c2"): 3.0, ("Bristol", "c3"): 4.0, ("Bristol", "c4"): 8.0, ("Bristol", "c5"): 5.0,
    ("Carlisle", "c1"): 6.0, ("Carlisle", "c2"): 5.0, ("Carlisle", "c3"): 7.0, ("Carlisle", "c4"): 3.0, ("Carlisle", "c5"): 4.0,
}

with rz.Env(params={"OutputFlag": 0}) as env, rz.Model("facility", env=env) as m:
    open_ = {w: m.addVar(vtype=QLX.BINARY, name=f"open[{w}]") for w in fixed_cost}
    serve = {(w, c): m.addVar(ub=1.0, name=f"serve[{w},{c}]") for (w, c) in transport}

    for c in demand:
        m.addConstr(rz.quicksum(serve[w, c] for w in fixed_cost) == 1, name=f"demand[{c}]")
    for w in fixed_cost:
        m.addConstr(rz.quicksum(demand[c] * serve[w, c] for c in demand) <= capacity[w] * open_[w],
                    name=f"capacity[{w}]")

    m.setObjective(
        rz.quicksum(fixed_cost[w] * open_[w] for w in fixed_cost)
        + rz.quicksum(transport[w, c] * demand[c] * serve[w, c] for (w, c) in transport),
        QLX.MINIMIZE,
    )
    m.optimize()

    assert m.Status == QLX.OPTIMAL
    print(f"Total cost: {m.ObjVal:.2f}")
    for w in fixed_cost:
        if open_[w].X > 0.5:
            served = [c for c in demand if serve[w, c].X > 1e-6]
            print(f"  open {w:<9} serves {', '.join(served)}")
