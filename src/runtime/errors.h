// Raising the module's exceptions from C++.
//
// Every raise sets the Python error and throws PyErrSet, so the caller's
// Refs are released on the way out and the boundary (the member-function
// type, the module functions, the import body) returns nullptr with the
// error in place. QuelixError and QLX are module globals, looked up when the
// error is raised, so a script that rebinds them sees its own objects.
#pragma once
#include <Python.h>

#include "runtime/ref.h"

namespace rz {

// The module's own code for a library answer it cannot interpret, beside
// the library's QLX_ERROR_* codes (QLX publishes it as ERROR_INTERNAL).
constexpr long kErrorInternal = 20003;

// A new QuelixError(code, text), not raised.
Ref quelix_error(long code, const char *text);
// QuelixError(code, text).
[[noreturn]] void raise_quelix(long code, const char *text);
[[noreturn]] void raise_quelix(long code, PyObject *text);

// QuelixError(QLX.<code_name>, text), the code read from QLX when raised (a
// script may change it there), and passed on as the object read.
[[noreturn]] void raise_coded(PyObject *code_name, PyObject *text);
[[noreturn]] void raise_coded(PyObject *code_name, const char *text);
// QuelixError(QLX.ERROR_NOT_IN_MODEL, text): an element handle that does not
// belong to the model, or has no position in it.
[[noreturn]] void raise_not_in_model(const char *text);
// QuelixError(QLX.ERROR_INVALID_ARGUMENT, text).
[[noreturn]] void raise_invalid_argument(const char *text);
[[noreturn]] void raise_invalid_argument(PyObject *text);

// A failed library call made for `owner` (an Env, Model, Batch or element
// handle): QuelixError(code, owner), whose constructor takes the library's
// last error text for the owner's environment or model.
[[noreturn]] void raise_library_error(int code, PyObject *owner);
// QuelixError(code, owner) whose message is `text`: a call made for the
// owner whose library text is kept on another environment (Batch(id) opens
// the request through the Env, then waits on the batch's own environment).
[[noreturn]] void raise_library_error(int code, PyObject *owner, PyObject *text);
// Passes a library result of 0; raises any other as raise_library_error.
inline void check_library(int rc, PyObject *owner) {
  if (rc != 0) raise_library_error(rc, owner);
}

// AttributeError(message) for an attribute that exists but cannot give or
// take a value (no solution, a read-only attribute, a library failure). Its
// `obj` is set to None, so the host does not attach the failed name and its
// traceback adds no "Did you mean" suggestion of another name.
[[noreturn]] void raise_attribute_error(PyObject *message);

// A host exception of `exc_type` with a fixed or formatted text.
[[noreturn]] void raise(PyObject *exc_type, const char *text);
[[noreturn]] void raisef(PyObject *exc_type, const char *format, ...);
// KeyError(key), the key kept as given (a tuple key is not unpacked).
[[noreturn]] void raise_key_error(PyObject *key);

// Holds the pending error (if any) aside while it lives and sets it again
// when it ends, replacing whatever the code in between left set: clean-up
// code can call into the host while an error is on its way out.
class PendingErrorKept {
 public:
  PendingErrorKept() { PyErr_Fetch(&type_, &value_, &tb_); }
  ~PendingErrorKept() {
    if (may_touch_python()) PyErr_Restore(type_, value_, tb_);
  }
  PendingErrorKept(const PendingErrorKept &) = delete;
  PendingErrorKept &operator=(const PendingErrorKept &) = delete;

 private:
  PyObject *type_ = nullptr, *value_ = nullptr, *tb_ = nullptr;
};

// The exception pending now, taken out of the error indicator with its
// traceback attached (null when none is pending); for replace_error.
Ref take_pending_error();
// Sets `exc` as the pending exception with `context` (may be null) as its
// context, as the host's implicit chaining does, and throws PyErrSet.
// PyErr_Restore is used so that an exception being handled by the caller
// does not replace that context.
[[noreturn]] void raise_in_context(Ref exc, Ref context);

// Replaces the pending error by the exception that `make` returns, the
// pending one becoming its context. `make` runs with no error pending; an
// error it raises itself is the one reported.
template <class Make>
[[noreturn]] void replace_error(Make make) {
  Ref old = take_pending_error();
  Ref exc = make();
  raise_in_context(std::move(exc), std::move(old));
}

}  // namespace rz
