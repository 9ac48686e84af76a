// Unit `tempconstr`: the class statement of TempConstr, the
// value of a comparison not yet added to a model. The members' behaviour
// belongs to subsystem 6.
#include "runtime/module.h"
#include "units.h"

namespace rz {
namespace {

constexpr Member kTempConstrMembers[] = {
    {"__init__", Kind::Method, "(self, lhs, sense, rhs)"},
    {"__repr__", Kind::Method, "(self)"},
    {"__rshift__", Kind::Method, "(self, other)"},
    {"__le__", Kind::Method, "(self, rhs)"},
    {"__ge__", Kind::Method, "(self, rhs)"},
    {"__bool__", Kind::Method, "(self)"},
    {"__nonzero__", Kind::Method, "(self)"},
};

constexpr ClassDecl kTempConstr = class_decl(
    "TempConstr", "object",
    "Quelix temporary constraint.\n\n"
    "The result of comparing expressions with <=, >= or ==: a left side, a\n"
    "sense and a right side that Model.addConstr or Model.addConstrs turns\n"
    "into a constraint of the model. A binary variable or a comparison on\n"
    "the left of >> builds an indicator constraint.\n\n"
    "Example:\n"
    "  tc = x + 2 * y <= 4\n"
    "  m.addConstr(tc)\n"
    "  m.addConstr((b == 1) >> (x + y <= 1))",
    kTempConstrMembers);

}  // namespace

void unit_tempconstr() { define_class(kTempConstr); }

}  // namespace rz
