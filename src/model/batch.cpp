// The import of `sys` and the class Batch, the local handle of one remote
// batch optimization request.
//
// A Batch keeps three fields in its instance dictionary: `_cbatch` (the
// library's batch handle, None once disposed), `_cenv` (the batch's own
// library environment, whose error texts and attribute listing belong to
// it) and `_uenv` (the Env it was obtained through). Batch attributes
// (BatchStatus, ...) are read from the library by name and cannot be set.
//
// The calls that wait on the batch service (opening a request, abort,
// retry, discard, update and the JSON solution) release the interpreter
// lock, so other threads of the script run meanwhile. A batch handle serves one call at a time
// (HandleUse): the library writes the handle's cached attributes and its
// environment's error text during a call, and the text is read after it.
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "docs/batch.h"
#include "services/extern.h"
#include "divozovuz100.h"
#include "services/extern.h"
#include "services/units.h"
#include "runtime/errors.h"
#include "runtime/capsules.h"
#include "runtime/exit_gate.h"
#include "runtime/module.h"
#include "runtime/pyutil.h"

namespace rz {
namespace {

PyObject *k_cbatch() { return RZ_STR("_cbatch"); }
PyObject *k_cenv() { return RZ_STR("_cenv"); }
PyObject *k_uenv() { return RZ_STR("_uenv"); }

// The fields are read as None when not set (a batch whose constructor
// failed has no `_cenv`).
QLXbatch *batch_ptr(PyObject *self) { return unwrap<QLXbatch>(field_or_none(self, k_cbatch())); }
QLXenv *batch_env(PyObject *self) { return unwrap<QLXenv>(field_or_none(self, k_cenv())); }

[[noreturn]] void raise_freed() { raise_quelix(0, "Batch has already been freed"); }

// The batch handles that a call is using, under their own lock (never
// destroyed; a child made by fork() starts with none in use, as the threads
// that used them are not in it, and gets the lock free: it is held across
// the fork).
struct InUse {
  std::mutex mu;
  std::condition_variable freed;
  std::unordered_set<QLXbatch *> handles;
};
InUse &in_use() {
  static InUse *u = [] {
    auto *made = new InUse();
    pthread_atfork([] { in_use().mu.lock(); }, [] { in_use().mu.unlock(); },
                   [] {
                     in_use().handles.clear();
                     in_use().mu.unlock();
                   });
    return made;
  }();
  return *u;
}

// Holds a batch handle for one call, with the interpreter lock held on
// entry and exit; while another thread's call holds it, waits with the
// lock released. A null handle is not held.
class HandleUse {
 public:
  explicit HandleUse(QLXbatch *h) : h_(h) {
    if (!h_) return;
    InUse &u = in_use();
    {
      std::lock_guard<std::mutex> lock(u.mu);
      if (u.handles.insert(h_).second) return;
    }
    // Counted as a library call; when the interpreter exits meanwhile, the
    // wait ends and the thread parks (exit_gate.h).
    LibraryCall unlocked;
    std::unique_lock<std::mutex> lock(u.mu);
    while (!u.freed.wait_for(lock, std::chrono::milliseconds(50), [&] { return u.handles.insert(h_).second; }))
      if (exit_gate_closed()) break;
  }
  ~HandleUse() {
    if (!h_) return;
    InUse &u = in_use();
    {
      std::lock_guard<std::mutex> lock(u.mu);
      u.handles.erase(h_);
    }
    u.freed.notify_all();
  }
  HandleUse(const HandleUse &) = delete;
  HandleUse &operator=(const HandleUse &) = delete;

