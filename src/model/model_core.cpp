// Model core: the Model object from creation (or adoption of a library
// model) to disposal, its five registries of element handles, the lazy
// update, attribute access and log messages, element queries, copies,
// auxiliary environments and removal.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "env/env.h"
#include "matrix/row_block.h"
#include "model/model_impl.h"
#include "runtime/capsules.h"
#include "runtime/deferred.h"
#include "runtime/errors.h"
#include "runtime/forced_unwind.h"
#include "runtime/function.h"
#include "runtime/module.h"
#include "runtime/pyutil.h"
#include "runtime/slot_fields.h"
#include "services/entry_points.h"
#include "services/extern.h"

namespace rz {
namespace {

// --- field names -----------------------------------------------------------------

PyObject *k_cmodel() { return RZ_STR("_cmodel"); }
PyObject *k_callback() { return RZ_STR("_callback"); }
PyObject *k_updatemode() { return RZ_STR("_Model__updatemode"); }
PyObject *k_newranges() { return RZ_STR("_Model__newranges"); }
PyObject *k_uenv() { return RZ_STR("_uenv"); }
PyObject *k_env() { return RZ_STR("_env"); }
PyObject *k_vars() { return RZ_STR("_Model__vars"); }
PyObject *k_constrs() { return RZ_STR("_Model__constrs"); }
PyObject *k_sos() { return RZ_STR("_Model__sos"); }
PyObject *k_qconstrs() { return RZ_STR("_Model__qconstrs"); }
PyObject *k_genconstrs() { return RZ_STR("_Model__genconstrs"); }
PyObject *k_livevars() { return RZ_STR("_Model__livevars"); }
PyObject *k_liveconstrs() { return RZ_STR("_Model__liveconstrs"); }
PyObject *k_delvars() { return RZ_STR("_Model__delvars"); }
PyObject *k_delconstrs() { return RZ_STR("_Model__delconstrs"); }

// The model's side of each kind of element, in the order of kHandleKinds,
// which is the order in which set-up, update and dispose treat them.
struct KindRow {
  HandleKind kind;
  PyObject *(*registry)();
  PyObject *(*live)();     // nullptr: no live count (SOS, quadratic, general)
  PyObject *(*pending)();  // nullptr: no pending flag
  int (*del)(QLXmodel *, int, const int *);
  const char *count_attr;
  const char *getter;      // the Model method that lists the elements
  const char *not_exist;   // _removeone's message for an index of -1
  const char *not_in_model;
};

constexpr KindRow kKinds[kHandleKindCount] = {
    {HandleKind::Var, k_vars, k_livevars, k_delvars, QLXdelvars, "NumVars", "getVars",
     "Tried to remove a variable that does not exist", "Variable not in model"},
    {HandleKind::Constr, k_constrs, k_liveconstrs, k_delconstrs, QLXdelconstrs, "NumConstrs",
     "getConstrs", "Tried to remove a constraint that does not exist",
     "Constraint not in model"},
    {HandleKind::SOS, k_sos, nullptr, nullptr, QLXdelsos, "NumSOS", "getSOSs",
     "Tried to remove an SOS that does not exist", "SOS not in model"},
    {HandleKind::QConstr, k_qconstrs, nullptr, nullptr, QLXdelqconstrs, "NumQConstrs",
     "getQConstrs", "Tried to remove a quadratic constraint that does not exist",
     "Constraint not in model"},
    {HandleKind::GenConstr, k_genconstrs, nullptr, nullptr, QLXdelgenconstrs, "NumGenConstrs",
     "getGenConstrs", "Tried to remove a general constraint that does not exist",
     "general constraint not in model"},
};

constexpr bool rows_in_kind_order() {
  for (int k = 0; k < kHandleKindCount; ++k)
    if (kKinds[k].kind != kHandleKinds[k]) return false;
  return true;
}
static_assert(rows_in_kind_order(), "kKinds is indexed by kind_slot");

const KindRow &row_of(HandleKind kind) { return kKinds[kind_slot(kind)]; }

// The row of the element kind whose library object type is `objtype`;
// nullptr for the model's own type and for codes of no kind.
const KindRow *row_of_type(long objtype) {
  for (const KindRow &row : kKinds)
    if (object_type(row.kind) == objtype) return &row;
  return nullptr;
}

// --- field access ------------------------------------------------------------------

// Fields are read from the instance dictionary (None when not set) and
// written as object.__setattr__ does.
PyObject *fget(PyObject *self, PyObject *key) { return field_or_none(self, key); }

// A registry whose items are read: the handles of bulk-added rows that are
// not made yet are made first (row_block.h).
PyObject *settled(PyObject *reg) {
  if (PyList_Check(reg)) row_blocks_settle(reg);
  return reg;
}
void fset(PyObject *self, PyObject *key, PyObject *value) { set_generic(self, key, value); }
void fset_int(PyObject *self, PyObject *key, Py_ssize_t value) {
  Ref v = Ref::check(PyLong_FromSsize_t(value));
  fset(self, key, v.get());
}

// An integer field read as a C integer (missing or None: `fallback`).
Py_ssize_t fget_size(PyObject *self, PyObject *key, Py_ssize_t fallback) {
  PyObject *v = fget(self, key);
  if (v == Py_None) return fallback;
  Py_ssize_t n = PyNumber_AsSsize_t(v, PyExc_OverflowError);
  if (n == -1 && PyErr_Occurred()) throw_pyerr();
  return n;
}

bool fget_true(PyObject *self, PyObject *key) { return truthy(fget(self, key)); }

// The first character of a member name, taken by indexing (an empty name
// raises the host's IndexError), compared with "_".
bool private_name(PyObject *name) {
  Ref first = Ref::check(PySequence_GetItem(name, 0));
  return check(PyObject_RichCompareBool(first.get(), RZ_STR("_"), Py_EQ)) != 0;
}

// isinstance(obj, <module global>) that answers false while the class is not
// bound (classes that later units of the import bind).
bool instance_of_optional(PyObject *obj, PyObject *name) {
  PyObject *cls = PyDict_GetItemWithError(g_dict, name);
  if (!cls) {
    if (PyErr_Occurred()) throw_pyerr();
    return false;
  }
  return check(PyObject_IsInstance(obj, cls)) != 0;
}

// The library log entry point, with the library's const text.
int log_entry(const char *text, void *data) { return logcallbackstub(text, data); }

// Makes the handles of a registry: positions 0..n-1, or all at -1.
Ref make_registry(PyObject *cmodel, HandleKind kind, Py_ssize_t n, bool numbered) {
  Ref list = Ref::check(PyList_New(n));
  for (Py_ssize_t j = 0; j < n; ++j)
    PyList_SET_ITEM(list.get(), j, new_handle(kind, cmodel, numbered ? j : -1).release());
  return list;
}

// Restores the collector's generation-0 threshold on every way out of the
// registry set-up.
class ThresholdGuard {
 public:
  explicit ThresholdGuard(Ref old) : old_(std::move(old)) {}
  ~ThresholdGuard() {
    if (!old_ || !may_touch_python()) return;
    PendingErrorKept kept;
    try {
      Ref gc = global(RZ_STR("gc"));
      Ref r(PyObject_CallMethodOneArg(gc.get(), RZ_STR("set_threshold"), old_.get()));
      if (!r) PyErr_WriteUnraisable(RZ_STR("razidezu.Model.__setup"));
    } catch (...) {
      PyErr_WriteUnraisable(RZ_STR("razidezu.Model.__setup"));
    }
  }
  ThresholdGuard(const ThresholdGuard &) = delete;
  ThresholdGuard &operator=(const ThresholdGuard &) = delete;

