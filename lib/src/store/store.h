// The model store: every element of a model, kept as committed elements
// (those of the last update) followed by the elements added since, in the
// same arrays. Positions of pending elements are therefore final at once;
// counts of the last update are kept apart (`committed`). Deletions are only
// recorded (marks at pre-update positions) and applied by update() in one
// compaction pass. Data changes (bounds, coefficients, names, objectives)
// take effect immediately, also on pending elements.
//
// Linear constraints live in one pool of (variable, value) entries: each row
// owns a segment [beg, beg+cap) of which the first len entries are used,
// sorted by variable position. A row that outgrows its segment moves to the
// end of the pool with doubled room; the holes are reclaimed by update().
#pragma once

#include <cstdint>
#include <mutex>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/attrs.h"
#include "core/core.h"
#include "core/numbers.h"

namespace qlx {

constexpr int kMaxNameLen = 255;
constexpr int kMaxTagLen = 10240;
constexpr int kUnsetBasis = -99;  // VBasis/CBasis not given

// Names of one element kind, NUL-terminated back to back; id 0 is "".
struct NameArena {
  std::vector<char> bytes = std::vector<char>(1, '\0');
  uint64_t garbage = 0;
  uint64_t put(std::string_view s);
  const char *get(uint64_t id) const { return bytes.data() + id; }
  void drop(uint64_t id);
  // Rewrites the arena without its dropped names when they take more room
  // than the live ones; `lists` are every id vector that points into it.
  void maybe_compact(std::initializer_list<std::vector<uint64_t> *> lists);
};

// Optional per-element columns of one element kind, allocated on first
// write (most models never set hints, priorities or tags).
struct ExtraCols {
  struct D { int attr; double def; std::vector<double> v; };
  struct I { int attr; int def; std::vector<int> v; };
  struct S { int attr; std::vector<uint64_t> v; };
  std::vector<D> d;
  std::vector<I> i;
  std::vector<S> s;
  NameArena arena;

  double get_d(int attr, int pos, double def) const;
  int get_i(int attr, int pos, int def) const;
  const char *get_s(int attr, int pos) const;
  void set_d(int attr, int pos, double value, double def, size_t n);
  void set_i(int attr, int pos, int value, int def, size_t n);
  void set_s(int attr, int pos, std::string_view value, size_t n);
  bool has_i(int attr) const;
  void grow(size_t n);                             // new elements take defaults
  void compact(const std::vector<int> &newpos, size_t n);  // newpos[old] or -1
};

struct QConstr {
  std::vector<int> lind;
  std::vector<double> lval;
  std::vector<int> qrow, qcol;  // qrow <= qcol
  std::vector<double> qval;
  char sense = '<';
  double rhs = 0.0;
  std::string name, tag;
  int iisforce = -1;
};

struct Sos {
  int type = 1;
  std::vector<int> ind;
  std::vector<double> wt;
  int iisforce = -1;
};

// One general constraint of any of the eighteen kinds. Field use by kind:
//  MAX/MIN: r resultant, vars operands, c constant; ABS: r, a argument;
//  AND/OR: r, vars; NORM: r, vars, c which; INDICATOR: r binary variable,
//  binval, vars/v1 the row, sense, c rhs; PWL: r x, a y, v1/v2 points;
//  POLY: r x, a y, v1 coefficients; function kinds: r x, a y, c the base or
//  exponent. A constraint whose single-variable role lost its variable to a
//  deletion is `broken` and keeps its position until deleted itself.
struct GenConstr {
  int type = 0;
  std::string name;
  int r = -1, a = -1;
  int binval = 0;
  std::vector<int> vars;
  std::vector<double> v1, v2;
  double c = 0.0;
  char sense = '<';
  int fp_pieces = 0;
  double fp_error = -1.0, fp_length = -1.0, fp_ratio = -2.0;
  int iisforce = -1;
  bool broken = false;
};

// The kinds from QLX_GENCONSTR_PWL on carry the function-piece attributes
// (FuncPieces, FuncPieceError, ...); the others read their defaults.
inline bool has_func_pieces(int type) { return type >= QLX_GENCONSTR_PWL; }

struct ObjMeta {
  int prio = 0;
  double weight = 1.0, abstol = 1e-6, reltol = 0.0;
  std::string name;
  double con = 0.0;                           // objectives 1, 2, ...
  std::vector<std::pair<int, double>> terms;  // objectives 1, 2, ...; sorted by variable
};

struct Scenario {
  std::string name;
  std::unordered_map<int, double> lb, ub, obj, rhs;
};

struct PwlObj {
  std::vector<double> x, y;
};

// A range constraint counted under UpdateMode 1: update() appends its range
// variable. `row` is -1 once the row itself was deleted.
struct PendingRange {
  int row;
  double lo, hi;
  std::string name;
};

enum Kind { KV = 0, KC = 1, KS = 2, KQ = 3, KG = 4, KCOUNT = 5 };

struct Store {
  // variables
  std::vector<double> lb, ub, obj;
  std::vector<char> vtype;
  std::vector<uint64_t> vname;
  NameArena vnames;
  ExtraCols vextra;
  // linear constraints
  std::vector<int64_t> rbeg;
  std::vector<int32_t> rlen, rcap;
  std::vector<int> pind;
  std::vector<double> pval;
  int64_t pool_garbage = 0;
  std::vector<char> sense;
  std::vector<double> rhs;
  std::vector<uint64_t> cname;
  NameArena cnames;
  ExtraCols cextra;
  std::unordered_map<int, double> range_lo;  // uncounted range rows: the lower side
  // other constraints
  std::vector<QConstr> qcons;
  std::vector<Sos> soss;
  std::vector<GenConstr> gens;
  // objectives
  int modelsense = 1;
  double objcon = 0.0;
  std::vector<int> qi, qj;
  std::vector<double> qv;
  std::vector<ObjMeta> objs = std::vector<ObjMeta>(1);
  std::unordered_map<int, PwlObj> pwl;
  // MIP starts and scenarios
  std::vector<std::vector<double>> starts;
  std::vector<Scenario> scens;
  std::string modelname;
  // update bookkeeping
  int committed[KCOUNT] = {0, 0, 0, 0, 0};
  std::vector<uint8_t> delmark[KCOUNT];
  size_t ndel[KCOUNT] = {0, 0, 0, 0, 0};
  std::vector<PendingRange> pend_range;
  int update_mode = -1;  // the period's UpdateMode snapshot, -1 before the first add
  // results of the last run
  int status = 1;
  int solcount = 0;

