// The class tupledict, a dictionary keyed by tuples whose
// keys form a tuplelist, with wildcard selection (select, sum, prod) over the
// fields of the keys. Everything not declared here is the dictionary's own.
//
// Besides its insertion order the dictionary keeps a key order of its own: an
// ordinal per key in `_tupledict__pos` (written by __setitem__ and setord),
// keys without one sorting after those with one. Its keys are handed out as a
// tuplelist (the key list), built on demand, sorted into key order and kept in
// `_tupledict__keys` until the dictionary changes; the pattern operations go
// through the key list's select and its lazily built indexes.
//
// While the keys arrive in order through __setitem__ (and the bulk builders),
// each key's ordinal is its insertion position, so the mapping of ordinals
// need not be built: `_tupledict__pos` then holds a marker that counts those
// keys, and the mapping is made from the dictionary's first keys on the first
// call that needs it (a deletion, an assignment out of order, a read of the
// field or of __dict__, copying).
#include <algorithm>
#include <numeric>
#include <vector>

#include "collections/collections.h"
#include "docs/collections.h"
#include "runtime/errors.h"
#include "runtime/forced_unwind.h"
#include "runtime/function.h"
#include "runtime/generator.h"
#include "runtime/module.h"
#include "runtime/pyutil.h"
#include "services/units.h"

