// The model's objective (single, multiple and piecewise-linear), its
// parameters and its files: the members of Model that turn expressions into
// the library's index and coefficient arrays, read the objective back, act
// on the model's own environment, and read and write files through the
// library.
//
// Arrays handed to the library are std::vectors that live for one call, so
// every exit, a raised error included, releases them.
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "services/extern.h"
#include "expr/linexpr.h"
#include "expr/quadexpr.h"
#include "matrix/mlinexpr.h"
#include "model/model_impl.h"
#include "runtime/errors.h"
#include "runtime/capsules.h"
#include "runtime/module.h"
#include "runtime/np.h"
#include "runtime/pyutil.h"

namespace rz {
namespace {

// --- small helpers ---------------------------------------------------------------

// A count as a C int (a count beyond the 32-bit range is the host's
// OverflowError).
int count_to_int(Py_ssize_t n) {
  if (n > INT_MAX) raise(PyExc_OverflowError, "value too large to convert to int");
  return static_cast<int>(n);
}

[[noreturn]] void raise_var_not_in_model() { raise_not_in_model("Variable not in model"); }

// _owns(var): the variable's library handle is the model's own.
bool owns(PyObject *self, PyObject *var) {
  Ref theirs = Ref::check(PyObject_GetAttr(var, key_cmodel()));
  Ref mine = Ref::check(PyObject_GetAttr(self, key_cmodel()));
  return check(PyObject_RichCompareBool(theirs.get(), mine.get(), Py_EQ)) != 0;
}

// var.__cindex__() as a C int.
int position_of(PyObject *var) {
  Ref pos = handle_position(var);
  return to_c_int(pos.get());
}

// The position of a term's variable; refused unless the variable belongs to
// this model and has a position (a variable marked for removal keeps its
// position until the update and is accepted).
int checked_position(PyObject *self, PyObject *var) {
  int pos = position_of(var);
  if (!owns(self, var) || pos < 0) raise_var_not_in_model();
  return pos;
}

// The constant and terms of a linear expression, read in place for the
// native type (after folding its chain) and through its query methods
// otherwise.
class LinTerms {
 public:
  explicit LinTerms(PyObject *expr) : expr_(Ref::borrow(expr)) {
    native_ = is_linexpr(expr);
    if (native_) {
      LinExprObject *e = as_linexpr(expr);
      linexpr_flatten(e);
      constant_ = e->constant;
      size_ = static_cast<Py_ssize_t>(e->coeffs.size());
    } else {
      Ref c = call_method(expr, RZ_STR("getConstant"));
      constant_ = as_double(c.get());
      Ref n = call_method(expr, RZ_STR("size"));
      size_ = as_size(n.get());
    }
  }
  double constant() const { return constant_; }
  Py_ssize_t size() const { return size_; }

  // Term i: its variable (a new reference) and coefficient.
  Ref var(Py_ssize_t i, double *coeff) const {
    if (native_) {
      LinExprObject *e = as_linexpr(expr_.get());
      // Python code run between two terms (a handle's own __cindex__) could
      // have changed the expression.
      if (static_cast<size_t>(i) >= e->vars.size() || e->cont)
        raise(PyExc_RuntimeError, "expression changed size during iteration");
      *coeff = e->coeffs[static_cast<size_t>(i)];
      return Ref::borrow(e->vars[static_cast<size_t>(i)]);
    }
    Ref idx = Ref::check(PyLong_FromSsize_t(i));
    Ref v = call_attr(expr_.get(), "getVar", {idx.get()});
    Ref c = call_attr(expr_.get(), "getCoeff", {idx.get()});
    *coeff = as_double(c.get());
    return v;
  }

