// Argument checks shared by the element, matrix and attribute functions.
// Each returns 0 or stores an error text on the model and returns its code;
// none of them changes the model.
#pragma once

#include <cmath>
#include <string>

#include "store/store.h"

namespace qlx {

bool valid_utf8(const char *s, size_t n);

// A name given to an element: NULL or "" is no name; at most 255 bytes (or
// `maxlen`) of valid UTF-8.
int check_name(Model *m, const char *name, const char *what, int maxlen = kMaxNameLen);

const char *kind_plural(int kind);  // "variables", "linear constraints", ...
const char *kind_single(int kind);  // "Variable", "Linear constraint", ...

// 0 <= p < committed + pending elements of `kind`, else QLX_ERROR_INDEX_OUT_OF_RANGE.
inline int check_pos(Model *m, int kind, int p) {
  size_t n = m->s.count(kind);
  if (p >= 0 && static_cast<size_t>(p) < n) return 0;
  return m->fail(QLX_ERROR_INDEX_OUT_OF_RANGE,
                 std::string(kind_single(kind)) + " index " + std::to_string(p) +
                     " out of range (model has " + std::to_string(n) + " " + kind_plural(kind) +
                     ")");
}

inline int check_positions(Model *m, int kind, int n, const int *ind) {
  size_t cnt = m->s.count(kind);
  for (int k = 0; k < n; ++k)
    if (ind[k] < 0 || static_cast<size_t>(ind[k]) >= cnt) return check_pos(m, kind, ind[k]);
  return 0;
}

// A coefficient: finite, not NaN.
inline int check_coef(Model *m, double v, const char *what) {
  if (!is_finite(v))
    return m->fail(QLX_ERROR_INVALID_ARGUMENT,
                   std::string("Invalid ") + what + " " + (std::isnan(v) ? "NaN" : "infinite") +
                       " (coefficients must be finite)");
  return 0;
}

// The solver refuses constraint-matrix and quadratic-objective entries of
// this size and above (its own limit, which it has no setting to lift
// consistently for every part of a model).
constexpr double kMaxCoef = 1e15;

// How an element is named in a refusal: "variable 'x'", or "variable 3"
// when it has no name.
std::string element_label(const char *noun, int pos, const char *name);

// QLX_ERROR_INVALID_ARGUMENT with "Invalid <what> <v> for <elem> (<why>)",
// infinite values shown as +infinity / -infinity.
int refuse_value(Model *m, const char *what, double v, const std::string &elem,
                 const std::string &why);

// A bound, right-hand side or constant: NaN refused; infinite values are fine.
inline int check_bound(Model *m, double v, const char *what) {
  if (std::isnan(v))
    return m->fail(QLX_ERROR_INVALID_ARGUMENT, std::string("Invalid ") + what + " NaN");
  return 0;
}

// The checks below take the element's name as `label()` (a callable giving
// the text, e.g. element_label(...)), made only for a value they refuse.

// A coefficient of the constraint matrix or of the quadratic objective:
// finite, not NaN, and below kMaxCoef in absolute value.
int refuse_matrix_coef(Model *m, double v, const char *what, const std::string &elem);
template <class Label>
int check_matrix_coef(Model *m, double v, const char *what, Label label) {
  return std::fabs(v) < kMaxCoef ? 0 : refuse_matrix_coef(m, v, what, label());
}

// A variable's bounds: NaN refused, and the bounds no value can meet: a
// lower bound of +infinity, an upper bound of -infinity.
int refuse_var_bounds(Model *m, double lb, double ub, const std::string &elem);
template <class Label>
int check_var_bounds(Model *m, double lb, double ub, Label label) {
  bool ok = !std::isnan(lb) && !std::isnan(ub) && !is_pos_inf(lb) && !is_neg_inf(ub);
  return ok ? 0 : refuse_var_bounds(m, lb, ub, label());
}

// A linear constraint's right-hand side for its sense: NaN refused, and a
// side no activity can meet: '<' with -infinity, '>' with +infinity, '='
// with either.
int refuse_row_side(Model *m, char sense, double rhs, const std::string &elem);
inline bool row_side_ok(char sense, double rhs) {
  return sense == '<' ? rhs > -kInf : sense == '>' ? rhs < kInf : is_finite(rhs);
}
template <class Label>
int check_row_side(Model *m, char sense, double rhs, Label label) {
  return row_side_ok(sense, rhs) ? 0 : refuse_row_side(m, sense, rhs, label());
}

// A range constraint lower <= terms <= upper: NaN refused, and a lower side
// of +infinity or an upper side of -infinity.
int refuse_range_sides(Model *m, double lower, double upper, const std::string &elem);
template <class Label>
int check_range_sides(Model *m, double lower, double upper, Label label) {
  bool ok = lower < kInf && upper > -kInf;  // false for NaN too
  return ok ? 0 : refuse_range_sides(m, lower, upper, label());
}

inline bool valid_sense(char c) { return c == '<' || c == '>' || c == '='; }
inline bool valid_vtype(char c) {
  return c == 'C' || c == 'B' || c == 'I' || c == 'S' || c == 'N';
}

int bad_sense(Model *m, char c, const char *what);
int null_array(Model *m, const char *what);
// 0 for a count n >= 0; else refuses it as "Invalid number of <what> n".
int check_count(Model *m, int n, const char *what);

// Reads the model environment's UpdateMode into the period's snapshot.
inline void snapshot_update_mode(Model *m) {
  if (m->s.update_mode() < 0) m->s.snapshot_update_mode(m->param_int(pid().UpdateMode));
}

// The names a caller gave, or none when the model's IgnoreNames is 1.
inline const char *kept_name(Model *m, const char *name) {
  return m->param_int(pid().IgnoreNames) == 0 ? name : nullptr;
}
inline char *const *kept_names(Model *m, char *const *names) {
  return m->param_int(pid().IgnoreNames) == 0 ? names : nullptr;
}

// The linear terms of a constraint row (matrix coefficients) and of an
// objective (objective coefficients): count, arrays, positions, values.
int check_row(Model *m, int numnz, const int *cind, const double *cval);
int check_lin(Model *m, int n, const int *ind, const double *val);

}  // namespace qlx
