// The solver's C functions, reached through a table that is filled when the
// first one is needed.
//
// libhighs.so is opened by the library itself (dlopen with RTLD_DEEPBIND)
// instead of being a link-time dependency. Its C++ internals are ordinary
// exported symbols that it calls through the dynamic linker, so a process
// that has already placed another HiGHS build in the global symbol scope
// (other modelling packages load theirs with RTLD_GLOBAL) would otherwise
// have our copy call into that one's functions, whose data layouts differ:
// a crash on the first solve. Deep binding makes our copy resolve its own
// symbols first, whatever else the process has loaded.
//
// Every file that calls the solver includes this header (directly or through
// highs_instance.h); the macros below turn each `Highs_xxx(...)` call into a
// call through the table, so the call sites read as plain C API calls.
#pragma once

#include "interfaces/highs_c_api.h"

// Every HiGHS C function the library calls. A call to one that is missing
// here fails to link (the library is linked with --no-undefined and
// without libhighs.so).
#define QLX_HIGHS_FUNCTIONS(X)                                                                  \
  X(Highs_addRow) X(Highs_addRows) X(Highs_changeColsCostByRange) X(Highs_clear) X(Highs_changeObjectiveOffset) \
  X(Highs_create) X(Highs_destroy) X(Highs_getBasis) X(Highs_getDoubleInfoValue) X(Highs_getIis) \
  X(Highs_getInt64InfoValue) X(Highs_getIntInfoValue) X(Highs_getIntOptionValue) X(Highs_getDoubleOptionValue) X(Highs_getModelStatus) X(Highs_getNumCol) X(Highs_getNumNz) X(Highs_getNumRow) X(Highs_getHessianNumNz) X(Highs_getPresolvedColName)                 \
  X(Highs_getPresolvedLp) X(Highs_getPresolvedNumCol) X(Highs_getPresolvedNumNz)                \
  X(Highs_getPresolvedNumRow) X(Highs_getPresolvedRowName) X(Highs_getSolution)                 \
  X(Highs_passColName) X(Highs_passLp) X(Highs_passModel) X(Highs_passRowName) X(Highs_presolve) \
  X(Highs_resetGlobalScheduler) X(Highs_resetOptions) X(Highs_run) X(Highs_setBasis) X(Highs_setBoolOptionValue) X(Highs_setCallback)               \
  X(Highs_setDoubleOptionValue) X(Highs_setIntOptionValue) X(Highs_setSolution)                 \
  X(Highs_setSparseSolution) X(Highs_setStringOptionValue) X(Highs_startCallback)               \
  X(Highs_zeroAllClocks) X(Highs_getRunTime)                                                    \
  X(Highs_getRanging) X(Highs_getDualRay) X(Highs_getPrimalRay) X(Highs_getBasicVariables)       \
  X(Highs_getBasisSolve) X(Highs_getBasisTransposeSolve) X(Highs_stopCallback)                  \
  X(Highs_addCols) X(Highs_changeCoeff) X(Highs_changeColsBoundsBySet) X(Highs_changeColsCostBySet) \
  X(Highs_changeObjectiveSense) X(Highs_changeRowsBoundsBySet) X(Highs_clearSolver)              \
  X(Highs_deleteColsBySet) X(Highs_deleteRowsBySet)

namespace qlx {

struct HighsApi {
#define QLX_HIGHS_MEMBER(name) decltype(&::name) name = nullptr;
  QLX_HIGHS_FUNCTIONS(QLX_HIGHS_MEMBER)
#undef QLX_HIGHS_MEMBER
};

// The table, loaded on first use (thread-safe). Throws std::runtime_error
// naming the library or function when libhighs.so cannot be opened or lacks
// a function; the C interface turns that into an error code and message.
const HighsApi &highs_api();

}  // namespace qlx

