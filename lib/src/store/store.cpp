// The model store's storage primitives (name arenas, optional columns, the
// name lookup) and its element methods other than rows (rows.cpp) and the
// update (update.cpp).
#include "store/store.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <cstring>
#include "core/forced_unwind.h"

namespace qlx {

// Appends the name with its terminator and returns its offset, which serves as its id. Id 0 is
// kept for "no name", so empty strings take no room.
uint64_t NameArena::put(std::string_view s) {
  if (s.empty()) return 0;
  uint64_t id = bytes.size();
  bytes.insert(bytes.end(), s.begin(), s.end());
  bytes.push_back('\0');
  return id;
}

// Only counts the dead bytes, terminator included. The text stays in place until a compaction, so
// other ids keep their meaning.
void NameArena::drop(uint64_t id) {
  if (id) garbage += std::strlen(get(id)) + 1;
}

// Copies the names still referenced into a new buffer and rewrites the ids to match. With "ab" at
// 1 and "c" at 4, dropping "ab" makes 3 bytes of garbage, and "c" moves to 1. The caller must pass
// each list that holds ids of this arena: an id left out would point into the old layout.
void NameArena::maybe_compact(std::initializer_list<std::vector<uint64_t> *> lists) {
  if (!compaction_due()) return;
  // The leading terminator keeps offset 0 reading as the empty string.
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

namespace {

// The column of `attr` in one list of columns, or nullptr.
template <class Cols>
auto find_col(Cols &cols, int attr) -> decltype(cols.data()) {
  for (auto &c : cols)
    if (c.attr == attr) return &c;
  return nullptr;
}

// Sets one value of a numeric column, made with its default on first write.
template <class Cols, class T>
void set_col(Cols &cols, int attr, int pos, T value, T def, size_t n) {
  auto *c = find_col(cols, attr);
  if (!c) {
    cols.push_back({attr, def, std::vector<T>(n, def)});
    // The push may have moved the columns, and c was null in any case, so the new one is looked up
    // at the back.
    c = &cols.back();
  }
  c->v[pos] = value;
}

// The int columns' stamps (ExtraCols::int_stamp): 0 is never taken.
std::atomic<uint64_t> g_int_stamps{0};
// fetch_add returns the value before the addition, so the first stamp is 1. Relaxed order is
// enough for numbers that only have to differ.
uint64_t next_int_stamp() { return g_int_stamps.fetch_add(1, std::memory_order_relaxed) + 1; }

}  // namespace

// An attribute nobody has set has no column, and each position then reads as the caller's default.
double ExtraCols::get_d(int attr, int pos, double def) const {
  const D *c = find_col(d, attr);
  return c ? c->v[pos] : def;
}

int ExtraCols::get_i(int attr, int pos, int def) const {
  const I *c = find_col(i, attr);
  return c ? c->v[pos] : def;
}

bool ExtraCols::has_d(int attr) const { return find_col(d, attr) != nullptr; }
bool ExtraCols::has_i(int attr) const { return find_col(i, attr) != nullptr; }

const char *ExtraCols::get_s(int attr, int pos) const {
  const S *c = find_col(s, attr);
  return c ? arena.get(c->v[pos]) : "";
}

void ExtraCols::set_d(int attr, int pos, double value, double def, size_t n) {
  set_col(d, attr, pos, value, def, n);
}

void ExtraCols::set_i(int attr, int pos, int value, int def, size_t n) {
  // Each change of the int columns takes a fresh number from the counter shared by the whole
  // process, so two separate changes never carry the same stamp.
  int_stamp = next_int_stamp();
  set_col(i, attr, pos, value, def, n);
}

void ExtraCols::set_s(int attr, int pos, std::string_view value, size_t n) {
  S *c = find_col(s, attr);
  if (!c) {
    s.push_back(S{attr, std::vector<uint64_t>(n, 0)});
    c = &s.back();
  }
  // The old text becomes garbage before its id is overwritten, as nothing else would account for
  // it later. In a new column the id is 0, for which drop does nothing.
  arena.drop(c->v[pos]);
  c->v[pos] = arena.put(value);
}

// Removes the whole column, so that reads fall back to the caller's default again. Numeric and int
// columns are searched; string columns stay.
void ExtraCols::drop(int attr) {
  int_stamp = next_int_stamp();
  d.erase(std::remove_if(d.begin(), d.end(), [&](const D &c) { return c.attr == attr; }), d.end());
  i.erase(std::remove_if(i.begin(), i.end(), [&](const I &c) { return c.attr == attr; }), i.end());
}

// Brings existing columns to n elements. New positions get the default the column was made with,
// or id 0 (no text) in string columns.
void ExtraCols::grow(size_t n) {
  int_stamp = next_int_stamp();
  for (D &c : d) c.v.resize(n, c.def);
  for (I &c : i) c.v.resize(n, c.def);
  for (S &c : s) c.v.resize(n, 0);
}

namespace {
// Moves the kept values forward in place: newpos {0, -1, 1} puts v[2] at v[1] and cuts the length
// to 2. This works only while kept elements retain their order, so that newpos[k] <= k and no
// value is overwritten before it is read.
template <class T>
void compact_vec(std::vector<T> &v, const std::vector<int> &newpos, size_t n) {
  for (size_t k = 0; k < newpos.size() && k < v.size(); ++k)
    if (newpos[k] >= 0) v[newpos[k]] = v[k];
  v.resize(n);
}
}  // namespace

void ExtraCols::compact(const std::vector<int> &newpos, size_t n) {
  int_stamp = next_int_stamp();
  for (D &c : d) compact_vec(c.v, newpos, n);
  for (I &c : i) compact_vec(c.v, newpos, n);
  for (S &c : s) {
    // Texts of deleted elements are counted as garbage first, because the compaction below
    // overwrites or cuts off their ids.
    for (size_t k = 0; k < newpos.size() && k < c.v.size(); ++k)
      if (newpos[k] < 0) arena.drop(c.v[k]);
    compact_vec(c.v, newpos, n);
  }
}

// ---- names and versions ------------------------------------------------------

void NameLookup::build(const std::vector<uint64_t> &ids, const NameArena &arena) const {
  // The caller holds mu_. The map is made on first use, so a store whose names are never looked up
  // does not pay for it.
  if (built_) return;
  map_.clear();
  // try_emplace keeps the entry of the first holder, so pos is the lowest position and count the
  // number of holders: names a, b, a give a the position 0 and count 2.
  for (size_t k = 0; k < ids.size(); ++k)
    if (ids[k]) ++map_.try_emplace(arena.get(ids[k]), Entry{static_cast<int>(k), 0}).first->second.count;
  built_ = true;
}

int NameLookup::find(const char *name, const std::vector<uint64_t> &ids,
                     const NameArena &arena) const {
  std::lock_guard<std::mutex> lock(mu_);
  build(ids, arena);
  auto it = map_.find(name);
  if (it == map_.end()) return -1;
  // A negative position means that the first holder gave up the name while others kept it. The
  // lowest remaining one is searched for only now and remembered, which keeps renaming itself
  // cheap.
  if (it->second.pos < 0)
    for (size_t k = 0; k < ids.size(); ++k)
      if (ids[k] && std::strcmp(arena.get(ids[k]), name) == 0) {
        it->second.pos = static_cast<int>(k);
        break;
      }
  return it->second.pos;
}

bool NameLookup::held(const std::string &name, const std::vector<uint64_t> &ids,
                      const NameArena &arena) const {
  std::lock_guard<std::mutex> lock(mu_);
  build(ids, arena);
  return map_.count(name) > 0;
}

// Keeps a map that was already built in step with one rename; an unbuilt map needs nothing, as
// build reads the current ids. With x held at 0, 2 and 5, renaming element 0 leaves count 2 and
// pos -1, and the next find scans and stores 2. The ids must already hold the new name by then.
void NameLookup::renamed(const char *old, const char *now, int pos) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!built_) return;
  if (*old) {
    auto it = map_.find(old);
    if (it != map_.end()) {
      if (--it->second.count == 0) map_.erase(it);
      else if (it->second.pos == pos) it->second.pos = -1;
    }
  }
  if (!*now) return;
  Entry &e = map_.try_emplace(now, Entry{pos, 0}).first->second;
  ++e.count;
  // An unknown position stays unknown: another holder may come before pos, and only the scan in
  // find can tell.
  if (e.pos >= 0 && pos < e.pos) e.pos = pos;
}