 private:
  Ref expr_;
  bool native_ = false;
  double constant_ = 0.0;
  Py_ssize_t size_ = 0;
};

// Fills lind/lval from the terms, refusing foreign and unplaced variables at
// the first such term.
void linear_arrays(PyObject *self, const LinTerms &lin, std::vector<int> &lind,
                   std::vector<double> &lval) {
  PyObject *mine = model_cmodel(self);
  Py_ssize_t n = lin.size();
  lind.assign(static_cast<size_t>(n), 0);
  lval.assign(static_cast<size_t>(n), 0.0);
  for (Py_ssize_t i = 0; i < n; ++i) {
    double c;
    Ref v = lin.var(i, &c);
    lind[static_cast<size_t>(i)] = model_var_position(mine, v.get());
    lval[static_cast<size_t>(i)] = c;
  }
}

// A call of `callable` with positional arguments and keyword arguments.
Ref call_kw(PyObject *callable, std::initializer_list<PyObject *> args,
            std::initializer_list<std::pair<const char *, PyObject *>> kwargs) {
  Ref tuple = Ref::check(PyTuple_New(static_cast<Py_ssize_t>(args.size())));
  Py_ssize_t i = 0;
  for (PyObject *o : args) PyTuple_SET_ITEM(tuple.get(), i++, Py_NewRef(o));
  Ref dict = Ref::check(PyDict_New());
  for (auto &kv : kwargs) check(PyDict_SetItemString(dict.get(), kv.first, kv.second));
  return Ref::check(PyObject_Call(callable, tuple.get(), dict.get()));
}

// Element i of a sequence (item access by position).
Ref item(PyObject *seq, Py_ssize_t i) {
  Ref idx = Ref::check(PyLong_FromSsize_t(i));
  return Ref::check(PyObject_GetItem(seq, idx.get()));
}

// The dense first row of a sparse matrix (A.toarray()[0]), or None.
Ref first_row(PyObject *A) {
  if (A == Py_None) return Ref::borrow(Py_None);
  // A plain CSR matrix's first row summed into a dense vector directly, as
  // toarray() sums repeated entries, without the host's conversion.
  if (is_plain_csr(A)) {
    Ref shape = getattr(A, RZ_STR("_shape"));
    npy_intp rows = PyLong_AsSsize_t(PyTuple_GET_ITEM(shape.get(), 0));
    npy_intp cols = PyLong_AsSsize_t(PyTuple_GET_ITEM(shape.get(), 1));
    if (PyErr_Occurred()) throw_pyerr();
    if (rows > 0 && cols >= 0) {
      Ref data = getattr(A, RZ_STR("data")), indices = getattr(A, RZ_STR("indices")),
          indptr = getattr(A, RZ_STR("indptr"));
      const double *val = static_cast<const double *>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(data.get())));
      const npy_int32 *ind =
          static_cast<const npy_int32 *>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(indices.get())));
      const npy_int32 *ptr =
          static_cast<const npy_int32 *>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(indptr.get())));
      Ref row = Ref::check(PyArray_ZEROS(1, &cols, NPY_DOUBLE, 0));
      double *out = static_cast<double *>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(row.get())));
      for (npy_int32 k = ptr[0]; k < ptr[1]; ++k) {
        if (ind[k] < 0 || ind[k] >= cols) raise(PyExc_ValueError, "column index exceeds matrix dimensions");
        out[ind[k]] += val[k];
      }
      return row;
    }
  }
  Ref dense = call_method(A, RZ_STR("toarray"));
  return item(dense.get(), 0);
}

// float() of a constant that may be a one-element NumPy array (taken by its
// item(), which gives the same number without NumPy's warning about
// converting arrays).
Ref float_constant(PyObject *b) {
  if (!PyFloat_Check(b) && !PyLong_Check(b) && PyObject_HasAttrString(b, "ndim")) {
    Ref ndim = getattr(b, "ndim");
    if (truthy(ndim.get())) {
      Ref v = call_method(b, RZ_STR("item"));
      return Ref::check(PyNumber_Float(v.get()));
    }
  }
  return Ref::check(PyNumber_Float(b));
}

// --- setObjective ------------------------------------------------------------------

