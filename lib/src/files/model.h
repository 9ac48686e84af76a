// The model as the file readers produce it, before it enters the store, and
// the helpers that readers and writers share (numbers, names).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"

namespace qlx::files {

// A quadratic constraint as read from a file, merged as the store keeps it.
struct FileQConstr {
  std::vector<int> lind;
  std::vector<double> lval;
  std::vector<int> qrow, qcol;  // qrow <= qcol
  std::vector<double> qval;
  char sense = '<';
  double rhs = 0.0;
  std::string name;
};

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
  std::vector<FileQConstr> qcons;
  std::vector<Sos> soss;
  std::vector<GenConstr> gens;
  ObjMeta meta0;              // priority, weight, tolerances, name of objective 0
  std::vector<ObjMeta> objs;  // objectives 1, 2, ... (multi-objective LP files)
  std::vector<std::pair<int, PwlObj>> pwl;
  // Ranged rows (rlo set) enter as QLXaddrangeconstr makes them, with a
  // range variable, unless this is set: then as the row '<' with its lower
  // side kept beside it, the form a model of our own writes them from.
  bool ranges_as_rows = false;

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

// True when `v` is a whole number within the range of int; *out receives it.
// (Converting a double outside that range to int is undefined.)
inline bool whole_int(double v, int *out) {
  if (!(v >= -2147483648.0 && v <= 2147483647.0) || v != std::floor(v)) return false;
  *out = static_cast<int>(v);
  return true;
}

// The model's data as the writers see it (committed and pending elements
// alike: the caller updates first).
const char *var_name(const Store &s, int j);
const char *row_name(const Store &s, int i);
const char *qc_name(const Store &s, int k);
const char *gen_name(const Store &s, int k);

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

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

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

// Name -> index over views into the file's text: open addressing with the
// hash kept in the slot, so a lookup touches one or two cache lines.
class NameIndex {
 public:
  NameIndex() { slots_.resize(1024); }
  // The index of `name`, or -1.
  int find(std::string_view name) const {
    uint64_t h = hash(name);
    for (size_t k = h & mask();; k = (k + 1) & mask()) {
      const Slot &s = slots_[k];
      if (s.val == kEmpty) return -1;
      if (s.h == h && s.len == name.size() && std::memcmp(s.p, name.data(), name.size()) == 0) return s.val;
    }
  }
  // Adds `name` -> `val` unless present; returns false when it was present.
  bool insert(std::string_view name, int val) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    uint64_t h = hash(name);
    for (size_t k = h & mask();; k = (k + 1) & mask()) {
      Slot &s = slots_[k];
      if (s.val == kEmpty) {
        s = {h, name.data(), static_cast<uint32_t>(name.size()), val};
        ++used_;
        return true;
      }
      if (s.h == h && s.len == name.size() && std::memcmp(s.p, name.data(), name.size()) == 0) return false;
    }
  }

 private:
  static constexpr int kEmpty = INT32_MIN;
  struct Slot {
    uint64_t h = 0;
    const char *p = nullptr;
    uint32_t len = 0;
    int val = kEmpty;
  };
  std::vector<Slot> slots_;
  size_t used_ = 0;
  size_t mask() const { return slots_.size() - 1; }
  static uint64_t hash(std::string_view s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h ^ (h >> 29);
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot &s : old)
      if (s.val != kEmpty)
        for (size_t k = s.h & mask();; k = (k + 1) & mask())
          if (slots_[k].val == kEmpty) {
            slots_[k] = s;
            break;
          }
  }
};

}  // namespace qlx::files