// Quadratic and general constraints are counted in one map, built on the first question. Counts
// rather than a set are needed because several constraints may share a name, which stays taken
// until the last of them loses it.
bool OtherNames::has(const std::string &name, const std::vector<QConInfo> &q,
                     const std::vector<GenConstr> &g) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (!built_) {
    count_.clear();
    for (const QConInfo &c : q)
      if (!c.name.empty()) ++count_[c.name];
    for (const GenConstr &c : g)
      if (!c.name.empty()) ++count_[c.name];
    built_ = true;
  }
  return count_.count(name) > 0;
}

// An empty old name stands for a new constraint, an empty new one for a name taken away. Entries
// that reach zero are erased, since has only asks whether the key exists.
void OtherNames::renamed(const std::string &old, const std::string &now) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!built_) return;
  if (!old.empty()) {
    auto it = count_.find(old);
    if (it != count_.end() && --it->second == 0) count_.erase(it);
  }
  if (!now.empty()) ++count_[now];
}

// One counter serves all stores, so two stores never draw the same number and a cache keyed by
// version cannot mistake one store's state for another's. The first number is 1.
uint64_t StoreVersion::next() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}

// ---- sizes -----------------------------------------------------------------------

size_t Store::count(int kind) const {
  switch (kind) {
    case KV: return nv();
    case KC: return nc();
    case KS: return soss_.size();
    case KQ: return qcons_.size();
    case KG: return gens_.size();
  }
  return 0;
}

