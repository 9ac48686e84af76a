// Unit `qconstr`: the class statement of QConstr, the handle of
// one quadratic constraint, with the element-handle layout it shares with
// Constr, SOS and GenConstr. The members' behaviour belongs to subsystem 4.
#include "runtime/module.h"
#include "units.h"

namespace rz {
namespace {

// Each row gives name, kind and signature, then a function and a doc string; getAttr and setAttr
// write the function as nullptr only to reach the doc string after it. Python calls __getattr__
// only when normal lookup fails, so _typename and getAttr are found first, whereas __setattr__
// intercepts every assignment, including any made through self in __init__.
constexpr Member kQConstrMembers[] = {
    {"__init__", Kind::Method, "(self, cmodel, qconstrno)"},
    {"__dir__", Kind::Method, "(self)"},
    {"__cindex__", Kind::Method, "(self)"},
    {"__repr__", Kind::Method, "(self)"},
    {"_typename", Kind::Property, "(self)"},
    {"_typeenum", Kind::Property, "(self)"},
    {"__getattr__", Kind::Method, "(self, name)"},
    {"__setattr__", Kind::Method, "(self, name, value)"},
    {"getAttr", Kind::Method, "(self, attrname)", nullptr,
     "Read the value of an attribute of this quadratic constraint.\n\n"
     "Reading qc.QCRHS is the same as qc.getAttr(\"QCRHS\").\n\n"
     "Example:\n"
     "  print(qc.getAttr(\"QCSlack\"))"},
    {"setAttr", Kind::Method, "(self, attrname, newval)", nullptr,
     "Change the value of an attribute of this quadratic constraint.\n\n"
     "The change takes effect at the next model update. Assigning\n"
     "qc.QCRHS = 4 is the same as qc.setAttr(\"QCRHS\", 4).\n\n"
     "Example:\n"
     "  qc.setAttr(\"QCRHS\", 4.0)"},
    {"prefetchAttr", Kind::Method, "(self, attrname)"},
};

// Built at compile time, so no Python object exists until unit_qconstr runs; kQConstrMembers has
// to be declared above it.
constexpr ClassDecl kQConstr = class_decl(
    "QConstr", "object",
    "Quelix quadratic constraint.\n\n"
    "A handle for one quadratic constraint of a model, made by\n"
    "Model.addQConstr (or Model.addConstr given a quadratic expression) and\n"
    "returned by Model.getQConstrs. Its terms are read with\n"
    "Model.getQCRow; its attributes are read and written as members or\n"
    "through getAttr and setAttr.",
    kQConstrMembers);

}  // namespace

// Runs after Env, Var, Constr and SOS are bound but before GenConstr is; a failure here throws.
void unit_qconstr() { define_class(kQConstr); }

}  // namespace rz
