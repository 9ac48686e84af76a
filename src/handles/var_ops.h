// The comparison and arithmetic operators of Var. Each wraps the variable
// into the one-term expression LinExpr(self) (or builds its one term directly)
// and lets the expression do the work; none reads the model or changes the
// handle.
#pragma once
#include <Python.h>

namespace rz {

PyObject *var___le__(PyObject *const *a);
PyObject *var___ge__(PyObject *const *a);
PyObject *var___eq__(PyObject *const *a);
PyObject *var___ne__(PyObject *const *a);
PyObject *var___add__(PyObject *const *a);
PyObject *var___sub__(PyObject *const *a);
PyObject *var___rsub__(PyObject *const *a);
PyObject *var___mul__(PyObject *const *a);
PyObject *var___imul__(PyObject *const *a);
PyObject *var___truediv__(PyObject *const *a);
PyObject *var___neg__(PyObject *const *a);
PyObject *var___pow__(PyObject *const *a);
PyObject *var___array_ufunc__(PyObject *const *a);

// Gives the class Var (as just defined) number slots and a comparison slot
// that call the operator functions above without the host's generic
// dispatch by name.
void install_var_slots(PyObject *cls);
// Called by a handle's __init__: a subclass of Var that keeps Var's own
// forward and reflected methods of an operator gets Var's slot for it (see
// var_ops.cpp).
void var_adopt_subclass(PyObject *self);

}  // namespace rz
