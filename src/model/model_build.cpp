// Model building: variables singly and in blocks, the constraint core and
// its dispatchers (addConstr, addQConstr, addRange, addConstrs), the
// two-sided linear path addLConstr, the names and key shapes of bulk
// creation, coefficient and row queries, and the element-index functions.
//
// Expressions become index/value arrays in one pass over the native LinExpr
// terms: a Var's position and model are read from the handle's own fields,
// never through Python calls per term. The arrays live in one scratch pair
// that every call reuses (a nested call, which only Python code run from a
// term could make, gets its own pair).
//
// Range constraints and range variables: the library appends a range
// variable at the next update for every range row it received while the
// UpdateMode snapshot of the period was 1 and both bounds were finite or
// both infinite. The module mirrors that rule exactly, after the library has
// accepted the row, so that Model.update appends one handle per library
// range variable and never a handle the library does not have.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "collections/collections.h"
#include "expr/linexpr.h"
#include "expr/quadexpr.h"
#include "model/model_impl.h"
#include "runtime/capsules.h"
#include "runtime/deferred.h"
#include "runtime/errors.h"
#include "runtime/forced_unwind.h"
#include "runtime/function.h"
#include "runtime/module.h"
#include "runtime/pyutil.h"
#include "runtime/slot_fields.h"
#include "services/extern.h"

namespace rz {

namespace {

// Range bounds: addRange clamps its bounds to +-kRangeBound; a bound at or
// beyond QLX_RANGE_INFINITY is infinite for the library, which is what
// decides whether the range counts for the next update.
constexpr double kRangeBound = 1e25;

// --- small helpers ----------------------------------------------------------------

#define QLX_CONST(name) qlx_const(RZ_STR(name))

// TypeError(f"{obj}" + suffix).
[[noreturn]] void raise_kind(PyObject *obj, const char *suffix) {
  Ref empty = Ref::check(PyUnicode_FromString(""));
  Ref text = Ref::check(PyObject_Format(obj, empty.get()));
  Ref tail = Ref::check(PyUnicode_FromString(suffix));
  Ref msg = Ref::check(PyUnicode_Concat(text.get(), tail.get()));
  PyErr_SetObject(PyExc_TypeError, msg.get());
  throw_pyerr();
}

bool equals_text(PyObject *a, const char *s) {
  if (PyUnicode_CheckExact(a)) return PyUnicode_CompareWithASCIIString(a, s) == 0;
  Ref t = text(s);
  return equals(a, t.get());
}

// An instance field read without __getattr__ (and without making the
// instance dictionary), else the ordinary look-up.
Ref attr_of(PyObject *obj, PyObject *name) {
  if (PyObject *v = generic_getattr(obj, name)) return Ref(v);
  PyErr_Clear();
  return Ref::check(PyObject_GetAttr(obj, name));
}

// isinstance(obj, <module global `name`>), the class looked up when called.
bool isinst(PyObject *obj, PyObject *name) {
  Ref cls = global(name);
  if ((PyObject *)Py_TYPE(obj) == cls.get()) return true;
  return check(PyObject_IsInstance(obj, cls.get())) != 0;
}

// --- the model's fields ------------------------------------------------------------

Py_ssize_t int_field(PyObject *self, PyObject *key) {
  PyObject *v = field(self, key);
  if (!v || v == Py_None) return 0;
  Py_ssize_t n = PyNumber_AsSsize_t(v, PyExc_OverflowError);
  if (n == -1 && PyErr_Occurred()) throw_pyerr();
  return n;
}

// Appends a new handle of `kind` to its registry and returns it.
Ref append_handle(PyObject *self, HandleKind kind, Py_ssize_t index) {
  Ref h = new_handle(kind, model_cmodel(self), index);
  check(PyList_Append(model_appendable_registry(self, kind), h.get()));
  return h;
}

// --- scratch arrays -------------------------------------------------------------------

struct Scratch {
  std::vector<int> ind;
  std::vector<double> val;
  bool busy = false;
};
Scratch g_scratch;

class ScratchLease {
 public:
  ScratchLease() : s_(g_scratch.busy ? &own_ : &g_scratch) {
    s_->busy = true;
    s_->ind.clear();
    s_->val.clear();
  }
  ~ScratchLease() { s_->busy = false; }
  ScratchLease(const ScratchLease &) = delete;
  ScratchLease &operator=(const ScratchLease &) = delete;
  Scratch *operator->() { return s_; }

