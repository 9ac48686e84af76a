"""Convex QPs as a QP user expects: problems of the Maros-Meszaros set at
their published optima (those HiGHS's QP solver refuses as non-convex go on
to the next engine), convexity decided at the scale of the matrix, the
limits kept across that hand-over, and seeded random convex QPs against
clarabel."""
import pathlib
import re

import numpy as np
import pytest
import scipy.sparse as sp
from scipy.sparse.linalg import spsolve

import razidezu as rz
from razidezu import QLX, QuelixError
from model_helpers import SANITIZED, engine_ran, held_clock, pin_pace

clarabel = pytest.importorskip("clarabel")

QP_DATA = pathlib.Path(__file__).parent / "data" / "qp"


def published():
    """{NAME: optimum} from the set's own table."""
    table = {}
    for line in (QP_DATA / "00README.QP").read_text().splitlines():
        parts = line.split()
        if len(parts) == 7 and parts[1].isdigit() and re.fullmatch(r"[-+0-9.e]+", parts[6]):
            table[parts[0].upper()] = float(parts[6])
    return table


def optimize_held(m):
    """m solved under the TimeLimit it has, which chooses its path, with the
    library's clock held still (held_clock), the log on: the limit picks
    the path on any machine, and no machine is slow enough to spend it
    before the run's end."""
    m.Params.OutputFlag = 1
    m.Params.LogToConsole = 0
    with held_clock():
        m.optimize()


def solve_file(env, name, tmp_path, **params):
    """The model of a file solved with `params`, and the run's log."""
    path = QP_DATA / (name + ".QPS.gz")
    m = rz.read(str(path if path.exists() else QP_DATA / (name + ".QPS")), env=env)
    log = tmp_path / ("run%d.log" % len(list(tmp_path.glob("run*.log"))))
    m.Params.LogFile = str(log)
    m.Params.OutputFlag = 1
    m.Params.LogToConsole = 0
    for k, v in params.items():
        m.setParam(k, v)
    m.optimize()
    return m, log.read_text()


INF = QLX.INFINITY
HANDED_ON = "HiGHS's QP solver called the model non-convex, which it is not; solving with %s"


@pytest.mark.parametrize("name, handed_on", [
    ("QE226", True),      # refused by HiGHS's own convexity test
    ("LASER", True),      # the same
    ("VALUES", False),    # eigenvalues near -6e-6 of a matrix of norm 39: round-off
    ("QSCTAP1", False),   # numerical trouble at tolerances looser than HiGHS's own
    ("QPCBLEND", False),
    ("QSHARE2B", False),
    ("HS118", False),     # ranged rows
    ("HS21", False),
])
@pytest.mark.parametrize("hide_conic", [False, True])
def test_maros_meszaros_problems_solve_to_their_published_optima(env, tmp_path, run_on, name, handed_on,
                                                                 hide_conic):
    """Each goes to the conic engine where qoco loads; without it to HiGHS,
    which hands the ones it refuses on to Ipopt."""
    if hide_conic:
        run_on.hide("qoco")
    else:
        pytest.importorskip("qoco")
    m, log = solve_file(env, name, tmp_path)
    with m:
        assert m.Status == QLX.OPTIMAL
        want = published()[name]
        assert m.ObjVal == pytest.approx(want, rel=1e-6)
        assert m.ConstrVio <= m.Params.FeasibilityTol and m.BoundVio <= m.Params.FeasibilityTol
        if not hide_conic:
            assert "Solving with QOCO: the model has a convex continuous quadratic objective" in log
        else:
            assert (HANDED_ON % "Ipopt" in log) == handed_on
            assert (m.BarIterCount > 0) == handed_on  # the interior point's iterations


# Where the set's table is off: LISWET8's entry is ten times its optimum (a
# point meeting every row to 1e-14 with duals of their signs and a duality
# gap of 1e-11 relative); HUES-MOD's and HUESTIS's are 6.5e-6 above theirs.
CORRECTED = {"LISWET8": 7.144700590e+02, "HUES-MOD": 3.482446387e+07, "HUESTIS": 3.482446387e+11}

RUN, HEAVY = "run", "heavy"

