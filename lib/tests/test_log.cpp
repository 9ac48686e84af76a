// Log routing: QLXmsg lines reach exactly one callback, a model's own
// environment routes to the model's callback, OutputFlag and LogToConsole
// switch outputs, LogFile gets every line flushed, and quiet operations write
// nothing.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "check.h"
#include "divozovuz100.h"
#include "fixture.h"

struct Sink {
  std::vector<std::string> lines;
};

static int collect(const char *msg, void *data) {
  static_cast<Sink *>(data)->lines.push_back(msg);
  return 0;
}

static void routing() {
  Sink env_sink, model_sink;
  QLXenv *env = make_env(false);
  CHECK_EQ(QLXsetlogcallbackfuncenv(env, collect, &env_sink), 0);
  QLXsetstrparam(env, "LogFile", "");
  QLXsetintparam(env, "Threads", 2);
  QLXstartenv(env);
  QLXmodel *m = make_model(env);
  QLXupdatemodel(m);
  QLXaddvar(m, 0, nullptr, nullptr, 0, 0, 1, 'C', "x");
  QLXupdatemodel(m);
  // Creation, start, parameter changes, model creation and updates are quiet.
  CHECK_EQ(env_sink.lines.size(), 0u);

  // Before the model registers a callback its lines go to the inherited one.
  QLXmsg(QLXgetenv(m), "inherited\n");
  CHECK_EQ(env_sink.lines.size(), 1u);
  CHECK_EQ(QLXsetlogcallbackfunc(m, collect, &model_sink), 0);
  QLXmsg(QLXgetenv(m), "to model\n");
  QLXmsg(QLXgetconcurrentenv(m, 0), "concurrent\n");
  QLXmsg(env, "to env\n");
  CHECK_EQ(model_sink.lines.size(), 2u);
  CHECK_EQ(env_sink.lines.size(), 2u);
  if (model_sink.lines.size() == 2) {
    CHECK_STR(model_sink.lines[0].c_str(), "to model\n");
    CHECK_STR(model_sink.lines[1].c_str(), "concurrent\n");
  }
  CHECK_STR(env_sink.lines.back().c_str(), "to env\n");

  QLXsetintparam(QLXgetenv(m), "OutputFlag", 0);
  QLXmsg(QLXgetenv(m), "silent\n");
  CHECK_EQ(model_sink.lines.size(), 2u);
  CHECK_EQ(QLXmsg(nullptr, "nowhere\n"), QLX_ERROR_NULL_ARGUMENT);
  QLXfreemodel(m);
  QLXfreeenv(env);
  CHECK_EQ(env_sink.lines.size(), 2u);
  CHECK_EQ(model_sink.lines.size(), 2u);
}

static void log_file() {
  const std::string file = scratch_file("test_log_tmp.log");
  const char *path = file.c_str();
  std::remove(path);
  Sink sink;
  QLXenv *env = make_env();
  QLXsetlogcallbackfuncenv(env, collect, &sink);
  QLXsetstrparam(env, "LogFile", path);
  QLXmsg(env, "one\n");
  {
    std::ifstream in(path);  // flushed per line: readable while still open
    std::string l;
    std::getline(in, l);
    CHECK_STR(l.c_str(), "one");
  }
  // A file that cannot be opened is refused when named; the old one stays.
  const std::string bad = scratch_file("no_such_dir_tmp/x.log");
  CHECK_EQ(QLXsetstrparam(env, "LogFile", bad.c_str()), QLX_ERROR_FILE_WRITE);
  const std::string refused = "Unable to open log file '" + bad + "' (No such file or directory)";
  CHECK_STR(QLXgeterrormsg(env), refused.c_str());
  char value[QLX_MAX_STRLEN];
  QLXgetstrparaminfo(env, "LogFile", value, nullptr);
  CHECK_STR(value, path);
  QLXsetintparam(env, "LogToConsole", 0);
  QLXmsg(env, "two\n");
  CHECK_EQ(sink.lines.size(), 1u);
  QLXsetstrparam(env, "LogFile", "");
  QLXmsg(env, "three\n");
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  CHECK_STR(text.c_str(), "one\ntwo\n");
  std::remove(path);
  QLXfreeenv(env);
}

int main() {
  routing();
  log_file();
  return check_report("test_log");
}
