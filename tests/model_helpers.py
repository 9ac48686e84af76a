"""Helpers shared by the test files: two small models built with the
model's own methods, and the library reached through ctypes, only for what
the module cannot do itself yet (adding SOS, quadratic and general
constraints, whose building methods are not implemented) or for looking at
the library's own state behind a model."""
import ctypes
import os

import pytest

import razidezu as rz

LIB = ctypes.CDLL(os.path.join(os.path.dirname(rz.__file__), "razidezu_lib", "libdivozovuz100.so"))
_capsule_pointer = ctypes.pythonapi.PyCapsule_GetPointer
_capsule_pointer.restype = ctypes.c_void_p
_capsule_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]


def pointer(capsule):
    """The library pointer in a capsule (a model's _cmodel, an env's _cenv)."""
    return ctypes.c_void_p(_capsule_pointer(capsule, None))


def cptr(m):
    return pointer(m._cmodel)


def envptr(env):
    return pointer(env._cenv)


def model_key(m):
    """The key of a model in the module's registry of models in a run."""
    return ctypes.c_int64(_capsule_pointer(m._cmodel, None)).value


def library_text(m):
    """The library's last error text for a model."""
    LIB.QLXgetmerrormsg.restype = ctypes.c_char_p
    return LIB.QLXgetmerrormsg(cptr(m)).decode()


# --- small models ---------------------------------------------------------------------------


def lp(m):
    """min -x - 2y  s.t.  x + y <= 4,  x + 3y <= 6,  x, y >= 0: x=3, y=1, -5."""
    x = m.addVar(obj=-1.0, name="x")
    y = m.addVar(obj=-2.0, name="y")
    m.addConstr(x + y <= 4, name="c0")
    m.addConstr(x + 3 * y <= 6, name="c1")
    return x, y


def knapsack(m):
    """max 5a + 4b + 3c  s.t.  2a + 3b + c <= 5, binaries: a=1, b=1, c=0 (9)."""
    a, b, c = (m.addVar(ub=1, obj=-w, vtype="B", name=n) for w, n in ((5, "a"), (4, "b"), (3, "c")))
    m.addConstr(2 * a + 3 * b + c <= 5, name="cap")
    return [a, b, c]


# --- elements no building method makes yet ----------------------------------------------------
#
# Added with the library's own calls; the handle is appended to the model's
# registry as the adding methods will append it (not positioned until the
# update).


def _append(m, registry, cls):
    h = cls(m._cmodel, -1)
    getattr(m, registry).append(h)
    return h


def add_sos(m, members):
    """An SOS of type 1 over members, weights 1, 2, ..."""
    m._Model__setup()
    n = len(members)
    ind = (ctypes.c_int * n)(*[v.index for v in members])
    wts = (ctypes.c_double * n)(*range(1, n + 1))
    rc = LIB.QLXaddsos(cptr(m), 1, n, (ctypes.c_int * 1)(1), (ctypes.c_int * 1)(0), ind, wts)
    assert rc == 0
    return _append(m, "_Model__sos", rz.SOS)


def add_qconstr(m, name="", square=None):
    """A quadratic constraint: square * square <= 1, or 0 <= 1 without square."""
    m._Model__setup()
    n = 0 if square is None else 1
    one = (ctypes.c_int * 1)(0 if square is None else square.index)
    rc = LIB.QLXaddqconstr(cptr(m), 0, None, None, n, one if n else None, one if n else None,
                           (ctypes.c_double * 1)(1.0) if n else None, ctypes.c_char(b"<"),
                           ctypes.c_double(1.0), name.encode())
    assert rc == 0
    return _append(m, "_Model__qconstrs", rz.QConstr)


def add_genconstr(m, resvar, argvar, name=""):
    """resvar = abs(argvar)."""
    m._Model__setup()
    rc = LIB.QLXaddgenconstrAbs(cptr(m), name.encode(), resvar.index, argvar.index)
    assert rc == 0
    return _append(m, "_Model__genconstrs", rz.GenConstr)


# --- members that are not built yet -----------------------------------------------------------


def quadexpr_available():
    try:
        rz.QuadExpr()
    except NotImplementedError:
        return False
    return True


needs_quadexpr = pytest.mark.skipif(not quadexpr_available(), reason="QuadExpr not built yet")


def objn(m, index, name):
    """Attribute `name` of objective `index` (ObjNumber restored to 0)."""
    m.Params.ObjNumber = index
    try:
        return getattr(m, name)
    finally:
        m.Params.ObjNumber = 0
