// Small helpers shared by the library tests: a started environment with no
// log output, a model made in it, and the model files shared with the Python
// tests (tests/data/models, given by CMake as RZ_DATA_DIR) with their known
// optima.
#pragma once
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "divozovuz100.h"

static inline QLXenv *make_env(bool start = true) {
  QLXenv *env = nullptr;
  QLXemptyenvadvinternal(&env, 0, QLX_VERSION_MAJOR, QLX_VERSION_MINOR, QLX_VERSION_TECHNICAL,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (start) QLXstartenv(env);
  return env;
}

static inline QLXmodel *make_model(QLXenv *env, const char *name = "m") {
  QLXmodel *m = nullptr;
  QLXnewmodel(env, &m, name, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  return m;
}

// A new model with n default variables, updated.
static inline QLXmodel *make_model_with_vars(QLXenv *env, int n) {
  QLXmodel *m = make_model(env);
  QLXaddvars(m, n, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  QLXupdatemodel(m);
  return m;
}

static inline int int_attr(QLXmodel *m, const char *name) {
  int v = -12345;
  QLXgetintattr(m, name, &v);
  return v;
}

static inline double dbl_elem(QLXmodel *m, const char *name, int pos) {
  double v = -12345;
  QLXgetdblattrelement(m, name, pos, &v);
  return v;
}

#ifdef RZ_SCRATCH_DIR
// A file the test may write: in the build tree, whatever folder the test runs in.
static inline std::string scratch_file(const std::string &name) {
  return std::string(RZ_SCRATCH_DIR) + "/" + name;
}
#endif

#ifdef RZ_DATA_DIR
static inline std::string model_file(const std::string &name) {
  return std::string(RZ_DATA_DIR) + "/" + name;
}

struct KnownOptimum {
  std::string file;
  double optimum;
  int integer;  // 1: the model has integer variables
};

// The table in tests/data/models/optima.txt: "file optimum integer" a line,
// '#' starts a comment. An unreadable table gives no rows.
static inline std::vector<KnownOptimum> known_optima() {
  std::vector<KnownOptimum> rows;
  std::ifstream in(model_file("optima.txt"));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line.substr(0, line.find('#')));
    KnownOptimum row;
    if (fields >> row.file >> row.optimum >> row.integer) rows.push_back(row);
  }
  return rows;
}

static inline double known_optimum(const std::string &file) {
  for (const KnownOptimum &row : known_optima())
    if (row.file == file) return row.optimum;
  return std::numeric_limits<double>::quiet_NaN();  // not in the table: every check fails
}
#endif
