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

}  // namespace

int feasrelax(Model *m, int type, int minrelax, const double *lbpen, const double *ubpen,
              const double *rhspen, double *feasobj) {
  *feasobj = 0.0;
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

  Owned c{copy_committed(m)};
  Store &s = c.p->s;
  const SavedObjective saved = s.save_objective();

  // Penalty variables in the order they are made: position, penalty, the
  // most the violation can need (kInf: unknown) and, for the cardinality
  // penalty, the position of its binary.
  struct Art {
    int pos;
    double pen, need;
    int z = -1;
  };
  std::vector<Art> arts;
  auto art = [&](double pen, const std::string &name, double need = kInf) {
    int a = s.add_var(0.0, kInf, 0.0, 'C', name);
    arts.push_back({a, pen, need});
    return a;
  };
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
      int a = art(lbpen[j], "ArtL_" + vn);
      s.add_row({{j, 1.0}, {a, 1.0}}, '>', s.lb()[j], ("ArtL_" + vn).c_str());
      s.set_lb(j, -kInf);
    }
    if (up) {
      int a = art(ubpen[j], "ArtU_" + vn);
      s.add_row({{j, 1.0}, {a, -1.0}}, '<', s.ub()[j], ("ArtU_" + vn).c_str());
      s.set_ub(j, kInf);
    }
  }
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
    if (lo) s.set_coeff(i, art(rhspen[i], "ArtP_" + cn, need_lo), 1.0);
    if (up) s.set_coeff(i, art(rhspen[i], "ArtN_" + cn, need_up), -1.0);
  }
  // The penalty objective, minimised.
  s.clear_objective();
  s.set_modelsense(QLX_MINIMIZE);
  std::vector<std::pair<int, double>> pen_terms;  // the penalty as a linear form (types 0, 2)
  for (Art &a : arts) {
    switch (type) {
      case kRelaxLinear:
        s.set_obj(a.pos, a.pen);
        pen_terms.push_back({a.pos, a.pen});
        break;
      case kRelaxQuadratic:
        s.add_objective_square(a.pos, a.pen);
        break;
      case kRelaxCardinality: {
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
        pen_terms.push_back({a.z, a.pen});
        break;
      }
    }
  }
  if (int rc = commit(c.p)) return m->fail(rc, c.p->err);

  if (minrelax) {
    const ParamValues &p = c.p->env()->params;
    // Violations below this are the solver's tolerance, not relaxations.
    const double tol = std::max(p.dval(pid().FeasibilityTol), p.dval(pid().IntFeasTol));
    if (type == kRelaxCardinality) {
      // A binary at the integrality tolerance buys M times it of violation:
      // the first stage lowers the tolerance (as far as the solver takes it)
      // so that this stays near the feasibility tolerance.
      double maxm = 0.0;
      for (const Art &a : arts)
        if (is_finite(a.need)) maxm = std::max(maxm, violation_bigm(a.need));
      if (maxm > 0.0)
        set_param(c.p, pid().IntFeasTol,
                  std::clamp(p.dval(pid().FeasibilityTol) / maxm, kMinIntFeasTol,
                             p.dval(pid().IntFeasTol)));
    }
    SolveState &sub = solve_state(c.p);
    int rc = 0;
    {
      // QLXterminate(model) reaches the solve of the private copy.
      RunningEntry entry(m->handle, &sub.terminate);
      rc = optimize(c.p);
    }
    if (rc) {
      if (type == kRelaxQuadratic && rc == QLX_ERROR_NOT_SUPPORTED)
        return m->fail(rc, "Not supported: the minimal quadratic relaxation of a MIP (a MIQP); " +
                               c.p->err);
      return m->fail(rc, c.p->err);
    }
    bool solved = c.p->s.solcount() > 0 &&
                  (c.p->s.status() == QLX_OPTIMAL || c.p->s.status() == QLX_SUBOPTIMAL);
    double best = solved ? sub.res.objval : kInf;
    if (solved && type == kRelaxCardinality) {
      // The penalty of what the solution violates beyond the tolerances.
      const std::vector<double> &x = sub.res.x;
      best = 0.0;
      for (const Art &a : arts)
        if (x[a.pos] > tol || x[a.z] > 0.5) best += a.pen;
    }
    *feasobj = best;
    // The original objective comes back; the new variables cost nothing.
    s.restore_objective(saved);
    if (solved) {
      // The minimum with a little room, so that the point just found stays
      // feasible for the solver's tolerances.
      double rhs = best + 1e-6 * std::max(1.0, std::fabs(best));
      if (type == kRelaxQuadratic) {
        // A sum of squares with positive weights has one minimiser in the
        // penalty variables: bounding each at its value there keeps the
        // minimum exactly, with linear bounds instead of a quadratic row.
        for (const Art &a : arts)
          if (a.pen > 0.0 && static_cast<size_t>(a.pos) < sub.res.x.size()) {
            double v = std::max(0.0, sub.res.x[a.pos]);
            s.set_ub(a.pos, v + 1e-6 * std::max(1.0, v));
          }
      } else {
        s.add_row(pen_terms, '<', rhs, "FeasRelaxMin");
      }
    }
    if (int rc2 = commit(c.p)) return m->fail(rc2, c.p->err);
  }

  // Install: the model now holds the relaxation, committed, without a solution.
  m->s = std::move(c.p->s);
  m->s.discard_solution();
  return 0;
}

}  // namespace qlx
