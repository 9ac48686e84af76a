// Finds and opens hiredis (see hiredis_api.h). Looked for by its versioned
// names, newest first, as the system's loader finds them; the environment
// variable RAZIDEZU_HIREDIS_LIBRARY, when set, names the one file to load
// (empty: "not available", which the tests use to run as if hiredis were
// not installed). A file whose name says ".so.0." has the 0.x structures.
// It is looked for once per process.
#include "batch/hiredis_api.h"

#include <dlfcn.h>

#include <cstdlib>

#include "loader/library.h"

namespace qlx {
namespace {

// The files of the hiredis versions whose structures this library knows,
// newest first.
const char *const kHiredisFiles[] = {"libhiredis.so.1.1.0", "libhiredis.so.1.0.0", "libhiredis.so.0.14",
                                     "libhiredis.so.0.13"};

// The leading fields of hiredis 0.x's structures.
struct Reply0 {
  int type;
  long long integer;
  size_t len;
  char *str;
  size_t elements;
  void **element;
};
struct Context0 {
  int err;
  char errstr[128];
  int fd;
};
// ... and of hiredis 1.x's.
struct Reply1 {
  int type;
  long long integer;
  double dval;
  size_t len;
  char *str;
  char vtype[4];
  size_t elements;
  void **element;
};
struct Context1 {
  const void *funcs;
  int err;
  char errstr[128];
  int fd;
};

Loaded<HiredisApi> load() {
  Loaded<HiredisApi> out;
  LibrarySpec spec;
  const char *env = std::getenv("RAZIDEZU_HIREDIS_LIBRARY");
  if (env) {
    if (*env) spec.files.push_back(env);
  } else {
    spec.files = {kHiredisFiles, kHiredisFiles + sizeof kHiredisFiles / sizeof *kHiredisFiles};
  }
  spec.flags = RTLD_NOW | RTLD_LOCAL;
#define QLX_HIREDIS_ENTRY(name, ret, args) QLX_LIB_FUNCTION(out.api, name),
  const LibFunction functions[] = {QLX_HIREDIS_FUNCTIONS(QLX_HIREDIS_ENTRY)};
#undef QLX_HIREDIS_ENTRY
  spec.functions = functions;
  out.why = "RAZIDEZU_HIREDIS_LIBRARY is set empty";
  out.api.path = open_first(spec, out.why);
  // Without the variable, what is missing is any of the files, not the
  // last one tried.
  if (out.api.path.empty() && !env) out.why = "none of " + hiredis_files_text() + " could be loaded";
  else if (out.api.path.empty() && *env) out.why = "RAZIDEZU_HIREDIS_LIBRARY: " + out.why;
  out.ok = !out.api.path.empty();
  out.api.generation = out.api.path.find(".so.0.") != std::string::npos ? 0 : 1;
  return out;
}

}  // namespace

std::string hiredis_files_text() {
  std::string t;
  const size_t n = sizeof kHiredisFiles / sizeof *kHiredisFiles;
  for (size_t k = 0; k < n; ++k) {
    if (k) t += k + 1 == n ? " or " : ", ";
    t += kHiredisFiles[k];
  }
  return t;
}

int HiredisApi::context_err(void *c) const {
  return generation ? static_cast<Context1 *>(c)->err : static_cast<Context0 *>(c)->err;
}
const char *HiredisApi::context_errstr(void *c) const {
  return generation ? static_cast<Context1 *>(c)->errstr : static_cast<Context0 *>(c)->errstr;
}
int HiredisApi::context_fd(void *c) const {
  return generation ? static_cast<Context1 *>(c)->fd : static_cast<Context0 *>(c)->fd;
}
int HiredisApi::reply_type(void *r) const {
  return generation ? static_cast<Reply1 *>(r)->type : static_cast<Reply0 *>(r)->type;
}
long long HiredisApi::reply_integer(void *r) const {
  return generation ? static_cast<Reply1 *>(r)->integer : static_cast<Reply0 *>(r)->integer;
}
std::string HiredisApi::reply_str(void *r) const {
  const char *s = generation ? static_cast<Reply1 *>(r)->str : static_cast<Reply0 *>(r)->str;
  size_t n = generation ? static_cast<Reply1 *>(r)->len : static_cast<Reply0 *>(r)->len;
  return s ? std::string(s, n) : std::string();
}
size_t HiredisApi::reply_elements(void *r) const {
  return generation ? static_cast<Reply1 *>(r)->elements : static_cast<Reply0 *>(r)->elements;
}
void *HiredisApi::reply_element(void *r, size_t k) const {
  return generation ? static_cast<Reply1 *>(r)->element[k] : static_cast<Reply0 *>(r)->element[k];
}

const HiredisApi *hiredis_api(std::string &why) {
  static const Loaded<HiredisApi> loaded = load();
  return loaded.get(why);
}

}  // namespace qlx
