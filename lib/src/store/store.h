// The model store: every element of a model, kept as committed elements
// (those of the last update) followed by the elements added since, in the
// same arrays. Positions of pending elements are therefore final at once;
// counts of the last update are kept apart (committed()). Deletions are only
// recorded (marks at pre-update positions) and applied by update() in one
// compaction pass. Data changes (bounds, coefficients, names, objectives)
// take effect immediately, also on pending elements.
//
// The store keeps its own rules: its data is private, every change goes
// through one of its methods, and check_invariants() (debug builds) states
// what holds between any two calls. Callers check their arguments first
// (store/validate.h): the methods take positions, senses and values that are
// already known to be valid, and a method either completes or, when memory
// runs out, throws before the store is left inconsistent. STORE.md describes
// the methods and the rules.
//
// Linear constraints live in one pool of (variable, value) entries: each row
// owns a segment [beg, beg+cap) of which the first len entries are used,
// sorted by variable position. A row that outgrows its segment moves to the
// end of the pool with doubled room; the holes are reclaimed by update().
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/attrs.h"
#include "core/core.h"
#include "core/numbers.h"
#include "store/columns.h"
#include "store/genkind.h"
#include "store/pod_array.h"
#include "store/terms.h"

// Debug builds check the store's invariants after every change made through
// the C interface (capi/common.h). The check is compiled only without NDEBUG
// and without optimisation, or when the build asks for it (RZ_STORE_CHECKS
// defines QLX_STORE_CHECKS as 1): the release build type (-O2) leaves it out
// even where NDEBUG is not defined.
#ifndef QLX_STORE_CHECKS
#if !defined(NDEBUG) && !defined(__OPTIMIZE__)
#define QLX_STORE_CHECKS 1
#else
#define QLX_STORE_CHECKS 0
#endif
#endif

namespace qlx {

constexpr int kMaxNameLen = QLX_MAX_NAMELEN;
constexpr int kMaxTagLen = QLX_MAX_TAGLEN;
constexpr int kUnsetBasis = -99;  // VBasis/CBasis not given

// Names of one element kind, NUL-terminated back to back; id 0 is "".
struct NameArena {
  std::vector<char> bytes = std::vector<char>(1, '\0');
  uint64_t garbage = 0;
  uint64_t put(std::string_view s);
  const char *get(uint64_t id) const { return bytes.data() + id; }
  void drop(uint64_t id);
  // Whether the dropped names take more room than the live ones.
  bool compaction_due() const { return garbage >= (1u << 16) && garbage * 2 >= bytes.size(); }
  // Rewrites the arena without its dropped names when that is due; `lists`
  // are every id vector that points into it.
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
  // A stamp, unique in the process, taken by every change of the int
  // columns (a value set, a column dropped, elements added or deleted):
  // two equal stamps of one store mean the int columns were not changed in
  // between, which a reader may know without comparing them.
  uint64_t int_stamp = 0;

  double get_d(int attr, int pos, double def) const;
  int get_i(int attr, int pos, int def) const;
  const char *get_s(int attr, int pos) const;
  bool has_d(int attr) const;
  bool has_i(int attr) const;
  void set_d(int attr, int pos, double value, double def, size_t n);
  void set_i(int attr, int pos, int value, int def, size_t n);
  void set_s(int attr, int pos, std::string_view value, size_t n);
  void drop(int attr);                             // the attribute's column, any type
  void grow(size_t n);                             // new elements take defaults
  void compact(const std::vector<int> &newpos, size_t n);  // newpos[old] or -1
};

// What the store keeps of a quadratic constraint beside its terms, which
// are segments of the store's two quadratic-constraint pools.
struct QConInfo {
  double rhs = 0.0;
  std::string name, tag;
  int iisforce = -1;
  char sense = '<';
};

// A quadratic constraint as readers see it: its terms are views into the
// store's pools and its other data references into the store, valid until
// the next change of the store's quadratic constraints.
struct QConstr {
  std::span<const int> lind;
  std::span<const double> lval;
  std::span<const int> qrow, qcol;  // qrow <= qcol
  std::span<const double> qval;
  char sense;
  double rhs;
  const std::string &name, &tag;
  int iisforce;
};

class Store;

// The quadratic constraints of a store in position order, each read as a
// QConstr (made on each access, so iteration yields values).
class QConList {
 public:
  explicit QConList(const Store *s) : s_(s) {}
  size_t size() const;
  bool empty() const { return size() == 0; }
  QConstr operator[](size_t k) const;
  class iterator {
   public:
    iterator(const Store *s, size_t k) : s_(s), k_(k) {}
    QConstr operator*() const;
    iterator &operator++() {
      ++k_;
      return *this;
    }
    bool operator==(const iterator &o) const { return k_ == o.k_; }
    bool operator!=(const iterator &o) const { return k_ != o.k_; }

