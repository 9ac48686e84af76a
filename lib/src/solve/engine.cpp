// The engine choice: one table of rules, tried in order; the first that
// holds names the engine and why. Continuous models with convex quadratic
// constraints go to the interior-point solver (Ipopt, through SCIP's NLP
// solver interface), what HiGHS cannot take otherwise to SCIP's
// branch-and-bound, everything else (LP, MIP, convex continuous QP, and the
// exact MIP reformulations of SOS and general constraints) to HiGHS.
#include "solve/engine.h"

#include <cmath>
#include <map>
#include <set>

#include "core/services.h"
#include "solve/run.h"
#include "solve/scip_api.h"

namespace qlx {
namespace {

struct Facts {
  bool qcons = false;         // quadratic constraints
  bool qcons_convex = false;  // ... each one proven convex (PSD or a cone)
  bool integer = false;       // integer, binary or semi-integer columns
  bool quad_obj = false;      // a quadratic objective
  bool nonconvex_obj = false; // ... that is not convex (NonConvex 2)
  bool native = false;        // SOS or indicators kept native (no finite big-M)
  bool multi = false;         // several objectives
  bool semi_inf = false;      // semi columns without a finite big-M
  bool conic = false;         // the conic engine can be loaded here
  bool dense_q = false;       // the objective's Hessian is dense (dense_hessian)
};

// A continuous convex QP without quadratic constraints (HiGHS's by default).
bool qp_candidate(const Facts &f) {
  return !f.qcons && f.quad_obj && !f.integer && !f.nonconvex_obj && !f.native && !f.multi && !f.semi_inf;
}

// Whether the objective's Hessian, over the columns it holds, is dense: at
// least 50 such columns and half of its lower triangle nonzero. HiGHS's
// active-set QP solver did not finish mean-variance QPs of 50 to 500
// assets in 5-30 s, which the conic engine solves in 2-460 ms
// (bench/dense_qp.py).
constexpr size_t kDenseQpColumns = 50;
bool dense_hessian(const Store &s) {
  if (s.qv().size() < kDenseQpColumns) return false;
  std::set<std::pair<int, int>> pairs;
  std::set<int> cols;
  for (size_t k = 0; k < s.qv().size(); ++k) {
    if (s.qv()[k] == 0.0) continue;
    pairs.insert({std::min(s.qi()[k], s.qj()[k]), std::max(s.qi()[k], s.qj()[k])});
    cols.insert(s.qi()[k]);
    cols.insert(s.qj()[k]);
  }
  double n = static_cast<double>(cols.size());
  return cols.size() >= kDenseQpColumns && static_cast<double>(pairs.size()) >= 0.25 * n * (n + 1);
}

// What the interior-point engine takes: continuous variables only, convex
// quadratic constraints, a linear or convex quadratic objective, a single
// objective, nothing kept native. These facts are checked before the
// convexity of the constraints, which costs a factorisation each.
bool nlp_candidate(const Facts &f) {
  return f.qcons && !f.integer && !f.nonconvex_obj && !f.native && !f.multi && !f.semi_inf;
}

struct Rule {
  Engine engine;
  const char *why;
  bool (*holds)(const Facts &);
};

const Rule kRules[] = {
    {Engine::Conic, "a dense convex quadratic objective and continuous variables only",
     [](const Facts &f) { return qp_candidate(f) && f.dense_q && f.conic; }},
    {Engine::Conic, "convex quadratic constraints and continuous variables only",
     [](const Facts &f) { return nlp_candidate(f) && f.qcons_convex && f.conic; }},
    {Engine::Nlp, "convex quadratic constraints and continuous variables only",
     [](const Facts &f) { return nlp_candidate(f) && f.qcons_convex; }},
    {Engine::Scip, "quadratic constraints", [](const Facts &f) { return f.qcons; }},
    {Engine::Scip, "a quadratic objective with integer variables",
     [](const Facts &f) { return f.quad_obj && f.integer; }},
    {Engine::Scip, "a non-convex quadratic objective (NonConvex 2)", [](const Facts &f) { return f.nonconvex_obj; }},
    {Engine::Scip, "SOS, indicator, Max, Min, Abs or Norm constraints without a finite big-M",
     [](const Facts &f) { return f.native; }},
    {Engine::Scip, "several objectives with a quadratic objective",
     [](const Facts &f) { return f.multi && f.quad_obj; }},
    {Engine::Scip, "semi-continuous or semi-integer variables with an infinite bound",
     [](const Facts &f) { return f.semi_inf; }},
    {Engine::Highs, "linear, mixed-integer linear or convex quadratic", [](const Facts &) { return true; }},
};

bool always_available(std::string &) { return true; }

constexpr const char *kScipInstall = "SCIP from the pyscipopt package";

// The engines: a new one is a row here, its rules above and its adapter.
//  id, name, takes_semi, takes_native, gives_duals, needs_python, quiet_choice, install, available, run
const EngineDef kEngines[] = {
    {Engine::Highs, "HiGHS", true, false, true, false, true, "HiGHS from the highsbox package", always_available,
     highs_optimize},
    {Engine::Scip, "SCIP", false, true, false, false, false, kScipInstall, scip_available, scip_optimize},
    {Engine::Nlp, "Ipopt", false, false, true, false, false, kScipInstall, scip_available, nlp_optimize},
    {Engine::Conic, "QOCO", false, false, true, true, false, "the qoco package", conic_available, conic_optimize},
};

std::string qcon_label(const Store &s, size_t q) {
  const std::string &n = s.qcons()[q].name;
  return n.empty() ? std::to_string(q) : "'" + n + "'";
}

// Whether sign * (x'Qx) <= sign * rhs, without linear terms and with
// sign * rhs <= 0, is a second-order cone: x'Px <= t^2 with t >= 0 (one
// negative square whose variable has no other term), or x'Px <= c y z with
// y, z >= 0 (one negative cross term whose variables have no other term),
// P positive semi-definite in both (or too large to decide, unless
// `strict`). Fills *form when given.
bool is_cone(const Store &s, const QConstr &q, double sign, double psdtol, bool strict = false,
             ConeForm *form = nullptr) {
  for (double v : q.lval)
    if (v != 0.0) return false;
  if (sign * q.rhs > 0.0) return false;
  std::map<std::pair<int, int>, double> terms;
  for (size_t k = 0; k < q.qval.size(); ++k) terms[{q.qrow[k], q.qcol[k]}] += sign * q.qval[k];
  std::map<int, int> uses;
  for (const auto &t : terms) {
    if (t.second == 0.0) continue;
    ++uses[t.first.first];
    if (t.first.second != t.first.first) ++uses[t.first.second];
  }
  // The cone's term: the one negative square, else a negative cross term,
  // of variables that are nonnegative and in no other term.
  auto alone = [&](int v) { return uses[v] == 1 && s.lb()[v] >= 0.0; };
  std::vector<std::pair<int, int>> squares, crosses;
  for (const auto &t : terms) {
    if (t.second >= 0.0) continue;
    if (t.first.first == t.first.second) squares.push_back(t.first);
    else if (alone(t.first.first) && alone(t.first.second)) crosses.push_back(t.first);
  }
  std::pair<int, int> cone;
  if (squares.size() == 1 && alone(squares[0].first)) cone = squares[0];
  else if (squares.empty() && !crosses.empty()) cone = crosses[0];
  else return false;
  std::vector<int> qi, qj;
  std::vector<double> qv;
  for (const auto &t : terms)
    if (t.second != 0.0 && t.first != cone) {
      qi.push_back(t.first.first);
      qj.push_back(t.first.second);
      qv.push_back(t.second);
    }
  bool decided = true;
  if (!quadratic_psd(qi, qj, qv, 1.0, psdtol, &decided) && (strict || decided)) return false;
  if (form) *form = {sign, cone.first, cone.second, -terms[cone]};
  return true;
}

// Whether a quadratic inequality is convex; one too large to decide counts
// as convex unless `strict`.
bool qcon_convex(const Store &s, const QConstr &q, double psdtol, bool strict = false) {
  if (q.qval.empty()) return true;
  if (q.sense == '=') return false;
  double sign = q.sense == '<' ? 1.0 : -1.0;
  bool decided = true;
  if (quadratic_psd(q.qrow, q.qcol, q.qval, sign, psdtol, &decided)) return true;
  if (!decided && !strict) return true;
  return is_cone(s, q, sign, psdtol, strict);
}

}  // namespace

bool cone_form(const Store &s, const QConstr &q, double psdtol, ConeForm *form) {
  if (q.qval.empty() || q.sense == '=') return false;
  return is_cone(s, q, q.sense == '<' ? 1.0 : -1.0, psdtol, true, form);
}

int check_nonconvex(Model *m, bool *nonconvex_obj) {
  const Store &s = m->s;
  *nonconvex_obj = false;
  bool allowed = m->param_int(pid().NonConvex) == 2;
  double psdtol = m->env()->params.dval(pid().PSDTol);
  constexpr const char *kAsk = "set NonConvex to 2 to solve it to global optimality";
  for (size_t q = 0; q < s.qcons().size() && !allowed; ++q) {
    const QConstr &c = s.qcons()[q];
    if (c.qval.empty()) continue;
    if (c.sense == '=')
      return m->fail(QLX_ERROR_QCP_EQUALITY_CONSTRAINT,
                     "Quadratic equality constraints are not supported (set NonConvex to 2): constraint " +
                         qcon_label(s, q));
    if (!qcon_convex(s, c, psdtol))
      return m->fail(QLX_ERROR_Q_NOT_PSD, "Q matrix of quadratic constraint " + qcon_label(s, q) +
                                              " not PSD (" + kAsk + ")");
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
  if (quadratic_psd(s.qi(), s.qj(), s.qv(), sense, psdtol, &decided) || !decided) return 0;
  if (allowed) {
    *nonconvex_obj = true;
    return 0;
  }
  return m->fail(QLX_ERROR_Q_NOT_PSD, sense > 0 ? std::string("Objective Q not PSD (") + kAsk + ")"
                                                : std::string("Objective Q not PSD (maximising needs -Q PSD; ") +
                                                      kAsk + ")");
}

EngineChoice choose_engine(Model *m, const Store &s, const ReformInfo &info, bool nonconvex_obj) {
  Facts f;
  f.qcons = !s.qcons().empty();
  f.quad_obj = !s.qv().empty();
  for (size_t j = 0; j < s.nv(); ++j) {
    char t = s.vtype()[j];
    f.integer = f.integer || t != 'C';
    f.semi_inf = f.semi_inf || semi_without_big_m(s, j);
  }
  f.nonconvex_obj = nonconvex_obj;
  f.native = !info.native_sos.empty() || !info.native_gen.empty();
  f.multi = s.weighted_objectives();
  if (nlp_candidate(f)) {
    // An interior-point method finds a global optimum only where the model
    // is convex: every row proven so (a row too large to decide goes to
    // SCIP, which does not depend on it).
    double psdtol = m->env()->params.dval(pid().PSDTol);
    f.qcons_convex = true;
    for (const QConstr &q : s.qcons())
      if (!qcon_convex(s, q, psdtol, true)) {
        f.qcons_convex = false;
        break;
      }
    std::string why;
    f.conic = f.qcons_convex && conic_available(why);
  } else if (qp_candidate(f) && dense_hessian(s)) {
    std::string why;
    f.dense_q = true;
    f.conic = conic_available(why);
  }
  for (const Rule &r : kRules)
    if (r.holds(f)) return {&engine_def(r.engine), r.why};
  return {&engine_def(Engine::Highs), ""};  // not reached: the last rule always holds
}

const EngineDef &engine_def(Engine id) {
  for (const EngineDef &e : kEngines)
    if (e.id == id) return e;
  return kEngines[0];
}

bool scip_available(std::string &why) { return scip_api(why) != nullptr; }

}  // namespace qlx
