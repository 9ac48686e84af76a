// The class Column, the coefficients of a
// variable in linear constraints: two parallel lists `_coeffs` (floats) and
// `_constrs` (constraint handles) in the instance dictionary. A column makes
// no library call; only its printed form reads the constraints' names.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "docs/handles.h"
#include "runtime/capsules.h"
#include "runtime/errors.h"
#include "runtime/module.h"
#include "runtime/pyutil.h"
#include "services/units.h"

namespace rz {
namespace {

// Implements a column as two parallel lists in which index i of one belongs to index i of the
// other. Adding terms converts the coefficients with float() first and then grows the existing
// lists in place, while clearing, removing by constraint and normalising build fresh lists and
// store them through set_lists. Both lists are fetched by attribute access in each call, so lists
// that a script has assigned are the ones used, and no column data is kept on the C++ side between
// calls.
PyObject *k_coeffs() { return RZ_STR("_coeffs"); }
PyObject *k_constrs() { return RZ_STR("_constrs"); }

Ref get_list(PyObject *self, PyObject *key) { return Ref::check(PyObject_GetAttr(self, key)); }

// float() of every item, in iteration order, into a new list.
Ref floats_of(PyObject *items) {
  Ref out = Ref::check(PyList_New(0));
  Ref it = Ref::check(PyObject_GetIter(items));
  while (Ref item{PyIter_Next(it.get())}) {
    Ref f = Ref::check(PyNumber_Float(item.get()));
    check(PyList_Append(out.get(), f.get()));
  }
  // PyIter_Next returns null both at the end and on an error, so only the pending exception tells
  // a finished iteration from a failed one.
  if (PyErr_Occurred()) throw_pyerr();
  return out;
}

// Appends the prepared terms to both lists (host's in-place list addition).
void extend_terms(PyObject *self, PyObject *coeffs, PyObject *constrs) {
  // For a list the in-place addition changes the very object the attribute refers to, so the
  // results are not stored back; r1 and r2 only own the returned references.
  Ref mine = get_list(self, k_coeffs());
  Ref r1 = Ref::check(PyNumber_InPlaceAdd(mine.get(), coeffs));
  Ref theirs = get_list(self, k_constrs());
  Ref r2 = Ref::check(PyNumber_InPlaceAdd(theirs.get(), constrs));
}

// A list, or an instance of a list subclass, is appended to directly; another object gets its own
// append method called.
void append_to(PyObject *list, PyObject *item) {
  if (PyList_Check(list)) {
    check(PyList_Append(list, item));
    return;
  }
  Ref r = Ref::check(PyObject_CallMethodOneArg(list, RZ_STR("append"), item));
}

// The conversion and both look-ups come before the first append, so a coefficient that float()
// refuses leaves both lists as they were.
void append_term(PyObject *self, PyObject *coeff, PyObject *constr) {
  Ref f = Ref::check(PyNumber_Float(coeff));
  Ref mine = get_list(self, k_coeffs());
  Ref theirs = get_list(self, k_constrs());
  append_to(mine.get(), f.get());
  append_to(theirs.get(), constr);
}

void set_lists(PyObject *self, PyObject *coeffs, PyObject *constrs) {
  check(PyObject_SetAttr(self, k_coeffs(), coeffs));
  check(PyObject_SetAttr(self, k_constrs(), constrs));
}

// New lists are stored instead of emptying the old ones, so code still holding an old list keeps
// its contents.
void clear_lists(PyObject *self) {
  Ref c = Ref::check(PyList_New(0));
  Ref k = Ref::check(PyList_New(0));
  set_lists(self, c.get(), k.get());
}

// An object without a length makes PyObject_Size return -1 with an exception set, which is passed
// on here.
Py_ssize_t length_of(PyObject *obj) {
  Py_ssize_t n = PyObject_Size(obj);
  if (n < 0) throw_pyerr();
  return n;
}

PyObject *column___init__(PyObject *const *a) {
  PyObject *self = a[0], *coeffs = a[1], *constrs = a[2];
  // Runs first because the helpers below read both attributes, which a new instance does not have
  // yet; calling __init__ again also starts from an empty column.
  clear_lists(self);
  if (coeffs == Py_None && constrs == Py_None) return none();
  if (is_iterable(coeffs) && is_iterable(constrs)) {
    if (length_of(coeffs) != length_of(constrs)) raise_invalid_argument("Array lengths don't match");
    Ref c = floats_of(coeffs);
    Ref k = Ref::check(PySequence_List(constrs));
    extend_terms(self, c.get(), k.get());
    return none();
  }
  if (is_instance_of(constrs, "Constr")) {
    append_term(self, coeffs, constrs);
    return none();
  }
  Ref t1 = Ref::check(PyObject_Str((PyObject *)Py_TYPE(coeffs)));
  Ref t2 = Ref::check(PyObject_Str((PyObject *)Py_TYPE(constrs)));
  Ref text = Ref::check(PyUnicode_FromFormat("No constructor available for Column(%U, %U)",
                                             t1.get(), t2.get()));
  raise_invalid_argument(text.get());
}

PyObject *column_addTerms(PyObject *const *a) {
  PyObject *self = a[0], *coeffs = a[1], *constrs = a[2];
  // A single constraint is tested for before iterables, and its coefficient must then be something
  // float() accepts.
  if (is_instance_of(constrs, "Constr")) {
    append_term(self, coeffs, constrs);
    return none();
  }
  if (is_iterable(constrs)) {
    if (length_of(coeffs) != length_of(constrs)) raise_invalid_argument("Array lengths don't match");
    Ref k = Ref::check(PySequence_List(constrs));
    Ref cls = global(RZ_STR("Constr"));
    // All constraints are checked and all coefficients converted before extend_terms runs, so a
    // rejected call adds nothing.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(k.get()); ++i)
      if (!check(PyObject_IsInstance(PyList_GET_ITEM(k.get(), i), cls.get())))
        raise_invalid_argument("Second argument should be a list of Constr");
    Ref c = floats_of(coeffs);
    extend_terms(self, c.get(), k.get());
    return none();
  }
  Ref t = Ref::check(PyObject_Str((PyObject *)Py_TYPE(constrs)));
  Ref text = Ref::check(
      PyUnicode_FromFormat("Unsupported data type (%U) for constraint argument", t.get()));
  raise_invalid_argument(text.get());
}

PyObject *column_size(PyObject *const *a) {
  Ref c = get_list(a[0], k_coeffs());
  return PyLong_FromSsize_t(length_of(c.get()));
}

PyObject *column_getCoeff(PyObject *const *a) {
  Ref c = get_list(a[0], k_coeffs());
  // Ordinary item access: with a list, -1 gives the last coefficient and an index out of range
  // raises IndexError.
  return PyObject_GetItem(c.get(), a[1]);
}

PyObject *column_getConstr(PyObject *const *a) {
  Ref c = get_list(a[0], k_constrs());
  return PyObject_GetItem(c.get(), a[1]);
}

PyObject *column_remove(PyObject *const *a) {
  PyObject *self = a[0], *which = a[1];
  if (PyLong_Check(which)) {
    Ref k = get_list(self, k_constrs());
    // An index out of range raises at this deletion, before the coefficients are touched. With
    // three terms, -1 deletes index 2 from both lists.
    check(PyObject_DelItem(k.get(), which));
    Ref c = get_list(self, k_coeffs());
    check(PyObject_DelItem(c.get(), which));
    return none();
  }
  if (is_instance_of(which, "Constr")) {
    Ref c = Ref::check(PySequence_List(get_list(self, k_coeffs()).get()));
    Ref k = Ref::check(PySequence_List(get_list(self, k_constrs()).get()));
    Ref nc = Ref::check(PyList_New(0));
    Ref nk = Ref::check(PyList_New(0));
    // The shorter length bounds the loop, so the unchecked item access stays in range even if a
    // script has left the lists unequal.
    Py_ssize_t n = std::min(PyList_GET_SIZE(c.get()), PyList_GET_SIZE(k.get()));
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject *constr = PyList_GET_ITEM(k.get(), i);
      // Compares object identity, without running any script-level equality, and drops every term
      // over this handle, not just the first.
      if (constr == which) continue;
      check(PyList_Append(nc.get(), PyList_GET_ITEM(c.get(), i)));
      check(PyList_Append(nk.get(), constr));
    }
    set_lists(self, nc.get(), nk.get());
  }
  return none();
}

PyObject *column_clear(PyObject *const *a) {
  clear_lists(a[0]);
  return none();
}

PyObject *column_copy(PyObject *const *a) {
  Ref cls = global(RZ_STR("Column"));
  Ref c = get_list(a[0], k_coeffs());
  Ref k = get_list(a[0], k_constrs());
  // The constructor fills new lists, so the copy shares the constraint handles but not the lists.
  // An instance of a subclass is copied to a plain Column.
  return PyObject_CallFunctionObjArgs(cls.get(), c.get(), k.get(), nullptr);
}

// Merges repeated constraints (compared by identity) into the first
// occurrence, summing left to right, then drops every term whose
// coefficient compares equal to 0 (a NaN stays).
PyObject *column__normalize(PyObject *const *a) {
  PyObject *self = a[0];
  // Works on copies, so an error before set_lists leaves the column unchanged. The copy of the
  // constraints also keeps the map's borrowed keys alive.
  Ref c = Ref::check(PySequence_List(get_list(self, k_coeffs()).get()));
  Ref k = Ref::check(PySequence_List(get_list(self, k_constrs()).get()));
  Py_ssize_t n = std::min(PyList_GET_SIZE(c.get()), PyList_GET_SIZE(k.get()));
  std::unordered_map<PyObject *, Py_ssize_t> first;
  first.reserve(static_cast<size_t>(n));
  Ref zero = Ref::check(PyLong_FromLong(0));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *constr = PyList_GET_ITEM(k.get(), i);
    // emplace keeps an existing entry, so pos->second is the index of the first occurrence. With
    // coefficients 2, 3, -2 over a, b, a, index 2 finds index 0: the sum 0 goes there, index 2
    // becomes 0, and the second pass leaves only 3 over b.
    auto [pos, inserted] = first.emplace(constr, i);
    if (inserted) continue;
    Ref sum = Ref::check(
        PyNumber_InPlaceAdd(PyList_GET_ITEM(c.get(), pos->second), PyList_GET_ITEM(c.get(), i)));
    // PyList_SetItem takes over the reference it is given, hence release() for the sum and a new
    // reference for the shared zero.
    check(PyList_SetItem(c.get(), pos->second, sum.release()));
    check(PyList_SetItem(c.get(), i, zero.newref()));
  }
  Ref nc = Ref::check(PyList_New(0));
  Ref nk = Ref::check(PyList_New(0));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *coeff = PyList_GET_ITEM(c.get(), i);
    if (!check(PyObject_RichCompareBool(coeff, zero.get(), Py_NE))) continue;
    check(PyList_Append(nc.get(), coeff));
    check(PyList_Append(nk.get(), PyList_GET_ITEM(k.get(), i)));
  }
  set_lists(self, nc.get(), nk.get());
  return none();
}