 private:
  Ref old_;
};

void setup(PyObject *self, bool empty) {
  if (fget(self, k_vars()) != Py_None) return;
  Py_ssize_t counts[kHandleKindCount] = {};
  Py_ssize_t total = 0;
  if (!empty) {
    for (int k = 0; k < kHandleKindCount; ++k) {
      Ref v = Ref::check(PyObject_GetAttrString(self, kKinds[k].count_attr));
      Py_ssize_t n = PyNumber_AsSsize_t(v.get(), PyExc_OverflowError);
      if (n == -1 && PyErr_Occurred()) throw_pyerr();
      counts[k] = n < 0 ? 0 : n;
      total += counts[k];
    }
  }
  Ref gc = global(RZ_STR("gc"));
  Ref thresholds = call_method(gc.get(), RZ_STR("get_threshold"));
  Ref old = Ref::check(PySequence_GetItem(thresholds.get(), 0));
  Ref sum = integer(total);
  bool raise_it = check(PyObject_RichCompareBool(sum.get(), old.get(), Py_GT)) != 0;
  call_method(gc.get(), RZ_STR("set_threshold"), raise_it ? sum.get() : old.get());
  ThresholdGuard guard(old);

  // All five lists are made before any is stored, so a failure half-way
  // leaves the registries unbuilt rather than half built.
  PyObject *cmodel = fget(self, k_cmodel());
  Ref lists[kHandleKindCount];
  for (int k = 0; k < kHandleKindCount; ++k)
    lists[k] = make_registry(cmodel, kKinds[k].kind, counts[k], kKinds[k].live != nullptr);
  for (int k = 0; k < kHandleKindCount; ++k) {
    fset(self, kKinds[k].registry(), lists[k].get());
    if (kKinds[k].live) {
      fset_int(self, kKinds[k].live(), counts[k]);
      fset(self, kKinds[k].pending(), Py_False);
    }
  }
  call_method(self, RZ_STR("update"));
}

// --- the update -------------------------------------------------------------------

// A handle's stored index as a C integer; `ok` false when it is not an
// integer that fits.
long long stored(PyObject *handle, PyObject *key, bool *ok) {
  long long v = 0;
  *ok = raw_index(handle, key, &v);
  return v;
}

// Whether the handle's field is a host integer itself (not a subclass such
// as bool, which a rewrite would replace).
bool holds_exact_int(PyObject *handle, PyObject *key) {
  Ref v(generic_getattr(handle, key));
  if (!v) PyErr_Clear();
  return v && PyLong_CheckExact(v.get());
}

// Gives the library the deletion of every handle of `reg` that carries a
// removal mark, marking each handle removed (-2) once its deletion is given.
// A failure raises at once; the handles after it are untouched.
void delete_marked(PyObject *self, QLXmodel *m, PyObject *reg, const KindRow &row) {
  PyObject *key = handle_info(row.kind).index_key();
  for (Py_ssize_t j = 0; j < PyList_GET_SIZE(reg); ++j) {
    // A strong reference: code run by a handle's attribute look-up may
    // change the registry list.
    Ref h = Ref::borrow(PyList_GET_ITEM(reg, j));
    bool ok;
    long long v = stored(h.get(), key, &ok);
    if (!ok || v > -3) continue;
    long long pos = -(v + 3);
    if (pos > INT32_MAX) raise(PyExc_OverflowError, "handle index out of the library's range");
    int n = static_cast<int>(pos);
    int rc = row.del(m, 1, &n);
    check_library(rc, self);
    set_index(h.get(), key, -2);
  }
}

// The registry without its removed handles (-2), as a new list.
Ref without_removed(PyObject *reg, PyObject *key) {
  Ref out = Ref::check(PyList_New(0));
  for (Py_ssize_t j = 0; j < PyList_GET_SIZE(reg); ++j) {
    Ref h = Ref::borrow(PyList_GET_ITEM(reg, j));
    bool ok;
    long long v = stored(h.get(), key, &ok);
    if (ok && v == -2) continue;
    check(PyList_Append(out.get(), h.get()));
  }
  return out;
}

// Variables and linear constraints: new handles are numbered from the live
// count on; only with a pending removal is the whole registry walked.
void update_counted(PyObject *self, QLXmodel *m, const KindRow &row) {
  PyObject *reg = fget(self, row.registry());
  if (!PyList_Check(reg)) return;
  Ref hold = Ref::borrow(reg);
  PyObject *key = handle_info(row.kind).index_key();
  Py_ssize_t live = fget_size(self, row.live(), 0);
  bool walk = fget_true(self, row.pending());
  for (Py_ssize_t j = live < 0 ? 0 : live; j < PyList_GET_SIZE(reg); ++j) {
    Ref h = Ref::borrow(PyList_GET_ITEM(reg, j));
    if (is_row_block(h.get())) {
      // Rows whose handles are not made yet: they take their places.
      j = row_block_number(h.get()) - 1;
      continue;
    }
    bool ok;
    long long v = stored(h.get(), key, &ok);
    if (ok && v <= -3) continue;  // keeps its removal mark
    if (ok && v == -2) {
      // Left removed by an update that failed: never numbered again; the
      // walk below drops it.
      walk = true;
      continue;
    }
    // A handle numbered when it was made (UpdateMode 1) already holds its
    // position: left as it is, so that positions kept for arrays of such
    // handles stay valid.
    if (ok && v == j && holds_exact_int(h.get(), key)) continue;
    set_index(h.get(), key, j);
  }
  if (walk) {
    row_blocks_settle(reg);
    delete_marked(self, m, reg, row);
    // Every deletion is given: now drop the removed handles and number the
    // rest. (Numbering only after all deletions succeeded keeps every
    // surviving handle at its library position if a deletion fails.)
    Ref kept = without_removed(reg, key);
    for (Py_ssize_t j = 0; j < PyList_GET_SIZE(kept.get()); ++j)
      set_index(Ref::borrow(PyList_GET_ITEM(kept.get(), j)).get(), key, j);
    fset(self, row.registry(), kept.get());
    fset(self, row.pending(), Py_False);
  }
  fset_int(self, row.live(), PyList_GET_SIZE(fget(self, row.registry())));
}

// SOS, quadratic and general constraints: deletions are found by looking for
// a handle at -2 or less, and every handle is numbered anew.
void update_uncounted(PyObject *self, QLXmodel *m, const KindRow &row) {
  PyObject *reg = fget(self, row.registry());
  if (!PyList_Check(reg)) return;
  Ref hold = Ref::borrow(reg);
  PyObject *key = handle_info(row.kind).index_key();
  bool any = false;
  for (Py_ssize_t j = 0; j < PyList_GET_SIZE(reg) && !any; ++j) {
    bool ok;
    Ref h = Ref::borrow(PyList_GET_ITEM(reg, j));
    if (is_row_block(h.get())) continue;  // handles not made yet carry no mark
    long long v = stored(h.get(), key, &ok);
    any = ok && v <= -2;
  }
  Ref current = hold;
  if (any) {
    row_blocks_settle(reg);
    delete_marked(self, m, reg, row);
    current = without_removed(reg, key);
    fset(self, row.registry(), current.get());
  }
  for (Py_ssize_t j = 0; j < PyList_GET_SIZE(current.get()); ++j) {
    Ref h = Ref::borrow(PyList_GET_ITEM(current.get(), j));
    if (is_row_block(h.get())) {
      // Constraints whose handles are not made yet: they take their places.
      j = row_block_number(h.get()) - 1;
      continue;
    }
    set_index(h.get(), key, j);
  }
}

// --- attribute helpers -----------------------------------------------------------

struct AttrInfo {
  long type, objtype, settable;
};

AttrInfo attr_info(PyObject *obj, PyObject *attrname) {
  Ref info = call_global(RZ_STR("__getattrinfo"), {obj, attrname});
  AttrInfo out{};
  long *slots[3] = {&out.type, &out.objtype, &out.settable};
  for (int i = 0; i < 3; ++i) {
    Ref v = Ref::check(PySequence_GetItem(info.get(), i));
    *slots[i] = PyLong_AsLong(v.get());
    if (*slots[i] == -1 && PyErr_Occurred()) throw_pyerr();
  }
  return out;
}

// The type code of a handle: read directly for the module's own classes.
long type_code(PyObject *obj) {
  HandleKind kind;
  if (exact_handle(obj, &kind)) return object_type(kind);
  Ref v = Ref::check(PyObject_GetAttr(obj, RZ_STR("_typeenum")));
  long code = PyLong_AsLong(v.get());
  if (code == -1 && PyErr_Occurred()) {
    // Not an integer: it matches no object type.
    PyErr_Clear();
    return -1;
  }
  return code;
}

// The kind check of getAttr and setAttr: the first item whose type code is
// not the attribute's object type is read through the attribute layer,
// which raises the error for that handle (not yet added, removed, or the
// AttributeError naming its type).
void check_kinds(PyObject *items, PyObject *attrname, long objtype) {
  // `items` is a list of the caller's making that no other code holds.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items); ++i) {
    PyObject *h = PyList_GET_ITEM(items, i);
    if (type_code(h) != objtype) {
      Ref r = call_global(RZ_STR("__getattr"), {h, attrname});
      return;
    }
  }
}

// The positions of the items, refusing handles that another model made.
Ref positions_of(PyObject *self, PyObject *items, long objtype) {
  PyObject *cmodel = fget(self, k_cmodel());
  Py_ssize_t n = PyList_GET_SIZE(items);
  Ref out = Ref::check(PyList_New(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *h = PyList_GET_ITEM(items, i);
    HandleKind kind;
    Ref held = exact_handle(h, &kind) ? handle_cmodel(h)
                                      : Ref::check(PyObject_GetAttr(h, k_cmodel()));
    if (held.get() != cmodel) {
      const KindRow *row = row_of_type(objtype);
      raise_not_in_model(row ? row->not_in_model : "Element not in model");
    }
    PyList_SET_ITEM(out.get(), i, handle_position(h).release());
  }
  return out;
}

const char *text_of(PyObject *s) {
  const char *t = PyUnicode_Check(s) ? PyUnicode_AsUTF8(s) : nullptr;
  if (PyUnicode_Check(s) && !t) throw_pyerr();
  return t ? t : "?";
}

bool is_scalar(PyObject *v) {
  Ref r = call_global(RZ_STR("__isscalar"), {v});
  return check(PyObject_IsTrue(r.get())) != 0;
}

// n copies of one value.
Ref repeated(PyObject *value, Py_ssize_t n) {
  Ref out = Ref::check(PyList_New(n));
  for (Py_ssize_t i = 0; i < n; ++i) PyList_SET_ITEM(out.get(), i, Py_NewRef(value));
  return out;
}

// --- element queries -----------------------------------------------------------

PyObject *list_prefix(PyObject *self, HandleKind kind) {
  setup(self, false);
  const KindRow &row = row_of(kind);
  PyObject *reg = settled(fget(self, row.registry()));
  Py_ssize_t live = fget_size(self, row.live(), 0);
  Py_ssize_t n = PySequence_Size(reg);
  if (n < 0) throw_pyerr();
  return PySequence_GetSlice(reg, 0, live < n ? live : n);
}

PyObject *list_numbered(PyObject *self, HandleKind kind) {
  setup(self, false);
  PyObject *reg = settled(fget(self, row_of(kind).registry()));
  Ref items = Ref::check(PySequence_List(reg));  // a copy no other code can change
  Ref out = Ref::check(PyList_New(0));
  Ref zero = integer(0);
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    PyObject *h = PyList_GET_ITEM(items.get(), i);
    Ref pos = handle_position(h);
    if (check(PyObject_RichCompareBool(pos.get(), zero.get(), Py_GE)))
      check(PyList_Append(out.get(), h));
  }
  return out.release();
}

PyObject *by_name(PyObject *self, PyObject *name, HandleKind kind,
                  int (*lookup)(QLXmodel *, const char *, int *)) {
  setup(self, false);
  Ref holder;
  const char *text = c_text_of(name, holder);
  int index = -1;
  int rc = lookup(model_ptr(self), text, &index);
  check_library(rc, self);
  if (index < 0) return none();
  PyObject *reg = settled(fget(self, row_of(kind).registry()));
  Py_ssize_t n = PySequence_Size(reg);
  if (n < 0) throw_pyerr();
  // The library and the registry agree on positions; an answer beyond the
  // registry would be a library fault and names no handle.
  if (index >= n) return none();
  return PySequence_GetItem(reg, index);
}

// The Env objects handed out around a model's concurrent and
// multi-objective environments, by library model (whose pointers the library
// never reuses). Discarding those environments, or disposing of the model,
// clears their `_cenv`, so that a stale Env refuses further use instead of
// reaching an environment that the library has dropped. Held as weak
// references; the table is never destroyed, so no Python object is touched
// after the interpreter has finished.
struct AuxEnvs {
  Ref concurrent;  // list of weak references
  Ref multiobj;
};

std::unordered_map<QLXmodel *, AuxEnvs> &aux_table() {
  static auto *table = new std::unordered_map<QLXmodel *, AuxEnvs>();
  return *table;
}

void remember_aux(QLXmodel *m, bool concurrent, PyObject *env) {
  AuxEnvs &entry = aux_table()[m];
  Ref &list = concurrent ? entry.concurrent : entry.multiobj;
  if (!list) list = Ref::check(PyList_New(0));
  // Drop references to Env objects that are gone before the list grows.
  if (PyList_GET_SIZE(list.get()) >= 32) {
    Ref alive = Ref::check(PyList_New(0));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.get()); ++i) {
      PyObject *ref = PyList_GET_ITEM(list.get(), i);
      if (!PyWeakref_Check(ref) || Ref(weakref_target(ref)).get() != Py_None)
        check(PyList_Append(alive.get(), ref));
    }
    list = alive;
  }
  Ref ref(PyWeakref_NewRef(env, nullptr));
  if (!ref) {
    // A class without weak references: keep the object itself.
    PyErr_Clear();
    ref = Ref::borrow(env);
  }
  check(PyList_Append(list.get(), ref.get()));
}

