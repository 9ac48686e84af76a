// The conic engine's C functions, reached through a table filled when a model
// first needs them (solve/libs/qoco_api.cpp opens the library, through the
// loader's one routine, loader/library.h).
//
// The solver is the C library linked into the `qoco` wheel's extension
// module; it is not linked here, and its headers are not used: the types and
// functions below are our own declarations of its C interface, for the one
// release whose layouts they describe (kQocoVersion, checked at load). Its
// integers are C ints and its numbers doubles.
#pragma once

#include <string>

namespace qlx {

constexpr const char *kQocoVersion = "0.3.2";

// A matrix in compressed sparse column form; the solver reads the arrays it
// points to during setup (and copies them).
struct QocoCsc {
  int m, n, nnz;
  int *i;     // row of each entry
  int *p;     // start of each column, n + 1 entries
  double *x;  // values
};

// Settings, in the solver's own order. The solve loop of this release reads
// max_iters before every iteration (the library's own setting, not a copy),
// which is how a call in progress is ended early (conic/program_call.cpp, end_solver_call).
struct QocoSettings {
  int max_iters, ruiz_iters, max_ir_iters;
  double ir_tol;
  double kkt_static_reg_P, kkt_static_reg_A, kkt_static_reg_G, kkt_dynamic_reg;
  double abstol, reltol, abstol_inacc, reltol_inacc;
  unsigned char verbose;
};

// The answer of the last solve.
struct QocoSolution {
  double *x, *s, *y, *z;  // primal, cone slacks, equality duals, cone duals
  int iters, ir_iters;
  double setup_time_sec, solve_time_sec, analysis_time_sec;
  double obj, pres, dres, gap;
  int status;
};

// The solver's own matrices and vectors: a matrix holds a pointer to its
// compressed-column form, a vector its array and length.
struct QocoMatrix {
  QocoCsc *csc;
};
struct QocoVectorf {
  double *data;
  int len;
};
struct QocoVectori {
  int *data;
  int len;
};

// The program as the solver keeps it after setup (scaled, P with its
// static regularisation on the diagonal): the leading members, up to those
// the linear-system table reads.
struct QocoData {
  QocoMatrix *P;
  QocoVectorf *c;
  QocoMatrix *A, *At;
  QocoVectorf *b;
  QocoMatrix *G, *Gt;
  int *AtoAt, *GtoGt;
  QocoVectorf *h;
  int l, nsoc;
  QocoVectori *q;
  int n, m, p;
};

// The workspace: only its first member, the program, is read here.
struct QocoWorkspace {
  QocoData *data;
};

// The table of linear-system functions the solve loop calls for its KKT
// system [P + eP I, A', G'; A, -eA I, 0; G, 0, -(W'W + eG I)] (upper
// triangle; rows of x, then of the equalities, then of the cones; the
// Nesterov-Todd block W'W by cones, each cone's upper triangle column by
// column). setup is called by qoco_setup only; the others by qoco_solve
// (set_nt_identity: that block -I; update_nt: -W'W, its diagonal less eG;
// factor with the dynamic regularisation, positive pivots for the first n
// rows; solve b into x with iterative refinement against the system
// without the static regularisations, at most max_ir_iters steps while the
// residual's largest entry is at least ir_tol and falls) and cleanup by
// qoco_cleanup.
struct QocoLinSys {
  const char *(*name)();
  void *(*setup)(QocoData *, QocoSettings *, int, double *);
  void (*set_nt_identity)(void *, int);
  void (*update_nt)(void *, QocoVectorf *, double, int);
  void (*update_data)(void *, QocoData *);
  void (*factor)(void *, int, double);
  void (*solve)(void *, QocoWorkspace *, QocoVectorf *, QocoVectorf *, double, int);
  void (*cleanup)(void *);
};

// The solver: its settings, workspace, linear-system table and data, and
// solution.
struct QocoSolver {
  QocoSettings *settings;
  QocoWorkspace *work;
  QocoLinSys *linsys;
  void *linsys_data;
  QocoSolution *sol;
};

// Statuses of a solve.
enum QocoStatus : int { kQocoUnsolved = 0, kQocoSolved = 1, kQocoInaccurate = 2, kQocoNumerical = 3, kQocoMaxIter = 4 };

#define QLX_QOCO_FUNCTIONS(X)                                                                            \
  X(set_default_settings, void, (QocoSettings *))                                                        \
  X(qoco_set_csc, void, (QocoCsc *, int, int, int, double *, int *, int *))                             \
  X(qoco_setup, int,                                                                                     \
    (QocoSolver *, int, int, int, QocoCsc *, double *, QocoCsc *, double *, QocoCsc *, double *, int, int, \
     int *, QocoSettings *))                                                                             \
  X(qoco_update_settings, int, (QocoSolver *, const QocoSettings *))                                     \
  X(qoco_solve, int, (QocoSolver *))                                                                     \
  X(qoco_cleanup, int, (QocoSolver *))

struct QocoApi {
#define QLX_QOCO_MEMBER(name, ret, args) ret(*name) args = nullptr;
  QLX_QOCO_FUNCTIONS(QLX_QOCO_MEMBER)
#undef QLX_QOCO_MEMBER
  // The library's own linear-system table (its data symbol `backend`),
  // which qoco_setup points each solver at and whose setup it calls.
  QocoLinSys *backend = nullptr;
  std::string path;
};

// The loaded functions, or nullptr with `why` saying why they cannot be had
// (not installed, another release, not inside a Python process, hidden by
// RAZIDEZU_QOCO_LIBRARY set empty or by a test). Looked up once per
// process, the outcome kept for its life.
const QocoApi *qoco_api(std::string &why);


}  // namespace qlx
