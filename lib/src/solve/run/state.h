// The per-model solve state: the results of the last run (values, duals,
// the answer check, what the engine offers beyond them), the installed
// callback and the stop flag, and the claim on the model's one run slot.
// Every room of solve/ and the layers above read it (through solve.h).
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "solve/run/terminate.h"
#include "solve/run/time/clock.h"
#include "store/store.h"

namespace qlx {

// What an engine offers beyond values and duals, kept with the results of
// the run that made it (the engine's state it needs, e.g. a solved
// instance, lives in the implementing object). Every answer defaults to
// "unavailable" (false), so an engine implements only what it has; the
// caller turns false into the attribute's "not available" error. Vectors
// are in the model's own columns and rows.
class EngineExtras {
 public:
  virtual ~EngineExtras() = default;
  // Sensitivity ranges of an LP optimum, one entry per column (cost, lb,
  // ub) or row (rhs): the interval within which the value may move with
  // the optimal basis unchanged.
  struct Ranges {
    std::vector<double> cost_lo, cost_hi, lb_lo, lb_hi, ub_lo, ub_hi, rhs_lo, rhs_hi;
  };
  virtual bool ranging(Ranges &) const { return false; }
  // A certificate of infeasibility: row multipliers y (FarkasDual) with
  // proof y'b - max over the bounds of (y'A)x > 0 (FarkasProof).
  virtual bool farkas(std::vector<double> & /*y*/, double & /*proof*/) const { return false; }
  // A quadratic row's part in that certificate: the linear inequality
  // val'x <= rhs (sparse, over the model's columns) that every x meeting the
  // row within the bounds meets, from the engine's multiplier of the row.
  struct Cut {
    std::vector<int> ind;
    std::vector<double> val;
    double rhs = 0.0;
  };
  // One per quadratic row (an empty one for a row without a part), or
  // false where the certificate has only the linear rows.
  virtual bool farkas_cuts(std::vector<Cut> & /*cuts*/) const { return false; }
  // A certificate of unboundedness: a ray r of the feasible set along
  // which the objective improves without end (UnbdRay).
  virtual bool unbounded_ray(std::vector<double> & /*ray*/) const { return false; }
  // The quadratic rows whose set is a cone (one flag per row; empty: none),
  // into which a ray may turn (ray_meets_definition, proofs/qp_ray.h).
  virtual std::vector<char> ray_cone_rows() const { return {}; }
  // The optimal basis: the basic column (>= 0) or slack (-1 - row) of each
  // row position, and solves with B (transpose: B') for a right-hand side
  // of one entry per row.
  virtual bool basis_head(std::vector<int> & /*head*/) const { return false; }
  virtual bool basis_solve(bool /*transpose*/, const std::vector<double> & /*rhs*/,
                           std::vector<double> & /*out*/) const {
    return false;
  }
  // The barrier's solution of an LP whose barrier run went on to a
  // crossover (the engine may solve again for it), in the model's columns.
  virtual bool barrier_point(std::vector<double> & /*x*/) const { return false; }
  // An estimate of the optimal basis's condition number (`exact`: computed
  // rather than estimated).
  virtual bool condition(bool /*exact*/, double & /*kappa*/) const { return false; }
};

// One residual of the answer check: the largest value, the sum, and the
// position (column, row or quadratic row, as the field says) of the largest;
// -1 when nothing was measured.
struct Residual {
  double max = 0.0, sum = 0.0;
  int index = -1;
  void add(double v, int i) {
    sum += v;
    if (v > max || index < 0) max = v, index = i;
  }
};

// The check of a continuous run's answer on the user's own model (rows,
// quadratic rows and cones, bounds as the user wrote them), measured at the
// reported X, Pi, QCPi and RC. Each residual is absolute; `scale` is what
// the check divides by before comparing with the tolerances.
struct AnswerCheck {
  bool done = false;     // the check ran; the fields below describe it
  bool passed = false;   // primal within FeasibilityTol and optimality shown
  bool primal_passed = false;  // primal within FeasibilityTol (and IntFeasTol)
  // Violations by X of the bounds (index: the column), the linear rows
  // (the row) and the quadratic rows and cones (the quadratic row).
  Residual primal_bound, primal_row, primal_qrow;
  // Stationarity |c_j + dq_j - A_j'Pi - sum_q QCPi_q grad q_j(x) - RC_j| of
  // each column j (index: the column; dq: the gradient of the objective's
  // quadratic part at x), and the
  // sign conditions' violations of Pi, QCPi and RC (a multiplier of the
  // wrong sign for the side its row or bound holds).
  Residual dual_stationarity, dual_sign;
  // |multiplier| * |distance from its side| of each row, quadratic row and
  // bound (index: the column for bounds, nv + the row for rows, nv + nc +
  // q for quadratic row q): what separates the objective from the dual bound.
  Residual complementarity;
  // Objective minus the dual objective (absolute); NaN when no duals.
  double gap = 0.0;
  double scale = 1.0;
  // A claim of unboundedness (UNBOUNDED, INF_OR_UNBD) of a continuous QP
  // was checked (`done` is then set too): whether the engine's ray is one
  // of the model (`ray`), and `passed` when the ray, and for UNBOUNDED a
  // solution within FeasibilityTol (`primal_passed`), back the claim.
  bool claim = false;
  bool ray = false;
  // The worst breach by X of an element of the model as the user wrote it
  // (user_check.h), as a multiple of what its tolerance allows (above 1:
  // broken), and the element with the amount, for the log.
  double user_breach = 0.0;
  std::string user_element;
  // The answer and run the check judged (check_answer's print of the run,
  // the status, the point and the multipliers), taken only for a check
  // kept for a later one (CheckReuse::keep): checked again unchanged in the
  // same run, the answer keeps this check (0: none taken).
  unsigned long long print = 0;
};

// What the last run left behind. The solution vectors have the lengths of
// the model at the time of the run; they are valid while the store's
// `solcount` is positive (an update that adds or deletes elements, a reset
// or a copy clears it).
// A number no earlier call returned in this process (Run::serial).
unsigned long long next_run_serial();

struct Results {
  bool ran = false;       // counters below describe a finished run
  double runtime = 0.0, work = 0.0, itercount = 0.0, nodecount = 0.0;
  int bariter = 0;
  bool mip = false;       // the last run solved a MIP
  const char *engine = nullptr;  // the name of the engine whose answer this is (null: none ran)
  double objval = 0.0;
  std::vector<double> objnval;  // each objective's value at the solution
  bool have_bound = false;
  double objbound = 0.0;
  double mipgap = kInf;
  std::vector<double> x, slack;
  // The solutions found, best first; pool[0] is x (left empty by an LP's
  // HiGHS run: x is read in its place). SolCount is their number.
  std::vector<std::vector<double>> pool;
  std::vector<double> pool_obj;
  // QCSlack: rhs - (a'x + x'Qx) of each quadratic constraint at x.
  std::vector<double> qcslack;
  bool have_duals = false;
  std::vector<double> rc, pi, qcpi;  // qcpi: one per quadratic constraint
  std::string no_duals;              // why there are none, when not the default text
  std::string no_ray;                // why UnbdRay is not given, when not the default text
  // What the engine offers beyond values and duals (null: nothing); read
  // through engine_extras(). Its answers belong to the model as it was at
  // the end of the run: the store's version then.
  std::shared_ptr<const EngineExtras> extras;
  uint64_t extras_version = 0;
  // X is the barrier's own solution (an LP solved by the barrier without
  // crossover): BarX.
  bool barrier_x = false;
  // Values derived from the above when first read (solve/results/extras.cpp).
  mutable std::shared_ptr<struct ExtraCache> cache;
  // The answer check's residuals of a continuous run (check.done false
  // for runs it does not cover).
  AnswerCheck check;
  // Largest violations of the stored solution, measured in the model.
  double boundvio = 0.0, constrvio = 0.0, intvio = 0.0;
  double boundviosum = 0.0, constrviosum = 0.0, intviosum = 0.0;
  int boundvioidx = -1, constrvioidx = -1, intvioidx = -1;
  // A multi-scenario run: one entry per scenario (the fields above are the
  // base model's). A scenario without a solution has an empty x and the
  // objective value +infinity (minimising; -infinity maximising).
  struct Scenario {
    int status = QLX_LOADED;
    double objval = kInf, objbound = -kInf;
    std::vector<double> x;
  };
  std::vector<Scenario> scen;
};

// The results' engine extras, or one that answers "unavailable" to all.
const EngineExtras &engine_extras(const Results &res);

// One per model, made on first use and kept for the model's life.
struct SolveState {
  std::atomic<bool> running{false};
  std::atomic<int> terminate{0};
  bool signal_armed = false;
  // Scenarios of a multi-scenario run not finished yet (callbacks read it).
  std::atomic<int> open_scenarios{0};
  QLXcallbackfn cb = nullptr;
  void *cbusr = nullptr;
  // The run's deadline, made once as optimize() starts from TimeLimit:
  // every engine and step of the run (a multi-scenario run's scenarios
  // included) asks it for the time left (clock.h).
  Deadline deadline;
  Results res;
};

// The model's solve state, made on first use (thread-safe).
SolveState &solve_state(Model *m);
// The state if it exists (thread-safe), else nullptr.
std::shared_ptr<SolveState> find_solve_state(Model *m);
// Whether a run of the model is in progress (any thread).
bool solve_running(Model *m);
// The refusal of a change or result read during a run:
// QLX_ERROR_OPTIMIZATION_IN_PROGRESS, its text stored on the model.
int in_progress(Model *m);
// 0, or in_progress(m) while a run of the model is in progress.
int check_not_running(Model *m);

// Claims the model's one run slot (a solve, an IIS computation, a tuning
// run) for the claim's life. While held, the run's stop flag starts cleared
// and QLXterminate finds the run. A second claim while one is held fails:
// status() is then QLX_ERROR_OPTIMIZATION_IN_PROGRESS with the text set on the model.
class RunClaim {
 public:
  RunClaim(Model *m, SolveState &st);
  ~RunClaim();
  RunClaim(const RunClaim &) = delete;
  RunClaim &operator=(const RunClaim &) = delete;
  int status() const { return rc_; }

 private:
  SolveState &st_;
  int rc_ = 0;
  std::optional<RunningEntry> entry_;
};

}  // namespace qlx