// A compact matrix linear expression: handed to setMObjective whole.
Ref set_compact_linear(PyObject *self, PyObject *expr, PyObject *sense) {
  Ref axb = call_method(expr, RZ_STR("_extract_Axb"));
  Ref A = item(axb.get(), 0), x = item(axb.get(), 1), b = item(axb.get(), 2);
  Ref bitem = call_method(b.get(), RZ_STR("item"));
  Ref constant = Ref::check(PyNumber_Float(bitem.get()));
  Ref c = first_row(A.get());
  Ref fn = getattr(self, "setMObjective");
  return call_kw(fn.get(), {Py_None, c.get(), constant.get()}, {{"xc", x.get()}, {"sense", sense}});
}

// A compact matrix quadratic expression: its quadratic part, and the linear
// part of its _ndle, handed to setMObjective whole.
Ref set_compact_quadratic(PyObject *self, PyObject *expr, PyObject *sense) {
  Ref numpy = Ref::check(PyImport_ImportModule("numpy"));
  Ref xqy = call_method(expr, RZ_STR("_extract_xQy"));
  Ref xL = item(xqy.get(), 0), Q = item(xqy.get(), 1), xR = item(xqy.get(), 2);
  Ref ndle = getattr(expr, "_ndle");
  Ref c, x, constant;
  Ref compact = getattr(ndle.get(), RZ_STR("_is_compact"));
  if (truthy(compact.get())) {
    Ref axb = call_method(ndle.get(), RZ_STR("_extract_Axb"));
    c = first_row(item(axb.get(), 0).get());
    x = item(axb.get(), 1);
    constant = item(axb.get(), 2);
  } else {
    Ref le = call_method(ndle.get(), RZ_STR("item"));
    Ref r = call_method(le.get(), RZ_STR("_normalize"));
    if (!is_linexpr(le.get())) raise(PyExc_TypeError, "element is not a LinExpr");
    LinExprObject *e = as_linexpr(le.get());
    linexpr_flatten(e);
    Ref coeffs = Ref::check(PyList_New(static_cast<Py_ssize_t>(e->coeffs.size())));
    Ref vars = Ref::check(PyList_New(static_cast<Py_ssize_t>(e->vars.size())));
    for (size_t i = 0; i < e->coeffs.size(); ++i) {
      PyList_SET_ITEM(coeffs.get(), i, Ref::check(PyFloat_FromDouble(e->coeffs[i])).release());
      PyList_SET_ITEM(vars.get(), i, Py_NewRef(e->vars[i]));
    }
    Ref array = getattr(numpy.get(), "array");
    Ref f64 = getattr(numpy.get(), "float64");
    c = call_kw(array.get(), {coeffs.get()}, {{"dtype", f64.get()}});
    Ref mvar = global(RZ_STR("MVar"));
    x = call_attr(mvar.get(), "fromlist", {vars.get()});
    constant = Ref::check(PyFloat_FromDouble(e->constant));
  }
  Ref cf = float_constant(constant.get());
  return call_attr(self, "setMObjective",
               {Q.get(), c.get(), cf.get(), xL.get(), xR.get(), x.get(), sense});
}

}  // namespace

