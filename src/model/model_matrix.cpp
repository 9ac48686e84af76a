// Matrix modelling on the model: blocks of variables shaped like arrays
// (addMVar) and the element names of such blocks (_nd_indexed_names), the
// variable vectors of the matrix builders (_createX), the rows of a matrix
// as linear constraints (addMConstr), one quadratic constraint in matrix
// form (addMQConstr), and the constraint matrix and quadratic objective
// read back as SciPy matrices (getA, getQ).
//
// The large paths make no host call per element: NumPy arrays are read
// through the C API, a SciPy matrix through its index and data arrays, the
// positions of an MVar's handles through the matrix units' index walk (kept
// for large arrays while no handle changes), and generated names are written
// straight into one buffer.
//
// Every variable of a builder's vectors must be one of this model's
// handles: a handle of another model is refused before anything reaches the
// library. A variable of this model without a position (awaiting an update,
// removed) reaches the library with its raw index, which the library
// refuses like any other bad position.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "handles/handle_common.h"
#include "matrix/matrix_attr.h"
#include "matrix/mlinexpr.h"
#include "matrix/mvar.h"
#include "matrix/row_block.h"
#include "runtime/np.h"
#include "model/model_impl.h"
#include "services/extern.h"
#include "runtime/errors.h"
#include "runtime/capsules.h"
#include "runtime/module.h"
#include "runtime/pyutil.h"

