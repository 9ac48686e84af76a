// LinExpr: the fixed-layout linear expression type. Construction, the term
// operations, the operators, the printed forms, the value in a solution,
// pickling, and quicksum.
//
// Coefficients live in a std::vector<double> and variables in a vector of
// owned references, so that appending a term costs two push_backs and no
// Python object. The lists that the pickled state and the debugging views
// show are made only when asked for.
#include "expr/linexpr.h"
#include "runtime/slot_fields.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "divozovuz100.h"
#include "docs/expr.h"
#include "docs/method_doc.h"
#include "expr/expr_types.h"
#include "expr/numpy_operand.h"
#include "expr/quadexpr.h"
#include "runtime/capsules.h"
#include "runtime/decl.h"
#include "runtime/errors.h"
#include "runtime/forced_unwind.h"
#include "runtime/function.h"
#include "runtime/module.h"
#include "runtime/np.h"
#include "runtime/pyutil.h"

namespace rz {

PyObject *LinExprType = nullptr;

namespace {

constexpr size_t kLinkThreshold = kLinLinkThreshold;
// The layout checksums that a pickled LinExpr may carry.
constexpr long kChecksum = 0x48e5078;
constexpr long kChecksumAlt1 = 0xdfd0361;
constexpr long kChecksumAlt2 = 0xb50ec08;

[[noreturn]] void invalid(const char *text) { raise_quelix(QLX_ERROR_INVALID_ARGUMENT, text); }

// Expressions of the exact type released lately, kept with the storage of
// their (emptied) lists: the operators make and drop a temporary expression
// for almost every term, and reusing one saves the object's allocation and
// the two lists' allocations. Only lists with a small capacity are kept.
constexpr int kFreeListSize = 80;
constexpr size_t kFreeListCapacity = 16;
LinExprObject *g_free_list[kFreeListSize];
int g_free_count = 0;

LinExprObject *alloc_linexpr(PyTypeObject *type) {
  if (type == (PyTypeObject *)LinExprType && g_free_count > 0) {
    LinExprObject *e = g_free_list[--g_free_count];
    // What the type's allocation does for a new object: the type and a
    // first reference, then the collector's tracking. The lists are empty.
    PyObject_Init((PyObject *)e, type);
    e->constant = 0.0;
    e->has_lists = false;
    e->linked = false;
    e->cont = nullptr;
    e->untracked_prev = e->untracked_next = nullptr;
    e->listed = false;
    PyObject_GC_Track((PyObject *)e);
    return e;
  }
  PyObject *o = type->tp_alloc(type, 0);
  if (!o) throw_pyerr();
  LinExprObject *e = (LinExprObject *)o;
  e->constant = 0.0;
  e->has_lists = false;
  e->linked = false;
  new (&e->coeffs) std::vector<double>();
  new (&e->vars) std::vector<PyObject *>();
  e->cont = nullptr;
  e->untracked_prev = e->untracked_next = nullptr;
  e->listed = false;
  return e;
}

void set_lists_empty(LinExprObject *e) {
  for (PyObject *v : e->vars) Py_DECREF(v);
  e->vars.clear();
  e->coeffs.clear();
  e->has_lists = true;
}

void clear_fields(LinExprObject *e) {
  set_lists_empty(e);
  e->constant = 0.0;
  Py_CLEAR(e->cont);
}

void refuse_looping_link(PyObject *self, PyObject *cont) {
  refuse_looping_chain<LinExprObject>(self, cont, "LinExpr _continue chain reaches an expression already on it");
}

// Checks whether `o` is a number by the scalar test, without keeping an
// error: exact floats and ints take a fast path.
bool scalar_value(PyObject *o, double *value) {
  if (PyFloat_CheckExact(o)) {
    *value = PyFloat_AS_DOUBLE(o);
    return true;
  }
  if (PyLong_CheckExact(o)) {
    double v = PyLong_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    *value = v;
    return true;
  }
  PyObject *f = PyNumber_Float(o);
  if (!f) {
    PyErr_Clear();
    return false;
  }
  *value = PyFloat_AS_DOUBLE(f);
  Py_DECREF(f);
  return true;
}


// Whether o is a real NumPy scalar (np.integer, np.floating, np.bool_). NumPy
// is not imported for this: without it no such scalar exists.
bool numpy_real_scalar(PyObject *o) {
  static PyObject *kinds = nullptr;
  if (!kinds) {
    Ref np(PyImport_GetModule(RZ_STR("numpy")));
    if (!np) {
      if (PyErr_Occurred()) throw_pyerr();
      return false;
    }
    Ref integer = Ref::check(PyObject_GetAttrString(np.get(), "integer"));
    Ref floating = Ref::check(PyObject_GetAttrString(np.get(), "floating"));
    Ref boolean = Ref::check(PyObject_GetAttrString(np.get(), "bool_"));
    kinds = check(PyTuple_Pack(3, integer.get(), floating.get(), boolean.get()));  // kept for the process
  }
  return check(PyObject_IsInstance(o, kinds)) == 1;
}

enum class Operand { Var, Expr, Number, Foreign };

Operand classify(PyObject *o, double *number) {
  if (is_var(o)) return Operand::Var;
  if (is_linexpr(o)) return Operand::Expr;
  if (scalar_value(o, number)) return Operand::Number;
  return Operand::Foreign;
}

void add_constant(LinExprObject *e, double c) {
  if (std::isnan(c)) invalid("Constant is Nan");
  e->constant += c;
}

// The folded terms of `f` (a copy is folded when f has a chain, so that f
// itself is left as it is).
template <class Fn>
void with_flat(LinExprObject *f, Fn &&fn) {
  linexpr_require(f);
  if (!f->cont) {
    fn(f);
    return;
  }
  Ref copy = linexpr_copy(f);
  linexpr_flatten(as_linexpr(copy.get()));
  fn(as_linexpr(copy.get()));
}

// add(arg1, mult) for exact LinExpr receivers; subclasses are reached through
// their own `add`.
void add_impl(LinExprObject *e, PyObject *arg1, PyObject *mult_obj) {
  linexpr_require(e);
  if (is_var(arg1)) {
    double mult = mult_obj ? host_float(mult_obj) : 1.0;
    if (!std::isfinite(mult)) invalid("Coefficient is Nan or Inf");
    linexpr_append(e, mult, arg1);
    return;
  }
  if (is_linexpr(arg1)) {
    double mult = mult_obj ? host_float(mult_obj) : 1.0;
    linexpr_add_expr(e, as_linexpr(arg1), mult);
    return;
  }
  double value;
  if (scalar_value(arg1, &value)) {
    // The constant added is mult * arg1 as the host computes it (mult
    // defaults to the float 1.0, and 1.0 times a real NumPy scalar is its
    // float value).
    bool plain = PyFloat_CheckExact(arg1) || PyLong_CheckExact(arg1) || numpy_real_scalar(arg1);
    if (!mult_obj && plain) {
      add_constant(e, value);
      return;
    }
    // Subtraction (mult -1.0) of a real NumPy scalar: the host's product is
    // NumPy's, whose value is the negated number in every NumPy type
    // (negation is exact); taken here without NumPy's type promotion.
    if (mult_obj && PyFloat_CheckExact(mult_obj) && PyFloat_AS_DOUBLE(mult_obj) == -1.0 &&
        !PyFloat_Check(arg1) && numpy_real_scalar(arg1)) {
      add_constant(e, -value);
      return;
    }
    Ref one;
    if (!mult_obj) {
      one = Ref::check(PyFloat_FromDouble(1.0));
      mult_obj = one.get();
    }
    Ref product = Ref::check(PyNumber_Multiply(mult_obj, arg1));
    add_constant(e, host_float(product.get()));
    return;
  }
  Ref type_text = Ref::check(PyObject_Str((PyObject *)Py_TYPE(arg1)));
  Ref msg = Ref::check(
      PyUnicode_FromFormat("Unsupported type (%U) for LinExpr addition argument", type_text.get()));
  raise_quelix(QLX_ERROR_INVALID_ARGUMENT, msg.get());
}

// Calls `add` on e: directly for the exact type, through the attribute for a
// script's subclass (which may replace it).
void call_add(PyObject *self, PyObject *arg1, PyObject *mult) {
  if (Py_TYPE(self) == (PyTypeObject *)LinExprType) {
    add_impl(as_linexpr(self), arg1, mult);
    return;
  }
  Ref r = Ref::check(mult ? PyObject_CallMethod(self, "add", "OO", arg1, mult)
                          : PyObject_CallMethod(self, "add", "O", arg1));
}

bool is_nan_via_math(PyObject *o) {
  Ref math = global("math");
  Ref r = Ref::check(PyObject_CallMethod(math.get(), "isnan", "O", o));
  return check(PyObject_IsTrue(r.get())) != 0;
}

// The iterable test with lists and tuples answered without the look-up.
bool list_or_iterable(PyObject *o) { return PyList_Check(o) || PyTuple_Check(o) || is_iterable(o); }

// n values of type T, `stride` bytes apart from p, as doubles.
template <typename T>
void read_strided(const char *p, npy_intp stride, size_t n, std::vector<double> &out) {
  out.resize(n);
  for (size_t i = 0; i < n; ++i, p += stride) {
    T v;
    std::memcpy(&v, p, sizeof v);
    out[i] = static_cast<double>(v);
  }
}

// The coefficients of LinExpr(coeffs, vars) read in place from a
// one-dimensional NumPy array of a plain numeric type (any strides, native
// byte order): the values that float() of each item would give, without an
// object per item. False leaves the caller to take the items one by one
// (other sequences, other dtypes, array subclasses, which may redefine their
// items).
bool array_coeffs(PyObject *o, Py_ssize_t n, std::vector<double> &out) {
  if (!numpy_in_use() || !PyArray_CheckExact(o)) return false;
  PyArrayObject *a = (PyArrayObject *)o;
  if (PyArray_NDIM(a) != 1 || PyArray_DIM(a, 0) != n || !PyArray_ISNOTSWAPPED(a)) return false;
  const char *p = PyArray_BYTES(a);
  npy_intp st = PyArray_STRIDE(a, 0);
  size_t len = (size_t)n;
  switch (PyArray_TYPE(a)) {
    case NPY_DOUBLE: read_strided<double>(p, st, len, out); return true;
    case NPY_FLOAT: read_strided<float>(p, st, len, out); return true;
    case NPY_LONGDOUBLE: read_strided<long double>(p, st, len, out); return true;
    case NPY_BOOL: read_strided<npy_bool>(p, st, len, out); return true;
    case NPY_BYTE: read_strided<npy_byte>(p, st, len, out); return true;
    case NPY_UBYTE: read_strided<npy_ubyte>(p, st, len, out); return true;
    case NPY_SHORT: read_strided<npy_short>(p, st, len, out); return true;
    case NPY_USHORT: read_strided<npy_ushort>(p, st, len, out); return true;
    case NPY_INT: read_strided<npy_int>(p, st, len, out); return true;
    case NPY_UINT: read_strided<npy_uint>(p, st, len, out); return true;
    case NPY_LONG: read_strided<npy_long>(p, st, len, out); return true;
    case NPY_ULONG: read_strided<npy_ulong>(p, st, len, out); return true;
    case NPY_LONGLONG: read_strided<npy_longlong>(p, st, len, out); return true;
    case NPY_ULONGLONG: read_strided<npy_ulonglong>(p, st, len, out); return true;
    default: return false;
  }
}

// The variables of LinExpr(coeffs, vars) from a one-dimensional NumPy array
// of objects whose items are all exact Var handles: the terms are appended
// in one pass over the array, with no list made of it. False, with nothing
// appended, for anything else (the caller then takes the items one by one,
// where a derived class, a non-Var item and its error are handled). The
// test runs no Python code, so the array cannot change under it.
bool array_vars(LinExprObject *e, PyObject *o, const std::vector<double> &values) {
  if (!numpy_in_use() || !PyArray_CheckExact(o)) return false;
  PyArrayObject *a = (PyArrayObject *)o;
  if (PyArray_NDIM(a) != 1 || PyArray_TYPE(a) != NPY_OBJECT || (size_t)PyArray_DIM(a, 0) != values.size())
    return false;
  PyObject *cls = g_dict ? PyDict_GetItemWithError(g_dict, RZ_STR("Var")) : nullptr;
  if (!cls) {
    if (PyErr_Occurred()) throw_pyerr();
    return false;
  }
  const char *p = PyArray_BYTES(a);
  npy_intp st = PyArray_STRIDE(a, 0);
  size_t n = values.size();
  for (size_t i = 0; i < n; ++i) {
    PyObject *v;
    std::memcpy(&v, p + (npy_intp)i * st, sizeof v);
    if (!v || (PyObject *)Py_TYPE(v) != cls) return false;
  }
  e->coeffs.assign(values.begin(), values.end());
  e->vars.resize(n);
  for (size_t i = 0; i < n; ++i) {
    PyObject *v;
    std::memcpy(&v, p + (npy_intp)i * st, sizeof v);
    e->vars[i] = Py_NewRef(v);
  }
  return true;
}

// The constructor's body for an allocated instance.
void init_impl(PyObject *self, PyObject *arg1, PyObject *arg2) {
  LinExprObject *e = as_linexpr(self);
  if (arg2 == Py_None) {
    // LinExpr(f) takes f's link: refused before anything changes when that
    // chain holds this expression.
    if (arg1 != Py_None && is_linexpr(arg1) && as_linexpr(arg1)->cont)
      refuse_looping_link(self, as_linexpr(arg1)->cont);
    e->constant = 0.0;
    set_lists_empty(e);
    if (arg1 == Py_None) return;
    double value;
    bool var = is_var(arg1);
    bool expr = !var && is_linexpr(arg1);
    bool scalar = !var && !expr && scalar_value(arg1, &value);
    if (scalar) {
      // A number equal to zero (by the host's comparison) gives the empty
      // expression.
      bool zero;
      if (PyFloat_CheckExact(arg1) || PyLong_CheckExact(arg1)) {
        zero = value == 0.0;
      } else {
        Ref z = Ref::check(PyFloat_FromDouble(0.0));
        zero = check(PyObject_RichCompareBool(arg1, z.get(), Py_EQ)) != 0;
      }
      if (zero) return;
    }
    if (var) {
      call_add(self, arg1, nullptr);
      return;
    }
    if (list_or_iterable(arg1)) {
      Ref it = Ref::check(PyObject_GetIter(arg1));
      while (Ref item = Ref(PyIter_Next(it.get()))) {
        Ref coeff = Ref::check(PySequence_GetItem(item.get(), 0));
        Ref var = Ref::check(PySequence_GetItem(item.get(), 1));
        if (!is_var(var.get())) invalid("Second tuple member should be a Var");
        bool bad;
        if (PyFloat_CheckExact(coeff.get()) || PyLong_CheckExact(coeff.get())) {
          double c = host_float(coeff.get());
          bad = !std::isfinite(c);
        } else {
          Ref math = global("math");
          Ref isnan = Ref::check(PyObject_CallMethod(math.get(), "isnan", "O", coeff.get()));
          bad = check(PyObject_IsTrue(isnan.get())) != 0;
          if (!bad) {
            Ref isinf = Ref::check(PyObject_CallMethod(math.get(), "isinf", "O", coeff.get()));
            bad = check(PyObject_IsTrue(isinf.get())) != 0;
          }
        }
        if (bad) invalid("Coefficient is Nan or Inf");
        linexpr_append(e, host_float(coeff.get()), var.get());
      }
      if (PyErr_Occurred()) throw_pyerr();
      return;
    }
    if (expr) {
      LinExprObject *src = as_linexpr(arg1);
      linexpr_require(src);
      e->constant = src->constant;
      for (size_t i = 0; i < src->vars.size(); ++i) linexpr_append(e, src->coeffs[i], src->vars[i]);
      Py_XINCREF(src->cont);
      Py_XSETREF(e->cont, src->cont);
      return;
    }
    if (scalar ? std::isnan(value) : is_nan_via_math(arg1)) invalid("Constant is Nan");
    call_add(self, arg1, nullptr);
    return;
  }
  if (is_var(arg2)) {
    double c = host_float(arg1);
    e->constant = 0.0;
    set_lists_empty(e);
    linexpr_append(e, c, arg2);
    return;
  }
  Py_ssize_t n1 = PyObject_Length(arg1);
  if (n1 < 0) throw_pyerr();
  Py_ssize_t n2 = PyObject_Length(arg2);
  if (n2 < 0) throw_pyerr();
  if (n1 != n2) invalid("Linear expression arguments of different length");
  std::vector<double> values;
  if (!array_coeffs(arg1, n1, values)) {
    Ref coeffs = Ref::check(PySequence_List(arg1));
    values.resize((size_t)n1);
    for (Py_ssize_t i = 0; i < n1; ++i) values[(size_t)i] = host_float(PyList_GET_ITEM(coeffs.get(), i));
  }
  e->constant = 0.0;
  set_lists_empty(e);
  for (double v : values) {
    if (!std::isfinite(v)) invalid("Coefficient is Nan or Inf");
  }
  if (array_vars(e, arg2, values)) return;
  Ref vars = Ref::check(PySequence_List(arg2));
  Py_ssize_t nv = PyList_GET_SIZE(vars.get()) < n1 ? PyList_GET_SIZE(vars.get()) : n1;
  for (Py_ssize_t i = 0; i < nv; ++i) {
    if (!is_var(PyList_GET_ITEM(vars.get(), i))) invalid("Second argument should be a list of Var");
  }
  for (Py_ssize_t i = 0; i < nv; ++i) linexpr_append(e, values[(size_t)i], PyList_GET_ITEM(vars.get(), i));
}

// Scales in place (`_mul`).
void mul_impl(PyObject *self, PyObject *m) {
  LinExprObject *e = as_linexpr(self);
  double value;
  if (!scalar_value(m, &value)) invalid("Invalid argument to LinExpr multiplication");
  if (PyFloat_CheckExact(m) || PyLong_CheckExact(m)) {
    // m == 1.0 for an exact float or int is its converted value being 1.0
    // (no other int converts to 1.0).
    if (value == 1.0) return;
  } else if (value == 1.0 || !numpy_real_scalar(m)) {
    // (A real NumPy scalar whose float value is not 1.0 is not equal to 1.0.)
    Ref one = Ref::check(PyFloat_FromDouble(1.0));
    if (check(PyObject_RichCompareBool(m, one.get(), Py_EQ))) return;
  }
  if (!std::isfinite(value)) invalid("Multiplier is Nan or Inf");
  linexpr_flatten(e);
  e->constant = value * e->constant;
  for (double &c : e->coeffs) c = value * c;
}

void call_mul(PyObject *self, PyObject *m) {
  if (Py_TYPE(self) == (PyTypeObject *)LinExprType) {
    mul_impl(self, m);
    return;
  }
  Ref r = Ref::check(PyObject_CallMethod(self, "_mul", "O", m));
}

Py_ssize_t size_of(PyObject *o) {
  if (Py_TYPE(o) == (PyTypeObject *)LinExprType) {
    linexpr_flatten(as_linexpr(o));
    return (Py_ssize_t)as_linexpr(o)->coeffs.size();
  }
  Ref r = Ref::check(PyObject_CallMethod(o, "size", nullptr));
  Py_ssize_t n = PyLong_AsSsize_t(r.get());
  if (n == -1 && PyErr_Occurred()) throw_pyerr();
  return n;
}

Ref constant_of(PyObject *o) {
  if (Py_TYPE(o) == (PyTypeObject *)LinExprType) {
    linexpr_flatten(as_linexpr(o));
    return Ref::check(PyFloat_FromDouble(as_linexpr(o)->constant));
  }
  return Ref::check(PyObject_CallMethod(o, "getConstant", nullptr));
}

Ref new_from(PyObject *arg) {
  // The copy of an exact LinExpr is the common case of + and *.
  if (Py_TYPE(arg) == (PyTypeObject *)LinExprType) return linexpr_copy(as_linexpr(arg), 1);
  Ref r = linexpr_new();
  init_impl(r.get(), arg, Py_None);
  return r;
}

bool is_exact_var(PyObject *o) {
  PyObject *cls = g_dict ? PyDict_GetItemWithError(g_dict, RZ_STR("Var")) : nullptr;
  return cls && (PyObject *)Py_TYPE(o) == cls;
}

// The result of +: r itself, or an empty expression linked to r once r's own
// lists reach the link threshold.
PyObject *finish_sum(Ref r) {
  if (as_linexpr(r.get())->coeffs.size() < kLinkThreshold) return r.release();
  Ref head = linexpr_new();
  as_linexpr(r.get())->linked = true;
  as_linexpr(head.get())->cont = r.release();
  return head.release();
}

// --- operators ----------------------------------------------------------------

PyObject *nb_add(PyObject *a, PyObject *b) {
  try {
    // expr + var and expr + expr (exact types), the common cases: the copy
    // of expr with the other's terms appended, without the classification.
    if (Py_TYPE(a) == (PyTypeObject *)LinExprType) {
      if (is_exact_var(b)) {
        Ref r = linexpr_copy(as_linexpr(a), 1);
        linexpr_append(as_linexpr(r.get()), 1.0, b);
        return finish_sum(std::move(r));
      }
      if (Py_TYPE(b) == (PyTypeObject *)LinExprType && !is_var(a)) {
        Ref r = linexpr_copy(as_linexpr(a), as_linexpr(b)->vars.size());
        linexpr_add_expr(as_linexpr(r.get()), as_linexpr(b), 1.0);
        return finish_sum(std::move(r));
      }
    }
    double na, nb;
    if (classify(b, &nb) == Operand::Foreign) Py_RETURN_NOTIMPLEMENTED;
    if (classify(a, &na) == Operand::Foreign) Py_RETURN_NOTIMPLEMENTED;
    Ref r = new_from(a);
    add_impl(as_linexpr(r.get()), b, nullptr);
    return finish_sum(std::move(r));
  } catch (...) {
    rz::rethrow_forced_unwind();
    set_error_from_exception();
    return nullptr;
  }
}

Ref minus_one() { return Ref::check(PyLong_FromLong(-1)); }

PyObject *nb_subtract(PyObject *a, PyObject *b) {
  try {
    // expr - var, the common case: the same terms as expr + (-1 * var), made
    // without the intermediate one-term expression.
    if (Py_TYPE(a) == (PyTypeObject *)LinExprType && is_exact_var(b)) {
      Ref r = linexpr_copy(as_linexpr(a), 1);
      linexpr_append(as_linexpr(r.get()), -1.0, b);
      return finish_sum(std::move(r));
    }
    // expr - expr: the terms of expr + (-1 * expr), without the negated copy.
    if (Py_TYPE(a) == (PyTypeObject *)LinExprType && Py_TYPE(b) == (PyTypeObject *)LinExprType) {
      linexpr_require(as_linexpr(b));
      Ref r = linexpr_copy(as_linexpr(a), as_linexpr(b)->vars.size());
      linexpr_add_expr(as_linexpr(r.get()), as_linexpr(b), -1.0);
      return finish_sum(std::move(r));
    }
    double na, nb;
    if (classify(b, &nb) == Operand::Foreign) Py_RETURN_NOTIMPLEMENTED;
    if (classify(a, &na) == Operand::Foreign) Py_RETURN_NOTIMPLEMENTED;
    Ref neg = Ref::check(PyNumber_Multiply(minus_one().get(), b));
    return PyNumber_Add(a, neg.get());
  } catch (...) {
    rz::rethrow_forced_unwind();
    set_error_from_exception();
    return nullptr;
  }
}

PyObject *multiply(PyObject *a, PyObject *b) {
  double na, nb;
  Operand ka = classify(a, &na);
  Operand kb = classify(b, &nb);
  if (kb == Operand::Foreign || ka == Operand::Foreign) Py_RETURN_NOTIMPLEMENTED;
  if (ka == Operand::Number) {
    Ref r = new_from(b);
    call_mul(r.get(), a);
    return r.release();
  }
  if (ka == Operand::Expr && size_of(a) == 0) {
    Ref r = new_from(b);
    call_mul(r.get(), constant_of(a).get());
    return r.release();
  }
  if (kb == Operand::Expr && size_of(b) == 0) {
    Ref r = new_from(a);
    call_mul(r.get(), constant_of(b).get());
    return r.release();
  }
  if (kb == Operand::Var || kb == Operand::Expr) {
    return quadexpr_product(a, b).release();
  }
  Ref r = new_from(a);
  call_mul(r.get(), b);
  return r.release();
}

PyObject *nb_multiply(PyObject *a, PyObject *b) {
  try {
    return multiply(a, b);
  } catch (...) {
    rz::rethrow_forced_unwind();
    set_error_from_exception();
    return nullptr;
  }
}

PyObject *nb_power(PyObject *a, PyObject *b, PyObject *mod) {
  try {
    bool two;
    if (PyLong_CheckExact(b)) {
      int overflow = 0;
      two = PyLong_AsLongAndOverflow(b, &overflow) == 2 && !overflow;
    } else if (PyFloat_CheckExact(b)) {
      two = PyFloat_AS_DOUBLE(b) == 2.0;
    } else {
      Ref k = Ref::check(PyLong_FromLong(2));
      two = check(PyObject_RichCompareBool(b, k.get(), Py_EQ)) != 0;
    }
    if (!two || mod != Py_None) Py_RETURN_NOTIMPLEMENTED;
    return PyNumber_Multiply(a, a);
  } catch (...) {
    rz::rethrow_forced_unwind();
    set_error_from_exception();
    return nullptr;
  }
}

PyObject *nb_true_divide(PyObject *a, PyObject *b) {
  try {
    double value;
    if (!scalar_value(b, &value)) invalid("Divisor must be a constant");
    if (value == 0.0) {
      PyErr_SetString(PyExc_ZeroDivisionError, "float division");
      return nullptr;
    }
    Ref factor = Ref::check(PyFloat_FromDouble(1.0 / value));
    return PyNumber_Multiply(a, factor.get());
  } catch (...) {
    rz::rethrow_forced_unwind();
    set_error_from_exception();
    return nullptr;
  }
}

PyObject *nb_negative(PyObject *a) { return PyNumber_Multiply(a, minus_one().get()); }

PyObject *nb_inplace_add(PyObject *a, PyObject *b) {
  try {
    if (!is_linexpr(a)) Py_RETURN_NOTIMPLEMENTED;
    LinExprObject *e = as_linexpr(a);
    double value;
    if (is_var(b)) {
      linexpr_require(e);
      linexpr_append(e, 1.0, b);
    } else if (is_linexpr(b) || scalar_value(b, &value)) {
      call_add(a, b, nullptr);
    } else {
      Py_RETURN_NOTIMPLEMENTED;
    }
    return Py_NewRef(a);
  } catch (...) {
    rz::rethrow_forced_unwind();
    set_error_from_exception();
    return nullptr;
  }
}

PyObject *nb_inplace_subtract(PyObject *a, PyObject *b) {
  try {
    if (!is_linexpr(a)) Py_RETURN_NOTIMPLEMENTED;
    double value;
    if (!(is_var(b) || is_linexpr(b) || scalar_value(b, &value))) Py_RETURN_NOTIMPLEMENTED;
    Ref m = Ref::check(PyFloat_FromDouble(-1.0));
    call_add(a, b, m.get());
    return Py_NewRef(a);
  } catch (...) {
    rz::rethrow_forced_unwind();
    set_error_from_exception();
    return nullptr;
  }
}

PyObject *nb_inplace_multiply(PyObject *a, PyObject *b) {
  try {
    if (!is_linexpr(a)) Py_RETURN_NOTIMPLEMENTED;
    double value;
    if (classify(b, &value) == Operand::Foreign) Py_RETURN_NOTIMPLEMENTED;
    try {
      Ref f = Ref::check(PyNumber_Float(b));
      call_mul(a, f.get());
      return Py_NewRef(a);
    } catch (const PyErrSet &) {
      PyErr_Clear();  // not a number, or a factor _mul refuses: the plain product
    }
    return multiply(a, b);
  } catch (...) {
    rz::rethrow_forced_unwind();
    set_error_from_exception();
    return nullptr;
  }
}

}  // namespace

PyObject *expr_richcompare(PyObject *self, PyObject *other, int op) {
  try {
    PyObject *sense = nullptr;  // interned attribute name of QLX
    switch (op) {
      case Py_EQ:
        if (other == Py_None) Py_RETURN_FALSE;
        sense = RZ_STR("EQUAL");
        break;
      case Py_LE: sense = RZ_STR("LESS_EQUAL"); break;
      case Py_GE: sense = RZ_STR("GREATER_EQUAL"); break;
      case Py_NE: raise_quelix(0, "Inequality constraints not supported");
      default:
        PyErr_SetNone(PyExc_NotImplementedError);
        return nullptr;
    }
    Ref qlx = global(RZ_STR("QLX"));
    Ref sense_value = Ref::check(PyObject_GetAttr(qlx.get(), sense));
    Ref temp = global(RZ_STR("TempConstr"));
    return tempconstr_make(temp.get(), self, sense_value.get(), other).release();
  } catch (...) {
    rz::rethrow_forced_unwind();
    set_error_from_exception();
    return nullptr;
  }
}

namespace {

// --- type slots -------------------------------------------------------------------

PyObject *tp_new(PyTypeObject *type, PyObject *, PyObject *) {
  try {
    return (PyObject *)alloc_linexpr(type);
  } catch (...) {
    rz::rethrow_forced_unwind();
    set_error_from_exception();
    return nullptr;
  }
}

int tp_init(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *kwlist[] = {"arg1", "arg2", nullptr};
  PyObject *arg1 = nullptr, *arg2 = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|OO:LinExpr", (char **)kwlist, &arg1, &arg2)) {
    return -1;
  }
  try {
    Ref zero;
    if (!arg1) {
      zero = Ref::check(PyFloat_FromDouble(0.0));
      arg1 = zero.get();
    }
    init_impl(self, arg1, arg2);
    return 0;
  } catch (...) {
    rz::rethrow_forced_unwind();
    set_error_from_exception();
    return -1;
  }
}

// --- the collector ----------------------------------------------------------------------

PyObject *g_untracked_head = nullptr;  // the listed expressions (borrowed)

void unlist(LinExprObject *e) {
  if (!e->listed) return;
  if (e->untracked_prev) as_linexpr(e->untracked_prev)->untracked_next = e->untracked_next;
  else g_untracked_head = e->untracked_next;
  if (e->untracked_next) as_linexpr(e->untracked_next)->untracked_prev = e->untracked_prev;
  e->untracked_prev = e->untracked_next = nullptr;
  e->listed = false;
}

// A TempConstr left untracked may hold e: those are tracked again too.
void retrack(LinExprObject *e) {
  unlist(e);
  if (!PyObject_GC_IsTracked((PyObject *)e)) PyObject_GC_Track((PyObject *)e);
  tempconstr_retrack_all();
}

// A handle has become tracked: every listed expression is tracked again (each
// one was listed once, when it was settled, so this costs no more in all than
// the settling did), and every TempConstr left untracked.
void retrack_all() {
  while (g_untracked_head) retrack(as_linexpr(g_untracked_head));
  tempconstr_retrack_all();
}

// A reference that cannot close a cycle through an untracked expression.
bool acyclic_ref(PyObject *o) {
  if (!PyObject_IS_GC(o)) return true;
  if (Py_TYPE(o) == (PyTypeObject *)LinExprType) return as_linexpr(o)->listed;
  return slot_fields_untracked_instance(o);
}

}  // namespace

