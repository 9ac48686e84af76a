// The prose of the parameter help that paramHelp() prints: one row per
// parameter it describes, with the parameter's purpose and, for some, notes.
// The TYPE and VALUES sections are made from the library's parameter table
// when the help is printed, so ranges and defaults are stated once.
//
// Rows are grouped like the parameter overview (termination, tolerances,
// simplex, barrier, MIP, tuning, solution pool, cuts, remote services,
// other). Each text is laid out line by line as printed; paramHelp indents
// every line by four blanks.
#pragma once

namespace rz::docs {

// A plain aggregate filled by position, so the order of the fields is the order of the strings in
// each row of kParamHelp. All three have the same type, which means that swapping two fields, or
// inserting a new one before notes, still compiles and silently puts texts under the wrong
// heading. A new field is best added at the end, where rows that omit it get nullptr. The pointers
// refer to string literals, which live as long as the program, so nothing is owned or freed.
struct ParamHelp {
  // The name is what ties a row to the library's parameter table, from which the type and values
  // are taken. It is an ordinary string, so a misspelling such as "MipGap" for "MIPGap" is not
  // caught by the compiler. Each name occurs once in the table; a second row with the same name
  // would leave it to the lookup which text is shown.
  const char *name;     // the library's name of the parameter, letter case included
  // Adjacent literals are joined by the compiler without a separator, so every line but the last
  // needs its own "\n". For BarQCPConvTol the two literals become one string with one break,
  // printed as two lines; without the "\n" it would read "quadraticconstraints." The last line
  // carries no break. The comma after the last literal matters too: in a row with notes, leaving
  // it out joins the notes to the purpose and leaves notes as nullptr, which still compiles.
  const char *purpose;  // the PURPOSE section, lines separated by "\n"
  // Code that prints a row has to test this pointer before treating it as a string, since reading
  // through nullptr is undefined behavior. Use nullptr, not an empty string, for a row without
  // notes, so that the test for the section stays a simple pointer comparison. The rows from Cuts
  // to ZeroHalfCuts all have notes, mostly to say that the setting for one kind of cut overrides
  // Cuts; outside that group only OBBT has them.
  const char *notes;    // the NOTES section; nullptr: none
};

// The length comes from the rows and no sentinel ends the table, so walk it with a range-based for
// or std::size. Rows follow topic, not the alphabet (BarConvTol comes after WorkLimit), which
// rules out a binary search by name. Meanings of values, such as -1 for automatic, are prose here
// and must be kept in step with the library by hand. Some rows depend on each other: with a Redis
// CSManager, an empty CSGroup and WorkerPool "east", the group is "east"; with both empty it is
// "default". Change CSGroup, WorkerPool and CSManager together.
inline constexpr ParamHelp kParamHelp[] = {
    {"BarIterLimit",
     "Limits the number of barrier iterations performed.",
     nullptr},
    {"BestBdStop",
     "Terminates the solve as soon as the best objective bound is at least as\n"
     "good as the specified value, in the sense of the model's objective.",
     nullptr},
    {"BestObjStop",
     "Terminates the solve as soon as a feasible solution whose objective is at\n"
     "least as good as the specified value has been found, in the sense of the\n"
     "model's objective.",
     nullptr},
    {"Cutoff",
     "Indicates that solutions whose objective is not better than the specified\n"
     "value are not wanted. When no better solution exists, the solve ends with\n"
     "status CUTOFF.",
     nullptr},
    {"IterationLimit",
     "Limits the number of simplex iterations performed.",
     nullptr},
    {"MemLimit",
     "Limits the total amount of memory (in GB) available to the solve.\n"
     "Exceeding it ends the run with an out-of-memory error.",
     nullptr},
    {"NodeLimit",
     "Terminate after the specified number of nodes have been explored in a\n"
     "branch-and-cut search.",
     nullptr},
    {"SoftMemLimit",
     "Limits the total amount of memory (in GB) available to the solve.\n"
     "Exceeding it ends the run with status MEM_LIMIT, keeping the results found\n"
     "so far.",
     nullptr},
    {"SolutionLimit",
     "Terminates a MIP solve once the specified number of feasible solutions has\n"
     "been found.",
     nullptr},
    {"TimeLimit",
     "Limits the total time (in seconds) spent on a solve.",
     nullptr},
    {"WorkLimit",
     "Limits the total work (in work units) spent on a solve.",
     nullptr},
    {"BarConvTol",
     "Convergence tolerance of the barrier method: the barrier stops when the\n"
     "relative difference between the primal and dual objective values is below\n"
     "it.",
     nullptr},
    {"BarQCPConvTol",
     "Convergence tolerance of the barrier method for models with quadratic\n"
     "constraints.",
     nullptr},
    {"FeasibilityTol",
     "Primal feasibility tolerance: all constraints must be satisfied to within\n"
     "this value.",
     nullptr},
    {"IntFeasTol",
     "Integer feasibility tolerance: an integer variable may differ from an\n"
     "integer value by at most this amount.",
     nullptr},
    {"MarkowitzTol",
     "Threshold pivoting tolerance used to limit numerical error in the simplex\n"
     "factorizations.",
     nullptr},
    {"MIPGap",
     "Relative MIP optimality gap: the solve stops once the gap between the best\n"
     "bound and the incumbent objective is below this fraction of the incumbent\n"
     "objective.",
     nullptr},
    {"MIPGapAbs",
     "Absolute MIP optimality gap: the solve stops once the gap between the best\n"
     "bound and the incumbent objective is below this value.",
     nullptr},
    {"OptimalityTol",
     "Dual feasibility tolerance: reduced costs must satisfy their sign\n"
     "conditions to within this value.",
     nullptr},
    {"PSDTol",
     "Tolerance on negative eigenvalues of a quadratic objective matrix that is\n"
     "still treated as positive semi-definite.",
     nullptr},
    {"InfUnbdInfo",
     "Set to 1 to compute additional information for infeasible or unbounded\n"
     "models: Farkas proofs and unbounded rays (attributes FarkasDual,\n"
     "FarkasProof and UnbdRay).",
     nullptr},
    {"LPWarmStart",
     "Controls the use of warm-start information (a basis or start vectors) for\n"
     "continuous models: 0 never, 1 when useful, 2 also through presolve.",
     nullptr},
    {"NormAdjust",
     "Chooses the simplex pricing norm: -1 lets the optimizer choose, 0 to 3\n"
     "select one of four norms.",
     nullptr},
    {"ObjScale",
     "Scales the objective: 0 chooses automatically, a positive value divides\n"
     "the objective by it, a negative value scales by the largest objective\n"
     "coefficient raised to that power.",
     nullptr},
    {"PerturbValue",
     "Magnitude of the perturbation applied by the simplex method to overcome\n"
     "degeneracy.",
     nullptr},
    {"Quad",
     "Controls quad precision in the simplex method: -1 automatic, 0 off, 1 on.",
     nullptr},
    {"ScaleFlag",
     "Controls model scaling: -1 automatic, 0 off, 1 to 3 increasingly\n"
     "aggressive scaling.",
     nullptr},
    {"Sifting",
     "Controls sifting within the dual simplex method: -1 automatic, 0 off, 1\n"
     "moderate, 2 aggressive.",
     nullptr},
    {"SiftMethod",
     "Chooses the method for the sifting subproblems: -1 automatic, 0 primal\n"
     "simplex, 1 dual simplex, 2 barrier.",
     nullptr},
    {"SimplexPricing",
     "Chooses the simplex pricing strategy: -1 automatic, 0 partial pricing, 1\n"
     "steepest edge, 2 Devex, 3 quick-start steepest edge.",
     nullptr},
    {"BarCorrectors",
     "Limits the number of central corrections performed in each barrier\n"
     "iteration; -1 lets the optimizer choose.",
     nullptr},
    {"BarHomogeneous",
     "Controls the homogeneous barrier algorithm, which detects infeasibility or\n"
     "unboundedness more reliably: -1 automatic, 0 off, 1 on.",
     nullptr},
    {"BarOrder",
     "Chooses the fill-reducing ordering of the barrier's Cholesky\n"
     "factorization: -1 automatic, 0 approximate minimum degree, 1 nested\n"
     "dissection.",
     nullptr},
    {"Crossover",
     "Controls the crossover that turns a barrier solution into a basic\n"
     "solution: -1 automatic, 0 off, 1 to 4 select a strategy.",
     nullptr},
    {"CrossoverBasis",
     "Chooses the initial crossover basis: 0 quick to build, 1 numerically more\n"
     "careful.",
     nullptr},
    {"QCPDual",
     "Set to 1 to compute dual values for models with quadratic constraints.",
     nullptr},
    {"BranchDir",
     "Chooses the preferred branch direction in the branch-and-cut search: -1\n"
     "down branch first, 0 automatic, 1 up branch first.",
     nullptr},
    {"ConcurrentMIP",
     "Number of independent MIP solves run concurrently with different\n"
     "strategies; the first to finish gives the result.",
     nullptr},
    {"ConcurrentJobs",
     "Number of distributed concurrent jobs. A value above 0 needs a distributed\n"
     "worker pool, which this implementation does not offer.",
     nullptr},
    {"DegenMoves",
     "Limits the number of degenerate simplex moves performed at the root; -1\n"
     "lets the optimizer choose.",
     nullptr},
    {"Disconnected",
     "Controls the exploitation of independent components of a model: -1\n"
     "automatic, 0 off, 1 moderate, 2 aggressive.",
     nullptr},
    {"Heuristics",
     "Fraction of the solve time spent in MIP heuristics.",
     nullptr},
    {"ImproveStartGap",
     "Switches the MIP search to solution improvement once the optimality gap\n"
     "falls below the specified value; 0 never switches.",
     nullptr},
    {"ImproveStartNodes",
     "Switches the MIP search to solution improvement after the specified number\n"
     "of nodes.",
     nullptr},
    {"ImproveStartTime",
     "Switches the MIP search to solution improvement after the specified time\n"
     "(in seconds).",
     nullptr},
    {"MinRelNodes",
     "Number of nodes explored by the minimum-relaxation heuristic; -1 lets the\n"
     "optimizer choose.",
     nullptr},
    {"MIPFocus",
     "Sets the focus of the MIP search: 0 balanced, 1 finding feasible\n"
     "solutions, 2 proving optimality, 3 moving the best bound.",
     nullptr},
    {"MIQCPMethod",
     "Chooses the method for mixed-integer models with quadratic constraints: -1\n"
     "automatic, 0 solve continuous relaxations at each node, 1 linear outer\n"
     "approximation.",
     nullptr},
    {"NLPHeur",
     "Controls the nonlinear heuristic for non-convex models: 0 off, 1 on.",
     nullptr},
    {"NodefileDir",
     "Directory into which node files are written.",
     nullptr},
    {"NodefileStart",
     "Memory (in GB) used by the branch-and-cut tree above which nodes are\n"
     "written to node files.",
     nullptr},
    {"NodeMethod",
     "Chooses the algorithm for the node relaxations of a MIP: -1 automatic, 0\n"
     "primal simplex, 1 dual simplex, 2 barrier.",
     nullptr},
    {"NonConvex",
     "Controls how non-convex quadratic objectives and constraints are handled:\n"
     "-1 automatic, 0 and 1 refuse them with an error, 2 accepts them (a solve\n"
     "that cannot handle them then fails with a clear error).",
     nullptr},
    {"NoRelHeurTime",
     "Time (in seconds) spent in the no-relaxation heuristic before the root\n"
     "relaxation is solved.",
     nullptr},
    {"NoRelHeurWork",
     "Work (in work units) spent in the no-relaxation heuristic before the root\n"
     "relaxation is solved.",
     nullptr},
    {"OBBT",
     "Controls optimization-based bound tightening: -1 automatic, 0 off, 1 to 3\n"
     "increasingly aggressive.",
     "Bound tightening matters most for models with non-convex quadratic terms or\n"
     "function constraints, where tighter bounds give tighter relaxations."},
    {"PartitionPlace",
     "Bit set of the places in the MIP search where the partition heuristic\n"
     "runs.",
     nullptr},
    {"PumpPasses",
     "Number of passes of the feasibility pump heuristic; -1 lets the optimizer\n"
     "choose.",
     nullptr},
    {"RINS",
     "Frequency of the RINS heuristic: -1 automatic, 0 off, n runs it every n\n"
     "nodes.",
     nullptr},
    {"SolFiles",
     "Prefix of the names of files into which every new incumbent solution is\n"
     "written; empty writes none.",
     nullptr},
    {"SolutionNumber",
     "Selects the solution of the solution pool that the attributes Xn and\n"
     "PoolObjVal read.",
     nullptr},
    {"SubMIPNodes",
     "Limits the number of nodes explored by sub-MIP heuristics such as RINS.",
     nullptr},
    {"Symmetry",
     "Controls symmetry detection: -1 automatic, 0 off, 1 conservative, 2\n"
     "aggressive.",
     nullptr},
    {"VarBranch",
     "Chooses the branching variable selection: -1 automatic, 0 pseudo reduced\n"
     "cost, 1 pseudo shadow price, 2 maximum infeasibility, 3 strong branching.",
     nullptr},
    {"ZeroObjNodes",
     "Number of nodes explored by the zero-objective heuristic; -1 lets the\n"
     "optimizer choose.",
     nullptr},
    {"TuneCriterion",
     "Chooses how the tuning tool compares settings: -1 automatic, 0 time, 1\n"
     "optimality gap, 2 best solution, 3 best bound.",
     nullptr},
    {"TuneJobs",
     "Number of distributed tuning jobs. A value above 0 needs a distributed\n"
     "worker pool, which this implementation does not offer.",
     nullptr},
    {"TuneOutput",
     "Amount of log output of the tuning tool: 0 none to 3 most.",
     nullptr},
    {"TuneResults",
     "Number of improved settings that the tuning tool keeps; -1 keeps all\n"
     "improving ones.",
     nullptr},
    {"TuneTimeLimit",
     "Limits the total time (in seconds) spent by the tuning tool; -1 lets the\n"
     "tool choose.",
     nullptr},
    {"TuneTrials",
     "Number of trials made for each candidate setting, to reduce the effect of\n"
     "random variation.",
     nullptr},
    {"TuneCleanup",
     "Fraction of the tuning time spent removing parameter changes that do not\n"
     "help.",
     nullptr},
    {"TuneTargetMIPGap",
     "Optimality gap that the tuning tool aims to reach.",
     nullptr},
    {"TuneTargetTime",
     "Solve time (in seconds) that the tuning tool aims to reach.",
     nullptr},
    {"TuneMetric",
     "Chooses how the results of several trials are combined: -1 automatic, 0\n"
     "average, 1 maximum.",
     nullptr},
    {"PoolGap",
     "Relative gap: solutions whose objective is worse than the best one by more\n"
     "than this fraction are not kept in the solution pool.",
     nullptr},
    {"PoolGapAbs",
     "Absolute gap: solutions whose objective is worse than the best one by more\n"
     "than this value are not kept in the solution pool.",
     nullptr},
    {"PoolSearchMode",
     "Chooses how the solution pool is filled: 0 with the solutions found on the\n"
     "way, 1 by also trying for more, 2 by a systematic search for the\n"
     "PoolSolutions best solutions.",
     nullptr},
    {"PoolSolutions",
     "Number of solutions kept in the solution pool.",
     nullptr},
    {"Cuts",
     "Global cut generation level: -1 automatic, 0 off, 1 conservative, 2\n"
     "aggressive, 3 very aggressive.",
     "The settings of the parameters for individual kinds of cuts (CliqueCuts and\n"
     "the others) override this global setting."},
    {"BQPCuts",
     "Controls the generation of Boolean quadric polytope cuts: -1 automatic, 0\n"
     "off, 1 conservative, 2 aggressive.",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"CliqueCuts",
     "Controls the generation of clique cuts: -1 automatic, 0 off, 1\n"
     "conservative, 2 aggressive.",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"CoverCuts",
     "Controls the generation of cover cuts: -1 automatic, 0 off, 1\n"
     "conservative, 2 aggressive.",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"CutAggPasses",
     "Limits the number of constraint aggregation passes made during cut\n"
     "generation; -1 lets the optimizer choose.",
     "Applies to all kinds of cuts that aggregate constraints."},
    {"CutPasses",
     "Limits the number of cutting-plane passes made at the root; -1 lets the\n"
     "optimizer choose.",
     "Applies at the root node only."},
    {"FlowCoverCuts",
     "Controls the generation of flow cover cuts: -1 automatic, 0 off, 1\n"
     "conservative, 2 aggressive.",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"FlowPathCuts",
     "Controls the generation of flow path cuts: -1 automatic, 0 off, 1\n"
     "conservative, 2 aggressive.",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"GomoryPasses",
     "Limits the number of Gomory cut passes made at the root; -1 lets the\n"
     "optimizer choose.",
     "Applies at the root node only."},
    {"GUBCoverCuts",
     "Controls the generation of GUB cover cuts: -1 automatic, 0 off, 1\n"
     "conservative, 2 aggressive.",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"ImpliedCuts",
     "Controls the generation of implied bound cuts: -1 automatic, 0 off, 1\n"
     "conservative, 2 aggressive.",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"InfProofCuts",
     "Controls the generation of infeasibility proof cuts: -1 automatic, 0 off,\n"
     "1 conservative, 2 aggressive.",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"MIPSepCuts",
     "Controls the generation of MIP separation cuts: -1 automatic, 0 off, 1\n"
     "conservative, 2 aggressive.",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"MIRCuts",
     "Controls the generation of mixed-integer rounding cuts: -1 automatic, 0\n"
     "off, 1 conservative, 2 aggressive.",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"ModKCuts",
     "Controls the generation of mod-k cuts: -1 automatic, 0 off, 1\n"
     "conservative, 2 aggressive.",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"NetworkAlg",
     "Controls the network simplex algorithm for network models: -1 automatic, 0\n"
     "off, 1 on.",
     "Only models whose constraints form a network are affected."},
    {"NetworkCuts",
     "Controls the generation of network cuts: -1 automatic, 0 off, 1\n"
     "conservative, 2 aggressive.",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"ProjImpliedCuts",
     "Controls the generation of projected implied bound cuts: -1 automatic, 0\n"
     "off, 1 conservative, 2 aggressive.",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"PSDCuts",
     "Controls the generation of positive semi-definite cuts: -1 automatic, 0\n"
     "off, 1 conservative, 2 aggressive.",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"LiftProjectCuts",
     "Controls the generation of lift-and-project cuts: -1 automatic, 0 off, 1\n"
     "conservative, 2 aggressive.",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"RelaxLiftCuts",
     "Controls the generation of relax-and-lift cuts: -1 automatic, 0 off, 1\n"
     "conservative, 2 aggressive.",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"RLTCuts",
     "Controls the generation of RLT cuts: -1 automatic, 0 off, 1 conservative,\n"
     "2 aggressive.",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"StrongCGCuts",
     "Controls the generation of strong Chvatal-Gomory cuts: -1 automatic, 0\n"
     "off, 1 conservative, 2 aggressive.",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"SubMIPCuts",
     "Controls the generation of sub-MIP cuts: -1 automatic, 0 off, 1\n"
     "conservative, 2 aggressive.",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"ZeroHalfCuts",
     "Controls the generation of zero-half cuts: -1 automatic, 0 off, 1\n"
     "conservative, 2 aggressive.",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"ComputeServer",
     "Name of a remote compute server. This implementation offers no remote\n"
     "services: an environment with a non-empty value refuses to start.",
     nullptr},
    {"CSIdleTimeout",
     "Idle timeout (in seconds) of a remote session; -1 means none. Stored only:\n"
     "this implementation offers no remote services.",
     nullptr},
    {"CSPriority",
     "Priority of a batch request (optimizeBatch), from -100 to 100: queued\n"
     "requests start highest priority first, in order of submission within\n"
     "a priority. The same on the service of this process and on a Redis\n"
     "batch manager.",
     nullptr},
    {"CSQueueTimeout",
     "Time (in seconds) a batch request (optimizeBatch) may wait for a worker;\n"
     "a request not started by then fails with error 10023 (ERROR_JOB_REJECTED).\n"
     "0 means: start only if a worker is free now; -1 means no limit. The same\n"
     "on the service of this process and on a Redis batch manager.",
     nullptr},
    {"CSRouter",
     "Name of a remote compute-server router. This implementation offers no\n"
     "remote services: an environment with a non-empty value refuses to start.",
     nullptr},
    {"CSGroup",
     "Group of batch workers (razidezu-worker --group) that solve the batch\n"
     "requests (optimizeBatch) of a Redis batch manager (CSManager); empty\n"
     "means WorkerPool, or when that is empty too, the group \"default\". A name\n"
     "has 1 to 64 letters, digits, '_', '.' or '-'. Not used by the service\n"
     "of this process.",
     nullptr},
    {"CSTLSInsecure",
     "Set to 1 to skip the verification of secure connections to remote\n"
     "services. Stored only: this implementation offers no remote services.",
     nullptr},
    {"CSAppName",
     "Application name given to remote services. Stored only: this\n"
     "implementation offers no remote services.",
     nullptr},
    {"CSClientLog",
     "Log level of the client of remote services. Stored only: this\n"
     "implementation offers no remote services.",
     nullptr},
    {"ServerPassword",
     "Password for a remote compute server. Its value is never shown in listings\n"
     "and never written to parameter files.",
     nullptr},
    {"ServerTimeout",
     "Network timeout (in seconds) of remote services: how long a call to a\n"
     "Redis batch manager (CSManager redis://...) keeps trying to reach a\n"
     "server that is slow, busy or restarting before it fails.",
     nullptr},
    {"WorkerPassword",
     "Password for a distributed worker pool. Its value is never shown in\n"
     "listings and never written to parameter files.",
     nullptr},
    {"WorkerPool",
     "Name of a distributed worker pool. This implementation offers no such\n"
     "pools: an environment with a non-empty value refuses to start, unless\n"
     "CSManager names a Redis batch manager, where it names the group of\n"
     "batch workers when CSGroup is empty.",
     nullptr},
    {"CSBatchMode",
     "Set to 1 to build a model for batch optimization.",
     nullptr},
    {"CSAPIAccessID",
     "Access identifier for the API of a remote batch manager.",
     nullptr},
    {"CSAPISecret",
     "Secret for the API of a remote batch manager. Its value is never shown in\n"
     "listings and never written to parameter files.",
     nullptr},
    {"CSAuthToken",
     "Token for a remote batch manager. Its value is never shown in listings and\n"
     "never written to parameter files.",
     nullptr},
    {"CSManager",
     "Where batch requests (optimizeBatch) are kept and solved: empty for the\n"
     "batch service of this process; file:<dir> for files in that folder,\n"
     "solved by the submitting call; redis://host[:port][/db] for a Redis\n"
     "server whose workers (razidezu-worker) solve them, with CSAPIAccessID\n"
     "and CSAPISecret as its user and password.",
     nullptr},
    {"UserName",
     "User name given to remote services. Stored only: this implementation\n"
     "offers no remote services.",
     nullptr},
    {"CloudPool",
     "Name of a cloud pool. This implementation offers no cloud services: an\n"
     "environment with a non-empty value refuses to start.",
     nullptr},
    {"AggFill",
     "Limits the fill allowed by aggregation in presolve; -1 lets the optimizer\n"
     "choose.",
     nullptr},
    {"Aggregate",
     "Controls aggregation in presolve: 0 off, 1 moderate, 2 aggressive.",
     nullptr},
    {"DisplayInterval",
     "Interval (in seconds) between progress lines in the log.",
     nullptr},
    {"DualReductions",
     "Controls dual reductions in presolve. Setting it to 0 tells infeasible\n"
     "models apart from unbounded ones.",
     nullptr},
    {"FeasRelaxBigM",
     "Checked by the cardinality feasibility relaxation (feasRelax with\n"
     "relaxobjtype 2), which refuses a value that is not finite and positive.\n"
     "It is not used as a big-M: the bound of each violation comes from the\n"
     "model, and a violation without a finite bound is tied to its binary by\n"
     "an indicator constraint.",
     nullptr},
    {"FuncPieceError",
     "Default largest error of the piecewise-linear approximation of function\n"
     "constraints.",
     nullptr},
    {"FuncPieceLength",
     "Default length of the pieces of the piecewise-linear approximation of\n"
     "function constraints.",
     nullptr},
    {"FuncPieceRatio",
     "Default placement of the pieces of the piecewise-linear approximation: 0\n"
     "below the function, 1 above it, a value in between mixes them, -1 lets the\n"
     "optimizer choose.",
     nullptr},
    {"FuncPieces",
     "Default number of pieces of the piecewise-linear approximation of function\n"
     "constraints: 0 uses FuncPieceLength and FuncPieceError, 2 or more gives\n"
     "that many pieces, -1 and -2 control the relative error.",
     nullptr},
    {"FuncMaxVal",
     "Bound used for the variables of function constraints whose variables have\n"
     "infinite bounds.",
     nullptr},
    {"IISMethod",
     "Chooses the algorithm for computing an irreducible inconsistent subsystem:\n"
     "-1 automatic, 0 to 3 select a method.",
     nullptr},
    {"IntegralityFocus",
     "Set to 1 to reduce integrality violations in the solutions of MIP models.",
     nullptr},
    {"JSONSolDetail",
     "Level of detail of JSON solutions: 0 values only (the variables that are\n"
     "not 0), 1 more information: every variable with its reduced cost, and the\n"
     "linear (Constrs) and quadratic (QConstrs) constraints with their tags,\n"
     "names, slacks and duals (QCPi with QCPDual 1).",
     nullptr},
    {"LazyConstraints",
     "Set to 1 when a callback adds lazy constraints; it switches off presolve\n"
     "reductions that would conflict with them.",
     nullptr},
    {"LogFile",
     "Name of the file into which the log is written; empty writes no log file.",
     nullptr},
    {"LogToConsole",
     "Set to 0 to send the log to the log file only, and not to the console.",
     nullptr},
    {"Method",
     "Chooses the algorithm for continuous models and for the root relaxation of\n"
     "a MIP: -1 automatic, 0 primal simplex, 1 dual simplex, 2 barrier, 3\n"
     "concurrent, 4 deterministic concurrent, 5 deterministic concurrent\n"
     "simplex.",
     nullptr},
    {"NumericFocus",
     "Degree of care taken with numerical issues: 0 automatic to 3 most careful.",
     nullptr},
    {"MultiObjMethod",
     "Chooses the method for the passes after the first of a multi-objective\n"
     "solve: -1 automatic, 0 primal simplex, 1 dual simplex, 2 barrier.",
     nullptr},
    {"MultiObjPre",
     "Controls presolve of the passes of a multi-objective solve: -1 automatic,\n"
     "0 off, 1 conservative, 2 aggressive.",
     nullptr},
    {"IgnoreNames",
     "Set to 1 to drop the names of variables and constraints given to the\n"
     "optimizer.",
     nullptr},
    {"ObjNumber",
     "Selects the objective that the multi-objective attributes (ObjN and the\n"
     "others) read and write.",
     nullptr},
    {"OutputFlag",
     "Set to 0 to switch all log output off.",
     nullptr},
    {"PreCrush",
     "Set to 1 to allow cuts and lazy constraints from a callback to be\n"
     "translated into the presolved model.",
     nullptr},
    {"PreDepRow",
     "Controls the removal of dependent rows in presolve: -1 automatic, 0 off, 1\n"
     "on.",
     nullptr},
    {"PreDual",
     "Controls whether presolve forms the dual of a continuous model: -1\n"
     "automatic, 0 off, 1 on, 2 try both.",
     nullptr},
    {"PrePasses",
     "Limits the number of passes of presolve; -1 lets the optimizer choose.",
     nullptr},
    {"PreQLinearize",
     "Controls the linearization of quadratic terms in presolve: -1 automatic, 0\n"
     "off, 1 strong, 2 compact.",
     nullptr},
    {"Presolve",
     "Controls the presolve level: -1 automatic, 0 off, 1 conservative, 2\n"
     "aggressive.",
     nullptr},
    {"PreSOS1BigM",
     "Largest big-M value allowed when presolve reformulates SOS1 constraints;\n"
     "-1 chooses automatically, 0 keeps the constraints as they are.",
     nullptr},
    {"PreSOS2BigM",
     "Largest big-M value allowed when presolve reformulates SOS2 constraints;\n"
     "-1 chooses automatically, 0 keeps the constraints as they are.",
     nullptr},
    {"PreSOS1Encoding",
     "Chooses the encoding of the SOS1 reformulation: -1 automatic, 0 to 3\n"
     "select an encoding.",
     nullptr},
    {"PreSOS2Encoding",
     "Chooses the encoding of the SOS2 reformulation: -1 automatic, 0 to 3\n"
     "select an encoding.",
     nullptr},
    {"PreSparsify",
     "Controls the sparsification of the model in presolve: -1 automatic, 0 off,\n"
     "1 and 2 on.",
     nullptr},
    {"PreMIQCPForm",
     "Chooses the presolved form of mixed-integer models with quadratic\n"
     "constraints: -1 automatic, 0 keep, 1 second-order cones, 2 linear outer\n"
     "approximation.",
     nullptr},
    {"Record",
     "Set to 1 to record the calls made to the optimizer. Not supported by this\n"
     "implementation: setting it to 1 is refused.",
     nullptr},
    {"ResultFile",
     "Name of a file written after each solve; its suffix chooses the kind of\n"
     "file. Empty writes none.",
     nullptr},
    {"ScenarioNumber",
     "Selects the scenario that the multi-scenario attributes (ScenN and the\n"
     "others) read and write.",
     nullptr},
    {"Seed",
     "Seed of the random numbers used by the optimizer; a different seed gives a\n"
     "different path of the search.",
     nullptr},
    {"StartNodeLimit",
     "Limits the number of nodes of the sub-MIP that completes a partial MIP\n"
     "start: -1 automatic, -2 only fix the given values, -3 off.",
     nullptr},
    {"StartNumber",
     "Selects the MIP start that the Start attribute reads and writes; -1 adds a\n"
     "new start after the last one.",
     nullptr},
    {"Threads",
     "Number of threads used by the solve; 0 lets the optimizer choose.",
     nullptr},
    {"UpdateMode",
     "Specifies the way how to update a model. Value 1 is default and allows adding both\n"
     "new variables and new constraints before calling update, while value 0 doesn't\n"
     "allow. In most cases, value 0 and value 1 will have the same behavior for updating\n"
     "a model.",
     nullptr},
};

}  // namespace rz::docs
