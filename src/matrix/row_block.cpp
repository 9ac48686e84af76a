// Row blocks: constraint handles made when first read (row_block.h).
#include "matrix/row_block.h"

#include <map>
#include <new>
#include <unordered_map>

#include "handles/handle_common.h"
#include "matrix/matrix_attr.h"
#include "matrix/mlinexpr.h"
#include "runtime/errors.h"
#include "runtime/forced_unwind.h"
#include "runtime/function.h"
#include "runtime/module.h"
#include "runtime/pyutil.h"

namespace rz {
namespace {

struct RowBlockObject {
  PyObject_HEAD
  // The registry list that holds the block at [start, start + size) while
  // its handles are not made and the model keeps that list; null otherwise.
  PyObject *reg;
  PyObject *cmodel;  // the model's capsule
  PyObject *arr;     // the handle array, once made
  Py_ssize_t start;
  HandleKind kind;   // Constr or QConstr
  bool numbered;     // the rows hold their registry places as positions
  bool disposed;     // the model was disposed before the handles were made
  std::vector<npy_intp> dims;
  npy_intp size;
};

RowBlockObject *as_block(PyObject *o) { return reinterpret_cast<RowBlockObject *>(o); }

// Appends `count` references to `o` to the list `reg`: a few one by one; a
// block's places with the list's item array grown once (with the list's own
// allocator and over-allocation) and filled in one pass, where appends or
// an extend from an iterator would take a call per place.
void append_repeated(PyObject *reg, PyObject *o, Py_ssize_t count) {
#if !defined(Py_LIMITED_API) && !defined(Py_GIL_DISABLED)
  if (count > 64 && PyList_CheckExact(reg)) {
    auto *list = reinterpret_cast<PyListObject *>(reg);
    const Py_ssize_t n0 = PyList_GET_SIZE(reg);
    // The most places an item array of the grown size can hold.
    const Py_ssize_t most = (PY_SSIZE_T_MAX / static_cast<Py_ssize_t>(sizeof(PyObject *)) - 8) / 9 * 8;
    if (count > most - n0) {
      PyErr_NoMemory();
      throw_pyerr();
    }
    const Py_ssize_t want = n0 + count;
    if (list->allocated < want) {
      const Py_ssize_t room = (want + (want >> 3) + 6) & ~static_cast<Py_ssize_t>(3);
      auto **items = static_cast<PyObject **>(
          PyMem_Realloc(list->ob_item, static_cast<size_t>(room) * sizeof(PyObject *)));
      if (!items) {
        PyErr_NoMemory();
        throw_pyerr();
      }
      list->ob_item = items;
      list->allocated = room;
    }
    PyObject **slot = list->ob_item + n0;
    for (Py_ssize_t i = 0; i < count; ++i) {
      Py_INCREF(o);
      slot[i] = o;
    }
    Py_SET_SIZE(list, want);
    return;
  }
#endif
  for (Py_ssize_t i = 0; i < count; ++i) check(PyList_Append(reg, o));
}

// The pending blocks of each registry list (strong references), by their
// first registry place, so that a model built from many small blocks finds
// and lets go of each one without a scan of the others. A registry list
// stays alive while it has an entry: each of its blocks holds it.
using PendingBlocks = std::map<Py_ssize_t, PyObject *>;
std::unordered_map<PyObject *, PendingBlocks> &pending_table() {
  static auto *table = new std::unordered_map<PyObject *, PendingBlocks>();
  return *table;
}

// Takes the block out of its registry's pending list and lets go of the
// registry.
void unlist(RowBlockObject *b) {
  if (!b->reg) return;
  auto &table = pending_table();
  auto it = table.find(b->reg);
  PyObject *reg = b->reg;
  b->reg = nullptr;
  if (it != table.end()) {
    PendingBlocks &blocks = it->second;
    auto at = blocks.find(b->start);
    if (at != blocks.end() && at->second == (PyObject *)b) {
      blocks.erase(at);
      if (blocks.empty()) table.erase(it);
      Py_DECREF(b);  // the table's reference; the caller holds another
    }
  }
  Py_DECREF(reg);
}

PyTypeObject *g_block_type = nullptr;

void block_dealloc(PyObject *self) {
  PyTypeObject *type = Py_TYPE(self);
  RowBlockObject *b = as_block(self);
  Py_XDECREF(b->reg);
  Py_XDECREF(b->cmodel);
  Py_XDECREF(b->arr);
  b->dims.~vector();
  type->tp_free(self);
  Py_DECREF(type);
}

// Pickling and deep copies of a matrix constraint that read its dictionary
// without the attribute look-up get the handle array the block stands for.
PyObject *block_reduce(PyObject *self, PyObject *) {
  try {
    Ref arr = row_block_array(self);
    return reduce_to_array(arr.get());
  } catch (...) {
    rz::rethrow_forced_unwind();
    set_error_from_exception();
    return nullptr;
  }
}

PyMethodDef g_block_methods[] = {
    {"__reduce__", block_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject *block_type() {
  if (!g_block_type)
    g_block_type = stand_in_type("razidezu._RowBlock", (int)sizeof(RowBlockObject), block_dealloc, g_block_methods);
  return g_block_type;
}

// The matrix class of each kind of block: MConstr over linear rows,
// MQConstr over quadratic constraints.
struct BlockClass {
  HandleKind kind;
  const char *class_name;
  const char *field;  // the field that holds the handles
  PyObject *cls = nullptr;
  getattrofunc generic = nullptr;
  PyObject *field_str = nullptr, *name_str = nullptr;  // interned when first needed
};

BlockClass g_classes[] = {
    {HandleKind::Constr, "MConstr", "_constrarr"},
    {HandleKind::QConstr, "MQConstr", "_qconstrarr"},
};

BlockClass &class_of(HandleKind kind) { return kind == HandleKind::QConstr ? g_classes[1] : g_classes[0]; }

PyObject *interned(PyObject *&slot, const char *text) {
  if (!slot) slot = check(PyUnicode_InternFromString(text));
  return slot;
}
PyObject *field_key(BlockClass &c) { return interned(c.field_str, c.field); }
PyObject *class_name_key(BlockClass &c) { return interned(c.name_str, c.class_name); }

template <HandleKind K>
PyObject *mconstr_getattro(PyObject *self, PyObject *name) {
  BlockClass &c = class_of(K);
  if (reads_field(name, field_key(c), c.field)) {
    try {
      mconstr_materialize(self);
    } catch (...) {
      rz::rethrow_forced_unwind();
      set_error_from_exception();
      return nullptr;
    }
  }
  return c.generic(self, name);
}

}  // namespace

bool is_row_block(PyObject *o) { return g_block_type && Py_TYPE(o) == g_block_type; }

Ref row_block_new(PyObject *reg, PyObject *cmodel, const std::vector<npy_intp> &dims, bool numbered,
                  HandleKind kind) {
  PyTypeObject *type = block_type();
  PyObject *o = type->tp_alloc(type, 0);
  if (!o) throw_pyerr();
  Ref self(o);
  RowBlockObject *b = as_block(o);
  new (&b->dims) std::vector<npy_intp>(dims);
  b->size = 1;
  for (npy_intp d : dims) b->size *= d;
  b->cmodel = Py_NewRef(cmodel);
  b->start = PyList_GET_SIZE(reg);
  b->kind = kind;
  b->numbered = numbered;
  b->disposed = false;
  if (b->size == 0) return self;
  append_repeated(reg, o, b->size);
  b->reg = Py_NewRef(reg);
  pending_table()[reg].emplace(b->start, Py_NewRef(o));
  return self;
}

Ref row_block_array(PyObject *block) {
  RowBlockObject *b = as_block(block);
  if (b->arr) return Ref::borrow(b->arr);
  ensure_numpy();
  Ref hold = Ref::borrow(block);
  Ref arr = Ref::check(PyArray_SimpleNew((int)b->dims.size(), b->dims.data(), NPY_OBJECT));
  auto **slots = static_cast<PyObject **>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(arr.get())));
  for (npy_intp i = 0; i < b->size; ++i) Py_CLEAR(slots[i]);
  PyObject *cmodel = b->disposed ? Py_None : b->cmodel;
  Py_ssize_t first = b->numbered && !b->disposed ? b->start : -1;
  bool own;
  {
    CollectorPause pause;
    own = new_handles(b->kind, cmodel, first, b->size, nullptr, slots, &pause);
  }
  if (PyObject *reg = b->reg) {
    // Each of the block's places in the registry takes its handle.
    for (npy_intp i = 0; i < b->size; ++i) {
      Py_ssize_t j = b->start + i;
      if (j >= PyList_GET_SIZE(reg) || PyList_GET_ITEM(reg, j) != block) continue;
      PyList_SET_ITEM(reg, j, Py_NewRef(slots[i]));
      Py_DECREF(block);
    }
    unlist(b);
  }
  if (own && first >= 0 && first + b->size <= INT32_MAX) {
    std::vector<int> indices((size_t)b->size);
    for (npy_intp i = 0; i < b->size; ++i) indices[(size_t)i] = (int)(first + i);
    remember_positions(arr.get(), handle_info(b->kind).index_key(), std::move(indices));
  }
  b->arr = Py_NewRef(arr.get());
  return arr;
}

Ref row_block_shape(PyObject *block) { return shape_tuple(as_block(block)->dims); }

npy_intp row_block_size(PyObject *block) { return as_block(block)->size; }

Py_ssize_t row_block_number(PyObject *block) {
  RowBlockObject *b = as_block(block);
  b->numbered = true;
  return b->start + b->size;
}

namespace {
// The pending blocks of a registry list, held (the table changes as each
// is settled).
std::vector<Ref> pending_blocks(PyObject *reg) {
  std::vector<Ref> blocks;
  auto &table = pending_table();
  if (table.empty()) return blocks;
  auto it = table.find(reg);
  if (it == table.end()) return blocks;
  for (const auto &entry : it->second) blocks.push_back(Ref::borrow(entry.second));
  return blocks;
}
}  // namespace

void row_blocks_settle(PyObject *reg) {
  for (const Ref &b : pending_blocks(reg)) row_block_array(b.get());
}

void row_blocks_detach(PyObject *reg, bool disposed) {
  for (const Ref &b : pending_blocks(reg)) {
    as_block(b.get())->disposed |= disposed;
    unlist(as_block(b.get()));
  }
}

Ref mconstr_over_block(PyObject *block, PyObject *cmodel) {
  BlockClass &c = class_of(as_block(block)->kind);
  Ref cls = global(class_name_key(c));
  if (!c.cls || cls.get() != c.cls) return Ref();
  PyTypeObject *t = (PyTypeObject *)cls.get();
  Ref no_args = Ref::check(PyTuple_New(0));
  Ref self = Ref::check(t->tp_new(t, no_args.get(), nullptr));
  set_field(self.get(), key_cmodel(), row_block_size(block) > 0 ? cmodel : Py_None);
  set_field(self.get(), field_key(c), block);
  return self;
}

void install_row_block_reads(PyObject *cls, HandleKind kind) {
  BlockClass &c = class_of(kind);
  c.cls = cls;
  PyTypeObject *type = (PyTypeObject *)cls;
  c.generic = type->tp_getattro;
  type->tp_getattro = kind == HandleKind::QConstr ? mconstr_getattro<HandleKind::QConstr>
                                                  : mconstr_getattro<HandleKind::Constr>;
  PyType_Modified(type);
}

PyObject *held_row_block(PyObject *mc) {
  for (BlockClass &c : g_classes) {
    if (!c.cls || !PyObject_TypeCheck(mc, (PyTypeObject *)c.cls)) continue;
    PyObject *v = field(mc, field_key(c));
    if (v && is_row_block(v)) return v;
  }
  return nullptr;
}

void mconstr_materialize(PyObject *mc) {
  PyObject *v = held_row_block(mc);
  if (!v) return;
  Ref block = Ref::borrow(v);
  Ref arr = row_block_array(block.get());
  set_field(mc, field_key(class_of(as_block(v)->kind)), arr.get());
}

}  // namespace rz
