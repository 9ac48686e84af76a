// Model files (MPS, LP, compressed), attribute files, the JSON solution and
// the failure paths of the file calls.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "check.h"
#include "fixture.h"
#include "interfaces/highs_c_api.h"

namespace {

std::string tmpdir;

std::string path(const std::string &name) { return tmpdir + "/" + name; }

std::string slurp(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void spit(const std::string &file, const std::string &text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

QLXmodel *read(QLXenv *env, const std::string &file) {
  QLXmodel *m = nullptr;
  int rc = QLXreadmodel(env, file.c_str(), &m);
  if (rc) std::fprintf(stderr, "read %s: %d %s\n", file.c_str(), rc, QLXgeterrormsg(env));
  return m;
}

std::vector<double> dbl_list(QLXmodel *m, const char *attr, int n) {
  std::vector<int> ind(n);
  for (int k = 0; k < n; ++k) ind[k] = k;
  std::vector<double> v(n, -7.0);
  if (n) QLXgetdblattrlist(m, attr, n, ind.data(), v.data());
  return v;
}

std::vector<char> char_list(QLXmodel *m, const char *attr, int n) {
  std::vector<int> ind(n);
  for (int k = 0; k < n; ++k) ind[k] = k;
  std::vector<char> v(n, '?');
  if (n) QLXgetcharattrlist(m, attr, n, ind.data(), v.data());
  return v;
}

std::string str_elem(QLXmodel *m, const char *attr, int k) {
  char *s = nullptr;
  QLXgetstrattrelement(m, attr, k, &s);
  return s ? s : "(null)";
}

// Everything the files carry for variables and linear rows, compared exactly.
bool same_model(QLXmodel *a, QLXmodel *b) {
  int nv = int_attr(a, "NumVars"), nc = int_attr(a, "NumConstrs");
  if (nv != int_attr(b, "NumVars") || nc != int_attr(b, "NumConstrs") ||
      int_attr(a, "NumNZs") != int_attr(b, "NumNZs") ||
      int_attr(a, "NumQNZs") != int_attr(b, "NumQNZs") ||
      int_attr(a, "NumSOS") != int_attr(b, "NumSOS") ||
      int_attr(a, "NumQConstrs") != int_attr(b, "NumQConstrs") ||
      int_attr(a, "ModelSense") != int_attr(b, "ModelSense"))
    return false;
  for (const char *attr : {"LB", "UB", "Obj"})
    if (dbl_list(a, attr, nv) != dbl_list(b, attr, nv)) return false;
  if (dbl_list(a, "RHS", nc) != dbl_list(b, "RHS", nc)) return false;
  if (char_list(a, "VType", nv) != char_list(b, "VType", nv)) return false;
  if (char_list(a, "Sense", nc) != char_list(b, "Sense", nc)) return false;
  for (int j = 0; j < nv; ++j)
    if (str_elem(a, "VarName", j) != str_elem(b, "VarName", j)) return false;
  for (int i = 0; i < nc; ++i) {
    if (str_elem(a, "ConstrName", i) != str_elem(b, "ConstrName", i)) return false;
    for (int j = 0; j < nv; ++j) {
      double x = 0, y = 0;
      QLXgetcoeff(a, i, j, &x);
      QLXgetcoeff(b, i, j, &y);
      if (x != y) return false;
    }
  }
  double ca = 0, cb = 0;
  QLXgetdblattr(a, "ObjCon", &ca);
  QLXgetdblattr(b, "ObjCon", &cb);
  return ca == cb;
}

double solve(QLXmodel *m) {
  if (QLXoptimize(m) != 0) return NAN;
  double v = NAN;
  if (QLXgetdblattr(m, "ObjVal", &v) != 0) return NAN;
  return v;
}

// The shared data files: counts, and MPS -> LP -> MPS written byte for byte
// the same, with the same model and the same optimum throughout.
void data_files(QLXenv *env) {
  struct Case { const char *file; int vars, constrs, ints; } cases[] = {
      {"adlittle.mps", 97, 56, 0}, {"afiro.mps", 32, 27, 0}, {"avgas.mps", 8, 10, 0},
      {"blending.mps", 2, 2, 0},   {"egout.mps", 141, 98, 55}, {"flugpl.mps", 18, 18, 11},
      {"lseu.mps", 89, 28, 89}};
  for (auto &c : cases) {
    std::string src = model_file(c.file);
    QLXmodel *m0 = read(env, src);
    CHECK(m0 != nullptr);
    if (!m0) continue;
    CHECK_EQ(int_attr(m0, "NumVars"), c.vars);
    CHECK_EQ(int_attr(m0, "NumConstrs"), c.constrs);
    CHECK_EQ(int_attr(m0, "NumIntVars"), c.ints);
    std::string a = path(std::string("a_") + c.file), b = path(std::string("b_") + c.file + ".lp"),
                a2 = path(std::string("c_") + c.file), b2 = path(std::string("d_") + c.file + ".lp");
    CHECK_EQ(QLXwrite(m0, a.c_str()), 0);
    QLXmodel *m1 = read(env, a);
    CHECK_EQ(QLXwrite(m1, b.c_str()), 0);
    QLXmodel *m2 = read(env, b);
    CHECK_EQ(QLXwrite(m2, a2.c_str()), 0);
    CHECK_EQ(QLXwrite(m2, b2.c_str()), 0);
    CHECK(slurp(a) == slurp(a2));
    CHECK(slurp(b) == slurp(b2));
    CHECK(same_model(m0, m1));
    CHECK(same_model(m0, m2));
    // The same optimum as the reference solver reading the original file,
    // before and after the round trip.
    void *h = Highs_create();
    Highs_setBoolOptionValue(h, "output_flag", 0);
    double ref = NAN;
    if (Highs_readModel(h, src.c_str()) == kHighsStatusOk && Highs_run(h) == kHighsStatusOk)
      ref = Highs_getObjectiveValue(h);
    Highs_destroy(h);
    double z0 = solve(m0), z2 = solve(m2);
    if (!std::isnan(z0)) {
      CHECK_NEAR(z0, ref, 1e-6);
      CHECK_NEAR(z2, z0, 1e-9);
    }
    QLXfreemodel(m0), QLXfreemodel(m1), QLXfreemodel(m2);
  }
}

// MPS details: sections in both free forms, bound rules, ranges of every
// sense, the objective constant and free rows.
void mps_rules(QLXenv *env) {
  const char *text =
      "* a comment\n"
      "NAME          rules extra words\n"
      "OBJSENSE MAXIMIZE\n"
      "ROWS\n"
      " N  obj\n"
      " N  free\n"
      " E  e1\n"
      " E  e2\n"
      " L  l1\n"
      " G  g1\n"
      " E  e3\n"
      "COLUMNS\n"
      "    x  obj  1  e1  1\n"
      "    x  free  9\n"
      "    x  e2  1  l1  1\n"
      "    MARKER  'MARKER'  'INTORG'\n"
      "    i  g1  1  e3  1\n"
      "    MARKER  'MARKER'  'INTEND'\n"
      "    y  obj  2  e1  0\n"
      "    MARKER  'MARKER'  'INTORG'\n"
      "    k  g1  1\n"
      "    MARKER  'MARKER'  'INTEND'\n"
      "RHS\n"
      "    rhs  obj  -4  e1  1\n"
      "    e2  2  l1  3\n"
      "    g1  4  e3  5\n"
      "RANGES\n"
      "    rng  e1  2  e2  -2\n"
      "    l1  -1\n"
      "    g1  -1\n"
      "BOUNDS\n"
      " UP bnd  x  -3\n"
      " LO bnd  y  1\n"
      " UP bnd  y  -1\n"
      " UP i  7\n"
      "QMATRIX\n"
      "    x  y  1\n"
      "    y  x  1\n"
      "    y  y  4\n"
      "ENDATA\n";
  std::string f = path("rules.mps");
  spit(f, text);
  QLXmodel *m = read(env, f);
  CHECK(m != nullptr);
  if (!m) return;
  char *name = nullptr;
  QLXgetstrattr(m, "ModelName", &name);
  CHECK_STR(name, "rules");
  CHECK_EQ(int_attr(m, "ModelSense"), -1);
  CHECK_EQ(int_attr(m, "NumVars"), 8);     // four range variables after the columns
  CHECK_EQ(int_attr(m, "NumConstrs"), 5);  // the second N row is dropped
  double con = 0;
  QLXgetdblattr(m, "ObjCon", &con);
  CHECK_EQ(con, 4.0);
  std::vector<double> lb = dbl_list(m, "LB", 4), ub = dbl_list(m, "UB", 4);
  CHECK_EQ(lb[0], 0.0);  // a negative upper bound leaves the lower bound
  CHECK_EQ(ub[0], -3.0);
  CHECK_EQ(dbl_elem(m, "UB", 3), 1.0);  // an integer column that no bound names is binary
  CHECK_EQ(lb[2], 1.0);  // not when the lower bound was given
  CHECK_EQ(ub[2], -1.0);
  CHECK_EQ(ub[1], 7.0);
  CHECK_EQ(char_list(m, "VType", 3)[1], 'I');
  // Ranges: E with R > 0 is [rhs, rhs+R], with R < 0 [rhs+R, rhs]; L is
  // [rhs-|R|, rhs]; G is [rhs, rhs+|R|]. Each becomes what QLXaddrangeconstr
  // makes: the row terms - Rg<row> = 0 and its range variable, appended in
  // row order.
  std::string lp = path("rules.lp");
  CHECK_EQ(QLXwrite(m, lp.c_str()), 0);
  std::string t = slurp(lp);
  for (const char *want : {"e1: x - Rge1 = 0", "e2: x - Rge2 = 0", "l1: x - Rgl1 = 0", "g1: i + k - Rgg1 = 0",
                           " 1 <= Rge1 <= 3\n", " Rge2 <= 2\n", " 2 <= Rgl1 <= 3\n", " 4 <= Rgg1 <= 5\n",
                           "e3: i = 5", "[ 2 x * y + 4 y ^ 2 ] / 2", " + 4\n",
                           "obj: x + 0 i + 2 y + 0 k", " x <= -3\n"}) {
    if (t.find(want) == std::string::npos) std::fprintf(stderr, "rules.lp lacks \"%s\":\n%s", want, t.c_str());
    CHECK(t.find(want) != std::string::npos);
  }
  // Both bound rules survive our own MPS: x keeps lb 0, an integer column
  // with no upper bound stays so.
  CHECK_EQ(QLXsetdblattrelement(m, "UB", 3, 1e100), 0);
  QLXupdatemodel(m);
  std::string again = path("rules2.mps");
  CHECK_EQ(QLXwrite(m, again.c_str()), 0);
  QLXmodel *r = read(env, again);
  CHECK(r && same_model(m, r));
  QLXfreemodel(m), QLXfreemodel(r);
}

// An LP file with every construct the format has here.
const char *kFullLp =
    "\\ Model full\n"
    "Maximize\n"
    " obj: 3 x + 2 y - z + [ 2 x ^ 2 + 4 x * y ] / 2 + 7.5\n"
    "Subject To\n"
    " c1: x + y + z <= 10\n"
    " c2: x - y >= -2\n"
    " c3: -3 <= x + 2 y <= 8\n"
    " c4: 2 x + 3 + y = 9\n"
    " q1: x + [ x ^ 2 + y ^ 2 ] <= 4\n"
    " i1: b = 1 -> x + y <= 3\n"
    "Bounds\n"
    " x <= 4\n"
    " -inf <= y <= -1\n"
    " z free\n"
    " n <= -2\n"
    " w = 3\n"
    " 2 <= s <= 5\n"
    "Binaries\n b\n"
    "Generals\n g\n"
    "Semi-continuous\n s\n"
    "SOS\n s1: S1 :: x:1 y:2\n s2: S2 :: g:1 z:2 w:3\n"
    "General Constraints\n"
    " m1: g = MAX ( x , y , 2 )\n"
    " m2: g = MIN ( x , z )\n"
    " a1: z = ABS ( y )\n"
    " l1: b = AND ( b )\n"
    " o1: b = OR ( b )\n"
    " n1: g = NORM ( x , y ; 2 )\n"
    " p1: y = PWL ( x ; 0 0 1 2 3 3 )\n"
    " p2: z = POLY ( x ; 1 0 -2 )\n"
    " f1: z = EXP ( y ) FuncPieces=3 FuncPieceError=0.01\n"
    " f2: w = POW ( x ; 2.5 )\n"
    "End\n";

void lp_features(QLXenv *env) {
  std::string f = path("full.lp");
  spit(f, kFullLp);
  QLXmodel *m = read(env, f);
  CHECK(m != nullptr);
  if (!m) return;
  // Variables in order of first appearance: x y z b n w s g, then the
  // range variable of c3.
  CHECK_EQ(int_attr(m, "NumVars"), 9);
  CHECK_EQ(int_attr(m, "NumConstrs"), 4);
  CHECK_EQ(int_attr(m, "NumQConstrs"), 1);
  CHECK_EQ(int_attr(m, "NumSOS"), 2);
  CHECK_EQ(int_attr(m, "NumGenConstrs"), 11);
  CHECK_EQ(int_attr(m, "ModelSense"), -1);
  CHECK_EQ(int_attr(m, "NumQNZs"), 2);
  char *name = nullptr;
  QLXgetstrattr(m, "ModelName", &name);
  CHECK_STR(name, "full");
  double con = 0;
  QLXgetdblattr(m, "ObjCon", &con);
  CHECK_EQ(con, 7.5);
  std::vector<double> lb = dbl_list(m, "LB", 8), ub = dbl_list(m, "UB", 8);
  CHECK_EQ(ub[0], 4.0);
  CHECK_EQ(lb[1], -1e100); CHECK_EQ(ub[1], -1.0);
  CHECK_EQ(lb[2], -1e100); CHECK_EQ(ub[2], 1e100);
  CHECK_EQ(lb[4], 0.0); CHECK_EQ(ub[4], -2.0);  // a negative upper bound alone keeps lb 0
  CHECK_EQ(lb[5], 3.0); CHECK_EQ(ub[5], 3.0);
  CHECK_EQ(lb[6], 2.0); CHECK_EQ(ub[6], 5.0);
  std::vector<char> vt = char_list(m, "VType", 8);
  CHECK(std::string(vt.begin(), vt.end()) == "CCCBCCSI");
  std::vector<char> se = char_list(m, "Sense", 4);
  std::vector<double> rhs = dbl_list(m, "RHS", 4);
  CHECK_EQ(se[2], '='); CHECK_EQ(rhs[2], 0.0);
  CHECK_EQ(dbl_elem(m, "LB", 8), -3.0); CHECK_EQ(dbl_elem(m, "UB", 8), 8.0);
  CHECK_EQ(rhs[3], 6.0);  // constant moved to the right
  int qnz = 0, qr[4], qc[4];
  double qv[4];
  QLXgetq(m, &qnz, qr, qc, qv);
  CHECK_EQ(qnz, 2);
  CHECK(qnz == 2 && qr[0] == 0 && qc[0] == 0 && qv[0] == 1.0 && qr[1] == 0 && qc[1] == 1 && qv[1] == 2.0);
  // LP -> LP is a fixed point; LP -> MPS refuses the general constraints.
  std::string f2 = path("full2.lp"), f3 = path("full3.lp");
  CHECK_EQ(QLXwrite(m, f2.c_str()), 0);
  QLXmodel *m2 = read(env, f2);
  CHECK(m2 && same_model(m, m2));
  if (m2) CHECK_EQ(int_attr(m2, "NumGenConstrs"), 11);
  std::string text = slurp(f2);
  for (const char *want : {" m1: g = MAX ( x , y , 2 )", " a1: z = ABS ( y )", " n1: g = NORM ( x , y ; 2 )",
                           " p1: y = PWL ( x ; 0 0 1 2 3 3 )", " p2: z = POLY ( x ; 1 0 -2 )",
                           " f1: z = EXP ( y ) FuncPieces=3 FuncPieceError=0.01\n", " f2: w = POW ( x ; 2.5 )",
                           " i1: b = 1 -> x + y <= 3", " s1: S2 :: g:1 z:2 w:3"})
    CHECK(text.find(want) != std::string::npos);
  if (m2) CHECK_EQ(QLXwrite(m2, f3.c_str()), 0);
  CHECK(slurp(f2) == slurp(f3));
  // Every general-constraint kind goes to MPS and back, in model order.
  std::string gm = path("gens.mps");
  CHECK_EQ(QLXwrite(m, gm.c_str()), 0);
  QLXmodel *g2 = read(env, gm);
  CHECK(g2 && same_model(m, g2));
  if (g2) CHECK_EQ(int_attr(g2, "NumGenConstrs"), 11);
  std::string gl = path("gens.lp");
  if (g2) CHECK_EQ(QLXwrite(g2, gl.c_str()), 0);
  CHECK(slurp(gl) == slurp(f2));
  QLXfreemodel(g2);
  QLXfreemodel(m), QLXfreemodel(m2);

  // Without the non-indicator general constraints the model goes to MPS and
  // back unchanged, quadratic rows, ranges, SOS and indicator included.
  std::string lp = kFullLp;
  lp = lp.substr(0, lp.find("General Constraints")) + "End\n";
  spit(f, lp);
  m = read(env, f);
  std::string p1 = path("full_a.mps"), p2 = path("full_b.lp"), p3 = path("full_c.mps");
  CHECK_EQ(QLXwrite(m, p1.c_str()), 0);
  QLXmodel *r1 = read(env, p1);
  CHECK(r1 && same_model(m, r1));
  if (r1) CHECK_EQ(int_attr(r1, "NumGenConstrs"), 1);
  if (r1) CHECK_EQ(QLXwrite(r1, p2.c_str()), 0);
  QLXmodel *r2 = read(env, p2);
  if (r2) CHECK_EQ(QLXwrite(r2, p3.c_str()), 0);
  CHECK(slurp(p1) == slurp(p3));
  QLXfreemodel(m), QLXfreemodel(r1), QLXfreemodel(r2);
}

// SOS weights keep their sign through every reader and writer: MPS (both
// member forms) -> LP -> MPS.
void sos_weights(QLXenv *env) {
  std::string f = path("sos.mps");
  spit(f,
       "NAME sos\nROWS\n N obj\n L c\nCOLUMNS\n    x  obj  1  c  1\n    y  c  1\n    z  c  1\n"
       "RHS\n    rhs  c  4\nSOS\n S1 SOS  s1\n    x  -5\n    y:-2.5\n    z  1e+100\n"
       " S2 SOS  s2\n    SOS  y  +3\n    z  -1e-3\nENDATA\n");
  auto weights = [](QLXmodel *m) {
    int n = 0, types[2], beg[2], ind[5];
    double w[5] = {0};
    if (QLXgetsos(m, &n, types, beg, ind, w, 0, 2) != 0 || n != 5) return std::vector<double>();
    return std::vector<double>(w, w + 5);
  };
  const std::vector<double> want = {-5, -2.5, 1e100, 3, -1e-3};
  QLXmodel *m = read(env, f);
  CHECK(m && weights(m) == want);
  std::string lp = path("sos.lp"), mps = path("sos2.mps");
  if (m) CHECK_EQ(QLXwrite(m, lp.c_str()), 0);
  CHECK(slurp(lp).find(" s0: S1 :: x:-5 y:-2.5 z:1e+100\n") != std::string::npos);
  QLXmodel *r = read(env, lp);
  CHECK(r && weights(r) == want && same_model(m, r));
  if (r) CHECK_EQ(QLXwrite(r, mps.c_str()), 0);
  QLXmodel *r2 = read(env, mps);
  CHECK(r2 && weights(r2) == want);
  QLXfreemodel(m), QLXfreemodel(r), QLXfreemodel(r2);
}

// Further objectives and piecewise-linear objective terms go through LP
// (and are refused by MPS).
void objectives(QLXenv *env) {
  QLXmodel *m = make_model(env);
  char *names[3] = {const_cast<char *>("x"), const_cast<char *>("y"), const_cast<char *>("z")};
  double obj[3] = {1, 0, -2};
  QLXaddvars(m, 3, 0, nullptr, nullptr, nullptr, obj, nullptr, nullptr, nullptr, names);
  QLXupdatemodel(m);
  int ind[2] = {1, 2};
  double val[2] = {4, 0.5};
  CHECK_EQ(QLXsetobjectiven(m, 0, 3, 1.0, 0.0, 0.1, "cost", 0.0, 2, ind, val), 0);
  CHECK_EQ(QLXsetobjectiven(m, 2, 1, -2.0, 1e-6, 0.0, "", 7.0, 1, ind, val), 0);
  double px[3] = {0, 1, 1}, py[3] = {0, 2, 5};
  CHECK_EQ(QLXsetpwlobj(m, 2, 3, px, py), 0);
  QLXupdatemodel(m);
  std::string f = path("multi.lp"), f2 = path("multi2.lp");
  CHECK_EQ(QLXwrite(m, f.c_str()), 0);
  CHECK_EQ(QLXwrite(m, path("multi.mps").c_str()), QLX_ERROR_NOT_SUPPORTED);
  QLXmodel *r = read(env, f);
  CHECK(r != nullptr);
  if (!r) return;
  CHECK_EQ(int_attr(r, "NumObj"), 3);
  CHECK_EQ(int_attr(r, "NumPWLObjVars"), 1);
  CHECK_EQ(QLXwrite(r, f2.c_str()), 0);
  CHECK(slurp(f) == slurp(f2));
  QLXenv *re = QLXgetenv(r);
  struct O { int n; double con; int prio; const char *name; std::vector<double> c; } want[] = {
      {0, 0.0, 3, "cost", {0, 4, 0.5}}, {1, 0.0, 0, "", {0, 0, 0}}, {2, 7.0, 1, "", {0, 4, 0}}};
  for (auto &w : want) {
    CHECK_EQ(QLXsetintparam(re, "ObjNumber", w.n), 0);
    double con = -1;
    QLXgetdblattr(r, "ObjNCon", &con);
    CHECK_EQ(con, w.con);
    CHECK_EQ(int_attr(r, "ObjNPriority"), w.prio);
    char *nm = nullptr;
    QLXgetstrattr(r, "ObjNName", &nm);
    CHECK_STR(nm, w.name);
    CHECK(dbl_list(r, "ObjN", 3) == w.c);
  }
  int np = 0;
  double gx[3], gy[3];
  CHECK_EQ(QLXgetpwlobj(r, 2, &np, gx, gy), 0);
  CHECK(np == 3 && gx[2] == 1 && gy[2] == 5);
  QLXfreemodel(m), QLXfreemodel(r);
}

// The IIS file: only the members, the variables they use, no objective.
void iis_file(QLXenv *env) {
  QLXmodel *m = make_model(env);
  char *names[3] = {const_cast<char *>("x"), const_cast<char *>("y"), const_cast<char *>("z")};
  double ub[3] = {1, 1, 10}, obj[3] = {1, 1, 1};
  QLXaddvars(m, 3, 0, nullptr, nullptr, nullptr, obj, nullptr, ub, nullptr, names);
  int ind[2] = {0, 1}, zi[1] = {2};
  double val[2] = {1, 1}, one[1] = {1};
  QLXaddconstr(m, 2, ind, val, '>', 5, "need");
  QLXaddconstr(m, 1, zi, one, '<', 3, "other");
  QLXupdatemodel(m);
  std::string f = path("m.ilp");
  CHECK_EQ(QLXwrite(m, f.c_str()), QLX_ERROR_DATA_NOT_AVAILABLE);
  if (QLXcomputeIIS(m) == 0) {
    CHECK_EQ(QLXwrite(m, f.c_str()), 0);
    QLXmodel *r = read(env, f);
    CHECK(r != nullptr);
    if (r) {
      CHECK_EQ(int_attr(r, "NumConstrs"), 1);
      CHECK_EQ(int_attr(r, "NumVars"), 2);
      CHECK(str_elem(r, "ConstrName", 0) == "need");
      CHECK(dbl_list(r, "Obj", 2) == std::vector<double>({0, 0}));
      CHECK(dbl_list(r, "UB", 2) == std::vector<double>({1, 1}));
    }
    QLXfreemodel(r);
  }
  QLXfreemodel(m);
}

// Names that LP cannot carry are replaced; positions survive even when the
// first appearance order differs from the model's.
void names_and_order(QLXenv *env) {
  QLXmodel *m = make_model(env);
  char *names[4] = {const_cast<char *>("x-1"), const_cast<char *>("1abc"),
                    const_cast<char *>("C1"), const_cast<char *>("ok")};
  double lb[4] = {-1e100, 0, 0, 0};
  QLXaddvars(m, 4, 0, nullptr, nullptr, nullptr, nullptr, lb, nullptr, nullptr, names);
  int ind[2] = {3, 0};
  double val[2] = {1, 2};
  QLXaddconstr(m, 2, ind, val, '<', 5, "r");
  QLXupdatemodel(m);
  std::string f = path("names.lp");
  CHECK_EQ(QLXwrite(m, f.c_str()), 0);
  QLXmodel *r = read(env, f);
  CHECK(r != nullptr);
  if (r) {
    CHECK_EQ(int_attr(r, "NumVars"), 4);
    CHECK(str_elem(r, "VarName", 3) == "ok");
    CHECK(str_elem(r, "VarName", 2) == "C1");
    // "x-1" cannot be written; its stand-in "C0" reads back as no name,
    // and so as the default name "C0".
    CHECK(str_elem(r, "VarName", 0) == "C0");
    CHECK(str_elem(r, "VarName", 1) == "1abc");
    double c = 0;
    QLXgetcoeff(r, 0, 0, &c);
    CHECK_EQ(c, 2.0);
    CHECK_EQ(dbl_elem(r, "LB", 0), -1e100);
  }
  QLXfreemodel(m), QLXfreemodel(r);
}

// Elements without a name read as C<j>, R<i>, QC<k>, GC<k>, yield to own
// names of their namespace with "_", are found by those names and carry
// exactly those names in the model files.
void default_names(QLXenv *env) {
  QLXmodel *m = make_model(env);
  // Variable 1 is named after variable 0's default name; the quadratic
  // constraint is named after row 0's, the general constraint after QC 0's.
  char *vn[3] = {nullptr, const_cast<char *>("C0"), nullptr};
  QLXaddvars(m, 3, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, vn);
  int ind[2] = {0, 1};
  double val[2] = {1, 1};
  QLXaddconstr(m, 2, ind, val, '<', 4, nullptr);
  QLXaddconstr(m, 2, ind, val, '>', 1, "R1");
  int qr[1] = {2};
  double qv[1] = {1};
  QLXaddqconstr(m, 0, nullptr, nullptr, 1, qr, qr, qv, '<', 9, "R0");
  QLXaddqconstr(m, 0, nullptr, nullptr, 1, qr, qr, qv, '<', 8, nullptr);
  QLXaddgenconstrAbs(m, "QC1", 2, 0);
  QLXupdatemodel(m);
  CHECK(str_elem(m, "VarName", 0) == "C0_" && str_elem(m, "VarName", 1) == "C0");
  CHECK(str_elem(m, "VarName", 2) == "C2");
  CHECK(str_elem(m, "ConstrName", 0) == "R0_" && str_elem(m, "ConstrName", 1) == "R1");
  CHECK(str_elem(m, "QCName", 1) == "QC1_" && str_elem(m, "GenConstrName", 0) == "QC1");
  // A list read hands out every name at once, each valid until the next read.
  int all[3] = {0, 1, 2};
  char *got[3] = {nullptr, nullptr, nullptr};
  CHECK_EQ(QLXgetstrattrlist(m, "VarName", 3, all, got), 0);
  CHECK_STR(got[0], "C0_");
  CHECK_STR(got[1], "C0");
  CHECK_STR(got[2], "C2");
  // Lookups: an own name first, then a default name; a near miss finds nothing.
  const std::pair<const char *, int> vlook[] = {{"C0", 1}, {"C0_", 0}, {"C2", 2}, {"C1", -1},
                                                {"C02", -1}, {"C2__", -1}, {"C", -1}, {"C3", -1}};
  for (auto &[name, want] : vlook) {
    int at = -7;
    QLXgetvarbyname(m, name, &at);
    CHECK_EQ(at, want);
  }
  int at = -7;
  QLXgetconstrbyname(m, "R0_", &at);
  CHECK_EQ(at, 0);
  QLXgetconstrbyname(m, "R0", &at);  // the quadratic constraint's name: no row has it
  CHECK_EQ(at, -1);
  // The files carry the same names, and read back they read the same.
  for (const char *file : {"defaults.lp", "defaults.mps"}) {
    CHECK_EQ(QLXwrite(m, path(file).c_str()), 0);
    std::string text = slurp(path(file));
    for (const char *name : {"C0_", "R0_", "QC1_"})
      CHECK(text.find(name) != std::string::npos);
    QLXmodel *r = read(env, path(file));
    CHECK(r != nullptr);
    if (!r) continue;
    for (const char *attr : {"VarName", "ConstrName"})
      for (int k = 0; k < 2; ++k) CHECK(str_elem(r, attr, k) == str_elem(m, attr, k));
    CHECK(str_elem(r, "QCName", 1) == "QC1_" && str_elem(r, "GenConstrName", 0) == "QC1");
    QLXfreemodel(r);
  }
  // Renaming the element that held a default name frees it again.
  QLXsetstrattrelement(m, "VarName", 1, "y");
  CHECK(str_elem(m, "VarName", 0) == "C0");
  QLXgetvarbyname(m, "C0", &at);
  CHECK_EQ(at, 0);
  QLXfreemodel(m);
}

// Names with "[...]" groups are written as they are for every kind of
// element, and the LP text is a fixed point.
void bracket_names(QLXenv *env) {
  QLXmodel *m = make_model(env, "br");
  char *names[4] = {const_cast<char *>("x[0]"), const_cast<char *>("x[1,a-b]"), const_cast<char *>("b[(1,2)]"),
                    const_cast<char *>("y[z]w")};
  char vt[4] = {'C', 'C', 'B', 'C'};
  double ub[4] = {4, 4, 1, 4};
  QLXaddvars(m, 4, 0, nullptr, nullptr, nullptr, nullptr, nullptr, ub, vt, names);
  int ind[2] = {0, 1}, qi[1] = {1};
  double val[2] = {1, 2}, one[1] = {1};
  CHECK_EQ(QLXaddconstr(m, 2, ind, val, '<', 5, "c[1,2]"), 0);
  CHECK_EQ(QLXaddrangeconstr(m, 2, ind, val, 1, 3, "r[lo:hi]"), 0);
  CHECK_EQ(QLXaddqconstr(m, 1, ind, one, 1, qi, qi, one, '<', 9, "q[0]"), 0);
  CHECK_EQ(QLXaddgenconstrIndicator(m, "i[1]", 2, 1, 2, ind, val, '<', 2), 0);
  CHECK_EQ(QLXaddgenconstrMax(m, "m[x]", 3, 2, ind, 0.5), 0);
  CHECK_EQ(QLXsetobjectiven(m, 0, 2, 1.0, 0.0, 0.0, "cost[eur]", 0.0, 2, ind, val), 0);
  CHECK_EQ(QLXsetobjectiven(m, 1, 1, 1.0, 0.0, 0.0, "time[h]", 0.0, 1, qi, one), 0);
  CHECK_EQ(QLXupdatemodel(m), 0);
  std::string f = path("br.lp"), f2 = path("br2.lp");
  CHECK_EQ(QLXwrite(m, f.c_str()), 0);
  QLXmodel *r = read(env, f);
  CHECK(r && same_model(m, r));
  if (r) {
    CHECK(str_elem(r, "QCName", 0) == "q[0]");
    CHECK(str_elem(r, "GenConstrName", 0) == "i[1]");
    CHECK(str_elem(r, "GenConstrName", 1) == "m[x]");
    char *nm = nullptr;
    QLXsetintparam(QLXgetenv(r), "ObjNumber", 1);
    QLXgetstrattr(r, "ObjNName", &nm);
    CHECK_STR(nm, "time[h]");
    CHECK_EQ(QLXwrite(r, f2.c_str()), 0);
    CHECK(slurp(f) == slurp(f2));
  }
  QLXfreemodel(r);
  // Hand-written: a group ends at a blank, so "[" before a blank still opens
  // a quadratic term, and "x]" ends a name.
  spit(f, "Minimize\n obj: a[1] + [ a[1] ^ 2 + a[1]*c[2]]/2\nSubject To\n k[0]: a[1] + c[2] >= 1\nEnd\n");
  r = read(env, f);
  CHECK(r && int_attr(r, "NumVars") == 2 && int_attr(r, "NumQNZs") == 2);
  if (r) CHECK(str_elem(r, "VarName", 1) == "c[2]" && str_elem(r, "ConstrName", 0) == "k[0]");
  QLXfreemodel(m), QLXfreemodel(r);
}

// Compressed files through the system's zlib and libbzip2.
void compressed(QLXenv *env) {
  QLXmodel *m = read(env, model_file("lseu.mps"));
  for (const char *name : {"z.mps.gz", "z.lp.bz2", "z.LP.GZ"}) {
    std::string f = path(name);
    int rc = QLXwrite(m, f.c_str());
    if (rc == QLX_ERROR_NOT_SUPPORTED) continue;  // no compression library here
    CHECK_EQ(rc, 0);
    std::string head = slurp(f).substr(0, 3);
    CHECK(head == (std::strstr(name, "bz2") ? std::string("BZh") : std::string("\x1f\x8b\x08")));
    QLXmodel *r = read(env, f);
    CHECK(r && same_model(m, r));
    QLXfreemodel(r);
  }
  // Not really compressed: a clear read error.
  spit(path("bad.mps.bz2"), "NAME x\nENDATA\n");
  QLXmodel *r = nullptr;
  CHECK_EQ(QLXreadmodel(env, path("bad.mps.bz2").c_str(), &r), QLX_ERROR_FILE_READ);
  CHECK(r == nullptr);
  // Cut off at the end (all data there, the stream's end missing) or with
  // a byte changed: refused. Written twice back to back: bzip2 reads both
  // streams, gzip both members.
  for (const char *name : {"z.mps.gz", "z.lp.bz2"}) {
    std::string whole = slurp(path(name));
    if (whole.empty()) continue;
    std::string cut = path(std::string("cut_") + name), twice = path(std::string("twice_") + name);
    std::string flipped = whole;
    flipped[flipped.size() / 2] ^= 0x55;
    for (const std::string &bad : {whole.substr(0, whole.size() - 4), flipped}) {
      spit(cut, bad);
      r = reinterpret_cast<QLXmodel *>(&whole);
      CHECK_EQ(QLXreadmodel(env, cut.c_str(), &r), QLX_ERROR_FILE_READ);
      CHECK(r == nullptr && std::strstr(QLXgeterrormsg(env), "cut off or corrupt"));
    }
    spit(twice, whole + whole);
    r = read(env, twice);
    CHECK(r && same_model(m, r));
    QLXfreemodel(r);
  }
  // Every failed write is reported, compressed or not (a full disk).
  if (std::filesystem::exists("/dev/full"))
    for (const char *name : {"full.mps", "full.mps.gz", "full.lp.bz2"}) {
      std::filesystem::create_symlink("/dev/full", path(name));
      CHECK_EQ(QLXwrite(m, path(name).c_str()), QLX_ERROR_FILE_WRITE);
    }
  // Only regular files are read.
  std::filesystem::create_directory(path("dir.lp"));
  CHECK_EQ(QLXreadmodel(env, path("dir.lp").c_str(), &r), QLX_ERROR_FILE_READ);
  CHECK(std::strstr(QLXgeterrormsg(env), "dir.lp' for reading: it is a directory"));
  QLXfreemodel(m);
}

// Malformed input: a code, a text naming the file and line, no model.
void malformed(QLXenv *env) {
  struct Case { const char *file, *text; int code; const char *needle; } cases[] = {
      {"m1.mps", "NAME x\nROWS\n N obj\n L c1\nCOLUMNS\n x c2 1\nENDATA\n", QLX_ERROR_FILE_READ, "line 6"},
      {"m2.mps", "NAME x\nROWS\n N obj\nCOLUMNS\n x obj abc\nENDATA\n", QLX_ERROR_FILE_READ, "invalid number"},
      {"m3.mps", "NAME x\nROWS\n N obj\nWHATEVER\nENDATA\n", QLX_ERROR_FILE_READ, "unknown section"},
      {"m4.mps", "NAME x\nROWS\n N obj\nCOLUMNS\n x obj 1\n", QLX_ERROR_FILE_READ, "ENDATA"},
      {"m5.mps", "NAME x\nROWS\n N obj\nCOLUMNS\n x obj 1\nBOUNDS\n UP B y 3\nENDATA\n", QLX_ERROR_FILE_READ, "unknown column"},
      {"m6.mps", "NAME x\nROWS\n N obj\nCOLUMNS\n x obj nan\nENDATA\n", QLX_ERROR_FILE_READ, "line 5"},
      {"m7.mps", "NAME x\nROWS\n X c\nENDATA\n", QLX_ERROR_FILE_READ, "row type"},
      {"l1.lp", "Minimize\n obj: x\nSubject To\n c: x <=\nEnd\n", QLX_ERROR_FILE_READ, "line 5"},
      {"l2.lp", "Minimize\n obj: x\nSubject To\n c: x y <= 2\nEnd\n", QLX_ERROR_FILE_READ, "'+' or '-'"},
      {"l3.lp", "Subject To\n c: x <= 2\nEnd\n", QLX_ERROR_FILE_READ, "objective"},
      {"l4.lp", "Minimize\n obj: [ x * ]\nEnd\n", QLX_ERROR_FILE_READ, "line 2"},
      {"l5.lp", "Minimize\n obj: x\n", QLX_ERROR_FILE_READ, "End"},
      {"l6.lp", "Minimize\n obj: x\nBounds\n x <= y\nEnd\n", QLX_ERROR_FILE_READ, "number"},
      {"l7.lp", "Minimize\n obj: x ^ 3\nEnd\n", QLX_ERROR_FILE_READ, "^ 2"},
      {"l8.lp", "Minimize\n obj: 1e999999 x\nEnd\n", QLX_ERROR_FILE_READ, "Infinite"},
      {"l9.lp", "Minimize\n obj: x\nGeneral Constraints\n g: y = PWL ( x ; 1 0 0 1 )\nEnd\n",
       QLX_ERROR_FILE_READ, "General constraint 'g'"},
      {"l10.lp", "Minimize multi-objectives\n a: Weight=nan\n x\nEnd\n", QLX_ERROR_FILE_READ, "line 2"},
      {"l11.lp", "Minimize\n obj: x\nPWLObj\n x: ( 1 , 0 ) ( 0 , 1 )\nEnd\n", QLX_ERROR_FILE_READ, "nondecreasing"},
      // One sense per row: the second would read as a row of its own.
      {"l12.lp", "Minimize\n obj: x\nSubject To\n r1: x >= 1\n r3: x <= 3 <= 2\nEnd\n", QLX_ERROR_FILE_READ,
       "line 5: a second '<='"},
      {"l13.lp", "Minimize\n obj: x\nSubject To\n r: 1 <= x <= 3\n   >= 2\nEnd\n", QLX_ERROR_FILE_READ,
       "line 5: a second '>='"},
      {"l14.lp", "Minimize\n obj: x\nSubject To\n i: b = 1 -> x = 3 = 2\nEnd\n", QLX_ERROR_FILE_READ, "line 4"},
      {"l15.lp", "Minimize\n obj: x\nSubject To\n q: [ x ^ 2 ] <= 3 <= 2\nEnd\n", QLX_ERROR_FILE_READ, "line 4"},
      // A refused word is the error wherever it stands, after End too.
      {"l16.lp", "Minimize\n obj: x + 1.2.3 y\nEnd\n", QLX_ERROR_FILE_READ, "line 2: invalid number '1.2.3'"},
      {"l17.lp", "Minimize\n obj: x\nEnd\n\n 4.5.6\n", QLX_ERROR_FILE_READ, "line 5: invalid number '4.5.6'"},
      {"x.txt", "whatever", QLX_ERROR_INVALID_ARGUMENT, "Unknown file type"},
      {"e.mps", "", QLX_ERROR_FILE_READ, "ENDATA"},
  };
  for (auto &c : cases) {
    std::string f = path(c.file);
    spit(f, c.text);
    QLXmodel *m = reinterpret_cast<QLXmodel *>(&c);
    int rc = QLXreadmodel(env, f.c_str(), &m);
    CHECK_EQ(rc, c.code);
    CHECK(m == nullptr);
    const char *t = QLXgeterrormsg(env);
    if (!std::strstr(t, c.needle)) std::fprintf(stderr, "%s: text \"%s\" lacks \"%s\"\n", c.file, t, c.needle);
    CHECK(std::strstr(t, c.needle) != nullptr);
  }
  QLXmodel *m = nullptr;
  CHECK_EQ(QLXreadmodel(env, path("missing.mps").c_str(), &m), QLX_ERROR_FILE_READ);
  CHECK(std::strstr(QLXgeterrormsg(env), "missing.mps") != nullptr);
  CHECK_EQ(QLXreadmodel(env, nullptr, &m), QLX_ERROR_NULL_ARGUMENT);
  CHECK_EQ(QLXreadmodel(env, "a.lp", nullptr), QLX_ERROR_NULL_ARGUMENT);
  CHECK_EQ(QLXreadmodel(nullptr, "a.lp", &m), QLX_ERROR_NULL_ARGUMENT);
  QLXmodel *mm = make_model(env);
  CHECK_EQ(QLXread(mm, model_file("afiro.mps").c_str()), QLX_ERROR_INVALID_ARGUMENT);
  CHECK_STR(QLXgetmerrormsg(mm), "Model files are read with QLXreadmodel");
  CHECK_EQ(QLXread(mm, path("x.json").c_str()), QLX_ERROR_INVALID_ARGUMENT);
  CHECK_EQ(QLXwrite(mm, path("x.txt").c_str()), QLX_ERROR_INVALID_ARGUMENT);
  CHECK_EQ(QLXwrite(mm, "/nonexistent-dir/x.lp"), QLX_ERROR_FILE_WRITE);
  CHECK_EQ(QLXwrite(mm, nullptr), QLX_ERROR_NULL_ARGUMENT);
  CHECK_EQ(QLXwrite(nullptr, "x.lp"), QLX_ERROR_NULL_ARGUMENT);
  CHECK_EQ(QLXread(nullptr, "x.mst"), QLX_ERROR_NULL_ARGUMENT);
  char *js = reinterpret_cast<char *>(&m);
  CHECK_EQ(QLXgetjsonsolution(nullptr, &js), QLX_ERROR_NULL_ARGUMENT);
  CHECK(js == nullptr);
  CHECK_EQ(QLXgetjsonsolution(mm, nullptr), QLX_ERROR_NULL_ARGUMENT);
  QLXfreemodel(mm);
  CHECK_EQ(QLXwrite(mm, "x.lp"), QLX_ERROR_NULL_ARGUMENT);  // freed handle
  QLXfree(nullptr);
  // The name classifier.
  struct K { const char *n; int model, attr; } kinds[] = {
      {"a.lp", 1, 0}, {"a.MPS.gz", 1, 0}, {"a.ilp", 1, 0}, {"a.mps.bz2", 1, 0}, {"a.sol", 0, 1},
      {"a.mst.gz", 0, 1}, {"a.json", 0, 1}, {"a.bas", 0, 1}, {"a.ord", 0, 1}, {"a.hnt", 0, 1},
      {"a.prm", 0, 0}, {"a.txt", 0, 0}, {"lp", 0, 0}, {"a.gz", 0, 0}};
  for (auto &k : kinds) {
    CHECK_EQ(QLXismodelfile(k.n), k.model);
    CHECK_EQ(QLXisattrfile(k.n), k.attr);
  }
  CHECK_EQ(QLXismodelfile(nullptr), 0);
  CHECK_EQ(QLXisattrfile(nullptr), 0);
}

// Attribute files and the JSON text, before and after a solve.
void attr_files(QLXenv *env) {
  QLXmodel *m = read(env, model_file("afiro.mps"));
  const int nv = int_attr(m, "NumVars");
  // No solution yet.
  CHECK_EQ(QLXwrite(m, path("a.sol").c_str()), QLX_ERROR_DATA_NOT_AVAILABLE);
  CHECK_EQ(QLXwrite(m, path("a.bas").c_str()), QLX_ERROR_DATA_NOT_AVAILABLE);
  char *js = nullptr;
  CHECK_EQ(QLXgetjsonsolution(m, &js), 0);
  CHECK(js && std::strstr(js, "\"SolutionInfo\"") && std::strstr(js, "\"SolCount\": 0") &&
        !std::strstr(js, "\"Vars\""));
  QLXfree(js);
  // A start file: known names set Start, unknown names are skipped.
  spit(path("s.mst"), "# start\nX01 1.5\nnosuch 3\n  X02   2\n");
  CHECK_EQ(QLXread(m, path("s.mst").c_str()), 0);
  CHECK_EQ(dbl_elem(m, "Start", 0), 1.5);
  CHECK_EQ(dbl_elem(m, "Start", 1), 2.0);
  CHECK_EQ(QLXwrite(m, path("s2.mst").c_str()), 0);
  CHECK(slurp(path("s2.mst")) == "# MIP start\nX01 1.5\nX02 2\n");
  // A bad line changes nothing.
  spit(path("bad.mst"), "X01 7\nX02 zz\n");
  CHECK_EQ(QLXread(m, path("bad.mst").c_str()), QLX_ERROR_FILE_READ);
  CHECK(std::strstr(QLXgetmerrormsg(m), "line 2") != nullptr);
  CHECK_EQ(dbl_elem(m, "Start", 0), 1.5);
  // Priorities and hints round trip.
  spit(path("p.ord"), "X01 5\nX03 -2\n");
  CHECK_EQ(QLXread(m, path("p.ord").c_str()), 0);
  CHECK_EQ(QLXwrite(m, path("p2.ord").c_str()), 0);
  CHECK(slurp(path("p2.ord")) == "# Branching priorities\nX01 5\nX03 -2\n");
  spit(path("h.hnt"), "X04 2.5 3\n");
  CHECK_EQ(QLXread(m, path("h.hnt").c_str()), 0);
  CHECK_EQ(dbl_elem(m, "VarHintVal", 3), 2.5);
  // Parameters through the model land in the model's own environment.
  spit(path("p.prm"), "TimeLimit 12\n");
  CHECK_EQ(QLXread(m, path("p.prm").c_str()), 0);
  int cur, mn, mx, def;
  double dcur, dmn, dmx, ddef;
  CHECK_EQ(QLXgetdblparaminfo(QLXgetenv(m), "TimeLimit", &dcur, &dmn, &dmx, &ddef), 0);
  CHECK_EQ(dcur, 12.0);
  QLXgetdblparaminfo(env, "TimeLimit", &dcur, &dmn, &dmx, &ddef);
  CHECK(dcur != 12.0);
  CHECK_EQ(QLXwrite(m, path("w.prm").c_str()), 0);
  CHECK(slurp(path("w.prm")).find("TimeLimit") != std::string::npos);
  (void)cur, (void)mn, (void)mx, (void)def;

  if (QLXoptimize(m) == 0 && int_attr(m, "SolCount") > 0) {
    CHECK_EQ(QLXwrite(m, path("a.sol").c_str()), 0);
    std::string sol = slurp(path("a.sol"));
    CHECK(sol.find("# Objective value = ") != std::string::npos);
    CHECK(sol.find("\nX01 ") != std::string::npos);
    std::vector<double> x = dbl_list(m, "X", nv);
    QLXmodel *r = read(env, model_file("afiro.mps"));
    CHECK_EQ(QLXread(r, path("a.sol").c_str()), 0);
    CHECK(dbl_list(r, "Start", nv) == x);
    QLXfreemodel(r);
    CHECK_EQ(QLXgetjsonsolution(m, &js), 0);
    CHECK(js && std::strstr(js, "\"Vars\""));
    const char *objval = js ? std::strstr(js, "\"ObjVal\": ") : nullptr;
    CHECK(objval != nullptr);
    if (objval) CHECK_NEAR(std::strtod(objval + 10, nullptr), known_optimum("afiro.mps"), 1e-8);
    std::string text = js ? js : "";
    QLXfree(js);
    CHECK_EQ(QLXwrite(m, path("a.json").c_str()), 0);
    CHECK(slurp(path("a.json")) == text);
    CHECK_EQ(QLXsetintparam(QLXgetenv(m), "JSONSolDetail", 1), 0);
    CHECK_EQ(QLXgetjsonsolution(m, &js), 0);
    CHECK(js && std::strstr(js, "\"Constrs\"") && std::strstr(js, "\"Pi\""));
    QLXfree(js);
    int vb = -9;
    if (QLXgetintattrelement(m, "VBasis", 0, &vb) == 0) {
      CHECK_EQ(QLXwrite(m, path("a.bas").c_str()), 0);
      QLXmodel *r2 = read(env, model_file("afiro.mps"));
      CHECK_EQ(QLXread(r2, path("a.bas").c_str()), 0);
      int vb2 = -9;
      QLXgetintattrelement(r2, "VBasis", 0, &vb2);
      CHECK_EQ(vb2, vb);
      QLXfreemodel(r2);
    }
  }
  QLXfreemodel(m);
}

// A 1M-nonzero MPS file read, written as MPS and LP, and the LP read back
// whole (reading speed is measured by bench/read_speed.py).
void large(QLXenv *env) {
  const int rows = 100000, per = 10, cols = 200000;
  std::string f = path("big.mps");
  {
    std::string s = "NAME big\nROWS\n N obj\n";
    for (int i = 0; i < rows; ++i) s += " L r" + std::to_string(i) + "\n";
    s += "COLUMNS\n";
    for (int j = 0; j < cols; ++j) {
      std::string c = "    x" + std::to_string(j) + "  ";
      s += c + "obj  1\n";
      for (int k = 0; k < per / 2; ++k)
        s += c + "r" + std::to_string((j * 7 + k * 13) % rows) + "  " + std::to_string(k + 1) + ".5\n";
    }
    s += "RHS\n";
    for (int i = 0; i < rows; ++i) s += "    rhs  r" + std::to_string(i) + "  10\n";
    s += "ENDATA\n";
    spit(f, s);
  }
  QLXmodel *m = read(env, f);
  CHECK(m != nullptr);
  if (!m) return;
  CHECK_EQ(int_attr(m, "NumNZs"), rows * per);
  CHECK_EQ(QLXwrite(m, path("big2.mps").c_str()), 0);
  CHECK_EQ(QLXwrite(m, path("big2.lp").c_str()), 0);
  QLXmodel *r = read(env, path("big2.lp"));
  CHECK(r && int_attr(r, "NumNZs") == rows * per);
  QLXfreemodel(m), QLXfreemodel(r);
}

}  // namespace

// The quadratic objective and every quadratic constraint, compared exactly.
bool same_quadratics(QLXmodel *a, QLXmodel *b) {
  auto q = [](QLXmodel *m) {
    int n = int_attr(m, "NumQNZs"), got = -1;
    std::vector<int> r(n), c(n);
    std::vector<double> v(n);
    QLXgetq(m, &got, r.data(), c.data(), v.data());
    return std::make_tuple(got, r, c, v);
  };
  if (q(a) != q(b)) return false;
  int nq = int_attr(a, "NumQConstrs");
  if (nq != int_attr(b, "NumQConstrs")) return false;
  auto row = [](QLXmodel *m, int k) {
    int nl = 0, nqz = 0;
    QLXgetqconstr(m, k, &nl, nullptr, nullptr, &nqz, nullptr, nullptr, nullptr);
    std::vector<int> li(nl), qr(nqz), qc(nqz);
    std::vector<double> lv(nl), qv(nqz);
    QLXgetqconstr(m, k, &nl, li.data(), lv.data(), &nqz, qr.data(), qc.data(), qv.data());
    double rhs = 0;
    char sense = 0;
    QLXgetdblattrelement(m, "QCRHS", k, &rhs);
    QLXgetcharattrelement(m, "QCSense", k, &sense);
    return std::make_tuple(li, lv, qr, qc, qv, rhs, sense, str_elem(m, "QCName", k));
  };
  for (int k = 0; k < nq; ++k)
    if (row(a, k) != row(b, k)) return false;
  return true;
}

// Quadratic objective and constraints through LP and MPS: coefficients that
// need all 17 digits, repeated and mirrored pairs (merged when given), and
// a maximised objective come back bit for bit.
void quadratic_round_trip(QLXenv *env) {
  QLXmodel *m = make_model(env);
  char *names[3] = {const_cast<char *>("x"), const_cast<char *>("y"), const_cast<char *>("z")};
  QLXaddvars(m, 3, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, names);
  QLXupdatemodel(m);
  const int qr[] = {0, 1, 0, 2, 1}, qc[] = {0, 0, 1, 2, 2};
  const double qv[] = {0.1, 1.0 / 3, 2.0 / 7, -1e-7, 12345.678901234567};
  const int li[] = {2, 0};
  const double lv[] = {0.7, -3};
  CHECK_EQ(QLXsetobjective(m, -1, 1.0 / 9, 2, li, lv, 5, qr, qc, qv), 0);
  CHECK_EQ(int_attr(m, "NumQNZs"), 4);  // (1,0) and (0,1) are one pair
  CHECK_EQ(QLXaddqconstr(m, 2, li, lv, 3, qr + 2, qc + 2, qv + 2, '>', -0.3, "qc0"), 0);
  const int xx[] = {0, 0};
  CHECK_EQ(QLXaddqconstr(m, 0, nullptr, nullptr, 2, xx, xx, qv, '<', 5, "sq"), 0);  // x^2 twice
  QLXupdatemodel(m);
  CHECK_EQ(int_attr(m, "NumQCNZs"), 4);
  for (const char *ext : {"q.lp", "q.mps"}) {
    std::string f = path(ext);
    CHECK_EQ(QLXwrite(m, f.c_str()), 0);
    QLXmodel *r = read(env, f);
    CHECK(r != nullptr);
    if (!r) continue;
    CHECK(same_model(m, r));
    CHECK(same_quadratics(m, r));
    QLXfreemodel(r);
  }
  QLXfreemodel(m);
}

// QSECTION of the objective row lists one triangle (as QUADOBJ); QMATRIX
// both; QSECTION of another row is that row's QCMATRIX.
void quadratic_sections(QLXenv *env) {
  auto model = [&](const char *sec, const char *body) {
    std::string text = std::string("NAME q\nROWS\n N obj\n L c\nCOLUMNS\n x obj 1 c 1\n y c 1\n") +
                       "RHS\n rhs c 4\n" + sec + "\n" + body + "ENDATA\n";
    std::string f = path("sections.mps");
    spit(f, text);
    return read(env, f);
  };
  struct Case {
    const char *sec, *body;
    std::vector<double> want;  // coefficients of x^2 and x*y in x'Qx/2 terms
  } cases[] = {
      {"QSECTION obj", " x x 2\n x y 3\n", {1.0, 3.0}},
      {"QUADOBJ", " x x 2\n x y 3\n", {1.0, 3.0}},
      {"QMATRIX", " x x 2\n x y 3\n y x 3\n", {1.0, 3.0}},
  };
  for (const Case &c : cases) {
    QLXmodel *m = model(c.sec, c.body);
    CHECK(m != nullptr);
    if (!m) continue;
    int n = 0, r[4], col[4];
    double v[4];
    CHECK_EQ(int_attr(m, "NumQNZs"), 2);
    QLXgetq(m, &n, r, col, v);
    CHECK(n == 2 && r[0] == 0 && col[0] == 0 && r[1] == 0 && col[1] == 1);
    CHECK(n == 2 && v[0] == c.want[0] && v[1] == c.want[1]);
    QLXfreemodel(m);
  }
  QLXmodel *m = model("QSECTION c", " x x 2\n x y 3\n y x 3\n");
  CHECK(m != nullptr);
  if (!m) return;
  CHECK_EQ(int_attr(m, "NumQConstrs"), 1);
  CHECK_EQ(int_attr(m, "NumQNZs"), 0);
  int nl = 0, nq = 0, qr[4], qc[4], li[4];
  double qv[4], lv[4];
  QLXgetqconstr(m, 0, &nl, li, lv, &nq, qr, qc, qv);
  CHECK(nq == 2 && qv[0] == 2.0 && qv[1] == 6.0);
  QLXfreemodel(m);
}

// Statements far longer than the reader's window of tokens, spread over
// many lines and on one line, with a range and an error past them: the
// reader cuts tokens as it goes and drops those it has passed.
void long_statements(QLXenv *env) {
  const int n = 30000;
  std::string t = "Minimize\n obj:";
  for (int j = 0; j < n; ++j) t += " + " + std::to_string(j % 7 + 1) + " x" + std::to_string(j) + (j % 10 == 9 ? "\n" : "");
  t += "\nSubject To\n long: ";
  for (int j = 0; j < n; ++j) t += (j ? " - " : "") + std::string("x") + std::to_string(j);  // one line
  t += " >= -5\n r: -3 <= x0 + 2 x1\n + 3 x2 <= 4\nBounds\n x1 free\nEnd\n";
  std::string f = path("long.lp");
  spit(f, t);
  QLXmodel *m = read(env, f);
  CHECK(m != nullptr);
  int nv = 0, nc = 0, nz = 0;
  QLXgetintattr(m, "NumVars", &nv);
  QLXgetintattr(m, "NumConstrs", &nc);
  QLXgetintattr(m, "NumNZs", &nz);
  CHECK(nv == n + 1 && nc == 2 && nz == n + 4);  // r's range variable
  double v = 0, lo = 0;
  QLXgetdblattrelement(m, "Obj", n - 1, &v);
  CHECK_EQ(v, (n - 1) % 7 + 1.0);
  QLXgetcoeff(m, 0, n - 1, &v);
  CHECK_EQ(v, -1.0);
  QLXgetcoeff(m, 1, 2, &v);
  CHECK_EQ(v, 3.0);
  QLXgetdblattrelement(m, "LB", 1, &lo);
  CHECK(lo <= -1e100);
  QLXfreemodel(m);
  spit(f, t.substr(0, t.size() - 4) + "End 1.2.3\n");
  CHECK_EQ(QLXreadmodel(env, f.c_str(), &m), QLX_ERROR_FILE_READ);
  CHECK(std::strstr(QLXgeterrormsg(env), "invalid number '1.2.3'") != nullptr);
}

int main() {
  std::string tmpl = scratch_file("qlx_files_XXXXXX");
  tmpdir = mkdtemp(tmpl.data());
  QLXenv *env = make_env();
  QLXsetintparam(env, "OutputFlag", 0);
  data_files(env);
  mps_rules(env);
  lp_features(env);
  sos_weights(env);
  objectives(env);
  quadratic_round_trip(env);
  quadratic_sections(env);
  iis_file(env);
  names_and_order(env);
  default_names(env);
  bracket_names(env);
  compressed(env);
  malformed(env);
  long_statements(env);
  attr_files(env);
  large(env);
  QLXfreeenv(env);
  std::filesystem::remove_all(tmpdir);  // leave no files behind
  return check_report("test_files");
}
