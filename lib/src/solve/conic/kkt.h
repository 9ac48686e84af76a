// The conic engine's own linear-system backend for the solver (its table,
// QocoLinSys in qoco_api.h): every KKT system factored by the LDL' of
// linalg/kkt_ldl/kkt_ldl.h in the order of linalg/order.h, supernodal or column by
// column as its symbolic analysis chooses, with the solver's own pivot
// rule and static regularisations and nothing added, so that a solve's
// residual is the solver's. Its refinement is held to the answer's size
// (the solver's absolute tolerance scaled down where the answer is below
// 1), and a solve whose refinement in double ends above the solver's
// tolerance is made again with the system factored in extended precision
// (a small system's fallback, kkt.cpp; not in calls kept in double,
// keep_kkt_in_double). The solver's own factorisation is
// left only where our analysis or its storage fails.
//
// A factorisation of ours looks at the call's stop flag and deadline
// between its panels (a few milliseconds apart): once either says stop it
// ends there, lowers the solver's iteration limit to 1 (as the call's watch
// does, conic/program_call.cpp) and from then on gives the solver zero steps, so the
// call ends after the iteration under way without moving from where it
// was; supernodal_kkt_stop tells the caller, who must not take that call's
// point as the solver's answer.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "solve/libs/qoco_api.h"