bool Store::has_pending_deletions() const {
  for (int k = 0; k < KCOUNT; ++k)
    if (ndel_[k]) return true;
  return false;
}

// ---- variables -------------------------------------------------------------------

int Store::add_var(double lb, double ub, double obj, char vtype, std::string_view name) {
  int j = static_cast<int>(nv());
  lb_.push_back(clamp_inf(lb));
  ub_.push_back(clamp_inf(ub));
  obj_.push_back(obj);
  vtype_.push_back(vtype);
  uint64_t id = vnames_.put(name);
  vname_.push_back(id);
  if (id) vlookup_.added(vnames_.get(id), j);
  // By now nv() includes the new variable, so the optional columns get its default entry as well.
  vextra_.grow(nv());
  changed();
  return j;
}

void Store::reserve_vars(size_t n) {
  size_t want = nv() + n;
  lb_.reserve(want), ub_.reserve(want), obj_.reserve(want), vtype_.reserve(want);
  vname_.reserve(want);
}

// Arrays left null stand for the usual defaults: lower bound 0, upper bound infinite, objective 0,
// continuous type, no name. Returns the position of the first new variable; the others follow it
// in order.
int Store::add_vars(const VarsIn &in) {
  const size_t first = nv();
  // Bulk adds reserve once; single adds rely on the vectors' geometric growth.
  if (in.n > 1) reserve_vars(in.n);
  for (int k = 0; k < in.n; ++k) {
    lb_.push_back(in.lb ? clamp_inf(in.lb[k]) : 0.0);
    ub_.push_back(in.ub ? clamp_inf(in.ub[k]) : kInf);
    obj_.push_back(in.obj ? in.obj[k] : 0.0);
    vtype_.push_back(in.vtype ? in.vtype[k] : 'C');
    const char *nm = in.names ? in.names[k] : nullptr;
    uint64_t id = nm ? vnames_.put(nm) : 0;
    vname_.push_back(id);
    if (id) vlookup_.added(nm, static_cast<int>(first + k));
  }
  vextra_.grow(nv());
  if (in.numnz > 0) {
    // Each new variable is the largest position yet, so its entries go at
    // the ends of their rows.
    std::vector<std::pair<int, double>> col;
    for (int k = 0; k < in.n; ++k) {
      // Each column ends where the next begins, the last at numnz: with beg {0, 2} and numnz 5 the
      // columns are [0, 2) and [2, 5).
      int b = in.beg[k], e = (k + 1 < in.n) ? in.beg[k + 1] : in.numnz;
      // Repeated rows within a column are merged first, as row_append_entry would store the
      // variable twice in the row. Rows must stay sorted without repeats for the binary searches
      // in coeff and set_coeff.
      gather_terms(e - b, in.ind + b, in.val + b, col);
      for (auto &t : col) row_append_entry(t.first, static_cast<int>(first + k), t.second);
    }
  }
  changed();
  return static_cast<int>(first);
}

void Store::set_lb(int j, double v) {
  lb_[j] = clamp_inf(v);
  value_set(KV, j);
  changed();
}

void Store::set_ub(int j, double v) {
  ub_[j] = clamp_inf(v);
  value_set(KV, j);
  changed();
}

void Store::set_obj(int j, double v) {
  obj_[j] = v;
  value_set(KV, j);
  changed();
}

// Writes one attribute of many elements in a single call. An attribute other than the four named
// here is ignored without any change. The positions are not checked, so they must be valid for the
// chosen column.
void Store::set_dbl_list(int attr, int n, const int *ind, const double *v) {
  if (n <= 0) return;
  double *d = attr == A_LB ? lb_.data() : attr == A_UB ? ub_.data() : attr == A_Obj ? obj_.data()
            : attr == A_RHS ? rhs_.data() : nullptr;
  if (!d) return;
  for (int k = 0; k < n; ++k) d[ind[k]] = clamp_inf(v[k]);
  const int kind = attr == A_RHS ? KC : KV;
  for (int k = 0; k < n; ++k) value_set(kind, ind[k]);
  if (attr == A_RHS && !range_lo_.empty())  // the rows become one-sided
    for (int k = 0; k < n; ++k) range_lo_.erase(ind[k]);
  changed();
}

void Store::set_vtype(int j, char t) {
  vtype_[j] = t;
  value_set(KV, j);
  changed();
}

