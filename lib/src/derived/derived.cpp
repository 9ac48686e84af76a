// The seven derived models. Each is built in a private copy of the source
// model's store (with every pending change applied) and handed out only
// when it is complete; the source model is never changed.
#include "derived/derived.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "solve/libs/highs_api.h"
#include "solve/libs/highs_instance.h"
#include "solve/libs/highs_lp.h"
#include "solve/solve.h"

namespace qlx {

namespace {
std::mutex g_derived_mutex;

std::string prefixed(const char *prefix, const std::string &name) {
  return name.empty() ? std::string() : prefix + name;
}

bool continuous(const Store &s) {
  for (char t : s.vtype())
    if (t != 'C') return false;
  return s.soss().empty() && s.gens().empty();
}

// Integrality, SOS and general constraints dropped; semi-continuous and
// semi-integer variables may also take 0.
void relax_store(Store &s) {
  for (int j = 0; j < static_cast<int>(s.nv()); ++j) {
    switch (s.vtype()[j]) {
      case 'B':
        s.set_lb(j, std::max(s.lb()[j], 0.0));
        s.set_ub(j, std::min(s.ub()[j], 1.0));
        break;
      case 'S': case 'N': s.set_lb(j, std::min(s.lb()[j], 0.0)); break;
    }
    s.set_vtype(j, 'C');
  }
  s.mark_all_deleted(KS);
  s.mark_all_deleted(KG);
}

}  // namespace

DerivedState &derived_state(Model *m) {
  std::lock_guard<std::mutex> lock(g_derived_mutex);
  if (!m->derived) m->derived = std::make_shared<DerivedState>();
  return *m->derived;
}

int fail_both(Model *m, int code, const std::string &text) {
  m->fail(code, text);
  if (env_state(m->creator) == HandleState::Live) m->creator->impl->fail(code, text);
  return code;
}

void build_lp(Model *m, SolverLp &lp) {
  fill_solver_lp(m->s, lp);
  const Columns &c = m->columns();
  lp.astart.assign(c.beg.begin(), c.beg.end());
  lp.aindex.assign(c.row.begin(), c.row.end());
  lp.avalue = c.val;
}

bool pass_lp(void *h, const SolverLp &lp) { return pass_highs_model(h, lp) != kHighsStatusError; }

// ---- the seven transformations ------------------------------------------------------

int derive_relax(Model *m, Model **out) {
  Owned c{copy_committed(m)};
  relax_store(c.p->s);
  if (int rc = commit(c.p)) return m->fail(rc, c.p->err);
  *out = c.release();
  return 0;
}

int derive_fixed(Model *m, Model **out) {
  const Store &src = m->s;
  if (continuous(src)) return derive_relax(m, out);
  std::shared_ptr<SolveState> st = find_solve_state(m);
  if (!st || !st->res.ran || src.solcount() <= 0 || src.status() == QLX_LOADED || st->res.x.empty())
    return m->fail(QLX_ERROR_DATA_NOT_AVAILABLE,
                   "Unable to create the fixed model: the model has no solution (SolCount is 0)");
  // Fixed at the positions of the solution, before pending deletions move them.
  Owned c{copy_model(*m)};
  Store &s = c.p->s;
  const std::vector<double> &x = st->res.x;
  for (size_t j = 0; j < x.size() && j < s.nv(); ++j) {
    char t = s.vtype()[j];
    if (t == 'C') continue;
    double v = (t == 'S') ? x[j] : std::round(x[j]);
    s.set_lb(static_cast<int>(j), v);
    s.set_ub(static_cast<int>(j), v);
  }
  relax_store(s);
  if (int rc = commit(c.p)) return m->fail(rc, c.p->err);
  *out = c.release();
  return 0;
}

int derive_feasibility(Model *m, Model **out) {
  Owned c{copy_committed(m)};
  Store &s = c.p->s;
  s.clear_objective();
  s.clear_scenario_objectives();
  if (int rc = commit(c.p)) return m->fail(rc, c.p->err);
  *out = c.release();
  return 0;
}

int derive_single_scenario(Model *m, Model **out) {
  int n = static_cast<int>(m->s.scens().size());
  if (n == 0)
    return m->fail(QLX_ERROR_DATA_NOT_AVAILABLE,
                   "Unable to create a single-scenario model: the model has no scenarios");
  int k = m->param_int(pid().ScenarioNumber);
  if (k < 0 || k >= n)
    return m->fail(QLX_ERROR_INVALID_ARGUMENT, "ScenarioNumber " + std::to_string(k) +
                                                   " does not name a scenario (NumScenarios is " +
                                                   std::to_string(n) + ")");
  Owned c{copy_committed(m)};
  c.p->s.apply_scenario(k);
  if (int rc = commit(c.p)) return m->fail(rc, c.p->err);
  *out = c.release();
  return 0;
}

// The dual of a continuous linear model, written for  min c'x + k  (a
// maximised model is negated first):
//   max  sum_i b_i y_i + sum_j l_j zl_j - sum_j u_j zu_j + k
//   s.t. sum_i a_ij y_i + zl_j - zu_j = c_j          (one row per variable)
// with y_i >= 0 for '>' rows, <= 0 for '<' rows, free for '=' rows (a row
// with both sides finite gets one of each), zl, zu >= 0 for finite bounds.
// The dual model's optimum equals the primal's: for a maximised primal it
// minimises the negated dual objective.
int derive_dual(Model *m, Model **out) {
  Owned c{copy_committed(m)};
  const Store &p = c.p->s;
  for (char t : p.vtype())
    if (t != 'C')
      return m->fail(QLX_ERROR_NOT_FOR_MIP, "Unable to create the dual model of a MIP");
  if (!p.soss().empty() || !p.gens().empty())
    return m->fail(QLX_ERROR_NOT_FOR_MIP,
                   "Unable to create the dual model: SOS and general constraints make it a MIP");
  if (!p.qv().empty() || !p.qcons().empty())
    return m->fail(QLX_ERROR_NOT_SUPPORTED,
                   "Not supported: the dual of a model with quadratic terms");
  if (p.objs().size() > 1 || !p.pwl().empty() || !p.scens().empty())
    return m->fail(QLX_ERROR_NOT_SUPPORTED,
                   "Not supported: the dual of a model with several objectives, piecewise-linear "
                   "objective terms or scenarios");
  Owned d{make_model(*m->env(), m->creator)};
  d.p->log = m->log;
  Store &s = d.p->s;
  const double sg = p.modelsense();  // objective coefficients of the dual model: sg * D
  s.set_modelsense(-p.modelsense());
  s.set_objcon(p.objcon());  // sg * (sg * objcon)
  s.set_model_name(p.modelname().empty() ? std::string() : p.modelname() + "_dual");
  int nv = static_cast<int>(p.nv()), nc = static_cast<int>(p.nc());
  // Dual variables of each row: up to two (lower side, upper side).
  std::vector<int> ylo(nc, -1), yhi(nc, -1);
  for (int i = 0; i < nc; ++i) {
    std::string nm = p.constr_name(i);
    double lo = -kInf, hi = kInf;
    switch (p.sense()[i]) {
      case '<': {
        hi = p.rhs()[i];
        auto it = p.range_lo().find(i);
        if (it != p.range_lo().end()) lo = it->second;
        break;
      }
      case '>': lo = p.rhs()[i]; break;
      default: lo = hi = p.rhs()[i];
    }
    bool lof = !is_neg_inf(lo), hif = !is_pos_inf(hi);
    if (lof && hif && lo == hi) {
      ylo[i] = s.add_var(-kInf, kInf, sg * lo, 'C', nm);
    } else {
      if (lof) ylo[i] = s.add_var(0.0, kInf, sg * lo, 'C', hif ? prefixed("lo_", nm) : nm);
      if (hif) yhi[i] = s.add_var(-kInf, 0.0, sg * hi, 'C', lof ? prefixed("hi_", nm) : nm);
    }
  }
  std::vector<int> zl(nv, -1), zu(nv, -1);
  for (int j = 0; j < nv; ++j) {
    std::string nm = p.var_name(j);
    if (!is_neg_inf(p.lb()[j])) zl[j] = s.add_var(0.0, kInf, sg * p.lb()[j], 'C', prefixed("lb_", nm));
    if (!is_pos_inf(p.ub()[j])) zu[j] = s.add_var(0.0, kInf, -sg * p.ub()[j], 'C', prefixed("ub_", nm));
  }
  const Columns &cols = c.p->columns();
  std::vector<std::pair<int, double>> t;
  for (int j = 0; j < nv; ++j) {
    t.clear();
    for (int64_t k = cols.beg[j]; k < cols.beg[j + 1]; ++k) {
      int i = cols.row[k];
      if (ylo[i] >= 0) t.push_back({ylo[i], cols.val[k]});
      if (yhi[i] >= 0) t.push_back({yhi[i], cols.val[k]});
    }
    if (zl[j] >= 0) t.push_back({zl[j], 1.0});
    if (zu[j] >= 0) t.push_back({zu[j], -1.0});
    s.add_row(t, '=', sg * p.obj()[j], p.var_name(j));
  }
  if (int rc = commit(d.p)) return m->fail(rc, d.p->err);
  *out = d.release();
  return 0;
}

// Products with a binary factor become an auxiliary variable w = b * x with
// the four McCormick rows, which are exact when b is binary and x bounded;
// b * b is b itself. Quadratic constraints whose products all linearize
// become linear constraints behind the existing ones.
int derive_linearize(Model *m, Model **out) {
  Owned c{copy_committed(m)};
  Store &s = c.p->s;
  if (s.qv().empty() && s.qcons().empty()) {
    *out = c.release();
    return 0;
  }
  auto binary = [&](int j) {
    return s.vtype()[j] == 'B' || (s.vtype()[j] == 'I' && s.lb()[j] >= 0.0 && s.ub()[j] <= 1.0);
  };
  auto bounded = [&](int j) { return !is_neg_inf(s.lb()[j]) && !is_pos_inf(s.ub()[j]); };
  std::map<std::pair<int, int>, int> aux;
  std::string why;
  // The variable that stands for x_i * x_j (-1 when it cannot be linearized).
  auto product = [&](int i, int j) -> int {
    if (i > j) std::swap(i, j);
    if (i == j) {
      if (binary(i)) return i;
      why = "the square of variable " + std::to_string(i) + " is not binary";
      return -1;
    }
    auto it = aux.find({i, j});
    if (it != aux.end()) return it->second;
    int b = binary(i) ? i : (binary(j) ? j : -1);
    int x = b == i ? j : i;
    if (b < 0 || !bounded(x)) {
      why = "the product of variables " + std::to_string(i) + " and " + std::to_string(j) +
            " needs a binary factor and a bounded one";
      return -1;
    }
    double lo = binary(x) ? 0.0 : s.lb()[x], hi = binary(x) ? 1.0 : s.ub()[x];
    int w = s.add_var(std::min(0.0, lo), std::max(0.0, hi), 0.0, 'C', "");
    auto row = [&](const std::vector<std::pair<int, double>> &t, char sense, double rhs) {
      s.add_row(t, sense, rhs, nullptr);
    };
    row({{w, 1.0}, {b, -hi}}, '<', 0.0);
    row({{w, 1.0}, {b, -lo}}, '>', 0.0);
    row({{w, 1.0}, {x, -1.0}, {b, -lo}}, '<', -lo);
    row({{w, 1.0}, {x, -1.0}, {b, -hi}}, '>', -hi);
    aux[{i, j}] = w;
    return w;
  };
  std::vector<double> objadd;
  for (size_t k = 0; k < s.qv().size(); ++k) {
    int w = product(s.qi()[k], s.qj()[k]);
    if (w < 0) return m->fail(QLX_ERROR_NOT_SUPPORTED, "Not supported: linearizing " + why);
    if (objadd.size() <= static_cast<size_t>(w)) objadd.resize(w + 1, 0.0);
    objadd[w] += s.qv()[k];
  }
  // The quadratic constraints leave; those that linearize come back as rows.
  const QConList qcons = s.qcons();  // marked below, kept until the commit
  s.mark_all_deleted(KQ);
  std::vector<std::vector<std::pair<int, double>>> rows;
  for (const QConstr &q : qcons) {
    std::vector<std::pair<int, double>> t;
    for (size_t k = 0; k < q.lind.size(); ++k) t.push_back({q.lind[k], q.lval[k]});
    for (size_t k = 0; k < q.qval.size(); ++k) {
      int w = product(q.qrow[k], q.qcol[k]);
      if (w < 0) return m->fail(QLX_ERROR_NOT_SUPPORTED, "Not supported: linearizing " + why);
      t.push_back({w, q.qval[k]});
    }
    rows.push_back(std::move(t));
  }
  for (size_t q = 0; q < qcons.size(); ++q)
    s.add_row(rows[q], qcons[q].sense, qcons[q].rhs, qcons[q].name.c_str());
  for (size_t j = 0; j < objadd.size(); ++j)
    s.set_obj(static_cast<int>(j), s.obj()[j] + objadd[j]);
  s.clear_quadratic_objective();
  if (int rc = commit(c.p)) return m->fail(rc, c.p->err);
  *out = c.release();
  return 0;
}

// HiGHS presolve of a linear model (continuous or MIP). Columns and rows are
// passed to HiGHS under their positions as names, so that the surviving ones
// can be traced back and keep the model's names. Models that presolve does
// not take (quadratic parts, SOS, general constraints, semi-continuous
// variables, several objectives) give an unreduced copy, as does a model
// that presolve finds infeasible; both are logged.
int derive_presolve(Model *m, Model **out) {
  Owned c{copy_committed(m)};
  Store &s = c.p->s;
  auto unreduced = [&](const std::string &why) {
    m->env()->log_line(("Presolve: no reductions (" + why + ")\n").c_str());
    *out = c.release();
    return 0;
  };
  if (!s.qv().empty() || !s.qcons().empty()) return unreduced("the model has quadratic terms");
  if (!s.soss().empty() || !s.gens().empty()) return unreduced("the model has SOS or general constraints");
  if (!s.pwl().empty() || s.objs().size() > 1) return unreduced("the model has several or piecewise-linear objectives");
  for (char t : s.vtype())
    if (t == 'S' || t == 'N') return unreduced("the model has semi-continuous variables");
  if (s.nv() == 0) return unreduced("the model is empty");

  SolverLp lp;
  build_lp(c.p, lp);
  HighsPtr h(create_highs());
  if (!pass_lp(h.get(), lp)) return unreduced("the solver refused the model");
  for (int j = 0; j < lp.nv; ++j) Highs_passColName(h.get(), j, ("c" + std::to_string(j)).c_str());
  for (int i = 0; i < lp.nc; ++i) Highs_passRowName(h.get(), i, ("r" + std::to_string(i)).c_str());
  Highs_presolve(h.get());
  HighsInt ms = Highs_getModelStatus(h.get());
  if (ms == kHighsModelStatusInfeasible || ms == kHighsModelStatusUnboundedOrInfeasible)
    return unreduced("presolve found the model infeasible or unbounded");
  HighsInt pnc = Highs_getPresolvedNumCol(h.get()), pnr = Highs_getPresolvedNumRow(h.get());
  HighsInt pnz = Highs_getPresolvedNumNz(h.get());
  if (pnc < 0 || pnr < 0 || pnz < 0) return unreduced("presolve gave no model");
  HighsInt nc2 = 0, nr2 = 0, nz2 = 0, sense = 1;
  double offset = 0.0;
  std::vector<double> cost(pnc), clo(pnc), cup(pnc), rlo(pnr), rup(pnr), aval(pnz);
  std::vector<HighsInt> astart(pnr + 1), aind(pnz), integ(pnc);
  if (Highs_getPresolvedLp(h.get(), kHighsMatrixFormatRowwise, &nc2, &nr2, &nz2, &sense, &offset,
                           cost.data(), clo.data(), cup.data(), rlo.data(), rup.data(),
                           astart.data(), aind.data(), aval.data(),
                           integ.data()) == kHighsStatusError)
    return unreduced("presolve gave no model");
  astart[nr2] = nz2;
  auto position = [](const char *nm, char lead) {
    if (!nm || nm[0] != lead) return -1;
    char *end = nullptr;
    long v = std::strtol(nm + 1, &end, 10);
    return (end && *end == '\0') ? static_cast<int>(v) : -1;
  };
  auto ours = clamp_inf;
  Owned r{make_model(*m->env(), m->creator)};
  r.p->log = m->log;
  Store &o = r.p->s;
  o.set_model_name(s.modelname());
  o.set_modelsense(sense);
  o.set_objcon(offset);
  char buf[kHighsMaximumStringLength + 1];
  for (HighsInt j = 0; j < nc2; ++j) {
    buf[0] = '\0';
    Highs_getPresolvedColName(h.get(), j, buf);
    int orig = position(buf, 'c');
    char t = 'C';
    if (!lp.kind.empty() && integ[j] == kHighsVarTypeInteger)
      t = (orig >= 0 && orig < lp.nv && s.vtype()[orig] == 'B') ? 'B' : 'I';
    o.add_var(ours(clo[j]), ours(cup[j]), cost[j], t, (orig >= 0 && orig < lp.nv) ? s.var_name(orig) : "");
  }
  std::vector<std::pair<int, double>> t;
  for (HighsInt i = 0; i < nr2; ++i) {
    buf[0] = '\0';
    Highs_getPresolvedRowName(h.get(), i, buf);
    int orig = position(buf, 'r');
    t.clear();
    for (HighsInt k = astart[i]; k < astart[i + 1]; ++k) t.push_back({aind[k], aval[k]});
    const char *nm = (orig >= 0 && orig < lp.nc) ? s.constr_name(orig) : nullptr;
    double lo = ours(rlo[i]), hi = ours(rup[i]);
    if (lo == hi) {
      o.add_row(t, '=', lo, nm);
    } else if (is_neg_inf(lo)) {
      o.add_row(t, '<', hi, nm);
    } else if (is_pos_inf(hi)) {
      o.add_row(t, '>', lo, nm);
    } else {
      o.set_range_lower(o.add_row(t, '<', hi, nm), lo);
    }
  }
  if (int rc = commit(r.p)) return m->fail(rc, r.p->err);
  *out = r.release();
  return 0;
}

}  // namespace qlx
