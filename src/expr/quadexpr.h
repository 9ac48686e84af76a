// QuadExpr, the quadratic expression type: its layout and the operations
// that other units (Var and LinExpr products, model building, objectives,
// reports, matrix quadratic expressions, quicksum) use directly, without
// attribute look-ups.
//
// An expression is a linear part (its own LinExpr object, never replaced by
// the expression's own methods), parallel lists of coefficients and first and
// second variables (its own quadratic terms) and `cont`, a link to a further
// QuadExpr whose value belongs to this one. As for LinExpr, the terms of an
// expression are those of its link (recursively, deepest first) followed by
// its own; a linked expression is never changed again, so links can be
// shared, and `quadexpr_flatten` folds the chain into the own lists.
#pragma once
#include <Python.h>

#include <vector>

#include "expr/linexpr.h"
#include "runtime/ref.h"

namespace rz {

// `+` hands back an empty expression linked to its sum once the sum holds
// this many own quadratic terms or own linear terms.
inline constexpr size_t kQuadLinkThreshold = 200;

struct QuadExprObject {
  PyObject_HEAD
  PyObject *lin;   // owned LinExpr, the linear part; nullptr while unset
  // False while the term lists are unset: an instance allocated and not yet
  // initialised (unpickling), or whose fields the collector cleared.
  bool has_lists;
  // True once the expression has been some expression's link (never reset).
  bool linked;
  std::vector<double> coeffs;
  std::vector<PyObject *> vars1;  // owned references to Var handles
  std::vector<PyObject *> vars2;  // owned references to Var handles
  PyObject *cont;                 // owned QuadExpr, or nullptr for None
};

extern PyObject *QuadExprType;

inline bool is_quadexpr(PyObject *o) {
  return PyObject_TypeCheck(o, (PyTypeObject *)QuadExprType);
}
inline QuadExprObject *as_quadexpr(PyObject *o) { return (QuadExprObject *)o; }

// A new, empty, initialised expression (exact type QuadExpr).
Ref quadexpr_new();
// The copy constructor: a new linear part (a LinExpr copy), new own lists
// with the same coefficients and handles, the same link. The lists have room
// for `extra` more quadratic terms.
Ref quadexpr_copy(QuadExprObject *src, size_t extra = 0);
// Folds the chain (and the linear part's chain) into the own lists.
void quadexpr_flatten(QuadExprObject *e);
// Appends one quadratic term (new references to both handles are taken).
void quadexpr_append(QuadExprObject *e, double coeff, PyObject *var1, PyObject *var2);
// e += mult * f: f's linear part, constant and quadratic terms (its chain
// included, f itself unchanged).
void quadexpr_add_expr(QuadExprObject *e, QuadExprObject *f, double mult);
// _normalize(): folds the chain, normalises the linear part, orders each
// pair by position and merges the terms over one pair of positioned
// variables of one model into the first; drops zero coefficients.
void quadexpr_normalize(QuadExprObject *e);
// clear(): no terms, a zero constant, no link (the linear part keeps its
// object).
void quadexpr_clear(QuadExprObject *e);
// Gives `e` new quadratic term lists holding these terms (new references to
// the handles), releasing the old ones; the linear part and the link stay.
void quadexpr_set_terms(QuadExprObject *e, const std::vector<double> &coeffs,
                        const std::vector<PyObject *> &vars1, const std::vector<PyObject *> &vars2);
// Raises TypeError when the fields are unset.
void quadexpr_require(QuadExprObject *e);
// The product of two linear factors, each a Var or a LinExpr (unchanged), as
// a new QuadExpr: the cross terms, then the linear terms, then the constant.
Ref quadexpr_product(PyObject *left, PyObject *right);

}  // namespace rz
