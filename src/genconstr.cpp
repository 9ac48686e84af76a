// Unit `genconstr`: the class statement of GenConstr, the handle
// of one general constraint, with the element-handle layout it shares with
// Constr, SOS and QConstr. The members' behaviour belongs to subsystem 4.
#include "runtime/module.h"
#include "units.h"

namespace rz {
namespace {

// Declares the GenConstr class as constant tables, which unit_genconstr hands to define_class.
// Each entry gives a member's name, kind and signature and no function; getAttr and setAttr pass
// nullptr in the function's position only to reach the docstring that follows it.
constexpr Member kGenConstrMembers[] = {
    {"__init__", Kind::Method, "(self, cmodel, genconstrno)"},
    {"__dir__", Kind::Method, "(self)"},
    {"__cindex__", Kind::Method, "(self)"},
    {"__repr__", Kind::Method, "(self)"},
    {"_typename", Kind::Property, "(self)"},
    {"_typeenum", Kind::Property, "(self)"},
    {"__getattr__", Kind::Method, "(self, name)"},
    {"__setattr__", Kind::Method, "(self, name, value)"},
    {"getAttr", Kind::Method, "(self, attrname)", nullptr,
     "Read the value of an attribute of this general constraint.\n\n"
     "Reading gc.GenConstrType is the same as gc.getAttr(\"GenConstrType\").\n\n"
     "Example:\n"
     "  print(gc.getAttr(\"GenConstrName\"))"},
    {"setAttr", Kind::Method, "(self, attrname, newval)", nullptr,
     "Change the value of an attribute of this general constraint.\n\n"
     "The change takes effect at the next model update.\n\n"
     "Example:\n"
     "  gc.setAttr(\"GenConstrName\", \"maxdef\")"},
    {"prefetchAttr", Kind::Method, "(self, attrname)"},
};

// Built at compile time from the member table, so that table has to stay a constexpr defined above
// this declaration.
constexpr ClassDecl kGenConstr = class_decl(
    "GenConstr", "object",
    "Quelix general constraint.\n\n"
    "A handle for one general constraint of a model (max, min, abs, and,\n"
    "or, norm, indicator, piecewise-linear or function constraint), made by\n"
    "the Model.addGenConstr... methods or by Model.addConstr given a general\n"
    "expression, and returned by Model.getGenConstrs. Its data is read with\n"
    "the matching Model.getGenConstr... method; its attributes are read and\n"
    "written as members or through getAttr and setAttr.",
    kGenConstrMembers);

}  // namespace

// The class that define_class returns is not needed here: unlike TempConstr, this one has no type
// slots to adjust and no pointer to keep after it is defined.
void unit_genconstr() { define_class(kGenConstr); }

}  // namespace rz
