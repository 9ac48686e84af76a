// Handle slots, environments and log routing.
//
// Log lines are handed to exactly one callback, synchronously on the thread
// that produced them (the calling thread of the library function), and
// appended to LogFile with a flush per line. Setting LogFile opens the file
// at once; environments that inherit the setting open it at their first
// line. The library never writes to standard output or standard error.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <vector>

#include "core/core.h"
#include "core/forced_unwind.h"
#include "core/stdio_route.h"

namespace qlx {
namespace {

// Handle slots. Every handle ever made (environment or model) is a slot of
// kSlotBytes in a slab of kSlabSlots slots; slabs are zeroed when made and
// never freed, and a slot is never reused. A pointer is one of our handles
// exactly when it lies on a slot boundary inside a slab, so telling a foreign
// pointer from ours needs no per-handle registry entry: a freed handle keeps
// only its slot, the tombstone (kHandleTombstoneBytes in core.h).
union Slot {
  QLXenv env;
  QLXmodel model;
};
constexpr size_t kSlotBytes = sizeof(Slot);
static_assert(kSlotBytes == kHandleTombstoneBytes, "a handle's slot is its tombstone");
constexpr size_t kSlabSlots = 1024;

struct Slabs {
  std::mutex mutex;
  std::vector<Slot *> bases;  // sorted by address
  Slot *current = nullptr;    // the slab that hands out slots
  size_t used = kSlabSlots;   // slots taken from `current`
};

Slabs &slabs() {
  static auto *s = new Slabs();  // never destroyed: handles may be used at exit
  return *s;
}

}  // namespace

void *new_handle_slot() {
  Slabs &s = slabs();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.used == kSlabSlots) {
    auto *slab = static_cast<Slot *>(std::calloc(kSlabSlots, kSlotBytes));
    if (!slab) throw std::bad_alloc();
    auto at = std::upper_bound(s.bases.begin(), s.bases.end(), slab, std::less<Slot *>());
    try {
      s.bases.insert(at, slab);
    } catch (...) {
      qlx::rethrow_forced_unwind();
      std::free(slab);
      throw;
    }
    s.current = slab;
    s.used = 0;
  }
  return s.current + s.used++;
}

namespace {

bool known_handle(const void *p) {
  Slabs &s = slabs();
  const auto addr = reinterpret_cast<std::uintptr_t>(p);
  std::lock_guard<std::mutex> lock(s.mutex);
  // The last slab that starts at or below p.
  auto it = std::upper_bound(s.bases.begin(), s.bases.end(), addr, [](std::uintptr_t a, Slot *b) {
    return a < reinterpret_cast<std::uintptr_t>(b);
  });
  if (it == s.bases.begin()) return false;
  const auto base = reinterpret_cast<std::uintptr_t>(*(it - 1));
  const std::uintptr_t offset = addr - base;
  return offset < kSlabSlots * kSlotBytes && offset % kSlotBytes == 0;
}

}  // namespace

bool is_handle_slot(const void *p) { return known_handle(p); }

