// Two LPs that decide unboundedness without a quadratic solver:
//
//   the recession LP   min sense * c'd  over  H d = 0,  a_i'd >= 0 where row
//                      i has a finite lower side, <= 0 where it has a finite
//                      upper one,  d_j >= 0 (<= 0) where column j has a
//                      finite lower (upper) bound, for each quadratic row
//                      x'Px + a'x <= b (oriented so)  P d = 0 and a'd <= 0,
//                      -1 <= d <= 1;
//   the feasibility LP the QP's rows and bounds with no objective.
//
// A negative optimum of the first is a direction along which the objective
// (c'x + x'Qx, with x'Qx constant along it as Hd = 0) falls without end
// from any feasible point, which stays feasible along it (each quadratic
// row's value changes by t a'd <= 0); with a point from the second, a QP is
// unbounded. is_recession_ray measures the ray again on the model, and the
// answer check the point (check.cpp).
#include "solve/proofs/qp_ray.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "core/exact_sum.h"
#include "solve/libs/highs_instance.h"
#include "solve/run/time/clock.h"
#include "solve/run/time/stop_poll.h"

namespace qlx {

void proof_lp_stop(int, const char *, const HighsCallbackDataOut *, HighsCallbackDataIn *in, void *user) {
  // The run's POLLING callback calls first: a terminate() there sets the
  // flag read next.
  poll_hook();
  if (in && user) in->user_interrupt = static_cast<const std::atomic<int> *>(user)->load() != 0 ? 1 : 0;
}

namespace {

struct RowsLp {
  std::vector<int> start{0}, index;
  std::vector<double> value, lo, hi;
  void add(const std::vector<int> &ind, const std::vector<double> &val, double l, double h) {
    index.insert(index.end(), ind.begin(), ind.end());
    value.insert(value.end(), val.begin(), val.end());
    start.push_back(static_cast<int>(index.size()));
    lo.push_back(l), hi.push_back(h);
  }
  int rows() const { return static_cast<int>(lo.size()); }
};

// The simplex iterations a recession LP may take, per row and column: the
// LP of a dense QP whose Hessian has low rank (800 columns, 800 dense rows
// H d = 0 of rank 100) is degenerate throughout, and HiGHS's dual simplex
// once ran on it for over 8 minutes. Such LPs of nine flat-face QPs of
// 537-765 columns took 0.7 to 6.3 iterations per row and column when they
// ended (1000-8500 iterations). An LP that ends at the limit shows no ray,
// so the claim it was to prove stays unproven.
constexpr double kRecessionItersPerSize = 20.0;
constexpr HighsInt kRecessionItersMin = 1000;

HighsInt recession_iteration_limit(int nv, const RowsLp &rows) {
  double size = static_cast<double>(nv) + static_cast<double>(rows.rows());
  return static_cast<HighsInt>(std::min(1e9, kRecessionItersMin + kRecessionItersPerSize * size));
}

// Solves min cost'x over the rows and the bounds; the solution when HiGHS
// finds an optimum (`obj` its value), else empty; `status` (when given)
// gets HiGHS's model status.
// With `integrality` (HiGHS's kinds, one a column) it is a MIP.
// `iterations` (when positive) bounds the simplex iterations; `stop` (when
// given) is the run's stop flag, which ends the solve without a solution.
std::vector<double> solve_lp(int nv, const RowsLp &rows, const std::vector<double> &cost,
                             const std::vector<double> &lo, const std::vector<double> &hi, double seconds,
                             double &obj, HighsInt *status = nullptr, const std::vector<HighsInt> *integrality = nullptr,
                             HighsInt iterations = 0, const std::atomic<int> *stop = nullptr) {
  if (status) *status = kHighsModelStatusNotset;
  if (stop && stop->load() != 0) return {};
  HighsPtr h(create_highs());
  if (std::isfinite(seconds) && !is_pos_inf(engine_seconds(seconds)))
    Highs_setDoubleOptionValue(h.get(), "time_limit", std::max(0.0, seconds));
  if (stop) {
    Highs_setCallback(h.get(), proof_lp_stop, const_cast<std::atomic<int> *>(stop));
    Highs_startCallback(h.get(), kHighsCallbackSimplexInterrupt);
    Highs_startCallback(h.get(), kHighsCallbackIpmInterrupt);
    Highs_startCallback(h.get(), kHighsCallbackMipInterrupt);
  }
  if (iterations > 0) Highs_setIntOptionValue(h.get(), "simplex_iteration_limit", iterations);
  // The instance runs on the thread of the run that asked, single-threaded.
  Highs_setIntOptionValue(h.get(), "threads", 1);
  if (integrality) Highs_setDoubleOptionValue(h.get(), "mip_feasibility_tolerance", 1e-9);
  // A ray is judged against 1e-9 of its terms (ray_meets_definition): the
  // simplex's rows held to its default 1e-7 would break that.
  Highs_setDoubleOptionValue(h.get(), "primal_feasibility_tolerance", 1e-10);
  const int *start = rows.rows() ? rows.start.data() : nullptr;
  HighsInt passed = integrality
                        ? Highs_passModel(h.get(), nv, rows.rows(), static_cast<HighsInt>(rows.index.size()), 0,
                                          kHighsMatrixFormatRowwise, kHighsHessianFormatTriangular,
                                          kHighsObjSenseMinimize, 0.0, cost.data(), lo.data(), hi.data(),
                                          rows.lo.data(), rows.hi.data(), start, rows.index.data(),
                                          rows.value.data(), nullptr, nullptr, nullptr, integrality->data())
                        : Highs_passLp(h.get(), nv, rows.rows(), static_cast<HighsInt>(rows.index.size()),
                                       kHighsMatrixFormatRowwise, kHighsObjSenseMinimize, 0.0, cost.data(),
                                       lo.data(), hi.data(), rows.lo.data(), rows.hi.data(), start,
                                       rows.index.data(), rows.value.data());
  if (passed == kHighsStatusError) return {};
  if (run_highs(h.get()) == kHighsStatusError) return {};
  if (status) *status = Highs_getModelStatus(h.get());
  if (Highs_getModelStatus(h.get()) != kHighsModelStatusOptimal) return {};
  std::vector<double> x(static_cast<size_t>(nv));
  Highs_getSolution(h.get(), x.data(), nullptr, nullptr, nullptr);
  Highs_getDoubleInfoValue(h.get(), "objective_function_value", &obj);
  return x;
}

// Rows of a symmetric matrix given by terms v x_i x_j (repeats summed):
// row i of M with x'Mx the sum, as (column, value) pairs by column.
using MatrixRows = std::map<int, std::map<int, double>>;
void add_terms(MatrixRows &m, std::span<const int> qi, std::span<const int> qj, std::span<const double> qv,
               double sign, const ConeForm *cone) {
  for (size_t k = 0; k < qv.size(); ++k) {
    int i = qi[k], j = qj[k];
    if (cone && std::minmax(i, j) == std::minmax(cone->i, cone->j)) continue;
    double v = sign * qv[k];
    if (i == j) {
      m[i][i] += v;
    } else {
      m[i][j] += v / 2;
      m[j][i] += v / 2;
    }
  }
}

// The quadratic parts the recession LP holds fixed (P d = 0): the
// objective's, then each quadratic row's (oriented to <=), with each row's
// oriented linear part (a'd <= 0).
struct QuadraticParts {
  std::vector<MatrixRows> mats;
  std::vector<std::vector<std::pair<int, double>>> lins;
};
QuadraticParts quadratic_parts(const Store &s, const ConeForms &cones) {
  QuadraticParts p;
  p.mats.emplace_back();
  add_terms(p.mats.back(), s.qi(), s.qj(), s.qv(), 1.0, nullptr);
  for (size_t q = 0; q < s.qcons().size(); ++q) {
    const QConstr &c = s.qcons()[q];
    double sign = c.sense == '>' ? -1.0 : 1.0;
    p.mats.emplace_back();
    add_terms(p.mats.back(), c.qrow, c.qcol, c.qval, sign, q < cones.size() ? cones[q] : nullptr);
    std::vector<std::pair<int, double>> lin;
    for (size_t k = 0; k < c.lind.size(); ++k) lin.push_back({c.lind[k], sign * c.lval[k]});
    p.lins.push_back(std::move(lin));
  }
  return p;
}

}  // namespace

namespace {

// The recession LP's rows, costs and box (see recession_lp). With
// `cone_operands` false, the quadratic part of each cone row (its
// operands; its own term is left out anyway) is not held fixed: the cuts of
// cone_recession_ray stand for it.
struct RecessionLp {
  RowsLp rows;
  std::vector<double> cost, lo, hi;
  double cmax = 0.0;
};
RecessionLp recession_program(const Store &s, const SolverModel &sm, const ConeForms &cones, const QuadraticParts &parts,
                              bool cone_operands) {
  const int nv = sm.nv;
  RecessionLp p;
  // The model's rows as cones, then the quadratic parts' rows.
  for (int i = 0; i < sm.nc; ++i) {
    RowView row = s.row(i);
    p.rows.add(std::vector<int>(row.ind, row.ind + row.len), std::vector<double>(row.val, row.val + row.len),
               std::isfinite(sm.rlo[i]) ? 0.0 : -INFINITY, std::isfinite(sm.rup[i]) ? 0.0 : INFINITY);
  }
  for (size_t k = 0; k < parts.mats.size(); ++k) {
    if (!cone_operands && k > 0 && k - 1 < cones.size() && cones[k - 1]) continue;
    for (const auto &row : parts.mats[k]) {
      std::vector<int> ind;
      std::vector<double> val;
      for (const auto &e : row.second)
        if (e.second != 0.0) ind.push_back(e.first), val.push_back(e.second);
      if (!ind.empty()) p.rows.add(ind, val, 0.0, 0.0);
    }
  }
  for (const auto &lin : parts.lins) {
    if (lin.empty()) continue;
    std::vector<int> ind;
    std::vector<double> val;
    for (const auto &t : lin) ind.push_back(t.first), val.push_back(t.second);
    p.rows.add(ind, val, -INFINITY, 0.0);
  }
  p.cost.resize(static_cast<size_t>(nv)), p.lo.resize(static_cast<size_t>(nv)), p.hi.resize(static_cast<size_t>(nv));
  for (int j = 0; j < nv; ++j) {
    p.cost[j] = sm.sense * sm.cost[j];
    p.cmax = std::max(p.cmax, std::fabs(p.cost[j]));
    p.lo[j] = std::isfinite(sm.clo[j]) ? 0.0 : -1.0;
    p.hi[j] = std::isfinite(sm.cup[j]) ? 0.0 : 1.0;
  }
  return p;
}

// A cone's operands' form S(d) = d'Md over its matrix rows, and M d.
double operand_form(const MatrixRows &m, const std::vector<double> &d, std::map<int, double> *md = nullptr) {
  double form = 0.0;
  for (const auto &row : m) {
    double v = 0.0;
    for (const auto &e : row.second) v += e.second * d[e.first];
    form += d[row.first] * v;
    if (md && v != 0.0) (*md)[row.first] += v;
  }
  return form;
}

}  // namespace

std::vector<double> recession_lp(const Store &s, const SolverModel &sm, double seconds, const ConeForms &cones,
                                 const std::vector<char> &held, const std::atomic<int> *stop) {
  RecessionLp p = recession_program(s, sm, cones, quadratic_parts(s, cones), true);
  for (size_t j = 0; j < held.size() && j < p.lo.size(); ++j)
    if (held[j]) p.lo[j] = p.hi[j] = 0.0;
  double obj = 0.0;
  std::vector<double> d = solve_lp(sm.nv, p.rows, p.cost, p.lo, p.hi, seconds, obj, nullptr, nullptr,
                                   recession_iteration_limit(sm.nv, p.rows), stop);
  if (d.empty() || !(obj < -kRecessionSlope * std::max(1.0, p.cmax))) return {};
  return d;
}

std::vector<double> recession_mip(const Store &s, const SolverModel &sm, double seconds,
                                  const std::vector<SosPattern> &sets, const std::vector<char> &held,
                                  const std::vector<std::vector<int>> &tried, std::vector<int> &chosen) {
  RecessionLp p = recession_program(s, sm, {}, quadratic_parts(s, {}), true);
  std::vector<int> firsts;  // each set's first binary
  for (size_t j = 0; j < held.size() && j < p.lo.size(); ++j)
    if (held[j]) p.lo[j] = p.hi[j] = 0.0;
  std::vector<HighsInt> kind(static_cast<size_t>(sm.nv), kHighsVarTypeContinuous);
  for (const SosPattern &set : sets) {
    // A binary for each choice of the set's moving members, at most one
    // chosen; a member moves (|d_j| <= 1) only with a choice that holds it.
    const int n = static_cast<int>(set.members.size());
    const int choices = std::max(1, n - set.width + 1);
    const int first = static_cast<int>(p.cost.size());
    firsts.push_back(first);
    for (int k = 0; k < choices; ++k) {
      p.cost.push_back(0.0), p.lo.push_back(0.0), p.hi.push_back(1.0);
      kind.push_back(kHighsVarTypeInteger);
    }
    std::vector<int> all(static_cast<size_t>(choices));
    for (int k = 0; k < choices; ++k) all[k] = first + k;
    p.rows.add(all, std::vector<double>(all.size(), 1.0), -INFINITY, 1.0);
    for (int e = 0; e < n; ++e) {
      std::vector<int> ind{set.members[e]};
      for (int k = std::max(0, e - set.width + 1); k <= std::min(e, choices - 1); ++k) ind.push_back(first + k);
      std::vector<double> up(ind.size(), -1.0), down(ind.size(), -1.0);
      up[0] = 1.0, down[0] = -1.0;
      p.rows.add(ind, up, -INFINITY, 0.0);
      p.rows.add(ind, down, -INFINITY, 0.0);
    }
  }
  // Each choice tried before is cut off: some binary differs from it.
  for (const std::vector<int> &t : tried) {
    std::vector<int> ind;
    std::vector<double> val;
    double ones = 0.0;
    for (size_t k = 0; k < sets.size(); ++k) {
      const int choices = std::max(1, static_cast<int>(sets[k].members.size()) - sets[k].width + 1);
      for (int c = 0; c < choices; ++c) {
        ind.push_back(firsts[k] + c);
        val.push_back(t[k] == c ? -1.0 : 1.0);
        ones += t[k] == c;
      }
    }
    p.rows.add(ind, val, 1.0 - ones, INFINITY);
  }
  double obj = 0.0;
  std::vector<double> d = solve_lp(static_cast<int>(p.cost.size()), p.rows, p.cost, p.lo, p.hi, seconds, obj, nullptr,
                                   &kind);
  if (d.empty() || !(obj < -kRecessionSlope * std::max(1.0, p.cmax))) return {};
  // Each set's choice, and its other members' moves (within the MIP's
  // tolerance of 0) made 0.
  chosen.assign(sets.size(), -1);
  size_t at = static_cast<size_t>(sm.nv);
  for (size_t k = 0; k < sets.size(); ++k) {
    const SosPattern &set = sets[k];
    const int n = static_cast<int>(set.members.size());
    const int choices = std::max(1, n - set.width + 1);
    for (int c = 0; c < choices; ++c)
      if (d[at + c] > 0.5) chosen[k] = c;
    at += static_cast<size_t>(choices);
    for (int e = 0; e < n; ++e)
      if (chosen[k] < 0 || e < chosen[k] || e >= chosen[k] + set.width) d[set.members[e]] = 0.0;
  }
  d.resize(static_cast<size_t>(sm.nv));
  return d;
}

std::vector<double> cone_recession_ray(const Store &s, const SolverModel &sm, double seconds, const ConeForms &cones,
                                       const std::atomic<int> *stop) {
  // Cutting planes: each cone row k, sqrt(S_k(d)) <= sqrt(coef d_i d_j),
  // is convex and of degree 1 in d, so its linearisation at any point
  // with d_i, d_j > 0 is a valid cut through 0. Cuts are made for the cone
  // shrunk by kShrink, so that the ray found lies inside the cone itself.
  constexpr int kRounds = 60;
  constexpr double kShrink = 1e-6;
  const Countdown time(seconds);
  QuadraticParts parts = quadratic_parts(s, cones);
  RecessionLp p = recession_program(s, sm, cones, parts, false);
  bool any = false;
  for (size_t q = 0; q < cones.size() && q + 1 < parts.mats.size(); ++q) {
    if (!cones[q]) continue;
    any = true;
    // A cone's bounding columns move only up along a ray.
    for (int j : {cones[q]->i, cones[q]->j}) p.lo[j] = std::max(p.lo[j], 0.0);
  }
  if (!any) return {};
  for (int round = 0; round < kRounds; ++round) {
    double left = time.left();
    if (!(left > 0.0) || (stop && stop->load() != 0)) return {};
    double obj = 0.0;
    std::vector<double> d = solve_lp(sm.nv, p.rows, p.cost, p.lo, p.hi, left, obj, nullptr, nullptr,
                                     recession_iteration_limit(sm.nv, p.rows), stop);
    if (d.empty() || !(obj < -kRecessionSlope * std::max(1.0, p.cmax))) return {};
    if (is_recession_ray(s, sm, d, cones)) return d;
    double dmax = 0.0;
    for (double v : d) dmax = std::max(dmax, std::fabs(v));
    bool cut = false;
    for (size_t q = 0; q < cones.size() && q + 1 < parts.mats.size(); ++q) {
      const ConeForm *f = cones[q];
      if (!f) continue;
      std::map<int, double> md;
      double form = operand_form(parts.mats[q + 1], d, &md);
      double di = std::max(d[f->i], 1e-6 * dmax), dj = std::max(d[f->j], 1e-6 * dmax);
      double root = (1.0 - kShrink) * std::sqrt(f->coef);
      if (!(form > 0.0) || std::sqrt(form) <= root * std::sqrt(di * dj)) continue;
      // grad sqrt(S) = M d / sqrt(S); grad sqrt(d_i d_j) = (sqrt(d_j / d_i) e_i
      // + sqrt(d_i / d_j) e_j) / 2 (e_i for a standard cone, i = j).
      std::map<int, double> g;
      for (const auto &e : md) g[e.first] += e.second / std::sqrt(form);
      if (f->i == f->j) {
        g[f->i] -= root;
      } else {
        g[f->i] -= root * 0.5 * std::sqrt(dj / di);
        g[f->j] -= root * 0.5 * std::sqrt(di / dj);
      }
      std::vector<int> ind;
      std::vector<double> val;
      for (const auto &e : g)
        if (e.second != 0.0) ind.push_back(e.first), val.push_back(e.second);
      p.rows.add(ind, val, -INFINITY, 0.0);
      cut = true;
    }
    if (!cut) return {};
  }
  return {};
}

namespace {

// The margin of every condition of a ray (ray_meets_definition), relative
// to the size of the terms it sums (never to the sum: terms that cancel
// leave rounding alone).
constexpr double kRayTol = 1e-9;

bool ray_positive(const ExactSum &sum) { return sum.value() > kRayTol * sum.terms(); }
bool ray_negative(const ExactSum &sum) { return sum.value() < -kRayTol * sum.terms(); }

// d scaled to a largest entry of 1; false where it is 0 or not finite.
bool unit_ray(std::vector<double> &d) {
  double size = 0.0;
  for (double v : d) size = std::isfinite(v) ? std::max(size, std::fabs(v)) : INFINITY;
  if (!(size > 0.0) || !std::isfinite(size)) return false;
  for (double &v : d) v /= size;
  return true;
}

// A bound's side: a move against it within the margin is the engine's
// rounding and is made 0 (the conditions after are judged on the ray
// without it); a larger one breaks the bound (false).
bool ray_within_bounds(const SolverLp &lp, std::vector<double> &d) {
  for (int j = 0; j < lp.nv; ++j) {
    bool low = std::isfinite(lp.clo[j]) && lp.clo[j] > -kInf, up = std::isfinite(lp.cup[j]) && lp.cup[j] < kInf;
    if ((low && d[j] < 0.0) || (up && d[j] > 0.0)) {
      if (std::fabs(d[j]) > kRayTol) return false;
      d[j] = 0.0;
    }
  }
  return true;
}

// Whether each linear row's activity keeps to its finite sides along d.
bool ray_keeps_rows(const Store &s, const SolverLp &lp, const std::vector<double> &d) {
  for (int i = 0; i < lp.nc; ++i) {
    RowView row = s.row(i);
    ExactSum ar;
    for (int k = 0; k < row.len; ++k) ar.add_product(row.val[k], d[row.ind[k]]);
    bool low = std::isfinite(lp.rlo[i]) && lp.rlo[i] > -kInf, up = std::isfinite(lp.rup[i]) && lp.rup[i] < kInf;
    if ((up && ray_positive(ar)) || (low && ray_negative(ar))) return false;
  }
  return true;
}

// Each quadratic row oriented to x'Px + a'x <= b: r'Pr <= 0, and a'r <= 0
// where r'Pr is 0. r'Pr < 0 keeps x + t r within the row for every t >= 0
// only where the row's set is convex while P is not (a cone: its bounding
// columns' bounds hold the ray on the cone's side); on any other row it
// counts as 0 only within the margin.
bool ray_keeps_quadratic_rows(const Store &s, const std::vector<double> &d, const std::vector<char> &cone_rows) {
  for (size_t q = 0; q < s.qcons().size(); ++q) {
    const QConstr &c = s.qcons()[q];
    const double sign = c.sense == '>' ? -1.0 : 1.0;
    ExactSum form, lin;
    for (size_t k = 0; k < c.qval.size(); ++k) form.add_product(sign * c.qval[k], d[c.qrow[k]], d[c.qcol[k]]);
    for (size_t k = 0; k < c.lind.size(); ++k) lin.add_product(sign * c.lval[k], d[c.lind[k]]);
    if (ray_positive(form)) return false;
    const bool cone = q < cone_rows.size() && cone_rows[q];
    if (ray_negative(form) && cone) continue;
    if (ray_negative(form) || ray_positive(lin)) return false;
  }
  return true;
}

// The objective's quadratic part: Q r = 0, so that it stays constant
// along the ray.
bool ray_flat_on_objective(const Store &s, const std::vector<double> &d) {
  if (s.qv().empty()) return true;
  std::vector<ExactSum> qr(d.size());
  for (size_t k = 0; k < s.qv().size(); ++k) {
    int i = s.qi()[k], j = s.qj()[k];
    qr[i].add_product(s.qv()[k], d[j]);
    qr[j].add_product(s.qv()[k], d[i]);
  }
  for (const ExactSum &v : qr)
    if (ray_positive(v) || ray_negative(v)) return false;
  return true;
}

}  // namespace

bool ray_meets_definition(const Store &s, const SolverLp &lp, std::vector<double> &d,
                          const std::vector<char> &cone_rows) {
  if (d.size() != static_cast<size_t>(lp.nv) || s.nv() != d.size()) return false;
  if (!unit_ray(d) || !ray_within_bounds(lp, d)) return false;
  if (!ray_keeps_rows(s, lp, d) || !ray_keeps_quadratic_rows(s, d, cone_rows) || !ray_flat_on_objective(s, d))
    return false;
  ExactSum cd;
  for (int j = 0; j < lp.nv; ++j) cd.add_product(lp.sense * lp.cost[j], d[j]);
  return cd.terms() > 0.0 && ray_negative(cd);
}

bool is_recession_ray(const Store &s, const SolverModel &sm, std::vector<double> d, const ConeForms &cones) {
  return ray_meets_definition(s, sm, d, cone_rows_of(cones));
}

std::vector<char> cone_rows_of(const ConeForms &cones) {
  std::vector<char> rows(cones.size(), 0);
  for (size_t q = 0; q < cones.size(); ++q) rows[q] = cones[q] != nullptr;
  return rows;
}

int feasibility_lp(const Store &s, const SolverModel &sm, double seconds, std::vector<double> &point) {
  RowsLp rows;
  for (int i = 0; i < sm.nc; ++i) {
    RowView row = s.row(i);
    rows.add(std::vector<int>(row.ind, row.ind + row.len), std::vector<double>(row.val, row.val + row.len),
             sm.rlo[i], sm.rup[i]);
  }
  std::vector<double> cost(static_cast<size_t>(sm.nv), 0.0);
  double obj = 0.0;
  HighsInt status = kHighsModelStatusNotset;
  point = solve_lp(sm.nv, rows, cost, sm.clo, sm.cup, seconds, obj, &status);
  if (!point.empty()) return 1;
  return status == kHighsModelStatusInfeasible ? 0 : -1;
}

void find_qp_ray(const Store &s, const SolverModel &sm, double seconds, std::vector<double> &ray,
                 std::vector<double> &point) {
  point.clear();
  const Countdown time(seconds);
  ray = recession_lp(s, sm, seconds);
  if (ray.empty()) return;
  double left = time.left();
  feasibility_lp(s, sm, left, point);
}

}  // namespace qlx
