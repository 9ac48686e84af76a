// StatusConstClass, the optimization status namespace (QLX.Status).
//
// The values of a model's attribute Status, equal to the direct status
// constants of QLX. The write guard refuses every assignment through an
// instance. The class doc string lists the codes with their meanings from the
// same table.
#include "consts/const_namespace.h"
#include "docs/consts.h"
#include "runtime/module.h"
#include "services/units.h"

namespace rz {
namespace {

constexpr Code kStatusCodes[] = {
    {"LOADED", "1", "the model is loaded; no solution information is available"},
    {"OPTIMAL", "2", "solved to optimality within the tolerances"},
    {"INFEASIBLE", "3", "the model is infeasible"},
    {"INF_OR_UNBD", "4", "the model is infeasible or unbounded"},
    {"UNBOUNDED", "5", "the model is unbounded"},
    {"CUTOFF", "6", "the objective is worse than the given cutoff"},
    {"ITERATION_LIMIT", "7", "stopped at the iteration limit"},
    {"NODE_LIMIT", "8", "stopped at the node limit"},
    {"TIME_LIMIT", "9", "stopped at the time limit"},
    {"SOLUTION_LIMIT", "10", "stopped at the solution limit"},
    {"INTERRUPTED", "11", "the user interrupted the optimization"},
    {"NUMERIC", "12", "stopped because of numerical difficulties"},
    {"SUBOPTIMAL", "13", "stopped with a suboptimal solution"},
    {"INPROGRESS", "14", "an optimization is in progress"},
    {"USER_OBJ_LIMIT", "15", "the user's objective limit was reached"},
    {"WORK_LIMIT", "16", "stopped at the work limit"},
    {"MEM_LIMIT", "17", "stopped at the soft memory limit"},
};

constexpr char kRefusal[] = "Modifying Quelix status constant not allowed";

}  // namespace

void unit_statusconst() {
  static const ConstNamespace ns("StatusConstClass", refuse_assignment<kRefusal>, docs::kStatusConstClassIntro,
                                 kStatusCodes);
  define_class(ns.decl());
}

}  // namespace rz
