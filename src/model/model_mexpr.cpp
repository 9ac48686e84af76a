// Constraints and objectives given as matrices or matrix expressions: the
// members _addNDConstr and _addNDQConstr (the matrix branches of
// addConstr), setMObjective and _v811_setMObjective, and the rows of a
// matrix linear expression for the callback's cuts and lazy constraints.
//
// A compact expression keeps its terms as sparse matrices over variable
// vectors; it reaches the library through addMConstr, addMQConstr or one
// QLXsetobjective call, with no object made per term. A full-form
// expression (an object array of scalar expressions) is added element by
// element, in C order of its elements.
//
// Every variable handed over must be this model's own: a handle of another
// model is refused (QLX.ERROR_NOT_IN_MODEL, "Variable not in model") before
// the first library call, since its position would name another variable
// here. Positions of variables awaiting the update or removed go to the
// library as they are, which refuses them.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "expr/linexpr.h"
#include "expr/quadexpr.h"
#include "matrix/matrix_attr.h"
#include "matrix/mlinexpr.h"
#include "matrix/mle_terms.h"
#include "matrix/mvar.h"
#include "matrix/row_block.h"
#include "runtime/np.h"
#include "model/model_impl.h"
#include "services/extern.h"
#include "runtime/errors.h"
#include "runtime/capsules.h"
#include "runtime/deferred.h"
#include "runtime/pyutil.h"

namespace rz {
namespace {

PyArrayObject *pa(const Ref &r) { return reinterpret_cast<PyArrayObject *>(r.get()); }

// item i of a sequence, by the host's item access.
Ref item(PyObject *seq, Py_ssize_t i) { return Ref::check(PySequence_GetItem(seq, i)); }

// How the positions of variables are read and which variables are refused.
enum class Place {
  // The stored index field as it is (-1, -2, -3 - n pass on to the
  // library); a variable of another model is refused with
  // QLX.ERROR_NOT_IN_MODEL.
  Raw,
  // The decoded position (__cindex__(): n for one marked for removal,
  // negative ones passed on). The element-by-element constraint path.
  Decoded,
  // The decoded position; a variable of another model or without a
  // position is refused with code 0, as the callback-time methods refuse
  // a term's variable.
  Placed,
};

[[noreturn]] void refuse_var(Place how) {
  if (how == Place::Placed) raise_quelix(0, "Variable not in model");
  raise_not_in_model("Variable not in model");
}

// The position of one variable of the model whose `_cmodel` is `mine`, read
// from the handle's own fields for the module's handles.
int var_place(PyObject *mine, PyObject *var, Place how) {
  HandleKind kind;
  long long raw;
  Ref theirs;
  if (exact_handle(var, &kind) && kind == HandleKind::Var && raw_index(var, key_colno(), &raw)) {
    theirs = handle_cmodel(var);
    if (how != Place::Raw && raw < -2) raw = -raw - 3;
  } else {
    theirs = getattr(var, key_cmodel());
    Ref p = how == Place::Raw ? raw_index_obj(var, key_colno()) : handle_position(var);
    raw = PyLong_AsLongLong(p.get());
    if (raw == -1 && PyErr_Occurred()) throw_pyerr();
  }
  if (theirs.get() != mine && !equals(theirs.get(), mine)) refuse_var(how);
  if (how == Place::Placed && raw < 0) refuse_var(how);
  if (raw > INT_MAX || raw < INT_MIN) raise(PyExc_OverflowError, "value too large to convert to int");
  return static_cast<int>(raw);
}

// The positions of the variables of a one-dimensional MVar, in order, each
// checked as `how` says. An MVar of another number of dimensions is refused
// as a one-dimensional index buffer refuses it.
std::vector<int> vector_positions(PyObject *self, PyObject *mvar, Place how) {
  Ref arr = as_ndarray(mvar_vararr(mvar).get());
  int ndim = PyArray_NDIM(pa(arr));
  if (ndim != 1) raisef(PyExc_ValueError, "Buffer has wrong number of dimensions (expected 1, got %d)", ndim);
  Ref objs = c_order_objects(arr.get());
  npy_intp n = PyArray_SIZE(pa(objs));
  auto **items = static_cast<PyObject **>(PyArray_DATA(pa(objs)));
  PyObject *mine = model_cmodel(self);
  std::vector<int> pos(static_cast<size_t>(n));
  for (npy_intp i = 0; i < n; ++i) pos[i] = var_place(mine, items[i] ? items[i] : Py_None, how);
  return pos;
}

// `obj` as a one-dimensional contiguous array of `typenum`.
Ref typed_vector(PyObject *obj, int typenum) {
  return Ref::check(PyArray_FromAny(obj, PyArray_DescrFromType(typenum), 1, 1,
                                    NPY_ARRAY_IN_ARRAY | NPY_ARRAY_FORCECAST, nullptr));
}

// A call of the model's member `name` with positional arguments.
Ref call_member(PyObject *self, const char *name, std::initializer_list<PyObject *> args) {
  return call_attr(self, name, args);
}

// np.empty(shape, dtype="O").
Ref empty_objects(PyObject *shape) {
  std::vector<npy_intp> dims = shape_dims(shape);
  return Ref::check(PyArray_SimpleNew(static_cast<int>(dims.size()), dims.data(), NPY_OBJECT));
}

// The element names: the model's _nd_indexed_names of str(name) and the
// shape when `name` is true, else null (every element unnamed).
Ref element_names(PyObject *self, PyObject *name, PyObject *shape) {
  if (!truthy(name)) return Ref();
  Ref prefix = Ref::check(PyObject_Str(name));
  Ref names = call_member(self, "_nd_indexed_names", {prefix.get(), shape});
  return Ref::check(PySequence_List(names.get()));
}

// The name of element i: item i of the list, or "".
Ref name_at(PyObject *names, Py_ssize_t i) {
  if (!names) return text("");
  return item(names, i);
}

// `cls`(arr) for the module global `cls` (MConstr, MQConstr).
Ref wrap_array(PyObject *cls_name, PyObject *arr) { return call_global(cls_name, {arr}); }

// --- the rows of a full-form expression ---------------------------------------------

// Appends the terms of a LinExpr (its chain folded in place first, which
// leaves its value unchanged) as one row.
void push_linexpr(MatrixRows &rows, PyObject *mine, PyObject *obj, Place how) {
  Ref hold = Ref::borrow(obj);
  if (!is_linexpr(obj)) hold = linexpr_from(obj);  // a number or a Var
  LinExprObject *e = as_linexpr(hold.get());
  linexpr_require(e);
  linexpr_flatten(e);
  for (size_t k = 0; k < e->vars.size(); ++k) {
    Ref v = Ref::borrow(e->vars[k]);
    double c = e->coeffs[k];
    rows.ind.push_back(var_place(mine, v.get(), how));
    rows.val.push_back(c);
  }
  if (rows.ind.size() > static_cast<size_t>(INT_MAX)) raise(PyExc_OverflowError, "too many terms");
  rows.beg.push_back(static_cast<int>(rows.ind.size()));
  rows.rhs.push_back(-e->constant);
}

// The rows of the elements of an object array of LinExpr, in C order.
MatrixRows full_rows(PyObject *self, PyObject *learr, Place how) {
  Ref objs = c_order_objects(learr);
  npy_intp n = PyArray_SIZE(pa(objs));
  auto **items = static_cast<PyObject **>(PyArray_DATA(pa(objs)));
  PyObject *mine = model_cmodel(self);
  MatrixRows rows;
  rows.rhs.reserve(static_cast<size_t>(n));
  rows.beg.reserve(static_cast<size_t>(n) + 1);
  for (npy_intp i = 0; i < n; ++i) push_linexpr(rows, mine, items[i] ? items[i] : Py_None, how);
  return rows;
}

// The positions of the variables that terms of an expression held as term
// arrays name, as full_rows reads them from its elements: each variable's
// position is read (and checked) the first time a term names it, so that
// when terms are read in order the first refused variable is the one the
// element-by-element walk meets first.
class TermPlaces {
 public:
  TermPlaces(PyObject *self, const TermArrays &t, Place how)
      : t_(t), mine_(model_cmodel(self)), how_(how), whole_(t.segs.size(), false) {
    place_.resize(static_cast<size_t>(t.offs.back()));
    // A large block of this model's own variable handles (a matrix
    // variable, as a rule) has its positions read at once, from those the
    // model kept when it made them; any other block is read term by term,
    // which also decides every refusal.
    for (size_t s = 0; s < t.segs.size(); ++s) {
      whole_[s] = how == Place::Decoded && read_block(s);
      if (!whole_[s]) std::fill(place_.data() + t.offs[s], place_.data() + t.offs[s + 1], kUnread);
    }
  }
  // Reads the position of every variable the term arrays hold that is one
  // of the module's own variable handles, so that no term can be refused
  // afterwards; false (and no error set) where a slot holds anything else
  // or a variable the model refuses: rows must then be made in order, which
  // meets the refusals as the element-by-element walk does.
  bool resolve_all() {
    for (size_t s = 0; s < whole_.size(); ++s) {
      for (std::int64_t p = t_.offs[s]; !whole_[s] && p < t_.offs[s + 1]; ++p) {
        if (place_.data()[p] != kUnread) continue;
        PyObject *var = t_.var_at(p);
        HandleKind kind;
        if (!var || !exact_handle(var, &kind) || kind != HandleKind::Var) return false;
        try {
          place_.data()[p] = var_place(mine_, var, how_);
        } catch (const PyErrSet &) {
          PyErr_Clear();
          return false;
        }
      }
    }
    return true;
  }
  // Positions by slot, every one read once resolve_all returned true.
  const int *resolved() const { return place_.data(); }
  // The positions by slot, taken over by the caller.
  TermBuffer<int> take() { return std::move(place_); }
  // The position of the variable of term j.
  int operator()(size_t j) {
    std::int64_t p = t_.idx[j];
    int &at = place_.data()[static_cast<size_t>(p)];
    if (at == kUnread) at = var_place(mine_, t_.var_at(p), how_);
    return at;
  }

