#include "solve/proofs/qcp_proofs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "core/exact_sum.h"
#include "solve/libs/highs_instance.h"
#include "solve/linalg/order.h"
#include "solve/linalg/sparse_ldl.h"
#include "solve/proofs/qp_ray.h"
#include "solve/run/run.h"

namespace qlx {
namespace {

using Entries = std::map<std::pair<int, int>, double>;  // (row, column) -> value

// The QP iterations a proof's program may take: this many per column and
// row, and at least kProofQpIterationsMin (Program::solve).
constexpr double kProofQpPasses = 20.0, kProofQpIterationsMin = 1000.0;

// A convex QP for HiGHS: columns with bounds and costs, rows row-wise,
// and the lower triangle of a Hessian (c'x + 1/2 x'Hx).
struct Program {
  int nv = 0;
  std::vector<double> cost, clo, cup, rlo, rup;
  std::vector<int> start{0}, index;
  std::vector<double> value;
  Entries hess;  // (row >= column) -> value
  double offset = 0.0;
  // Filled by solve when `keep` is set: at an optimum the point and the
  // row duals; where the rows have no point, HiGHS's dual ray (if any).
  bool keep = false;
  std::vector<double> x, row_dual, dual_ray;
  // HiGHS's QP solver adds this times the identity to the Hessian: its
  // minimiser is then stationary only to about this times the point.
  double regularization = -1.0;  // HiGHS's own

