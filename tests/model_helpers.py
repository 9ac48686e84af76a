"""Building blocks for the objective, report and file tests: variables and
constraints added straight through the library, the handles appended as the
model's adding methods append them, so these tests do not depend on the
building methods."""
import ctypes
import os

import pytest

import razidezu as rz

LIB = ctypes.CDLL(os.path.join(os.path.dirname(rz.__file__), "razidezu_lib", "libdivozovuz100.so"))
_capsule_pointer = ctypes.pythonapi.PyCapsule_GetPointer
_capsule_pointer.restype = ctypes.c_void_p
_capsule_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]


def cptr(m):
    return ctypes.c_void_p(_capsule_pointer(m._cmodel, None))


def _append(m, registry, cls, positioned):
    reg = getattr(m, registry)
    h = cls(m._cmodel, len(reg) if positioned and m._Model__getupdatemode() == 1 else -1)
    reg.append(h)
    return h


def add_var(m, name="", lb=0.0, ub=1e100, vtype="C", obj=0.0):
    m._Model__setup()
    rc = LIB.QLXaddvar(cptr(m), 0, None, None, ctypes.c_double(obj), ctypes.c_double(lb),
                       ctypes.c_double(ub), ctypes.c_char(vtype.encode()), name.encode())
    assert rc == 0
    return _append(m, "_Model__vars", rz.Var, True)


def add_constr(m, terms, sense, rhs, name=""):
    """terms: [(coefficient, var)]; sense "<", ">" or "="."""
    m._Model__setup()
    n = len(terms)
    ind = (ctypes.c_int * n)(*[v.index for _, v in terms])
    val = (ctypes.c_double * n)(*[c for c, _ in terms])
    rc = LIB.QLXaddconstr(cptr(m), n, ind, val, ctypes.c_char(sense.encode()),
                          ctypes.c_double(rhs), name.encode())
    assert rc == 0
    return _append(m, "_Model__constrs", rz.Constr, True)


def add_sos(m, members):
    m._Model__setup()
    n = len(members)
    ind = (ctypes.c_int * n)(*[v.index for v in members])
    wts = (ctypes.c_double * n)(*range(1, n + 1))
    rc = LIB.QLXaddsos(cptr(m), 1, n, (ctypes.c_int * 1)(1), (ctypes.c_int * 1)(0), ind, wts)
    assert rc == 0
    return _append(m, "_Model__sos", rz.SOS, False)


def add_qconstr(m, name=""):
    m._Model__setup()
    rc = LIB.QLXaddqconstr(cptr(m), 0, None, None, 0, None, None, None, ctypes.c_char(b"<"),
                           ctypes.c_double(1.0), name.encode())
    assert rc == 0
    return _append(m, "_Model__qconstrs", rz.QConstr, False)


def add_genconstr(m, resvar, argvar, name=""):
    m._Model__setup()
    rc = LIB.QLXaddgenconstrAbs(cptr(m), name.encode(), resvar.index, argvar.index)
    assert rc == 0
    return _append(m, "_Model__genconstrs", rz.GenConstr, False)


def quadexpr_available():
    try:
        rz.QuadExpr()
    except NotImplementedError:
        return False
    return True


needs_quadexpr = pytest.mark.skipif(not quadexpr_available(), reason="QuadExpr not built yet")


def call_or_skip(fn, *args):
    """Calls a member that another part of the module provides; skips the
    test while that member is not built."""
    try:
        return fn(*args)
    except NotImplementedError as e:
        pytest.skip(str(e))