 private:
  static constexpr int kUnread = INT_MIN;
  // True when every position of segment s was read.
  bool read_block(size_t s) {
    const TermSegment &seg = *t_.segs[s];
    if (seg.size < 1024) return false;
    // Positions kept for the block are those of the model's own handles
    // (a new matrix variable's, as a rule); otherwise every element is
    // looked at first.
    Positions raw = kept_indices_in_model(seg.arr.get(), key_colno(), mine_);
    if (!raw) {
      bool exact = true;
      HandleKind kind;
      for (npy_intp i = 0; i < seg.size && exact; ++i)
        exact = seg.items[i] && exact_handle(seg.items[i], &kind) && kind == HandleKind::Var;
      if (!exact) return false;
      try {
        raw = raw_indices_in_model(seg.arr.get(), key_colno(), mine_, "Variable not in model");
      } catch (const PyErrSet &) {
        PyErr_Clear();
        return false;
      }
    }
    int *out = place_.data() + t_.offs[s];
    const int *in = raw->data();
    for (npy_intp i = 0; i < seg.size; ++i) out[i] = in[i] < -2 ? -in[i] - 3 : in[i];
    return true;
  }
  const TermArrays &t_;
  PyObject *mine_;
  Place how_;
  TermBuffer<int> place_;  // term storage: megabytes for a large block, new on every call
  std::vector<bool> whole_;  // by segment: every position read at once
};

// The number of terms of term arrays, refused beyond what a row block holds.
size_t term_count(const TermArrays &t) {
  size_t nnz = static_cast<size_t>(t.size * t.k);
  if (nnz > static_cast<size_t>(INT_MAX)) raise(PyExc_OverflowError, "too many terms");
  return nnz;
}

// The rows of term arrays whose variables' positions are `ind`.
MatrixRows rows_of_terms(const TermArrays &t, const int *ind) {
  MatrixRows rows;
  rows.beg.resize(static_cast<size_t>(t.size) + 1);
  rows.ind.assign(ind, ind + term_count(t));
  rows.val.assign(t.coef.begin(), t.coef.end());
  rows.rhs.resize(static_cast<size_t>(t.size));
  for (npy_intp r = 0; r < t.size; ++r) {
    rows.beg[static_cast<size_t>(r) + 1] = static_cast<int>((r + 1) * t.k);
    rows.rhs[static_cast<size_t>(r)] = -t.cst[static_cast<size_t>(r)];
  }
  return rows;
}

// The rows of a compact expression: A's rows over the positions of x, the
// right-hand sides minus the constants.
MatrixRows compact_rows(PyObject *self, PyObject *A, PyObject *x, PyObject *b, Place how) {
  std::vector<int> xpos = vector_positions(self, x, how);
  Ref indptr = typed_vector(getattr(A, RZ_STR("indptr")).get(), NPY_INT32);
  Ref indices = typed_vector(getattr(A, RZ_STR("indices")).get(), NPY_INT32);
  Ref data = typed_vector(getattr(A, RZ_STR("data")).get(), NPY_DOUBLE);
  Ref consts = Ref::check(PyArray_FromAny(b, PyArray_DescrFromType(NPY_DOUBLE), 0, 0,
                                          NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED, nullptr));
  npy_intp m = PyArray_SIZE(pa(consts));
  if (PyArray_SIZE(pa(indptr)) != m + 1) raise(PyExc_ValueError, "matrix rows do not match the expression");
  auto *p = static_cast<const npy_int32 *>(PyArray_DATA(pa(indptr)));
  auto *ix = static_cast<const npy_int32 *>(PyArray_DATA(pa(indices)));
  auto *v = static_cast<const double *>(PyArray_DATA(pa(data)));
  auto *bc = static_cast<const double *>(PyArray_DATA(pa(consts)));
  npy_intp nnz = PyArray_SIZE(pa(indices));
  MatrixRows rows;
  rows.beg.resize(static_cast<size_t>(m) + 1);
  rows.rhs.resize(static_cast<size_t>(m));
  for (npy_intp r = 0; r < m; ++r) {
    if (p[r] < 0 || p[r + 1] < p[r] || p[r + 1] > nnz)
      raise(PyExc_ValueError, "Sparse matrix has inconsistent index arrays");
    for (npy_int32 k = p[r]; k < p[r + 1]; ++k) {
      rows.ind.push_back(matrix_position_at(xpos, ix[k]));
      rows.val.push_back(v[k]);
    }
    rows.beg[static_cast<size_t>(r) + 1] = static_cast<int>(rows.ind.size());
    rows.rhs[static_cast<size_t>(r)] = -bc[r];
  }
  return rows;
}

// --- _addNDConstr ---------------------------------------------------------------------

// Whether QLXclean2 would change the terms of a row: a zero coefficient or
// a repeated variable.
bool needs_clean(const int *ind, const double *val, int n) {
  bool dirty = false;
  for (int j = 0; j < n; ++j) {
    dirty |= val[j] == 0.0;
    for (int i = 0; i < j; ++i) dirty |= ind[i] == ind[j];
  }
  return dirty;
}

// Repeated variables in rows too long to compare every pair of terms:
// each row's positions are marked in a table by position with the row's
// own number, so a position met twice in a row is seen in one pass. The
// table grows to the largest position met and lives as long as the walk
// that uses it.
class RepeatMarks {
 public:
  // Whether some row of n rows of k terms names a position twice.
  bool any(const int *ind, npy_intp n, npy_intp k) {
    const size_t nk = static_cast<size_t>(n * k);
    int lo = 0, hi = -1;
    for (size_t j = 0; j < nk; ++j) lo = std::min(lo, ind[j]), hi = std::max(hi, ind[j]);
    if (lo < 0) return true;  // not a position: left to the cleaning and the library's check
    if (mark_.size() <= static_cast<size_t>(hi)) mark_.resize(static_cast<size_t>(hi) + 1, 0);
    for (npy_intp r = 0; r < n; ++r) {
      if (++row_ == 0) {  // numbers wrapped: marks of old rows could match
        std::fill(mark_.begin(), mark_.end(), 0);
        row_ = 1;
      }
      const int *p = ind + r * k;
      for (npy_intp j = 0; j < k; ++j) {
        std::uint32_t &m = mark_[static_cast<size_t>(p[j])];
        if (m == row_) return true;
        m = row_;
      }
    }
    return false;
  }

