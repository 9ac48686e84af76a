// Finding the shared library an installed Python package (a wheel) ships,
// for the engines loaded at run time (qoco_api.cpp, scip_api.cpp).
#pragma once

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

// dlopen of `path` with `flags`; nullptr with `why` saying why not.
void *open_library(const std::string &path, int flags, std::string &why);

}  // namespace qlx