 private:
  Scratch own_;
  Scratch *s_;
};

// --- host numbers as bounds -------------------------------------------------------------

// A bound: a double for exact floats and ints that convert, else the host
// object, whose arithmetic and comparisons are the host's.
struct Num {
  double d = 0.0;
  Ref obj;
};

Num num_of(PyObject *o) {
  Num n;
  if (PyFloat_CheckExact(o)) {
    n.d = PyFloat_AS_DOUBLE(o);
    return n;
  }
  if (PyLong_CheckExact(o)) {
    double d = PyLong_AsDouble(o);
    if (!(d == -1.0 && PyErr_Occurred())) {
      n.d = d;
      return n;
    }
    PyErr_Clear();
  }
  n.obj = Ref::borrow(o);
  return n;
}
Num num_d(double d) {
  Num n;
  n.d = d;
  return n;
}
Ref obj_of(const Num &n) { return n.obj ? n.obj : Ref::check(PyFloat_FromDouble(n.d)); }
Num sub(const Num &a, double c) {
  if (!a.obj) return num_d(a.d - c);
  Ref cf = Ref::check(PyFloat_FromDouble(c));
  Ref r = Ref::check(PyNumber_Subtract(a.obj.get(), cf.get()));
  return num_of(r.get());
}
bool greater(const Num &a, const Num &b) {
  if (!a.obj && !b.obj) return a.d > b.d;
  return check(PyObject_RichCompareBool(obj_of(a).get(), obj_of(b).get(), Py_GT)) != 0;
}
double to_double(const Num &a) { return a.obj ? as_double(a.obj.get()) : a.d; }
// A float NaN, or a host number whose float is one.
bool is_nan(const Num &a) {
  if (!a.obj) return std::isnan(a.d);
  double d = PyFloat_AsDouble(a.obj.get());
  if (d == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  return std::isnan(d);
}

// -QLX.INFINITY, read at each use.
Num neg_infinity() {
  Ref inf = QLX_CONST("INFINITY");
  if (PyFloat_CheckExact(inf.get())) return num_d(-PyFloat_AS_DOUBLE(inf.get()));
  Ref neg = Ref::check(PyNumber_Negative(inf.get()));
  return num_of(neg.get());
}

// --- the constraint core ---------------------------------------------------------------

// One part of a linear left-hand side: the terms of an expression (its chain
// included) times `mult`, or one variable with coefficient `mult`.
struct LinSeg {
  LinExprObject *expr = nullptr;
  PyObject *var = nullptr;
  double mult = 1.0;
};

void push_terms(PyObject *mine, const LinSeg &seg, Scratch *buf) {
  if (seg.var) {
    buf->ind.push_back(model_var_position(mine, seg.var));
    buf->val.push_back(seg.mult);
    return;
  }
  // One link's own terms. Indexed reads: Python code run from a handle
  // cannot leave a stale pointer behind.
  auto push_own = [&](LinExprObject *l) {
    for (size_t i = 0; i < l->vars.size(); ++i) {
      Ref v = Ref::borrow(l->vars[i]);
      double c = l->coeffs[i];
      buf->ind.push_back(model_var_position(mine, v.get()));
      buf->val.push_back(seg.mult * c);
    }
  };
  LinExprObject *e = seg.expr;
  linexpr_require(e);
  // Strong references: Python code run from a handle cannot free a link.
  if (!e->cont) {  // no chain, the usual case
    Ref hold = Ref::borrow((PyObject *)e);
    push_own(e);
    return;
  }
  // The chain from the deepest link up: its terms come first.
  std::vector<Ref> chain;
  for (LinExprObject *l = e; l; l = l->cont ? as_linexpr(l->cont) : nullptr) {
    linexpr_require(l);
    chain.push_back(Ref::borrow((PyObject *)l));
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) push_own(as_linexpr(it->get()));
}

// The linear branch of the core: terms, sense, bounds (the expression's
// constant not yet taken off) and name; returns the new Constr.
Ref add_linear(PyObject *self, const LinSeg *segs, int nseg, double constant, PyObject *sense,
               Num lower, Num upper, PyObject *name) {
  char sense_c = model_first_char(sense);
  Num neg_inf = neg_infinity();
  upper = sub(upper, constant);
  if (greater(lower, neg_inf)) lower = sub(lower, constant);

  ScratchLease buf;
  // The library handle is read once for the row (for the terms' positions,
  // the library call and the new Constr handle) unless Python code ran on
  // the way, after which it is read again, as each step would read it.
  Ref mine = Ref::borrow(model_cmodel(self));
  unsigned long long slow = model_slow_positions();
  for (int s = 0; s < nseg; ++s) push_terms(mine.get(), segs[s], buf.operator->());
  int n = static_cast<int>(buf->ind.size());
  QLXclean2(&n, buf->ind.data(), buf->val.data());
  Ref holder;
  const char *cname = c_text_of(name, holder);

  if (model_slow_positions() != slow || (!PyUnicode_CheckExact(name) && name != Py_None))
    mine = Ref::borrow(model_cmodel(self));
  QLXmodel *m = model_in(mine.get());
  int rc;
  bool pairs = false, asked = false;
  // A NaN lower bound compares below everything: it goes to the library as
  // a range bound, which refuses it, and is never dropped.
  if (!greater(lower, neg_inf) && !is_nan(lower)) {
    rc = QLXaddconstr(m, n, buf->ind.data(), buf->val.data(), sense_c, to_double(upper), cname);
  } else {
    double lo = to_double(lower), hi = to_double(upper);
    // The library's pairing test: a NaN bound is not beyond the threshold.
    bool lo_inf = lo <= -QLX_RANGE_INFINITY, hi_inf = hi >= QLX_RANGE_INFINITY;
    pairs = lo_inf == hi_inf;
    // The library reads the period's UpdateMode on entry for such a row;
    // asking the probe now keeps the two readings together.
    if (pairs && model_updatemode_cached(self) < 0) {
      model_updatemode_is_one(self);
      asked = true;
    }
    rc = QLXaddrangeconstr(m, n, buf->ind.data(), buf->val.data(), lo, hi, cname);
  }
  auto count_range = [&] {
    Ref count = Ref::check(PyLong_FromSsize_t(int_field(self, RZ_STR("_Model__newranges")) + 1));
    check(PyObject_GenericSetAttr(self, RZ_STR("_Model__newranges"), count.get()));
  };
  if (rc != 0) {
    // A paired range that the library refuses for its contents (a NaN
    // bound, a bad name ...) still gets its range variable at the next
    // update, so it is counted here too; one refused on entry (a run in
    // progress, no model) leaves nothing behind. The probe's answer is
    // cached: no library call comes before the error text is read.
    bool kept = rc != QLX_ERROR_OPTIMIZATION_IN_PROGRESS && rc != QLX_ERROR_NULL_ARGUMENT;
    if (pairs && kept && model_updatemode_is_one(self)) count_range();
    raise_library_error(rc, self);
  }
  int cached = model_updatemode_cached(self);
  bool one = cached >= 0 ? cached == 1 : model_updatemode_is_one(self);
  if (cached < 0 || asked) mine = Ref::borrow(model_cmodel(self));  // asking may run Python code
  PyObject *registry = model_appendable_registry(self, HandleKind::Constr);
  Ref c = new_handle(HandleKind::Constr, mine.get(), one ? PyList_GET_SIZE(registry) : -1);
  HandleKind kind;
  // A class bound to the name Constr other than the module's own ran
  // Python code: the registry is read again, as the append would read it.
  if (!exact_handle(c.get(), &kind)) registry = model_appendable_registry(self, HandleKind::Constr);
  check(PyList_Append(registry, c.get()));
  if (pairs && one) count_range();
  return c;
}

// The quadratic branch: the linear part's terms, then the quadratic terms,
// read from the expression's own vectors (its chain folded in place first).
Ref add_quadratic(PyObject *self, PyObject *quad, PyObject *sense, const Num &lower, Num upper,
                  PyObject *name) {
  // A quadratic constraint has one side: a finite lower bound would be lost.
  if (greater(lower, num_d(-QLX_RANGE_INFINITY))) raise_invalid_argument("Range constraint requires a linear expression");
  Ref hold = Ref::borrow(quad);
  QuadExprObject *q = as_quadexpr(quad);
  quadexpr_flatten(q);
  Ref lin = Ref::borrow(q->lin);
  LinExprObject *le = as_linexpr(lin.get());
  ScratchLease buf;
  PyObject *mine = model_cmodel(self);
  LinSeg seg;
  seg.expr = le;
  push_terms(mine, seg, buf.operator->());
  int lnz = static_cast<int>(buf->ind.size());
  QLXclean2(&lnz, buf->ind.data(), buf->val.data());

  std::vector<int> qrow, qcol;
  std::vector<double> qval;
  quad_term_arrays(mine, q, false, qrow, qcol, qval);
  if (qrow.size() > INT32_MAX) raise(PyExc_OverflowError, "too many quadratic terms");
  int qnz = static_cast<int>(qrow.size());
  QLXclean3(&qnz, qrow.data(), qcol.data(), qval.data());
  upper = sub(upper, le->constant);
  char sense_c = model_first_char(sense);
  Ref holder;
  const char *cname = c_text_of(name, holder);
  int rc = QLXaddqconstr(model_ptr(self), lnz, buf->ind.data(), buf->val.data(), qnz, qrow.data(),
                         qcol.data(), qval.data(), sense_c, to_double(upper), cname);
  check_library(rc, self);
  return append_handle(self, HandleKind::QConstr, -1);
}

Ref linexpr_from(PyObject *arg) {
  Ref cls = global(RZ_STR("LinExpr"));
  return Ref::check(PyObject_CallOneArg(cls.get(), arg));
}

// __addConstr: any accepted expression, a sense, two bounds and a name.
Ref core(PyObject *self, PyObject *expr_in, PyObject *sense, Num lower, Num upper, PyObject *name) {
  model_setup(self);
  Ref expr = Ref::borrow(expr_in);
  double scalar;
  // A LinExpr has no float conversion, so the scalar test can only fail.
  if (!is_linexpr(expr.get()) && (to_scalar(expr.get(), &scalar) || is_var(expr.get())))
    expr = linexpr_from(expr.get());
  if (is_linexpr(expr.get())) {
    if (Py_TYPE(expr.get()) == (PyTypeObject *)LinExprType)
      linexpr_flatten(as_linexpr(expr.get()));
    else
      call_method(expr.get(), RZ_STR("_flatten"));
    LinSeg seg;
    seg.expr = as_linexpr(expr.get());
    return add_linear(self, &seg, 1, seg.expr->constant, sense, std::move(lower), std::move(upper),
                      name);
  }
  if (is_quadexpr(expr.get())) return add_quadratic(self, expr.get(), sense, lower, std::move(upper), name);
  raise_quelix(0, "Invalid argument to Model.addConstr");
}

// --- ranges -------------------------------------------------------------------------------

Ref add_range(PyObject *self, PyObject *expr, PyObject *lower, PyObject *upper, PyObject *name) {
  model_setup(self);
  // Bounds beyond the threshold are clamped to it; a bound inside (or equal)
  // is passed on as the same object. Whether the range gets a range
  // variable is decided by the core next to the library call.
  Ref lo_lim = Ref::check(PyFloat_FromDouble(-kRangeBound));
  Ref hi_lim = Ref::check(PyFloat_FromDouble(kRangeBound));
  PyObject *lo = check(PyObject_RichCompareBool(lo_lim.get(), lower, Py_GT)) ? lo_lim.get() : lower;
  PyObject *hi = check(PyObject_RichCompareBool(hi_lim.get(), upper, Py_LT)) ? hi_lim.get() : upper;
  Ref le = QLX_CONST("LESS_EQUAL");
  return core(self, expr, le.get(), num_of(lo), num_of(hi), name);
}

// --- the dispatcher ------------------------------------------------------------------------

bool is_real_number(PyObject *o) {
  if (PyFloat_Check(o) || PyLong_Check(o)) return true;
  Ref numbers = global(RZ_STR("numbers"));
  Ref real = Ref::check(PyObject_GetAttrString(numbers.get(), "Real"));
  return check(PyObject_IsInstance(o, real.get())) != 0;
}

// The one-variable left side of a general-expression constraint or of an
// indicator's trigger: exactly one term, a Var, coefficient 1 (within 1e-6)
// and no constant. Returns the variable, or null when the side does not
// qualify.
Ref single_var(PyObject *side) {
  // A quadratic side is never a single variable (it has no getVar to ask).
  if (is_quadexpr(side)) return Ref();
  Ref size = call_method(side, RZ_STR("size"));
  Ref one = Ref::check(PyLong_FromLong(1));
  if (!equals(size.get(), one.get())) return Ref();
  Ref zero = Ref::check(PyLong_FromLong(0));
  Ref var = Ref::check(PyObject_CallMethodOneArg(side, RZ_STR("getVar"), zero.get()));
  if (!is_var(var.get())) return Ref();
  return var;
}

bool unit_coeff(PyObject *side) {
  Ref zero = Ref::check(PyLong_FromLong(0));
  Ref coeff = Ref::check(PyObject_CallMethodOneArg(side, RZ_STR("getCoeff"), zero.get()));
  return std::fabs(as_double(coeff.get()) - 1.0) < 1e-6;
}

bool zero_constant(PyObject *side) {
  Ref c = call_method(side, RZ_STR("getConstant"));
  return as_double(c.get()) == 0.0;
}

Ref add_genexpr_constr(PyObject *self, PyObject *lhs, PyObject *sense, PyObject *rhs, PyObject *name) {
  static const char *kMsg = "General expressions can only be equal to a single var";
  Ref eq = QLX_CONST("EQUAL");
  if (!equals(sense, eq.get())) raise_invalid_argument(kMsg);
  Ref var = single_var(lhs);
  if (!var || !unit_coeff(lhs) || !zero_constant(lhs)) raise_invalid_argument(kMsg);
  Ref fn = Ref::check(PyObject_GetAttrString(rhs, "_addAsConstr"));
  Ref kwnames = Ref::check(Py_BuildValue("(s)", "name"));
  PyObject *args[] = {self, var.get(), name};
  return Ref::check(PyObject_Vectorcall(fn.get(), args, 2, kwnames.get()));
}

Ref add_indicator(PyObject *self, PyObject *trigger, PyObject *implied, PyObject *name) {
  static const char *kMsg =
      "Indicator constraints can only be triggered by a single binary variable at a given value";
  Ref tl = attr_of(trigger, RZ_STR("_lhs"));
  Ref tr = attr_of(trigger, RZ_STR("_rhs"));
  if (isinst(tl.get(), RZ_STR("MLinExpr"))) {
    // A matrix item compared with a value (b[i] == 1) stores the one-element
    // difference b[i] - 1 and 0.0: the variable stays on the left, the
    // constant goes back to the right.
    Ref size = getattr(tl.get(), RZ_STR("size"));
    Ref one = integer(1);
    double r;
    if (!equals(size.get(), one.get()) || !to_scalar(tr.get(), &r)) raise_invalid_argument(kMsg);
    Ref le = call_method(tl.get(), RZ_STR("item"));
    if (!is_linexpr(le.get())) raise_invalid_argument(kMsg);
    Ref k = call_method(le.get(), RZ_STR("getConstant"));
    tl = Ref::check(PyNumber_Subtract(le.get(), k.get()));
    tr = Ref::check(PyFloat_FromDouble(r - as_double(k.get())));
  }
  Ref var = single_var(tl.get());
  if (!var) raise_invalid_argument(kMsg);
  Ref ts = attr_of(trigger, RZ_STR("_sense"));
  Ref eq = QLX_CONST("EQUAL");
  if (!equals(ts.get(), eq.get()) || !unit_coeff(tl.get()) || !zero_constant(tl.get())) raise_invalid_argument(kMsg);
  // The value compared with must be 0 or 1 itself: the adder's integer
  // conversion would turn 0.5 into 0, an indicator on the other value.
  double value;
  if (!to_scalar(tr.get(), &value) || (value != 0.0 && value != 1.0)) raise_invalid_argument(kMsg);
  Ref fn = Ref::check(PyObject_GetAttrString(self, "addGenConstrIndicator"));
  Ref kwnames = Ref::check(Py_BuildValue("(s)", "name"));
  PyObject *args[] = {var.get(), tr.get(), implied, name};
  return Ref::check(PyObject_Vectorcall(fn.get(), args, 3, kwnames.get()));
}

Ref add_range_list(PyObject *self, PyObject *lhs, PyObject *list, PyObject *name) {
  if (PyTuple_Check(list)) raise_invalid_argument("Range constraint requires a list [lb,ub]");
  Py_ssize_t n = PyObject_Size(list);
  if (n < 0) throw_pyerr();
  if (n != 2) raise_invalid_argument("Range constraint requires two values");
  Ref items = Ref::check(PySequence_List(list));
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i)
    if (!is_real_number(PyList_GET_ITEM(items.get(), i)))
      raise_invalid_argument("Range constraint requires numeric values");
  return add_range(self, lhs, PyList_GET_ITEM(items.get(), 0), PyList_GET_ITEM(items.get(), 1), name);
}

bool is_exact_var(PyObject *o) {
  HandleKind kind;
  return exact_handle(o, &kind) && kind == HandleKind::Var;
}

// A comparison `lhs <sense> rhs` of an exact LinExpr with a number, a Var or
// an exact LinExpr: the terms of lhs - rhs are read from both sides in place
// (the difference itself is never seen by the caller). Null when the sides
// are of other kinds.
bool add_compared_in_place(PyObject *self, PyObject *lhs, PyObject *rhs, PyObject *sense,
                           PyObject *name, Ref *out) {
  if (Py_TYPE(lhs) != (PyTypeObject *)LinExprType) return false;
  LinSeg segs[2];
  segs[0].expr = as_linexpr(lhs);
  int nseg = 1;
  linexpr_require(segs[0].expr);
  double constant = 0.0;
  for (LinExprObject *l = segs[0].expr; l; l = l->cont ? as_linexpr(l->cont) : nullptr) {
    linexpr_require(l);
    constant += l->constant;
  }
  if (PyFloat_CheckExact(rhs) || PyLong_CheckExact(rhs)) {
    double r;
    if (PyFloat_CheckExact(rhs)) {
      r = PyFloat_AS_DOUBLE(rhs);
    } else {
      r = PyLong_AsDouble(rhs);
      if (r == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
      }
    }
    if (std::isnan(r)) raise_invalid_argument("Constant is Nan");
    constant += -r;
  } else if (Py_TYPE(rhs) == (PyTypeObject *)LinExprType) {
    LinExprObject *re = as_linexpr(rhs);
    linexpr_require(re);
    segs[1].expr = re;
    segs[1].mult = -1.0;
    nseg = 2;
    double rc = 0.0;
    for (LinExprObject *l = re; l; l = l->cont ? as_linexpr(l->cont) : nullptr) {
      linexpr_require(l);
      rc += l->constant;
    }
    constant += -1.0 * rc;
  } else if (is_exact_var(rhs)) {
    segs[1].var = rhs;
    segs[1].mult = -1.0;
    nseg = 2;
  } else {
    return false;
  }
  model_setup(self);
  *out = add_linear(self, segs, nseg, constant, sense, num_d(-QLX_INFINITY), num_d(0.0), name);
  return true;
}

Ref dispatch(PyObject *self, PyObject *lhs, PyObject *sense, PyObject *rhs, PyObject *name,
             bool quad_twin) {
  if (isinst(lhs, RZ_STR("TempConstr"))) {
    Ref L = attr_of(lhs, RZ_STR("_lhs"));
    Ref S = attr_of(lhs, RZ_STR("_sense"));
    Ref R = attr_of(lhs, RZ_STR("_rhs"));
    if (!quad_twin) {
      if (Py_TYPE(L.get()) != (PyTypeObject *)LinExprType) {
        if (isinst(L.get(), RZ_STR("MLinExpr")))
          return Ref::check(PyObject_CallMethodObjArgs(self, RZ_STR("_addNDConstr"), L.get(), S.get(),
                                                       name, nullptr));
        if (isinst(L.get(), RZ_STR("MQuadExpr")))
          return Ref::check(PyObject_CallMethodObjArgs(self, RZ_STR("_addNDQConstr"), L.get(),
                                                       S.get(), name, nullptr));
        if (isinst(L.get(), RZ_STR("GenExpr")))
          raise_invalid_argument("General expressions can only appear on the right hand side of a constraint");
      }
      PyObject *r = R.get();
      bool plain_rhs = PyFloat_CheckExact(r) || PyLong_CheckExact(r) ||
                       Py_TYPE(r) == (PyTypeObject *)LinExprType || is_exact_var(r);
      if (!plain_rhs && isinst(r, RZ_STR("GenExpr")))
        return add_genexpr_constr(self, L.get(), S.get(), r, name);
      if (equals_text(S.get(), "I")) return add_indicator(self, L.get(), r, name);
      if (PyList_Check(r) || PyTuple_Check(r)) {
        Ref eq = QLX_CONST("EQUAL");
        if (equals(S.get(), eq.get())) return add_range_list(self, L.get(), r, name);
      }
    }
    PyObject *cname = sense != Py_None ? sense : name;
    Ref out;
    if (add_compared_in_place(self, L.get(), R.get(), S.get(), cname, &out)) return out;
    Ref expr = Ref::check(PyNumber_Subtract(L.get(), R.get()));
    return core(self, expr.get(), S.get(), num_d(-QLX_INFINITY), num_d(0.0), cname);
  }
  if (PyBool_Check(lhs)) {
    PyObject *cname = name;
    if (!quad_twin) {
      Ref empty = text("");
      if (rhs != Py_None ||
          (sense != Py_None && check(PyObject_RichCompareBool(name, empty.get(), Py_NE))))
        raise_quelix(0, "Invalid argument to Model.addConstr");
      if (sense != Py_None) cname = sense;
    }
    Ref le = QLX_CONST("LESS_EQUAL");
    model_setup(self);
    return add_linear(self, nullptr, 0, lhs == Py_True ? 0.0 : 1.0, le.get(), num_d(-QLX_INFINITY),
                      num_d(0.0), cname);
  }
  if (lhs == Py_None)
    raise_invalid_argument(quad_twin ? "Invalid None value for lhs when calling Model.addQConstr"
                            : "Invalid None value for lhs when calling Model.addConstr");
  Ref expr = Ref::check(PyNumber_Subtract(lhs, rhs));
  if (!quad_twin &&
      PyErr_WarnEx(PyExc_DeprecationWarning, "Deprecated, pass a TempConstr or use Model.addLConstr",
                   1) < 0)
    throw_pyerr();
  return core(self, expr.get(), sense, num_d(-QLX_INFINITY), num_d(0.0), name);
}

// --- names and key shapes of bulk creation ------------------------------------------------

// str(o) joined by "," over the items of an iterable; TypeError anywhere
// gives str(index) instead.
Ref index_text(PyObject *index) {
  if (PyUnicode_CheckExact(index)) return Ref::borrow(index);
  // A str subclass (a NumPy string scalar among them) is a name, not a
  // sequence of characters to join.
  if (PyUnicode_Check(index)) return Ref::check(PyObject_Str(index));
  if (PyLong_CheckExact(index)) return Ref::check(PyObject_Str(index));
  try {
    Ref items = Ref::check(PySequence_List(index));
    Py_ssize_t n = PyList_GET_SIZE(items.get());
    Ref texts = Ref::check(PyList_New(n));
    for (Py_ssize_t i = 0; i < n; ++i)
      PyList_SET_ITEM(texts.get(), i, check(PyObject_Str(PyList_GET_ITEM(items.get(), i))));
    Ref comma = text(",");
    return Ref::check(PyUnicode_Join(comma.get(), texts.get()));
  } catch (const PyErrSet &) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw;
    PyErr_Clear();
    return Ref::check(PyObject_Str(index));
  }
}

Ref indexname(PyObject *name, PyObject *index) {
  if (!truthy(name)) return text("");
  Ref istr = index_text(index);
  Ref sname = Ref::check(PyObject_Str(name));
  return Ref::check(PyUnicode_FromFormat("%U[%U]", sname.get(), istr.get()));
}

// The keys of the index arguments: an exact int n stands for 0..n-1; one
// argument gives its items as they are; several give their product, exact
// tuples spliced into the key.
Ref build_keys(PyObject *indexes) {
  Py_ssize_t nargs = PyTuple_GET_SIZE(indexes);
  if (nargs == 0) raise(PyExc_IndexError, "list index out of range");
  std::vector<Ref> parts(nargs);
  for (Py_ssize_t a = 0; a < nargs; ++a) {
    PyObject *arg = PyTuple_GET_ITEM(indexes, a);
    if (PyLong_CheckExact(arg)) {
      Py_ssize_t n = PyLong_AsSsize_t(arg);
      if (n == -1 && PyErr_Occurred()) throw_pyerr();
      if (n < 0) n = 0;
      Ref list = Ref::check(PyList_New(n));
      for (Py_ssize_t i = 0; i < n; ++i) PyList_SET_ITEM(list.get(), i, check(PyLong_FromSsize_t(i)));
      parts[a] = list;
    } else {
      parts[a] = Ref::check(PySequence_List(arg));
    }
  }
  if (nargs == 1) return parts[0];
  Py_ssize_t total = 1;
  for (auto &p : parts) {
    Py_ssize_t n = PyList_GET_SIZE(p.get());
    if (n == 0) return Ref::check(PyList_New(0));
    if (total > PY_SSIZE_T_MAX / n) {
      PyErr_NoMemory();
      throw_pyerr();
    }
    total *= n;
  }
  Ref keys = Ref::check(PyList_New(total));
  std::vector<Py_ssize_t> at(nargs, 0);
  for (Py_ssize_t k = 0; k < total; ++k) {
    Py_ssize_t width = 0;
    for (Py_ssize_t a = 0; a < nargs; ++a) {
      PyObject *c = PyList_GET_ITEM(parts[a].get(), at[a]);
      width += PyTuple_CheckExact(c) ? PyTuple_GET_SIZE(c) : 1;
    }
    Ref key = Ref::check(PyTuple_New(width));
    Py_ssize_t w = 0;
    for (Py_ssize_t a = 0; a < nargs; ++a) {
      PyObject *c = PyList_GET_ITEM(parts[a].get(), at[a]);
      if (PyTuple_CheckExact(c)) {
        for (Py_ssize_t j = 0; j < PyTuple_GET_SIZE(c); ++j)
          PyTuple_SET_ITEM(key.get(), w++, Py_NewRef(PyTuple_GET_ITEM(c, j)));
      } else {
        PyTuple_SET_ITEM(key.get(), w++, Py_NewRef(c));
      }
    }
    untrack_if_atomic(key.get());
    PyList_SET_ITEM(keys.get(), k, key.release());
    for (Py_ssize_t a = nargs - 1; a >= 0; --a) {
      if (++at[a] < PyList_GET_SIZE(parts[a].get())) break;
      at[a] = 0;
    }
  }
  return keys;
}

// One level of nesting removed at a time, stopping at a level that holds a
// str or a non-iterable item.
Ref flatten(PyObject *x) {
  Ref cur = Ref::borrow(x);
  while (true) {
    Ref items = Ref::check(PySequence_Tuple(cur.get()));  // a copy no other code changes
    Py_ssize_t n = PySequence_Fast_GET_SIZE(items.get());
    for (Py_ssize_t i = 0; i < n; ++i)
      if (PyUnicode_Check(PySequence_Fast_GET_ITEM(items.get(), i))) return cur;
    Ref w = Ref::check(PyList_New(0));
    try {
      for (Py_ssize_t i = 0; i < n; ++i) {
        Ref it = Ref::check(PyObject_GetIter(PySequence_Fast_GET_ITEM(items.get(), i)));
        while (Ref v{PyIter_Next(it.get())}) check(PyList_Append(w.get(), v.get()));
        if (PyErr_Occurred()) throw_pyerr();
      }
      if (equals(w.get(), cur.get())) return cur;
    } catch (const PyErrSet &) {
      if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw;
      PyErr_Clear();
      return cur;
    }
    cur = w;
  }
}

// The per-key values of option `arg`.
Ref listify(PyObject *index, PyObject *kwargs, PyObject *arg, PyObject *dflt) {
  PyObject *val = PyDict_GetItemWithError(kwargs, arg);
  if (!val && PyErr_Occurred()) throw_pyerr();
  Ref hold = Ref::borrow(val ? val : dflt);
  val = hold.get();
  Ref keys = Ref::check(PySequence_Tuple(index));  // a copy no other code changes
  Py_ssize_t n = PySequence_Fast_GET_SIZE(keys.get());
  if (PyDict_Check(val)) {
    Ref out = Ref::check(PyList_New(n));
    bool plain = PyDict_CheckExact(val) || (PyObject *)Py_TYPE(val) == g_tupledict_class;
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject *k = PySequence_Fast_GET_ITEM(keys.get(), i);
      Ref v;
      if (plain) {
        PyObject *b = PyDict_GetItemWithError(val, k);
        if (!b && PyErr_Occurred()) throw_pyerr();
        v = Ref::borrow(b ? b : dflt);
      } else {
        v = Ref::check(PyObject_CallMethodObjArgs(val, RZ_STR("get"), k, dflt, nullptr));
      }
      PyList_SET_ITEM(out.get(), i, v.release());
    }
    return out;
  }
  bool repeat = PyUnicode_Check(val);
  if (!repeat) {
    Ref iterable = global(RZ_STR("Iterable"));
    if (check(PyObject_IsInstance(val, iterable.get()))) {
      Ref items = Ref::check(PySequence_List(val));
      return flatten(items.get());
    }
  }
  Ref out = Ref::check(PyList_New(n));
  for (Py_ssize_t i = 0; i < n; ++i) PyList_SET_ITEM(out.get(), i, Py_NewRef(val));
  return out;
}

