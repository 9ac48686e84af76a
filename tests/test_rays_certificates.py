"""UnbdRay, FarkasDual and FarkasProof only where they meet their
definitions, on seeded models at the edge (ray_certificate_models): the
answer known in closed form, and every ray and certificate given checked
in exact arithmetic on the model's own data. With the conic engine and on
the Ipopt path (qoco hidden; SCIP's branch-and-bound after Ipopt)."""
import math
from fractions import Fraction

import pytest

import near_infeasible_models
import razidezu as rz
from model_helpers import farkas_proof
from razidezu import QLX
from ray_certificate_models import (Spec, _strip_ends, build, farkas_problems, infeasible_by_closed_form,
                                    infeasible_case, ray_problems, strip_case, unbounded_case)

ENGINE = [None, "Ipopt"]
SEEDS = range(24)
# Seed 25: the cone with one bounding column bounded, which Ipopt ran out
# to x of 1e15 and called optimal (the far column's RC 1e-9 of the wrong
# sign); taken for an optimum before a wrong-signed multiplier counted in
# the duality gap.
UNBOUNDED_SEEDS = [*SEEDS, 25]
# Seed 305: a line that misses an ellipsoid by 1.5e-4 of its side, whose
# FarkasProof came out 1.2e-6 of itself above y'b - max (y'A)x over the
# ellipsoid: the conic certificate's rounding on the free columns was
# dropped, not taken over the ellipsoid's range.
# Seed 471: a line that misses an ellipsoid by 3.5e-6 of its side, within
# the tolerance: phase 1's certificate held but SCIP, handed the model,
# ended at its node cap on the free columns (NUMERIC); the certificate,
# checked on the data, now makes it INFEASIBLE. Both must end INFEASIBLE.
MENDED_SEEDS = [305, 471]
INFEASIBLE_SEEDS = [*SEEDS, *MENDED_SEEDS]
# Seed 541: a line that misses an ellipsoid by 1.1e-6 of its side. On the
# Ipopt path Ipopt ended locally infeasible at a point within the
# tolerance, so phase 1 never ran and SCIP got no certificate (NUMERIC at
# its node cap). With the conic engine SCIP finds a point within the
# tolerance (SUBOPTIMAL).
IPOPT_MENDED_SEEDS = [541]


def _attr_or_error(m, name, elems):
    try:
        return m.getAttr(name, elems), None
    except rz.QuelixError as e:
        return None, str(e)


# What a run may end with short of a verdict: no proof either way.
NO_VERDICT = (QLX.NUMERIC, QLX.SUBOPTIMAL, QLX.INF_OR_UNBD)


@pytest.mark.parametrize("run_on", ENGINE, indirect=True, ids=["default", "no-qoco"])
def test_unbounded_models_get_rays_only_where_one_exists(env, run_on):
    """No wrong verdict; UNBOUNDED with a ray only where one exists, and it
    meets its definition; where none exists, UnbdRay refused saying so."""
    refused = 0
    for seed in UNBOUNDED_SEEDS:
        spec = unbounded_case(seed)
        m = build(env, spec)
        m.optimize()
        where = f"seed {seed} ({spec.kind})"
        if spec.kind == "bounded":
            assert m.Status == QLX.OPTIMAL, where
            assert m.ObjVal == pytest.approx(spec.optimum, rel=1e-5), where
            continue
        if spec.kind == "ray":
            assert m.Status == QLX.UNBOUNDED, where
        else:
            assert m.Status == QLX.UNBOUNDED or m.Status in NO_VERDICT, where
        if m.Status != QLX.UNBOUNDED:
            continue
        ray, error = _attr_or_error(m, "UnbdRay", m.getVars())
        if spec.kind == "ray":
            assert ray is not None, f"{where}: {error}"
            assert ray_problems(spec, ray) == [], where
        else:
            assert ray is None, f"{where}: a ray where none exists: {ray}"
            assert "no direction" in error and "along curves" in error, where
            refused += 1
    assert refused > 0