// "<quelix.Column: " then "coef name " per term, then ">".
PyObject *column___repr__(PyObject *const *a) {
  Ref c = get_list(a[0], k_coeffs());
  Ref k = get_list(a[0], k_constrs());
  Py_ssize_t n = length_of(c.get());
  Ref out = Ref::check(PyUnicode_FromString("<quelix.Column: "));
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref coeff = Ref::check(PySequence_GetItem(c.get(), i));
    Ref constr = Ref::check(PySequence_GetItem(k.get(), i));
    // The name is asked of the handle for each term on every call, so an error raised by getAttr
    // makes the whole repr fail.
    Ref name = Ref::check(
        PyObject_CallMethodOneArg(constr.get(), RZ_STR("getAttr"), RZ_STR("ConstrName")));
    Ref part = Ref::check(PyUnicode_FromFormat("%S %S ", coeff.get(), name.get()));
    out = Ref::check(PyUnicode_Concat(out.get(), part.get()));
  }
  Ref close = Ref::check(PyUnicode_FromString(">"));
  return PyUnicode_Concat(out.get(), close.get());
}

// The functions receive their arguments in signature order with self at a[0]; the None defaults of
// __init__ are what its first test looks for.
constexpr Member kColumnMembers[] = {
    {"__init__", Kind::Method, "(self, coeffs=None, constrs=None)", column___init__},
    {"__repr__", Kind::Method, "(self)", column___repr__},
    {"_normalize", Kind::Method, "(self)", column__normalize},
    {"addTerms", Kind::Method, "(self, coeffs, constrs)", column_addTerms, docs::kColumn_addTerms},
    {"size", Kind::Method, "(self)", column_size, docs::kColumn_size},
    {"getCoeff", Kind::Method, "(self, i)", column_getCoeff, docs::kColumn_getCoeff},
    {"getConstr", Kind::Method, "(self, i)", column_getConstr, docs::kColumn_getConstr},
    {"remove", Kind::Method, "(self, which)", column_remove, docs::kColumn_remove},
    {"clear", Kind::Method, "(self)", column_clear, docs::kColumn_clear},
    {"copy", Kind::Method, "(self)", column_copy, docs::kColumn_copy},
};

constexpr ClassDecl kColumn = class_decl("Column", "object", docs::kColumn, kColumnMembers);

}  // namespace

void unit_column() { define_class(kColumn); }

}  // namespace rz
