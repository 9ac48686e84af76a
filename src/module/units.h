// The module's source units, in the order in which the import-time body runs
// them. Each runs the statements of its unit: imports, class statements,
// function definitions, aliases and values, binding names in the module
// namespace. A failure throws PyErrSet (or any C++ exception).
#pragma once

namespace rz {

void unit_extern();       //  1: os, __stringtobytes, __bytestostring
void unit_env();          //  2: Env
void unit_var();          //  3: Var
void unit_constr();       //  4: Constr
void unit_sos();          //  5: SOS
void unit_qconstr();      //  6: QConstr
void unit_genconstr();    //  7: GenConstr
void unit_tempconstr();   //  8: TempConstr
void unit_linexpr();      //  9: math
void unit_quadexpr();     // 10: math (again)
void unit_mvar();         // 11: MVar
void unit_mlinexpr();     // 12: MLinExpr
void unit_mquadexpr();    // 13: MQuadExpr
void unit_mconstr();      // 14: MConstr
void unit_mqconstr();     // 15: MQConstr
void unit_util();         // 16: __isscalar ... _all_refs_match
void unit_column();       // 17: Column
void unit_model();        // 18: types, gc, itertools, re, dis, numbers, QLXStringIO, Model
void unit_batch();        // 19: sys, Batch
void unit_genexpr();      // 20: _special_gcargs_concat, GenExpr and its kinds, makers, aliases
void unit_multidict();    // 21: multidict
void unit_attrconst();    // 22: AttrConstClass
void unit_attrutil();     // 23: __geterrormsg ... __prefetchattr
void unit_param();        // 24: ParamClass
void unit_paramconst();   // 25: ParamConstClass
void unit_exception();    // 26: QuelixError
void unit_callback();     // 27: __modelmap, CallbackClass
void unit_errorconst();   // 28: ErrorConstClass
void unit_statusconst();  // 29: StatusConstClass
void unit_tupledict();    // 30: tupledict
void unit_tuplelist();    // 31: operator, itertools, izip, __isstr, tuplelist
void unit_qlx();          // 32: __attrlist, QLX
void unit_quelix();       // 33: fnmatch ... Iterable, quelix, module-level functions

}  // namespace rz
