// The batch service (see BATCH.md): batch handles, the three places a
// request can live (the service inside the process, a local file store, a
// Redis server) and what the C shell (capi/batch_api.cpp) calls.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "core/core.h"

namespace qlx {

enum : int {
  kBatchCreated = 1,
  kBatchSubmitted = 2,
  kBatchAborted = 3,
  kBatchFailed = 4,
  kBatchCompleted = 5,
};

// Where requests live, from the parameter CSManager: "" the service inside
// this process, "file:<dir>" a local store, "redis://host:port[/db]" a Redis
// server that razidezu-worker processes serve.
enum class BatchKind { Embedded, File, Redis };

struct RedisLink;  // redis.cpp

// The local handle of one request: its identifier, where it lives, the
// attributes as last read, and its own environment (error texts).
struct Batch {
  QLXbatch *handle = nullptr;
  QLXenv *envh = nullptr;
  BatchKind kind = BatchKind::Embedded;
  std::string id, dir;  // dir: the request's folder of a file store
  std::shared_ptr<RedisLink> redis;
  int status = 0, errcode = 0;
  std::string errmsg;
  std::string text;  // the last text handed out
  Env *env() const { return envh->impl; }
  ~Batch();
};

// [0-9a-f-]{1,64}: the only identifiers that may become part of a path or key.
bool valid_batch_id(const char *id);
// A new random identifier: 36 characters, hexadecimal digits and dashes
// (8-4-4-4-12), the last four digits a check of the others.
std::string new_batch_id();
// The identifier of 28 hexadecimal digits `digits` with its check added.
std::string batch_id_of(const std::string &digits);
// Whether `id` has the form and check of the identifiers made here: one
// that a submission made, not one mistyped or made up.
bool issued_batch_id(const std::string &id);
// The JSON solution of a solved private copy (tagged elements only).
std::string batch_solution_json(Model *snap);
// Makes a private copy of `m` for a batch solve: committed, quiet, with no
// log registration (it is solved on threads that must not reach the
// caller's log callback), Threads 0 taken as 1. It is never handed out, so
// it takes no handle slots (private_copy): a request leaves nothing behind
// it but the caller's own batch handle.
Model *batch_copy(Model *m);
// The multi-objective environments of a batch copy (each pass's own
// parameters) made quiet like the copy: no output, no log registration,
// and no more threads than the copy's own.
void quiet_passes(Model *snap);
// Runs one request's solve, `body`, which sets `rc` and `msg`; an exception
// from it becomes the request's error instead: out of memory, or an internal
// error with the exception's text.
template <class F>
void run_request(int &rc, std::string &msg, F &&body) {
  try {
    body();
  } catch (const std::bad_alloc &) {
    rc = QLX_ERROR_OUT_OF_MEMORY;
    msg = "Out of memory";
  } catch (const std::exception &e) {
    rc = QLX_ERROR_INVALID_ARGUMENT;
    msg = std::string("Internal error: ") + e.what();
  }
}

QLXbatch *adopt_batch(std::unique_ptr<Batch> b);
Batch *live_batch(QLXbatch *h);  // nullptr (with the null-handle text) when not live
void bury_batch(QLXbatch *h);

int submit_batch(Model *m, std::string &id);
// The handle of request `id` where e's CSManager says, with an environment
// of its own (a copy of e's settings), the request not read yet: its
// attributes are those of batch_refresh, which finds whether the request
// exists. e is read here only, and gets the text of a failure.
int open_batch(Env *e, const char *id, QLXbatch **out);
int batch_refresh(Batch *b);
int batch_abort(Batch *b);
int batch_retry(Batch *b);
int batch_discard(Batch *b);
int batch_json(Batch *b, std::string &text);
int batch_attr_flags(Batch *b, const char *name, int *flags);
int batch_int_attr(Batch *b, const char *name, int *v);
int batch_str_attr(Batch *b, const char *name, const char **v);
const char *batch_attr_name(int i);

// ---- the service inside the process (embedded.cpp) ----------------------------
// What a request looks like to a handle.
struct RequestState {
  int status = 0, errcode = 0;
  std::string errmsg;
};
// Queues a private copy (taken over) and returns its identifier at once.
std::string embedded_submit(Model *snap, int priority, double queue_timeout);
// 0, or QLX_ERROR_INVALID_ARGUMENT (unknown) / QLX_ERROR_DATA_NOT_AVAILABLE
// (discarded) with `err` set. The others likewise, with their own refusals.
int embedded_state(const std::string &id, RequestState &st, std::string &err);
int embedded_abort(const std::string &id, std::string &err);
int embedded_retry(const std::string &id, std::string &err);
int embedded_discard(const std::string &id, std::string &err);
int embedded_json(const std::string &id, std::string &json, std::string &err);

// ---- Redis (redis.cpp) ----------------------------------------------------------
int redis_submit(Model *m, std::string &id);
// How the handle reaches the server of `manager` (e's settings: login,
// ServerTimeout, group); nothing is sent.
int redis_link(Env *e, const std::string &manager, Batch &b);
int redis_refresh(Batch *b);
int redis_abort(Batch *b);
int redis_retry(Batch *b);
int redis_discard(Batch *b);
int redis_json(Batch *b, std::string &text);
// From now on, for the rest of the process, a call that waits for a server
// that is away or not ready gives up after its try under way, whose wait
// for a reply is cut off after a second's grace (QLXstopbatchwaits).
void redis_stop_waits();

// ---- a worker of the Redis manager (worker.cpp) ---------------------------------
// What a worker may be told; 0 takes the default (redis_store.h).
struct BatchWorkerOptions {
  int claim_ms = 0;     // a request whose owner has not renewed its claim this long is taken over
  int max_owners = 0;   // after this many owners stopped answering, a request fails
  int retention_s = 0;  // how long finished requests and results are kept
};
// Serves requests until *stop turns nonzero; 0, or an error code with the
// text on `e` when it cannot start (or its login is refused later).
int run_batch_worker(Env *e, const volatile int *stop, const BatchWorkerOptions &options);
// The manager's status (groups, queues, running requests, live workers) as
// text lines; 0 or an error code with the text on `e`.
int batch_manager_status(Env *e, std::string &out);

}  // namespace qlx

struct QLXbatch {
  uint32_t magic;
  qlx::Batch *impl;
};