bool linexpr_acyclic_ref(PyObject *o) { return acyclic_ref(o); }

namespace {

int tp_traverse(PyObject *self, visitproc visit, void *arg) {
  LinExprObject *e = as_linexpr(self);
  Py_VISIT(Py_TYPE(self));
  for (PyObject *v : e->vars) Py_VISIT(v);
  Py_VISIT(e->cont);
  return 0;
}

int tp_clear(PyObject *self) {
  LinExprObject *e = as_linexpr(self);
  std::vector<PyObject *> vars;
  vars.swap(e->vars);
  e->coeffs.clear();
  e->has_lists = false;
  for (PyObject *v : vars) Py_DECREF(v);
  Py_CLEAR(e->cont);
  return 0;
}

bool is_linexpr_link(PyObject *o) { return is_linexpr(o); }

void release_chain(PyObject *cont) { release_links<LinExprObject>(cont, is_linexpr_link); }

void tp_dealloc(PyObject *self) {
  PyTypeObject *tp = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  LinExprObject *e = as_linexpr(self);
  unlist(e);
  for (PyObject *v : e->vars) Py_DECREF(v);
  PyObject *cont = e->cont;
  e->cont = nullptr;
  if (tp == (PyTypeObject *)LinExprType && g_free_count < kFreeListSize &&
      e->coeffs.capacity() <= kFreeListCapacity && e->vars.capacity() <= kFreeListCapacity) {
    e->coeffs.clear();
    e->vars.clear();
    g_free_list[g_free_count++] = e;
  } else {
    e->coeffs.~vector();
    e->vars.~vector();
    tp->tp_free(self);
  }
  Py_DECREF(tp);
  release_chain(cont);
}

// --- methods ------------------------------------------------------------------------

PyObject *m_is_nested(PyObject *self, PyObject *) {
  return PyBool_FromLong(as_linexpr(self)->cont != nullptr);
}

PyObject *m_flatten(PyObject *self, PyObject *) {
  return guarded([&] {
    linexpr_flatten(as_linexpr(self));
    return none();
  });
}

// Merges repeated variables into the first occurrence and drops zero
// coefficients. Terms merge only when they name the same variable of the same
// model at a position (0 or more): handles that await the update or were
// removed stay apart, and so do variables of different models.
PyObject *m_normalize(PyObject *self, PyObject *) {
  return guarded([&] {
    linexpr_normalize(as_linexpr(self));
    return none();
  });
}

PyObject *m_add(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *kwlist[] = {"arg1", "mult", nullptr};
  PyObject *arg1, *mult = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:add", (char **)kwlist, &arg1, &mult)) {
    return nullptr;
  }
  return guarded([&] {
    add_impl(as_linexpr(self), arg1, mult);
    return none();
  });
}

