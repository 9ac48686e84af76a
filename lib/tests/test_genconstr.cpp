// General constraints at the C level: the values that make no model are
// refused, the options text follows its grammar, and a constraint whose
// role variable is deleted becomes void (logged once, read as 10005).
#include <cmath>
#include <string>
#include <vector>

#include "check.h"
#include "divozovuz100.h"
#include "fixture.h"

static void refusals() {
  QLXenv *env = make_env();
  QLXmodel *m = make_model_with_vars(env, 3);
  int v[] = {0, 1};
  double c[] = {1.0, 2.0};
  const double inf = INFINITY;
  // Max: -inf (or -1e100) means no constant; +inf would make the result infinite.
  CHECK_EQ(QLXaddgenconstrMax(m, "", 2, 2, v, -inf), 0);
  CHECK_EQ(QLXaddgenconstrMax(m, "", 2, 2, v, inf), QLX_ERROR_INVALID_ARGUMENT);
  CHECK_EQ(QLXaddgenconstrMin(m, "", 2, 2, v, -1e100), QLX_ERROR_INVALID_ARGUMENT);
  CHECK_EQ(QLXaddgenconstrMin(m, "", 2, 2, v, NAN), QLX_ERROR_INVALID_ARGUMENT);
  // Indicators: binval 0 or 1, the three senses, finite numbers.
  CHECK_EQ(QLXaddgenconstrIndicator(m, "", 2, 2, 2, v, c, '<', 1.0), QLX_ERROR_INVALID_ARGUMENT);
  CHECK_EQ(QLXaddgenconstrIndicator(m, "", 2, -1, 2, v, c, '<', 1.0), QLX_ERROR_INVALID_ARGUMENT);
  CHECK_EQ(QLXaddgenconstrIndicator(m, "", 2, 1, 2, v, c, '!', 1.0), QLX_ERROR_INVALID_ARGUMENT);
  CHECK_EQ(QLXaddgenconstrIndicator(m, "", 2, 1, 2, v, c, '<', inf), QLX_ERROR_INVALID_ARGUMENT);
  double bad[] = {1.0, NAN};
  CHECK_EQ(QLXaddgenconstrIndicator(m, "", 2, 1, 2, v, bad, '<', 1.0), QLX_ERROR_INVALID_ARGUMENT);
  // Positions are checked: no index beyond the variables, no negative one.
  int out[] = {0, 7}, neg[] = {-1, 0};
  CHECK(QLXaddgenconstrAnd(m, "", 2, 2, out) != 0);
  CHECK(QLXaddgenconstrOr(m, "", 2, 2, neg) != 0);
  // SOS weights: NaN and infinities refused.
  int t1 = 1, beg = 0;
  double w[] = {1.0, inf};
  CHECK_EQ(QLXaddsos(m, 1, 2, &t1, &beg, v, w), QLX_ERROR_INVALID_ARGUMENT);
  // Every entry survives a null model.
  CHECK_EQ(QLXaddgenconstrAbs(nullptr, "", 0, 1), QLX_ERROR_NULL_ARGUMENT);
  CHECK_EQ(QLXgetgenconstrAbs(nullptr, 0, nullptr, nullptr), QLX_ERROR_NULL_ARGUMENT);
  QLXupdatemodel(m);
  CHECK_EQ(int_attr(m, "NumGenConstrs"), 1);
  CHECK_EQ(int_attr(m, "NumSOS"), 0);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

static void options() {
  QLXenv *env = make_env();
  QLXmodel *m = make_model_with_vars(env, 2);
  struct Case {
    std::string text;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"FuncPieces=3 funcpieceerror=1e-4", true},
      {"FuncPieceLength=+0.25\tFuncPieceRatio=-1", true},
      {"FuncPieces=3.5", false},
      {"FuncPieceError=inf", false},
      {"FuncPieceError=0x1p3", false},
      {"FuncPieceError=1e", false},
      {"FuncPieceError=.", false},
      {"Unknown=1", false},
      {"FuncPieces", false},
      {std::string(5000, ' ') + "FuncPieces=3", false},
  };
  for (const Case &c : cases) {
    int rc = QLXaddgenconstrExp(m, "", 0, 1, c.text.c_str());
    CHECK_EQ(rc == 0, c.ok);
    if (!c.ok) CHECK_EQ(rc, QLX_ERROR_INVALID_ARGUMENT);
  }
  QLXupdatemodel(m);
  int pieces = 0;
  CHECK_EQ(QLXgetintattrelement(m, "FuncPieces", 1, &pieces), 0);
  CHECK_EQ(pieces, 3);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

static int count_lines(const char *msg, void *data) {
  if (std::string(msg).find("lost a variable") != std::string::npos) ++*static_cast<int *>(data);
  return 0;
}

static void void_records() {
  QLXenv *env = make_env();
  QLXmodel *m = make_model_with_vars(env, 3);
  int logged = 0;
  QLXsetlogcallbackfunc(m, count_lines, &logged);
  int v[] = {1, 2};
  CHECK_EQ(QLXaddgenconstrAbs(m, "a", 0, 1), 0);  // role variables 0 and 1
  CHECK_EQ(QLXaddgenconstrMax(m, "mx", 0, 2, v, -1e100), 0);
  QLXupdatemodel(m);
  int del = 1;
  CHECK_EQ(QLXdelvars(m, 1, &del), 0);
  QLXupdatemodel(m);
  QLXupdatemodel(m);  // logged once, not at every update
  CHECK_EQ(logged, 1);
  int r = -7, a = -7;
  CHECK_EQ(QLXgetgenconstrAbs(m, 0, &r, &a), QLX_ERROR_DATA_NOT_AVAILABLE);
  CHECK(r == 0 && a == 0);  // a failed read leaves zeros, never a position of -1
  // A list member simply leaves its list.
  int res = -1, n = -1, vars[2] = {-1, -1};
  double cst = 0;
  CHECK_EQ(QLXgetgenconstrMax(m, 1, &res, &n, vars, &cst), 0);
  CHECK(res == 0 && n == 1 && vars[0] == 1 && cst == -1e100);
  CHECK_EQ(int_attr(m, "NumGenConstrs"), 2);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

int main() {
  refusals();
  options();
  void_records();
  return check_report("test_genconstr");
}
