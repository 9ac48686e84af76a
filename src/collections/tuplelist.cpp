// The imports of `operator` and `itertools`, the name `izip`, the string
// test `__isstr` and the class tuplelist, a list of
// equal-length tuples (or of scalars) with wildcard selection. Everything not
// declared here is the list's own.
//
// The instance keeps its state in its dictionary under the class-private
// names: the wildcard, the kind of its items (None undecided, True scalars,
// False tuples), the common tuple length, the per-pattern selection indexes,
// the membership cache and the four neighbour maps. The caches describe the
// current items: the class's own adding and deleting operations empty them
// through clean(), and so do the list operations that the class leaves to
// the list (item assignment, sort, reverse, clear, *=), which are routed
// through small wrappers installed on the type after it is made.
#include <algorithm>
#include <string>
#include <vector>

#include "collections/collections.h"
#include "docs/collections.h"
#include "runtime/errors.h"
#include "runtime/forced_unwind.h"
#include "runtime/function.h"
#include "runtime/module.h"
#include "runtime/pyutil.h"
#include "services/units.h"

namespace rz {

PyObject *g_tuplelist_class = nullptr;

namespace {

// --- field names and small helpers ---------------------------------------------

PyObject *f_wild() { return RZ_STR("_tuplelist__wild"); }
PyObject *f_scalar() { return RZ_STR("_tuplelist__scalar"); }
PyObject *f_tuplelen() { return RZ_STR("_tuplelist__tuplelen"); }
PyObject *f_index() { return RZ_STR("_tuplelist__index"); }
PyObject *f_contents() { return RZ_STR("_tuplelist__contents"); }
PyObject *f_prev() { return RZ_STR("_tuplelist__prev"); }
PyObject *f_next() { return RZ_STR("_tuplelist__next"); }
PyObject *f_prevc() { return RZ_STR("_tuplelist__prevc"); }
PyObject *f_nextc() { return RZ_STR("_tuplelist__nextc"); }

bool exact(PyObject *self) { return (PyObject *)Py_TYPE(self) == g_tuplelist_class; }

bool is_tuple(PyObject *x) { return PyTuple_CheckExact(x); }

Ref new_dict() { return Ref::check(PyDict_New()); }

Ref ssize(Py_ssize_t n) { return Ref::check(PyLong_FromSsize_t(n)); }

// The host list's own methods, called where the class passes an operation on.
struct ListMethods {
  PyObject *insert, *pop, *remove;
} g_list;

Ref call_with_self(PyObject *descr, PyObject *self, std::initializer_list<PyObject *> rest) {
  PyObject *args[4];
  size_t n = 0;
  args[n++] = self;
  for (PyObject *r : rest) args[n++] = r;
  return Ref::check(PyObject_Vectorcall(descr, args, n, nullptr));
}

// --- kind check and caches ---------------------------------------------------------

// __scalaraddcheck on the items of `x` (a list or tuple).
void addcheck(PyObject *self, PyObject *x) {
  // `x` is held by the caller; the item array is read afresh after every
  // step that may run Python code.
  if (PySequence_Fast_GET_SIZE(x) == 0) return;  // nothing to decide from
  PyObject *scalar = field_or_none(self, f_scalar());
  if (scalar == Py_None) {
    scalar = is_tuple(PySequence_Fast_GET_ITEM(x, 0)) ? Py_False : Py_True;
    set_field(self, f_scalar(), scalar);
  }
  int sc = check(PyObject_IsTrue(scalar));
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(x); ++i) {
    if (is_tuple(PySequence_Fast_GET_ITEM(x, i)) == (sc != 0)) {
      raise(PyExc_ValueError, "Cannot mix scalar and tuple values in a tuplelist");
    }
  }
  if (sc || PySequence_Fast_GET_SIZE(x) == 0) return;
  Ref len = Ref::borrow(field_or_none(self, f_tuplelen()));
  if (len.get() == Py_None) {
    len = ssize(PyTuple_GET_SIZE(PySequence_Fast_GET_ITEM(x, 0)));
    set_field(self, f_tuplelen(), len.get());
  }
  Py_ssize_t want = PyLong_AsSsize_t(len.get());
  if (want == -1 && PyErr_Occurred()) throw_pyerr();
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(x); ++i) {
    PyObject *item = PySequence_Fast_GET_ITEM(x, i);
    if (!is_tuple(item)) raise(PyExc_ValueError, "Cannot mix scalar and tuple values in a tuplelist");
    if (PyTuple_GET_SIZE(item) != want) {
      raise(PyExc_ValueError, "All tuples in a tuplelist must be the same length");
    }
  }
}

void delcheck(PyObject *self) {
  if (PyList_GET_SIZE(self) == 0) {
    set_field(self, f_scalar(), Py_None);
    set_field(self, f_tuplelen(), Py_None);
  }
}

