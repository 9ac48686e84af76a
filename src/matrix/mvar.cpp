// The class MVar, an n-dimensional array of Var handles of one model.
//
// An MVar keeps two fields in its instance dictionary: `_vararr`, a NumPy
// object array of the handles that no other object shares (every MVar is
// made over a copy, which keeps the memory layout of its source), and
// `_cmodel`, the model handle of its first element in C order when it was
// made (None without elements). The members apply NumPy's own operations
// to the array, so shapes, indexing and their errors are NumPy's; the
// arithmetic hands over to MLinExpr and MQuadExpr.
#include "matrix/mvar.h"

#include <cmath>
#include <string>
#include <vector>

#include "docs/matrix.h"
#include "expr/linexpr.h"
#include "handles/handle_common.h"
#include "matrix/matrix_attr.h"
#include "matrix/mlinexpr.h"
#include "matrix/mle_terms.h"
#include "matrix/shape.h"
#include "matrix/walk.h"
#include "services/units.h"
#include "runtime/errors.h"
#include "runtime/capsules.h"
#include "runtime/module.h"
#include "runtime/pyutil.h"

namespace rz {

namespace {

// The class made at import; new_mvar takes its short way only while the
// module's name MVar is bound to it.
PyObject *g_mvar_class = nullptr;

PyObject *key_vararr() { return RZ_STR("_vararr"); }

// A new instance of the class `cls` with nothing set: the allocation that a
// call of the class makes before its __init__.
Ref bare_instance(PyObject *cls) {
  PyTypeObject *t = (PyTypeObject *)cls;
  Ref no_args = Ref::check(PyTuple_New(0));
  return Ref::check(t->tp_new(t, no_args.get(), nullptr));
}

// Writes a field of a new instance (no class of these has a descriptor of
// the field's name, so this is the instance dictionary).
void store(PyObject *self, PyObject *key, PyObject *value) {
  check(PyObject_GenericSetAttr(self, key, value));
}

// np.array(arr, copy=True): a new base-class array in the memory layout of
// its source (NumPy's order "K"); non-arrays are read by NumPy.
Ref copy_array(PyObject *arr) {
  return Ref::check(PyArray_FromAny(arr, nullptr, 0, 0,
                                    NPY_ARRAY_ENSURECOPY | NPY_ARRAY_ENSUREARRAY, nullptr));
}

// Whether `arr` can stand for its own copy: an array of the base class that
// owns its data, is writeable and contiguous, is referenced only by the
// caller and is nobody's view.
bool sole_owner(PyObject *arr) {
  if (!PyArray_CheckExact(arr) || Py_REFCNT(arr) != 1) return false;
  PyArrayObject *a = (PyArrayObject *)arr;
  int flags = PyArray_FLAGS(a);
  return PyArray_BASE(a) == nullptr && (flags & NPY_ARRAY_OWNDATA) &&
         (flags & NPY_ARRAY_WRITEABLE) && (flags & NPY_ARRAY_ALIGNED) &&
         (flags & (NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_F_CONTIGUOUS));
}

// `_cmodel` of the element at the all-zero index (the first in C order),
// read by the host's attribute look-up; None when there is no element.
Ref first_cmodel(PyArrayObject *arr) {
  if (PyArray_SIZE(arr) == 0) return Ref::borrow(Py_None);
  Ref first;
  if (PyArray_TYPE(arr) == NPY_OBJECT)
    first = Ref::borrow(object_at(PyArray_BYTES(arr)));
  else
    first = Ref::check(PyArray_Scalar(PyArray_DATA(arr), PyArray_DESCR(arr), (PyObject *)arr));
  return getattr(first.get(), key_cmodel());
}

// The constructor's last steps: `_cmodel` read first, so that a failure
// stores nothing, then `_vararr` and `_cmodel`.
void set_fields(PyObject *self, PyObject *arr) {
  Ref cmodel = first_cmodel((PyArrayObject *)arr);
  store(self, key_vararr(), arr);
  store(self, key_cmodel(), cmodel.get());
}

// `_vararr` as an array, NumPy loaded.
Ref vararr_array(PyObject *self) {
  ensure_numpy();
  Ref field = mvar_vararr(self);
  return as_ndarray(field.get());
}

PyArrayObject *pa(const Ref &r) { return (PyArrayObject *)r.get(); }

// --- construction and conversions ------------------------------------------------

// Reads a rectangular nest of lists and tuples whose leaves are all Var
// handles: its shape (one extent per level) and its leaves in C order, held
// here so that code run by the instance tests cannot free them. False for
// anything else (ragged, other leaves, too deep), which NumPy then reads.
bool read_nested_vars(PyObject *root, std::vector<npy_intp> &shape, std::vector<Ref> &leaves) {
  constexpr size_t kMaxDepth = 32;  // NumPy 1.x's most dimensions
  PyObject *o = root;
  while (PyList_Check(o) || PyTuple_Check(o)) {
    if (shape.size() == kMaxDepth) return false;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(o);
    shape.push_back(n);
    if (n == 0) break;
    o = PySequence_Fast_GET_ITEM(o, 0);
  }
  if (shape.empty()) return false;  // not a list or tuple at all
  // The walk: a node above the last level must be a list or tuple of
  // shape[depth] items, a node at the last level a handle.
  struct Walk {
    const std::vector<npy_intp> &shape;
    std::vector<Ref> &leaves;
    bool node(PyObject *o, size_t depth) {
      if (depth == shape.size()) {
        Ref keep = Ref::borrow(o);
        if (!is_var(o)) return false;
        leaves.push_back(std::move(keep));
        return true;
      }
      if (!(PyList_Check(o) || PyTuple_Check(o)) || PySequence_Fast_GET_SIZE(o) != shape[depth])
        return false;
      // The node's items are held while they are examined.
      Ref items = Ref::check(PySequence_Tuple(o));
      for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items.get()); ++i)
        if (!node(PyTuple_GET_ITEM(items.get(), i), depth + 1)) return false;
      return true;
    }
  } walk{shape, leaves};
  return walk.node(root, 0);
}

