// Model statistics over the committed elements (NumNZs, NumIntVars, the
// Min/Max ranges, the fingerprint), computed on demand and cached until the
// store changes.
#include <algorithm>
#include <cmath>

#include "store/store.h"

namespace qlx {
namespace {

// Tracks the smallest and largest magnitude of the finite nonzero values it is given: -3, 0 and
// 0.5 leave lo 0.5 and hi 3. With no such value both ends stay 0, which is then what the
// statistics report.
struct Range {
  double lo = 0, hi = 0;
  bool any = false;
  void add(double v) {
    v = std::fabs(v);
    if (v == 0.0 || is_pos_inf(v)) return;
    if (!any) lo = hi = v, any = true;
    else lo = std::min(lo, v), hi = std::max(hi, v);
  }
};

// FNV-1a over raw bytes, so equal data hashes equally on every platform.
struct Fnv {
  uint32_t h = 2166136261u;
  void bytes(const void *p, size_t n) {
    const auto *b = static_cast<const unsigned char *>(p);
    for (size_t k = 0; k < n; ++k) h = (h ^ b[k]) * 16777619u;
  }
  void d(double v) {
    if (v == 0.0) v = 0.0;  // fold -0.0
    bytes(&v, sizeof v);
  }
  void i(int32_t v) { bytes(&v, sizeof v); }
};

}  // namespace

// Recomputes only when the store's version differs from the one the cached result was made for.
// The returned reference is to that cache, so a later call after a change overwrites what it
// shows.
const Model::Stats &Model::get_stats() {
  std::lock_guard<std::mutex> lock(cache_mutex);
  if (stats_version == s.version()) return stats;
  const Store &st = s;
  Stats r;
  Fnv fp;
  int nv = st.committed(KV), ncon = st.committed(KC);
  Range coeff, bound, objc, rhs, qcrhs, qc, qcl, q;
  for (int k = 0; k < nv; ++k) {
    bound.add(st.lb()[k]);
    bound.add(st.ub()[k]);
    objc.add(st.obj()[k]);
    char t = st.vtype()[k];
    if (t == 'B') ++r.nbin;
    if (t == 'B' || t == 'I' || t == 'N') ++r.nint;
    if (t != 'C') r.ismip = 1;
    fp.d(st.lb()[k]), fp.d(st.ub()[k]), fp.d(st.obj()[k]), fp.i(t);
  }
  for (int c = 0; c < ncon; ++c) {
    RowView row = st.row(c);
    for (int k = 0; k < row.len; ++k) {
      // A committed row may already hold entries of variables that are still pending, since
      // add_vars appends them to the rows at once; they count neither here nor in the fingerprint.
      if (row.ind[k] >= nv) continue;
      ++r.nnz;
      coeff.add(row.val[k]);
      fp.i(row.ind[k]), fp.d(row.val[k]);
    }
    rhs.add(st.rhs()[c]);
    fp.i(st.sense()[c]), fp.d(st.rhs()[c]);
  }
  for (int k = 0; k < st.committed(KQ); ++k) {
    const QConstr &qq = st.qcons()[k];
    r.qcnz += static_cast<int>(qq.qrow.size());
    qcrhs.add(qq.rhs);
    for (double v : qq.qval) qc.add(v);
    for (double v : qq.lval) qcl.add(v);
    fp.d(qq.rhs);
    for (size_t j = 0; j < qq.qval.size(); ++j) fp.i(qq.qrow[j]), fp.i(qq.qcol[j]), fp.d(qq.qval[j]);
  }
  for (size_t k = 0; k < st.qv().size(); ++k) {
    q.add(st.qv()[k]);
    fp.i(st.qi()[k]), fp.i(st.qj()[k]), fp.d(st.qv()[k]);
  }
  for (auto &kv : st.pwl())
    if (kv.first < nv && !kv.second.x.empty()) ++r.npwl;
  if (st.committed(KS) > 0 || st.committed(KG) > 0) r.ismip = 1;
  r.isqcp = st.committed(KQ) > 0;
  // A quadratic objective counts as QP only without committed quadratic constraints; with one the
  // model is a QCP and isqp stays 0.
  r.isqp = !st.qv().empty() && !r.isqcp;
  fp.i(st.modelsense()), fp.d(st.objcon()), fp.i(st.committed(KS)), fp.i(st.committed(KG));
  r.maxcoeff = coeff.hi, r.mincoeff = coeff.lo;
  r.maxbound = bound.hi, r.minbound = bound.lo;
  r.maxobj = objc.hi, r.minobj = objc.lo;
  r.maxrhs = rhs.hi, r.minrhs = rhs.lo;
  r.maxqcrhs = qcrhs.hi, r.minqcrhs = qcrhs.lo;
  r.maxqc = qc.hi, r.minqc = qc.lo;
  r.maxqcl = qcl.hi, r.minqcl = qcl.lo;
  r.maxq = q.hi, r.minq = q.lo;
  r.fingerprint = fp.h;
  stats = r;
  // Set after the result is stored, so a computation that throws on the way is not taken for a
  // valid cache.
  stats_version = s.version();
  return stats;
}

}  // namespace qlx
