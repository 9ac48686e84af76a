// QuadExpr: the fixed-layout quadratic expression type (a linear part and
// the coefficient and variable-pair lists of the quadratic terms).
#include "expr/expr_types.h"
#include "runtime/decl.h"
#include "runtime/module.h"

namespace rz {

PyObject *QuadExprType = nullptr;

namespace {

struct QuadExprObject {
  PyObject_HEAD
  PyObject *coeffs;    // list of float
  PyObject *vars;      // list of Var (first factors)
  PyObject *constant;  // the linear part
  PyObject *cont;      // list of Var (second factors)
};

int quadexpr_traverse(PyObject *self, visitproc visit, void *arg) {
  QuadExprObject *e = (QuadExprObject *)self;
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(e->coeffs);
  Py_VISIT(e->vars);
  Py_VISIT(e->constant);
  Py_VISIT(e->cont);
  return 0;
}

int quadexpr_clear(PyObject *self) {
  QuadExprObject *e = (QuadExprObject *)self;
  Py_CLEAR(e->coeffs);
  Py_CLEAR(e->vars);
  Py_CLEAR(e->constant);
  Py_CLEAR(e->cont);
  return 0;
}

void quadexpr_dealloc(PyObject *self) {
  PyTypeObject *tp = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  quadexpr_clear(self);
  tp->tp_free(self);
  Py_DECREF(tp);
}

int quadexpr_init(PyObject *, PyObject *, PyObject *) {
  PyErr_SetString(PyExc_NotImplementedError, "QuadExpr.__init__ is not implemented yet");
  return -1;
}

PyObject *quadexpr_richcompare(PyObject *, PyObject *, int) { Py_RETURN_NOTIMPLEMENTED; }

PyObject *quadexpr_reduce(PyObject *, PyObject *) {
  PyErr_SetString(PyExc_NotImplementedError, "QuadExpr.__reduce__ is not implemented yet");
  return nullptr;
}

PyObject *quadexpr_setstate(PyObject *, PyObject *) {
  PyErr_SetString(PyExc_NotImplementedError, "QuadExpr.__setstate__ is not implemented yet");
  return nullptr;
}

PyMethodDef quadexpr_methods[] = {
    {"_kyv_reduce", quadexpr_reduce, METH_NOARGS, nullptr},
    {"_kyv_setstate", quadexpr_setstate, METH_O, nullptr},
    {nullptr},
};

PyType_Slot quadexpr_slots[] = {
    {Py_tp_dealloc, (void *)quadexpr_dealloc},
    {Py_tp_traverse, (void *)quadexpr_traverse},
    {Py_tp_clear, (void *)quadexpr_clear},
    {Py_tp_init, (void *)quadexpr_init},
    {Py_tp_new, (void *)PyType_GenericNew},
    {Py_tp_richcompare, (void *)quadexpr_richcompare},
    {Py_tp_methods, (void *)quadexpr_methods},
    {0, nullptr},
};

PyType_Spec quadexpr_spec = {
    "razidezu.QuadExpr",
    sizeof(QuadExprObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
    quadexpr_slots,
};

}  // namespace

int ready_quadexpr_type() {
  if (QuadExprType) return 0;
  PyObject *t = PyType_FromSpec(&quadexpr_spec);
  if (!t) return -1;
  if (install_pickling_hooks(t, "_kyv_reduce", "_kyv_setstate") < 0) {
    if (!PyErr_Occurred()) {
      PyErr_SetString(PyExc_RuntimeError, "Unable to initialize pickling for razidezu.QuadExpr");
    }
    Py_DECREF(t);
    return -1;
  }
  QuadExprType = t;
  return 0;
}

const FunctionDecl kUnpickleQuadExpr = {"__kyv_unpickle_QuadExpr", "(type, checksum, state)", nullptr,
                                       nullptr};

}  // namespace rz
