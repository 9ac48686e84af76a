// The steps of the import-time body, one per source unit, in the order in
// which it runs them (run_body in razidezu.cpp). Each runs its unit's
// statements: imports, class statements, function definitions, aliases and
// values, binding names in the module namespace. A failure throws PyErrSet
// (or any C++ exception), and the failed import names the unit that ran.
//
// The order is part of the module's behaviour: a class statement looks up
// the bases it names (GenExpr's kinds) when it runs, QLX instantiates the
// namespace classes bound before it, and a script that imports the module
// sees the names bound in this order.
#pragma once

namespace rz {

void unit_extern();       // os; __stringtobytes and __bytestostring
void unit_env();          // Env
void unit_var();          // Var
void unit_constr();       // Constr
void unit_sos();          // SOS
void unit_qconstr();      // QConstr
void unit_genconstr();    // GenConstr
void unit_tempconstr();   // TempConstr
void unit_linexpr();      // math
void unit_quadexpr();     // math, bound again
void unit_mvar();         // MVar
void unit_mlinexpr();     // MLinExpr
void unit_mquadexpr();    // MQuadExpr
void unit_mconstr();      // MConstr
void unit_mqconstr();     // MQConstr
void unit_util();         // the shared module-level functions, __isscalar to _all_refs_match
void unit_column();       // Column
void unit_model();        // types, gc, itertools, re, dis, numbers, QLXStringIO; Model
void unit_batch();        // sys; Batch
void unit_genexpr();      // _special_gcargs_concat; GenExpr, its kinds, their makers and aliases
void unit_multidict();    // multidict
void unit_attrconst();    // AttrConstClass
void unit_attrutil();     // the attribute functions, __geterrormsg to __prefetchattr
void unit_param();        // ParamClass
void unit_paramconst();   // ParamConstClass
void unit_exception();    // QuelixError
void unit_callback();     // __modelmap; CallbackClass
void unit_errorconst();   // ErrorConstClass
void unit_statusconst();  // StatusConstClass
void unit_tupledict();    // tupledict
void unit_tuplelist();    // operator, itertools, izip, __isstr; tuplelist
void unit_qlx();          // __attrlist; QLX
void unit_quelix();       // fnmatch, glob, inspect, sys, logging, atexit, Iterable; quelix;
                          // the module-level commands

}  // namespace rz
