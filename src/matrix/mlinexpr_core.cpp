// The forms of MLinExpr in C++ (see mlinexpr.h): field access, the makers
// of both forms, the conversion from compact to full, copies, and the
// builders from variables and constant-matrix products.
//
// Sparse matrices are read here through their three arrays, checked once
// (index ranges, pointer order, row counts) so that a malformed part or
// matrix raises ValueError instead of reading outside an array; the checks
// that guard data this way stay active under -O, while the plain type checks
// of the forms follow the host's assertions.
#include "matrix/mlinexpr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>

#include "expr/linexpr.h"
#include "matrix/mle_terms.h"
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

PyObject *key_learr() { return RZ_STR("_learr"); }
PyObject *key_parts() { return RZ_STR("_matmulparts"); }
PyObject *key_const() { return RZ_STR("_const"); }

PyArrayObject *pa(const Ref &r) { return (PyArrayObject *)r.get(); }

// The class named by a maker's `cls`: null is the module's MLinExpr, looked
// up when called.
Ref resolve_class(PyObject *cls) { return cls ? Ref::borrow(cls) : global(RZ_STR("MLinExpr")); }

Ref bare_instance(PyObject *cls) {
  PyTypeObject *t = (PyTypeObject *)cls;
  Ref no_args = Ref::check(PyTuple_New(0));
  return Ref::check(t->tp_new(t, no_args.get(), nullptr));
}

void set_fields(PyObject *self, PyObject *learr, PyObject *parts, PyObject *b) {
  set_generic(self, key_learr(), learr);
  set_generic(self, key_parts(), parts);
  set_generic(self, key_const(), b);
}

std::vector<npy_intp> array_dims(PyArrayObject *a) {
  return std::vector<npy_intp>(PyArray_DIMS(a), PyArray_DIMS(a) + PyArray_NDIM(a));
}

npy_intp product(const std::vector<npy_intp> &dims) {
  npy_intp n = 1;
  for (npy_intp d : dims) n *= d;
  return n;
}

// ValueError with the text `prefix` + format(obj, "") + `suffix`.
[[noreturn]] void raise_with_text(const char *prefix, PyObject *obj, const char *suffix = "") {
  Ref spec = text("");
  Ref shown = Ref::check(PyObject_Format(obj, spec.get()));
  Ref message = Ref::check(PyUnicode_FromFormat("%s%U%s", prefix, shown.get(), suffix));
  PyErr_SetObject(PyExc_ValueError, message.get());
  throw_pyerr();
}

// `obj` as a one-dimensional contiguous array of `typenum` (NumPy's safe
// casts only: int32 indices become intp, float32 data float64).
Ref vector_of(PyObject *obj, int typenum) {
  return Ref::check(PyArray_FromAny(obj, PyArray_DescrFromType(typenum), 1, 1,
                                    NPY_ARRAY_IN_ARRAY, nullptr));
}

Ref scipy_sparse() { return Ref::check(PyImport_ImportModule("scipy.sparse")); }

}  // namespace

Ref sparse_convert(const char *fn, PyObject *A, bool copy) {
  // SciPy's conversion of a CSR matrix that already has float64 entries and
  // int32 indices makes a new object sharing the same arrays; such a matrix
  // serves as it is, without the host's constructor (several microseconds,
  // which a one-row constraint built in a loop pays every time).
  if (!copy && std::strcmp(fn, "csr_matrix") == 0 && is_plain_csr(A)) return Ref(Py_NewRef(A));
  Ref sp = scipy_sparse();
  Ref f = getattr(sp.get(), fn);
  Ref dtype = Ref::check((PyObject *)PyArray_DescrFromType(NPY_DOUBLE));
  PyObject *argv[] = {A, dtype.get(), copy ? Py_True : Py_False};
  Ref kwnames = Ref::check(Py_BuildValue("(ss)", "dtype", "copy"));
  return Ref::check(PyObject_Vectorcall(f.get(), argv, 1, kwnames.get()));
}

namespace {

// The extents of a two-entry shape.
void matrix_shape(PyObject *A, npy_intp *m, npy_intp *n) {
  Ref shape = csr_shape(A);
  Ref t = Ref::check(PySequence_Tuple(shape.get()));
  if (PyTuple_GET_SIZE(t.get()) != 2) raise_with_text("Expected a two-dimensional matrix, got shape ", t.get());
  *m = as_size(PyTuple_GET_ITEM(t.get(), 0));
  *n = as_size(PyTuple_GET_ITEM(t.get(), 1));
}

// New LinExpr objects that fill an object array are kept out of the cyclic
// collector's lists while they are filled: they hold only variable handles
// then, so they cannot be part of a cycle yet, and a million tracked new
// objects would start collections that each walk every live handle. The
// objects stored in slots [0, count) are tracked again by finish(), or when
// the guard ends by an error (it must end before the array does).
class UntrackedSlots {
 public:
  explicit UntrackedSlots(PyObject **slots) : slots_(slots) {}
  UntrackedSlots(const UntrackedSlots &) = delete;
  UntrackedSlots &operator=(const UntrackedSlots &) = delete;
  ~UntrackedSlots() {
    if (may_touch_python()) finish();
  }
  // A new object, untracked before the caller fills it and stores it in
  // the next slot.
  static PyObject *untrack(PyObject *o) {
    PyObject_GC_UnTrack(o);
    return o;
  }
  void stored() { ++count_; }
  void finish() {
    for (npy_intp i = 0; i < count_; ++i)
      if (!PyObject_GC_IsTracked(slots_[i])) PyObject_GC_Track(slots_[i]);
    count_ = 0;
  }

 private:
  PyObject **slots_;
  npy_intp count_ = 0;
};

}  // namespace

// --- compressed sparse matrices ------------------------------------------------------------

// The three arrays of a CSR (rows) or CSC (columns) matrix, checked.
struct Compressed {
  npy_intp m = 0, n = 0;  // the matrix's shape
  npy_intp major = 0, minor = 0;
  Ref data_arr, indptr_arr, indices_arr;
  const double *data = nullptr;
  const npy_intp *indptr = nullptr, *indices = nullptr;
};

