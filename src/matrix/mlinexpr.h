// What the matrix units share of MLinExpr: reading its fields, making new
// expressions in either form without the constructor's Python-level work,
// converting between the forms, and the builders from variables, scalar
// expressions and constant-matrix products. Every function here expects
// NumPy loaded (ensure_numpy()).
//
// The two forms. An MLinExpr keeps three fields in its instance dictionary:
//
//   compact form: `_matmulparts` is a host list of parts (A, x) and `_const`
//     a float64 ndarray whose shape is the expression's; `_learr` is None.
//     Each A is a SciPy csr_matrix with float64 data and int32 indptr and
//     indices, with one row per element (the size of `_const`, read as the
//     "leading dimension") and n columns; each x an MVar of shape (n,).
//     Element r in C order is const.flat[r] plus the sum over the parts of
//     row r of A times x. An expression without elements has no parts. The
//     compact form holds only shapes that allows_compact() accepts ((),
//     (n,), (1, n), (n, 1)): those whose C-order flattening is a vector.
//     Repeated variables are never merged, stored zeros stay stored. A part
//     matrix may be shared with the caller that handed it to
//     add_matmul_part: changing one in place changes both, so the
//     arithmetic replaces part matrices rather than writing into them.
//   full form: `_learr` is a NumPy object array of LinExpr objects, one per
//     element, of any shape; `_matmulparts` and `_const` are None. Views of
//     the array share the element objects; in-place work rewrites those
//     objects' fields and never replaces an element of the array.
//     A full form made by the element-wise operations may keep term arrays
//     in place of the object array until something reads `_learr`
//     (mle_terms.h); mle_learr makes the array first.
//
// An expression is compact exactly when `_matmulparts` is not None. The
// only change of form is compact to full, in place (convert_to_full).
#pragma once
#include <algorithm>
#include <Python.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "runtime/np.h"
#include "runtime/ref.h"