// A list option must hold one value per key (a host assertion: with
// assertions off, a short list fails when its first missing entry is read).
void check_length(PyObject *values, Py_ssize_t num) {
  Py_ssize_t n = PyObject_Size(values);
  if (n < 0) throw_pyerr();
  if (n != num && assertions_enabled()) {
    PyErr_SetNone(PyExc_AssertionError);
    throw_pyerr();
  }
}

PyObject *entry(PyObject *list, Py_ssize_t i) {
  if (i >= PyList_GET_SIZE(list)) raise(PyExc_IndexError, "list index out of range");
  return PyList_GET_ITEM(list, i);
}

[[noreturn]] void raise_not_ascii(PyObject *name) {
  Ref shown = Ref::check(PyObject_Str(name));
  Ref a = text("Cannot convert ");
  Ref b = text("to ASCII characters");
  Ref args = Ref::check(PyTuple_Pack(3, a.get(), shown.get(), b.get()));
  Ref exc = Ref::check(PyObject_CallOneArg(PyExc_OverflowError, args.get()));
  PyErr_SetObject(PyExc_OverflowError, exc.get());
  throw_pyerr();
}

// Appends the 7-bit characters of one name entry to `store`.
void append_ascii(std::string &store, PyObject *name) {
  if (PyUnicode_Check(name)) {
    Py_ssize_t n = PyUnicode_GET_LENGTH(name);
    if (PyUnicode_IS_ASCII(name)) {
      store.append((const char *)PyUnicode_DATA(name), (size_t)n);
      return;
    }
    raise_not_ascii(name);
  }
  Py_ssize_t n = PyObject_Size(name);
  if (n < 0) throw_pyerr();
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref item = Ref::check(PySequence_GetItem(name, i));
    long code = model_char_code(item.get());
    if (code > 127) raise_not_ascii(name);
    store.push_back((char)code);
  }
}

