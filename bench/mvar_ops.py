"""Speed of MVar's element-wise hot paths: scalar indexing x[i] in a loop
and sums over axes, beside the same NumPy operation on the object array of
handles (the floor: what the wrapping costs on top of NumPy).

Prints microseconds per x[i] and milliseconds per sum (best of three).

    python bench/mvar_ops.py [--scale 1.0]
"""
import argparse
import platform
import sys

from timing import best_of


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scale", type=float, default=1.0)
    args = parser.parse_args()

    import numpy as np
    import razidezu as rz

    n_index = int(100_000 * args.scale)
    n_sum = int(1_000_000 * args.scale)
    side = int(round(n_sum ** 0.5))
    env = rz.Env(params={"OutputFlag": 0})
    m = rz.Model(env=env)
    handles = [rz.Var(m._cmodel, i) for i in range(n_sum)]
    flat = rz.MVar.fromlist(handles)
    square = rz.MVar.fromlist(handles[: side * side]).reshape(side, side)
    arr = flat._vararr
    sq = square._vararr

    def index_loop(x):
        def run():
            for i in range(n_index):
                x[i]
        return run

    rows = [
        ("x[i], %d times" % n_index, 1e6 / n_index,
         best_of(index_loop(flat)), best_of(index_loop(arr)), "us/op"),
        ("x.sum(), %d vars" % n_sum, 1e3, best_of(flat.sum), best_of(arr.sum), "ms"),
        ("x.sum(axis=0), %dx%d" % (side, side), 1e3,
         best_of(lambda: square.sum(axis=0)), best_of(lambda: sq.sum(axis=0)), "ms"),
        ("x.T.sum(axis=1), %dx%d" % (side, side), 1e3,
         best_of(lambda: square.T.sum(axis=1)), best_of(lambda: sq.T.sum(axis=1)), "ms"),
    ]
    print("python %s, numpy %s, %s" % (platform.python_version(), np.__version__,
                                      platform.machine()))
    print("%-28s %12s %12s %7s" % ("case", "razidezu", "numpy", "ratio"))
    for name, unit, ours, floor, label in rows:
        print("%-28s %9.3f %-2s %9.3f %-2s %6.2f" % (name, ours * unit, label[:2], floor * unit,
                                                   label[:2], ours / floor))
    m.dispose()
    env.dispose()
    return 0


if __name__ == "__main__":
    sys.exit(main())