void clean(PyObject *self) {
  Ref d = new_dict();
  set_field(self, f_index(), d.get());
  set_field(self, f_contents(), Py_None);
  for (PyObject *name : {f_prev(), f_next(), f_prevc(), f_nextc()}) {
    d = new_dict();
    set_field(self, name, d.get());
  }
}

// The class's own check, clean and extend: direct for the class itself, by
// method lookup for script subclasses that may override them.
void addcheck_of(PyObject *self, PyObject *lst) {
  if (exact(self)) return addcheck(self, lst);
  Ref r = Ref::check(
      PyObject_CallMethodOneArg(self, RZ_STR("_tuplelist__scalaraddcheck"), lst));
}
void delcheck_of(PyObject *self) {
  if (exact(self)) return delcheck(self);
  Ref r = Ref::check(PyObject_CallMethodNoArgs(self, RZ_STR("_tuplelist__scalardelcheck")));
}
void clean_of(PyObject *self) {
  if (exact(self)) return clean(self);
  Ref r = Ref::check(PyObject_CallMethodNoArgs(self, RZ_STR("clean")));
}

void extend(PyObject *self, PyObject *data) {
  Ref lst = PyList_Check(data) ? Ref::borrow(data) : Ref::check(PySequence_List(data));
  addcheck_of(self, lst.get());
  clean_of(self);
  Py_ssize_t n = PyList_GET_SIZE(self);
  check(PyList_SetSlice(self, n, n, lst.get()));
}

void extend_of(PyObject *self, PyObject *data) {
  if (exact(self)) return extend(self, data);
  Ref r = Ref::check(PyObject_CallMethodOneArg(self, RZ_STR("extend"), data));
}

// A new tuplelist with the given fields and no items, made without running
// __init__ (the same state that construction leaves).
Ref make_empty(PyObject *wild, PyObject *scalar, PyObject *tuplelen) {
  // Stored through the generic attribute setter, which keeps the fields in
  // the instance's shared-key storage until a dictionary is asked for.
  PyTypeObject *tp = (PyTypeObject *)g_tuplelist_class;
  Ref self = Ref::check(tp->tp_alloc(tp, 0));
  PyObject *o = self.get();
  check(PyObject_GenericSetAttr(o, f_wild(), wild));
  check(PyObject_GenericSetAttr(o, f_scalar(), scalar));
  check(PyObject_GenericSetAttr(o, f_tuplelen(), tuplelen));
  Ref d = new_dict();
  check(PyObject_GenericSetAttr(o, f_index(), d.get()));
  check(PyObject_GenericSetAttr(o, f_contents(), Py_None));
  for (PyObject *name : {f_prev(), f_next(), f_prevc(), f_nextc()}) {
    d = new_dict();
    check(PyObject_GenericSetAttr(o, name, d.get()));
  }
  return self;
}

Ref make_default_empty() { return make_empty(RZ_STR("*"), Py_None, Py_None); }

// --- selection -----------------------------------------------------------------------

// The key of item `x` for the pattern positions `pat`; a null Ref when the
// item is too short for the pattern (the item is then left out).
Ref item_key(PyObject *x, const std::vector<Py_ssize_t> &pat, PyObject *pat_tuple) {
  size_t m = pat.size();
  if (is_tuple(x)) {
    Py_ssize_t size = PyTuple_GET_SIZE(x);
    if (pat.back() >= size) return Ref();
    if (m == 1) return Ref::borrow(PyTuple_GET_ITEM(x, pat[0]));
    Ref key = Ref::check(PyTuple_New((Py_ssize_t)m));
    for (size_t j = 0; j < m; ++j) {
      PyTuple_SET_ITEM(key.get(), (Py_ssize_t)j, Py_NewRef(PyTuple_GET_ITEM(x, pat[j])));
    }
    return key;
  }
  // Any other item: the fields as itemgetter reads them.
  Ref key = m == 1 ? Ref() : Ref::check(PyTuple_New((Py_ssize_t)m));
  for (size_t j = 0; j < m; ++j) {
    PyObject *f = PyObject_GetItem(x, PyTuple_GET_ITEM(pat_tuple, (Py_ssize_t)j));
    if (!f) {
      if (PyErr_ExceptionMatches(PyExc_IndexError)) {
        PyErr_Clear();
        return Ref();
      }
      throw_pyerr();
    }
    if (m == 1) return Ref(f);
    PyTuple_SET_ITEM(key.get(), (Py_ssize_t)j, f);
  }
  return key;
}