void invalidate(PyObject *list) {
  if (!list) return;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
    PyObject *ref = PyList_GET_ITEM(list, i);
    Ref hold = PyWeakref_Check(ref) ? Ref(weakref_target(ref)) : Ref::borrow(ref);
    PyObject *env = hold.get();
    if (env == Py_None) continue;
    if (PyObject_SetAttr(env, RZ_STR("_cenv"), Py_None) < 0) PyErr_Clear();
  }
}

void forget_aux(QLXmodel *m, bool concurrent, bool multiobj) {
  auto it = aux_table().find(m);
  if (it == aux_table().end()) return;
  AuxEnvs entry = std::move(it->second);
  aux_table().erase(it);
  // The lists that stay are put back before any Python code runs.
  if (!concurrent && entry.concurrent) aux_table()[m].concurrent = entry.concurrent;
  if (!multiobj && entry.multiobj) aux_table()[m].multiobj = entry.multiobj;
  if (concurrent) invalidate(entry.concurrent.get());
  if (multiobj) invalidate(entry.multiobj.get());
}

PyObject *aux_env(PyObject *self, PyObject *num, QLXenv *(*get)(QLXmodel *, int)) {
  Ref zero = integer(0);
  if (check(PyObject_RichCompareBool(num, zero.get(), Py_LT)))
    raise_quelix(-1, "Environment number must be non-negative");
  int n = to_c_int(num);
  QLXenv *env = get(model_ptr(self), n);
  if (!env) return none();
  Ref capsule = wrap_ptr(env);
  Ref cls = global(RZ_STR("Env"));
  Ref kwnames = Ref::check(Py_BuildValue("(s)", "cenv"));
  PyObject *args[] = {capsule.get()};
  Ref wrapper = Ref::check(PyObject_Vectorcall(cls.get(), args, 0, kwnames.get()));
  remember_aux(model_ptr(self), get == QLXgetconcurrentenv, wrapper.get());
  return wrapper.release();
}