PyObject *m_addConstant(PyObject *self, PyObject *c) {
  return guarded([&] {
    linexpr_require(as_linexpr(self));
    add_constant(as_linexpr(self), host_float(c));
    return none();
  });
}

PyObject *m_addTerms(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *kwlist[] = {"newcoeffs", "newvars", nullptr};
  PyObject *newcoeffs, *newvars;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO:addTerms", (char **)kwlist, &newcoeffs,
                                   &newvars)) {
    return nullptr;
  }
  return guarded([&] {
    linexpr_add_terms(as_linexpr(self), newcoeffs, newvars);
    return none();
  });
}

PyObject *m_size(PyObject *self, PyObject *) {
  return guarded([&] {
    linexpr_flatten(as_linexpr(self));
    return PyLong_FromSize_t(as_linexpr(self)->coeffs.size());
  });
}

PyObject *m_getConstant(PyObject *self, PyObject *) {
  return guarded([&] {
    linexpr_flatten(as_linexpr(self));
    return PyFloat_FromDouble(as_linexpr(self)->constant);
  });
}

size_t term_index(LinExprObject *e, PyObject *i) { return term_position(i, e->coeffs.size()); }

PyObject *m_getCoeff(PyObject *self, PyObject *i) {
  return guarded([&] {
    LinExprObject *e = as_linexpr(self);
    linexpr_flatten(e);
    return PyFloat_FromDouble(e->coeffs[term_index(e, i)]);
  });
}

