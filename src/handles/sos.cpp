// Unit `sos`: the class SOS, the handle of one SOS constraint, with the
// element-handle members it shares with Constr, QConstr and GenConstr; it
// prints its position.
#include "handles/handle_common.h"
#include "runtime/module.h"
#include "module/units.h"

namespace rz {
namespace {

// Unlike the quadratic constraint's form, this one reads no name attribute here: the shared
// positional helper gets just the handle, the index key and the class word to print.
PyObject *sos___repr__(PyObject *const *a) {
  return handle_repr_positional(a[0], key_sosno(), "SOS");
}

// The key names the index field, and __repr__ and __cindex__ pass the same one; a different key
// here would part them from what __init__ was given.
PyObject *sos___init__(PyObject *const *a) { return handle_init(a, key_sosno()); }
// The 3 matches what _typeenum returns below.
PyObject *sos___dir__(PyObject *const *a) { return handle_dir(a, 3); }
// The index object leaves its Ref through release(), so the caller receives an owned reference.
PyObject *sos___cindex__(PyObject *const *a) { return decode_index(a[0], key_sosno()).release(); }
PyObject *sos__typename(PyObject *const *) { return PyUnicode_FromString("SOS"); }
// The argument is unnamed because the answer is the same for every instance.
PyObject *sos__typeenum(PyObject *const *) { return PyLong_FromLong(3); }

// Each row gives the Python name, kind, signature text and function, with a docstring where there
// is one. The functions take their arguments in signature order, self at a[0]. Both properties are
// read without a call, as in s._typeenum.
constexpr Member kSOSMembers[] = {
    {"__init__", Kind::Method, "(self, cmodel, sosno)", sos___init__},
    {"__dir__", Kind::Method, "(self)", sos___dir__},
    {"__cindex__", Kind::Method, "(self)", sos___cindex__},
    {"__repr__", Kind::Method, "(self)", sos___repr__},
    {"_typename", Kind::Property, "(self)", sos__typename},
    {"_typeenum", Kind::Property, "(self)", sos__typeenum},
    {"__getattr__", Kind::Method, "(self, name)", handle_getattr_hook},
    {"__setattr__", Kind::Method, "(self, name, value)", handle_setattr_hook},
    {"getAttr", Kind::Method, "(self, attrname)", handle_getAttr, R"DOC(
    ROUTINE:
      getAttr(attrname)

    PURPOSE:
      Get the value of an attribute of this SOS constraint.
      Reading the member of the same name is the same:
      s.IISSOS reads "IISSOS".

    ARGUMENTS:
      attrname (str): Name of the attribute.

    RETURN VALUE:
      The value of the attribute.

    EXAMPLE:
      print(s.getAttr("IISSOS"))
    )DOC"},
    {"setAttr", Kind::Method, "(self, attrname, newval)", handle_setAttr, R"DOC(
    ROUTINE:
      setAttr(attrname, newval)

    PURPOSE:
      Set the value of an attribute of this SOS constraint.  Assigning to
      the member of the same name is the same.

    ARGUMENTS:
      attrname (str): Name of the attribute.
      newval: The new value.

    RETURN VALUE:
      None.

    EXAMPLE:
      s.setAttr("IISSOSForce", 1)
    )DOC"},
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

// Stands outside the unnamed namespace so that other units can call it; the class object is
// created here, when the declaration above goes through define_class.
void unit_sos() { register_handle_class(HandleKind::SOS, define_class(kSOS)); }

}  // namespace rz