PyObject *Model_setObjective(PyObject *const *a) {
  PyObject *self = a[0], *expr = a[1], *sense = a[2];
  model_setup(self);

  // A one-element compact expression of the module's class (v @ x): its
  // row and constant straight to setMObjective, as set_compact_linear hands
  // them over.
  {
    Ref A, x, b;
    if (mle_plain_axb(expr, &A, &x, &b) && PyArray_SIZE(reinterpret_cast<PyArrayObject *>(b.get())) == 1 &&
        !model_replaces(self, RZ_STR("setMObjective"))) {
      Ref c = first_row(A.get());
      Ref constant = Ref::check(
          PyFloat_FromDouble(*static_cast<const double *>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(b.get())))));
      PyObject *args[] = {self, Py_None, c.get(), constant.get(), Py_None, Py_None, x.get(), sense};
      return Model_setMObjective(args);
    }
  }
  if (is_instance_of(expr, "MLinExpr")) {
    Ref compact = getattr(expr, RZ_STR("_is_compact"));
    if (truthy(compact.get())) return set_compact_linear(self, expr, sense).release();
  } else if (is_instance_of(expr, "MQuadExpr")) {
    Ref compact = getattr(expr, RZ_STR("_is_compact"));
    if (truthy(compact.get())) return set_compact_quadratic(self, expr, sense).release();
  }

  // The linear part, taken as it is (repeated variables and zero terms are
  // sent), and the expression that holds the quadratic terms, if any. A
  // full-form MLinExpr of one element held as term arrays (a sum of a
  // matrix expression, as a rule) is read from its arrays, without the
  // LinExpr of its element; only the module's own class, so that an
  // override of item() in a subclass is still met.
  std::vector<int> lind;
  std::vector<double> lval;
  double objcon = 0.0;
  Ref mle_class = global(RZ_STR("MLinExpr"));
  const bool from_arrays = reinterpret_cast<PyObject *>(Py_TYPE(expr)) == mle_class.get() &&
                           single_term_row(self, expr, lind, lval, objcon);
  Ref lin, quad;
  if (from_arrays) {
    // Read already.
  } else if (is_linexpr(expr)) {
    lin = Ref::borrow(expr);
  } else if (is_quadexpr(expr)) {
    // The expression's own linear part, its chain folded in place first.
    quad = Ref::borrow(expr);
    quadexpr_flatten(as_quadexpr(expr));
    lin = Ref::borrow(as_quadexpr(expr)->lin);
  } else if (is_instance_of(expr, "MQuadExpr")) {
    Ref ndle = getattr(expr, "_ndle");
    lin = call_method(ndle.get(), RZ_STR("item"));
    Ref qearr = getattr(expr, "_qearr");
    quad = call_method(qearr.get(), RZ_STR("item"));
  } else {
    lin = simple_expr(expr);
  }

  std::unique_ptr<LinTerms> terms;
  if (lin) {
    terms = std::make_unique<LinTerms>(lin.get());
    objcon = terms->constant();
  }
  Ref sense_int;
  if (sense != Py_None) sense_int = Ref::check(PyNumber_Long(sense));
  if (terms) linear_arrays(self, *terms, lind, lval);

  // The quadratic terms: every variable is checked to be this model's own,
  // with a position, before any pair is merged (by position alone a
  // variable of another model would pass for one of this). Each pair goes
  // smaller position first; QLXsetobjective then brings the terms into
  // their normal form as it stores them (repeated pairs summed into the
  // first in order, zero terms dropped), the same as a normalised copy
  // would, without a second merge here.
  std::vector<int> qrow, qcol;
  std::vector<double> qval;
  if (quad && is_quadexpr(quad.get()))
    quad_term_arrays(model_cmodel(self), as_quadexpr(quad.get()), true, qrow, qcol, qval);

  const int objsense = sense_int ? int_to_c_int(sense_int.get()) : 0;
  const int lnz = count_to_int(static_cast<Py_ssize_t>(lind.size()));
  const int qnz = count_to_int(static_cast<Py_ssize_t>(qrow.size()));
  int rc = QLXsetobjective(model_ptr(self), objsense, objcon, lnz, lind.data(), lval.data(), qnz,
                           qrow.data(), qcol.data(), qval.data());
  check_library(rc, self);
  return none();
}

// --- multiple objectives -----------------------------------------------------------

namespace {

// What setObjectiveN and _setMObjectiveN share once they have the terms: the
// arguments index, priority, weight, abstol, reltol and name (a[2] to a[7]),
// then the library call with the objective's constant and its n terms.
PyObject *set_objective_n(PyObject *const *a, double constant, const int *lind,
                          const double *lval, Py_ssize_t n) {
  PyObject *self = a[0];
  const int index = to_c_int(a[2]);
  const int priority = to_c_int(a[3]);
  const double weight = as_double(a[4]);
  const double abstol = as_double(a[5]);
  const double reltol = as_double(a[6]);
  Ref holder;
  const char *name = c_text_of(a[7], holder);
  const int lnz = count_to_int(n);
  int rc = QLXsetobjectiven(model_ptr(self), index, priority, weight, abstol, reltol, name,
                            constant, lnz, lind, lval);
  check_library(rc, self);
  return none();
}

}  // namespace

