// Checked changes of a model beside the store (elements_add.h): variables,
// linear and quadratic constraints and SOS, further objectives, piecewise-linear
// objective terms and deletions.
#include "store/elements_add.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "store/validate.h"

namespace qlx {

int add_vars(Model *m, int numvars, int numnz, const int *vbeg, const int *vind,
             const double *vval, const double *obj, const double *lb, const double *ub,
             const char *vtype, char **varnames) {
  if (int rc = check_count(m, numvars, "variables")) return rc;
  if (int rc = check_count(m, numnz, "nonzeros")) return rc;
  if (numnz > 0 && (!vbeg || !vind || !vval)) return null_array(m, "vbeg/vind/vval");
  for (int k = 0; k < numvars; ++k) {
    if (obj)
      if (int rc = check_coef(m, obj[k], "objective coefficient")) return rc;
    if (int rc = check_var_bounds(m, lb ? lb[k] : 0.0, ub ? ub[k] : kInf, [&] {
          return element_label("variable", static_cast<int>(m->s.count(KV)) + k,
                               varnames ? varnames[k] : nullptr);
        }))
      return rc;
    if (vtype && !valid_vtype(vtype[k])) {
      char c = vtype[k];
      return m->fail(QLX_ERROR_INVALID_ARGUMENT,
                     std::string("Invalid variable type '") +
                         ((c >= 32 && c < 127) ? std::string(1, c) : std::string("?")) +
                         "' (must be 'C', 'B', 'I', 'S' or 'N')");
    }
    if (varnames)
      if (int rc = check_name(m, varnames[k], "Variable name")) return rc;
  }
  if (numnz > 0) {
    int prev = 0;
    for (int k = 0; k < numvars; ++k) {
      if (vbeg[k] < prev || vbeg[k] > numnz)
        return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid column start " + std::to_string(vbeg[k]) +
                                                       " for variable " + std::to_string(k));
      prev = vbeg[k];
    }
    if (int rc = check_positions(m, KC, numnz, vind)) return rc;
    for (int k = 0; k < numnz; ++k)
      if (int rc = check_matrix_coef(m, vval[k], "matrix coefficient", [&] {
            return element_label("constraint", vind[k], m->s.constr_name(vind[k]));
          }))
        return rc;
  }
  VarsIn in;
  in.n = numvars;
  in.obj = obj, in.lb = lb, in.ub = ub, in.vtype = vtype;
  in.names = kept_names(m, varnames);
  in.numnz = numnz, in.beg = vbeg, in.ind = vind, in.val = vval;
  m->s.add_vars(in);
  snapshot_update_mode(m);
  return 0;
}

int add_constr_checked(Model *m, int numnz, const int *cind, const double *cval, char sense,
                       double rhs, const char *constrname) {
  if (int rc = check_row(m, numnz, cind, cval)) return rc;
  if (!valid_sense(sense)) return bad_sense(m, sense, "constraint");
  if (int rc = check_row_side(m, sense, rhs, [&] {
        return element_label("constraint", static_cast<int>(m->s.count(KC)), constrname);
      }))
    return rc;
  if (int rc = check_name(m, constrname, "Constraint name")) return rc;
  m->s.add_row(numnz, cind, cval, sense, rhs, kept_name(m, constrname));
  snapshot_update_mode(m);
  return 0;
}

