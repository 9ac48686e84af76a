// Unit `constr`: the class statement of Constr, the handle of one
// linear constraint. It has the element-handle layout that SOS, QConstr and
// GenConstr share, plus __numrows__, index and sameAs. The members'
// behaviour belongs to subsystem 4.
#include "handle_common.h"
#include "runtime/module.h"
#include "units.h"

namespace rz {
namespace {

// Gives the Python class Constr its behaviour, mostly by binding shared handle functions to the
// row number that key_rowno() selects. Every function takes the argument array, with self in a[0],
// and returns a Python object. The row number doubles as a state, with negative values for rows
// that are pending or removed, and the printed form is chosen from it. kConstrMembers connects
// these functions to their Python names, and unit_constr defines the class and registers it as a
// handle class.
PyObject *constr___numrows__(PyObject *const *a) {
  return PyLong_FromLongLong(handle_count(a[0], "NumConstrs"));
}
// Goes through the Python method __cindex__ instead of calling decode_index directly, so a
// subclass that overrides __cindex__ changes index as well.
PyObject *constr_index(PyObject *const *a) {
  return PyObject_CallMethodNoArgs(a[0], RZ_STR("__cindex__"));
}
PyObject *constr_sameAs(PyObject *const *a) { return handle_sameAs(a, "Constr"); }

// The printed form: the name read from the library for an element that the
// library holds (also while it is marked for removal), the state otherwise.
PyObject *constr___repr__(PyObject *const *a) {
  // Only set when raw_index succeeds, so the failure branch below must not read it.
  long long i;
  // Without a raw number there is no state to test, so the handle is printed with whatever object
  // decode_index yields, formatted by its str().
  if (!raw_index(a[0], key_rowno(), &i)) {
    Ref pos = decode_index(a[0], key_rowno());
    return PyUnicode_FromFormat("<quelix.Constr %S>", pos.get());
  }
  // A row number at or past the model's count also means a pending row: with NumConstrs 5 the held
  // rows are 0 to 4, so i = 5 prints as awaiting an update. The i >= 0 test comes first so that
  // the count is not fetched for negative states.
  if (i == -1 || (i >= 0 && i >= handle_count(a[0], "NumConstrs")))
    return PyUnicode_FromString("<quelix.Constr *Awaiting Model Update*>");
  // Must return before the name is read, because -2 prints without a name.
  if (i == -2) return PyUnicode_FromString("<quelix.Constr *Removed*>");
  // Here i is either a row below NumConstrs or at most -3. ConstrName is not in the member table,
  // so ordinary lookup fails and Python falls back to the __getattr__ hook.
  Ref name = Ref::check(PyObject_GetAttr(a[0], RZ_STR("ConstrName")));
  if (i <= -3) return PyUnicode_FromFormat("<quelix.Constr %S (Removed)>", name.get());
  return PyUnicode_FromFormat("<quelix.Constr %S>", name.get());
}

PyObject *constr___init__(PyObject *const *a) { return handle_init(a, key_rowno()); }
// The 2 is the same number that _typeenum returns, so a change to one calls for a look at the
// other.
PyObject *constr___dir__(PyObject *const *a) { return handle_dir(a, 2); }
// release() gives up the Ref's ownership, so the caller receives the reference and nothing drops
// it on return.
PyObject *constr___cindex__(PyObject *const *a) { return decode_index(a[0], key_rowno()).release(); }
PyObject *constr__typename(PyObject *const *) { return PyUnicode_FromString("Constr"); }
PyObject *constr__typeenum(PyObject *const *) { return PyLong_FromLong(2); }

// The handle_* rows bind shared functions directly, while the constr_* rows bind functions that
// first add what is particular to Constr, such as the row key or the type name. Property rows are
// read without a call: c.index, but c.sameAs(other).
constexpr Member kConstrMembers[] = {
    {"__init__", Kind::Method, "(self, cmodel, rowno)", constr___init__},
    {"__dir__", Kind::Method, "(self)", constr___dir__},
    {"__cindex__", Kind::Method, "(self)", constr___cindex__},
    {"__repr__", Kind::Method, "(self)", constr___repr__},
    {"__numrows__", Kind::Method, "(self)", constr___numrows__},
    {"_typename", Kind::Property, "(self)", constr__typename},
    {"_typeenum", Kind::Property, "(self)", constr__typeenum},
    {"__getattr__", Kind::Method, "(self, name)", handle_getattr_hook},
    {"__setattr__", Kind::Method, "(self, name, value)", handle_setattr_hook},
    {"getAttr", Kind::Method, "(self, attrname)", handle_getAttr,
     "Read the value of an attribute of this linear constraint.\n\n"
     "attrname is the attribute's name, such as \"RHS\", \"Sense\" or \"Pi\".\n"
     "Reading constr.Pi is the same as constr.getAttr(\"Pi\").\n\n"
     "Example:\n"
     "  print(c.getAttr(\"Slack\"))"},
    {"setAttr", Kind::Method, "(self, attrname, newval)", handle_setAttr,
     "Change the value of an attribute of this linear constraint.\n\n"
     "The change takes effect at the next model update. Assigning\n"
     "constr.RHS = 5 is the same as constr.setAttr(\"RHS\", 5).\n\n"
     "Example:\n"
     "  c.setAttr(\"RHS\", 5.0)"},
    {"prefetchAttr", Kind::Method, "(self, attrname)", handle_prefetchAttr},
    {"index", Kind::Property, "(self)", constr_index,
     "The position of this constraint in the model: -1 while it awaits a\n"
     "model update, -2 once it has been removed."},
    {"sameAs", Kind::Method, "(self, other)", constr_sameAs,
     "Whether this handle and other name the same linear constraint of the\n"
     "same model.\n\n"
     "Example:\n"
     "  c.sameAs(m.getConstrs()[0])"},
};

// RHS, Pi and the other attributes named in the text have no rows in the table; member access to
// them runs through the __getattr__ and __setattr__ hooks.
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

// define_class runs first, as its result is the class object that gets registered under
// HandleKind::Constr.
void unit_constr() { register_handle_class(HandleKind::Constr, define_class(kConstr)); }

}  // namespace rz