  void add_row(double lo, double up, const std::vector<std::pair<int, double>> &terms) {
    for (const auto &t : terms)
      if (t.second != 0.0) index.push_back(t.first), value.push_back(t.second);
    start.push_back(static_cast<int>(index.size()));
    rlo.push_back(lo);
    rup.push_back(up);
  }
  void add_linear_rows(const Store &s, const SolverModel &sm) {
    for (int i = 0; i < sm.nc; ++i) {
      RowView row = s.row(i);
      std::vector<std::pair<int, double>> terms;
      for (int k = 0; k < row.len; ++k) terms.push_back({row.ind[k], row.val[k]});
      add_row(sm.rlo[i], sm.rup[i], terms);
    }
  }
  // Runs HiGHS; its model status, with the objective's value in *obj.
  HighsInt solve(double time_left, double feastol, double *obj) {
    std::vector<int> hstart(static_cast<size_t>(nv) + 1, 0), hindex;
    std::vector<double> hvalue;
    for (const auto &e : hess)
      if (e.second != 0.0) ++hstart[static_cast<size_t>(e.first.second) + 1];
    for (int j = 0; j < nv; ++j) hstart[j + 1] += hstart[j];
    // The map is ordered by row: each column's entries come in row order.
    std::vector<std::vector<std::pair<int, double>>> cols(static_cast<size_t>(nv));
    for (const auto &e : hess)
      if (e.second != 0.0) cols[e.first.second].push_back({e.first.first, e.second});
    for (const auto &c : cols)
      for (const auto &e : c) hindex.push_back(e.first), hvalue.push_back(e.second);
    HighsPtr h(create_highs());
    Highs_setDoubleOptionValue(h.get(), "time_limit",
                                is_pos_inf(engine_seconds(time_left)) ? INFINITY : std::max(0.0, time_left));
    // The instance runs on the thread of the run that asked, single-threaded.
    Highs_setIntOptionValue(h.get(), "threads", 1);
    Highs_setDoubleOptionValue(h.get(), "primal_feasibility_tolerance", feastol);
    Highs_setDoubleOptionValue(h.get(), "dual_feasibility_tolerance", feastol);
    if (regularization >= 0.0) Highs_setDoubleOptionValue(h.get(), "qp_regularization_value", regularization);
    int nc = static_cast<int>(rlo.size());
    // The active-set QP solver changes its working set by a row or bound an
    // iteration; on some tiny programs it cycles without end (and grows its
    // memory), where no time limit stops it. A proof it has not found after
    // this many passes over the rows and bounds is given up: the run goes on
    // as without the proof.
    if (!hess.empty()) {
      const double cap = kProofQpPasses * (static_cast<double>(nv) + nc) + kProofQpIterationsMin;
      Highs_setIntOptionValue(h.get(), "qp_iteration_limit", static_cast<HighsInt>(std::min<double>(cap, 1e9)));
    }
    HighsInt rc = Highs_passModel(h.get(), nv, nc, static_cast<HighsInt>(index.size()),
                                  static_cast<HighsInt>(hvalue.size()), kHighsMatrixFormatRowwise,
                                  kHighsHessianFormatTriangular, kHighsObjSenseMinimize, offset, cost.data(),
                                  clo.data(), cup.data(), rlo.data(), rup.data(), start.data(),
                                  index.empty() ? nullptr : index.data(), value.empty() ? nullptr : value.data(),
                                  hvalue.empty() ? nullptr : hstart.data(), hvalue.empty() ? nullptr : hindex.data(),
                                  hvalue.empty() ? nullptr : hvalue.data(), nullptr);
    if (rc == kHighsStatusError || run_highs(h.get()) == kHighsStatusError) return kHighsModelStatusSolveError;
    HighsInt status = Highs_getModelStatus(h.get());
    if (status == kHighsModelStatusOptimal) Highs_getDoubleInfoValue(h.get(), "objective_function_value", obj);
    if (keep && status == kHighsModelStatusOptimal) {
      x.assign(static_cast<size_t>(nv), 0.0), row_dual.assign(static_cast<size_t>(nc), 0.0);
      std::vector<double> col_dual(static_cast<size_t>(nv)), row_value(static_cast<size_t>(nc));
      if (Highs_getSolution(h.get(), x.data(), col_dual.data(), row_value.data(), row_dual.data()) == kHighsStatusError)
        x.clear(), row_dual.clear();
    } else if (keep && status == kHighsModelStatusInfeasible) {
      HighsInt has = 0;
      dual_ray.assign(static_cast<size_t>(nc), 0.0);
      if (Highs_getDualRay(h.get(), &has, dual_ray.data()) == kHighsStatusError || !has) dual_ray.clear();
    }
    return status;
  }
};

// Moves x, the QP solver's minimiser of the program `p` with row duals y,
// to where the Lagrangian's gradient cost + Hx - A'y vanishes on the
// columns with an infinite bound: the certificate built there (each row's
// linearisation at x, y) must cancel exactly on those columns, which a
// minimiser found to the solver's tolerance does not (on a singular
// Hessian it may be far off). Newton steps on those columns, H_FF d =
// -grad_F, the gradient summed with compensation, H_FF factored with a
// regularisation of 1e-12 of its largest diagonal entry that a few rounds
// of refinement take out. Any x gives valid linearisations: the step
// changes what the certificate proves, never whether it holds, which
// farkas_proof judges. False where the columns' block cannot be factored.
// The Lagrangian point's Newton steps (polish_lagrangian_point): their
// rounds at most, the regularisation of H_FF relative to its largest
// diagonal entry (taken out by the later rounds), and the factor's pivot
// floor and multiply-adds at most.
constexpr int kLagrangianRounds = 4;
constexpr double kLagrangianReg = 1e-12;
constexpr double kLagrangianPivot = 1e-300, kLagrangianFlops = 1e12;

// The columns with an infinite bound (free_cols), and each column's place
// among them (col; -1: none).
struct FreeColumns {
  std::vector<int> col, free_cols;
  explicit FreeColumns(const SolverModel &sm) : col(static_cast<size_t>(sm.nv), -1) {
    for (int j = 0; j < sm.nv; ++j)
      if (!std::isfinite(sm.clo[j]) || !std::isfinite(sm.cup[j]))
        col[j] = static_cast<int>(free_cols.size()), free_cols.push_back(j);
  }
  int size() const { return static_cast<int>(free_cols.size()); }
};

// H_FF (the program's Hessian on the free columns) by its upper triangle,
// column by column, regularised on its diagonal, factored in a
// fill-reducing order. False where it has no positive diagonal or no
// factor.
bool factor_free_block(const Program &p, const FreeColumns &fc, SparseLdl &ldl) {
  const int nf = fc.size();
  std::vector<std::vector<std::pair<int, double>>> upper(static_cast<size_t>(nf));
  double dmax = 0.0;
  for (const auto &e : p.hess) {
    const int a = fc.col[e.first.first], b = fc.col[e.first.second];
    if (a < 0 || b < 0 || e.second == 0.0) continue;
    upper[std::max(a, b)].push_back({std::min(a, b), e.second});
    if (a == b) dmax = std::max(dmax, std::fabs(e.second));
  }
  if (!(dmax > 0.0)) return false;
  const double reg = kLagrangianReg * dmax;
  SymCsc k;
  k.n = nf;
  k.p.push_back(0);
  for (int c = 0; c < nf; ++c) {
    upper[c].push_back({c, reg});
    for (const auto &t : upper[c]) k.i.push_back(t.first), k.x.push_back(t.second);
    k.p.push_back(static_cast<int>(k.i.size()));
  }
  std::vector<int> perm;
  if (!amd_order(nf, k.p.data(), k.i.data(), perm)) return false;
  return ldl.factor(k, perm, kLagrangianPivot, kLagrangianFlops);
}

// The Lagrangian's gradient cost + Hx - A'y on the free columns, summed
// with compensation (hcols: H's entries by column, both triangles).
std::vector<ExactSum> free_gradient(const Program &p, const Store &s, const SolverModel &sm, const FreeColumns &fc,
                                    const std::vector<std::vector<std::pair<int, double>>> &hcols,
                                    const std::vector<double> &y, const std::vector<double> &x) {
  std::vector<ExactSum> g(static_cast<size_t>(fc.size()));
  for (int f = 0; f < fc.size(); ++f) {
    const int j = fc.free_cols[f];
    g[f].add(p.cost[j]);
    for (const auto &t : hcols[j]) g[f].add_product(t.second, x[t.first]);
  }
  for (int i = 0; i < sm.nc && static_cast<size_t>(i) < y.size(); ++i) {
    if (y[i] == 0.0) continue;
    RowView row = s.row(i);
    for (int t = 0; t < row.len; ++t)
      if (fc.col[row.ind[t]] >= 0) g[fc.col[row.ind[t]]].add_product(-y[i], row.val[t]);
  }
  return g;
}

bool polish_lagrangian_point(const Program &p, const Store &s, const SolverModel &sm, const std::vector<double> &y,
                             std::vector<double> &x) {
  const FreeColumns fc(sm);
  const int nf = fc.size();
  if (nf == 0) return true;
  SparseLdl ldl;
  if (!factor_free_block(p, fc, ldl)) return false;
  std::vector<std::vector<std::pair<int, double>>> hcols(static_cast<size_t>(sm.nv));
  for (const auto &e : p.hess) {
    if (e.second == 0.0) continue;
    hcols[e.first.first].push_back({e.first.second, e.second});
    if (e.first.first != e.first.second) hcols[e.first.second].push_back({e.first.first, e.second});
  }
  for (int round = 0; round < kLagrangianRounds; ++round) {
    const std::vector<ExactSum> g = free_gradient(p, s, sm, fc, hcols, y, x);
    std::vector<double> step(static_cast<size_t>(nf));
    bool moved = false;
    for (int f = 0; f < nf; ++f) step[f] = -g[f].value(), moved = moved || step[f] != 0.0;
    if (!moved) break;
    ldl.solve(step);
    for (int f = 0; f < nf; ++f) {
      if (!std::isfinite(step[f])) return false;
      x[fc.free_cols[f]] += step[f];
    }
  }
  return true;
}

// The best Farkas certificate from given cuts: maximises
//   y'b - sum_k s_k d_k - max over the bounds of (A'y - sum_k s_k c_k)'x
// over row multipliers y (Pi's signs) and scales 0 <= s_k <= 1 of the cuts
// c_k'x <= d_k, an LP with one row per column j,
//   a_j'y - sum_k s_k c_kj - p_j + q_j = 0,
// p_j >= 0 (costing u_j) only where the upper bound u_j is finite, q_j >= 0
// (costing -l_j) only where l_j is. The simplex's basic solution cancels
// the columns without bounds to rounding, which a Lagrangian minimiser
// found to a solver's tolerance does not; the scales make up for the
// rows' weights being as inexact. Fills cert where the optimum is positive
// (and says so). Cut k belongs to quadratic row row_of[k] (empty: to row k,
// one a row); a row's cuts, each scaled, are summed into its inequality,
// which every x meeting the row then meets too.
// The feasibility tolerances of certificate_of_cuts's program: its
// columns without bounds must cancel to rounding.
constexpr double kCutsProgramTol = 1e-9;

// certificate_of_cuts's program: the columns of each row's sides (yplus,
// yminus; -1: none) and of each cut's scale (-1: none).
struct CutsProgram {
  Program lp;
  std::vector<int> yplus, yminus, scale;
};

CutsProgram cuts_program(const Store &s, const SolverModel &sm, const std::vector<EngineExtras::Cut> &cuts) {
  CutsProgram out;
  Program &lp = out.lp;
  std::vector<std::vector<std::pair<int, double>>> col_terms(static_cast<size_t>(sm.nv));
  auto add_col = [&](double cost, double lo, double up) {
    lp.cost.push_back(cost), lp.clo.push_back(lo), lp.cup.push_back(up);
    return lp.nv++;
  };
  // y_i = y+_i (lower side) + y-_i (upper side).
  out.yplus.assign(static_cast<size_t>(sm.nc), -1), out.yminus.assign(static_cast<size_t>(sm.nc), -1);
  for (int i = 0; i < sm.nc; ++i) {
    RowView row = s.row(i);
    for (int side = 0; side < 2; ++side) {
      double b = side == 0 ? sm.rlo[i] : sm.rup[i];
      if (!std::isfinite(b)) continue;
      int col = side == 0 ? add_col(-b, 0.0, INFINITY) : add_col(-b, -INFINITY, 0.0);
      (side == 0 ? out.yplus : out.yminus)[i] = col;
      for (int k = 0; k < row.len; ++k) col_terms[row.ind[k]].push_back({col, row.val[k]});
    }
  }
  out.scale.assign(cuts.size(), -1);
  for (size_t k = 0; k < cuts.size(); ++k) {
    if (cuts[k].ind.empty()) continue;
    out.scale[k] = add_col(cuts[k].rhs, 0.0, 1.0);
    for (size_t t = 0; t < cuts[k].ind.size(); ++t)
      col_terms[cuts[k].ind[t]].push_back({out.scale[k], -cuts[k].val[t]});
  }
  for (int j = 0; j < sm.nv; ++j) {
    if (std::isfinite(sm.cup[j])) col_terms[j].push_back({add_col(sm.cup[j], 0.0, INFINITY), -1.0});
    if (std::isfinite(sm.clo[j])) col_terms[j].push_back({add_col(-sm.clo[j], 0.0, INFINITY), 1.0});
    lp.add_row(0.0, 0.0, col_terms[j]);
  }
  return out;
}

// Each quadratic row's scaled cuts (cut k of row row_of[k]) summed, column
// by column, into its inequality in cert.cuts.
void sum_cuts_by_row(const Store &s, const std::vector<EngineExtras::Cut> &cuts, const std::vector<size_t> &row_of,
                     Certificate &cert) {
  cert.cuts.assign(s.qcons().size(), {});
  std::vector<std::map<int, double>> sums(s.qcons().size());
  for (size_t k = 0; k < cuts.size(); ++k) {
    if (cuts[k].rhs == 0.0 && std::all_of(cuts[k].val.begin(), cuts[k].val.end(), [](double v) { return v == 0.0; }))
      continue;
    EngineExtras::Cut &to = cert.cuts[row_of[k]];
    to.rhs += cuts[k].rhs;
    for (size_t t = 0; t < cuts[k].ind.size(); ++t) sums[row_of[k]][cuts[k].ind[t]] += cuts[k].val[t];
  }
  for (size_t q = 0; q < sums.size(); ++q)
    for (const auto &e : sums[q])
      if (e.second != 0.0) cert.cuts[q].ind.push_back(e.first), cert.cuts[q].val.push_back(e.second);
}

bool certificate_of_cuts(const Store &s, const SolverModel &sm, std::vector<EngineExtras::Cut> cuts,
                         double time_left, Certificate &cert, const std::vector<size_t> &row_of = {}) {
  CutsProgram prog = cuts_program(s, sm, cuts);
  Program &lp = prog.lp;
  lp.keep = true;
  double value = 0.0;
  if (lp.solve(time_left, kCutsProgramTol, &value) != kHighsModelStatusOptimal || !(value < 0.0) ||
      lp.x.size() != static_cast<size_t>(lp.nv))
    return false;
  cert.y.assign(static_cast<size_t>(sm.nc), 0.0);
  for (int i = 0; i < sm.nc; ++i) {
    if (prog.yplus[i] >= 0) cert.y[i] += lp.x[prog.yplus[i]];
    if (prog.yminus[i] >= 0) cert.y[i] += lp.x[prog.yminus[i]];
  }
  for (size_t k = 0; k < cuts.size(); ++k) {
    double sk = prog.scale[k] >= 0 ? lp.x[prog.scale[k]] : 0.0;
    for (double &v : cuts[k].val) v *= sk;
    cuts[k].rhs *= sk;
  }
  if (row_of.empty()) cert.cuts = std::move(cuts);
  else sum_cuts_by_row(s, cuts, row_of, cert);
  return true;
}

// A convex function of the quadratic row q that is <= 0 wherever the row
// holds within the bounds, with its gradient at x: sign (q(x) - rhs) for a
// row taken as a PSD quadratic; for a cone, P(x) <= coef x_i x_j with
// x_i, x_j >= 0, sqrt(P(x)) - sqrt(coef x_i x_j), of degree 1 (convex: a
// norm less a geometric mean), taken at x with x_i, x_j moved up to `floor`
// at least (any point of its domain gives a valid cut). False where the
// function has no gradient there (a cone at P = 0, where the row holds).
bool row_function(const QConstr &c, const ConeForm *cone, std::vector<double> x, double floor, double &value,
                  std::vector<double> &grad) {
  std::fill(grad.begin(), grad.end(), 0.0);
  if (!cone) {
    const double sign = c.sense == '>' ? -1.0 : 1.0;
    add_quadratic_gradient(c, x.data(), sign, grad);
    value = sign * (quadratic_activity(c, x.data()) - c.rhs);
    return true;
  }
  const int i = cone->i, j = cone->j;
  x[i] = std::max(x[i], floor), x[j] = std::max(x[j], floor);
  double form = 0.0;
  for (size_t k = 0; k < c.qval.size(); ++k) {
    int a = c.qrow[k], b = c.qcol[k];
    if (std::minmax(a, b) == std::minmax(i, j)) continue;
    double v = cone->sign * c.qval[k];
    form += v * x[a] * x[b];
    grad[a] += v * x[b], grad[b] += v * x[a];
  }
  if (!(form > 0.0)) return false;
  const double root = std::sqrt(form), mean = std::sqrt(cone->coef * x[i] * x[j]);
  for (double &g : grad) g /= 2 * root;
  if (i == j) {
    grad[i] -= std::sqrt(cone->coef);
  } else {
    grad[i] -= 0.5 * std::sqrt(cone->coef * x[j] / x[i]);
    grad[j] -= 0.5 * std::sqrt(cone->coef * x[i] / x[j]);
  }
  value = root - mean;
  return true;
}

}  // namespace

void add_quadratic_gradient(const QConstr &c, const double *x, double w, std::vector<double> &g) {
  for (size_t k = 0; k < c.lind.size(); ++k) g[c.lind[k]] += w * c.lval[k];
  for (size_t k = 0; k < c.qval.size(); ++k) {
    g[c.qrow[k]] += w * c.qval[k] * x[c.qcol[k]];
    g[c.qcol[k]] += w * c.qval[k] * x[c.qrow[k]];
  }
}

namespace {

// HiGHS's feasibility tolerances for the Lagrangian's program: the
// certificate built from its point must cancel on the free columns.
constexpr double kLagrangianProgramTol = 1e-9;

// The Lagrangian program of lagrangian_bound_proves: the weighted rows
// summed into one objective over the linear rows and the bounds.
Program lagrangian_program(const Store &s, const SolverModel &sm, const std::vector<RowTerm> &rows) {
  Program p;
  p.nv = sm.nv;
  p.cost.assign(static_cast<size_t>(sm.nv), 0.0);
  p.clo = sm.clo;
  p.cup = sm.cup;
  p.add_linear_rows(s, sm);
  for (size_t q = 0; q < rows.size() && q < s.qcons().size(); ++q) {
    const RowTerm &t = rows[q];
    if (!(t.weight > 0.0)) continue;
    const QConstr &c = s.qcons()[q];
    if (t.linear) {
      for (int j = 0; j < sm.nv && static_cast<size_t>(j) < t.lin.size(); ++j) p.cost[j] += t.weight * t.lin[j];
      p.offset += t.weight * t.at0;
      continue;
    }
    double sign = c.sense == '>' ? -1.0 : 1.0, w = sign * t.weight;
    for (size_t k = 0; k < c.lind.size(); ++k) p.cost[c.lind[k]] += w * c.lval[k];
    p.offset -= w * c.rhs;
    // 1/2 x'Hx = w x'Qx: H's lower triangle takes 2 w v on the diagonal
    // and w v below it.
    for (size_t k = 0; k < c.qval.size(); ++k) {
      int i = c.qrow[k], j = c.qcol[k];
      if (i == j) p.hess[{i, i}] += 2 * w * c.qval[k];
      else p.hess[{std::max(i, j), std::min(i, j)}] += w * c.qval[k];
    }
  }
  return p;
}

// Each weighted row's linearisation at x (any x: a convex row lies above
// each of them).
std::vector<EngineExtras::Cut> linearisations(const Store &s, const SolverModel &sm, const std::vector<RowTerm> &rows,
                                              const std::vector<double> &x) {
  std::vector<EngineExtras::Cut> cuts(s.qcons().size());
  std::vector<double> grad(static_cast<size_t>(sm.nv));
  for (size_t q = 0; q < rows.size() && q < s.qcons().size(); ++q) {
    const RowTerm &t = rows[q];
    if (!(t.weight > 0.0)) continue;
    EngineExtras::Cut &cut = cuts[q];
    if (t.linear) {
      // weight (lin'x + at0) <= 0 wherever the row holds.
      for (int j = 0; j < sm.nv && static_cast<size_t>(j) < t.lin.size(); ++j)
        if (t.lin[j] != 0.0) cut.ind.push_back(j), cut.val.push_back(t.weight * t.lin[j]);
      cut.rhs = -t.weight * t.at0;
      continue;
    }
    // g(x) = sign (q(x) - rhs) <= 0 is convex, so g(x*) + grad g(x*)'(x -
    // x*) <= 0 wherever the row holds: with q(x) = x'Qx + a'x, that is
    // sign (2Qx* + a)'x <= sign (x*'Qx* + rhs), whose right-hand side is
    // summed with compensation (its terms cancel on far points).
    const QConstr &c = s.qcons()[q];
    double w = (c.sense == '>' ? -1.0 : 1.0) * t.weight;
    std::fill(grad.begin(), grad.end(), 0.0);
    add_quadratic_gradient(c, x.data(), 1.0, grad);
    for (int j = 0; j < sm.nv; ++j)
      if (grad[j] != 0.0) cut.ind.push_back(j), cut.val.push_back(w * grad[j]);
    ExactSum xqx(c.rhs);
    for (size_t k = 0; k < c.qval.size(); ++k) xqx.add_product(c.qval[k], x[c.qrow[k]], x[c.qcol[k]]);
    cut.rhs = w * xqx.value();
  }
  return cuts;
}

// The certificate's rows must cancel exactly on columns without bounds:
// the minimiser of the program as it is, without HiGHS's regularisation,
// taken into p where HiGHS finds it. Whether p's point is exact (an LP's
// basic solution is already).
bool exact_minimiser(Program &p, double time_left) {
  if (p.hess.empty()) return true;
  Program exact = p;
  exact.regularization = 0.0;
  double v = 0.0;
  if (exact.solve(time_left, kLagrangianProgramTol, &v) != kHighsModelStatusOptimal) return false;
  p.x = std::move(exact.x), p.row_dual = std::move(exact.row_dual);
  return true;
}

// A certificate from the program's optimum p (a point of the model's
// size), into out: the best of the linearisations at its point
// (certificate_of_cuts); where the LP finds none that holds (it may take
// the cuts for independent to its tolerance where they cancel only to
// rounding), the program's own row duals with the cuts as they are, when
// its minimiser is exact; then the minimiser polished on the columns
// without bounds, the linearisations taken there.
bool lagrangian_certificate(const Store &s, const SolverModel &sm, const std::vector<RowTerm> &rows, const Program &p,
                            bool exact_point, double time_left, Certificate &out) {
  std::vector<EngineExtras::Cut> cuts = linearisations(s, sm, rows, p.x);
  bool holds = certificate_of_cuts(s, sm, cuts, time_left, out) && farkas_holds(s, sm, out.y, out.cuts);
  if (!holds && exact_point) {
    out.y.assign(p.row_dual.begin(), p.row_dual.begin() + sm.nc);
    out.cuts = cuts;
    holds = farkas_holds(s, sm, out.y, out.cuts);
  }
  if (!holds && !p.hess.empty() && p.row_dual.size() >= static_cast<size_t>(sm.nc)) {
    std::vector<double> y(p.row_dual.begin(), p.row_dual.begin() + sm.nc), x = p.x;
    if (polish_lagrangian_point(p, s, sm, y, x)) {
      out.y = std::move(y);
      out.cuts = linearisations(s, sm, rows, x);
      holds = farkas_holds(s, sm, out.y, out.cuts);
    }
  }
  return holds;
}

}  // namespace

bool lagrangian_bound_proves(const Store &s, const SolverModel &sm, const std::vector<RowTerm> &rows,
                             double margin, double time_left, double *bound, Certificate *cert) {
  Program p = lagrangian_program(s, sm, rows);
  // The value HiGHS reports is that of its last point, which bounds the
  // program's minimum from above only: on a singular Hessian whose terms
  // cancel it may stop far above the minimum. What proves infeasibility
  // is the certificate built from that point and the duals, checked on the
  // model's data in compensated arithmetic (farkas_holds); a value without
  // one proves nothing.
  Certificate local;
  Certificate &out = cert ? *cert : local;
  double value = 0.0;
  p.keep = true;
  HighsInt status = p.solve(time_left, kLagrangianProgramTol, &value);
  if (status == kHighsModelStatusInfeasible) {
    *bound = kInf;
    if (p.dual_ray.empty()) return false;
    out.y = std::move(p.dual_ray), out.cuts.clear();
    return farkas_holds(s, sm, out.y, out.cuts);
  }
  if (status != kHighsModelStatusOptimal) return false;
  *bound = value;
  // A positive value short of the margin still makes a certificate: the
  // rows miss each other by less than the tolerance, which another
  // engine's verdict of infeasibility may still take as its proof.
  if (!(value > 0.0)) return false;
  const bool exact_point = exact_minimiser(p, time_left);
  if (p.x.size() != static_cast<size_t>(sm.nv)) return false;
  return lagrangian_certificate(s, sm, rows, p, exact_point, time_left, out) && value > margin;
}

bool cutting_plane_certificate(const Store &s, const SolverModel &sm, const std::vector<const ConeForm *> &cones,
                               double time_left, Certificate &cert, const std::atomic<int> *stop) {
  // Rounds of cuts, and how far above 0 the relaxation's optimum must be
  // before the certificate LP is asked (below it, more cuts).
  constexpr int kRounds = 200;
  constexpr double kGap = 1e-12;
  // The cuts' entries the relaxation may hold: its LPs stay small.
  constexpr double kMaxCutEntries = 4e6;
  const size_t nq = s.qcons().size();
  const Countdown time(time_left);
  auto left = [&] { return time.left(); };
  // min t over the linear rows, the bounds and the cuts relaxed by t
  // (each cut's gradient scaled to 1), t >= -1; column nv is t.
  Program p;
  p.nv = sm.nv + 1;
  p.cost.assign(static_cast<size_t>(p.nv), 0.0);
  p.cost[sm.nv] = 1.0;
  p.clo = sm.clo, p.cup = sm.cup;
  p.clo.push_back(-1.0), p.cup.push_back(INFINITY);
  p.add_linear_rows(s, sm);
  p.keep = true;
  std::vector<EngineExtras::Cut> cuts;
  std::vector<size_t> row_of;
  std::vector<double> grad(static_cast<size_t>(sm.nv));
  for (int round = 0; round < kRounds; ++round) {
    if (!(left() > 0.0) || (stop && stop->load() != 0)) return false;
    if (static_cast<double>(p.index.size()) > kMaxCutEntries) return false;
    double t = 0.0;
    HighsInt status = p.solve(left(), 1e-9, &t);
    if (status == kHighsModelStatusInfeasible) {
      double bound = 0.0;
      return lagrangian_bound_proves(s, sm, {}, 0.0, left(), &bound, &cert) && !cert.y.empty();
    }
      if (status != kHighsModelStatusOptimal || p.x.size() != static_cast<size_t>(p.nv)) return false;
    if (t > kGap && certificate_of_cuts(s, sm, cuts, left(), cert, row_of)) return true;
    std::vector<double> x(p.x.begin(), p.x.begin() + sm.nv);
    double xmax = 1.0;
    for (double v : x) xmax = std::max(xmax, std::fabs(v));
    bool added = false;
    for (size_t q = 0; q < nq; ++q) {
      const QConstr &c = s.qcons()[q];
      const ConeForm *cone = q < cones.size() ? cones[q] : nullptr;
      double value = 0.0;
      if (!row_function(c, cone, x, 1e-9 * xmax, value, grad)) continue;
      double gmax = 0.0;
      for (double g : grad) gmax = std::max(gmax, std::fabs(g));
      if (!(gmax > 0.0) || !std::isfinite(gmax) || !(value > -kGap * std::max(1.0, gmax * xmax))) continue;
      // f(x*) + g'(x - x*) <= 0 wherever the row holds: g'x <= g'x* - f(x*).
      EngineExtras::Cut cut;
      std::vector<std::pair<int, double>> terms;
      double gx = 0.0;
      for (int j = 0; j < sm.nv; ++j) {
        if (grad[j] == 0.0) continue;
        cut.ind.push_back(j), cut.val.push_back(grad[j]);
        terms.push_back({j, grad[j] / gmax});
        gx += grad[j] * x[j];
      }
      cut.rhs = gx - value;
      terms.push_back({sm.nv, -1.0});
      p.add_row(-INFINITY, cut.rhs / gmax, terms);
      cuts.push_back(std::move(cut));
      row_of.push_back(q);
      added = true;
    }
    // No row broken at the relaxation's point: it is a point of the model.
    if (!added) return false;
  }
  return false;
}

namespace {

// The quadratic rows' parts a curve is judged by: per row oriented to
// g(x) = x'Px + a'x - b <= 0, P v of a vector v (P symmetric from the
// terms v x_i x_j), u'Pv summed with compensation, and grad g(x0)'v.
void add_pv(const QConstr &c, double sign, const std::vector<double> &v, std::vector<double> &pv) {
  std::fill(pv.begin(), pv.end(), 0.0);
  for (size_t k = 0; k < c.qval.size(); ++k) {
    const int i = c.qrow[k], j = c.qcol[k];
    const double w = sign * c.qval[k];
    if (i == j) {
      pv[i] += w * v[i];
    } else {
      pv[i] += 0.5 * w * v[j];
      pv[j] += 0.5 * w * v[i];
    }
  }
}
ExactSum form_of(const QConstr &c, double sign, const std::vector<double> &u, const std::vector<double> &v) {
  ExactSum f;
  for (size_t k = 0; k < c.qval.size(); ++k) {
    const int i = c.qrow[k], j = c.qcol[k];
    if (i == j) {
      f.add_product(sign * c.qval[k], u[i], v[i]);
    } else {
      f.add_product(0.5 * sign * c.qval[k], u[i], v[j]);
      f.add_product(0.5 * sign * c.qval[k], u[j], v[i]);
    }
  }
  return f;
}
ExactSum lin_of(const QConstr &c, double sign, const std::vector<double> &v) {
  ExactSum f;
  for (size_t k = 0; k < c.lind.size(); ++k) f.add_product(sign * c.lval[k], v[c.lind[k]]);
  return f;
}

// The rows' and bounds' sign conditions of a direction (the recession
// LP's), as LP rows over the first nv columns of `p`.
void add_direction_cone(const Store &s, const SolverModel &sm, Program &p) {
  for (int i = 0; i < sm.nc; ++i) {
    RowView row = s.row(i);
    std::vector<std::pair<int, double>> terms;
    for (int k = 0; k < row.len; ++k) terms.push_back({row.ind[k], row.val[k]});
    p.add_row(std::isfinite(sm.rlo[i]) ? 0.0 : -INFINITY, std::isfinite(sm.rup[i]) ? 0.0 : INFINITY, terms);
  }
  for (int j = 0; j < sm.nv; ++j) {
    p.clo[j] = std::isfinite(sm.clo[j]) ? 0.0 : -1.0;
    p.cup[j] = std::isfinite(sm.cup[j]) ? 0.0 : 1.0;
  }
}

// The direction programs of curve_proves_unbounded: HiGHS's feasibility
// tolerances, and how far below 0 an optimum must be to give a direction
// (one that falls by more than rounding).
constexpr double kDirectionTol = 1e-9;
constexpr double kDirectionFalls = 1e-9;

// Each quadratic row's gradient at x, in the sign of its <= form.
std::vector<std::vector<double>> row_gradients(const Store &s, const std::vector<double> &x) {
  std::vector<double> grad(x.size());
  std::vector<std::vector<double>> grads(s.qcons().size());
  for (size_t q = 0; q < grads.size(); ++q) {
    const QConstr &c = s.qcons()[q];
    std::fill(grad.begin(), grad.end(), 0.0);
    add_quadratic_gradient(c, x.data(), c.sense == '>' ? -1.0 : 1.0, grad);
    grads[q] = grad;
  }
  return grads;
}

// The program of e: a direction of the rows and bounds, flat on each PSD
// row's quadratic part and on each cone's operands, not raising the
// objective, that every quadratic row's gradient at x0 falls along by
// sigma: maximise sigma (column nv) in [0, 1].
Program flat_direction_program(const Store &s, const SolverModel &sm, const std::vector<const ConeForm *> &cones,
                               const std::vector<std::vector<double>> &grads) {
  const int nv = sm.nv;
  Program pe;
  pe.nv = nv + 1;
  pe.cost.assign(static_cast<size_t>(nv) + 1, 0.0);
  pe.cost[nv] = -1.0;
  pe.clo.assign(static_cast<size_t>(nv) + 1, 0.0), pe.cup.assign(static_cast<size_t>(nv) + 1, 1.0);
  add_direction_cone(s, sm, pe);
  {
    std::vector<std::pair<int, double>> obj;
    for (int j = 0; j < nv; ++j)
      if (sm.cost[j] != 0.0) obj.push_back({j, sm.sense * sm.cost[j]});
    if (!obj.empty()) pe.add_row(-INFINITY, 0.0, obj);
  }
  for (size_t q = 0; q < s.qcons().size(); ++q) {
    const QConstr &c = s.qcons()[q];
    const ConeForm *cone = q < cones.size() ? cones[q] : nullptr;
    std::map<int, std::map<int, double>> rows;
    for (size_t k = 0; k < c.qval.size(); ++k) {
      const int i = c.qrow[k], j = c.qcol[k];
      if (cone && std::minmax(i, j) == std::minmax(cone->i, cone->j)) continue;
      if (i == j) rows[i][i] += c.qval[k];
      else rows[i][j] += c.qval[k] / 2, rows[j][i] += c.qval[k] / 2;
    }
    for (const auto &row : rows) {
      std::vector<std::pair<int, double>> terms(row.second.begin(), row.second.end());
      pe.add_row(0.0, 0.0, terms);
    }
    std::vector<std::pair<int, double>> terms;
    for (int j = 0; j < nv; ++j)
      if (grads[q][j] != 0.0) terms.push_back({j, grads[q][j]});
    terms.push_back({nv, 1.0});
    pe.add_row(-INFINITY, 0.0, terms);
  }
  return pe;
}

// The program of d: a direction of the rows and bounds along which the
// objective falls, that no cone's own term turns up along e (d'Pe <= 0).
Program falling_direction_program(const Store &s, const SolverModel &sm, const std::vector<double> &e) {
  const int nv = sm.nv;
  std::vector<double> pv(static_cast<size_t>(nv));
  Program pd;
  pd.nv = nv;
  pd.cost.resize(static_cast<size_t>(nv));
  for (int j = 0; j < nv; ++j) pd.cost[j] = sm.sense * sm.cost[j];
  pd.clo.assign(static_cast<size_t>(nv), 0.0), pd.cup.assign(static_cast<size_t>(nv), 0.0);
  add_direction_cone(s, sm, pd);
  for (size_t q = 0; q < s.qcons().size(); ++q) {
    const QConstr &c = s.qcons()[q];
    add_pv(c, c.sense == '>' ? -1.0 : 1.0, e, pv);
    std::vector<std::pair<int, double>> terms;
    for (int j = 0; j < nv; ++j)
      if (pv[j] != 0.0) terms.push_back({j, pv[j]});
    if (!terms.empty()) pd.add_row(-INFINITY, 0.0, terms);
  }
  return pd;
}

// A direction program solved within the time left, its point kept: false
// where it has no optimum below -kDirectionFalls or no point of `size`.
bool direction_found(Program &p, const Countdown &time, size_t size) {
  p.keep = true;
  double value = 0.0;
  return time.left() > 0.0 && p.solve(time.left(), kDirectionTol, &value) == kHighsModelStatusOptimal &&
         value < -kDirectionFalls && p.x.size() == size;
}

// The curve x(t) = x0 + t (d + mu e) + t^2 lambda e bent from directions d
// and e: mu makes each row's slope at x0 fall, lambda its curvature along
// the curve. d and e leave as the curve's; false where a row's gradient
// does not fall along e.
bool bend_curve(const Store &s, const std::vector<std::vector<double>> &grads, std::vector<double> &d,
                std::vector<double> &e) {
  const size_t nq = s.qcons().size(), nv = d.size();
  double mu = 0.0;
  std::vector<double> slope(nq);
  for (size_t q = 0; q < nq; ++q) {
    double se = 0.0, sd = 0.0;
    for (size_t j = 0; j < nv; ++j) se += grads[q][j] * e[j], sd += grads[q][j] * d[j];
    slope[q] = se;
    if (!(se < 0.0)) return false;
    mu = std::max(mu, 2.0 * sd / -se);
  }
  for (size_t j = 0; j < nv; ++j) d[j] += mu * e[j];
  double lambda = 1.0;
  for (size_t q = 0; q < nq; ++q) {
    const QConstr &c = s.qcons()[q];
    double dpd = form_of(c, c.sense == '>' ? -1.0 : 1.0, d, d).value();
    lambda = std::max(lambda, 2.0 * dpd / -slope[q]);
  }
  for (double &v : e) v *= lambda;
  return true;
}

// curve_holds: a move of a direction against a finite bound within this
// share of the direction's size is rounding (made 0), and a coefficient
// below this share of its terms is strictly negative.
constexpr double kCurveRounding = 1e-9;

// A coefficient that must be at most 0 is held to that without a margin:
// along an unbounded curve a positive one, however small beside its
// terms, wins for t large enough (a near-singular row's e'Pe is such).
bool coefficient_above(const ExactSum &f) { return f.value() > 0.0; }
bool coefficient_below(const ExactSum &f) { return f.value() < -kCurveRounding * f.terms(); }

// Bounds: a move of v against a finite side within the margin of v's size
// is made 0, as for a ray; false where a larger one breaks it.
bool within_bounds(const SolverLp &lp, std::vector<double> &v) {
  double size = 0.0;
  for (double a : v) size = std::isfinite(a) ? std::max(size, std::fabs(a)) : INFINITY;
  if (!std::isfinite(size)) return false;
  for (int j = 0; j < lp.nv; ++j) {
    double &a = v[j];
    bool low = std::isfinite(lp.clo[j]) && lp.clo[j] > -kInf, up = std::isfinite(lp.cup[j]) && lp.cup[j] < kInf;
    if ((low && a < 0.0) || (up && a > 0.0)) {
      if (std::fabs(a) > kCurveRounding * size) return false;
      a = 0.0;
    }
  }
  return true;
}

// Whether each linear row's activity keeps to its finite sides along d
// and e.
bool linear_rows_hold(const Store &s, const SolverLp &lp, const std::vector<double> &d, const std::vector<double> &e) {
  for (int i = 0; i < lp.nc; ++i) {
    RowView row = s.row(i);
    bool low = std::isfinite(lp.rlo[i]) && lp.rlo[i] > -kInf, up = std::isfinite(lp.rup[i]) && lp.rup[i] < kInf;
    for (const std::vector<double> *v : {&d, &e}) {
      ExactSum a;
      for (int k = 0; k < row.len; ++k) a.add_product(row.val[k], (*v)[row.ind[k]]);
      if ((up && coefficient_above(a)) || (low && coefficient_below(a))) return false;
    }
  }
  return true;
}

// Each quadratic row's value along the curve, a polynomial in t with
// g(x0) <= 0 (x0 is a point of the model): every other coefficient at
// most 0 keeps it so for every t >= 0.
bool quadratic_rows_hold(const Store &s, const std::vector<double> &x0, const std::vector<double> &d,
                         const std::vector<double> &e) {
  for (const QConstr &c : s.qcons()) {
    const double sign = c.sense == '>' ? -1.0 : 1.0;
    ExactSum t4 = form_of(c, sign, e, e), t3 = form_of(c, 2 * sign, d, e), t2 = form_of(c, sign, d, d),
             t1 = form_of(c, 2 * sign, x0, d);
    ExactSum x0e = form_of(c, 2 * sign, x0, e), ae = lin_of(c, sign, e), ad = lin_of(c, sign, d);
    t2.add(x0e);
    t2.add(ae);
    t1.add(ad);
    if (coefficient_above(t4) || coefficient_above(t3) || coefficient_above(t2) || coefficient_above(t1))
      return false;
  }
  return true;
}

}  // namespace

bool curve_proves_unbounded(const Store &s, const SolverModel &sm, const std::vector<const ConeForm *> &cones,
                            const std::vector<double> &x0, double time_left) {
  const int nv = sm.nv;
  if (!s.qv().empty() || s.qcons().empty() || x0.size() < static_cast<size_t>(nv)) return false;
  const Countdown time(time_left);
  std::vector<double> x(x0.begin(), x0.begin() + nv);
  const std::vector<std::vector<double>> grads = row_gradients(s, x);
  Program pe = flat_direction_program(s, sm, cones, grads);
  if (!direction_found(pe, time, static_cast<size_t>(nv) + 1)) return false;
  std::vector<double> e(pe.x.begin(), pe.x.begin() + nv);
  Program pd = falling_direction_program(s, sm, e);
  if (!direction_found(pd, time, static_cast<size_t>(nv))) return false;
  std::vector<double> d = pd.x;
  if (!bend_curve(s, grads, d, e)) return false;
  return curve_holds(s, sm, x, d, e);
}

bool curve_holds(const Store &s, const SolverLp &lp, const std::vector<double> &x0, std::vector<double> d,
                 std::vector<double> e) {
  const int nv = lp.nv;
  if (d.size() != static_cast<size_t>(nv) || e.size() != d.size() || x0.size() != d.size() || !s.qv().empty())
    return false;
  if (!within_bounds(lp, d) || !within_bounds(lp, e)) return false;
  if (!linear_rows_hold(s, lp, d, e) || !quadratic_rows_hold(s, x0, d, e)) return false;
  ExactSum ce, cd;
  for (int j = 0; j < nv; ++j) ce.add_product(lp.sense * lp.cost[j], e[j]), cd.add_product(lp.sense * lp.cost[j], d[j]);
  return !coefficient_above(ce) && (coefficient_below(ce) || coefficient_below(cd));
}

std::vector<const ConeForm *> cone_forms(const ModelFacts *facts, size_t nq) {
  std::vector<const ConeForm *> cones(nq, nullptr);
  if (facts)
    for (size_t q = 0; q < nq && q < facts->qcon_is_cone.size(); ++q)
      if (facts->qcon_is_cone[q]) cones[q] = &facts->qcon_cone[q];
  return cones;
}

bool recession_ray(const Store &s, const SolverModel &sm, const std::vector<const ConeForm *> &cones,
                   double time_left, std::vector<double> &d, const std::atomic<int> *stop) {
  const Countdown time(time_left);
  d = recession_lp(s, sm, time_left, cones, {}, stop);
  if (is_recession_ray(s, sm, d, cones)) return true;
  double left = time.left();
  d = cone_recession_ray(s, sm, left, cones, stop);
  return !d.empty();
}

}  // namespace qlx
