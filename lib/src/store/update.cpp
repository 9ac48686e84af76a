// Applying the pending changes of a store: recorded deletions first, at
// their pre-update positions, in one compaction pass per kind; then the
// additions become committed, followed by one range variable per counted
// range constraint of the period. Afterwards each kind reads: survivors in
// their old order, then the elements added in this period, then (variables
// only) the range variables.
#include <algorithm>
#include <exception>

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

template <class V>
void compact(V &v, const std::vector<int> &map) {
  size_t out = 0;
  for (size_t k = 0; k < map.size(); ++k)
    if (map[k] >= 0) {
      // A survivor in place is left alone: moving an element onto itself
      // empties the vectors it holds (an SOS's members, a constraint's terms).
      if (out != k) v[out] = std::move(v[k]);
      ++out;
    }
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

size_t survivors(const std::vector<int> &map) {
  size_t n = 0;
  for (int p : map)
    if (p >= 0) ++n;
  return n;
}

}  // namespace

// A journal past this many edits, or whose deletion maps hold more entries
// than a few times the model's elements, starts again: its holder, if any,
// reads the matrix whole once more, which costs about what replaying them
// would. (Nothing tells the store whether anyone holds the matrix: the
// bound keeps the journal of a model that nobody solves small.)
constexpr size_t kMaxJournalEdits = 4096;
constexpr size_t kJournalMapsPerElement = 4;
constexpr size_t kMinJournalMapEntries = 1 << 16;

void Store::journal_edit(MatrixJournal::Edit e) {
  const size_t entries = journal_.map_entries + e.map.size();
  if (journal_.edits.size() >= kMaxJournalEdits ||
      entries > std::max(kMinJournalMapEntries, kJournalMapsPerElement * (nv() + nc()))) {
    restart_matrix_journal();
    return;
  }
  journal_.map_entries = entries;
  journal_.edits.push_back(std::move(e));
}

void Store::restart_matrix_journal() {
  journal_.edits.clear();
  journal_.edits.shrink_to_fit();
  journal_.map_entries = 0;
  journal_.epoch.bump();
}

// A value journal past this many entries, or past a quarter of the model's
// elements, starts again: its holder then compares the values whole, which
// costs about what reading the entries would.
constexpr size_t kMinValueEntries = 1024;

void Store::value_set(int kind, int pos) {
  std::vector<int> &v = kind == KV ? values_.cols : values_.rows;
  if (values_.cols.size() + values_.rows.size() >= std::max(kMinValueEntries, (nv() + nc()) / 4)) {
    restart_value_journal();
    return;
  }
  // Out of memory, the entry is lost: a new epoch makes every holder read
  // everything rather than miss the change.
  try {
    v.push_back(pos);
  } catch (const std::exception &) {
    restart_value_journal();
  }
}

void Store::restart_value_journal() {
  values_.cols.clear();
  values_.rows.clear();
  values_.epoch.bump();
}

void Store::mark_deleted(int kind, int n, const int *ind) {
  auto &mark = delmark_[kind];
  if (mark.size() < count(kind)) mark.resize(count(kind), 0);
  for (int k = 0; k < n; ++k)
    if (!mark[ind[k]]) {
      mark[ind[k]] = 1;
      ++ndel_[kind];
    }
  changed();
}

void Store::mark_all_deleted(int kind) {
  delmark_[kind].assign(count(kind), 1);
  ndel_[kind] = count(kind);
  changed();
}