namespace {

// Whether the row starts of a block are in order within its terms.
bool starts_valid(int n, int numnz, const int *cbeg) {
  if (numnz == 0) return true;
  if (cbeg[0] < 0 || cbeg[n - 1] > numnz) return false;
  bool ordered = true;
  for (int r = 1; r < n; ++r) ordered &= cbeg[r] >= cbeg[r - 1];
  return ordered;
}

// Whether rows [r0, r1) of a block whose row starts are valid pass every
// check of add_constrs_checked's row-by-row loop, in one pass over each
// array: every term an existing variable with a coefficient below the
// limit, every sense and side valid, every name fine. Only a block that
// fails it is checked row by row, which finds the first refusal and its
// text.
bool rows_valid(Model *m, int n, int r0, int r1, int numnz, const int *cbeg, const int *cind,
                const double *cval, const char *sense, const double *rhs, const char *const *names) {
  if (numnz > 0) {
    const int from = cbeg[r0], to = r1 < n ? cbeg[r1] : numnz;
    const auto nv = static_cast<uint64_t>(m->s.count(KV));
    // |v| < kMaxCoef compared on the bits without the sign, which order
    // magnitudes as the numbers do (NaN above infinity, so refused too):
    // integer work, without a floating-point compare per value.
    static const uint64_t kMaxBits = [] {
      uint64_t b;
      std::memcpy(&b, &kMaxCoef, sizeof b);
      return b;
    }();
    uint64_t bad = 0;
    for (int k = from; k < to; ++k) {
      uint64_t bits;
      std::memcpy(&bits, cval + k, sizeof bits);
      bad |= (static_cast<uint64_t>(static_cast<uint32_t>(cind[k])) >= nv) |
             ((bits & ~(uint64_t{1} << 63)) >= kMaxBits);
    }
    if (bad) return false;
  }
  // Rows of one sense, the usual case, have their sides checked for that
  // sense; any other by row_side_ok for each row's own.
  bool ok = valid_sense(sense[r0]);
  bool one_sense = true;
  for (int r = r0 + 1; r < r1; ++r) one_sense &= sense[r] == sense[r0];
  if (one_sense && sense[r0] == '<') {
    for (int r = r0; r < r1; ++r) ok &= rhs[r] > -kInf;
  } else if (one_sense && sense[r0] == '>') {
    for (int r = r0; r < r1; ++r) ok &= rhs[r] < kInf;
  } else {
    for (int r = r0; r < r1; ++r) ok &= valid_sense(sense[r]) && row_side_ok(sense[r], rhs[r]);
  }
  for (int r = r0; names && ok && r < r1; ++r) ok = !names[r] || check_name(m, names[r], "Constraint name") == 0;
  return ok;
}

}  // namespace

namespace {

// The refusal of the first row of a block that fails, found row by row; 0
// when every row passes. `first` is the position the block's first row
// takes, for the texts that name a row.
int first_refusal(Model *m, int first, int numconstrs, int numnz, const int *cbeg, const int *cind,
                  const double *cval, const char *sense, const double *rhs, const char *const *constrnames) {
  auto row_end = [&](int r) { return r + 1 < numconstrs ? cbeg[r + 1] : numnz; };
  for (int r = 0; r < numconstrs; ++r) {
    const int beg = numnz > 0 ? cbeg[r] : 0, end = numnz > 0 ? row_end(r) : 0;
    if (beg < 0 || end < beg || end > numnz)
      return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid row start " + std::to_string(beg) +
                                                     " for constraint " + std::to_string(r));
    const char *name = constrnames ? constrnames[r] : nullptr;
    if (int rc = check_row(m, end - beg, cind + beg, cval + beg)) return rc;
    if (!valid_sense(sense[r])) return bad_sense(m, sense[r], "constraint");
    if (int rc = check_row_side(m, sense[r], rhs[r], [&] { return element_label("constraint", first + r, name); }))
      return rc;
    if (int rc = check_name(m, name, "Constraint name")) return rc;
  }
  return 0;
}

// The checks of a block before anything is added: counts, arrays, row
// starts (with a row's refusal where one is found), then every row.
int block_refusal(Model *m, int first, bool rows_too, int numconstrs, int numnz, const int *cbeg,
                  const int *cind, const double *cval, const char *sense, const double *rhs,
                  const char *const *constrnames) {
  if (int rc = check_count(m, numconstrs, "constraints")) return rc;
  if (int rc = check_count(m, numnz, "nonzeros")) return rc;
  if (numconstrs == 0) return 0;
  if (numnz > 0 && (!cbeg || !cind || !cval)) return null_array(m, "cbeg/cind/cval");
  if (!sense || !rhs) return null_array(m, "sense/rhs");
  // Row starts out of order always make some row's refusal.
  if (!starts_valid(numconstrs, numnz, cbeg)) {
    const int rc = first_refusal(m, first, numconstrs, numnz, cbeg, cind, cval, sense, rhs, constrnames);
    return rc ? rc : m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid row starts");
  }
  if (rows_too && !rows_valid(m, numconstrs, 0, numconstrs, numnz, cbeg, cind, cval, sense, rhs, constrnames))
    return first_refusal(m, first, numconstrs, numnz, cbeg, cind, cval, sense, rhs, constrnames);
  return 0;
}

}  // namespace

int check_constrs_checked(Model *m, int ahead, int numconstrs, int numnz, const int *cbeg, const int *cind,
                          const double *cval, const char *sense, const double *rhs,
                          const char *const *constrnames) {
  if (ahead < 0) return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid number of rows ahead " + std::to_string(ahead));
  const int first = static_cast<int>(m->s.count(KC)) + ahead;
  if (int rc = block_refusal(m, first, true, numconstrs, numnz, cbeg, cind, cval, sense, rhs, constrnames))
    return rc;
  // The period's UpdateMode is read as an add of the block would read it.
  if (numconstrs > 0) snapshot_update_mode(m);
  return 0;
}