# The quick instances of the set kept here (ORIGIN.md), each with the paths
# it runs on: with qoco (the conic engine first) and with qoco hidden (HiGHS,
# then Ipopt where HiGHS refuses); None where that path is slow or ends short
# of the optimum (its status given), HEAVY where the run is too long for the
# sanitizer build.
FAST_INSTANCES = [
    # file        with qoco  qoco hidden
    ("AUG3D",    RUN,   RUN),
    ("AUG3DC",   RUN,   HEAVY),
    ("AUG3DCQP", RUN,   HEAVY),
    ("AUG3DQP",  RUN,   HEAVY),
    ("CONT-050", RUN,   None),  # qoco hidden: slow
    ("CONT-101", HEAVY, None),  # qoco hidden: TIME_LIMIT
    ("CVXQP1_M", RUN,   RUN),
    ("CVXQP1_S", RUN,   RUN),
    ("CVXQP2_M", RUN,   RUN),
    ("CVXQP2_S", RUN,   RUN),
    ("CVXQP3_M", HEAVY, RUN),
    ("CVXQP3_S", RUN,   RUN),
    ("DPKLO1",   RUN,   RUN),
    ("DTOC3",    RUN,   None),  # qoco hidden: slow
    ("DUAL1",    RUN,   RUN),
    ("DUAL2",    RUN,   RUN),
    ("DUAL3",    RUN,   RUN),
    ("DUAL4",    RUN,   RUN),
    ("DUALC1",   RUN,   RUN),
    ("DUALC2",   RUN,   RUN),
    ("DUALC5",   RUN,   RUN),
    ("DUALC8",   RUN,   RUN),
    ("GENHS28",  RUN,   RUN),
    ("GOULDQP2", RUN,   RUN),
    ("GOULDQP3", RUN,   RUN),
    ("HS268",    RUN,   RUN),
    ("HS35",     RUN,   RUN),
    ("HS35MOD",  RUN,   RUN),
    ("HS51",     RUN,   RUN),
    ("HS52",     RUN,   RUN),
    ("HS53",     RUN,   RUN),
    ("HS76",     RUN,   RUN),
    ("HUES-MOD", RUN,   None),  # qoco hidden: slow
    ("HUESTIS",  RUN,   None),  # qoco hidden: slow
    ("KSIP",     RUN,   RUN),
    ("LISWET1",  RUN,   HEAVY),
    ("LISWET7",  RUN,   HEAVY),
    ("LISWET8",  HEAVY, None),  # qoco hidden: SUBOPTIMAL
    ("LOTSCHD",  RUN,   RUN),
    ("MOSARQP1", RUN,   HEAVY),
    ("MOSARQP2", RUN,   RUN),
    ("POWELL20", RUN,   HEAVY),
    ("PRIMAL1",  RUN,   RUN),
    ("PRIMAL2",  RUN,   RUN),
    ("PRIMAL3",  RUN,   RUN),
    ("PRIMAL4",  RUN,   HEAVY),
    ("PRIMALC1", RUN,   RUN),
    ("PRIMALC2", RUN,   RUN),
    ("PRIMALC5", RUN,   RUN),
    ("PRIMALC8", RUN,   RUN),
    ("Q25FV47",  HEAVY, None),  # qoco hidden: TIME_LIMIT
    ("QADLITTL", RUN,   RUN),
    ("QAFIRO",   RUN,   RUN),
    ("QBANDM",   RUN,   RUN),
    ("QBEACONF", RUN,   RUN),
    ("QBORE3D",  RUN,   RUN),
    ("QBRANDY",  RUN,   RUN),
    ("QCAPRI",   RUN,   HEAVY),
    ("QETAMACR", RUN,   RUN),
    ("QFFFFF80", RUN,   None),  # qoco hidden: slow
    ("QFORPLAN", RUN,   HEAVY),
    ("QGFRDXPN", RUN,   RUN),
    ("QGROW15",  RUN,   HEAVY),
    ("QGROW22",  RUN,   None),  # qoco hidden: TIME_LIMIT
    ("QGROW7",   RUN,   HEAVY),
    ("QISRAEL",  RUN,   RUN),
    ("QPCBOEI1", RUN,   RUN),
    ("QPCBOEI2", RUN,   RUN),
    ("QPCSTAIR", RUN,   HEAVY),
    ("QPTEST",   RUN,   RUN),
    ("QRECIPE",  RUN,   RUN),
    ("QSC205",   RUN,   RUN),
    ("QSCAGR25", RUN,   RUN),
    ("QSCAGR7",  RUN,   RUN),
    ("QSCFXM1",  RUN,   RUN),
    ("QSCFXM2",  RUN,   RUN),
    ("QSCFXM3",  RUN,   HEAVY),
    ("QSCORPIO", RUN,   RUN),
    ("QSCRS8",   RUN,   RUN),
    ("QSCSD1",   RUN,   RUN),
    ("QSCSD6",   RUN,   RUN),
    ("QSCSD8",   RUN,   HEAVY),
    ("QSCTAP2",  RUN,   HEAVY),
    ("QSCTAP3",  RUN,   HEAVY),
    ("QSEBA",    RUN,   RUN),
    ("QSHARE1B", RUN,   HEAVY),
    ("QSHELL",   HEAVY, HEAVY),
    ("QSHIP04L", RUN,   RUN),
    ("QSHIP04S", RUN,   RUN),
    ("QSHIP08L", HEAVY, HEAVY),
    ("QSHIP08S", RUN,   RUN),
    ("QSHIP12L", HEAVY, HEAVY),
    ("QSHIP12S", RUN,   HEAVY),
    ("QSIERRA",  HEAVY, None),  # qoco hidden: slow
    ("QSTAIR",   RUN,   RUN),
    ("QSTANDAT", RUN,   RUN),
    ("S268",     RUN,   RUN),
    ("STADAT1",  RUN,   None),  # qoco hidden: slow
    ("STADAT2",  RUN,   None),  # qoco hidden: slow
    ("STCQP1",   HEAVY, None),  # qoco hidden: TIME_LIMIT
    ("STCQP2",   HEAVY, None),  # qoco hidden: slow
    ("TAME",     RUN,   RUN),
    ("YAO",      RUN,   RUN),
    ("ZECEVIC2", RUN,   RUN),
]


def fast_instance_cases():
    for name, with_qoco, hidden in FAST_INSTANCES:
        for hide_conic, how in ((False, with_qoco), (True, hidden)):
            if how is None:
                continue
            marks = [pytest.mark.skipif(SANITIZED, reason="too long under the sanitizers")] if how == HEAVY else []
            yield pytest.param(name, hide_conic, marks=marks,
                               id="%s-%s" % (name, "hidden" if hide_conic else "qoco"))


