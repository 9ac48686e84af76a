// Members shared by the element handle classes; see handle_common.h.
#include "handles/handle_common.h"

#include "divozovuz100.h"
#include "runtime/deferred.h"
#include "runtime/function.h"
#include "runtime/capsules.h"
#include "runtime/module.h"
#include "runtime/pyutil.h"
#include "runtime/slot_fields.h"

namespace rz {

PyObject *key_cmodel() { return RZ_STR("_cmodel"); }
PyObject *key_colno() { return RZ_STR("_colno"); }
PyObject *key_rowno() { return RZ_STR("_rowno"); }
PyObject *key_sosno() { return RZ_STR("_sosno"); }
PyObject *key_qconstrno() { return RZ_STR("_qconstrno"); }
PyObject *key_genconstrno() { return RZ_STR("_genconstrno"); }

namespace {

// The classes as their units defined them, by kind_slot (strong references,
// kept for the life of the process like the module itself).
PyObject *g_classes[kHandleKindCount] = {};


}  // namespace

void register_handle_class(HandleKind kind, PyObject *cls) {
  Py_XINCREF(cls);
  Py_XSETREF(g_classes[kind_slot(kind)], cls);
  // Pickling still fails at the library handle, which cannot be pickled.
  register_slot_fields_reducer(cls);
}

Ref new_handle(HandleKind kind, PyObject *cmodel, Py_ssize_t index) {
  Ref idx = Ref::check(PyLong_FromSsize_t(index));
  return new_handle(kind, cmodel, idx.get());
}

namespace {

// One handle of the module's own class `type`: its __init__ only stores the
// two fields, so store them directly into their slots. A handle holding a
// capsule (or None) and an integer cannot be part of a cycle and leaves the
// collector's tracking at once.
inline Ref own_handle(PyTypeObject *type, PyObject *key, PyObject *cmodel, PyObject *index) {
  // Allocated without __new__, which would give it an empty dictionary.
  Ref obj = Ref::check(type->tp_alloc(type, 0));
  const SlotLayout *layout = slot_layout(obj.get());
  if (layout && layout->count == 2 && layout->names[0] == key_cmodel() && layout->names[1] == key) {
    // Both fields stored at once, the collector's tracking settled once.
    PyObject *values[2] = {cmodel, index};
    slot_fields_fill(obj.get(), layout, values);
    return obj;
  }
  set_field(obj.get(), key_cmodel(), cmodel);
  set_field(obj.get(), key, index);
  return obj;
}

// Whether `cls` is the module's own class of the kind.
bool own_class(HandleKind kind, PyObject *cls) {
  return cls == g_classes[kind_slot(kind)] && PyType_Check(cls);
}

// One handle made through `cls`, the class bound to the kind's name.
Ref make_handle(HandleKind kind, PyObject *cls, PyObject *cmodel, PyObject *index) {
  if (own_class(kind, cls))
    return own_handle(reinterpret_cast<PyTypeObject *>(cls), handle_info(kind).index_key(), cmodel, index);
  return Ref::check(PyObject_CallFunctionObjArgs(cls, cmodel, index, nullptr));
}

}  // namespace

Ref new_handle(HandleKind kind, PyObject *cmodel, PyObject *index) {
  Ref cls = global(handle_info(kind).class_name);
  return make_handle(kind, cls.get(), cmodel, index);
}

bool new_handles(HandleKind kind, PyObject *cmodel, Py_ssize_t first, Py_ssize_t n,
                 PyObject *registry, PyObject **out, CollectorPause *pause, PyObject *const *indices) {
  // Blocks small enough for the new objects to stay in the processor's
  // cache until the collector's pass over them.
  constexpr Py_ssize_t kBlock = 10000;
  Ref cls = global(handle_info(kind).class_name);
  Ref unplaced = Ref::check(PyLong_FromLong(-1));
  PyObject *key = handle_info(kind).index_key();
  const bool own = own_class(kind, cls.get());
  auto *type = reinterpret_cast<PyTypeObject *>(cls.get());
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref index = indices ? Ref::borrow(indices[i])
                : first < 0 ? unplaced
                            : Ref::check(PyLong_FromSsize_t(first + i));
    Ref h = own ? own_handle(type, key, cmodel, index.get())
                : make_handle(kind, cls.get(), cmodel, index.get());
    // Each handle goes to both places while it is still in the cache.
    if (registry) check(PyList_Append(registry, h.get()));
    out[i] = h.release();
    if (pause && n > kBlock && ((i + 1) % kBlock == 0 || i + 1 == n)) pause->young_pass();
  }
  return own;
}

bool exact_handle(PyObject *obj, HandleKind *kind) {
  PyObject *type = (PyObject *)Py_TYPE(obj);
  for (HandleKind k : kHandleKinds) {
    if (g_classes[kind_slot(k)] == type) {
      *kind = k;
      return true;
    }
  }
  return false;
}

