// Applying the pending changes of a model: recorded deletions first, at
// their pre-update positions, in one compaction pass per kind; then the
// additions become committed, followed by one range variable per counted
// range constraint of the period. Afterwards each kind reads: survivors in
// their old order, then the elements added in this period, then (variables
// only) the range variables.
#include <algorithm>

#include "store/store.h"

namespace qlx {
namespace {

// newpos[old] = new position, or -1 for a deleted element.
std::vector<int> position_map(const std::vector<uint8_t> &mark, size_t n, int *committed) {
  std::vector<int> map(n);
  int next = 0, surv_committed = 0;
  for (size_t k = 0; k < n; ++k) {
    bool del = k < mark.size() && mark[k];
    map[k] = del ? -1 : next++;
    if (!del && static_cast<int>(k) < *committed) ++surv_committed;
  }
  *committed = surv_committed;
  return map;
}

template <class T>
void compact(std::vector<T> &v, const std::vector<int> &map) {
  size_t out = 0;
  for (size_t k = 0; k < map.size(); ++k)
    if (map[k] >= 0) v[out++] = std::move(v[k]);
  v.resize(out);
}

void remap_key_map(std::unordered_map<int, double> &m, const std::vector<int> &map) {
  std::unordered_map<int, double> out;
  out.reserve(m.size());
  for (auto &kv : m)
    if (kv.first < static_cast<int>(map.size()) && map[kv.first] >= 0) out.emplace(map[kv.first], kv.second);
  m.swap(out);
}

// Drops deleted variables from parallel (index, value) lists and renumbers.
void remap_list(std::vector<int> &ind, std::vector<double> *val, const std::vector<int> &map) {
  size_t out = 0;
  for (size_t k = 0; k < ind.size(); ++k) {
    int n = map[ind[k]];
    if (n < 0) continue;
    ind[out] = n;
    if (val) (*val)[out] = (*val)[k];
    ++out;
  }
  ind.resize(out);
  if (val) val->resize(out);
}

void remap_quad(std::vector<int> &qr, std::vector<int> &qc, std::vector<double> &qv,
                const std::vector<int> &map) {
  size_t out = 0;
  for (size_t k = 0; k < qr.size(); ++k) {
    int a = map[qr[k]], b = map[qc[k]];
    if (a < 0 || b < 0) continue;
    qr[out] = a;
    qc[out] = b;
    qv[out] = qv[k];
    ++out;
  }
  qr.resize(out);
  qc.resize(out);
  qv.resize(out);
}

void delete_vars(Model &m, const std::vector<int> &map) {
  Store &s = m.s;
  size_t n = 0;
  for (int p : map)
    if (p >= 0) ++n;
  for (size_t k = 0; k < map.size(); ++k)
    if (map[k] < 0) s.vnames.drop(s.vname[k]);
  compact(s.lb, map);
  compact(s.ub, map);
  compact(s.obj, map);
  compact(s.vtype, map);
  compact(s.vname, map);
  s.vextra.compact(map, n);
  for (auto &st : s.starts)
    if (!st.empty()) compact(st, map);
  s.rebuild_pool(&map, nullptr);
  for (QConstr &q : s.qcons) {
    remap_list(q.lind, &q.lval, map);
    remap_quad(q.qrow, q.qcol, q.qval, map);
  }
  remap_quad(s.qi, s.qj, s.qv, map);
  for (size_t o = 1; o < s.objs.size(); ++o) {
    auto &t = s.objs[o].terms;
    size_t out = 0;
    for (auto &e : t)
      if (map[e.first] >= 0) t[out++] = {map[e.first], e.second};
    t.resize(out);
  }
  for (Sos &so : s.soss) remap_list(so.ind, &so.wt, map);
  for (GenConstr &g : s.gens) {
    auto role = [&](int &v) {
      if (v < 0) return;
      v = map[v];
      if (v < 0) g.broken = true;
    };
    role(g.r);
    role(g.a);
    if (g.type == QLX_GENCONSTR_INDICATOR)
      remap_list(g.vars, &g.v1, map);
    else
      remap_list(g.vars, nullptr, map);
  }
  if (!s.pwl.empty()) {
    std::unordered_map<int, PwlObj> out;
    for (auto &kv : s.pwl)
      if (map[kv.first] >= 0) out.emplace(map[kv.first], std::move(kv.second));
    s.pwl.swap(out);
  }
  for (Scenario &sc : s.scens) {
    remap_key_map(sc.lb, map);
    remap_key_map(sc.ub, map);
    remap_key_map(sc.obj, map);
  }
}

void delete_constrs(Model &m, const std::vector<int> &map) {
  Store &s = m.s;
  size_t n = 0;
  for (int p : map)
    if (p >= 0) ++n;
  for (size_t k = 0; k < map.size(); ++k)
    if (map[k] < 0) s.cnames.drop(s.cname[k]);
  s.rebuild_pool(nullptr, &map);
  compact(s.sense, map);
  compact(s.rhs, map);
  compact(s.cname, map);
  s.cextra.compact(map, n);
  remap_key_map(s.range_lo, map);
  for (Scenario &sc : s.scens) remap_key_map(sc.rhs, map);
  for (PendingRange &pr : s.pend_range)
    if (pr.row >= 0) pr.row = map[pr.row];
}

}  // namespace

int Model::update() {
  Store &st = s;
  bool changed = false;
  for (auto &start : st.starts)
    if (!start.empty()) start.resize(st.nv(), kUndef);
  if (st.ndel[KV]) {
    auto map = position_map(st.delmark[KV], st.nv(), &st.committed[KV]);
    delete_vars(*this, map);
    changed = true;
  }
  if (st.ndel[KC]) {
    auto map = position_map(st.delmark[KC], st.nc(), &st.committed[KC]);
    delete_constrs(*this, map);
    changed = true;
  }
  if (st.ndel[KS]) {
    auto map = position_map(st.delmark[KS], st.soss.size(), &st.committed[KS]);
    compact(st.soss, map);
    changed = true;
  }
  if (st.ndel[KQ]) {
    auto map = position_map(st.delmark[KQ], st.qcons.size(), &st.committed[KQ]);
    compact(st.qcons, map);
    changed = true;
  }
  if (st.ndel[KG]) {
    auto map = position_map(st.delmark[KG], st.gens.size(), &st.committed[KG]);
    compact(st.gens, map);
    changed = true;
  }
  for (PendingRange &pr : st.pend_range) {
    int v = static_cast<int>(st.nv());
    st.lb.push_back(pr.lo);
    st.ub.push_back(pr.hi);
    st.obj.push_back(0.0);
    st.vtype.push_back('C');
    st.vname.push_back(pr.name.empty() ? 0 : st.vnames.put("Rg" + pr.name));
    if (pr.row >= 0) st.row_append_entry(pr.row, v, -1.0);
  }
  st.vextra.grow(st.nv());
  for (auto &start : st.starts)
    if (!start.empty()) start.resize(st.nv(), kUndef);
  if (st.pool_garbage > static_cast<int64_t>(st.pind.size() / 2) + 1024)
    st.rebuild_pool(nullptr, nullptr);
  st.vnames.maybe_compact({&st.vname});
  st.cnames.maybe_compact({&st.cname});
  {
    std::vector<std::vector<uint64_t> *> tags;
    for (auto &c : st.vextra.s) tags.push_back(&c.v);
    if (tags.size() == 1) st.vextra.arena.maybe_compact({tags[0]});
    tags.clear();
    for (auto &c : st.cextra.s) tags.push_back(&c.v);
    if (tags.size() == 1) st.cextra.arena.maybe_compact({tags[0]});
  }
  for (int k = 0; k < KCOUNT; ++k) {
    if (st.committed[k] != static_cast<int>(st.count(k))) changed = true;
    st.committed[k] = static_cast<int>(st.count(k));
    st.delmark[k].clear();
    st.delmark[k].shrink_to_fit();
    st.ndel[k] = 0;
  }
  st.pend_range.clear();
  st.update_mode = -1;
  if (changed) {
    st.status = 1;
    st.solcount = 0;
    touch_matrix();
    touch_names();
  }
  return 0;
}

}  // namespace qlx
