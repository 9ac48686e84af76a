// Finds and opens the SCIP library of the installed pyscipopt package and
// fills the table of its functions (see scip_api.h and ENGINES.md).
//
// Where it is looked for, first match wins:
//  1. RAZIDEZU_SCIP_LIBRARY, when set: that file and nothing else (an empty
//     value or a file that does not load means "not available"; the tests
//     use it to run as if pyscipopt were not installed);
//  2. the pyscipopt.libs folder beside this library's own folder: the
//     library is installed as site-packages/razidezu_lib/, the wheel's
//     bundled libraries sit in site-packages/pyscipopt.libs/;
//  3. the pyscipopt.libs folder of the interpreter the build was configured
//     with (QLX_SCIP_LIBS_DIR), for the build tree's tests and benchmarks.
// The library never asks the interpreter; the path is what it can see. The
// look-up is made once per process, its outcome kept either way; a test
// hides the library for a while through hide_wheel (wheel_lib.h).
#include "solve/libs/scip_api.h"

#include <dlfcn.h>

#include <vector>

#include "solve/libs/wheel_lib.h"

namespace qlx {
namespace {

bool open_one(const std::string &path, ScipApi &api, std::string &why) {
  // Not with deep binding: the library carries C++ parts that must share
  // the process's C++ runtime. Kept open for the process's life.
  void *lib = open_library(path, RTLD_NOW | RTLD_LOCAL, why);
  if (!lib) return false;
#define QLX_SCIP_RESOLVE(name, ret, args)                                  \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(lib, #name));     \
  if (!api.name) {                                                         \
    why = path + " has no function " #name;                                \
    return false;                                                          \
  }
  QLX_SCIP_FUNCTIONS(QLX_SCIP_RESOLVE)
#undef QLX_SCIP_RESOLVE
  int major = api.SCIPmajorVersion();
  if (major != kScipMajor) {
    why = path + " is SCIP " + std::to_string(major) + "." + std::to_string(api.SCIPminorVersion()) +
          ", this library was written for SCIP " + std::to_string(kScipMajor);
    return false;
  }
  api.path = path;
  return true;
}

WheelLoad<ScipApi> load_scip() {
#ifdef QLX_SCIP_LIBS_DIR
  const char *build_dir = QLX_SCIP_LIBS_DIR;
#else
  const char *build_dir = nullptr;
#endif
  bool explicit_path = false;
  std::vector<std::string> paths =
      wheel_library_files({"RAZIDEZU_SCIP_LIBRARY", "pyscipopt.libs", "libscip", ".so", build_dir}, explicit_path);
  return open_first<ScipApi>(
      paths, explicit_path ? "RAZIDEZU_SCIP_LIBRARY names no library" : "no SCIP library found in pyscipopt.libs",
      open_one);
}

}  // namespace

const ScipApi *scip_api(std::string &why) { return wheel_api<ScipApi>("pyscipopt", why, load_scip); }

ScipRetcode create_scip(const ScipApi *a, ScipHandle **scip, ScipMessageFn fn, void *data, const char **failed) {
  *failed = "SCIPcreate";
  ScipRetcode rc = a->SCIPcreate(scip);
  if (rc != kScipOkay) return rc;
  ScipMsgHdlr *hdlr = nullptr;
  *failed = "SCIPmessagehdlrCreate";
  rc = a->SCIPmessagehdlrCreate(&hdlr, 1, nullptr, 0, fn, fn, fn, nullptr, data);
  if (rc != kScipOkay) return rc;
  // SCIP holds its own reference to the handler from here on.
  *failed = "SCIPsetMessagehdlr";
  rc = a->SCIPsetMessagehdlr(*scip, hdlr);
  a->SCIPmessagehdlrRelease(&hdlr);
  if (rc == kScipOkay) *failed = "";
  return rc;
}

}  // namespace qlx