   private:
    const Store *s_;  // the store itself, so an iterator outlives its list
    size_t k_;
  };
  iterator begin() const { return {s_, 0}; }
  iterator end() const { return {s_, size()}; }

 private:
  const Store *s_;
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
  bool broken_reported = false;  // the log has said so
};

// The function kinds carry the function-piece attributes (FuncPieces,
// FuncPieceError, ...); the others read their defaults.
inline bool has_func_pieces(int type) { return gen_kind(type).func; }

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
// variable. `row` is -1 once the row itself was deleted (or never made).
struct PendingRange {
  int row;
  double lo, hi;
  std::string name;
};

enum Kind { KV = 0, KC = 1, KS = 2, KQ = 3, KG = 4, KCOUNT = 5 };

// One row of the pool: `len` entries sorted by variable, no repeats, no zeros.
struct RowView {
  const int *ind;
  const double *val;
  int len;
};

// A number that changes with every change of a store's model data (elements,
// bounds, types, coefficients, senses, right-hand sides, objectives, names)
// and is never shared by two stores (a copy gets a fresh one): caches made
// from a store remember the number they were made at. Optional element
// columns (hints, priorities, basis, tags), MIP starts and the run's status
// leave it as it is; no cache is made from them.
class StoreVersion {
 public:
  StoreVersion() : v_(next()) {}
  StoreVersion(const StoreVersion &) : v_(next()) {}
  StoreVersion &operator=(const StoreVersion &) {
    v_ = next();
    return *this;
  }
  uint64_t get() const { return v_; }
  void bump() { v_ = next(); }

 private:
  static uint64_t next();
  uint64_t v_;
};

// Position by name for one element kind: a hash map made on the first
// lookup (the smallest position of each name and how many elements hold
// it), kept up to date by appends and renames and dropped by deletions.
// When a rename takes a repeated name from its smallest holder, the next
// holder is found by a scan at its next lookup. Default names ask it
// whether a name is held (Store::default_name), so renaming one element and
// reading another stays cheap. Lookups may come from callbacks while a run
// reads the store, so they are serialised; changes never run at the same
// time as a lookup (they are refused during runs). A copy starts without a
// map.
class NameLookup {
 public:
  NameLookup() = default;
  NameLookup(const NameLookup &) {}
  NameLookup &operator=(const NameLookup &) {
    reset();
    return *this;
  }
  int find(const char *name, const std::vector<uint64_t> &ids, const NameArena &arena) const;
  bool held(const std::string &name, const std::vector<uint64_t> &ids, const NameArena &arena) const;
  // Appends come at the largest position: an earlier holder of the name stays.
  void added(const char *name, int pos) {
    if (!built_) return;
    ++map_.try_emplace(name, Entry{pos, 0}).first->second.count;
  }
  // The element at `pos` had the name `old` ("" for none) and now has `now`.
  void renamed(const char *old, const char *now, int pos);
  void reset() {
    built_ = false;
    map_.clear();
  }

 private:
  struct Entry {
    int pos;    // the smallest holder; -1 when a scan must find it
    int count;  // holders
  };
  void build(const std::vector<uint64_t> &ids, const NameArena &arena) const;
  mutable std::mutex mu_;
  mutable bool built_ = false;
  mutable std::unordered_map<std::string, Entry> map_;
};

// The own names of quadratic and general constraints, which share one
// namespace with the linear constraints' names: counts by name, made on the
// first question, kept up to date by appends and renames and dropped by
// deletions. Serialised like NameLookup; a copy starts without counts.
class OtherNames {
 public:
  OtherNames() = default;
  OtherNames(const OtherNames &) {}
  OtherNames &operator=(const OtherNames &) {
    reset();
    return *this;
  }
  bool has(const std::string &name, const std::vector<QConInfo> &q,
           const std::vector<GenConstr> &g) const;
  void renamed(const std::string &old, const std::string &now);
  void reset() {
    std::lock_guard<std::mutex> lock(mu_);
    built_ = false;
    count_.clear();
  }

