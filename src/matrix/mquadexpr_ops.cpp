// The arithmetic of MQuadExpr: +, -, +=, -=, *, *=, /, /=, @ and their
// workers for each form and operand kind, evaluation, clearing, comparisons
// and signs.
//
// A compact expression is a list of triples (x, Q, y) (Q a float64 COO
// matrix, x and y one-dimensional MVars) beside the linear part `_ndle`, an
// MLinExpr; it has at most one element. A full one is an object array of
// QuadExpr holding only quadratic terms, beside `_ndle` of the same shape.
// The linear part of every result is formed by MLinExpr's own arithmetic
// first, so that its refusals (shapes that do not broadcast, non-finite
// factors) come before the quadratic part is touched. The full paths walk
// the object arrays with NumPy's iterator and change or make QuadExpr
// objects through their C++ API.
//
// Every in-place operation reads and checks its operands (shapes, element
// types, the factor's value) before it changes the first element, so a
// refused operand leaves the expression as it was. Results without
// elements are empty expressions, never errors.
#include "matrix/mquadexpr_ops.h"
#include "matrix/mle_terms.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "expr/linexpr.h"
#include "expr/quadexpr.h"
#include "matrix/arith.h"
#include "matrix/mlinexpr.h"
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

// --- the forms ----------------------------------------------------------------------------

// The merged triple of a compact expression (its stored objects), or
// nulls when it has none.
struct Triple {
  Ref x, Q, y;
};
Triple extract_triple(PyObject *e) {
  Ref t = mqe_extract_xQy(e);
  std::vector<Ref> items = unpack_exactly(t.get(), 3);
  Triple out;
  if (items[1].get() == Py_None) return out;
  out.x = std::move(items[0]);
  out.Q = std::move(items[1]);
  out.y = std::move(items[2]);
  return out;
}

// The compact path: compact, and MQuadExpr keeps compact forms (read only
// when the first test holds).
bool compact_path(PyObject *self) { return mqe_is_compact(self) && mqe_keep_compact(); }

bool quad_allows(const std::vector<npy_intp> &dims) { return mqe_allows_compact(dims.data(), (int)dims.size()); }

std::vector<npy_intp> dims_of(PyObject *mle) { return shape_dims(mle_shape(mle).get()); }

Ref new_compact(Ref quadparts, Ref ndle) { return mqe_new_compact(nullptr, std::move(quadparts), std::move(ndle)); }
Ref new_full(Ref qearr, Ref ndle) { return mqe_new_full(nullptr, std::move(qearr), std::move(ndle)); }

// A worker called by name on an expression of the other form: the host's
// assertion, and TypeError where the host skips assertions.
void require_form(PyObject *e, bool compact) {
  if (mqe_is_compact(e) == compact) return;
  host_assert(false);
  raise(PyExc_TypeError, compact ? "MQuadExpr is not in the compact form" : "MQuadExpr is not in the full form");
}
void require_mquadexpr(PyObject *o) {
  if (!is_mquadexpr(o)) expected_type("MQuadExpr", o);
}

// --- elements ----------------------------------------------------------------------------

void require_all_quadexpr(const std::vector<PyObject *> &v) {
  for (PyObject *o : v) mqe_element(o);
}

// `_mul` of one element by a finite factor, in place (its chain folded).
void scale_quadexpr(QuadExprObject *q, double v) {
  quadexpr_flatten(q);
  scale_linexpr(as_linexpr(q->lin), v);
  if (v == 1.0) return;
  for (double &c : q->coeffs) c = v * c;
}

// A new object array of shape `dims` whose every element is a new QuadExpr
// copied from the element of `src` (an object array broadcast to `dims`)
// at its place.
Ref spread_copies(PyObject *src, const std::vector<npy_intp> &dims) {
  CollectorPause pause;
  Ref out = new_object_array(dims);
  Ref held = Ref::borrow(src);
  PyArrayObject *ops[2] = {need_objects(held, "_qearr"), pa(out)};
  npy_uint32 op_flags[2] = {NPY_ITER_READONLY, NPY_ITER_READWRITE | NPY_ITER_NO_BROADCAST};
  IterRef it(NpyIter_MultiNew(2, ops, NPY_ITER_REFS_OK | NPY_ITER_EXTERNAL_LOOP | NPY_ITER_ZEROSIZE_OK,
                              NPY_KEEPORDER, NPY_NO_CASTING, op_flags, nullptr));
  for_each_run(it.get(), [&](char **data, npy_intp *strides, npy_intp count) {
    for (npy_intp i = 0; i < count; ++i) {
      QuadExprObject *q = mqe_element(object_at(data[0] + i * strides[0]));
      put_object((PyObject **)(data[1] + i * strides[1]), quadexpr_copy(q));
    }
    return true;
  });
  return out;
}

