"""The timing helper the benchmark scripts share."""
import gc
import time


def best_of(fn, repeat=3):
    """The shortest of `repeat` runs of fn(), in seconds, each run after a
    garbage collection so that none pays for the garbage of another."""
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best
