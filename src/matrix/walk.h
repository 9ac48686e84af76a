// The chunked walk over NumPy arrays: an iterator made with
// NPY_ITER_EXTERNAL_LOOP hands out one-dimensional runs (a data pointer and
// a stride per operand, and a length), in NumPy's memory order ("K").
#pragma once
#include <utility>
#include <vector>

#include "runtime/np.h"
#include "runtime/errors.h"
#include "runtime/ref.h"

namespace rz {

// Owns an iterator; deallocating it also writes back buffered operands.
class IterRef {
 public:
  // Takes the iterator a NpyIter_*New call returned; nullptr means that
  // call failed with an error set.
  explicit IterRef(NpyIter *it) : it_(it) {
    if (!it_) throw_pyerr();
  }
  ~IterRef() {
    if (!it_ || !may_touch_python()) return;
    // Releasing the buffers may run code: an error on its way out is kept
    // aside meanwhile.
    PendingErrorKept kept;
    NpyIter_Deallocate(it_);
  }
  IterRef(const IterRef &) = delete;
  IterRef &operator=(const IterRef &) = delete;
  NpyIter *get() const { return it_; }

 private:
  NpyIter *it_;
};

// Calls fn(data, strides, count) for every run of the iterator, data and
// strides holding one entry per operand. fn returns false to stop the walk
// early; the result is false then, true when every run was visited. An
// iterator over no elements (made with NPY_ITER_ZEROSIZE_OK) has no runs.
template <class Fn>
bool for_each_run(NpyIter *it, Fn &&fn) {
  if (NpyIter_GetIterSize(it) == 0) return true;
  NpyIter_IterNextFunc *next = NpyIter_GetIterNext(it, nullptr);
  if (!next) throw_pyerr();
  char **data = NpyIter_GetDataPtrArray(it);
  npy_intp *strides = NpyIter_GetInnerStrideArray(it);
  npy_intp *count = NpyIter_GetInnerLoopSizePtr(it);
  do {
    if (!fn(data, strides, *count)) return false;
  } while (next(it));
  // A buffered walk reports a failed copy by ending early with an error.
  if (PyErr_Occurred()) throw_pyerr();
  return true;
}

// The object at `p` in an object array (None for a slot never filled).
inline PyObject *object_at(const char *p) {
  PyObject *o = *reinterpret_cast<PyObject *const *>(p);
  return o ? o : Py_None;
}

// Stores `value` in the object slot `slot` of an array, releasing what the
// slot held (nothing in a new array, whose slots NumPy zeroes).
inline void put_object(PyObject **slot, Ref value) {
  Ref old(*slot);
  *slot = value.release();
}

// Stores the `count` objects at `src` (a byte stride `stride` apart) in the
// empty slots `dst` of a new array, taking a reference to each. The objects
// lie spread over memory and each reference count change would wait for
// its own cache line: the objects a few dozen places ahead are fetched
// early, which makes the copy of a large array several times faster.
inline void copy_objects(PyObject **dst, const char *src, npy_intp stride, npy_intp count) {
  constexpr npy_intp kAhead = 24;
  for (npy_intp i = 0; i < count; ++i) {
    if (i + kAhead < count) __builtin_prefetch(object_at(src + (i + kAhead) * stride), 1);
    PyObject *o = object_at(src + i * stride);
    Py_INCREF(o);
    dst[i] = o;
  }
}

// A new object array of these extents in C order, every slot empty.
inline Ref new_object_array(const std::vector<npy_intp> &dims) {
  return Ref::check(PyArray_SimpleNew(static_cast<int>(dims.size()),
                                      const_cast<npy_intp *>(dims.data()), NPY_OBJECT));
}

inline Ref object_descr() { return Ref::check((PyObject *)PyArray_DescrFromType(NPY_OBJECT)); }

// `obj` as a NumPy array: an array itself, anything else as NumPy's asarray
// makes it.
inline Ref array_of(PyObject *obj) {
  if (PyArray_Check(obj)) return Ref::borrow(obj);
  return Ref::check(PyArray_FromAny(obj, nullptr, 0, 0, 0, nullptr));
}

// Calls fn(element) for every element of the array `arr` (its items read
// as objects), in memory order.
template <class Fn>
void each_element(PyObject *arr, Fn fn) {
  Ref a = array_of(arr);
  PyArrayObject *ap = (PyArrayObject *)a.get();
  Ref descr = object_descr();
  if (PyArray_NDIM(ap) == 0 && PyArray_TYPE(ap) == NPY_OBJECT) {
    fn(object_at(PyArray_BYTES(ap)));
    return;
  }
  IterRef it(NpyIter_New(ap,
                         NPY_ITER_READONLY | NPY_ITER_REFS_OK | NPY_ITER_EXTERNAL_LOOP | NPY_ITER_ZEROSIZE_OK |
                             (PyArray_TYPE(ap) == NPY_OBJECT ? 0 : NPY_ITER_BUFFERED),
                         NPY_KEEPORDER, NPY_SAFE_CASTING, (PyArray_Descr *)descr.get()));
  for_each_run(it.get(), [&](char **data, npy_intp *strides, npy_intp count) {
    for (npy_intp i = 0; i < count; ++i) fn(object_at(data[0] + i * strides[0]));
    return true;
  });
}

// The elements of the array `arr` (held), in memory order, every one passed
// to `check` (which raises for a wrong one) before the caller changes any.
template <class Check>
std::vector<Ref> checked_elements(PyObject *arr, Check check) {
  std::vector<Ref> out;
  each_element(arr, [&](PyObject *o) {
    check(o);
    out.push_back(Ref::borrow(o));
  });
  return out;
}

// A new C-ordered object array of the shape of `src_obj` holding fn(item)
// (a Ref) at the position of every item (read as objects, in memory order).
template <class Fn>
Ref map_objects(PyObject *src_obj, Fn fn) {
  Ref src = array_of(src_obj);
  PyArrayObject *sp = (PyArrayObject *)src.get();
  Ref out = new_object_array(std::vector<npy_intp>(PyArray_DIMS(sp), PyArray_DIMS(sp) + PyArray_NDIM(sp)));
  Ref object_type = object_descr();
  PyArrayObject *ops[2] = {sp, (PyArrayObject *)out.get()};
  npy_uint32 op_flags[2] = {NPY_ITER_READONLY | NPY_ITER_NO_BROADCAST,
                            NPY_ITER_WRITEONLY | NPY_ITER_NO_BROADCAST};
  PyArray_Descr *dtypes[2] = {(PyArray_Descr *)object_type.get(), (PyArray_Descr *)object_type.get()};
  IterRef it(NpyIter_MultiNew(2, ops,
                              NPY_ITER_REFS_OK | NPY_ITER_EXTERNAL_LOOP | NPY_ITER_ZEROSIZE_OK |
                                  (PyArray_TYPE(sp) == NPY_OBJECT ? 0 : NPY_ITER_BUFFERED),
                              NPY_KEEPORDER, NPY_SAFE_CASTING, op_flags, dtypes));
  for_each_run(it.get(), [&](char **data, npy_intp *strides, npy_intp count) {
    for (npy_intp i = 0; i < count; ++i)
      put_object((PyObject **)(data[1] + i * strides[1]), fn(object_at(data[0] + i * strides[0])));
    return true;
  });
  return out;
}

// The selection `arr[obj]` of an object array, as an array: a single
// element wrapped in a new 0-dimensional array holding it.
inline Ref selection(PyObject *arr, PyObject *obj) {
  Ref sub = Ref::check(PyObject_GetItem(arr, obj));
  if (PyArray_Check(sub.get())) return sub;
  Ref out = Ref::check(PyArray_SimpleNew(0, nullptr, NPY_OBJECT));
  put_object((PyObject **)PyArray_DATA((PyArrayObject *)out.get()), std::move(sub));
  return out;
}

// Whether the array `sub` looks into the memory of `base` (a view of it),
// rather than being a new array: a selection that NumPy copied never lies
// inside the source's memory, whatever its `base` says.
inline bool looks_into(PyArrayObject *sub, PyArrayObject *base) {
  if (PyArray_SIZE(sub) == 0 || PyArray_SIZE(base) == 0) return false;
  char *low = PyArray_BYTES(base), *high = PyArray_BYTES(base);
  for (int i = 0; i < PyArray_NDIM(base); ++i) {
    npy_intp reach = (PyArray_DIM(base, i) - 1) * PyArray_STRIDE(base, i);
    (reach < 0 ? low : high) += reach;
  }
  high += PyArray_ITEMSIZE(base);
  char *p = PyArray_BYTES(sub);
  return p >= low && p < high;
}

// The pairs (target element, source item) of a walk of the object array
// `target` with `source` broadcast to it, the source's items read as
// `source_type` (an object, or a float64 made a host float); `check` sees
// every target element first. NumPy's ValueError when `source` does not
// broadcast; nothing is changed here, so callers check everything before
// they change the first element.
template <class Check>
std::vector<std::pair<Ref, Ref>> broadcast_pairs(PyObject *target, PyObject *source, int source_type,
                                                 Check check) {
  Ref t = array_of(target);
  Ref s = array_of(source);
  PyArrayObject *tp = (PyArrayObject *)t.get(), *sp = (PyArrayObject *)s.get();
  Ref tdescr = object_descr();
  Ref sdescr = Ref::check((PyObject *)PyArray_DescrFromType(source_type));
  PyArrayObject *ops[2] = {tp, sp};
  npy_uint32 op_flags[2] = {NPY_ITER_READONLY | NPY_ITER_NO_BROADCAST, NPY_ITER_READONLY};
  PyArray_Descr *dtypes[2] = {(PyArray_Descr *)tdescr.get(), (PyArray_Descr *)sdescr.get()};
  std::vector<std::pair<Ref, Ref>> pairs;
  bool buffered = PyArray_TYPE(tp) != NPY_OBJECT || PyArray_TYPE(sp) != source_type;
  IterRef it(NpyIter_MultiNew(2, ops,
                              NPY_ITER_REFS_OK | NPY_ITER_EXTERNAL_LOOP | NPY_ITER_ZEROSIZE_OK |
                                  (buffered ? NPY_ITER_BUFFERED | NPY_ITER_GROWINNER : 0),
                              NPY_KEEPORDER, NPY_UNSAFE_CASTING, op_flags, dtypes));
  for_each_run(it.get(), [&](char **data, npy_intp *strides, npy_intp count) {
    for (npy_intp i = 0; i < count; ++i) {
      PyObject *target_el = object_at(data[0] + i * strides[0]);
      check(target_el);
      Ref src = source_type == NPY_OBJECT
                    ? Ref::borrow(object_at(data[1] + i * strides[1]))
                    : Ref::check(PyFloat_FromDouble(*(const double *)(data[1] + i * strides[1])));
      pairs.emplace_back(Ref::borrow(target_el), std::move(src));
    }
    return true;
  });
  return pairs;
}

// The extents of `arr` on the axes that a reduction keeps (axes[i] != -1).
inline std::vector<npy_intp> reduced_dims(PyArrayObject *arr, const std::vector<int> &axes) {
  std::vector<npy_intp> dims;
  for (int i = 0; i < PyArray_NDIM(arr); ++i)
    if (axes[i] != -1) dims.push_back(PyArray_DIM(arr, i));
  return dims;
}

// The walk of a reduction: fn(item, result) for every element of `src` (an
// array of any type, its items read as objects) in its memory order
// (NumPy's order "K"), `result` the element of the object array `out` (of
// reduced_dims) that the item is summed into; `axes` as reduction_axes
// gives them.
template <class Fn>
void reduce_walk(PyArrayObject *src, PyArrayObject *out, std::vector<int> &axes, Fn fn) {
  if (PyArray_NDIM(src) == 0) {
    PyObject *result = object_at(PyArray_BYTES(out));
    if (PyArray_TYPE(src) == NPY_OBJECT) {
      fn(object_at(PyArray_BYTES(src)), result);
    } else {
      Ref item = Ref::check(PyArray_Scalar(PyArray_DATA(src), PyArray_DESCR(src), (PyObject *)src));
      fn(item.get(), result);
    }
    return;
  }
  // An axis marked -1 is a reduction axis along which every item meets the
  // same result; an array of another type is walked as objects through
  // NumPy's buffers.
  bool objects = PyArray_TYPE(src) == NPY_OBJECT;
  Ref object_type = Ref::check((PyObject *)PyArray_DescrFromType(NPY_OBJECT));
  PyArrayObject *ops[2] = {src, out};
  npy_uint32 op_flags[2] = {NPY_ITER_READONLY, NPY_ITER_READWRITE};
  PyArray_Descr *dtypes[2] = {(PyArray_Descr *)object_type.get(), (PyArray_Descr *)object_type.get()};
  int *op_axes[2] = {nullptr, axes.data()};
  npy_uint32 flags = NPY_ITER_REFS_OK | NPY_ITER_REDUCE_OK | NPY_ITER_EXTERNAL_LOOP |
                     NPY_ITER_ZEROSIZE_OK | (objects ? 0 : NPY_ITER_BUFFERED);
  IterRef it(NpyIter_AdvancedNew(2, ops, flags, NPY_KEEPORDER, NPY_SAFE_CASTING, op_flags, dtypes,
                                 PyArray_NDIM(src), op_axes, nullptr, 0));
  for_each_run(it.get(), [&](char **data, npy_intp *strides, npy_intp count) {
    for (npy_intp i = 0; i < count; ++i)
      fn(object_at(data[0] + i * strides[0]), object_at(data[1] + i * strides[1]));
    return true;
  });
}

}  // namespace rz