// The linear part with `other` added in place (MLinExpr's +=), stored back.
void add_to_ndle(PyObject *self, PyObject *other) {
  Ref ndle = mqe_ndle(self);
  Ref r = Ref::check(PyNumber_InPlaceAdd(ndle.get(), other));
  set_field(self, RZ_STR("_ndle"), r.get());
}
// The linear part multiplied in place by `factor` (MLinExpr's *=).
void scale_ndle(PyObject *self, PyObject *factor) {
  Ref ndle = mqe_ndle(self);
  Ref r = Ref::check(PyNumber_InPlaceMultiply(ndle.get(), factor));
  set_field(self, RZ_STR("_ndle"), r.get());
}

// The `data` of a COO matrix multiplied in place by v.
void scale_data(PyObject *Q, double v) {
  Ref data = getattr(Q, RZ_STR("data"));
  Ref f = Ref::check(PyFloat_FromDouble(v));
  Ref r = Ref::check(PyNumber_InPlaceMultiply(data.get(), f.get()));
}

// The single entry of an array as a double (NumPy's item(), then float()).
double single_entry(PyObject *arr) {
  Ref item = call_method(arr, RZ_STR("item"));
  return as_double(item.get());
}

// A new triple list holding copies of x, Q and y.
Ref copied_triple_list(PyObject *x, PyObject *Q, PyObject *y) {
  Ref xc = call_method(x, RZ_STR("copy")), Qc = call_method(Q, RZ_STR("copy")), yc = call_method(y, RZ_STR("copy"));
  Ref triple = Ref::check(PyTuple_Pack(3, xc.get(), Qc.get(), yc.get()));
  Ref list = Ref::check(PyList_New(0));
  check(PyList_Append(list.get(), triple.get()));
  return list;
}

// ============================================================================================
// In-place addition
// ============================================================================================

PyObject *iadd(PyObject *self, PyObject *other);

Ref iadd_compact_mquadexpr(PyObject *self, PyObject *other) {
  Ref other_ndle = mqe_ndle(other);
  if (mqe_is_compact(other)) {
    mqe_concat_parts(other);
    // The copies are made before anything changes; an expression without
    // elements holds no triple.
    Triple t = extract_triple(other);
    Ref copies;
    if (t.Q) copies = copied_triple_list(t.x.get(), t.Q.get(), t.y.get());
    add_to_ndle(self, other_ndle.get());
    if (copies && count_of(dims_of(mqe_ndle(self).get())) > 0) {
      PyObject *triple = PyList_GET_ITEM(copies.get(), 0);
      mqe_add_quadpart(self, PyTuple_GET_ITEM(triple, 0), PyTuple_GET_ITEM(triple, 1), PyTuple_GET_ITEM(triple, 2));
    }
    return Ref::borrow(self);
  }
  // A full operand: its single element (when self has one) is added to
  // self's, which switches to the full form.
  Ref qearr_other = mqe_qearr(other);
  std::vector<PyObject *> theirs = elements_of(qearr_other.get(), "_qearr");
  require_all_quadexpr(theirs);
  add_to_ndle(self, other_ndle.get());
  mqe_convert_to_full(self);
  Ref qearr = mqe_qearr(self);
  std::vector<PyObject *> ours = elements_of(qearr.get(), "_qearr");
  if (ours.empty()) return Ref::borrow(self);
  if (ours.size() != 1 || theirs.size() != 1) {
    host_assert(false);
    raise(PyExc_ValueError, "the operands of a compact in-place sum have one element each");
  }
  quadexpr_add_expr(mqe_element(ours[0]), mqe_element(theirs[0]), 1.0);
  return Ref::borrow(self);
}

// Adds other's quadratic elements (broadcast) into self's. A right element
// that is also one of self's elements (e += e included) is read from a
// copy made before the first change, so that every position gets the value
// the right side had before the addition.
Ref iadd_full_mquadexpr(PyObject *self, PyObject *other) {
  Ref o = mqe_is_compact(other) ? mqe_to_full(other) : Ref::borrow(other);
  Ref qearr_other = mqe_qearr(o.get()), qearr = mqe_qearr(self);
  Paired<PyObject *> p = pair_with<PyObject *>(qearr.get(), qearr_other.get(), "_qearr");
  require_all_quadexpr(p.left);
  require_all_quadexpr(p.right);
  // An element added to itself (e += e) is safe without a copy: the
  // addition reads its own terms by count fixed first.
  bool itself = p.left == p.right;
  std::unordered_map<PyObject *, Ref> snapshots;
  if (!itself) {
    std::unordered_set<PyObject *> lefts(p.left.begin(), p.left.end());
    for (PyObject *r : p.right) {
      if (lefts.count(r) && !snapshots.count(r)) {
        Ref c = quadexpr_copy(as_quadexpr(r));
        quadexpr_flatten(as_quadexpr(c.get()));
        snapshots.emplace(r, std::move(c));
      }
    }
  }
  Ref other_ndle = mqe_ndle(o.get());
  add_to_ndle(self, other_ndle.get());
  for (size_t i = 0; i < p.left.size(); ++i) {
    PyObject *r = p.right[i];
    auto it = snapshots.find(r);
    if (it != snapshots.end()) r = it->second.get();
    quadexpr_add_expr(as_quadexpr(p.left[i]), as_quadexpr(r), 1.0);
  }
  return Ref::borrow(self);
}