 private:
  mutable std::mutex mu_;
  mutable bool built_ = false;
  mutable std::unordered_map<std::string, int> count_;
};

// The parts of a store that attribute files write (hints, priorities, basis,
// MIP starts), saved so that a file that fails halfway can be taken back.
struct ElementInputs {
  ExtraCols vextra, cextra;
  std::vector<std::vector<double>> starts;
};

// The objective in all its parts, saved and put back by the feasibility
// relaxation.
struct SavedObjective {
  std::vector<double> obj;
  double objcon = 0.0;
  std::vector<int> qi, qj;
  std::vector<double> qv;
  std::vector<ObjMeta> objs;
  std::unordered_map<int, PwlObj> pwl;
  int sense = 1;
};

// The arrays of a QLXaddvars call: n variables, NULL arrays meaning the
// defaults (objective 0, bounds [0, inf), type C, no names), and the
// variables' column entries (numnz > 0: beg, ind, val).
struct VarsIn {
  int n = 0;
  const double *obj = nullptr, *lb = nullptr, *ub = nullptr;
  const char *vtype = nullptr;
  const char *const *names = nullptr;
  int numnz = 0;
  const int *beg = nullptr, *ind = nullptr;
  const double *val = nullptr;
};

// What a holder of the matrix (a solver's copy kept between runs) needs to
// follow it without reading it again: each coefficient set since the
// journal began (its row and column at the time), and the position maps of
// the updates that deleted variables or rows. Rows and columns appended
// leave no entry: they are the positions past the holder's counts. The
// journal starts again (a new epoch, no edits) when it grows past a bound
// or a holder has caught up with it (restart), and a copy of a store starts
// one of its own.
struct MatrixJournal {
  struct Edit {
    int kind = -1;  // -1: a coefficient; KV or KC: an update's deletions
    int row = -1, col = -1;
    std::vector<int> map;  // deletions: the new position of each old one, -1 deleted
  };
  std::vector<Edit> edits;
  size_t map_entries = 0;  // the deletion maps' entries, together
  StoreVersion epoch;
};

// The same for the values a solver's copy holds per column and row: the
// positions whose lower or upper bound, cost or type (columns), or
// right-hand side, sense or range (rows) were set since the journal began,
// in order and with repeats. A holder keeps where it caught up (ValueMark)
// and reads only the positions listed since; any other change of these
// values (a whole objective set, a scenario applied, deletions) starts a
// new epoch, and so does a journal past its bound, so that a holder whose
// epoch is gone compares the values whole. Appended elements leave no
// entry: they are the positions past the holder's counts. A copy of a store
// starts an epoch of its own.
struct ValueJournal {
  std::vector<int> cols, rows;
  StoreVersion epoch;
};

// Where a holder caught up with a ValueJournal.
struct ValueMark {
  uint64_t epoch = 0;  // 0: none
  size_t cols = 0, rows = 0;
};

class Store {
 public:
  // ---- sizes ------------------------------------------------------------------
  size_t nv() const { return lb_.size(); }
  size_t nc() const { return sense_.size(); }
  size_t count(int kind) const;
  int committed(int kind) const { return committed_[kind]; }  // as of the last update
  bool has_pending_deletions() const;
  uint64_t version() const { return version_.get(); }
  // The matrix's journal (MatrixJournal) and its restart: a holder that
  // has caught up with the matrix drops the edits so far.
  const MatrixJournal &matrix_journal() const { return journal_; }
  void restart_matrix_journal();
  const ValueJournal &value_journal() const { return values_; }
  ValueMark value_mark() const { return {values_.epoch.get(), values_.cols.size(), values_.rows.size()}; }
  // Starts a new epoch (a holder that caught up drops the entries so far).
  void restart_value_journal();

  // ---- variables --------------------------------------------------------------
  const std::vector<double> &lb() const { return lb_; }
  const std::vector<double> &ub() const { return ub_; }
  const std::vector<double> &obj() const { return obj_; }
  const std::vector<char> &vtype() const { return vtype_; }
  const char *var_name(int j) const { return vnames_.get(vname_[j]); }
  const ExtraCols &vextra() const { return vextra_; }