// Adds `x` to the stored list of its key, as that list's append would: the
// item must be of the list's kind and length.
void index_append(PyObject *sub, PyObject *x) {
  PyObject *first = PyList_GET_ITEM(sub, 0);
  if (is_tuple(first) != is_tuple(x)) {
    raise(PyExc_ValueError, "Cannot mix scalar and tuple values in a tuplelist");
  }
  if (is_tuple(x) && PyTuple_GET_SIZE(x) != PyTuple_GET_SIZE(first)) {
    raise(PyExc_ValueError, "All tuples in a tuplelist must be the same length");
  }
  check(PyList_Append(sub, x));
}

// Stores `x` under `key` in the index being built: a new one-item tuplelist
// for a new key, else appended to the key's list.
void index_add(PyObject *idx, PyObject *key, PyObject *x) {
  PyObject *sub = PyDict_GetItemWithError(idx, key);
  if (sub) return index_append(sub, x);
  if (PyErr_Occurred()) throw_pyerr();
  Ref len = is_tuple(x) ? ssize(PyTuple_GET_SIZE(x)) : Ref::borrow(Py_None);
  Ref fresh = make_empty(RZ_STR("*"), is_tuple(x) ? Py_False : Py_True, len.get());
  check(PyList_Append(fresh.get(), x));
  check(PyDict_SetItem(idx, key, fresh.get()));
}

// The index of one pattern: key -> tuplelist of the items with that key, in
// list order. Built into a new dictionary, stored by the caller only when
// complete.
Ref build_index(PyObject *self, const std::vector<Py_ssize_t> &pat, PyObject *pat_tuple,
                bool scalar) {
  CollectorPause pause;
  Ref idx = new_dict();
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(self); ++i) {
    Ref x = Ref::borrow(PyList_GET_ITEM(self, i));
    Ref key = scalar ? x : item_key(x.get(), pat, pat_tuple);
    if (!key) continue;
    index_add(idx.get(), key.get(), x.get());
  }
  return idx;
}