// base[key] written straight into `store` for the common keys (ints, exact
// strs and tuples of those); false when the key needs the general path.
bool append_indexed_fast(std::string &store, const char *base, size_t blen, PyObject *key) {
  size_t mark = store.size();
  store.append(base, blen);
  store.push_back('[');
  auto put = [&](PyObject *k) {
    if (PyLong_CheckExact(k)) {
      int overflow = 0;
      long long v = PyLong_AsLongLongAndOverflow(k, &overflow);
      if (overflow || (v == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return false;
      }
      char buf[24];
      int len = std::snprintf(buf, sizeof buf, "%lld", v);
      store.append(buf, (size_t)len);
      return true;
    }
    if (PyUnicode_CheckExact(k) && PyUnicode_IS_ASCII(k)) {
      store.append((const char *)PyUnicode_DATA(k), (size_t)PyUnicode_GET_LENGTH(k));
      return true;
    }
    return false;
  };
  bool ok = true;
  if (PyTuple_CheckExact(key)) {
    for (Py_ssize_t j = 0; j < PyTuple_GET_SIZE(key) && ok; ++j) {
      if (j) store.push_back(',');
      ok = put(PyTuple_GET_ITEM(key, j));
    }
  } else {
    ok = put(key);
  }
  if (!ok) {
    store.resize(mark);
    return false;
  }
  store.push_back(']');
  return true;
}

// --- generator keys ------------------------------------------------------------------------

// Reads the current key of a suspended generator expression from its frame:
// the value of its one loop variable, or the tuple of its loop variables in
// the order in which its code stores them.
struct KeyReader {
  Ref frame;
  std::vector<Ref> names;
  bool single = false;
};

void key_reader_init(KeyReader &kr, PyObject *gen) {
  Ref frame = Ref::check(PyObject_GetAttrString(gen, "gi_frame"));
  Ref code = Ref::check(PyObject_GetAttrString(frame.get(), "f_code"));
  Ref cell = Ref::check(PyObject_GetAttrString(code.get(), "co_cellvars"));
  Ref varnames = Ref::check(PyObject_GetAttrString(code.get(), "co_varnames"));
  Ref rest = Ref::check(PySequence_GetSlice(varnames.get(), 1, PY_SSIZE_T_MAX));
  Ref myvars = Ref::check(PySequence_Concat(cell.get(), rest.get()));
  Ref vars = Ref::check(PySequence_List(myvars.get()));
  kr.frame = frame;
  Py_ssize_t n = PyList_GET_SIZE(vars.get());
  if (n <= 1) {
    kr.single = true;
    if (n == 1) kr.names.push_back(Ref::borrow(PyList_GET_ITEM(vars.get(), 0)));
    return;
  }
  // The store instructions of the code, in order, give the loop variables
  // in the order of the written for clauses and targets. Names that an
  // inlined comprehension saves and clears (LOAD_FAST_AND_CLEAR) belong to
  // that comprehension, not to the generator's loops.
  Ref dis = global(RZ_STR("dis"));
  Ref instrs = Ref::check(PyObject_CallMethod(dis.get(), "get_instructions", "O", code.get()));
  Ref seq = Ref::check(PySequence_List(instrs.get()));
  std::vector<Ref> order;
  Ref cleared = Ref::check(PySet_New(nullptr));
  auto consider = [&](PyObject *nm) {
    if (!PyUnicode_Check(nm)) return;
    if (!check(PySequence_Contains(vars.get(), nm))) return;
    for (auto &o : order)
      if (PyUnicode_Compare(o.get(), nm) == 0) return;
    order.push_back(Ref::borrow(nm));
  };
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(seq.get()); ++i) {
    PyObject *ins = PyList_GET_ITEM(seq.get(), i);
    Ref op = Ref::check(PyObject_GetAttrString(ins, "opname"));
    Ref argval = Ref::check(PyObject_GetAttrString(ins, "argval"));
    if (equals_text(op.get(), "STORE_FAST") || equals_text(op.get(), "STORE_DEREF")) {
      consider(argval.get());
    } else if (equals_text(op.get(), "STORE_FAST_STORE_FAST") && PyTuple_Check(argval.get())) {
      for (Py_ssize_t j = 0; j < PyTuple_GET_SIZE(argval.get()); ++j)
        consider(PyTuple_GET_ITEM(argval.get(), j));
    } else if (equals_text(op.get(), "STORE_FAST_LOAD_FAST") && PyTuple_Check(argval.get()) &&
               PyTuple_GET_SIZE(argval.get()) > 0) {
      consider(PyTuple_GET_ITEM(argval.get(), 0));
    } else if (equals_text(op.get(), "LOAD_FAST_AND_CLEAR")) {
      check(PySet_Add(cleared.get(), argval.get()));
    }
  }
  for (auto &o : order)
    if (!check(PySet_Contains(cleared.get(), o.get()))) kr.names.push_back(o);
}