PyObject *Model_setObjectiveN(PyObject *const *a) {
  PyObject *self = a[0], *expr = a[1];
  model_setup(self);
  if (is_quadexpr(expr) || is_instance_of(expr, "MQuadExpr"))
    raise_quelix(-1, "Objective must be linear for multi-objective model");
  Ref lin = is_linexpr(expr) ? Ref::borrow(expr) : simple_expr(expr);
  LinTerms terms(lin.get());
  std::vector<int> lind;
  std::vector<double> lval;
  linear_arrays(self, terms, lind, lval);
  return set_objective_n(a, terms.constant(), lind.data(), lval.data(),
                         static_cast<Py_ssize_t>(lind.size()));
}

// A one-row matrix expression: the module's own MVar and MLinExpr of one
// element (their variables checked to be this model's own), or any object
// that offers the sparse form A x + b as the fields _A, _x and _b, whose
// positions go to the library as they are.
PyObject *Model__setMObjectiveN(PyObject *const *a) {
  Ref mexpr = Ref::borrow(a[1]);
  Ref one = Ref::check(PyLong_FromLong(1));
  if (is_instance_of(mexpr.get(), "MVar")) {
    bool own = PyObject_HasAttrString(mexpr.get(), "_tomlinexpr");
    mexpr = call_method(mexpr.get(), own ? RZ_STR("_tomlinexpr") : RZ_STR("_toexpr"));
  }
  Ref shape = getattr(mexpr.get(), "shape");
  Ref rows = item(shape.get(), 0);
  if (!check(PyObject_RichCompareBool(rows.get(), one.get(), Py_EQ)))
    raise_quelix(-1, "Linear objective must reduce to a scalar");
  if (is_instance_of(mexpr.get(), "MLinExpr")) {
    Ref size = getattr(mexpr.get(), "size");
    if (!check(PyObject_RichCompareBool(size.get(), one.get(), Py_EQ)))
      raise_quelix(-1, "Linear objective must reduce to a scalar");
    model_setup(a[0]);
    MatrixRows terms = objective_rows(a[0], mexpr.get());
    int lnz = count_to_int(static_cast<Py_ssize_t>(terms.ind.size()));
    QLXclean2(&lnz, terms.ind.data(), terms.val.data());
    return set_objective_n(a, -terms.rhs[0], terms.ind.data(), terms.val.data(), lnz);
  }
  call_method(mexpr.get(), RZ_STR("_flatten"));
  Ref b = getattr(mexpr.get(), "_b");
  const double objcon = as_double(float_constant(b.get()).get());
  Ref x = getattr(mexpr.get(), "_x");
  Ref x_idx = call_method(x.get(), RZ_STR("_idxarr"));
  Ref A = getattr(mexpr.get(), "_A");
  Ref c_val = getattr(A.get(), "data");
  Ref c_ind = getattr(A.get(), "indices");
  Ref nnz = getattr(A.get(), "nnz");
  int lnz = to_c_int(nnz.get());
  if (lnz < 0) lnz = 0;
  std::vector<int> lind(static_cast<size_t>(lnz));
  std::vector<double> lval(static_cast<size_t>(lnz));
  for (int i = 0; i < lnz; ++i) {
    Ref col = item(c_ind.get(), i);
    Ref var = Ref::check(PyObject_GetItem(x_idx.get(), col.get()));
    lind[static_cast<size_t>(i)] = to_c_int(var.get());
    Ref v = item(c_val.get(), i);
    lval[static_cast<size_t>(i)] = as_double(v.get());
  }
  QLXclean2(&lnz, lind.data(), lval.data());
  return set_objective_n(a, objcon, lind.data(), lval.data(), lnz);
}

// --- reading the objective ---------------------------------------------------------