 private:
  std::vector<std::uint32_t> mark_;
  std::uint32_t row_ = 0;
};

// Whether no row of n rows of k terms each needs cleaning (needs_clean):
// one pass over the coefficients for zeros, and one over the positions for
// repeats within a row, the usual row lengths without a loop per row and
// rows of more than 16 terms through `marks`.
bool rows_plain(const int *ind, const double *val, npy_intp n, npy_intp k, RepeatMarks &marks) {
  const size_t nk = static_cast<size_t>(n * k);
  // A zero (+0.0 or -0.0) is a value whose bits other than the sign are
  // all 0: tested on the bits, without a floating-point compare and its
  // flags per value (several times faster on large blocks).
  std::uint64_t zero = 0;
  for (size_t j = 0; j < nk; ++j) {
    std::uint64_t bits;
    std::memcpy(&bits, val + j, sizeof bits);
    zero |= (bits << 1) == 0;
  }
  if (zero) return false;
  bool repeat = false;
  if (k == 2) {
    for (npy_intp r = 0; r < n; ++r) repeat |= ind[2 * r] == ind[2 * r + 1];
  } else if (k > 16) {
    repeat = marks.any(ind, n, k);
  } else if (k > 2) {
    for (npy_intp r = 0; r < n && !repeat; ++r) repeat = needs_clean(ind + r * k, val + r * k, static_cast<int>(k));
  }
  return !repeat;
}

// Cleans every row as the row-by-row call does (QLXclean2), moving the
// shortened rows together.
void clean_rows(MatrixRows &rows) {
  int out = 0;
  for (Py_ssize_t r = 0; r < rows.count(); ++r) {
    int beg = rows.beg[r], nz = rows.beg[r + 1] - beg;
    int *ind = rows.ind.data() + beg;
    double *val = rows.val.data() + beg;
    if (nz > 16 || needs_clean(ind, val, nz)) QLXclean2(&nz, ind, val);
    if (out != beg) {
      std::copy_n(ind, nz, rows.ind.data() + out);
      std::copy_n(val, nz, rows.val.data() + out);
    }
    rows.beg[r] = out;
    out += nz;
  }
  rows.beg[rows.count()] = out;
  rows.ind.resize(static_cast<size_t>(out));
  rows.val.resize(static_cast<size_t>(out));
}

// The rows of MatrixRows as one library call takes them (senses and names
// still to be given).
LinearBlock block_of(const MatrixRows &rows) {
  LinearBlock b;
  b.m = rows.count();
  b.beg = rows.beg.data(), b.ind = rows.ind.data(), b.val = rows.val.data(), b.rhs = rows.rhs.data();
  return b;
}

// The rows of term arrays straight from them, where no row holds a zero or
// a repeated variable (the rows QLXclean2 would leave as they are): the
// positions and right-hand sides made once, the coefficients the term
// arrays' own (block.rows). Otherwise false, with the positions made in
// block.ind.
struct TermBlock {
  std::unique_ptr<int[]> beg, ind;
  std::unique_ptr<double[]> rhs;
  LinearBlock rows;
};
bool plain_term_rows(const TermArrays &t, TermPlaces &places, TermBlock &block) {
  const size_t nnz = term_count(t);
  const npy_intp m = t.size, k = t.k;
  block.ind.reset(new int[nnz]);
  block.beg.reset(new int[static_cast<size_t>(m) + 1]);
  block.rhs.reset(new double[static_cast<size_t>(m)]);
  int *ind = block.ind.get();
  const double *val = t.coef.data();
  // One pass over the rows: positions, the check that no row needs
  // cleaning (rows longer than 16 terms are always cleaned), row starts
  // and sides.
  bool plain = k <= 16;
  for (npy_intp r = 0; r < m; ++r) {
    const size_t j0 = static_cast<size_t>(r * k);
    for (npy_intp j = 0; j < k; ++j) ind[j0 + j] = places(j0 + j);
    plain = plain && !needs_clean(ind + j0, val + j0, static_cast<int>(k));
    block.beg[r] = static_cast<int>(j0);
    block.rhs[r] = -t.cst[static_cast<size_t>(r)];
  }
  block.beg[m] = static_cast<int>(nnz);
  if (!plain) return false;
  block.rows.m = m;
  block.rows.beg = block.beg.get(), block.rows.ind = ind, block.rows.val = val;
  block.rows.rhs = block.rhs.get();
  return true;
}

// The sense and the names of m rows as the library takes them, all
// converted before the first row reaches it.
struct RowLabels {
  char sense = 0;
  std::vector<Ref> holders;
  std::vector<const char *> names;  // empty without names
};
// The names alone (none without names), as UTF-8.
void name_rows(RowLabels &out, PyObject *names, Py_ssize_t m) {
  if (!names) return;
  out.holders.resize(static_cast<size_t>(m));
  out.names.assign(static_cast<size_t>(m), "");
  for (Py_ssize_t r = 0; r < m; ++r) {
    Ref n = name_at(names, r);
    out.names[r] = c_text_of(n.get(), out.holders[r]);
  }
}
void label_rows(RowLabels &out, PyObject *sense, PyObject *names, Py_ssize_t m) {
  if (m > 0) {
    try {
      out.sense = model_first_char(sense);
    } catch (const PyErrSet &) {
      replace_error([] { return quelix_error(0, "Invalid argument to Model.addLConstr"); });
    }
  }
  name_rows(out, names, m);
}

// The rows of term arrays whose every variable has its position, a chunk
// at a time: each chunk's positions, coefficients and sides are written
// into buffers that `give` reads while they are still in cache, instead of
// arrays of every row written to memory and read back. Rows are cleaned as
// QLXclean2 cleans them, chunk by chunk. `give(rows, first)` gets the
// chunk's rows (senses and names set) and the block's row they start at;
// it returns the library's code, and the walk stops at the first nonzero
// one, which it returns. `plain` says on entry that no chunk needs
// cleaning (the terms were walked before: the test, a read of every
// coefficient, is left out) and on return whether none did.
template <class Give>
int walk_term_rows(const TermArrays &t, const int *place, const RowLabels &labels, bool &plain, Give &&give) {
  const bool known_plain = plain;
  plain = true;
  const npy_intp m = t.size, k = t.k;
  constexpr npy_intp kChunkTerms = 16384;
  const npy_intp per = std::max<npy_intp>(1, std::min<npy_intp>(4096, kChunkTerms / std::max<npy_intp>(k, 1)));
  MatrixRows rows;
  const size_t most = static_cast<size_t>(std::min(m, per));
  const std::vector<char> senses(most, labels.sense);
  // Every row holds k terms: the row starts of any chunk are the first of
  // these.
  std::vector<int> starts(most + 1);
  for (size_t r = 0; r <= most; ++r) starts[r] = static_cast<int>(r * static_cast<size_t>(k));
  std::vector<int> ind_buf(most * static_cast<size_t>(k));
  std::vector<double> rhs_buf(most);
  RepeatMarks marks;
  int rc = 0;
  for (npy_intp r0 = 0; r0 < m && rc == 0; r0 += per) {
    const npy_intp r1 = std::min(m, r0 + per), n = r1 - r0;
    const size_t j0 = static_cast<size_t>(r0 * k), nk = static_cast<size_t>(n * k);
    const std::int64_t *idx = t.idx.data() + j0;
    const double *coef = t.coef.data() + j0;
    const double *cst = t.cst.data() + r0;
    int *ind = ind_buf.data();
    double *rhs = rhs_buf.data();
    for (size_t j = 0; j < nk; ++j) ind[j] = place[idx[j]];
    for (npy_intp r = 0; r < n; ++r) rhs[r] = -cst[r];
    // Rows QLXclean2 would leave as they are (the usual case) are given
    // with the term arrays' own coefficients.
    LinearBlock b;
    if (known_plain || rows_plain(ind, coef, n, k, marks)) {
      b.m = n;
      b.beg = starts.data(), b.ind = ind, b.val = coef, b.rhs = rhs;
    } else {
      rows.beg.assign(starts.begin(), starts.begin() + n + 1);
      rows.ind.assign(ind, ind + nk);
      rows.val.assign(coef, coef + nk);
      rows.rhs.assign(rhs, rhs + n);
      clean_rows(rows);
      b = block_of(rows);
      plain = false;
    }
    b.sense = senses.data();
    b.names = labels.names.empty() ? nullptr : labels.names.data() + r0;
    rc = give(b, r0);
  }
  return rc;
}

// An unnamed block of term rows whose checks the library passed, kept
// until the library's next use of the model (runtime/deferred.h): the
// expression's own term arrays (shared, never changed once made) and the
// variables' positions by slot, read when the block was added.
class KeptTermRows final : public KeptRows {
 public:
  KeptTermRows(Terms t, TermBuffer<int> place, char sense, bool plain)
      : t_(std::move(t)), place_(std::move(place)), sense_(sense), plain_(plain) {}
  Py_ssize_t rows() const override { return t_->size - done_; }
  // Room for the whole block first, so that a lack of memory refuses the
  // block before any row of it reaches the library; then a chunk at a
  // time, as add_term_rows hands rows over. The library checked the rows
  // already, so a chunk is not refused after the room was made; if one
  // were, the rows before it stay in the library (their handles exist)
  // and the rest stays kept for the next use of the model.
  void hand_over(QLXmodel *model) override {
    const TermArrays &t = *t_;
    auto fail = [model](int rc) {
      Ref text = library_text(QLXgetmerrormsg(model));
      raise_quelix(rc, text.get());
    };
    if (done_ == 0)
      if (int rc = QLXreserveconstrs(model, static_cast<int>(t.size), static_cast<long long>(t.size * t.k)))
        fail(rc);
    RowLabels labels;
    labels.sense = sense_;
    bool plain = plain_;
    const int rc = walk_term_rows(t, place_.data(), labels, plain, [&](const LinearBlock &b, npy_intp r0) {
      if (r0 < done_) return 0;
      const int code = QLXaddconstrs(model, static_cast<int>(b.m), b.beg[b.m], b.beg, b.ind, b.val, b.sense,
                                     b.rhs, nullptr);
      if (code == 0) done_ += b.m;
      return code;
    });
    if (rc) fail(rc);
  }

