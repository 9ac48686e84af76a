// Unit model: the imports of types, gc, itertools, re, dis and numbers, the
// guarded import of the in-memory text buffer class `QLXStringIO`, and the
// class statement of `Model`, the owner of one library model.
//
// The class is one table, in the order in which the class body defines its
// members, from `__init__` to `__getupdatemode`, with the nested class
// `__listify` among them. The doc strings are data in docs/model.h. The
// builder stores class-private names (two leading underscores, not two
// trailing) mangled as `_Model__name`, while each function keeps its source
// name in `__name__` and `__qualname__`.
//
// The members are implemented by concern in model_core.cpp, model_build.cpp,
// model_solve.cpp, model_objective.cpp, model_reports.cpp, model_matrix.cpp,
// model_mexpr.cpp, model_quad.cpp and model_genconstr.cpp, with shared
// helpers in model_common.cpp, and declared in model_impl.h.
#include "docs/model.h"
#include "model/model_impl.h"
#include "runtime/module.h"
#include "services/units.h"

namespace rz {
namespace {

// --- the nested class __listify ---------------------------------------------
//
// Defined in the class body after `__genexpr_key` and stored in Model's
// namespace as `_Model__listify`. Its __name__ is "__listify"; its
// __qualname__ is "Model._Model__listify" (the mangled name), and its
// functions' __qualname__s continue from it: "Model._Model__listify.flatten".
// No doc strings.

constexpr Member kListifyMembers[] = {
    {"__init__", Kind::Method, "(self, *indexes, **kwargs)", Model___listify___init__},
    {"flatten", Kind::Method, "(self, x)", Model___listify_flatten},
    {"listify", Kind::Method, "(self, arg, default)", Model___listify_listify},
};

// kModelMembers stores the address of this declaration in its NestedClass entry, so it has to
// stand before that table and stay alive at namespace scope. The three functions share state
// through the instance: `__init__` expands the index arguments with build_keys and stores index,
// kwargs and len, and listify reads index and kwargs back, so it needs what `__init__` stored. For
// the index arguments 2 and ['a', 'b'] the keys are (0, 'a'), (0, 'b'), (1, 'a'), (1, 'b') and len
// is 4; a plain number given as an option is then repeated four times.
constexpr ClassDecl kListify = class_decl("__listify", "object", nullptr, kListifyMembers);

// --- Model ------------------------------------------------------------------

constexpr Member kModelMembers[] = {
    // Construction, queries and building.
    {"__init__", Kind::Method, "(self, name='', env=None, cmodel=None)", Model___init__},
    {"__dir__", Kind::Method, "(self)", Model___dir__},
    {"__del__", Kind::Method, "(self)", Model___del__},
    {"dispose", Kind::Method, "(self)", Model_dispose, docs::kModel_dispose},
    {"_typename", Kind::Property, "(self)", Model__typename},
    {"_typeenum", Kind::Property, "(self)", Model__typeenum},
    {"close", Kind::Method, "(self)", Model_close, docs::kModel_close},
    {"__enter__", Kind::Method, "(self)", Model___enter__},
    {"__exit__", Kind::Method, "(self, exc_type, exc_value, traceback)", Model___exit__},
    {"__repr__", Kind::Method, "(self)", Model___repr__},
    {"__indexname", Kind::StaticMethod, "(name, index)", Model___indexname},
    {"__genexpr_key", Kind::StaticMethod, "(x)", Model___genexpr_key},
    {"__listify", Kind::NestedClass, nullptr, nullptr, nullptr, &kListify},
    {"_splitlongmessage", Kind::Method, "(self, longstring, sep=' ', length=90)", Model__splitlongmessage},
    {"display", Kind::Method, "(self, obj=None)", Model_display, docs::kModel_display},
    {"__getattr__", Kind::Method, "(self, name)", Model___getattr__},
    // Reaches the class through zero-argument super().
    {"__setattr__", Kind::Method, "(self, name, value)", Model___setattr__},
    {"__setup", Kind::Method, "(self, empty=False)", Model___setup},
    {"__getVar", Kind::Method, "(self, j)", Model___getVar},
    {"__getConstr", Kind::Method, "(self, i)", Model___getConstr},
    {"__getSOS", Kind::Method, "(self, s)", Model___getSOS},
    {"__getQConstr", Kind::Method, "(self, i)", Model___getQConstr},
    {"__getGenConstr", Kind::Method, "(self, i)", Model___getGenConstr},
    {"_owns", Kind::Method, "(self, object)", Model__owns},
    {"__isAttrAvailable", Kind::Method, "(self, attrname)", Model___isAttrAvailable},
    {"getVars", Kind::Method, "(self)", Model_getVars, docs::kModel_getVars},
    {"getConstrs", Kind::Method, "(self)", Model_getConstrs, docs::kModel_getConstrs},
    {"getJSONSolution", Kind::Method, "(self)", Model_getJSONSolution,
     docs::kModel_getJSONSolution},
    {"getSOSs", Kind::Method, "(self)", Model_getSOSs, docs::kModel_getSOSs},
    {"getQConstrs", Kind::Method, "(self)", Model_getQConstrs, docs::kModel_getQConstrs},
    {"getGenConstrs", Kind::Method, "(self)", Model_getGenConstrs, docs::kModel_getGenConstrs},
    {"getVarByName", Kind::Method, "(self, name)", Model_getVarByName, docs::kModel_getVarByName},
    {"getConstrByName", Kind::Method, "(self, name)", Model_getConstrByName,
     docs::kModel_getConstrByName},
    {"getConcurrentEnv", Kind::Method, "(self, num)", Model_getConcurrentEnv,
     docs::kModel_getConcurrentEnv},
    {"discardConcurrentEnvs", Kind::Method, "(self)", Model_discardConcurrentEnvs,
     docs::kModel_discardConcurrentEnvs},
    {"getMultiobjEnv", Kind::Method, "(self, num)", Model_getMultiobjEnv,
     docs::kModel_getMultiobjEnv},
    {"discardMultiobjEnvs", Kind::Method, "(self)", Model_discardMultiobjEnvs,
     docs::kModel_discardMultiobjEnvs},
    {"optimize", Kind::Method, "(self, callback=None)", Model_optimize, docs::kModel_optimize},
    {"optimizeBatch", Kind::Method, "(self)", Model_optimizeBatch, docs::kModel_optimizeBatch},
    {"computeIIS", Kind::Method, "(self, callback=None)", Model_computeIIS,
     docs::kModel_computeIIS},
    {"tune", Kind::Method, "(self)", Model_tune, docs::kModel_tune},
    {"getTuneResult", Kind::Method, "(self, i)", Model_getTuneResult, docs::kModel_getTuneResult},
    {"remove", Kind::Method, "(self, items)", Model_remove, docs::kModel_remove},
    {"_removeone", Kind::Method, "(self, item)", Model__removeone},
    {"reset", Kind::Method, "(self, clearall=0)", Model_reset, docs::kModel_reset},
    {"update", Kind::Method, "(self)", Model_update, docs::kModel_update},
    {"copy", Kind::Method, "(self)", Model_copy, docs::kModel_copy},
    {"write", Kind::Method, "(self, filename)", Model_write, docs::kModel_write},
    {"getParamInfo", Kind::Method, "(self, paramname)", Model_getParamInfo,
     docs::kModel_getParamInfo},
    {"setObjective", Kind::Method, "(self, expr, sense=None)", Model_setObjective,
     docs::kModel_setObjective},
    {"setObjectiveN", Kind::Method,
     "(self, expr, index, priority=0, weight=1.0, abstol=1e-6, reltol=0.0, name='')", Model_setObjectiveN,
     docs::kModel_setObjectiveN},
    {"_setMObjectiveN", Kind::Method,
     "(self, mexpr, index, priority, weight, abstol, reltol, name)", Model__setMObjectiveN},
    {"getObjective", Kind::Method, "(self, index=None)", Model_getObjective,
     docs::kModel_getObjective},
    {"setPWLObj", Kind::Method, "(self, var, x, y)", Model_setPWLObj, docs::kModel_setPWLObj},
    {"getPWLObj", Kind::Method, "(self, var)", Model_getPWLObj, docs::kModel_getPWLObj},
    {"setParam", Kind::Method, "(self, paramname, newval)", Model_setParam, docs::kModel_setParam},
    {"fixTuneParam", Kind::Method, "(self, paramname)", Model_fixTuneParam, docs::kModel_fixTuneParam},
    {"resetParams", Kind::Method, "(self)", Model_resetParams, docs::kModel_resetParams},
    {"read", Kind::Method, "(self, filename)", Model_read, docs::kModel_read},
    {"getAttr", Kind::Method, "(self, attrname, objs=None)", Model_getAttr, docs::kModel_getAttr},
    {"setAttr", Kind::Method, "(self, attrname, arg1, arg2=None)", Model_setAttr,
     docs::kModel_setAttr},
    {"prefetchAttr", Kind::Method, "(self, attrname)", Model_prefetchAttr, docs::kModel_prefetchAttr},
    {"message", Kind::Method, "(self, msg)", Model_message, docs::kModel_message},
    {"relax", Kind::Method, "(self)", Model_relax, docs::kModel_relax},
    {"fixed", Kind::Method, "(self)", Model_fixed, docs::kModel_fixed},
    {"presolve", Kind::Method, "(self)", Model_presolve, docs::kModel_presolve},
    {"dualize", Kind::Method, "(self)", Model_dualize, docs::kModel_dualize},
    {"feasibility", Kind::Method, "(self)", Model_feasibility, docs::kModel_feasibility},
    {"linearize", Kind::Method, "(self)", Model_linearize, docs::kModel_linearize},
    {"singleScenarioModel", Kind::Method, "(self)", Model_singleScenarioModel,
     docs::kModel_singleScenarioModel},

    // Relaxation, reports, building and callbacks.
    {"__feasrelax", Kind::Method,
     "(self, relaxobjtype, minrelax, vlen, clen, vars, lbpen, ubpen, constrs, rhspen)",
     Model___feasrelax},
    {"feasRelaxS", Kind::Method, "(self, relaxobjtype, minrelax, vrelax, crelax)", Model_feasRelaxS,
     docs::kModel_feasRelaxS},
    {"feasRelax", Kind::Method,
     "(self, relaxobjtype, minrelax, vars, lbpen, ubpen, constrs, rhspen)", Model_feasRelax,
     docs::kModel_feasRelax},
    {"printAttr", Kind::Method, "(self, attrname, filter='*')", Model_printAttr,
     docs::kModel_printAttr},
    {"_getConstrName", Kind::Method, "(self, index)", Model__getConstrName},
    {"printQuality", Kind::Method, "(self)", Model_printQuality, docs::kModel_printQuality},
    {"printStats", Kind::Method, "(self)", Model_printStats, docs::kModel_printStats},
    {"addVar", Kind::Method,
     "(self, lb=0.0, ub=1e100, obj=0.0, vtype='C', name='', column=None)", Model_addVar,
     docs::kModel_addVar},
    {"addVars", Kind::Method, "(self, *indexes, **kwargs)", Model_addVars, docs::kModel_addVars},
    {"addMVar", Kind::Method,
     "(self, shape, lb=None, ub=None, obj=None, vtype=None, name=None)", Model_addMVar,
     docs::kModel_addMVar},
    {"addLConstr", Kind::Method, "(self, lhs, sense=None, rhs=None, name='')", Model_addLConstr,
     docs::kModel_addLConstr},
    {"__addConstr", Kind::Method, "(self, expr, sense, lower, upper, name)", Model___addConstr},
    {"_addNDConstr", Kind::Method, "(self, ndle, sense, name)", Model__addNDConstr},
    {"_addNDQConstr", Kind::Method, "(self, ndqe, sense, name)", Model__addNDQConstr},
    {"addConstr", Kind::Method, "(self, lhs, sense=None, rhs=None, name='')", Model_addConstr,
     docs::kModel_addConstr},
    {"addQConstr", Kind::Method, "(self, lhs, sense=None, rhs=None, name='')", Model_addQConstr,
     docs::kModel_addQConstr},
    {"addRange", Kind::Method, "(self, expr, lower, upper, name='')", Model_addRange,
     docs::kModel_addRange},
    {"addConstrs", Kind::Method, "(self, constrs, name='')", Model_addConstrs,
     docs::kModel_addConstrs},
    {"_createX", Kind::Method, "(self, x)", Model__createX},
    {"_nd_indexed_names", Kind::StaticMethod, "(prefix, shape)", Model__nd_indexed_names},
    {"addMConstr", Kind::Method, "(self, A, x, sense, b, name='')", Model_addMConstr,
     docs::kModel_addMConstr},
    {"addMQConstr", Kind::Method,
     "(self, Q, c, sense, rhs, xQ_L=None, xQ_R=None, xc=None, name='')", Model_addMQConstr,
     docs::kModel_addMQConstr},
    {"getA", Kind::Method, "(self)", Model_getA, docs::kModel_getA},
    {"getQ", Kind::Method, "(self)", Model_getQ, docs::kModel_getQ},
    {"_v811_setMObjective", Kind::Method, "(self, Q, c)", Model__v811_setMObjective},
    {"setMObjective", Kind::Method,
     "(self, Q, c, constant, xQ_L=None, xQ_R=None, xc=None, sense=None)", Model_setMObjective,
     docs::kModel_setMObjective},
    {"addSOS", Kind::Method, "(self, type, vars, wts=None)", Model_addSOS, docs::kModel_addSOS},
    {"addGenConstrMax", Kind::Method, "(self, resvar, vars, constant=None, name='')", Model_addGenConstrMax,
     docs::kModel_addGenConstrMax},
    {"addGenConstrMin", Kind::Method, "(self, resvar, vars, constant=None, name='')", Model_addGenConstrMin,
     docs::kModel_addGenConstrMin},
    {"addGenConstrAbs", Kind::Method, "(self, resvar, argvar, name='')", Model_addGenConstrAbs,
     docs::kModel_addGenConstrAbs},
    {"addGenConstrAnd", Kind::Method, "(self, resvar, vars, name='')", Model_addGenConstrAnd,
     docs::kModel_addGenConstrAnd},
    {"addGenConstrOr", Kind::Method, "(self, resvar, vars, name='')", Model_addGenConstrOr,
     docs::kModel_addGenConstrOr},
    {"addGenConstrNorm", Kind::Method, "(self, resvar, vars, which, name='')", Model_addGenConstrNorm,
     docs::kModel_addGenConstrNorm},
    {"addGenConstrIndicator", Kind::Method,
     "(self, binvar, binval, lhs, sense=None, rhs=None, name='')", Model_addGenConstrIndicator,
     docs::kModel_addGenConstrIndicator},
    {"addGenConstrPWL", Kind::Method, "(self, xvar, yvar, xpts, ypts, name='')", Model_addGenConstrPWL,
     docs::kModel_addGenConstrPWL},
    {"addGenConstrPoly", Kind::Method, "(self, xvar, yvar, p, name='', options='')", Model_addGenConstrPoly,
     docs::kModel_addGenConstrPoly},
    // The adders put LOGISTIC right after EXP; the getters below put it
    // right after POW.
    {"addGenConstrExp", Kind::Method, "(self, xvar, yvar, name='', options='')", Model_addGenConstrExp,
     docs::kModel_addGenConstrExp},
    {"addGenConstrLogistic", Kind::Method, "(self, xvar, yvar, name='', options='')", Model_addGenConstrLogistic,
     docs::kModel_addGenConstrLogistic},
    {"addGenConstrExpA", Kind::Method, "(self, xvar, yvar, a, name='', options='')", Model_addGenConstrExpA,
     docs::kModel_addGenConstrExpA},
    {"addGenConstrLog", Kind::Method, "(self, xvar, yvar, name='', options='')", Model_addGenConstrLog,
     docs::kModel_addGenConstrLog},
    {"addGenConstrLogA", Kind::Method, "(self, xvar, yvar, a, name='', options='')", Model_addGenConstrLogA,
     docs::kModel_addGenConstrLogA},
    {"addGenConstrPow", Kind::Method, "(self, xvar, yvar, a, name='', options='')", Model_addGenConstrPow,
     docs::kModel_addGenConstrPow},
    {"addGenConstrSin", Kind::Method, "(self, xvar, yvar, name='', options='')", Model_addGenConstrSin,
     docs::kModel_addGenConstrSin},
    {"addGenConstrCos", Kind::Method, "(self, xvar, yvar, name='', options='')", Model_addGenConstrCos,
     docs::kModel_addGenConstrCos},
    {"addGenConstrTan", Kind::Method, "(self, xvar, yvar, name='', options='')", Model_addGenConstrTan,
     docs::kModel_addGenConstrTan},
    {"getCoeff", Kind::Method, "(self, constr, var)", Model_getCoeff, docs::kModel_getCoeff},
    {"chgCoeff", Kind::Method, "(self, constr, var, newvalue)", Model_chgCoeff,
     docs::kModel_chgCoeff},
    {"getCol", Kind::Method, "(self, var)", Model_getCol, docs::kModel_getCol},
    {"getRow", Kind::Method, "(self, constr)", Model_getRow, docs::kModel_getRow},
    {"getSOS", Kind::Method, "(self, sos)", Model_getSOS, docs::kModel_getSOS},
    {"getQCRow", Kind::Method, "(self, qc)", Model_getQCRow, docs::kModel_getQCRow},
    {"getGenConstrMax", Kind::Method, "(self, genconstr)", Model_getGenConstrMax, docs::kModel_getGenConstrMax},
    {"getGenConstrMin", Kind::Method, "(self, genconstr)", Model_getGenConstrMin, docs::kModel_getGenConstrMin},
    {"getGenConstrAbs", Kind::Method, "(self, genconstr)", Model_getGenConstrAbs, docs::kModel_getGenConstrAbs},
    {"getGenConstrAnd", Kind::Method, "(self, genconstr)", Model_getGenConstrAnd, docs::kModel_getGenConstrAnd},
    {"getGenConstrOr", Kind::Method, "(self, genconstr)", Model_getGenConstrOr, docs::kModel_getGenConstrOr},
    {"getGenConstrNorm", Kind::Method, "(self, genconstr)", Model_getGenConstrNorm, docs::kModel_getGenConstrNorm},
    {"getGenConstrIndicator", Kind::Method, "(self, genconstr)", Model_getGenConstrIndicator,
     docs::kModel_getGenConstrIndicator},
    {"getGenConstrPWL", Kind::Method, "(self, genconstr)", Model_getGenConstrPWL, docs::kModel_getGenConstrPWL},
    {"getGenConstrPoly", Kind::Method, "(self, genconstr)", Model_getGenConstrPoly, docs::kModel_getGenConstrPoly},
    {"getGenConstrExp", Kind::Method, "(self, genconstr)", Model_getGenConstrExp, docs::kModel_getGenConstrExp},
    {"getGenConstrExpA", Kind::Method, "(self, genconstr)", Model_getGenConstrExpA, docs::kModel_getGenConstrExpA},
    {"getGenConstrLog", Kind::Method, "(self, genconstr)", Model_getGenConstrLog, docs::kModel_getGenConstrLog},
    {"getGenConstrLogA", Kind::Method, "(self, genconstr)", Model_getGenConstrLogA, docs::kModel_getGenConstrLogA},
    {"getGenConstrPow", Kind::Method, "(self, genconstr)", Model_getGenConstrPow, docs::kModel_getGenConstrPow},
    {"getGenConstrLogistic", Kind::Method, "(self, genconstr)", Model_getGenConstrLogistic,
     docs::kModel_getGenConstrLogistic},
    {"getGenConstrSin", Kind::Method, "(self, genconstr)", Model_getGenConstrSin, docs::kModel_getGenConstrSin},
    {"getGenConstrCos", Kind::Method, "(self, genconstr)", Model_getGenConstrCos, docs::kModel_getGenConstrCos},
    {"getGenConstrTan", Kind::Method, "(self, genconstr)", Model_getGenConstrTan, docs::kModel_getGenConstrTan},
    {"terminate", Kind::Method, "(self)", Model_terminate, docs::kModel_terminate},
    {"cbProceed", Kind::Method, "(self)", Model_cbProceed, docs::kModel_cbProceed},
    {"cbStopOneMultiObj", Kind::Method, "(self, objnum)", Model_cbStopOneMultiObj,
     docs::kModel_cbStopOneMultiObj},
    {"cbGet", Kind::Method, "(self, what)", Model_cbGet, docs::kModel_cbGet},
    {"_map_coldata_to_vars", Kind::StaticMethod, "(coldata, v, dtype=None)", Model__map_coldata_to_vars},
    {"cbGetNodeRel", Kind::Method, "(self, vars)", Model_cbGetNodeRel, docs::kModel_cbGetNodeRel},
    {"cbGetSolution", Kind::Method, "(self, vars)", Model_cbGetSolution, docs::kModel_cbGetSolution},
    {"cbSetSolution", Kind::Method, "(self, vars, solution)", Model_cbSetSolution, docs::kModel_cbSetSolution},
    {"cbUseSolution", Kind::Method, "(self)", Model_cbUseSolution, docs::kModel_cbUseSolution},
    {"cbCut", Kind::Method, "(self, lhs, sense=None, rhs=None)", Model_cbCut, docs::kModel_cbCut},
    {"cbLazy", Kind::Method, "(self, lhs, sense=None, rhs=None)", Model_cbLazy, docs::kModel_cbLazy},
    {"__cbCutOrLazy", Kind::Method, "(self, lhs, sense, isCut)", Model___cbCutOrLazy},
    {"__getupdatemode", Kind::Method, "(self)", Model___getupdatemode},
};

// 152 statements in the class body: 151 functions and the nested class.
static_assert(sizeof(kModelMembers) / sizeof(kModelMembers[0]) == 152);

// The signature strings in the table and the implementing functions must agree, because the
// functions read their arguments by position. Model_addVar takes vtype from a[4], since vtype is
// the fifth name counted from self at a[0]. A starred parameter arrives as one tuple and a
// double-starred one as one dictionary, so addVars reads just a[0] to a[2]. A static method has no
// self slot: `__indexname` reads the name from a[0]. Reordering one side alone still compiles and
// hands a function the wrong objects.
constexpr ClassDecl kModel = class_decl("Model", "object", docs::kModel, kModelMembers);

// QLXStringIO: the class StringIO of a module named StringIO when the host
// has one, else io.StringIO. Only the ImportError family (the kept builtin,
// subclasses included) of the first attempt is caught; any other error of it,
// and any error of the fallback, ends the import.
void bind_qlxstringio() {
  // The reference is declared outside the try block so that the first attempt and the fallback
  // inside the handler can both fill it, and the bind at the end sees whichever succeeded. It
  // stays empty while the first import is failing.
  Ref cls;
  // A failed Python call reaches this block in two halves: the C++ exception PyErrSet, which
  // unwinds the stack, and Python's own error indicator, which holds the actual exception type.
  // The handler has to deal with both, as catching PyErrSet alone leaves the Python error pending.
  try {
    // Module name first, class name second; they happen to be equal here. The Python 3 standard
    // library has no module of this name, so on a plain installation this attempt fails with
    // ModuleNotFoundError and the handler takes over. If the host does offer such a module, its
    // class wins over the one in io.
    cls = import_from("StringIO", "StringIO");
  } catch (const PyErrSet &) {
    // The type test has to come before the indicator is cleared, because it reads the pending
    // error. ModuleNotFoundError passes it as a subclass of ImportError, while a SyntaxError
    // raised by a StringIO module that was found does not. The bare throw then passes on the same
    // C++ exception with the Python error still set, so the importer sees the original error and
    // not a failure of the fallback.
    if (!PyErr_ExceptionMatches(kept_builtin("ImportError"))) throw;
    // The first failure must be gone before Python code runs again. The interpreter expects no
    // pending error when a new import starts, and an indicator left set could make the fallback
    // look failed although it returned a class.
    PyErr_Clear();
    // This runs inside the handler, so a PyErrSet thrown here is not caught by the same try
    // statement. It leaves the function directly, and the bind below is skipped, so the name is
    // not bound to an empty reference.
    cls = import_from("io", "StringIO");
  }
  // Reached only when one of the two imports has succeeded. The call gets a plain pointer, while
  // cls keeps its own reference until the function returns, so the class stays alive throughout
  // the call.
  bind("QLXStringIO", cls.get());
}

}  // namespace

// Runs the module-level statements of the unit in their Python order: plain imports, the guarded
// import, then the class. The member functions fetch names such as dis, numbers, tupledict,
// LinExpr and Model with global() when they are called, not when this function runs. Names that
// other units provide therefore have to exist by the first call of a method that uses them, not
// before the class is defined, and a script that rebinds such a global changes what the methods
// find.
void unit_model() {
  import_module("types");
  import_module("gc");
  import_module("itertools");
  import_module("re");
  import_module("dis");
  // is_real_number falls back to numbers.Real for values that are neither floats nor integers,
  // when addConstr gets an expression compared with a two-element list. A Fraction passes, whereas
  // a string or a Decimal is refused. For x + 2 == [1, 5] both entries pass, and add_linear then
  // takes the constant 2 off both bounds, so the library receives the range -1 to 3 for x.
  import_module("numbers");
  // An error that leaves this call also skips the class statement below, so Model is not defined
  // when neither source can supply the buffer class.
  bind_qlxstringio();
  // The class is built first, since its result is the argument of the outer call; if building it
  // throws, the outer call does not run. The finished class matters later as well: addConstrs
  // compares the addConstr found on the type of self with the one found on the global Model. It
  // calls the native dispatcher directly only when the two are the same, so an override in a
  // subclass is still called for every generated constraint.
  model_install_registry_reads(define_class(kModel));
}

}  // namespace rz
