// The file formats: model readers fill a FileModel, writers render a model
// into memory. Each returns 0 or a code with a text (line numbers included
// for readers) in `err`.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "files/io.h"
#include "files/model.h"

namespace qlx::files {

int read_mps(const std::string &data, FileModel &fm, std::string &err);
int read_lp(const std::string &data, FileModel &fm, std::string &err);
int write_mps(Model *m, std::string &out, std::string &err);
int write_lp(Model *m, std::string &out, std::string &err);
// The IIS of the last QLXcomputeIIS in LP format (QLX_ERROR_DATA_NOT_AVAILABLE without one).
int write_ilp(Model *m, std::string &out, std::string &err);

// Attribute files: solution, start, hints, basis, priorities, JSON solution.
int write_attr(Model *m, FileKind kind, std::string &out, std::string &err);
int read_attr(Model *m, FileKind kind, const std::string &data, std::string &err);
int json_solution(Model *m, std::string &out, std::string &err);

// True for a word that alone on a line starts an LP section.
bool lp_keyword(std::string_view word);
// True for a word that the LP reader takes as a number (or refuses as a
// malformed one, such as "0...1"): digits and dots, then an optional exponent.
bool lp_number_word(std::string_view word);

// Names of the general-constraint kinds in LP files, by type code.
extern const char *const kGenName[18];

// Names for writing: an element's own name when the format can carry it and
// it is not taken yet, else "<prefix><position>" (made unique).
struct Names {
  std::vector<std::string> names;
  template <class Valid>
  void build(size_t n, const char *prefix, const char *(*get)(const Store &, int), const Store &s,
             Valid valid, std::unordered_set<std::string> &taken) {
    names.resize(n);
    // Own names first, so that no generated name takes one of them.
    std::vector<char> own(n, 0);
    for (size_t k = 0; k < n; ++k) {
      const char *nm = get(s, static_cast<int>(k));
      if (*nm && valid(nm) && taken.insert(nm).second) names[k] = nm, own[k] = 1;
    }
    for (size_t k = 0; k < n; ++k) {
      if (own[k]) continue;
      std::string alt = prefix + std::to_string(k);
      while (!taken.insert(alt).second) alt += '_';
      names[k] = std::move(alt);
    }
  }
};

}  // namespace qlx::files
