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

#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/errors.h"
#include "runtime/forced_unwind.h"
#include "runtime/function.h"
#include "runtime/ref.h"

namespace rz {

// `+` hands back an empty expression linked to its sum once the sum's own
// lists reach this many terms, so that chains of `+` copy at most this much.
inline constexpr size_t kLinLinkThreshold = 200;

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
  // In the list of expressions that the collector does not track (see
  // linexpr_settle_tracking), between untracked_prev and untracked_next.
  bool listed;
  std::vector<double> coeffs;
  std::vector<PyObject *> vars;  // owned references to Var handles
  PyObject *cont;                // owned LinExpr, or nullptr for None
  PyObject *untracked_prev;      // borrowed neighbours in that list
  PyObject *untracked_next;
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
// Collector tracking. An exact LinExpr whose terms hold only handles that
// the collector does not track (see runtime/slot_fields.h) and whose link is
// such an expression can be part of no reference cycle: settling takes it
// out of the collector's tracking and puts it on a list; every reference
// added to it afterwards goes through linexpr_note_ref, which tracks it
// again when the new reference could close a cycle. Whenever a handle
// becomes tracked (it got a user attribute), every listed expression is
// tracked again.
void linexpr_settle_tracking(PyObject *e);
void linexpr_note_ref(LinExprObject *e, PyObject *ref);
// Whether a reference held by an untracked object can close no reference
// cycle: it is not a collected object, or it is one that the collector does
// not track by these rules (a listed expression, a handle or TempConstr
// without collectable fields).
bool linexpr_acyclic_ref(PyObject *o);
// Tracks again every TempConstr that was left untracked because it holds
// only such references (called whenever one of them may have become
// tracked).
void tempconstr_retrack_all();
// Raises TypeError when the fields are unset.
void linexpr_require(LinExprObject *e);

// LinExpr(arg): a new exact LinExpr made by the constructor with one
// argument (a copy for a LinExpr, with the same link).
Ref linexpr_from(PyObject *arg);
// e.add(arg1, mult) for a Var, a LinExpr or a number (mult may be null for
// the default 1.0); anything else raises "Unsupported type ...".
void linexpr_add(LinExprObject *e, PyObject *arg1, PyObject *mult);
// e.addConstant(c): a NaN raises "Constant is Nan" before any change.
void linexpr_add_constant(LinExprObject *e, double c);
// e.addTerms(newcoeffs, newvars).
void linexpr_add_terms(LinExprObject *e, PyObject *newcoeffs, PyObject *newvars);
// e._mul(m): scales in place by a number (m equal to 1 changes nothing).
void linexpr_scale(PyObject *e, PyObject *m);
// e._normalize(): merges the terms of one variable (of one model, at a
// position) into the first and drops zero coefficients.
void linexpr_normalize(LinExprObject *e);
// e.remove(which): flattens; drops the term at a position, or every term of
// a variable (by sameAs).
void linexpr_remove(LinExprObject *e, PyObject *which);
// e.getValue(): the constant plus each coefficient times its variable's x.
double linexpr_value(LinExprObject *e);
// The printed text of e (after flattening it).
std::string linexpr_text(LinExprObject *e);
// The host's str() of a float.
std::string float_text(double v);
// The name a printed expression shows for a variable: its VarName, or its
// repr() while it awaits the update or is (marked as) removed.
std::string var_print_name(PyObject *var);
// The identity of a variable in the normal forms: its model's library
// handle and its position. The position is -1 for a handle that has none
// (not yet added, removed, marked for removal), which never merges.
struct VarKey {
  PyObject *model;
  long position;
};
VarKey var_key(PyObject *var);
// A position in a list of n terms by the host's list indexing: negative
// positions count from the end; out of range is IndexError, a non-integer
// TypeError.
size_t term_position(PyObject *i, size_t n);

// Handles held by a vector until they are handed over: released with it
// when an error stops the work first.
struct OwnedHandles {
  std::vector<PyObject *> v;
  OwnedHandles() = default;
  OwnedHandles(const OwnedHandles &) = delete;
  OwnedHandles &operator=(const OwnedHandles &) = delete;
  ~OwnedHandles() {
    if (!may_touch_python()) return;
    for (PyObject *o : v) Py_DECREF(o);
  }
  void push(PyObject *o) { v.push_back(Py_NewRef(o)); }
};

// The terms of an expression copied (the handles held) for code that calls
// into the host while it reads them: a host call (a name, a value, sameAs)
// may change the expression itself, never this copy.
struct TermsCopy {
  std::vector<double> coeffs;
  OwnedHandles vars;
  TermsCopy(const std::vector<double> &c, const std::vector<PyObject *> &v) : coeffs(c) {
    vars.v.reserve(v.size());
    for (PyObject *o : v) vars.push(o);
  }
  size_t size() const { return coeffs.size(); }
};

// The merge step of the normal forms, over the coefficients of n terms:
// each term for which `key_at(i, &key)` gives a key that an earlier term
// gave too adds its coefficient to that first term's and gets 0. Then the
// terms whose coefficient is not 0 (NaN stays) move to the front in their
// order, `keep(i, out)` moving the rest of term i to place out, and `drop(i)`
// is called for the others; the coefficients are cut to the kept count,
// which is returned.
template <class Key, class Hash, class KeyAt, class Keep, class Drop>
size_t merge_terms(std::vector<double> &coeffs, KeyAt key_at, Keep keep, Drop drop) {
  size_t n = coeffs.size();
  std::unordered_map<Key, size_t, Hash> first;
  first.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    Key key;
    if (!key_at(i, &key)) continue;
    auto [it, inserted] = first.emplace(key, i);
    if (!inserted) {
      coeffs[it->second] += coeffs[i];
      coeffs[i] = 0.0;
    }
  }
  size_t out = 0;
  for (size_t i = 0; i < n; ++i) {
    if (coeffs[i] != 0.0) {
      coeffs[out] = coeffs[i];
      keep(i, out);
      ++out;
    } else {
      drop(i);
    }
  }
  coeffs.resize(out);
  return out;
}

