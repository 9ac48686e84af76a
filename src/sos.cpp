// Unit `sos`: the class statement of SOS, the handle of one SOS
// constraint, with the element-handle layout it shares with Constr, QConstr
// and GenConstr. The members' behaviour belongs to subsystem 4.
#include "runtime/module.h"
#include "units.h"

namespace rz {
namespace {

constexpr Member kSOSMembers[] = {
    {"__init__", Kind::Method, "(self, cmodel, sosno)"},
    {"__dir__", Kind::Method, "(self)"},
    {"__cindex__", Kind::Method, "(self)"},
    {"__repr__", Kind::Method, "(self)"},
    {"_typename", Kind::Property, "(self)"},
    {"_typeenum", Kind::Property, "(self)"},
    {"__getattr__", Kind::Method, "(self, name)"},
    {"__setattr__", Kind::Method, "(self, name, value)"},
    {"getAttr", Kind::Method, "(self, attrname)", nullptr,
     "Read the value of an attribute of this SOS constraint.\n\n"
     "Reading sos.IISSOS is the same as sos.getAttr(\"IISSOS\").\n\n"
     "Example:\n"
     "  print(s.getAttr(\"IISSOS\"))"},
    {"setAttr", Kind::Method, "(self, attrname, newval)", nullptr,
     "Change the value of an attribute of this SOS constraint.\n\n"
     "The change takes effect at the next model update.\n\n"
     "Example:\n"
     "  s.setAttr(\"IISSOSForce\", 1)"},
    {"prefetchAttr", Kind::Method, "(self, attrname)"},
};

constexpr ClassDecl kSOS = class_decl(
    "SOS", "object",
    "Quelix SOS constraint.\n\n"
    "A handle for one special ordered set constraint of a model, made by\n"
    "Model.addSOS and returned by Model.getSOSs. Its members and weights\n"
    "are read with Model.getSOS; its attributes are read and written as\n"
    "members or through getAttr and setAttr.",
    kSOSMembers);

}  // namespace

void unit_sos() { define_class(kSOS); }

}  // namespace rz