namespace {
// Gives element k a new name in the arena, the id list and the lookup. The ids are updated before
// the lookup is told, as a later scan in find reads them.
void rename(NameArena &arena, std::vector<uint64_t> &ids, NameLookup &lookup, int k, const char *name) {
  // A copy, not a pointer: put may reallocate the arena's buffer, and the old text is still needed
  // for the lookup.
  std::string old = arena.get(ids[k]);
  arena.drop(ids[k]);
  ids[k] = arena.put(name);
  lookup.renamed(old.c_str(), arena.get(ids[k]), k);
}
}  // namespace

void Store::set_var_name(int j, const char *name) {
  rename(vnames_, vname_, vlookup_, j, name);
  changed();
}

void Store::set_constr_name(int i, const char *name) {
  // Rows without names add nothing to cname_, so the list may be shorter than the number of rows
  // and is extended with "no name" ids up to row i.
  if (static_cast<size_t>(i) >= cname_.size()) cname_.resize(static_cast<size_t>(i) + 1, 0);
  rename(cnames_, cname_, clookup_, i, name);
  changed();
}

// ---- quadratic, SOS and general constraints -------------------------------------

int Store::add_sos(int type, int n, const int *ind, const double *weight) {
  Sos so;
  so.type = type;
  so.ind.assign(ind, ind + n);
  so.wt.assign(weight, weight + n);
  soss_.push_back(std::move(so));
  changed();
  return static_cast<int>(soss_.size() - 1);
}

int Store::add_genconstr(GenConstr g) {
  // The name is counted before the move below empties g.
  onames_.renamed(std::string(), g.name);
  gens_.push_back(std::move(g));
  changed();
  return static_cast<int>(gens_.size() - 1);
}

// Returns the positions of broken general constraints that were not returned before and marks
// them, so that each is reported once.
std::vector<int> Store::take_newly_broken() {
  std::vector<int> out;
  for (size_t k = 0; k < gens_.size(); ++k)
    if (gens_[k].broken && !gens_[k].broken_reported) {
      gens_[k].broken_reported = true;
      out.push_back(static_cast<int>(k));
    }
  return out;
}

void Store::set_qc_sense(int k, char c) {
  qcons_[k].sense = c;
  changed();
}

void Store::set_qc_rhs(int k, double v) {
  qcons_[k].rhs = clamp_inf(v);
  changed();
}

void Store::set_qc_name(int k, const char *name) {
  // Must come before the assignment, which overwrites the old name it needs.
  onames_.renamed(qcons_[k].name, name);
  qcons_[k].name = name;
  changed();
}

void Store::set_qc_tag(int k, const char *tag) {
  qcons_[k].tag = tag;
  changed();
}

void Store::set_gen_name(int k, const char *name) {
  onames_.renamed(gens_[k].name, name);
  gens_[k].name = name;
  changed();
}

void Store::set_func_pieces(int k, int attr, double v) {
  GenConstr &g = gens_[k];
  // Constraint types without these options ignore the call, and the version stays as it is.
  if (!has_func_pieces(g.type)) return;
  switch (attr) {
    case A_FuncPieces: g.fp_pieces = static_cast<int>(v); break;
    case A_FuncPieceError: g.fp_error = v; break;
    case A_FuncPieceLength: g.fp_length = v; break;
    case A_FuncPieceRatio: g.fp_ratio = v; break;
  }
  changed();
}

void Store::set_iis_force(int kind, int k, int v) {
  switch (kind) {
    case KS: soss_[k].iisforce = v; break;
    case KQ: qcons_[k].iisforce = v; break;
    case KG: gens_[k].iisforce = v; break;
  }
  changed();
}

// ---- optional element columns ----------------------------------------------------

void Store::set_extra_i(int kind, int attr, int pos, int v, int def) {
  // Unlike the value setters above, this does not call changed(): the optional columns stay
  // outside the version, and the int ones carry their own stamp.
  extra(kind).set_i(attr, pos, v, def, extra_count(kind));
}

// Sets the first n positions in one go. The first value goes through set_i, which makes the column
// at full length if need be and takes a new stamp; the rest are copied over. With five elements, v
// {7, 8} and default 0, a new column reads 7, 8, 0, 0, 0. n must not exceed the number of
// elements.
void Store::set_extra_i_first(int kind, int attr, const int *v, int n, int def) {
  if (n <= 0) return;
  ExtraCols &x = extra(kind);
  x.set_i(attr, 0, v[0], def, extra_count(kind));
  for (auto &c : x.i)
    if (c.attr == attr) std::copy(v, v + n, c.v.begin());
}

void Store::set_extra_d(int kind, int attr, int pos, double v, double def) {
  extra(kind).set_d(attr, pos, v, def, extra_count(kind));
}

