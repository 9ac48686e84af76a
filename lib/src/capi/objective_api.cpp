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
  if (int rc = busy(m)) return rc;
  return guard(m, [&] {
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
      if (int rc = check_coef(m, qval[k], "quadratic objective coefficient")) return rc;
    Store &s = m->s;
    // Build the new quadratic part first so that nothing changes on failure.
    std::vector<int> qi, qj;
    std::vector<double> qv;
    std::unordered_map<uint64_t, size_t> at;
    for (int k = 0; k < qnz; ++k) {
      int i = std::min(qrow[k], qcol[k]), j = std::max(qrow[k], qcol[k]);
      uint64_t key = (static_cast<uint64_t>(i) << 32) | static_cast<uint32_t>(j);
      auto it = at.find(key);
      if (it == at.end()) {
        at.emplace(key, qv.size());
        qi.push_back(i), qj.push_back(j), qv.push_back(qval[k]);
      } else {
        qv[it->second] += qval[k];
      }
    }
    size_t out = 0;
    for (size_t k = 0; k < qv.size(); ++k)
      if (qv[k] != 0.0) qi[out] = qi[k], qj[out] = qj[k], qv[out] = qv[k], ++out;
    qi.resize(out), qj.resize(out), qv.resize(out);
    std::fill(s.obj.begin(), s.obj.end(), 0.0);
    for (int k = 0; k < lnz; ++k) s.obj[lind[k]] += lval[k];
    s.qi.swap(qi), s.qj.swap(qj), s.qv.swap(qv);
    s.objcon = constant;
    if (sense != 0) s.modelsense = sense;
    m->touch();
    return 0;
  });
}

QLX_API int QLXsetobjectiven(QLXmodel *model, int index, int priority, double weight,
                             double abstol, double reltol, const char *name, double constant,
                             int lnz, const int *lind, const double *lval) {
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  if (int rc = busy(m)) return rc;
  return guard(m, [&] {
    if (index < 0)
      return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid objective index " + std::to_string(index));
    if (!is_finite(weight))
      return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid objective weight (must be finite)");
    if (!(abstol >= 0) || !(reltol >= 0) || is_pos_inf(abstol) || is_pos_inf(reltol))
      return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid objective tolerance (must be finite and >= 0)");
    if (!is_finite(constant))
      return m->fail(QLX_ERROR_INVALID_ARGUMENT, "Invalid objective constant (must be finite)");
    if (int rc = check_name(m, name, "Objective name")) return rc;
    if (int rc = check_lin(m, lnz, lind, lval)) return rc;
    Store &s = m->s;
    std::vector<std::pair<int, double>> terms;
    gather_terms(lnz, lind, lval, terms);
    if (s.objs.size() <= static_cast<size_t>(index)) s.objs.resize(index + 1);
    ObjMeta &o = s.objs[index];
    o.prio = priority;
    o.weight = weight;
    o.abstol = abstol;
    o.reltol = reltol;
    o.name = name ? name : "";
    if (index == 0) {
      std::fill(s.obj.begin(), s.obj.end(), 0.0);
      for (auto &t : terms) s.obj[t.first] = t.second;
      s.objcon = constant;
    } else {
      o.terms.swap(terms);
      o.con = constant;
    }
    m->touch();
    return 0;
  });
}

QLX_API int QLXsetpwlobj(QLXmodel *model, int var, int npoints, const double *x,
                         const double *y) {
  Model *m = live_model(model);
  if (!m) return QLX_ERROR_NULL_ARGUMENT;
  if (int rc = busy(m)) return rc;
  return guard(m, [&] {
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
    if (npoints == 0) {
      m->s.pwl.erase(var);
    } else {
      PwlObj &p = m->s.pwl[var];
      p.x.assign(x, x + npoints);
      p.y.assign(y, y + npoints);
    }
    m->touch();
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
  auto it = m->s.pwl.find(var);
  int n = it == m->s.pwl.end() ? 0 : static_cast<int>(it->second.x.size());
  if (npointsP) *npointsP = n;
  if (n > 0) {
    if (x) std::copy(it->second.x.begin(), it->second.x.end(), x);
    if (y) std::copy(it->second.y.begin(), it->second.y.end(), y);
  }
  return 0;
}

}  // extern "C"