  // Appends one variable; returns its position.
  int add_var(double lb, double ub, double obj, char vtype, std::string_view name);
  // Appends in.n variables with their column entries; returns the first position.
  int add_vars(const VarsIn &in);
  void reserve_vars(size_t n);
  void set_lb(int j, double v);
  void set_ub(int j, double v);
  void set_obj(int j, double v);
  void set_vtype(int j, char t);
  void set_var_name(int j, const char *name);
  // LB, UB, Obj or RHS (`attr`) of n elements at once, each as its setter
  // writes it (set_lb, set_ub, set_obj, set_rhs): v[k] goes to position
  // ind[k], in order, so a repeated position keeps its last value.
  void set_dbl_list(int attr, int n, const int *ind, const double *v);

  // ---- linear constraints -----------------------------------------------------
  RowView row(int i) const { return {pind_.data() + rbeg_[i], pval_.data() + rbeg_[i], rlen_[i]}; }
  double coeff(int i, int j) const;
  size_t pool_size() const { return pind_.size(); }  // entries and holes: a size hint
  const PodArray<char> &sense() const { return sense_; }
  const PodArray<double> &rhs() const { return rhs_; }
  // The lower side of uncounted range rows (sense '<', RHS the upper side).
  const std::unordered_map<int, double> &range_lo() const { return range_lo_; }
  // Rows past the last one ever named have no entry in cname_ (a block of
  // unnamed rows adds none): they read "".
  const char *constr_name(int i) const {
    return static_cast<size_t>(i) < cname_.size() ? cnames_.get(cname_[i]) : cnames_.get(0);
  }
  const ExtraCols &cextra() const { return cextra_; }

  // Appends a row. Its terms may come in any order and with repeats (summed
  // in order) and zeros (dropped); terms that are already free of repeats,
  // as QLXclean2 leaves them, are sorted at most, never merged again.
  // Returns the position.
  int add_row(int n, const int *ind, const double *val, char sense, double rhs, const char *name);
  // Appends `n` rows at once, as add_row would append them one by one: row
  // r holds the terms [beg[r], end) of ind/val, end being beg[r + 1] or, for
  // the last row, `nnz` (beg may be null when nnz is 0: every row empty).
  // The row starts must be in order within the terms. `rows_ok(r0, r1)`,
  // when given, is asked about every row once, in order, a chunk [r0, r1)
  // at a time before the chunk is copied: when it answers false, add_rows
  // takes back what it appended and returns false, leaving the store as it
  // was. A caller that checks a block this way reads each chunk of its
  // input from memory once.
  using RowsCheck = std::function<bool(int, int)>;
  bool add_rows(int n, const int *beg, int64_t nnz, const int *ind, const double *val,
                const char *sense, const double *rhs, const char *const *names,
                const RowsCheck &rows_ok = nullptr);
  int add_row(const std::vector<std::pair<int, double>> &terms, char sense, double rhs,
              const char *name);
  // QLXaddrangeconstr: lower <= terms <= upper. A call counts (update()
  // gives it a range variable r, the row becoming terms - r = 0) when the
  // period's UpdateMode snapshot is 1 and both bounds are finite or both
  // infinite in the range rule (kRangeInf); an uncounted row is one-sided
  // or '<' with its lower side in range_lo(). Returns the row's position.
  static bool range_paired(double lower, double upper);
  bool range_counted(double lower, double upper) const;
  int add_range_row(int n, const int *ind, const double *val, double lower, double upper,
                    const char *name);
  // A counted range call that was refused still gives its range variable
  // (without a row): the caller has counted it already.
  void add_range_var_without_row(double lower, double upper);
  void reserve_rows(size_t n, size_t entries);
  // Room for n more quadratic constraints with lnz linear and qnz quadratic
  // terms in all.
  void reserve_qconstrs(size_t n, size_t lnz, size_t qnz);
  void set_coeff(int i, int j, double v);  // inserts, replaces or erases (v == 0)
  void set_sense(int i, char c);           // a range row becomes one-sided
  void set_rhs(int i, double v);           // a range row becomes one-sided
  void set_range_lower(int i, double lo);  // row i has sense '<'
  void set_constr_name(int i, const char *name);