@pytest.mark.parametrize("run_on", ENGINE, indirect=True, ids=["default", "no-qoco"])
def test_infeasible_qcqps_near_the_boundary_get_their_certificate(env, run_on):
    """No wrong verdict; every INFEASIBLE with FarkasDual and FarkasProof
    that meet their definition."""
    proven = 0
    for seed in INFEASIBLE_SEEDS:
        spec = infeasible_case(seed)
        infeasible = infeasible_by_closed_form(spec)
        assert infeasible == (spec.kind == "infeasible")
        m = build(env, spec)
        m.optimize()
        where = f"seed {seed} ({spec.kind})"
        if not infeasible:
            assert m.Status == QLX.OPTIMAL, where
            continue
        assert m.Status == QLX.INFEASIBLE or (m.Status in NO_VERDICT and seed not in MENDED_SEEDS), where
        if m.Status != QLX.INFEASIBLE:
            continue
        y, error = _attr_or_error(m, "FarkasDual", m.getConstrs())
        assert error is None, f"{where}: {error}"
        assert farkas_problems(spec, y, m.FarkasProof) == [], where
        proven += 1
    assert proven > 0


@pytest.mark.parametrize("run_on", ["Ipopt"], indirect=True, ids=["no-qoco"])
@pytest.mark.parametrize("seed", IPOPT_MENDED_SEEDS)
def test_phase_one_certificate_where_ipopt_ends_within_the_tolerance(env, run_on, seed):
    spec = infeasible_case(seed)
    m = build(env, spec)
    m.optimize()
    assert m.Status == QLX.INFEASIBLE
    y = m.getAttr("FarkasDual", m.getConstrs())
    assert farkas_problems(spec, y, m.FarkasProof) == []


# Strip seed 1 on the Ipopt path: SCIP's answer lies at x1, x2 near 1e8,
# where the row's terms (1e16) cancel: their plain sum hid a miss of 3.6e-3
# of the side, and their size let it pass as OPTIMAL. Its own test below,
# with seed 238: a miss of 5.5e-6 of the side, SCIP's answer at 4e7
# breaking the strip by 9.5e-6 of its side, also passed as OPTIMAL.
STRIP_FAR_ANSWER = 1
STRIP_FAR_SEEDS = [STRIP_FAR_ANSWER, 238]


# Strip seed 193 on the Ipopt path (a miss of 3.5e-5 of the side): SCIP,
# handed phase 1's certificate, ends without a point, and the certificate
# was refused on the strip's free columns (NUMERIC); it holds, and makes
# the run INFEASIBLE.
STRIP_MENDED_SEEDS = [193]


@pytest.mark.parametrize("run_on, far, mended", [(None, (), ()), ("Ipopt", (STRIP_FAR_ANSWER,), STRIP_MENDED_SEEDS)],
                         indirect=["run_on"], ids=["default", "no-qoco"])
def test_semidefinite_row_certificates_meet_their_definition(env, run_on, far, mended):
    """A line that misses or meets a strip (x1 - x2 - c)^2 <= r of free
    columns: no ellipsoid bounds x1 or x2, but the strip bounds x1 - x2, so
    what a certificate leaves along (1, -1) on them is taken over the strip.
    No wrong verdict; every INFEASIBLE with FarkasDual/FarkasProof that meet
    their definition (the maximum over the strip in closed form)."""
    proven = 0
    for seed in [*range(16), *mended]:
        if seed in far:
            continue
        spec = strip_case(seed)
        infeasible = infeasible_by_closed_form(spec)
        assert infeasible == (spec.kind == "infeasible")
        m = build(env, spec)
        m.optimize()
        where = f"strip seed {seed} ({spec.kind})"
        if not infeasible:
            assert m.Status == QLX.OPTIMAL, where
            continue
        assert m.Status == QLX.INFEASIBLE or (m.Status in NO_VERDICT and seed not in mended), where
        if m.Status != QLX.INFEASIBLE:
            continue
        y, error = _attr_or_error(m, "FarkasDual", m.getConstrs())
        assert error is None, f"{where}: {error}"
        assert farkas_problems(spec, y, m.FarkasProof) == [], where
        proven += 1
    assert proven >= 10


def _strip_and_sum_row():
    """Strip seed 2 (a line k (x1 - x2) that misses the strip) with the row
    x1 + x2 <= 100 added: a multiplier on it puts y'A along (1, 1), which
    the strip does not bound. Returns the spec, y on the line alone, and
    y'b - max (y'A)x over the strip for that y, exactly."""
    spec = strip_case(2)
    assert infeasible_by_closed_form(spec)
    spec.rows.append(({0: 1.0, 1: 1.0}, "<", 100.0))
    coefs, _, rhs = spec.rows[0]
    y0 = math.copysign(1.0, coefs[0])
    _, hi = _strip_ends(spec.qrows[0])
    return spec, [y0, 0.0, 0.0], Fraction(y0) * Fraction(rhs) - abs(Fraction(coefs[0])) * hi