namespace rz {

struct LinExprObject;

// --- fields and form ---------------------------------------------------------------

// The three fields as stored (a missing one: the host's AttributeError).
Ref mle_learr(PyObject *e);
Ref mle_parts(PyObject *e);
Ref mle_const(PyObject *e);
// Whether `e` is in the compact form (`_matmulparts` is not None).
bool mle_is_compact(PyObject *e);
// isinstance(o, MLinExpr), the class looked up in the module when called.
bool is_mlinexpr(PyObject *o);
// An element of a full form: a LinExpr with its fields set, else TypeError.
LinExprObject *mle_element(PyObject *o);
// The shape of the expression (that of `_const` or of `_learr`), as a tuple.
Ref mle_shape(PyObject *e);
// The row count of the parts of a compact expression: the size of `_const`.
npy_intp mle_leading_adim(PyObject *e);

// Whether a shape may be held in the compact form: fewer than three
// dimensions, at most one of them above 1.
bool allows_compact(const npy_intp *dims, int ndim);
bool allows_compact(PyObject *shape);  // a sequence of ints
// Whether `cls._keep_compact == 1`, read from the class at each call (null
// means the module's MLinExpr).
bool keep_compact(PyObject *cls = nullptr);

// A shape as C extents: an int n or a sequence of ints, normalised as the
// shape functions do (NumPy's errors for anything else or a negative extent).
std::vector<npy_intp> shape_dims(PyObject *shape);
Ref shape_tuple(const std::vector<npy_intp> &dims);

// A host assertion: AssertionError without a message when `cond` is false
// and the host runs with assertions on; nothing under -O.
void host_assert(bool cond);

// --- making expressions --------------------------------------------------------------
// `cls` is the class the result is an instance of; null means the module's
// MLinExpr. For the module's own class the instance is made directly (no
// __init__ call, no checks); for a subclass or a replaced binding the class
// is called as its constructor would be.

// A compact expression over the list `parts` itself and the float64 array
// `b` itself.
Ref mle_new_compact(PyObject *cls, Ref parts, Ref b);
// A full-form expression over the object array `learr` itself.
Ref mle_new_full(PyObject *cls, Ref learr);

// zeros(shape): compact with no parts when keep_compact(cls) and the shape
// allows it, else zeros_full.
Ref mle_zeros(PyObject *cls, const std::vector<npy_intp> &dims);
// _zeros_full(shape): every element a new empty LinExpr.
Ref mle_zeros_full(PyObject *cls, const std::vector<npy_intp> &dims);

// _concat_matmulparts(): merges the parts of a compact expression into one,
// in place (nothing when it has fewer than two).
void mle_concat_parts(PyObject *e);
// For a compact expression of the module's own class (not a subclass, and
// still the module's MLinExpr) with
// at least one part and a float64 constant of at most one dimension: its
// merged part (A, x) and its constant, as _extract_Axb gives them; false for
// anything else, which then takes the general path.
bool mle_plain_axb(PyObject *e, Ref *A, Ref *x, Ref *b);
// Whether `e` is of the module's own class (not a subclass) and that class
// is still the module's MLinExpr.
bool mle_is_module_class(PyObject *e);
// _to_full(): a new full-form expression (of the module's MLinExpr) with the
// value of the compact `e`; `e` stays compact, its parts merged.
Ref mle_to_full(PyObject *e);
// _convert_to_full(): switches `e` to the full form in place (nothing when
// it is full already).
void mle_convert_to_full(PyObject *e);
// `_learr` after convert_to_full: the object array of the full form.
Ref mle_full_learr(PyObject *e);

// copy(): an expression sharing no element, part list or constant array
// with `e`, in the same form (compact copies share the part matrices and
// variable vectors, which are never changed in place).
Ref mle_copy(PyObject *e);
// The two workers of copy(): the compact copy (one part, parts merged in
// `e` first) and the full copy (`e` switched to the full form first).
Ref mle_copy_compact(PyObject *e);
Ref mle_copy_full(PyObject *e);
// A new object array of the shape of `learr` holding a copy of each of its
// LinExpr elements (C order of the result, layout of the source kept).
Ref copy_linexpr_array(PyObject *learr);

// The value of the product part of a compact expression of one part (after
// concat_parts) in the current solution: A @ x.X as a float64 array with
// one entry per element, the variables' values read in one library call.
Ref compact_product_values(PyObject *e);

// The handles of a one-dimensional MVar: its array (as an object array),
// a base pointer and a stride. read_handles refuses (NumPy's ValueError) an
// MVar whose array is not one-dimensional.
struct Handles {
  Ref arr;
  const char *base = nullptr;
  npy_intp stride = 0, size = 0;
  PyObject *at(npy_intp i) const {
    PyObject *o = *reinterpret_cast<PyObject *const *>(base + i * stride);
    return o ? o : Py_None;
  }
};
Handles read_handles(PyObject *x);

// --- builders ---------------------------------------------------------------------------

// _from_compact_affine_expr(x_left, A, x_right, b): null stands for None.
Ref mle_from_compact_affine(PyObject *cls, PyObject *x_left, PyObject *A, PyObject *x_right,
                            PyObject *b);
// _add_matmul_part(A, x): appends (csr_matrix(A, float64, copy=False), x) to
// the part list of a compact expression after the row and column checks.
void mle_add_matmul_part(PyObject *e, PyObject *A, PyObject *x);

// _from_matmul_right(A, x) (A @ x) and _from_matmul_left(x, A) (x @ A) for a
// constant NumPy array or SciPy sparse matrix A and an MVar x.
Ref mle_from_matmul_right(PyObject *cls, PyObject *A, PyObject *x);
Ref mle_from_matmul_left(PyObject *cls, PyObject *x, PyObject *A);

// The full-form builders of A @ x (`right`) and x @ A for a dense array or
// (`sparse`) a SciPy sparse matrix: one new LinExpr per element, the terms
// in ascending inner index (dense; a CSC matrix's entries sorted by row) or
// in the CSR matrix's stored order; NaN or infinite coefficients refused.
Ref mle_full_product(PyObject *cls, PyObject *A, PyObject *x, bool right, bool sparse);

// MLinExpr._from_mvar(x), the class and its builder looked up when called.
Ref mle_toexpr(PyObject *mvar);
// _from_mvar(x, force_full): x as an expression, compact where it may be.
Ref mle_from_mvar(PyObject *cls, PyObject *mvar, bool force_full = false);
Ref mle_from_mvar_compact(PyObject *cls, PyObject *mvar);
Ref mle_from_mvar_full(PyObject *cls, PyObject *mvar);
// _from_var(v) and _from_linexpr(le): 0-dimensional full-form expressions
// holding LinExpr(v) or a copy of le; anything else raises Exception("Wrong
// type").
Ref mle_from_var(PyObject *cls, PyObject *var);
Ref mle_from_linexpr(PyObject *cls, PyObject *le);

// Unpacks `item` into exactly two values, with the host's messages ("not
// enough values to unpack (expected 2, got N)", "too many values to unpack
// (expected 2)").
std::pair<Ref, Ref> unpack_pair(PyObject *item);
// scipy.sparse.<fn>(A, dtype=float64, copy=copy), SciPy imported when called.
Ref sparse_convert(const char *fn, PyObject *A, bool copy);

// --- sparse matrices made from C arrays --------------------------------------------------

// SciPy converts and multiplies compressed matrices without checking their
// index arrays, so that an index out of range (a 1-based index array is
// enough) makes it read and write outside them: a CSR or CSC matrix from a
// caller is checked with this before SciPy is given it (ValueError "Sparse
// matrix has inconsistent index arrays"). Other objects pass unchecked.
// When `checked` is given and A is a two-dimensional CSR matrix whose int32
// index arrays were checked where they are, it receives their data and
// A's extents: every row's entries then lie within the index arrays and
// every column within [0, cols).
// The least and greatest of count > 0 indices, kept in independent lanes
// without a branch per entry, so that the ten million entries of a large
// matrix take a few milliseconds.
template <class I>
void index_range(const I *p, npy_intp count, I *least, I *greatest) {
  constexpr int kLanes = 8;
  I lo[kLanes], hi[kLanes];
  std::fill(lo, lo + kLanes, p[0]);
  std::fill(hi, hi + kLanes, p[0]);
  npy_intp k = 0;
  for (; k + kLanes <= count; k += kLanes)
    for (int j = 0; j < kLanes; ++j) {
      lo[j] = std::min(lo[j], p[k + j]);
      hi[j] = std::max(hi[j], p[k + j]);
    }
  for (; k < count; ++k) {
    lo[0] = std::min(lo[0], p[k]);
    hi[0] = std::max(hi[0], p[k]);
  }
  *least = *std::min_element(lo, lo + kLanes);
  *greatest = *std::max_element(hi, hi + kLanes);
}

struct CheckedCsr {
  const void *indptr = nullptr, *indices = nullptr;
  npy_intp rows = -1, cols = -1;
};
void require_valid_compressed(PyObject *A, CheckedCsr *checked = nullptr);

// The constant operand of a matrix product as the products take it: a
// one-dimensional SciPy sparse array becomes its dense vector (a vector
// operand, one row of coefficients, whichever side it stands on); any
// other operand is returned as it is.
Ref sparse_vector_as_dense(PyObject *obj);

// The arrays of a new CSR matrix of `rows` rows and `nnz` stored entries:
// new NumPy arrays (float64 data, int32 indices, int32 indptr of rows + 1)
// that the maker fills in place and new_csr then takes as they are, so
// that a large matrix is written once. OverflowError when the counts do not
// fit 32-bit indices.
struct CsrArrays {
  CsrArrays(npy_intp rows, npy_intp nnz);
  Ref data_arr, indices_arr, indptr_arr;
  double *data;
  std::int32_t *indices, *indptr;
};

// True for a csr_matrix (the exact class) whose entries are a float64
// vector and whose indices and row starts are int32 vectors, consistent with
// its shape: its arrays can be read as they are.
bool is_plain_csr(PyObject *A);

// A new SciPy csr_matrix of m rows and n columns over these arrays, made
// without SciPy's checks of the arrays: the caller vouches for them.
Ref new_csr(CsrArrays &&arrays, npy_intp m, npy_intp n);
// The same over new arrays holding copies of these entries.
Ref new_csr(std::vector<double> data, std::vector<std::int32_t> indices,
            std::vector<std::int32_t> indptr, npy_intp m, npy_intp n);
// The `shape` of a sparse matrix (read directly for the matrices new_csr
// makes).
Ref csr_shape(PyObject *A);
// The data array of the matrix of the part `part` (a pair (A, x)) when that
// matrix can be changed in place unseen: the part is referenced by its list
// alone, A (a matrix new_csr made) by the part alone and A's float64 data
// array by A alone. Null otherwise.
double *private_csr_data(PyObject *part);
// The n x n diagonal matrix with every diagonal entry `coef`, as a new
// csr_matrix (made from C arrays, so cheap for small n).
Ref diag_csr(npy_intp n, double coef = 1.0);

// The printed form of a matrix expression class `name` whose elements (the
// sums of its parts) are the object array `arr`: "<name shape" + mark + ">"
// and a line with NumPy's repr of `arr`, each element shown as " " +
// str(element), cut before the dtype.
Ref matrix_repr(const char *name, PyObject *arr, const char *mark);
// The printed form (as matrix_repr gives it) of a large expression held as
// term arrays: shown(threshold, edgeitems) of NumPy's print options gives
// the object array holding only the elements a summarised print shows
// (None elsewhere, null when declined). Null (no error) when declined or
// when the text would show an element not made: the caller then prints
// every element.
Ref summarised_repr(const char *name, const char *mark, const std::function<Ref(npy_intp, npy_intp)> &shown);
// The mark of a compact form's printed form: one blank without parts, two
// with one part, three with more.
inline const char *parts_mark(Py_ssize_t count) { return count == 0 ? " " : count == 1 ? "  " : "   "; }
// Whether getattr(getattr(obj, attr), "dtype") equals NumPy's dtype of
// `typenum`.
bool has_dtype(PyObject *obj, const char *attr, int typenum);

// An assigned value of no other accepted kind as a float64 array; when NumPy
// cannot convert it, ValueError "Cannot assign <type> to <class_name>" with
// NumPy's error as its context.
Ref assigned_float_array(PyObject *value, const char *class_name);

// Called once by the unit that defines the class.
void mle_register_class(PyObject *cls);

}  // namespace rz