Ref key_reader_read(const KeyReader &kr) {
  if (kr.single && kr.names.empty()) raise(PyExc_IndexError, "tuple index out of range");
  Ref locals = Ref::check(PyObject_GetAttr(kr.frame.get(), RZ_STR("f_locals")));
  if (kr.single) return Ref::check(PyObject_GetItem(locals.get(), kr.names[0].get()));
  Ref key = Ref::check(PyTuple_New((Py_ssize_t)kr.names.size()));
  for (size_t i = 0; i < kr.names.size(); ++i)
    PyTuple_SET_ITEM(key.get(), (Py_ssize_t)i,
                     Ref::check(PyObject_GetItem(locals.get(), kr.names[i].get())).release());
  untrack_if_atomic(key.get());
  return key;
}

void key_capsule_free(PyObject *capsule) {
  delete static_cast<KeyReader *>(PyCapsule_GetPointer(capsule, "razidezu.genexpr_key"));
}

PyObject *key_function_call(PyObject *capsule, PyObject *) {
  try {
    auto *kr = static_cast<KeyReader *>(PyCapsule_GetPointer(capsule, "razidezu.genexpr_key"));
    if (!kr) throw_pyerr();
    return key_reader_read(*kr).release();
  } catch (...) {
    rz::rethrow_forced_unwind();
    set_error_from_exception();
    return nullptr;
  }
}

PyMethodDef kKeyFunctionDef = {"key", key_function_call, METH_NOARGS,
                               "The current key of the generator."};

// --- addLConstr ---------------------------------------------------------------------------

struct Side {
  LinExprObject *expr = nullptr;
  PyObject *var = nullptr;
  Ref hold;
  Py_ssize_t terms() const { return expr ? (Py_ssize_t)expr->vars.size() : (var ? 1 : 0); }
};

// The left side: an exact LinExpr, a Var, or a number (moved to rhs_c).
void left_side(PyObject *lhs, Side &side, double &rhs_c) {
  if (Py_TYPE(lhs) == (PyTypeObject *)LinExprType) {
    side.expr = as_linexpr(lhs);
    linexpr_flatten(side.expr);
    rhs_c = 0.0 - side.expr->constant;
  } else if (is_var(lhs)) {
    side.var = lhs;
    rhs_c = 0.0;
  } else {
    rhs_c = -host_float(lhs);
  }
  side.hold = Ref::borrow(lhs);
}

void right_expr(PyObject *rhs, Side &side, double &rhs_c) {
  side.expr = as_linexpr(rhs);
  linexpr_flatten(side.expr);
  rhs_c += side.expr->constant;
  side.hold = Ref::borrow(rhs);
}

void fill_side(PyObject *mine, const Side &side, double sign, Scratch *buf) {
  LinSeg seg;
  seg.expr = side.expr;
  seg.var = side.var;
  seg.mult = sign;
  if (side.expr || side.var) push_terms(mine, seg, buf);
}

Ref lconstr_body(PyObject *self, PyObject *lhs, PyObject *sense, PyObject *rhs, PyObject *name) {
  Side left, right;
  double rhs_c = 0.0;
  char sense_c = '<';
  Ref name_ref = Ref::borrow(name);
  ScratchLease buf;
  PyObject *mine = model_cmodel(self);
  QLXmodel *m = model_ptr(self);
  int rc;
  if (isinst(lhs, RZ_STR("TempConstr"))) {
    if (rhs != Py_None) raise_quelix(0, "Invalid argument to Model.addLConstr");
    Ref L = attr_of(lhs, RZ_STR("_lhs"));
    Ref S = attr_of(lhs, RZ_STR("_sense"));
    Ref R = attr_of(lhs, RZ_STR("_rhs"));
    sense_c = code_byte(model_char_code(S.get()));
    left_side(L.get(), left, rhs_c);
    PyObject *r = R.get();
    if (PyFloat_CheckExact(r)) {
      rhs_c += PyFloat_AS_DOUBLE(r);
    } else if (Ref f{PyNumber_Float(r)}) {
      rhs_c += PyFloat_AS_DOUBLE(f.get());
    } else {
      PyErr_Clear();
      if (Py_TYPE(r) == (PyTypeObject *)LinExprType) {
        right_expr(r, right, rhs_c);
      } else {
        right.var = r;
        right.hold = R;
      }
    }
    fill_side(mine, left, 1.0, buf.operator->());
    fill_side(mine, right, -1.0, buf.operator->());
    if (sense != Py_None) {
      Ref empty = text("");
      if (check(PyObject_RichCompareBool(name, empty.get(), Py_NE)))
        raise_quelix(0, "Invalid sense or name to Model.addLConstr");
      name_ref = Ref::borrow(sense);
    }
  } else {
    left_side(lhs, left, rhs_c);
    if (Py_TYPE(rhs) == (PyTypeObject *)LinExprType) {
      right_expr(rhs, right, rhs_c);
    } else if (is_var(rhs)) {
      right.var = rhs;
      right.hold = Ref::borrow(rhs);
    } else if (Ref f{PyNumber_Float(rhs)}) {
      rhs_c += PyFloat_AS_DOUBLE(f.get());
    } else {
      PyErr_Clear();
      if (sense != Py_None) raise_quelix(0, "Invalid argument to Model.addLConstr");
    }
    Py_ssize_t tnz = left.terms() + right.terms();
    if (tnz > 0) {
      sense_c = model_first_char(sense);
      fill_side(mine, left, 1.0, buf.operator->());
      fill_side(mine, right, -1.0, buf.operator->());
    } else {
      double r = rhs_c;
      if (sense != Py_None) {
        sense_c = model_first_char(sense);
      } else {
        if (!(PyBool_Check(lhs) && rhs == Py_None)) raise_quelix(0, "Invalid argument to Model.addLConstr");
        Ref le = QLX_CONST("LESS_EQUAL");
        sense_c = model_first_char(le.get());
        r = (rhs_c != 0.0) ? 0.0 : -1.0;
      }
      Ref holder;
      const char *cname = c_text_of(name_ref.get(), holder);
      rc = QLXaddconstr(m, 0, nullptr, nullptr, sense_c, r, cname);
      check_library(rc, self);
      Py_ssize_t row = model_updatemode_is_one(self) ? PyList_GET_SIZE(model_appendable_registry(self, HandleKind::Constr)) : -1;
      return append_handle(self, HandleKind::Constr, row);
    }
  }
  Ref holder;
  const char *cname = c_text_of(name_ref.get(), holder);
  int n = static_cast<int>(buf->ind.size());
  QLXclean2(&n, buf->ind.data(), buf->val.data());
  rc = QLXaddconstr(m, n, buf->ind.data(), buf->val.data(), sense_c, rhs_c, cname);
  check_library(rc, self);
  Py_ssize_t row = model_updatemode_is_one(self) ? PyList_GET_SIZE(model_appendable_registry(self, HandleKind::Constr)) : -1;
  return append_handle(self, HandleKind::Constr, row);
}

// --- element-index functions -----------------------------------------------------------

bool owns_via_method(PyObject *model, PyObject *obj) {
  Ref r = Ref::check(PyObject_CallMethodOneArg(model, RZ_STR("_owns"), obj));
  return truthy(r.get());
}

