// Routing of the C++ standard streams to the run that writes them (console.h).
#include "solve/run/console.h"

#include <iostream>
#include <mutex>
#include <streambuf>

#include "core/forced_unwind.h"
#include "solve/run/run.h"

namespace qlx {
namespace {

thread_local ConsoleCapture *t_capture = nullptr;

// Sits in front of a standard stream's own buffer: passes everything
// through, except what a thread with an active capture writes.
class RoutingBuf : public std::streambuf {
 public:
  explicit RoutingBuf(std::streambuf *orig) : orig_(orig) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    char ch = traits_type::to_char_type(c);
    if (ConsoleCapture *cap = t_capture)
      if (cap->take(&ch, 1)) return c;
    return orig_ ? orig_->sputc(ch) : c;
  }
  std::streamsize xsputn(const char *s, std::streamsize n) override {
    if (ConsoleCapture *cap = t_capture)
      if (cap->take(s, static_cast<size_t>(n))) return n;
    return orig_ ? orig_->sputn(s, n) : n;
  }
  int sync() override {
    if (t_capture) return 0;
    return orig_ ? orig_->pubsync() : 0;
  }

 private:
  std::streambuf *orig_;
};

void route_streams() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Never freed: the streams may be written until the process ends.
    auto *out = new RoutingBuf(std::cout.rdbuf());
    auto *err = new RoutingBuf(std::cerr.rdbuf());
    auto *log = new RoutingBuf(std::clog.rdbuf());
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
    std::clog.rdbuf(log);
  });
}

}  // namespace

ConsoleCapture::ConsoleCapture(Run &r) : r_(r), outer_(t_capture) {
  route_streams();
  t_capture = this;
  stdio_outer_ = set_stdio_sink(
      {[](void *c, const char *text, size_t n) { return static_cast<ConsoleCapture *>(c)->take(text, n); }, this});
}

ConsoleCapture::~ConsoleCapture() {
  set_stdio_sink(stdio_outer_);
  t_capture = outer_;
  try {
    flush();
  } catch (...) {
  }
}

ConsoleCapture *ConsoleCapture::current() { return t_capture; }

bool ConsoleCapture::take(const char *text, size_t n) {
  if (r_.in_cb) return false;
  try {
    partial_.append(text, n);
    size_t nl;
    while ((nl = partial_.find('\n')) != std::string::npos) {
      std::string line = partial_.substr(0, nl + 1);
      partial_.erase(0, nl + 1);
      deliver(line);
    }
  } catch (...) {
    qlx::rethrow_forced_unwind();
    // Nothing may unwind into the engine that wrote: the run stops instead,
    // as it does for a failure in the engine's own message handler.
    r_.user_stop = true;
  }
  return true;
}

void ConsoleCapture::flush() {
  if (partial_.empty()) return;
  std::string line = partial_ + "\n";
  partial_.clear();
  deliver(line);
}

void ConsoleCapture::deliver(const std::string &line) {
  if (!r_.route_log) return;
  if (!seen_.insert(line).second) return;
  route_log(r_, line.c_str());
}

}  // namespace qlx
