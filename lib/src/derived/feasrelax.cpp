// The feasibility relaxation, in place: penalty variables and rows are
// appended behind the existing ones (whose positions do not change), the
// objective becomes the penalty, and with minrelax the relaxation is solved
// and its minimum kept under the original objective: by one more constraint
// (penalty <= minimum), or for the quadratic penalty by bounds on the
// penalty variables at their (unique) values in the minimiser.
// Everything is built in a private copy and installed in one move at the
// end, so a failing call leaves the model as it was.
#include <cmath>

#include "solve/solve.h"
#include "solve/terminate.h"
#include "derived/derived.h"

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

  // Penalty variables: (position, penalty) in the order they are made.
  std::vector<std::pair<int, double>> arts;
  auto art = [&](double pen, const std::string &name) {
    int a = s.add_var(0.0, kInf, 0.0, 'C', name);
    arts.push_back({a, pen});
    return a;
  };
  for (int j = 0; j < nv; ++j) {
    // Bounds of semi-continuous and semi-integer variables stay as they are:
    // relaxing them would change what the variable means.
    if (s.vtype()[j] == 'S' || s.vtype()[j] == 'N') continue;
    std::string vn = s.var_name(j);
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
    std::string cn = s.constr_name(i);
    bool up = false, lo = false;
    switch (s.sense()[i]) {
      case '<': up = !is_pos_inf(s.rhs()[i]); lo = s.range_lo().count(i) > 0; break;
      case '>': lo = !is_neg_inf(s.rhs()[i]); break;
      default: up = lo = true;
    }
    // New variables have the largest positions: their entries end the row.
    if (lo) s.set_coeff(i, art(rhspen[i], "ArtP_" + cn), 1.0);
    if (up) s.set_coeff(i, art(rhspen[i], "ArtN_" + cn), -1.0);
  }
  // The penalty objective, minimised.
  s.clear_objective();
  s.set_modelsense(QLX_MINIMIZE);
  std::vector<std::pair<int, double>> pen_terms;  // the penalty as a linear form (types 0, 2)
  for (const auto &a : arts) {
    switch (type) {
      case kRelaxLinear:
        s.set_obj(a.first, a.second);
        pen_terms.push_back(a);
        break;
      case kRelaxQuadratic:
        s.add_objective_square(a.first, a.second);
        break;
      case kRelaxCardinality: {
        int z = s.add_var(0.0, 1.0, a.second, 'B', "");
        s.add_row({{a.first, 1.0}, {z, -bigm}}, '<', 0.0, nullptr);
        pen_terms.push_back({z, a.second});
        break;
      }
    }
  }
  if (int rc = commit(c.p)) return m->fail(rc, c.p->err);

  if (minrelax) {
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
        for (const auto &a : arts)
          if (a.second > 0.0 && static_cast<size_t>(a.first) < sub.res.x.size()) {
            double v = std::max(0.0, sub.res.x[a.first]);
            s.set_ub(a.first, v + 1e-6 * std::max(1.0, v));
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