// Whether `other` is a kind that += adds to the linear part alone.
bool linear_kind(PyObject *other) {
  if (PyArray_Check(other) || is_var(other) || is_linexpr(other) || is_mlinexpr(other)) return true;
  if (is_quadexpr(other) || is_mquadexpr(other)) return false;
  double v;
  return to_scalar(other, &v) || is_sparse(other);
}

PyObject *iadd(PyObject *self, PyObject *other) {
  ensure_numpy();
  bool compact = compact_path(self);
  if (!compact) mqe_convert_to_full(self);
  if (linear_kind(other)) {
    add_to_ndle(self, other);
    return Py_NewRef(self);
  }
  if (is_quadexpr(other)) {
    Ref q = mqe_from_quad_expr(nullptr, other);
    return iadd(self, q.get());
  }
  if (is_mquadexpr(other)) {
    if (!compact && mqe_terms_iadd(self, other)) return Py_NewRef(self);
    return (compact ? iadd_compact_mquadexpr(self, other) : iadd_full_mquadexpr(self, other)).release();
  }
  return not_implemented();
}

// ============================================================================================
// Addition and subtraction
// ============================================================================================

Ref add_full_mquadexpr(PyObject *self, PyObject *other);

Ref add_compact_mlinexpr(PyObject *self, PyObject *other) {
  Ref own = mqe_ndle(self);
  Ref ndle = Ref::check(PyNumber_Add(own.get(), other));
  std::vector<npy_intp> dims = dims_of(ndle.get());
  if (quad_allows(dims)) {
    Ref parts = count_of(dims) == 0 ? Ref::check(PyList_New(0)) : mqe_copy_parts(self);
    return new_compact(std::move(parts), std::move(ndle));
  }
  // Spread over the larger shape: a separate copy of self's quadratic
  // terms in every element.
  Ref qe = mqe_extract_quadexpr(self);
  Ref src = object_scalar_array(qe.get());
  Ref qearr = spread_copies(src.get(), dims);
  return new_full(std::move(qearr), std::move(ndle));
}

Ref add_full_mlinexpr(PyObject *self, PyObject *other) {
  Ref own = mqe_ndle(self);
  Ref ndle = Ref::check(PyNumber_Add(own.get(), other));
  if (Ref r = mqe_terms_with_linear(self, ndle.get())) return r;
  Ref qearr = mqe_qearr(self);
  Ref spread = spread_copies(qearr.get(), dims_of(ndle.get()));
  return new_full(std::move(spread), std::move(ndle));
}

Ref add_compact_mquadexpr(PyObject *self, PyObject *other) {
  if (!mqe_is_compact(other)) {
    Ref tmp = mqe_to_full(self);
    return add_full_mquadexpr(tmp.get(), other);
  }
  Ref l = mqe_ndle(self), r = mqe_ndle(other);
  Ref ndle = Ref::check(PyNumber_Add(l.get(), r.get()));
  Ref incoming = Ref::check(PySequence_List(mqe_parts(self).get()));
  Ref theirs = mqe_parts(other);
  Ref joined = Ref::check(PySequence_InPlaceConcat(incoming.get(), theirs.get()));
  Py_ssize_t n = PyList_GET_SIZE(incoming.get());
  // A sum without elements holds no triple.
  if (n == 0 || count_of(dims_of(ndle.get())) == 0) {
    Ref empty = Ref::check(PyList_New(0));
    return new_compact(std::move(empty), std::move(ndle));
  }
  if (n == 1) {
    std::vector<Ref> t = unpack_exactly(PyList_GET_ITEM(incoming.get(), 0), 3);
    Ref parts = copied_triple_list(t[0].get(), t[1].get(), t[2].get());
    return new_compact(std::move(parts), std::move(ndle));
  }
  Ref ret = new_compact(std::move(incoming), std::move(ndle));
  mqe_concat_parts(ret.get());
  return ret;
}