// --- removal -----------------------------------------------------------------------

void remove_each(PyObject *self, PyObject *iterable) {
  Ref it = Ref::check(PyObject_GetIter(iterable));
  while (Ref item{PyIter_Next(it.get())}) call_method(self, RZ_STR("remove"), item.get());
  if (PyErr_Occurred()) throw_pyerr();
}

}  // namespace

// --- helpers for the other model units -----------------------------------------

QLXmodel *model_ptr(PyObject *self) { return model_in(fget(self, k_cmodel())); }

void model_check_live(PyObject *self) {
  if (fget(self, k_cmodel()) == Py_None) raise_model_freed();
}

void model_setup(PyObject *self) { setup(self, false); }

PyObject *model_registry(PyObject *self, HandleKind kind) {
  return settled(fget(self, row_of(kind).registry()));
}

namespace {
getattrofunc g_model_getattro = nullptr;

// Reads of the constraint registries and of the instance dictionary by name
// see every handle made.
PyObject *model_getattro(PyObject *self, PyObject *name) {
  try {
    if (reads_field(name, k_constrs(), "_Model__constrs")) settled(fget(self, k_constrs()));
    if (reads_field(name, k_qconstrs(), "_Model__qconstrs")) settled(fget(self, k_qconstrs()));
  } catch (...) {
    rz::rethrow_forced_unwind();
    set_error_from_exception();
    return nullptr;
  }
  return g_model_getattro(self, name);
}
}  // namespace