  size_t nv() const { return lb.size(); }
  size_t nc() const { return sense.size(); }
  size_t count(int kind) const;

  // Row helpers.
  void row_append_entry(int row, int var, double v);  // var larger than all in the row
  void row_set(int row, int var, double v);            // insert, replace or erase (v == 0)
  double row_get(int row, int var) const;
  int64_t append_row(const std::pair<int, double> *terms, int n);
  void rebuild_pool(const std::vector<int> *vmap, const std::vector<int> *cmap);
};

// Merges (index, value) pairs by index, summing values and dropping zeros;
// the result is sorted by index.
void merge_sorted(std::vector<std::pair<int, double>> &terms);

// The store's rows column-wise: beg (nv + 1 offsets), the row of each entry
// and its value, rows increasing within each column. Start and Index are the
// integer types the caller needs (the model's cache, or the solver's).
template <class Start, class Index>
void column_wise(const Store &st, std::vector<Start> &beg, std::vector<Index> &row,
                 std::vector<double> &val) {
  size_t nv = st.nv(), nc = st.nc();
  beg.assign(nv + 1, 0);
  for (size_t c = 0; c < nc; ++c)
    for (int64_t k = st.rbeg[c]; k < st.rbeg[c] + st.rlen[c]; ++k) ++beg[st.pind[k] + 1];
  for (size_t v = 0; v < nv; ++v) beg[v + 1] += beg[v];
  row.resize(static_cast<size_t>(beg[nv]));
  val.resize(static_cast<size_t>(beg[nv]));
  std::vector<Start> next(beg.begin(), beg.end() - 1);
  // Rows in increasing order give each column increasing row positions.
  for (size_t c = 0; c < nc; ++c)
    for (int64_t k = st.rbeg[c]; k < st.rbeg[c] + st.rlen[c]; ++k) {
      Start at = next[st.pind[k]]++;
      row[static_cast<size_t>(at)] = static_cast<Index>(c);
      val[static_cast<size_t>(at)] = st.pval[k];
    }
}

}  // namespace qlx

// The model: its store, its own environment, log registration, error text.
namespace qlx {

struct SolveState;    // solve/solve.h
struct DerivedState;  // derived/derived.h

struct Model {
  QLXmodel *handle = nullptr;
  QLXenv *envh = nullptr;        // own environment, owned
  QLXenv *creator = nullptr;     // environment the model was created from (may be freed)
  LogTarget log;
  std::string err;
  Store s;
  std::vector<QLXenv *> concurrent, multiobj;  // owned, made on request
  std::string text;                            // last string handed out by value
  std::shared_ptr<SolveState> solve;           // solve/: results, callback, termination
  std::shared_ptr<DerivedState> derived;       // derived/: IIS and tuning results

  int append_start = -1;  // the start that StartNumber -1 writes into this period

  // Caches, rebuilt on demand and dropped by every change. Reads may come
  // from a callback while a run reads the store on another thread, so the
  // rebuilds are serialised; changes are refused during runs.
  std::mutex cache_mutex;
  bool stats_ok = false;
  struct Stats {
    int64_t nnz = 0;
    int qcnz = 0, nint = 0, nbin = 0, npwl = 0, ismip = 0, isqp = 0, isqcp = 0;
    double maxcoeff = 0, mincoeff = 0, maxbound = 0, minbound = 0, maxobj = 0, minobj = 0,
           maxrhs = 0, minrhs = 0, maxqcrhs = 0, minqcrhs = 0, maxqc = 0, minqc = 0,
           maxqcl = 0, minqcl = 0, maxq = 0, minq = 0;
    uint32_t fingerprint = 0;
  } stats;
  bool csc_ok = false;
  std::vector<int64_t> cbeg;
  std::vector<int> crow;
  std::vector<double> cval;
  bool vname_ok = false, cname_ok = false;
  std::unordered_map<std::string, int> vname_map, cname_map;

  Model() = default;
  Model(const Model &) = delete;
  Model &operator=(const Model &) = delete;
  ~Model();

  Env *env() const { return envh->impl; }
  int fail(int code, std::string t) {
    err = error_text(std::move(t));
    return code;
  }
  // For fixed texts: usable outside the exception guard, never throws.
  int fail(int code, const char *t) noexcept {
    try {
      err = t;
    } catch (...) {
      err.clear();
    }
    return code;
  }
  // Every change of model data calls touch(); names also touch_names().
  void touch() { csc_ok = false; stats_ok = false; }
  void touch_matrix() { touch(); }
  void touch_names() { vname_ok = cname_ok = false; }
  int param_int(int id) const { return env()->params.ival(id); }

  // update.cpp
  int update();
  // stats.cpp
  const Stats &get_stats();
  void build_csc();
};

// Creates a model with a fresh own environment copied from `src`.
Model *make_model(const Env &src, QLXenv *creator);

}  // namespace qlx