Ref add_full_mquadexpr(PyObject *self, PyObject *other) {
  if (Ref r = mqe_terms_add(self, other)) return r;
  Ref o = mqe_is_compact(other) ? mqe_to_full(other) : Ref::borrow(other);
  Ref l = mqe_ndle(self), r = mqe_ndle(o.get());
  Ref ndle = Ref::check(PyNumber_Add(l.get(), r.get()));
  Ref a = mqe_qearr(self), b = mqe_qearr(o.get());
  CollectorPause pause;  // one new QuadExpr per element
  Ref qearr = object_result(Ref::check(PyNumber_Add(a.get(), b.get())));
  return new_full(std::move(qearr), std::move(ndle));
}

PyObject *add(PyObject *self, PyObject *other) {
  ensure_numpy();
  bool compact = compact_path(self);
  if (!compact) mqe_convert_to_full(self);
  if (is_mlinexpr(other) || is_instance_of(other, "MVar") || PyArray_Check(other) || is_sparse(other))
    return (compact ? add_compact_mlinexpr(self, other) : add_full_mlinexpr(self, other)).release();
  if (is_mquadexpr(other))
    return (compact ? add_compact_mquadexpr(self, other) : add_full_mquadexpr(self, other)).release();
  double v;
  if (is_var(other) || is_linexpr(other) || is_quadexpr(other) || to_scalar(other, &v)) {
    // A number goes to the linear part, as the in-place sum on a copy
    // puts it there; quadratic terms held as arrays stay so.
    if (!compact && !is_var(other) && !is_linexpr(other) && !is_quadexpr(other)) {
      Ref own = mqe_ndle(self);
      Ref ndle = Ref::check(PyNumber_Add(own.get(), other));
      if (Ref r = mqe_terms_with_linear(self, ndle.get())) return r.release();
    }
    Ref c = mqe_copy(self);
    return iadd(c.get(), other);
  }
  return not_implemented();
}

// ============================================================================================
// Scaling and division
// ============================================================================================

Ref imul_compact_scalar(PyObject *self, PyObject *other) {
  // The factor's value is read first: a scalar that the linear part takes
  // scales the quadratic part by that same value.
  double v = host_float(other);
  Ref f = Ref::check(PyFloat_FromDouble(v));
  scale_ndle(self, f.get());
  Triple t = extract_triple(self);
  if (t.Q) scale_data(t.Q.get(), v);
  return Ref::borrow(self);
}

Ref imul_compact_ndarray(PyObject *self, PyObject *arr) {
  // An array that the compact form can take has one entry, read before
  // anything changes; one without entries leaves no element to scale.
  bool single = PyArray_SIZE(pa(arr)) == 1;
  double v = single ? single_entry(arr) : 0.0;
  scale_ndle(self, arr);
  Triple t = extract_triple(self);
  if (t.Q) scale_data(t.Q.get(), single ? v : single_entry(arr));
  return Ref::borrow(self);
}

Ref imul_full_scalar(PyObject *self, PyObject *other) {
  double v = host_float(other);
  Ref qearr = mqe_qearr(self);
  std::vector<PyObject *> els = elements_of(qearr.get(), "_qearr");
  require_all_quadexpr(els);
  // The linear part refuses a non-finite factor before anything changes.
  Ref f = Ref::check(PyFloat_FromDouble(v));
  scale_ndle(self, f.get());
  for (PyObject *o : els) scale_quadexpr(as_quadexpr(o), v);
  return Ref::borrow(self);
}

Ref imul_full_ndarray(PyObject *self, PyObject *arr) {
  Ref qearr = mqe_qearr(self);
  Paired<double> p = pair_with<double>(qearr.get(), arr, "_qearr");
  require_all_quadexpr(p.left);
  scale_ndle(self, arr);
  for (size_t i = 0; i < p.left.size(); ++i) scale_quadexpr(as_quadexpr(p.left[i]), p.right[i]);
  return Ref::borrow(self);
}

PyObject *imul(PyObject *self, PyObject *other) {
  ensure_numpy();
  bool compact = compact_path(self);
  if (!compact) mqe_convert_to_full(self);
  if (!compact && mqe_terms_imul(self, other)) return Py_NewRef(self);
  if (PyArray_Check(other))
    return (compact ? imul_compact_ndarray(self, other) : imul_full_ndarray(self, other)).release();
  double v;
  if (!is_mquadexpr(other) && is_sparse(other)) {
    Ref dense = toarray(other);
    return (compact ? imul_compact_ndarray(self, dense.get()) : imul_full_ndarray(self, dense.get())).release();
  }
  if (!is_mquadexpr(other) && to_scalar(other, &v))
    return (compact ? imul_compact_scalar(self, other) : imul_full_scalar(self, other)).release();
  return not_implemented();
}