namespace qlx {

// Ends a solver call in progress: its loop reads the iteration limit in its
// settings before every iteration, so with the limit lowered to 1 the call
// returns after the iteration under way, with its best point so far, as at
// its own limit (the release that qoco_api.h pins; its struct is left as a
// finished call leaves it). Called by the call's watch (CallWatch, conic/program_call.cpp)
// and by a stopped factorisation of ours.
void end_solver_call(void *settings);

// Why a call's factorisation was ended early (kNone: it was not, or the
// backend is the solver's own), and the part of its work done then.
struct KktStop {
  enum Reason { kNone = 0, kFlag = 1, kDeadline = 2 };
  Reason reason = kNone;
  double done = 1.0;
};

// Cones of at least this many entries are not put into the KKT system as
// their dense Nesterov-Todd block B = W'W (which couples all their rows) but
// expanded: B = D + u u' - v v' with D diagonal and positive and D - v v'
// positive definite, so the cone's rows z, with two added rows s and t,
//   [ -D   u   v ] [z]
//   [  u'  1   0 ] [s]
//   [  v'  0  -1 ] [t]
// have B's system as their Schur complement on z (eliminating s gives
// -u u', t gives +v v'), and the system stays quasi-definite: s joins the
// positive rows, the negative block [-D, v; v', -1] is definite. conic/program_flat.cpp
// keeps a cone whole only where this backend will expand it
// (kExpandedConeMin there too).
constexpr int kExpandedConeMin = 16;

// D's diagonal, u and v of one cone's block (its upper triangle packed
// column by column, as the solver keeps it: B = eta^2 (2 w w' - J), J =
// diag(1, -1, ..., -1), w' J w = 1), recovered from the block itself (the
// block is all the solver's table passes, and every split that gives it
// back to its rounding is as exact as the block). False where the block is
// not of that form (not finite, q < 3).
bool expand_block(const double *block, int q, double *diag, double *u, double *v);

// y = K v for K symmetric of n rows by its upper triangle (column j: rows
// ri[t] <= j with values kx[t], cp[j] <= t < cp[j + 1], at most one of them
// the diagonal, at diag_t[j], or -1): the product the refinement's residual
// takes, one pass over the triangle without a test an entry, its sums in
// the order of the entries.
void upper_product(int n, const int *cp, const int *ri, const double *kx, const int *diag_t, const double *v,
                   double *y);

// A KKT system's pattern, order and symbolic factorisation, kept from an
// estimate (kkt_iteration_seconds) for the solver's call on the same
// program, whose backend then orders and analyses nothing again
// (KeptAnalysis, below).

// Made on the thread that calls qoco_setup, before the call, and kept until
// install_supernodal_kkt after it: the solver's setup of its linear system
// (the table entry of the solver's library, replaced once per process by
// one that hands on to it where no hook is under way on its thread) then
// makes ours instead, from the solver's scaled program: the system is
// ordered and analysed once, by us, and the solver's own ordering,
// elimination tree and factor storage (as large as ours: two factors'
// storage at once while ours was made after it) are never made. Where
// ours cannot be made (its analysis or storage fails) the solver's own
// setup follows. Without the solver's table (a library
// without it) it does nothing, and install_supernodal_kkt makes ours after
// the setup as before.
struct KktAnalysis;
struct KktAnalysisFree {
  void operator()(KktAnalysis *a) const;
};
using KeptAnalysis = std::unique_ptr<KktAnalysis, KktAnalysisFree>;
class KktSetupHook {
 public:
  KktSetupHook(const QocoApi *api, const std::atomic<int> *flag, std::chrono::steady_clock::time_point deadline,
               int threads, KeptAnalysis *kept);
  ~KktSetupHook();
  KktSetupHook(const KktSetupHook &) = delete;
  KktSetupHook &operator=(const KktSetupHook &) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
  friend bool install_supernodal_kkt(const QocoApi *, QocoSolver *, const std::atomic<int> *,
                                     std::chrono::steady_clock::time_point, int, double *, double *, int *,
                                     KeptAnalysis *, KktSetupHook *);
};

// Replaces the solver's linear-system backend (after a successful
// qoco_setup, before qoco_solve) by ours: where `hook` made ours during the
// setup, the solver's table is pointed at ours; otherwise ours is made now
// and the solver's own data is released through its own table's cleanup.
// qoco_cleanup then frees ours. Otherwise, or where the analysis or the
// storage fails, the solver keeps its own.
// `flag` (may be null) and `deadline` end its factorisations early, as
// above. Returns whether it was replaced; `pairs`, where given, gets the
// multiply-add pairs of one factorisation, and `first_seconds` the
// estimated seconds of the first factorisation (kkt_ldl.h's rates; 0 where
// the analysis failed). Where that exceeds the time to the deadline nothing
// is replaced. A large factorisation uses up to `threads` threads
// (SupernodalLdl::set_threads). `expanded` gets how many cones of
// kExpandedConeMin entries or more were expanded. `kept` (may be null or empty): an estimate's
// analysis, taken where its pattern is the solver's system's.
bool install_supernodal_kkt(const QocoApi *api, QocoSolver *solver, const std::atomic<int> *flag,
                            std::chrono::steady_clock::time_point deadline, int threads, double *pairs = nullptr,
                            double *first_seconds = nullptr, int *expanded = nullptr, KeptAnalysis *kept = nullptr,
                            KktSetupHook *hook = nullptr);

// Seconds an iteration of the solver spends on what the cones' sizes
// decide, for the program `d` (its pattern only: P, A, G, l and the cones'
// sizes): the factorisation of its KKT system in the layout our analysis
// chooses, at kkt_ldl.h's fixed prices (so that programs compare the same
// on any machine and in any run), plus the solver's own Nesterov-Todd
// scaling, whose
// W'W costs a cone of q entries about q^3 / 2 multiply-adds (not
// vectorised: kNtPairSeconds each; 1000 cones of 41 entries, about 30 ms
// an iteration). Negative where the analysis fails. `keep`, where given,
// gets the analysis (for install_supernodal_kkt: the solver's system has
// P's diagonal whole, so `d`'s P must have it too for the patterns to be
// the same).
constexpr double kNtPairSeconds = 1e-9;
double kkt_iteration_seconds(const QocoData &d, KeptAnalysis *keep = nullptr);
// That scaling's part alone, for cones of sizes q[0 .. nsoc).
double nt_scaling_seconds(const int *q, int nsoc);

// The call's solves stay in double: no fallback to a factor in extended
// precision (kkt.cpp, kkt_solve) where their refinement ends above the
// solver's tolerance. For calls whose answer is a fallback's own (the
// polishing's second way, conic/program_duals.cpp). A factorisation of such a
// call with a pivot that is not finite ends the call after the iteration
// under way (the solver's call then reports no solution). Nothing where
// the backend is the solver's own.
void keep_kkt_in_double(QocoSolver *solver);

// The call's factorisations start at the solver's regularisation of the
// equality block and move to `raised` (when larger) from the first solve
// whose answer missed its refinement's target without any step lowering
// the residual (nor the fallback in extended precision reaching it): the
// factor is then too inexact for refinement, which a small regularisation
// makes it where many columns have no curvature of their own (only the
// equality rows hold them). Nothing where the backend is the solver's own.
void raise_eq_reg(QocoSolver *solver, double raised);

// Whether the call's factorisation was ended early (after qoco_solve,
// before qoco_cleanup).
KktStop supernodal_kkt_stop(const QocoSolver *solver);

// Whether the solver's factorisations are ours (install_supernodal_kkt):
// a large one looks at the call's stop flag and deadline as it works.
bool supernodal_kkt_installed(const QocoSolver *solver);

}  // namespace qlx
