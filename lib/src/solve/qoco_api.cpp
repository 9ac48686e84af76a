// Finds and opens the conic solver inside the installed `qoco` package and
// fills the table of its functions (see qoco_api.h and ENGINES.md).
//
// Where it is looked for, first match wins:
//  1. RAZIDEZU_QOCO_LIBRARY, when set: that file and nothing else (an empty
//     value means "not available": the tests run that way to check the other
//     engine's path; it is read at every call, so a process may switch);
//  2. the qoco package folder beside this library's own folder (installed
//     as site-packages/razidezu_lib/ beside site-packages/qoco/);
//  3. the qoco package of the interpreter the build was configured with
//     (QLX_QOCO_DIR), for the build tree's tests and benchmarks.
// The file is the package's extension module, which holds the whole solver.
// It refers to the interpreter's own symbols, so it can only be opened inside
// a Python process; it is opened with local binding (it exports many generic
// names). The release is read from the package's metadata
// (qoco-<version>.dist-info/METADATA beside the package folder): the struct
// layouts declared in qoco_api.h are those of kQocoVersion only.
#include "solve/qoco_api.h"

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <vector>

namespace qlx {
namespace {

std::string folder_of(const std::string &f) {
  size_t slash = f.rfind('/');
  return slash == std::string::npos ? std::string(".") : f.substr(0, slash);
}

// Names in `dir` that start with `prefix` and contain `part`, in name order.
std::vector<std::string> names_in(const std::string &dir, const std::string &prefix, const std::string &part) {
  std::vector<std::string> out;
  DIR *d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n.rfind(prefix, 0) == 0 && n.find(part) != std::string::npos) out.push_back(dir + "/" + n);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

std::string own_folder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void *>(&folder_of), &info) || !info.dli_fname) return {};
  return folder_of(info.dli_fname);
}

// The release of the package whose extension module is `path`, from the
// metadata beside its folder; empty when none is found.
std::string release_of(const std::string &path) {
  std::string site = folder_of(folder_of(path));
  for (const std::string &d : names_in(site, "qoco-", ".dist-info")) {
    std::ifstream f(d + "/METADATA");
    std::string line;
    while (std::getline(f, line)) {
      if (line.rfind("Version:", 0) == 0) {
        std::string v = line.substr(8);
        v.erase(0, v.find_first_not_of(" \t"));
        v.erase(v.find_last_not_of(" \t\r") + 1);
        return v;
      }
    }
  }
  return {};
}

bool open_one(const std::string &path, QocoApi &api, std::string &why) {
  std::string release = release_of(path);
  if (release != kQocoVersion) {
    why = path + (release.empty() ? std::string(" has no package metadata beside it")
                                  : " is qoco " + release) +
          "; this library was written for qoco " + kQocoVersion;
    return false;
  }
  void *lib = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!lib) {
    const char *e = dlerror();
    why = "cannot load " + path + ": " + (e ? e : "unknown reason");
    return false;
  }
#define QLX_QOCO_RESOLVE(name, ret, args)                              \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(lib, #name)); \
  if (!api.name) {                                                     \
    why = path + " has no function " #name;                            \
    return false;                                                      \
  }
  QLX_QOCO_FUNCTIONS(QLX_QOCO_RESOLVE)
#undef QLX_QOCO_RESOLVE
  api.path = path;
  return true;
}

}  // namespace

const QocoApi *qoco_api(std::string &why) {
  static std::mutex mu;
  static QocoApi api;
  static bool loaded = false;
  const char *env = std::getenv("RAZIDEZU_QOCO_LIBRARY");
  if (env && !*env) {
    why = "RAZIDEZU_QOCO_LIBRARY is set empty";
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(mu);
  if (loaded) return &api;
  // The extension module needs the interpreter's symbols: without a running
  // interpreter in this process, dlopen would fail on the first of them.
  using IsInit = int (*)();
  auto py_init = reinterpret_cast<IsInit>(dlsym(RTLD_DEFAULT, "Py_IsInitialized"));
  if (!py_init || !py_init()) {
    why = "the qoco package can only be loaded inside a Python process";
    return nullptr;
  }
  std::vector<std::string> paths;
  if (env) {
    paths.push_back(env);
    why = "RAZIDEZU_QOCO_LIBRARY names no library";
  } else {
    paths = names_in(own_folder() + "/../qoco", "qoco_ext", ".so");
#ifdef QLX_QOCO_DIR
    for (const std::string &c : names_in(QLX_QOCO_DIR, "qoco_ext", ".so")) paths.push_back(c);
#endif
    why = "the qoco package is not installed";
  }
  for (const std::string &p : paths) {
    QocoApi a;
    if (open_one(p, a, why)) {
      api = a;
      loaded = true;
      return &api;
    }
  }
  return nullptr;
}

}  // namespace qlx