@pytest.mark.parametrize("name, hide_conic", list(fast_instance_cases()))
def test_fast_instances_of_the_set_are_optimal_at_their_optima(env, run_on, name, hide_conic):
    """OPTIMAL at the table's optimum (to 1e-6 relative, absolute below a
    magnitude of 1, as bench/maros_meszaros.py compares) with every row and bound
    within FeasibilityTol, on each path the instance is quick on."""
    if hide_conic:
        run_on.hide("qoco")
    else:
        pytest.importorskip("qoco")
    m = rz.read(str(QP_DATA / (name + ".QPS.gz")), env=env)
    with m:
        # A time limit as a user sets one, which chooses the path: it sends
        # a null space too large for HiGHS's QP solver to Ipopt (AUG3D and
        # others with qoco hidden, which take a minute on HiGHS without
        # it). The same limit on every machine, so the same path: a larger
        # one lets HiGHS start larger null spaces (MOSARQP1 takes 1.6 s at
        # 60, 21 s at 300). The clock is held, so that no machine spends it.
        m.Params.TimeLimit = 60
        optimize_held(m)
        key = name.replace("_", "")
        want = CORRECTED.get(key, published().get(key))
        assert m.Status == QLX.OPTIMAL
        assert m.ObjVal == pytest.approx(want, rel=1e-6, abs=1e-6)
        assert m.ConstrVio <= m.Params.FeasibilityTol and m.BoundVio <= m.Params.FeasibilityTol


def test_rows_with_coefficients_of_far_larger_size_are_met(env, tmp_path):
    """QPILOTNO's equalities hold coefficients from 1 to 5.9e6: the conic
    solver's first optimum broke a bound by 2.7e-6 (a column of the largest
    coefficient, exact only to the solver's tolerance relative to them) and
    was left SUBOPTIMAL without a point. Solved again with the solver's
    equilibration, it is OPTIMAL at the published value, every row and bound
    within FeasibilityTol. The first try's small regularisation of the
    equality block ends in numerical trouble here (about 100 iterations):
    the answer is the conic engine's all the same (it went on to Ipopt
    before the retry at the solver's default), and the retry is the
    equilibrated solve straight away (about 40 iterations), not after an
    unequilibrated one and its finer retrace, which broke the rows (322 in
    all)."""
    pytest.importorskip("qoco")
    m, log = solve_file(env, "QPILOTNO", tmp_path)
    with m:
        assert m.Status == QLX.OPTIMAL
        assert engine_ran(m) == "QOCO"
        assert m.ObjVal == pytest.approx(published()["QPILOTNO"], rel=1e-6)
        assert max(m.ConstrVio, m.BoundVio) <= m.Params.FeasibilityTol
    # Which tries the run makes, and how many iterations they take, follows
    # the rounding of this build and machine (the release build's first try
    # stalls and the equilibrated retry shows the optimum, about 140
    # iterations in all; the sanitizer build's takes another path, 681):
    # bench/maros_meszaros.py counts them. On every path a WorkLimit of 120
    # barrier iterations ends the run within it, with the stop's status
    # (also where it ends a retry after an optimum that broke rows).
    m, log = solve_file(env, "QPILOTNO", tmp_path, WorkLimit=1.2e-3)
    with m:
        assert m.Status == QLX.WORK_LIMIT
        assert m.BarIterCount <= 120


def test_limits_and_stops_cover_the_hand_over(env, tmp_path, run_on):
    """WorkLimit stops HiGHS's QP solver before its refusal (as its
    iteration limit); terminate() from a BARRIER callback stops Ipopt after
    the hand-over (the conic engine, which would take the model where qoco
    loads, is hidden here: this is HiGHS's hand-over); TimeLimit 0 stops
    before any work. HiGHS gives no counts with its refusal: a full run's
    Work is Ipopt's."""
    run_on.hide("qoco")
    handed_on = HANDED_ON % "Ipopt"
    full, _ = solve_file(env, "QE226", tmp_path)
    with full:
        assert full.Work == pytest.approx((full.IterCount + 10 * full.BarIterCount) / 1e6)
        bar = full.BarIterCount
    m, log = solve_file(env, "QE226", tmp_path, WorkLimit=1e-4)
    with m:
        assert handed_on not in log
        assert m.Status == QLX.WORK_LIMIT and 1e-4 <= m.Work < 2e-4 and m.BarIterCount == 0

    def stop(model, where):
        if where == QLX.Callback.BARRIER:
            model.terminate()
    m = rz.read(str(QP_DATA / "QE226.QPS.gz"), env=env)
    with m:
        m.Params.LogFile = str(tmp_path / "stop.log")
        m.Params.OutputFlag = 1
        m.Params.LogToConsole = 0
        m.optimize(stop)
        assert handed_on in (tmp_path / "stop.log").read_text()
        assert m.Status == QLX.INTERRUPTED and 0 < m.BarIterCount < bar
    m, _ = solve_file(env, "QE226", tmp_path, TimeLimit=0)
    with m:
        assert m.Status == QLX.TIME_LIMIT and m.SolCount == 0


def dense_mean_variance(m, n=60, seed=60):
    rng = np.random.default_rng(seed)
    R = rng.normal(0.0, 0.02, (2 * n, n)) + rng.normal(0.0, 0.01, (2 * n, 1))
    x = m.addMVar(n)
    m.addConstr(x.sum() == 1)
    m.setObjective(x @ np.cov(R, rowvar=False) @ x - rng.uniform(0.0, 0.1, n) @ x)


