// Finding an installed package's shared library (see wheel_lib.h).
#include "solve/libs/wheel_lib.h"

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>

namespace qlx {
namespace {

// The part before the last slash: "/a/b/x.so" gives "/a/b", and a bare "x.so" gives ".".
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
  // readdir promises no order, so sorting keeps the candidates' order the same from run to run.
  std::sort(out.begin(), out.end());
  return out;
}

// dladdr, given the address of a function compiled in here, names the binary that holds this code;
// empty where it cannot.
std::string own_folder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void *>(&folder_of), &info) || !info.dli_fname) return {};
  return folder_of(info.dli_fname);
}

// The hidden packages; `g_any_hidden` spares the look-ups the lock while
// none is.
std::mutex g_hidden_mu;
std::set<std::string> g_hidden;
std::atomic<bool> g_any_hidden{false};

}  // namespace

bool wheel_hidden(const char *package) {
  if (!g_any_hidden.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> lock(g_hidden_mu);
  return g_hidden.count(package) > 0;
}

void hide_wheel(const std::string &package, bool hidden) {
  std::lock_guard<std::mutex> lock(g_hidden_mu);
  if (hidden) g_hidden.insert(package);
  else g_hidden.erase(package);
  // Set while the lock is still held, so the flag cannot disagree with the set once another change
  // gets in; showing the last hidden package turns it off again.
  g_any_hidden.store(!g_hidden.empty(), std::memory_order_release);
}

std::vector<std::string> wheel_library_files(const WheelLibrary &w, bool &overridden) {
  overridden = false;
  if (const char *env = std::getenv(w.variable)) {
    overridden = true;
    // An empty list with `overridden` true lets the caller tell a library switched off from one
    // not found.
    if (!*env) return {};
    return {env};
  }
  std::vector<std::string> out = names_in(own_folder() + "/../" + w.folder, w.prefix, w.part);
  if (w.build_dir)
    for (const std::string &c : names_in(w.build_dir, w.prefix, w.part)) out.push_back(c);
  return out;
}

std::string wheel_release(const std::string &path, const std::string &dist) {
  // Two levels up: "site/qoco/x.so" gives "site/qoco", then "site".
  std::string site = folder_of(folder_of(path));
  for (const std::string &d : names_in(site, dist + "-", ".dist-info")) {
    std::ifstream f(d + "/METADATA");
    std::string line;
    while (std::getline(f, line)) {
      // Matching only at the line's start passes over "Metadata-Version:".
      if (line.rfind("Version:", 0) == 0) {
        std::string v = line.substr(8);
        v.erase(0, v.find_first_not_of(" \t"));
        // For a blank value find_last_not_of gives npos, and npos + 1 wraps to 0, so the string
        // stays empty.
        v.erase(v.find_last_not_of(" \t\r") + 1);
        return v;
      }
    }
  }
  return {};
}

void *open_library(const std::string &path, int flags, std::string &why) {
  void *lib = dlopen(path.c_str(), flags);
  if (!lib) {
    // Read once into `e`, because dlerror clears its message when called.
    const char *e = dlerror();
    why = "cannot load " + path + ": " + (e ? e : "unknown reason");
  }
  return lib;
}

}  // namespace qlx
