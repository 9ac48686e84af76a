// The full form of MLinExpr held as arrays: element-wise arithmetic,
// broadcasting and sums without an object per element.
//
// A full-form expression built by the element-wise operations (an MVar as
// an expression, sums and differences with other such expressions, with
// numbers and numeric arrays, products with numbers and numeric arrays,
// negation, `sum`) keeps, in place of its object array, the same number of
// terms k for every element:
//
//   idx   size * k positions into the variable handles of `segs` (element
//         r's terms are idx[r*k .. r*k+k), in the order its LinExpr holds
//         them),
//   coef  size * k coefficients, beside idx,
//   cst   size constants,
//
// elements in C order of `dims`. The segments are C-contiguous object
// arrays of handles (an MVar's own array, as a rule), one after the other
// in the position space (`offs`). Term arrays are never changed once made:
// copies share them, and the operations make new ones.
//
// The instance dictionary keeps them under `_learr` in a private holder;
// whatever reads `_learr` (the attribute, __dict__ and vars(), mle_learr,
// pickling and deep copies) first gets the object array made from them,
// which then replaces the holder for good. `_matmulparts` and `_const` are
// None, as in any full form: `_is_compact` is false.
//
// The LinExpr objects made are those the object-array operations would
// have made (terms in the same order, equal coefficients and constants,
// the floating-point operations in the same order). Where an operation
// would depend on more (an operand that is not numeric, a NaN or infinite
// number, shapes that do not broadcast, an array whose memory order would
// show in the result), the functions here decline, and the object-array
// path runs as before.
#pragma once
#include <Python.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/np.h"
#include "runtime/ref.h"

namespace rz {

struct TermSegment {
  Ref arr;  // a C-contiguous object array of handles
  PyObject *const *items = nullptr;
  npy_intp size = 0;
};

// An array of numbers that term arrays may share (they never change once
// made): resize() gives new storage whose entries the maker writes, left
// uninitialised meanwhile (the arrays are large and written once).
//
// Large storage is a mapping of its own backed by huge pages where the
// system allows it (a result of a million elements is tens of megabytes of
// fresh memory on every call; term_storage tells why).
void *term_storage(size_t bytes);
void release_term_storage(void *p, size_t bytes) noexcept;

template <class T>
class TermBuffer {
 public:
  void resize(size_t n) {
    const size_t bytes = n * sizeof(T);
    T *p = static_cast<T *>(term_storage(bytes));
    p_ = std::shared_ptr<T[]>(p, [bytes](T *q) { release_term_storage(q, bytes); });
    n_ = n;
  }
  T *data() const { return p_.get(); }
  T &operator[](size_t i) const { return p_[i]; }
  T *begin() const { return p_.get(); }
  T *end() const { return p_.get() + n_; }
  size_t size() const { return n_; }