// ============================================================================================
// Elementwise multiplication
// ============================================================================================

Ref mul_full_ndarray(PyObject *self, PyObject *arr) {
  Ref own = mqe_ndle(self);
  Ref ndle = Ref::check(PyNumber_Multiply(own.get(), arr));
  Ref qearr = mqe_qearr(self);
  CollectorPause pause;  // one new QuadExpr per element
  Ref prod = object_result(Ref::check(PyNumber_Multiply(qearr.get(), arr)));
  return new_full(std::move(prod), std::move(ndle));
}

Ref mul_compact_ndarray(PyObject *self, PyObject *arr) {
  Ref own = mqe_ndle(self);
  Ref ndle = Ref::check(PyNumber_Multiply(own.get(), arr));
  std::vector<npy_intp> dims = dims_of(ndle.get());
  if (!quad_allows(dims)) {
    mqe_convert_to_full(self);
    return mul_full_ndarray(self, arr);
  }
  // A product without elements holds no triple (the multiplier may have
  // no entry then).
  if (count_of(dims) == 0) {
    Ref empty = Ref::check(PyList_New(0));
    return new_compact(std::move(empty), std::move(ndle));
  }
  double v = single_entry(arr);
  Ref parts = mqe_copy_parts(self);
  Ref seq = Ref::check(PySequence_Fast(parts.get(), "the quadratic parts must be a list"));
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq.get()); ++i) {
    Ref Q = Ref::check(PySequence_GetItem(PySequence_Fast_GET_ITEM(seq.get(), i), 1));
    scale_data(Q.get(), v);
  }
  return new_compact(std::move(parts), std::move(ndle));
}

PyObject *mul(PyObject *self, PyObject *other) {
  ensure_numpy();
  bool compact = compact_path(self);
  if (!compact) mqe_convert_to_full(self);
  if (!compact)
    if (Ref r = mqe_terms_mul(self, other)) return r.release();
  if (PyArray_Check(other))
    return (compact ? mul_compact_ndarray(self, other) : mul_full_ndarray(self, other)).release();
  if (is_mquadexpr(other) || is_mlinexpr(other)) return not_implemented();
  if (is_sparse(other)) {
    Ref dense = toarray(other);
    return (compact ? mul_compact_ndarray(self, dense.get()) : mul_full_ndarray(self, dense.get())).release();
  }
  double v;
  if (to_scalar(other, &v)) {
    Ref ret = mqe_copy(self);
    Ref f = Ref::check(PyFloat_FromDouble(host_float(other)));
    return PyNumber_InPlaceMultiply(ret.get(), f.get());
  }
  return not_implemented();
}

// ============================================================================================
// Matrix products
// ============================================================================================

Ref matmul_full(PyObject *self, PyObject *other, bool reflected);

// The linear product: `_ndle @ other` or `other @ _ndle`. MLinExpr's
// forward product takes sparse matrices but not sparse arrays, so another
// sparse operand is given to it as its dense array.
Ref linear_product(PyObject *self, PyObject *other, PyObject *dense, bool sparse, bool reflected) {
  Ref ndle = mqe_ndle(self);
  PyObject *op = sparse && (reflected || is_spmatrix(other)) ? other : dense;
  return Ref::check(reflected ? PyNumber_MatrixMultiply(op, ndle.get()) : PyNumber_MatrixMultiply(ndle.get(), op));
}

// The compact product: the product's shape decides first (its refusal
// comes with self still compact); a shape that the compact form cannot hold
// switches self to the full form for the full product. Otherwise the
// operand has one entry, which scales a copy of self's triple.
Ref matmul_compact(PyObject *self, PyObject *other, bool reflected) {
  Ref own = mqe_shape(self), theirs = shape_of(other);
  Ref res = reflected ? matmul_shape(theirs.get(), own.get(), true) : matmul_shape(own.get(), theirs.get(), true);
  if (!quad_allows(shape_dims(res.get()))) {
    mqe_convert_to_full(self);
    return matmul_full(self, other, reflected);
  }
  bool sparse = is_sparse(other);
  Ref dense = sparse ? toarray(other) : as_array(other);
  // An operand without entries gives a product without quadratic terms.
  bool entry = PyArray_SIZE(pa(dense)) > 0;
  double v = entry ? single_entry(dense.get()) : 0.0;
  Ref ndle = linear_product(self, other, dense.get(), sparse, reflected);
  Ref parts = entry ? mqe_copy_parts(self) : Ref::check(PyList_New(0));
  Ref seq = Ref::check(PySequence_Fast(parts.get(), "the quadratic parts must be a list"));
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq.get()); ++i) {
    Ref Q = Ref::check(PySequence_GetItem(PySequence_Fast_GET_ITEM(seq.get(), i), 1));
    scale_data(Q.get(), v);
  }
  return new_compact(std::move(parts), std::move(ndle));
}