void Store::set_extra_s(int kind, int attr, int pos, const char *v) {
  extra(kind).set_s(attr, pos, v, extra_count(kind));
}

void Store::drop_extra(int kind, int attr) {
  extra(kind).drop(attr);
}

void Store::clear_search_inputs() {
  starts_.clear();
  for (int id : {A_PStart, A_VarHintVal, A_VarHintPri, A_BranchPriority, A_Partition, A_VBasis})
    vextra_.drop(id);
  for (int id : {A_DStart, A_Lazy, A_CBasis}) cextra_.drop(id);
}

ElementInputs Store::save_inputs() const { return ElementInputs{vextra_, cextra_, starts_}; }

// The columns return with the lengths they had when saved, while reads index them unchecked, so
// the element counts must be the same as at the time of save_inputs.
void Store::restore_inputs(ElementInputs saved) {
  vextra_ = std::move(saved.vextra);
  cextra_ = std::move(saved.cextra);
  starts_ = std::move(saved.starts);
}

// ---- objectives ------------------------------------------------------------------

void Store::set_objective(int sense, double constant, int lnz, const int *lind, const double *lval,
                          int qnz, const int *qrow, const int *qcol, const double *qval) {
  // The new quadratic part first, so that nothing changes when memory runs out.
  std::vector<int> qi, qj;
  std::vector<double> qv;
  merge_quadratic(qnz, qrow, qcol, qval, qi, qj, qv);
  std::fill(obj_.begin(), obj_.end(), 0.0);
  // Repeated variables add up, which is why the column is zeroed first: index 2 given with 1 and
  // then 4 ends at 5.
  for (int k = 0; k < lnz; ++k) obj_[lind[k]] += lval[k];
  // The whole column was rewritten, so the journal starts anew instead of taking a value_set for
  // each position.
  restart_value_journal();
  qi_.swap(qi), qj_.swap(qj), qv_.swap(qv);
  objcon_ = constant;
  // A sense of 0 keeps the current one.
  if (sense != 0) modelsense_ = sense;
  changed();
}

// Sets objective number index of a multi-objective model. Objective 0 is the model's own: its
// coefficients and constant live in obj_ and objcon_, and only its settings in objs_[0]. The
// others keep a merged term list and a constant in their own entry.
void Store::set_objective_n(int index, int priority, double weight, double abstol, double reltol,
                            const char *name, double constant, int lnz, const int *lind,
                            const double *lval) {
  std::vector<std::pair<int, double>> terms;
  gather_terms(lnz, lind, lval, terms);
  // Objectives skipped over by a larger index come into being with default settings and no terms.
  if (objs_.size() <= static_cast<size_t>(index)) objs_.resize(index + 1);
  ObjMeta &o = objs_[index];
  o.prio = priority;
  o.weight = weight;
  o.abstol = abstol;
  o.reltol = reltol;
  o.name = name ? name : "";
  if (index == 0) {
    std::fill(obj_.begin(), obj_.end(), 0.0);
    // Plain assignment is enough here, as gather_terms has already summed the repeats.
    for (auto &t : terms) obj_[t.first] = t.second;
    restart_value_journal();
    objcon_ = constant;
  } else {
    o.terms.swap(terms);
    o.con = constant;
  }
  changed();
}

void Store::set_modelsense(int sense) {
  modelsense_ = sense;
  changed();
}

void Store::set_objcon(double v) {
  objcon_ = v;
  changed();
}

void Store::set_quadratic_objective(int n, const int *row, const int *col, const double *val) {
  std::vector<int> qi, qj;
  std::vector<double> qv;
  // Merged into local vectors first, so that running out of memory leaves the old quadratic part
  // whole; the swaps cannot fail.
  merge_quadratic(n, row, col, val, qi, qj, qv);
  qi_.swap(qi), qj_.swap(qj), qv_.swap(qv);
  changed();
}

// Copies the settings and the name only; the objective's terms and constant stay as they are.
void Store::set_obj_settings(int o, const ObjMeta &settings) {
  ObjMeta &om = objs_[o];
  om.prio = settings.prio;
  om.weight = settings.weight;
  om.abstol = settings.abstol;
  om.reltol = settings.reltol;
  om.name = settings.name;
  changed();
}

void Store::set_num_objectives(int n) {
  objs_.resize(n);
  changed();
}

void Store::set_obj_priority(int o, int v) {
  objs_[o].prio = v;
  changed();
}

void Store::set_obj_value(int o, int attr, double v) {
  ObjMeta &om = objs_[o];
  switch (attr) {
    case A_ObjNCon: (o == 0 ? objcon_ : om.con) = v; break;
    case A_ObjNWeight: om.weight = v; break;
    case A_ObjNRelTol: om.reltol = v; break;
    case A_ObjNAbsTol: om.abstol = v; break;
  }
  changed();
}

