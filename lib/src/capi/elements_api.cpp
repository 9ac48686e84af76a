// C shell: adding, deleting and looking up variables, linear, quadratic and
// SOS constraints. Every call checks all of its input before it changes the
// store, so a failing call leaves the model as it was.
#include <algorithm>
#include <cstring>

#include "store/validate.h"
#include "capi/common.h"

using namespace qlx;

namespace qlx {

int add_vars(Model *m, int numvars, int numnz, const int *vbeg, const int *vind,
             const double *vval, const double *obj, const double *lb, const double *ub,
             const char *vtype, char **varnames) {
  Store &s = m->s;
  if (numvars < 0)
    return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid number of variables " + std::to_string(numvars));
  if (numnz < 0)
    return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid number of nonzeros " + std::to_string(numnz));
  if (numnz > 0 && (!vbeg || !vind || !vval)) return null_array(m, "vbeg/vind/vval");
  for (int k = 0; k < numvars; ++k) {
    if (obj)
      if (int rc = check_coef(m, obj[k], "objective coefficient")) return rc;
    if (lb)
      if (int rc = check_bound(m, lb[k], "lower bound")) return rc;
    if (ub)
      if (int rc = check_bound(m, ub[k], "upper bound")) return rc;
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
      if (int rc = check_coef(m, vval[k], "matrix coefficient")) return rc;
  }
  // All checked: append.
  const bool keep_names = m->param_int(pid().IgnoreNames) == 0;
  size_t first = s.nv(), n = first + numvars;
  // Bulk adds reserve once; single adds rely on the vectors' geometric growth.
  if (numvars > 1) s.lb.reserve(n), s.ub.reserve(n), s.obj.reserve(n), s.vtype.reserve(n), s.vname.reserve(n);
  for (int k = 0; k < numvars; ++k) {
    s.lb.push_back(lb ? clamp_inf(lb[k]) : 0.0);
    s.ub.push_back(ub ? clamp_inf(ub[k]) : kInf);
    s.obj.push_back(obj ? obj[k] : 0.0);
    s.vtype.push_back(vtype ? vtype[k] : 'C');
    const char *nm = (varnames && keep_names) ? varnames[k] : nullptr;
    s.vname.push_back(nm ? s.vnames.put(nm) : 0);
    if (nm && *nm && m->vname_ok) m->vname_map.emplace(nm, static_cast<int>(first + k));
  }
  s.vextra.grow(n);
  if (numnz > 0) {
    std::vector<std::pair<int, double>> col;
    for (int k = 0; k < numvars; ++k) {
      int b = vbeg[k], e = (k + 1 < numvars) ? vbeg[k + 1] : numnz;
      gather_terms(e - b, vind + b, vval + b, col);
      for (auto &t : col) s.row_append_entry(t.first, static_cast<int>(first + k), t.second);
    }
  }
  snapshot_update_mode(m);
  m->touch();
  return 0;
}

}  // namespace qlx

namespace {

// Appends one linear row; the caller has checked everything.
void push_row(Model *m, const std::vector<std::pair<int, double>> &terms, char sense, double rhs,
              const char *name) {
  Store &s = m->s;
  s.append_row(terms.data(), static_cast<int>(terms.size()));
  s.sense.push_back(sense);
  s.rhs.push_back(rhs);
  const bool keep = name && *name && m->param_int(pid().IgnoreNames) == 0;
  s.cname.push_back(keep ? s.cnames.put(name) : 0);
  if (keep && m->cname_ok) m->cname_map.emplace(name, static_cast<int>(s.nc() - 1));
  s.cextra.grow(s.nc());
  m->touch();
}

// The terms buffer of the row calls: one per thread, reused row after row
// so that adding a row allocates nothing; one grown by a very long row is
// let go at the next call.
std::vector<std::pair<int, double>> &row_buffer() {
  thread_local std::vector<std::pair<int, double>> buf;
  if (buf.capacity() > 4096) std::vector<std::pair<int, double>>().swap(buf);
  return buf;
}

int check_row(Model *m, int numnz, const int *cind, const double *cval) {
  if (numnz < 0)
    return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid number of nonzeros " + std::to_string(numnz));
  if (numnz > 0 && (!cind || !cval)) return null_array(m, "cind/cval");
  if (int rc = check_positions(m, KV, numnz, cind)) return rc;
  for (int k = 0; k < numnz; ++k)
    if (int rc = check_coef(m, cval[k], "constraint coefficient")) return rc;
  return 0;
}

int del_elements(Model *m, int kind, int numdel, const int *ind) {
  if (numdel < 0)
    return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid number of deletions " + std::to_string(numdel));
  if (numdel > 0 && !ind) return null_array(m, "ind");
  if (int rc = check_positions(m, kind, numdel, ind)) return rc;
  Store &s = m->s;
  auto &mark = s.delmark[kind];
  if (mark.size() < s.count(kind)) mark.resize(s.count(kind), 0);
  for (int k = 0; k < numdel; ++k)
    if (!mark[ind[k]]) {
      mark[ind[k]] = 1;
      ++s.ndel[kind];
    }
  return 0;
}

int find_by_name(Model *m, bool vars, const char *name, int *indexP) {
  if (indexP) *indexP = -1;
  if (!name) return null_array(m, "name");
  if (!indexP) return null_array(m, "indexP");
  Store &s = m->s;
  std::lock_guard<std::mutex> lock(m->cache_mutex);
  bool &ok = vars ? m->vname_ok : m->cname_ok;
  auto &map = vars ? m->vname_map : m->cname_map;
  if (!ok) {
    map.clear();
    const auto &ids = vars ? s.vname : s.cname;
    const NameArena &arena = vars ? s.vnames : s.cnames;
    for (size_t k = 0; k < ids.size(); ++k)
      if (ids[k]) map.emplace(arena.get(ids[k]), static_cast<int>(k));
    ok = true;
  }
  auto it = map.find(name);
  *indexP = it == map.end() ? -1 : it->second;
  return 0;
}

}  // namespace

