// The class MLinExpr, an n-dimensional array of linear expressions in a
// compact or a full form (the forms and their invariants: mlinexpr.h). The
// members here are the forms' own: construction, the form tests and
// conversions, the builders, printing, indexing and element assignment,
// the comparisons, clearing and copying, sums and values. The arithmetic
// members form their own run (mlinexpr_ops.h).
#include "matrix/mlinexpr.h"
#include "matrix/mle_terms.h"

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "docs/matrix.h"
#include "expr/linexpr.h"
#include "matrix/arith.h"
#include "matrix/members.h"
#include "matrix/mlinexpr_ops.h"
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

// The elements of an object array as LinExpr objects (held), every one
// checked before the caller changes any.
std::vector<Ref> elements_of(PyObject *arr) { return checked_elements(arr, mle_element); }

// Compares the type itself, so an instance of a subclass answers false. mlinexpr_item uses this to
// choose its way of copying, and assign_fields passes it on for the release of an old link.
bool is_exact_linexpr(PyObject *o) { return Py_TYPE(o) == (PyTypeObject *)LinExprType; }

// Gives `dst` the constant, copies of the two lists and the link `cont`;
// what it held is released afterwards, so that code run by the releases
// sees it whole.
void assign_fields(LinExprObject *dst, double constant, const std::vector<double> &coeffs,
                   const std::vector<PyObject *> &vars, PyObject *cont) {
  // Both lists are copied before a reference is taken or `dst` is touched: an allocation that
  // throws here leaves `dst` as it was, and the arguments may be lists that belong to another
  // element.
  std::vector<double> c(coeffs);
  std::vector<PyObject *> v(vars);
  // New references come before the old ones are dropped, so a variable found in both the old and
  // the new list never reaches a count of zero in between.
  for (PyObject *o : v) Py_INCREF(o);
  Py_XINCREF(cont);
  // After the swaps `v` holds the handles `dst` used to own; they are released further down, when
  // all four fields already have their new values.
  dst->coeffs.swap(c);
  dst->vars.swap(v);
  dst->constant = constant;
  PyObject *old_cont = dst->cont;
  dst->cont = cont;
  linexpr_note_ref(dst, cont);
  for (PyObject *o : dst->vars) linexpr_note_ref(dst, o);
  for (PyObject *o : v) Py_DECREF(o);
  // The old link goes last, when `dst` no longer points to it.
  release_links<LinExprObject>(old_cont, is_exact_linexpr);
}

// Empty lists and a null link turn the element into the constant 0.0. The LinExpr object itself
// stays, so whoever else holds it sees the cleared value.
void clear_element(LinExprObject *le) { assign_fields(le, 0.0, {}, {}, nullptr); }

// --- construction and form ------------------------------------------------------------

}  // namespace

// The count is enforced by unpack_exactly, which is what makes reading v[0] and v[1] valid. Both
// results are held references, so they outlive `item`.
std::pair<Ref, Ref> unpack_pair(PyObject *item) {
  std::vector<Ref> v = unpack_exactly(item, 2);
  return {std::move(v[0]), std::move(v[1])};
}


// Compares `obj.attr.dtype` with NumPy's descriptor for `typenum` by Python equality. For example,
// a sparse matrix whose `indptr` is int64 fails the NPY_INT32 test.
bool has_dtype(PyObject *obj, const char *attr, int typenum) {
  Ref arr = getattr(obj, attr);
  Ref dtype = getattr(arr.get(), "dtype");
  Ref want = Ref::check((PyObject *)PyArray_DescrFromType(typenum));
  return equals(dtype.get(), want.get());
}

// Converts whatever was assigned to a float64 array, with no limit on the number of dimensions.
// PyArray_FromAny takes over the descriptor reference, so it is not released here.
Ref assigned_float_array(PyObject *value, const char *class_name) {
  Ref arr(PyArray_FromAny(value, PyArray_DescrFromType(NPY_DOUBLE), 0, 0, NPY_ARRAY_FORCECAST, nullptr));
  if (!arr) {
    // NumPy's own error gives way to a ValueError that names the type: assigning a value of type
    // str to an MLinExpr reads "Cannot assign <class 'str'> to MLinExpr".
    replace_error([value, class_name] {
      Ref type_text = Ref::check(PyObject_Str((PyObject *)Py_TYPE(value)));
      Ref message = Ref::check(PyUnicode_FromFormat("Cannot assign %U to %s", type_text.get(), class_name));
      return Ref::check(PyObject_CallOneArg(PyExc_ValueError, message.get()));
    });
  }
  return arr;
}

