// The objective conversion (__simpleexpr, module/util.cpp), which setObjective
// and the objective's terms use: a new LinExpr, or a new QuadExpr when the
// value has quadratic terms.
#include <cmath>

#include "expr/linexpr.h"
#include "expr/quadexpr.h"
#include "model/model_impl.h"
#include "runtime/capsules.h"
#include "runtime/errors.h"
#include "runtime/module.h"

namespace rz {
namespace {

// A new LinExpr made from `source` by the LinExpr constructor (the class
// bound to the name when called), merged into its normal form.
Ref normalized_linexpr(PyObject *source) {
  Ref cls = global(RZ_STR("LinExpr"));
  Ref e = Ref::check(PyObject_CallOneArg(cls.get(), source));
  Ref r = Ref::check(PyObject_CallMethodNoArgs(e.get(), RZ_STR("_normalize")));
  return e;
}

// A QuadExpr without quadratic terms becomes a normalised copy of its
// linear part; one with terms a normalised copy of itself. The argument is
// only flattened (its value unchanged); `q` itself is the result when
// `fresh` (it is then the caller's to change).
Ref from_quad(PyObject *q, bool fresh) {
  QuadExprObject *e = as_quadexpr(q);
  quadexpr_flatten(e);
  if (e->coeffs.empty()) {
    Ref lin = linexpr_copy(as_linexpr(e->lin));
    linexpr_normalize(as_linexpr(lin.get()));
    return lin;
  }
  Ref copy = fresh ? Ref::borrow(q) : quadexpr_copy(e);
  quadexpr_normalize(as_quadexpr(copy.get()));
  return copy;
}

}  // namespace

// The tests are made in a fixed order and the first that holds decides: a
// value that converts to a number is a constant whatever else it is. The
// result is never one of the caller's objects.
Ref simple_expr(PyObject *arg) {
  double value;
  if (to_scalar(arg, &value)) {
    // Any value that converts to a number (a numeric text included) is the
    // constant of the expression.
    if (std::isnan(value)) raise_invalid_argument("Constant is Nan");
    Ref e = linexpr_new();
    as_linexpr(e.get())->constant = value;
    return e;
  }
  if (is_var(arg) || is_linexpr(arg)) return normalized_linexpr(arg);
  if (is_instance_of(arg, "MVar") || is_instance_of(arg, "MLinExpr")) {
    // The single element as it is: its terms are not merged.
    Ref item = Ref::check(PyObject_CallMethodNoArgs(arg, RZ_STR("item")));
    Ref cls = global(RZ_STR("LinExpr"));
    return Ref::check(PyObject_CallOneArg(cls.get(), item.get()));
  }
  if (is_instance_of(arg, "MQuadExpr")) {
    if (assertions_enabled()) {
      Ref compact = Ref::check(PyObject_GetAttr(arg, RZ_STR("_is_compact")));
      if (check(PyObject_IsTrue(compact.get()))) {
        PyErr_SetNone(PyExc_AssertionError);
        throw_pyerr();
      }
    }
    Ref item = Ref::check(PyObject_CallMethodNoArgs(arg, RZ_STR("item")));
    if (!is_quadexpr(item.get())) raise(PyExc_TypeError, "MQuadExpr.item() did not give a QuadExpr");
    return from_quad(item.get(), true);
  }
  if (is_quadexpr(arg)) return from_quad(arg, false);
  raise_quelix(-1, "Unable to convert argument to an expression");
}

}  // namespace rz
