// Library handles and texts at the boundary with the optimizer library.
#include "runtime/capsules.h"

#include <cstring>

#include "divozovuz100.h"
#include "runtime/module.h"

namespace rz {

Ref wrap_ptr(void *pointer) {
  // PyCapsule_New refuses a null pointer, so null travels as None and unwrap_ptr reverses it.
  if (!pointer) return Ref::borrow(Py_None);
  return Ref::check(PyCapsule_New(pointer, nullptr, nullptr));
}

void *unwrap_ptr(PyObject *handle) {
  if (handle == Py_None) return nullptr;
  void *p = PyCapsule_GetPointer(handle, nullptr);
  // Reporting also clears the error, so the caller does not continue with an exception pending.
  if (!p) PyErr_WriteUnraisable(RZ_STR("razidezu.__ptr"));
  return p;
}

namespace {

PyObject *library_text_or_null(const char *text) {
  if (!text) text = "";
  return PyUnicode_DecodeUTF8(text, (Py_ssize_t)std::strlen(text), "strict");
}

}  // namespace

Ref library_text(const char *text) { return Ref::check(library_text_or_null(text)); }

Ref take_library_text(char *text) {
  Ref result(library_text_or_null(text));
  // The str holds its own copy by now; throwing before this call would leak the text.
  QLXfree(text);
  if (!result) throw_pyerr();
  return result;
}

bool is_instance_of(PyObject *obj, const char *class_name) {
  Ref cls = global(class_name);
  // An error gives -1, which without check would count as true.
  return check(PyObject_IsInstance(obj, cls.get())) != 0;
}

}  // namespace rz