namespace {

// __init__(self, wraponly=None, matmulparts=None, b=None)
PyObject *mlinexpr_init(PyObject *const *a) {
  ensure_numpy();
  PyObject *self = a[0], *wraponly = a[1], *parts = a[2], *b = a[3];
  Ref sp = Ref::check(PyImport_ImportModule("scipy.sparse"));
  // The two ways of calling exclude each other. With `wraponly` the object starts in the full
  // form, `_learr` set and the other two fields None; without it, `matmulparts` and `b` are both
  // required and give the compact form.
  if (wraponly != Py_None) {
    host_assert(parts == Py_None);
    host_assert(b == Py_None);
    host_assert(PyArray_Check(wraponly));
    set_generic(self, RZ_STR("_learr"), wraponly);
    set_generic(self, RZ_STR("_matmulparts"), Py_None);
    set_generic(self, RZ_STR("_const"), Py_None);
    return none();
  }
  host_assert(parts != Py_None);
  host_assert(b != Py_None);
  host_assert(PyArray_Check(b));
  Py_ssize_t count = PyObject_Length(parts);
  if (count < 0) throw_pyerr();
  // -1 stands for a `b` that is not an array, for which the row test in the loop has no size to
  // compare with. An array of size 0 is accepted only together with an empty list of parts.
  npy_intp size = PyArray_Check(b) ? PyArray_SIZE((PyArrayObject *)b) : -1;
  host_assert(size > 0 || count == 0);
  Ref csr = getattr(sp.get(), "csr_matrix");
  Ref it = Ref::check(PyObject_GetIter(parts));
  // Each part is a pair (A, x) with A a float64 CSR matrix using 32-bit indices. With A of shape
  // (3, 2), x must have shape (2,) and b must have 3 elements.
  while (Ref item = Ref(PyIter_Next(it.get()))) {
    auto [A, x] = unpack_pair(item.get());
    host_assert(check(PyObject_IsInstance(A.get(), csr.get())) != 0);
    host_assert(has_dtype(A.get(), "data", NPY_DOUBLE));
    host_assert(has_dtype(A.get(), "indptr", NPY_INT32));
    host_assert(has_dtype(A.get(), "indices", NPY_INT32));
    Ref shape = getattr(A.get(), "shape");
    auto [m, n] = unpack_pair(shape.get());
    host_assert(is_instance_of(x.get(), "MVar"));
    // The shape tuple is built just for the assertion, so the work is skipped when assertions are
    // off.
    if (assertions_enabled()) {
      Ref xs = getattr(x.get(), "shape");
      Ref want = Ref::check(PyTuple_Pack(1, n.get()));
      host_assert(equals(xs.get(), want.get()));
    }
    // One row per element: checked always, as it guards the form's data.
    if (size >= 0 && as_size(m.get()) != size)
      raise(PyExc_ValueError, "Part matrix rows do not match the number of elements");
  }
  // PyIter_Next returns null both at the end and on an error; only the pending exception tells
  // them apart.
  if (PyErr_Occurred()) throw_pyerr();
  // The fields are set after every part has passed, so a refused part leaves this object's three
  // fields untouched.
  set_generic(self, RZ_STR("_learr"), Py_None);
  set_generic(self, RZ_STR("_matmulparts"), parts);
  set_generic(self, RZ_STR("_const"), b);
  return none();
}

// _is_compact (property)
PyObject *mlinexpr_is_compact(PyObject *const *a) {
  bool compact = mle_is_compact(a[0]);
  Ref b = mle_const(a[0]);
  // (term arrays, when held, stand in for the object array unmade)
  Ref learr = need_field(a[0], RZ_STR("_learr"));
  // The form test gives the answer and the fields must agree with it: of `_const` and `_learr`,
  // the one belonging to the other form has to be None.
  if (compact) {
    host_assert(b.get() != Py_None);
    host_assert(learr.get() == Py_None);
  } else {
    host_assert(b.get() == Py_None);
    host_assert(learr.get() != Py_None);
  }
  return PyBool_FromLong(compact);
}

// _allows_compact(shape)
PyObject *mlinexpr_allows_compact(PyObject *const *a) { return PyBool_FromLong(allows_compact(a[0])); }

// For a class method a[0] is the class and the Python arguments follow from a[1]. Here the choice
// of form is left to mle_zeros, while `_zeros_full` below asks for the full form outright.
PyObject *mlinexpr_zeros(PyObject *const *a) {
  ensure_numpy();
  return mle_zeros(a[0], shape_dims(a[1])).release();
}

PyObject *mlinexpr_zeros_full(PyObject *const *a) {
  ensure_numpy();
  return mle_zeros_full(a[0], shape_dims(a[1])).release();
}

// _extract_Axb(self)
PyObject *mlinexpr_extract_Axb(PyObject *const *a) {
  ensure_numpy();
  PyObject *self = a[0];
  // The property is called for its checks as well as its answer, so the fields are known to be
  // consistent before they are read.
  Ref compact = Ref::check(mlinexpr_is_compact(a));
  host_assert(compact.get() == Py_True);
  Ref parts = mle_parts(self);
  Py_ssize_t count = PyObject_Length(parts.get());
  if (count < 0) throw_pyerr();
  // An expression without parts is a plain constant, and the result is then (None, None, b).
  Ref A = Ref::borrow(Py_None), x = Ref::borrow(Py_None);
  if (count > 0) {
    // The parts are merged first because only one A and one x can be returned. The list is read
    // again afterwards, since merging may have replaced it, and its first entry then stands for
    // the whole product.
    mle_concat_parts(self);
    parts = mle_parts(self);
    Ref first = Ref::check(PySequence_GetItem(parts.get(), 0));
    std::tie(A, x) = unpack_pair(first.get());
  }
  Ref b = mle_const(self);
  return PyTuple_Pack(3, A.get(), x.get(), b.get());
}

// Returns the full form as a result; mle_convert_to_full, by contrast, switches the expression it
// is given.
PyObject *mlinexpr_to_full(PyObject *const *a) {
  ensure_numpy();
  return mle_to_full(a[0]).release();
}

// --- builders ------------------------------------------------------------------------------

PyObject *mlinexpr_from_compact_affine_expr(PyObject *const *a) {
  // a[1] to a[4] are x_left, A, x_right and b in that order. Each is optional in Python, with None
  // as its default in the member table.
  return mle_from_compact_affine(a[0], arg_or_null(a[1]), arg_or_null(a[2]), arg_or_null(a[3]),
                                 arg_or_null(a[4]))
      .release();
}

PyObject *mlinexpr_add_matmul_part(PyObject *const *a) {
  mle_add_matmul_part(a[0], a[1], a[2]);
  return none();
}

// Right and left name the side on which x stands. These two pass their arguments on in Python
// order: A, x for the right product and x, A for the left one.
PyObject *mlinexpr_from_matmul_right(PyObject *const *a) { return mle_from_matmul_right(a[0], a[1], a[2]).release(); }
PyObject *mlinexpr_from_matmul_left(PyObject *const *a) { return mle_from_matmul_left(a[0], a[1], a[2]).release(); }
// mle_full_product takes the matrix first and then x, whichever side x is on. The first flag is
// true when x stands on the right, the second when the matrix is sparse.
PyObject *mlinexpr_from_matmul_right_ndarray(PyObject *const *a) { return mle_full_product(a[0], a[1], a[2], true, false).release(); }
PyObject *mlinexpr_from_matmul_right_spmatrix(PyObject *const *a) { return mle_full_product(a[0], a[1], a[2], true, true).release(); }
// The left variants receive (cls, x, A), so a[2] and a[1] are swapped to put the matrix first.
// Passing them in Python order would exchange the operands' roles.
PyObject *mlinexpr_from_matmul_left_ndarray(PyObject *const *a) { return mle_full_product(a[0], a[2], a[1], false, false).release(); }
PyObject *mlinexpr_from_matmul_left_spmatrix(PyObject *const *a) { return mle_full_product(a[0], a[2], a[1], false, true).release(); }

// a[2] is `force_full`, read by Python truth; it is False when the caller leaves it out.
PyObject *mlinexpr_from_mvar(PyObject *const *a) {
  return mle_from_mvar(a[0], a[1], truthy(a[2])).release();
}
PyObject *mlinexpr_from_mvar_compact(PyObject *const *a) { return mle_from_mvar_compact(a[0], a[1]).release(); }
PyObject *mlinexpr_from_mvar_full(PyObject *const *a) { return mle_from_mvar_full(a[0], a[1]).release(); }
PyObject *mlinexpr_from_var(PyObject *const *a) { return mle_from_var(a[0], a[1]).release(); }
PyObject *mlinexpr_from_linexpr(PyObject *const *a) { return mle_from_linexpr(a[0], a[1]).release(); }

// _from_linexprs(les): LinExpr(item) for every item of the array NumPy makes
// of list(les), an MLinExpr item standing for its one element.
PyObject *mlinexpr_from_linexprs(PyObject *const *a) {
  ensure_numpy();
  // Making a list first lets the caller pass a generator or another iterable, which NumPy would
  // otherwise wrap as one single object.
  Ref items = Ref::check(PySequence_List(a[1]));
  // The object type keeps items as they are, and nested lists become dimensions: [[p, q], [r, s]]
  // gives an array of shape (2, 2).
  Ref tmp = Ref::check(PyArray_FromAny(items.get(), PyArray_DescrFromType(NPY_OBJECT), 0, 0,
                                       NPY_ARRAY_ENSUREARRAY, nullptr));
  // A C-ordered copy is contiguous, so from[i] and to[i] address the same position in the plain
  // loop below.
  Ref src = Ref::check(PyArray_NewCopy(pa(tmp), NPY_CORDER));
  npy_intp n = PyArray_SIZE(pa(src));
  Ref out = Ref::check(PyArray_SimpleNew(PyArray_NDIM(pa(src)), PyArray_DIMS(pa(src)), NPY_OBJECT));
  PyObject **from = (PyObject **)PyArray_DATA(pa(src));
  PyObject **to = (PyObject **)PyArray_DATA(pa(out));
  for (npy_intp i = 0; i < n; ++i) {
    // An empty slot of an object array reads as None, as it does in Python. The item is held
    // because the conversion may run Python code.
    Ref obj = Ref::borrow(from[i] ? from[i] : Py_None);
    // `item` works for exactly one element, so an MLinExpr with more of them ends the conversion
    // with an error.
    if (is_mlinexpr(obj.get())) obj = call_method(obj.get(), RZ_STR("item"));
    put_object(&to[i], linexpr_from(obj.get()));
  }
  return mle_new_full(a[0], std::move(out)).release();
}

// --- printed form, shape, item -------------------------------------------------------------

// The element text of the printed form: a blank and str(element).
PyObject *element_text(PyObject *, PyObject *o) {
  // NumPy calls this through the interpreter, so a failure is reported by returning null with the
  // Python error set; a C++ exception must not pass through C frames. The unnamed first parameter
  // is the null self given to PyCFunction_New.
  PyObject *s = PyObject_Str(o);
  if (!s) return nullptr;
  PyObject *r = PyUnicode_FromFormat(" %U", s);
  Py_DECREF(s);
  return r;
}
// Must live as long as the function made from it, because PyCFunction_New keeps the pointer and
// does not copy the definition.
PyMethodDef element_text_def = {"_element_text", element_text, METH_O, nullptr};

}  // namespace