// The object array of a nest that read_nested_vars read; null (no error
// set) when `source` is not such a nest.
Ref array_of_nested_vars(PyObject *source) {
  std::vector<npy_intp> shape;
  std::vector<Ref> leaves;
  if (!read_nested_vars(source, shape, leaves)) return Ref();
  Ref arr = Ref::check(PyArray_SimpleNew(static_cast<int>(shape.size()), shape.data(), NPY_OBJECT));
  PyObject **data = (PyObject **)PyArray_DATA(pa(arr));
  for (size_t i = 0; i < leaves.size(); ++i) put_object(&data[i], std::move(leaves[i]));
  return arr;
}

// __init__(self, arr)
PyObject *mvar_init(PyObject *const *a) {
  ensure_numpy();
  Ref source = Ref::borrow(a[1]);
  if (is_var(a[1])) {
    check(PyErr_WarnEx(PyExc_DeprecationWarning,
                       "The MVar constructor is deprecated, use MVar.fromvar instead", 1));
    source = Ref::check(PyList_New(1));
    PyList_SET_ITEM(source.get(), 0, Py_NewRef(a[1]));
  } else if (!PyArray_Check(a[1])) {
    check(PyErr_WarnEx(PyExc_DeprecationWarning,
                       "The MVar constructor is deprecated, use MVar.fromlist instead", 1));
  }
  // A nest of handles is shaped here as NumPy would shape it (without its
  // probes of every handle); the result is a new array of its own.
  Ref arr = PyArray_Check(source.get()) ? Ref() : array_of_nested_vars(source.get());
  if (!arr) arr = copy_array(source.get());
  set_fields(a[0], arr.get());
  return none();
}

// __repr__(self)
PyObject *mvar_repr(PyObject *const *a) {
  Ref arr = vararr_array(a[0]);
  Ref shape = getattr(arr.get(), RZ_STR("shape"));
  Positions positions = raw_indices(arr.get(), key_colno());
  bool awaiting = false, removed = false;
  for (int p : *positions) {
    awaiting |= p == -1;
    removed |= p <= -2;
  }
  Ref field = mvar_vararr(a[0]);
  Ref elements = Ref::check(PyObject_Repr(field.get()));
  // NumPy ends the text of an object array with ", dtype=object)", on the
  // last line or on one of its own: cut at the last comma.
  Py_ssize_t len = PyUnicode_GET_LENGTH(elements.get());
  Py_ssize_t comma = PyUnicode_FindChar(elements.get(), ',', 0, len, -1);
  if (comma == -2) throw_pyerr();
  Py_ssize_t end = comma >= 0 ? comma : (len > 0 ? len - 1 : 0);
  Ref cut = Ref::check(PyUnicode_Substring(elements.get(), 0, end));
  return PyUnicode_FromFormat("<MVar %S%s%s>\n%U)", shape.get(),
                              awaiting ? " *awaiting update*" : "",
                              removed ? " (some removed)" : "", cut.get());
}

// copy(self)
PyObject *mvar_copy(PyObject *const *a) {
  ensure_numpy();
  return new_mvar(mvar_vararr(a[0])).release();
}

// tolist(self)
PyObject *mvar_tolist(PyObject *const *a) {
  Ref arr = vararr_array(a[0]);
  return PyArray_ToList(pa(arr));
}

