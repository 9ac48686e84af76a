// ParamConstClass, the parameter-name namespace (QLX.Param).
//
// Each constant is a class attribute whose value is its own name, so that
// QLX.Param.Threads can be given wherever a parameter name is taken as text.
// The write guard refuses every assignment through an instance. The class
// doc string, which help(QLX.param) and paramHelp() show, is made from the
// same groups.
#include "consts/const_namespace.h"
#include "docs/consts.h"
#include "runtime/module.h"
#include "services/units.h"

namespace rz {
namespace {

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

constexpr char kRefusal[] = "Modifying Quelix parameter constant not allowed";

}  // namespace

void unit_paramconst() {
  static const ConstNamespace ns("ParamConstClass", refuse_assignment<kRefusal>, docs::kParamConstClassIntro,
                                 kParamGroups);
  define_class(ns.decl());
}

}  // namespace rz
