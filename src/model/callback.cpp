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
#include "runtime/handles.h"
#include "runtime/module.h"
#include "module/units.h"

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
// offered and the exception goes to the entry point.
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
  Ref posted = Ref::check(PyObject_CallMethodNoArgs(self, RZ_STR("_solnow")));
  return none();
}

constexpr Member kCallbackMembers[] = {
    // where codes
    {"POLLING", Kind::Value, "0"},
    {"PRESOLVE", Kind::Value, "1"},
    {"SIMPLEX", Kind::Value, "2"},
    {"MIP", Kind::Value, "3"},
    {"MIPSOL", Kind::Value, "4"},
    {"MIPNODE", Kind::Value, "5"},
    {"MESSAGE", Kind::Value, "6"},
    {"BARRIER", Kind::Value, "7"},
    {"MULTIOBJ", Kind::Value, "8"},
    {"IIS", Kind::Value, "9"},
    // what codes: presolve, simplex, barrier, MIP, MIP solution, MIP node,
    // message and the two general items, multi-objective, IIS
    {"PRE_COLDEL", Kind::Value, "1000"},
    {"PRE_ROWDEL", Kind::Value, "1001"},
    {"PRE_SENCHG", Kind::Value, "1002"},
    {"PRE_BNDCHG", Kind::Value, "1003"},
    {"PRE_COECHG", Kind::Value, "1004"},
    {"SPX_ITRCNT", Kind::Value, "2000"},
    {"SPX_OBJVAL", Kind::Value, "2001"},
    {"SPX_PRIMINF", Kind::Value, "2002"},
    {"SPX_DUALINF", Kind::Value, "2003"},
    {"SPX_ISPERT", Kind::Value, "2004"},
    {"BARRIER_ITRCNT", Kind::Value, "7001"},
    {"BARRIER_PRIMOBJ", Kind::Value, "7002"},
    {"BARRIER_DUALOBJ", Kind::Value, "7003"},
    {"BARRIER_PRIMINF", Kind::Value, "7004"},
    {"BARRIER_DUALINF", Kind::Value, "7005"},
    {"BARRIER_COMPL", Kind::Value, "7006"},
    {"MIP_OBJBST", Kind::Value, "3000"},
    {"MIP_OBJBND", Kind::Value, "3001"},
    {"MIP_NODCNT", Kind::Value, "3002"},
    {"MIP_SOLCNT", Kind::Value, "3003"},
    {"MIP_CUTCNT", Kind::Value, "3004"},
    {"MIP_NODLFT", Kind::Value, "3005"},
    {"MIP_ITRCNT", Kind::Value, "3006"},
    {"MIP_OPENSCENARIOS", Kind::Value, "3007"},
    {"MIP_PHASE", Kind::Value, "3008"},
    {"MIPSOL_SOL", Kind::Value, "4001"},
    {"MIPSOL_OBJ", Kind::Value, "4002"},
    {"MIPSOL_OBJBST", Kind::Value, "4003"},
    {"MIPSOL_OBJBND", Kind::Value, "4004"},
    {"MIPSOL_NODCNT", Kind::Value, "4005"},
    {"MIPSOL_SOLCNT", Kind::Value, "4006"},
    {"MIPSOL_OPENSCENARIOS", Kind::Value, "4007"},
    {"MIPSOL_PHASE", Kind::Value, "4008"},
    {"MIPNODE_STATUS", Kind::Value, "5001"},
    {"MIPNODE_REL", Kind::Value, "5002"},
    {"MIPNODE_OBJBST", Kind::Value, "5003"},
    {"MIPNODE_OBJBND", Kind::Value, "5004"},
    {"MIPNODE_NODCNT", Kind::Value, "5005"},
    {"MIPNODE_SOLCNT", Kind::Value, "5006"},
    {"MIPNODE_BRVAR", Kind::Value, "5007"},
    {"MIPNODE_OPENSCENARIOS", Kind::Value, "5008"},
    {"MIPNODE_PHASE", Kind::Value, "5009"},
    {"MSG_STRING", Kind::Value, "6001"},
    {"RUNTIME", Kind::Value, "6002"},
    {"WORK", Kind::Value, "6003"},
    {"MULTIOBJ_OBJCNT", Kind::Value, "8001"},
    {"MULTIOBJ_SOLCNT", Kind::Value, "8002"},
    {"MULTIOBJ_SOL", Kind::Value, "8003"},
    {"IIS_CONSTRMIN", Kind::Value, "9001"},
    {"IIS_CONSTRMAX", Kind::Value, "9002"},
    {"IIS_CONSTRGUESS", Kind::Value, "9003"},
    {"IIS_BOUNDMIN", Kind::Value, "9004"},
    {"IIS_BOUNDMAX", Kind::Value, "9005"},
    {"IIS_BOUNDGUESS", Kind::Value, "9006"},
    // members
    {"__init__", Kind::Method, "(self, model, function)", callbackclass___init__},
    {"_solnow", Kind::Method, "(self)", callbackclass__solnow},
    {"callback", Kind::Method, "(self, model, cbdata, where)", callbackclass_callback},
};

constexpr ClassDecl kCallbackClass =
    class_decl("CallbackClass", "object", docs::kCallbackClass, kCallbackMembers);

}  // namespace

void unit_callback() {
  Ref modelmap = Ref::check(PyDict_New());
  bind("__modelmap", modelmap.get());
  define_class(kCallbackClass);
}

}  // namespace rz
