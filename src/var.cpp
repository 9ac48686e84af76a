// Unit `var`: the class statement of Var, the handle of one
// variable of a model. The members' behaviour belongs to subsystem 4 (the
// operators are completed with subsystems 6 and 11).
#include "runtime/module.h"
#include "units.h"

namespace rz {
namespace {

// Describes the class Var as constant data and creates it when unit_var runs. The member table
// feeds kVar, which adds the class name, base and doc string, and define_class turns that into the
// class. Property entries are read without a call, as in v.index, while methods are called, as in
// v.getAttr("X"). __hash__ has to stay beside __eq__: a Python class that defines __eq__ alone
// becomes unhashable, and variables could then not be dictionary keys or set members.
constexpr Member kVarMembers[] = {
    {"__init__", Kind::Method, "(self, cmodel, colno)"},
    {"__dir__", Kind::Method, "(self)"},
    {"__hash__", Kind::Method, "(self)"},
    {"__cindex__", Kind::Method, "(self)"},
    {"_safename", Kind::Method, "(self)"},
    {"__repr__", Kind::Method, "(self)"},
    {"__numcols__", Kind::Method, "(self)"},
    {"_typename", Kind::Property, "(self)"},
    {"_typeenum", Kind::Property, "(self)"},
    {"__getattr__", Kind::Method, "(self, name)"},
    {"__setattr__", Kind::Method, "(self, name, value)"},
    {"getAttr", Kind::Method, "(self, attrname)", nullptr,
     "Read the value of an attribute of this variable.\n\n"
     "attrname is the attribute's name, such as \"X\", \"LB\" or \"VarName\".\n"
     "Reading var.X is the same as var.getAttr(\"X\").\n\n"
     "Example:\n"
     "  print(v.getAttr(\"X\"))"},
    {"setAttr", Kind::Method, "(self, attrname, newval)", nullptr,
     "Change the value of an attribute of this variable.\n\n"
     "The change takes effect at the next model update. Assigning var.UB = 2\n"
     "is the same as var.setAttr(\"UB\", 2).\n\n"
     "Example:\n"
     "  v.setAttr(\"UB\", 2.0)"},
    {"prefetchAttr", Kind::Method, "(self, attrname)"},
    {"index", Kind::Property, "(self)", nullptr,
     "The position of this variable in the model: -1 while it awaits a\n"
     "model update, -2 once it has been removed."},
    {"sameAs", Kind::Method, "(self, other)", nullptr,
     "Whether this handle and other name the same variable of the same\n"
     "model.\n\n"
     "Example:\n"
     "  v.sameAs(m.getVars()[0])"},
    {"__le__", Kind::Method, "(self, rhs)"},
    {"__ge__", Kind::Method, "(self, rhs)"},
    {"__eq__", Kind::Method, "(self, rhs)"},
    {"__ne__", Kind::Method, "(self, rhs)"},
    {"__add__", Kind::Method, "(self, expr)"},
    {"__radd__", Kind::Method, "(self, expr)"},
    {"__iadd__", Kind::Method, "(self, expr)"},
    {"__sub__", Kind::Method, "(self, expr)"},
    {"__rsub__", Kind::Method, "(self, expr)"},
    {"__isub__", Kind::Method, "(self, expr)"},
    {"__mul__", Kind::Method, "(self, expr)"},
    {"__rmul__", Kind::Method, "(self, expr)"},
    {"__imul__", Kind::Method, "(self, expr)"},
    {"__div__", Kind::Method, "(self, constant)"},
    {"__truediv__", Kind::Method, "(self, constant)"},
    {"__neg__", Kind::Method, "(self)"},
    {"__pow__", Kind::Method, "(self, exponent)"},
};

// The base object supplies no arithmetic, so the table decides which operators exist. For 3 - v,
// int declines and Python calls __rsub__ on v with 3 as expr; for 4 >= v it calls __le__ with 4 as
// rhs. With no __lt__, __gt__ or __rtruediv__ in the table, v < 1 and 1 / v raise TypeError.
constexpr ClassDecl kVar = class_decl(
    "Var", "object",
    "Quelix variable.\n\n"
    "A handle for one decision variable of a model, made by Model.addVar or\n"
    "Model.addVars and returned by Model.getVars. Its attributes (bounds,\n"
    "objective coefficient, type, name, solution value and others) are read\n"
    "and written as members or through getAttr and setAttr:\n\n"
    "  v = m.addVar(ub=1, name=\"x\")\n"
    "  v.Obj = 2.0\n"
    "  print(v.X)\n\n"
    "Variables combine with numbers and with each other through the\n"
    "arithmetic operators into LinExpr and QuadExpr objects, and compare\n"
    "into constraints (TempConstr) for Model.addConstr.",
    kVarMembers);

}  // namespace

// This strong definition displaces the empty weak unit_var when both are linked. If its name or
// parameter list drifted from units.h, the empty one would run instead and Var would not be bound.
void unit_var() { define_class(kVar); }

}  // namespace rz
