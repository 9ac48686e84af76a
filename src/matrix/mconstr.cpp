// The classes MConstr and MQConstr, n-dimensional arrays of Constr and of
// QConstr handles of one model: one member table written once for both,
// told apart by their row of kMatrixInfos and the few names and texts of
// kMConstrKinds. The members are shared with the other matrix handles
// (mconstr_common.h, matrix_attr.h).
#include "docs/matrix.h"
#include "matrix/mconstr_common.h"
#include "matrix/row_block.h"
#include "runtime/module.h"
#include "services/units.h"

namespace rz {
namespace {

// What differs between the two classes besides their MatrixInfo row.
struct MConstrKind {
  const char *class_name;
  const char *init_sig;      // "(self, constrarr)"
  const char *count_name;    // the library's count: "_numrows", "_numqconstrs"
  const char *fromlist_sig;  // "(cls, constrlist)"
  const char *class_doc, *item_doc, *tolist_doc, *getattr_doc, *setattr_doc, *prefetch_doc, *shape_doc, *size_doc,
      *ndim_doc;
};

constexpr MConstrKind kMConstrKind = {
    "MConstr", "(self, constrarr)", "_numrows", "(cls, constrlist)",
    docs::kMConstr, docs::kMConstr_item, docs::kMConstr_tolist, docs::kMConstr_getAttr, docs::kMConstr_setAttr,
    docs::kMConstr_prefetchAttr, docs::kMConstr_shape, docs::kMConstr_size, docs::kMConstr_ndim};
constexpr MConstrKind kMQConstrKind = {
    "MQConstr", "(self, qconstrarr)", "_numqconstrs", "(cls, qconstrlist)",
    docs::kMQConstr, docs::kMQConstr_item, docs::kMQConstr_tolist, docs::kMQConstr_getAttr, docs::kMQConstr_setAttr,
    docs::kMQConstr_prefetchAttr, docs::kMQConstr_shape, docs::kMQConstr_size, docs::kMQConstr_ndim};

template <MatrixKind K, const MConstrKind &T>
constexpr Member kMembers[] = {
    {"__init__", Kind::Method, T.init_sig, for_kind<mconstr_init, K>},
    {"__dir__", Kind::Method, "(self)", for_kind<matrix_dir, K>},
    {"__repr__", Kind::Method, "(self)", for_kind<mconstr_repr, K>},
    {"__getitem__", Kind::Method, "(self, obj)", for_kind<mconstr_getitem, K>},
    {"__getattr__", Kind::Method, "(self, name)", matrix_getattr_hook},
    {"__setattr__", Kind::Method, "(self, name, value)", handle_setattr_hook},
    {"item", Kind::Method, "(self)", for_kind<mconstr_item, K>, T.item_doc},
    {"_idxarr", Kind::Method, "(self)", for_kind<mconstr_idxarr, K>},
    {T.count_name, Kind::Method, "(self)", for_kind<mconstr_count, K>},
    {"tolist", Kind::Method, "(self)", for_kind<mconstr_tolist, K>, T.tolist_doc},
    {"_fromlist", Kind::ClassMethod, T.fromlist_sig, for_kind<mconstr_fromlist, K>},
    {"getAttr", Kind::Method, "(self, attrname)", for_kind<matrix_getAttr, K>, T.getattr_doc},
    {"setAttr", Kind::Method, "(self, attrname, value)", for_kind<matrix_setAttr, K>, T.setattr_doc},
    {"prefetchAttr", Kind::Method, "(self, attrname)", for_kind<matrix_prefetchAttr, K>, T.prefetch_doc},
    {"shape", Kind::Property, "(self)", for_kind<mconstr_shape, K>, T.shape_doc},
    {"size", Kind::Property, "(self)", for_kind<mconstr_size, K>, T.size_doc},
    {"ndim", Kind::Property, "(self)", for_kind<mconstr_ndim, K>, T.ndim_doc},
    {"_typename", Kind::Property, "(self)", for_kind<mconstr_typename, K>},
    {"_typeenum", Kind::Property, "(self)", for_kind<mconstr_typeenum, K>},
};

template <MatrixKind K, const MConstrKind &T>
constexpr ClassDecl kDecl = class_decl(T.class_name, "object", T.class_doc, kMembers<K, T>);

}  // namespace

void unit_mconstr() {
  install_row_block_reads(define_class(kDecl<MatrixKind::MConstr, kMConstrKind>), HandleKind::Constr);
}
void unit_mqconstr() {
  install_row_block_reads(define_class(kDecl<MatrixKind::MQConstr, kMQConstrKind>), HandleKind::QConstr);
}

}  // namespace rz