  // ---- quadratic, SOS and general constraints ---------------------------------
  QConList qcons() const { return QConList(this); }
  QConstr qcon(size_t k) const;
  const std::vector<Sos> &soss() const { return soss_; }
  const std::vector<GenConstr> &gens() const { return gens_; }
  // Linear terms merged as rows are; quadratic terms by merge_quadratic.
  int add_qconstr(int nl, const int *lind, const double *lval, int nq, const int *qrow,
                  const int *qcol, const double *qval, char sense, double rhs, const char *name);
  int add_sos(int type, int n, const int *ind, const double *weight);
  int add_genconstr(GenConstr g);
  // The positions of the general constraints that became void since the
  // last call (a role variable deleted), each reported once.
  std::vector<int> take_newly_broken();
  void set_qc_sense(int k, char c);
  void set_qc_rhs(int k, double v);
  void set_qc_name(int k, const char *name);
  void set_qc_tag(int k, const char *tag);
  void set_gen_name(int k, const char *name);
  // FuncPieces (int) and FuncPieceError/Length/Ratio; ignored for kinds
  // without function pieces.
  void set_func_pieces(int k, int attr, double v);
  void set_iis_force(int kind, int k, int v);  // KS, KQ, KG; KV and KC use set_extra_i

  // ---- optional element columns (KV or KC) ------------------------------------
  void set_extra_i(int kind, int attr, int pos, int v, int def);
  // Positions 0 to n - 1 of the column at once, as n calls of set_extra_i.
  void set_extra_i_first(int kind, int attr, const int *v, int n, int def);
  void set_extra_d(int kind, int attr, int pos, double v, double def);
  void set_extra_s(int kind, int attr, int pos, const char *v);
  void drop_extra(int kind, int attr);
  // QLXreset's clearall: MIP starts, hints, priorities, partitions, lazy
  // flags and the starting basis (PStart, DStart, VBasis, CBasis) go.
  void clear_search_inputs();
  ElementInputs save_inputs() const;
  void restore_inputs(ElementInputs saved);

  // ---- objectives -------------------------------------------------------------
  int modelsense() const { return modelsense_; }
  double objcon() const { return objcon_; }
  const std::vector<int> &qi() const { return qi_; }
  const std::vector<int> &qj() const { return qj_; }
  const std::vector<double> &qv() const { return qv_; }
  const std::vector<ObjMeta> &objs() const { return objs_; }  // at least one
  // Whether the objectives are solved as weighted passes: several of them,
  // or a lone one whose weight is not 1 (it counts with its weight as in a
  // blend: -1 turns minimising into maximising, 0 leaves no objective).
  bool weighted_objectives() const { return objs_.size() > 1 || objs_[0].weight != 1.0; }
  const std::unordered_map<int, PwlObj> &pwl() const { return pwl_; }

  // QLXsetobjective: linear terms added up, quadratic terms merged;
  // sense 0 keeps the sense.
  void set_objective(int sense, double constant, int lnz, const int *lind, const double *lval,
                     int qnz, const int *qrow, const int *qcol, const double *qval);
  // QLXsetobjectiven: the objective's settings and its terms (merged).
  void set_objective_n(int index, int priority, double weight, double abstol, double reltol,
                       const char *name, double constant, int lnz, const int *lind,
                       const double *lval);
  void set_modelsense(int sense);
  void set_objcon(double v);
  // Quadratic objective terms, merged as QLXsetobjective merges them.
  void set_quadratic_objective(int n, const int *row, const int *col, const double *val);
  void set_num_objectives(int n);
  // Priority, weight, tolerances and name of objective o; its terms stay.
  void set_obj_settings(int o, const ObjMeta &settings);
  void set_obj_priority(int o, int v);
  // ObjNCon (objective 0: ObjCon), ObjNWeight, ObjNRelTol, ObjNAbsTol of
  // objective o.
  void set_obj_value(int o, int attr, double v);
  void set_obj_name(int o, const char *name);
  void set_objn_coeff(int o, int j, double v);  // objective 0: the model objective
  void add_objective_square(int j, double v);   // v * x_j^2, not merged
  void clear_quadratic_objective();
  void set_pwl(int j, int n, const double *x, const double *y);  // n == 0 removes
  // No linear, quadratic, constant or piecewise-linear objective terms and
  // one objective left (its settings kept).
  void clear_objective();
  SavedObjective save_objective() const;
  // Puts a saved objective back; variables added since cost nothing.
  void restore_objective(const SavedObjective &saved);

