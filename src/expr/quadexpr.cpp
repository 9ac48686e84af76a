// QuadExpr: the fixed-layout quadratic expression type. Construction, the
// term operations, the operators, the normal form, the printed forms, the
// queries, pickling, and the products of two linear factors.
//
// As for LinExpr, the quadratic terms live in C++ vectors (coefficients and
// owned references to the two variables), so that appending a term costs
// three push_backs and no Python object; the lists that the pickled state
// shows are made only when asked for. The linear part is an owned LinExpr
// that the expression's own methods change in place and never replace.
#include "expr/quadexpr.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>

#include "divozovuz100.h"
#include "docs/expr.h"
#include "docs/method_doc.h"
#include "expr/expr_types.h"
#include "expr/numpy_operand.h"
#include "runtime/decl.h"
#include "runtime/errors.h"
#include "runtime/forced_unwind.h"
#include "runtime/function.h"
#include "runtime/module.h"

namespace rz {

PyObject *QuadExprType = nullptr;

namespace {

constexpr size_t kLinkThreshold = kQuadLinkThreshold;
// The layout checksums that a pickled QuadExpr may carry.
constexpr long kChecksum = 0x5f8c98f;
constexpr long kChecksumAlt1 = 0x9dece5a;
constexpr long kChecksumAlt2 = 0xea41dcd;

[[noreturn]] void invalid(const char *text) { raise_invalid_argument(text); }

LinExprObject *lin_of(QuadExprObject *e) { return as_linexpr(e->lin); }

QuadExprObject *alloc_quadexpr(PyTypeObject *type) {
  PyObject *o = type->tp_alloc(type, 0);
  if (!o) throw_pyerr();
  QuadExprObject *e = (QuadExprObject *)o;
  e->lin = nullptr;
  e->has_lists = false;
  e->linked = false;
  new (&e->coeffs) std::vector<double>();
  new (&e->vars1) std::vector<PyObject *>();
  new (&e->vars2) std::vector<PyObject *>();
  e->cont = nullptr;
  return e;
}

// Drops the quadratic terms (the vectors are emptied, the handles released).
void drop_terms(QuadExprObject *e) {
  std::vector<PyObject *> v1, v2;
  v1.swap(e->vars1);
  v2.swap(e->vars2);
  e->coeffs.clear();
  for (PyObject *v : v1) Py_DECREF(v);
  for (PyObject *v : v2) Py_DECREF(v);
}

// Puts new term vectors in place (their handles owned by `v1` and `v2`,
// handed over) and releases the old ones.
void replace_terms(QuadExprObject *e, std::vector<double> &coeffs, OwnedHandles &v1, OwnedHandles &v2) {
  drop_terms(e);
  e->coeffs.swap(coeffs);
  e->vars1.swap(v1.v);
  e->vars2.swap(v2.v);
}

bool is_quadexpr_link(PyObject *o) { return is_quadexpr(o); }

void release_chain(PyObject *cont) { release_links<QuadExprObject>(cont, is_quadexpr_link); }

void refuse_looping_link(PyObject *self, PyObject *cont) {
  refuse_looping_chain<QuadExprObject>(self, cont, "QuadExpr _continue chain reaches an expression already on it");
}

// Sets the fields of an allocated (or earlier initialised) object: the
// linear part `lin` (taken), the terms (handed over) and the link `cont`
// (a new reference is taken). Nothing here can fail.
void install(QuadExprObject *e, Ref lin, std::vector<double> &coeffs, OwnedHandles &v1, OwnedHandles &v2,
             PyObject *cont) {
  replace_terms(e, coeffs, v1, v2);
  e->has_lists = true;
  PyObject *old_lin = e->lin;
  e->lin = lin.release();
  Py_XDECREF(old_lin);
  PyObject *old_cont = e->cont;
  e->cont = Py_XNewRef(cont);
  release_chain(old_cont);
}

// install() with the terms of `src` (or none); the vectors have room for
// `extra` more terms.
void set_fields(QuadExprObject *e, Ref lin, QuadExprObject *src, PyObject *cont, size_t extra = 0) {
  std::vector<double> coeffs;
  OwnedHandles v1, v2;
  if (src) {
    size_t n = src->coeffs.size();
    coeffs.reserve(n + extra);
    coeffs.assign(src->coeffs.begin(), src->coeffs.end());
    v1.v.reserve(n + extra);
    v2.v.reserve(n + extra);
    for (PyObject *v : src->vars1) v1.push(v);
    for (PyObject *v : src->vars2) v2.push(v);
  }
  install(e, std::move(lin), coeffs, v1, v2, cont);
}

// --- the products of linear factors ------------------------------------------

// One linear factor of a product, read in place: a Var is the one term
// (1.0, var) with constant 0.0; a LinExpr with a link is read from a
// flattened copy, so that the operand stays as it was.
struct Factor {
  bool var = false;
  double constant = 0.0;
  const double *coeffs = nullptr;
  PyObject *const *vars = nullptr;
  size_t n = 0;
  double one = 1.0;
  PyObject *single = nullptr;
  Ref flat;

