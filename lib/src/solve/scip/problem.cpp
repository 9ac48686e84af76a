// The SCIP problem built from the solver's copy of the model: columns with
// their bounds, costs and integrality; linear rows; quadratic rows as
// quadratic expressions (a long row of squares in parts); a quadratic
// objective moved into an epigraph row (a dense non-convex one in its
// spectral form, spectral.cpp); the rows of the levels several objectives
// keep; SOS1/SOS2, indicator and Norm 2 constraints as SCIP's own; lazy
// rows; the MIP start.
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "core/exact_sum.h"
#include "core/services.h"
#include "solve/scip/run.h"

namespace qlx::scip {
namespace {

// ---- building the problem -------------------------------------------------------------

std::string label(const char *prefix, size_t k, const std::string &name) {
  return name.empty() ? prefix + std::to_string(k) : name;
}

int add_cons(ScipRun &sr, ScipCons *cons) {
  ScipRetcode rc = sr.a->SCIPaddCons(sr.scip, cons);
  sr.a->SCIPreleaseCons(sr.scip, &cons);
  return rc == kScipOkay ? 0 : call_failed(sr, "SCIPaddCons", rc);
}

int add_linear(ScipRun &sr, const char *name, const std::vector<int> &ind, const std::vector<double> &val,
               double lo, double hi) {
  std::vector<ScipVar *> v(ind.size());
  std::vector<double> c(val);
  for (size_t k = 0; k < ind.size(); ++k) v[k] = sr.vars[ind[k]];
  ScipCons *cons = nullptr;
  QLX_SCIP_CALL(sr, SCIPcreateConsBasicLinear, sr.scip, &cons, name, static_cast<int>(v.size()),
                v.empty() ? nullptr : v.data(), c.empty() ? nullptr : c.data(), to_scip(lo), to_scip(hi));
  return add_cons(sr, cons);
}

int add_quadratic(ScipRun &sr, const char *name, std::span<const int> lind, std::span<const double> lval,
                  const std::vector<ScipVar *> &extra, const std::vector<double> &extra_coef,
                  std::span<const int> qi, std::span<const int> qj, std::span<const double> qv, double lo,
                  double hi) {
  std::vector<ScipVar *> lv, q1(qv.size()), q2(qv.size());
  std::vector<double> lc(lval.begin(), lval.end()), qc(qv.begin(), qv.end());
  for (int j : lind) lv.push_back(sr.vars[j]);
  lv.insert(lv.end(), extra.begin(), extra.end());
  lc.insert(lc.end(), extra_coef.begin(), extra_coef.end());
  for (size_t k = 0; k < qv.size(); ++k) q1[k] = sr.vars[qi[k]], q2[k] = sr.vars[qj[k]];
  ScipCons *cons = nullptr;
  QLX_SCIP_CALL(sr, SCIPcreateConsBasicQuadraticNonlinear, sr.scip, &cons, name, static_cast<int>(lv.size()),
                lv.empty() ? nullptr : lv.data(), lc.empty() ? nullptr : lc.data(), static_cast<int>(qc.size()),
                q1.empty() ? nullptr : q1.data(), q2.empty() ? nullptr : q2.data(),
                qc.empty() ? nullptr : qc.data(), to_scip(lo), to_scip(hi));
  return add_cons(sr, cons);
}

int add_sos(ScipRun &sr, size_t k, const Sos &so) {
  std::vector<ScipVar *> v;
  std::vector<double> w(so.wt);
  for (int j : so.ind) v.push_back(sr.vars[j]);
  std::string name = "sos" + std::to_string(k);
  ScipCons *cons = nullptr;
  if (so.type == 1)
    QLX_SCIP_CALL(sr, SCIPcreateConsBasicSOS1, sr.scip, &cons, name.c_str(), static_cast<int>(v.size()), v.data(),
                  w.data());
  else
    QLX_SCIP_CALL(sr, SCIPcreateConsBasicSOS2, sr.scip, &cons, name.c_str(), static_cast<int>(v.size()), v.data(),
                  w.data());
  return add_cons(sr, cons);
}

// b = binval -> a'x (sense) rhs, as one or two "literal -> a'x <= rhs" constraints.
int add_indicator(ScipRun &sr, size_t k, const GenConstr &g) {
  ScipVar *lit = sr.vars[g.r];
  if (g.binval == 0) QLX_SCIP_CALL(sr, SCIPgetNegatedVar, sr.scip, sr.vars[g.r], &lit);
  std::vector<ScipVar *> v;
  for (int j : g.vars) v.push_back(sr.vars[j]);
  std::string name = label("ind", k, g.name);
  for (double sign : {1.0, -1.0}) {
    if ((sign > 0 && g.sense == '>') || (sign < 0 && g.sense == '<')) continue;
    std::vector<double> c(g.v1);
    for (double &x : c) x *= sign;
    ScipCons *cons = nullptr;
    QLX_SCIP_CALL(sr, SCIPcreateConsBasicIndicator, sr.scip, &cons, name.c_str(), lit, static_cast<int>(v.size()),
                  v.data(), c.data(), sign * g.c);
    if (int rc = add_cons(sr, cons)) return rc;
  }
  return 0;
}

// r = sqrt(sum x_i^2) (a repeated operand counts each time), as one
// nonlinear constraint: SCIP holds it within its tolerance in r itself.
int add_norm2(ScipRun &sr, size_t k, const GenConstr &g) {
  const ScipApi *a = sr.a;
  ScipHandle *scip = sr.scip;
  std::vector<ScipExpr *> made;  // released when this returns, whatever happens
  struct Release {
    const ScipApi *a;
    ScipHandle *scip;
    std::vector<ScipExpr *> &e;
    ~Release() {
      for (ScipExpr *&x : e)
        if (x) a->SCIPreleaseExpr(scip, &x);
    }
  } release{a, scip, made};
  auto keep = [&](ScipExpr *e) { return made.push_back(e), e; };
  std::vector<ScipExpr *> squares;
  for (int j : g.vars) {
    ScipExpr *v = nullptr, *sq = nullptr;
    QLX_SCIP_CALL(sr, SCIPcreateExprVar, scip, &v, sr.vars[j], nullptr, nullptr);
    keep(v);
    QLX_SCIP_CALL(sr, SCIPcreateExprPow, scip, &sq, v, 2.0, nullptr, nullptr);
    squares.push_back(keep(sq));
  }
  std::vector<double> ones(squares.size(), 1.0);
  ScipExpr *sum = nullptr, *root = nullptr, *r = nullptr, *def = nullptr;
  QLX_SCIP_CALL(sr, SCIPcreateExprSum, scip, &sum, static_cast<int>(squares.size()), squares.data(), ones.data(),
                0.0, nullptr, nullptr);
  keep(sum);
  QLX_SCIP_CALL(sr, SCIPcreateExprPow, scip, &root, sum, 0.5, nullptr, nullptr);
  keep(root);
  QLX_SCIP_CALL(sr, SCIPcreateExprVar, scip, &r, sr.vars[g.r], nullptr, nullptr);
  keep(r);
  ScipExpr *both[] = {r, root};
  double coef[] = {1.0, -1.0};
  QLX_SCIP_CALL(sr, SCIPcreateExprSum, scip, &def, 2, both, coef, 0.0, nullptr, nullptr);
  keep(def);
  std::string name = label("norm", k, g.name);
  ScipCons *cons = nullptr;
  QLX_SCIP_CALL(sr, SCIPcreateConsBasicNonlinear, scip, &cons, name.c_str(), def, 0.0, 0.0);
  return add_cons(sr, cons);
}

// A general constraint kept for SCIP's own handling.
int add_native_gen(ScipRun &sr, size_t k, const GenConstr &g) {
  return g.type == QLX_GENCONSTR_NORM ? add_norm2(sr, k, g) : add_indicator(sr, k, g);
}

// SCIP decides the curvature of every quadratic row when its solve starts
// (and its cone and convexity handlers again), by a dense eigenvalue
// decomposition of the row's quadratic, cubic in its columns, that looks at
// neither its time limit nor its interrupt: a row of 5000 squares (one
// non-convex row over [0, 10]^5000) ran 40-95 s past a TimeLimit of 10 or 60
// there. A row of squares alone (no products of two columns) over more
// than kSquaresWhole columns is therefore given in parts of kSquaresPart
// squares, each on a free column of its own: lin + sum z_k (sense) rhs,
// with q_k(x) - z_k <= 0 (>= 0, = 0 as the row's sense). Exact: z_k = q_k(x)
// is a point of the parts for every point of the row, and every point of
// the parts has q(x) <= sum z_k (>=, =). The decompositions are then of
// kSquaresPart columns each (the same model: TimeLimit 10 ends at 10.0 s).
constexpr size_t kSquaresWhole = 400, kSquaresPart = 200;

bool long_row_of_squares(std::span<const int> qi, std::span<const int> qj) {
  if (qi.size() <= kSquaresWhole) return false;
  for (size_t k = 0; k < qi.size(); ++k)
    if (qi[k] != qj[k]) return false;
  return true;
}
bool long_row_of_squares(const QConstr &c) { return long_row_of_squares(c.qrow, c.qcol); }

// The row lo <= lind'x + extra'coef + sum qv x_qi x_qj <= hi, its squares
// in parts (as above); `q` names its quadratic row for a start's values of
// the parts (set_solution_values), kObjectiveParts the objective.
int add_squares_in_parts(ScipRun &sr, size_t q, const char *name, std::span<const int> lind,
                         std::span<const double> lval, std::vector<ScipVar *> extra, std::vector<double> coef,
                         std::span<const int> qi, std::span<const int> qj, std::span<const double> qv, double lo,
                         double hi) {
  double plo = is_finite(lo) ? 0.0 : -kInf, phi = is_finite(hi) ? 0.0 : kInf;
  for (size_t from = 0, k = 0; from < qv.size(); from += kSquaresPart, ++k) {
    size_t to = std::min(qv.size(), from + kSquaresPart);
    ScipVar *v = nullptr;
    std::string part = std::string(name) + "_part" + std::to_string(k);
    QLX_SCIP_CALL(sr, SCIPcreateVarBasic, sr.scip, &v, part.c_str(), -kScipInf, kScipInf, 0.0, kScipVarContinuous);
    sr.parts.push_back(v);
    sr.part_row.push_back(q);
    sr.part_from.push_back(from);
    sr.part_from.push_back(to);
    QLX_SCIP_CALL(sr, SCIPaddVar, sr.scip, v);
    if (int rc = add_quadratic(sr, part.c_str(), {}, {}, {v}, {-1.0}, qi.subspan(from, to - from),
                               qj.subspan(from, to - from), qv.subspan(from, to - from), plo, phi))
      return rc;
    extra.push_back(v);
    coef.push_back(1.0);
  }
  return add_quadratic(sr, name, lind, lval, extra, coef, {}, {}, {}, lo, hi);
}

int add_squares_in_parts(ScipRun &sr, size_t q, const char *name, double lo, double hi) {
  const QConstr &c = sr.r.store().qcons()[q];
  return add_squares_in_parts(sr, q, name, c.lind, c.lval, {}, {}, c.qrow, c.qcol, c.qval, lo, hi);
}

// Minimise c'x + t with q(x) - t <= 0 (maximise with >= 0); t is free and
// costs 1. The same form keeps a level's value: c'x + q(x) <= lim (>=).
int add_quadratic_objective(ScipRun &sr, const PassObjective &o) {
  ScipVar *t = nullptr;
  QLX_SCIP_CALL(sr, SCIPcreateVarBasic, sr.scip, &t, "objective", -kScipInf, kScipInf, 1.0, kScipVarContinuous);
  sr.epi.push_back(t);
  QLX_SCIP_CALL(sr, SCIPaddVar, sr.scip, t);
  double lo = sr.r.sm.sense > 0 ? -kInf : 0.0, hi = sr.r.sm.sense > 0 ? 0.0 : kInf;
  bool spectral = false;
  if (int rc = add_spectral_objective(sr, o, t, lo, hi, spectral)) return rc;
  if (spectral) return 0;
  // A long sum of squares is given in parts as a long row of squares is
  // (SCIP's curvature checks of a 5000-square objective ran 25 s past a
  // TimeLimit of 10).
  if (long_row_of_squares(o.qi, o.qj))
    return add_squares_in_parts(sr, kObjectiveParts, "objective", {}, {}, {t}, {-1.0}, o.qi, o.qj, o.qv, lo, hi);
  return add_quadratic(sr, "objective", {}, {}, {t}, {-1.0}, o.qi, o.qj, o.qv, lo, hi);
}

int add_level_row(ScipRun &sr, const LevelRow &l) {
  std::vector<int> ind;
  std::vector<double> val;
  for (size_t j = 0; j < l.obj.cost.size(); ++j)
    if (l.obj.cost[j] != 0.0) ind.push_back(static_cast<int>(j)), val.push_back(l.obj.cost[j]);
  double rhs = l.lim - l.obj.offset;
  double lo = sr.r.sm.sense > 0 ? -kInf : rhs, hi = sr.r.sm.sense > 0 ? rhs : kInf;
  if (l.obj.qv.empty()) return add_linear(sr, "level", ind, val, lo, hi);
  return add_quadratic(sr, "level", ind, val, {}, {}, l.obj.qi, l.obj.qj, l.obj.qv, lo, hi);
}

// A complete solution (the last pass's) as SCIP's start.
int add_full_start(ScipRun &sr, const std::vector<double> &x) {
  ScipSol *sol = nullptr;
  QLX_SCIP_CALL(sr, SCIPcreateSol, sr.scip, &sol, nullptr);
  set_solution_values(sr, sol, x);
  ScipBool stored = 0;
  QLX_SCIP_CALL(sr, SCIPaddSolFree, sr.scip, &sol, &stored);
  return 0;
}

// A bound or side as SCIP takes it; in the relaxation of confirm_huge_claim
// those of kHugeFinite or more are none.
double relaxed(const ScipRun &sr, double v) {
  if (sr.relaxed && huge_finite(v)) return v > 0 ? kScipInf : -kScipInf;
  return to_scip(v);
}

}  // namespace

namespace {

// The sides lo <= a'x <= hi of a row of the model's columns as a row of
// SCIP's, whose columns are moved by sr.shift: a'shift taken off each
// finite side, summed exactly and rounded once.
void shift_sides(const ScipRun &sr, const int *ind, const double *val, int len, double &lo, double &hi) {
  if (sr.shift.empty()) return;
  ExactSum l(lo), h(hi);
  for (int k = 0; k < len; ++k) {
    const double by = sr.shift[ind[k]];
    if (by != 0.0) l.add_product(-val[k], by), h.add_product(-val[k], by);
  }
  if (std::isfinite(lo)) lo = l.value();
  if (std::isfinite(hi)) hi = h.value();
}

// The whole value each integer column is moved by in SCIP's problem (empty:
// none moves): its lower bound, else its upper, where that lies kFarIntegerFrom
// or further from zero (far_integer_move) and the column is in linear terms only (no
// quadratic term, SOS or general constraint SCIP holds; one objective).
// SCIP measures a row's feasibility relative to its sides: with columns of
// 1e10 it called a point that broke an equality row of side 5.5e11 by 4
// feasible, and cut off the optimum of another model on the way. Moved,
// the sides are small and summed exactly once (shift_sides).
std::vector<double> far_integer_shift(const ScipRun &sr, const ReformInfo &info) {
  std::vector<double> by;
  const SolverModel &sm = sr.r.sm;
  const Store &s = sr.r.store();
  if (!sm.mip || sm.multi || sr.relaxed || !sr.levels.empty() || !info.native_sos.empty() ||
      !info.native_gen.empty())
    return by;
  std::vector<char> quadratic(static_cast<size_t>(sm.nv), 0);
  for (size_t k = 0; k < sr.obj.qi.size(); ++k) quadratic[sr.obj.qi[k]] = quadratic[sr.obj.qj[k]] = 1;
  for (const QConstr &q : s.qcons()) {
    for (size_t k = 0; k < q.qrow.size(); ++k) quadratic[q.qrow[k]] = quadratic[q.qcol[k]] = 1;
    for (int j : q.lind) quadratic[j] = 1;
  }
  for (int j = 0; j < sm.nv; ++j) {
    if (s.vtype()[j] != 'I' || quadratic[j] || (j < static_cast<int>(sr.zero.size()) && sr.zero[j])) continue;
    const double at = far_integer_move(sm, j);
    if (at == 0.0) continue;
    if (by.empty()) by.assign(static_cast<size_t>(sm.nv), 0.0);
    by[j] = at;
  }
  return by;
}

// The problem's objective sense, offset and limit, and its columns (the
// far integer ones moved, far_integer_shift).
int add_columns(ScipRun &sr, const ReformInfo &info) {
  const Store &s = sr.r.store();
  const SolverModel &sm = sr.r.sm;
  QLX_SCIP_CALL(sr, SCIPcreateProbBasic, sr.scip, "model");
  QLX_SCIP_CALL(sr, SCIPsetObjsense, sr.scip, sm.sense > 0 ? kScipMinimize : kScipMaximize);
  sr.shift = far_integer_shift(sr, info);
  ExactSum offset(sr.obj.offset);
  for (size_t j = 0; j < sr.shift.size(); ++j) offset.add_product(sr.obj.cost[j], sr.shift[j]);
  if (offset.value() != 0.0) QLX_SCIP_CALL(sr, SCIPaddOrigObjoffset, sr.scip, offset.value());
  double cutoff = sr.r.m->env()->params.dval(pid().Cutoff);  // SCIP's objective limit
  if (is_finite(cutoff) && !sr.r.sm.multi) QLX_SCIP_CALL(sr, SCIPsetObjlimit, sr.scip, to_scip(cutoff));
  sr.vars.assign(sm.nv, nullptr);
  for (int j = 0; j < sm.nv; ++j) {
    char t = s.vtype()[j];
    int type = t == 'B' ? kScipVarBinary : t == 'I' ? kScipVarInteger : kScipVarContinuous;
    std::string name = "x" + std::to_string(j);
    bool zero = j < static_cast<int>(sr.zero.size()) && sr.zero[j];
    const double by = sr.shift.empty() ? 0.0 : sr.shift[j];
    QLX_SCIP_CALL(sr, SCIPcreateVarBasic, sr.scip, &sr.vars[j], name.c_str(),
                  zero ? 0.0 : relaxed(sr, sm.clo[j] - by), zero ? 0.0 : relaxed(sr, sm.cup[j] - by),
                  sr.obj.cost[j], type);
    QLX_SCIP_CALL(sr, SCIPaddVar, sr.scip, sr.vars[j]);
  }
  return 0;
}

// The model's linear and quadratic rows.
int add_model_rows(ScipRun &sr) {
  const Store &s = sr.r.store();
  const SolverModel &sm = sr.r.sm;
  std::vector<int> ind;
  std::vector<double> val;
  for (int i = 0; i < sm.nc; ++i) {
    RowView row = s.row(i);
    ind.assign(row.ind, row.ind + row.len);
    val.assign(row.val, row.val + row.len);
    std::string name = "c" + std::to_string(i);
    double lo = sm.rlo[i], hi = sm.rup[i];
    shift_sides(sr, row.ind, row.val, row.len, lo, hi);
    if (int rc = add_linear(sr, name.c_str(), ind, val, relaxed(sr, lo), relaxed(sr, hi))) return rc;
  }
  for (size_t q = 0; q < s.qcons().size(); ++q) {
    const QConstr &c = s.qcons()[q];
    double lo = c.sense == '<' ? -kInf : relaxed(sr, c.rhs), hi = c.sense == '>' ? kInf : relaxed(sr, c.rhs);
    std::string name = "qc" + std::to_string(q);
    if (long_row_of_squares(c)) {
      if (int rc = add_squares_in_parts(sr, q, name.c_str(), lo, hi)) return rc;
    } else if (int rc = add_quadratic(sr, name.c_str(), c.lind, c.lval, {}, {}, c.qrow, c.qcol, c.qval, lo, hi)) {
      return rc;
    }
  }
  return 0;
}

// The quadratic objective's row, the levels' rows, the lazy constraints
// known from earlier passes, and the SOS and general constraints SCIP
// takes natively.
int add_pass_rows(ScipRun &sr, const ReformInfo &info) {
  const Store &s = sr.r.store();
  if (!sr.obj.qv.empty())
    if (int rc = add_quadratic_objective(sr, sr.obj)) return rc;
  for (const LevelRow &l : sr.levels)
    if (int rc = add_level_row(sr, l)) return rc;
  // Lazy constraints known from earlier passes.
  if (int rc = add_lazy_rows(sr)) return rc;
  for (int k : info.native_sos)
    if (int rc = add_sos(sr, static_cast<size_t>(k), s.soss()[k])) return rc;
  for (int k : info.native_gen)
    if (int rc = add_native_gen(sr, static_cast<size_t>(k), s.gens()[k])) return rc;
  return 0;
}

// The first MIP start, as a partial solution that SCIP completes.
int add_first_start(ScipRun &sr) {
  const Store &s = sr.r.store();
  const ScipApi &a = *sr.a;
  for (const auto &st : s.starts()) {
    bool any = false;
    for (size_t j = 0; j < st.size() && j < sr.vars.size(); ++j) any = any || is_finite(st[j]);
    if (!any) continue;
    ScipSol *sol = nullptr;
    QLX_SCIP_CALL(sr, SCIPcreatePartialSol, sr.scip, &sol, nullptr);
    for (size_t j = 0; j < st.size() && j < sr.vars.size(); ++j)
      if (is_finite(st[j])) a.SCIPsetSolVal(sr.scip, sol, sr.vars[j], j < sr.shift.size() ? st[j] - sr.shift[j] : st[j]);
    ScipBool stored = 0;
    QLX_SCIP_CALL(sr, SCIPaddSolFree, sr.scip, &sol, &stored);
    break;
  }
  return 0;
}

}  // namespace

// Adds the pooled lazy constraints to the problem (and, for a new
// instance, those added to an earlier one).
int add_lazy_rows(ScipRun &sr, bool pool_only) {
  Run &r = sr.r;
  for (const std::vector<LinRow> *rows : {&r.added_lazy, &r.lazy_pool}) {
    if (pool_only && rows == &r.added_lazy) continue;
    for (const LinRow &row : *rows) {
      std::vector<int> ind(row.ind.begin(), row.ind.end());
      double lo = row.lo, hi = row.hi;
      shift_sides(sr, ind.data(), row.val.data(), static_cast<int>(ind.size()), lo, hi);
      if (int rc = add_linear(sr, "lazy", ind, row.val, lo, hi)) return rc;
    }
  }
  r.added_lazy.insert(r.added_lazy.end(), r.lazy_pool.begin(), r.lazy_pool.end());
  r.lazy_pool.clear();
  return 0;
}

// The problem with objective sr.obj and the rows of sr.levels; `start` (a
// pass's) replaces the model's MIP start when given.
int build_problem(ScipRun &sr, const ReformInfo &info, const std::vector<double> *start) {
  sr.built_info = &info;
  sr.built_start = start;
  if (int rc = add_columns(sr, info)) return rc;
  if (int rc = add_model_rows(sr)) return rc;
  if (int rc = add_pass_rows(sr, info)) return rc;
  if (start) return add_full_start(sr, *start);
  return add_first_start(sr);
}

}  // namespace qlx::scip
