// The general expressions. `_special_gcargs_concat` collects
// the operands of the makers; `GenExpr` is the common base (it only refuses
// comparisons, which makes every general expression unhashable); each of the
// six subclasses records the operands of one kind of general function and
// adds itself to a model as a general constraint; the makers abs_, and_,
// or_, max_, min_ and norm build them, and all_ and any_ are second names of
// and_ and or_.
//
// The classes and makers are declared with their signatures and doc
// strings; members without an implementation raise NotImplementedError.
#include <array>

#include "docs/expr.h"
#include "runtime/module.h"
#include "module/units.h"

namespace rz {
namespace {

constexpr Member kGenExprMembers[] = {
    {"__ne__", Kind::Method, "(self, other)"},
    {"__eq__", Kind::Method, "(self, other)"},
};

constexpr ClassDecl kGenExpr = class_decl("GenExpr", "object", docs::kGenExpr, kGenExprMembers);

// The six subclasses share one shape: __init__ storing the operands,
// __repr__, and _addAsConstr(model, resvar, name). Each names its base
// `GenExpr`, which the class statement looks up in the module namespace.
constexpr std::array<Member, 3> kind_members(const char *init_sig) {
  return {{
      {"__init__", Kind::Method, init_sig},
      {"__repr__", Kind::Method, "(self)"},
      {"_addAsConstr", Kind::Method, "(self, model, resvar, name)"},
  }};
}

constexpr auto kGenExprAbsMembers = kind_members("(self, argvar)");
constexpr auto kGenExprAndMembers = kind_members("(self, argvars)");
constexpr auto kGenExprOrMembers = kind_members("(self, argvars)");
constexpr auto kGenExprMaxMembers = kind_members("(self, argvars, constant)");
constexpr auto kGenExprMinMembers = kind_members("(self, argvars, constant)");
constexpr auto kGenExprNormMembers = kind_members("(self, argvars, which)");

constexpr ClassDecl kGenExprAbs = class_decl("GenExprAbs", "GenExpr", nullptr, kGenExprAbsMembers);
constexpr ClassDecl kGenExprAnd = class_decl("GenExprAnd", "GenExpr", nullptr, kGenExprAndMembers);
constexpr ClassDecl kGenExprOr = class_decl("GenExprOr", "GenExpr", nullptr, kGenExprOrMembers);
constexpr ClassDecl kGenExprMax = class_decl("GenExprMax", "GenExpr", nullptr, kGenExprMaxMembers);
constexpr ClassDecl kGenExprMin = class_decl("GenExprMin", "GenExpr", nullptr, kGenExprMinMembers);
constexpr ClassDecl kGenExprNorm =
    class_decl("GenExprNorm", "GenExpr", nullptr, kGenExprNormMembers);

// Module-level functions. The makers carry one-line doc strings;
// _special_gcargs_concat carries none.
constexpr FunctionDecl kSpecialGcargsConcat{"_special_gcargs_concat", "(*args)"};
constexpr FunctionDecl kAbs{"abs_", "(argvar)", nullptr, docs::kModule_abs_};
constexpr FunctionDecl kAnd{"and_", "(*args)", nullptr, docs::kModule_and_};
constexpr FunctionDecl kOr{"or_", "(*args)", nullptr, docs::kModule_or_};
constexpr FunctionDecl kMax{"max_", "(*args, constant=None)", nullptr, docs::kModule_max_};
constexpr FunctionDecl kMin{"min_", "(*args, constant=None)", nullptr, docs::kModule_min_};
constexpr FunctionDecl kNorm{"norm", "(argvars, which)", nullptr, docs::kModule_norm};

}  // namespace

void unit_genexpr() {
  define_function(kSpecialGcargsConcat);
  define_class(kGenExpr);
  define_class(kGenExprAbs);
  define_function(kAbs);
  define_class(kGenExprAnd);
  define_function(kAnd);
  alias("all_", "and_");
  define_class(kGenExprOr);
  define_function(kOr);
  alias("any_", "or_");
  define_class(kGenExprMax);
  define_function(kMax);
  define_class(kGenExprMin);
  define_function(kMin);
  define_class(kGenExprNorm);
  define_function(kNorm);
}

}  // namespace rz
