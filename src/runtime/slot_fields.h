// Instance fields kept in the object's own storage instead of its instance
// dictionary.
//
// A class declared with slot fields (ClassDecl::slot_fields) stores those
// fields at fixed places in each instance and has no dictionary until one is
// needed: it is made when a field of another name is stored, or when the
// instance's __dict__ is read. Reading __dict__ moves the slot fields into
// the dictionary (in declaration order, before any other entry), which holds
// them from then on; so the instance dictionary always shows what the class
// would hold had it kept every field there. A dictionary entry of a field's
// name always wins over the slot.
//
// The class statement looks like any other: after type() has laid the
// fields out, their descriptors and __slots__ are taken out of the class
// again, and the dictionary's place is added behind them.
//
// Collector: an instance of exactly such a class that has no dictionary and
// whose fields hold nothing collectable (numbers, strings, capsules, None)
// can be part of no reference cycle, so it is not tracked; it is tracked
// again as soon as it gets a dictionary or a field that could close a
// cycle. Instances of subclasses stay tracked.
#pragma once
#include <Python.h>

#include "runtime/ref.h"

namespace rz {

constexpr int kMaxSlotFields = 4;

struct SlotLayout {
  PyTypeObject *type = nullptr;  // the class as defined (subclasses share the layout)
  int count = 0;
  PyObject *names[kMaxSlotFields] = {};  // interned
  Py_ssize_t offsets[kMaxSlotFields] = {};
  Py_ssize_t dict_offset = 0;
  // Set by set_slot_fields_tracking (nullptr: the default rule).
  bool (*acyclic)(PyObject *) = nullptr;
  void (*tracking_changed)(PyObject *obj, bool tracked) = nullptr;
};

// Called by the class statement (build_class) right after type().
void install_slot_fields(PyObject *cls, const char *const *names);

// The layout of obj's class when it (or a base) keeps slot fields, else
// nullptr.
const SlotLayout *slot_layout(PyObject *obj);

// The field `name` (borrowed): the dictionary's entry, else the slot's
// value; nullptr when neither is set (no error then).
PyObject *slot_fields_get(PyObject *obj, const SlotLayout *layout, PyObject *name);
// Stores a field: into the dictionary when it holds the name or the name is
// not a slot field (the dictionary is made then), else into the slot.
void slot_fields_set(PyObject *obj, const SlotLayout *layout, PyObject *name, PyObject *value);
// The instance dictionary as __dict__ gives it (made when missing, the slot
// fields moved into it). New reference.
Ref slot_fields_dict(PyObject *obj, const SlotLayout *layout);
// A new dictionary with what __dict__ would show, without making the
// instance's own or moving its fields.
Ref slot_fields_snapshot(PyObject *obj, const SlotLayout *layout);
// The instance dictionary itself (borrowed), nullptr when none was made.
PyObject *slot_fields_raw_dict(PyObject *obj, const SlotLayout *layout);
// Registers with copyreg the reduction copy and pickle use for instances of
// cls: the host's own reduction refuses a class whose instances have
// storage beyond a dictionary, so an instance is rebuilt from a bare
// allocation and what its __dict__ would show (the fields included).
void register_slot_fields_reducer(PyObject *cls);
// Brings the collector's tracking of obj in line with the rule above (after
// a change made behind the functions here).
void slot_fields_settle(PyObject *obj, const SlotLayout *layout);
// Stores every slot field (values in declaration order; a field that the
// dictionary holds is stored there), then settles the tracking once.
void slot_fields_fill(PyObject *obj, const SlotLayout *layout, PyObject *const *values);
// A class's own addition to the collector rule: a field value for which
// `acyclic` answers true counts as holding nothing collectable, although it
// is a collected object (an object that the collector does not track and
// that can close no cycle while it stays so). Such a class must be able to
// track its untracked instances again when one of those values becomes
// tracked: `tracking_changed` is told of every instance of exactly the class
// that the functions here take out of (false) or put back into (true) the
// collector's tracking, so that it can keep a registry of them. It is
// also the class's own answer to one of its instances becoming tracked:
// the hook below is not called for them.
void set_slot_fields_tracking(PyObject *cls, bool (*acyclic)(PyObject *),
                              void (*tracking_changed)(PyObject *obj, bool tracked));

}  // namespace rz

namespace rz {
// Whether obj is an instance of exactly a class with slot fields that the
// collector does not track: it holds nothing collectable and no dictionary.
bool slot_fields_untracked_instance(PyObject *obj);
// Called whenever an instance of exactly a class with slot fields becomes
// tracked (it got a dictionary or a collectable field): it can close
// reference cycles from then on, so whatever was left untracked on the
// strength of holding only untracked ones must be tracked again.
void set_slot_fields_tracked_hook(void (*hook)());

// PyObject_GenericGetAttr that also reads slot fields: the instance's own
// storage and its class, never a __getattr__ fallback. New reference, or
// nullptr with the host's AttributeError (or another error) set.
PyObject *generic_getattr(PyObject *obj, PyObject *name);
}  // namespace rz
