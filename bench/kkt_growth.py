"""The supernodal factorisation's time as the tridiagonal QPs grow
(bench/qp_footprint.py's family; or the CVXQP QPs): writes each size's KKT pattern
[P + I, G'; G, -I] (G: the rows, then a row per bound, as the conic
engine's system has them) and runs bench/kkt_growth.cpp's program on it,
which orders, analyses and factors it apart from any solve. Prints a table
of the analysis's figures and the times, and the exponents of the pairs and
of the factorisation's time over the sizes.

Usage: python bench/kkt_growth.py PROGRAM [--family tridiagonal] [--sizes 2000,4000,8000,16000]
       [--threads 1] [--repeats 3]
PROGRAM: the compiled bench/kkt_growth.cpp (its header says how).
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
import scipy.sparse as sp

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import structured  # noqa: E402


def kkt_pattern(qp):
    P, c, A, b, lb, ub = qp[:6]
    n = len(c)
    I = sp.identity(n, format="csr")
    G = sp.vstack([sp.csr_matrix(A), I[np.isfinite(ub)], I[np.isfinite(lb)]]).tocsr()
    m = G.shape[0]
    K = sp.bmat([[sp.csc_matrix(P) + sp.identity(n), None], [G, -sp.identity(m)]], format="csc")
    U = sp.triu(K.T, format="csc")  # the upper triangle: P's and G' by columns
    U.sort_indices()
    return n + m, n, U


def run(program, qp, threads, repeats):
    nodes, npos, U = kkt_pattern(qp)
    with tempfile.NamedTemporaryFile(suffix=".kkt", delete=False) as f:
        np.array([nodes, npos, U.nnz], dtype=np.int32).tofile(f)
        U.indptr.astype(np.int32).tofile(f)
        U.indices.astype(np.int32).tofile(f)
        path = f.name
    try:
        out = subprocess.run([program, path, str(threads), str(repeats)], capture_output=True, text=True, check=True)
    finally:
        os.unlink(path)
    return {k: (v if k == "hash" else float(v)) for k, v in (w.split("=") for w in out.stdout.split())}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("--family", default="tridiagonal", help="tridiagonal, cvxqp1, cvxqp2 or cvxqp3")
    ap.add_argument("--sizes", default="2000,4000,8000,16000")
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--repeats", type=int, default=3)
    args = ap.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    rows = []
    print("%6s %9s %9s %9s %9s %8s %9s %9s %8s %8s %9s" % (
        "n", "pairs", "col pairs", "upd ent", "snodes", "order s", "analyse", "factor s", "median", "solve s",
        "Gpairs/s"), "hash")
    for n in sizes:
        qp = structured.tridiagonal_qp(n) if args.family == "tridiagonal" else structured.cvxqp(int(args.family[5:]), n)
        r = run(args.program, qp, args.threads, args.repeats)
        rows.append((n, r))
        print("%6d %9.3g %9.3g %9.3g %9d %8.4f %9.4f %9.4f %8.4f %8.5f %9.2f" % (
            n, r["pairs"], r["column_pairs"], r["update_entries"], r["supernodes"], r["order_s"], r["analyse_s"],
            r["factor_best"], r["factor_median"], r["solve_s"], r["pairs"] / r["factor_best"] / 1e9), r["hash"])
    if len(rows) > 1:
        ln = np.log([n for n, _ in rows])
        for key in ("pairs", "column_pairs", "factor_best"):
            print("exponent of %s: %.2f" % (key, np.polyfit(ln, np.log([r[key] for _, r in rows]), 1)[0]))


if __name__ == "__main__":
    main()
