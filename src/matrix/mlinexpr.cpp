// The class MLinExpr, an n-dimensional array of linear expressions in a
// compact or a full form. Its members are declared with their signatures
// and doc strings; those without an implementation raise
// NotImplementedError.
#include "matrix/mlinexpr.h"

#include "matrix/mlinexpr_ops.h"
#include "module/units.h"
#include "runtime/errors.h"
#include "runtime/module.h"

namespace rz {

// --- the shared internal API (being built) ------------------------------------------

namespace {
[[noreturn]] void not_built(const char *what) { raise(PyExc_NotImplementedError, what); }
}  // namespace

Ref mle_learr(PyObject *) { not_built("mle_learr"); }
Ref mle_parts(PyObject *) { not_built("mle_parts"); }
Ref mle_const(PyObject *) { not_built("mle_const"); }
bool mle_is_compact(PyObject *) { not_built("mle_is_compact"); }
bool is_mlinexpr(PyObject *) { not_built("is_mlinexpr"); }
Ref mle_shape(PyObject *) { not_built("mle_shape"); }
npy_intp mle_leading_adim(PyObject *) { not_built("mle_leading_adim"); }
bool allows_compact(const npy_intp *, int) { not_built("allows_compact"); }
bool allows_compact(PyObject *) { not_built("allows_compact"); }
bool keep_compact(PyObject *) { not_built("keep_compact"); }
std::vector<npy_intp> shape_dims(PyObject *) { not_built("shape_dims"); }
Ref shape_tuple(const std::vector<npy_intp> &) { not_built("shape_tuple"); }
void host_assert(bool) { not_built("host_assert"); }
Ref mle_new_compact(PyObject *, Ref, Ref) { not_built("mle_new_compact"); }
Ref mle_new_full(PyObject *, Ref) { not_built("mle_new_full"); }
Ref mle_zeros(PyObject *, const std::vector<npy_intp> &) { not_built("mle_zeros"); }
Ref mle_zeros_full(PyObject *, const std::vector<npy_intp> &) { not_built("mle_zeros_full"); }
void mle_concat_parts(PyObject *) { not_built("mle_concat_parts"); }
Ref mle_to_full(PyObject *) { not_built("mle_to_full"); }
void mle_convert_to_full(PyObject *) { not_built("mle_convert_to_full"); }
Ref mle_full_learr(PyObject *) { not_built("mle_full_learr"); }
Ref mle_copy(PyObject *) { not_built("mle_copy"); }
Ref copy_linexpr_array(PyObject *) { not_built("copy_linexpr_array"); }
Ref mle_from_compact_affine(PyObject *, PyObject *, PyObject *, PyObject *, PyObject *) {
  not_built("mle_from_compact_affine");
}
void mle_add_matmul_part(PyObject *, PyObject *, PyObject *) { not_built("mle_add_matmul_part"); }
Ref mle_from_matmul_right(PyObject *, PyObject *, PyObject *) { not_built("mle_from_matmul_right"); }
Ref mle_from_matmul_left(PyObject *, PyObject *, PyObject *) { not_built("mle_from_matmul_left"); }
Ref mle_from_mvar(PyObject *, PyObject *, bool) { not_built("mle_from_mvar"); }
Ref mle_from_mvar_compact(PyObject *, PyObject *) { not_built("mle_from_mvar_compact"); }
Ref mle_from_mvar_full(PyObject *, PyObject *) { not_built("mle_from_mvar_full"); }
Ref mle_from_var(PyObject *, PyObject *) { not_built("mle_from_var"); }
Ref mle_from_linexpr(PyObject *, PyObject *) { not_built("mle_from_linexpr"); }
Ref new_csr(std::vector<double>, std::vector<std::int32_t>, std::vector<std::int32_t>, npy_intp,
            npy_intp) {
  not_built("new_csr");
}
Ref diag_csr(npy_intp, double) { not_built("diag_csr"); }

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