// fromlist(varlist)
PyObject *mvar_fromlist(PyObject *const *a) {
  ensure_numpy();
  // Lists (and tuples, nested) of handles fill the array directly, as
  // NumPy would shape it, without its probes of every handle for array
  // protocols. Anything else: NumPy's np.array(varlist, dtype="O"), its
  // shape discovery and its errors.
  Ref arr = array_of_nested_vars(a[0]);
  if (!arr)
    arr = Ref::check(PyArray_FromAny(a[0], PyArray_DescrFromType(NPY_OBJECT), 0, 0,
                                     NPY_ARRAY_ENSUREARRAY, nullptr));
  return new_mvar(std::move(arr)).release();
}

// A new 0-dimensional object array holding `obj`.
Ref scalar_array(PyObject *obj) {
  Ref arr = Ref::check(PyArray_NewFromDescr(&PyArray_Type, PyArray_DescrFromType(NPY_OBJECT), 0,
                                            nullptr, nullptr, nullptr, 0, nullptr));
  put_object((PyObject **)PyArray_DATA(pa(arr)), Ref::borrow(obj));
  return arr;
}

// fromvar(var): a handle wrapped here, anything else as NumPy's
// np.array(var, dtype="O") makes it.
PyObject *mvar_fromvar(PyObject *const *a) {
  ensure_numpy();
  if (is_var(a[0])) return new_mvar(scalar_array(a[0])).release();
  Ref arr = Ref::check(PyArray_FromAny(a[0], PyArray_DescrFromType(NPY_OBJECT), 0, 0,
                                       NPY_ARRAY_ENSUREARRAY, nullptr));
  return new_mvar(std::move(arr)).release();
}

// --- views and indexing --------------------------------------------------------------

// transpose(self), and the property T
PyObject *mvar_transpose(PyObject *const *a) {
  Ref arr = vararr_array(a[0]);
  return new_mvar(Ref::check(PyArray_Transpose(pa(arr), nullptr))).release();
}

// reshape(self, *shape, order='C')
PyObject *mvar_reshape(PyObject *const *a) {
  Ref arr = vararr_array(a[0]);
  PyObject *shape = a[1];  // the tuple of positional arguments
  std::vector<PyObject *> argv{arr.get()};
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(shape); ++i) argv.push_back(PyTuple_GET_ITEM(shape, i));
  size_t nargs = argv.size();
  argv.push_back(a[2]);
  Ref kwnames = Ref::check(Py_BuildValue("(s)", "order"));
  Ref name = text("reshape");
  Ref r = Ref::check(PyObject_VectorcallMethod(name.get(), argv.data(), nargs, kwnames.get()));
  return new_mvar(std::move(r)).release();
}

// x[i] for an int i on a one-dimensional array of the base class: the
// element read straight from the array's memory (no index tuple, no NumPy
// indexing) and, when it is a handle, wrapped here. Null (no error set)
// where NumPy's indexing must answer: other keys and arrays, a position out
// of range (NumPy words the IndexError), an element that is no handle.
Ref getitem_position(PyObject *field, PyObject *key) {
  if (!PyLong_CheckExact(key) || !PyArray_CheckExact(field)) return Ref();
  PyArrayObject *arr = (PyArrayObject *)field;
  if (PyArray_NDIM(arr) != 1 || PyArray_TYPE(arr) != NPY_OBJECT) return Ref();
  Py_ssize_t i = PyLong_AsSsize_t(key);
  if (i == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return Ref();
  }
  npy_intp n = PyArray_DIM(arr, 0);
  if (i < 0) i += n;
  if (i < 0 || i >= n) return Ref();
  // Held: the instance test may run code that rewrites the array.
  Ref element = Ref::borrow(object_at(PyArray_BYTES(arr) + i * PyArray_STRIDE(arr, 0)));
  if (!is_var(element.get())) return Ref();
  return new_mvar(scalar_array(element.get()));
}

// __getitem__(self, obj)
PyObject *mvar_getitem(PyObject *const *a) {
  ensure_numpy();
  Ref field = mvar_vararr(a[0]);
  if (Ref one = getitem_position(field.get(), a[1])) return one.release();
  Ref sub = Ref::check(PyObject_GetItem(field.get(), a[1]));
  if (PyArray_Check(sub.get())) return new_mvar(std::move(sub)).release();
  // One element: a 0-dimensional array of its own, made here rather than
  // by np.array(sub), which would probe the handle for array protocols.
  if (is_var(sub.get())) return new_mvar(scalar_array(sub.get())).release();
  Ref wrapped = Ref::check(PyArray_FromAny(sub.get(), nullptr, 0, 0, 0, nullptr));
  return new_mvar(std::move(wrapped)).release();
}

