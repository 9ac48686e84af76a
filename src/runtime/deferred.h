// Row blocks a model has checked and numbered but not yet handed to the
// library: addConstr of a large element-wise block keeps its terms here and
// the library receives them before its next use of the model.
//
// Every use of a library model pointer goes through model_in(), which
// hands over the model's kept blocks first, in the order they were kept.
// The two readers of the library's error text unwrap the capsule without
// handing over (they run while an error is raised), and disposing a model
// drops its blocks with it. The table is only touched with the interpreter
// lock held (the module's own code always holds it), so a model used from
// several threads sees its blocks handed over by whichever thread uses it
// next.
#pragma once
#include <Python.h>

#include <memory>

#include "divozovuz100.h"

namespace rz {

// A block kept for a model.
class KeptRows {
 public:
  virtual ~KeptRows() = default;
  // The number of rows it holds.
  virtual Py_ssize_t rows() const = 0;
  // Adds the rows to the library model, all or none: a refusal raises (a
  // QuelixError) and leaves the model as it was, and the block stays kept.
  virtual void hand_over(QLXmodel *model) = 0;
};

// Keeps `block` for `model`, after any block kept before.
void keep_rows(QLXmodel *model, std::unique_ptr<KeptRows> block);
// The number of rows kept for `model`.
Py_ssize_t kept_row_count(QLXmodel *model);
// Hands over every block kept for `model`, oldest first; a refusal raises
// with the refused block and those after it still kept.
void hand_over_rows(QLXmodel *model);
// Forgets the blocks kept for `model` (the model is being freed).
void drop_rows(QLXmodel *model);

// The library model of a capsule (null for None or a non-capsule, as
// unwrap does), with its kept blocks handed over.
QLXmodel *model_in(PyObject *capsule);

}  // namespace rz