 private:
  QLXbatch *h_;
};

// Runs a library call on the batch with the interpreter lock released.
template <class F>
int without_lock(F &&call) {
  return without_gil(std::forward<F>(call));
}

// The flags of a batch attribute: its type (QLX_ATTRTYPE_INT or
// QLX_ATTRTYPE_STRING) in the low four bits, and a bit for "cannot be set".
constexpr int kBatchAttrTypeMask = 0xF;
constexpr int kBatchAttrReadOnly = 16;

// The flags of a batch attribute, the name lower-cased; a name the library
// does not know raises AttributeError with the text of the batch's
// environment.
int attr_flags(PyObject *self, PyObject *name, Ref &lowered) {
  Ref lower = Ref::check(PyObject_CallMethodNoArgs(name, RZ_STR("lower")));
  lowered = string_to_bytes(lower.get());
  const char *text = c_text(lowered.get());
  int flags = 0;
  int rc = QLXgetbatchattrflags(batch_ptr(self), text, &flags);
  if (rc != 0) {
    raise_attribute_error(library_text(QLXgeterrormsg(batch_env(self))).get());
  }
  return flags;
}

PyObject *Batch___init__(PyObject *const *a) {
  PyObject *self = a[0], *batchID = a[1];
  Ref env = Ref::borrow(a[2]);
  set_field(self, k_cbatch(), Py_None);
  Ref text = Ref::check(PyObject_Str(batchID));
  Ref ident = string_to_bytes(text.get());
  const char *id = c_text(ident.get());
  if (env.get() == Py_None) {
    Ref quelix = global(RZ_STR("quelix"));
    env = Ref::check(PyObject_CallMethodNoArgs(quelix.get(), RZ_STR("_getdefaultenv")));
  }
  Ref cenv = Ref::check(PyObject_GetAttr(env.get(), RZ_STR("_cenv")));
  // The Env is read with the lock held; the handle made from it, its own
  // environment included, is this call's alone until it is stored, so the
  // wait for the request's state runs without the lock.
  QLXbatch *batch = nullptr;
  int rc = QLXopenbatch(unwrap<QLXenv>(cenv.get()), id, &batch);
  check_library(rc, env.get());
  Ref handle = wrap_owned(batch, QLXfreebatch);
  rc = without_lock([&] { return QLXupdatebatch(batch); });
  if (rc != 0) {
    // As a failed opening: the handle goes, `_cbatch` stays None, and the
    // error is QuelixError(result, env) with the text of the wait.
    Ref text = library_text(QLXgeterrormsg(QLXgetbatchenv(batch)));
    QLXfreebatch(batch);
    raise_library_error(rc, env.get(), text.get());
  }
  set_field(self, k_cbatch(), handle.get());
  Ref own_env = wrap_ptr(QLXgetbatchenv(batch_ptr(self)));
  set_field(self, k_cenv(), own_env.get());
  set_field(self, k_uenv(), env.get());
  return none();
}

PyObject *Batch___getattr__(PyObject *const *a) {
  PyObject *self = a[0], *name = a[1];
  HandleUse use(batch_ptr(self));
  if (field_or_none(self, k_cbatch()) == Py_None) raise_freed();
  Ref lowered;
  int flags = attr_flags(self, name, lowered);
  const char *text = c_text(lowered.get());
  switch (flags & kBatchAttrTypeMask) {
    case QLX_ATTRTYPE_INT: {
      // The value is read as the call leaves it; it starts at 0 so that a
      // failed read never shows an unset value.
      int value = 0;
      QLXgetbatchintattr(batch_ptr(self), text, &value);
      return PyLong_FromLong(value);
    }
    case QLX_ATTRTYPE_STRING: {
      char *value = nullptr;
      QLXgetbatchstrattr(batch_ptr(self), text, &value);
      return library_text(value).release();
    }
    default:
      raise_quelix(kErrorInternal, "Unexpected internal error");
  }
}

PyObject *Batch___setattr__(PyObject *const *a) {
  PyObject *self = a[0], *name = a[1], *value = a[2];
  Ref first = Ref::check(PySequence_GetItem(name, 0));
  if (check(PyObject_RichCompareBool(first.get(), RZ_STR("_"), Py_EQ))) {
    check(PyObject_GenericSetAttr(self, name, value));
    return none();
  }
  HandleUse use(batch_ptr(self));
  if (field_or_none(self, k_cbatch()) == Py_None) raise_freed();
  Ref lowered;
  int flags = attr_flags(self, name, lowered);
  if (flags & kBatchAttrReadOnly) {
    PyErr_Format(PyExc_AttributeError, "Attribute '%U' cannot be set", name);
    throw_pyerr();
  }
  raise_quelix(kErrorInternal, "Unexpected internal error");
}

PyObject *Batch_dispose(PyObject *const *a) {
  PyObject *self = a[0];
  // A call of another thread on the handle ends before it is freed.
  HandleUse use(batch_ptr(self));
  // The environment's text is the one that explains a failed free; it is
  // kept before the fields are cleared.
  QLXenv *env = batch_env(self);
  set_field(self, k_cenv(), Py_None);
  set_field(self, k_uenv(), Py_None);
  PyObject *handle = field(self, k_cbatch());
  if (!handle || handle == Py_None) return none();
  QLXbatch *batch = unwrap<QLXbatch>(handle);
  int rc = QLXfreebatch(batch);
  set_field(self, k_cbatch(), Py_None);
  if (rc != 0) {
    const char *text = env ? QLXgeterrormsg(env) : "Failed to create batch request";
    raise_quelix(rc, library_text(text).get());
  }
  return none();
}

PyObject *Batch___del__(PyObject *const *a) {
  Ref r = Ref::check(PyObject_CallMethodNoArgs(a[0], RZ_STR("dispose")));
  return none();
}

PyObject *Batch___eq__(PyObject *const *a) {
  PyObject *self = a[0], *other = a[1];
  if (!is_instance_of(other, "Batch")) Py_RETURN_FALSE;
  Ref mine = Ref::check(PyObject_GetAttr(self, RZ_STR("batchID")));
  Ref theirs = Ref::check(PyObject_GetAttr(other, RZ_STR("batchID")));
  return PyObject_RichCompare(mine.get(), theirs.get(), Py_EQ);
}

PyObject *Batch___repr__(PyObject *const *a) {
  PyObject *self = a[0];
  if (field_or_none(self, k_cbatch()) == Py_None)
    return PyUnicode_FromString("<razidezu.Batch, invalid or closed state>");
  Ref id = Ref::check(PyObject_GetAttr(self, RZ_STR("BatchID")));
  Ref format = Ref::check(PyUnicode_FromString("<razidezu.Batch, ID {}>"));
  return PyObject_CallMethodOneArg(format.get(), RZ_STR("format"), id.get());
}

PyObject *Batch___dir__(PyObject *const *a) {
  PyObject *self = a[0];
  Ref names = Ref::check(PySet_New(nullptr));
  Ref library_names = Ref::check(PyList_New(0));
  int n = QLXgetnumbatchattributes(batch_env(self));
  for (int i = 0; i < n; ++i) {
    char *name = nullptr;
    QLXgetbatchattrname(batch_env(self), i, &name);
    Ref text = library_text(name);
    check(PyList_Append(library_names.get(), text.get()));
  }
  Ref class_names = Ref::check(PyObject_Dir((PyObject *)Py_TYPE(self)));
  Ref dict = Ref::check(PyObject_GenericGetDict(self, nullptr));
  Ref keys = Ref::check(PyDict_Keys(dict.get()));
  for (PyObject *source : {class_names.get(), keys.get(), library_names.get()}) {
    Ref it = Ref::check(PyObject_GetIter(source));
    while (Ref item{PyIter_Next(it.get())}) check(PySet_Add(names.get(), item.get()));
    if (PyErr_Occurred()) throw_pyerr();
  }
  Ref result = Ref::check(PySequence_List(names.get()));
  check(PyList_Sort(result.get()));
  return result.release();
}

// A disposed batch answers as its attributes do.
QLXbatch *live_batch_ptr(PyObject *self) {
  if (field_or_none(self, k_cbatch()) == Py_None) raise_freed();
  return batch_ptr(self);
}

template <int (*Fn)(QLXbatch *)>
PyObject *batch_call(PyObject *const *a) {
  HandleUse use(batch_ptr(a[0]));
  QLXbatch *batch = live_batch_ptr(a[0]);
  int rc = without_lock([&] { return Fn(batch); });
  check_library(rc, a[0]);
  return none();
}

int do_abort(QLXbatch *b) { return QLXabortbatch(b); }
int do_retry(QLXbatch *b) { return QLXretrybatch(b); }
int do_discard(QLXbatch *b) { return QLXdiscardbatch(b); }
int do_update(QLXbatch *b) { return QLXupdatebatch(b); }

PyObject *Batch_getJSONSolution(PyObject *const *a) {
  HandleUse use(batch_ptr(a[0]));
  QLXbatch *batch = live_batch_ptr(a[0]);
  char *text = nullptr;
  int rc = without_lock([&] { return QLXgetbatchjsonsolution(batch, &text); });
  check_library(rc, a[0]);
  return take_library_text(text).release();
}

PyObject *Batch_writeJSONSolution(PyObject *const *a) {
  HandleUse use(batch_ptr(a[0]));
  QLXbatch *batch = live_batch_ptr(a[0]);
  Ref holder;
  const char *filename = c_text_of(a[1], holder);
  int rc = without_lock([&] { return QLXwritebatchjsonsolution(batch, filename); });
  check_library(rc, a[0]);
  return none();
}

// Members in definition order.
constexpr Member kBatchMembers[] = {
    {"__init__", Kind::Method, "(self, batchID, env=None)", Batch___init__},
    {"__getattr__", Kind::Method, "(self, name)", Batch___getattr__},
    {"__setattr__", Kind::Method, "(self, name, value)", Batch___setattr__},
    {"__del__", Kind::Method, "(self)", Batch___del__},
    {"dispose", Kind::Method, "(self)", Batch_dispose, docs::kBatch_dispose},
    {"close", Kind::Method, "(self)", close_by_dispose, docs::kBatch_close},
    {"__enter__", Kind::Method, "(self)", enter_returns_self},
    {"__exit__", Kind::Method, "(self, exc_type, exc_value, traceback)", exit_by_close},
    {"__eq__", Kind::Method, "(self, other)", Batch___eq__},
    {"__repr__", Kind::Method, "(self)", Batch___repr__},
    {"__dir__", Kind::Method, "(self)", Batch___dir__},
    {"abort", Kind::Method, "(self)", batch_call<do_abort>, docs::kBatch_abort},
    {"retry", Kind::Method, "(self)", batch_call<do_retry>, docs::kBatch_retry},
    {"discard", Kind::Method, "(self)", batch_call<do_discard>, docs::kBatch_discard},
    {"update", Kind::Method, "(self)", batch_call<do_update>, docs::kBatch_update},
    {"getJSONSolution", Kind::Method, "(self)", Batch_getJSONSolution, docs::kBatch_getJSONSolution},
    {"writeJSONSolution", Kind::Method, "(self, filename)", Batch_writeJSONSolution, docs::kBatch_writeJSONSolution},
};

constexpr ClassDecl kBatch = class_decl("Batch", "object", docs::kBatch, kBatchMembers);

}  // namespace

void unit_batch() {
  import_module("sys");
  define_class(kBatch);
}

}  // namespace rz