// `vals` with position k replaced by v, as a tuple of arguments.
Ref replaced(PyObject *vals, Py_ssize_t k, PyObject *v) {
  Py_ssize_t n = PyTuple_GET_SIZE(vals);
  Ref t = Ref::check(PyTuple_New(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyTuple_SET_ITEM(t.get(), i, Py_NewRef(i == k ? v : PyTuple_GET_ITEM(vals, i)));
  }
  return t;
}

Ref select_of(PyObject *self, PyObject *vals);

// Step 1 of select: the first argument (left to right) that is not a str and
// can be iterated stands for its members in turn; the selections for each
// member are joined. Returns a null Ref when no argument expands.
Ref expand(PyObject *self, PyObject *vals) {
  Py_ssize_t n = PyTuple_GET_SIZE(vals);
  for (Py_ssize_t k = 0; k < n; ++k) {
    PyObject *v = PyTuple_GET_ITEM(vals, k);
    if (PyUnicode_CheckExact(v)) continue;
    // Numbers and other values that cannot be iterated count as one value;
    // tell them apart without raising.
    if (!Py_TYPE(v)->tp_iter && !PySequence_Check(v)) continue;
    try {
      Ref it = Ref::check(PyObject_GetIter(v));
      Ref result = make_default_empty();
      while (PyObject *vv = PyIter_Next(it.get())) {
        Ref member(vv);
        Ref args = replaced(vals, k, vv);
        Ref part = select_of(self, args.get());
        extend(result.get(), part.get());
      }
      if (PyErr_Occurred()) throw_pyerr();
      return result;
    } catch (PyErrSet &) {
      // A value that cannot be expanded counts as one value.
      if (!PyErr_ExceptionMatches(PyExc_TypeError) && !PyErr_ExceptionMatches(PyExc_IndexError)) {
        throw;
      }
      PyErr_Clear();
    }
  }
  return Ref();
}

Ref select_impl(PyObject *self, PyObject *vals) {
  RecursionGuard guard(" in tuplelist.select");
  if (Ref expanded = expand(self, vals)) return expanded;

  // The pattern: positions whose value compares unequal to the wildcard.
  Ref wild = need_field(self, f_wild());
  Py_ssize_t n = PyTuple_GET_SIZE(vals);
  std::vector<Py_ssize_t> pat;
  for (Py_ssize_t k = 0; k < n; ++k) {
    Ref ne = Ref::check(PyObject_RichCompare(PyTuple_GET_ITEM(vals, k), wild.get(), Py_NE));
    if (check(PyObject_IsTrue(ne.get()))) pat.push_back(k);
  }
  if (pat.empty()) return Ref::borrow(self);
  Ref scalar_obj = need_field(self, f_scalar());
  bool scalar = check(PyObject_IsTrue(scalar_obj.get())) != 0;

  Ref pat_tuple = Ref::check(PyTuple_New((Py_ssize_t)pat.size()));
  for (size_t j = 0; j < pat.size(); ++j) {
    PyTuple_SET_ITEM(pat_tuple.get(), (Py_ssize_t)j, ssize(pat[j]).release());
  }
  Ref indexes = need_field(self, f_index());
  Ref idx;
  if (PyDict_Check(indexes.get())) {
    idx = Ref::borrow(PyDict_GetItemWithError(indexes.get(), pat_tuple.get()));
    if (!idx && PyErr_Occurred()) throw_pyerr();
  } else {
    idx = Ref::check(PyObject_CallMethodOneArg(indexes.get(), RZ_STR("get"), pat_tuple.get()));
    if (idx.get() == Py_None) idx.reset();
  }
  if (!idx) {
    idx = build_index(self, pat, pat_tuple.get(), scalar);
    check(PyObject_SetItem(indexes.get(), pat_tuple.get(), idx.get()));
  }

  Ref key;
  if (scalar) {
    key = Ref::borrow(PyTuple_GET_ITEM(vals, 0));
  } else if (pat.size() == 1) {
    key = Ref::borrow(PyTuple_GET_ITEM(vals, pat[0]));
  } else {
    key = Ref::check(PyTuple_New((Py_ssize_t)pat.size()));
    for (size_t j = 0; j < pat.size(); ++j) {
      PyTuple_SET_ITEM(key.get(), (Py_ssize_t)j, Py_NewRef(PyTuple_GET_ITEM(vals, pat[j])));
    }
  }
  PyObject *found;
  if (PyDict_CheckExact(idx.get())) {
    found = PyDict_GetItemWithError(idx.get(), key.get());
    if (found) return Ref::borrow(found);
    if (PyErr_Occurred()) throw_pyerr();
    return make_default_empty();
  }
  found = PyObject_GetItem(idx.get(), key.get());
  if (found) return Ref(found);
  if (!PyErr_ExceptionMatches(PyExc_KeyError) && !PyErr_ExceptionMatches(PyExc_IndexError)) {
    throw_pyerr();
  }
  PyErr_Clear();
  return make_default_empty();
}

Ref select_of(PyObject *self, PyObject *vals) {
  if (exact(self)) return select_impl(self, vals);
  Ref method = Ref::check(PyObject_GetAttr(self, RZ_STR("select")));
  return Ref::check(PyObject_Call(method.get(), vals, nullptr));
}

// --- neighbour maps ------------------------------------------------------------------

enum Neighbour { Prev, Next, PrevC, NextC };

PyObject *neighbour(PyObject *self, PyObject *v, Neighbour which) {
  PyObject *name = which == Prev ? f_prev() : which == Next ? f_next()
                 : which == PrevC ? f_prevc() : f_nextc();
  Ref map = Ref::borrow(field(self, name));
  if (!map || (PyDict_Check(map.get()) && PyDict_GET_SIZE(map.get()) == 0)) {
    Ref items = Ref::check(PyList_GetSlice(self, 0, PyList_GET_SIZE(self)));
    Py_ssize_t n = PyList_GET_SIZE(items.get());
    Ref d = new_dict();
    for (Py_ssize_t i = 0; i < n; ++i) {
      Py_ssize_t j;
      switch (which) {
        case Prev: if (i == 0) continue; j = i - 1; break;
        case Next: if (i == n - 1) continue; j = i + 1; break;
        case PrevC: j = (i + n - 1) % n; break;
        default: j = (i + 1) % n; break;
      }
      check(PyDict_SetItem(d.get(), PyList_GET_ITEM(items.get(), i), PyList_GET_ITEM(items.get(), j)));
    }
    Py_ssize_t want = (which == Prev || which == Next) ? n - 1 : n;
    if (PyDict_GET_SIZE(d.get()) < want) raise(PyExc_KeyError, "Duplicate values in tupledict");
    set_field(self, name, d.get());
    map = d;
  }
  PyObject *r = PyObject_GetItem(map.get(), v);
  if (r) return r;
  if (PyErr_ExceptionMatches(PyExc_KeyError)) {
    PyErr_Clear();
    raise_key_error(v);
  }
  throw_pyerr();
}

// --- members -------------------------------------------------------------------------

PyObject *tl_repl(PyObject *const *a) {
  Ref l = Ref::check(PySequence_List(a[0]));
  check(PyObject_SetItem(l.get(), a[1], a[2]));
  return l.release();
}

PyObject *tl_init(PyObject *const *a) {
  PyObject *self = a[0];
  check(PyList_SetSlice(self, 0, PyList_GET_SIZE(self), nullptr));
  set_field(self, f_wild(), a[2]);
  delcheck_of(self);
  extend_of(self, a[1]);
  return none();
}

PyObject *tl_prev(PyObject *const *a) { return neighbour(a[0], a[1], Prev); }
PyObject *tl_prevc(PyObject *const *a) { return neighbour(a[0], a[1], PrevC); }
PyObject *tl_next(PyObject *const *a) { return neighbour(a[0], a[1], Next); }
PyObject *tl_nextc(PyObject *const *a) { return neighbour(a[0], a[1], NextC); }

PyObject *tl_scalardelcheck(PyObject *const *a) {
  delcheck(a[0]);
  return none();
}

PyObject *tl_scalaraddcheck(PyObject *const *a) {
  Ref seq = Ref::check(PySequence_Fast(a[1], "tuplelist items must be a sequence"));
  addcheck(a[0], seq.get());
  return none();
}

// The table form: a header, one row per tuple with every field left-aligned
// in its column (width 1 + the longest text of the column), then ">".
PyObject *tl_repr(PyObject *const *a) {
  PyObject *self = a[0];
  Py_ssize_t n = PyList_GET_SIZE(self);
  PyObject *scalar = field_or_none(self, f_scalar());
  if (n == 0 || scalar == Py_None || check(PyObject_IsTrue(scalar))) {
    return PyList_Type.tp_repr(self);
  }
  Py_ssize_t tuplelen = PyLong_AsSsize_t(field_or_none(self, f_tuplelen()));
  if (tuplelen == -1 && PyErr_Occurred()) throw_pyerr();

  // Columns through izip(*self), as strings.
  Ref izip = global(RZ_STR("izip"));
  Ref args = Ref::check(PyList_AsTuple(self));
  Ref cols_it = Ref::check(PyObject_GetIter(Ref::check(PyObject_Call(izip.get(), args.get(), nullptr)).get()));
  std::vector<std::vector<Ref>> cols;
  std::vector<Py_ssize_t> widths;
  while (PyObject *c = PyIter_Next(cols_it.get())) {
    Ref col(c);
    Ref seq = Ref::check(PySequence_Fast(col.get(), "column"));
    std::vector<Ref> texts;
    Py_ssize_t width = 0;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq.get()); ++i) {
      Ref s = Ref::check(PyObject_Str(PySequence_Fast_GET_ITEM(seq.get(), i)));
      width = std::max(width, PyUnicode_GET_LENGTH(s.get()));
      texts.push_back(std::move(s));
    }
    cols.push_back(std::move(texts));
    widths.push_back(width + 1);
  }
  if (PyErr_Occurred()) throw_pyerr();

  Ref pieces = Ref::check(PyList_New(0));
  auto put = [&](PyObject *s) { check(PyList_Append(pieces.get(), s)); };
  Ref header = Ref::check(PyUnicode_FromFormat("<quelix.tuplelist (%zd tuples, %zd values each):\n",
                                               n, tuplelen));
  put(header.get());
  size_t rows = cols.empty() ? (size_t)n : cols[0].size();
  for (size_t i = 0; i < rows; ++i) {
    put(RZ_STR(" ( "));
    for (size_t j = 0; j < cols.size(); ++j) {
      if (j) put(RZ_STR(", "));
      PyObject *s = cols[j][i].get();
      put(s);
      Py_ssize_t pad = widths[j] - PyUnicode_GET_LENGTH(s);
      if (pad > 0) {
        Ref blanks = Ref::check(PyUnicode_FromStringAndSize(std::string((size_t)pad, ' ').c_str(), pad));
        put(blanks.get());
      }
    }
    put(RZ_STR(")\n"));
  }
  put(RZ_STR(">"));
  return PyUnicode_Join(RZ_STR(""), pieces.get());
}