namespace rz {

PyObject *g_tupledict_class = nullptr;

namespace {

PyObject *f_wild() { return RZ_STR("wild"); }
PyObject *f_pos() { return RZ_STR("_tupledict__pos"); }
PyObject *f_keys() { return RZ_STR("_tupledict__keys"); }

bool exact(PyObject *self) { return (PyObject *)Py_TYPE(self) == g_tupledict_class; }

// --- the ordinals, made when first needed -----------------------------------------------

constexpr const char *kInOrder = "razidezu.tupledict.in_order";

bool in_order(PyObject *pos) { return pos && PyCapsule_IsValid(pos, kInOrder); }
// The number of first keys whose ordinals are their positions.
Py_ssize_t in_order_count(PyObject *pos) {
  return (Py_ssize_t)(uintptr_t)PyCapsule_GetPointer(pos, kInOrder) - 1;
}
void set_in_order_count(PyObject *pos, Py_ssize_t n) {
  check(PyCapsule_SetPointer(pos, (void *)(uintptr_t)(n + 1)));
}
Ref in_order_marker(Py_ssize_t n) {
  return Ref::check(PyCapsule_New((void *)(uintptr_t)(n + 1), kInOrder, nullptr));
}

// Replaces the marker by the mapping it stands for.
void make_ordinals(PyObject *self) {
  PyObject *marker = field(self, f_pos());
  if (!in_order(marker)) return;
  Py_ssize_t n = in_order_count(marker);
  Ref pos = Ref::check(PyDict_New());
  PyObject *key, *value;
  Py_ssize_t it = 0;
  for (Py_ssize_t i = 0; i < n && PyDict_Next(self, &it, &key, &value); ++i) {
    Ref hold = Ref::borrow(key);
    Ref ord = Ref::check(PyLong_FromSsize_t(i));
    check(PyDict_SetItem(pos.get(), key, ord.get()));
  }
  set_field(self, f_pos(), pos.get());
}

// Forgets the cached key list (a holder of the old list keeps it).
void drop(PyObject *self) {
  PyObject *cur = field(self, f_keys());
  if (cur != Py_None) set_field(self, f_keys(), Py_None);
}

// The dictionary's own methods, to which the class's mutators pass on.
struct DictMethods {
  PyObject *delitem, *setitem, *clear, *pop, *popitem, *update;
} g_dict;

// dict.<method>(self, *args, **kwargs)
Ref call_dict(PyObject *descr, PyObject *self, PyObject *args, PyObject *kwargs) {
  Py_ssize_t n = PyTuple_GET_SIZE(args);
  Ref full = Ref::check(PyTuple_New(n + 1));
  PyTuple_SET_ITEM(full.get(), 0, Py_NewRef(self));
  for (Py_ssize_t i = 0; i < n; ++i) PyTuple_SET_ITEM(full.get(), i + 1, Py_NewRef(PyTuple_GET_ITEM(args, i)));
  PyObject *kw = kwargs && PyDict_GET_SIZE(kwargs) ? kwargs : nullptr;
  return Ref::check(PyObject_Call(descr, full.get(), kw));
}

// self[key], the dictionary's value (through __getitem__ for subclasses).
Ref value_of(PyObject *self, PyObject *key) {
  if (exact(self)) {
    PyObject *v = PyDict_GetItemWithError(self, key);
    if (v) return Ref::borrow(v);
    if (PyErr_Occurred()) throw_pyerr();
    raise_key_error(key);
  }
  return Ref::check(PyObject_GetItem(self, key));
}

// --- the key list ----------------------------------------------------------------------

[[noreturn]] void changed_while_sorting() {
  raise(PyExc_RuntimeError, "tupledict key list changed size while it was sorted");
}

// Sorts the key list in place, stably, by sort ordinal.
void sort_by_ordinal(PyObject *keylist, PyObject *self) {
  PyObject *marker = field(self, f_pos());
  if (in_order(marker)) {
    // Every key in insertion order: already sorted.
    if (in_order_count(marker) == PyDict_GET_SIZE(self)) return;
    make_ordinals(self);
  }
  Ref pos = need_field(self, f_pos());
  Py_ssize_t n = PyList_GET_SIZE(keylist);
  if (!PyDict_Check(pos.get())) raise(PyExc_TypeError, "tupledict ordinals must be a dict");
  if (PyDict_GET_SIZE(pos.get()) == 0 || n < 2) return;  // one ordinal for all: insertion order
  long long fallback = (long long)PyDict_GET_SIZE(pos.get()) + 1;
  std::vector<long long> ord((size_t)n);
  bool sorted = true, plain = true;
  for (Py_ssize_t i = 0; i < n && plain; ++i) {
    if (PyList_GET_SIZE(keylist) != n) changed_while_sorting();
    PyObject *o = PyDict_GetItemWithError(pos.get(), PyList_GET_ITEM(keylist, i));
    if (!o) {
      if (PyErr_Occurred()) throw_pyerr();
      ord[(size_t)i] = fallback;
    } else if (PyLong_CheckExact(o)) {
      int overflow = 0;
      ord[(size_t)i] = PyLong_AsLongLongAndOverflow(o, &overflow);
      if (overflow) plain = false;
    } else {
      plain = false;
    }
    if (i && ord[(size_t)i] < ord[(size_t)i - 1]) sorted = false;
  }
  if (plain) {
    if (sorted) return;
    if (PyList_GET_SIZE(keylist) != n) changed_while_sorting();
    std::vector<Py_ssize_t> perm((size_t)n);
    std::iota(perm.begin(), perm.end(), 0);
    std::stable_sort(perm.begin(), perm.end(),
                     [&](Py_ssize_t x, Py_ssize_t y) { return ord[(size_t)x] < ord[(size_t)y]; });
    std::vector<PyObject *> items((size_t)n);
    for (Py_ssize_t i = 0; i < n; ++i) items[(size_t)i] = PyList_GET_ITEM(keylist, perm[(size_t)i]);
    for (Py_ssize_t i = 0; i < n; ++i) PyList_SET_ITEM(keylist, i, items[(size_t)i]);
    return;
  }
  // Ordinals that are not machine integers: sort (ordinal, position) pairs
  // with the host's comparison, which keeps equal ordinals in place.
  Ref fb = Ref::check(PyLong_FromLongLong(fallback));
  Ref pairs = Ref::check(PyList_New(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (PyList_GET_SIZE(keylist) != n) changed_while_sorting();
    PyObject *o = PyDict_GetItemWithError(pos.get(), PyList_GET_ITEM(keylist, i));
    if (!o && PyErr_Occurred()) throw_pyerr();
    Ref idx = Ref::check(PyLong_FromSsize_t(i));
    PyList_SET_ITEM(pairs.get(), i, check(PyTuple_Pack(2, o ? o : fb.get(), idx.get())));
  }
  check(PyList_Sort(pairs.get()));
  if (PyList_GET_SIZE(keylist) != n) changed_while_sorting();
  Ref old = Ref::check(PyList_GetSlice(keylist, 0, n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    Py_ssize_t from = PyLong_AsSsize_t(PyTuple_GET_ITEM(PyList_GET_ITEM(pairs.get(), i), 1));
    check(PyList_SetItem(keylist, i, Py_NewRef(PyList_GET_ITEM(old.get(), from))));
  }
}

Ref keys_impl(PyObject *self) {
  PyObject *cached = field(self, f_keys());
  if (cached && cached != Py_None && PyList_Check(cached) && PyList_GET_SIZE(cached) > 0) {
    return Ref::borrow(cached);
  }
  Ref wild = need_field(self, f_wild());
  Ref raw = Ref::check(PyDict_Keys(self));
  Ref keylist = tuplelist_make(raw.get(), wild.get());
  set_field(self, f_keys(), keylist.get());
  sort_by_ordinal(keylist.get(), self);
  return keylist;
}

Ref keys_of(PyObject *self) {
  if (exact(self)) return keys_impl(self);
  return Ref::check(PyObject_CallMethodNoArgs(self, RZ_STR("keys")));
}

// The keys selected by a pattern, in selection order.
Ref selected(PyObject *self, PyObject *vals) {
  Ref keylist = keys_of(self);
  return tuplelist_select(keylist.get(), vals);
}

// --- generators --------------------------------------------------------------------------
//
// Each generator's state is a list: [dictionary, pattern or None, iterator of
// the keys or None, extra]. The keys are taken at the first step.

enum Slot { kDict, kVals, kIter, kExtra };

Ref make_state(PyObject *self, PyObject *vals, PyObject *extra = Py_None) {
  return Ref::check(Py_BuildValue("[OOOO]", self, vals ? vals : Py_None, Py_None, extra));
}

// The next key of the generator, or a null Ref when it is done.
Ref next_key(PyObject *state) {
  PyObject *it = PyList_GET_ITEM(state, kIter);
  if (it == Py_None) {
    PyObject *self = PyList_GET_ITEM(state, kDict);
    PyObject *vals = PyList_GET_ITEM(state, kVals);
    Ref keys = vals == Py_None ? keys_of(self) : selected(self, vals);
    Ref fresh = Ref::check(PyObject_GetIter(keys.get()));
    check(PyList_SetItem(state, kIter, fresh.release()));
    it = PyList_GET_ITEM(state, kIter);
  }
  Ref hold = Ref::borrow(it);
  PyObject *k = PyIter_Next(it);
  if (!k && PyErr_Occurred()) throw_pyerr();
  return Ref(k);
}

PyObject *gen_keys(PyObject *state) { return next_key(state).release(); }

PyObject *gen_values(PyObject *state) {
  Ref k = next_key(state);
  if (!k) return nullptr;
  return value_of(PyList_GET_ITEM(state, kDict), k.get()).release();
}

PyObject *gen_items(PyObject *state) {
  Ref k = next_key(state);
  if (!k) return nullptr;
  Ref v = value_of(PyList_GET_ITEM(state, kDict), k.get());
  return PyTuple_Pack(2, k.get(), v.get());
}

// prod with a dictionary of coefficients d (in kExtra), over the selection:
// d[k] * self[k] for each selected key that d has.
PyObject *gen_prod_select(PyObject *state) {
  PyObject *self = PyList_GET_ITEM(state, kDict);
  PyObject *d = PyList_GET_ITEM(state, kExtra);
  while (Ref k = next_key(state)) {
    Ref v = value_of(self, k.get());
    if (!check(PySequence_Contains(d, k.get()))) continue;
    Ref c = Ref::check(PyObject_GetItem(d, k.get()));
    return PyNumber_Multiply(c.get(), v.get());
  }
  return nullptr;
}

// prod over the pairs (k, c) of an iterator (kIter, taken at once): c times
// self[k] for each k that the dictionary has. With enumerate(list) this is the
// list branch.
PyObject *gen_prod_pairs(PyObject *state) {
  PyObject *self = PyList_GET_ITEM(state, kDict);
  PyObject *it = PyList_GET_ITEM(state, kIter);
  while (PyObject *p = PyIter_Next(it)) {
    Ref pair(p);
    Ref seq = Ref::check(PySequence_Tuple(pair.get()));
    if (PyTuple_GET_SIZE(seq.get()) != 2) {
      raisef(PyExc_ValueError, "expected 2 values to unpack (got %zd)", PyTuple_GET_SIZE(seq.get()));
    }
    PyObject *k = PyTuple_GET_ITEM(seq.get(), 0);
    if (!check(PySequence_Contains(self, k))) continue;
    Ref v = value_of(self, k);
    return PyNumber_Multiply(PyTuple_GET_ITEM(seq.get(), 1), v.get());
  }
  return nullptr;  // an error of the iteration stays set
}

Ref quicksum_of(PyObject *terms) {
  Ref qs = global(RZ_STR("quicksum"));
  return Ref::check(PyObject_CallOneArg(qs.get(), terms));
}

// --- members -------------------------------------------------------------------------

PyObject *td_init(PyObject *const *a) {
  PyObject *self = a[0];
  check(PyDict_Type.tp_init(self, a[1], PyDict_GET_SIZE(a[2]) ? a[2] : nullptr));
  set_field(self, f_wild(), RZ_STR("*"));
  // Items given to the constructor have no ordinals.
  Ref pos = PyDict_GET_SIZE(self) == 0 ? in_order_marker(0) : Ref::check(PyDict_New());
  set_field(self, f_pos(), pos.get());
  set_field(self, f_keys(), Py_None);
  return none();
}

PyObject *td_clean(PyObject *const *a) {
  set_field(a[0], f_keys(), Py_None);
  return none();
}

PyObject *td_setord(PyObject *const *a) {
  PyObject *ord = a[1];
  Ref pos = Ref::check(PyDict_New());
  if (PyList_CheckExact(ord) || PyTuple_CheckExact(ord)) {
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(ord); ++i) {
      Ref k = Ref::borrow(PySequence_Fast_GET_ITEM(ord, i));
      Ref n = Ref::check(PyLong_FromSsize_t(i));
      check(PyDict_SetItem(pos.get(), k.get(), n.get()));
    }
  } else {
    Py_ssize_t len = PyObject_Size(ord);
    if (len < 0) throw_pyerr();
    for (Py_ssize_t i = 0; i < len; ++i) {
      Ref n = Ref::check(PyLong_FromSsize_t(i));
      Ref k = Ref::check(PyObject_GetItem(ord, n.get()));
      check(PyDict_SetItem(pos.get(), k.get(), n.get()));
    }
  }
  set_field(a[0], f_pos(), pos.get());
  return none();
}

PyObject *td_keys(PyObject *const *a) { return keys_impl(a[0]).release(); }

PyObject *td_iteritems(PyObject *const *a) {
  Ref st = make_state(a[0], a[1]);
  return make_generator(st.get(), gen_items, "tupledict.iteritems").release();
}

PyObject *td_iterkeys(PyObject *const *a) {
  Ref st = make_state(a[0], nullptr);
  return make_generator(st.get(), gen_keys, "tupledict.iterkeys").release();
}

PyObject *td_itervalues(PyObject *const *a) {
  Ref st = make_state(a[0], nullptr);
  return make_generator(st.get(), gen_values, "tupledict.itervalues").release();
}

PyObject *td_iter(PyObject *const *a) {
  Ref st = make_state(a[0], nullptr);
  return make_generator(st.get(), gen_keys, "tupledict.__iter__").release();
}

PyObject *td_values(PyObject *const *a) { return tupledict_values(a[0]).release(); }

PyObject *td_items(PyObject *const *a) {
  PyObject *self = a[0];
  Ref keys = keys_of(self);
  // A copy of the keys: reading the values may run code that changes the list.
  Ref seq = Ref::check(PySequence_List(keys.get()));
  Py_ssize_t n = PyList_GET_SIZE(seq.get());
  Ref out = Ref::check(PyList_New(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *k = PyList_GET_ITEM(seq.get(), i);
    Ref v = value_of(self, k);
    PyList_SET_ITEM(out.get(), i, check(PyTuple_Pack(2, k, v.get())));
  }
  return out.release();
}

PyObject *td_subset(PyObject *const *a) {
  PyObject *self = a[0];
  Ref sel = selected(self, a[1]);
  Ref result = Ref::check(PyObject_CallNoArgs(g_tupledict_class));
  Ref it = Ref::check(PyObject_GetIter(sel.get()));
  while (PyObject *k = PyIter_Next(it.get())) {
    Ref key(k);
    Ref v = value_of(self, k);
    check(PyDict_SetItem(result.get(), k, v.get()));
  }
  if (PyErr_Occurred()) throw_pyerr();
  Ref order = selected(self, a[1]);
  PyObject *args[2] = {result.get(), order.get()};
  Ref r = Ref::check(td_setord(args));
  Ref wild = Ref::check(PyObject_GetAttr(self, f_wild()));
  set_field(result.get(), f_wild(), wild.get());
  return result.release();
}

PyObject *td_select(PyObject *const *a) {
  PyObject *self = a[0];
  Ref sel = selected(self, a[1]);
  Ref seq = Ref::check(PySequence_List(sel.get()));
  Py_ssize_t n = PyList_GET_SIZE(seq.get());
  Ref out = Ref::check(PyList_New(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyList_SET_ITEM(out.get(), i, value_of(self, PyList_GET_ITEM(seq.get(), i)).release());
  }
  return out.release();
}

PyObject *td_sum(PyObject *const *a) {
  Ref st = make_state(a[0], a[1]);
  Ref gen = make_generator(st.get(), gen_values, "tupledict.sum.<locals>.<genexpr>");
  return quicksum_of(gen.get()).release();
}

PyObject *td_prod(PyObject *const *a) {
  PyObject *self = a[0], *d = a[1], *vals = a[2];
  bool pattern = PyTuple_GET_SIZE(vals) > 0;
  if (PyDict_Check(d)) {
    Py_ssize_t ncoef = PyObject_Size(d);
    if (ncoef < 0) throw_pyerr();
    if (!pattern && ncoef < PyDict_GET_SIZE(self)) {
      // Fewer coefficients than items: walk the coefficients.
      Ref items = Ref::check(PyObject_CallMethodNoArgs(d, RZ_STR("items")));
      Ref it = Ref::check(PyObject_GetIter(items.get()));
      Ref st = make_state(self, nullptr);
      check(PyList_SetItem(st.get(), kIter, it.release()));
      Ref gen = make_generator(st.get(), gen_prod_pairs, "tupledict.prod.<locals>.<genexpr>");
      return quicksum_of(gen.get()).release();
    }
    Ref st = make_state(self, vals, d);
    Ref gen = make_generator(st.get(), gen_prod_select, "tupledict.prod.<locals>.<genexpr>");
    return quicksum_of(gen.get()).release();
  }
  if (PyList_Check(d) && !pattern) {
    // Coefficients by position; any failure is reported as a bad argument.
    try {
      Ref en = Ref::check(PyObject_CallOneArg((PyObject *)&PyEnum_Type, d));
      Ref st = make_state(self, nullptr);
      check(PyList_SetItem(st.get(), kIter, en.release()));
      Ref gen = make_generator(st.get(), gen_prod_pairs, "tupledict.prod.<locals>.<genexpr>");
      return quicksum_of(gen.get()).release();
    } catch (PyErrSet &) {
      if (!PyErr_ExceptionMatches(PyExc_Exception)) throw;
      PyErr_Clear();
      raise(PyExc_TypeError, "Invalid tupledict.prod argument");
    }
  }
  raise(PyExc_TypeError, "tupledict.prod requires a dictionary");
}

PyObject *td_delitem(PyObject *const *a) {
  PyObject *self = a[0], *args = a[1], *kwargs = a[2];
  make_ordinals(self);  // removed keys keep their ordinals
  if (PyTuple_GET_SIZE(args) == 1 && PyDict_GET_SIZE(kwargs) == 0) {
    PyObject *key = PyTuple_GET_ITEM(args, 0);
    if (PyDict_DelItem(self, key) < 0) {
      if (PyErr_ExceptionMatches(PyExc_KeyError)) {
        PyErr_Clear();
        raise_key_error(key);
      }
      throw_pyerr();
    }
  } else {
    Ref r = call_dict(g_dict.delitem, self, args, kwargs);
  }
  drop(self);
  return none();
}

PyObject *td_setitem(PyObject *const *a) {
  PyObject *self = a[0], *args = a[1], *kwargs = a[2];
  if (PyTuple_GET_SIZE(args) != 2 || PyDict_GET_SIZE(kwargs) != 0) {
    Ref r = call_dict(g_dict.setitem, self, args, kwargs);  // the host's argument error
  }
  PyObject *key = PyTuple_GET_ITEM(args, 0);
  Py_ssize_t before = PyDict_GET_SIZE(self);
  check(PyDict_SetItem(self, key, PyTuple_GET_ITEM(args, 1)));
  if (PyObject *marker = field(self, f_pos()); in_order(marker)) {
    // A new key after keys that are all in order: its ordinal is its position.
    Py_ssize_t n = in_order_count(marker);
    if (n == before && PyDict_GET_SIZE(self) == before + 1) {
      set_in_order_count(marker, n + 1);
      drop(self);
      return none();
    }
    make_ordinals(self);
  }
  // The ordinal is the number of recorded ordinals before this one.
  PyObject *pos = field(self, f_pos());
  Ref fresh;
  if (!pos) {  // made without __init__ (as unpickling does): start the ordinals
    fresh = Ref::check(PyDict_New());
    set_field(self, f_pos(), fresh.get());
    pos = fresh.get();
  }
  Ref hold = Ref::borrow(pos);
  Ref n = Ref::check(PyLong_FromSsize_t(PyObject_Size(pos)));
  if (PyErr_Occurred()) throw_pyerr();
  check(PyObject_SetItem(pos, key, n.get()));
  drop(self);
  return none();
}

PyObject *td_clear(PyObject *const *a) {
  make_ordinals(a[0]);  // removed keys keep their ordinals
  Ref r = call_dict(g_dict.clear, a[0], a[1], a[2]);
  drop(a[0]);
  return r.release();
}

PyObject *td_pop(PyObject *const *a) {
  make_ordinals(a[0]);  // removed keys keep their ordinals
  Ref r = call_dict(g_dict.pop, a[0], a[1], nullptr);
  drop(a[0]);
  return r.release();
}

PyObject *td_popitem(PyObject *const *a) {
  make_ordinals(a[0]);  // removed keys keep their ordinals
  Ref r = call_dict(g_dict.popitem, a[0], a[1], nullptr);
  drop(a[0]);
  return r.release();
}

PyObject *td_update(PyObject *const *a) {
  Ref r = call_dict(g_dict.update, a[0], a[1], nullptr);
  drop(a[0]);
  return r.release();
}

// The members work on the dict itself; reached through the class with
// anything else as self, they refuse it as the host's own dict methods do.
template <Impl F>
PyObject *on_dict(PyObject *const *a) {
  if (!PyDict_Check(a[0])) {
    PyErr_Format(PyExc_TypeError, "descriptor for 'tupledict' objects doesn't apply to a '%s' object",
                 Py_TYPE(a[0])->tp_name);
    return nullptr;
  }
  return F(a);
}

// iteritems, iterkeys, itervalues and __iter__ are generator methods.
constexpr Member kTupledictMembers[] = {
    {"__init__", Kind::Method, "(self, *args, **kwargs)", on_dict<td_init>},
    {"clean", Kind::Method, "(self)", on_dict<td_clean>},
    {"setord", Kind::Method, "(self, ord)", on_dict<td_setord>},
    {"keys", Kind::Method, "(self)", on_dict<td_keys>},
    {"iteritems", Kind::Method, "(self, *vals)", on_dict<td_iteritems>},
    {"iterkeys", Kind::Method, "(self)", on_dict<td_iterkeys>},
    {"itervalues", Kind::Method, "(self)", on_dict<td_itervalues>},
    {"values", Kind::Method, "(self)", on_dict<td_values>},
    {"items", Kind::Method, "(self)", on_dict<td_items>},
    {"__iter__", Kind::Method, "(self)", on_dict<td_iter>},
    {"subset", Kind::Method, "(self, *vals)", on_dict<td_subset>},
    {"select", Kind::Method, "(self, *vals)", on_dict<td_select>},
    {"sum", Kind::Method, "(self, *vals)", on_dict<td_sum>},
    {"prod", Kind::Method, "(self, d, *vals)", on_dict<td_prod>},
    {"__delitem__", Kind::Method, "(self, *args, **kwargs)", on_dict<td_delitem>},
    {"__setitem__", Kind::Method, "(self, *args, **kwargs)", on_dict<td_setitem>},
    {"clear", Kind::Method, "(self, *args, **kwargs)", on_dict<td_clear>},
    {"pop", Kind::Method, "(self, *args)", on_dict<td_pop>},
    {"popitem", Kind::Method, "(self, *args)", on_dict<td_popitem>},
    {"update", Kind::Method, "(self, *args)", on_dict<td_update>},
};

constexpr ClassDecl kTupledict =
    class_decl("tupledict", "dict", docs::kTupledict, kTupledictMembers);

// --- the dictionary operations that the class leaves to the dictionary --------------
//
// setdefault and |= add keys without going through the class's mutators; after
// them the key list is dropped so that keys(), iteration, values() and the
// pattern operations see the new keys.

PyObject *g_setdefault, *g_ior;
PyObject *g_setdefault_name, *g_ior_name, *g_pos_name, *g_dict_name;

PyObject *after_dict_op(PyObject *self, PyObject *r) {
  if (!r || r == Py_NotImplemented) return r;
  try {
    drop(self);
  } catch (...) {
    rz::rethrow_forced_unwind();
    Py_DECREF(r);
    set_error_from_exception();
    return nullptr;
  }
  return r;
}

PyObject *call_then_drop(PyObject *descr, PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                         PyObject *kwnames) {
  Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  std::vector<PyObject *> full((size_t)(nargs + nkw + 1));
  full[0] = self;
  std::copy(args, args + nargs + nkw, full.begin() + 1);
  return after_dict_op(self, PyObject_Vectorcall(descr, full.data(), (size_t)nargs + 1, kwnames));
}

PyObject *setdefault_then_drop(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                               PyObject *kwnames) {
  return call_then_drop(g_setdefault, self, args, nargs, kwnames);
}
PyObject *ior_then_drop(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  return call_then_drop(g_ior, self, args, nargs, kwnames);
}

PyMethodDef g_setdefault_def = {"setdefault", (PyCFunction)(void (*)(void))setdefault_then_drop,
                                METH_FASTCALL | METH_KEYWORDS, nullptr};
PyMethodDef g_ior_def = {"__ior__", (PyCFunction)(void (*)(void))ior_then_drop,
                         METH_FASTCALL | METH_KEYWORDS, nullptr};

bool same_name(PyObject *name, PyObject *interned) {
  if (name == interned) return true;
  if (!PyUnicode_CheckExact(name) || PyUnicode_CHECK_INTERNED(name)) return false;
  return PyUnicode_Compare(name, interned) == 0;
}

PyObject *td_getattro(PyObject *self, PyObject *name) {
  // What a reader of the ordinals sees is the mapping itself.
  if (same_name(name, g_pos_name) || same_name(name, g_dict_name)) {
    try {
      make_ordinals(self);
    } catch (...) {
      rz::rethrow_forced_unwind();
      set_error_from_exception();
      return nullptr;
    }
  }
  PyObject *r = PyObject_GenericGetAttr(self, name);
  if (!r) return r;
  PyMethodDef *def = nullptr;
  PyObject *descr = nullptr;
  if (same_name(name, g_setdefault_name)) {
    def = &g_setdefault_def;
    descr = g_setdefault;
  } else if (same_name(name, g_ior_name)) {
    def = &g_ior_def;
    descr = g_ior;
  }
  if (!def || type_lookup(Py_TYPE(self), name) != descr) return r;
  Ref dict(instance_dict(self));
  if (dict && PyDict_GetItemWithError(dict.get(), name)) return r;  // shadowed
  Py_DECREF(r);
  if (PyErr_Occurred()) return nullptr;
  return PyCFunction_NewEx(def, self, nullptr);
}

binaryfunc g_dict_ior;

PyObject *td_inplace_or(PyObject *self, PyObject *other) {
  if (!PyObject_TypeCheck(self, (PyTypeObject *)g_tupledict_class)) {
    return g_dict_ior(self, other);
  }
  return after_dict_op(self, g_dict_ior(self, other));
}

void install_dict_guards(PyObject *cls) {
  PyTypeObject *tp = (PyTypeObject *)cls;
  PyObject *dict_type = (PyObject *)&PyDict_Type;
  g_dict.delitem = check(PyObject_GetAttrString(dict_type, "__delitem__"));
  g_dict.setitem = check(PyObject_GetAttrString(dict_type, "__setitem__"));
  g_dict.clear = check(PyObject_GetAttrString(dict_type, "clear"));
  g_dict.pop = check(PyObject_GetAttrString(dict_type, "pop"));
  g_dict.popitem = check(PyObject_GetAttrString(dict_type, "popitem"));
  g_dict.update = check(PyObject_GetAttrString(dict_type, "update"));
  g_setdefault = check(PyObject_GetAttrString(dict_type, "setdefault"));
  g_ior = check(PyObject_GetAttrString(dict_type, "__ior__"));
  g_setdefault_name = check(PyUnicode_InternFromString("setdefault"));
  g_ior_name = check(PyUnicode_InternFromString("__ior__"));
  g_pos_name = check(PyUnicode_InternFromString("_tupledict__pos"));
  g_dict_name = check(PyUnicode_InternFromString("__dict__"));
  // The wrappers show the dictionary's own help texts.
  if (Py_IS_TYPE(g_setdefault, &PyMethodDescr_Type)) {
    g_setdefault_def.ml_doc = ((PyMethodDescrObject *)g_setdefault)->d_method->ml_doc;
  }
  if (Py_IS_TYPE(g_ior, &PyWrapperDescr_Type)) {
    g_ior_def.ml_doc = ((PyWrapperDescrObject *)g_ior)->d_base->doc;
  }
  tp->tp_getattro = td_getattro;
  // Item reads are the dictionary's own: a class made by type() over dict
  // reaches dict.__getitem__ through a method call per read (the generic
  // slot), although the result is the same. A subclass that defines its own
  // __getitem__, or an assignment to tupledict.__getitem__, sets the slot
  // again as usual.
  tp->tp_as_mapping->mp_subscript = PyDict_Type.tp_as_mapping->mp_subscript;
  g_dict_ior = PyDict_Type.tp_as_number->nb_inplace_or;
  tp->tp_as_number->nb_inplace_or = td_inplace_or;
  PyType_Modified(tp);
}

// --- copying and pickling --------------------------------------------------------------
//
// A shallow copy is rebuilt by handing it the original's fields and then
// assigning its items one by one; each assignment records an ordinal in the
// ordinals mapping that the copy would share with the original, reordering the
// original's keys. The reduction used by copy and pickle therefore hands out
// the fields with a mapping of ordinals of the copy's own (otherwise the same
// reduction as for any dictionary subclass).
PyObject *reduce_tupledict(PyObject *, PyObject *obj) {
  try {
    Ref copyreg = Ref::check(PyImport_ImportModule("copyreg"));
    Ref newobj = Ref::check(PyObject_GetAttrString(copyreg.get(), "__newobj__"));
    make_ordinals(obj);
    Ref state = Ref::check(PyObject_GenericGetDict(obj, nullptr));
    state = Ref::check(PyDict_Copy(state.get()));
    if (PyObject *pos = PyDict_GetItemWithError(state.get(), f_pos())) {
      if (PyDict_Check(pos)) {
        Ref own = Ref::check(PyDict_Copy(pos));
        check(PyDict_SetItem(state.get(), f_pos(), own.get()));
      }
    } else if (PyErr_Occurred()) {
      throw_pyerr();
    }
    Ref items = Ref::check(PyObject_CallMethodNoArgs(obj, RZ_STR("items")));
    Ref items_it = Ref::check(PyObject_GetIter(items.get()));
    return Py_BuildValue("(O(O)OOO)", newobj.get(), (PyObject *)Py_TYPE(obj), state.get(), Py_None,
                         items_it.get());
  } catch (...) {
    rz::rethrow_forced_unwind();
    set_error_from_exception();
    return nullptr;
  }
}

PyMethodDef g_reduce_def = {"_reduce_tupledict", reduce_tupledict, METH_O, nullptr};

void register_reduction(PyObject *cls) {
  Ref copyreg = Ref::check(PyImport_ImportModule("copyreg"));
  Ref reducer = Ref::check(PyCFunction_NewEx(&g_reduce_def, nullptr, nullptr));
  Ref r = Ref::check(PyObject_CallMethod(copyreg.get(), "pickle", "OO", cls, reducer.get()));
}

}  // namespace

Ref tupledict_keys(PyObject *self) { return keys_of(self); }

void tupledict_set_in_order(PyObject *self, Py_ssize_t n) {
  Ref marker = in_order_marker(n);
  set_field(self, f_pos(), marker.get());
}

bool tupledict_assigned(PyObject *self, PyObject *key, Py_ssize_t before) {
  PyObject *marker = field(self, f_pos());
  if (!in_order(marker)) return false;
  Py_ssize_t n = in_order_count(marker);
  if (n == before && PyDict_GET_SIZE(self) == before + 1) {
    set_in_order_count(marker, n + 1);
    return true;
  }
  make_ordinals(self);
  Ref pos = need_field(self, f_pos());
  Ref ord = Ref::check(PyLong_FromSsize_t(PyDict_GET_SIZE(pos.get())));
  check(PyDict_SetItem(pos.get(), key, ord.get()));
  return true;
}

Ref tupledict_values(PyObject *self) {
  Ref keys = keys_of(self);
  Ref seq = Ref::check(PySequence_List(keys.get()));
  Py_ssize_t n = PyList_GET_SIZE(seq.get());
  Ref out = Ref::check(PyList_New(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyList_SET_ITEM(out.get(), i, value_of(self, PyList_GET_ITEM(seq.get(), i)).release());
  }
  return out;
}

void unit_tupledict() {
  g_tupledict_class = define_class(kTupledict);
  Py_INCREF(g_tupledict_class);
  install_dict_guards(g_tupledict_class);
  register_reduction(g_tupledict_class);
}

}  // namespace rz
