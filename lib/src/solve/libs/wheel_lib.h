// Finding the shared library an installed Python package (a wheel) ships,
// for the engines loaded at run time (qoco_api.cpp, scip_api.cpp).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qlx {

// Where one package's library is looked for, first match wins:
//  1. the override variable, when set: that file and nothing else (an empty
//     value means "not available");
//  2. files in the package folder beside this library's own folder (the
//     library is installed as site-packages/razidezu_lib/, the package's
//     folder is site-packages/<folder>/);
//  3. files in `build_dir` (the package folder of the interpreter the build
//     was configured with, for the build tree's tests and benchmarks), when
//     given.
// A file qualifies when its name starts with `prefix` and contains `part`.
struct WheelLibrary {
  const char *variable;
  const char *folder;
  const char *prefix;
  const char *part;
  const char *build_dir;
};

// The candidate files, in the order above (each folder's in name order).
// `overridden` says whether the variable was set.
std::vector<std::string> wheel_library_files(const WheelLibrary &w, bool &overridden);

// The release of the package `dist` whose file is `path`, from the
// Version line of <site-packages>/<dist>-<version>.dist-info/METADATA, the
// site-packages folder being the one above the file's folder; empty when
// none is found.
std::string wheel_release(const std::string &path, const std::string &dist);

// The libraries a test of this process hides (qlx_test_hide_library, a
// test-only entry of the C shell): a hidden library is "not available" to
// every look-up until it is shown again, whether it was loaded or not.
// `package` is the package's name on the index ("qoco", "pyscipopt").
bool wheel_hidden(const char *package);
void hide_wheel(const std::string &package, bool hidden);

// A package's table of functions as the process's one look-up left it: the
// table, or why it cannot be had.
template <class Api>
struct WheelLoad {
  Api api;
  bool ok = false;
  std::string why;
};

// The first of `paths` whose library `open_one(path, api, why)` opens and
// fills; `why` starts as the reason given where none does.
template <class Api, class Open>
WheelLoad<Api> open_first(const std::vector<std::string> &paths, std::string why, Open open_one) {
  WheelLoad<Api> out;
  out.why = std::move(why);
  for (const std::string &p : paths) {
    Api a;
    if (open_one(p, a, out.why)) {
      out.api = a;
      out.ok = true;
      break;
    }
  }
  return out;
}

// The table of `package`'s library: `load` runs once per process, at the
// first call, and its outcome is kept either way; while a test hides the
// package, nullptr with `why` saying so.
template <class Api>
const Api *wheel_api(const char *package, std::string &why, WheelLoad<Api> (*load)()) {
  if (wheel_hidden(package)) {
    why = std::string("the ") + package + " package is hidden";
    return nullptr;
  }
  static const WheelLoad<Api> once = load();
  if (!once.ok) why = once.why;
  return once.ok ? &once.api : nullptr;
}

// dlopen of `path` with `flags`; nullptr with `why` saying why not.
void *open_library(const std::string &path, int flags, std::string &why);

}  // namespace qlx