void Store::set_obj_name(int o, const char *name) {
  objs_[o].name = name;
  changed();
}

// Term lists are sorted by variable and hold no zeros, and this keeps both rules. With terms (1,
// 2) and (4, 3), setting variable 3 to 5 inserts it between them, setting variable 4 to 0 erases
// its term, and setting an absent variable to 0 does nothing.
void Store::set_objn_coeff(int o, int j, double v) {
  if (o == 0) {
    obj_[j] = v;
    value_set(KV, j);
  } else {
    auto &t = objs_[o].terms;
    auto it = std::lower_bound(t.begin(), t.end(), j,
                               [](const std::pair<int, double> &a, int p) { return a.first < p; });
    if (it != t.end() && it->first == j) {
      if (v == 0.0) t.erase(it);
      else it->second = v;
    } else if (v != 0.0) {
      t.insert(it, {j, v});
    }
  }
  changed();
}

void Store::add_objective_square(int j, double v) {
  if (v == 0.0) return;  // stored terms are never zero
  // The term is appended without a search for an existing one, so a second call for the same j
  // leaves two terms whose values add up.
  qi_.push_back(j);
  qj_.push_back(j);
  qv_.push_back(v);
  changed();
}

void Store::clear_quadratic_objective() {
  qi_.clear();
  qj_.clear();
  qv_.clear();
  changed();
}

// Replaces the points of variable j; n = 0 removes its entry, after which x and y are not read.
void Store::set_pwl(int j, int n, const double *x, const double *y) {
  if (n == 0) {
    pwl_.erase(j);
  } else {
    PwlObj &p = pwl_[j];
    p.x.assign(x, x + n);
    p.y.assign(y, y + n);
  }
  changed();
}

void Store::clear_objective() {
  std::fill(obj_.begin(), obj_.end(), 0.0);
  restart_value_journal();
  objcon_ = 0.0;
  clear_quadratic_objective();
  // Only the first objective remains. Its priority, weight and tolerances are kept, as are the
  // model sense and the scenarios' own objective values.
  objs_.resize(1);
  objs_[0].terms.clear();
  objs_[0].con = 0.0;
  pwl_.clear();
  changed();
}

SavedObjective Store::save_objective() const {
  return SavedObjective{obj_, objcon_, qi_, qj_, qv_, objs_, pwl_, modelsense_};
}

void Store::restore_objective(const SavedObjective &saved) {
  // Variables added since the save have no saved coefficient and end at 0: three saved values
  // restored into five variables leave the last two at 0. There must not be fewer variables than
  // when it was saved.
  std::fill(obj_.begin(), obj_.end(), 0.0);
  std::copy(saved.obj.begin(), saved.obj.end(), obj_.begin());
  restart_value_journal();
  objcon_ = saved.objcon;
  qi_ = saved.qi;
  qj_ = saved.qj;
  qv_ = saved.qv;
  objs_ = saved.objs;
  pwl_ = saved.pwl;
  modelsense_ = saved.sense;
  changed();
}

// ---- MIP starts, scenarios, name ---------------------------------------------------

void Store::set_num_starts(int n) {
  starts_.resize(n);
}

void Store::set_start(int k, int j, double v) {
  if (static_cast<size_t>(k) >= starts_.size()) starts_.resize(k + 1);
  std::vector<double> &st = starts_[k];
  // A start is filled to the current number of variables on its first write, and again if
  // variables were added since. Positions nobody has set read as undefined, not as zero.
  if (st.size() < nv()) st.resize(nv(), kUndef);
  st[j] = v;
}

void Store::set_num_scenarios(int n) {
  scens_.resize(n);
  changed();
}

void Store::set_scenario_name(int sc, const char *name) {
  scens_[sc].name = name;
  changed();
}

void Store::set_scenario_value(int sc, int attr, int pos, double v) {
  Scenario &s = scens_[sc];
  auto &mp = attr == A_ScenNLB ? s.lb : attr == A_ScenNUB ? s.ub : attr == A_ScenNObj ? s.obj : s.rhs;
  // A scenario stores only its differences from the model, so writing the undefined value removes
  // the entry and the model's own value applies again.
  if (v == kUndef) mp.erase(pos);
  else mp[pos] = v;
  changed();
}

void Store::clear_scenarios() {
  scens_.clear();
  changed();
}

void Store::clear_scenario_objectives() {
  for (Scenario &sc : scens_) sc.obj.clear();
  changed();
}

void Store::apply_scenario(int k) {
  // Moved out first, because clearing the list destroys the scenario that is about to be applied.
  const Scenario sc = std::move(scens_[k]);
  scens_.clear();
  apply_scenario_values(sc);
}

