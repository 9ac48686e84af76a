// Finding an installed package's shared library (see wheel_lib.h).
#include "solve/libs/wheel_lib.h"

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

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

}  // namespace

std::vector<std::string> wheel_library_files(const WheelLibrary &w, bool &overridden) {
  overridden = false;
  if (const char *env = std::getenv(w.variable)) {
    overridden = true;
    if (!*env) return {};
    return {env};
  }
  std::vector<std::string> out = names_in(own_folder() + "/../" + w.folder, w.prefix, w.part);
  if (w.build_dir)
    for (const std::string &c : names_in(w.build_dir, w.prefix, w.part)) out.push_back(c);
  return out;
}

std::string wheel_release(const std::string &path, const std::string &dist) {
  std::string site = folder_of(folder_of(path));
  for (const std::string &d : names_in(site, dist + "-", ".dist-info")) {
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

void *open_library(const std::string &path, int flags, std::string &why) {
  void *lib = dlopen(path.c_str(), flags);
  if (!lib) {
    const char *e = dlerror();
    why = "cannot load " + path + ": " + (e ? e : "unknown reason");
  }
  return lib;
}

}  // namespace qlx