def feasibility_heavy(m, n=300, k=150, seed=4):
    """A QP whose rows' first vertex takes about 200 simplex iterations (the
    QP solver's feasibility phase), its optimum about 1000 in all."""
    rng = np.random.default_rng(seed)
    x = m.addMVar(n, lb=0, ub=10)
    A = rng.uniform(0, 1, (k, n)) * (rng.uniform(size=(k, n)) < 0.1)
    m.addConstr(A @ x >= A.sum(axis=1) * 2.5)
    m.addConstr(rng.uniform(0, 1, (k, n)) * (rng.uniform(size=(k, n)) < 0.1) @ x <= 4.0 * n / 10)
    m.setObjective((x - 1) @ (x - 1))


@pytest.mark.parametrize("make, hide_conic, param, value, status, path", [
    # the conic engine first, where qoco loads
    ("QE226", False, "TimeLimit", 0, QLX.TIME_LIMIT, "QOCO"),
    ("dense", False, "TimeLimit", 0, QLX.TIME_LIMIT, "QOCO"),
    # without the conic engine: HiGHS, then Ipopt
    ("dense", True, "WorkLimit", 1e-4, QLX.WORK_LIMIT, "HiGHS"),
    ("QSCTAP1", True, "TimeLimit", 0, QLX.TIME_LIMIT, "HiGHS"),
    ("QSCTAP1", True, "WorkLimit", 1e-4, QLX.WORK_LIMIT, "HiGHS"),
    # the feasibility phase's iterations are counted and stopped too
    ("feasibility", True, "WorkLimit", 1e-5, QLX.WORK_LIMIT, "HiGHS"),
])
def test_limits_on_each_path_of_a_qp(env, tmp_path, run_on, make, hide_conic, param, value, status, path):
    if hide_conic:
        run_on.hide("qoco")
    else:
        pytest.importorskip("qoco")
    if make in ("dense", "feasibility"):
        m = rz.Model(env=env)
        (dense_mean_variance if make == "dense" else feasibility_heavy)(m)
    else:
        m = rz.read(str(QP_DATA / (make + ".QPS.gz")), env=env)
    with m:
        m.Params.LogFile = str(tmp_path / "run.log")
        m.Params.OutputFlag = 1
        m.Params.LogToConsole = 0
        m.setParam(param, value)
        m.optimize()
        assert m.Status == status
        assert engine_ran(m) == path
        if param == "WorkLimit":
            assert value <= m.Work < 2 * value


def test_a_null_space_too_large_for_the_time_limit_goes_to_ipopt(env, tmp_path, run_on):
    """2500 free columns beyond 500 equality rows: HiGHS's QP solver would
    first factorise a dense 2500 x 2500 reduced Hessian, which takes tens of
    seconds and never looks at the clock (AUG3D of the Maros-Meszaros set,
    null space 2873: 82 s with TimeLimit 1). With a time limit the model
    goes to Ipopt instead, which solves it in well under a second; without
    one HiGHS keeps it (not run here). The choice is made at the start,
    from the limit and the null space alone: the log says it on any
    machine, and with the clock held none reaches the limit first."""
    run_on.hide("qoco")
    rng = np.random.default_rng(7)
    n, k = 3000, 500
    A = (sp.random(k, n, density=3.0 / n, random_state=rng) + sp.eye(k, n)).tocsr()
    b, c = rng.normal(size=k), rng.normal(size=n)
    K = sp.bmat([[2 * sp.eye(n), A.T], [A, None]]).tocsc()
    x_opt = spsolve(K, np.concatenate([-c, b]))[:n]
    with rz.Model(env=env) as m:
        x = m.addMVar(n, lb=-QLX.INFINITY)
        m.addConstr(A @ x == b)
        m.setObjective(x @ x + c @ x)
        m.Params.TimeLimit = 20
        m.Params.LogFile = str(tmp_path / "run.log")
        optimize_held(m)
        assert ("HiGHS's QP solver would start with a null space of 2500 columns, which it cannot factorise "
                "within the time limit; solving with Ipopt") in (tmp_path / "run.log").read_text()
        assert engine_ran(m) == "Ipopt" and m.Status == QLX.OPTIMAL
        assert m.ObjVal == pytest.approx(x_opt @ x_opt + c @ x_opt, rel=1e-7)


def test_highs_first_grows_its_null_space_as_far_as_the_time_left_factorises(env, tmp_path):
    """700 dense rows over 2000 columns (the conic engine's factorisations
    estimated at about 22 s, column by column: each column's front would
    pass all 700 rows on) under TimeLimit 20: HiGHS's QP solver goes
    first, starts at a vertex (null space 0) and grows it to 900, the
    columns at no bound at the optimum. A factorisation of 900 takes about
    1.5 s, more than the second past TimeLimit any one of them may take,
    but each slice starts with its only one and the time left holds it, so
    the solver goes on to the optimum instead of stopping at 793 columns
    (CVXQP1_L grows to 1276 at TimeLimit 60). HiGHS goes first by the
    estimate and the limit, before any solving, so on any machine; the run
    takes about 2 s on a quiet one, and with the clock held no machine
    spends the limit first."""
    pytest.importorskip("qoco")
    rng = np.random.default_rng(5)
    n, k, free = 2000, 700, 900
    t = np.where(rng.random(n) < 0.5, -1.0, 2.0)
    t[:free] = rng.uniform(0.1, 0.9, free)
    A = rng.uniform(0.5, 1.5, size=(k, n))
    log = tmp_path / "run.log"
    with rz.Model(env=env) as m:
        x = m.addMVar(n, lb=0, ub=1)
        m.addConstr(A @ x <= A.sum(axis=1) + 1)
        m.setObjective(x @ x - 2 * t @ x)
        m.Params.TimeLimit = 20
        m.Params.LogFile = str(log)
        optimize_held(m)
        assert "Solving with HiGHS first" in log.read_text()
        assert engine_ran(m) == "HiGHS" and m.Status == QLX.OPTIMAL
        assert np.abs(x.X - np.clip(t, 0, 1)).max() <= 1e-6