 private:
  Terms t_;
  TermBuffer<int> place_;
  char sense_;
  bool plain_;         // no row needed cleaning when the block was checked
  npy_intp done_ = 0;  // rows handed over
};

// Blocks from this many rows are kept rather than handed over at once;
// smaller ones cost the library little.
constexpr npy_intp kKeepRowsFrom = 1024;

// The rows of term arrays whose every variable has its position. An
// unnamed block of at least kKeepRowsFrom rows is only checked by the
// library here (with the positions its rows will take behind any rows kept
// before) and kept for the library's next use of the model; its positions,
// handles and the period's UpdateMode are settled now as for rows handed
// over. A block with names, a smaller one, or one the library's check
// refuses (also while the model is being solved) goes to the library at
// once, behind the kept rows: a chunk the library refuses is given row by
// row up to the refused row; the rows before stay in the model with their
// handles and the refusal is raised, as for one block.
Ref add_term_rows(PyObject *self, const Terms &terms, TermPlaces &places, const RowLabels &labels,
                  const std::vector<npy_intp> &dims) {
  const TermArrays &t = *terms;
  const npy_intp m = t.size;
  if (m > INT_MAX) raise(PyExc_OverflowError, "too many rows");
  const int *place = places.resolved();
  if (m >= kKeepRowsFrom && labels.names.empty()) {
    auto *lm = unwrap<QLXmodel>(model_cmodel(self));
    const Py_ssize_t ahead = kept_row_count(lm);
    int rc = ahead + m <= INT_MAX ? 0 : -1;
    bool plain = false;
    if (rc == 0)
      rc = walk_term_rows(t, place, labels, plain, [&](const LinearBlock &b, npy_intp r0) {
        return QLXcheckconstrs(lm, static_cast<int>(ahead + r0), static_cast<int>(b.m), b.beg[b.m], b.beg, b.ind,
                               b.val, b.sense, b.rhs, nullptr);
      });
    if (rc == 0) {
      Ref out = linear_rows_result(self, 0, m, dims);
      keep_rows(lm, std::make_unique<KeptTermRows>(terms, places.take(), labels.sense, plain));
      return out;
    }
  }
  Py_ssize_t added = 0;
  bool plain = false;
  const int rc = walk_term_rows(t, place, labels, plain, [&](const LinearBlock &b, npy_intp) {
    Py_ssize_t taken = 0;
    const int code = library_add_rows(self, b, &taken);
    added += taken;
    return code;
  });
  return linear_rows_result(self, rc, added, dims);
}

// The full form: one linear constraint per element, `element <sense> 0`.
// Every element is read, every variable checked and every name converted
// before the first row reaches the library. The rows go to the library in
// one block (several calls for term arrays, add_term_rows), and the handles
// are made when first read (row_block.h); a call the library refuses adds
// nothing and its rows are given one by one instead, so that the rows
// before the refused one stay in the model with their handles and the
// refusal is raised, as element by element.
Ref add_full_linear(PyObject *self, PyObject *ndle, PyObject *sense, PyObject *names) {
  model_setup(self);
  MatrixRows rows;
  TermBlock block;
  LinearBlock view;
  Ref shape;
  if (Terms t = mle_terms(ndle)) {
    shape = getattr(ndle, RZ_STR("shape"));
    term_count(*t);
    TermPlaces places(self, *t, Place::Decoded);
    if (places.resolve_all()) {
      RowLabels labels;
      label_rows(labels, sense, names, t->size);
      return add_term_rows(self, t, places, labels, shape_dims(shape.get()));
    }
    if (plain_term_rows(*t, places, block))
      view = block.rows;
    else
      rows = rows_of_terms(*t, block.ind.get());
  } else {
    Ref learr = getattr(ndle, RZ_STR("_learr"));
    shape = getattr(ndle, RZ_STR("shape"));
    rows = full_rows(self, learr.get(), Place::Decoded);
  }
  if (!view.beg) {
    clean_rows(rows);
    view = block_of(rows);
  }
  const Py_ssize_t m = view.m;
  RowLabels labels;
  label_rows(labels, sense, names, m);
  std::vector<char> senses(static_cast<size_t>(m), labels.sense);
  view.sense = senses.data();
  view.names = names ? labels.names.data() : nullptr;
  return add_linear_block(self, view, shape_dims(shape.get()));
}

// The full form through a replaced addLConstr: element i (C order) becomes
// self.addLConstr(element, sense=sense, rhs=0.0, name=name i).
Ref add_full_by_method(PyObject *self, PyObject *ndle, PyObject *sense, PyObject *names) {
  Ref shape = getattr(ndle, RZ_STR("shape"));
  Ref objs = c_order_objects(getattr(ndle, RZ_STR("_learr")).get());
  npy_intp n = PyArray_SIZE(pa(objs));
  auto **items = static_cast<PyObject **>(PyArray_DATA(pa(objs)));
  Ref out = empty_objects(shape.get());
  auto **slots = static_cast<PyObject **>(PyArray_DATA(pa(out)));
  Ref method = getattr(self, RZ_STR("addLConstr"));
  Ref kwnames = Ref::check(Py_BuildValue("(sss)", "sense", "rhs", "name"));
  Ref zero = Ref::check(PyFloat_FromDouble(0.0));
  for (npy_intp i = 0; i < n; ++i) {
    Ref nm = name_at(names, i);
    PyObject *argv[] = {items[i] ? items[i] : Py_None, sense, zero.get(), nm.get()};
    Ref h = Ref::check(PyObject_Vectorcall(method.get(), argv, 1, kwnames.get()));
    Py_XSETREF(slots[i], h.release());
  }
  return wrap_array(RZ_STR("MConstr"), out.get());
}

// The rows of an unnamed compact expression of the module's class with one
// row or a vector of rows (w @ x <= c, A @ x == b), handed to addMConstr
// directly: the block, the rows and the returned MConstr of the general
// path below, without its calls through the expression's and the model's
// members. Null when the expression or the model takes the general path.
Ref add_plain_compact(PyObject *self, PyObject *ndle, PyObject *sense, PyObject *name) {
  if (truthy(name) || model_replaces(self, RZ_STR("addMConstr"))) return Ref();
  Ref A, x, b;
  if (!mle_plain_axb(ndle, &A, &x, &b)) return Ref();
  // The right-hand sides -b, flattened: a new float64 vector.
  PyArrayObject *barr = reinterpret_cast<PyArrayObject *>(b.get());
  npy_intp m = PyArray_SIZE(barr);
  Ref rhs = Ref::check(PyArray_SimpleNew(1, &m, NPY_DOUBLE));
  auto *out = static_cast<double *>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(rhs.get())));
  const char *at = PyArray_BYTES(barr);
  npy_intp step = PyArray_NDIM(barr) ? PyArray_STRIDE(barr, 0) : 0;
  for (npy_intp i = 0; i < m; ++i, at += step) {
    double v;
    std::memcpy(&v, at, sizeof v);
    out[i] = -v;
  }
  PyObject *args[] = {self, A.get(), x.get(), sense, rhs.get(), RZ_STR("")};
  Ref mc = Ref::check(Model_addMConstr(args));
  Ref arr = getattr(mc.get(), RZ_STR("_constrarr"));
  PyArray_Dims dims = {PyArray_DIMS(barr), PyArray_NDIM(barr)};
  Ref shaped = Ref::check(PyArray_Newshape(reinterpret_cast<PyArrayObject *>(arr.get()), &dims, NPY_CORDER));
  return wrap_array(RZ_STR("MConstr"), shaped.get());
}

}  // namespace

