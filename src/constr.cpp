// Unit `constr`: the class statement of Constr, the handle of one
// linear constraint. It has the element-handle layout that SOS, QConstr and
// GenConstr share, plus __numrows__, index and sameAs. The members'
// behaviour belongs to subsystem 4.
#include "runtime/module.h"
#include "units.h"

namespace rz {
namespace {

constexpr Member kConstrMembers[] = {
    {"__init__", Kind::Method, "(self, cmodel, rowno)"},
    {"__dir__", Kind::Method, "(self)"},
    {"__cindex__", Kind::Method, "(self)"},
    {"__repr__", Kind::Method, "(self)"},
    {"__numrows__", Kind::Method, "(self)"},
    {"_typename", Kind::Property, "(self)"},
    {"_typeenum", Kind::Property, "(self)"},
    {"__getattr__", Kind::Method, "(self, name)"},
    {"__setattr__", Kind::Method, "(self, name, value)"},
    {"getAttr", Kind::Method, "(self, attrname)", nullptr,
     "Read the value of an attribute of this linear constraint.\n\n"
     "attrname is the attribute's name, such as \"RHS\", \"Sense\" or \"Pi\".\n"
     "Reading constr.Pi is the same as constr.getAttr(\"Pi\").\n\n"
     "Example:\n"
     "  print(c.getAttr(\"Slack\"))"},
    {"setAttr", Kind::Method, "(self, attrname, newval)", nullptr,
     "Change the value of an attribute of this linear constraint.\n\n"
     "The change takes effect at the next model update. Assigning\n"
     "constr.RHS = 5 is the same as constr.setAttr(\"RHS\", 5).\n\n"
     "Example:\n"
     "  c.setAttr(\"RHS\", 5.0)"},
    {"prefetchAttr", Kind::Method, "(self, attrname)"},
    {"index", Kind::Property, "(self)", nullptr,
     "The position of this constraint in the model: -1 while it awaits a\n"
     "model update, -2 once it has been removed."},
    {"sameAs", Kind::Method, "(self, other)", nullptr,
     "Whether this handle and other name the same linear constraint of the\n"
     "same model.\n\n"
     "Example:\n"
     "  c.sameAs(m.getConstrs()[0])"},
};

constexpr ClassDecl kConstr = class_decl(
    "Constr", "object",
    "Quelix linear constraint.\n\n"
    "A handle for one linear constraint of a model, made by\n"
    "Model.addConstr, Model.addLConstr or Model.addConstrs and returned by\n"
    "Model.getConstrs. Its attributes (right-hand side, sense, name, dual\n"
    "value, slack and others) are read and written as members or through\n"
    "getAttr and setAttr:\n\n"
    "  c = m.addConstr(x + y <= 1, name=\"c0\")\n"
    "  c.RHS = 2.0\n"
    "  print(c.Pi)",
    kConstrMembers);

}  // namespace

void unit_constr() { define_class(kConstr); }

}  // namespace rz
