// Version, platform and container queries, and the error texts of objects
// that are not (or no longer) valid handles.
#include "divozovuz100.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

thread_local std::string g_orphan_error;

bool file_exists(const char *path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

}  // namespace

extern "C" {

QLX_API void QLXversion(int *majorP, int *minorP, int *technicalP) {
  if (majorP) *majorP = QLX_VERSION_MAJOR;
  if (minorP) *minorP = QLX_VERSION_MINOR;
  if (technicalP) *technicalP = QLX_VERSION_TECHNICAL;
}

QLX_API const char *QLXplatform(void) {
#if defined(__linux__) && defined(__x86_64__)
  return "linux64";
#elif defined(__linux__) && defined(__aarch64__)
  return "armlinux64";
#elif defined(__APPLE__)
  return "macos_universal2";
#elif defined(_WIN64)
  return "win64";
#else
  return "unknown";
#endif
}

QLX_API int QLXisContainer(void) {
  if (file_exists("/.dockerenv") || file_exists("/run/.containerenv")) return 1;
  std::ifstream cg("/proc/1/cgroup");
  std::string line;
  while (std::getline(cg, line)) {
    for (const char *marker : {"docker", "kubepods", "containerd", "lxc", "podman"}) {
      if (line.find(marker) != std::string::npos) return 1;
    }
  }
  return 0;
}

QLX_API const char *QLXgeterrormsg(QLXenv *env) {
  (void)env;
  return g_orphan_error.c_str();
}

QLX_API const char *QLXgetmerrormsg(QLXmodel *model) {
  (void)model;
  return g_orphan_error.c_str();
}

}  // extern "C"