// Overwrites the model's bounds, objective and right-hand sides with the scenario's differences.
// Undefined values and positions outside the column are passed over.
void Store::apply_scenario_values(const Scenario &sc) {
  auto apply = [](const std::unordered_map<int, double> &d, auto &v) {
    for (const auto &e : d)
      if (e.second < kUndef && e.first >= 0 && static_cast<size_t>(e.first) < v.size())
        v[e.first] = e.second;
  };
  apply(sc.lb, lb_);
  apply(sc.ub, ub_);
  apply(sc.obj, obj_);
  apply(sc.rhs, rhs_);
  restart_value_journal();
  changed();
}

void Store::set_model_name(std::string_view name) {
  modelname_ = name;
  changed();
}

// ---- models ----------------------------------------------------------------

namespace {

// A model with a fresh own environment copied from `src`, its handles in
// slots or, for a private model, in its own records.
Model *new_model(const Env &src, QLXenv *creator, bool slots) {
  auto *m = new Model();
  auto e = std::make_unique<Env>();
  e->kind = EnvKind::ModelOwn;
  e->started = true;
  e->copy_settings(src);
  e->owner = m;
  // The environment points into the model it belongs to and must not outlive it; the model's
  // destructor buries it.
  e->owner_log = &m->log;
  m->creator = creator;
  if (!slots) {
    m->envh = adopt_private_env(std::move(e), m->own_env_record);
    m->own_record = QLXmodel{kModelLive, m};
    // A private model's handle is its own embedded record. Comparing the handle with that record
    // is how aux_env later tells private models from those in slots.
    m->handle = &m->own_record;
    return m;
  }
  m->envh = adopt_env(std::move(e));
  adopt_model(m);
  return m;
}

// A copy of `m` (see copy_model), with every pending change applied when
// `commit` is set, and with copies of its multi-objective environments
// (each pass's own parameters) when `passes` is set.
Model *copy_of(const Model &m, bool slots, bool commit, bool passes) {
  Model *c = new_model(*m.env(), m.creator, slots);
  try {
    c->s = m.s;
    c->s.discard_solution();
    c->log = m.log;
    if (passes)
      for (size_t k = 0; k < m.multiobj.size(); ++k)
        if (const QLXenv *h = m.multiobj[k]; h && h->impl)
          aux_env(c, c->multiobj, static_cast<int>(k), EnvKind::MultiObj)->impl->params = h->impl->params;
    // The update runs on the copy, so the source keeps its changes pending.
    if (commit) c->update();
  } catch (...) {
    qlx::rethrow_forced_unwind();
    drop_model(c);
    throw;
  }
  return c;
}

}  // namespace

Model *make_model(const Env &src, QLXenv *creator) { return new_model(src, creator, true); }

Model *make_private_model(const Env &src, QLXenv *creator) { return new_model(src, creator, false); }

int selected_scenario(Model *m, int *sc) {
  int n = m->param_int(pid().ScenarioNumber);
  int have = static_cast<int>(m->s.scens().size());
  // Scenarios count from 0, so with two of them number 2 is already refused. *sc is written only
  // on success.
  if (n >= have)
    return m->fail(QLX_ERROR_INDEX_OUT_OF_RANGE, "Scenario " + std::to_string(n) +
                                                     " does not exist (NumScenarios is " +
                                                     std::to_string(have) + ")");
  *sc = n;
  return 0;
}

// A plain copy keeps pending changes pending. The two variants below apply them in the copy; of
// these, copy_committed leaves out the environments of the passes, and private_copy keeps them but
// takes no handle slot.
Model *copy_model(const Model &m) { return copy_of(m, true, false, true); }

Model *copy_committed(Model *src) { return copy_of(*src, true, true, false); }

Model *private_copy(Model *src) { return copy_of(*src, false, true, true); }

// Returns environment num of the list, made on first request from the model's settings at that
// moment. Numbers skipped over stay null until they are asked for. A negative number gives null.
QLXenv *aux_env(Model *m, std::vector<QLXenv *> &list, int num, EnvKind kind) {
  if (num < 0) return nullptr;
  if (list.size() <= static_cast<size_t>(num)) list.resize(num + 1, nullptr);
  if (!list[num]) {
    auto e = std::make_unique<Env>();
    e->kind = kind;
    e->started = true;
    e->copy_settings(*m->env());
    e->owner = m;
    e->owner_log = &m->log;
    list[num] = m->handle == &m->own_record ? adopt_private_env(std::move(e), m->own_aux_records.emplace_back())
                                            : adopt_env(std::move(e));
  }
  return list[num];
}

void drop_model(Model *m) {
  if (m) bury_model(m->handle);
}

void set_param(Model *m, int id, double value) { m->env()->params.num[id] = value; }

