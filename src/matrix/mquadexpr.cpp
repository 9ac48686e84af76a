// The class MQuadExpr, an n-dimensional array of quadratic expressions whose
// quadratic part is compact or full and whose linear part is an MLinExpr
// (the forms and their invariants: mquadexpr.h). The members here are the
// forms' own: construction, the form tests and conversions, the builders,
// printing, indexing and element assignment, copies, normal forms and sums.
// The arithmetic members form their own run (mquadexpr_ops.h).
#include "matrix/mquadexpr.h"
#include "matrix/mle_terms.h"

#include <utility>
#include <vector>

#include "docs/matrix.h"
#include "expr/linexpr.h"
#include "expr/quadexpr.h"
#include "matrix/members.h"
#include "matrix/mlinexpr.h"
#include "matrix/mquadexpr_ops.h"
#include "matrix/mvar.h"
#include "matrix/shape.h"
#include "matrix/walk.h"
#include "services/units.h"
#include "runtime/errors.h"
#include "runtime/capsules.h"
#include "runtime/module.h"
#include "runtime/pyutil.h"

namespace rz {
namespace {

bool shapes_equal(PyObject *a, PyObject *b) {
  Ref sa = getattr(a, RZ_STR("shape")), sb = getattr(b, RZ_STR("shape"));
  return equals(sa.get(), sb.get());
}

// --- construction and form ------------------------------------------------------------

// __init__(self, qearr=None, quadparts=None, ndle=None): the objects given
// are kept, not copied. No field is set before the checks have passed.
PyObject *mquadexpr_init(PyObject *const *a) {
  ensure_numpy();
  PyObject *self = a[0], *qearr = a[1], *parts = a[2], *ndle = a[3];
  host_assert(ndle != Py_None);
  if (qearr != Py_None) {
    host_assert(parts == Py_None);
    if (assertions_enabled()) host_assert(shapes_equal(qearr, ndle));
    set_generic(self, RZ_STR("_qearr"), qearr);
    set_generic(self, RZ_STR("_quadparts"), Py_None);
    set_generic(self, RZ_STR("_ndle"), ndle);
    return none();
  }
  host_assert(parts != Py_None);
  Ref shape = getattr(ndle, RZ_STR("shape"));
  host_assert(mqe_allows_compact(shape.get()));
  Py_ssize_t count = PyObject_Length(parts);
  if (count < 0) throw_pyerr();
  if (assertions_enabled()) {
    Ref size = getattr(ndle, RZ_STR("size"));
    host_assert(as_size(size.get()) > 0 || count == 0);
  }
  Ref sp = Ref::check(PyImport_ImportModule("scipy.sparse"));
  Ref coo = getattr(sp.get(), "coo_matrix");
  // The unpacking runs also under -O; only the checks are skipped.
  Ref it = Ref::check(PyObject_GetIter(parts));
  while (Ref item = Ref(PyIter_Next(it.get()))) {
    std::vector<Ref> xqy = unpack_exactly(item.get(), 3);
    PyObject *x = xqy[0].get(), *Q = xqy[1].get(), *y = xqy[2].get();
    host_assert(check(PyObject_IsInstance(Q, coo.get())) != 0);
    if (assertions_enabled()) {
      host_assert(has_dtype(Q, "data", NPY_DOUBLE));
      host_assert(has_dtype(Q, "row", NPY_INT32) && has_dtype(Q, "col", NPY_INT32));
    }
    Ref Qshape = getattr(Q, RZ_STR("shape"));
    std::vector<Ref> mn = unpack_exactly(Qshape.get(), 2);
    if (assertions_enabled()) {
      for (auto [v, n] : {std::pair{x, mn[0].get()}, std::pair{y, mn[1].get()}}) {
        host_assert(is_instance_of(v, "MVar"));
        Ref vs = getattr(v, RZ_STR("shape"));
        Ref want = Ref::check(PyTuple_Pack(1, n));
        host_assert(equals(vs.get(), want.get()));
      }
    }
  }
  if (PyErr_Occurred()) throw_pyerr();
  set_generic(self, RZ_STR("_qearr"), Py_None);
  set_generic(self, RZ_STR("_quadparts"), parts);
  set_generic(self, RZ_STR("_ndle"), ndle);
  return none();
}

// _is_compact (property), with the form's checks.
bool checked_is_compact(PyObject *self) {
  bool compact = mqe_is_compact(self);
  // (term arrays, when held, stand in for the object array unmade)
  Ref ndle = mqe_ndle(self), qearr = need_field(self, RZ_STR("_qearr"));
  host_assert(ndle.get() != Py_None);
  if (compact) {
    host_assert(qearr.get() == Py_None);
    if (assertions_enabled()) host_assert(mqe_allows_compact(mqe_shape(self).get()));
  } else {
    host_assert(qearr.get() != Py_None);
    if (assertions_enabled() && !mqe_terms(self)) host_assert(shapes_equal(qearr.get(), ndle.get()));
  }
  return compact;
}
PyObject *mquadexpr_is_compact(PyObject *const *a) { return PyBool_FromLong(checked_is_compact(a[0])); }

PyObject *mquadexpr_allows_compact(PyObject *const *a) { return PyBool_FromLong(mqe_allows_compact(a[0])); }

PyObject *mquadexpr_shape(PyObject *const *a) {
  Ref shape = mqe_shape(a[0]);
  checked_is_compact(a[0]);
  return shape.release();
}
PyObject *mquadexpr_ndim(PyObject *const *a) { return PyObject_GetAttr(mqe_ndle(a[0]).get(), RZ_STR("ndim")); }
PyObject *mquadexpr_size(PyObject *const *a) { return PyObject_GetAttr(mqe_ndle(a[0]).get(), RZ_STR("size")); }

// item(self): a new QuadExpr, the sole element's quadratic and linear terms.
PyObject *mquadexpr_item(PyObject *const *a) {
  ensure_numpy();
  Ref target = mqe_is_compact(a[0]) ? mqe_to_full(a[0]) : Ref::borrow(a[0]);
  Ref qe = call_method(mqe_qearr(target.get()).get(), RZ_STR("item"));
  Ref le = call_method(mqe_ndle(target.get()).get(), RZ_STR("item"));
  return PyNumber_Add(qe.get(), le.get());
}

PyObject *mquadexpr_add_quadpart(PyObject *const *a) {
  ensure_numpy();
  mqe_add_quadpart(a[0], a[1], a[2], a[3]);
  return none();
}

PyObject *mquadexpr_zeros(PyObject *const *a) {
  ensure_numpy();
  return mqe_zeros(a[0], shape_dims(a[1])).release();
}
PyObject *mquadexpr_zeros_full(PyObject *const *a) {
  ensure_numpy();
  return mqe_zeros_full(a[0], shape_dims(a[1])).release();
}

// __repr__(self)
PyObject *mquadexpr_repr(PyObject *const *a) {
  ensure_numpy();
  PyObject *self = a[0];
  const char *mark = "";
  Ref target = Ref::borrow(self);
  if (mqe_is_compact(self)) {
    mark = parts_mark(mqe_part_count(self));
    target = mqe_to_full(self);
  }
  Ref ndle = mqe_ndle(target.get());
  Ref lin = mle_is_compact(ndle.get()) ? mle_to_full(ndle.get()) : ndle;
  // A large expression held as term arrays: only the elements the print
  // shows are made.
  if (mqe_terms(target.get()))
    if (Ref text = summarised_repr("MQuadExpr", mark, [&](npy_intp threshold, npy_intp edge) {
          return mqe_terms_shown(target.get(), lin.get(), threshold, edge);
        }))
      return text.release();
  Ref learr = mle_learr(lin.get()), qearr = mqe_qearr(target.get());
  Ref sum = Ref::check(PyNumber_Add(qearr.get(), learr.get()));
  Ref arr = Ref::check(PyArray_FromAny(sum.get(), nullptr, 0, 0, NPY_ARRAY_ENSUREARRAY, nullptr));
  if (!PyArray_Check(sum.get())) {
    arr = new_object_array({});
    put_object((PyObject **)PyArray_DATA(pa(arr)), std::move(sum));
  }
  return matrix_repr("MQuadExpr", arr.get(), mark).release();
}

// --- builders ------------------------------------------------------------------------------

PyObject *mquadexpr_from_mvar_times_mvar(PyObject *const *a) {
  ensure_numpy();
  return mqe_from_mvar_times_mvar(a[0], a[1], a[2], truthy(a[3])).release();
}
PyObject *mquadexpr_from_quad_expr(PyObject *const *a) {
  ensure_numpy();
  return mqe_from_quad_expr(a[0], a[1]).release();
}
PyObject *mquadexpr_from_mlinexpr(PyObject *const *a) {
  ensure_numpy();
  return mqe_from_mlinexpr(a[0], a[1], truthy(a[2])).release();
}

// _from_quadfun(cls, x, Q, y, c=None, z=None, d=None): x @ Q @ y + c @ z + d.
PyObject *mquadexpr_from_quadfun(PyObject *const *a) {
  ensure_numpy();
  PyObject *cls = a[0], *x = a[1], *Q = a[2], *y = a[3], *c = a[4], *z = a[5], *d = a[6];
  Ref xs = getattr(x, RZ_STR("shape")), Qs = getattr(Q, RZ_STR("shape")), ys = getattr(y, RZ_STR("shape"));
  Ref xq = matmul_shape(xs.get(), Qs.get(), true);
  Ref quad_shape = matmul_shape(xq.get(), ys.get(), true);
  Ref lin = mle_zeros(nullptr, shape_dims(quad_shape.get()));
  if (c != Py_None) {
    Ref cz = Ref::check(PyNumber_MatrixMultiply(c, z));
    lin = Ref::check(PyNumber_Add(lin.get(), cz.get()));
  }
  if (d != Py_None) lin = Ref::check(PyNumber_Add(lin.get(), d));
  Ref lin_shape = getattr(lin.get(), RZ_STR("shape"));
  PyObject *shapes[] = {quad_shape.get(), lin_shape.get()};
  Ref res_shape = broadcast_shapes(shapes, 2);
  std::vector<npy_intp> dims = shape_dims(res_shape.get());
  Ref zeros = Ref::check(PyArray_ZEROS((int)dims.size(), dims.data(), NPY_DOUBLE, 0));
  lin = Ref::check(PyNumber_Add(lin.get(), zeros.get()));
  // A result without elements (an operand with a zero extent beside a
  // longer one) has no quadratic term: its linear part alone, as either
  // worker would fail on it.
  if (PyArray_SIZE(pa(zeros)) == 0) return mqe_from_mlinexpr(cls, lin.get()).release();
  Ref keep = getattr(cls, RZ_STR("_keep_compact"));
  bool compact = truthy(keep.get()) && truthy(call_attr(cls, "_allows_compact", {res_shape.get()}).get());
  return call_attr(cls, compact ? "_from_quadfun_compact" : "_from_quadfun_full", {x, Q, y, lin.get()}).release();
}

// Whether a shape's entries have a product equal to their largest entry (a
// vector in any orientation); NumPy's error for an empty shape.
bool is_vector_shape(PyObject *shape) {
  std::vector<npy_intp> dims = shape_dims(shape);
  if (dims.empty()) raise(PyExc_ValueError, "zero-size array to reduction operation maximum which has no identity");
  npy_intp prod = 1, max = dims[0];
  for (npy_intp d : dims) {
    prod *= d;
    if (d > max) max = d;
  }
  return prod == max;
}

// A new one-dimensional MVar over the C-order flattening of an MVar's array.
Ref flat_mvar(PyObject *mvar) {
  Ref arr = array_of(mvar_vararr(mvar).get());
  return new_mvar(Ref::check(PyArray_Flatten(pa(arr), NPY_CORDER)));
}

PyObject *mquadexpr_from_quadfun_compact(PyObject *const *a) {
  ensure_numpy();
  PyObject *cls = a[0], *x = a[1], *Q = a[2], *y = a[3], *ndle = a[4];
  if (assertions_enabled()) {
    host_assert(is_vector_shape(getattr(x, RZ_STR("shape")).get()));
    host_assert(is_vector_shape(getattr(y, RZ_STR("shape")).get()));
  }
  Ref xf = flat_mvar(x);
  require_valid_compressed(Q);
  Ref sp = Ref::check(PyImport_ImportModule("scipy.sparse"));
  Ref coo = getattr(sp.get(), "coo_matrix");
  Ref dtype = text("float");
  PyObject *argv[] = {Q, Py_True, dtype.get()};
  Ref kwnames = Ref::check(Py_BuildValue("(ss)", "copy", "dtype"));
  Ref Qc = Ref::check(PyObject_Vectorcall(coo.get(), argv, 1, kwnames.get()));
  Ref yf = flat_mvar(y);
  Ref triple = Ref::check(PyTuple_Pack(3, xf.get(), Qc.get(), yf.get()));
  Ref parts = Ref::check(PyList_New(1));
  PyList_SET_ITEM(parts.get(), 0, triple.release());
  return mqe_new_compact(cls, std::move(parts), Ref::borrow(ndle)).release();
}

PyObject *mquadexpr_from_quadfun_full(PyObject *const *a) {
  ensure_numpy();
  PyObject *cls = a[0], *x = a[1], *Q = a[2], *y = a[3], *ndle = a[4];
  Ref sp = Ref::check(PyImport_ImportModule("scipy.sparse"));
  Ref spmatrix = getattr(sp.get(), "spmatrix");
  Ref dense = Ref::borrow(Q);
  if (check(PyObject_IsInstance(Q, spmatrix.get()))) dense = call_method(Q, RZ_STR("toarray"));
  Ref xa = mvar_vararr(x), ya = mvar_vararr(y);
  Ref xq = Ref::check(PyNumber_MatrixMultiply(xa.get(), dense.get()));
  Ref prod = Ref::check(PyNumber_MatrixMultiply(xq.get(), ya.get()));
  Ref prod_arr = Ref::check(PyArray_FromAny(prod.get(), nullptr, 0, 0, NPY_ARRAY_ENSUREARRAY, nullptr));
  Ref lin_shape = getattr(ndle, RZ_STR("shape"));
  std::vector<npy_intp> dims = shape_dims(lin_shape.get());
  Ref zeros = Ref::check(PyArray_ZEROS((int)dims.size(), dims.data(), NPY_DOUBLE, 0));
  Ref sum = Ref::check(PyNumber_Add(prod_arr.get(), zeros.get()));
  Ref qearr = Ref::check(PyArray_FromAny(sum.get(), nullptr, 0, 0, NPY_ARRAY_ENSUREARRAY, nullptr));
  if (!PyArray_Check(sum.get())) {
    qearr = new_object_array({});
    put_object((PyObject **)PyArray_DATA(pa(qearr)), std::move(sum));
  }
  return mqe_new_full(cls, std::move(qearr), Ref::borrow(ndle)).release();
}

// --- indexing and element assignment -------------------------------------------------------

// __getitem__(self, obj): a view shares the elements; a selection that NumPy
// copied (any advanced index) gets elements of its own.
PyObject *mquadexpr_getitem(PyObject *const *a) {
  ensure_numpy();
  PyObject *self = a[0], *obj = a[1];
  if (Ref r = mqe_terms_getitem(self, obj)) return r.release();
  mqe_convert_to_full(self);
  Ref ndle = mqe_ndle(self);
  Ref lin = Ref::check(PyObject_GetItem(ndle.get(), obj));
  Ref qearr = mqe_qearr(self);
  Ref sub = Ref::check(PyObject_GetItem(qearr.get(), obj));
  if (!PyArray_Check(sub.get())) {
    Ref arr = new_object_array({});
    put_object((PyObject **)PyArray_DATA(pa(arr)), std::move(sub));
    return mqe_new_full(nullptr, std::move(arr), std::move(lin)).release();
  }
  Ref field_arr = array_of(qearr.get());
  if (looks_into(pa(sub), pa(field_arr))) return mqe_new_full(nullptr, std::move(sub), std::move(lin)).release();
  return mqe_new_full(nullptr, copy_quadexpr_array(sub.get()), std::move(lin)).release();
}

// _setitem_linear(self, obj, value): the region's quadratic terms are
// cleared once the linear part has taken the value, so that a value the
// linear part refuses leaves the region as it was.
void setitem_linear(PyObject *self, PyObject *obj, PyObject *value) {
  Ref qearr = mqe_qearr(self);
  Ref sel = selection(qearr.get(), obj);
  std::vector<Ref> region = mqe_elements(sel.get());
  Ref ndle = mqe_ndle(self);
  check(PyObject_SetItem(ndle.get(), obj, value));
  for (const Ref &q : region) quadexpr_clear(as_quadexpr(q.get()));
}

// _setitem_mquadexpr(self, obj, value), value in the full form: the linear
// part first; then every region element gets copies of the term lists of
// the value's element broadcast to it (the value read as it was before).
// A region element keeps its identity but not its chain of pending
// summands, whose terms would otherwise stay part of its value.
void setitem_mquadexpr(PyObject *self, PyObject *obj, PyObject *value) {
  Ref ndle = mqe_ndle(self), vndle = mqe_ndle(value);
  check(PyObject_SetItem(ndle.get(), obj, vndle.get()));
  Ref qearr = mqe_qearr(self);
  Ref sel = selection(qearr.get(), obj);
  Ref vqearr = mqe_qearr(value);
  if (PyArray_SIZE(pa(array_of(sel.get()))) == 0)
    raise(PyExc_ValueError, "Iteration of zero-sized operands is not enabled");
  if (all_refs_match(sel.get(), vqearr.get())) return;
  Ref source = copy_quadexpr_array(vqearr.get());
  auto pairs = broadcast_pairs(sel.get(), source.get(), NPY_OBJECT, mqe_element);
  for (auto &[t, s] : pairs) {
    QuadExprObject *src = mqe_element(s.get());
    quadexpr_flatten(src);
    QuadExprObject *target = as_quadexpr(t.get());
    quadexpr_clear(target);
    quadexpr_set_terms(target, src->coeffs, src->vars1, src->vars2);
  }
}

// __setitem__(self, obj, value)
PyObject *mquadexpr_setitem(PyObject *const *a) {
  ensure_numpy();
  PyObject *self = a[0], *obj = a[1], *value = a[2];
  mqe_convert_to_full(self);
  double scalar;
  if (is_var(value) || is_linexpr(value) || is_instance_of(value, "MVar") || is_mlinexpr(value) ||
      PyArray_Check(value)) {
    setitem_linear(self, obj, value);
  } else if (is_quadexpr(value)) {
    Ref v = mqe_from_quad_expr(nullptr, value);
    setitem_mquadexpr(self, obj, v.get());
  } else if (is_mquadexpr(value)) {
    Ref v = Ref::borrow(value);
    if (mqe_is_compact(value)) {
      v = mqe_copy(value);
      mqe_convert_to_full(v.get());
    }
    setitem_mquadexpr(self, obj, v.get());
  } else if (to_scalar(value, &scalar)) {
    setitem_linear(self, obj, value);
  } else {
    Ref arr = assigned_float_array(value, "MQuadExpr");
    setitem_linear(self, obj, arr.get());
  }
  return none();
}

// --- copies, normal forms, sums ---------------------------------------------------------------

PyObject *mquadexpr_copy_quadparts(PyObject *const *a) {
  ensure_numpy();
  return mqe_copy_parts(a[0]).release();
}

// sum(self, axis=None): every result element gets the quadratic terms of
// the elements summed into it, in the memory order of the element array.
PyObject *mquadexpr_sum(PyObject *const *a) {
  ensure_numpy();
  PyObject *self = a[0], *axis = a[1];
  if (mqe_terms(self))
    if (Ref r = mqe_terms_sum(self, axis)) return r.release();
  Ref qearr_field = mqe_full_qearr(self);
  Ref qearr = array_of(qearr_field.get());
  std::vector<int> axes = reduction_axes(axis, PyArray_NDIM(pa(qearr)));
  std::vector<npy_intp> dims = reduced_dims(pa(qearr), axes);
  if (PyArray_SIZE(pa(qearr)) == 0) raise(PyExc_ValueError, "Iteration of zero-sized operands is not enabled");
  Ref ndle = mqe_ndle(self);
  Ref lin = call_method(ndle.get(), RZ_STR("sum"), axis);
  if (assertions_enabled()) {
    Ref lin_shape = getattr(lin.get(), RZ_STR("shape"));
    Ref want = shape_tuple(dims);
    host_assert(equals(lin_shape.get(), want.get()));
  }
  Ref out = mqe_from_mlinexpr(nullptr, lin.get(), true);
  mqe_flatten(self);
  Ref out_qearr = array_of(mqe_qearr(out.get()).get());
  reduce_walk(pa(qearr), pa(out_qearr), axes, [](PyObject *summand, PyObject *sum) {
    QuadExprObject *s = mqe_element(summand);
    QuadExprObject *t = mqe_element(sum);
    t->coeffs.insert(t->coeffs.end(), s->coeffs.begin(), s->coeffs.end());
    for (PyObject *v : s->vars1) t->vars1.push_back(Py_NewRef(v));
    for (PyObject *v : s->vars2) t->vars2.push_back(Py_NewRef(v));
  });
  return out.release();
}

constexpr auto kMQuadExprMembers = join_members(
    std::to_array<Member>({
    {"__array_priority__", Kind::Value, "100"},
    {"_keep_compact", Kind::Value, "1"},
    {"__init__", Kind::Method, "(self, qearr=None, quadparts=None, ndle=None)", mquadexpr_init},
    {"__repr__", Kind::Method, "(self)", mquadexpr_repr},
    {"shape", Kind::Property, "(self)", mquadexpr_shape, docs::kMQuadExpr_shape},
    {"ndim", Kind::Property, "(self)", mquadexpr_ndim, docs::kMQuadExpr_ndim},
    {"size", Kind::Property, "(self)", mquadexpr_size, docs::kMQuadExpr_size},
    {"_is_compact", Kind::Property, "(self)", mquadexpr_is_compact},
    {"_allows_compact", Kind::StaticMethod, "(shape)", mquadexpr_allows_compact},
    {"item", Kind::Method, "(self)", mquadexpr_item, docs::kMQuadExpr_item},
    {"_add_quadpart", Kind::Method, "(self, x, Q, y)", mquadexpr_add_quadpart},
    {"_concat_quadparts", Kind::Method, "(self)", returns_none<mqe_concat_parts>},
    {"_extract_xQy", Kind::Method, "(self)", returns1<mqe_extract_xQy>},
    {"_extract_quadexpr", Kind::Method, "(self)", returns1<mqe_extract_quadexpr>},
    {"_to_full", Kind::Method, "(self)", returns1<mqe_to_full>},
    {"_convert_to_full", Kind::Method, "(self)", returns_none<mqe_convert_to_full>},
    {"zeros", Kind::ClassMethod, "(cls, shape)", mquadexpr_zeros, docs::kMQuadExpr_zeros},
    {"_zeros_full", Kind::ClassMethod, "(cls, shape)", mquadexpr_zeros_full},
    {"_from_mvar_times_mvar", Kind::ClassMethod,
     "(cls, mvar_left, mvar_right, force_full=False)", mquadexpr_from_mvar_times_mvar},
    {"_from_quad_expr", Kind::ClassMethod, "(cls, qe)", mquadexpr_from_quad_expr},
    {"_from_quadfun", Kind::ClassMethod, "(cls, x, Q, y, c=None, z=None, d=None)", mquadexpr_from_quadfun},
    {"_from_quadfun_compact", Kind::ClassMethod, "(cls, x, Q, y, ndle)", mquadexpr_from_quadfun_compact},
    {"_from_quadfun_full", Kind::ClassMethod, "(cls, x, Q, y, ndle)", mquadexpr_from_quadfun_full},
    {"_from_mlinexpr", Kind::ClassMethod, "(cls, ndle, force_full=False)", mquadexpr_from_mlinexpr},
    {"__getitem__", Kind::Method, "(self, obj)", mquadexpr_getitem},
    {"__setitem__", Kind::Method, "(self, obj, value)", mquadexpr_setitem},
    {"_setitem_linear", Kind::Method, "(self, obj, value)", returns_none3<setitem_linear>},
    {"_setitem_mquadexpr", Kind::Method, "(self, obj, value)", returns_none3<setitem_mquadexpr>},
    {"copy", Kind::Method, "(self)", returns1<mqe_copy>, docs::kMQuadExpr_copy},
    {"_copy_compact", Kind::Method, "(self)", returns1<mqe_copy_compact>},
    {"_copy_quadparts", Kind::Method, "(self)", mquadexpr_copy_quadparts},
    {"_copy_full", Kind::Method, "(self)", returns1<mqe_copy_full>},
    {"_normalize", Kind::Method, "(self)", returns_none<mqe_normalize>},
    {"_flatten", Kind::Method, "(self)", returns_none<mqe_flatten>},
    {"sum", Kind::Method, "(self, axis=None)", mquadexpr_sum, docs::kMQuadExpr_sum},
    }),
    kMQuadExprOpsMembers);

constexpr ClassDecl kMQuadExpr = class_decl("MQuadExpr", "object", docs::kMQuadExpr, kMQuadExprMembers);

}  // namespace

void unit_mquadexpr() { mqe_register_class(define_class(kMQuadExpr)); }

}  // namespace rz