Ref extract_varlike(PyObject *source, PyObject *model, Ref *obj_out) {
  Ref obj;
  if (is_var(source))
    obj = Ref::borrow(source);
  else if (isinst(source, RZ_STR("MVar")))
    obj = call_method(source, RZ_STR("item"));
  else
    raise_kind(source, " is not a variable");
  Ref cindex = handle_position(obj.get());
  if (model != Py_None && !owns_via_method(model, obj.get())) raise_not_in_model("Variable not in model");
  Ref zero = Ref::check(PyLong_FromLong(0));
  if (check(PyObject_RichCompareBool(cindex.get(), zero.get(), Py_LT)))
    raise_not_in_model("Variable not in model");
  if (obj_out) *obj_out = obj;
  return cindex;
}

Ref extract_constrlike(PyObject *source, PyObject *model, Ref *obj_out) {
  Ref obj;
  if (isinst(source, RZ_STR("Constr")) || isinst(source, RZ_STR("QConstr")))
    obj = Ref::borrow(source);
  else if (isinst(source, RZ_STR("MConstr")) || isinst(source, RZ_STR("MQConstr")))
    obj = call_method(source, RZ_STR("item"));
  else
    raise_kind(source, " is not a constraint");
  Ref cindex = handle_position(obj.get());
  Ref zero = Ref::check(PyLong_FromLong(0));
  if (check(PyObject_RichCompareBool(cindex.get(), zero.get(), Py_LT)))
    raise_not_in_model("Constraint not in model");
  if (model != Py_None && !owns_via_method(model, obj.get())) raise_not_in_model("Constraint not in model");
  if (obj_out) *obj_out = obj;
  return cindex;
}

// A checked position for the coefficient queries: the handle must be of
// `kind` and of this model (a handle of another kind or model would name
// another element of this one).
long long checked_position(PyObject *self, PyObject *h, bool is_variable) {
  if (is_variable ? !is_var(h) : !isinst(h, RZ_STR("Constr")))
    raise_kind(h, is_variable ? " is not a variable" : " is not a linear constraint");
  long long pos = model_handle_position(h);
  HandleKind kind;
  bool exact = exact_handle(h, &kind);
  if (!model_owns_handle(model_cmodel(self), h, exact)) pos = -1;
  return pos;
}

}  // namespace

// --- members -----------------------------------------------------------------------------

PyObject *Model_addVar(PyObject *const *a) {
  PyObject *self = a[0], *lb = a[1], *ub = a[2], *obj = a[3], *vtype = a[4], *name = a[5],
           *column = a[6];
  model_setup(self);
  std::vector<int> ind;
  std::vector<double> val;
  if (column != Py_None) {
    call_method(column, RZ_STR("_normalize"));
    Ref size = call_method(column, RZ_STR("size"));
    int nz = to_c_int(size.get());
    Ref constrs = attr_of(column, RZ_STR("_constrs"));
    Ref coeffs = attr_of(column, RZ_STR("_coeffs"));
    PyObject *mine = model_cmodel(self);
    for (int i = 0; i < nz; ++i) {
      Ref c = Ref::check(PySequence_GetItem(constrs.get(), i));
      // A handle of another kind would name another element of this model.
      if (!isinst(c.get(), RZ_STR("Constr"))) raise_kind(c.get(), " is not a linear constraint");
      long long pos = model_handle_position(c.get());
      HandleKind kind;
      if (pos < 0 || !model_owns_handle(mine, c.get(), exact_handle(c.get(), &kind)))
        raise_not_in_model("Constraint not in model");
      if (pos > INT32_MAX) raise(PyExc_OverflowError, "position out of the library's range");
      Ref coeff = Ref::check(PySequence_GetItem(coeffs.get(), i));
      ind.push_back(static_cast<int>(pos));
      val.push_back(as_double(coeff.get()));
    }
  }
  char vtype_c = model_first_char(vtype);
  Ref holder;
  const char *cname = equals_text(name, "") ? nullptr : c_text_of(name, holder);
  double o = as_double(obj), l = as_double(lb), u = as_double(ub);
  int rc = QLXaddvar(model_ptr(self), (int)ind.size(), ind.empty() ? nullptr : ind.data(),
                     val.empty() ? nullptr : val.data(), o, l, u, vtype_c, cname);
  check_library(rc, self);
  Py_ssize_t col = model_updatemode_is_one(self) ? PyList_GET_SIZE(model_appendable_registry(self, HandleKind::Var)) : -1;
  return append_handle(self, HandleKind::Var, col).release();
}

// --- addVars, in steps ----------------------------------------------------------------------

namespace {

void addvars_check_keywords(PyObject *kwargs) {
  Ref unknown = Ref::check(PyList_New(0));
  PyObject *k, *v;
  Py_ssize_t p = 0;
  while (PyDict_Next(kwargs, &p, &k, &v)) {
    static const char *kKnown[] = {"lb", "ub", "obj", "vtype", "name"};
    bool known = false;
    for (const char *kn : kKnown) known = known || equals_text(k, kn);
    if (!known) check(PyList_Append(unknown.get(), k));
  }
  if (PyList_GET_SIZE(unknown.get())) {
    Ref text = Ref::check(PyObject_Str(unknown.get()));
    raisef(PyExc_TypeError, "addVars() got unexpected keyword argument(s) %U", text.get());
  }
}

// The variables' names: one buffer of NUL-terminated names, one start per
// variable. `with_names` is false when every name is empty.
struct AddVarsNames {
  std::string store;
  std::vector<size_t> starts;
  bool with_names = false;
};

void addvars_names(PyObject *keys, PyObject *kw, Py_ssize_t num, AddVarsNames &out) {
  std::string &store = out.store;
  std::vector<size_t> &starts = out.starts;
  PyObject *name = PyDict_GetItemWithError(kw, RZ_STR("name"));
  if (!name && PyErr_Occurred()) throw_pyerr();
  Ref empty = text("");
  Ref hold_name = Ref::borrow(name ? name : empty.get());
  name = hold_name.get();
  if (equals(name, empty.get()) || equals(name, Py_None)) return;
  starts.reserve(num);
  Ref base;  // the base name that subscripts every key, if any
  Ref names;
  if (PyUnicode_Check(name)) {
    base = Ref::borrow(name);
  } else {
    names = listify(keys, kw, RZ_STR("name"), empty.get());
    check_length(names.get(), num);
    PyObject *first = entry(names.get(), 0);
    PyObject *last = PyList_GET_ITEM(names.get(), PyList_GET_SIZE(names.get()) - 1);
    if (truthy(first) && equals(first, last)) base = Ref::borrow(first);
  }
  const char *btext = nullptr;
  Py_ssize_t blen = 0;
  if (base && PyUnicode_CheckExact(base.get()) && truthy(base.get())) {
    btext = PyUnicode_AsUTF8AndSize(base.get(), &blen);
    if (!btext) throw_pyerr();
    if (!PyUnicode_IS_ASCII(base.get())) btext = nullptr;
  }
  size_t total = 0;
  for (Py_ssize_t i = 0; i < num; ++i) {
    PyObject *key = PyList_GET_ITEM(keys, i);
    starts.push_back(store.size());
    if (btext && append_indexed_fast(store, btext, (size_t)blen, key)) {
      ++total;
    } else if (base) {
      Ref n = indexname(base.get(), key);
      total += (size_t)PyUnicode_GET_LENGTH(n.get());
      append_ascii(store, n.get());
    } else {
      PyObject *n = entry(names.get(), i);
      Py_ssize_t len = PyObject_Size(n);
      if (len < 0) throw_pyerr();
      total += (size_t)len;
      append_ascii(store, n);
    }
    // A NUL would cut the name short in the library, so that two keys
    // could share a name: refused as addVar refuses it.
    if (std::memchr(store.data() + starts.back(), 0, store.size() - starts.back()))
      raise(PyExc_ValueError, "embedded null byte");
    store.push_back('\0');
  }
  out.with_names = total > 0;
}

// lb, ub and obj: one float for all, or one value per key.
void addvars_numbers(PyObject *keys, PyObject *kw, Py_ssize_t num, std::vector<double> &clb,
                     std::vector<double> &cub, std::vector<double> &cobj) {
  struct Opt {
    const char *key;
    std::vector<double> *out;
  };
  Ref inf = QLX_CONST("INFINITY");
  Ref zero = Ref::check(PyFloat_FromDouble(0.0));
  const Opt opts[3] = {{"lb", &clb}, {"ub", &cub}, {"obj", &cobj}};
  for (int o = 0; o < 3; ++o) {
    Ref key = text(opts[o].key);
    PyObject *dflt = o == 1 ? inf.get() : zero.get();
    PyObject *v = PyDict_GetItemWithError(kw, key.get());
    if (!v && PyErr_Occurred()) throw_pyerr();
    Ref hold = Ref::borrow(v ? v : dflt);
    std::vector<double> &out = *opts[o].out;
    if (PyFloat_Check(hold.get())) {
      double d = as_double(hold.get());
      std::fill(out.begin(), out.end(), d);
    } else {
      Ref values = listify(keys, kw, key.get(), dflt);
      check_length(values.get(), num);
      for (Py_ssize_t i = 0; i < num; ++i) out[i] = as_double(entry(values.get(), i));
    }
  }
}

void addvars_types(PyObject *keys, PyObject *kw, Py_ssize_t num, std::vector<char> &ctype) {
  Ref cont = QLX_CONST("CONTINUOUS");
  Ref key = text("vtype");
  PyObject *v = PyDict_GetItemWithError(kw, key.get());
  if (!v && PyErr_Occurred()) throw_pyerr();
  Ref hold = Ref::borrow(v ? v : cont.get());
  if (PyUnicode_Check(hold.get())) {
    char c = code_byte(model_char_code(hold.get()));
    std::fill(ctype.begin(), ctype.end(), c);
  } else {
    Ref values = listify(keys, kw, key.get(), cont.get());
    check_length(values.get(), num);
    for (Py_ssize_t i = 0; i < num; ++i) ctype[i] = code_byte(model_char_code(entry(values.get(), i)));
  }
}

// The result dictionary of addVars with its keys checked, before the
// library adds anything.
struct AddVarsKeys {
  Ref d;                       // the tupledict, filled with the keys
  bool exact_td = false;       // the module's own class (not a script's subclass)
  std::vector<Ref> held;       // the ordinals' objects
  std::vector<PyObject *> ords;
};

// Every key must be hashable and distinct before the library adds
// anything: the result dictionary is filled with the keys first (its
// values set to the handles afterwards, in place), and its key order is
// the order of the keys, which needs no table of ordinals. A script's
// subclass gets its items through the dictionary's own store and its order
// through setord, as before; its keys are checked in a table of their own.
// The ordinals are kept in `ords` (each held by `held`) so that the
// handles can share them: under UpdateMode 1 the first variables of a
// model have indices equal to their ordinals, and keys made from a count
// are those same integers. One object per value instead of up to two.
void addvars_key_table(PyObject *keys, Py_ssize_t num, AddVarsKeys &k) {
  Ref cls = global(RZ_STR("tupledict"));
  k.d = Ref::check(PyObject_CallNoArgs(cls.get()));
  k.exact_td = (PyObject *)Py_TYPE(k.d.get()) == g_tupledict_class;
  Ref seen = k.exact_td ? Ref::borrow(k.d.get()) : Ref::check(PyDict_New());
  k.held.resize((size_t)num);
  k.ords.resize((size_t)num);
  for (Py_ssize_t i = 0; i < num; ++i) {
    PyObject *key = PyList_GET_ITEM(keys, i);
    Ref n;
    if (PyLong_CheckExact(key)) {
      Py_ssize_t v = PyLong_AsSsize_t(key);
      if (v == -1 && PyErr_Occurred())
        PyErr_Clear();  // a key too large for an ordinal
      else if (v == i)
        n = Ref::borrow(key);
    }
    if (!n) n = Ref::check(PyLong_FromSsize_t(i));
    check(PyDict_SetItem(seen.get(), key, Py_None));
    k.ords[(size_t)i] = n.get();
    k.held[(size_t)i] = std::move(n);
  }
  if (PyDict_GET_SIZE(seen.get()) != num) {
    PyErr_SetString(PyExc_KeyError, "Duplicate keys in Model.addVars()");
    throw_pyerr();
  }
}

// The new variables' handles, appended to the model's registry.
Ref addvars_handles(PyObject *self, Py_ssize_t num, std::vector<PyObject *> &ords, CollectorPause &pause) {
  PyObject *reg = model_live_registry(self, HandleKind::Var);
  Py_ssize_t col = model_updatemode_is_one(self) ? PyList_GET_SIZE(reg) : -1;
  Ref handles = Ref::check(PyList_New(num));
  // Out of the collector's sight while it has empty slots: the collector
  // runs while the handles are made, and its callbacks may look at every
  // object it tracks.
  PyObject_GC_UnTrack(handles.get());
  new_handles(HandleKind::Var, model_cmodel(self), col, num, nullptr, PySequence_Fast_ITEMS(handles.get()), &pause,
              col == 0 ? ords.data() : nullptr);
  PyObject_GC_Track(handles.get());
  Py_ssize_t end = PyList_GET_SIZE(reg);
  check(PyList_SetSlice(reg, end, end, handles.get()));
  return handles;
}

// The tupledict of key -> handle: the handles set as the values of the keys
// already in it; the module's own class keeps its keys' order without a
// table of ordinals, a replacement class gets its setord.
Ref addvars_result(PyObject *keys, PyObject *handles, AddVarsKeys &k) {
  Py_ssize_t num = PyList_GET_SIZE(keys);
  for (Py_ssize_t i = 0; i < num; ++i)
    check(PyDict_SetItem(k.d.get(), PyList_GET_ITEM(keys, i), PyList_GET_ITEM(handles, i)));
  if (k.exact_td) {
    tupledict_set_in_order(k.d.get(), num);
    set_field(k.d.get(), RZ_STR("_tupledict__keys"), Py_None);
  } else {
    Ref r = Ref::check(PyObject_CallMethodOneArg(k.d.get(), RZ_STR("setord"), keys));
  }
  return std::move(k.d);
}

}  // namespace

