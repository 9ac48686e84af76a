// Unit `extern`: the import of `os` and the two text
// conversions through which every text crosses the library interface as
// UTF-8. Their behaviour belongs to subsystem 3.
#include "runtime/module.h"
#include "units.h"

namespace rz {
namespace {

constexpr FunctionDecl kStringToBytes{"__stringtobytes", "(string_in)"};
constexpr FunctionDecl kBytesToString{"__bytestostring", "(bytes_in)"};

}  // namespace

void unit_extern() {
  import_module("os");
  define_function(kStringToBytes);
  define_function(kBytesToString);
}

}  // namespace rz
