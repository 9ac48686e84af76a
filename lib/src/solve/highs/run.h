// A run on HiGHS: the engine-neutral run state (run/run.h) beside the HiGHS
// instance that solves it, and what the HiGHS adapter's parts share: the
// callback that turns HiGHS's events into the run's (callbacks.cpp), our
// parameters as HiGHS options (params.cpp), its answer read into the
// results (results.cpp), the QP solver run in slices (qp_slices.cpp), an
// LP's run on a kept instance (warm.cpp) and the extras a solved instance
// answers (extras.cpp).
#pragma once

#include "solve/libs/highs_instance.h"
#include "solve/proofs/check_memo.h"
#include "solve/run/run.h"

namespace qlx {

// Where the callback of a run's HiGHS instance finds the run. It is
// registered once per instance (Highs_setCallback) and goes with the
// instance when the instance is kept, so that a run going on with a kept
// instance only points it at itself: Highs_setCallback sizes HiGHS's buffer
// for a user's solution by the columns the instance holds at that moment,
// and HiGHS's C interface copies that buffer whole at every callback (each
// simplex iteration's interrupt check), which a registration made while
// the instance is still empty leaves empty.
struct HighsCallbackTarget {
  Run *run = nullptr;  // null between runs: the callback does nothing
  // The whole value each column of the instance's MIP is moved by (empty:
  // none; adapter.cpp, far_integer_shift): HiGHS's value of a column is the
  // model's less this. The callback's solutions are moved back and forth.
  std::vector<double> shift;
};

// A point of the model's columns from the instance's (`x` plus `shift`)
// and back (`x` less it): exact, as both are whole where a column moved.
void from_highs_columns(const std::vector<double> &shift, double *x);
void to_highs_columns(const std::vector<double> &shift, double *x);

// An LP's HiGHS instance kept after its run with what it holds (its model's
// costs, bounds and sides, and the column and row counts), so that the next
// run of the same model passes HiGHS only what changed and HiGHS goes on
// from its own basis and factorisation (warm.cpp).
struct HighsWarm {
  // Before the instance, so that it outlives the instance's destruction.
  std::unique_ptr<HighsCallbackTarget> target;
  HighsPtr instance;
  // Whether the next run may go on with it: an LP solved from the model's
  // own store, without rows the run added.
  bool reusable = false;
  std::string options;  // apply_params's text of the run (see there)
  int nv = 0, nc = 0, sense = 1;
  double offset = 0.0;
  std::vector<double> cost, clo, cup, rlo, rup;
  // Set where a run's copy of the model took the five vectors above
  // (refill_solver_lp's `lent`): the record then holds none of them, and
  // this lists the values the copy replaced, for warm_load's comparison.
  LentValues lent;
  // The model's VBasis and CBasis as the run left them, `has_*` false when
  // the run left none: what the next run compares the model's with, to tell
  // a basis written since from the one HiGHS holds.
  std::vector<int> vbasis, cbasis;
  bool has_vbasis = false, has_cbasis = false;
  // The store's int column stamps (ExtraCols::int_stamp) of the columns and
  // rows as the run left them (0: not known): where both are the same at
  // the next run, the model's basis is the one above without a compare.
  uint64_t basis_stamp[2] = {0, 0};
  uint64_t journal_epoch = 0;  // the store's matrix journal when the run ended
  // Where the store's value journal stood when the run's copy of the model
  // was made: the costs, bounds and sides above are the store's as of then.
  ValueMark values;
  // The extras' answers ran HiGHS again with options of their own (the
  // barrier's point, the simplex basis): apply_params is needed in full.
  bool options_touched = false;
  // What the answer check measured on the run's answer, for the check of
  // the next run's while the matrix stays as it is.
  std::shared_ptr<CheckMemo> memo;
};

struct HighsRun {
  // Helper instances given back during the run (completion of offered
  // solutions) are destroyed only after the main instance: destroying one
  // resets the thread's task scheduler. Members go in reverse order, so the
  // hold ends last.
  HighsHold hold;
  Run r;
  // The instance's callback target (see HighsCallbackTarget), made by
  // register_highs_callback or taken over from a kept instance.
  std::unique_ptr<HighsCallbackTarget> target;
  HighsPtr instance;
  void *h = nullptr;  // instance.get()
  // A QP's start (adapter.cpp, qp_start): the stop status of its LP
  // (kHighsModelStatusNotset: none), the null space of its vertex (-1: not
  // known), and the largest null space the time limit allows (0: any).
  HighsInt qp_stop = kHighsModelStatusNotset;
  int null_space = -1, null_space_cap = 0;
  // A QP's answer proven by the answer check after its point was finished
  // on its face (qp_slices.cpp), which the run reports as its
  // optimum; `proven` says whether there is one.
  Results finished;
  bool proven = false;
  // The check of the QP solver's optimum made as its slices ended
  // (qp_slices.cpp), handed to the run's answer: where that answer is the
  // same, its check at the run's end is this one (check_answer).
  AnswerCheck solver_check;
  // The QP solver's slices used the run's iteration budget without a proof
  // (qp_slices.cpp): the QP goes on to the next engine.
  bool over_budget = false;
  // The seconds of the QP solver's last slice, where the next would not
  // have ended soon enough (qp_slices.cpp, measured_too_slow; 0: none): the
  // QP goes on to the next engine.
  double too_slow = 0.0;
  // The run's options as apply_params sets them (an LP's: compared with a
  // kept instance's), and the kept instance the run goes on with (null: the
  // model is passed whole to a new one).
  std::string options;
  std::unique_ptr<HighsWarm> warm;
  // The answer check's memo of a run that went on with a kept instance
  // (r.check_memo), kept with the instance the run leaves.
  std::shared_ptr<CheckMemo> memo;
  // The record the run went on from once warm_load passed the changes,
  // its values brought to the run's model (set only then): the record the
  // run leaves takes them over (keep_highs_extras).
  std::unique_ptr<HighsWarm> spent;
  // The record this run leaves, where the record it went on from had lent
  // its values to the run's copy: it takes the copy's vectors once the run
  // is over (give_values_back), as nothing reads them after that.
  HighsWarm *values_to = nullptr;
  // The store's value journal when the run's copy of the model was made
  // (prepare), for the record the run leaves.
  ValueMark mark;
  // Per basis vector (columns, rows): whether the model's was the kept
  // record's, element for element, when the run went on from it
  // (pass_basis), and whether store_basis left the model's as it was. Where
  // both are known the record the run leaves takes the basis over, or
  // copies it, without comparing it again (keep_highs_extras).
  bool basis_as_kept[2] = {false, false};
  bool basis_held[2] = {false, false};
  // The run went on with a kept instance left silent and without a time
  // limit, and wanted it so (refresh_kept_options set neither): the record
  // it leaves needs neither set either.
  bool stayed_quiet = false;
};

// Registered with Highs_setCallback with the Run as `user`.
void highs_callback(int type, const char *message, const HighsCallbackDataOut *out,
                    HighsCallbackDataIn *in, void *user);
// Points the callback of the run's instance (hr.h) at the run: registered
// with a new target where the instance has none yet (hr.target null), the
// target taken over from a kept instance set to the run otherwise.
void register_highs_callback(HighsRun &hr);

// Sets HiGHS options of instance `h` from the model environment's
// parameters (for the root relaxation: silent, LP options); returns 0 or an
// error code with a text on the model. `sig`, when given, receives every
// option and value set, in order, but the log switch and the time limit
// (with h null, nothing else happens): two runs with the same text leave an
// instance with the same options once those two are set again.
int apply_params(Run &r, void *h, bool relaxation = false, std::string *sig = nullptr);
// Sets again, on an instance kept from a run with the same apply_params
// text, the options that change after apply_params: the log switch and the
// time limit (the end of a run sets them off) and presolve (a run that
// tells infeasible from unbounded turns it off). `quiet`: the instance was
// left silent without a time limit, as every run leaves it
// (keep_highs_extras) unless the extras ran it again with options of their
// own; a run that wants it so then sets neither again. Returns whether it
// set neither.
bool refresh_kept_options(Run &r, void *h, bool quiet);

// The largest null space that HiGHS's QP solver may factorise in the time
// the run has left, with at most a small margin past TimeLimit (0: no
// limit). `in_slices`: the factorisation starts now, at a slice's start,
// and is the slice's only one, so where HiGHS went first for want of time
// on the conic engine (Run::next_beyond_limit) it may fill the time left
// (and a tenth of the limit at most); otherwise it may come at any later point of
// the solve, or is the start's, which the engines after HiGHS are spared:
// it must fit in the margin alone (qp_slices.cpp).
int null_space_cap(const Run &r, bool in_slices);
// The QP solver's null space at a basis: the columns neither at an active
// bound nor fixed by an active row (a free column counts as free).
int null_space_of(const SolverModel &sm, const std::vector<HighsInt> &cols, const std::vector<HighsInt> &rows);

// Runs HiGHS's QP solver on hr.h in slices of its iterations, looking at
// the run's stop flag and TimeLimit between them (qp_slices.cpp),
// within the instance's `qp_iteration_limit` and `time_limit` for the
// whole. Before each slice the null space of its start is compared with
// null_space_cap: one too large to factorise in the time left ends the run
// at its time limit, and the slice's `qp_nullspace_limit` is that cap.
// A slice after which the objective has not moved (the solver cycling
// through degenerate bases) has its point finished on its face, and where
// the check proves that optimal the run ends with it (hr.proven,
// `*status` kHighsModelStatusOptimal). Past an iteration budget in
// proportion to the model the point is finished once more and, unproven,
// the run ends in a solve error with hr.over_budget set (handed on).
// Returns the last Highs_run's result; `*status` is the run's model
// status (kHighsModelStatusInterrupt where the run was asked to stop). The
// slices before the last have their iterations added to the run's counts.
HighsInt run_qp_in_slices(HighsRun &hr, HighsInt *status);
// The share of its iteration budget that run_qp_in_slices gives a run (1
// by default; the test suite's qlx_test_qp_budget_share lowers it).
void set_qp_budget_share(double share);

// The kept instance of the model's last run (its results' extras) when the
// run `hr` can go on with it: an LP of the model's own store with the same
// options and a matrix journal that follows from the kept one. Null
// otherwise.
const HighsWarm *usable_highs_warm(const HighsRun &hr, const Results &last);
// The kept instance's record in the results' extras where the model's
// next run may go on with it (whatever its options), or null.
HighsWarm *peek_highs_warm(const Results &last);
// Whether a run's copy of the model may take the kept record's values
// rather than copy them (not in the test suite's value journal checks,
// which compare the record whole).
bool lend_kept_values();
// At the run's very end: the run's copy's costs, bounds and sides moved to
// the record it leaves (hr.values_to), where it has one.
void give_values_back(HighsRun &hr);
// Takes the kept instance out of the results' extras, which then answer
// nothing more (the run's results replace them).
std::unique_ptr<HighsWarm> take_highs_warm(const Results &last);
// What warm_load did: the kept instance holds the run's model now (Done),
// it could not follow and the model is to be passed whole (Whole), or a
// coefficient was refused (Refused: its error code is returned on the model).
enum class WarmLoad { Done, Whole, Refused };
// Passes what changed since hr.warm's run to its instance (hr.h): deleted
// columns and rows, changed coefficients, costs, bounds, sides and the
// objective's sense and constant, then added columns and rows; then the
// model's basis where one was written since (or none left), else HiGHS
// keeps its own. `*rc`: the refusal's code.
WarmLoad warm_load(HighsRun &hr, int *rc);
// The kept columns and rows whose costs, bounds, types, sides or senses may
// differ from those of `w` (set since its mark, as the store's value
// journal lists them), ascending and once, and those added since (past its
// counts); false where the journal cannot tell (a new epoch since), and
// every value is to be compared.
bool values_listed(const Store &s, const HighsWarm &w, std::vector<int> &cols, std::vector<int> &rows);
// For the test suite: how warm_load reads the value journal (0: as a run
// does; 1: every value compared too, and each difference the journal does
// not list counted; 2: every value compared, the journal not read), and the
// runs that read it with the differences it missed since the mode was set.
void set_value_journal_mode(int mode);
// In mode 1, the run's copy of the model made again by fill_solver_lp and
// compared bitwise; a difference counts as missed.
void verify_refill(const Run &r);
// In mode 1, the costs, bounds and sides of the record a run went on from
// (HighsRun::spent, which warm_load brought to the run's model) compared
// bitwise with the run's copy of the model; a difference counts as missed.
void verify_spent(const HighsWarm &spent, const SolverModel &sm);
void value_journal_counts(long long *read, long long *missed);
// How many runs in this process went on with a kept instance (warm_load
// Done), for the test suite.
long long highs_warm_loads();
// The store's int column of `attr` (VBasis, CBasis), or null.
const std::vector<int> *store_int_column(const ExtraCols &x, int attr);
// Gives HiGHS the LP warm start of the model (adapter.cpp): its
// VBasis/CBasis, else a basis derived from PStart/DStart; nothing without
// either.
void set_highs_basis(HighsRun &hr);

// ---- results.cpp: HiGHS's answer read into the run's results ------------------------

// An info value of the instance (0 where HiGHS has none).
double info_dbl(void *h, const char *name);
int info_int(void *h, const char *name);
// Our status for HiGHS's model status `ms` (the adapter's file comment has
// the table).
int map_status(Run &r, HighsInt ms, bool have_sol, double nodes);
// The basis of the solve as the model's VBasis/CBasis (dropped where none).
void store_basis(HighsRun &hr, bool valid);
// The counts of the instance's last solve added to the run's.
void add_counts(HighsRun &hr);
// The run's counters as results.
void store_counts(const Run &r, Results &res);
// Whether the lazy constraints keep the solver's final solution x.
bool kept_by_lazy(const Run &r, const std::vector<double> &x, double tol);
// The solution a solve ends with.
struct Answer {
  std::vector<double> x;
  double obj = 0.0;
  bool have = false;
  bool from_solver = false;  // HiGHS's own (its duals and basis belong to it)
  bool rejected = false;     // HiGHS's, which the lazy constraints do not keep
};
// The solution to report, after the solve ended with model status ms.
Answer pick_answer(HighsRun &hr, HighsInt ms);
// The run's status from HiGHS's and the run's own; drops the answer where
// the status leaves none.
int final_status(HighsRun &hr, HighsInt ms, double nodes, Answer &a);
// The answer, its duals, bound, pool and basis as the run's results, and
// the status as the model's.
void store_results(HighsRun &hr, Results &res, int status, Answer &a);

// Keeps the solved instance with the results as their engine extras
// (extras.cpp) when it can answer for the model's own rows and
// columns: an LP solved to optimality with a valid basis, or found
// infeasible or unbounded with InfUnbdInfo 1 (those extras answer); and an
// LP ended optimal, infeasible or unbounded on the model's own rows and
// columns with the record of what it holds, for the model's next run (a
// HighsWarm). Takes the instance out of `hr`.
void keep_highs_extras(HighsRun &hr, Results &res, int status);
// Whether the instance's solution is the barrier's own (no crossover).
bool highs_barrier_x(void *h);

}  // namespace qlx
