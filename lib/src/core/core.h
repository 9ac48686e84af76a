// Handles and environments: the objects behind QLXenv and QLXmodel pointers.
//
// Every handle is a small header that starts with a magic word and points to
// the C++ object. Handles are slots in slabs that are never freed (env.cpp):
// a pointer is ours exactly when it falls on a slot of a slab, so a NULL,
// freed or foreign pointer is always told apart from a live one without
// reading memory that is not ours. Freeing destroys the object but keeps the
// slot as a tombstone with a "dead" magic word, never reused: all that a
// freed environment or model keeps is kHandleTombstoneBytes (16 bytes; a
// freed model keeps two, its own and its environment's, and one more for each
// concurrent or multi-objective environment it made). The library's own
// objects that no caller ever sees (the model of a batch request and its
// environment) have their handle record inside their owner instead of a
// slot, and leave nothing when freed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "divozovuz100.h"
#include "core/params.h"

namespace qlx {

struct Model;
struct Env;

enum : uint32_t {
  kEnvLive = 0x51454e56u,   // "QENV"
  kEnvDead = 0x51454e44u,
  kModelLive = 0x514d444cu,  // "QMDL"
  kModelDead = 0x514d4444u,
};

enum class EnvKind { User, ModelOwn, Concurrent, MultiObj, Batch };

// An error text as it is stored: valid UTF-8 (bytes of invalid sequences,
// which may come from names the caller passed, become '?') and at most
// QLX_MAX_STRLEN - 1 bytes (cut at a character boundary, ending in "...").
std::string error_text(std::string text);

// The last error text of an object (environment, model) and how a failure
// stores it before returning its code.
struct ErrorText {
  std::string err;

  int fail(int code, std::string text) {
    err = error_text(std::move(text));
    return code;
  }
  // For fixed texts: usable outside the exception guard, never throws.
  int fail(int code, const char *text) noexcept {
    try {
      err = text;
    } catch (...) {
      err.clear();
    }
    return code;
  }
};

struct LogTarget {
  QLXlogcallbackfn fn = nullptr;
  void *data = nullptr;
};

// One environment: parameter values, log routing and the last error text.
// Environments of kind ModelOwn/Concurrent/MultiObj belong to `owner` and
// send their lines to the owner's log callback while one is registered.
struct Env : ErrorText {
  QLXenv *handle = nullptr;
  EnvKind kind = EnvKind::User;
  bool started = false;
  ParamValues params;
  LogTarget log;
  Model *owner = nullptr;
  // The owner's log target (Model::log), set with `owner`: the environment
  // reads it without knowing what a Model is.
  const LogTarget *owner_log = nullptr;
  std::FILE *logfile = nullptr;
  std::string logfile_path;

  Env() = default;
  Env(const Env &) = delete;
  Env &operator=(const Env &) = delete;
  ~Env();

  // Copies parameters, tuning marks and log registration of `src`.
  void copy_settings(const Env &src);
  // Makes `path` the log file, opened for appending at once so that a file
  // that cannot be opened is refused when it is named rather than lost at the
  // first line; "" closes it. On failure returns the code with the text stored
  // and keeps the current file.
  int open_logfile(const std::string &path);
  void close_logfile();
  // Writes one log line to the callback that applies and to LogFile.
  void log_line(const char *text);
  // Writes one log line to LogFile only (OutputFlag 1): for a text the
  // caller reports on its own console.
  void log_file_line(const char *text);
};

}  // namespace qlx

struct QLXenv {
  uint32_t magic;
  qlx::Env *impl;
};

struct QLXmodel {
  uint32_t magic;
  qlx::Model *impl;
};

namespace qlx {

// The memory a freed handle keeps for ever: its slot.
constexpr size_t kHandleTombstoneBytes = 16;
static_assert(sizeof(QLXenv) == kHandleTombstoneBytes && sizeof(QLXmodel) == kHandleTombstoneBytes,
              "handles are two words");

// Creates a handle in a new slot owning `e` (which learns its handle).
QLXenv *adopt_env(std::unique_ptr<Env> e);
// Makes `record`, memory of the caller's, the handle owning `e`: for an
// environment the library keeps to itself and never hands out (the model
// of a batch request), which so leaves no tombstone. It is not a slot, so
// every QLX function would refuse it as a foreign pointer. bury_env ends it
// as any handle; `record` must outlive that call.
QLXenv *adopt_private_env(std::unique_ptr<Env> e, QLXenv &record);
// Destroys the environment behind a live handle; the handle stays a tombstone.
void bury_env(QLXenv *h);
// A new zeroed slot of a handle's size, never freed (the handle table).
// Model handles are made and destroyed by the store (store.h), which owns
// what a Model is.
void *new_handle_slot();
// Whether `p` is a slot that new_handle_slot handed out (of any kind).
bool is_handle_slot(const void *p);

enum class HandleState { Null, Foreign, Freed, Live };
HandleState env_state(const QLXenv *h);
HandleState model_state(const QLXmodel *h);

// The text that QLXgeterrormsg/QLXgetmerrormsg give for invalid pointers.
std::string &orphan_text();
void set_orphan_text(const char *text) noexcept;

// Live object behind a handle, or nullptr after storing the null-handle text.
Env *live_env(QLXenv *h);
Model *live_model(QLXmodel *h);

}  // namespace qlx