bool model_replaces(PyObject *self, PyObject *name) {
  Ref model_cls = global(RZ_STR("Model"));
  return PyType_Check(model_cls.get()) &&
         type_lookup(Py_TYPE(self), name) !=
             type_lookup(reinterpret_cast<PyTypeObject *>(model_cls.get()), name);
}

PyObject *Model__addNDConstr(PyObject *const *a) {
  PyObject *self = a[0], *sense = a[2], *name = a[3];
  ensure_numpy();
  if (Ref out = add_plain_compact(self, a[1], sense, name)) return out.release();
  Ref ndle = Ref::borrow(a[1]);
  Ref shape = getattr(ndle.get(), RZ_STR("shape"));
  // An expression without elements adds nothing and so names nothing (the
  // names of an empty block cannot be made).
  for (npy_intp d : shape_dims(shape.get()))
    if (d == 0) name = Py_None;
  // The names of a one-dimensional expression are "prefix[r]", the names
  // that addMConstr makes itself from the prefix text without a host string
  // per row; any other shape gets the list of _nd_indexed_names.
  Ref prefix = truthy(name) ? Ref::check(PyObject_Str(name)) : Ref();
  bool by_prefix = prefix && PyUnicode_GET_LENGTH(prefix.get()) > 0 &&
                   PyObject_Length(shape.get()) == 1 && !model_replaces(self, RZ_STR("addMConstr"));
  if (PyErr_Occurred()) throw_pyerr();
  Ref names = by_prefix ? Ref() : element_names(self, name, shape.get());
  Ref axb;
  if (truthy(getattr(ndle.get(), RZ_STR("_is_compact")).get())) {
    axb = call_method(ndle.get(), RZ_STR("_extract_Axb"));
    // Constants only: no matrix to hand over, so element by element.
    if (item(axb.get(), 0).get() == Py_None) {
      ndle = call_method(ndle.get(), RZ_STR("_to_full"));
      axb = Ref();
    }
  }
  if (!axb) {
    if (by_prefix) names = element_names(self, name, shape.get());
    // A replaced addLConstr takes the elements one by one.
    Ref out = model_replaces(self, RZ_STR("addLConstr")) ? add_full_by_method(self, ndle.get(), sense, names.get())
                                                   : add_full_linear(self, ndle.get(), sense, names.get());
    return out.release();
  }

  Ref A = item(axb.get(), 0), x = item(axb.get(), 1), b = item(axb.get(), 2);
  host_assert(A.get() != Py_None && x.get() != Py_None);
  Ref minus_one = integer(-1);
  Ref flat = call_method(b.get(), RZ_STR("reshape"), minus_one.get());
  Ref rhs = Ref::check(PyNumber_Negative(flat.get()));
  PyObject *row_names = by_prefix ? prefix.get() : names.get();
  Ref mc = row_names ? call_member(self, "addMConstr", {A.get(), x.get(), sense, rhs.get(), row_names})
                     : call_member(self, "addMConstr", {A.get(), x.get(), sense, rhs.get()});
  Ref arr = getattr(mc.get(), RZ_STR("_constrarr"));
  Ref const_shape = getattr(getattr(ndle.get(), RZ_STR("_const")).get(), RZ_STR("shape"));
  Ref out = call_method(arr.get(), RZ_STR("reshape"), const_shape.get());
  return wrap_array(RZ_STR("MConstr"), out.get()).release();
}