PyObject *tl_clean(PyObject *const *a) {
  clean(a[0]);
  return none();
}

PyObject *tl_select(PyObject *const *a) { return select_impl(a[0], a[1]).release(); }

PyObject *tl_contains(PyObject *const *a) {
  PyObject *self = a[0];
  PyObject *contents = field_or_none(self, f_contents());
  Ref map = Ref::borrow(contents);
  if (contents == Py_None) {
    map = new_dict();
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(self); ++i) {
      Ref x = Ref::borrow(PyList_GET_ITEM(self, i));
      check(PyDict_SetItem(map.get(), x.get(), Py_True));
    }
    set_field(self, f_contents(), map.get());
  }
  if (PyDict_Check(map.get())) {
    PyObject *r = PyDict_GetItemWithError(map.get(), a[1]);
    if (r) return Py_NewRef(r);
    if (PyErr_Occurred()) throw_pyerr();
    Py_RETURN_FALSE;
  }
  return PyObject_CallMethodObjArgs(map.get(), RZ_STR("get"), a[1], Py_False, nullptr);
}

// __makeindex(getkey) with a key function given by the caller.
PyObject *tl_makeindex(PyObject *const *a) {
  PyObject *self = a[0];
  CollectorPause pause;
  Ref idx = new_dict();
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(self); ++i) {
    Ref x = Ref::borrow(PyList_GET_ITEM(self, i));
    PyObject *key = PyObject_CallOneArg(a[1], x.get());
    if (!key) {
      if (!PyErr_ExceptionMatches(PyExc_IndexError)) throw_pyerr();
      PyErr_Clear();
      continue;
    }
    Ref key_ref(key);
    index_add(idx.get(), key, x.get());
  }
  return idx.release();
}

