"""Dense singular QPs with a line of optima (tests/test_qp_unique_optimum.py,
line_of_optima: P = F'F of rank n - 2 on 20..199 columns, g in P's range,
1..5 equality rows that leave one of P's null directions free) over a
range of seeds, against the optimal value of the KKT system with the free
pair of columns merged. Each answer is counted right (OPTIMAL within 1e-6
of that value, relative), wrong (OPTIMAL elsewhere, or any verdict of no
optimum) or short (any other status: it claims nothing); the wrong and
short seeds are printed with their status, size and rows.

Usage: python bench/line_of_optima.py SEED0 SEED1 [--hide-conic]"""
import os
import sys
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from seed_runs import parse_seeds, seed_parser  # noqa: E402


def main():
    args = parse_seeds(seed_parser())
    import razidezu as rz
    from razidezu import QLX
    from test_qp_unique_optimum import line_of_optima

    counts = Counter()
    with rz.Env(params={"OutputFlag": 0}) as env:
        for seed in range(args.seed0, args.seed1):
            P, g, A, b, obj = line_of_optima(seed)
            with rz.Model(env=env) as m:
                x = m.addMVar(len(g), lb=-QLX.INFINITY)
                m.addConstr(A @ x == b)
                m.setObjective(x @ P @ x + g @ x)
                m.optimize()
                got = m.ObjVal if m.SolCount else None
                if m.Status == QLX.OPTIMAL:
                    kind = "right" if abs(got - obj) <= 1e-6 * max(1.0, abs(obj)) else "wrong"
                elif m.Status in (QLX.INFEASIBLE, QLX.UNBOUNDED, QLX.INF_OR_UNBD):
                    kind = "wrong"
                else:
                    kind = "short"
                counts[kind] += 1
                if kind != "right":
                    print(f"seed {seed}: {kind}, status {m.Status}, n {len(g)}, rows {len(b)}, "
                          f"objective {got} against {obj}", flush=True)
    print(" ".join(f"{k} {counts[k]}" for k in ("right", "wrong", "short")))


if __name__ == "__main__":
    main()
