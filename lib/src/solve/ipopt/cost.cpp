// Ipopt's cost model (cost.h).
#include "solve/ipopt/cost.h"

#include <span>
#include <string>

#include "core/services.h"
#include "solve/analysis/kkt_pattern.h"
#include "solve/run/time/pace.h"

namespace qlx {
namespace {

// The columns of a quadratic that the Ipopt adapter factors
// (kNlpFactoredTerms), or 0 where it keeps the quadratic's terms.
size_t nlp_factored(size_t terms, std::span<const int> qi, std::span<const int> qj, size_t max_columns) {
  if (terms < kNlpFactoredTerms) return 0;
  size_t cols = distinct_columns(qi, qj);
  return cols <= max_columns ? cols : 0;
}

size_t objective_factored(const Store &s) {
  return nlp_factored(s.qv().size(), s.qi(), s.qj(), kNlpFactoredObjectiveColumns);
}

size_t row_factored(const QConstr &c) {
  return c.sense == '=' ? 0 : nlp_factored(c.qval.size(), c.qrow, c.qcol, kNlpFactoredRowColumns);
}

// Ipopt's seconds at fixed rates (the prior of the pace this process
// measures, run/time/pace.h), fitted on the shapes of
// bench/ipopt_setup.py (bench/RESULTS.md, "Ipopt's set-up priced by its
// parts"). Before Ipopt's first iteration the adapter builds the problem
// (SCIP's expressions, whose constant Hessians the interpreter finds once,
// about one sweep of a quadratic's terms per column it holds, and the dense
// factorisations of its large quadratics); Ipopt evaluates the rows and
// their Jacobian, and its linear solver (MUMPS, in the AMF order
// kIpoptOptions asks for) analyses the KKT system's pattern once and
// factors it for the first multipliers (their system, [I, J'; J, 0], is
// factored in the structure of the KKT system, W's entries zero: MUMPS
// counts the same operations for both). Each iteration evaluates J and W
// and factors the KKT system again. A factorisation is priced by its
// multiply-add pairs column by column in the order analyse_dense_last
// gives (MUMPS's, which factors the dense rows in one front: 700 dense rows
// over 2000 columns cost it a dense system of 2700), and its entries (the
// symbolic analysis, the fronts' assembly).
constexpr double kIpoptPairSeconds = 1.2e-9;      // a multiply-add pair of MUMPS's factor
constexpr double kIpoptEntrySeconds = 1e-7;       // an entry of the factor
constexpr double kIpoptEvalSeconds = 1e-6;        // an entry of J or W, evaluated
constexpr double kIpoptBuildPairSeconds = 3e-9;   // a pair of the adapter's dense factorisation
constexpr double kIpoptSweepSeconds = 1.5e-8;     // a term of a quadratic swept for its Hessian
// Below this estimate (set-up and one iteration) Ipopt is not priced.
constexpr double kIpoptPricedSeconds = 0.1;

double factor_priced(const NlpWork &w) {
  return kIpoptPairSeconds * w.kkt_pairs + kIpoptEntrySeconds * w.kkt_entries;
}

double iteration_priced(const NlpWork &w) { return factor_priced(w) + kIpoptEvalSeconds * w.eval_entries; }

double setup_priced(const NlpWork &w) {
  return kIpoptBuildPairSeconds * w.build_pairs + kIpoptSweepSeconds * w.sweep_terms + iteration_priced(w);
}

}  // namespace

NlpWork nlp_work(const Store &s, const ModelFacts &f) {
  NlpWork w;
  const KktFactoring factoring{objective_factored, row_factored};
  KktPattern kkt = model_kkt(s, &f, &factoring);
  SupernodalLdl ldl;
  double dense_pairs = 0.0;
  if (!analyse_dense_last(kkt, ldl, &dense_pairs)) return w;
  w.kkt_pairs = ldl.column_pairs() + dense_pairs, w.kkt_entries = ldl.entries();
  w.eval_entries = static_cast<double>(kkt.at.size());
  auto cubed = [](size_t m) { return static_cast<double>(m) * m * m / 3.0; };
  auto swept = [](size_t terms, std::span<const int> a, std::span<const int> b) {
    return terms ? static_cast<double>(terms) * static_cast<double>(distinct_columns(a, b)) : 0.0;
  };
  if (size_t cols = objective_factored(s)) w.build_pairs += cubed(cols);
  else w.sweep_terms += swept(s.qv().size(), s.qi(), s.qj());
  for (const QConstr &c : s.qcons()) {
    if (size_t cols = row_factored(c)) w.build_pairs += cubed(cols);
    else w.sweep_terms += swept(c.qval.size(), c.qrow, c.qcol);
  }
  return w;
}

void nlp_seconds(const NlpWork &w, double *setup, double *iteration) {
  double s = setup_priced(w), it = iteration_priced(w);
  const bool priced = s + it >= kIpoptPricedSeconds;
  *setup = priced ? s : 0.0;
  *iteration = priced ? it : 0.0;
}

EngineCost nlp_cost(const Store &s, const ModelFacts &f, double time_limit) {
  return nlp_estimate(s, f, time_limit, nullptr);
}

EngineCost nlp_estimate(const Store &s, const ModelFacts &f, double time_limit, NlpWork *work) {
  EngineCost c;
  // Where Ipopt may take the model (engine.cpp: continuous, one objective,
  // nothing native, its quadratic rows proven convex or none and a convex
  // objective) and a time limit makes the estimate matter.
  bool nlp = !f.integer && !f.native && !f.multi && !f.semi_inf && !f.nonconvex_obj &&
             (f.qcons ? f.qcons_convex : f.quad_obj);
  if (!nlp || is_pos_inf(time_limit)) return c;
  double setup = 0.0, iteration = 0.0;
  const NlpWork w = nlp_work(s, f);
  if (work) *work = w;
  nlp_seconds(w, &setup, &iteration);
  c.rated_first = setup + iteration;
  c.rated_iteration = iteration;
  // At the pace this process has measured on Ipopt's set-ups and
  // iterations (the adapter notes each, run/time/pace.h).
  c.iteration_seconds = iteration * pace(Pace::kIpoptIteration);
  c.first_seconds = setup * pace(Pace::kIpoptSetup) + c.iteration_seconds;
  return c;
}

}  // namespace qlx