// The full product: NumPy's matrix product of the object array with the
// dense operand (sums of scaled QuadExpr), always in the full form, then
// normalised; an empty inner dimension or result gives MQuadExpr.zeros.
Ref matmul_full(PyObject *self, PyObject *other, bool reflected) {
  Ref own = mqe_shape(self), theirs = shape_of(other);
  PyObject *left = reflected ? theirs.get() : own.get();
  PyObject *right = reflected ? own.get() : theirs.get();
  Ref res = matmul_shape(left, right, true);
  if (zero_rule(left, right, res.get())) return mqe_zeros(nullptr, shape_dims(res.get()));
  bool sparse = is_sparse(other);
  Ref dense = sparse ? toarray(other) : as_array(other);
  Ref ndle = linear_product(self, other, dense.get(), sparse, reflected);
  // Held term arrays give the product's elements without making their own.
  Ref prod = mqe_terms_matmul(self, dense.get(), reflected);
  if (!prod) {
    Ref qearr = mqe_qearr(self);
    CollectorPause pause;  // new QuadExpr objects for every product and sum
    prod = object_result(Ref::check(reflected ? PyNumber_MatrixMultiply(dense.get(), qearr.get())
                                              : PyNumber_MatrixMultiply(qearr.get(), dense.get())));
  }
  Ref ret = new_full(std::move(prod), std::move(ndle));
  mqe_normalize(ret.get());
  return ret;
}

PyObject *matmul_dispatch(PyObject *self, PyObject *other, bool reflected) {
  ensure_numpy();
  bool compact = compact_path(self);
  if (!compact) mqe_convert_to_full(self);
  if (!PyArray_Check(other) && (is_mquadexpr(other) || !is_sparse(other))) return not_implemented();
  return (compact ? matmul_compact(self, other, reflected) : matmul_full(self, other, reflected)).release();
}

// ============================================================================================
// Evaluation and clearing
// ============================================================================================

// The value x' Q y of a triple, the variables' values read in one library
// call for each of x and y.
double triple_value(const Triple &t) {
  Ref xv = Ref::check(PyArray_FROMANY(getattr(t.x.get(), RZ_STR("X")).get(), NPY_DOUBLE, 1, 1, NPY_ARRAY_CARRAY_RO));
  Ref yv = Ref::check(PyArray_FROMANY(getattr(t.y.get(), RZ_STR("X")).get(), NPY_DOUBLE, 1, 1, NPY_ARRAY_CARRAY_RO));
  Ref row = Ref::check(PyArray_FROMANY(getattr(t.Q.get(), RZ_STR("row")).get(), NPY_INTP, 1, 1, NPY_ARRAY_CARRAY_RO));
  Ref col = Ref::check(PyArray_FROMANY(getattr(t.Q.get(), RZ_STR("col")).get(), NPY_INTP, 1, 1, NPY_ARRAY_CARRAY_RO));
  Ref data = Ref::check(PyArray_FROMANY(getattr(t.Q.get(), RZ_STR("data")).get(), NPY_DOUBLE, 1, 1, NPY_ARRAY_CARRAY_RO));
  npy_intp n = PyArray_SIZE(pa(data)), nx = PyArray_SIZE(pa(xv)), ny = PyArray_SIZE(pa(yv));
  if (PyArray_SIZE(pa(row)) != n || PyArray_SIZE(pa(col)) != n)
    raise(PyExc_ValueError, "invalid COO matrix in a quadratic part of an MQuadExpr");
  const double *x = (const double *)PyArray_DATA(pa(xv)), *y = (const double *)PyArray_DATA(pa(yv));
  const npy_intp *r = (const npy_intp *)PyArray_DATA(pa(row)), *c = (const npy_intp *)PyArray_DATA(pa(col));
  const double *d = (const double *)PyArray_DATA(pa(data));
  double s = 0.0;
  for (npy_intp k = 0; k < n; ++k) {
    // Entries are read only inside the vectors' bounds.
    if (r[k] < 0 || r[k] >= nx || c[k] < 0 || c[k] >= ny)
      raise(PyExc_ValueError, "invalid COO matrix in a quadratic part of an MQuadExpr");
    s += x[r[k]] * d[k] * y[c[k]];
  }
  return s;
}