PyObject *tl_append(PyObject *const *a) {
  PyObject *self = a[0];
  Ref one = Ref::check(PyList_New(1));
  PyList_SET_ITEM(one.get(), 0, Py_NewRef(a[1]));
  addcheck_of(self, one.get());
  clean_of(self);
  check(PyList_Append(self, a[1]));
  return none();
}

PyObject *tl_extend(PyObject *const *a) {
  extend(a[0], a[1]);
  return none();
}

PyObject *tl_insert(PyObject *const *a) {
  PyObject *self = a[0];
  Ref one = Ref::check(PyList_New(1));
  PyList_SET_ITEM(one.get(), 0, Py_NewRef(a[2]));
  addcheck_of(self, one.get());
  clean_of(self);
  return call_with_self(g_list.insert, self, {a[1], a[2]}).release();
}

PyObject *tl_pop(PyObject *const *a) {
  Ref item = call_with_self(g_list.pop, a[0], {a[1]});
  delcheck_of(a[0]);
  clean_of(a[0]);
  return item.release();
}

PyObject *tl_remove(PyObject *const *a) {
  Ref r = call_with_self(g_list.remove, a[0], {a[1]});
  delcheck_of(a[0]);
  clean_of(a[0]);
  return none();
}

PyObject *tl_delitem(PyObject *const *a) {
  check(PyList_Type.tp_as_mapping->mp_ass_subscript(a[0], a[1], nullptr));
  delcheck_of(a[0]);
  clean_of(a[0]);
  return none();
}

// The older slicing protocol, offered by name only: deleting and taking the
// positions from the first index up to, not including, the second.
PyObject *tl_delslice(PyObject *const *a) {
  Ref slice = Ref::check(PySlice_New(a[1], a[2], nullptr));
  check(PyList_Type.tp_as_mapping->mp_ass_subscript(a[0], slice.get(), nullptr));
  delcheck_of(a[0]);
  clean_of(a[0]);
  return none();
}

PyObject *tl_getslice(PyObject *const *a) {
  Ref slice = Ref::check(PySlice_New(a[1], a[2], nullptr));
  Ref items = Ref::check(PyList_Type.tp_as_mapping->mp_subscript(a[0], slice.get()));
  Ref wild = need_field(a[0], f_wild());
  return PyObject_CallFunctionObjArgs(g_tuplelist_class, items.get(), wild.get(), nullptr);
}

PyObject *tl_add(PyObject *const *a) {
  Ref items = Ref::check(PySequence_List(a[0]));
  Ref more = Ref::check(PySequence_List(a[1]));
  Py_ssize_t n = PyList_GET_SIZE(items.get());
  check(PyList_SetSlice(items.get(), n, n, more.get()));
  Ref wild = need_field(a[0], f_wild());
  return PyObject_CallFunctionObjArgs(g_tuplelist_class, items.get(), wild.get(), nullptr);
}

PyObject *tl_iadd(PyObject *const *a) {
  extend_of(a[0], a[1]);
  return Py_NewRef(a[0]);
}

PyObject *is_str(PyObject *const *a) { return PyBool_FromLong(PyUnicode_CheckExact(a[0])); }

constexpr FunctionDecl kIsStr{"__isstr", "(x)", is_str};

// The members work on the list itself; reached through the class with
// anything else as self, they refuse it as the host's own list methods do.
template <Impl F>
PyObject *on_list(PyObject *const *a) {
  if (!PyList_Check(a[0])) {
    PyErr_Format(PyExc_TypeError, "descriptor for 'tuplelist' objects doesn't apply to a '%s' object",
                 Py_TYPE(a[0])->tp_name);
    return nullptr;
  }
  return F(a);
}

