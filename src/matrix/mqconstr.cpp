// The class MQConstr, an n-dimensional array of QConstr handles of one
// model. Its members are shared with the other matrix constraint class
// (mconstr_common.h) and the other matrix handles (matrix_attr.h).
#include "matrix/mconstr_common.h"
#include "runtime/module.h"
#include "module/units.h"

namespace rz {
namespace {

// for_kind fixes the matrix kind as a template argument, so one shared implementation serves this
// class without a kind being passed at run time. A row copied from another class's table must have
// its MatrixKind changed too. The two attribute hooks are entered without a kind. Python calls
// __getattr__ only after normal lookup has failed, so shape, size and the other properties never
// reach it, whereas __setattr__ sees every assignment on an instance.
constexpr Member kMQConstrMembers[] = {
    {"__init__", Kind::Method, "(self, qconstrarr)", for_kind<mconstr_init, MatrixKind::MQConstr>},
    {"__dir__", Kind::Method, "(self)", for_kind<matrix_dir, MatrixKind::MQConstr>},
    {"__repr__", Kind::Method, "(self)", for_kind<mconstr_repr, MatrixKind::MQConstr>},
    {"__getitem__", Kind::Method, "(self, obj)", for_kind<mconstr_getitem, MatrixKind::MQConstr>},
    {"__getattr__", Kind::Method, "(self, name)", matrix_getattr_hook},
    {"__setattr__", Kind::Method, "(self, name, value)", handle_setattr_hook},
    {"item", Kind::Method, "(self)", for_kind<mconstr_item, MatrixKind::MQConstr>},
    {"_idxarr", Kind::Method, "(self)", for_kind<mconstr_idxarr, MatrixKind::MQConstr>},
    {"_numqconstrs", Kind::Method, "(self)", for_kind<mconstr_count, MatrixKind::MQConstr>},
    {"tolist", Kind::Method, "(self)", for_kind<mconstr_tolist, MatrixKind::MQConstr>,
     "Return the constraints as a list of QConstr objects (nested lists\n"
     "for more than one dimension)."},
    {"_fromlist", Kind::ClassMethod, "(cls, qconstrlist)", for_kind<mconstr_fromlist, MatrixKind::MQConstr>},
    {"getAttr", Kind::Method, "(self, attrname)", for_kind<matrix_getAttr, MatrixKind::MQConstr>,
     "Read an attribute of every constraint and return the values as a\n"
     "NumPy array of the same shape."},
    {"setAttr", Kind::Method, "(self, attrname, value)", for_kind<matrix_setAttr, MatrixKind::MQConstr>,
     "Set an attribute of every constraint. value is a scalar or a string\n"
     "(written to every constraint), an array of the same shape, or a list\n"
     "of one value per constraint of a one-dimensional matrix quadratic constraint."},
    {"prefetchAttr", Kind::Method, "(self, attrname)", for_kind<matrix_prefetchAttr, MatrixKind::MQConstr>},
    {"shape", Kind::Property, "(self)", for_kind<mconstr_shape, MatrixKind::MQConstr>,
     "The shape of this matrix quadratic constraint, a tuple of integers."},
    {"size", Kind::Property, "(self)", for_kind<mconstr_size, MatrixKind::MQConstr>,
     "The number of constraints of this matrix quadratic constraint."},
    {"ndim", Kind::Property, "(self)", for_kind<mconstr_ndim, MatrixKind::MQConstr>,
     "The number of dimensions of this matrix quadratic constraint."},
    {"_typename", Kind::Property, "(self)", for_kind<mconstr_typename, MatrixKind::MQConstr>},
    {"_typeenum", Kind::Property, "(self)", for_kind<mconstr_typeenum, MatrixKind::MQConstr>},
};

// The declaration is a compile-time constant built from the table above, so the table has to come
// first and have static storage. It only describes the class; no Python object exists until the
// unit function below runs.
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

// The one name here with external linkage; the table and the declaration stay in the unnamed
// namespace. It has to run with the interpreter up, since it creates a Python class. The result of
// define_class is dropped, whereas unit_mquadexpr hands its own to a register function.
void unit_mqconstr() { define_class(kMQConstr); }

}  // namespace rz
