// The parameter catalogue and parameter functions: the fixed values, the
// invariants of a fresh environment, case-blind names, range checks, the
// two-call string read and parameter files.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "check.h"
#include "divozovuz100.h"
#include "fixture.h"

// Four groups of checks drive the library's parameter calls, and the groups share no environment,
// so values set in one cannot reach another. The first two only read: one walks the whole
// catalogue by index, the other looks up chosen names. The third sets values in sequence, and its
// later checks rely on what earlier steps left behind. The last writes a parameter file from one
// environment and loads it into a second, using the whole-file read below to search the written
// text. The CHECK macros collect results for the report that ends main.
static std::string slurp(const char *path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

static void catalogue() {
  QLXenv *env = make_env(false);
  CHECK_EQ(QLXgetnumparams(env), 172);
  std::set<std::string> lower;
  int hidden = 0;
  for (int i = 0; i < 172; ++i) {
    char *name = nullptr;
    CHECK_EQ(QLXgetparamname(env, i, &name), 0);
    std::string l(name);
    for (char &c : l) c = static_cast<char>(std::tolower(c));
    // Names go in lower-cased, so the later count of 172 proves that no two differ only in case,
    // which case-blind lookup depends on.
    lower.insert(l);
    // 99 has bits outside 0x20, so the mask check below fails if the call leaves the variable
    // untouched.
    unsigned flags = 99;
    CHECK_EQ(QLXgetparamflags(env, name, &flags), 0);
    CHECK((flags & ~0x20u) == 0);
    if (flags & 0x20) ++hidden;
    // A fresh environment holds every default exactly ("No parameter changes").
    switch (QLXgetparamtype(env, name)) {
      case 1: {
        int v, mn, mx, df;
        CHECK_EQ(QLXgetintparaminfo(env, name, &v, &mn, &mx, &df), 0);
        CHECK(v == df && mn <= df && df <= mx);
        break;
      }
      case 2: {
        double v, mn, mx, df;
        CHECK_EQ(QLXgetdblparaminfo(env, name, &v, &mn, &mx, &df), 0);
        CHECK(v == df && mn <= df && df <= mx && !std::isnan(df));
        // Unbounded ranges end at 1e100 or -1e100; an infinite limit would fail here.
        CHECK(std::fabs(mx) <= 1e100 && std::fabs(mn) <= 1e100);
        break;
      }
      case 3: {
        char def[QLX_MAX_STRLEN], cur[QLX_MAX_STRLEN];
        int len = -1;
        // The default comes from this call and the current value from the next, so the comparison
        // also ties the two string reads together.
        CHECK_EQ(QLXgetstrparaminfo(env, name, nullptr, def), 0);
        CHECK_EQ(QLXgetlongstrparam(env, name, cur, sizeof cur, &len), 0);
        CHECK_STR(cur, def);
        break;
      }
      default: CHECK(false);
    }
  }
  CHECK_EQ(lower.size(), 172u);
  CHECK_EQ(hidden, 5);
  // Starts non-empty so that the "" seen after the failed call must have been written by it.
  char *name = (char *)"x";
  CHECK_EQ(QLXgetparamname(env, 172, &name), QLX_ERROR_INDEX_OUT_OF_RANGE);
  CHECK_STR(name, "");
  CHECK_EQ(QLXgetparamname(env, -1, &name), QLX_ERROR_INDEX_OUT_OF_RANGE);
  QLXfreeenv(env);
}

static void fixed_values() {
  QLXenv *env = make_env();
  double v, mn, mx, df;
  CHECK_EQ(QLXgetdblparaminfo(env, "timelimit", &v, &mn, &mx, &df), 0);
  CHECK(v == 1e100 && mn == 0.0 && mx == 1e100 && df == 1e100);
  CHECK_EQ(QLXgetdblparaminfo(env, "NODELIMIT", &v, &mn, &mx, &df), 0);
  CHECK(v == 1e100 && mn == 0.0 && mx == 1e100 && df == 1e100);
  int iv, imn, imx, idf;
  CHECK_EQ(QLXgetintparaminfo(env, "updatemode", &iv, &imn, &imx, &idf), 0);
  CHECK(iv == 1 && imn == 0 && imx == 1 && idf == 1);
  CHECK_EQ(QLXgetparamtype(env, "outputflag"), 1);
  CHECK_EQ(QLXgetparamtype(env, "objNumber"), 1);
  CHECK_EQ(QLXgetparamtype(env, "NodefileDir"), 3);
  // A wildcard pattern is not a name: it gives -1, as do unknown names and null.
  CHECK_EQ(QLXgetparamtype(env, "Time*"), -1);
  CHECK_EQ(QLXgetparamtype(env, "VEXO_PAR_X"), -1);
  CHECK_EQ(QLXgetparamtype(env, nullptr), -1);
  char def[QLX_MAX_STRLEN];
  QLXgetstrparaminfo(env, "NodefileDir", nullptr, def);
  CHECK_STR(def, ".");
  // The catalogue walk counts five flagged parameters, so these five are all of them. Flagging
  // another one means changing both places.
  for (const char *secret : {"ServerPassword", "WorkerPassword", "CloudSecretKey", "CSAPISecret",
                             "CSAuthToken"}) {
    unsigned f = 0;
    QLXgetparamflags(env, secret, &f);
    CHECK_EQ(f, 0x20u);
  }
  // Starts at 7 to show that a failed lookup resets the flags to 0.
  unsigned f = 7;
  CHECK_EQ(QLXgetparamflags(env, "NoSuchParam", &f), QLX_ERROR_UNKNOWN_PARAMETER);
  CHECK_EQ(f, 0u);
  QLXfreeenv(env);
}

static void setting() {
  QLXenv *env = make_env(false);
  // The type picks the setter to call, 1 for int and 2 for double, and need not match the
  // parameter's own type; a mismatch expects QLX_ERROR_INVALID_ARGUMENT.
  struct Case {
    const char *name;
    int type;
    double value;
    int code;
  } cases[] = {
      {"UpdateMode", 1, 7, QLX_ERROR_VALUE_OUT_OF_RANGE},
      {"UpdateMode", 1, 0, 0},
      {"updatemode", 1, 1, 0},
      {"Method", 1, 6, QLX_ERROR_VALUE_OUT_OF_RANGE},
      {"Cuts", 1, -1, 0},
      {"Record", 1, 1, QLX_ERROR_NOT_SUPPORTED},
      {"TimeLimit", 2, -1, QLX_ERROR_VALUE_OUT_OF_RANGE},
      {"TimeLimit", 2, NAN, QLX_ERROR_VALUE_OUT_OF_RANGE},
      {"TimeLimit", 2, INFINITY, 0},
      {"TimeLimit", 2, 1e300, 0},
      {"Cutoff", 2, -INFINITY, 0},
      {"MIPGap", 2, 0.5, 0},
      {"TimeLimit", 1, 5, QLX_ERROR_INVALID_ARGUMENT},
      {"UpdateMode", 2, 5, QLX_ERROR_INVALID_ARGUMENT},
      {"NoSuchParam", 1, 5, QLX_ERROR_UNKNOWN_PARAMETER},
      {"VEXO_PAR_X", 2, 5, QLX_ERROR_UNKNOWN_PARAMETER},
  };
  // Row order matters: all rows act on one environment, and the checks after the loop read what
  // the last accepted rows stored.
  for (const Case &c : cases) {
    int rc = c.type == 1 ? QLXsetintparam(env, c.name, static_cast<int>(c.value))
                         : QLXsetdblparam(env, c.name, c.value);
    if (rc != c.code) std::fprintf(stderr, "case %s %g: %d\n", c.name, c.value, rc);
    CHECK_EQ(rc, c.code);
  }
  QLXsetintparam(env, "UpdateMode", 7);
  CHECK_STR(QLXgeterrormsg(env),
            "Value 7 out of range for parameter 'UpdateMode' (minimum 0, maximum 1)");
  int um = -1;
  QLXgetintparaminfo(env, "UpdateMode", &um, nullptr, nullptr, nullptr);
  // The refused 7 changed nothing; 1 is from the table's third row.
  CHECK_EQ(um, 1);
  double tl = 0, co = 0;
  QLXgetdblparaminfo(env, "TimeLimit", &tl, nullptr, nullptr, nullptr);
  QLXgetdblparaminfo(env, "Cutoff", &co, nullptr, nullptr, nullptr);
  // Values beyond the limit are accepted but clamped: 1e300 reads back as 1e100, and -INFINITY as
  // -1e100.
  CHECK(tl == 1e100 && co == -1e100);
  CHECK_EQ(QLXsetstrparam(env, "LogFile", nullptr), QLX_ERROR_NULL_ARGUMENT);

  // Long string values: the full length comes back also when cut.
  std::string longv(700, 'a');
  // A distinct last character makes a lost or shifted tail show up in the full comparison.
  longv[699] = 'z';
  CHECK_EQ(QLXsetstrparam(env, "SolFiles", longv.c_str()), 0);
  char small[512];
  int req = 0;
  // A short buffer is no error: 511 characters and the terminator fill the 512 bytes, while the
  // length reported is 700, terminator not counted.
  CHECK_EQ(QLXgetlongstrparam(env, "solfiles", small, sizeof small, &req), 0);
  CHECK_EQ(req, 700);
  CHECK_EQ(std::string(small).size(), 511u);
  // One more than the reported length, 701 bytes, leaves room for the terminator.
  std::string big(req + 1, '\0');
  CHECK_EQ(QLXgetlongstrparam(env, "SolFiles", big.data(), req + 1, &req), 0);
  CHECK_STR(big.c_str(), longv.c_str());
  // A null buffer of size 0 asks for the length alone.
  CHECK_EQ(QLXgetlongstrparam(env, "SolFiles", nullptr, 0, &req), 0);
  CHECK_EQ(req, 700);

  // Reset: defaults back, tuning marks kept (not observable here), no failure.
  CHECK_EQ(QLXfixtuneparam(env, "Threads"), 0);
  CHECK_EQ(QLXfixtuneparam(env, "NoSuch"), QLX_ERROR_UNKNOWN_PARAMETER);
  CHECK_EQ(QLXresetparams(env), 0);
  QLXgetlongstrparam(env, "SolFiles", small, sizeof small, &req);
  CHECK_EQ(req, 0);
  QLXgetdblparaminfo(env, "TimeLimit", &tl, nullptr, nullptr, nullptr);
  CHECK_EQ(tl, 1e100);
  QLXfreeenv(env);
}

static void files() {
  const std::string file = scratch_file("test_params_tmp.prm");
  const char *path = file.c_str();
  QLXenv *env = make_env(false);
  QLXsetdblparam(env, "TimeLimit", 12.5);
  QLXsetintparam(env, "Threads", 3);
  QLXsetstrparam(env, "ServerPassword", "hunter2");
  QLXsetstrparam(env, "NodefileDir", "/tmp/nodes");
  CHECK_EQ(QLXwriteparams(env, path), 0);
  std::string text = slurp(path);
  CHECK(text.find("hunter2") == std::string::npos);
  CHECK(text.find("ServerPassword") == std::string::npos);
  // On an empty file text[0] is the terminator, so this check fails cleanly instead of reading out
  // of bounds.
  CHECK(text[0] == '#');
  // Only changed parameters, in catalogue order.
  CHECK(text.find("TimeLimit") < text.find("NodefileDir"));
  // Still at its default, so it is left out.
  CHECK(text.find("UpdateMode") == std::string::npos);

  // Starts from defaults, so the values checked below can only have come from the file.
  QLXenv *other = make_env(false);
  CHECK_EQ(QLXreadparams(other, path), 0);
  double tl = 0;
  int th = 0;
  char dir[QLX_MAX_STRLEN];
  QLXgetdblparaminfo(other, "TimeLimit", &tl, nullptr, nullptr, nullptr);
  QLXgetintparaminfo(other, "Threads", &th, nullptr, nullptr, nullptr);
  QLXgetstrparaminfo(other, "NodefileDir", dir, nullptr);
  CHECK_EQ(tl, 12.5);
  CHECK_EQ(th, 3);
  CHECK_STR(dir, "/tmp/nodes");

  // A bad line refuses the whole file: nothing before it is applied.
  {
    // The inner block closes the stream, which flushes the text to disk before the library reads
    // it.
    std::ofstream out(path);
    out << "# comment\n\nthreads 5\nMIPGap -1\n";
  }
  CHECK_EQ(QLXreadparams(other, path), QLX_ERROR_VALUE_OUT_OF_RANGE);
  CHECK(std::string(QLXgeterrormsg(other)).find("line 4") != std::string::npos);
  QLXgetintparaminfo(other, "Threads", &th, nullptr, nullptr, nullptr);
  // Still 3 from the first file, although "threads 5" was valid by itself.
  CHECK_EQ(th, 3);
  {
    std::ofstream out(path);
    out << "Threads 5\nBogus 1\n";
  }
  CHECK_EQ(QLXreadparams(other, path), QLX_ERROR_UNKNOWN_PARAMETER);
  CHECK_EQ(QLXreadparams(other, "/nonexistent/dir/x.prm"), QLX_ERROR_FILE_READ);
  CHECK_EQ(QLXwriteparams(other, "/nonexistent/dir/x.prm"), QLX_ERROR_FILE_WRITE);
  std::remove(path);
  QLXfreeenv(other);
  QLXfreeenv(env);
}

int main() {
  catalogue();
  fixed_values();
  setting();
  files();
  return check_report("test_params");
}
