// Unit `sos`: the class statement of SOS, the handle of one SOS
// constraint, with the element-handle layout it shares with Constr, QConstr
// and GenConstr. The members' behaviour belongs to subsystem 4.
#include "handle_common.h"
#include "runtime/module.h"
#include "units.h"

namespace rz {
namespace {

// Builds the class SOS from thin adapters over the handle functions shared with the other element
// kinds. An adapter adds what is particular to SOS: the key from key_sosno(), the name "SOS" or
// the number 3. Attribute reads and writes need nothing of the kind, so the table points straight
// at the shared functions. When unit_sos runs, the table becomes a class, which is then registered
// under HandleKind::SOS.
PyObject *sos___repr__(PyObject *const *a) {
  return handle_repr_positional(a[0], key_sosno(), "SOS");
}

PyObject *sos___init__(PyObject *const *a) { return handle_init(a, key_sosno()); }
// The 3 is the same number that _typeenum returns below.
PyObject *sos___dir__(PyObject *const *a) { return handle_dir(a, 3); }
// Uses the same key as __init__ and __repr__, so the three must change together. release() passes
// the reference held by the Ref on to the caller.
PyObject *sos___cindex__(PyObject *const *a) { return decode_index(a[0], key_sosno()).release(); }
PyObject *sos__typename(PyObject *const *) { return PyUnicode_FromString("SOS"); }
PyObject *sos__typeenum(PyObject *const *) { return PyLong_FromLong(3); }

// Arguments arrive in the order of the signature text: for "(self, cmodel, sosno)", a[0] is self,
// a[1] cmodel and a[2] sosno. A changed signature therefore needs a matching change in the
// function that reads the array.
constexpr Member kSOSMembers[] = {
    {"__init__", Kind::Method, "(self, cmodel, sosno)", sos___init__},
    {"__dir__", Kind::Method, "(self)", sos___dir__},
    {"__cindex__", Kind::Method, "(self)", sos___cindex__},
    {"__repr__", Kind::Method, "(self)", sos___repr__},
    {"_typename", Kind::Property, "(self)", sos__typename},
    {"_typeenum", Kind::Property, "(self)", sos__typeenum},
    {"__getattr__", Kind::Method, "(self, name)", handle_getattr_hook},
    {"__setattr__", Kind::Method, "(self, name, value)", handle_setattr_hook},
    {"getAttr", Kind::Method, "(self, attrname)", handle_getAttr,
     "Read the value of an attribute of this SOS constraint.\n\n"
     "Reading sos.IISSOS is the same as sos.getAttr(\"IISSOS\").\n\n"
     "Example:\n"
     "  print(s.getAttr(\"IISSOS\"))"},
    {"setAttr", Kind::Method, "(self, attrname, newval)", handle_setAttr,
     "Change the value of an attribute of this SOS constraint.\n\n"
     "The change takes effect at the next model update.\n\n"
     "Example:\n"
     "  s.setAttr(\"IISSOSForce\", 1)"},
    {"prefetchAttr", Kind::Method, "(self, attrname)", handle_prefetchAttr},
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

// The inner call runs first: the class has to exist before it can be registered for its handle
// kind.
void unit_sos() { register_handle_class(HandleKind::SOS, define_class(kSOS)); }

}  // namespace rz
