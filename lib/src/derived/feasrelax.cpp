// The feasibility relaxation, in place: penalty variables and rows are
// appended behind the existing ones (whose positions do not change), the
// objective becomes the penalty, and with minrelax the relaxation is solved
// and its minimum kept under the original objective: by one more constraint
// (penalty <= minimum), or for the quadratic penalty by bounds on the
// penalty variables at their (unique) values in the minimiser.
// Everything is built in a private copy and installed in one move at the
// end, so a failing call leaves the model as it was.
//
// The cardinality penalty counts violations through binaries z with
// a <= M*z. A binary within the integrality tolerance of 0 still buys M
// times that tolerance of violation for (almost) nothing, so M is kept as
// small as the violation can need: a row side's violation is bounded by the
// row's activity bounds under the relaxed bounds. Where that bound is
// infinite (always for relaxed variable bounds) no M is small enough, for
// the relaxed model the user solves as for the minimum: the link is the
// indicator z = 0 -> a <= 0 instead, exact, which the solve hands to an
// engine with native indicators.
// The minimum is then read from the solution as the penalty of the elements
// it really violates, never from the objective, which a binary at the
// tolerance makes fractional; the second stage keeps that count.
#include <algorithm>
#include <cmath>

#include "derived/derived.h"
#include "solve/run/terminate.h"
#include "solve/solve.h"

namespace qlx {

namespace {

// relaxobjtype: the penalty is the sum of the violations, of their squares,
// or the number of violated bounds and constraints.
enum RelaxObj { kRelaxLinear = 0, kRelaxQuadratic = 1, kRelaxCardinality = 2 };

int check_penalties(Model *m, const double *pen, int n, const char *what, const char *kind) {
  if (!pen) return 0;
  for (int k = 0; k < n; ++k)
    if (std::isnan(pen[k]) || pen[k] < 0.0)
      return m->fail(QLX_ERROR_INVALID_ARGUMENT,
                     std::string("Invalid ") + what + " penalty " +
                         (std::isnan(pen[k]) ? std::string("NaN") : format_double(pen[k])) + " for " +
                         kind + " " + std::to_string(k) + " (penalties must be >= 0)");
  return 0;
}

// Bounds of a row's activity under the store's variable bounds (a binary in
// [0, 1], a semi-continuous variable also at 0): -kInf / kInf when a term
// is unbounded that way.
std::pair<double, double> activity_bounds(const Store &s, int i) {
  double lo = 0.0, hi = 0.0;
  RowView r = s.row(i);
  for (int k = 0; k < r.len && (lo > -kInf || hi < kInf); ++k) {
    int j = r.ind[k];
    double l = s.lb()[j], u = s.ub()[j];
    char t = s.vtype()[j];
    if (t == 'B') l = std::max(l, 0.0), u = std::min(u, 1.0);
    if (t == 'S' || t == 'N') l = std::min(l, 0.0), u = std::max(u, 0.0);
    double a = r.val[k];
    double at_lo = a > 0 ? l : u, at_hi = a > 0 ? u : l;  // where a*x is smallest / largest
    lo = is_inf(at_lo) || lo <= -kInf ? -kInf : lo + a * at_lo;
    hi = is_inf(at_hi) || hi >= kInf ? kInf : hi + a * at_hi;
  }
  return {lo, hi};
}

// The smallest IntFeasTol (the parameter's minimum).
constexpr double kMinIntFeasTol = 1e-9;

// The big-M of a violation that can need at most `need` (finite): that
// bound with a little room for rounding.
double violation_bigm(double need) {
  need = std::max(need, 0.0);
  return need + 1e-9 * std::max(1.0, need);
}

int check_relax_args(Model *m, int type, const double *lbpen, const double *ubpen, const double *rhspen) {
  if (type < kRelaxLinear || type > kRelaxCardinality)
    return m->fail(QLX_ERROR_INVALID_ARGUMENT,
                   "Invalid relaxobjtype " + std::to_string(type) +
                       " (0 linear, 1 quadratic, 2 cardinality)");
  if (m->s.has_pending_deletions())
    return m->fail(QLX_ERROR_INVALID_ARGUMENT,
                   "The model has pending deletions: update it before relaxing it");
  const int nv = m->s.committed(KV), nc = m->s.committed(KC);
  if (int rc = check_penalties(m, lbpen, nv, "lower-bound", "variable")) return rc;
  if (int rc = check_penalties(m, ubpen, nv, "upper-bound", "variable")) return rc;
  if (int rc = check_penalties(m, rhspen, nc, "right-hand-side", "constraint")) return rc;
  double bigm = m->env()->params.dval(pid().FeasRelaxBigM);
  if (type == kRelaxCardinality && !(bigm > 0.0 && is_finite(bigm)))
    return m->fail(QLX_ERROR_INVALID_ARGUMENT,
                   "The cardinality relaxation needs a finite positive FeasRelaxBigM");
  return 0;
}

// A penalty variable: position, penalty, the most the violation can need
// (kInf: unknown) and, for the cardinality penalty, the position of its
// binary.
struct Art {
  int pos;
  double pen, need;
  int z = -1;
};

// The relaxation as it is built in the private copy `cp` of the user's
// model `m`: the penalty variables in the order they are made, and the
// penalty as a linear form (types 0, 2).
struct Relax {
  Model *m = nullptr, *cp = nullptr;
  int type = kRelaxLinear;
  std::vector<Art> arts;
  std::vector<std::pair<int, double>> pen_terms;