PyObject *m_getVar(PyObject *self, PyObject *i) {
  return guarded([&] {
    LinExprObject *e = as_linexpr(self);
    linexpr_flatten(e);
    return Py_NewRef(e->vars[term_index(e, i)]);
  });
}

PyObject *m_remove(PyObject *self, PyObject *which) {
  return guarded([&] {
    linexpr_remove(as_linexpr(self), which);
    return none();
  });
}

PyObject *m_clear(PyObject *self, PyObject *) {
  return guarded([&] {
    clear_fields(as_linexpr(self));
    return none();
  });
}

PyObject *m_copy(PyObject *self, PyObject *) {
  return guarded([&] { return linexpr_copy(as_linexpr(self)).release(); });
}

PyObject *m_mul(PyObject *self, PyObject *m) {
  return guarded([&] {
    mul_impl(self, m);
    return none();
  });
}

PyObject *m_radd(PyObject *self, PyObject *other) { return PyNumber_Add(self, other); }
PyObject *m_rmul(PyObject *self, PyObject *other) { return PyNumber_Multiply(self, other); }
PyObject *m_rsub(PyObject *self, PyObject *other) {
  return guarded([&]() -> PyObject * {
    double v;
    if (classify(other, &v) == Operand::Foreign) Py_RETURN_NOTIMPLEMENTED;
    if (classify(self, &v) == Operand::Foreign) Py_RETURN_NOTIMPLEMENTED;
    Ref neg = Ref::check(PyNumber_Multiply(minus_one().get(), self));
    return PyNumber_Add(other, neg.get());
  });
}

