// The facts of a model (facts.h): found once per solve, each quadratic
// row's convexity and cone form decided once, with the factor that proves
// it where the plan keeps factors.
#include "solve/analysis/convex.h"
#include "solve/analysis/facts.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <span>

#include "core/services.h"
#include "solve/libs/qoco_api.h"
#include "solve/linalg/factor.h"
#include "solve/linalg/kkt_ldl.h"
#include "solve/linalg/sparse_ldl.h"
#include "solve/run/run.h"

namespace qlx {
namespace {

// The PSD tolerance of round-off (ENGINES.md): a QP convex within it is
// convex as the user meant it.
constexpr double kRoundOffPsd = 1e-6;

// Whether the objective's Hessian, over the columns it holds, is dense: at
// least 50 such columns and half of its lower triangle nonzero. HiGHS's
// active-set QP solver took far longer on mean-variance QPs of 50 to 500
// assets than the conic engine (bench/dense_qp.py, bench/RESULTS.md).
constexpr size_t kDenseQpColumns = 50;
bool dense_hessian(const Store &s) {
  if (s.qv().size() < kDenseQpColumns) return false;
  // Distinct pairs and columns counted by sorting (no node per term).
  std::vector<std::pair<int, int>> pairs;
  std::vector<int> cols;
  pairs.reserve(s.qv().size());
  cols.reserve(2 * s.qv().size());
  for (size_t k = 0; k < s.qv().size(); ++k) {
    if (s.qv()[k] == 0.0) continue;
    pairs.push_back({std::min(s.qi()[k], s.qj()[k]), std::max(s.qi()[k], s.qj()[k])});
    cols.push_back(s.qi()[k]);
    cols.push_back(s.qj()[k]);
  }
  auto distinct = [](auto &v) {
    std::sort(v.begin(), v.end());
    return static_cast<size_t>(std::unique(v.begin(), v.end()) - v.begin());
  };
  size_t npairs = distinct(pairs), ncols = distinct(cols);
  double n = static_cast<double>(ncols);
  return ncols >= kDenseQpColumns && static_cast<double>(npairs) >= 0.25 * n * (n + 1);
}

// The conic engine's time on a QP, estimated from its factorisations: at
// each iteration it factorises its KKT system [P, A'; A, -W] (one node per
// column and per row; a bound's row adds no fill) in the fill-reducing
// order of amd_order, supernodally or column by column, whichever the
// symbolic analysis finds faster (as the engine does, conic/qoco_kkt.h;
// the seconds in linalg/kkt_ldl.h), and refines each of its solves with up
// to kConicRefines pairs of triangular solves, at kConicSolveSeconds an
// entry of the factor. It takes about kConicIterations iterations (22 on
// the CVXQP*_L instances of the Maros-Meszaros set).
constexpr double kConicSolveSeconds = 1.5e-9, kConicIterations = 25, kConicRefines = 10;
// Below this estimate the order stays as measured whatever the limit: both
// engines take milliseconds to a second, and a limit that short is reached
// either way.
constexpr double kConicSlowFloor = 1.0;

// The pattern of a KKT system [H, J'; J, -D] by its upper triangle: nodes
// 0..n-1 the columns, then one per row of J; every node has its diagonal.
struct KktPattern {
  size_t nodes = 0;
  std::vector<std::pair<int, int>> at;  // (row, column) of the upper triangle, in the order added
  void add(int a, int b) { at.push_back({std::min(a, b), std::max(a, b)}); }
};

// The pattern k as a symmetric matrix by its upper triangle (each column
// its entries in the order added, then its diagonal); false where it is
// too large to number in 32-bit integers.
bool kkt_matrix(const KktPattern &k, SymCsc &sym) {
  const size_t n = k.nodes, entries = k.at.size() + n;
  if (n >= static_cast<size_t>(INT_MAX) || entries >= static_cast<size_t>(INT_MAX)) return false;
  sym.n = static_cast<int>(n);
  sym.p.assign(n + 1, 0);
  sym.i.resize(entries);
  for (const auto &e : k.at) ++sym.p[e.second + 1];
  for (size_t c = 0; c < n; ++c) sym.p[c + 1] += sym.p[c] + 1;
  std::vector<int> put(sym.p.begin(), sym.p.end() - 1);
  for (const auto &e : k.at) sym.i[put[e.second]++] = e.first;
  for (size_t c = 0; c < n; ++c) sym.i[put[c]++] = static_cast<int>(c);
  return true;
}

// The last order fill_order found while one model's facts are found
// (find_facts), with its pattern (each column's rows sorted, repeats
// dropped): the conic engine's estimate and Ipopt's set-up analyse the same
// KKT pattern where no row is dense, and its ordering was the larger part
// of both (a PDE control QP of 3,800 columns handed over at TimeLimit 0:
// 40 of the 114 million instructions of its optimize, half of them the
// second ordering of the same pattern).
struct OrderMemo {
  std::vector<int> p, i, perm;
};
thread_local OrderMemo *t_order_memo = nullptr;

// sym's pattern with each column's rows sorted and repeats dropped.
void sorted_pattern(const SymCsc &sym, std::vector<int> &p, std::vector<int> &i) {
  p.assign(static_cast<size_t>(sym.n) + 1, 0);
  i.clear();
  i.reserve(sym.i.size());
  for (int c = 0; c < sym.n; ++c) {
    const size_t from = i.size();
    i.insert(i.end(), sym.i.begin() + sym.p[c], sym.i.begin() + sym.p[c + 1]);
    std::sort(i.begin() + static_cast<long>(from), i.end());
    i.erase(std::unique(i.begin() + static_cast<long>(from), i.end()), i.end());
    p[c + 1] = static_cast<int>(i.size());
  }
}

// A fill-reducing order of sym: the conic solver's (api, where it is
// loaded), else the minimum-degree order of sparse_ldl.h, else, where that
// gives up on a system too dense to order cheaply, the pattern's own
// (columns, then rows: on such a system nearly as dense as any). The
// solver's order of a pattern ordered before for the same facts is taken
// from OrderMemo.
bool fill_order(const SymCsc &sym, const QocoApi *api, std::vector<int> &perm) {
  perm.assign(static_cast<size_t>(sym.n), 0);
  if (api && api->amd_order) {
    std::vector<int> p, i;
    if (t_order_memo) {
      sorted_pattern(sym, p, i);
      if (p == t_order_memo->p && i == t_order_memo->i) {
        perm = t_order_memo->perm;
        return true;
      }
    }
    int rc = api->amd_order(sym.n, sym.p.data(), sym.i.data(), perm.data(), nullptr, nullptr);
    if (rc != kAmdOk && rc != kAmdOkButJumbled) return false;
    if (t_order_memo) t_order_memo->p.swap(p), t_order_memo->i.swap(i), t_order_memo->perm = perm;
    return true;
  }
  if (!min_degree_order(sym, perm)) {
    perm.resize(static_cast<size_t>(sym.n));
    for (int c = 0; c < sym.n; ++c) perm[c] = c;
  }
  return true;
}

// The symbolic factor of the pattern k in a fill-reducing order
// (fill_order). False where the system is too large to number in 32-bit
// integers or to analyse.
bool analyse_kkt(const KktPattern &k, const QocoApi *api, SupernodalLdl &ldl) {
  SymCsc sym;
  std::vector<int> perm;
  if (!kkt_matrix(k, sym) || !fill_order(sym, api, perm)) return false;
  return ldl.analyse(sym.n, sym.p.data(), sym.i.data(), perm);
}

// The same in the order Ipopt's linear solver (MUMPS, AMF) comes near on
// the shapes measured (bench/RESULTS.md, "Ipopt's set-up priced by its
// parts"): the nodes of more than 10 sqrt(n) neighbours (dense rows, and
// the columns under many of them) last, the others in the fill-reducing
// order of what remains without them. MUMPS factors such nodes in one dense
// front, whatever their own pattern (700 dense rows over 2000 columns: the
// operations of a dense system of 2700), which *dense_pairs gets: d^3/6 for
// d of them.
bool analyse_dense_last(const KktPattern &k, const QocoApi *api, SupernodalLdl &ldl, double *dense_pairs) {
  SymCsc sym;
  if (!kkt_matrix(k, sym)) return false;
  const int n = sym.n;
  std::vector<std::pair<int, int>> at(k.at);
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  std::vector<int> degree(static_cast<size_t>(n), 0);
  for (const auto &e : at)
    if (e.first != e.second) ++degree[e.first], ++degree[e.second];
  const double dense = std::max(16.0, 10.0 * std::sqrt(static_cast<double>(n)));
  std::vector<int> place(static_cast<size_t>(n), -1), kept;
  for (int v = 0; v < n; ++v)
    if (degree[v] <= dense) place[v] = static_cast<int>(kept.size()), kept.push_back(v);
  KktPattern rest;
  rest.nodes = kept.size();
  for (const auto &e : at)
    if (place[e.first] >= 0 && place[e.second] >= 0) rest.add(place[e.first], place[e.second]);
  at = {};
  SymCsc sub;
  std::vector<int> order, perm;
  if (!kkt_matrix(rest, sub) || (!kept.empty() && !fill_order(sub, api, order))) return false;
  perm.reserve(static_cast<size_t>(n));
  for (int v : order) perm.push_back(kept[v]);
  for (int v = 0; v < n; ++v)
    if (place[v] < 0) perm.push_back(v);
  const double d = static_cast<double>(n) - static_cast<double>(kept.size());
  *dense_pairs = d * d * d / 6.0;
  return ldl.analyse(n, sym.p.data(), sym.i.data(), perm);
}

size_t distinct_columns(std::span<const int> a, std::span<const int> b) {
  std::vector<int> cols(a.begin(), a.end());
  cols.insert(cols.end(), b.begin(), b.end());
  std::sort(cols.begin(), cols.end());
  return static_cast<size_t>(std::unique(cols.begin(), cols.end()) - cols.begin());
}

// The columns of a quadratic that the Ipopt adapter factors (kNlpFactoredTerms,
// facts.h), or 0 where it keeps the quadratic's terms.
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

// A KKT system of the model, [H, J'; J, -D], as the interior-point engines
// factor it: H holds the objective's pairs and each
// quadratic row's (a cone's perspective form, cone_expr in nlp_adapter.cpp,
// also pairs its quadratic's columns with its head's), J a node per linear
// row and per quadratic row over its columns (the conic engine's QPs have
// none; the facts `f` give the cones). With `ipopt` (W: the Hessian of the
// Lagrangian), a quadratic that the Ipopt adapter gives as a sum of
// squares over its factor (nlp_factored) is as Ipopt gets it: new columns
// y (a diagonal each), rows y_k - L_k'x = 0 over x (L' triangular), and
// the quadratic's row (or the objective) over y.
// Adds a factored quadratic over `cols` in Ipopt's form (model_kkt): its
// new columns and rows after the nodes there are, the quadratic's row
// (node, or -1 for the objective) over the new columns.
void add_factored(KktPattern &k, std::vector<int> cols, int node) {
  std::sort(cols.begin(), cols.end());
  cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
  const int m = static_cast<int>(cols.size()), y0 = static_cast<int>(k.nodes), r0 = y0 + m;
  k.nodes += 2 * static_cast<size_t>(m);
  for (int a = 0; a < m; ++a) {
    k.add(y0 + a, r0 + a);
    if (node >= 0) k.add(y0 + a, node);
    for (int b = a; b < m; ++b) k.add(cols[b], r0 + a);
  }
}

KktPattern model_kkt(const Store &s, const ModelFacts *f, bool ipopt = false) {
  const size_t n = s.nv(), m = s.nc(), nq = s.qcons().size();
  KktPattern k;
  k.nodes = n + m + nq;
  if (ipopt && objective_factored(s)) {
    std::vector<int> cols(s.qi().begin(), s.qi().end());
    cols.insert(cols.end(), s.qj().begin(), s.qj().end());
    add_factored(k, std::move(cols), -1);
  } else {
    for (size_t t = 0; t < s.qv().size(); ++t) k.add(s.qi()[t], s.qj()[t]);
  }
  for (size_t i = 0; i < m; ++i) {
    RowView r = s.row(static_cast<int>(i));
    for (int t = 0; t < r.len; ++t) k.add(r.ind[t], static_cast<int>(n + i));
  }
  for (size_t q = 0; q < nq; ++q) {
    const QConstr &c = s.qcons()[q];
    const int node = static_cast<int>(n + m + q);
    bool cone = f && q < f->qcon_is_cone.size() && f->qcon_is_cone[q];
    const bool factored = ipopt && row_factored(c);
    std::vector<int> cols;
    for (size_t t = 0; t < c.qval.size(); ++t) {
      if (!factored) k.add(c.qrow[t], c.qcol[t]);
      cols.push_back(c.qrow[t]), cols.push_back(c.qcol[t]);
    }
    if (factored) {
      add_factored(k, cols, node);
      cols.clear();
    }
    for (int j : c.lind) cols.push_back(j);
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    for (int j : cols) {
      k.add(j, node);
      if (cone) k.add(j, f->qcon_cone[q].i), k.add(j, f->qcon_cone[q].j);
    }
  }
  return k;
}

// Seconds, or 0 where the estimate cannot be made (the solver's library is
// not there, or the system is too large to number in its integers).
double conic_qp_seconds(const Store &s) {
  std::string why;
  const QocoApi *api = qoco_api(why);
  if (!api || !api->amd_order) return 0.0;
  SupernodalLdl ldl;
  if (!analyse_kkt(model_kkt(s, nullptr), api, ldl)) return 0.0;
  const double nodes = static_cast<double>(s.nv() + s.nc());
  double solves = 2.0 * kConicRefines * (ldl.entries() + nodes) * kConicSolveSeconds;
  return kConicIterations * (ldl.factor_seconds() + solves);
}

// Ipopt's work (NlpWork, facts.h) and its seconds at fixed rates, fitted
// on the shapes of bench/ipopt_setup.py (bench/RESULTS.md, "Ipopt's
// set-up priced by its parts"). Before Ipopt's first iteration the adapter
// builds the problem (SCIP's expressions, whose constant Hessians the
// interpreter finds once, about one sweep of a quadratic's terms per column
// it holds, and the dense factorisations of its large quadratics); Ipopt evaluates the rows and their Jacobian, and its linear
// solver (MUMPS, in the AMF order kIpoptOptions asks for) analyses the KKT
// system's pattern once and factors it for the first multipliers (their
// system, [I, J'; J, 0], is factored in the structure of the KKT system,
// W's entries zero: MUMPS counts the same operations for both). Each
// iteration evaluates J and W and factors the KKT system again. A
// factorisation is priced by its multiply-add pairs column by column in the
// order analyse_dense_last gives, and its entries (the symbolic analysis,
// the fronts' assembly).
constexpr double kIpoptPairSeconds = 1.2e-9;      // a multiply-add pair of MUMPS's factor
constexpr double kIpoptEntrySeconds = 1e-7;       // an entry of the factor
constexpr double kIpoptEvalSeconds = 1e-6;        // an entry of J or W, evaluated
constexpr double kIpoptBuildPairSeconds = 3e-9;   // a pair of the adapter's dense factorisation
constexpr double kIpoptSweepSeconds = 1.5e-8;     // a term of a quadratic swept for its Hessian
// Below this estimate (set-up and one iteration) Ipopt is not priced.
constexpr double kIpoptPricedSeconds = 0.1;

NlpWork nlp_work(const Store &s, const ModelFacts &f) {
  std::string why;
  NlpWork w;
  KktPattern kkt = model_kkt(s, &f, true);
  SupernodalLdl ldl;
  double dense_pairs = 0.0;
  if (!analyse_dense_last(kkt, qoco_api(why), ldl, &dense_pairs)) return w;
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

double nlp_factor_priced(const NlpWork &w) {
  return kIpoptPairSeconds * w.kkt_pairs + kIpoptEntrySeconds * w.kkt_entries;
}

double nlp_iteration_priced(const NlpWork &w) { return nlp_factor_priced(w) + kIpoptEvalSeconds * w.eval_entries; }

double nlp_setup_priced(const NlpWork &w) {
  return kIpoptBuildPairSeconds * w.build_pairs + kIpoptSweepSeconds * w.sweep_terms + nlp_iteration_priced(w);
}

std::string qcon_label(const Store &s, size_t q) {
  const std::string &n = s.qcons()[q].name;
  return n.empty() ? std::to_string(q) : "'" + n + "'";
}

// Whether the quadratic sign * sum qv[k] x_qi[k] x_qj[k] is convex (the
// convexity test, quadratic_psd), and where `factor` is given, its factor
// when one proves it (definite_factor), which then spares the test.
bool psd_verdict(std::span<const int> qi, std::span<const int> qj, std::span<const double> qv, double sign,
                 double psdtol, bool *decided, std::vector<ConeRow> *factor, bool *factored) {
  if (factor) {
    std::vector<double> sv(qv.size());
    for (size_t k = 0; k < qv.size(); ++k) sv[k] = sign * qv[k];
    *factored = definite_factor(qi, qj, sv, psdtol, *factor);
    if (*factored) return *decided = true;
  }
  return quadratic_psd(qi, qj, qv, sign, psdtol, decided);
}

// Whether a square in sign * (x'Qx) has a coefficient below minus the
// convexity test's tolerance (PSDTol, at least 1e-12, times the Frobenius
// norm of the matrix 2Q), twice over: a negative eigenvalue the test would
// find, shown without it. 2 sum |qv| bounds that norm from above.
bool negative_square(const QConstr &q, double sign, double psdtol) {
  double norm = 0.0;
  std::vector<std::pair<int, double>> squares;
  for (size_t k = 0; k < q.qval.size(); ++k) {
    norm += 2 * std::fabs(q.qval[k]);
    if (q.qrow[k] == q.qcol[k]) squares.push_back({q.qrow[k], sign * q.qval[k]});
  }
  std::sort(squares.begin(), squares.end());
  const double tol = std::max(psdtol, 1e-12) * norm;
  for (size_t k = 0; k < squares.size();) {
    double v = 0.0;
    size_t e = k;
    while (e < squares.size() && squares[e].first == squares[k].first) v += squares[e++].second;
    if (2 * v < -2 * tol) return true;
    k = e;
  }
  return false;
}

// Whether sign * (x'Qx) <= sign * rhs, without linear terms and with
// sign * rhs <= 0, is a second-order cone: x'Px <= t^2 with t >= 0 (one
// negative square whose variable has no other term), or x'Px <= c y z with
// y, z >= 0 (one negative cross term whose variables have no other term),
// P positive semi-definite in both (or too large to decide, unless
// `strict`). Fills *form when given; `factor` and `factored` as for
// psd_verdict, of P.
bool is_cone(const Store &s, const QConstr &q, double sign, double psdtol, bool strict = false,
             ConeForm *form = nullptr, bool *undecided = nullptr, std::vector<ConeRow> *factor = nullptr,
             bool *factored = nullptr) {
  for (double v : q.lval)
    if (v != 0.0) return false;
  if (sign * q.rhs > 0.0) return false;
  // The store keeps a row's terms merged (one per pair of variables, none
  // zero), so each variable's terms are counted as they are listed: in a
  // table where the row's indices are not far above its size, else by
  // sorting (sorting a dense row was a noticeable share of its solve).
  int bound = 0;
  for (size_t k = 0; k < q.qval.size(); ++k) bound = std::max({bound, q.qrow[k] + 1, q.qcol[k] + 1});
  const bool table = static_cast<size_t>(bound) <= 4 * q.qval.size() + 1024;
  std::vector<int> uses(table ? static_cast<size_t>(bound) : 0, 0), listed;
  for (size_t k = 0; k < q.qval.size(); ++k) {
    if (table) ++uses[q.qrow[k]];
    else listed.push_back(q.qrow[k]);
    if (q.qcol[k] == q.qrow[k]) continue;
    if (table) ++uses[q.qcol[k]];
    else listed.push_back(q.qcol[k]);
  }
  std::sort(listed.begin(), listed.end());
  auto count = [&](int v) {
    if (table) return static_cast<long>(uses[v]);
    auto range = std::equal_range(listed.begin(), listed.end(), v);
    return static_cast<long>(range.second - range.first);
  };
  // The cone's term: the one negative square, else a negative cross term
  // (the first by its pair of variables), of variables that are
  // nonnegative and in no other term.
  auto alone = [&](int v) { return count(v) == 1 && s.lb()[v] >= 0.0; };
  std::vector<size_t> squares;
  size_t cross = q.qval.size();
  for (size_t k = 0; k < q.qval.size(); ++k) {
    if (!(sign * q.qval[k] < 0.0)) continue;
    if (q.qrow[k] == q.qcol[k]) squares.push_back(k);
    else if (alone(q.qrow[k]) && alone(q.qcol[k]) &&
             (cross == q.qval.size() || std::make_pair(q.qrow[k], q.qcol[k]) < std::make_pair(q.qrow[cross], q.qcol[cross])))
      cross = k;
  }
  size_t term;
  if (squares.size() == 1 && alone(q.qrow[squares[0]])) term = squares[0];
  else if (squares.empty() && cross < q.qval.size()) term = cross;
  else return false;
  std::vector<int> qi, qj;
  std::vector<double> qv;
  for (size_t k = 0; k < q.qval.size(); ++k)
    if (k != term) qi.push_back(q.qrow[k]), qj.push_back(q.qcol[k]), qv.push_back(sign * q.qval[k]);
  bool decided = true;
  bool psd = psd_verdict(qi, qj, qv, 1.0, psdtol, &decided, factor, factored);
  if (!psd && (strict || decided)) return false;
  if (undecided) *undecided = !psd;
  if (form) *form = {sign, q.qrow[term], q.qcol[term], -sign * q.qval[term]};
  return true;
}

// The convexity of a quadratic inequality, decided once: `convex` counts a
// row too large to decide as convex, `proven` does not; `cone` and `form`
// when it is a cone (proven).
struct QconVerdict {
  bool convex = false, proven = false, cone = false;
  ConeForm form{};
};

// `factor`, when given: the factor that proved the row convex (of P for a
// cone), with `factored` set, where one did.
QconVerdict qcon_verdict(const Store &s, const QConstr &q, double psdtol, std::vector<ConeRow> *factor = nullptr,
                         bool *factored = nullptr) {
  QconVerdict v;
  if (q.qval.empty()) {
    v.convex = v.proven = true;
    return v;
  }
  if (q.sense == '=') return v;
  double sign = q.sense == '<' ? 1.0 : -1.0;
  bool decided = true;
  // A cone's negative square settles the matrix as a whole at once.
  bool psd = !negative_square(q, sign, psdtol) &&
             psd_verdict(q.qrow, q.qcol, q.qval, sign, psdtol, &decided, factor, factored);
  bool undecided_cone = false;
  bool cone = !psd && is_cone(s, q, sign, psdtol, false, &v.form, &undecided_cone, factor, factored);
  v.cone = cone && !undecided_cone;
  v.convex = psd || !decided || cone;
  v.proven = psd || v.cone;
  return v;
}

}  // namespace

bool cone_form(const Store &s, const QConstr &q, double psdtol, ConeForm *form) {
  if (q.qval.empty() || q.sense == '=') return false;
  return is_cone(s, q, q.sense == '<' ? 1.0 : -1.0, psdtol, true, form);
}

namespace {

// The facts of the user's own columns and rows (find_facts).
int find_model_facts(Model *m, ModelFacts &f, const std::function<bool()> &keep_factors) {
  const Store &s = m->s;
  f.qcons = !s.qcons().empty();
  f.quad_obj = !s.qv().empty();
  for (size_t j = 0; j < s.nv(); ++j) {
    char t = s.vtype()[j];
    f.integer = f.integer || t != 'C';
    f.semi = f.semi || t == 'S' || t == 'N';
    f.semi_inf = f.semi_inf || semi_without_big_m(s, j);
  }
  f.multi = s.weighted_objectives();
  if (!f.qcons && f.quad_obj && !f.integer && !f.multi && !f.semi_inf) {
    f.dense_q = dense_hessian(s);
    // Only a time limit makes the estimate matter (engine.cpp).
    double limit = m->env()->params.dval(pid().TimeLimit);
    if (!f.dense_q && !is_pos_inf(limit)) {
      f.conic_seconds = conic_qp_seconds(s);
      f.conic_slow = f.conic_seconds > std::max(limit, kConicSlowFloor);
      f.conic_first_seconds = f.conic_seconds / kConicIterations;
    }
  }
  bool allowed = m->param_int(pid().NonConvex) == 2;
  double psdtol = m->env()->params.dval(pid().PSDTol);
  constexpr const char *kAsk = "set NonConvex to 2 to solve it to global optimality";
  // An interior-point method finds a global optimum only where the model
  // is convex: every row proven so (a row too large to decide goes to
  // SCIP, which does not depend on it). Its other conditions are checked
  // first, as each verdict costs a factorisation.
  bool candidate = f.qcons && !f.integer && !f.multi && !f.semi_inf;
  // Where an engine of the plan builds on them (the conic engine's cone
  // program), a row's factor that proves it convex is kept.
  bool factors = candidate && keep_factors();
  if (candidate || !allowed) {
    f.qcons_convex = candidate;
    f.qcon_is_cone.assign(s.qcons().size(), 0);
    f.qcon_cone.assign(s.qcons().size(), ConeForm{});
    if (factors) f.qcon_factored.assign(s.qcons().size(), 0), f.qcon_factor.assign(s.qcons().size(), {});
    for (size_t q = 0; q < s.qcons().size(); ++q) {
      const QConstr &c = s.qcons()[q];
      if (!allowed && !c.qval.empty() && c.sense == '=')
        return m->fail(QLX_ERROR_QCP_EQUALITY_CONSTRAINT,
                       "Quadratic equality constraints are not supported (set NonConvex to 2): constraint " +
                           qcon_label(s, q));
      if (!candidate && c.qval.empty()) continue;
      bool factored = false;
      QconVerdict v = qcon_verdict(s, c, psdtol, factors ? &f.qcon_factor[q] : nullptr, &factored);
      if (factors) f.qcon_factored[q] = factored && v.proven;
      if (!allowed && !v.convex)
        return m->fail(QLX_ERROR_Q_NOT_PSD, "Q matrix of quadratic constraint " + qcon_label(s, q) +
                                                " not PSD (" + kAsk + ")");
      f.qcons_convex = f.qcons_convex && v.proven;
      f.qcon_is_cone[q] = v.cone;
      f.qcon_cone[q] = v.form;
    }
  }
  if (s.qv().empty()) return 0;
  bool decided = true;
  double sense = s.modelsense() > 0 ? 1.0 : -1.0;
  // With several objectives (or a weighted lone one), objective 0's
  // quadratic part counts with its weight's sign in its level's blend (and
  // not at all with weight 0).
  if (s.weighted_objectives()) {
    double w = s.objs()[0].weight;
    if (w == 0.0) return 0;
    if (w < 0.0) sense = -sense;
  }
  if (quadratic_psd(s.qi(), s.qj(), s.qv(), sense, psdtol, &decided) || !decided) {
    // Convex at round-off level, not only within a PSDTol raised to let a
    // concave part through: an interior-point method stops at any point
    // where the gradient vanishes, which on such a part need not be a
    // minimum, and the answer check's conditions hold there too.
    f.obj_roundoff = decided && (psdtol <= kRoundOffPsd ||
                                 quadratic_psd(s.qi(), s.qj(), s.qv(), sense, kRoundOffPsd, &decided));
    return 0;
  }
  if (allowed) {
    f.nonconvex_obj = true;
    return 0;
  }
  return m->fail(QLX_ERROR_Q_NOT_PSD, sense > 0 ? std::string("Objective Q not PSD (") + kAsk + ")"
                                                : std::string("Objective Q not PSD (maximising needs -Q PSD; ") +
                                                      kAsk + ")");
}

// The formulation of the general elements, with what it keeps native and
// whether it adds integer columns.
int find_general_facts(Model *m, ModelFacts &f) {
  if (!needs_reformulation(m->s)) return 0;
  GeneralForm &form = f.general.emplace();
  if (int rc = find_general_form(m, m->s, form)) return rc;
  f.native = !form.info.native_sos.empty() || !form.info.native_gen.empty();
  for (size_t j = 0; j < form.cols.size() && !f.integer; ++j) f.integer = form.cols[j].type != 'C';
  return 0;
}

}  // namespace

int find_facts(Model *m, ModelFacts &f, const std::function<bool()> &keep_factors) {
  f = ModelFacts{};
  // The orders found for these facts (OrderMemo), dropped at the end.
  OrderMemo memo;
  OrderMemo *const outer = t_order_memo;
  t_order_memo = &memo;
  struct Restore {
    OrderMemo *was;
    ~Restore() { t_order_memo = was; }
  } restore{outer};
  if (int rc = find_model_facts(m, f, keep_factors)) return rc;
  if (int rc = find_general_facts(m, f)) return rc;
  // Ipopt's set-up, where a time limit makes it matter and Ipopt may take
  // the model (engine.cpp: continuous, one objective, nothing native, its
  // quadratic rows proven convex or none and a convex objective).
  bool nlp = !f.integer && !f.native && !f.multi && !f.semi_inf && !f.nonconvex_obj &&
             (f.qcons ? f.qcons_convex : f.quad_obj);
  if (nlp && !is_pos_inf(m->env()->params.dval(pid().TimeLimit))) {
    f.nlp_work = nlp_work(m->s, f);
    double setup = nlp_setup_priced(f.nlp_work), iteration = nlp_iteration_priced(f.nlp_work);
    if (setup + iteration >= kIpoptPricedSeconds) f.nlp_setup_seconds = setup, f.nlp_iteration_seconds = iteration;
  }
  return 0;
}

}  // namespace qlx