// The values of variables in the current solution, each read once (its
// `x`, as the scalar expressions read it). The handles are held, so that
// their addresses stay theirs while the cache lives.
struct ValueCache {
  std::unordered_map<PyObject *, double> seen;
  std::vector<Ref> held;
  double of(PyObject *var) {
    auto it = seen.find(var);
    if (it != seen.end()) return it->second;
    Ref x = getattr(var, RZ_STR("x"));
    double v = host_float(x.get());
    held.push_back(Ref::borrow(var));
    seen.emplace(var, v);
    return v;
  }
};

// QuadExpr.getValue() of one element: its constant, linear terms and
// quadratic terms, read in that order. The terms are copied first: reading
// a value runs host code, which must not change the lists being read.
double element_value(QuadExprObject *q, ValueCache &values) {
  quadexpr_flatten(q);
  LinExprObject *lin = as_linexpr(q->lin);
  double v = lin->constant;
  TermsCopy linear(lin->coeffs, lin->vars), first(q->coeffs, q->vars1), second(q->coeffs, q->vars2);
  for (size_t i = 0; i < linear.size(); ++i) v += linear.coeffs[i] * values.of(linear.vars.v[i]);
  for (size_t i = 0; i < first.size(); ++i)
    v += first.coeffs[i] * values.of(first.vars.v[i]) * values.of(second.vars.v[i]);
  return v;
}

Ref get_value(PyObject *self) {
  Ref ndle = mqe_ndle(self);
  Ref lin = call_method(ndle.get(), RZ_STR("getValue"));
  Ref ret = Ref::check(PyArray_FROM_OTF(lin.get(), NPY_DOUBLE, NPY_ARRAY_CARRAY | NPY_ARRAY_ENSURECOPY));
  double *out = (double *)PyArray_DATA(pa(ret));
  npy_intp size = PyArray_SIZE(pa(ret));
  if (mqe_is_compact(self)) {
    Triple t = extract_triple(self);
    if (t.Q && size > 0) out[0] += triple_value(t);
    return ret;
  }
  if (mqe_terms_add_values(self, out, size)) return ret;
  // The elements in C order, beside the values; each variable's value read
  // once.
  Ref qearr = mqe_qearr(self);
  Ref flat = Ref::check(PyArray_NewCopy(need_objects(qearr, "_qearr"), NPY_CORDER));
  if (PyArray_SIZE(pa(flat)) != size) raise(PyExc_ValueError, "_qearr and _ndle differ in shape");
  PyObject **els = (PyObject **)PyArray_DATA(pa(flat));
  ValueCache values;
  for (npy_intp i = 0; i < size; ++i) out[i] += element_value(mqe_element(object_at((const char *)&els[i])), values);
  return ret;
}

// Empties every QuadExpr of an object array in place, after checking that
// every element is one.
void clear_quad_array(PyObject *qearr) {
  std::vector<PyObject *> els = elements_of(qearr, "qearr");
  require_all_quadexpr(els);
  for (PyObject *o : els) quadexpr_clear(as_quadexpr(o));
}

void clear(PyObject *self) {
  Ref ndle = mqe_ndle(self);
  call_method(ndle.get(), RZ_STR("clear"));
  if (mqe_is_compact(self)) {
    Ref empty = Ref::check(PyList_New(0));
    set_field(self, RZ_STR("_quadparts"), empty.get());
    return;
  }
  clear_quad_array(mqe_qearr(self).get());
}

}  // namespace

// ============================================================================================
// The members
// ============================================================================================

// A worker member: self must be in the form the worker works on (and, for
// `quad_other`, the operand an MQuadExpr).
#define RZ_WORKER(name, compact, quad_other, body) \
  PyObject *name(PyObject *const *a) {             \
    ensure_numpy();                                \
    require_form(a[0], compact);                   \
    if (quad_other) require_mquadexpr(a[1]);       \
    return (body).release();                       \
  }

PyObject *mquadexpr_iadd(PyObject *const *a) { return iadd(a[0], a[1]); }
RZ_WORKER(mquadexpr_iadd_compact_mquadexpr, true, true, iadd_compact_mquadexpr(a[0], a[1]))
RZ_WORKER(mquadexpr_iadd_full_mquadexpr, false, true, iadd_full_mquadexpr(a[0], a[1]))
PyObject *mquadexpr_add(PyObject *const *a) { return add(a[0], a[1]); }
RZ_WORKER(mquadexpr_add_full_mlinexpr, false, false, add_full_mlinexpr(a[0], a[1]))
RZ_WORKER(mquadexpr_add_compact_mquadexpr, true, true, add_compact_mquadexpr(a[0], a[1]))
RZ_WORKER(mquadexpr_add_full_mquadexpr, false, true, add_full_mquadexpr(a[0], a[1]))
RZ_WORKER(mquadexpr_add_compact_mlinexpr, true, false, add_compact_mlinexpr(a[0], a[1]))
// The reflected sum is the sum with self on the left; a kind that it does
// not take is declined here too, so the exchange ends with the host's
// TypeError.
PyObject *mquadexpr_radd(PyObject *const *a) { return add(a[0], a[1]); }
PyObject *mquadexpr_sub(PyObject *const *a) { return subtract(a[0], a[1]); }
PyObject *mquadexpr_rsub(PyObject *const *a) { return subtract_from(a[0], a[1]); }
PyObject *mquadexpr_isub(PyObject *const *a) {
  Ref neg = negated(a[1]);
  return iadd(a[0], neg.get());
}