std::string text_of(PyObject *self) { return linexpr_text(as_linexpr(self)); }

PyObject *m_asprettystring(PyObject *self, PyObject *) { return printed_form(self, text_of, nullptr); }
PyObject *tp_str(PyObject *self) { return printed_form(self, text_of, nullptr); }
PyObject *tp_repr(PyObject *self) { return printed_form(self, text_of, "LinExpr"); }

PyObject *m_dbgprint(PyObject *self, PyObject *) {
  return guarded([&] {
    LinExprObject *e = as_linexpr(self);
    auto fixed = [](double v) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%f", v);
      return std::string(buf);
    };
    std::string text = "<DBGLinExpr len=" + std::to_string(e->vars.size()) + " const=" + fixed(e->constant);
    if (!e->cont) {
      text += ">";
    } else {
      for (PyObject *link = e->cont; link; link = as_linexpr(link)->cont) {
        LinExprObject *l = as_linexpr(link);
        text += "\n  |  <DBGLinExpr " + std::to_string(l->vars.size()) + " const=" + fixed(l->constant) + ">";
      }
      text += " >";
    }
    Ref s = Ref::check(PyUnicode_FromStringAndSize(text.data(), (Py_ssize_t)text.size()));
    PyObject *print = PyDict_GetItemString(PyEval_GetBuiltins(), "print");
    if (!print) raise(PyExc_NameError, "name 'print' is not defined");
    Ref r = Ref::check(PyObject_CallOneArg(print, s.get()));
    return none();
  });
}

PyObject *m_getValue(PyObject *self, PyObject *) {
  return guarded([&] { return PyFloat_FromDouble(linexpr_value(as_linexpr(self))); });
}

// --- pickling ---------------------------------------------------------------------

PyObject *m_reduce(PyObject *self, PyObject *) {
  return guarded([&] {
    LinExprObject *e = as_linexpr(self);
    Ref coeffs = e->has_lists ? float_list(e->coeffs) : Ref::borrow(Py_None);
    Ref vars = e->has_lists ? object_list(e->vars) : Ref::borrow(Py_None);
    Ref constant = Ref::check(PyFloat_FromDouble(e->constant));
    PyObject *cont = e->cont ? e->cont : Py_None;
    Ref fields = Ref::check(PyTuple_Pack(4, coeffs.get(), constant.get(), cont, vars.get()));
    return reduce_value(self, "__kyv_unpickle_LinExpr", kChecksum, fields.get(), e->has_lists || e->cont)
        .release();
  });
}


// Loads a pickled state. Everything is checked before anything is stored:
// the lists must be lists (or both None), of equal length, holding numbers
// and Var handles; the link must be a LinExpr or None, and its chain must not
// reach this expression.
void setstate_impl(PyObject *self, PyObject *state) {
  check_state_tuple(state, 4);
  PyObject *coeffs = PyTuple_GET_ITEM(state, 0);
  PyObject *constant = PyTuple_GET_ITEM(state, 1);
  PyObject *cont = PyTuple_GET_ITEM(state, 2);
  PyObject *vars = PyTuple_GET_ITEM(state, 3);
  if (coeffs != Py_None && !PyList_Check(coeffs)) expected_type("list", coeffs);
  double c = PyFloat_AsDouble(constant);
  if (c == -1.0 && PyErr_Occurred()) throw_pyerr();
  if (cont != Py_None && !is_linexpr(cont)) {
    raisef(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(cont)->tp_name, "razidezu.LinExpr");
  }
  if (vars != Py_None && !PyList_Check(vars)) expected_type("list", vars);
  if ((coeffs == Py_None) != (vars == Py_None)) {
    raise(PyExc_TypeError, "LinExpr state holds one term list without the other");
  }
  // The lists are read from copies: the conversions and tests of their items
  // may run a script's code, which could change the lists (or the link).
  std::vector<double> values;
  Ref handles;
  if (coeffs != Py_None) {
    Ref c_items = Ref::check(PyList_AsTuple(coeffs));
    handles = Ref::check(PyList_AsTuple(vars));
    Py_ssize_t k = PyTuple_GET_SIZE(c_items.get());
    if (PyTuple_GET_SIZE(handles.get()) != k) {
      raise(PyExc_TypeError, "LinExpr state holds term lists of different lengths");
    }
    values.reserve((size_t)k);
    for (Py_ssize_t i = 0; i < k; ++i) {
      values.push_back(host_float(PyTuple_GET_ITEM(c_items.get(), i)));
      if (!is_var(PyTuple_GET_ITEM(handles.get(), i))) {
        raise(PyExc_TypeError, "LinExpr state holds a term without a Var");
      }
    }
  }
  // Checked last, after every call that could have changed the link.
  if (cont != Py_None) refuse_looping_link(self, cont);
  LinExprObject *e = as_linexpr(self);
  clear_fields(e);
  e->constant = c;
  if (coeffs == Py_None) {
    e->has_lists = false;
  } else {
    for (size_t i = 0; i < values.size(); ++i) linexpr_append(e, values[i], PyTuple_GET_ITEM(handles.get(), (Py_ssize_t)i));
  }
  if (cont != Py_None) {
    as_linexpr(cont)->linked = true;
    e->cont = Py_NewRef(cont);
    linexpr_note_ref(e, cont);
  }
  restore_dict(self, state, 4);
}

PyObject *m_setstate(PyObject *self, PyObject *state) {
  return guarded([&] {
    setstate_impl(self, state);
    return none();
  });
}

PyObject *alloc_object(PyTypeObject *type) { return (PyObject *)alloc_linexpr(type); }

PyObject *unpickle_impl(PyObject *const *a) {
  static const long tags[3] = {kChecksum, kChecksumAlt1, kChecksumAlt2};
  return unpickle_expr(a, LinExprType, tags, "_coeffs, _constant, _continue, _vars", alloc_object, setstate_impl);
}

