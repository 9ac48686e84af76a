// SOS and general constraints: the adders (addSOS, addGenConstr<Kind>) and
// the readers (getSOS, getGenConstr<Kind>).
//
// Kinds that share a signature share one adder and one reader, templates
// over the library function of the kind; the members named in the class
// table are one-line instances of them.
//
// An adder converts its arguments in signature order (variables to their
// positions, numbers to doubles, variable lists to one index array), makes
// exactly one library call and appends a new handle with index -1 to the
// registry of its family only when the library has accepted the constraint.
// A reader refuses a handle that is not of its family or not of this model,
// and one without a position, before any library call; arrays are read in
// two calls (the count, then the data), and the variables come back as the
// model's own handles.
#include <cmath>
#include <vector>

#include "divozovuz100.h"
#include "expr/linexpr.h"
#include "model/model_impl.h"
#include "services/extern.h"
#include "runtime/errors.h"
#include "runtime/module.h"
#include "runtime/pyutil.h"

namespace rz {
namespace {

constexpr const char *kBadVars = "Invalid data in vars array";

// --- arguments ----------------------------------------------------------------------

// isinstance(obj, <module global `name`>), the class looked up when called.
bool isinst(PyObject *obj, PyObject *name) {
  Ref cls = global(name);
  if ((PyObject *)Py_TYPE(obj) == cls.get()) return true;
  return check(PyObject_IsInstance(obj, cls.get())) != 0;
}

bool is_exact_var(PyObject *o) {
  HandleKind kind;
  return exact_handle(o, &kind) && kind == HandleKind::Var;
}

// The column index of a single-variable argument: a Var of this model with
// a position, or a one-element MVar standing for one (_extract_varlike_cindex).
int var_arg(PyObject *self, PyObject *v) {
  if (is_exact_var(v)) return model_var_position(model_cmodel(self), v);
  PyObject *args[2] = {v, self};
  Ref index = Ref::check(util__extract_varlike_cindex(args));
  return int_to_c_int(index.get());
}

bool is_var_like(PyObject *item) {
  return is_exact_var(item) || is_var(item) || isinst(item, RZ_STR("MVar"));
}

// How number items of a variable list are treated: refused, or folded into
// the constant of a Max (the larger kept) or a Min (the smaller kept).
enum class Fold { None, Max, Min };

// The variable-list conversion: a tupledict stands for its values; the list
// is iterated once and gives one index per variable. An iteration that
// yields more items than the list's length is refused, so the array never
// grows beyond what was sized for it.
void var_list(PyObject *self, PyObject *vars_in, std::vector<int> &out, Fold fold = Fold::None,
              double *constant = nullptr) {
  Ref vars = Ref::borrow(vars_in);
  if (isinst(vars.get(), RZ_STR("tupledict"))) vars = call_method(vars.get(), RZ_STR("values"));
  Py_ssize_t n = PyObject_Length(vars.get());
  if (n < 0) throw_pyerr();
  out.clear();
  out.reserve(static_cast<size_t>(n));
  Ref it = Ref::check(PyObject_GetIter(vars.get()));
  Py_ssize_t seen = 0;
  for (;;) {
    Ref item(PyIter_Next(it.get()));
    if (!item) break;
    if (++seen > n) raise_invalid_argument(kBadVars);
    if (is_var_like(item.get())) {
      out.push_back(var_arg(self, item.get()));
      continue;
    }
    double v;
    if (fold != Fold::None && to_scalar(item.get(), &v)) {
      // A NaN never replaces the constant: both comparisons are false.
      if (fold == Fold::Max ? v > *constant : v < *constant) *constant = v;
      continue;
    }
    raise_invalid_argument(kBadVars);
  }
  if (PyErr_Occurred()) throw_pyerr();
}

// A name or options text: None is the empty text; anything else goes
// through __stringtobytes. The library sees the text up to its first NUL.
const char *text_arg(PyObject *o, Ref &holder) {
  if (o == Py_None) return "";
  holder = string_to_bytes(o);
  if (!PyBytes_Check(holder.get()))
    raisef(PyExc_TypeError, "encode() should return bytes, not %.100s", Py_TYPE(holder.get())->tp_name);
  return PyBytes_AS_STRING(holder.get());
}

// Item i of a sequence of numbers, as a C double (a text is refused).
double number_at(PyObject *seq, Py_ssize_t i) {
  Ref item;
  if ((PyList_CheckExact(seq) && i < PyList_GET_SIZE(seq)) ||
      (PyTuple_CheckExact(seq) && i < PyTuple_GET_SIZE(seq)))
    item = Ref::borrow(PySequence_Fast_ITEMS(seq)[i]);
  else
    item = Ref::check(PySequence_GetItem(seq, i));
  return as_double(item.get());
}

Py_ssize_t length_of(PyObject *o) {
  Py_ssize_t n = PyObject_Length(o);
  if (n < 0) throw_pyerr();
  return n;
}

Ref as_float(double v) { return Ref::check(PyFloat_FromDouble(v)); }

int count_of(Py_ssize_t n) {
  if (n > INT32_MAX) raise(PyExc_OverflowError, "too many entries for the library");
  return static_cast<int>(n);
}

// The end of every adder: a refused constraint raises with the library's
// text; an accepted one gets its handle, appended to its family's registry.
PyObject *finish(PyObject *self, int rc, HandleKind kind) {
  check_library(rc, self);
  Ref h = new_handle(kind, model_cmodel(self), -1);
  PyObject *reg = model_registry(self, kind);
  if (!PyList_Check(reg)) raise_model_freed();
  check(PyList_Append(reg, h.get()));
  return h.release();
}

// --- adders --------------------------------------------------------------------------

using AddMaxMin = int (*)(QLXmodel *, const char *, int, int, const int *, double);
using AddAndOr = int (*)(QLXmodel *, const char *, int, int, const int *);
using AddFunc = int (*)(QLXmodel *, const char *, int, int, const char *);
using AddFuncA = int (*)(QLXmodel *, const char *, int, int, double, const char *);

// (self, resvar, vars, constant=None, name='')
template <AddMaxMin F, bool IsMax>
PyObject *add_maxmin(PyObject *const *a) {
  PyObject *self = a[0], *resvar = a[1], *vars = a[2], *constant = a[3], *name = a[4];
  model_setup(self);
  int res = var_arg(self, resvar);
  double c;
  if (constant == Py_None) {
    Ref inf = qlx_const(RZ_STR("INFINITY"));
    c = IsMax ? -as_double(inf.get()) : as_double(inf.get());
  } else {
    c = as_double(constant);
  }
  std::vector<int> ind;
  var_list(self, vars, ind, IsMax ? Fold::Max : Fold::Min, &c);
  Ref holder;
  const char *nm = text_arg(name, holder);
  int rc = F(model_ptr(self), nm, res, count_of(ind.size()), ind.data(), c);
  return finish(self, rc, HandleKind::GenConstr);
}

// (self, resvar, vars, name='')
template <AddAndOr F>
PyObject *add_andor(PyObject *const *a) {
  PyObject *self = a[0], *resvar = a[1], *vars = a[2], *name = a[3];
  model_setup(self);
  int res = var_arg(self, resvar);
  std::vector<int> ind;
  var_list(self, vars, ind);
  Ref holder;
  const char *nm = text_arg(name, holder);
  int rc = F(model_ptr(self), nm, res, count_of(ind.size()), ind.data());
  return finish(self, rc, HandleKind::GenConstr);
}

// (self, xvar, yvar, name='', options='')
template <AddFunc F>
PyObject *add_func(PyObject *const *a) {
  PyObject *self = a[0], *xvar = a[1], *yvar = a[2], *name = a[3], *options = a[4];
  model_setup(self);
  int x = var_arg(self, xvar);
  int y = var_arg(self, yvar);
  Ref nh, oh;
  const char *nm = text_arg(name, nh);
  const char *opts = text_arg(options, oh);
  return finish(self, F(model_ptr(self), nm, x, y, opts), HandleKind::GenConstr);
}

// (self, xvar, yvar, a, name='', options='')
template <AddFuncA F>
PyObject *add_func_a(PyObject *const *a) {
  PyObject *self = a[0], *xvar = a[1], *yvar = a[2], *param = a[3], *name = a[4], *options = a[5];
  model_setup(self);
  int x = var_arg(self, xvar);
  int y = var_arg(self, yvar);
  double value = as_double(param);
  Ref nh, oh;
  const char *nm = text_arg(name, nh);
  const char *opts = text_arg(options, oh);
  return finish(self, F(model_ptr(self), nm, x, y, value, opts), HandleKind::GenConstr);
}

// The left side of an indicator, made into a private LinExpr with its chain
// folded: the terms stand on the left, the constant goes to the right.
struct IndicatorRow {
  Ref expr;   // a LinExpr owned by this call
  Ref sense;  // the sense object as given
  Ref rhs;    // the right-hand side, a host number
};

Ref private_linexpr(PyObject *value) {
  Ref e = linexpr_from(value);
  linexpr_flatten(as_linexpr(e.get()));
  return e;
}

IndicatorRow indicator_row(PyObject *lhs, PyObject *sense, PyObject *rhs) {
  static const char *kLhs = "Invalid lhs argument for general constraint of indicator type";
  IndicatorRow row;
  // The usual left sides, an exact LinExpr or Var, have no float conversion
  // and are no matrix forms: their tests are known without asking.
  bool plain = Py_TYPE(lhs) == (PyTypeObject *)LinExprType || is_exact_var(lhs);
  double scalar;
  bool is_scalar = !plain && to_scalar(lhs, &scalar);
  bool is_mvar = !plain && isinst(lhs, RZ_STR("MVar"));
  bool is_mlin = !plain && !is_mvar && isinst(lhs, RZ_STR("MLinExpr"));
  if (plain || is_scalar || is_mvar || is_mlin || is_var(lhs) || is_linexpr(lhs)) {
    Ref side = Ref::borrow(lhs);
    if (is_mvar || is_mlin) side = call_method(lhs, RZ_STR("item"));
    row.expr = private_linexpr(side.get());
    Ref c = as_float(as_linexpr(row.expr.get())->constant);
    row.rhs = Ref::check(PyNumber_Subtract(rhs, c.get()));
    Ref le = qlx_const(RZ_STR("LESS_EQUAL")), eq = qlx_const(RZ_STR("EQUAL")),
        ge = qlx_const(RZ_STR("GREATER_EQUAL"));
    if (!equals(sense, le.get()) && !equals(sense, eq.get()) && !equals(sense, ge.get()))
      raise_invalid_argument("Invalid sense argument for general constraint of indicator type");
    double d;
    if (!to_scalar(row.rhs.get(), &d))
      raise_invalid_argument("Invalid rhs argument for general constraint of indicator type");
    row.sense = Ref::borrow(sense);
    return row;
  }
  if (!isinst(lhs, RZ_STR("TempConstr"))) raise_invalid_argument(kLhs);
  Ref L = getattr(lhs, RZ_STR("_lhs")), R = getattr(lhs, RZ_STR("_rhs"));
  Ref diff = Ref::check(PyNumber_Subtract(L.get(), R.get()));
  if (isinst(diff.get(), RZ_STR("MLinExpr"))) {
    Ref single = call_method(diff.get(), RZ_STR("item"));
    if (!is_linexpr(single.get()))
      raisef(PyExc_TypeError, "%.200s is not a linear expression", Py_TYPE(single.get())->tp_name);
    linexpr_flatten(as_linexpr(single.get()));
    row.expr = single;
  } else {
    row.expr = private_linexpr(diff.get());
  }
  if (sense != Py_None)
    raise_invalid_argument("Additional sense argument provided for general constraint of indicator type");
  if (rhs != Py_None)
    raise_invalid_argument("Additional rhs argument provided for general constraint of indicator type");
  row.sense = getattr(lhs, RZ_STR("_sense"));
  row.rhs = as_float(-as_linexpr(row.expr.get())->constant);
  return row;
}

// --- readers -------------------------------------------------------------------------

// The position of a handle given to a reader of `kind`: one of the model's
// own handles of that family with a position. A disposed model holds no
// element, so it refuses every handle as not in the model (its own handles
// have lost their positions).
int reader_position(PyObject *self, PyObject *h, HandleKind kind) {
  bool sos = kind == HandleKind::SOS;
  const char *not_mine = sos ? "SOS not in model" : "general constraint not in model";
  if (model_cmodel(self) == Py_None) raise_not_in_model(not_mine);
  model_setup(self);  // a model read from a file gets its registries here
  HandleKind hk;
  bool exact = exact_handle(h, &hk);
  if (exact ? hk != kind : !isinst(h, sos ? RZ_STR("SOS") : RZ_STR("GenConstr")))
    raise_not_in_model(not_mine);
  Ref theirs = handle_cmodel(h);
  PyObject *mine = model_cmodel(self);
  if (theirs.get() != mine && !equals(theirs.get(), mine)) raise_not_in_model(not_mine);
  Ref pos = handle_position(h);
  Ref zero = integer(0);
  if (compare(pos.get(), zero.get(), Py_LT))
    raise_not_in_model(not_mine);
  return int_to_c_int(pos.get());
}

Ref var_at(PyObject *self, int j) { return Ref::borrow(registry_item(self, HandleKind::Var, j)); }

Ref var_list_of(PyObject *self, const std::vector<int> &ind, int n) {
  Ref list = Ref::check(PyList_New(n));
  for (int i = 0; i < n; ++i) PyList_SET_ITEM(list.get(), i, var_at(self, ind[i]).release());
  return list;
}

Ref float_list_of(const std::vector<double> &val, int n) {
  Ref list = Ref::check(PyList_New(n));
  for (int i = 0; i < n; ++i) PyList_SET_ITEM(list.get(), i, as_float(val[i]).release());
  return list;
}

// Arrays sized for a count the library reported (never empty, so that the
// second call always gets real buffers).
template <class T>
std::vector<T> sized(int n) {
  return std::vector<T>(static_cast<size_t>(n > 0 ? n : 0) + 1);
}

// A new tuple of the items, which it takes over once it exists.
PyObject *tuple_of(std::initializer_list<Ref *> items) {
  Ref t = Ref::check(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
  Py_ssize_t i = 0;
  for (Ref *o : items) PyTuple_SET_ITEM(t.get(), i++, o->release());
  return t.release();
}

using GetMaxMin = int (*)(QLXmodel *, int, int *, int *, int *, double *);
using GetAndOr = int (*)(QLXmodel *, int, int *, int *, int *);
using GetFunc = int (*)(QLXmodel *, int, int *, int *);
using GetFuncA = int (*)(QLXmodel *, int, int *, int *, double *);

// Max, Min and Norm: (resVar, [Var], number); the norm's number at or beyond
// QLX.INFINITY becomes the host's infinity.
template <GetMaxMin F, bool IsNorm>
PyObject *get_list_number(PyObject *const *a) {
  PyObject *self = a[0];
  int i = reader_position(self, a[1], HandleKind::GenConstr);
  int res = 0, n = 0;
  double c = 0.0;
  check_library(F(model_ptr(self), i, &res, &n, nullptr, &c), self);
  auto ind = sized<int>(n);
  check_library(F(model_ptr(self), i, nullptr, nullptr, ind.data(), nullptr), self);
  Ref vars = var_list_of(self, ind, n);
  if (IsNorm) {
    Ref inf = qlx_const(RZ_STR("INFINITY"));
    if (c >= as_double(inf.get())) c = HUGE_VAL;
  }
  Ref r = var_at(self, res);
  Ref cf = as_float(c);
  return tuple_of({&r, &vars, &cf});
}

template <GetAndOr F>
PyObject *get_andor(PyObject *const *a) {
  PyObject *self = a[0];
  int i = reader_position(self, a[1], HandleKind::GenConstr);
  int res = 0, n = 0;
  check_library(F(model_ptr(self), i, &res, &n, nullptr), self);
  auto ind = sized<int>(n);
  check_library(F(model_ptr(self), i, nullptr, nullptr, ind.data()), self);
  Ref vars = var_list_of(self, ind, n);
  Ref r = var_at(self, res);
  return tuple_of({&r, &vars});
}

// Abs and the function kinds without a parameter: two variables.
template <GetFunc F>
PyObject *get_pair(PyObject *const *a) {
  PyObject *self = a[0];
  int i = reader_position(self, a[1], HandleKind::GenConstr);
  int first = 0, second = 0;
  check_library(F(model_ptr(self), i, &first, &second), self);
  Ref v1 = var_at(self, first);
  Ref v2 = var_at(self, second);
  return tuple_of({&v1, &v2});
}

template <GetFuncA F>
PyObject *get_func_a(PyObject *const *a) {
  PyObject *self = a[0];
  int i = reader_position(self, a[1], HandleKind::GenConstr);
  int x = 0, y = 0;
  double value = 0.0;
  check_library(F(model_ptr(self), i, &x, &y, &value), self);
  Ref vx = var_at(self, x);
  Ref vy = var_at(self, y);
  Ref af = as_float(value);
  return tuple_of({&vx, &vy, &af});
}

}  // namespace

// --- the members ---------------------------------------------------------------------

PyObject *Model_addSOS(PyObject *const *a) {
  PyObject *self = a[0], *type = a[1], *vars = a[2], *wts = a[3];
  model_setup(self);
  Py_ssize_t nz = length_of(vars);
  if (wts != Py_None && length_of(wts) != nz)
    raise_quelix(0, "Length of weight list differs from length of variable list");
  std::vector<int> ind(static_cast<size_t>(nz) + 1);
  std::vector<double> wt(static_cast<size_t>(nz) + 1);
  int sostype = to_c_int(type);
  for (Py_ssize_t i = 0; i < nz; ++i) {
    Ref key = integer(i);
    Ref member = Ref::check(PyObject_GetItem(vars, key.get()));
    // Only variables are members: the position of any other element would
    // silently name an unrelated column.
    if (!is_var_like(member.get())) raise_invalid_argument(kBadVars);
    ind[i] = var_arg(self, member.get());
    if (wts == Py_None) {
      wt[i] = static_cast<double>(i + 1);
    } else {
      Ref w = Ref::check(PyObject_GetItem(wts, key.get()));
      wt[i] = as_double(w.get());
    }
  }
  int zero = 0;
  int rc = QLXaddsos(model_ptr(self), 1, count_of(nz), &sostype, &zero, ind.data(), wt.data());
  return finish(self, rc, HandleKind::SOS);
}

PyObject *Model_addGenConstrMax(PyObject *const *a) { return add_maxmin<QLXaddgenconstrMax, true>(a); }
PyObject *Model_addGenConstrMin(PyObject *const *a) { return add_maxmin<QLXaddgenconstrMin, false>(a); }
PyObject *Model_addGenConstrAnd(PyObject *const *a) { return add_andor<QLXaddgenconstrAnd>(a); }
PyObject *Model_addGenConstrOr(PyObject *const *a) { return add_andor<QLXaddgenconstrOr>(a); }

PyObject *Model_addGenConstrAbs(PyObject *const *a) {
  PyObject *self = a[0], *resvar = a[1], *argvar = a[2], *name = a[3];
  model_setup(self);
  int res = var_arg(self, resvar);
  int arg = var_arg(self, argvar);
  Ref holder;
  const char *nm = text_arg(name, holder);
  return finish(self, QLXaddgenconstrAbs(model_ptr(self), nm, res, arg), HandleKind::GenConstr);
}

PyObject *Model_addGenConstrNorm(PyObject *const *a) {
  PyObject *self = a[0], *resvar = a[1], *which = a[3], *name = a[4];
  model_setup(self);
  int res = var_arg(self, resvar);
  Ref vars = Ref::borrow(a[2]);
  if (isinst(vars.get(), RZ_STR("tupledict"))) {
    vars = call_method(vars.get(), RZ_STR("values"));
  } else if (isinst(vars.get(), RZ_STR("MVar"))) {
    Ref ndim = getattr(vars.get(), RZ_STR("ndim"));
    Ref one = integer(1);
    if (!equals(ndim.get(), one.get())) raise(PyExc_TypeError, "Applicable only to 1-dim MVar");
    vars = call_method(vars.get(), RZ_STR("tolist"));
  }
  std::vector<int> ind;
  var_list(self, vars.get(), ind);
  Ref holder;
  const char *nm = text_arg(name, holder);
  double w = as_double(which);
  int rc = QLXaddgenconstrNorm(model_ptr(self), nm, res, count_of(ind.size()), ind.data(), w);
  return finish(self, rc, HandleKind::GenConstr);
}

PyObject *Model_addGenConstrIndicator(PyObject *const *a) {
  PyObject *self = a[0], *binvar = a[1], *binval = a[2], *lhs = a[3], *sense = a[4], *rhs = a[5],
           *name = a[6];
  model_setup(self);
  IndicatorRow row = indicator_row(lhs, sense, rhs);
  int bin = var_arg(self, binvar);
  int value = to_c_int(binval);
  LinExprObject *e = as_linexpr(row.expr.get());
  PyObject *mine = model_cmodel(self);
  std::vector<int> ind;
  std::vector<double> val;
  ind.reserve(e->vars.size());
  val.reserve(e->vars.size());
  // Indexed reads with a strong reference per term: a handle's own Python
  // code cannot leave a stale pointer behind.
  for (size_t i = 0; i < e->vars.size(); ++i) {
    Ref v = Ref::borrow(e->vars[i]);
    double c = e->coeffs[i];
    ind.push_back(model_var_position(mine, v.get()));
    val.push_back(c);
  }
  char sense_c = model_first_char(row.sense.get());
  double r = as_double(row.rhs.get());
  Ref holder;
  const char *nm = text_arg(name, holder);
  int n = count_of(ind.size());
  QLXclean2(&n, ind.data(), val.data());
  int rc = QLXaddgenconstrIndicator(model_ptr(self), nm, bin, value, n, ind.data(), val.data(), sense_c, r);
  return finish(self, rc, HandleKind::GenConstr);
}

PyObject *Model_addGenConstrPWL(PyObject *const *a) {
  PyObject *self = a[0], *xvar = a[1], *yvar = a[2], *xpts = a[3], *ypts = a[4], *name = a[5];
  model_setup(self);
  int x = var_arg(self, xvar);
  int y = var_arg(self, yvar);
  if (xpts == Py_None) raise_invalid_argument("xpts is None");
  if (ypts == Py_None) raise_invalid_argument("ypts is None");
  Py_ssize_t n = length_of(xpts);
  if (length_of(ypts) != n) raise_quelix(-1, "Arguments xpts and ypts must have the same length");
  if (n < 2) raise_invalid_argument("Less than 2 points for PWL constraint");
  std::vector<double> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    xs[i] = number_at(xpts, i);
    ys[i] = number_at(ypts, i);
  }
  Ref holder;
  const char *nm = text_arg(name, holder);
  int rc = QLXaddgenconstrPWL(model_ptr(self), nm, x, y, count_of(n), xs.data(), ys.data());
  return finish(self, rc, HandleKind::GenConstr);
}

PyObject *Model_addGenConstrPoly(PyObject *const *a) {
  PyObject *self = a[0], *xvar = a[1], *yvar = a[2], *p = a[3], *name = a[4], *options = a[5];
  model_setup(self);
  int x = var_arg(self, xvar);
  int y = var_arg(self, yvar);
  Py_ssize_t n = length_of(p);
  if (n == 0) raise_quelix(-1, "Error: empty polynomial function");
  std::vector<double> coeffs(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) coeffs[i] = number_at(p, i);
  Ref nh, oh;
  const char *nm = text_arg(name, nh);
  const char *opts = text_arg(options, oh);
  int rc = QLXaddgenconstrPoly(model_ptr(self), nm, x, y, count_of(n), coeffs.data(), opts);
  return finish(self, rc, HandleKind::GenConstr);
}

PyObject *Model_addGenConstrExp(PyObject *const *a) { return add_func<QLXaddgenconstrExp>(a); }
PyObject *Model_addGenConstrLog(PyObject *const *a) { return add_func<QLXaddgenconstrLog>(a); }
PyObject *Model_addGenConstrLogistic(PyObject *const *a) { return add_func<QLXaddgenconstrLogistic>(a); }
PyObject *Model_addGenConstrSin(PyObject *const *a) { return add_func<QLXaddgenconstrSin>(a); }
PyObject *Model_addGenConstrCos(PyObject *const *a) { return add_func<QLXaddgenconstrCos>(a); }
PyObject *Model_addGenConstrTan(PyObject *const *a) { return add_func<QLXaddgenconstrTan>(a); }
PyObject *Model_addGenConstrExpA(PyObject *const *a) { return add_func_a<QLXaddgenconstrExpA>(a); }
PyObject *Model_addGenConstrLogA(PyObject *const *a) { return add_func_a<QLXaddgenconstrLogA>(a); }
PyObject *Model_addGenConstrPow(PyObject *const *a) { return add_func_a<QLXaddgenconstrPow>(a); }

PyObject *Model_getSOS(PyObject *const *a) {
  PyObject *self = a[0];
  int i = reader_position(self, a[1], HandleKind::SOS);
  int n = 0;
  check_library(QLXgetsos(model_ptr(self), &n, nullptr, nullptr, nullptr, nullptr, i, 1), self);
  auto ind = sized<int>(n);
  auto wt = sized<double>(n);
  int n2 = 0, type = 0, begin = 0;
  check_library(QLXgetsos(model_ptr(self), &n2, &type, &begin, ind.data(), wt.data(), i, 1), self);
  if (n2 != n) raise(PyExc_RuntimeError, "the library changed the SOS size between calls");
  Ref vars = var_list_of(self, ind, n);
  Ref wts = float_list_of(wt, n);
  Ref t = integer(type);
  return tuple_of({&t, &vars, &wts});
}

PyObject *Model_getGenConstrMax(PyObject *const *a) { return get_list_number<QLXgetgenconstrMax, false>(a); }
PyObject *Model_getGenConstrMin(PyObject *const *a) { return get_list_number<QLXgetgenconstrMin, false>(a); }
PyObject *Model_getGenConstrNorm(PyObject *const *a) { return get_list_number<QLXgetgenconstrNorm, true>(a); }
PyObject *Model_getGenConstrAnd(PyObject *const *a) { return get_andor<QLXgetgenconstrAnd>(a); }
PyObject *Model_getGenConstrOr(PyObject *const *a) { return get_andor<QLXgetgenconstrOr>(a); }
PyObject *Model_getGenConstrAbs(PyObject *const *a) { return get_pair<QLXgetgenconstrAbs>(a); }

PyObject *Model_getGenConstrIndicator(PyObject *const *a) {
  PyObject *self = a[0];
  int i = reader_position(self, a[1], HandleKind::GenConstr);
  int bin = 0, binval = 0, n = 0;
  char sense = 0;
  double rhs = 0.0;
  QLXmodel *m = model_ptr(self);
  check_library(QLXgetgenconstrIndicator(m, i, &bin, &binval, &n, nullptr, nullptr, &sense, &rhs), self);
  auto ind = sized<int>(n);
  auto val = sized<double>(n);
  check_library(QLXgetgenconstrIndicator(m, i, nullptr, nullptr, nullptr, ind.data(), val.data(), nullptr,
                                         nullptr),
                self);
  Ref vars = var_list_of(self, ind, n);
  Ref coeffs = float_list_of(val, n);
  Ref expr = call_global(RZ_STR("LinExpr"), {coeffs.get(), vars.get()});
  Ref b = var_at(self, bin);
  Ref s = Ref::check(PyUnicode_FromOrdinal(static_cast<unsigned char>(sense)));
  Ref bv = integer(binval), r = as_float(rhs);
  return tuple_of({&b, &bv, &expr, &s, &r});
}

PyObject *Model_getGenConstrPWL(PyObject *const *a) {
  PyObject *self = a[0];
  int i = reader_position(self, a[1], HandleKind::GenConstr);
  int x = 0, y = 0, n = 0;
  QLXmodel *m = model_ptr(self);
  check_library(QLXgetgenconstrPWL(m, i, &x, &y, &n, nullptr, nullptr), self);
  auto xs = sized<double>(n);
  auto ys = sized<double>(n);
  int n2 = 0;
  check_library(QLXgetgenconstrPWL(m, i, &x, &y, &n2, xs.data(), ys.data()), self);
  if (n2 != n) raise(PyExc_RuntimeError, "the library changed the point count between calls");
  Ref xl = float_list_of(xs, n);
  Ref yl = float_list_of(ys, n);
  Ref vx = var_at(self, x);
  Ref vy = var_at(self, y);
  return tuple_of({&vx, &vy, &xl, &yl});
}

PyObject *Model_getGenConstrPoly(PyObject *const *a) {
  PyObject *self = a[0];
  int i = reader_position(self, a[1], HandleKind::GenConstr);
  int x = 0, y = 0, n = 0;
  QLXmodel *m = model_ptr(self);
  check_library(QLXgetgenconstrPoly(m, i, &x, &y, &n, nullptr), self);
  auto p = sized<double>(n);
  int n2 = 0;
  check_library(QLXgetgenconstrPoly(m, i, &x, &y, &n2, p.data()), self);
  if (n2 != n) raise(PyExc_RuntimeError, "the library changed the coefficient count between calls");
  Ref pl = float_list_of(p, n);
  Ref vx = var_at(self, x);
  Ref vy = var_at(self, y);
  return tuple_of({&vx, &vy, &pl});
}

PyObject *Model_getGenConstrExp(PyObject *const *a) { return get_pair<QLXgetgenconstrExp>(a); }
PyObject *Model_getGenConstrLog(PyObject *const *a) { return get_pair<QLXgetgenconstrLog>(a); }
PyObject *Model_getGenConstrLogistic(PyObject *const *a) { return get_pair<QLXgetgenconstrLogistic>(a); }
PyObject *Model_getGenConstrSin(PyObject *const *a) { return get_pair<QLXgetgenconstrSin>(a); }
PyObject *Model_getGenConstrCos(PyObject *const *a) { return get_pair<QLXgetgenconstrCos>(a); }
PyObject *Model_getGenConstrTan(PyObject *const *a) { return get_pair<QLXgetgenconstrTan>(a); }
PyObject *Model_getGenConstrExpA(PyObject *const *a) { return get_func_a<QLXgetgenconstrExpA>(a); }
PyObject *Model_getGenConstrLogA(PyObject *const *a) { return get_func_a<QLXgetgenconstrLogA>(a); }
PyObject *Model_getGenConstrPow(PyObject *const *a) { return get_func_a<QLXgetgenconstrPow>(a); }

}  // namespace rz