  // ---- MIP starts, scenarios, name --------------------------------------------
  const std::vector<std::vector<double>> &starts() const { return starts_; }
  const std::vector<Scenario> &scens() const { return scens_; }
  const std::string &modelname() const { return modelname_; }
  void set_num_starts(int n);
  // Start k (made when k is the next one) of variable j; unset entries are kUndef.
  void set_start(int k, int j, double v);
  void set_num_scenarios(int n);
  void set_scenario_name(int sc, const char *name);
  // ScenNLB/UB/Obj/RHS of scenario sc; kUndef removes the value.
  void set_scenario_value(int sc, int attr, int pos, double v);
  void clear_scenarios();
  void clear_scenario_objectives();
  // Makes scenario k's values the model's own (bounds, objective, right-hand
  // sides as stored: a range row keeps its lower side) and removes the
  // scenarios.
  void apply_scenario(int k);
  // Makes the values of `sc` (a scenario of this or another model with the
  // same elements) the model's own; the model's scenarios stay.
  void apply_scenario_values(const Scenario &sc);
  void set_model_name(std::string_view name);

  // ---- names ------------------------------------------------------------------
  // An element without a name of its own (a variable, linear, quadratic or
  // general constraint: KV, KC, KQ, KG) goes by its default name:
  // "C<pos>", "R<pos>", "QC<pos>" or "GC<pos>", followed by as many "_" as
  // it takes to differ from every own name of its namespace (variables;
  // linear, quadratic and general constraints together). The model writers
  // give such elements the same names. Positions are those of the moment, so
  // the default name follows the element when an update renumbers it.
  std::string default_name(int kind, int pos) const;
  // The element's own name, or else its default name.
  std::string shown_name(int kind, int pos) const;
  // The smallest position with that own name; else the element without a
  // name whose default name it is; else -1.
  int find_var(const char *name) const;
  int find_constr(const char *name) const;

  // ---- deletions and update (update.cpp) --------------------------------------
  // Marks elements of `kind` for deletion at the next update (positions
  // checked by the caller; repeats are fine).
  void mark_deleted(int kind, int n, const int *ind);
  // Marks every element of `kind` (KS, KQ, KG) for deletion.
  void mark_all_deleted(int kind);
  // Takes `mode` (the model environment's UpdateMode) as the period's
  // snapshot, unless the period already has one.
  void snapshot_update_mode(int mode) {
    if (update_mode_ < 0) update_mode_ = mode;
  }
  int update_mode() const { return update_mode_; }
  // Applies deletions, appends range variables and commits; discards the
  // solution when elements were added or deleted. Returns whether they were.
  bool update();
  // Whether update() has anything to do: elements added or marked for
  // deletion, range variables to append, the period's UpdateMode read, or
  // enough dropped row entries or names to compact.
  bool update_due() const;

  // ---- the last run's status --------------------------------------------------
  int status() const { return status_; }
  int solcount() const { return solcount_; }
  void set_result(int status, int solcount) {
    status_ = status;
    solcount_ = solcount;
  }
  void discard_solution() { set_result(QLX_LOADED, 0); }

#if QLX_STORE_CHECKS
  // The first rule the store breaks, or "" (store/check.cpp).
  std::string check_invariants() const;
#endif

 private:
  void changed() { version_.bump(); }
  // Whether `name` is an own name in the namespace of `kind`.
  bool own_name_taken(int kind, const std::string &name) const;
  // The unnamed element of `kind` whose default name `name` is, or -1.
  int find_default(int kind, const char *name) const;
  // Makes the n terms just copied to the pool at `b` a row segment (sorted,
  // merged once when needed); returns the row's length.
  int finish_segment(size_t b, int n);
  // The rest of a row append once its segment is made.
  int push_row(char sense, double rhs, const char *name);
  void row_append_entry(int row, int var, double v);  // var larger than all in the row
  int32_t cap(int r) const { return static_cast<size_t>(r) < rcap_.size() ? rcap_[r] : rlen_[r]; }
  // Gives rows up to r their room in rcap_, before a change makes row r's
  // room differ from its length.
  void pin_cap(int r);
  void relocate(int row, int32_t need);
  void rebuild_pool(const std::vector<int> *vmap, const std::vector<int> *cmap);
  // Whether the pool's dropped row entries are enough to rewrite it without them.
  bool pool_compaction_due() const;
  void delete_vars(const std::vector<int> &map);
  void delete_constrs(const std::vector<int> &map);
  // Drops deleted variables from the quadratic constraints' terms
  // (vmap[old variable] or -1) and deleted constraints with their terms
  // (qmap[old constraint] or -1; null keeps them all), in one pass.
  void compact_qcons(const std::vector<int> *vmap, const std::vector<int> *qmap);
  ExtraCols &extra(int kind) { return kind == KV ? vextra_ : cextra_; }
  size_t extra_count(int kind) const { return kind == KV ? nv() : nc(); }

