"""The timing helper the benchmark scripts share."""
import gc
import time


def best_of(fn, repeat=3, setup=None):
    """The shortest of `repeat` runs of fn(), in seconds, each run after a
    garbage collection so that none pays for the garbage of another. With
    `setup`, each run calls fn(setup()) and times only fn: for operations
    that change their operand, so that every run starts from a fresh one."""
    best = float("inf")
    for _ in range(repeat):
        arg = setup() if setup is not None else None
        gc.collect()
        t0 = time.perf_counter()
        fn(arg) if setup is not None else fn()
        best = min(best, time.perf_counter() - t0)
        del arg
    return best