PyObject *Model_addVars(PyObject *const *a) {
  PyObject *self = a[0], *indexes = a[1], *kwargs = a[2];
  if (model_cmodel(self) == Py_None) raise_quelix(0, "Model has already been freed");
  addvars_check_keywords(kwargs);
  CollectorPause pause;
  Ref keys = build_keys(indexes);
  Ref kw = Ref::check(PyDict_Copy(kwargs));
  Py_ssize_t num = PyList_GET_SIZE(keys.get());
  if (num == 0) {
    Ref empty = Ref::check(PyList_New(0));
    Ref cls = global(RZ_STR("tupledict"));
    return PyObject_CallOneArg(cls.get(), empty.get());
  }
  if (num > INT32_MAX) raise(PyExc_OverflowError, "too many variables for one call");
  model_setup(self);

  AddVarsNames names;
  addvars_names(keys.get(), kw.get(), num, names);
  std::vector<double> clb(num), cub(num), cobj(num);
  std::vector<char> ctype(num);
  addvars_numbers(keys.get(), kw.get(), num, clb, cub, cobj);
  addvars_types(keys.get(), kw.get(), num, ctype);
  AddVarsKeys key_table;
  addvars_key_table(keys.get(), num, key_table);

  std::vector<char *> cname;
  if (names.with_names) {
    cname.resize(num);
    for (Py_ssize_t i = 0; i < num; ++i) cname[i] = &names.store[names.starts[i]];
  }
  int rc = QLXaddvars(model_ptr(self), (int)num, 0, nullptr, nullptr, nullptr, cobj.data(),
                      clb.data(), cub.data(), ctype.data(), names.with_names ? cname.data() : nullptr);
  check_library(rc, self);
  Ref handles = addvars_handles(self, num, key_table.ords, pause);
  return addvars_result(keys.get(), handles.get(), key_table).release();
}

PyObject *Model___addConstr(PyObject *const *a) {
  return core(a[0], a[1], a[2], num_of(a[3]), num_of(a[4]), a[5]).release();
}

PyObject *Model_addConstr(PyObject *const *a) {
  return dispatch(a[0], a[1], a[2], a[3], a[4], false).release();
}

PyObject *Model_addQConstr(PyObject *const *a) {
  return dispatch(a[0], a[1], a[2], a[3], a[4], true).release();
}

PyObject *Model_addRange(PyObject *const *a) { return add_range(a[0], a[1], a[2], a[3], a[4]).release(); }

PyObject *Model_addLConstr(PyObject *const *a) {
  PyObject *self = a[0];
  model_setup(self);
  try {
    return lconstr_body(self, a[1], a[2], a[3], a[4]).release();
  } catch (...) {
    rz::rethrow_forced_unwind();
    set_error_from_exception();
  }
  replace_error([] { return quelix_error(0, "Invalid argument to Model.addLConstr"); });
}

// The ordinal `n` of a key of addConstrs as a host integer: the new
// constraint's own index object when that holds the same value (the
// constraints of a model's first addConstrs under UpdateMode 1), so that
// the two share one object.
Ref ordinal(PyObject *handle, Py_ssize_t n) {
  HandleKind kind;
  if (exact_handle(handle, &kind) && kind == HandleKind::Constr) {
    long long v;
    if (raw_index(handle, key_rowno(), &v) && v == n) return raw_index_obj(handle, key_rowno());
  }
  return Ref::check(PyLong_FromSsize_t(n));
}

// A new constraint whose key is a host integer equal to its row number
// keeps the key as its index object, so that one integer serves both (only
// the object's identity changes: the value is the same).
void share_index_with_key(PyObject *handle, PyObject *key) {
  if (!PyLong_CheckExact(key)) return;
  HandleKind kind;
  if (!exact_handle(handle, &kind) || kind != HandleKind::Constr) return;
  const SlotLayout *layout = slot_layout(handle);
  if (!layout || slot_fields_raw_dict(handle, layout)) return;
  PyObject *ix = slot_fields_get(handle, layout, key_rowno());
  if (!ix || ix == key || !PyLong_CheckExact(ix)) return;
  if (check(PyObject_RichCompareBool(ix, key, Py_EQ))) slot_fields_set(handle, layout, key_rowno(), key);
}

