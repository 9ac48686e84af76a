// Instance fields in the object's own storage; see slot_fields.h.
#include "runtime/slot_fields.h"

#include <structmember.h>

#include <cstdint>
#include <deque>

#include "runtime/compat.h"
#include "runtime/errors.h"
#include "runtime/forced_unwind.h"
#include "runtime/function.h"
#include "runtime/module.h"

namespace rz {
namespace {

void (*g_tracked_hook)() = nullptr;
// One layout per class defined with slot fields, kept for the process like
// the classes themselves (an import that failed and is tried again defines
// them anew). A deque, so that the layouts handed out stay where they are.
std::deque<SlotLayout> g_layouts;
int g_layout_count = 0;

inline PyObject **slot_at(PyObject *obj, Py_ssize_t offset) {
  return reinterpret_cast<PyObject **>(reinterpret_cast<char *>(obj) + offset);
}

int field_index(const SlotLayout *layout, PyObject *name) {
  for (int i = 0; i < layout->count; ++i)
    if (layout->names[i] == name) return i;
  if (!PyUnicode_Check(name)) return -1;
  for (int i = 0; i < layout->count; ++i) {
    int eq = PyUnicode_Compare(layout->names[i], name);
    if (eq == -1 && PyErr_Occurred()) throw_pyerr();
    if (eq == 0) return i;
  }
  return -1;
}

// Moves the slot fields into a dictionary that starts with them, followed by
// the entries of the old dictionary (which win), and stores it.
PyObject *materialize(PyObject *obj, const SlotLayout *layout) {
  PyObject **dictptr = slot_at(obj, layout->dict_offset);
  bool any = false;
  for (int i = 0; i < layout->count; ++i) any = any || *slot_at(obj, layout->offsets[i]);
  if (*dictptr && !any) return *dictptr;
  if (*dictptr && Py_REFCNT(*dictptr) > 1) {
    // A dictionary that someone holds stays the instance's: the fields join it.
    Ref dict = Ref::borrow(*dictptr);
    for (int i = 0; i < layout->count; ++i) {
      PyObject **slot = slot_at(obj, layout->offsets[i]);
      if (*slot) check(PyDict_SetDefault(dict.get(), layout->names[i], *slot) ? 0 : -1);
      Py_CLEAR(*slot);
    }
    return *dictptr;
  }
  Ref fresh = Ref::check(PyDict_New());
  for (int i = 0; i < layout->count; ++i) {
    if (PyObject *v = *slot_at(obj, layout->offsets[i]))
      check(PyDict_SetItem(fresh.get(), layout->names[i], v));
  }
  if (*dictptr) check(PyDict_Update(fresh.get(), *dictptr));
  Py_XSETREF(*dictptr, fresh.release());
  for (int i = 0; i < layout->count; ++i) Py_CLEAR(*slot_at(obj, layout->offsets[i]));
  return *dictptr;
}

// The answers of layout_from_type for the types met most recently (that of
// a type without a layout too), in a small table indexed by the type's
// address. An entry holds only for the type's current version tag: a class
// whose bases change, or a new class at a freed one's address, has another
// tag (or none, and is then looked up every time). Emptied whenever a layout
// is added.
struct LayoutCacheEntry {
  PyTypeObject *type = nullptr;
  unsigned int tag = 0;
  const SlotLayout *layout = nullptr;
};
constexpr size_t kLayoutCacheBits = 6;
constexpr size_t kLayoutCacheSize = size_t{1} << kLayoutCacheBits;
LayoutCacheEntry g_layout_cache[kLayoutCacheSize];

// The address's bits mixed (Fibonacci hashing): type objects lie at
// regular distances, which a plain modulus maps onto few places.
inline size_t layout_cache_slot(PyTypeObject *type) {
  uint64_t a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(type) >> 4);
  return static_cast<size_t>((a * 0x9E3779B97F4A7C15ull) >> (64 - kLayoutCacheBits));
}

void clear_layout_cache() {
  for (auto &e : g_layout_cache) e = LayoutCacheEntry{};
}

const SlotLayout *layout_by_search(PyTypeObject *type) {
  for (int i = 0; i < g_layout_count; ++i) {
    const SlotLayout *l = &g_layouts[i];
    if (type == l->type) return l;
  }
  for (int i = 0; i < g_layout_count; ++i) {
    const SlotLayout *l = &g_layouts[i];
    if (type->tp_dictoffset == l->dict_offset && PyType_IsSubtype(type, l->type)) return l;
  }
  return nullptr;
}

bool has_version_tag(PyTypeObject *type) {
  return PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG) && type->tp_version_tag != 0;
}

