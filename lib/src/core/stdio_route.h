// Engine text written through C stdio: an engine's printf, puts or
// fprintf(stderr, ...) goes to the process's `stdout` and `stderr` FILE
// streams, past every message interface the engine has (HiGHS's postsolve
// and basis checks, QOCO's and Ipopt's error lines). The library never
// writes to standard output or standard error, so such text is taken from
// the thread that writes it while a sink is set there (the optimize driver
// sets one for the whole run, each engine's console capture its own within
// it) and goes to the run's log or nowhere; text that other threads write
// meanwhile reaches file descriptors 1 and 2 as before. The streams are
// routed on first use, for the process's life: `stdout` and `stderr` become
// unbuffered streams that hand a thread's text to its sink, or else write
// it to the descriptor of the stream they replace (after flushing it, so
// that the order of output is kept); fileno() gives that descriptor.
#pragma once

#include <cstddef>
#include <set>
#include <string>

namespace qlx {

struct Env;

// Takes `n` bytes written on the thread; false when they should reach the
// console instead.
struct StdioSink {
  bool (*take)(void *ctx, const char *text, size_t n) = nullptr;
  void *ctx = nullptr;
};

// Sets the calling thread's sink and returns the one it replaces; routes
// the streams on first use.
StdioSink set_stdio_sink(StdioSink sink);

// No sink on the calling thread while it lives (the one set is put back at
// its end): what a log callback writes reaches the console, as a user
// callback's does.
class NoStdioSink {
 public:
  NoStdioSink();
  ~NoStdioSink();
  NoStdioSink(const NoStdioSink &) = delete;
  NoStdioSink &operator=(const NoStdioSink &) = delete;

 private:
  StdioSink outer_;
};

// A run's sink for its whole length on the calling thread: each distinct
// line once to the environment's log (LogFile, and the log callback unless
// LogToConsole is 0), nothing when OutputFlag is 0.
class StdioToLog {
 public:
  explicit StdioToLog(Env *env);
  ~StdioToLog();
  StdioToLog(const StdioToLog &) = delete;
  StdioToLog &operator=(const StdioToLog &) = delete;

 private:
  static bool take(void *ctx, const char *text, size_t n);
  void deliver(const std::string &line);
  Env *env_;
  StdioSink outer_;
  std::string partial_;
  std::set<std::string> seen_;
  bool delivering_ = false;  // a log callback's own stdio text passes through
};

}  // namespace qlx