@pytest.mark.parametrize("limit, first", [(20, "HiGHS"), (None, "QOCO")])
def test_a_time_limit_shorter_than_the_conic_factorisations_puts_highs_first(env, tmp_path, limit, first):
    """300 dense rows over 1000 columns: every iteration of the conic engine
    factorises a KKT system whose rows' block fills in, column by column
    (each column's front would pass all 300 rows on: about 2 s estimated
    over its iterations at the fixed rates; it takes about 1.1 s, HiGHS
    0.3 s). Priced as on a machine twenty times slower (the pace of our
    factorisations pinned there: some 40 s), under the shorter TimeLimit 20
    HiGHS's active-set solver goes first, and with the clock held it ends
    OPTIMAL on any machine; without a limit the rule stays the conic engine
    first (and below an estimate of a second whatever the limit: QE226 at
    TimeLimit 0 in test_limits_on_each_path_of_a_qp)."""
    pytest.importorskip("qoco")
    pin_pace(factor=20)
    rng = np.random.default_rng(3)
    n, k = 1000, 300
    A = rng.uniform(0.5, 1.5, size=(k, n))
    t = np.where(rng.random(n) < 0.5, -1.0, 2.0)
    t[:30] = rng.uniform(0.1, 0.9, 30)
    log = tmp_path / "run.log"
    with rz.Model(env=env) as m:
        x = m.addMVar(n, lb=0, ub=1)
        m.addConstr(A @ x <= A.sum(axis=1) + 1)
        m.setObjective(x @ x - 2 * t @ x)
        m.Params.LogFile = str(log)
        if limit is not None:
            m.Params.TimeLimit = limit
        optimize_held(m)
        assert engine_ran(m) == first
        said = re.search(r"conic engine's factorisations would take about (\d+) s", log.read_text())
        assert (said is not None) == (first == "HiGHS")
        assert said is None or int(said.group(1)) > limit
        assert m.Status == QLX.OPTIMAL
        assert np.abs(x.X - np.clip(t, 0, 1)).max() <= 1e-6


# ---- convexity at the scale of the matrix -----------------------------------------------

@pytest.mark.parametrize("n, eps, accepted, spread",
                         [(20, eps, accepted, spread) for eps, accepted in [(1e-5, True), (1e-4, False)]
                          for spread in (False, True)]
                         + [(200, 0.0, True, False), (200, 1e-4, True, False), (200, 1e-3, False, False)])
def test_negative_eigenvalues_are_measured_against_the_matrix_norm(model, n, eps, accepted, spread):
    """(sum x)^2 - eps sum x_i^2 over n variables: its Hessian 2(J - eps I)
    has the eigenvalue -2 eps (n - 1 times) and Frobenius norm about 2n.
    Within PSDTol (1e-6) of that norm it is round-off, though far beyond
    1e-6 of the largest entry; ten times more is refused, naming the
    objective. At 20 variables the pivoted factorisation decides; at 200 the
    block is first factored in order by the BLAS, which proves the
    semi-definite (eps 0) and the accepted Hessians and leaves the refused
    one to the pivoted factorisation. The same verdicts whether the 20 are
    adjacent or spread 1000 apart over a model of 20000 variables (the
    check numbers them another way)."""
    x = model.addMVar(n * 1000, ub=1.0)[::1000] if spread else model.addMVar(n, ub=1.0)
    s = x.sum()
    model.setObjective(s * s - eps * (x @ x) + x.sum())
    if accepted:
        model.optimize()
        assert model.Status == QLX.OPTIMAL
        assert model.ObjVal == pytest.approx(0.0, abs=1e-9)
    else:
        with pytest.raises(QuelixError) as info:
            model.optimize()
        assert info.value.errno == 10020 and "Objective Q not PSD" in info.value.message


def test_a_quadratic_row_within_the_tolerance_is_convex(model):
    """The same rule for a quadratic row, whose refusal names the row."""
    n = 20
    x = model.addMVar(n, lb=-1.0, ub=1.0)
    s = x.sum()
    row = model.addConstr(s * s - 1e-5 * (x @ x) <= 1.0, name="ring")
    model.setObjective(-x.sum())
    model.optimize()
    assert model.Status == QLX.OPTIMAL
    assert model.ObjVal == pytest.approx(-1.0, rel=1e-5)
    model.remove(row)
    model.addConstr(s * s - 1e-3 * (x @ x) <= 1.0, name="ring")
    with pytest.raises(QuelixError) as info:
        model.optimize()
    assert info.value.errno == 10020 and "'ring'" in info.value.message


# ---- seeded random convex QPs against clarabel ---------------------------------------------

