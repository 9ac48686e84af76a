// The operators of Var: see var_ops.h.
#include "handles/var_ops.h"

#include <memory>
#include <vector>

#include "divozovuz100.h"
#include "expr/linexpr.h"
#include "expr/quadexpr.h"
#include "expr/numpy_operand.h"
#include "runtime/compat.h"
#include "runtime/errors.h"
#include "runtime/module.h"

namespace rz {
namespace {

// LinExpr(self): the term (1.0, self), constant 0.0, no link.
Ref one_term(PyObject *var, double coeff = 1.0) {
  Ref e = linexpr_new();
  // Room for a second term: the operators that start from one term mostly
  // add one more, and two slots take no more heap than one.
  as_linexpr(e.get())->coeffs.reserve(2);
  as_linexpr(e.get())->vars.reserve(2);
  linexpr_append(as_linexpr(e.get()), coeff, var);
  return e;
}

// Whether e has terms, after folding its chain in place (as the size
// test of the LinExpr product does).
bool has_terms(LinExprObject *e) {
  linexpr_flatten(e);
  return !e->vars.empty();
}

// LinExpr(self).__iadd__, __isub__ or __imul__ (by its slot) as the method
// answers, NotImplemented included. The host's `+=`, `-=` and `*=` would
// instead fall back to LinExpr + expr and the operand's reflected method
// with a LinExpr: the host's message for an unsupported operand would name
// LinExpr rather than Var, a user class's __radd__ would receive a LinExpr,
// and the matrix operands, which refuse a LinExpr, would fail where their
// reflected method with the Var itself succeeds.
PyObject *linexpr_inplace(int slot, PyObject *e, PyObject *expr) {
  auto fn = (binaryfunc)PyType_GetSlot((PyTypeObject *)LinExprType, slot);
  return fn(e, expr);
}
PyObject *linexpr_imul(PyObject *e, PyObject *expr) { return linexpr_inplace(Py_nb_inplace_multiply, e, expr); }

// `sense` is the interned name of the QLX attribute.
PyObject *compare(PyObject *self, PyObject *sense, PyObject *rhs) {
  Ref qlx = global(RZ_STR("QLX"));
  Ref sense_value = Ref::check(PyObject_GetAttr(qlx.get(), sense));
  Ref cls = global(RZ_STR("TempConstr"));
  Ref lhs = one_term(self);
  return tempconstr_make(cls.get(), lhs.get(), sense_value.get(), rhs).release();
}

}  // namespace

PyObject *var___array_ufunc__(PyObject *const *a) { return operand_array_ufunc(a[0], a[1], a[2], a[3], a[4]); }

PyObject *var___le__(PyObject *const *a) { return compare(a[0], RZ_STR("LESS_EQUAL"), a[1]); }
PyObject *var___ge__(PyObject *const *a) { return compare(a[0], RZ_STR("GREATER_EQUAL"), a[1]); }

PyObject *var___eq__(PyObject *const *a) {
  if (a[1] == Py_None) Py_RETURN_FALSE;
  return compare(a[0], RZ_STR("EQUAL"), a[1]);
}

PyObject *var___ne__(PyObject *const *a) {
  if (a[1] == Py_None) Py_RETURN_TRUE;
  raise_quelix(0, "Inequality constraints not supported");
}

// __add__, __radd__ and __iadd__: LinExpr(self).__iadd__(expr).
PyObject *var___add__(PyObject *const *a) {
  Ref e = one_term(a[0]);
  return linexpr_inplace(Py_nb_inplace_add, e.get(), a[1]);
}

// __sub__ and __isub__: LinExpr(self).__isub__(expr).
PyObject *var___sub__(PyObject *const *a) {
  Ref e = one_term(a[0]);
  // var - var and var - expr (exact types): the terms the in-place
  // subtraction appends, without its dispatch.
  PyObject *b = a[1];
  if (Py_TYPE(b) == (PyTypeObject *)LinExprType && !is_var(b)) {
    linexpr_add_expr(as_linexpr(e.get()), as_linexpr(b), -1.0);
    return e.release();
  }
  PyObject *var_cls = global(RZ_STR("Var")).get();
  if ((PyObject *)Py_TYPE(b) == var_cls) {
    linexpr_append(as_linexpr(e.get()), -1.0, b);
    return e.release();
  }
  return linexpr_inplace(Py_nb_inplace_subtract, e.get(), b);
}

PyObject *var___rsub__(PyObject *const *a) {
  PyObject *c = a[1];
  // (An int beyond the float range is not a number to the expressions.)
  bool number = PyFloat_CheckExact(c);
  if (!number && PyLong_CheckExact(c)) {
    number = !(PyLong_AsDouble(c) == -1.0 && PyErr_Occurred());
    if (!number) PyErr_Clear();
  }
  if (number) {
    // c - var for an exact number: what c - LinExpr(self) makes, that is
    // LinExpr(c) plus (-1) * LinExpr(self) (the term (-1.0, self) and the
    // constant -1.0 * 0.0), without the intermediate operator calls.
    Ref neg = one_term(a[0], -1.0);
    as_linexpr(neg.get())->constant = -1.0 * 0.0;
    Ref r = linexpr_from(c);
    linexpr_add(as_linexpr(r.get()), neg.get(), nullptr);
    return r.release();
  }
  Ref e = one_term(a[0]);
  return PyNumber_Subtract(a[1], e.get());
}

// __mul__ and __rmul__: the one term (float(expr), self); when expr does not
// convert, the expression's in-place product decides.
PyObject *var___mul__(PyObject *const *a) {
  // var * var and var * expr (exact types), the products of two linear
  // factors: the float conversion of the operand fails and the in-place
  // product of LinExpr(self) makes QuadExpr(LinExpr(self)) * operand, built
  // here without the detours. An expression that holds only a constant
  // scales instead (and is flattened, as the detour would leave it).
  PyObject *b = a[1];
  PyObject *var_cls = global(RZ_STR("Var")).get();
  if ((PyObject *)Py_TYPE(b) == var_cls ||
      (Py_TYPE(b) == (PyTypeObject *)LinExprType && has_terms(as_linexpr(b)))) {
    return quadexpr_product(a[0], b).release();
  }
  PyObject *f = PyFloat_CheckExact(b) ? Py_NewRef(b) : PyNumber_Float(b);
  if (f) {
    double c = PyFloat_AS_DOUBLE(f);
    Py_DECREF(f);
    return one_term(a[0], c).release();
  }
  PyErr_Clear();
  Ref e = one_term(a[0]);
  return linexpr_imul(e.get(), a[1]);
}

PyObject *var___imul__(PyObject *const *a) {
  Ref e = one_term(a[0]);
  return linexpr_imul(e.get(), a[1]);
}

// __truediv__ and __div__.
PyObject *var___truediv__(PyObject *const *a) {
  double value = 0.0;
  PyObject *f = PyNumber_Float(a[1]);
  if (f) {
    value = PyFloat_AS_DOUBLE(f);
    Py_DECREF(f);
  } else {
    PyErr_Clear();
  }
  if (!f || value == 0.0) raise_quelix(QLX_ERROR_INVALID_ARGUMENT, "Divisor must be a constant");
  Ref e = one_term(a[0]);
  Ref reciprocal = Ref::check(PyFloat_FromDouble(1.0 / value));
  return PyNumber_InPlaceMultiply(e.get(), reciprocal.get());
}

PyObject *var___neg__(PyObject *const *a) {
  Ref e = one_term(a[0]);
  Ref m = Ref::check(PyLong_FromLong(-1));
  return PyNumber_InPlaceMultiply(e.get(), m.get());
}

PyObject *var___pow__(PyObject *const *a) {
  PyObject *exponent = a[1];
  bool two;
  if (PyLong_CheckExact(exponent)) {
    int overflow = 0;
    two = PyLong_AsLongAndOverflow(exponent, &overflow) == 2 && !overflow;
  } else if (PyFloat_CheckExact(exponent)) {
    two = PyFloat_AS_DOUBLE(exponent) == 2.0;
  } else {
    Ref k = Ref::check(PyLong_FromLong(2));
    two = check(PyObject_RichCompareBool(exponent, k.get(), Py_EQ)) != 0;
  }
  if (!two) Py_RETURN_NOTIMPLEMENTED;
  // x * x: for the module's own Var class, the product its __mul__ makes.
  if ((PyObject *)Py_TYPE(a[0]) == global(RZ_STR("Var")).get()) return quadexpr_product(a[0], a[0]).release();
  return PyNumber_Multiply(a[0], a[0]);
}

// --- the number slots of the class ------------------------------------------------
//
// A class made by type() reaches each operator through the host's generic
// slot, which looks the method up by name and calls it through its member
// wrapper. Var's own class gets slots that call the same functions directly,
// choosing between the forward and the reflected method exactly as the
// generic slot does: the left operand's method when it is a Var of this
// class, else the right operand's reflected one. Assigning one of the
// operator methods on the class makes the host put its generic slot back.
//
// The host gives a subclass its generic slots. For a Var on one side and an
// instance of a subclass on the other, the host then tries the subclass's
// slot first, and the generic slot would call the subclass's reflected
// method before Var's forward one: `x + sub` would become `sub + x`. So a
// subclass that keeps both of Var's methods of an operator gets Var's slot
// for it too (var_adopt_subclass, from the handle's __init__), and the host
// compares the two operands' slots as equal, as it did with the generic ones.
namespace {

PyTypeObject *g_var_class = nullptr;

inline bool var_slot_of(PyObject *o, binaryfunc PyNumberMethods::*slot, binaryfunc fn) {
  PyNumberMethods *nm = Py_TYPE(o)->tp_as_number;
  return nm && nm->*slot == fn;
}

using Method = PyObject *(*)(PyObject *const *);

// The generic binary slot's choice for the slot `slot` (whose function is
// `fn`): forward(a, b) when a's type uses it; then, when that gave
// NotImplemented or a's type does not use the slot, reflected(b, a) when b's
// type (another than a's) uses it; NotImplemented otherwise and when the
// class has no reflected method.
PyObject *binary(PyObject *a, PyObject *b, binaryfunc PyNumberMethods::*slot, binaryfunc fn,
                 Method forward, Method reflected) {
  return guarded([&]() -> PyObject * {
    bool other = Py_TYPE(a) != Py_TYPE(b) && var_slot_of(b, slot, fn);
    if (var_slot_of(a, slot, fn)) {
      PyObject *args[2] = {a, b};
      PyObject *r = forward(args);
      if (r != Py_NotImplemented || !other) return r;
      Py_DECREF(r);
    }
    if (other && reflected) {
      PyObject *args[2] = {b, a};
      return reflected(args);
    }
    Py_RETURN_NOTIMPLEMENTED;
  });
}

PyObject *nb_add(PyObject *a, PyObject *b) {
  return binary(a, b, &PyNumberMethods::nb_add, nb_add, var___add__, var___add__);
}
PyObject *nb_subtract(PyObject *a, PyObject *b) {
  return binary(a, b, &PyNumberMethods::nb_subtract, nb_subtract, var___sub__, var___rsub__);
}
PyObject *nb_multiply(PyObject *a, PyObject *b) {
  return binary(a, b, &PyNumberMethods::nb_multiply, nb_multiply, var___mul__, var___mul__);
}
// Var has no __rtruediv__: a Var on the right answers NotImplemented.
PyObject *nb_true_divide(PyObject *a, PyObject *b) {
  return binary(a, b, &PyNumberMethods::nb_true_divide, nb_true_divide, var___truediv__, nullptr);
}

// The in-place slots are called with the Var on the left only.
PyObject *nb_inplace_add(PyObject *a, PyObject *b) {
  return guarded([&] {
    PyObject *args[2] = {a, b};
    return var___add__(args);
  });
}
PyObject *nb_inplace_subtract(PyObject *a, PyObject *b) {
  return guarded([&] {
    PyObject *args[2] = {a, b};
    return var___sub__(args);
  });
}
PyObject *nb_inplace_multiply(PyObject *a, PyObject *b) {
  return guarded([&] {
    PyObject *args[2] = {a, b};
    return var___imul__(args);
  });
}
PyObject *nb_negative(PyObject *a) {
  return guarded([&] {
    PyObject *args[1] = {a};
    return var___neg__(args);
  });
}

// The class defines __le__, __ge__, __eq__ and __ne__; < and > reach
// object's comparison, which answers NotImplemented.
PyObject *tp_richcompare(PyObject *a, PyObject *b, int op) {
  Method m = nullptr;
  switch (op) {
    case Py_LE: m = var___le__; break;
    case Py_GE: m = var___ge__; break;
    case Py_EQ: m = var___eq__; break;
    case Py_NE: m = var___ne__; break;
    default: Py_RETURN_NOTIMPLEMENTED;
  }
  return guarded([&] {
    PyObject *args[2] = {a, b};
    return m(args);
  });
}

}  // namespace

namespace {

struct BinarySlot {
  binaryfunc PyNumberMethods::*slot;
  binaryfunc fn;
  const char *forward;
  const char *reflected;  // Var defines no __rtruediv__
};
const BinarySlot kBinarySlots[] = {
    {&PyNumberMethods::nb_add, nb_add, "__add__", "__radd__"},
    {&PyNumberMethods::nb_subtract, nb_subtract, "__sub__", "__rsub__"},
    {&PyNumberMethods::nb_multiply, nb_multiply, "__mul__", "__rmul__"},
    {&PyNumberMethods::nb_true_divide, nb_true_divide, "__truediv__", "__rtruediv__"},
};

// Whether `type` finds what Var finds under `name` (Var's own method, or
// nothing for a name Var does not define).
bool same_method(PyTypeObject *type, const char *name) {
  Ref key = Ref::check(PyUnicode_InternFromString(name));
  return type_lookup(type, key.get()) == type_lookup(g_var_class, key.get());
}

// The last subclass examined, by its version tag: a class whose methods
// change gets a new tag (and the host resets its slots itself).
PyTypeObject *g_adopted = nullptr;
unsigned int g_adopted_tag = 0;

}  // namespace

void var_adopt_subclass(PyObject *self) {
  PyTypeObject *type = Py_TYPE(self);
  if (!g_var_class || type == g_var_class || !type->tp_as_number) return;
  if (type == g_adopted && PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG) &&
      type->tp_version_tag == g_adopted_tag && g_adopted_tag != 0)
    return;
  if (!PyType_IsSubtype(type, g_var_class)) return;
  for (const BinarySlot &b : kBinarySlots) {
    if (type->tp_as_number->*b.slot == b.fn) continue;
    if (g_var_class->tp_as_number->*b.slot != b.fn) continue;  // Var itself back on the host's slot
    if (same_method(type, b.forward) && same_method(type, b.reflected))
      type->tp_as_number->*b.slot = b.fn;
  }
  // The tag is given out by a lookup through the method cache.
  if (PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG) && type->tp_version_tag != 0) {
    g_adopted = type;
    g_adopted_tag = type->tp_version_tag;
  }
}

void install_var_slots(PyObject *cls) {
  auto *type = (PyTypeObject *)cls;
  PyNumberMethods *nm = type->tp_as_number;
  if (!nm) return;
  g_var_class = type;
  nm->nb_add = nb_add;
  nm->nb_subtract = nb_subtract;
  nm->nb_multiply = nb_multiply;
  nm->nb_true_divide = nb_true_divide;
  nm->nb_inplace_add = nb_inplace_add;
  nm->nb_inplace_subtract = nb_inplace_subtract;
  nm->nb_inplace_multiply = nb_inplace_multiply;
  nm->nb_negative = nb_negative;
  type->tp_richcompare = tp_richcompare;
}

}  // namespace rz
