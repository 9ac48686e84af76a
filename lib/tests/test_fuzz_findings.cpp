// What the readers and writers give for the inputs that fuzzing found to
// break them. The inputs themselves are under tests/data/fuzz/<target> and
// are replayed by the fuzz_replay_<target> tests with the fuzz targets' own
// checks; here each kind of finding is pinned to its result.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "check.h"
#include "fixture.h"

namespace {

std::string tmpdir;

std::string path(const std::string &name) { return tmpdir + "/" + name; }

void spit(const std::string &file, const std::string &text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

// Whole numbers beyond the range of int in attribute files (priorities,
// basis statuses) are refused with the line, like any other bad number.
void attr_whole_numbers(QLXenv *env) {
  QLXmodel *m = make_model(env);
  const char *names[] = {"x"};
  QLXaddvars(m, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, const_cast<char **>(names));
  QLXaddconstr(m, 0, nullptr, nullptr, '<', 1, "c0");
  QLXupdatemodel(m);
  static const struct {
    const char *file, *text, *error;
  } cases[] = {
      {"p.hnt", "x 1 2147483648\n", "line 1: invalid priority"},
      {"p.hnt", "x 1 -1e400\n", "line 1: invalid priority"},
      {"p.ord", "# priorities\nx 1e+100\n", "line 2: expected a whole number"},
      {"p.ord", "x -2147483649\n", "line 1: expected a whole number"},
      {"p.bas", "# variables\nx 1e4000\n", "line 2: expected a whole number"},
      {"p.bas", "# constraints\nc0 2147483648\n", "line 2: expected a whole number"},
  };
  for (const auto &c : cases) {
    spit(path(c.file), c.text);
    CHECK_EQ(QLXread(m, path(c.file).c_str()), QLX_ERROR_FILE_READ);
    CHECK(std::string(QLXgetmerrormsg(m)).find(c.error) != std::string::npos);
  }
  // The largest ints are whole numbers still.
  spit(path("p.hnt"), "x 1 2147483647\n");
  CHECK_EQ(QLXread(m, path("p.hnt").c_str()), 0);
  int pri = 0;
  QLXgetintattrelement(m, "VarHintPri", 0, &pri);
  CHECK_EQ(pri, 2147483647);
  QLXfreemodel(m);
}

}  // namespace

int main() {
  std::string tmpl = scratch_file("qlx_fuzz_XXXXXX");
  tmpdir = mkdtemp(tmpl.data());
  QLXenv *env = make_env();
  QLXsetintparam(env, "OutputFlag", 0);
  attr_whole_numbers(env);
  QLXfreeenv(env);
  std::filesystem::remove_all(tmpdir);
  return check_report("test_fuzz_findings");
}
