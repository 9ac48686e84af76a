// The full form of MLinExpr held as term arrays (see mle_terms.h).
#include "matrix/mle_terms.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "expr/linexpr.h"
#include "expr/quadexpr.h"
#include "matrix/mlinexpr.h"
#include "matrix/mquadexpr.h"
#include "matrix/mvar.h"
#include "matrix/shape.h"
#include "matrix/walk.h"
#include "runtime/errors.h"
#include "runtime/forced_unwind.h"
#include "runtime/function.h"
#include "runtime/module.h"
#include "runtime/pyutil.h"

namespace rz {

namespace {
// Storage of 2 MiB (one huge page) and more is a mapping of its own, its
// length a whole number of 2 MiB huge pages, which the kernel is asked to
// back with huge pages where it can: a result of a million elements is
// about 40 MB of fresh memory on every call, and a fault per 4 KiB page,
// then the unmapping of
// as many pages, took half of the call's time. Mapping the pages ahead
// with small pages was measured slower than letting the writes fault them
// in (the pages were cleared long before they were written). From 2 MiB
// rather than 4: the positions by slot that addConstr reads for a million
// variables (4 MB, just under 4 MiB) faulted in a page at a time on every
// call.
constexpr size_t kHugePage = size_t{1} << 21, kMapBytes = size_t{2} << 20;

size_t mapped_length(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }
}  // namespace

void *term_storage(size_t bytes) {
#if defined(__linux__)
  if (bytes >= kMapBytes) {
    const size_t length = mapped_length(bytes);
    void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    // Only advice: where huge pages are off or none is free, the pages
    // fault in as small ones.
    madvise(p, length, MADV_HUGEPAGE);
#endif
    return p;
  }
#endif
  return ::operator new(bytes);
}

void release_term_storage(void *p, size_t bytes) noexcept {
#if defined(__linux__)
  if (bytes >= kMapBytes) {
    munmap(p, mapped_length(bytes));
    return;
  }
#endif
  ::operator delete(p);
}

Ref quad_terms_qearr(const TermArrays &t);

namespace {

// Copies the n terms of one element. An element of one term (the usual
// operand: a variable, a scaled variable) is one store; std::copy_n of a
// length known only at run time is a call into memmove per element.
template <class T>
inline void copy_terms(const T *from, npy_intp n, T *to) {
  if (n == 1) *to = *from;
  else std::copy_n(from, n, to);
}

PyArrayObject *pa(const Ref &r) { return (PyArrayObject *)r.get(); }
PyObject *key_learr() { return RZ_STR("_learr"); }

// --- the holder in the instance dictionary ---------------------------------------------

struct HolderObject {
  PyObject_HEAD
  Terms terms;
  bool quad;    // in place of MQuadExpr's `_qearr`
  bool viewed;  // a view's elements are among this holder's
  // A view (basic indexing): the expression whose elements it selects, the
  // holder that expression had when the view was made, and the index. The
  // view's term arrays stand for its elements while that holder stays in
  // place; its object array is the parent's, indexed.
  PyObject *parent, *parent_holder, *index;
};

Ref holder_array(const HolderObject *h);

PyTypeObject *g_holder_type = nullptr;

void holder_dealloc(PyObject *self) {
  PyTypeObject *type = Py_TYPE(self);
  HolderObject *h = (HolderObject *)self;
  h->terms.~Terms();
  Py_XDECREF(h->parent);
  Py_XDECREF(h->parent_holder);
  Py_XDECREF(h->index);
  type->tp_free(self);
  Py_DECREF(type);
}

// Pickling and deep copies of an expression read its dictionary without the
// attribute look-up: the holder hands over the object array it stands for
// (numpy.asarray of it gives it back as it is).
PyObject *holder_reduce(PyObject *self, PyObject *) {
  try {
    ensure_numpy();
    Ref learr = holder_array((HolderObject *)self);
    return reduce_to_array(learr.get());
  } catch (...) {
    rz::rethrow_forced_unwind();
    set_error_from_exception();
    return nullptr;
  }
}

PyMethodDef g_holder_methods[] = {
    {"__reduce__", holder_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject *holder_type() {
  if (!g_holder_type)
    g_holder_type = stand_in_type("razidezu._TermArrays", (int)sizeof(HolderObject), holder_dealloc, g_holder_methods);
  return g_holder_type;
}

bool is_holder(PyObject *o) { return g_holder_type && Py_TYPE(o) == g_holder_type; }

Ref new_holder(Terms t, bool quad = false) {
  PyTypeObject *type = holder_type();
  PyObject *o = type->tp_alloc(type, 0);
  if (!o) throw_pyerr();
  HolderObject *h = (HolderObject *)o;
  new (&h->terms) Terms(std::move(t));
  h->quad = quad;
  h->viewed = false;
  h->parent = h->parent_holder = h->index = nullptr;
  return Ref(o);
}

// The holder under `key` of `e` (of the kind `quad`), or null.
HolderObject *holder_of(PyObject *e, PyObject *key, bool quad) {
  PyObject *v = field(e, key);
  if (!v || !is_holder(v) || ((HolderObject *)v)->quad != quad) return nullptr;
  return (HolderObject *)v;
}

// The object array a holder stands for: new elements made from its term
// arrays, or for a view its parent's (made first), indexed (a single
// element in a 0-dimensional array).
Ref holder_array(const HolderObject *h) {
  if (!h->parent) return h->quad ? quad_terms_qearr(*h->terms) : terms_learr(*h->terms);
  Ref parent = Ref::borrow(h->parent), index = Ref::borrow(h->index);
  Ref learr = h->quad ? mqe_qearr(parent.get()) : mle_full_learr(parent.get());
  Ref arr = Ref::check(PyObject_GetItem(learr.get(), index.get()));
  if (PyArray_Check(arr.get())) return arr;
  Ref one = Ref::check(PyArray_SimpleNew(0, nullptr, NPY_OBJECT));
  put_object((PyObject **)PyArray_DATA(pa(one)), std::move(arr));
  return one;
}

// Whether a holder's term arrays stand for its elements: always, but for a
// view whose parent (or a parent's parent) no longer keeps the holder it
// had (its objects were made, and may have changed since).
bool holder_current(const HolderObject *h, PyObject *key) {
  for (; h && h->parent; h = (const HolderObject *)h->parent_holder)
    if (field(h->parent, key) != h->parent_holder) return false;
  return true;
}

// The terms a holder under `key` keeps (of the kind `quad`) while they
// stand for the elements, or null.
Terms held_terms(PyObject *e, PyObject *key, bool quad) {
  HolderObject *h = holder_of(e, key, quad);
  if (!h || !holder_current(h, key)) return nullptr;
  return h->terms;
}


PyObject *g_class = nullptr;       // the module's MLinExpr
PyObject *g_quad_class = nullptr;  // the module's MQuadExpr
PyObject *key_qearr() { return RZ_STR("_qearr"); }

// --- shapes and broadcasting -----------------------------------------------------------------

npy_intp count(const std::vector<npy_intp> &dims) {
  npy_intp n = 1;
  for (npy_intp d : dims) n *= d;
  return n;
}

std::vector<npy_intp> dims_of(PyArrayObject *a) {
  return std::vector<npy_intp>(PyArray_DIMS(a), PyArray_DIMS(a) + PyArray_NDIM(a));
}

// NumPy's broadcast of two shapes; false when they do not broadcast.
bool broadcast(const std::vector<npy_intp> &a, const std::vector<npy_intp> &b, std::vector<npy_intp> &out) {
  size_t n = std::max(a.size(), b.size());
  out.assign(n, 1);
  for (size_t i = 0; i < n; ++i) {
    npy_intp da = i < n - a.size() ? 1 : a[i - (n - a.size())];
    npy_intp db = i < n - b.size() ? 1 : b[i - (n - b.size())];
    if (da != db && da != 1 && db != 1) return false;
    out[i] = da == 1 ? db : da;
  }
  return true;
}

// The C-order strides (in elements) of an operand of shape `dims` read at
// every index of the result shape `rdims` it broadcasts to (0 along the
// axes it is repeated on).
std::vector<npy_intp> read_strides(const std::vector<npy_intp> &dims, const std::vector<npy_intp> &rdims) {
  std::vector<npy_intp> s(rdims.size(), 0);
  npy_intp step = 1;
  for (size_t j = dims.size(); j-- > 0;) {
    size_t i = j + (rdims.size() - dims.size());
    s[i] = dims[j] == 1 ? 0 : step;
    step *= dims[j];
  }
  return s;
}

// Calls fn(r, ia, ib) for every element r of the result shape in C order,
// ia and ib the elements of the two operands (shapes da and db) that it
// reads.
template <class Fn>
void for_pairs(const std::vector<npy_intp> &rdims, const std::vector<npy_intp> &da,
               const std::vector<npy_intp> &db, Fn fn) {
  npy_intp total = count(rdims);
  if (total == 0) return;
  if (rdims.empty()) {
    fn(0, 0, 0);
    return;
  }
  std::vector<npy_intp> sa = read_strides(da, rdims), sb = read_strides(db, rdims);
  size_t nd = rdims.size();
  npy_intp inner = rdims[nd - 1], ia_step = sa[nd - 1], ib_step = sb[nd - 1];
  std::vector<npy_intp> at(nd, 0);
  npy_intp r = 0, ia = 0, ib = 0;
  while (r < total) {
    npy_intp a = ia, b = ib;
    for (npy_intp j = 0; j < inner; ++j, ++r, a += ia_step, b += ib_step) fn(r, a, b);
    // the next row of the outer axes
    for (size_t i = nd - 1; i-- > 0;) {
      ia += sa[i];
      ib += sb[i];
      if (++at[i] < rdims[i]) break;
      ia -= sa[i] * rdims[i];
      ib -= sb[i] * rdims[i];
      at[i] = 0;
    }
  }
}

// --- operands ---------------------------------------------------------------------------------

// A real number operand (a host float or int, a NumPy real scalar) that is
// finite: its value.
bool finite_number(PyObject *o, double *v) {
  if (PyFloat_Check(o)) {
    *v = PyFloat_AS_DOUBLE(o);
  } else if (PyLong_Check(o)) {
    *v = PyLong_AsDouble(o);
    if (*v == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
  } else if (numpy_in_use() && (PyArray_IsScalar(o, Integer) || PyArray_IsScalar(o, Floating) ||
                                PyArray_IsScalar(o, Bool))) {
    Ref f(PyNumber_Float(o));
    if (!f) {
      PyErr_Clear();
      return false;
    }
    *v = PyFloat_AS_DOUBLE(f.get());
  } else {
    return false;
  }
  return std::isfinite(*v);
}

// A numeric NumPy array (booleans, integers, reals) with finite entries,
// whose layout cannot show in an object-array result (C order, or at most
// one axis longer than 1): its entries as float64 in C order.
Ref finite_numeric(PyObject *o) {
  if (!PyArray_Check(o)) return Ref();
  PyArrayObject *a = (PyArrayObject *)o;
  char kind = PyArray_DESCR(a)->kind;
  if (kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f') return Ref();
  if (!PyArray_IS_C_CONTIGUOUS(a)) {
    int long_axes = 0;
    for (int i = 0; i < PyArray_NDIM(a); ++i) long_axes += PyArray_DIM(a, i) > 1;
    if (long_axes > 1) return Ref();
  }
  Ref d = Ref::check(PyArray_FromAny(o, PyArray_DescrFromType(NPY_DOUBLE), 0, 0,
                                     NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED | NPY_ARRAY_FORCECAST, nullptr));
  const double *p = (const double *)PyArray_DATA(pa(d));
  bool finite = true;
  for (npy_intp i = 0, n = PyArray_SIZE(pa(d)); i < n; ++i) finite &= std::isfinite(p[i]);
  return finite ? d : Ref();
}

// New term arrays of this shape and terms per element, their entries to be
// written (`terms` false: idx and coef left for the caller to share).
std::shared_ptr<TermArrays> blank(const std::vector<npy_intp> &dims, npy_intp k, bool terms = true) {
  auto t = std::make_shared<TermArrays>();
  t->dims = dims;
  t->size = count(dims);
  t->k = k;
  if (terms) {
    t->idx.resize((size_t)(t->size * k));
    t->coef.resize((size_t)(t->size * k));
  }
  t->cst.resize((size_t)t->size);
  return t;
}

// The segments of `a` followed by those of `b` not already among them; the
// positions of b's terms in the joined space (a's keep theirs).
std::vector<std::int64_t> join_segments(const TermArrays &a, const TermArrays &b, TermArrays &out) {
  out.segs = a.segs;
  out.offs = a.offs;
  std::vector<std::int64_t> shift(b.segs.size());
  for (size_t j = 0; j < b.segs.size(); ++j) {
    size_t found = out.segs.size();
    for (size_t i = 0; i < a.segs.size(); ++i)
      if (a.segs[i]->arr.get() == b.segs[j]->arr.get()) found = i;
    if (found == out.segs.size()) {
      out.segs.push_back(b.segs[j]);
      out.offs.push_back(out.offs.back() + b.segs[j]->size);
    }
    shift[j] = out.offs[found] - b.offs[j];
  }
  return shift;
}

bool same_shift(const std::vector<std::int64_t> &shift) {
  for (std::int64_t s : shift)
    if (s != shift[0]) return false;
  return true;
}

// a + b, element by element with broadcasting: a's terms, then b's (for
// quadratic terms both variables of each).
Terms add_terms(const TermArrays &a, const TermArrays &b, const std::vector<npy_intp> &rdims) {
  auto t = blank(rdims, a.k + b.k);
  const bool quad = a.idx2.size() > 0 || b.idx2.size() > 0;
  if (quad) t->idx2.resize(t->idx.size());
  std::vector<std::int64_t> shift = join_segments(a, b, *t);
  bool uniform = shift.empty() || same_shift(shift);
  std::int64_t s0 = shift.empty() ? 0 : shift[0];
  npy_intp ka = a.k, kb = b.k, k = t->k;
  for_pairs(rdims, a.dims, b.dims, [&](npy_intp r, npy_intp ia, npy_intp ib) {
    std::int64_t *idx = t->idx.data() + r * k;
    double *coef = t->coef.data() + r * k;
    copy_terms(a.idx.data() + ia * ka, ka, idx);
    copy_terms(a.coef.data() + ia * ka, ka, coef);
    const std::int64_t *bi = b.idx.data() + ib * kb;
    for (npy_intp j = 0; j < kb; ++j)
      idx[ka + j] = bi[j] + (uniform ? s0 : shift[b.segment_of(bi[j])]);
    copy_terms(b.coef.data() + ib * kb, kb, coef + ka);
    t->cst[(size_t)r] = a.cst[(size_t)ia] + b.cst[(size_t)ib];
    if (quad) {
      std::int64_t *idx2 = t->idx2.data() + r * k;
      copy_terms(a.idx2.data() + ia * ka, ka, idx2);
      const std::int64_t *b2 = b.idx2.data() + ib * kb;
      for (npy_intp j = 0; j < kb; ++j)
        idx2[ka + j] = b2[j] + (uniform ? s0 : shift[b.segment_of(b2[j])]);
    }
  });
  return t;
}

// a with the entries of `c` (float64, C order, shape cdims) combined into
// every element: added to the constant, or (scale) multiplying the
// coefficients and the constant. Quadratic terms keep both their variables.
std::shared_ptr<TermArrays> combine_constants(const TermArrays &a, const double *c, const std::vector<npy_intp> &cdims,
                                              const std::vector<npy_intp> &rdims, bool scale) {
  // Without repetition, element r reads a's element r: the positions are
  // a's own (and, for a sum, the coefficients too).
  bool same = rdims == a.dims;
  const bool quad = a.idx2.size() > 0;
  auto t = blank(rdims, a.k, !same);
  t->segs = a.segs;
  t->offs = a.offs;
  npy_intp k = a.k;
  if (same) {
    t->idx = a.idx;
    t->idx2 = a.idx2;
    if (scale) t->coef.resize((size_t)(t->size * k));
    else t->coef = a.coef;
  } else if (quad) {
    t->idx2.resize(t->idx.size());
  }
  for_pairs(rdims, a.dims, cdims, [&](npy_intp r, npy_intp ia, npy_intp ic) {
    if (!same) {
      copy_terms(a.idx.data() + ia * k, k, t->idx.data() + r * k);
      if (quad) copy_terms(a.idx2.data() + ia * k, k, t->idx2.data() + r * k);
    }
    const double *src = a.coef.data() + ia * k;
    double v = c[ic];
    if (scale) {
      double *dst = t->coef.data() + r * k;
      for (npy_intp j = 0; j < k; ++j) dst[j] = v * src[j];
      t->cst[(size_t)r] = v * a.cst[(size_t)ia];
    } else {
      if (!same) copy_terms(src, k, t->coef.data() + r * k);
      t->cst[(size_t)r] = a.cst[(size_t)ia] + v;
    }
  });
  return t;
}

// The terms of a compact expression whose merged part has the same number
// of entries in every row (a matrix variable times numbers, as a rule).
Terms terms_of_compact(PyObject *e) {
  Ref cst = mle_const(e);
  if (!PyArray_Check(cst.get()) || PyArray_TYPE(pa(cst)) != NPY_DOUBLE) return nullptr;
  Ref b = Ref::check(PyArray_FromAny(cst.get(), PyArray_DescrFromType(NPY_DOUBLE), 0, 0,
                                     NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED, nullptr));
  std::vector<npy_intp> dims = dims_of(pa(b));
  npy_intp m = PyArray_SIZE(pa(b));
  mle_concat_parts(e);
  Ref parts = mle_parts(e);
  if (!PyList_Check(parts.get()) || PyList_GET_SIZE(parts.get()) > 1) return nullptr;
  const double *bc = (const double *)PyArray_DATA(pa(b));
  if (PyList_GET_SIZE(parts.get()) == 0 || m == 0) {
    auto t = blank(dims, 0);
    std::copy(bc, bc + m, t->cst.begin());
    return t;
  }
  PyObject *part = PyList_GET_ITEM(parts.get(), 0);
  if (!PyTuple_Check(part) || PyTuple_GET_SIZE(part) != 2) return nullptr;
  PyObject *A = PyTuple_GET_ITEM(part, 0), *x = PyTuple_GET_ITEM(part, 1);
  CheckedCsr c;
  require_valid_compressed(A, &c);
  if (!c.indptr || c.rows != m) return nullptr;
  Ref data = Ref::check(PyArray_FromAny(getattr(A, RZ_STR("data")).get(), PyArray_DescrFromType(NPY_DOUBLE), 1,
                                        1, NPY_ARRAY_IN_ARRAY, nullptr));
  const std::int32_t *indptr = (const std::int32_t *)c.indptr, *indices = (const std::int32_t *)c.indices;
  npy_intp k = indptr[1] - indptr[0];
  for (npy_intp r = 0; r < m; ++r)
    if (indptr[r + 1] - indptr[r] != k) return nullptr;
  Terms xs = terms_of_mvar(x);
  if (!xs || xs->dims.size() != 1 || xs->size != c.cols) return nullptr;
  auto t = blank(dims, k);
  t->segs = xs->segs;
  t->offs = xs->offs;
  const double *v = (const double *)PyArray_DATA(pa(data));
  for (npy_intp r = 0; r < m; ++r) {
    for (npy_intp j = 0; j < k; ++j) {
      npy_intp at = indptr[r] + j;
      t->idx[(size_t)(r * k + j)] = xs->idx[(size_t)indices[at]];
      t->coef[(size_t)(r * k + j)] = v[at];
    }
    t->cst[(size_t)r] = bc[r];
  }
  return t;
}

// Whether the module's name MLinExpr still names the class defined here: the
// operations make their results through that name, so a replaced binding
// gets what the object-array path gives it.
bool terms_enabled() {
  if (!g_class) return false;
  Ref bound = global(RZ_STR("MLinExpr"));
  return bound.get() == g_class;
}

// The held term arrays of an expression, an operand's, or null.
Terms operand_terms(PyObject *o) {
  if (Terms t = mle_terms(o)) return t;
  if (g_class && Py_TYPE(o) == (PyTypeObject *)g_class && mle_is_compact(o)) return terms_of_compact(o);
  if (is_module_mvar(o)) return terms_of_mvar(o);
  return nullptr;
}

void replace_terms(PyObject *self, Terms t) {
  Ref holder = new_holder(std::move(t));
  set_generic(self, key_learr(), holder.get());
}

// --- the reads that make the object array --------------------------------------------

getattrofunc g_generic_getattro = nullptr, g_quad_generic_getattro = nullptr;

template <void (*Materialize)(PyObject *)>
PyObject *materialize_then(PyObject *self, getattrofunc generic, PyObject *name) {
  try {
    Materialize(self);
  } catch (...) {
    rz::rethrow_forced_unwind();
    set_error_from_exception();
    return nullptr;
  }
  return generic(self, name);
}

PyObject *terms_getattro(PyObject *self, PyObject *name) {
  if (reads_field(name, key_learr(), "_learr"))
    return materialize_then<mle_materialize>(self, g_generic_getattro, name);
  return g_generic_getattro(self, name);
}

PyObject *quad_terms_getattro(PyObject *self, PyObject *name) {
  if (reads_field(name, key_qearr(), "_qearr"))
    return materialize_then<mqe_materialize>(self, g_quad_generic_getattro, name);
  return g_quad_generic_getattro(self, name);
}

}  // namespace

// --- term arrays --------------------------------------------------------------------------

size_t TermArrays::segment_of(std::int64_t p) const {
  return (size_t)(std::upper_bound(offs.begin(), offs.end(), p) - offs.begin()) - 1;
}

PyObject *TermArrays::var_at(std::int64_t p) const {
  size_t s = segs.size() == 1 ? 0 : segment_of(p);
  PyObject *o = segs[s]->items[p - offs[s]];
  return o ? o : Py_None;
}

Terms mle_terms(PyObject *e) { return held_terms(e, key_learr(), false); }

Ref mle_new_terms(Terms t) {
  Ref holder = new_holder(std::move(t));
  return mle_new_full(nullptr, std::move(holder));
}

Ref terms_shape(const TermArrays &t) { return shape_tuple(t.dims); }

namespace {
// Element r of linear term arrays into a new LinExpr.
void fill_linexpr(LinExprObject *l, const TermArrays &t, npy_intp r) {
  bool one = t.segs.size() == 1;
  l->constant = t.cst[(size_t)r];
  l->coeffs.assign(t.coef.begin() + r * t.k, t.coef.begin() + (r + 1) * t.k);
  l->vars.resize((size_t)t.k);
  for (npy_intp j = 0; j < t.k; ++j) {
    std::int64_t p = t.idx[(size_t)(r * t.k + j)];
    PyObject *v = one ? t.segs[0]->items[p] : t.var_at(p);
    l->vars[(size_t)j] = Py_NewRef(v ? v : Py_None);
  }
}
}  // namespace

Ref terms_learr(const TermArrays &t) {
  Ref out = Ref::check(PyArray_SimpleNew((int)t.dims.size(), const_cast<npy_intp *>(t.dims.data()), NPY_OBJECT));
  PyObject **slots = (PyObject **)PyArray_DATA(pa(out));
  // New expressions hold only handles while they are filled: they stay out
  // of the collector's lists until every one is stored (a million tracked
  // new objects would start collections that walk every live handle).
  npy_intp filled = 0;
  struct Retrack {
    PyObject **slots;
    npy_intp *filled;
    ~Retrack() {
      if (!may_touch_python()) return;
      for (npy_intp i = 0; i < *filled; ++i)
        if (!PyObject_GC_IsTracked(slots[i])) PyObject_GC_Track(slots[i]);
    }
  } retrack{slots, &filled};
  for (npy_intp r = 0; r < t.size; ++r) {
    Ref le = linexpr_new();
    PyObject_GC_UnTrack(le.get());
    fill_linexpr(as_linexpr(le.get()), t, r);
    put_object(&slots[r], std::move(le));
    ++filled;
  }
  return out;
}

namespace {
// Replaces a holder of the kind `quad` under `key` by the object array: a
// view's is its parent's, indexed (a single element in a 0-dimensional
// array), so that the two share their elements.
void materialize(PyObject *e, PyObject *key, bool quad) {
  HolderObject *h = holder_of(e, key, quad);
  if (!h) return;
  ensure_numpy();
  Ref hold = Ref::borrow((PyObject *)h);
  Ref arr = holder_array(h);
  set_generic(e, key, arr.get());
}

// Whether in-place work on `e` must change element objects: its elements
// are shared with a view or a parent.
bool shares_elements(PyObject *e, bool quad = false) {
  HolderObject *h = holder_of(e, quad ? key_qearr() : key_learr(), quad);
  return h && (h->viewed || h->parent);
}
}  // namespace

void mle_materialize(PyObject *e) { materialize(e, key_learr(), false); }

namespace {
// A matrix variable's handles as a segment (C order), or null when its
// handle array is not a plain object array.
std::shared_ptr<TermSegment> mvar_segment(PyObject *mvar) {
  Ref arr = mvar_vararr(mvar);
  if (!PyArray_Check(arr.get()) || PyArray_TYPE(pa(arr)) != NPY_OBJECT) return nullptr;
  auto seg = std::make_shared<TermSegment>();
  seg->arr = PyArray_IS_C_CONTIGUOUS(pa(arr)) ? arr : Ref::check(PyArray_NewCopy(pa(arr), NPY_CORDER));
  seg->items = (PyObject *const *)PyArray_DATA(pa(seg->arr));
  seg->size = PyArray_SIZE(pa(seg->arr));
  return seg;
}
}  // namespace

Terms terms_of_mvar(PyObject *mvar) {
  if (!terms_enabled()) return nullptr;
  std::shared_ptr<TermSegment> seg = mvar_segment(mvar);
  if (!seg) return nullptr;
  auto t = blank(dims_of(pa(seg->arr)), 1);
  for (npy_intp i = 0; i < t->size; ++i) {
    t->idx[(size_t)i] = i;
    t->coef[(size_t)i] = 1.0;
    t->cst[(size_t)i] = 0.0;
  }
  t->segs.push_back(std::move(seg));
  t->offs.push_back(t->size);
  return t;
}

Ref compact_terms(PyObject *e) {
  if (!terms_enabled() || Py_TYPE(e) != (PyTypeObject *)g_class || !mle_is_compact(e)) return Ref();
  Terms t = terms_of_compact(e);
  return t ? mle_new_terms(std::move(t)) : Ref();
}

Ref terms_add(PyObject *self, PyObject *other) {
  if (!terms_enabled()) return Ref();
  Terms a = operand_terms(self);
  if (!a) return Ref();
  std::vector<npy_intp> rdims;
  if (Terms b = operand_terms(other)) {
    if (!broadcast(a->dims, b->dims, rdims)) return Ref();
    return mle_new_terms(add_terms(*a, *b, rdims));
  }
  double v;
  if (finite_number(other, &v)) {
    if (v == 0.0) return mle_new_terms(a);
    return mle_new_terms(combine_constants(*a, &v, {}, a->dims, false));
  }
  if (Ref c = finite_numeric(other)) {
    std::vector<npy_intp> cdims = dims_of(pa(c));
    if (!broadcast(a->dims, cdims, rdims)) return Ref();
    return mle_new_terms(combine_constants(*a, (const double *)PyArray_DATA(pa(c)), cdims, rdims, false));
  }
  return Ref();
}

Ref terms_mul(PyObject *self, PyObject *other) {
  if (!terms_enabled()) return Ref();
  Terms a = operand_terms(self);
  if (!a) return Ref();
  double v;
  if (finite_number(other, &v)) {
    if (v == 1.0) return mle_new_terms(a);
    return mle_new_terms(combine_constants(*a, &v, {}, a->dims, true));
  }
  if (Ref c = finite_numeric(other)) {
    std::vector<npy_intp> cdims = dims_of(pa(c)), rdims;
    if (!broadcast(a->dims, cdims, rdims)) return Ref();
    return mle_new_terms(combine_constants(*a, (const double *)PyArray_DATA(pa(c)), cdims, rdims, true));
  }
  return Ref();
}

namespace {
// The in-place form of an operation: self's term arrays replaced by those
// of `result` when it has self's shape (NumPy's in-place rules otherwise,
// on the object-array path).
bool replace_in_place(PyObject *self, Ref result) {
  if (!result) return false;
  Terms t = mle_terms(result.get());
  if (t->dims != mle_terms(self)->dims) return false;
  replace_terms(self, std::move(t));
  return true;
}
}  // namespace

bool terms_iadd(PyObject *self, PyObject *other) {
  return mle_terms(self) && !shares_elements(self) && replace_in_place(self, terms_add(self, other));
}

bool terms_imul(PyObject *self, PyObject *other) {
  return mle_terms(self) && !shares_elements(self) && replace_in_place(self, terms_mul(self, other));
}

namespace {
// self[obj] for the term arrays `t` of `self` held under `key`: a new
// holder of the selected elements' terms (NumPy decides errors, shape and
// view or copy on an array of the elements' C-order ranks); a view is
// linked to `self`, so that its objects, once read, are self's.
Ref select_terms(PyObject *self, const Terms &t, PyObject *obj, PyObject *key, bool quad) {
  Ref ranks = Ref::check(PyArray_Arange(0.0, (double)t->size, 1.0, NPY_INTP));
  PyArray_Dims shape = {const_cast<npy_intp *>(t->dims.data()), (int)t->dims.size()};
  Ref grid = Ref::check(PyArray_Newshape(pa(ranks), &shape, NPY_CORDER));
  Ref sub = Ref::check(PyObject_GetItem(grid.get(), obj));
  bool single = !PyArray_Check(sub.get());
  if (single) sub = Ref::check(PyArray_FromAny(sub.get(), PyArray_DescrFromType(NPY_INTP), 0, 0, 0, nullptr));
  bool view = single || looks_into(pa(sub), pa(grid));
  Ref picked = Ref::check(PyArray_FromAny(sub.get(), PyArray_DescrFromType(NPY_INTP), 0, 0,
                                          NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED, nullptr));
  const npy_intp *rank = (const npy_intp *)PyArray_DATA(pa(picked));
  auto g = blank(dims_of(pa(picked)), t->k);
  g->segs = t->segs;
  g->offs = t->offs;
  if (quad) g->idx2.resize(g->idx.size());
  for (npy_intp r = 0; r < g->size; ++r) {
    npy_intp p = rank[r];
    std::copy_n(t->idx.begin() + p * t->k, t->k, g->idx.begin() + r * t->k);
    if (quad) std::copy_n(t->idx2.begin() + p * t->k, t->k, g->idx2.begin() + r * t->k);
    std::copy_n(t->coef.begin() + p * t->k, t->k, g->coef.begin() + r * t->k);
    g->cst[(size_t)r] = t->cst[(size_t)p];
  }
  Ref holder = new_holder(std::move(g), quad);
  if (view) {
    HolderObject *mine = holder_of(self, key, quad), *h = (HolderObject *)holder.get();
    mine->viewed = true;
    h->parent = Py_NewRef(self);
    h->parent_holder = Py_NewRef((PyObject *)mine);
    h->index = Py_NewRef(obj);
  }
  return holder;
}
}  // namespace

Ref terms_getitem(PyObject *self, PyObject *obj) {
  if (!terms_enabled() || Py_TYPE(self) != (PyTypeObject *)g_class) return Ref();
  Terms t = mle_terms(self);
  if (!t) return Ref();
  return mle_new_full(nullptr, select_terms(self, t, obj, key_learr(), false));
}

namespace {

// The shape kept by a sum over the axes marked -1 in `axes` (as
// reduction_axes gives them), and whether every summed axis follows every
// kept one: then each sum's summands lie one after the other in C order.
std::vector<npy_intp> kept_dims(const std::vector<npy_intp> &dims, const std::vector<int> &axes, bool *trailing) {
  std::vector<npy_intp> rdims;
  for (size_t i = 0; i < dims.size(); ++i)
    if (axes[i] != -1) rdims.push_back(dims[i]);
  *trailing = true;
  for (size_t i = 1; i < dims.size(); ++i) *trailing &= !(axes[i - 1] == -1 && axes[i] != -1);
  return rdims;
}

// Calls fn(s, r, slot) for each element s of an array of shape `dims`, in C
// order: its sum over the axes marked -1 is element r of the result, of
// which it is summand number `slot` (counted in C order).
template <class Fn>
void for_summands(const std::vector<npy_intp> &dims, const std::vector<int> &axes, npy_intp rsize, Fn fn) {
  const npy_intp total = count(dims);
  if (total == 0) return;
  // The result's C strides along the kept axes: the summands, read in C
  // order, meet their sums in that order.
  std::vector<npy_intp> kept(dims.size(), 0);
  npy_intp step = 1;
  for (size_t i = dims.size(); i-- > 0;)
    if (axes[i] != -1) {
      kept[i] = step;
      step *= dims[i];
    }
  std::vector<npy_intp> filled((size_t)rsize, 0);
  // An odometer over the axes before the last; along the last axis the
  // result element moves by its stride there.
  size_t nd = dims.size();
  npy_intp inner = dims[nd - 1], last = kept[nd - 1];
  std::vector<npy_intp> at(nd, 0);
  npy_intp r0 = 0;
  for (npy_intp s = 0; s < total;) {
    npy_intp r = r0;
    for (npy_intp j = 0; j < inner; ++j, ++s, r += last) fn(s, r, filled[(size_t)r]++);
    for (size_t i = nd - 1; i-- > 0;) {
      r0 += kept[i];
      if (++at[i] < dims[i]) break;
      r0 -= kept[i] * dims[i];
      at[i] = 0;
    }
  }
}

// The sums over the axes marked -1 in `axes` (as reduction_axes gives
// them) of the elements of `a`, each sum's terms those of its summands in C
// order.
Terms sum_terms(const TermArrays &a, const std::vector<int> &axes) {
  bool trailing;
  std::vector<npy_intp> rdims = kept_dims(a.dims, axes, &trailing);
  npy_intp rsize = count(rdims);
  npy_intp group = rsize > 0 ? a.size / rsize : 0;
  bool quad = a.idx2.size() > 0;
  // Summands one after the other: the result's terms are a's own.
  auto t = blank(rdims, a.k * group, !trailing);
  t->segs = a.segs;
  t->offs = a.offs;
  std::fill(t->cst.begin(), t->cst.end(), 0.0);
  if (trailing) {
    t->idx = a.idx;
    t->idx2 = a.idx2;
    t->coef = a.coef;
    for (npy_intp r = 0; r < rsize; ++r) {
      double sum = 0.0;
      for (npy_intp s = r * group, end = s + group; s < end; ++s) sum += a.cst[(size_t)s];
      t->cst[(size_t)r] = sum;
    }
    return t;
  }
  if (quad) t->idx2.resize((size_t)(t->size * t->k));
  const npy_intp k = a.k, kout = t->k;
  const std::int64_t *ai = a.idx.data(), *ai2 = a.idx2.data();
  const double *ac = a.coef.data(), *acst = a.cst.data();
  std::int64_t *ti = t->idx.data(), *ti2 = t->idx2.data();
  double *tc = t->coef.data(), *tcst = t->cst.data();
  for_summands(a.dims, axes, rsize, [&](npy_intp s, npy_intp r, npy_intp slot) {
    npy_intp at_out = r * kout + slot * k;
    if (k == 1) {
      ti[at_out] = ai[s];
      tc[at_out] = ac[s];
      if (quad) ti2[at_out] = ai2[s];
    } else {
      std::copy_n(ai + s * k, k, ti + at_out);
      std::copy_n(ac + s * k, k, tc + at_out);
      if (quad) std::copy_n(ai2 + s * k, k, ti2 + at_out);
    }
    tcst[r] += acst[s];
  });
  return t;
}

// sum_terms of a matrix variable's full form (one term per element, its
// own handle with coefficient 1.0 and constant 0.0), written straight from
// the positions without making that form first.
Terms sum_mvar_terms(PyObject *mvar, const std::vector<int> &axes) {
  std::shared_ptr<TermSegment> seg = mvar_segment(mvar);
  if (!seg) return nullptr;
  const std::vector<npy_intp> dims = dims_of(pa(seg->arr));
  bool trailing;
  std::vector<npy_intp> rdims = kept_dims(dims, axes, &trailing);
  const npy_intp rsize = count(rdims), group = rsize > 0 ? seg->size / rsize : 0;
  auto t = blank(rdims, group);
  std::fill(t->cst.begin(), t->cst.end(), 0.0);
  std::fill(t->coef.begin(), t->coef.end(), 1.0);
  std::int64_t *ti = t->idx.data();
  if (trailing)
    for (npy_intp s = 0; s < seg->size; ++s) ti[s] = s;
  else
    for_summands(dims, axes, rsize, [&](npy_intp s, npy_intp r, npy_intp slot) { ti[r * group + slot] = s; });
  t->offs.push_back(seg->size);
  t->segs.push_back(std::move(seg));
  return t;
}

}  // namespace

Ref terms_sum(PyObject *self, PyObject *axis) {
  if (!terms_enabled()) return Ref();
  if (is_module_mvar(self)) {
    Ref arr = mvar_vararr(self);
    if (!PyArray_Check(arr.get())) return Ref();
    std::vector<int> axes = reduction_axes(axis, PyArray_NDIM(pa(arr)));
    Terms t = sum_mvar_terms(self, axes);
    return t ? mle_new_terms(std::move(t)) : Ref();
  }
  Terms a = operand_terms(self);
  if (!a) return Ref();
  std::vector<int> axes = reduction_axes(axis, (int)a->dims.size());
  return mle_new_terms(sum_terms(*a, axes));
}

Ref mvar_terms_product(PyObject *mvar, PyObject *arr) {
  if (!terms_enabled()) return Ref();
  Ref c = finite_numeric(arr);
  if (!c) return Ref();
  Ref vararr = mvar_vararr(mvar);
  if (!PyArray_Check(vararr.get()) || !PyArray_IS_C_CONTIGUOUS(pa(vararr))) return Ref();
  std::shared_ptr<TermSegment> seg = mvar_segment(mvar);
  if (!seg) return Ref();
  std::vector<npy_intp> vdims = dims_of(pa(seg->arr)), cdims = dims_of(pa(c)), rdims;
  if (!broadcast(vdims, cdims, rdims)) return Ref();
  const double *cv = (const double *)PyArray_DATA(pa(c));
  // A handle times a number is that one term with the constant 0.0 (not
  // the product of the number with 0.0, which keeps a sign).
  std::shared_ptr<TermArrays> t;
  if (rdims == vdims) {
    // Each handle once: element r is handle r times its number, written
    // straight from the positions.
    t = blank(rdims, 1);
    for_pairs(rdims, vdims, cdims, [&](npy_intp r, npy_intp ia, npy_intp ic) {
      t->idx[(size_t)r] = ia;
      t->coef[(size_t)r] = cv[ic];
    });
    t->offs.push_back(seg->size);
    t->segs.push_back(std::move(seg));
  } else {
    Terms a = terms_of_mvar(mvar);
    if (!a) return Ref();
    t = combine_constants(*a, cv, cdims, rdims, true);
  }
  std::fill(t->cst.begin(), t->cst.end(), 0.0);
  return mle_new_terms(std::move(t));
}

namespace {
// Routes the attribute reads of `cls` through `hook`, keeping the class's
// own look-up in `generic` for it.
void install_reads(PyObject *cls, getattrofunc *generic, getattrofunc hook) {
  PyTypeObject *type = (PyTypeObject *)cls;
  *generic = type->tp_getattro;
  type->tp_getattro = hook;
  PyType_Modified(type);
}
}  // namespace

void install_terms_reads(PyObject *cls) {
  g_class = cls;
  install_reads(cls, &g_generic_getattro, terms_getattro);
}

Ref mle_zeros_terms(const std::vector<npy_intp> &dims) {
  if (!terms_enabled()) return Ref();
  auto t = blank(dims, 0);
  std::fill(t->cst.begin(), t->cst.end(), 0.0);
  return mle_new_terms(std::move(t));
}

// --- MQuadExpr -----------------------------------------------------------------------------

namespace {

// Whether the module's names MQuadExpr and MLinExpr still name the classes
// defined here (the results are made through them).
bool quad_terms_enabled() {
  if (!g_quad_class || !terms_enabled()) return false;
  Ref bound = global(RZ_STR("MQuadExpr"));
  return bound.get() == g_quad_class;
}

}  // namespace

namespace {
// Element r of quadratic term arrays as a new QuadExpr.
Ref quad_element(const TermArrays &t, npy_intp r) {
  Ref q = quadexpr_new();
  QuadExprObject *e = as_quadexpr(q.get());
  e->coeffs.reserve((size_t)t.k);
  e->vars1.reserve((size_t)t.k);
  e->vars2.reserve((size_t)t.k);
  for (npy_intp j = r * t.k, end = j + t.k; j < end; ++j)
    quadexpr_append(e, t.coef[(size_t)j], t.var_at(t.idx[(size_t)j]), t.var_at(t.idx2[(size_t)j]));
  return q;
}
}  // namespace

Ref quad_terms_qearr(const TermArrays &t) {
  // The collector is paused while the new elements are made.
  CollectorPause pause;
  Ref out = Ref::check(PyArray_SimpleNew((int)t.dims.size(), const_cast<npy_intp *>(t.dims.data()), NPY_OBJECT));
  PyObject **slots = (PyObject **)PyArray_DATA(pa(out));
  for (npy_intp r = 0; r < t.size; ++r) put_object(&slots[r], quad_element(t, r));
  return out;
}

Terms mqe_terms(PyObject *e) { return held_terms(e, key_qearr(), true); }

namespace {
// The value in the current solution of the variable at every position of
// `t`, each segment read as a vector of variables (a view of its handles)
// in one attribute read.
// Anything that read refuses (no solution, a handle of another model or
// removed, an empty slot) gives false with no error set, and the caller
// leaves the work to the element objects, which raise what a read of that
// element raises; an interrupt is raised.
bool position_values(const TermArrays &t, std::vector<double> &x) {
  x.resize((size_t)t.offs.back());
  for (size_t s = 0; s < t.segs.size(); ++s) {
    Ref vals;
    try {
      Ref var = mvar_vector_of(t.segs[s]->arr.get());
      vals = Ref(PyObject_GetAttr(var.get(), RZ_STR("X")));
    } catch (const PyErrSet &) {
    }
    Ref arr = vals ? Ref(PyArray_FROMANY(vals.get(), NPY_DOUBLE, 0, 0, NPY_ARRAY_CARRAY_RO)) : Ref();
    if (!arr || PyArray_SIZE(pa(arr)) != t.segs[s]->size) {
      if (PyErr_Occurred() && !PyErr_ExceptionMatches(PyExc_Exception)) throw_pyerr();
      PyErr_Clear();
      return false;
    }
    if (t.segs[s]->size > 0)  // an empty segment has no values (and x may have no buffer)
      std::memcpy(x.data() + t.offs[s], PyArray_DATA(pa(arr)), (size_t)t.segs[s]->size * sizeof(double));
  }
  return true;
}
}  // namespace

Ref mle_terms_values(PyObject *e) {
  Terms t = mle_terms(e);
  std::vector<double> x;
  if (!t || !position_values(*t, x)) return Ref();
  Ref out = Ref::check(PyArray_SimpleNew((int)t->dims.size(), const_cast<npy_intp *>(t->dims.data()), NPY_DOUBLE));
  double *to = (double *)PyArray_DATA(pa(out));
  // From the constant, the terms in their order, as a LinExpr's value is.
  for (npy_intp r = 0; r < t->size; ++r) {
    double v = t->cst[(size_t)r];
    for (npy_intp j = r * t->k, end = j + t->k; j < end; ++j) v += t->coef[(size_t)j] * x[(size_t)t->idx[(size_t)j]];
    to[r] = v;
  }
  return out;
}

namespace {

// The constant of one element of NumPy's product of an object array of
// expressions with numbers: the sum over k of the products p[k] (each the
// number times its element's constant), made as the expressions' `+` makes
// it. Sums add in order; once a sum holds `link` own terms or more (each
// product brings `k` of them), `+` links it under a new empty expression
// (constant 0.0) and goes on there, and the normal form folds the chain's
// constants, deepest first, into a new 0.0.
double summed_constant(const std::vector<double> &p, size_t k, size_t link) {
  double sum = p[0], folded = 0.0;
  size_t own = k;
  bool chained = false;
  for (size_t i = 1; i < p.size(); ++i) {
    sum = sum + p[i];
    own += k;
    if (own >= link) {
      folded += sum;
      sum = 0.0, own = 0, chained = true;
    }
  }
  return chained ? folded + sum : sum;
}

// The elements of self @ dense (dense @ self when `reflected`) for term
// arrays `t` of expressions of the kind `quad`, as NumPy's product of their
// object array with the numbers of `dense` makes them, before their normal
// form: for each result element the sum over k of the element times the
// number, its terms in k order, each coefficient the number times the
// element's. One- and two-dimensional operands, `dense` a numeric array
// with finite entries; null (no error) otherwise.
Ref terms_matmul(const TermArrays &t, PyObject *dense, bool reflected, bool quad) {
  if (!PyArray_Check(dense)) return Ref();
  PyArrayObject *da = (PyArrayObject *)dense;
  const int nq = (int)t.dims.size(), nd = PyArray_NDIM(da);
  if (nq < 1 || nq > 2 || nd < 1 || nd > 2 || PyArray_ITEMSIZE(da) > 8) return Ref();
  Ref d = finite_numeric(dense);
  if (!d) return Ref();
  const double *dv = (const double *)PyArray_DATA(pa(d));
  // The product L @ R as (M x K) @ (K x P), a one-dimensional left operand
  // one row, a right one one column, those axes left out of the result.
  const std::vector<npy_intp> ddims = dims_of(da);
  const std::vector<npy_intp> &ldims = reflected ? ddims : t.dims, &rdims = reflected ? t.dims : ddims;
  const npy_intp M = ldims.size() == 2 ? ldims[0] : 1, K = ldims.back();
  const npy_intp P = rdims.size() == 2 ? rdims[1] : 1;
  if (rdims[0] != K || K == 0) return Ref();
  std::vector<npy_intp> res;
  if (ldims.size() == 2) res.push_back(M);
  if (rdims.size() == 2) res.push_back(P);
  CollectorPause pause;
  Ref out = Ref::check(PyArray_SimpleNew((int)res.size(), res.data(), NPY_OBJECT));
  PyObject **slots = (PyObject **)PyArray_DATA(pa(out));
  const size_t n = (size_t)(K * t.k);
  std::vector<double> constants((size_t)K);
  for (npy_intp i = 0; i < M; ++i)
    for (npy_intp j = 0; j < P; ++j) {
      Ref e = quad ? quadexpr_new() : linexpr_new();
      QuadExprObject *q = quad ? as_quadexpr(e.get()) : nullptr;
      LinExprObject *l = quad ? as_linexpr(q->lin) : as_linexpr(e.get());
      if (quad) {
        q->coeffs.reserve(n), q->vars1.reserve(n), q->vars2.reserve(n);
      } else {
        l->coeffs.reserve(n), l->vars.reserve(n);
      }
      for (npy_intp k = 0; k < K; ++k) {
        const npy_intp el = reflected ? k * P + j : i * K + k;
        const double v = reflected ? dv[i * K + k] : dv[k * P + j];
        constants[(size_t)k] = v * (quad ? 0.0 : t.cst[(size_t)el]);
        for (npy_intp a = el * t.k, end = a + t.k; a < end; ++a) {
          if (quad)
            quadexpr_append(q, v * t.coef[(size_t)a], t.var_at(t.idx[(size_t)a]), t.var_at(t.idx2[(size_t)a]));
          else
            linexpr_append(l, v * t.coef[(size_t)a], t.var_at(t.idx[(size_t)a]));
        }
      }
      l->constant = summed_constant(constants, (size_t)t.k, quad ? kQuadLinkThreshold : kLinLinkThreshold);
      put_object(&slots[i * P + j], std::move(e));
    }
  return out;
}

}  // namespace

Ref mle_terms_matmul(PyObject *self, PyObject *dense, bool reflected) {
  Terms t = mle_terms(self);
  return t ? terms_matmul(*t, dense, reflected, false) : Ref();
}

Ref mqe_terms_matmul(PyObject *self, PyObject *dense, bool reflected) {
  Terms t = mqe_terms(self);
  return t ? terms_matmul(*t, dense, reflected, true) : Ref();
}

namespace {
// Whether NumPy's print of the elements of `t` (held) with these options
// is summarised: more than `threshold` elements, at least one axis and
// `edge` at least 1.
bool print_summarised(const Terms &t, npy_intp threshold, npy_intp edge) {
  return t && t->size > 0 && t->size > threshold && !t->dims.empty() && edge >= 1;
}

// The object array of t's shape holding element(r) at each element (C
// order position r) a summarised print shows and None elsewhere.
template <class Element>
Ref shown_elements(const TermArrays &t, npy_intp edge, Element element) {
  Ref out = Ref::check(PyArray_SimpleNew((int)t.dims.size(), const_cast<npy_intp *>(t.dims.data()), NPY_OBJECT));
  PyObject **slots = (PyObject **)PyArray_DATA(pa(out));
  for (npy_intp r = 0; r < t.size; ++r) slots[r] = Py_NewRef(Py_None);
  // The elements a summarised print shows: along each axis longer than
  // 2 * edge the first and the last `edge` indices, every index otherwise.
  const size_t nd = t.dims.size();
  std::vector<npy_intp> at(nd, 0);
  auto next = [&](size_t d) {  // the next shown index along axis d after at[d]
    npy_intp n = t.dims[d], i = at[d] + 1;
    if (n > 2 * edge && i == edge) i = n - edge;
    return i;
  };
  for (;;) {
    npy_intp r = 0;
    for (size_t d = 0; d < nd; ++d) r = r * t.dims[d] + at[d];
    put_object(&slots[r], element(r));
    size_t d = nd;
    while (d > 0) {
      --d;
      at[d] = next(d);
      if (at[d] < t.dims[d]) break;
      at[d] = 0;
      if (d == 0) return out;
    }
  }
}

// Element r of linear term arrays as a new LinExpr.
Ref lin_element(const TermArrays &t, npy_intp r) {
  Ref l = linexpr_new();
  fill_linexpr(as_linexpr(l.get()), t, r);
  return l;
}
}  // namespace

Ref mle_terms_shown(PyObject *e, npy_intp threshold, npy_intp edge) {
  Terms t = mle_terms(e);
  if (!print_summarised(t, threshold, edge)) return Ref();
  return shown_elements(*t, edge, [&](npy_intp r) { return lin_element(*t, r); });
}

Ref mqe_terms_shown(PyObject *e, PyObject *lin, npy_intp threshold, npy_intp edge) {
  Terms t = mqe_terms(e);
  if (!print_summarised(t, threshold, edge)) return Ref();
  Terms lt = mle_terms(lin);
  Ref learr;
  if (!lt) {
    learr = mle_learr(lin);
    if (!PyArray_Check(learr.get()) || PyArray_TYPE(pa(learr)) != NPY_OBJECT || PyArray_SIZE(pa(learr)) != t->size)
      return Ref();
    learr = Ref::check(PyArray_NewCopy(pa(learr), NPY_CORDER));
  } else if (lt->size != t->size) {
    return Ref();
  }
  return shown_elements(*t, edge, [&](npy_intp r) {
    Ref q = quad_element(*t, r);
    Ref l = lt ? lin_element(*lt, r)
               : Ref::borrow(object_at((const char *)((PyObject **)PyArray_DATA(pa(learr)) + r)));
    return Ref::check(PyNumber_Add(q.get(), l.get()));
  });
}

bool mqe_terms_add_values(PyObject *e, double *out, npy_intp size) {
  Terms t = mqe_terms(e);
  std::vector<double> x;
  if (!t || t->size != size || !position_values(*t, x)) return false;
  // Each element's terms in their order, summed from 0.0 as its QuadExpr's
  // value is, then added to the linear part's value.
  for (npy_intp r = 0; r < t->size; ++r) {
    double v = 0.0;
    for (npy_intp j = r * t->k, end = j + t->k; j < end; ++j)
      v += t->coef[(size_t)j] * x[(size_t)t->idx[(size_t)j]] * x[(size_t)t->idx2[(size_t)j]];
    out[r] += v;
  }
  return true;
}

void mqe_materialize(PyObject *e) { materialize(e, key_qearr(), true); }

Ref mqe_product_terms(PyObject *left, PyObject *right) {
  if (!quad_terms_enabled() || !is_module_mvar(left) || !is_module_mvar(right)) return Ref();
  Terms a = terms_of_mvar(left), b = terms_of_mvar(right);
  if (!a || !b) return Ref();
  std::vector<npy_intp> rdims;
  if (!broadcast(a->dims, b->dims, rdims)) return Ref();
  auto t = blank(rdims, 1);
  t->idx2.resize((size_t)t->size);
  std::vector<std::int64_t> shift = join_segments(*a, *b, *t);
  for_pairs(rdims, a->dims, b->dims, [&](npy_intp r, npy_intp ia, npy_intp ib) {
    t->idx[(size_t)r] = a->idx[(size_t)ia];
    t->idx2[(size_t)r] = b->idx[(size_t)ib] + shift[0];
    t->coef[(size_t)r] = 1.0;
    t->cst[(size_t)r] = 0.0;
  });
  Ref ndle = mle_zeros(nullptr, rdims);
  return mqe_new_full(nullptr, new_holder(std::move(t), true), std::move(ndle));
}

Ref mqe_terms_add(PyObject *self, PyObject *other) {
  if (!quad_terms_enabled() || Py_TYPE(self) != (PyTypeObject *)g_quad_class ||
      Py_TYPE(other) != (PyTypeObject *)g_quad_class)
    return Ref();
  Terms a = mqe_terms(self), b = mqe_terms(other);
  std::vector<npy_intp> rdims;
  if (!a || !b || !broadcast(a->dims, b->dims, rdims)) return Ref();
  Ref l = mqe_ndle(self), r = mqe_ndle(other);
  Ref ndle = Ref::check(PyNumber_Add(l.get(), r.get()));
  return mqe_new_full(nullptr, new_holder(add_terms(*a, *b, rdims), true), std::move(ndle));
}

namespace {

// The quadratic terms an expression of the module's MQuadExpr holds as term
// arrays, or null.
Terms own_quad_terms(PyObject *e) {
  if (!quad_terms_enabled() || Py_TYPE(e) != (PyTypeObject *)g_quad_class) return nullptr;
  return mqe_terms(e);
}

// `q` repeated over the shape `rdims` that its shape broadcasts to (q
// itself when the shapes are equal); null when they do not broadcast so.
Terms spread_to(Terms q, const std::vector<npy_intp> &rdims) {
  if (rdims == q->dims) return q;
  std::vector<npy_intp> r;
  if (!broadcast(q->dims, rdims, r) || r != rdims) return nullptr;
  const double zero = 0.0;
  return combine_constants(*q, &zero, {}, rdims, false);
}

// The factor of a product as term arrays take it: a finite number (cdims
// empty) or a numeric array with finite entries, its entries in `held`.
bool factor_of(PyObject *other, Ref &held, const double *&c, double &v, std::vector<npy_intp> &cdims) {
  if (finite_number(other, &v)) {
    c = &v;
    cdims.clear();
    return true;
  }
  held = finite_numeric(other);
  if (!held) return false;
  c = (const double *)PyArray_DATA(pa(held));
  cdims = dims_of(pa(held));
  return true;
}

}  // namespace

Ref mqe_terms_with_linear(PyObject *self, PyObject *ndle) {
  Terms q = own_quad_terms(self);
  if (!q) return Ref();
  Ref shape = mle_shape(ndle);
  q = spread_to(std::move(q), shape_dims(shape.get()));
  if (!q) return Ref();
  return mqe_new_full(nullptr, new_holder(std::move(q), true), Ref::borrow(ndle));
}

Ref mqe_terms_mul(PyObject *self, PyObject *other) {
  Terms q = own_quad_terms(self);
  if (!q) return Ref();
  Ref held;
  const double *c = nullptr;
  double v = 0.0;
  std::vector<npy_intp> cdims, rdims;
  if (!factor_of(other, held, c, v, cdims) || !broadcast(q->dims, cdims, rdims)) return Ref();
  // The linear part as the object path forms it: a copy scaled in place by
  // a number, the product with an array.
  Ref own = mqe_ndle(self), ndle;
  if (cdims.empty() && !held) {
    ndle = mle_copy(own.get());
    Ref f = Ref::check(PyFloat_FromDouble(v));
    ndle = Ref::check(PyNumber_InPlaceMultiply(ndle.get(), f.get()));
  } else {
    ndle = Ref::check(PyNumber_Multiply(own.get(), other));
  }
  if (shape_dims(mle_shape(ndle.get()).get()) != rdims) return Ref();
  Terms t = combine_constants(*q, c, cdims, rdims, true);
  return mqe_new_full(nullptr, new_holder(std::move(t), true), std::move(ndle));
}

bool mqe_terms_imul(PyObject *self, PyObject *other) {
  Terms q = own_quad_terms(self);
  if (!q || shares_elements(self, true)) return false;
  double v;
  if (!finite_number(other, &v)) return false;
  // The linear part scaled in place first, as the object path does.
  Ref ndle = mqe_ndle(self);
  Ref f = Ref::check(PyFloat_FromDouble(v));
  Ref r = Ref::check(PyNumber_InPlaceMultiply(ndle.get(), f.get()));
  set_generic(self, RZ_STR("_ndle"), r.get());
  Ref holder = new_holder(combine_constants(*q, &v, {}, q->dims, true), true);
  set_generic(self, key_qearr(), holder.get());
  return true;
}

bool mqe_terms_iadd(PyObject *self, PyObject *other) {
  Terms a = own_quad_terms(self), b = own_quad_terms(other);
  std::vector<npy_intp> rdims;
  if (!a || !b || shares_elements(self, true) || !broadcast(a->dims, b->dims, rdims) || rdims != a->dims)
    return false;
  Ref ndle = mqe_ndle(self), theirs = mqe_ndle(other);
  Ref r = Ref::check(PyNumber_InPlaceAdd(ndle.get(), theirs.get()));
  set_generic(self, RZ_STR("_ndle"), r.get());
  Ref holder = new_holder(add_terms(*a, *b, rdims), true);
  set_generic(self, key_qearr(), holder.get());
  return true;
}

Ref mqe_terms_getitem(PyObject *self, PyObject *obj) {
  Terms q = own_quad_terms(self);
  if (!q) return Ref();
  // The linear part's selection first, as the object path takes it.
  Ref ndle = mqe_ndle(self);
  Ref lin = Ref::check(PyObject_GetItem(ndle.get(), obj));
  return mqe_new_full(nullptr, select_terms(self, q, obj, key_qearr(), true), std::move(lin));
}

Ref mqe_terms_copy(PyObject *self) {
  Terms q = own_quad_terms(self);
  if (!q) return Ref();
  Ref ndle = mqe_ndle(self);
  return mqe_new_full(nullptr, new_holder(std::move(q), true), mle_copy(ndle.get()));
}

Ref mqe_terms_sum(PyObject *self, PyObject *axis) {
  if (!quad_terms_enabled()) return Ref();
  Terms q = mqe_terms(self);
  if (!q || q->size == 0) return Ref();
  std::vector<int> axes = reduction_axes(axis, (int)q->dims.size());
  Terms s = sum_terms(*q, axes);
  // The linear part as the object-array sum makes it: the zeros of the
  // result's shape plus the sum of self's linear part.
  Ref ndle = mqe_ndle(self);
  Ref lin = call_method(ndle.get(), RZ_STR("sum"), axis);
  Ref own = mle_zeros(nullptr, s->dims);
  Ref sum = Ref::check(PyNumber_InPlaceAdd(own.get(), lin.get()));
  return mqe_new_full(nullptr, new_holder(std::move(s), true), std::move(sum));
}

void install_quad_terms_reads(PyObject *cls) {
  g_quad_class = cls;
  install_reads(cls, &g_quad_generic_getattro, quad_terms_getattro);
}

}  // namespace rz
