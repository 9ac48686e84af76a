/*
 * Stops the process with a message on stderr when a model's store breaks an invariant, in builds
 * with store checks.
 */
#include "capi/common.h"

#include <cstdio>
#include <cstdlib>

namespace qlx {

#if QLX_STORE_CHECKS
void check_store(const Model *m, const char *call) noexcept {
  std::string broken = m->s.check_invariants();
  if (broken.empty()) return;
  std::fprintf(stderr, "divozovuz100: the model store breaks a rule after %s: %s\n", call,
               broken.c_str());
  std::abort();
}
#endif

}  // namespace qlx
