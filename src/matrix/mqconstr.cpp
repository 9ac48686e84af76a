// The class MQConstr, an n-dimensional array of QConstr handles of one
// model. Its members are shared with the other matrix constraint class
// (mconstr_common.h) and the other matrix handles (matrix_attr.h).
#include "matrix/mconstr_common.h"
#include "runtime/module.h"
#include "module/units.h"

namespace rz {
namespace {

constexpr Member kMQConstrMembers[] = {
    {"__init__", Kind::Method, "(self, qconstrarr)", mconstr_init_of<MatrixKind::MQConstr>},
    {"__dir__", Kind::Method, "(self)", matrix_dir_of<MatrixKind::MQConstr>},
    {"__repr__", Kind::Method, "(self)", mconstr_repr_of<MatrixKind::MQConstr>},
    {"__getitem__", Kind::Method, "(self, obj)", mconstr_getitem_of<MatrixKind::MQConstr>},
    {"__getattr__", Kind::Method, "(self, name)", matrix_getattr_hook},
    {"__setattr__", Kind::Method, "(self, name, value)", handle_setattr_hook},
    {"item", Kind::Method, "(self)", mconstr_item_of<MatrixKind::MQConstr>},
    {"_idxarr", Kind::Method, "(self)", mconstr_idxarr_of<MatrixKind::MQConstr>},
    {"_numqconstrs", Kind::Method, "(self)", mconstr_count_of<MatrixKind::MQConstr>},
    {"tolist", Kind::Method, "(self)", mconstr_tolist_of<MatrixKind::MQConstr>,
     "Return the constraints as a list of QConstr objects (nested lists\n"
     "for more than one dimension)."},
    {"_fromlist", Kind::ClassMethod, "(cls, qconstrlist)", mconstr_fromlist_of<MatrixKind::MQConstr>},
    {"getAttr", Kind::Method, "(self, attrname)", matrix_getAttr_of<MatrixKind::MQConstr>,
     "Read an attribute of every constraint and return the values as a\n"
     "NumPy array of the same shape."},
    {"setAttr", Kind::Method, "(self, attrname, value)", matrix_setAttr_of<MatrixKind::MQConstr>,
     "Set an attribute of every constraint. value is a scalar or a string\n"
     "(written to every constraint), an array of the same shape, or a list\n"
     "of one value per constraint of a one-dimensional matrix quadratic constraint."},
    {"prefetchAttr", Kind::Method, "(self, attrname)", matrix_prefetchAttr_of<MatrixKind::MQConstr>},
    {"shape", Kind::Property, "(self)", mconstr_shape_of<MatrixKind::MQConstr>,
     "The shape of this matrix quadratic constraint, a tuple of integers."},
    {"size", Kind::Property, "(self)", mconstr_size_of<MatrixKind::MQConstr>,
     "The number of constraints of this matrix quadratic constraint."},
    {"ndim", Kind::Property, "(self)", mconstr_ndim_of<MatrixKind::MQConstr>,
     "The number of dimensions of this matrix quadratic constraint."},
    {"_typename", Kind::Property, "(self)", mconstr_typename_of<MatrixKind::MQConstr>},
    {"_typeenum", Kind::Property, "(self)", mconstr_typeenum_of<MatrixKind::MQConstr>},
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
