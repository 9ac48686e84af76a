// Helpers shared by the C shell: handle resolution, the exception guard and
// the writing of out-parameters on failure.
#pragma once

#include <cmath>
#include <new>
#include <stdexcept>
#include <string>

#include "core/core.h"
#include "core/forced_unwind.h"
#include "solve/solve.h"
#include "store/store.h"

namespace qlx {

// Runs `body` (returning an error code) and turns any escaping C++ exception
// into a code with a text stored on `obj`.
// Storing the text may itself fail when memory is exhausted: then the old
// text is cleared instead, and the code still goes out.
template <class Obj>
int fail_noexcept(Obj *obj, int code, const char *text, const char *detail = nullptr) noexcept {
  try {
    std::string t(text);
    if (detail) t += detail;
    obj->err.swap(t);
  } catch (...) {
    obj->err.clear();
  }
  return code;
}

template <class Obj, class F>
int guard(Obj *obj, F &&body) {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return fail_noexcept(obj, QLX_ERROR_OUT_OF_MEMORY, "Out of memory");
  } catch (const std::length_error &) {
    return fail_noexcept(obj, QLX_ERROR_OUT_OF_MEMORY, "Out of memory");
  } catch (const std::exception &e) {
    return fail_noexcept(obj, QLX_ERROR_INVALID_ARGUMENT, "Internal error: ", e.what());
  } catch (...) {
    qlx::rethrow_forced_unwind();
    return fail_noexcept(obj, QLX_ERROR_INVALID_ARGUMENT, "Internal error");
  }
}

template <class T>
inline void zero_out(T *p) {
  if (p) *p = T();
}

inline const char *empty_text() { return ""; }

// Changes to a model, or to the parameters of one of its environments, are
// refused while a run of that model is in progress.
inline int busy(Model *m) { return check_not_running(m); }
inline int busy(Env *e) {
  return (e->owner && solve_running(e->owner))
             ? e->fail(QLX_ERROR_OPTIMIZATION_IN_PROGRESS, "Optimization in progress")
             : 0;
}

#if QLX_STORE_CHECKS
// A broken store rule is a bug of the library: the process stops with the
// rule's description (debug builds only).
void check_store(const Model *m, const char *call) noexcept;
#endif

// Runs a change of the model (`body`, in the guard) unless a run is in
// progress; debug builds check the store's rules afterwards.
template <class F>
int change(Model *m, F &&body, const char *call = __builtin_FUNCTION()) {
  if (int rc = busy(m)) return rc;
  int rc = guard(m, std::forward<F>(body));
#if QLX_STORE_CHECKS
  check_store(m, call);
#else
  (void)call;
#endif
  return rc;
}

// Runs `build(m)` in the guard of the environment `e`: it makes a model into
// `m`. The model is handed out through `*modelP` with its error text cleared,
// or buried when the call fails.
template <class F>
int hand_out_model(Env *e, QLXmodel **modelP, F &&build) {
  Model *m = nullptr;
  int rc = guard(e, [&] {
    if (int c = build(m)) return c;
    m->err.clear();
    return 0;
  });
  if (rc) {
    if (m) bury_model(m->handle);
    return rc;
  }
  *modelP = m->handle;
  return 0;
}

}  // namespace qlx
