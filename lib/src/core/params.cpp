// The parameter catalogue and its lookup. Types, ranges and defaults here are
// what the module relies on: a fresh environment holds exactly
// these defaults, so it reports no changed parameter.
#include "core/params.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "core/numbers.h"

namespace qlx {
namespace {

const ParamDef kParams[] = {
    {"BarIterLimit", kInt, 0, 2000000000, 1000, "", 0, "barrier iteration limit (ITERATION_LIMIT)"},
    {"Cutoff", kDbl, -kInf, kInf, kInf, "", 0, "objective cutoff: solutions not better than it are not wanted; Status CUTOFF (6) when no better solution exists; the default means \"no cutoff\" in either objective sense"},
    {"IterationLimit", kDbl, 0, kInf, kInf, "", 0, "LP iteration limit (ITERATION_LIMIT): simplex iterations, all those of a MIP's LPs, and a QP's"},
    {"MemLimit", kDbl, 0, kInf, kInf, "", 0, "hard memory limit in GB: exceeding it fails the run with 10001"},
    {"NodeLimit", kDbl, 0, kInf, kInf, "", 0, "branch-and-bound node limit (NODE_LIMIT)"},
    {"SoftMemLimit", kDbl, 0, kInf, kInf, "", 0, "soft memory limit in GB: the run stops with MEM_LIMIT (17)"},
    {"SolutionLimit", kInt, 1, 2000000000, 2000000000, "", 0, "stop after this many solutions (SOLUTION_LIMIT)"},
    {"TimeLimit", kDbl, 0, kInf, kInf, "", 0, "time limit in seconds (TIME_LIMIT)"},
    {"WorkLimit", kDbl, 0, kInf, kInf, "", 0, "work limit in work units (WORK_LIMIT), as the Work attribute counts them: a million LP iterations, a barrier iteration counting 10 and a branch-and-bound node 100"},
    {"BestObjStop", kDbl, -kInf, kInf, -kInf, "", 0, "stop as soon as an incumbent at least this good (in the model's sense) is found (USER_OBJ_LIMIT); the default means \"off\" in either objective sense"},
    {"BestBdStop", kDbl, -kInf, kInf, kInf, "", 0, "stop as soon as the objective bound is at least this good (in the model's sense) (USER_OBJ_LIMIT); the default means \"off\" in either objective sense"},
    {"BarConvTol", kDbl, 0, 1, 1e-08, "", 0, "barrier convergence tolerance"},
    {"BarQCPConvTol", kDbl, 0, 1, 1e-06, "", 0, "barrier convergence tolerance for quadratically constrained models"},
    {"FeasibilityTol", kDbl, 1e-09, 0.01, 1e-06, "", 0, "primal feasibility tolerance"},
    {"IntFeasTol", kDbl, 1e-09, 0.1, 1e-05, "", 0, "integrality tolerance"},
    {"MarkowitzTol", kDbl, 0.0001, 0.999, 0.0078125, "", 0, "threshold pivoting tolerance"},
    {"MIPGap", kDbl, 0, kInf, 0.0001, "", 0, "relative MIP gap at which the search stops"},
    {"MIPGapAbs", kDbl, 0, kInf, 1e-10, "", 0, "absolute MIP gap"},
    {"OptimalityTol", kDbl, 1e-09, 0.01, 1e-06, "", 0, "dual feasibility tolerance"},
    {"PSDTol", kDbl, 0, kInf, 1e-06, "", 0, "tolerance on negative eigenvalues of a Q matrix treated as positive semi-definite"},
    {"InfUnbdInfo", kInt, 0, 1, 0, "", 0, "1: compute Farkas proofs and unbounded rays (FarkasDual, FarkasProof, UnbdRay)"},
    {"LPWarmStart", kInt, 0, 2, 1, "", 0, "use warm-start information (basis, PStart/DStart): 0 never, 1 when useful, 2 also through presolve"},
    {"NetworkAlg", kInt, -1, 1, -1, "", 0, "network simplex for network LPs: -1 automatic, 0 off, 1 on"},
    {"NormAdjust", kInt, -1, 3, -1, "", 0, "simplex pricing norm: -1 automatic, 0 to 3 choices"},
    {"ObjScale", kDbl, -1, kInf, 0, "", 0, "objective scaling: 0 automatic, positive = divide by it, negative = scale by the largest coefficient to that power"},
    {"PerturbValue", kDbl, 0, kInf, 0.0002, "", 0, "magnitude of simplex perturbation"},
    {"Quad", kInt, -1, 1, -1, "", 0, "quad precision simplex: -1 automatic, 0 off, 1 on"},
    {"ScaleFlag", kInt, -1, 3, -1, "", 0, "model scaling: -1 automatic, 0 off, 1 to 3 stronger"},
    {"Sifting", kInt, -1, 2, -1, "", 0, "sifting within dual simplex: -1 automatic, 0 off, 1 moderate, 2 aggressive"},
    {"SiftMethod", kInt, -1, 2, -1, "", 0, "method for sifting subproblems: -1 automatic, 0 primal, 1 dual, 2 barrier"},
    {"SimplexPricing", kInt, -1, 3, -1, "", 0, "simplex pricing strategy: -1 automatic, 0 partial, 1 steepest edge, 2 Devex, 3 quick-start steepest edge"},
    {"BarCorrectors", kInt, -1, 2000000000, -1, "", 0, "central correction limit: -1 automatic"},
    {"BarHomogeneous", kInt, -1, 1, -1, "", 0, "homogeneous barrier: -1 automatic, 0 off, 1 on"},
    {"BarOrder", kInt, -1, 1, -1, "", 0, "Cholesky ordering: -1 automatic, 0 approximate minimum degree, 1 nested dissection"},
    {"Crossover", kInt, -1, 4, -1, "", 0, "crossover after barrier: -1 automatic, 0 off, 1 to 4 strategies"},
    {"CrossoverBasis", kInt, 0, 1, 0, "", 0, "initial crossover basis: 0 fast, 1 numerically careful"},
    {"QCPDual", kInt, 0, 1, 0, "", 0, "1: compute duals for quadratically constrained models"},
    {"BranchDir", kInt, -1, 1, 0, "", 0, "preferred branch direction: -1 down, 0 automatic, 1 up"},
    {"DegenMoves", kInt, -1, 2000000000, -1, "", 0, "degenerate simplex moves at the root: -1 automatic"},
    {"ConcurrentJobs", kInt, 0, 2000000000, 0, "", 0, "distributed concurrent jobs; > 0 needs a worker pool: 10022 at solve"},
    {"ConcurrentMIP", kInt, 1, 64, 1, "", 0, "independent concurrent MIP solves (MAX_CONCURRENT)"},
    {"Disconnected", kInt, -1, 2, -1, "", 0, "exploitation of disconnected components: -1 automatic, 0 off, 1 moderate, 2 aggressive"},
    {"DistributedMIPJobs", kInt, 0, 2000000000, 0, "", 0, "distributed MIP jobs; > 0 needs a worker pool: 10022 at solve"},
    {"Heuristics", kDbl, 0, 1, 0.05, "", 0, "fraction of time for MIP heuristics"},
    {"ImproveStartGap", kDbl, 0, kInf, 0, "", 0, "switch to solution improvement once this gap is reached (0 = never)"},
    {"ImproveStartNodes", kDbl, 0, kInf, kInf, "", 0, "switch to solution improvement after this many nodes"},
    {"ImproveStartTime", kDbl, 0, kInf, kInf, "", 0, "switch to solution improvement after this many seconds"},
    {"MinRelNodes", kInt, -1, 2000000000, -1, "", 0, "nodes of the minimum-relaxation heuristic: -1 automatic"},
    {"MIPFocus", kInt, 0, 3, 0, "", 0, "MIP focus: 0 balanced, 1 feasibility, 2 optimality, 3 bound"},
    {"MIQCPMethod", kInt, -1, 1, -1, "", 0, "MIQCP method: -1 automatic, 0 QCP relaxations, 1 outer approximation"},
    {"NLPHeur", kInt, 0, 1, 1, "", 0, "nonlinear heuristic for non-convex models: 0 off, 1 on"},
    {"NodefileDir", kStr, 0, 0, 0, ".", 0, "directory for node files"},
    {"NodefileStart", kDbl, 0, kInf, kInf, "", 0, "memory (GB) of the node tree above which nodes are written to node files"},
    {"NodeMethod", kInt, -1, 2, -1, "", 0, "algorithm for node relaxations: -1 automatic, 0 primal, 1 dual, 2 barrier"},
    {"NonConvex", kInt, -1, 2, -1, "", 0, "non-convex quadratics: -1 automatic, 0/1 refuse (10020/10021), 2 allow (10024 when the backend cannot solve them)"},
    {"NoRelHeurTime", kDbl, 0, kInf, 0, "", 0, "seconds of the no-relaxation heuristic before the root"},
    {"NoRelHeurWork", kDbl, 0, kInf, 0, "", 0, "work units of the no-relaxation heuristic"},
    {"OBBT", kInt, -1, 3, -1, "", 0, "optimization-based bound tightening: -1 automatic, 0 off, 1 to 3 more aggressive"},
    {"PartitionPlace", kInt, 0, 31, 15, "", 0, "bit set of the places where the partition heuristic runs"},
    {"PumpPasses", kInt, -1, 2000000000, -1, "", 0, "feasibility pump passes: -1 automatic"},
    {"RINS", kInt, -1, 2000000000, -1, "", 0, "RINS heuristic frequency: -1 automatic, 0 off"},
    {"SolFiles", kStr, 0, 0, 0, "", 0, "prefix of files into which every new incumbent is written (\"\" = none)"},
    {"SolutionNumber", kInt, 0, 2000000000, 0, "", 0, "selects the pool solution read through Xn and PoolObjVal"},
    {"SubMIPNodes", kInt, -1, 2000000000, 500, "", 0, "node limit of sub-MIP heuristics"},
    {"Symmetry", kInt, -1, 2, -1, "", 0, "symmetry detection: -1 automatic, 0 off, 1 conservative, 2 aggressive"},
    {"VarBranch", kInt, -1, 3, -1, "", 0, "branching variable selection: -1 automatic, 0 pseudo reduced cost, 1 pseudo shadow price, 2 maximum infeasibility, 3 strong branching"},
    {"ZeroObjNodes", kInt, -1, 2000000000, -1, "", 0, "nodes of the zero-objective heuristic: -1 automatic"},
    {"TuneCriterion", kInt, -1, 3, -1, "", 0, "tuning criterion: -1 automatic, 0 time, 1 gap, 2 best solution, 3 best bound"},
    {"TuneJobs", kInt, 0, 2000000000, 0, "", 0, "distributed tuning jobs; > 0 gives 10022"},
    {"TuneMetric", kInt, -1, 1, -1, "", 0, "aggregation over trials: -1 automatic, 0 average, 1 maximum"},
    {"TuneOutput", kInt, 0, 3, 2, "", 0, "amount of tuning log output"},
    {"TuneResults", kInt, -1, 2000000000, -1, "", 0, "number of tuning results kept: -1 all improving ones"},
    {"TuneTimeLimit", kDbl, -1, kInf, -1, "", 0, "tuning time limit in seconds: -1 automatic"},
    {"TuneTrials", kInt, 1, 2000000000, 3, "", 0, "trials per candidate setting"},
    {"TuneCleanup", kDbl, 0, 1, 0, "", 0, "fraction of tuning time spent removing unneeded parameter changes"},
    {"TuneTargetMIPGap", kDbl, 0, kInf, 0, "", 0, "gap target of tuning"},
    {"TuneTargetTime", kDbl, 0, kInf, 0.005, "", 0, "time target of tuning"},
    {"PoolSearchMode", kInt, 0, 2, 0, "", 0, "pool search: 0 incumbents found on the way, 1 try for more, 2 systematic search for the best PoolSolutions"},
    {"PoolSolutions", kInt, 1, 2000000000, 10, "", 0, "number of pool solutions kept"},
    {"PoolGap", kDbl, 0, kInf, kInf, "", 0, "relative gap for pool solutions"},
    {"PoolGapAbs", kDbl, 0, kInf, kInf, "", 0, "absolute gap for pool solutions"},
    {"BQPCuts", kInt, -1, 3, -1, "", 0, "generation of BQP cuts, levels as Cuts"},
    {"Cuts", kInt, -1, 3, -1, "", 0, "global cut level: CUTS_AUTO -1, CUTS_OFF 0, CUTS_CONSERVATIVE 1, CUTS_AGGRESSIVE 2, CUTS_VERYAGGRESSIVE 3"},
    {"CliqueCuts", kInt, -1, 3, -1, "", 0, "generation of Clique cuts, levels as Cuts"},
    {"CoverCuts", kInt, -1, 3, -1, "", 0, "generation of Cover cuts, levels as Cuts"},
    {"FlowCoverCuts", kInt, -1, 3, -1, "", 0, "generation of FlowCover cuts, levels as Cuts"},
    {"FlowPathCuts", kInt, -1, 3, -1, "", 0, "generation of FlowPath cuts, levels as Cuts"},
    {"GUBCoverCuts", kInt, -1, 3, -1, "", 0, "generation of GUBCover cuts, levels as Cuts"},
    {"ImpliedCuts", kInt, -1, 3, -1, "", 0, "generation of Implied cuts, levels as Cuts"},
    {"InfProofCuts", kInt, -1, 3, -1, "", 0, "generation of InfProof cuts, levels as Cuts"},
    {"MIPSepCuts", kInt, -1, 3, -1, "", 0, "generation of MIPSep cuts, levels as Cuts"},
    {"MIRCuts", kInt, -1, 3, -1, "", 0, "generation of MIR cuts, levels as Cuts"},
    {"ModKCuts", kInt, -1, 3, -1, "", 0, "generation of ModK cuts, levels as Cuts"},
    {"NetworkCuts", kInt, -1, 3, -1, "", 0, "generation of Network cuts, levels as Cuts"},
    {"ProjImpliedCuts", kInt, -1, 3, -1, "", 0, "generation of ProjImplied cuts, levels as Cuts"},
    {"PSDCuts", kInt, -1, 3, -1, "", 0, "generation of PSD cuts, levels as Cuts"},
    {"LiftProjectCuts", kInt, -1, 3, -1, "", 0, "generation of LiftProject cuts, levels as Cuts"},
    {"RelaxLiftCuts", kInt, -1, 3, -1, "", 0, "generation of RelaxLift cuts, levels as Cuts"},
    {"RLTCuts", kInt, -1, 3, -1, "", 0, "generation of RLT cuts, levels as Cuts"},
    {"StrongCGCuts", kInt, -1, 3, -1, "", 0, "generation of StrongCG cuts, levels as Cuts"},
    {"SubMIPCuts", kInt, -1, 3, -1, "", 0, "generation of SubMIP cuts, levels as Cuts"},
    {"ZeroHalfCuts", kInt, -1, 3, -1, "", 0, "generation of ZeroHalf cuts, levels as Cuts"},
    {"CutAggPasses", kInt, -1, 2000000000, -1, "", 0, "aggregation passes of cut generation: -1 automatic"},
    {"CutPasses", kInt, -1, 2000000000, -1, "", 0, "root cutting-plane passes: -1 automatic"},
    {"GomoryPasses", kInt, -1, 2000000000, -1, "", 0, "Gomory cut passes: -1 automatic"},
    {"WorkerPassword", kStr, 0, 0, 0, "", kParamHidden, "password of a distributed worker pool"},
    {"WorkerPool", kStr, 0, 0, 0, "", 0, "distributed worker pool; non-empty: 10022 at start, except with a Redis CSManager, where it names the group of batch workers when CSGroup is empty"},
    {"ComputeServer", kStr, 0, 0, 0, "", 0, "remote compute server; non-empty: 10022 at start"},
    {"ServerPassword", kStr, 0, 0, 0, "", kParamHidden, "compute-server password"},
    {"ServerTimeout", kInt, 1, 2000000000, 60, "", 0, "network timeout in seconds: how long a call to a Redis batch manager keeps trying"},
    {"CSRouter", kStr, 0, 0, 0, "", 0, "compute-server router; non-empty: 10022 at start"},
    {"CSGroup", kStr, 0, 0, 0, "", 0, "batch requests: the group of razidezu-worker processes that may solve them (Redis manager; empty: the default group)"},
    {"CSPriority", kInt, -100, 100, 0, "", 0, "batch requests: queue priority, higher first (the service of this process and Redis)"},
    {"CSQueueTimeout", kDbl, -1, kInf, -1, "", 0, "batch requests: a request not started within this many seconds fails (-1 none)"},
    {"CSTLSInsecure", kInt, 0, 1, 0, "", 0, "1: skip TLS verification (stored, unused)"},
    {"CSAppName", kStr, 0, 0, 0, "", 0, "application name for the remote services (stored, unused)"},
    {"CSClientLog", kInt, 0, 3, 0, "", 0, "client log level of the remote services (stored, unused)"},
    {"CSIdleTimeout", kInt, -1, 2000000000, -1, "", 0, "idle timeout of a remote session, -1 none (stored, unused)"},
    {"CloudAccessID", kStr, 0, 0, 0, "", 0, "cloud access id; non-empty: 10028 at start"},
    {"CloudSecretKey", kStr, 0, 0, 0, "", kParamHidden, "cloud secret key; non-empty: 10028 at start"},
    {"CloudPool", kStr, 0, 0, 0, "", 0, "cloud pool; non-empty: 10028 at start"},
    {"CloudHost", kStr, 0, 0, 0, "", 0, "cloud host; non-empty: 10028 at start"},
    {"JobID", kStr, 0, 0, 0, "", 0, "identifier of a remote job (stored, unused)"},
    {"CSAPIAccessID", kStr, 0, 0, 0, "", 0, "batch requests: the Redis ACL user name (AUTH user password)"},
    {"CSAPISecret", kStr, 0, 0, 0, "", kParamHidden, "batch requests: the Redis ACL password; never logged, stored or shown"},
    {"CSAuthToken", kStr, 0, 0, 0, "", kParamHidden, "batch-manager token"},
    {"CSBatchMode", kInt, 0, 1, 0, "", 0, "1: the model is built for batch optimization (QLXoptimizebatch requires it)"},
    {"CSManager", kStr, 0, 0, 0, "", 0, "batch manager: empty, the batch service of this process; file:<dir>, a local store; redis://host:port[/db], a Redis server served by razidezu-worker processes"},
    {"UserName", kStr, 0, 0, 0, "", 0, "user name for the remote services (stored, unused)"},
    {"AggFill", kInt, -1, 2000000000, -1, "", 0, "fill allowed by presolve aggregation: -1 automatic"},
    {"Aggregate", kInt, 0, 2, 1, "", 0, "presolve aggregation: 0 off, 1 moderate, 2 aggressive"},
    {"DisplayInterval", kInt, 1, 2000000000, 5, "", 0, "seconds between progress log lines"},
    {"DualReductions", kInt, 0, 1, 1, "", 0, "presolve dual reductions (0 off: distinguishes infeasible from unbounded)"},
    {"FeasRelaxBigM", kDbl, 0, kInf, 1000000, "", 0, "checked (finite, positive) by the cardinality feasibility relaxation; not used as a big-M"},
    {"FuncPieceError", kDbl, 1e-06, 1000000, 0.001, "", 0, "default largest error of the piecewise-linear translation of function constraints"},
    {"FuncPieceLength", kDbl, 1e-05, 1000000, 0.01, "", 0, "default piece length"},
    {"FuncPieceRatio", kDbl, -1, 1, -1, "", 0, "default placement of pieces: 0 below, 1 above, between = mixed, -1 chosen by the library"},
    {"FuncPieces", kInt, -2, 2000000000, 0, "", 0, "default number of pieces: 0 = use FuncPieceLength/FuncPieceError, >= 2 that many, -1/-2 = relative error control"},
    {"FuncMaxVal", kDbl, 0, kInf, 1000000, "", 0, "bound used for x and y of function constraints whose variables have infinite bounds"},
    {"IISMethod", kInt, -1, 3, -1, "", 0, "IIS algorithm: -1 automatic, 0 to 3 choices"},
    {"IntegralityFocus", kInt, 0, 1, 0, "", 0, "1: reduce integrality violations of solutions"},
    {"JSONSolDetail", kInt, 0, 1, 0, "", 0, "detail of JSON solutions"},
    {"LazyConstraints", kInt, 0, 1, 0, "", 0, "1: the model uses lazy constraints from callbacks (QLXcblazy requires it; unsafe presolve reductions are off)"},
    {"LogFile", kStr, 0, 0, 0, "", 0, "log file name; \"\" = no file"},
    {"LogToConsole", kInt, 0, 1, 1, "", 0, "0: log lines go to the log file only, not to the log callback"},
    {"Method", kInt, -1, 5, -1, "", 0, "algorithm for continuous models and the root: METHOD_AUTO -1, METHOD_PRIMAL 0, METHOD_DUAL 1, METHOD_BARRIER 2, METHOD_CONCURRENT 3, METHOD_DETERMINISTIC_CONCURRENT 4, METHOD_DETERMINISTIC_CONCURRENT_SIMPLEX 5"},
    {"NumericFocus", kInt, 0, 3, 0, "", 0, "numerical care: 0 automatic to 3 most careful"},
    {"MultiObjMethod", kInt, -1, 2, -1, "", 0, "method for the passes after the first of a multi-objective solve: -1 automatic, 0 primal, 1 dual, 2 barrier"},
    {"MultiObjPre", kInt, -1, 2, -1, "", 0, "presolve of multi-objective passes: -1 automatic, 0 off, 1 conservative, 2 aggressive"},
    {"IgnoreNames", kInt, 0, 1, 0, "", 0, "1: names given to the library are dropped"},
    {"ObjNumber", kInt, 0, 2000000000, 0, "", 0, "selects the objective of ObjN... attributes; any value >= 0 is accepted, reads of a missing objective give 10006"},
    {"OutputFlag", kInt, 0, 1, 1, "", 0, "0: no log output at all (no callback, no file)"},
    {"PreCrush", kInt, 0, 1, 0, "", 0, "1: cuts and lazy constraints from callbacks may be translated into the presolved model"},
    {"PreDepRow", kInt, -1, 1, -1, "", 0, "presolve removal of dependent rows: -1 automatic, 0 off, 1 on"},
    {"PreDual", kInt, -1, 2, -1, "", 0, "presolve dualization: -1 automatic, 0 off, 1 on, 2 both"},
    {"PrePasses", kInt, -1, 2000000000, -1, "", 0, "presolve passes: -1 automatic"},
    {"PreQLinearize", kInt, -1, 2, -1, "", 0, "presolve linearization of quadratic terms: -1 automatic, 0 off, 1 strong, 2 compact"},
    {"Presolve", kInt, -1, 2, -1, "", 0, "presolve level: -1 automatic, 0 off, 1 conservative, 2 aggressive"},
    {"PreSOS1BigM", kDbl, -1, 1e+10, -1, "", 0, "largest big-M of the SOS1 reformulation: -1 automatic, 0 no reformulation"},
    {"PreSOS1Encoding", kInt, -1, 3, -1, "", 0, "encoding of the SOS1 reformulation: -1 automatic, 0 to 3 choices"},
    {"PreSOS2BigM", kDbl, -1, 1e+10, -1, "", 0, "largest big-M of the SOS2 reformulation: -1 automatic, 0 no reformulation"},
    {"PreSOS2Encoding", kInt, -1, 3, -1, "", 0, "encoding of the SOS2 reformulation: -1 automatic, 0 to 3 choices"},
    {"PreSparsify", kInt, -1, 2, -1, "", 0, "presolve sparsification: -1 automatic, 0 off, 1, 2 on"},
    {"PreMIQCPForm", kInt, -1, 2, -1, "", 0, "presolved form of MIQCPs: -1 automatic, 0 keep, 1 second-order cones, 2 linear outer approximation"},
    {"Record", kInt, 0, 1, 0, "", 0, "1: record the library calls of the environment; not supported: setting 1 gives 10024"},
    {"ResultFile", kStr, 0, 0, 0, "", 0, "file written after a solve (kind by name, as QLXwrite); \"\" = none"},
    {"ScenarioNumber", kInt, 0, 2000000000, 0, "", 0, "selects the scenario of ScenN... attributes and of QLXsinglescenariomodel"},
    {"Seed", kInt, 0, 2000000000, 0, "", 0, "random seed"},
    {"StartNodeLimit", kInt, -3, 2000000000, -1, "", 0, "node limit of the sub-MIP that completes a partial MIP start: -1 automatic, -2 only fix, -3 off"},
    {"StartNumber", kInt, -1, QLX_MAX_STARTS - 1, 0, "", 0, "selects the MIP start that Start reads and writes: writing start k >= NumStart raises NumStart to k + 1, reading it gives 1e101; -1 = write a new start appended after the last"},
    {"Threads", kInt, 0, 1024, 0, "", 0, "threads of the solve: 0 automatic"},
    {"UpdateMode", kInt, 0, 1, 1, "", 0, "1: new variables and linear constraints get their final positions at once"},
};

constexpr int kNumParams = sizeof(kParams) / sizeof(kParams[0]);
static_assert(kNumParams == 172, "the parameter catalogue has 172 entries");

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

const std::unordered_map<std::string, int> &name_index() {
  static const std::unordered_map<std::string, int> map = [] {
    std::unordered_map<std::string, int> m;
    m.reserve(kNumParams * 2);
    for (int i = 0; i < kNumParams; ++i) m.emplace(lower_ascii(kParams[i].name), i);
    return m;
  }();
  return map;
}

void wipe(std::string &s) {
  volatile char *p = s.data();
  for (size_t k = 0; k < s.size(); ++k) p[k] = 0;
  s.clear();
}

}  // namespace

int num_params() { return kNumParams; }
const ParamDef &param_def(int i) { return kParams[i]; }

int param_index(std::string_view name) {
  const auto &m = name_index();
  auto it = m.find(lower_ascii(name));
  return it == m.end() ? -1 : it->second;
}

const ParamIds &pid() {
  static const ParamIds ids = [] {
    ParamIds p;
#define QLX_PARAM_ID_RESOLVE(name)                                                    \
  p.name = param_index(#name);                                                        \
  if (p.name < 0) {                                                                   \
    std::fprintf(stderr, "divozovuz100: parameter %s missing from the catalogue\n", #name); \
    std::abort();                                                                     \
  }
    QLX_LIBRARY_PARAMS(QLX_PARAM_ID_RESOLVE)
#undef QLX_PARAM_ID_RESOLVE
    return p;
  }();
  return ids;
}

ParamValues::ParamValues() : num(kNumParams), str(kNumParams), tune_fixed(kNumParams, 0) {
  reset_values();
}

ParamValues::~ParamValues() {
  for (int i = 0; i < kNumParams; ++i)
    if (kParams[i].flags & kParamHidden) wipe(str[i]);
}

ParamValues &ParamValues::operator=(const ParamValues &o) {
  if (this != &o) {
    for (int i = 0; i < kNumParams; ++i)
      if (kParams[i].flags & kParamHidden) wipe(str[i]);
    num = o.num;
    str = o.str;
    tune_fixed = o.tune_fixed;
  }
  return *this;
}

void ParamValues::reset_values() {
  for (int i = 0; i < kNumParams; ++i) {
    const ParamDef &d = kParams[i];
    if (d.type == kStr) {
      set_str(i, d.sdef);
      num[i] = 0;
    } else {
      num[i] = d.def;
    }
  }
}

void ParamValues::set_str(int i, std::string v) {
  if (kParams[i].flags & kParamHidden) wipe(str[i]);
  str[i] = std::move(v);
}

std::string format_double(double v) {
  if (is_pos_inf(v)) return "1e100";
  if (is_neg_inf(v)) return "-1e100";
  char buf[64];
  for (int prec = 15; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*g", prec, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

int check_int_param(int i, int value, std::string &err) {
  const ParamDef &d = kParams[i];
  if (value < d.min || value > d.max) {
    err = "Value " + std::to_string(value) + " out of range for parameter '" + d.name +
          "' (minimum " + std::to_string(static_cast<long long>(d.min)) + ", maximum " +
          std::to_string(static_cast<long long>(d.max)) + ")";
    return QLX_ERROR_VALUE_OUT_OF_RANGE;
  }
  return 0;
}

int check_dbl_param(int i, double &value, std::string &err) {
  const ParamDef &d = kParams[i];
  if (std::isnan(value)) {
    err = std::string("Value NaN is not valid for parameter '") + d.name + "'";
    return QLX_ERROR_VALUE_OUT_OF_RANGE;
  }
  value = clamp_inf(value);
  if (value < d.min || value > d.max) {
    err = "Value " + format_double(value) + " out of range for parameter '" + d.name +
          "' (minimum " + format_double(d.min) + ", maximum " + format_double(d.max) + ")";
    return QLX_ERROR_VALUE_OUT_OF_RANGE;
  }
  return 0;
}

}  // namespace qlx