// NumPy's ufunc protocol: (ufunc, method, *inputs, **kwargs).
PyObject *m_array_ufunc(PyObject *self, PyObject *args, PyObject *kwargs) {
  return guarded([&] {
    if (PyTuple_GET_SIZE(args) < 2) raise(PyExc_TypeError, "__array_ufunc__ takes a ufunc and a method name");
    Ref inputs = Ref::check(PyTuple_GetSlice(args, 2, PyTuple_GET_SIZE(args)));
    return operand_array_ufunc(self, PyTuple_GET_ITEM(args, 0), PyTuple_GET_ITEM(args, 1), inputs.get(), kwargs);
  });
}

PyMethodDef methods[] = {
    {"_is_nested", m_is_nested, METH_NOARGS, nullptr},
    {"_flatten", m_flatten, METH_NOARGS, nullptr},
    {"_normalize", m_normalize, METH_NOARGS, nullptr},
    {"add", (PyCFunction)(void (*)(void))m_add, METH_VARARGS | METH_KEYWORDS,
     docs::with_signature<"add", "($self, /, arg1, mult=1.0)", docs::kLinExpr_add>()},
    {"addConstant", m_addConstant, METH_O,
     docs::with_signature<"addConstant", "($self, constant, /)", docs::kLinExpr_addConstant>()},
    {"addTerms", (PyCFunction)(void (*)(void))m_addTerms, METH_VARARGS | METH_KEYWORDS,
     docs::with_signature<"addTerms", "($self, /, newcoeffs, newvars)", docs::kLinExpr_addTerms>()},
    {"size", m_size, METH_NOARGS,
     docs::with_signature<"size", "($self, /)", docs::kLinExpr_size>()},
    {"getConstant", m_getConstant, METH_NOARGS,
     docs::with_signature<"getConstant", "($self, /)", docs::kLinExpr_getConstant>()},
    {"getCoeff", m_getCoeff, METH_O,
     docs::with_signature<"getCoeff", "($self, i, /)", docs::kLinExpr_getCoeff>()},
    {"getVar", m_getVar, METH_O,
     docs::with_signature<"getVar", "($self, i, /)", docs::kLinExpr_getVar>()},
    {"remove", m_remove, METH_O,
     docs::with_signature<"remove", "($self, which, /)", docs::kLinExpr_remove>()},
    {"clear", m_clear, METH_NOARGS,
     docs::with_signature<"clear", "($self, /)", docs::kLinExpr_clear>()},
    {"copy", m_copy, METH_NOARGS,
     docs::with_signature<"copy", "($self, /)", docs::kLinExpr_copy>()},
    {"_mul", m_mul, METH_O, nullptr},
    {"__radd__", m_radd, METH_O | METH_COEXIST, nullptr},
    {"__rsub__", m_rsub, METH_O | METH_COEXIST, nullptr},
    {"__rmul__", m_rmul, METH_O | METH_COEXIST, nullptr},
    {"__array_ufunc__", (PyCFunction)(void (*)(void))m_array_ufunc, METH_VARARGS | METH_KEYWORDS, nullptr},
    {"_asprettystring", m_asprettystring, METH_NOARGS, nullptr},
    {"_dbgprint", m_dbgprint, METH_NOARGS, nullptr},
    {"getValue", m_getValue, METH_NOARGS,
     docs::with_signature<"getValue", "($self, /)", docs::kLinExpr_getValue>()},
    // Installed as __reduce__ and __setstate__ by the set-up.
    {"_kyv_reduce", m_reduce, METH_NOARGS, nullptr},
    {"_kyv_setstate", m_setstate, METH_O, nullptr},
    {nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_dealloc, (void *)tp_dealloc},
    {Py_tp_traverse, (void *)tp_traverse},
    {Py_tp_clear, (void *)tp_clear},
    {Py_tp_init, (void *)tp_init},
    {Py_tp_new, (void *)tp_new},
    {Py_tp_richcompare, (void *)expr_richcompare},
    {Py_tp_str, (void *)tp_str},
    {Py_tp_repr, (void *)tp_repr},
    {Py_tp_methods, (void *)methods},
    {Py_nb_add, (void *)nb_add},
    {Py_nb_subtract, (void *)nb_subtract},
    {Py_nb_multiply, (void *)nb_multiply},
    {Py_nb_power, (void *)nb_power},
    {Py_nb_true_divide, (void *)nb_true_divide},
    {Py_nb_negative, (void *)nb_negative},
    {Py_nb_inplace_add, (void *)nb_inplace_add},
    {Py_nb_inplace_subtract, (void *)nb_inplace_subtract},
    {Py_nb_inplace_multiply, (void *)nb_inplace_multiply},
    {0, nullptr},
};

PyType_Spec spec = {
    "razidezu.LinExpr",
    sizeof(LinExprObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
    slots,
};

}  // namespace

// --- shared operations ------------------------------------------------------------

bool is_var(PyObject *o) {
  PyObject *cls = g_dict ? PyDict_GetItemWithError(g_dict, RZ_STR("Var")) : nullptr;
  if (!cls) {
    if (PyErr_Occurred()) throw_pyerr();
    raise(PyExc_NameError, "name 'Var' is not defined");
  }
  if ((PyObject *)Py_TYPE(o) == cls) return true;
  // For the operands the operators meet most (exact LinExpr, float, int),
  // whose __class__ is their type, isinstance under a plain metaclass is the
  // subtype test: answered without the generic protocol.
  PyTypeObject *t = Py_TYPE(o);
  if (PyType_CheckExact(cls) &&
      (t == (PyTypeObject *)LinExprType || t == &PyFloat_Type || t == &PyLong_Type))
    return PyType_IsSubtype(t, (PyTypeObject *)cls) != 0;
  return check(PyObject_IsInstance(o, cls)) != 0;
}

bool to_scalar(PyObject *o, double *value) { return scalar_value(o, value); }

Ref linexpr_from(PyObject *arg) { return new_from(arg); }

void linexpr_add(LinExprObject *e, PyObject *arg1, PyObject *mult) { add_impl(e, arg1, mult); }

void linexpr_add_constant(LinExprObject *e, double c) { add_constant(e, c); }

void linexpr_scale(PyObject *e, PyObject *m) { mul_impl(e, m); }

void linexpr_add_terms(LinExprObject *e, PyObject *newcoeffs, PyObject *newvars) {
  linexpr_require(e);
  if (is_var(newvars)) {
    double c = host_float(newcoeffs);
    if (!std::isfinite(c)) invalid("Coefficient is Nan or Inf");
    linexpr_append(e, c, newvars);
    return;
  }
  if (!list_or_iterable(newvars) || !list_or_iterable(newcoeffs)) invalid("Unrecognized arguments");
  Ref vars = Ref::check(PySequence_List(newvars));
  Ref coeffs = Ref::check(PySequence_List(newcoeffs));
  Py_ssize_t n = PyList_GET_SIZE(vars.get());
  if (PyList_GET_SIZE(coeffs.get()) != n) invalid("Array lengths don't match");
  if (n == 0) return;
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (!is_var(PyList_GET_ITEM(vars.get(), i))) invalid("Second argument should be a list of Var");
  }
  std::vector<double> values((size_t)n);
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *f = PyNumber_Float(PyList_GET_ITEM(coeffs.get(), i));
    if (!f) {
      PyErr_Clear();
      invalid("First argument should be a list of floats");
    }
    values[(size_t)i] = PyFloat_AS_DOUBLE(f);
    Py_DECREF(f);
  }
  for (double v : values) {
    if (!std::isfinite(v)) invalid("Coefficient is Nan or Inf");
  }
  for (Py_ssize_t i = 0; i < n; ++i) linexpr_append(e, values[(size_t)i], PyList_GET_ITEM(vars.get(), i));
}

VarKey var_key(PyObject *var) {
  VarKey key{field(var, RZ_STR("_cmodel")), -1};
  PyObject *colno = field(var, RZ_STR("_colno"));
  if (colno && PyLong_Check(colno)) {
    long p = PyLong_AsLong(colno);
    if (p == -1 && PyErr_Occurred()) PyErr_Clear();
    key.position = p < 0 ? -1 : p;
  }
  return key;
}

