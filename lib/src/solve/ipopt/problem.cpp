// Ipopt's problem built from the solver's copy of the model: the columns
// with their bounds, the linear rows, each quadratic row as its linear part
// plus an expression (expressions.cpp), and the objective; or the kept
// problem of the thread's last run, solved again as it is where it is the
// same one.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

#include "core/services.h"
#include "solve/ipopt/cost.h"
#include "solve/ipopt/run.h"
#include "solve/scip_run/scip_run.h"
#include "solve/seam/engine_call.h"

namespace qlx::ipopt {
namespace {

// Empties the kept problem: the objective (which refers to the columns),
// then the rows and the columns.
bool clear_problem(NlpRun &nr) {
  QLX_NLP_CALL(nr, SCIPsetNlpiObjective, nr.scip, nr.nlpi, nr.prob, 0, nullptr, nullptr, nullptr, 0.0);
  std::vector<int> gone(static_cast<size_t>(std::max(nr.held_vars, nr.held_rows)), 1);
  if (nr.held_rows > 0) QLX_NLP_CALL(nr, SCIPdelNlpiConsSet, nr.scip, nr.nlpi, nr.prob, gone.data(), nr.held_rows);
  std::fill(gone.begin(), gone.end(), 1);
  if (nr.held_vars > 0) QLX_NLP_CALL(nr, SCIPdelNlpiVarSet, nr.scip, nr.nlpi, nr.prob, gone.data(), nr.held_vars);
  nr.held_vars = nr.held_rows = 0;
  return true;
}

// Ipopt's multipliers at x from those the engine before this run left with
// its point (EngineCall::start_duals), in Ipopt's signs: the inverse of
// read_duals, lambda = -Pi and z_L - z_U = -RC minimising (Pi and RC
// maximising), a cone row's multiplier that of its perspective form (QCPi
// times L + eps at x). Rows given without sides (implied equalities, the
// objective's epigraph rows) take none. False where the problem has
// columns or rows beyond the model's (factors, parts), which the engine
// before had no multipliers of, or a multiplier is not finite.
bool start_multipliers(const NlpRun &nr, const std::vector<double> &x, std::vector<double> &lambda,
                       std::vector<double> &zl, std::vector<double> &zu) {
  const SolverModel &sm = nr.r.sm;
  const StartDuals &d = *nr.start_duals;
  const size_t nv = static_cast<size_t>(sm.nv), nc = static_cast<size_t>(sm.nc), nq = nr.cones.size();
  if (static_cast<size_t>(nr.cols_added) != nv || static_cast<size_t>(nr.rows_added) != nc + nq ||
      d.pi.size() != nc || d.rc.size() != nv || d.qcpi.size() != nq || x.size() != nv || nr.epi.size() != nq)
    return false;
  const double sign = sm.sense > 0 ? -1.0 : 1.0;
  lambda.assign(nc + nq, 0.0);
  for (size_t i = 0; i < nc; ++i)
    if (nr.free_rows.empty() || !nr.free_rows[i]) lambda[i] = sign * d.pi[i];
  for (size_t q = 0; q < nq; ++q) {
    if (nr.epi[q].col >= 0) continue;
    double y = sign * d.qcpi[q];
    if (nr.cones[q].cone) {
      const double eps = nr.cones[q].eps;
      y *= nr.cones[q].form.sign * std::max(cone_parts(nr, q, x.data()).second + eps, eps);
    }
    lambda[nc + q] = y;
  }
  zl.assign(nv, 0.0);
  zu.assign(nv, 0.0);
  for (size_t j = 0; j < nv; ++j) {
    const double v = -sign * d.rc[j];  // z_L - z_U
    if (v > 0.0 && std::isfinite(sm.clo[j])) zl[j] = v;
    if (v < 0.0 && std::isfinite(sm.cup[j])) zu[j] = -v;
  }
  auto finite = [](const std::vector<double> &v) {
    return std::all_of(v.begin(), v.end(), [](double e) { return std::isfinite(e); });
  };
  return finite(lambda) && finite(zl) && finite(zu);
}

// Ipopt's starting point, as the interface makes it for a new problem (0
// projected onto the bounds, moved by up to 0.01 at random, with the seed
// it gives a new problem), so that a run on the kept problem starts where
// a run on a new one would, whatever ran before it.
constexpr unsigned kStartSeed = 71;
constexpr double kStartPerturb = 0.01;
bool set_start(NlpRun &nr, const std::vector<double> &lo, const std::vector<double> &hi) {
  ScipRandom *gen = nullptr;
  QLX_NLP_CALL(nr, SCIPcreateRandom, nr.scip, &gen, kStartSeed, 1);
  std::vector<double> x(static_cast<size_t>(nr.cols_added));
  for (size_t j = 0; j < x.size(); ++j) {
    double l = j < lo.size() ? lo[j] : -kScipInf, u = j < hi.size() ? hi[j] : kScipInf;
    double w = kStartPerturb * std::min(1.0, u - l);
    if (l > 0.0) x[j] = nr.a->SCIPrandomGetReal(gen, l, l + w);
    else if (u < 0.0) x[j] = nr.a->SCIPrandomGetReal(gen, u - w, u);
    else x[j] = nr.a->SCIPrandomGetReal(gen, std::max(l, -w), std::min(u, w));
  }
  nr.a->SCIPfreeRandom(nr.scip, &gen);
  // The model's columns start where the engine before this run left them
  // (the conic solver's unproven optimum), held to Ipopt's bounds; the
  // columns the problem adds keep the start above. An interior point near
  // the optimum saves Ipopt the path from its own start (QPLIB_3088: 43
  // iterations from that start).
  const size_t nv = static_cast<size_t>(nr.r.sm.nv);
  if (nr.start && nr.start->size() == nv && x.size() >= nv) {
    for (size_t j = 0; j < nv; ++j) {
      double l = j < lo.size() ? lo[j] : -kScipInf, u = j < hi.size() ? hi[j] : kScipInf;
      if (std::isfinite((*nr.start)[j])) x[j] = std::clamp((*nr.start)[j], l, u);
    }
    // With the multipliers that engine had there, Ipopt starts warm from
    // both (NlpRun::warm): from the point alone, its multipliers at their
    // defaults, its first steps left the point (QPLIB_2456: to a primal
    // infeasibility of 1e4, 38 + 12 iterations from the conic solver's
    // stall 1.7e-6 above the optimum).
    std::vector<double> lambda, zl, zu;
    nr.warm = nr.start_duals && start_multipliers(nr, std::vector<double>(x.begin(), x.begin() + nv), lambda, zl, zu);
    if (nr.warm) {
      log_run_line(nr.r, "Ipopt starts from the point and multipliers the engine before it left\n");
      nr.cold_x = x;
      QLX_NLP_CALL(nr, SCIPsetNlpiInitialGuess, nr.scip, nr.nlpi, nr.prob, x.data(), lambda.data(), zl.data(),
                   zu.data());
      return true;
    }
    log_run_line(nr.r, "Ipopt starts from the point the engine before it left\n");
  }
  QLX_NLP_CALL(nr, SCIPsetNlpiInitialGuess, nr.scip, nr.nlpi, nr.prob, x.data(), nullptr, nullptr, nullptr);
  return true;
}

// Whether quadratic row q is given to Ipopt as a cone (cone_expr), with its
// form and margin in cr: as the driver found it (ModelFacts).
void classify_row(const NlpRun &nr, size_t q, double psdtol, NlpConeRow &cr) {
  const ModelFacts *f = nr.r.facts;
  if (f && q < f->qcon_is_cone.size()) {
    cr.cone = f->qcon_is_cone[q] != 0;
    cr.form = f->qcon_cone[q];
  } else {
    cr.cone = cone_form(nr.r.store(), nr.r.store().qcons()[q], psdtol, &cr.form);
  }
  if (cr.cone) cr.eps = nr.eps * std::max(1.0, std::sqrt(cr.form.coef));
}

// The quadratic rows' cone forms (classify_row) and, among the others, the
// epigraph rows the objective bears (find_epigraphs, as the conic engine
// finds them); the columns' bounds as Ipopt gets them (an epigraph's column
// fixed at 0).
void classify_rows(NlpRun &nr, double psdtol, std::vector<double> &lo, std::vector<double> &hi) {
  const Store &s = nr.r.store();
  const SolverModel &sm = nr.r.sm;
  nr.cones.assign(s.qcons().size(), NlpConeRow{});
  std::vector<char> cone(s.qcons().size(), 0);
  for (size_t q = 0; q < s.qcons().size(); ++q) classify_row(nr, q, psdtol, nr.cones[q]), cone[q] = nr.cones[q].cone;
  const double sense = sm.sense > 0 ? 1.0 : -1.0;
  std::vector<double> cost(static_cast<size_t>(sm.nv));
  for (int j = 0; j < sm.nv; ++j) cost[j] = sense * sm.cost[j];
  nr.epi = find_epigraphs(s, cost, cone);
  lo.resize(sm.nv), hi.resize(sm.nv);
  for (int j = 0; j < sm.nv; ++j) lo[j] = to_scip(sm.clo[j]), hi[j] = to_scip(sm.cup[j]);
  for (const EpigraphRow &e : nr.epi)
    if (e.col >= 0) lo[e.col] = hi[e.col] = 0.0;
}

// Everything build_problem makes the problem from, in one array: the same
// array, the same problem. None for a problem too large to keep (its size
// is counted first, so that a large model is not copied).
std::vector<double> problem_key(const NlpRun &nr, double psdtol) {
  const Store &s = nr.r.store();
  const SolverModel &sm = nr.r.sm;
  size_t size = 3 * static_cast<size_t>(sm.nv) + 4 * static_cast<size_t>(sm.nc) + 3 * s.qv().size() + 13;
  for (int i = 0; i < sm.nc && size <= kMaxKeptSize; ++i) size += 2 * static_cast<size_t>(s.row(i).len);
  for (const QConstr &c : s.qcons()) size += 7 + 2 * c.lind.size() + 3 * c.qval.size();
  if (size > kMaxKeptSize) return {};
  std::vector<double> k;
  k.reserve(size);
  auto add = [&k](const auto *v, size_t n) {
    k.push_back(static_cast<double>(n));
    for (size_t i = 0; i < n; ++i) k.push_back(static_cast<double>(v[i]));
  };
  auto vec = [&add](const auto &v) { add(v.data(), v.size()); };
  k.push_back(sm.sense > 0 ? 1.0 : -1.0);
  k.push_back(sm.offset);
  k.push_back(psdtol);
  k.push_back(nr.eps);
  vec(sm.clo), vec(sm.cup), vec(sm.cost), vec(sm.rlo), vec(sm.rup);
  for (int i = 0; i < sm.nc; ++i) {
    RowView row = s.row(i);
    add(row.ind, static_cast<size_t>(row.len));
    add(row.val, static_cast<size_t>(row.len));
  }
  k.push_back(static_cast<double>(s.qcons().size()));
  for (const QConstr &c : s.qcons()) {
    k.push_back(c.sense);
    k.push_back(c.rhs);
    vec(c.lind), vec(c.lval), vec(c.qrow), vec(c.qcol), vec(c.qval);
  }
  vec(s.qi()), vec(s.qj()), vec(s.qv());
  assert(k.size() == size);
  return k;
}

// A new NLP problem, whose Ipopt application reads our options
// (IpoptOptionsFile) from a file that is gone again once it is made
// (without one, Ipopt's defaults).
bool create_nlp_problem(NlpRun &nr) {
  IpoptOptionsFile options;
  const bool file = !options.path().empty();
  if (file) QLX_NLP_CALL(nr, SCIPsetStringParam, nr.scip, "nlpi/ipopt/optfile", options.path().c_str());
  bool made = nr.a->SCIPcreateNlpiProblem(nr.scip, nr.nlpi, &nr.prob, "model") == kScipOkay;
  bool reset = true;
  if (file) reset = nr.a->SCIPsetStringParam(nr.scip, "nlpi/ipopt/optfile", "") == kScipOkay;
  if (!made || !reset) nr.failed_call = made ? "SCIPsetStringParam" : "SCIPcreateNlpiProblem";
  return made && reset;
}

// Ipopt refuses a problem with more equality rows than free columns ("too
// few degrees of freedom"), even where some of them follow from the others
// (equalities that fix the point, and one more). Where there are more, the
// equality rows that are combinations of earlier ones over the free columns
// (to 1e-9 of the row's size: Gram-Schmidt over at most kMaxRankColumns
// columns) are given to Ipopt without sides; their multipliers are then 0
// and the others' take their part. The answer check measures every row as
// the user wrote it, so a row that follows from others in its terms but not
// in its right-hand side (an infeasible model) passes no answer.
constexpr int kMaxRankColumns = 2000;
std::vector<char> implied_equalities(const Store &s, const SolverModel &sm) {
  std::vector<int> pos(static_cast<size_t>(sm.nv), -1);
  int nfree = 0, neq = 0;
  for (int j = 0; j < sm.nv; ++j)
    if (sm.clo[j] != sm.cup[j]) pos[j] = nfree++;
  for (int i = 0; i < sm.nc; ++i) neq += sm.rlo[i] == sm.rup[i];
  if (neq <= nfree || nfree > kMaxRankColumns) return {};
  std::vector<char> implied(static_cast<size_t>(sm.nc), 0);
  std::vector<std::vector<double>> basis;  // orthonormal, over the free columns
  auto norm = [](const std::vector<double> &v) {
    double n = 0.0;
    for (double e : v) n += e * e;
    return std::sqrt(n);
  };
  for (int i = 0; i < sm.nc; ++i) {
    if (sm.rlo[i] != sm.rup[i]) continue;
    std::vector<double> v(static_cast<size_t>(nfree), 0.0);
    RowView row = s.row(i);
    for (int k = 0; k < row.len; ++k)
      if (pos[row.ind[k]] >= 0) v[pos[row.ind[k]]] += row.val[k];
    double before = norm(v);
    for (int pass = 0; pass < 2; ++pass)  // twice: orthogonal to rounding
      for (const std::vector<double> &b : basis) {
        double dot = 0.0;
        for (int j = 0; j < nfree; ++j) dot += b[j] * v[j];
        for (int j = 0; j < nfree; ++j) v[j] -= dot * b[j];
      }
    double after = norm(v);
    if (after <= 1e-9 * before || static_cast<int>(basis.size()) == nfree) {
      implied[i] = 1;
      continue;
    }
    for (double &e : v) e /= after;
    basis.push_back(std::move(v));
  }
  return implied;
}

// Objectives factored (build_problem): at least this many terms (a dense
// quadratic over about 450 columns), at most this many columns (beyond, the
// factorisation, cubic in the columns, costs more than it saves).
constexpr size_t kFactorObjectiveTerms = kNlpFactoredTerms, kMaxFactorObjectiveColumns = kNlpFactoredObjectiveColumns;
// A plain quadratic row as large (a dense ellipsoid of 450 columns and
// more) is factored the same way: its Hessian through the interpreter took
// 6 s an iteration at 1200 columns and 390 s for the first at 2000, beyond
// any TimeLimit, against 2.8 and 12 s with the factor's rows (a dense ball,
// bench/RESULTS.md). Larger dense rows are not proven convex (facts) and do
// not come here.
constexpr size_t kFactorRowTerms = kNlpFactoredTerms, kMaxFactorRowColumns = kNlpFactoredRowColumns;

}  // namespace

// A point of Ipopt's problem (x: its columns; dual, zl, zu, where given:
// its rows' and bounds' multipliers) completed for the model: each epigraph
// column set to make its row tight, the row's multiplier c_t / beta (in
// Ipopt's signs for the row as written, minimising) and none on the column.
void complete_epigraphs(const NlpRun &nr, double *x, double *dual, double *zl, double *zu) {
  const Store &s = nr.r.store();
  for (size_t q = 0; q < nr.epi.size(); ++q) {
    const EpigraphRow &e = nr.epi[q];
    if (e.col < 0) continue;
    const QConstr &c = s.qcons()[q];
    x[e.col] = epigraph_value(c, e.col, x);
    if (dual) dual[nr.r.sm.nc + q] = (c.sense == '>' ? -1.0 : 1.0) * e.weight;
    if (zl) zl[e.col] = 0.0;
    if (zu) zu[e.col] = 0.0;
  }
}

namespace {

// The kept problem is this one: solved again as it is, from the start a
// new problem gets.
bool solve_kept_again(NlpRun &nr, double psdtol) {
  std::vector<double> lo, hi;
  classify_rows(nr, psdtol, lo, hi);
  nr.ncols = nr.cols_added = nr.held_vars;
  nr.rows_added = nr.held_rows;
  // Ipopt's re-solve of a problem of the same structure keeps state of
  // the last solve (it took another iteration on a small model, and other
  // last bits): a change of no coefficients marks the structure changed,
  // so that Ipopt sets its own up anew, as for a new problem, while the
  // expressions keep their compiled derivatives.
  QLX_NLP_CALL(nr, SCIPchgNlpiLinearCoefs, nr.scip, nr.nlpi, nr.prob, -1, 0, nullptr, nullptr);
  nr.setup_from = -1.0;  // no build: its set-up is not the estimate's
  // The rows given without sides, for the multipliers of a warm start.
  if (nr.start_duals) nr.free_rows = implied_equalities(nr.r.store(), nr.r.sm);
  return set_start(nr, lo, hi);
}

// The kept problem emptied, or a new one made, and the model's columns
// with the bounds Ipopt gets (lo, hi: classify_rows).
bool add_columns(NlpRun &nr, double psdtol, std::vector<double> &lo, std::vector<double> &hi) {
  const SolverModel &sm = nr.r.sm;
  if (nr.prob) {
    if (!clear_problem(nr)) return false;
  } else {
    // Expressions can be made only once a problem exists.
    QLX_NLP_CALL(nr, SCIPcreateProbBasic, nr.scip, "model");
    nr.have_prob = true;
    if (!create_nlp_problem(nr)) return false;
  }
  classify_rows(nr, psdtol, lo, hi);
  QLX_NLP_CALL(nr, SCIPaddNlpiVars, nr.scip, nr.nlpi, nr.prob, sm.nv, lo.data(), hi.data(), nullptr);
  nr.column.assign(sm.nv, nullptr);
  nr.ncols = nr.cols_added = sm.nv;
  return true;
}

// The rows as SCIPaddNlpiConstraints takes them: sides, linear parts (read
// only by the interface) and expressions.
struct NlpRows {
  std::vector<double> lhs, rhs;
  std::vector<int> nlin;
  std::vector<int *> ind;
  std::vector<double *> val;
  std::vector<ScipExpr *> quad;
  explicit NlpRows(size_t n) : lhs(n), rhs(n), nlin(n), ind(n), val(n), quad(n, nullptr) {}
};

// Quadratic row q as row i of `rows`: without sides where the objective
// bears it, a cone's perspective form, an epigraph row's square completed,
// a large one over its factor, or its terms (in parts where they reach
// over many columns). False when a SCIP call failed.
bool quadratic_row(NlpRun &nr, size_t q, size_t i, NlpRows &rows) {
  const QConstr &c = nr.r.store().qcons()[q];
  NlpConeRow &cr = nr.cones[q];
  if (nr.epi[q].col >= 0) {  // borne by the objective (set_objective)
    rows.lhs[i] = -kScipInf;
    rows.rhs[i] = kScipInf;
    rows.nlin[i] = 0;
    rows.ind[i] = nullptr;
    rows.val[i] = nullptr;
    return true;
  }
  if (cr.cone) {
    if (!cone_expr(nr, c, cr, &rows.quad[i])) return false;
    rows.lhs[i] = -kScipInf;
    rows.rhs[i] = -cr.eps;
    rows.nlin[i] = static_cast<int>(cr.lind.size());
    rows.ind[i] = cr.lind.data();
    rows.val[i] = cr.lval.data();
    return true;
  }
  rows.lhs[i] = c.sense == '<' ? -kScipInf : c.rhs;
  rows.rhs[i] = c.sense == '>' ? kScipInf : c.rhs;
  rows.nlin[i] = static_cast<int>(c.lind.size());
  rows.ind[i] = const_cast<int *>(c.lind.data());
  rows.val[i] = const_cast<double *>(c.lval.data());
  Terms terms = merge_terms(c.qrow, c.qcol, c.qval, 1.0);
  if (build_stop_due(nr)) return true;
  std::vector<int> ei;
  std::vector<double> ev;
  double shift = 0.0;
  if (c.sense != '=' && lift_epigraph(nr, c, c.sense == '>' ? -1.0 : 1.0, terms, ei, ev, shift)) {
    rows.lhs[i] = c.sense == '<' ? -kScipInf : c.rhs + shift;
    rows.rhs[i] = c.sense == '>' ? kScipInf : c.rhs + shift;
    rows.nlin[i] = static_cast<int>(ei.size());
    nr.main_ind.push_back(std::move(ei));
    nr.main_val.push_back(std::move(ev));
    rows.ind[i] = nr.main_ind.back().data();
    rows.val[i] = nr.main_val.back().data();
    return sum_expr(nr, terms, 0.0, &rows.quad[i]);
  }
  // A large one as a sum of squares over its factor (kFactorRowTerms).
  if (c.sense != '=' && terms.size() >= kFactorRowTerms &&
      factor_terms(nr, terms, c.sense == '>' ? -1.0 : 1.0, kMaxFactorRowColumns))
    return sum_expr(nr, terms, 0.0, &rows.quad[i]);
  // A stop inside the factor leaves the terms as they are: the split of a
  // dense row's million terms is not begun.
  if (build_stop_due(nr)) return true;
  std::vector<Terms> parts = split_terms(terms);
  if (parts.empty()) return sum_expr(nr, terms, 0.0, &rows.quad[i]);
  // The row's linear part and the parts' columns: lin + sum z_g.
  std::vector<int> li(c.lind.begin(), c.lind.end());
  std::vector<double> lv(c.lval.begin(), c.lval.end());
  if (!add_parts(nr, parts, c.sense == '>', li, lv)) return false;
  rows.nlin[i] = static_cast<int>(li.size());
  nr.main_ind.push_back(std::move(li));
  nr.main_val.push_back(std::move(lv));
  rows.ind[i] = nr.main_ind.back().data();  // a moved vector keeps its buffer
  rows.val[i] = nr.main_val.back().data();
  return true;
}

// Linear rows, then quadratic rows (the multipliers come back in this
// order), then the rows of factors and parts they made. A stop while they
// are built ends early, with true (nr.build_stopped). False when a SCIP
// call failed.
bool add_rows(NlpRun &nr) {
  const Store &s = nr.r.store();
  const SolverModel &sm = nr.r.sm;
  size_t nq = s.qcons().size(), n = static_cast<size_t>(sm.nc) + nq;
  NlpRows rows(n);
  std::vector<char> implied = implied_equalities(s, sm);
  nr.free_rows = implied;
  for (int i = 0; i < sm.nc; ++i) {
    RowView row = s.row(i);
    bool free_row = !implied.empty() && implied[i];
    rows.lhs[i] = free_row ? -kScipInf : to_scip(sm.rlo[i]);
    rows.rhs[i] = free_row ? kScipInf : to_scip(sm.rup[i]);
    rows.nlin[i] = row.len;
    rows.ind[i] = const_cast<int *>(row.ind);  // read only by the interface
    rows.val[i] = const_cast<double *>(row.val);
  }
  for (size_t q = 0; q < nq; ++q) {
    if (build_stop_due(nr)) return true;
    if (!quadratic_row(nr, q, static_cast<size_t>(sm.nc) + q, rows)) return false;
  }
  if (build_stop_due(nr)) return true;
  if (!add_factor_columns(nr)) return false;
  if (n > 0)
    QLX_NLP_CALL(nr, SCIPaddNlpiConstraints, nr.scip, nr.nlpi, nr.prob, static_cast<int>(n), rows.lhs.data(),
                 rows.rhs.data(), rows.nlin.data(), rows.ind.data(), rows.val.data(), rows.quad.data(), nullptr);
  nr.rows_added += static_cast<int>(n);
  return add_factor_rows(nr) && add_split_rows(nr);
}

// The objective, minimised: negated when maximising, with the terms of the
// epigraph rows it bears. A stop while it is built ends early, with true
// (nr.build_stopped). False when a SCIP call failed.
bool set_objective(NlpRun &nr) {
  const Store &s = nr.r.store();
  const SolverModel &sm = nr.r.sm;
  double sign = sm.sense > 0 ? 1.0 : -1.0;
  std::vector<double> cost(static_cast<size_t>(sm.nv));
  for (int j = 0; j < sm.nv; ++j) cost[j] = sign * sm.cost[j];
  double offset = sign * sm.offset;
  // An epigraph row's terms other than its column, oriented to <= and
  // weighted by c_t / beta, join the objective.
  Terms oterms = merge_terms(s.qi(), s.qj(), s.qv(), sign);
  for (size_t q = 0; q < nr.epi.size(); ++q) {
    const EpigraphRow &e = nr.epi[q];
    if (e.col < 0) continue;
    const QConstr &c = s.qcons()[q];
    const double w = (c.sense == '>' ? -1.0 : 1.0) * e.weight;
    for (const auto &[ij, v] : merge_terms(c.qrow, c.qcol, c.qval, w)) oterms[ij] += v;
    for (size_t t = 0; t < c.lind.size(); ++t)
      if (c.lind[t] != e.col) cost[c.lind[t]] += w * c.lval[t];
    offset -= w * c.rhs;
  }
  std::vector<int> oi;
  std::vector<double> ov;
  for (int j = 0; j < sm.nv; ++j)
    if (cost[j] != 0.0) oi.push_back(j), ov.push_back(cost[j]);
  ScipExpr *qobj = nullptr;
  // Not split (split_terms): Ipopt failed on the objective's parts as rows.
  // A large dense one is a sum of squares over its factor (factor_terms):
  // its Hessian from the expression interpreter costs about one sweep of
  // its m^2/2 terms per column, at every iteration, which no limit can stop;
  // the factor's rows cost Ipopt a linear system of the same size instead.
  // Below kFactorObjectiveTerms the Hessian is the cheaper (bench/RESULTS.md).
  if (build_stop_due(nr)) return true;
  if (oterms.size() >= kFactorObjectiveTerms) {
    factor_terms(nr, oterms, 1.0, kMaxFactorObjectiveColumns);
    if (build_stop_due(nr)) return true;
    if (!add_factor_columns(nr) || !add_factor_rows(nr)) return false;
  }
  if (!sum_expr(nr, oterms, 0.0, &qobj)) return false;
  QLX_NLP_CALL(nr, SCIPsetNlpiObjective, nr.scip, nr.nlpi, nr.prob, static_cast<int>(oi.size()),
               oi.empty() ? nullptr : oi.data(), ov.empty() ? nullptr : ov.data(), qobj, offset);
  return true;
}

}  // namespace

bool build_problem(NlpRun &nr) {
  double psdtol = nr.r.m->env()->params.dval(pid().PSDTol);
  nr.key = problem_key(nr, psdtol);
  if (nr.prob && !nr.key.empty() && nr.key == nr.held_key) return solve_kept_again(nr, psdtol);
  std::vector<double> lo, hi;
  if (!add_columns(nr, psdtol, lo, hi) || !add_rows(nr)) return false;
  if (nr.build_stopped) return true;
  if (!set_objective(nr)) return false;
  if (nr.build_stopped) return true;
  nr.release_exprs();
  return set_start(nr, lo, hi);
}

}  // namespace qlx::ipopt