namespace {

// --- _addNDQConstr --------------------------------------------------------------------

// Refuses, as the constraint core would, a variable of another model or
// without a position anywhere in a scalar expression (linear or quadratic,
// its chain folded in place first), so that no element is added when a later
// one would be refused.
void check_vars_of(PyObject *mine, PyObject *obj) {
  Ref hold = Ref::borrow(obj);
  if (is_quadexpr(obj)) {
    QuadExprObject *q = as_quadexpr(obj);
    quadexpr_require(q);
    quadexpr_flatten(q);
    for (size_t k = 0; k < q->vars1.size(); ++k) {
      Ref v1 = Ref::borrow(q->vars1[k]), v2 = Ref::borrow(q->vars2[k]);
      model_var_position(mine, v1.get());
      model_var_position(mine, v2.get());
    }
    if (q->lin) check_vars_of(mine, q->lin);
  } else if (is_linexpr(obj)) {
    LinExprObject *e = as_linexpr(obj);
    linexpr_require(e);
    linexpr_flatten(e);
    for (size_t k = 0; k < e->vars.size(); ++k) {
      Ref v = Ref::borrow(e->vars[k]);
      model_var_position(mine, v.get());
    }
  }  // anything else is the constraint core's to judge
}

// The full form: one quadratic constraint per element, the sum of its
// quadratic and linear parts compared with 0, through the constraint core.
// The full form held as term arrays (element-wise products and their
// sums): each element's terms read from the arrays and added as
// __addConstr adds the sum of its quadratic and linear parts, without
// making either. Every variable is checked, in the order of the elements,
// before the first element is added. The elements go to the library in one
// call and their handles are made when first read (row_block.h). Null when
// declined.
Ref add_terms_quadratic(PyObject *self, PyObject *ndqe, PyObject *sense, PyObject *names,
                        PyObject *shape) {
  Terms q = mqe_terms(ndqe);
  if (!q || model_replaces(self, RZ_STR("_Model__addConstr"))) return Ref();
  Ref ndle = getattr(ndqe, RZ_STR("_ndle"));
  call_method(ndle.get(), RZ_STR("_convert_to_full"));
  Terms l = mle_terms(ndle.get());
  if (!l || l->size != q->size) return Ref();
  model_setup(self);
  PyObject *mine = model_cmodel(self);
  constexpr int kUnread = INT_MIN;
  std::vector<int> qplace(static_cast<size_t>(q->offs.back()), kUnread);
  std::vector<int> lplace(static_cast<size_t>(l->offs.back()), kUnread);
  auto position = [&](std::vector<int> &place, const TermArrays &t, std::int64_t p) {
    int &at = place[static_cast<size_t>(p)];
    if (at == kUnread) at = model_var_position(mine, t.var_at(p));
    return at;
  };
  const npy_intp n = q->size, qk = q->k, lk = l->k;
  std::vector<int> q1(static_cast<size_t>(n * qk)), q2(q1.size()), lp(static_cast<size_t>(n * lk));
  for (npy_intp i = 0; i < n; ++i) {
    for (npy_intp j = i * qk; j < (i + 1) * qk; ++j) {
      q1[j] = position(qplace, *q, q->idx[static_cast<size_t>(j)]);
      q2[j] = position(qplace, *q, q->idx2[static_cast<size_t>(j)]);
    }
    for (npy_intp j = i * lk; j < (i + 1) * lk; ++j) lp[j] = position(lplace, *l, l->idx[static_cast<size_t>(j)]);
  }
  char sense_c = model_first_char(sense);
  if (static_cast<double>(n) * static_cast<double>(std::max(qk, lk)) > INT_MAX)
    raise(PyExc_OverflowError, "too many terms");
  // Every element's terms cleaned as the element-by-element call cleans
  // them, one after the other; names converted before the first reaches
  // the library.
  std::vector<int> lbeg(static_cast<size_t>(n)), qbeg(static_cast<size_t>(n)), lind, qrow, qcol;
  std::vector<double> lval, qval, rhs(static_cast<size_t>(n));
  lind.reserve(lp.size());
  lval.reserve(lp.size());
  qrow.reserve(q1.size());
  qcol.reserve(q1.size());
  qval.reserve(q1.size());
  for (npy_intp i = 0; i < n; ++i) {
    size_t at = lind.size();
    lbeg[static_cast<size_t>(i)] = static_cast<int>(at);
    lind.insert(lind.end(), lp.begin() + i * lk, lp.begin() + (i + 1) * lk);
    lval.insert(lval.end(), l->coef.begin() + i * lk, l->coef.begin() + (i + 1) * lk);
    int lnz = static_cast<int>(lk);
    QLXclean2(&lnz, lind.data() + at, lval.data() + at);
    lind.resize(at + static_cast<size_t>(lnz));
    lval.resize(at + static_cast<size_t>(lnz));
    at = qrow.size();
    qbeg[static_cast<size_t>(i)] = static_cast<int>(at);
    qrow.insert(qrow.end(), q1.begin() + i * qk, q1.begin() + (i + 1) * qk);
    qcol.insert(qcol.end(), q2.begin() + i * qk, q2.begin() + (i + 1) * qk);
    qval.insert(qval.end(), q->coef.begin() + i * qk, q->coef.begin() + (i + 1) * qk);
    int qnz = static_cast<int>(qk);
    QLXclean3(&qnz, qrow.data() + at, qcol.data() + at, qval.data() + at);
    qrow.resize(at + static_cast<size_t>(qnz));
    qcol.resize(at + static_cast<size_t>(qnz));
    qval.resize(at + static_cast<size_t>(qnz));
    rhs[static_cast<size_t>(i)] = 0.0 - l->cst[static_cast<size_t>(i)];
  }
  RowLabels labels;
  name_rows(labels, names, n);
  std::vector<char> senses(static_cast<size_t>(n), sense_c);
  QLXmodel *lm = model_ptr(self);
  int rc = QLXaddqconstrs(lm, static_cast<int>(n), static_cast<int>(lind.size()), lbeg.data(), lind.data(),
                          lval.data(), static_cast<int>(qrow.size()), qbeg.data(), qrow.data(), qcol.data(),
                          qval.data(), senses.data(), rhs.data(), names ? labels.names.data() : nullptr);
  if (rc == 0) {
    // Quadratic constraints wait for the update for their positions.
    Ref block = row_block_new(model_appendable_registry(self, HandleKind::QConstr), mine, shape_dims(shape), false,
                              HandleKind::QConstr);
    if (Ref mc = mconstr_over_block(block.get(), mine)) return mc;
    return wrap_array(RZ_STR("MQConstr"), row_block_array(block.get()).get());
  }
  // A refused call added nothing: the elements are given one by one, so
  // that those before the refused one stay, with their handles.
  npy_intp added = 0;
  for (; added < n; ++added) {
    const size_t i = static_cast<size_t>(added);
    const int le = i + 1 < static_cast<size_t>(n) ? lbeg[i + 1] : static_cast<int>(lind.size());
    const int qe = i + 1 < static_cast<size_t>(n) ? qbeg[i + 1] : static_cast<int>(qrow.size());
    rc = QLXaddqconstr(lm, le - lbeg[i], lind.data() + lbeg[i], lval.data() + lbeg[i], qe - qbeg[i],
                       qrow.data() + qbeg[i], qcol.data() + qbeg[i], qval.data() + qbeg[i], sense_c, rhs[i],
                       names ? labels.names[i] : "");
    if (rc) break;
  }
  // The elements the library took get their handles before a refusal is
  // raised; quadratic constraints wait for the update for their positions.
  Ref out = empty_objects(shape);
  matrix_add_handles(self, HandleKind::QConstr, false, added, static_cast<PyObject **>(PyArray_DATA(pa(out))));
  check_library(rc, self);
  return wrap_array(RZ_STR("MQConstr"), out.get());
}

Ref add_full_quadratic(PyObject *self, PyObject *ndqe, PyObject *sense, PyObject *names,
                       PyObject *shape) {
  if (Ref r = add_terms_quadratic(self, ndqe, sense, names, shape)) return r;
  Ref ndle = getattr(ndqe, RZ_STR("_ndle"));
  call_method(ndle.get(), RZ_STR("_convert_to_full"));
  Ref qobjs = c_order_objects(getattr(ndqe, RZ_STR("_qearr")).get());
  Ref lobjs = c_order_objects(getattr(ndle.get(), RZ_STR("_learr")).get());
  npy_intp n = PyArray_SIZE(pa(qobjs));
  if (PyArray_SIZE(pa(lobjs)) != n) raise(PyExc_ValueError, "quadratic and linear parts differ in shape");
  auto **q = static_cast<PyObject **>(PyArray_DATA(pa(qobjs)));
  auto **l = static_cast<PyObject **>(PyArray_DATA(pa(lobjs)));
  model_setup(self);
  PyObject *mine = model_cmodel(self);
  for (npy_intp i = 0; i < n; ++i) {
    check_vars_of(mine, q[i] ? q[i] : Py_None);
    check_vars_of(mine, l[i] ? l[i] : Py_None);
  }
  Ref out = empty_objects(shape);
  auto **slots = static_cast<PyObject **>(PyArray_DATA(pa(out)));
  Ref zero = Ref::check(PyFloat_FromDouble(0.0));
  for (npy_intp i = 0; i < n; ++i) {
    Ref sum = Ref::check(PyNumber_Add(q[i] ? q[i] : Py_None, l[i] ? l[i] : Py_None));
    Ref inf = qlx_const(RZ_STR("INFINITY"));
    Ref lower = Ref::check(PyNumber_Negative(inf.get()));
    Ref nm = name_at(names, i);
    Ref h = call_member(self, "_Model__addConstr", {sum.get(), sense, lower.get(), zero.get(), nm.get()});
    Py_XSETREF(slots[i], h.release());
  }
  return wrap_array(RZ_STR("MQConstr"), out.get());
}

// The linear part of a compact quadratic expression of one element: the
// coefficients c (None without terms), the variable vector x (None without
// terms) and the constant b.
void compact_linear_part(PyObject *ndle, Ref &c, Ref &x, Ref &b) {
  if (truthy(getattr(ndle, RZ_STR("_is_compact")).get())) {
    Ref axb = call_method(ndle, RZ_STR("_extract_Axb"));
    Ref A = item(axb.get(), 0);
    x = item(axb.get(), 1);
    b = call_method(item(axb.get(), 2).get(), RZ_STR("item"));
    if (A.get() == Py_None) {
      c = Ref::borrow(Py_None);
      return;
    }
    Ref dense = call_method(A.get(), RZ_STR("toarray"));
    Ref minus_one = integer(-1);
    c = call_method(dense.get(), RZ_STR("reshape"), minus_one.get());
    return;
  }
  Ref le = call_method(getattr(ndle, RZ_STR("_learr")).get(), RZ_STR("item"));
  if (le.get() == Py_None) call_method(le.get(), RZ_STR("_normalize"));  // the host's AttributeError
  if (!is_linexpr(le.get()))
    raisef(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(le.get())->tp_name,
           reinterpret_cast<PyTypeObject *>(LinExprType)->tp_name);
  // The caller's element itself is normalised.
  call_method(le.get(), RZ_STR("_normalize"));
  LinExprObject *e = as_linexpr(le.get());
  npy_intp n = static_cast<npy_intp>(e->coeffs.size());
  c = Ref::check(PyArray_SimpleNew(1, &n, NPY_DOUBLE));
  if (n > 0) std::memcpy(PyArray_DATA(pa(c)), e->coeffs.data(), static_cast<size_t>(n) * sizeof(double));
  Ref vars = Ref::check(PyArray_SimpleNew(1, &n, NPY_OBJECT));
  auto **slots = static_cast<PyObject **>(PyArray_DATA(pa(vars)));
  for (npy_intp i = 0; i < n; ++i) Py_XSETREF(slots[i], Py_NewRef(e->vars[static_cast<size_t>(i)]));
  x = new_mvar(std::move(vars));
  b = Ref::check(PyFloat_FromDouble(e->constant));
}

}  // namespace