// Merges repeated variables into the first occurrence and drops zero
// coefficients. Terms merge only when they name the same variable of the same
// model at a position (0 or more): handles that await the update or were
// removed stay apart, and so do variables of different models.
void linexpr_normalize(LinExprObject *e) {
  linexpr_flatten(e);
  struct Hash {
    size_t operator()(const std::pair<PyObject *, long> &k) const {
      return std::hash<void *>()(k.first) ^ (std::hash<long>()(k.second) * 1000003u);
    }
  };
  using Key = std::pair<PyObject *, long>;
  size_t out = merge_terms<Key, Hash>(
      e->coeffs,
      [&](size_t i, Key *key) {
        VarKey k = var_key(e->vars[i]);
        *key = {k.model, k.position};
        return k.position >= 0;
      },
      [&](size_t i, size_t to) { e->vars[to] = e->vars[i]; }, [&](size_t i) { Py_DECREF(e->vars[i]); });
  e->vars.resize(out);
}

size_t term_position(PyObject *i, size_t n) {
  Py_ssize_t k = PyNumber_AsSsize_t(i, PyExc_IndexError);
  if (k == -1 && PyErr_Occurred()) {
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Format(PyExc_TypeError, "list indices must be integers or slices, not %.200s",
                   Py_TYPE(i)->tp_name);
    }
    throw_pyerr();
  }
  if (k < 0) k += (Py_ssize_t)n;
  if (k < 0 || k >= (Py_ssize_t)n) raisef(PyExc_IndexError, "list index out of range");
  return (size_t)k;
}

void linexpr_remove(LinExprObject *e, PyObject *which) {
  linexpr_flatten(e);
  if (PyLong_Check(which)) {
    size_t k = term_position(which, e->coeffs.size());
    PyObject *dropped = e->vars[k];
    e->vars.erase(e->vars.begin() + (long)k);
    e->coeffs.erase(e->coeffs.begin() + (long)k);
    Py_DECREF(dropped);
  } else if (is_var(which)) {
    TermsCopy terms(e->coeffs, e->vars);
    std::vector<double> coeffs;
    OwnedHandles kept;
    for (size_t i = 0; i < terms.size(); ++i) {
      Ref same = Ref::check(PyObject_CallMethod(terms.vars.v[i], "sameAs", "O", which));
      if (check(PyObject_IsTrue(same.get()))) continue;
      coeffs.push_back(terms.coeffs[i]);
      kept.push(terms.vars.v[i]);
    }
    e->coeffs.swap(coeffs);
    e->vars.swap(kept.v);  // the old handles go with `kept`
  }
}

double linexpr_value(LinExprObject *e) {
  linexpr_flatten(e);
  double value = e->constant;
  TermsCopy terms(e->coeffs, e->vars);
  for (size_t i = 0; i < terms.size(); ++i) {
    Ref x = Ref::check(PyObject_GetAttr(terms.vars.v[i], RZ_STR("x")));
    value += terms.coeffs[i] * host_float(x.get());
  }
  return value;
}

// The shortest text that reads back.
std::string float_text(double v) {
  char *s = PyOS_double_to_string(v, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
  if (!s) throw_pyerr();
  std::string out(s);
  PyMem_Free(s);
  return out;
}

std::string var_print_name(PyObject *var) {
  Ref triple = Ref::check(PyObject_CallMethod(var, "_safename", nullptr));
  PyObject *name, *pending, *removed;
  if (!PyArg_ParseTuple(triple.get(), "OOO", &name, &pending, &removed)) throw_pyerr();
  Ref shown;
  if (check(PyObject_IsTrue(pending)) || check(PyObject_IsTrue(removed))) {
    shown = Ref::check(PyObject_Repr(var));
  } else {
    shown = Ref::check(PyObject_Str(name));
  }
  const char *s = PyUnicode_AsUTF8(shown.get());
  if (!s) throw_pyerr();
  return s;
}

std::string linexpr_text(LinExprObject *e) {
  linexpr_flatten(e);
  std::string text;
  bool has_constant = e->constant != 0.0;  // -0.0 counts as 0.0, NaN as nonzero
  if (has_constant) {
    text = float_text(e->constant);
  } else if (e->vars.empty()) {
    text = "0.0";
  }
  TermsCopy terms(e->coeffs, e->vars);
  for (size_t i = 0; i < terms.size(); ++i) {
    if (i != 0 || has_constant) text += " + ";
    if (terms.coeffs[i] != 1.0) {
      text += float_text(terms.coeffs[i]);
      text += ' ';
    }
    text += var_print_name(terms.vars.v[i]);
  }
  return text;
}

double host_float(PyObject *o) {
  if (PyFloat_CheckExact(o)) return PyFloat_AS_DOUBLE(o);
  Ref f = Ref::check(PyNumber_Float(o));
  return PyFloat_AS_DOUBLE(f.get());
}

void linexpr_require(LinExprObject *e) {
  if (!e->has_lists) raise(PyExc_TypeError, "LinExpr object is not initialised");
}

Ref linexpr_new() {
  LinExprObject *e = alloc_linexpr((PyTypeObject *)LinExprType);
  e->has_lists = true;
  return Ref((PyObject *)e);
}

Ref linexpr_copy(LinExprObject *src, size_t extra) {
  linexpr_require(src);
  Ref r = linexpr_new();
  LinExprObject *e = as_linexpr(r.get());
  e->constant = src->constant;
  if (extra) {
    e->coeffs.reserve(src->coeffs.size() + extra);
    e->vars.reserve(src->vars.size() + extra);
  }
  e->coeffs.assign(src->coeffs.begin(), src->coeffs.end());
  e->vars.assign(src->vars.begin(), src->vars.end());
  for (PyObject *v : e->vars) Py_INCREF(v);
  e->cont = Py_XNewRef(src->cont);
  return r;
}

void linexpr_append(LinExprObject *e, double coeff, PyObject *var) {
  e->coeffs.push_back(coeff);
  e->vars.push_back(Py_NewRef(var));
  if (e->listed && !acyclic_ref(var)) retrack(e);
}

void linexpr_note_ref(LinExprObject *e, PyObject *ref) {
  if (e->listed && ref && !acyclic_ref(ref)) retrack(e);
}

void linexpr_settle_tracking(PyObject *o) {
  if (Py_TYPE(o) != (PyTypeObject *)LinExprType) return;
  LinExprObject *e = as_linexpr(o);
  if (e->listed || !PyObject_GC_IsTracked(o)) return;
  if (e->cont && !acyclic_ref(e->cont)) return;
  for (PyObject *v : e->vars)
    if (!acyclic_ref(v)) return;
  PyObject_GC_UnTrack(o);
  e->listed = true;
  e->untracked_prev = nullptr;
  e->untracked_next = g_untracked_head;
  if (g_untracked_head) as_linexpr(g_untracked_head)->untracked_prev = o;
  g_untracked_head = o;
}

void linexpr_flatten(LinExprObject *e) {
  linexpr_require(e);
  if (!e->cont) return;
  // The chain, from the expression itself to the deepest link.
  std::vector<LinExprObject *> chain;
  size_t total = 0;
  for (LinExprObject *l = e; l; l = l->cont ? as_linexpr(l->cont) : nullptr) {
    linexpr_require(l);
    chain.push_back(l);
    total += l->vars.size();
  }
  std::vector<double> coeffs;
  std::vector<PyObject *> vars;
  coeffs.reserve(total);
  vars.reserve(total);
  double constant = 0.0;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    LinExprObject *l = *it;
    constant += l->constant;
    coeffs.insert(coeffs.end(), l->coeffs.begin(), l->coeffs.end());
    for (PyObject *v : l->vars) vars.push_back(Py_NewRef(v));
  }
  for (PyObject *v : e->vars) Py_DECREF(v);
  e->coeffs.swap(coeffs);
  e->vars.swap(vars);
  e->constant = constant;
  PyObject *cont = e->cont;
  e->cont = nullptr;
  release_chain(cont);
}

void linexpr_add_expr(LinExprObject *e, LinExprObject *f, double mult) {
  with_flat(f, [&](LinExprObject *flat) {
    e->constant += mult * flat->constant;
    size_t n = flat->vars.size();
    // f may be e itself: read by index, the source's size fixed first. The
    // vectors grow geometrically; an exact reserve here would reallocate on
    // every small addition.
    for (size_t i = 0; i < n; ++i) linexpr_append(e, mult * flat->coeffs[i], flat->vars[i]);
  });
}