# (what is added to the line's multiplier: on the sum row, relative to the
# line's coefficient; the row's inequality given as y'A on the strip with a
# side below its maximum, or none; whether a proof stands)
STRIP_CERTIFICATES = [
    (0.0, False, True),    # y'A = (k, -k): its maximum over the strip
    (0.0, True, True),     # the cut's own maximum, not its side
    (1e-15, False, True),  # along (1, 1) within rounding of the terms
    (1e-6, False, False),  # along (1, 1) beyond rounding: unbounded there
    (1e-6, True, False),
]


@pytest.mark.parametrize("along, with_cut, holds", STRIP_CERTIFICATES)
def test_farkas_proof_over_a_strip(env, along, with_cut, holds):
    """FarkasProof of given multipliers on a strip's free columns: what
    y'A leaves in the range of the strip's form is taken at its maximum
    over the strip (never the side of an inequality given for the row),
    and a part along its null space beyond rounding proves nothing."""
    spec, y, exact = _strip_and_sum_row()
    k = abs(spec.rows[0][0][0])
    y[2] = -along * k
    m = build(env, spec)
    cuts = None
    if with_cut:
        g = [y[0] * spec.rows[0][0][0], y[0] * spec.rows[0][0][1], 0.0, 0.0]
        lo = _strip_ends(spec.qrows[0])[0]
        cuts = [(g, float(abs(Fraction(g[0])) * lo) - 1.0)]
    proof = farkas_proof(m, y, cuts)
    if not holds:
        assert proof == -math.inf
        return
    exact += Fraction(y[2]) * 100
    assert 0 < proof <= float(exact) * (1 + 1e-12)
    assert proof == pytest.approx(float(exact), rel=1e-9)


@pytest.mark.parametrize("sense", ["<", ">"])
def test_farkas_proof_over_a_cylinder(env, sense):
    """x'F'Fx + a'x <= b with F 5 x 12 (written as >= with the signs turned)
    and a = F'alpha: y'A = F'z from a row y'A x >= 1e3 has its maximum
    -z'alpha/2 + sqrt(b + |alpha|^2/4) |z|; with a part along F's null space
    of 1e-6 of it, none."""
    import numpy as np

    rng = np.random.default_rng(5)
    F, alpha, z = rng.normal(size=(5, 12)), rng.normal(size=5), rng.normal(size=5)
    null = np.linalg.svd(F)[2][-1]
    turn = 1 if sense == "<" else -1
    P, a, b = F.T @ F, F.T @ alpha, 2.0
    q = dict(q=[(i, j, turn * float(P[i, j])) for i in range(12) for j in range(12)],
             lin={j: turn * float(a[j]) for j in range(12)}, sense=sense, rhs=turn * b, cone=False)
    top = -z @ alpha / 2 + math.sqrt(b + alpha @ alpha / 4) * np.linalg.norm(z)
    for g, holds in [(F.T @ z, True), (F.T @ z + 1e-6 * np.linalg.norm(F.T @ z) * null, False)]:
        spec = Spec("infeasible", [-math.inf] * 12, [math.inf] * 12, [0.0] * 12,
                    rows=[({j: float(g[j]) for j in range(12)}, ">", 1e3)], qrows=[q])
        proof = farkas_proof(build(env, spec), [1.0])
        if holds:
            assert proof == pytest.approx(1e3 - top, rel=1e-9)
        else:
            assert proof == -math.inf


def test_farkas_proof_over_a_paraboloid(env):
    """(x1 - x2)^2 <= x1 + x2 + 1 bounds x1 + x2 on one side only and
    x1 - x2 on none: a paraboloid is no strip. y'A along (1, -1) proves
    nothing; along -(1, 1) only with the row's inequality -(x1 + x2) <= 1."""
    q = dict(q=[(0, 0, 1.0), (0, 1, -2.0), (1, 1, 1.0)], lin={0: -1.0, 1: -1.0}, sense="<", rhs=1.0, cone=False)
    spec = Spec("infeasible", [-math.inf] * 2, [math.inf] * 2, [0.0, 0.0],
                rows=[({0: 1.0, 1: -1.0}, ">", 1000.0), ({0: 1.0, 1: 1.0}, "<", -5.0)], qrows=[q])
    m = build(env, spec)
    assert farkas_proof(m, [1.0, 0.0]) == -math.inf
    assert farkas_proof(m, [0.0, -1.0]) == -math.inf
    assert farkas_proof(m, [0.0, -1.0], [([-1.0, -1.0], 1.0)]) == pytest.approx(4.0)


