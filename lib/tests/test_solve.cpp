// Solving: known optima of small LPs, MIPs and QPs (also for reference
// models read through HiGHS's own reader), duals and basis, statuses, the
// refusal of what cannot be solved, the lifetime of results, log routing,
// termination, the 10017 guards and the callback protocol including lazy
// constraints.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <random>
#include <thread>
#include <unistd.h>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "check.h"
#include "divozovuz100.h"
#include "fixture.h"
#include "interfaces/highs_c_api.h"

static double dbl_attr(QLXmodel *m, const char *name) {
  double v = -12345;
  QLXgetdblattr(m, name, &v);
  return v;
}

static bool has_text(QLXmodel *m, const char *part) {
  return std::string(QLXgetmerrormsg(m)).find(part) != std::string::npos;
}

static void add_vars(QLXmodel *m, int n, const double *obj, const double *lb, const double *ub,
                     const char *vtype) {
  for (int j = 0; j < n; ++j)
    QLXaddvar(m, 0, nullptr, nullptr, obj ? obj[j] : 0.0, lb ? lb[j] : 0.0, ub ? ub[j] : 1e100,
              vtype ? vtype[j] : 'C', nullptr);
}

static void add_row(QLXmodel *m, std::vector<int> ind, std::vector<double> val, char sense,
                    double rhs) {
  QLXaddconstr(m, static_cast<int>(ind.size()), ind.data(), val.data(), sense, rhs, "");
}

// max x + y  s.t.  x + 2y <= 4,  3x + y <= 6  ->  (1.6, 1.2), 2.8; shadow prices 0.4, 0.2.
static QLXmodel *small_lp(QLXenv *env) {
  QLXmodel *m = make_model(env);
  const double obj[] = {1, 1};
  add_vars(m, 2, obj, nullptr, nullptr, nullptr);
  add_row(m, {0, 1}, {1, 2}, '<', 4);
  add_row(m, {0, 1}, {3, 1}, '<', 6);
  QLXsetintattr(m, "ModelSense", -1);
  QLXupdatemodel(m);
  return m;
}

// max 5a + 4b + 3c  s.t. 2a+3b+c <= 5, 4a+b+2c <= 11, 3a+4b+2c <= 8, integers in [0,10] -> (2,0,1), 13.
static QLXmodel *small_mip(QLXenv *env) {
  QLXmodel *m = make_model(env);
  const double obj[] = {5, 4, 3}, ub[] = {10, 10, 10};
  add_vars(m, 3, obj, nullptr, ub, "III");
  add_row(m, {0, 1, 2}, {2, 3, 1}, '<', 5);
  add_row(m, {0, 1, 2}, {4, 1, 2}, '<', 11);
  add_row(m, {0, 1, 2}, {3, 4, 2}, '<', 8);
  QLXsetintattr(m, "ModelSense", -1);
  QLXupdatemodel(m);
  return m;
}

