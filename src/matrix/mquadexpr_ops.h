// The arithmetic members of MQuadExpr (in-place and plain addition and
// subtraction, scaling and division, elementwise and matrix products), its
// evaluation, clearing, comparisons and signs, in the order of the class
// body, as one run of members that mquadexpr.cpp joins after the indexing,
// copy and summation members. They are built in mquadexpr_ops.cpp.
#pragma once
#include <Python.h>

#include <array>

#include "runtime/decl.h"

namespace rz {

inline constexpr auto kMQuadExprOpsMembers = std::to_array<Member>({
    {"__iadd__", Kind::Method, "(self, other)"},
    {"_iadd_compact_mquadexpr", Kind::Method, "(self, other)"},
    {"_iadd_full_mquadexpr", Kind::Method, "(self, other)"},
    {"__add__", Kind::Method, "(self, other)"},
    {"_add_full_mlinexpr", Kind::Method, "(self, other)"},
    {"_add_compact_mquadexpr", Kind::Method, "(self, other)"},
    {"_add_full_mquadexpr", Kind::Method, "(self, other)"},
    {"_add_compact_mlinexpr", Kind::Method, "(self, other)"},
    {"__radd__", Kind::Method, "(self, other)"},
    {"__sub__", Kind::Method, "(self, other)"},
    {"__rsub__", Kind::Method, "(self, other)"},
    {"__isub__", Kind::Method, "(self, other)"},
    {"__itruediv__", Kind::Method, "(self, other)"},
    {"__truediv__", Kind::Method, "(self, other)"},
    {"__imul__", Kind::Method, "(self, other)"},
    {"_imul_compact_scalar", Kind::Method, "(self, other)"},
    {"_imul_compact_ndarray", Kind::Method, "(self, other)"},
    {"_imul_full_scalar", Kind::Method, "(self, other)"},
    {"_imul_full_ndarray", Kind::Method, "(self, other)"},
    {"__mul__", Kind::Method, "(self, other)"},
    {"__rmul__", Kind::Method, "(self, other)"},
    {"_mul_compact_ndarray", Kind::Method, "(self, other)"},
    {"_mul_full_ndarray", Kind::Method, "(self, other)"},
    {"__matmul__", Kind::Method, "(self, other)"},
    {"_matmul_compact_ndarray_or_spmatrix", Kind::Method, "(self, other)"},
    {"_matmul_full_ndarray_or_spmatrix", Kind::Method, "(self, other)"},
    {"__rmatmul__", Kind::Method, "(self, other)"},
    {"_rmatmul_compact_ndarray_or_spmatrix", Kind::Method, "(self, other)"},
    {"_rmatmul_full_ndarray_or_spmatrix", Kind::Method, "(self, other)"},
    {"getValue", Kind::Method, "(self)", nullptr,
     "Return the value of every element in the current solution as a\n"
     "NumPy array of the same shape."},
    {"_getConstant", Kind::Method, "(self)"},
    {"clear", Kind::Method, "(self)", nullptr,
     "Reset every element of this expression to zero, keeping its shape."},
    {"_clear_quad_array", Kind::StaticMethod, "(qearr)"},
    {"__le__", Kind::Method, "(self, rhs)"},
    {"__ge__", Kind::Method, "(self, rhs)"},
    {"__eq__", Kind::Method, "(self, rhs)"},
    {"__ne__", Kind::Method, "(self, rhs)"},
    {"__pos__", Kind::Method, "(self)"},
    {"__neg__", Kind::Method, "(self)"},
});

}  // namespace rz
