// The store's rules under a long mixed sequence of changes: variables with
// column entries, rows given in every form (sorted, unsorted, with repeats
// and zeros, cleaned by QLXclean2 first, one at a time or in blocks, named
// or not), coefficient changes, constraint renames, counted range
// rows (refused ones among them), renames, deletions and updates, with a
// plain model kept beside it as the reference. Built as a debug library (no NDEBUG, no optimisation) the
// library also checks its invariants after every one of these calls and
// stops at the first broken one; any build compares what it reads back.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "check.h"
#include "divozovuz100.h"
#include "fixture.h"

namespace {

// Deterministic pseudo-random numbers (a fixed sequence on every platform).
struct Rng {
  uint64_t s = 0x9e3779b97f4a7c15ull;
  uint32_t next() {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    return static_cast<uint32_t>(s >> 11);
  }
  int below(int n) { return n > 0 ? static_cast<int>(next() % static_cast<uint32_t>(n)) : 0; }
};

// The reference: what the model should read after the next update.
struct RefRow {
  std::map<int, double> terms;  // by variable, no zeros
  char sense;
  double rhs;
  std::string name;
};
// A counted range row's variable, appended at the update (row -1: none).
struct RefRange {
  int row;
  double lo;
  std::string name;
};
struct Ref {
  std::vector<double> lb;
  std::vector<std::string> vname;
  std::vector<RefRow> rows;
  std::vector<char> vdel, rdel;  // marks at pre-update positions
  std::vector<RefRange> ranges;
};

// Terms summed in their order from 0.0, zero sums dropped: what a row holds.
std::map<int, double> merged(const std::vector<int> &ind, const std::vector<double> &val) {
  std::map<int, double> sum;
  std::map<int, bool> seen;
  for (size_t k = 0; k < ind.size(); ++k) {
    if (!seen[ind[k]]) sum[ind[k]] = 0.0, seen[ind[k]] = true;
    sum[ind[k]] += val[k];
  }
  for (auto it = sum.begin(); it != sum.end();) it = it->second == 0.0 ? sum.erase(it) : std::next(it);
  return sum;
}

// What the update does: deletions, then one variable per counted range row.
void update(Ref &r) {
  std::vector<int> map(r.lb.size(), -1), rmap(r.rows.size(), -1);
  int next = 0;
  for (size_t j = 0; j < r.lb.size(); ++j)
    if (!r.vdel[j]) map[j] = next++;
  Ref out;
  for (size_t j = 0; j < r.lb.size(); ++j)
    if (map[j] >= 0) out.lb.push_back(r.lb[j]), out.vname.push_back(r.vname[j]);
  for (size_t i = 0; i < r.rows.size(); ++i) {
    if (r.rdel[i]) continue;
    RefRow row = r.rows[i];
    row.terms.clear();
    for (auto &t : r.rows[i].terms)
      if (map[t.first] >= 0) row.terms[map[t.first]] = t.second;
    rmap[i] = static_cast<int>(out.rows.size());
    out.rows.push_back(row);
  }
  for (const RefRange &g : r.ranges) {
    int j = static_cast<int>(out.lb.size());
    out.lb.push_back(g.lo);
    out.vname.push_back(g.name.empty() ? "" : "Rg" + g.name);
    if (g.row >= 0 && rmap[g.row] >= 0) out.rows[rmap[g.row]].terms[j] = -1.0;
  }
  out.vdel.assign(out.lb.size(), 0);
  out.rdel.assign(out.rows.size(), 0);
  r = out;
}

// Everything the store gives back equals the reference: counts, bounds,
// names and their lookup, rows in variable order, and the columns.
void compare(QLXmodel *m, const Ref &r) {
  const int nv = static_cast<int>(r.lb.size()), nc = static_cast<int>(r.rows.size());
  CHECK_EQ(int_attr(m, "NumVars"), nv);
  CHECK_EQ(int_attr(m, "NumConstrs"), nc);
  size_t nnz = 0;
  for (int j = 0; j < nv; ++j) {
    CHECK_EQ(dbl_elem(m, "LB", j), r.lb[j]);
    char *name = nullptr;
    QLXgetstrattrelement(m, "VarName", j, &name);
    // Without a name a variable reads as "C<j>" (no own name here has that form).
    CHECK(name && (r.vname[j].empty() ? "C" + std::to_string(j) : r.vname[j]) == name);
    if (r.vname[j].empty()) continue;
    int at = -2;
    QLXgetvarbyname(m, r.vname[j].c_str(), &at);
    CHECK_EQ(at, j);  // every name is unique here
  }
  for (int i = 0; i < nc; ++i) {
    const RefRow &want = r.rows[i];
    int n = -1;
    QLXgetconstrs(m, &n, nullptr, nullptr, nullptr, i, 1);
    CHECK_EQ(n, static_cast<int>(want.terms.size()));
    std::vector<int> beg(1), ind(want.terms.size() + 1);
    std::vector<double> val(want.terms.size() + 1);
    QLXgetconstrs(m, &n, beg.data(), ind.data(), val.data(), i, 1);
    int k = 0;
    for (auto &t : want.terms) {
      CHECK_EQ(ind[k], t.first);
      CHECK_EQ(val[k], t.second);
      ++k;
    }
    char sense = 0;
    QLXgetcharattrelement(m, "Sense", i, &sense);
    CHECK_EQ(sense, want.sense);
    CHECK_EQ(dbl_elem(m, "RHS", i), want.rhs);
    // Without a name a row reads as "R<i>" (no own name here has that form).
    const std::string shown = want.name.empty() ? "R" + std::to_string(i) : want.name;
    char *name = nullptr;
    QLXgetstrattrelement(m, "ConstrName", i, &name);
    CHECK(name && shown == name);
    int at = -2;
    QLXgetconstrbyname(m, shown.c_str(), &at);
    CHECK_EQ(at, i);
    nnz += want.terms.size();
  }
  // The column view is the rows transposed, rows increasing in each column.
  size_t cnz = 0;
  std::vector<size_t> vbeg(nv + 1);
  std::vector<int> vind(nnz + 1);
  std::vector<double> vval(nnz + 1);
  CHECK_EQ(QLXXgetvars(m, &cnz, vbeg.data(), vind.data(), vval.data(), 0, nv), 0);
  CHECK_EQ(cnz, nnz);
  vbeg[nv] = cnz;
  for (int j = 0; j < nv && cnz == nnz; ++j)
    for (size_t k = vbeg[j]; k < vbeg[j + 1]; ++k) {
      auto it = r.rows[vind[k]].terms.find(j);
      CHECK(it != r.rows[vind[k]].terms.end() && it->second == vval[k]);
      CHECK(k == vbeg[j] || vind[k] > vind[k - 1]);
    }
}

// Terms for a new row over nv variables: sometimes repeated indices, zero
// values, sums that cancel, or no terms at all.
void random_terms(Rng &g, int nv, std::vector<int> &ind, std::vector<double> &val) {
  ind.clear(), val.clear();
  int n = g.below(nv > 40 ? 45 : 8);  // long rows take the sort with a buffer
  for (int k = 0; k < n; ++k) {
    ind.push_back(g.below(nv));
    val.push_back(g.below(5) == 0 ? 0.0 : (g.below(9) - 4) * 0.5);
  }
  if (n > 1 && g.below(3) == 0) {  // a repeat that cancels its first value
    ind.push_back(ind[0]);
    val.push_back(-val[0]);
  }
  if (g.below(2) == 0) std::sort(ind.begin(), ind.end());
}

void mixed_sequence() {
  QLXenv *env = make_env();
  QLXmodel *m = make_model(env);
  Rng g;
  Ref r;
  int serial = 0;
  auto vname = [&] { return "x" + std::to_string(serial++); };
  auto rname = [&] { return "c" + std::to_string(serial++); };
  std::vector<int> ind;
  std::vector<double> val;
  for (int round = 0; round < 12; ++round) {
    for (int step = 0; step < 60; ++step) {
      const int nv = static_cast<int>(r.lb.size()), nc = static_cast<int>(r.rows.size());
      switch (g.below(nv < 3 ? 1 : 10)) {
        case 0: {  // variables, with entries in existing rows
          int n = 1 + g.below(3);
          std::vector<std::string> names;
          std::vector<const char *> np;
          std::vector<double> lb;
          std::vector<int> beg, cind;
          std::vector<double> cval;
          for (int k = 0; k < n; ++k) {
            names.push_back(vname());
            lb.push_back(-g.below(4));
            beg.push_back(static_cast<int>(cind.size()));
            if (nc > 0)
              for (int e = g.below(3); e > 0; --e) cind.push_back(g.below(nc)), cval.push_back(1.0 + e);
          }
          for (auto &s : names) np.push_back(s.c_str());
          CHECK_EQ(QLXaddvars(m, n, static_cast<int>(cind.size()), beg.data(), cind.data(), cval.data(),
                              nullptr, lb.data(), nullptr, nullptr, const_cast<char **>(np.data())),
                   0);
          for (int k = 0; k < n; ++k) {
            int b = beg[k], e = k + 1 < n ? beg[k + 1] : static_cast<int>(cind.size());
            std::vector<int> rows(cind.begin() + b, cind.begin() + e);
            std::vector<double> vals(cval.begin() + b, cval.begin() + e);
            for (auto &t : merged(rows, vals)) r.rows[t.first].terms[nv + k] = t.second;
            r.lb.push_back(lb[k]), r.vname.push_back(names[k]), r.vdel.push_back(0);
          }
          break;
        }
        case 1: case 2: {  // a row, cleaned first or as it comes
          random_terms(g, nv, ind, val);
          RefRow row{merged(ind, val), "<>="[g.below(3)], static_cast<double>(g.below(7)), rname()};
          int n = static_cast<int>(ind.size());
          if (g.below(2) == 0) CHECK_EQ(QLXclean2(&n, ind.data(), val.data()), 0);
          CHECK_EQ(QLXaddconstr(m, n, ind.data(), val.data(), row.sense, row.rhs, row.name.c_str()), 0);
          r.rows.push_back(row), r.rdel.push_back(0);
          break;
        }
        case 3: {  // coefficient changes, zeros among them
          if (nc == 0) break;
          int i = g.below(nc), j = g.below(nv);
          double v = g.below(3) == 0 ? 0.0 : 1.0 + g.below(4);
          CHECK_EQ(QLXchgcoeffs(m, 1, &i, &j, &v), 0);
          if (v == 0.0) r.rows[i].terms.erase(j);
          else r.rows[i].terms[j] = v;
          break;
        }
        case 4: {  // deletions at pre-update positions
          int j = g.below(nv);
          CHECK_EQ(QLXdelvars(m, 1, &j), 0);
          r.vdel[j] = 1;
          if (nc > 0 && g.below(2) == 0) {
            int i = g.below(nc);
            CHECK_EQ(QLXdelconstrs(m, 1, &i), 0);
            r.rdel[i] = 1;
          }
          break;
        }
        case 5: {  // renames: the lookup follows
          int j = g.below(nv);
          std::string nm = vname();
          CHECK_EQ(QLXsetstrattrelement(m, "VarName", j, nm.c_str()), 0);
          r.vname[j] = nm;
          break;
        }
        case 6: {  // a row that grows column by column (moves in the pool)
          if (nc == 0) break;
          int i = g.below(nc);
          for (int j = 0; j < nv; j += 1 + g.below(3)) {
            double v = 0.5 * (1 + g.below(4));
            CHECK_EQ(QLXchgcoeffs(m, 1, &i, &j, &v), 0);
            r.rows[i].terms[j] = v;
          }
          break;
        }
        case 7: {  // a counted range row, or a refused one (its variable stays)
          random_terms(g, nv, ind, val);
          double lo = -g.below(3), hi = lo + g.below(3);
          std::string name = rname();
          bool refuse = g.below(4) == 0;
          if (refuse) ind.push_back(nv + 5), val.push_back(1.0);
          int n = static_cast<int>(ind.size());
          int rc = QLXaddrangeconstr(m, n, ind.data(), val.data(), lo, hi, name.c_str());
          if (refuse) {
            CHECK_EQ(rc, QLX_ERROR_INDEX_OUT_OF_RANGE);
            r.ranges.push_back({-1, lo, ""});
          } else {
            CHECK_EQ(rc, 0);
            r.ranges.push_back({nc, lo, name});
            r.rows.push_back({merged(ind, val), '=', 0.0, name}), r.rdel.push_back(0);
          }
          break;
        }
        case 8: {  // a block of rows in one call: mostly sorted without repeats, some named
          const int n = 1 + g.below(5);
          const bool named = g.below(2) == 0;
          std::vector<int> beg, bind;
          std::vector<double> bval, rhs;
          std::vector<char> senses;
          std::vector<std::string> names;
          for (int k = 0; k < n; ++k) {
            random_terms(g, nv, ind, val);
            RefRow row{merged(ind, val), "<>="[g.below(3)], static_cast<double>(g.below(7)),
                       named && g.below(3) != 0 ? rname() : ""};
            if (g.below(3) != 0) {
              ind.clear(), val.clear();
              for (auto &t : row.terms) ind.push_back(t.first), val.push_back(t.second);
            }
            beg.push_back(static_cast<int>(bind.size()));
            bind.insert(bind.end(), ind.begin(), ind.end());
            bval.insert(bval.end(), val.begin(), val.end());
            senses.push_back(row.sense), rhs.push_back(row.rhs), names.push_back(row.name);
            r.rows.push_back(row), r.rdel.push_back(0);
          }
          std::vector<const char *> np;
          for (auto &s : names) np.push_back(s.c_str());
          CHECK_EQ(QLXaddconstrs(m, n, static_cast<int>(bind.size()), beg.data(), bind.data(), bval.data(),
                                 senses.data(), rhs.data(), named ? np.data() : nullptr),
                   0);
          break;
        }
        case 9: {  // a row renamed, unnamed ones of blocks among them
          if (nc == 0) break;
          int i = g.below(nc);
          std::string nm = rname();
          CHECK_EQ(QLXsetstrattrelement(m, "ConstrName", i, nm.c_str()), 0);
          r.rows[i].name = nm;
          break;
        }
      }
    }
    CHECK_EQ(QLXupdatemodel(m), 0);
    update(r);
    compare(m, r);
  }
  QLXfreemodel(m);
  QLXfreeenv(env);
}

}  // namespace

int main() {
  mixed_sequence();
  return check_report("test_store_rules");
}
