// The arithmetic of MLinExpr: +, -, +=, -=, *, *=, /, /=, @ and their
// workers for each pair of forms and operand kinds.
//
// A compact expression is a list of parts (A, x), A a float64 CSR matrix
// with int32 index arrays and one row per element, x a 1-D MVar, plus a
// float64 constant array; a full one is an object array of LinExpr. The
// compact paths work on whole arrays: sums, row repetitions and row scalings
// of CSR matrices are done here on the matrices' own arrays, in C++, and a
// new CSR matrix is made from C arrays without SciPy's constructor. The full
// paths walk the object arrays with NumPy's iterator and change or make
// LinExpr objects through their C++ API.
//
// Every in-place operation checks its operands, shapes and factors before
// it changes the first element, so a refused operand leaves the expression
// as it was. Products that become quadratic hand over to MQuadExpr.
#include "matrix/mlinexpr_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "expr/linexpr.h"
#include "expr/quadexpr.h"
#include "matrix/arith.h"
#include "matrix/mlinexpr.h"
#include "matrix/mle_terms.h"
#include "matrix/mquadexpr.h"
#include "matrix/mvar.h"
#include "runtime/np.h"
#include "matrix/shape.h"
#include "matrix/walk.h"
#include "runtime/errors.h"
#include "runtime/capsules.h"
#include "runtime/module.h"
#include "runtime/pyutil.h"

namespace rz {
namespace {

PyArrayObject *pa(PyObject *o) { return (PyArrayObject *)o; }
PyArrayObject *pa(const Ref &r) { return (PyArrayObject *)r.get(); }



// The arrays of a CSR matrix, read as contiguous float64 data and int32
// indices (SciPy's own arrays when they have these types already).
struct Csr {
  Ref holder, data_arr, indices_arr, indptr_arr;
  const double *data = nullptr;
  const npy_int32 *indices = nullptr;
  const npy_int32 *indptr = nullptr;
  npy_intp rows = 0, cols = 0;

  explicit Csr(PyObject *A) : holder(Ref::borrow(A)) {
    Ref shape = csr_shape(A);
    rows = as_size(PyTuple_GetItem(shape.get(), 0));
    cols = as_size(PyTuple_GetItem(shape.get(), 1));
    data_arr = read(A, RZ_STR("data"), NPY_DOUBLE);
    indices_arr = read(A, RZ_STR("indices"), NPY_INT32);
    indptr_arr = read(A, RZ_STR("indptr"), NPY_INT32);
    data = (const double *)PyArray_DATA(pa(data_arr));
    indices = (const npy_int32 *)PyArray_DATA(pa(indices_arr));
    indptr = (const npy_int32 *)PyArray_DATA(pa(indptr_arr));
    // The walks below trust these arrays: a matrix whose arrays were
    // changed behind SciPy's back is refused, never read out of bounds.
    // (Branch-free loops, which the compiler vectorises.)
    bool ok = rows >= 0 && cols >= 0 && PyArray_SIZE(pa(indptr_arr)) == rows + 1 && indptr[0] == 0;
    if (ok) {
      bool falls = false;
      for (npy_intp r = 0; r < rows; ++r) falls |= indptr[r] > indptr[r + 1];
      ok = !falls;
    }
    ok = ok && indptr[rows] <= PyArray_SIZE(pa(data_arr)) && indptr[rows] <= PyArray_SIZE(pa(indices_arr));
    if (ok) {
      bool outside = false;
      for (npy_int32 k = 0; k < indptr[rows]; ++k) outside |= indices[k] < 0 || indices[k] >= cols;
      ok = !outside;
    }
    if (!ok) raise(PyExc_ValueError, "invalid CSR matrix in a part of an MLinExpr");
  }
  npy_int32 nnz_row0() const { return rows > 0 ? indptr[1] - indptr[0] : 0; }
  static Ref read(PyObject *A, PyObject *name, int type) {
    Ref v = getattr(A, name);
    // An array of the type and layout asked for is used as it is, without
    // NumPy's conversion machinery (the module's own matrices, as a rule).
    PyObject *o = v.get();
    if (PyArray_CheckExact(o) && PyArray_TYPE(pa(o)) == type && PyArray_NDIM(pa(o)) == 1 &&
        PyArray_ISCARRAY_RO(pa(o)) && PyArray_ISNOTSWAPPED(pa(o)))
      return v;
    return Ref::check(PyArray_FROMANY(o, type, 1, 1, NPY_ARRAY_CARRAY_RO));
  }
};

// Grows a CSR matrix row by row, then makes it.
struct CsrBuilder {
  std::vector<double> data;
  std::vector<std::int32_t> indices;
  std::vector<std::int32_t> indptr{0};

