// What the matrix units share of MQuadExpr: reading its fields, making new
// expressions in either form without the constructor's Python-level work,
// merging the parts of the compact form, converting to the full form,
// copies, and the builders from scalar quadratic expressions, matrix linear
// expressions and products of matrix variables. Every function here expects
// NumPy loaded (ensure_numpy()).
//
// The two forms. An MQuadExpr keeps three fields in its instance
// dictionary:
//
//   `_ndle`, in both forms: an MLinExpr of the expression's shape holding
//     the linear terms and the constant of every element. Its own form is
//     independent of the MQuadExpr's.
//   compact form: `_quadparts` is a host list of parts (x, Q, y), each Q a
//     SciPy coo_matrix with float64 data and int32 row and col arrays, of
//     shape (m, n), x and y one-dimensional MVars of lengths m and n; the
//     quadratic part of the one element is the sum over the parts and over
//     Q's stored entries k of data[k] * x[row[k]] * y[col[k]] (entries are
//     never merged, stored zeros stay terms). `_qearr` is None. Only shapes
//     that mqe_allows_compact() accepts (at most one element) are compact;
//     an expression without elements has no parts.
//   full form: `_qearr` is a NumPy object array of QuadExpr objects of the
//     expression's shape, each holding quadratic terms only (its linear part
//     stays empty); `_quadparts` is None. Views share the element objects.
//     The element-wise product of two matrix variables (and its sums) may
//     keep term arrays in place of the object array until something reads
//     `_qearr` (mle_terms.h); mqe_qearr makes the array first.
//
// An expression is compact exactly when `_quadparts` is not None. The only
// change of form is compact to full, in place (mqe_convert_to_full).
#pragma once
#include <Python.h>

#include <cstdint>
#include <vector>

#include "runtime/np.h"
#include "runtime/ref.h"

namespace rz {

struct QuadExprObject;

// --- fields and form ---------------------------------------------------------------

// The three fields as stored (a missing one: the host's AttributeError).
Ref mqe_ndle(PyObject *e);
Ref mqe_qearr(PyObject *e);
Ref mqe_parts(PyObject *e);
// Whether `e` is in the compact form (`_quadparts` is not None).
bool mqe_is_compact(PyObject *e);
// isinstance(o, MQuadExpr), the class looked up in the module when called.
bool is_mquadexpr(PyObject *o);
// The module's MQuadExpr as bound in the module now.
Ref mqe_class();
// An element of a full form: a QuadExpr with its fields set, else TypeError.
QuadExprObject *mqe_element(PyObject *o);
// The elements (held) of a full form's array or of a selection of it, every
// one checked before the caller changes any; an array without elements is
// refused as NumPy's iterator refuses zero-sized operands.
std::vector<Ref> mqe_elements(PyObject *qearr);
// The shape of the expression (that of `_ndle`), as a tuple.
Ref mqe_shape(PyObject *e);
// The number of parts of a compact expression.
Py_ssize_t mqe_part_count(PyObject *e);

// Whether a shape may be held in the compact form: fewer than three
// dimensions, none above 1 (so at most one element).
bool mqe_allows_compact(const npy_intp *dims, int ndim);
bool mqe_allows_compact(PyObject *shape);  // a sequence of ints
// Whether `cls._keep_compact == 1`, read from the class at each call (null
// means the module's MQuadExpr).
bool mqe_keep_compact(PyObject *cls = nullptr);

// --- making expressions --------------------------------------------------------------
// `cls` is the class the result is an instance of; null means the module's
// MQuadExpr. For the module's own class the instance is made directly (no
// __init__ call; the checks that guard the data are made here); for a
// subclass or a replaced binding the class is called with keywords as the
// constructor would be.

// A compact expression over the list `parts` itself and the MLinExpr `ndle`.
Ref mqe_new_compact(PyObject *cls, Ref parts, Ref ndle);
// A full-form expression over the object array `qearr` itself and `ndle`.
Ref mqe_new_full(PyObject *cls, Ref qearr, Ref ndle);

// zeros(shape): compact with no parts when mqe_keep_compact(cls) and the
// shape allows it, else mqe_zeros_full.
Ref mqe_zeros(PyObject *cls, const std::vector<npy_intp> &dims);
// _zeros_full(shape): every element a new empty QuadExpr; the linear part
// MLinExpr.zeros(shape).
Ref mqe_zeros_full(PyObject *cls, const std::vector<npy_intp> &dims);

// --- the compact form ----------------------------------------------------------------

// _add_quadpart(x, Q, y): appends (x, coo_matrix(Q, float64, copy=False),
// y) after the shape checks.
void mqe_add_quadpart(PyObject *e, PyObject *x, PyObject *Q, PyObject *y);
// _concat_quadparts(): merges the parts into one (block-diagonal Q between
// the concatenated vectors), in place; nothing with fewer than two.
void mqe_concat_parts(PyObject *e);
// _extract_xQy(): the one stored part (parts merged first), the tuple
// itself, or (None, None, None) when there is no part.
Ref mqe_extract_xQy(PyObject *e);
// _extract_quadexpr(): a new QuadExpr holding the quadratic terms of the
// compact `e` (parts merged first), in Q's stored order.
Ref mqe_extract_quadexpr(PyObject *e);
// _to_full(): a new full-form expression (module's class) with the value of
// the compact `e`; its linear part a copy of `e`'s. `e` stays compact.
Ref mqe_to_full(PyObject *e);
// _convert_to_full(): switches `e` to the full form in place (nothing when
// it is full already).
void mqe_convert_to_full(PyObject *e);
// `_qearr` after mqe_convert_to_full.
Ref mqe_full_qearr(PyObject *e);

// --- copies and normal forms ---------------------------------------------------------

// copy(): a new expression of the same form and value sharing no list,
// array, matrix, scalar expression or linear part with `e` (the handles,
// and in the full form the elements' chains of pending summands, shared).
Ref mqe_copy(PyObject *e);
Ref mqe_copy_compact(PyObject *e);
Ref mqe_copy_full(PyObject *e);
// _copy_quadparts(): a new list of zero or one part (parts merged first).
Ref mqe_copy_parts(PyObject *e);
// A new object array of the shape of `qearr` holding a copy of each of its
// QuadExpr elements.
Ref copy_quadexpr_array(PyObject *qearr);
// _normalize() and _flatten().
void mqe_normalize(PyObject *e);
void mqe_flatten(PyObject *e);

// --- builders ---------------------------------------------------------------------------

// _from_quad_expr(qe): a 0-dimensional full-form expression equal to qe
// (qe flattened in place; its linear part goes to `_ndle`).
Ref mqe_from_quad_expr(PyObject *cls, PyObject *qe);
// _from_mlinexpr(ndle, force_full): an expression without quadratic terms
// whose linear part equals `ndle`.
Ref mqe_from_mlinexpr(PyObject *cls, PyObject *ndle, bool force_full = false);
// _from_mvar_times_mvar(left, right, force_full): the elementwise product.
Ref mqe_from_mvar_times_mvar(PyObject *cls, PyObject *left, PyObject *right, bool force_full = false);

// A new COO matrix (float64 data, int32 indices) with the entries of a CSR
// matrix of `rows` rows and `cols` columns, in its stored order, from its
// arrays, which the caller has checked.
Ref coo_of_csr(npy_intp rows, npy_intp cols, const double *data, const std::int32_t *indices,
               const std::int32_t *indptr);

// Called once by the unit that defines the class.
void mqe_register_class(PyObject *cls);

}  // namespace rz
