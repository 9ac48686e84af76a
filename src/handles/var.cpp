// The class Var, the handle of one variable of a model: its
// index states and member syntax (shared with the other handles), its hash
// (the variable's position, refused while the library does not hold it),
// its name-or-state triple and printed form. The operators live in var_ops.
#include <array>

#include "divozovuz100.h"
#include "docs/handles.h"
#include "handles/handle_common.h"
#include "runtime/deferred.h"
#include "runtime/errors.h"
#include "runtime/capsules.h"
#include "runtime/module.h"
#include "services/units.h"
#include "handles/var_ops.h"

namespace rz {
namespace {

PyObject *var___init__(PyObject *const *a) {
  PyObject *r = handle_init_of<HandleKind::Var>(a);
  if (r) var_adopt_subclass(a[0]);
  return r;
}

PyObject *var___numcols__(PyObject *const *a) {
  return PyLong_FromLongLong(handle_count(a[0], "NumVars"));
}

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
  QLXgetintattr(model_in(cmodel.get()), "SolCount", &solcount);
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

constexpr auto kVarMembers = join_members(
    std::to_array<Member>({
        {"__init__", Kind::Method, "(self, cmodel, colno)", var___init__},
        {"__dir__", Kind::Method, "(self)", handle_dir_of<HandleKind::Var>},
        {"__hash__", Kind::Method, "(self)", var___hash__},
        {"__cindex__", Kind::Method, "(self)", handle_cindex_of<HandleKind::Var>},
        {"_safename", Kind::Method, "(self)", var__safename},
        {"__repr__", Kind::Method, "(self)", var___repr__},
        {"__numcols__", Kind::Method, "(self)", var___numcols__},
    }),
    handle_attribute_members<HandleKind::Var>(docs::kVar_getAttr, docs::kVar_setAttr),
    std::to_array<Member>({
        {"index", Kind::Property, "(self)", handle_index, docs::kVar_index},
        {"sameAs", Kind::Method, "(self, other)", handle_sameAs_of<HandleKind::Var>,
         docs::kVar_sameAs},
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
        {"__array_ufunc__", Kind::Method, "(self, ufunc, method, *inputs, **kwargs)", var___array_ufunc__},
    }));

constexpr ClassDecl kVar = with_slot_fields(class_decl("Var", "object", docs::kVar, kVarMembers),
                                            handle_fields(HandleKind::Var));

}  // namespace

void unit_var() {
  PyObject *cls = define_class(kVar);
  if (cls) install_var_slots(cls);
  register_handle_class(HandleKind::Var, cls);
}

}  // namespace rz