namespace {

// A new LinExpr with the constant `con` and one term per nonzero entry of
// `coeffs` over `vars`, in order.
Ref linear_objective(PyObject *con, PyObject *coeffs, PyObject *vars) {
  Ref e = linexpr_new();
  LinExprObject *le = as_linexpr(e.get());
  le->constant = as_double(con);
  Ref list = Ref::check(PySequence_List(coeffs));
  Ref varlist = Ref::check(PySequence_List(vars));
  Py_ssize_t n = PyList_GET_SIZE(list.get());
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *c = PyList_GET_ITEM(list.get(), i);
    double v = as_double(c);
    if (v == 0.0) continue;
    if (i >= PyList_GET_SIZE(varlist.get())) raise(PyExc_IndexError, "list index out of range");
    PyObject *var = PyList_GET_ITEM(varlist.get(), i);
    if (!std::isfinite(v)) {
      // addTerms refuses the coefficient with its own error.
      call_attr(e.get(), "addTerms", {c, var});
      continue;
    }
    linexpr_append(le, v, var);
  }
  return e;
}

// Puts the parameter ObjNumber back to its earlier value when reading an
// objective by number fails; on the normal path the caller restores it
// itself, so that a failure of that step is seen.
class ObjNumberGuard {
 public:
  ObjNumberGuard(PyObject *self, Ref old) : self_(self), old_(std::move(old)) {}
  ~ObjNumberGuard() {
    if (!armed_ || !may_touch_python()) return;
    PendingErrorKept kept;  // a failure to restore is dropped with it
    try {
      restore();
    } catch (...) {
    }
  }
  void restore() {
    armed_ = false;
    Ref name = text("objNumber");
    call_attr(self_, "setParam", {name.get(), old_.get()});
  }
  ObjNumberGuard(const ObjNumberGuard &) = delete;
  ObjNumberGuard &operator=(const ObjNumberGuard &) = delete;

 private:
  PyObject *self_;
  Ref old_;
  bool armed_ = true;
};

}  // namespace

PyObject *Model_getObjective(PyObject *const *a) {
  PyObject *self = a[0], *index = a[1];
  Ref allvars = call_method(self, RZ_STR("getVars"));
  Ref linobj;
  if (index == Py_None) {
    Ref con = getattr(self, "ObjCon");
    Ref name = text("Obj");
    Ref obj = call_attr(self, "getAttr", {name.get(), allvars.get()});
    linobj = linear_objective(con.get(), obj.get(), allvars.get());
  } else {
    Ref params = getattr(self, "params");
    Ref old = getattr(params.get(), "objNumber");
    Ref pname = text("objNumber");
    call_attr(self, "setParam", {pname.get(), index});
    ObjNumberGuard guard(self, old);
    Ref con = getattr(self, "ObjNCon");
    Ref name = text("ObjN");
    Ref objn = call_attr(self, "getAttr", {name.get(), allvars.get()});
    linobj = linear_objective(con.get(), objn.get(), allvars.get());
    guard.restore();
    Ref zero = Ref::check(PyLong_FromLong(0));
    if (check(PyObject_RichCompareBool(index, zero.get(), Py_GT))) return linobj.release();
  }

  Ref numquad_obj = getattr(self, "NumQNZs");
  Py_ssize_t numquad = as_size(numquad_obj.get());
  if (numquad <= 0) return linobj.release();

  Ref quadobj = quadexpr_new();
  QuadExprObject *q = as_quadexpr(quadobj.get());
  linexpr_add_expr(as_linexpr(q->lin), as_linexpr(linobj.get()), 1.0);

  std::vector<int> qrow(static_cast<size_t>(numquad)), qcol(static_cast<size_t>(numquad));
  std::vector<double> qval(static_cast<size_t>(numquad));
  int qnz = 0;
  int rc = QLXgetq(model_ptr(self), &qnz, qrow.data(), qcol.data(), qval.data());
  check_library(rc, self);
  // The arrays hold numquad entries: never read beyond them.
  if (qnz > numquad) qnz = static_cast<int>(numquad);
  model_setup(self);
  quad_append_terms(self, q, qnz, qrow.data(), qcol.data(), qval.data());
  return quadobj.release();
}

// --- piecewise-linear objectives ---------------------------------------------------

