// Engine output that bypasses the engines' message interfaces: text that
// an engine's parts write straight to the process's C++ standard streams
// (std::cout, std::cerr; SCIP's LP solver does, for one), and SCIP's error
// lines, which go through a printer of its own for the whole process.
//
// While a ConsoleCapture is alive on a thread, what that thread writes to
// std::cout or std::cerr, or through C stdio (core/stdio_route.h), goes into the run's log (each distinct line once
// per run, as such text repeats for every LP solved) or nowhere when the
// run's OutputFlag is 0; other threads' output, and text written during a
// user callback, reach the console as usual. The streams are routed on
// first use, for the process's life.
#pragma once

#include <set>
#include <string>

#include "core/stdio_route.h"

namespace qlx {

struct Run;

class ConsoleCapture {
 public:
  explicit ConsoleCapture(Run &r);
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture &) = delete;
  ConsoleCapture &operator=(const ConsoleCapture &) = delete;

  // Takes text written on the capturing thread; false when it should reach
  // the console instead (during a user callback).
  bool take(const char *text, size_t n);
  // Delivers a trailing fragment.
  void flush();

  // The capture active on the calling thread, or nullptr.
  static ConsoleCapture *current();

 private:
  Run &r_;
  ConsoleCapture *outer_;
  StdioSink stdio_outer_;  // C stdio text of the thread comes here too
  std::string partial_;
  std::set<std::string> seen_;
  void deliver(const std::string &line);
};

}  // namespace qlx
