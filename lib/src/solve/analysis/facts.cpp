// The facts of a model (facts.h): found once per solve, each quadratic
// row's convexity and cone form decided once, with the factor that proves
// it where the plan keeps factors.
#include "solve/analysis/convex.h"
#include "solve/analysis/facts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>

#include "core/services.h"
#include "solve/linalg/factor.h"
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

// What a refused non-convex quadratic's message asks of the user.
constexpr const char *kAsk = "set NonConvex to 2 to solve it to global optimality";

// A block of continuous columns' types.
constexpr auto kContinuous = [] {
  std::array<char, 256> block{};
  block.fill('C');
  return block;
}();

// The first column at or after j whose type is not continuous (n: none).
// Runs of continuous columns, all of an LP's, are passed over by blocks
// that memcmp compares whole: a re-solve finds the facts again every run.
size_t next_typed(const char *type, size_t j, size_t n) {
  constexpr size_t kBlock = kContinuous.size();
  while (j + kBlock <= n && std::memcmp(type + j, kContinuous.data(), kBlock) == 0) j += kBlock;
  while (j < n && type[j] == 'C') ++j;
  return j;
}

// The facts of the user's columns and of the model's shape: integer and
// semi-continuous columns, several objectives, a dense Hessian.
void column_facts(const Store &s, ModelFacts &f) {
  f.qcons = !s.qcons().empty();
  f.quad_obj = !s.qv().empty();
  const char *type = s.vtype().data();
  // (A continuous column adds none of the facts below.)
  for (size_t j = next_typed(type, 0, s.nv()); j < s.nv(); j = next_typed(type, j + 1, s.nv())) {
    char t = type[j];
    f.integer = true;
    f.semi = f.semi || t == 'S' || t == 'N';
    f.semi_inf = f.semi_inf || semi_without_big_m(s, j);
  }
  f.multi = s.weighted_objectives();
  if (!f.qcons && f.quad_obj && !f.integer && !f.multi && !f.semi_inf) {
    f.dense_q = dense_hessian(s);
  }
}

// The verdicts of the quadratic rows: convex, a cone (with its form and,
// where kept, the factor that proved it). Without NonConvex 2 an equality
// or a row not convex is refused.
int qcon_facts(Model *m, ModelFacts &f, const std::function<bool()> &keep_factors, bool allowed, double psdtol) {
  const Store &s = m->s;
  // An interior-point method finds a global optimum only where the model
  // is convex: every row proven so (a row too large to decide goes to
  // SCIP, which does not depend on it). Its other conditions are checked
  // first, as each verdict costs a factorisation.
  bool candidate = f.qcons && !f.integer && !f.multi && !f.semi_inf;
  if (!candidate && allowed) return 0;
  // Where an engine of the plan builds on them (the conic engine's cone
  // program), a row's factor that proves it convex is kept.
  bool factors = candidate && keep_factors();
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
  return 0;
}

// The objective's quadratic part: convex (and whether at round-off level),
// or non-convex where NonConvex 2 allows it, else refused.
int objective_facts(Model *m, ModelFacts &f, bool allowed, double psdtol) {
  const Store &s = m->s;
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

// The facts of the user's own columns and rows (find_facts).
int find_model_facts(Model *m, ModelFacts &f, const std::function<bool()> &keep_factors) {
  column_facts(m->s, f);
  bool allowed = m->param_int(pid().NonConvex) == 2;
  double psdtol = m->env()->params.dval(pid().PSDTol);
  if (int rc = qcon_facts(m, f, keep_factors, allowed, psdtol)) return rc;
  return objective_facts(m, f, allowed, psdtol);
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
  if (int rc = find_model_facts(m, f, keep_factors)) return rc;
  if (int rc = find_general_facts(m, f)) return rc;
  return 0;
}

}  // namespace qlx