PyObject *Model_setPWLObj(PyObject *const *a) {
  PyObject *self = a[0], *var = a[1], *x = a[2], *y = a[3];
  model_check_live(self);
  if (!is_var(var)) raise_quelix(-1, "First argument must be a Var");
  Py_ssize_t nx = PyObject_Length(x);
  if (nx < 0) throw_pyerr();
  Py_ssize_t ny = PyObject_Length(y);
  if (ny < 0) throw_pyerr();
  if (nx != ny) raise_quelix(-1, "Arguments x and y must have the same length");
  const int count = count_to_int(nx);
  std::vector<double> cx(static_cast<size_t>(count)), cy(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Ref xi = item(x, i);
    cx[static_cast<size_t>(i)] = as_double(Ref::check(PyNumber_Float(xi.get())).get());
    Ref yi = item(y, i);
    cy[static_cast<size_t>(i)] = as_double(Ref::check(PyNumber_Float(yi.get())).get());
  }
  // A variable of another model, or one without a position, would name
  // some other variable of this model by its position.
  const int pos = checked_position(self, var);
  int rc = QLXsetpwlobj(model_ptr(self), pos, count, cx.data(), cy.data());
  check_library(rc, self);
  return none();
}

PyObject *Model_getPWLObj(PyObject *const *a) {
  PyObject *self = a[0], *var = a[1];
  model_check_live(self);
  if (!is_var(var)) raise_quelix(-1, "First argument must be a Var");
  if (!owns(self, var)) raise_var_not_in_model();
  const int col = position_of(var);
  Ref live = Ref::check(PyObject_GetAttrString(self, "_Model__livevars"));
  if (col < 0 || col >= as_size(live.get())) raise_var_not_in_model();
  QLXmodel *m = model_ptr(self);
  int npoints = 0;
  int rc = QLXgetpwlobj(m, col, &npoints, nullptr, nullptr);
  check_library(rc, self);
  if (npoints < 0) npoints = 0;
  std::vector<double> cx(static_cast<size_t>(npoints)), cy(static_cast<size_t>(npoints));
  const int capacity = npoints;
  rc = QLXgetpwlobj(m, col, &npoints, cx.data(), cy.data());
  check_library(rc, self);
  if (npoints > capacity) npoints = capacity;
  if (npoints < 0) npoints = 0;
  Ref result = Ref::check(PyList_New(0));
  for (int i = 0; i < npoints; ++i) {
    Ref pair = Ref::check(Py_BuildValue("(dd)", cx[static_cast<size_t>(i)], cy[static_cast<size_t>(i)]));
    check(PyList_Append(result.get(), pair.get()));
  }
  return result.release();
}

// --- model parameters --------------------------------------------------------------
//
// The parameters of a model are those of its own library environment, which
// `_env` wraps; a disposed model's `_env` has no handle any more, and its
// methods refuse with "Invalid Environment".

PyObject *Model_setParam(PyObject *const *a) {
  Ref env = getattr(a[0], "_env");
  call_attr(env.get(), "setParam", {a[1], a[2]});
  return none();
}

PyObject *Model_fixTuneParam(PyObject *const *a) {
  Ref env = getattr(a[0], "_env");
  call_attr(env.get(), "fixTuneParam", {a[1]});
  return none();
}

PyObject *Model_resetParams(PyObject *const *a) {
  PyObject *self = a[0];
  Ref env = getattr(self, "_env");
  call_method(env.get(), RZ_STR("resetParams"));
  // In the interactive shell a model of the default environment keeps
  // writing its log file after a reset.
  Ref quelix = global(RZ_STR("quelix"));
  Ref interactive = getattr(quelix.get(), "_quelix__interactive");
  if (truthy(interactive.get())) {
    Ref fn = getattr(quelix.get(), "_getdefaultenv");
    Ref dflt = call_kw(fn.get(), {}, {{"create", Py_False}});
    Ref uenv = getattr(self, "_uenv");
    if (uenv.get() == dflt.get()) {
      Ref name = text("LogFile"), value = text("quelix.log");
      call_attr(env.get(), "setParam", {name.get(), value.get()});
    }
  }
  return none();
}