static void lp_results() {
  QLXenv *env = make_env();
  QLXsetintparam(env, "OutputFlag", 0);
  QLXmodel *m = small_lp(env);
  double x[2] = {0, 0}, pi[2] = {0, 0}, rc[2] = {9, 9}, slack[2] = {9, 9};
  int vb[2] = {9, 9}, cb[2] = {9, 9}, ind[2] = {0, 1};
  // Before any solve: no results.
  CHECK_EQ(QLXgetdblattr(m, "ObjVal", x), QLX_ERROR_DATA_NOT_AVAILABLE);
  CHECK_EQ(QLXgetdblattrlist(m, "X", 2, ind, x), QLX_ERROR_DATA_NOT_AVAILABLE);
  CHECK_EQ(int_attr(m, "Status"), QLX_LOADED);

  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_EQ(int_attr(m, "Status"), QLX_OPTIMAL);
  CHECK_EQ(int_attr(m, "SolCount"), 1);
  CHECK_NEAR(dbl_attr(m, "ObjVal"), 2.8, 1e-9);
  CHECK_NEAR(dbl_attr(m, "ObjBound"), 2.8, 1e-9);
  CHECK_EQ(QLXgetdblattrlist(m, "X", 2, ind, x), 0);
  CHECK_NEAR(x[0], 1.6, 1e-9);
  CHECK_NEAR(x[1], 1.2, 1e-9);
  CHECK_EQ(QLXgetdblattrlist(m, "Pi", 2, ind, pi), 0);
  CHECK_NEAR(pi[0], 0.4, 1e-9);  // shadow prices of a maximisation are >= 0
  CHECK_NEAR(pi[1], 0.2, 1e-9);
  CHECK_EQ(QLXgetdblattrlist(m, "RC", 2, ind, rc), 0);
  CHECK_NEAR(rc[0], 0.0, 1e-9);
  CHECK_EQ(QLXgetdblattrlist(m, "Slack", 2, ind, slack), 0);
  CHECK_NEAR(slack[0], 0.0, 1e-9);
  CHECK_EQ(QLXgetintattrlist(m, "VBasis", 2, ind, vb), 0);
  CHECK_EQ(QLXgetintattrlist(m, "CBasis", 2, ind, cb), 0);
  CHECK(vb[0] == 0 && vb[1] == 0 && cb[0] == -1 && cb[1] == -1);
  CHECK(dbl_attr(m, "IterCount") > 0);
  CHECK(dbl_attr(m, "Runtime") >= 0);
  CHECK_EQ(QLXgetdblattr(m, "MIPGap", x), QLX_ERROR_DATA_NOT_AVAILABLE);
  CHECK_EQ(int_attr(m, "IsMIP"), 0);
  double v = 1;
  CHECK_EQ(QLXgetdblattr(m, "ConstrVio", &v), 0);
  CHECK(v < 1e-9);

  // The basis of the solve is the warm start of the next one.
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_EQ(dbl_attr(m, "IterCount"), 0.0);
  CHECK_NEAR(dbl_attr(m, "ObjVal"), 2.8, 1e-9);

  // Signs when minimising: min 2x + 3y, x + y >= 2  ->  x = 2; Pi = 2, RC(y) = 1.
  QLXmodel *mn = make_model(env);
  const double mobj[] = {2, 3};
  add_vars(mn, 2, mobj, nullptr, nullptr, nullptr);
  add_row(mn, {0, 1}, {1, 1}, '>', 2);
  CHECK_EQ(QLXoptimize(mn), 0);
  CHECK_NEAR(dbl_elem(mn, "Pi", 0), 2.0, 1e-9);
  CHECK_NEAR(dbl_elem(mn, "RC", 1), 1.0, 1e-9);
  CHECK_NEAR(dbl_elem(mn, "Slack", 0), 0.0, 1e-9);
  QLXfreemodel(mn);

  // Without a basis, one derived from PStart/DStart: here the optimal one.
  QLXmodel *w = small_lp(env);
  const double pstart[] = {1.6, 1.2}, dstart[] = {0.4, 0.2};
  QLXsetdblattrlist(w, "PStart", 2, ind, pstart);
  QLXsetdblattrlist(w, "DStart", 2, ind, dstart);
  CHECK_EQ(QLXoptimize(w), 0);
  CHECK_EQ(dbl_attr(w, "IterCount"), 0.0);
  CHECK_NEAR(dbl_attr(w, "ObjVal"), 2.8, 1e-9);
  QLXfreemodel(w);

  // A data change keeps the results until the next solve; the solve sees it.
  QLXsetdblattrelement(m, "UB", 0, 1.0);
  QLXupdatemodel(m);
  CHECK_EQ(int_attr(m, "SolCount"), 1);
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_NEAR(dbl_attr(m, "ObjVal"), 2.5, 1e-9);  // x = 1, y = 1.5

  // A pending variable has no value; after the update nothing has one.
  QLXaddvar(m, 0, nullptr, nullptr, 0, 0, 1, 'C', "z");
  CHECK_EQ(QLXgetdblattrelement(m, "X", 0, x), 0);
  CHECK_EQ(QLXgetdblattrelement(m, "X", 2, x), QLX_ERROR_DATA_NOT_AVAILABLE);
  QLXupdatemodel(m);
  CHECK_EQ(int_attr(m, "Status"), QLX_LOADED);
  CHECK_EQ(QLXgetdblattrelement(m, "X", 0, x), QLX_ERROR_DATA_NOT_AVAILABLE);
  CHECK_EQ(QLXgetdblattr(m, "ObjBound", x), QLX_ERROR_DATA_NOT_AVAILABLE);
  CHECK_EQ(QLXisattravailable(m, "ObjVal"), 0);
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_EQ(QLXisattravailable(m, "ObjVal"), 1);
  QLXreset(m, 0);
  CHECK_EQ(QLXgetdblattr(m, "ObjVal", x), QLX_ERROR_DATA_NOT_AVAILABLE);

  // Copies start without results.
  CHECK_EQ(QLXoptimize(m), 0);
  QLXmodel *c = QLXcopymodel(m);
  CHECK_EQ(QLXgetdblattr(c, "ObjVal", x), QLX_ERROR_DATA_NOT_AVAILABLE);
  CHECK_EQ(QLXoptimize(c), 0);
  CHECK_NEAR(dbl_attr(c, "ObjVal"), 2.5, 1e-9);
  QLXfreemodel(c);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

// What the kept solver instance answers when first read, and that it is
// given back with the model: sensitivity, the basis's condition, a Farkas
// certificate (lib/src/attrs/RESULTS.md).
static void lp_extras() {
  QLXenv *env = make_env();
  QLXsetintparam(env, "OutputFlag", 0);
  QLXmodel *m = small_lp(env);
  CHECK_EQ(QLXoptimize(m), 0);
  double lo[2] = {0, 0}, up[2] = {0, 0}, kappa = 0, exact = 0;
  int ind[2] = {0, 1};
  // max x + y: x's cost may move within [0.5, 3] (the normals (1, 2), (3, 1)).
  CHECK_EQ(QLXgetdblattrlist(m, "SAObjLow", 2, ind, lo), 0);
  CHECK_EQ(QLXgetdblattrlist(m, "SAObjUp", 2, ind, up), 0);
  CHECK_NEAR(lo[0], 0.5, 1e-9);
  CHECK_NEAR(up[0], 3.0, 1e-9);
  // B = A: ||B||_1 = 4, ||B^-1||_1 = 0.8.
  CHECK_EQ(QLXgetdblattr(m, "KappaExact", &exact), 0);
  CHECK_NEAR(exact, 3.2, 1e-9);
  CHECK_EQ(QLXgetdblattr(m, "Kappa", &kappa), 0);
  CHECK(kappa <= exact * (1 + 1e-12) && kappa >= exact / 2);
  QLXfreemodel(m);

  m = make_model(env);
  const double ub[] = {1, 1};
  add_vars(m, 2, nullptr, nullptr, ub, nullptr);
  add_row(m, {0, 1}, {1, 1}, '>', 3);
  QLXupdatemodel(m);
  QLXsetintparam(QLXgetenv(m), "InfUnbdInfo", 1);
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_EQ(int_attr(m, "Status"), QLX_INFEASIBLE);
  double proof = 0, y = 0;
  CHECK_EQ(QLXgetdblattr(m, "FarkasProof", &proof), 0);
  CHECK_EQ(QLXgetdblattrelement(m, "FarkasDual", 0, &y), 0);
  CHECK(y > 0);
  CHECK_NEAR(proof, y * 3 - y * 2, 1e-9);  // y'b - max over the bounds of y(a + b)
  QLXfreemodel(m);
  QLXfreeenv(env);
}

static void mip_results() {
  QLXenv *env = make_env();
  QLXsetintparam(env, "OutputFlag", 0);
  QLXmodel *m = small_mip(env);
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_EQ(int_attr(m, "Status"), QLX_OPTIMAL);
  CHECK_NEAR(dbl_attr(m, "ObjVal"), 13.0, 1e-9);
  CHECK_NEAR(dbl_attr(m, "ObjBound"), 13.0, 1e-6);
  CHECK_NEAR(dbl_attr(m, "MIPGap"), 0.0, 1e-6);
  double x[3];
  int ind[3] = {0, 1, 2};
  CHECK_EQ(QLXgetdblattrlist(m, "X", 3, ind, x), 0);
  CHECK_NEAR(x[0], 2, 1e-6);
  CHECK_NEAR(x[1], 0, 1e-6);
  CHECK_NEAR(x[2], 1, 1e-6);
  CHECK_EQ(QLXgetdblattrelement(m, "RC", 0, x), QLX_ERROR_DATA_NOT_AVAILABLE);
  CHECK_EQ(QLXgetdblattrelement(m, "Pi", 0, x), QLX_ERROR_DATA_NOT_AVAILABLE);
  CHECK_EQ(QLXgetintattrelement(m, "VBasis", 0, ind), QLX_ERROR_DATA_NOT_AVAILABLE);

  // Cutoff: nothing better than 14 exists; 12 leaves the optimum alone.
  QLXsetdblparam(QLXgetenv(m), "Cutoff", 14);
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_EQ(int_attr(m, "Status"), QLX_CUTOFF);
  CHECK_EQ(int_attr(m, "SolCount"), 0);
  QLXsetdblparam(QLXgetenv(m), "Cutoff", 12);
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_EQ(int_attr(m, "Status"), QLX_OPTIMAL);

  // A MIP start is accepted (and the optimum unchanged).
  QLXsetdblparam(QLXgetenv(m), "Cutoff", 1e100);
  const double start[] = {1, 1, 0};
  QLXsetdblattrlist(m, "Start", 3, ind, start);
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_NEAR(dbl_attr(m, "ObjVal"), 13.0, 1e-9);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

static void qp_and_semicontinuous() {
  QLXenv *env = make_env();
  QLXsetintparam(env, "OutputFlag", 0);
  // min (x-1)^2 + (y-2)^2 = x^2 + y^2 - 2x - 4y + 5  s.t. x + y <= 2  ->  (0.5, 1.5), 0.5;
  // and the same as the maximisation of its negation.
  for (int sense : {1, -1}) {
    QLXmodel *m = make_model(env);
    add_vars(m, 2, nullptr, nullptr, nullptr, nullptr);
    add_row(m, {0, 1}, {1, 1}, '<', 2);
    QLXupdatemodel(m);
    const int lind[] = {0, 1}, qr[] = {0, 1}, qc[] = {0, 1};
    const double lval[] = {-2.0 * sense, -4.0 * sense}, qv[] = {1.0 * sense, 1.0 * sense};
    CHECK_EQ(QLXsetobjective(m, sense, 5.0 * sense, 2, lind, lval, 2, qr, qc, qv), 0);
    CHECK_EQ(QLXoptimize(m), 0);
    CHECK_EQ(int_attr(m, "Status"), QLX_OPTIMAL);
    CHECK_EQ(int_attr(m, "IsQP"), 1);
    CHECK_NEAR(dbl_attr(m, "ObjVal"), 0.5 * sense, 1e-6);
    CHECK_NEAR(dbl_elem(m, "X", 0), 0.5, 1e-5);
    CHECK_NEAR(dbl_elem(m, "X", 1), 1.5, 1e-5);
    QLXfreemodel(m);
  }
  // Semi-continuous x in {0} u [2, 5]: min x + 10y, x + y >= 1  ->  x = 2, y = 0, 2
  // (the continuous relaxation would give 1).
  QLXmodel *m = make_model(env);
  const double obj[] = {1, 10}, lb[] = {2, 0}, ub[] = {5, 1e100};
  add_vars(m, 2, obj, lb, ub, "SC");
  add_row(m, {0, 1}, {1, 1}, '>', 1);
  QLXupdatemodel(m);
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_EQ(int_attr(m, "Status"), QLX_OPTIMAL);
  CHECK_NEAR(dbl_attr(m, "ObjVal"), 2.0, 1e-6);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

// Models from the shared reference files, read with HiGHS's reader and built
// through our C interface.
static QLXmodel *load_mps(QLXenv *env, const std::string &path) {
  void *h = Highs_create();
  Highs_setBoolOptionValue(h, "output_flag", 0);
  if (Highs_readModel(h, path.c_str()) == kHighsStatusError) {
    Highs_destroy(h);
    return nullptr;
  }
  HighsInt nc = Highs_getNumCol(h), nr = Highs_getNumRow(h), nz = Highs_getNumNz(h);
  HighsInt onc, onr, onz, sense;
  double offset;
  std::vector<double> cost(nc), lo(nc), up(nc), rlo(nr), rup(nr), val(nz);
  std::vector<HighsInt> start(std::max(nc, nr) + 1), index(nz), integ(nc);
  Highs_getLp(h, kHighsMatrixFormatRowwise, &onc, &onr, &onz, &sense, &offset, cost.data(),
              lo.data(), up.data(), rlo.data(), rup.data(), start.data(), index.data(), val.data(),
              integ.data());
  start.resize(nr + 1);
  start[nr] = nz;
  Highs_destroy(h);
  QLXmodel *m = make_model(env);
  QLXsetintparam(QLXgetenv(m), "UpdateMode", 0);
  for (HighsInt j = 0; j < nc; ++j)
    QLXaddvar(m, 0, nullptr, nullptr, cost[j], std::max(lo[j], -1e100), std::min(up[j], 1e100),
              integ[j] == 1 ? 'I' : 'C', nullptr);
  for (HighsInt i = 0; i < nr; ++i) {
    int n = start[i + 1] - start[i];
    const int *ci = index.data() + start[i];
    const double *cv = val.data() + start[i];
    if (rlo[i] == rup[i]) QLXaddconstr(m, n, ci, cv, '=', rlo[i], "");
    else if (std::isinf(rlo[i])) QLXaddconstr(m, n, ci, cv, '<', rup[i], "");
    else if (std::isinf(rup[i])) QLXaddconstr(m, n, ci, cv, '>', rlo[i], "");
    else QLXaddrangeconstr(m, n, ci, cv, rlo[i], rup[i], "");
  }
  QLXsetintattr(m, "ModelSense", sense == kHighsObjSenseMaximize ? -1 : 1);
  QLXsetdblattr(m, "ObjCon", offset);
  QLXupdatemodel(m);
  return m;
}

static void reference_models() {
  const std::vector<KnownOptimum> cases = known_optima();
  CHECK(cases.size() >= 7);
  QLXenv *env = make_env();
  QLXsetintparam(env, "OutputFlag", 0);
  QLXsetdblparam(env, "MIPGap", 1e-9);
  for (const KnownOptimum &c : cases) {
    QLXmodel *m = load_mps(env, model_file(c.file));
    CHECK(m != nullptr);
    if (!m) continue;
    CHECK_EQ(QLXoptimize(m), 0);
    CHECK_EQ(int_attr(m, "Status"), QLX_OPTIMAL);
    CHECK_EQ(int_attr(m, "IsMIP"), c.integer);
    CHECK_NEAR(dbl_attr(m, "ObjVal"), c.optimum, 1e-6);
    double vio = 1;
    QLXgetdblattr(m, "MaxVio", &vio);
    CHECK(vio < 1e-5);
    QLXfreemodel(m);
  }
  QLXfreeenv(env);
}

static void statuses() {
  QLXenv *env = make_env();
  QLXsetintparam(env, "OutputFlag", 0);
  double v;
  // Infeasible: x >= 1 and x <= 0 as rows.
  QLXmodel *m = make_model(env);
  add_vars(m, 1, nullptr, nullptr, nullptr, nullptr);
  add_row(m, {0}, {1}, '>', 1);
  add_row(m, {0}, {1}, '<', 0);
  CHECK_EQ(QLXoptimize(m), 0);  // pending rows are applied by the solve itself
  CHECK_EQ(int_attr(m, "NumConstrs"), 2);
  CHECK_EQ(int_attr(m, "Status"), QLX_INFEASIBLE);
  CHECK_EQ(int_attr(m, "SolCount"), 0);
  CHECK_EQ(QLXgetdblattr(m, "ObjVal", &v), QLX_ERROR_DATA_NOT_AVAILABLE);
  QLXfreemodel(m);

  // Unbounded: min -x, x >= 0.
  m = make_model(env);
  const double obj[] = {-1};
  add_vars(m, 1, obj, nullptr, nullptr, nullptr);
  CHECK_EQ(QLXoptimize(m), 0);
  int st = int_attr(m, "Status");
  CHECK(st == QLX_UNBOUNDED || st == QLX_INF_OR_UNBD);
  CHECK_EQ(QLXgetdblattr(m, "ObjVal", &v), QLX_ERROR_DATA_NOT_AVAILABLE);
  QLXfreemodel(m);

  // An unbounded MIP: presolve may only tell "infeasible or unbounded";
  // DualReductions 0 asks for the definite answer.
  m = make_model(env);
  QLXsetintparam(QLXgetenv(m), "DualReductions", 0);
  QLXaddvar(m, 0, nullptr, nullptr, -1, 0, 1e100, 'I', "x");
  QLXaddvar(m, 0, nullptr, nullptr, -1, 0, 1e100, 'I', "y");
  add_row(m, {0, 1}, {1, -1}, '<', 1);
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_EQ(int_attr(m, "Status"), QLX_UNBOUNDED);
  QLXfreemodel(m);

  // No variables: optimal at the constant when every empty row allows 0.
  m = make_model(env);
  QLXsetdblattr(m, "ObjCon", 3.5);
  add_row(m, {}, {}, '<', 1);
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_EQ(int_attr(m, "Status"), QLX_OPTIMAL);
  CHECK_NEAR(dbl_attr(m, "ObjVal"), 3.5, 0);
  add_row(m, {}, {}, '>', 1);
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_EQ(int_attr(m, "Status"), QLX_INFEASIBLE);
  QLXfreemodel(m);

  // Limits.
  m = load_mps(env, model_file("afiro.mps"));
  QLXsetintparam(QLXgetenv(m), "Presolve", 0);
  QLXsetdblparam(QLXgetenv(m), "IterationLimit", 1);
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_EQ(int_attr(m, "Status"), QLX_ITERATION_LIMIT);
  QLXsetdblparam(QLXgetenv(m), "IterationLimit", 1e100);
  QLXsetdblparam(QLXgetenv(m), "TimeLimit", 0);
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_EQ(int_attr(m, "Status"), QLX_TIME_LIMIT);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

// The convexity check: a factorisation over the quadratic part's support,
// block by block. Each case is an objective over four variables in [-1, 1]
// with x0 + x1 + x2 + x3 >= 1; ok means it solves, else 10020.
static void convexity() {
  QLXenv *env = make_env();
  QLXsetintparam(env, "OutputFlag", 0);
  struct Case {
    const char *what;
    int sense;
    std::vector<int> qi, qj;
    std::vector<double> qv;
    bool ok;
  };
  // (x0 + x1 + x2)^2 written out: rank one, singular, PSD.
  const std::vector<int> ri = {0, 1, 2, 0, 0, 1}, rj = {0, 1, 2, 1, 2, 2};
  const std::vector<double> rv = {1, 1, 1, 2, 2, 2};
  // The same with the cross terms 1e-9 too large: within the tolerance.
  std::vector<double> near = rv;
  for (size_t k = 3; k < near.size(); ++k) near[k] *= 1 + 1e-9;
  std::vector<double> beyond = rv;
  for (size_t k = 3; k < beyond.size(); ++k) beyond[k] *= 1.01;
  std::vector<double> negated = rv;
  for (double &v : negated) v = -v;
  const Case cases[] = {
      {"rank one", 1, ri, rj, rv, true},
      {"near singular", 1, ri, rj, near, true},
      {"rank one, 1% off", 1, ri, rj, beyond, false},
      // Positive diagonal, not dominant, indefinite: HiGHS's own check passes it.
      {"x^2 + y^2 + 3xy", 1, {0, 1, 0}, {0, 1, 1}, {1, 1, 3}, false},
      {"x*y", 1, {0}, {1}, {1}, false},
      {"separate blocks, one indefinite", 1, {0, 1, 2, 2, 3}, {0, 1, 2, 3, 3}, {1, 1, 1, 5, 1}, false},
      {"separate blocks, both convex", 1, {0, 1, 0, 2, 3}, {0, 1, 1, 2, 3}, {1, 1, 1, 1, 0}, true},
      {"maximised concave", -1, ri, rj, negated, true},
      {"maximised convex", -1, {0}, {0}, {1}, false},
  };
  for (const Case &c : cases) {
    QLXmodel *m = make_model(env);
    const double lb[] = {-1, -1, -1, -1}, ub[] = {1, 1, 1, 1};
    add_vars(m, 4, nullptr, lb, ub, nullptr);
    add_row(m, {0, 1, 2, 3}, {1, 1, 1, 1}, '>', 1);
    QLXupdatemodel(m);
    CHECK_EQ(QLXsetobjective(m, c.sense, 0, 0, nullptr, nullptr, static_cast<int>(c.qv.size()),
                             c.qi.data(), c.qj.data(), c.qv.data()), 0);
    int rc = QLXoptimize(m);
    if ((rc == 0) != c.ok) std::fprintf(stderr, "  case %s: rc %d\n", c.what, rc);
    CHECK_EQ(rc, c.ok ? 0 : QLX_ERROR_Q_NOT_PSD);
    if (c.ok) CHECK_EQ(int_attr(m, "Status"), QLX_OPTIMAL);
    else CHECK(has_text(m, "Objective Q not PSD"));
    QLXfreemodel(m);
  }
  // One block too large to factorise, not diagonally dominant: a chain
  // sum x_i^2 + 1.5 x_i x_{i+1} is indefinite (refused: HiGHS would report
  // a wrong optimum), the sum of the squares (x_i + x_{i+1} + x_{i+2})^2
  // convex (solved).
  const int n = 2500;
  for (bool convex : {false, true}) {
    QLXmodel *m = make_model(env);
    std::vector<double> lb(n, -1.0), ub(n, 1.0);
    add_vars(m, n, nullptr, lb.data(), ub.data(), nullptr);
    add_row(m, {0, n - 1}, {1, 1}, '>', 1);
    QLXupdatemodel(m);
    std::vector<int> qi, qj;
    std::vector<double> qv;
    for (int i = 0; i < n; ++i) {
      if (!convex) {
        qi.push_back(i), qj.push_back(i), qv.push_back(1.0);
        if (i + 1 < n) qi.push_back(i), qj.push_back(i + 1), qv.push_back(1.5);
        continue;
      }
      for (int a = i; a < i + 3 && a < n; ++a)
        for (int b = i; b < i + 3 && b < n; ++b) qi.push_back(a), qj.push_back(b), qv.push_back(1.0);
    }
    CHECK_EQ(QLXsetobjective(m, 1, 0, 0, nullptr, nullptr, static_cast<int>(qv.size()), qi.data(),
                             qj.data(), qv.data()), 0);
    // The convex one is handed to the solver, which takes long over it: a
    // WorkLimit ends the run a few iterations in. Not a time limit: on a
    // slow machine that stops the convexity check first, and the
    // indefinite one is never refused.
    QLXsetdblparam(QLXgetenv(m), "WorkLimit", 1e-4);
    CHECK_EQ(QLXoptimize(m), convex ? 0 : QLX_ERROR_Q_NOT_PSD);
    if (convex) CHECK_EQ(int_attr(m, "Status"), QLX_WORK_LIMIT);
    QLXfreemodel(m);
  }
  QLXfreeenv(env);
}

static void refusals() {
  QLXenv *env = make_env();
  QLXsetintparam(env, "OutputFlag", 0);
  struct Case {
    const char *what;
    int code;
    const char *text;
  };
  const Case cases[] = {
      {"qequal", QLX_ERROR_QCP_EQUALITY_CONSTRAINT, "(set NonConvex to 2): constraint 'q'"},
      {"nonconvex", QLX_ERROR_Q_NOT_PSD, "Objective Q not PSD (set NonConvex to 2"},
      {"maxconvex", QLX_ERROR_Q_NOT_PSD, "Objective Q not PSD (maximising needs -Q PSD; set NonConvex to 2"},
      {"remote", QLX_ERROR_NETWORK, "ConcurrentJobs"},
      // The solver refuses Hessian entries from 1e15 on; a square's entry is
      // twice its coefficient, which is below that limit when it is given.
      {"hessian", QLX_ERROR_INVALID_ARGUMENT,
       "Invalid quadratic objective coefficient 600000000000000 for variable 0 and variable 0 (a square's "
       "coefficient must be below 5e14 in absolute value)"},
  };
  for (const Case &c : cases) {
    std::string w = c.what;
    QLXmodel *m = make_model(env);
    const double ub[] = {4, 4};
    add_vars(m, 2, nullptr, nullptr, ub, "CC");
    add_row(m, {0, 1}, {1, 1}, '<', 3);
    QLXupdatemodel(m);
    const int qi[] = {0, 0}, qj[] = {0, 1};
    const double sq[] = {1.0, 0.0}, cross[] = {0.0, 1.0}, negsq[] = {1.0, 0.0};
    if (w == "qequal") QLXaddqconstr(m, 0, nullptr, nullptr, 1, qi, qi, sq, '=', 1, "q");
    if (w == "nonconvex") QLXsetobjective(m, 1, 0, 0, nullptr, nullptr, 2, qi, qj, cross);
    if (w == "maxconvex") QLXsetobjective(m, -1, 0, 0, nullptr, nullptr, 1, qi, qi, negsq);
    if (w == "remote") QLXsetintparam(QLXgetenv(m), "ConcurrentJobs", 2);
    if (w == "hessian") {
      const double big[] = {6e14}, huge[] = {1e15};
      CHECK_EQ(QLXsetobjective(m, 1, 0, 0, nullptr, nullptr, 1, qi, qi, huge), QLX_ERROR_INVALID_ARGUMENT);
      CHECK(has_text(m, "Invalid quadratic objective coefficient 1e+15 for variable 0 and variable 0"));
      QLXsetobjective(m, 1, 0, 0, nullptr, nullptr, 1, qi, qi, big);
    }
    QLXupdatemodel(m);
    CHECK_EQ(QLXoptimize(m), c.code);
    if (!has_text(m, c.text)) std::fprintf(stderr, "  case %s: text \"%s\"\n", c.what, QLXgetmerrormsg(m));
    CHECK(has_text(m, c.text));
    CHECK_EQ(int_attr(m, "Status"), QLX_LOADED);  // a refused solve changes nothing
    QLXfreemodel(m);
  }
  CHECK_EQ(QLXoptimize(nullptr), QLX_ERROR_NULL_ARGUMENT);
  QLXterminate(nullptr);
  CHECK_EQ(QLXsetsignal(nullptr), QLX_ERROR_NULL_ARGUMENT);
  CHECK_EQ(QLXsetcallbackfunc(nullptr, nullptr, nullptr), QLX_ERROR_NULL_ARGUMENT);
  QLXfreeenv(env);
}

struct Lines {
  std::vector<std::string> v;
};
static int collect(const char *msg, void *d) {
  static_cast<Lines *>(d)->v.push_back(msg);
  return 0;
}

static void logging() {
  QLXenv *env = make_env();
  QLXmodel *m = small_mip(env);
  Lines lines;
  QLXsetlogcallbackfunc(m, collect, &lines);
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK(!lines.v.empty());
  bool whole = true;
  for (const auto &l : lines.v) whole = whole && !l.empty() && l.back() == '\n' && l.find('\n') == l.size() - 1;
  CHECK(whole);  // one complete line per call
  // LogFile gets the same lines; LogToConsole 0 keeps them from the callback.
  std::string path = scratch_file("test_solve_" + std::to_string(::getpid()) + ".log");
  QLXsetstrparam(QLXgetenv(m), "LogFile", path.c_str());
  QLXsetintparam(QLXgetenv(m), "LogToConsole", 0);
  size_t before = lines.v.size();
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_EQ(lines.v.size(), before);
  QLXsetstrparam(QLXgetenv(m), "LogFile", "");
  std::FILE *f = std::fopen(path.c_str(), "r");
  CHECK(f != nullptr);
  int nlines = 0;
  for (int ch; f && (ch = std::fgetc(f)) != EOF;) nlines += ch == '\n';
  if (f) std::fclose(f);
  std::remove(path.c_str());
  CHECK(nlines > 0);
  // OutputFlag 0: no line anywhere, and no MESSAGE callback either.
  QLXsetintparam(QLXgetenv(m), "LogToConsole", 1);
  QLXsetintparam(QLXgetenv(m), "OutputFlag", 0);
  int messages = 0;
  QLXsetcallbackfunc(m, [](QLXmodel *, void *, int where, void *u) {
    *static_cast<int *>(u) += where == QLX_CB_MESSAGE;
    return 0;
  }, &messages);
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_EQ(lines.v.size(), before);
  CHECK_EQ(messages, 0);
  // A nonzero callback result stops the run as QLXterminate does, ends it
  // INTERRUPTED even when the solver had finished, and is the last call.
  QLXsetintparam(QLXgetenv(m), "OutputFlag", 1);
  int calls = 0;
  QLXsetcallbackfunc(m, [](QLXmodel *, void *, int, void *u) { return ++*static_cast<int *>(u); },
                     &calls);
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_EQ(int_attr(m, "Status"), QLX_INTERRUPTED);
  CHECK_EQ(calls, 1);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

// ---- callbacks -------------------------------------------------------------------

struct Probe {
  QLXmodel *m = nullptr;
  int calls[10] = {};
  void *kept = nullptr;
  int nested_optimize = -1, nested_free = -1, nested_update = -1, nested_setcb = -1;
  int status_inside = -1, objval_inside = -1;
  int wrong_where = -1, unknown_what = -1, array_type = -1, array_size = -1;
  std::string msg;
  double solobj = 0, offered_obj = 0, bad_offer_obj = 0, partial_obj = 0, partial_bad_obj = 0;
  bool sol_feasible = true;
  bool terminate_on_message = false;
  int lazy_without_param = -1;
};

static int probe_cb(QLXmodel *model, void *cbdata, int where, void *usr) {
  Probe &p = *static_cast<Probe *>(usr);
  if (where >= 0 && where < 10) ++p.calls[where];
  p.kept = cbdata;
  if (model == p.m && p.nested_optimize < 0) {
    p.nested_optimize = QLXoptimize(model);
    p.nested_free = QLXfreemodel(model);
    p.nested_update = QLXupdatemodel(model);
    p.nested_setcb = QLXsetcallbackfunc(model, nullptr, nullptr);
    p.status_inside = int_attr(model, "Status");
    double v;
    p.objval_inside = QLXgetdblattr(model, "ObjVal", &v);
    p.wrong_where = QLXcbget(cbdata, where == QLX_CB_MIP ? QLX_CB_MIPSOL : QLX_CB_MIP, QLX_CB_MIP_NODCNT, &v);
    p.unknown_what = QLXgetcbwhatinfo(cbdata, 123, &p.array_type, &p.array_size);
    QLXgetcbwhatinfo(cbdata, QLX_CB_MIPSOL_SOL, &p.array_type, &p.array_size);
  }
  if (where == QLX_CB_MESSAGE) {
    const char *s = nullptr;
    if (QLXcbget(cbdata, where, QLX_CB_MSG_STRING, &s) == 0 && s) p.msg = s;
    if (p.terminate_on_message) QLXterminate(model);
  }
  if (where == QLX_CB_MIPSOL) {
    double x[3], obj = 0;
    QLXcbget(cbdata, where, QLX_CB_MIPSOL_SOL, x);
    QLXcbget(cbdata, where, QLX_CB_MIPSOL_OBJ, &obj);
    p.solobj = obj;
    // Each candidate satisfies the rows and integrality.
    bool ok = 2 * x[0] + 3 * x[1] + x[2] <= 5 + 1e-6 && 3 * x[0] + 4 * x[1] + 2 * x[2] <= 8 + 1e-6;
    for (double xi : x) ok = ok && std::fabs(xi - std::round(xi)) < 1e-6;
    p.sol_feasible = p.sol_feasible && ok && std::fabs(5 * x[0] + 4 * x[1] + 3 * x[2] - obj) < 1e-6;
    const double good[] = {2, 0, 1}, bad[] = {3, 0, 0};
    QLXcbsolution(cbdata, good, &p.offered_obj);
    QLXcbsolution(cbdata, bad, &p.bad_offer_obj);
    // Free entries are completed by the library (fixing the given ones).
    const double partial[] = {2, QLX_UNDEFINED, QLX_UNDEFINED}, partial_bad[] = {3, QLX_UNDEFINED, QLX_UNDEFINED};
    QLXcbsolution(cbdata, partial, &p.partial_obj);
    QLXcbsolution(cbdata, partial_bad, &p.partial_bad_obj);
    const int ind[] = {0};
    const double val[] = {1};
    p.lazy_without_param = QLXcblazy(cbdata, 1, ind, val, '<', 1);
  }
  return 0;
}

static void callbacks() {
  QLXenv *env = make_env();
  QLXsetintparam(env, "LogToConsole", 0);
  QLXmodel *m = small_mip(env);
  Probe p;
  p.m = m;
  CHECK_EQ(QLXsetcallbackfunc(m, probe_cb, &p), 0);
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_EQ(int_attr(m, "Status"), QLX_OPTIMAL);
  CHECK_NEAR(dbl_attr(m, "ObjVal"), 13, 1e-9);
  CHECK(p.calls[QLX_CB_MESSAGE] > 0);
  CHECK(p.calls[QLX_CB_MIPSOL] > 0);
  CHECK(!p.msg.empty());
  CHECK_EQ(p.nested_optimize, QLX_ERROR_OPTIMIZATION_IN_PROGRESS);
  CHECK_EQ(p.nested_free, QLX_ERROR_OPTIMIZATION_IN_PROGRESS);
  CHECK_EQ(p.nested_update, QLX_ERROR_OPTIMIZATION_IN_PROGRESS);
  CHECK_EQ(p.nested_setcb, QLX_ERROR_OPTIMIZATION_IN_PROGRESS);
  CHECK_EQ(p.status_inside, QLX_INPROGRESS);
  CHECK_EQ(p.objval_inside, QLX_ERROR_OPTIMIZATION_IN_PROGRESS);
  CHECK_EQ(p.wrong_where, QLX_ERROR_CALLBACK);
  CHECK_EQ(p.unknown_what, QLX_ERROR_INVALID_ARGUMENT);
  CHECK(p.array_type == 2 && p.array_size == 1);
  CHECK(p.sol_feasible);
  CHECK_NEAR(p.offered_obj, 13, 1e-9);
  CHECK_EQ(p.bad_offer_obj, 1e100);
  CHECK_NEAR(p.partial_obj, 13, 1e-9);
  CHECK_EQ(p.partial_bad_obj, 1e100);
  CHECK_EQ(p.lazy_without_param, QLX_ERROR_CALLBACK);
  // Callback data is dead after its call.
  double v;
  CHECK_EQ(QLXcbget(p.kept, QLX_CB_MESSAGE, QLX_CB_RUNTIME, &v), QLX_ERROR_CALLBACK);
  CHECK(has_text(m, "no longer valid"));  // the text is on the model, as callers read it
  CHECK_EQ(QLXcbsolution(p.kept, &v, &v), QLX_ERROR_CALLBACK);
  CHECK_EQ(QLXcbproceed(p.kept), QLX_ERROR_CALLBACK);
  CHECK_EQ(QLXcbget(nullptr, 0, QLX_CB_RUNTIME, &v), QLX_ERROR_CALLBACK);

  // Removal succeeds after the run; further runs call nothing.
  CHECK_EQ(QLXsetcallbackfunc(m, nullptr, nullptr), 0);
  int before = p.calls[QLX_CB_MESSAGE];
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_EQ(p.calls[QLX_CB_MESSAGE], before);
  QLXfreemodel(m);

  // QLXterminate from a callback interrupts the run; the next run is not affected.
  m = load_mps(env, model_file("afiro.mps"));
  QLXsetintparam(QLXgetenv(m), "Presolve", 0);
  Probe t;
  t.m = nullptr;  // skip the nested checks
  t.terminate_on_message = true;
  QLXsetcallbackfunc(m, probe_cb, &t);
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_EQ(int_attr(m, "Status"), QLX_INTERRUPTED);
  QLXsetcallbackfunc(m, nullptr, nullptr);
  QLXterminate(m);  // outside a run: no effect
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_EQ(int_attr(m, "Status"), QLX_OPTIMAL);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

// ---- lazy constraints: a TSP with subtour elimination ------------------------------

struct Tsp {
  int n;
  std::vector<double> px, py;
  std::vector<std::pair<int, int>> edges;
  int lazy_added = 0;
  bool saw_violating_incumbent = false;
  double dist(int a, int b) const { return std::hypot(px[a] - px[b], py[a] - py[b]); }
};

static int tsp_cb(QLXmodel *, void *cbdata, int where, void *usr) {
  if (where != QLX_CB_MIPSOL) return 0;
  Tsp &t = *static_cast<Tsp *>(usr);
  std::vector<double> x(t.edges.size());
  QLXcbget(cbdata, where, QLX_CB_MIPSOL_SOL, x.data());
  // The component of city 0 in the chosen edges: a tour must reach everyone.
  std::vector<int> comp(t.n, -1);
  int ncomp = 0;
  for (int s = 0; s < t.n; ++s) {
    if (comp[s] >= 0) continue;
    std::vector<int> stack{s};
    comp[s] = ncomp;
    while (!stack.empty()) {
      int a = stack.back();
      stack.pop_back();
      for (size_t e = 0; e < t.edges.size(); ++e)
        if (x[e] > 0.5) {
          int b = t.edges[e].first == a ? t.edges[e].second : t.edges[e].second == a ? t.edges[e].first : -1;
          if (b >= 0 && comp[b] < 0) comp[b] = ncomp, stack.push_back(b);
        }
    }
    ++ncomp;
  }
  if (ncomp == 1) return 0;
  for (int c = 0; c < ncomp; ++c) {
    std::vector<int> ind;
    std::vector<double> val;
    int size = 0;
    for (int a = 0; a < t.n; ++a) size += comp[a] == c;
    for (size_t e = 0; e < t.edges.size(); ++e)
      if (comp[t.edges[e].first] == c && comp[t.edges[e].second] == c)
        ind.push_back(static_cast<int>(e)), val.push_back(1.0);
    if (QLXcblazy(cbdata, static_cast<int>(ind.size()), ind.data(), val.data(), '<', size - 1) == 0)
      ++t.lazy_added;
  }
  return 0;
}

static void lazy_tsp() {
  Tsp t;
  t.n = 9;
  // Two clusters far apart: the degree-only relaxation picks two subtours.
  const double xs[] = {0, 1, 2, 0, 1, 10, 11, 12, 11}, ys[] = {0, 1, 0, 2, 3, 0, 1, 0, 3};
  t.px.assign(xs, xs + t.n);
  t.py.assign(ys, ys + t.n);
  for (int a = 0; a < t.n; ++a)
    for (int b = a + 1; b < t.n; ++b) t.edges.push_back({a, b});
  // Brute force over tours that start at city 0.
  std::vector<int> perm(t.n - 1);
  std::iota(perm.begin(), perm.end(), 1);
  double best = 1e100;
  do {
    double len = t.dist(0, perm[0]) + t.dist(perm.back(), 0);
    for (int k = 0; k + 1 < t.n - 1; ++k) len += t.dist(perm[k], perm[k + 1]);
    best = std::min(best, len);
  } while (std::next_permutation(perm.begin(), perm.end()));

  QLXenv *env = make_env();
  QLXsetintparam(env, "OutputFlag", 0);
  QLXsetintparam(env, "LazyConstraints", 1);
  QLXmodel *m = make_model(env);
  for (auto &e : t.edges) QLXaddvar(m, 0, nullptr, nullptr, t.dist(e.first, e.second), 0, 1, 'B', nullptr);
  for (int a = 0; a < t.n; ++a) {
    std::vector<int> ind;
    std::vector<double> val;
    for (size_t e = 0; e < t.edges.size(); ++e)
      if (t.edges[e].first == a || t.edges[e].second == a) ind.push_back(static_cast<int>(e)), val.push_back(1);
    add_row(m, ind, val, '=', 2);
  }
  QLXupdatemodel(m);
  QLXsetcallbackfunc(m, tsp_cb, &t);
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_EQ(int_attr(m, "Status"), QLX_OPTIMAL);
  CHECK_NEAR(dbl_attr(m, "ObjVal"), best, 1e-6);
  CHECK(t.lazy_added > 0);
  CHECK_EQ(int_attr(m, "NumConstrs"), t.n);  // lazy rows never enter the model
  QLXfreemodel(m);
  QLXfreeenv(env);
}

// The stops that the library applies itself, in both objective senses, on a
// reference MIP (lseu): each run ends with its own status and keeps the
// incumbent it has.
static void library_stops() {
  const double optimum = known_optimum("lseu.mps");
  QLXenv *env = make_env();
  QLXsetintparam(env, "OutputFlag", 0);
  QLXmodel *m = load_mps(env, model_file("lseu.mps"));
  struct Case {
    const char *param;
    double value;  // for minimisation; negated for the maximisation run
    int status;
  } cases[] = {
      {"BestObjStop", 1500, QLX_USER_OBJ_LIMIT},
      {"BestBdStop", 1000, QLX_USER_OBJ_LIMIT},
      {"WorkLimit", 1e-4, QLX_WORK_LIMIT},
      {"NodeLimit", 2, QLX_NODE_LIMIT},
  };
  for (int sense : {1, -1}) {
    if (sense < 0) {
      // The same model maximising the negated objective.
      int n = int_attr(m, "NumVars");
      for (int j = 0; j < n; ++j) QLXsetdblattrelement(m, "Obj", j, -dbl_elem(m, "Obj", j));
      QLXsetintattr(m, "ModelSense", -1);
      QLXupdatemodel(m);
    }
    for (const Case &c : cases) {
      QLXresetparams(QLXgetenv(m));
      QLXsetintparam(QLXgetenv(m), "OutputFlag", 0);
      double v = std::string(c.param) == "BestObjStop" || std::string(c.param) == "BestBdStop" ? sense * c.value : c.value;
      QLXsetdblparam(QLXgetenv(m), c.param, v);
      CHECK_EQ(QLXoptimize(m), 0);
      int st = int_attr(m, "Status");
      if (st != c.status) std::fprintf(stderr, "  %s sense %d: status %d\n", c.param, sense, st);
      CHECK_EQ(st, c.status);
      CHECK(int_attr(m, "SolCount") >= 1);
      double obj = sense * dbl_attr(m, "ObjVal"), bound = sense * dbl_attr(m, "ObjBound");
      CHECK(bound <= optimum + 1e-6 && obj >= optimum - 1e-6);
      if (std::string(c.param) == "BestObjStop") CHECK(obj <= 1500);
      if (std::string(c.param) == "BestBdStop") CHECK(bound >= 1000);
    }
  }
  QLXfreemodel(m);
  QLXfreeenv(env);
}

// A hard feasibility MIP (a market-split instance): it runs long enough for
// another thread, and a signal, to stop it.
static QLXmodel *market_split(QLXenv *env) {
  std::mt19937 rng(7);
  QLXmodel *m = make_model(env);
  const int n = 30, rows = 4;
  for (int j = 0; j < n; ++j) QLXaddvar(m, 0, nullptr, nullptr, 0, 0, 1, 'B', nullptr);
  for (int i = 0; i < rows; ++i) {
    std::vector<int> ind(n);
    std::vector<double> val(n);
    double sum = 0;
    for (int j = 0; j < n; ++j) ind[j] = j, val[j] = static_cast<double>(rng() % 100), sum += val[j];
    add_row(m, ind, val, '=', std::floor(sum / 2));
  }
  QLXupdatemodel(m);
  QLXsetdblparam(QLXgetenv(m), "TimeLimit", 60);
  return m;
}

static int raise_on_message(QLXmodel *, void *, int where, void *usr) {
  if (where == QLX_CB_MESSAGE && !*static_cast<bool *>(usr)) {
    *static_cast<bool *>(usr) = true;
    std::raise(SIGINT);
  }
  return 0;
}

static std::atomic<int> g_sigint_seen{0};
static void count_sigint(int) { g_sigint_seen.fetch_add(1); }

static void termination() {
  QLXenv *env = make_env();
  QLXsetintparam(env, "OutputFlag", 0);
  QLXmodel *m = market_split(env);

  // From another thread, while the run is in progress: the thread waits
  // for the run to start (however long that takes on a busy machine, and
  // no longer than the run), and the stop, not the safety TimeLimit of
  // market_split, ends it.
  std::atomic<bool> saw_running{false}, returned{false};
  std::thread stopper([&] {
    while (!returned.load() && int_attr(m, "Status") != QLX_INPROGRESS)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    saw_running = int_attr(m, "Status") == QLX_INPROGRESS;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QLXterminate(m);
  });
  CHECK_EQ(QLXoptimize(m), 0);
  returned = true;
  stopper.join();
  CHECK(saw_running.load());
  CHECK_EQ(int_attr(m, "Status"), QLX_INTERRUPTED);

  // An interrupt signal during an armed run stops it; the caller's handler
  // is back afterwards, and an unarmed run leaves signals alone.
  std::signal(SIGINT, count_sigint);
  bool raised = false;
  QLXsetintparam(QLXgetenv(m), "OutputFlag", 1);
  QLXsetintparam(QLXgetenv(m), "LogToConsole", 0);
  QLXsetcallbackfunc(m, raise_on_message, &raised);
  CHECK_EQ(QLXsetsignal(m), 0);
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK(raised);
  CHECK_EQ(int_attr(m, "Status"), QLX_INTERRUPTED);
  CHECK_EQ(g_sigint_seen.load(), 0);
  std::raise(SIGINT);
  CHECK_EQ(g_sigint_seen.load(), 1);
  QLXsetcallbackfunc(m, nullptr, nullptr);
  std::signal(SIGINT, SIG_DFL);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

// The root node: MIPNODE shows the LP relaxation, a cut added there is in
// the next round's relaxation, and the MIP keeps its optimum; the model
// itself gets no row.
struct RootProbe {
  std::vector<double> bounds, relsum;
  int cut_at_mipsol = 0, rel_at_mipsol = 0, status = -1;
};

static int root_cb(QLXmodel *, void *cbdata, int where, void *usr) {
  RootProbe &p = *static_cast<RootProbe *>(usr);
  const int ind[] = {0, 1};
  const double val[] = {1, 1};
  if (where == QLX_CB_MIPNODE) {
    double bnd = 0, rel[2] = {0, 0};
    QLXcbget(cbdata, where, QLX_CB_MIPNODE_STATUS, &p.status);
    QLXcbget(cbdata, where, QLX_CB_MIPNODE_OBJBND, &bnd);
    QLXcbget(cbdata, where, QLX_CB_MIPNODE_REL, rel);
    p.bounds.push_back(bnd);
    p.relsum.push_back(rel[0] + rel[1]);
    if (p.bounds.size() == 1) QLXcbcut(cbdata, 2, ind, val, '<', 1);  // valid: x + y <= 1
  }
  if (where == QLX_CB_MIPSOL) {
    double rel[2];
    p.cut_at_mipsol = QLXcbcut(cbdata, 2, ind, val, '<', 1);
    p.rel_at_mipsol = QLXcbget(cbdata, where, QLX_CB_MIPNODE_REL, rel);
  }
  return 0;
}

static void root_node_cuts() {
  QLXenv *env = make_env();
  QLXsetintparam(env, "OutputFlag", 0);
  QLXmodel *m = make_model(env);
  const double obj[] = {1, 1};
  add_vars(m, 2, obj, nullptr, nullptr, "BB");
  add_row(m, {0, 1}, {2, 2}, '<', 3);
  QLXsetintattr(m, "ModelSense", -1);
  QLXupdatemodel(m);
  RootProbe p;
  QLXsetcallbackfunc(m, root_cb, &p);
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_EQ(p.status, QLX_OPTIMAL);
  CHECK_EQ(p.bounds.size(), 2u);
  if (p.bounds.size() == 2) {
    CHECK_NEAR(p.bounds[0], 1.5, 1e-9);
    CHECK_NEAR(p.relsum[0], 1.5, 1e-9);
    CHECK_NEAR(p.bounds[1], 1.0, 1e-9);
  }
  CHECK_EQ(p.cut_at_mipsol, QLX_ERROR_CALLBACK);
  CHECK_EQ(p.rel_at_mipsol, QLX_ERROR_CALLBACK);
  CHECK_EQ(int_attr(m, "Status"), QLX_OPTIMAL);
  CHECK_NEAR(dbl_attr(m, "ObjVal"), 1.0, 1e-9);
  CHECK_EQ(int_attr(m, "NumConstrs"), 1);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

// Several objectives: levels by priority (the first may degrade by its
// tolerance), blending by weight within a level, for LP and MIP; MULTIOBJ
// after each pass.
static int count_multiobj(QLXmodel *, void *cbdata, int where, void *usr) {
  if (where != QLX_CB_MULTIOBJ) return 0;
  auto &v = *static_cast<std::vector<int> *>(usr);
  int cnt = -1;
  double sol[2] = {-1, -1};
  QLXcbget(cbdata, where, QLX_CB_MULTIOBJ_OBJCNT, &cnt);
  QLXcbget(cbdata, where, QLX_CB_MULTIOBJ_SOL, sol);
  v.push_back(cnt);
  return 0;
}

static void multiple_objectives() {
  QLXenv *env = make_env();
  QLXsetintparam(env, "OutputFlag", 0);
  const int ind[] = {0, 1};
  const double neg_sum[] = {-1, -1}, only_y[] = {0, 1};
  for (char vt : {'C', 'I'}) {
    struct Case {
      int prio1;        // priority of objective 1 (objective 0 has 2)
      double abstol0;   // allowance of objective 0
      double obj0_max;  // ObjNVal of objective 0 at most
    } cases[] = {{1, 0, -10}, {1, 2, -8}, {2, 0, -10}};
    for (const Case &c : cases) {
      QLXmodel *m = make_model(env);
      const double ub[] = {10, 10};
      const char vts[] = {vt, vt};
      add_vars(m, 2, nullptr, nullptr, ub, vts);
      add_row(m, {0, 1}, {1, 1}, '<', 10);
      QLXupdatemodel(m);
      // Objective 0: maximise x + y; objective 1: minimise y (weight 2 when blended).
      CHECK_EQ(QLXsetobjectiven(m, 0, 2, 1, c.abstol0, 0, "total", 0, 2, ind, neg_sum), 0);
      CHECK_EQ(QLXsetobjectiven(m, 1, c.prio1, 2, 0, 0, "y", 0, 2, ind, only_y), 0);
      QLXupdatemodel(m);
      std::vector<int> passes;
      QLXsetcallbackfunc(m, count_multiobj, &passes);
      CHECK_EQ(QLXoptimize(m), 0);
      CHECK_EQ(int_attr(m, "Status"), QLX_OPTIMAL);
      QLXsetintparam(QLXgetenv(m), "ObjNumber", 0);
      double v0 = dbl_attr(m, "ObjNVal");
      QLXsetintparam(QLXgetenv(m), "ObjNumber", 1);
      double v1 = dbl_attr(m, "ObjNVal");
      CHECK(v0 <= c.obj0_max + 1e-9);
      CHECK_NEAR(v1, 0.0, 1e-9);
      CHECK_NEAR(dbl_attr(m, "ObjVal"), v0, 1e-12);
      CHECK_EQ(passes.size(), c.prio1 == 2 ? 1u : 2u);
      if (!passes.empty()) CHECK_EQ(passes.back(), static_cast<int>(passes.size()));
      QLXfreemodel(m);
    }
  }
  QLXfreeenv(env);
}

// The solution pool: the incumbents found, best first, the first being the
// solution; PoolSolutions caps it.
static void solution_pool() {
  QLXenv *env = make_env();
  QLXsetintparam(env, "OutputFlag", 0);
  QLXmodel *m = load_mps(env, model_file("lseu.mps"));
  CHECK_EQ(QLXoptimize(m), 0);
  int n = int_attr(m, "SolCount");
  CHECK(n >= 1);
  int nv = int_attr(m, "NumVars");
  std::vector<int> ind(nv);
  std::iota(ind.begin(), ind.end(), 0);
  std::vector<double> x(nv), cost(nv), xn(nv);
  QLXgetdblattrlist(m, "X", nv, ind.data(), x.data());
  QLXgetdblattrlist(m, "Obj", nv, ind.data(), cost.data());
  double prev = -1e100;
  for (int k = 0; k < n; ++k) {
    QLXsetintparam(QLXgetenv(m), "SolutionNumber", k);
    double pobj = dbl_attr(m, "PoolObjVal");
    CHECK(pobj >= prev - 1e-9);  // best first (minimisation)
    prev = pobj;
    CHECK_EQ(QLXgetdblattrlist(m, "Xn", nv, ind.data(), xn.data()), 0);
    double val = 0;
    for (int j = 0; j < nv; ++j) val += cost[j] * xn[j];
    CHECK_NEAR(val, pobj, 1e-6);
    if (k == 0) CHECK(xn == x);
  }
  QLXsetintparam(QLXgetenv(m), "SolutionNumber", n);
  double v;
  CHECK_EQ(QLXgetdblattr(m, "PoolObjVal", &v), QLX_ERROR_DATA_NOT_AVAILABLE);
  CHECK_EQ(QLXgetdblattrelement(m, "Xn", 0, &v), QLX_ERROR_DATA_NOT_AVAILABLE);
  QLXsetintparam(QLXgetenv(m), "SolutionNumber", 0);
  QLXsetintparam(QLXgetenv(m), "PoolSolutions", 1);
  CHECK_EQ(QLXoptimize(m), 0);
  CHECK_EQ(int_attr(m, "SolCount"), 1);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

// Slacks, violations and the checks of offered solutions read the rows from
// the store, not from the copy handed to the solver: a counted range row
// (with its range variable), an uncounted one (lower side kept apart) and
// rows that grew by a later column (moved in the pool, leaving a hole) must
// give the same row activities as the coefficients the model was built with.
struct Offers {
  double full = 0, full_bad = 0, partial = 0, partial_bad = 0;
  bool done = false;
};

static int offer_cb(QLXmodel *, void *cbdata, int where, void *usr) {
  Offers &o = *static_cast<Offers *>(usr);
  if (where != QLX_CB_MIPSOL || o.done) return 0;
  o.done = true;
  const double U = QLX_UNDEFINED;
  // x1 - x2 + x4 = 0 breaks the lower side of the uncounted range row.
  const double full[] = {6, 3, 0, 6, 0}, full_bad[] = {6, 0, 0, 6, 0};
  const double partial[] = {6, U, 0, U, U}, partial_bad[] = {6, 0, 0, U, 0};
  QLXcbsolution(cbdata, full, &o.full);
  QLXcbsolution(cbdata, full_bad, &o.full_bad);
  QLXcbsolution(cbdata, partial, &o.partial);
  QLXcbsolution(cbdata, partial_bad, &o.partial_bad);
  return 0;
}

static void slacks_from_rows() {
  QLXenv *env = make_env();
  QLXsetintparam(env, "OutputFlag", 0);
  // min -(x0 + x1 + x2 + x4), all in [0, 10]:
  //   r0: x0 + x4 <= 8
  //   r1: 2 <= x0 + 2 x2 <= 6       counted: x0 + 2 x2 - x3 = 0, x3 the range variable
  //   r2: 1 <= x1 - x2 + x4 <= 3    uncounted: '<' 3, lower side kept apart
  // x4 is added last with its column, so r0 and r2 outgrow their room.
  // Optimum -9 (x0 + 2 x2 = 6 and x1 + x4 = 3 + x2).
  const double rhs[] = {8, 0, 3};
  const double a[3][5] = {{1, 0, 0, 0, 1}, {1, 0, 2, -1, 0}, {0, 1, -1, 0, 1}};
  enum Kind { LP, MIP, MULTI, OFFERS };
  for (Kind kind : {LP, MIP, MULTI, OFFERS}) {
    QLXmodel *m = make_model(env);
    const double obj[] = {-1, -1, -1}, ub[] = {10, 10, 10};
    add_vars(m, 3, obj, nullptr, ub, kind == LP || kind == MULTI ? "CCC" : "ICC");
    add_row(m, {0}, {1}, '<', 8);
    const int r1i[] = {0, 2};
    const double r1v[] = {1, 2};
    QLXaddrangeconstr(m, 2, r1i, r1v, 2, 6, "r1");
    QLXupdatemodel(m);
    QLXsetintparam(QLXgetenv(m), "UpdateMode", 0);
    const int r2i[] = {1, 2};
    const double r2v[] = {1, -1};
    QLXaddrangeconstr(m, 2, r2i, r2v, 1, 3, "r2");
    const int x4i[] = {0, 2};
    const double x4v[] = {1, 1};
    QLXaddvar(m, 2, x4i, x4v, -1, 0, 10, 'C', "x4");
    QLXupdatemodel(m);
    CHECK_EQ(int_attr(m, "NumVars"), 5);
    if (kind == MULTI) {
      // Objective 1 (lower priority): minimise x4 while keeping objective 0.
      const int ind[] = {0, 1, 2, 4}, ind1[] = {4};
      const double val[] = {-1, -1, -1, -1}, val1[] = {1};
      CHECK_EQ(QLXsetobjectiven(m, 0, 2, 1, 0, 0, "total", 0, 4, ind, val), 0);
      CHECK_EQ(QLXsetobjectiven(m, 1, 1, 1, 0, 0, "x4", 0, 1, ind1, val1), 0);
      QLXupdatemodel(m);
    }
    Offers o;
    if (kind == OFFERS) QLXsetcallbackfunc(m, offer_cb, &o);
    CHECK_EQ(QLXoptimize(m), 0);
    CHECK_EQ(int_attr(m, "Status"), QLX_OPTIMAL);
    CHECK_NEAR(dbl_attr(m, "ObjVal"), -9, 1e-6);
    const int ind[] = {0, 1, 2, 3, 4};
    double x[5], slack[3] = {0, 0, 0};
    CHECK_EQ(QLXgetdblattrlist(m, "X", 5, ind, x), 0);
    CHECK_EQ(QLXgetdblattrlist(m, "Slack", 3, ind, slack), 0);
    for (int i = 0; i < 3; ++i) {
      double act = 0;
      for (int j = 0; j < 5; ++j) act += a[i][j] * x[j];
      CHECK_NEAR(slack[i], rhs[i] - act, 1e-12);
    }
    double x124 = x[1] - x[2] + x[4];
    CHECK(x124 >= 1 - 1e-9 && x124 <= 3 + 1e-9);
    double vio = 1;
    CHECK_EQ(QLXgetdblattr(m, "ConstrVio", &vio), 0);
    CHECK(vio < 1e-9);
    if (kind == OFFERS) {
      CHECK(o.done);
      CHECK_NEAR(o.full, -9, 1e-9);
      CHECK_EQ(o.full_bad, 1e100);
      CHECK_NEAR(o.partial, -9, 1e-6);  // completed by a helper solve
      CHECK_EQ(o.partial_bad, 1e100);
    }
    QLXfreemodel(m);
  }
  QLXfreeenv(env);
}

int main() {
  lp_results();
  lp_extras();
  mip_results();
  qp_and_semicontinuous();
  reference_models();
  statuses();
  refusals();
  convexity();
  logging();
  callbacks();
  lazy_tsp();
  root_node_cuts();
  library_stops();
  solution_pool();
  multiple_objectives();
  slacks_from_rows();
  termination();
  return check_report("test_solve");
}