namespace rz {

namespace {

PyArrayObject *pa(const Ref &r) { return reinterpret_cast<PyArrayObject *>(r.get()); }

Ref numpy_module() { return Ref::check(PyImport_ImportModule("numpy")); }

// numpy.<fn>(args...), with `dtype` given by keyword when not null.
Ref np_call(const char *fn, std::initializer_list<PyObject *> args, PyObject *dtype = nullptr) {
  Ref np = numpy_module();
  Ref f = getattr(np.get(), fn);
  std::vector<PyObject *> argv(args);
  Ref kwnames;
  if (dtype) {
    argv.push_back(dtype);
    kwnames = Ref::check(Py_BuildValue("(s)", "dtype"));
  }
  return Ref::check(PyObject_Vectorcall(f.get(), argv.data(), args.size(), kwnames.get()));
}

// --- element names of a block --------------------------------------------------------

// The extents of a shape tuple as C integers (the host's index conversion of
// each entry).
std::vector<npy_intp> extents_of(PyObject *shape) {
  Ref seq = Ref::check(PySequence_Fast(shape, "shape must be a sequence"));
  Py_ssize_t d = PySequence_Fast_GET_SIZE(seq.get());
  std::vector<npy_intp> dims((size_t)d);
  for (Py_ssize_t k = 0; k < d; ++k) {
    Ref i = Ref::check(PyNumber_Index(PySequence_Fast_ITEMS(seq.get())[k]));
    dims[(size_t)k] = PyLong_AsSsize_t(i.get());
    if (dims[(size_t)k] == -1 && PyErr_Occurred()) throw_pyerr();
  }
  return dims;
}

// "prefix[i,j,...]" for every element of a block of extents `dims` (all
// above 0), in row-major order, each followed by a NUL, appended to `store`;
// `starts` receives the offset of each.
void indexed_names(std::string_view prefix, const std::vector<npy_intp> &dims, std::string &store,
                   std::vector<size_t> &starts) {
  npy_intp total = 1;
  for (npy_intp e : dims) total *= e;
  starts.reserve(starts.size() + (size_t)total);
  store.reserve(store.size() + (size_t)total * (prefix.size() + 4 + 4 * dims.size()));
  std::vector<npy_intp> idx(dims.size(), 0);
  char digits[24];
  for (npy_intp r = 0; r < total; ++r) {
    starts.push_back(store.size());
    store.append(prefix);
    store.push_back('[');
    for (size_t k = 0; k < idx.size(); ++k) {
      if (k) store.push_back(',');
      auto res = std::to_chars(digits, digits + sizeof digits, idx[k]);
      store.append(digits, res.ptr);
    }
    store.push_back(']');
    store.push_back('\0');
    for (size_t k = idx.size(); k-- > 0;) {  // the odometer: last index fastest
      if (++idx[k] < dims[k]) break;
      idx[k] = 0;
    }
  }
}

// The UTF-8 form of a text for a library name; a NUL inside would cut the
// name short, so it is refused.
std::string_view utf8_of(PyObject *text) {
  Py_ssize_t size = 0;
  const char *buf = PyUnicode_AsUTF8AndSize(text, &size);
  if (!buf) throw_pyerr();
  if (std::memchr(buf, 0, (size_t)size)) raise(PyExc_ValueError, "embedded null byte");
  return std::string_view(buf, (size_t)size);
}

// The names of a block as NUL-separated texts in one buffer.
struct NameTable {
  std::string store;
  std::vector<size_t> starts;
  void add(const char *text) {
    starts.push_back(store.size());
    store.append(text);
    store.push_back('\0');
  }
  const char *at(size_t i) const { return store.data() + starts[i]; }
  std::vector<char *> pointers() {
    std::vector<char *> p(starts.size());
    for (size_t i = 0; i < p.size(); ++i) p[i] = store.data() + starts[i];
    return p;
  }
};

// The prefix part of the generated names: format(prefix, "s").
Ref formatted_prefix(PyObject *prefix) {
  Ref format_code = text("s");
  return Ref::check(PyObject_Format(prefix, format_code.get()));
}

// --- variable vectors --------------------------------------------------------------

// _createX(x): an MVar as it is, None as every handle of the registry, else
// MVar.fromlist(x).
Ref create_x(PyObject *self, PyObject *x) {
  if (is_instance_of(x, "MVar")) return Ref::borrow(x);
  Ref cmp = Ref::check(PyObject_RichCompare(x, Py_None, Py_EQ));
  Ref cls = global(RZ_STR("MVar"));
  if (truthy(cmp.get())) {
    model_setup(self);
    return call_method(cls.get(), RZ_STR("fromlist"), model_registry(self, HandleKind::Var));
  }
  return call_method(cls.get(), RZ_STR("fromlist"), x);
}

// The model's own _createX (a subclass may replace it).
Ref model_create_x(PyObject *self, PyObject *x) { return call_method(self, RZ_STR("_createX"), x); }

// The first entry of the shape of an MVar (the host's errors for shape ()).
Ref leading_extent(PyObject *mvar) {
  Ref shape = mvar_shape_of(mvar);
  return Ref::check(PySequence_GetItem(shape.get(), 0));
}

[[noreturn]] void wrong_dims(int ndim) {
  raisef(PyExc_ValueError, "Buffer has wrong number of dimensions (expected 1, got %d)", ndim);
}

// The raw handle indices of a one-dimensional variable vector (an MVar),
// every handle checked to be one of the model's (`cmodel`). A vector of
// another number of dimensions is refused with ValueError.
std::vector<int> vector_positions(PyObject *mvar, PyObject *cmodel) {
  Ref arr = as_ndarray(mvar_vararr(mvar).get());
  Positions pos = raw_indices_in_model(arr.get(), key_colno(), cmodel, "Variable not in model");
  if (is_module_mvar(mvar)) {
    if (PyArray_NDIM(pa(arr)) != 1) wrong_dims(PyArray_NDIM(pa(arr)));
    return *pos;
  }
  // A subclass answers through its own _idxarr.
  Ref idx = call_method(mvar, RZ_STR("_idxarr"));
  Ref req = Ref::check(PyArray_FROM_OTF(idx.get(), NPY_INT32, NPY_ARRAY_IN_ARRAY));
  if (PyArray_NDIM(pa(req)) != 1) wrong_dims(PyArray_NDIM(pa(req)));
  const int *p = static_cast<const int *>(PyArray_DATA(pa(req)));
  return std::vector<int>(p, p + PyArray_SIZE(pa(req)));
}

// A bounds-tested buffer access beyond its array.
[[noreturn]] void out_of_bounds() { raise(PyExc_IndexError, "Out of bounds on buffer access (axis 0)"); }

// Position i of a vector of n entries, as a bounds-tested buffer access
// reads it: a negative i counts from the end.
inline int at_wrapped(const std::vector<int> &v, long long i) {
  long long n = (long long)v.size();
  if (i < 0) i += n;
  if (i < 0 || i >= n) out_of_bounds();
  return v[(size_t)i];
}

// --- typed views of arrays -------------------------------------------------------------

// A one-dimensional, C-contiguous int32 array of `arr` (a copy only when its
// layout differs); another element type is refused as a typed view would.
Ref int32_view(PyObject *arr) {
  Ref a = Ref::check(PyArray_FROM_OF(arr, NPY_ARRAY_IN_ARRAY));
  if (PyArray_NDIM(pa(a)) != 1) wrong_dims(PyArray_NDIM(pa(a)));
  if (PyArray_TYPE(pa(a)) != NPY_INT32) {
    Ref dtype = getattr(a.get(), "dtype");
    Ref name = Ref::check(PyObject_Str(dtype.get()));
    raisef(PyExc_ValueError, "Buffer dtype mismatch, expected 'int32' but got '%U'", name.get());
  }
  return a;
}

// The same for float64 data.
Ref float64_view(PyObject *arr) {
  Ref a = Ref::check(PyArray_FROM_OTF(arr, NPY_DOUBLE, NPY_ARRAY_IN_ARRAY));
  if (PyArray_NDIM(pa(a)) != 1) wrong_dims(PyArray_NDIM(pa(a)));
  return a;
}

// Items 0 .. n-1 of a sequence converted to doubles (the host's float
// conversion of each item, read by the sequence's own indexing); a numeric
// one-dimensional NumPy array is read in one cast.
std::vector<double> doubles_of(PyObject *seq, Py_ssize_t n) {
  std::vector<double> out((size_t)n);
  if (PyArray_Check(seq)) {
    PyArrayObject *a = reinterpret_cast<PyArrayObject *>(seq);
    int t = PyArray_TYPE(a);
    if (PyArray_NDIM(a) == 1 && PyArray_DIM(a, 0) >= n &&
        (PyTypeNum_ISBOOL(t) || PyTypeNum_ISINTEGER(t) || PyTypeNum_ISFLOAT(t))) {
      Ref d = Ref::check(PyArray_FROM_OTF(seq, NPY_DOUBLE, NPY_ARRAY_IN_ARRAY | NPY_ARRAY_FORCECAST));
      if (n) std::memcpy(out.data(), PyArray_DATA(pa(d)), (size_t)n * sizeof(double));
      return out;
    }
  }
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref item = Ref::check(PySequence_Check(seq) ? PySequence_GetItem(seq, i)
                                                : PyObject_GetItem(seq, integer(i).get()));
    double v = PyFloat_AsDouble(item.get());
    if (v == -1.0 && PyErr_Occurred()) throw_pyerr();
    out[(size_t)i] = v;
  }
  return out;
}

// --- addMVar -----------------------------------------------------------------------

// np.broadcast_to(np.array(v, dtype=dtype), shape).flatten(): n values in C
// order, as NumPy converts and broadcasts them.
Ref flat_broadcast(PyObject *v, PyObject *dtype, PyObject *shape) {
  Ref arr = np_call("array", {v}, dtype);
  // One value fills the block: the same n copies without NumPy's
  // broadcast_to, a function of the host's that a small block pays for
  // several times its own making. The shape is still checked as
  // broadcast_to checks it (dimensions as indices, none negative).
  if (PyArray_NDIM(pa(arr)) == 0 && PyTuple_CheckExact(shape)) {
    npy_intp n = 1;
    bool plain = true;
    for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(shape) && plain; ++k) {
      PyObject *d = PyTuple_GET_ITEM(shape, k);
      long long e = PyLong_CheckExact(d) ? PyLong_AsLongLong(d) : -1;
      if (e == -1 && PyErr_Occurred()) PyErr_Clear();
      plain = e >= 0 && !__builtin_mul_overflow(n, (npy_intp)e, &n);
    }
    if (plain) {
      PyArray_Descr *descr = PyArray_DESCR(pa(arr));
      Py_INCREF(descr);
      Ref out = Ref::check(PyArray_NewFromDescr(&PyArray_Type, descr, 1, &n, nullptr, nullptr, 0, nullptr));
      if (n > 0 && PyArray_CopyInto(pa(out), pa(arr)) < 0) throw_pyerr();
      return out;
    }
  }
  Ref b = np_call("broadcast_to", {arr.get(), shape});
  return Ref::check(PyArray_Flatten(pa(b), NPY_CORDER));
}

