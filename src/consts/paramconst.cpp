// Unit `paramconst`: ParamConstClass, the parameter-name namespace
// (QLX.Param).
//
// Each constant is a class attribute whose value is its own name, so that
// QLX.Param.Threads can be given wherever a parameter name is taken as text.
// The write guard refuses every assignment through an instance. The names
// and their order are the library's (its parameter catalogue); the class doc
// string, which help(QLX.param) and paramHelp() show, lists them by group.
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "divozovuz100.h"
#include "docs/consts.h"
#include "runtime/handles.h"
#include "runtime/module.h"
#include "module/units.h"

namespace rz {
namespace {

// The groups of the doc string, in the library's order of the parameters:
// each group runs from its first parameter up to the next group's first.
struct ParamGroup {
  const char *heading;  // the group's line in the doc string
  const char *first;    // the library's name of the group's first parameter
};

constexpr ParamGroup kParamGroups[] = {
    {"Termination: limits and targets that end a solve", "BarIterLimit"},
    {"Tolerances: feasibility, optimality and convergence tolerances", "BarConvTol"},
    {"Simplex: controls of the simplex method", "InfUnbdInfo"},
    {"Barrier: controls of the barrier method and crossover", "BarCorrectors"},
    {"MIP search: branching, heuristics and node processing", "BranchDir"},
    {"Tuning: controls of the parameter tuning tool", "TuneCriterion"},
    {"Solution pool: how many and which solutions are kept", "PoolSearchMode"},
    {"MIP cuts: cut generation by kind, and cut passes", "BQPCuts"},
    {"Distributed, remote and cloud services: worker pools, remote servers,\n"
     "the cloud service and remote batches",
     "WorkerPassword"},
    {"Other: presolve, logging, general function constraints, multiple\n"
     "objectives and scenarios, general controls",
     "AggFill"},
};

struct EnvFree {
  void operator()(QLXenv *env) const { QLXfreeenv(env); }
};

// The library's parameter names in its catalogue order, read through an
// environment made for the purpose: never started and freed at once.
std::vector<std::string> library_param_names() {
  QLXenv *made = nullptr;
  int rc = QLXemptyenvadvinternal(&made, 0, QLX_VERSION_MAJOR, QLX_VERSION_MINOR,
                                  QLX_VERSION_TECHNICAL, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr);
  std::unique_ptr<QLXenv, EnvFree> env(made);
  std::vector<std::string> names;
  int n = rc ? 0 : QLXgetnumparams(env.get());
  for (int i = 0; i < n && !rc; ++i) {
    char *name = nullptr;
    rc = QLXgetparamname(env.get(), i, &name);
    names.emplace_back(name);
  }
  if (rc) {
    Ref text = library_text(QLXgeterrormsg(env.get()));
    raise_quelix(rc, text.get());
  }
  return names;
}

PyObject *paramconstclass___setattr__(PyObject *const *) {
  raise_quelix(0, "Modifying Quelix parameter constant not allowed");
}

// The class body: the write guard, then one constant per parameter of the
// library, in its order. The names live in `storage` for the life of the
// process.
std::vector<Member> make_members(std::deque<std::string> &storage, std::string &doc) {
  const std::vector<std::string> names = library_param_names();
  constexpr size_t kGroups = sizeof kParamGroups / sizeof kParamGroups[0];
  if (names.empty() || names.front() != kParamGroups[0].first)
    throw std::logic_error("the parameter groups do not follow the library's parameters");
  std::vector<Member> members;
  members.push_back({"__setattr__", Kind::Method, "(self, name, value)",
                     paramconstclass___setattr__});
  doc = docs::kParamConstClassIntro;
  std::string line;
  size_t group = 0;
  auto open_group = [&] {
    doc += "\n";
    doc += kParamGroups[group].heading;
    doc += ":\n";
    line = " ";
  };
  open_group();
  for (const std::string &name : names) {
    if (group + 1 < kGroups && name == kParamGroups[group + 1].first) {
      doc += line + "\n";
      ++group;
      open_group();
    }
    storage.push_back(name);
    members.push_back({storage.back().c_str(), Kind::NameValue, nullptr});
    if (line.size() + name.size() + 1 > 76) {
      doc += line + "\n";
      line = " ";
    }
    line += " " + name;
  }
  if (group + 1 != kGroups)
    throw std::logic_error("the parameter groups do not follow the library's parameters");
  doc += line + "\n";
  return members;
}

}  // namespace

void unit_paramconst() {
  static std::deque<std::string> names;
  static std::string doc;
  static const std::vector<Member> members = make_members(names, doc);
  static const ClassDecl decl{"ParamConstClass", "object", doc.c_str(), members.data(),
                              members.size()};
  define_class(decl);
}

}  // namespace rz