def random_qp(rng, kind):
    """A convex QP min/max (x'Qx + c'x) with rows of every sense and mixed
    bounds, as data: (Q, c, rows [(a, sense, b)], lb, ub, sense). `kind`
    'infeasible' adds two contradicting rows; 'unbounded' frees the columns
    and leaves a direction of descent that Q does not see."""
    n = int(rng.integers(3, 10))
    r = int(rng.integers(1, n))
    B = rng.normal(size=(n, r)) * 10.0 ** rng.integers(-2, 3)
    Q = B @ B.T
    if rng.random() < 0.5:
        Q += np.diag(rng.uniform(0.0, 1.0, n))
    c = rng.normal(size=n)
    lb = np.where(rng.random(n) < 0.3, -INF, rng.uniform(-3, 0, n))
    ub = np.where(rng.random(n) < 0.3, INF, rng.uniform(0.5, 3, n))
    rows = []
    x0 = rng.uniform(np.maximum(lb, -1), np.minimum(ub, 1))  # a feasible point
    for _ in range(int(rng.integers(1, 6))):
        a = rng.normal(size=n) * (rng.random(n) < 0.7)
        sense = rng.choice(["<", ">", "="])
        slack = {"<": 1.0, ">": -1.0, "=": 0.0}[sense] * rng.uniform(0, 2)
        rows.append((a, sense, a @ x0 + slack))
    if kind == "infeasible":
        a = rng.normal(size=n)
        rows += [(a, "<", 1.0), (a, ">", 2.0)]
    if kind == "unbounded":
        lb, ub = np.full(n, -INF), np.full(n, INF)
        # A direction d with Qd = 0 and every row's a'd = 0 (for = rows)
        # or of the right sign; c'd < 0.
        basis = np.linalg.svd(np.vstack([B.T] + [a[None] for a, s, _ in rows]))[2][r + len(rows):]
        if len(basis) == 0:
            return random_qp(rng, kind)
        c = -basis[0] + 0.1 * rng.normal(size=n) @ Q
        Q = B @ B.T
    sense = QLX.MINIMIZE if rng.random() < 0.5 else QLX.MAXIMIZE
    return Q, c, rows, lb, ub, sense


UNPROVEN = (QLX.SUBOPTIMAL, QLX.NUMERIC)  # statuses that claim nothing


def clarabel_answer(Q, c, rows, lb, ub, sense):
    """('OPTIMAL', value), ('INFEASIBLE', None) or ('UNBOUNDED', None)."""
    n = len(c)
    s = 1.0 if sense == QLX.MINIMIZE else -1.0
    eq = [(a, b) for a, t, b in rows if t == "="]
    le = [(a, b) for a, t, b in rows if t == "<"] + [(-a, -b) for a, t, b in rows if t == ">"]
    for j in range(n):
        e = np.eye(n)[j]
        if ub[j] < INF:
            le.append((e, ub[j]))
        if lb[j] > -INF:
            le.append((-e, -lb[j]))
    A = np.array([a for a, _ in eq + le]).reshape(-1, n)
    b = np.array([b for _, b in eq + le])
    cones = ([clarabel.ZeroConeT(len(eq))] if eq else []) + ([clarabel.NonnegativeConeT(len(le))] if le else [])
    settings = clarabel.DefaultSettings()
    settings.verbose = False
    settings.tol_gap_abs = settings.tol_gap_rel = settings.tol_feas = 1e-10
    P = sp.triu(sp.csc_matrix(2 * s * Q)).tocsc()
    sol = clarabel.DefaultSolver(P, s * c, sp.csc_matrix(A), b, cones, settings).solve()
    status = str(sol.status)
    if status == "Solved":
        return "OPTIMAL", s * sol.obj_val
    if "PrimalInfeasible" in status:
        return "INFEASIBLE", None
    if "DualInfeasible" in status:
        return "UNBOUNDED", None
    return status, None


@pytest.mark.parametrize("seed", range(6))
def test_random_convex_qps_agree_with_clarabel(env, seed):
    rng = np.random.default_rng(4000 + seed)
    tally = {}
    for case in range(40):
        kind = ["plain", "plain", "plain", "infeasible", "unbounded"][case % 5]
        Q, c, rows, lb, ub, sense = random_qp(rng, kind)
        if sense == QLX.MAXIMIZE:
            Q = -Q  # a concave objective, maximised
        want, value = clarabel_answer(Q, c, rows, lb, ub, sense)
        with rz.Model(env=env) as m:
            x = m.addMVar(len(c), lb=lb, ub=ub)
            for a, t, b in rows:
                m.addConstr(rz.LinExpr(list(a), x.tolist()) + 0.0 <= b if t == "<" else
                            (rz.LinExpr(list(a), x.tolist()) >= b if t == ">" else
                             rz.LinExpr(list(a), x.tolist()) == b))
            m.setObjective(x @ Q @ x + c @ x, sense)
            m.optimize()
            where = (seed, case, kind, want)
            if m.Status == QLX.OPTIMAL:
                # Never an OPTIMAL that is not the optimum.
                assert want == "OPTIMAL", where
                assert m.ObjVal == pytest.approx(value, rel=1e-6, abs=1e-6), where
                assert m.ConstrVio <= 1e-6 and m.BoundVio <= 1e-6, where
            elif want == "INFEASIBLE":
                assert m.Status in (QLX.INFEASIBLE, QLX.INF_OR_UNBD), where
            elif want == "UNBOUNDED":
                # Proven, or left unproven: HiGHS's QP solver reports an
                # optimum for these that its own primal-dual gap refutes,
                # and branch-and-bound after Ipopt does not always settle
                # them within its node cap.
                assert m.Status in (QLX.UNBOUNDED, QLX.INF_OR_UNBD) + UNPROVEN, where
            elif want == "OPTIMAL":
                pytest.fail("status %d at an optimum: %r" % (m.Status, where))
            tally[want] = tally.get(want, 0) + 1
    # The generator makes every class.
    assert set(tally) >= {"OPTIMAL", "INFEASIBLE", "UNBOUNDED"}, tally


