// The class MQuadExpr, an n-dimensional array of quadratic expressions whose
// quadratic part is compact or full and whose linear part is an MLinExpr.
// Its members are declared with their signatures and doc strings; those
// without an implementation raise NotImplementedError.
#include "runtime/module.h"
#include "matrix/mquadexpr_ops.h"
#include "module/units.h"

namespace rz {
namespace {

constexpr auto kMQuadExprMembers = join_members(
    std::to_array<Member>({
    {"__array_priority__", Kind::Value, "100"},
    {"_keep_compact", Kind::Value, "1"},
    {"__init__", Kind::Method, "(self, qearr=None, quadparts=None, ndle=None)"},
    {"__repr__", Kind::Method, "(self)"},
    {"shape", Kind::Property, "(self)", nullptr,
     "The shape of this matrix quadratic expression, a tuple of integers."},
    {"ndim", Kind::Property, "(self)", nullptr,
     "The number of dimensions of this matrix quadratic expression."},
    {"size", Kind::Property, "(self)", nullptr,
     "The number of elements of this matrix quadratic expression."},
    {"_is_compact", Kind::Property, "(self)"},
    {"_allows_compact", Kind::StaticMethod, "(shape)"},
    {"item", Kind::Method, "(self)", nullptr,
     "Return a copy of the single QuadExpr of an expression of size 1."},
    {"_add_quadpart", Kind::Method, "(self, x, Q, y)"},
    {"_concat_quadparts", Kind::Method, "(self)"},
    {"_extract_xQy", Kind::Method, "(self)"},
    {"_extract_quadexpr", Kind::Method, "(self)"},
    {"_to_full", Kind::Method, "(self)"},
    {"_convert_to_full", Kind::Method, "(self)"},
    {"zeros", Kind::ClassMethod, "(cls, shape)", nullptr,
     "Return an all-zero MQuadExpr of the given shape.\n\n"
     "Example:\n"
     "  expr = MQuadExpr.zeros((3,))"},
    {"_zeros_full", Kind::ClassMethod, "(cls, shape)"},
    {"_from_mvar_times_mvar", Kind::ClassMethod,
     "(cls, mvar_left, mvar_right, force_full=False)"},
    {"_from_quad_expr", Kind::ClassMethod, "(cls, qe)"},
    {"_from_quadfun", Kind::ClassMethod, "(cls, x, Q, y, c=None, z=None, d=None)"},
    {"_from_quadfun_compact", Kind::ClassMethod, "(cls, x, Q, y, ndle)"},
    {"_from_quadfun_full", Kind::ClassMethod, "(cls, x, Q, y, ndle)"},
    {"_from_mlinexpr", Kind::ClassMethod, "(cls, ndle, force_full=False)"},
    {"__getitem__", Kind::Method, "(self, obj)"},
    {"__setitem__", Kind::Method, "(self, obj, value)"},
    {"_setitem_linear", Kind::Method, "(self, obj, value)"},
    {"_setitem_mquadexpr", Kind::Method, "(self, obj, value)"},
    {"copy", Kind::Method, "(self)", nullptr,
     "Return an independent copy of this expression."},
    {"_copy_compact", Kind::Method, "(self)"},
    {"_copy_quadparts", Kind::Method, "(self)"},
    {"_copy_full", Kind::Method, "(self)"},
    {"_normalize", Kind::Method, "(self)"},
    {"_flatten", Kind::Method, "(self)"},
    {"sum", Kind::Method, "(self, axis=None)", nullptr,
     "Sum the elements over the given axis, or over all axes when axis\n"
     "is None, and return the result as an MQuadExpr."},
    }),
    kMQuadExprOpsMembers);

constexpr ClassDecl kMQuadExpr = class_decl(
    "MQuadExpr", "object",
    "Quelix matrix quadratic expression.\n\n"
    "An MQuadExpr is an n-dimensional array of quadratic expressions, the\n"
    "result of multiplying and taking matrix products of MVar and MLinExpr\n"
    "objects with each other; MQuadExpr.zeros makes an all-zero one. It\n"
    "follows the conventions of NumPy's ndarray for shapes, dimensions,\n"
    "indexing and broadcasting, and serves as objective (Model.setObjective)\n"
    "or, compared with a bound, as matrix quadratic constraints.\n\n"
    "Example:\n"
    "  m.setObjective(x @ Q @ x + c @ x)",
    kMQuadExprMembers);

}  // namespace

void unit_mquadexpr() { define_class(kMQuadExpr); }

}  // namespace rz
