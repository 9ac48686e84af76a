// The class MLinExpr, an n-dimensional array of linear expressions in a
// compact or a full form. Its members are declared with their signatures
// and doc strings; those without an implementation raise
// NotImplementedError.
#include "runtime/module.h"
#include "module/units.h"
#include "matrix/mlinexpr_ops.h"

namespace rz {
namespace {

constexpr auto kMLinExprMembers = join_members(
    std::to_array<Member>({
    {"__array_priority__", Kind::Value, "100"},
    {"_keep_compact", Kind::Value, "1"},
    {"__init__", Kind::Method, "(self, wraponly=None, matmulparts=None, b=None)"},
    {"_is_compact", Kind::Property, "(self)"},
    {"_allows_compact", Kind::StaticMethod, "(shape)"},
    {"zeros", Kind::ClassMethod, "(cls, shape)", nullptr,
     "Return an all-zero MLinExpr of the given shape.\n\n"
     "Example:\n"
     "  expr = MLinExpr.zeros((3,))"},
    {"_zeros_full", Kind::ClassMethod, "(cls, shape)"},
    {"_concat_matmulparts", Kind::Method, "(self)"},
    {"_extract_Axb", Kind::Method, "(self)"},
    {"_convert_to_full", Kind::Method, "(self)"},
    {"_to_full", Kind::Method, "(self)"},
    {"_from_compact_affine_expr", Kind::ClassMethod,
     "(cls, x_left=None, A=None, x_right=None, b=None)"},
    {"_add_matmul_part", Kind::Method, "(self, A, x)"},
    {"_from_matmul_right", Kind::ClassMethod, "(cls, A, x)"},
    {"_from_matmul_left", Kind::ClassMethod, "(cls, x, A)"},
    {"_from_matmul_right_ndarray", Kind::ClassMethod, "(cls, A, x)"},
    {"_from_matmul_right_spmatrix", Kind::ClassMethod, "(cls, A, x)"},
    {"_from_matmul_left_ndarray", Kind::ClassMethod, "(cls, x, A)"},
    {"_from_matmul_left_spmatrix", Kind::ClassMethod, "(cls, x, A)"},
    {"_from_mvar", Kind::ClassMethod, "(cls, fromobj, force_full=False)"},
    {"_from_mvar_compact", Kind::ClassMethod, "(cls, x)"},
    {"_from_mvar_full", Kind::ClassMethod, "(cls, fromobj)"},
    {"_from_var", Kind::ClassMethod, "(cls, fromobj)"},
    {"_from_linexpr", Kind::ClassMethod, "(cls, fromobj)"},
    {"_from_linexprs", Kind::ClassMethod, "(cls, les)"},
    {"__repr__", Kind::Method, "(self)"},
    {"ndim", Kind::Property, "(self)", nullptr,
     "The number of dimensions of this matrix linear expression."},
    {"shape", Kind::Property, "(self)", nullptr,
     "The shape of this matrix linear expression, a tuple of integers."},
    {"size", Kind::Property, "(self)", nullptr,
     "The number of elements of this matrix linear expression."},
    {"_leading_adim", Kind::Property, "(self)"},
    {"item", Kind::Method, "(self)", nullptr,
     "Return a copy of the single LinExpr of an expression of size 1."},
    {"__getitem__", Kind::Method, "(self, obj)"},
    {"__setitem__", Kind::Method, "(self, obj, value)"},
    {"_setitem_linexpr", Kind::Method, "(self, obj, value)"},
    {"_setitem_mlinexpr", Kind::Method, "(self, obj, value)"},
    {"_setitem_iaddable", Kind::Method, "(self, obj, value)"},
    }),
    kMLinExprOpsMembers,
    std::to_array<Member>({
    {"__pos__", Kind::Method, "(self)"},
    {"__neg__", Kind::Method, "(self)"},
    {"__le__", Kind::Method, "(self, rhs)"},
    {"__ge__", Kind::Method, "(self, rhs)"},
    {"__eq__", Kind::Method, "(self, rhs)"},
    {"__ne__", Kind::Method, "(self, rhs)"},
    {"clear", Kind::Method, "(self)", nullptr,
     "Reset every element of this expression to zero, keeping its shape."},
    {"_clear_compact", Kind::Method, "(self)"},
    {"_clear_full", Kind::Method, "(self)"},
    {"getConstant", Kind::Method, "(self)", nullptr,
     "Return the constant terms of the elements as a NumPy array of the\n"
     "same shape."},
    {"copy", Kind::Method, "(self)", nullptr,
     "Return an independent copy of this expression."},
    {"_copy_compact", Kind::Method, "(self)"},
    {"_copy_full", Kind::Method, "(self)"},
    {"_flatten", Kind::Method, "(self)"},
    {"_normalize", Kind::Method, "(self)"},
    {"sum", Kind::Method, "(self, axis=None)", nullptr,
     "Sum the elements over the given axis, or over all axes when axis\n"
     "is None, and return the result as an MLinExpr."},
    {"getValue", Kind::Method, "(self)", nullptr,
     "Return the value of every element in the current solution as a\n"
     "NumPy array of the same shape."},
    }));

constexpr ClassDecl kMLinExpr = class_decl(
    "MLinExpr", "object",
    "Quelix matrix linear expression.\n\n"
    "An MLinExpr is an n-dimensional array of linear expressions, the result\n"
    "of adding, multiplying and taking matrix products of MVar objects with\n"
    "numbers, arrays and sparse matrices; MLinExpr.zeros makes an all-zero\n"
    "one. It follows the conventions of NumPy's ndarray for shapes,\n"
    "dimensions, indexing and broadcasting, and compares into matrix\n"
    "constraints for Model.addConstr.\n\n"
    "Example:\n"
    "  expr = A @ x + 2 * y\n"
    "  m.addConstr(expr <= b)",
    kMLinExprMembers);

}  // namespace

void unit_mlinexpr() { define_class(kMLinExpr); }

}  // namespace rz
