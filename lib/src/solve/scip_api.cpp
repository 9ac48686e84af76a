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
// The library never asks the interpreter; the path is what it can see.
#include "solve/scip_api.h"

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace qlx {
namespace {

// The libscip-<hash>.so.<major>.<minor> files of a folder, in name order.
std::vector<std::string> candidates_in(const std::string &dir) {
  std::vector<std::string> out;
  DIR *d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n.rfind("libscip", 0) == 0 && n.find(".so") != std::string::npos) out.push_back(dir + "/" + n);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

std::string own_folder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void *>(&candidates_in), &info) || !info.dli_fname) return {};
  std::string f = info.dli_fname;
  size_t slash = f.rfind('/');
  return slash == std::string::npos ? std::string(".") : f.substr(0, slash);
}

std::vector<std::string> candidates(bool &explicit_path) {
  explicit_path = false;
  if (const char *env = std::getenv("RAZIDEZU_SCIP_LIBRARY")) {
    explicit_path = true;
    if (!*env) return {};
    return {env};
  }
  std::vector<std::string> out = candidates_in(own_folder() + "/../pyscipopt.libs");
#ifdef QLX_SCIP_LIBS_DIR
  for (const std::string &c : candidates_in(QLX_SCIP_LIBS_DIR)) out.push_back(c);
#endif
  return out;
}

bool open_one(const std::string &path, ScipApi &api, std::string &why) {
  // Not with deep binding: the library carries C++ parts that must share
  // the process's C++ runtime. Kept open for the process's life.
  void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char *e = dlerror();
    why = "cannot load " + path + ": " + (e ? e : "unknown reason");
    return false;
  }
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

}  // namespace

const ScipApi *scip_api(std::string &why) {
  static std::mutex mu;
  static ScipApi api;
  static bool loaded = false;
  std::lock_guard<std::mutex> lock(mu);
  if (loaded) return &api;
  bool explicit_path = false;
  std::vector<std::string> paths = candidates(explicit_path);
  why = explicit_path ? "RAZIDEZU_SCIP_LIBRARY names no library" : "no SCIP library found in pyscipopt.libs";
  for (const std::string &p : paths) {
    ScipApi a;
    if (open_one(p, a, why)) {
      api = a;
      loaded = true;
      return &api;
    }
  }
  return nullptr;
}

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
