// The model core's member implementations (object and lifetime, registries,
// lazy update, attribute access and log messages, element queries, copies
// and auxiliary environments, removal), named after the members of the
// class table in model.cpp, and the helpers that the other model units use.
//
// A Model keeps all its state in its instance dictionary; the core reads its
// own fields straight from there (never through __getattr__, so a Model
// whose __init__ never ran cannot recurse) and writes them as
// object.__setattr__ does.
#pragma once
#include <Python.h>

#include <vector>

#include "divozovuz100.h"
#include "handles/handle_common.h"
#include "runtime/decl.h"
#include "runtime/np.h"
#include "runtime/pyutil.h"
#include "runtime/ref.h"

namespace rz {

// --- helpers for the other model units -----------------------------------------

// The library model of a Model (null once disposed, or before it exists).
QLXmodel *model_ptr(PyObject *self);
// raise_model_freed() when the model is disposed.
void model_check_live(PyObject *self);
// The registry set-up (the model's __setup() with empty false).
void model_setup(PyObject *self);
// The registry of one kind (a list, or None before set-up and after
// dispose); borrowed.
PyObject *model_registry(PyObject *self, HandleKind kind);
// The registry of one kind for appending handles and reading its length
// only: rows whose handles are made when first read stay so (every other
// reader takes model_registry). QuelixError once the model is freed.
PyObject *model_appendable_registry(PyObject *self, HandleKind kind);
// Called once with the Model class: reads of its constraint registry and
// instance dictionary by name make the pending handles first.
void model_install_registry_reads(PyObject *cls);
// QuelixError(0, "Model has already been freed").
[[noreturn]] void raise_model_freed();
// Takes a freed library model's entry (None) out of __modelmap.
void model_forget_run_entry(QLXmodel *m);

// --- members -----------------------------------------------------------------------

// Object and lifetime.
PyObject *Model___init__(PyObject *const *a);
PyObject *Model___dir__(PyObject *const *a);
PyObject *Model___del__(PyObject *const *a);
PyObject *Model_dispose(PyObject *const *a);
PyObject *Model__typename(PyObject *const *a);
PyObject *Model__typeenum(PyObject *const *a);
inline constexpr Impl Model_close = close_by_dispose;
inline constexpr Impl Model___enter__ = enter_returns_self;
inline constexpr Impl Model___exit__ = exit_by_close;
PyObject *Model___repr__(PyObject *const *a);
PyObject *Model___getattr__(PyObject *const *a);
PyObject *Model___setattr__(PyObject *const *a);

// Registries.
PyObject *Model___setup(PyObject *const *a);
PyObject *Model___getVar(PyObject *const *a);
PyObject *Model___getConstr(PyObject *const *a);
PyObject *Model___getSOS(PyObject *const *a);
PyObject *Model___getQConstr(PyObject *const *a);
PyObject *Model___getGenConstr(PyObject *const *a);
PyObject *Model__owns(PyObject *const *a);
PyObject *Model___isAttrAvailable(PyObject *const *a);

// Lazy update, and the UpdateMode cached for one update period.
PyObject *Model_update(PyObject *const *a);
// The module's side of an update: the handles of pending additions
// numbered, pending deletions given to the library and their handles
// dropped; the library's own update is the caller's (QLXupdatemodel, or a
// run, which updates the model first).
void sync_handles(PyObject *self);
PyObject *Model___getupdatemode(PyObject *const *a);

// Attribute access and log messages.
PyObject *Model_getAttr(PyObject *const *a);
PyObject *Model_setAttr(PyObject *const *a);
PyObject *Model_prefetchAttr(PyObject *const *a);
PyObject *Model_message(PyObject *const *a);

// Element queries, copies and auxiliary environments.
PyObject *Model_getVars(PyObject *const *a);
PyObject *Model_getConstrs(PyObject *const *a);
PyObject *Model_getSOSs(PyObject *const *a);
PyObject *Model_getQConstrs(PyObject *const *a);
PyObject *Model_getGenConstrs(PyObject *const *a);
PyObject *Model_getVarByName(PyObject *const *a);
PyObject *Model_getConstrByName(PyObject *const *a);
PyObject *Model_getJSONSolution(PyObject *const *a);
PyObject *Model_getConcurrentEnv(PyObject *const *a);
PyObject *Model_discardConcurrentEnvs(PyObject *const *a);
PyObject *Model_getMultiobjEnv(PyObject *const *a);
PyObject *Model_discardMultiobjEnvs(PyObject *const *a);
PyObject *Model_copy(PyObject *const *a);

// Removal.
PyObject *Model_remove(PyObject *const *a);
PyObject *Model__removeone(PyObject *const *a);

// Solving (model_solve.cpp): runs, tuning and reset, the feasibility
// relaxation, derived models, batch submission and the callback-time
// methods.
PyObject *Model_optimize(PyObject *const *a);
PyObject *Model_optimizeBatch(PyObject *const *a);
PyObject *Model_computeIIS(PyObject *const *a);
PyObject *Model_tune(PyObject *const *a);
PyObject *Model_getTuneResult(PyObject *const *a);
PyObject *Model_reset(PyObject *const *a);
PyObject *Model_relax(PyObject *const *a);
PyObject *Model_fixed(PyObject *const *a);
PyObject *Model_presolve(PyObject *const *a);
PyObject *Model_dualize(PyObject *const *a);
PyObject *Model_feasibility(PyObject *const *a);
PyObject *Model_linearize(PyObject *const *a);
PyObject *Model_singleScenarioModel(PyObject *const *a);
PyObject *Model___feasrelax(PyObject *const *a);
PyObject *Model_feasRelaxS(PyObject *const *a);
PyObject *Model_feasRelax(PyObject *const *a);
PyObject *Model_terminate(PyObject *const *a);
PyObject *Model_cbProceed(PyObject *const *a);
PyObject *Model_cbStopOneMultiObj(PyObject *const *a);
PyObject *Model_cbGet(PyObject *const *a);
PyObject *Model__map_coldata_to_vars(PyObject *const *a);
PyObject *Model_cbGetNodeRel(PyObject *const *a);
PyObject *Model_cbGetSolution(PyObject *const *a);
PyObject *Model_cbSetSolution(PyObject *const *a);
PyObject *Model_cbUseSolution(PyObject *const *a);
PyObject *Model_cbCut(PyObject *const *a);
PyObject *Model_cbLazy(PyObject *const *a);
PyObject *Model___cbCutOrLazy(PyObject *const *a);

// Objective, parameters and files (model_objective.cpp).
PyObject *Model_setObjective(PyObject *const *a);
PyObject *Model_setObjectiveN(PyObject *const *a);
PyObject *Model__setMObjectiveN(PyObject *const *a);
PyObject *Model_getObjective(PyObject *const *a);
PyObject *Model_setPWLObj(PyObject *const *a);
PyObject *Model_getPWLObj(PyObject *const *a);
PyObject *Model_setParam(PyObject *const *a);
PyObject *Model_fixTuneParam(PyObject *const *a);
PyObject *Model_resetParams(PyObject *const *a);
PyObject *Model_getParamInfo(PyObject *const *a);
PyObject *Model_read(PyObject *const *a);
PyObject *Model_write(PyObject *const *a);

// Printed reports (model_reports.cpp).
PyObject *Model__splitlongmessage(PyObject *const *a);
PyObject *Model_display(PyObject *const *a);
PyObject *Model_printAttr(PyObject *const *a);
PyObject *Model__getConstrName(PyObject *const *a);
PyObject *Model_printQuality(PyObject *const *a);
PyObject *Model_printStats(PyObject *const *a);

// The objective conversion (model_simple_expr.cpp), which the module-level
// __simpleexpr (util.cpp) also is: a new LinExpr, or a new QuadExpr when the
// value has quadratic terms.
Ref simple_expr(PyObject *arg);

// --- shared helpers (model_common.cpp) ---
// The library position of a term's variable: refused with "Variable not in
// model" unless the variable is the model's own (`mine` is its _cmodel) and
// has a position.
int model_var_position(PyObject *mine, PyObject *var);
// A count of the positions that model_var_position read through Python-level
// calls (handles other than the module's own, with their fields in place):
// code that keeps a model's fields across the reads of a row's positions
// reads them again when it changed.
unsigned long long model_slow_positions();
// The model's _cmodel field (None when unset), borrowed.
PyObject *model_cmodel(PyObject *self);
// The model's registry of `kind` (borrowed); QuelixError once the model is
// freed.
PyObject *model_live_registry(PyObject *self, HandleKind kind);
// The decoded position of a handle as a C integer (INT64_MIN when it does
// not fit).
long long model_handle_position(PyObject *h);
// Whether `h` carries the library handle `mine` (the model's _cmodel);
// `exact` when `h` is exactly one of the module's handle types.
bool model_owns_handle(PyObject *mine, PyObject *h, bool exact);

// Quadratic terms (model_quad.cpp). The arrays of the quadratic terms of `q`
// (its chain folded first): positions checked term by term, first variable
// before second; with `ordered` each pair is stored smaller position first.
struct QuadExprObject;
void quad_term_arrays(PyObject *mine, QuadExprObject *q, bool ordered, std::vector<int> &qrow,
                      std::vector<int> &qcol, std::vector<double> &qval);
// The model's handle of `kind` at position `pos` of its registry (borrowed;
// IndexError out of range, QuelixError once the model is freed).
PyObject *registry_item(PyObject *self, HandleKind kind, int pos);
// Appends the library's quadratic terms to `q`, with the model's handles.
void quad_append_terms(PyObject *self, QuadExprObject *q, int qnz, const int *qrow, const int *qcol,
                       const double *qval);

// What the matrix paths share (model_matrix.cpp). The term lists of a
// matrix quadratic function xQ_L' Q xQ_R + c' xc, with the positions of the
// variables as their handles store them (every variable checked to be the
// model's own): the linear part only when c is not None, always merged; the
// quadratic part only when Q is not None, merged when `merge_always` or when
// a variable vector's positions do not strictly increase.
struct MatrixTerms {
  int lnz = 0, qnz = 0;
  std::vector<int> lind, qrow, qcol;
  std::vector<double> lval, qval;
};
MatrixTerms matrix_terms(PyObject *self, PyObject *Q, PyObject *c, PyObject *xQ_L, PyObject *xQ_R,
                         PyObject *xc, bool merge_always);
// n new handles of `kind` for elements that the library has just accepted,
// appended to the registry in order and stored (new references) in
// slots[0 .. n-1], the slots of a new object array: positions under
// UpdateMode 1 when `positioned`, else -1.
void matrix_add_handles(PyObject *self, HandleKind kind, bool positioned, Py_ssize_t n,
                        PyObject **slots);
// Linear rows for one block call of the library: row r holds the terms
// ind/val[beg[r] .. beg[r + 1]) (beg[m] their end), sense[r], rhs[r] and,
// unless `names` is null, the name names[r].
struct LinearBlock {
  Py_ssize_t m = 0;
  const int *beg = nullptr, *ind = nullptr;
  const double *val = nullptr;
  const char *sense = nullptr;
  const double *rhs = nullptr;
  const char *const *names = nullptr;
};
// Adds the rows in one library call and returns the MConstr of shape
// `dims` over them, its handles made when first read (row_block.h). A block
// the library refuses adds nothing; its rows are then given one by one, so
// that the rows before the refused one stay in the model with their
// handles, and the refusal is raised, as row by row.
Ref add_linear_block(PyObject *self, const LinearBlock &rows, const std::vector<npy_intp> &dims);
// add_linear_block in two steps, for rows handed over in several blocks:
// library_add_rows adds a block in one library call (where the library
// refuses it, row by row up to the refused row) and returns the library's
// code with the rows added in *added; linear_rows_result then makes the
// MConstr over all rows added (rc 0) or gives the rows added their handles
// and raises the refusal.
int library_add_rows(PyObject *self, const LinearBlock &rows, Py_ssize_t *added);
Ref linear_rows_result(PyObject *self, int rc, Py_ssize_t added, const std::vector<npy_intp> &dims);
// v[i] as a bounds-tested buffer access reads it (a negative i counts from
// the end; IndexError beyond either end).
int matrix_position_at(const std::vector<int> &v, long long i);

// Matrix expressions (model_mexpr.cpp): the matrix branches of addConstr,
// the matrix objective, and the rows of a matrix linear expression for the
// callback's cuts and lazy constraints.
PyObject *Model__addNDConstr(PyObject *const *a);
PyObject *Model__addNDQConstr(PyObject *const *a);
PyObject *Model_setMObjective(PyObject *const *a);
PyObject *Model__v811_setMObjective(PyObject *const *a);
// True when the model's class replaces the member `name` (a PyUnicode) of
// the module's Model.
bool model_replaces(PyObject *self, PyObject *name);
// Linear rows, each one element compared with 0: row r's terms are
// ind/val[beg[r] .. beg[r+1]) and its right-hand side rhs[r].
struct MatrixRows {
  std::vector<int> beg{0};
  std::vector<int> ind;
  std::vector<double> val;
  std::vector<double> rhs;
  Py_ssize_t count() const { return static_cast<Py_ssize_t>(rhs.size()); }
};
// The rows of the elements of a matrix linear expression in C order, every
// variable checked as a callback-time term is (a variable of another model
// or without a position: QuelixError(0, "Variable not in model")).
MatrixRows callback_rows(PyObject *self, PyObject *mle);
// Refuses an MVar holding a variable of another model than the one whose
// `_cmodel` is `cmodel` (QLX.ERROR_NOT_IN_MODEL, "Variable not in model").
void check_mvar_in_model(PyObject *cmodel, PyObject *mvar);
// The same for an objective: a variable of another model is refused with
// QLX.ERROR_NOT_IN_MODEL; positions without a variable go to the library,
// which refuses them.
MatrixRows objective_rows(PyObject *self, PyObject *mle);
// The one element of a full-form MLinExpr held as term arrays, read from
// the arrays when every variable is this model's own with a position: its
// positions, its coefficients as they stand (repeats and zeros kept) and its
// constant. False, with nothing read or raised, for any other expression,
// which is then read through its element as before.
bool single_term_row(PyObject *self, PyObject *mle, std::vector<int> &lind, std::vector<double> &lval,
                     double &constant);

// Building (model_build.cpp): variables, constraints, ranges, generator
// constraints, bulk names and key shapes, coefficient and row queries.
PyObject *Model_addVar(PyObject *const *a);
PyObject *Model_addVars(PyObject *const *a);
PyObject *Model_addLConstr(PyObject *const *a);
PyObject *Model___addConstr(PyObject *const *a);
PyObject *Model_addConstr(PyObject *const *a);
PyObject *Model_addQConstr(PyObject *const *a);
PyObject *Model_addRange(PyObject *const *a);
PyObject *Model_addConstrs(PyObject *const *a);
PyObject *Model___indexname(PyObject *const *a);
PyObject *Model___genexpr_key(PyObject *const *a);
PyObject *Model___listify___init__(PyObject *const *a);
PyObject *Model___listify_flatten(PyObject *const *a);
PyObject *Model___listify_listify(PyObject *const *a);
PyObject *Model_getCoeff(PyObject *const *a);
PyObject *Model_chgCoeff(PyObject *const *a);
PyObject *Model_getCol(PyObject *const *a);
PyObject *Model_getRow(PyObject *const *a);
PyObject *Model_getQCRow(PyObject *const *a);
// Matrix modelling (model_matrix.cpp).
PyObject *Model_addMVar(PyObject *const *a);
PyObject *Model__nd_indexed_names(PyObject *const *a);
PyObject *Model__createX(PyObject *const *a);
PyObject *Model_addMConstr(PyObject *const *a);
PyObject *Model_addMQConstr(PyObject *const *a);
PyObject *Model_getA(PyObject *const *a);
PyObject *Model_getQ(PyObject *const *a);
// _nd_indexed_names(prefix, shape): the list of element names of a block.
Ref nd_indexed_names(PyObject *prefix, PyObject *shape);
// SOS and general constraints (model_genconstr.cpp): the adders, then the
// readers.
PyObject *Model_addSOS(PyObject *const *a);
PyObject *Model_addGenConstrMax(PyObject *const *a);
PyObject *Model_addGenConstrMin(PyObject *const *a);
PyObject *Model_addGenConstrAbs(PyObject *const *a);
PyObject *Model_addGenConstrAnd(PyObject *const *a);
PyObject *Model_addGenConstrOr(PyObject *const *a);
PyObject *Model_addGenConstrNorm(PyObject *const *a);
PyObject *Model_addGenConstrIndicator(PyObject *const *a);
PyObject *Model_addGenConstrPWL(PyObject *const *a);
PyObject *Model_addGenConstrPoly(PyObject *const *a);
PyObject *Model_addGenConstrExp(PyObject *const *a);
PyObject *Model_addGenConstrExpA(PyObject *const *a);
PyObject *Model_addGenConstrLog(PyObject *const *a);
PyObject *Model_addGenConstrLogA(PyObject *const *a);
PyObject *Model_addGenConstrPow(PyObject *const *a);
PyObject *Model_addGenConstrSin(PyObject *const *a);
PyObject *Model_addGenConstrCos(PyObject *const *a);
PyObject *Model_addGenConstrTan(PyObject *const *a);
PyObject *Model_addGenConstrLogistic(PyObject *const *a);
PyObject *Model_getSOS(PyObject *const *a);
PyObject *Model_getGenConstrMax(PyObject *const *a);
PyObject *Model_getGenConstrMin(PyObject *const *a);
PyObject *Model_getGenConstrAbs(PyObject *const *a);
PyObject *Model_getGenConstrAnd(PyObject *const *a);
PyObject *Model_getGenConstrOr(PyObject *const *a);
PyObject *Model_getGenConstrNorm(PyObject *const *a);
PyObject *Model_getGenConstrIndicator(PyObject *const *a);
PyObject *Model_getGenConstrPWL(PyObject *const *a);
PyObject *Model_getGenConstrPoly(PyObject *const *a);
PyObject *Model_getGenConstrExp(PyObject *const *a);
PyObject *Model_getGenConstrExpA(PyObject *const *a);
PyObject *Model_getGenConstrLog(PyObject *const *a);
PyObject *Model_getGenConstrLogA(PyObject *const *a);
PyObject *Model_getGenConstrPow(PyObject *const *a);
PyObject *Model_getGenConstrSin(PyObject *const *a);
PyObject *Model_getGenConstrCos(PyObject *const *a);
PyObject *Model_getGenConstrTan(PyObject *const *a);
PyObject *Model_getGenConstrLogistic(PyObject *const *a);
// The library's one-byte code of a sense or type: the first item of `obj`
// (model_common.cpp, as the three below).
char model_first_char(PyObject *obj);
// The host's ord() of a one-character item: a str of one character, or a
// bytes/bytearray of one byte (the host's errors otherwise).
long model_char_code(PyObject *item);
// A character code as the library's one-byte sense or type code; a code
// above 255 is refused with QuelixError(QLX.ERROR_INVALID_ARGUMENT).
char code_byte(long code);
// Whether the model's __getupdatemode() (cached for the update period) is 1.
bool model_updatemode_is_one(PyObject *self);
// The same answer (1 or 0) when the model holds it for the period, read
// without any Python-level call; -1 when it must be asked.
int model_updatemode_cached(PyObject *self);
// The element-index functions bound by util.cpp.
PyObject *util__extract_varlike_cindex(PyObject *const *a);
PyObject *util__extract_constrlike_cindex(PyObject *const *a);

}  // namespace rz
