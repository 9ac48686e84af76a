// Storage primitives of the model store: name arenas, optional columns and
// the row pool.
#include "store/store.h"

#include <algorithm>
#include <cstring>

namespace qlx {

uint64_t NameArena::put(std::string_view s) {
  if (s.empty()) return 0;
  uint64_t id = bytes.size();
  bytes.insert(bytes.end(), s.begin(), s.end());
  bytes.push_back('\0');
  return id;
}

void NameArena::drop(uint64_t id) {
  if (id) garbage += std::strlen(get(id)) + 1;
}

void NameArena::maybe_compact(std::initializer_list<std::vector<uint64_t> *> lists) {
  if (garbage < (1u << 16) || garbage * 2 < bytes.size()) return;
  std::vector<char> out(1, '\0');
  out.reserve(bytes.size() - garbage);
  for (std::vector<uint64_t> *ids : lists)
    for (uint64_t &id : *ids) {
      if (!id) continue;
      const char *s = get(id);
      size_t n = std::strlen(s);
      uint64_t nid = out.size();
      out.insert(out.end(), s, s + n + 1);
      id = nid;
    }
  bytes.swap(out);
  garbage = 0;
}

// ---- optional columns ------------------------------------------------------

double ExtraCols::get_d(int attr, int pos, double def) const {
  for (const D &c : d)
    if (c.attr == attr) return c.v[pos];
  return def;
}

int ExtraCols::get_i(int attr, int pos, int def) const {
  for (const I &c : i)
    if (c.attr == attr) return c.v[pos];
  return def;
}

bool ExtraCols::has_i(int attr) const {
  for (const I &c : i)
    if (c.attr == attr) return true;
  return false;
}

const char *ExtraCols::get_s(int attr, int pos) const {
  for (const S &c : s)
    if (c.attr == attr) return arena.get(c.v[pos]);
  return "";
}

void ExtraCols::set_d(int attr, int pos, double value, double def, size_t n) {
  for (D &c : d)
    if (c.attr == attr) {
      c.v[pos] = value;
      return;
    }
  d.push_back(D{attr, def, std::vector<double>(n, def)});
  d.back().v[pos] = value;
}

void ExtraCols::set_i(int attr, int pos, int value, int def, size_t n) {
  for (I &c : i)
    if (c.attr == attr) {
      c.v[pos] = value;
      return;
    }
  i.push_back(I{attr, def, std::vector<int>(n, def)});
  i.back().v[pos] = value;
}

void ExtraCols::set_s(int attr, int pos, std::string_view value, size_t n) {
  for (S &c : s)
    if (c.attr == attr) {
      arena.drop(c.v[pos]);
      c.v[pos] = arena.put(value);
      return;
    }
  s.push_back(S{attr, std::vector<uint64_t>(n, 0)});
  s.back().v[pos] = arena.put(value);
}

void ExtraCols::grow(size_t n) {
  for (D &c : d) c.v.resize(n, c.def);
  for (I &c : i) c.v.resize(n, c.def);
  for (S &c : s) c.v.resize(n, 0);
}

namespace {
template <class T>
void compact_vec(std::vector<T> &v, const std::vector<int> &newpos, size_t n) {
  for (size_t k = 0; k < newpos.size() && k < v.size(); ++k)
    if (newpos[k] >= 0) v[newpos[k]] = v[k];
  v.resize(n);
}
}  // namespace

void ExtraCols::compact(const std::vector<int> &newpos, size_t n) {
  for (D &c : d) compact_vec(c.v, newpos, n);
  for (I &c : i) compact_vec(c.v, newpos, n);
  for (S &c : s) {
    for (size_t k = 0; k < newpos.size() && k < c.v.size(); ++k)
      if (newpos[k] < 0) arena.drop(c.v[k]);
    compact_vec(c.v, newpos, n);
  }
}

// ---- rows ------------------------------------------------------------------

size_t Store::count(int kind) const {
  switch (kind) {
    case KV: return nv();
    case KC: return nc();
    case KS: return soss.size();
    case KQ: return qcons.size();
    case KG: return gens.size();
  }
  return 0;
}

void merge_sorted(std::vector<std::pair<int, double>> &t) {
  bool sorted = true;
  for (size_t k = 1; k < t.size(); ++k)
    if (t[k].first <= t[k - 1].first) {
      sorted = false;
      break;
    }
  if (!sorted && t.size() <= 32) {
    // Short lists (most rows): a stable insertion sort, which needs no
    // buffer, unlike the library's stable sort.
    for (size_t k = 1; k < t.size(); ++k) {
      std::pair<int, double> x = t[k];
      size_t j = k;
      for (; j > 0 && x.first < t[j - 1].first; --j) t[j] = t[j - 1];
      t[j] = x;
    }
  } else if (!sorted) {
    std::stable_sort(t.begin(), t.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
  }
  size_t out = 0;
  for (size_t k = 0; k < t.size();) {
    int idx = t[k].first;
    double sum = 0.0;
    for (; k < t.size() && t[k].first == idx; ++k) sum += t[k].second;
    if (sum != 0.0) t[out++] = {idx, sum};
  }
  t.resize(out);
}

int64_t Store::append_row(const std::pair<int, double> *terms, int n) {
  int64_t b = static_cast<int64_t>(pind.size());
  for (int k = 0; k < n; ++k) {
    pind.push_back(terms[k].first);
    pval.push_back(terms[k].second);
  }
  rbeg.push_back(b);
  rlen.push_back(n);
  rcap.push_back(n);
  return b;
}

namespace {
// Moves row `r` to the end of the pool with room for `need` entries.
void relocate(Store &s, int r, int32_t need) {
  int32_t cap = std::max<int32_t>(4, std::max(need, s.rcap[r] * 2));
  int64_t nb = static_cast<int64_t>(s.pind.size());
  s.pind.resize(nb + cap);
  s.pval.resize(nb + cap);
  std::copy_n(s.pind.begin() + s.rbeg[r], s.rlen[r], s.pind.begin() + nb);
  std::copy_n(s.pval.begin() + s.rbeg[r], s.rlen[r], s.pval.begin() + nb);
  s.pool_garbage += s.rcap[r];
  s.rbeg[r] = nb;
  s.rcap[r] = cap;
}
}  // namespace

void Store::row_append_entry(int r, int var, double v) {
  if (rlen[r] == rcap[r]) relocate(*this, r, rlen[r] + 1);
  int64_t at = rbeg[r] + rlen[r];
  pind[at] = var;
  pval[at] = v;
  ++rlen[r];
}

double Store::row_get(int r, int var) const {
  const int *b = pind.data() + rbeg[r];
  const int *e = b + rlen[r];
  const int *p = std::lower_bound(b, e, var);
  return (p != e && *p == var) ? pval[rbeg[r] + (p - b)] : 0.0;
}

void Store::row_set(int r, int var, double v) {
  int *b = pind.data() + rbeg[r];
  int *e = b + rlen[r];
  int *p = std::lower_bound(b, e, var);
  int64_t k = p - b;
  if (p != e && *p == var) {
    if (v != 0.0) {
      pval[rbeg[r] + k] = v;
    } else {
      std::copy(pind.begin() + rbeg[r] + k + 1, pind.begin() + rbeg[r] + rlen[r],
                pind.begin() + rbeg[r] + k);
      std::copy(pval.begin() + rbeg[r] + k + 1, pval.begin() + rbeg[r] + rlen[r],
                pval.begin() + rbeg[r] + k);
      --rlen[r];
    }
    return;
  }
  if (v == 0.0) return;
  if (rlen[r] == rcap[r]) relocate(*this, r, rlen[r] + 1);
  int64_t base = rbeg[r];
  std::copy_backward(pind.begin() + base + k, pind.begin() + base + rlen[r],
                     pind.begin() + base + rlen[r] + 1);
  std::copy_backward(pval.begin() + base + k, pval.begin() + base + rlen[r],
                     pval.begin() + base + rlen[r] + 1);
  pind[base + k] = var;
  pval[base + k] = v;
  ++rlen[r];
}

void Store::rebuild_pool(const std::vector<int> *vmap, const std::vector<int> *cmap) {
  size_t nrows = nc();
  int64_t live = 0;
  for (size_t r = 0; r < nrows; ++r)
    if (!cmap || (*cmap)[r] >= 0) live += rlen[r];
  std::vector<int> ni;
  std::vector<double> nvl;
  ni.reserve(live);
  nvl.reserve(live);
  size_t out = 0;
  for (size_t r = 0; r < nrows; ++r) {
    if (cmap && (*cmap)[r] < 0) continue;
    int64_t b = static_cast<int64_t>(ni.size());
    for (int64_t k = rbeg[r]; k < rbeg[r] + rlen[r]; ++k) {
      int v = pind[k];
      if (vmap) {
        v = (*vmap)[v];
        if (v < 0) continue;
      }
      ni.push_back(v);
      nvl.push_back(pval[k]);
    }
    int32_t len = static_cast<int32_t>(ni.size() - b);
    rbeg[out] = b;
    rlen[out] = len;
    rcap[out] = len;
    ++out;
  }
  rbeg.resize(out);
  rlen.resize(out);
  rcap.resize(out);
  pind.swap(ni);
  pval.swap(nvl);
  pool_garbage = 0;
}

// ---- models ----------------------------------------------------------------

Model *make_model(const Env &src, QLXenv *creator) {
  auto *m = new Model();
  auto e = std::make_unique<Env>();
  e->kind = EnvKind::ModelOwn;
  e->started = true;
  e->copy_settings(src);
  e->owner = m;
  m->envh = adopt_env(std::move(e));
  m->creator = creator;
  adopt_model(m);
  return m;
}

Model::~Model() {
  for (QLXenv *h : concurrent)
    if (h) bury_env(h);
  for (QLXenv *h : multiobj)
    if (h) bury_env(h);
  if (envh) bury_env(envh);
}

}  // namespace qlx