// highs_api.cpp fills the table by member name and so goes without them.
#ifndef QLX_HIGHS_API_NO_CALL_MACROS
#define Highs_addRow (::qlx::highs_api().Highs_addRow)
#define Highs_addRows (::qlx::highs_api().Highs_addRows)
#define Highs_addCols (::qlx::highs_api().Highs_addCols)
#define Highs_changeCoeff (::qlx::highs_api().Highs_changeCoeff)
#define Highs_changeColsBoundsBySet (::qlx::highs_api().Highs_changeColsBoundsBySet)
#define Highs_changeColsCostBySet (::qlx::highs_api().Highs_changeColsCostBySet)
#define Highs_changeObjectiveSense (::qlx::highs_api().Highs_changeObjectiveSense)
#define Highs_changeRowsBoundsBySet (::qlx::highs_api().Highs_changeRowsBoundsBySet)
#define Highs_clearSolver (::qlx::highs_api().Highs_clearSolver)
#define Highs_deleteColsBySet (::qlx::highs_api().Highs_deleteColsBySet)
#define Highs_deleteRowsBySet (::qlx::highs_api().Highs_deleteRowsBySet)
#define Highs_clear (::qlx::highs_api().Highs_clear)
#define Highs_changeColsCostByRange (::qlx::highs_api().Highs_changeColsCostByRange)
#define Highs_changeObjectiveOffset (::qlx::highs_api().Highs_changeObjectiveOffset)
#define Highs_create (::qlx::highs_api().Highs_create)
#define Highs_destroy (::qlx::highs_api().Highs_destroy)
#define Highs_getBasis (::qlx::highs_api().Highs_getBasis)
#define Highs_getDoubleInfoValue (::qlx::highs_api().Highs_getDoubleInfoValue)
#define Highs_getIis (::qlx::highs_api().Highs_getIis)
#define Highs_getInt64InfoValue (::qlx::highs_api().Highs_getInt64InfoValue)
#define Highs_getIntInfoValue (::qlx::highs_api().Highs_getIntInfoValue)
#define Highs_getModelStatus (::qlx::highs_api().Highs_getModelStatus)
#define Highs_getIntOptionValue (::qlx::highs_api().Highs_getIntOptionValue)
#define Highs_getDoubleOptionValue (::qlx::highs_api().Highs_getDoubleOptionValue)
#define Highs_getNumCol (::qlx::highs_api().Highs_getNumCol)
#define Highs_getNumNz (::qlx::highs_api().Highs_getNumNz)
#define Highs_getNumRow (::qlx::highs_api().Highs_getNumRow)
#define Highs_getHessianNumNz (::qlx::highs_api().Highs_getHessianNumNz)
#define Highs_getPresolvedColName (::qlx::highs_api().Highs_getPresolvedColName)
#define Highs_getPresolvedLp (::qlx::highs_api().Highs_getPresolvedLp)
#define Highs_getPresolvedNumCol (::qlx::highs_api().Highs_getPresolvedNumCol)
#define Highs_getPresolvedNumNz (::qlx::highs_api().Highs_getPresolvedNumNz)
#define Highs_getPresolvedNumRow (::qlx::highs_api().Highs_getPresolvedNumRow)
#define Highs_getPresolvedRowName (::qlx::highs_api().Highs_getPresolvedRowName)
#define Highs_getSolution (::qlx::highs_api().Highs_getSolution)
#define Highs_passColName (::qlx::highs_api().Highs_passColName)
#define Highs_passLp (::qlx::highs_api().Highs_passLp)
#define Highs_passModel (::qlx::highs_api().Highs_passModel)
#define Highs_passRowName (::qlx::highs_api().Highs_passRowName)
#define Highs_presolve (::qlx::highs_api().Highs_presolve)
#define Highs_resetGlobalScheduler (::qlx::highs_api().Highs_resetGlobalScheduler)
#define Highs_resetOptions (::qlx::highs_api().Highs_resetOptions)
#define Highs_run (::qlx::highs_api().Highs_run)
#define Highs_setBasis (::qlx::highs_api().Highs_setBasis)
#define Highs_setBoolOptionValue (::qlx::highs_api().Highs_setBoolOptionValue)
#define Highs_setCallback (::qlx::highs_api().Highs_setCallback)
#define Highs_setDoubleOptionValue (::qlx::highs_api().Highs_setDoubleOptionValue)
#define Highs_setIntOptionValue (::qlx::highs_api().Highs_setIntOptionValue)
#define Highs_setSolution (::qlx::highs_api().Highs_setSolution)
#define Highs_setSparseSolution (::qlx::highs_api().Highs_setSparseSolution)
#define Highs_setStringOptionValue (::qlx::highs_api().Highs_setStringOptionValue)
#define Highs_startCallback (::qlx::highs_api().Highs_startCallback)
#define Highs_zeroAllClocks (::qlx::highs_api().Highs_zeroAllClocks)
#define Highs_getRunTime (::qlx::highs_api().Highs_getRunTime)
#define Highs_getRanging (::qlx::highs_api().Highs_getRanging)
#define Highs_getDualRay (::qlx::highs_api().Highs_getDualRay)
#define Highs_getPrimalRay (::qlx::highs_api().Highs_getPrimalRay)
#define Highs_getBasicVariables (::qlx::highs_api().Highs_getBasicVariables)
#define Highs_getBasisSolve (::qlx::highs_api().Highs_getBasisSolve)
#define Highs_getBasisTransposeSolve (::qlx::highs_api().Highs_getBasisTransposeSolve)
#define Highs_stopCallback (::qlx::highs_api().Highs_stopCallback)
#endif
