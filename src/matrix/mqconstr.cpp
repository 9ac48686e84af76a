// The class MQConstr, an n-dimensional array of QConstr handles of one
// model. Its members are declared with their signatures and doc strings;
// those without an implementation raise NotImplementedError.
#include "runtime/module.h"
#include "module/units.h"

namespace rz {
namespace {

constexpr Member kMQConstrMembers[] = {
    {"__init__", Kind::Method, "(self, qconstrarr)"},
    {"__dir__", Kind::Method, "(self)"},
    {"__repr__", Kind::Method, "(self)"},
    {"__getitem__", Kind::Method, "(self, obj)"},
    {"__getattr__", Kind::Method, "(self, name)"},
    {"__setattr__", Kind::Method, "(self, name, value)"},
    {"item", Kind::Method, "(self)"},
    {"_idxarr", Kind::Method, "(self)"},
    {"_numqconstrs", Kind::Method, "(self)"},
    {"tolist", Kind::Method, "(self)", nullptr,
     "Return the constraints as a list of QConstr objects (nested lists\n"
     "for more than one dimension)."},
    {"_fromlist", Kind::ClassMethod, "(cls, qconstrlist)"},
    {"getAttr", Kind::Method, "(self, attrname)", nullptr,
     "Read an attribute of every constraint and return the values as a\n"
     "NumPy array of the same shape."},
    {"setAttr", Kind::Method, "(self, attrname, value)", nullptr,
     "Set an attribute of every constraint. value is a scalar or an array\n"
     "that broadcasts to the shape of this matrix quadratic constraint."},
    {"prefetchAttr", Kind::Method, "(self, attrname)"},
    {"shape", Kind::Property, "(self)", nullptr,
     "The shape of this matrix quadratic constraint, a tuple of integers."},
    {"size", Kind::Property, "(self)", nullptr,
     "The number of constraints of this matrix quadratic constraint."},
    {"ndim", Kind::Property, "(self)", nullptr,
     "The number of dimensions of this matrix quadratic constraint."},
    {"_typename", Kind::Property, "(self)"},
    {"_typeenum", Kind::Property, "(self)"},
};

constexpr ClassDecl kMQConstr = class_decl(
    "MQConstr", "object",
    "Quelix matrix quadratic constraint.\n\n"
    "An MQConstr is an n-dimensional array of QConstr objects of one model.\n"
    "Model.addConstr returns one when given a comparison of MQuadExpr\n"
    "objects; it is not created directly.\n"
    "It follows the conventions of NumPy's ndarray for shapes, dimensions\n"
    "and indexing; the attributes of all its constraints are read and\n"
    "written at once through getAttr and setAttr.",
    kMQConstrMembers);

}  // namespace

void unit_mqconstr() { define_class(kMQConstr); }

}  // namespace rz
