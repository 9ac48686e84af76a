// Solves a two-variable LP through the HiGHS C API, so that a broken link or
// RPATH to HiGHS's library fails the build's tests at once.
#include "check.h"
#include "divozovuz100.h"
#include "interfaces/highs_c_api.h"

int main() {
  // max x + y  s.t.  x + 2y <= 4,  3x + y <= 6,  x, y >= 0  ->  x = 1.6, y = 1.2
  void *h = Highs_create();
  CHECK(h != nullptr);
  Highs_setBoolOptionValue(h, "output_flag", 0);
  const double cost[] = {1.0, 1.0}, lower[] = {0.0, 0.0}, upper[] = {1e30, 1e30};
  const double rlower[] = {-1e30, -1e30}, rupper[] = {4.0, 6.0};
  const HighsInt start[] = {0, 2}, index[] = {0, 1, 0, 1};
  const double value[] = {1.0, 2.0, 3.0, 1.0};
  CHECK_EQ(Highs_passLp(h, 2, 2, 4, kHighsMatrixFormatRowwise, kHighsObjSenseMaximize, 0.0, cost,
                        lower, upper, rlower, rupper, start, index, value),
           (HighsInt)kHighsStatusOk);
  CHECK_EQ(Highs_run(h), (HighsInt)kHighsStatusOk);
  CHECK_EQ(Highs_getModelStatus(h), (HighsInt)kHighsModelStatusOptimal);
  double x[2], dj[2], rv[2], rd[2];
  Highs_getSolution(h, x, dj, rv, rd);
  CHECK_NEAR(x[0], 1.6, 1e-9);
  CHECK_NEAR(x[1], 1.2, 1e-9);
  CHECK_NEAR(Highs_getObjectiveValue(h), 2.8, 1e-9);
  Highs_destroy(h);

  int major = -1, minor = -1, tech = -1;
  QLXversion(&major, &minor, &tech);
  CHECK_EQ(major, 10);
  CHECK_EQ(minor, 0);
  CHECK_EQ(tech, 0);
  CHECK(QLXplatform() != nullptr);
  return check_report("test_highs_link");
}