// item(self)
PyObject *mvar_item(PyObject *const *a) {
  Ref arr = vararr_array(a[0]);
  return PyObject_CallMethod(arr.get(), "item", nullptr);
}

// _squeeze(self, axis=None)
PyObject *mvar_squeeze(PyObject *const *a) {
  Ref arr = vararr_array(a[0]);
  PyObject *argv[] = {arr.get(), a[1]};
  Ref kwnames = Ref::check(Py_BuildValue("(s)", "axis"));
  Ref name = text("squeeze");
  return new_mvar(Ref::check(PyObject_VectorcallMethod(name.get(), argv, 1, kwnames.get())))
      .release();
}

// diagonal(self, offset=0, axis1=0, axis2=1)
PyObject *mvar_diagonal(PyObject *const *a) {
  Ref arr = vararr_array(a[0]);
  Ref d = Ref::check(
      PyObject_CallMethod(arr.get(), "diagonal", "OOO", a[1], a[2], a[3]));
  return new_mvar(std::move(d)).release();
}

// --- type name, index arrays, shape --------------------------------------------------

PyObject *mvar_typename(PyObject *const *) { return PyUnicode_FromString("MVar"); }
PyObject *mvar_typeenum(PyObject *const *) { return PyLong_FromLong(QLX_OBJ_VAR); }

// _idxarr(self)
PyObject *mvar_idxarr(PyObject *const *a) {
  Ref arr = vararr_array(a[0]);
  return index_array(arr.get(), key_colno()).release();
}

// _indexed_data(self, a, dtype): the entries of the vector `a` at the
// positions of the variables. A variable without a position (not yet added,
// removed or marked for removal) is refused: its negative index would pick
// an unrelated entry from the end of `a`.
PyObject *mvar_indexed_data(PyObject *const *a) {
  Ref arr = vararr_array(a[0]);
  PyArray_Descr *descr = nullptr;
  check(PyArray_DescrConverter2(a[2], &descr) ? 0 : -1);
  Ref descr_ref((PyObject *)descr);  // null for dtype None
  Py_XINCREF(descr);                 // PyArray_FromAny steals one reference
  Ref values = Ref::check(PyArray_FromAny(a[1], descr, 0, 0, NPY_ARRAY_ENSUREARRAY, nullptr));
  Ref positions = index_array(arr.get(), key_colno(), NPY_CORDER);
  const npy_int32 *p = (const npy_int32 *)PyArray_DATA(pa(positions));
  for (npy_intp i = 0, n = PyArray_SIZE(pa(positions)); i < n; ++i) {
    if (p[i] == -1) raise_not_in_model("Variable has not yet been added to the model");
    if (p[i] < -1) raise_not_in_model("Variable was removed from the model");
  }
  Ref selected = Ref::check(PyObject_GetItem(values.get(), positions.get()));
  Py_XINCREF(descr);  // PyArray_NewLikeArray steals one reference
  Ref result = Ref::check(PyArray_NewLikeArray(pa(arr), NPY_KEEPORDER, descr, 1));
  check(PyObject_SetAttrString(result.get(), "flat", selected.get()));
  return result.release();
}

// shape, ndim, size: those of `_vararr`.
PyObject *mvar_shape(PyObject *const *a) {
  return PyObject_GetAttr(mvar_vararr(a[0]).get(), RZ_STR("shape"));
}
PyObject *mvar_ndim(PyObject *const *a) {
  return PyObject_GetAttr(mvar_vararr(a[0]).get(), RZ_STR("ndim"));
}
PyObject *mvar_size(PyObject *const *a) {
  return PyObject_GetAttr(mvar_vararr(a[0]).get(), RZ_STR("size"));
}

// --- arithmetic ------------------------------------------------------------------------

// MLinExpr.<name>(*args), the class looked up when called.
Ref mlinexpr_call(const char *name, std::initializer_list<PyObject *> args) {
  Ref cls = global(RZ_STR("MLinExpr"));
  return call_attr(cls.get(), name, args);
}

// _toexpr(self): MLinExpr._from_mvar(self)
Ref to_expr(PyObject *self) { return mle_toexpr(self); }

PyObject *mvar_toexpr(PyObject *const *a) { return to_expr(a[0]).release(); }