@pytest.mark.parametrize("seed", STRIP_FAR_SEEDS)
@pytest.mark.parametrize("run_on", ["Ipopt"], indirect=True, ids=["no-qoco"])
def test_a_far_answer_does_not_hide_a_miss_of_a_strip(env, run_on, seed):
    """SCIP's answer far out misses the strip: the run ends short of a
    verdict, or INFEASIBLE with a certificate that holds."""
    spec = strip_case(seed)
    assert infeasible_by_closed_form(spec)
    m = build(env, spec)
    m.optimize()
    assert m.Status == QLX.INFEASIBLE or m.Status in NO_VERDICT
    if m.Status == QLX.INFEASIBLE:
        y, error = _attr_or_error(m, "FarkasDual", m.getConstrs())
        assert error is not None or farkas_problems(spec, y, m.FarkasProof) == []


@pytest.mark.parametrize("run_on", ENGINE, indirect=True, ids=["default", "no-qoco"])
def test_the_issue_models(env, run_on):
    """max x1 with x1^2 <= x2 x3, x2 in [0, 1], x3 >= 0, and min -x with
    x^2 <= y: UNBOUNDED without any improving ray, UnbdRay refused with
    the reason; a line that misses a disk, with three free columns and a
    bounded one: INFEASIBLE with its certificate."""
    m = rz.Model(env=env)
    x1, x2, x3 = m.addVar(lb=-QLX.INFINITY), m.addVar(ub=1), m.addVar()
    m.addConstr(x1 * x1 <= x2 * x3)
    m.setObjective(x1, QLX.MAXIMIZE)
    m.Params.InfUnbdInfo = 1
    m.optimize()
    assert m.Status == QLX.UNBOUNDED
    with pytest.raises(rz.QuelixError, match="no direction .* along curves"):
        m.getAttr("UnbdRay", m.getVars())

    m = rz.Model(env=env)
    x, y = m.addVar(lb=-QLX.INFINITY), m.addVar(lb=-QLX.INFINITY)
    m.addConstr(x * x <= y)
    m.setObjective(-x)
    m.Params.InfUnbdInfo = 1
    m.optimize()
    assert m.Status == QLX.UNBOUNDED
    with pytest.raises(rz.QuelixError, match="no direction"):
        m.getAttr("UnbdRay", m.getVars())

    m = rz.Model(env=env)
    x, y, z = (m.addVar(lb=-QLX.INFINITY) for _ in range(3))
    w = m.addVar(ub=1)
    m.addConstr(x * x + y * y <= 1)
    line = m.addConstr(x + y == 2)
    m.addConstr(z + w == 0.5)
    m.Params.InfUnbdInfo = 1
    m.optimize()
    assert m.Status == QLX.INFEASIBLE
    # (x + y)^2 <= 2 (x^2 + y^2) <= 2 misses 4: y'b - max (y'A)x > 0.
    assert line.FarkasDual != 0 and m.FarkasProof > 0
    assert line.FarkasDual * 2 - abs(line.FarkasDual) * 2 ** 0.5 >= m.FarkasProof * (1 - 1e-9)


# Rows that miss the ellipsoid by 5e-6 to 1e-5 of phase 1's measure, below
# ten times the feasibility tolerance: on the Ipopt path (and after the
# conic engine's numerical trouble on 668 and 708) they went to SCIP's
# search, which ended at its node cap on their free columns (NUMERIC).
# Seeds 0 and 1 miss by far more.
@pytest.mark.parametrize("run_on", ENGINE, indirect=True, ids=["default", "no-qoco"])
@pytest.mark.parametrize("seed", [0, 1, 3, 509, 668, 699, 708, 745])
def test_rows_that_miss_an_ellipsoid_by_a_hair(env, run_on, seed):
    m, data = near_infeasible_models.build(rz, env, seed)
    m.optimize()
    assert m.Status == QLX.INFEASIBLE, f"seed {seed}: status {m.Status}"
    y = m.getAttr("FarkasDual", m.getConstrs())
    assert near_infeasible_models.certificate_problems(data, y, m.FarkasProof) == []
