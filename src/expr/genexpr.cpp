// The general expressions. `_special_gcargs_concat` collects
// the operands of the makers; `GenExpr` is the common base (it only refuses
// comparisons, which makes every general expression unhashable); each of the
// six subclasses records the operands of one kind of general function and
// adds itself to a model as a general constraint; the makers abs_, and_,
// or_, max_, min_ and norm build them, and all_ and any_ are second names of
// and_ and or_.
//
// A general expression only records what it was given: no copy, no check,
// no library call. Its operands are checked by the model's addGenConstr*
// member of its kind when the expression is added.
#include <array>

#include "docs/expr.h"
#include "services/units.h"
#include "runtime/errors.h"
#include "runtime/capsules.h"
#include "runtime/module.h"
#include "runtime/pyutil.h"

namespace rz {
namespace {

// --- the base: comparisons are refused ---------------------------------------

// __eq__ and __ne__: a general expression can only stand on the right of
// `var == genexpr`, which the variable's own comparison builds; reaching the
// expression's comparison means it stands elsewhere.
PyObject *genexpr_compare(PyObject *const *) {
  raise_invalid_argument(
      "General expressions can only be the right hand side part of an assignment to a single "
      "variable");
}

constexpr Member kGenExprMembers[] = {
    {"__ne__", Kind::Method, "(self, other)", genexpr_compare},
    {"__eq__", Kind::Method, "(self, other)", genexpr_compare},
};

constexpr ClassDecl kGenExpr = class_decl("GenExpr", "object", docs::kGenExpr, kGenExprMembers);

// --- the six kinds ------------------------------------------------------------

// One kind of general expression: its fields in constructor order, the order
// in which its printed form shows them, the printed form (a format with one
// %U per field) and the model member that adds it.
struct GenKind {
  int nfields;
  std::array<const char *, 2> fields;
  std::array<int, 2> shown;
  const char *format;
  const char *adder;
};

constexpr GenKind kAbsKind{1, {"argvar"}, {0}, "<quelix.GenExprAbs: (%U)>", "addGenConstrAbs"};
constexpr GenKind kAndKind{1, {"argvars"}, {0}, "<quelix.GenExprAnd: (%U)>", "addGenConstrAnd"};
constexpr GenKind kOrKind{1, {"argvars"}, {0}, "<quelix.GenExprOr: (%U)>", "addGenConstrOr"};
constexpr GenKind kMaxKind{2, {"argvars", "constant"}, {0, 1},
                           "<quelix.GenExprMax: (%U), constant=%U>", "addGenConstrMax"};
constexpr GenKind kMinKind{2, {"argvars", "constant"}, {0, 1},
                           "<quelix.GenExprMin: (%U), constant=%U>", "addGenConstrMin"};
// The norm's printed form puts the norm number first.
constexpr GenKind kNormKind{2, {"argvars", "which"}, {1, 0}, "<quelix.GenExprNorm-%U: (%U)>",
                            "addGenConstrNorm"};

// __init__(self, <fields>): stores the very objects given, by the ordinary
// attribute store (a subclass may define its own __setattr__).
template <const GenKind &K>
PyObject *genexpr_init(PyObject *const *a) {
  for (int i = 0; i < K.nfields; ++i) check(PyObject_SetAttrString(a[0], K.fields[i], a[1 + i]));
  return none();
}

// __repr__(self): the format filled with str() of the fields, read as a
// script reads them (they may have been rebound).
template <const GenKind &K>
PyObject *genexpr_repr(PyObject *const *a) {
  std::array<Ref, 2> text;
  for (int i = 0; i < K.nfields; ++i) {
    Ref value = getattr(a[0], K.fields[K.shown[i]]);
    text[i] = Ref::check(PyObject_Str(value.get()));
  }
  if (K.nfields == 1) return PyUnicode_FromFormat(K.format, text[0].get());
  return PyUnicode_FromFormat(K.format, text[0].get(), text[1].get());
}

// _addAsConstr(self, model, resvar, name): model.<adder>(resvar, <fields>,
// name), the member read before the fields as the host's call expression
// does; its result and its errors pass through unchanged.
template <const GenKind &K>
PyObject *genexpr_add_as_constr(PyObject *const *a) {
  PyObject *self = a[0], *model = a[1], *resvar = a[2], *name = a[3];
  Ref adder = getattr(model, K.adder);
  std::array<Ref, 2> values;
  std::array<PyObject *, 4> args{resvar};
  for (int i = 0; i < K.nfields; ++i) {
    values[i] = getattr(self, K.fields[i]);
    args[1 + i] = values[i].get();
  }
  args[1 + K.nfields] = name;
  return PyObject_Vectorcall(adder.get(), args.data(), 2 + K.nfields, nullptr);
}

template <const GenKind &K>
constexpr std::array<Member, 3> kind_members(const char *init_sig) {
  return {{
      {"__init__", Kind::Method, init_sig, genexpr_init<K>},
      {"__repr__", Kind::Method, "(self)", genexpr_repr<K>},
      {"_addAsConstr", Kind::Method, "(self, model, resvar, name)", genexpr_add_as_constr<K>},
  }};
}

constexpr auto kGenExprAbsMembers = kind_members<kAbsKind>("(self, argvar)");
constexpr auto kGenExprAndMembers = kind_members<kAndKind>("(self, argvars)");
constexpr auto kGenExprOrMembers = kind_members<kOrKind>("(self, argvars)");
constexpr auto kGenExprMaxMembers = kind_members<kMaxKind>("(self, argvars, constant)");
constexpr auto kGenExprMinMembers = kind_members<kMinKind>("(self, argvars, constant)");
constexpr auto kGenExprNormMembers = kind_members<kNormKind>("(self, argvars, which)");

// Each names its base `GenExpr`, which the class statement looks up in the
// module namespace.
constexpr ClassDecl kGenExprAbs = class_decl("GenExprAbs", "GenExpr", nullptr, kGenExprAbsMembers);
constexpr ClassDecl kGenExprAnd = class_decl("GenExprAnd", "GenExpr", nullptr, kGenExprAndMembers);
constexpr ClassDecl kGenExprOr = class_decl("GenExprOr", "GenExpr", nullptr, kGenExprOrMembers);
constexpr ClassDecl kGenExprMax = class_decl("GenExprMax", "GenExpr", nullptr, kGenExprMaxMembers);
constexpr ClassDecl kGenExprMin = class_decl("GenExprMin", "GenExpr", nullptr, kGenExprMinMembers);
constexpr ClassDecl kGenExprNorm =
    class_decl("GenExprNorm", "GenExpr", nullptr, kGenExprNormMembers);

// --- collecting the operands --------------------------------------------------

// Whether the pending error is one that taking an argument apart may
// ordinarily raise (the argument cannot be iterated, or its iteration
// failed). Interrupts, exits and memory exhaustion are never swallowed.
bool ordinary_error_pending() {
  return PyErr_ExceptionMatches(PyExc_TypeError) || PyErr_ExceptionMatches(PyExc_ValueError) ||
         PyErr_ExceptionMatches(PyExc_ZeroDivisionError) ||
         PyErr_ExceptionMatches(PyExc_OverflowError);
}

// Appends to `out` the items that iterating `arg` yields (items yielded
// before a failure stay). A tupledict contributes its values in key order.
// The items are taken by iteration, not by the host's `list += arg`, which
// would hand a NumPy array to NumPy's addition instead of taking its items.
void extend_by(PyObject *out, PyObject *arg) {
  Ref values;
  if (is_instance_of(arg, "tupledict")) {
    values = call_method(arg, RZ_STR("values"));
    arg = values.get();
  }
  Ref it = Ref::check(PyObject_GetIter(arg));
  while (Ref item{PyIter_Next(it.get())}) check(PyList_Append(out, item.get()));
  if (PyErr_Occurred()) throw_pyerr();
}

bool is_zero_dim_matrix(PyObject *arg) {
  if (!is_instance_of(arg, "MVar") && !is_instance_of(arg, "MLinExpr") && !is_instance_of(arg, "MQuadExpr"))
    return false;
  Ref ndim = getattr(arg, RZ_STR("ndim"));
  Ref zero = integer(0);
  return equals(ndim.get(), zero.get());
}

// _special_gcargs_concat(*args): a new list of the items of every argument,
// one level deep; an argument that cannot be taken apart (a variable, a
// number, None) is kept as one item.
PyObject *special_gcargs_concat(PyObject *const *a) {
  PyObject *args = a[0];
  Ref out = Ref::check(PyList_New(0));
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args); ++i) {
    PyObject *arg = PyTuple_GET_ITEM(args, i);
    // A 0-dimensional matrix object (a matrix variable's item x[i]) is one
    // operand: its iteration yields nothing, which would drop it unseen.
    if (is_zero_dim_matrix(arg)) {
      check(PyList_Append(out.get(), arg));
      continue;
    }
    try {
      extend_by(out.get(), arg);
    } catch (const PyErrSet &) {
      if (!ordinary_error_pending()) throw;
      PyErr_Clear();
      check(PyList_Append(out.get(), arg));
    }
  }
  return out.release();
}