// Refuses an elementwise product of handles with an array that did not
// give linear expressions with finite coefficients: NumPy multiplies each
// handle by its array item, so an item that is a variable or an expression
// would leave a quadratic or foreign object in the linear expression, and a
// NaN or infinite number a coefficient that no model takes (the compact
// product refuses both as well).
void require_linear_product(PyObject *product) {
  if (!PyArray_Check(product) || PyArray_TYPE((PyArrayObject *)product) != NPY_OBJECT) return;
  IterRef it(NpyIter_New((PyArrayObject *)product,
                         NPY_ITER_READONLY | NPY_ITER_REFS_OK | NPY_ITER_EXTERNAL_LOOP | NPY_ITER_ZEROSIZE_OK,
                         NPY_KEEPORDER, NPY_NO_CASTING, nullptr));
  for_each_run(it.get(), [](char **data, npy_intp *strides, npy_intp count) {
    for (npy_intp i = 0; i < count; ++i) {
      PyObject *o = object_at(data[0] + i * strides[0]);
      if (!is_linexpr(o))
        raisef(PyExc_TypeError,
               "Elementwise product of an MVar and an array must give linear expressions, not '%s'",
               Py_TYPE(o)->tp_name);
      LinExprObject *le = as_linexpr(o);
      linexpr_require(le);
      linexpr_flatten(le);
      bool finite = std::isfinite(le->constant);
      for (double c : le->coeffs) finite = finite && std::isfinite(c);
      if (!finite) raise_invalid_argument("Multiplier is Nan or Inf");
    }
    return true;
  });
}

// The elementwise product; `reflected` for other * self.
PyObject *multiply(PyObject *self, PyObject *other, bool reflected) {
  ensure_numpy();
  if (is_instance_of(other, "MVar")) {
    Ref cls = global(RZ_STR("MQuadExpr"));
    return reflected ? call_attr(cls.get(), "_from_mvar_times_mvar", {other, self}).release()
                     : call_attr(cls.get(), "_from_mvar_times_mvar", {self, other}).release();
  }
  if (PyArray_Check(other)) {
    Ref own_shape = mvar_vararr(self);
    own_shape = getattr(own_shape.get(), RZ_STR("shape"));
    Ref other_shape = getattr(other, RZ_STR("shape"));
    PyObject *shapes[2] = {own_shape.get(), other_shape.get()};
    if (reflected) std::swap(shapes[0], shapes[1]);
    Ref result_shape = broadcast_shapes(shapes, 2);
    Ref compact = mlinexpr_call("_allows_compact", {result_shape.get()});
    if (truthy(compact.get())) {
      Ref e = to_expr(self);
      return reflected ? PyNumber_Multiply(other, e.get()) : PyNumber_Multiply(e.get(), other);
    }
    if (Ref r = mvar_terms_product(self, other)) return r.release();
    // The full form wraps NumPy's elementwise product of the handles with
    // the array (a LinExpr per element) without a copy.
    Ref vararr = mvar_vararr(self);
    Ref product = Ref::check(reflected ? PyNumber_Multiply(other, vararr.get())
                                       : PyNumber_Multiply(vararr.get(), other));
    require_linear_product(product.get());
    return call_global(RZ_STR("MLinExpr"), {product.get()}).release();
  }
  double value;
  if (to_scalar(other, &value)) {
    Ref e = to_expr(self);
    // A new product reads text that spells a number as that number, as a
    // new sum does; only the in-place product refuses text.
    bool text = PyUnicode_Check(other) || PyBytes_Check(other) || PyByteArray_Check(other);
    Ref factor = text ? Ref::check(PyFloat_FromDouble(value)) : Ref::borrow(other);
    return PyNumber_InPlaceMultiply(e.get(), factor.get());
  }
  Ref e = to_expr(self);
  return reflected ? PyNumber_Multiply(other, e.get()) : PyNumber_Multiply(e.get(), other);
}

PyObject *mvar_mul(PyObject *const *a) { return multiply(a[0], a[1], false); }
PyObject *mvar_rmul(PyObject *const *a) { return multiply(a[0], a[1], true); }

// __pow__(self, other): only the square.
PyObject *mvar_pow(PyObject *const *a) {
  Ref exponent;
  if (PyFloat_CheckExact(a[1])) {
    exponent = Ref::borrow(a[1]);
  } else {
    exponent = Ref(PyNumber_Float(a[1]));
    if (!exponent) {
      PyErr_Clear();
      Py_RETURN_NOTIMPLEMENTED;
    }
  }
  if (PyFloat_AS_DOUBLE(exponent.get()) == 2.0) return PyNumber_Multiply(a[0], a[0]);
  raise_quelix(0, "MVar can only be raised to a power of two");
}

// Whether scipy.sparse.issparse(obj), SciPy imported when first needed.
bool is_sparse(PyObject *obj) {
  Ref sp = Ref::check(PyImport_ImportModule("scipy.sparse"));
  Ref r = call_attr(sp.get(), "issparse", {obj});
  return truthy(r.get());
}

// The constant-matrix operand of a matrix product: an array or a sparse
// matrix.
bool is_constant_matrix(PyObject *obj) { return PyArray_Check(obj) || is_sparse(obj); }