const SlotLayout *layout_from_type(PyTypeObject *type) {
  if (!has_version_tag(type)) {
    // The host gives a type its tag on its next look-up through the method
    // cache (a type changed since then has none); the operators of the
    // classes here may make no such look-up, so one is made here.
    type_lookup(type, RZ_STR("__dict__"));
    if (!has_version_tag(type)) return layout_by_search(type);
  }
  LayoutCacheEntry &e = g_layout_cache[layout_cache_slot(type)];
  if (e.type == type && e.tag == type->tp_version_tag) return e.layout;
  const SlotLayout *found = layout_by_search(type);
  e.type = type;
  e.tag = type->tp_version_tag;
  e.layout = found;
  return found;
}

PyObject *dict_get(PyObject *obj, void *) {
  const SlotLayout *layout = layout_from_type(Py_TYPE(obj));
  if (!layout) return PyObject_GenericGetDict(obj, nullptr);
  try {
    return slot_fields_dict(obj, layout).release();
  } catch (...) {
    rz::rethrow_forced_unwind();
    set_error_from_exception();
    return nullptr;
  }
}

int dict_set(PyObject *obj, PyObject *value, void *) {
  const SlotLayout *layout = layout_from_type(Py_TYPE(obj));
  if (!layout) return PyObject_GenericSetDict(obj, value, nullptr);
  if (!value) {
    PyErr_SetString(PyExc_TypeError, "cannot delete __dict__");
    return -1;
  }
  if (!PyDict_Check(value)) {
    PyErr_Format(PyExc_TypeError, "__dict__ must be set to a dictionary, not a '%.200s'",
                 Py_TYPE(value)->tp_name);
    return -1;
  }
  // The new dictionary replaces every field, those in the slots included.
  Py_XSETREF(*slot_at(obj, layout->dict_offset), Py_NewRef(value));
  for (int i = 0; i < layout->count; ++i) Py_CLEAR(*slot_at(obj, layout->offsets[i]));
  try {
    slot_fields_settle(obj, layout);
  } catch (...) {
    rz::rethrow_forced_unwind();
    set_error_from_exception();
    return -1;
  }
  return 0;
}

PyGetSetDef g_dict_getset = {"__dict__", dict_get, dict_set, nullptr, nullptr};

}  // namespace

void install_slot_fields(PyObject *cls, const char *const *names) {
  auto *type = reinterpret_cast<PyTypeObject *>(cls);
  SlotLayout layout;
  layout.type = type;
  for (const char *const *f = names; *f; ++f) {
    if (layout.count == kMaxSlotFields) raise(PyExc_RuntimeError, "too many slot fields");
    Ref name = Ref::check(PyUnicode_InternFromString(*f));
    Ref descr = Ref::check(PyObject_GetAttr(cls, name.get()));
    if (!Py_IS_TYPE(descr.get(), &PyMemberDescr_Type))
      raise(PyExc_RuntimeError, "slot field without its member descriptor");
    layout.offsets[layout.count] = reinterpret_cast<PyMemberDescrObject *>(descr.get())->d_member->offset;
    layout.names[layout.count++] = name.release();  // interned: kept for the process
    check(PyObject_DelAttr(cls, layout.names[layout.count - 1]));
  }
  check(PyObject_DelAttr(cls, RZ_STR("__slots__")));
  // The dictionary's place, behind the fields; the class reads it through
  // tp_dictoffset like that of any class with a fixed layout.
  layout.dict_offset = type->tp_basicsize;
  type->tp_basicsize += (Py_ssize_t)sizeof(PyObject *);
  type->tp_dictoffset = layout.dict_offset;
  Ref descr = Ref::check(PyDescr_NewGetSet(type, &g_dict_getset));
  // Into the class's namespace itself: type's own __dict__ is read-only.
  check(PyDict_SetItem(type->tp_dict, RZ_STR("__dict__"), descr.get()));
  PyType_Modified(type);
  Py_INCREF(cls);  // kept for the process, like the module's namespace
  g_layouts.push_back(layout);
  ++g_layout_count;
  clear_layout_cache();
}