Ref handle_position(PyObject *obj) {
  HandleKind kind;
  long long v;
  if (exact_handle(obj, &kind)) {
    PyObject *key = handle_info(kind).index_key();
    if (raw_index(obj, key, &v)) {
      if (v >= -2) return raw_index_obj(obj, key);
      return Ref::check(PyLong_FromLongLong(-v - 3));
    }
  }
  return Ref::check(PyObject_CallMethodNoArgs(obj, RZ_STR("__cindex__")));
}

Ref raw_index_obj(PyObject *self, PyObject *key) {
  // The generic look-up reads the instance's own storage without making a
  // dictionary for it and never reaches __getattr__; a missing field is the
  // host's own AttributeError.
  return Ref::check(generic_getattr(self, key));
}

bool raw_index(PyObject *self, PyObject *key, long long *out) {
  if (const SlotLayout *layout = slot_layout(self)) {
    PyObject *v = slot_fields_get(self, layout, key);
    if (!v || !PyLong_Check(v)) return false;
    int overflow = 0;
    long long x = PyLong_AsLongLongAndOverflow(v, &overflow);
    if (overflow || (x == -1 && PyErr_Occurred())) {
      PyErr_Clear();
      return false;
    }
    *out = x;
    return true;
  }
  Ref v(PyObject_GenericGetAttr(self, key));
  if (!v || !PyLong_Check(v.get())) {
    PyErr_Clear();
    return false;
  }
  int overflow = 0;
  long long x = PyLong_AsLongLongAndOverflow(v.get(), &overflow);
  if (overflow || (x == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    return false;
  }
  *out = x;
  return true;
}

Ref handle_cmodel(PyObject *self) {
  Ref v(generic_getattr(self, key_cmodel()));
  if (!v) {
    PyErr_Clear();
    return Ref::borrow(Py_None);
  }
  return v;
}

namespace {
unsigned long long g_index_epoch = 0;
}  // namespace

unsigned long long index_epoch() { return g_index_epoch; }

void set_index(PyObject *self, PyObject *key, Py_ssize_t value) {
  ++g_index_epoch;
  Ref v = Ref::check(PyLong_FromSsize_t(value));
  set_field(self, key, v.get());
}

Ref decode_index(PyObject *self, PyObject *key) {
  Ref v = raw_index_obj(self, key);
  long long x;
  if (raw_index(self, key, &x)) {
    if (x >= -2) return v;
    return Ref::check(PyLong_FromLongLong(-x - 3));
  }
  // A field of another type is decoded by the host's comparison and
  // arithmetic, and fails as they fail.
  Ref minus_two = Ref::check(PyLong_FromLong(-2));
  if (check(PyObject_RichCompareBool(v.get(), minus_two.get(), Py_GE))) return v;
  Ref neg = Ref::check(PyNumber_Negative(v.get()));
  Ref three = Ref::check(PyLong_FromLong(3));
  return Ref::check(PyNumber_Subtract(neg.get(), three.get()));
}

PyObject *handle_init(PyObject *const *a, PyObject *key) {
  ++g_index_epoch;
  HandleKind kind;
  if (exact_handle(a[0], &kind)) {
    // The module's own class: its __setattr__ stores names beginning with
    // "_" as plain fields, which is what this does without the detour.
    set_field(a[0], key_cmodel(), a[1]);
    set_field(a[0], key, a[2]);
    return none();
  }
  // Through the class's own __setattr__: both names begin with "_" and so
  // land in the instance dictionary without a library call.
  check(PyObject_SetAttr(a[0], key_cmodel(), a[1]));
  check(PyObject_SetAttr(a[0], key, a[2]));
  return none();
}

namespace {

// Whether `name` begins and ends with two underscores: the names that the
// host and libraries such as NumPy probe for (__array_priority__,
// __array_interface__, ...). No library attribute is named so.
bool is_dunder(PyObject *name) {
  if (!PyUnicode_Check(name)) return false;
  Py_ssize_t n = PyUnicode_GET_LENGTH(name);
  if (n < 5) return false;
  auto at = [&](Py_ssize_t i) { return PyUnicode_READ_CHAR(name, i) == '_'; };
  return at(0) && at(1) && at(n - 1) && at(n - 2);
}

}  // namespace

PyObject *handle_getattr_hook(PyObject *const *a) {
  // The fields live in the handle's own storage, which the host's look-up
  // does not see: answered here, before any library look-up.
  if (const SlotLayout *layout = slot_layout(a[0])) {
    if (PyObject *v = slot_fields_get(a[0], layout, a[1])) return Py_NewRef(v);
  }
  // A probe for a special name fails at once, with the text of the library
  // look-up's failure.
  // (Set without a C++ exception: NumPy probes several such names on every
  // operation with a NumPy scalar.)
  if (is_dunder(a[1])) {
    Ref type_name(PyObject_GetAttr(a[0], RZ_STR("_typename")));
    if (!type_name) return nullptr;
    Ref message(PyUnicode_FromFormat("'razidezu.%S' object has no attribute '%U'", type_name.get(), a[1]));
    if (message) PyErr_SetObject(PyExc_AttributeError, message.get());
    return nullptr;
  }
  return PyObject_CallMethodOneArg(a[0], RZ_STR("getAttr"), a[1]);
}

PyObject *handle_setattr_hook(PyObject *const *a) {
  // The first character is taken by indexing, so an empty name fails with
  // the host's IndexError before the library is reached.
  Ref first = Ref::check(PySequence_GetItem(a[1], 0));
  int underscore = PyUnicode_Check(first.get()) &&
                   PyUnicode_CompareWithASCIIString(first.get(), "_") == 0;
  if (!underscore) underscore = check(PyObject_RichCompareBool(first.get(), RZ_STR("_"), Py_EQ));
  if (underscore) {
    ++g_index_epoch;
    // Straight into the instance's storage (the two fields' slots, else its
    // dictionary): a class member of the same name (such as the read-only
    // _typename) keeps answering reads.
    set_field(a[0], a[1], a[2]);
    return none();
  }
  Ref r = Ref::check(PyObject_CallMethodObjArgs(a[0], RZ_STR("setAttr"), a[1], a[2], nullptr));
  return none();
}

PyObject *handle_getAttr(PyObject *const *a) {
  Ref fn = global(RZ_STR("__getattr"));
  return PyObject_CallFunctionObjArgs(fn.get(), a[0], a[1], nullptr);
}

PyObject *handle_setAttr(PyObject *const *a) {
  Ref fn = global(RZ_STR("__setattr"));
  Ref r = Ref::check(PyObject_CallFunctionObjArgs(fn.get(), a[0], a[1], a[2], nullptr));
  return none();
}

PyObject *handle_prefetchAttr(PyObject *const *a) {
  Ref fn = global(RZ_STR("__prefetchattr"));
  Ref r = Ref::check(PyObject_CallFunctionObjArgs(fn.get(), a[0], a[1], nullptr));
  return none();
}

PyObject *dir_with_attributes(PyObject *self, PyObject *cmodel, int objtype) {
  Ref names = Ref::check(PySet_New(nullptr));
  Ref class_names = Ref::check(PyObject_Dir((PyObject *)Py_TYPE(self)));
  Ref it = Ref::check(PyObject_GetIter(class_names.get()));
  while (Ref item{PyIter_Next(it.get())}) check(PySet_Add(names.get(), item.get()));
  if (PyErr_Occurred()) throw_pyerr();

  // The instance dictionary's keys, the fields in the handle's own storage
  // included (without making a dictionary for it).
  const SlotLayout *layout = slot_layout(self);
  Ref dict = layout ? slot_fields_snapshot(self, layout)
                    : Ref::check(PyObject_GenericGetDict(self, nullptr));
  PyObject *key, *value;
  Py_ssize_t pos = 0;
  while (PyDict_Next(dict.get(), &pos, &key, &value)) check(PySet_Add(names.get(), key));

  if (cmodel) {
    Ref attrlist_fn = global(RZ_STR("__attrlist"));
    Ref type_code = Ref::check(PyLong_FromLong(objtype));
    Ref attrs = Ref::check(
        PyObject_CallFunctionObjArgs(attrlist_fn.get(), cmodel, type_code.get(), nullptr));
    it = Ref::check(PyObject_GetIter(attrs.get()));
    while (Ref item{PyIter_Next(it.get())}) check(PySet_Add(names.get(), item.get()));
    if (PyErr_Occurred()) throw_pyerr();
  }

  Ref result = Ref::check(PySequence_List(names.get()));
  check(PyList_Sort(result.get()));
  return result.release();
}

PyObject *handle_dir(PyObject *const *a, int objtype) {
  Ref cmodel = handle_cmodel(a[0]);
  return dir_with_attributes(a[0], cmodel.get(), objtype);
}

PyObject *handle_sameAs(PyObject *const *a, const char *class_name) {
  if (!is_instance_of(a[1], class_name)) Py_RETURN_FALSE;
  // The instance dictionaries as __dict__ shows them, without making them.
  auto shown = [](PyObject *h) {
    const SlotLayout *layout = slot_layout(h);
    return layout ? slot_fields_snapshot(h, layout) : Ref::check(PyObject_GenericGetDict(h, nullptr));
  };
  Ref mine = shown(a[0]);
  Ref theirs = shown(a[1]);
  int eq = check(PyObject_RichCompareBool(mine.get(), theirs.get(), Py_EQ));
  return PyBool_FromLong(eq);
}

long long handle_count(PyObject *self, const char *attrname) {
  Ref cmodel = handle_cmodel(self);
  QLXmodel *model = model_in(cmodel.get());
  int n = 0;  // stays 0 when the query fails (also for a disposed model)
  if (QLXgetintattr(model, attrname, &n) != 0) n = 0;
  return n;
}

PyObject *handle_index(PyObject *const *a) {
  return PyObject_CallMethodNoArgs(a[0], RZ_STR("__cindex__"));
}

}  // namespace rz
