// The conic run's scaled solves (conic_run.h): a QP's optimum out of
// balance solved again with its rows scaled, and a scaled point finished on
// its face in extended precision.
#include "solve/conic/run/conic_run.h"

#include <algorithm>
#include <cstdio>

#include "solve/finish/polish.h"
#include "solve/finish/qp_finish.h"
#include "solve/proofs/check.h"

namespace qlx {

// A QP's optimum out of balance (unbalanced: its multipliers leave a
// complementarity sum the answer check refuses, their sizes and the
// rows' distances from their sides far apart), solved again with the
// inequality rows scaled to bring both to one size (balance_of), taken
// where its complementarity passes; a second time, the scale from that
// answer's multipliers, where it does not. Where neither passes, the
// first answer is polished; where its sum still does not pass (it would
// be finished on its face at the run's end) and a scaled answer came
// within kBalanceNear of the allowed sum, that scale once more at the
// finest tolerance (the usual one leaves each row's break times its
// multiplier a little too large; the finest takes the sum far below).
void ConicRun::balance(Attempt &best) {
  if (!best.unpolished) return;
  double scale = 1.0;
  Balance from;  // the last solve's (the second scale is taken from it)
  // The scale whose answer came nearest the allowed sum, within
  // kBalanceNear of it, at the usual tolerance (0: none).
  double near_scale = 0.0, near_ratio = kBalanceNear;
  // The last scaled solve's point (its solve may have ended in numerical
  // trouble): where nothing passes, its face's exact optimum
  // (face_finished) is the engine's answer.
  Attempt last;
  // A scaled solve seeks no certificates (ConicSettings::bounded): an
  // answer of one that is not an optimum is dropped, and the first answer
  // (or, after a look, the whole program's solve) is what proves
  // infeasibility or unboundedness. On chains of 20000 columns a scaled
  // solve that ended in numerical trouble spent 400 iterations more in
  // phase 1 and the recession program to find none.
  for (int solves = 0; solves < kBalanceSolves && time_left(); ++solves) {
    const Balance was = balance_of(best);
    if (solves == 0) from = was;
    const double next = solves > 0 ? from.largest : best.looked ? from.scale * kLookShort : from.scale;
    if (next < kBalanceFar || (next < scale * kBalanceStep && next > scale / kBalanceStep)) break;
    char line[200];
    std::snprintf(line, sizeof line,
                  "The conic solver's multipliers and its rows' slacks are far apart in size (complementarity "
                  "%.3g): solving again with the inequality rows scaled by %.3g\n",
                  was.compl_sum, next);
    // A scale whose solve in the run before this ask (the engine asked
    // again with tighter tolerances) ended short of any tolerance would
    // end there again: the solver's path does not depend on its
    // tolerance until it meets it, and the scale, found the same way from
    // the same first answer, is the same number.
    if (std::find(call_.repeats.begin(), call_.repeats.end(), next) != call_.repeats.end()) break;
    log_line(line);
    Attempt balanced;
    set_.orthant_scale = scale = next, polish_ = false, set_.bounded = true;
    attempt(set_.tol, balanced);
    if (stalled(balanced) && call_.outcome) call_.outcome->repeats.push_back(next);
    if (!balanced.unpolished) finer(balanced, best.looked && solves == 0);
    set_.orthant_scale = 1.0, polish_ = true, set_.bounded = false;
    if (!balanced_optimum(balanced)) {
      last = std::move(balanced);
      break;
    }
    from = balance_of(balanced);
    const double ratio = from.compl_sum / gap_allowed(balanced);
    if (ratio <= 1.0) {
      best = std::move(balanced);
      break;
    }
    if (ratio < near_ratio && balanced.tol > fine_tol_) near_scale = scale, near_ratio = ratio;
    last = std::move(balanced);
  }
  // No scaled answer passed, one came near: the first answer polished
  // (an optimum's), and where its sum still does not pass, or the first
  // was a look, the near scale once more at the finest tolerance, taken
  // where its sum passes.
  if (!best.unpolished) return;
  if (!best.looked) {
    duals(best, true);
    finer(best);
    if (balance_of(best).compl_sum <= gap_allowed(best)) return;
  }
  if (near_scale > 0.0 && time_left()) {
    Attempt fine;
    set_.orthant_scale = near_scale, polish_ = false, set_.bounded = true;
    attempt(fine_tol_, fine);
    set_.orthant_scale = 1.0, polish_ = true, set_.bounded = false;
    if (balanced_optimum(fine) && fine.dual_resid <= conv_ && balance_of(fine).compl_sum <= gap_allowed(fine)) {
      best = std::move(fine);
      return;
    }
  }
  if (face_finished(last)) {
    log_line("The last scaled solve's point was finished on its face, its conditions solved in extended "
             "precision\n");
    best = std::move(last);
  }
}

// Each column's and row's side (-1 lower, 1 upper, 0 none) where x (the
// rows' activities act) lies within tau of it, relative to its size (1 or
// the side's magnitude).
void ConicRun::face_by_distance(const std::vector<double> &x, const std::vector<double> &act, double tau,
                                std::vector<signed char> &cols, std::vector<signed char> &rows) const {
  const SolverModel &sm = r_.sm;
  auto side = [tau](double v, double lo, double hi) -> signed char {
    if (std::isfinite(lo) && std::fabs(v - lo) <= tau * std::max(1.0, std::fabs(lo))) return -1;
    if (std::isfinite(hi) && std::fabs(v - hi) <= tau * std::max(1.0, std::fabs(hi))) return 1;
    return 0;
  };
  cols.resize(static_cast<size_t>(sm.nv)), rows.resize(static_cast<size_t>(sm.nc));
  for (int j = 0; j < sm.nv; ++j) cols[j] = side(x[j], sm.clo[j], sm.cup[j]);
  for (int i = 0; i < sm.nc; ++i) rows[i] = side(act[i], sm.rlo[i], sm.rup[i]);
}

// A scaled solve's point finished on its face with the face's conditions
// solved in extended precision (PolishSolver::wide), made the attempt's
// optimum where that succeeds. On chains of third differences over 20000
// columns the scaled solves end in the solver's numerical trouble at a
// point within 1e-10 of the optimum, whose face's conditions have a
// condition of about 1e24: in double their multipliers are rounding,
// and the first answer's face (far from the scaled point's) leaves
// thousands of them of the wrong sign. The answer check judges the
// result as any other.
bool ConicRun::face_finished(Attempt &a) {
  const SolverModel &sm = r_.sm;
  if (!a.ans.have_x || a.ans.x.size() != static_cast<size_t>(sm.nv) || !s_.qcons().empty() || a.apex ||
      !time_left())
    return false;
  std::vector<double> act;
  Results scratch;
  if (violation_at(a.ans.x, act, scratch) > r_.prm.feastol) return false;
  if (a.ans.y.size() != a.cp->a.size() || a.ans.z.size() != a.cp->g.size() || a.ans.zc.size() != a.cp->cones.size())
    return false;
  if (a.pi.size() != static_cast<size_t>(sm.nc) || a.rc.size() != static_cast<size_t>(sm.nv)) duals(a, false);
  if (a.pi.size() != static_cast<size_t>(sm.nc)) return false;
  // The face: the sides within tau of the point (relative to their size),
  // tau from the finest up, the first whose optimum the finish proves
  // taken. The multipliers do not name the face at such a point (a side
  // within 1e-8 of it that the optimum leaves has one as large as some
  // of the face's), and a face with a few such sides too many has
  // thousands of multipliers of the wrong sign, which the finish's rounds
  // (one side a round) do not mend in time; the distances do.
  FinishLimits within;
  within.deadline = set_.deadline, within.stop = &st_.terminate, within.threads = set_.threads;
  within.rounds = kFaceTrialRounds;
  PolishSolver how;
  how.wide = true;
  std::vector<double> x, pi, rc, qcpi;
  bool done = false;
  for (double tau : kFaceTrialNear) {
    if (!time_left()) return false;
    face_by_distance(a.ans.x, act, tau, within.face_cols, within.face_rows);
    x = a.ans.x, pi = a.pi, rc.clear();
    if ((done = finish_on_face(s_, sm.sense, how, within, x, pi, rc))) break;
  }
  if (!done) return false;
  const double obj = objective_at(r_, x);
  a.dual_resid = polish_answer(s_, sm.sense, {}, obj, nullptr, x, pi, rc, qcpi);
  a.ans.x.swap(x), a.pi.swap(pi), a.rc.swap(rc), a.qcpi.clear();
  a.ans.obj = a.map->sense * obj;
  a.ans.status = ConicStatus::Optimal;
  a.unpolished = a.looked = false;
  return true;
}

// A scaled solve's optimum that may stand for the model's: it meets the
// model's rows and is not an apex answer.
bool ConicRun::balanced_optimum(const Attempt &a) const {
  return a.ans.status == ConicStatus::Optimal && !breaks(a) && !a.apex;
}

// Whether a QP's optimum is out of balance: its complementarity sum more
// than the answer check allows, and the scale that balances its
// multipliers and slacks at least kBalanceFar.
bool ConicRun::unbalanced(const Attempt &a) const {
  if (breaks(a) || a.apex) return false;
  const Balance b = balance_of(a);
  return b.compl_sum > gap_allowed(a) && b.scale >= kBalanceFar;
}

ConicRun::Balance ConicRun::balance_of(const Attempt &a) const {
  Balance b;
  const SolverModel &sm = r_.sm;
  if (a.ans.x.size() != static_cast<size_t>(sm.nv) || a.pi.size() != static_cast<size_t>(sm.nc) ||
      a.rc.size() != static_cast<size_t>(sm.nv))
    return b;
  std::vector<double> act;
  row_activity(s_, a.ans.x.data(), act);
  double ysum = 0.0, dsum = 0.0, ymax = 0.0;
  auto add = [&](double y, double lo, double v, double hi) {
    if (lo == hi) return;
    MultiplierJudgement j = judge_multiplier(sm.sense * y, lo, v, hi);
    b.compl_sum += j.compl_;
    ysum += std::fabs(y), ymax = std::max(ymax, std::fabs(y));
    // The distance from the nearer finite side.
    double d = std::min(std::isfinite(lo) ? std::fabs(v - lo) : INFINITY,
                        std::isfinite(hi) ? std::fabs(hi - v) : INFINITY);
    if (std::isfinite(d)) dsum += d;
  };
  for (int j = 0; j < sm.nv; ++j) add(a.rc[j], sm.clo[j], a.ans.x[j], sm.cup[j]);
  for (int i = 0; i < sm.nc; ++i) add(a.pi[i], sm.rlo[i], act[i], sm.rup[i]);
  if (ysum > 0.0 && dsum > 0.0) b.scale = std::clamp(std::sqrt(ysum / dsum), 1.0 / kBalanceMost, kBalanceMost);
  const double gmax = std::max(1.0, inf_norm(objective_gradient(s_, a.ans.x)));
  b.largest = std::clamp(ymax / (kBalancedMultiplier * gmax), 1.0 / kBalanceMost, kBalanceMost);
  return b;
}

// The complementarity sum the answer check allows an optimum: its
// tolerance (the larger of OptimalityTol and BarQCPConvTol) relative to
// the objective.
double ConicRun::gap_allowed(const Attempt &a) const {
  double obj = a.ans.x.size() == static_cast<size_t>(r_.sm.nv) ? objective_at(r_, a.ans.x) : a.map->sense * a.ans.obj;
  return std::max(p_.dval(pid().OptimalityTol), conv_) * std::max(1.0, std::fabs(obj));
}

}  // namespace qlx