# ---- claims of unboundedness need a ray ---------------------------------------------------

# min (v'x)^2 + c'x over bounds only: a rank-1 Hessian, bounded, which
# HiGHS's QP solver calls unbounded (checked against clarabel).
RANK_ONE_BOUNDED = [
    # v, c, lb, ub, optimum
    ([1.1, 0.2], [0.5, -1.1], [-2.0, -1.2], [0.7, INF], -20.6625),
    ([-0.6, -0.4], [0.2, -0.8], [-1.5, -2.6], [INF, INF], -3.1),
    ([0.3, 2.3], [-1.2, -0.8], [-1.9, -1.7], [INF, 2.3], -18.28),
    ([-2.1, 0.2], [0.0, -1.4], [-INF, -INF], [2.2, INF], -44.59),
    ([-0.8, -1.5, -0.1], [-1.8, -0.4, -2.2], [-INF, -2.9, -2.2], [INF, 0.5, 1.7], -13.250625),
]


def rank_one_model(m, v, c, lb, ub, sense=QLX.MINIMIZE):
    x = m.addMVar(len(v), lb=lb, ub=ub)
    e = np.array(v) @ x
    s = 1.0 if sense == QLX.MINIMIZE else -1.0
    m.setObjective(s * (e * e + np.array(c) @ x), sense)
    return x


@pytest.mark.parametrize("v, c, lb, ub, optimum", RANK_ONE_BOUNDED)
def test_an_unbounded_claim_without_a_ray_goes_to_the_next_engine(env, tmp_path, run_on, v, c, lb, ub,
                                                                   optimum):
    """HiGHS's claim (qoco hidden, so that HiGHS takes the QP) comes with no
    ray of the model: the next engine, Ipopt, solves the model."""
    run_on.hide("qoco")
    line = "HiGHS called the model unbounded without a ray that shows it; solving with Ipopt"
    for sense in (QLX.MINIMIZE, QLX.MAXIMIZE):
        log = tmp_path / ("run%d.log" % sense)
        with rz.Model(env=env) as m:
            rank_one_model(m, v, c, lb, ub, sense)
            m.Params.LogFile = str(log)
            m.Params.OutputFlag = 1
            m.Params.LogToConsole = 0
            m.optimize()
            assert m.Status == QLX.OPTIMAL
            assert m.ObjVal == pytest.approx(optimum if sense == QLX.MINIMIZE else -optimum, rel=1e-6)
        if sense == QLX.MINIMIZE:  # the claim was made on the minimising form
            assert line in log.read_text()


@pytest.mark.parametrize("hide_conic", [False, True])
def test_an_unbounded_rank_one_qp_is_still_proven(env, run_on, hide_conic):
    """(x + y)^2 + x - y falls without end along (-1, 1): the conic engine
    proves it (with qoco hidden, SCIP's search after Ipopt)."""
    if hide_conic:
        run_on.hide("qoco")
    else:
        pytest.importorskip("qoco")
    with rz.Model(env=env) as m:
        rank_one_model(m, [1.0, 1.0], [1.0, -1.0], [-INF, -INF], [INF, INF])
        m.optimize()
        assert m.Status in (QLX.UNBOUNDED, QLX.INF_OR_UNBD)


def random_rank_deficient_qp(rng):
    """A convex QP with a Hessian of rank below n, few rows (none too) and
    free or half-free columns, minimised or maximised: the class on which
    HiGHS's QP solver made false claims of unboundedness. Data as random_qp
    gives it; clarabel decides bounded, unbounded or infeasible."""
    n = int(rng.integers(2, 7))
    r = int(rng.integers(1, n))
    B = np.round(rng.normal(size=(n, r)), 1)
    Q = B @ B.T
    c = np.round(rng.normal(size=n), 1)
    lb = np.where(rng.random(n) < 0.5, -INF, np.round(rng.uniform(-3, 0, n), 1))
    ub = np.where(rng.random(n) < 0.5, INF, np.round(rng.uniform(0.5, 3, n), 1))
    x0 = rng.uniform(np.maximum(lb, -1), np.minimum(ub, 1))
    rows = []
    for _ in range(int(rng.integers(0, 4))):
        a = np.round(rng.normal(size=n), 1) * (rng.random(n) < 0.7)
        sense = str(rng.choice(["<", ">", "="]))
        slack = {"<": 1.0, ">": -1.0, "=": 0.0}[sense] * rng.uniform(0, 2)
        rows.append((a, sense, a @ x0 + slack))
    if rng.random() < 0.15:
        a = np.round(rng.normal(size=n), 1)
        rows += [(a, "<", 1.0), (a, ">", 2.0)]
    sense = QLX.MINIMIZE if rng.random() < 0.5 else QLX.MAXIMIZE
    if sense == QLX.MAXIMIZE:
        Q, c = -Q, -c
    return Q, c, rows, lb, ub, sense


