// The model as the file readers produce it, before it enters the store, and
// the helpers that readers and writers share (numbers, names).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "../store.h"

namespace qlx::files {

struct FileModel {
  std::string name;
  int sense = 1;
  double objcon = 0.0;
  // variables
  std::vector<std::string> vname;
  std::vector<double> lb, ub, obj;
  std::vector<char> vtype;
  // linear rows: entries as triplets (any order; duplicates are summed)
  std::vector<std::string> cname;
  std::vector<char> csense;
  std::vector<double> rhs, rlo;  // rlo: lower side of a range row, NaN if none
  std::vector<int> trow, tcol;
  std::vector<double> tval;
  // quadratic objective: full coefficients of x_i x_j
  std::vector<int> qi, qj;
  std::vector<double> qv;
  std::vector<QConstr> qcons;
  std::vector<Sos> soss;
  std::vector<GenConstr> gens;
  ObjMeta meta0;              // priority, weight, tolerances, name of objective 0
  std::vector<ObjMeta> objs;  // objectives 1, 2, ... (multi-objective LP files)
  std::vector<std::pair<int, PwlObj>> pwl;

  int add_var(std::string_view nm) {
    vname.emplace_back(nm);
    lb.push_back(0.0), ub.push_back(kInf), obj.push_back(0.0), vtype.push_back('C');
    return static_cast<int>(lb.size() - 1);
  }
  int add_row(std::string_view nm, char s) {
    cname.emplace_back(nm);
    csense.push_back(s), rhs.push_back(0.0), rlo.push_back(NAN);
    return static_cast<int>(csense.size() - 1);
  }
};

// Moves the file model into a new model of `env` (committed, as after an
// update). Returns 0 or a code with the text in `err`.
int install(FileModel &fm, Model *m, std::string &err);

// Appends the shortest text that reads back as exactly `v`.
void put_num(std::string &out, double v);
// Parses a whole token as a number ("inf", "+infinity" and values beyond
// 1e100 become +-1e100). False for anything else, NaN included.
bool parse_num(std::string_view tok, double *v);

// The model's data as the writers see it (committed and pending elements
// alike: the caller updates first).
const char *var_name(const Store &s, int j);
const char *row_name(const Store &s, int i);

// A line-and-token cursor over an in-memory file.
struct Lines {
  const char *p, *end;
  int lineno = 0;
  explicit Lines(const std::string &data) : p(data.data()), end(data.data() + data.size()) {}
  // The next line without its end-of-line; false at the end of the data.
  bool next(std::string_view &line) {
    if (p >= end) return false;
    const char *b = p;
    const char *e = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!e) e = end;
    p = e < end ? e + 1 : end;
    ++lineno;
    if (e > b && e[-1] == '\r') --e;
    line = std::string_view(b, static_cast<size_t>(e - b));
    return true;
  }
};

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Splits a line at blanks into at most `max` tokens; returns the count (a
// line with more tokens gives max + 1 so the caller can refuse it).
inline int split(std::string_view line, std::string_view *tok, int max) {
  int n = 0;
  size_t k = 0, len = line.size();
  while (k < len) {
    while (k < len && is_space(line[k])) ++k;
    if (k >= len) break;
    size_t b = k;
    while (k < len && !is_space(line[k])) ++k;
    if (n == max) return max + 1;
    tok[n++] = line.substr(b, k - b);
  }
  return n;
}

bool iequals(std::string_view a, std::string_view b);

}  // namespace qlx::files