Ref matrix_repr(const char *name, PyObject *arr, const char *mark) {
  Ref np = Ref::check(PyImport_ImportModule("numpy"));
  Ref fn = Ref::check(PyCFunction_New(&element_text_def, nullptr));
  // The formatter applies to elements of object type only, and the print options are changed just
  // between `__enter__` and `__exit__`.
  Ref formatter = Ref::check(Py_BuildValue("{s:O}", "object", fn.get()));
  Ref printoptions = getattr(np.get(), "printoptions");
  Ref no_args = Ref::check(PyTuple_New(0));
  Ref kwargs = Ref::check(Py_BuildValue("{s:O}", "formatter", formatter.get()));
  Ref ctx = Ref::check(PyObject_Call(printoptions.get(), no_args.get(), kwargs.get()));
  Ref entered = call_method(ctx.get(), RZ_STR("__enter__"));
  // The result is not checked yet: the print options are global to NumPy and have to be restored
  // even when an element's text fails.
  Ref shown(PyObject_Repr(arr));
  {
    // An error from the repr is set aside while `__exit__` runs and is raised afterwards. An error
    // from `__exit__` itself is dropped, so it cannot hide the first one.
    PendingErrorKept kept;
    Ref exited(PyObject_CallMethod(ctx.get(), "__exit__", "OOO", Py_None, Py_None, Py_None));
    if (!exited) PyErr_Clear();
  }
  if (!shown) throw_pyerr();
  Py_ssize_t len = PyUnicode_GET_LENGTH(shown.get());
  // The search answers -2 on an error and -1 when there is no comma. Without a comma just the last
  // character, the closing bracket, is cut off; the format below writes a bracket again.
  Py_ssize_t comma = PyUnicode_FindChar(shown.get(), ',', 0, len, -1);
  if (comma == -2) throw_pyerr();
  Ref cut = Ref::check(PyUnicode_Substring(shown.get(), 0, comma >= 0 ? comma : len - 1));
  Ref shape = getattr(arr, "shape");
  return Ref::check(PyUnicode_FromFormat("<%s %S%s>\n%U)", name, shape.get(), mark, cut.get()));
}

