// The chunked walk over NumPy arrays: an iterator made with
// NPY_ITER_EXTERNAL_LOOP hands out one-dimensional runs (a data pointer and
// a stride per operand, and a length), in NumPy's memory order ("K").
#pragma once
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

}  // namespace rz
