// A process that already holds another HiGHS build in its global symbol scope
// still solves with the library's own: this program is not linked with
// libhighs.so, loads a stand-in for the other build with RTLD_GLOBAL first
// (its HiGHS functions abort when called), and then solves an LP.
#include <dlfcn.h>

#include "check.h"
#include "divozovuz100.h"
#include "fixture.h"

int main() {
#if defined(__SANITIZE_ADDRESS__)
  // Sanitizer builds load the solver without deep binding (see highs_api.cpp).
  std::puts("test_highs_isolation: skipped under the address sanitizer");
  return 0;
#endif
  void *other = dlopen(RZ_OTHER_HIGHS, RTLD_NOW | RTLD_GLOBAL);
  CHECK(other != nullptr);
  if (!other) std::fprintf(stderr, "%s\n", dlerror());

  QLXenv *env = make_env(false);
  QLXsetintparam(env, "OutputFlag", 0);
  QLXstartenv(env);
  // max x + y  s.t.  x + 2y <= 4,  3x + y <= 6  ->  x = 1.6, y = 1.2
  const double obj[] = {1.0, 1.0};
  QLXmodel *m = nullptr;
  CHECK_EQ(QLXnewmodel(env, &m, "iso", 2, obj, nullptr, nullptr, nullptr, nullptr), 0);
  CHECK_EQ(QLXsetintattr(m, "ModelSense", -1), 0);
  int ind[] = {0, 1};
  double row1[] = {1.0, 2.0}, row2[] = {3.0, 1.0};
  CHECK_EQ(QLXaddconstr(m, 2, ind, row1, '<', 4.0, "c1"), 0);
  CHECK_EQ(QLXaddconstr(m, 2, ind, row2, '<', 6.0, "c2"), 0);
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_EQ(int_attr(m, "Status"), 2);
  double objval = 0.0;
  QLXgetdblattr(m, "ObjVal", &objval);
  CHECK_NEAR(objval, 2.8, 1e-9);
  QLXfreemodel(m);
  QLXfreeenv(env);
  return check_report("test_highs_isolation");
}
