// The class MConstr, an n-dimensional array of Constr handles of one model.
// Its members are shared with the other matrix constraint class
// (mconstr_common.h) and the other matrix handles (matrix_attr.h).
#include "matrix/mconstr_common.h"
#include "runtime/module.h"
#include "module/units.h"

namespace rz {
namespace {

constexpr Member kMConstrMembers[] = {
    {"__init__", Kind::Method, "(self, constrarr)", for_kind<mconstr_init, MatrixKind::MConstr>},
    {"__dir__", Kind::Method, "(self)", for_kind<matrix_dir, MatrixKind::MConstr>},
    {"__repr__", Kind::Method, "(self)", for_kind<mconstr_repr, MatrixKind::MConstr>},
    {"__getitem__", Kind::Method, "(self, obj)", for_kind<mconstr_getitem, MatrixKind::MConstr>},
    {"__getattr__", Kind::Method, "(self, name)", matrix_getattr_hook},
    {"__setattr__", Kind::Method, "(self, name, value)", handle_setattr_hook},
    {"item", Kind::Method, "(self)", for_kind<mconstr_item, MatrixKind::MConstr>},
    {"_idxarr", Kind::Method, "(self)", for_kind<mconstr_idxarr, MatrixKind::MConstr>},
    {"_numrows", Kind::Method, "(self)", for_kind<mconstr_count, MatrixKind::MConstr>},
    {"tolist", Kind::Method, "(self)", for_kind<mconstr_tolist, MatrixKind::MConstr>,
     "Return the constraints as a list of Constr objects (nested lists\n"
     "for more than one dimension)."},
    {"_fromlist", Kind::ClassMethod, "(cls, constrlist)", for_kind<mconstr_fromlist, MatrixKind::MConstr>},
    {"getAttr", Kind::Method, "(self, attrname)", for_kind<matrix_getAttr, MatrixKind::MConstr>,
     "Read an attribute of every constraint and return the values as a\n"
     "NumPy array of the same shape."},
    {"setAttr", Kind::Method, "(self, attrname, value)", for_kind<matrix_setAttr, MatrixKind::MConstr>,
     "Set an attribute of every constraint. value is a scalar or a string\n"
     "(written to every constraint), an array of the same shape, or a list\n"
     "of one value per constraint of a one-dimensional matrix constraint."},
    {"prefetchAttr", Kind::Method, "(self, attrname)", for_kind<matrix_prefetchAttr, MatrixKind::MConstr>},
    {"shape", Kind::Property, "(self)", for_kind<mconstr_shape, MatrixKind::MConstr>,
     "The shape of this matrix constraint, a tuple of integers."},
    {"size", Kind::Property, "(self)", for_kind<mconstr_size, MatrixKind::MConstr>,
     "The number of constraints of this matrix constraint."},
    {"ndim", Kind::Property, "(self)", for_kind<mconstr_ndim, MatrixKind::MConstr>,
     "The number of dimensions of this matrix constraint."},
    {"_typename", Kind::Property, "(self)", for_kind<mconstr_typename, MatrixKind::MConstr>},
    {"_typeenum", Kind::Property, "(self)", for_kind<mconstr_typeenum, MatrixKind::MConstr>},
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
