// The chunked walk over NumPy arrays: an iterator made with
// NPY_ITER_EXTERNAL_LOOP hands out one-dimensional runs (a data pointer and
// a stride per operand, and a length), in NumPy's memory order ("K").
#pragma once
#include <vector>

#include "matrix/np.h"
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
    if (!it_) return;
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
