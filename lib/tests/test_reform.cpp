// Models with SOS, general constraints and piecewise-linear objective
// terms solve to their true optima: each model below has an optimum that a
// relaxed or mis-ordered formulation would change, checked against a value
// found by enumeration (or by solving the cases one by one as plain LPs).
// Function constraints are checked against their curves. The auxiliary
// columns and rows never show: counts, result arrays, callbacks.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "check.h"
#include "divozovuz100.h"
#include "fixture.h"

namespace {

QLXenv *g_env = nullptr;

struct M {
  QLXmodel *m;
  explicit M(int sense = 1) : m(make_model(g_env)) { QLXsetintattr(m, "ModelSense", sense); }
  ~M() { QLXfreemodel(m); }
  int var(double lb, double ub, double obj = 0.0, char type = 'C', const char *name = nullptr) {
    QLXaddvar(m, 0, nullptr, nullptr, obj, lb, ub, type, name);
    QLXupdatemodel(m);
    return int_attr(m, "NumVars") - 1;
  }
  void row(std::vector<int> ind, std::vector<double> val, char sense, double rhs) {
    QLXaddconstr(m, static_cast<int>(ind.size()), ind.data(), val.data(), sense, rhs, "");
  }
  int solve() {
    QLXupdatemodel(m);
    return QLXoptimize(m);
  }
  double obj() {
    double v = NAN;
    QLXgetdblattr(m, "ObjVal", &v);
    return v;
  }
  double x(int j) { return dbl_elem(m, "X", j); }
  int status() { return int_attr(m, "Status"); }
  std::string err() { return QLXgetmerrormsg(m); }
};

// ---- max, min, abs ---------------------------------------------------------------------

void max_min_abs() {
  // x in [-5, 5], y in [-3, 8], x + y = 6.
  struct Case {
    int type;  // QLX_GENCONSTR_MAX or _MIN
    double constant;
    int sense;
    double expect;
  };
  const Case cases[] = {
      {QLX_GENCONSTR_MAX, 2, -1, 8},     // y = 8: the upper link keeps r at the largest operand
      {QLX_GENCONSTR_MAX, 9, -1, 9},     // the constant is the largest
      {QLX_GENCONSTR_MAX, 2, 1, 3},      // x = y = 3
      {QLX_GENCONSTR_MAX, 4, 1, 4},      // the constant binds from below
      {QLX_GENCONSTR_MIN, 1, 1, -2},     // x = -2, y = 8
      {QLX_GENCONSTR_MIN, 1, -1, 1},     // x = y = 3 but the constant is smaller
      {QLX_GENCONSTR_MIN, 1e100, -1, 3}, // no constant
  };
  for (const Case &c : cases) {
    M t(c.sense);
    int x = t.var(-5, 5), y = t.var(-3, 8), r = t.var(-1e100, 1e100, 1.0);
    t.row({x, y}, {1, 1}, '=', 6);
    int ops[] = {x, y};
    if (c.type == QLX_GENCONSTR_MAX) QLXaddgenconstrMax(t.m, "g", r, 2, ops, c.constant);
    else QLXaddgenconstrMin(t.m, "g", r, 2, ops, c.constant);
    CHECK_EQ(t.solve(), 0);
    CHECK_EQ(t.status(), QLX_OPTIMAL);
    CHECK_NEAR(t.obj(), c.expect, 1e-6);
    double want = c.type == QLX_GENCONSTR_MAX ? std::max({t.x(x), t.x(y), c.constant})
                                               : std::min({t.x(x), t.x(y), c.constant});
    CHECK_NEAR(t.x(r), want, 1e-6);
  }
  // r = |x| with x changing sign: max r + x/2 is at x = 3 (4.5), not x = -4 (2).
  for (int sense : {-1, 1}) {
    M t(sense);
    int x = t.var(-4, 3, 0.5), r = t.var(0, 1e100, 1.0);
    QLXaddgenconstrAbs(t.m, "a", r, x);
    CHECK_EQ(t.solve(), 0);
    CHECK_NEAR(t.obj(), sense < 0 ? 4.5 : 0.0, 1e-6);
    CHECK_NEAR(t.x(r), std::fabs(t.x(x)), 1e-6);
  }
}

// ---- and, or, norm ---------------------------------------------------------------------

void logic_and_norms() {
  for (int type : {QLX_GENCONSTR_AND, QLX_GENCONSTR_OR}) {
    // max 2 r - 0.6 (a + b + c), by enumeration of a, b, c.
    double best = -1e9;
    for (int bits = 0; bits < 8; ++bits) {
      int n = __builtin_popcount(bits);
      int r = type == QLX_GENCONSTR_AND ? n == 3 : n > 0;
      best = std::max(best, 2.0 * r - 0.6 * n);
    }
    M t(-1);
    int a = t.var(0, 1, -0.6, 'B'), b = t.var(0, 1, -0.6, 'B'), c = t.var(0, 1, -0.6, 'B');
    int r = t.var(0, 1, 2.0, 'B');
    int ops[] = {a, b, c};
    if (type == QLX_GENCONSTR_AND) QLXaddgenconstrAnd(t.m, "", r, 3, ops);
    else QLXaddgenconstrOr(t.m, "", r, 3, ops);
    CHECK_EQ(t.solve(), 0);
    CHECK_NEAR(t.obj(), best, 1e-6);
  }
  // x in [-2, 3], y in [-4, 1], x + y = 0: the norms' largest values.
  struct Case {
    double which;
    double expect;
  };
  for (Case c : {Case{1, 6}, Case{1e100, 3}}) {
    M t(-1);
    int x = t.var(-2, 3), y = t.var(-4, 1), r = t.var(0, 1e100, 1.0);
    t.row({x, y}, {1, 1}, '=', 0);
    int ops[] = {x, y};
    CHECK_EQ(QLXaddgenconstrNorm(t.m, "n", r, 2, ops, c.which), 0);
    CHECK_EQ(t.solve(), 0);
    CHECK_NEAR(t.obj(), c.expect, 1e-6);
  }
  // Norm 0 counts the nonzeros: max 3 r - |x| - |y| ... with x + y = 2.
  {
    M t(-1);
    int x = t.var(-5, 5), y = t.var(-5, 5), r = t.var(0, 10, 1.0);
    t.row({x, y}, {1, 1}, '=', 2);
    int ops[] = {x, y};
    CHECK_EQ(QLXaddgenconstrNorm(t.m, "n0", r, 2, ops, 0), 0);
    CHECK_EQ(t.solve(), 0);
    CHECK_NEAR(t.obj(), 2, 1e-6);
    QLXsetintattr(t.m, "ModelSense", 1);
    CHECK_EQ(t.solve(), 0);
    CHECK_NEAR(t.obj(), 1, 1e-6);
  }
  // Norm 2 within its approximation.
  {
    M t(-1);
    int x = t.var(-3, 3), y = t.var(-4, 4), r = t.var(0, 1e100, 1.0);
    int ops[] = {x, y};
    CHECK_EQ(QLXaddgenconstrNorm(t.m, "n2", r, 2, ops, 2), 0);
    CHECK_EQ(t.solve(), 0);
    CHECK_NEAR(t.obj(), 5, 1e-2);
  }
}

// ---- indicators ------------------------------------------------------------------------

// The optimum of max/min  x + 2 y + w z  over x in [-2, 10], y in [0, 4],
// z binary, x + y <= 12 and the indicator, found by fixing z at 0 and 1 in
// two plain LPs.
double indicator_reference(int binval, char sense, double rhs, int dir, double w) {
  double best = NAN;
  for (int z = 0; z <= 1; ++z) {
    M t(dir);
    int x = t.var(-2, 10, 1.0), y = t.var(0, 4, 2.0);
    t.row({x, y}, {1, 1}, '<', 12);
    if (z == binval) t.row({x, y}, {1, -1}, sense, rhs);
    if (t.solve() != 0 || t.status() != QLX_OPTIMAL) continue;
    double v = t.obj() + w * z;
    if (std::isnan(best) || (dir < 0 ? v > best : v < best)) best = v;
  }
  return best;
}

void indicators() {
  for (int binval : {0, 1})
    for (char sense : {'<', '=', '>'})
      for (int dir : {-1, 1}) {
        double rhs = sense == '<' ? 1 : sense == '=' ? 3 : 7;
        double w = dir < 0 ? -3.0 : 3.0;  // z costs something either way
        M t(dir);
        int x = t.var(-2, 10, 1.0), y = t.var(0, 4, 2.0), z = t.var(0, 1, w, 'B');
        t.row({x, y}, {1, 1}, '<', 12);
        int ind[] = {x, y};
        double val[] = {1, -1};
        CHECK_EQ(QLXaddgenconstrIndicator(t.m, "i", z, binval, 2, ind, val, sense, rhs), 0);
        CHECK_EQ(t.solve(), 0);
        double want = indicator_reference(binval, sense, rhs, dir, w);
        if (std::fabs(t.obj() - want) > 1e-6)
          std::fprintf(stderr, "  indicator binval %d sense %c dir %d: %g, expected %g\n", binval, sense,
                       dir, t.obj(), want);
        CHECK_NEAR(t.obj(), want, 1e-6);
      }
  // A needed bound missing: no big-M exists, the constraint is solved natively.
  {
    M t;
    int b = t.var(1, 1, 0, 'B'), x = t.var(0, 1e100, -1, 'C', "x");
    int ind[] = {x};
    double val[] = {1};
    QLXaddgenconstrIndicator(t.m, "c3", b, 1, 1, ind, val, '<', 2);
    CHECK_EQ(t.solve(), 0);
    CHECK_NEAR(t.obj(), -2, 1e-6);
    QLXsetdblattrelement(t.m, "Obj", x, 0);
    // The '>' side needs only the lower bound.
    QLXaddgenconstrIndicator(t.m, "c4", b, 0, 1, ind, val, '>', 2);
    QLXdelgenconstrs(t.m, 1, std::vector<int>{0}.data());
    CHECK_EQ(t.solve(), 0);
    CHECK_EQ(t.status(), QLX_OPTIMAL);
  }
}

// ---- SOS -------------------------------------------------------------------------------

void sos() {
  // Weights 1, 3, 2, 4 put x0, x2, x1, x3 in order: x0 and x1 are not
  // neighbours, so max 3 x0 + 3 x1 + x2 + x3 is 4, not 6.
  {
    M t(-1);
    int x0 = t.var(0, 1, 3), x1 = t.var(0, 1, 3), x2 = t.var(0, 1, 1), x3 = t.var(0, 1, 1);
    int type[] = {QLX_SOS_TYPE2}, beg[] = {0}, ind[] = {x0, x1, x2, x3};
    double wt[] = {1, 3, 2, 4};
    CHECK_EQ(QLXaddsos(t.m, 1, 4, type, beg, ind, wt), 0);
    CHECK_EQ(t.solve(), 0);
    CHECK_NEAR(t.obj(), 4, 1e-6);
    int nonzero = 0;
    for (int j : {x0, x1, x2, x3}) nonzero += std::fabs(t.x(j)) > 1e-6;
    CHECK(nonzero <= 2);
    CHECK(!(std::fabs(t.x(x0)) > 1e-6 && std::fabs(t.x(x1)) > 1e-6));
  }
  // SOS1 with members of both signs: one nonzero, the largest |coefficient * bound|.
  {
    M t(-1);
    int a = t.var(-3, 1, -1), b = t.var(0, 2, 1), c = t.var(-1, 1, 1.5);
    int type[] = {QLX_SOS_TYPE1}, beg[] = {0}, ind[] = {a, b, c};
    double wt[] = {1, 2, 3};
    QLXaddsos(t.m, 1, 3, type, beg, ind, wt);
    CHECK_EQ(t.solve(), 0);
    CHECK_NEAR(t.obj(), 3, 1e-6);  // a = -3
  }
  // A member without the bound its link needs: solved natively.
  {
    M t;
    int a = t.var(0, 1, -1), b = t.var(1, 1e100, 1);
    int type[] = {QLX_SOS_TYPE1}, beg[] = {0}, ind[] = {a, b};
    double wt[] = {1, 2};
    QLXaddsos(t.m, 1, 2, type, beg, ind, wt);
    CHECK_EQ(t.solve(), 0);
    CHECK_NEAR(t.obj(), 1, 1e-6);  // b >= 1 is nonzero, so a is 0
  }
}

// ---- piecewise-linear --------------------------------------------------------------------

// y = f(x) through the points, a jump at x = 2 and a non-convex shape,
// extrapolated beyond both ends; x in [-1, 5].
const std::vector<double> kPx = {0, 1, 2, 2, 4}, kPy = {0, 2, 1, 3, 0};

// Every (x, y) an optimum of a linear objective can take: the points, both
// sides of the jump and the ends of x's interval on the extensions.
std::vector<std::pair<double, double>> pwl_candidates() {
  std::vector<std::pair<double, double>> c;
  for (size_t k = 0; k < kPx.size(); ++k) c.push_back({kPx[k], kPy[k]});
  c.push_back({-1, kPy[0] - 1 * (kPy[1] - kPy[0])});
  c.push_back({5, kPy[4] + 1 * (kPy[4] - kPy[3]) / (kPx[4] - kPx[3])});
  return c;
}

void pwl() {
  const double objs[][2] = {{0, 1}, {0, -1}, {1, 1}, {-1, 0.5}, {0.4, -1}};
  for (auto &o : objs)
    for (int dir : {-1, 1}) {
      double best = dir < 0 ? -1e9 : 1e9;
      for (auto &p : pwl_candidates()) {
        double v = o[0] * p.first + o[1] * p.second;
        best = dir < 0 ? std::max(best, v) : std::min(best, v);
      }
      M t(dir);
      int x = t.var(-1, 5, o[0]), y = t.var(-1e100, 1e100, o[1]);
      CHECK_EQ(QLXaddgenconstrPWL(t.m, "p", x, y, 5, kPx.data(), kPy.data()), 0);
      CHECK_EQ(t.solve(), 0);
      CHECK_NEAR(t.obj(), best, 1e-6);
    }
  // The same function as objective terms, convex and not.
  for (int dir : {-1, 1}) {
    M t(dir);
    int x = t.var(-1, 5, 7.0);  // the linear coefficient is replaced
    QLXsetpwlobj(t.m, x, 5, kPx.data(), kPy.data());
    CHECK_EQ(t.solve(), 0);
    double best = dir < 0 ? -1e9 : 1e9;
    for (auto &p : pwl_candidates()) best = dir < 0 ? std::max(best, p.second) : std::min(best, p.second);
    CHECK_NEAR(t.obj(), best, 1e-6);
  }
  {
    // Convex when minimising, with no bounds on x: the pieces' lines suffice.
    M t(1);
    int x = t.var(-1e100, 1e100);
    const double px[] = {0, 1, 3}, py[] = {2, 0, 1};
    QLXsetpwlobj(t.m, x, 3, px, py);
    for (int run = 0; run < 2; ++run) {  // the second run starts from the first one's basis
      CHECK_EQ(t.solve(), 0);
      CHECK_NEAR(t.obj(), 0, 1e-6);
      CHECK_NEAR(t.x(x), 1, 1e-6);
      int basis = -9;
      CHECK_EQ(QLXgetintattrelement(t.m, "VBasis", x, &basis), 0);
      CHECK(QLXgetintattrelement(t.m, "VBasis", x + 1, &basis) != 0);
    }
  }
}

// ---- function constraints ----------------------------------------------------------------

void functions() {
  struct Case {
    const char *what;
    double lo, hi;
    std::function<double(double)> f;
    std::function<int(QLXmodel *, int, int)> add;
  };
  const double cubic[] = {1, 0, -3, 1};  // x^3 - 3x + 1
  const Case cases[] = {
      {"exp", -1, 2, [](double x) { return std::exp(x); },
       [](QLXmodel *m, int x, int y) { return QLXaddgenconstrExp(m, "f", x, y, ""); }},
      {"log", 0.5, 4, [](double x) { return std::log(x); },
       [](QLXmodel *m, int x, int y) { return QLXaddgenconstrLog(m, "f", x, y, ""); }},
      {"sin", 0, 6, [](double x) { return std::sin(x); },
       [](QLXmodel *m, int x, int y) { return QLXaddgenconstrSin(m, "f", x, y, ""); }},
      {"cubic", -2, 2, [](double x) { return x * x * x - 3 * x + 1; },
       [&](QLXmodel *m, int x, int y) { return QLXaddgenconstrPoly(m, "f", x, y, 4, cubic, ""); }},
  };
  const double err = 1e-3;
  for (const Case &c : cases)
    for (double slope : {-0.7, 0.3, 1.3}) {
      M t(-1);
      QLXsetdblparam(QLXgetenv(t.m), "FuncPieceError", err);
      int x = t.var(c.lo, c.hi, -slope), y = t.var(-1e100, 1e100, 1.0);
      CHECK_EQ(c.add(t.m, x, y), 0);
      CHECK_EQ(t.solve(), 0);
      double xv = t.x(x), yv = t.x(y);
      bool near = std::fabs(yv - c.f(xv)) <= err + 1e-6;
      if (!near) std::fprintf(stderr, "  %s: y %g at x %g, f(x) %g\n", c.what, yv, xv, c.f(xv));
      CHECK(near);
      // The optimum of the curve itself, by a fine grid.
      double best = -1e9;
      for (int k = 0; k <= 200000; ++k) {
        double xx = c.lo + (c.hi - c.lo) * k / 200000.0;
        best = std::max(best, c.f(xx) - slope * xx);
      }
      CHECK(std::fabs(t.obj() - best) <= err + 1e-6);
    }
  // The constraint's own settings rule over the parameters: 2 pieces of exp
  // over [0, 2] are the two chords.
  {
    M t(-1);
    int x = t.var(0, 2, -std::exp(1.0) + 1.0), y = t.var(-1e100, 1e100, 1.0);
    CHECK_EQ(QLXaddgenconstrExp(t.m, "f", x, y, "FuncPieces=2 FuncPieceRatio=-1"), 0);
    t.row({x}, {1}, '=', 0.5);
    CHECK_EQ(t.solve(), 0);
    CHECK_NEAR(t.x(y), 0.5 * (1.0 + std::exp(1.0)), 1e-6);
  }
  // FuncPieces 1: pieces of FuncPieceLength, here [0, 0.5], [0.5, 1], ...
  {
    M t(-1);
    int x = t.var(0, 2), y = t.var(-1e100, 1e100, 1.0);
    CHECK_EQ(QLXaddgenconstrExp(t.m, "f", x, y, "FuncPieces=1 FuncPieceLength=0.5"), 0);
    t.row({x}, {1}, '=', 0.25);
    CHECK_EQ(t.solve(), 0);
    CHECK_NEAR(t.x(y), 0.5 * (1.0 + std::exp(0.5)), 1e-6);
  }
  // FuncPieceRatio 0 puts the pieces below the curve, 1 above it.
  for (int ratio : {0, 1}) {
    M t(ratio == 0 ? -1 : 1);
    int x = t.var(0, 2), y = t.var(-1e100, 1e100, 1.0);
    std::string opt = "FuncPieces=4 FuncPieceRatio=" + std::to_string(ratio);
    CHECK_EQ(QLXaddgenconstrExp(t.m, "f", x, y, opt.c_str()), 0);
    t.row({x}, {1}, '=', 0.3);
    CHECK_EQ(t.solve(), 0);
    double gap = t.x(y) - std::exp(0.3);
    CHECK(ratio == 0 ? gap <= 1e-9 : gap >= -1e-9);
    CHECK(std::fabs(gap) < 0.2);
  }
  // Infinite bounds of x: FuncMaxVal bounds it; exp is kept where y is at most FuncMaxVal.
  {
    M t(-1);
    int x = t.var(-1e100, 1e100, 1.0), y = t.var(-1e100, 1e100);
    QLXaddgenconstrExp(t.m, "f", x, y, "FuncPieces=50");
    CHECK_EQ(t.solve(), 0);
    CHECK_NEAR(t.x(x), std::log(1e6), 1e-3);
  }
}

// ---- what the user sees ----------------------------------------------------------------

int g_sol_calls = 0;
int g_sol_bad = 0;

int g_offers = 0;
double g_offer_obj = 0.0;

int sol_cb(QLXmodel *, void *cbdata, int where, void *usr) {
  if (where == QLX_CB_MIPNODE && g_offers++ == 0) {
    // The model's own columns only (x, y, r, z); the auxiliaries are completed.
    const double offer[] = {-2, 8, 8, 0};
    QLXcbsolution(cbdata, offer, &g_offer_obj);
  }
  if (where != QLX_CB_MIPSOL) return 0;
  int nv = *static_cast<int *>(usr);
  std::vector<double> buf(nv + 4, -777.0);
  QLXcbget(cbdata, where, QLX_CB_MIPSOL_SOL, buf.data());
  for (int k = nv; k < nv + 4; ++k) g_sol_bad += buf[k] != -777.0;
  ++g_sol_calls;
  return 0;
}

void hidden_auxiliaries() {
  M t(-1);
  int x = t.var(-5, 5), y = t.var(-3, 8), r = t.var(-1e100, 1e100, 1.0), z = t.var(0, 1, 0, 'B');
  t.row({x, y}, {1, 1}, '=', 6);
  int ops[] = {x, y};
  QLXaddgenconstrMax(t.m, "g", r, 2, ops, 2);
  int ind[] = {x};
  double val[] = {1};
  QLXaddgenconstrIndicator(t.m, "i", z, 1, 1, ind, val, '>', 4);
  int nv = 4;
  QLXsetcallbackfunc(t.m, sol_cb, &nv);
  // A start given on the user's columns only.
  QLXsetdblattrelement(t.m, "Start", x, -2);
  QLXsetdblattrelement(t.m, "Start", y, 8);
  QLXsetdblattrelement(t.m, "Start", r, 8);
  QLXsetdblattrelement(t.m, "Start", z, 0);
  CHECK_EQ(t.solve(), 0);
  CHECK_NEAR(t.obj(), 8, 1e-6);
  CHECK(g_sol_calls > 0);
  CHECK_EQ(g_sol_bad, 0);
  CHECK(g_offers > 0);
  CHECK_NEAR(g_offer_obj, 8, 1e-6);
  CHECK_EQ(int_attr(t.m, "NumVars"), 4);
  CHECK_EQ(int_attr(t.m, "NumConstrs"), 1);
  CHECK_EQ(int_attr(t.m, "NumGenConstrs"), 2);
  std::vector<double> xs(4, NAN);
  const int pos[] = {0, 1, 2, 3, 4};
  CHECK_EQ(QLXgetdblattrlist(t.m, "X", 4, pos, xs.data()), 0);
  xs.resize(5);
  CHECK(QLXgetdblattrlist(t.m, "X", 5, pos, xs.data()) != 0);
  double slack = NAN;
  CHECK_EQ(QLXgetdblattrelement(t.m, "Slack", 0, &slack), 0);
  CHECK(QLXgetdblattrelement(t.m, "Slack", 1, &slack) != 0);
  // A deleted operand role voids nothing else: delete r, the constraint is
  // skipped at solve time.
  int del[] = {r};
  QLXdelvars(t.m, 1, del);
  QLXsetcallbackfunc(t.m, nullptr, nullptr);
  CHECK_EQ(t.solve(), 0);
  CHECK_EQ(t.status(), QLX_OPTIMAL);
}

// A start on the model's columns is completed on the auxiliaries: with
// SolutionLimit 1 the start itself is the result.
void completed_start() {
  M t(-1);
  int x = t.var(-5, 5), y = t.var(-3, 8), r = t.var(-1e100, 1e100, 1.0);
  int px = t.var(-1, 5), py = t.var(-1e100, 1e100, 1.0);
  int a = t.var(-4, 3), n = t.var(0, 1e100, 1.0);
  t.row({x, y}, {1, 1}, '=', 6);
  int ops[] = {x, y};
  QLXaddgenconstrMax(t.m, "g", r, 2, ops, 2);
  QLXaddgenconstrPWL(t.m, "p", px, py, 5, kPx.data(), kPy.data());
  int norm_ops[] = {a};
  QLXaddgenconstrNorm(t.m, "n", n, 1, norm_ops, 1);
  const double start[] = {3, 3, 3, 1, 2, -2, 2};  // objective 3 + 2 + 2 = 7; the optimum is 8 + 3 + 4
  for (int j = 0; j < 7; ++j) QLXsetdblattrelement(t.m, "Start", j, start[j]);
  QLXsetintparam(QLXgetenv(t.m), "SolutionLimit", 1);
  CHECK_EQ(t.solve(), 0);
  CHECK_EQ(t.status(), QLX_SOLUTION_LIMIT);
  CHECK_NEAR(t.obj(), 7, 1e-6);
  QLXsetintparam(QLXgetenv(t.m), "SolutionLimit", 2000000000);
  CHECK_EQ(t.solve(), 0);
  CHECK_NEAR(t.obj(), 15, 1e-6);
}

// Deleting a later constraint leaves the earlier ones whole (the deletion
// once moved each survivor onto itself, which emptied its term lists).
void deletion_keeps_survivors() {
  M t;
  int b = t.var(0, 1, 0, 'B'), x = t.var(0, 10), y = t.var(0, 10);
  int ind[] = {x, y};
  double val[] = {1, 2};
  QLXaddgenconstrIndicator(t.m, "i", b, 1, 2, ind, val, '<', 2);
  int ops[] = {x};
  QLXaddgenconstrMax(t.m, "g", y, 1, ops, 0);
  int members[] = {x, y}, type[] = {QLX_SOS_TYPE1}, beg[] = {0};
  double wt[] = {1, 2};
  QLXaddsos(t.m, 1, 2, type, beg, members, wt);
  QLXaddsos(t.m, 1, 2, type, beg, members, wt);
  QLXupdatemodel(t.m);
  int del[] = {1};
  QLXdelgenconstrs(t.m, 1, del);
  QLXdelsos(t.m, 1, del);
  QLXupdatemodel(t.m);
  int n = -1;
  int got[2] = {-1, -1};
  double coef[2] = {0, 0};
  CHECK_EQ(QLXgetgenconstrIndicator(t.m, 0, nullptr, nullptr, &n, got, coef, nullptr, nullptr), 0);
  CHECK_EQ(n, 2);
  CHECK(got[0] == x && got[1] == y && coef[0] == 1 && coef[1] == 2);
  int nz = -1;
  CHECK_EQ(QLXgetsos(t.m, &nz, nullptr, nullptr, nullptr, nullptr, 0, 1), 0);
  CHECK_EQ(nz, 2);
}

// IIS over general constraints: the indicator and the bound row conflict.
void iis() {
  M t;
  int b = t.var(1, 1, 0, 'B'), x = t.var(0, 10);
  int ind[] = {x};
  double val[] = {1};
  QLXaddgenconstrIndicator(t.m, "i", b, 1, 1, ind, val, '<', 2);
  t.row({x}, {1}, '>', 5);
  int free_x = t.var(0, 10);
  int ops[] = {free_x};
  QLXaddgenconstrMax(t.m, "unrelated", t.var(-10, 10), 1, ops, 0);
  QLXupdatemodel(t.m);
  CHECK_EQ(QLXcomputeIIS(t.m), 0);
  int in_gen = -1, in_other = -1, in_row = -1;
  QLXgetintattrelement(t.m, "IISGenConstr", 0, &in_gen);
  QLXgetintattrelement(t.m, "IISGenConstr", 1, &in_other);
  QLXgetintattrelement(t.m, "IISConstr", 0, &in_row);
  CHECK_EQ(in_gen, 1);
  CHECK_EQ(in_other, 0);
  CHECK_EQ(in_row, 1);

  // SOS1 {a, b} with a >= 1 and b >= 1; the row on c is not needed.
  M u;
  int p = u.var(0, 2), q = u.var(0, 2), s = u.var(0, 2);
  int type[] = {QLX_SOS_TYPE1}, beg[] = {0}, members[] = {p, q};
  double wt[] = {1, 2};
  QLXaddsos(u.m, 1, 2, type, beg, members, wt);
  u.row({p}, {1}, '>', 1);
  u.row({q}, {1}, '>', 1);
  u.row({s}, {1}, '>', 1);
  QLXupdatemodel(u.m);
  CHECK_EQ(QLXcomputeIIS(u.m), 0);
  int in_sos = -1, rows[3] = {-1, -1, -1};
  QLXgetintattrelement(u.m, "IISSOS", 0, &in_sos);
  for (int i = 0; i < 3; ++i) QLXgetintattrelement(u.m, "IISConstr", i, &rows[i]);
  CHECK_EQ(in_sos, 1);
  CHECK(rows[0] == 1 && rows[1] == 1 && rows[2] == 0);
}

}  // namespace

int main() {
  g_env = make_env();
  QLXsetintparam(g_env, "OutputFlag", 0);
  max_min_abs();
  logic_and_norms();
  indicators();
  sos();
  pwl();
  functions();
  hidden_auxiliaries();
  completed_start();
  deletion_keeps_survivors();
  iis();
  QLXfreeenv(g_env);
  return check_report("test_reform");
}