// The dimensions of a shape of plain non-negative integers, as NumPy's
// array constructor takes them; false for any other shape.
bool plain_dims(PyObject *shape, std::vector<npy_intp> &dims) {
  Py_ssize_t d = PyTuple_GET_SIZE(shape);
  if (d > NPY_MAXDIMS) return false;
  for (Py_ssize_t k = 0; k < d; ++k) {
    PyObject *e = PyTuple_GET_ITEM(shape, k);
    if (!PyLong_CheckExact(e)) return false;
    long long v = PyLong_AsLongLong(e);
    if (v == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    if (v < 0) return false;
    dims.push_back((npy_intp)v);
  }
  return true;
}

// n copies of a plain number's float64 value (nothing for None), as
// NumPy converts it; false for any other value.
bool fill_number(PyObject *v, long long n, std::vector<double> &out) {
  if (v == Py_None) return true;
  double d;
  if (PyFloat_CheckExact(v)) {
    d = PyFloat_AS_DOUBLE(v);
  } else if (PyLong_CheckExact(v)) {
    d = PyLong_AsDouble(v);
    if (d == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
  } else {
    return false;
  }
  out.assign((size_t)n, d);
  return true;
}

// n copies of a one-letter ASCII type (nothing for None), the byte a
// one-character byte array holds; false for any other value.
bool fill_type(PyObject *v, long long n, std::vector<char> &out) {
  if (v == Py_None) return true;
  if (!PyUnicode_CheckExact(v) || PyUnicode_GET_LENGTH(v) != 1) return false;
  Py_UCS4 c = PyUnicode_READ_CHAR(v, 0);
  if (c == 0 || c >= 128) return false;
  out.assign((size_t)n, (char)c);
  return true;
}

// The element count of a shape: the product of the host's integer
// conversion of each dimension, every partial product within 32 bits.
long long block_count(PyObject *shape) {
  long long count = 1;
  Py_ssize_t d = PyTuple_GET_SIZE(shape);
  for (Py_ssize_t k = 0; k < d; ++k) {
    Ref dim = Ref::check(PyNumber_Long(PyTuple_GET_ITEM(shape, k)));
    int overflow = 0;
    long long e = PyLong_AsLongLongAndOverflow(dim.get(), &overflow);
    if (e == -1 && PyErr_Occurred()) throw_pyerr();
    if (overflow || __builtin_mul_overflow(count, e, &count) || count > INT32_MAX || count < INT32_MIN)
      raise(PyExc_OverflowError, "value too large to convert to int");
  }
  return count;
}

// The names of a new block (`name` not None), in C order.
void block_names(PyObject *name, PyObject *shape, long long n, NameTable &names) {
  if (PyUnicode_Check(name)) {
    if (PyTuple_GET_SIZE(shape) == 0) {
      Ref holder;
      names.add(c_text_of(name, holder));
      return;
    }
    Ref prefix = formatted_prefix(name);
    indexed_names(utf8_of(prefix.get()), extents_of(shape), names.store, names.starts);
    return;
  }
  Ref str_type = Ref::borrow((PyObject *)&PyUnicode_Type);
  Ref arr = np_call("array", {name}, str_type.get());
  Ref arr_shape = getattr(arr.get(), "shape");
  if (!equals(arr_shape.get(), shape)) raise(PyExc_ValueError, "name argument has incompatible shape");
  Ref flat = Ref::check(PyArray_Flatten(pa(arr), NPY_CORDER));
  Ref list = Ref::check(PyArray_ToList(pa(flat)));
  names.starts.reserve((size_t)n);
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.get()); ++i) {
    Ref holder;
    names.add(c_text_of(PyList_GET_ITEM(list.get(), i), holder));
  }
}

// The position of the next handle of `kind` under UpdateMode 1, else -1.
Py_ssize_t next_position(PyObject *self, HandleKind kind) {
  if (!model_updatemode_is_one(self)) return -1;
  return PyList_GET_SIZE(model_appendable_registry(self, kind));
}

// Makes n new handles of `kind`, appends them to the model's registry and
// stores a reference to handle i in slots[i] (the slots of a new object
// array). Under UpdateMode 1 a `positioned` kind takes the positions that
// follow the registry's last handle; otherwise every index is -1. When
// `arr` is given (the object array of n elements whose data `slots` is),
// the index fields just given are kept as its positions, so that the first
// use of the array as a variable vector or for its attributes need not read
// them back from every handle.
void add_handles(PyObject *self, HandleKind kind, bool positioned, Py_ssize_t n, PyObject **slots,
                 PyObject *arr = nullptr) {
  // A million new objects would start collections that run over every
  // tracked object many times; the new handles meet the collector in
  // blocks instead, while they are fresh.
  CollectorPause pause;
  PyObject *reg = model_appendable_registry(self, kind);
  Ref hold = Ref::borrow(reg);
  Py_ssize_t first = positioned ? next_position(self, kind) : -1;
  for (Py_ssize_t i = 0; i < n; ++i) Py_CLEAR(slots[i]);
  bool own = new_handles(kind, model_cmodel(self), first, n, reg, slots, &pause);
  if (own && arr && first + n <= INT32_MAX) {
    std::vector<int> indices((size_t)n, -1);
    if (first >= 0)
      for (Py_ssize_t i = 0; i < n; ++i) indices[(size_t)i] = (int)(first + i);
    remember_positions(arr, handle_info(kind).index_key(), std::move(indices));
  }
}

// --- addMConstr --------------------------------------------------------------------

// Every row's sense byte, right-hand side and name, converted before any row
// reaches the library (so that a bad item adds nothing).
struct RowData {
  std::vector<char> sense;
  std::vector<double> rhs;
  NameTable names;
  bool named = false;
};