// --- the makers -------------------------------------------------------------------

// <cls>(_special_gcargs_concat(*args)[, constant]), both names looked up
// when called.
Ref make_from_concat(const char *cls, PyObject *args, PyObject *constant = nullptr) {
  Ref concat_fn = global("_special_gcargs_concat");
  Ref argvars = Ref::check(PyObject_Call(concat_fn.get(), args, nullptr));
  Ref kind = global(cls);
  if (!constant) return Ref::check(PyObject_CallOneArg(kind.get(), argvars.get()));
  return Ref::check(PyObject_CallFunctionObjArgs(kind.get(), argvars.get(), constant, nullptr));
}

PyObject *abs_(PyObject *const *a) {
  Ref kind = global("GenExprAbs");
  return PyObject_CallOneArg(kind.get(), a[0]);
}
PyObject *and_(PyObject *const *a) { return make_from_concat("GenExprAnd", a[0]).release(); }
PyObject *or_(PyObject *const *a) { return make_from_concat("GenExprOr", a[0]).release(); }
PyObject *max_(PyObject *const *a) { return make_from_concat("GenExprMax", a[0], a[1]).release(); }
PyObject *min_(PyObject *const *a) { return make_from_concat("GenExprMin", a[0], a[1]).release(); }
// The vector is kept as given (not collected): any form that the model's
// addGenConstrNorm takes.
PyObject *norm(PyObject *const *a) {
  Ref kind = global("GenExprNorm");
  return PyObject_CallFunctionObjArgs(kind.get(), a[0], a[1], nullptr);
}