namespace {

// Whether the index arrays of a compressed matrix with `major` rows (CSR)
// or columns (CSC) of `minor` entries each and `ndata` stored values agree:
// indptr starts at 0, never falls and ends within indices and data, and
// every index in use lies in [0, minor).
template <class P, class I>
bool consistent_indices(const P *indptr, npy_intp nptr, const I *indices, npy_intp nind, npy_intp major,
                        npy_intp minor, npy_intp ndata) {
  if (nptr != major + 1 || indptr[0] != 0) return false;
  for (npy_intp i = 0; i < major; ++i)
    if (indptr[i] > indptr[i + 1]) return false;
  npy_intp end = (npy_intp)indptr[major];
  if (end > nind || end > ndata) return false;
  if (end <= 0) return true;
  I lo, hi;
  index_range(indices, end, &lo, &hi);
  return lo >= 0 && (npy_intp)hi < minor;
}

// Reads the shape and the index arrays of a compressed matrix into `c` and
// checks them against each other and against its `ndata` stored values:
// ValueError when they are inconsistent.
void read_index_arrays(PyObject *A, bool by_rows, npy_intp ndata, Compressed &c) {
  matrix_shape(A, &c.m, &c.n);
  c.major = by_rows ? c.m : c.n;
  c.minor = by_rows ? c.n : c.m;
  c.indptr_arr = vector_of(getattr(A, RZ_STR("indptr")).get(), NPY_INTP);
  c.indices_arr = vector_of(getattr(A, RZ_STR("indices")).get(), NPY_INTP);
  c.indptr = (const npy_intp *)PyArray_DATA(pa(c.indptr_arr));
  c.indices = (const npy_intp *)PyArray_DATA(pa(c.indices_arr));
  if (!consistent_indices(c.indptr, PyArray_SIZE(pa(c.indptr_arr)), c.indices, PyArray_SIZE(pa(c.indices_arr)),
                          c.major, c.minor, ndata))
    raise(PyExc_ValueError, "Sparse matrix has inconsistent index arrays");
}

Compressed read_compressed(PyObject *A, bool by_rows) {
  Compressed c;
  Ref format = getattr(A, RZ_STR("format"));
  Ref want = text(by_rows ? "csr" : "csc");
  if (!equals(format.get(), want.get()))
    raise_with_text(by_rows ? "Expected a CSR matrix, got format " : "Expected a CSC matrix, got format ",
                    format.get());
  c.data_arr = vector_of(getattr(A, RZ_STR("data")).get(), NPY_DOUBLE);
  c.data = (const double *)PyArray_DATA(pa(c.data_arr));
  read_index_arrays(A, by_rows, PyArray_SIZE(pa(c.data_arr)), c);
  return c;
}


// The csr_matrix made once by SciPy's constructor whose instance
// dictionary new_csr copies; null when that dictionary does not have the
// expected form, so that new_csr calls the constructor.
PyObject *g_csr_class = nullptr;
PyObject *g_csr_template = nullptr;
bool g_csr_probed = false;
// The template's attributes in order: the key, and the template's value or
// which of the new matrix's data, indices, indptr and shape replaces it.
// Held for the life of the process (like the template), never released.
struct CsrField {
  PyObject *key, *value;
  int replaced;
};
std::vector<CsrField> g_csr_fields;

void probe_csr() {
  if (g_csr_probed) return;
  Ref sp = scipy_sparse();
  Ref cls = getattr(sp.get(), RZ_STR("csr_matrix"));
  npy_intp one = 1, two = 2;
  Ref data = Ref::check(PyArray_ZEROS(1, &one, NPY_DOUBLE, 0));
  Ref ind = Ref::check(PyArray_ZEROS(1, &one, NPY_INT32, 0));
  Ref ptr = Ref::check(PyArray_ZEROS(1, &two, NPY_INT32, 0));
  ((npy_int32 *)PyArray_DATA(pa(ptr)))[1] = 1;
  Ref args = Ref::check(Py_BuildValue("((OOO))", data.get(), ind.get(), ptr.get()));
  Ref kwargs = Ref::check(Py_BuildValue("{s:(ii)}", "shape", 1, 1));
  Ref tmpl = Ref::check(PyObject_Call(cls.get(), args.get(), kwargs.get()));
  g_csr_probed = true;
  PyObject *dict = PyObject_GenericGetDict(tmpl.get(), nullptr);
  if (!dict) {
    PyErr_Clear();
    return;
  }
  Ref d(dict);
  for (const char *k : {"_shape", "data", "indices", "indptr"})
    if (!PyDict_GetItemString(d.get(), k)) return;
  PyObject *key, *value;
  Py_ssize_t pos = 0;
  while (PyDict_Next(d.get(), &pos, &key, &value)) {
    const char *k = PyUnicode_AsUTF8(key);
    if (!k) throw_pyerr();
    if (std::strncmp(k, "_has_", 5) == 0) continue;
    int replaced = -1;
    if (!std::strcmp(k, "data")) replaced = 0;
    else if (!std::strcmp(k, "indices")) replaced = 1;
    else if (!std::strcmp(k, "indptr")) replaced = 2;
    else if (!std::strcmp(k, "_shape")) replaced = 3;
    g_csr_fields.push_back({Py_NewRef(key), Py_NewRef(value), replaced});
  }
  g_csr_class = cls.release();
  g_csr_template = d.release();
}

}  // namespace

void require_valid_compressed(PyObject *A, CheckedCsr *checked) {
  // The matrices new_csr makes are of SciPy's csr_matrix class, whose
  // format is "csr": known without the host's property call.
  bool by_rows = g_csr_class && Py_TYPE(A) == (PyTypeObject *)g_csr_class;
  if (!by_rows) {
    Ref format(PyObject_GetAttr(A, RZ_STR("format")));
    if (!format) {
      PyErr_Clear();
      return;
    }
    Ref csr = text("csr"), csc = text("csc");
    by_rows = equals(format.get(), csr.get());
    if (!by_rows && !equals(format.get(), csc.get())) return;
  }
  if (!PyObject_HasAttrString(A, "indptr")) return;
  Ref data = getattr(A, RZ_STR("data"));
  Py_ssize_t ndata = PyObject_Length(data.get());
  if (ndata < 0) throw_pyerr();
  // The usual index arrays (both int32 or both int64, contiguous) are read
  // in place; any others through converted copies.
  Ref ptr = getattr(A, RZ_STR("indptr")), ind = getattr(A, RZ_STR("indices"));
  auto usable = [](PyObject *o, int typenum) {
    return PyArray_Check(o) && PyArray_NDIM((PyArrayObject *)o) == 1 && PyArray_TYPE((PyArrayObject *)o) == typenum &&
           PyArray_ISCARRAY_RO((PyArrayObject *)o) && PyArray_ISNOTSWAPPED((PyArrayObject *)o);
  };
  for (int typenum : {NPY_INT32, NPY_INT64}) {
    if (!usable(ptr.get(), typenum) || !usable(ind.get(), typenum)) continue;
    // A one-dimensional compressed array (SciPy's sparse arrays may be
    // 1-D) is stored as one row.
    npy_intp m = 1, n;
    Ref shape = Ref::check(PySequence_Tuple(csr_shape(A).get()));
    if (PyTuple_GET_SIZE(shape.get()) == 1 && by_rows) n = as_size(PyTuple_GET_ITEM(shape.get(), 0));
    else matrix_shape(A, &m, &n);
    npy_intp nptr = PyArray_SIZE(pa(ptr)), nind = PyArray_SIZE(pa(ind));
    bool ok = typenum == NPY_INT32
                  ? consistent_indices((const npy_int32 *)PyArray_DATA(pa(ptr)), nptr,
                                       (const npy_int32 *)PyArray_DATA(pa(ind)), nind, by_rows ? m : n,
                                       by_rows ? n : m, ndata)
                  : consistent_indices((const npy_int64 *)PyArray_DATA(pa(ptr)), nptr,
                                       (const npy_int64 *)PyArray_DATA(pa(ind)), nind, by_rows ? m : n,
                                       by_rows ? n : m, ndata);
    if (!ok) raise(PyExc_ValueError, "Sparse matrix has inconsistent index arrays");
    if (checked && by_rows && typenum == NPY_INT32 && PyTuple_GET_SIZE(shape.get()) == 2)
      *checked = {PyArray_DATA(pa(ptr)), PyArray_DATA(pa(ind)), m, n};
    return;
  }
  Compressed c;
  read_index_arrays(A, by_rows, ndata, c);
}

CsrArrays::CsrArrays(npy_intp rows, npy_intp nnz) {
  ensure_numpy();
  if (nnz > std::numeric_limits<std::int32_t>::max() || rows >= std::numeric_limits<std::int32_t>::max())
    raise(PyExc_OverflowError, "Sparse matrix too large for 32-bit indices");
  npy_intp ptrs = rows + 1;
  data_arr = Ref::check(PyArray_SimpleNew(1, &nnz, NPY_DOUBLE));
  indices_arr = Ref::check(PyArray_SimpleNew(1, &nnz, NPY_INT32));
  indptr_arr = Ref::check(PyArray_SimpleNew(1, &ptrs, NPY_INT32));
  data = (double *)PyArray_DATA(pa(data_arr));
  indices = (std::int32_t *)PyArray_DATA(pa(indices_arr));
  indptr = (std::int32_t *)PyArray_DATA(pa(indptr_arr));
  indptr[0] = 0;
}

Ref new_csr(CsrArrays &&arrays, npy_intp m, npy_intp n) {
  Ref shape = Ref::check(Py_BuildValue("(nn)", (Py_ssize_t)m, (Py_ssize_t)n));
  probe_csr();
  if (!g_csr_template) {
    Ref sp = scipy_sparse();
    Ref cls = getattr(sp.get(), RZ_STR("csr_matrix"));
    Ref args = Ref::check(Py_BuildValue("((OOO))", arrays.data_arr.get(), arrays.indices_arr.get(),
                                        arrays.indptr_arr.get()));
    Ref kwargs = Ref::check(Py_BuildValue("{s:O}", "shape", shape.get()));
    return Ref::check(PyObject_Call(cls.get(), args.get(), kwargs.get()));
  }
  // The constructor's own attributes, in its order: the template's, with
  // the arrays and the shape replaced and the cached structure flags left
  // to be found again.
  PyObject *replaced[] = {arrays.data_arr.get(), arrays.indices_arr.get(), arrays.indptr_arr.get(),
                          shape.get()};
  Ref self = bare_instance(g_csr_class);
  for (const CsrField &f : g_csr_fields)
    set_generic(self.get(), f.key, f.replaced >= 0 ? replaced[f.replaced] : f.value);
  return self;
}

