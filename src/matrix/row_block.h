// Constraint handles made when they are first read.
//
// A bulk add of many rows (addConstr of an element-wise expression) hands
// the rows to the library in one call and returns its MConstr at once,
// without a Constr object per row. The MConstr keeps, under `_constrarr`, a
// row block in place of its handle array; the model's constraint registry
// holds the block itself at each of the rows' places, so that its length
// stays the model's count of constraints. Quadratic constraints added in
// bulk are held the same way: an MQConstr keeps the block under
// `_qconstrarr`, the quadratic constraint registry holds it, and its
// handles are QConstr objects.
//
// The handles are made, once, by the first read of either side:
//   - the matrix constraint's array (its field by attribute, `__dict__`, any
//     member of the class, copies and pickling) through row_block_array;
//   - the registry: every model operation that reads the registry's items
//     settles the blocks of that registry first (row_blocks_settle).
// Either way the handle at a row's registry place is the element at the
// same position of the MConstr's array, as the row-by-row path gives them.
//
// A block records the state its handles take when they are made, as the
// model would have written it into handles made at once: its registry
// place as positions once the rows are numbered (at once under UpdateMode
// 1, at the next update otherwise), -1 before; no model and -1 after the
// model is disposed. A model that drops or replaces its registry settles or
// detaches the blocks first (row_blocks_detach), which keeps that state.
#pragma once
#include <Python.h>

#include <vector>

#include "handles/handle_common.h"
#include "runtime/np.h"
#include "runtime/ref.h"

namespace rz {

// A new block of the rows [start, start + size) of the registry list `reg`
// (start is its length now; the block is appended size times), handles of
// `kind` (Constr or QConstr) of the model `cmodel`, its shape `dims`.
// `numbered`: the rows hold their registry places as positions already.
Ref row_block_new(PyObject *reg, PyObject *cmodel, const std::vector<npy_intp> &dims, bool numbered,
                  HandleKind kind = HandleKind::Constr);
bool is_row_block(PyObject *o);
// The object array of the block's handles, made at the first call.
Ref row_block_array(PyObject *block);
// The shape of a block as a tuple, and its size.
Ref row_block_shape(PyObject *block);
npy_intp row_block_size(PyObject *block);

// The update numbers the rows from `block` on in registry order: the block's
// rows take their registry places as positions. Returns the registry index
// after the block.
Py_ssize_t row_block_number(PyObject *block);
// Makes the handles of every pending block of the registry list, each
// stored in its registry places.
void row_blocks_settle(PyObject *reg);
// The registry list is dropped or replaced: its pending blocks keep their
// state for the handles they make later, outside it (`disposed`: those
// handles hold no model and the index -1).
void row_blocks_detach(PyObject *reg, bool disposed);

// A new MConstr (MQConstr for quadratic constraints) of the module's class
// over a block (null when the module's name is bound to another class; the
// caller then makes the array).
Ref mconstr_over_block(PyObject *block, PyObject *cmodel);
// Called by the units that define MConstr and MQConstr: reads of the
// handle field and `__dict__` make the handles first.
void install_row_block_reads(PyObject *cls, HandleKind kind);
// The block a matrix constraint holds in place of its handle array, or null.
PyObject *held_row_block(PyObject *mc);
// The handle array of a matrix constraint whose field holds a block, stored
// in the field in place of the block (nothing otherwise).
void mconstr_materialize(PyObject *mc);

}  // namespace rz
