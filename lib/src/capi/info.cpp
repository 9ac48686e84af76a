// Version, platform and container queries.
#include "divozovuz100.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include "core/forced_unwind.h"

namespace {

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
  #if defined(__aarch64__)
  return "macarm64";
#else
  return "mac64";
#endif
#elif defined(_WIN64)
  return "win64";
#else
  return "unknown";
#endif
}

// Reading the control groups allocates: when memory runs out on the way,
// what was not read counts as no sign of a container.
QLX_API int QLXisContainer(void) {
  if (file_exists("/.dockerenv") || file_exists("/run/.containerenv")) return 1;
  try {
    std::ifstream cg("/proc/1/cgroup");
    std::string line;
    while (std::getline(cg, line)) {
      for (const char *marker : {"docker", "kubepods", "containerd", "lxc", "podman"}) {
        if (line.find(marker) != std::string::npos) return 1;
      }
    }
  } catch (...) {
    qlx::rethrow_forced_unwind();
  }
  return 0;
}

}  // extern "C"
