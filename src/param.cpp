// Unit `param`: ParamClass, the parameter facade that a model holds as
// `Params` (and `params`): reading and setting the parameters of one
// environment with attribute syntax. Its one field, `__env`, is stored as
// `_ParamClass__env`.
#include "runtime/module.h"
#include "units.h"

namespace rz {
namespace {

constexpr Member kParamMembers[] = {
    {"__init__", Kind::Method, "(self, env)"},
    {"__repr__", Kind::Method, "(self)"},
    {"__dir__", Kind::Method, "(self)"},
    {"__getattr__", Kind::Method, "(self, name)"},
    {"__setattr__", Kind::Method, "(self, name, value)"},
    {"_getChangeList", Kind::Method, "(self)"},
};

constexpr ClassDecl kParamClass = class_decl(
    "ParamClass", "object",
    "Quelix parameters of a model.\n\n"
    "Every parameter has a default value. Read or change a parameter of a\n"
    "model through its Params member:\n"
    "  model.Params.TimeLimit = 60\n"
    "  print(model.Params.MIPGap)\n"
    "Printing model.Params lists the parameters changed from their defaults.\n\n"
    "Categories:\n"
    "  Termination    limits and targets that end a solve (TimeLimit, ...)\n"
    "  Tolerances     feasibility, optimality and convergence tolerances\n"
    "  Simplex        controls of the simplex method\n"
    "  Barrier        controls of the barrier method and crossover\n"
    "  MIP search     branching, heuristics and node processing\n"
    "  Tuning         controls of the parameter tuning tool\n"
    "  Solution pool  how many and which solutions are kept\n"
    "  MIP cuts       cut generation by kind, and cut passes\n"
    "  Distributed    worker pools, remote servers, cloud and batches\n"
    "  Other          presolve, logging, general controls\n\n"
    "help(QLX.param) lists every parameter by category; paramHelp(\"name\")\n"
    "describes one.",
    kParamMembers);

}  // namespace

void unit_param() { define_class(kParamClass); }

}  // namespace rz
