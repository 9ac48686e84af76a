// Unit `var`: the class Var, the handle of one variable of a model: its
// index states and member syntax (shared with the other handles), its hash
// (the variable's position, refused while the library does not hold it),
// its name-or-state triple and printed form. The operators live in var_ops.
#include "divozovuz100.h"
#include "handles/handle_common.h"
#include "runtime/handles.h"
#include "runtime/errors.h"
#include "runtime/module.h"
#include "module/units.h"
#include "handles/var_ops.h"

namespace rz {
namespace {

PyObject *var___init__(PyObject *const *a) { return handle_init(a, key_colno()); }
PyObject *var___dir__(PyObject *const *a) { return handle_dir(a, 1); }
PyObject *var___cindex__(PyObject *const *a) { return decode_index(a[0], key_colno()).release(); }
PyObject *var___numcols__(PyObject *const *a) {
  return PyLong_FromLongLong(handle_count(a[0], "NumVars"));
}
PyObject *var__typename(PyObject *const *) { return PyUnicode_FromString("Var"); }
PyObject *var__typeenum(PyObject *const *) { return PyLong_FromLong(1); }
PyObject *var_index(PyObject *const *a) {
  return PyObject_CallMethodNoArgs(a[0], RZ_STR("__cindex__"));
}
PyObject *var_sameAs(PyObject *const *a) { return handle_sameAs(a, "Var"); }

// The stored index compared with the host's rules, so that a field that is
// not an integer behaves as the host's comparisons make it behave.
struct StoredIndex {
  Ref obj;
  bool exact = false;
  long long v = 0;