  explicit Factor(PyObject *o) {
    if (!is_linexpr(o)) {
      var = true;
      single = o;
      coeffs = &one;
      vars = &single;
      n = 1;
      return;
    }
    LinExprObject *l = as_linexpr(o);
    linexpr_require(l);
    if (l->cont) {
      flat = linexpr_copy(l);
      l = as_linexpr(flat.get());
      linexpr_flatten(l);
    }
    constant = l->constant;
    coeffs = l->coeffs.data();
    vars = l->vars.data();
    n = l->vars.size();
  }
  Factor(const Factor &) = delete;
  Factor &operator=(const Factor &) = delete;
};

// e becomes the product of its linear part L (`lin`, read as `left`, e
// having no quadratic terms and no link) and `right`: the cross terms (those of L in
// the outer loop), then the linear terms b a_i v_i (when the constant b of
// right is not 0) and a b_j w_j (when the constant a of L is not 0), then
// the constant a b. A variable right gives the linear term a x and the
// constant 0.0. NaN counts as not 0.
void multiply_into(QuadExprObject *e, LinExprObject *lin, const Factor &left, const Factor &right) {
  double a = left.constant, b = right.constant;
  std::vector<double> coeffs;
  OwnedHandles v1, v2;
  size_t cross = left.n * right.n;
  coeffs.reserve(cross);
  v1.v.reserve(cross);
  v2.v.reserve(cross);
  for (size_t i = 0; i < left.n; ++i) {
    for (size_t j = 0; j < right.n; ++j) {
      coeffs.push_back(left.coeffs[i] * right.coeffs[j]);
      v1.push(left.vars[i]);
      v2.push(right.vars[j]);
    }
  }
  std::vector<double> lc;
  OwnedHandles lv;
  double constant;
  if (right.var) {
    if (a != 0.0) {
      lc.push_back(a);
      lv.push(right.single);
    }
    constant = 0.0;
  } else {
    if (b != 0.0) {
      for (size_t i = 0; i < left.n; ++i) {
        lc.push_back(b * left.coeffs[i]);
        lv.push(left.vars[i]);
      }
    }
    if (a != 0.0) {
      for (size_t j = 0; j < right.n; ++j) {
        lc.push_back(a * right.coeffs[j]);
        lv.push(right.vars[j]);
      }
    }
    constant = a * b;
  }
  replace_terms(e, coeffs, v1, v2);
  lin->coeffs.swap(lc);
  lin->vars.swap(lv.v);  // the old handles go with `lv`
  lin->constant = constant;
  Py_CLEAR(lin->cont);
}

// --- term operations -------------------------------------------------------------

// QuadExpr(arg) for a value that is not a QuadExpr: the linear part
// LinExpr(arg), no quadratic terms.
Ref from_linear(PyObject *arg) {
  Ref lin = linexpr_from(arg);
  Ref r((PyObject *)alloc_quadexpr((PyTypeObject *)QuadExprType));
  set_fields(as_quadexpr(r.get()), std::move(lin), nullptr, nullptr);
  return r;
}

// QuadExpr(arg): a copy of a QuadExpr (its link shared), else from_linear.
Ref new_from(PyObject *arg, size_t extra = 0) {
  if (is_quadexpr(arg)) return quadexpr_copy(as_quadexpr(arg), extra);
  return from_linear(arg);
}

// The linear part, held while code that may call into the host works on it:
// a script's conversion or name look-up can replace the expression's fields
// but never free the object in use.
Ref held_lin(QuadExprObject *e) {
  quadexpr_require(e);
  return Ref::borrow(e->lin);
}

// add(expr, mult) for exact QuadExpr receivers; subclasses are reached
// through their own `add`.
void add_impl(QuadExprObject *e, PyObject *expr, PyObject *mult) {
  Ref lin = held_lin(e);
  if (expr == Py_None) return;
  double value;
  // An exact QuadExpr never converts to a number: it skips the scalar test.
  if (Py_TYPE(expr) != (PyTypeObject *)QuadExprType &&
      (is_linexpr(expr) || is_var(expr) || to_scalar(expr, &value))) {
    linexpr_add(as_linexpr(lin.get()), expr, mult);
    return;
  }
  if (is_quadexpr(expr)) {
    quadexpr_add_expr(e, as_quadexpr(expr), mult ? host_float(mult) : 1.0);
    return;
  }
  invalid("Invalid argument to QuadExpr addition");
}

void call_add(PyObject *self, PyObject *expr, PyObject *mult) {
  if (Py_TYPE(self) == (PyTypeObject *)QuadExprType) {
    add_impl(as_quadexpr(self), expr, mult);
    return;
  }
  Ref r = Ref::check(mult ? PyObject_CallMethod(self, "add", "OO", expr, mult)
                          : PyObject_CallMethod(self, "add", "O", expr));
}

// Whether o is an exact Var, LinExpr or QuadExpr: none of them converts to
// a number, so the scalar test (and the error it makes and drops) is skipped.
bool is_exact_expr(PyObject *o) {
  PyTypeObject *t = Py_TYPE(o);
  if (t == (PyTypeObject *)LinExprType || t == (PyTypeObject *)QuadExprType) return true;
  PyObject *cls = PyDict_GetItemWithError(g_dict, RZ_STR("Var"));
  if (!cls) PyErr_Clear();
  return cls && (PyObject *)t == cls;
}

// _mul(other), in place: scales by a number, or (without quadratic terms)
// multiplies by a Var or a LinExpr. Always leaves the expression flattened.
void mul_impl(QuadExprObject *e, PyObject *other) {
  quadexpr_flatten(e);
  double value;
  bool scalar = !is_exact_expr(other) && to_scalar(other, &value);
  bool factor = !scalar && (is_var(other) || is_linexpr(other));
  // The tests may have run a script's code (a conversion, an instance
  // check) that changed this expression: it is folded and checked again.
  quadexpr_flatten(e);
  Ref lin = held_lin(e);
  if (scalar) {
    if (std::isnan(value)) invalid("Constant is Nan");
    linexpr_scale(lin.get(), other);
    for (double &c : e->coeffs) c = value * c;
    return;
  }
  if (!e->coeffs.empty() || !factor) invalid("Invalid argument to QuadExpr multiplication");
  Factor left(lin.get());
  Factor right(other);
  multiply_into(e, as_linexpr(lin.get()), left, right);
}

void call_mul(PyObject *self, PyObject *other) {
  if (Py_TYPE(self) == (PyTypeObject *)QuadExprType) {
    mul_impl(as_quadexpr(self), other);
    return;
  }
  Ref r = Ref::check(PyObject_CallMethod(self, "_mul", "O", other));
}

// The operand test of the operators: a Var, a LinExpr, a QuadExpr, or a
// value that converts to a number.
bool operand_ok(PyObject *o) {
  if (is_exact_expr(o) || is_var(o) || is_linexpr(o) || is_quadexpr(o)) return true;
  double value;
  return to_scalar(o, &value);
}

// The result of +: r itself, or an empty expression linked to r once r holds
// the threshold of own quadratic or own linear terms.
PyObject *finish_sum(Ref r) {
  QuadExprObject *e = as_quadexpr(r.get());
  if (e->coeffs.size() < kLinkThreshold && lin_of(e)->coeffs.size() < kLinkThreshold) return r.release();
  Ref head = quadexpr_new();
  e->linked = true;
  as_quadexpr(head.get())->cont = r.release();
  return head.release();
}

// --- operators ----------------------------------------------------------------

PyObject *nb_add(PyObject *a, PyObject *b) {
  return guarded([&]() -> PyObject * {
    if (!operand_ok(b) || !operand_ok(a)) Py_RETURN_NOTIMPLEMENTED;
    Ref rv = new_from(a, 1);
    add_impl(as_quadexpr(rv.get()), b, nullptr);
    return finish_sum(std::move(rv));
  });
}

Ref minus_one() { return Ref::check(PyLong_FromLong(-1)); }

PyObject *nb_subtract(PyObject *a, PyObject *b) {
  return guarded([&]() -> PyObject * {
    if (!operand_ok(b) || !operand_ok(a)) Py_RETURN_NOTIMPLEMENTED;
    // An expression or variable on the right: its negation (-1 * b) added,
    // without the intermediate negated copy. A number is negated by the
    // host's own multiplication.
    if (is_var(b) || is_linexpr(b) || is_quadexpr(b)) {
      Ref rv = new_from(a, 1);
      Ref m = Ref::check(PyFloat_FromDouble(-1.0));
      add_impl(as_quadexpr(rv.get()), b, m.get());
      return finish_sum(std::move(rv));
    }
    Ref neg = Ref::check(PyNumber_Multiply(minus_one().get(), b));
    return PyNumber_Add(a, neg.get());
  });
}

PyObject *multiply(PyObject *a, PyObject *b) {
  if (!operand_ok(b) || !operand_ok(a)) Py_RETURN_NOTIMPLEMENTED;
  double value;
  bool scalar_left = !is_var(a) && !is_linexpr(a) && !is_quadexpr(a) && to_scalar(a, &value);
  Ref rv = new_from(scalar_left ? b : a);
  mul_impl(as_quadexpr(rv.get()), scalar_left ? a : b);
  return rv.release();
}

PyObject *nb_multiply(PyObject *a, PyObject *b) {
  return guarded([&] { return multiply(a, b); });
}

// Whether the pending error is one that a failed conversion of a divisor
// raises; others (KeyboardInterrupt, MemoryError, ...) pass through.
bool ordinary_conversion_error() {
  return PyErr_ExceptionMatches(PyExc_TypeError) || PyErr_ExceptionMatches(PyExc_ValueError) ||
         PyErr_ExceptionMatches(PyExc_ZeroDivisionError) || PyErr_ExceptionMatches(PyExc_OverflowError);
}

PyObject *nb_true_divide(PyObject *a, PyObject *b) {
  return guarded([&]() -> PyObject * {
    PyObject *f = PyNumber_Float(b);
    if (!f) {
      if (!ordinary_conversion_error()) throw_pyerr();
      PyErr_Clear();
      invalid("Divisor must be a constant");
    }
    double value = PyFloat_AS_DOUBLE(f);
    Py_DECREF(f);
    if (value == 0.0) invalid("Divisor must be a constant");
    Ref factor = Ref::check(PyFloat_FromDouble(1.0 / value));
    return PyNumber_Multiply(a, factor.get());
  });
}

PyObject *nb_negative(PyObject *a) {
  return guarded([&] { return PyNumber_Multiply(a, minus_one().get()); });
}

PyObject *nb_inplace_add(PyObject *a, PyObject *b) {
  return guarded([&]() -> PyObject * {
    if (!is_quadexpr(a) || !operand_ok(b)) Py_RETURN_NOTIMPLEMENTED;
    call_add(a, b, nullptr);
    return Py_NewRef(a);
  });
}

PyObject *nb_inplace_subtract(PyObject *a, PyObject *b) {
  return guarded([&]() -> PyObject * {
    if (!is_quadexpr(a) || !operand_ok(b)) Py_RETURN_NOTIMPLEMENTED;
    Ref m = Ref::check(PyFloat_FromDouble(-1.0));
    call_add(a, b, m.get());
    return Py_NewRef(a);
  });
}

PyObject *nb_inplace_multiply(PyObject *a, PyObject *b) {
  return guarded([&]() -> PyObject * {
    if (!is_quadexpr(a) || !operand_ok(b)) Py_RETURN_NOTIMPLEMENTED;
    call_mul(a, b);
    return Py_NewRef(a);
  });
}

// --- type slots -------------------------------------------------------------------

PyObject *tp_new(PyTypeObject *type, PyObject *, PyObject *) {
  return guarded([&] { return (PyObject *)alloc_quadexpr(type); });
}

int tp_init(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *kwlist[] = {"expr", nullptr};
  PyObject *expr = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O:QuadExpr", (char **)kwlist, &expr)) return -1;
  try {
    QuadExprObject *e = as_quadexpr(self);
    if (is_quadexpr(expr)) {
      QuadExprObject *src = as_quadexpr(expr);
      quadexpr_require(src);
      // The copy takes src's link: refused before anything changes when that
      // chain holds this expression.
      refuse_looping_link(self, src->cont);
      set_fields(e, linexpr_copy(lin_of(src)), src, src->cont);
    } else {
      set_fields(e, linexpr_from(expr), nullptr, nullptr);
    }
    return 0;
  } catch (...) {
    rz::rethrow_forced_unwind();
    set_error_from_exception();
    return -1;
  }
}

int tp_traverse(PyObject *self, visitproc visit, void *arg) {
  QuadExprObject *e = as_quadexpr(self);
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(e->lin);
  for (PyObject *v : e->vars1) Py_VISIT(v);
  for (PyObject *v : e->vars2) Py_VISIT(v);
  Py_VISIT(e->cont);
  return 0;
}

int tp_clear(PyObject *self) {
  QuadExprObject *e = as_quadexpr(self);
  drop_terms(e);
  e->has_lists = false;
  Py_CLEAR(e->lin);
  Py_CLEAR(e->cont);
  return 0;
}

void tp_dealloc(PyObject *self) {
  PyTypeObject *tp = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  QuadExprObject *e = as_quadexpr(self);
  for (PyObject *v : e->vars1) Py_DECREF(v);
  for (PyObject *v : e->vars2) Py_DECREF(v);
  Py_CLEAR(e->lin);
  PyObject *cont = e->cont;
  e->cont = nullptr;
  e->coeffs.~vector();
  e->vars1.~vector();
  e->vars2.~vector();
  tp->tp_free(self);
  Py_DECREF(tp);
  release_chain(cont);
}

// --- methods ------------------------------------------------------------------------

QuadExprObject *flat(PyObject *self) {
  QuadExprObject *e = as_quadexpr(self);
  quadexpr_flatten(e);
  return e;
}

PyObject *m_flatten(PyObject *self, PyObject *) {
  return guarded([&] {
    flat(self);
    return none();
  });
}

PyObject *m_normalize(PyObject *self, PyObject *) {
  return guarded([&] {
    quadexpr_normalize(as_quadexpr(self));
    return none();
  });
}

PyObject *m_add(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *kwlist[] = {"expr", "mult", nullptr};
  PyObject *expr, *mult = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:add", (char **)kwlist, &expr, &mult)) return nullptr;
  return guarded([&] {
    add_impl(as_quadexpr(self), expr, mult);
    return none();
  });
}

PyObject *m_addConstant(PyObject *self, PyObject *c) {
  return guarded([&] {
    Ref lin = held_lin(as_quadexpr(self));
    double value = host_float(c);
    linexpr_add_constant(as_linexpr(lin.get()), value);
    return none();
  });
}

PyObject *m_mul(PyObject *self, PyObject *other) {
  return guarded([&] {
    mul_impl(as_quadexpr(self), other);
    return none();
  });
}

// The length of a collection of the list form (the host's len()).
Py_ssize_t length_of(PyObject *o) {
  Py_ssize_t n = PyObject_Length(o);
  if (n < 0) throw_pyerr();
  return n;
}

PyObject *m_addTerms(PyObject *self, PyObject *args, PyObject *kwargs) {
  static const char *kwlist[] = {"coeffs", "vars", "vars2", nullptr};
  PyObject *coeffs, *vars, *vars2 = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|O:addTerms", (char **)kwlist, &coeffs, &vars, &vars2)) {
    return nullptr;
  }
  return guarded([&] {
    QuadExprObject *e = as_quadexpr(self);
    Ref lin = held_lin(e);
    if (vars2 == Py_None) {
      linexpr_add_terms(as_linexpr(lin.get()), coeffs, vars);
      return none();
    }
    if (is_var(vars) && is_var(vars2)) {
      double c = host_float(coeffs);
      if (!std::isfinite(c)) invalid("Coefficient is Nan or Inf");
      quadexpr_append(e, c, vars, vars2);
      return none();
    }
    Py_ssize_t n = length_of(coeffs);
    if (n != length_of(vars) || n != length_of(vars2)) invalid("Array lengths don't match");
    if (n == 0) return none();
    Ref c = Ref::check(PySequence_List(coeffs));
    Ref v1 = Ref::check(PySequence_List(vars));
    Ref v2 = Ref::check(PySequence_List(vars2));
    // The lists hold what the collections yielded: their own lengths count.
    if (PyList_GET_SIZE(c.get()) != n || PyList_GET_SIZE(v1.get()) != n || PyList_GET_SIZE(v2.get()) != n) {
      invalid("Array lengths don't match");
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
      if (!is_var(PyList_GET_ITEM(v1.get(), i))) invalid("Second argument should be a list of Var");
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
      if (!is_var(PyList_GET_ITEM(v2.get(), i))) invalid("Third argument should be a list of Var");
    }
    std::vector<double> values((size_t)n);
    bool bad = false;
    for (Py_ssize_t i = 0; i < n; ++i) {
      values[(size_t)i] = host_float(PyList_GET_ITEM(c.get(), i));
      if (!std::isfinite(values[(size_t)i])) bad = true;
    }
    if (bad) invalid("Coefficient is Nan or Inf");
    for (Py_ssize_t i = 0; i < n; ++i) {
      quadexpr_append(e, values[(size_t)i], PyList_GET_ITEM(v1.get(), i), PyList_GET_ITEM(v2.get(), i));
    }
    return none();
  });
}

bool same_as(PyObject *a, PyObject *b) {
  if (a == b) return true;
  Ref same = Ref::check(PyObject_CallMethod(a, "sameAs", "O", b));
  return check(PyObject_IsTrue(same.get())) != 0;
}

// remove(which). A variable is matched with sameAs, which takes all handles
// of a model that await the update for the same variable: removing one of
// them also removes the terms of the others, as the handles define it.
PyObject *m_remove(PyObject *self, PyObject *which) {
  return guarded([&] {
    QuadExprObject *e = flat(self);
    if (PyLong_Check(which)) {
      size_t k = term_position(which, e->coeffs.size());
      PyObject *v1 = e->vars1[k], *v2 = e->vars2[k];
      e->coeffs.erase(e->coeffs.begin() + (long)k);
      e->vars1.erase(e->vars1.begin() + (long)k);
      e->vars2.erase(e->vars2.begin() + (long)k);
      Py_DECREF(v1);
      Py_DECREF(v2);
    } else if (is_var(which)) {
      TermsCopy first(e->coeffs, e->vars1), second(e->coeffs, e->vars2);
      std::vector<double> coeffs;
      OwnedHandles v1, v2;
      for (size_t i = 0; i < first.size(); ++i) {
        if (same_as(first.vars.v[i], which) || same_as(second.vars.v[i], which)) continue;
        coeffs.push_back(first.coeffs[i]);
        v1.push(first.vars.v[i]);
        v2.push(second.vars.v[i]);
      }
      replace_terms(e, coeffs, v1, v2);
      Ref lin = held_lin(e);
      linexpr_remove(as_linexpr(lin.get()), which);
    }
    return none();
  });
}

PyObject *m_clear(PyObject *self, PyObject *) {
  return guarded([&] {
    quadexpr_clear(as_quadexpr(self));
    return none();
  });
}

PyObject *m_copy(PyObject *self, PyObject *) {
  return guarded([&] { return quadexpr_copy(as_quadexpr(self)).release(); });
}

PyObject *m_size(PyObject *self, PyObject *) {
  return guarded([&] { return PyLong_FromSize_t(flat(self)->coeffs.size()); });
}

PyObject *m_getLinExpr(PyObject *self, PyObject *) {
  return guarded([&] { return Py_NewRef(flat(self)->lin); });
}

// Entry i of one of the term vectors by the host's list indexing: a
// position (negative from the end) or a slice, which gives a list.
template <class Make>
PyObject *entry(PyObject *self, PyObject *i, Make make) {
  return guarded([&]() -> PyObject * {
    QuadExprObject *e = flat(self);
    Py_ssize_t n = (Py_ssize_t)e->coeffs.size();
    if (PySlice_Check(i)) {
      Py_ssize_t start, stop, step;
      if (PySlice_Unpack(i, &start, &stop, &step) < 0) throw_pyerr();
      Py_ssize_t count = PySlice_AdjustIndices(n, &start, &stop, step);
      Ref list = Ref::check(PyList_New(count));
      for (Py_ssize_t k = 0, p = start; k < count; ++k, p += step) {
        PyList_SET_ITEM(list.get(), k, check(make(e, (size_t)p)));
      }
      return list.release();
    }
    return make(e, term_position(i, (size_t)n));
  });
}

PyObject *m_getCoeff(PyObject *self, PyObject *i) {
  return entry(self, i, [](QuadExprObject *e, size_t k) { return PyFloat_FromDouble(e->coeffs[k]); });
}

PyObject *m_getVar1(PyObject *self, PyObject *i) {
  return entry(self, i, [](QuadExprObject *e, size_t k) { return Py_NewRef(e->vars1[k]); });
}

PyObject *m_getVar2(PyObject *self, PyObject *i) {
  return entry(self, i, [](QuadExprObject *e, size_t k) { return Py_NewRef(e->vars2[k]); });
}

double value_of(PyObject *var) {
  Ref x = Ref::check(PyObject_GetAttr(var, RZ_STR("x")));
  return host_float(x.get());
}

PyObject *m_getValue(PyObject *self, PyObject *) {
  return guarded([&] {
    QuadExprObject *e = flat(self);
    Ref lin = Ref::borrow(e->lin);
    double value = linexpr_value(as_linexpr(lin.get()));
    TermsCopy first(e->coeffs, e->vars1), second(e->coeffs, e->vars2);
    for (size_t i = 0; i < first.size(); ++i) {
      double x1 = value_of(first.vars.v[i]);
      double x2 = value_of(second.vars.v[i]);
      value += first.coeffs[i] * x1 * x2;
    }
    return PyFloat_FromDouble(value);
  });
}

// The printed text: the linear part's, then the quadratic terms in
// brackets. A term over two handles that are sameAs each other prints as a
// square; handles of one model awaiting the update are the same to sameAs,
// so such a term prints as a square too.
std::string text_of(PyObject *self) {
  QuadExprObject *e = flat(self);
  Ref lin = Ref::borrow(e->lin);
  std::string text = linexpr_text(as_linexpr(lin.get()));
  if (!e->coeffs.empty()) {
    TermsCopy first(e->coeffs, e->vars1), second(e->coeffs, e->vars2);
    text += " + [ ";
    for (size_t i = 0; i < first.size(); ++i) {
      if (i != 0) text += " + ";
      if (first.coeffs[i] != 1.0) {
        text += float_text(first.coeffs[i]);
        text += ' ';
      }
      PyObject *v1 = first.vars.v[i], *v2 = second.vars.v[i];
      std::string n1 = var_print_name(v1);
      std::string n2 = var_print_name(v2);
      text += n1;
      if (same_as(v1, v2)) {
        text += " ^ 2";
      } else {
        text += " * ";
        text += n2;
      }
    }
    text += " ]";
  }
  return text;
}

PyObject *m_asprettystring(PyObject *self, PyObject *) { return printed_form(self, text_of, nullptr); }
PyObject *tp_str(PyObject *self) { return printed_form(self, text_of, nullptr); }
PyObject *tp_repr(PyObject *self) { return printed_form(self, text_of, "QuadExpr"); }

PyObject *m_radd(PyObject *self, PyObject *other) { return PyNumber_Add(self, other); }
PyObject *m_rmul(PyObject *self, PyObject *other) { return PyNumber_Multiply(self, other); }
PyObject *m_rsub(PyObject *self, PyObject *other) {
  return guarded([&]() -> PyObject * {
    if (!operand_ok(other) || !operand_ok(self)) Py_RETURN_NOTIMPLEMENTED;
    Ref neg = Ref::check(PyNumber_Multiply(minus_one().get(), self));
    return PyNumber_Add(other, neg.get());
  });
}

// --- pickling ---------------------------------------------------------------------

PyObject *m_reduce(PyObject *self, PyObject *) {
  return guarded([&] {
    QuadExprObject *e = as_quadexpr(self);
    PyObject *none_obj = Py_None;
    Ref coeffs = e->has_lists ? float_list(e->coeffs) : Ref::borrow(none_obj);
    Ref vars1 = e->has_lists ? object_list(e->vars1) : Ref::borrow(none_obj);
    Ref vars2 = e->has_lists ? object_list(e->vars2) : Ref::borrow(none_obj);
    PyObject *lin = e->lin ? e->lin : Py_None;
    PyObject *cont = e->cont ? e->cont : Py_None;
    Ref fields = Ref::check(PyTuple_Pack(5, lin, coeffs.get(), cont, vars1.get(), vars2.get()));
    bool initialised = e->lin || e->has_lists || e->cont;
    return reduce_value(self, "__kyv_unpickle_QuadExpr", kChecksum, fields.get(), initialised).release();
  });
}

void check_list_or_none(PyObject *o) {
  if (o != Py_None && !PyList_Check(o)) expected_type("list", o);
}

// Loads a pickled state (linear part, coefficients, link, first and second
// variables). Everything is checked before anything is stored: the linear
// part a LinExpr, the link a QuadExpr whose chain does not reach this
// expression, the three lists of equal length holding numbers and Var
// handles; either all of the linear part and the lists are given or none
// (an expression that was never initialised). The linear part is taken as
// it is given: the host's shallow copy passes the source's own linear part,
// which the two expressions then share (only copy() copies it). With a link
// it is copied instead: each expression folds the chain's linear terms into
// its own linear part when it is read, and a shared one would get them twice.
// The term lists are read into the expression's own arrays.
void setstate_impl(PyObject *self, PyObject *state) {
  check_state_tuple(state, 5);
  PyObject *lin = PyTuple_GET_ITEM(state, 0);
  PyObject *coeffs = PyTuple_GET_ITEM(state, 1);
  PyObject *cont = PyTuple_GET_ITEM(state, 2);
  PyObject *vars1 = PyTuple_GET_ITEM(state, 3);
  PyObject *vars2 = PyTuple_GET_ITEM(state, 4);
  if (lin != Py_None && !is_linexpr(lin)) {
    raisef(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(lin)->tp_name, "razidezu.LinExpr");
  }
  check_list_or_none(coeffs);
  if (cont != Py_None && !is_quadexpr(cont)) {
    raisef(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(cont)->tp_name, "razidezu.QuadExpr");
  }
  check_list_or_none(vars1);
  check_list_or_none(vars2);
  bool unset = lin == Py_None;
  if ((coeffs == Py_None) != unset || (vars1 == Py_None) != unset || (vars2 == Py_None) != unset) {
    raise(PyExc_TypeError, "QuadExpr state holds some of its fields without the others");
  }
  if (unset && cont != Py_None) raise(PyExc_TypeError, "QuadExpr state holds a link without terms");
  QuadExprObject *e = as_quadexpr(self);
  if (unset) {
    drop_terms(e);
    e->has_lists = false;
    Py_CLEAR(e->lin);
    PyObject *old = e->cont;
    e->cont = nullptr;
    release_chain(old);
  } else {
    // The lists are read from copies: the conversions and tests of their
    // items may run a script's code, which could change the lists.
    Ref c = Ref::check(PyList_AsTuple(coeffs));
    Ref t1 = Ref::check(PyList_AsTuple(vars1));
    Ref t2 = Ref::check(PyList_AsTuple(vars2));
    Py_ssize_t k = PyTuple_GET_SIZE(c.get());
    if (PyTuple_GET_SIZE(t1.get()) != k || PyTuple_GET_SIZE(t2.get()) != k) {
      raise(PyExc_TypeError, "QuadExpr state holds term lists of different lengths");
    }
    std::vector<double> values;
    values.reserve((size_t)k);
    for (Py_ssize_t i = 0; i < k; ++i) values.push_back(host_float(PyTuple_GET_ITEM(c.get(), i)));
    OwnedHandles v1, v2;
    for (Py_ssize_t i = 0; i < k; ++i) {
      PyObject *a = PyTuple_GET_ITEM(t1.get(), i), *b = PyTuple_GET_ITEM(t2.get(), i);
      if (!is_var(a) || !is_var(b)) raise(PyExc_TypeError, "QuadExpr state holds a term without a Var");
      v1.push(a);
      v2.push(b);
    }
    // Checked last, after every call that could have changed the link.
    if (cont != Py_None) refuse_looping_link(self, cont);
    if (cont != Py_None) as_quadexpr(cont)->linked = true;
    linexpr_require(as_linexpr(lin));  // a LinExpr never initialised is refused
    Ref linear = cont == Py_None ? Ref::borrow(lin) : linexpr_copy(as_linexpr(lin));
    install(e, std::move(linear), values, v1, v2, cont == Py_None ? nullptr : cont);
  }
  restore_dict(self, state, 5);
}

PyObject *m_setstate(PyObject *self, PyObject *state) {
  return guarded([&] {
    setstate_impl(self, state);
    return none();
  });
}

PyObject *alloc_object(PyTypeObject *type) { return (PyObject *)alloc_quadexpr(type); }

PyObject *unpickle_impl(PyObject *const *a) {
  static const long tags[3] = {kChecksum, kChecksumAlt1, kChecksumAlt2};
  return unpickle_expr(a, QuadExprType, tags, "__linexpr, _coeffs, _continue, _vars1, _vars2", alloc_object,
                       setstate_impl);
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
    {"_flatten", m_flatten, METH_NOARGS, nullptr},
    {"_normalize", m_normalize, METH_NOARGS, nullptr},
    {"add", (PyCFunction)(void (*)(void))m_add, METH_VARARGS | METH_KEYWORDS,
     docs::with_signature<"add", "($self, /, expr, mult=1.0)", docs::kQuadExpr_add>()},
    {"addConstant", m_addConstant, METH_O,
     docs::with_signature<"addConstant", "($self, constant, /)", docs::kQuadExpr_addConstant>()},
    {"addTerms", (PyCFunction)(void (*)(void))m_addTerms, METH_VARARGS | METH_KEYWORDS,
     docs::with_signature<"addTerms", "($self, /, coeffs, vars, vars2=None)", docs::kQuadExpr_addTerms>()},
    {"remove", m_remove, METH_O, docs::with_signature<"remove", "($self, which, /)", docs::kQuadExpr_remove>()},
    {"clear", m_clear, METH_NOARGS, docs::with_signature<"clear", "($self, /)", docs::kQuadExpr_clear>()},
    {"copy", m_copy, METH_NOARGS, docs::with_signature<"copy", "($self, /)", docs::kQuadExpr_copy>()},
    {"size", m_size, METH_NOARGS, docs::with_signature<"size", "($self, /)", docs::kQuadExpr_size>()},
    {"getLinExpr", m_getLinExpr, METH_NOARGS,
     docs::with_signature<"getLinExpr", "($self, /)", docs::kQuadExpr_getLinExpr>()},
    {"getCoeff", m_getCoeff, METH_O,
     docs::with_signature<"getCoeff", "($self, i, /)", docs::kQuadExpr_getCoeff>()},
    {"getVar1", m_getVar1, METH_O, docs::with_signature<"getVar1", "($self, i, /)", docs::kQuadExpr_getVar1>()},
    {"getVar2", m_getVar2, METH_O, docs::with_signature<"getVar2", "($self, i, /)", docs::kQuadExpr_getVar2>()},
    {"getValue", m_getValue, METH_NOARGS,
     docs::with_signature<"getValue", "($self, /)", docs::kQuadExpr_getValue>()},
    {"_mul", m_mul, METH_O, nullptr},
    {"__radd__", m_radd, METH_O | METH_COEXIST, nullptr},
    {"__rsub__", m_rsub, METH_O | METH_COEXIST, nullptr},
    {"__rmul__", m_rmul, METH_O | METH_COEXIST, nullptr},
    {"__array_ufunc__", (PyCFunction)(void (*)(void))m_array_ufunc, METH_VARARGS | METH_KEYWORDS, nullptr},
    {"_asprettystring", m_asprettystring, METH_NOARGS, nullptr},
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
    {Py_nb_true_divide, (void *)nb_true_divide},
    {Py_nb_negative, (void *)nb_negative},
    {Py_nb_inplace_add, (void *)nb_inplace_add},
    {Py_nb_inplace_subtract, (void *)nb_inplace_subtract},
    {Py_nb_inplace_multiply, (void *)nb_inplace_multiply},
    {0, nullptr},
};

PyType_Spec spec = {
    "razidezu.QuadExpr",
    sizeof(QuadExprObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
    slots,
};

}  // namespace

// --- shared operations ------------------------------------------------------------

void quadexpr_require(QuadExprObject *e) {
  if (!e->has_lists || !e->lin) raise(PyExc_TypeError, "QuadExpr object is not initialised");
  linexpr_require(as_linexpr(e->lin));
}

void quadexpr_clear(QuadExprObject *e) {
  quadexpr_require(e);
  LinExprObject *lin = lin_of(e);
  lin->constant = 0.0;
  for (PyObject *v : lin->vars) Py_DECREF(v);
  lin->vars.clear();
  lin->coeffs.clear();
  Py_CLEAR(lin->cont);
  drop_terms(e);
  PyObject *cont = e->cont;
  e->cont = nullptr;
  release_chain(cont);
}

void quadexpr_set_terms(QuadExprObject *e, const std::vector<double> &coeffs,
                        const std::vector<PyObject *> &vars1, const std::vector<PyObject *> &vars2) {
  std::vector<double> c(coeffs);
  OwnedHandles v1, v2;
  v1.v.reserve(vars1.size());
  v2.v.reserve(vars2.size());
  for (PyObject *v : vars1) v1.push(v);
  for (PyObject *v : vars2) v2.push(v);
  replace_terms(e, c, v1, v2);
}

Ref quadexpr_new() {
  Ref r((PyObject *)alloc_quadexpr((PyTypeObject *)QuadExprType));
  set_fields(as_quadexpr(r.get()), linexpr_new(), nullptr, nullptr);
  return r;
}

Ref quadexpr_copy(QuadExprObject *src, size_t extra) {
  quadexpr_require(src);
  Ref r((PyObject *)alloc_quadexpr((PyTypeObject *)QuadExprType));
  set_fields(as_quadexpr(r.get()), linexpr_copy(lin_of(src), extra), src, src->cont, extra);
  return r;
}

void quadexpr_flatten(QuadExprObject *e) {
  quadexpr_require(e);
  if (e->cont) {
    // The chain, from the expression itself to the deepest link; every link
    // is checked before anything is changed.
    std::vector<QuadExprObject *> chain;
    size_t total = 0;
    for (QuadExprObject *l = e; l; l = l->cont ? as_quadexpr(l->cont) : nullptr) {
      quadexpr_require(l);
      chain.push_back(l);
      total += l->coeffs.size();
    }
    std::vector<double> coeffs;
    OwnedHandles v1, v2;
    coeffs.reserve(total);
    v1.v.reserve(total);
    v2.v.reserve(total);
    Ref lin = linexpr_new();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      QuadExprObject *l = *it;
      coeffs.insert(coeffs.end(), l->coeffs.begin(), l->coeffs.end());
      for (PyObject *v : l->vars1) v1.push(v);
      for (PyObject *v : l->vars2) v2.push(v);
      linexpr_add_expr(as_linexpr(lin.get()), lin_of(l), 1.0);
    }
    // The linear part keeps its object: the folded terms move into it, its
    // old terms and link leave with `lin`.
    LinExprObject *own = lin_of(e), *folded = as_linexpr(lin.get());
    std::swap(own->constant, folded->constant);
    own->coeffs.swap(folded->coeffs);
    own->vars.swap(folded->vars);
    std::swap(own->cont, folded->cont);
    if (own->listed) {  // an untracked linear part takes terms from other ones
      for (PyObject *v : own->vars) linexpr_note_ref(own, v);
      linexpr_note_ref(own, own->cont);
    }
    replace_terms(e, coeffs, v1, v2);
    PyObject *cont = e->cont;
    e->cont = nullptr;
    release_chain(cont);
  }
  linexpr_flatten(lin_of(e));
}

