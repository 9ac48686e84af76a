// Attributes: the catalogue, level and type checks, position checks of list
// calls, value domains, the infinity and undefined boundaries, results that
// do not exist yet, and objective/scenario selection.
#include <cmath>
#include <set>
#include <string>

#include "check.h"
#include "divozovuz100.h"
#include "fixture.h"

// Walks every index of the catalogue and feeds each name back into the lookup calls. The names go
// into a set, so a name listed twice shows up as a size below 175. A new attribute means raising
// the count here in all four places: the total, the loop bound, the set size and the first refused
// index.
static void catalogue() {
  QLXenv *env = make_env();
  QLXmodel *m = make_model(env);
  CHECK_EQ(QLXgetnumattributes(m), 175);
  std::set<std::string> names;
  for (int i = 0; i < 175; ++i) {
    char *n = nullptr;
    CHECK_EQ(QLXgetattrname(m, i, &n), 0);
    names.insert(n);
    // All three start at -1, outside every accepted range, so an output the call leaves unwritten
    // fails the check below.
    int dt = -1, ot = -1, st = -1;
    CHECK_EQ(QLXgetattrinfo(m, n, &dt, &ot, &st), 0);
    CHECK(dt >= 0 && dt <= 3 && ot >= 0 && ot <= 5 && (st == 0 || st == 1));
    CHECK(!(dt == 0 && ot == 0));  // no char attribute at model level
    CHECK_EQ(QLXprefetchattr(m, n), 0);
  }
  CHECK_EQ(names.size(), 175u);
  // Starts as a non-empty text, so the empty string checked below proves that the refused call
  // wrote its output.
  char *n = (char *)"x";
  CHECK_EQ(QLXgetattrname(m, 175, &n), QLX_ERROR_INDEX_OUT_OF_RANGE);
  CHECK_STR(n, "");
  // Expected data type, level and settable flag. The rows show the codes: types 0 to 3 are char,
  // int, double and string; levels 0 to 5 are model, variable, linear constraint, SOS, quadratic
  // constraint and general constraint. Spellings such as "vType" and "modelsense" differ in case
  // from those used elsewhere, so the lookup must ignore case.
  struct { const char *name; int dt, ot, st; } fixed[] = {
      {"x", 2, 1, 0}, {"vType", 0, 1, 1}, {"varName", 3, 1, 1}, {"lb", 2, 1, 1},
      {"rhs", 2, 2, 1}, {"qcName", 3, 4, 1}, {"modelsense", 1, 0, 1}, {"numVars", 1, 0, 0},
      {"GenConstrType", 1, 5, 0}, {"IISSOSForce", 1, 3, 1}, {"FuncPieces", 1, 5, 1},
      {"ObjN", 2, 1, 1}, {"NumObj", 1, 0, 1}, {"ScenNRHS", 2, 2, 1},
  };
  for (auto &f : fixed) {
    int dt = -1, ot = -1, st = -1;
    // Outputs are optional: the same query is made with two of them null, then with all three.
    CHECK_EQ(QLXgetattrinfo(m, f.name, &dt, nullptr, nullptr), 0);
    CHECK_EQ(QLXgetattrinfo(m, f.name, &dt, &ot, &st), 0);
    CHECK(dt == f.dt && ot == f.ot && st == f.st);
  }
  // Batch attributes belong to the environment's batch calls, so a model does not know them. The
  // name is checked even when no output is asked for.
  for (const char *unknown : {"__len__", "BatchID", "BatchStatus", "Foo", ""})
    CHECK_EQ(QLXgetattrinfo(m, unknown, nullptr, nullptr, nullptr), QLX_ERROR_UNKNOWN_ATTRIBUTE);
  CHECK_EQ(QLXprefetchattr(m, "Foo"), QLX_ERROR_UNKNOWN_ATTRIBUTE);
  CHECK_STR(QLXgetmerrormsg(m), "Unknown attribute 'Foo'");
  QLXfreemodel(m);
  QLXfreeenv(env);
}

