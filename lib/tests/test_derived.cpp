// Derived models, the feasibility relaxation, the IIS and the tuner: each
// result is solved and compared with a known optimum, and every refusal is
// checked to leave the model as it was.
#include <cmath>
#include <string>
#include <vector>

#include "check.h"
#include "divozovuz100.h"
#include "fixture.h"

static double dbl_attr(QLXmodel *m, const char *name) {
  double v = -12345;
  QLXgetdblattr(m, name, &v);
  return v;
}

static int int_elem(QLXmodel *m, const char *name, int pos) {
  int v = -12345;
  QLXgetintattrelement(m, name, pos, &v);
  return v;
}

static std::string var_name(QLXmodel *m, int pos) {
  char *s = nullptr;
  QLXgetstrattrelement(m, "VarName", pos, &s);
  return s ? s : "(null)";
}

static void var(QLXmodel *m, double obj, double lb, double ub, char vt, const char *name) {
  QLXaddvar(m, 0, nullptr, nullptr, obj, lb, ub, vt, name);
}

static void row(QLXmodel *m, std::vector<int> ind, std::vector<double> val, char sense, double rhs,
                const char *name = "") {
  QLXaddconstr(m, static_cast<int>(ind.size()), ind.data(), val.data(), sense, rhs, name);
}

static double solve(QLXmodel *m) {
  if (QLXoptimize(m) != 0 || int_attr(m, "Status") != QLX_OPTIMAL) return -999999;
  return dbl_attr(m, "ObjVal");
}

static QLXenv *quiet_env() {
  QLXenv *env = make_env();
  QLXsetintparam(env, "OutputFlag", 0);
  return env;
}

// max 5x + 4y  s.t. 6x + 4y <= 24, x + 2y <= 6, x, y >= 0 integer:
// LP optimum 21 at (3, 1.5), MIP optimum 20 at (4, 0).
static QLXmodel *small_mip(QLXenv *env) {
  QLXmodel *m = make_model(env);
  var(m, 5, 0, 1e100, 'I', "x");
  var(m, 4, 0, 1e100, 'I', "y");
  row(m, {0, 1}, {6, 4}, '<', 24, "c0");
  row(m, {0, 1}, {1, 2}, '<', 6, "c1");
  QLXsetintattr(m, "ModelSense", -1);
  QLXupdatemodel(m);
  return m;
}