constexpr Member kTuplelistMembers[] = {
    {"__repl", Kind::StaticMethod, "(x, k, v)", tl_repl},
    {"__init__", Kind::Method, "(self, data=[], wild=\"*\")", on_list<tl_init>},
    {"prev", Kind::Method, "(self, v)", on_list<tl_prev>},
    {"prevc", Kind::Method, "(self, v)", on_list<tl_prevc>},
    {"next", Kind::Method, "(self, v)", on_list<tl_next>},
    {"nextc", Kind::Method, "(self, v)", on_list<tl_nextc>},
    {"__scalardelcheck", Kind::Method, "(self)", on_list<tl_scalardelcheck>},
    {"__scalaraddcheck", Kind::Method, "(self, x)", on_list<tl_scalaraddcheck>},
    {"__repr__", Kind::Method, "(self)", on_list<tl_repr>},
    {"clean", Kind::Method, "(self)", on_list<tl_clean>, docs::kTuplelist_clean},
    {"select", Kind::Method, "(self, *vals)", on_list<tl_select>, docs::kTuplelist_select},
    {"__contains__", Kind::Method, "(self, val)", on_list<tl_contains>,
     docs::kTuplelist___contains__},
    {"__makeindex", Kind::Method, "(self, getkey)", on_list<tl_makeindex>},
    {"append", Kind::Method, "(self, x)", on_list<tl_append>},
    {"extend", Kind::Method, "(self, L)", on_list<tl_extend>},
    {"insert", Kind::Method, "(self, i, x)", on_list<tl_insert>},
    {"pop", Kind::Method, "(self, i=-1)", on_list<tl_pop>},
    {"remove", Kind::Method, "(self, x)", on_list<tl_remove>},
    {"__delitem__", Kind::Method, "(self, i)", on_list<tl_delitem>},
    {"__delslice__", Kind::Method, "(self, i, j)", on_list<tl_delslice>},
    {"__add__", Kind::Method, "(self, other)", on_list<tl_add>},
    {"__iadd__", Kind::Method, "(self, other)", on_list<tl_iadd>},
    {"__getslice__", Kind::Method, "(self, b, c)", on_list<tl_getslice>},
};

constexpr ClassDecl kTuplelist =
    class_decl("tuplelist", "list", docs::kTuplelist, kTuplelistMembers);

// izip: itertools.izip where it exists, else the builtin zip kept at set-up.
// Whatever the attempt raises is discarded.
void bind_izip() {
  Ref chosen;
  try {
    Ref itertools = global("itertools");
    chosen = Ref::check(PyObject_GetAttrString(itertools.get(), "izip"));
  } catch (...) {
    rz::rethrow_forced_unwind();
    PyErr_Clear();
  }
  if (!chosen) {
    PyObject *zip = kept_builtin("zip");
    if (!zip) raise(PyExc_NameError, "name 'zip' is not defined");
    chosen = Ref::borrow(zip);
  }
  bind("izip", chosen.get());
}

// --- the list operations that the class leaves to the list --------------------------
//
// Item and slice assignment, sort, reverse, clear and in-place repetition are
// the list's own, unchecked; after each of them the caches are emptied so that
// selections, membership and neighbour lookups answer from the current items
// (the recorded kind stays, as after any list operation).

// Empties the caches after a list operation, at the boundary to the host:
// passes on the operation's result `r` (a new reference, nullptr for a
// failure), or fails in its place when emptying fails.
PyObject *cleaned_after(PyObject *self, PyObject *r) {
  if (!r) return nullptr;
  try {
    clean_of(self);
  } catch (...) {
    rz::rethrow_forced_unwind();
    Py_DECREF(r);
    set_error_from_exception();
    return nullptr;
  }
  return r;
}
// The same for an operation that gives a status (-1 for a failure).
int cleaned_after(PyObject *self, int rc) {
  if (rc < 0) return -1;
  try {
    clean_of(self);
  } catch (...) {
    rz::rethrow_forced_unwind();
    set_error_from_exception();
    return -1;
  }
  return 0;
}

PyObject *g_list_descr[5];  // sort, reverse, clear, __setitem__, __imul__
const char *const kListNames[5] = {"sort", "reverse", "clear", "__setitem__", "__imul__"};
PyObject *g_list_names[5];

template <int I>
PyObject *list_op_then_clean(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                             PyObject *kwnames) {
  Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  std::vector<PyObject *> full((size_t)(nargs + nkw + 1));
  full[0] = self;
  std::copy(args, args + nargs + nkw, full.begin() + 1);
  return cleaned_after(
      self, PyObject_Vectorcall(g_list_descr[I], full.data(), (size_t)nargs + 1, kwnames));
}

PyMethodDef g_list_defs[5] = {
    {"sort", (PyCFunction)(void (*)(void))list_op_then_clean<0>, METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"reverse", (PyCFunction)(void (*)(void))list_op_then_clean<1>, METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"clear", (PyCFunction)(void (*)(void))list_op_then_clean<2>, METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"__setitem__", (PyCFunction)(void (*)(void))list_op_then_clean<3>, METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"__imul__", (PyCFunction)(void (*)(void))list_op_then_clean<4>, METH_FASTCALL | METH_KEYWORDS, nullptr},
};