  Store &s() { return cp->s; }
  int art(double pen, const std::string &name, double need = kInf) {
    int a = s().add_var(0.0, kInf, 0.0, 'C', name);
    arts.push_back({a, pen, need});
    return a;
  }
};

// Penalty variables on the variables' bounds.
void relax_bounds(Relax &rx, int nv, const double *lbpen, const double *ubpen) {
  Store &s = rx.s();
  for (int j = 0; j < nv; ++j) {
    // Bounds of semi-continuous and semi-integer variables stay as they are:
    // relaxing them would change what the variable means.
    if (s.vtype()[j] == 'S' || s.vtype()[j] == 'N') continue;
    std::string vn = s.shown_name(KV, j);
    bool lo = lbpen && !is_pos_inf(lbpen[j]) && !is_neg_inf(s.lb()[j]);
    bool up = ubpen && !is_pos_inf(ubpen[j]) && !is_pos_inf(s.ub()[j]);
    // A binary's bounds are implied by its type: as an integer in the same
    // bounds it can leave them once they are relaxed.
    if ((lo || up) && s.vtype()[j] == 'B') {
      s.set_lb(j, std::max(s.lb()[j], 0.0));
      s.set_ub(j, std::min(s.ub()[j], 1.0));
      s.set_vtype(j, 'I');
    }
    if (lo) {
      int a = rx.art(lbpen[j], "ArtL_" + vn);
      s.add_row({{j, 1.0}, {a, 1.0}}, '>', s.lb()[j], ("ArtL_" + vn).c_str());
      s.set_lb(j, -kInf);
    }
    if (up) {
      int a = rx.art(ubpen[j], "ArtU_" + vn);
      s.add_row({{j, 1.0}, {a, -1.0}}, '<', s.ub()[j], ("ArtU_" + vn).c_str());
      s.set_ub(j, kInf);
    }
  }
}

// Penalty variables on the constraints' sides.
void relax_rows(Relax &rx, int nc, const double *rhspen) {
  Store &s = rx.s();
  for (int i = 0; rhspen && i < nc; ++i) {
    if (is_pos_inf(rhspen[i])) continue;
    std::string cn = s.shown_name(KC, i);
    bool up = false, lo = false;
    switch (s.sense()[i]) {
      case '<': up = !is_pos_inf(s.rhs()[i]); lo = s.range_lo().count(i) > 0; break;
      case '>': lo = !is_neg_inf(s.rhs()[i]); break;
      default: up = lo = true;
    }
    // What a side can need: from the activity bounds, taken before the
    // row's own penalty variables enter it.
    auto act = activity_bounds(s, i);
    double lo_side = s.sense()[i] == '<' && lo ? s.range_lo().at(i) : s.rhs()[i];
    double need_lo = is_finite(act.first) ? lo_side - act.first : kInf;
    double need_up = is_finite(act.second) ? act.second - s.rhs()[i] : kInf;
    // New variables have the largest positions: their entries end the row.
    if (lo) s.set_coeff(i, rx.art(rhspen[i], "ArtP_" + cn, need_lo), 1.0);
    if (up) s.set_coeff(i, rx.art(rhspen[i], "ArtN_" + cn, need_up), -1.0);
  }
}

// The cardinality penalty's binary of `a`, linked to it.
void count_violation(Relax &rx, Art &a) {
  Store &s = rx.s();
  a.z = s.add_var(0.0, 1.0, a.pen, 'B', "");
  if (is_finite(a.need)) {
    s.add_row({{a.pos, 1.0}, {a.z, -violation_bigm(a.need)}}, '<', 0.0, nullptr);
  } else {
    // No bound on what it can need: z = 0 -> a <= 0, exactly.
    GenConstr g;
    g.type = QLX_GENCONSTR_INDICATOR;
    g.r = a.z;
    g.binval = 0;
    g.vars = {a.pos};
    g.v1 = {1.0};
    g.sense = '<';
    g.c = 0.0;
    s.add_genconstr(std::move(g));
  }
  rx.pen_terms.push_back({a.z, a.pen});
}

// The penalty objective, minimised.
void penalty_objective(Relax &rx) {
  Store &s = rx.s();
  s.clear_objective();
  s.set_modelsense(QLX_MINIMIZE);
  for (Art &a : rx.arts) {
    switch (rx.type) {
      case kRelaxLinear:
        s.set_obj(a.pos, a.pen);
        rx.pen_terms.push_back({a.pos, a.pen});
        break;
      case kRelaxQuadratic:
        s.add_objective_square(a.pos, a.pen);
        break;
      case kRelaxCardinality:
        count_violation(rx, a);
        break;
    }
  }
}

// A binary at the integrality tolerance buys M times it of violation: the
// cardinality relaxation's first stage lowers the tolerance (as far as the
// solver takes it) so that this stays near the feasibility tolerance.
void lower_int_tol(Relax &rx) {
  const ParamValues &p = rx.cp->env()->params;
  double maxm = 0.0;
  for (const Art &a : rx.arts)
    if (is_finite(a.need)) maxm = std::max(maxm, violation_bigm(a.need));
  if (maxm > 0.0)
    set_param(rx.cp, pid().IntFeasTol,
              std::clamp(p.dval(pid().FeasibilityTol) / maxm, kMinIntFeasTol, p.dval(pid().IntFeasTol)));
}

// Solves the relaxation (the first stage).
int solve_relaxation(Relax &rx) {
  SolveState &sub = solve_state(rx.cp);
  int rc = 0;
  {
    // QLXterminate(model) reaches the solve of the private copy.
    RunningEntry entry(rx.m->handle, &sub.terminate);
    rc = optimize(rx.cp);
  }
  if (rc) {
    if (rx.type == kRelaxQuadratic && rc == QLX_ERROR_NOT_SUPPORTED)
      return rx.m->fail(rc, "Not supported: the minimal quadratic relaxation of a MIP (a MIQP); " + rx.cp->err);
    return rx.m->fail(rc, rx.cp->err);
  }
  return 0;
}

// Keeps the minimum `best` under the original objective.
void keep_minimum(Relax &rx, double best) {
  Store &s = rx.s();
  const std::vector<double> &x = solve_state(rx.cp).res.x;
  // The minimum with a little room, so that the point just found stays
  // feasible for the solver's tolerances.
  double rhs = best + 1e-6 * std::max(1.0, std::fabs(best));
  if (rx.type == kRelaxQuadratic) {
    // A sum of squares with positive weights has one minimiser in the
    // penalty variables: bounding each at its value there keeps the
    // minimum exactly, with linear bounds instead of a quadratic row.
    for (const Art &a : rx.arts)
      if (a.pen > 0.0 && static_cast<size_t>(a.pos) < x.size()) {
        double v = std::max(0.0, x[a.pos]);
        s.set_ub(a.pos, v + 1e-6 * std::max(1.0, v));
      }
  } else {
    s.add_row(rx.pen_terms, '<', rhs, "FeasRelaxMin");
  }
}

// minrelax: solves the relaxation and keeps its minimum (in *feasobj)
// under the original objective.
int minimise(Relax &rx, const SavedObjective &saved, double *feasobj) {
  const ParamValues &p = rx.cp->env()->params;
  // Violations below this are the solver's tolerance, not relaxations.
  const double tol = std::max(p.dval(pid().FeasibilityTol), p.dval(pid().IntFeasTol));
  if (rx.type == kRelaxCardinality) lower_int_tol(rx);
  if (int rc = solve_relaxation(rx)) return rc;
  const SolveState &sub = solve_state(rx.cp);
  const Store &solved_s = rx.cp->s;
  bool solved = solved_s.solcount() > 0 && (solved_s.status() == QLX_OPTIMAL || solved_s.status() == QLX_SUBOPTIMAL);
  double best = solved ? sub.res.objval : kInf;
  if (solved && rx.type == kRelaxCardinality) {
    // The penalty of what the solution violates beyond the tolerances.
    const std::vector<double> &x = sub.res.x;
    best = 0.0;
    for (const Art &a : rx.arts)
      if (x[a.pos] > tol || x[a.z] > 0.5) best += a.pen;
  }
  *feasobj = best;
  // The original objective comes back; the new variables cost nothing.
  rx.s().restore_objective(saved);
  if (solved) keep_minimum(rx, best);
  if (int rc2 = commit(rx.cp)) return rx.m->fail(rc2, rx.cp->err);
  return 0;
}

}  // namespace

int feasrelax(Model *m, int type, int minrelax, const double *lbpen, const double *ubpen,
              const double *rhspen, double *feasobj) {
  *feasobj = 0.0;
  if (int rc = check_relax_args(m, type, lbpen, ubpen, rhspen)) return rc;
  const int nv = m->s.committed(KV), nc = m->s.committed(KC);
  Owned c{copy_committed(m)};
  const SavedObjective saved = c.p->s.save_objective();
  Relax rx;
  rx.m = m;
  rx.cp = c.p;
  rx.type = type;
  relax_bounds(rx, nv, lbpen, ubpen);
  relax_rows(rx, nc, rhspen);
  penalty_objective(rx);
  if (int rc = commit(c.p)) return m->fail(rc, c.p->err);
  if (minrelax)
    if (int rc = minimise(rx, saved, feasobj)) return rc;
  // Install: the model now holds the relaxation, committed, without a solution.
  m->s = std::move(c.p->s);
  m->s.discard_solution();
  return 0;
}

}  // namespace qlx
