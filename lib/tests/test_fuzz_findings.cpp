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

std::string var_name(QLXmodel *m, int j) {
  char *s = nullptr;
  QLXgetstrattrelement(m, "VarName", j, &s);
  return s ? s : "(null)";
}

std::string constr_name(QLXmodel *m, int i) {
  char *s = nullptr;
  QLXgetstrattrelement(m, "ConstrName", i, &s);
  return s ? s : "(null)";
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

// Names that the LP reader would take for a malformed number ("0...180",
// which MPS files carry) are written with generated names, so the file reads
// back; names that merely start with digits stay.
void lp_number_like_names(QLXenv *env) {
  QLXmodel *m = make_model(env);
  const char *names[] = {"0...180", "1e5x", ".5.5", "x"};
  double obj[] = {1, 2, 3, 4};
  QLXaddvars(m, 4, 0, nullptr, nullptr, nullptr, obj, nullptr, nullptr, nullptr, const_cast<char **>(names));
  int ind[] = {0, 1, 2, 3};
  double val[] = {1, 1, 1, 1};
  QLXaddconstr(m, 4, ind, val, '<', 1, "0...1");
  QLXaddconstr(m, 4, ind, val, '>', 0, "12");
  QLXupdatemodel(m);
  CHECK_EQ(QLXwrite(m, path("names.lp").c_str()), 0);
  QLXmodel *back = nullptr;
  CHECK_EQ(QLXreadmodel(env, path("names.lp").c_str(), &back), 0);
  if (back) {
    CHECK_EQ(int_attr(back, "NumVars"), 4);
    CHECK_EQ(int_attr(back, "NumConstrs"), 2);
    // Read back without a name: they go by their default names.
    CHECK_STR(var_name(back, 0).c_str(), "C0");
    CHECK_STR(var_name(back, 1).c_str(), "1e5x");
    CHECK_STR(var_name(back, 2).c_str(), "C2");
    CHECK_STR(var_name(back, 3).c_str(), "x");
    CHECK_STR(constr_name(back, 0).c_str(), "R0");
    CHECK_STR(constr_name(back, 1).c_str(), "12");
    QLXfreemodel(back);
  }
  // The MPS file the fuzzer found, read and written as LP.
  QLXmodel *mps = nullptr;
  const std::string found = std::string(RZ_DATA_DIR) + "/../fuzz/mps/number-like-name.mps";
  CHECK_EQ(QLXreadmodel(env, found.c_str(), &mps), 0);
  CHECK(mps && QLXwrite(mps, path("found.lp").c_str()) == 0);
  CHECK_EQ(QLXreadmodel(env, path("found.lp").c_str(), &back), 0);
  QLXfreemodel(back), QLXfreemodel(mps), QLXfreemodel(m);
}

// Whole numbers of the LP format beyond the range of int (an objective's
// Priority, a function constraint's FuncPieces) are refused with the line.
void lp_whole_numbers(QLXenv *env) {
  static const struct {
    const char *text, *error;
  } cases[] = {
      {"Minimize multi-objectives\n a: Priority=21e30\n  x\nEnd\n", "line 2: a priority is a whole number"},
      {"Minimize multi-objectives\n a: Priority=-2147483649\n  x\nEnd\n", "line 2: a priority is a whole number"},
      {"Minimize\n x\nGeneral Constraints\n f: y = EXP ( x ) FuncPieces=1e100\nEnd\n",
       "line 4: FuncPieces is a whole number"},
      {"Minimize\n x\nGeneral Constraints\n f: y = EXP ( x ) FuncPieces=2.5\nEnd\n",
       "line 4: FuncPieces is a whole number"},
  };
  for (const auto &c : cases) {
    spit(path("w.lp"), c.text);
    QLXmodel *m = nullptr;
    CHECK_EQ(QLXreadmodel(env, path("w.lp").c_str(), &m), QLX_ERROR_FILE_READ);
    CHECK(std::string(QLXgeterrormsg(env)).find(c.error) != std::string::npos);
  }
  spit(path("w.lp"), "Minimize multi-objectives\n a: Priority=2147483647\n  x\nEnd\n");
  QLXmodel *m = nullptr;
  CHECK_EQ(QLXreadmodel(env, path("w.lp").c_str(), &m), 0);
  int prio = 0;
  QLXsetintparam(QLXgetenv(m), "ObjNumber", 0);
  QLXgetintattr(m, "ObjNPriority", &prio);
  CHECK_EQ(prio, 2147483647);
  QLXfreemodel(m);
}

// RANGES give the rows known then; rows of a later ROWS section have none
// unless a later RANGES section names them.
void mps_rows_after_ranges(QLXenv *env) {
  QLXmodel *m = nullptr;
  const std::string found = std::string(RZ_DATA_DIR) + "/../fuzz/mps/rows-after-ranges.mps";
  CHECK_EQ(QLXreadmodel(env, found.c_str(), &m), 0);
  if (!m) return;
  CHECK_EQ(int_attr(m, "NumConstrs"), 3);
  // c1: 6 <= x <= 10 (an L row with range 4: x - Rgc1 = 0 with the range
  // variable in [6, 10]); c2 and c3 keep their sense.
  char sense[3] = {0, 0, 0};
  int ind[] = {0, 1, 2};
  QLXgetcharattrlist(m, "Sense", 3, ind, sense);
  CHECK_EQ(sense[0], '=');
  CHECK_EQ(sense[1], '<');
  CHECK_EQ(sense[2], '>');
  const int rg = int_attr(m, "NumVars") - 1;
  CHECK_NEAR(dbl_elem(m, "LB", rg), 6, 0);
  CHECK_NEAR(dbl_elem(m, "UB", rg), 10, 0);
  QLXfreemodel(m);
  // A range on a row of the later ROWS section, after the first RANGES.
  m = nullptr;
  const std::string later = std::string(RZ_DATA_DIR) + "/../fuzz/mps/ranges-after-new-rows.mps";
  CHECK_EQ(QLXreadmodel(env, later.c_str(), &m), 0);
  if (!m) return;
  CHECK_EQ(int_attr(m, "NumConstrs"), 3);
  QLXfreemodel(m);
}

// A quadratic constraint whose quadratic terms are gone (zero terms are not
// kept) stays a quadratic constraint through an LP or MPS file.
void quadratic_rows_without_terms(QLXenv *env) {
  QLXmodel *m = make_model(env);
  QLXaddvars(m, 2, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  int ind[] = {1}, qi[] = {0}, qj[] = {0};
  double val[] = {0.5}, qv[] = {0.0};
  QLXaddqconstr(m, 1, ind, val, 1, qi, qj, qv, '<', 3, "lin");
  QLXaddqconstr(m, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, '>', -1, "none");
  QLXupdatemodel(m);
  for (const char *file : {"q.lp", "q.mps"}) {
    CHECK_EQ(QLXwrite(m, path(file).c_str()), 0);
    QLXmodel *back = nullptr;
    CHECK_EQ(QLXreadmodel(env, path(file).c_str(), &back), 0);
    if (!back) continue;
    CHECK_EQ(int_attr(back, "NumQConstrs"), 2);
    CHECK_EQ(int_attr(back, "NumConstrs"), 0);
    CHECK_EQ(int_attr(back, "NumVars"), 2);
    QLXfreemodel(back);
  }
  QLXfreemodel(m);
  // The same in a model without variables: no zero term can keep the row
  // quadratic in an LP file, "[ ] / 2" does.
  m = make_model(env);
  QLXaddqconstr(m, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, '<', 10, "c1");
  QLXupdatemodel(m);
  for (const char *file : {"q0.lp", "q0.mps"}) {
    CHECK_EQ(QLXwrite(m, path(file).c_str()), 0);
    QLXmodel *back = nullptr;
    CHECK_EQ(QLXreadmodel(env, path(file).c_str(), &back), 0);
    if (!back) continue;
    CHECK_EQ(int_attr(back, "NumQConstrs"), 1);
    CHECK_EQ(int_attr(back, "NumConstrs"), 0);
    QLXfreemodel(back);
  }
  QLXfreemodel(m);
}

// A row or column named 'MARKER' is written to MPS under a generated name:
// the reader takes a COLUMNS line with that word for an integer marker.
void mps_marker_names(QLXenv *env) {
  QLXmodel *m = make_model(env);
  const char *names[] = {"'MARKER'", "x"};
  QLXaddvars(m, 2, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, const_cast<char **>(names));
  int ind[] = {0, 1};
  double val[] = {1, 1};
  QLXaddconstr(m, 2, ind, val, '>', 1, "'MARKER'");
  QLXupdatemodel(m);
  CHECK_EQ(QLXwrite(m, path("marker.mps").c_str()), 0);
  QLXmodel *back = nullptr;
  CHECK_EQ(QLXreadmodel(env, path("marker.mps").c_str(), &back), 0);
  if (back) {
    CHECK_EQ(int_attr(back, "NumConstrs"), 1);
    CHECK_EQ(int_attr(back, "NumNZs"), 2);
    CHECK_STR(var_name(back, 1).c_str(), "x");
    QLXfreemodel(back);
  }
  QLXfreemodel(m);
}

// A member line may start with a column called S1 or S2: it stays a member,
// and the set that follows it stays a set.
void mps_sos_member_named_s2(QLXenv *env) {
  QLXmodel *m = nullptr;
  const std::string found = std::string(RZ_DATA_DIR) + "/../fuzz/mps/sos-member-named-s2.mps";
  CHECK_EQ(QLXreadmodel(env, found.c_str(), &m), 0);
  if (!m) return;
  CHECK_EQ(int_attr(m, "NumSOS"), 2);
  int nz = 0, type[2] = {0, 0}, beg[2] = {0, 0}, ind[4] = {0, 0, 0, 0};
  double wt[4] = {0, 0, 0, 0};
  CHECK_EQ(QLXgetsos(m, &nz, type, beg, ind, wt, 0, 2), 0);
  CHECK_EQ(nz, 2);
  CHECK_EQ(beg[1], 2);
  CHECK_EQ(ind[0], 1);  // s2, the second column
  CHECK_EQ(ind[1], 0);
  QLXfreemodel(m);
}

}  // namespace

int main() {
  std::string tmpl = scratch_file("qlx_fuzz_XXXXXX");
  tmpdir = mkdtemp(tmpl.data());
  QLXenv *env = make_env();
  QLXsetintparam(env, "OutputFlag", 0);
  attr_whole_numbers(env);
  lp_number_like_names(env);
  lp_whole_numbers(env);
  mps_rows_after_ranges(env);
  quadratic_rows_without_terms(env);
  mps_marker_names(env);
  mps_sos_member_named_s2(env);
  QLXfreeenv(env);
  std::filesystem::remove_all(tmpdir);
  return check_report("test_fuzz_findings");
}