PyObject *Model__addNDQConstr(PyObject *const *a) {
  PyObject *self = a[0], *ndqe = a[1], *sense = a[2], *name = a[3];
  ensure_numpy();
  Ref shape = getattr(ndqe, RZ_STR("shape"));
  Ref size = getattr(ndqe, RZ_STR("size"));
  Ref zero = integer(0);
  if (equals(size.get(), zero.get()))
    return wrap_array(RZ_STR("MQConstr"), empty_objects(shape.get()).get()).release();
  Ref names = element_names(self, name, shape.get());
  if (!truthy(getattr(ndqe, RZ_STR("_is_compact")).get()))
    return add_full_quadratic(self, ndqe, sense, names.get(), shape.get()).release();

  Ref xqy = call_method(ndqe, RZ_STR("_extract_xQy"));
  Ref xL = item(xqy.get(), 0), Q = item(xqy.get(), 1), xR = item(xqy.get(), 2);
  Ref ndle = getattr(ndqe, RZ_STR("_ndle"));
  {
    Ref lshape = Ref::check(PySequence_Tuple(getattr(ndle.get(), RZ_STR("shape")).get()));
    Py_ssize_t d = PyTuple_GET_SIZE(lshape.get());
    bool ones = true;
    for (Py_ssize_t i = 0; i < d; ++i) ones = ones && as_size(PyTuple_GET_ITEM(lshape.get(), i)) == 1;
    host_assert(d <= 2 && ones);
  }
  Ref c, x, b;
  compact_linear_part(ndle.get(), c, x, b);
  Ref rhs = Ref::check(PyFloat_FromDouble(-host_float(b.get())));
  Ref qc;
  if (names) {
    Ref first = name_at(names.get(), 0);
    qc = call_member(self, "addMQConstr",
                     {Q.get(), c.get(), sense, rhs.get(), xL.get(), xR.get(), x.get(), first.get()});
  } else {
    qc = call_member(self, "addMQConstr", {Q.get(), c.get(), sense, rhs.get(), xL.get(), xR.get(), x.get()});
  }
  Ref out = empty_objects(shape.get());
  check(PyObject_SetItem(out.get(), Py_Ellipsis, qc.get()));
  return wrap_array(RZ_STR("MQConstr"), out.get()).release();
}