const SlotLayout *slot_layout(PyObject *obj) {
  if (g_layout_count == 0) return nullptr;
  return layout_from_type(Py_TYPE(obj));
}

PyObject *slot_fields_raw_dict(PyObject *obj, const SlotLayout *layout) {
  return *slot_at(obj, layout->dict_offset);
}

PyObject *slot_fields_get(PyObject *obj, const SlotLayout *layout, PyObject *name) {
  if (PyObject *dict = *slot_at(obj, layout->dict_offset)) {
    PyObject *v = PyDict_GetItemWithError(dict, name);
    if (v) return v;
    if (PyErr_Occurred()) throw_pyerr();
  }
  int i = field_index(layout, name);
  return i < 0 ? nullptr : *slot_at(obj, layout->offsets[i]);
}

void slot_fields_set(PyObject *obj, const SlotLayout *layout, PyObject *name, PyObject *value) {
  PyObject **dictptr = slot_at(obj, layout->dict_offset);
  int i = field_index(layout, name);
  if (i >= 0 && *dictptr) {
    int has = PyDict_Contains(*dictptr, name);
    if (has < 0) throw_pyerr();
    if (has) i = -1;
  }
  if (i >= 0) {
    Py_XSETREF(*slot_at(obj, layout->offsets[i]), Py_NewRef(value));
  } else {
    if (!*dictptr) *dictptr = check(PyDict_New());
    Ref hold = Ref::borrow(*dictptr);
    check(PyDict_SetItem(hold.get(), name, value));
  }
  slot_fields_settle(obj, layout);
}

Ref slot_fields_dict(PyObject *obj, const SlotLayout *layout) {
  PyObject *dict = materialize(obj, layout);
  if (!dict) {
    dict = check(PyDict_New());
    *slot_at(obj, layout->dict_offset) = dict;
  }
  Ref handed_out = Ref::borrow(dict);  // held before settling, which keeps it then
  slot_fields_settle(obj, layout);
  return handed_out;
}

Ref slot_fields_snapshot(PyObject *obj, const SlotLayout *layout) {
  Ref out = Ref::check(PyDict_New());
  for (int i = 0; i < layout->count; ++i) {
    if (PyObject *v = *slot_at(obj, layout->offsets[i]))
      check(PyDict_SetItem(out.get(), layout->names[i], v));
  }
  if (PyObject *dict = *slot_at(obj, layout->dict_offset)) check(PyDict_Update(out.get(), dict));
  return out;
}