void model_install_registry_reads(PyObject *cls) {
  PyTypeObject *type = (PyTypeObject *)cls;
  g_model_getattro = type->tp_getattro;
  type->tp_getattro = model_getattro;
  PyType_Modified(type);
}

PyObject *model_appendable_registry(PyObject *self, HandleKind kind) {
  PyObject *reg = fget(self, row_of(kind).registry());
  if (!PyList_Check(reg)) raise_quelix(0, "Model has already been freed");
  return reg;
}

void raise_model_freed() { raise_quelix(0, "Model has already been freed"); }

// --- object and lifetime -----------------------------------------------------------

PyObject *Model___init__(PyObject *const *a) {
  PyObject *self = a[0], *name = a[1], *cmodel = a[3];
  Ref env = Ref::borrow(a[2]);
  fset(self, k_cmodel(), Py_None);
  fset(self, k_callback(), Py_None);
  fset_int(self, k_updatemode(), -1);
  fset_int(self, k_newranges(), 0);
  const bool adopted = cmodel != Py_None;
  if (adopted) {
    // Only the module's own operations pass a library handle here.
    if (!PyCapsule_CheckExact(cmodel))
      raisef(PyExc_TypeError, "cmodel must be a library model handle, not %.200s",
             Py_TYPE(cmodel)->tp_name);
    fset(self, k_cmodel(), cmodel);
  } else {
    if (env.get() == Py_None) {
      Ref quelix = global(RZ_STR("quelix"));
      env = call_method(quelix.get(), RZ_STR("_getdefaultenv"));
    }
    Ref cenv = Ref::check(PyObject_GetAttr(env.get(), RZ_STR("_cenv")));
    auto *envp = unwrap<QLXenv>(cenv.get());
    Ref holder;
    const char *model_name = c_text_of(name, holder);
    QLXmodel *m = nullptr;
    int rc = QLXnewmodel(envp, &m, model_name, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    check_library(rc, env.get());
    Ref capsule = wrap_owned(m, QLXfreemodel);
    fset(self, k_cmodel(), capsule.get());
  }
  QLXmodel *m = model_ptr(self);
  // The user environment is recorded together with its count (below), so
  // that disposing of a model whose construction failed before that point
  // never lowers a count it did not raise.
  fset(self, k_uenv(), Py_None);
  {
    Ref own = wrap_ptr(QLXgetenv(m));
    Ref cls = global(RZ_STR("Env"));
    Ref kwnames = Ref::check(Py_BuildValue("(s)", "cenv"));
    PyObject *args[] = {own.get()};
    Ref wrapper = Ref::check(PyObject_Vectorcall(cls.get(), args, 0, kwnames.get()));
    fset(self, k_env(), wrapper.get());
  }
  for (const KindRow &row : kKinds) fset(self, row.registry(), Py_None);
  if (!adopted) setup(self, true);
  if (env.get() != Py_None) {
    Ref count = Ref::check(PyObject_GetAttr(env.get(), RZ_STR("_modcnt")));
    Ref one = integer(1);
    Ref raised = Ref::check(PyNumber_Add(count.get(), one.get()));
    check(PyObject_SetAttr(env.get(), RZ_STR("_modcnt"), raised.get()));
  }
  fset(self, k_uenv(), env.get());
  {
    Ref cls = global(RZ_STR("ParamClass"));
    Ref params = Ref::check(PyObject_CallOneArg(cls.get(), fget(self, k_env())));
    fset(self, RZ_STR("Params"), params.get());
    fset(self, RZ_STR("params"), params.get());
  }
  int rc = QLXsetlogcallbackfunc(m, log_entry, nullptr);
  check_library(rc, self);
  call_method(self, RZ_STR("update"));
  return none();
}

PyObject *Model___dir__(PyObject *const *a) {
  PyObject *cmodel = fget(a[0], k_cmodel());
  return dir_with_attributes(a[0], cmodel == Py_None ? nullptr : cmodel, QLX_OBJ_MODEL);
}

PyObject *Model___del__(PyObject *const *a) {
  call_method(a[0], RZ_STR("close"));
  return none();
}

PyObject *Model_dispose(PyObject *const *a) {
  PyObject *self = a[0];
  PyObject *cmodel = fget(self, k_cmodel());
  if (cmodel == Py_None) return none();
  // Rows kept for the library go with the model.
  QLXmodel *m = unwrap<QLXmodel>(cmodel);
  drop_rows(m);
  QLXfreemodel(m);
  forget_aux(m, true, true);
  model_forget_run_entry(m);
  fset(self, k_cmodel(), Py_None);
  for (const KindRow &row : kKinds) {
    PyObject *reg = fget(self, row.registry());
    if (PyList_Check(reg)) {
      Ref hold = Ref::borrow(reg);
      row_blocks_detach(reg, true);
      PyObject *key = handle_info(row.kind).index_key();
      for (Py_ssize_t j = 0; j < PyList_GET_SIZE(reg); ++j) {
        Ref h = Ref::borrow(PyList_GET_ITEM(reg, j));
        if (is_row_block(h.get())) continue;  // detached above
        set_field(h.get(), key_cmodel(), Py_None);
        set_index(h.get(), key, -1);
      }
    }
    fset(self, row.registry(), Py_None);
  }
  PyObject *uenv = fget(self, k_uenv());
  if (uenv != Py_None) {
    Ref hold = Ref::borrow(uenv);
    Ref count = Ref::check(PyObject_GetAttr(uenv, RZ_STR("_modcnt")));
    Ref one = integer(1);
    Ref lowered = Ref::check(PyNumber_Subtract(count.get(), one.get()));
    check(PyObject_SetAttr(uenv, RZ_STR("_modcnt"), lowered.get()));
  }
  fset(self, k_uenv(), Py_None);
  // The model's own environment went with the library model: its wrapper
  // (and so Params) no longer names it.
  PyObject *own = fget(self, k_env());
  if (own != Py_None) {
    check(PyObject_SetAttr(own, RZ_STR("_cenv"), Py_None));
    env_mark_model_freed(own);
  }
  return none();
}

PyObject *Model__typename(PyObject *const *) { return PyUnicode_FromString("Model"); }
PyObject *Model__typeenum(PyObject *const *) { return PyLong_FromLong(QLX_OBJ_MODEL); }

PyObject *Model___repr__(PyObject *const *a) {
  PyObject *self = a[0];
  if (fget(self, k_cmodel()) == Py_None) return PyUnicode_FromString("<quelix.Model empty model>");
  Ref ismip = Ref::check(PyObject_GetAttrString(self, "IsMIP"));
  Ref numconstrs = Ref::check(PyObject_GetAttrString(self, "NumConstrs"));
  Ref numvars = Ref::check(PyObject_GetAttrString(self, "NumVars"));
  Ref name = Ref::check(PyObject_GetAttrString(self, "ModelName"));
  Ref one = integer(1);
  bool mip = check(PyObject_RichCompareBool(ismip.get(), one.get(), Py_EQ)) != 0;
  Ref empty = Ref::check(PyUnicode_FromString(""));
  if (check(PyObject_RichCompareBool(name.get(), empty.get(), Py_EQ)))
    name = Ref::check(PyUnicode_FromString("Unnamed"));
  Ref params = Ref::check(PyObject_GetAttrString(self, "Params"));
  Ref changes = call_method(params.get(), RZ_STR("_getChangeList"));
  return PyUnicode_FromFormat("<quelix.Model %s instance %S: %S constrs, %S vars, %S>",
                              mip ? "MIP" : "Continuous", name.get(), numconstrs.get(),
                              numvars.get(), changes.get());
}

PyObject *Model___getattr__(PyObject *const *a) {
  return call_method(a[0], RZ_STR("getAttr"), a[1]).release();
}

PyObject *Model___setattr__(PyObject *const *a) {
  if (private_name(a[1])) {
    check(PyObject_GenericSetAttr(a[0], a[1], a[2]));
    return none();
  }
  Ref r = Ref::check(PyObject_CallMethodObjArgs(a[0], RZ_STR("setAttr"), a[1], a[2], nullptr));
  return none();
}

// --- registries ------------------------------------------------------------------------

PyObject *Model___setup(PyObject *const *a) {
  setup(a[0], check(PyObject_IsTrue(a[1])) != 0);
  return none();
}

namespace {
PyObject *registry_entry(PyObject *self, HandleKind kind, PyObject *index) {
  setup(self, false);
  return PyObject_GetItem(settled(fget(self, row_of(kind).registry())), index);
}
}  // namespace

PyObject *Model___getVar(PyObject *const *a) { return registry_entry(a[0], HandleKind::Var, a[1]); }
PyObject *Model___getConstr(PyObject *const *a) {
  return registry_entry(a[0], HandleKind::Constr, a[1]);
}
PyObject *Model___getSOS(PyObject *const *a) { return registry_entry(a[0], HandleKind::SOS, a[1]); }
PyObject *Model___getQConstr(PyObject *const *a) {
  return registry_entry(a[0], HandleKind::QConstr, a[1]);
}
PyObject *Model___getGenConstr(PyObject *const *a) {
  return registry_entry(a[0], HandleKind::GenConstr, a[1]);
}

PyObject *Model__owns(PyObject *const *a) {
  Ref theirs = Ref::check(PyObject_GetAttr(a[1], k_cmodel()));
  return PyObject_RichCompare(theirs.get(), fget(a[0], k_cmodel()), Py_EQ);
}

PyObject *Model___isAttrAvailable(PyObject *const *a) {
  Ref holder;
  const char *name = c_text_of(a[1], holder);
  return PyLong_FromLong(QLXisattravailable(model_ptr(a[0]), name));
}

// --- lazy update ----------------------------------------------------------------------

PyObject *Model_update(PyObject *const *a) {
  PyObject *self = a[0];
  sync_handles(self);
  int rc = QLXupdatemodel(model_ptr(self));
  check_library(rc, self);
  return none();
}

void sync_handles(PyObject *self) {
  model_check_live(self);
  QLXmodel *m = model_ptr(self);

  // One pending variable handle per counted range constraint, behind every
  // variable added since the last update. The count is cleared as soon as
  // they are appended, so an update that fails later never appends them
  // twice.
  Py_ssize_t ranges = fget_size(self, k_newranges(), 0);
  PyObject *vars = fget(self, k_vars());
  if (ranges > 0 && PyList_Check(vars)) {
    PyObject *cmodel = fget(self, k_cmodel());
    for (Py_ssize_t k = 0; k < ranges; ++k) {
      Ref h = new_handle(HandleKind::Var, cmodel, -1);
      check(PyList_Append(vars, h.get()));
    }
    fset_int(self, k_newranges(), 0);
  }

  for (const KindRow &row : kKinds) {
    if (row.live) update_counted(self, m, row);
    else update_uncounted(self, m, row);
  }

  fset_int(self, k_newranges(), 0);
  fset_int(self, k_updatemode(), -1);
}

// The UpdateMode of the current update period: read through the model's
// params on first need and kept until the next update forgets it.
PyObject *Model___getupdatemode(PyObject *const *a) {
  PyObject *self = a[0];
  Ref minus_one = integer(-1);
  if (check(PyObject_RichCompareBool(fget(self, k_updatemode()), minus_one.get(), Py_EQ))) {
    Ref params = Ref::check(PyObject_GetAttrString(self, "params"));
    Ref mode = Ref::check(PyObject_GetAttrString(params.get(), "UpdateMode"));
    fset(self, k_updatemode(), mode.get());
  }
  return Py_NewRef(fget(self, k_updatemode()));
}

// --- attribute access and log messages ------------------------------------------------

PyObject *Model_getAttr(PyObject *const *a) {
  PyObject *self = a[0], *attrname = a[1];
  Ref objs = Ref::borrow(a[2]);
  model_check_live(self);
  AttrInfo info = attr_info(self, attrname);
  const KindRow *row = row_of_type(info.objtype);
  if (objs.get() == Py_None && row)
    objs = Ref::check(PyObject_CallMethod(self, row->getter, nullptr));
  if (objs.get() == Py_None) return call_global(RZ_STR("__getattr"), {self, attrname}).release();

  Ref attrtype = integer(info.type);
  if (PyDict_Check(objs.get())) {
    Ref values_view = call_method(objs.get(), RZ_STR("values"));
    Ref values = Ref::check(PySequence_List(values_view.get()));
    check_kinds(values.get(), attrname, info.objtype);
    Ref keys_view = call_method(objs.get(), RZ_STR("keys"));
    Ref keys = Ref::check(PySequence_List(keys_view.get()));
    Ref positions = positions_of(self, values.get(), info.objtype);
    Ref read = call_global(RZ_STR("__gettypedattrlist"),
                           {self, attrname, attrtype.get(), positions.get()});
    Ref pairs = Ref::check(PyObject_CallFunctionObjArgs((PyObject *)&PyZip_Type, keys.get(),
                                                        read.get(), nullptr));
    Ref pair_list = Ref::check(PySequence_List(pairs.get()));
    return call_global(RZ_STR("tupledict"), {pair_list.get()}).release();
  }
  if (!is_iterable(objs.get())) raise_quelix(-1, "Unrecognized argument to getAttr");
  // One walk over the caller's iterable: a generator is read once and both
  // checks use what it gave.
  Ref items = Ref::check(PySequence_List(objs.get()));  // our own copy
  check_kinds(items.get(), attrname, info.objtype);
  Ref positions = positions_of(self, items.get(), info.objtype);
  return call_global(RZ_STR("__gettypedattrlist"), {self, attrname, attrtype.get(), positions.get()})
      .release();
}

PyObject *Model_setAttr(PyObject *const *a) {
  PyObject *self = a[0], *attrname = a[1], *arg1 = a[2], *arg2 = a[3];
  model_check_live(self);
  AttrInfo info = attr_info(self, attrname);
  if (info.type < 0) raisef(PyExc_AttributeError, "No attribute named '%s'", text_of(attrname));
  if (arg2 == Py_None && info.objtype != 0)
    raisef(PyExc_AttributeError, "Attribute '%s' is not a Model attribute", text_of(attrname));
  if (info.settable == 0)
    raisef(PyExc_AttributeError, "Attribute '%s' cannot be set", text_of(attrname));
  if (arg2 == Py_None) {
    call_global(RZ_STR("__setattr"), {self, attrname, arg1});
    return none();
  }

  Ref handles, values;
  Py_ssize_t n;
  if (PyDict_Check(arg1)) {
    Ref keys_view = call_method(arg1, RZ_STR("keys"));
    Ref keys = Ref::check(PySequence_List(keys_view.get()));
    n = PyList_GET_SIZE(keys.get());
    handles = Ref::check(PyList_New(n));
    for (Py_ssize_t i = 0; i < n; ++i)
      PyList_SET_ITEM(handles.get(), i,
                      Ref::check(PyObject_GetItem(arg1, PyList_GET_ITEM(keys.get(), i))).release());
    if (is_scalar(arg2) || PyUnicode_Check(arg2)) {
      values = repeated(arg2, n);
    } else if (PyDict_Check(arg2) || is_iterable(arg2)) {
      values = Ref::check(PyList_New(n));
      for (Py_ssize_t i = 0; i < n; ++i)
        PyList_SET_ITEM(values.get(), i,
                        Ref::check(PyObject_GetItem(arg2, PyList_GET_ITEM(keys.get(), i))).release());
    } else {
      raisef(PyExc_AttributeError, "Attribute '%s' argument types do not match", text_of(attrname));
    }
  } else {
    n = PyObject_Size(arg1);
    if (n < 0) {
      if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw_pyerr();
      PyErr_Clear();
      handles = Ref::check(PyList_New(1));
      PyList_SET_ITEM(handles.get(), 0, Py_NewRef(arg1));
      n = 1;
    } else {
      // The handles are read by position, so arg1 must be a sequence.
      handles = Ref::check(PyList_New(n));
      for (Py_ssize_t i = 0; i < n; ++i)
        PyList_SET_ITEM(handles.get(), i, Ref::check(PySequence_GetItem(arg1, i)).release());
    }
    if (is_scalar(arg2) || PyUnicode_Check(arg2)) {
      values = repeated(arg2, n);
    } else {
      Py_ssize_t m = PyObject_Size(arg2);
      if (m < 0) throw_pyerr();
      if (m != n)
        raisef(PyExc_AttributeError, "Attribute '%s' inconsistent lengths of both arguments",
               text_of(attrname));
      values = Ref::borrow(arg2);
    }
  }
  // Every handle must be of the attribute's kind and of this model, so a
  // write never lands on another element.
  check_kinds(handles.get(), attrname, info.objtype);
  Ref positions = positions_of(self, handles.get(), info.objtype);
  Ref attrtype = integer(info.type);
  call_global(RZ_STR("__settypedattrlist"),
              {self, attrname, attrtype.get(), positions.get(), values.get()});
  return none();
}

PyObject *Model_prefetchAttr(PyObject *const *a) {
  model_check_live(a[0]);
  call_global(RZ_STR("__prefetchattr"), {a[0], a[1]});
  return none();
}

PyObject *Model_message(PyObject *const *a) {
  Ref newline = Ref::check(PyUnicode_FromString("\n"));
  Ref line = Ref::check(PyNumber_Add(a[1], newline.get()));
  Ref holder;
  const char *text = c_text_of(line.get(), holder);
  QLXmsg(QLXgetenv(model_ptr(a[0])), text);
  return none();
}

// --- element queries, copies and auxiliary environments ---------------------------------

PyObject *Model_getVars(PyObject *const *a) { return list_prefix(a[0], HandleKind::Var); }
PyObject *Model_getConstrs(PyObject *const *a) { return list_prefix(a[0], HandleKind::Constr); }
PyObject *Model_getSOSs(PyObject *const *a) { return list_numbered(a[0], HandleKind::SOS); }
PyObject *Model_getQConstrs(PyObject *const *a) { return list_numbered(a[0], HandleKind::QConstr); }
PyObject *Model_getGenConstrs(PyObject *const *a) {
  return list_numbered(a[0], HandleKind::GenConstr);
}

PyObject *Model_getVarByName(PyObject *const *a) {
  return by_name(a[0], a[1], HandleKind::Var, QLXgetvarbyname);
}
PyObject *Model_getConstrByName(PyObject *const *a) {
  return by_name(a[0], a[1], HandleKind::Constr, QLXgetconstrbyname);
}

PyObject *Model_getJSONSolution(PyObject *const *a) {
  char *text = nullptr;
  int rc = QLXgetjsonsolution(model_ptr(a[0]), &text);
  check_library(rc, a[0]);
  return take_library_text(text).release();
}

PyObject *Model_getConcurrentEnv(PyObject *const *a) {
  return aux_env(a[0], a[1], QLXgetconcurrentenv);
}
PyObject *Model_getMultiobjEnv(PyObject *const *a) { return aux_env(a[0], a[1], QLXgetmultiobjenv); }

PyObject *Model_discardConcurrentEnvs(PyObject *const *a) {
  QLXmodel *m = model_ptr(a[0]);
  QLXdiscardconcurrentenvs(m);
  if (m) forget_aux(m, true, false);
  return none();
}
PyObject *Model_discardMultiobjEnvs(PyObject *const *a) {
  QLXmodel *m = model_ptr(a[0]);
  QLXdiscardmultiobjenvs(m);
  if (m) forget_aux(m, false, true);
  return none();
}

PyObject *Model_copy(PyObject *const *a) {
  QLXmodel *copy = QLXcopymodel(model_ptr(a[0]));
  if (!copy) raise_quelix(-1, "Failed to create copy");
  Ref capsule = wrap_owned(copy, QLXfreemodel);
  Ref cls = global(RZ_STR("Model"));
  Ref kwnames = Ref::check(Py_BuildValue("(ss)", "cmodel", "env"));
  PyObject *args[] = {capsule.get(), fget(a[0], k_uenv())};
  return PyObject_Vectorcall(cls.get(), args, 0, kwnames.get());
}

// --- removal ------------------------------------------------------------------------------

PyObject *Model_remove(PyObject *const *a) {
  PyObject *self = a[0], *items = a[1];
  RecursionGuard guard(" while removing nested items");
  if (PyList_Check(items) || PyTuple_Check(items)) {
    remove_each(self, items);
  } else if (PyDict_Check(items)) {
    Ref values = call_method(items, RZ_STR("values"));
    remove_each(self, values.get());
  } else if (instance_of_optional(items, RZ_STR("MConstr"))) {
    Ref arr = Ref::check(PyObject_GetAttrString(items, "_constrarr"));
    remove_each(self, Ref::check(PyObject_GetAttrString(arr.get(), "flat")).get());
  } else if (instance_of_optional(items, RZ_STR("MQConstr"))) {
    Ref arr = Ref::check(PyObject_GetAttrString(items, "_qconstrarr"));
    remove_each(self, Ref::check(PyObject_GetAttrString(arr.get(), "flat")).get());
  } else if (instance_of_optional(items, RZ_STR("MVar"))) {
    Ref arr = Ref::check(PyObject_GetAttrString(items, "_vararr"));
    remove_each(self, Ref::check(PyObject_GetAttrString(arr.get(), "flat")).get());
  } else {
    call_method(self, RZ_STR("_removeone"), items);
  }
  return none();
}

PyObject *Model__removeone(PyObject *const *a) {
  PyObject *self = a[0], *item = a[1];
  // The class names, interned once and kept for the life of the process.
  static PyObject *names[kHandleKindCount] = {};
  if (!names[kHandleKindCount - 1])
    for (int k = 0; k < kHandleKindCount; ++k)
      if (!(names[k] = PyUnicode_InternFromString(kHandleInfos[k].class_name))) throw_pyerr();
  const KindRow *row = nullptr;
  for (int k = 0; k < kHandleKindCount; ++k) {
    if (instance_of_optional(item, names[k])) {
      row = &kKinds[k];
      break;
    }
  }
  if (!row) raise_quelix(-1, "Item to be removed not a Var, Constr, SOS, QConstr, or GenConstr");
  Ref theirs = Ref::check(PyObject_GetAttr(item, k_cmodel()));
  if (!check(PyObject_RichCompareBool(theirs.get(), fget(self, k_cmodel()), Py_EQ)))
    raise_quelix(-1, "Item to be removed is not in model");
  PyObject *key = handle_info(row->kind).index_key();
  Ref stored_index = raw_index_obj(item, key);
  int index = to_c_int(stored_index.get());
  if (index == -1) raise_quelix(-1, row->not_exist);
  if (index >= 0) {
    set_index(item, key, -3 - static_cast<Py_ssize_t>(index));
    if (row->pending) fset(self, row->pending(), Py_True);
  }
  return none();
}

}  // namespace rz
