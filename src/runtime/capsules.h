// Library handles and texts at the boundary between the module and the
// optimizer library.
//
// A library handle is a capsule without name and without destructor around a
// library pointer (QLXenv*, QLXmodel*, QLXbatch*); freeing is always explicit
// (dispose), never tied to the capsule's life. Texts crossing the boundary
// are UTF-8.
#pragma once
#include <Python.h>

#include "runtime/forced_unwind.h"
#include "runtime/ref.h"

namespace rz {

// A new library handle around `pointer`; a null pointer gives None.
Ref wrap_ptr(void *pointer);
// wrap_ptr for a library object the caller has just made and owns: should
// the handle not be made, `free` releases the object before the error goes
// on, so it never leaks.
template <class T, class Free>
Ref wrap_owned(T *pointer, Free free) {
  try {
    return wrap_ptr(pointer);
  } catch (...) {
    rz::rethrow_forced_unwind();
    free(pointer);
    throw;
  }
}
// The pointer in a library handle. None gives the null pointer; anything that
// is not an unnamed capsule is reported as unraisable ("razidezu.__ptr") and
// gives the null pointer, so the caller goes on and the library answers the
// null handle with its own code and text.
void *unwrap_ptr(PyObject *handle);
template <class T>
T *unwrap(PyObject *handle) {
  return static_cast<T *>(unwrap_ptr(handle));
}

// A text owned by the library as a str (strict UTF-8; NULL gives "").
Ref library_text(const char *text);
// The same for a text the library allocated for the caller: it is released
// with QLXfree whether or not it decodes.
Ref take_library_text(char *text);

// isinstance(obj, <module global named class_name>), the class looked up when
// called so that scripts may rebind it.
bool is_instance_of(PyObject *obj, const char *class_name);

}  // namespace rz