@pytest.mark.parametrize("hide_conic", [False, True])
def test_random_rank_deficient_qps_against_clarabel(env, run_on, hide_conic):
    """Every claim proven: each status is clarabel's (an infeasible-or-
    unbounded verdict allowed for either), never a wrong optimum nor a false
    claim. An unbounded QP may be left unproven (SUBOPTIMAL where HiGHS's
    QP solver reported a doubtful optimum and the conic engine found no
    ray), and without the conic engine so may any other."""
    if hide_conic:
        run_on.hide("qoco")
    else:
        pytest.importorskip("qoco")
    rng = np.random.default_rng(40)
    tally = {}
    for case in range(150 if not hide_conic else 60):
        Q, c, rows, lb, ub, sense = random_rank_deficient_qp(rng)
        want, value = clarabel_answer(Q, c, rows, lb, ub, sense)
        if want not in ("OPTIMAL", "INFEASIBLE", "UNBOUNDED"):
            continue
        tally[want] = tally.get(want, 0) + 1
        with rz.Model(env=env) as m:
            x = m.addMVar(len(c), lb=lb, ub=ub)
            for a, t, b in rows:
                e = a @ x
                m.addConstr(e <= b if t == "<" else e >= b if t == ">" else e == b)
            m.setObjective(x @ Q @ x + c @ x, sense)
            m.optimize()
            where = (case, want, value, m.Status)
            allowed = {"OPTIMAL": (QLX.OPTIMAL,), "INFEASIBLE": (QLX.INFEASIBLE, QLX.INF_OR_UNBD),
                       "UNBOUNDED": (QLX.UNBOUNDED, QLX.INF_OR_UNBD)}[want]
            if (hide_conic or want == "UNBOUNDED") and m.Status in UNPROVEN:
                continue
            assert m.Status in allowed, where
            if want == "OPTIMAL":
                assert m.ObjVal == pytest.approx(value, rel=1e-6, abs=1e-6), where
    assert set(tally) == {"OPTIMAL", "INFEASIBLE", "UNBOUNDED"}, tally


# ---- dense QPs ---------------------------------------------------------------------------------

@pytest.mark.parametrize("n, engine", [(40, "HiGHS"), (60, "QOCO")])
def test_a_dense_mean_variance_qp_goes_to_the_conic_engine(env, tmp_path, n, engine):
    """min x'Sx - mu'x over the simplex with a full covariance S: from 50
    assets the conic engine solves it (HiGHS's QP solver did not finish such
    QPs of 50 to 500 assets), at clarabel's optimum."""
    pytest.importorskip("qoco")
    rng = np.random.default_rng(n)
    R = rng.normal(0.0, 0.02, (2 * n, n)) + rng.normal(0.0, 0.01, (2 * n, 1))
    S, mu = np.cov(R, rowvar=False), rng.uniform(0.0, 0.1, n)
    with rz.Model(env=env) as m:
        x = m.addMVar(n)
        m.addConstr(x.sum() == 1)
        m.setObjective(x @ S @ x - mu @ x)
        m.Params.LogFile = str(tmp_path / "run.log")
        m.Params.OutputFlag = 1
        m.Params.LogToConsole = 0
        m.optimize()
        log = (tmp_path / "run.log").read_text()
        assert ("Solving with QOCO: the model has a dense convex quadratic objective" in log) == (engine == "QOCO")
        assert m.Status == QLX.OPTIMAL
        want, value = clarabel_answer(S, -mu, [(np.ones(n), "=", 1.0)], np.zeros(n), np.full(n, INF),
                                      QLX.MINIMIZE)
        assert want == "OPTIMAL" and m.ObjVal == pytest.approx(value, rel=1e-6)


# ---- answers taken as the conic solver leaves them --------------------------------------

@pytest.mark.parametrize("copies, k", [(1, 3), (3, 2), (4, 1)])
def test_a_projection_onto_repeated_equalities_is_optimal_with_duals_that_hold(env, run_on, copies, k):
    """min |x - a|^2 over groups of k columns whose sums are fixed, each sum
    written `copies` times (a copy doubled): with three copies over two
    columns the rows outnumber the columns, so the equalities depend on
    each other and their multipliers are not unique. The answer is the
    projection x = a + (s - sum a) / k per group, and whatever multipliers
    come back must make the gradient: 2 (x - a) = A'Pi + RC."""
    pytest.importorskip("qoco")
    rng = np.random.default_rng(7)
    groups = 40
    n = groups * k
    a = rng.uniform(-1.0, 1.0, n)
    s = rng.uniform(-2.0, 2.0, groups)
    want = a.copy()
    for g in range(groups):
        at = slice(g * k, (g + 1) * k)
        want[at] += (s[g] - a[at].sum()) / k
    with rz.Model(env=env) as m:
        x = m.addMVar(n, lb=-10.0, ub=10.0)
        rows = []
        for g in range(groups):
            part = x[g * k:(g + 1) * k].sum()
            for c in range(copies):
                f = 2.0 if c % 2 else 1.0
                rows.append((g, f, m.addConstr(f * part == f * s[g])))
        m.setObjective((x - a) @ (x - a))
        m.optimize()
        assert engine_ran(m) == "QOCO"
        assert m.Status == QLX.OPTIMAL
        assert x.X == pytest.approx(want, abs=1e-6)
        assert m.ObjVal == pytest.approx(float(((want - a) ** 2).sum()), abs=1e-8)
        grad = 2.0 * (x.X - a) - x.RC
        for g, f, r in rows:
            grad[g * k:(g + 1) * k] -= f * r.Pi
        assert np.abs(grad).max() <= 1e-6
