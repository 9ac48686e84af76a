// The parameter catalogue: one static table of every parameter the library
// knows (name, type, range, default, flags, help) and the case-blind lookup
// of names. The table order is the index order of QLXgetparamname.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qlx {

enum ParamType : int { kInt = 1, kDbl = 2, kStr = 3 };

// Flag bits of the parameter flag word.
constexpr unsigned kParamNotListed = 0x10;  // never listed among changed parameters
constexpr unsigned kParamHidden = 0x20;     // secret: value never echoed or written

struct ParamDef {
  const char *name;
  ParamType type;
  double min, max, def;  // int parameters hold exact ints here
  const char *sdef;      // default of string parameters
  unsigned flags;
  const char *help;
};

int num_params();
const ParamDef &param_def(int i);
// Index of the parameter named `name` (ASCII case ignored), or -1.
int param_index(std::string_view name);

// Every parameter the library itself reads, by name: pid().<Name> is its
// index, resolved once, so that no run looks a name up.
#define QLX_LIBRARY_PARAMS(X)                                                                   \
  X(UpdateMode) X(OutputFlag) X(LogToConsole) X(LogFile) X(ObjNumber) X(ScenarioNumber)        \
  X(StartNumber) X(SolutionNumber) X(IgnoreNames) X(Record) X(FuncPieces) X(FuncPieceLength)   \
  X(FuncPieceError) X(FuncPieceRatio) X(TimeLimit) X(NodeLimit) X(SolutionLimit)               \
  X(IterationLimit) X(BarIterLimit) X(MIPGap) X(MIPGapAbs) X(FeasibilityTol) X(OptimalityTol)  \
  X(IntFeasTol) X(BarConvTol) X(Threads) X(Seed) X(Heuristics) X(Presolve) X(Method)           \
  X(Crossover) X(ScaleFlag) X(NonConvex) X(PoolSolutions) X(LazyConstraints) X(BestObjStop)    \
  X(BestBdStop) X(WorkLimit) X(Cutoff) X(DualReductions) X(FeasRelaxBigM) X(TuneJobs)          \
  X(TuneTrials) X(TuneMetric) X(TuneTimeLimit) X(TuneResults) X(JSONSolDetail) X(CSManager)    \
  X(ComputeServer) X(WorkerPool) X(CSRouter) X(ConcurrentJobs) X(DistributedMIPJobs)           \
  X(CloudAccessID) X(CloudSecretKey) X(CloudPool) X(CloudHost) X(PSDTol) X(BarQCPConvTol)    \
  X(QCPDual) X(InfUnbdInfo) X(CSPriority) X(CSQueueTimeout) X(CSGroup) X(CSAPIAccessID) X(CSAPISecret)  \
  X(ServerTimeout) X(SoftMemLimit)

struct ParamIds {
#define QLX_PARAM_ID_FIELD(name) int name;
  QLX_LIBRARY_PARAMS(QLX_PARAM_ID_FIELD)
#undef QLX_PARAM_ID_FIELD
};
const ParamIds &pid();

// The values of every parameter of one environment.
struct ParamValues {
  std::vector<double> num;       // int and double parameters
  std::vector<std::string> str;  // string parameters (empty for others)
  std::vector<uint8_t> tune_fixed;

  ParamValues();
  ~ParamValues();
  ParamValues(const ParamValues &) = default;
  ParamValues &operator=(const ParamValues &o);
  void reset_values();  // every value to its default; tuning marks kept
  int ival(int i) const { return static_cast<int>(num[i]); }
  double dval(int i) const { return num[i]; }
  const std::string &sval(int i) const { return str[i]; }
  // Overwrites a string value, wiping the old bytes of secret parameters.
  void set_str(int i, std::string v);
};

// Validates a value for parameter i; on failure returns the error code and
// fills `err`. Doubles are clamped to +-kInf first (clamp_inf).
int check_int_param(int i, int value, std::string &err);
int check_dbl_param(int i, double &value, std::string &err);

// Formats a double so that reading it back gives the same value.
std::string format_double(double v);

}  // namespace qlx
