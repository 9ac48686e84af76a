// The class MConstr, an n-dimensional array of Constr handles of one model.
// Its members are declared with their signatures and doc strings; those
// without an implementation raise NotImplementedError.
#include "runtime/module.h"
#include "module/units.h"

namespace rz {
namespace {

constexpr Member kMConstrMembers[] = {
    {"__init__", Kind::Method, "(self, constrarr)"},
    {"__dir__", Kind::Method, "(self)"},
    {"__repr__", Kind::Method, "(self)"},
    {"__getitem__", Kind::Method, "(self, obj)"},
    {"__getattr__", Kind::Method, "(self, name)"},
    {"__setattr__", Kind::Method, "(self, name, value)"},
    {"item", Kind::Method, "(self)"},
    {"_idxarr", Kind::Method, "(self)"},
    {"_numrows", Kind::Method, "(self)"},
    {"tolist", Kind::Method, "(self)", nullptr,
     "Return the constraints as a list of Constr objects (nested lists\n"
     "for more than one dimension)."},
    {"_fromlist", Kind::ClassMethod, "(cls, constrlist)"},
    {"getAttr", Kind::Method, "(self, attrname)", nullptr,
     "Read an attribute of every constraint and return the values as a\n"
     "NumPy array of the same shape."},
    {"setAttr", Kind::Method, "(self, attrname, value)", nullptr,
     "Set an attribute of every constraint. value is a scalar or an array\n"
     "that broadcasts to the shape of this matrix constraint."},
    {"prefetchAttr", Kind::Method, "(self, attrname)"},
    {"shape", Kind::Property, "(self)", nullptr,
     "The shape of this matrix constraint, a tuple of integers."},
    {"size", Kind::Property, "(self)", nullptr,
     "The number of constraints of this matrix constraint."},
    {"ndim", Kind::Property, "(self)", nullptr,
     "The number of dimensions of this matrix constraint."},
    {"_typename", Kind::Property, "(self)"},
    {"_typeenum", Kind::Property, "(self)"},
};

constexpr ClassDecl kMConstr = class_decl(
    "MConstr", "object",
    "Quelix matrix constraint.\n\n"
    "An MConstr is an n-dimensional array of Constr objects of one model.\n"
    "Model.addConstr returns one when given a comparison of MLinExpr\n"
    "objects (or of an MVar with an array); it is not created directly.\n"
    "It follows the conventions of NumPy's ndarray for shapes, dimensions\n"
    "and indexing; the attributes of all its constraints are read and\n"
    "written at once through getAttr and setAttr.",
    kMConstrMembers);

}  // namespace

void unit_mconstr() { define_class(kMConstr); }

}  // namespace rz