// The sense byte of a text sense, as a one-byte character array holds it:
// the text encoded as ASCII (the host's error otherwise), its first byte,
// and nothing when that byte is whitespace or NUL (the array strips them).
// -1 for nothing.
int text_sense_byte(PyObject *sense) {
  Ref ascii = Ref::check(PyUnicode_AsASCIIString(sense));
  if (PyBytes_GET_SIZE(ascii.get()) == 0) return -1;
  unsigned char c = (unsigned char)PyBytes_AS_STRING(ascii.get())[0];
  if (c == 0 || std::strchr(" \t\n\r\v\f", c)) return -1;
  return c;
}

// Row r's sense byte from a sequence of one-character items.
char item_sense(PyObject *sense, Py_ssize_t r) {
  if (PyArray_Check(sense) && PyArray_NDIM((PyArrayObject *)sense) == 1) {
    // Fixed-width text arrays are read in place: an item is its characters
    // without the trailing NULs.
    PyArrayObject *a = (PyArrayObject *)sense;
    int t = PyArray_TYPE(a);
    const char *p = PyArray_BYTES(a) + r * PyArray_STRIDE(a, 0);
    if (t == NPY_STRING) {
      npy_intp len = PyArray_ITEMSIZE(a);
      while (len > 0 && p[len - 1] == 0) --len;
      if (len != 1) raisef(PyExc_TypeError, "ord() expected a character, but string of length %zd found", (Py_ssize_t)len);
      return p[0];
    }
    if (t == NPY_UNICODE) {
      npy_intp len = PyArray_ITEMSIZE(a) / 4;
      Py_UCS4 ch[1];
      auto chars = [&](npy_intp k) {
        std::memcpy(ch, p + 4 * k, 4);
        return ch[0];
      };
      while (len > 0 && chars(len - 1) == 0) --len;
      if (len != 1)
        raisef(PyExc_ValueError,
               "only single character unicode strings can be converted to Py_UCS4, got length %zd",
               (Py_ssize_t)len);
      return code_byte((long)chars(0));
    }
  }
  Ref item = Ref::check(PySequence_Check(sense) ? PySequence_GetItem(sense, r)
                                                : PyObject_GetItem(sense, integer(r).get()));
  return code_byte(model_char_code(item.get()));
}

// Row r's name from a sequence of names (bytes, or texts encoded as UTF-8).
void item_name(PyObject *name, Py_ssize_t r, NameTable &names) {
  Ref item = Ref::check(PySequence_Check(name) ? PySequence_GetItem(name, r)
                                               : PyObject_GetItem(name, integer(r).get()));
  Ref holder;
  names.add(c_text_of(item.get(), holder));
}

// The CSR arrays of the constraint matrix.
struct Csr {
  Ref matrix, beg_arr, ind_arr, val_arr;
  const int *beg = nullptr, *ind = nullptr;
  const double *val = nullptr;
  npy_intp nind = 0;
  CheckedCsr checked;  // what the check of the caller's matrix found, if it applies to these arrays
};

// Whether rows 0 .. m-1 of `c` pass every bounds test of a row-by-row
// look at once: row pointers that never fall, from 0 or more up to at most
// the stored entries, and every column within a vector of nx entries
// (negative ones counting from its end). When they do, whether every
// column is at 0 or more is stored.
bool whole_matrix_valid(const Csr &c, Py_ssize_t m, long long nx, bool *nonnegative) {
  if (m == 0) return true;
  if (c.beg[0] < 0 || c.beg[m] > c.nind) return false;
  bool ordered = true;
  for (Py_ssize_t r = 0; r < m; ++r) ordered &= c.beg[r + 1] >= c.beg[r];
  if (!ordered) return false;
  if (c.checked.rows == m && c.checked.cols == nx) {
    // Every column of these arrays is known to lie in [0, nx).
    *nonnegative = true;
    return true;
  }
  const int *ind = c.ind + c.beg[0];
  const npy_intp count = c.beg[m] - c.beg[0];
  int least = 0, greatest = 0;
  if (count > 0) index_range(ind, count, &least, &greatest);
  if (count > 0 && (least < -nx || greatest >= nx)) return false;
  *nonnegative = count == 0 || least >= 0;
  return true;
}

Csr csr_of(PyObject *A) {
  Csr c;
  require_valid_compressed(A, &c.checked);
  c.matrix = sparse_convert("csr_matrix", A, false);
  c.beg_arr = int32_view(getattr(c.matrix.get(), "indptr").get());
  c.ind_arr = int32_view(getattr(c.matrix.get(), "indices").get());
  c.val_arr = float64_view(getattr(c.matrix.get(), "data").get());
  c.beg = static_cast<const int *>(PyArray_DATA(pa(c.beg_arr)));
  c.ind = static_cast<const int *>(PyArray_DATA(pa(c.ind_arr)));
  c.val = static_cast<const double *>(PyArray_DATA(pa(c.val_arr)));
  c.nind = std::min(PyArray_SIZE(pa(c.ind_arr)), PyArray_SIZE(pa(c.val_arr)));
  // The conversion of a CSR matrix shares its arrays; any other result was
  // not checked.
  if (c.checked.indptr != c.beg || c.checked.indices != c.ind) c.checked = CheckedCsr{};
  return c;
}