 private:
  std::shared_ptr<T[]> p_;
  size_t n_ = 0;
};

struct TermArrays {
  std::vector<npy_intp> dims;
  npy_intp size = 0;
  npy_intp k = 0;
  TermBuffer<std::int64_t> idx;
  // The second variable of each term of a quadratic expression (none for a
  // linear one).
  TermBuffer<std::int64_t> idx2;
  TermBuffer<double> coef, cst;
  std::vector<std::shared_ptr<const TermSegment>> segs;
  std::vector<std::int64_t> offs{0};  // segs.size() + 1 starts
  // The handle at position p (None for an empty slot).
  PyObject *var_at(std::int64_t p) const;
  // The segment of position p.
  size_t segment_of(std::int64_t p) const;
};
using Terms = std::shared_ptr<const TermArrays>;

// The term arrays `e` holds in place of its object array, or null.
Terms mle_terms(PyObject *e);
// A new full-form expression of the module's MLinExpr over term arrays.
Ref mle_new_terms(Terms t);
// The object array of LinExpr that the term arrays stand for.
Ref terms_learr(const TermArrays &t);
// Replaces held term arrays by their object array (nothing otherwise).
void mle_materialize(PyObject *e);
// The shape of held term arrays as a tuple.
Ref terms_shape(const TermArrays &t);

// mle_to_full of a compact expression of the module's class whose rows all
// hold the same number of terms, as term arrays; null otherwise.
Ref compact_terms(PyObject *e);
// The full form of a matrix variable as term arrays (null when its handle
// array is not a plain object array).
Terms terms_of_mvar(PyObject *mvar);

// The operations; each returns null (no error set) when it declines.
// self + other, `self` holding term arrays (or a matrix variable), other
// an expression, matrix variable, numeric array or number.
Ref terms_add(PyObject *self, PyObject *other);
// self * other for a number or a numeric array.
Ref terms_mul(PyObject *self, PyObject *other);
// The in-place forms: self's term arrays replaced (the shape must stay).
bool terms_iadd(PyObject *self, PyObject *other);
bool terms_imul(PyObject *self, PyObject *other);
// self[obj] of an expression holding term arrays (NumPy's errors for an
// index it refuses): a selection NumPy would copy gets term arrays of its
// own; a view (basic indexing, a single element) keeps a link to `self`,
// whose objects, once read, are the view's elements too. In-place work on
// either then changes those objects.
Ref terms_getitem(PyObject *self, PyObject *obj);
// sum(axis) of an expression holding term arrays or of a matrix variable.
Ref terms_sum(PyObject *self, PyObject *axis);
// The element-wise product of a matrix variable with a numeric array.
Ref mvar_terms_product(PyObject *mvar, PyObject *arr);

// getValue() of an expression holding term arrays, each variable's value
// read once; null (no error) when it holds none or a value cannot be read
// so (the object path then raises what it raises).
Ref mle_terms_values(PyObject *e);
// The elements of self @ dense (dense @ self when `reflected`) for an
// expression holding term arrays, as NumPy's product of its object array
// with the numbers of `dense` makes them (before their normal form): one-
// and two-dimensional operands, `dense` a numeric array with finite
// entries; null (no error) when declined.
Ref mle_terms_matmul(PyObject *self, PyObject *dense, bool reflected);
// Called by the unit that defines MLinExpr: reads of `_learr` and
// `__dict__` make the object array first.
void install_terms_reads(PyObject *cls);
// MLinExpr._zeros_full(dims) of the module's class as term arrays (no
// terms), or null when the module's name MLinExpr names another class.
Ref mle_zeros_terms(const std::vector<npy_intp> &dims);

// --- MQuadExpr ---------------------------------------------------------------------------
// The full form of MQuadExpr made by the element-wise product of two matrix
// variables (and by sums, differences, scaling, negation and sums over axes
// of such expressions) keeps term arrays in place of `_qearr` in the same
// way: idx and idx2 the two variables of each term, coef its coefficient
// (cst unused, the constants live in `_ndle`). Whatever reads `_qearr`
// gets the object array of QuadExpr made from them. Selections are views
// or copies as for MLinExpr; in-place work replaces a holder only where no
// view shares its elements.

// The term arrays `e` holds in place of `_qearr`, or null.
Terms mqe_terms(PyObject *e);
// Replaces held term arrays by their object array (nothing otherwise).
void mqe_materialize(PyObject *e);
// Adds the value of each element's quadratic terms in the current solution
// to out[0..size) (C order) when `e` holds term arrays, reading each
// variable's value once; false (nothing added, no error set) otherwise or
// when a value cannot be read so.
bool mqe_terms_add_values(PyObject *e, double *out, npy_intp size);
// The quadratic elements of self @ dense as mle_terms_matmul makes linear
// ones.
Ref mqe_terms_matmul(PyObject *self, PyObject *dense, bool reflected);
// What repr shows of an MLinExpr `e` holding term arrays when NumPy's
// print of its more than `threshold` elements shows only `edge` (at least
// 1) of them at each end of every long axis: the object array of its shape
// holding its LinExpr elements at the shown elements and None elsewhere.
// Null (no error) when declined.
Ref mle_terms_shown(PyObject *e, npy_intp threshold, npy_intp edge);
// What repr shows of an expression `e` holding term arrays, whose linear
// part in the full form is `lin`, when NumPy's print of its more than
// `threshold` elements shows only `edge` (at least 1) of them at each end of every long
// axis: the object array of its shape holding qe + le (as the sum of the
// two object arrays holds them) at the shown elements and None elsewhere.
// Null (no error) when declined.
Ref mqe_terms_shown(PyObject *e, PyObject *lin, npy_intp threshold, npy_intp edge);
// left * right for two matrix variables of the module's class, as the
// full form of the module's MQuadExpr; null when declined.
Ref mqe_product_terms(PyObject *left, PyObject *right);
// self + other for two expressions of the module's MQuadExpr holding term
// arrays (their quadratic terms one after the other, their linear parts
// added); null when declined.
Ref mqe_terms_add(PyObject *self, PyObject *other);
// An expression of the module's MQuadExpr with the quadratic terms of
// `self` (held as term arrays; its elements' copies once read), repeated
// over the shape of `ndle` where self's shape broadcasts to it, and the
// linear part `ndle`; null when declined.
Ref mqe_terms_with_linear(PyObject *self, PyObject *ndle);
// self * other for a finite number or a numeric array with finite entries
// (broadcast), the linear part formed as the object path forms it; null
// when declined.
Ref mqe_terms_mul(PyObject *self, PyObject *other);
// The in-place forms: self *= a finite number, self += an expression
// holding term arrays whose shape broadcasts to self's; false when
// declined (nothing changed).
bool mqe_terms_imul(PyObject *self, PyObject *other);
bool mqe_terms_iadd(PyObject *self, PyObject *other);
// copy() of an expression holding term arrays: the same (unchanging) term
// arrays and a copy of its linear part; null when declined.
Ref mqe_terms_copy(PyObject *self);
// self[obj] as terms_getitem takes it (a view linked to self, whose
// objects, once read, are the view's elements too; a copy's own terms),
// with the linear part's selection; null when declined.
Ref mqe_terms_getitem(PyObject *self, PyObject *obj);
// sum(axis) of an expression holding term arrays; null when declined.
Ref mqe_terms_sum(PyObject *self, PyObject *axis);
// Called by the unit that defines MQuadExpr.
void install_quad_terms_reads(PyObject *cls);

}  // namespace rz