int name_index(PyObject *name) {
  for (int i = 0; i < 5; ++i) {
    if (name == g_list_names[i]) return i;
  }
  if (PyUnicode_CheckExact(name) && !PyUnicode_CHECK_INTERNED(name)) {
    for (int i = 0; i < 5; ++i) {
      if (PyUnicode_Compare(name, g_list_names[i]) == 0) return i;
    }
    PyErr_Clear();
  }
  return -1;
}

// Attribute lookup: the list's own sort, reverse, clear, __setitem__ and
// __imul__, reached through an instance, come back wrapped so that the caches
// are emptied after them. Every other lookup is the generic one.
PyObject *tl_getattro(PyObject *self, PyObject *name) {
  PyObject *r = PyObject_GenericGetAttr(self, name);
  if (!r) return r;
  int i = name_index(name);
  if (i < 0 || type_lookup(Py_TYPE(self), name) != g_list_descr[i]) return r;
  Ref dict(instance_dict(self));
  if (dict && PyDict_GetItemWithError(dict.get(), name)) return r;  // shadowed
  if (PyErr_Occurred()) {
    Py_DECREF(r);
    return nullptr;
  }
  Py_DECREF(r);
  return PyCFunction_NewEx(&g_list_defs[i], self, nullptr);
}

objobjargproc g_orig_ass_subscript;
ssizeobjargproc g_orig_ass_item;

int tl_ass_subscript(PyObject *self, PyObject *key, PyObject *value) {
  if (!value) return g_orig_ass_subscript(self, key, value);  // del: the class's __delitem__
  return cleaned_after(self, PyList_Type.tp_as_mapping->mp_ass_subscript(self, key, value));
}

int tl_ass_item(PyObject *self, Py_ssize_t i, PyObject *value) {
  if (!value) return g_orig_ass_item(self, i, value);
  return cleaned_after(self, PyList_Type.tp_as_sequence->sq_ass_item(self, i, value));
}

PyObject *tl_inplace_repeat(PyObject *self, Py_ssize_t n) {
  return cleaned_after(self, PyList_Type.tp_as_sequence->sq_inplace_repeat(self, n));
}

// C-level in-place concatenation (PySequence_InPlaceConcat) takes the same
// road as +=.
PyObject *tl_inplace_concat(PyObject *self, PyObject *other) {
  return PyNumber_InPlaceAdd(self, other);
}

void install_list_guards(PyObject *cls) {
  PyTypeObject *tp = (PyTypeObject *)cls;
  for (int i = 0; i < 5; ++i) {
    g_list_names[i] = check(PyUnicode_InternFromString(kListNames[i]));
    g_list_descr[i] = check(PyObject_GetAttrString((PyObject *)&PyList_Type, kListNames[i]));
  }
  g_list.insert = check(PyObject_GetAttrString((PyObject *)&PyList_Type, "insert"));
  g_list.pop = check(PyObject_GetAttrString((PyObject *)&PyList_Type, "pop"));
  g_list.remove = check(PyObject_GetAttrString((PyObject *)&PyList_Type, "remove"));
  // The wrappers show the list's own help texts.
  for (int i = 0; i < 5; ++i) {
    PyObject *d = g_list_descr[i];
    if (Py_IS_TYPE(d, &PyMethodDescr_Type)) {
      g_list_defs[i].ml_doc = ((PyMethodDescrObject *)d)->d_method->ml_doc;
    } else if (Py_IS_TYPE(d, &PyWrapperDescr_Type)) {
      g_list_defs[i].ml_doc = ((PyWrapperDescrObject *)d)->d_base->doc;
    }
  }
  tp->tp_getattro = tl_getattro;
  g_orig_ass_subscript = tp->tp_as_mapping->mp_ass_subscript;
  tp->tp_as_mapping->mp_ass_subscript = tl_ass_subscript;
  g_orig_ass_item = tp->tp_as_sequence->sq_ass_item;
  tp->tp_as_sequence->sq_ass_item = tl_ass_item;
  tp->tp_as_sequence->sq_inplace_repeat = tl_inplace_repeat;
  tp->tp_as_sequence->sq_inplace_concat = tl_inplace_concat;
  PyType_Modified(tp);
}

}  // namespace

Ref tuplelist_make(PyObject *items, PyObject *wild) {
  Ref self = make_empty(wild, Py_None, Py_None);
  extend(self.get(), items);
  return self;
}

Ref tuplelist_select(PyObject *self, PyObject *vals) { return select_of(self, vals); }

void unit_tuplelist() {
  import_module("operator");
  import_module("itertools");
  bind_izip();
  define_function(kIsStr);
  g_tuplelist_class = define_class(kTuplelist);
  Py_INCREF(g_tuplelist_class);
  install_list_guards(g_tuplelist_class);
}

}  // namespace rz
