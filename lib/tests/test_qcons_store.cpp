// Quadratic constraints in the store under a long mixed sequence of changes:
// constraints added one at a time and in blocks (terms unsorted, repeated,
// crossed, cancelling to zero, or none), variable and constraint deletions,
// side and name changes, updates and copies, against a plain reference kept
// beside the model. With the store's checks built in (RZ_STORE_CHECKS), the
// library also checks its invariants after every call.
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "check.h"
#include "divozovuz100.h"
#include "fixture.h"

namespace {

struct RefQ {
  std::map<int, double> lin;                        // merged, no zeros
  std::vector<std::tuple<int, int, double>> quad;  // (min, max) in order of first appearance
  char sense;
  double rhs;
  std::string name;
};

struct Input {
  std::vector<int> li, qr, qc;
  std::vector<double> lv, qv;
};

// What the store makes of a constraint's terms: linear terms summed by
// variable, pairs (i, j) and (j, i) summed as one in order of first
// appearance, zero sums dropped.
RefQ merged(const Input &in, char sense, double rhs, const char *name) {
  RefQ q{{}, {}, sense, rhs, name ? name : ""};
  for (size_t k = 0; k < in.li.size(); ++k) q.lin[in.li[k]] += in.lv[k];
  for (auto it = q.lin.begin(); it != q.lin.end();) it = it->second == 0.0 ? q.lin.erase(it) : std::next(it);
  for (size_t k = 0; k < in.qr.size(); ++k) {
    int a = std::min(in.qr[k], in.qc[k]), b = std::max(in.qr[k], in.qc[k]);
    bool found = false;
    for (auto &t : q.quad)
      if (std::get<0>(t) == a && std::get<1>(t) == b) std::get<2>(t) += in.qv[k], found = true;
    if (!found) q.quad.emplace_back(a, b, in.qv[k]);
  }
  std::vector<std::tuple<int, int, double>> kept;
  for (auto &t : q.quad)
    if (std::get<2>(t) != 0.0) kept.push_back(t);
  q.quad = kept;
  return q;
}

Input random_terms(std::mt19937 &rng, int nv) {
  Input in;
  const double vals[] = {1.0, -2.0, 0.5, 3.0, 0.0};
  int nl = static_cast<int>(rng() % 5), nq = static_cast<int>(rng() % 5);
  for (int k = 0; k < nl; ++k) in.li.push_back(static_cast<int>(rng() % nv)), in.lv.push_back(vals[rng() % 5]);
  for (int k = 0; k < nq; ++k) {
    in.qr.push_back(static_cast<int>(rng() % nv)), in.qc.push_back(static_cast<int>(rng() % nv));
    in.qv.push_back(vals[rng() % 5]);
  }
  if (nl >= 2 && rng() % 3 == 0) in.li[1] = in.li[0], in.lv[1] = -in.lv[0];  // cancels
  if (nq >= 2 && rng() % 3 == 0) in.qr[1] = in.qc[0], in.qc[1] = in.qr[0];    // crossed repeat
  return in;
}

// Whether the model's k-th quadratic constraint reads as `q`.
bool reads_as(QLXmodel *m, int k, const RefQ &q) {
  int nl = -1, nq = -1;
  if (QLXgetqconstr(m, k, &nl, nullptr, nullptr, &nq, nullptr, nullptr, nullptr)) return false;
  std::vector<int> li(nl + 1), qr(nq + 1), qc(nq + 1);
  std::vector<double> lv(nl + 1), qv(nq + 1);
  QLXgetqconstr(m, k, &nl, li.data(), lv.data(), &nq, qr.data(), qc.data(), qv.data());
  if (nl != static_cast<int>(q.lin.size()) || nq != static_cast<int>(q.quad.size())) return false;
  int e = 0;
  for (auto &t : q.lin)
    if (li[e] != t.first || lv[e++] != t.second) return false;
  for (int t = 0; t < nq; ++t)
    if (qr[t] != std::get<0>(q.quad[t]) || qc[t] != std::get<1>(q.quad[t]) || qv[t] != std::get<2>(q.quad[t]))
      return false;
  char sense = 0;
  char *name = nullptr;
  QLXgetcharattrelement(m, "QCSense", k, &sense);
  QLXgetstrattrelement(m, "QCName", k, &name);
  return sense == q.sense && dbl_elem(m, "QCRHS", k) == q.rhs &&
         (q.name.empty() || std::string(name ? name : "") == q.name);
}

bool model_reads_as(QLXmodel *m, const std::vector<RefQ> &ref) {
  if (int_attr(m, "NumQConstrs") != static_cast<int>(ref.size())) return false;
  for (size_t k = 0; k < ref.size(); ++k)
    if (!reads_as(m, static_cast<int>(k), ref[k])) return false;
  return true;
}

void mixed_sequence(unsigned seed) {
  std::mt19937 rng(seed);
  QLXenv *env = make_env();
  int nv = 8;
  QLXmodel *m = make_model_with_vars(env, nv);
  std::vector<RefQ> ref;        // as the model reads now, pending constraints included
  std::vector<char> qdel;       // marks at pre-update positions
  std::vector<int> vdel;        // variables marked for deletion
  const char senses[] = {'<', '>', '='};
  // Updates the model; the reference applies the marks and both must agree.
  auto update_and_compare = [&] {
    CHECK_EQ(QLXupdatemodel(m), 0);
    std::vector<int> vmap(nv);
    int next = 0;
    for (int j = 0; j < nv; ++j) vmap[j] = std::find(vdel.begin(), vdel.end(), j) != vdel.end() ? -1 : next++;
    std::vector<RefQ> kept;
    for (size_t k = 0; k < ref.size(); ++k) {
      if (k < qdel.size() && qdel[k]) continue;
      RefQ q = ref[k];
      std::map<int, double> lin;
      for (auto &t : q.lin)
        if (vmap[t.first] >= 0) lin[vmap[t.first]] = t.second;
      q.lin = lin;
      std::vector<std::tuple<int, int, double>> quad;
      for (auto &t : q.quad)
        if (vmap[std::get<0>(t)] >= 0 && vmap[std::get<1>(t)] >= 0)
          quad.emplace_back(vmap[std::get<0>(t)], vmap[std::get<1>(t)], std::get<2>(t));
      q.quad = quad;
      kept.push_back(q);
    }
    ref = kept, nv = next, qdel.clear(), vdel.clear();
    CHECK(model_reads_as(m, ref));
  };
  for (int step = 0; step < 300; ++step) {
    switch (rng() % 8) {
      case 0:
      case 1: {  // one constraint
        Input in = random_terms(rng, nv);
        char s = senses[rng() % 3];
        std::string name = rng() % 2 ? "q" + std::to_string(step) : "";
        CHECK_EQ(QLXaddqconstr(m, static_cast<int>(in.li.size()), in.li.data(), in.lv.data(),
                               static_cast<int>(in.qv.size()), in.qr.data(), in.qc.data(), in.qv.data(), s, step,
                               name.empty() ? nullptr : name.c_str()),
                 0);
        ref.push_back(merged(in, s, step, name.c_str()));
        CHECK(reads_as(m, static_cast<int>(ref.size()) - 1, ref.back()));  // pending, at its final position
        break;
      }
      case 2:
      case 3: {  // a block
        int n = 1 + static_cast<int>(rng() % 4);
        Input all;
        std::vector<int> lbeg, qbeg;
        std::vector<char> sense;
        std::vector<double> rhs;
        for (int r = 0; r < n; ++r) {
          Input in = random_terms(rng, nv);
          lbeg.push_back(static_cast<int>(all.li.size())), qbeg.push_back(static_cast<int>(all.qr.size()));
          all.li.insert(all.li.end(), in.li.begin(), in.li.end());
          all.lv.insert(all.lv.end(), in.lv.begin(), in.lv.end());
          all.qr.insert(all.qr.end(), in.qr.begin(), in.qr.end());
          all.qc.insert(all.qc.end(), in.qc.begin(), in.qc.end());
          all.qv.insert(all.qv.end(), in.qv.begin(), in.qv.end());
          sense.push_back(senses[rng() % 3]), rhs.push_back(-r);
          ref.push_back(merged(in, sense.back(), rhs.back(), nullptr));
        }
        CHECK_EQ(QLXaddqconstrs(m, n, static_cast<int>(all.li.size()), lbeg.data(), all.li.data(), all.lv.data(),
                                static_cast<int>(all.qr.size()), qbeg.data(), all.qr.data(), all.qc.data(),
                                all.qv.data(), sense.data(), rhs.data(), nullptr),
                 0);
        break;
      }
      case 4: {  // a side or a name of an existing constraint
        if (ref.empty()) break;
        int k = static_cast<int>(rng() % ref.size());
        CHECK_EQ(QLXsetdblattrelement(m, "QCRHS", k, 100.0 + step), 0);
        ref[k].rhs = 100.0 + step;
        if (rng() % 2) {
          std::string name = "r" + std::to_string(step);
          CHECK_EQ(QLXsetstrattrelement(m, "QCName", k, name.c_str()), 0);
          ref[k].name = name;
        }
        break;
      }
      case 5: {  // mark a committed constraint for deletion
        int committed = int_attr(m, "NumQConstrs");
        if (committed == 0) break;
        int k = static_cast<int>(rng() % committed);
        CHECK_EQ(QLXdelqconstrs(m, 1, &k), 0);
        qdel.resize(ref.size(), 0);
        qdel[k] = 1;
        break;
      }
      case 6: {  // mark a variable for deletion
        if (nv <= 2 || rng() % 2) break;
        int j = static_cast<int>(rng() % nv);
        CHECK_EQ(QLXdelvars(m, 1, &j), 0);
        vdel.push_back(j);
        break;
      }
      case 7: {  // update, then room for more variables
        update_and_compare();
        if (nv < 6) {
          QLXaddvars(m, 4, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
          CHECK_EQ(QLXupdatemodel(m), 0);
          nv += 4;
        }
        break;
      }
    }
  }
  update_and_compare();
  QLXmodel *copy = QLXcopymodel(m);
  CHECK(copy != nullptr && model_reads_as(copy, ref));
  QLXfreemodel(copy);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

}  // namespace

int main() {
  for (unsigned seed = 1; seed <= 20; ++seed) mixed_sequence(seed);
  return check_report("test_qcons_store");
}
