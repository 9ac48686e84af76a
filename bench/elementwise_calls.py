"""Times `m.addConstr(x - y[None, :] <= 0)` call by call: five calls into
each of four models in one process, x of shape (N, 500), with each call's
minor page faults. Prints the best and median call and the faults a call.

    python bench/elementwise_calls.py [N]      (N = 2000: a million rows)
"""
import os
import resource
import sys
import time

import razidezu as rz


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    env = rz.Env(empty=True)
    env.setParam("OutputFlag", 0)
    env.start()
    out = []
    for _ in range(4):
        m = rz.Model(env=env)
        x = m.addMVar((n, 500))
        y = m.addMVar(500)
        m.update()
        for _ in range(5):
            e = x - y[None, :]
            f0 = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
            t0 = time.perf_counter()
            m.addConstr(e <= 0)
            t = time.perf_counter() - t0
            out.append((t * 1e3, resource.getrusage(resource.RUSAGE_SELF).ru_minflt - f0))
        if not os.environ.get("RZ_PROTO_SKIP"):  # rows left out: the model is not complete
            m.update()
        m.dispose()
    ts = sorted(t for t, _ in out)
    tag = os.environ.get("RZ_PROTO_PREFETCH", "-") + os.environ.get("RZ_PROTO_SKIP", "")
    print(f"{tag} best {ts[0]:.1f} median {ts[len(ts) // 2]:.1f} "
          f"faults/call {sum(f for _, f in out) / len(out):.0f}")


if __name__ == "__main__":
    main()
