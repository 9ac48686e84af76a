// TempConstr, the value of a comparison that has not been
// added to a model: a left side, a sense ("<", ">", "=", or "I" for an
// indicator made by >>) and a right side. It holds references only, checks
// nothing about its sides and refuses further comparison and truth tests.
#include "docs/expr.h"

#include "expr/linexpr.h"
#include "runtime/capsules.h"
#include "runtime/compat.h"
#include "runtime/errors.h"
#include "runtime/forced_unwind.h"
#include "runtime/module.h"
#include "runtime/np.h"
#include "runtime/pyutil.h"
#include "runtime/slot_fields.h"
#include "services/units.h"

namespace rz {
namespace {

bool is_any_of(PyObject *o, std::initializer_list<const char *> classes) {
  for (const char *c : classes) {
    if (is_instance_of(o, c)) return true;
  }
  return false;
}

// The three fields live in the instance's own storage (slot fields, see
// runtime/slot_fields.h) for instances of the class itself, which reads and
// stores them through its own attribute slots; the instance dictionary shows
// them as it showed them when they were kept there. A TempConstr that holds
// nothing the collector must see (numbers, the sense, handles and
// expressions that it does not track) is not tracked either; such
// TempConstrs are kept on a list, in storage behind the fields, so that they
// can be tracked again as soon as something they hold may close a cycle.
// Instances of subclasses keep the fields in their dictionary, where the
// host's attribute access finds them.
constexpr const char *kFields[] = {"_lhs", "_sense", "_rhs", nullptr};

// The list's links: the offset of (previous, next) in an instance, and its
// head.
Py_ssize_t g_links_offset = 0;
PyObject *g_listed_head = nullptr;

inline PyObject **links_of(PyObject *o) {
  return reinterpret_cast<PyObject **>(reinterpret_cast<char *>(o) + g_links_offset);
}

bool listed(PyObject *o) { return links_of(o)[0] || g_listed_head == o; }

void list_add(PyObject *o) {
  if (listed(o)) return;
  PyObject **l = links_of(o);
  l[0] = nullptr;
  l[1] = g_listed_head;
  if (g_listed_head) links_of(g_listed_head)[0] = o;
  g_listed_head = o;
}

void list_remove(PyObject *o) {
  if (!listed(o)) return;
  PyObject **l = links_of(o);
  if (l[0]) links_of(l[0])[1] = l[1];
  else g_listed_head = l[1];
  if (l[1]) links_of(l[1])[0] = l[0];
  l[0] = l[1] = nullptr;
}

// Of the untracked objects, only TempConstrs can hold a TempConstr (the
// sides of an indicator): one becoming tracked tracks the listed ones again.
void tracking_changed(PyObject *o, bool tracked) {
  if (tracked) {
    list_remove(o);
    tempconstr_retrack_all();
  } else {
    list_add(o);
  }
}

// The end of an instance's release: off the list, then the host's release.
// (Until then an instance being released stays listed, with no references
// left; tempconstr_retrack_all passes over it.)
void free_instance(void *p) {
  list_remove(reinterpret_cast<PyObject *>(p));
  PyObject_GC_Del(p);
}

// Stores an instance field of a subclass's instance: into its dictionary,
// where the host's attribute access finds it (through the host's store when
// the class has no descriptor of that name, as a script's store would).
void store_field(PyObject *self, PyObject *name, PyObject *value) {
  if (type_lookup(Py_TYPE(self), name)) {
    Ref dict = Ref::check(PyObject_GenericGetDict(self, nullptr));
    check(PyDict_SetItem(dict.get(), name, value));
    return;
  }
  check(PyObject_GenericSetAttr(self, name, value));
}

// The class as defined here, its own __init__ and its allocation slot: a
// comparison makes its TempConstr without a call through the class while
// none of them has been replaced.
PyObject *g_class = nullptr;
PyObject *g_init = nullptr;
newfunc g_new = nullptr;

void store_sides(PyObject *self, PyObject *lhs, PyObject *sense, PyObject *rhs);

void init_fields(PyObject *self, PyObject *lhs_in, PyObject *sense, PyObject *rhs_in) {
  Ref lhs = Ref::borrow(lhs_in);
  Ref rhs = Ref::borrow(rhs_in);
  // The common sides (expressions, variables, numbers, NumPy's numbers)
  // are never matrix objects: only other sides need the matrix tests.
  auto plain = [](PyObject *o) {
    return is_linexpr(o) || PyFloat_CheckExact(o) || PyLong_CheckExact(o) || is_var(o) ||
           (numpy_in_use() && PyArray_IsScalar(o, Generic));
  };
  if (plain(lhs.get()) && plain(rhs.get())) {
    // nothing to rewrite
  } else if (is_instance_of(lhs.get(), "MVar") && is_instance_of(rhs.get(), "GenExpr")) {
    // A one-element matrix variable set equal to a general expression: its
    // single variable as a linear expression.
    Ref item = Ref::check(PyObject_CallMethod(lhs.get(), "item", nullptr));
    Ref cls = global("LinExpr");
    lhs = Ref::check(PyObject_CallOneArg(cls.get(), item.get()));
  } else if (is_any_of(lhs.get(), {"MVar", "MLinExpr", "MQuadExpr"}) ||
             is_any_of(rhs.get(), {"MVar", "MLinExpr", "MQuadExpr"})) {
    lhs = Ref::check(PyNumber_Subtract(lhs.get(), rhs.get()));
    rhs = Ref::check(PyFloat_FromDouble(0.0));
  }
  store_sides(self, lhs.get(), sense, rhs.get());
}

// The three fields as given.
void store_sides(PyObject *self, PyObject *lhs, PyObject *sense, PyObject *rhs) {
  // Sides kept in a TempConstr often live long (a list of constraints made
  // before they are added): the collector need not pass over them.
  linexpr_settle_tracking(lhs);
  linexpr_settle_tracking(rhs);
  const SlotLayout *layout = slot_layout(self);
  if (layout && Py_TYPE(self) == layout->type) {
    PyObject *values[3] = {lhs, sense, rhs};
    slot_fields_fill(self, layout, values);
    return;
  }
  store_field(self, RZ_STR("_lhs"), lhs);
  store_field(self, RZ_STR("_sense"), sense);
  store_field(self, RZ_STR("_rhs"), rhs);
}

// Attribute stores and deletions of the class's own instances: the three
// fields go to their slots (or to the dictionary once it holds them), other
// names to the dictionary, and the collector's tracking follows.
int tp_setattro(PyObject *self, PyObject *name, PyObject *value) {
  try {
    const SlotLayout *layout = slot_layout(self);
    if (!layout) return PyObject_GenericSetAttr(self, name, value);
    bool field = false;
    if (PyUnicode_Check(name)) {
      for (int i = 0; i < layout->count && !field; ++i) {
        int eq = PyUnicode_Compare(layout->names[i], name);
        if (eq == -1 && PyErr_Occurred()) throw_pyerr();
        field = eq == 0;
      }
    }
    // A descriptor of the class (a property of a script's) answers first,
    // as the host's store would let it.
    if (field && !type_lookup(Py_TYPE(self), name)) {
      if (value) {
        slot_fields_set(self, layout, name, value);
        return 0;
      }
      if (PyObject *dict = slot_fields_raw_dict(self, layout)) {
        int has = PyDict_Contains(dict, name);
        if (has < 0) throw_pyerr();
        if (has) {
          Ref hold = Ref::borrow(dict);
          check(PyDict_DelItem(dict, name));
          slot_fields_settle(self, layout);
          return 0;
        }
      }
      for (int i = 0; i < layout->count; ++i) {
        PyObject **slot = reinterpret_cast<PyObject **>(reinterpret_cast<char *>(self) + layout->offsets[i]);
        if (*slot && PyUnicode_Compare(layout->names[i], name) == 0) {
          Py_CLEAR(*slot);
          slot_fields_settle(self, layout);
          return 0;
        }
      }
    }
    int r = PyObject_GenericSetAttr(self, name, value);
    slot_fields_settle(self, layout);
    return r;
  } catch (...) {
    rz::rethrow_forced_unwind();
    set_error_from_exception();
    return -1;
  }
}

PyObject *tempconstr___init__(PyObject *const *a) {
  init_fields(a[0], a[1], a[2], a[3]);
  return none();
}

// The fields are read as a script would read them (scripts may reassign
// them).
PyObject *tempconstr___repr__(PyObject *const *a) {
  PyObject *self = a[0];
  Ref lhs = Ref::check(PyObject_Str(getattr(self, "_lhs").get()));
  Ref sense = getattr(self, "_sense");
  Ref qlx = global("QLX");
  Ref le = Ref::check(PyObject_GetAttrString(qlx.get(), "LESS_EQUAL"));
  Ref ge = Ref::check(PyObject_GetAttrString(qlx.get(), "GREATER_EQUAL"));
  const char *op = " == ";
  if (check(PyObject_RichCompareBool(sense.get(), le.get(), Py_EQ))) {
    op = " <= ";
  } else if (check(PyObject_RichCompareBool(sense.get(), ge.get(), Py_EQ))) {
    op = " >= ";
  }
  Ref rhs = Ref::check(PyObject_Str(getattr(self, "_rhs").get()));
  return PyUnicode_FromFormat("<quelix.TempConstr: %U%s%U>", lhs.get(), op, rhs.get());
}

PyObject *tempconstr___rshift__(PyObject *const *a) {
  Ref cls = global("TempConstr");
  Ref indicator = Ref::check(PyUnicode_FromString("I"));
  return PyObject_CallFunctionObjArgs(cls.get(), a[0], indicator.get(), a[1], nullptr);
}

PyObject *tempconstr_compare(PyObject *const *) {
  raise_quelix(0, "Constraint comparison not implemented");
}

PyObject *tempconstr___bool__(PyObject *const *) {
  raise_quelix(0, "Constraint has no bool value (are you trying \"lb <= expr <= ub\"?)");
}

PyObject *tempconstr___nonzero__(PyObject *const *a) {
  return PyObject_CallMethod(a[0], "__bool__", nullptr);
}

constexpr Member kTempConstrMembers[] = {
    {"__init__", Kind::Method, "(self, lhs, sense, rhs)", tempconstr___init__},
    {"__repr__", Kind::Method, "(self)", tempconstr___repr__},
    {"__rshift__", Kind::Method, "(self, other)", tempconstr___rshift__},
    {"__le__", Kind::Method, "(self, rhs)", tempconstr_compare},
    {"__ge__", Kind::Method, "(self, rhs)", tempconstr_compare},
    {"__bool__", Kind::Method, "(self)", tempconstr___bool__},
    {"__nonzero__", Kind::Method, "(self)", tempconstr___nonzero__},
};

constexpr ClassDecl kTempConstr = with_slot_fields(
    class_decl("TempConstr", "object", docs::kTempConstr, kTempConstrMembers), kFields);

}  // namespace

bool tempconstr_is_own(PyObject *cls) {
  if (cls != g_class) return false;
  PyTypeObject *tp = (PyTypeObject *)cls;
  return tp->tp_new == g_new && type_lookup(tp, RZ_STR("__init__")) == g_init;
}

namespace {

// What calling the class does first: object.__new__ (which prepares the
// instance's attribute storage).
Ref bare_tempconstr() {
  Ref none_args = Ref::check(PyTuple_New(0));
  return Ref::check(g_new((PyTypeObject *)g_class, none_args.get(), nullptr));
}

}  // namespace

Ref tempconstr_make(PyObject *cls, PyObject *lhs, PyObject *sense, PyObject *rhs) {
  if (tempconstr_is_own(cls)) {
    Ref self = bare_tempconstr();
    init_fields(self.get(), lhs, sense, rhs);
    return self;
  }
  return Ref::check(PyObject_CallFunctionObjArgs(cls, lhs, sense, rhs, nullptr));
}

Ref tempconstr_make_as_is(PyObject *lhs, PyObject *sense, PyObject *rhs) {
  Ref self = bare_tempconstr();
  store_sides(self.get(), lhs, sense, rhs);
  return self;
}

void tempconstr_retrack_all() {
  while (PyObject *o = g_listed_head) {
    list_remove(o);
    // An instance being released (no references left) stays as it is.
    if (Py_REFCNT(o) > 0 && !PyObject_GC_IsTracked(o)) PyObject_GC_Track(o);
  }
}

void unit_tempconstr() {
  PyObject *cls = define_class(kTempConstr);
  if (!cls) return;
  auto *type = (PyTypeObject *)cls;
  // The list's links behind the fields and the dictionary; a new instance
  // is allocated zeroed, so it starts off the list.
  g_links_offset = type->tp_basicsize;
  type->tp_basicsize += 2 * (Py_ssize_t)sizeof(PyObject *);
  type->tp_getattro = generic_getattr;
  type->tp_setattro = tp_setattro;
  type->tp_free = free_instance;
  set_slot_fields_tracking(cls, linexpr_acyclic_ref, tracking_changed);
  register_slot_fields_reducer(cls);
  g_class = cls;
  g_new = ((PyTypeObject *)cls)->tp_new;
  g_init = type_lookup((PyTypeObject *)cls, RZ_STR("__init__"));
  // The class and its __init__ stay alive for the comparison (a deleted and
  // recreated class never matches the kept one).
  Py_XINCREF(g_class);
  Py_XINCREF(g_init);
}

}  // namespace rz