// The makers carry one-line doc strings; _special_gcargs_concat carries none.
constexpr FunctionDecl kSpecialGcargsConcat{"_special_gcargs_concat", "(*args)",
                                            special_gcargs_concat};
constexpr FunctionDecl kAbs{"abs_", "(argvar)", abs_, docs::kModule_abs_};
constexpr FunctionDecl kAnd{"and_", "(*args)", and_, docs::kModule_and_};
constexpr FunctionDecl kOr{"or_", "(*args)", or_, docs::kModule_or_};
constexpr FunctionDecl kMax{"max_", "(*args, constant=None)", max_, docs::kModule_max_};
constexpr FunctionDecl kMin{"min_", "(*args, constant=None)", min_, docs::kModule_min_};
constexpr FunctionDecl kNorm{"norm", "(argvars, which)", norm, docs::kModule_norm};

}  // namespace

void unit_genexpr() {
  define_function(kSpecialGcargsConcat);
  define_class(kGenExpr);
  define_class(kGenExprAbs);
  define_function(kAbs);
  define_class(kGenExprAnd);
  define_function(kAnd);
  alias("all_", "and_");
  define_class(kGenExprOr);
  define_function(kOr);
  alias("any_", "or_");
  define_class(kGenExprMax);
  define_function(kMax);
  define_class(kGenExprMin);
  define_function(kMin);
  define_class(kGenExprNorm);
  define_function(kNorm);
}

}  // namespace rz