PyObject *Model_addConstrs(PyObject *const *a) {
  PyObject *self = a[0], *constrs = a[1], *name = a[2];
  KeyReader kr;
  try {
    key_reader_init(kr, constrs);
  } catch (const PyErrSet &) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw;
    replace_error([] {
      Ref msg = text("Missing constraint index");
      return Ref::check(PyObject_CallOneArg(PyExc_KeyError, msg.get()));
    });
  }
  Ref cls = global(RZ_STR("tupledict"));
  Ref d = Ref::check(PyObject_CallNoArgs(cls.get()));
  bool exact_td = (PyObject *)Py_TYPE(d.get()) == g_tupledict_class;
  // addConstr itself when a subclass has not replaced it.
  Ref model_cls = global(RZ_STR("Model"));
  bool native = PyType_Check(model_cls.get()) &&
                type_lookup(Py_TYPE(self), RZ_STR("addConstr")) ==
                    type_lookup((PyTypeObject *)model_cls.get(), RZ_STR("addConstr"));
  Ref underscore = text("_");
  Ref empty = text("");
  // Every item leaves a handle behind in the registry: collector passes over
  // the growing registry would cost more than the rows themselves. The
  // expressions of the items are freed by reference counting as usual.
  CollectorPause pause;
  Ref it = Ref::check(PyObject_GetIter(constrs));
  while (Ref c{PyIter_Next(it.get())}) {
    Ref k = key_reader_read(kr);
    Ref n;
    if (PyDict_Check(name)) {
      n = Ref::check(PyObject_CallMethodObjArgs(name, RZ_STR("get"), k.get(), empty.get(), nullptr));
    } else if (equals(name, underscore.get())) {
      n = k;
    } else {
      n = indexname(name, k.get());
    }
    Ref r;
    if (native) {
      r = dispatch(self, c.get(), Py_None, Py_None, n.get(), false);
      share_index_with_key(r.get(), k.get());
    } else {
      Ref fn = Ref::check(PyObject_GetAttrString(self, "addConstr"));
      Ref kwnames = Ref::check(Py_BuildValue("(s)", "name"));
      PyObject *args[] = {c.get(), n.get()};
      r = Ref::check(PyObject_Vectorcall(fn.get(), args, 1, kwnames.get()));
    }
    if (exact_td) {
      // tupledict.__setitem__ of the module's own class, done in place: the
      // pair, then the key's ordinal (the number of ordinals recorded so
      // far), and the cached key list dropped.
      Py_ssize_t before = PyDict_GET_SIZE(d.get());
      check(PyDict_SetItem(d.get(), k.get(), r.get()));
      if (!tupledict_assigned(d.get(), k.get(), before)) {
        PyObject *pos = field(d.get(), RZ_STR("_tupledict__pos"));
        if (pos && PyDict_CheckExact(pos)) {
          Ref hold = Ref::borrow(pos);
          check(PyDict_SetItem(pos, k.get(), ordinal(r.get(), PyDict_GET_SIZE(pos)).get()));
        } else {
          // A script replaced the ordinals: recorded as __setitem__ records them.
          check(PyObject_SetItem(d.get(), k.get(), r.get()));
        }
      }
    } else {
      check(PyObject_SetItem(d.get(), k.get(), r.get()));
    }
  }
  if (exact_td) set_field(d.get(), RZ_STR("_tupledict__keys"), Py_None);
  if (PyErr_Occurred()) throw_pyerr();
  return d.release();
}

PyObject *Model___indexname(PyObject *const *a) { return indexname(a[0], a[1]).release(); }

PyObject *Model___genexpr_key(PyObject *const *a) {
  auto *kr = new KeyReader();
  try {
    key_reader_init(*kr, a[0]);
  } catch (...) {
    rz::rethrow_forced_unwind();
    delete kr;
    throw;
  }
  Ref capsule(PyCapsule_New(kr, "razidezu.genexpr_key", key_capsule_free));
  if (!capsule) {
    delete kr;
    throw_pyerr();
  }
  return PyCFunction_New(&kKeyFunctionDef, capsule.get());
}

PyObject *Model___listify___init__(PyObject *const *a) {
  PyObject *self = a[0];
  Ref keys = build_keys(a[1]);
  check(PyObject_SetAttrString(self, "index", keys.get()));
  check(PyObject_SetAttrString(self, "kwargs", a[2]));
  Ref len = Ref::check(PyLong_FromSsize_t(PyList_GET_SIZE(keys.get())));
  check(PyObject_SetAttrString(self, "len", len.get()));
  return none();
}

PyObject *Model___listify_flatten(PyObject *const *a) { return flatten(a[1]).release(); }

PyObject *Model___listify_listify(PyObject *const *a) {
  Ref index = Ref::check(PyObject_GetAttrString(a[0], "index"));
  Ref kwargs = Ref::check(PyObject_GetAttrString(a[0], "kwargs"));
  if (!PyDict_Check(kwargs.get())) raise(PyExc_TypeError, "kwargs must be a dict");
  return listify(index.get(), kwargs.get(), a[1], a[2]).release();
}

PyObject *Model_getCoeff(PyObject *const *a) {
  PyObject *self = a[0], *constr = a[1], *var = a[2];
  model_setup(self);
  long long col = checked_position(self, var, true);
  long long row = checked_position(self, constr, false);
  if (col < 0 || col >= int_field(self, RZ_STR("_Model__livevars")))
    raise_not_in_model("Variable not in model");
  if (row < 0 || row >= int_field(self, RZ_STR("_Model__liveconstrs")))
    raise_not_in_model("Constraint not in model");
  double v = 0.0;
  int rc = QLXgetcoeff(model_ptr(self), (int)row, (int)col, &v);
  check_library(rc, self);
  return PyFloat_FromDouble(v);
}

PyObject *Model_chgCoeff(PyObject *const *a) {
  PyObject *self = a[0], *constr = a[1], *var = a[2];
  model_setup(self);
  long long col = checked_position(self, var, true);
  long long row = checked_position(self, constr, false);
  double value = as_double(a[3]);
  if (col < 0) raise_not_in_model("Variable not in model");
  if (row < 0) raise_not_in_model("Constraint not in model");
  if (col > INT32_MAX || row > INT32_MAX) raise(PyExc_OverflowError, "position out of the library's range");
  int r = (int)row, c = (int)col;
  int rc = QLXchgcoeffs(model_ptr(self), 1, &r, &c, &value);
  check_library(rc, self);
  return none();
}

PyObject *Model_getCol(PyObject *const *a) {
  PyObject *self = a[0];
  model_setup(self);
  long long col = checked_position(self, a[1], true);
  if (col < 0 || col >= int_field(self, RZ_STR("_Model__livevars")))
    raise_not_in_model("Variable not in model");
  QLXmodel *m = model_ptr(self);
  size_t nz = 0;
  int rc = QLXXgetvars(m, &nz, nullptr, nullptr, nullptr, (int)col, 1);
  check_library(rc, self);
  std::vector<int> ind(nz + 1);
  std::vector<double> val(nz + 1);
  size_t beg[1] = {0};
  rc = QLXXgetvars(m, &nz, beg, ind.data(), val.data(), (int)col, 1);
  check_library(rc, self);
  if (nz > ind.size()) raise(PyExc_RuntimeError, "the library changed the column size between calls");
  Ref coeffs = Ref::check(PyList_New((Py_ssize_t)nz));
  Ref constrs = Ref::check(PyList_New((Py_ssize_t)nz));
  for (size_t i = 0; i < nz; ++i) {
    PyList_SET_ITEM(constrs.get(), (Py_ssize_t)i,
                    Py_NewRef(registry_item(self, HandleKind::Constr, ind[i])));
    PyList_SET_ITEM(coeffs.get(), (Py_ssize_t)i, check(PyFloat_FromDouble(val[i])));
  }
  Ref cls = global(RZ_STR("Column"));
  return PyObject_CallFunctionObjArgs(cls.get(), coeffs.get(), constrs.get(), nullptr);
}

namespace {

// The position of the constraint that getRow or getQCRow reads: one of the
// model's own of class `cls` (the position of a constraint of the other
// kind would read another row).
int row_position(PyObject *self, PyObject *arg, PyObject *cls, const char *refusal) {
  model_setup(self);
  Ref obj;
  Ref cindex = extract_constrlike(arg, self, &obj);
  if (!isinst(obj.get(), cls)) raise_kind(arg, refusal);
  return to_c_int(cindex.get());
}

}  // namespace

PyObject *Model_getRow(PyObject *const *a) {
  PyObject *self = a[0];
  int row = row_position(self, a[1], RZ_STR("Constr"), " is not a linear constraint");
  QLXmodel *m = model_ptr(self);
  size_t nz = 0;
  int rc = QLXXgetconstrs(m, &nz, nullptr, nullptr, nullptr, row, 1);
  check_library(rc, self);
  std::vector<int> ind(nz + 1);
  std::vector<double> val(nz + 1);
  size_t beg[1] = {0};
  rc = QLXXgetconstrs(m, &nz, beg, ind.data(), val.data(), row, 1);
  check_library(rc, self);
  if (nz > ind.size()) raise(PyExc_RuntimeError, "the library changed the row size between calls");
  Ref e = linexpr_new();
  for (size_t i = 0; i < nz; ++i)
    linexpr_append(as_linexpr(e.get()), val[i], registry_item(self, HandleKind::Var, ind[i]));
  return e.release();
}

PyObject *Model_getQCRow(PyObject *const *a) {
  PyObject *self = a[0];
  int qc = row_position(self, a[1], RZ_STR("QConstr"), " is not a quadratic constraint");
  QLXmodel *m = model_ptr(self);
  int lnz = 0, qnz = 0;
  int rc = QLXgetqconstr(m, qc, &lnz, nullptr, nullptr, &qnz, nullptr, nullptr, nullptr);
  check_library(rc, self);
  std::vector<int> lind(lnz + 1), qrow(qnz + 1), qcol(qnz + 1);
  std::vector<double> lval(lnz + 1), qval(qnz + 1);
  int lnz2 = 0, qnz2 = 0;
  rc = QLXgetqconstr(m, qc, &lnz2, lind.data(), lval.data(), &qnz2, qrow.data(), qcol.data(), qval.data());
  check_library(rc, self);
  if (lnz2 > lnz || qnz2 > qnz) raise(PyExc_RuntimeError, "the library changed the row size between calls");
  Ref e = quadexpr_new();
  QuadExprObject *q = as_quadexpr(e.get());
  for (int i = 0; i < lnz2; ++i) linexpr_append(as_linexpr(q->lin), lval[i], registry_item(self, HandleKind::Var, lind[i]));
  quad_append_terms(self, q, qnz2, qrow.data(), qcol.data(), qval.data());
  return e.release();
}

PyObject *util__extract_varlike_cindex(PyObject *const *a) {
  return extract_varlike(a[0], a[1], nullptr).release();
}

PyObject *util__extract_constrlike_cindex(PyObject *const *a) {
  return extract_constrlike(a[0], a[1], nullptr).release();
}

}  // namespace rz