  // variables
  std::vector<double> lb_, ub_, obj_;
  std::vector<char> vtype_;
  std::vector<uint64_t> vname_;
  NameArena vnames_;
  ExtraCols vextra_;
  NameLookup vlookup_;
  // linear constraints
  PodArray<int64_t> rbeg_;
  PodArray<int32_t> rlen_;
  // Room of each row up to the last one whose room ever differed from its
  // length; the rows behind have just their length (cap()), as every new
  // row has.
  std::vector<int32_t> rcap_;
  PodArray<int> pind_;
  PodArray<double> pval_;
  int64_t pool_garbage_ = 0;
  PodArray<char> sense_;
  PodArray<double> rhs_;
  std::vector<uint64_t> cname_;  // up to the last row ever named (constr_name)
  NameArena cnames_;
  ExtraCols cextra_;
  NameLookup clookup_;
  OtherNames onames_;  // own names of quadratic and general constraints
  std::unordered_map<int, double> range_lo_;  // uncounted range rows: the lower side
  // other constraints
  // Quadratic constraints: each one's linear terms are the segment
  // [qlbeg_[k], qlbeg_[k+1]) of the linear pool, its quadratic triples the
  // segment [qqbeg_[k], qqbeg_[k+1]) of the triple pool, in position order
  // and without holes (a constraint's terms never change once added).
  std::vector<QConInfo> qcons_;
  std::vector<int64_t> qlbeg_{0}, qqbeg_{0};
  std::vector<int> qlind_;
  std::vector<double> qlval_;
  std::vector<int> qqrow_, qqcol_;
  std::vector<double> qqval_;
  std::vector<Sos> soss_;
  std::vector<GenConstr> gens_;
  // objectives
  int modelsense_ = 1;
  double objcon_ = 0.0;
  std::vector<int> qi_, qj_;
  std::vector<double> qv_;
  std::vector<ObjMeta> objs_ = std::vector<ObjMeta>(1);
  std::unordered_map<int, PwlObj> pwl_;
  // MIP starts and scenarios
  std::vector<std::vector<double>> starts_;
  std::vector<Scenario> scens_;
  std::string modelname_;
  // update bookkeeping
  int committed_[KCOUNT] = {0, 0, 0, 0, 0};
  std::vector<uint8_t> delmark_[KCOUNT];
  size_t ndel_[KCOUNT] = {0, 0, 0, 0, 0};
  std::vector<PendingRange> pend_range_;
  int update_mode_ = -1;  // the period's UpdateMode snapshot, -1 before the first add
  // results of the last run
  int status_ = QLX_LOADED;
  int solcount_ = 0;
  StoreVersion version_;
  MatrixJournal journal_;
  void journal_edit(MatrixJournal::Edit e);
  ValueJournal values_;
  void value_set(int kind, int pos);
};

inline size_t QConList::size() const { return s_->count(KQ); }
inline QConstr QConList::operator[](size_t k) const { return s_->qcon(k); }
inline QConstr QConList::iterator::operator*() const { return s_->qcon(k_); }

}  // namespace qlx

// The model: its store, its own environment, log registration, error text.
namespace qlx {

struct SolveState;    // solve/solve.h
struct DerivedState;  // derived/derived.h

struct Model : ErrorText {
  QLXmodel *handle = nullptr;
  QLXenv *envh = nullptr;        // own environment, owned
  // The records behind `handle` and `envh` of a private model that no
  // caller sees (private_copy, make_private_model), in place of handle
  // slots; unused otherwise.
  QLXmodel own_record{};
  QLXenv own_env_record{};
  std::deque<QLXenv> own_aux_records;  // the auxiliary environments' records
  QLXenv *creator = nullptr;     // environment the model was created from (may be freed)
  LogTarget log;
  Store s;
  std::vector<QLXenv *> concurrent, multiobj;  // owned, made on request
  std::string text;                            // last string handed out by value
  std::deque<std::string> shown_names;         // default names handed out by the last string read
  std::shared_ptr<SolveState> solve;           // solve/: results, callback, termination
  std::shared_ptr<DerivedState> derived;       // derived/: IIS and tuning results