// Refuses to give `self` the link `cont` when the chain that would follow
// (cont, its link, and so on) reaches `self`: every later fold or release of
// such a chain would never end. No chain can reach an expression that has
// never been a link, so the common cases (a new expression, a chain being
// unpickled from its deepest link up) take no walk; otherwise the walk is
// Floyd's, linear in the chain and without memory, and also stops on a loop
// that avoids `self`. `Obj` is the layout of the type (a `linked` flag and a
// `cont` link).
template <class Obj>
void refuse_looping_chain(PyObject *self, PyObject *cont, const char *message) {
  if (!cont) return;
  if (cont != self && !((Obj *)self)->linked) return;
  // `fast` steps on every link of the chain, so it meets `self` if the chain
  // holds it; on a loop that avoids `self` it catches up with `slow`.
  PyObject *slow = cont, *fast = cont;
  while (fast && fast != self) {
    fast = ((Obj *)fast)->cont;
    if (!fast || fast == self) break;
    fast = ((Obj *)fast)->cont;
    slow = ((Obj *)slow)->cont;
    if (fast == slow) break;
  }
  if (fast) raise(PyExc_ValueError, message);
}

// Releases a chain iteratively: a link that only this expression holds is
// taken apart here instead of by a nested deallocation, so that chains of any
// length never deepen the C stack. `is_link` tells the type's own objects.
template <class Obj>
void release_links(PyObject *cont, bool (*is_link)(PyObject *)) {
  while (cont) {
    PyObject *next = nullptr;
    if (Py_REFCNT(cont) == 1 && is_link(cont)) {
      next = ((Obj *)cont)->cont;
      ((Obj *)cont)->cont = nullptr;
    }
    Py_DECREF(cont);
    cont = next;
  }
}

// The comparisons of the expression types: ==, <= and >= give a
// TempConstr(self, sense, other) (== None is False), != raises, < and >
// raise NotImplementedError.
PyObject *expr_richcompare(PyObject *self, PyObject *other, int op);

// cls(lhs, sense, rhs); for the module's own TempConstr, while neither its
// __new__ nor its __init__ has been replaced, made without the call.
Ref tempconstr_make(PyObject *cls, PyObject *lhs, PyObject *sense, PyObject *rhs);

// Whether `cls` is the module's own TempConstr with its own __new__ and
// __init__.
bool tempconstr_is_own(PyObject *cls);

// An instance of the module's own TempConstr (tempconstr_is_own) holding
// the three sides as given: what its __init__ stores for sides it need not
// rewrite.
Ref tempconstr_make_as_is(PyObject *lhs, PyObject *sense, PyObject *rhs);

// Runs `fn` (which returns a new reference or null with an error set) with
// every C++ exception turned into a Python one.
template <class Fn>
PyObject *guarded(Fn &&fn) {
  try {
    return fn();
  } catch (...) {
    rz::rethrow_forced_unwind();
    set_error_from_exception();
    return nullptr;
  }
}

// The printed forms of an expression type, from its text (`text` of the
// object): the text itself for str() and _asprettystring(), or, given
// `repr_name`, "<quelix.NAME: text>" for repr().
PyObject *printed_form(PyObject *self, std::string (*text)(PyObject *), const char *repr_name);

// Pickling of the expression types.
// TypeError "Expected <what>, got <type>".
[[noreturn]] void expected_type(const char *what, PyObject *got);
// The term lists of a reduce value: new lists of the coefficients (as
// floats) and of the handles.
Ref float_list(const std::vector<double> &values);
Ref object_list(const std::vector<PyObject *> &objects);
// The first checks of a __setstate__: `state` is a tuple of at least `fields`
// items (TypeError for None or another type, IndexError for a shorter one).
void check_state_tuple(PyObject *state, Py_ssize_t fields);
// The reduce value: (unpickle, (type, tag, None), state) when the object is
// initialised or has an instance dictionary (state = fields, plus the
// dictionary), else (unpickle, (type, tag, fields)).
Ref reduce_value(PyObject *self, const char *unpickle_name, long tag, PyObject *fields, bool initialised);
// The checks of a reconstructor: the tag must be one of `tags` (else
// pickle.PickleError naming them and the `fields`), and `type` the type
// `base` or a subclass of it (else TypeError).
void check_unpickle(PyObject *type, PyObject *checksum, PyObject *base, const long (&tags)[3],
                    const char *fields);
// The body of a reconstructor (type, checksum, state): the checks of
// check_unpickle, then an object of `type` made by `alloc` alone, given the
// state (a tuple, unless None) by `setstate`.
PyObject *unpickle_expr(PyObject *const *args, PyObject *base, const long (&tags)[3], const char *fields,
                        PyObject *(*alloc)(PyTypeObject *), void (*setstate)(PyObject *, PyObject *));
// Updates the instance dictionary (when the object has one) with the item
// `index` of a state tuple, when the state has that item.
void restore_dict(PyObject *self, PyObject *state, Py_ssize_t index);

// quicksum(list): the sum of the terms of an iterable, a tupledict's values,
// or the column sums of a matrix object.
Ref quicksum(PyObject *terms);

}  // namespace rz