void slot_fields_settle(PyObject *obj, const SlotLayout *layout) {
  if (Py_TYPE(obj) != layout->type) return;  // subclasses may hold more: always tracked
  PyObject **dictptr = slot_at(obj, layout->dict_offset);
  // An empty dictionary that nobody else holds (the host's allocation makes
  // one for every instance of a class with a dictionary) is as good as none.
  if (*dictptr && Py_REFCNT(*dictptr) == 1 && PyDict_Check(*dictptr) && PyDict_GET_SIZE(*dictptr) == 0)
    Py_CLEAR(*dictptr);
  bool want = *dictptr != nullptr;
  for (int i = 0; i < layout->count && !want; ++i) {
    PyObject *v = *slot_at(obj, layout->offsets[i]);
    // A capsule (a collected object since Python 3.13) holds no references.
    want = v && PyObject_IS_GC(v) && !PyCapsule_CheckExact(v) && !(layout->acyclic && layout->acyclic(v));
  }
  bool tracked = PyObject_GC_IsTracked(obj);
  if (want && !tracked) {
    PyObject_GC_Track(obj);
    if (layout->tracking_changed) layout->tracking_changed(obj, true);
    else if (g_tracked_hook) g_tracked_hook();
  } else if (!want && tracked) {
    PyObject_GC_UnTrack(obj);
    if (layout->tracking_changed) layout->tracking_changed(obj, false);
  }
}

void slot_fields_fill(PyObject *obj, const SlotLayout *layout, PyObject *const *values) {
  PyObject *dict = *slot_at(obj, layout->dict_offset);
  for (int i = 0; i < layout->count; ++i) {
    if (dict) {
      int has = PyDict_Contains(dict, layout->names[i]);
      if (has < 0) throw_pyerr();
      if (has) {
        Ref hold = Ref::borrow(dict);
        check(PyDict_SetItem(dict, layout->names[i], values[i]));
        continue;
      }
    }
    Py_XSETREF(*slot_at(obj, layout->offsets[i]), Py_NewRef(values[i]));
  }
  slot_fields_settle(obj, layout);
}

void set_slot_fields_tracking(PyObject *cls, bool (*acyclic)(PyObject *),
                              void (*tracking_changed)(PyObject *, bool)) {
  for (SlotLayout &l : g_layouts) {
    if ((PyObject *)l.type == cls) {
      l.acyclic = acyclic;
      l.tracking_changed = tracking_changed;
    }
  }
}

}  // namespace rz

namespace rz {
bool slot_fields_untracked_instance(PyObject *obj) {
  for (int i = 0; i < g_layout_count; ++i) {
    if (Py_TYPE(obj) == g_layouts[i].type) return !PyObject_GC_IsTracked(obj);
  }
  return false;
}

void set_slot_fields_tracked_hook(void (*hook)()) { g_tracked_hook = hook; }

PyObject *generic_getattr(PyObject *obj, PyObject *name) {
  if (const SlotLayout *layout = slot_layout(obj)) {
    try {
      if (PyObject *v = slot_fields_get(obj, layout, name)) return Py_NewRef(v);
    } catch (...) {
      rz::rethrow_forced_unwind();
      set_error_from_exception();
      return nullptr;
    }
  }
  return PyObject_GenericGetAttr(obj, name);
}
}  // namespace rz

namespace rz {
namespace {

PyObject *reduce_instance(PyObject *, PyObject *obj) {
  try {
    const SlotLayout *layout = slot_layout(obj);
    Ref state = layout ? slot_fields_snapshot(obj, layout)
                       : Ref::check(PyObject_GenericGetDict(obj, nullptr));
    Ref copyreg = Ref::check(PyImport_ImportModule("copyreg"));
    Ref newobj = Ref::check(PyObject_GetAttrString(copyreg.get(), "__newobj__"));
    return Py_BuildValue("(O(O)O)", newobj.get(), (PyObject *)Py_TYPE(obj), state.get());
  } catch (...) {
    rz::rethrow_forced_unwind();
    set_error_from_exception();
    return nullptr;
  }
}

PyMethodDef g_reduce_def = {"_reduce_instance", reduce_instance, METH_O, nullptr};

}  // namespace

void register_slot_fields_reducer(PyObject *cls) {
  Ref copyreg = Ref::check(PyImport_ImportModule("copyreg"));
  Ref reducer = Ref::check(PyCFunction_NewEx(&g_reduce_def, nullptr, nullptr));
  Ref r = Ref::check(PyObject_CallMethod(copyreg.get(), "pickle", "OO", cls, reducer.get()));
}

}  // namespace rz
