// The forms of MQuadExpr in C++ (see mquadexpr.h): field access, the makers
// of both forms, the parts of the compact form (added, merged, read), the
// conversion to the full form, copies, normal forms and the builders.
//
// The parts' matrices are read here through their three COO arrays, checked
// once (equal lengths, indices within the matrix, vectors as long as the
// matrix's sides), so that a part changed behind the expression's back
// raises ValueError instead of reading outside an array; these checks stay
// active under -O, while the plain type checks of the forms follow the
// host's assertions.
#include "matrix/mquadexpr.h"
#include "matrix/mle_terms.h"

#include <cstring>
#include <limits>
#include <utility>

#include "expr/linexpr.h"
#include "expr/quadexpr.h"
#include "matrix/mlinexpr.h"
#include "matrix/mvar.h"
#include "matrix/shape.h"
#include "matrix/walk.h"
#include "runtime/errors.h"
#include "runtime/capsules.h"
#include "runtime/module.h"
#include "runtime/pyutil.h"

namespace rz {

namespace {

PyObject *g_class = nullptr;  // the class made at import

PyObject *key_ndle() { return RZ_STR("_ndle"); }
PyObject *key_parts() { return RZ_STR("_quadparts"); }
PyObject *key_qearr() { return RZ_STR("_qearr"); }

PyArrayObject *pa(const Ref &r) { return (PyArrayObject *)r.get(); }

Ref resolve_class(PyObject *cls) { return cls ? Ref::borrow(cls) : mqe_class(); }

void set_fields(PyObject *self, PyObject *qearr, PyObject *parts, PyObject *ndle) {
  set_generic(self, key_ndle(), ndle);
  set_generic(self, key_parts(), parts);
  set_generic(self, key_qearr(), qearr);
}

Ref bare_instance(PyObject *cls) {
  PyTypeObject *t = (PyTypeObject *)cls;
  Ref no_args = Ref::check(PyTuple_New(0));
  return Ref::check(t->tp_new(t, no_args.get(), nullptr));
}

Ref scipy_sparse() { return Ref::check(PyImport_ImportModule("scipy.sparse")); }

Ref new_list() { return Ref::check(PyList_New(0)); }

// `obj` as a one-dimensional contiguous array of `typenum` (NumPy's safe
// casts only).
Ref vector_of(PyObject *obj, int typenum) {
  return Ref::check(PyArray_FromAny(obj, PyArray_DescrFromType(typenum), 1, 1, NPY_ARRAY_IN_ARRAY, nullptr));
}

// The extents (m, n) of a matrix's `shape`, unpacked as the host does.
std::pair<npy_intp, npy_intp> matrix_extents(PyObject *Q) {
  Ref shape = getattr(Q, RZ_STR("shape"));
  std::vector<Ref> mn = unpack_exactly(shape.get(), 2);
  return {as_size(mn[0].get()), as_size(mn[1].get())};
}

// A COO index array as int32: the stored form (int32, contiguous) is taken
// without a copy; any other integer array is narrowed through intp, an
// index beyond int32 refused as the makers of the parts refuse such sides.
Ref index_vector(PyObject *obj) {
  if (PyArray_Check(obj) && PyArray_TYPE((PyArrayObject *)obj) == NPY_INT32) return vector_of(obj, NPY_INT32);
  Ref wide = vector_of(obj, NPY_INTP);
  npy_intp len = PyArray_SIZE(pa(wide));
  Ref narrow = Ref::check(PyArray_SimpleNew(1, &len, NPY_INT32));
  const npy_intp *src = (const npy_intp *)PyArray_DATA(pa(wide));
  std::int32_t *dst = (std::int32_t *)PyArray_DATA(pa(narrow));
  for (npy_intp k = 0; k < len; ++k) {
    if (src[k] > std::numeric_limits<std::int32_t>::max())
      raise(PyExc_OverflowError, "Sparse matrix too large for 32-bit indices");
    dst[k] = src[k] < 0 ? -1 : (std::int32_t)src[k];  // a negative index stays one, refused below
  }
  return narrow;
}

// A COO matrix's arrays, read and checked: data float64, row and col as
// int32, all of one length, every row index in [0, m) and column in [0, n).
struct Coo {
  npy_intp m = 0, n = 0, nnz = 0;
  Ref data_arr, row_arr, col_arr;
  const double *data = nullptr;
  const std::int32_t *row = nullptr, *col = nullptr;
};

Coo read_coo(PyObject *Q) {
  Coo c;
  std::tie(c.m, c.n) = matrix_extents(Q);
  c.data_arr = vector_of(getattr(Q, RZ_STR("data")).get(), NPY_DOUBLE);
  c.row_arr = index_vector(getattr(Q, RZ_STR("row")).get());
  c.col_arr = index_vector(getattr(Q, RZ_STR("col")).get());
  c.nnz = PyArray_SIZE(pa(c.data_arr));
  if (PyArray_SIZE(pa(c.row_arr)) != c.nnz || PyArray_SIZE(pa(c.col_arr)) != c.nnz)
    raise(PyExc_ValueError, "Sparse matrix has inconsistent index arrays");
  c.data = (const double *)PyArray_DATA(pa(c.data_arr));
  c.row = (const std::int32_t *)PyArray_DATA(pa(c.row_arr));
  c.col = (const std::int32_t *)PyArray_DATA(pa(c.col_arr));
  for (npy_intp k = 0; k < c.nnz; ++k)
    if (c.row[k] < 0 || c.row[k] >= c.m || c.col[k] < 0 || c.col[k] >= c.n)
      raise(PyExc_ValueError, "Sparse matrix has inconsistent index arrays");
  return c;
}

// One part (x, Q, y), read and checked against each other.
struct QuadPart {
  Handles x, y;
  Coo Q;
};

QuadPart read_quadpart(PyObject *part) {
  std::vector<Ref> xqy = unpack_exactly(part, 3);
  QuadPart p{read_handles(xqy[0].get()), read_handles(xqy[2].get()), read_coo(xqy[1].get())};
  if (p.Q.m != p.x.size || p.Q.n != p.y.size)
    raise(PyExc_ValueError, "Part matrix does not match its variable vectors");
  return p;
}

// A new scipy coo_matrix((data, (row, col)), shape=(m, n)) over these
// arrays (int32 indices; SciPy checks them against the shape).
Ref new_coo(Ref data, Ref row, Ref col, npy_intp m, npy_intp n) {
  Ref sp = scipy_sparse();
  Ref cls = getattr(sp.get(), "coo_matrix");
  Ref args = Ref::check(Py_BuildValue("((O(OO)))", data.get(), row.get(), col.get()));
  Ref kwargs = Ref::check(Py_BuildValue("{s:(nn)}", "shape", (Py_ssize_t)m, (Py_ssize_t)n));
  return Ref::check(PyObject_Call(cls.get(), args.get(), kwargs.get()));
}

// The arrays of a new COO matrix of `nnz` entries, filled by the caller.
struct CooArrays {
  explicit CooArrays(npy_intp nnz) {
    if (nnz > std::numeric_limits<std::int32_t>::max())
      raise(PyExc_OverflowError, "Sparse matrix too large for 32-bit indices");
    data_arr = Ref::check(PyArray_SimpleNew(1, &nnz, NPY_DOUBLE));
    row_arr = Ref::check(PyArray_SimpleNew(1, &nnz, NPY_INT32));
    col_arr = Ref::check(PyArray_SimpleNew(1, &nnz, NPY_INT32));
    data = (double *)PyArray_DATA(pa(data_arr));
    row = (std::int32_t *)PyArray_DATA(pa(row_arr));
    col = (std::int32_t *)PyArray_DATA(pa(col_arr));
  }
  Ref make(npy_intp m, npy_intp n) {
    if (m > std::numeric_limits<std::int32_t>::max() || n > std::numeric_limits<std::int32_t>::max())
      raise(PyExc_OverflowError, "Sparse matrix too large for 32-bit indices");
    return new_coo(std::move(data_arr), std::move(row_arr), std::move(col_arr), m, n);
  }
  Ref data_arr, row_arr, col_arr;
  double *data;
  std::int32_t *row, *col;
};

// A new one-dimensional MVar holding copies of the handles of `h`.
Ref mvar_of_handles(const std::vector<const Handles *> &hs) {
  npy_intp total = 0;
  for (const Handles *h : hs) total += h->size;
  Ref arr = Ref::check(PyArray_SimpleNew(1, &total, NPY_OBJECT));
  PyObject **slots = (PyObject **)PyArray_DATA(pa(arr));
  for (const Handles *h : hs) {
    copy_objects(slots, h->base, h->stride, h->size);
    slots += h->size;
  }
  return new_mvar(std::move(arr));
}

Ref one_part_list(PyObject *x, PyObject *Q, PyObject *y) {
  Ref triple = Ref::check(PyTuple_Pack(3, x, Q, y));
  Ref list = Ref::check(PyList_New(1));
  PyList_SET_ITEM(list.get(), 0, triple.release());
  return list;
}

npy_intp count_of(const std::vector<npy_intp> &dims) {
  npy_intp n = 1;
  for (npy_intp d : dims) n *= d;
  return n;
}

[[noreturn]] void zero_size_error() {
  raise(PyExc_ValueError, "Iteration of zero-sized operands is not enabled");
}

}  // namespace

Ref coo_of_csr(npy_intp rows, npy_intp cols, const double *data, const std::int32_t *indices,
               const std::int32_t *indptr) {
  npy_intp nnz = indptr[rows];
  CooArrays c(nnz);
  if (nnz) {
    std::memcpy(c.data, data, (size_t)nnz * sizeof(double));
    std::memcpy(c.col, indices, (size_t)nnz * sizeof(std::int32_t));
  }
  for (npy_intp r = 0; r < rows; ++r)
    for (std::int32_t k = indptr[r]; k < indptr[r + 1]; ++k) c.row[k] = (std::int32_t)r;
  return c.make(rows, cols);
}

// --- fields and form ------------------------------------------------------------------------

void mqe_register_class(PyObject *cls) {
  g_class = Py_NewRef(cls);
  install_quad_terms_reads(cls);
}

Ref mqe_class() { return global(RZ_STR("MQuadExpr")); }

Ref mqe_ndle(PyObject *e) { return need_field(e, key_ndle()); }
Ref mqe_qearr(PyObject *e) {
  mqe_materialize(e);
  return need_field(e, key_qearr());
}
Ref mqe_parts(PyObject *e) { return need_field(e, key_parts()); }

bool mqe_is_compact(PyObject *e) { return mqe_parts(e).get() != Py_None; }

bool is_mquadexpr(PyObject *o) {
  if (g_class && Py_TYPE(o) == (PyTypeObject *)g_class) return true;
  return is_instance_of(o, "MQuadExpr");
}

QuadExprObject *mqe_element(PyObject *o) {
  if (!is_quadexpr(o)) expected_type("QuadExpr", o);
  quadexpr_require(as_quadexpr(o));
  return as_quadexpr(o);
}

Ref mqe_shape(PyObject *e) {
  Ref ndle = mqe_ndle(e);
  return getattr(ndle.get(), RZ_STR("shape"));
}

Py_ssize_t mqe_part_count(PyObject *e) {
  Py_ssize_t n = PyObject_Length(mqe_parts(e).get());
  if (n < 0) throw_pyerr();
  return n;
}

bool mqe_allows_compact(const npy_intp *dims, int ndim) {
  if (ndim >= 3) return false;
  for (int i = 0; i < ndim; ++i)
    if (dims[i] > 1) return false;
  return true;
}

bool mqe_allows_compact(PyObject *shape) {
  Py_ssize_t len = PyObject_Length(shape);
  if (len < 0) throw_pyerr();
  // Every entry is compared, so a bad entry fails whatever the length.
  Ref one = integer(1);
  Ref it = Ref::check(PyObject_GetIter(shape));
  bool small = true;
  while (Ref item = Ref(PyIter_Next(it.get()))) small = !compare(item.get(), one.get(), Py_GT) && small;
  if (PyErr_Occurred()) throw_pyerr();
  return len < 3 && small;
}

bool mqe_keep_compact(PyObject *cls) {
  Ref c = resolve_class(cls);
  return keep_compact(c.get());
}

// --- making expressions --------------------------------------------------------------------

Ref mqe_new_compact(PyObject *cls, Ref parts, Ref ndle) {
  Ref c = resolve_class(cls);
  if (c.get() == g_class) {
    Ref self = bare_instance(c.get());
    set_fields(self.get(), Py_None, parts.get(), ndle.get());
    return self;
  }
  Ref args = Ref::check(PyTuple_New(0));
  Ref kwargs = Ref::check(Py_BuildValue("{s:O,s:O}", "quadparts", parts.get(), "ndle", ndle.get()));
  return Ref::check(PyObject_Call(c.get(), args.get(), kwargs.get()));
}

Ref mqe_new_full(PyObject *cls, Ref qearr, Ref ndle) {
  Ref c = resolve_class(cls);
  if (c.get() == g_class) {
    Ref self = bare_instance(c.get());
    set_fields(self.get(), qearr.get(), Py_None, ndle.get());
    return self;
  }
  Ref args = Ref::check(PyTuple_New(0));
  Ref kwargs = Ref::check(Py_BuildValue("{s:O,s:O}", "qearr", qearr.get(), "ndle", ndle.get()));
  return Ref::check(PyObject_Call(c.get(), args.get(), kwargs.get()));
}

Ref mqe_zeros_full(PyObject *cls, const std::vector<npy_intp> &dims) {
  // The collector is paused while the new elements are made: collections
  // started by a million allocations would pass over them again and again.
  CollectorPause pause;
  Ref out = new_object_array(dims);
  PyObject **slots = (PyObject **)PyArray_DATA(pa(out));
  for (npy_intp i = 0, n = PyArray_SIZE(pa(out)); i < n; ++i) put_object(&slots[i], quadexpr_new());
  return mqe_new_full(cls, std::move(out), mle_zeros(nullptr, dims));
}

Ref mqe_zeros(PyObject *cls, const std::vector<npy_intp> &dims) {
  if (mqe_keep_compact(cls) && mqe_allows_compact(dims.data(), (int)dims.size()))
    return mqe_new_compact(cls, new_list(), mle_zeros(nullptr, dims));
  return mqe_zeros_full(cls, dims);
}

// --- the compact form ----------------------------------------------------------------------

void mqe_add_quadpart(PyObject *e, PyObject *x, PyObject *Q, PyObject *y) {
  Ref xs = mvar_shape_of(x), Qs = getattr(Q, RZ_STR("shape")), ys = mvar_shape_of(y);
  if (assertions_enabled()) {
    host_assert(PyObject_Length(xs.get()) == 1);
    host_assert(PyObject_Length(Qs.get()) == 2);
    host_assert(PyObject_Length(ys.get()) == 1);
    Ref m = Ref::check(PySequence_GetItem(Qs.get(), 0)), n = Ref::check(PySequence_GetItem(Qs.get(), 1));
    Ref xm = Ref::check(PySequence_GetItem(xs.get(), 0)), yn = Ref::check(PySequence_GetItem(ys.get(), 0));
    host_assert(equals(m.get(), xm.get()));
    host_assert(equals(n.get(), yn.get()));
    Ref ndle = mqe_ndle(e);
    Ref size = getattr(ndle.get(), RZ_STR("size"));
    host_assert(as_size(size.get()) > 0);
  }
  // SciPy converts compressed matrices without checking their index
  // arrays.
  require_valid_compressed(Q);
  Ref sp = scipy_sparse();
  Ref coo = getattr(sp.get(), "coo_matrix");
  Ref dtype = Ref::check((PyObject *)PyArray_DescrFromType(NPY_DOUBLE));
  PyObject *argv[] = {Q, dtype.get(), Py_False};
  Ref kwnames = Ref::check(Py_BuildValue("(ss)", "dtype", "copy"));
  Ref Qc = Ref::check(PyObject_Vectorcall(coo.get(), argv, 1, kwnames.get()));
  Ref triple = Ref::check(PyTuple_Pack(3, x, Qc.get(), y));
  Ref parts = mqe_parts(e);
  call_method(parts.get(), RZ_STR("append"), triple.get());
}

void mqe_concat_parts(PyObject *e) {
  Py_ssize_t count = mqe_part_count(e);
  if (count < 2) return;
  Ref items = Ref::check(PySequence_Tuple(mqe_parts(e).get()));
  std::vector<QuadPart> ps;
  npy_intp nnz = 0, rows = 0, cols = 0;
  for (Py_ssize_t i = 0; i < count; ++i) {
    ps.push_back(read_quadpart(PyTuple_GET_ITEM(items.get(), i)));
    nnz += ps.back().Q.nnz;
    rows += ps.back().Q.m;
    cols += ps.back().Q.n;
  }
  // The block of part k starts at the rows and columns of the parts before
  // it; entries keep their order, part by part.
  CooArrays joined(nnz);
  npy_intp at = 0, row_off = 0, col_off = 0;
  if (rows > std::numeric_limits<std::int32_t>::max() || cols > std::numeric_limits<std::int32_t>::max())
    raise(PyExc_OverflowError, "Sparse matrix too large for 32-bit indices");
  for (const QuadPart &p : ps) {
    for (npy_intp k = 0; k < p.Q.nnz; ++k, ++at) {
      joined.data[at] = p.Q.data[k];
      joined.row[at] = (std::int32_t)(p.Q.row[k] + row_off);
      joined.col[at] = (std::int32_t)(p.Q.col[k] + col_off);
    }
    row_off += p.Q.m;
    col_off += p.Q.n;
  }
  std::vector<const Handles *> xs, ys;
  for (const QuadPart &p : ps) {
    xs.push_back(&p.x);
    ys.push_back(&p.y);
  }
  Ref x = mvar_of_handles(xs);
  Ref y = mvar_of_handles(ys);
  Ref Q = joined.make(rows, cols);
  Ref merged = one_part_list(x.get(), Q.get(), y.get());
  set_generic(e, key_parts(), merged.get());
}

Ref mqe_extract_xQy(PyObject *e) {
  if (mqe_part_count(e) == 0) return Ref::check(PyTuple_Pack(3, Py_None, Py_None, Py_None));
  mqe_concat_parts(e);
  Ref parts = mqe_parts(e);
  return Ref::check(PySequence_GetItem(parts.get(), 0));
}

Ref mqe_extract_quadexpr(PyObject *e) {
  Ref qe = quadexpr_new();
  if (mqe_part_count(e) == 0) return qe;
  mqe_concat_parts(e);
  Ref parts = mqe_parts(e);
  Ref part = Ref::check(PySequence_GetItem(parts.get(), 0));
  QuadPart p = read_quadpart(part.get());
  QuadExprObject *q = as_quadexpr(qe.get());
  q->coeffs.assign(p.Q.data, p.Q.data + p.Q.nnz);
  q->vars1.reserve((size_t)p.Q.nnz);
  q->vars2.reserve((size_t)p.Q.nnz);
  for (npy_intp k = 0; k < p.Q.nnz; ++k) {
    q->vars1.push_back(Py_NewRef(p.x.at(p.Q.row[k])));
    q->vars2.push_back(Py_NewRef(p.y.at(p.Q.col[k])));
  }
  return qe;
}

Ref mqe_to_full(PyObject *e) {
  Ref qe = mqe_extract_quadexpr(e);
  Ref shape = mqe_shape(e);
  std::vector<npy_intp> dims = shape_dims(shape.get());
  Ref qearr = new_object_array(dims);
  PyObject **slots = (PyObject **)PyArray_DATA(pa(qearr));
  for (npy_intp i = 0, n = PyArray_SIZE(pa(qearr)); i < n; ++i) put_object(&slots[i], qe);
  Ref ndle = mqe_ndle(e);
  return mqe_new_full(nullptr, std::move(qearr), mle_copy(ndle.get()));
}

void mqe_convert_to_full(PyObject *e) {
  if (!mqe_is_compact(e)) return;
  Ref full = mqe_to_full(e);
  Ref qearr = mqe_qearr(full.get()), ndle = mqe_ndle(full.get());
  set_fields(e, qearr.get(), Py_None, ndle.get());
}

Ref mqe_full_qearr(PyObject *e) {
  mqe_convert_to_full(e);
  return mqe_qearr(e);
}

// --- copies and normal forms ---------------------------------------------------------------

Ref mqe_copy_parts(PyObject *e) {
  if (mqe_part_count(e) == 0) return new_list();
  mqe_concat_parts(e);
  Ref parts = mqe_parts(e);
  Ref part = Ref::check(PySequence_GetItem(parts.get(), 0));
  QuadPart p = read_quadpart(part.get());
  CooArrays c(p.Q.nnz);
  if (p.Q.nnz) {
    std::memcpy(c.data, p.Q.data, (size_t)p.Q.nnz * sizeof(double));
    std::memcpy(c.row, p.Q.row, (size_t)p.Q.nnz * sizeof(std::int32_t));
    std::memcpy(c.col, p.Q.col, (size_t)p.Q.nnz * sizeof(std::int32_t));
  }
  Ref Q = c.make(p.Q.m, p.Q.n);
  Ref x = mvar_of_handles({&p.x});
  Ref y = mvar_of_handles({&p.y});
  return one_part_list(x.get(), Q.get(), y.get());
}

Ref mqe_copy_compact(PyObject *e) {
  Ref parts = mqe_copy_parts(e);
  Ref ndle = mqe_ndle(e);
  return mqe_new_compact(nullptr, std::move(parts), mle_copy(ndle.get()));
}

Ref copy_quadexpr_array(PyObject *qearr) {
  CollectorPause pause;
  return map_objects(qearr, [](PyObject *o) { return quadexpr_copy(mqe_element(o)); });
}

Ref mqe_copy_full(PyObject *e) {
  if (Ref r = mqe_terms_copy(e)) return r;
  Ref ndle = mqe_ndle(e);
  Ref ndle_copy = mle_copy(ndle.get());
  Ref qearr = mqe_qearr(e);
  return mqe_new_full(nullptr, copy_quadexpr_array(qearr.get()), std::move(ndle_copy));
}

Ref mqe_copy(PyObject *e) { return mqe_is_compact(e) ? mqe_copy_compact(e) : mqe_copy_full(e); }

std::vector<Ref> mqe_elements(PyObject *qearr) {
  std::vector<Ref> out = checked_elements(qearr, mqe_element);
  if (out.empty()) zero_size_error();
  return out;
}

void mqe_normalize(PyObject *e) {
  Ref ndle = mqe_ndle(e);
  call_method(ndle.get(), RZ_STR("_normalize"));
  if (mqe_is_compact(e)) return;
  for (const Ref &q : mqe_elements(mqe_qearr(e).get())) quadexpr_normalize(as_quadexpr(q.get()));
}

void mqe_flatten(PyObject *e) {
  if (mqe_is_compact(e)) return;
  for (const Ref &q : mqe_elements(mqe_qearr(e).get())) quadexpr_flatten(as_quadexpr(q.get()));
}

// --- builders ---------------------------------------------------------------------------------

Ref mqe_from_quad_expr(PyObject *cls, PyObject *qe) {
  QuadExprObject *q = mqe_element(qe);
  quadexpr_flatten(q);
  Ref ndle = mle_from_linexpr(nullptr, q->lin);
  // The quadratic terms alone, in lists of their own (qe has no link now).
  Ref copy = quadexpr_new();
  quadexpr_set_terms(as_quadexpr(copy.get()), q->coeffs, q->vars1, q->vars2);
  Ref qearr = new_object_array({});
  put_object((PyObject **)PyArray_DATA(pa(qearr)), std::move(copy));
  return mqe_new_full(cls, std::move(qearr), std::move(ndle));
}

Ref mqe_from_mlinexpr(PyObject *cls, PyObject *ndle, bool force_full) {
  Ref shape = getattr(ndle, RZ_STR("shape"));
  std::vector<npy_intp> dims = shape_dims(shape.get());
  Ref r = force_full ? mqe_zeros_full(cls, dims) : mqe_zeros(cls, dims);
  if (!is_mlinexpr(ndle)) return Ref::check(PyNumber_InPlaceAdd(r.get(), ndle));
  // A linear operand goes into the linear part by its own in-place sum.
  Ref own = mqe_ndle(r.get());
  Ref sum = Ref::check(PyNumber_InPlaceAdd(own.get(), ndle));
  set_generic(r.get(), key_ndle(), sum.get());
  return r;
}

namespace {
// The handle array of an MVar as an object array.
Ref object_vararr(PyObject *mvar) {
  Ref field = mvar_vararr(mvar);
  return Ref::check(PyArray_FromAny(field.get(), PyArray_DescrFromType(NPY_OBJECT), 0, 0, 0, nullptr));
}
// A new MVar of shape (1,) holding the one handle of `arr`.
Ref single_handle_mvar(const Ref &arr) {
  npy_intp one = 1;
  Ref out = Ref::check(PyArray_SimpleNew(1, &one, NPY_OBJECT));
  put_object((PyObject **)PyArray_DATA(pa(out)), Ref::borrow(object_at(PyArray_BYTES(pa(arr)))));
  return new_mvar(std::move(out));
}
}  // namespace

Ref mqe_from_mvar_times_mvar(PyObject *cls, PyObject *left, PyObject *right, bool force_full) {
  Ref ls = mvar_shape_of(left), rs = mvar_shape_of(right);
  PyObject *shapes[] = {ls.get(), rs.get()};
  Ref shape = broadcast_shapes(shapes, 2);
  std::vector<npy_intp> dims = shape_dims(shape.get());
  Ref la = object_vararr(left), ra = object_vararr(right);
  if (mqe_keep_compact(cls) && mqe_allows_compact(dims.data(), (int)dims.size()) && !force_full) {
    Ref ndle = mle_zeros(nullptr, dims);
    Ref parts = new_list();
    // A compact shape with elements has exactly one, and so has each
    // operand.
    if (PyArray_SIZE(pa(la)) == 1 && PyArray_SIZE(pa(ra)) == 1 && count_of(dims) == 1) {
      Ref x = single_handle_mvar(la), y = single_handle_mvar(ra);
      CooArrays one(1);
      one.data[0] = 1.0;
      one.row[0] = one.col[0] = 0;
      Ref Q = one.make(1, 1);
      parts = one_part_list(x.get(), Q.get(), y.get());
    }
    return mqe_new_compact(cls, std::move(parts), std::move(ndle));
  }
  if (!cls || cls == g_class)
    if (Ref r = mqe_product_terms(left, right)) return r;
  Ref r = mqe_zeros_full(cls, dims);
  Ref qearr = mqe_qearr(r.get());
  Ref descr = object_descr();
  PyArrayObject *ops[3] = {pa(la), pa(ra), pa(qearr)};
  npy_uint32 op_flags[3] = {NPY_ITER_READONLY, NPY_ITER_READONLY, NPY_ITER_READONLY | NPY_ITER_NO_BROADCAST};
  PyArray_Descr *dtypes[3] = {(PyArray_Descr *)descr.get(), (PyArray_Descr *)descr.get(),
                              (PyArray_Descr *)descr.get()};
  IterRef it(NpyIter_MultiNew(3, ops, NPY_ITER_REFS_OK | NPY_ITER_EXTERNAL_LOOP | NPY_ITER_ZEROSIZE_OK,
                              NPY_KEEPORDER, NPY_SAFE_CASTING, op_flags, dtypes));
  for_each_run(it.get(), [&](char **data, npy_intp *strides, npy_intp count) {
    for (npy_intp i = 0; i < count; ++i)
      quadexpr_append(mqe_element(object_at(data[2] + i * strides[2])), 1.0, object_at(data[0] + i * strides[0]),
                      object_at(data[1] + i * strides[1]));
    return true;
  });
  return r;
}

}  // namespace rz
