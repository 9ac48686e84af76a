"""Model-file reading speed: razidezu.read against HiGHS's own reader
(highspy's readModel) on the same generated MPS and LP files.

The model is a random sparse LP with about `--nnz` nonzeros (1M by default),
written once by razidezu. Prints the best of three reads for each tool.

    python bench/read_speed.py [--nnz 1000000]
"""
import argparse
import os
import random
import tempfile
import time

import razidezu as rz


def best_of(fn, repeat=3):
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def write_model(path_stem, nnz):
    rnd = random.Random(3)
    n_rows = max(1, nnz // 10)
    n_cols = max(1, nnz // 8)
    with rz.Env(params={"OutputFlag": 0}) as env, rz.Model("readbench", env=env) as m:
        x = m.addVars(n_cols, lb=0.0, ub=10.0, obj=1.0, name="x")
        xs = [x[j] for j in range(n_cols)]
        for i in range(n_rows):
            cols = rnd.sample(range(n_cols), 10)
            m.addLConstr(rz.LinExpr([rnd.uniform(1, 9) for _ in cols], [xs[j] for j in cols]), "<", 100.0, f"r{i}")
        m.update()
        paths = [path_stem + ".mps", path_stem + ".lp"]
        for p in paths:
            m.write(p)
        return paths, m.NumNZs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nnz", type=int, default=1_000_000)
    args = parser.parse_args()
    import highspy

    with tempfile.TemporaryDirectory() as tmp:
        paths, nnz = write_model(os.path.join(tmp, "model"), args.nnz)
        print(f"{'file':<8}{'nonzeros':>10}{'razidezu s':>12}{'HiGHS s':>12}{'ratio':>8}")
        with rz.Env(params={"OutputFlag": 0}) as env:
            for path in paths:
                t_rz = best_of(lambda: rz.read(path, env).dispose())

                def highs_read():
                    h = highspy.Highs()
                    h.setOptionValue("output_flag", False)
                    h.readModel(path)

                t_h = best_of(highs_read)
                kind = os.path.splitext(path)[1][1:]
                print(f"{kind:<8}{nnz:>10}{t_rz:>12.3f}{t_h:>12.3f}{t_rz / t_h:>8.2f}")


if __name__ == "__main__":
    main()
