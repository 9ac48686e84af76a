// Unit `qconstr`: the class QConstr, the handle of one quadratic
// constraint, with the element-handle members it shares with Constr, SOS and
// GenConstr; it prints the constraint's name.
#include "handles/handle_common.h"
#include "runtime/module.h"
#include "module/units.h"

namespace rz {
namespace {

// The quadratic constraint's printed form has its own state words.
PyObject *qconstr___repr__(PyObject *const *a) {
  // Holds the stored index as a plain integer. Its sign picks the printed form below, and it is
  // read only after raw_index has succeeded.
  long long i;
  // When raw_index gives no integer to judge, the object from decode_index is printed in the
  // name's place and QCName is not read.
  if (!raw_index(a[0], key_qconstrno(), &i)) {
    Ref pos = decode_index(a[0], key_qconstrno());
    return PyUnicode_FromFormat("<quelix.QConstr %S>", pos.get());
  }
  // Both states return before the name lookup, so -1 and -2 print without reading QCName.
  if (i == -1) return PyUnicode_FromString("<quelix.QConstr Not Yet Added>");
  if (i == -2) return PyUnicode_FromString("<quelix.QConstr Deleted>");
  Ref name = Ref::check(PyObject_GetAttr(a[0], RZ_STR("QCName")));
  // From -3 down the name is still read and printed with the mark, so -3 gives "<quelix.QConstr c
  // (Deleted)>" for a constraint named c, while 0 gives "<quelix.QConstr c>".
  if (i <= -3) return PyUnicode_FromFormat("<quelix.QConstr %S (Deleted)>", name.get());
  return PyUnicode_FromFormat("<quelix.QConstr %S>", name.get());
}

// Passes the same key that __repr__ and __cindex__ read the index with, so the three have to
// change together.
PyObject *qconstr___init__(PyObject *const *a) { return handle_init(a, key_qconstrno()); }
// The 4 is the number that _typeenum returns; keep the two equal.
PyObject *qconstr___dir__(PyObject *const *a) { return handle_dir(a, 4); }
// release() hands the reference held by the temporary Ref to the caller, which then owns it.
PyObject *qconstr___cindex__(PyObject *const *a) { return decode_index(a[0], key_qconstrno()).release(); }
PyObject *qconstr__typename(PyObject *const *) { return PyUnicode_FromString("QConstr"); }
PyObject *qconstr__typeenum(PyObject *const *) { return PyLong_FromLong(4); }

// Python calls __getattr__ only after the normal lookup fails, so names listed here, such as
// _typename, are found without that hook, whereas __setattr__ runs on every assignment to an
// instance.
constexpr Member kQConstrMembers[] = {
    {"__init__", Kind::Method, "(self, cmodel, qconstrno)", qconstr___init__},
    {"__dir__", Kind::Method, "(self)", qconstr___dir__},
    {"__cindex__", Kind::Method, "(self)", qconstr___cindex__},
    {"__repr__", Kind::Method, "(self)", qconstr___repr__},
    {"_typename", Kind::Property, "(self)", qconstr__typename},
    {"_typeenum", Kind::Property, "(self)", qconstr__typeenum},
    {"__getattr__", Kind::Method, "(self, name)", handle_getattr_hook},
    {"__setattr__", Kind::Method, "(self, name, value)", handle_setattr_hook},
    {"getAttr", Kind::Method, "(self, attrname)", handle_getAttr, R"DOC(
    ROUTINE:
      getAttr(attrname)

    PURPOSE:
      Get the value of an attribute of this quadratic constraint.
      Reading the member of the same name is the same:
      qc.QCRHS reads "QCRHS".

    ARGUMENTS:
      attrname (str): Name of the attribute.

    RETURN VALUE:
      The value of the attribute.

    EXAMPLE:
      print(qc.getAttr("QCRHS"))
    )DOC"},
    {"setAttr", Kind::Method, "(self, attrname, newval)", handle_setAttr, R"DOC(
    ROUTINE:
      setAttr(attrname, newval)

    PURPOSE:
      Set the value of an attribute of this quadratic constraint.  Assigning to
      the member of the same name is the same.

    ARGUMENTS:
      attrname (str): Name of the attribute.
      newval: The new value.

    RETURN VALUE:
      None.

    EXAMPLE:
      qc.setAttr("QCRHS", 2.0)
    )DOC"},
    {"prefetchAttr", Kind::Method, "(self, attrname)", handle_prefetchAttr},
};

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

// define_class runs first, as the argument, and its result is registered under the QConstr kind.
void unit_qconstr() { register_handle_class(HandleKind::QConstr, define_class(kQConstr)); }

}  // namespace rz