Ref call_kw2(PyObject *fn, const char *k1, PyObject *v1, const char *k2, PyObject *v2) {
  PyObject *argv[] = {v1, v2};
  Ref kwnames = Ref::check(Py_BuildValue("(ss)", k1, k2));
  return Ref::check(PyObject_Vectorcall(fn, argv, 0, kwnames.get()));
}

// The matrix products x @ other and, `reflected`, other @ x: a constant
// matrix goes to MLinExpr's builders, a matrix variable on the right to the
// expression's product, a scalar is refused.
PyObject *matrix_product(PyObject *self, PyObject *other, bool reflected) {
  ensure_numpy();
  if (is_constant_matrix(other)) {
    Ref cls = global(RZ_STR("MLinExpr"));
    if (reflected) {
      Ref fn = getattr(cls.get(), RZ_STR("_from_matmul_right"));
      return call_kw2(fn.get(), "A", other, "x", self).release();
    }
    Ref fn = getattr(cls.get(), RZ_STR("_from_matmul_left"));
    return call_kw2(fn.get(), "x", self, "A", other).release();
  }
  if (!reflected && is_instance_of(other, "MVar")) {
    Ref e = to_expr(self);
    return PyNumber_MatrixMultiply(e.get(), other);
  }
  double value;
  if (to_scalar(other, &value)) raise(PyExc_ValueError, "Input operand does not have enough dimensions");
  Py_RETURN_NOTIMPLEMENTED;
}

PyObject *mvar_matmul(PyObject *const *a) { return matrix_product(a[0], a[1], false); }
PyObject *mvar_rmatmul(PyObject *const *a) { return matrix_product(a[0], a[1], true); }

// The sums, differences and the quotient: MLinExpr's operators decide.
PyObject *mvar_add(PyObject *const *a) { return PyNumber_Add(to_expr(a[0]).get(), a[1]); }
PyObject *mvar_radd(PyObject *const *a) { return PyNumber_Add(a[1], to_expr(a[0]).get()); }
PyObject *mvar_sub(PyObject *const *a) { return PyNumber_Subtract(to_expr(a[0]).get(), a[1]); }
PyObject *mvar_rsub(PyObject *const *a) { return PyNumber_Subtract(a[1], to_expr(a[0]).get()); }
PyObject *mvar_truediv(PyObject *const *a) {
  return PyNumber_TrueDivide(to_expr(a[0]).get(), a[1]);
}

// __neg__(self): self * -1, scaled in place on the new expression.
PyObject *mvar_neg(PyObject *const *a) {
  Ref minus_one = integer(-1);
  return PyNumber_Multiply(a[0], minus_one.get());
}

// __pos__(self): the matrix variable itself.
PyObject *mvar_pos(PyObject *const *a) { return Py_NewRef(a[0]); }

// _scalar_mult(self, s): float(s) * self._toexpr()
PyObject *mvar_scalar_mult(PyObject *const *a) {
  Ref s = Ref::check(PyNumber_Float(a[1]));
  Ref e = to_expr(a[0]);
  return PyNumber_Multiply(s.get(), e.get());
}

PyObject *mvar_le(PyObject *const *a) { return compare_to(a, RZ_STR("LESS_EQUAL")); }
PyObject *mvar_ge(PyObject *const *a) { return compare_to(a, RZ_STR("GREATER_EQUAL")); }
PyObject *mvar_eq(PyObject *const *a) { return compare_to(a, RZ_STR("EQUAL")); }
PyObject *mvar_ne(PyObject *const *) { raise_quelix(-1, "Inequality constraints not supported"); }

// --- sum -------------------------------------------------------------------------------------

// sum(self, axis=None): a full-form MLinExpr whose every element holds the
// term 1.0 * v for each variable v summed into it, in the memory order of
// `_vararr` (NumPy's order "K"), without merging repeats or chaining.
PyObject *mvar_sum(PyObject *const *a) {
  Ref arr = vararr_array(a[0]);
  // The handles in C order (their memory order): summed as term arrays.
  if (PyArray_IS_C_CONTIGUOUS(pa(arr)) && PyArray_TYPE(pa(arr)) == NPY_OBJECT)
    if (Ref r = terms_sum(a[0], a[1])) return r.release();
  std::vector<int> axes = reduction_axes(a[1], PyArray_NDIM(pa(arr)));
  std::vector<npy_intp> dims = reduced_dims(pa(arr), axes);
  Ref learr = Ref::check(PyArray_SimpleNew(static_cast<int>(dims.size()), dims.data(), NPY_OBJECT));
  npy_intp outputs = PyArray_SIZE(pa(learr));
  npy_intp per_output = outputs > 0 ? PyArray_SIZE(pa(arr)) / outputs : 0;
  PyObject **slots = (PyObject **)PyArray_DATA(pa(learr));
  for (npy_intp i = 0; i < outputs; ++i) {
    Ref e = linexpr_new();
    as_linexpr(e.get())->coeffs.reserve(per_output);
    as_linexpr(e.get())->vars.reserve(per_output);
    put_object(&slots[i], std::move(e));
  }
  reduce_walk(pa(arr), pa(learr), axes,
              [](PyObject *var, PyObject *out) { linexpr_append(as_linexpr(out), 1.0, var); });
  return wrap_full_mlinexpr(std::move(learr)).release();
}

}  // namespace

