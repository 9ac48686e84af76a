// The arithmetic members of MLinExpr (addition, subtraction, in-place
// addition, scaling, division, elementwise and matrix products), in the
// order of the class body, as one run of members that mlinexpr.cpp joins
// between the indexing members and the sign operators. Members without an
// implementation raise NotImplementedError.
#pragma once
#include <array>

#include "runtime/decl.h"

namespace rz {

inline constexpr auto kMLinExprOpsMembers = std::to_array<Member>({
    {"__add__", Kind::Method, "(self, other)"},
    {"_add_compact_mlinexpr", Kind::Method, "(self, other)"},
    {"_add_compact_mlinexpr_compact", Kind::Method, "(self, other)"},
    {"_add_full_mlinexpr", Kind::Method, "(self, other)"},
    {"_add_full_ndarray", Kind::Method, "(self, other)"},
    {"__radd__", Kind::Method, "(self, other)"},
    {"__iadd__", Kind::Method, "(self, other)"},
    {"_iadd_compact_mlinexpr_compact", Kind::Method, "(self, other)"},
    {"_iadd_compact_var", Kind::Method, "(self, other)"},
    {"_iadd_compact_linexpr", Kind::Method, "(self, other)"},
    {"_iadd_compact_mlinexpr", Kind::Method, "(self, other)"},
    {"_iadd_full_scalar", Kind::Method, "(self, other)"},
    {"_iadd_full_ndarray", Kind::Method, "(self, other)"},
    {"_iadd_full_mlinexpr", Kind::Method, "(self, other)"},
    {"__sub__", Kind::Method, "(self, other)"},
    {"__rsub__", Kind::Method, "(self, other)"},
    {"__isub__", Kind::Method, "(self, other)"},
    {"__itruediv__", Kind::Method, "(self, other)"},
    {"__truediv__", Kind::Method, "(self, other)"},
    {"__imul__", Kind::Method, "(self, other)"},
    {"_imul_compact_scalar", Kind::Method, "(self, value)"},
    {"_imul_compact_ndarray", Kind::Method, "(self, arr)"},
    {"_imul_compact_spmatrix", Kind::Method, "(self, spmat)"},
    {"_imul_full_spmatrix", Kind::Method, "(self, spmat)"},
    {"_imul_scalar", Kind::Method, "(self, other)"},
    {"_imul_ndarray", Kind::Method, "(self, other)"},
    {"__mul__", Kind::Method, "(self, other)"},
    {"_mul_compact_ndarray", Kind::Method, "(self, other)"},
    {"_mul_ndarray_numpy", Kind::Method, "(self, other)"},
    {"_mul_full_mlinexpr_mvar", Kind::Method, "(self, other)"},
    {"__rmul__", Kind::Method, "(self, other)"},
    {"_split_lin_quad", Kind::StaticMethod, "(mixarr)"},
    {"__matmul__", Kind::Method, "(self, other)"},
    {"_matmul_compact_spmatrix_or_ndarray", Kind::Method, "(self, spmat)"},
    {"_matmul_full_spmatrix_or_ndarray", Kind::Method, "(self, other)"},
    {"_matmul_compact_mvar", Kind::Method, "(self, y)"},
    {"_matmul_full_mvar", Kind::Method, "(self, y)"},
    {"_matmul_compact_mlinexpr", Kind::Method, "(self, ndle)"},
    {"_matmul_compact_mlinexpr_compact", Kind::Method, "(self, ndle)"},
    {"_matmul_full_mlinexpr", Kind::Method, "(self, ndle)"},
    {"__rmatmul__", Kind::Method, "(self, other)"},
    {"_rmatmul_compact_spmatrix_or_ndarray", Kind::Method, "(self, spmat)"},
    {"_rmatmul_full_spmatrix_or_ndarray", Kind::Method, "(self, other)"},
    {"_rmatmul_full_mvar", Kind::Method, "(self, y)"},
    {"_rmatmul_compact_mvar", Kind::Method, "(self, y)"},
});

}  // namespace rz
