// Helpers shared by the C shell: handle resolution, the exception guard and
// the writing of out-parameters on failure.
#pragma once

#include <cmath>
#include <new>
#include <stdexcept>
#include <string>

#include "../core.h"
#include "../store.h"

namespace qlx {

// Runs `body` (returning an error code) and turns any escaping C++ exception
// into a code with a text stored on `obj`.
template <class Obj, class F>
int guard(Obj *obj, F &&body) {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return obj->fail(QLX_ERROR_OUT_OF_MEMORY, "Out of memory");
  } catch (const std::length_error &) {
    return obj->fail(QLX_ERROR_OUT_OF_MEMORY, "Out of memory");
  } catch (const std::exception &e) {
    return obj->fail(QLX_ERROR_INVALID_ARGUMENT, std::string("Internal error: ") + e.what());
  } catch (...) {
    return obj->fail(QLX_ERROR_INVALID_ARGUMENT, "Internal error");
  }
}

template <class T>
inline void zero_out(T *p) {
  if (p) *p = T();
}

inline const char *empty_text() { return ""; }

inline bool is_nan(double v) { return std::isnan(v); }

// ±1e100 and beyond (the host's inf included) become exactly ±1e100.
inline double clamp_inf(double v) {
  if (v >= 1e100) return 1e100;
  if (v <= -1e100) return -1e100;
  return v;
}

}  // namespace qlx