// Merges the terms over one pair of variables into the first and drops zero
// coefficients, after ordering each pair by position. Pairs merge only when
// both variables have a position (0 or more) and each is the same variable
// of the same model: handles that await the update or were removed stay
// apart, and so do variables of different models at equal positions.
void quadexpr_normalize(QuadExprObject *e) {
  quadexpr_flatten(e);
  linexpr_normalize(lin_of(e));
  struct Pair {
    PyObject *m1, *m2;
    long p1, p2;
    bool operator==(const Pair &o) const { return m1 == o.m1 && m2 == o.m2 && p1 == o.p1 && p2 == o.p2; }
  };
  struct Hash {
    size_t operator()(const Pair &k) const {
      size_t h = std::hash<void *>()(k.m1) ^ (std::hash<void *>()(k.m2) * 31u);
      return h ^ (std::hash<long>()(k.p1) * 1000003u) ^ (std::hash<long>()(k.p2) * 998244353u);
    }
  };
  size_t out = merge_terms<Pair, Hash>(
      e->coeffs,
      [&](size_t i, Pair *key) {
        VarKey k1 = var_key(e->vars1[i]), k2 = var_key(e->vars2[i]);
        if (k1.position > k2.position) {
          std::swap(e->vars1[i], e->vars2[i]);
          std::swap(k1, k2);
        }
        *key = Pair{k1.model, k2.model, k1.position, k2.position};
        return k1.position >= 0 && k2.position >= 0;
      },
      [&](size_t i, size_t to) {
        e->vars1[to] = e->vars1[i];
        e->vars2[to] = e->vars2[i];
      },
      [&](size_t i) {
        Py_DECREF(e->vars1[i]);
        Py_DECREF(e->vars2[i]);
      });
  e->vars1.resize(out);
  e->vars2.resize(out);
}

