// C shell: the model objective, further objectives and piecewise-linear
// objective terms. Objective changes take effect at once.
#include <algorithm>
#include <unordered_map>

#include "store/validate.h"
#include "capi/common.h"

using namespace qlx;

namespace {

int check_lin(Model *m, int n, const int *ind, const double *val) {
  if (n < 0) return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid number of terms " + std::to_string(n));
  if (n > 0 && (!ind || !val)) return null_array(m, "lind/lval");
  if (int rc = check_positions(m, KV, n, ind)) return rc;
  for (int k = 0; k < n; ++k)
    if (int rc = check_coef(m, val[k], "objective coefficient")) return rc;
  return 0;
}

}  // namespace

extern "C" {

QLX_API int QLXsetobjective(QLXmodel *model, int sense, double constant, int lnz,
                            const int *lind, const double *lval, int qnz, const int *qrow,
                            const int *qcol, const double *qval) {
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  return change(m, [&] {
    if (sense != 0 && sense != 1 && sense != -1)
      return m->fail(QLX_ERROR_INVALID_ARGUMENT,
                     "Invalid objective sense " + std::to_string(sense) + " (must be 1, -1 or 0)");
    if (!is_finite(constant))
      return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid objective constant (must be finite)");
    if (int rc = check_lin(m, lnz, lind, lval)) return rc;
    if (qnz < 0) return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid number of quadratic terms");
    if (qnz > 0 && (!qrow || !qcol || !qval)) return null_array(m, "qrow/qcol/qval");
    if (int rc = check_positions(m, KV, qnz, qrow)) return rc;
    if (int rc = check_positions(m, KV, qnz, qcol)) return rc;
    for (int k = 0; k < qnz; ++k)
      if (int rc = check_matrix_coef(m, qval[k], "quadratic objective coefficient", [&] {
            return element_label("variable", qrow[k], m->s.var_name(qrow[k])) + " and " +
                   element_label("variable", qcol[k], m->s.var_name(qcol[k]));
          }))
        return rc;
    m->s.set_objective(sense, constant, lnz, lind, lval, qnz, qrow, qcol, qval);
    return 0;
  });
}

QLX_API int QLXsetobjectiven(QLXmodel *model, int index, int priority, double weight,
                             double abstol, double reltol, const char *name, double constant,
                             int lnz, const int *lind, const double *lval) {
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  return change(m, [&] {
    if (index < 0)
      return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid objective index " + std::to_string(index));
    if (index >= QLX_MAX_OBJECTIVES)
      return m->fail(QLX_ERROR_VALUE_OUT_OF_RANGE, "Objective index " + std::to_string(index) +
                                                       " out of range (maximum " +
                                                       std::to_string(QLX_MAX_OBJECTIVES - 1) + ")");
    if (!is_finite(weight))
      return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid objective weight (must be finite)");
    if (!(abstol >= 0) || !(reltol >= 0) || is_pos_inf(abstol) || is_pos_inf(reltol))
      return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid objective tolerance (must be finite and >= 0)");
    if (!is_finite(constant))
      return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid objective constant (must be finite)");
    if (int rc = check_name(m, name, "Objective name")) return rc;
    if (int rc = check_lin(m, lnz, lind, lval)) return rc;
    m->s.set_objective_n(index, priority, weight, abstol, reltol, name, constant, lnz, lind, lval);
    return 0;
  });
}

QLX_API int QLXsetpwlobj(QLXmodel *model, int var, int npoints, const double *x,
                         const double *y) {
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  return change(m, [&] {
    if (int rc = check_pos(m, KV, var)) return rc;
    if (npoints < 0) return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid number of points");
    if (npoints > 0 && (!x || !y)) return null_array(m, "x/y");
    auto bad = [&](const char *why) {
      return m->fail(QLX_ERROR_INVALID_PIECEWISE_OBJ,
                     "Invalid piecewise-linear objective for variable " + std::to_string(var) + ": " + why);
    };
    for (int k = 0; k < npoints; ++k) {
      if (!is_finite(x[k]) || !is_finite(y[k])) return bad("points must be finite");
      if (k > 0 && x[k] < x[k - 1]) return bad("x values must be nondecreasing");
      if (k > 1 && x[k] == x[k - 1] && x[k] == x[k - 2])
        return bad("at most two equal consecutive x values");
    }
    m->s.set_pwl(var, npoints, x, y);
    return 0;
  });
}

QLX_API int QLXgetpwlobj(QLXmodel *model, int var, int *npointsP, double *x, double *y) {
  Model *m = live_model(model);
  if (!m) {
    zero_out(npointsP);
    return QLX_ERROR_NULL_ARGUMENT;
  }
  if (int rc = guard(m, [&] { return check_pos(m, KV, var); })) {
    zero_out(npointsP);
    return rc;
  }
  auto it = m->s.pwl().find(var);
  int n = it == m->s.pwl().end() ? 0 : static_cast<int>(it->second.x.size());
  if (npointsP) *npointsP = n;
  if (n > 0) {
    if (x) std::copy(it->second.x.begin(), it->second.x.end(), x);
    if (y) std::copy(it->second.y.begin(), it->second.y.end(), y);
  }
  return 0;
}

}  // extern "C"
