"""The models the second engine solves, each written once against a small
builder interface so that razidezu and pyscipopt build the same model:
var(lb, ub, vtype) (None: infinite), cons(constraint), objective(expr,
maximise). Used by bench/solve_overhead.py."""
import math
import random


def disc(b):
    x, y = b.var(-5, None), b.var(-5, None)
    b.cons(x * x + y * y <= 2)
    b.objective(-x - y)


def portfolio_data(n, seed):
    """A covariance of three factors plus 0.1 on the diagonal, and returns."""
    rnd = random.Random(seed)
    f = [[rnd.gauss(0, 1) for _ in range(3)] for _ in range(n)]
    sigma = [[sum(f[i][k] * f[j][k] for k in range(3)) / 3 + (0.1 if i == j else 0.0)
              for j in range(n)] for i in range(n)]
    return sigma, [rnd.uniform(0.05, 0.2) for _ in range(n)]


def robust_portfolio(b, n=50):
    sigma, mu = portfolio_data(n, 3)
    x = [b.var(0, 1) for _ in range(n)]
    t = b.var(0, None)
    b.cons(b.sum(x) == 1)
    b.cons(b.sum(sigma[i][j] * x[i] * x[j] for i in range(n) for j in range(n)) <= t * t)
    b.objective(b.sum(mu[i] * x[i] for i in range(n)) - 0.8 * t, maximise=True)


def facility(b, G=5, F=5):
    y = {(f, k): b.var(0, 1) for f in range(F) for k in range(2)}
    d = b.var(0, None)
    M = 2 * math.sqrt(2)
    for i in range(G + 1):
        for j in range(G + 1):
            z = [b.var(0, 1, "B") for _ in range(F)]
            b.cons(b.sum(z) == 1)
            for f in range(F):
                s, r1, r2 = b.var(0, None), b.var(None, None), b.var(None, None)
                b.cons(r1 == i / G - y[f, 0])
                b.cons(r2 == j / G - y[f, 1])
                b.cons(r1 * r1 + r2 * r2 <= s * s)
                b.cons(d >= s - M * (1 - z[f]))
    b.objective(d)


def haverly(b):
    A, B, C, px, py, cx, cy = (b.var(0, None) for _ in range(7))
    x, y, p = b.var(0, 100), b.var(0, 200), b.var(1, 3)
    b.cons(px + py == A + B)
    b.cons(x == px + cx)
    b.cons(y == py + cy)
    b.cons(C == cx + cy)
    b.cons(p * px + 2 * cx <= 2.5 * x)
    b.cons(p * py + 2 * cy <= 1.5 * y)
    b.cons(p * px + p * py == 3 * A + B)
    b.objective(9 * x + 15 * y - 6 * A - 16 * B - 10 * C, maximise=True)


def concave_box(b):
    x, y = b.var(-1, 2), b.var(-3, 1)
    b.objective(-x * x - y * y)


def cardinality_portfolio(b, n=10, card=3):
    sigma, mu = portfolio_data(n, 11)
    x = [b.var(0, 1) for _ in range(n)]
    z = [b.var(0, 1, "B") for _ in range(n)]
    b.cons(b.sum(x) == 1)
    b.cons(b.sum(z) <= card)
    for i in range(n):
        b.cons(x[i] <= z[i])
    b.objective(b.sum(sigma[i][j] * x[i] * x[j] for i in range(n) for j in range(n))
                - 0.5 * b.sum(mu[i] * x[i] for i in range(n)))


def small_miqcp(b):
    a, c = b.var(0, 5, "I"), b.var(0, 5, "I")
    w = b.var(0, 4)
    b.cons(a * a + c * c + w * w <= 20)
    b.cons(a + c <= 5)
    b.objective(3 * a + 2 * c + w, maximise=True)


def qcp10k(b, n=10000):
    """A convex QCP with 10k variables: a linear objective, 100 sparse
    covering rows and 5000 discs x_2i^2 + x_2i+1^2 <= 1."""
    rnd = random.Random(5)
    c = [rnd.uniform(-1, 1) for _ in range(n)]
    x = [b.var(-2, 2) for _ in range(n)]
    for _ in range(100):
        b.cons(b.sum(x[i] for i in rnd.sample(range(n), 50)) >= 5)
    for i in range(0, n, 2):
        b.cons(x[i] * x[i] + x[i + 1] * x[i + 1] <= 1)
    b.objective(b.sum(c[i] * x[i] for i in range(n)))


def dense_miqp_data(n, seed=7):
    """A convex dense quadratic (B B' / 10 + I: every pair of columns has a
    product) and linear costs, as lists."""
    import numpy as np
    rng = np.random.default_rng(seed)
    B = rng.normal(size=(n, n // 3))
    Q = B @ B.T / 10 + np.eye(n)
    return Q.tolist(), (rng.normal(size=n) * 20).tolist()


def dense_miqp(b, n=300, seed=7, maximise=False, constant=0.0):
    """n integer columns in [-10, 10] under a dense convex quadratic
    objective (n (n + 1) / 2 products) with linear costs and a constant,
    two linear rows; maximised as the negated objective."""
    Q, c = dense_miqp_data(n, seed)
    x = [b.var(-10, 10, "I") for _ in range(n)]
    b.cons(b.sum(x[j] for j in range(0, n, 2)) <= 3)
    b.cons(b.sum(x[j] for j in range(1, n, 2)) >= -4)
    sign = -1.0 if maximise else 1.0
    quad = b.sum(sign * (Q[i][j] if i == j else 2 * Q[i][j]) * x[i] * x[j] for i in range(n) for j in range(i, n))
    b.objective(quad + b.sum(sign * c[j] * x[j] for j in range(n)) + constant, maximise=maximise)


# name, builder, NonConvex 2
MODELS = [
    ("disc", disc, False),
    ("robust_portf", robust_portfolio, False),
    ("facility5x5", facility, False),
    ("haverly", haverly, True),
    ("concave_box", concave_box, True),
    ("card_portf", cardinality_portfolio, False),
    ("small_miqcp", small_miqcp, False),
    ("qcp10k", qcp10k, False),
]