// The term lists of xQ_L' Q xQ_R + c' xc (addMQConstr, setMObjective): the
// linear part only when c is given, the quadratic part only when Q is; the
// linear terms always merged, the quadratic ones when `merge_always` or a
// variable vector's positions do not strictly increase.
MatrixTerms terms_of(PyObject *self, PyObject *Q, PyObject *c, PyObject *xQ_L, PyObject *xQ_R,
                     PyObject *xc, bool merge_always) {
  PyObject *cmodel = model_cmodel(self);
  MatrixTerms t;
  if (c != Py_None) {
    Ref cshape = getattr(c, "shape");
    Py_ssize_t d = PyObject_Length(cshape.get());
    if (d < 0) throw_pyerr();
    if (d != 1) raise_quelix(-1, "'c' argument must be a 1-D array");
    Ref x = model_create_x(self, xc);
    t.lind = vector_positions(x.get(), cmodel);
    Ref len_c = Ref::check(PySequence_GetItem(cshape.get(), 0));
    if ((Py_ssize_t)t.lind.size() != as_size(len_c.get())) raise_quelix(-1, "Incompatible 'c' argument length");
    if (t.lind.size() > (size_t)INT32_MAX) raise(PyExc_OverflowError, "value too large to convert to int");
    t.lnz = (int)t.lind.size();
    t.lval = doubles_of(c, t.lnz);
    QLXclean2(&t.lnz, t.lind.data(), t.lval.data());
  }
  if (Q != Py_None) {
    Ref xl = model_create_x(self, xQ_L);
    Ref xr = model_create_x(self, xQ_R);
    require_valid_compressed(Q);
    Ref coo = sparse_convert("coo_matrix", Q, false);
    Ref qshape = getattr(coo.get(), "shape");
    auto [mq, nq] = unpack_pair(qshape.get());
    if (!equals(mq.get(), leading_extent(xl.get()).get()) ||
        !equals(nq.get(), leading_extent(xr.get()).get()))
      raise_quelix(-1, "Q and x dimensions do not match");
    Ref nnz_obj = getattr(coo.get(), "nnz");
    long long nnz = as_size(nnz_obj.get());
    if (nnz > INT32_MAX) raise(PyExc_OverflowError, "value too large to convert to int");
    if (nnz > 0) {
      Ref rows = Ref::check(PyArray_FROM_OTF(getattr(coo.get(), "row").get(), NPY_INT32, NPY_ARRAY_IN_ARRAY));
      Ref cols = Ref::check(PyArray_FROM_OTF(getattr(coo.get(), "col").get(), NPY_INT32, NPY_ARRAY_IN_ARRAY));
      Ref vals = float64_view(getattr(coo.get(), "data").get());
      for (const Ref *r : {&rows, &cols, &vals}) {
        if (PyArray_NDIM(pa(*r)) != 1) wrong_dims(PyArray_NDIM(pa(*r)));
        // addMQConstr takes writable views of the COO arrays: a read-only
        // array already of the right type and layout is refused.
        if (merge_always && !PyArray_ISWRITEABLE(pa(*r)))
          raise(PyExc_ValueError, "buffer source array is read-only");
        if (PyArray_SIZE(pa(*r)) < nnz) out_of_bounds();
      }
      std::vector<int> xL = vector_positions(xl.get(), cmodel);
      std::vector<int> xR = vector_positions(xr.get(), cmodel);
      const int *rp = static_cast<const int *>(PyArray_DATA(pa(rows)));
      const int *cp = static_cast<const int *>(PyArray_DATA(pa(cols)));
      const double *vp = static_cast<const double *>(PyArray_DATA(pa(vals)));
      t.qnz = (int)nnz;
      t.qrow.resize((size_t)t.qnz), t.qcol.resize((size_t)t.qnz), t.qval.resize((size_t)t.qnz);
      for (int i = 0; i < t.qnz; ++i) {
        t.qrow[(size_t)i] = at_wrapped(xL, rp[i]);
        t.qcol[(size_t)i] = at_wrapped(xR, cp[i]);
        t.qval[(size_t)i] = vp[i];
      }
      auto increasing = [](const std::vector<int> &v) {
        for (size_t i = 1; i < v.size(); ++i)
          if (v[i] <= v[i - 1]) return false;
        return true;
      };
      if (merge_always || !increasing(xL) || !increasing(xR))
        QLXclean3(&t.qnz, t.qrow.data(), t.qcol.data(), t.qval.data());
    }
  }
  return t;
}

}  // namespace

// --- members ---------------------------------------------------------------------------

