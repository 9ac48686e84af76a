// Finds and opens the conic solver inside the installed `qoco` package and
// fills the table of its functions (see qoco_api.h and ENGINES.md), through
// the loader's one routine (loader/library.h).
//
// Where it is looked for, first match wins:
//  1. RAZIDEZU_QOCO_LIBRARY, when set: that file and nothing else (an empty
//     value means "not available"; a process that has it set empty runs
//     without the conic engine throughout);
//  2. the qoco package folder beside this library's own folder (installed
//     as site-packages/razidezu_lib/ beside site-packages/qoco/);
//  3. the qoco package of the interpreter the build was configured with
//     (QLX_QOCO_DIR), for the build tree's tests and benchmarks.
// The look-up is made once per process, its outcome kept either way; a test
// hides the library for a while through hide_wheel (loader/library.h).
// The file is the package's extension module, which holds the whole solver.
// It refers to the interpreter's own symbols, so it can only be opened inside
// a Python process; it is opened with local binding (it exports many generic
// names). The release is read from the package's metadata
// (qoco-<version>.dist-info/METADATA beside the package folder): the struct
// layouts declared in qoco_api.h are those of kQocoVersion only.
#include "solve/libs/qoco_api.h"

#include <dlfcn.h>

#include <cstdlib>

#include "loader/library.h"

namespace qlx {
namespace {

Loaded<QocoApi> load_qoco() {
  Loaded<QocoApi> out;
  const char *env = std::getenv("RAZIDEZU_QOCO_LIBRARY");
  if (env && !*env) {
    out.why = "RAZIDEZU_QOCO_LIBRARY is set empty";
    return out;
  }
  // The extension module needs the interpreter's symbols: without a running
  // interpreter in this process, dlopen would fail on the first of them.
  using IsInit = int (*)();
  auto py_init = reinterpret_cast<IsInit>(dlsym(RTLD_DEFAULT, "Py_IsInitialized"));
  if (!py_init || !py_init()) {
    out.why = "the qoco package can only be loaded inside a Python process";
    return out;
  }
#ifdef QLX_QOCO_DIR
  const char *build_dir = QLX_QOCO_DIR;
#else
  const char *build_dir = nullptr;
#endif
  bool overridden = false;
  LibrarySpec spec;
  spec.files = wheel_library_files({"RAZIDEZU_QOCO_LIBRARY", "qoco", "qoco_ext", ".so", build_dir}, overridden);
  spec.flags = RTLD_LAZY | RTLD_LOCAL;
#define QLX_QOCO_ENTRY(name, ret, args) QLX_LIB_FUNCTION(out.api, name),
  const LibFunction functions[] = {QLX_QOCO_FUNCTIONS(QLX_QOCO_ENTRY) LibFunction{"backend", &out.api.backend}};
#undef QLX_QOCO_ENTRY
  spec.functions = functions;
  spec.before = [](const std::string &path, std::string &why) {
    std::string release = wheel_release(path, "qoco");
    if (release == kQocoVersion) return true;
    why = path + (release.empty() ? std::string(" has no package metadata beside it") : " is qoco " + release) +
          "; this library was written for qoco " + kQocoVersion;
    return false;
  };
  out.why = overridden ? "RAZIDEZU_QOCO_LIBRARY names no library" : "the qoco package is not installed";
  out.api.path = open_first(spec, out.why);
  out.ok = !out.api.path.empty();
  return out;
}

}  // namespace

const QocoApi *qoco_api(std::string &why) { return wheel_api<QocoApi>("qoco", why, load_qoco); }

}  // namespace qlx
