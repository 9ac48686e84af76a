// What the five element handle classes (Var, Constr, SOS, QConstr,
// GenConstr) share: the index field and its states, member syntax routed to
// the attribute layer, the listing for dir(), and the fast construction that
// the model uses when it fills its registries.
//
// A handle keeps two fields in its instance dictionary: `_cmodel` (the
// model's library handle, shared by every handle of that model) and its index
// field (`_colno`, `_rowno`, ...). The index is n >= 0 for a position, -1 for
// an element not yet added, -2 for a removed one and -3 - n for the element
// at position n marked for removal.
#pragma once
#include <Python.h>

#include "runtime/ref.h"

namespace rz {

enum class HandleKind : int { Var = 1, Constr = 2, SOS = 3, QConstr = 4, GenConstr = 5 };

// Constants of one handle class.
struct HandleInfo {
  HandleKind kind;
  const char *class_name;  // "Var": the class's name and _typename
  PyObject *(*index_key)();  // interned name of the index field ("_colno")
};

const HandleInfo &handle_info(HandleKind kind);

// Interned field names.
PyObject *key_cmodel();
PyObject *key_colno();
PyObject *key_rowno();
PyObject *key_sosno();
PyObject *key_qconstrno();
PyObject *key_genconstrno();

// Remembers the class object that a unit defined, so that handles made by
// the model can skip the generic call while the module's name still refers
// to that class.
void register_handle_class(HandleKind kind, PyObject *cls);

// A new handle of `kind` holding `cmodel` and `index`, made through the class
// bound to the kind's name in the module namespace (a rebound name, for
// example a script's subclass, is called like any class). Makes no library
// call.
Ref new_handle(HandleKind kind, PyObject *cmodel, Py_ssize_t index);
// The same with the index given as a host integer object, stored as it is
// (so that handles and key-order tables of one bulk call can share one
// integer object per value).
Ref new_handle(HandleKind kind, PyObject *cmodel, PyObject *index);

// The kind of `obj` when its type is exactly one of the module's own handle
// classes (subclasses and rebound names answer false).
bool exact_handle(PyObject *obj, HandleKind *kind);

// The decoded position (__cindex__()) of any handle: read directly for the
// module's own classes with an integer field, else through the handle's own
// __cindex__ method.
Ref handle_position(PyObject *obj);

// The stored index field of a handle, read from the instance's own storage
// without __getattr__ (a missing field raises the host's AttributeError).
Ref raw_index_obj(PyObject *self, PyObject *key);

// The stored index as a C integer when it is a host integer that fits;
// false otherwise (no error set).
bool raw_index(PyObject *self, PyObject *key, long long *out);

// The handle's `_cmodel` (None when it is not set).
Ref handle_cmodel(PyObject *self);

// Writes the index field (an ordinary field: no library call).
void set_index(PyObject *self, PyObject *key, Py_ssize_t value);

// __cindex__(): the field when it is -2 or more, else -field - 3.
Ref decode_index(PyObject *self, PyObject *key);

// --- member implementations shared by the five classes ----------------------
// Each takes the bound arguments of the member (self first).

PyObject *handle_init(PyObject *const *a, PyObject *key);
PyObject *handle_getattr_hook(PyObject *const *a);       // __getattr__(self, name)
PyObject *handle_setattr_hook(PyObject *const *a);       // __setattr__(self, name, value)
PyObject *handle_getAttr(PyObject *const *a);            // getAttr(self, attrname)
PyObject *handle_setAttr(PyObject *const *a);            // setAttr(self, attrname, newval)
PyObject *handle_prefetchAttr(PyObject *const *a);       // prefetchAttr(self, attrname)
PyObject *handle_dir(PyObject *const *a, int typeenum);  // __dir__(self)
// dir() of a model or handle: the names of its class, its instance fields and
// (when cmodel is not null) the library's attribute names of object type
// `typeenum`, sorted.
PyObject *dir_with_attributes(PyObject *self, PyObject *cmodel, int typeenum);
// sameAs(self, other) for the class named `class_name`.
PyObject *handle_sameAs(PyObject *const *a, const char *class_name);
// The library's count of variables or linear constraints ("NumVars",
// "NumConstrs") for the handle's model; 0 when the query fails.
long long handle_count(PyObject *self, const char *attrname);
// The printed form of an SOS or general constraint handle: the kind's name
// and the element's position or state.
PyObject *handle_repr_positional(PyObject *self, PyObject *key, const char *class_name);

}  // namespace rz
