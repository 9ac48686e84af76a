// Linear rows and quadratic constraints added in one call; quadratic, SOS and general constraints:
// stored and read back exactly, the
// two-call readers, validation of the values the caller does not check, and
// what a variable deletion does to them.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "check.h"
#include "divozovuz100.h"
#include "fixture.h"

static void quadratic() {
  QLXenv *env = make_env();
  QLXmodel *m = make_model_with_vars(env, 3);
  int li[] = {2, 0, 2};
  double lv[] = {1.0, 2.0, 1.0};
  int qr[] = {1, 0, 2}, qc[] = {0, 1, 2};
  double qv[] = {1.0, 1.0, 3.0};
  CHECK_EQ(QLXaddqconstr(m, 3, li, lv, 3, qr, qc, qv, '<', 4.0, "q"), 0);
  CHECK_EQ(QLXaddqconstr(m, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, '!', 0, ""),
           QLX_ERROR_INVALID_ARGUMENT);
  int bad[] = {5};
  CHECK_EQ(QLXaddqconstr(m, 0, nullptr, nullptr, 1, bad, bad, qv, '<', 0, ""),
           QLX_ERROR_INDEX_OUT_OF_RANGE);
  CHECK_EQ(int_attr(m, "NumQConstrs"), 0);
  int nl = -1, nq = -1;
  CHECK_EQ(QLXgetqconstr(m, 0, &nl, nullptr, nullptr, &nq, nullptr, nullptr, nullptr), 0);
  CHECK(nl == 2 && nq == 2);
  int gli[2], gqr[2], gqc[2];
  double glv[2], gqv[2];
  CHECK_EQ(QLXgetqconstr(m, 0, &nl, gli, glv, &nq, gqr, gqc, gqv), 0);
  CHECK(gli[0] == 0 && glv[0] == 2.0 && gli[1] == 2 && glv[1] == 2.0);
  CHECK(gqr[0] == 0 && gqc[0] == 1 && gqv[0] == 2.0 && gqr[1] == 2 && gqv[1] == 3.0);
  CHECK_EQ(QLXgetqconstr(m, 1, &nl, nullptr, nullptr, &nq, nullptr, nullptr, nullptr),
           QLX_ERROR_INDEX_OUT_OF_RANGE);
  QLXupdatemodel(m);
  CHECK_EQ(int_attr(m, "NumQConstrs"), 1);
  CHECK_EQ(int_attr(m, "NumQCNZs"), 2);
  CHECK_EQ(int_attr(m, "IsQCP"), 1);
  char s = 0;
  QLXgetcharattrelement(m, "QCSense", 0, &s);
  CHECK_EQ(s, '<');
  CHECK_EQ(dbl_elem(m, "QCRHS", 0), 4.0);
  // Deleting variable 1 removes the cross term.
  int d[] = {1};
  QLXdelvars(m, 1, d);
  QLXupdatemodel(m);
  QLXgetqconstr(m, 0, &nl, gli, glv, &nq, gqr, gqc, gqv);
  CHECK(nq == 1 && gqr[0] == 1 && gqc[0] == 1 && nl == 2 && gli[1] == 1);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

static void sos() {
  QLXenv *env = make_env();
  QLXmodel *m = make_model_with_vars(env, 4);
  int types[] = {1, 2}, beg[] = {0, 2}, ind[] = {3, 1, 0, 1, 2};
  double w[] = {2, 1, 1, 1, 3};
  CHECK_EQ(QLXaddsos(m, 2, 5, types, beg, ind, w), 0);
  int t3[] = {3};
  CHECK_EQ(QLXaddsos(m, 1, 2, t3, beg, ind, w), QLX_ERROR_INVALID_ARGUMENT);
  int dup[] = {1, 1};
  CHECK_EQ(QLXaddsos(m, 1, 2, types, beg, dup, w), QLX_ERROR_DUPLICATES);
  int far[] = {1, 9};
  CHECK_EQ(QLXaddsos(m, 1, 2, types, beg, far, w), QLX_ERROR_INDEX_OUT_OF_RANGE);
  double nanw[] = {1, NAN};
  CHECK_EQ(QLXaddsos(m, 1, 2, types, beg, ind, nanw), QLX_ERROR_INVALID_ARGUMENT);
  CHECK_EQ(QLXaddsos(m, 1, 0, types, beg, nullptr, nullptr), 0);  // an empty set
  QLXupdatemodel(m);
  CHECK_EQ(int_attr(m, "NumSOS"), 3);
  CHECK_EQ(int_attr(m, "IsMIP"), 1);
  int n = -1;
  CHECK_EQ(QLXgetsos(m, &n, nullptr, nullptr, nullptr, nullptr, 1, 1), 0);
  CHECK_EQ(n, 3);
  int t = 0, b = 9, gi[3];
  double gw[3];
  CHECK_EQ(QLXgetsos(m, &n, &t, &b, gi, gw, 1, 1), 0);
  CHECK(t == 2 && b == 0 && gi[0] == 0 && gi[1] == 1 && gi[2] == 2 && gw[2] == 3.0);
  CHECK_EQ(QLXgetsos(m, &n, nullptr, nullptr, nullptr, nullptr, 3, 1), QLX_ERROR_INDEX_OUT_OF_RANGE);
  int d[] = {1};
  QLXdelvars(m, 1, d);
  QLXupdatemodel(m);
  QLXgetsos(m, &n, &t, &b, gi, gw, 0, 1);
  CHECK(n == 1 && gi[0] == 2);  // the set shrinks, members renumbered
  QLXdelsos(m, 1, d);
  QLXupdatemodel(m);
  CHECK_EQ(int_attr(m, "NumSOS"), 2);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

static void general() {
  QLXenv *env = make_env();
  QLXmodel *m = make_model_with_vars(env, 4);
  int v12[] = {1, 2};
  double c[] = {1.0, -2.0};
  double xs[] = {0, 1, 1, 2}, ys[] = {0, 1, 2, 3}, poly[] = {1, 0, -1}, triple[] = {1, 1, 1};
  // One of each kind; the position of each is its type code.
  CHECK_EQ(QLXaddgenconstrMax(m, "max", 0, 2, v12, -1e100), 0);
  CHECK_EQ(QLXaddgenconstrMin(m, "min", 0, 2, v12, 4.0), 0);
  CHECK_EQ(QLXaddgenconstrAbs(m, "abs", 0, 3), 0);
  CHECK_EQ(QLXaddgenconstrAnd(m, "and", 0, 2, v12), 0);
  CHECK_EQ(QLXaddgenconstrOr(m, "", 0, 0, nullptr), 0);
  CHECK_EQ(QLXaddgenconstrNorm(m, "norm", 0, 2, v12, 1e100), 0);
  CHECK_EQ(QLXaddgenconstrIndicator(m, "ind", 3, 1, 2, v12, c, '>', 1.5), 0);
  CHECK_EQ(QLXaddgenconstrPWL(m, "pwl", 1, 2, 4, xs, ys), 0);
  CHECK_EQ(QLXaddgenconstrPoly(m, "poly", 1, 2, 3, poly, "FuncPieces=5 funcpieceerror=0.01"), 0);
  CHECK_EQ(QLXaddgenconstrExp(m, "exp", 1, 2, ""), 0);
  CHECK_EQ(QLXaddgenconstrExpA(m, "expa", 1, 2, 3.0, nullptr), 0);
  CHECK_EQ(QLXaddgenconstrLog(m, "log", 1, 2, ""), 0);
  CHECK_EQ(QLXaddgenconstrLogA(m, "loga", 1, 2, 10.0, ""), 0);
  CHECK_EQ(QLXaddgenconstrPow(m, "pow", 1, 2, -0.5, ""), 0);
  CHECK_EQ(QLXaddgenconstrSin(m, "sin", 1, 2, ""), 0);
  CHECK_EQ(QLXaddgenconstrCos(m, "cos", 1, 2, ""), 0);
  CHECK_EQ(QLXaddgenconstrTan(m, "tan", 1, 2, ""), 0);
  CHECK_EQ(QLXaddgenconstrLogistic(m, "logistic", 1, 2, ""), 0);
  // Values the caller does not check are refused here.
  int rcs[] = {
      QLXaddgenconstrMax(m, "", 0, 2, v12, NAN),
      QLXaddgenconstrMax(m, "", 0, 0, nullptr, -1e100),
      QLXaddgenconstrNorm(m, "", 0, 2, v12, 3.0),
      QLXaddgenconstrNorm(m, "", 1, 2, v12, 2.0),
      QLXaddgenconstrIndicator(m, "", 3, 2, 2, v12, c, '<', 0),
      QLXaddgenconstrIndicator(m, "", 3, 1, 2, v12, c, '?', 0),
      QLXaddgenconstrPWL(m, "", 1, 2, 3, triple, triple),
      QLXaddgenconstrExpA(m, "", 1, 2, -1.0, ""),
      QLXaddgenconstrLogA(m, "", 1, 2, 1.0, ""),
      QLXaddgenconstrExp(m, "", 1, 2, "Bogus=1"),
      QLXaddgenconstrExp(m, "", 1, 2, "FuncPieceRatio=7"),
      QLXaddgenconstrAbs(m, "", 0, -2),
  };
  int expect[] = {10003, 10003, 10003, 10003, 10003, 10003, 10003, 10003, 10003, 10003, 10003, 10006};
  for (int k = 0; k < 12; ++k) CHECK_EQ(rcs[k], expect[k]);
  int dupl[] = {1, 1};
  CHECK_EQ(QLXaddgenconstrNorm(m, "", 0, 2, dupl, 2.0), QLX_ERROR_DUPLICATES);
  CHECK_EQ(QLXupdatemodel(m), 0);
  CHECK_EQ(int_attr(m, "NumGenConstrs"), 18);
  for (int k = 0; k < 18; ++k) {
    int type = -1;
    QLXgetintattrelement(m, "GenConstrType", k, &type);
    CHECK_EQ(type, k);
  }
  int r = -1, n = -1, vars[2] = {-1, -1};
  double k = 0;
  CHECK_EQ(QLXgetgenconstrMax(m, 0, &r, &n, nullptr, &k), 0);
  CHECK(r == 0 && n == 2 && k == -1e100);
  CHECK_EQ(QLXgetgenconstrMax(m, 0, nullptr, nullptr, vars, nullptr), 0);
  CHECK(vars[0] == 1 && vars[1] == 2);
  CHECK_EQ(QLXgetgenconstrMax(m, 2, &r, &n, nullptr, &k), QLX_ERROR_INVALID_ARGUMENT);
  CHECK_STR(QLXgetmerrormsg(m), "General constraint 2 is of type ABS, not MAX");
  CHECK_EQ(QLXgetgenconstrMax(m, 18, &r, &n, nullptr, &k), QLX_ERROR_INDEX_OUT_OF_RANGE);
  CHECK(r == 0 && n == 0 && k == 0.0);  // a count left unwritten would size the caller's arrays
  CHECK_EQ(QLXgetgenconstrOr(m, 4, &r, &n, nullptr), 0);
  CHECK_EQ(n, 0);
  double which = 0;
  QLXgetgenconstrNorm(m, 5, &r, &n, nullptr, &which);
  CHECK_EQ(which, 1e100);
  int bv = -1, bval = -1, ind[2];
  char sense = 0;
  double val[2], rhs = 0;
  CHECK_EQ(QLXgetgenconstrIndicator(m, 6, &bv, &bval, &n, nullptr, nullptr, &sense, &rhs), 0);
  CHECK(bv == 3 && bval == 1 && n == 2 && sense == '>' && rhs == 1.5);
  QLXgetgenconstrIndicator(m, 6, nullptr, nullptr, nullptr, ind, val, nullptr, nullptr);
  CHECK(ind[0] == 1 && val[1] == -2.0);
  int x = -1, y = -1, np = -1;
  double gx[4], gy[4];
  QLXgetgenconstrPWL(m, 7, &x, &y, &np, nullptr, nullptr);
  QLXgetgenconstrPWL(m, 7, &x, &y, &np, gx, gy);
  CHECK(x == 1 && y == 2 && np == 4 && gx[2] == 1 && gy[3] == 3);
  double gp[3];
  QLXgetgenconstrPoly(m, 8, &x, &y, &np, gp);
  CHECK(np == 3 && gp[0] == 1 && gp[2] == -1);
  int pieces = 0;
  double err = 0, ratio = 0;
  QLXgetintattrelement(m, "FuncPieces", 8, &pieces);
  QLXgetdblattrelement(m, "FuncPieceError", 8, &err);
  QLXgetdblattrelement(m, "FuncPieceRatio", 8, &ratio);
  CHECK(pieces == 5 && err == 0.01 && ratio == -2.0);
  double a = 0;
  QLXgetgenconstrPow(m, 13, &x, &y, &a);
  CHECK_EQ(a, -0.5);
  char *gname = nullptr;
  QLXgetstrattrelement(m, "GenConstrName", 17, &gname);
  CHECK_STR(gname, "logistic");

  // Deleting x (variable 1) of the function constraints breaks them; the
  // MAX constraint only loses an operand.
  int d[] = {1};
  QLXdelvars(m, 1, d);
  QLXupdatemodel(m);
  CHECK_EQ(int_attr(m, "NumGenConstrs"), 18);
  CHECK_EQ(QLXgetgenconstrMax(m, 0, &r, &n, vars, &k), 0);
  CHECK(n == 1 && vars[0] == 1);
  CHECK_EQ(QLXgetgenconstrExp(m, 9, &x, &y), QLX_ERROR_DATA_NOT_AVAILABLE);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

static void clean() {
  int ind[] = {5, -1, 5, 1 << 30, -1};
  double val[] = {1.0, 2.0, -1.0, 3.0, 1.0};
  int len = 5;
  CHECK_EQ(QLXclean2(&len, ind, val), 0);
  CHECK_EQ(len, 2);  // 5 sums to zero and is dropped; order of first appearance
  CHECK(ind[0] == -1 && val[0] == 3.0 && ind[1] == (1 << 30));
  int a[] = {0, 1, 0}, b[] = {1, 0, 1};
  double v[] = {1.0, 2.0, 3.0};
  len = 3;
  CHECK_EQ(QLXclean3(&len, a, b, v), 0);
  CHECK(len == 2 && v[0] == 4.0 && v[1] == 2.0);
  // Pairs already in increasing order skip the merge: only zeros go.
  int sa[] = {0, 0, 1, 2}, sb[] = {0, 3, 1, 0};
  double sv[] = {1.0, 0.0, 2.0, 3.0};
  len = 4;
  CHECK_EQ(QLXclean3(&len, sa, sb, sv), 0);
  CHECK(len == 3 && sb[1] == 1 && sv[1] == 2.0 && sa[2] == 2 && sv[2] == 3.0);
  // Long rows take the hashed merge, short ones a scan: the same rules.
  // Indices 6 - k % 7, each n / 7 times; index 3 alternates +1/-1, sums to
  // zero and is dropped.
  for (int n : {14, 42}) {
    std::vector<int> li(n);
    std::vector<double> lv(n);
    for (int k = 0; k < n; ++k) {
      li[k] = 6 - k % 7;
      lv[k] = li[k] == 3 ? ((k / 7) % 2 ? -1.0 : 1.0) : 0.5;
    }
    len = n;
    CHECK_EQ(QLXclean2(&len, li.data(), lv.data()), 0);
    CHECK_EQ(len, 6);
    int want[] = {6, 5, 4, 2, 1, 0};
    for (int k = 0; k < 6; ++k) CHECK(li[k] == want[k] && lv[k] == 0.5 * (n / 7));
  }
  len = 0;
  CHECK_EQ(QLXclean2(&len, nullptr, nullptr), 0);
  CHECK_EQ(QLXclean2(nullptr, ind, val), QLX_ERROR_NULL_ARGUMENT);
}

// QLXaddconstrs: the rows, senses, sides and names that one QLXaddconstr per
// row gives (unsorted and repeated terms included); a refused row adds
// nothing and is named.
static void bulk_rows() {
  QLXenv *env = make_env();
  QLXmodel *bulk = make_model_with_vars(env, 4), *one = make_model_with_vars(env, 4);
  int beg[] = {0, 2, 2, 5};
  int ind[] = {0, 3, 2, 1, 2, 3, 0};
  double val[] = {1.0, -1.0, 2.0, 0.5, 1.0, 4.0, 0.0};
  char sense[] = {'<', '>', '=', '<'};
  double rhs[] = {1.0, -2.0, 3.0, QLX_INFINITY};
  const char *names[] = {"a", "", nullptr, "d"};
  CHECK_EQ(QLXaddconstrs(bulk, 4, 7, beg, ind, val, sense, rhs, names), 0);
  for (int r = 0; r < 4; ++r) {
    int end = r < 3 ? beg[r + 1] : 7;
    CHECK_EQ(QLXaddconstr(one, end - beg[r], ind + beg[r], val + beg[r], sense[r], rhs[r], names[r]), 0);
  }
  CHECK_EQ(QLXupdatemodel(bulk), 0);
  CHECK_EQ(QLXupdatemodel(one), 0);
  CHECK_EQ(int_attr(bulk, "NumConstrs"), 4);
  for (int r = 0; r < 4; ++r) {
    int na = 0, nb = 0, ba = 0, bb = 0, ia[8], ib[8];
    double va[8], vb[8];
    CHECK_EQ(QLXgetconstrs(bulk, &na, &ba, ia, va, r, 1), 0);
    CHECK_EQ(QLXgetconstrs(one, &nb, &bb, ib, vb, r, 1), 0);
    CHECK_EQ(na, nb);
    for (int k = 0; k < na; ++k) CHECK(ia[k] == ib[k] && va[k] == vb[k]);
    CHECK_EQ(dbl_elem(bulk, "RHS", r), dbl_elem(one, "RHS", r));
    char *sa = nullptr, *sb = nullptr;
    QLXgetstrattrelement(bulk, "ConstrName", r, &sa);
    QLXgetstrattrelement(one, "ConstrName", r, &sb);
    CHECK(std::string(sa) == std::string(sb));
  }
  // Row 2 refers to a variable that does not exist: nothing is added.
  int bad[] = {0, 1, 9};
  double v3[] = {1.0, 1.0, 1.0};
  int beg3[] = {0, 1, 2};
  CHECK_EQ(QLXaddconstrs(bulk, 3, 3, beg3, bad, v3, sense, rhs, nullptr), QLX_ERROR_INDEX_OUT_OF_RANGE);
  // A side no activity meets, in the last row: named by its position.
  double sides[] = {1.0, 1.0, -QLX_INFINITY};
  int fine[] = {0, 1, 2};
  CHECK_EQ(QLXaddconstrs(bulk, 3, 3, beg3, fine, v3, sense, sides, nullptr), QLX_ERROR_INVALID_ARGUMENT);
  CHECK(std::string(QLXgetmerrormsg(bulk)).find("constraint 6") != std::string::npos);
  int backwards[] = {0, 2, 1};
  CHECK_EQ(QLXaddconstrs(bulk, 3, 3, backwards, fine, v3, sense, rhs, nullptr), QLX_ERROR_INVALID_ARGUMENT);
  CHECK_EQ(QLXaddconstrs(bulk, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  CHECK_EQ(QLXupdatemodel(bulk), 0);
  CHECK_EQ(int_attr(bulk, "NumConstrs"), 4);
  QLXfreemodel(bulk);
  QLXfreemodel(one);
  QLXfreeenv(env);
}

// QLXaddqconstrs: the constraints that one QLXaddqconstr each gives
// (repeated and crossed terms, an empty part, names); a refused one adds
// nothing.
static void bulk_qconstrs() {
  QLXenv *env = make_env();
  QLXmodel *bulk = make_model_with_vars(env, 4), *one = make_model_with_vars(env, 4);
  int lbeg[] = {0, 2, 2};
  int li[] = {2, 2, 0, 3};
  double lv[] = {1.0, 1.0, -1.5, 0.0};
  int qbeg[] = {0, 1, 4};
  int qr[] = {1, 0, 2, 0, 3};
  int qc[] = {1, 1, 0, 2, 3};
  double qv[] = {1.0, 2.0, 1.0, 0.5, -1.0};
  char sense[] = {'<', '>', '='};
  double rhs[] = {1.0, -2.0, 0.0};
  const char *names[] = {"a", nullptr, "c"};
  CHECK_EQ(QLXaddqconstrs(bulk, 3, 4, lbeg, li, lv, 5, qbeg, qr, qc, qv, sense, rhs, names), 0);
  for (int r = 0; r < 3; ++r) {
    int le = r < 2 ? lbeg[r + 1] : 4, qe = r < 2 ? qbeg[r + 1] : 5;
    CHECK_EQ(QLXaddqconstr(one, le - lbeg[r], li + lbeg[r], lv + lbeg[r], qe - qbeg[r], qr + qbeg[r],
                           qc + qbeg[r], qv + qbeg[r], sense[r], rhs[r], names[r]),
             0);
  }
  CHECK_EQ(QLXupdatemodel(bulk), 0);
  CHECK_EQ(QLXupdatemodel(one), 0);
  CHECK_EQ(int_attr(bulk, "NumQConstrs"), 3);
  for (int r = 0; r < 3; ++r) {
    int la = 0, lb = 0, qa = 0, qb = 0, ia[8], ib[8], ra[8], rb[8], ca[8], cb[8];
    double va[8], vb[8], wa[8], wb[8];
    CHECK_EQ(QLXgetqconstr(bulk, r, &la, ia, va, &qa, ra, ca, wa), 0);
    CHECK_EQ(QLXgetqconstr(one, r, &lb, ib, vb, &qb, rb, cb, wb), 0);
    CHECK(la == lb && qa == qb);
    for (int k = 0; k < la; ++k) CHECK(ia[k] == ib[k] && va[k] == vb[k]);
    for (int k = 0; k < qa; ++k) CHECK(ra[k] == rb[k] && ca[k] == cb[k] && wa[k] == wb[k]);
    CHECK_EQ(dbl_elem(bulk, "QCRHS", r), dbl_elem(one, "QCRHS", r));
    char *sa = nullptr, *sb = nullptr;
    QLXgetstrattrelement(bulk, "QCName", r, &sa);
    QLXgetstrattrelement(one, "QCName", r, &sb);
    CHECK(std::string(sa) == std::string(sb));
  }
  // The last constraint names a variable that does not exist, a sense is
  // bad, a side is NaN, a start is out of order: nothing is added.
  int bad[] = {0, 1, 9};
  int beg3[] = {0, 1, 2};
  double v3[] = {1.0, 1.0, 1.0};
  CHECK_EQ(QLXaddqconstrs(bulk, 3, 0, nullptr, nullptr, nullptr, 3, beg3, bad, bad, v3, sense, rhs, nullptr),
           QLX_ERROR_INDEX_OUT_OF_RANGE);
  char senses[] = {'<', '<', '!'};
  CHECK_EQ(QLXaddqconstrs(bulk, 3, 3, beg3, beg3, v3, 0, nullptr, nullptr, nullptr, nullptr, senses, rhs, nullptr),
           QLX_ERROR_INVALID_ARGUMENT);
  double sides[] = {1.0, NAN, 1.0};
  CHECK_EQ(QLXaddqconstrs(bulk, 3, 3, beg3, beg3, v3, 0, nullptr, nullptr, nullptr, nullptr, sense, sides, nullptr),
           QLX_ERROR_INVALID_ARGUMENT);
  int backwards[] = {0, 2, 1};
  CHECK_EQ(QLXaddqconstrs(bulk, 3, 3, backwards, beg3, v3, 0, nullptr, nullptr, nullptr, nullptr, sense, rhs, nullptr),
           QLX_ERROR_INVALID_ARGUMENT);
  CHECK_EQ(QLXaddqconstrs(bulk, -1, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, sense,
                          rhs, nullptr),
           QLX_ERROR_INVALID_ARGUMENT);
  CHECK_EQ(QLXaddqconstrs(bulk, 0, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr),
           0);
  CHECK_EQ(QLXupdatemodel(bulk), 0);
  CHECK_EQ(int_attr(bulk, "NumQConstrs"), 3);
  QLXfreemodel(bulk);
  QLXfreemodel(one);
  QLXfreeenv(env);
}

// A block of many rows, sorted ones and, past the first thousands, one with
// its terms out of order and one with a repeat and a zero: every row reads
// as when added alone.
static void bulk_block_with_rows_to_merge() {
  QLXenv *env = make_env();
  QLXmodel *bulk = make_model_with_vars(env, 50), *one = make_model_with_vars(env, 50);
  const int n = 10000;
  std::vector<int> beg, ind;
  std::vector<double> val, rhs;
  std::vector<char> sense;
  for (int r = 0; r < n; ++r) {
    beg.push_back(static_cast<int>(ind.size()));
    int a = r % 50, b = (r * 7 + 3) % 50;
    if (a == b) b = (b + 1) % 50;
    if (r == 5000) {  // out of order
      ind.insert(ind.end(), {std::max(a, b), std::min(a, b)});
      val.insert(val.end(), {1.0, 2.0});
    } else if (r == 9001) {  // a repeat and a zero
      ind.insert(ind.end(), {a, b, a, 7});
      val.insert(val.end(), {1.0, -1.0, 0.5, 0.0});
    } else if (r == 3000 || r == 7001 || r == 7002) {  // empty, between sorted rows
    } else if (r == 1000) {  // sorted, with a negative zero
      ind.insert(ind.end(), {std::min(a, b), std::max(a, b)});
      val.insert(val.end(), {-0.0, 3.0});
    } else {
      ind.insert(ind.end(), {std::min(a, b), std::max(a, b)});
      val.insert(val.end(), {1.0 + r % 3, -1.0});
    }
    rhs.push_back(r % 5), sense.push_back("<>="[r % 3]);
  }
  const int nnz = static_cast<int>(ind.size());
  CHECK_EQ(QLXaddconstrs(bulk, n, nnz, beg.data(), ind.data(), val.data(), sense.data(), rhs.data(), nullptr), 0);
  for (int r = 0; r < n; ++r) {
    int end = r + 1 < n ? beg[r + 1] : nnz;
    CHECK_EQ(QLXaddconstr(one, end - beg[r], ind.data() + beg[r], val.data() + beg[r], sense[r], rhs[r], nullptr), 0);
  }
  CHECK_EQ(QLXupdatemodel(bulk), 0);
  CHECK_EQ(QLXupdatemodel(one), 0);
  CHECK_EQ(int_attr(bulk, "NumConstrs"), n);
  CHECK_EQ(int_attr(bulk, "NumNZs"), int_attr(one, "NumNZs"));
  std::vector<int> ba(n + 1), bb(n + 1), ia(nnz), ib(nnz);
  std::vector<double> va(nnz), vb(nnz);
  int na = 0, nb = 0;
  CHECK_EQ(QLXgetconstrs(bulk, &na, ba.data(), ia.data(), va.data(), 0, n), 0);
  CHECK_EQ(QLXgetconstrs(one, &nb, bb.data(), ib.data(), vb.data(), 0, n), 0);
  CHECK(na == nb && ba == bb && ia == ib && va == vb);
  for (int r : {0, 1000, 3000, 4999, 5000, 5001, 7002, 9001, n - 1}) {
    CHECK_EQ(dbl_elem(bulk, "RHS", r), dbl_elem(one, "RHS", r));
    char sa = 0, sb = 0;
    QLXgetcharattrelement(bulk, "Sense", r, &sa);
    QLXgetcharattrelement(one, "Sense", r, &sb);
    CHECK_EQ(sa, sb);
  }
  // Rows of the block changed in place: a term removed (the row keeps its
  // room), a term added (the row moves), on both models alike.
  int rows[] = {7, n - 1, 8, 7};
  int cols[] = {ind[beg[7]], ind[beg[n - 1]], 49, 48};
  double vals[] = {0.0, 0.0, 2.5, 1.5};
  CHECK_EQ(QLXchgcoeffs(bulk, 4, rows, cols, vals), 0);
  CHECK_EQ(QLXchgcoeffs(one, 4, rows, cols, vals), 0);
  CHECK_EQ(QLXupdatemodel(bulk), 0);
  CHECK_EQ(QLXupdatemodel(one), 0);
  for (int r : {7, 8, n - 1}) {
    int ka = 0, kb = 0, sa = 0, sb = 0, ja[8], jb[8];
    double wa[8], wb[8];
    CHECK_EQ(QLXgetconstrs(bulk, &ka, &sa, ja, wa, r, 1), 0);
    CHECK_EQ(QLXgetconstrs(one, &kb, &sb, jb, wb, r, 1), 0);
    CHECK_EQ(ka, kb);
    for (int k = 0; k < ka && k < 8; ++k) CHECK(ja[k] == jb[k] && wa[k] == wb[k]);
  }
  QLXfreemodel(bulk);
  QLXfreemodel(one);
  QLXfreeenv(env);
}

// Large blocks: the row arrays and the pool grow across many blocks (past
// the size where each becomes a mapping of its own and grows by
// remapping), between single rows, refused blocks, changes in place,
// deletions and an update; every row reads back as made, also in a copy.
namespace {
constexpr int kBlockVars = 700;
// Row r of the generator: two sorted terms, a sense and a side.
struct GenRow {
  int a, b;
  double va, vb, rhs;
  char sense;
};
GenRow gen_row(int r) {
  const int a = r % 599;
  return {a, a + 1 + r % 97, 1.0 + r % 5, -0.5 * (1 + r % 7), static_cast<double>(r % 11), "<>="[r % 3]};
}
// Adds generator rows [r0, r0 + n) in one call; returns its result.
int add_gen_block(QLXmodel *m, int r0, int n) {
  std::vector<int> beg(n), ind(2 * n);
  std::vector<double> val(2 * n), rhs(n);
  std::vector<char> sense(n);
  for (int i = 0; i < n; ++i) {
    const GenRow g = gen_row(r0 + i);
    beg[i] = 2 * i, ind[2 * i] = g.a, ind[2 * i + 1] = g.b, val[2 * i] = g.va, val[2 * i + 1] = g.vb;
    rhs[i] = g.rhs, sense[i] = g.sense;
  }
  return QLXaddconstrs(m, n, 2 * n, beg.data(), ind.data(), val.data(), sense.data(), rhs.data(), nullptr);
}
// Checks every row of m against `want` (terms by variable, sense, side).
struct WantRow {
  std::vector<std::pair<int, double>> terms;
  char sense;
  double rhs;
};
void check_rows(QLXmodel *m, const std::vector<WantRow> &want) {
  const int n = static_cast<int>(want.size());
  CHECK_EQ(int_attr(m, "NumConstrs"), n);
  int nnz = 0;
  CHECK_EQ(QLXgetconstrs(m, &nnz, nullptr, nullptr, nullptr, 0, n), 0);
  std::vector<int> beg(n + 1), ind(nnz), all(n);
  std::vector<double> val(nnz), rhs(n);
  std::vector<char> sense(n);
  CHECK_EQ(QLXgetconstrs(m, &nnz, beg.data(), ind.data(), val.data(), 0, n), 0);
  beg[n] = nnz;
  for (int i = 0; i < n; ++i) all[i] = i;
  CHECK_EQ(QLXgetdblattrlist(m, "RHS", n, all.data(), rhs.data()), 0);
  CHECK_EQ(QLXgetcharattrlist(m, "Sense", n, all.data(), sense.data()), 0);
  int wrong = 0;
  for (int r = 0; r < n; ++r) {
    bool same = beg[r + 1] - beg[r] == static_cast<int>(want[r].terms.size()) && sense[r] == want[r].sense &&
                rhs[r] == want[r].rhs;
    for (int k = beg[r]; same && k < beg[r + 1]; ++k)
      same = ind[k] == want[r].terms[k - beg[r]].first && val[k] == want[r].terms[k - beg[r]].second;
    wrong += !same;
  }
  CHECK_EQ(wrong, 0);
}
}  // namespace

static void bulk_rows_in_large_blocks() {
  QLXenv *env = make_env();
  QLXmodel *m = make_model_with_vars(env, kBlockVars);
  std::vector<WantRow> want;
  auto expect = [&](int r0, int n) {
    for (int r = r0; r < r0 + n; ++r) {
      const GenRow g = gen_row(r);
      want.push_back({{{g.a, g.va}, {g.b, g.vb}}, g.sense, g.rhs});
    }
  };
  int next = 0;
  for (int n : {3, 70000, 1, 300000, 5000, 800000}) {
    CHECK_EQ(add_gen_block(m, next, n), 0);
    expect(next, n);
    next += n;
    // One row on its own between the blocks.
    const GenRow g = gen_row(next);
    int ind[] = {g.a, g.b};
    double val[] = {g.va, g.vb};
    CHECK_EQ(QLXaddconstr(m, 2, ind, val, g.sense, g.rhs, nullptr), 0);
    expect(next++, 1);
  }
  CHECK_EQ(QLXupdatemodel(m), 0);
  check_rows(m, want);
  // Rows changed in place: one grows and moves to the pool's end, one loses
  // a term; then every third row and variable 5 are deleted.
  const int grown = 1100000, shrunk = 70001;
  int crow[] = {grown, shrunk};
  int cvar[] = {kBlockVars - 1, want[shrunk].terms[0].first};
  double cval[] = {3.5, 0.0};
  CHECK_EQ(QLXchgcoeffs(m, 2, crow, cvar, cval), 0);
  want[grown].terms.push_back({kBlockVars - 1, 3.5});
  want[shrunk].terms.erase(want[shrunk].terms.begin());
  std::vector<int> gone;
  for (int r = 0; r < static_cast<int>(want.size()); r += 3) gone.push_back(r);
  CHECK_EQ(QLXdelconstrs(m, static_cast<int>(gone.size()), gone.data()), 0);
  int var5 = 5;
  CHECK_EQ(QLXdelvars(m, 1, &var5), 0);
  CHECK_EQ(QLXupdatemodel(m), 0);
  std::vector<WantRow> kept;
  for (size_t r = 0; r < want.size(); ++r) {
    if (r % 3 == 0) continue;
    WantRow w = want[r];
    w.terms.clear();
    for (auto t : want[r].terms)
      if (t.first != 5) w.terms.push_back({t.first > 5 ? t.first - 1 : t.first, t.second});
    kept.push_back(w);
  }
  check_rows(m, kept);
  QLXmodel *copy = QLXcopymodel(m);
  CHECK(copy != nullptr);
  check_rows(copy, kept);
  QLXfreemodel(copy);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

// A block refused in a late chunk of its rows adds nothing, also where an
// earlier row needs merging; the rows before and after it are intact.
static void bulk_block_refused_late() {
  QLXenv *env = make_env();
  QLXmodel *m = make_model_with_vars(env, kBlockVars);
  std::vector<WantRow> want;
  CHECK_EQ(add_gen_block(m, 0, 9000), 0);
  for (int r = 0; r < 9000; ++r) {
    const GenRow g = gen_row(r);
    want.push_back({{{g.a, g.va}, {g.b, g.vb}}, g.sense, g.rhs});
  }
  const int n = 20000;
  std::vector<int> beg(n), ind(2 * n);
  std::vector<double> val(2 * n, 1.0), rhs(n, 1.0);
  std::vector<char> sense(n, '<');
  for (int i = 0; i < n; ++i) beg[i] = 2 * i, ind[2 * i] = i % 300, ind[2 * i + 1] = 300 + i % 300;
  std::swap(ind[200], ind[201]);  // row 100 out of order: merged, not copied as it stands
  struct Fault {
    int row;
    const char *what;
  };
  for (Fault f : {Fault{15000, "variable"}, Fault{19999, "side"}, Fault{12345, "sense"}, Fault{8200, "coefficient"}}) {
    std::vector<int> bad_ind = ind;
    std::vector<double> bad_val = val, bad_rhs = rhs;
    std::vector<char> bad_sense = sense;
    if (std::string(f.what) == "variable") bad_ind[2 * f.row + 1] = kBlockVars;
    if (std::string(f.what) == "side") bad_rhs[f.row] = -QLX_INFINITY;
    if (std::string(f.what) == "sense") bad_sense[f.row] = '!';
    if (std::string(f.what) == "coefficient") bad_val[2 * f.row] = NAN;
    CHECK(QLXaddconstrs(m, n, 2 * n, beg.data(), bad_ind.data(), bad_val.data(), bad_sense.data(), bad_rhs.data(),
                        nullptr) != 0);
    if (std::string(f.what) == "side")  // named by its position in the model
      CHECK(std::string(QLXgetmerrormsg(m)).find("constraint " + std::to_string(9000 + f.row)) != std::string::npos);
  }
  CHECK_EQ(add_gen_block(m, 9000, 5000), 0);
  for (int r = 9000; r < 14000; ++r) {
    const GenRow g = gen_row(r);
    want.push_back({{{g.a, g.va}, {g.b, g.vb}}, g.sense, g.rhs});
  }
  CHECK_EQ(QLXupdatemodel(m), 0);
  check_rows(m, want);
  QLXfreemodel(m);
  QLXfreeenv(env);
}

int main() {
  bulk_rows();
  bulk_qconstrs();
  bulk_block_with_rows_to_merge();
  bulk_rows_in_large_blocks();
  bulk_block_refused_late();
  quadratic();
  sos();
  general();
  clean();
  return check_report("test_elements");
}