// Tries to print an expression from only the elements NumPy will show. An empty result is no
// error: it tells the caller to make all the elements and print those.
Ref summarised_repr(const char *name, const char *mark, const std::function<Ref(npy_intp, npy_intp)> &shown) {
  Ref np = Ref::check(PyImport_ImportModule("numpy"));
  Ref options = call_method(np.get(), RZ_STR("get_printoptions"));
  // Both values are borrowed from `options`, which therefore has to stay alive until they are
  // read.
  PyObject *threshold = PyDict_GetItemString(options.get(), "threshold");
  PyObject *edge = PyDict_GetItemString(options.get(), "edgeitems");
  // A missing or non-integer setting gives up on the short way, as the shown positions could not
  // be worked out from it.
  if (!threshold || !edge || !PyLong_Check(threshold) || !PyLong_Check(edge)) return Ref();
  Ref elements = shown(as_size(threshold), as_size(edge));
  Ref text = elements ? matrix_repr(name, elements.get(), mark) : Ref();
  // An element left None would print as " None": should the print ever
  // show another element than those made, the caller makes every element.
  Ref none_text = Ref::check(PyUnicode_FromString(" None"));
  // -1 means that no unmade element was printed, and the text is good. A position, say 40, falls
  // through to the empty result; -2 is an error, raised on the next line.
  if (text && PyUnicode_Find(text.get(), none_text.get(), 0, PY_SSIZE_T_MAX, 1) == -1) return text;
  if (PyErr_Occurred()) throw_pyerr();
  return Ref();
}

