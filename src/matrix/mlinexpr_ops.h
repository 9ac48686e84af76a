// The arithmetic members of MLinExpr (addition, subtraction, in-place
// addition, scaling, division, elementwise and matrix products), in the
// order of the class body, as one run of members that mlinexpr.cpp joins
// between the indexing members and the sign operators. They are built in
// mlinexpr_ops.cpp.
#pragma once
#include <Python.h>

#include <array>

#include "runtime/decl.h"

namespace rz {

// The implementations (bound arguments, self first; _split_lin_quad is
// static and gets mixarr alone).
PyObject *mlinexpr_add(PyObject *const *a);
// The members with an underscore name are bound in the table below as ordinary methods next to the
// operators, so Python code can reach each of them directly. Each takes the same two-slot array as
// the operators, with the operand in a[1].
PyObject *mlinexpr_add_compact_mlinexpr(PyObject *const *a);
PyObject *mlinexpr_add_compact_mlinexpr_compact(PyObject *const *a);
PyObject *mlinexpr_add_full_mlinexpr(PyObject *const *a);
PyObject *mlinexpr_add_full_ndarray(PyObject *const *a);
// Python tries the reflected form when the left operand has no usable __add__ or returns
// NotImplemented. Here a[0] is therefore the right-hand operand: 3 + x arrives as a[0] = x and
// a[1] = 3.
PyObject *mlinexpr_radd(PyObject *const *a);
// Python binds the left-hand name to whatever an in-place operator returns. After x += y, x is the
// same object only if the result is a[0] itself, returned as a reference the caller owns.
PyObject *mlinexpr_iadd(PyObject *const *a);
PyObject *mlinexpr_iadd_compact_mlinexpr_compact(PyObject *const *a);
PyObject *mlinexpr_iadd_compact_var(PyObject *const *a);
PyObject *mlinexpr_iadd_compact_linexpr(PyObject *const *a);
PyObject *mlinexpr_iadd_compact_mlinexpr(PyObject *const *a);
PyObject *mlinexpr_iadd_full_scalar(PyObject *const *a);
PyObject *mlinexpr_iadd_full_ndarray(PyObject *const *a);
PyObject *mlinexpr_iadd_full_mlinexpr(PyObject *const *a);
PyObject *mlinexpr_sub(PyObject *const *a);
// Operand order matters here, unlike in a reflected addition: 5 - x arrives as a[0] = x and a[1] =
// 5, and the value wanted is a[1] - a[0]. An element worth 2 gives 3, not -3.
PyObject *mlinexpr_rsub(PyObject *const *a);
PyObject *mlinexpr_isub(PyObject *const *a);
// Division comes only with the expression on the left. This run has an in-place and a plain form
// but no __rtruediv__ row, so it offers nothing for a number divided by an expression.
PyObject *mlinexpr_itruediv(PyObject *const *a);
PyObject *mlinexpr_truediv(PyObject *const *a);
PyObject *mlinexpr_imul(PyObject *const *a);
// The signature text of this member calls the operand value, and the next three call it arr or
// spmat where the others say other. The position does not change: it is a[1] in all of them.
PyObject *mlinexpr_imul_compact_scalar(PyObject *const *a);
PyObject *mlinexpr_imul_compact_ndarray(PyObject *const *a);
PyObject *mlinexpr_imul_compact_spmatrix(PyObject *const *a);
PyObject *mlinexpr_imul_full_spmatrix(PyObject *const *a);
PyObject *mlinexpr_imul_scalar(PyObject *const *a);
PyObject *mlinexpr_imul_ndarray(PyObject *const *a);
PyObject *mlinexpr_mul(PyObject *const *a);
PyObject *mlinexpr_mul_compact_ndarray(PyObject *const *a);
PyObject *mlinexpr_mul_ndarray_numpy(PyObject *const *a);
PyObject *mlinexpr_mul_full_mlinexpr_mvar(PyObject *const *a);
PyObject *mlinexpr_rmul(PyObject *const *a);
// The only static member of the run: no instance is bound, so mixarr is a[0] and there is no a[1]
// to read. Its row must keep Kind::StaticMethod, or the slots would no longer match the signature.
PyObject *mlinexpr_split_lin_quad(PyObject *const *a);
PyObject *mlinexpr_matmul(PyObject *const *a);
PyObject *mlinexpr_matmul_compact_spmatrix_or_ndarray(PyObject *const *a);
PyObject *mlinexpr_matmul_full_spmatrix_or_ndarray(PyObject *const *a);
PyObject *mlinexpr_matmul_compact_mvar(PyObject *const *a);
PyObject *mlinexpr_matmul_full_mvar(PyObject *const *a);
PyObject *mlinexpr_matmul_compact_mlinexpr(PyObject *const *a);
PyObject *mlinexpr_matmul_compact_mlinexpr_compact(PyObject *const *a);
PyObject *mlinexpr_matmul_full_mlinexpr(PyObject *const *a);
// For A @ x the expression x is a[0] and A is a[1]. A matrix product does not commute, so A stays
// on the left: with A of shape (2, 3) and x of shape (3,) the result has shape (2,), while x @ A
// would not fit.
PyObject *mlinexpr_rmatmul(PyObject *const *a);
PyObject *mlinexpr_rmatmul_compact_spmatrix_or_ndarray(PyObject *const *a);
PyObject *mlinexpr_rmatmul_full_spmatrix_or_ndarray(PyObject *const *a);
PyObject *mlinexpr_rmatmul_full_mvar(PyObject *const *a);
PyObject *mlinexpr_rmatmul_compact_mvar(PyObject *const *a);

// Each row ties a Python name and its signature text to a function. All the functions have the
// same type, so the compiler accepts a row that names the wrong one; name, signature and pointer
// have to be kept in step by hand. std::to_array takes the length from the rows, so adding a
// member needs no count changed, and it yields a std::array, which can be joined with other runs
// at compile time. Being inline, the table is one object however many sources include this header.
inline constexpr auto kMLinExprOpsMembers = std::to_array<Member>({
    {"__add__", Kind::Method, "(self, other)", mlinexpr_add},
    {"_add_compact_mlinexpr", Kind::Method, "(self, other)", mlinexpr_add_compact_mlinexpr},
    {"_add_compact_mlinexpr_compact", Kind::Method, "(self, other)", mlinexpr_add_compact_mlinexpr_compact},
    {"_add_full_mlinexpr", Kind::Method, "(self, other)", mlinexpr_add_full_mlinexpr},
    {"_add_full_ndarray", Kind::Method, "(self, other)", mlinexpr_add_full_ndarray},
    {"__radd__", Kind::Method, "(self, other)", mlinexpr_radd},
    {"__iadd__", Kind::Method, "(self, other)", mlinexpr_iadd},
    {"_iadd_compact_mlinexpr_compact", Kind::Method, "(self, other)", mlinexpr_iadd_compact_mlinexpr_compact},
    {"_iadd_compact_var", Kind::Method, "(self, other)", mlinexpr_iadd_compact_var},
    {"_iadd_compact_linexpr", Kind::Method, "(self, other)", mlinexpr_iadd_compact_linexpr},
    {"_iadd_compact_mlinexpr", Kind::Method, "(self, other)", mlinexpr_iadd_compact_mlinexpr},
    {"_iadd_full_scalar", Kind::Method, "(self, other)", mlinexpr_iadd_full_scalar},
    {"_iadd_full_ndarray", Kind::Method, "(self, other)", mlinexpr_iadd_full_ndarray},
    {"_iadd_full_mlinexpr", Kind::Method, "(self, other)", mlinexpr_iadd_full_mlinexpr},
    {"__sub__", Kind::Method, "(self, other)", mlinexpr_sub},
    {"__rsub__", Kind::Method, "(self, other)", mlinexpr_rsub},
    {"__isub__", Kind::Method, "(self, other)", mlinexpr_isub},
    {"__itruediv__", Kind::Method, "(self, other)", mlinexpr_itruediv},
    {"__truediv__", Kind::Method, "(self, other)", mlinexpr_truediv},
    {"__imul__", Kind::Method, "(self, other)", mlinexpr_imul},
    {"_imul_compact_scalar", Kind::Method, "(self, value)", mlinexpr_imul_compact_scalar},
    {"_imul_compact_ndarray", Kind::Method, "(self, arr)", mlinexpr_imul_compact_ndarray},
    {"_imul_compact_spmatrix", Kind::Method, "(self, spmat)", mlinexpr_imul_compact_spmatrix},
    {"_imul_full_spmatrix", Kind::Method, "(self, spmat)", mlinexpr_imul_full_spmatrix},
    {"_imul_scalar", Kind::Method, "(self, other)", mlinexpr_imul_scalar},
    {"_imul_ndarray", Kind::Method, "(self, other)", mlinexpr_imul_ndarray},
    {"__mul__", Kind::Method, "(self, other)", mlinexpr_mul},
    {"_mul_compact_ndarray", Kind::Method, "(self, other)", mlinexpr_mul_compact_ndarray},
    {"_mul_ndarray_numpy", Kind::Method, "(self, other)", mlinexpr_mul_ndarray_numpy},
    {"_mul_full_mlinexpr_mvar", Kind::Method, "(self, other)", mlinexpr_mul_full_mlinexpr_mvar},
    {"__rmul__", Kind::Method, "(self, other)", mlinexpr_rmul},
    {"_split_lin_quad", Kind::StaticMethod, "(mixarr)", mlinexpr_split_lin_quad},
    {"__matmul__", Kind::Method, "(self, other)", mlinexpr_matmul},
    {"_matmul_compact_spmatrix_or_ndarray", Kind::Method, "(self, spmat)", mlinexpr_matmul_compact_spmatrix_or_ndarray},
    {"_matmul_full_spmatrix_or_ndarray", Kind::Method, "(self, other)", mlinexpr_matmul_full_spmatrix_or_ndarray},
    {"_matmul_compact_mvar", Kind::Method, "(self, y)", mlinexpr_matmul_compact_mvar},
    {"_matmul_full_mvar", Kind::Method, "(self, y)", mlinexpr_matmul_full_mvar},
    {"_matmul_compact_mlinexpr", Kind::Method, "(self, ndle)", mlinexpr_matmul_compact_mlinexpr},
    {"_matmul_compact_mlinexpr_compact", Kind::Method, "(self, ndle)", mlinexpr_matmul_compact_mlinexpr_compact},
    {"_matmul_full_mlinexpr", Kind::Method, "(self, ndle)", mlinexpr_matmul_full_mlinexpr},
    {"__rmatmul__", Kind::Method, "(self, other)", mlinexpr_rmatmul},
    {"_rmatmul_compact_spmatrix_or_ndarray", Kind::Method, "(self, spmat)", mlinexpr_rmatmul_compact_spmatrix_or_ndarray},
    {"_rmatmul_full_spmatrix_or_ndarray", Kind::Method, "(self, other)", mlinexpr_rmatmul_full_spmatrix_or_ndarray},
    {"_rmatmul_full_mvar", Kind::Method, "(self, y)", mlinexpr_rmatmul_full_mvar},
    {"_rmatmul_compact_mvar", Kind::Method, "(self, y)", mlinexpr_rmatmul_compact_mvar},
});

}  // namespace rz