extern "C" {

QLX_API int QLXaddvar(QLXmodel *model, int numnz, const int *vind, const double *vval,
                      double obj, double lb, double ub, char vtype, const char *varname) {
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  if (int rc = busy(m)) return rc;
  int beg = 0;
  char *names[1] = {const_cast<char *>(varname)};
  return guard(m, [&] {
    return add_vars(m, 1, numnz, &beg, vind, vval, &obj, &lb, &ub, &vtype, names);
  });
}

QLX_API int QLXaddvars(QLXmodel *model, int numvars, int numnz, const int *vbeg,
                       const int *vind, const double *vval, const double *obj,
                       const double *lb, const double *ub, const char *vtype,
                       char **varnames) {
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  if (int rc = busy(m)) return rc;
  return guard(m, [&] {
    return add_vars(m, numvars, numnz, vbeg, vind, vval, obj, lb, ub, vtype, varnames);
  });
}

QLX_API int QLXaddconstr(QLXmodel *model, int numnz, const int *cind, const double *cval,
                         char sense, double rhs, const char *constrname) {
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  if (int rc = busy(m)) return rc;
  return guard(m, [&] {
    if (int rc = check_row(m, numnz, cind, cval)) return rc;
    if (!valid_sense(sense)) return bad_sense(m, sense, "constraint");
    if (int rc = check_bound(m, rhs, "right-hand side")) return rc;
    if (int rc = check_name(m, constrname, "Constraint name")) return rc;
    std::vector<std::pair<int, double>> &terms = row_buffer();
    gather_terms(numnz, cind, cval, terms);
    push_row(m, terms, sense, clamp_inf(rhs), constrname);
    snapshot_update_mode(m);
    return 0;
  });
}

QLX_API int QLXaddrangeconstr(QLXmodel *model, int numnz, const int *cind, const double *cval,
                              double lower, double upper, const char *constrname) {
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  if (int rc = busy(m)) return rc;
  // Range bounds at or beyond 1e25 (less a relative 1e-9 for constants
  // folded into them by the caller) are infinite. The pairing test uses the
  // caller's own comparisons, under which a NaN bound is not beyond.
  constexpr double kRangeInf = 0.999999999e25;
  const bool lo_inf = lower <= -kRangeInf, hi_inf = upper >= kRangeInf;
  const bool paired = lo_inf == hi_inf;
  int rc = guard(m, [&] {
    // The period's UpdateMode is read next to a paired call, as the caller does.
    if (paired) snapshot_update_mode(m);
    if (int rc = check_row(m, numnz, cind, cval)) return rc;
    if (int rc = check_bound(m, lower, "range lower bound")) return rc;
    if (int rc = check_bound(m, upper, "range upper bound")) return rc;
    if (int rc = check_name(m, constrname, "Constraint name")) return rc;
    snapshot_update_mode(m);
    double lo = lo_inf ? -kInf : lower, hi = hi_inf ? kInf : upper;
    std::vector<std::pair<int, double>> &terms = row_buffer();
    gather_terms(numnz, cind, cval, terms);
    int row = static_cast<int>(m->s.nc());
    if (paired && m->s.update_mode == 1) {
      // Counted: the row becomes  terms - r = 0  with range variable r in
      // [lo, hi], appended at the next update.
      push_row(m, terms, '=', 0.0, constrname);
      const bool keep = constrname && m->param_int(pid().IgnoreNames) == 0;
      m->s.pend_range.push_back({row, lo, hi, keep ? constrname : ""});
    } else if (!hi_inf || lo_inf) {
      push_row(m, terms, '<', hi, constrname);
      if (!lo_inf) m->s.range_lo[row] = lo;
    } else {
      push_row(m, terms, '>', lo, constrname);
    }
    return 0;
  });
  // The one exception to "a failing call changes nothing": the caller counts
  // a paired range before it calls here and never takes the count back, and
  // gives the next update one more variable for it. A refused counted call
  // therefore still leaves its range variable (without a row), so that the
  // variable counts of both sides stay equal.
  if (rc && paired && m->s.update_mode == 1) {
    guard(m, [&] {
      double lo = lo_inf || std::isnan(lower) ? -kInf : lower;
      double hi = hi_inf || std::isnan(upper) ? kInf : upper;
      m->s.pend_range.push_back({-1, lo, hi, ""});
      return 0;
    });
  }
  return rc;
}

QLX_API int QLXaddqconstr(QLXmodel *model, int numlnz, const int *lind, const double *lval,
                          int numqnz, const int *qrow, const int *qcol, const double *qval,
                          char sense, double rhs, const char *QCname) {
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  if (int rc = busy(m)) return rc;
  return guard(m, [&] {
    if (int rc = check_row(m, numlnz, lind, lval)) return rc;
    if (numqnz < 0)
      return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid number of quadratic terms " + std::to_string(numqnz));
    if (numqnz > 0 && (!qrow || !qcol || !qval)) return null_array(m, "qrow/qcol/qval");
    if (int rc = check_positions(m, KV, numqnz, qrow)) return rc;
    if (int rc = check_positions(m, KV, numqnz, qcol)) return rc;
    for (int k = 0; k < numqnz; ++k)
      if (int rc = check_coef(m, qval[k], "quadratic coefficient")) return rc;
    if (!valid_sense(sense)) return bad_sense(m, sense, "quadratic constraint");
    if (int rc = check_bound(m, rhs, "right-hand side")) return rc;
    if (int rc = check_name(m, QCname, "Quadratic constraint name")) return rc;
    QConstr q;
    std::vector<std::pair<int, double>> terms;
    gather_terms(numlnz, lind, lval, terms);
    for (auto &t : terms) q.lind.push_back(t.first), q.lval.push_back(t.second);
    // Quadratic terms: (i,j) and (j,i) are one term stored as (min, max), in
    // the order of first appearance.
    std::unordered_map<uint64_t, size_t> at;
    for (int k = 0; k < numqnz; ++k) {
      int i = std::min(qrow[k], qcol[k]), j = std::max(qrow[k], qcol[k]);
      uint64_t key = (static_cast<uint64_t>(i) << 32) | static_cast<uint32_t>(j);
      auto it = at.find(key);
      if (it == at.end()) {
        at.emplace(key, q.qrow.size());
        q.qrow.push_back(i), q.qcol.push_back(j), q.qval.push_back(qval[k]);
      } else {
        q.qval[it->second] += qval[k];
      }
    }
    size_t out = 0;
    for (size_t k = 0; k < q.qrow.size(); ++k)
      if (q.qval[k] != 0.0) {
        q.qrow[out] = q.qrow[k], q.qcol[out] = q.qcol[k], q.qval[out] = q.qval[k];
        ++out;
      }
    q.qrow.resize(out), q.qcol.resize(out), q.qval.resize(out);
    q.sense = sense;
    q.rhs = clamp_inf(rhs);
    if (QCname && m->param_int(pid().IgnoreNames) == 0) q.name = QCname;
    m->s.qcons.push_back(std::move(q));
    m->touch();
    return 0;
  });
}

QLX_API int QLXaddsos(QLXmodel *model, int numsos, int nummembers, const int *types,
                      const int *beg, const int *ind, const double *weight) {
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  if (int rc = busy(m)) return rc;
  return guard(m, [&] {
    if (numsos < 0 || nummembers < 0)
      return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid SOS or member count");
    if (numsos > 0 && (!types || !beg)) return null_array(m, "types/beg");
    if (nummembers > 0 && (!ind || !weight)) return null_array(m, "ind/weight");
    for (int k = 0; k < numsos; ++k) {
      if (types[k] != 1 && types[k] != 2)
        return m->fail(QLX_ERROR_INVALID_ARGUMENT,
                       "Invalid SOS type " + std::to_string(types[k]) + " (must be 1 or 2)");
      int b = beg[k], e = (k + 1 < numsos) ? beg[k + 1] : nummembers;
      if (b < 0 || b > e || e > nummembers)
        return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid SOS start " + std::to_string(b));
    }
    if (int rc = check_positions(m, KV, nummembers, ind)) return rc;
    for (int k = 0; k < nummembers; ++k)
      if (std::isnan(weight[k]))
        return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid SOS weight NaN");
    for (int k = 0; k < numsos; ++k) {
      int b = beg[k], e = (k + 1 < numsos) ? beg[k + 1] : nummembers;
      std::vector<int> v(ind + b, ind + e);
      std::sort(v.begin(), v.end());
      auto d = std::adjacent_find(v.begin(), v.end());
      if (d != v.end())
        return m->fail(QLX_ERROR_DUPLICATES,
                       "Duplicate variable " + std::to_string(*d) + " in SOS constraint");
    }
    for (int k = 0; k < numsos; ++k) {
      int b = beg[k], e = (k + 1 < numsos) ? beg[k + 1] : nummembers;
      Sos so;
      so.type = types[k];
      so.ind.assign(ind + b, ind + e);
      so.wt.assign(weight + b, weight + e);
      m->s.soss.push_back(std::move(so));
    }
    m->touch();
    return 0;
  });
}

QLX_API int QLXdelvars(QLXmodel *model, int numdel, const int *ind) {
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  if (int rc = busy(m)) return rc;
  return guard(m, [&] { return del_elements(m, KV, numdel, ind); });
}

QLX_API int QLXdelconstrs(QLXmodel *model, int numdel, const int *ind) {
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  if (int rc = busy(m)) return rc;
  return guard(m, [&] { return del_elements(m, KC, numdel, ind); });
}

QLX_API int QLXdelsos(QLXmodel *model, int numdel, const int *ind) {
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  if (int rc = busy(m)) return rc;
  return guard(m, [&] { return del_elements(m, KS, numdel, ind); });
}

QLX_API int QLXdelqconstrs(QLXmodel *model, int numdel, const int *ind) {
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  if (int rc = busy(m)) return rc;
  return guard(m, [&] { return del_elements(m, KQ, numdel, ind); });
}

QLX_API int QLXdelgenconstrs(QLXmodel *model, int numdel, const int *ind) {
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  if (int rc = busy(m)) return rc;
  return guard(m, [&] { return del_elements(m, KG, numdel, ind); });
}

QLX_API int QLXgetvarbyname(QLXmodel *model, const char *name, int *indexP) {
  if (indexP) *indexP = -1;
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  return guard(m, [&] { return find_by_name(m, true, name, indexP); });
}

QLX_API int QLXgetconstrbyname(QLXmodel *model, const char *name, int *indexP) {
  if (indexP) *indexP = -1;
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  return guard(m, [&] { return find_by_name(m, false, name, indexP); });
}

QLX_API int QLXgetqconstr(QLXmodel *model, int qconstr, int *numlnzP, int *lind, double *lval,
                          int *numqnzP, int *qrow, int *qcol, double *qval) {
  zero_out(numlnzP), zero_out(numqnzP);
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  return guard(m, [&] {
    if (int rc = check_pos(m, KQ, qconstr)) return rc;
    const QConstr &q = m->s.qcons[qconstr];
    if (numlnzP) *numlnzP = static_cast<int>(q.lind.size());
    if (numqnzP) *numqnzP = static_cast<int>(q.qrow.size());
    if (lind) std::copy(q.lind.begin(), q.lind.end(), lind);
    if (lval) std::copy(q.lval.begin(), q.lval.end(), lval);
    if (qrow) std::copy(q.qrow.begin(), q.qrow.end(), qrow);
    if (qcol) std::copy(q.qcol.begin(), q.qcol.end(), qcol);
    if (qval) std::copy(q.qval.begin(), q.qval.end(), qval);
    return 0;
  });
}

QLX_API int QLXgetsos(QLXmodel *model, int *nummembersP, int *sostype, int *beg, int *ind,
                      double *weight, int start, int len) {
  zero_out(nummembersP);
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  return guard(m, [&] {
    if (len < 0) return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid length " + std::to_string(len));
    if (len > 0) {
      if (int rc = check_pos(m, KS, start)) return rc;
      if (int rc = check_pos(m, KS, start + len - 1)) return rc;
    }
    int total = 0;
    for (int k = 0; k < len; ++k) {
      const Sos &so = m->s.soss[start + k];
      if (sostype) sostype[k] = so.type;
      if (beg) beg[k] = total;
      if (ind) std::copy(so.ind.begin(), so.ind.end(), ind + total);
      if (weight) std::copy(so.wt.begin(), so.wt.end(), weight + total);
      total += static_cast<int>(so.ind.size());
    }
    if (nummembersP) *nummembersP = total;
    return 0;
  });
}

}  // extern "C"
