// Shared by the fuzz targets of the library's readers and by the seed maker:
// a private scratch folder (under /dev/shm where it exists, so the files the
// targets write cost no disk), one quiet started environment per process,
// writing an input to a file of a given name, the small model that the
// attribute files are read into, and a check that turns a broken promise of
// the library into an abort, which libFuzzer reports as a crash.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "divozovuz100.h"

#define RZ_FUZZ_CHECK(cond, ...)                                      \
  do {                                                                \
    if (!(cond)) {                                                    \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__,     \
                   __LINE__, #cond);                                  \
      std::fprintf(stderr, __VA_ARGS__);                              \
      std::fprintf(stderr, "\n");                                     \
      std::abort();                                                   \
    }                                                                 \
  } while (0)

namespace rzfuzz {

// A folder of this process's own, removed at a normal exit.
inline const std::string &scratch() {
  static const std::string dir = [] {
    const char *tmp = std::getenv("TMPDIR");
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (tmp && *tmp ? tmp : "/tmp");
    std::string t = base + "/rzfuzz.XXXXXX";
    if (!mkdtemp(t.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    static std::string keep = t;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(keep, ec);
    });
    return t;
  }();
  return dir;
}

inline std::string scratch_file(const std::string &name) { return scratch() + "/" + name; }

inline void put(const std::string &file, const void *data, size_t size) {
  std::FILE *f = std::fopen(file.c_str(), "wb");
  RZ_FUZZ_CHECK(f, "cannot write %s", file.c_str());
  RZ_FUZZ_CHECK(std::fwrite(data, 1, size, f) == size && std::fclose(f) == 0, "cannot write %s",
                file.c_str());
}

inline void put(const std::string &file, const std::string &text) { put(file, text.data(), text.size()); }

// A new started environment without log output.
inline QLXenv *new_env() {
  QLXenv *made = nullptr;
  QLXemptyenvadvinternal(&made, 0, QLX_VERSION_MAJOR, QLX_VERSION_MINOR, QLX_VERSION_TECHNICAL,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  RZ_FUZZ_CHECK(made, "no environment: %s", QLXgeterrormsg(nullptr));
  QLXsetintparam(made, "OutputFlag", 0);
  RZ_FUZZ_CHECK(QLXstartenv(made) == 0, "QLXstartenv: %s", QLXgeterrormsg(made));
  return made;
}

// The environment the model and attribute targets read through, made once
// (its error text is checked after each failed call).
inline QLXenv *env() {
  static QLXenv *e = new_env();
  return e;
}

// A failed call must leave a text that says why.
inline void check_failed_text(int rc, const char *text, const char *call) {
  RZ_FUZZ_CHECK(text && *text, "%s gave %d without an error text", call, rc);
}

// The model the attribute files are read into: named variables (one with
// brackets, as addVars names them), one without a name (written "C3"), an
// integer one, and two rows, one without a name ("R1"). Its LP optimum is
// x = 4, y[0] = 0, y[1] = 2, C3 = 0.
inline QLXmodel *attr_model(QLXenv *e) {
  double obj[] = {-1, 1, -1, 2}, lb[] = {0, 0, 0, 0}, ub[] = {4, 10, 10, 1};
  char vtype[] = {'C', 'C', 'C', 'I'};
  const char *names[] = {"x", "y[0]", "y[1]", ""};
  QLXmodel *m = nullptr;
  int rc = QLXnewmodel(e, &m, "attr", 4, obj, lb, ub, vtype, const_cast<char **>(names));
  RZ_FUZZ_CHECK(rc == 0, "QLXnewmodel: %s", QLXgeterrormsg(e));
  int i0[] = {0, 1, 2}, i1[] = {1, 2, 3};
  double v0[] = {1, 1, 1}, v1[] = {1, -1, 1};
  RZ_FUZZ_CHECK(QLXaddconstr(m, 3, i0, v0, '<', 6, "c0") == 0 && QLXaddconstr(m, 3, i1, v1, '>', -2, "") == 0 &&
                    QLXupdatemodel(m) == 0,
                "building the attribute model: %s", QLXgetmerrormsg(m));
  return m;
}

}  // namespace rzfuzz
