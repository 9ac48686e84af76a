// Ipopt's cost model: its work on a model as the Ipopt adapter gives it
// (nlp_work) and the seconds of its set-up and of an iteration, none of
// which a stop interrupts, priced at rates per unit of that work.
#pragma once

#include <cstddef>

#include "solve/analysis/facts.h"
#include "solve/run/work.h"

namespace qlx {

// A quadratic (the objective, or a row other than an equality) of at least
// this many terms is given to Ipopt as a sum of squares of new columns
// y = L'x over its factor, with rows y - L'x = 0, where its columns are at
// most kNlpFactoredObjectiveColumns (the objective) or
// kNlpFactoredRowColumns (a row): the Ipopt adapter does so and its cost
// model prices it.
constexpr size_t kNlpFactoredTerms = 100000, kNlpFactoredObjectiveColumns = 1500, kNlpFactoredRowColumns = 2000;

// Ipopt's work, counted on the model as the Ipopt adapter gives it
// (nlp_work): the dense factorisations of its large quadratics while the
// problem is built (multiply-add pairs); the sweeps of SCIP's expression
// interpreter over the quadratics kept as terms, whose constant Hessians it
// finds once, one sweep of a quadratic's terms per column it holds (terms
// times columns); the factorisation of the KKT system [W, J'; J, -D] that
// Ipopt's linear solver makes for its first multipliers and again in each
// iteration (the factor's multiply-add pairs column by column and its
// entries, in the order that solver comes near); and the entries of J and W
// that one evaluation computes.
struct NlpWork {
  double build_pairs = 0.0;
  double sweep_terms = 0.0;
  double kkt_pairs = 0.0, kkt_entries = 0.0;
  double eval_entries = 0.0;
};

NlpWork nlp_work(const Store &s, const ModelFacts &f);

// The seconds of Ipopt's set-up (before its first iteration) and of one
// iteration for work w at the fixed rates; both 0 where together they are
// small.
void nlp_seconds(const NlpWork &w, double *setup, double *iteration);

// Ipopt's estimate on the model with facts f under `time_limit`, where Ipopt
// may take it and the limit is finite: `first_seconds` its set-up and first
// iteration, after which it first looks at the clock, and
// `iteration_seconds` an iteration, at the pace this process has measured
// on Ipopt's set-ups and iterations (run/time/pace.h), which the adapter tells
// of each (rated_first, rated_iteration: the same at the fixed rates).
// Zeros elsewhere. nlp_estimate's
// `work` gets the work the estimate was made from.
EngineCost nlp_cost(const Store &s, const ModelFacts &f, double time_limit);
EngineCost nlp_estimate(const Store &s, const ModelFacts &f, double time_limit, NlpWork *work);

}  // namespace qlx