Ref new_csr(std::vector<double> data, std::vector<std::int32_t> indices,
            std::vector<std::int32_t> indptr, npy_intp m, npy_intp n) {
  CsrArrays a((npy_intp)indptr.size() - 1, (npy_intp)data.size());
  if (!data.empty()) std::memcpy(a.data, data.data(), data.size() * sizeof(double));
  if (!indices.empty()) std::memcpy(a.indices, indices.data(), indices.size() * sizeof(std::int32_t));
  std::memcpy(a.indptr, indptr.data(), indptr.size() * sizeof(std::int32_t));
  return new_csr(std::move(a), m, n);
}

// The `_shape` a SciPy matrix keeps in its instance dictionary when it is a
// pair, else null (no error set).
static Ref stored_shape(PyObject *A) {
  PyObject *s = PyObject_GenericGetAttr(A, RZ_STR("_shape"));
  if (!s) {
    PyErr_Clear();
    return Ref();
  }
  Ref shape(s);
  if (!PyTuple_CheckExact(s) || PyTuple_GET_SIZE(s) != 2) return Ref();
  return shape;
}

// A csr_matrix (the exact class) whose data are a float64 vector and whose
// indices and row starts are int32 vectors of matching lengths.
bool is_plain_csr(PyObject *A) {
  if (!g_csr_probed && std::strcmp(Py_TYPE(A)->tp_name, "csr_matrix") == 0) probe_csr();
  if (!g_csr_class || Py_TYPE(A) != (PyTypeObject *)g_csr_class) return false;
  auto vector_of = [A](PyObject *key, int type) -> Ref {
    PyObject *v = PyObject_GenericGetAttr(A, key);
    if (!v) {
      PyErr_Clear();
      return Ref();
    }
    Ref r(v);
    if (!PyArray_CheckExact(v)) return Ref();
    auto *a = reinterpret_cast<PyArrayObject *>(v);
    if (PyArray_NDIM(a) != 1 || PyArray_TYPE(a) != type || !PyArray_IS_C_CONTIGUOUS(a) ||
        !PyArray_ISALIGNED(a) || PyArray_ISBYTESWAPPED(a))
      return Ref();
    return r;
  };
  Ref data = vector_of(RZ_STR("data"), NPY_DOUBLE);
  Ref indices = vector_of(RZ_STR("indices"), NPY_INT32);
  Ref indptr = vector_of(RZ_STR("indptr"), NPY_INT32);
  if (!data || !indices || !indptr) return false;
  Ref shape = stored_shape(A);
  if (!shape) return false;
  Py_ssize_t rows = PyLong_AsSsize_t(PyTuple_GET_ITEM(shape.get(), 0));
  if (rows == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  npy_intp nptr = PyArray_SIZE(pa(indptr));
  if (nptr != rows + 1) return false;
  const npy_int32 *ptr = (const npy_int32 *)PyArray_DATA(pa(indptr));
  npy_intp nnz = ptr[nptr - 1];
  return ptr[0] == 0 && PyArray_SIZE(pa(data)) == nnz && PyArray_SIZE(pa(indices)) == nnz;
}

Ref csr_shape(PyObject *A) {
  // The `shape` property of SciPy's csr_matrix returns its `_shape`: read
  // directly for the class new_csr makes, without the host's call.
  if (g_csr_class && Py_TYPE(A) == (PyTypeObject *)g_csr_class)
    if (Ref shape = stored_shape(A)) return shape;
  return getattr(A, RZ_STR("shape"));
}

double *private_csr_data(PyObject *part) {
  ensure_numpy();
  if (!g_csr_class || !PyTuple_CheckExact(part) || Py_REFCNT(part) != 1 || PyTuple_GET_SIZE(part) != 2)
    return nullptr;
  PyObject *A = PyTuple_GET_ITEM(part, 0);
  if (Py_TYPE(A) != (PyTypeObject *)g_csr_class || Py_REFCNT(A) != 1) return nullptr;
  PyObject *data = PyObject_GenericGetAttr(A, RZ_STR("data"));
  if (!data) {
    PyErr_Clear();
    return nullptr;
  }
  Ref held(data);
  if (!PyArray_CheckExact(data) || Py_REFCNT(data) != 2) return nullptr;
  PyArrayObject *d = (PyArrayObject *)data;
  int flags = PyArray_FLAGS(d);
  bool own = PyArray_BASE(d) == nullptr && (flags & NPY_ARRAY_OWNDATA) && (flags & NPY_ARRAY_WRITEABLE) &&
             (flags & NPY_ARRAY_C_CONTIGUOUS) && PyArray_NDIM(d) == 1 && PyArray_TYPE(d) == NPY_DOUBLE &&
             PyArray_ISNOTSWAPPED(d);
  return own ? (double *)PyArray_DATA(d) : nullptr;
}

Ref diag_csr(npy_intp n, double coef) {
  if (n > std::numeric_limits<std::int32_t>::max()) raise(PyExc_OverflowError, "Matrix too large");
  if (n == 1 && coef == 1.0) {
    // The 1 x 1 unit matrix of every one-element expression (each x[i] in
    // a loop) is one matrix, made once, its arrays read-only: part
    // matrices are never changed in place.
    static PyObject *unit = nullptr;
    if (!unit) {
      CsrArrays a(1, 1);
      a.data[0] = 1.0;
      a.indices[0] = 0;
      a.indptr[1] = 1;
      for (const Ref *arr : {&a.data_arr, &a.indices_arr, &a.indptr_arr})
        PyArray_CLEARFLAGS(pa(*arr), NPY_ARRAY_WRITEABLE);
      unit = new_csr(std::move(a), 1, 1).release();
    }
    return Ref::borrow(unit);
  }
  CsrArrays a(n, n);
  for (npy_intp i = 0; i < n; ++i) {
    a.data[i] = coef;
    a.indices[i] = (std::int32_t)i;
    a.indptr[i + 1] = (std::int32_t)(i + 1);
  }
  return new_csr(std::move(a), n, n);
}

namespace {

// `c` as a new float64 CSR matrix with int32 indices (the compact form's
// part type).
Ref csr_from_compressed(const Compressed &c) {
  npy_intp nnz = c.indptr[c.major];
  if (nnz > std::numeric_limits<std::int32_t>::max() || c.minor > std::numeric_limits<std::int32_t>::max())
    raise(PyExc_OverflowError, "Sparse matrix too large for 32-bit indices");
  CsrArrays a(c.major, nnz);
  if (nnz) std::memcpy(a.data, c.data, (size_t)nnz * sizeof(double));
  for (npy_intp k = 0; k < nnz; ++k) a.indices[k] = (std::int32_t)c.indices[k];
  for (npy_intp r = 0; r <= c.major; ++r) a.indptr[r] = (std::int32_t)c.indptr[r];
  return new_csr(std::move(a), c.m, c.n);
}

// csr_matrix(A, dtype=float64, copy=copy), with int32 index arrays.
// The CSR matrix SciPy's csr_matrix makes of a numeric NumPy array of at
// most two dimensions (a vector as one row), made here from its nonzero
// entries without SciPy's Python-level construction, which costs tens of
// microseconds: a small product (w @ x) would pay that on every call.
// Null for any other operand.
Ref dense_csr(PyObject *A) {
  if (!PyArray_CheckExact(A) || PyArray_NDIM((PyArrayObject *)A) > 2) return Ref();
  char kind = PyArray_DESCR((PyArrayObject *)A)->kind;
  if (kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f') return Ref();
  // (SciPy takes 64-bit indices beyond these sizes.)
  if (PyArray_SIZE((PyArrayObject *)A) >= NPY_MAX_INT32) return Ref();
  Ref d = Ref::check(PyArray_FromAny(A, PyArray_DescrFromType(NPY_DOUBLE), 0, 0,
                                     NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED | NPY_ARRAY_FORCECAST, nullptr));
  npy_intp rows = PyArray_NDIM(pa(d)) == 2 ? PyArray_DIM(pa(d), 0) : 1;
  npy_intp cols = PyArray_NDIM(pa(d)) == 0 ? 1 : PyArray_DIM(pa(d), PyArray_NDIM(pa(d)) - 1);
  const double *v = (const double *)PyArray_DATA(pa(d));
  npy_intp nnz = 0, size = PyArray_SIZE(pa(d));
  for (npy_intp i = 0; i < size; ++i) nnz += v[i] != 0.0;
  CsrArrays out(rows, nnz);
  npy_intp at = 0;
  out.indptr[0] = 0;
  for (npy_intp r = 0; r < rows; ++r) {
    for (npy_intp c = 0; c < cols; ++c) {
      double value = v[r * cols + c];
      if (value == 0.0) continue;
      out.data[at] = value;
      out.indices[at++] = (std::int32_t)c;
    }
    out.indptr[r + 1] = (std::int32_t)at;
  }
  return new_csr(std::move(out), rows, cols);
}

Ref csr_float64(PyObject *A, bool copy) {
  if (Ref M = dense_csr(A)) return M;
  require_valid_compressed(A);
  Ref M = sparse_convert("csr_matrix", A, copy);
  Ref ind = getattr(M.get(), RZ_STR("indices"));
  Ref ptr = getattr(M.get(), RZ_STR("indptr"));
  if (PyArray_Check(ind.get()) && PyArray_TYPE(pa(ind)) == NPY_INT32 && PyArray_Check(ptr.get()) &&
      PyArray_TYPE(pa(ptr)) == NPY_INT32)
    return M;
  return csr_from_compressed(read_compressed(M.get(), true));
}

}  // namespace

Handles read_handles(PyObject *x) {
  Handles h;
  Ref field = mvar_vararr(x);
  h.arr = Ref::check(PyArray_FromAny(field.get(), PyArray_DescrFromType(NPY_OBJECT), 1, 1, 0, nullptr));
  h.base = PyArray_BYTES(pa(h.arr));
  h.stride = PyArray_STRIDE(pa(h.arr), 0);
  h.size = PyArray_DIM(pa(h.arr), 0);
  return h;
}

namespace {

// The one part (A, x) of a part list of length 1, read and checked against
// the row count.
struct Part {
  Compressed A;
  Handles x;
};

Part read_part(PyObject *part, npy_intp rows) {
  Ref seq = Ref::check(PySequence_Tuple(part));
  if (PyTuple_GET_SIZE(seq.get()) != 2) raise(PyExc_ValueError, "A part must be a pair (A, x)");
  Part p{read_compressed(PyTuple_GET_ITEM(seq.get(), 0), true), read_handles(PyTuple_GET_ITEM(seq.get(), 1))};
  if (p.A.m != rows) raise(PyExc_ValueError, "Part matrix rows do not match the expression's elements");
  if (p.A.n != p.x.size) raise(PyExc_ValueError, "Part matrix columns do not match its variables");
  return p;
}


}  // namespace

// --- fields and form ------------------------------------------------------------------------

namespace {
// The class attribute `_from_mvar` as the class was made.
PyObject *g_from_mvar_attr = nullptr;
}  // namespace

void mle_register_class(PyObject *cls) {
  g_class = Py_NewRef(cls);
  g_from_mvar_attr = PyDict_GetItemWithError(((PyTypeObject *)cls)->tp_dict, RZ_STR("_from_mvar"));
  if (!g_from_mvar_attr && PyErr_Occurred()) throw_pyerr();
  Py_XINCREF(g_from_mvar_attr);
  install_terms_reads(cls);
}

Ref mle_toexpr(PyObject *mvar) {
  Ref cls = global(RZ_STR("MLinExpr"));
  // While the module's class keeps its own builder, the builder is called
  // here without the host's method call (its bound method and argument
  // parsing); a replaced class or builder is called as usual.
  if (cls.get() == g_class && g_from_mvar_attr) {
    PyObject *cur = PyDict_GetItemWithError(((PyTypeObject *)g_class)->tp_dict, RZ_STR("_from_mvar"));
    if (cur == g_from_mvar_attr) return mle_from_mvar(g_class, mvar, false);
    if (!cur && PyErr_Occurred()) throw_pyerr();
  }
  return call_attr(cls.get(), "_from_mvar", {mvar});
}

Ref mle_learr(PyObject *e) {
  mle_materialize(e);
  return need_field(e, key_learr());
}
Ref mle_parts(PyObject *e) { return need_field(e, key_parts()); }
Ref mle_const(PyObject *e) { return need_field(e, key_const()); }

bool mle_is_compact(PyObject *e) { return mle_parts(e).get() != Py_None; }

bool mle_plain_axb(PyObject *e, Ref *A, Ref *x, Ref *b) {
  if (!g_class || Py_TYPE(e) != (PyTypeObject *)g_class || mle_terms(e)) return false;
  // A module whose MLinExpr was replaced sees this class as another's.
  if (global(RZ_STR("MLinExpr")).get() != g_class) return false;
  Ref cst = mle_const(e);
  if (!PyArray_CheckExact(cst.get()) || PyArray_TYPE(pa(cst)) != NPY_DOUBLE || PyArray_NDIM(pa(cst)) > 1)
    return false;
  Ref parts = mle_parts(e);
  if (!PyList_CheckExact(parts.get()) || PyList_GET_SIZE(parts.get()) == 0) return false;
  mle_concat_parts(e);
  parts = mle_parts(e);
  if (!PyList_CheckExact(parts.get()) || PyList_GET_SIZE(parts.get()) == 0) return false;
  std::tie(*A, *x) = unpack_pair(PyList_GET_ITEM(parts.get(), 0));
  *b = mle_const(e);
  return true;
}

bool mle_is_module_class(PyObject *e) {
  return g_class && Py_TYPE(e) == (PyTypeObject *)g_class && global(RZ_STR("MLinExpr")).get() == g_class;
}

bool is_mlinexpr(PyObject *o) {
  if (g_class && Py_TYPE(o) == (PyTypeObject *)g_class) return true;
  return is_instance_of(o, "MLinExpr");
}

Ref mle_shape(PyObject *e) {
  if (Terms t = mle_terms(e)) return terms_shape(*t);
  Ref arr = mle_is_compact(e) ? mle_const(e) : mle_learr(e);
  return getattr(arr.get(), RZ_STR("shape"));
}

npy_intp mle_leading_adim(PyObject *e) {
  Ref b = mle_const(e);
  if (PyArray_Check(b.get())) return PyArray_SIZE(pa(b));
  Ref size = getattr(b.get(), RZ_STR("size"));
  return as_size(size.get());
}

bool allows_compact(const npy_intp *dims, int ndim) {
  if (ndim >= 3) return false;
  int above = 0;
  for (int i = 0; i < ndim; ++i) above += dims[i] > 1;
  return above <= 1;
}

bool allows_compact(PyObject *shape) {
  Py_ssize_t len = PyObject_Length(shape);
  if (len < 0) throw_pyerr();
  // Every entry is compared (as the list of large extents is built), so a
  // bad entry fails whatever the length.
  Ref one = integer(1);
  Ref it = Ref::check(PyObject_GetIter(shape));
  int above = 0;
  while (Ref item = Ref(PyIter_Next(it.get()))) above += compare(item.get(), one.get(), Py_GT);
  if (PyErr_Occurred()) throw_pyerr();
  return len < 3 && above <= 1;
}

bool keep_compact(PyObject *cls) {
  Ref c = resolve_class(cls);
  Ref v = getattr(c.get(), RZ_STR("_keep_compact"));
  if (PyLong_CheckExact(v.get())) {
    int overflow = 0;
    return PyLong_AsLongAndOverflow(v.get(), &overflow) == 1 && !overflow;
  }
  Ref one = integer(1);
  return equals(v.get(), one.get());
}

std::vector<npy_intp> shape_dims(PyObject *shape) {
  Ref t = broadcast_shapes(&shape, 1);
  std::vector<npy_intp> dims;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(t.get()); ++i)
    dims.push_back(as_size(PyTuple_GET_ITEM(t.get(), i)));
  return dims;
}

Ref shape_tuple(const std::vector<npy_intp> &dims) {
  Ref t = Ref::check(PyTuple_New((Py_ssize_t)dims.size()));
  for (size_t i = 0; i < dims.size(); ++i) PyTuple_SET_ITEM(t.get(), i, integer(dims[i]).release());
  return t;
}

void host_assert(bool cond) {
  if (cond || !assertions_enabled()) return;
  PyErr_SetNone(PyExc_AssertionError);
  throw_pyerr();
}

// --- making expressions --------------------------------------------------------------------

Ref mle_new_compact(PyObject *cls, Ref parts, Ref b) {
  Ref c = resolve_class(cls);
  if (c.get() == g_class) {
    // The constructor's check that an expression without elements has no
    // parts (the rest holds by the making).
    if (PyArray_Check(b.get()) && PyArray_SIZE(pa(b)) == 0 && PyList_Check(parts.get()))
      host_assert(PyList_GET_SIZE(parts.get()) == 0);
    Ref self = bare_instance(c.get());
    set_fields(self.get(), Py_None, parts.get(), b.get());
    return self;
  }
  Ref args = Ref::check(PyTuple_New(0));
  Ref kwargs = Ref::check(Py_BuildValue("{s:O,s:O}", "matmulparts", parts.get(), "b", b.get()));
  return Ref::check(PyObject_Call(c.get(), args.get(), kwargs.get()));
}

Ref mle_new_full(PyObject *cls, Ref learr) {
  Ref c = resolve_class(cls);
  if (c.get() == g_class) {
    Ref self = bare_instance(c.get());
    set_fields(self.get(), learr.get(), Py_None, Py_None);
    return self;
  }
  return Ref::check(PyObject_CallOneArg(c.get(), learr.get()));
}

Ref wrap_full_mlinexpr(Ref learr) { return mle_new_full(nullptr, std::move(learr)); }

Ref mle_zeros_full(PyObject *cls, const std::vector<npy_intp> &dims) {
  if (!cls || cls == g_class)
    if (Ref r = mle_zeros_terms(dims)) return r;
  Ref out = new_object_array(dims);
  PyObject **slots = (PyObject **)PyArray_DATA(pa(out));
  for (npy_intp i = 0, n = PyArray_SIZE(pa(out)); i < n; ++i) put_object(&slots[i], linexpr_new());
  return mle_new_full(cls, std::move(out));
}

namespace {
Ref zeros_array(const std::vector<npy_intp> &dims) {
  return Ref::check(PyArray_ZEROS(static_cast<int>(dims.size()), const_cast<npy_intp *>(dims.data()),
                                  NPY_DOUBLE, 0));
}
Ref new_list() { return Ref::check(PyList_New(0)); }
Ref one_part_list(PyObject *A, PyObject *x) {
  Ref pair = Ref::check(PyTuple_Pack(2, A, x));
  Ref list = Ref::check(PyList_New(1));
  PyList_SET_ITEM(list.get(), 0, pair.release());
  return list;
}
}  // namespace

Ref mle_zeros(PyObject *cls, const std::vector<npy_intp> &dims) {
  if (keep_compact(cls) && allows_compact(dims.data(), (int)dims.size()))
    return mle_new_compact(cls, new_list(), zeros_array(dims));
  return mle_zeros_full(cls, dims);
}

// --- conversions ----------------------------------------------------------------------------

void mle_concat_parts(PyObject *e) {
  Ref parts = mle_parts(e);
  Py_ssize_t count = PyObject_Length(parts.get());
  if (count < 0) throw_pyerr();
  if (count < 2) return;
  Ref items = Ref::check(PySequence_Tuple(parts.get()));
  npy_intp rows = mle_leading_adim(e);
  std::vector<Part> ps;
  npy_intp nnz = 0, cols = 0;
  for (Py_ssize_t i = 0; i < count; ++i) {
    ps.push_back(read_part(PyTuple_GET_ITEM(items.get(), i), rows));
    nnz += ps.back().A.indptr[rows];
    cols += ps.back().A.n;
  }
  if (nnz > std::numeric_limits<std::int32_t>::max() || cols > std::numeric_limits<std::int32_t>::max())
    raise(PyExc_OverflowError, "Sparse matrix too large for 32-bit indices");
  // Row r of the joined matrix: row r of each part in part order, the
  // column indices of a part shifted by the columns before it.
  CsrArrays joined(rows, nnz);
  npy_intp at = 0;
  for (npy_intp r = 0; r < rows; ++r) {
    npy_intp offset = 0;
    for (const Part &p : ps) {
      for (npy_intp k = p.A.indptr[r]; k < p.A.indptr[r + 1]; ++k, ++at) {
        joined.data[at] = p.A.data[k];
        joined.indices[at] = (std::int32_t)(p.A.indices[k] + offset);
      }
      offset += p.A.n;
    }
    joined.indptr[r + 1] = (std::int32_t)at;
  }
  Ref handles = Ref::check(PyArray_SimpleNew(1, &cols, NPY_OBJECT));
  PyObject **slots = (PyObject **)PyArray_DATA(pa(handles));
  npy_intp slot = 0;
  for (const Part &p : ps)
    for (npy_intp i = 0; i < p.x.size; ++i) put_object(&slots[slot++], Ref::borrow(p.x.at(i)));
  Ref A = new_csr(std::move(joined), rows, cols);
  Ref x = new_mvar(std::move(handles));
  Ref merged = one_part_list(A.get(), x.get());
  set_generic(e, key_parts(), merged.get());
}

namespace {
// The constants of a compact expression as a C-ordered float64 array.
Ref const_c_order(PyObject *e) {
  Ref b = mle_const(e);
  return Ref::check(PyArray_FromAny(b.get(), PyArray_DescrFromType(NPY_DOUBLE), 0, 0,
                                    NPY_ARRAY_CARRAY_RO | NPY_ARRAY_FORCECAST, nullptr));
}
}  // namespace

Ref mle_to_full(PyObject *e) {
  // Rows of one length (a matrix variable's unit rows, constants alone)
  // become term arrays.
  if (Ref t = compact_terms(e)) return t;
  Ref b = const_c_order(e);
  std::vector<npy_intp> dims = array_dims(pa(b));
  npy_intp rows = PyArray_SIZE(pa(b));
  const double *c = (const double *)PyArray_DATA(pa(b));
  mle_concat_parts(e);
  Ref parts = mle_parts(e);
  Py_ssize_t count = PyObject_Length(parts.get());
  if (count < 0) throw_pyerr();
  Part p;
  if (count > 0) {
    Ref first = Ref::check(PySequence_GetItem(parts.get(), 0));
    p = read_part(first.get(), rows);
  }
  Ref out = new_object_array(dims);
  PyObject **slots = (PyObject **)PyArray_DATA(pa(out));
  UntrackedSlots untracked(slots);
  for (npy_intp r = 0; r < rows; ++r) {
    Ref le = linexpr_new();
    LinExprObject *l = as_linexpr(UntrackedSlots::untrack(le.get()));
    l->constant = c[r];
    if (count > 0) {
      npy_intp beg = p.A.indptr[r], end = p.A.indptr[r + 1];
      l->coeffs.reserve((size_t)(end - beg));
      l->vars.reserve((size_t)(end - beg));
      for (npy_intp k = beg; k < end; ++k) linexpr_append(l, p.A.data[k], p.x.at(p.A.indices[k]));
    }
    put_object(&slots[r], std::move(le));
    untracked.stored();
  }
  untracked.finish();
  return mle_new_full(nullptr, std::move(out));
}

void mle_convert_to_full(PyObject *e) {
  if (!mle_is_compact(e)) return;
  Ref full = mle_to_full(e);
  // (the full form as stored: term arrays stay unmade)
  Ref learr = need_field(full.get(), key_learr());
  set_fields(e, learr.get(), Py_None, Py_None);
}

Ref mle_full_learr(PyObject *e) {
  mle_convert_to_full(e);
  return mle_learr(e);
}

LinExprObject *mle_element(PyObject *o) {
  if (!is_linexpr(o)) expected_type("LinExpr", o);
  linexpr_require(as_linexpr(o));
  return as_linexpr(o);
}

Ref copy_linexpr_array(PyObject *learr) {
  return map_objects(learr, [](PyObject *o) { return linexpr_copy(mle_element(o)); });
}

Ref mle_copy_compact(PyObject *e) {
  mle_concat_parts(e);
  Ref parts = mle_parts(e);
  Py_ssize_t count = PyObject_Length(parts.get());
  if (count < 0) throw_pyerr();
  Ref parts_copy = new_list();
  if (count > 0) {
    Ref first = Ref::check(PySequence_GetItem(parts.get(), 0));
    Part p = read_part(first.get(), mle_leading_adim(e));
    Ref A = csr_from_compressed(p.A);
    Ref x = new_mvar(p.x.arr);  // a copy owns a handle array of its own
    parts_copy = one_part_list(A.get(), x.get());
  }
  Ref b = as_ndarray(mle_const(e).get());
  Ref b_copy = Ref::check(PyArray_NewCopy(pa(b), NPY_CORDER));
  return mle_new_compact(nullptr, std::move(parts_copy), std::move(b_copy));
}

Ref mle_copy_full(PyObject *e) {
  Ref learr = mle_full_learr(e);
  return mle_new_full(nullptr, copy_linexpr_array(learr.get()));
}

Ref mle_copy(PyObject *e) {
  // Term arrays are never changed: the copy shares them.
  if (Terms t = mle_terms(e)) return mle_new_terms(std::move(t));
  if (mle_is_compact(e) && keep_compact((PyObject *)Py_TYPE(e))) return mle_copy_compact(e);
  return mle_copy_full(e);
}

Ref compact_product_values(PyObject *e) {
  npy_intp rows = mle_leading_adim(e);
  Ref parts = mle_parts(e);
  Ref first = Ref::check(PySequence_GetItem(parts.get(), 0));
  Part p = read_part(first.get(), rows);
  Ref x = Ref::check(PySequence_GetItem(first.get(), 1));
  Ref X = getattr(x.get(), RZ_STR("X"));
  Ref values = vector_of(X.get(), NPY_DOUBLE);
  if (PyArray_SIZE(pa(values)) != p.A.n) raise(PyExc_ValueError, "Solution values do not match the variables");
  const double *v = (const double *)PyArray_DATA(pa(values));
  Ref out = Ref::check(PyArray_ZEROS(1, &rows, NPY_DOUBLE, 0));
  double *y = (double *)PyArray_DATA(pa(out));
  for (npy_intp r = 0; r < rows; ++r)
    for (npy_intp k = p.A.indptr[r]; k < p.A.indptr[r + 1]; ++k) y[r] += p.A.data[k] * v[p.A.indices[k]];
  return out;
}

// --- builders -------------------------------------------------------------------------------

namespace {

// The part of a compact product: (matrix, one-dimensional MVar of the
// variable's handles in C order), the matrix spread to an n x n diagonal
// when the variable is a row (right product) or a column (left product).
Ref product_part(PyObject *A, PyObject *var, bool right) {
  Ref vshape = getattr(var, RZ_STR("shape"));
  if (!allows_compact(vshape.get()))
    raise_with_text(right ? "Right variable's shape " : "Left variable's shape ", vshape.get(),
                    " is not compact");
  Ref vararr = mvar_vararr(var);
  Ref x = mvar_vector_of(vararr.get());
  Ref M;
  if (right) {
    M = csr_float64(A, true);
  } else {
    Ref a = PyArray_Check(A) && PyArray_NDIM((PyArrayObject *)A) < 2 ? Ref::borrow(A) : getattr(A, RZ_STR("T"));
    M = csr_float64(a.get(), true);
    Ref r = call_method(M.get(), RZ_STR("sort_indices"));
  }
  std::vector<npy_intp> vdims = shape_dims(vshape.get());
  if (vdims.size() == 2 && vdims[right ? 1 : 0] > 1) {
    npy_intp m, n;
    matrix_shape(M.get(), &m, &n);
    Ref Mshape = getattr(M.get(), RZ_STR("shape"));
    if (m != 1 || n != 1)
      raise_with_text("Matrix of shape ", Mshape.get(), " cannot scale a row or column variable");
    Compressed c = read_compressed(M.get(), true);
    double coef = 0.0;
    for (npy_intp k = 0; k < c.indptr[1]; ++k) coef += c.data[k];
    M = diag_csr(vdims[right ? 1 : 0], coef);
  }
  return one_part_list(M.get(), x.get());
}

}  // namespace

Ref mle_from_compact_affine(PyObject *cls, PyObject *x_left, PyObject *A, PyObject *x_right,
                            PyObject *b) {
  ensure_numpy();
  Ref shape_ax;
  bool right = false;
  if (!x_left && x_right) {
    Ref as = getattr(A ? A : Py_None, RZ_STR("shape"));
    Ref xs = getattr(x_right, RZ_STR("shape"));
    shape_ax = matmul_shape(as.get(), xs.get(), true);
    right = true;
  } else if (x_left && !x_right) {
    Ref xs = getattr(x_left, RZ_STR("shape"));
    Ref as = getattr(A ? A : Py_None, RZ_STR("shape"));
    shape_ax = matmul_shape(xs.get(), as.get(), true);
  } else if (!x_left && !x_right) {
    if (A) raise(PyExc_ValueError, "Matmul expression has no variables");
  } else {
    raise(PyExc_ValueError, "Matmul expression has too many variables");
  }
  Ref consts;
  if (b) {
    consts = Ref::check(PyArray_FromAny(b, PyArray_DescrFromType(NPY_DOUBLE), 0, 0,
                                        NPY_ARRAY_ENSURECOPY | NPY_ARRAY_ENSUREARRAY | NPY_ARRAY_FORCECAST,
                                        nullptr));
  }
  if (!shape_ax) {
    if (!consts) consts = zeros_array({});
    return mle_new_compact(cls, new_list(), std::move(consts));
  }
  std::vector<npy_intp> prod_dims = shape_dims(shape_ax.get());
  if (consts) {
    Ref cshape = getattr(consts.get(), RZ_STR("shape"));
    PyObject *shapes[2] = {shape_ax.get(), cshape.get()};
    Ref total = broadcast_shapes(shapes, 2);
    if (!allows_compact(total.get())) raise_with_text("Compact state cannot have shape ", total.get());
    std::vector<npy_intp> tdims = shape_dims(total.get());
    // One constant per row of the product: a constant that would give the
    // expression more elements than the product has rows is refused.
    if (product(tdims) != product(prod_dims))
      raise_with_text("Compact state cannot hold a constant of shape ", cshape.get(),
                      " beside a product of its shape");
    Ref spread = zeros_array(tdims);
    check(PyArray_CopyInto(pa(spread), pa(consts)));
    consts = std::move(spread);
  } else {
    consts = zeros_array(prod_dims);
  }
  // A product without elements or with an empty inner dimension is all
  // zero: no part (the variable's shape still has to be compact).
  PyObject *var = right ? x_right : x_left;
  Ref ashape = getattr(A, RZ_STR("shape"));
  Ref vshape = getattr(var, RZ_STR("shape"));
  Py_ssize_t alen = PyObject_Length(ashape.get());
  if (alen < 0) throw_pyerr();
  Ref inner = Ref::check(PySequence_GetItem(ashape.get(), right ? alen - 1 : 0));
  if (product(prod_dims) == 0 || as_size(inner.get()) == 0) {
    if (!allows_compact(vshape.get()))
      raise_with_text(right ? "Right variable's shape " : "Left variable's shape ", vshape.get(),
                      " is not compact");
    return mle_new_compact(cls, new_list(), std::move(consts));
  }
  Ref parts = product_part(A, var, right);
  Ref first = Ref::check(PySequence_GetItem(parts.get(), 0));
  Ref M = Ref::check(PySequence_GetItem(first.get(), 0));
  npy_intp m, n;
  matrix_shape(M.get(), &m, &n);
  if (m != PyArray_SIZE(pa(consts))) {
    Ref Mshape = getattr(M.get(), RZ_STR("shape"));
    raise_with_text("Matrix of shape ", Mshape.get(), " does not fit the product's shape");
  }
  return mle_new_compact(cls, std::move(parts), std::move(consts));
}

void mle_add_matmul_part(PyObject *e, PyObject *A, PyObject *x) {
  ensure_numpy();
  Ref andim = getattr(A, RZ_STR("ndim"));
  Ref xndim = getattr(x, RZ_STR("ndim"));
  Ref two = integer(2), one = integer(1);
  host_assert(equals(andim.get(), two.get()));
  host_assert(equals(xndim.get(), one.get()));
  npy_intp rows = mle_leading_adim(e);
  npy_intp m, n;
  matrix_shape(A, &m, &n);
  Ref xs = getattr(x, RZ_STR("shape"));
  std::vector<npy_intp> xdims = shape_dims(xs.get());
  // The row and column counts guard the data of the form: checked always.
  Ref ashape = getattr(A, RZ_STR("shape"));
  if (m != rows)
    raise_with_text("Matrix of shape ", ashape.get(), " does not fit the expression's elements");
  if (xdims.size() != 1 || xdims[0] != n)
    raise_with_text("Matrix of shape ", ashape.get(), " does not fit the variables' shape");
  host_assert(n > 0);
  Ref M = csr_float64(A, false);
  Ref pair = Ref::check(PyTuple_Pack(2, M.get(), x));
  Ref parts = mle_parts(e);
  call_method(parts.get(), RZ_STR("append"), pair.get());
}

// --- products with a constant matrix ----------------------------------------------------

namespace {

// The coefficients of a dense matrix as C-ordered doubles, converted as the
// host's float converts each entry; NaN or infinite entries are refused.
// Anything but a NumPy array is refused (its fields are read as an array's).
Ref dense_coefficients(PyObject *A) {
  if (!PyArray_Check(A)) raise_with_text("Cannot construct MLinExpr from ", A);
  PyArrayObject *a = (PyArrayObject *)A;
  Ref out;
  if (PyArray_ISBOOL(a) || PyArray_ISINTEGER(a) || PyArray_ISFLOAT(a)) {
    out = Ref::check(PyArray_FromAny(A, PyArray_DescrFromType(NPY_DOUBLE), 0, 0,
                                     NPY_ARRAY_CARRAY_RO | NPY_ARRAY_FORCECAST, nullptr));
  } else {
    Ref objs = Ref::check(PyArray_FromAny(A, PyArray_DescrFromType(NPY_OBJECT), 0, 0,
                                          NPY_ARRAY_CARRAY_RO | NPY_ARRAY_FORCECAST, nullptr));
    npy_intp n = PyArray_SIZE(pa(objs));
    out = Ref::check(PyArray_SimpleNew(PyArray_NDIM(pa(objs)), PyArray_DIMS(pa(objs)), NPY_DOUBLE));
    PyObject **src = (PyObject **)PyArray_DATA(pa(objs));
    double *dst = (double *)PyArray_DATA(pa(out));
    for (npy_intp i = 0; i < n; ++i) dst[i] = host_float(src[i] ? src[i] : Py_None);
  }
  const double *v = (const double *)PyArray_DATA(pa(out));
  for (npy_intp i = 0, n = PyArray_SIZE(pa(out)); i < n; ++i)
    if (!std::isfinite(v[i])) raise_invalid_argument("Coefficient is Nan or Inf");
  return out;
}

// The handles of an MVar as a two-dimensional grid: a one-dimensional one
// as a row (`as_row`) or a column.
struct Grid {
  Ref arr;
  const char *base;
  npy_intp rows, cols, s0, s1;
  PyObject *at(npy_intp i, npy_intp j) const { return object_at(base + i * s0 + j * s1); }
};

Grid handle_grid(PyObject *x, bool as_row) {
  Ref field = mvar_vararr(x);
  Grid g;
  g.arr = Ref::check(PyArray_FromAny(field.get(), PyArray_DescrFromType(NPY_OBJECT), 1, 2, 0, nullptr));
  PyArrayObject *a = pa(g.arr);
  g.base = PyArray_BYTES(a);
  if (PyArray_NDIM(a) == 2) {
    g.rows = PyArray_DIM(a, 0);
    g.cols = PyArray_DIM(a, 1);
    g.s0 = PyArray_STRIDE(a, 0);
    g.s1 = PyArray_STRIDE(a, 1);
  } else if (as_row) {
    g.rows = 1;
    g.cols = PyArray_DIM(a, 0);
    g.s0 = 0;
    g.s1 = PyArray_STRIDE(a, 0);
  } else {
    g.rows = PyArray_DIM(a, 0);
    g.cols = 1;
    g.s0 = PyArray_STRIDE(a, 0);
    g.s1 = 0;
  }
  return g;
}

bool is_np_matrix(PyObject *A) {
  if (PyArray_CheckExact(A)) return false;
  Ref np = Ref::check(PyImport_ImportModule("numpy"));
  Ref matrix = getattr(np.get(), RZ_STR("matrix"));
  return check(PyObject_IsInstance(A, matrix.get())) != 0;
}

// The full form of a product: element (i, j) of the m x n result, laid out
// in C order over `shape`, made by `fill(le, i, j)`.
template <class Fill>
Ref full_product(PyObject *cls, PyObject *shape, npy_intp m, npy_intp n, Fill fill) {
  Ref out = new_object_array(shape_dims(shape));
  // The slots are written as an m x n grid: a shape of another size (a
  // matrix whose own shape disagrees with what it reads as) is refused.
  if (PyArray_SIZE(pa(out)) != m * n) raise(PyExc_ValueError, "Matrix does not fit the variables");
  PyObject **slots = (PyObject **)PyArray_DATA(pa(out));
  for (npy_intp i = 0; i < m; ++i)
    for (npy_intp j = 0; j < n; ++j) {
      Ref le = linexpr_new();
      fill(as_linexpr(le.get()), i, j);
      put_object(&slots[i * n + j], std::move(le));
    }
  return mle_new_full(cls, std::move(out));
}

// The stored entries of a compressed matrix, checked for NaN or infinity.
void check_finite(const Compressed &c) {
  for (npy_intp k = 0; k < c.indptr[c.major]; ++k)
    if (!std::isfinite(c.data[k])) raise_invalid_argument("Coefficient is Nan or Inf");
}

Ref full_right_dense(PyObject *cls, PyObject *A, PyObject *x, PyObject *shape) {
  Ref coef = dense_coefficients(A);
  PyArrayObject *a = pa(coef);
  npy_intp m = PyArray_NDIM(a) == 2 ? PyArray_DIM(a, 0) : 1;
  npy_intp k = PyArray_DIM(a, PyArray_NDIM(a) - 1);
  // Rows of a numpy.matrix keep two dimensions: the row slice has length 1.
  if (k != 1 && is_np_matrix(A)) raise_invalid_argument("Linear expression arguments of different length");
  Grid g = handle_grid(x, false);
  if (g.rows != k) raise(PyExc_ValueError, "Matrix does not fit the variables");
  const double *v = (const double *)PyArray_DATA(a);
  return full_product(cls, shape, m, g.cols, [&](LinExprObject *le, npy_intp i, npy_intp j) {
    le->coeffs.reserve((size_t)k);
    le->vars.reserve((size_t)k);
    for (npy_intp t = 0; t < k; ++t) linexpr_append(le, v[i * k + t], g.at(t, j));
  });
}

Ref full_left_dense(PyObject *cls, PyObject *x, PyObject *A, PyObject *shape) {
  Ref coef = dense_coefficients(A);
  PyArrayObject *a = pa(coef);
  npy_intp k = PyArray_DIM(a, 0);
  npy_intp n = PyArray_NDIM(a) == 2 ? PyArray_DIM(a, 1) : 1;
  Grid g = handle_grid(x, true);
  if (g.cols != k) raise(PyExc_ValueError, "Matrix does not fit the variables");
  const double *v = (const double *)PyArray_DATA(a);
  return full_product(cls, shape, g.rows, n, [&](LinExprObject *le, npy_intp i, npy_intp j) {
    le->coeffs.reserve((size_t)k);
    le->vars.reserve((size_t)k);
    for (npy_intp t = 0; t < k; ++t) linexpr_append(le, v[t * n + j], g.at(i, t));
  });
}

// The sparse builders: A @ x (`right`) reads A's CSR rows in stored order,
// x @ A its CSC columns by ascending row index (the caller's matrix keeps
// its own order); only stored entries become terms. Unlike the dense
// builders they make a plain MLinExpr whatever class they are called on.
Ref full_sparse(PyObject *A, PyObject *x, PyObject *shape, bool right) {
  require_valid_compressed(A);
  Ref M = sparse_convert(right ? "csr_matrix" : "csc_matrix", A, false);
  Compressed c = read_compressed(M.get(), right);
  check_finite(c);
  Grid g = handle_grid(x, !right);
  if ((right ? g.rows : g.cols) != c.minor) raise(PyExc_ValueError, "Matrix does not fit the variables");
  std::vector<npy_intp> order((size_t)c.indptr[c.major]);
  std::iota(order.begin(), order.end(), 0);
  if (!right)
    for (npy_intp j = 0; j < c.major; ++j)
      std::stable_sort(order.begin() + c.indptr[j], order.begin() + c.indptr[j + 1],
                       [&](npy_intp p, npy_intp q) { return c.indices[p] < c.indices[q]; });
  npy_intp m = right ? c.m : g.rows, n = right ? g.cols : c.n;
  return full_product(nullptr, shape, m, n, [&](LinExprObject *le, npy_intp i, npy_intp j) {
    npy_intp line = right ? i : j;
    for (npy_intp t = c.indptr[line]; t < c.indptr[line + 1]; ++t) {
      npy_intp s = order[(size_t)t];
      linexpr_append(le, c.data[s], right ? g.at(c.indices[s], j) : g.at(i, c.indices[s]));
    }
  });
}

bool is_sparse(PyObject *obj) {
  Ref sp = scipy_sparse();
  Ref r = call_attr(sp.get(), "issparse", {obj});
  return truthy(r.get());
}

// w @ x for a numeric vector w and a matrix variable x of the module's
// class with as many variables: the compact expression the general path
// below makes of it (one part, a 1 x n CSR row of w's nonzeros over x's
// handles, a zero-dimensional constant), made without its shape walks.
// Small models built in a loop make this product once per row; null for
// any other operands.
Ref vector_times_mvar(PyObject *cls, PyObject *w, PyObject *x) {
  if (!PyArray_CheckExact(w) || PyArray_NDIM((PyArrayObject *)w) != 1 || !is_module_mvar(x)) return Ref();
  Ref field = mvar_vararr(x);
  if (!PyArray_Check(field.get()) || PyArray_NDIM(pa(field)) != 1) return Ref();
  npy_intp n = PyArray_DIM(pa(field), 0);
  if (n == 0 || PyArray_DIM((PyArrayObject *)w, 0) != n || !keep_compact(cls)) return Ref();
  Ref M = dense_csr(w);
  if (!M) return Ref();
  Ref vec = mvar_vector_of(field.get());
  return mle_new_compact(cls, one_part_list(M.get(), vec.get()), zeros_array({}));
}

// The product A @ x (`right`) or x @ A.
Ref from_matmul(PyObject *cls, PyObject *A_in, PyObject *x, bool right) {
  ensure_numpy();
  if (right)
    if (Ref e = vector_times_mvar(cls, A_in, x)) return e;
  Ref A_held = sparse_vector_as_dense(A_in);
  PyObject *A = A_held.get();
  if (!is_instance_of(x, "MVar")) raise_with_text("Cannot construct MLinExpr from ", x);
  Ref xs = getattr(x, RZ_STR("shape"));
  Ref as(PyObject_GetAttr(A, RZ_STR("shape")));
  if (!as) {
    PyErr_Clear();
    raise_with_text("Cannot construct MLinExpr from ", A);
  }
  PyObject *left = right ? as.get() : xs.get();
  PyObject *rght = right ? xs.get() : as.get();
  Ref shape = matmul_shape(left, rght, true);
  Ref inner_left = Ref::check(PySequence_GetItem(left, PyObject_Length(left) - 1));
  Ref inner_right = Ref::check(PySequence_GetItem(rght, 0));
  Ref zero = integer(0);
  if (equals(inner_left.get(), zero.get()) || equals(inner_right.get(), zero.get()) ||
      check(PySequence_Contains(shape.get(), zero.get())))
    return mle_zeros(cls, shape_dims(shape.get()));
  if (keep_compact(cls) && allows_compact(shape.get()) && allows_compact(xs.get()))
    return right ? mle_from_compact_affine(cls, nullptr, A, x, nullptr)
                 : mle_from_compact_affine(cls, x, A, nullptr, nullptr);
  if (PyArray_Check(A))
    return right ? full_right_dense(cls, A, x, shape.get()) : full_left_dense(cls, x, A, shape.get());
  if (is_sparse(A))
    return full_sparse(A, x, shape.get(), right);
  raise_with_text("Cannot construct MLinExpr from ", A);
}

}  // namespace

Ref sparse_vector_as_dense(PyObject *obj) {
  if (PyArray_Check(obj) || PyFloat_Check(obj) || PyLong_Check(obj) || obj == Py_None || !is_sparse(obj))
    return Ref::borrow(obj);
  Ref ndim(PyObject_GetAttr(obj, RZ_STR("ndim")));
  if (!ndim) {
    PyErr_Clear();
    return Ref::borrow(obj);
  }
  Ref one = integer(1);
  if (!equals(ndim.get(), one.get())) return Ref::borrow(obj);
  require_valid_compressed(obj);
  return Ref::check(PyArray_FromAny(call_method(obj, RZ_STR("toarray")).get(), nullptr, 1, 1,
                                    NPY_ARRAY_ENSUREARRAY, nullptr));
}

Ref mle_from_matmul_right(PyObject *cls, PyObject *A, PyObject *x) { return from_matmul(cls, A, x, true); }
Ref mle_from_matmul_left(PyObject *cls, PyObject *x, PyObject *A) { return from_matmul(cls, A, x, false); }

Ref mle_full_product(PyObject *cls, PyObject *A, PyObject *x, bool right, bool sparse) {
  ensure_numpy();
  Ref xs = getattr(x, RZ_STR("shape"));
  Ref as = getattr(A, RZ_STR("shape"));
  Ref shape = right ? matmul_shape(as.get(), xs.get(), true) : matmul_shape(xs.get(), as.get(), true);
  if (sparse)
    return full_sparse(A, x, shape.get(), right);
  return right ? full_right_dense(cls, A, x, shape.get()) : full_left_dense(cls, x, A, shape.get());
}

// --- from variables and scalar expressions ------------------------------------------------

Ref mle_from_mvar(PyObject *cls, PyObject *mvar, bool force_full) {
  if (keep_compact(cls)) {
    Ref shape = mvar_shape_of(mvar);
    if (allows_compact(shape.get()) && !force_full) return mle_from_mvar_compact(cls, mvar);
  }
  return mle_from_mvar_full(cls, mvar);
}

Ref mle_from_mvar_compact(PyObject *cls, PyObject *x) {
  ensure_numpy();
  Ref shape = mvar_shape_of(x);
  std::vector<npy_intp> dims = shape_dims(shape.get());
  npy_intp size = product(dims);
  if (size == 0) return mle_zeros(nullptr, dims);
  if (!allows_compact(dims.data(), (int)dims.size())) {
    host_assert(false);
    raise_with_text("Compact state cannot have shape ", shape_tuple(dims).get());
  }
  // Every admitted shape is the unit matrix times the handles in C order.
  Ref vararr = mvar_vararr(x);
  Ref vec = mvar_vector_of(vararr.get());
  Ref A = diag_csr(size);
  return mle_new_compact(cls, one_part_list(A.get(), vec.get()), zeros_array(dims));
}

Ref mle_from_mvar_full(PyObject *cls, PyObject *mvar) {
  ensure_numpy();
  if (!cls || cls == g_class)
    if (Terms t = terms_of_mvar(mvar)) return mle_new_terms(std::move(t));
  Ref field = mvar_vararr(mvar);
  return mle_new_full(cls, map_objects(field.get(), [](PyObject *var) {
                        Ref le = linexpr_new();
                        linexpr_append(as_linexpr(le.get()), 1.0, var);
                        return le;
                      }));
}

namespace {
Ref scalar_array(Ref obj) {
  Ref arr = new_object_array({});
  put_object((PyObject **)PyArray_DATA(pa(arr)), std::move(obj));
  return arr;
}
[[noreturn]] void wrong_type() {
  PyErr_SetString(PyExc_Exception, "Wrong type");
  throw_pyerr();
}
}  // namespace

Ref mle_from_var(PyObject *cls, PyObject *var) {
  ensure_numpy();
  if (!is_var(var)) wrong_type();
  Ref le = linexpr_new();
  linexpr_append(as_linexpr(le.get()), 1.0, var);
  return mle_new_full(cls, scalar_array(std::move(le)));
}

Ref mle_from_linexpr(PyObject *cls, PyObject *le) {
  ensure_numpy();
  if (!is_linexpr(le)) wrong_type();
  return mle_new_full(cls, scalar_array(linexpr_from(le)));
}

}  // namespace rz
