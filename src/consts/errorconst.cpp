// ErrorConstClass, the error-code namespace (QLX.Error).
//
// The codes that the optimizer library returns, named without the "ERROR_"
// prefix that the direct constants of QLX carry. The namespace accepts
// assignment (an instance attribute then hides the class value). The class
// doc string lists the codes with their meanings from the same table.
#include "consts/const_namespace.h"
#include "docs/consts.h"
#include "runtime/module.h"
#include "services/units.h"

namespace rz {
namespace {

// Supplies the error-code table from which ConstNamespace builds ErrorConstClass. Each row gives a
// name, the literal text of its value and a meaning that goes only into the doc string: the first
// row yields the attribute OUT_OF_MEMORY from the literal 10001 and the line "OUT_OF_MEMORY
// (10001): available memory is exhausted". Row order is also the order of the class members and of
// the doc lines. unit_errorconst builds the namespace and hands its declaration to define_class.
constexpr Code kErrorCodes[] = {
    {"OUT_OF_MEMORY", "10001", "available memory is exhausted"},
    {"NULL_ARGUMENT", "10002", "an argument was null"},
    {"INVALID_ARGUMENT", "10003", "an argument value is invalid"},
    {"UNKNOWN_ATTRIBUTE", "10004", "no attribute has that name"},
    {"DATA_NOT_AVAILABLE", "10005", "the requested data is not available"},
    {"INDEX_OUT_OF_RANGE", "10006", "a variable or constraint index is out of range"},
    {"UNKNOWN_PARAMETER", "10007", "no parameter has that name"},
    {"VALUE_OUT_OF_RANGE", "10008", "a parameter value lies outside its valid range"},
    {"CALLBACK", "10011", "an error occurred in a callback"},
    {"FILE_READ", "10012", "reading a file failed"},
    {"FILE_WRITE", "10013", "writing a file failed"},
    {"NUMERIC", "10014", "a numerical error occurred"},
    {"IIS_NOT_INFEASIBLE", "10015", "an IIS was requested for a feasible model"},
    {"NOT_FOR_MIP", "10016", "the operation is not valid for a MIP model"},
    {"OPTIMIZATION_IN_PROGRESS", "10017", "results were queried during an optimization"},
    {"DUPLICATES", "10018", "a list holds duplicate entries"},
    {"NODEFILE", "10019", "reading or writing the node file failed"},
    {"Q_NOT_PSD", "10020", "a Q matrix is not positive semi-definite"},
    {"QCP_EQUALITY_CONSTRAINT", "10021", "a quadratic constraint is an equality"},
    {"NETWORK", "10022", "a network error occurred"},
    {"JOB_REJECTED", "10023", "the remote server rejected the job"},
    {"NOT_SUPPORTED", "10024", "the operation is not supported"},
    {"EXCEED_2B_NONZEROS", "10025", "the result is too large for the query"},
    {"INVALID_PIECEWISE_OBJ", "10026", "the piecewise-linear objective is invalid"},
    {"UPDATEMODE_CHANGE", "10027", "a change of the update mode"},
    {"CLOUD", "10028", "an error of the cloud compute service"},
    {"MODEL_MODIFICATION", "10029", "an error during a model modification or update"},
    {"CSWORKER", "10030", "an error in the client-server application"},
    {"TUNE_MODEL_TYPES", "10031", "tuning was tried on models of different types"},
    {"NOT_IN_MODEL", "20001", "a variable or constraint is not in the model"},
    {"FAILED_TO_CREATE_MODEL", "20002", "creating the requested model failed"},
    {"INTERNAL", "20003", "an internal error of the optimizer library"},
};

}  // namespace

void unit_errorconst() {
  // The element type of kErrorCodes selects the constructor for Code rows, which stores literal
  // values; NameGroup rows would give names as values. With nullptr as the guard no __setattr__
  // member is added, so OUT_OF_MEMORY is the first member. The static is built on the first call
  // and keeps the declaration's pointers valid after this function returns.
  static const ConstNamespace ns("ErrorConstClass", nullptr, docs::kErrorConstClassIntro, kErrorCodes);
  // decl() returns a reference into ns, not a copy of the declaration.
  define_class(ns.decl());
}

}  // namespace rz