static void relax_and_fixed() {
  QLXenv *env = quiet_env();
  QLXmodel *m = small_mip(env), *r = nullptr, *f = nullptr;
  CHECK_EQ(QLXrelaxmodel(m, &r), 0);
  CHECK_EQ(int_attr(r, "NumIntVars"), 0);
  CHECK_NEAR(solve(r), 21.0, 1e-9);
  CHECK_EQ(int_attr(m, "IsMIP"), 1);  // the source is unchanged
  CHECK(QLXgetenv(r) != nullptr && QLXgetenv(r) != QLXgetenv(m));

  // No solution yet: refused, no model, the text reaches the creating env.
  f = reinterpret_cast<QLXmodel *>(1);
  CHECK_EQ(QLXfixmodel(m, &f), QLX_ERROR_DATA_NOT_AVAILABLE);
  CHECK(f == nullptr);
  CHECK(std::string(QLXgeterrormsg(env)).find("no solution") != std::string::npos);
  CHECK_NEAR(solve(m), 20.0, 1e-9);
  CHECK_EQ(QLXfixmodel(m, &f), 0);
  CHECK_EQ(int_attr(f, "IsMIP"), 0);
  CHECK_NEAR(dbl_elem(f, "LB", 0), 4.0, 1e-9);
  CHECK_NEAR(dbl_elem(f, "UB", 1), 0.0, 1e-9);
  CHECK_NEAR(solve(f), 20.0, 1e-9);

  // Pending additions are part of a derived model; the source keeps them pending.
  QLXmodel *r2 = nullptr;
  var(m, 1, 0, 2, 'B', "z");
  CHECK_EQ(QLXrelaxmodel(m, &r2), 0);
  CHECK_EQ(int_attr(r2, "NumVars"), 3);
  CHECK(var_name(r2, 2) == "z");
  CHECK_NEAR(dbl_elem(r2, "UB", 2), 1.0, 1e-12);  // a binary relaxes into [0, 1]
  CHECK_EQ(int_attr(m, "NumVars"), 2);

  QLXmodel *out = reinterpret_cast<QLXmodel *>(1);
  CHECK_EQ(QLXrelaxmodel(nullptr, &out), QLX_ERROR_NULL_ARGUMENT);
  CHECK(out == nullptr);
  CHECK_EQ(QLXrelaxmodel(m, nullptr), QLX_ERROR_NULL_ARGUMENT);
  QLXfreemodel(r2);
  QLXfreemodel(f);
  QLXfreemodel(r);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

// The dual's optimum equals the primal's, for both senses, every row sense,
// ranges, negative and infinite bounds.
static void dual_models() {
  struct Case {
    const char *what;
    int sense;
    double expect;
  };
  const Case cases[] = {{"max", -1, 0}, {"min", 1, 0}};
  for (const Case &c : cases) {
    QLXenv *env = quiet_env();
    QLXmodel *m = make_model(env);
    var(m, 2, -1, 4, 'C', "x");
    var(m, -1, -1e100, 1e100, 'C', "y");
    var(m, 1, 0, 3, 'C', "z");
    row(m, {0, 1, 2}, {1, 1, 1}, '<', 5, "le");
    row(m, {0, 1}, {1, -1}, '>', -2, "ge");
    row(m, {1, 2}, {1, 1}, '=', 1, "eq");
    int ind[] = {0, 2};
    double val[] = {1, -1};
    QLXaddrangeconstr(m, 2, ind, val, -3, 3, "rg");
    QLXsetintattr(m, "ModelSense", c.sense);
    QLXsetdblattr(m, "ObjCon", 0.5);
    QLXupdatemodel(m);
    double primal = solve(m);
    QLXmodel *d = nullptr;
    CHECK_EQ(QLXdualmodel(m, &d), 0);
    CHECK_NEAR(solve(d), primal, 1e-7);
    QLXfreemodel(d);
    QLXfreemodel(m);
    QLXfreeenv(env);
  }
  QLXenv *env = quiet_env();
  QLXmodel *m = small_mip(env), *d = nullptr;
  CHECK_EQ(QLXdualmodel(m, &d), QLX_ERROR_NOT_FOR_MIP);
  CHECK(d == nullptr);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

static void feasibility_presolve_linearize() {
  QLXenv *env = quiet_env();
  QLXmodel *m = small_mip(env), *f = nullptr, *p = nullptr;
  CHECK_EQ(QLXfeasibility(m, &f), 0);
  CHECK_NEAR(solve(f), 0.0, 1e-12);
  CHECK_NEAR(dbl_elem(f, "Obj", 0), 0.0, 0);
  CHECK_NEAR(dbl_elem(m, "Obj", 0), 5.0, 0);

  // Presolve keeps the optimum, names of surviving elements and integrality.
  CHECK_EQ(QLXpresolvemodel(m, &p), 0);
  CHECK_NEAR(solve(p), 20.0, 1e-7);
  for (int j = 0; j < int_attr(p, "NumVars"); ++j) {
    std::string n = var_name(p, j);
    CHECK(n == "x" || n == "y");
  }
  QLXfreemodel(p);
  QLXfreemodel(f);
  QLXfreemodel(m);

  // max 3 x b - b  s.t. x <= 1.5, x in [0, 2], b binary: 3.5 at x = 1.5, b = 1.
  QLXmodel *q = make_model(env), *l = nullptr;
  var(q, 0, 0, 2, 'C', "x");
  var(q, -1, 0, 1, 'B', "b");
  row(q, {0}, {1}, '<', 1.5);
  int qi[] = {0, 1}, qj[] = {1, 1};
  double qv[] = {3, 0};
  double lin[] = {0, -1};
  int lind[] = {0, 1};
  QLXsetobjective(q, -1, 0.0, 2, lind, lin, 1, qi, qj, qv);
  QLXupdatemodel(q);
  CHECK_EQ(QLXlinearizemodel(q, &l), 0);
  CHECK_EQ(int_attr(l, "NumQNZs"), 0);
  CHECK_NEAR(solve(l), 3.5, 1e-7);
  QLXfreemodel(l);
  // A product of two continuous variables has no exact linear form.
  QLXsetcharattrelement(q, "VType", 1, 'C');
  QLXupdatemodel(q);
  l = reinterpret_cast<QLXmodel *>(1);
  CHECK_EQ(QLXlinearizemodel(q, &l), QLX_ERROR_NOT_SUPPORTED);
  CHECK(l == nullptr);
  QLXfreemodel(q);
  QLXfreeenv(env);
}

static void single_scenario() {
  QLXenv *env = quiet_env();
  QLXmodel *m = small_mip(env), *s = nullptr;
  CHECK_EQ(QLXsinglescenariomodel(m, &s), QLX_ERROR_DATA_NOT_AVAILABLE);
  QLXsetintattr(m, "NumScenarios", 2);
  QLXsetintparam(QLXgetenv(m), "ScenarioNumber", 1);
  QLXsetdblattrelement(m, "ScenNUB", 0, 1.0);
  QLXsetdblattrelement(m, "ScenNRHS", 1, 2.0);
  CHECK_EQ(QLXsinglescenariomodel(m, &s), 0);
  CHECK_EQ(int_attr(s, "NumScenarios"), 0);
  CHECK_NEAR(dbl_elem(s, "UB", 0), 1.0, 0);
  CHECK_NEAR(dbl_elem(s, "RHS", 1), 2.0, 0);
  CHECK_NEAR(dbl_elem(s, "RHS", 0), 24.0, 0);
  QLXfreemodel(s);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

// min x + y  s.t. c0: x + y >= 10, x <= 3, y <= 4 (bounds): infeasible by 3.
static QLXmodel *infeasible_lp(QLXenv *env) {
  QLXmodel *m = make_model(env);
  var(m, 1, 0, 3, 'C', "x");
  var(m, 1, 0, 4, 'C', "y");
  row(m, {0, 1}, {1, 1}, '>', 10, "c0");
  QLXupdatemodel(m);
  return m;
}

static void feasrelax_cases() {
  QLXenv *env = quiet_env();
  const double one[] = {1.0, 1.0}, inf[] = {1e100, 1e100};
  struct Case {
    int type, minrelax;
    const double *lbpen, *ubpen, *rhspen;
    double feasobj;
    int nvars, nconstrs;
    double optimum;  // of the original objective afterwards (minrelax)
  };
  const Case cases[] = {
      {0, 1, nullptr, nullptr, one, 3.0, 3, 2, 7.0},  // ArtP on c0, FeasRelaxMin
      {0, 1, nullptr, one, nullptr, 3.0, 4, 4, 10.0},  // ArtU x, y and their rows
      {1, 1, nullptr, nullptr, one, 9.0, 3, 1, 7.0},  // violation squared; ArtP bounded at 3
      {2, 1, nullptr, one, nullptr, 1.0, 6, 4, 10.0},  // one bound relaxed is enough
      {0, 0, inf, one, nullptr, 0.0, 4, 3, 0.0},      // 1e100 penalties: not relaxable
  };
  for (const Case &c : cases) {
    QLXmodel *m = infeasible_lp(env);
    double obj = -1;
    CHECK_EQ(QLXfeasrelax(m, c.type, c.minrelax, c.lbpen, c.ubpen, c.rhspen, &obj), 0);
    CHECK_NEAR(obj, c.feasobj, 1e-5);
    CHECK_EQ(int_attr(m, "NumVars"), c.nvars);  // committed without an update
    CHECK_EQ(int_attr(m, "NumConstrs"), c.nconstrs);
    CHECK(var_name(m, 0) == "x");  // existing positions unchanged
    if (c.minrelax) CHECK_NEAR(solve(m), c.optimum, 1e-5);  // original objective back
    QLXfreemodel(m);
  }
  QLXmodel *m = infeasible_lp(env);
  double obj = -1;
  CHECK_EQ(QLXfeasrelax(m, 0, 0, nullptr, nullptr, one, &obj), 0);
  CHECK(var_name(m, 2) == "ArtP_c0");
  CHECK_NEAR(dbl_elem(m, "Obj", 2), 1.0, 0);  // the penalty objective
  CHECK_NEAR(dbl_elem(m, "Obj", 0), 0.0, 0);
  QLXfreemodel(m);

  // The cardinality penalty's big-M is what the violation can need: c0's
  // activity is at least 0 under x, y >= 0 (kept), so ArtP_c0 <= 10 z; a
  // relaxed bound can need any amount: no big-M, an indicator z = 0 -> a <= 0.
  m = infeasible_lp(env);
  CHECK_EQ(QLXfeasrelax(m, 2, 0, nullptr, one, one, &obj), 0);
  // Binaries follow ArtU_x, ArtU_y, ArtP_c0, in that order; ArtP_c0's row ends the rows.
  int nv = int_attr(m, "NumVars"), nc = int_attr(m, "NumConstrs");
  double coef = 0;
  CHECK_EQ(QLXgetcoeff(m, nc - 1, nv - 1, &coef), 0);
  CHECK_NEAR(coef, -10.0, 1e-6);
  CHECK_EQ(QLXgetcoeff(m, nc - 2, nv - 2, &coef), 0);
  CHECK_EQ(coef, 0.0);
  CHECK_EQ(int_attr(m, "NumGenConstrs"), 2);
  QLXfreemodel(m);

  // Refusals change nothing.
  const double neg[] = {1.0, -1.0};
  m = infeasible_lp(env);
  CHECK_EQ(QLXfeasrelax(m, 3, 0, nullptr, nullptr, one, &obj), QLX_ERROR_INVALID_ARGUMENT);
  CHECK_EQ(QLXfeasrelax(m, 0, 0, neg, nullptr, nullptr, &obj), QLX_ERROR_INVALID_ARGUMENT);
  // The relaxed model's solve refuses x^2 = 4 (a quadratic equality).
  const int xs[] = {0};
  const double sq[] = {1.0};
  CHECK_EQ(QLXaddqconstr(m, 0, nullptr, nullptr, 1, xs, xs, sq, '=', 4.0, "q"), 0);
  QLXupdatemodel(m);
  CHECK_EQ(QLXfeasrelax(m, 1, 1, nullptr, nullptr, one, &obj), QLX_ERROR_QCP_EQUALITY_CONSTRAINT);
  CHECK_EQ(int_attr(m, "NumVars"), 2);
  CHECK_EQ(int_attr(m, "NumConstrs"), 1);
  CHECK_NEAR(dbl_elem(m, "Obj", 0), 1.0, 0);
  CHECK_EQ(QLXfeasrelax(nullptr, 0, 0, nullptr, nullptr, one, &obj), QLX_ERROR_NULL_ARGUMENT);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

struct IisCb {
  int calls = 0, stop_after = -1, runtime_rc = -1, iis_item_rc = -1;
};
static int iis_callback(QLXmodel *model, void *cbdata, int where, void *usr) {
  auto *c = static_cast<IisCb *>(usr);
  if (where != QLX_CB_IIS) return 0;
  ++c->calls;
  double rt = -1;
  int n = -1;
  c->runtime_rc = QLXcbget(cbdata, where, QLX_CB_RUNTIME, &rt);
  c->iis_item_rc = QLXcbget(cbdata, where, QLX_CB_IIS_CONSTRMIN, &n);
  if (c->calls == c->stop_after) QLXterminate(model);
  return 0;
}

static void iis_cases() {
  QLXenv *env = quiet_env();
  QLXmodel *m = infeasible_lp(env);
  var(m, 0, -1e100, 1e100, 'C', "z");  // not part of the conflict
  row(m, {0, 1}, {1, -1}, '<', 100, "c1");
  row(m, {2}, {1}, '>', 1, "c2");
  QLXupdatemodel(m);
  int v = -1;
  CHECK_EQ(QLXgetintattr(m, "IISMinimal", &v), QLX_ERROR_DATA_NOT_AVAILABLE);
  CHECK_EQ(QLXcomputeIIS(m), 0);
  CHECK_EQ(int_attr(m, "IISMinimal"), 1);
  CHECK_EQ(int_elem(m, "IISConstr", 0), 1);
  CHECK_EQ(int_elem(m, "IISConstr", 1), 0);
  CHECK_EQ(int_elem(m, "IISConstr", 2), 0);
  CHECK_EQ(int_elem(m, "IISUB", 0), 1);
  CHECK_EQ(int_elem(m, "IISUB", 1), 1);
  CHECK_EQ(int_elem(m, "IISLB", 0), 0);
  QLXreset(m, 0);
  CHECK_EQ(QLXgetintattrelement(m, "IISConstr", 0, &v), QLX_ERROR_DATA_NOT_AVAILABLE);

  // The callback sees where IIS; stopping early keeps an infeasible set
  // that is not known to be minimal.
  struct Run {
    int stop_after, minimal;
  };
  for (Run r : {Run{-1, 1}, Run{2, 0}}) {
    IisCb cb;
    cb.stop_after = r.stop_after;
    QLXsetcallbackfunc(m, iis_callback, &cb);
    CHECK_EQ(QLXcomputeIIS(m), 0);
    CHECK(cb.calls >= 2);
    CHECK_EQ(cb.runtime_rc, 0);
    CHECK_EQ(cb.iis_item_rc, QLX_ERROR_DATA_NOT_AVAILABLE);  // honest: not supplied
    CHECK_EQ(int_attr(m, "IISMinimal"), r.minimal);
    CHECK_EQ(int_elem(m, "IISConstr", 0), 1);
    QLXsetcallbackfunc(m, nullptr, nullptr);
  }

  // Excluding the conflicting row leaves a feasible model.
  QLXsetintattrelement(m, "IISConstrForce", 0, 0);
  CHECK_EQ(QLXcomputeIIS(m), QLX_ERROR_IIS_NOT_INFEASIBLE);
  QLXfreemodel(m);

  // 2x + 2y = 3 has no integer solution although its relaxation has one.
  QLXmodel *q = make_model(env);
  var(q, 0, 0, 5, 'I', "x");
  var(q, 0, 0, 5, 'I', "y");
  row(q, {0, 1}, {2, 2}, '=', 3, "odd");
  for (int k = 0; k < 20; ++k) row(q, {0, 1}, {1.0, double(k)}, '<', 100 + k, "loose");
  QLXupdatemodel(q);
  CHECK_EQ(QLXcomputeIIS(q), 0);
  CHECK_EQ(int_elem(q, "IISConstr", 0), 1);
  int others = 0;
  for (int k = 1; k <= 20; ++k) others += int_elem(q, "IISConstr", k);
  CHECK_EQ(others, 0);
  CHECK_EQ(int_elem(q, "IISUB", 0) + int_elem(q, "IISLB", 0), 0);
  CHECK_EQ(int_attr(q, "IISMinimal"), 1);
  QLXfreemodel(q);

  QLXmodel *f = small_mip(env);
  CHECK_EQ(QLXcomputeIIS(f), QLX_ERROR_IIS_NOT_INFEASIBLE);
  QLXfreemodel(f);
  CHECK_EQ(QLXcomputeIIS(nullptr), QLX_ERROR_NULL_ARGUMENT);
  QLXfreeenv(env);
}

static std::string g_log;
static int collect(const char *msg, void *) {
  g_log += msg;
  return 0;
}

static void tuning() {
  QLXenv *env = make_env();
  QLXsetlogcallbackfuncenv(env, collect, nullptr);
  QLXsetintparam(env, "TuneTrials", 1);
  QLXmodel *m = small_mip(env);
  CHECK_EQ(QLXgettuneresult(m, 0), QLX_ERROR_INVALID_ARGUMENT);  // nothing tuned yet
  QLXsetintparam(QLXgetenv(m), "TuneJobs", 1);
  CHECK_EQ(QLXtunemodel(m), QLX_ERROR_NETWORK);
  QLXsetintparam(QLXgetenv(m), "TuneJobs", 0);
  QLXfixtuneparam(QLXgetenv(m), "Presolve");
  g_log.clear();
  CHECK_EQ(QLXtunemodel(m), 0);
  CHECK(g_log.find("Tuner limits") != std::string::npos);
  CHECK(g_log.find("trial Presolve") == std::string::npos);  // fixed, never varied
  int n = int_attr(m, "TuneResultCount");
  CHECK(n >= 0);
  CHECK_EQ(QLXgettuneresult(m, n), QLX_ERROR_INVALID_ARGUMENT);
  if (n > 0) CHECK_EQ(QLXgettuneresult(m, 0), 0);
  CHECK_EQ(int_attr(m, "Status"), QLX_LOADED);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

// Every entry answers a freed model with 10002 and hands nothing out.
static void freed_handles() {
  QLXenv *env = quiet_env();
  QLXmodel *m = small_mip(env);
  QLXfreemodel(m);
  int (*derive[])(QLXmodel *, QLXmodel **) = {QLXrelaxmodel,  QLXfixmodel,       QLXpresolvemodel,
                                             QLXdualmodel,   QLXfeasibility,    QLXlinearizemodel,
                                             QLXsinglescenariomodel};
  for (auto fn : derive) {
    QLXmodel *out = reinterpret_cast<QLXmodel *>(1);
    CHECK_EQ(fn(m, &out), QLX_ERROR_NULL_ARGUMENT);
    CHECK(out == nullptr);
  }
  double obj = -1;
  CHECK_EQ(QLXfeasrelax(m, 0, 0, nullptr, nullptr, nullptr, &obj), QLX_ERROR_NULL_ARGUMENT);
  CHECK_EQ(obj, 0.0);
  CHECK_EQ(QLXcomputeIIS(m), QLX_ERROR_NULL_ARGUMENT);
  CHECK_EQ(QLXtunemodel(m), QLX_ERROR_NULL_ARGUMENT);
  CHECK_EQ(QLXgettuneresult(m, 0), QLX_ERROR_NULL_ARGUMENT);
  CHECK(QLXgetmerrormsg(m) != nullptr);
  QLXfreeenv(env);
}

int main() {
  freed_handles();
  relax_and_fixed();
  dual_models();
  feasibility_presolve_linearize();
  single_scenario();
  feasrelax_cases();
  iis_cases();
  tuning();
  return check_report("test_derived");
}
