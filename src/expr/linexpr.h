// LinExpr, the linear expression type: its layout and the operations that
// other units (model building, objectives, quadratic and matrix expressions,
// quicksum) use directly, without attribute look-ups.
//
// An expression is a constant, parallel lists of coefficients and variables
// (its own terms) and `cont`, a link to a further expression whose value
// belongs to this one. The terms of an expression, in order, are those of
// its link (recursively, deepest first) followed by its own. A linked
// expression is never changed again, so links can be shared; `flatten`
// folds the chain into the expression's own lists. Only `+` makes links.
#pragma once
#include <Python.h>

#include <vector>

#include "runtime/ref.h"

namespace rz {

struct LinExprObject {
  PyObject_HEAD
  double constant;
  // False while the lists are unset: an instance allocated and not yet
  // initialised (unpickling), or whose fields the collector cleared.
  bool has_lists;
  // True once the expression has been some expression's link (never reset):
  // only then can a chain reach it, so only then must a new link of its own
  // be checked for a loop.
  bool linked;
  std::vector<double> coeffs;
  std::vector<PyObject *> vars;  // owned references to Var handles
  PyObject *cont;                // owned LinExpr, or nullptr for None
};

extern PyObject *LinExprType;

inline bool is_linexpr(PyObject *o) {
  return PyObject_TypeCheck(o, (PyTypeObject *)LinExprType);
}
inline LinExprObject *as_linexpr(PyObject *o) { return (LinExprObject *)o; }

// isinstance(o, Var) with the class looked up in the module when called.
bool is_var(PyObject *o);
// The scalar test: o converts to a floating-point number (float(o) works).
// On success stores the value.
bool to_scalar(PyObject *o, double *value);
// The host's float(o) (strings that spell a number included); errors raise.
double host_float(PyObject *o);

// A new, empty, initialised expression (exact type LinExpr).
Ref linexpr_new();
// A copy: the same constant, new own lists, the same link. The lists have
// room for `extra` more terms, so that a copy made to be extended (the
// operators) is not reallocated by its first appends.
Ref linexpr_copy(LinExprObject *src, size_t extra = 0);
// Folds the chain into the own lists (terms in order of addition).
void linexpr_flatten(LinExprObject *e);
// Appends one term (the reference to var is taken as a new one).
void linexpr_append(LinExprObject *e, double coeff, PyObject *var);
// e += mult * f (all terms of f, its chain included, and its constant).
void linexpr_add_expr(LinExprObject *e, LinExprObject *f, double mult);
// Raises TypeError when the fields are unset.
void linexpr_require(LinExprObject *e);

// quicksum(list): the sum of the terms of an iterable, a tupledict's values,
// or the column sums of a matrix object.
Ref quicksum(PyObject *terms);

}  // namespace rz