void quadexpr_append(QuadExprObject *e, double coeff, PyObject *var1, PyObject *var2) {
  e->coeffs.push_back(coeff);
  e->vars1.push_back(Py_NewRef(var1));
  e->vars2.push_back(Py_NewRef(var2));
}

void quadexpr_add_expr(QuadExprObject *e, QuadExprObject *f, double mult) {
  quadexpr_require(e);
  quadexpr_require(f);
  Ref copy;
  if (f->cont) {
    copy = quadexpr_copy(f);
    f = as_quadexpr(copy.get());
    quadexpr_flatten(f);
  }
  linexpr_add_expr(lin_of(e), lin_of(f), mult);
  // f may be e itself: read by index, the source's size fixed first.
  size_t n = f->coeffs.size();
  for (size_t i = 0; i < n; ++i) quadexpr_append(e, mult * f->coeffs[i], f->vars1[i], f->vars2[i]);
}

Ref quadexpr_product(PyObject *left, PyObject *right) {
  Factor l(left);
  Factor r(right);
  Ref q = quadexpr_new();
  multiply_into(as_quadexpr(q.get()), lin_of(as_quadexpr(q.get())), l, r);
  return q;
}

int ready_quadexpr_type() {
  if (QuadExprType) return 0;
  PyObject *t = PyType_FromSpec(&spec);
  if (!t) return -1;
  if (install_pickling_hooks(t, "_kyv_reduce", "_kyv_setstate") < 0) {
    if (!PyErr_Occurred()) {
      PyErr_SetString(PyExc_RuntimeError, "Unable to initialize pickling for razidezu.QuadExpr");
    }
    Py_DECREF(t);
    return -1;
  }
  QuadExprType = t;
  return 0;
}

const FunctionDecl kUnpickleQuadExpr = {"__kyv_unpickle_QuadExpr", "(type, checksum, state)", unpickle_impl,
                                       nullptr};

}  // namespace rz