int add_constrs_checked(Model *m, int numconstrs, int numnz, const int *cbeg, const int *cind,
                        const double *cval, const char *sense, const double *rhs,
                        const char *const *constrnames) {
  const int first = static_cast<int>(m->s.count(KC));
  if (int rc = block_refusal(m, first, false, numconstrs, numnz, cbeg, cind, cval, sense, rhs, constrnames))
    return rc;
  if (numconstrs == 0) return 0;
  auto first_refused = [&] {
    return first_refusal(m, first, numconstrs, numnz, cbeg, cind, cval, sense, rhs, constrnames);
  };
  m->s.reserve_rows(static_cast<size_t>(numconstrs), static_cast<size_t>(numnz));
  // Names kept only where the model keeps names; none at all is the
  // common case of a large block.
  std::vector<const char *> kept;
  bool named = false;
  for (int r = 0; constrnames && r < numconstrs && !named; ++r) named = constrnames[r] && *constrnames[r];
  if (named) {
    kept.resize(static_cast<size_t>(numconstrs));
    for (int r = 0; r < numconstrs; ++r) kept[r] = kept_name(m, constrnames[r]);
  }
  // The rows are checked a chunk at a time as the store copies them; a
  // block with a refused row adds nothing and is checked again row by row
  // for the refusal's text.
  const char *const *kept_names = named ? kept.data() : nullptr;
  auto rows_ok = [&](int r0, int r1) {
    return rows_valid(m, numconstrs, r0, r1, numnz, cbeg, cind, cval, sense, rhs, constrnames);
  };
  if (!m->s.add_rows(numconstrs, cbeg, numnz, cind, cval, sense, rhs, kept_names, rows_ok)) {
    if (int rc = first_refused()) return rc;
    m->s.add_rows(numconstrs, cbeg, numnz, cind, cval, sense, rhs, kept_names);
  }
  snapshot_update_mode(m);
  return 0;
}

namespace {

// The checks of one quadratic constraint, which would be the model's
// `index`-th: its terms, sense, side and name.
int check_qconstr(Model *m, int numlnz, const int *lind, const double *lval, int numqnz, const int *qrow,
                  const int *qcol, const double *qval, char sense, double rhs, const char *QCname, int index) {
  if (int rc = check_row(m, numlnz, lind, lval)) return rc;
  if (int rc = check_count(m, numqnz, "quadratic terms")) return rc;
  if (numqnz > 0 && (!qrow || !qcol || !qval)) return null_array(m, "qrow/qcol/qval");
  if (int rc = check_positions(m, KV, numqnz, qrow)) return rc;
  if (int rc = check_positions(m, KV, numqnz, qcol)) return rc;
  for (int k = 0; k < numqnz; ++k)
    if (int rc = check_coef(m, qval[k], "quadratic coefficient")) return rc;
  if (!valid_sense(sense)) return bad_sense(m, sense, "quadratic constraint");
  if (int rc = check_row_side(m, sense, rhs, [&] { return element_label("quadratic constraint", index, QCname); }))
    return rc;
  return check_name(m, QCname, "Quadratic constraint name");
}

// The start of segment r of `count` segments over `total` entries (the
// last one ends at `total`), or false when they are out of order.
bool segment(const int *beg, int count, int total, int r, int *b, int *e) {
  *b = total > 0 ? beg[r] : 0;
  *e = total > 0 ? (r + 1 < count ? beg[r + 1] : total) : 0;
  return *b >= 0 && *b <= *e && *e <= total;
}

}  // namespace

int add_qconstr_checked(Model *m, int numlnz, const int *lind, const double *lval, int numqnz,
                        const int *qrow, const int *qcol, const double *qval, char sense,
                        double rhs, const char *QCname) {
  if (int rc = check_qconstr(m, numlnz, lind, lval, numqnz, qrow, qcol, qval, sense, rhs, QCname,
                             static_cast<int>(m->s.count(KQ))))
    return rc;
  m->s.add_qconstr(numlnz, lind, lval, numqnz, qrow, qcol, qval, sense, rhs, kept_name(m, QCname));
  return 0;
}

