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
};

Loaded<HiredisApi> load() {
  Loaded<HiredisApi> out;
  LibrarySpec spec;
  if (const char *env = std::getenv("RAZIDEZU_HIREDIS_LIBRARY")) {
    if (*env) spec.files.push_back(env);
  } else {
    spec.files = {"libhiredis.so.1.1.0", "libhiredis.so.1.0.0", "libhiredis.so.0.14", "libhiredis.so.0.13"};
  }
  spec.flags = RTLD_NOW | RTLD_LOCAL;
#define QLX_HIREDIS_ENTRY(name, ret, args) QLX_LIB_FUNCTION(out.api, name),
  const LibFunction functions[] = {QLX_HIREDIS_FUNCTIONS(QLX_HIREDIS_ENTRY)};
#undef QLX_HIREDIS_ENTRY
  spec.functions = functions;
  out.why = "no hiredis library found";
  out.api.path = open_first(spec, out.why);
  out.ok = !out.api.path.empty();
  out.api.generation = out.api.path.find(".so.0.") != std::string::npos ? 0 : 1;
  return out;
}

}  // namespace

int HiredisApi::context_err(void *c) const {
  return generation ? static_cast<Context1 *>(c)->err : static_cast<Context0 *>(c)->err;
}
const char *HiredisApi::context_errstr(void *c) const {
  return generation ? static_cast<Context1 *>(c)->errstr : static_cast<Context0 *>(c)->errstr;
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
