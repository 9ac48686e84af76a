// The quadratic side of the model members: the arrays of a QuadExpr's
// quadratic terms for the library (constraints and the objective), and the
// QuadExpr made from the library's terms (getQCRow, getObjective).
//
// Terms are read straight from the expression's vectors after its chain is
// folded, and each variable's position from its handle: no Python call per
// term for the module's own handles.
#include <climits>
#include <cmath>
#include <vector>

#include "expr/linexpr.h"
#include "expr/quadexpr.h"
#include "model/model_impl.h"
#include "runtime/errors.h"
#include "runtime/pyutil.h"

namespace rz {

void quad_term_arrays(PyObject *mine, QuadExprObject *q, bool ordered, std::vector<int> &qrow,
                      std::vector<int> &qcol, std::vector<double> &qval) {
  Ref hold = Ref::borrow((PyObject *)q);
  quadexpr_flatten(q);
  size_t n = q->coeffs.size();
  qrow.assign(n, 0);
  qcol.assign(n, 0);
  qval.assign(n, 0.0);
  for (size_t i = 0; i < n; ++i) {
    // Indexed reads with the size checked each time: the position of a
    // handle of a foreign class may run Python code that changes the lists.
    if (i >= q->coeffs.size() || q->cont)
      raise(PyExc_RuntimeError, "expression changed size during iteration");
    Ref v1 = Ref::borrow(q->vars1[i]), v2 = Ref::borrow(q->vars2[i]);
    double c = q->coeffs[i];
    int p1 = model_var_position(mine, v1.get());
    int p2 = model_var_position(mine, v2.get());
    if (ordered && p1 > p2) std::swap(p1, p2);
    qrow[i] = p1;
    qcol[i] = p2;
    qval[i] = c;
  }
}

void quad_append_terms(PyObject *self, QuadExprObject *q, int qnz, const int *qrow, const int *qcol,
                       const double *qval) {
  for (int i = 0; i < qnz; ++i) {
    Ref v1 = Ref::borrow(registry_item(self, HandleKind::Var, qrow[i]));
    Ref v2 = Ref::borrow(registry_item(self, HandleKind::Var, qcol[i]));
    if (!std::isfinite(qval[i])) {
      // addTerms refuses such a coefficient with its own error.
      Ref c = Ref::check(PyFloat_FromDouble(qval[i]));
      Ref r = Ref::check(PyObject_CallMethod((PyObject *)q, "addTerms", "OOO", c.get(), v1.get(),
                                             v2.get()));
      continue;
    }
    quadexpr_append(q, qval[i], v1.get(), v2.get());
  }
}

}  // namespace rz