void Store::delete_vars(const std::vector<int> &map) {
  const size_t n = survivors(map);
  for (size_t k = 0; k < map.size(); ++k)
    if (map[k] < 0) vnames_.drop(vname_[k]);
  restart_value_journal();  // the positions move
  compact(lb_, map);
  compact(ub_, map);
  compact(obj_, map);
  compact(vtype_, map);
  compact(vname_, map);
  vextra_.compact(map, n);
  for (auto &st : starts_)
    if (!st.empty()) compact(st, map);
  rebuild_pool(&map, nullptr);
  compact_qcons(&map, nullptr);
  remap_quad(qi_, qj_, qv_, map);
  for (size_t o = 1; o < objs_.size(); ++o) {
    auto &t = objs_[o].terms;
    size_t out = 0;
    for (auto &e : t)
      if (map[e.first] >= 0) t[out++] = {map[e.first], e.second};
    t.resize(out);
  }
  for (Sos &so : soss_) remap_list(so.ind, &so.wt, map);
  for (GenConstr &g : gens_) {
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
  if (!pwl_.empty()) {
    std::unordered_map<int, PwlObj> out;
    for (auto &kv : pwl_)
      if (map[kv.first] >= 0) out.emplace(map[kv.first], std::move(kv.second));
    pwl_.swap(out);
  }
  for (Scenario &sc : scens_) {
    remap_key_map(sc.lb, map);
    remap_key_map(sc.ub, map);
    remap_key_map(sc.obj, map);
  }
  vlookup_.reset();
}

void Store::delete_constrs(const std::vector<int> &map) {
  const size_t n = survivors(map);
  for (size_t k = 0; k < map.size() && k < cname_.size(); ++k)
    if (map[k] < 0) cnames_.drop(cname_[k]);
  restart_value_journal();  // the positions move
  rebuild_pool(nullptr, &map);
  compact(sense_, map);
  compact(rhs_, map);
  // Name ids reach only up to the last named row (constr_name): those are
  // moved to their new positions, then cut back behind the last named
  // survivor.
  size_t named = 0;
  for (size_t k = 0; k < cname_.size(); ++k)
    if (map[k] >= 0) cname_[named++] = cname_[k];
  cname_.resize(named);
  while (!cname_.empty() && cname_.back() == 0) cname_.pop_back();
  cextra_.compact(map, n);
  remap_key_map(range_lo_, map);
  for (Scenario &sc : scens_) remap_key_map(sc.rhs, map);
  for (PendingRange &pr : pend_range_)
    if (pr.row >= 0) pr.row = map[pr.row];
  clookup_.reset();
}

bool Store::pool_compaction_due() const {
  return pool_garbage_ > static_cast<int64_t>(pind_.size() / 2) + 1024;
}

bool Store::update_due() const {
  if (update_mode_ >= 0 || !pend_range_.empty() || has_pending_deletions() || pool_compaction_due()) return true;
  for (int k = 0; k < KCOUNT; ++k)
    if (committed_[k] != static_cast<int>(count(k))) return true;
  if (vnames_.compaction_due() || cnames_.compaction_due()) return true;
  return (vextra_.s.size() == 1 && vextra_.arena.compaction_due()) ||
         (cextra_.s.size() == 1 && cextra_.arena.compaction_due());
}

bool Store::update() {
  bool added_or_deleted = false;
  for (auto &start : starts_)
    if (!start.empty()) start.resize(nv(), kUndef);
  if (ndel_[KV]) {
    std::vector<int> map = position_map(delmark_[KV], nv(), &committed_[KV]);
    delete_vars(map);
    journal_edit({KV, -1, -1, std::move(map)});
    added_or_deleted = true;
  }
  if (ndel_[KC]) {
    std::vector<int> map = position_map(delmark_[KC], nc(), &committed_[KC]);
    delete_constrs(map);
    journal_edit({KC, -1, -1, std::move(map)});
    added_or_deleted = true;
  }
  if (ndel_[KS]) {
    compact(soss_, position_map(delmark_[KS], soss_.size(), &committed_[KS]));
    added_or_deleted = true;
  }
  if (ndel_[KQ] || ndel_[KG]) onames_.reset();
  if (ndel_[KQ]) {
    const std::vector<int> qmap = position_map(delmark_[KQ], qcons_.size(), &committed_[KQ]);
    compact_qcons(nullptr, &qmap);
    added_or_deleted = true;
  }
  if (ndel_[KG]) {
    compact(gens_, position_map(delmark_[KG], gens_.size(), &committed_[KG]));
    added_or_deleted = true;
  }
  for (PendingRange &pr : pend_range_) {
    int v = add_var(pr.lo, pr.hi, 0.0, 'C', pr.name.empty() ? std::string() : "Rg" + pr.name);
    if (pr.row >= 0) row_append_entry(pr.row, v, -1.0);
  }
  for (auto &start : starts_)
    if (!start.empty()) start.resize(nv(), kUndef);
  if (pool_compaction_due()) rebuild_pool(nullptr, nullptr);
  vnames_.maybe_compact({&vname_});
  cnames_.maybe_compact({&cname_});
  // Tags: the one string column of each kind, when there is one.
  if (vextra_.s.size() == 1) vextra_.arena.maybe_compact({&vextra_.s[0].v});
  if (cextra_.s.size() == 1) cextra_.arena.maybe_compact({&cextra_.s[0].v});
  for (int k = 0; k < KCOUNT; ++k) {
    if (committed_[k] != static_cast<int>(count(k))) added_or_deleted = true;
    committed_[k] = static_cast<int>(count(k));
    delmark_[k].clear();
    delmark_[k].shrink_to_fit();
    ndel_[k] = 0;
  }
  pend_range_.clear();
  update_mode_ = -1;
  if (added_or_deleted) {
    discard_solution();
    changed();
  }
  return added_or_deleted;
}

}  // namespace qlx