// --- shared with the matrix units ---------------------------------------------------------

namespace {

// Whether `rhs` is a number or a float64 array, the right sides that the
// direct comparison below takes.
bool plain_rhs(PyObject *rhs) {
  if (PyFloat_CheckExact(rhs) || PyLong_CheckExact(rhs) || PyArray_IsScalar(rhs, Double)) return true;
  return PyArray_CheckExact(rhs) && PyArray_TYPE((PyArrayObject *)rhs) == NPY_DOUBLE;
}

}  // namespace

PyObject *compare_to(PyObject *const *a, PyObject *sense_name) {
  Ref sense = qlx_const(sense_name);
  Ref cls = global(RZ_STR("TempConstr"));
  // An expression of the module's class against a number or a float64
  // array: the TempConstr (lhs - rhs, sense, 0.0) that the class's
  // __init__ makes of it, without the call through the class and its tests
  // of the sides' classes. Anything else (subclasses, replaced classes of
  // the module, other sides) goes through the class.
  ensure_numpy();
  if (mle_is_module_class(a[0]) && plain_rhs(a[1]) && tempconstr_is_own(cls.get())) {
    Ref lhs = Ref::check(PyNumber_Subtract(a[0], a[1]));
    Ref zero = Ref::check(PyFloat_FromDouble(0.0));
    return tempconstr_make_as_is(lhs.get(), sense.get(), zero.get()).release();
  }
  PyObject *args[] = {a[0], sense.get(), a[1]};
  return Ref::check(PyObject_Vectorcall(cls.get(), args, 3, nullptr)).release();
}

Ref mvar_vararr(PyObject *self) {
  PyObject *v = PyObject_GenericGetAttr(self, key_vararr());
  if (v) return Ref(v);
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_pyerr();
  PyErr_Clear();
  return getattr(self, key_vararr());
}

bool is_module_mvar(PyObject *obj) {
  return g_mvar_class && Py_TYPE(obj) == (PyTypeObject *)g_mvar_class;
}

Ref mvar_shape_of(PyObject *mvar) {
  // The property of the module's own class is `_vararr.shape`: read here
  // without the host's method call.
  if (g_mvar_class && Py_TYPE(mvar) == (PyTypeObject *)g_mvar_class)
    return getattr(mvar_vararr(mvar).get(), RZ_STR("shape"));
  return getattr(mvar, RZ_STR("shape"));
}

Ref as_ndarray(PyObject *obj) {
  if (PyArray_Check(obj)) return Ref::borrow(obj);
  return Ref::check(PyArray_FromAny(obj, nullptr, 0, 0, 0, nullptr));
}

Ref new_mvar(Ref arr) {
  Ref cls = global(RZ_STR("MVar"));
  if (cls.get() != g_mvar_class || !PyArray_Check(arr.get()))
    return Ref::check(PyObject_CallOneArg(cls.get(), arr.get()));
  if (!sole_owner(arr.get())) arr = copy_array(arr.get());
  Ref self = bare_instance(cls.get());
  set_fields(self.get(), arr.get());
  return self;
}

Ref mvar_vector_of(PyObject *obj) {
  ensure_numpy();
  Ref cls = global(RZ_STR("MVar"));
  Ref arr = as_ndarray(obj);
  PyArrayObject *a = pa(arr);
  bool in_order = PyArray_NDIM(a) == 1 || PyArray_IS_C_CONTIGUOUS(a);
  if (cls.get() != g_mvar_class || !PyArray_CheckExact(arr.get()) || PyArray_TYPE(a) != NPY_OBJECT ||
      !in_order)
    return new_mvar(Ref::check(PyArray_Ravel(a, NPY_CORDER)));
  npy_intp n = PyArray_SIZE(a);
  PyArray_Dims one{&n, 1};
  Ref view = Ref::check(PyArray_NDIM(a) == 1 ? PyArray_View(a, nullptr, &PyArray_Type)
                                             : PyArray_Newshape(a, &one, NPY_CORDER));
  if (PyArray_BASE(pa(view)) != nullptr) PyArray_CLEARFLAGS(pa(view), NPY_ARRAY_WRITEABLE);
  Ref self = bare_instance(cls.get());
  set_fields(self.get(), view.get());
  return self;
}

