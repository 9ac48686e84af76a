// Finds and opens numpy's OpenBLAS and fills the table of blas_api.h,
// through the loader's one routine (loader/library.h).
//
// Where it is looked for, first match wins:
//  1. RAZIDEZU_BLAS_LIBRARY, when set: that file and nothing else (an empty
//     value means "not available": the factorisations then use their own
//     kernels throughout);
//  2. the numpy.libs folder beside this library's own folder (installed as
//     site-packages/razidezu_lib/ beside site-packages/numpy.libs/);
//  3. the numpy.libs folder of the interpreter the build was configured
//     with (QLX_NUMPY_LIBS_DIR), for the build tree's tests and benchmarks.
// The look-up is made once per process, its outcome kept either way. The
// library is a plain shared library (no interpreter needed); where numpy
// has loaded it already, the process's copy is the one found.
#include "solve/libs/blas_api.h"

#include <dlfcn.h>

#include <cstdlib>

#include "loader/library.h"

namespace qlx {
namespace {

Loaded<BlasApi> load_blas() {
  Loaded<BlasApi> out;
  const char *env = std::getenv("RAZIDEZU_BLAS_LIBRARY");
  if (env && !*env) {
    out.why = "RAZIDEZU_BLAS_LIBRARY is set empty";
    return out;
  }
#ifdef QLX_NUMPY_LIBS_DIR
  const char *build_dir = QLX_NUMPY_LIBS_DIR;
#else
  const char *build_dir = nullptr;
#endif
  bool overridden = false;
  LibrarySpec spec;
  spec.files =
      wheel_library_files({"RAZIDEZU_BLAS_LIBRARY", "numpy.libs", "libscipy_openblas64_", ".so", build_dir}, overridden);
  spec.flags = RTLD_NOW | RTLD_LOCAL;
#define QLX_BLAS_ENTRY(name, ret, args) QLX_LIB_FUNCTION(out.api, name),
  const LibFunction functions[] = {QLX_BLAS_FUNCTIONS(QLX_BLAS_ENTRY)};
#undef QLX_BLAS_ENTRY
  spec.functions = functions;
  out.why = overridden ? "RAZIDEZU_BLAS_LIBRARY names no library" : "numpy's OpenBLAS is not installed";
  out.api.path = open_first(spec, out.why);
  out.ok = !out.api.path.empty();
  return out;
}

}  // namespace

const BlasApi *blas_api(std::string &why) { return wheel_api<BlasApi>("numpy", why, load_blas); }

}  // namespace qlx
