// The template engine's entry points in the user's library, which is built
// without the engine: the template is test-only (its row in engine.cpp),
// and its code goes only into the tests' build of the library
// (DIVOZOVUZ_TEST_SOURCES of lib/CMakeLists.txt), beside the entries the
// test suite calls. Here it is never available, so nothing runs it.
#include <string>

#include "divozovuz100.h"
#include "solve/seam/engine_call.h"

namespace qlx {

bool template_available(std::string &why) {
  why = "the template engine is built into the tests' library only";
  return false;
}

int template_optimize(const EngineCall &) { return QLX_ERROR_NOT_SUPPORTED; }

}  // namespace qlx
