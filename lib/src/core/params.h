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

// Indices of the parameters the library itself reads; resolved once.
struct ParamIds {
  int UpdateMode, OutputFlag, LogToConsole, LogFile, ObjNumber, ScenarioNumber, StartNumber,
      SolutionNumber, IgnoreNames, Record, FuncPieces, FuncPieceLength, FuncPieceError,
      FuncPieceRatio;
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
// fills `err`. Doubles are clamped to +-1e100 first (the host's inf included).
int check_int_param(int i, int value, std::string &err);
int check_dbl_param(int i, double &value, std::string &err);

// Formats a double so that reading it back gives the same value.
std::string format_double(double v);

}  // namespace qlx