namespace {

// __repr__(self)
PyObject *mlinexpr_repr(PyObject *const *a) {
  ensure_numpy();
  PyObject *self = a[0];
  const char *mark = "";
  // Printing must not change the form of the expression. A compact one is expanded into a separate
  // `target`, and `self` stays compact; `mark` carries the number of parts over into the heading.
  Ref target = Ref::borrow(self);
  if (mle_is_compact(self)) {
    Py_ssize_t count = PyObject_Length(mle_parts(self).get());
    if (count < 0) throw_pyerr();
    mark = parts_mark(count);
    target = mle_to_full(self);
  }
  // A large expression held as term arrays: only the elements the print
  // shows are made.
  if (mle_terms(target.get()))
    if (Ref text = summarised_repr("MLinExpr", mark, [&](npy_intp threshold, npy_intp edge) {
          return mle_terms_shown(target.get(), threshold, edge);
        }))
      return text.release();
  // Reached when there are no term arrays or when the short print declined; here the whole object
  // array is printed.
  Ref learr = mle_learr(target.get());
  return matrix_repr("MLinExpr", learr.get(), mark).release();
}

// ndim, shape, size: those of `_const` (compact) or `_learr`.
// Term arrays answer without making the object array.
Ref form_array(PyObject *self) { return mle_is_compact(self) ? mle_const(self) : mle_learr(self); }

PyObject *mlinexpr_ndim(PyObject *const *a) {
  // mle_terms gives a null result when no term arrays are held, and the count is then read from
  // the array of the current form.
  if (Terms t = mle_terms(a[0])) return PyLong_FromSsize_t((Py_ssize_t)t->dims.size());
  return PyObject_GetAttr(form_array(a[0]).get(), RZ_STR("ndim"));
}
PyObject *mlinexpr_size(PyObject *const *a) {
  if (Terms t = mle_terms(a[0])) return PyLong_FromSsize_t((Py_ssize_t)t->size);
  return PyObject_GetAttr(form_array(a[0]).get(), RZ_STR("size"));
}
PyObject *mlinexpr_shape(PyObject *const *a) {
  ensure_numpy();
  if (Terms t = mle_terms(a[0])) return terms_shape(*t).release();
  Ref arr = form_array(a[0]);
  // A numpy.matrix always has two dimensions, so as the constant it would report a wrong shape for
  // a one-dimensional expression. The module is fetched only when assertions are on.
  if (mle_is_compact(a[0]) && assertions_enabled()) {
    Ref np = Ref::check(PyImport_ImportModule("numpy"));
    Ref matrix = getattr(np.get(), "matrix");
    host_assert(!check(PyObject_IsInstance(arr.get(), matrix.get())));
  }
  return PyObject_GetAttr(arr.get(), RZ_STR("shape"));
}
// Reads `_const`, so it belongs to the compact form: the number of elements, which is also the
// number of rows that `__init__` demands of each part matrix.
PyObject *mlinexpr_leading_adim(PyObject *const *a) {
  Ref b = mle_const(a[0]);
  return PyObject_GetAttr(b.get(), RZ_STR("size"));
}

// item(self): a copy of the one element.
PyObject *mlinexpr_item(PyObject *const *a) {
  ensure_numpy();
  // A compact expression is expanded into a temporary, so asking for its item does not switch its
  // form.
  Ref target = mle_is_compact(a[0]) ? mle_to_full(a[0]) : Ref::borrow(a[0]);
  Ref learr = mle_learr(target.get());
  // ndarray.item raises unless the array holds exactly one element, which is the size check of
  // this method.
  Ref le = call_method(learr.get(), RZ_STR("item"));
  // An instance of a subclass goes through its Python `copy` method instead, so an override there
  // is respected.
  if (is_exact_linexpr(le.get())) return linexpr_copy(as_linexpr(le.get())).release();
  return PyObject_CallMethod(le.get(), "copy", nullptr);
}

// --- indexing and element assignment -------------------------------------------------------

// __getitem__(self, obj): a view shares the elements; any selection that
// NumPy copied (advanced indexing) gets elements of its own.
PyObject *mlinexpr_getitem(PyObject *const *a) {
  ensure_numpy();
  // The expression itself is switched to the full form, because a view can share elements only if
  // `self` holds them as objects.
  mle_convert_to_full(a[0]);
  // An empty result means that the term arrays cannot serve this index, or that there are none;
  // the object array then does the work.
  if (Ref r = terms_getitem(a[0], a[1])) return r.release();
  Ref learr = mle_full_learr(a[0]);
  Ref sub = Ref::check(PyObject_GetItem(learr.get(), a[1]));
  // Indexing down to one element, such as x[1] on shape (3,), makes NumPy return the bare object.
  // It is wrapped in a 0-dimensional array so that the result is still an MLinExpr, and it shares
  // the element with `self`.
  if (!PyArray_Check(sub.get())) {
    Ref arr = Ref::check(PyArray_SimpleNew(0, nullptr, NPY_OBJECT));
    put_object((PyObject **)PyArray_DATA(pa(arr)), std::move(sub));
    return mle_new_full(nullptr, std::move(arr)).release();
  }
  Ref field_arr = as_ndarray(learr.get());
  // x[0:2] points into the memory of the field and is kept as a view. x[[0, 2]] is a new array
  // whose slots refer to the same LinExpr objects, so without the copy below a change to the
  // result would reach `self`.
  if (looks_into(pa(sub), pa(field_arr))) return mle_new_full(nullptr, std::move(sub)).release();
  return mle_new_full(nullptr, copy_linexpr_array(sub.get())).release();
}

// _setitem_linexpr(self, obj, value)
void setitem_linexpr(PyObject *self, PyObject *obj, PyObject *value) {
  if (!is_linexpr(value)) expected_type("LinExpr", value);
  LinExprObject *v = as_linexpr(value);
  linexpr_require(v);
  Ref learr = mle_learr(self);
  Ref sel = selection(learr.get(), obj);
  std::vector<Ref> targets = elements_of(sel.get());
  // Every target is tested before the first one changes. A target takes over the value's link, so
  // if the chain starting there came back to the target, following it would never end.
  for (const Ref &t : targets)
    if (t.get() != value)
      refuse_looping_chain<LinExprObject>(t.get(), v->cont,
                                          "LinExpr _continue chain reaches an expression already on it");
  // The value's fields are read once: a target that is the value itself is
  // left as it is.
  std::vector<double> coeffs(v->coeffs);
  // These handles keep the variables alive during the assignments: releasing a target's old terms
  // can run other code, which might change the value meanwhile.
  OwnedHandles vars;
  for (PyObject *o : v->vars) vars.push(o);
  Ref cont = Ref::borrow(v->cont);
  double constant = v->constant;
  for (const Ref &t : targets)
    if (t.get() != value) assign_fields(as_linexpr(t.get()), constant, coeffs, vars.v, cont.get());
}

// _setitem_mlinexpr(self, obj, value), value in the full form.
void setitem_mlinexpr(PyObject *self, PyObject *obj, PyObject *value) {
  Ref learr = mle_learr(self);
  Ref sel = selection(learr.get(), obj);
  Ref vlearr = mle_learr(value);
  // Nothing to do when each selected slot already refers to the value's own element, as in x[0:2]
  // = x[0:2].
  if (all_refs_match(sel.get(), vlearr.get())) return;
  // The value's elements copied: no target can be one of them, so
  // overlapping selections read the value as it was.
  Ref source = copy_linexpr_array(vlearr.get());
  // All pairs are gathered before the loop writes, so shapes that do not broadcast and elements of
  // a wrong type are found while the targets are still unchanged.
  auto pairs = broadcast_pairs(sel.get(), source.get(), NPY_OBJECT, mle_element);
  for (auto &[t, s] : pairs) {
    LinExprObject *src = mle_element(s.get());
    // Flattening moves what hangs on the link into the element's own lists, so the target can take
    // a null link without losing terms. It works on the copy and leaves the value as the caller
    // had it.
    linexpr_flatten(src);
    assign_fields(as_linexpr(t.get()), src->constant, src->coeffs, src->vars, nullptr);
  }
}

// _setitem_iaddable(self, obj, value): every selected element becomes the
// value at its position (a variable with coefficient 1.0, or a constant),
// the value broadcast to the selection. Shapes are checked before the
// first element changes.
void setitem_iaddable(PyObject *self, PyObject *obj, PyObject *value) {
  Ref learr = mle_learr(self);
  Ref sel = selection(learr.get(), obj);
  Ref source;
  int type;
  double scalar;
  // For an MVar the source is its array of variables, broadcast as objects; the other two cases
  // end up as float64. An array skips the scalar test even when it has no dimensions, and is
  // converted as an array.
  if (is_instance_of(value, "MVar")) {
    source = mvar_vararr(value);
    type = NPY_OBJECT;
  } else if (!PyArray_Check(value) && to_scalar(value, &scalar)) {
    source = Ref::check(PyFloat_FromDouble(scalar));
    type = NPY_DOUBLE;
  } else {
    source = Ref::borrow(value);
    type = NPY_DOUBLE;
  }
  if (type == NPY_DOUBLE) {
    source = Ref::check(PyArray_FromAny(source.get(), PyArray_DescrFromType(NPY_DOUBLE), 0, 0,
                                        NPY_ARRAY_FORCECAST, nullptr));
    // A NaN constant (None converts to one) is refused, as by a LinExpr.
    refuse_nan_constant(source.get());
  }
  // With a selection of shape (2, 3), the scalar 2.0 gives six pairs, each with 2.0 as its source.
  auto pairs = broadcast_pairs(sel.get(), source.get(), type, mle_element);
  for (auto &[t, s] : pairs) {
    LinExprObject *le = as_linexpr(t.get());
    if (type == NPY_OBJECT) {
      PyObject *var = s.get();
      assign_fields(le, 0.0, {1.0}, {var}, nullptr);
    } else {
      // The pairs were read as NPY_DOUBLE, so the source is a Python float; PyFloat_AS_DOUBLE
      // relies on that and makes no check.
      assign_fields(le, PyFloat_AS_DOUBLE(s.get()), {}, {}, nullptr);
    }
  }
}

// __setitem__(self, obj, value)
PyObject *mlinexpr_setitem(PyObject *const *a) {
  ensure_numpy();
  PyObject *self = a[0], *obj = a[1], *value = a[2];
  // Elements can be assigned only in the full form. The switch comes before the value is looked
  // at, so `x[:] = x` finds a value that is already full.
  mle_convert_to_full(self);
  double scalar;
  if (is_linexpr(value)) {
    setitem_linexpr(self, obj, value);
  } else if (is_var(value)) {
    // `le` holds the temporary expression for the whole call, as setitem_linexpr reads its lists
    // directly.
    Ref le = linexpr_from(value);
    setitem_linexpr(self, obj, le.get());
  } else if (is_instance_of(value, "MVar")) {
    setitem_iaddable(self, obj, value);
  } else if (is_mlinexpr(value)) {
    Ref v = Ref::borrow(value);
    if (mle_is_compact(value)) {
      // The copy is what gets converted, so assigning from a compact expression leaves the
      // caller's expression compact.
      v = mle_copy(value);
      mle_convert_to_full(v.get());
    }
    setitem_mlinexpr(self, obj, v.get());
  } else if (to_scalar(value, &scalar)) {
    setitem_iaddable(self, obj, value);
  } else {
    // Last resort for lists, arrays and the like; what cannot become float64 ends in the "Cannot
    // assign" error.
    Ref arr = assigned_float_array(value, "MLinExpr");
    setitem_iaddable(self, obj, arr.get());
  }
  return none();
}


// --- signs and comparisons -----------------------------------------------------------------

PyObject *mlinexpr_pos(PyObject *const *a) {
  // Unary plus returns a copy, so a later change to the result does not reach the operand.
  ensure_numpy();
  return mle_copy(a[0]).release();
}
// Negation goes through Python's multiplication with -1.0, and so follows the rules of the `*`
// operator for either form.
PyObject *mlinexpr_neg(PyObject *const *a) {
  Ref minus_one = Ref::check(PyFloat_FromDouble(-1.0));
  return PyNumber_Multiply(a[0], minus_one.get());
}
PyObject *mlinexpr_le(PyObject *const *a) { return compare_to(a, RZ_STR("LESS_EQUAL")); }
PyObject *mlinexpr_ge(PyObject *const *a) { return compare_to(a, RZ_STR("GREATER_EQUAL")); }
PyObject *mlinexpr_eq(PyObject *const *a) { return compare_to(a, RZ_STR("EQUAL")); }
// Defined in order to refuse: without it Python would answer `!=` by inverting the result of `==`.
PyObject *mlinexpr_ne(PyObject *const *) { raise_quelix(0, "Inequality constraints not supported"); }

// --- clearing, constants, copies, normal forms ------------------------------------------

void clear_compact(PyObject *self) {
  // The field gets a new empty list and the old one is not emptied, so another holder of that list
  // keeps its parts. The constant array is filled in place and keeps its shape.
  Ref parts = Ref::check(PyList_New(0));
  set_generic(self, RZ_STR("_matmulparts"), parts.get());
  Ref b = mle_const(self);
  Ref zero = Ref::check(PyFloat_FromDouble(0.0));
  call_method(b.get(), RZ_STR("fill"), zero.get());
}
// Clears the LinExpr objects themselves and leaves the array alone, so views that share these
// elements read as zero too.
void clear_full(PyObject *self) {
  Ref learr = mle_learr(self);
  for (const Ref &t : elements_of(learr.get())) clear_element(as_linexpr(t.get()));
}
PyObject *mlinexpr_clear(PyObject *const *a) {
  ensure_numpy();
  if (mle_is_compact(a[0])) clear_compact(a[0]);
  else clear_full(a[0]);
  return none();
}

// A new float64 array of the shape of the object array `learr` (C order)
// holding value(element) for every element.
template <class Value>
Ref element_values(PyObject *learr, Value value) {
  // The C-ordered copy makes the walk match the contiguous output, where `i` counts positions one
  // by one. It also holds references to the elements while `value` runs.
  Ref src = as_ndarray(learr);
  Ref copy = Ref::check(PyArray_NewCopy(pa(src), NPY_CORDER));
  Ref out = Ref::check(PyArray_SimpleNew(PyArray_NDIM(pa(copy)), PyArray_DIMS(pa(copy)), NPY_DOUBLE));
  double *to = (double *)PyArray_DATA(pa(out));
  npy_intp i = 0;
  each_element(copy.get(), [&](PyObject *o) { to[i++] = value(mle_element(o)); });
  return out;
}

// getConstant(self)
PyObject *mlinexpr_getConstant(PyObject *const *a) {
  ensure_numpy();
  if (mle_is_compact(a[0])) {
    // The caller gets an array of its own, and writing to it does not change the expression.
    Ref b = as_ndarray(mle_const(a[0]).get());
    return PyArray_NewCopy(pa(b), NPY_CORDER);
  }
  Ref learr = mle_learr(a[0]);
  return element_values(learr.get(), [](LinExprObject *le) {
           // The element's own constant is the whole constant only once a link has been folded in.
           // This rearranges the stored expression but not its value.
           linexpr_flatten(le);
           return le->constant;
         })
      .release();
}

PyObject *mlinexpr_copy(PyObject *const *a) {
  ensure_numpy();
  return mle_copy(a[0]).release();
}
PyObject *mlinexpr_copy_compact(PyObject *const *a) {
  ensure_numpy();
  return mle_copy_compact(a[0]).release();
}
PyObject *mlinexpr_copy_full(PyObject *const *a) {
  ensure_numpy();
  return mle_copy_full(a[0]).release();
}

PyObject *mlinexpr_flatten(PyObject *const *a) {
  ensure_numpy();
  // The compact form has no LinExpr elements, so there is nothing to flatten and the form is kept.
  if (mle_is_compact(a[0])) return none();
  for (const Ref &t : elements_of(mle_learr(a[0]).get())) linexpr_flatten(as_linexpr(t.get()));
  return none();
}
PyObject *mlinexpr_normalize(PyObject *const *a) {
  ensure_numpy();
  // As for `_flatten`, a compact expression is left as it is.
  if (mle_is_compact(a[0])) return none();
  for (const Ref &t : elements_of(mle_learr(a[0]).get())) linexpr_normalize(as_linexpr(t.get()));
  return none();
}

// --- sum and value ----------------------------------------------------------------------------

// sum(self, axis=None): the summands' constants added and their terms
// appended, in the memory order of the element array.
PyObject *mlinexpr_sum(PyObject *const *a) {
  ensure_numpy();
  // (a sum switches a compact expression to the full form first)
  mle_convert_to_full(a[0]);
  // Term arrays are summed directly where terms_sum can do it; an empty result falls back to the
  // objects below.
  if (mle_terms(a[0]))
    if (Ref r = terms_sum(a[0], a[1])) return r.release();
  Ref learr_field = mle_full_learr(a[0]);
  Ref learr = as_ndarray(learr_field.get());
  std::vector<int> axes = reduction_axes(a[1], PyArray_NDIM(pa(learr)));
  // The result starts as all zeros, so an output position that receives no summand stays 0.0.
  // Shape (2, 3) summed over axis 0 gives shape (3,), each position collecting two summands.
  Ref out = mle_zeros_full(nullptr, reduced_dims(pa(learr), axes));
  std::vector<Ref> summands = elements_of(learr.get());
  // Flattened before the walk, because the walk adds only the constant and the two lists and would
  // miss what is on a link.
  for (const Ref &s : summands) linexpr_flatten(as_linexpr(s.get()));
  Ref out_learr = mle_learr(out.get());
  reduce_walk(pa(learr), pa(out_learr), axes, [](PyObject *summand, PyObject *sum) {
    LinExprObject *s = mle_element(summand);
    LinExprObject *t = as_linexpr(sum);
    // Terms are appended without merging: summing two elements that both hold 1.0 times v leaves
    // two entries for v in the result.
    t->constant += s->constant;
    t->coeffs.insert(t->coeffs.end(), s->coeffs.begin(), s->coeffs.end());
    // Each entry of `vars` owns a reference, so the appended handle needs a new one of its own.
    for (PyObject *v : s->vars) t->vars.push_back(Py_NewRef(v));
  });
  return out.release();
}

// getValue(self)
PyObject *mlinexpr_getValue(PyObject *const *a) {
  ensure_numpy();
  PyObject *self = a[0];
  if (!mle_is_compact(self)) {
    // Term arrays are evaluated without making the elements; an empty result means that each
    // LinExpr is asked for its value.
    if (Ref values = mle_terms_values(self)) return values.release();
    Ref learr = mle_learr(self);
    return element_values(learr.get(), [](LinExprObject *le) { return linexpr_value(le); }).release();
  }
  Ref b = as_ndarray(mle_const(self).get());
  // The products are added into this array, so it has to be a copy or the stored constant would
  // change. C order makes r[i] the element that belongs to row i of the part matrix.
  Ref ret = Ref::check(PyArray_FROM_OTF(b.get(), NPY_DOUBLE, NPY_ARRAY_ENSURECOPY | NPY_ARRAY_C_CONTIGUOUS));
  Ref parts = mle_parts(self);
  Py_ssize_t count = PyObject_Length(parts.get());
  if (count < 0) throw_pyerr();
  // Without parts the constant is the value, and no variable is read.
  if (count > 0) {
    // After merging, a single product remains, with one value per row. The check in `__init__`
    // ties the rows to the size of the constant: b = [1, 2] and a product of [3, 4] give [4, 6].
    mle_concat_parts(self);
    Ref values = compact_product_values(self);
    const double *y = (const double *)PyArray_DATA(pa(values));
    double *r = (double *)PyArray_DATA(pa(ret));
    for (npy_intp i = 0, n = PyArray_SIZE(pa(ret)); i < n; ++i) r[i] += y[i];
  }
  return ret.release();
}

// Each entry ties a Python name and signature to its function. The functions read their arguments
// by position in that signature, so the two have to change together. An `__array_priority__` above
// that of ndarray, which is 0, lets the reflected operators here take over when a NumPy array is
// the left operand.
constexpr auto kMLinExprMembers = join_members(
    std::to_array<Member>({
    {"__array_priority__", Kind::Value, "100"},
    {"_keep_compact", Kind::Value, "1"},
    {"__init__", Kind::Method, "(self, wraponly=None, matmulparts=None, b=None)", mlinexpr_init},
    {"_is_compact", Kind::Property, "(self)", mlinexpr_is_compact},
    {"_allows_compact", Kind::StaticMethod, "(shape)", mlinexpr_allows_compact},
    {"zeros", Kind::ClassMethod, "(cls, shape)", mlinexpr_zeros, docs::kMLinExpr_zeros},
    {"_zeros_full", Kind::ClassMethod, "(cls, shape)", mlinexpr_zeros_full},
    {"_concat_matmulparts", Kind::Method, "(self)", returns_none<mle_concat_parts>},
    {"_extract_Axb", Kind::Method, "(self)", mlinexpr_extract_Axb},
    {"_convert_to_full", Kind::Method, "(self)", returns_none<mle_convert_to_full>},
    {"_to_full", Kind::Method, "(self)", mlinexpr_to_full},
    {"_from_compact_affine_expr", Kind::ClassMethod,
     "(cls, x_left=None, A=None, x_right=None, b=None)", mlinexpr_from_compact_affine_expr},
    {"_add_matmul_part", Kind::Method, "(self, A, x)", mlinexpr_add_matmul_part},
    {"_from_matmul_right", Kind::ClassMethod, "(cls, A, x)", mlinexpr_from_matmul_right},
    {"_from_matmul_left", Kind::ClassMethod, "(cls, x, A)", mlinexpr_from_matmul_left},
    {"_from_matmul_right_ndarray", Kind::ClassMethod, "(cls, A, x)", mlinexpr_from_matmul_right_ndarray},
    {"_from_matmul_right_spmatrix", Kind::ClassMethod, "(cls, A, x)", mlinexpr_from_matmul_right_spmatrix},
    {"_from_matmul_left_ndarray", Kind::ClassMethod, "(cls, x, A)", mlinexpr_from_matmul_left_ndarray},
    {"_from_matmul_left_spmatrix", Kind::ClassMethod, "(cls, x, A)", mlinexpr_from_matmul_left_spmatrix},
    {"_from_mvar", Kind::ClassMethod, "(cls, fromobj, force_full=False)", mlinexpr_from_mvar},
    {"_from_mvar_compact", Kind::ClassMethod, "(cls, x)", mlinexpr_from_mvar_compact},
    {"_from_mvar_full", Kind::ClassMethod, "(cls, fromobj)", mlinexpr_from_mvar_full},
    {"_from_var", Kind::ClassMethod, "(cls, fromobj)", mlinexpr_from_var},
    {"_from_linexpr", Kind::ClassMethod, "(cls, fromobj)", mlinexpr_from_linexpr},
    {"_from_linexprs", Kind::ClassMethod, "(cls, les)", mlinexpr_from_linexprs},
    {"__repr__", Kind::Method, "(self)", mlinexpr_repr},
    {"ndim", Kind::Property, "(self)", mlinexpr_ndim, docs::kMLinExpr_ndim},
    {"shape", Kind::Property, "(self)", mlinexpr_shape, docs::kMLinExpr_shape},
    {"size", Kind::Property, "(self)", mlinexpr_size, docs::kMLinExpr_size},
    {"_leading_adim", Kind::Property, "(self)", mlinexpr_leading_adim},
    {"item", Kind::Method, "(self)", mlinexpr_item, docs::kMLinExpr_item},
    {"__getitem__", Kind::Method, "(self, obj)", mlinexpr_getitem},
    {"__setitem__", Kind::Method, "(self, obj, value)", mlinexpr_setitem},
    {"_setitem_linexpr", Kind::Method, "(self, obj, value)", returns_none3<setitem_linexpr>},
    {"_setitem_mlinexpr", Kind::Method, "(self, obj, value)", returns_none3<setitem_mlinexpr>},
    {"_setitem_iaddable", Kind::Method, "(self, obj, value)", returns_none3<setitem_iaddable>},
    }),
    kMLinExprOpsMembers,
    std::to_array<Member>({
    {"__pos__", Kind::Method, "(self)", mlinexpr_pos},
    {"__neg__", Kind::Method, "(self)", mlinexpr_neg},
    {"__le__", Kind::Method, "(self, rhs)", mlinexpr_le},
    {"__ge__", Kind::Method, "(self, rhs)", mlinexpr_ge},
    {"__eq__", Kind::Method, "(self, rhs)", mlinexpr_eq},
    {"__ne__", Kind::Method, "(self, rhs)", mlinexpr_ne},
    {"clear", Kind::Method, "(self)", mlinexpr_clear, docs::kMLinExpr_clear},
    {"_clear_compact", Kind::Method, "(self)", returns_none<clear_compact>},
    {"_clear_full", Kind::Method, "(self)", returns_none<clear_full>},
    {"getConstant", Kind::Method, "(self)", mlinexpr_getConstant, docs::kMLinExpr_getConstant},
    {"copy", Kind::Method, "(self)", mlinexpr_copy, docs::kMLinExpr_copy},
    {"_copy_compact", Kind::Method, "(self)", mlinexpr_copy_compact},
    {"_copy_full", Kind::Method, "(self)", mlinexpr_copy_full},
    {"_flatten", Kind::Method, "(self)", mlinexpr_flatten},
    {"_normalize", Kind::Method, "(self)", mlinexpr_normalize},
    {"sum", Kind::Method, "(self, axis=None)", mlinexpr_sum, docs::kMLinExpr_sum},
    {"getValue", Kind::Method, "(self)", mlinexpr_getValue, docs::kMLinExpr_getValue},
    }));

constexpr ClassDecl kMLinExpr = class_decl("MLinExpr", "object", docs::kMLinExpr, kMLinExprMembers);

}  // namespace

// Creates the Python class from the table and hands it to mle_register_class, which gives the mle_
// helpers the class object.
void unit_mlinexpr() { mle_register_class(define_class(kMLinExpr)); }

}  // namespace rz