  int append_start = -1;  // the start that StartNumber -1 writes into this period

  // Caches of data derived from the store, valid while the store's version
  // is the one they were made at. Reads may come from a callback while a
  // run reads the store on another thread, so the rebuilds are serialised;
  // changes are refused during runs.
  std::mutex cache_mutex;
  struct Stats {
    int64_t nnz = 0;
    int qcnz = 0, nint = 0, nbin = 0, npwl = 0, ismip = 0, isqp = 0, isqcp = 0;
    double maxcoeff = 0, mincoeff = 0, maxbound = 0, minbound = 0, maxobj = 0, minobj = 0,
           maxrhs = 0, minrhs = 0, maxqcrhs = 0, minqcrhs = 0, maxqc = 0, minqc = 0,
           maxqcl = 0, minqcl = 0, maxq = 0, minq = 0;
    uint32_t fingerprint = 0;
  } stats;
  uint64_t stats_version = 0;  // 0: never made
  ColumnCache csc;

  Model() = default;
  Model(const Model &) = delete;
  Model &operator=(const Model &) = delete;
  ~Model();

  Env *env() const { return envh->impl; }
  int param_int(int id) const { return env()->params.ival(id); }

  // Applies the pending changes (Store::update); nothing when none are due,
  // so that an update right after another (the module's before optimize,
  // then the library's) is done once.
  int update() {
    if (!s.update_due()) return 0;
    ++updates;
    s.update();
    log_broken();
    return 0;
  }
  uint64_t updates = 0;  // updates done, for the test suite's count
  // One log line per general constraint made void by this update.
  void log_broken();
  // stats.cpp: statistics of the committed elements.
  const Stats &get_stats();
  // The column-wise matrix of the store as it is (store/columns.h).
  const Columns &columns();
  Columns take_columns();
};

// The scenario that ScenarioNumber selects, or QLX_ERROR_INDEX_OUT_OF_RANGE
// (text on the model) when it names none.
int selected_scenario(Model *m, int *sc);

// Creates a model with a fresh own environment copied from `src`.
Model *make_model(const Env &src, QLXenv *creator);
// A copy of `m` (its store without the solution, its log target) under a new
// handle; throws when it cannot be made whole, leaving no handle behind.
Model *copy_model(const Model &m);
// Creates a handle in a new slot for `m` (which learns its handle).
QLXmodel *adopt_model(Model *m);
// Destroys the model behind a live handle; the handle stays a tombstone.
void bury_model(QLXmodel *h);

// ---- private models -----------------------------------------------------------

// A new model owned by the caller: a copy of `src`'s store with every
// pending change applied, its environment a copy of src's (own parameters,
// src's creating environment, src's log registration). No solution.
Model *copy_committed(Model *src);
// A copy like copy_committed, and a new model like make_model, that are
// never handed to a caller: their handle and their environment's are
// records inside the model rather than handle slots, so freeing one
// (drop_model) leaves no tombstone. Every QLX function would refuse those
// handles as foreign pointers; the library uses them only as the keys of
// its runs (terminate_running).
Model *private_copy(Model *src);
Model *make_private_model(const Env &src, QLXenv *creator);
// Auxiliary environment `num` of `list` (the model's concurrent or
// multi-objective environments), made on first use as a copy of the
// model's own settings; in a record of the model for a private model, in a
// handle slot otherwise.
QLXenv *aux_env(Model *m, std::vector<QLXenv *> &list, int num, EnvKind kind);
// Frees a private model (never one that a caller received).
void drop_model(Model *m);
// Owns a private model until it is released to the caller.
struct Owned {
  Model *p = nullptr;
  ~Owned() {
    if (p) drop_model(p);
  }
  Model *release() {
    Model *r = p;
    p = nullptr;
    return r;
  }
};
// Sets an int or double parameter (pid()) of the model's own environment.
void set_param(Model *m, int id, double value);
// Commits everything added to the store of a private model (update()).
int commit(Model *m);

}  // namespace qlx
