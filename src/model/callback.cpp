// The model registry `__modelmap` and CallbackClass.
//
// `__modelmap` maps a library model's address to its Model (or None) for the
// native callback entry point. CallbackClass wraps a user's callback function
// for one solve, and its class attributes are the callback codes: the `where`
// codes a callback is called with and the `what` codes that the callback-time
// methods of the model ask the library for. QLX.Callback is an instance.
#include <vector>

#include "docs/callback.h"
#include "divozovuz100.h"
#include "runtime/errors.h"
#include "runtime/capsules.h"
#include "runtime/module.h"
#include "services/entry_points.h"
#include "services/units.h"

namespace rz {
namespace {

// __init__(self, model, function): keeps the function and, for a Model, the
// number of its variables (the length of the solution vectors of a solve).
// `Model` is looked up when the constructor runs: QLX makes its instance with
// None and None while the module is being imported.
PyObject *callbackclass___init__(PyObject *const *a) {
  PyObject *self = a[0], *model = a[1], *function = a[2];
  set_field(self, RZ_STR("_CallbackClass__cbfunc"), function);
  Ref model_class = global(RZ_STR("Model"));
  if (check(PyObject_IsInstance(model, model_class.get()))) {
    Ref numvars =
        Ref::check(PyObject_CallMethodOneArg(model, RZ_STR("getAttr"), RZ_STR("NumVars")));
    set_field(self, RZ_STR("_n"), numvars.get());
  }
  return none();
}

// _solnow(self): offers the solution that the user's function set during
// the callback call (a list of _n values, QLX.UNDEFINED where unset) to the
// library, at most once, and returns the objective value the library
// reports for it; None when no solution is pending.
PyObject *callbackclass__solnow(PyObject *const *a) {
  PyObject *self = a[0];
  Ref pending = Ref::check(PyObject_GetAttr(self, RZ_STR("_setsol")));
  if (pending.get() == Py_None) return none();
  Ref n_obj = Ref::check(PyObject_GetAttr(self, RZ_STR("_n")));
  Py_ssize_t n = PyNumber_AsSsize_t(n_obj.get(), PyExc_OverflowError);
  if (n == -1 && PyErr_Occurred()) throw_pyerr();
  if (n < 0) n = 0;
  std::vector<double> values(static_cast<size_t>(n) + 1);
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref index = Ref::check(PyLong_FromSsize_t(i));
    Ref item = Ref::check(PyObject_GetItem(pending.get(), index.get()));
    double v = PyFloat_AsDouble(item.get());
    if (v == -1.0 && PyErr_Occurred()) throw_pyerr();
    values[i] = v;
  }
  // Cleared before the library sees it, so a refused solution is not
  // offered again.
  set_field(self, RZ_STR("_setsol"), Py_None);
  Ref handle = Ref::check(PyObject_GetAttr(self, RZ_STR("_cbdata")));
  void *cbdata = unwrap_ptr(handle.get());
  double objval = 0.0;
  int rc = QLXcbsolution(cbdata, values.data(), &objval);
  if (rc != 0) raise_quelix(rc, "Failed to post solution in callback");
  return PyFloat_FromDouble(objval);
}

// callback(self, model, cbdata, where): one callback call of the library.
// Records the call's data and where code for the callback-time methods,
// calls the user's function with the model and the where code, then offers
// a solution the function left pending. If the function raises, nothing is
// offered and the exception goes to the entry point, which ends the run.
// A pending solution that fails to post (a value that is no number, one the
// library refuses) is dropped, and its failure goes to the entry point
// marked as the solution's, not the function's: reported there, and the run
// goes on (KeyboardInterrupt and SystemExit still stop it).
PyObject *callbackclass_callback(PyObject *const *a) {
  PyObject *self = a[0], *model = a[1], *cbdata = a[2], *where = a[3];
  set_field(self, RZ_STR("_cbdata"), cbdata);
  set_field(self, RZ_STR("_where"), where);
  set_field(self, RZ_STR("_sol"), Py_None);
  set_field(self, RZ_STR("_noderel"), Py_None);
  set_field(self, RZ_STR("_setsol"), Py_None);
  Ref function = Ref::check(PyObject_GetAttr(self, RZ_STR("_CallbackClass__cbfunc")));
  PyObject *args[] = {model, where};
  Ref result = Ref::check(PyObject_Vectorcall(function.get(), args, 2, nullptr));
  set_field(self, RZ_STR("_sol"), Py_None);
  set_field(self, RZ_STR("_noderel"), Py_None);
  Ref posted(PyObject_CallMethodNoArgs(self, RZ_STR("_solnow")));
  if (!posted) {
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    Ref keep_type(type), keep_value(value), keep_tb(tb);
    set_field(self, RZ_STR("_setsol"), Py_None);
    note_post_failure();
    PyErr_Restore(keep_type.release(), keep_value.release(), keep_tb.release());
    throw_pyerr();
  }
  return none();
}

// A code as a class attribute: its name without the QLX_CB_ prefix, its
// value the public header's constant, spelled out as the literal a Value
// member takes.
#define CB_TEXT(value) #value
#define CB_VALUE(value) CB_TEXT(value)
#define CB_CODE(name) {#name, Kind::Value, CB_VALUE(QLX_CB_##name)}

constexpr Member kCallbackMembers[] = {
    // where codes
    CB_CODE(POLLING),
    CB_CODE(PRESOLVE),
    CB_CODE(SIMPLEX),
    CB_CODE(MIP),
    CB_CODE(MIPSOL),
    CB_CODE(MIPNODE),
    CB_CODE(MESSAGE),
    CB_CODE(BARRIER),
    CB_CODE(MULTIOBJ),
    CB_CODE(IIS),
    // what codes: presolve, simplex, barrier, MIP, MIP solution, MIP node,
    // message and the two general items, multi-objective, IIS
    CB_CODE(PRE_COLDEL),
    CB_CODE(PRE_ROWDEL),
    CB_CODE(PRE_SENCHG),
    CB_CODE(PRE_BNDCHG),
    CB_CODE(PRE_COECHG),
    CB_CODE(SPX_ITRCNT),
    CB_CODE(SPX_OBJVAL),
    CB_CODE(SPX_PRIMINF),
    CB_CODE(SPX_DUALINF),
    CB_CODE(SPX_ISPERT),
    CB_CODE(BARRIER_ITRCNT),
    CB_CODE(BARRIER_PRIMOBJ),
    CB_CODE(BARRIER_DUALOBJ),
    CB_CODE(BARRIER_PRIMINF),
    CB_CODE(BARRIER_DUALINF),
    CB_CODE(BARRIER_COMPL),
    CB_CODE(MIP_OBJBST),
    CB_CODE(MIP_OBJBND),
    CB_CODE(MIP_NODCNT),
    CB_CODE(MIP_SOLCNT),
    CB_CODE(MIP_CUTCNT),
    CB_CODE(MIP_NODLFT),
    CB_CODE(MIP_ITRCNT),
    CB_CODE(MIP_OPENSCENARIOS),
    CB_CODE(MIP_PHASE),
    CB_CODE(MIPSOL_SOL),
    CB_CODE(MIPSOL_OBJ),
    CB_CODE(MIPSOL_OBJBST),
    CB_CODE(MIPSOL_OBJBND),
    CB_CODE(MIPSOL_NODCNT),
    CB_CODE(MIPSOL_SOLCNT),
    CB_CODE(MIPSOL_OPENSCENARIOS),
    CB_CODE(MIPSOL_PHASE),
    CB_CODE(MIPNODE_STATUS),
    CB_CODE(MIPNODE_REL),
    CB_CODE(MIPNODE_OBJBST),
    CB_CODE(MIPNODE_OBJBND),
    CB_CODE(MIPNODE_NODCNT),
    CB_CODE(MIPNODE_SOLCNT),
    CB_CODE(MIPNODE_BRVAR),
    CB_CODE(MIPNODE_OPENSCENARIOS),
    CB_CODE(MIPNODE_PHASE),
    CB_CODE(MSG_STRING),
    CB_CODE(RUNTIME),
    CB_CODE(WORK),
    CB_CODE(MULTIOBJ_OBJCNT),
    CB_CODE(MULTIOBJ_SOLCNT),
    CB_CODE(MULTIOBJ_SOL),
    CB_CODE(IIS_CONSTRMIN),
    CB_CODE(IIS_CONSTRMAX),
    CB_CODE(IIS_CONSTRGUESS),
    CB_CODE(IIS_BOUNDMIN),
    CB_CODE(IIS_BOUNDMAX),
    CB_CODE(IIS_BOUNDGUESS),
    // members
    {"__init__", Kind::Method, "(self, model, function)", callbackclass___init__},
    {"_solnow", Kind::Method, "(self)", callbackclass__solnow},
    {"callback", Kind::Method, "(self, model, cbdata, where)", callbackclass_callback},
};

#undef CB_CODE
#undef CB_VALUE
#undef CB_TEXT

constexpr ClassDecl kCallbackClass =
    class_decl("CallbackClass", "object", docs::kCallbackClass, kCallbackMembers);

}  // namespace

void unit_callback() {
  Ref modelmap = Ref::check(PyDict_New());
  bind("__modelmap", modelmap.get());
  define_class(kCallbackClass);
}

}  // namespace rz
