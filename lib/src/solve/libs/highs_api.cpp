// Opens libhighs.so with deep binding and fills the table of its C
// functions; see highs_api.h for why it is not linked.
#define QLX_HIGHS_API_NO_CALL_MACROS
#include "solve/libs/highs_api.h"

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>
#include <string>

#ifndef QLX_HIGHS_LIBRARY
#define QLX_HIGHS_LIBRARY "libhighs.so"
#endif

namespace qlx {
namespace {

HighsApi load() {
  // Lazy binding: the library has thousands of function references of its
  // own, most never called in a given process; binding them all up front
  // (RTLD_NOW) cost the first optimize() of every process more than the
  // whole solve of a small model (bench/RESULTS.md). Its data references are bound at load either way, and the
  // functions we call are looked up (dlsym) below.
  int flags = RTLD_LAZY | RTLD_LOCAL;
  // Not under the address sanitizer, which refuses deep binding (its
  // interceptors must see every call); sanitizer builds are test builds.
  // GCC says so with __SANITIZE_ADDRESS__, clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define QLX_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QLX_UNDER_ASAN 1
#endif
#endif
#if defined(RTLD_DEEPBIND) && !defined(QLX_UNDER_ASAN)
  flags |= RTLD_DEEPBIND;
#endif
  // Found through this library's run path (its own folder, where the build
  // installs the libhighs.so it made or took from highsbox), or the usual
  // search when that does not hold it.
  void *lib = dlopen(QLX_HIGHS_LIBRARY, flags);
  if (!lib) {
    const char *why = dlerror();
    throw std::runtime_error(std::string("cannot load the solver library " QLX_HIGHS_LIBRARY ": ") +
                             (why ? why : "unknown reason"));
  }
  // Kept open for the life of the process: solver instances may outlive
  // any one caller.
  HighsApi api;
#define QLX_HIGHS_RESOLVE(name)                                                              \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(lib, #name));                        \
  if (!api.name)                                                                             \
    throw std::runtime_error("the solver library " QLX_HIGHS_LIBRARY " has no function " #name);
  QLX_HIGHS_FUNCTIONS(QLX_HIGHS_RESOLVE)
#undef QLX_HIGHS_RESOLVE
  return api;
}

}  // namespace

const HighsApi &highs_api() {
  static std::once_flag once;
  static HighsApi api;
  std::call_once(once, [] { api = load(); });
  return api;
}

}  // namespace qlx
