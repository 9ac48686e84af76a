// Solving: optimize and computeIIS (with the user callback installed for the
// run), the callback-time methods of the model, terminate, tuning, reset,
// the feasibility relaxation, the derived models and the submission of a
// batch request.
//
// The callback-time methods reach the callback call in progress through the
// model's `_callback` (a CallbackClass, see callback.cpp). The library
// refuses callback data of a call that has ended, so a method used after the
// run gets the library's error rather than touching a stale call.
#include <cstdint>
#include <cstring>
#include <vector>

#include "services/entry_points.h"
#include "services/extern.h"
#include "expr/linexpr.h"
#include "matrix/row_block.h"
#include "model/model_impl.h"
#include "runtime/errors.h"
#include "runtime/capsules.h"
#include "runtime/compat.h"
#include "runtime/exit_gate.h"
#include "runtime/module.h"
#include "runtime/pyutil.h"

namespace rz {

namespace {

// --- small helpers ----------------------------------------------------------------

PyObject *k_cmodel() { return RZ_STR("_cmodel"); }
PyObject *k_callback() { return RZ_STR("_callback"); }

PyObject *fget(PyObject *self, PyObject *key) { return field_or_none(self, key); }
// The model's own __setattr__ would route names without "_" to the library.
void fset(PyObject *self, PyObject *key, PyObject *value) { set_generic(self, key, value); }

// QuelixError(QLX.ERROR_CALLBACK, text), the code read from QLX when raised.
[[noreturn]] void raise_callback_error(const char *text) {
  raise_coded(RZ_STR("ERROR_CALLBACK"), text);
}

// A callback code, read from QLX.Callback when it is needed (a script may
// change it through that instance).
Ref cb_code(PyObject *name) {
  Ref qlx = global(RZ_STR("QLX"));
  Ref ns = getattr(qlx.get(), RZ_STR("Callback"));
  return getattr(ns.get(), name);
}

// The where check: refused (QLX.ERROR_CALLBACK, `message`) when `where`
// differs from every allowed code, compared in order with the host's !=.
void check_where(PyObject *where, std::initializer_list<PyObject *> allowed,
                 const char *message) {
  for (PyObject *name : allowed) {
    Ref code = cb_code(name);
    if (!check(PyObject_RichCompareBool(where, code.get(), Py_NE))) return;
  }
  raise_callback_error(message);
}

// The model's callback wrapper (None before the first run with a callback:
// reading a field from it then raises the host's AttributeError).
Ref wrapper_of(PyObject *self) { return Ref::borrow(fget(self, k_callback())); }

void *cbdata_of(PyObject *wrapper) {
  Ref handle = getattr(wrapper, RZ_STR("_cbdata"));
  return unwrap_ptr(handle.get());
}

// The position of a variable of this model for a callback-time read or
// write: a handle of another model, or one without a position (not yet
// added, removed), is refused instead of indexing the vector from its end.
Py_ssize_t owned_var_position(PyObject *owner_cmodel, PyObject *var) {
  Ref pos = handle_position(var);
  Py_ssize_t p = as_size(pos.get());
  if (owner_cmodel) {
    Ref theirs = getattr(var, k_cmodel());
    if (theirs.get() != owner_cmodel &&
        !check(PyObject_RichCompareBool(theirs.get(), owner_cmodel, Py_EQ)))
      raise_not_in_model("Variable not in model");
  }
  if (p < 0) raise_not_in_model("Variable not in model");
  return p;
}

Ref coldata_item(PyObject *coldata, PyObject *owner_cmodel, PyObject *var) {
  Py_ssize_t p = owned_var_position(owner_cmodel, var);
  Ref index = Ref::check(PyLong_FromSsize_t(p));
  return Ref::check(PyObject_GetItem(coldata, index.get()));
}

// The entries of `coldata` at the variables of a matrix variable (its
// _indexed_data), an MVar's variables checked to be the model's own when a
// model is given.
Ref mvar_data(PyObject *coldata, PyObject *owner_cmodel, PyObject *mv, PyObject *dtype) {
  if (owner_cmodel && is_instance_of(mv, "MVar")) check_mvar_in_model(owner_cmodel, mv);
  return Ref::check(PyObject_CallMethodObjArgs(mv, RZ_STR("_indexed_data"), coldata, dtype, nullptr));
}

// _map_coldata_to_vars, with the owner check when a model is given.
Ref map_coldata(PyObject *coldata, PyObject *v, PyObject *dtype, PyObject *owner_cmodel) {
  if (is_instance_of(v, "Var")) return coldata_item(coldata, owner_cmodel, v);
  if (is_instance_of(v, "MVar")) return mvar_data(coldata, owner_cmodel, v, dtype);
  const bool is_dict = PyDict_Check(v);
  Ref items;
  if (is_dict) {
    Ref values = call_method(v, RZ_STR("values"));
    items = Ref::check(PySequence_List(values.get()));
  } else {
    items = Ref::borrow(v);
  }
  Py_ssize_t n = PyObject_Length(items.get());
  if (n < 0) throw_pyerr();
  Ref values = Ref::check(PyList_New(0));
  if (n > 0) {
    Ref zero = Ref::check(PyLong_FromLong(0));
    Ref first = Ref::check(PyObject_GetItem(items.get(), zero.get()));
    const bool vars = is_instance_of(first.get(), "Var");
    Ref it = Ref::check(PyObject_GetIter(items.get()));
    while (Ref item{PyIter_Next(it.get())}) {
      Ref value = vars ? coldata_item(coldata, owner_cmodel, item.get())
                       : mvar_data(coldata, owner_cmodel, item.get(), dtype);
      check(PyList_Append(values.get(), value.get()));
    }
    if (PyErr_Occurred()) throw_pyerr();
  }
  if (!is_dict) return values;
  Ref keys_view = call_method(v, RZ_STR("keys"));
  Ref keys = Ref::check(PySequence_List(keys_view.get()));
  Py_ssize_t m = PyList_GET_SIZE(keys.get());
  Py_ssize_t count = PyList_GET_SIZE(values.get());
  Ref pairs = Ref::check(PyList_New(0));
  for (Py_ssize_t i = 0; i < m && i < count; ++i) {
    Ref pair = Ref::check(PyTuple_Pack(2, PyList_GET_ITEM(keys.get(), i),
                                       PyList_GET_ITEM(values.get(), i)));
    check(PyList_Append(pairs.get(), pair.get()));
  }
  Ref cls = global(RZ_STR("tupledict"));
  return Ref::check(PyObject_CallOneArg(cls.get(), pairs.get()));
}

// The vector read of cbGetSolution and cbGetNodeRel: filled at most once per
// callback call into the wrapper's cache field, then mapped to `vars`.
PyObject *vector_read(PyObject *self, PyObject *vars, PyObject *cache_key, PyObject *what_name,
                      const char *failure) {
  Ref wrapper = wrapper_of(self);
  Ref cache = getattr(wrapper.get(), cache_key);
  if (cache.get() == Py_None) {
    Ref n_obj = getattr(wrapper.get(), RZ_STR("_n"));
    Py_ssize_t n = as_size(n_obj.get());
    if (n < 0) n = 0;
    void *cbdata = cbdata_of(wrapper.get());
    Ref where_obj = getattr(wrapper.get(), RZ_STR("_where"));
    int where = to_c_int(where_obj.get());
    Ref what_obj = cb_code(what_name);
    int what = to_c_int(what_obj.get());
    std::vector<double> values(static_cast<size_t>(n) + 1);
    int rc = QLXcbget(cbdata, where, what, values.data());
    if (rc != 0) raise_quelix(rc, failure);
    cache = Ref::check(PyList_New(n));
    for (Py_ssize_t i = 0; i < n; ++i)
      PyList_SET_ITEM(cache.get(), i, Ref::check(PyFloat_FromDouble(values[i])).release());
    check(PyObject_SetAttr(wrapper.get(), cache_key, cache.get()));
  }
  Ref dtype = Ref::check(PyUnicode_FromString("d"));
  return map_coldata(cache.get(), vars, dtype.get(), fget(self, k_cmodel())).release();
}

// The key of __modelmap: the library model's address as a signed 64-bit
// integer (0 for None), as the callback entry point forms it.
Ref map_key(QLXmodel *m) {
  auto addr = reinterpret_cast<intptr_t>(m);
  return Ref::check(PyLong_FromLongLong(static_cast<long long>(addr)));
}

Ref model_key(PyObject *self) { return map_key(model_ptr(self)); }

int solve_entry(QLXmodel *model, void *cbdata, int where, void *usrdata) {
  return callbackstub(model, cbdata, where, usrdata);
}


// Whether the class of `self` (a subclass of Model) has an update() of its
// own.
bool overrides_update(PyObject *self) {
  Ref model_cls = global(RZ_STR("Model"));
  if (reinterpret_cast<PyObject *>(Py_TYPE(self)) == model_cls.get() || !PyType_Check(model_cls.get())) return false;
  return type_lookup(Py_TYPE(self), RZ_STR("update")) !=
         type_lookup(reinterpret_cast<PyTypeObject *>(model_cls.get()), RZ_STR("update"));
}

// optimize and computeIIS: one run of the library with the user callback
// installed for its length. Step 1 is the model's update(): a subclass's
// own update() is called once; for Model itself it is the native update (no
// call of a Python method). It refuses a run from inside a run before
// anything of the running one is touched, and the callback class reads the
// updated NumVars; the library's run then finds nothing pending.
PyObject *run(PyObject *self, PyObject *callback, bool iis) {
  sync_handles(self);
  if (overrides_update(self)) {
    call_method(self, RZ_STR("update"));
    sync_handles(self);
  }
  check_library(QLXupdatemodel(model_ptr(self)), self);
  if (callback == Py_None) {
    fset(self, k_callback(), Py_None);
  } else if (PyFunction_Check(callback)) {
    Ref cls = global(RZ_STR("CallbackClass"));
    Ref wrapper =
        Ref::check(PyObject_CallFunctionObjArgs(cls.get(), self, callback, nullptr));
    fset(self, k_callback(), wrapper.get());
  } else {
    raise_quelix(-1, "Callback argument must be a function");
  }
  Ref map = global(RZ_STR("__modelmap"));
  // The library model of the run, and whether the callback was installed
  // for it: the clean-up acts on exactly these, also when the user's
  // function replaced `_callback` or disposed of the model meanwhile.
  QLXmodel *m = model_ptr(self);
  Ref key;
  const bool installed = fget(self, k_callback()) != Py_None;
  if (installed) {
    key = model_key(self);
    check(PyObject_SetItem(map.get(), key.get(), self));
    int rc = QLXsetcallbackfunc(m, solve_entry, nullptr);
    check_library(rc, self);
  }
  QLXsetsignal(m);
  int rc;
  rc = without_gil([&] { return iis ? QLXcomputeIIS(m) : QLXoptimize(m); }, m);
  // A KeyboardInterrupt or SystemExit of the callback stopped the run; it is
  // raised again once the model is consistent (callback removed, disposal
  // done).
  Ref exit_exc = take_callback_exit(m);
  // The failure's text is read before any further library call on the
  // model (the removal of the callback is one).
  Ref text;
  if (rc != 0) text = library_text(QLXgetmerrormsg(m));
  int removed = 0;
  if (installed) {
    check(PyObject_SetItem(map.get(), key.get(), Py_None));
    removed = QLXsetcallbackfunc(m, nullptr, nullptr);
  }
  // A model disposed of during its own run (from its callback, or from
  // another thread while the lock was released): the library refuses to
  // free a model while it runs, so it is freed now that the run is over,
  // and its entry goes as dispose would have taken it out.
  if (m && fget(self, k_cmodel()) == Py_None) {
    QLXfreemodel(m);
    model_forget_run_entry(m);
  }
  if (exit_exc) raise_again(std::move(exit_exc));
  if (removed != 0 && assertions_enabled()) {
    PyErr_SetNone(PyExc_AssertionError);
    throw_pyerr();
  }
  if (rc != 0) raise_quelix(rc, text.get());
  return none();
}

// --- feasibility relaxation ----------------------------------------------------------

// The positions of `items` (a sequence of handles of `cls`, owned by the
// model, each within 0..limit-1), all checked before any penalty is
// written. A value without __cindex__ raises the host's AttributeError.
std::vector<Py_ssize_t> relax_positions(PyObject *self, PyObject *items, Py_ssize_t count,
                                        const char *cls, Py_ssize_t limit,
                                        const char *not_in_model) {
  std::vector<Py_ssize_t> out;
  out.reserve(static_cast<size_t>(count));
  PyObject *cmodel = fget(self, k_cmodel());
  for (Py_ssize_t k = 0; k < count; ++k) {
    Ref item = Ref::check(PySequence_GetItem(items, k));
    Ref pos = handle_position(item.get());
    Py_ssize_t p = as_size(pos.get());
    if (!is_instance_of(item.get(), cls)) raise_not_in_model(not_in_model);
    Ref theirs = getattr(item.get(), k_cmodel());
    if (theirs.get() != cmodel) raise_not_in_model(not_in_model);
    if (p < 0 || p >= limit) raise_not_in_model(not_in_model);
    out.push_back(p);
  }
  return out;
}

// The penalties of `pen` (a sequence of `count` numbers), converted before
// any is written.
std::vector<double> relax_penalties(PyObject *pen, Py_ssize_t count) {
  std::vector<double> out;
  out.reserve(static_cast<size_t>(count));
  for (Py_ssize_t k = 0; k < count; ++k) {
    Ref item = Ref::check(PySequence_GetItem(pen, k));
    out.push_back(as_double(item.get()));
  }
  return out;
}

Py_ssize_t length_or_zero(PyObject *v) {
  if (v == Py_None) return 0;
  Py_ssize_t n = PyObject_Length(v);
  if (n < 0) throw_pyerr();
  return n;
}

void check_relaxobjtype(PyObject *relaxobjtype) {
  Ref zero = Ref::check(PyLong_FromLong(0));
  Ref two = Ref::check(PyLong_FromLong(2));
  if (check(PyObject_RichCompareBool(relaxobjtype, zero.get(), Py_LT)) ||
      check(PyObject_RichCompareBool(relaxobjtype, two.get(), Py_GT)))
    raise_quelix(0, "Invalid argument of relaxobjtype");
}

PyObject *feasrelax(PyObject *self, PyObject *relaxobjtype, PyObject *minrelax, Py_ssize_t vlen,
                    Py_ssize_t clen, PyObject *vars, PyObject *lbpen, PyObject *ubpen,
                    PyObject *constrs, PyObject *rhspen) {
  Ref numvars = call_method(self, RZ_STR("getAttr"), RZ_STR("NumVars"));
  Ref numconstrs = call_method(self, RZ_STR("getAttr"), RZ_STR("NumConstrs"));
  Py_ssize_t ocols = as_size(numvars.get()), orows = as_size(numconstrs.get());
  if (ocols < 0) ocols = 0;
  if (orows < 0) orows = 0;
  Ref qlx = global(RZ_STR("QLX"));
  Ref inf_obj = getattr(qlx.get(), RZ_STR("INFINITY"));
  double infinity = as_double(inf_obj.get());

  std::vector<double> lb, ub, rhs;
  if (vlen != 0) {
    // Every position and penalty is checked first: nothing is written at a
    // position the arrays do not have.
    std::vector<Py_ssize_t> pos;
    std::vector<double> lbv, ubv;
    if (vlen > 0) {
      pos = relax_positions(self, vars, vlen, "Var", ocols, "Variable not in model");
      if (lbpen != Py_None) lbv = relax_penalties(lbpen, vlen);
      if (ubpen != Py_None) ubv = relax_penalties(ubpen, vlen);
    }
    lb.assign(static_cast<size_t>(ocols), vlen > 0 ? infinity : 1.0);
    ub.assign(static_cast<size_t>(ocols), vlen > 0 ? infinity : 1.0);
    for (size_t k = 0; k < lbv.size(); ++k) lb[pos[k]] = lbv[k];
    for (size_t k = 0; k < ubv.size(); ++k) ub[pos[k]] = ubv[k];
  }
  if (clen != 0) {
    std::vector<Py_ssize_t> pos;
    std::vector<double> rv;
    if (clen > 0) {
      pos = relax_positions(self, constrs, clen, "Constr", orows, "Constraint not in model");
      if (rhspen != Py_None) rv = relax_penalties(rhspen, clen);
    }
    rhs.assign(static_cast<size_t>(orows), clen > 0 ? infinity : 1.0);
    for (size_t k = 0; k < rv.size(); ++k) rhs[pos[k]] = rv[k];
  }
  int minr = truthy(minrelax) ? 1 : 0;
  int type = to_c_int(relaxobjtype);
  double feasobj = 0.0;
  // A group that is not relaxed passes a null array; an empty model passes
  // empty arrays, which the library never reads.
  double *lbp = vlen != 0 ? lb.data() : nullptr;
  double *ubp = vlen != 0 ? ub.data() : nullptr;
  double *rhsp = clen != 0 ? rhs.data() : nullptr;
  int rc = QLXfeasrelax(model_ptr(self), type, minr, lbp, ubp, rhsp, &feasobj);
  for (const char *name : {"_Model__vars", "_Model__constrs", "_Model__sos", "_Model__qconstrs",
                           "_Model__genconstrs"}) {
    Ref key = Ref::check(PyUnicode_InternFromString(name));
    // Handles not yet made keep the state they would have had.
    if (PyObject *reg = fget(self, key.get()); PyList_Check(reg)) row_blocks_detach(reg, false);
    fset(self, key.get(), Py_None);
  }
  check_library(rc, self);
  model_setup(self);
  return PyFloat_FromDouble(feasobj);
}

// --- derived models ------------------------------------------------------------------

// Wraps a library model that a derived-model call made in a new Model of the
// module (the class bound to `Model` now), sharing the user environment. If
// the construction fails before the new object took the library model over,
// the library model is freed here.
PyObject *adopt(PyObject *self, QLXmodel *made) {
  // Owns the library model until an object has taken it over.
  struct Unadopted {
    QLXmodel *m;
    ~Unadopted() {
      if (m) QLXfreemodel(m);
    }
  } owned{made};
  Ref capsule = wrap_ptr(made);
  PyObject *uenv = fget(self, RZ_STR("_uenv"));
  Ref cls = global(RZ_STR("Model"));
  Ref kwargs = Ref::check(PyDict_New());
  check(PyDict_SetItemString(kwargs.get(), "cmodel", capsule.get()));
  check(PyDict_SetItemString(kwargs.get(), "env", uenv));
  Ref noargs = Ref::check(PyTuple_New(0));
  if (!PyType_Check(cls.get()) || Py_TYPE(cls.get())->tp_call != PyType_Type.tp_call) {
    // Not a plain class: it is called as it is, and whatever it made of the
    // library model is its own.
    owned.m = nullptr;
    return PyObject_Call(cls.get(), noargs.get(), kwargs.get());
  }
  // type.__call__ in two steps, so that a failed construction can tell
  // whether the new object took the library model over.
  auto *type = reinterpret_cast<PyTypeObject *>(cls.get());
  if (!type->tp_new) raisef(PyExc_TypeError, "cannot create '%.200s' instances", type->tp_name);
  Ref obj = Ref::check(type->tp_new(type, noargs.get(), kwargs.get()));
  if (!PyObject_TypeCheck(obj.get(), type)) return obj.release();
  initproc init = Py_TYPE(obj.get())->tp_init;
  int rc = init ? init(obj.get(), noargs.get(), kwargs.get()) : 0;
  // Once the object holds the library model, disposing of it (also when it
  // is finalised half-made) frees the library model.
  if (field(obj.get(), k_cmodel()) == capsule.get()) owned.m = nullptr;
  if (rc < 0) throw_pyerr();
  return obj.release();
}

template <class Fn>
PyObject *derived(PyObject *self, Fn fn, bool update_first, const char *missing) {
  if (update_first) call_method(self, RZ_STR("update"));
  QLXmodel *m = model_ptr(self);
  QLXmodel *made = nullptr;
  int rc = fn(m, &made);
  if (rc != 0) {
    // The library keeps the failure's text on the model (and on the
    // environment it was made in); the model's own text is the one that
    // belongs to this call.
    if (made) QLXfreemodel(made);
    raise_library_error(rc, self);
  }
  if (!made) raise_quelix(-1, missing);
  return adopt(self, made);
}

// --- cuts and lazy constraints ---------------------------------------------------------

// The one-character code of a sense string: item 0 of `sense`, which must be
// a one-character text.
char sense_code(PyObject *sense) {
  Ref first = Ref::check(PySequence_GetItem(sense, 0));
  PyObject *s = first.get();
  if (PyUnicode_Check(s)) {
    Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    if (n != 1)
      raisef(PyExc_ValueError,
             "only single character unicode strings can be converted to Py_UCS4, got length %zd",
             n);
    return code_byte((long)PyUnicode_READ_CHAR(s, 0));
  }
  if (PyBytes_Check(s) || PyByteArray_Check(s)) {
    Py_ssize_t n = PyBytes_Check(s) ? PyBytes_GET_SIZE(s) : PyByteArray_GET_SIZE(s);
    if (n != 1)
      raisef(PyExc_TypeError, "ord() expected a character, but string of length %zd found", n);
    return PyBytes_Check(s) ? PyBytes_AS_STRING(s)[0] : PyByteArray_AS_STRING(s)[0];
  }
  raisef(PyExc_TypeError, "ord() expected string of length 1, but %.200s found",
         Py_TYPE(s)->tp_name);
}

PyObject *cut_or_lazy(PyObject *self, PyObject *lhs, PyObject *sense, bool is_cut) {
  if (lhs != Py_None && !is_linexpr(lhs))
    raisef(PyExc_TypeError, "Argument 'lhs' has incorrect type (expected %.200s, got %.200s)",
           reinterpret_cast<PyTypeObject *>(LinExprType)->tp_name, Py_TYPE(lhs)->tp_name);
  Ref wrapper = wrapper_of(self);
  if (lhs == Py_None) call_method(lhs, RZ_STR("_flatten"));  // the host's AttributeError
  LinExprObject *e = as_linexpr(lhs);
  linexpr_require(e);
  linexpr_flatten(e);
  // The expression is the caller's fresh difference; its terms are read in
  // place.
  Ref hold = Ref::borrow(lhs);
  if (e->coeffs.size() > static_cast<size_t>(INT32_MAX))
    raise(PyExc_OverflowError, "too many terms for one constraint");
  int count = static_cast<int>(e->coeffs.size());
  std::vector<int> ind(static_cast<size_t>(count) + 1);
  std::vector<double> val(static_cast<size_t>(count) + 1);
  PyObject *cmodel = fget(self, k_cmodel());
  for (int i = 0; i < count; ++i) {
    if (static_cast<size_t>(i) >= e->vars.size()) raise(PyExc_RuntimeError, "expression changed");
    Ref var = Ref::borrow(e->vars[i]);
    Ref pos = handle_position(var.get());
    ind[i] = to_c_int(pos.get());
    Ref theirs = getattr(var.get(), k_cmodel());
    bool owned = check(PyObject_RichCompareBool(theirs.get(), cmodel, Py_EQ)) != 0;
    if (!owned || ind[i] < 0) raise_quelix(0, "Variable not in model");
    if (static_cast<size_t>(i) >= e->coeffs.size()) raise(PyExc_RuntimeError, "expression changed");
    val[i] = e->coeffs[i];
  }
  QLXclean2(&count, ind.data(), val.data());
  double rhs = -e->constant;
  char code = sense_code(sense);
  void *cbdata = cbdata_of(wrapper.get());
  int rc = is_cut ? QLXcbcut(cbdata, count, ind.data(), val.data(), code, rhs)
                  : QLXcblazy(cbdata, count, ind.data(), val.data(), code, rhs);
  check_library(rc, self);
  return none();
}

// A matrix comparison (A @ x <= b): one cut or lazy constraint per element,
// in C order. Every row is read and checked before the first reaches the
// library.
PyObject *cut_or_lazy_rows(PyObject *self, PyObject *mle, PyObject *sense, bool is_cut) {
  Ref wrapper = wrapper_of(self);
  MatrixRows rows = callback_rows(self, mle);
  char code = rows.count() > 0 ? sense_code(sense) : 0;
  void *cbdata = cbdata_of(wrapper.get());
  for (Py_ssize_t r = 0; r < rows.count(); ++r) {
    int count = rows.beg[r + 1] - rows.beg[r];
    int *ind = rows.ind.data() + rows.beg[r];
    double *val = rows.val.data() + rows.beg[r];
    QLXclean2(&count, ind, val);
    int rc = is_cut ? QLXcbcut(cbdata, count, ind, val, code, rows.rhs[r])
                    : QLXcblazy(cbdata, count, ind, val, code, rows.rhs[r]);
    check_library(rc, self);
  }
  return none();
}

PyObject *cut_or_lazy_entry(PyObject *self, PyObject *lhs, PyObject *sense, PyObject *rhs,
                            bool is_cut) {
  Ref expr, used_sense;
  if (is_instance_of(lhs, "TempConstr")) {
    Ref left = getattr(lhs, RZ_STR("_lhs"));
    Ref right = getattr(lhs, RZ_STR("_rhs"));
    expr = Ref::check(PyNumber_Subtract(left.get(), right.get()));
    used_sense = getattr(lhs, RZ_STR("_sense"));
  } else {
    expr = Ref::check(PyNumber_Subtract(lhs, rhs));
    used_sense = Ref::borrow(sense);
  }
  if (is_instance_of(expr.get(), "MLinExpr")) return cut_or_lazy_rows(self, expr.get(), used_sense.get(), is_cut);
  return cut_or_lazy(self, expr.get(), used_sense.get(), is_cut);
}

const char kSolWhere[] = "where != QLX.Callback.MIP, QLX.Callback.MIPNODE, or QLX.Callback.MIPSOL";

void check_solution_where(PyObject *wrapper) {
  Ref where = getattr(wrapper, RZ_STR("_where"));
  check_where(where.get(), {RZ_STR("MIP"), RZ_STR("MIPNODE"), RZ_STR("MIPSOL")}, kSolWhere);
}

}  // namespace

// A run with a callback leaves its model's entry in __modelmap as None; the
// entry goes when the model does, so that disposed models leave nothing
// behind. An entry holding its Model belongs to a run still going on: that
// run takes it out when it ends.
void model_forget_run_entry(QLXmodel *m) {
  Ref map = global(RZ_STR("__modelmap"));
  Ref key = map_key(m);
  if (!check(PySequence_Contains(map.get(), key.get()))) return;
  Ref entry = Ref::check(PyObject_GetItem(map.get(), key.get()));
  if (entry.get() == Py_None) check(PyObject_DelItem(map.get(), key.get()));
}

// --- solving ------------------------------------------------------------------------

PyObject *Model_optimize(PyObject *const *a) { return run(a[0], a[1], false); }
PyObject *Model_computeIIS(PyObject *const *a) { return run(a[0], a[1], true); }

PyObject *Model_optimizeBatch(PyObject *const *a) {
  PyObject *self = a[0];
  call_method(self, RZ_STR("update"));
  QLXsetsignal(model_ptr(self));
  char buffer[512];
  std::memset(buffer, 0, sizeof buffer);
  QLXmodel *m = model_ptr(self);
  int rc;
  rc = without_gil([&] { return QLXoptimizebatch(m, buffer); }, m);
  check_library(rc, self);
  buffer[sizeof buffer - 1] = '\0';
  return library_text(buffer).release();
}

PyObject *Model_terminate(PyObject *const *a) {
  QLXterminate(model_ptr(a[0]));
  return none();
}

// --- tuning and reset -----------------------------------------------------------------

PyObject *Model_tune(PyObject *const *a) {
  PyObject *self = a[0];
  call_method(self, RZ_STR("update"));
  QLXsetsignal(model_ptr(self));
  int rc = QLXtunemodel(model_ptr(self));
  check_library(rc, self);
  return none();
}

PyObject *Model_getTuneResult(PyObject *const *a) {
  int i = to_c_int(a[1]);
  int rc = QLXgettuneresult(model_ptr(a[0]), i);
  check_library(rc, a[0]);
  return none();
}

PyObject *Model_reset(PyObject *const *a) {
  PyObject *self = a[0], *clearall = a[1];
  Ref zero = Ref::check(PyLong_FromLong(0));
  Ref differs = Ref::check(PyObject_RichCompare(clearall, zero.get(), Py_NE));
  const char *line = truthy(differs.get())
                         ? "Discarded solution information including additional information"
                         : "Discarded solution information";
  Ref text = Ref::check(PyUnicode_FromString(line));
  call_method(self, RZ_STR("message"), text.get());
  int flag = to_c_int(clearall);
  int rc = QLXreset(model_ptr(self), flag);
  check_library(rc, self);
  return none();
}

// --- feasibility relaxation ----------------------------------------------------------

PyObject *Model___feasrelax(PyObject *const *a) {
  return feasrelax(a[0], a[1], a[2], as_size(a[3]), as_size(a[4]), a[5], a[6], a[7], a[8],
                   a[9]);
}

PyObject *Model_feasRelaxS(PyObject *const *a) {
  PyObject *self = a[0], *relaxobjtype = a[1], *minrelax = a[2];
  call_method(self, RZ_STR("update"));
  check_relaxobjtype(relaxobjtype);
  Py_ssize_t vlen = truthy(a[3]) ? -1 : 0;
  Py_ssize_t clen = truthy(a[4]) ? -1 : 0;
  if (vlen == 0 && clen == 0) return PyLong_FromLong(0);
  return feasrelax(self, relaxobjtype, minrelax, vlen, clen, Py_None, Py_None, Py_None, Py_None,
                   Py_None);
}

PyObject *Model_feasRelax(PyObject *const *a) {
  PyObject *self = a[0], *relaxobjtype = a[1], *minrelax = a[2], *vars = a[3], *lbpen = a[4],
           *ubpen = a[5], *constrs = a[6], *rhspen = a[7];
  call_method(self, RZ_STR("update"));
  check_relaxobjtype(relaxobjtype);
  Py_ssize_t vlen = length_or_zero(vars);
  const char *vmsg = "Length of penalty list differs from length of variable list";
  if (lbpen != Py_None && length_or_zero(lbpen) != vlen) raise_quelix(0, vmsg);
  if (ubpen != Py_None && length_or_zero(ubpen) != vlen) raise_quelix(0, vmsg);
  Py_ssize_t clen = length_or_zero(constrs);
  if (rhspen != Py_None && length_or_zero(rhspen) != clen)
    raise_quelix(0, "Length of penalty list differs from length of constraint list");
  if (vlen == 0 && clen == 0) return PyLong_FromLong(0);
  return feasrelax(self, relaxobjtype, minrelax, vlen, clen, vars, lbpen, ubpen, constrs, rhspen);
}

// --- derived models ------------------------------------------------------------------

PyObject *Model_relax(PyObject *const *a) {
  return derived(a[0], [](QLXmodel *m, QLXmodel **out) { return QLXrelaxmodel(m, out); },
                 false, "Failed to create relaxation");
}
PyObject *Model_fixed(PyObject *const *a) {
  return derived(a[0], [](QLXmodel *m, QLXmodel **out) { return QLXfixmodel(m, out); },
                 false, "Failed to create fixed model");
}
PyObject *Model_presolve(PyObject *const *a) {
  return derived(a[0], [](QLXmodel *m, QLXmodel **out) { return QLXpresolvemodel(m, out); },
                 true, "Unable to create presolved model");
}
PyObject *Model_dualize(PyObject *const *a) {
  return derived(a[0], [](QLXmodel *m, QLXmodel **out) { return QLXdualmodel(m, out); },
                 true, "Unable to create dual model");
}
PyObject *Model_feasibility(PyObject *const *a) {
  return derived(a[0], [](QLXmodel *m, QLXmodel **out) { return QLXfeasibility(m, out); },
                 false, "Failed to create feasibility model");
}
PyObject *Model_linearize(PyObject *const *a) {
  return derived(a[0], [](QLXmodel *m, QLXmodel **out) { return QLXlinearizemodel(m, out); },
                 false, "Failed to create linearized model");
}
PyObject *Model_singleScenarioModel(PyObject *const *a) {
  return derived(
      a[0], [](QLXmodel *m, QLXmodel **out) { return QLXsinglescenariomodel(m, out); },
      false, "Failed to create single scenario model");
}

// --- callback-time methods -----------------------------------------------------------

PyObject *Model_cbProceed(PyObject *const *a) {
  PyObject *self = a[0];
  Ref wrapper = wrapper_of(self);
  void *cbdata = cbdata_of(wrapper.get());
  int rc = QLXcbproceed(cbdata);
  check_library(rc, self);
  return none();
}

PyObject *Model_cbStopOneMultiObj(PyObject *const *a) {
  PyObject *self = a[0];
  Ref wrapper = wrapper_of(self);
  QLXmodel *m = model_ptr(self);
  void *cbdata = cbdata_of(wrapper.get());
  int objnum = to_c_int(a[1]);
  int rc = QLXcbstoponemultiobj(m, cbdata, objnum);
  check_library(rc, self);
  return none();
}

// cbGet answers single values. The library gives a what code's type in the
// attribute type codes (QLX_ATTRTYPE_INT, _DOUBLE, _STRING) and its size as
// 0 for one value or kWhatArray for a vector (read by cbGetSolution and
// cbGetNodeRel).
constexpr int kWhatArray = 1;

PyObject *Model_cbGet(PyObject *const *a) {
  PyObject *self = a[0];
  Ref wrapper = wrapper_of(self);
  void *cbdata = cbdata_of(wrapper.get());
  int what = to_c_int(a[1]);
  int type = 0, size = 0;
  int rc = QLXgetcbwhatinfo(cbdata, what, &type, &size);
  check_library(rc, self);
  if (size == kWhatArray) raise_quelix(0, "Array data requested from cbGet()");
  cbdata = cbdata_of(wrapper.get());
  Ref where_obj = getattr(wrapper.get(), RZ_STR("_where"));
  int where = to_c_int(where_obj.get());
  switch (type) {
    case QLX_ATTRTYPE_INT: {
      int value = 0;
      rc = QLXcbget(cbdata, where, what, &value);
      if (rc != 0) raise_quelix(rc, "Callback error");
      return PyLong_FromLong(value);
    }
    case QLX_ATTRTYPE_DOUBLE: {
      double value = 0.0;
      rc = QLXcbget(cbdata, where, what, &value);
      if (rc != 0) raise_quelix(rc, "Callback error");
      return PyFloat_FromDouble(value);
    }
    case QLX_ATTRTYPE_STRING: {
      const char *value = nullptr;
      rc = QLXcbget(cbdata, where, what, &value);
      if (rc != 0) raise_quelix(rc, "Callback error");
      return library_text(value).release();
    }
    default:
      raise_quelix(kErrorInternal, "Unexpected internal error");
  }
}

PyObject *Model__map_coldata_to_vars(PyObject *const *a) {
  return map_coldata(a[0], a[1], a[2], nullptr).release();
}

PyObject *Model_cbGetNodeRel(PyObject *const *a) {
  PyObject *self = a[0];
  Ref wrapper = wrapper_of(self);
  Ref where = getattr(wrapper.get(), RZ_STR("_where"));
  check_where(where.get(), {RZ_STR("MIPNODE")}, "where != QLX.Callback.MIPNODE");
  return vector_read(self, a[1], RZ_STR("_noderel"), RZ_STR("MIPNODE_REL"),
                     "Node relaxation not available");
}

PyObject *Model_cbGetSolution(PyObject *const *a) {
  PyObject *self = a[0];
  Ref wrapper = wrapper_of(self);
  Ref where = getattr(wrapper.get(), RZ_STR("_where"));
  check_where(where.get(), {RZ_STR("MIPSOL"), RZ_STR("MULTIOBJ")},
              "where != QLX.Callback.MIPSOL");
  Ref mipsol = cb_code(RZ_STR("MIPSOL"));
  bool at_mipsol = check(PyObject_RichCompareBool(where.get(), mipsol.get(), Py_EQ)) != 0;
  return vector_read(self, a[1], RZ_STR("_sol"),
                     at_mipsol ? RZ_STR("MIPSOL_SOL") : RZ_STR("MULTIOBJ_SOL"),
                     "Failed to retrieve solution in callback");
}

PyObject *Model_cbSetSolution(PyObject *const *a) {
  PyObject *self = a[0], *vars = a[1], *solution = a[2];
  Ref wrapper = wrapper_of(self);
  check_solution_where(wrapper.get());
  Ref pending = getattr(wrapper.get(), RZ_STR("_setsol"));
  if (pending.get() == Py_None) {
    Ref n_obj = getattr(wrapper.get(), RZ_STR("_n"));
    Py_ssize_t n = as_size(n_obj.get());
    Ref qlx = global(RZ_STR("QLX"));
    Ref undefined = getattr(qlx.get(), RZ_STR("UNDEFINED"));
    pending = Ref::check(PyList_New(n < 0 ? 0 : n));
    for (Py_ssize_t i = 0; i < n; ++i) PyList_SET_ITEM(pending.get(), i, Py_NewRef(undefined.get()));
    check(PyObject_SetAttr(wrapper.get(), RZ_STR("_setsol"), pending.get()));
  }
  PyObject *cmodel = fget(self, k_cmodel());
  auto store = [&](PyObject *var, PyObject *value) {
    Py_ssize_t p = owned_var_position(cmodel, var);
    Ref index = Ref::check(PyLong_FromSsize_t(p));
    check(PyObject_SetItem(pending.get(), index.get(), value));
  };
  if (is_instance_of(vars, "Var")) {
    store(vars, solution);
  } else if (PyDict_Check(vars)) {
    Ref keys_view = call_method(vars, RZ_STR("keys"));
    Ref it = Ref::check(PyObject_GetIter(keys_view.get()));
    while (Ref key{PyIter_Next(it.get())}) {
      Ref value = Ref::check(PyObject_GetItem(solution, key.get()));
      Ref var = Ref::check(PyObject_GetItem(vars, key.get()));
      store(var.get(), value.get());
    }
    if (PyErr_Occurred()) throw_pyerr();
  } else {
    Py_ssize_t n = PyObject_Length(vars);
    if (n < 0) throw_pyerr();
    for (Py_ssize_t i = 0; i < n; ++i) {
      Ref index = Ref::check(PyLong_FromSsize_t(i));
      Ref value = Ref::check(PyObject_GetItem(solution, index.get()));
      Ref var = Ref::check(PyObject_GetItem(vars, index.get()));
      store(var.get(), value.get());
    }
  }
  return none();
}

PyObject *Model_cbUseSolution(PyObject *const *a) {
  Ref wrapper = wrapper_of(a[0]);
  check_solution_where(wrapper.get());
  return call_method(wrapper.get(), RZ_STR("_solnow")).release();
}

PyObject *Model_cbCut(PyObject *const *a) {
  Ref wrapper = wrapper_of(a[0]);
  Ref where = getattr(wrapper.get(), RZ_STR("_where"));
  check_where(where.get(), {RZ_STR("MIPNODE")}, "where != QLX.Callback.MIPNODE");
  return cut_or_lazy_entry(a[0], a[1], a[2], a[3], true);
}

PyObject *Model_cbLazy(PyObject *const *a) {
  Ref wrapper = wrapper_of(a[0]);
  Ref where = getattr(wrapper.get(), RZ_STR("_where"));
  check_where(where.get(), {RZ_STR("MIPNODE"), RZ_STR("MIPSOL")},
              "where != QLX.Callback.MIPNODE or QLX.Callback.MIPSOL");
  return cut_or_lazy_entry(a[0], a[1], a[2], a[3], false);
}

PyObject *Model___cbCutOrLazy(PyObject *const *a) {
  return cut_or_lazy(a[0], a[1], a[2], truthy(a[3]));
}

}  // namespace rz
