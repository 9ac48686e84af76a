// Finding and opening the shared libraries loaded at run time rather than
// linked: the conic solver (solve/libs/qoco_api.cpp) and SCIP
// (solve/libs/scip_api.cpp), which installed Python packages (wheels) ship,
// and hiredis (batch/hiredis_api.cpp), which the system's loader finds.
//
// Each library is a table of function pointers, listed once (an X-macro of
// its functions), and one routine opens it: the candidate files in order,
// each opened and every function of the table looked up, the first that
// passes its checks kept. Each table is loaded once per process (Loaded<>):
// the answer, the library or why not, is kept for the process's life.
#pragma once

#include <functional>
#include <span>
#include <string>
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
// `variable` may be null: no override is read then.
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

// One function of a library's table: its name, and the function pointer
// of the table that receives its address (QLX_LIB_FUNCTION).
struct LibFunction {
  const char *name;
  void *slot;
};
// The entry of `table`'s member `name`, for a list made from an X-macro.
#define QLX_LIB_FUNCTION(table, name) ::qlx::LibFunction{#name, &(table).name}

// How a library is opened: the files to try in order, the dlopen flags and
// the functions to look up. `before` (may be empty) checks a file before it
// is opened (e.g. its package's release); `after` (may be empty) checks it
// once every function is found (e.g. a version the library reports). Each
// says why not through its second argument.
struct LibrarySpec {
  std::vector<std::string> files;
  int flags = 0;
  std::span<const LibFunction> functions;
  std::function<bool(const std::string &path, std::string &why)> before;
  std::function<bool(const std::string &path, std::string &why)> after;
};

// Opens the first file of `spec` that loads, has every function (their
// addresses written into their slots) and passes its checks, and returns
// its path, kept open for the process's life; empty, with `why` saying why
// the last file failed (left as it is when there was no file to try).
std::string open_first(const LibrarySpec &spec, std::string &why);

// A library's table as loaded once for the process: `api` is valid when
// `ok`, otherwise `why` says why it cannot be had.
template <class Api>
struct Loaded {
  Api api{};
  bool ok = false;
  std::string why;

  const Api *get(std::string &reason) const {
    if (!ok) reason = why;
    return ok ? &api : nullptr;
  }
};

// The table of `package`'s library: `load` runs once per process, at the
// first call, and its outcome is kept either way; while a test hides the
// package, nullptr with `why` saying so.
template <class Api>
const Api *wheel_api(const char *package, std::string &why, Loaded<Api> (*load)()) {
  if (wheel_hidden(package)) {
    why = std::string("the ") + package + " package is hidden";
    return nullptr;
  }
  static const Loaded<Api> once = load();
  return once.get(why);
}

}  // namespace qlx