PyObject *mquadexpr_itruediv(PyObject *const *a) { return divide(a[0], a[1], true); }
PyObject *mquadexpr_truediv(PyObject *const *a) { return divide(a[0], a[1], false); }
PyObject *mquadexpr_imul(PyObject *const *a) { return imul(a[0], a[1]); }
RZ_WORKER(mquadexpr_imul_compact_scalar, true, false, imul_compact_scalar(a[0], a[1]))
RZ_WORKER(mquadexpr_imul_compact_ndarray, true, false, imul_compact_ndarray(a[0], as_array(a[1]).get()))
RZ_WORKER(mquadexpr_imul_full_scalar, false, false, imul_full_scalar(a[0], a[1]))
RZ_WORKER(mquadexpr_imul_full_ndarray, false, false, imul_full_ndarray(a[0], as_array(a[1]).get()))

PyObject *mquadexpr_mul(PyObject *const *a) { return mul(a[0], a[1]); }
// The element-wise product is the same in both orders; a kind that the
// product declines is declined here too (never handed back to the host's
// multiplication, which would ask the other operand's reflected product
// again without end).
PyObject *mquadexpr_rmul(PyObject *const *a) { return mul(a[0], a[1]); }
RZ_WORKER(mquadexpr_mul_compact_ndarray, true, false, mul_compact_ndarray(a[0], as_array(a[1]).get()))
RZ_WORKER(mquadexpr_mul_full_ndarray, false, false, mul_full_ndarray(a[0], as_array(a[1]).get()))

PyObject *mquadexpr_matmul(PyObject *const *a) { return matmul_dispatch(a[0], a[1], false); }
RZ_WORKER(mquadexpr_matmul_compact_ndarray_or_spmatrix, true, false, matmul_compact(a[0], a[1], false))
RZ_WORKER(mquadexpr_matmul_full_ndarray_or_spmatrix, false, false, matmul_full(a[0], a[1], false))
PyObject *mquadexpr_rmatmul(PyObject *const *a) { return matmul_dispatch(a[0], a[1], true); }
RZ_WORKER(mquadexpr_rmatmul_compact_ndarray_or_spmatrix, true, false, matmul_compact(a[0], a[1], true))
RZ_WORKER(mquadexpr_rmatmul_full_ndarray_or_spmatrix, false, false, matmul_full(a[0], a[1], true))

#undef RZ_WORKER

PyObject *mquadexpr_getValue(PyObject *const *a) {
  ensure_numpy();
  return get_value(a[0]).release();
}
PyObject *mquadexpr_getConstant(PyObject *const *a) {
  Ref ndle = mqe_ndle(a[0]);
  return call_method(ndle.get(), RZ_STR("getConstant")).release();
}
PyObject *mquadexpr_clear(PyObject *const *a) {
  ensure_numpy();
  clear(a[0]);
  return none();
}
PyObject *mquadexpr_clear_quad_array(PyObject *const *a) {
  ensure_numpy();
  clear_quad_array(a[0]);
  return none();
}

PyObject *mquadexpr_le(PyObject *const *a) { return compare_to(a, RZ_STR("LESS_EQUAL")); }
PyObject *mquadexpr_ge(PyObject *const *a) { return compare_to(a, RZ_STR("GREATER_EQUAL")); }
PyObject *mquadexpr_eq(PyObject *const *a) { return compare_to(a, RZ_STR("EQUAL")); }
PyObject *mquadexpr_ne(PyObject *const *) { raise_quelix(0, "Inequality constraints not supported"); }
PyObject *mquadexpr_pos(PyObject *const *a) { return mqe_copy(a[0]).release(); }
PyObject *mquadexpr_neg(PyObject *const *a) {
  Ref minus_one = Ref::check(PyFloat_FromDouble(-1.0));
  return PyNumber_Multiply(a[0], minus_one.get());
}

}  // namespace rz