int commit(Model *m) { return m->update(); }

QLXmodel *adopt_model(Model *m) {
  // The record is built in place in memory handed out as a slot, so it is not deleted along with
  // the model.
  auto *h = new (new_handle_slot()) QLXmodel{kModelLive, m};
  m->handle = h;
  return h;
}

void bury_model(QLXmodel *h) {
  Model *m = h->impl;
  // The handle is marked dead before the delete: a private model's record lies inside the model
  // and goes away with it, while a slot's record remains and shows the dead mark.
  h->magic = kModelDead;
  h->impl = nullptr;
  delete m;
}

Model::~Model() {
  for (QLXenv *h : concurrent)
    if (h) bury_env(h);
  for (QLXenv *h : multiobj)
    if (h) bury_env(h);
  if (envh) bury_env(envh);
}

void Model::log_broken() {
  for (int k : s.take_newly_broken()) {
    const GenConstr &g = s.gens()[k];
    std::string label = "General constraint " + std::to_string(k);
    if (!g.name.empty()) label += " '" + g.name + "'";
    env()->log_line(("Warning: " + label + " lost a variable to a deletion: it is void, skipped at solve time "
                             "and cannot be read back\n")
                        .c_str());
  }
}

const Columns &Model::columns() {
  // The same mutex guards the statistics cache and is not recursive, so neither this nor
  // take_columns may be called with it held. It covers the lookup only, not the use of the
  // returned reference.
  std::lock_guard<std::mutex> lock(cache_mutex);
  return csc.get(s);
}

Columns Model::take_columns() {
  std::lock_guard<std::mutex> lock(cache_mutex);
  return csc.take(s);
}


// ---- default names ----------------------------------------------------------

namespace {

const char *default_prefix(int kind) {
  switch (kind) {
    case KV: return "C";
    case KC: return "R";
    case KQ: return "QC";
    case KG: return "GC";
  }
  return "";
}

}  // namespace

// Variables have names of their own, while linear, quadratic and general constraints share one
// set: a quadratic constraint called "R3" keeps row 3 from showing that name.
bool Store::own_name_taken(int kind, const std::string &name) const {
  if (kind == KV) return vlookup_.held(name, vname_, vnames_);
  return clookup_.held(name, cname_, cnames_) ||
         onames_.has(name, qcons_, gens_);
}

// Prefix and position, then as many "_" as it takes to avoid the names the user gave: row 3 is
// "R3", or "R3_" if some constraint is called "R3". The result can change when other elements are
// renamed, so it is computed each time.
std::string Store::default_name(int kind, int pos) const {
  std::string name = default_prefix(kind) + std::to_string(pos);
  while (own_name_taken(kind, name)) name += '_';
  return name;
}

std::string Store::shown_name(int kind, int pos) const {
  const char *own = "";
  switch (kind) {
    case KV: own = var_name(pos); break;
    case KC: own = constr_name(pos); break;
    case KQ: own = qcons_[pos].name.c_str(); break;
    case KG: own = gens_[pos].name.c_str(); break;
  }
  return *own ? std::string(own) : default_name(kind, pos);
}

// The reverse of default_name for variables and linear constraints; -1 if no unnamed element shows
// this name. "R3_" gives row 3 only while "R3" is taken and "R3_" is not, and "R03" is refused.
int Store::find_default(int kind, const char *name) const {
  const char *p = name + std::strlen(default_prefix(kind));
  if (std::strncmp(name, default_prefix(kind), p - name) != 0) return -1;
  // The position: decimal digits without a leading zero, then only "_".
  if (*p < '0' || *p > '9' || (*p == '0' && p[1] >= '0' && p[1] <= '9')) return -1;
  long long pos = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    pos = pos * 10 + (*p - '0');
    // Checked after each digit, so a long run of digits stops at the number of elements and cannot
    // overflow.
    if (pos >= static_cast<long long>(count(kind))) return -1;
  }
  for (const char *q = p; *q; ++q)
    if (*q != '_') return -1;
  int k = static_cast<int>(pos);
  const char *own = kind == KV ? var_name(k) : constr_name(k);
  // An element with a name of its own does not answer to its default one, and the spelling must
  // match exactly, down to the number of "_".
  if (*own || default_name(kind, k) != name) return -1;
  return k;
}

// Names the user gave come first, and the lowest position wins among repeats. Default names avoid
// them, so the two searches never compete for one name.
int Store::find_var(const char *name) const {
  int k = vlookup_.find(name, vname_, vnames_);
  return k >= 0 ? k : find_default(KV, name);
}

int Store::find_constr(const char *name) const {
  int k = clookup_.find(name, cname_, cnames_);
  return k >= 0 ? k : find_default(KC, name);
}

}  // namespace qlx