int add_qconstrs_checked(Model *m, int numqconstrs, int numlnz, const int *lbeg, const int *lind,
                         const double *lval, int numqnz, const int *qbeg, const int *qrow, const int *qcol,
                         const double *qval, const char *sense, const double *rhs,
                         const char *const *QCnames) {
  if (int rc = check_count(m, numqconstrs, "quadratic constraints")) return rc;
  if (int rc = check_count(m, numlnz, "linear terms")) return rc;
  if (int rc = check_count(m, numqnz, "quadratic terms")) return rc;
  if (numqconstrs == 0) return 0;
  if (numlnz > 0 && (!lbeg || !lind || !lval)) return null_array(m, "lbeg/lind/lval");
  if (numqnz > 0 && (!qbeg || !qrow || !qcol || !qval)) return null_array(m, "qbeg/qrow/qcol/qval");
  if (!sense || !rhs) return null_array(m, "sense/rhs");
  const int first = static_cast<int>(m->s.count(KQ));
  for (int r = 0; r < numqconstrs; ++r) {
    int lb, le, qb, qe;
    if (!segment(lbeg, numqconstrs, numlnz, r, &lb, &le))
      return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid linear term start " + std::to_string(lb) +
                                                     " for quadratic constraint " + std::to_string(r));
    if (!segment(qbeg, numqconstrs, numqnz, r, &qb, &qe))
      return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid quadratic term start " + std::to_string(qb) +
                                                     " for quadratic constraint " + std::to_string(r));
    if (int rc = check_qconstr(m, le - lb, lind + lb, lval + lb, qe - qb, qrow + qb, qcol + qb, qval + qb,
                               sense[r], rhs[r], QCnames ? QCnames[r] : nullptr, first + r))
      return rc;
  }
  m->s.reserve_qconstrs(static_cast<size_t>(numqconstrs), static_cast<size_t>(numlnz),
                        static_cast<size_t>(numqnz));
  for (int r = 0; r < numqconstrs; ++r) {
    int lb, le, qb, qe;
    segment(lbeg, numqconstrs, numlnz, r, &lb, &le);
    segment(qbeg, numqconstrs, numqnz, r, &qb, &qe);
    m->s.add_qconstr(le - lb, lind + lb, lval + lb, qe - qb, qrow + qb, qcol + qb, qval + qb, sense[r], rhs[r],
                     kept_name(m, QCnames ? QCnames[r] : nullptr));
  }
  return 0;
}

int add_sos_checked(Model *m, int numsos, int nummembers, const int *types, const int *beg,
                    const int *ind, const double *weight) {
  if (numsos < 0 || nummembers < 0)
    return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid SOS or member count");
  if (numsos > 0 && (!types || !beg)) return null_array(m, "types/beg");
  if (nummembers > 0 && (!ind || !weight)) return null_array(m, "ind/weight");
  auto end = [&](int k) { return (k + 1 < numsos) ? beg[k + 1] : nummembers; };
  for (int k = 0; k < numsos; ++k) {
    if (types[k] != QLX_SOS_TYPE1 && types[k] != QLX_SOS_TYPE2)
      return m->fail(QLX_ERROR_INVALID_ARGUMENT,
                     "Invalid SOS type " + std::to_string(types[k]) + " (must be 1 or 2)");
    if (beg[k] < 0 || beg[k] > end(k) || end(k) > nummembers)
      return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid SOS start " + std::to_string(beg[k]));
  }
  if (int rc = check_positions(m, KV, nummembers, ind)) return rc;
  for (int k = 0; k < nummembers; ++k)
    if (std::isnan(weight[k]) || std::isinf(weight[k]))
      return m->fail(QLX_ERROR_INVALID_ARGUMENT,
                     std::string("Invalid SOS weight ") + (std::isnan(weight[k]) ? "NaN" : "infinite"));
  for (int k = 0; k < numsos; ++k) {
    std::vector<int> v(ind + beg[k], ind + end(k));
    std::sort(v.begin(), v.end());
    auto d = std::adjacent_find(v.begin(), v.end());
    if (d != v.end())
      return m->fail(QLX_ERROR_DUPLICATES,
                     "Duplicate variable " + std::to_string(*d) + " in SOS constraint");
  }
  for (int k = 0; k < numsos; ++k)
    m->s.add_sos(types[k], end(k) - beg[k], ind + beg[k], weight + beg[k]);
  return 0;
}

int set_objective_n_checked(Model *m, int index, int priority, double weight, double abstol,
                            double reltol, const char *name, double constant, int lnz,
                            const int *lind, const double *lval) {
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
}

int set_pwl_obj_checked(Model *m, int var, int npoints, const double *x, const double *y) {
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
}

int delete_elements_checked(Model *m, int kind, int numdel, const int *ind) {
  if (int rc = check_count(m, numdel, "deletions")) return rc;
  if (numdel > 0 && !ind) return null_array(m, "ind");
  if (int rc = check_positions(m, kind, numdel, ind)) return rc;
  m->s.mark_deleted(kind, numdel, ind);
  return 0;
}

}  // namespace qlx
