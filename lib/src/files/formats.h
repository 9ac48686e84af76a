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
// Own names that a writer could not use as they are: the format cannot
// carry them, or an earlier element of the file has the name. The writers
// count them; QLXwrite logs one warning line per file.
struct Renamed {
  size_t count = 0;
  std::string first;  // "variable 'a b' as C0"
  void note(const char *what, const std::string &own, const std::string &written) {
    if (count++ == 0) first = std::string(what) + " '" + own + "' as " + written;
  }
};

int write_mps(Model *m, std::string &out, std::string &err, Renamed *renamed = nullptr);
int write_lp(Model *m, std::string &out, std::string &err, Renamed *renamed = nullptr);
// The IIS of the last QLXcomputeIIS in LP format (QLX_ERROR_DATA_NOT_AVAILABLE without one).
int write_ilp(Model *m, std::string &out, std::string &err, Renamed *renamed = nullptr);

// Attribute files: solution, start, hints, basis, priorities, JSON solution.
int write_attr(Model *m, FileKind kind, std::string &out, std::string &err);
int read_attr(Model *m, FileKind kind, const std::string &data, std::string &err);
// The JSON solution; `tagged_only` lists only the variables and linear
// constraints that carry a tag (VTag, CTag), as a batch request's solution.
int json_solution(Model *m, std::string &out, std::string &err, bool tagged_only = false);

// True for a word that alone on a line starts an LP section.
bool lp_keyword(std::string_view word);
// True when the LP reader takes `s` back as exactly one word: a name, or
// (when `number_ok`) a number. Names may hold "[...]" groups: "x[1,2]".
bool lp_one_word(std::string_view s, bool number_ok);

// A name for writing: the element's own name when the format can carry it
// (`fits`) and it is not taken yet, else "<prefix><k>" (made unique).
std::string name_for(const std::string &own, bool fits, const char *prefix, size_t k,
                     std::unordered_set<std::string> &taken, Renamed *renamed, const char *what);

// Names for writing, of one kind of element, as name_for gives them. Own
// names come first, so that no generated name takes one of them: `take_own`
// for every kind of a namespace (variables; linear, quadratic and general
// constraints together), then `generate` for each. The names generated are
// then the default names that the elements read as (Store::default_name).
struct Names {
  using Get = const char *(*)(const Store &, int);
  std::vector<std::string> names;
  std::vector<char> own;
  template <class Valid>
  void take_own(size_t n, Get get, const Store &s, Valid valid,
                std::unordered_set<std::string> &taken) {
    names.assign(n, std::string());
    own.assign(n, 0);
    for (size_t k = 0; k < n; ++k) {
      const char *nm = get(s, static_cast<int>(k));
      if (*nm && valid(nm) && taken.insert(nm).second) names[k] = nm, own[k] = 1;
    }
  }
  void generate(const char *prefix, Get get, const Store &s, std::unordered_set<std::string> &taken,
                Renamed *renamed, const char *what) {
    for (size_t k = 0; k < names.size(); ++k)
      if (!own[k]) names[k] = name_for(get(s, static_cast<int>(k)), false, prefix, k, taken, renamed, what);
  }
  template <class Valid>
  void build(size_t n, const char *prefix, Get get, const Store &s, Valid valid,
             std::unordered_set<std::string> &taken, Renamed *renamed = nullptr,
             const char *what = "") {
    take_own(n, get, s, valid, taken);
    generate(prefix, get, s, taken, renamed, what);
  }
};

// Names of the linear, quadratic and general constraints, one namespace.
template <class Valid>
void build_row_names(const Store &s, Valid valid, std::unordered_set<std::string> &taken,
                     Renamed *renamed, Names &rows, Names &qcs, Names &gcs) {
  rows.take_own(s.nc(), row_name, s, valid, taken);
  qcs.take_own(s.qcons().size(), qc_name, s, valid, taken);
  gcs.take_own(s.gens().size(), gen_name, s, valid, taken);
  rows.generate("R", row_name, s, taken, renamed, "constraint");
  qcs.generate("QC", qc_name, s, taken, renamed, "quadratic constraint");
  gcs.generate("GC", gen_name, s, taken, renamed, "general constraint");
}

}  // namespace qlx::files
