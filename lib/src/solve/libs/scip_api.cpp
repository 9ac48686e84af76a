// Finds and opens the SCIP library of the installed pyscipopt package and
// fills the table of its functions (see scip_api.h and ENGINES.md), through
// the loader's one routine (loader/library.h).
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
// hides the library for a while through hide_wheel (loader/library.h).
#include "solve/libs/scip_api.h"

#include <dlfcn.h>

#include "loader/library.h"

namespace qlx {
namespace {

Loaded<ScipApi> load_scip() {
  Loaded<ScipApi> out;
#ifdef QLX_SCIP_LIBS_DIR
  const char *build_dir = QLX_SCIP_LIBS_DIR;
#else
  const char *build_dir = nullptr;
#endif
  bool explicit_path = false;
  LibrarySpec spec;
  spec.files = wheel_library_files({"RAZIDEZU_SCIP_LIBRARY", "pyscipopt.libs", "libscip", ".so", build_dir},
                                   explicit_path);
  // Not with deep binding: the library carries C++ parts that must share the
  // process's C++ runtime.
  spec.flags = RTLD_NOW | RTLD_LOCAL;
#define QLX_SCIP_ENTRY(name, ret, args) QLX_LIB_FUNCTION(out.api, name),
  const LibFunction functions[] = {QLX_SCIP_FUNCTIONS(QLX_SCIP_ENTRY)};
#undef QLX_SCIP_ENTRY
  spec.functions = functions;
  spec.after = [&api = out.api](const std::string &path, std::string &why) {
    int major = api.SCIPmajorVersion();
    if (major == kScipMajor) return true;
    why = path + " is SCIP " + std::to_string(major) + "." + std::to_string(api.SCIPminorVersion()) +
          ", this library was written for SCIP " + std::to_string(kScipMajor);
    return false;
  };
  out.why = explicit_path ? "RAZIDEZU_SCIP_LIBRARY names no library" : "no SCIP library found in pyscipopt.libs";
  out.api.path = open_first(spec, out.why);
  out.ok = !out.api.path.empty();
  return out;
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
