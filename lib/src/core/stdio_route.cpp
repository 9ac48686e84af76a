// The routing of C stdio's stdout and stderr by thread (stdio_route.h).
#include "core/stdio_route.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "core/core.h"
#include "core/forced_unwind.h"
#include "core/params.h"

namespace qlx {
namespace {

thread_local StdioSink t_sink;

// Writes all of `text` to descriptor `fd`.
void write_all(int fd, const char *text, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, text, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text += w;
    n -= static_cast<size_t>(w);
  }
}

// The cookie of a routed stream: the stream it replaces.
ssize_t routed_write(void *cookie, const char *text, size_t n) {
  const StdioSink sink = t_sink;
  if (sink.take && sink.take(sink.ctx, text, n)) return static_cast<ssize_t>(n);
  FILE *orig = static_cast<FILE *>(cookie);
  std::fflush(orig);
  write_all(fileno(orig), text, n);
  return static_cast<ssize_t>(n);
}

FILE *routed(FILE *orig) {
  cookie_io_functions_t io{};
  io.write = routed_write;
  FILE *f = fopencookie(orig, "w", io);
  if (!f) return orig;
  setvbuf(f, nullptr, _IONBF, 0);
  // fileno() and isatty() answer for the stream it replaces (the
  // interpreter's prompt asks them before it uses readline); writes still
  // go through the cookie.
  f->_fileno = fileno(orig);
  return f;
}

void route_streams() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Never closed: the streams may be written (and kept by an engine) until
    // the process ends.
    std::fflush(stdout);
    std::fflush(stderr);
    stdout = routed(stdout);
    stderr = routed(stderr);
  });
}

}  // namespace

StdioSink set_stdio_sink(StdioSink sink) {
  route_streams();
  StdioSink outer = t_sink;
  t_sink = sink;
  return outer;
}

NoStdioSink::NoStdioSink() : outer_(t_sink) { t_sink = StdioSink{}; }
NoStdioSink::~NoStdioSink() { t_sink = outer_; }

StdioToLog::StdioToLog(Env *env) : env_(env) { outer_ = set_stdio_sink({&StdioToLog::take, this}); }

StdioToLog::~StdioToLog() {
  t_sink = outer_;
  if (partial_.empty()) return;
  try {
    deliver(partial_ + "\n");
  } catch (...) {
  }
}

bool StdioToLog::take(void *ctx, const char *text, size_t n) {
  auto *self = static_cast<StdioToLog *>(ctx);
  if (self->delivering_) return false;
  try {
    self->partial_.append(text, n);
    size_t nl;
    while ((nl = self->partial_.find('\n')) != std::string::npos) {
      std::string line = self->partial_.substr(0, nl + 1);
      self->partial_.erase(0, nl + 1);
      self->deliver(line);
    }
  } catch (...) {
    qlx::rethrow_forced_unwind();
    // Nothing may unwind into the engine that wrote: the text is dropped.
  }
  return true;
}

void StdioToLog::deliver(const std::string &line) {
  if (!env_ || env_->params.ival(pid().OutputFlag) == 0) return;
  if (!seen_.insert(line).second) return;
  delivering_ = true;
  env_->log_line(line.c_str());
  delivering_ = false;
}

}  // namespace qlx