// --- setMObjective ------------------------------------------------------------------------

PyObject *Model_setMObjective(PyObject *const *a) {
  PyObject *self = a[0], *Q = a[1], *c = a[2], *constant = a[3];
  PyObject *xQ_L = a[4], *xQ_R = a[5], *xc = a[6], *sense = a[7];
  ensure_numpy();
  model_setup(self);
  Ref sense_int;
  if (sense != Py_None) sense_int = Ref::check(PyNumber_Long(sense));

  // The quadratic terms are merged only when a variable vector's positions
  // do not strictly increase: otherwise only a pair that Q itself repeats
  // can occur twice, and the library takes such terms as they are.
  MatrixTerms t = matrix_terms(self, Q, c, xQ_L, xQ_R, xc, false);
  const int objsense = sense_int ? to_c_int(sense_int.get()) : 0;
  const double objcon = as_double(constant);
  int rc = QLXsetobjective(model_ptr(self), objsense, objcon, t.lnz, t.lind.data(), t.lval.data(),
                           t.qnz, t.qrow.data(), t.qcol.data(), t.qval.data());
  check_library(rc, self);
  return none();
}

PyObject *Model__v811_setMObjective(PyObject *const *a) {
  Ref zero = integer(0);
  return call_member(a[0], "setMObjective", {a[1], a[2], zero.get()}).release();
}

// --- rows for the callback and the objectives -----------------------------------------

namespace {

// The rows of a matrix linear expression: a compact one from its matrix,
// its variables placed as `compact` says, a full one (or a compact one of
// constants only) from its elements, placed as `full` says.
MatrixRows mlinexpr_rows(PyObject *self, PyObject *mle, Place compact, Place full) {
  ensure_numpy();
  if (!mle_is_compact(mle)) return full_rows(self, mle_learr(mle).get(), full);
  Ref axb = call_method(mle, RZ_STR("_extract_Axb"));
  Ref A = item(axb.get(), 0), x = item(axb.get(), 1), b = item(axb.get(), 2);
  if (A.get() == Py_None) return full_rows(self, mle_learr(mle_to_full(mle).get()).get(), full);
  return compact_rows(self, A.get(), x.get(), b.get(), compact);
}

}  // namespace

void check_mvar_in_model(PyObject *cmodel, PyObject *mvar) {
  ensure_numpy();
  Ref objs = c_order_objects(as_ndarray(mvar_vararr(mvar).get()).get());
  auto **items = static_cast<PyObject **>(PyArray_DATA(pa(objs)));
  for (npy_intp i = 0, n = PyArray_SIZE(pa(objs)); i < n; ++i) {
    Ref theirs = handle_cmodel(items[i] ? items[i] : Py_None);
    if (theirs.get() != cmodel && !equals(theirs.get(), cmodel)) refuse_var(Place::Raw);
  }
}

MatrixRows callback_rows(PyObject *self, PyObject *mle) {
  return mlinexpr_rows(self, mle, Place::Placed, Place::Placed);
}

MatrixRows objective_rows(PyObject *self, PyObject *mle) {
  return mlinexpr_rows(self, mle, Place::Raw, Place::Decoded);
}

bool single_term_row(PyObject *self, PyObject *mle, std::vector<int> &lind, std::vector<double> &lval,
                     double &constant) {
  Terms t = mle_terms(mle);
  if (!t || t->size != 1 || t->k > INT_MAX) return false;
  TermPlaces places(self, *t, Place::Decoded);
  if (!places.resolve_all()) return false;
  const int *place = places.resolved();
  const size_t k = static_cast<size_t>(t->k);
  lind.resize(k);
  for (size_t j = 0; j < k; ++j) {
    // -1 and -2 (no position) are refused by the element's own reading.
    const int p = place[t->idx[j]];
    if (p < 0) return false;
    lind[j] = p;
  }
  lval.assign(t->coef.begin(), t->coef.begin() + static_cast<std::ptrdiff_t>(k));
  constant = t->cst[0];
  return true;
}

}  // namespace rz