  void append_row(const Csr &m, npy_intp r, npy_int32 offset) {
    npy_int32 begin = m.indptr[r], end = m.indptr[r + 1];
    data.insert(data.end(), m.data + begin, m.data + end);
    if (offset == 0) {
      indices.insert(indices.end(), m.indices + begin, m.indices + end);
    } else {
      for (npy_int32 k = begin; k < end; ++k) indices.push_back(m.indices[k] + offset);
    }
  }
  void end_row() {
    if (data.size() > (size_t)NPY_MAX_INT32) raise(PyExc_ValueError, "sparse matrix too large");
    indptr.push_back((std::int32_t)data.size());
  }
  Ref make(npy_intp cols) {
    npy_intp rows = (npy_intp)indptr.size() - 1;
    return new_csr(std::move(data), std::move(indices), std::move(indptr), rows, cols);
  }
};

// NumPy's concatenate of the variable arrays of parts (one-dimensional
// object arrays as a rule, copied here; others as NumPy joins them).
Ref concat_handles(const std::vector<Ref> &arrays) {
  npy_intp total = 0;
  bool vectors = true;
  for (const Ref &a : arrays) {
    vectors = vectors && PyArray_Check(a.get()) && PyArray_NDIM(pa(a)) == 1 && PyArray_TYPE(pa(a)) == NPY_OBJECT;
    if (vectors) total += PyArray_DIM(pa(a), 0);
  }
  if (!vectors) {
    Ref seq = Ref::check(PyTuple_New((Py_ssize_t)arrays.size()));
    for (size_t i = 0; i < arrays.size(); ++i) PyTuple_SET_ITEM(seq.get(), (Py_ssize_t)i, arrays[i].newref());
    return Ref::check(PyArray_Concatenate(seq.get(), 0));
  }
  Ref out = Ref::check(PyArray_SimpleNew(1, &total, NPY_OBJECT));
  PyObject **slots = (PyObject **)PyArray_DATA(pa(out));
  for (const Ref &a : arrays) {
    npy_intp n = PyArray_DIM(pa(a), 0);
    copy_objects(slots, PyArray_BYTES(pa(a)), PyArray_STRIDE(pa(a), 0), n);
    slots += n;
  }
  return out;
}

// --- the forms --------------------------------------------------------------------------

// The compact path: compact, and the class keeps compact forms (read only
// when the first test holds).
bool compact_path(PyObject *self) { return mle_is_compact(self) && keep_compact(); }

bool quad_allows_compact(PyObject *shape) { return mqe_allows_compact(shape); }

// The single part (A, x) of a compact expression with parts, merged first.
std::pair<Ref, Ref> single_part(PyObject *e) {
  mle_concat_parts(e);
  Ref parts = mle_parts(e);
  Ref part = Ref::check(PySequence_GetItem(parts.get(), 0));
  Ref pair = Ref::check(PySequence_Tuple(part.get()));
  if (PyTuple_GET_SIZE(pair.get()) != 2) raise(PyExc_ValueError, "a part is a pair (A, x)");
  return {Ref::borrow(PyTuple_GET_ITEM(pair.get(), 0)), Ref::borrow(PyTuple_GET_ITEM(pair.get(), 1))};
}
Py_ssize_t part_count(PyObject *e) {
  Py_ssize_t n = PyObject_Length(mle_parts(e).get());
  if (n < 0) throw_pyerr();
  return n;
}

Ref zeros_like_shape(PyObject *shape) { return mle_zeros(nullptr, shape_dims(shape)); }
Ref quad_zeros(PyObject *shape) { return mqe_zeros(nullptr, shape_dims(shape)); }

// A compact expression without parts whose constant is a float64 copy of
// `arr` (_from_compact_affine_expr(b=arr)).
Ref constant_expr(PyObject *arr) { return mle_from_compact_affine(nullptr, nullptr, nullptr, nullptr, arr); }

// Appends the part (A, x) to a compact expression's list of parts, A a CSR
// matrix this unit made to the expression's rows.
void append_part(PyObject *e, Ref A, Ref x) {
  Ref parts = mle_parts(e);
  // A part list replaced by another kind of object is refused as the host
  // refuses a wrong type (appending to it would be a bad internal call).
  if (!PyList_Check(parts.get())) expected_type("list", parts.get());
  Ref pair = Ref::check(PyTuple_Pack(2, A.get(), x.get()));
  check(PyList_Append(parts.get(), pair.get()));
}

// The handles of a part's MVar as a new 1-D MVar (sharing its array).
Ref mvar_copy_of(PyObject *x) { return mvar_vector_of(mvar_vararr(x).get()); }


// The form a worker called by name needs of an expression: the host's
// assertion, and TypeError where the host skips assertions.
void require_form(PyObject *e, bool compact) {
  if (mle_is_compact(e) == compact) return;
  host_assert(false);
  raise(PyExc_TypeError, compact ? "MLinExpr is not in the compact form" : "MLinExpr is not in the full form");
}

[[noreturn]] void not_linexpr(PyObject *o) { expected_type("LinExpr", o); }
LinExprObject *need_linexpr(PyObject *o) {
  if (!is_linexpr(o)) not_linexpr(o);
  LinExprObject *e = as_linexpr(o);
  linexpr_require(e);
  return e;
}

// --- the full form: element walks -----------------------------------------------------


void require_all_linexpr(const std::vector<PyObject *> &v) {
  for (PyObject *o : v) need_linexpr(o);
}

// A NaN or infinite factor: the full form scales its LinExpr elements and
// refuses with their text; the compact form checks the whole factor array
// first and has its own text.
[[noreturn]] void refuse_multiplier_full() { raise_invalid_argument("Multiplier is Nan or Inf"); }
[[noreturn]] void refuse_multiplier_compact() { raise_invalid_argument("Multiplier is infinite or NaN"); }

// The full worker of the chunked element loop: adds R to L in place (R
// unchanged; L's own link untouched).
void add_into(LinExprObject *L, LinExprObject *R) {
  if (!R->cont) {
    L->constant += R->constant;
    size_t n = R->vars.size();  // R may be L: its size fixed first
    L->coeffs.reserve(L->coeffs.size() + n);
    L->vars.reserve(L->vars.size() + n);
    for (size_t i = 0; i < n; ++i) linexpr_append(L, R->coeffs[i], R->vars[i]);
  } else {
    linexpr_add_expr(L, R, 1.0);
  }
}

// Each element of the expression's object array normalised in place.
void normalize_elements(PyObject *learr) {
  std::vector<PyObject *> els = elements_of(learr);
  require_all_linexpr(els);
  for (PyObject *o : els) linexpr_normalize(as_linexpr(o));
}

// The size warning of the full matrix products.
void warn_if_large(PyObject *s1, PyObject *s2) {
  npy_intp most = 0;
  for (PyObject *s : {s1, s2})
    for (npy_intp d : shape_dims(s)) most = std::max(most, d);
  if (most > 25)
    check(PyErr_WarnEx(PyExc_RuntimeWarning,
                       "Chained matrix multiplications of MVars is inefficient, collect numeric "
                       "terms first when building expressions",
                       1));
}


// ============================================================================================
// Addition and subtraction
// ============================================================================================

Ref add_compact_mlinexpr(PyObject *self, PyObject *other);
Ref add_compact_compact(PyObject *self, PyObject *other);
Ref add_full_array(PyObject *self, PyObject *summand);
Ref iadd_full_mlinexpr(PyObject *self, PyObject *other);
PyObject *iadd(PyObject *self, PyObject *other);

// The copy that a compact sum with a scalar expression is made in: self's
// parts merged, a new list holding that part itself (part matrices and
// variable vectors are never changed in place, so the copy may share them)
// and a copy of the constants.
Ref compact_copy(PyObject *self) {
  mle_concat_parts(self);
  Ref parts = Ref::check(PySequence_List(mle_parts(self).get()));
  Ref cst = mle_const(self);
  Ref b = Ref::check(PyArray_NewCopy(need_array(cst, "_const"), NPY_CORDER));
  return mle_new_compact(nullptr, std::move(parts), std::move(b));
}

// A copy of self with `other` added in place (+= of the copy).
Ref copy_plus(PyObject *self, PyObject *other) {
  Ref c = mle_is_compact(self) ? compact_copy(self) : mle_copy(self);
  return Ref(check(iadd(c.get(), other)));
}

// self plus a QuadExpr: MQuadExpr._from_mlinexpr(self) += other.
Ref plus_quadexpr(PyObject *self, PyObject *other) {
  Ref q = mqe_from_mlinexpr(nullptr, self);
  return Ref::check(PyNumber_InPlaceAdd(q.get(), other));
}

PyObject *add(PyObject *self, PyObject *other) {
  ensure_numpy();
  if (compact_path(self)) {
    if (is_mlinexpr(other)) return add_compact_mlinexpr(self, other).release();
    if (is_instance_of(other, "MVar")) {
      Ref o = mle_from_mvar(nullptr, other, false);
      return add_compact_mlinexpr(self, o.get()).release();
    }
    if (PyArray_Check(other)) {
      refuse_nan_constant(other);
      Ref o = constant_expr(other);
      return add_compact_mlinexpr(self, o.get()).release();
    }
    if (is_sparse(other)) {
      Ref dense = toarray(other);
      refuse_nan_constant(dense.get());
      Ref o = constant_expr(dense.get());
      return add_compact_mlinexpr(self, o.get()).release();
    }
    if (is_var(other) || is_linexpr(other)) return copy_plus(self, other).release();
    if (is_quadexpr(other)) return plus_quadexpr(self, other).release();
    double v;
    if (to_scalar(other, &v)) {
      Ref f = Ref::check(PyFloat_FromDouble(host_float(other)));
      return copy_plus(self, f.get()).release();
    }
    return not_implemented();
  }
  mle_convert_to_full(self);
  if (mle_terms(self))
    if (Ref r = terms_add(self, other)) return r.release();
  if (is_mlinexpr(other)) {
    Ref o = mle_is_compact(other) ? mle_to_full(other) : Ref::borrow(other);
    return add_full_array(self, mle_learr(o.get()).get()).release();
  }
  if (is_instance_of(other, "MVar")) {
    Ref o = mle_from_mvar(nullptr, other, true);
    return add_full_array(self, mle_learr(o.get()).get()).release();
  }
  if (PyArray_Check(other) || is_sparse(other)) {
    Ref arr = PyArray_Check(other) ? Ref::borrow(other) : toarray(other);
    refuse_nan_constant(arr.get());
    return add_full_array(self, arr.get()).release();
  }
  if (is_quadexpr(other)) return plus_quadexpr(self, other).release();
  double v;
  if (to_scalar(other, &v) || is_var(other) || is_linexpr(other)) return copy_plus(self, other).release();
  return not_implemented();
}

Ref add_compact_mlinexpr(PyObject *self, PyObject *other) {
  Ref own = mle_shape(self), theirs = mle_shape(other);
  Ref shape = broadcast2(own.get(), theirs.get());
  if (!mle_is_compact(other)) {
    Ref t = mle_to_full(self);
    Ref tshape = mle_shape(t.get());
    if (equals(tshape.get(), shape.get())) return iadd_full_mlinexpr(t.get(), other);
    return add_full_array(t.get(), mle_learr(other).get());
  }
  if (!allows_compact(shape.get())) {
    Ref l = mle_to_full(self), r = mle_to_full(other);
    return add_full_array(l.get(), mle_learr(r.get()).get());
  }
  return add_compact_compact(self, other);
}

// The compact sum: constants added with broadcasting, the operands' merged
// matrices side by side (a one-row matrix repeated on every row), their
// variable vectors one after the other.
// Arrays up to this size are computed here rather than by a NumPy ufunc,
// whose call costs more than the arithmetic on a few numbers (and whose
// vector loops win on large arrays).
constexpr npy_intp kSmallArray = 256;

// The sum of two constant arrays as NumPy adds them: computed here for
// small float64 arrays of one shape in C order (one element each, as a
// rule), by NumPy otherwise.
Ref add_constants(PyObject *l, PyObject *r) {
  auto plain = [](PyObject *o) {
    return PyArray_CheckExact(o) && PyArray_TYPE(pa(o)) == NPY_DOUBLE && PyArray_IS_C_CONTIGUOUS(pa(o)) &&
           PyArray_ISNOTSWAPPED(pa(o)) && PyArray_ISALIGNED(pa(o)) && PyArray_SIZE(pa(o)) <= kSmallArray;
  };
  if (plain(l) && plain(r) && PyArray_NDIM(pa(l)) == PyArray_NDIM(pa(r)) &&
      PyArray_CompareLists(PyArray_DIMS(pa(l)), PyArray_DIMS(pa(r)), PyArray_NDIM(pa(l)))) {
    Ref out = Ref::check(PyArray_SimpleNew(PyArray_NDIM(pa(l)), PyArray_DIMS(pa(l)), NPY_DOUBLE));
    const double *a = (const double *)PyArray_DATA(pa(l)), *b = (const double *)PyArray_DATA(pa(r));
    double *c = (double *)PyArray_DATA(pa(out));
    for (npy_intp i = 0, n = PyArray_SIZE(pa(out)); i < n; ++i) c[i] = a[i] + b[i];
    return out;
  }
  Ref sum = Ref::check(PyNumber_Add(l, r));
  return as_array(sum.get());
}

Ref add_compact_compact(PyObject *self, PyObject *other) {
  Ref b = add_constants(mle_const(self).get(), mle_const(other).get());
  npy_intp m = PyArray_SIZE(pa(b));
  Ref bshape = shape_of(b.get());
  npy_intp ls = mle_leading_adim(self), lo = mle_leading_adim(other);
  // Each operand has one row or one per element of the sum; without that
  // (a worker called with shapes of its own) the rows cannot line up.
  // An empty sum has no rows to line up.
  bool fits = allows_compact(bshape.get()) && (m == 0 || ((ls == 1 || ls == m) && (lo == 1 || lo == m)));
  if (!fits) {
    host_assert(false);
    raise(PyExc_ValueError, "the operands' shapes do not give a compact sum");
  }
  // An empty sum keeps no parts (an expression without elements has none).
  std::vector<std::pair<Ref, Ref>> operand_parts;
  if (m > 0) {
    for (PyObject *op : {self, other})
      if (part_count(op) > 0) operand_parts.push_back(single_part(op));
  }
  Ref parts = Ref::check(PyList_New(0));
  // One operand with parts, one row per element: the sum's part is that
  // operand's part itself (part matrices and variable vectors are never
  // changed in place, so they may be shared), e.g. A @ x + b.
  if (operand_parts.size() == 1) {
    auto &[A, x] = operand_parts.front();
    Ref shape = getattr(A.get(), RZ_STR("shape"));
    if (PyTuple_Check(shape.get()) && PyTuple_GET_SIZE(shape.get()) == 2 &&
        as_size(PyTuple_GET_ITEM(shape.get(), 0)) == m) {
      Ref pair = Ref::check(PyTuple_Pack(2, A.get(), x.get()));
      check(PyList_Append(parts.get(), pair.get()));
      return mle_new_compact(nullptr, parts, b);
    }
  }
  std::vector<Csr> mats;
  std::vector<Ref> vararrs;
  for (auto &[A, x] : operand_parts) {
    mats.emplace_back(A.get());
    vararrs.push_back(mvar_vararr(x.get()));
  }
  if (!mats.empty()) {
    npy_intp nnz = 0, cols = 0;
    for (const Csr &c : mats) {
      nnz += c.rows == m ? c.indptr[c.rows] : (npy_intp)c.indptr[1] * m;
      cols += c.cols;
    }
    if (cols > NPY_MAX_INT32) raise(PyExc_ValueError, "sparse matrix too large");
    // Written straight into the new matrix's arrays (the sizes are known).
    CsrArrays out(m, nnz);
    npy_intp at = 0;
    for (npy_intp r = 0; r < m; ++r) {
      npy_int32 offset = 0;
      for (const Csr &c : mats) {
        npy_intp row = c.rows == m ? r : 0;
        npy_int32 begin = c.indptr[row], end = c.indptr[row + 1];
        std::memcpy(out.data + at, c.data + begin, (size_t)(end - begin) * sizeof(double));
        for (npy_int32 k = begin; k < end; ++k) out.indices[at++] = c.indices[k] + offset;
        offset += (npy_int32)c.cols;
      }
      out.indptr[r + 1] = (std::int32_t)at;
    }
    Ref A = new_csr(std::move(out), m, cols);
    Ref joined = concat_handles(vararrs);
    Ref x = new_mvar(std::move(joined));
    Ref pair = Ref::check(PyTuple_Pack(2, A.get(), x.get()));
    check(PyList_Append(parts.get(), pair.get()));
  }
  return mle_new_compact(nullptr, parts, b);
}

// A new full expression: self's elements plus `summand` (an object or a
// numeric array) by NumPy's addition of object arrays, each element a new
// LinExpr.
Ref add_full_array(PyObject *self, PyObject *summand) {
  Ref learr = mle_learr(self);
  Ref r = Ref::check(PyNumber_Add(learr.get(), summand));
  return mle_new_full(nullptr, object_result(std::move(r)));
}

// --- in-place addition -----------------------------------------------------------------

Ref iadd_compact_var(PyObject *self, PyObject *var) {
  npy_intp m = mle_leading_adim(self);
  if (m == 0) return Ref::borrow(self);
  CsrBuilder b;
  b.data.assign((size_t)m, 1.0);
  b.indices.assign((size_t)m, 0);
  for (npy_intp r = 1; r <= m; ++r) b.indptr.push_back((npy_int32)r);
  Ref A = b.make(1);
  npy_intp one = 1;
  Ref arr = Ref::check(PyArray_SimpleNew(1, &one, NPY_OBJECT));
  put_object((PyObject **)PyArray_DATA(pa(arr)), Ref::borrow(var));
  append_part(self, std::move(A), new_mvar(std::move(arr)));
  return Ref::borrow(self);
}

Ref iadd_compact_linexpr(PyObject *self, PyObject *le) {
  LinExprObject *e = need_linexpr(le);
  linexpr_flatten(e);
  TermsCopy terms(e->coeffs, e->vars);
  double constant = e->constant;
  npy_intp m = mle_leading_adim(self);
  npy_intp n = (npy_intp)terms.size();
  Ref c = Ref::check(PyFloat_FromDouble(constant));
  Ref cst = mle_const(self);
  Ref r = Ref::check(PyNumber_InPlaceAdd(cst.get(), c.get()));
  if (m * n == 0) return Ref::borrow(self);
  // Every row is the coefficient list; a zero coefficient is not stored.
  CsrBuilder b;
  for (npy_intp r0 = 0; r0 < m; ++r0) {
    for (npy_intp j = 0; j < n; ++j) {
      if (terms.coeffs[(size_t)j] == 0.0) continue;
      b.data.push_back(terms.coeffs[(size_t)j]);
      b.indices.push_back((npy_int32)j);
    }
    b.end_row();
  }
  Ref A = b.make(n);
  Ref arr = Ref::check(PyArray_SimpleNew(1, &n, NPY_OBJECT));
  PyObject **slots = (PyObject **)PyArray_DATA(pa(arr));
  for (npy_intp j = 0; j < n; ++j) put_object(&slots[j], Ref::borrow(terms.vars.v[(size_t)j]));
  append_part(self, std::move(A), new_mvar(std::move(arr)));
  return Ref::borrow(self);
}

// The rows of a part matrix.
npy_intp rows_of(PyObject *A) {
  Ref shape = getattr(A, RZ_STR("shape"));
  Ref first = Ref::check(PySequence_GetItem(shape.get(), 0));
  return as_size(first.get());
}

// Each entry d of a constant array replaced by fn(d), in place, for a small
// writeable float64 array in C order whose entries and results are all
// finite: what NumPy's in-place arithmetic with a number does to it, without
// a ufunc call. False, nothing changed, otherwise (other arrays, and
// overflows and NaNs, about which NumPy warns): NumPy then does it.
template <class Fn>
bool for_each_constant(PyObject *c, Fn fn) {
  if (!PyArray_CheckExact(c) || PyArray_TYPE(pa(c)) != NPY_DOUBLE || !PyArray_ISCARRAY(pa(c)) ||
      !PyArray_ISNOTSWAPPED(pa(c)) || PyArray_SIZE(pa(c)) > kSmallArray)
    return false;
  double *d = (double *)PyArray_DATA(pa(c));
  npy_intp n = PyArray_SIZE(pa(c));
  bool finite = true;
  for (npy_intp i = 0; i < n; ++i) finite &= std::isfinite(d[i]) && std::isfinite(fn(d[i]));
  if (!finite) return false;
  for (npy_intp i = 0; i < n; ++i) d[i] = fn(d[i]);
  return true;
}

// A new CSR matrix with A's entries.
Ref copy_csr(PyObject *A) {
  Csr c(A);
  std::int32_t nnz = c.indptr[c.rows];
  CsrArrays out(c.rows, nnz);
  std::memcpy(out.data, c.data, (size_t)nnz * sizeof(double));
  std::memcpy(out.indices, c.indices, (size_t)nnz * sizeof(std::int32_t));
  std::memcpy(out.indptr, c.indptr, (size_t)(c.rows + 1) * sizeof(std::int32_t));
  return new_csr(std::move(out), c.rows, c.cols);
}

// The single row of A repeated on m rows: the Kronecker product of an m x 1
// column of ones with A.
Ref repeat_row(PyObject *A, npy_intp m) {
  Csr c(A);
  CsrBuilder b;
  b.data.reserve((size_t)c.nnz_row0() * (size_t)m);
  b.indices.reserve((size_t)c.nnz_row0() * (size_t)m);
  for (npy_intp r = 0; r < m; ++r) {
    b.append_row(c, 0, 0);
    b.end_row();
  }
  return b.make(c.cols);
}

// Adds a compact expression of a shape that broadcasts to self's: the
// constants, and other's merged part (shared when it has self's rows, its
// row repeated on every row when it has one).
Ref iadd_compact_compact(PyObject *self, PyObject *other) {
  host_assert(mle_is_compact(self));
  host_assert(mle_is_compact(other));
  Ref s1 = mle_shape(self), s2 = mle_shape(other);
  Ref shape = broadcast2(s1.get(), s2.get());
  Ref cst = mle_const(self);
  // A sum that would grow self: NumPy's in-place addition refuses it, with
  // its own words, before anything changes.
  if (!equals(shape.get(), s1.get())) Ref::check(PyNumber_InPlaceAdd(cst.get(), mle_const(other).get()));
  npy_intp m = mle_leading_adim(self);
  // An expression without elements keeps no parts.
  bool with_part = m > 0 && part_count(other) > 0;
  Ref A, x;
  npy_intp rows = 0;
  if (with_part) {
    std::tie(A, x) = single_part(other);
    rows = rows_of(A.get());
    if (rows != m && rows != 1) {
      host_assert(false);
      raise(PyExc_ValueError, "the operand's rows do not line up with the expression's");
    }
  }
  Ref r = Ref::check(PyNumber_InPlaceAdd(cst.get(), mle_const(other).get()));
  if (!with_part) return Ref::borrow(self);
  // The new part is self's own: a copy of other's matrix and vector.
  append_part(self, rows == m ? copy_csr(A.get()) : repeat_row(A.get(), m), mvar_copy_of(x.get()));
  return Ref::borrow(self);
}

Ref iadd_compact_mlinexpr(PyObject *self, PyObject *other) {
  if (mle_is_compact(other)) return iadd_compact_compact(self, other);
  Ref t = mle_to_full(self);
  iadd_full_mlinexpr(t.get(), other);
  Ref learr = mle_learr(t.get());
  set_field(self, RZ_STR("_learr"), learr.get());
  set_field(self, RZ_STR("_matmulparts"), Py_None);
  set_field(self, RZ_STR("_const"), Py_None);
  return Ref::borrow(self);
}

Ref iadd_full_scalar(PyObject *self, PyObject *other) {
  double v = as_double(other);
  if (std::isnan(v)) raise_invalid_argument("Constant is Nan");
  Ref zero = Ref::check(PyFloat_FromDouble(0.0));
  if (equals(other, zero.get())) return Ref::borrow(self);
  std::vector<PyObject *> els = elements_of(mle_learr(self).get());
  require_all_linexpr(els);
  for (PyObject *o : els) as_linexpr(o)->constant += v;
  return Ref::borrow(self);
}

Ref iadd_full_ndarray(PyObject *self, PyObject *other) {
  Paired<double> p = pair_with<double>(mle_learr(self).get(), other);
  require_all_linexpr(p.left);
  for (double d : p.right)
    if (std::isnan(d)) raise_invalid_argument("Constant is Nan");
  for (size_t i = 0; i < p.left.size(); ++i) as_linexpr(p.left[i])->constant += p.right[i];
  return Ref::borrow(self);
}

// Adds other's elements (broadcast) into self's. A right element that is
// also one of self's elements (an operand sharing objects with self, e += e
// included) is read from a copy made before the first change, so every
// position gets the value the right side had before the addition.
Ref iadd_full_mlinexpr(PyObject *self, PyObject *other) {
  Ref other_learr = mle_learr(other);
  Paired<PyObject *> p = pair_with<PyObject *>(mle_learr(self).get(), other_learr.get());
  require_all_linexpr(p.left);
  require_all_linexpr(p.right);
  std::unordered_set<PyObject *> lefts(p.left.begin(), p.left.end());
  std::unordered_map<PyObject *, Ref> snapshots;
  for (PyObject *r : p.right) {
    if (lefts.count(r) && !snapshots.count(r)) {
      Ref c = linexpr_copy(as_linexpr(r));
      linexpr_flatten(as_linexpr(c.get()));
      snapshots.emplace(r, std::move(c));
    }
  }
  for (size_t i = 0; i < p.left.size(); ++i) {
    PyObject *r = p.right[i];
    auto it = snapshots.find(r);
    if (it != snapshots.end()) r = it->second.get();
    add_into(as_linexpr(p.left[i]), as_linexpr(r));
  }
  return Ref::borrow(self);
}

PyObject *iadd(PyObject *self, PyObject *other) {
  ensure_numpy();
  if (compact_path(self)) {
    if (is_var(other)) return iadd_compact_var(self, other).release();
    if (is_linexpr(other)) return iadd_compact_linexpr(self, other).release();
    if (is_instance_of(other, "MVar")) {
      Ref o = mle_from_mvar(nullptr, other, false);
      return iadd_compact_mlinexpr(self, o.get()).release();
    }
    if (is_mlinexpr(other)) return iadd_compact_mlinexpr(self, other).release();
    Ref addend;
    double v;
    if (PyArray_Check(other)) addend = Ref::borrow(other);
    else if (is_sparse(other)) addend = toarray(other);
    else if (to_scalar(other, &v)) {
      // Text that spells a number passes the scalar test, but NumPy would
      // read it as characters (a bytearray as its byte values): it is
      // refused by the numeric conversion, as on the full form.
      if (PyUnicode_Check(other) || PyBytes_Check(other) || PyByteArray_Check(other)) as_double(other);
      addend = Ref::borrow(other);
    } else {
      return not_implemented();
    }
    refuse_nan_constant(addend.get());
    Ref cst = mle_const(self);
    if (PyFloat_CheckExact(addend.get()) &&
        for_each_constant(cst.get(), [v = PyFloat_AS_DOUBLE(addend.get())](double d) { return d + v; }))
      return Py_NewRef(self);
    Ref r = Ref::check(PyNumber_InPlaceAdd(cst.get(), addend.get()));
    return Py_NewRef(self);
  }
  mle_convert_to_full(self);
  if (terms_iadd(self, other)) return Py_NewRef(self);
  if (is_mlinexpr(other)) {
    Ref o = mle_is_compact(other) ? mle_to_full(other) : Ref::borrow(other);
    return iadd_full_mlinexpr(self, o.get()).release();
  }
  if (is_instance_of(other, "MVar")) {
    Ref o = mle_from_mvar(nullptr, other, true);
    return iadd_full_mlinexpr(self, o.get()).release();
  }
  if (is_linexpr(other) || is_var(other)) {
    Ref o = is_linexpr(other) ? mle_from_linexpr(nullptr, other) : mle_from_var(nullptr, other);
    if (mle_is_compact(o.get())) o = mle_to_full(o.get());
    return iadd_full_mlinexpr(self, o.get()).release();
  }
  if (PyArray_Check(other)) return iadd_full_ndarray(self, other).release();
  if (is_sparse(other)) return iadd_full_ndarray(self, toarray(other).get()).release();
  double v;
  if (to_scalar(other, &v)) return iadd_full_scalar(self, other).release();
  return not_implemented();
}


// ============================================================================================
// Scaling and division
// ============================================================================================

Ref imul_compact_ndarray(PyObject *self, PyObject *arr);
Ref imul_full_ndarray(PyObject *self, PyObject *other);

// Replaces the single part (A, x) of a compact expression with parts by
// (A', x), A' holding A's stored entries of row r times factor(r) (zeros
// stay stored). Part matrices may be shared with copies of the expression,
// so they are never changed in place.
template <class Factor>
void scale_part_rows(PyObject *self, Factor factor) {
  mle_concat_parts(self);
  {
    // A matrix that nobody else can see (a new expression's, as a rule) is
    // scaled in place, its structure read and checked as below.
    Ref parts = mle_parts(self);
    if (PyList_CheckExact(parts.get()) && PyList_GET_SIZE(parts.get()) == 1) {
      PyObject *part = PyList_GET_ITEM(parts.get(), 0);
      if (double *data = private_csr_data(part)) {
        Csr c(PyTuple_GET_ITEM(part, 0));
        for (npy_intp r = 0; r < c.rows; ++r) {
          double f = factor(r);
          for (std::int32_t k = c.indptr[r]; k < c.indptr[r + 1]; ++k) data[k] = c.data[k] * f;
        }
        return;
      }
    }
  }
  auto [A, x] = single_part(self);
  Csr c(A.get());
  std::int32_t nnz = c.indptr[c.rows];
  CsrArrays out(c.rows, nnz);
  std::memcpy(out.indices, c.indices, (size_t)nnz * sizeof(std::int32_t));
  std::memcpy(out.indptr, c.indptr, (size_t)(c.rows + 1) * sizeof(std::int32_t));
  for (npy_intp r = 0; r < c.rows; ++r) {
    double f = factor(r);
    for (std::int32_t k = c.indptr[r]; k < c.indptr[r + 1]; ++k) out.data[k] = c.data[k] * f;
  }
  Ref scaled = new_csr(std::move(out), c.rows, c.cols);
  Ref pair = Ref::check(PyTuple_Pack(2, scaled.get(), x.get()));
  Ref parts = mle_parts(self);
  check(PySequence_SetItem(parts.get(), 0, pair.get()));
}

Ref imul_compact_scalar(PyObject *self, PyObject *value) {
  double v = as_double(value);
  if (v == 1.0) return Ref::borrow(self);
  if (!std::isfinite(v)) refuse_multiplier_full();
  Ref cst = mle_const(self);
  if (!for_each_constant(cst.get(), [v](double d) { return d * v; })) {
    Ref f = Ref::check(PyFloat_FromDouble(v));
    Ref r = Ref::check(PyNumber_InPlaceMultiply(cst.get(), f.get()));
  }
  if (part_count(self) > 0) scale_part_rows(self, [v](npy_intp) { return v; });
  return Ref::borrow(self);
}

// Whether every entry of `arr` is finite (np.isfinite(arr).all()).
bool all_finite(PyObject *arr) {
  Ref np = Ref::check(PyImport_ImportModule("numpy"));
  Ref fin = call_attr(np.get(), "isfinite", {arr});
  Ref all = call_method(fin.get(), RZ_STR("all"));
  return truthy(all.get());
}

Ref imul_compact_ndarray(PyObject *self, PyObject *arr) {
  if (!all_finite(arr)) refuse_multiplier_compact();
  npy_intp m = mle_leading_adim(self);
  npy_intp size = PyArray_SIZE(pa(arr));
  // No rows to scale: an expression without elements (whatever the
  // array's size) or without parts. Otherwise one factor for every row, or
  // one for all, checked before anything changes.
  bool rows = m > 0 && part_count(self) > 0;
  if (rows && size != 1 && size != m) {
    // The in-place product of the constants refuses such an array too: a
    // copy of them is tried, so that the error is NumPy's own, as for an
    // expression without parts.
    Ref cst = mle_const(self);
    Ref probe = Ref::check(PyArray_NewCopy(need_array(cst, "_const"), NPY_KEEPORDER));
    Ref::check(PyNumber_InPlaceMultiply(probe.get(), arr));
    raisef(PyExc_ValueError, "operands could not be broadcast together with shapes %R %R",
           mle_shape(self).get(), shape_of(arr).get());
  }
  Ref cst = mle_const(self);
  Ref r = Ref::check(PyNumber_InPlaceMultiply(cst.get(), arr));
  if (!rows) return Ref::borrow(self);
  if (size == 1) {
    Ref item = call_method(arr, RZ_STR("item"));
    double v = as_double(item.get());
    scale_part_rows(self, [v](npy_intp) { return v; });
  } else if (size == m) {
    // Entry r of the array in C order is the factor of row r.
    Ref factors = Ref::check(PyArray_FROMANY(arr, NPY_DOUBLE, 0, 0, NPY_ARRAY_CARRAY_RO));
    const double *f = (const double *)PyArray_DATA(pa(factors));
    scale_part_rows(self, [f](npy_intp row) { return f[row]; });
  }
  return Ref::borrow(self);
}

Ref imul_full_scalar(PyObject *self, PyObject *other) {
  double v = as_double(other);
  if (v == 1.0) return Ref::borrow(self);
  std::vector<PyObject *> els = elements_of(mle_learr(self).get());
  require_all_linexpr(els);
  if (!els.empty() && !std::isfinite(v)) refuse_multiplier_full();
  for (PyObject *o : els) scale_linexpr(as_linexpr(o), v);
  return Ref::borrow(self);
}

Ref imul_full_ndarray(PyObject *self, PyObject *other) {
  Paired<double> p = pair_with<double>(mle_learr(self).get(), other);
  require_all_linexpr(p.left);
  for (double v : p.right)
    if (!std::isfinite(v)) refuse_multiplier_full();
  for (size_t i = 0; i < p.left.size(); ++i) scale_linexpr(as_linexpr(p.left[i]), p.right[i]);
  return Ref::borrow(self);
}

PyObject *imul(PyObject *self, PyObject *other) {
  ensure_numpy();
  double v;
  if (compact_path(self)) {
    if (PyArray_Check(other)) return imul_compact_ndarray(self, other).release();
    if (is_sparse(other)) return imul_compact_ndarray(self, toarray(other).get()).release();
    if (to_scalar(other, &v)) {
      // Text that spells a number passes the scalar test; the numeric
      // conversion refuses it here as on the full form (and as += does).
      if (PyUnicode_Check(other) || PyBytes_Check(other) || PyByteArray_Check(other)) as_double(other);
      Ref f = Ref::check(PyFloat_FromDouble(host_float(other)));
      return imul_compact_scalar(self, f.get()).release();
    }
    return not_implemented();
  }
  mle_convert_to_full(self);
  if (terms_imul(self, other)) return Py_NewRef(self);
  if (PyArray_Check(other)) return imul_full_ndarray(self, other).release();
  if (is_sparse(other)) return imul_full_ndarray(self, toarray(other).get()).release();
  if (to_scalar(other, &v)) return imul_full_scalar(self, other).release();
  return not_implemented();
}


// ============================================================================================
// Elementwise multiplication
// ============================================================================================

Ref mul_full_ndarray(PyObject *self, PyObject *other);
Ref mul_full_mlinexpr_mvar(PyObject *self, PyObject *other);

Ref mul_compact_ndarray(PyObject *self, PyObject *other) {
  Ref own = mle_shape(self), theirs = shape_of(other);
  Ref R = broadcast2(own.get(), theirs.get());
  if (!allows_compact(R.get())) {
    Ref t = mle_to_full(self);
    return Ref::check(PyNumber_Multiply(t.get(), other));
  }
  // b: self's constants broadcast to R, a float64 array of its own.
  std::vector<npy_intp> dims = shape_dims(R.get());
  Ref b = Ref::check(PyArray_ZEROS((int)dims.size(), dims.data(), NPY_DOUBLE, 0));
  Ref cst = mle_const(self);
  check(PyArray_CopyInto(pa(b), need_array(cst, "_const")));
  npy_intp m = PyArray_SIZE(pa(b));
  Ref parts = Ref::check(PyList_New(0));
  Ref retval = mle_new_compact(nullptr, parts, b);
  if (m > 0 && part_count(self) > 0) {
    // Self's part (shared: the scaling below replaces it) when it has a row
    // per element of the product, else its one row repeated.
    auto [A_self, x_self] = single_part(self);
    Ref A = rows_of(A_self.get()) == m ? A_self : repeat_row(A_self.get(), m);
    append_part(retval.get(), std::move(A), std::move(x_self));
  }
  return Ref::check(PyNumber_InPlaceMultiply(retval.get(), other));
}

// A new full expression of the broadcast shape: a scaled copy of self's
// element for every entry of `other` (read as float64).
Ref mul_full_ndarray(PyObject *self, PyObject *other) {
  Ref learr = mle_learr(self);
  Ref other_arr = as_array(other);
  Ref own = shape_of(learr.get()), theirs = shape_of(other_arr.get());
  Ref R = broadcast2(own.get(), theirs.get());
  std::vector<npy_intp> dims = shape_dims(R.get());
  Ref out = Ref::check(PyArray_SimpleNew((int)dims.size(), dims.data(), NPY_OBJECT));
  PyArrayObject *ops[3] = {need_objects(learr, "_learr"), pa(other_arr), pa(out)};
  npy_uint32 op_flags[3] = {NPY_ITER_READONLY, NPY_ITER_READONLY, NPY_ITER_READWRITE};
  PyArray_Descr *dtypes[3] = {PyArray_DescrFromType(NPY_OBJECT), PyArray_DescrFromType(NPY_DOUBLE),
                              PyArray_DescrFromType(NPY_OBJECT)};
  Ref d0((PyObject *)dtypes[0]), d1((PyObject *)dtypes[1]), d2((PyObject *)dtypes[2]);
  {
    IterRef it(NpyIter_MultiNew(3, ops,
                                NPY_ITER_REFS_OK | NPY_ITER_EXTERNAL_LOOP | NPY_ITER_BUFFERED |
                                    NPY_ITER_ZEROSIZE_OK | NPY_ITER_GROWINNER,
                                NPY_KEEPORDER, NPY_SAFE_CASTING, op_flags, dtypes));
    for_each_run(it.get(), [&](char **data, npy_intp *strides, npy_intp count) {
      for (npy_intp i = 0; i < count; ++i) {
        LinExprObject *le = need_linexpr(object_at(data[0] + i * strides[0]));
        double f = *(const double *)(data[1] + i * strides[1]);
        if (f != 1.0 && !std::isfinite(f)) refuse_multiplier_full();
        Ref t = linexpr_copy(le);
        scale_linexpr(as_linexpr(t.get()), f);
        put_object((PyObject **)(data[2] + i * strides[2]), std::move(t));
      }
      return true;
    });
  }
  return mle_new_full(nullptr, std::move(out));
}

// The quadratic products hand over to MQuadExpr: self's elements times the
// MVar's handles or the other expression's elements, split into linear and
// quadratic parts.
Ref split_lin_quad(PyObject *mixarr);
Ref quad_from_mix(Ref mix) {
  if (is_quadexpr(mix.get())) {
    return mqe_from_quad_expr(nullptr, mix.get());
  }
  Ref mixarr = object_result(std::move(mix));
  Ref learr = split_lin_quad(mixarr.get());
  Ref ndle = mle_new_full(nullptr, std::move(learr));
  return mqe_new_full(nullptr, std::move(mixarr), std::move(ndle));
}

Ref mul_full_mlinexpr_mvar(PyObject *self, PyObject *other) {
  Ref arr;
  if (is_mlinexpr(other)) {
    Ref o = mle_is_compact(other) ? mle_to_full(other) : Ref::borrow(other);
    arr = mle_learr(o.get());
  } else {
    arr = mvar_vararr(other);
  }
  Ref learr = mle_learr(self);
  return quad_from_mix(Ref::check(PyNumber_Multiply(learr.get(), arr.get())));
}

PyObject *mul(PyObject *self, PyObject *other) {
  ensure_numpy();
  if (mle_terms(self))
    if (Ref r = terms_mul(self, other)) return r.release();
  bool compact = compact_path(self);
  if (!compact) mle_convert_to_full(self);
  // The worker's self for the quadratic products: a full copy of a
  // compact self, self itself otherwise.
  auto full_self = [&] { return compact ? mle_to_full(self) : Ref::borrow(self); };
  if (PyArray_Check(other))
    return (compact ? mul_compact_ndarray(self, other) : mul_full_ndarray(self, other)).release();
  if (is_sparse(other)) {
    Ref dense = toarray(other);
    return (compact ? mul_compact_ndarray(self, dense.get()) : mul_full_ndarray(self, dense.get()))
        .release();
  }
  if (is_instance_of(other, "MVar")) return mul_full_mlinexpr_mvar(full_self().get(), other).release();
  if (is_var(other)) {
    Ref t = full_self();
    Ref mvar = global(RZ_STR("MVar"));
    Ref x = call_attr(mvar.get(), "fromlist", {other});
    return mul_full_mlinexpr_mvar(t.get(), x.get()).release();
  }
  if (is_mlinexpr(other)) return mul_full_mlinexpr_mvar(full_self().get(), other).release();
  double v;
  if (to_scalar(other, &v)) {
    // A compact copy shares self's part, which the scaling replaces.
    Ref c = compact && keep_compact((PyObject *)Py_TYPE(self)) ? compact_copy(self) : mle_copy(self);
    Ref f = Ref::check(PyFloat_FromDouble(host_float(other)));
    return PyNumber_InPlaceMultiply(c.get(), f.get());
  }
  return not_implemented();
}

Ref split_lin_quad(PyObject *mixarr) {
  Ref held = Ref::borrow(mixarr);
  need_objects(held, "mixarr");
  int nd = PyArray_NDIM(pa(mixarr));
  Ref learr = Ref::check(PyArray_SimpleNew(nd, PyArray_DIMS(pa(mixarr)), NPY_OBJECT));
  PyArrayObject *ops[2] = {pa(mixarr), pa(learr)};
  npy_uint32 op_flags[2] = {NPY_ITER_READWRITE, NPY_ITER_READWRITE};
  PyArray_Descr *dtypes[2] = {PyArray_DescrFromType(NPY_OBJECT), PyArray_DescrFromType(NPY_OBJECT)};
  Ref d0((PyObject *)dtypes[0]), d1((PyObject *)dtypes[1]);
  IterRef it(NpyIter_MultiNew(2, ops,
                              NPY_ITER_REFS_OK | NPY_ITER_EXTERNAL_LOOP | NPY_ITER_BUFFERED |
                                  NPY_ITER_ZEROSIZE_OK,
                              NPY_KEEPORDER, NPY_SAFE_CASTING, op_flags, dtypes));
  for_each_run(it.get(), [&](char **data, npy_intp *strides, npy_intp count) {
    for (npy_intp i = 0; i < count; ++i) {
      PyObject **ms = (PyObject **)(data[0] + i * strides[0]);
      PyObject **ls = (PyObject **)(data[1] + i * strides[1]);
      Ref m = Ref::borrow(object_at((char *)ms));
      if (is_quadexpr(m.get())) {
        QuadExprObject *q = as_quadexpr(m.get());
        quadexpr_normalize(q);
        Ref fresh = linexpr_new();
        Ref lin(q->lin);
        q->lin = fresh.release();
        put_object(ls, std::move(lin));
      } else {
        LinExprObject *l = need_linexpr(m.get());
        linexpr_normalize(l);
        put_object(ls, Ref::borrow(m.get()));
        put_object(ms, quadexpr_new());
      }
    }
    return true;
  });
  return learr;
}

// ============================================================================================
// Matrix products
// ============================================================================================

Ref matmul_full_matrix(PyObject *self, PyObject *other);
Ref matmul_full_mvar(PyObject *self, PyObject *y);
Ref matmul_full_mlinexpr(PyObject *self, PyObject *ndle);
Ref rmatmul_full_matrix(PyObject *self, PyObject *other);
Ref rmatmul_full_mvar(PyObject *self, PyObject *y);

// The parts of a compact product: (A, x) of a merged self, or none.
struct Axb {
  Ref A, x, b;
};
Axb extract_axb(PyObject *e) {
  Axb out;
  if (part_count(e) > 0) {
    auto [A, x] = single_part(e);
    // SciPy's products trust the matrix's arrays: a part whose arrays were
    // changed behind its back is refused here, never read out of bounds.
    Csr checked(A.get());
    out.A = std::move(A);
    out.x = std::move(x);
  }
  out.b = mle_const(e);
  return out;
}

Ref sparse_call(const char *fn, std::initializer_list<PyObject *> args) {
  Ref sp = scipy_sparse();
  return call_attr(sp.get(), fn, args);
}
Ref csr_of(PyObject *m) { return sparse_call("csr_matrix", {m}); }
// The CSR matrix of a product with a one-dimensional operand: one row (SciPy
// keeps a one-dimensional sparse array one-dimensional in csr_matrix).
Ref csr_row_of(Ref product) {
  Ref nd = getattr(product.get(), RZ_STR("ndim"));
  if (as_size(nd.get()) == 1) {
    Ref shape = Ref::check(Py_BuildValue("(ii)", 1, -1));
    product = call_method(product.get(), RZ_STR("reshape"), shape.get());
  }
  return csr_of(product.get());
}
Ref kron_csr(PyObject *a, PyObject *b) {
  Ref sp = scipy_sparse();
  Ref fn = getattr(sp.get(), RZ_STR("kron"));
  PyObject *argv[] = {a, b, RZ_STR("csr")};
  Ref kw = Ref::check(Py_BuildValue("(s)", "format"));
  return Ref::check(PyObject_Vectorcall(fn.get(), argv, 2, kw.get()));
}
Ref transpose(PyObject *m) { return getattr(m, RZ_STR("T")); }
Ref matmul(PyObject *a, PyObject *b) { return Ref::check(PyNumber_MatrixMultiply(a, b)); }

// The compact product with a constant matrix (array or sparse) on either
// side: the product of the constants, plus one part when self has parts and
// the result has elements. Row j of the forward product's part is row j of
// spmat.T @ A (for a column self, whose spmat has one row, the Kronecker
// product with spmat.T); row i of the reflected product's is row i of
// spmat @ A (for a row self, whose spmat has one column, the Kronecker
// product with spmat, in C order).
Ref full_matrix_product(PyObject *self, PyObject *other, bool reflected);
Ref compact_matrix_product(PyObject *self, PyObject *spmat, bool reflected) {
  Ref own = mle_shape(self), theirs = shape_of(spmat);
  Ref shape_prod = reflected ? matmul_shape(theirs.get(), own.get(), true)
                             : matmul_shape(own.get(), theirs.get(), true);
  if (!allows_compact(shape_prod.get())) {
    Ref t = mle_to_full(self);
    return full_matrix_product(t.get(), spmat, reflected);
  }
  std::vector<npy_intp> dims = shape_dims(own.get());
  Ref cst = mle_const(self);
  Ref b_out = reflected ? matmul(spmat, cst.get()) : matmul(cst.get(), spmat);
  Ref ret = constant_expr(as_array(b_out.get()).get());
  if (mle_leading_adim(ret.get()) == 0 || part_count(self) == 0) return ret;
  Axb axb = extract_axb(self);
  bool row = dims.size() == 2 && dims[0] == 1;
  Ref A_out;
  if (reflected) {
    A_out = row ? kron_csr(spmat, axb.A.get()) : csr_row_of(matmul(spmat, axb.A.get()));
  } else {
    Ref st = transpose(spmat);
    A_out = (dims.size() == 1 || row) ? csr_row_of(matmul(st.get(), axb.A.get()))
                                      : kron_csr(st.get(), axb.A.get());
  }
  Ref x = mvar_copy_of(axb.x.get());
  mle_add_matmul_part(ret.get(), A_out.get(), x.get());
  return ret;
}
Ref matmul_compact_matrix(PyObject *self, PyObject *spmat) { return compact_matrix_product(self, spmat, false); }


// The full matrix product with a constant matrix, normalised.
Ref full_matrix_result(Ref product) {
  Ref learr = object_result(std::move(product));
  normalize_elements(learr.get());
  return mle_new_full(nullptr, std::move(learr));
}

// The full product with a constant matrix on either side, normalised. The
// forward product gives its size warning before the shape rule, the
// reflected one after the shape and zero rules.
Ref full_matrix_product(PyObject *self, PyObject *other, bool reflected) {
  Ref own = mle_shape(self), theirs = shape_of(other);
  PyObject *left = reflected ? theirs.get() : own.get();
  PyObject *right = reflected ? own.get() : theirs.get();
  if (!reflected) warn_if_large(own.get(), theirs.get());
  Ref res_shape = matmul_shape(left, right, true);
  if (zero_rule(left, right, res_shape.get())) return zeros_like_shape(res_shape.get());
  if (reflected) warn_if_large(own.get(), theirs.get());
  Ref dense = is_sparse(other) ? toarray(other) : Ref::borrow(other);
  // Held term arrays give the product's elements without making their own.
  if (Ref product = mle_terms_matmul(self, dense.get(), reflected)) return full_matrix_result(std::move(product));
  Ref learr = mle_learr(self);
  return full_matrix_result(reflected ? matmul(dense.get(), learr.get()) : matmul(learr.get(), dense.get()));
}
Ref matmul_full_matrix(PyObject *self, PyObject *other) { return full_matrix_product(self, other, false); }

// The full product with an MVar y on either side: NumPy's matrix product
// of the object arrays, split into linear and quadratic parts.
Ref full_mvar_product(PyObject *self, PyObject *y, bool reflected) {
  Ref own = mle_shape(self), theirs = shape_of(y);
  PyObject *left = reflected ? theirs.get() : own.get();
  PyObject *right = reflected ? own.get() : theirs.get();
  Ref res_shape = matmul_shape(left, right, true);
  if (zero_rule(left, right, res_shape.get())) return quad_zeros(res_shape.get());
  Ref learr = mle_learr(self), vararr = mvar_vararr(y);
  return quad_from_mix(object_result(reflected ? matmul(vararr.get(), learr.get())
                                               : matmul(learr.get(), vararr.get())));
}
// The compact quadratic product with an MVar y on either side: (A x + b) @ y
// or y @ (A x + b). The compact MQuadExpr has one element or none, so all
// of y lines up with the rows of A: the quadratic form is y' A x either
// way, beside the linear part b @ y (y @ b).
Ref compact_mvar_product(PyObject *self, PyObject *y, bool reflected) {
  Ref own = mle_shape(self), theirs = shape_of(y);
  Ref shape_result = reflected ? matmul_shape(theirs.get(), own.get(), true)
                               : matmul_shape(own.get(), theirs.get(), true);
  if (!quad_allows_compact(shape_result.get())) {
    Ref t = mle_to_full(self);
    return full_mvar_product(t.get(), y, reflected);
  }
  if (has_zero(shape_result.get())) return quad_zeros(shape_result.get());
  Axb axb = extract_axb(self);
  Ref ndle = reflected ? matmul(y, axb.b.get()) : matmul(axb.b.get(), y);
  Ref quadparts = Ref::check(PyList_New(0));
  if (axb.A) {
    Ref vararr = mvar_vararr(y);
    Ref flat = Ref::check(PyArray_Ravel(need_array(vararr, "_vararr"), NPY_CORDER));
    Ref u = new_mvar(std::move(flat));
    Csr A(axb.A.get());
    Ref Q = coo_of_csr(A.rows, A.cols, A.data, A.indices, A.indptr);
    Ref v = mvar_copy_of(axb.x.get());
    Ref triple = Ref::check(PyTuple_Pack(3, u.get(), Q.get(), v.get()));
    check(PyList_Append(quadparts.get(), triple.get()));
  }
  return mqe_new_compact(nullptr, std::move(quadparts), std::move(ndle));
}
Ref matmul_compact_mvar(PyObject *self, PyObject *y) { return compact_mvar_product(self, y, false); }
Ref matmul_full_mvar(PyObject *self, PyObject *y) { return full_mvar_product(self, y, false); }

Ref matmul_compact_compact(PyObject *self, PyObject *ndle);

Ref matmul_compact_mlinexpr(PyObject *self, PyObject *ndle) {
  Ref own = mle_shape(self), theirs = mle_shape(ndle);
  Ref res_shape = matmul_shape(own.get(), theirs.get(), true);
  if (!mle_is_compact(ndle) || !quad_allows_compact(res_shape.get())) {
    mle_convert_to_full(self);
    return matmul_full_mlinexpr(self, ndle);
  }
  return matmul_compact_compact(self, ndle);
}

Ref matmul_compact_compact(PyObject *self, PyObject *ndle) {
  Ref own = mle_shape(self), theirs = mle_shape(ndle);
  Ref res_shape = matmul_shape(own.get(), theirs.get(), true);
  if (has_zero(res_shape.get())) return quad_zeros(res_shape.get());
  Axb l = extract_axb(self);
  Axb r = extract_axb(ndle);
  Ref b_out = as_array(matmul(l.b.get(), r.b.get()).get());
  Ref parts = Ref::check(PyList_New(0));
  if (r.A) {
    Ref m = csr_of(matmul(l.b.get(), r.A.get()).get());
    Ref pair = Ref::check(PyTuple_Pack(2, m.get(), r.x.get()));
    check(PyList_Append(parts.get(), pair.get()));
  }
  if (l.A) {
    Ref dt = transpose(r.b.get());
    Ref m = csr_of(matmul(dt.get(), l.A.get()).get());
    Ref pair = Ref::check(PyTuple_Pack(2, m.get(), l.x.get()));
    check(PyList_Append(parts.get(), pair.get()));
  }
  Ref lin = mle_new_compact(nullptr, parts, b_out);
  Ref quadparts = Ref::check(PyList_New(0));
  if (l.A && r.A) {
    Ref at = transpose(l.A.get());
    Ref Q = sparse_call("coo_matrix", {matmul(at.get(), r.A.get()).get()});
    Ref triple = Ref::check(PyTuple_Pack(3, l.x.get(), Q.get(), r.x.get()));
    check(PyList_Append(quadparts.get(), triple.get()));
  }
  return mqe_new_compact(nullptr, std::move(quadparts), std::move(lin));
}

Ref matmul_full_mlinexpr(PyObject *self, PyObject *ndle) {
  Ref own = mle_shape(self), theirs = mle_shape(ndle);
  Ref res_shape = matmul_shape(own.get(), theirs.get(), true);
  if (zero_rule(own.get(), theirs.get(), res_shape.get()))
    return quad_zeros(res_shape.get());
  warn_if_large(own.get(), theirs.get());
  mle_convert_to_full(ndle);
  Ref mix = object_result(matmul(mle_learr(self).get(), mle_learr(ndle).get()));
  Ref mshape = shape_of(mix.get());
  host_assert(equals(mshape.get(), res_shape.get()));
  return quad_from_mix(std::move(mix));
}

PyObject *matmul_dispatch(PyObject *self, PyObject *other_in) {
  ensure_numpy();
  Ref held = sparse_vector_as_dense(other_in);
  PyObject *other = held.get();
  // Sparse arrays are taken as sparse matrices are (the reflected product
  // takes both): left to SciPy, their own product fails on object arrays.
  if (compact_path(self)) {
    if (is_sparse(other) || PyArray_Check(other)) return matmul_compact_matrix(self, other).release();
    if (is_instance_of(other, "MVar")) return matmul_compact_mvar(self, other).release();
    if (is_mlinexpr(other)) return matmul_compact_mlinexpr(self, other).release();
    return not_implemented();
  }
  mle_convert_to_full(self);
  if (is_sparse(other) || PyArray_Check(other)) return matmul_full_matrix(self, other).release();
  if (is_instance_of(other, "MVar")) return matmul_full_mvar(self, other).release();
  if (is_mlinexpr(other)) return matmul_full_mlinexpr(self, other).release();
  return not_implemented();
}

// --- reflected products -------------------------------------------------------------------

Ref rmatmul_compact_matrix(PyObject *self, PyObject *spmat) { return compact_matrix_product(self, spmat, true); }
Ref rmatmul_full_matrix(PyObject *self, PyObject *other) { return full_matrix_product(self, other, true); }
Ref rmatmul_full_mvar(PyObject *self, PyObject *y) { return full_mvar_product(self, y, true); }
Ref rmatmul_compact_mvar(PyObject *self, PyObject *y) { return compact_mvar_product(self, y, true); }

PyObject *rmatmul_dispatch(PyObject *self, PyObject *other_in) {
  ensure_numpy();
  Ref held = sparse_vector_as_dense(other_in);
  PyObject *other = held.get();
  bool compact = compact_path(self);
  if (!compact) mle_convert_to_full(self);
  if (is_sparse(other) || PyArray_Check(other))
    return (compact ? rmatmul_compact_matrix(self, other) : rmatmul_full_matrix(self, other)).release();
  if (is_instance_of(other, "MVar"))
    return (compact ? rmatmul_compact_mvar(self, other) : rmatmul_full_mvar(self, other)).release();
  return not_implemented();
}

}  // namespace

// ============================================================================================
// The members
// ============================================================================================

// A worker member: self (and, `other_too`, the operand) must be in the
// form the worker works on.
#define RZ_WORKER(name, compact, other_too, body)          \
  PyObject *name(PyObject *const *a) {                     \
    ensure_numpy();                                        \
    require_form(a[0], compact);                           \
    if (other_too) require_form(a[1], compact);            \
    return (body).release();                               \
  }

PyObject *mlinexpr_add(PyObject *const *a) { return add(a[0], a[1]); }
RZ_WORKER(mlinexpr_add_compact_mlinexpr, true, false, add_compact_mlinexpr(a[0], a[1]))
RZ_WORKER(mlinexpr_add_compact_mlinexpr_compact, true, true, add_compact_compact(a[0], a[1]))
RZ_WORKER(mlinexpr_add_full_mlinexpr, false, true, add_full_array(a[0], mle_learr(a[1]).get()))
RZ_WORKER(mlinexpr_add_full_ndarray, false, false, add_full_array(a[0], a[1]))
PyObject *mlinexpr_radd(PyObject *const *a) { return PyNumber_Add(a[0], a[1]); }
PyObject *mlinexpr_iadd(PyObject *const *a) { return iadd(a[0], a[1]); }
RZ_WORKER(mlinexpr_iadd_compact_mlinexpr_compact, true, true, iadd_compact_compact(a[0], a[1]))
RZ_WORKER(mlinexpr_iadd_compact_var, true, false, iadd_compact_var(a[0], a[1]))
RZ_WORKER(mlinexpr_iadd_compact_linexpr, true, false, iadd_compact_linexpr(a[0], a[1]))
RZ_WORKER(mlinexpr_iadd_compact_mlinexpr, true, false, iadd_compact_mlinexpr(a[0], a[1]))
RZ_WORKER(mlinexpr_iadd_full_scalar, false, false, iadd_full_scalar(a[0], a[1]))
RZ_WORKER(mlinexpr_iadd_full_ndarray, false, false, iadd_full_ndarray(a[0], a[1]))
RZ_WORKER(mlinexpr_iadd_full_mlinexpr, false, true, iadd_full_mlinexpr(a[0], a[1]))

PyObject *mlinexpr_sub(PyObject *const *a) { return subtract(a[0], a[1]); }
PyObject *mlinexpr_rsub(PyObject *const *a) { return subtract_from(a[0], a[1]); }
PyObject *mlinexpr_isub(PyObject *const *a) {
  Ref neg = negated(a[1]);
  return PyNumber_InPlaceAdd(a[0], neg.get());
}

PyObject *mlinexpr_itruediv(PyObject *const *a) { return divide(a[0], a[1], true); }
PyObject *mlinexpr_truediv(PyObject *const *a) { return divide(a[0], a[1], false); }
PyObject *mlinexpr_imul(PyObject *const *a) { return imul(a[0], a[1]); }
RZ_WORKER(mlinexpr_imul_compact_scalar, true, false, imul_compact_scalar(a[0], a[1]))
RZ_WORKER(mlinexpr_imul_compact_ndarray, true, false, imul_compact_ndarray(a[0], as_array(a[1]).get()))
RZ_WORKER(mlinexpr_imul_compact_spmatrix, true, false, imul_compact_ndarray(a[0], toarray(a[1]).get()))
RZ_WORKER(mlinexpr_imul_full_spmatrix, false, false, imul_full_ndarray(a[0], toarray(a[1]).get()))
RZ_WORKER(mlinexpr_imul_scalar, false, false, imul_full_scalar(a[0], a[1]))
RZ_WORKER(mlinexpr_imul_ndarray, false, false, imul_full_ndarray(a[0], a[1]))

PyObject *mlinexpr_mul(PyObject *const *a) { return mul(a[0], a[1]); }
RZ_WORKER(mlinexpr_mul_compact_ndarray, true, false, mul_compact_ndarray(a[0], as_array(a[1]).get()))
RZ_WORKER(mlinexpr_mul_ndarray_numpy, false, false, mul_full_ndarray(a[0], a[1]))
RZ_WORKER(mlinexpr_mul_full_mlinexpr_mvar, false, false, mul_full_mlinexpr_mvar(a[0], a[1]))
PyObject *mlinexpr_rmul(PyObject *const *a) { return PyNumber_Multiply(a[0], a[1]); }
PyObject *mlinexpr_split_lin_quad(PyObject *const *a) {
  ensure_numpy();
  return split_lin_quad(a[0]).release();
}

PyObject *mlinexpr_matmul(PyObject *const *a) { return matmul_dispatch(a[0], a[1]); }
RZ_WORKER(mlinexpr_matmul_compact_spmatrix_or_ndarray, true, false, matmul_compact_matrix(a[0], a[1]))
RZ_WORKER(mlinexpr_matmul_full_spmatrix_or_ndarray, false, false, matmul_full_matrix(a[0], a[1]))
RZ_WORKER(mlinexpr_matmul_compact_mvar, true, false, matmul_compact_mvar(a[0], a[1]))
RZ_WORKER(mlinexpr_matmul_full_mvar, false, false, matmul_full_mvar(a[0], a[1]))
RZ_WORKER(mlinexpr_matmul_compact_mlinexpr, true, false, matmul_compact_mlinexpr(a[0], a[1]))
RZ_WORKER(mlinexpr_matmul_compact_mlinexpr_compact, true, true, matmul_compact_compact(a[0], a[1]))
RZ_WORKER(mlinexpr_matmul_full_mlinexpr, false, false, matmul_full_mlinexpr(a[0], a[1]))
PyObject *mlinexpr_rmatmul(PyObject *const *a) { return rmatmul_dispatch(a[0], a[1]); }
RZ_WORKER(mlinexpr_rmatmul_compact_spmatrix_or_ndarray, true, false, rmatmul_compact_matrix(a[0], a[1]))
RZ_WORKER(mlinexpr_rmatmul_full_spmatrix_or_ndarray, false, false, rmatmul_full_matrix(a[0], a[1]))
RZ_WORKER(mlinexpr_rmatmul_full_mvar, false, false, rmatmul_full_mvar(a[0], a[1]))
RZ_WORKER(mlinexpr_rmatmul_compact_mvar, true, false, rmatmul_compact_mvar(a[0], a[1]))

#undef RZ_WORKER

}  // namespace rz