std::string error_text(std::string t) {
  auto *p = reinterpret_cast<unsigned char *>(t.data());
  size_t n = t.size(), k = 0;
  while (k < n) {
    unsigned char c = p[k];
    int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    bool ok = len > 0 && k + len <= n;
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int j = 1; ok && j < len; ++j) {
      ok = (p[k + j] & 0xC0) == 0x80;
      cp = (cp << 6) | (p[k + j] & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are invalid too.
    if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
               cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (!ok) {
      p[k++] = '?';
      continue;
    }
    k += len;
  }
  constexpr size_t kMax = QLX_MAX_STRLEN - 1;
  if (t.size() > kMax) {
    size_t cut = kMax - 3;
    while (cut > 0 && (p[cut] & 0xC0) == 0x80) --cut;
    t.resize(cut);
    t += "...";
  }
  return t;
}

Env::~Env() { close_logfile(); }

void Env::copy_settings(const Env &src) {
  params = src.params;
  log = src.log;
}

int Env::open_logfile(const std::string &path) {
  if (path.empty()) {
    close_logfile();
    return 0;
  }
  if (logfile && logfile_path == path) return 0;
  std::FILE *f = std::fopen(path.c_str(), "a");
  if (!f) {
    const int err = errno;
    return fail(QLX_ERROR_FILE_WRITE, "Unable to open log file '" + path + "' (" + std::strerror(err) + ")");
  }
  close_logfile();
  logfile = f;
  logfile_path = path;
  return 0;
}

void Env::close_logfile() {
  if (logfile) std::fclose(logfile);
  logfile = nullptr;
  logfile_path.clear();
}

void Env::log_line(const char *text) {
  log_file_line(text);
  const ParamIds &ids = pid();
  if (params.ival(ids.OutputFlag) == 0 || params.ival(ids.LogToConsole) == 0) return;
  LogTarget t = log;
  if (owner_log && owner_log->fn) t = *owner_log;
  if (t.fn) {
    NoStdioSink console;  // the callback's own printing reaches the console
    t.fn(text, t.data);
  }
}

void Env::log_file_line(const char *text) {
  const ParamIds &ids = pid();
  if (params.ival(ids.OutputFlag) == 0) return;
  const std::string &path = params.sval(ids.LogFile);
  if (!path.empty()) {
    if (!logfile || logfile_path != path) {
      close_logfile();
      logfile = std::fopen(path.c_str(), "a");
      if (logfile) logfile_path = path;
    }
    if (logfile) {
      std::fputs(text, logfile);
      std::fflush(logfile);
    }
  }
}

QLXenv *adopt_env(std::unique_ptr<Env> e) {
  auto *h = new (new_handle_slot()) QLXenv{kEnvLive, e.get()};
  e->handle = h;
  e.release();
  return h;
}

QLXenv *adopt_private_env(std::unique_ptr<Env> e, QLXenv &record) {
  record = QLXenv{kEnvLive, e.get()};
  e->handle = &record;
  e.release();
  return &record;
}

void bury_env(QLXenv *h) {
  Env *e = h->impl;
  h->magic = kEnvDead;
  h->impl = nullptr;
  delete e;
}

HandleState env_state(const QLXenv *h) {
  if (!h) return HandleState::Null;
  if (!known_handle(h)) return HandleState::Foreign;
  if (h->magic == kEnvLive) return HandleState::Live;
  if (h->magic == kEnvDead) return HandleState::Freed;
  return HandleState::Foreign;
}

HandleState model_state(const QLXmodel *h) {
  if (!h) return HandleState::Null;
  if (!known_handle(h)) return HandleState::Foreign;
  if (h->magic == kModelLive) return HandleState::Live;
  if (h->magic == kModelDead) return HandleState::Freed;
  return HandleState::Foreign;
}

std::string &orphan_text() {
  thread_local std::string text;
  return text;
}

void set_orphan_text(const char *text) noexcept {
  try {
    orphan_text() = text;
  } catch (...) {
    orphan_text().clear();
  }
}

Env *live_env(QLXenv *h) {
  switch (env_state(h)) {
    case HandleState::Live: return h->impl;
    case HandleState::Null: set_orphan_text("Null environment argument"); break;
    case HandleState::Freed: set_orphan_text("Environment has been freed"); break;
    case HandleState::Foreign: set_orphan_text("Invalid environment argument"); break;
  }
  return nullptr;
}

Model *live_model(QLXmodel *h) {
  switch (model_state(h)) {
    case HandleState::Live: return h->impl;
    case HandleState::Null: set_orphan_text("Null model argument"); break;
    case HandleState::Freed: set_orphan_text("Model has been freed"); break;
    case HandleState::Foreign: set_orphan_text("Invalid model argument"); break;
  }
  return nullptr;
}

}  // namespace qlx
