// Whole-array attribute access of the matrix handles; see matrix_attr.h.
#include "matrix/matrix_attr.h"
#include "matrix/row_block.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/deferred.h"
#include "runtime/np.h"
#include "services/attrconv.h"
#include "services/extern.h"
#include "expr/linexpr.h"
#include "runtime/slot_fields.h"
#include "runtime/errors.h"
#include "runtime/capsules.h"
#include "runtime/module.h"
#include "runtime/pyutil.h"

namespace rz {

static_assert(sizeof(int) == 4, "the library's int lists are read as int32 arrays");

namespace {

PyArrayObject *as_np(const Ref &r) { return reinterpret_cast<PyArrayObject *>(r.get()); }

PyObject *index_key(const MatrixInfo &info) { return handle_info(info.element).index_key(); }

// Where a matrix handle's attribute access may go.
enum class ModelState {
  Empty,  // no element: reads give an empty array, writes and prefetches nothing
  Freed,  // elements whose model was disposed
  Live,
};

struct Target {
  Ref arr;     // the element array, an ndarray
  Ref cmodel;  // the handle's `_cmodel`
  Ref first_cmodel;  // the `_cmodel` of the first element in C order (null: none read)
  ModelState state = ModelState::Empty;
  Ref name_holder;
  const char *name = nullptr;  // the attribute name as UTF-8
  AttrInfo attr;
  QLXmodel *model() const { return model_in(cmodel.get()); }
};

// The first element in C order: the one at the array's data pointer, whatever
// the strides.
Ref first_element(PyArrayObject *arr) {
  return Ref::check(PyArray_GETITEM(arr, static_cast<const char *>(PyArray_DATA(arr))));
}

// Model.dispose detaches every handle of the model (its `_cmodel` becomes
// None) but cannot reach the matrix handles, whose `_cmodel` still names the
// freed library model. The first element tells: a matrix handle of a live
// model never holds a detached element in first place. An element that is
// no handle at all is left for the index walk to refuse.
ModelState model_state(PyObject *cmodel, PyArrayObject *arr, Ref *first_cmodel = nullptr) {
  if (PyArray_SIZE(arr) == 0) return ModelState::Empty;
  if (cmodel == Py_None) return ModelState::Freed;
  Ref first = first_element(arr);
  Ref element_cmodel(generic_getattr(first.get(), key_cmodel()));
  if (!element_cmodel) PyErr_Clear();
  bool freed = element_cmodel.get() == Py_None;
  if (first_cmodel) *first_cmodel = std::move(element_cmodel);
  return freed ? ModelState::Freed : ModelState::Live;
}

// The start of every access: the handle's array and model, then (with a
// live model) the attribute's information. False for a handle without
// elements, which the access answers without the library; a disposed
// model raises QuelixError(0, "Model has already been freed").
bool open_attr(Target &t, PyObject *self, PyObject *attrname, const MatrixInfo &info) {
  t.cmodel = need_field(self, key_cmodel());
  t.arr = matrix_array(self, info);
  t.state = model_state(t.cmodel.get(), as_np(t.arr), &t.first_cmodel);
  if (t.state == ModelState::Empty) return false;
  if (t.state == ModelState::Freed) raise_quelix(0, "Model has already been freed");
  t.name = c_text_of(attrname, t.name_holder);
  // A name the library does not know: "'razidezu.<class>' object has no
  // attribute '<name>'".
  if (QLXgetattrinfo(t.model(), t.name, &t.attr.datatype, &t.attr.objtype, &t.attr.settable))
    raise_no_attribute_of(text(info.class_name).get(), attrname);
  return true;
}

// getAttr and setAttr word an attribute of another object type with the
// element class's name (for MQConstr its own).
void require_object_type(const AttrInfo &a, const MatrixInfo &info, PyObject *attrname) {
  if (a.objtype == object_type(info.element)) return;
  Ref message = concat(text(info.objtype_error).get(), attrname);
  message = concat(message.get(), text("'").get());
  raise_attribute_error(message.get());
}

// A new array of the handle's shape (C order) for a read's results.
Ref result_array(const Ref &arr, PyArray_Descr *descr) {
  PyArrayObject *a = as_np(arr);
  return Ref::check(PyArray_NewFromDescr(&PyArray_Type, descr, PyArray_NDIM(a), PyArray_DIMS(a),
                                         nullptr, nullptr, 0, nullptr));
}

// Whether every value of v[0..n) lies in [lo, hi] (never true for NaN): the
// test that lets a read or write skip its infinity pass. Two values at a
// time where the compiler has vector types, without a branch per value.
bool all_within(const double *v, size_t n, double lo, double hi) {
  size_t k = 0;
#if defined(__GNUC__)
  typedef double Pair __attribute__((vector_size(16)));
  constexpr size_t kBlock = 64;
  const Pair los = {lo, lo}, his = {hi, hi};
  for (; k + kBlock <= n; k += kBlock) {
    Pair p;
    std::memcpy(&p, v + k, sizeof p);
    auto ge = p >= los, le = p <= his;
    for (size_t j = 2; j < kBlock; j += 2) {
      std::memcpy(&p, v + k + j, sizeof p);
      ge &= p >= los;
      le &= p <= his;
    }
    ge &= le;
    if ((ge[0] & ge[1]) == 0) break;  // a value outside: the block is looked at again
  }
#endif
  for (; k < n; ++k)
    if (!(v[k] >= lo && v[k] <= hi)) return false;
  return true;
}

Ref unicode1_descr_array(const Ref &arr) {
  PyArray_Descr *descr = nullptr;
  Ref spec = text("U1");
  if (!PyArray_DescrConverter(spec.get(), &descr)) throw_pyerr();
  return result_array(arr, descr);
}

}  // namespace

PyObject *matrix_array_key(const MatrixInfo &info) {
  static PyObject *keys[std::size(kMatrixInfos)] = {};
  PyObject *&key = keys[static_cast<int>(info.kind)];
  if (!key) key = check(PyUnicode_InternFromString(info.array_field));
  return key;
}

Ref matrix_array(PyObject *self, const MatrixInfo &info) {
  ensure_numpy();
  if (info.kind != MatrixKind::MVar) mconstr_materialize(self);
  Ref arr = need_field(self, matrix_array_key(info));
  if (PyArray_Check(arr.get())) return arr;
  return Ref::check(PyArray_FromAny(arr.get(), nullptr, 0, 0, 0, nullptr));
}

Ref c_order_objects(PyObject *arr) {
  ensure_numpy();
  if (PyArray_Check(arr)) {
    auto *a = reinterpret_cast<PyArrayObject *>(arr);
    if (PyArray_TYPE(a) == NPY_OBJECT && PyArray_IS_C_CONTIGUOUS(a) && PyArray_ISALIGNED(a))
      return Ref::borrow(arr);
  }
  return Ref::check(PyArray_FromAny(arr, PyArray_DescrFromType(NPY_OBJECT), 0, 0,
                                    NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED, nullptr));
}

namespace {

// --- the index cache -------------------------------------------------------------------
// Reading the index field of every handle is most of the module's work in a
// whole-array access (a generic attribute look-up per element). For large
// arrays the positions are kept and reused while
//   - no index field of an existing handle has been rewritten since
//     (index_epoch(): the model's update, remove and dispose, a handle's
//     __init__ and its "_" assignments all raise it), and
//   - the array holds the very same objects in the same places (compared
//     pointer by pointer, so a changed element is always seen).
// Only arrays whose elements are all of one of the module's own handle
// classes are kept (a subclass might compute its field). An entry holds a
// reference to each of its elements, so that no other object can take an
// element's address while the entry lives, and a weak reference to the
// array, whose death removes the entry.
//
// The comparison reads the array's pointers against the entry's. Handles
// made one after another mostly lie at equal distances in memory, so the
// entry describes its elements as runs of equal strides where that takes
// much less room than the pointers: a hit then reads the array's pointers
// and a few runs, not a second copy of them (a re-solve's reads of X, RC
// and Pi compared 40 KB of kept pointers at 2000 columns, all of it cold).

// What a walk of the elements gives: their raw index fields in C order, and
// whether every element's `_cmodel` is the first element's (the `_cmodel`
// field is rewritten only where index_epoch() is raised too).
struct Walk {
  Positions indices;
  bool one_model = true;
};

// Elements k0, k0 + 1, ..., k0 + count - 1 of an entry, at first,
// first + stride, ... (bytes).
struct PointerRun {
  uintptr_t first = 0;
  uintptr_t stride = 0;  // modulo 2^64: a run may go down in memory
  size_t count = 0;
};

struct IndexCacheEntry {
  PyObject *array_ref = nullptr;  // owned weak reference to the element array
  PyObject *key = nullptr;        // the index field's interned name
  unsigned long long epoch = 0;
  std::vector<PyObject *> elements;  // owned references, C order
  std::vector<PointerRun> runs;      // the same as runs (empty: compared with `elements`)
  Positions indices;
  bool one_model = true;
};

// The runs of equal strides that make up items[0..n), or none where they
// would take more than a quarter of the pointers' room.
std::vector<PointerRun> pointer_runs(PyObject *const *items, size_t n) {
  std::vector<PointerRun> runs;
  const size_t most = n * sizeof(PyObject *) / 4 / sizeof(PointerRun);
  size_t k = 0;
  while (k < n) {
    PointerRun r;
    r.first = reinterpret_cast<uintptr_t>(items[k]);
    r.count = 1;
    if (k + 1 < n) {
      r.stride = reinterpret_cast<uintptr_t>(items[k + 1]) - r.first;
      r.count = 2;
      while (k + r.count < n &&
             reinterpret_cast<uintptr_t>(items[k + r.count]) - reinterpret_cast<uintptr_t>(items[k + r.count - 1]) ==
                 r.stride)
        ++r.count;
    }
    if (runs.size() == most) return {};
    runs.push_back(r);
    k += r.count;
  }
  return runs;
}

// Whether items[0..n) are the pointers the runs describe (their counts
// summing to n). No branch inside a run: one pass over the pointers, four
// at a time where the compiler has vector types.
bool same_as_runs(const std::vector<PointerRun> &runs, PyObject *const *items) {
  static_assert(sizeof(PyObject *) == sizeof(uintptr_t), "pointers compared as integers");
  size_t k = 0;
  for (const PointerRun &r : runs) {
    const uintptr_t *p = reinterpret_cast<const uintptr_t *>(items + k);
    uintptr_t diff = 0;
    size_t j = 0;
#if defined(__GNUC__)
    typedef uintptr_t Pair __attribute__((vector_size(16)));
    Pair want0 = {r.first, r.first + r.stride}, want1 = want0 + 2 * r.stride, acc = {0, 0};
    const uintptr_t four = 4 * r.stride;
    for (; j + 4 <= r.count; j += 4) {
      Pair a, b;
      std::memcpy(&a, p + j, sizeof a);
      std::memcpy(&b, p + j + 2, sizeof b);
      acc |= (a ^ want0) | (b ^ want1);
      want0 += four;
      want1 += four;
    }
    diff = acc[0] | acc[1];
#endif
    for (uintptr_t want = r.first + j * r.stride; j < r.count; ++j, want += r.stride) diff |= p[j] ^ want;
    if (diff) return false;
    k += r.count;
  }
  return true;
}

constexpr size_t kCacheEntries = 16;
// Below this size the walk costs less than the entry's bookkeeping. (An
// entry is made in about the walk's time again and then read at about a
// fifteenth of it: a whole-array read of a few thousand handles, as after
// every re-solve of a model, walked them at 30-35 ns each.)
constexpr npy_intp kCacheMinSize = 256;

// Never destroyed: the process's exit must not release Python objects.
std::vector<IndexCacheEntry> &index_cache() {
  static auto *cache = new std::vector<IndexCacheEntry>();
  return *cache;
}

// Takes entry i out of the cache, then releases its references (which can
// run code that reaches the cache again: finalizers, weak reference
// callbacks).
void drop_entry(size_t i) {
  std::vector<IndexCacheEntry> &cache = index_cache();
  IndexCacheEntry e = std::move(cache[i]);
  cache.erase(cache.begin() + static_cast<std::ptrdiff_t>(i));
  for (PyObject *o : e.elements) Py_DECREF(o);
  Py_XDECREF(e.array_ref);
}

PyObject *evict_dead_array(PyObject *, PyObject *weakref) {
  std::vector<IndexCacheEntry> &cache = index_cache();
  for (size_t i = 0; i < cache.size(); ++i) {
    if (cache[i].array_ref == weakref) {
      drop_entry(i);
      break;
    }
  }
  Py_RETURN_NONE;
}

PyMethodDef kEvictDef = {"_evict_index_cache", evict_dead_array, METH_O, nullptr};

bool still_valid(const IndexCacheEntry &e, PyObject *const *items, npy_intp n) {
  if (e.epoch != index_epoch() || e.elements.size() != static_cast<size_t>(n)) return false;
  if (!e.runs.empty()) return same_as_runs(e.runs, items);
  return std::memcmp(e.elements.data(), items, static_cast<size_t>(n) * sizeof(PyObject *)) == 0;
}

// The entry's first element, read from its runs where it has them (the
// pointers themselves are then left alone).
PyObject *first_element_of(const IndexCacheEntry &e) {
  return e.runs.empty() ? e.elements[0] : reinterpret_cast<PyObject *>(e.runs[0].first);
}

// The kept positions of `arr`'s elements: those kept for `arr` itself, or
// else those of another array that holds the very same elements in the same
// places (a view of it, for example, which an expression keeps instead of
// the variables' own array). Null when none is valid.
const IndexCacheEntry *cached(PyObject *arr, PyObject *key, PyObject *const *items, npy_intp n) {
  for (const IndexCacheEntry &e : index_cache())
    if (e.key == key && Ref(weakref_target(e.array_ref)).get() == arr) return still_valid(e, items, n) ? &e : nullptr;
  for (const IndexCacheEntry &e : index_cache())
    if (e.key == key && e.elements.size() == static_cast<size_t>(n) && first_element_of(e) == items[0] &&
        still_valid(e, items, n))
      return &e;
  return nullptr;
}

// Keeps the positions of `arr`; a failure to make the weak reference only
// means nothing is kept.
void remember(PyObject *arr, PyObject *key, unsigned long long epoch, PyObject *const *items,
              npy_intp n, const Walk &walk) {
  static PyObject *callback = PyCFunction_New(&kEvictDef, nullptr);
  if (!callback) {
    PyErr_Clear();
    return;
  }
  std::vector<IndexCacheEntry> &cache = index_cache();
  for (size_t i = 0; i < cache.size(); ++i) {
    if (cache[i].key == key && Ref(weakref_target(cache[i].array_ref)).get() == arr) {
      drop_entry(i);
      break;
    }
  }
  PyObject *wr = PyWeakref_NewRef(arr, callback);
  if (!wr) {
    PyErr_Clear();
    return;
  }
  IndexCacheEntry e;
  e.array_ref = wr;
  e.key = key;
  e.epoch = epoch;
  e.elements.assign(items, items + n);
  for (PyObject *o : e.elements) Py_INCREF(o);
  e.runs = pointer_runs(items, static_cast<size_t>(n));
  e.indices = walk.indices;
  e.one_model = walk.one_model;
  cache.insert(cache.begin(), std::move(e));
  while (cache.size() > kCacheEntries) drop_entry(cache.size() - 1);
}

}  // namespace

namespace {

Walk walk_elements(PyObject *arr, PyObject *key) {
  Ref objects = c_order_objects(arr);
  npy_intp n = PyArray_SIZE(as_np(objects));
  if (n > INT_MAX) raise(PyExc_OverflowError, "too many elements for one library call");
  auto *items = static_cast<PyObject **>(PyArray_DATA(as_np(objects)));
  bool cacheable = PyArray_Check(arr) && n >= kCacheMinSize;
  if (cacheable) {
    if (const IndexCacheEntry *e = cached(arr, key, items, n)) return {e->indices, e->one_model};
  }
  // Read before the walk: a rewrite while it runs leaves the entry stale.
  unsigned long long epoch = index_epoch();
  HandleKind kind;
  bool exact = n > 0 && items[0] && exact_handle(items[0], &kind);
  auto walked = std::make_shared<std::vector<int>>(static_cast<size_t>(n));
  std::vector<int> &ind = *walked;
  Walk walk;
  Ref first_model;
  for (npy_intp k = 0; k < n; ++k) {
    // The generic look-up reads the handle's own storage; it never reaches
    // a class's __getattr__ (which would go to the library).
    PyObject *element = items[k] ? items[k] : Py_None;
    exact = exact && Py_TYPE(element) == Py_TYPE(items[0]);
    Ref v = Ref::check(generic_getattr(element, key));
    ind[k] = PyLong_CheckExact(v.get()) ? int_to_c_int(v.get()) : to_c_int(v.get());
    Ref model(generic_getattr(element, key_cmodel()));
    if (!model) PyErr_Clear();
    if (k == 0) first_model = std::move(model);
    else walk.one_model = walk.one_model && model.get() == first_model.get();
  }
  walk.indices = std::move(walked);
  if (cacheable && exact) remember(arr, key, epoch, items, n, walk);
  return walk;
}

// The positions of the handle's elements for a read or write, refusing
// elements of another model than the handle's: the library would take their
// positions as those of other elements of the handle's model.
Positions positions_in_model(const Target &t, const MatrixInfo &info) {
  Walk walk = walk_elements(t.arr.get(), index_key(info));
  if (!walk.one_model || t.first_cmodel.get() != t.cmodel.get()) raise_not_in_model(info.not_in_model);
  return walk.indices;
}

}  // namespace

Positions raw_indices(PyObject *arr, PyObject *key) { return walk_elements(arr, key).indices; }

void remember_positions(PyObject *arr, PyObject *key, std::vector<int> indices) {
  if (!PyArray_Check(arr)) return;
  auto *a = reinterpret_cast<PyArrayObject *>(arr);
  npy_intp n = PyArray_SIZE(a);
  if (n < kCacheMinSize || (size_t)n != indices.size() || PyArray_TYPE(a) != NPY_OBJECT ||
      !PyArray_IS_C_CONTIGUOUS(a) || !PyArray_ISALIGNED(a))
    return;
  Walk walk;
  walk.indices = std::make_shared<std::vector<int>>(std::move(indices));
  remember(arr, key, index_epoch(), static_cast<PyObject **>(PyArray_DATA(a)), n, walk);
}

Positions raw_indices_in_model(PyObject *arr, PyObject *key, PyObject *cmodel,
                               const char *not_in_model) {
  Walk walk = walk_elements(arr, key);
  if (walk.indices->empty()) return walk.indices;
  // Every element shares the first one's `_cmodel` (one_model), so the
  // first one answers for all.
  Ref objects = c_order_objects(arr);
  PyObject *first = *static_cast<PyObject **>(PyArray_DATA(as_np(objects)));
  Ref model(first ? generic_getattr(first, key_cmodel()) : nullptr);
  if (!model) PyErr_Clear();
  if (!walk.one_model || !model || (model.get() != cmodel && !equals(model.get(), cmodel)))
    raise_not_in_model(not_in_model);
  return walk.indices;
}

Positions kept_indices_in_model(PyObject *arr, PyObject *key, PyObject *cmodel) {
  if (!PyArray_Check(arr)) return nullptr;
  Ref objects = c_order_objects(arr);
  npy_intp n = PyArray_SIZE(as_np(objects));
  if (n < kCacheMinSize) return nullptr;
  auto *items = static_cast<PyObject **>(PyArray_DATA(as_np(objects)));
  const IndexCacheEntry *e = cached(arr, key, items, n);
  if (!e || !e->one_model || !items[0]) return nullptr;
  Positions kept = e->indices;
  Ref model(generic_getattr(items[0], key_cmodel()));
  if (!model) PyErr_Clear();
  if (!model || (model.get() != cmodel && !equals(model.get(), cmodel))) return nullptr;
  return kept;
}

Ref index_array(PyObject *arr, PyObject *key, NPY_ORDER order) {
  ensure_numpy();
  Positions positions = raw_indices(arr, key);
  const std::vector<int> &ind = *positions;
  Ref src = PyArray_Check(arr) ? Ref::borrow(arr) : c_order_objects(arr);
  Ref out = Ref::check(PyArray_NewLikeArray(as_np(src), order,
                                            PyArray_DescrFromType(NPY_INT32), 0));
  if (PyArray_IS_C_CONTIGUOUS(as_np(out))) {
    if (!ind.empty()) std::memcpy(PyArray_DATA(as_np(out)), ind.data(), ind.size() * sizeof(int));
    return out;
  }
  // Another layout: the values go in by logical (C) position.
  Ref c = Ref::check(PyArray_SimpleNew(PyArray_NDIM(as_np(out)), PyArray_DIMS(as_np(out)), NPY_INT32));
  if (!ind.empty()) std::memcpy(PyArray_DATA(as_np(c)), ind.data(), ind.size() * sizeof(int));
  check(PyArray_CopyInto(as_np(out), as_np(c)));
  return out;
}

Ref live_cmodel(PyObject *self, PyObject *arr) {
  ensure_numpy();
  Ref holder = PyArray_Check(arr) ? Ref::borrow(arr) : c_order_objects(arr);
  Ref cmodel = need_field(self, key_cmodel());
  if (model_state(cmodel.get(), as_np(holder)) != ModelState::Live) return Ref();
  return cmodel;
}

// --- __dir__ and the member syntax --------------------------------------------------

PyObject *matrix_dir(PyObject *const *a, const MatrixInfo &info) {
  PyObject *self = a[0];
  ensure_numpy();
  // A handle without its fields (made without the constructor) or without
  // a live model lists no library names.
  Ref cmodel;
  if (info.kind != MatrixKind::MVar) mconstr_materialize(self);
  if (PyObject *arr = field(self, matrix_array_key(info)); arr && field(self, key_cmodel()))
    cmodel = live_cmodel(self, arr);
  return dir_with_attributes(self, cmodel.get(), object_type(info.element));
}

PyObject *matrix_getattr_hook(PyObject *const *a) {
  PyObject *self = a[0], *name = a[1];
  // The fields and the host's and NumPy's protocol names all begin with
  // "_": a missing one is answered here, without the library, so that
  // probes (copy, pickle, NumPy's array interfaces) and a handle made
  // without its constructor never recurse through getAttr.
  if (PyUnicode_Check(name) && PyUnicode_GET_LENGTH(name) > 0 &&
      PyUnicode_READ_CHAR(name, 0) == '_') {
    PyErr_Format(PyExc_AttributeError, "'%.100s' object has no attribute '%U'",
                 Py_TYPE(self)->tp_name, name);
    return nullptr;
  }
  return PyObject_CallMethodOneArg(self, RZ_STR("getAttr"), name);
}

// --- getAttr ---------------------------------------------------------------------------

PyObject *matrix_getAttr(PyObject *const *a, const MatrixInfo &info) {
  PyObject *self = a[0], *attrname = a[1];
  Target t;
  if (!open_attr(t, self, attrname, info))
    return result_array(t.arr, PyArray_DescrFromType(NPY_DOUBLE)).release();
  const char *name = t.name;
  const AttrInfo &ai = t.attr;
  require_object_type(ai, info, attrname);
  Positions positions = positions_in_model(t, info);
  const std::vector<int> &ind = *positions;
  int n = static_cast<int>(ind.size());
  QLXmodel *m = t.model();

  Ref out;
  switch (ai.datatype) {
    case kDouble: {
      out = result_array(t.arr, PyArray_DescrFromType(NPY_DOUBLE));
      auto *values = static_cast<double *>(PyArray_DATA(as_np(out)));
      check_library(QLXgetdblattrlist(m, name, n, ind.data(), values), self);
      // Values strictly between -QLX.INFINITY and QLX.INFINITY read as they
      // are (a script's own QLX.INFINITY of 0 or below leaves no such value).
      DoubleLimits limits;
      double inside = std::nextafter(limits.infinity, -HUGE_VAL);
      if (!all_within(values, static_cast<size_t>(n), -inside, inside))
        for (int k = 0; k < n; ++k) values[k] = limits.host_value(values[k]);
      break;
    }
    case kInt: {
      out = result_array(t.arr, PyArray_DescrFromType(NPY_INT32));
      auto *values = static_cast<int *>(PyArray_DATA(as_np(out)));
      check_library(QLXgetintattrlist(m, name, n, ind.data(), values), self);
      break;
    }
    case kChar: {
      std::vector<char> chars(static_cast<size_t>(n));
      check_library(QLXgetcharattrlist(m, name, n, ind.data(), chars.data()), self);
      out = unicode1_descr_array(t.arr);
      auto *values = static_cast<Py_UCS4 *>(PyArray_DATA(as_np(out)));
      for (int k = 0; k < n; ++k) values[k] = static_cast<unsigned char>(chars[k]);
      break;
    }
    case kString: {
      std::vector<char *> texts(static_cast<size_t>(n), nullptr);
      check_library(QLXgetstrattrlist(m, name, n, ind.data(), texts.data()), self);
      out = result_array(t.arr, PyArray_DescrFromType(NPY_OBJECT));
      auto *values = static_cast<PyObject **>(PyArray_DATA(as_np(out)));
      for (int k = 0; k < n; ++k) Py_XSETREF(values[k], host_text(texts[k]).release());
      break;
    }
    default: raise_quelix(kErrorInternal, "Unsupported attribute type");
  }
  return out.release();
}

// --- setAttr ---------------------------------------------------------------------------

namespace {

// The values of a write: one value for every element, a list of one value
// per element in C order, or a numeric array to convert as a whole.
struct Values {
  Ref single;
  Ref items;
  Ref numeric;  // a C-ordered ndarray of a numeric kind, the handle's shape
};

[[noreturn]] void raise_shape_mismatch() { raise(PyExc_AttributeError, "Shape mismatch"); }

bool same_shape(PyArrayObject *x, PyArrayObject *y) {
  int nd = PyArray_NDIM(x);
  if (nd != PyArray_NDIM(y)) return false;
  for (int i = 0; i < nd; ++i)
    if (PyArray_DIM(x, i) != PyArray_DIM(y, i)) return false;
  return true;
}

// The cascade of accepted values, in order: a str (a subclass too), a scalar (taken
// as its float), an ndarray of the handle's shape, an iterable (one entry
// is repeated; several serve a one-dimensional handle of that length).
Values gather(PyObject *value, PyArrayObject *arr) {
  Values v;
  double d;
  if (PyUnicode_Check(value)) {
    v.single = Ref::borrow(value);
  } else if (to_scalar(value, &d)) {
    v.single = Ref::check(PyFloat_FromDouble(d));
  } else if (PyArray_Check(value)) {
    auto *va = reinterpret_cast<PyArrayObject *>(value);
    if (!same_shape(va, arr)) raise_shape_mismatch();
    if (PyArray_ISBOOL(va) || PyArray_ISINTEGER(va) || PyArray_ISFLOAT(va)) v.numeric = Ref::borrow(value);
    else v.items = Ref::check(PySequence_List(getattr(value, RZ_STR("flat")).get()));
  } else if (is_iterable(value)) {
    Ref items = Ref::check(PySequence_List(value));
    Py_ssize_t len = PyList_GET_SIZE(items.get());
    if (len == 1) {
      v.single = Ref::borrow(PyList_GET_ITEM(items.get(), 0));
    } else {
      if (PyArray_NDIM(arr) != 1 || PyArray_DIM(arr, 0) != len) raise_shape_mismatch();
      v.items = items;
    }
  } else {
    raise(PyExc_AttributeError, "Use scalar or ndarray to set attribute");
  }
  return v;
}

// The numeric array cast to `type` in C order (float() and int() of each
// element give the same numbers, except that int() refuses non-finite
// floats and floats are truncated: so only integer kinds take the int path).
Ref numeric_as(const Ref &numeric, int type) {
  return Ref::check(PyArray_FROMANY(numeric.get(), type, 0, 0,
                                    NPY_ARRAY_IN_ARRAY | NPY_ARRAY_FORCECAST));
}

bool casts_to_int64(const Ref &numeric) {
  auto *a = as_np(numeric);
  return (PyArray_ISBOOL(a) || PyArray_ISINTEGER(a)) &&
         PyArray_CanCastSafely(PyArray_TYPE(a), NPY_INT64);
}

template <class T, class Convert>
std::vector<T> per_element(const Values &v, int n, Convert convert) {
  std::vector<T> out(static_cast<size_t>(n));
  if (v.single) {
    T one = convert(v.single.get());
    std::fill(out.begin(), out.end(), one);
  } else {
    for (int k = 0; k < n; ++k) out[k] = convert(PyList_GET_ITEM(v.items.get(), k));
  }
  return out;
}

// The doubles of a write. A numeric array without infinities is passed to
// the library as it is (cast to float64 in C order only when it is not
// already); otherwise the values are converted into a buffer of their own,
// the host's infinities becoming +-QLX.INFINITY.
struct DoubleValues {
  Ref array;
  std::vector<double> own;
  const double *data = nullptr;
};

DoubleValues double_values(Values &v, int n) {
  DoubleValues out;
  if (!v.numeric) {
    out.own = per_element<double>(v, n, library_double);
    out.data = out.own.data();
    return out;
  }
  out.array = numeric_as(v.numeric, NPY_DOUBLE);
  const auto *src = static_cast<const double *>(PyArray_DATA(as_np(out.array)));
  out.data = src;
  // Every value finite in the host's sense: the array goes as it is (NaN
  // takes the copy below, which leaves it for the library to refuse).
  if (all_within(src, static_cast<size_t>(n), -DBL_MAX, DBL_MAX)) return out;
  double infinity = qlx_double(RZ_STR("INFINITY"));
  out.own.assign(src, src + n);
  for (double &d : out.own) {
    if (d == Py_HUGE_VAL) d = infinity;
    else if (d == -Py_HUGE_VAL) d = -infinity;
  }
  out.data = out.own.data();
  return out;
}

std::vector<int> int_values(Values &v, int n) {
  if (v.numeric && !casts_to_int64(v.numeric))
    v.items = Ref::check(PySequence_List(getattr(v.numeric.get(), RZ_STR("flat")).get()));
  else if (v.numeric) {
    Ref c = numeric_as(v.numeric, NPY_INT64);
    const auto *src = static_cast<const npy_int64 *>(PyArray_DATA(as_np(c)));
    std::vector<int> out(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
      if (src[k] < INT_MIN || src[k] > INT_MAX)
        raise(PyExc_OverflowError, "value too large to convert to int");
      out[k] = static_cast<int>(src[k]);
    }
    return out;
  }
  return per_element<int>(v, n, to_c_int);
}

// Any other data type takes the values one by one.
void to_items(Values &v) {
  if (v.numeric) v.items = Ref::check(PySequence_List(getattr(v.numeric.get(), RZ_STR("flat")).get()));
}

}  // namespace

PyObject *matrix_setAttr(PyObject *const *a, const MatrixInfo &info) {
  PyObject *self = a[0], *attrname = a[1], *value = a[2];
  Target t;
  if (!open_attr(t, self, attrname, info)) return none();
  const char *name = t.name;
  const AttrInfo &ai = t.attr;
  require_object_type(ai, info, attrname);
  if (ai.settable == 0) raise_attribute_message(attrname, "' cannot be set");
  Values v = gather(value, as_np(t.arr));

  Positions positions = positions_in_model(t, info);
  const std::vector<int> &ind = *positions;
  int n = static_cast<int>(ind.size());
  QLXmodel *m = t.model();
  int rc = 0;
  switch (ai.datatype) {
    case kDouble: {
      DoubleValues values = double_values(v, n);
      rc = QLXsetdblattrlist(m, name, n, ind.data(), values.data);
      break;
    }
    case kInt: {
      std::vector<int> values = int_values(v, n);
      rc = QLXsetintattrlist(m, name, n, ind.data(), values.data());
      break;
    }
    case kChar: {
      to_items(v);
      std::vector<char> values = per_element<char>(v, n, list_char);
      rc = QLXsetcharattrlist(m, name, n, ind.data(), values.data());
      break;
    }
    case kString: {
      to_items(v);
      // The encoded texts stay alive in `encoded` until the call returns.
      Ref encoded = Ref::check(PyList_New(0));
      auto encode = [&](PyObject *item) {
        Ref b = string_to_bytes(item);
        check(PyList_Append(encoded.get(), b.get()));
        return const_cast<char *>(c_text(b.get()));
      };
      std::vector<char *> values = per_element<char *>(v, n, encode);
      rc = QLXsetstrattrlist(m, name, n, ind.data(), values.data());
      break;
    }
    default: raise_quelix(kErrorInternal, "Unsupported attribute type");
  }
  // A matrix handle reports the library's refusal of a write with its code
  // (the scalar handles' attribute layer raises AttributeError instead).
  if (rc) raise_quelix(rc, error_text(self).get());
  return none();
}

// --- prefetchAttr ----------------------------------------------------------------------

PyObject *matrix_prefetchAttr(PyObject *const *a, const MatrixInfo &info) {
  PyObject *self = a[0], *attrname = a[1];
  Target t;
  if (!open_attr(t, self, attrname, info)) return none();
  // Worded as for an unknown name, with the handle's own class.
  if (t.attr.objtype != object_type(info.element))
    raise_no_attribute_of(text(info.class_name).get(), attrname);
  if (int rc = QLXprefetchattr(t.model(), t.name)) raise_quelix(rc, error_text(self).get());
  return none();
}

}  // namespace rz