Ref quicksum(PyObject *terms) {
  if (is_instance_of(terms, "tupledict")) {
    Ref values = Ref::check(PyObject_CallMethod(terms, "values", nullptr));
    return quicksum(values.get());
  }
  for (const char *matrix : {"MVar", "MLinExpr", "MQuadExpr"}) {
    if (is_instance_of(terms, matrix)) {
      Ref sum = Ref::check(PyObject_GetAttrString(terms, "sum"));
      Ref args = Ref::check(PyTuple_New(0));
      Ref kwargs = Ref::check(Py_BuildValue("{s:i}", "axis", 0));
      return Ref::check(PyObject_Call(sum.get(), args.get(), kwargs.get()));
    }
  }
  Ref it = Ref::check(PyObject_GetIter(terms));
  Ref result = linexpr_new();
  Ref var_cls = global("Var");
  // Variables, numbers and linear expressions added to a linear expression
  // (the sum, or the linear part of a quadratic sum) in place.
  auto add_linear = [&](LinExprObject *e, PyObject *t) {
    if ((PyObject *)Py_TYPE(t) == var_cls.get()) {
      linexpr_append(e, 1.0, t);
    } else if (PyFloat_CheckExact(t)) {
      add_constant(e, PyFloat_AS_DOUBLE(t));
    } else if (Py_TYPE(t) == (PyTypeObject *)LinExprType) {
      linexpr_add_expr(e, as_linexpr(t), 1.0);
    } else {
      return false;
    }
    return true;
  };
  while (Ref item = Ref(PyIter_Next(it.get()))) {
    PyObject *t = item.get();
    // While the running result is our own expression, the common terms are
    // added in place without any Python call.
    if (Py_TYPE(result.get()) == (PyTypeObject *)LinExprType) {
      LinExprObject *e = as_linexpr(result.get());
      if (add_linear(e, t)) continue;
      // The first quadratic term: the sum becomes a QuadExpr whose linear
      // part is the sum so far (taken over when nothing else holds it).
      if (Py_TYPE(t) == (PyTypeObject *)QuadExprType) {
        Ref q = quadexpr_new();
        Ref lin = Py_REFCNT(result.get()) == 1 && !e->cont ? std::move(result) : linexpr_copy(e);
        Py_SETREF(as_quadexpr(q.get())->lin, lin.release());
        result = std::move(q);
      }
    }
    if (Py_TYPE(result.get()) == (PyTypeObject *)QuadExprType) {
      QuadExprObject *q = as_quadexpr(result.get());
      if (add_linear(as_linexpr(q->lin), t)) continue;
      if (Py_TYPE(t) == (PyTypeObject *)QuadExprType) {
        quadexpr_add_expr(q, as_quadexpr(t), 1.0);
        continue;
      }
    }
    result = Ref::check(PyNumber_InPlaceAdd(result.get(), t));
  }
  if (PyErr_Occurred()) throw_pyerr();
  return result;
}

int ready_linexpr_type() {
  if (LinExprType) return 0;
  set_slot_fields_tracked_hook(retrack_all);
  PyObject *t = PyType_FromSpec(&spec);
  if (!t) return -1;
  if (install_pickling_hooks(t, "_kyv_reduce", "_kyv_setstate") < 0) {
    if (!PyErr_Occurred()) {
      PyErr_SetString(PyExc_RuntimeError, "Unable to initialize pickling for razidezu.LinExpr");
    }
    Py_DECREF(t);
    return -1;
  }
  LinExprType = t;
  return 0;
}

int install_pickling_hooks(PyObject *type, const char *reduce_name, const char *setstate_name) {
  PyObject *dict = ((PyTypeObject *)type)->tp_dict;
  PyObject *reduce = PyDict_GetItemString(dict, reduce_name);
  PyObject *setstate = PyDict_GetItemString(dict, setstate_name);
  if (!reduce || !setstate) return -1;
  if (PyDict_SetItemString(dict, "__reduce__", reduce) < 0) return -1;
  if (PyDict_SetItemString(dict, "__setstate__", setstate) < 0) return -1;
  if (PyDict_DelItemString(dict, reduce_name) < 0) return -1;
  if (PyDict_DelItemString(dict, setstate_name) < 0) return -1;
  PyType_Modified((PyTypeObject *)type);
  return 0;
}

[[noreturn]] void expected_type(const char *what, PyObject *got) {
  raisef(PyExc_TypeError, "Expected %.16s, got %.200s", what, Py_TYPE(got)->tp_name);
}

Ref float_list(const std::vector<double> &values) {
  Ref list = Ref::check(PyList_New((Py_ssize_t)values.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    PyList_SET_ITEM(list.get(), (Py_ssize_t)i, check(PyFloat_FromDouble(values[i])));
  }
  return list;
}

Ref object_list(const std::vector<PyObject *> &objects) {
  Ref list = Ref::check(PyList_New((Py_ssize_t)objects.size()));
  for (size_t i = 0; i < objects.size(); ++i) PyList_SET_ITEM(list.get(), (Py_ssize_t)i, Py_NewRef(objects[i]));
  return list;
}

void check_state_tuple(PyObject *state, Py_ssize_t fields) {
  if (!PyTuple_Check(state)) {
    if (state == Py_None) raise(PyExc_TypeError, "'NoneType' object is not subscriptable");
    expected_type("tuple", state);
  }
  if (PyTuple_GET_SIZE(state) < fields) raise(PyExc_IndexError, "tuple index out of range");
}

Ref reduce_value(PyObject *self, const char *unpickle_name, long tag, PyObject *fields, bool initialised) {
  Ref dict_ref(instance_dict(self));
  if (!dict_ref && PyErr_Occurred()) throw_pyerr();
  PyObject *dict = dict_ref.get();
  Ref state = Ref::borrow(fields);
  if (dict) {
    Ref extra = Ref::check(PyTuple_Pack(1, dict));
    state = Ref::check(PySequence_Concat(fields, extra.get()));
  }
  Ref fn = global(unpickle_name);
  Ref checksum = Ref::check(PyLong_FromLong(tag));
  if (dict || initialised) {
    Ref args = Ref::check(PyTuple_Pack(3, (PyObject *)Py_TYPE(self), checksum.get(), Py_None));
    return Ref::check(PyTuple_Pack(3, fn.get(), args.get(), state.get()));
  }
  Ref args = Ref::check(PyTuple_Pack(3, (PyObject *)Py_TYPE(self), checksum.get(), state.get()));
  return Ref::check(PyTuple_Pack(2, fn.get(), args.get()));
}

void check_unpickle(PyObject *type, PyObject *checksum, PyObject *base, const long (&tags)[3],
                    const char *fields) {
  long sum = PyLong_AsLong(checksum);
  if (sum == -1 && PyErr_Occurred()) throw_pyerr();
  if (sum != tags[0] && sum != tags[1] && sum != tags[2]) {
    Ref pickle = Ref::check(PyImport_ImportModule("pickle"));
    Ref err = Ref::check(PyObject_GetAttrString(pickle.get(), "PickleError"));
    char message[240];
    std::snprintf(message, sizeof message, "Incompatible checksums (0x%lx vs (0x%lx, 0x%lx, 0x%lx) = (%s))", sum,
                  tags[0], tags[1], tags[2], fields);
    PyErr_SetString(err.get(), message);
    throw_pyerr();
  }
  // Only the type itself and its subclasses can be rebuilt: any other type
  // would be given a layout it does not have.
  if (!PyType_Check(type) || !PyType_IsSubtype((PyTypeObject *)type, (PyTypeObject *)base)) {
    raisef(PyExc_TypeError, "%.200s is not a subtype of %.200s",
           PyType_Check(type) ? ((PyTypeObject *)type)->tp_name : Py_TYPE(type)->tp_name,
           ((PyTypeObject *)base)->tp_name);
  }
}

PyObject *unpickle_expr(PyObject *const *args, PyObject *base, const long (&tags)[3], const char *fields,
                        PyObject *(*alloc)(PyTypeObject *), void (*setstate)(PyObject *, PyObject *)) {
  PyObject *type = args[0], *state = args[2];
  check_unpickle(type, args[1], base, tags, fields);
  Ref obj = Ref::check(alloc((PyTypeObject *)type));
  if (state != Py_None) {
    if (!PyTuple_Check(state)) expected_type("tuple", state);
    setstate(obj.get(), state);
  }
  return obj.release();
}

PyObject *printed_form(PyObject *self, std::string (*text)(PyObject *), const char *repr_name) {
  return guarded([&] {
    std::string t = text(self);
    Ref s = Ref::check(PyUnicode_FromStringAndSize(t.data(), (Py_ssize_t)t.size()));
    if (!repr_name) return s.release();
    return PyUnicode_FromFormat("<quelix.%s: %U>", repr_name, s.get());
  });
}

void restore_dict(PyObject *self, PyObject *state, Py_ssize_t index) {
  if (PyTuple_GET_SIZE(state) <= index) return;
  if (!has_instance_dict(self)) return;
  Ref dict = Ref::check(PyObject_GenericGetDict(self, nullptr));
  Ref r = Ref::check(PyObject_CallMethod(dict.get(), "update", "O", PyTuple_GET_ITEM(state, index)));
}

const FunctionDecl kUnpickleLinExpr = {"__kyv_unpickle_LinExpr", "(type, checksum, state)",
                                       unpickle_impl, nullptr};

}  // namespace rz
