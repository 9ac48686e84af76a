// The class MVar, an n-dimensional array of Var handles of one model. Its
// members are declared with their signatures and doc strings; those without
// an implementation raise NotImplementedError.
#include "matrix/matrix_attr.h"
#include "runtime/module.h"
#include "module/units.h"

namespace rz {
namespace {

constexpr Member kMVarMembers[] = {
    {"__array_priority__", Kind::Value, "100"},
    {"__init__", Kind::Method, "(self, arr)"},
    {"__dir__", Kind::Method, "(self)", for_kind<matrix_dir, MatrixKind::MVar>},
    {"__repr__", Kind::Method, "(self)"},
    {"copy", Kind::Method, "(self)", nullptr,
     "Return a new MVar over a copy of the array of variables.\n\n"
     "The copy names the same variables of the model; reshaping or\n"
     "indexing it leaves this object unchanged."},
    {"tolist", Kind::Method, "(self)", nullptr,
     "Return the variables as a list of Var objects (nested lists for\n"
     "more than one dimension; a single Var for a 0-dimensional MVar)."},
    {"fromlist", Kind::StaticMethod, "(varlist)", nullptr,
     "Make an MVar from a list of Var objects, or from nested lists of\n"
     "them of equal lengths.\n\n"
     "Example:\n"
     "  x = MVar.fromlist([v0, v1, v2])"},
    {"fromvar", Kind::StaticMethod, "(var)", nullptr,
     "Make a 0-dimensional MVar from a single Var.\n\n"
     "Example:\n"
     "  x = MVar.fromvar(v)"},
    {"transpose", Kind::Method, "(self)", nullptr,
     "Return an MVar over the same variables with the axes reversed."},
    {"T", Kind::Property, "(self)", nullptr,
     "The transpose of this matrix variable; the same as transpose()."},
    {"reshape", Kind::Method, "(self, *shape, order='C')", nullptr,
     "Return an MVar over the same variables in a new shape.\n\n"
     "The shape is given as a tuple or as separate integers; order is\n"
     "\"C\" (row-major) or \"F\" (column-major), as for numpy.reshape.\n\n"
     "Example:\n"
     "  y = x.reshape(2, 3)"},
    {"__getitem__", Kind::Method, "(self, obj)"},
    {"item", Kind::Method, "(self)", nullptr,
     "Return the single Var of a matrix variable of size 1."},
    {"_typename", Kind::Property, "(self)"},
    {"_typeenum", Kind::Property, "(self)"},
    {"__getattr__", Kind::Method, "(self, name)", matrix_getattr_hook},
    {"__setattr__", Kind::Method, "(self, name, value)", handle_setattr_hook},
    {"__mul__", Kind::Method, "(self, other)"},
    {"__pow__", Kind::Method, "(self, other)"},
    {"__matmul__", Kind::Method, "(self, other)"},
    {"__add__", Kind::Method, "(self, other)"},
    {"__radd__", Kind::Method, "(self, other)"},
    {"__sub__", Kind::Method, "(self, other)"},
    {"__rsub__", Kind::Method, "(self, other)"},
    {"__rmul__", Kind::Method, "(self, other)"},
    {"__rmatmul__", Kind::Method, "(self, other)"},
    {"__neg__", Kind::Method, "(self)"},
    {"__pos__", Kind::Method, "(self)"},
    {"__truediv__", Kind::Method, "(self, other)"},
    {"_squeeze", Kind::Method, "(self, axis=None)"},
    {"_toexpr", Kind::Method, "(self)"},
    {"_scalar_mult", Kind::Method, "(self, s)"},
    {"_idxarr", Kind::Method, "(self)"},
    {"sum", Kind::Method, "(self, axis=None)", nullptr,
     "Sum the variables over the given axis, or over all axes when axis\n"
     "is None, and return the result as an MLinExpr.\n\n"
     "Example:\n"
     "  row_sums = x.sum(axis=1)"},
    {"diagonal", Kind::Method, "(self, offset=0, axis1=0, axis2=1)", nullptr,
     "Return an MVar over the diagonal given by offset, axis1 and axis2,\n"
     "with the same meaning as for numpy.diagonal."},
    {"_indexed_data", Kind::Method, "(self, a, dtype)"},
    {"getAttr", Kind::Method, "(self, attrname)", for_kind<matrix_getAttr, MatrixKind::MVar>,
     "Read an attribute of every variable and return the values as a\n"
     "NumPy array of the same shape.\n\n"
     "Example:\n"
     "  print(x.getAttr(\"X\"))"},
    {"setAttr", Kind::Method, "(self, attrname, value)", for_kind<matrix_setAttr, MatrixKind::MVar>,
     "Set an attribute of every variable. value is a scalar or a string\n"
     "(written to every variable), an array of the same shape, or a list\n"
     "of one value per variable of a one-dimensional matrix variable.\n\n"
     "Example:\n"
     "  x.setAttr(\"UB\", 10.0)"},
    {"prefetchAttr", Kind::Method, "(self, attrname)", for_kind<matrix_prefetchAttr, MatrixKind::MVar>},
    {"shape", Kind::Property, "(self)", nullptr,
     "The shape of this matrix variable, a tuple of integers."},
    {"ndim", Kind::Property, "(self)", nullptr,
     "The number of dimensions of this matrix variable."},
    {"size", Kind::Property, "(self)", nullptr,
     "The number of elements of this matrix variable."},
    {"__le__", Kind::Method, "(self, rhs)"},
    {"__ge__", Kind::Method, "(self, rhs)"},
    {"__eq__", Kind::Method, "(self, rhs)"},
    {"__ne__", Kind::Method, "(self, rhs)"},
};

constexpr ClassDecl kMVar = class_decl(
    "MVar", "object",
    "Quelix matrix variable.\n\n"
    "An MVar is an n-dimensional array of Var objects of one model, made by\n"
    "Model.addMVar or MVar.fromlist. It follows the conventions of NumPy's\n"
    "ndarray for shapes, dimensions, indexing and broadcasting, and combines\n"
    "with numbers, arrays, sparse matrices and other matrix objects into\n"
    "MLinExpr and MQuadExpr objects.\n\n"
    "Example:\n"
    "  x = m.addMVar((3, 4), ub=1.0)\n"
    "  m.addConstr(A @ x[:, 0] <= b)",
    kMVarMembers);

}  // namespace

void unit_mvar() { define_class(kMVar); }

}  // namespace rz
