// Whole-list attribute reads and writes over lists long enough to take the
// library's block-wise paths: positions in one run, permuted and repeated,
// a refused position or value anywhere in the list (the first one is
// reported, nothing is written), infinities, range rows made one-sided, and
// results read as lists before and after elements are added.
#include <cmath>
#include <string>
#include <vector>

#include "check.h"
#include "divozovuz100.h"
#include "fixture.h"

namespace {

constexpr int kN = 1000;  // several blocks and a tail

// Positions 0..n-1 permuted by a fixed stride (n and 7 coprime).
std::vector<int> permuted(int n) {
  std::vector<int> ind(n);
  for (int k = 0; k < n; ++k) ind[k] = (k * 7 + 3) % n;
  return ind;
}

std::vector<int> run_from(int first, int n) {
  std::vector<int> ind(n);
  for (int k = 0; k < n; ++k) ind[k] = first + k;
  return ind;
}

QLXmodel *model_with_vars(QLXenv *env, int n) {
  QLXmodel *m = make_model(env);
  std::vector<double> lb(n), ub(n), obj(n);
  std::vector<char> vt(n);
  for (int j = 0; j < n; ++j) {
    lb[j] = -j;
    ub[j] = j + 0.5;
    obj[j] = 1.0 / (j + 1);
    vt[j] = j % 3 == 0 ? 'I' : 'C';
  }
  QLXaddvars(m, n, 0, nullptr, nullptr, nullptr, obj.data(), lb.data(), ub.data(), vt.data(),
             nullptr);
  QLXupdatemodel(m);
  return m;
}

// A list read gives what the element reads give, for every kind of list.
void reads_match_elements() {
  QLXenv *env = make_env();
  QLXmodel *m = model_with_vars(env, kN);
  std::vector<int> repeated(kN + 5);
  for (int k = 0; k < kN + 5; ++k) repeated[k] = (k * 13) % 17;
  const std::vector<std::vector<int>> lists = {run_from(0, kN), run_from(100, 700), permuted(kN),
                                               repeated, run_from(kN - 1, 1)};
  for (const auto &ind : lists) {
    int len = static_cast<int>(ind.size());
    for (const char *attr : {"LB", "UB", "Obj", "ObjN"}) {
      std::vector<double> out(len, -7.0);
      CHECK_EQ(QLXgetdblattrlist(m, attr, len, ind.data(), out.data()), 0);
      int wrong = 0;
      for (int k = 0; k < len; ++k) wrong += out[k] != dbl_elem(m, attr, ind[k]);
      CHECK_EQ(wrong, 0);
    }
    std::vector<char> types(len, '?');
    CHECK_EQ(QLXgetcharattrlist(m, "VType", len, ind.data(), types.data()), 0);
    int wrong = 0;
    for (int k = 0; k < len; ++k) wrong += types[k] != (ind[k] % 3 == 0 ? 'I' : 'C');
    CHECK_EQ(wrong, 0);
  }
  QLXfreemodel(m);
  QLXfreeenv(env);
}

// One position out of range anywhere refuses the list with the first such
// position in the text; the output and the model stay as they were.
void refused_positions() {
  QLXenv *env = make_env();
  QLXmodel *m = model_with_vars(env, kN);
  for (int at : {0, 63, 64, 255, 256, 700, kN - 1}) {
    for (int bad : {-1, kN, 1 << 30}) {
      std::vector<int> ind = run_from(0, kN);
      ind[at] = bad;
      if (at + 10 < kN) ind[at + 10] = -5;  // a later one is not the one named
      std::vector<double> out(kN, -7.0), vals(kN, 3.0);
      std::string want = "Index out of range for attribute 'UB': position " +
                         std::to_string(bad) + ", model has " + std::to_string(kN) + " variables";
      CHECK_EQ(QLXgetdblattrlist(m, "UB", kN, ind.data(), out.data()), QLX_ERROR_INDEX_OUT_OF_RANGE);
      CHECK_STR(QLXgetmerrormsg(m), want.c_str());
      CHECK_EQ(out[1], -7.0);
      CHECK_EQ(QLXsetdblattrlist(m, "UB", kN, ind.data(), vals.data()), QLX_ERROR_INDEX_OUT_OF_RANGE);
      CHECK_STR(QLXgetmerrormsg(m), want.c_str());
      CHECK_EQ(dbl_elem(m, "UB", 1), 1.5);
    }
  }
  QLXfreemodel(m);
  QLXfreeenv(env);
}

// Every value is checked before the first write: one refused value anywhere
// leaves the whole attribute as it was, with the element write's text.
void refused_values() {
  QLXenv *env = make_env();
  QLXmodel *m = model_with_vars(env, kN);
  struct Case {
    const char *attr;
    double value;
    const char *text;
  } cases[] = {
      {"LB", NAN, "Invalid value NaN for attribute 'LB'"},
      {"LB", 1e100, "Invalid value +infinity for attribute 'LB'"},
      {"LB", INFINITY, "Invalid value +infinity for attribute 'LB'"},
      {"UB", -1e100, "Invalid value -infinity for attribute 'UB'"},
      {"UB", -INFINITY, "Invalid value -infinity for attribute 'UB'"},
      {"UB", NAN, "Invalid value NaN for attribute 'UB'"},
      {"Obj", 1e100, "Invalid value (coefficients must be finite) for attribute 'Obj'"},
      {"Obj", -1e300, "Invalid value (coefficients must be finite) for attribute 'Obj'"},
      {"Obj", NAN, "Invalid value NaN for attribute 'Obj'"},
  };
  std::vector<int> ind = permuted(kN);
  for (const Case &c : cases) {
    for (int at : {0, 1, 64, 127, 960, kN - 1}) {
      std::vector<double> vals(kN, 0.3);
      vals[at] = c.value;
      CHECK_EQ(QLXsetdblattrlist(m, c.attr, kN, ind.data(), vals.data()), QLX_ERROR_INVALID_ARGUMENT);
      CHECK_STR(QLXgetmerrormsg(m), c.text);
    }
    int changed = 0;
    for (int j = 0; j < kN; ++j) changed += dbl_elem(m, c.attr, j) == 0.3;
    CHECK_EQ(changed, 0);
  }
  // What each attribute does take: infinities on the open side, stored as +-1e100.
  std::vector<double> vals(kN, 2.0);
  vals[5] = -INFINITY, vals[900] = -1e300;
  CHECK_EQ(QLXsetdblattrlist(m, "LB", kN, ind.data(), vals.data()), 0);
  CHECK_EQ(dbl_elem(m, "LB", ind[5]), -1e100);
  CHECK_EQ(dbl_elem(m, "LB", ind[900]), -1e100);
  CHECK_EQ(dbl_elem(m, "LB", ind[6]), 2.0);
  vals[5] = INFINITY, vals[900] = 1e100;
  CHECK_EQ(QLXsetdblattrlist(m, "UB", kN, ind.data(), vals.data()), 0);
  CHECK_EQ(dbl_elem(m, "UB", ind[5]), 1e100);
  CHECK_EQ(dbl_elem(m, "UB", ind[900]), 1e100);
  vals[5] = std::nextafter(1e100, 0.0), vals[900] = -vals[5];
  CHECK_EQ(QLXsetdblattrlist(m, "Obj", kN, ind.data(), vals.data()), 0);
  CHECK_EQ(dbl_elem(m, "Obj", ind[900]), -vals[5]);
  // Repeated positions keep their last value.
  int rep[] = {4, 9, 4, 4};
  double rv[] = {1.0, 2.0, 3.0, 4.0};
  CHECK_EQ(QLXsetdblattrlist(m, "UB", 4, rep, rv), 0);
  CHECK_EQ(dbl_elem(m, "UB", 4), 4.0);
  CHECK_EQ(dbl_elem(m, "UB", 9), 2.0);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

// RHS lists: NaN refused, infinities clamped, and a range row given a
// right-hand side becomes one-sided (its lower side no longer binds).
void rhs_lists() {
  QLXenv *env = make_env();
  QLXmodel *m = make_model(env);
  QLXsetintparam(QLXgetenv(m), "UpdateMode", 0);  // range rows keep their lower side
  QLXsetintparam(QLXgetenv(m), "OutputFlag", 0);
  double obj[] = {1.0, 1.0};
  double ub[] = {10.0, 10.0};
  QLXaddvars(m, 2, 0, nullptr, nullptr, nullptr, obj, nullptr, ub, nullptr, nullptr);
  int i0[] = {0}, i1[] = {1};
  double one[] = {1.0};
  CHECK_EQ(QLXaddrangeconstr(m, 1, i0, one, 2.0, 5.0, "r0"), 0);
  CHECK_EQ(QLXaddrangeconstr(m, 1, i1, one, 3.0, 6.0, "r1"), 0);
  QLXupdatemodel(m);
  CHECK_EQ(QLXoptimize(m), 0);
  double x[2] = {-1, -1};
  CHECK_EQ(QLXgetdblattrlist(m, "X", 2, run_from(0, 2).data(), x), 0);
  CHECK_NEAR(x[0], 2.0, 1e-9);
  CHECK_NEAR(x[1], 3.0, 1e-9);

  int rows[] = {0};
  double nan_rhs[] = {NAN};
  CHECK_EQ(QLXsetdblattrlist(m, "RHS", 1, rows, nan_rhs), QLX_ERROR_INVALID_ARGUMENT);
  CHECK_STR(QLXgetmerrormsg(m), "Invalid value NaN for attribute 'RHS'");
  double rhs[] = {4.0};
  CHECK_EQ(QLXsetdblattrlist(m, "RHS", 1, rows, rhs), 0);
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_EQ(QLXgetdblattrlist(m, "X", 2, run_from(0, 2).data(), x), 0);
  CHECK_NEAR(x[0], 0.0, 1e-9);  // row 0 is x0 <= 4 now
  CHECK_NEAR(x[1], 3.0, 1e-9);  // row 1 is still a range

  int both[] = {1, 0};
  double inf_rhs[] = {INFINITY, -1e200};
  CHECK_EQ(QLXsetdblattrlist(m, "RHS", 2, both, inf_rhs), 0);
  CHECK_EQ(dbl_elem(m, "RHS", 1), 1e100);
  CHECK_EQ(dbl_elem(m, "RHS", 0), -1e100);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

// Results as lists: every kind of list after a solve; after an addition the
// old elements still read and the new one is refused as before.
void result_lists() {
  QLXenv *env = make_env();
  QLXsetintparam(env, "OutputFlag", 0);
  QLXmodel *m = make_model(env);
  std::vector<double> lb(kN), obj(kN, 1.0);
  for (int j = 0; j < kN; ++j) lb[j] = j % 5;
  QLXaddvars(m, kN, 0, nullptr, nullptr, nullptr, obj.data(), lb.data(), nullptr, nullptr, nullptr);
  QLXupdatemodel(m);
  CHECK_EQ(QLXoptimize(m), 0);
  for (const auto &ind : {run_from(0, kN), run_from(3, 500), permuted(kN)}) {
    int len = static_cast<int>(ind.size());
    for (const char *attr : {"X", "Xn", "RC"}) {
      std::vector<double> out(len, -7.0);
      CHECK_EQ(QLXgetdblattrlist(m, attr, len, ind.data(), out.data()), 0);
      int wrong = 0;
      for (int k = 0; k < len; ++k)
        wrong += out[k] != (attr[0] == 'R' ? 1.0 : static_cast<double>(ind[k] % 5));
      CHECK_EQ(wrong, 0);
    }
  }
  QLXaddvar(m, 0, nullptr, nullptr, 0, 0, 1, 'C', nullptr);  // pending, position kN
  std::vector<int> ind = permuted(kN);
  std::vector<double> out(kN + 1, -7.0);
  CHECK_EQ(QLXgetdblattrlist(m, "X", kN, ind.data(), out.data()), 0);
  CHECK_EQ(out[0], static_cast<double>(ind[0] % 5));
  ind.push_back(kN);
  CHECK_EQ(QLXgetdblattrlist(m, "X", kN + 1, ind.data(), out.data()), QLX_ERROR_DATA_NOT_AVAILABLE);
  CHECK_STR(QLXgetmerrormsg(m), ("Unable to retrieve attribute 'X' at position " +
                                 std::to_string(kN) + ": the element was added after the last solve")
                                    .c_str());
  QLXfreemodel(m);
  QLXfreeenv(env);
}

}  // namespace

int main() {
  reads_match_elements();
  refused_positions();
  refused_values();
  rhs_lists();
  result_lists();
  return check_report("test_attr_lists");
}
