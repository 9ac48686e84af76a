// Unit `paramconst`: ParamConstClass, the parameter-name namespace
// (QLX.Param).
//
// Each constant is a class attribute whose value is its own name, so that
// QLX.Param.Threads can be given wherever a parameter name is taken as text.
// The write guard refuses every assignment through an instance. The class
// doc string, which help(QLX.param) and paramHelp() show, is made from the
// same groups.
#include <deque>
#include <string>
#include <vector>

#include "docs/consts.h"
#include "runtime/module.h"
#include "module/units.h"

namespace rz {
namespace {

struct NameGroup {
  const char *heading;  // the group's line in the doc string
  const char *names;    // the constants of the group, separated by blanks
};

// The parameter names, by category, in the order of the class body.
constexpr NameGroup kParamGroups[] = {
    {"Termination: limits and targets that end a solve",
     "BarIterLimit Cutoff IterationLimit MemLimit NodeLimit SoftMemLimit SolutionLimit "
     "TimeLimit WorkLimit BestObjStop BestBdStop"},
    {"Tolerances: feasibility, optimality and convergence tolerances",
     "BarConvTol BarQCPConvTol FeasibilityTol IntFeasTol MarkowitzTol MIPGap MIPGapAbs "
     "OptimalityTol PSDTol"},
    {"Simplex: controls of the simplex method",
     "InfUnbdInfo LPWarmStart NetworkAlg NormAdjust ObjScale PerturbValue Quad "
     "ScaleFlag Sifting SiftMethod SimplexPricing"},
    {"Barrier: controls of the barrier method and crossover",
     "BarCorrectors BarHomogeneous BarOrder Crossover CrossoverBasis QCPDual"},
    {"MIP search: branching, heuristics and node processing",
     "BranchDir DegenMoves ConcurrentJobs ConcurrentMIP Disconnected "
     "DistributedMIPJobs Heuristics ImproveStartGap ImproveStartNodes ImproveStartTime "
     "MinRelNodes MIPFocus MIQCPMethod NLPHeur NodefileDir NodefileStart NodeMethod "
     "NonConvex NoRelHeurTime NoRelHeurWork OBBT PartitionPlace PumpPasses RINS "
     "SolFiles SolutionNumber SubMIPNodes Symmetry VarBranch ZeroObjNodes"},
    {"Tuning: controls of the parameter tuning tool",
     "TuneCriterion TuneJobs TuneMetric TuneOutput TuneResults TuneTimeLimit "
     "TuneTrials TuneCleanup TuneTargetMIPGap TuneTargetTime"},
    {"Solution pool: how many and which solutions are kept",
     "PoolSearchMode PoolSolutions PoolGap PoolGapAbs"},
    {"MIP cuts: cut generation by kind, and cut passes",
     "BQPCuts Cuts CliqueCuts CoverCuts FlowCoverCuts FlowPathCuts GUBCoverCuts "
     "ImpliedCuts InfProofCuts MIPSepCuts MIRCuts ModKCuts NetworkCuts ProjImpliedCuts "
     "PSDCuts LiftProjectCuts RelaxLiftCuts RLTCuts StrongCGCuts SubMIPCuts "
     "ZeroHalfCuts CutAggPasses CutPasses GomoryPasses"},
    {"Distributed, remote and cloud services: worker pools, remote servers,\n"
     "the cloud service and remote batches",
     "WorkerPassword WorkerPool ComputeServer ServerPassword ServerTimeout CSRouter "
     "CSGroup CSPriority CSQueueTimeout CSTLSInsecure CSAppName CSClientLog "
     "CSIdleTimeout CloudAccessID CloudSecretKey CloudPool CloudHost JobID "
     "CSAPIAccessID CSAPISecret CSAuthToken CSBatchMode CSManager UserName"},
    {"Other: presolve, logging, general function constraints, multiple\n"
     "objectives and scenarios, general controls",
     "AggFill Aggregate DisplayInterval DualReductions FeasRelaxBigM FuncPieceError "
     "FuncPieceLength FuncPieceRatio FuncPieces FuncMaxVal IISMethod IntegralityFocus "
     "JSONSolDetail LazyConstraints LogFile LogToConsole Method NumericFocus "
     "MultiObjMethod MultiObjPre IgnoreNames ObjNumber OutputFlag PreCrush PreDepRow "
     "PreDual PrePasses PreQLinearize Presolve PreSOS1BigM PreSOS1Encoding PreSOS2BigM "
     "PreSOS2Encoding PreSparsify PreMIQCPForm Record ResultFile ScenarioNumber Seed "
     "StartNodeLimit StartNumber Threads UpdateMode"},
};

PyObject *paramconstclass___setattr__(PyObject *const *) {
  raise_quelix(0, "Modifying Quelix parameter constant not allowed");
}

// The class body: the write guard, then one constant per name. The names
// live in `storage` for the life of the process.
std::vector<Member> make_members(std::deque<std::string> &storage, std::string &doc) {
  std::vector<Member> members;
  members.push_back({"__setattr__", Kind::Method, "(self, name, value)",
                     paramconstclass___setattr__});
  doc = docs::kParamConstClassIntro;
  for (const NameGroup &group : kParamGroups) {
    doc += "\n";
    doc += group.heading;
    doc += ":\n";
    std::string line = " ";
    for (const char *p = group.names; *p;) {
      const char *end = p;
      while (*end && *end != ' ') ++end;
      storage.emplace_back(p, end);
      members.push_back({storage.back().c_str(), Kind::NameValue, nullptr});
      if (line.size() + storage.back().size() + 1 > 76) {
        doc += line + "\n";
        line = " ";
      }
      line += " " + storage.back();
      p = *end ? end + 1 : end;
    }
    doc += line + "\n";
  }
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