PyObject *Model_getParamInfo(PyObject *const *a) {
  PyObject *self = a[0], *paramname = a[1];
  model_check_live(self);
  Ref env = getattr(self, "_env");
  Ref names = call_attr(env.get(), "_paramlist", {paramname});
  Py_ssize_t n = PyObject_Length(names.get());
  if (n < 0) throw_pyerr();
  if (n > 1) {
    Ref listed = Ref::check(PyObject_Str(names.get()));
    Ref head = text("Matching parameters:");
    Ref line = Ref::check(PyNumber_Add(head.get(), listed.get()));
    call_attr(self, "_splitlongmessage", {line.get()});
    return none();
  }
  if (n == 0) {
    Ref head = text("No parameters matching '");
    Ref line = Ref::check(PyNumber_Add(head.get(), paramname));
    Ref tail = text("' found");
    line = Ref::check(PyNumber_Add(line.get(), tail.get()));
    call_attr(self, "message", {line.get()});
    return none();
  }
  Ref first = item(names.get(), 0);
  Ref info = call_attr(env.get(), "_getParamInfo", {first.get()});
  Ref six = Ref::check(PySlice_New(nullptr, Ref::check(PyLong_FromLong(6)).get(), nullptr));
  return PyObject_GetItem(info.get(), six.get());
}

// --- model files ---------------------------------------------------------------------

namespace {

// The markers of the input files that a read reports, in the order tested.
struct Marker {
  const char *marker;
  const char *line;
};
constexpr Marker kMarkers[] = {
    {".mst", "Read MIP start from file "},
    {".prm", "Read parameters from file "},
    {".ord", "Read branching order from file "},
    {".bas", "Read basis from file "},
};

bool has_wildcard(PyObject *filename) {
  for (const char *w : {"*", "?"}) {
    Ref ch = text(w);
    Ref pos = call_attr(filename, "find", {ch.get()});
    long p = PyLong_AsLong(pos.get());
    if (p == -1 && PyErr_Occurred()) throw_pyerr();
    if (p != -1) return true;
  }
  return false;
}

}  // namespace

PyObject *Model_write(PyObject *const *a) {
  PyObject *self = a[0];
  Ref holder;
  const char *name = c_text_of(a[1], holder);
  // Elements added or removed since the last update belong in a model or
  // attribute file.
  if (QLXismodelfile(name) != 0 || QLXisattrfile(name) != 0) call_method(self, RZ_STR("update"));
  int rc = QLXwrite(model_ptr(self), name);
  check_library(rc, self);
  return none();
}

PyObject *Model_read(PyObject *const *a) {
  PyObject *self = a[0];
  Ref filename = Ref::borrow(a[1]);
  if (has_wildcard(filename.get())) {
    Ref glob = global(RZ_STR("glob"));
    Ref matches = call_attr(glob.get(), "glob", {filename.get()});
    Py_ssize_t n = PyObject_Length(matches.get());
    if (n < 0) throw_pyerr();
    if (n == 0) {
      // Reported in the log, not raised: nothing was read.
      Ref head = text("No file matching '");
      Ref line = Ref::check(PyNumber_Add(head.get(), filename.get()));
      Ref tail = text("' found");
      line = Ref::check(PyNumber_Add(line.get(), tail.get()));
      call_attr(self, "message", {line.get()});
      return none();
    }
    filename = item(matches.get(), 0);
  }
  Ref holder;
  const char *name = c_text_of(filename.get(), holder);
  int rc = QLXread(model_ptr(self), name);
  // The library refuses a model file with a text that names its own C
  // function; a script reads model files into a new model with the module's
  // read(). Every other failure passes the library's text through.
  if (rc == QLX_ERROR_INVALID_ARGUMENT && QLXismodelfile(name) == 1)
    raise_quelix(rc, "Model files are read with razidezu.read, which returns a new model");
  check_library(rc, self);
  for (const Marker &m : kMarkers) {
    Ref marker = text(m.marker);
    if (check(PySequence_Contains(filename.get(), marker.get()))) {
      Ref head = text(m.line);
      Ref line = Ref::check(PyNumber_Add(head.get(), filename.get()));
      call_attr(self, "message", {line.get()});
      break;
    }
  }
  return none();
}

}  // namespace rz
