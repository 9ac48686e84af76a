// What the answer check's two files share: check.cpp (the check, its
// primal side, the rays it looks for) and check_dual.cpp (its dual side:
// stationarity, the multipliers' signs and complementarity, the gap).
#pragma once

#include <cmath>
#include <vector>

#include "solve/proofs/check.h"
#include "solve/proofs/check_memo.h"
#include "solve/run/run.h"

namespace qlx {

// A residual and, where given, the log of what is added to it (the memo's,
// replayed by a later check that measures only what moved).
struct LoggedResidual {
  Residual &r;
  ResidualLog *log;
  void add(double v, int i) {
    r.add(v, i);
    if (log) log->add(v, i);
  }
};

inline double row_lo(const QConstr &q) { return q.sense == '<' ? -INFINITY : q.rhs; }
inline double row_hi(const QConstr &q) { return q.sense == '>' ? INFINITY : q.rhs; }

// Cone rows whose columns are all within `near` of 0 at x: at (or next to)
// the cone's apex.
std::vector<char> apex_rows(const Run &r, const double *x, double near);

// The columns that a Hessian entry (a square's at twice its coefficient)
// of size at most kDroppedHessian touches.
std::vector<char> tiny_hessian_columns(const Store &s);

// Stationarity, signs and complementarity with the multipliers as given,
// except for the cone rows marked in `apex`, whose part of the residual is
// judged by apex_multiplier instead. With `derived`, RC is not the engine's
// but what stationarity makes of Pi and QCPi (RC is determined by them), and
// is left there; its signs and complementarity are then the test. True
// where the check's memo measured them (it then holds the costs).
bool dual_residuals(const Run &r, const Results &res, const std::vector<char> &apex, double tol, AnswerCheck &c,
                    std::vector<double> *derived = nullptr, bool apex_rc = true,
                    const std::vector<double> *row_act = nullptr);

}  // namespace qlx