namespace {

constexpr Member kMVarMembers[] = {
    {"__array_priority__", Kind::Value, "100"},
    {"__init__", Kind::Method, "(self, arr)", mvar_init},
    {"__dir__", Kind::Method, "(self)", for_kind<matrix_dir, MatrixKind::MVar>},
    {"__repr__", Kind::Method, "(self)", mvar_repr},
    {"copy", Kind::Method, "(self)", mvar_copy, docs::kMVar_copy},
    {"tolist", Kind::Method, "(self)", mvar_tolist, docs::kMVar_tolist},
    {"fromlist", Kind::StaticMethod, "(varlist)", mvar_fromlist, docs::kMVar_fromlist},
    {"fromvar", Kind::StaticMethod, "(var)", mvar_fromvar, docs::kMVar_fromvar},
    {"transpose", Kind::Method, "(self)", mvar_transpose, docs::kMVar_transpose},
    {"T", Kind::Property, "(self)", mvar_transpose, docs::kMVar_T},
    {"reshape", Kind::Method, "(self, *shape, order='C')", mvar_reshape, docs::kMVar_reshape},
    {"__getitem__", Kind::Method, "(self, obj)", mvar_getitem},
    {"item", Kind::Method, "(self)", mvar_item, docs::kMVar_item},
    {"_typename", Kind::Property, "(self)", mvar_typename},
    {"_typeenum", Kind::Property, "(self)", mvar_typeenum},
    {"__getattr__", Kind::Method, "(self, name)", matrix_getattr_hook},
    {"__setattr__", Kind::Method, "(self, name, value)", handle_setattr_hook},
    {"__mul__", Kind::Method, "(self, other)", mvar_mul},
    {"__pow__", Kind::Method, "(self, other)", mvar_pow},
    {"__matmul__", Kind::Method, "(self, other)", mvar_matmul},
    {"__add__", Kind::Method, "(self, other)", mvar_add},
    {"__radd__", Kind::Method, "(self, other)", mvar_radd},
    {"__sub__", Kind::Method, "(self, other)", mvar_sub},
    {"__rsub__", Kind::Method, "(self, other)", mvar_rsub},
    {"__rmul__", Kind::Method, "(self, other)", mvar_rmul},
    {"__rmatmul__", Kind::Method, "(self, other)", mvar_rmatmul},
    {"__neg__", Kind::Method, "(self)", mvar_neg},
    {"__pos__", Kind::Method, "(self)", mvar_pos},
    {"__truediv__", Kind::Method, "(self, other)", mvar_truediv},
    {"_squeeze", Kind::Method, "(self, axis=None)", mvar_squeeze},
    {"_toexpr", Kind::Method, "(self)", mvar_toexpr},
    {"_scalar_mult", Kind::Method, "(self, s)", mvar_scalar_mult},
    {"_idxarr", Kind::Method, "(self)", mvar_idxarr},
    {"sum", Kind::Method, "(self, axis=None)", mvar_sum, docs::kMVar_sum},
    {"diagonal", Kind::Method, "(self, offset=0, axis1=0, axis2=1)", mvar_diagonal, docs::kMVar_diagonal},
    {"_indexed_data", Kind::Method, "(self, a, dtype)", mvar_indexed_data},
    {"getAttr", Kind::Method, "(self, attrname)", for_kind<matrix_getAttr, MatrixKind::MVar>,
     docs::kMVar_getAttr},
    {"setAttr", Kind::Method, "(self, attrname, value)", for_kind<matrix_setAttr, MatrixKind::MVar>,
     docs::kMVar_setAttr},
    {"prefetchAttr", Kind::Method, "(self, attrname)", for_kind<matrix_prefetchAttr, MatrixKind::MVar>,
     docs::kMVar_prefetchAttr},
    {"shape", Kind::Property, "(self)", mvar_shape, docs::kMVar_shape},
    {"ndim", Kind::Property, "(self)", mvar_ndim, docs::kMVar_ndim},
    {"size", Kind::Property, "(self)", mvar_size, docs::kMVar_size},
    {"__le__", Kind::Method, "(self, rhs)", mvar_le},
    {"__ge__", Kind::Method, "(self, rhs)", mvar_ge},
    {"__eq__", Kind::Method, "(self, rhs)", mvar_eq},
    {"__ne__", Kind::Method, "(self, rhs)", mvar_ne},
};

constexpr ClassDecl kMVar = class_decl("MVar", "object", docs::kMVar, kMVarMembers);

}  // namespace

void unit_mvar() {
  // Kept for new_mvar's short way (the namespace may drop its own reference).
  g_mvar_class = Py_NewRef(define_class(kMVar));
}

}  // namespace rz
