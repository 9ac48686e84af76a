// What reaches the process's standard error during a run: the library keeps
// the engines' own console writes off it, but leaves alone what a user
// callback writes there, what other threads write meanwhile, and what is
// written after the run, on HiGHS and on SCIP runs. File descriptor 2 is pointed at a scratch file for the
// runs and read back.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "check.h"
#include "divozovuz100.h"
#include "fixture.h"

extern "C" int qlx_test_stdio_in_run(QLXenv *env, const char *text, const char *other);

namespace {

int g_calls = 0;

int write_from_callback(QLXmodel *, void *, int where, void *) {
  if (where == QLX_CB_POLLING || g_calls++ > 0) return 0;
  std::cerr << "written by the callback" << std::endl;
  std::thread([] { std::cerr << "written by another thread" << std::endl; }).join();
  return 0;
}

// min -x - y, x + y <= 1.5 with x, y integer in [0, 2]; with `quadratic`
// x^2 + y^2 <= 2 as well, which sends it to SCIP.
QLXmodel *small_mip(QLXenv *env, bool quadratic) {
  QLXmodel *m = make_model(env);
  QLXaddvar(m, 0, nullptr, nullptr, -1, 0, 2, QLX_INTEGER, "x");
  QLXaddvar(m, 0, nullptr, nullptr, -1, 0, 2, QLX_INTEGER, "y");
  int ind[] = {0, 1};
  double val[] = {1, 1};
  QLXaddconstr(m, 2, ind, val, QLX_LESS_EQUAL, 1.5, "c");
  if (quadratic) QLXaddqconstr(m, 0, nullptr, nullptr, 2, ind, ind, val, QLX_LESS_EQUAL, 2, "q");
  QLXupdatemodel(m);
  return m;
}

std::string run_with_stderr_captured(QLXenv *env, bool quadratic) {
  std::string path = scratch_file("test_console_stderr.txt");
  std::fflush(stderr);
  int saved = dup(2);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 2);
  close(fd);
  QLXmodel *m = small_mip(env, quadratic);
  QLXsetcallbackfunc(m, write_from_callback, nullptr);
  g_calls = 0;
  int rc = QLXoptimize(m);
  int status = int_attr(m, "Status");
  QLXfreemodel(m);
  std::cerr << "written after the run" << std::endl;
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  CHECK_EQ(rc, 0);
  CHECK_EQ(status, QLX_OPTIMAL);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What a log callback prints with printf reaches the console, and it is
// called once per line, also for a line an engine wrote through C stdio
// during a run (core/stdio_route.h), which goes to the log.
int g_engine_lines = 0;

int print_log_line(const char *msg, void *) {
  if (std::strstr(msg, "an engine's line")) ++g_engine_lines;
  std::printf("log: %s", msg);
  return 0;
}

std::string stdout_of_engine_text(QLXenv *env) {
  std::string path = scratch_file("test_console_stdout.txt");
  std::fflush(stdout);
  int saved = dup(1);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  close(fd);
  CHECK_EQ(qlx_test_stdio_in_run(env, "an engine's line\n", "another thread's line\n"), 0);
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main() {
  QLXenv *env = make_env();
  QLXsetintparam(env, "OutputFlag", 0);
  for (bool quadratic : {false, true}) {
    std::string got = run_with_stderr_captured(env, quadratic);
    const char *want = "written by the callback\nwritten by another thread\nwritten after the run\n";
    CHECK(got == want);
    if (got != want)
      std::fprintf(stderr, "  %s run, stderr:\n%s\n", quadratic ? "SCIP" : "HiGHS", got.c_str());
  }
  QLXfreeenv(env);

  env = make_env();
  QLXsetintparam(env, "OutputFlag", 1);
  QLXsetlogcallbackfuncenv(env, print_log_line, nullptr);
  std::string got = stdout_of_engine_text(env);
  CHECK_EQ(g_engine_lines, 1);
  CHECK(got == "log: an engine's line\nanother thread's line\n");
  if (got != "log: an engine's line\nanother thread's line\n") std::fprintf(stderr, "  stdout:\n%s\n", got.c_str());
  QLXfreeenv(env);
  return check_report("test_console");
}