// The model here is updated but never solved, which is what makes the result attributes
// unavailable. Refused reads must also set their output to 0, hence the starting values of 5.
static void levels_types_and_results() {
  QLXenv *env = make_env();
  QLXmodel *m = make_model(env);
  QLXaddvars(m, 2, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  QLXupdatemodel(m);
  int iv = 5;
  double dv = 5;
  // LB is wrong here in both level and type, being a double of a variable. The text names the
  // level, so that mismatch is the one reported.
  CHECK_EQ(QLXgetintattr(m, "LB", &iv), QLX_ERROR_INVALID_ARGUMENT);
  CHECK_STR(QLXgetmerrormsg(m), "Attribute 'LB' is a variable attribute");
  // Here the level is right and only the type is wrong; that alone is enough for a refusal.
  CHECK_EQ(QLXgetdblattr(m, "NumVars", &dv), QLX_ERROR_INVALID_ARGUMENT);
  CHECK_EQ(dv, 0.0);
  CHECK_EQ(QLXgetdblattrelement(m, "NumVars", 0, &dv), QLX_ERROR_INVALID_ARGUMENT);
  // Type and level both fit, so the refusal can only come from the attribute being read-only. The
  // same holds for X below.
  CHECK_EQ(QLXsetintattr(m, "NumVars", 3), QLX_ERROR_INVALID_ARGUMENT);
  CHECK_STR(QLXgetmerrormsg(m), "Attribute 'NumVars' cannot be set");
  CHECK_EQ(QLXsetdblattrelement(m, "X", 0, 1.0), QLX_ERROR_INVALID_ARGUMENT);
  CHECK_STR(QLXgetmerrormsg(m), "Attribute 'X' cannot be set");
  // Results of a run do not exist yet; the ranges of printStats always do.
  CHECK_EQ(QLXgetdblattrelement(m, "X", 0, &dv), QLX_ERROR_DATA_NOT_AVAILABLE);
  CHECK_EQ(dv, 0.0);
  for (const char *r : {"ObjVal", "BoundSVio", "ConstrSVio", "DualVio", "ComplVio", "MIPGap"})
    CHECK_EQ(QLXgetdblattr(m, r, &dv), QLX_ERROR_DATA_NOT_AVAILABLE);
  // MaxBound is 0 although both variables have the default upper bound of 1e100: infinite bounds
  // do not count towards the range.
  for (const char *r : {"MaxCoeff", "MinCoeff", "MaxBound", "MinRHS", "MaxQObjCoeff", "Runtime"}) {
    CHECK_EQ(QLXgetdblattr(m, r, &dv), 0);
    CHECK_EQ(dv, 0.0);
  }
  // This call answers 1 or 0 instead of returning an error code, so 0 here means "not available",
  // not success.
  CHECK_EQ(QLXisattravailable(m, "X"), 0);
  CHECK_EQ(QLXisattravailable(m, "LB"), 1);
  CHECK_EQ(QLXisattravailable(m, "VBasis"), 0);
  CHECK_EQ(int_attr(m, "SolCount"), 0);
  CHECK_EQ(int_attr(m, "Status"), QLX_LOADED);
  CHECK_EQ(int_attr(m, "NumObj"), 1);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

// Three variables are in the model and a fourth is still pending. List calls accept positions 0 to
// 3 without another update, which makes 4 the first position past the end.
static void lists() {
  QLXenv *env = make_env();
  QLXmodel *m = make_model(env);
  QLXaddvars(m, 3, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  QLXupdatemodel(m);
  QLXaddvar(m, 0, nullptr, nullptr, 0, 0, 1, 'C', nullptr);  // pending, position 3
  double out[4] = {9, 9, 9, 9};
  // A list of length 0 succeeds even with null arrays.
  CHECK_EQ(QLXgetdblattrlist(m, "UB", 0, nullptr, nullptr), 0);
  for (int bad : {-1, -2, 4, 1 << 30}) {
    // The valid position comes first on purpose: if positions were checked one by one during the
    // transfer, out[0] or the bound of variable 0 would already have changed when the bad one is
    // met.
    int ind[] = {0, bad};
    CHECK_EQ(QLXgetdblattrlist(m, "UB", 2, ind, out), QLX_ERROR_INDEX_OUT_OF_RANGE);
    CHECK_EQ(out[0], 9.0);
    double vals[] = {5, 5};
    CHECK_EQ(QLXsetdblattrlist(m, "UB", 2, ind, vals), QLX_ERROR_INDEX_OUT_OF_RANGE);
    CHECK_EQ(dbl_elem(m, "UB", 0), 1e100);
  }
  // Position 3 is the pending variable and appears twice: it receives 1.0, then 3.0, while
  // position 0 receives 2.0.
  int ind[] = {3, 0, 3};
  double vals[] = {1.0, 2.0, 3.0};
  CHECK_EQ(QLXsetdblattrlist(m, "UB", 3, ind, vals), 0);
  CHECK_EQ(QLXgetdblattrlist(m, "UB", 3, ind, out), 0);
  CHECK(out[0] == 3.0 && out[1] == 2.0 && out[2] == 3.0);  // later duplicates win
  // One bad value refuses the whole list.
  double withnan[] = {7.0, NAN, 7.0};
  CHECK_EQ(QLXsetdblattrlist(m, "LB", 3, ind, withnan), QLX_ERROR_INVALID_ARGUMENT);
  // The first entry, 7.0, was meant for position 3 and comes before the NaN. The bound is still 0,
  // so the values are checked before the first write.
  CHECK_EQ(dbl_elem(m, "LB", 3), 0.0);
  // Same pattern for characters: 'I' for position 3 precedes the refused 'Q', and the variable
  // must stay 'C'.
  char types[] = {'I', 'Q', 'B'};
  CHECK_EQ(QLXsetcharattrlist(m, "VType", 3, ind, types), QLX_ERROR_INVALID_ARGUMENT);
  char vt = 0;
  QLXgetcharattrelement(m, "vtype", 3, &vt);
  CHECK_EQ(vt, 'C');
  // A linear-constraint attribute with variable positions is refused by position.
  CHECK_EQ(QLXgetdblattrlist(m, "RHS", 1, ind, out), QLX_ERROR_INDEX_OUT_OF_RANGE);
  CHECK_STR(QLXgetmerrormsg(m), "Index out of range for attribute 'RHS': position 3, model has 0 linear constraints");
  char *names[] = {(char *)"a", (char *)"b", (char *)"c"};
  CHECK_EQ(QLXsetstrattrlist(m, "VarName", 3, ind, names), 0);
  char *got[3] = {nullptr, nullptr, nullptr};
  CHECK_EQ(QLXgetstrattrlist(m, "VarName", 3, ind, got), 0);
  CHECK_STR(got[0], "c");
  CHECK_STR(got[1], "b");
  // The pending variable is found by its new name with no update in between. Its earlier name in
  // the list, "a", was overwritten by "c".
  int found = -1;
  QLXgetvarbyname(m, "c", &found);
  CHECK_EQ(found, 3);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

static void value_domains() {
  QLXenv *env = make_env();
  QLXmodel *m = make_model(env);
  QLXaddvars(m, 2, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  int i0[] = {0};
  double one[] = {1.0};
  QLXaddconstr(m, 1, i0, one, '<', 1.0, "c");
  QLXupdatemodel(m);
  // The rows run in order on variable 0, so a refused write reads back what an earlier row left:
  // LB stays at -1e100 after the NaN. Bounds and PStart are clamped to 1e100 in size, while Start
  // and VarHintVal keep 1e101 as given. Obj takes no infinite value and keeps its 0.
  struct { const char *attr; double v; int rc; double readback; } dbl[] = {
      {"UB", 1e200, 0, 1e100},      {"LB", -INFINITY, 0, -1e100}, {"LB", NAN, 10003, -1e100},
      {"Start", 1e101, 0, 1e101},   {"Start", 2.5, 0, 2.5},       {"Obj", 1e100, 10003, 0.0},
      {"VarHintVal", 1e101, 0, 1e101}, {"PStart", 1e150, 0, 1e100},
  };
  for (auto &c : dbl) {
    CHECK_EQ(QLXsetdblattrelement(m, c.attr, 0, c.v), c.rc);
    CHECK_EQ(dbl_elem(m, c.attr, 0), c.readback);
  }
  // NumStart was never set; writing Start created the first start.
  CHECK_EQ(int_attr(m, "NumStart"), 1);
  // Values on and just past the limits of each domain. The -7 stored for BranchPriority is also
  // what the reset further down has to clear.
  struct { const char *attr; int v; int rc; } ints[] = {
      {"VBasis", -3, 0}, {"VBasis", 1, 10003}, {"IISLBForce", 2, 10003}, {"IISLBForce", 0, 0},
      {"BranchPriority", -7, 0}, {"PoolIgnore", 2, 10003}, {"PWLObjCvx", 1, 10003},
  };
  for (auto &c : ints) CHECK_EQ(QLXsetintattrelement(m, c.attr, 0, c.v), c.rc);
  CHECK_EQ(QLXsetintattrelement(m, "Lazy", 0, 4), QLX_ERROR_INVALID_ARGUMENT);
  CHECK_EQ(QLXsetintattrelement(m, "CBasis", 0, -2), QLX_ERROR_INVALID_ARGUMENT);
  CHECK_EQ(QLXsetcharattrelement(m, "Sense", 0, 'x'), QLX_ERROR_INVALID_ARGUMENT);
  CHECK_EQ(QLXsetcharattrelement(m, "Sense", 0, '>'), 0);
  // Zero is refused for the attribute, whereas QLXsetobjective accepts a sense of 0 and leaves the
  // current sense alone.
  CHECK_EQ(QLXsetintattr(m, "ModelSense", 0), QLX_ERROR_INVALID_ARGUMENT);
  CHECK_EQ(QLXsetintattr(m, "ModelSense", -1), 0);
  CHECK_EQ(int_attr(m, "modelsense"), -1);
  CHECK_EQ(QLXsetdblattr(m, "ObjCon", INFINITY), QLX_ERROR_INVALID_ARGUMENT);
  CHECK_EQ(QLXsetstrattr(m, "ModelName", std::string(256, 'x').c_str()), QLX_ERROR_INVALID_ARGUMENT);
  // 10240 characters is the longest tag accepted; one more is refused.
  CHECK_EQ(QLXsetstrattrelement(m, "VTag", 0, std::string(10240, 't').c_str()), 0);
  CHECK_EQ(QLXsetstrattrelement(m, "VTag", 0, std::string(10241, 't').c_str()), QLX_ERROR_INVALID_ARGUMENT);
  // clearall resets starts, hints and priorities.
  CHECK_EQ(QLXreset(m, 1), 0);
  CHECK_EQ(int_attr(m, "NumStart"), 0);
  CHECK_EQ(dbl_elem(m, "VarHintVal", 0), 1e101);
  // Differs from both the stored -7 and the expected 0, so a read that wrote nothing would be
  // noticed.
  int bp = 9;
  QLXgetintattrelement(m, "BranchPriority", 0, &bp);
  CHECK_EQ(bp, 0);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

// The sections share one model and build on each other: the sense of -1, the coefficient 3.0 of
// variable 1 and the three objectives are all checked again after later calls, so reordering the
// sections breaks them.
static void objectives_and_scenarios() {
  QLXenv *env = make_env();
  QLXmodel *m = make_model(env);
  QLXaddvars(m, 3, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  QLXupdatemodel(m);
  // The whole objective is replaced; x + x is 2x; (1,0) and (0,1) merge.
  int li[] = {0, 0, 2};
  double lv[] = {1.0, 1.0, 0.0};
  // The terms (1,0) with 1 and (0,1) with 2 become one term (0,1) with 3, row index first as the
  // smaller; (2,2) with 4 stays, which leaves two.
  int qr[] = {1, 0, 2}, qc[] = {0, 1, 2};
  double qv[] = {1.0, 2.0, 4.0};
  CHECK_EQ(QLXsetobjective(m, -1, 5.0, 3, li, lv, 3, qr, qc, qv), 0);
  CHECK_EQ(dbl_elem(m, "Obj", 0), 2.0);
  CHECK_EQ(int_attr(m, "ModelSense"), -1);
  int nq = int_attr(m, "NumQNZs");
  CHECK_EQ(nq, 2);
  int r[2], c[2];
  double v[2];
  CHECK_EQ(QLXgetq(m, &nq, r, c, v), 0);
  CHECK(r[0] == 0 && c[0] == 1 && v[0] == 3.0 && r[1] == 2 && c[1] == 2 && v[1] == 4.0);
  // Pairs given in increasing order (no merge needed): zeros still go, and
  // the count and the terms agree.
  int sr[] = {0, 0, 1}, sc[] = {0, 2, 1};
  // The middle term (0,2) is zero and is dropped, so (1,1) with 5 moves up to index 1.
  double sv[] = {1.0, 0.0, 5.0};
  CHECK_EQ(QLXsetobjective(m, 0, 0.0, 0, nullptr, nullptr, 3, sr, sc, sv), 0);
  nq = int_attr(m, "NumQNZs");
  CHECK_EQ(nq, 2);
  CHECK_EQ(QLXgetq(m, &nq, r, c, v), 0);
  CHECK(nq == 2 && r[1] == 1 && c[1] == 1 && v[1] == 5.0);
  int l1[] = {1};
  double v1[] = {3.0};
  CHECK_EQ(QLXsetobjective(m, 0, 0.0, 1, l1, v1, 0, nullptr, nullptr, nullptr), 0);
  CHECK_EQ(dbl_elem(m, "Obj", 0), 0.0);
  CHECK_EQ(int_attr(m, "NumQNZs"), 0);
  // Two calls with sense 0 have gone by and the maximisation set at the start still stands.
  CHECK_EQ(int_attr(m, "ModelSense"), -1);
  CHECK_EQ(QLXsetobjective(m, 2, 0.0, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr),
           QLX_ERROR_INVALID_ARGUMENT);

  // Objective 2 extends the list; ObjNumber selects what ObjN... read.
  int l2[] = {2, -1};
  // The second index is invalid and counts only when the length is given as 2. That call must not
  // extend the list; the next passes length 1 and succeeds.
  double v2[] = {7.0, 1.0};
  CHECK_EQ(QLXsetobjectiven(m, 2, 1, 1.0, 0, 0, "o2", 1.5, 2, l2, v2), QLX_ERROR_INDEX_OUT_OF_RANGE);
  CHECK_EQ(int_attr(m, "NumObj"), 1);
  CHECK_EQ(QLXsetobjectiven(m, 2, 1, 1.0, 0, 0, "o2", 1.5, 1, l2, v2), 0);
  // Setting objective 2 when only objective 0 existed also creates objective 1 between them.
  CHECK_EQ(int_attr(m, "NumObj"), 3);
  CHECK_EQ(int_attr(m, "IsMultiObj"), 1);
  // ObjNumber and ScenarioNumber are set on the model's own environment, since that is where the
  // model's attribute calls look them up.
  QLXenv *menv = QLXgetenv(m);
  QLXsetintparam(menv, "ObjNumber", 2);
  CHECK_EQ(dbl_elem(m, "ObjN", 2), 7.0);
  double con = 0;
  QLXgetdblattr(m, "ObjNCon", &con);
  CHECK_EQ(con, 1.5);
  char *on = nullptr;
  QLXgetstrattr(m, "ObjNName", &on);
  CHECK_STR(on, "o2");
  // The parameter takes a number beyond the last objective; the error comes only when an attribute
  // is read through it.
  QLXsetintparam(menv, "ObjNumber", 5);
  double x = 3;
  CHECK_EQ(QLXgetdblattrelement(m, "ObjN", 0, &x), QLX_ERROR_INDEX_OUT_OF_RANGE);
  CHECK_STR(QLXgetmerrormsg(m), "Objective 5 does not exist (NumObj is 3)");
  QLXsetintparam(menv, "ObjNumber", 0);
  CHECK_EQ(dbl_elem(m, "ObjN", 1), 3.0);  // objective 0 is the model objective

  // Scenarios: 1e101 means "as in the base model".
  CHECK_EQ(QLXgetdblattrelement(m, "ScenNLB", 0, &x), QLX_ERROR_INDEX_OUT_OF_RANGE);
  CHECK_EQ(QLXsetintattr(m, "NumScenarios", 2), 0);
  CHECK_EQ(dbl_elem(m, "ScenNLB", 0), 1e101);
  QLXsetintparam(menv, "ScenarioNumber", 1);
  CHECK_EQ(QLXsetdblattrelement(m, "ScenNUB", 1, 4.0), 0);
  CHECK_EQ(dbl_elem(m, "ScenNUB", 1), 4.0);
  QLXsetintparam(menv, "ScenarioNumber", 0);
  // The 4.0 went to scenario 1 alone; scenario 0 still holds the marker.
  CHECK_EQ(dbl_elem(m, "ScenNUB", 1), 1e101);

  // Piecewise-linear objective, two-call read.
  double px[] = {0, 1, 1, 2}, py[] = {0, 1, 2, 2};
  // Two points may share an x, which makes a jump: at x = 1 the value goes from 1 to 2. Three
  // points at the same x, as in bx, are refused.
  CHECK_EQ(QLXsetpwlobj(m, 1, 4, px, py), 0);
  double bx[] = {0, 1, 1, 1};
  CHECK_EQ(QLXsetpwlobj(m, 1, 4, bx, py), QLX_ERROR_INVALID_PIECEWISE_OBJ);
  CHECK_EQ(QLXsetpwlobj(m, -1, 4, px, py), QLX_ERROR_INDEX_OUT_OF_RANGE);
  int np = 0;
  // With null arrays the call only reports the number of points, which is how a caller sizes the
  // arrays for the second read. A variable without a piecewise objective reports 0.
  CHECK_EQ(QLXgetpwlobj(m, 1, &np, nullptr, nullptr), 0);
  CHECK_EQ(np, 4);
  double gx[4], gy[4];
  CHECK_EQ(QLXgetpwlobj(m, 1, &np, gx, gy), 0);
  CHECK(gx[2] == 1 && gy[2] == 2);
  QLXgetpwlobj(m, 0, &np, nullptr, nullptr);
  CHECK_EQ(np, 0);
  QLXupdatemodel(m);
  CHECK_EQ(int_attr(m, "NumPWLObjVars"), 1);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

// Counts that size the model's lists are capped: the cap itself is taken,
// one more is refused with 10008 and changes nothing.
static void count_caps() {
  QLXenv *env = make_env();
  QLXmodel *m = make_model(env);
  QLXaddvars(m, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  QLXupdatemodel(m);
  struct { const char *attr; int cap; } caps[] = {
      {"NumObj", QLX_MAX_OBJECTIVES}, {"NumScenarios", QLX_MAX_SCENARIOS}, {"NumStart", QLX_MAX_STARTS}};
  for (auto &c : caps) {
    CHECK_EQ(QLXsetintattr(m, c.attr, c.cap + 1), QLX_ERROR_VALUE_OUT_OF_RANGE);
    // Still fits a 32-bit int, so it tests a huge count and not an overflowed one.
    CHECK_EQ(QLXsetintattr(m, c.attr, 2000000000), QLX_ERROR_VALUE_OUT_OF_RANGE);
    CHECK_EQ(int_attr(m, c.attr), std::string(c.attr) == "NumObj" ? 1 : 0);
    // Leaves each list at its cap; the checks on StartNumber below rely on the starts being full.
    CHECK_EQ(QLXsetintattr(m, c.attr, c.cap), 0);
    CHECK_EQ(int_attr(m, c.attr), c.cap);
  }
  QLXsetintattr(m, "NumScenarios", 2000000000);
  // The text spells out the maximum, so it has to change together with QLX_MAX_SCENARIOS.
  CHECK_STR(QLXgetmerrormsg(m), "Value 2000000000 out of range for attribute 'NumScenarios' (maximum 100000)");

  // A full list of starts takes no appended one; StartNumber stops below the cap.
  QLXenv *menv = QLXgetenv(m);
  // With -1, writing Start appends a new start instead of changing an existing one, so it needs
  // room for one more.
  CHECK_EQ(QLXsetintparam(menv, "StartNumber", -1), 0);
  CHECK_EQ(QLXsetdblattrelement(m, "Start", 0, 1.0), QLX_ERROR_VALUE_OUT_OF_RANGE);
  CHECK_EQ(int_attr(m, "NumStart"), QLX_MAX_STARTS);
  // Starts are numbered from 0, so the highest usable number is the cap minus one. Writing to that
  // existing start adds none and succeeds.
  CHECK_EQ(QLXsetintparam(menv, "StartNumber", QLX_MAX_STARTS), QLX_ERROR_VALUE_OUT_OF_RANGE);
  CHECK_EQ(QLXsetintparam(menv, "StartNumber", QLX_MAX_STARTS - 1), 0);
  CHECK_EQ(QLXsetdblattrelement(m, "Start", 0, 1.0), 0);

  // Objective indices and multi-objective environments share the objectives' cap.
  CHECK_EQ(QLXsetintattr(m, "NumObj", 1), 0);
  CHECK_EQ(QLXsetobjectiven(m, QLX_MAX_OBJECTIVES, 0, 1.0, 0, 0, nullptr, 0.0, 0, nullptr, nullptr),
           QLX_ERROR_VALUE_OUT_OF_RANGE);
  CHECK_EQ(int_attr(m, "NumObj"), 1);
  // The highest index allowed: it makes the list grow from one objective to exactly the cap.
  CHECK_EQ(QLXsetobjectiven(m, QLX_MAX_OBJECTIVES - 1, 0, 1.0, 0, 0, nullptr, 0.0, 0, nullptr, nullptr), 0);
  CHECK_EQ(int_attr(m, "NumObj"), QLX_MAX_OBJECTIVES);
  // This call returns a pointer, so a refusal shows as null and not as an error code.
  CHECK(QLXgetmultiobjenv(m, QLX_MAX_OBJECTIVES) == nullptr);
  CHECK(QLXgetmultiobjenv(m, 2000000000) == nullptr);
  CHECK(QLXgetmultiobjenv(m, QLX_MAX_OBJECTIVES - 1) != nullptr);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

// Each test makes and frees its own environment and model, so none depends on another having run.
int main() {
  catalogue();
  levels_types_and_results();
  lists();
  value_domains();
  objectives_and_scenarios();
  count_caps();
  return check_report("test_attrs");
}