  StoredIndex(PyObject *self, PyObject *key) : obj(raw_index_obj(self, key)) {
    if (PyLong_Check(obj.get())) {
      int overflow = 0;
      v = PyLong_AsLongLongAndOverflow(obj.get(), &overflow);
      if (v == -1 && PyErr_Occurred()) throw_pyerr();
      exact = overflow == 0;
    }
  }
  bool cmp(long long w, int op) const {
    if (exact) {
      switch (op) {
        case Py_EQ: return v == w;
        case Py_LT: return v < w;
        case Py_GE: return v >= w;
        default: break;
      }
    }
    Ref other = Ref::check(PyLong_FromLongLong(w));
    return check(PyObject_RichCompareBool(obj.get(), other.get(), op)) != 0;
  }
};

// Not yet held by the library: -1, or a position that the library's count
// of variables does not reach yet (given under UpdateMode 1 before the next
// update). The count is asked only when the index is not -1.
bool var_awaiting(PyObject *self, const StoredIndex &i) {
  if (i.cmp(-1, Py_EQ)) return true;
  return i.cmp(0, Py_GE) && i.cmp(handle_count(self, "NumVars"), Py_GE);
}

// hash(var): the variable's position; refused for a variable that the
// library does not hold, so that such a variable never becomes a key.
PyObject *var___hash__(PyObject *const *a) {
  StoredIndex i(a[0], key_colno());
  if (var_awaiting(a[0], i)) raise_quelix(0, "Variable has not yet been added to the model");
  if (i.cmp(-1, Py_LT)) raise_quelix(0, "Variable was removed from the model");
  Py_hash_t h = PyObject_Hash(i.obj.get());
  if (h == -1 && PyErr_Occurred()) throw_pyerr();
  return PyLong_FromSsize_t(h);
}

// (name text, pending, removed)
PyObject *var__safename(PyObject *const *a) {
  StoredIndex i(a[0], key_colno());
  if (var_awaiting(a[0], i)) return Py_BuildValue("(sOO)", "*Awaiting Model Update*", Py_True, Py_False);
  if (i.cmp(-2, Py_EQ)) return Py_BuildValue("(sOO)", "*Removed*", Py_False, Py_True);
  Ref name = Ref::check(PyObject_GetAttr(a[0], RZ_STR("VarName")));
  PyObject *marked = i.cmp(-2, Py_LT) ? Py_True : Py_False;
  return Py_BuildValue("(OOO)", name.get(), marked, marked);
}

// " (value X)" when the model holds a solution; every failure on the way
// only leaves the value part out.
Ref var_value_part(PyObject *self) {
  Ref cmodel(PyObject_GetAttr(self, key_cmodel()));
  if (!cmodel) return Ref();
  int solcount = 0;
  QLXgetintattr(static_cast<QLXmodel *>(unwrap_ptr(cmodel.get())), "SolCount", &solcount);
  if (PyErr_Occurred()) return Ref();
  if (solcount <= 0) return Ref::check(PyUnicode_FromString(""));
  Ref x(PyObject_GetAttr(self, RZ_STR("X")));
  if (!x) return Ref();
  Ref text(PyObject_Str(x.get()));
  if (!text) return Ref();
  return Ref(PyUnicode_FromFormat(" (value %U)", text.get()));
}

PyObject *var___repr__(PyObject *const *a) {
  Ref triple = Ref::check(PyObject_CallMethodNoArgs(a[0], RZ_STR("_safename")));
  PyObject *namestr, *pending, *removed;
  if (!PyArg_ParseTuple(triple.get(), "OOO", &namestr, &pending, &removed)) throw_pyerr();
  int p = check(PyObject_IsTrue(pending)), r = check(PyObject_IsTrue(removed));
  if (p != r) return PyUnicode_FromFormat("<quelix.Var %S>", namestr);
  if (r) return PyUnicode_FromFormat("<quelix.Var %S (Removed)>", namestr);
  Ref value = var_value_part(a[0]);
  if (!value) {
    PyErr_Clear();
    value = Ref::check(PyUnicode_FromString(""));
  }
  return PyUnicode_FromFormat("<quelix.Var %S%U>", namestr, value.get());
}

constexpr Member kVarMembers[] = {
    {"__init__", Kind::Method, "(self, cmodel, colno)", var___init__},
    {"__dir__", Kind::Method, "(self)", var___dir__},
    {"__hash__", Kind::Method, "(self)", var___hash__},
    {"__cindex__", Kind::Method, "(self)", var___cindex__},
    {"_safename", Kind::Method, "(self)", var__safename},
    {"__repr__", Kind::Method, "(self)", var___repr__},
    {"__numcols__", Kind::Method, "(self)", var___numcols__},
    {"_typename", Kind::Property, "(self)", var__typename},
    {"_typeenum", Kind::Property, "(self)", var__typeenum},
    {"__getattr__", Kind::Method, "(self, name)", handle_getattr_hook},
    {"__setattr__", Kind::Method, "(self, name, value)", handle_setattr_hook},
    {"getAttr", Kind::Method, "(self, attrname)", handle_getAttr, R"DOC(
    ROUTINE:
      getAttr(attrname)

    PURPOSE:
      Get the value of an attribute of this variable.
      Reading the member of the same name is the same:
      v.X reads "X".

    ARGUMENTS:
      attrname (str): Name of the attribute.

    RETURN VALUE:
      The value of the attribute.

    EXAMPLE:
      print(v.getAttr("X"))
    )DOC"},
    {"setAttr", Kind::Method, "(self, attrname, newval)", handle_setAttr, R"DOC(
    ROUTINE:
      setAttr(attrname, newval)

    PURPOSE:
      Set the value of an attribute of this variable.  Assigning to
      the member of the same name is the same.

    ARGUMENTS:
      attrname (str): Name of the attribute.
      newval: The new value.

    RETURN VALUE:
      None.

    EXAMPLE:
      v.setAttr("UB", 2.0)
    )DOC"},
    {"prefetchAttr", Kind::Method, "(self, attrname)", handle_prefetchAttr},
    {"index", Kind::Property, "(self)", var_index, R"DOC(
    PROPERTY:
      index

    PURPOSE:
      The position of this variable among the variables of its model.

    RETURN VALUE:
      -2: removed from the model.
      -1: not in the model (not yet added, or its model was disposed).
      0 or more: the index of the variable in the model.

    EXAMPLE:
      print(v.index)
    )DOC"},
    {"sameAs", Kind::Method, "(self, other)", var_sameAs, R"DOC(
    ROUTINE:
      sameAs(other)

    PURPOSE:
      Whether this handle and other name the same variable of the same
      model.

    ARGUMENTS:
      other: The object to compare with.

    RETURN VALUE:
      True when other names the same variable, else False.

    EXAMPLE:
      print(v.sameAs(model.getVars()[0]))
    )DOC"},
    {"__le__", Kind::Method, "(self, rhs)", var___le__},
    {"__ge__", Kind::Method, "(self, rhs)", var___ge__},
    {"__eq__", Kind::Method, "(self, rhs)", var___eq__},
    {"__ne__", Kind::Method, "(self, rhs)", var___ne__},
    {"__add__", Kind::Method, "(self, expr)", var___add__},
    {"__radd__", Kind::Method, "(self, expr)", var___add__},
    {"__iadd__", Kind::Method, "(self, expr)", var___add__},
    {"__sub__", Kind::Method, "(self, expr)", var___sub__},
    {"__rsub__", Kind::Method, "(self, expr)", var___rsub__},
    {"__isub__", Kind::Method, "(self, expr)", var___sub__},
    {"__mul__", Kind::Method, "(self, expr)", var___mul__},
    {"__rmul__", Kind::Method, "(self, expr)", var___mul__},
    {"__imul__", Kind::Method, "(self, expr)", var___imul__},
    {"__div__", Kind::Method, "(self, constant)", var___truediv__},
    {"__truediv__", Kind::Method, "(self, constant)", var___truediv__},
    {"__neg__", Kind::Method, "(self)", var___neg__},
    {"__pow__", Kind::Method, "(self, exponent)", var___pow__},
};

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

void unit_var() { register_handle_class(HandleKind::Var, define_class(kVar)); }

}  // namespace rz