Ref nd_indexed_names(PyObject *prefix, PyObject *shape) {
  ensure_numpy();
  Ref empty = Ref::check(PyTuple_New(0));
  if (equals(shape, empty.get())) {
    Ref one = Ref::check(PyList_New(1));
    PyList_SET_ITEM(one.get(), 0, Py_NewRef(prefix));
    return one;
  }
  std::vector<npy_intp> dims = extents_of(shape);
  bool positive = true;
  for (npy_intp e : dims) positive = positive && e > 0;
  if (!positive) {
    // An empty block: NumPy's unravel_index of the empty range decides.
    Ref count = np_call("prod", {shape});
    Ref ranks = Ref::check(PyObject_CallOneArg((PyObject *)&PyRange_Type, count.get()));
    Ref idx = np_call("unravel_index", {ranks.get(), shape});
    Ref rows = np_call("column_stack", {idx.get()});
    return Ref::check(PySequence_List(rows.get()));  // no rows
  }
  Ref pre = formatted_prefix(prefix);
  Py_ssize_t size = 0;
  const char *buf = PyUnicode_AsUTF8AndSize(pre.get(), &size);
  std::string store;
  std::vector<size_t> starts;
  if (buf) {
    indexed_names(std::string_view(buf, (size_t)size), dims, store, starts);
  } else {
    // A prefix UTF-8 cannot hold (lone surrogates): the index texts alone,
    // each joined to the prefix as a text.
    PyErr_Clear();
    indexed_names("", dims, store, starts);
  }
  Py_ssize_t n = (Py_ssize_t)starts.size();
  Ref list = Ref::check(PyList_New(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    const char *s = store.data() + starts[(size_t)i];
    Ref t = Ref::check(PyUnicode_DecodeUTF8(s, (Py_ssize_t)std::strlen(s), nullptr));
    if (!buf) t = concat(pre.get(), t.get());
    PyList_SET_ITEM(list.get(), i, t.release());
  }
  return list;
}

PyObject *Model__nd_indexed_names(PyObject *const *a) { return nd_indexed_names(a[0], a[1]).release(); }

PyObject *Model__createX(PyObject *const *a) { return create_x(a[0], a[1]).release(); }

// addMVar(self, shape, lb=None, ub=None, obj=None, vtype=None, name=None)
PyObject *Model_addMVar(PyObject *const *a) {
  PyObject *self = a[0], *lb = a[2], *ub = a[3], *obj = a[4], *vtype = a[5], *name = a[6];
  ensure_numpy();
  if (model_cmodel(self) == Py_None) raise_model_freed();
  Ref shape = PyTuple_CheckExact(a[1]) ? Ref::borrow(a[1]) : Ref::check(PyTuple_Pack(1, a[1]));
  long long n = block_count(shape.get());
  if (n == 0) {
    Ref object_type = text("O");
    return new_mvar(np_call("empty", {shape.get()}, object_type.get())).release();
  }
  // The usual block (dimensions as plain integers, unnamed, every option a
  // plain number or a one-letter type) is made without NumPy's calls: the
  // same C-ordered object array and the same values NumPy's conversions
  // give. Anything else is converted and broadcast by NumPy.
  std::vector<double> lbv, ubv, objv;
  std::vector<char> typev;
  std::vector<npy_intp> dims;
  Ref result;
  if (name == Py_None && plain_dims(shape.get(), dims) && fill_number(lb, n, lbv) && fill_number(ub, n, ubv) &&
      fill_number(obj, n, objv) && fill_type(vtype, n, typev)) {
    result = Ref::check(PyArray_ZEROS((int)dims.size(), dims.data(), NPY_OBJECT, 0));
  }
  Ref lbs, ubs, objs, types;
  NameTable names;
  std::vector<char *> name_ptrs;
  if (!result) {
    lbv.clear(), ubv.clear(), objv.clear(), typev.clear();
    Ref object_type = text("O");
    result = np_call("ndarray", {shape.get()}, object_type.get());
    Ref float_type = Ref::check((PyObject *)PyArray_DescrFromType(NPY_DOUBLE));
    if (lb != Py_None) lbs = flat_broadcast(lb, float_type.get(), shape.get());
    if (ub != Py_None) ubs = flat_broadcast(ub, float_type.get(), shape.get());
    if (obj != Py_None) objs = flat_broadcast(obj, float_type.get(), shape.get());
    if (vtype != Py_None) {
      Ref s1 = text("S1");
      types = flat_broadcast(vtype, s1.get(), shape.get());
    }
    if (name != Py_None) {
      block_names(name, shape.get(), n, names);
      name_ptrs = names.pointers();
    }
  }
  auto data = [](const Ref &r, auto &v) -> void * {
    if (r) return PyArray_DATA(pa(r));
    return v.empty() ? nullptr : v.data();
  };

  model_setup(self);
  int rc = QLXaddvars(model_ptr(self), (int)n, 0, nullptr, nullptr, nullptr,
                      static_cast<double *>(data(objs, objv)), static_cast<double *>(data(lbs, lbv)),
                      static_cast<double *>(data(ubs, ubv)), static_cast<char *>(data(types, typev)),
                      name_ptrs.empty() ? nullptr : name_ptrs.data());
  check_library(rc, self);

  // The new array is C-contiguous: its memory order is row-major order.
  add_handles(self, HandleKind::Var, true, (Py_ssize_t)n, static_cast<PyObject **>(PyArray_DATA(pa(result))),
              result.get());
  return new_mvar(std::move(result)).release();
}

// addMConstr(self, A, x, sense, b, name='')
PyObject *Model_addMConstr(PyObject *const *a) {
  PyObject *self = a[0], *A = a[1], *sense = a[3], *b = a[4], *name = a[5];
  ensure_numpy();
  Ref shape = csr_shape(A);
  auto [m_obj, n_obj] = unpack_pair(shape.get());
  Py_ssize_t m = as_size(m_obj.get());
  Ref x = model_create_x(self, a[2]);
  // One text for every row; a str subclass (an element of a NumPy array of
  // senses) counts as text like a plain str.
  bool text_sense = PyUnicode_Check(sense);
  int sense_byte = text_sense ? text_sense_byte(sense) : -1;
  model_setup(self);

  if (!equals(leading_extent(x.get()).get(), n_obj.get()))
    raise_quelix(-1, "Incompatible no. columns in argument 'A'");
  if (!text_sense && PyObject_Length(sense) != m) {
    if (PyErr_Occurred()) throw_pyerr();
    raise_quelix(-1, "Incompatible 'sense' argument length");
  }
  Py_ssize_t nb = PyObject_Length(b);
  if (nb < 0) throw_pyerr();
  if (nb != m) raise_quelix(-1, "Incompatible 'rhs' argument length");

  Csr csr = csr_of(A);
  if (PyArray_SIZE(pa(csr.beg_arr)) < m + 1) out_of_bounds();
  std::vector<int> xind = vector_positions(x.get(), model_cmodel(self));
  bool increasing = true;
  for (size_t j = 1; j < xind.size() && increasing; ++j) increasing = xind[j] > xind[j - 1];

  // Every row converted and checked before the first reaches the library.
  RowData rows;
  rows.sense.resize((size_t)m);
  bool name_text = PyUnicode_Check(name);
  if (name_text && PyUnicode_GET_LENGTH(name) > 0 && m > 0) {
    rows.named = true;
    indexed_names(utf8_of(name), {(npy_intp)m}, rows.names.store, rows.names.starts);
  }
  bool b_numeric = false;
  if (PyArray_Check(b)) {
    int t = PyArray_TYPE((PyArrayObject *)b);
    b_numeric = PyArray_NDIM((PyArrayObject *)b) == 1 &&
                (PyTypeNum_ISBOOL(t) || PyTypeNum_ISINTEGER(t) || PyTypeNum_ISFLOAT(t));
  }
  // A numeric array is read where it is (or from one converted copy) when
  // no code of the caller's runs before the rows reach the library (text
  // sense and name); otherwise its values are taken now.
  Ref rhs_arr;
  const double *rhs = nullptr;
  if (b_numeric && !(text_sense && name_text)) {
    rows.rhs = doubles_of(b, m);
    rhs = rows.rhs.data();
  } else if (b_numeric) {
    rhs_arr = Ref::check(PyArray_FROM_OTF(b, NPY_DOUBLE, NPY_ARRAY_IN_ARRAY | NPY_ARRAY_FORCECAST));
    rhs = static_cast<const double *>(PyArray_DATA(pa(rhs_arr)));
  } else {
    rows.rhs.resize((size_t)m);
    rhs = rows.rhs.data();
  }
  bool nonnegative = true;
  // The usual matrix passes every row's bounds and column test at once:
  // rows laid out one after the other, every column within x. Any other
  // is tested row by row below, so that the first bad row fails in the
  // same place as the other items of that row.
  const bool tested = whole_matrix_valid(csr, m, (long long)xind.size(), &nonnegative);
  for (Py_ssize_t r = 0; r < m; ++r) {
    if (!name_text) {
      item_name(name, r, rows.names);
      rows.named = true;
    }
    if (!tested) {
      int beg = csr.beg[r], end = csr.beg[r + 1];
      if (beg < 0 || end > csr.nind) out_of_bounds();
      for (int k = beg; k < end; ++k) {
        at_wrapped(xind, csr.ind[k]);
        nonnegative = nonnegative && csr.ind[k] >= 0;
      }
    }
    if (text_sense) {
      if (sense_byte < 0)
        raise(PyExc_TypeError, "ord() expected a character, but string of length 0 found");
      rows.sense[(size_t)r] = (char)sense_byte;
    } else {
      rows.sense[(size_t)r] = item_sense(sense, r);
    }
    if (!b_numeric) {
      Ref item = Ref::check(PySequence_Check(b) ? PySequence_GetItem(b, r)
                                                : PyObject_GetItem(b, integer(r).get()));
      double v = PyFloat_AsDouble(item.get());
      if (v == -1.0 && PyErr_Occurred()) throw_pyerr();
      rows.rhs[(size_t)r] = v;
    }
  }

  // One library call for all rows. Every column index was bounds-tested
  // above. When x holds consecutive positions (a block of variables, the
  // usual case) a column maps to its position by a shift: the matrix's own
  // arrays are handed over as they are (shift 0), or only its indices are
  // shifted. Otherwise each row's columns are mapped through x's positions
  // and, where those do not increase, cleaned as QLXclean2 cleans a row.
  const int nx = (int)xind.size();
  bool consecutive = nonnegative;
  for (int j = 1; j < nx && consecutive; ++j) consecutive = xind[(size_t)j] == xind[0] + j;
  const int shift = nx > 0 ? xind[0] : 0;
  if (m == 0) {
    npy_intp dim = 0;
    Ref empty = Ref::check(PyArray_SimpleNew(1, &dim, NPY_OBJECT));
    return call_global(RZ_STR("MConstr"), {empty.get()}).release();
  }
  const npy_intp first = csr.beg[0], nnz = csr.beg[m] - first;
  std::vector<int> beg, ind;
  std::vector<double> val;
  LinearBlock block;
  block.m = m;
  if (consecutive && shift == 0) {
    block.beg = csr.beg, block.ind = csr.ind, block.val = csr.val;
  } else {
    beg.resize((size_t)m + 1);
    ind.resize((size_t)nnz);
    if (!consecutive) val.resize((size_t)nnz);
    int out = 0;
    for (Py_ssize_t r = 0; r < m; ++r) {
      beg[(size_t)r] = out;
      int b = csr.beg[r], tnz = csr.beg[r + 1] - b;
      if (tnz < 0) raise(PyExc_ValueError, "Sparse matrix has inconsistent index arrays");
      int *rind = ind.data() + out;
      if (consecutive) {
        for (int j = 0; j < tnz; ++j) rind[j] = csr.ind[b + j] + shift;
      } else {
        double *rval = val.data() + out;
        for (int j = 0; j < tnz; ++j) {
          int k = csr.ind[b + j];
          rind[j] = xind[(size_t)(k < 0 ? k + nx : k)];
          rval[j] = csr.val[b + j];
        }
        if (!increasing) QLXclean2(&tnz, rind, rval);
      }
      out += tnz;
    }
    beg[(size_t)m] = out;
    block.beg = beg.data(), block.ind = ind.data();
    block.val = consecutive ? csr.val + first : val.data();
  }
  block.sense = rows.sense.data();
  block.rhs = rhs;
  std::vector<const char *> names;
  if (rows.named) {
    names.resize((size_t)m);
    for (Py_ssize_t r = 0; r < m; ++r) names[(size_t)r] = rows.names.at((size_t)r);
    block.names = names.data();
  }
  return add_linear_block(self, block, {(npy_intp)m}).release();
}

// addMQConstr(self, Q, c, sense, rhs, xQ_L=None, xQ_R=None, xc=None, name='')
PyObject *Model_addMQConstr(PyObject *const *a) {
  PyObject *self = a[0], *Q = a[1], *c = a[2], *sense = a[3], *name = a[8];
  ensure_numpy();
  double rhs = as_double(Ref::check(PyNumber_Float(a[4])).get());
  model_setup(self);
  MatrixTerms t = terms_of(self, Q, c, a[5], a[6], a[7], true);

  Ref holder;
  const char *uname = c_text_of(name, holder);
  char sense_c = code_byte(model_char_code(sense));
  int rc = QLXaddqconstr(model_ptr(self), t.lnz, t.lnz ? t.lind.data() : nullptr,
                         t.lnz ? t.lval.data() : nullptr, t.qnz, t.qnz ? t.qrow.data() : nullptr,
                         t.qnz ? t.qcol.data() : nullptr, t.qnz ? t.qval.data() : nullptr, sense_c,
                         rhs, uname);
  check_library(rc, self);
  // Quadratic constraints wait for the update under every UpdateMode.
  PyObject *handle[1] = {nullptr};
  add_handles(self, HandleKind::QConstr, false, 1, handle);
  return handle[0];
}

// getA(self): the linear constraint matrix after an update, as a CSR matrix.
PyObject *Model_getA(PyObject *const *a) {
  PyObject *self = a[0];
  ensure_numpy();
  call_method(self, RZ_STR("update"));
  npy_intp rows = as_size(getattr(self, "numConstrs").get());
  npy_intp cols = as_size(getattr(self, "numVars").get());
  npy_intp nnz = as_size(getattr(self, "numNzs").get());
  QLXmodel *lm = model_ptr(self);
  // The arrays are sized by the library's own count of what it writes.
  int count = 0;
  if (nnz > 0) check_library(QLXgetconstrs(lm, &count, nullptr, nullptr, nullptr, 0, (int)rows), self);
  CsrArrays arrays(rows, count);
  std::memset(arrays.indptr, 0, (size_t)(rows + 1) * sizeof(std::int32_t));
  std::memset(arrays.indices, 0, (size_t)count * sizeof(std::int32_t));
  std::memset(arrays.data, 0, (size_t)count * sizeof(double));
  if (nnz > 0) {
    int nz = 0;
    check_library(QLXgetconstrs(lm, &nz, arrays.indptr, arrays.indices, arrays.data, 0, (int)rows), self);
    arrays.indptr[rows] = nz;
  }
  return new_csr(std::move(arrays), rows, cols).release();
}

// getQ(self): the quadratic objective terms as the library reports them, as
// a COO matrix of NumVars x NumVars (no update first).
PyObject *Model_getQ(PyObject *const *a) {
  PyObject *self = a[0];
  ensure_numpy();
  Ref cols = getattr(self, "numVars");
  getattr(self, "numQNZs");  // read as the model's other counts are, for its errors
  QLXmodel *lm = model_ptr(self);
  int count = 0;
  check_library(QLXgetq(lm, &count, nullptr, nullptr, nullptr), self);
  npy_intp n = count;
  Ref row = Ref::check(PyArray_ZEROS(1, &n, NPY_INT32, 0));
  Ref col = Ref::check(PyArray_ZEROS(1, &n, NPY_INT32, 0));
  Ref val = Ref::check(PyArray_ZEROS(1, &n, NPY_DOUBLE, 0));
  int written = 0;
  check_library(QLXgetq(lm, &written, static_cast<int *>(PyArray_DATA(pa(row))),
                        static_cast<int *>(PyArray_DATA(pa(col))),
                        static_cast<double *>(PyArray_DATA(pa(val)))),
                self);
  if (written < count)  // only the terms the library wrote
    for (Ref *r : {&row, &col, &val}) *r = Ref::check(PySequence_GetSlice(r->get(), 0, written));
  // Under UpdateMode 1 an objective may already name variables that the
  // variable count takes in only at the next update: the matrix then grows
  // to hold every reported term rather than failing in SciPy's check.
  long long side = as_size(cols.get());
  const int *rp = static_cast<const int *>(PyArray_DATA(pa(row)));
  const int *cp = static_cast<const int *>(PyArray_DATA(pa(col)));
  for (int k = 0; k < written; ++k) side = std::max<long long>(side, std::max(rp[k], cp[k]) + 1LL);
  Ref side_obj = Ref::check(PyLong_FromLongLong(side));
  Ref ij = Ref::check(PyTuple_Pack(2, row.get(), col.get()));
  Ref arg = Ref::check(PyTuple_Pack(2, val.get(), ij.get()));
  Ref shape = Ref::check(PyTuple_Pack(2, side_obj.get(), side_obj.get()));
  Ref sp = Ref::check(PyImport_ImportModule("scipy.sparse"));
  Ref coo = getattr(sp.get(), "coo_matrix");
  PyObject *argv[] = {arg.get(), shape.get()};
  Ref kwnames = Ref::check(Py_BuildValue("(s)", "shape"));
  return PyObject_Vectorcall(coo.get(), argv, 1, kwnames.get());
}

// --- what the other matrix paths share (model_mexpr.cpp) --------------------------------

MatrixTerms matrix_terms(PyObject *self, PyObject *Q, PyObject *c, PyObject *xQ_L, PyObject *xQ_R,
                         PyObject *xc, bool merge_always) {
  return terms_of(self, Q, c, xQ_L, xQ_R, xc, merge_always);
}
void matrix_add_handles(PyObject *self, HandleKind kind, bool positioned, Py_ssize_t n,
                        PyObject **slots) {
  add_handles(self, kind, positioned, n, slots);
}
int matrix_position_at(const std::vector<int> &v, long long i) { return at_wrapped(v, i); }

int library_add_rows(PyObject *self, const LinearBlock &rows, Py_ssize_t *added) {
  const Py_ssize_t m = rows.m;
  *added = 0;
  if (m == 0) return 0;
  if (m > INT_MAX) raise(PyExc_OverflowError, "too many rows");
  QLXmodel *lm = model_ptr(self);
  int rc = QLXaddconstrs(lm, (int)m, rows.beg[m], rows.beg, rows.ind, rows.val, rows.sense, rows.rhs, rows.names);
  if (rc == 0) {
    *added = m;
    return 0;
  }
  for (Py_ssize_t r = 0; r < m; ++r) {
    rc = QLXaddconstr(lm, rows.beg[r + 1] - rows.beg[r], rows.ind + rows.beg[r], rows.val + rows.beg[r],
                      rows.sense[r], rows.rhs[r], rows.names ? rows.names[r] : "");
    if (rc) break;
    ++*added;
  }
  return rc;
}

Ref linear_rows_result(PyObject *self, int rc, Py_ssize_t added, const std::vector<npy_intp> &dims) {
  if (rc == 0) {
    PyObject *cmodel = model_cmodel(self);
    Ref block = row_block_new(model_appendable_registry(self, HandleKind::Constr), cmodel, dims,
                              model_updatemode_is_one(self));
    if (Ref mc = mconstr_over_block(block.get(), cmodel)) return mc;
    return call_global(RZ_STR("MConstr"), {row_block_array(block.get()).get()});
  }
  // The rows the library took get their handles before a refusal is
  // raised, so that the registry and the library keep the same rows.
  Ref out = Ref::check(PyArray_SimpleNew((int)dims.size(), const_cast<npy_intp *>(dims.data()), NPY_OBJECT));
  add_handles(self, HandleKind::Constr, true, added, static_cast<PyObject **>(PyArray_DATA(pa(out))));
  check_library(rc, self);
  return call_global(RZ_STR("MConstr"), {out.get()});
}

Ref add_linear_block(PyObject *self, const LinearBlock &rows, const std::vector<npy_intp> &dims) {
  Py_ssize_t added = 0;
  const int rc = library_add_rows(self, rows, &added);
  return linear_rows_result(self, rc, added, dims);
}

}  // namespace rz
